// OpenGL ES 1.1 fixed-function capabilities, the state queries of an
// OpenGL ES 1.1 context with their conversions, and the array entries'
// checks, through the gl* entries on a real context.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>
#include <GLES2/gl2ext_qor.h>

#include <climits>
#include <cstring>
#include <vector>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "tests/gles/vexa_gles1_context_fixture.h"

namespace {

// Not a name OpenGL ES 1.1 knows as state.
const GLenum kUnknownPname = 0x9FFF;

// Holds what the capability and query tests share: a context that is current before the test body
// runs, and a short way to read one 16.16 value. The tests call the public gl* entries and then
// look into ff_, the fixed-function state, to see where a call landed.
class Gles1CapsQueryTest : public Gles1ContextTest {
  protected:
    void SetUp() override
    {
        // The base fixture is set up before the context is made current; the gl* entries in the
        // test bodies act on the current context.
        Gles1ContextTest::SetUp();
        make_current();
    }

    // Reads one value, so it suits single-valued names; a colour or a matrix would write past v.
    // The start value -12345 is not expected by any caller, so a query that writes nothing fails
    // the comparison.
    GLfixed fixed(GLenum pname)
    {
        GLfixed v = -12345;
        glGetFixedv(pname, &v);
        return v;
    }
};

TEST_F(Gles1CapsQueryTest, EachCapabilitySetsItsOwnStateAndReadsBack)
{
    // Each row pairs a capability with the word and bit that must follow it. GL_CLIP_PLANE0 has
    // two rows because it is kept in both the vertex key and the fragment key, and one row checks
    // one word.
    const struct {
        GLenum cap;
        const uint32_t *word;
        uint32_t bit;
    } caps[] = {
        {GL_POINT_SMOOTH, &ff_->flags, 1u << 12},
        {GL_LINE_SMOOTH, &ff_->flags, 1u << 13},
        {GL_LIGHTING, &ff_->flags, 1u << 5},
        {GL_COLOR_MATERIAL, &ff_->flags, 1u << 7},
        {GL_FOG, &ff_->flags, 1u << 4},
        {GL_NORMALIZE, &ff_->vertex_key[0], 1u << 0},
        {GL_RESCALE_NORMAL, &ff_->flags, 1u << 8},
        {GL_CLIP_PLANE0, &ff_->vertex_key[0], 1u << 14},
        {GL_CLIP_PLANE0, &ff_->fragment_key[0], 1u << 30},
        {GL_MATRIX_PALETTE_OES, &ff_->vertex_key[0], 1u << 3},
        {GL_POINT_SPRITE_OES, &ff_->flags, 1u << 11},
        {GL_LIGHT3, &ff_->light_enables, 1u << 3},
    };
    for (const auto &c : caps) {
        SCOPED_TRACE(testing::Message() << "cap 0x" << std::hex << c.cap);
        glEnable(c.cap);
        EXPECT_NE(*c.word & c.bit, 0u);
        EXPECT_EQ(glIsEnabled(c.cap), GL_TRUE);
        // Starts at the opposite of the expected answer, so a query that leaves it untouched is
        // caught.
        GLboolean b = GL_FALSE;
        glGetBooleanv(c.cap, &b);
        EXPECT_EQ(b, GL_TRUE);
        // A boolean read as fixed point is 1.0 in 16.16, that is 1 << 16 = 65536, and not a plain
        // 1.
        EXPECT_EQ(fixed(c.cap), 65536);
        // Switching off again also prepares the next row: the second GL_CLIP_PLANE0 row has to
        // start from a cleared capability to show anything.
        glDisable(c.cap);
        EXPECT_EQ(*c.word & c.bit, 0u);
        EXPECT_EQ(glIsEnabled(c.cap), GL_FALSE);
        expect_no_error();
    }
    // Only light 3 was switched.
    EXPECT_EQ(glIsEnabled(GL_LIGHT0), GL_FALSE);
}

TEST_F(Gles1CapsQueryTest, TextureTargetsAndCoordinateGenerationBelongToTheActiveUnit)
{
    // Everything enabled from here on goes to unit 1, and unit 0 must not notice.
    select_unit(1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_CUBE_MAP_OES);
    glEnable(GL_TEXTURE_GEN_STR_OES);
    // The first index is the target kind, and the word has one bit per unit: unit 1 gives 1 << 1 =
    // 2. A value of 1 would mean that the enable went to unit 0.
    EXPECT_EQ(ff_->target_enables[0][0], 2u);
    EXPECT_EQ(ff_->target_enables[1][0], 2u);
    EXPECT_EQ(ff_->target_enables[2][0], 0u);
    EXPECT_EQ(ff_->texture_env[1].texgen_enabled, 1u);
    EXPECT_EQ(ff_->texture_env[0].texgen_enabled, 0u);
    for (GLenum cap : {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP_OES, GL_TEXTURE_GEN_STR_OES})
        EXPECT_EQ(glIsEnabled(cap), GL_TRUE) << cap;
    // The same three names now read as off although nothing was disabled, since the answer depends
    // on the active unit.
    select_unit(0);
    for (GLenum cap : {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP_OES, GL_TEXTURE_GEN_STR_OES}) {
        EXPECT_EQ(glIsEnabled(cap), GL_FALSE) << cap;
        GLboolean b = GL_TRUE;
        glGetBooleanv(cap, &b);
        EXPECT_EQ(b, GL_FALSE);
    }
    expect_no_error();
}

TEST_F(Gles1CapsQueryTest, ClipPlanesAboveZeroAreNotCapabilities)
{
    glEnable(GL_CLIP_PLANE1);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_CAP);
    // A refused plane must not spill into plane 0's key bit, the one bit kept for clip planes in
    // this word.
    EXPECT_EQ(ff_->vertex_key[0] & (1u << 14), 0u);
    // glIsEnabled has to return something even for a refused name: it gives GL_FALSE and records
    // the error as well.
    EXPECT_EQ(glIsEnabled(GL_CLIP_PLANE5), GL_FALSE);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_CAP);
}

