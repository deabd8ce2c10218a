// The write-back draw's record and the per-view blocks of a render pass:
// the renderer states over the program's template or zeroes, the blocks'
// sizes and placement, the tiler word the end of a large pass clears, and
// the six ranges a per-view compute job binds.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/blit/vexa_blit_setup.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "tests/gfx/blit/blit_draw_fixture.h"

namespace {

using blit_draw_test::FragmentProgram;

// Runs each setup call on plain host memory and compares the bytes it leaves with values worked
// out by hand. The descriptor cases share a fixture that zeroes a device and a write-back record,
// so a program slot is empty unless the test fills it. The other cases build their own cursors,
// results, tables and begin objects on the spot. Buffers are often prefilled with a pattern or
// surrounded by zeroes, so a stray write or a field left unset shows up as a mismatch. Field reads
// a bit range through the same descriptor accessor that builds the expected image.
uint64_t Field(const uint8_t *p, uint32_t byte, uint32_t shift, uint32_t width)
{
    return gfx_desc_get(p, {uint16_t(byte), uint8_t(shift), uint8_t(width)});
}

// Zeroing the device leaves its builtin program slots null, which the test without a program
// relies on; the others fill the slot before calling the setup.
struct DwbTest : ::testing::Test {
    void SetUp() override
    {
        memset(static_cast<void *>(&device), 0, sizeof device);
        memset(&record, 0, sizeof record);
    }
    gfx_device device;
    gfx_dwb_record record;
};

// Bits of the first state that the write-back sets: byte, shift, width,
// value.
struct FixedField {
    // The shift counts from bit 0 of the named byte and may run past it: {40, 8, 20} covers bits 8
    // to 27 of the word at 40, and {18, 5, 4} ends in bit 0 of byte 19.
    uint32_t byte, shift, width;
    uint64_t value;
};
// The entry with value 0 matters over a template, where it has to clear bits the program may have
// set; over zeroes it changes nothing.
const FixedField kFixed[] = {
    {18, 3, 2, 0}, {18, 5, 4, 1},      {35, 0, 4, 7},      {36, 0, 8, 0xFF},    {37, 0, 8, 0xFF},
    {38, 0, 1, 1}, {40, 8, 20, 0x7FF}, {44, 8, 20, 0x7FF}, {32, 0, 16, 0xFFFF},
};

TEST_F(DwbTest, TheProgramsStateKeepsItsTemplateButForTheFixedFields)
{
    // The record keeps pointers into this object, both to its variant and to its inner record, so
    // it has to live until the last check.
    FragmentProgram program;
    program.record.flags = 0x5A5A1234u;
    device.builtin_programs[GFX_SHADER_DWB_SHADER_DEFAULT] = &program.variant;
    // The program's flags come back twice, as the return value and in the record's word; a
    // distinctive number rules out a leftover zero.
    EXPECT_EQ(gfx_dwb_setup(&record, &device), 0x5A5A1234u);
    EXPECT_EQ(record.word, 0x5A5A1234u);
    EXPECT_EQ(record.device, &device);
    EXPECT_EQ(record.program, &program.variant);
    const gfx_renderer_state &one = record.states[0];
    EXPECT_EQ(one.fragment, &program.record);
    // Put the fixed fields over the template; the rest must match it.
    uint8_t expected[64];
    memcpy(expected, program.renderer_state, sizeof expected);
    for (const FixedField &f : kFixed)
        gfx_desc_set(expected, {uint16_t(f.byte), uint8_t(f.shift), uint8_t(f.width)}, f.value);
    for (uint32_t i = 0; i < 64; i++)
        EXPECT_EQ(one.image[i], expected[i]) << "byte " << i;
    // Guards the loop above against passing for nothing: if the template already held the fixed
    // values, a setup that merely copied it would match too.
    EXPECT_NE(memcmp(one.image, program.renderer_state, 64), 0) << "the fields changed something";
}

TEST_F(DwbTest, WithoutAProgramTheStateIsItsFixedFields)
{
    EXPECT_EQ(gfx_dwb_setup(&record, &device), 0u);
    const gfx_renderer_state &one = record.states[0];
    EXPECT_EQ(one.fragment, nullptr);
    for (const FixedField &f : kFixed)
        EXPECT_EQ(Field(one.image, f.byte, f.shift, f.width), f.value) << f.byte << ":" << f.shift;
    // Reads the whole word rather than the 20-bit field, so bits 0 to 7 and 28 to 31 are shown to
    // be zero as well: 0x7FF << 8 is 0x7FF00.
    EXPECT_EQ(Field(one.image, 40, 0, 32), 0x7FFu << 8);
    EXPECT_EQ(Field(one.image, 18, 0, 16), 1u << 5);
    // Counts nonzero bytes: 18, 32, 33, 35, 36, 37 and 38 give seven, and 0x7FF00 in the words at
    // 40 and 44 adds two each (41, 42, 45, 46), eleven in total. A new entry in the fixed fields
    // changes this number.
    uint32_t set_bytes = 0;
    for (uint8_t b : one.image)
        set_bytes += b != 0;
    EXPECT_EQ(set_bytes, 11u) << "nothing beyond the fixed fields";
}

TEST_F(DwbTest, TheStateOfNoProgramAndTheRequirement)
{
    // A program is present on purpose: the second state must still have no fragment and take
    // nothing from the template.
    FragmentProgram program;
    device.builtin_programs[GFX_SHADER_DWB_SHADER_DEFAULT] = &program.variant;
    record.requirement.gpu_size = 40;
    record.requirement.gpu_alignment = 16;
    record.requirement.host_size = 8;
    gfx_dwb_setup(&record, &device);
    const gfx_renderer_state &two = record.states[1];
    EXPECT_EQ(two.fragment, nullptr);
    uint8_t expected[64] = {};
    expected[17] = 2;
    expected[32] = expected[33] = 0xFF;
    expected[35] = 7;
    expected[38] = 1;
    // Bits 8 to 27 hold 0xDB7FF here, against 0x7FF in the first state, so the two states can't
    // share one expected image. Bytes 36 and 37 also stay zero in this one.
    const uint32_t word = 0xDB7FF00;
    memcpy(expected + 40, &word, 4);
    memcpy(expected + 44, &word, 4);
    EXPECT_EQ(std::vector<uint8_t>(two.image, two.image + 64), std::vector<uint8_t>(expected, expected + 64));
    // The requirement is added to, not replaced: 40 + 512 = 552, the alignment rises from 16 to
    // 64, and the host size passes through unchanged.
    EXPECT_EQ(record.requirement.gpu_size, 552u);
    EXPECT_EQ(record.requirement.gpu_alignment, 64u);
    EXPECT_EQ(record.requirement.host_size, 8u);
}

TEST(BlitPassViewBlocks, SizesAddTheBlocksAndTheirGaps)
{
    gfx_mem_requirements r = {};
    r.gpu_size = 112;
    r.gpu_alignment = 16;
    // A view adds 416 bytes: 112 + 3 * 416 = 1360, and the fourth call below brings it to 1776.
    for (uint32_t v = 0; v < 3; v++)
        gfx_pass_view_blocks_size(&r);
    EXPECT_EQ(r.gpu_size, 1360u) << "three views after the pass's 112 bytes";
    EXPECT_EQ(r.gpu_alignment, 64u);
    r.gpu_alignment = 256;
    gfx_pass_view_blocks_size(&r);
    EXPECT_EQ(r.gpu_alignment, 256u) << "a larger alignment stays";
    EXPECT_EQ(r.gpu_size, 1776u);
}

TEST(BlitPassViewBlocks, PlacementPutsTheBlocksOn64Bytes)
{
    // The buffer itself must start on 64 bytes, or the offsets in the table would not equal the
    // rounded-up positions.
    alignas(64) static uint8_t memory[1024];
    struct Case {
        uint32_t start;
        uint8_t second;
        // From the rounded start the tiler block is at 0, the first storage at 192, the second at
        // 256 and the end at 288. A start of 8 or 63 rounds up to 64 and shifts all four by 64.
        uint32_t tiler, storage, end; // offsets from the buffer
        uint8_t flags;
    } cases[] = {
        {0, 0, 0, 192, 288, 0},
        {0, 1, 0, 192, 288, GFX_FBD_RESULT_SECOND_STORAGE},
        {8, 0, 64, 256, 352, 0},
        {63, 1, 64, 256, 352, GFX_FBD_RESULT_SECOND_STORAGE},
    };
    for (const Case &c : cases) {
        gfx_cmd_cursor cursor = {};
        cursor.gpu = memory + c.start;
        gfx_fbd_result result;
        // The pattern makes the zero check at the end of the loop meaningful, since a field the
        // placement skips would keep 0xAB bytes.
        memset(&result, 0xAB, sizeof result);
        const uint64_t second = gfx_pass_view_blocks_place(&cursor, c.second, &result);
        const uint64_t base = reinterpret_cast<uint64_t>(memory);
        EXPECT_EQ(result.tiler_block, base + c.tiler) << c.start;
        EXPECT_EQ(result.storage[0], base + c.storage) << c.start;
        // The second storage address is set and returned whether or not the case asks for it; the
        // request shows up in the flag alone.
        EXPECT_EQ(result.storage[1], base + c.storage + 64) << c.start;
        EXPECT_EQ(second, result.storage[1]);
        EXPECT_EQ(cursor.gpu, memory + c.end) << c.start;
        // Ties placement to the size step. The widest case here starts at 8 and ends at 352, 344
        // bytes, so a layout that grows must grow the size step with it.
        EXPECT_LE(c.end - c.start, 416u) << "within what the size step adds";
        EXPECT_EQ(result.flags, c.flags);
        EXPECT_EQ(result.descriptor | result.tagged | result.view_tiler_block | result.pre_frame | result.kind2_block |
                      result.crc_entry,
                  0u)
            << "the rest of the result is zeroed";
    }
}

TEST(BlitPassViewBlocks, TheHookAndTheLargeGeometryBit)
{
    int value = 0;
    EXPECT_EQ(gfx_fbd_result_hook(&value, 2168), &value);
    EXPECT_EQ(gfx_fbd_result_hook(nullptr, 1), nullptr);

    // The end of a pass that drew much clears bit 0 of the view tiler
    // block's field at 8 and nothing else.
    uint8_t tiler[32];
    // With all bits set beforehand, clearing the whole byte or a neighbouring bit would show; byte
    // 8 must become exactly 0xFE.
    memset(tiler, 0xFF, sizeof tiler);
    gfx_fbd_result result = {};
    result.view_tiler_block = reinterpret_cast<uint64_t>(tiler);
    gfx_fbd_result_clear_tiler_bit0(&result);
    for (uint32_t i = 0; i < sizeof tiler; i++)
        EXPECT_EQ(tiler[i], i == 8 ? 0xFE : 0xFF) << "byte " << i;
    EXPECT_EQ(result.view_tiler_block, reinterpret_cast<uint64_t>(tiler)) << "the result stays";
    // A result without a view tiler block has nothing to clear.
    result.view_tiler_block = 0;
    // Nothing is asserted here: the test passes if the call returns without following the zero
    // address.
    gfx_fbd_result_clear_tiler_bit0(&result);
}

// Six ranges of two records into a compute builder's resource table: each
// case names the table's size, the symbols' table indices and the
// interface entries, and the 64-bit and 32-bit entries it must end with
// (0 where nothing is stored).
struct RangeCase {
    const char *name;
    uint32_t count;
    uint32_t slots[6];
    uint64_t base[6];
    // The 32-bit entry is base minus bias, cut to 32 bits: 0x10 - 0x20 gives 0xFFFFFFF0, and
    // 0x1'0000'0200 - 0x100 gives 0x100.
    uint32_t bias[6];
    uint64_t values[8];
    uint32_t words[8];
    // The 64-bit entries take count * 8 bytes, rounded up to 16: 6 gives 48, 8 gives 64, and 7
    // gives 56, hence 64 with an 8-byte gap.
    uint32_t words_at; // byte offset of the 32-bit entries in the table
};

// The leading digit names the record and the last two digits spell the decimal byte offset the
// value is stored at, so a misplaced entry can be read straight from a failure message.
constexpr uint64_t A40 = 0xA000000000000040ull, B40 = 0xB000000000000040ull;
constexpr uint64_t A16 = 0xA000000000000016ull, B16 = 0xB000000000000016ull;
constexpr uint64_t A24 = 0xA000000000000024ull, B24 = 0xB000000000000024ull;

TEST(BlitComputeViewRanges, TheSixValuesGoWhereTheSymbolsSay)
{
    const RangeCase cases[] = {
        {"in order, no bias",
         6,
         {0, 1, 2, 3, 4, 5},
         {0x10, 0x20, 0x30, 0x40, 0x50, 0x60},
         {0, 0, 0, 0, 0, 0},
         {A40, B40, A16, B16, A24, B24},
         {0x10, 0x20, 0x30, 0x40, 0x50, 0x60},
         48},
        {"reversed slots, biased bases, low 32 bits kept",
         8,
         {7, 6, 5, 4, 3, 2},
         {0x100, 0x1'0000'0200ull, 0x300, 0x400, 0x10, 0x600},
         {0x10, 0x100, 0x1, 0x400, 0x20, 0},
         {0, 0, B24, A24, B16, A16, B40, A40},
         {0, 0, 0x600, 0xFFFFFFF0u, 0, 0x2FF, 0x100, 0xF0},
         64},
        {"an odd table puts the words on 16 bytes; an index past it is dropped",
         7,
         {6, 0, 9, 1, 2, 3},
         {1, 2, 3, 4, 5, 6},
         {0, 0, 0, 0, 0, 0},
         {B40, B16, A24, B24, 0, 0, A40, 0},
         {2, 4, 5, 6, 0, 0, 1, 0},
         64},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t a[64] = {}, b[64] = {}, linked[64] = {};
        // Record A holds a pointer at byte 8, and the call writes through it, so it must point at
        // real memory of at least 64 bytes.
        const uint8_t *link = linked;
        memcpy(a + 8, &link, sizeof link);
        memcpy(a + 16, &A16, 8);
        memcpy(a + 24, &A24, 8);
        memcpy(a + 40, &A40, 8);
        memcpy(b + 16, &B16, 8);
        memcpy(b + 24, &B24, 8);
        memcpy(b + 40, &B40, 8);

        // The 32 bytes in front match the table offset passed in the resources. The largest table
        // here needs 64 + 32 bytes, so the rest is room for catching writes past the end.
        std::vector<uint8_t> memory(32 + 128 + 16, 0);
        uint8_t symbols[6 * GFX_COMPUTE_SYMBOL_STRIDE];
        // Just the first four bytes of a symbol, its table index, are filled in; the 0xCC
        // elsewhere would disturb the results if the call depended on it.
        memset(symbols, 0xCC, sizeof symbols);
        gfx_compute_interface_entry interface[6];
        for (uint32_t k = 0; k < 6; k++) {
            memcpy(symbols + k * GFX_COMPUTE_SYMBOL_STRIDE, &c.slots[k], 4);
            interface[k] = {c.base[k], c.bias[k], 0};
        }
        gfx_compute_resources resources = {memory.data(), 32, c.count, interface, symbols};
        gfx_compute_bind_view_ranges(a, b, &resources);

        const uint8_t *table = memory.data() + 32;
        for (uint32_t i = 0; i < c.count; i++) {
            uint64_t value;
            uint32_t word;
            memcpy(&value, table + i * 8, 8);
            memcpy(&word, table + c.words_at + i * 4, 4);
            EXPECT_EQ(value, c.values[i]) << "64-bit entry " << i;
            EXPECT_EQ(word, c.words[i]) << "32-bit entry " << i;
        }
        for (uint32_t i = 0; i < 32; i++)
            EXPECT_EQ(memory[i], 0) << "before the table, byte " << i;
        // Catches the dropped index 9 of the third case: its 32-bit entry would land at 32 + 64 +
        // 36 = 132, past the table's end at 124.
        for (size_t i = 32 + c.words_at + c.count * 4; i < memory.size(); i++)
            EXPECT_EQ(memory[i], 0) << "past the table, byte " << i;
        // Runs only for the table of seven, over bytes 56 to 63; in the other cases the words
        // follow directly.
        for (uint32_t i = c.count * 8; i < c.words_at; i++)
            EXPECT_EQ(table[i], 0) << "in the gap, byte " << i;

        uint64_t got;
        memcpy(&got, a + 40, 8);
        // The order inside the call matters: the table must receive A's old value, A40, before B40
        // overwrites it in A.
        EXPECT_EQ(got, B40) << "A takes B's address at 40";
        memcpy(&got, linked + 56, 8);
        EXPECT_EQ(got, B40) << "and so does the record A points to";
        memcpy(&got, a + 16, 8);
        EXPECT_EQ(got, A16) << "A's other fields stay";
    }
}

// A begin object takes the frame's two checksum pilot programs from the
// device it was set up for; slots the device lacks stay empty.
TEST(SubpassProgramsTest, TheChecksumPilotsComeFromTheDevice)
{
    gfx_device device;
    memset(static_cast<void *>(&device), 0, sizeof device);
    FragmentProgram with_read, without_read;
    device.builtin_programs[GFX_SHADER_CRC_FLAGS_PILOT_DEFAULT] = &with_read.variant;
    device.builtin_programs[GFX_SHADER_CRC_FLAGS_PILOT_DISABLECRCREAD] = &without_read.variant;
    auto begin = std::make_unique<gfx_pass_begin_object>();
    memset(static_cast<void *>(begin.get()), 0, sizeof *begin);
    begin->device = &device;
    gfx_blit_subpass_programs_setup(begin.get());
    EXPECT_EQ(begin->subpass_programs[0], &with_read.variant);
    EXPECT_EQ(begin->subpass_programs[1], &without_read.variant);

    device.builtin_programs[GFX_SHADER_CRC_FLAGS_PILOT_DISABLECRCREAD] = nullptr;
    // The same object is set up again, so its second slot still holds the earlier pointer and has
    // to be overwritten with null, not skipped.
    gfx_blit_subpass_programs_setup(begin.get());
    EXPECT_EQ(begin->subpass_programs[0], &with_read.variant);
    EXPECT_EQ(begin->subpass_programs[1], nullptr);

    // Without a device both slots are cleared, again over pointers left by the earlier calls.
    begin->device = nullptr;
    gfx_blit_subpass_programs_setup(begin.get());
    EXPECT_EQ(begin->subpass_programs[0], nullptr);
    EXPECT_EQ(begin->subpass_programs[1], nullptr);
}

} // namespace
