// Dispatch payloads on the per-context data of a real context: the pool
// whose head takes every argument write, dispatches that keep the values
// they were taken with, clones and refreshes, storage reservations and
// their descriptor, the device kernel's interface values and image writes,
// program-scope variables with relocation, device kernels made from a
// program and the dispatch preparation with its variant instances.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cl/src/vexa_vcl_clcc_program.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_gpu_props.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_payload_block.h"
#include "cl/src/vexa_vcl_status.h"
#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "tests/cl/vcl_test_kernels.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Goes through memcpy because the fields read sit at arbitrary byte offsets in a block. A cast to
// uint64_t * could break the alignment and aliasing rules. The bytes come back in the host's
// order.
uint64_t word(const uint8_t *at)
{
    uint64_t v;
    memcpy(&v, at, sizeof v);
    return v;
}

uint32_t word32(const uint8_t *at)
{
    uint32_t v;
    memcpy(&v, at, sizeof v);
    return v;
}

// Turns a CPU pointer into the number expected in a descriptor. The checks that use it hold only
// while a payload block has the same address for the CPU and the GPU.
uint64_t address_of(const uint8_t *p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// Carries just an address and a size, with no memory behind them, so cpu_pointer() is null.
// destroy() does nothing, which lets a test keep the object on its stack.
class TestBacking final : public vcl_mem_backing {
  public:
    TestBacking(uint64_t address, uint64_t size) : address_(address), size_(size) {}
    void *cpu_pointer() override { return nullptr; }
    uint64_t gpu_address() override { return address_; }
    uint64_t content_size() override { return size_; }
    void destroy() override {}

  private:
    uint64_t address_, size_;
};

// A per-device program whose compiler reports program-scope variables of a
// given size.
class SizedProgram final : public vcl_clcc_program {
  public:
    // Sets up the mutex and the symbol dictionary by hand and records both in the flags beside
    // them. The globals test later looks up an entry in this dictionary.
    SizedProgram(cctx_device_context *ctx, uint64_t size) : vcl_clcc_program(ctx), size_(size)
    {
        mutex_made = pthread_mutex_init(&mutex, nullptr) == 0;
        cutils_strdict_init(&symbols, ctx, vcl_heap_dict_alloc, vcl_heap_dict_free);
        symbols_made = true;
    }
    uint64_t get_global_variable_total_size() override { return size_; }

  private:
    uint64_t size_;
};

// Sizes missing from the vectors become 1, so record_of(2, {4, 4}, {2, 2}) gives global 4, 4, 1
// and local 2, 2, 1. A zero that is passed in stays zero, and the variant tests use a local size
// of 0 to have the group chosen for the dispatch. dims is not checked against the vector lengths.
vcl_dispatch_record record_of(uint32_t dims, std::vector<uint64_t> global, std::vector<uint64_t> local)
{
    vcl_dispatch_record r = {};
    r.dimensions = dims;
    for (uint32_t d = 0; d < 3; d++) {
        r.global_size[d] = d < global.size() ? global[d] : 1;
        r.local_size[d] = d < local.size() ? local[d] : 1;
    }
    return r;
}

// Holds one kernel interface that tests may change before they build a kernel from it. The
// interface is a web of pointers into the fixture's own fields, so these fields must outlive the
// kernels made from it. Kernels and outstanding payloads are listed so that TearDown can end them
// in order.
class VclDispatchPayloadTest : public VclContextTest {
  protected:
    void SetUp() override
    {
        VclContextTest::SetUp();
        context_ = object(make());
        ASSERT_NE(context_, nullptr);
        data_ = context_->device_data[0];
        ASSERT_NE(data_, nullptr);
        // The context, heap and GPU properties come from the first device's data, so the kernels
        // built here belong to the device that the tests reach as devices[0].
        ctx_ = data_->device_context;
        heap_ = &vclp_state(ctx_)->memory.heap;
        const base_gpu_props *props = base_get_gpu_props(ctx_);
        ASSERT_NE(props, nullptr);
        max_group_ = vcl_gpu_max_work_group_size(props);
        // A by-value int4 at the start of the one 48-byte buffer and an
        // 8-byte interface symbol at 16.
        value_.name = "value";
        value_.kind = CPOM_CL_INT;
        value_.allocated = 1;
        value_.upload = 1;
        value_.slot_count = 1;
        value_.first_slot = 0;
        value_.byte_size = 16;
        value_.basic.scalar_size = 2;
        value_.basic.vector_size = 4;
        // Copies the finished value_ and then changes what differs, so value_ has to be filled in
        // first. Fields that are not set again, such as allocated, upload and slot_count, keep the
        // values of value_.
        symbol_ = value_;
        // Points into the buffer of symbol_name_. Assigning a new string may move that buffer, so
        // a test that renames the symbol must set this pointer again.
        symbol_.name = symbol_name_.c_str();
        symbol_.kind = CPOM_CL_UINT;
        symbol_.first_slot = 1;
        symbol_.byte_size = 8;
        symbol_.basic.scalar_size = 3;
        symbol_.basic.vector_size = 1;
        list_[0] = &value_;
        list_[1] = &symbol_;
        // The two elements lie side by side in the buffer: value_ takes bytes 0 to 15 and symbol_
        // bytes 16 to 23, and the rest up to 48 is unused. Tests that look at the symbol read at
        // offset 16 for this reason.
        elements_[0] = {0, 16, 0, 0, &value_, 0, nullptr, 1};
        elements_[1] = {0, 8, 0, 16, &symbol_, 0, nullptr, 1};
        // The order here must match first_slot of each type: slot 0 is value_ and slot 1 is
        // symbol_.
        slots_[0] = {&elements_[0], CPOM_CL_SLOT_UNIFORM};
        slots_[1] = {&elements_[1], CPOM_CL_SLOT_UNIFORM};
        arg_.kind = CPOM_CL_ARG_UNIFORM;
        arg_.uniform = &value_;
        interface_.uniforms = {2, list_};
        interface_.slots.uniforms = {2, slots_};
        interface_.constant_buffer_count = 1;
        interface_.constant_buffer_sizes = sizes_;
        interface_.args = &arg_;
        // Only value_ is an argument. symbol_ is a uniform without an argument index, so it is
        // reached through the interface calls and not through set_arg_value().
        interface_.arg_count = 1;
    }
    void TearDown() override
    {
        // Payloads go back first because release() returns them to a pool that lives inside a
        // device kernel. The kernels go next, and the base fixture's context last, since the
        // kernels were built on its heap.
        for (vcl_dispatch_payload *p : out_)
            p->release();
        // The derived fixture runs this same loop before calling this method. Clearing the list
        // keeps a payload from being released twice.
        out_.clear();
        kernels_.clear();
        VclContextTest::TearDown();
    }
    // A device kernel of `interface` with its pool.
    vcl_device_kernel *kernel(const cpom_cl_kernel *interface, uint64_t private_units = 0)
    {
        // Each kernel has its own allocation, so its address stays the same when the vector grows.
        // That matters because payload_target and the pool point at the kernel and its parts.
        kernels_.push_back(std::make_unique<vcl_device_kernel>());
        vcl_device_kernel *dk = kernels_.back().get();
        EXPECT_EQ(vcl_device_kernel_build_args(dk, heap_, interface), VCL_STATUS_SUCCESS);
        dk->data = data_;
        // Has to be set before the pool is made, because the pool's first payload already gets its
        // thread storage from this value.
        dk->private_memory_size = private_units;
        EXPECT_EQ(vcl_payload_pool_init(&dk->pool, dk, data_), VCL_STATUS_SUCCESS);
        // Routes the kernel's argument and interface writes to the pool, which passes them on to
        // its head.
        dk->payload_ops = &vcl_payload_pool_target_ops;
        dk->payload_target = &dk->pool;
        return dk;
    }
    // Lists the payload in out_ so that TearDown returns it even when a later assertion ends the
    // test. On failure the expectation is recorded and the caller gets null.
    vcl_dispatch_payload *acquire(vcl_device_kernel *dk, const vcl_dispatch_record &r)
    {
        vcl_dispatch_payload *p = nullptr;
        EXPECT_EQ(vcl_payload_pool_acquire(&dk->pool, &r, dk, &p), VCL_STATUS_SUCCESS);
        if (p != nullptr)
            out_.push_back(p);
        return p;
    }
    // Takes the payload off the list before releasing it, since TearDown releases whatever is
    // still listed.
    void give_back(vcl_dispatch_payload *p)
    {
        for (size_t i = 0; i < out_.size(); i++)
            if (out_[i] == p)
                out_.erase(out_.begin() + static_cast<long>(i));
        p->release();
    }
    // Finds the int4 through the first entry of the shape's table, which describes argument 0. The
    // same offset serves each block of a chain, so a caller can pass a later block; null means the
    // first one.
    static const uint8_t *value_in(const vcl_dispatch_payload *p, const uint8_t *block = nullptr)
    {
        return (block != nullptr ? block : p->first_block) + p->shape->table->entries[0].offsets[0];
    }

    vcl_context *context_ = nullptr;
    vcl_device_context_data *data_ = nullptr;
    cctx_device_context *ctx_ = nullptr;
    cmem_heap *heap_ = nullptr;
    uint32_t max_group_ = 0;
    // Interface calls select a symbol by index and not by name. The tests reach this name with
    // index 13, and "__bifl_psv_struct_ptr" with index 15.
    std::string symbol_name_ = "__bifl_printf_buffer";
    cpom_cl_type value_ = {};
    cpom_cl_type symbol_ = {};
    cpom_cl_type *list_[2] = {};
    cpom_cl_uniform_element elements_[2] = {};
    cpom_cl_slot slots_[2] = {};
    cpom_cl_kernel_arg arg_ = {};
    uint64_t sizes_[1] = {48};
    cpom_cl_kernel interface_{};
    std::vector<std::unique_ptr<vcl_device_kernel>> kernels_;
    std::vector<vcl_dispatch_payload *> out_;
};

// Follows two payloads through a full turn of the pool: head, taken, returned to the tail, head
// again. The two argument values differ in all components, so a payload that holds the wrong one
// cannot pass.
TEST_F(VclDispatchPayloadTest, TheHeadTakesEveryWriteAndDispatchesKeepTheirValues)
{
    vcl_device_kernel *dk = kernel(&interface_);
    ASSERT_TRUE(dk->pool.initialised);
    ASSERT_EQ(dk->pool.count, 1u);
    const int32_t first[4] = {1, 2, 3, 4};
    const int32_t second[4] = {-5, -6, -7, -8};
    ASSERT_EQ(dk->set_arg_value(0, first), VCL_STATUS_SUCCESS);
    vcl_dispatch_payload *head = vcl_payload_pool_head(&dk->pool);
    EXPECT_EQ(memcmp(value_in(head), first, 16), 0);

    const vcl_dispatch_record r = record_of(1, {64}, {8});
    vcl_dispatch_payload *p = acquire(dk, r);
    // The head itself is handed out, not a copy of it. Pointers taken from the head before a
    // dispatch therefore belong to that dispatch afterwards.
    ASSERT_EQ(p, head);
    EXPECT_EQ(p->pool, &dk->pool);
    // The pool was empty: a clone with the same argument state took over,
    // its table aimed at its own block.
    ASSERT_EQ(dk->pool.count, 1u);
    vcl_dispatch_payload *next = vcl_payload_pool_head(&dk->pool);
    ASSERT_NE(next, p);
    EXPECT_EQ(memcmp(value_in(next), first, 16), 0);
    const vcl_payload_layout &l = next->shape->layout;
    // The table entry keeps the data address without its low four bits, starting at bit 12. Data
    // at 0x10000 gives 0x1000 on both sides. A plain byte copy of the block would still hold the
    // address of p's data, so this shows that cloning rewrites it.
    EXPECT_EQ(word(next->first_block + l.ubo_table_offset) >> 12,
              (address_of(next->first_block) + l.ubo_data_offset) >> 4);

    // A write after the dispatch reaches only the new head.
    ASSERT_EQ(dk->set_arg_value(0, second), VCL_STATUS_SUCCESS);
    EXPECT_EQ(memcmp(value_in(next), second, 16), 0);
    EXPECT_EQ(memcmp(value_in(p), first, 16), 0);

    // Back in the pool it waits at the tail, and is refreshed from the
    // payload that leaves before it becomes the head.
    give_back(p);
    EXPECT_EQ(p->pool, nullptr);
    // The count covers payloads waiting in the pool, here next and p. A payload that is out is not
    // counted.
    EXPECT_EQ(dk->pool.count, 2u);
    EXPECT_EQ(dk->pool.tail, p);
    vcl_dispatch_payload *q = acquire(dk, r);
    ASSERT_EQ(q, next);
    EXPECT_EQ(vcl_payload_pool_head(&dk->pool), p);
    // p still held the first value when it came back. Taking next made p the head, and the refresh
    // brought it the second value; without that step the following dispatch would use stale
    // arguments.
    EXPECT_EQ(memcmp(value_in(p), second, 16), 0);
}

// Covers the pool's size changes and then the refresh of a payload whose chain is shorter than its
// source's.
TEST_F(VclDispatchPayloadTest, ClonesGrowthAndRefreshes)
{
    vcl_device_kernel *dk = kernel(&interface_);
    const int32_t v[4] = {9, 8, 7, 6};
    ASSERT_EQ(dk->set_arg_value(0, v), VCL_STATUS_SUCCESS);
    // The number is the total wanted, not an amount to add: one payload plus two clones makes 3.
    ASSERT_EQ(vcl_payload_pool_grow(&dk->pool, 3), VCL_STATUS_SUCCESS);
    ASSERT_EQ(dk->pool.count, 3u);
    for (vcl_dispatch_payload *p = dk->pool.head; p != nullptr; p = p->next) {
        EXPECT_EQ(memcmp(value_in(p), v, 16), 0);
        // Clones point at the same shape object, not at an equal copy.
        EXPECT_EQ(p->shape, dk->pool.head->shape);
    }
    // Kept only for comparing addresses. The shrink below drops this payload, so it must not be
    // read through afterwards.
    vcl_dispatch_payload *head = dk->pool.head;
    ASSERT_EQ(vcl_payload_pool_grow(&dk->pool, 1), VCL_STATUS_SUCCESS);
    // Dropped from the head: the last clone is the template now.
    EXPECT_EQ(dk->pool.count, 1u);
    ASSERT_EQ(vcl_payload_pool_grow(&dk->pool, 0), VCL_STATUS_SUCCESS);
    EXPECT_EQ(dk->pool.count, 1u); // the template stays
    EXPECT_NE(dk->pool.head, head);
    EXPECT_EQ(memcmp(value_in(dk->pool.head), v, 16), 0);

    // A refresh between chains of different lengths starts the payload
    // anew from its source.
    vcl_dispatch_payload *source = dk->pool.head;
    vcl_dispatch_payload *clone = nullptr;
    ASSERT_EQ(vcl_payload_clone(source, &clone), VCL_STATUS_SUCCESS);
    // The clone was made outside the pool, so the test owns it and has to destroy it itself, also
    // when an assertion returns early.
    std::unique_ptr<vcl_dispatch_payload, void (*)(vcl_dispatch_payload *)> owned(clone, vcl_payload_destroy);
    uint8_t *extra = nullptr;
    // Copies the first block and links the copy behind the last one, so the source now has two
    // blocks while the clone still has one.
    ASSERT_EQ(source->copy_block(source->first_block, source->last_block, &extra), VCL_STATUS_SUCCESS);
    EXPECT_EQ(source->last_block, extra);
    const int32_t w[4] = {100, 200, 300, 400};
    ASSERT_EQ(dk->set_arg_value(0, w), VCL_STATUS_SUCCESS);
    EXPECT_EQ(memcmp(value_in(source, extra), w, 16), 0); // values go to every block
    ASSERT_EQ(vcl_payload_block_count(clone), 1u);
    ASSERT_EQ(vcl_payload_sync_from(clone, source), VCL_STATUS_SUCCESS);
    ASSERT_EQ(vcl_payload_block_count(clone), 2u);
    // Checks both blocks for the new value and for being the clone's own memory. Sharing a block
    // with the source would let later writes to the source show through.
    for (const uint8_t *b = clone->first_block; b != nullptr; b = vcl_payload_block_next(b)) {
        EXPECT_EQ(memcmp(value_in(clone, b), w, 16), 0);
        EXPECT_NE(b, source->first_block);
        EXPECT_NE(b, extra);
    }
    EXPECT_EQ(vcl_payload_block_next(clone->first_block), clone->last_block);
}

// Both kernels come from the same interface, yet a refresh between their payloads is refused. A
// refresh is meant for payloads of one kernel, and equal layouts are not enough.
TEST_F(VclDispatchPayloadTest, RefreshFromAnotherKernelChangesNothing)
{
    vcl_device_kernel *a = kernel(&interface_);
    vcl_device_kernel *b = kernel(&interface_);
    const int32_t va[4] = {1, 1, 1, 1};
    const int32_t vb[4] = {2, 2, 2, 2};
    ASSERT_EQ(a->set_arg_value(0, va), VCL_STATUS_SUCCESS);
    ASSERT_EQ(b->set_arg_value(0, vb), VCL_STATUS_SUCCESS);
    vcl_dispatch_payload *pa = vcl_payload_pool_head(&a->pool);
    vcl_dispatch_payload *pb = vcl_payload_pool_head(&b->pool);
    const uint32_t size = pa->shape->layout.block_size;
    // A copy of the whole block from before the call, so a refusal that came after a partial write
    // would be noticed.
    std::vector<uint8_t> before(pa->first_block, pa->first_block + size);
    EXPECT_EQ(vcl_payload_sync_from(pa, pb), VCL_STATUS_UNREPRESENTABLE);
    EXPECT_EQ(std::vector<uint8_t>(pa->first_block, pa->first_block + size), before);
    // A payload refreshed from itself succeeds without needing a special case in the caller.
    EXPECT_EQ(vcl_payload_sync_from(pa, pa), VCL_STATUS_SUCCESS);
}

// Workgroup storage is sized at dispatch from the work-item count and the group size, then
// described in the payload's block. The test checks the reservation and the descriptor bytes
// together.
TEST_F(VclDispatchPayloadTest, WorkgroupStorageFollowsTheDispatch)
{
    // Static local memory: the first payload holds storage for 128-thread
    // groups of the GPU's whole thread count.
    interface_.workgroup_local_size = 64;
    vcl_device_kernel *dk = kernel(&interface_);
    vcl_dispatch_payload *head = vcl_payload_pool_head(&dk->pool);
    ASSERT_NE(head->workgroup_storage.block, nullptr);
    // The 64 bytes asked for are held as 128. Elsewhere in these tests 1 byte also becomes 128,
    // and 200 bytes become 256.
    EXPECT_EQ(head->workgroup_storage.bytes, 128u);
    EXPECT_EQ(head->workgroup_storage.work_group_size, 128u);
    EXPECT_EQ(head->workgroup_storage.threads, max_group_);
    // The low five bits at byte 4 hold the base-two logarithm of the instance count. The value 31
    // there means no storage, as the last part of this test shows.
    EXPECT_NE(word32(head->first_block + 4) & 0x1F, 31u);
    // The storage address stands at byte 16 of the block and must match the reserved block.
    EXPECT_EQ(word(head->first_block + 16), head->workgroup_storage.block->memory.address);

    // threads is the product of the global sizes, and group the product of the local sizes. In the
    // second case 4 * 4 gives 16 threads and 2 * 2 a group of 4. The third asks for 1 << 20
    // work-items, more than the GPU is expected to run at once.
    struct Case {
        vcl_dispatch_record record;
        uint64_t threads;
        uint32_t group;
    };
    const Case cases[] = {
        {record_of(1, {64}, {8}), 64, 8},
        {record_of(2, {4, 4}, {2, 2}), 16, 4},
        {record_of(3, {1u << 20, 1, 1}, {16, 2, 1}), max_group_, 32},
    };
    for (const Case &c : cases) {
        vcl_dispatch_payload *p = acquire(dk, c.record);
        ASSERT_NE(p, nullptr);
        // Applies the GPU's thread limit to the first two cases as well, so the test does not
        // depend on how large the device is.
        const uint64_t expected_threads = c.threads < max_group_ ? c.threads : max_group_;
        EXPECT_EQ(p->workgroup_storage.threads, expected_threads) << c.group;
        EXPECT_EQ(p->workgroup_storage.work_group_size, c.group);
        EXPECT_EQ(p->workgroup_storage.bytes, dk->total_local_memory);
        ASSERT_NE(p->workgroup_storage.block, nullptr);
        EXPECT_EQ(word(p->first_block + 16), p->workgroup_storage.block->memory.address);
        EXPECT_EQ(word32(p->first_block + 4) & 0x1F, p->workgroup_storage.instances_log2);
        // The next head carries the same storage.
        vcl_dispatch_payload *next = vcl_payload_pool_head(&dk->pool);
        // Both payloads refer to one storage block, so the new head needs no second reservation
        // for an equal dispatch.
        EXPECT_EQ(next->workgroup_storage.block, p->workgroup_storage.block);
        EXPECT_EQ(word(next->first_block + 16), word(p->first_block + 16));
        // Returned in each round, so the next acquire takes a payload that still carries an
        // earlier case's reservation and has to fit it to the new record.
        give_back(p);
    }

    // Work-items past 64 bits count as the GPU's whole thread count. Such
    // a range is refused by the split into hardware dispatches, so the
    // reservation is asked for directly.
    const vcl_dispatch_record huge = record_of(3, {1ull << 40, 1ull << 40, 1ull << 40}, {4, 4, 4});
    vcl_dispatch_payload *refused = nullptr;
    EXPECT_EQ(vcl_payload_pool_acquire(&dk->pool, &huge, dk, &refused), VCL_STATUS_OUT_OF_RESOURCES);
    EXPECT_EQ(refused, nullptr);
    vcl_dispatch_payload *p = acquire(dk, cases[0].record);
    ASSERT_NE(p, nullptr);
    // p was taken for a small dispatch and is now asked to hold the huge one. The thread count
    // stops at the GPU's limit, and the group is 4 * 4 * 4 = 64.
    ASSERT_EQ(vcl_payload_reserve_workgroup_storage(p, &huge, dk->total_local_memory, false), VCL_STATUS_SUCCESS);
    EXPECT_EQ(p->workgroup_storage.threads, max_group_);
    EXPECT_EQ(p->workgroup_storage.work_group_size, 64u);
    give_back(p);

    // An unchanged dispatch keeps its reservation.
    p = acquire(dk, cases[0].record);
    // Remembers the block by address; a second request with the same record and size must find it
    // good enough and not replace it.
    vcl_storage_block *held = p->workgroup_storage.block;
    ASSERT_EQ(vcl_payload_reserve_workgroup_storage(p, &cases[0].record, dk->total_local_memory, false),
              VCL_STATUS_SUCCESS);
    EXPECT_EQ(p->workgroup_storage.block, held);

    // Without local memory there is none, and the descriptor says so.
    interface_.workgroup_local_size = 0;
    // A new kernel is needed here, because dk and its payloads were already built with local
    // memory.
    vcl_device_kernel *none = kernel(&interface_);
    vcl_dispatch_payload *q = acquire(none, cases[0].record);
    EXPECT_EQ(q->workgroup_storage.block, nullptr);
    EXPECT_EQ(word32(q->first_block + 4) & 0x1F, 31u);
    EXPECT_EQ(word(q->first_block + 16), 0u);
}

// A failed acquire must undo everything: no payload handed out, the head still in place, and no
// half-made reservation left in it.
TEST_F(VclDispatchPayloadTest, AFailingAcquireLeavesThePayloadInThePool)
{
    vcl_device_kernel *dk = kernel(&interface_);
    const int32_t v[4] = {4, 3, 2, 1};
    ASSERT_EQ(dk->set_arg_value(0, v), VCL_STATUS_SUCCESS);
    vcl_dispatch_payload *head = vcl_payload_pool_head(&dk->pool);
    // More local memory than workgroup storage can encode.
    dk->total_local_memory = 0xF0000000u;
    const vcl_dispatch_record r = record_of(1, {64}, {8});
    vcl_dispatch_payload *p = nullptr;
    EXPECT_EQ(vcl_payload_pool_acquire(&dk->pool, &r, dk, &p), VCL_STATUS_OUT_OF_RESOURCES);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(dk->pool.count, 1u);
    EXPECT_EQ(vcl_payload_pool_head(&dk->pool), head);
    // The payload's pool pointer is filled in only when it is handed out, so null shows that the
    // attempt left no trace.
    EXPECT_EQ(head->pool, nullptr);
    EXPECT_EQ(head->workgroup_storage.block, nullptr);
    EXPECT_EQ(word32(head->first_block + 4) & 0x1F, 31u);
    // Still usable, with its argument state.
    dk->total_local_memory = 256;
    p = acquire(dk, r);
    ASSERT_EQ(p, head);
    EXPECT_EQ(memcmp(value_in(p), v, 16), 0);
    EXPECT_NE(p->workgroup_storage.block, nullptr);
}

// The code is the exponent of the smallest power of two that covers the units. 3 units need 4 =
// 2^2 and give code 2, and 17 need 32 = 2^5 and give code 5.
TEST_F(VclDispatchPayloadTest, ThreadStorageSizeCodes)
{
    struct Case {
        uint64_t units;
        uint32_t code;
    };
    const Case cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {16, 4}, {17, 5}};
    for (const Case &c : cases) {
        vcl_device_kernel *dk = kernel(&interface_, c.units);
        vcl_dispatch_payload *head = vcl_payload_pool_head(&dk->pool);
        ASSERT_NE(head, nullptr) << c.units;
        EXPECT_EQ(head->thread_storage.size_code, c.code) << c.units;
        ASSERT_NE(head->thread_storage.block, nullptr);
        // The code sits in the low five bits of the block's first byte, and the storage address at
        // byte 8.
        EXPECT_EQ(head->first_block[0] & 0x1F, c.code) << c.units;
        EXPECT_EQ(word(head->first_block + 8), head->thread_storage.block->memory.address);
    }
    // Zero units reserve nothing and leave the address at zero. Code 0 alone would not tell this
    // apart, since one unit has the same code.
    vcl_device_kernel *none = kernel(&interface_, 0);
    EXPECT_EQ(vcl_payload_pool_head(&none->pool)->thread_storage.block, nullptr);
    EXPECT_EQ(word(vcl_payload_pool_head(&none->pool)->first_block + 8), 0u);
}

