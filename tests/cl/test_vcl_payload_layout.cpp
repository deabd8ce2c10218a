// Payload layout: every offset rule over tables of counts, the failures,
// the counts taken from a kernel record, and the encodings of the block's
// first writes (uniform-buffer entries and their rebasing, constant
// samplers, the local-storage descriptor).

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "cl/src/vexa_vcl_payload_layout.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_storage_cache.h"

namespace {

struct LayoutCase {
    std::vector<uint64_t> sizes;
    uint32_t np, nt, ni, ns;
    // table, job, data, push, uniform_end, argument region, texture,
    // sampler, image, image buffer, ro props, w props, program, block,
    // descriptor region
    uint32_t expect[15];
};

TEST(VclPayloadLayout, OffsetRules)
{
    const LayoutCase cases[] = {
        {{}, 0, 0, 0, 0, {0, 64, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0, 256, 552, 296}},
        {{48}, 0, 0, 0, 0, {48, 64, 256, 0, 304, 48, 0, 0, 0, 0, 0, 0, 320, 616, 312}},
        {{16, 40}, 3, 1, 3, 2, {48, 64, 256, 320, 344, 88, 352, 384, 448, 544, 576, 608, 704, 1000, 656}},
        {{16, 16, 16, 16, 16, 16, 16, 16},
         0,
         0,
         1,
         0,
         {48, 128, 320, 0, 448, 128, 0, 0, 448, 480, 0, 496, 576, 872, 424}},
        {{}, 2, 0, 0, 1, {0, 64, 0, 256, 272, 0, 0, 288, 0, 0, 0, 0, 320, 616, 344}},
        {{0}, 0, 0, 0, 0, {48, 64, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0, 256, 552, 296}},
        {{}, 0, 2, 0, 0, {0, 64, 0, 0, 256, 0, 256, 0, 0, 0, 320, 0, 384, 680, 424}},
    };
    int row = 0;
    for (const LayoutCase &c : cases) {
        vcl_payload_layout_inputs in = {static_cast<uint32_t>(c.sizes.size()), c.sizes.data(), c.np, c.nt, c.ni, c.ns};
        vcl_payload_layout l;
        ASSERT_EQ(vcl_payload_layout_from_counts(&l, &in), VCL_STATUS_SUCCESS) << row;
        const uint32_t got[15] = {l.ubo_table_offset,
                                  l.job_offset,
                                  l.ubo_data_offset,
                                  l.push_offset,
                                  l.uniform_end,
                                  l.argument_region_size,
                                  l.texture_offset,
                                  l.sampler_offset,
                                  l.image_offset,
                                  l.image_buffer_offset,
                                  l.ro_props_offset,
                                  l.w_props_offset,
                                  l.program_descriptor_offset,
                                  l.block_size,
                                  l.descriptor_region_size};
        for (int f = 0; f < 15; f++)
            EXPECT_EQ(got[f], c.expect[f]) << "row " << row << " field " << f;
        EXPECT_EQ(l.local_storage_offset, 0u);
        EXPECT_EQ(l.ubo_table_size, 8 * c.sizes.size());
        EXPECT_EQ(l.aux_job_a_offset, l.program_descriptor_offset + 64);
        EXPECT_EQ(l.aux_job_b_offset, l.program_descriptor_offset + 128);
        EXPECT_EQ(l.aux_data_offset, l.program_descriptor_offset + 184);
        EXPECT_EQ(l.extra_job_offset, l.program_descriptor_offset + 256);
        EXPECT_EQ(l.buffer_count, c.sizes.size());
        EXPECT_EQ(l.push_words, c.np);
        row++;
    }
}

// Over a grid of counts: the regions are aligned, in order, and none
// overlaps the next.
TEST(VclPayloadLayout, RegionsAreAlignedAndDisjoint)
{
    const std::vector<std::vector<uint64_t>> size_sets = {{}, {16}, {24, 8}, {0, 0, 0}, {4096, 16, 48, 16, 32}};
    for (const auto &sizes : size_sets)
        for (uint32_t np : {0u, 1u, 5u})
            for (uint32_t nt : {0u, 1u, 3u})
                for (uint32_t ni : {0u, 2u, 5u})
                    for (uint32_t ns : {0u, 1u, 4u}) {
                        vcl_payload_layout_inputs in = {
                            static_cast<uint32_t>(sizes.size()), sizes.data(), np, nt, ni, ns};
                        vcl_payload_layout l;
                        ASSERT_EQ(vcl_payload_layout_from_counts(&l, &in), VCL_STATUS_SUCCESS);
                        uint64_t total = 0;
                        for (uint64_t s : sizes)
                            total += s;
                        EXPECT_EQ(l.job_offset % 64, 0u);
                        EXPECT_GE(l.job_offset, 48 + 8 * sizes.size());
                        EXPECT_LT(l.job_offset, 48 + 8 * sizes.size() + 64);
                        EXPECT_EQ(l.ubo_data_size, total);
                        struct Region {
                            uint32_t offset, count, entry, align;
                        };
                        const Region regions[] = {
                            {l.ubo_data_offset, total != 0 ? 1u : 0u, static_cast<uint32_t>(total), 1},
                            {l.push_offset, np, 8, 16},
                            {l.texture_offset, nt, 32, 32},
                            {l.sampler_offset, ns, 32, 32},
                            {l.image_offset, ni, 32, 32},
                            {l.image_buffer_offset, ni, 8, 8},
                            {l.ro_props_offset, nt, 28, 16},
                            {l.w_props_offset, ni, 28, 16},
                            {l.program_descriptor_offset, 1, 296, 64},
                        };
                        uint64_t end = l.job_offset + 192;
                        for (const Region &r : regions) {
                            if (r.count == 0) {
                                EXPECT_EQ(r.offset, 0u);
                                continue;
                            }
                            EXPECT_EQ(r.offset % r.align, 0u);
                            EXPECT_GE(r.offset, end);
                            EXPECT_LT(r.offset, end + r.align);
                            end = r.offset + uint64_t(r.count) * r.entry;
                        }
                        EXPECT_EQ(l.uniform_end, np != 0 ? l.push_offset + 8 * np : l.job_offset + 192 + total);
                        EXPECT_EQ(l.block_size, end);
                        EXPECT_EQ(l.descriptor_region_size, l.block_size - l.uniform_end);
                        if (total != 0)
                            EXPECT_EQ(l.argument_region_size, l.uniform_end - l.ubo_data_offset);
                        else
                            EXPECT_EQ(l.argument_region_size, 0u);
                    }
}

TEST(VclPayloadLayout, UnknownOrOversizedBuffers)
{
    const std::vector<std::vector<uint64_t>> failing = {
        {0xFFFFFFFFull}, {16, 0xFFFFFFFFull}, {0x100000000ull}, {0xFFFFFFF0ull}, {0x80000000ull, 0x80000000ull}};
    for (const auto &sizes : failing) {
        vcl_payload_layout_inputs in = {static_cast<uint32_t>(sizes.size()), sizes.data(), 0, 0, 0, 0};
        vcl_payload_layout l;
        EXPECT_EQ(vcl_payload_layout_from_counts(&l, &in), VCL_STATUS_INVALID_PROGRAM_EXECUTABLE) << sizes[0];
    }
    const uint64_t large = 0xFFFF0000ull;
    vcl_payload_layout_inputs in = {1, &large, 0, 0, 0, 0};
    vcl_payload_layout l;
    EXPECT_EQ(vcl_payload_layout_from_counts(&l, &in), VCL_STATUS_SUCCESS);
}

TEST(VclPayloadLayout, CountsOfAKernelRecord)
{
    cpom_cl_kernel k{};
    cpom_cl_kernel_arg args[7] = {};
    const uint32_t kinds[7] = {CPOM_CL_ARG_SAMPLER, 1, 2, 3, 22, CPOM_CL_ARG_UNIFORM, 30};
    for (int i = 0; i < 7; i++)
        args[i].kind = kinds[i];
    uint64_t sizes[2] = {16, 40};
    k.args = args;
    k.arg_count = 7;
    k.constant_buffer_count = 2;
    k.constant_buffer_sizes = sizes;
    k.register_preload_units = 3;
    k.constant_sampler_count = 1;
    vcl_payload_layout got, want;
    ASSERT_EQ(vcl_payload_layout_compute(&got, &k), VCL_STATUS_SUCCESS);
    // Read-only 1 and 22; write-only 2; read-write 3 takes two slots.
    vcl_payload_layout_inputs in = {2, sizes, 3, 2, 3, 2};
    ASSERT_EQ(vcl_payload_layout_from_counts(&want, &in), VCL_STATUS_SUCCESS);
    EXPECT_EQ(memcmp(&got, &want, sizeof got), 0);
    sizes[1] = VCL_PAYLOAD_UNKNOWN_SIZE;
    EXPECT_EQ(vcl_payload_layout_compute(&got, &k), VCL_STATUS_INVALID_PROGRAM_EXECUTABLE);
}

TEST(VclPayloadEncoding, UniformBufferEntriesAndRebasing)
{
    EXPECT_EQ(vcl_payload_ubo_entry(0x10000, 64), (0x1000ull << 12) | 3);
    EXPECT_EQ(vcl_payload_ubo_entry(0x123450, 0x10000), (0x12345ull << 12) | 0xFFF);
    EXPECT_EQ(vcl_payload_ubo_entry(0x20, 8), (0x2ull << 12) | 0xFFF);

    const uint64_t source = 0x7F0000200000ull;
    uint64_t table[3] = {vcl_payload_ubo_entry(source + 256, 48), vcl_payload_ubo_entry(source + 304, 16),
                         (vcl_payload_ubo_entry(source + 320, 4096) & ~0xFFFull) | 0xABC};
    const uint64_t before[3] = {table[0], table[1], table[2]};
    struct Move {
        int64_t distance;
    };
    for (Move m : {Move{0x1000}, Move{-0x100000}, Move{0x7F000}, Move{0}}) {
        uint64_t moved[3] = {before[0], before[1], before[2]};
        vcl_payload_rebase_table(moved, 3, m.distance);
        const uint64_t offsets[3] = {256, 304, 320};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ((moved[i] >> 12) << 4, source + offsets[i] + static_cast<uint64_t>(m.distance))
                << m.distance << " " << i;
            EXPECT_EQ(moved[i] & 0xFFF, before[i] & 0xFFF) << m.distance << " " << i;
        }
    }
    vcl_payload_rebase_table(table, 0, 0x1000);
    EXPECT_EQ(table[0], before[0]);
}

