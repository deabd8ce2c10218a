// Rasterisation state: culling, front face, polygon offset, line width, the
// viewport, the scissor box and the depth range, as the entries store them
// in the context and hand them to the back end's blocks.

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <limits>

#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_messages.h"
#include "tests/gles/vexa_gles_state_fixture.h"

namespace {

// Each test drives the GL entries and compares three places: the context's own fields, the back
// end's blocks and the frame's change_mask. Marks pile up in the mask until a test clears it, so
// the tests zero it just before the call whose mark they want to see.
class GlesRasterTest : public GlesStateTest {
  protected:
    gles_raster_block &raster() { return fs_.blocks.raster_block; }
    gles_viewport_block &vp() { return fs_.blocks.viewport_block; }

    // The block holds origin and size as floats, while viewport_rect in the context holds the two
    // corners, so the numbers passed here are not those of viewport_rect.
    void expect_viewport(float x, float y, float w, float h)
    {
        EXPECT_EQ(vp().viewport[0], x);
        EXPECT_EQ(vp().viewport[1], y);
        EXPECT_EQ(vp().viewport[2], w);
        EXPECT_EQ(vp().viewport[3], h);
    }

    // Like the viewport, the block's box is origin and size, whereas scissor_rect keeps the near
    // and far edges.
    void expect_scissor(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        EXPECT_EQ(vp().scissor[0], x);
        EXPECT_EQ(vp().scissor[1], y);
        EXPECT_EQ(vp().scissor[2], w);
        EXPECT_EQ(vp().scissor[3], h);
    }
};

TEST_F(GlesRasterTest, DefaultsReachTheBlocks)
{
    // The frame state starts with a clockwise front face; the default is CCW.
    EXPECT_EQ(raster().front_face_cw, 0u);
    // The front face, the cull mode and the polygon offset are each kept twice in the block, plain
    // and packed, and both copies have to agree.
    EXPECT_EQ(raster().packed_front_face_cw, 0u);
    EXPECT_EQ(gles_get_front_face(&ctx_), static_cast<uint32_t>(GL_CCW));
    // The chosen face is remembered even with culling off: exactly one of the two bits is set, and
    // it is the back one.
    EXPECT_EQ(ctx_.enable_bits & (GLES_ENABLE_CULL_FRONT | GLES_ENABLE_CULL_BACK), GLES_ENABLE_CULL_BACK);
    // Culling is off, so the back end culls nothing.
    EXPECT_EQ(raster().cull_mode, 0u);
    EXPECT_EQ(raster().packed_cull_mode, 0u);
    EXPECT_EQ(ctx_.line_width, 1.0f);
    EXPECT_EQ(ctx_.line_width_effective, 1.0f);
    EXPECT_EQ(raster().line_width, 1.0f);
    EXPECT_EQ(ctx_.sample_coverage_mask, 0xFFFFu);
    EXPECT_EQ(ctx_.sample_coverage_value, 1.0f);
    EXPECT_EQ(vp().depth_bounds[0], 0.0f);
    EXPECT_EQ(vp().depth_bounds[1], 1.0f);
    EXPECT_EQ(ctx_.depth_span, 1.0f);
    EXPECT_EQ(ctx_.viewport_generation, 0u);

    // The first binding to a surface sets both rectangles to its size.
    gles_context_init_viewport_scissor(&ctx_, 640, 480);
    EXPECT_EQ(ctx_.viewport_rect[2], 640);
    EXPECT_EQ(ctx_.scissor_rect[3], 480);
    expect_viewport(0.0f, 0.0f, 640.0f, 480.0f);
    expect_scissor(0, 0, 16383, 16383); // the scissor test is off
    // Setting both rectangles moves the generation on by two, from the 0 checked above.
    EXPECT_EQ(ctx_.viewport_generation, 2u);
}

// The width is clamped before it is compared with the stored rectangle, so the comparison is
// between clamped values: 20000 and 16383 count as the same width.
TEST_F(GlesRasterTest, ViewportIsClampedAndOnlyAChangeCounts)
{
    glViewport(0, 0, 20000, 100);
    const int32_t expected[4] = {0, 0, 16383, 100};
    EXPECT_EQ(memcmp(ctx_.viewport_rect, expected, sizeof(expected)), 0);
    expect_viewport(0.0f, 0.0f, 16383.0f, 100.0f);
    EXPECT_EQ(fs_.change_mask, GLES_STATE_CHANGE_VIEWPORT);
    EXPECT_EQ(ctx_.viewport_generation, 1u);

    // With the mask cleared, a repeat of the call and a call with the already clamped width must
    // both leave mask and generation alone.
    fs_.change_mask = 0;
    glViewport(0, 0, 20000, 100);
    glViewport(0, 0, 16383, 100);
    EXPECT_EQ(fs_.change_mask, 0u);
    EXPECT_EQ(ctx_.viewport_generation, 1u);

    glViewport(-5, 7, 10, 0);
    expect_viewport(-5.0f, 7.0f, 10.0f, 0.0f);
    // The third element is the far edge, -5 + 10 = 5, not the width.
    EXPECT_EQ(ctx_.viewport_rect[2], 5);
    EXPECT_EQ(ctx_.viewport_generation, 2u);

    // The far edge wraps as 32-bit arithmetic does; the size survives.
    glViewport(INT_MAX, INT_MAX - 1, 10, 16383);
    // INT_MAX + 10 wraps to INT_MIN + 9, and INT_MAX - 1 + 16383 to INT_MIN + 16381.
    EXPECT_EQ(ctx_.viewport_rect[2], INT_MIN + 9);
    EXPECT_EQ(ctx_.viewport_rect[3], INT_MIN + 16381);
    // A float cannot hold either origin exactly, so both round to 2147483648 here. The sizes come
    // from the arguments and not from subtracting the wrapped edges.
    expect_viewport(static_cast<float>(INT_MAX), static_cast<float>(INT_MAX - 1), 10.0f, 16383.0f);
}

TEST_F(GlesRasterTest, ScissorBoxIsClippedOnlyForTheBackEnd)
{
    // The context keeps the box as given, as edges: -10 + 50 = 40. With the scissor test off the
    // block stays at the full 16383 square.
    glScissor(-10, -10, 50, 50);
    const int32_t kept[4] = {-10, -10, 40, 40};
    EXPECT_EQ(memcmp(ctx_.scissor_rect, kept, sizeof(kept)), 0);
    expect_scissor(0, 0, 16383, 16383);

    // The bit is set directly in the context, so the block follows only once
    // gles_state_update_scissor runs.
    ctx_.enable_bits |= GLES_ENABLE_SCISSOR_TEST;
    fs_.change_mask = 0;
    uint32_t generation = ctx_.viewport_generation;
    gles_state_update_scissor(&ctx_);
    // The edges -10 and 40 are clipped to 0 and 40, which leaves a size of 40 and not the 50 that
    // was passed.
    expect_scissor(0, 0, 40, 40);
    EXPECT_EQ(fs_.change_mask, GLES_STATE_CHANGE_VIEWPORT);
    EXPECT_EQ(ctx_.viewport_generation, generation + 1);
    // A second update finds the same clipped box and must not count as a change.
    gles_state_update_scissor(&ctx_);
    EXPECT_EQ(ctx_.viewport_generation, generation + 1);

    struct {
        GLint x, y;
        GLsizei w, h;
        // Both edges are clipped to 0..16383 and the size is their difference. In the first row
        // 16000 + 1000 is cut to 16383, leaving 383, and 100 + 20000 likewise leaves 16283.
        int32_t box[4];
    } const cases[] = {
        {16000, 100, 1000, 20000, {16000, 100, 383, 16283}},
        {20000, 5, 10, 10, {16383, 5, 0, 10}},
        {3, 4, 0, 0, {3, 4, 0, 0}},
        {-100, -100, 50, 50, {0, 0, 0, 0}},
        // x + width wraps past the largest int: empty, never negative.
        {INT_MAX, 0, 2, 1, {16383, 0, 0, 1}},
        {0, INT_MAX - 1, 5, 3, {0, 16383, 5, 0}},
    };
    for (const auto &c : cases) {
        // The row's x goes into any failure message, as the loop gives no other sign of which row
        // failed.
        SCOPED_TRACE(c.x);
        glScissor(c.x, c.y, c.w, c.h);
        expect_scissor(c.box[0], c.box[1], c.box[2], c.box[3]);
    }
    // A far edge beyond the largest int wraps instead of overflowing.
    glScissor(INT_MAX, 0, 2, 1);
    EXPECT_EQ(ctx_.scissor_rect[2], INT_MIN + 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Turning the test off again must bring back the full square, whatever box the last glScissor
    // left.
    ctx_.enable_bits &= ~GLES_ENABLE_SCISSOR_TEST;
    gles_state_update_scissor(&ctx_);
    expect_scissor(0, 0, 16383, 16383);
}

// Pairs a floating-point rounding mode with the text that names it in a failure message.
struct RoundingMode {
    int mode;
    const char *name;
};

// The effective width is rounded to a whole number with ties to even, then held between 1 and
// 4095.9375. The result must not depend on the rounding mode the calling thread has set.
TEST_F(GlesRasterTest, LineWidthRoundsTiesToEvenInEveryRoundingMode)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct {
        float width;
        float effective;
        // The width in 16.16 fixed point, cut off and not rounded: 0.3 * 65536 = 19660.8 gives
        // 19660. Values too large stop at INT_MAX, and NaN gives 0.
        int32_t fixed;
    } const cases[] = {
        {2.5f, 2.0f, 0x28000},
        {3.5f, 4.0f, 0x38000},
        {0.3f, 1.0f, 19660},
        {1.5f, 2.0f, 0x18000},
        {2.4999998f, 2.0f, 163839},
        {2.7f, 3.0f, 176947},
        {1.2f, 1.0f, 78643},
        {4095.4f, 4095.0f, 268396128},
        {4095.5f, 4095.9375f, 268402688},
        {10000.0f, 4095.9375f, 655360000},
        {40000.0f, 4095.9375f, INT_MAX},
        {inf, 4095.9375f, INT_MAX},
        {nan, 4095.9375f, 0},
    };
    const RoundingMode modes[] = {
        {FE_TONEAREST, "to nearest"}, {FE_TOWARDZERO, "toward zero"}, {FE_UPWARD, "upward"}, {FE_DOWNWARD, "downward"}};
    for (const RoundingMode &m : modes) {
        SCOPED_TRACE(m.name);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.width);
            // Several rows in a row expect the same effective width, so each starts from 1 to keep
            // an earlier result from passing for a new one.
            glLineWidth(1.0f);
            ASSERT_EQ(fesetround(m.mode), 0);
            glLineWidth(c.width);
            // The mode is read first and then put back to nearest before the checks, so a failing
            // check cannot leave another mode behind. The saved value shows that the entry itself
            // did not alter it.
            int after = fegetround();
            fesetround(FE_TONEAREST);
            EXPECT_EQ(after, m.mode);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(ctx_.line_width_effective, c.effective);
            EXPECT_EQ(raster().line_width, c.effective);
            EXPECT_EQ(ctx_.line_width_fixed, c.fixed);
            // NaN never compares equal to itself, so that row needs its own check.
            if (std::isnan(c.width))
                EXPECT_TRUE(std::isnan(ctx_.line_width));
            else
                EXPECT_EQ(ctx_.line_width, c.width);
        }
    }
}

