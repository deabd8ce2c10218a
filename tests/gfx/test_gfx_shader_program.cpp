#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gfx/draw/vexa_gfx_pipeline.h"
#include "gfx/program/vexa_gfx_program.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_hw_format.h"
#include "tests/gfx/vexa_gfx_test_program.h"

namespace {

using namespace gfx_test;

uint16_t Load16(const uint8_t *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

uint32_t Load32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

uint64_t Load64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

gfx_stage_limits Limits(int32_t texture, int32_t sampler, int32_t image, int32_t ubo, int32_t in, int32_t out)
{
    return {texture, sampler, image, ubo, in, out, 1};
}

class GfxShaderProgramTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        memset(&desc, 0, sizeof desc);
        memset(&program, 0, sizeof program);
        desc.binary_count = 1;
        desc.main.code_cell = &code;
        desc.main.registers = 32;
        desc.main.preload = 0x1234;
        for (auto &t : desc.targets)
            t.return_address = 0xFFFFFFFFu;
    }
    HostGpuAllocator a;
    gfx_shader_program_desc desc;
    gfx_shader_program program;
    uint64_t code = 0x12345000;
};

TEST_F(GfxShaderProgramTest, CountsByStageKind)
{
    struct Case {
        uint8_t kind;
        gfx_stage_limits limits;
        uint16_t counts[5];
    } cases[] = {
        {1, Limits(2, 3, -1, 15, 4, 6), {5, 7, 16, 3, 4}},
        {3, Limits(-1, -1, -1, -1, -1, 2), {1, 3, 0, 0, 0}}, // no inputs but outputs: 1
        {8, Limits(-1, -1, -1, -1, -1, -1), {0, 0, 0, 0, 0}},
        {10, Limits(2, 3, 4, 17, 5, 1), {6, 0, 18, 0, 0}},
        {12, Limits(0, 0, 20, 15, -1, -1), {0, 0, 21, 0, 0}},
        {0, Limits(2, 3, 4, 15, 4, 6), {0, 0, 0, 0, 0}},
        {11, Limits(2, 3, 4, 15, 4, 6), {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        desc.kind = c.kind;
        desc.limits = c.limits;
        ASSERT_EQ(gfx_shader_descriptor_build(&program, &desc, &a), 0u);
        for (uint32_t i = 0; i < 5; i++)
            EXPECT_EQ(Load16(program.descriptor + 8 + 2 * i), c.counts[i]) << int(c.kind) << " count " << i;
        EXPECT_EQ(program.resource_count, c.counts[2]);
        EXPECT_EQ(Load64(program.descriptor), code);
        EXPECT_EQ(Load32(program.descriptor + 48), (32u << 15) | 0x1234u | (c.kind == 10 ? 0x80u : 0u));
    }
}

TEST_F(GfxShaderProgramTest, VertexSideDescriptorsLiveInGpuMemoryWithTheirSecondaryBinary)
{
    uint64_t second = 0x22220000;
    desc.kind = 5;
    desc.binary_count = 2;
    desc.companion.code_cell = &second;
    desc.companion.registers = 40;
    desc.companion.preload = 0x0F;
    desc.companion.data_size = 100;
    desc.main.data_size = 20;
    desc.main.program_flags = 1u << 7 | 1u << 2;
    ASSERT_EQ(gfx_shader_descriptor_build(&program, &desc, &a), 0u);
    ASSERT_EQ(a.gpu_blocks.size(), 1u);
    EXPECT_EQ(program.descriptor, a.gpu_blocks[0]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(program.descriptor) % 64, 0u);
    const uint8_t *d = program.descriptor;
    EXPECT_EQ(Load32(d + 52), (40u << 15) | 0x0Fu);
    EXPECT_EQ(Load64(d + 56), second);
    // Stage class 0, flag bit 7 -> bit 3, 32 registers -> 2 in bits 4-5; the
    // secondary binary has more, so no bit 7.
    EXPECT_EQ(d[18], 0x28);
    EXPECT_EQ(Load16(d + 20), 1u << 11);
    EXPECT_EQ(program.size_units, 7u) << "the larger of (20 + 15) / 16 and (100 + 15) / 16";
    EXPECT_EQ(program.constants.data, nullptr);

    // Out of GPU memory.
    a.gpu_budget = 0;
    gfx_shader_program other;
    memset(&other, 0, sizeof other);
    EXPECT_EQ(gfx_shader_descriptor_build(&other, &desc, &a), 1u);
}

TEST_F(GfxShaderProgramTest, FragmentDescriptorsAreCpuCopiesWithBlendWords)
{
    uint64_t blend_code = 0x50000;
    desc.kind = 10;
    desc.main.program_flags = 1u << 4 | 1u << 5 | 1u << 9;
    desc.output_words[0] = 0xAAAA;
    desc.output_words[1] = 0x5555;
    desc.output_count = 5;
    desc.targets[0] = {&blend_code, 1, 3, 0x40};
    desc.targets[3] = {&blend_code, 4, 7, 0};
    ASSERT_EQ(gfx_shader_descriptor_build(&program, &desc, &a), 0u);
    EXPECT_TRUE(a.gpu_blocks.empty()) << "fragment descriptors are copied per draw";
    const uint8_t *d = program.descriptor;
    EXPECT_EQ(Load32(d + 48), (32u << 15) | 0x1234u | 0x80u);
    EXPECT_EQ(d[18] & 3, 3) << "class 2, and bits 0-1 with flag bit 4";
    EXPECT_EQ(Load16(d + 20), 1u | 1u << 12);
    EXPECT_EQ(Load16(d + 60), 0xAAAA);
    EXPECT_EQ(Load16(d + 62), 0x5555);
    EXPECT_EQ(program.blend_code, 7) << "output-count byte 5";
    EXPECT_EQ(program.blend_addresses[0], blend_code + 0x40);
    EXPECT_EQ(program.blend_formats[0], 3);
    EXPECT_EQ(program.blend_addresses[3], blend_code);
    EXPECT_EQ(program.blend_formats[3], 7);
    EXPECT_EQ(program.blend_addresses[1], 0u) << "offset -1: no blend shader";

    a.host.budget = 0;
    gfx_shader_program other;
    memset(&other, 0, sizeof other);
    EXPECT_EQ(gfx_shader_descriptor_build(&other, &desc, &a), 2u);
}

TEST_F(GfxShaderProgramTest, AnImmediateOnlyCopyListGetsAConstantBlock)
{
    gfx_uniform_copy_item items[2] = {{GFX_UNIFORM_IMMEDIATE32, 0x11223344, 8, 4},
                                      {GFX_UNIFORM_IMMEDIATE32, 0x55667788, 20, 4}};
    desc.kind = 1;
    desc.copies = {items, 2};
    ASSERT_EQ(gfx_shader_descriptor_build(&program, &desc, &a), 0u);
    ASSERT_NE(program.constants.data, nullptr);
    EXPECT_EQ(program.constants.offset, 8u);
    EXPECT_EQ(program.constants.size, 16u);
    EXPECT_EQ(Load32(program.constants.data), 0x11223344u);
    EXPECT_EQ(Load32(program.constants.data + 12), 0x55667788u);
    EXPECT_EQ(program.copies.count, 2u);
}

TEST(GfxShaderKind, ByStageSkipBitAndCountingVariant)
{
    struct Case {
        uint32_t stage, flags, variant;
        uint8_t kind;
    } cases[] = {{0, GFX_FSHA_SKIP, 0, 0},
                 {0, 0, 0, 1},
                 {1, GFX_FSHA_SKIP, 0, 2},
                 {1, 0, 0, 3},
                 {2, GFX_FSHA_SKIP, 0, 4},
                 {2, 0, 0, 5},
                 {3, GFX_FSHA_SKIP, 4, 6},
                 {3, 0, 4, 7},
                 {3, 0, 0, 8},
                 {4, GFX_FSHA_SKIP, 0, 9},
                 {4, 0, 0, 10},
                 {5, GFX_FSHA_SKIP, 0, 11},
                 {5, 0, 0, 12},
                 {6, 0, 0, 13}};
    for (const Case &c : cases)
        EXPECT_EQ(gfx_shader_kind(c.stage, c.flags, c.variant), c.kind) << c.stage << " " << c.flags;
}

TEST(GfxProgramFlags, TableOfFlagBits)
{
    struct Case {
        uint32_t f, variant, language;
        bool bfre, merging, pdsc, required;
        uint32_t rt_num, flags;
    } cases[] = {
        {1u << 18, 0, 2, true, false, true, false, 0, 1u << 0},
        {1u << 2 | 1u << 4, 0, 2, true, false, true, false, 0, 1u << 1 | 1u << 2},
        {1u << 16 | 1u << 21, 0, 2, true, false, true, false, 0, 1u << 7 | 1u << 10},
        {0, 1u << 8 | 1u, 1, true, true, true, false, 0, 1u << 11 | 1u << 12 | 1u << 15 | 1u << 16},
        {0, 0, 2, false, false, false, true, 0, 1u << 17},
        {0, 0, 2, false, false, false, false, 0, 1u << 17},
        {0, 0, 2, true, false, false, false, 0, 0},
        {0, 0, 2, true, true, false, true, 0, 1u << 16 | 1u << 17},
        {1u << 23, 0, 2, true, false, true, false, 1, 0},
        {1u << 23, 0, 2, true, false, true, false, 2, 1u << 18},
        {1u << 8 | 1u << 9, 0, 2, true, false, true, false, 0, 1u << 19 | 1u << 20},
    };
    for (const Case &c : cases) {
        cmpbe_chunk_PDSC pdsc{};
        cmpbe_chunk_BFRE bfre{};
        bfre.allow_merging_workgroups = c.merging;
        bfre.pdsc = c.pdsc ? &pdsc : nullptr;
        EXPECT_EQ(gfx_program_flags(c.f, c.variant, c.language, c.bfre ? &bfre : nullptr, c.required, c.rt_num),
                  c.flags)
            << std::hex << c.f;
    }
}

// Interface records of a linked pair.
gfx_interface_record Linked(int32_t attribute, int32_t varying, uint8_t kind, uint8_t components = 1)
{
    gfx_interface_record r;
    memset(&r, 0, sizeof r);
    r.attribute = attribute;
    r.varying = varying;
    r.element = -1;
    r.location = -1;
    r.special_slot = -1;
    r.resource_kind = kind;
    r.type_code = 0;
    r.log2_bits = 5;
    r.components = components;
    return r;
}

TEST(GfxProgramInit, SlotsResourceMaximumAndOneStageTablePerLink)
{
    HostGpuAllocator a;
    gfx_variant_desc desc;
    memset(&desc, 0, sizeof desc);
    gfx_shader_program vertex, fragment;
    memset(&vertex, 0, sizeof vertex);
    memset(&fragment, 0, sizeof fragment);
    vertex.resource_count = 3;
    fragment.resource_count = 9;
    desc.programs[1] = &vertex;
    desc.programs[10] = &fragment;
    desc.view_mask = 3;
    desc.stages[4] = Limits(-1, -1, 1, -1, 2, -1); // two storage images in the fragment stage
    std::vector<gfx_interface_record> records = {Linked(0, 0, 1, 4), Linked(1, 1, 1, 2), Linked(2, -1, 11)};
    desc.links[0] = {0, 4, uint32_t(records.size()), records.data()};
    desc.link_count = 1;

    gfx_program_variant v;
    ASSERT_EQ(gfx_program_init(&v, &desc, &a), 0u);
    EXPECT_EQ(v.slot_flags, (1u << 1) | (1u << 10));
    EXPECT_EQ(v.programs[10], &fragment);
    EXPECT_EQ(v.resource_max, 9u);
    ASSERT_EQ(v.table_count, 1u);
    const gfx_stage_table &t = v.tables[0];
    EXPECT_EQ(t.stage, 4u);
    EXPECT_EQ(t.program_kind, 1u);
    EXPECT_EQ(t.views, 2u);
    EXPECT_EQ(t.attribute_count, 3u);
    EXPECT_EQ(t.varying_count, 2u);
    // The first 2 x 2 buffers are the images', then the shared buffer of
    // kind 3 and the kind-10 buffer.
    ASSERT_EQ(t.buffer_count, 6u);
    for (uint32_t b = 0; b < 4; b++)
        EXPECT_EQ(t.buffer_kinds[b], GFX_BUFFER_KIND_LEADING);
    EXPECT_EQ(t.buffer_kinds[4], 3u);
    EXPECT_EQ(t.buffer_kinds[5], 10u);
    // Attribute 1 and varying 1 share one entry of the kind-3 buffer at 16.
    EXPECT_EQ(t.descriptors[1] & 0x1FF, 4u);
    EXPECT_EQ(t.descriptors[1] >> 32, 16u);
    EXPECT_EQ(t.descriptors[3 + 1], t.descriptors[1]);
    // The second view's copy names buffers raised by the buffer count.
    uint32_t stride = t.attribute_count + t.varying_count + t.special_capacity;
    EXPECT_EQ(t.descriptors[stride + 1] & 0x1FF, 4u + 6u);
    EXPECT_EQ(v.shared_buffer_bytes, 24u) << "the kind-10 buffer";
    EXPECT_FALSE(v.last_table_special);

    // A table that cannot be reserved fails the variant.
    a.host.budget = 0;
    EXPECT_EQ(gfx_program_init(&v, &desc, &a), 1u);
}

// Only the table the fragment stage reads counts: what the vertex stage
// hands a geometry stage is not the last stage's output. Compute programs
// draw no vertices.
TEST(GfxProgramInit, TheVertexOutputSizeCountsTheTableBeforeTheFragmentStage)
{
    HostGpuAllocator a;
    gfx_variant_desc desc;
    memset(&desc, 0, sizeof desc);
    desc.stage_mask = 1u << CPOM_GPU_STAGE_VERTEX | 1u << CPOM_GPU_STAGE_GEOMETRY | 1u << CPOM_GPU_STAGE_FRAGMENT;
    std::vector<gfx_interface_record> to_geometry = {Linked(0, 0, 1, 4), Linked(1, 1, 1, 4), Linked(2, 2, 1, 4)};
    std::vector<gfx_interface_record> to_fragment = {Linked(0, 0, 1, 2)};
    desc.links[0] = {CPOM_GPU_STAGE_VERTEX, CPOM_GPU_STAGE_GEOMETRY, uint32_t(to_geometry.size()), to_geometry.data()};
    desc.links[1] = {CPOM_GPU_STAGE_GEOMETRY, CPOM_GPU_STAGE_FRAGMENT, uint32_t(to_fragment.size()),
                     to_fragment.data()};
    desc.link_count = 2;
    gfx_program_variant v;
    ASSERT_EQ(gfx_program_init(&v, &desc, &a), 0u);
    EXPECT_EQ(v.vertex_output_size, 16u + 8u);

    memset(&desc, 0, sizeof desc);
    desc.stage_mask = 1u << CPOM_GPU_STAGE_COMPUTE;
    ASSERT_EQ(gfx_program_init(&v, &desc, &a), 0u);
    EXPECT_EQ(v.vertex_output_size, 0u);
}

// The outputs the link gave a capture buffer are what a capture copies:
// each one's descriptor at its varying index names its buffer and offset,
// other outputs take the unused format, and a buffer's stride is what it
// takes of a vertex unless an explicit one was given.
TEST(GfxProgramInit, TheCaptureLayoutTakesTheOutputsWithACaptureBuffer)
{
    struct Captured {
        int32_t varying;
        int32_t buffer;
        uint32_t offset;
        uint16_t explicit_size;
        uint8_t components;
    };
    struct Case {
        const char *name;
        std::vector<Captured> captured;
        uint32_t count;
        uint32_t strides[4];
    };
    const Case cases[] = {
        {"nothing captured", {}, 0, {0, 0, 0, 0}},
        {"interleaved", {{2, 0, 0, 0, 2}, {0, 0, 8, 0, 4}}, 3, {24, 0, 0, 0}},
        {"separate", {{0, 0, 0, 0, 2}, {1, 1, 0, 0, 4}}, 2, {8, 16, 0, 0}},
        {"explicit stride", {{1, 2, 4, 32, 3}}, 2, {0, 0, 32, 0}},
    };
    const uint32_t unused = cobj_hw_format_unused_attribute();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostGpuAllocator a;
        gfx_variant_desc desc;
        memset(&desc, 0, sizeof desc);
        // Three vertex outputs, the fragment stage reads the first.
        std::vector<gfx_interface_record> records = {Linked(0, 0, 1, 4), Linked(-1, 1, 1, 4), Linked(-1, 2, 1, 2)};
        for (const Captured &k : c.captured) {
            gfx_interface_record &r = records[uint32_t(k.varying)];
            r.special_slot = k.buffer;
            r.special_offset = k.offset;
            r.special_size = k.explicit_size;
            r.components = k.components;
        }
        desc.links[0] = {CPOM_GPU_STAGE_VERTEX, CPOM_GPU_STAGE_FRAGMENT, uint32_t(records.size()), records.data()};
        desc.link_count = 1;
        gfx_program_variant v;
        ASSERT_EQ(gfx_program_init(&v, &desc, &a), 0u);
        EXPECT_EQ(v.capture_output_count, c.count);
        for (uint32_t b = 0; b < 4; b++)
            EXPECT_EQ(v.capture_strides[b], c.strides[b]) << b;
        for (uint32_t o = 0; o < GFX_PROGRAM_CAPTURE_OUTPUTS; o++) {
            const Captured *k = nullptr;
            for (const Captured &x : c.captured)
                if (uint32_t(x.varying) == o)
                    k = &x;
            const uint64_t word = v.capture_outputs[o];
            if (k == nullptr) {
                EXPECT_EQ(word >> 10 & 0x3FFFFFu, unused) << o;
                continue;
            }
            EXPECT_EQ(word & 0x1FFu, uint32_t(k->buffer)) << o;
            EXPECT_EQ(word >> 32, k->offset) << o;
            EXPECT_EQ(word >> 10 & 0x3FFFFFu, cobj_hw_format_for_component_count(k->components)) << o;
        }

        // The pipeline's view takes them, and its capture flag with them.
        gfx_pipeline_program view;
        gfx_pipeline_program_from_variant(&view, &v);
        EXPECT_EQ(view.capture, c.count != 0 ? 1u : 0u);
        EXPECT_EQ(view.passes.capture_output_count, c.count);
        EXPECT_EQ(view.passes.capture_outputs, c.count != 0 ? v.capture_outputs : nullptr);
        for (uint32_t b = 0; b < 4; b++)
            EXPECT_EQ(view.passes.capture_strides[b], c.strides[b]) << b;
    }
}

} // namespace
