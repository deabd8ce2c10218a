// The payload's interface table from a hand-made kernel record, its checks
// of the places a record claims, and the writers over a chain of two
// blocks in host memory (a block's CPU and GPU addresses are one).

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_payload_table.h"
#include "cl/src/vexa_vcl_status.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Builds an interface table from a small, self-consistent kernel record and compares its entries
// with positions worked out from the computed layout. The layout must be computed first, because
// the table builder takes it, and the writers in turn take entries of the finished table.
// Arguments fill the front of the table and interface symbols follow, so with five arguments
// symbol n is entry 5 + n. The refusal test spoils one field of a fresh record per case, and the
// last test reads back what the writers stored.
TEST(VclPayloadSymbols, NamesInOrder)
{
    EXPECT_STREQ(vcl_interface_symbol_name(0), "__bifl_global_offset_plus_hdsdv_offset");
    EXPECT_STREQ(vcl_interface_symbol_name(7), "__bifl_work_dim");
    EXPECT_STREQ(vcl_interface_symbol_name(VCL_SYMBOL_SAMPLER_ARRAY), "__bifl_sampler_array");
    EXPECT_STREQ(vcl_interface_symbol_name(VCL_SYMBOL_PSV_STRUCT_PTR), "__bifl_psv_struct_ptr");
    EXPECT_STREQ(vcl_interface_symbol_name(19), "__bifl_dse_commit_ptr");
    // Twenty is the first index past the names, and the lookup answers it with null instead of
    // reading on.
    EXPECT_EQ(vcl_interface_symbol_name(20), nullptr);
    // The compiler's names themselves, not a copy that could drift.
    for (uint32_t i = 0; i < VCL_INTERFACE_SYMBOL_COUNT; i++)
        EXPECT_EQ(vcl_interface_symbol_name(i), clcc::bifl_interface_symbol_names[i]) << i;
    EXPECT_EQ(VCL_SYMBOL_PSV_CONST_INIT, uint32_t{clcc::bifl_psv_const_init});
}

// A record with two uniform buffers (64 and 32 bytes), two push words, a
// value argument, a sampler and three images, and three interface symbols.
struct Record {
    cpom_cl_type nodes[4] = {};
    cpom_cl_type *list[4] = {};
    cpom_cl_uniform_element elements[4] = {};
    cpom_cl_register_range ranges[2] = {};
    cpom_cl_slot slots[4] = {};
    cpom_cl_kernel_arg args[5] = {};
    uint64_t sizes[2] = {64, 32};
    cpom_cl_register_preload preloads[1] = {};
    cpom_cl_kernel kernel{};

    // The lists, elements, slots and kernel hold pointers into this same object, so a copied
    // Record would still point into the one it was copied from. The tests build it in place and
    // pass it by reference.
    Record()
    {
        const char *names[4] = {"value", "__bifl_global_size", "__bifl_sampler_array", "__bifl_work_dim"};
        const uint32_t bytes[4] = {16, 8, 8, 4};
        const uint32_t buffers[4] = {0, 1, 1, 0};
        const uint32_t offsets[4] = {0, 8, 16, 0};
        for (int i = 0; i < 4; i++) {
            nodes[i].name = names[i];
            nodes[i].kind = CPOM_CL_INT;
            nodes[i].allocated = 1;
            nodes[i].upload = i == 3 ? 0 : 1; // the work dimension lives only in a push word
            nodes[i].slot_count = 1;
            nodes[i].first_slot = i;
            nodes[i].byte_size = bytes[i];
            list[i] = &nodes[i];
            elements[i] = {0, bytes[i], buffers[i], offsets[i], &nodes[i], 0, nullptr, nodes[i].upload};
            slots[i] = {&elements[i], CPOM_CL_SLOT_UNIFORM};
        }
        // The value's bytes 4 to 8 go to push bytes 8 to 12; push words here are 8 bytes, so that
        // is the first half of word 1.
        ranges[0] = {8, 12, 4, 4}; // the global size's second half, also in push word 1
        elements[1].range_count = 1;
        elements[1].ranges = &ranges[0];
        ranges[1] = {0, 0, 4, 0};
        elements[3].range_count = 1;
        elements[3].ranges = &ranges[1];
        kernel.uniforms = {4, list};
        kernel.slots.uniforms = {4, slots};
        kernel.constant_buffer_count = 2;
        kernel.constant_buffer_sizes = sizes;
        // Two units make 16 push bytes, so the range at 8 with size 4 fits, while the same range
        // moved to 13 would end at 17.
        kernel.register_preload_units = 2;
        kernel.constant_sampler_count = 1;
        // The constant lands in push bytes 4 to 8, the gap between the work dimension at 0 and the
        // global size's half at 8.
        preloads[0] = {0xA1B2C3D4u, 4, 4};
        kernel.register_preload_count = 1;
        kernel.register_preloads = preloads;
        const uint32_t kinds[5] = {CPOM_CL_ARG_UNIFORM, CPOM_CL_ARG_SAMPLER, 1, 2, 3};
        // The sampler has slot 1, which puts it 32 bytes into the sampler table. The last image
        // has slot 1 because the writable image before it holds slot 0.
        const int32_t arg_slots[5] = {0, 1, 0, 0, 1};
        for (int i = 0; i < 5; i++) {
            args[i].kind = kinds[i];
            args[i].first_slot_value = arg_slots[i];
            args[i].flag = 1;
        }
        args[0].uniform = &nodes[0];
        kernel.args = args;
        kernel.arg_count = 5;
    }
};

