// Device kernels: the argument classes of every type index, the natural
// alignment of argument types and the pointer check built on it, the
// argument storage and its preset image words, the local-memory layout
// with its limits, buffer arguments, and copying the argument state of one
// variant into another, with what each writes into the payload.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Type records the tests make; they own their members.
struct TypeStore {
    // The records are held by pointer so that their addresses stay valid while the vector grows;
    // other records and the kernel interfaces point at them.
    std::vector<std::unique_ptr<cpom_cl_type>> nodes;
    std::vector<std::unique_ptr<cpom_cl_type *[]>> member_arrays;

    // The record starts zeroed, so the makers below set just the fields of their own kind.
    cpom_cl_type *node(uint8_t kind, uint32_t byte_size)
    {
        nodes.push_back(std::make_unique<cpom_cl_type>());
        cpom_cl_type *t = nodes.back().get();
        *t = {};
        t->kind = kind;
        t->byte_size = byte_size;
        t->address = CPOM_CL_NO_ADDRESS;
        return t;
    }
    // The scalar size is given as a logarithm: (2, 4) makes four lanes of 1 << 2 bytes, 16 in all.
    // Three lanes make 12 bytes here, although they align like four.
    cpom_cl_type *basic(uint8_t kind, uint8_t log2_scalar, uint8_t lanes)
    {
        cpom_cl_type *t = node(kind, (1u << log2_scalar) * lanes);
        t->basic.scalar_size = log2_scalar;
        t->basic.vector_size = lanes;
        return t;
    }
    // byte_size is the size of the pointer itself, 8 by default, not of what it points to. The
    // pointee is not owned; the cast is needed because the record's field is not const.
    cpom_cl_type *pointer(uint8_t space, const cpom_cl_type *pointee, uint8_t log2_size = 3)
    {
        cpom_cl_type *t = node(CPOM_CL_POINTER, 1u << log2_size);
        t->pointer.address_space = space;
        t->pointer.log2_size = log2_size;
        t->pointer.pointee = const_cast<cpom_cl_type *>(pointee);
        return t;
    }
    // The caller states the size, and it is not checked against the members. Tests use this to
    // declare huge values from a single int member. The array has one slot more than the members,
    // so an empty structure gets an array too.
    cpom_cl_type *structure(std::vector<cpom_cl_type *> members, uint32_t byte_size)
    {
        cpom_cl_type *t = node(CPOM_CL_STRUCT, byte_size);
        member_arrays.push_back(std::make_unique<cpom_cl_type *[]>(members.size() + 1));
        for (size_t i = 0; i < members.size(); i++)
            member_arrays.back()[i] = members[i];
        t->structure.member_count = static_cast<uint32_t>(members.size());
        t->structure.members = member_arrays.back().get();
        return t;
    }
    cpom_cl_type *array(cpom_cl_type *element, uint32_t size)
    {
        cpom_cl_type *t = node(CPOM_CL_ARRAY, element->byte_size * size);
        t->array.element = element;
        t->array.size = size;
        t->array.stride = element->byte_size;
        return t;
    }
};

TEST(VclDeviceKernelArgs, EveryTypeIndexHasItsKindAndAccess)
{
    struct Case {
        uint32_t index;
        uint32_t kind;
        uint8_t access;
    };
    std::vector<Case> cases = {{0, VCL_ARG_SAMPLER, 1}};
    // Type indexes 1 to 24 are eight groups of three, with the access running from 1 to 3 within a
    // group: index 10 is group 3 with access 1, and index 24 is group 7 with access 3. Index 25 is
    // left out of this test, since it needs a type descriptor and the calls below pass none.
    const uint32_t image_kinds[8] = {3, 5, 4, 6, 7, 8, 6, 7};
    for (uint32_t group = 0; group < 8; group++)
        for (uint8_t access = 1; access <= 3; access++)
            cases.push_back({1 + group * 3 + (access - 1u), image_kinds[group], access});
    // Anything above 25 counts as a plain value, with no access and size 0.
    cases.push_back({26, VCL_ARG_VALUE, 0});
    cases.push_back({1000, VCL_ARG_VALUE, 0});
    ASSERT_EQ(cases.size(), 27u);
    for (const Case &c : cases) {
        // The 99s are not expected by any case, so an output that the call leaves unwritten is
        // noticed.
        uint32_t kind = 99, size = 99;
        uint8_t access = 99;
        ASSERT_EQ(vcl_device_kernel_arg_class(c.index, nullptr, &kind, &access, &size), VCL_STATUS_SUCCESS) << c.index;
        EXPECT_EQ(kind, c.kind) << c.index;
        EXPECT_EQ(access, c.access) << c.index;
        EXPECT_EQ(size, 0u) << c.index;
    }
}

