/*
 * Checks how interface records become a stage's descriptor table: the buffer a record lands in,
 * the offset and format packed into its descriptor, and the memory a draw needs. The fixture's
 * Build counts, reserves, adds and replicates, and the tests then read the raw words back.
 * Attributes come first in the descriptor array, varyings follow, and a further view repeats that
 * whole run. Host memory comes from a budgeted allocator, so the last test can make reservations
 * fail.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gfx/program/vexa_gfx_stage_table.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_hw_format.h"
#include "tests/gfx/vexa_gfx_test_layouts.h"

namespace {

using namespace gfx_test;

// The tests pass -1 for whichever of attribute and varying does not apply. The special slot must
// be set to -1 after the clear, because 0 is a usable slot. The defaults describe a 32-bit scalar.
gfx_interface_record Record(int32_t attribute, int32_t varying, uint8_t kind, uint8_t type = 5, uint8_t log2 = 5,
                            uint8_t components = 1)
{
    gfx_interface_record r;
    memset(&r, 0, sizeof r);
    r.attribute = attribute;
    r.varying = varying;
    r.special_slot = -1;
    r.resource_kind = kind;
    r.type_code = type;
    r.log2_bits = log2;
    r.components = components;
    return r;
}

class GfxStageTableTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        gfx_linear_allocator_set_host_allocator(&linear, &host.record, &host.record);
        memset(&table, 0, sizeof table);
    }

    // Counting comes first because the reservation is sized from it, and the views come last
    // because they repeat descriptors that must already be filled in. The table is not cleared
    // here, so a test can set fields such as program_kind beforehand. A failed ASSERT leaves only
    // this helper, not the calling test.
    void Build(const std::vector<gfx_interface_record> &records, uint32_t stage_count = 0, uint32_t views = 1)
    {
        gfx_stage_table_count(&table, records.data(), uint32_t(records.size()));
        ASSERT_EQ(gfx_stage_table_alloc(&table, &linear, stage_count, views), 0u);
        for (const gfx_interface_record &r : records)
            gfx_stage_table_add_record(&table, &r);
        gfx_stage_table_replicate_views(&table);
    }

    uint32_t Stride(uint32_t buffer) const
    {
        uint32_t stride;
        memcpy(&stride, table.buffers + 16 * buffer + 8, 4);
        return stride;
    }

    BudgetAllocator host;
    gfx_linear_allocator linear;
    gfx_stage_table table;
};

// The three scalars sit at offsets 0, 4 and 8 and end at byte 12, yet the stride is 24, so it does
// not follow from the entries here. Slot 11 stays at -1 because kind 11 is filed under 10.
TEST_F(GfxStageTableTest, ThreeKind11InputsShareOneKind10BufferOfStride24)
{
    Build({Record(0, -1, 11), Record(1, -1, 11), Record(2, -1, 11)});
    ASSERT_EQ(table.buffer_count, 1u);
    EXPECT_EQ(table.buffer_slots[10], 0);
    EXPECT_EQ(table.buffer_kinds[0], 10u);
    EXPECT_EQ(Stride(0), 24u);
    uint32_t format = cobj_hw_format_for_component_type(5, 1, 0);
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(table.descriptors[i], gfx_attribute_desc_word(0, false, format, 4 * i)) << i;
    for (uint32_t k = 0; k < GFX_BUFFER_KIND_COUNT; k++)
        if (k != 10) {
            EXPECT_EQ(table.buffer_slots[k], -1) << k;
        }
}

// The scalar takes bytes 0 to 2, the vec3 4 to 16 and the 64-bit value 16 to 24, which gives the
// stride 24. Kind 2 is filed under buffer kind 9 and kind 16 under 3. The one stage passed to
// Build puts two leading buffers in front of them.
TEST_F(GfxStageTableTest, SharedBuffersPackEntriesByElementSize)
{
    // A 16-bit scalar, then a 32-bit vec3 (aligned to 4), then a 64-bit scalar.
    Build({Record(0, -1, 2, 4, 4, 1), Record(1, -1, 2, 5, 5, 3), Record(-1, 0, 2, 5, 6, 1), Record(2, -1, 16)}, 1);
    EXPECT_EQ(table.buffer_count, 4u) << "2 leading, kind 9, kind 3";
    EXPECT_EQ(table.buffer_kinds[0], GFX_BUFFER_KIND_LEADING);
    EXPECT_EQ(table.buffer_kinds[1], GFX_BUFFER_KIND_LEADING);
    EXPECT_EQ(table.buffer_slots[9], 2);
    // The upper 32 bits of a descriptor are the byte offset, the low 9 bits the buffer index.
    EXPECT_EQ(table.descriptors[0] >> 32, 0u);
    EXPECT_EQ(table.descriptors[1] >> 32, 4u);
    EXPECT_EQ(table.descriptors[3] >> 32, 16u) << "varying 0 follows the 3 attributes";
    EXPECT_EQ(table.descriptors[3] & 0x1FF, 2u);
    EXPECT_EQ(Stride(2), 24u);
    EXPECT_EQ(table.buffer_slots[3], 3);
    EXPECT_EQ(table.descriptors[2], gfx_attribute_desc_word(3, false, cobj_hw_format_for_component_type(3, 1, 0), 0));
}

TEST_F(GfxStageTableTest, EveryFurtherViewRepeatsTheDescriptorsWithBuffersRaised)
{
    Build({Record(0, -1, 10), Record(1, -1, 15), Record(2, -1, 18), Record(-1, 0, 17), Record(-1, 1, 17)}, 0, 2);
    ASSERT_EQ(table.buffer_count, 4u);
    ASSERT_EQ(table.attribute_count + table.varying_count, 5u);
    // Only the buffer index may differ between views: with 4 buffers, an entry on buffer 1 moves
    // to buffer 5 in the second view.
    for (uint32_t i = 0; i < 5; i++) {
        uint64_t first = table.descriptors[i], second = table.descriptors[5 + i];
        EXPECT_EQ(second & 0x1FF, (first & 0x1FF) + 4) << i;
        EXPECT_EQ(second >> 9, first >> 9) << i;
    }
    EXPECT_EQ(table.descriptors[4] >> 32, 16u) << "kind-17 entries 16 bytes apart";
}

TEST_F(GfxStageTableTest, SpecialEntriesAndSkippedKinds)
{
    gfx_interface_record special = Record(0, -1, 4, 5, 5, 3);
    special.special_slot = 2;
    special.special_offset = 8;
    gfx_interface_record explicit_size = Record(1, -1, 4, 5, 5, 2);
    explicit_size.special_slot = 3;
    explicit_size.special_size = 64;
    table.program_kind = 10; // kind-5 entries only for kinds 0 and 12
    Build({special, explicit_size, Record(2, -1, 7), Record(3, -1, 5), Record(4, -1, 13)});
    EXPECT_EQ(table.special_capacity, GFX_STAGE_TABLE_MIN_SPECIALS);
    EXPECT_EQ(table.descriptors[0], gfx_attribute_desc_word(0, false, 0x5E000, 0));
    EXPECT_EQ(table.special_list[0], gfx_attribute_desc_word(2, false, cobj_hw_format_for_component_count(3), 8));
    // Without an explicit size the slot reaches to the end of its entry, 8 plus 3 components of 4
    // bytes. The other record's special_size of 64 wins over the 8 bytes its two components need.
    EXPECT_EQ(table.special_sizes[2], 8u + 12u);
    EXPECT_EQ(table.special_sizes[3], 64u);
    EXPECT_EQ(table.buffer_count, 1u) << "kinds 7, 5 and 13 make no buffer here";
    for (uint32_t i = 2; i < 5; i++)
        EXPECT_EQ(table.descriptors[i], gfx_attribute_desc_empty()) << i;
    EXPECT_EQ(cobj_hw_format_for_component_count(4), cobj_hw_format_for_special_type(5, 4));
    EXPECT_EQ(cobj_hw_format_for_component_count(0), 0u);
    EXPECT_EQ(cobj_hw_format_for_component_count(5), 0u);
}

TEST_F(GfxStageTableTest, ADrawNeedsItsPerViewCopiesBuffersAndSpecials)
{
    gfx_interface_record special = Record(3, -1, 4);
    special.special_slot = 1;
    Build({Record(0, -1, 10), Record(1, -1, 15), Record(2, -1, 18), Record(-1, 0, 17), Record(-1, 1, 17), special}, 0,
          2);
    struct Case {
        uint32_t per_draw;
        uint32_t size;
    };
    // 4 attributes, 2 varyings, 5 buffers, 1 special entry in 1 slot, 2 views.
    const uint32_t attributes = 8 * 2 * (4 + 2) + 8, varyings = 8 * 2 + 8;
    const uint32_t buffers = 16 * 5 * 2 + 32, specials = 8 + 16 + 64;
    // The terms come to 104, 24, 192 and 88 bytes, so the cases expect 280, 312 and 408.
    const Case cases[] = {
        {0, buffers + specials},
        {GFX_STAGE_TABLE_PER_DRAW_VARYINGS, 32 + buffers + specials}, // 24 rounded up for the buffers
        {GFX_STAGE_TABLE_PER_DRAW_ATTRIBUTES | GFX_STAGE_TABLE_PER_DRAW_VARYINGS,
         ((attributes + varyings + 31) & ~31u) + buffers + specials},
    };
    ASSERT_EQ(table.buffer_count, 5u);
    for (const Case &c : cases) {
        gfx_mem_requirements requirements;
        memset(&requirements, 0, sizeof requirements);
        gfx_stage_table_requirements(&table, c.per_draw, &requirements);
        EXPECT_EQ(requirements.gpu_size, c.size) << c.per_draw;
        EXPECT_EQ(requirements.gpu_alignment, 32u);
        EXPECT_EQ(requirements.host_size, 0u);
    }
}

TEST_F(GfxStageTableTest, FailedReservationsReturnTheirStatus)
{
    std::vector<gfx_interface_record> records = {Record(0, -1, 11)};
    // A special slot makes the table need its special list too, which gives a second reservation
    // to refuse.
    records[0].special_slot = 0;
    // Each budget refuses a later reservation: the descriptors first (1),
    // then the special list (2), until all fit.
    std::vector<uint32_t> statuses;
    for (int budget = 0; budget < 64; budget++) {
        memset(&table, 0, sizeof table);
        host.budget = budget;
        gfx_stage_table_count(&table, records.data(), 1);
        uint32_t status = gfx_stage_table_alloc(&table, &linear, 1, 1);
        // Storing only changes turns a run such as 1, 2, 2, 0 into 1, 2, 0.
        if (statuses.empty() || statuses.back() != status)
            statuses.push_back(status);
        if (status == 0)
            break;
    }
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses[0], 1u);
    EXPECT_EQ(statuses[1], 2u);
    EXPECT_EQ(statuses.back(), 0u);
    for (uint32_t status : statuses)
        EXPECT_LE(status, 2u);
}

} // namespace
