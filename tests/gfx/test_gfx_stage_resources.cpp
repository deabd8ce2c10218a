#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gfx/draw/vexa_gfx_binding.h"
#include "gfx/draw/vexa_gfx_stage_resources.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "tests/gfx/vexa_gfx_test_layouts.h"

namespace {

using namespace gfx_test;

uint64_t Address(const void *p)
{
    return reinterpret_cast<uint64_t>(p);
}

uint64_t Word(const void *p, uint32_t entries)
{
    return gfx_uniform_buffer_word(Address(p), entries);
}

uint64_t Load64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// Command memory, set memory and the binding state of one stage.
class GfxStageResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        gfx_linear_allocator_set_host_allocator(&linear, &host.record, &host.record);
        memset(&pl, 0, sizeof(pl));
        memset(&table, 0, sizeof(table));
        memset(&stage, 0, sizeof(stage));
        command = static_cast<uint8_t *>(aligned_alloc(64, kCommandSize));
        memset(command, 0xEE, kCommandSize);
        for (uint32_t i = 0; i < 33; i++)
            default_sampler[i] = uint8_t(0xD0 + i);
        memory.cursor = command;
        memory.default_sampler = default_sampler;
    }
    void TearDown() override
    {
        for (uint8_t *m : set_memory)
            free(m);
        free(command);
    }

    void Layout(std::vector<const SetLayout *> sets, std::vector<uint32_t> indices)
    {
        std::vector<const gfx_descriptor_set_layout *> layouts;
        for (const SetLayout *s : sets)
            layouts.push_back(&s->layout);
        ASSERT_EQ(gfx_pipeline_layout_init(&pl, &linear, layouts.data(), indices.data(),
                                           static_cast<uint32_t>(layouts.size()), 0, 2),
                  0u);
    }

    // Set memory filled with `seed` + byte offset, bound and used at `index`.
    uint8_t *Bind(const SetLayout &layout, uint32_t index, uint8_t seed)
    {
        uint64_t size = layout.layout.total_size + 64;
        uint8_t *m = static_cast<uint8_t *>(aligned_alloc(64, (size + 63) & ~63ull));
        for (uint64_t i = 0; i < size; i++)
            m[i] = uint8_t(seed + i);
        set_memory.push_back(m);
        sets[index] = {m, &layout.layout};
        table.points[0].sets[index].set = &sets[index];
        table.points[0].set_usage |= uint16_t(1u << index);
        return m;
    }

    void Update()
    {
        stage.dirty_kinds = 0x7F;
        gfx_stage_resources_update(&stage, &pl, &memory, &table, 0);
    }

    static constexpr uint64_t kCommandSize = 8192;
    BudgetAllocator host;
    gfx_linear_allocator linear;
    gfx_pipeline_layout pl;
    gfx_binding_table table;
    gfx_stage_resources stage;
    gfx_descriptor_set sets[GFX_BIND_SET_SLOTS];
    std::vector<uint8_t *> set_memory;
    uint8_t *command;
    uint8_t default_sampler[33];
    gfx_stage_memory memory;
};

TEST_F(GfxStageResourcesTest, AStageWithoutSamplersGetsTheDefaultSamplerTable)
{
    SetLayout set({Binding(GFX_DESC_UNIFORM_BUFFER, 1)});
    Layout({&set}, {0});
    Bind(set, 0, 0);
    Update();
    EXPECT_EQ(stage.samplers, default_sampler);
    EXPECT_EQ(stage.sampler_side, default_sampler + 32);
    EXPECT_EQ(stage.reserved_uniform_buffers[12], Word(default_sampler + 32, 1));
    EXPECT_EQ(stage.dirty_kinds, 0u);

    // A kind not marked dirty keeps its table, but a stage never lacks samplers.
    stage.samplers = nullptr;
    gfx_stage_resources_update(&stage, &pl, &memory, &table, 0);
    EXPECT_EQ(stage.samplers, default_sampler);
}