// Interface values are uniforms set by the runtime and not by an argument index. The test writes
// one by symbol index and reads it back from the head's constant data.
TEST_F(VclDispatchPayloadTest, InterfaceAddressAndValues)
{
    vcl_device_kernel *dk = kernel(&interface_);
    vcl_dispatch_payload *head = vcl_payload_pool_head(&dk->pool);
    const vcl_payload_layout &l = head->shape->layout;
    EXPECT_EQ(dk->get_interface_address(), address_of(head->first_block) + l.ubo_data_offset);
    // The symbol's element starts at byte 16 of the constant buffer, just after the int4.
    const uint8_t *slot = head->first_block + l.ubo_data_offset + 16;
    dk->set_interface_value(0x123456789ull, 13);
    EXPECT_EQ(word(slot), 0x123456789ull);
    TestBacking backing(0xABC000, 0x100);
    dk->set_interface_backing(&backing, 13);
    EXPECT_EQ(word(slot), 0xABC000u);
    // A null backing writes a zero address, which clears the one set before and leaves no stale
    // pointer behind.
    dk->set_interface_backing(nullptr, 13);
    EXPECT_EQ(word(slot), 0u);
    // A symbol the kernel does not have, and indexes past the symbols, are
    // left alone.
    dk->set_interface_value(0x77, 14);
    dk->set_interface_value(0x77, 20);
    EXPECT_EQ(word(slot), 0u);
    // No argument was set in this test, so the int4 is still zero. Any other value would mean that
    // an interface write landed in the wrong place.
    EXPECT_EQ(memcmp(value_in(head), std::vector<uint8_t>(16, 0).data(), 16), 0);

    vcl_dispatch_payload *p = acquire(dk, record_of(1, {8}, {8}));
    EXPECT_EQ(p, head);
    vcl_dispatch_payload *next = vcl_payload_pool_head(&dk->pool);
    // The address follows the pool's head. One read before a dispatch belongs to the payload that
    // left, so it has to be asked for again.
    EXPECT_EQ(dk->get_interface_address(), address_of(next->first_block) + l.ubo_data_offset);

    // A device kernel without a pool has no interface area.
    vcl_device_kernel bare;
    EXPECT_EQ(bare.get_interface_address(), 0u);
}

