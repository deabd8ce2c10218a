// The compute jobs of dispatch payloads on a real context: the splits of an
// NDRange into uniform sub-ranges and hardware dispatches, the job, extra
// job and program descriptor of a first block and the pointers of copies,
// packed invocations with their task and workgroup splits, per-block
// interface values, numbering and chaining, the thread-limit hint,
// bracketing, reset and completion. Kernels never run: the tests read the
// jobs and write what the GPU would.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "base/src/vexa_base.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_payload_block.h"
#include "cl/src/vexa_vcl_status.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Copies the bytes out instead of casting the pointer, so a field can be read at any byte offset
// of a job without breaking alignment or aliasing rules.
template <typename T> T get(const uint8_t *at)
{
    T v;
    memcpy(&v, at, sizeof v);
    return v;
}

// The expectations compare addresses stored in jobs with this value, so they rely on a payload
// block having the same address for the GPU as for the CPU.
uint64_t address_of(const uint8_t *p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// The inverse of address_of, used to read a job through an address that the payload reports, such
// as last_job_address.
const uint8_t *at_address(uint64_t a)
{
    return reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(a));
}

// Dimensions left out of the lists become global size 1, local size 1 and offset 0, so products
// over three dimensions hold for a record of any rank. The record starts zeroed, which leaves
// scheduling_modifier at 0 until a test sets it.
vcl_dispatch_record ndrange(uint32_t dims, std::vector<uint64_t> global, std::vector<uint64_t> local,
                            std::vector<uint64_t> offset = {})
{
    vcl_dispatch_record r = {};
    r.dimensions = dims;
    for (uint32_t d = 0; d < 3; d++) {
        r.global_size[d] = d < global.size() ? global[d] : 1;
        r.local_size[d] = d < local.size() ? local[d] : 1;
        r.global_offset[d] = d < offset.size() ? offset[d] : 0;
    }
    return r;
}

// One expected sub-range. The offset is relative to the start of the NDRange and leaves out the
// record's own global offset.
struct Range {
    uint64_t global[3];
    uint64_t local[3];
    uint64_t offset[3];
};

// Each dimension is cut into the largest multiple of the local size and a remainder that becomes
// its own local size. Global 10 with local 4 gives 8 items in groups of 4, then 2 items in one
// group of 2 at offset 8. The x remainder comes before the y remainder. The second case has a
// global offset of 3, yet its sub-ranges start at 0 and 8.
TEST(VclDispatchSplit, UniformSubRangesInTheirOrder)
{
    struct Case {
        vcl_dispatch_record record;
        std::vector<Range> expected;
    };
    const Case cases[] = {
        {ndrange(1, {64}, {8}), {{{64, 1, 1}, {8, 1, 1}, {0, 0, 0}}}},
        {ndrange(1, {10}, {4}, {3}), {{{8, 1, 1}, {4, 1, 1}, {0, 0, 0}}, {{2, 1, 1}, {2, 1, 1}, {8, 0, 0}}}},
        {ndrange(2, {10, 10}, {4, 4}),
         {{{8, 8, 1}, {4, 4, 1}, {0, 0, 0}},
          {{2, 8, 1}, {2, 4, 1}, {8, 0, 0}},
          {{8, 2, 1}, {4, 2, 1}, {0, 8, 0}},
          {{2, 2, 1}, {2, 2, 1}, {8, 8, 0}}}},
    };
    for (const Case &c : cases) {
        // Eight entries are enough for any record, since each of three dimensions splits into at
        // most two parts.
        vcl_dispatch_record out[8];
        const uint32_t n = vcl_dispatch_split_uniform(&c.record, out);
        ASSERT_EQ(n, c.expected.size());
        for (uint32_t i = 0; i < n; i++) {
            for (uint32_t d = 0; d < 3; d++) {
                EXPECT_EQ(out[i].global_size[d], c.expected[i].global[d]) << i << " " << d;
                EXPECT_EQ(out[i].local_size[d], c.expected[i].local[d]) << i << " " << d;
                EXPECT_EQ(out[i].global_offset[d], c.expected[i].offset[d]) << i << " " << d;
            }
        }
    }
    // Remainders in all three dimensions: eight sub-ranges covering every
    // work-item once, the first with the uniform core.
    const vcl_dispatch_record r = ndrange(3, {10, 11, 13}, {4, 4, 4});
    // The cores are 8, 8 and 12 and the remainders 2, 3 and 1, so the eight products add up to
    // (8+2) * (8+3) * (12+1) = 1430 work-items.
    vcl_dispatch_record out[8];
    ASSERT_EQ(vcl_dispatch_split_uniform(&r, out), 8u);
    EXPECT_EQ(out[0].global_size[0], 8u);
    EXPECT_EQ(out[0].global_size[1], 8u);
    EXPECT_EQ(out[0].global_size[2], 12u);
    uint64_t items = 0;
    // Walking the whole array is valid because the assertion above established that all eight
    // entries were filled.
    for (const vcl_dispatch_record &s : out) {
        items += s.global_size[0] * s.global_size[1] * s.global_size[2];
        for (uint32_t d = 0; d < 3; d++)
            EXPECT_EQ(s.global_size[d] % s.local_size[d], 0u);
    }
    EXPECT_EQ(items, 10u * 11 * 13);
}

