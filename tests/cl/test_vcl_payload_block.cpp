// Payload blocks in GPU memory: the first block's uniform-buffer table,
// constant samplers and local-storage descriptor, template copies and
// chained copies with their tables moved along, and argument writes of a
// device kernel reaching every block through the chain target.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>

#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_payload_block.h"
#include "cl/src/vexa_vcl_sampler_descriptor.h"
#include "cl/src/vexa_vcl_status.h"
#include "tests/cl/vcl_test_util.h"

namespace {

uint64_t word(const uint8_t *at)
{
    uint64_t v;
    memcpy(&v, at, sizeof v);
    return v;
}

uint64_t address_of(const uint8_t *p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

class VclPayloadBlockTest : public VclTest {
  protected:
    void SetUp() override
    {
        VclTest::SetUp();
        ctx_ = cctx_device_context_create(CCTX_API_OPENCL);
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(
            cmem_gpu_heap_init(&heap_, ctx_, 14, 0x200F | CCTX_MEM_CHANNEL_FLAGS(CCTX_CHANNEL_CL_COMMAND_PAYLOADS)),
            0u);
        heap_made_ = true;
        // Two buffers of 48 and 32 bytes, a by-value int4 at the start of
        // the first, two constant samplers.
        value_.name = "value";
        value_.kind = CPOM_CL_INT;
        value_.allocated = 1;
        value_.upload = 1;
        value_.slot_count = 1;
        value_.first_slot = 0;
        value_.byte_size = 16;
        value_.basic.scalar_size = 2;
        value_.basic.vector_size = 4;
        list_[0] = &value_;
        element_ = {0, 16, 0, 0, &value_, 0, nullptr, 1};
        slot_ = {&element_, CPOM_CL_SLOT_UNIFORM};
        arg_.kind = CPOM_CL_ARG_UNIFORM;
        arg_.uniform = &value_;
        samplers_[0] = {0, VCL_CLK_ADDRESS_REPEAT | VCL_CLK_FILTER_NEAREST};
        samplers_[1] = {1, VCL_CLK_ADDRESS_CLAMP_TO_EDGE | VCL_CLK_FILTER_LINEAR | 1};
        kernel_.uniforms = {1, list_};
        kernel_.slots.uniforms = {1, &slot_};
        kernel_.constant_buffer_count = 2;
        kernel_.constant_buffer_sizes = sizes_;
        kernel_.constant_sampler_count = 2;
        kernel_.constant_samplers = samplers_;
        kernel_.args = &arg_;
        kernel_.arg_count = 1;
        ASSERT_EQ(vcl_payload_layout_compute(&layout_, &kernel_), VCL_STATUS_SUCCESS);
    }
    void TearDown() override
    {
        vcl_payload_chain_free(chain_);
        vcl_payload_block_free(loose_);
        if (heap_made_)
            cmem_gpu_heap_term(&heap_);
        if (ctx_ != nullptr)
            cctx_release(ctx_);
        VclTest::TearDown();
    }

    cctx_device_context *ctx_ = nullptr;
    cmem_gpu_heap heap_;
    bool heap_made_ = false;
    cpom_cl_type value_ = {};
    cpom_cl_type *list_[1] = {};
    cpom_cl_uniform_element element_ = {};
    cpom_cl_slot slot_ = {};
    cpom_cl_kernel_arg arg_ = {};
    cpom_cl_constant_sampler samplers_[2] = {};
    uint64_t sizes_[2] = {48, 32};
    cpom_cl_kernel kernel_{};
    vcl_payload_layout layout_ = {};
    uint8_t *chain_ = nullptr;
    uint8_t *loose_ = nullptr;
};

TEST_F(VclPayloadBlockTest, FirstBlock)
{
    ASSERT_EQ(vcl_payload_make_first_block(&heap_, &layout_, &kernel_, nullptr, nullptr, &chain_), VCL_STATUS_SUCCESS);
    ASSERT_NE(chain_, nullptr);
    EXPECT_EQ(address_of(chain_) % 128, 0u);
    EXPECT_EQ(vcl_payload_block_next(chain_), nullptr);
    const uint64_t data = address_of(chain_) + layout_.ubo_data_offset;
    EXPECT_EQ(word(chain_ + layout_.ubo_table_offset), (data >> 4) << 12 | 2);
    EXPECT_EQ(word(chain_ + layout_.ubo_table_offset + 8), ((data + 48) >> 4) << 12 | 1);
    const uint8_t *repeat = chain_ + layout_.sampler_offset;
    EXPECT_EQ(repeat[0], 1);
    EXPECT_EQ(repeat[1], 0x88); // wrap 8 in S and T
    EXPECT_EQ(repeat[2], 8);    // and R
    EXPECT_EQ(repeat[3], 0x18);
    const uint8_t *edge = chain_ + layout_.sampler_offset + 32;
    EXPECT_EQ(edge[1], 0x99);
    EXPECT_EQ(edge[3], 0xC0 | 0x2 | 0x1);
    uint32_t storage_word;
    memcpy(&storage_word, chain_ + 4, 4);
    EXPECT_EQ(storage_word, 31u); // no workgroup storage
    for (uint32_t i = layout_.ubo_data_offset; i < layout_.uniform_end; i++)
        ASSERT_EQ(chain_[i], 0) << i;

    // A sampler slot past the table is left out, not written over the next
    // region.
    samplers_[1].address = 2;
    vcl_payload_chain_free(chain_);
    chain_ = nullptr;
    ASSERT_EQ(vcl_payload_make_first_block(&heap_, &layout_, &kernel_, nullptr, nullptr, &chain_), VCL_STATUS_SUCCESS);
    for (uint32_t i = layout_.sampler_offset + 32; i < layout_.block_size; i++)
        ASSERT_EQ(chain_[i], 0) << i;
}

TEST_F(VclPayloadBlockTest, CopiesMoveTheirTables)
{
    ASSERT_EQ(vcl_payload_make_first_block(&heap_, &layout_, &kernel_, nullptr, nullptr, &chain_), VCL_STATUS_SUCCESS);
    // Other data in the low bits of the entries travels unchanged.
    uint64_t marked = (word(chain_ + layout_.ubo_table_offset) & ~0xFFFull) | 0xABC;
    memcpy(chain_ + layout_.ubo_table_offset, &marked, 8);
    chain_[layout_.ubo_data_offset] = 0x5A;

    ASSERT_EQ(vcl_payload_copy_from_template(&heap_, &layout_, chain_, nullptr, nullptr, &loose_), VCL_STATUS_SUCCESS);
    EXPECT_EQ(vcl_payload_block_next(loose_), nullptr);
    EXPECT_EQ(word(loose_ + layout_.ubo_table_offset),
              ((address_of(loose_) + layout_.ubo_data_offset) >> 4) << 12 | 0xABC);
    EXPECT_EQ(word(loose_ + layout_.ubo_table_offset + 8),
              ((address_of(loose_) + layout_.ubo_data_offset + 48) >> 4) << 12 | 1);
    EXPECT_EQ(loose_[layout_.ubo_data_offset], 0x5A);
    EXPECT_EQ(memcmp(loose_ + layout_.sampler_offset, chain_ + layout_.sampler_offset, 64), 0);

    uint8_t *second = nullptr, *middle = nullptr;
    ASSERT_EQ(vcl_payload_copy_block(&heap_, &layout_, chain_, chain_, &second), VCL_STATUS_SUCCESS);
    ASSERT_EQ(vcl_payload_copy_block(&heap_, &layout_, chain_, chain_, &middle), VCL_STATUS_SUCCESS);
    EXPECT_EQ(vcl_payload_block_next(chain_), middle);
    EXPECT_EQ(vcl_payload_block_next(middle), second);
    EXPECT_EQ(vcl_payload_block_next(second), nullptr);
    for (const uint8_t *b : {second, middle}) {
        EXPECT_EQ(word(b + layout_.ubo_table_offset) >> 12, (address_of(b) + layout_.ubo_data_offset) >> 4);
        EXPECT_EQ(word(b + layout_.ubo_table_offset) & 0xFFF, 0xABCu);
        EXPECT_EQ(b[layout_.ubo_data_offset], 0x5A);
    }
    // Flushing walks the whole chain and leaves its contents as they are.
    EXPECT_EQ(vcl_payload_flush(chain_), VCL_STATUS_SUCCESS);
    EXPECT_EQ(vcl_payload_flush(nullptr), VCL_STATUS_SUCCESS);
    EXPECT_EQ(second[layout_.ubo_data_offset], 0x5A);
    EXPECT_EQ(vcl_payload_block_next(middle), second);
}

TEST_F(VclPayloadBlockTest, DeviceKernelWritesReachEveryBlock)
{
    ASSERT_EQ(vcl_payload_make_first_block(&heap_, &layout_, &kernel_, nullptr, nullptr, &chain_), VCL_STATUS_SUCCESS);
    uint8_t *second = nullptr;
    ASSERT_EQ(vcl_payload_copy_block(&heap_, &layout_, chain_, chain_, &second), VCL_STATUS_SUCCESS);
    vcl_payload_interface_table *table = nullptr;
    cmem_heap *host = &vclp_state(ctx_)->memory.heap;
    ASSERT_EQ(vcl_payload_interface_table_build(host, &kernel_, &layout_, &table), VCL_STATUS_SUCCESS);
    std::unique_ptr<vcl_payload_interface_table, void (*)(vcl_payload_interface_table *)> owned(
        table, vcl_payload_interface_table_destroy);

    vcl_device_kernel dk;
    ASSERT_EQ(vcl_device_kernel_build_args(&dk, host, &kernel_), VCL_STATUS_SUCCESS);
    vcl_payload_chain_target target = {chain_, table};
    dk.payload_ops = &vcl_payload_chain_target_ops;
    dk.payload_target = &target;
    const int32_t value[4] = {11, 22, 33, 44};
    ASSERT_EQ(dk.set_arg_value(0, value), VCL_STATUS_SUCCESS);
    for (const uint8_t *b : {static_cast<const uint8_t *>(chain_), static_cast<const uint8_t *>(second)})
        EXPECT_EQ(memcmp(b + layout_.ubo_data_offset, value, 16), 0);
}

} // namespace
