// OpenGL ES 1.1 draw texture on a real context: what the draw asks of the
// recording (six vertices of the rectangle, the crop rectangles' texture
// coordinates, identity matrices, the arrays and capabilities it turns off)
// and the state put back afterwards, through the entries.

#include <cstring>
#include <functional>
#include <vector>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "tests/gles/objects/vexa_gles1_draw_fixture.h"

#ifndef GL_TEXTURE_CROP_RECT_OES
#define GL_TEXTURE_CROP_RECT_OES 0x8B9D
#endif

namespace {

// What one draw saw while it was recorded.
struct Seen {
    uint32_t count;
    uint32_t primitive;
    // Copied by value, because the draw puts the array pointers back once it has been recorded.
    float positions[6][4];
    uint32_t texcoord_mask; // units whose coordinate array is enabled
    // Filled only for units in texcoord_mask; the others stay zero.
    float texcoords[8][6][2];
    uint32_t enabled_mask;
    bool identities; // every matrix in use is the identity
    bool clip_plane0;
    bool cube_on_unit2;
    bool array_buffer_bound;
};

// Carries the results from record, which is no member of the fixture, to the tests. It outlives
// each test, so SetUp empties it.
std::vector<Seen> g_seen;

bool identity(const cutils_matrix4 &m)
{
    for (uint32_t i = 0; i < 16; i++) {
        // In a 4 x 4 matrix of 16 elements the diagonal is at 0, 5, 10 and 15, the multiples of 5.
        // The comparison is exact, with no tolerance for rounding.
        if (m.m[i] != (i % 5 == 0 ? 1.0f : 0.0f))
            return false;
    }
    return true;
}

// Runs as the draw hook, while the draw's temporary state is still in place, and stores a snapshot
// for the test to check after the entry has returned. Whatever it changes to make a query it must
// put back, since the draw goes on afterwards.
void record(const gfx_draw_params &params)
{
    gles_context *ctx = gles_current_context;
    Seen s = {};
    s.count = params.count;
    s.primitive = ctx->draw_state->primitive;
    const gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    s.enabled_mask = vao->enabled_mask;
    // Reads 6 x 4 floats, 96 bytes, straight through the slot's pointer. That needs a client
    // address with tightly packed floats; an offset into a buffer could not be read this way.
    memcpy(s.positions, vao->attribs[GLES1_SLOT_VERTEX].pointer, sizeof(s.positions));
    for (uint32_t unit = 0; unit < 8; unit++) {
        // A disabled unit's pointer may be null or stale, so it is skipped before the copy.
        if ((vao->enabled_mask & (1u << (GLES1_SLOT_TEXCOORD0 + unit))) == 0)
            continue;
        s.texcoord_mask |= 1u << unit;
        memcpy(s.texcoords[unit], vao->attribs[GLES1_SLOT_TEXCOORD0 + unit].pointer, sizeof(s.texcoords[unit]));
    }
    // The depths count entries, so the matrix in use is at depth - 1.
    s.identities = identity(ctx->modelview_stack[ctx->modelview_depth - 1]) &&
                   identity(ctx->projection_stack[ctx->projection_depth - 1]) &&
                   identity(ctx->palette_matrices[ctx->current_palette_matrix]);
    for (uint32_t unit = 0; unit < 8; unit++)
        s.identities = s.identities && identity(ctx->texture_stacks[unit][ctx->texture_depths[unit] - 1]);
    s.clip_plane0 = glIsEnabled(GL_CLIP_PLANE0) != 0;
    // glIsEnabled answers for the active unit, so unit 2 has to be selected for the cube-map
    // query. The unit in use is saved here and selected again right after.
    const GLint active = [] {
        GLint v = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &v);
        return v;
    }();
    glActiveTexture(GL_TEXTURE2);
    s.cube_on_unit2 = glIsEnabled(GL_TEXTURE_CUBE_MAP_OES) != 0;
    glActiveTexture(static_cast<GLenum>(active));
    s.array_buffer_bound = ctx->buffer_state->generic[GLES_BUFFER_TARGET_ARRAY] != nullptr;
    g_seen.push_back(s);
}

// Installs record as the draw hook on a context with a 100 x 50 viewport. A test sets up state,
// calls a draw texture entry, and then compares the entry in g_seen with what the draw should have
// used and the context with what it held before. An empty g_seen means that no draw was recorded.
class Gles1DrawTexTest : public Gles1DrawContextTest {
  protected:
    void SetUp() override
    {
        Gles1DrawContextTest::SetUp();
        glViewport(0, 0, 100, 50);
        g_seen.clear();
        seams_->on_draw_seen = record;
    }