TEST(VclDeviceKernelArgs, TypedArgumentsTakeTheirClassFromTheDescriptor)
{
    TypeStore types;
    cpom_cl_type *f = types.basic(CPOM_CL_FLOAT, 2, 1);
    struct Case {
        const cpom_cl_type *descriptor;
        uint32_t status;
        uint32_t kind;
        uint8_t access;
        uint32_t value_size;
    };
    // A value takes its size from the descriptor: 3 floats in a structure give 12 bytes, and two
    // 8-byte lanes give 16. For pointers the address space decides the kind; constant memory can
    // only be read, so its access is 1 instead of 3. Address space 0, an opaque type and a missing
    // descriptor are refused.
    const Case cases[] = {
        {f, 0, VCL_ARG_VALUE, 1, 4},
        {types.basic(CPOM_CL_INT, 2, 4), 0, VCL_ARG_VALUE, 1, 16},
        {types.basic(CPOM_CL_BOOL, 0, 1), 0, VCL_ARG_VALUE, 1, 1},
        {types.basic(CPOM_CL_UINT, 3, 2), 0, VCL_ARG_VALUE, 1, 16},
        {types.structure({f, f, f}, 12), 0, VCL_ARG_VALUE, 1, 12},
        {types.pointer(VCL_ADDRESS_GLOBAL, f), 0, VCL_ARG_GLOBAL, 3, 0},
        {types.pointer(VCL_ADDRESS_LOCAL, f), 0, VCL_ARG_LOCAL, 3, 0},
        {types.pointer(VCL_ADDRESS_CONSTANT, f), 0, VCL_ARG_CONSTANT, 1, 0},
        {types.pointer(0, f), VCL_STATUS_INVALID_KERNEL_DEFINITION, 0, 0, 0},
        {types.node(VCL_TYPE_CLASS_PIPE_READ, 8), 0, VCL_ARG_PIPE, 1, 0},
        {types.node(VCL_TYPE_CLASS_PIPE_WRITE, 8), 0, VCL_ARG_PIPE, 2, 0},
        {types.node(VCL_TYPE_CLASS_QUEUE, 8), 0, VCL_ARG_QUEUE, 2, 0},
        {types.node(CPOM_CL_OPAQUE, 1), VCL_STATUS_INVALID_KERNEL_DEFINITION, 0, 0, 0},
        {nullptr, VCL_STATUS_INVALID_KERNEL_DEFINITION, 0, 0, 0},
    };
    int row = 0;
    for (const Case &c : cases) {
        uint32_t kind = 99, size = 99;
        uint8_t access = 99;
        ASSERT_EQ(vcl_device_kernel_arg_class(CPOM_CL_ARG_UNIFORM, c.descriptor, &kind, &access, &size), c.status)
            << row;
        // The outputs are looked at after a success only; what a refused type leaves in them is
        // not laid down here.
        if (c.status == VCL_STATUS_SUCCESS) {
            EXPECT_EQ(kind, c.kind) << row;
            EXPECT_EQ(access, c.access) << row;
            EXPECT_EQ(size, c.value_size) << row;
        }
        row++;
    }
}

TEST(VclDeviceKernelArgs, NaturalAlignment)
{
    TypeStore types;
    cpom_cl_type *c = types.basic(CPOM_CL_INT, 0, 1);
    cpom_cl_type *f4 = types.basic(CPOM_CL_FLOAT, 2, 4);
    struct Case {
        const cpom_cl_type *type;
        uint64_t alignment;
    };
    // A vector aligns to its full size with the lanes rounded up to a power of two: sixteen 8-byte
    // lanes give 128. A structure takes the largest alignment among its members, and an array that
    // of its innermost element. A pointer goes by its own size, 8 or 4, whatever it points to.
    // With nothing to go by, the answer is 1, which any address satisfies.
    const Case cases[] = {
        {c, 1},
        {types.basic(CPOM_CL_INT, 0, 2), 2},
        {types.basic(CPOM_CL_FLOAT, 2, 1), 4},
        {f4, 16},
        {types.basic(CPOM_CL_FLOAT, 2, 3), 16}, // three lanes align as four
        {types.basic(CPOM_CL_UINT, 3, 16), 128},
        {types.basic(CPOM_CL_BOOL, 0, 1), 1},
        {types.structure({c, f4, c}, 48), 16},
        {types.structure({}, 0), 1},
        {types.array(f4, 3), 16},
        {types.array(types.array(c, 2), 2), 1},
        {types.pointer(VCL_ADDRESS_GLOBAL, f4, 3), 8},
        {types.pointer(VCL_ADDRESS_GLOBAL, f4, 2), 4},
        {types.node(CPOM_CL_OPAQUE, 1), 1},
        {nullptr, 1},
    };
    int row = 0;
    for (const Case &k : cases)
        EXPECT_EQ(vcl_type_alignment(k.type), k.alignment) << row++;
}

TEST(VclDeviceKernelArgs, StaticLocalMemoryRoundsTo128)
{
    struct Case {
        uint32_t declared;
        bool has_local;
        uint32_t status;
        uint32_t result;
    };
    // has_local reserves one block of 128 bytes even when nothing is declared, but adds nothing to
    // a declared size: 64 gives 128 either way. 0xFFFFFF81 would round up to 4 GiB, which does not
    // fit in 32 bits, so it is refused.
    const Case cases[] = {
        {0, false, 0, 0},
        {0, true, 0, 128},
        {1, false, 0, 128},
        {64, true, 0, 128},
        {128, false, 0, 128},
        {129, false, 0, 256},
        {0xFFFFFF80u, false, 0, 0xFFFFFF80u},
        {0xFFFFFF81u, false, VCL_STATUS_OUT_OF_RESOURCES, 0},
        {0xFFFFFFFFu, true, VCL_STATUS_OUT_OF_RESOURCES, 0},
    };
    for (const Case &c : cases) {
        // 7 is not a multiple of 128, so finding it again proves that a refused size left the
        // output alone.
        uint32_t out = 7;
        ASSERT_EQ(vcl_device_kernel_static_local(c.declared, c.has_local, &out), c.status) << c.declared;
        EXPECT_EQ(out, c.status == 0 ? c.result : 7u) << c.declared;
    }
}