class VclPayloadTableTest : public VclTest {
  protected:
    void SetUp() override
    {
        VclTest::SetUp();
        ctx_ = cctx_device_context_create(CCTX_API_OPENCL);
        ASSERT_NE(ctx_, nullptr);
        heap_ = &vclp_state(ctx_)->memory.heap;
    }
    void TearDown() override
    {
        // The table was built with the context's heap, so it goes before the context. A test that
        // never built one passes null here.
        vcl_payload_interface_table_destroy(table_);
        for (void *b : blocks_)
            free(b);
        if (ctx_ != nullptr)
            cctx_release(ctx_);
        VclTest::TearDown();
    }
    // Returns the address just past the payload header, as the writers expect. The start of the
    // allocation is what goes into blocks_, since that is the pointer free needs.
    uint8_t *block(uint32_t size)
    {
        void *b = aligned_alloc(128, VCL_PAYLOAD_HEADER_SIZE + ((size + 127) & ~127u));
        blocks_.push_back(b);
        // Zeroed so that the header's link and the bytes no writer touches have a known value.
        memset(b, 0, VCL_PAYLOAD_HEADER_SIZE + size);
        return static_cast<uint8_t *>(b) + VCL_PAYLOAD_HEADER_SIZE;
    }

    cctx_device_context *ctx_ = nullptr;
    cmem_heap *heap_ = nullptr;
    vcl_payload_interface_table *table_ = nullptr;
    std::vector<void *> blocks_;
};