TEST_F(Gles1CapsQueryTest, ChangesMarkWhatTheDrawMustRedo)
{
    // The marks are cleared by hand first; one left over from the context's set-up would let the
    // checks below pass without glEnable doing anything.
    ff_->flags &= ~(GLES1_FLAG_LIGHTING_DIRTY | GLES1_FLAG_NORMAL_MATRIX_DIRTY);
    glEnable(GL_LIGHTING);
    EXPECT_NE(ff_->flags & GLES1_FLAG_LIGHTING_DIRTY, 0u);
    ff_->flags &= ~GLES1_FLAG_LIGHTING_DIRTY;
    glEnable(GL_LIGHTING); // no change, no mark
    EXPECT_EQ(ff_->flags & GLES1_FLAG_LIGHTING_DIRTY, 0u);
    // Switching a single light marks lighting too, not just the GL_LIGHTING switch itself.
    glEnable(GL_LIGHT7);
    EXPECT_NE(ff_->flags & GLES1_FLAG_LIGHTING_DIRTY, 0u);
    glEnable(GL_RESCALE_NORMAL);
    EXPECT_NE(ff_->flags & GLES1_FLAG_NORMAL_MATRIX_DIRTY, 0u);
    glEnable(GL_FOG);
    // The key bit follows at once, without a draw in between, and is a separate bit from the one
    // in flags that records the capability.
    EXPECT_NE(ff_->vertex_key[0] & GLES1_VKEY0_FOG, 0u);
    glDisable(GL_FOG);
    EXPECT_EQ(ff_->vertex_key[0] & GLES1_VKEY0_FOG, 0u);
    glEnable(GL_COLOR_MATERIAL);
    EXPECT_NE(ff_->vertex_key[0] & GLES1_VKEY0_COLOR_MATERIAL, 0u);
    expect_no_error();
}

TEST_F(Gles1CapsQueryTest, ColorMaterialOffKeepsTheCurrentColourAsMaterial)
{
    glEnable(GL_COLOR_MATERIAL);
    glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    // Clears any mark left by the enable or the colour change, so that the mark checked below can
    // come from the glDisable alone.
    ff_->flags &= ~GLES1_FLAG_LIGHTING_DIRTY;
    glDisable(GL_COLOR_MATERIAL);
    EXPECT_EQ(ff_->vertex_key[0] & GLES1_VKEY0_COLOR_MATERIAL, 0u);
    EXPECT_NE(ff_->flags & GLES1_FLAG_LIGHTING_DIRTY, 0u);
    for (GLenum face : {GL_FRONT, GL_BACK}) {
        for (GLenum pname : {GL_AMBIENT, GL_DIFFUSE}) {
            // -1 is no component of the colour set above, so an element the query skips shows up.
            GLfloat v[4] = {-1, -1, -1, -1};
            glGetMaterialfv(face, pname, v);
            EXPECT_EQ(v[0], 0.0f);
            EXPECT_EQ(v[1], 1.0f);
            EXPECT_EQ(v[2], 0.0f);
            EXPECT_EQ(v[3], 1.0f);
        }
    }
    expect_no_error();
}