// What a kernel writes into its payload, by entry.
struct Recorder {
    // A later write to an entry replaces the earlier one, so the maps show the final payload,
    // while writes counts every call and also reveals a repeated write.
    std::map<uint32_t, std::vector<uint8_t>> values;
    std::map<uint32_t, std::vector<uint8_t>> samplers;
    uint32_t writes = 0;

    // self is the payload_target that make() stored in the kernel. The bytes are copied, so the
    // tests can compare them after the caller's buffer has changed or gone.
    static void write_value(void *self, uint32_t entry, const void *bytes, uint32_t size)
    {
        auto *r = static_cast<Recorder *>(self);
        const auto *b = static_cast<const uint8_t *>(bytes);
        r->values[entry].assign(b, b + size);
        r->writes++;
    }
    static void write_sampler(void *self, uint32_t entry, const uint8_t *descriptor)
    {
        auto *r = static_cast<Recorder *>(self);
        r->samplers[entry].assign(descriptor, descriptor + VCL_SAMPLER_DESCRIPTOR_SIZE);
        r->writes++;
    }
    static void write_image(void *self, uint32_t entry, const vcl_arg_image_storage *image, uint8_t access)
    {
        auto *r = static_cast<Recorder *>(self);
        r->images[entry] = *image;
        r->image_access[entry] = access;
        r->writes++;
    }
    std::map<uint32_t, vcl_arg_image_storage> images;
    std::map<uint32_t, uint8_t> image_access;
    // An entry that was never written makes at() throw, so a missing write is not mistaken for the
    // value 0. Shorter values are zero-extended.
    uint64_t u64(uint32_t entry) const
    {
        uint64_t v = 0;
        const std::vector<uint8_t> &b = values.at(entry);
        memcpy(&v, b.data(), b.size() < 8 ? b.size() : 8);
        return v;
    }
};

const vcl_payload_target_ops recorder_ops = {Recorder::write_value, Recorder::write_sampler, Recorder::write_image};

// Gives the kernel an address and a size with no memory behind them. That is enough here, because
// the buffer tests check address arithmetic and never touch the contents.
class TestBacking final : public vcl_mem_backing {
  public:
    TestBacking(uint64_t address, uint64_t size) : address_(address), size_(size) {}
    void *cpu_pointer() override { return nullptr; }
    uint64_t gpu_address() override { return address_; }
    uint64_t content_size() override { return size_; }
    // The tests keep their backings on the stack, so there is nothing to free.
    void destroy() override {}

  private:
    uint64_t address_, size_;
};

class VclDeviceKernelTest : public VclTest {
  protected:
    void SetUp() override
    {
        VclTest::SetUp();
        ctx_ = cctx_device_context_create(CCTX_API_OPENCL);
        ASSERT_NE(ctx_, nullptr);
        ASSERT_NE(vclp_state(ctx_), nullptr);
        // The heap lies inside the context's state, so it is valid only as long as the context is
        // held.
        heap_ = &vclp_state(ctx_)->memory.heap;
    }
    void TearDown() override
    {
        // The kernels were built on the context's heap, so they go before the context is released.
        kernels_.clear();
        if (ctx_ != nullptr)
            cctx_release(ctx_);
        VclTest::TearDown();
    }
    // An interface of these arguments: {CPOM kind, descriptor, slot value}.
    struct Arg {
        uint32_t kind;
        const cpom_cl_type *type;
        int32_t slot;
    };
    // Builds the smallest program interface that the argument code can read. The argument array is
    // zeroed and kept by the fixture, because the interface refers to it by pointer. For typed
    // arguments the tests pass kind 25 with a descriptor and slot -1; samplers and images pass a
    // slot and no descriptor.
    cpom_cl_kernel *interface(const std::vector<Arg> &args, uint32_t static_local = 0)
    {
        interfaces_.push_back(std::make_unique<cpom_cl_kernel>()); // value-initialised
        cpom_cl_kernel *k = interfaces_.back().get();
        arg_arrays_.push_back(std::make_unique<cpom_cl_kernel_arg[]>(args.size() + 1));
        for (size_t i = 0; i < args.size(); i++) {
            cpom_cl_kernel_arg &a = arg_arrays_.back()[i];
            a = {};
            a.kind = args[i].kind;
            a.uniform = args[i].type;
            a.first_slot_value = args[i].slot;
        }
        k->args = arg_arrays_.back().get();
        k->arg_count = static_cast<uint32_t>(args.size());
        k->workgroup_local_size = static_local;
        return k;
    }
    // Returns the kernel even when the build is expected to fail, so a test can look at what the
    // failure left. The payload operations are attached after the build, which means the recorder
    // sees what the set and copy calls write and nothing from the build itself.
    vcl_device_kernel *make(const cpom_cl_kernel *k, Recorder *recorder, uint32_t expect = VCL_STATUS_SUCCESS)
    {
        kernels_.push_back(std::make_unique<vcl_device_kernel>());
        vcl_device_kernel *dk = kernels_.back().get();
        EXPECT_EQ(vcl_device_kernel_build_args(dk, heap_, k), expect);
        dk->payload_ops = &recorder_ops;
        dk->payload_target = recorder;
        return dk;
    }