    std::pair<uint32_t, std::string> error() { return take_error(ctx_); }

    // A new texture of w x h on the active unit's GL_TEXTURE_2D, cropped,
    // with two-dimensional texturing enabled there.
    void cropped_texture(GLuint name, GLsizei w, GLsizei h, const GLint crop[4])
    {
        // Binding, image, crop and enable all apply to the active unit, so the caller selects the
        // unit first. The null data leaves the texels undefined, which is enough here: only the
        // size and the crop enter the coordinates.
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
        glEnable(GL_TEXTURE_2D);
    }
};

const std::pair<uint32_t, std::string> kNone = {GLES_ERROR_NONE, ""};

TEST_F(Gles1DrawTexTest, EveryEntryDrawsTheRectangleInViewportCoordinates)
{
    // (25, 10) and 50 x 20 of a 100 x 50 viewport: x -0.5 to 0.5, y -0.6
    // to 0.2, at depth 2 x 0.25 - 1.
    const GLint ints[5] = {25, 10, 0, 50, 20};
    const GLshort shorts[5] = {25, 10, 0, 50, 20};
    // 16.16 fixed point: 25 << 16 is 25.0 and 1 << 14 is 0.25, so these match the float values
    // below.
    const GLfixed fixed[5] = {25 << 16, 10 << 16, 1 << 14, 50 << 16, 20 << 16};
    const GLfloat floats[5] = {25, 10, 0.25f, 50, 20};
    // The lambdas hold the arrays by reference, which is valid because they are called within this
    // test.
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"i", [] { glDrawTexiOES(25, 10, 0, 50, 20); }},
        {"iv", [&] { glDrawTexivOES(ints); }},
        {"s", [] { glDrawTexsOES(25, 10, 0, 50, 20); }},
        {"sv", [&] { glDrawTexsvOES(shorts); }},
        {"x", [] { glDrawTexxOES(25 << 16, 10 << 16, 1 << 14, 50 << 16, 20 << 16); }},
        {"xv", [&] { glDrawTexxvOES(fixed); }},
        {"f", [] { glDrawTexfOES(25, 10, 0.25f, 50, 20); }},
        {"fv", [&] { glDrawTexfvOES(floats); }},
    };
    uint32_t triangles = 0;
    uint32_t topology = 0;
    // Translates GL_TRIANGLES into the code that the draw state stores, so the recorded primitive
    // can be compared with it.
    ASSERT_TRUE(gles_draw_mode_codes(GL_TRIANGLES, &triangles, &topology));
    for (const auto &c : calls) {
        SCOPED_TRACE(c.first);
        g_seen.clear();
        c.second();
        EXPECT_EQ(error(), kNone);
        ASSERT_EQ(g_seen.size(), 1u);
        const Seen &s = g_seen[0];
        EXPECT_EQ(s.count, 6u);
        EXPECT_EQ(s.primitive, triangles);
        // The integer entries pass z = 0, as they cannot express 0.25, which gives 2 x 0 - 1 = -1.
        // The fixed and float entries give 2 x 0.25 - 1 = -0.5.
        const bool integer_z = c.first[0] == 'i' || c.first[0] == 's';
        const float depth = integer_z ? -1.0f : -0.5f;
        // Two triangles, both counter-clockwise: lower left, upper right, upper left, then lower
        // left, lower right, upper right. The left edge is 2 x 25 / 100 - 1 = -0.5 and the right
        // one 2 x 75 / 100 - 1 = 0.5; the bottom is 2 x 10 / 50 - 1 = -0.6 and the top 2 x 30 / 50
        // - 1 = 0.2.
        const float expected[6][2] = {{-0.5f, -0.6f}, {0.5f, 0.2f},  {-0.5f, 0.2f},
                                      {-0.5f, -0.6f}, {0.5f, -0.6f}, {0.5f, 0.2f}};
        for (uint32_t v = 0; v < 6; v++) {
            EXPECT_FLOAT_EQ(s.positions[v][0], expected[v][0]) << v;
            EXPECT_FLOAT_EQ(s.positions[v][1], expected[v][1]) << v;
            EXPECT_FLOAT_EQ(s.positions[v][2], depth) << v;
            EXPECT_EQ(s.positions[v][3], 1.0f) << v;
        }
    }
}

