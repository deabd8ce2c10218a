#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gfx/draw/vexa_gfx_internal_resources.h"
#include "gfx/draw/vexa_gfx_stage_resources.h"
#include "gfx/submit/vexa_gfx_desc.h"

namespace {

uint64_t Address(const void *p)
{
    return reinterpret_cast<uint64_t>(p);
}

uint64_t Field(const uint8_t *desc, uint32_t byte)
{
    uint64_t v;
    memcpy(&v, desc + byte, 8);
    return v;
}

// Draw descriptor fields.
enum : uint32_t {
    kUbo = 24,
    kTextures = 32,
    kSamplers = 40,
    kPush = 48,
    kAttributeBuffers = 64,
    kAttributes = 72,
    kVaryingBuffers = 80,
    kVaryings = 88,
};

class GfxStageDrawTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        memset(&stage, 0, sizeof stage);
        memset(&program, 0, sizeof program);
        memset(desc, 0, sizeof desc);
        command = static_cast<uint8_t *>(aligned_alloc(64, kSize));
        second = static_cast<uint8_t *>(aligned_alloc(64, kSize));
        memset(command, 0xEE, kSize);
        memory.cursor = command;
        memory.default_sampler = nullptr;
        memory.second_cursor = second;
    }
    void TearDown() override
    {
        free(command);
        free(second);
    }

    static void Emit(void *user, uint32_t type, uint64_t *table, uint32_t words)
    {
        auto *self = static_cast<GfxStageDrawTest *>(user);
        self->emitted.push_back(type);
        for (uint32_t i = 0; i < words; i++)
            table[i] = 0x1000u * type + i;
    }

    static constexpr uint64_t kSize = 16384;
    gfx_stage_resources stage;
    gfx_draw_program program;
    gfx_stage_memory memory;
    uint8_t *command;
    uint8_t *second;
    uint8_t desc[GFX_DRAW_DESC_SIZE];
    std::vector<uint32_t> emitted;
    // Tables the stage points at, outliving each test body.
    alignas(64) uint8_t area[16][128];
};

TEST_F(GfxStageDrawTest, PushUniformsAreEmittedOnceUntilAKindIsPlacedAndTheTablesAreNamed)
{
    uint8_t *textures = area[0], *samplers = area[1], prepared[12];
    uint64_t *ubo = reinterpret_cast<uint64_t *>(area[2]);
    for (uint32_t i = 0; i < 12; i++)
        prepared[i] = uint8_t(0xA0 + i);
    stage.textures = textures;
    stage.samplers = samplers;
    stage.built_uniform_buffers = ubo;
    program.emit = Emit;
    program.user_data = this;
    program.push[12] = {3, 0, nullptr, 0};
    program.push[10] = {2, 4, prepared, sizeof prepared}; // 4 + 12 bytes: all of it fits
    desc[0] = 0x01;

    gfx_stage_resources_fill_draw_descriptor(&stage, &memory, &program, 12, desc);
    ASSERT_EQ(emitted, std::vector<uint32_t>{12});
    auto *push = static_cast<uint64_t *>(stage.push_uniforms[12]);
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push[0], 0xC000u);
    EXPECT_EQ(push[2], 0xC002u);
    EXPECT_EQ(desc[0], 0x03) << "bit 1 set, bit 0 kept";
    EXPECT_EQ(Field(desc, kPush), Address(push));
    EXPECT_EQ(Field(desc, kUbo), Address(ubo));
    EXPECT_EQ(Field(desc, kTextures), Address(textures));
    EXPECT_EQ(Field(desc, kSamplers), Address(samplers));
    EXPECT_EQ(stage.emitted, 1u << 13);

    gfx_stage_resources_fill_draw_descriptor(&stage, &memory, &program, 12, desc);
    EXPECT_EQ(emitted.size(), 1u) << "emitted once";
    gfx_stage_resources_place_kind(&stage, GFX_DESC_TEXTURE, 1, textures);
    gfx_stage_resources_fill_draw_descriptor(&stage, &memory, &program, 12, desc);
    EXPECT_EQ(emitted.size(), 2u) << "placing a kind clears the emitted flags";

    // Prepared data is copied at its offset; the emitter is not called.
    gfx_stage_resources_fill_draw_descriptor(&stage, &memory, &program, 10, desc);
    EXPECT_EQ(emitted.size(), 2u);
    auto *frag = static_cast<uint8_t *>(stage.push_uniforms[10]);
    ASSERT_NE(frag, nullptr);
    EXPECT_EQ(memcmp(frag + 4, prepared, 12), 0);
    EXPECT_EQ(frag[0], 0);

    // A type without words gets no table.
    gfx_stage_resources_fill_draw_descriptor(&stage, &memory, &program, 1, desc);
    EXPECT_EQ(stage.push_uniforms[1], nullptr);
    EXPECT_EQ(Field(desc, kPush), 0u);
}