// Visitor for vcl_dispatch_split_hardware: `user` is the vector to fill, and each slice is copied
// into it by value. Returning success lets the split go on to the next slice.
uint32_t collect(void *user, const vcl_hw_dispatch *d)
{
    static_cast<std::vector<vcl_hw_dispatch> *>(user)->push_back(*d);
    return VCL_STATUS_SUCCESS;
}

// A slice has 32 bits to share between its local sizes and its group counts. These cases check how
// a range that needs more is cut, and that the slices together hold exactly the groups of the
// record.
TEST(VclDispatchSplit, HardwareDispatchesFitThirtyTwoBits)
{
    struct Slice {
        uint64_t groups[3];
        uint64_t offset[3];
    };
    struct Case {
        const char *what;
        vcl_dispatch_record record;
        uint32_t count;
        std::vector<Slice> first; // the first slices, in order
    };
    // In the y case, x takes 20 bits and leaves 12, so the 2^14 groups of y make 4 chunks of 4096
    // and three z groups make 12 slices. In the last case a local size of 4 takes 2 more bits and
    // leaves 10: the 2^16 / 4 = 2^14 groups of y make 16 chunks of 1024, and the second starts at
    // work-item 1024 * 4 = 4096.
    const Case cases[] = {
        {"2^32 work-items of local 1: exactly 32 group bits",
         ndrange(1, {1ull << 32}, {1}),
         1,
         {{{1ull << 32, 1, 1}, {0, 0, 0}}}},
        {"2^34 in chunks of 2^32",
         ndrange(1, {1ull << 34}, {1}),
         4,
         {{{1ull << 32, 1, 1}, {0, 0, 0}}, {{1ull << 32, 1, 1}, {1ull << 32, 0, 0}}}},
        {"local bits leave 28 for x", ndrange(1, {1ull << 32}, {16}), 1, {{{1u << 28, 1, 1}, {0, 0, 0}}}},
        {"y cut into chunks of 2^12, z one group at a time, y first",
         ndrange(3, {1u << 20, 1u << 14, 3}, {1, 1, 1}),
         12,
         {{{1u << 20, 4096, 1}, {0, 0, 0}},
          {{1u << 20, 4096, 1}, {0, 4096, 0}},
          {{1u << 20, 4096, 1}, {0, 8192, 0}},
          {{1u << 20, 4096, 1}, {0, 12288, 0}},
          {{1u << 20, 4096, 1}, {0, 0, 1}}}},
        {"the local bits narrow the chunks; offsets count in work-items",
         ndrange(2, {1u << 20, 1u << 16}, {1, 4}),
         16,
         {{{1u << 20, 1024, 1}, {0, 0, 0}}, {{1u << 20, 1024, 1}, {0, 4096, 0}}}},
    };
    for (const Case &c : cases) {
        std::vector<vcl_hw_dispatch> slices;
        ASSERT_EQ(vcl_dispatch_split_hardware(&c.record, collect, &slices), VCL_STATUS_SUCCESS) << c.what;
        ASSERT_EQ(slices.size(), c.count) << c.what;
        // The sum of the group counts catches a lost or repeated slice among those that `first`
        // does not list.
        uint64_t groups = 0;
        for (const vcl_hw_dispatch &p : slices)
            groups += p.groups[0] * p.groups[1] * p.groups[2];
        EXPECT_EQ(groups, c.record.global_size[0] / c.record.local_size[0] *
                              (c.record.global_size[1] / c.record.local_size[1]) *
                              (c.record.global_size[2] / c.record.local_size[2]))
            << c.what;
        for (size_t i = 0; i < c.first.size(); i++) {
            for (uint32_t d = 0; d < 3; d++) {
                EXPECT_EQ(slices[i].groups[d], c.first[i].groups[d]) << c.what << " " << i << " " << d;
                EXPECT_EQ(slices[i].offset[d], c.first[i].offset[d]) << c.what << " " << i << " " << d;
                EXPECT_EQ(slices[i].local_size[d], c.record.local_size[d]);
            }
        }
    }
    // More slices than a chain may hold: refused before any is visited.
    std::vector<vcl_hw_dispatch> slices;
    // 2^80 groups at no more than 2^32 a slice need at least 2^48 slices. The group product does
    // not fit in 64 bits either, so the refusal cannot rest on a plain multiplication of the
    // sizes.
    const vcl_dispatch_record huge = ndrange(3, {1ull << 40, 1ull << 40, 1}, {1, 1, 1});
    EXPECT_EQ(vcl_dispatch_split_hardware(&huge, collect, &slices), VCL_STATUS_OUT_OF_RESOURCES);
    EXPECT_TRUE(slices.empty());
}

