// The textured-rectangle pipeline: the sampler of its filter, what it
// writes into command memory (render state, the view's texture descriptor,
// the sampler, the corners' texture coordinates) within what it sizes.

#include <gtest/gtest.h>

#include <string.h>

#include "gfx/blit/vexa_blit_rect.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_image_view.h"

namespace {

// Runs the rectangle pipeline's prepare, size and emit steps on ordinary host memory and reads
// back the bytes they leave. Every test prepares the shared pipeline first, because sizing and
// emission both take it as their input. Emission advances the shared cursor through the fixture's
// buffer and returns addresses, which the tests cast straight to pointers. Those blocks are then
// compared with the prepared sampler, the given view or literal values.
struct RectPipelineTest : ::testing::Test {
    void SetUp() override
    {
        // With a nonzero fill, a block that emission should clear but leaves alone fails the
        // tests' comparisons with zero.
        memset(gpu, 0xA5, sizeof gpu);
        memset(&cursor, 0, sizeof cursor);
        // The array is aligned to 64, so 8 bytes in is aligned to neither 32 nor 64. The alignment
        // checks can pass only if emission moves the cursor up itself.
        cursor.gpu = gpu + 8; // a cursor left anywhere
        memset(static_cast<void *>(&pipeline), 0, sizeof pipeline);
    }
    alignas(64) uint8_t gpu[2048];
    gfx_cmd_cursor cursor;
    gfx_rect_pipeline pipeline;
};

TEST_F(RectPipelineTest, PreparingKeepsTheParametersAndRefusesWhatCannotBeDrawn)
{
    const uint32_t size[2] = {16, 8};
    ASSERT_EQ(gfx_rect_pipeline_prepare(&pipeline, size, GFX_RECT_FILTER_LINEAR, 0x5, 2), 0u);
    EXPECT_EQ(pipeline.prepared, 1u);
    EXPECT_EQ(pipeline.source_size[0], 16u);
    EXPECT_EQ(pipeline.source_size[1], 8u);
    EXPECT_EQ(pipeline.filter, GFX_RECT_FILTER_LINEAR);
    EXPECT_EQ(pipeline.flags, 0x5u);
    EXPECT_EQ(pipeline.count, 2u);
    EXPECT_EQ(pipeline.sampler.params.min_filter, GFX_RECT_FILTER_LINEAR);
    EXPECT_EQ(pipeline.sampler.params.mag_filter, GFX_RECT_FILTER_LINEAR);
    EXPECT_EQ(pipeline.sampler.params.mipmap_mode, GFX_MIPMAP_BASE_ONLY);

    // Copied out because the next prepare overwrites the sampler in the same pipeline.
    gfx_sampler_record linear = pipeline.sampler;
    ASSERT_EQ(gfx_rect_pipeline_prepare(&pipeline, size, GFX_RECT_FILTER_NEAREST, 0, 1), 0u);
    EXPECT_NE(memcmp(linear.desc, pipeline.sampler.desc, sizeof linear.desc), 0) << "the filter is in the sampler";

    const uint32_t empty[2] = {0, 8};
    // One thing is wrong per row: a width of zero, filter value 2, then a count of zero.
    const struct {
        const uint32_t *size;
        uint32_t filter, count;
    } refused[] = {{empty, 0, 1}, {size, 2, 1}, {size, 0, 0}};
    for (const auto &r : refused)
        EXPECT_EQ(gfx_rect_pipeline_prepare(&pipeline, r.size, r.filter, 0, r.count), GFX_STATUS_FAILED);
}

TEST_F(RectPipelineTest, EmissionWritesTheDescriptorsWithinWhatItSized)
{
    const uint32_t size[2] = {16, 8};
    ASSERT_EQ(gfx_rect_pipeline_prepare(&pipeline, size, GFX_RECT_FILTER_LINEAR, 0, 1), 0u);
    gfx_mem_requirements r = {};
    gfx_rect_pipeline_size(&pipeline, &r);
    EXPECT_GE(r.gpu_alignment, 64u);

    gfx_image_view view;
    memset(static_cast<void *>(&view), 0, sizeof view);
    for (uint32_t i = 0; i < GFX_RECT_DESCRIPTOR_BYTES; i++)
        view.texture.hw.bytes[i] = uint8_t(i + 1);
    gfx_rect_params params = {};
    uint8_t *start = cursor.gpu;
    gfx_rect_outputs out = {};
    gfx_rect_pipeline_emit(&pipeline, &cursor, &view, &params, &out);
    // The distance includes padding: from gpu + 8 the next 64-byte boundary is 56 bytes on, so the
    // sized amount has to cover that as well as the blocks.
    EXPECT_LE(uint64_t(cursor.gpu - start), r.gpu_size);

    const auto *rs = reinterpret_cast<const uint8_t *>(out.render_state);
    EXPECT_EQ(out.render_state % 64, 0u);
    for (uint32_t i = 0; i < GFX_RECT_RENDER_STATE_BYTES; i++)
        ASSERT_EQ(rs[i], 0) << "render state byte " << i;
    EXPECT_EQ(out.textures % 32, 0u);
    EXPECT_EQ(memcmp(reinterpret_cast<const void *>(out.textures), view.texture.hw.bytes, GFX_RECT_DESCRIPTOR_BYTES), 0)
        << "the view's texture descriptor";
    EXPECT_EQ(out.samplers % 32, 0u);
    EXPECT_EQ(memcmp(reinterpret_cast<const void *>(out.samplers), pipeline.sampler.desc, GFX_SAMPLER_DESC_BYTES), 0);
    // Four floats per corner, so corner i starts at index 4 * i. With has_source left at 0 the
    // coordinates span the whole image from 0 to 1, x changing fastest.
    const auto *v = reinterpret_cast<const float *>(out.vertices);
    const float st[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(v[4 * i + 0], st[i][0]) << "corner " << i;
        EXPECT_EQ(v[4 * i + 1], st[i][1]) << "corner " << i;
        EXPECT_EQ(v[4 * i + 3], 1.0f) << "corner " << i;
    }
    // The four blocks do not overlap.
    EXPECT_GE(out.textures, out.render_state + GFX_RECT_RENDER_STATE_BYTES);
    EXPECT_GE(out.samplers, out.textures + GFX_RECT_DESCRIPTOR_BYTES);
    EXPECT_GE(out.vertices, out.samplers + GFX_SAMPLER_DESC_BYTES);
}

// A part of the image, mirrored in x: its texel corners over the source
// size.
TEST_F(RectPipelineTest, SourceCornersBecomeNormalisedTextureCoordinates)
{
    const uint32_t size[2] = {16, 8};
    ASSERT_EQ(gfx_rect_pipeline_prepare(&pipeline, size, GFX_RECT_FILTER_NEAREST, 0, 1), 0u);
    gfx_rect_params params = {};
    params.has_source = 1;
    // Texel x is divided by 16 and y by 8: corner (12, 2) gives 0.75 and 0.25, corner (4, 6) gives
    // 0.25 and 0.75. Both sizes are powers of two, so the quotients are exact and can be compared
    // with EXPECT_EQ.
    const float corners[8] = {12, 2, 4, 2, 12, 6, 4, 6};
    memcpy(params.source, corners, sizeof corners);
    gfx_rect_outputs out = {};
    gfx_rect_pipeline_emit(&pipeline, &cursor, nullptr, &params, &out);
    const auto *v = reinterpret_cast<const float *>(out.vertices);
    const float st[4][2] = {{0.75f, 0.25f}, {0.25f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}};
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(v[4 * i + 0], st[i][0]) << "corner " << i;
        EXPECT_EQ(v[4 * i + 1], st[i][1]) << "corner " << i;
        EXPECT_EQ(v[4 * i + 2], 0.0f) << "corner " << i;
    }
}