TEST_F(GfxStageDrawTest, ProgramsWithTheFirstSlotOfTheTypeEmitAtEveryDraw)
{
    program.emit = Emit;
    program.user_data = this;
    program.push[1] = {1, 0, nullptr, 0};
    program.push[10] = {1, 0, nullptr, 0};
    program.push[12] = {1, 0, nullptr, 0};
    program.slot_flags = 1u | 1u << 9;
    for (uint32_t type : {1u, 10u, 12u})
        for (int i = 0; i < 2; i++)
            gfx_stage_resources_fill_draw_descriptor(&stage, &memory, &program, type, desc);
    EXPECT_EQ(emitted, (std::vector<uint32_t>{1, 1, 10, 10, 12}));
}

TEST_F(GfxStageDrawTest, FragmentAndComputeTakeTheFallbackOrImageTables)
{
    uint8_t *fallback = area[0], *fallback_buffers = area[1], *images = area[2], *image_attributes = area[3];
    stage.fallback_attributes = fallback;
    stage.fallback_attribute_buffers = fallback_buffers;

    gfx_stage_resources_fill_draw_descriptor(&stage, &memory, &program, 10, desc);
    EXPECT_EQ(Field(desc, kVaryingBuffers), Address(fallback_buffers));
    EXPECT_EQ(Field(desc, kVaryings), Address(fallback));
    EXPECT_EQ(Field(desc, kAttributes), 0u);

    memset(desc, 0, sizeof desc);
    gfx_stage_resources_fill_draw_descriptor(&stage, &memory, &program, 12, desc);
    EXPECT_EQ(Field(desc, kAttributeBuffers), Address(fallback_buffers));
    EXPECT_EQ(Field(desc, kAttributes), Address(fallback));
    EXPECT_EQ(Field(desc, kVaryings), 0u);

    // With storage images both use the image tables as their attributes.
    stage.image_buffers = images;
    stage.image_attributes = image_attributes;
    for (uint32_t type : {10u, 12u}) {
        memset(desc, 0, sizeof desc);
        gfx_stage_resources_fill_draw_descriptor(&stage, &memory, &program, type, desc);
        EXPECT_EQ(Field(desc, kAttributeBuffers), Address(images)) << type;
        EXPECT_EQ(Field(desc, kAttributes), Address(image_attributes)) << type;
    }
}