// Builds kernels by hand from a compiler interface, without compiling anything, and takes dispatch
// payloads from their pools. The helpers then find the blocks and jobs of a payload so that tests
// can read raw fields by byte offset. Payloads belong to a kernel's pool and kernels read their
// Shape, so teardown goes from payloads to kernels to shapes.
class VclComputeJobTest : public VclContextTest {
  protected:
    // Interface symbols of the kernel: index, offset in the one buffer, size.
    struct Symbol {
        // Position of the symbol in the interface table, counted after the kernel's arguments.
        uint32_t index;
        // Must not overlap the int argument in bytes 0 to 3, and offset plus size must stay within
        // the 256-byte buffer.
        uint32_t offset;
        uint32_t size;
    };
    // The base fixture has to be set up first, because make() and the device data depend on it.
    void SetUp() override
    {
        VclContextTest::SetUp();
        context_ = vcl_context::from_handle(make());
        ASSERT_NE(context_, nullptr);
        data_ = context_->device_data[0];
        // The work-group maximum, the thread capacity and its divisor, and
        // the threads of a core.
        props_ = &basep_ctx(data_->device_context)->gpu_props;
        // Fixed values make the expected splits independent of what the device reports.
        // WorkgroupAndTaskSplits changes p20 and p22 again for each of its cases.
        props_->p19 = 256;
        props_->p20 = 64;
        props_->p22 = 2;
        props_->p84 = 256;
        heap_ = &vclp_state(data_->device_context)->memory.heap;
        // Entry 0 numbers the compute and extra jobs and entry 1 the bracket jobs. Tests read an
        // entry before an action and expect the following numbers in the jobs.
        counters_ = vclp_state(data_->device_context)->counters;
    }
    // Payloads go back while the pool inside their kernel still exists, and kernels go before the
    // base fixture tears down the context. A test that releases a payload itself has to take it
    // out of out_, or it would be released twice here.
    void TearDown() override
    {
        for (vcl_dispatch_payload *p : out_)
            p->release();
        out_.clear();
        kernels_.clear();
        VclContextTest::TearDown();
    }
    // A kernel of one int argument and `symbols` in a 256-byte buffer;
    // `read_image` adds a read-only image argument.
    vcl_device_kernel *kernel(const std::vector<Symbol> &symbols, bool read_image = false)
    {
        // Allocated on its own so that its address stays the same when shapes_ grows; the kernel
        // goes on reading the interface inside it after this function returns.
        auto s = std::make_unique<Shape>();
        s->value.name = "value";
        s->value.kind = CPOM_CL_INT;
        s->value.allocated = 1;
        s->value.upload = 1;
        s->value.slot_count = 1;
        s->value.byte_size = 4;
        s->value.basic.scalar_size = 2;
        s->value.basic.vector_size = 1;
        // The vectors get their final size before any address is taken, since growing them later
        // would leave the elements and slots with dangling pointers. Index 0 is the int argument
        // and symbol i sits at index i + 1.
        s->types.resize(symbols.size() + 1);
        s->types[0] = s->value;
        s->elements.resize(symbols.size() + 1);
        s->slots.resize(symbols.size() + 1);
        s->elements[0] = {0, 4, 0, 0, &s->types[0], 0, nullptr, 1};
        // A symbol is an ordinary uniform that carries the name of its index. Its first_slot has
        // to match its place in `slots`, hence i + 1 in both.
        for (size_t i = 0; i < symbols.size(); i++) {
            cpom_cl_type &t = s->types[i + 1];
            t = s->value;
            t.name = vcl_interface_symbol_name(symbols[i].index);
            t.first_slot = static_cast<int32_t>(i + 1);
            t.byte_size = symbols[i].size;
            t.kind = CPOM_CL_UINT;
            s->elements[i + 1] = {0, symbols[i].size, 0, symbols[i].offset, &t, 0, nullptr, 1};
        }
        for (size_t i = 0; i < s->types.size(); i++) {
            s->list.push_back(&s->types[i]);
            s->slots[i] = {&s->elements[i], CPOM_CL_SLOT_UNIFORM};
        }
        // Both arguments are always described; arg_count below decides whether the image is part
        // of the kernel.
        s->args[0].kind = CPOM_CL_ARG_UNIFORM;
        s->args[0].uniform = &s->types[0];
        s->args[1].kind = 1; // a read-only 2D image
        s->args[1].first_slot_value = 0;
        s->interface.uniforms = {static_cast<uint32_t>(s->list.size()), s->list.data()};
        s->interface.slots.uniforms = {static_cast<uint32_t>(s->slots.size()), s->slots.data()};
        s->interface.constant_buffer_count = 1;
        s->interface.constant_buffer_sizes = s->sizes;
        s->interface.args = s->args;
        s->interface.arg_count = read_image ? 2 : 1;
        // The small code values differ from one another, so a field written to the wrong place of
        // the program descriptor shows up in FirstBlockJobProgramDescriptorAndCopies.
        s->interface.code.address = 0x123456780;
        s->interface.code.entry_units = 3;
        s->interface.code.local_storage_units = 5;
        s->interface.code.register_preload_units = 7;
        s->interface.code.workgroup_local_size = 9;
        s->interface.code.shader_flags = 0x10042;
        s->interface.code.register_count = 32;
        s->interface.code.compute_preload = 0x8123;
        // `s` is empty after the move, so the interface is reached through shapes_.back() from
        // here on.
        shapes_.push_back(std::move(s));
        kernels_.push_back(std::make_unique<vcl_device_kernel>());
        vcl_device_kernel *dk = kernels_.back().get();
        // EXPECT is used here because ASSERT returns without a value and does not compile in a
        // function that returns a pointer.
        EXPECT_EQ(vcl_device_kernel_build_args(dk, heap_, &shapes_.back()->interface), VCL_STATUS_SUCCESS);
        // The kernel is given its context data before the pool is set up with both. The pool has a
        // head payload right after this, which one test reads without any dispatch.
        dk->data = data_;
        dk->max_work_group_size = 256;
        EXPECT_EQ(vcl_payload_pool_init(&dk->pool, dk, data_), VCL_STATUS_SUCCESS);
        dk->payload_ops = &vcl_payload_pool_target_ops;
        dk->payload_target = &dk->pool;
        return dk;
    }
    cpom_cl_kernel *interface_of(size_t i) { return &shapes_[i]->interface; }
    // Remembers the payload in out_ so that TearDown releases it. On failure it records an
    // expectation failure and returns NULL, which callers check before they go on.
    vcl_dispatch_payload *acquire(vcl_device_kernel *dk, const vcl_dispatch_record &r)
    {
        vcl_dispatch_payload *p = nullptr;
        EXPECT_EQ(vcl_payload_pool_acquire(&dk->pool, &r, dk, &p), VCL_STATUS_SUCCESS);
        if (p != nullptr)
            out_.push_back(p);
        return p;
    }
    // Blocks in chain order, starting with the first. A payload has one block for each uniform
    // sub-range of its dispatch, so global 10 with local 4 gives two.
    static std::vector<uint8_t *> blocks(const vcl_dispatch_payload *p)
    {
        std::vector<uint8_t *> all;
        for (uint8_t *b = p->first_block; b != nullptr; b = vcl_payload_block_next(b))
            all.push_back(b);
        return all;
    }
    // One layout serves every block of a payload, so the same offset finds the job in each of
    // them.
    static uint8_t *job(const vcl_dispatch_payload *p, uint8_t *block) { return block + p->shape->layout.job_offset; }
    // Plays the GPU: a non-zero first word marks a job as finished, which is what is_complete()
    // waits for and reset_jobs() clears.
    static void complete(uint8_t *job)
    {
        const uint32_t one = 1;
        memcpy(job, &one, sizeof one);
    }
    // The workgroup split is the top 6 bits of the 32-bit word at byte 40.
    static uint32_t split_of(const uint8_t *job) { return get<uint32_t>(job + 40) >> 26; }
    // The task split is the top 4 bits of the 16-bit word at byte 38; the lower 12 bits hold two
    // field positions of the invocation.
    static uint32_t task_split_of(const uint8_t *job) { return get<uint16_t>(job + 38) >> 12; }

