// OpenGL ES 1.1 fog, points, shade model, clip plane, hints and logic op
// through the gl* entries on a real context: the half copies and key bits
// each setter keeps, the float and fixed forms and the errors.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <vector>

#include "gles/api/vexa_gles_messages.h"
#include "tests/gles/vexa_gles1_context_fixture.h"

namespace {

// Runs the OpenGL ES 1.1 fog, point, shade model, clip plane, hint, logic op and alpha function
// calls on a current context, then reads the outcome from the context and its fixed-function
// state. Most tests set a value through one entry, then compare the stored float, its fixed-point
// or half copy and the key bit that depends on it. Fog and clip plane results are spread over two
// blocks, constants and draw_constants, so a setter has to keep both in step. Refused calls are
// followed by a check that the earlier value survived. SetUp must make the context current before
// a gl* call can reach it.
class Gles1FogPointTest : public Gles1ContextTest {
  protected:
    void SetUp() override
    {
        Gles1ContextTest::SetUp();
        make_current();
    }

    // The scale and the offset live in different blocks, so a fog change has to write to both.
    uint16_t fog_scale() const { return half_at(ff_->constants, GLES1_CB_FOG_SCALE); }
    uint16_t fog_offset() const { return half_at(ff_->draw_constants, GLES1_DC_FOG_OFFSET); }
    // Masked and shifted down so that the field compares directly with the GLES1_FOG_* values; 0
    // means that fog is off.
    uint32_t fog_key() const { return (ff_->fragment_key[0] & GLES1_FKEY0_FOG_MASK) >> GLES1_FKEY0_FOG_SHIFT; }
};

TEST_F(Gles1FogPointTest, FogScaleAndOffsetFollowModeAndRange)
{
    // New context: GL_EXP, density 1, start 0, end 1.
    EXPECT_EQ(fog_scale(), half(1.442695f));
    EXPECT_EQ(fog_offset(), half(1.0f));
    // The scale is the density times a factor that belongs to the mode: 2 x 1.442695 = 2.88539 for
    // GL_EXP, and 2 x 1.2011224 = 2.4022448 once the mode is GL_EXP2. A mode change alone must
    // therefore recompute it.
    glFogf(GL_FOG_DENSITY, 2.0f);
    EXPECT_EQ(fog_scale(), half(2.0f * 1.442695f));
    glFogx(GL_FOG_MODE, GL_EXP2);
    EXPECT_EQ(ff_->fog_mode, GLES1_FOG_EXP2);
    EXPECT_EQ(fog_scale(), half(2.0f * 1.2011224f));
    glFogf(GL_FOG_MODE, GL_LINEAR);
    EXPECT_EQ(ff_->fog_mode, GLES1_FOG_LINEAR);
    glFogf(GL_FOG_START, 2.0f);
    glFogf(GL_FOG_END, 6.0f);
    // Linear fog is stored as scale x distance + offset, with scale = -1 / (end - start) and
    // offset = end / (end - start). Start 2 and end 6 give -1/4 and 6/4, so the factor is 1 at
    // distance 2 and 0 at distance 6.
    EXPECT_EQ(fog_scale(), half(-0.25f));
    EXPECT_EQ(fog_offset(), half(1.5f));
    // Equal start and end: no division.
    glFogx(GL_FOG_START, 5 << 16);
    glFogf(GL_FOG_END, 5.0f);
    // With start and end both 5 the divisor would be 0, so fixed values of -1 and 0 are stored
    // instead of an infinity.
    EXPECT_EQ(fog_scale(), half(-1.0f));
    EXPECT_EQ(fog_offset(), half(0.0f));
    expect_no_error();

    // In 16.16 these are 2.0, -1.0, 0.5 and 1.0; the first two lie outside 0 to 1 and are clamped.
    const GLfixed colour[4] = {0x20000, -0x10000, 0x8000, 0x10000};
    glFogxv(GL_FOG_COLOR, colour);
    EXPECT_EQ(std::vector<float>(ff_->fog_color, ff_->fog_color + 4), (std::vector<float>{1, 0, 0.5f, 1}));
    // Four bytes in is the third half, the blue component.
    EXPECT_EQ(half_at(ff_->draw_constants, GLES1_DC_FOG_COLOR + 4), half(0.5f));
}

TEST_F(Gles1FogPointTest, FogKeyBitsFollowTheSwitchAndTheMode)
{
    // The key is rebuilt by hand here because the test writes the enable flag directly rather than
    // through glEnable.
    gles1_fog_update_key(ctx_);
    EXPECT_EQ(ff_->vertex_key[0] & GLES1_VKEY0_FOG, 0u);
    EXPECT_EQ(fog_key(), 0u);
    ff_->flags |= GLES1_FLAG_FOG;
    gles1_fog_update_key(ctx_);
    EXPECT_NE(ff_->vertex_key[0] & GLES1_VKEY0_FOG, 0u);
    EXPECT_EQ(fog_key(), GLES1_FOG_EXP);
    // A mode change updates the key at once; the same mode again does nothing.
    glFogf(GL_FOG_MODE, GL_LINEAR);
    EXPECT_EQ(fog_key(), GLES1_FOG_LINEAR);
    // Wiping the field by hand exposes a rebuild: if setting the same mode recomputed the key, the
    // linear value would come back.
    ff_->fragment_key[0] &= ~GLES1_FKEY0_FOG_MASK;
    glFogf(GL_FOG_MODE, GL_LINEAR);
    EXPECT_EQ(fog_key(), 0u);
}

TEST_F(Gles1FogPointTest, PointSizeKeepsFloatAndFixedCopies)
{
    glPointSizex(0x8000);
    EXPECT_EQ(ff_->point_size, 0.5f);
    EXPECT_EQ(ff_->point_size_fixed, 32768);
    glPointSize(2.25f);
    // 2.25 x 65536 = 147456 = 0x24000.
    EXPECT_EQ(ff_->point_size_fixed, 0x24000);
    // 1e10 x 65536 doesn't fit in 32 bits, so the fixed copy stops at the largest int32 value.
    glPointSize(1e10f);
    EXPECT_EQ(ff_->point_size_fixed, 2147483647) << "saturated";
    glPointSize(3.0f);
    expect_no_error();
    // The unary plus turns each lambda into a plain function pointer, which gives the list a
    // single element type. Zero is refused as well as negative sizes, and both copies keep 3.0.
    for (auto call : {+[] { glPointSize(0.0f); }, +[] { glPointSizex(-65536); }, +[] { glPointSizex(0); }}) {
        call();
        expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_SIZE);
        EXPECT_EQ(ff_->point_size, 3.0f);
        EXPECT_EQ(ff_->point_size_fixed, 3 << 16);
    }
}