TEST_F(GfxStageDrawTest, VertexSideTypesTakeTheirRecordsAndCopyTheirImages)
{
    uint8_t(*buffers)[128] = &area[0], (*attributes)[128] = &area[4], *images = area[8], *image_attributes = area[9];
    for (uint32_t i = 0; i < 64; i++)
        images[i] = uint8_t(0x40 + i);
    for (uint32_t i = 0; i < 16; i++)
        image_attributes[i] = uint8_t(0x90 + i);
    auto *records = reinterpret_cast<gfx_vertex_side_record *>(area[10]);
    for (uint32_t i = 0; i < 4; i++)
        records[i] = {Address(buffers[i]), Address(attributes[i]), 4};
    memset(area, 0, 8 * sizeof area[0]);
    stage.vertex_buffer_records = records;
    stage.image_buffers = images;
    stage.image_attributes = image_attributes;
    program.vertex_records = 4;
    program.image_counts[1] = 2;

    struct Case {
        uint32_t type;
        int inputs, outputs; // record indices, -1 none
    } cases[] = {{1, 0, 1}, {3, 1, 2}, {5, 2, 3}, {7, 2, 3}, {8, 3, -1}, {10, -1, -1}};
    for (const Case &c : cases) {
        memset(desc, 0, sizeof desc);
        gfx_stage_resources_fill_draw_descriptor(&stage, &memory, &program, c.type, desc);
        EXPECT_EQ(Field(desc, kAttributeBuffers), c.inputs < 0 ? 0 : Address(buffers[c.inputs])) << c.type;
        EXPECT_EQ(Field(desc, kAttributes), c.inputs < 0 ? 0 : Address(attributes[c.inputs])) << c.type;
        EXPECT_EQ(Field(desc, kVaryingBuffers), c.outputs < 0 ? 0 : Address(buffers[c.outputs])) << c.type;
        EXPECT_EQ(Field(desc, kVaryings), c.outputs < 0 ? 0 : Address(attributes[c.outputs])) << c.type;
    }
    // Type 1's two images went into its output tables, nothing else did.
    EXPECT_EQ(memcmp(buffers[1], images, 64), 0);
    EXPECT_EQ(memcmp(attributes[1], image_attributes, 16), 0);
    EXPECT_EQ(buffers[1][64], 0);
    EXPECT_EQ(buffers[2][0], 0);
}

TEST_F(GfxStageDrawTest, ViewTablesPointAtTheViewsSlices)
{
    uint64_t *ubo = reinterpret_cast<uint64_t *>(area[0]);
    uint64_t *table = reinterpret_cast<uint64_t *>(area[1]); // 18 words over area[1] and area[2]
    uint64_t copies[3 * 2];
    for (uint32_t i = 0; i < 6; i++)
        copies[i] = 0x700 + i;
    memset(table, 0, 18 * 8);
    stage.built_uniform_buffers = ubo;
    gfx_view_table vt = {table, 4, 2, copies, 5};

    gfx_stage_resources_fill_view_tables(&stage, &vt, 1, desc, 2);
    EXPECT_EQ(Field(desc, kUbo), Address(ubo + 10));
    EXPECT_EQ(Field(desc, kAttributes), Address(table + 12));
    EXPECT_EQ(table[16], 0x704u);
    EXPECT_EQ(table[17], 0x705u);
    EXPECT_EQ(table[12], 0u) << "the fixed entries are the caller's";
    EXPECT_EQ(table[10], 0u) << "other views untouched";

    gfx_stage_resources_fill_view_tables(&stage, &vt, 10, desc, 1);
    EXPECT_EQ(Field(desc, kUbo), Address(ubo + 5));
    EXPECT_EQ(Field(desc, kVaryings), Address(table + 6));
    EXPECT_EQ(table[10], 0u) << "type 10 copies nothing";
}

class GfxInternalResourcesTest : public GfxStageDrawTest {
  protected:
    void SetUp() override
    {
        GfxStageDrawTest::SetUp();
        gfx_builtin_set_layouts_init();
        memset(&record, 0, sizeof record);
    }
    gfx_internal_resources record;
};

TEST_F(GfxInternalResourcesTest, StorageBuffersTakeUniformDataAndTheirPrebuiltSet)
{
    gfx_internal_resources_storage_buffers(&record, &memory, 3, 40);
    ASSERT_NE(record.uniform_data, nullptr);
    EXPECT_EQ(Address(record.uniform_data) % 16, 0u);
    EXPECT_EQ(record.stage.reserved_uniform_buffers[10], gfx_uniform_buffer_word(Address(record.uniform_data), 16));
    EXPECT_EQ(record.layout, &gfx_builtin_storage_buffer_layouts[3]);
    ASSERT_NE(record.set_memory, nullptr);
    EXPECT_GE(record.set_memory, record.uniform_data + 40);
    EXPECT_EQ(Address(record.stage.storage_buffer_addresses),
              Address(record.set_memory) + record.layout->kinds[GFX_DESC_STORAGE_BUFFER].offset);
    EXPECT_EQ(record.stage.reserved_uniform_buffers[0],
              gfx_uniform_buffer_word(Address(record.stage.storage_buffer_addresses), 2)); // 24 bytes: two entries

    // What was written stays within the estimate.
    gfx_size_alignment need = {0, 0};
    gfx_internal_resources_size(&need, 40, record.layout);
    EXPECT_LE(uint64_t(memory.cursor - command), need.size);
    EXPECT_GE(need.alignment, 16u);

    // No uniform data: no reserved buffer 10.
    gfx_internal_resources other;
    memset(&other, 0, sizeof other);
    gfx_internal_resources_storage_buffers(&other, &memory, 0, 0);
    EXPECT_EQ(other.uniform_data, nullptr);
    EXPECT_EQ(other.stage.reserved_uniform_buffers[10], 0u);
}