    // Owns everything the kernel interface points to. It must not be copied or moved once filled,
    // since the interface points into its own arrays and vectors.
    struct Shape {
        cpom_cl_type value = {};
        std::vector<cpom_cl_type> types;
        std::vector<cpom_cl_type *> list;
        std::vector<cpom_cl_uniform_element> elements;
        std::vector<cpom_cl_slot> slots;
        cpom_cl_kernel_arg args[2] = {};
        uint64_t sizes[1] = {256};
        cpom_cl_kernel interface {
        };
    };
    vcl_context *context_ = nullptr;
    vcl_device_context_data *data_ = nullptr;
    cmem_heap *heap_ = nullptr;
    uint32_t *counters_ = nullptr;
    base_gpu_props *props_ = nullptr;
    // Declared before kernels_ so that it is destroyed after them.
    std::vector<std::unique_ptr<Shape>> shapes_;
    std::vector<std::unique_ptr<vcl_device_kernel>> kernels_;
    // Payloads acquired and not yet released. The pools own them; this list records only what has
    // to be given back.
    std::vector<vcl_dispatch_payload *> out_;
};

// Checks the head payload that the pool builds before any dispatch, then what changes when that
// payload is cloned and when a block is added to the clone.
TEST_F(VclComputeJobTest, FirstBlockJobProgramDescriptorAndCopies)
{
    vcl_device_kernel *dk = kernel({}, true);
    vcl_dispatch_payload *head = vcl_payload_pool_head(&dk->pool);
    const vcl_payload_layout &l = head->shape->layout;
    uint8_t *b = head->first_block;
    uint8_t *j = b + l.job_offset;
    EXPECT_EQ(j[16], VCL_JOB_TYPE_COMPUTE);
    EXPECT_EQ(j[17] & 0x12, 0x12) << "read-only images";
    EXPECT_EQ(j[64] & 0x2, 0x2);
    // These pointers have to lead into this same block: the uniform buffer table at 88, the
    // textures at 96, the program descriptor at 120 and the start of the block at 176.
    EXPECT_EQ(get<uint64_t>(j + 88), address_of(b) + l.ubo_table_offset);
    EXPECT_EQ(get<uint64_t>(j + 96), address_of(b) + l.texture_offset);
    EXPECT_EQ(get<uint64_t>(j + 112), 0u) << "no push words";
    EXPECT_EQ(get<uint64_t>(j + 120), address_of(b) + l.program_descriptor_offset);
    EXPECT_EQ(get<uint64_t>(j + 176), address_of(b));
    const uint8_t *extra = b + l.extra_job_offset;
    EXPECT_EQ(extra[16], VCL_JOB_TYPE_EXTRA);
    EXPECT_EQ(extra[17], VCL_JOB_FLAG_BARRIER);
    EXPECT_EQ(get<uint16_t>(extra + 32), 4u);
    const uint8_t *pd = b + l.program_descriptor_offset;
    EXPECT_EQ(get<uint64_t>(pd), 0x123456780u);
    EXPECT_EQ(get<uint16_t>(pd + 8), 3u);
    EXPECT_EQ(get<uint16_t>(pd + 10), 5u);
    EXPECT_EQ(get<uint16_t>(pd + 12), 7u);
    EXPECT_EQ(get<uint16_t>(pd + 14), 9u);
    // Of the shader flags 0x10042, this byte holds the low eight bits.
    EXPECT_EQ(pd[16], 0x42);
    EXPECT_EQ(pd[17], 8 + 32);
    EXPECT_EQ(get<uint16_t>(pd + 18), 2048u);
    // 32 << 15 is 0x100000, which fits the 22-bit mask, so the word is 0x100123. Bit 15 of the
    // preload value 0x8123 does not appear in it.
    EXPECT_EQ(get<uint32_t>(pd + 48), (32u << 15 & 0x3FFFFF) | 0x0123);

    // A clone's first block aims at itself; a further block aims its own
    // table, push area and storage descriptor at itself and the rest at
    // the first block.
    vcl_dispatch_payload *clone = nullptr;
    ASSERT_EQ(vcl_payload_clone(head, &clone), VCL_STATUS_SUCCESS);
    uint8_t *cb = clone->first_block;
    // The bytes come from the head, so a pointer that was not aimed anew would still lead into the
    // head's block.
    EXPECT_EQ(get<uint64_t>(cb + l.job_offset + 96), address_of(cb) + l.texture_offset);
    EXPECT_EQ(get<uint64_t>(cb + l.job_offset + 176), address_of(cb));
    uint8_t *second = nullptr;
    ASSERT_EQ(clone->copy_block(cb, cb, &second), VCL_STATUS_SUCCESS);
    const uint8_t *sj = second + l.job_offset;
    EXPECT_EQ(get<uint64_t>(sj + 88), address_of(second) + l.ubo_table_offset);
    EXPECT_EQ(get<uint64_t>(sj + 176), address_of(second));
    // The pointers that a further block shares with the first. They are compared with the clone's
    // first block, which was just shown to point at itself and not at the head.
    for (uint32_t at : {96u, 104u, 120u, 128u, 136u, 144u, 152u})
        EXPECT_EQ(get<uint64_t>(sj + at), get<uint64_t>(cb + l.job_offset + at)) << at;
    EXPECT_EQ(clone->last_block, second);
    // The clone did not come from acquire(), so TearDown does not know it and the test destroys it
    // here.
    vcl_payload_destroy(clone);
}