TEST_F(GfxStageResourcesTest, SamplersOfASecondSetFollowTheUnboundFirstAndEntryZeroIsTheDefault)
{
    SetLayout first({Binding(GFX_DESC_SAMPLER, 1)});
    SetLayout second({Binding(GFX_DESC_SAMPLER, 2)});
    Layout({&first, &second}, {0, 1});
    uint8_t *m = Bind(second, 1, 0x40);
    table.points[0].set_usage |= 1u; // used, but nothing bound at 0
    Update();
    uint8_t *t = static_cast<uint8_t *>(stage.samplers);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Address(t) % 32, 0u);
    EXPECT_EQ(memcmp(t, default_sampler, 32), 0) << "entry 0";
    EXPECT_EQ(memcmp(t + 32, m, 64), 0) << "the second set's two samplers at entries 1 and 2";
    EXPECT_EQ(stage.sampler_side, t + 96);
    EXPECT_EQ(t[97], m[64]);
    EXPECT_EQ(t[98], m[65]);
    EXPECT_EQ(stage.merged_sets, 0x2u);

    // With the first set bound too, entry 0 is its own sampler.
    uint8_t *m0 = Bind(first, 0, 0x10);
    Update();
    t = static_cast<uint8_t *>(stage.samplers);
    EXPECT_EQ(memcmp(t, m0, 32), 0);
    EXPECT_EQ(memcmp(t + 32, m, 64), 0);
}

TEST_F(GfxStageResourcesTest, DynamicOffsetsMoveUniformBuffersByWholeUnitsAndStorageBufferAddresses)
{
    SetLayout set({Binding(GFX_DESC_UNIFORM_BUFFER, 2), Binding(GFX_DESC_STORAGE_BUFFER, 1)});
    SetLayout other({Binding(GFX_DESC_STORAGE_BUFFER, 1)});
    Layout({&set, &other}, {0, 1});
    uint8_t *m = Bind(set, 0, 0);
    Bind(other, 1, 0);
    uint64_t ubo[2] = {gfx_uniform_buffer_word(0x10000, 4), gfx_uniform_buffer_word(0x20000, 8)};
    memcpy(m + set.layout.kinds[GFX_DESC_UNIFORM_BUFFER].offset, ubo, sizeof ubo);
    uint64_t ssbo = 0x123400;
    memcpy(m + set.layout.kinds[GFX_DESC_STORAGE_BUFFER].offset, &ssbo, 8);
    const uint32_t ubo_offsets[2] = {256, 260};
    const uint32_t ssbo_offsets[1] = {12};
    table.points[0].sets[0].uniform_buffer_offsets = ubo_offsets;
    table.points[0].sets[0].storage_buffer_offsets = ssbo_offsets;
    Update();
    ASSERT_EQ(stage.uniform_buffer_count, 2u) << "set buffers, without the reserved ones";
    EXPECT_EQ(stage.uniform_buffers[14], gfx_uniform_buffer_word(0x10100, 4));
    EXPECT_EQ(stage.uniform_buffers[15], gfx_uniform_buffer_word(0x20100, 8)) << "260 truncated to 256";
    EXPECT_EQ(stage.storage_buffer_addresses[0], 0x123400u + 12);
    EXPECT_EQ(stage.reserved_uniform_buffers[0], Word(stage.storage_buffer_addresses, 1));
    EXPECT_EQ(stage.reserved_uniform_buffers[1], Word(stage.storage_buffer_sizes, 1));
}