// Sends one image source to three kinds of argument and checks each table it should fill. The
// source's byte patterns do not overlap, so a descriptor written to the wrong table shows up.
TEST_F(VclDispatchPayloadTest, ImageArgumentsReachTheirDescriptorTables)
{
    cpom_cl_kernel_arg args[3] = {};
    args[0].kind = 10; // read-only image 2D, texture slot 0
    args[0].first_slot_value = 0;
    args[0].flag = 1;  // with image properties
    args[1].kind = 11; // write-only image 2D, slot 0
    args[1].first_slot_value = 0;
    // A read-write image takes two image slots: slot 1 for the image descriptor and slot 2 for the
    // attribute descriptor. At 32 bytes a slot, they are found at image_offset + 32 and + 64.
    args[2].kind = 3; // read-write image 1D, slots 1 and 2
    args[2].first_slot_value = 1;
    cpom_cl_kernel images{};
    images.uniforms = interface_.uniforms;
    images.slots.uniforms = interface_.slots.uniforms;
    images.constant_buffer_count = interface_.constant_buffer_count;
    images.constant_buffer_sizes = interface_.constant_buffer_sizes;
    images.args = args;
    images.arg_count = 3;
    vcl_device_kernel *dk = kernel(&images);
    vcl_device_kernel *copy = kernel(&images);
    vcl_dispatch_payload *head = vcl_payload_pool_head(&dk->pool);
    const vcl_payload_layout &l = head->shape->layout;

    uint8_t texture[32], image[32], properties[28];
    for (int i = 0; i < 32; i++) {
        texture[i] = static_cast<uint8_t>(0x10 + i);
        image[i] = static_cast<uint8_t>(0x80 + i);
    }
    for (int i = 0; i < 28; i++)
        properties[i] = static_cast<uint8_t>(0xC0 + i);
    vcl_arg_image_source source = {};
    source.width = 100;
    source.height = 50;
    source.depth = 9;
    source.row_pitch = 448;
    source.slice_pitch = 448 * 50;
    source.bytes_per_pixel = 4;
    source.pixel_format = 0x1A;
    // Deliberately not aligned: the image data entries are expected to drop the low 12 bits, so
    // 0x7700012345 becomes 0x7700012000 and leaves room for the view bits.
    source.gpu_address = 0x7700012345ull;
    source.allocation_size = 0x60000;
    source.tile_depth = 4;
    source.texture = texture;
    source.image = image;
    source.properties = properties;
    for (uint32_t i = 0; i < 3; i++)
        ASSERT_EQ(dk->set_arg_image(i, &source), VCL_STATUS_SUCCESS) << i;

    const uint8_t *b = head->first_block;
    EXPECT_EQ(memcmp(b + l.texture_offset, texture, 32), 0);
    EXPECT_EQ(memcmp(b + l.ro_props_offset, properties, 28), 0);
    EXPECT_EQ(memcmp(b + l.image_offset, image, 32), 0);
    // The image data with the image number's view bits: 0 for argument 1,
    // 1 for argument 2 (2 for its second view).
    EXPECT_EQ(word(b + l.image_buffer_offset), 0x7700012000ull | (0u << 1));
    EXPECT_EQ(memcmp(b + l.w_props_offset, properties, 28), 0);
    EXPECT_EQ(memcmp(b + l.image_offset + 32, image, 32), 0);
    uint8_t attribute[32];
    // The expected bytes come from the function itself, so this checks only that they reach slot
    // 2. Their content is checked field by field in the test after this one.
    vcl_image_attribute_descriptor(&source, attribute);
    EXPECT_EQ(memcmp(b + l.image_offset + 64, attribute, 32), 0);
    EXPECT_EQ(word(b + l.image_buffer_offset + 8), 0x7700012000ull | (1u << 1));
    // The entries are 8 bytes each. The second view of argument 2 has its own entry with number 2,
    // which stands above bit 0 as 2 << 1 = 4.
    EXPECT_EQ(word(b + l.image_buffer_offset + 16), 0x7700012000ull | (2u << 1));
    auto *rw = static_cast<vcl_arg_image_storage *>(dk->args[2].storage);
    // A view packs the pixel format above bit 11 and the view bits below it: 0x1A << 11 is 0xD000,
    // and with 1 << 1 it becomes 0xD002.
    EXPECT_EQ(rw->views[0] >> 11, 0x1Au);
    EXPECT_EQ(rw->views[0] & 0x7FF, 1u << 1);
    EXPECT_EQ(rw->width, 100u);
    EXPECT_EQ(rw->pixel_format, 0x1Au);
    EXPECT_EQ(static_cast<vcl_arg_image_storage *>(dk->args[0].storage)->pixel_format, 0u);
    // Not an image argument.
    EXPECT_EQ(kernel(&interface_)->set_arg_image(0, &source), VCL_STATUS_INVALID_VALUE);

    // The copy of the arguments writes the same descriptors into another
    // variant's payload, unless images are skipped.
    const uint8_t *c = vcl_payload_pool_head(&copy->pool)->first_block;
    // With true the images are left out, so the texture bytes must still differ. The second call
    // with false then fills them in.
    ASSERT_EQ(copy->copy_args_from(dk, true), VCL_STATUS_SUCCESS);
    EXPECT_NE(memcmp(c + l.texture_offset, texture, 32), 0);
    ASSERT_EQ(copy->copy_args_from(dk, false), VCL_STATUS_SUCCESS);
    EXPECT_EQ(memcmp(c + l.texture_offset, texture, 32), 0);
    EXPECT_EQ(memcmp(c + l.image_offset + 64, attribute, 32), 0);
    EXPECT_EQ(word(c + l.image_buffer_offset + 16), word(b + l.image_buffer_offset + 16));
}