TEST_F(GlesRasterTest, LineWidthIsHandedOverOnlyWhenTheEffectiveWidthChanges)
{
    glLineWidth(2.5f);
    EXPECT_EQ(fs_.change_mask, GLES_STATE_CHANGE_RASTER);
    fs_.change_mask = 0;
    glLineWidth(2.2f); // still 2.0
    // The requested width is stored even though the effective one, and with it the block, stays
    // the same.
    EXPECT_EQ(ctx_.line_width, 2.2f);
    EXPECT_EQ(fs_.change_mask, 0u);

    // OpenGL ES 1.1 keeps the width for its line draws.
    use(GLES_API_GLES1);
    glLineWidth(3.0f);
    EXPECT_EQ(ctx_.line_width_effective, 3.0f);
    EXPECT_EQ(raster().line_width, 1.0f);
    EXPECT_EQ(fs_.change_mask, 0u);

    // 0x18000 is 1.5 in 16.16 fixed point, a tie that goes to the even 2.
    glLineWidthx(0x18000);
    EXPECT_EQ(ctx_.line_width, 1.5f);
    EXPECT_EQ(ctx_.line_width_fixed, 0x18000);
    EXPECT_EQ(ctx_.line_width_effective, 2.0f);
    // The same fixed value again changes nothing, even when the float width
    // was set apart from it.
    ctx_.line_width = 7.0f;
    glLineWidthxOES(0x18000);
    EXPECT_EQ(ctx_.line_width, 7.0f);
    EXPECT_EQ(ctx_.line_width_effective, 2.0f);

    // With GL_LINE_SMOOTH on, the width is taken as passed.
    static gles1_fixed_state fixed_state;
    // The object is static and outlives the test, so it is cleared here in case the test runs
    // again in the same process.
    fixed_state = gles1_fixed_state{};
    fixed_state.flags = GLES1_FLAG_LINE_SMOOTH;
    ctx_.gles1_state = &fixed_state;
    glLineWidth(2.5f);
    EXPECT_EQ(ctx_.line_width_effective, 2.5f);
    // ... but only when the fixed-function state exists.
    ctx_.gles1_state = nullptr;
    // The refresh works from the stored width of 2.5, so the rounding returns without another
    // glLineWidth.
    gles_line_width_refresh(&ctx_);
    EXPECT_EQ(ctx_.line_width_effective, 2.0f);
}

