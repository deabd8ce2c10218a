// The command buffer's auxiliary objects as the blit engine sizes and
// makes them, and the rectangle job's fragment draw descriptor it
// completes.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/blit/vexa_blit_copy_image.h"
#include "gfx/blit/vexa_blit_image_blit.h"
#include "gfx/blit/vexa_blit_mipmap.h"
#include "gfx/blit/vexa_blit_resolve_pass.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/draw/vexa_gfx_clear_rects.h"
#include "gfx/draw/vexa_gfx_stage_resources.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

namespace {

// Checks how the auxiliary objects of a blit are sized and initialised, and what the rectangle job
// writes into its fragment draw descriptor. The first test holds the size of each listed kind
// against the C type placed in it and a fixed byte count, and the second runs the initialiser over
// a dirty buffer of that size. The fixture then lends the rectangle job writer a block of its own
// memory through a cursor, and its tests read the table pointers back from the returned job.
TEST(BlitAuxTest, EveryObjectHoldsWhatItIsUsedAs)
{
    const struct {
        gfx_blit_aux_kind kind;
        size_t object;
        uint32_t stated;
    } cases[] = {
        {GFX_BLIT_AUX_COPY_IMAGE, sizeof(gfx_copy_image_helper), 5312},
        {GFX_BLIT_AUX_BLIT_RESOLVE, sizeof(gfx_resolve_helper), 20792},
        {GFX_BLIT_AUX_IMAGE_BLIT, sizeof(gfx_blit_image_helper), 4984},
        {GFX_BLIT_AUX_MIPMAP, sizeof(gfx_mipmap_helper), 2512},
        {GFX_BLIT_AUX_CLEAR, sizeof(gfx_clear_object), 1024},
        {GFX_BLIT_AUX_IMAGE_RECT, sizeof(gfx_image_rect), 1024},
    };
    for (const auto &c : cases) {
        // A lower bound, not an equality: a kind may reserve more than its object needs, but not
        // less.
        EXPECT_GE(gfx_blit_aux_size(c.kind), c.object) << "kind " << c.kind;
        EXPECT_GE(gfx_blit_aux_size(c.kind), c.stated) << "kind " << c.kind;
    }
    // The count value is not a kind, and asking for its size gives 0.
    EXPECT_EQ(gfx_blit_aux_size(GFX_BLIT_AUX_COUNT), 0u);
}

// The clear and image-rectangle objects start zeroed: the operations that
// use them give them their device (a set device marks them ready).
TEST(BlitAuxTest, TheBackEndsObjectsStartZeroed)
{
    for (gfx_blit_aux_kind kind : {GFX_BLIT_AUX_CLEAR, GFX_BLIT_AUX_IMAGE_RECT}) {
        // Filled with 0xA5 so that a byte the initialiser leaves alone shows up as nonzero.
        std::vector<uint8_t> object(gfx_blit_aux_size(kind), 0xA5);
        EXPECT_EQ(gfx_blit_aux_init(object.data(), kind, nullptr, 0), 0u);
        for (size_t i = 0; i < object.size(); i++)
            ASSERT_EQ(object[i], 0) << "kind " << kind << ", byte " << i;
        gfx_blit_aux_release_blend_states(object.data(), kind);
    }
}

struct RectJobTest : ::testing::Test {
    void SetUp() override
    {
        memset(gpu, 0, sizeof gpu);
        memset(&cursor, 0, sizeof cursor);
        cursor.gpu = gpu;
        cursor.gpu_end = gpu + sizeof gpu;
    }
    // The writer takes its memory between gpu and gpu_end, so the array starts on a 64-byte
    // boundary and lives as long as the fixture whose test reads the job.
    alignas(64) uint8_t gpu[4096];
    gfx_cmd_cursor cursor;
};

TEST_F(RectJobTest, TheFragmentDrawTakesTheResourceTables)
{
    uint64_t uniforms[2] = {};
    uint8_t textures[32] = {}, samplers[32] = {};
    gfx_stage_resources resources = {};
    resources.uniform_buffers = uniforms;
    resources.textures = textures;
    resources.samplers = samplers;
    const gfx_rect_source rect = {0, 0, 9, 9};
    uint8_t *job = gfx_tiler_rect_job_write(&rect, &resources, &cursor);
    const uint8_t *draw = job + GFX_DRAW_IN_TILER;
    // {24, 0, 64} reads 64 bits from bit 0 of byte 24; the three table pointers follow one another
    // at bytes 24, 32 and 40.
    EXPECT_EQ(gfx_desc_get(draw, {24, 0, 64}), reinterpret_cast<uint64_t>(uniforms));
    EXPECT_EQ(gfx_desc_get(draw, {32, 0, 64}), reinterpret_cast<uint64_t>(textures));
    EXPECT_EQ(gfx_desc_get(draw, {40, 0, 64}), reinterpret_cast<uint64_t>(samplers));
    EXPECT_EQ(draw[0] & 3u, 3u) << "the job writer's flags stay";
}

TEST_F(RectJobTest, WithoutResourcesTheTablesStayEmpty)
{
    const gfx_rect_source rect = {0, 0, 9, 9};
    uint8_t *job = gfx_tiler_rect_job_write(&rect, nullptr, &cursor);
    const uint8_t *draw = job + GFX_DRAW_IN_TILER;
    for (uint16_t at : {24, 32, 40})
        EXPECT_EQ(gfx_desc_get(draw, {at, 0, 64}), 0u) << "table at " << at;
    EXPECT_EQ(draw[0] & 3u, 3u);
}

} // namespace
