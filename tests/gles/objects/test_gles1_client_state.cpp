// The OpenGL ES 1.1 client-state entries through the exported gl* calls on
// a current OpenGL ES 1.1 context: their checks, the fixed slots they set
// and the colour-array update of the fixed-function state.

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_messages.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "gles/objects/vexa_gles_vertex_messages.h"
#include "tests/gles/vexa_gles1_context_fixture.h"

namespace {

// Drives the OpenGL ES 1.1 client-state entries on the context that SetUp makes current, then
// reads the bound vertex array and the fixed-function flags directly. A test can so check both the
// error a call reports and what it left stored. Several tests plant a value in that internal state
// before a call, to tell a write of the same value from no write.
class Gles1ClientStateTest : public Gles1ContextTest {
  protected:
    void SetUp() override
    {
        Gles1ContextTest::SetUp();
        make_current();
    }

    gles_vertex_array &vao() { return *ctx_->bound_vertex_array; }
};

TEST_F(Gles1ClientStateTest, PositionPointersRefuseSizeOneThenTheTypesOfTheOtherArrays)
{
    const float data[8] = {};
    struct Case {
        // Both entries tested take size, type, stride and pointer in this order, so one table can
        // hold them as plain function pointers.
        void (*call)(GLint, GLenum, GLsizei, const void *);
        GLint size;
        GLenum type;
        GLenum error;
        uint32_t message;
    };
    // The second row is wrong in both size and type. Expecting the size error there pins the order
    // of the checks: size one is refused before the type is looked at.
    const Case cases[] = {
        {glVertexPointer, 1, GL_FLOAT, GL_INVALID_VALUE, GLES_MESSAGE_SIZE_CANNOT_BE_1},
        {glVertexPointer, 1, GL_UNSIGNED_BYTE, GL_INVALID_VALUE, GLES_MESSAGE_SIZE_CANNOT_BE_1},
        {glVertexPointer, 3, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE},
        {glVertexPointer, 3, GL_UNSIGNED_SHORT, GL_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE},
        {glTexCoordPointer, 1, GL_SHORT, GL_INVALID_VALUE, GLES_MESSAGE_SIZE_CANNOT_BE_1},
        {glTexCoordPointer, 2, GL_INT, GL_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE},
    };
    for (const Case &c : cases) {
        c.call(c.size, c.type, 0, data);
        expect_error(c.error, c.message);
    }
    // Nothing of a refused call reached the arrays.
    EXPECT_EQ(vao().attribs[GLES1_SLOT_VERTEX].components, 4u);
    EXPECT_EQ(vao().attribs[GLES1_SLOT_VERTEX].pointer, nullptr);
    EXPECT_EQ(vao().attribs[GLES1_SLOT_TEXCOORD0].pointer, nullptr);

    // Every accepted type reaches the vertex slot; the attribute step's own
    // checks still apply.
    for (GLenum type :
         {GLenum{GL_BYTE}, GLenum{GL_SHORT}, GLenum{GL_FLOAT}, GLenum{GL_FIXED}, GLenum{GL_HALF_FLOAT_OES}}) {
        glVertexPointer(3, type, 0, data);
        expect_no_error();
        // The pointer is the same in every pass, so the type is what proves that this pass, and
        // not an earlier one, wrote the slot.
        EXPECT_EQ(vao().attribs[GLES1_SLOT_VERTEX].type, type);
        EXPECT_EQ(vao().attribs[GLES1_SLOT_VERTEX].pointer, data);
    }
    // Size 5 with GL_FLOAT gets past the size-one and type checks, so the error has to come from
    // the attribute step. The negative stride below gets there the same way.
    glVertexPointer(5, GL_FLOAT, 0, data);
    expect_error(GL_INVALID_VALUE, 55u);
    glVertexPointer(2, GL_FLOAT, -4, data);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_STRIDE);
}