TEST_F(GlesRasterTest, CullFaceIsStoredForTheBackEndOnlyWhileCulling)
{
    // Choosing a face replaces both bits, so the default back bit must be gone. Nothing is marked,
    // as culling is off.
    glCullFace(GL_FRONT);
    EXPECT_EQ(ctx_.enable_bits & (GLES_ENABLE_CULL_FRONT | GLES_ENABLE_CULL_BACK), GLES_ENABLE_CULL_FRONT);
    EXPECT_EQ(fs_.change_mask, 0u);

    glCullFace(GL_FRONT_AND_BACK);
    EXPECT_EQ(raster().cull_mode, 0u);
    glCullFace(GL_FRONT);

    // Enabling hands over the face chosen while culling was off, here front with code 1.
    gles_state_set_cull_enable(&ctx_, 1);
    EXPECT_EQ(raster().cull_mode, 1u);
    EXPECT_EQ(raster().packed_cull_mode, 1u);
    EXPECT_EQ(fs_.change_mask, GLES_STATE_CHANGE_RASTER);

    // The test sets the context's enable bit itself, so that the glCullFace calls below find
    // culling on.
    ctx_.enable_bits |= GLES_ENABLE_CULL_FACE;
    const struct {
        GLenum mode;
        // Front is 1 and back is 2, and both together give 3.
        uint8_t code;
    } cases[] = {{GL_BACK, 2}, {GL_FRONT_AND_BACK, 3}, {GL_FRONT_AND_BACK, 3}, {GL_FRONT, 1}};
    for (const auto &c : cases) {
        fs_.change_mask = 0;
        glCullFace(c.mode);
        EXPECT_EQ(raster().packed_cull_mode, c.code);
        EXPECT_EQ(fs_.change_mask, GLES_STATE_CHANGE_RASTER); // also for an equal value
    }
    gles_state_set_cull_enable(&ctx_, 0);
    EXPECT_EQ(raster().cull_mode, 0u);
}