TEST(VclPayloadEncoding, ConstantSamplers)
{
    struct Case {
        uint32_t flags;
        uint8_t wrap;
        uint8_t byte3;
    };
    const Case cases[] = {
        {6 | 0x10, 8, 0x18},      // repeat, nearest
        {6 | 0x20 | 1, 8, 0xC2},  // repeat, linear, normalized
        {2 | 0x10, 9, 0x19},      // clamp to edge
        {4 | 0x20, 11, 0xC0},     // clamp
        {8 | 0x10 | 1, 12, 0x1A}, // mirrored repeat
        {0 | 0x10, 11, 0x18},     // none
    };
    for (const Case &c : cases) {
        uint8_t d[32];
        memset(d, 0xEE, sizeof d);
        vcl_payload_constant_sampler(c.flags, d);
        EXPECT_EQ(d[0], 1) << c.flags;
        EXPECT_EQ(d[1], static_cast<uint8_t>(c.wrap << 4 | c.wrap)) << c.flags;
        EXPECT_EQ(d[2] & 0xF, c.wrap) << c.flags;
        EXPECT_EQ(d[3], c.byte3) << c.flags;
        for (int i = 4; i < 32; i++)
            EXPECT_EQ(d[i], 0) << c.flags << " byte " << i;
    }
}