    TypeStore types_;
    cctx_device_context *ctx_ = nullptr;
    cmem_heap *heap_ = nullptr;
    std::vector<std::unique_ptr<cpom_cl_kernel>> interfaces_;
    std::vector<std::unique_ptr<cpom_cl_kernel_arg[]>> arg_arrays_;
    std::vector<std::unique_ptr<vcl_device_kernel>> kernels_;
};

// By-value sizes come from the program binary: together they must stay
// within the device's parameter limit, and a kernel beyond it is refused
// before any argument storage is made (a 532-byte binary once asked for
// 2.6 GB per argument).
TEST_F(VclDeviceKernelTest, ValueArgumentsBeyondTheParameterLimitAreRefusedBeforeAnyStorage)
{
    const cpom_cl_type *f = types_.basic(CPOM_CL_FLOAT, 2, 1);
    const cpom_cl_type *global = types_.pointer(VCL_ADDRESS_GLOBAL, f);
    // A structure with one int member that claims any size; no memory of that size is needed to
    // describe it.
    auto value = [&](uint32_t bytes) { return types_.structure({types_.basic(CPOM_CL_INT, 2, 1)}, bytes); };
    struct Case {
        const char *what;
        std::vector<const cpom_cl_type *> args;
        uint32_t status;
    };
    // The limit is on the sum of the by-value sizes, and pointers do not count: 512 + 512 = 1024
    // passes with a pointer in between, and 512 + 513 fails. Nine values of 128 bytes make 1152,
    // so a set of values that are each acceptable can be refused as well.
    const Case cases[] = {
        {"2.6 GB", {value(0x9C000000u)}, VCL_STATUS_INVALID_PROGRAM_EXECUTABLE},
        {"the largest 32-bit size", {value(0xFFFFFFFFu)}, VCL_STATUS_INVALID_PROGRAM_EXECUTABLE},
        {"one byte beyond", {value(VCL_DEVICE_MAX_PARAMETER_SIZE + 1)}, VCL_STATUS_INVALID_PROGRAM_EXECUTABLE},
        {"the limit", {value(VCL_DEVICE_MAX_PARAMETER_SIZE)}, VCL_STATUS_SUCCESS},
        {"two halves with a pointer between", {value(512), global, value(512)}, VCL_STATUS_SUCCESS},
        {"two that pass it together", {value(512), global, value(513)}, VCL_STATUS_INVALID_PROGRAM_EXECUTABLE},
        {"many that pass it together", std::vector<const cpom_cl_type *>(9, value(128)),
         VCL_STATUS_INVALID_PROGRAM_EXECUTABLE},
    };
    for (const Case &c : cases) {
        std::vector<Arg> args;
        for (const cpom_cl_type *t : c.args)
            args.push_back({25, t, -1});
        Recorder r;
        vcl_device_kernel *dk = make(interface(args), &r, c.status);
        if (c.status == VCL_STATUS_SUCCESS) {
            EXPECT_EQ(dk->arg_count, c.args.size()) << c.what;
            continue;
        }
        // A refused kernel has neither an argument array nor a count, so later code cannot walk
        // arguments without storage.
        EXPECT_EQ(dk->args, nullptr) << c.what;
        EXPECT_EQ(dk->arg_count, 0u) << c.what;
    }
}

TEST_F(VclDeviceKernelTest, StorageByKindAndImageWords)
{
    const cpom_cl_type *f = types_.basic(CPOM_CL_FLOAT, 2, 1);
    const cpom_cl_type *s = types_.structure({types_.basic(CPOM_CL_INT, 2, 1), types_.basic(CPOM_CL_INT, 2, 1)}, 8);
    Recorder r;
    // One argument for each way of keeping state: a value of 8 bytes, a global pointer, a sampler
    // at slot 3, images at slots 5 and 255, a constant pointer, and an index above 25, which is a
    // value without a size and gets no storage.
    vcl_device_kernel *dk = make(interface({{25, s, -1},
                                            {25, types_.pointer(VCL_ADDRESS_GLOBAL, f), -1},
                                            {0, nullptr, 3},
                                            {10, nullptr, 5},
                                            {24, nullptr, 255},
                                            {25, types_.pointer(VCL_ADDRESS_CONSTANT, f), -1},
                                            {30, nullptr, -1}}),
                                 &r);
    ASSERT_EQ(dk->arg_count, 7u);
    auto *value = static_cast<vcl_arg_value_storage *>(dk->args[0].storage);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->size, 8u);
    EXPECT_NE(dk->args[1].storage, nullptr);
    EXPECT_EQ(dk->args[2].storage, nullptr); // samplers keep their descriptor in the record
    auto *image = static_cast<vcl_arg_image_storage *>(dk->args[3].storage);
    ASSERT_NE(image, nullptr);
    // The two view words are the slot number and the number after it, each shifted left by one:
    // slot 5 gives 10 and 12.
    EXPECT_EQ(image->views[0], 5u << 1);
    EXPECT_EQ(image->views[1], 6u << 1);
    EXPECT_EQ(dk->args[3].kind, VCL_ARG_IMAGE_2D);
    image = static_cast<vcl_arg_image_storage *>(dk->args[4].storage);
    EXPECT_EQ(image->views[0], 255u << 1);
    EXPECT_EQ(image->views[1], 0u); // the number + 1 wraps at 256
    EXPECT_EQ(dk->args[4].access, VCL_ARG_ACCESS_READ_WRITE);
    EXPECT_EQ(dk->args[6].storage, nullptr);
    // Only the pointer to constant memory is counted here; the global one is not.
    EXPECT_EQ(dk->constant_buffer_arg_count, 1u);
    EXPECT_EQ(dk->static_local_memory, 0u);

    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The call takes no size; it copies as many bytes as the storage was built for, 8 here, and
    // passes them on to the payload.
    ASSERT_EQ(dk->set_arg_value(0, bytes), VCL_STATUS_SUCCESS);
    EXPECT_EQ(r.values[0], std::vector<uint8_t>(bytes, bytes + 8));
    EXPECT_EQ(dk->set_arg_value(1, bytes), VCL_STATUS_INVALID_VALUE); // a pointer is not a value
}