TEST_F(GlesRasterTest, FrontFacePolygonOffsetAndSwitches)
{
    glFrontFace(GL_CW);
    EXPECT_EQ(raster().packed_front_face_cw, 1u);
    EXPECT_EQ(gles_get_front_face(&ctx_), static_cast<uint32_t>(GL_CW));
    // A value of 2 is neither of the two the entries store, and the getter answers 0 for it
    // instead of picking a direction.
    raster().front_face_cw = 2;
    EXPECT_EQ(gles_get_front_face(&ctx_), 0u);
    glFrontFace(GL_CCW);
    EXPECT_EQ(gles_get_front_face(&ctx_), static_cast<uint32_t>(GL_CCW));

    // Stored as given, however large or negative.
    glPolygonOffset(-1e30f, 2.5f);
    EXPECT_EQ(gles_get_polygon_offset_factor(&ctx_), -1e30f);
    EXPECT_EQ(gles_get_polygon_offset_units(&ctx_), 2.5f);
    EXPECT_EQ(raster().packed_polygon_offset_factor, -1e30f);
    EXPECT_EQ(raster().packed_polygon_offset_units, 2.5f);

    use(GLES_API_GLES1);
    // In 16.16 fixed point these are 1.5 and -1.0.
    glPolygonOffsetx(0x18000, -0x10000);
    EXPECT_EQ(gles_get_polygon_offset_factor(&ctx_), 1.5f);
    EXPECT_EQ(gles_get_polygon_offset_units(&ctx_), -1.0f);

    // The back-end switches mark on every call.
    const struct {
        // One row per switch: its setter, its own byte, the packed byte that repeats it, the bit
        // used there and the mark expected.
        void (*set)(gles_context *, uint8_t);
        uint8_t *field;
        uint8_t *flags;
        uint8_t flag;
        uint16_t change;
    } switches[] = {
        {gles_state_set_rasterizer_discard, &raster().rasterizer_discard, &raster().packed_flags,
         GLES_PACKED_RASTER_DISCARD, GLES_STATE_CHANGE_RASTER},
        {gles_state_set_polygon_offset_fill, &raster().polygon_offset_fill, &raster().packed_flags,
         GLES_PACKED_POLYGON_OFFSET_FILL, GLES_STATE_CHANGE_RASTER},
        {gles_state_set_primitive_restart, &fs_.blocks.primitive_block.primitive_restart,
         &fs_.blocks.primitive_block.packed_primitive_restart, 1, GLES_STATE_CHANGE_PRIMITIVE},
    };
    for (const auto &s : switches) {
        // The first 2 shows that a nonzero value is stored as 1, the second that an unchanged
        // value still marks, and 0 that the bit is cleared.
        for (uint8_t on : {2, 2, 0}) {
            fs_.change_mask = 0;
            s.set(&ctx_, on);
            EXPECT_EQ(*s.field, on != 0 ? 1u : 0u);
            EXPECT_EQ(static_cast<uint32_t>(*s.flags & s.flag), on != 0 ? s.flag : 0u);
            EXPECT_EQ(fs_.change_mask, s.change);
        }
    }
    // Each packed switch keeps its own bit.
    gles_state_set_rasterizer_discard(&ctx_, 1);
    gles_state_set_polygon_offset_fill(&ctx_, 1);
    // Comparing the whole byte below shows that clearing one switch leaves the other's bit set.
    gles_state_set_rasterizer_discard(&ctx_, 0);
    EXPECT_EQ(raster().packed_flags, GLES_PACKED_POLYGON_OFFSET_FILL);
}