TEST_F(VclComputeJobTest, FourBlocksWithTheirOwnInterfaceValues)
{
    // The symbols start at byte 32, clear of the int argument. Those of 32 bytes hold four 64-bit
    // values, and symbol 7 is one 32-bit value.
    vcl_device_kernel *dk = kernel({{0, 32, 32}, {1, 64, 32}, {3, 96, 32}, {4, 128, 32}, {7, 160, 4}});
    // Read before the dispatch, because preparing the four jobs advances the counter.
    const uint32_t before = counters_[0];
    vcl_dispatch_payload *p = acquire(dk, ndrange(2, {10, 10}, {4, 4}, {5, 7}));
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t *> all = blocks(p);
    ASSERT_EQ(all.size(), 4u);
    const vcl_payload_interface_table *t = p->shape->table;
    // The interface table lists the kernel's arguments first, so a symbol is found at arg_count
    // plus its index.
    auto symbol = [&](uint8_t *block, uint32_t index) { return block + t->entries[t->arg_count + index].offsets[0]; };
    struct Expected {
        uint64_t hw_offset[2];
        uint64_t local[2];
    };
    const Expected expected[4] = {{{0, 0}, {4, 4}}, {{8, 0}, {2, 4}}, {{0, 8}, {4, 2}}, {{8, 8}, {2, 2}}};
    for (uint32_t i = 0; i < 4; i++) {
        uint8_t *b = all[i];
        const uint8_t *offsets = symbol(b, 0);
        // The record's global offset is added here: the block at (8, 8) holds 8 + 5 = 13 and 8 + 7
        // = 15. The unused fourth value is 0 for offsets and 1 for sizes.
        EXPECT_EQ(get<uint64_t>(offsets), expected[i].hw_offset[0] + 5) << i;
        EXPECT_EQ(get<uint64_t>(offsets + 8), expected[i].hw_offset[1] + 7) << i;
        EXPECT_EQ(get<uint64_t>(offsets + 24), 0u);
        // Group offsets count in groups of the enqueued local size, even in a remainder block. The
        // block at x = 8 has local size 2 but starts at group 8 / 4 = 2, not 4.
        EXPECT_EQ(get<uint64_t>(symbol(b, 1)), expected[i].hw_offset[0] / 4) << i;
        EXPECT_EQ(get<uint64_t>(symbol(b, 1) + 8), expected[i].hw_offset[1] / 4) << i;
        EXPECT_EQ(get<uint64_t>(symbol(b, 3)), 10u);
        EXPECT_EQ(get<uint64_t>(symbol(b, 3) + 24), 1u);
        EXPECT_EQ(get<uint64_t>(symbol(b, 4)), expected[i].local[0]) << i;
        EXPECT_EQ(get<uint64_t>(symbol(b, 4) + 8), expected[i].local[1]) << i;
        EXPECT_EQ(get<uint32_t>(symbol(b, 7)), 2u);
        // Numbered in chain order, each job the previous one's next.
        const uint8_t *j = job(p, b);
        // The number takes the low 14 bits and wraps there; bit 14 is set on every compute job.
        EXPECT_EQ(get<uint16_t>(j + 18), ((before + 1 + i) & 0x3FFF) | 0x4000) << i;
        EXPECT_EQ(get<uint64_t>(j + 24), i + 1 < 4 ? address_of(job(p, all[i + 1])) : 0u) << i;
        // Without local memory only the head of the chain carries the barrier.
        EXPECT_EQ((j[17] & VCL_JOB_FLAG_BARRIER) != 0, i == 0) << i;
    }
    EXPECT_EQ(p->first_job(), address_of(job(p, all[0])));
    EXPECT_EQ(p->last_job_address, address_of(job(p, all[3])));
    // Local (4, 4) in groups (2, 2): fields at 0, 2, 4, 4, 5 ending at 6.
    const uint8_t *j = job(p, all[0]);
    // Fields store sizes minus one, packed without gaps. Local 4 and 4 give 3 and 3 in two bits
    // each, a size of 1 takes no bits, and groups 2 and 2 give 1 and 1 at bits 4 and 5, so the
    // word is 63.
    EXPECT_EQ(get<uint32_t>(j + 32), 3u | 3u << 2 | 1u << 4 | 1u << 5);
    EXPECT_EQ(get<uint16_t>(j + 36), 2u | 4u << 5 | 4u << 10);
    EXPECT_EQ(get<uint16_t>(j + 38) & 0xFFF, 5u | 6u << 6);
    EXPECT_EQ(task_split_of(j), 4u) << "the whole work-group in one task";

    // The next dispatch of the same payload frees the blocks it does not
    // need.
    p->release();
    // The payload was released by hand, so it must not be released again in TearDown.
    out_.clear();
    vcl_dispatch_payload *q = nullptr;
    // The pool may hand out another payload first, so the test keeps acquiring until it gets the
    // same one back. Payloads taken on the way stay in out_ and are released at the end.
    for (int n = 0; n < 3 && q != p; n++) {
        q = acquire(dk, ndrange(1, {64}, {8}));
        ASSERT_NE(q, nullptr);
    }
    ASSERT_EQ(q, p);
    // 64 items in groups of 8 form one uniform range, so three of the four blocks have to go. The
    // job that stays must also lose its link to the block that followed it.
    EXPECT_EQ(blocks(q).size(), 1u);
    EXPECT_EQ(get<uint64_t>(job(q, q->first_block) + 24), 0u);
}