TEST_F(GfxStageResourcesTest, StorageImagesOfTwoSetsTakeTwoAttributeBufferSlotsEach)
{
    SetLayout first({Binding(GFX_DESC_STORAGE_IMAGE, 2)});
    SetLayout second({Binding(GFX_DESC_STORAGE_IMAGE, 3)});
    Layout({&first, &second}, {0, 1});
    Bind(first, 0, 0x11);
    Bind(second, 1, 0x22);
    Update();
    uint8_t *t = static_cast<uint8_t *>(stage.image_buffers);
    EXPECT_EQ(stage.image_sizes, t + 5 * 32);
    EXPECT_EQ(stage.image_attributes, t + 5 * 48);
    const uint64_t *attributes = static_cast<const uint64_t *>(stage.image_attributes);
    const uint8_t *src = set_memory[0] + first.layout.kinds[GFX_DESC_STORAGE_IMAGE].offset + 2 * 48;
    for (uint32_t i = 0; i < 5; i++)
        EXPECT_EQ(attributes[i] & 0x1FF, 2u * i) << i;
    EXPECT_EQ(attributes[0] >> 9, Load64(src) >> 9) << "the rest of the descriptor is kept";
    EXPECT_EQ(stage.reserved_uniform_buffers[2], Word(stage.image_sizes, 5));
}

TEST_F(GfxStageResourcesTest, AKindOfOneSetIsUsedInPlaceAndClearsTheEmittedFlags)
{
    SetLayout set({Binding(GFX_DESC_TEXTURE, 2)});
    Layout({&set}, {2});
    uint8_t *m = Bind(set, 2, 0);
    stage.emitted = 0x7;
    Update();
    uint8_t *b = m + set.layout.kinds[GFX_DESC_TEXTURE].offset;
    EXPECT_EQ(stage.textures, b);
    EXPECT_EQ(stage.texture_side16, b + 64);
    EXPECT_EQ(stage.texture_side4, b + 96);
    EXPECT_EQ(stage.texture_side24, b + 112);
    EXPECT_EQ(stage.texture_side1, b + 160);
    EXPECT_EQ(stage.texture_count, 2u);
    EXPECT_EQ(stage.reserved_uniform_buffers[3], Word(b + 64, 2));
    EXPECT_EQ(stage.reserved_uniform_buffers[11], Word(b + 96, 1));
    EXPECT_EQ(stage.reserved_uniform_buffers[5], Word(b + 112, 3));
    EXPECT_EQ(stage.merged_sets, 0x4u);
    EXPECT_EQ(stage.emitted, 0u);
    EXPECT_EQ(memory.cursor, command) << "nothing copied";

    // Unused by the program: the textures stay as they were, samplers fall back.
    memset(&stage, 0, sizeof(stage));
    table.points[0].set_usage = 0;
    Update();
    EXPECT_EQ(stage.textures, nullptr);
    EXPECT_EQ(stage.samplers, default_sampler);
}

TEST_F(GfxStageResourcesTest, InlineBlockDescriptorsAreCopiedFromTheirSets)
{
    SetLayout set({Binding(GFX_DESC_UNIFORM_BUFFER, 1), Binding(GFX_DESC_INLINE_UNIFORMS, 32),
                   Binding(GFX_DESC_INLINE_UNIFORMS, 0), Binding(GFX_DESC_INLINE_UNIFORMS, 20)});
    Layout({&set}, {0});
    uint8_t *m = Bind(set, 0, 0);
    uint8_t *block = m + set.layout.kinds[GFX_DESC_INLINE_UNIFORMS].offset;
    ASSERT_EQ(pl.kinds[GFX_DESC_INLINE_UNIFORMS].inline_block_count, 2u);
    Update();
    ASSERT_EQ(stage.inline_block_count, 2u);
    EXPECT_EQ(stage.inline_blocks[0], Load64(block + 16 * set.bindings[1].offset));
    EXPECT_EQ(stage.inline_blocks[1], Load64(block + 16 * set.bindings[3].offset));
}

class GfxUniformBufferTableTest : public GfxStageResourcesTest {
  protected:
    void Fill(uint32_t set_buffers, uint32_t inline_blocks)
    {
        for (uint32_t i = 0; i < GFX_RESERVED_UNIFORM_BUFFERS; i++)
            stage.reserved_uniform_buffers[i] = gfx_uniform_buffer_word(0x1000 * (i + 1), i + 1);
        for (uint32_t i = 0; i < set_buffers; i++)
            ubos[14 + i] = 0x200 + i;
        for (uint32_t i = 0; i < inline_blocks; i++)
            inlines[i] = 0x300 + i;
        stage.uniform_buffers = ubos;
        stage.uniform_buffer_count = set_buffers;
        stage.inline_blocks = inlines;
        stage.inline_block_count = inline_blocks;
        stage.view_data = view_data;
    }
    uint64_t ubos[32] = {};
    uint64_t inlines[8] = {};
    alignas(16) uint8_t view_data[64] = {};
};