TEST_F(Gles1CapsQueryTest, FixedQueriesConvertNumbersAndKeepEnums)
{
    // The modelview stack starts one deep, so this push makes the depth 2, which the table expects
    // as 2 << 16.
    glPushMatrix();
    glHint(GL_FOG_HINT, GL_NICEST);
    glShadeModel(GL_FLAT);
    glPointSizex(0x18000);
    // Numbers are expected shifted into 16.16, enums as their plain value: GL_MAX_LIGHTS gives 8
    // << 16, while GL_FOG_HINT gives GL_NICEST itself. A shifted enum could not be compared with
    // its token any more. The rows not set above read initial values.
    const struct {
        GLenum pname;
        GLfixed value;
    } cases[] = {
        {GL_MATRIX_MODE, GL_MODELVIEW},      // 5888, unconverted
        {GL_MAX_LIGHTS, 8 << 16},            // 524288
        {GL_MODELVIEW_STACK_DEPTH, 2 << 16}, // 131072
        {GL_FOG_HINT, GL_NICEST},
        {GL_SHADE_MODEL, GL_FLAT},
        {GL_POINT_SIZE, 0x18000}, // the stored 16.16 copy
        {GL_FOG_MODE, GL_EXP},
        {GL_VERTEX_ARRAY_TYPE, GL_FLOAT},
        {GL_CLIENT_ACTIVE_TEXTURE, GL_TEXTURE0},
        {GL_VERTEX_ARRAY_SIZE, 4 << 16},
        {GL_ALPHA_TEST_FUNC, GL_ALWAYS},
        {GL_FOG_END, 1 << 16},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fixed(c.pname), c.value) << "pname 0x" << std::hex << c.pname;
    expect_no_error();
}

TEST_F(Gles1CapsQueryTest, FloatAndBooleanQueriesConvertEnumsAndMatrices)
{
    GLfloat f = 0.0f;
    glGetFloatv(GL_MATRIX_MODE, &f);
    EXPECT_EQ(f, 5888.0f);
    // A second mode shows that the answer follows the state and is no fixed number.
    glMatrixMode(GL_TEXTURE);
    glGetFloatv(GL_MATRIX_MODE, &f);
    EXPECT_EQ(f, static_cast<GLfloat>(GL_TEXTURE));
    // Back to the modelview stack, or the translation below would go into the texture matrix.
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(2.0f, 3.0f, 4.0f);
    GLfloat m[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[0], 1.0f);
    // Matrices come back column by column, so the translation (2, 3, 4) sits in elements 12, 13
    // and 14.
    EXPECT_EQ(m[12], 2.0f);
    EXPECT_EQ(m[14], 4.0f);
    GLfloat range[2] = {};
    glGetFloatv(GL_SMOOTH_LINE_WIDTH_RANGE, range);
    EXPECT_EQ(range[1], 4095.9375f);
    GLboolean b[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_ARRAY, b);
    EXPECT_EQ(b[0], GL_FALSE);
    expect_no_error();
}

TEST_F(Gles1CapsQueryTest, IntegerQueriesScaleColoursAndRoundTheRest)
{
    glColor4f(1.0f, 0.0f, 0.5f, 1.0f);
    GLint v[4] = {};
    glGetIntegerv(GL_CURRENT_COLOR, v);
    EXPECT_EQ(v[0], INT_MAX);
    EXPECT_EQ(v[1], 0);
    // Half of INT_MAX is 1073741823.5, which is no integer, so either neighbour is accepted.
    EXPECT_NEAR(v[2], 1073741823, 1);
    EXPECT_EQ(v[3], INT_MAX);
    const GLfloat fog[4] = {1.0f, 0.0f, 0.5f, 1.0f};
    glFogfv(GL_FOG_COLOR, fog);
    GLint w[4] = {};
    glGetIntegerv(GL_FOG_COLOR, w);
    // The fog colour has the same components as the current colour, so equal results show that
    // both names use the colour scaling.
    EXPECT_EQ(std::vector<GLint>(w, w + 4), std::vector<GLint>(v, v + 4));
    // Coordinates are rounded and not scaled. 2.6 becomes 3 where truncation would give 2, and
    // -1.4 becomes -1 where rounding down would give -2.
    glMultiTexCoord4f(GL_TEXTURE0, 2.6f, -1.4f, 0.0f, 1.0f);
    glGetIntegerv(GL_CURRENT_TEXTURE_COORDS, v);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], -1);
    glScalef(2.4f, 1.0f, 1.0f);
    GLint m[16] = {};
    glGetIntegerv(GL_MODELVIEW_MATRIX, m);
    // The scale 2.4 on the identity rounds to 2, so matrices are treated like coordinates and not
    // like colours.
    EXPECT_EQ(m[0], 2);
    expect_no_error();
}