TEST_F(GlesRasterTest, DepthRangeIsClampedAndMayRunBackwards)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        // Inputs first, expected values after: each is clamped to 0..1 on its own, a near value
        // above the far one is kept, and a NaN far value becomes 1.
        float n, f;
        float near_, far_;
    } cases[] = {
        {-1.0f, 2.0f, 0.0f, 1.0f},
        {0.5f, 0.25f, 0.5f, 0.25f},
        {-0.0f, nan, 0.0f, 1.0f},
        {0.75f, 0.75f, 0.75f, 0.75f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        glDepthRangef(c.n, c.f);
        EXPECT_EQ(ctx_.depth_near, c.near_);
        EXPECT_EQ(ctx_.depth_far, c.far_);
        // -0.0 compares equal to 0.0, so only the sign bit shows that the stored zero is positive.
        EXPECT_FALSE(std::signbit(ctx_.depth_near));
        EXPECT_EQ(ctx_.depth_span, c.far_ - c.near_);
        EXPECT_EQ(vp().depth_bounds[0], c.near_);
        EXPECT_EQ(vp().depth_bounds[1], c.far_);
    }
    glDepthRangef(0.5f, 0.25f);
    // The span is far minus near and keeps its sign: 0.25 - 0.5 = -0.25.
    EXPECT_EQ(ctx_.depth_span, -0.25f);

    fs_.change_mask = 0;
    uint32_t generation = ctx_.viewport_generation;
    glDepthRangef(0.5f, 0.25f);
    EXPECT_EQ(fs_.change_mask, 0u);
    EXPECT_EQ(ctx_.viewport_generation, generation);

    // The reset counts as a change only while the range differs from 0..1, so the second one below
    // leaves the generation alone.
    gles_depth_range_reset(&ctx_);
    EXPECT_EQ(vp().depth_bounds[0], 0.0f);
    EXPECT_EQ(vp().depth_bounds[1], 1.0f);
    EXPECT_EQ(ctx_.depth_span, 1.0f);
    EXPECT_EQ(ctx_.viewport_generation, generation + 1);
    gles_depth_range_reset(&ctx_);
    EXPECT_EQ(ctx_.viewport_generation, generation + 1);

    use(GLES_API_GLES1);
    // 0x8000 is 0.5, and 0x20000 is 2.0, which is clamped to 1.
    glDepthRangex(0x8000, 0x20000);
    EXPECT_EQ(ctx_.depth_near, 0.5f);
    EXPECT_EQ(ctx_.depth_far, 1.0f);
    glDepthRangefOES(0.25f, 0.5f);
    EXPECT_EQ(vp().depth_bounds[0], 0.25f);
}

} // namespace