TEST_F(VclPayloadTableTest, EntriesByClass)
{
    Record r;
    vcl_payload_layout l;
    ASSERT_EQ(vcl_payload_layout_compute(&l, &r.kernel), VCL_STATUS_SUCCESS);
    ASSERT_EQ(vcl_payload_interface_table_build(heap_, &r.kernel, &l, &table_), VCL_STATUS_SUCCESS);
    // Five arguments plus twenty symbols; symbols the kernel doesn't use still have an entry,
    // marked not present.
    ASSERT_EQ(table_->count, 25u);
    const vcl_payload_interface_entry *e = table_->entries;
    struct Case {
        uint32_t entry;
        uint8_t present, entry_class;
        uint32_t offsets[5];
        uint32_t scatter;
    };
    // Buffer 1 starts after the 64 bytes of buffer 0, so the global size at offset 8 is at 64 + 8
    // = 72 and the sampler array at 64 + 16 = 80. The read-write image takes two descriptors of 32
    // bytes and two buffer entries of 8, but one property block of 28. The work dimension has no
    // buffer place, so its offset is 0 and its scatter carries the value.
    const Case cases[] = {
        {0, 1, VCL_PAYLOAD_CLASS_VALUE, {l.ubo_data_offset, 16}, 0},
        {1, 1, VCL_PAYLOAD_CLASS_SAMPLER, {l.sampler_offset + 32}, 0},
        {2, 1, VCL_PAYLOAD_CLASS_READ_IMAGE, {l.texture_offset, l.ro_props_offset}, 0},
        {3, 1, VCL_PAYLOAD_CLASS_WRITABLE_IMAGE, {l.image_offset, l.image_buffer_offset, l.w_props_offset}, 0},
        {4,
         1,
         VCL_PAYLOAD_CLASS_WRITABLE_IMAGE,
         {l.image_offset + 32, l.image_offset + 64, l.image_buffer_offset + 8, l.image_buffer_offset + 16,
          l.w_props_offset + 28},
         0},
        {5 + 3, 1, VCL_PAYLOAD_CLASS_VALUE, {l.ubo_data_offset + 64 + 8, 8}, 1},
        {5 + 7, 1, VCL_PAYLOAD_CLASS_VALUE, {0, 4}, 1},
        {5 + 12, 1, VCL_PAYLOAD_CLASS_VALUE, {l.ubo_data_offset + 64 + 16, 8}, 0},
        {5 + 0, 0, 0, {0}, 0},
        {5 + 15, 0, 0, {0}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(e[c.entry].present, c.present) << c.entry;
        EXPECT_EQ(e[c.entry].entry_class, c.entry_class) << c.entry;
        // Offsets a case leaves out are zero, so this also requires the unused ones in the entry
        // to be zero.
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(e[c.entry].offsets[i], c.offsets[i]) << c.entry << " offset " << i;
        EXPECT_EQ(e[c.entry].scatter_count, c.scatter) << c.entry;
    }
    EXPECT_EQ(e[8].scatter[0].payload_offset, l.push_offset + 8);
    EXPECT_EQ(e[8].scatter[0].source_offset, 4u);
    EXPECT_EQ(e[8].scatter[0].size, 4u);
    EXPECT_EQ(e[12].scatter[0].payload_offset, l.push_offset);
}

TEST_F(VclPayloadTableTest, PlacesOutsideTheirStorageAreRefused)
{
    struct Case {
        const char *what;
        void (*spoil)(Record &);
    };
    // Each case breaks one bound: 28 + 8 = 36 runs past the 32-byte buffer, index 2 follows the
    // last of two buffers, 13 + 4 = 17 exceeds 16 push bytes, and 1 + 4 = 5 exceeds the 4-byte
    // work dimension.
    const Case cases[] = {
        {"past its buffer", [](Record &r) { r.elements[1].byte_offset = 28; }},
        {"unknown buffer", [](Record &r) { r.elements[0].buffer_index = 2; }},
        {"past the push words", [](Record &r) { r.ranges[0].register_offset = 13; }},
        {"past the value", [](Record &r) { r.ranges[1].symbol_offset = 1; }},
        {"no push words", [](Record &r) { r.kernel.register_preload_units = 0; }},
    };
    for (const Case &c : cases) {
        Record r;
        c.spoil(r);
        vcl_payload_layout l;
        // The layout still succeeds on a spoiled record, so the refusal comes from the table
        // builder.
        ASSERT_EQ(vcl_payload_layout_compute(&l, &r.kernel), VCL_STATUS_SUCCESS) << c.what;
        // A non-null start value shows that a failed build sets the result to null itself.
        vcl_payload_interface_table *t = reinterpret_cast<vcl_payload_interface_table *>(1);
        EXPECT_EQ(vcl_payload_interface_table_build(heap_, &r.kernel, &l, &t), VCL_STATUS_INVALID_PROGRAM_EXECUTABLE)
            << c.what;
        EXPECT_EQ(t, nullptr) << c.what;
    }
}

TEST_F(VclPayloadTableTest, WritersOverAChain)
{
    Record r;
    vcl_payload_layout l;
    ASSERT_EQ(vcl_payload_layout_compute(&l, &r.kernel), VCL_STATUS_SUCCESS);
    ASSERT_EQ(vcl_payload_interface_table_build(heap_, &r.kernel, &l, &table_), VCL_STATUS_SUCCESS);
    uint8_t *first = block(l.block_size);
    // The second block ends at uniform_end, which is enough for the uniform data and push words
    // that value writes repeat in each block of the chain.
    uint8_t *second = block(l.uniform_end);
    vcl_payload_block_set_next(first, second);
    vcl_payload_block_set_next(second, nullptr);
    EXPECT_EQ(vcl_payload_block_next(first), second);
    EXPECT_EQ(vcl_payload_block_next(second), nullptr);
    const vcl_payload_interface_entry *e = table_->entries;

    const int32_t value[4] = {7, 8, 9, 10};
    vcl_payload_write_value(first, &e[0], value);
    const uint32_t size[2] = {0x11111111u, 0x22222222u};
    vcl_payload_write_value(first, &e[5 + 3], size);
    const uint32_t dim = 3;
    vcl_payload_write_value(first, &e[5 + 7], &dim);
    for (uint8_t *b : {first, second}) {
        EXPECT_EQ(memcmp(b + l.ubo_data_offset, value, 16), 0);
        EXPECT_EQ(memcmp(b + l.ubo_data_offset + 72, size, 8), 0);
        uint32_t push[4];
        memcpy(push, b + l.push_offset, sizeof push);
        EXPECT_EQ(push[0], 3u);
        // The push area is read as 4-byte words here, so byte offset 8 is index 2, holding the
        // upper half of the global size.
        EXPECT_EQ(push[2], 0x22222222u);
    }

    // The four patterns use separate byte ranges without zeros (from 0x01, 0x40, 0x80 and 0xC0),
    // so swapped sources or a skipped copy would show.
    uint8_t sampler[32], texture[32], properties[28], descriptors[64];
    for (int i = 0; i < 64; i++) {
        if (i < 32) {
            sampler[i] = static_cast<uint8_t>(i + 1);
            texture[i] = static_cast<uint8_t>(0x40 + i);
        }
        if (i < 28)
            properties[i] = static_cast<uint8_t>(0x80 + i);
        descriptors[i] = static_cast<uint8_t>(0xC0 ^ i);
    }
    vcl_payload_write_sampler(first, &e[1], sampler);
    EXPECT_EQ(memcmp(first + l.sampler_offset + 32, sampler, 32), 0);
    // An entry of another class must leave the payload as it was; the value written earlier is
    // still there.
    vcl_payload_write_sampler(first, &e[0], sampler); // not a sampler entry
    EXPECT_EQ(memcmp(first + l.ubo_data_offset, value, 16), 0);

    vcl_payload_write_read_image(first, &e[2], texture, properties);
    EXPECT_EQ(memcmp(first + l.texture_offset, texture, 32), 0);
    EXPECT_EQ(memcmp(first + l.ro_props_offset, properties, 28), 0);

    vcl_payload_write_image_views(first, &e[3], texture, 0x123456400ull, 0x2AB, properties);
    uint64_t buffer_entry;
    memcpy(&buffer_entry, first + l.image_buffer_offset, 8);
    // The entry combines address and low bits: 0x123456400 with 0x2AB gives 0x1234566AB.
    EXPECT_EQ(buffer_entry, 0x1234566ABull);
    EXPECT_EQ(memcmp(first + l.w_props_offset, properties, 28), 0);

    const uint64_t entries[2] = {0x1000, 0x2000};
    vcl_payload_write_read_write_image(first, &e[4], descriptors, entries, properties);
    EXPECT_EQ(memcmp(first + l.image_offset + 32, descriptors, 64), 0);
    uint64_t pair[2];
    memcpy(pair, first + l.image_buffer_offset + 8, 16);
    EXPECT_EQ(pair[0], 0x1000u);
    EXPECT_EQ(pair[1], 0x2000u);
    EXPECT_EQ(memcmp(first + l.w_props_offset + 28, properties, 28), 0);

    // Fills what comes from the kernel instead of an argument: the sampler table's address and the
    // constant push words.
    vcl_payload_write_tables(first, &l, table_, &r.kernel);
    // Both blocks must name the first block's table, because the samplers were written there
    // alone.
    const uint64_t sampler_table = reinterpret_cast<uintptr_t>(first) + l.sampler_offset;
    for (uint8_t *b : {first, second}) {
        uint64_t address;
        memcpy(&address, b + l.ubo_data_offset + 80, 8);
        EXPECT_EQ(address, sampler_table);
        uint32_t preload;
        memcpy(&preload, b + l.push_offset + 4, 4);
        EXPECT_EQ(preload, 0xA1B2C3D4u);
    }
}

} // namespace