// Checks the attribute descriptor byte range by byte range. Only the depth and the tile depth vary
// between the cases, since they need the one calculation with rounding and zeros.
TEST(VclImageAttributeDescriptor, Fields)
{
    struct Case {
        uint64_t depth;
        uint32_t tile_depth;
        // The depth is divided by the tile depth, rounded up and lowered by one: 9 over 4 makes 3
        // tiles and gives 2, and 17 over 16 makes 2 and gives 1. A tile depth of 0 and a depth of
        // 0 both end at 0 instead of dividing by zero or wrapping.
        uint16_t tiles_less_one;
    };
    const Case cases[] = {{1, 1, 0}, {9, 4, 2}, {8, 4, 1}, {1, 0, 0}, {0, 4, 0}, {17, 16, 1}};
    for (const Case &c : cases) {
        vcl_arg_image_source s = {};
        s.width = 640;
        s.height = 480;
        s.depth = c.depth;
        s.tile_depth = c.tile_depth;
        s.row_pitch = 2560;
        s.slice_pitch = 2560 * 480;
        s.bytes_per_pixel = 4;
        s.gpu_address = 0xFF12345678ABCDEFull; // bits above 55 and below 6 are not the address's
        s.allocation_size = 0x12C000;
        uint8_t d[32];
        // Fills the buffer with a pattern first, so a checked field that the function leaves
        // unwritten does not pass by luck.
        memset(d, 0xEE, sizeof d);
        vcl_image_attribute_descriptor(&s, d);
        // Masking 0xFF12345678ABCDEF to bits 6 to 55 gives 0x0012345678ABCDC0. The cleared low
        // bits then carry the 5.
        EXPECT_EQ(word(d), 5u | 0x0012345678ABCDC0ull);
        EXPECT_EQ(word32(d + 8), 4u);
        EXPECT_EQ(word32(d + 12), 0x12C000u);
        EXPECT_EQ(d[16] & 0x3F, 0x20);
        // Three 16-bit fields follow one another from byte 18, each holding its size less one:
        // width 640 as 639, height 480 as 479, then the tiles.
        uint16_t e[3];
        memcpy(e, d + 18, sizeof e);
        EXPECT_EQ(e[0], 639);
        EXPECT_EQ(e[1], 479);
        EXPECT_EQ(e[2], c.tiles_less_one) << c.depth << " " << c.tile_depth;
        EXPECT_EQ(word32(d + 24), 2560u);
        EXPECT_EQ(word32(d + 28), 2560u * 480u);
    }
}