TEST_F(Gles1FogPointTest, PointParametersAndAttenuation)
{
    // Points into the live block, so it shows the new coefficients after each call without being
    // fetched again.
    const float *abc = floats_at(ff_->constants, GLES1_CB_POINT_ATTENUATION);
    // Coefficients 1, 0, 0 leave the size independent of distance, so the key bit stays clear. A
    // nonzero linear or quadratic term sets it.
    const GLfloat plain[3] = {1, 0, 0};
    const GLfloat quadratic[3] = {1, 0, 0.001f};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, quadratic);
    EXPECT_NE(ff_->vertex_key[0] & GLES1_VKEY0_POINT_ATTENUATION, 0u);
    EXPECT_EQ(abc[2], 0.001f);
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, plain);
    EXPECT_EQ(ff_->vertex_key[0] & GLES1_VKEY0_POINT_ATTENUATION, 0u);
    const GLfixed linear[3] = {0x10000, 0x100, 0};
    glPointParameterxv(GL_POINT_DISTANCE_ATTENUATION, linear);
    EXPECT_NE(ff_->vertex_key[0] & GLES1_VKEY0_POINT_ATTENUATION, 0u);

    // The fixed form keeps the application's 16.16 value itself.
    glPointParameterx(GL_POINT_SIZE_MAX, 0x12345);
    EXPECT_EQ(ff_->point_size_max_fixed, 0x12345);
    // The raster state has to follow the float maximum, or the two would clamp differently.
    EXPECT_EQ(raster().point_size_range[1], ff_->point_size_max);
    glPointParameterx(GL_POINT_SIZE_MIN, -65536);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
    EXPECT_EQ(ff_->point_size_min_fixed, 0);
    glPointParameterfv(GL_POINT_SIZE_MIN, nullptr);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
    // The vector is valid, so the pname is the only thing left to refuse.
    glPointParameterfv(GL_POINT_SIZE, plain);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
}

TEST_F(Gles1FogPointTest, ShadeModelSetsTheFlatBit)
{
    glShadeModel(GL_FLAT);
    EXPECT_NE(ff_->fragment_key[0] & GLES1_FKEY0_FLAT_SHADE, 0u);
    glShadeModel(GL_SMOOTH);
    EXPECT_EQ(ff_->fragment_key[0] & GLES1_FKEY0_FLAT_SHADE, 0u);
    uint32_t key = ff_->fragment_key[0];
    glShadeModel(GL_LINEAR);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
    EXPECT_EQ(ff_->fragment_key[0], key);
}