TEST_F(Gles1DrawTexTest, DepthIsClampedToTheNearAndFarPlanes)
{
    // z is limited to 0 to 1 before it is mapped to 2z - 1: -5 acts as 0 and gives -1, 7 acts as 1
    // and gives 1.
    const struct {
        float z;
        float depth;
    } cases[] = {{-5.0f, -1.0f}, {0.0f, -1.0f}, {0.5f, 0.0f}, {1.0f, 1.0f}, {7.0f, 1.0f}};
    for (const auto &c : cases) {
        g_seen.clear();
        glDrawTexfOES(0, 0, c.z, 10, 10);
        ASSERT_EQ(g_seen.size(), 1u) << c.z;
        EXPECT_EQ(g_seen[0].positions[0][2], c.depth) << c.z;
    }
    EXPECT_EQ(error(), kNone);
}

TEST_F(Gles1DrawTexTest, SizeChecksAndANullArrayDrawNothing)
{
    glDrawTexfOES(0, 0, 0, 0, 10);
    EXPECT_EQ(error(), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("<width> is less than or equal to 0")));
    glDrawTexfOES(0, 0, 0, 10, -1);
    EXPECT_EQ(error(), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("<height> is less than or equal to 0")));
    // Both sizes are wrong here, and the width's message shows that the width is checked first.
    glDrawTexiOES(0, 0, 0, -3, -3);
    EXPECT_EQ(error(), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("<width> is less than or equal to 0")));
    glDrawTexxvOES(nullptr);
    EXPECT_EQ(error(), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("input buffer pointer is NULL")));
    // An empty viewport covers nothing.
    glViewport(0, 0, 0, 50);
    glDrawTexfOES(0, 0, 0, 10, 10);
    EXPECT_EQ(error(), kNone);
    // Covers every call of this test, the refused ones as well as the one with the empty viewport.
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(Gles1DrawTexTest, EnabledUnitsSampleTheirCropRectangles)
{
    // Unit 0: an 8 x 4 texture cropped to (2, 1) 4 x 2; unit 1 without
    // texturing; unit 2 a cube map enabled beside GL_TEXTURE_2D, cropped
    // whole.
    GLuint textures[2] = {};
    glGenTextures(2, textures);
    const GLint crop[4] = {2, 1, 4, 2};
    cropped_texture(textures[0], 8, 4, crop);
    // The texture, its crop and both enables that follow belong to unit 2.
    glActiveTexture(GL_TEXTURE2);
    const GLint whole[4] = {0, 0, 2, 2};
    cropped_texture(textures[1], 2, 2, whole);
    glEnable(GL_TEXTURE_CUBE_MAP_OES);
    ASSERT_EQ(error(), kNone);
    glDrawTexfOES(0, 0, 0, 10, 10);
    EXPECT_EQ(error(), kNone);
    ASSERT_EQ(g_seen.size(), 1u);
    const Seen &s = g_seen[0];
    // Bits 0 and 2: unit 1 has no texturing and gets no coordinate array.
    EXPECT_EQ(s.texcoord_mask, 0x5u);
    // The crop's edges divided by the texture size: u runs from 2 / 8 = 0.25 to (2 + 4) / 8 =
    // 0.75, v from 1 / 4 = 0.25 to (1 + 2) / 4 = 0.75. The corners come in the same order as the
    // positions.
    const float unit0[6][2] = {{0.25f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f},
                               {0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}};
    const float unit2[6][2] = {{0, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (uint32_t v = 0; v < 6; v++) {
        EXPECT_FLOAT_EQ(s.texcoords[0][v][0], unit0[v][0]) << v;
        EXPECT_FLOAT_EQ(s.texcoords[0][v][1], unit0[v][1]) << v;
        EXPECT_FLOAT_EQ(s.texcoords[2][v][0], unit2[v][0]) << v;
        EXPECT_FLOAT_EQ(s.texcoords[2][v][1], unit2[v][1]) << v;
    }
    EXPECT_FALSE(s.cube_on_unit2) << "sampled without the cube map";
    glActiveTexture(GL_TEXTURE2);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP_OES)) << "and has it back";
    glDeleteTextures(2, textures);
}