TEST_F(Gles1CapsQueryTest, MatrixBitsGoOnlyToTheIntegerQuery)
{
    GLint bits[16] = {};
    glGetIntegerv(GL_MODELVIEW_MATRIX_FLOAT_AS_INT_BITS_OES, bits);
    // Elements 0, 5, 10 and 15 are the diagonal, the indices divisible by 5. 0x3F800000 is the bit
    // pattern of 1.0f, so the identity appears as raw bits and not as the integer 1.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(static_cast<uint32_t>(bits[i]), i % 5 == 0 ? 0x3F800000u : 0u) << i;
    expect_no_error();
    GLfloat f[16];
    for (GLfloat &x : f)
        x = -7.0f;
    glGetFloatv(GL_MODELVIEW_MATRIX_FLOAT_AS_INT_BITS_OES, f);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    // The refused query leaves the caller's array as it was; -7 is a value no identity matrix
    // would supply.
    EXPECT_EQ(f[0], -7.0f);
}

TEST_F(Gles1CapsQueryTest, QueriesRefuseNullAndUnknownNames)
{
    // The name is a valid one, so the null output is the sole reason for the error.
    glGetIntegerv(GL_MAX_LIGHTS, nullptr);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
    GLfixed x = 77;
    glGetFixedv(kUnknownPname, &x);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    EXPECT_EQ(x, 77);
    // The clip planes above 0 are no state of their own either.
    GLboolean b = GL_TRUE;
    // Here the refusal carries the bad-name message of the queries, where glEnable on the same
    // plane gives the bad-capability one.
    glGetBooleanv(GL_CLIP_PLANE1, &b);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    EXPECT_EQ(b, GL_TRUE);
}

TEST_F(Gles1CapsQueryTest, PointerQueries)
{
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, nullptr);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
    // The pointer holds its own address, which is neither null nor a plausible answer. A null
    // afterwards must have been written by the query, and an unchanged value shows that nothing
    // was.
    void *p = &p;
    glGetPointerv(GL_COLOR_ARRAY_POINTER, &p);
    expect_no_error();
    EXPECT_EQ(p, nullptr);
    p = &p;
    glGetPointerv(GL_DEBUG_CALLBACK_USER_PARAM, &p);
    expect_no_error();
    EXPECT_EQ(p, nullptr);
    p = &p;
    glGetPointerv(kUnknownPname, &p);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    EXPECT_EQ(p, &p);
}

