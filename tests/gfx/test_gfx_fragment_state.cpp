/*
 * Checks the draw-state and framebuffer helpers by calling them on zeroed or pattern-filled
 * structures and reading back the packed words. The plain tests build a state on the stack, call
 * one setter and compare fields. The tile layout fixture sets up the tile budget first, since the
 * expected tile sizes and allocations depend on it, then passes targets either as descriptors or
 * as format ids. The region tests search the format table for a format with the block size they
 * need. Packed fields are read through small copy helpers, so byte offsets need no alignment.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_fragment_state.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

uint32_t Word32(const uint8_t *p)
{
    // Copying through memcpy lets `p` point at any byte offset; casting it to a wider pointer
    // would break alignment and aliasing rules.
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

uint16_t Word16(const uint8_t *p)
{
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

float MinRange()
{
    // Kept as bits rather than as a decimal literal, because the viewport test compares floats for
    // exact equality and one differing last bit would fail it.
    const uint32_t bits = 0x368E9B39u;
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// Bits 3 and 4 of the render state's word at 18.
uint32_t KillBits(const uint8_t *rs)
{
    // The shift binds before the mask, so the result is 0 to 3: a word of 0x8009 gives 1, 0x8011
    // gives 2 and 0x8019 gives 3.
    return Word16(rs + 18) >> 3 & 3u;
}

// One row of the kill-bit table. Only record 1 is ever filled in, so a selection of 0x2 covers it
// and 0x1 covers the zeroed record 0 instead.
struct FragmentCase {
    const char *name;
    uint32_t shader_flags;
    uint16_t word18;
    uint8_t byte38;
    bool extra;
    uint8_t enabled;     // byte 0 of record 1
    uint8_t written;     // byte 1 of record 1
    uint32_t write_word; // of record 1
    uint32_t selection;
    uint32_t expected; // bit 0: kill (bit 3), bit 1: late (bit 4)
};

TEST(GfxFragmentState, FragmentKillBits)
{
    // Rows mostly change one input from a passing base, so a failure points at one condition. The
    // two bits are independent: a real write drops the kill bit yet keeps the late bit, which
    // gives 2. The harmless and the real write word differ only in bit 31.
    const FragmentCase cases[] = {
        {"nothing in the way", 0, 0, 0, false, 0, 0, 0, 0x2, 1},
        {"late kill without writes", 0x10000, 0, 0, false, 0, 0, 0, 0x2, 3},
        {"shader bit 0 stops the late bit", 0x10001, 0, 0, false, 0, 0, 0, 0x2, 1},
        {"shader bits 1-2 need a written target", 0x10002, 0, 0, false, 0, 0, 0, 0x2, 1},
        {"written target with harmless word", 0x10002, 0, 0, false, 0, 2, 0xF0000000u, 0x2, 3},
        {"written target with a real write", 0x10002, 0, 0, false, 0, 2, 0x70000000u, 0x2, 2},
        {"unselected record does not count", 0x10002, 0, 0, false, 1, 2, 0x70000000u, 0x1, 1},
        {"enabled record", 0, 0, 0, false, 1, 0, 0, 0x2, 0},
        {"descriptor bits 7 and 8", 0, 0x180, 0, false, 0, 0, 0, 0x2, 0},
        {"only bit 7", 0, 0x080, 0, false, 0, 0, 0, 0x2, 1},
        {"shader bit 9", 0x200, 0, 0, false, 0, 0, 0, 0x2, 0},
        {"shader bit 3", 0x8, 0, 0, false, 0, 0, 0, 0x2, 0},
        {"byte 38 bit 1", 0, 0, 2, false, 0, 0, 0, 0x2, 0},
        {"extra flag", 0, 0, 0, true, 0, 0, 0, 0x2, 0},
    };
    for (const FragmentCase &c : cases) {
        uint8_t rs[GFX_RENDER_STATE_SIZE];
        memset(rs, 0, sizeof rs);
        // Both result bits start set, so a row expecting 0 proves that they are cleared and not
        // merely left unset. The 0x8001 marks the two ends of the word; with word18 0x180 the
        // start value is 0x8199.
        uint16_t w = static_cast<uint16_t>(c.word18 | 0x18u | 0x8001u); // the old bits 3-4 set, others kept
        memcpy(rs + 18, &w, 2);
        rs[38] = c.byte38;
        gfx_fragment_attachment_record records[GFX_ATTACHMENT_RECORDS] = {};
        records[1].flags = c.enabled;
        records[1].write_flags = c.written;
        records[1].write_word = c.write_word;
        gfx_state_update_fragment_flags(rs, records, c.shader_flags, c.selection, c.extra);
        EXPECT_EQ(KillBits(rs), c.expected) << c.name;
        EXPECT_EQ(Word16(rs + 18) & ~0x18u, (w & ~0x18u)) << c.name << ": other bits kept";
    }
}

TEST(GfxFragmentState, ViewportAndMinimumDepthRange)
{
    gfx_device device = {};
    gfx_draw_state state = {};
    state.device = &device;
    // Only the address of this variable is used, as a non-null value that the setter has to
    // replace with null.
    int marker;
    state.viewport_desc = &marker;
    const float eps = MinRange();

    gfx_draw_state_set_viewport(&state, 1, 2, 3, 4, 1.0f, 1.0f);
    EXPECT_EQ(state.viewport.near_depth, 1.0f) << "no widening without the device flag";
    EXPECT_EQ(state.viewport.x, 1.0f);
    EXPECT_EQ(state.viewport.height, 4.0f);
    EXPECT_EQ(state.viewport_desc, nullptr);
    EXPECT_EQ(state.dirty & GFX_DRAW_DIRTY_VIEWPORT, GFX_DRAW_DIRTY_VIEWPORT);

    device.flags = GFX_DEVICE_FLAG_MIN_DEPTH_RANGE;
    // An equal or too narrow range is widened by moving the larger end up by eps, or the smaller
    // end down when the larger one sits at 1. Eps is added to the value given, not to the other
    // end, so a gap of eps/2 becomes 1.5 eps. Rows with near above far keep that order.
    struct {
        float n, f, want_n, want_f;
    } cases[] = {
        {1.0f, 1.0f, 1.0f - eps, 1.0f},
        {0.5f, 0.5f, 0.5f, 0.5f + eps},
        {0.0f, 0.0f, 0.0f, eps},
        {0.5f + eps / 2, 0.5f, 0.5f + eps / 2 + eps, 0.5f},
        {1.0f, 1.0f - eps / 2, 1.0f, 1.0f - eps / 2 - eps},
        {0.0f, 1.0f, 0.0f, 1.0f},
    };
    for (const auto &c : cases) {
        gfx_draw_state_set_viewport(&state, 0, 0, 1, 1, c.n, c.f);
        EXPECT_EQ(state.viewport.near_depth, c.want_n) << c.n << " " << c.f;
        EXPECT_EQ(state.viewport.far_depth, c.want_f) << c.n << " " << c.f;
    }
}

TEST(GfxFragmentState, IndexBufferBinding)
{
    gfx_draw_state state = {};
    // Sizes 3 and 0 have no index type, yet the size is still stored as given.
    const struct {
        uint32_t size, type;
    } types[] = {{1, GFX_INDEX_8}, {2, GFX_INDEX_16}, {4, GFX_INDEX_32}, {3, GFX_INDEX_NONE}, {0, GFX_INDEX_NONE}};
    for (const auto &t : types) {
        gfx_draw_state_set_index_buffer(&state, 0x10000, 1000, 0x48, t.size);
        EXPECT_EQ(state.index_buffer.index_type, t.type) << t.size;
        EXPECT_EQ(state.index_buffer.index_size, t.size);
    }
    // The offset goes into the address first: 0x10000 + 0x48 = 0x10048, which splits into the
    // 64-byte aligned 0x10040 and a remainder of 8. These values do not depend on the index size,
    // so checking them after the last row is enough.
    EXPECT_EQ(state.index_buffer.address, 0x10040u);
    EXPECT_EQ(state.index_buffer.misalignment, 8u);
    EXPECT_EQ(state.index_buffer.size, 1000u - 0x48);
    // 16 - 32 would wrap to a huge unsigned size without the clamp.
    gfx_draw_state_set_index_buffer(&state, 0x10000, 16, 32, 2);
    EXPECT_EQ(state.index_buffer.size, 0u) << "an offset past the end leaves nothing";
}

class GfxTileLayout : public ::testing::Test {
  protected:
    void SetUp() override { gfx_tile_buffer_budget_init(); }

    // `bytes` per pixel, as the descriptors' format codes say.
    static void Targets(gfx_render_target_descriptor *rts, uint32_t count, uint32_t bytes)
    {
        memset(rts, 0, count * sizeof rts[0]);
        // `bytes` has to be a power of two above zero, as the count of trailing zeros is undefined
        // for 0. The code grows by 4 for each doubling: 4 bytes give 136, 8 give 140 and 16 give
        // 144.
        uint32_t code = 128 + 4 * static_cast<uint32_t>(__builtin_ctz(bytes));
        for (uint32_t k = 0; k < count; k++) {
            rts[k].bytes[3] = static_cast<uint8_t>(code);
            rts[k].bytes[0] = 0x0f; // below the offset field, kept
        }
    }
};

TEST_F(GfxTileLayout, OneTargetTakesTheLargestTile)
{
    gfx_render_target_descriptor rt[1];
    Targets(rt, 1, 4);
    uint8_t fbd[64];
    memset(fbd, 0, sizeof fbd);
    // Bits 9 to 12 start as all ones, so the tile size 8 only reads back if the old field is
    // cleared before the new one is put in.
    uint32_t old = 0x00FF1E07u; // fields to replace and bits to keep
    memcpy(fbd + 44, &old, 4);
    gfx_tile_layout_result r = gfx_tile_buffer_layout(nullptr, 1, 1, rt, fbd);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.allocation, 1024u);
    uint32_t word = Word32(fbd + 44);
    // The top byte counts the allocation in units of 1024 bytes, and bits 9 to 12 hold the log2 of
    // the tile's pixels: 256 pixels x 4 bytes = 1024, hence 1 and 8.
    EXPECT_EQ(word >> 24, 1u);
    EXPECT_EQ(word >> 9 & 15u, 8u);
    EXPECT_EQ(word & ~(0xFu << 9 | 0xFFu << 24), old & ~(0xFu << 9 | 0xFFu << 24));
    EXPECT_EQ(r.framebuffer_word, word);
    EXPECT_EQ(Word16(rt[0].bytes), 0x0fu);
}

TEST_F(GfxTileLayout, OffsetsFollowTheTargets)
{
    gfx_render_target_descriptor rt[3];
    Targets(rt, 3, 8);
    // 256 pixels x 8 bytes x 3 = 6 KiB, above half the budget: 128 pixels.
    gfx_tile_layout_result r = gfx_tile_buffer_layout(nullptr, 3, 1, rt, nullptr);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.framebuffer_word >> 9 & 15u, 7u);
    EXPECT_EQ(r.allocation, 3072u);
    for (uint32_t k = 0; k < 3; k++)
        EXPECT_EQ(Word16(rt[k].bytes), (128u * 8 * k) | 0x0fu) << k;
}

TEST_F(GfxTileLayout, FormatIdsAndSampleFootprint)
{
    // Format 27 keeps 4 bytes per pixel, 122 keeps 16.
    const uint16_t four[1] = {27};
    // With format ids neither target descriptors nor a framebuffer block are needed; the packed
    // word comes back in the result.
    gfx_tile_layout_result r = gfx_tile_buffer_layout(four, 1, 4, nullptr, nullptr);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.framebuffer_word >> 9 & 15u, 8u) << "1024 samples still fit the footprint";
    r = gfx_tile_buffer_layout(four, 1, 8, nullptr, nullptr);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.framebuffer_word >> 9 & 15u, 7u) << "2048 samples do not";
    const uint16_t sixteen[1] = {122};
    // 256 pixels x 16 bytes is 4096, exactly half the budget, and the largest tile is still taken,
    // so that limit is inclusive.
    r = gfx_tile_buffer_layout(sixteen, 1, 1, nullptr, nullptr);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.allocation, 4096u);
    EXPECT_EQ(r.framebuffer_word >> 24, 4u);
    r = gfx_tile_buffer_layout(nullptr, 0, 1, nullptr, nullptr);
    ASSERT_TRUE(r.success) << "no targets";
    EXPECT_EQ(r.framebuffer_word, 8u << 9);
}

TEST_F(GfxTileLayout, TooManyBytesFail)
{
    gfx_render_target_descriptor rt[8];
    Targets(rt, 8, 16);
    // At 4 samples only the 16-pixel tile fits: exactly the whole budget.
    gfx_tile_layout_result r = gfx_tile_buffer_layout(nullptr, 8, 4, rt, nullptr);
    ASSERT_TRUE(r.success);
    // 8 targets x 16 bytes x 4 samples = 512 bytes per pixel, and 16 pixels make 8192. Doubling
    // the samples needs 16384 even at this tile size, so the next call has to fail.
    EXPECT_EQ(r.framebuffer_word >> 9 & 15u, 4u);
    EXPECT_EQ(r.allocation, 8192u);
    uint8_t fbd[64];
    memset(fbd, 0xa5, sizeof fbd);
    r = gfx_tile_buffer_layout(nullptr, 8, 8, rt, fbd);
    EXPECT_FALSE(r.success);
    EXPECT_GT(r.allocation, 8192u);
    EXPECT_EQ(Word32(fbd + 44), 0xa5a5a5a5u) << "a failed layout leaves the framebuffer word";
}

// A format id whose blocks are `w` by `h` texels, or 0.
uint16_t FormatWithBlock(uint32_t w, uint32_t h)
{
    // Id 0 is skipped because it doubles as the "not found" result, which callers have to rule out
    // before use. The block size comes back packed, width in the low half and height in the high
    // half.
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++) {
        uint64_t b = cobj_gpu_format_get_block_size(&id, 0);
        if (static_cast<uint32_t>(b) == w && static_cast<uint32_t>(b >> 32) == h)
            return id;
    }
    return 0;
}

TEST(GfxRegionBlockAlign, RectanglesAgainstBlocks)
{
    uint16_t blocky = FormatWithBlock(4, 4);
    ASSERT_NE(blocky, 0);
    // Rectangles are inclusive: first column, first row, last column, last row. An end is fine
    // when the position after it is a multiple of 4 or the surface's edge. For {1, 2, 4, 3} the
    // start rounds down to 0, 0 and the last column 4 rounds up to 7, the end of its block.
    const struct {
        uint32_t rect[4];
        uint32_t expected;
        uint32_t widened[4];
    } cases[] = {
        {{0, 0, 3, 3}, 0, {}},           {{4, 8, 11, 15}, 0, {}},
        {{0, 0, 9, 3}, 0, {}}, // ends on the last column of a 10-wide surface
        {{0, 0, 5, 3}, 1, {0, 0, 7, 3}}, {{1, 2, 4, 3}, 1, {0, 0, 7, 3}},
        {{0, 0, 3, 8}, 0, {}}, // ends on the last row of a 9-high surface
    };
    for (const auto &c : cases) {
        // The value 77 appears in no expected rectangle, so it shows whether the output was
        // written.
        uint32_t widened[4] = {77, 77, 77, 77};
        EXPECT_EQ(gfx_region_block_align(blocky, 0, 1, 10, 9, c.rect, widened), c.expected) << c.rect[2];
        if (c.expected) {
            for (uint32_t i = 0; i < 4; i++)
                EXPECT_EQ(widened[i], c.widened[i]) << c.rect[0] << " " << i;
        } else {
            EXPECT_EQ(widened[0], 77u) << "aligned rectangles are not widened";
        }
        EXPECT_EQ(gfx_region_block_align(blocky, 0, 1, 10, 9, c.rect, nullptr), c.expected);
    }
    uint16_t plain = FormatWithBlock(1, 1);
    ASSERT_NE(plain, 0);
    const uint32_t odd[4] = {3, 5, 6, 7};
    EXPECT_EQ(gfx_region_block_align(plain, 0, 1, 100, 100, odd, nullptr), 0u);
}

TEST(GfxRegionBlockAlign, SingleAspectOfDepthStencil)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(155);
    ASSERT_NE(d, nullptr);
    // Guards the hard-coded id: the aspect checks below only mean something if format 155 has both
    // depth and stencil.
    ASSERT_EQ(d->flags & (COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL),
              uint32_t{COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL});
    // Covers the whole 16 x 16 surface, so block alignment cannot be the reason for a result of 1;
    // only the missing aspect can.
    const uint32_t rect[4] = {0, 0, 15, 15};
    uint32_t widened[4] = {};
    EXPECT_EQ(gfx_region_block_align(155, 0, 4, 16, 16, rect, widened), 1u) << "depth only";
    EXPECT_EQ(widened[2], 15u) << "the rectangle is copied for format 155";
    EXPECT_EQ(gfx_region_block_align(155, 0, 2, 16, 16, rect, nullptr), 1u) << "stencil only";
    EXPECT_EQ(gfx_region_block_align(155, 0, 6, 16, 16, rect, nullptr), 0u) << "both aspects";
}

} // namespace