// A kernel with a read-only image starts its chain with the extra job, where
// FourBlocksWithTheirOwnInterfaceValues starts with the first compute job. The extra job is also
// numbered first, one below the compute job.
TEST_F(VclComputeJobTest, TheExtraJobLeadsTheChain)
{
    vcl_device_kernel *dk = kernel({}, true);
    vcl_dispatch_payload *p = acquire(dk, ndrange(1, {10}, {4}));
    ASSERT_NE(p, nullptr);
    const uint8_t *extra = p->first_block + p->shape->layout.extra_job_offset;
    EXPECT_EQ(p->first_job(), address_of(extra));
    EXPECT_EQ(get<uint64_t>(extra + 24), address_of(job(p, p->first_block)));
    EXPECT_EQ(get<uint16_t>(extra + 18) + 1, get<uint16_t>(job(p, p->first_block) + 18));
    EXPECT_EQ(get<uint16_t>(extra + 18) & 0xC000, 0x4000);
}

TEST_F(VclComputeJobTest, WorkgroupAndTaskSplits)
{
    // Local 4: task split 2 (the whole group), c = 4; T = 64 / 2 = 32
    // gives h = 8 and l = 2 + 3 = 5.
    struct Case {
        int32_t modifier;
        uint32_t capacity, divisor;
        uint32_t split;
    };
    // The log2 of h = 32 / 4 = 8 gives the 3 in the base of 5. Modifier 3 makes it 8 and -2 makes
    // it 3; -4 would give 1 but stops at the task split of 2. The modifiers -31 and -5 are out of
    // range and act like 0. Without a thread capacity, only the task split of 2 is left.
    const Case cases[] = {
        {0, 64, 2, 5},  {-31, 64, 2, 5}, {3, 64, 2, 8}, {-2, 64, 2, 3},
        {-4, 64, 2, 2}, {-5, 64, 2, 5},  {0, 64, 0, 2}, // no divisor: no thread capacity
        {0, 0, 2, 2},
    };
    for (const Case &c : cases) {
        // The properties are set before the kernel is made, and each case gets a new kernel, so
        // nothing prepared with earlier values can be reused.
        props_->p20 = c.capacity;
        props_->p22 = static_cast<uint8_t>(c.divisor);
        vcl_device_kernel *dk = kernel({});
        vcl_dispatch_record r = ndrange(1, {64}, {4});
        r.scheduling_modifier = c.modifier;
        vcl_dispatch_payload *p = acquire(dk, r);
        ASSERT_NE(p, nullptr);
        const uint8_t *j = job(p, p->first_block);
        EXPECT_EQ(task_split_of(j), 2u);
        EXPECT_EQ(split_of(j), c.split) << c.modifier << " " << c.capacity << "/" << c.divisor;
    }
}