TEST_F(GfxUniformBufferTableTest, ReservedThenSetThenInlineBuffersOnce)
{
    Fill(4, 2);
    gfx_stage_program program = {1, 20, false};
    gfx_stage_resources_build_ubo_table(&stage, &memory, &program);
    const uint64_t *t = stage.built_uniform_buffers;
    ASSERT_NE(t, nullptr);
    for (uint32_t i = 0; i < 14; i++)
        EXPECT_EQ(t[i], stage.reserved_uniform_buffers[i]) << i;
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(t[14 + i], 0x200u + i);
    EXPECT_EQ(t[18], 0x300u);
    EXPECT_EQ(t[19], 0x301u);
    EXPECT_EQ(stage.emitted, 1u);
    EXPECT_EQ(memory.cursor, command + 160);

    // Built once until a kind is placed again.
    gfx_stage_resources_build_ubo_table(&stage, &memory, &program);
    EXPECT_EQ(stage.built_uniform_buffers, t);
    gfx_stage_resources_place_kind(&stage, GFX_DESC_SAMPLER, 1, default_sampler);
    gfx_stage_resources_build_ubo_table(&stage, &memory, &program);
    EXPECT_NE(stage.built_uniform_buffers, t);
}

TEST_F(GfxUniformBufferTableTest, FewerEntriesThanSourcesAndNoViewMask)
{
    Fill(4, 2);
    gfx_stage_program program = {0, 16, false};
    gfx_stage_resources_build_ubo_table(&stage, &memory, &program);
    const uint64_t *t = stage.built_uniform_buffers;
    EXPECT_EQ(t[14], 0x200u);
    EXPECT_EQ(t[15], 0x201u);
    EXPECT_EQ(memory.cursor, command + 128) << "one table for a program without a view mask";
    EXPECT_EQ(Load64(command + 128), 0xEEEEEEEEEEEEEEEEull) << "nothing written past it";
}

TEST_F(GfxUniformBufferTableTest, EveryViewGetsACopyWithItsOwnViewData)
{
    Fill(0, 0);
    gfx_stage_program program = {0x3, 10, false};
    gfx_stage_resources_build_ubo_table(&stage, &memory, &program);
    const uint64_t *t = stage.built_uniform_buffers;
    for (uint32_t i = 0; i < 10; i++)
        if (i != 8) {
            EXPECT_EQ(t[10 + i], t[i]) << i;
        }
    EXPECT_EQ(t[10 + 8], Word(view_data + 16, 9)) << "entry count kept";
    EXPECT_EQ(t[8], stage.reserved_uniform_buffers[8]);
}

TEST(GfxUniformBufferTableSize, ViewsAndPerViewRecords)
{
    struct Case {
        gfx_stage_program program;
        uint32_t records;
        uint64_t size, alignment;
    };
    const Case cases[] = {
        {{1, 20, false}, 0, 168, 8},
        {{0, 20, false}, 0, 168, 8},
        {{0x3, 10, false}, 3, 168, 8},
        {{0x3, 10, true}, 3, 168 + 32 + 96, 32},
        {{0x6, 10, true}, 1, 168 + 2 * 64, 32},
        {{0x1, 10, true}, 1, 88, 8},
    };
    for (const Case &c : cases) {
        gfx_size_alignment acc = {0, 1};
        gfx_stage_resources_ubo_table_size(&acc, &c.program, c.records);
        EXPECT_EQ(acc.size, c.size) << c.program.view_mask << " " << c.program.uniform_buffer_count;
        EXPECT_EQ(acc.alignment, c.alignment);
    }
}

} // namespace