TEST_F(GfxInternalResourcesTest, TexturesTakeAPerTextureAreaSizedByPlanes)
{
    struct Case {
        uint32_t textures, factor, planes, stride, alignment;
    } cases[] = {{2, 1, 1, 16, 16}, {2, 3, 1, 48, 16}, {1, 0, 0, 16, 16}, {3, 1, 2, 32, 32}};
    for (const Case &c : cases) {
        memset(&record, 0, sizeof record);
        memory.cursor = command;
        memory.second_cursor = second + 8; // misaligned on purpose
        uint8_t *samplers = area[0];
        gfx_internal_resources_textures(&record, &memory, 0, c.textures, c.factor, samplers, c.planes);
        EXPECT_EQ(record.texture_stride, c.stride);
        EXPECT_EQ(Address(record.texture_area) % c.alignment, 0u);
        EXPECT_EQ(memory.second_cursor, record.texture_area + c.textures * c.stride);
        EXPECT_EQ(record.stage.texture_count, c.textures);
        EXPECT_EQ(record.sampler_block, samplers);
        gfx_size_alignment need = {0, 0}, need2 = {8, 0};
        gfx_internal_resources_textures_size(&need, &need2, 0, c.textures, c.factor, c.planes);
        EXPECT_LE(uint64_t(memory.second_cursor - second), need2.size) << c.textures << " " << c.planes;
        EXPECT_LE(uint64_t(memory.cursor - command), need.size);
    }

    // The fragment descriptor names the record's sampler block.
    gfx_stage_program p = {1, 15, false};
    uint8_t *samplers = area[0];
    memset(&record, 0, sizeof record);
    gfx_internal_resources_textures(&record, &memory, 0, 1, 1, samplers, 1);
    gfx_internal_resources_fill_fragment(&record, &memory, &p, &program, desc);
    ASSERT_NE(record.stage.built_uniform_buffers, nullptr);
    EXPECT_EQ(Field(desc, kSamplers), Address(samplers));
    EXPECT_EQ(Field(desc, kTextures), Address(record.stage.textures));
    EXPECT_EQ(Field(desc, kUbo), Address(record.stage.built_uniform_buffers));
}

TEST_F(GfxInternalResourcesTest, StorageImagesAndConstantColours)
{
    gfx_internal_resources_storage_images(&record, &memory, 16, 2);
    EXPECT_EQ(record.layout, &gfx_builtin_storage_image_layouts[2]);
    EXPECT_EQ(Address(record.stage.image_buffers),
              Address(record.set_memory) + record.layout->kinds[GFX_DESC_STORAGE_IMAGE].offset);

    uint8_t colours[8][16];
    for (uint32_t i = 0; i < 8; i++)
        memset(colours[i], int(0x10 * i + 1), 16);
    gfx_stage_program p = {1, 14, false};
    memset(&record, 0, sizeof record);
    gfx_internal_resources_constant_colours(&record, &memory, 1, 0x25, colours, &p); // 0, 2 and 5
    ASSERT_EQ(record.uniform_size, 48u);
    EXPECT_EQ(memcmp(record.uniform_data, colours[0], 16), 0);
    EXPECT_EQ(memcmp(record.uniform_data + 16, colours[2], 16), 0);
    EXPECT_EQ(memcmp(record.uniform_data + 32, colours[5], 16), 0);
    ASSERT_NE(record.stage.built_uniform_buffers, nullptr);
    EXPECT_EQ(record.stage.built_uniform_buffers[10], gfx_uniform_buffer_word(Address(record.uniform_data), 16));
}

} // namespace