TEST_F(Gles1FogPointTest, ClipPlaneGoesIntoEyeSpaceWithItsSign)
{
    // t is the sign of the plane's component with the largest magnitude, or 0 for an all-zero
    // plane.
    struct Case {
        const char *what;
        std::vector<float> plane;
        float t;
    };
    // In the first case -2 has the largest magnitude, so t is -1 and the block receives the plane
    // times -1, that is 0, 2, -1, 0. In {-2, 2, 0, 0} the tie goes to the first component, again
    // giving -1.
    const Case cases[] = {
        {"y dominant, negative", {0, -2, 1, 0}, -1},
        {"x dominant", {3, -2, 1, 0}, 1},
        {"first of equal magnitudes wins", {-2, 2, 0, 0}, -1},
        {"distance dominant", {0, 1, 0, -5}, -1},
        {"zero plane", {0, 0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        glClipPlanef(GL_CLIP_PLANE0, c.plane.data());
        GLfloat out[4];
        glGetClipPlanef(GL_CLIP_PLANE0, out);
        // The getter returns the plane without the sign; only the copy in the constant block is
        // multiplied by t.
        EXPECT_EQ(std::vector<float>(out, out + 4), c.plane) << "identity modelview";
        EXPECT_EQ(half_at(ff_->draw_constants, GLES1_DC_CLIP_SIGN), half(c.t));
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(half_at(ff_->constants, GLES1_CB_CLIP_PLANE + 2 * i), half(c.plane[i] * c.t)) << i;
    }
    // A translated modelview: the plane y = 0 at y = 5 in object space is
    // y = 5 in eye space, (0, 1, 0, -5).
    glTranslatef(0, 5, 0);
    const GLfixed y_plane[4] = {0, 0x10000, 0, 0};
    glClipPlanex(GL_CLIP_PLANE0, y_plane);
    GLfixed x[4];
    glGetClipPlanex(GL_CLIP_PLANE0, x);
    EXPECT_EQ(std::vector<GLfixed>(x, x + 4), (std::vector<GLfixed>{0, 0x10000, 0, -5 * 0x10000}));
    // A singular modelview changes nothing and reports nothing.
    glScalef(0, 1, 1);
    // A zero x scale leaves the modelview without an inverse, so this plane can't be taken into
    // eye space and the previous one must stay.
    const GLfloat other[4] = {1, 1, 1, 1};
    glClipPlanef(GL_CLIP_PLANE0, other);
    expect_no_error();
    glGetClipPlanex(GL_CLIP_PLANE0, x);
    EXPECT_EQ(x[3], -5 * 0x10000);

    glClipPlanef(GL_CLIP_PLANE0 + 1, other);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PLANE);
    glClipPlanex(GL_CLIP_PLANE0, nullptr);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
    glGetClipPlanef(GL_CLIP_PLANE0, nullptr);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
    // The 9s show whether a refused getter wrote to the output.
    GLfloat out[4] = {9, 9, 9, 9};
    glGetClipPlanef(GL_CLIP_PLANE0 + 1, out);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PLANE);
    EXPECT_EQ(out[0], 9.0f);
}

TEST_F(Gles1FogPointTest, HintsLogicOpAndFixedAlphaFunction)
{
    EXPECT_EQ(ctx_->fog_hint, static_cast<uint32_t>(GL_DONT_CARE));
    glHint(GL_FOG_HINT, GL_NICEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
    EXPECT_EQ(ctx_->fog_hint, static_cast<uint32_t>(GL_NICEST));
    EXPECT_EQ(ctx_->perspective_correction_hint, static_cast<uint32_t>(GL_FASTEST));
    EXPECT_EQ(ctx_->generate_mipmap_hint, static_cast<uint32_t>(GL_NICEST));
    expect_no_error();
    // Both arguments are bad and the mode is reported, so it is checked before the target.
    glHint(0x1234, 0x1234);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
    glHint(0x1234, GL_NICEST);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);

    glLogicOp(GL_SET);
    expect_no_error();
    // One past each end of the opcode range, which runs from GL_CLEAR to GL_SET.
    glLogicOp(GL_SET + 1);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_OPCODE);
    glLogicOp(GL_CLEAR - 1);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_OPCODE);

    glAlphaFuncx(GL_GREATER, 0x8000);
    EXPECT_EQ(ctx_->alpha_test_func, static_cast<uint32_t>(GL_GREATER));
    EXPECT_EQ(ctx_->alpha_test_ref, 0.5f);
}

TEST_F(Gles1FogPointTest, FogErrorsKeepTheState)
{
    struct Case {
        const char *what;
        void (*call)();
        GLenum error;
        uint32_t message;
    };
    // GL_EXP is 2048, so 2048.5 would pass as a valid mode if the float were truncated before the
    // check.
    const Case cases[] = {
        {"negative density", [] { glFogf(GL_FOG_DENSITY, -0.5f); }, GL_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM},
        {"scalar colour", [] { glFogf(GL_FOG_COLOR, 1.0f); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME},
        {"fractional mode", [] { glFogf(GL_FOG_MODE, 2048.5f); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM},
        {"unknown mode", [] { glFogx(GL_FOG_MODE, GL_FLAT); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM},
        {"unknown pname", [] { glFogx(GL_FOG_HINT, 0); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME},
        {"vector pname",
         [] {
             const GLfixed v[4] = {};
             glFogxv(GL_FOG_HINT, v);
         },
         GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME},
        {"null", [] { glFogfv(GL_FOG_COLOR, nullptr); }, GL_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT},
        {"fixed null", [] { glFogxv(GL_FOG_COLOR, nullptr); }, GL_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one context, so a case that leaked a change would also disturb those
        // after it.
        gles1_fixed_state before = *ff_;
        c.call();
        expect_error(c.error, c.message);
        EXPECT_EQ(memcmp(&before, ff_, sizeof(before)), 0);
        EXPECT_EQ(ff_->fog_mode, GLES1_FOG_EXP);
    }
}

} // namespace