// Goes through the life of program-scope variables: the buffer is made, its address is entered as
// a symbol, the initial data is written with its pointers relocated, and a kernel takes the
// address.
TEST_F(VclDispatchPayloadTest, ProgramScopeVariablesAreRelocated)
{
    SizedProgram program(ctx_, 64);
    ASSERT_EQ(vcl_clcc_program_setup_globals(&program, context_), VCL_STATUS_SUCCESS);
    vcl_mem_object *buffer = program.program_scope_buffer;
    ASSERT_NE(buffer, nullptr);
    // Says that the buffer exists but its initial data has not been written. Writing the data
    // clears it, and that is what makes the second call below do nothing.
    EXPECT_EQ(program.program_scope_pending, 1u);
    vcl_mem_backing *storage = vcl_mem_object_get_storage(buffer, context_->devices[0]);
    ASSERT_NE(storage, nullptr);
    const uint64_t base = storage->gpu_address();
    ASSERT_NE(base, 0u);
    void *entered = nullptr;
    ASSERT_EQ(cutils_strdict_get(&program.symbols, "__bifl_psv_struct_ptr", &entered), 0u);
    // The dictionary stores the GPU address itself in the entry's pointer value. The entry must
    // not be dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(entered), base);
    // Made once per program.
    ASSERT_EQ(vcl_clcc_program_setup_globals(&program, context_), VCL_STATUS_SUCCESS);
    EXPECT_EQ(program.program_scope_buffer, buffer);

    // The initialiser: a pointer to byte 0x20 of the variables at offset 8,
    // and a relocation past the data that is not followed.
    uint32_t words[6] = {0x11, 0x22, 0x20, 0, 0x33, 0x44};
    // The first relocation reads the 64-bit value at byte 8, made of the words 0x20 and 0, and
    // turns it into base + 0x20. The second would need bytes 20 to 27 of 24, so it is skipped and
    // the word 0x44 at byte 20 stays.
    cpom_cl_relocation relocations[2] = {{8, 0}, {20, 0}};
    cpom_cl_initialiser init = {6, words, 2, relocations};
    cpom_cl_type constants = {};
    constants.name = "__bifl_psv_const_init";
    constants.kind = CPOM_CL_STRUCT;
    constants.byte_size = 24;
    constants.initialiser = &init;
    cpom_cl_type *list[1] = {&constants};
    cpom_cl_kernel with_init{};
    with_init.uniforms = {1, list};
    vcl_clcc_program_init_global_constants(&program, context_, &with_init);
    EXPECT_EQ(program.program_scope_pending, 0u);
    const auto *cpu = static_cast<const uint8_t *>(storage->cpu_pointer());
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(word32(cpu), 0x11u);
    EXPECT_EQ(word32(cpu + 4), 0x22u);
    EXPECT_EQ(word(cpu + 8), base + 0x20);
    EXPECT_EQ(word32(cpu + 16), 0x33u);
    EXPECT_EQ(word32(cpu + 20), 0x44u);
    // Written once.
    words[0] = 0x99;
    vcl_clcc_program_init_global_constants(&program, context_, &with_init);
    EXPECT_EQ(word32(cpu), 0x11u);

    // A device kernel of the program binds the variables' address.
    symbol_name_ = "__bifl_psv_struct_ptr";
    // The assignment above may have moved the string's buffer, so the name has to be taken anew
    // before the kernel is built.
    symbol_.name = symbol_name_.c_str();
    vcl_device_kernel *dk = kernel(&interface_);
    // The kernel() helper leaves the program unset, and the binding below takes the address from
    // it.
    dk->program = &program;
    dk->bind_program_globals(context_->devices[0]);
    vcl_dispatch_payload *head = vcl_payload_pool_head(&dk->pool);
    EXPECT_EQ(word(head->first_block + head->shape->layout.ubo_data_offset + 16), base);

    // Without program-scope variables there is no buffer.
    SizedProgram empty(ctx_, 0);
    ASSERT_EQ(vcl_clcc_program_setup_globals(&empty, context_), VCL_STATUS_SUCCESS);
    EXPECT_EQ(empty.program_scope_buffer, nullptr);
    dk->program = &empty;
    // Puts a recognisable 5 in the slot, so the next check can tell "left alone" from "overwritten
    // with zero".
    dk->set_interface_value(5, 15);
    dk->bind_program_globals(context_->devices[0]);
    EXPECT_EQ(word(head->first_block + head->shape->layout.ubo_data_offset + 16), 5u);
    // Both programs are locals and end with this test, while the kernel lives until TearDown. The
    // pointer must not outlast them.
    dk->program = nullptr;
}