TEST_F(VclComputeJobTest, TaskSplitNarrowsToTheKernelsMaximum)
{
    struct Case {
        uint64_t maximum;
        uint32_t task_split;
    };
    // Local (4, 2): fields of 2 and 1 bits; each task step halves.
    const Case cases[] = {{256, 3}, {8, 3}, {4, 2}, {2, 1}, {1, 0}};
    // The local size holds 8 work-items in 3 bits. The split is lowered until 2^split is no larger
    // than the maximum: a maximum of 4 gives 2, and a maximum of 1 gives 0.
    for (const Case &c : cases) {
        vcl_device_kernel *dk = kernel({});
        // Replaces the 256 set by kernel(). The change takes effect because the split is worked
        // out when a payload is acquired.
        dk->max_work_group_size = c.maximum;
        vcl_dispatch_payload *p = acquire(dk, ndrange(2, {8, 8}, {4, 2}));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(task_split_of(job(p, p->first_block)), c.task_split) << c.maximum;
    }
}

TEST_F(VclComputeJobTest, LocalMemoryPutsABarrierOnEveryJob)
{
    vcl_device_kernel *dk = kernel({});
    // Set before the dispatch. The range 10 by 4 gives two blocks, so the loop also reaches a
    // second job, which would have no barrier without local memory.
    dk->total_local_memory = 128;
    vcl_dispatch_payload *p = acquire(dk, ndrange(1, {10}, {4}));
    ASSERT_NE(p, nullptr);
    for (uint8_t *b : blocks(p))
        EXPECT_EQ(job(p, b)[17] & VCL_JOB_FLAG_BARRIER, VCL_JOB_FLAG_BARRIER);
}