TEST(VclPayloadEncoding, LocalStorageDescriptor)
{
    uint8_t d[32];
    memset(d, 0xFF, sizeof d);
    vcl_payload_write_local_storage(d, nullptr, nullptr);
    uint32_t w0, w1;
    uint64_t thread_address, workgroup_address;
    memcpy(&w0, d, 4);
    memcpy(&w1, d + 4, 4);
    memcpy(&thread_address, d + 8, 8);
    memcpy(&workgroup_address, d + 16, 8);
    EXPECT_EQ(w0, 0xFFFFFFE0u); // size code 0, other bits kept
    EXPECT_EQ(w1, (0xFFFFFFFFu & ~0x1F7Fu) | 31u);
    EXPECT_EQ(thread_address, 0u);
    EXPECT_EQ(workgroup_address, 0u);
    EXPECT_EQ(d[24], 0xFF);

    vcl_storage_block thread_block = {}, workgroup_block = {};
    thread_block.memory.address = 0x5000;
    workgroup_block.memory.address = 0x90000;
    vcl_storage_reservation thread = {}, workgroup = {};
    thread.block = &thread_block;
    thread.size_code = 5;
    workgroup.block = &workgroup_block;
    workgroup.size_base = 2;
    workgroup.size_scale = 9;
    workgroup.instances_log2 = 4;
    memset(d, 0, sizeof d);
    vcl_payload_write_local_storage(d, &thread, &workgroup);
    memcpy(&w0, d, 4);
    memcpy(&w1, d + 4, 4);
    memcpy(&thread_address, d + 8, 8);
    memcpy(&workgroup_address, d + 16, 8);
    EXPECT_EQ(w0, 5u);
    EXPECT_EQ(w1, 4u | 2u << 5 | 9u << 8);
    EXPECT_EQ(thread_address, 0x5000u);
    EXPECT_EQ(workgroup_address, 0x90000u);
}

} // namespace