// In each case the local sizes divide the global ones and their product stays within 64. 1000 = 8
// * 125 gives 8, the largest power of two in it, while 7 has no such factor and is taken whole.
// {30, 30} takes 30 once, because 30 * 30 = 900 is too many.
TEST(VclChooseLocalSize, Passes)
{
    struct Case {
        uint32_t dims;
        uint64_t global[3];
        uint64_t local[3];
    };
    const Case cases[] = {
        {1, {64, 1, 1}, {64, 1, 1}},  {1, {1000, 1, 1}, {8, 1, 1}},  {1, {7, 1, 1}, {7, 1, 1}},
        {2, {12, 5, 1}, {12, 5, 1}},  {2, {16, 24, 1}, {16, 1, 1}},  {3, {3, 3, 3}, {3, 3, 3}},
        {2, {1, 24, 1}, {1, 8, 1}},   {1, {4096, 1, 1}, {64, 1, 1}}, {2, {6, 40, 1}, {2, 8, 1}},
        {3, {5, 7, 11}, {5, 7, 1}},   {1, {1, 1, 1}, {1, 1, 1}},     {2, {30, 30, 1}, {30, 1, 1}},
        {2, {64, 64, 1}, {64, 1, 1}}, {2, {3, 5, 1}, {3, 5, 1}},
    };
    for (const Case &c : cases) {
        // Starts from values that are never expected, so the entries beyond the given dimensions
        // must be written as well, as 1.
        uint64_t local[3] = {99, 99, 99};
        vcl_choose_local_size(local, c.global, c.dims, 64);
        for (int d = 0; d < 3; d++)
            EXPECT_EQ(local[d], c.local[d]) << c.global[0] << "," << c.global[1] << "," << c.global[2] << " d" << d;
    }
}