TEST_F(VclDeviceKernelTest, FailingDescriptorsAndStaticLocal)
{
    Recorder r;
    make(interface({{25, nullptr, -1}}), &r, VCL_STATUS_INVALID_KERNEL_DEFINITION);
    // The declared size would round up past 32 bits, and the build hands on that error. The next
    // size down, 0xFFFFFF80, is already a multiple of 128 and is kept as it is.
    make(interface({}, 0xFFFFFF81u), &r, VCL_STATUS_OUT_OF_RESOURCES);
    vcl_device_kernel *ok = make(interface({}, 0xFFFFFF80u), &r);
    EXPECT_EQ(ok->static_local_memory, 0xFFFFFF80u);
    // Without local arguments the total is just the static part.
    EXPECT_EQ(ok->total_local_memory, 0xFFFFFF80u);
}

TEST_F(VclDeviceKernelTest, PointerAlignmentCheck)
{
    const cpom_cl_type *f4 = types_.basic(CPOM_CL_FLOAT, 2, 4);
    Recorder r;
    vcl_device_kernel *dk =
        make(interface({{25, types_.pointer(VCL_ADDRESS_GLOBAL, f4), -1},
                        {25, types_.basic(CPOM_CL_INT, 2, 1), -1},
                        {0, nullptr, 0},
                        {25, types_.pointer(VCL_ADDRESS_GLOBAL, types_.basic(CPOM_CL_INT, 0, 1)), -1}}),
             &r);
    struct Case {
        uint32_t index;
        uint64_t pointer;
        bool ok;
    };
    // A float4 needs a multiple of 16: 0x1010 passes, 0x1004 and 0x1008 do not, and null always
    // does. A pointer to a one-byte type accepts an odd address. Arguments 1 and 2 are no pointers
    // and index 4 is past the last argument, so they give false even for a well-aligned address.
    const Case cases[] = {
        {0, 0x1000, true},  {0, 0x1010, true},  {0, 0x1004, false}, {0, 0x1008, false}, {0, 0, true},
        {1, 0x1000, false}, {2, 0x1000, false}, {3, 0x1001, true},  {4, 0x1000, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dk->check_arg_alignment(c.index, c.pointer), c.ok) << c.index << " " << c.pointer;
}

TEST_F(VclDeviceKernelTest, LocalMemoryLayout)
{
    const cpom_cl_type *f = types_.basic(CPOM_CL_FLOAT, 2, 1);
    const cpom_cl_type *local = types_.pointer(VCL_ADDRESS_LOCAL, f);
    Recorder r;
    vcl_device_kernel *dk = make(interface({{25, local, -1}, {25, f, -1}, {25, local, -1}}, 64), &r);
    // 64 declared bytes round up to a block of 128, and the first local argument starts behind it.
    EXPECT_EQ(dk->static_local_memory, 128u);
    ASSERT_EQ(dk->set_arg_local_size(0, 100), VCL_STATUS_SUCCESS);
    ASSERT_EQ(dk->set_arg_local_size(2, 1), VCL_STATUS_SUCCESS);
    // Each local argument takes its size rounded up to 128: 100 bytes at offset 128 end in the
    // block up to 256, where the second one starts, and its single byte fills the block up to 384.
    // The payload gets the offsets.
    EXPECT_EQ(r.u64(0), 128u);
    EXPECT_EQ(r.u64(2), 256u);
    // The value between the two local pointers was never set, and laying out local memory must not
    // write its entry.
    EXPECT_EQ(r.values.count(1), 0u);
    EXPECT_EQ(dk->total_local_memory, 384u);
    auto *range = static_cast<vcl_arg_range_storage *>(dk->args[2].storage);
    EXPECT_EQ(range->first, 256u);
    // The storage keeps the size as requested, not the rounded one, so the layout can be worked
    // out again when another size changes.
    EXPECT_EQ(range->second, 1u);

    // Too large: nothing changes, nothing is written.
    for (uint64_t size : {0xFFFFFFF0ull, 0x100000000ull, ~0ull}) {
        // The sizes fail in different ways: 0xFFFFFFF0 rounds up to 4 GiB, 0x100000000 is already
        // there, and ~0 would wrap to a small number if 127 were simply added to it for the
        // rounding.
        const uint32_t writes = r.writes;
        EXPECT_EQ(dk->set_arg_local_size(0, size), VCL_STATUS_OUT_OF_LOCAL_MEMORY) << size;
        EXPECT_EQ(dk->total_local_memory, 384u);
        EXPECT_EQ(r.writes, writes);
        EXPECT_EQ(static_cast<vcl_arg_range_storage *>(dk->args[0].storage)->second, 100u);
    }
    // The largest layout ends 128 bytes below 4 GiB; one byte more passes it.
    EXPECT_EQ(dk->set_arg_local_size(0, 0xFFFFFE81ull), VCL_STATUS_OUT_OF_LOCAL_MEMORY);
    // 128 + 0xFFFFFE80 = 0xFFFFFF00 is where argument 2 now starts, and its block brings the total
    // to 0xFFFFFF80. One byte more in argument 0 costs another 128, and the total would be 4 GiB.
    // Setting argument 0 also rewrites entry 2, since every later offset moves with it.
    ASSERT_EQ(dk->set_arg_local_size(0, 0xFFFFFE80ull), VCL_STATUS_SUCCESS);
    EXPECT_EQ(r.u64(2), 0xFFFFFF00u);
    EXPECT_EQ(dk->total_local_memory, 0xFFFFFF80u);
    EXPECT_EQ(dk->set_arg_local_size(1, 4), VCL_STATUS_INVALID_VALUE); // not a local argument
}

TEST_F(VclDeviceKernelTest, BufferArguments)
{
    const cpom_cl_type *f = types_.basic(CPOM_CL_FLOAT, 2, 1);
    Recorder r;
    vcl_device_kernel *dk = make(interface({{25, types_.pointer(VCL_ADDRESS_GLOBAL, f), -1}}), &r);
    // The second backing has a size but reports GPU address 0.
    TestBacking backing(0x10000, 0x400), no_address(0, 0x400);
    struct Case {
        vcl_mem_backing *backing;
        uint64_t offset;
        uint64_t address, size;
    };
    // The address is the base plus the offset, and the size is what is left behind the offset:
    // 0x400 - 0x100 = 0x300. At or past the end the size stops at 0 instead of wrapping, while the
    // address still moves. With no backing both are 0 and the offset is dropped; with address 0
    // the offset is not added, but the size still shrinks to 0x3C0.
    const Case cases[] = {
        {&backing, 0, 0x10000, 0x400}, {&backing, 0x100, 0x10100, 0x300},
        {&backing, 0x400, 0x10400, 0}, {&backing, 0x800, 0x10800, 0},
        {nullptr, 0x40, 0, 0},         {&no_address, 0x40, 0, 0x3C0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(dk->set_arg_buffer(0, c.backing, c.offset), VCL_STATUS_SUCCESS);
        auto *range = static_cast<vcl_arg_range_storage *>(dk->args[0].storage);
        EXPECT_EQ(range->first, c.address) << c.offset;
        EXPECT_EQ(range->second, c.size) << c.offset;
        EXPECT_EQ(r.u64(0), c.address) << c.offset;
    }
}

TEST_F(VclDeviceKernelTest, CopyArgsCarriesTheSetArguments)
{
    const cpom_cl_type *f = types_.basic(CPOM_CL_FLOAT, 2, 1);
    const cpom_cl_type *i4 = types_.basic(CPOM_CL_INT, 2, 4);
    std::vector<Arg> args = {{25, i4, -1},
                             {25, types_.pointer(VCL_ADDRESS_LOCAL, f), -1},
                             {25, types_.pointer(VCL_ADDRESS_GLOBAL, f), -1},
                             {0, nullptr, 0},
                             {10, nullptr, 1},
                             {25, f, -1},
                             {25, types_.pointer(VCL_ADDRESS_LOCAL, f), -1}};
    // Each kernel writes to its own recorder, so a write from a copy cannot be confused with one
    // from setting the source.
    Recorder ra, rb, rc;
    vcl_device_kernel *a = make(interface(args), &ra);
    // The same arguments, but 200 bytes of static local memory, which round to 256. The offsets in
    // b therefore have to differ from those in a.
    vcl_device_kernel *b = make(interface(args, 200), &rb);
    vcl_device_kernel *c = make(interface(args), &rc);

    const int32_t value[4] = {1, -2, 3, -4};
    ASSERT_EQ(a->set_arg_value(0, value), VCL_STATUS_SUCCESS);
    ASSERT_EQ(a->set_arg_local_size(1, 300), VCL_STATUS_SUCCESS);
    TestBacking backing(0x40000, 0x1000);
    ASSERT_EQ(a->set_arg_buffer(2, &backing, 0x10), VCL_STATUS_SUCCESS);
    uint8_t sampler[VCL_SAMPLER_DESCRIPTOR_SIZE];
    // Multiplying by 7 gives neighbouring bytes different values, so a shifted or partly copied
    // descriptor does not compare equal.
    for (uint32_t i = 0; i < sizeof sampler; i++)
        sampler[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_EQ(a->set_arg_sampler(3, sampler), VCL_STATUS_SUCCESS);
    auto *image = static_cast<vcl_arg_image_storage *>(a->args[4].storage);
    // The image is set by hand, with a mark in its storage and the flag below; the flag is what
    // makes the copy treat it as set.
    image->descriptors[0][0] = 0xAB;
    a->args[4].is_set = 1;

    // Copying a kernel onto itself is allowed and must not disturb its state, which the copies
    // below still read.
    EXPECT_EQ(a->copy_args_from(a, false), VCL_STATUS_SUCCESS);
    ASSERT_EQ(b->copy_args_from(a, false), VCL_STATUS_SUCCESS);
    EXPECT_EQ(rb.values[0], std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(value),
                                                 reinterpret_cast<const uint8_t *>(value) + 16));
    EXPECT_EQ(rb.u64(2), 0x40010u);
    EXPECT_EQ(rb.samplers[3], std::vector<uint8_t>(sampler, sampler + sizeof sampler));
    EXPECT_EQ(static_cast<vcl_arg_image_storage *>(b->args[4].storage)->descriptors[0][0], 0xAB);
    EXPECT_EQ(rb.values.count(5), 0u); // never set
    EXPECT_EQ(b->args[5].is_set, 0u);
    // b lays a's local sizes out after its own static local memory.
    EXPECT_EQ(rb.u64(1), 256u);
    // Argument 6 has no size yet, but still gets an offset: 300 bytes at 256 take 384, so it lands
    // at 640. As its own size is 0, the total is 640 too.
    EXPECT_EQ(rb.u64(6), 256u + 384u);
    EXPECT_EQ(b->total_local_memory, 256u + 384u);
    // The source has no declared local memory but does have local arguments, so its static part is
    // one block of 128.
    EXPECT_EQ(a->total_local_memory, 128u + 384u);

    // With true as the second argument the images are left out: neither the descriptor nor the
    // flag arrives in c, while the buffer argument does.
    ASSERT_EQ(c->copy_args_from(a, true), VCL_STATUS_SUCCESS);
    EXPECT_EQ(static_cast<vcl_arg_image_storage *>(c->args[4].storage)->descriptors[0][0], 0);
    EXPECT_EQ(c->args[4].is_set, 0u);
    EXPECT_EQ(rc.u64(2), 0x40010u);

    // Local sizes the copy cannot lay out leave it as it was.
    static_cast<vcl_arg_range_storage *>(a->args[6].storage)->second = 0xFFFFFF00ull;
    // The size was written straight into the storage of a, past the check in set_arg_local_size,
    // so the copy has to find out by itself that it does not fit.
    const uint32_t writes = rb.writes;
    EXPECT_EQ(b->copy_args_from(a, true), VCL_STATUS_OUT_OF_LOCAL_MEMORY);
    EXPECT_EQ(b->total_local_memory, 256u + 384u);
    EXPECT_EQ(rb.u64(6), 256u + 384u);
    // The count may have grown by then, so a refused copy is not promised to write nothing; the
    // local layout is what must keep its old values.
    EXPECT_GE(rb.writes, writes);

    // One argument against seven: state cannot be carried over between kernels whose argument
    // lists differ.
    vcl_device_kernel *other = make(interface({{25, f, -1}}), &rc);
    EXPECT_EQ(b->copy_args_from(other, false), VCL_STATUS_UNREPRESENTABLE);
}

// A maker that counts what it makes and unmakes; with `rendezvous` set,
// each creation waits until that many threads are creating, so racing
// threads all reach the append.
struct CountingMaker {
    // Atomic, because the racing threads below create and destroy at the same time.
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> creating{0};
    // With the default 0 the wait in create() ends at once.
    int rendezvous = 0;
    // Any value other than 0 makes create() return it before anything is counted or made.
    uint32_t fail_with = 0;

    static uint32_t create(void *user, const vcl_device_kernel *owner, const vcl_variant_key *key,
                           vcl_device_kernel **out)
    {
        auto *m = static_cast<CountingMaker *>(user);
        (void)owner;
        if (m->fail_with != 0)
            return m->fail_with;
        m->creating.fetch_add(1);
        // The counter is never lowered, so the first creations wait for one another and later ones
        // pass straight through. If fewer threads than rendezvous ever came here, the wait would
        // not end.
        while (m->creating.load() < m->rendezvous)
            std::this_thread::yield();
        auto *k = new vcl_device_kernel();
        // The instance has to carry its key, since the cache test compares it with the one that
        // was asked for.
        k->variant_key = *key;
        m->created.fetch_add(1);
        *out = k;
        return VCL_STATUS_SUCCESS;
    }
    static void destroy(void *user, vcl_device_kernel *instance)
    {
        static_cast<CountingMaker *>(user)->destroyed.fetch_add(1);
        delete instance;
    }
    // The result holds a pointer to this maker, so the maker must outlive the cache calls that use
    // it.
    vcl_kernel_instance_maker ops() { return {create, destroy, this}; }
};

// Follows the chain from the head; an empty cache is a null head and gives 0. The tests call it
// when no other thread is appending.
size_t cache_length(const std::atomic<void *> &cache)
{
    size_t n = 0;
    for (auto *node = static_cast<vcl_kernel_instance_node *>(cache.load()); node != nullptr; node = node->next.load())
        n++;
    return n;
}

// Stand-ins of variant codes: the keys only compare their addresses and
// sizes.
const uint8_t vclp_codes[4] = {};

TEST_F(VclDeviceKernelTest, InstanceCacheFindsOrAppends)
{
    std::atomic<void *> cache{nullptr};
    CountingMaker maker;
    const vcl_kernel_instance_maker ops = maker.ops();
    vcl_device_kernel owner, other_owner;
    owner.variant_key = {&vclp_codes[0], 8};
    other_owner.variant_key = owner.variant_key;
    // a and b have the same code address and differ in size alone, so a lookup that compared just
    // the address would mix them up.
    const vcl_variant_key own = owner.variant_key, a = {&vclp_codes[1], 16}, b = {&vclp_codes[1], 32};

    vcl_device_kernel *out = nullptr;
    // Asking for the owner's own variant returns the owner, with no creation and no entry in the
    // cache.
    ASSERT_EQ(vcl_kernel_instance_get(&cache, heap_, &owner, &own, &ops, &out), VCL_STATUS_SUCCESS);
    EXPECT_EQ(out, &owner);
    EXPECT_EQ(cache_length(cache), 0u);

    vcl_device_kernel *first = nullptr, *again = nullptr, *second = nullptr, *foreign = nullptr;
    ASSERT_EQ(vcl_kernel_instance_get(&cache, heap_, &owner, &a, &ops, &first), VCL_STATUS_SUCCESS);
    ASSERT_EQ(vcl_kernel_instance_get(&cache, heap_, &owner, &a, &ops, &again), VCL_STATUS_SUCCESS);
    ASSERT_EQ(vcl_kernel_instance_get(&cache, heap_, &owner, &b, &ops, &second), VCL_STATUS_SUCCESS);
    // The same key under another owner is a separate instance: the cache is shared, so a match
    // needs the owner as well as the key.
    ASSERT_EQ(vcl_kernel_instance_get(&cache, heap_, &other_owner, &a, &ops, &foreign), VCL_STATUS_SUCCESS);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, second);
    EXPECT_NE(first, foreign);
    EXPECT_TRUE(vcl_variant_key_equal(second->variant_key, b));
    // Four requests, three creations: the repeated request for a was answered from the cache.
    EXPECT_EQ(maker.created.load(), 3);
    EXPECT_EQ(cache_length(cache), 3u);

    maker.fail_with = VCL_STATUS_OUT_OF_RESOURCES;
    // The key must be a new one, because a variant that is already cached would be found without
    // calling the failing maker.
    const vcl_variant_key c = {&vclp_codes[2], 0};
    EXPECT_EQ(vcl_kernel_instance_get(&cache, heap_, &owner, &c, &ops, &out), VCL_STATUS_OUT_OF_RESOURCES);
    EXPECT_EQ(cache_length(cache), 3u);

    vcl_kernel_instance_cache_clear(&cache, &ops);
    EXPECT_EQ(cache.load(), nullptr);
    // Clearing gives back the three cached instances through the maker. The owners are on the
    // test's stack and were never in the cache.
    EXPECT_EQ(maker.destroyed.load(), 3);
}

// Threads that ask at once for one new variant make one cached instance;
// every loser destroys its own.
TEST_F(VclDeviceKernelTest, RacingThreadsShareOneInstance)
{
    for (int threads : {2, 4}) {
        std::atomic<void *> cache{nullptr};
        CountingMaker maker;
        // Holds every thread inside create() until all have arrived, so none of them can find a
        // finished instance in the cache. Without it a late thread could be served from the cache,
        // and the counts below would vary from run to run.
        maker.rendezvous = threads;
        const vcl_kernel_instance_maker ops = maker.ops();
        vcl_device_kernel owner;
        const vcl_variant_key key = {&vclp_codes[3], 32};
        // Each thread writes to its own element of the two vectors, which are read only after the
        // joins, so they need no lock.
        std::vector<vcl_device_kernel *> got(threads, nullptr);
        std::vector<uint32_t> status(threads, 99);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; t++)
            workers.emplace_back(
                [&, t] { status[t] = vcl_kernel_instance_get(&cache, heap_, &owner, &key, &ops, &got[t]); });
        for (std::thread &w : workers)
            w.join();
        for (int t = 0; t < threads; t++) {
            EXPECT_EQ(status[t], VCL_STATUS_SUCCESS) << threads;
            // The losers also have to return the winner's instance, not the one they destroyed.
            EXPECT_EQ(got[t], got[0]) << threads;
        }
        EXPECT_EQ(cache_length(cache), 1u) << threads;
        EXPECT_EQ(maker.created.load(), threads) << threads;
        // With four threads, four instances are made, three are destroyed by the losers and one
        // stays cached; clearing the cache then brings the count to four.
        EXPECT_EQ(maker.destroyed.load(), threads - 1) << threads;
        vcl_kernel_instance_cache_clear(&cache, &ops);
        EXPECT_EQ(maker.destroyed.load(), threads) << threads;
    }
}

} // namespace
