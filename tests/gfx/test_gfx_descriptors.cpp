/*
 * Checks, down to single bits, the descriptors and job records that the driver packs for the GPU.
 * Most tests fill a buffer with a known pattern, call a writer and read words or bit fields back,
 * so that bits written, bits cleared and bits that must be kept can be told apart. Fields are
 * named by a triple of byte offset, first bit and width. The tests share no state, just the two
 * helpers that load a word from a byte pointer.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

// A representable size is 1, 3, 5 or 7 times a power of two, written as (2 * mantissa + 1) *
// 2^exponent / 2. From 64 up the steps are 80, 96, 112 and 128, so 65 becomes 80 (mantissa 2,
// exponent 5: 5 * 32 / 2) and 113 becomes 128.
TEST(GfxSizeEncode, RoundsUpToTheNearestRepresentableSize)
{
    struct Case {
        uint64_t size, value;
        uint32_t mantissa, exponent;
    };
    for (Case c : {Case{0, 0, 0, 0}, Case{1, 2, 0, 2}, Case{2, 2, 0, 2}, Case{3, 4, 0, 3}, Case{4, 4, 0, 3},
                   Case{5, 5, 2, 1}, Case{6, 6, 1, 2}, Case{7, 7, 3, 1}, Case{64, 64, 0, 7}, Case{65, 80, 2, 5},
                   Case{72, 80, 2, 5}, Case{96, 96, 1, 6}, Case{104, 112, 3, 5}, Case{113, 128, 0, 8},
                   Case{120, 128, 0, 8}, Case{1ull << 31, 1ull << 31, 0, 32}}) {
        gfx_size_code code;
        ASSERT_TRUE(gfx_size_encode(c.size, &code)) << c.size;
        EXPECT_EQ(code.value, c.value) << c.size;
        EXPECT_EQ(code.mantissa, c.mantissa) << c.size;
        EXPECT_EQ(code.exponent, c.exponent) << c.size;
        if (c.size != 0) {
            // The arithmetic is 64-bit because the largest case has exponent 32: 1 << 32 does not
            // fit in 32 bits before the halving brings it back to 2^31.
            EXPECT_EQ((2ull * code.mantissa + 1) << code.exponent >> 1, code.value) << c.size;
        }
    }
    gfx_size_code code;
    // 2^31 is the largest size accepted; one byte more is refused instead of being rounded down.
    EXPECT_FALSE(gfx_size_encode((1ull << 31) + 1, &code));
}

TEST(GfxSamplerDesc, TheDefaultSamplerRepeatsWithNearestFiltering)
{
    uint8_t d[GFX_SAMPLER_DESC_SIZE];
    // Filled with a nonzero pattern, so a byte that the init leaves unwritten shows up in the zero
    // check below.
    memset(d, 0xee, sizeof d);
    gfx_default_sampler_desc_init(d);
    const uint8_t expected[8] = {0x01, 0x99, 0x89, 0x18, 0x00, 0x00, 0xff, 0x1f};
    EXPECT_EQ(memcmp(d, expected, sizeof expected), 0);
    for (uint32_t i = 8; i < GFX_SAMPLER_DESC_SIZE; i++)
        EXPECT_EQ(d[i], 0) << i;
}

// Copies instead of casting, because the offsets read here need not be aligned for the word type.
// The result is in the host's byte order.
uint32_t Word32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

uint64_t Word64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

TEST(GfxDescField, SetWritesOnlyItsBitsAndGetReadsThemBack)
{
    uint8_t d[16];
    memset(d, 0xff, sizeof d);
    // Seven bits from bit 5 of byte 2 straddle two bytes: three bits land in byte 2 and four in
    // byte 3. The neighbours and the remaining bits must stay ones.
    gfx_desc_set(d, {2, 5, 7}, 0);
    EXPECT_EQ(d[1], 0xff);
    EXPECT_EQ(d[2], 0x1f) << "bits 5-7 of byte 2";
    EXPECT_EQ(d[3], 0xf0) << "bits 0-3 of byte 3";
    EXPECT_EQ(d[4], 0xff);
    gfx_desc_set(d, {2, 5, 7}, 0x1ab); // wider than the field: cut to it
    // 0x1ab & 0x7f is 0x2b; the excess bits must not spill into the bits above the field.
    EXPECT_EQ(gfx_desc_get(d, {2, 5, 7}), 0x2bu);
    gfx_desc_set(d, {8, 0, 64}, 0x0123456789abcdefull);
    EXPECT_EQ(Word64(d + 8), 0x0123456789abcdefull);
    // The first bit may be 8 or more: {8, 8, 56} starts at byte 9 and so drops the lowest byte,
    // 0xef.
    EXPECT_EQ(gfx_desc_get(d, {8, 8, 56}), 0x0123456789abcdull);
}

TEST(GfxJobDesc, TypeBytesAndHeaders)
{
    struct Case {
        uint32_t kind;
        uint8_t byte16;
    };
    for (Case c : {Case{GFX_JOB_NULL, 3}, Case{GFX_JOB_WRITE_VALUE, 5}, Case{GFX_JOB_CACHE_FLUSH, 7},
                   Case{GFX_JOB_COMPUTE, 9}, Case{GFX_JOB_VERTEX, 11}, Case{GFX_JOB_TILER, 15},
                   Case{GFX_JOB_FRAGMENT, 19}, Case{GFX_JOB_INDEX_DRIVEN, 21}})
        EXPECT_EQ(gfx_job_type_byte(c.kind), c.byte16) << c.kind;

    uint8_t job[GFX_JOB_SIZE_TILER];
    memset(job, 0xee, sizeof job);
    gfx_job_header h = {GFX_JOB_TILER, GFX_JOB_FLAG_BARRIER | GFX_JOB_FLAG_DEPENDENCY_GATE, 2, {0, 7}, 0x1000040};
    gfx_job_header_write(job, &h);
    // The layout in bytes: zeros up to 15, the type at 16, the flags at 17, the 2 at 18, the two
    // dependencies as 16-bit words at 20 and 22, and the 64-bit 0x1000040 from 24, low byte first.
    const uint8_t expected[32] = {0,  0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0,
                                  15, 9, 2, 0, 0, 0, 7, 0, 0x40, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(job, expected, 32), 0);
    EXPECT_EQ(job[32], 0xee) << "the header is 32 bytes";
    // Both bytes lie in the first 16, which the clear must zero again while it leaves the type,
    // flags, dependencies and link behind them as they were.
    job[0] = job[9] = 0x55; // what the GPU wrote
    gfx_job_header_clear_gpu_words(job);
    EXPECT_EQ(memcmp(job, expected, 32), 0);

    uint8_t prefix[GFX_JOB_PREFIX_SIZE];
    gfx_job_prefix_write(prefix, 0xabc000, GFX_JOB_FRAGMENT);
    EXPECT_EQ(Word64(prefix), 0xabc000u);
    // The prefix holds the kind itself, not the type byte that the header stores for it.
    EXPECT_EQ(Word64(prefix + 8), uint64_t{GFX_JOB_FRAGMENT});

    uint8_t flush[GFX_JOB_SIZE_CACHE_FLUSH];
    memset(flush, 0xee, sizeof flush);
    // Kind and flags are deliberately not those of a flush: the writer must put in its own type
    // and the barrier flag, and take just the rest from this header.
    gfx_job_header plain = {GFX_JOB_NULL, 0, 3, {2, 0}, 0};
    gfx_cache_flush_job_write(flush, &plain, true);
    EXPECT_EQ(flush[16], 7);
    EXPECT_EQ(flush[17], 1) << "a cache flush is a barrier";
    EXPECT_EQ(gfx_desc_get(flush, GFX_JOB_DEPENDENCY1), 2u);
    EXPECT_EQ(Word32(flush + 32), 4u);
    EXPECT_EQ(Word32(flush + 36), 0u);
    // Written over the previous job without a refill, so this also shows that the 4 from the first
    // call is replaced by 0.
    gfx_cache_flush_job_write(flush, &plain, false);
    EXPECT_EQ(Word32(flush + 32), 0u);
}

// Packed invocations read back through COBJ's own decoder.
TEST(GfxJobDesc, InvocationsPackToTheWidthOfEachCount)
{
    struct Case {
        uint32_t local[3], groups[3];
    };
    for (Case c : {Case{{8, 4, 1}, {16, 2, 3}}, Case{{1, 1, 1}, {1, 1, 1}}, Case{{3, 5, 7}, {9, 1, 100}},
                   Case{{256, 1, 1}, {65535, 1, 1}}}) {
        gfx_compute_invocation inv;
        ASSERT_TRUE(gfx_invocation_pack(c.local, c.groups, 0, &inv));
        uint32_t total[3];
        cobj_invocation_get_dims(&inv, 32, total);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(total[i], c.local[i] * c.groups[i]) << i;
        // Bits 10-15 of shifts_local say where the work-group counts start in the packed word.
        // Packing again with that position as the split lets the decoder return the local counts
        // alone.
        uint32_t groups_at = (inv.shifts_local >> 10) & 63;
        ASSERT_TRUE(gfx_invocation_pack(c.local, c.groups, groups_at, &inv));
        uint32_t local[3];
        cobj_invocation_get_job_dims(&inv, local);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(local[i], c.local[i]) << "split at the work-group counts: " << i;
    }
    gfx_compute_invocation inv;
    const uint32_t ones[3] = {1, 1, 1};
    const uint32_t none[3] = {4, 0, 1};
    EXPECT_FALSE(gfx_invocation_pack(none, ones, 0, &inv)) << "a count of 0";
    const uint32_t wide[3] = {1u << 16, 1, 1};
    // A count takes the bits of count - 1, so 65536 needs 16, and 16 + 16 + 1 makes 33, one more
    // than the packed word holds.
    const uint32_t wide_groups[3] = {1u << 16, 2, 1};
    EXPECT_FALSE(gfx_invocation_pack(wide, wide_groups, 0, &inv)) << "33 bits";

    uint8_t job[GFX_JOB_SIZE_COMPUTE] = {};
    // Seeds the low 26 bits of the job's word at byte 40, which shares its word with the
    // invocation and must survive gfx_job_set_invocation.
    gfx_desc_set(job, {40, 0, 26}, 0x123);
    const uint32_t local[3] = {8, 4, 1}, groups[3] = {16, 2, 3};
    // The split 5 is the width of the local counts: 8 takes 3 bits, 4 takes 2 and 1 takes none. It
    // comes back from bit 12 of shifts_group.
    ASSERT_TRUE(gfx_invocation_pack(local, groups, 5, &inv));
    gfx_job_set_invocation(job, &inv, GFX_TASK_SPLIT_VERTEX);
    gfx_compute_invocation back;
    memcpy(&back, job + GFX_JOB_INVOCATION_OFFSET, sizeof back);
    EXPECT_EQ(back.packed, inv.packed);
    EXPECT_EQ(back.shifts_local, inv.shifts_local);
    EXPECT_EQ(back.shifts_group >> 12, 5u);
    EXPECT_EQ(back.job_word, 5u << 26 | 0x123) << "the job's own bits stay";
}

TEST(GfxJobDesc, DrawDescriptorsPlaceEveryTable)
{
    gfx_draw_desc draw = {};
    draw.flags = gfx_draw_fragment_flags(2, true, 1);
    draw.line_flags = 1;
    // Listed in descriptor order, so table i belongs at byte 24 + 8 * i. Each gets a different
    // value, so two swapped tables would be noticed: the samplers, for example, are 0x30000 at
    // byte 40.
    uint64_t *tables[] = {&draw.uniform_buffers, &draw.textures,          &draw.samplers,   &draw.push_uniforms,
                          &draw.shader,          &draw.attribute_buffers, &draw.attributes, &draw.varying_buffers,
                          &draw.varyings,        &draw.viewport,          &draw.occlusion,  &draw.thread_storage};
    for (uint32_t i = 0; i < 12; i++)
        *tables[i] = 0x10000 * (i + 1);
    uint8_t d[GFX_DRAW_DESC_SIZE];
    memset(d, 0xee, sizeof d);
    gfx_draw_desc_write(d, &draw);
    // The 2 lands in bits 3-4 and the two ones in bits 5 and 6. The 3 in the low bits is there
    // without being asked for.
    EXPECT_EQ(d[0], 3 | 2 << 3 | 1 << 5 | 1 << 6);
    EXPECT_EQ(d[1], 1);
    for (uint32_t i = 2; i < 24; i++)
        EXPECT_EQ(d[i], 0) << i;
    for (uint32_t i = 0; i < 12; i++)
        EXPECT_EQ(Word64(d + 24 + 8 * i), 0x10000u * (i + 1)) << "table at " << 24 + 8 * i;
    // The twelfth table ends at byte 120; the word after it must be cleared of the fill.
    EXPECT_EQ(Word64(d + 120), 0u);
}

TEST(GfxJobDesc, TilerFieldsOfDrawsAndRectangles)
{
    uint8_t job[GFX_JOB_SIZE_INDEX_DRIVEN];
    // All ones, so that bits the call leaves alone can be seen as kept.
    memset(job, 0xff, sizeof job);
    gfx_tiler_draw draw = {};
    draw.vertex_count = 6;
    draw.draw_mode = GFX_DRAW_MODE_TRIANGLES;
    draw.index_type = GFX_INDEX_16;
    draw.point_size = true;
    draw.fragment_stage = 2;
    draw.provoking_vertex = 1;
    draw.line_width = 1.0f;
    draw.tiler_context = 0x777000;
    gfx_tiler_job_set_draw(job, &draw);
    EXPECT_EQ(Word32(job + 32), 7u) << "6 rounds up to 8, minus 1";
    EXPECT_EQ(Word32(job + 52), 7u);
    EXPECT_EQ(gfx_desc_get(job, GFX_TILER_WORD38), 0x3fffu) << "bits 12-15 = 3, the rest kept";
    EXPECT_EQ(job[40], GFX_DRAW_MODE_TRIANGLES);
    EXPECT_EQ(job[41], 2 | 1 << 3 | 1 << 4 | 2 << 5) << "bit 3 is the template's";
    EXPECT_EQ(gfx_desc_get(job, GFX_TILER_WORD42), 0x1bebu) << "3 in bits 0-1, provoking 1, 6 in bits 10-15";
    EXPECT_EQ(Word32(job + 64), 0x3f800000u);
    EXPECT_EQ(Word64(job + 72), 0x777000u);
    EXPECT_EQ(Word64(job + 144), ~0ull) << "only rectangles name positions";

    draw.vertex_count = 0;
    gfx_tiler_job_set_draw(job, &draw);
    // Taking 1 from a count of 0 would give 0xffffffff; an empty draw stores 3 instead.
    EXPECT_EQ(Word32(job + 32), 3u) << "no wrapped count for an empty draw";

    memset(job, 0xff, sizeof job);
    gfx_tiler_draw rect = {};
    rect.rectangle = true;
    rect.vertex_count = 100;
    rect.positions = 0x5000;
    gfx_tiler_job_set_draw(job, &rect);
    // A rectangle does not use vertex_count: 100 goes in and 3 is stored.
    EXPECT_EQ(Word32(job + 32), 3u);
    // This is the 0x3fff of the ordinary draw with bits 6-10 cleared as well.
    EXPECT_EQ(gfx_desc_get(job, GFX_TILER_WORD38), 0x383fu);
    EXPECT_EQ(gfx_desc_get(job, GFX_TILER_WORD42), 0x1bffu);
    EXPECT_EQ(Word64(job + 144), 0x5000u);
}

TEST(GfxJobDesc, FragmentAreasAreInTilesAndKeepTheTemplateBits)
{
    uint8_t job[GFX_JOB_SIZE_FRAGMENT];
    memset(job, 0, sizeof job);
    // Sets the four bits above the first 12-bit coordinate, which the area writer must keep:
    // coordinate 1 then reads back as 0xa001.
    gfx_desc_set(job, {32, 12, 4}, 0xa);
    gfx_fragment_area area = {1, 2, 30, 5000, 0x9000, 0, 0};
    gfx_fragment_job_set_area(job, &area);
    EXPECT_EQ(gfx_desc_get(job, {32, 0, 16}), 0xa001u);
    EXPECT_EQ(gfx_desc_get(job, {34, 0, 16}), 2u);
    EXPECT_EQ(gfx_desc_get(job, {36, 0, 16}), 30u);
    // 5000 is above 4095, the most 12 bits hold, and becomes 4095. Masking would have given 904, a
    // much smaller area.
    EXPECT_EQ(gfx_desc_get(job, {38, 0, 16}), 0xfffu) << "cut to the field, not wrapped";
    EXPECT_EQ(Word64(job + 40), 0x9000u);
    area.tile_map = 0xa000;
    area.tile_map_stride = 0x3ff;
    gfx_fragment_job_set_area(job, &area);
    // The map flag shares its word with the last coordinate, which keeps its 0xfff below it.
    EXPECT_EQ(gfx_desc_get(job, {38, 0, 16}), 0x8fffu) << "bit 15: a tile-enable map";
    EXPECT_EQ(Word64(job + 48), 0xa000u);
    // Nine bits of the stride 0x3ff reach the job.
    EXPECT_EQ(Word32(job + 56), 0x1ffu);
}

TEST(GfxStateDesc, TemplateBlendAndStencilWords)
{
    uint8_t blend[GFX_BLEND_DESC_SIZE];
    memset(blend, 0xee, sizeof blend);
    gfx_blend_desc_template(blend);
    EXPECT_EQ(Word32(blend), 0x00000200u);
    EXPECT_EQ(Word32(blend + 4), 0xF0122122u);
    EXPECT_EQ(Word32(blend + 8), 0x00000019u);
    EXPECT_EQ(Word32(blend + 12), 0u);
    // The address is stored without its low four bits, so 0x23456780 becomes 0x2345678, and the
    // address must be a multiple of 16 to come through whole.
    gfx_blend_desc_set_shader(blend, 0x5, 0x23456780);
    EXPECT_EQ(gfx_desc_get(blend, GFX_BLEND_MODE), uint64_t{GFX_BLEND_MODE_SHADER});
    EXPECT_EQ(gfx_desc_get(blend, GFX_BLEND_SHADER_WORD), 5u);
    EXPECT_EQ(gfx_desc_get(blend, GFX_BLEND_SHADER_ADDRESS), 0x2345678u);
    EXPECT_EQ(Word32(blend + 4), 0xF0122122u) << "the equations stay";

    gfx_stencil_face face = {0x12, 0xf0, 7, 1, 2, 3};
    // Two 8-bit values are followed by four 3-bit ones at bits 16, 19, 22 and 25.
    EXPECT_EQ(gfx_stencil_word(&face), 0x12u | 0xf0u << 8 | 7u << 16 | 1u << 19 | 2u << 22 | 3u << 25);
    uint8_t rs[GFX_RENDER_STATE_SIZE] = {};
    gfx_render_state_set_depth_bias(rs, 1.0f, -2.0f, 0.5f);
    EXPECT_EQ(Word32(rs + 20), 0x3f800000u);
    EXPECT_EQ(Word32(rs + 24), 0xc0000000u);
    EXPECT_EQ(Word32(rs + 28), 0x3f000000u);
}

TEST(GfxStateDesc, ViewportDefaultsAndScissor)
{
    uint8_t vp[GFX_VIEWPORT_DESC_SIZE];
    memset(vp, 0xee, sizeof vp);
    const uint32_t zero[4] = {};
    gfx_viewport_desc_init(vp, zero);
    // As floats these are minus infinity twice, plus infinity twice, then 0 and 1. They are
    // compared as bit patterns, so the sign and the exact value both count.
    const uint32_t words[6] = {0xFF800000u, 0xFF800000u, 0x7F800000u, 0x7F800000u, 0, 0x3f800000u};
    for (uint32_t i = 0; i < 6; i++)
        EXPECT_EQ(Word32(vp + 4 * i), words[i]) << i;
    for (uint32_t i = 24; i < GFX_VIEWPORT_DESC_SIZE; i++)
        EXPECT_EQ(vp[i], 0) << i;
    const uint32_t scissor[4] = {5, 6, 0x10007, 8};
    gfx_viewport_desc_init(vp, scissor);
    // 0x10007 is cut to its low 16 bits and gives 7; nothing runs over into the neighbouring
    // coordinate.
    EXPECT_EQ(Word64(vp + 24), 5ull | 6ull << 16 | 7ull << 32 | 8ull << 48) << "16-bit scissor words";
    EXPECT_EQ(Word64(vp + 32), 0u);
    const uint16_t rect[4] = {1, 2, 300, 400};
    gfx_viewport_desc_set_scissor(vp, rect, false);
    EXPECT_EQ(Word64(vp + 24), 1ull | 2ull << 16 | 300ull << 32 | 400ull << 48);
    // With false the second scissor word is left at zero; with true it gets the same value as the
    // first.
    EXPECT_EQ(Word64(vp + 32), 0u);
    gfx_viewport_desc_set_scissor(vp, rect, true);
    EXPECT_EQ(Word64(vp + 32), Word64(vp + 24)) << "the pending copy";
}

TEST(GfxResourceDesc, UniformBufferWords)
{
    // The address is stored in units of 16 bytes above a 12-bit field that holds the entry count
    // minus 1: 0x12340 gives 0x1234, and 5 entries give 4.
    EXPECT_EQ(gfx_uniform_buffer_word(0x12340, 5), 0x1234ull << 12 | 4);
    EXPECT_EQ(gfx_uniform_buffer_word(0xfff0000000, 4096), 0xfff000000ull << 12 | 0xfff);
    EXPECT_EQ(gfx_uniform_buffer_word(0x100, 5000), 0x10ull << 12 | 0xfff) << "at most 4096 entries";
    // No entries gives the same word as one entry, since the field cannot express zero.
    EXPECT_EQ(gfx_uniform_buffer_word(0x100, 0), 0x10ull << 12) << "never a wrapped count";
    // The word drops the low four address bits, so the block has to be 16-byte aligned. Its data
    // begins 16 bytes in, right after the header, and that is the address the word names.
    alignas(16) uint8_t block[64] = {};
    gfx_inline_uniform_block_init(block, 3);
    EXPECT_EQ(Word64(block), gfx_uniform_buffer_word(reinterpret_cast<uint64_t>(block) + 16, 3));
}

TEST(GfxResourceDesc, AttributeAndBufferDescriptors)
{
    EXPECT_EQ(gfx_attribute_desc_word(3, true, 0x5e000, 12), 3ull | 1ull << 9 | 0x5e000ull << 10 | 12ull << 32);
    EXPECT_EQ(gfx_attribute_desc_empty(), uint64_t{cobj_hw_format_unused_attribute()} << 10);

    uint8_t b[GFX_BUFFER_DESC_SIZE];
    memset(b, 0, sizeof b);
    b[7] = 0xa5; // bits 56-63 are kept
    gfx_buffer_desc_write(b, GFX_BUFFER_1D, 0x10028, 16, 100);
    EXPECT_EQ(gfx_desc_get(b, GFX_BUFFER_TYPE), uint64_t{GFX_BUFFER_1D});
    EXPECT_EQ(gfx_desc_get(b, GFX_BUFFER_ADDRESS) << 6, 0x10000u) << "aligned down to 64";
    EXPECT_EQ(b[7], 0xa5);
    EXPECT_EQ(Word32(b + 8), 16u);
    // The address loses 0x28, that is 40 bytes, when aligned down, so 100 + 40 = 140 keeps the end
    // of the buffer where it was.
    EXPECT_EQ(Word32(b + 12), 140u) << "the size counts the misalignment";
    gfx_buffer_desc_write(b, GFX_BUFFER_1D, 0x10001, 16, 0xffffffffu);
    // One byte of misalignment on top of 0xffffffff would wrap the size to 0.
    EXPECT_EQ(Word32(b + 12), 0xffffffffu) << "saturated, not wrapped";

    gfx_buffer_desc_write_none(b);
    // Unlike gfx_buffer_desc_write, this one replaces the top byte too: 0xa5 becomes 0x80.
    EXPECT_EQ(Word64(b), 7ull | 1ull << 63);
    const uint32_t extent[3] = {640, 480, 0};
    gfx_buffer_desc_write_continuation(b, extent, 2560, 1228800);
    EXPECT_EQ(b[0], GFX_BUFFER_CONTINUATION);
    // Extents are stored minus 1, so 640 gives 639, while an extent of 0 stays 0 and does not
    // wrap.
    EXPECT_EQ(gfx_desc_get(b, {2, 0, 16}), 639u);
    EXPECT_EQ(gfx_desc_get(b, {4, 0, 16}), 479u);
    EXPECT_EQ(gfx_desc_get(b, {6, 0, 16}), 0u);
    EXPECT_EQ(Word32(b + 8), 2560u);
    EXPECT_EQ(Word32(b + 12), 1228800u);
}

TEST(GfxResourceDesc, TextureShaderAndFramebufferWords)
{
    uint8_t entry[GFX_TEXTURE_PAYLOAD_PLANES];
    gfx_texture_payload_write(entry, gfx_texture_compressed_address(0x40000, 0x13), 256, 4096);
    // 0x13 comes out as 0x23: the low bits 0x3 stay in place, bit 4 is clear and bit 5 is set.
    EXPECT_EQ(Word64(entry), 0x40000ull | 0x20 | 0x3);
    EXPECT_EQ(Word32(entry + 8), 256u);
    EXPECT_EQ(Word32(entry + 12), 4096u);
    const uint64_t planes[3] = {0x1000, 0x2000, 0x3000};
    gfx_texture_payload_write_planes(entry, planes, 64, 512);
    EXPECT_EQ(Word64(entry + 16), 0x2000u);
    EXPECT_EQ(Word64(entry + 24), 0x3000u);

    EXPECT_EQ(gfx_shader_program_word(3, 0x7fff, false), 3u << 15 | 0x7fff);
    // The 0x81 in the result is not the first argument. That is cut to 7 bits and gives the 1 at
    // bit 15; 0x8001 is cut to 15 bits and gives the low 1; the fragment flag adds 0x80.
    EXPECT_EQ(gfx_shader_program_word(0x81, 0x8001, true), 1u << 15 | 0x81) << "7 and 15 bits; bit 7 for fragments";

    struct Case {
        uint32_t pattern, sanitised;
    };
    // The pattern is stored twice: as given in the low bits, and again from bit 3, where 2, 3 and
    // 4 pass and the others tried here become 0.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{3, 3}, Case{4, 4}, Case{5, 0}})
        EXPECT_EQ(gfx_framebuffer_tiling_word(c.pattern, 5, 8), c.pattern | c.sanitised << 3 | 5u << 9 | 8u << 24)
            << c.pattern;
    gfx_render_target_descriptor rt;
    memset(rt.bytes, 0xff, sizeof rt.bytes);
    gfx_render_target_set_tile(&rt, 0x123, 0x42);
    // 0x123 goes in from bit 4, above the four ones left from the fill.
    EXPECT_EQ(gfx_desc_get(rt.bytes, {0, 0, 16}), 0x123fu) << "bits 0-3 kept";
    EXPECT_EQ(rt.bytes[3], 0x42);
}

TEST(GfxResourceDesc, ThreadStorageSizesAndWorkgroupEncoding)
{
    uint8_t d[GFX_THREAD_STORAGE_DESC_SIZE];
    gfx_thread_storage ts = {};
    ts.bytes_per_thread = 1;
    ts.address = 0x8000;
    ASSERT_TRUE(gfx_thread_storage_desc_write(d, &ts));
    EXPECT_EQ(Word32(d), 0u) << "0 for one byte";
    EXPECT_EQ(Word32(d + 4), 31u) << "no workgroup storage";
    EXPECT_EQ(Word64(d + 8), 0x8000u);

    ts.bytes_per_thread = 48;
    ts.workgroup_instances = 6;
    ts.workgroup_size = 70; // 128 after rounding to 64: (128, 0, 8)
    ts.workgroup_address = 0xc000;
    ASSERT_TRUE(gfx_thread_storage_desc_write(d, &ts));
    // 48 bytes per thread round up to 64, stored as the exponent 6; the 6 instances round up to 8
    // and give the 3 below.
    EXPECT_EQ(Word32(d), 6u);
    EXPECT_EQ(Word32(d + 4), 3u | 0u << 5 | 8u << 8);
    EXPECT_EQ(Word64(d + 16), 0xc000u);
    // Rounding to a multiple of 64 comes before the size encoding, and the order matters: 150
    // encoded directly would give 160, not 192.
    ts.workgroup_size = 150; // 192: (192, 1, 7)
    ASSERT_TRUE(gfx_thread_storage_desc_write(d, &ts));
    EXPECT_EQ(Word32(d + 4), 3u | 1u << 5 | 7u << 8);

    ts.workgroup_size = 1ull << 31; // exponent 32: more than the field holds
    EXPECT_FALSE(gfx_thread_storage_desc_write(d, &ts));
    // Back to a size that fits, so the next refusal is due to bytes_per_thread alone.
    ts.workgroup_size = 64;
    ts.bytes_per_thread = 1ull << 32;
    EXPECT_FALSE(gfx_thread_storage_desc_write(d, &ts));
}

} // namespace