TEST_F(Gles1DrawTexTest, TheDisturbedStateIsAsBefore)
{
    // State unlike the draw's: a buffer on GL_ARRAY_BUFFER, a vertex array
    // in it, a client texture-coordinate array on unit 1, other arrays on,
    // transformed matrices, a clip plane, other units and matrix mode.
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    // With a buffer bound, the pointer is a byte offset of 4 into it, and the call ties the slot
    // to that buffer. It has to come before the unbinding below.
    glVertexPointer(3, GL_SHORT, 8, reinterpret_cast<const void *>(4));
    glEnableClientState(GL_VERTEX_ARRAY);
    // Without a buffer bound, unit 1's array keeps a client address, so the draw has both kinds of
    // array to put back.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    static const GLfloat client[8] = {};
    glClientActiveTexture(GL_TEXTURE1);
    glTexCoordPointer(3, GL_FLOAT, 12, client);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture(GL_TEXTURE5);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // Bound again so that the draw finds a buffer here, which it must take off for its own client
    // arrays and then restore.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    glMatrixMode(GL_PROJECTION);
    glScalef(2, 2, 2);
    glActiveTexture(GL_TEXTURE2);
    // The texture matrix mode acts on the active unit's stack, so this rotation goes to unit 2.
    // Unit 3 is made active afterwards.
    glMatrixMode(GL_TEXTURE);
    glRotatef(30, 0, 0, 1);
    glEnable(GL_CLIP_PLANE0);
    glActiveTexture(GL_TEXTURE3);
    glMatrixMode(GL_PROJECTION);
    ASSERT_EQ(error(), kNone);

    gles_vertex_array *vao = gles_vertex_array_get_bound(ctx_);
    const uint32_t enabled = vao->enabled_mask;
    struct gles_vertex_attrib_format before[GLES_VERTEX_ATTRIBS];
    memcpy(before, vao->attribs, sizeof(before));
    gles_buffer *bindings[GLES_VERTEX_ATTRIBS];
    // The buffer is kept in the binding that an attribute refers to, so it is found through
    // binding_index.
    for (uint32_t i = 0; i < GLES_VERTEX_ATTRIBS; i++)
        bindings[i] = vao->bindings[vao->attribs[i].binding_index].buffer;
    cutils_matrix4 modelview = ctx_->modelview_stack[ctx_->modelview_depth - 1];
    cutils_matrix4 projection = ctx_->projection_stack[ctx_->projection_depth - 1];
    cutils_matrix4 texture2 = ctx_->texture_stacks[2][ctx_->texture_depths[2] - 1];
    gles_buffer *array_buffer = ctx_->buffer_state->generic[GLES_BUFFER_TARGET_ARRAY];
    ASSERT_NE(array_buffer, nullptr);

    glDrawTexfOES(1, 1, 0, 4, 4);
    EXPECT_EQ(error(), kNone);
    ASSERT_EQ(g_seen.size(), 1u);
    const Seen &s = g_seen[0];
    EXPECT_TRUE(s.identities);
    EXPECT_FALSE(s.clip_plane0);
    EXPECT_FALSE(s.array_buffer_bound);
    // Only the vertex array is read (no unit has texturing enabled).
    EXPECT_EQ(s.enabled_mask, 1u << GLES1_SLOT_VERTEX);

    EXPECT_EQ(vao->enabled_mask, enabled);
    // The vertex slot came from a buffer, unit 1 from client memory, and unit 0 was never set;
    // each must read as it did before the draw.
    for (uint32_t slot : {GLES1_SLOT_VERTEX, GLES1_SLOT_TEXCOORD0, GLES1_SLOT_TEXCOORD0 + 1}) {
        SCOPED_TRACE(slot);
        const struct gles_vertex_attrib_format &f = vao->attribs[slot];
        EXPECT_EQ(f.type, before[slot].type);
        EXPECT_EQ(f.components, before[slot].components);
        EXPECT_EQ(f.stride, before[slot].stride);
        EXPECT_EQ(f.pointer, before[slot].pointer);
        EXPECT_EQ(vao->bindings[f.binding_index].buffer, bindings[slot]);
    }
    // Makes sure that the comparison of the vertex slot's buffer above was not merely null against
    // null.
    EXPECT_NE(bindings[GLES1_SLOT_VERTEX], nullptr);
    EXPECT_EQ(ctx_->buffer_state->generic[GLES_BUFFER_TARGET_ARRAY], array_buffer);
    EXPECT_EQ(memcmp(&ctx_->modelview_stack[ctx_->modelview_depth - 1], &modelview, sizeof(modelview)), 0);
    EXPECT_EQ(memcmp(&ctx_->projection_stack[ctx_->projection_depth - 1], &projection, sizeof(projection)), 0);
    EXPECT_EQ(memcmp(&ctx_->texture_stacks[2][ctx_->texture_depths[2] - 1], &texture2, sizeof(texture2)), 0);
    EXPECT_TRUE(glIsEnabled(GL_CLIP_PLANE0));
    GLint value = 0;
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_PROJECTION);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE3);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE5);
    // The current matrix is the projection again: a change lands there.
    glScalef(0.5f, 0.5f, 0.5f);
    // The projection was scaled by 2, and 2 x 0.5 is exactly 1. Had the matrix mode been left on
    // another stack, the projection would still hold the 2.
    EXPECT_TRUE(identity(ctx_->projection_stack[ctx_->projection_depth - 1]));
    EXPECT_EQ(error(), kNone);
}

} // namespace