// Device kernels made from a program of the built-in kernels, whose
// binaries are real kernel binaries without arguments.
class VclDeviceKernelCreateTest : public VclDispatchPayloadTest {
  protected:
    void SetUp() override
    {
        VclDispatchPayloadTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that method. Without this check
        // the code below would go on with a context that may be null.
        if (HasFatalFailure())
            return;
        memory_ = cpom_cl_memory_of(ctx_);
        // Saved before the replacement so that TearDown can put it back. The fixture's own heap
        // has to be in place before the program and its kernels are made.
        saved_code_heap_ = memory_->code_heap;
        const uint64_t flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_GPU_PROGRAM) | CMEM_FLAG_CPU_READ | CMEM_FLAG_CPU_WRITE |
                               CMEM_FLAG_GPU_READ | CMEM_FLAG_GPU_EXECUTE;
        ASSERT_EQ(cmem_gpu_heap_init(&code_heap_, ctx_, 12, flags), 0u);
        // Set only after the heap was made, so TearDown neither restores nor ends anything when
        // SetUp stopped earlier.
        code_heap_made_ = true;
        memory_->code_heap = &code_heap_;
        program_ = vcl_clcc_program_create(ctx_);
        ASSERT_NE(program_, nullptr);
        ASSERT_EQ(program_->create_builtin_kernels("fill_buffer_4;fill_buffer_8"), VCL_STATUS_SUCCESS);
    }
    // Takes things down in the reverse order of use: payloads, the kernels they were taken from,
    // the program, and then the code heap. The old heap pointer is restored before the test's heap
    // ends, so the memory never refers to a heap that is gone.
    void TearDown() override
    {
        for (vcl_dispatch_payload *p : out_)
            p->release();
        out_.clear();
        for (vcl_device_kernel *k : made_)
            vcl_device_kernel_destroy(k);
        made_.clear();
        vcl_clcc_program_destroy(program_);
        if (code_heap_made_) {
            memory_->code_heap = saved_code_heap_;
            cmem_gpu_heap_term(&code_heap_);
        }
        VclDispatchPayloadTest::TearDown();
    }
    // expect lets a test ask for a particular failure; the result is then null and nothing is
    // listed. Only kernels made here enter made_, while variants made during a dispatch are found
    // in the program's cache.
    vcl_device_kernel *create(const char *name, uint32_t expect = VCL_STATUS_SUCCESS)
    {
        vcl_device_kernel_creation creation = {name};
        vcl_device_kernel *dk = nullptr;
        EXPECT_EQ(program_->create_kernel(data_, &creation, &dk), expect) << name;
        if (dk != nullptr)
            made_.push_back(dk);
        return dk;
    }
    // Goes through the device and not straight to the pool, so the choice of group size and of
    // variant takes part. The payload may therefore come from another kernel than dk, which is why
    // tests look at p->kernel.
    vcl_dispatch_payload *prepare(vcl_device_kernel *dk, const vcl_dispatch_record &r)
    {
        vcl_dispatch_payload *p = nullptr;
        EXPECT_EQ(context_->devices[0]->prepare_dispatch(data_, &p, dk, &r), VCL_STATUS_SUCCESS);
        if (p != nullptr)
            out_.push_back(p);
        return p;
    }
    clcc::kernel *compiled(const char *name)
    {
        clcc::kernel *k = nullptr;
        EXPECT_EQ(program_->get_kernel(name, &k), VCL_STATUS_SUCCESS);
        return k;
    }
    // A variant of `name` with `code` under `key`, after the ones it has; the
    // key "" makes it the current variant.
    const clcc::kernel_variant *add_variant(const char *name, const std::string &key, const std::vector<uint8_t> &code)
    {
        clcc::kernel *k = compiled(name);
        clcc::binary_record record;
        record.size = static_cast<uint32_t>(code.size());
        record.bytes = code.data();
        EXPECT_TRUE(k->load_variant(name + key, record, key)) << key;
        // The new variant is appended, so the last in the list is the one just loaded.
        return k->get_variants().back().get();
    }
    // Returns a copy of the bytes, which a test can load again under another key.
    std::vector<uint8_t> default_code(const char *name)
    {
        clcc::variant_code code = compiled(name)->get_current_variant()->get_code();
        return std::vector<uint8_t>(code.data, code.data + code.size);
    }
    // Counts the nodes of the program's list of variant instances. The links are atomic, since
    // dispatches on several threads may add to the list.
    size_t cached()
    {
        size_t n = 0;
        for (auto *node = static_cast<vcl_kernel_instance_node *>(program_->kernel_cache.load()); node != nullptr;
             node = node->next.load())
            n++;
        return n;
    }

    cpom_cl_memory *memory_ = nullptr;
    cmem_gpu_heap *saved_code_heap_ = nullptr;
    cmem_gpu_heap code_heap_;
    bool code_heap_made_ = false;
    vcl_clcc_program *program_ = nullptr;
    std::vector<vcl_device_kernel *> made_;
};