TEST_F(Gles1CapsQueryTest, ArrayEntriesCheckBeforeTheVertexArrayCode)
{
    const GLfloat data[4] = {};
    // The lambdas capture nothing, so they convert to plain function pointers and take the array
    // address as their argument. Refused and accepted calls are mixed to show both sides of each
    // entry's size or type check.
    const struct {
        const char *what;
        void (*call)(const void *);
        GLenum error;
        uint32_t message;
    } cases[] = {
        {"colour size 3", [](const void *p) { glColorPointer(3, GL_FLOAT, 0, p); }, GL_INVALID_VALUE,
         GLES_MESSAGE_SIZE_NOT_4},
        {"colour short", [](const void *p) { glColorPointer(4, GL_SHORT, 0, p); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_TYPE},
        {"colour bytes", [](const void *p) { glColorPointer(4, GL_UNSIGNED_BYTE, 0, p); }, GL_NO_ERROR, 0},
        {"normal unsigned", [](const void *p) { glNormalPointer(GL_UNSIGNED_BYTE, 0, p); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_TYPE},
        {"normal half", [](const void *p) { glNormalPointer(0x8D61, 0, p); }, GL_NO_ERROR, 0},
        {"point size byte", [](const void *p) { glPointSizePointerOES(GL_BYTE, 0, p); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_TYPE},
        {"point size fixed", [](const void *p) { glPointSizePointerOES(GL_FIXED, 0, p); }, GL_NO_ERROR, 0},
        {"weight short", [](const void *p) { glWeightPointerOES(2, GL_SHORT, 0, p); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_TYPE},
        {"weight float", [](const void *p) { glWeightPointerOES(3, GL_FLOAT, 0, p); }, GL_NO_ERROR, 0},
        {"index float", [](const void *p) { glMatrixIndexPointerOES(2, GL_FLOAT, 0, p); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_TYPE},
        {"index bytes", [](const void *p) { glMatrixIndexPointerOES(2, GL_UNSIGNED_BYTE, 0, p); }, GL_NO_ERROR, 0},
    };
    for (const auto &c : cases) {
        // A copy of the whole object is taken before the call. Compared byte by byte afterwards,
        // it must differ for an accepted call and match for a refused one, so a half-applied
        // change is noticed too.
        SCOPED_TRACE(c.what);
        // Each accepted call sets up an array of its own.
        const gles_vertex_array before = *ctx_->bound_vertex_array;
        c.call(data);
        EXPECT_EQ(memcmp(&before, ctx_->bound_vertex_array, sizeof(before)) != 0, c.error == GL_NO_ERROR);
        if (c.error == GL_NO_ERROR)
            expect_no_error();
        else
            expect_error(c.error, c.message);
    }
}

TEST_F(Gles1CapsQueryTest, MultiTexCoord4bTakesTheBytesUnscaled)
{
    // Bytes turn into floats of the same value: -1 gives -1.0, and 127 gives 127.0 rather than a
    // normalised 1.0.
    glMultiTexCoord4b(GL_TEXTURE1, -1, 2, 3, 4);
    glMultiTexCoord4bOES(GL_TEXTURE7, 127, 0, 0, -128);
    expect_no_error();
    // The current coordinates are read for the active unit, so each unit has to be selected before
    // its query.
    select_unit(1);
    GLfloat v[4] = {};
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, v);
    EXPECT_EQ(std::vector<GLfloat>(v, v + 4), (std::vector<GLfloat>{-1.0f, 2.0f, 3.0f, 4.0f}));
    select_unit(7);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, v);
    EXPECT_EQ(v[0], 127.0f);
    EXPECT_EQ(v[3], -128.0f);
    // Units 0 to 7 exist. GL_TEXTURE8 is the first name past the end and GL_TEXTURE0 - 1 the last
    // one before the start, so both ends of the range are tested.
    glMultiTexCoord4b(GL_TEXTURE8, 1, 1, 1, 1);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_TEXTURE_UNIT);
    glMultiTexCoord4b(GL_TEXTURE0 - 1, 1, 1, 1, 1);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_TEXTURE_UNIT);
}

TEST_F(Gles1CapsQueryTest, CurrentValueEntriesConvertTheirForms)
{
    // The forms are scaled differently: unsigned bytes by 255, so 51 gives 0.2, and 16.16 values
    // by 65536, so 0x4000 gives 0.25 and -0x8000 gives -0.5.
    const struct {
        const char *what;
        void (*call)();
        GLenum pname;
        std::vector<GLfloat> value;
    } cases[] = {
        {"colour bytes", [] { glColor4ub(255, 0, 51, 255); }, GL_CURRENT_COLOR, {1.0f, 0.0f, 0.2f, 1.0f}},
        {"colour fixed", [] { glColor4x(0x8000, 0x10000, 0, 0x4000); }, GL_CURRENT_COLOR, {0.5f, 1.0f, 0.0f, 0.25f}},
        {"normal fixed", [] { glNormal3x(0x10000, 0x20000, -0x8000); }, GL_CURRENT_NORMAL, {1.0f, 2.0f, -0.5f}},
        {"coordinates fixed",
         [] { glMultiTexCoord4x(GL_TEXTURE0, 0x30000, 0, -0x10000, 0x10000); },
         GL_CURRENT_TEXTURE_COORDS,
         {3.0f, 0.0f, -1.0f, 1.0f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        // Sized by the expected value, which must have as many components as the name returns:
        // three for the normal, four for the others. A shorter list would let the query write past
        // the end.
        std::vector<GLfloat> v(c.value.size(), -9.0f);
        glGetFloatv(c.pname, v.data());
        for (size_t i = 0; i < v.size(); i++)
            EXPECT_FLOAT_EQ(v[i], c.value[i]) << i;
        expect_no_error();
    }
    // The colour is also the draw constant the generated shaders read.
    EXPECT_EQ(half_at(ff_->draw_constants, GLES1_DC_CURRENT_COLOR + 2), half(1.0f));
    // Offsets count bytes and each component is a two-byte half, so green is at 2 and alpha at 6.
    // The table's last colour was (0.5, 1, 0, 0.25); the later rows leave it alone.
    EXPECT_EQ(half_at(ff_->draw_constants, GLES1_DC_CURRENT_COLOR + 6), half(0.25f));
    glMultiTexCoord4x(GL_TEXTURE8, 0, 0, 0, 0);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_TEXTURE_UNIT);
}

} // namespace