TEST_F(VclComputeJobTest, ThreadLimitHintWithoutAModifier)
{
    // Hint 64 of 256 threads for groups of 4: the split steps down twice.
    struct Case {
        int32_t modifier;
        uint32_t split;
    };
    // The split without a hint is 5, as for local 4 in WorkgroupAndTaskSplits. 256 / 64 = 4 is two
    // halvings, so it drops to 3. With modifier 1 the hint is ignored and the split is 5 + 1 = 6.
    const Case cases[] = {{0, 3}, {1, 6}};
    for (const Case &c : cases) {
        vcl_device_kernel *dk = kernel({});
        // The interface of the kernel just made. The hint is written after the kernel was built
        // and is still honoured at the dispatch.
        cpom_cl_kernel *interface = interface_of(shapes_.size() - 1);
        interface->has_thread_limit_hint = 1;
        interface->thread_limit_hint = 64;
        vcl_dispatch_record r = ndrange(1, {64}, {4});
        r.scheduling_modifier = c.modifier;
        vcl_dispatch_payload *p = acquire(dk, r);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(split_of(job(p, p->first_block)), c.split) << c.modifier;
    }
}

TEST_F(VclComputeJobTest, BracketResetAndCompletion)
{
    vcl_device_kernel *dk = kernel({});
    vcl_dispatch_payload *p = acquire(dk, ndrange(1, {10}, {4}));
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t *> all = blocks(p);
    ASSERT_EQ(all.size(), 2u);
    // Kept from before bracket(), which replaces both ends of the chain.
    const uint64_t first = p->first_job(), last = p->last_job_address;
    EXPECT_FALSE(p->is_complete());
    complete(job(p, all[0]));
    EXPECT_FALSE(p->is_complete()) << "the second job is still out";
    complete(job(p, all[1]));
    EXPECT_TRUE(p->is_complete());

    // The next command's chain follows the last job; completion stops at
    // this payload's last job.
    p->link_next(0x5000);
    EXPECT_EQ(get<uint64_t>(job(p, all[1]) + 24), 0x5000u);
    EXPECT_TRUE(p->is_complete());

    const uint32_t brackets = counters_[1];
    // Puts one job in front of the chain and one behind it. The front job links to the old first
    // job, and the old last job now links to the rear one instead of 0x5000.
    p->bracket();
    const vcl_payload_layout &l = p->shape->layout;
    const uint8_t *a = p->first_block + l.aux_job_a_offset;
    const uint8_t *b = p->first_block + l.aux_job_b_offset;
    EXPECT_EQ(p->first_job(), address_of(a));
    EXPECT_EQ(p->last_job_address, address_of(b));
    EXPECT_EQ(get<uint64_t>(a + 24), first);
    EXPECT_EQ(get<uint64_t>(at_address(last) + 24), address_of(b));
    for (const uint8_t *bracket : {a, b}) {
        EXPECT_EQ(bracket[16], VCL_JOB_TYPE_BRACKET);
        EXPECT_EQ(bracket[17], VCL_JOB_FLAG_BARRIER);
        EXPECT_EQ(get<uint32_t>(bracket + 40), 2u);
    }
    // Both jobs write into the same auxiliary data, 8 bytes apart, so the front job supplies the
    // start counter and the rear job the end counter.
    EXPECT_EQ(get<uint64_t>(a + 32), address_of(p->first_block) + l.aux_data_offset);
    EXPECT_EQ(get<uint64_t>(b + 32), address_of(p->first_block) + l.aux_data_offset + 8);
    // Bracket jobs have a counter of their own and bit 15 set, which keeps their numbers apart
    // from those of the compute jobs.
    EXPECT_EQ(get<uint16_t>(a + 18), static_cast<uint16_t>((brackets + 1) | 0x8000));
    EXPECT_EQ(get<uint16_t>(b + 18), static_cast<uint16_t>((brackets + 2) | 0x8000));
    EXPECT_FALSE(p->is_complete()) << "the bracket jobs are still out";
    // The pointers are const only for reading; the blocks they point into are writable.
    complete(const_cast<uint8_t *>(a));
    complete(const_cast<uint8_t *>(b));
    EXPECT_TRUE(p->is_complete());
    // The counters the bracket jobs wrote.
    const uint64_t stamps[2] = {111, 222};
    // Written in the place of the GPU, to show that counters() reads the start from the first slot
    // and the end from the second.
    memcpy(p->first_block + l.aux_data_offset, stamps, sizeof stamps);
    uint64_t start = 0, end = 0;
    p->counters(&start, &end);
    EXPECT_EQ(start, 111u);
    EXPECT_EQ(end, 222u);

    // Reset clears what the GPU wrote and the last job's link.
    p->reset_jobs();
    // With the first words back at 0 the jobs count as unfinished again, so is_complete() turns
    // false after the reset.
    for (uint8_t *block : all) {
        const uint8_t *j = job(p, block);
        EXPECT_EQ(get<uint32_t>(j), 0u);
        EXPECT_EQ(get<uint16_t>(j + 20), 0u);
    }
    EXPECT_EQ(get<uint64_t>(b + 24), 0u);
    EXPECT_FALSE(p->is_complete());
}

} // namespace