TEST_F(RectPipelineTest, BlendDescriptorsFollowTheRenderState)
{
    const uint32_t size[2] = {4, 4};
    ASSERT_EQ(gfx_rect_pipeline_prepare(&pipeline, size, GFX_RECT_FILTER_NEAREST, 0, 1), 0u);
    gfx_mem_requirements none = {}, two = {};
    gfx_rect_pipeline_size(&pipeline, &none);
    // Set on the prepared pipeline directly, so the two sizes differ by the blend descriptors
    // alone: two of them add 32 bytes, 16 each.
    pipeline.blend_count = 2;
    gfx_rect_pipeline_size(&pipeline, &two);
    EXPECT_EQ(two.gpu_size, none.gpu_size + 32u);
    gfx_rect_outputs out = {};
    gfx_rect_params params = {};
    gfx_rect_pipeline_emit(&pipeline, &cursor, nullptr, &params, &out);
    EXPECT_GE(out.textures, out.render_state + GFX_RECT_RENDER_STATE_BYTES + 32u);
    const auto *texture = reinterpret_cast<const uint8_t *>(out.textures);
    // A null view still gets its texture block, filled with zeros; skipped bytes would show the
    // fixture's 0xA5.
    for (uint32_t i = 0; i < GFX_RECT_DESCRIPTOR_BYTES; i++)
        ASSERT_EQ(texture[i], 0) << "no view: byte " << i;
}

} // namespace