// Checks a kernel made from the variant a program starts with, and then the three ways creation
// fails: an unknown name, unreadable bytes and an empty binary.
TEST_F(VclDeviceKernelCreateTest, TheDefaultVariantWithItsLimits)
{
    vcl_device_kernel *dk = create("fill_buffer_4");
    ASSERT_NE(dk, nullptr);
    EXPECT_NE(dk->kernel_interface, nullptr);
    EXPECT_TRUE(dk->owns_interface);
    EXPECT_EQ(dk->program, program_);
    EXPECT_EQ(dk->compiled, compiled("fill_buffer_4"));
    EXPECT_EQ(dk->compiled_data, compiled("fill_buffer_4"));
    EXPECT_STREQ(dk->creation.name, "fill_buffer_4");
    EXPECT_EQ(dk->max_work_group_size, max_group_);
    EXPECT_EQ(dk->preferred_multiple, 8u);
    EXPECT_EQ(dk->flags & VCL_KERNEL_REQUIRED_SIZE, 0u);
    // The program's language (OpenCL C 2.0, by the options the built-in
    // program carries) asks for no uniform work-groups.
    EXPECT_EQ(dk->flags & VCL_KERNEL_UNIFORM_WORK_GROUPS, 0u);
    EXPECT_TRUE(dk->pool.initialised);
    EXPECT_EQ(dk->pool.count, 1u);
    EXPECT_EQ(dk->payload_target, &dk->pool);
    EXPECT_EQ(dk->arg_count, dk->kernel_interface->arg_count);

    // A name the program does not have, and binaries a record cannot be
    // made of.
    EXPECT_EQ(create("fill_buffer_16", VCL_STATUS_INVALID_KERNEL_NAME), nullptr);
    // Creation uses the current variant, so replacing it with bytes that are no kernel binary
    // makes the next create() fail although the name is still known.
    add_variant("fill_buffer_8", "", {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(create("fill_buffer_8", VCL_STATUS_INVALID_PROGRAM_EXECUTABLE), nullptr);
    add_variant("fill_buffer_8", "", {});
    EXPECT_EQ(create("fill_buffer_8", VCL_STATUS_INVALID_PROGRAM_EXECUTABLE), nullptr);
}

// Each case builds a binary with chosen options and checks what creation reads out of it. The last
// case sets them all, to show that they do not disturb one another.
TEST_F(VclDeviceKernelCreateTest, FlagsAndLimitsFromTheKernelRecord)
{
    struct Case {
        BinaryOptions options;
        uint32_t flags;
        // Private memory counts in units of 16 bytes, rounded up: 40 bytes give 3 units and 16
        // give 1.
        uint64_t private_units;
        uint32_t static_local;
    };
    const Case cases[] = {
        {{}, 0, 0, 0},
        {{true, false, false, 0, 0}, VCL_KERNEL_USES_PRINTF, 0, 0},
        {{false, true, false, 0, 0}, VCL_KERNEL_DEFAULT_QUEUE, 0, 0},
        {{false, false, true, 0, 0}, VCL_KERNEL_REQUIRED_SIZE, 0, 0},
        {{false, false, false, 40, 0}, 0, 3, 0},
        {{false, false, false, 0, 200}, 0, 0, 256},
        {{true, true, true, 16, 1},
         VCL_KERNEL_USES_PRINTF | VCL_KERNEL_DEFAULT_QUEUE | VCL_KERNEL_REQUIRED_SIZE,
         1,
         128},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> binary = kernel_binary(c.options);
        ASSERT_FALSE(binary.empty());
        // Each round adds one more current variant under the same name, so the kernel created next
        // always reads this round's binary.
        add_variant("fill_buffer_8", "", binary);
        vcl_device_kernel *dk = create("fill_buffer_8");
        ASSERT_NE(dk, nullptr);
        // The uniform work-group flag is masked out because it follows from the program's language
        // and not from the options under test.
        EXPECT_EQ(dk->flags & ~VCL_KERNEL_UNIFORM_WORK_GROUPS, c.flags) << c.flags;
        EXPECT_EQ(dk->private_memory_size, c.private_units);
        EXPECT_EQ(dk->static_local_memory, c.static_local);
        EXPECT_EQ(dk->total_local_memory, c.static_local);
        // A kernel with a required group size reports 4, 2, 1 here, and one without it reports
        // zeros.
        const uint64_t required[3] = {c.options.required_size ? 4u : 0u, c.options.required_size ? 2u : 0u,
                                      c.options.required_size ? 1u : 0u};
        EXPECT_EQ(memcmp(dk->required_size, required, sizeof required), 0);
        ASSERT_EQ(dk->arg_count, 1u);
        ASSERT_NE(dk->arg_info, nullptr);
        EXPECT_EQ(dk->arg_info[0].kind, VCL_ARG_VALUE);
        EXPECT_EQ(dk->arg_info[0].value_size, 4u);
        vcl_dispatch_payload *head = vcl_payload_pool_head(&dk->pool);
        EXPECT_EQ(head->thread_storage.block != nullptr, c.private_units != 0);
        EXPECT_EQ(head->workgroup_storage.block != nullptr, c.static_local != 0);
        // The argument's value reaches the payload.
        const int32_t x = 0x5EED;
        ASSERT_EQ(dk->set_arg_value(0, &x), VCL_STATUS_SUCCESS);
        // In these binaries the argument stands at byte 16 of the constant data.
        EXPECT_EQ(word32(head->first_block + head->shape->layout.ubo_data_offset + 16), 0x5EEDu);
    }
}

TEST_F(VclDeviceKernelCreateTest, DispatchesPickTheirVariant)
{
    const clcc::variant_code unrolled =
        add_variant("fill_buffer_4", "16_1_1", default_code("fill_buffer_4"))->get_code();
    vcl_device_kernel *dk = create("fill_buffer_4");
    ASSERT_NE(dk, nullptr);
    // Only a kernel of uniform work-groups changes variant; the built-in
    // program (OpenCL C 2.0) asks for none, so the kernel is made one.
    EXPECT_EQ(dk->flags & VCL_KERNEL_UNIFORM_WORK_GROUPS, 0u);
    dk->flags |= VCL_KERNEL_UNIFORM_WORK_GROUPS;

    // 64 work-items in a group chosen for the dispatch (64): the variant
    // whose factor divides both, made once, with sizes divided by it.
    vcl_dispatch_payload *p = prepare(dk, record_of(1, {64}, {0}));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->kernel, dk);
    EXPECT_EQ(p->kernel->variant_key.code, unrolled.data);
    EXPECT_EQ(p->kernel->flags, dk->flags);
    // The chosen group of 64 is divided by the variant's factor of 16, which leaves 4 for the
    // hardware.
    EXPECT_EQ(p->workgroup_storage.work_group_size, 4u);
    EXPECT_EQ(cached(), 1u);
    // 32 work-items in groups of 16 are both divisible by 16, so the same variant fits. It is
    // found in the cache and not made again.
    vcl_dispatch_payload *again = prepare(dk, record_of(1, {32}, {16}));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->kernel, p->kernel);
    EXPECT_EQ(cached(), 1u);
    // 63 are not divisible, nor is a group of 8: the default variant.
    vcl_dispatch_payload *base = prepare(dk, record_of(1, {63}, {0}));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->kernel, dk);
    vcl_dispatch_payload *group = prepare(dk, record_of(1, {64}, {8}));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->kernel, dk);
    EXPECT_EQ(group->workgroup_storage.work_group_size, 8u);
    // A kernel without uniform work-groups stays with its own variant.
    vcl_device_kernel *plain = create("fill_buffer_4");
    ASSERT_NE(plain, nullptr);
    plain->flags &= ~VCL_KERNEL_UNIFORM_WORK_GROUPS;
    vcl_dispatch_payload *q = prepare(plain, record_of(1, {64}, {0}));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->kernel, plain);

    // A variant that cannot be made.
    vcl_dispatch_record unknown = record_of(1, {64}, {8});
    const uint8_t stray[4] = {};
    // A code pointer that belongs to no variant of the kernel. The lookup must fail, and the count
    // below shows that a failure adds no node to the cache.
    unknown.variant = {stray, 0};
    vcl_device_kernel *instance = nullptr;
    EXPECT_EQ(vcl_clcc_program_get_kernel_instance(&program_->kernel_cache, data_, dk, &instance, &unknown),
              VCL_STATUS_INVALID_PROGRAM_EXECUTABLE);
    EXPECT_EQ(cached(), 1u);
    // Its own variant is the kernel itself.
    vcl_dispatch_record own = record_of(1, {64}, {8});
    // Asking for the variant the kernel already has returns the kernel itself, so no instance of
    // its own variant is needed.
    own.variant = dk->variant_key;
    ASSERT_EQ(vcl_clcc_program_get_kernel_instance(&program_->kernel_cache, data_, dk, &instance, &own),
              VCL_STATUS_SUCCESS);
    EXPECT_EQ(instance, dk);
}

// Two threads ask for a variant that does not exist yet. Whichever order they run in, both must
// end up with the same instance and the cache with a single node.
TEST_F(VclDeviceKernelCreateTest, RacingDispatchesShareOneNewVariant)
{
    add_variant("fill_buffer_8", "8_1_1", default_code("fill_buffer_8"));
    vcl_device_kernel *dk = create("fill_buffer_8");
    ASSERT_NE(dk, nullptr);
    dk->flags |= VCL_KERNEL_UNIFORM_WORK_GROUPS;
    // The factor of 8 divides both the 64 work-items and the group of 8, so both dispatches need
    // the new variant.
    const vcl_dispatch_record r = record_of(1, {64}, {8});
    vcl_dispatch_payload *payloads[2] = {};
    uint32_t status[2] = {1, 1};
    std::thread threads[2];
    for (int i = 0; i < 2; i++)
        threads[i] =
            std::thread([&, i] { status[i] = context_->devices[0]->prepare_dispatch(data_, &payloads[i], dk, &r); });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(status[i], VCL_STATUS_SUCCESS);
        // Listed only after both threads have joined, because out_ is not protected against use
        // from several threads.
        if (payloads[i] != nullptr)
            out_.push_back(payloads[i]);
    }
    ASSERT_NE(payloads[0], nullptr);
    ASSERT_NE(payloads[1], nullptr);
    // The variant is shared but the payloads are not: each dispatch has to keep its own values and
    // storage.
    EXPECT_NE(payloads[0], payloads[1]);
    EXPECT_NE(payloads[0]->kernel, dk);
    EXPECT_EQ(payloads[0]->kernel, payloads[1]->kernel);
    EXPECT_EQ(cached(), 1u);
}

} // namespace