TEST_F(Gles1ClientStateTest, ClientActiveTextureChoosesTheTexCoordSlot)
{
    glClientActiveTexture(GL_TEXTURE2);
    expect_no_error();
    GLint unit = 0;
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE2);

    // These are the first value past the eight units, the one just below unit 0, and an unrelated
    // enum. Unit 2 was chosen above, so an index still at 2 shows that a refused call changes
    // nothing.
    for (GLenum bad : {GLenum{GL_TEXTURE0 + 8}, GLenum{GL_TEXTURE0 - 1}, GLenum{GL_FLOAT}}) {
        glClientActiveTexture(bad);
        expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_TEXTURE_UNIT);
        EXPECT_EQ(ctx_->client_active_texture, 2u);
    }

    const short coords[12] = {};
    glTexCoordPointer(3, GL_SHORT, 6, coords);
    expect_no_error();
    // The units' slots are consecutive, so unit 2 is two past GLES1_SLOT_TEXCOORD0.
    const gles_vertex_attrib_format &f = vao().attribs[GLES1_SLOT_TEXCOORD0 + 2];
    EXPECT_EQ(f.pointer, coords);
    EXPECT_EQ(f.components, 3u);
    EXPECT_EQ(f.type, static_cast<uint32_t>(GL_SHORT));
    EXPECT_EQ(f.stride, 6u);
    EXPECT_EQ(vao().attribs[GLES1_SLOT_TEXCOORD0].pointer, nullptr) << "unit 0 keeps its array";

    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    EXPECT_EQ(vao().enabled_mask, 1u << (GLES1_SLOT_TEXCOORD0 + 2));
    glClientActiveTexture(GL_TEXTURE7);
    glTexCoordPointer(4, GL_FLOAT, 0, coords);
    EXPECT_EQ(vao().attribs[GLES1_SLOT_TEXCOORD0 + 7].type, static_cast<uint32_t>(GL_FLOAT));
    // The query answers for the client-active unit. Unit 2's bit is still set, but unit 7 is
    // selected now, so the result is false.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "unit 7's array is not enabled";
    expect_no_error();
}

TEST_F(Gles1ClientStateTest, EnablesSetTheSlotBitsAndClearTheCachedStateOnlyOnChange)
{
    struct Case {
        GLenum array;
        uint32_t slot;
    };
    const Case cases[] = {
        {GL_NORMAL_ARRAY, GLES1_SLOT_NORMAL},
        {GL_POINT_SIZE_ARRAY_OES, GLES1_SLOT_POINT_SIZE},
        {GL_VERTEX_ARRAY, GLES1_SLOT_VERTEX},
        {GL_COLOR_ARRAY, GLES1_SLOT_COLOR},
        {GL_MATRIX_INDEX_ARRAY_OES, GLES1_SLOT_MATRIX_INDEX},
        {GL_WEIGHT_ARRAY_OES, GLES1_SLOT_WEIGHT},
        {GL_TEXTURE_COORD_ARRAY, GLES1_SLOT_TEXCOORD0},
    };
    for (const Case &c : cases) {
        // Set by hand before each call: a 0 afterwards means the call cleared it, a 1 means the
        // call left it alone.
        vao().vertex_state_valid = 1;
        glEnableClientState(c.array);
        expect_no_error();
        // Comparing the whole mask works because each pass disables its array again before the
        // next one starts.
        EXPECT_EQ(vao().enabled_mask, 1u << c.slot) << c.array;
        EXPECT_EQ(vao().vertex_state_valid, 0u);
        EXPECT_TRUE(glIsEnabled(c.array));

        vao().vertex_state_valid = 1;
        glEnableClientState(c.array);
        EXPECT_EQ(vao().vertex_state_valid, 1u) << "no change, cached state kept";

        glDisableClientState(c.array);
        EXPECT_EQ(vao().enabled_mask, 0u);
        EXPECT_EQ(vao().vertex_state_valid, 0u);
        vao().vertex_state_valid = 1;
        glDisableClientState(c.array);
        EXPECT_EQ(vao().vertex_state_valid, 1u);
        expect_no_error();
    }

    // GL_FOG and GL_TEXTURE_2D are capabilities of glEnable, not client arrays, so both calls must
    // fail without touching the mask or the cached state.
    vao().vertex_state_valid = 1;
    glEnableClientState(GL_FOG);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_CAP);
    glDisableClientState(GL_TEXTURE_2D);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_CAP);
    EXPECT_EQ(vao().enabled_mask, 0u);
    EXPECT_EQ(vao().vertex_state_valid, 1u);
}

TEST_F(Gles1ClientStateTest, TheColourArrayUpdatesTheFixedFunctionStateOncePerChange)
{
    glEnableClientState(GL_COLOR_ARRAY);
    EXPECT_NE(ff_->flags & GLES1_FLAG_COLOR_ARRAY, 0u);

    // A second enable changes nothing, so the update does not run again.
    ff_->flags &= ~GLES1_FLAG_COLOR_ARRAY;
    // The bit was cleared by hand while the array stayed enabled, so a repeated update would show
    // up as the bit being set again.
    glEnableClientState(GL_COLOR_ARRAY);
    EXPECT_EQ(ff_->flags & GLES1_FLAG_COLOR_ARRAY, 0u);

    // Put back by hand, so that the zero after the disable is the work of the disable.
    ff_->flags |= GLES1_FLAG_COLOR_ARRAY;
    glDisableClientState(GL_COLOR_ARRAY);
    EXPECT_EQ(ff_->flags & GLES1_FLAG_COLOR_ARRAY, 0u);

    // Other arrays leave it alone.
    glEnableClientState(GL_NORMAL_ARRAY);
    EXPECT_EQ(ff_->flags & GLES1_FLAG_COLOR_ARRAY, 0u);
    expect_no_error();
}

} // namespace
