// Memory objects and buffers: the memory-flags rule, buffer and sub-buffer
// creation with their checks, information, destructor callbacks and the
// order of destruction.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Tests memory objects from the flag rules up to buffer lifetime, with short names for the flags
// so that the tables stay readable. The first three tests call the flag functions directly,
// without a context. The rest use a fixture that makes a context, records the buffers made through
// its helpers and releases them at the end. They cover creation checks, queries, sub-buffers,
// destructor callbacks and reference counts. Tables list a call's inputs beside its expected
// result, often with several faults at once to fix the order of the checks.
constexpr uint64_t RW = CL_MEM_READ_WRITE, WO = CL_MEM_WRITE_ONLY, RO = CL_MEM_READ_ONLY;
constexpr uint64_t USE = CL_MEM_USE_HOST_PTR, ALLOC = CL_MEM_ALLOC_HOST_PTR, COPY = CL_MEM_COPY_HOST_PTR;
constexpr uint64_t HWO = CL_MEM_HOST_WRITE_ONLY, HRO = CL_MEM_HOST_READ_ONLY, HNA = CL_MEM_HOST_NO_ACCESS;
constexpr uint64_t KRW = CL_MEM_KERNEL_READ_AND_WRITE;

// With no image descriptor the flags stand on their own. A result of 0 means accepted and 1
// refused, and accepted flags come back completed: 0 becomes RW, and KRW becomes KRW | RW, while
// RO stays as it is.
TEST(VclMemFlags, RuleWithoutParent)
{
    struct Case {
        uint64_t flags;
        uint32_t result;
        uint64_t out;
    };
    // Two flags from one exclusive group are refused, but ALLOC with COPY is allowed. Bits 32 to
    // 35 pass through unchanged, as 0xF00000000 shows, and bit 36 is refused.
    const Case cases[] = {
        {0, 0, RW},
        {RO, 0, RO},
        {WO | HRO, 0, WO | HRO},
        {RW | WO, 1, 0},
        {RO | WO, 1, 0},
        {KRW, 0, KRW | RW},
        {KRW | RO, 1, 0},
        {HWO | HRO, 1, 0},
        {HRO | HNA, 1, 0},
        {USE | ALLOC, 1, 0},
        {USE | COPY, 1, 0},
        {ALLOC | COPY, 0, RW | ALLOC | COPY},
        {VCL_MEM_YUV, 0, RW | VCL_MEM_YUV},
        {5ull << 32, 0, RW | 5ull << 32},
        {0xF00000000ull | RO, 0, 0xF00000000ull | RO},
        {0x400, 1, 0},      // shared virtual memory flags are not memory-object flags
        {0x4000, 1, 0},     // beyond bit 13
        {1ull << 36, 1, 0}, // beyond the memory group
        {VCL_MEM_INTERNAL, 1, 0},
    };
    for (const Case &c : cases) {
        uint64_t out = 0;
        EXPECT_EQ(vcl_mem_flags_check(nullptr, c.flags, &out), c.result) << std::hex << c.flags;
        // The output is compared for accepted flags alone; the table's 0 for refused rows is a
        // filler.
        if (c.result == 0) {
            EXPECT_EQ(out, c.out) << std::hex << c.flags;
        }
    }
}

// Checks how an image's flags combine with those of the memory object it is made from: missing
// access, host access and host-pointer bits are taken from the parent, and a child may narrow the
// parent's access but not widen it.
TEST(VclMemFlags, ChildOfAParentImage)
{
    alignas(vcl_mem_object) unsigned char storage[sizeof(vcl_mem_object)];
    // The parent is constructed in local storage and its destructor is not called. Nothing but its
    // flags is set here, so it stands in for a parent only as far as the flag check goes.
    auto *parent = new (storage) vcl_mem_object();
    struct Case {
        uint32_t kind;
        uint64_t parent;
        uint64_t child;
        uint32_t result;
        uint64_t out;
    };
    // WO | COPY with a child of HNA gives WO | COPY | HNA, and RW with a child of RO gives RO. A
    // child that names a host-pointer flag such as ALLOC is refused, and so is HRO under a parent
    // with HNA.
    const Case cases[] = {
        {VCL_MEM_KIND_IMAGE1D_BUFFER, RO | USE | HRO, 0, 0, RO | USE | HRO},
        {VCL_MEM_KIND_IMAGE2D, WO | COPY, HNA, 0, WO | COPY | HNA},
        {VCL_MEM_KIND_IMAGE2D, RW, RO, 0, RO},
        {VCL_MEM_KIND_IMAGE2D, WO, RW, 1, 0},
        {VCL_MEM_KIND_IMAGE2D, WO, RO, 1, 0},
        {VCL_MEM_KIND_IMAGE2D, RO, WO, 1, 0},
        {VCL_MEM_KIND_IMAGE2D, RO, RW, 1, 0},
        {VCL_MEM_KIND_IMAGE2D, RW, ALLOC, 1, 0},
        {VCL_MEM_KIND_IMAGE1D_BUFFER, RW | HWO, HRO, 1, 0},
        {VCL_MEM_KIND_IMAGE1D_BUFFER, RW | HRO, HWO, 1, 0},
        {VCL_MEM_KIND_IMAGE1D_BUFFER, RW | HNA, HRO, 1, 0},
        {VCL_MEM_KIND_IMAGE1D_BUFFER, RW | HNA, HNA, 0, RW | HNA},
        // A 3D image takes nothing from a parent, not even the default.
        {VCL_MEM_KIND_IMAGE3D, RO | USE, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // One parent serves the whole table, so its flags must be set before each check.
        parent->flags = c.parent;
        vcl_image_descriptor descriptor{};
        descriptor.kind = c.kind;
        descriptor.memory_object = parent;
        uint64_t out = 0;
        EXPECT_EQ(vcl_mem_flags_check(&descriptor, c.child, &out), c.result)
            << c.kind << " " << std::hex << c.parent << " " << c.child;
        if (c.result == 0) {
            EXPECT_EQ(out, c.out) << c.kind << " " << std::hex << c.parent << " " << c.child;
        }
    }
    // A 2D image without a memory object falls back to the rule for flags on their own, so 0
    // becomes RW again.
    vcl_image_descriptor no_parent{};
    no_parent.kind = VCL_MEM_KIND_IMAGE2D;
    uint64_t out = 0;
    EXPECT_EQ(vcl_mem_flags_check(&no_parent, 0, &out), 0u);
    EXPECT_EQ(out, RW);
}

// Covers two conversions of raw flags. Neither fills in a default access first: flags of 0 give 4
// | 8, without the 1 and 2 that RW adds.
TEST(VclMemFlags, AccessAndAllocationBits)
{
    struct Case {
        uint64_t flags;
        uint32_t access;
        uint64_t allocation;
    };
    // In the last row the fine-grain bit adds 16 to the allocation value, 15 | 16 = 31, and the
    // bits from 32 up are carried along. The access value ignores both and equals that of plain
    // RW.
    const Case cases[] = {
        {KRW, 4 | 8 | 64, 15},
        {RW, 1 | 2 | 4 | 8, 15},
        {RO, 1 | 4 | 8, 15},
        {WO, 2 | 4 | 8, 15},
        {0, 4 | 8, 15},
        {RW | ALLOC, 1 | 2 | 4 | 8 | 32, 15 | 32},
        {RW | VCL_MEM_YUV, 1 | 2 | 4 | 8 | 512, 15 | 512},
        {RW | CL_MEM_SVM_FINE_GRAIN_BUFFER | (7ull << 32), 1 | 2 | 4 | 8, 31 | (7ull << 32)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vcl_mem_access_class(c.flags), c.access) << std::hex << c.flags;
        EXPECT_EQ(vcl_mem_flags_to_cmem_flags(c.flags), c.allocation) << std::hex << c.flags;
    }
}

// Gives tests a context and keeps a list of the buffers they make. A test that releases a buffer
// itself must take it off the list first, or TearDown releases it a second time.
class VclBufferTest : public VclContextTest {
  protected:
    void SetUp() override
    {
        VclContextTest::SetUp();
        context_ = make();
        ASSERT_NE(context_, nullptr);
    }
    // Buffers go in the order they were made, so a parent is released before its sub-buffers. That
    // works because a sub-buffer holds a reference to its parent. The base class is torn down
    // last, after the buffers that use the context.
    void TearDown() override
    {
        for (cl_mem m : buffers_)
            EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
        buffers_.clear();
        VclContextTest::TearDown();
    }
    // For creations that must succeed; refused ones are tested by calling clCreateBuffer directly.
    cl_mem buffer(cl_mem_flags flags, size_t size, void *host = nullptr)
    {
        cl_int error = 1;
        cl_mem m = clCreateBuffer(context_, flags, size, host, &error);
        EXPECT_EQ(error, CL_SUCCESS) << std::hex << flags;
        if (m != nullptr)
            buffers_.push_back(m);
        return m;
    }
    // Leaves the status to the caller and lists the child for release in TearDown.
    cl_mem sub(cl_mem parent, cl_mem_flags flags, size_t origin, size_t size, cl_int *error)
    {
        cl_buffer_region region = {origin, size};
        cl_mem m = clCreateSubBuffer(parent, flags, CL_BUFFER_CREATE_TYPE_REGION, &region, error);
        if (m != nullptr)
            buffers_.push_back(m);
        return m;
    }
    // T must have exactly the size of the queried value, because the reported size is compared
    // with it.
    template <typename T> T info(cl_mem m, cl_mem_info param)
    {
        T value{};
        size_t size = 0;
        EXPECT_EQ(clGetMemObjectInfo(m, param, sizeof value, &value, &size), CL_SUCCESS) << std::hex << param;
        EXPECT_EQ(size, sizeof value) << std::hex << param;
        return value;
    }
    static vcl_mem_object *mem(cl_mem m) { return vcl_mem_object::from_handle(m); }

    cl_context context_ = nullptr;
    std::vector<cl_mem> buffers_;
};

TEST_F(VclBufferTest, CreationChecksInOrder)
{
    unsigned char host[64] = {};
    // Rows with more than one fault show which check comes first. The first row has a wrong
    // context, conflicting flags and size 0, and must report the context. The third has
    // conflicting flags and size 0, and must report the flags.
    struct Case {
        const char *what;
        cl_context context;
        cl_mem_flags flags;
        size_t size;
        void *host;
        cl_int error;
    };
    const Case cases[] = {
        {"context first", reinterpret_cast<cl_context>(device_), USE | COPY, 0, nullptr, CL_INVALID_CONTEXT},
        {"use and copy", context_, USE | COPY, 64, host, CL_INVALID_VALUE},
        {"flags before size", context_, RW | RO, 0, nullptr, CL_INVALID_VALUE},
        {"size 0 before the host pointer", context_, USE, 0, nullptr, CL_INVALID_BUFFER_SIZE},
        {"use without pointer", context_, USE, 64, nullptr, CL_INVALID_HOST_PTR},
        {"copy without pointer", context_, COPY, 64, nullptr, CL_INVALID_HOST_PTR},
        {"pointer without use or copy", context_, ALLOC, 64, host, CL_INVALID_HOST_PTR},
        {"an SVM flag", context_, CL_MEM_SVM_FINE_GRAIN_BUFFER, 64, nullptr, CL_INVALID_VALUE},
    };
    for (const Case &c : cases) {
        cl_int error = 1;
        EXPECT_EQ(clCreateBuffer(c.context, c.flags, c.size, c.host, &error), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }

    // The last field is what CL_MEM_FLAGS must read back, which includes the default access: flags
    // of 0 read as RW.
    struct Valid {
        cl_mem_flags flags;
        bool host;
        cl_mem_flags reads;
    };
    const Valid valid[] = {
        {0, false, RW},
        {ALLOC | COPY, true, RW | ALLOC | COPY},
        {RO | USE | HNA, true, RO | USE | HNA},
        {VCL_MEM_YUV | (3ull << 32), false, RW | VCL_MEM_YUV | (3ull << 32)},
    };
    for (const Valid &v : valid) {
        cl_mem m = buffer(v.flags, sizeof host, v.host ? host : nullptr);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(info<cl_mem_flags>(m, CL_MEM_FLAGS), v.reads) << std::hex << v.flags;
    }
}

TEST_F(VclBufferTest, Information)
{
    unsigned char host[256];
    cl_mem parent = buffer(USE, sizeof host, host);
    cl_int error = 1;
    // Passing 0 as flags and 128 as origin makes a child whose queries below can differ from the
    // parent's in size, host pointer and offset.
    cl_mem child = sub(parent, 0, 128, 64, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_NE(child, nullptr);

    EXPECT_EQ(info<cl_mem_object_type>(parent, CL_MEM_TYPE), static_cast<cl_uint>(CL_MEM_OBJECT_BUFFER));
    EXPECT_EQ(info<size_t>(parent, CL_MEM_SIZE), sizeof host);
    EXPECT_EQ(info<size_t>(child, CL_MEM_SIZE), 64u);
    EXPECT_EQ(info<void *>(parent, CL_MEM_HOST_PTR), host);
    EXPECT_EQ(info<void *>(child, CL_MEM_HOST_PTR), host + 128) << "the parent's pointer plus the origin";
    EXPECT_EQ(info<cl_uint>(parent, CL_MEM_MAP_COUNT), 0u);
    EXPECT_EQ(info<cl_uint>(parent, CL_MEM_REFERENCE_COUNT), 2u) << "the sub-buffer holds its parent";
    EXPECT_EQ(info<cl_context>(child, CL_MEM_CONTEXT), context_);
    EXPECT_EQ(info<cl_mem>(parent, CL_MEM_ASSOCIATED_MEMOBJECT), nullptr);
    EXPECT_EQ(info<cl_mem>(child, CL_MEM_ASSOCIATED_MEMOBJECT), parent);
    EXPECT_EQ(info<size_t>(parent, CL_MEM_OFFSET), 0u);
    EXPECT_EQ(info<size_t>(child, CL_MEM_OFFSET), 128u);
    EXPECT_EQ(info<cl_bool>(parent, CL_MEM_USES_SVM_POINTER), static_cast<cl_bool>(CL_FALSE));

    cl_mem plain = buffer(0, 16);
    EXPECT_EQ(info<void *>(plain, CL_MEM_HOST_PTR), nullptr);

    cl_uint count = 0;
    // A value that none of the failing queries below may overwrite.
    size_t size = 55;
    EXPECT_EQ(clGetMemObjectInfo(parent, CL_MEM_PROPERTIES, sizeof count, &count, &size), CL_INVALID_VALUE);
    EXPECT_EQ(clGetMemObjectInfo(parent, 0x10FF, sizeof count, &count, &size), CL_INVALID_VALUE);
    // The value is a size_t, so 4 bytes are too few where that type takes 8.
    EXPECT_EQ(clGetMemObjectInfo(parent, CL_MEM_SIZE, 4, &count, &size), CL_INVALID_VALUE);
    EXPECT_EQ(size, 55u) << "a short buffer writes nothing";
    // The handle is a live object of another kind, so a check for null would not catch it; the
    // object's type has to be tested.
    EXPECT_EQ(clGetMemObjectInfo(reinterpret_cast<cl_mem>(context_), CL_MEM_SIZE, 8, &size, nullptr),
              CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clRetainMemObject(reinterpret_cast<cl_mem>(context_)), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clReleaseMemObject(reinterpret_cast<cl_mem>(context_)), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clReleaseMemObject(nullptr), CL_INVALID_MEM_OBJECT);
}

TEST_F(VclBufferTest, SubBufferChecksInOrder)
{
    // Read-only for kernels and the host, so that the table can ask for more access than the
    // parent has.
    cl_mem parent = buffer(RO | HRO, 1024);
    cl_int error = 1;
    cl_mem child = sub(parent, 0, 0, 256, &error);
    ASSERT_NE(child, nullptr);
    cl_buffer_region region = {0, 128};
    struct Case {
        const char *what;
        cl_mem parent;
        cl_mem_flags flags;
        cl_buffer_create_type type;
        const void *info;
        cl_int error;
    };
    // The parent has 1024 bytes. Origin 1024 is already outside, 512 + 513 = 1025 is one too many,
    // and 64 fits but is no multiple of 128. The region named end is valid: 896 = 7 * 128, and 896
    // + 128 = 1024.
    const cl_buffer_region empty = {0, 0}, past = {1024, 16}, long_region = {512, 513}, misaligned = {64, 64},
                           end = {896, 128};
    const Case cases[] = {
        {"a sub-buffer of a sub-buffer", child, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, CL_INVALID_MEM_OBJECT},
        {"not a memory object", reinterpret_cast<cl_mem>(context_), 0, CL_BUFFER_CREATE_TYPE_REGION, &region,
         CL_INVALID_MEM_OBJECT},
        {"read-write child of a read-only parent", parent, RW, CL_BUFFER_CREATE_TYPE_REGION, &region, CL_INVALID_VALUE},
        {"write-only child of a read-only parent", parent, WO, CL_BUFFER_CREATE_TYPE_REGION, &region, CL_INVALID_VALUE},
        {"a host-pointer flag", parent, ALLOC, CL_BUFFER_CREATE_TYPE_REGION, &region, CL_INVALID_VALUE},
        {"host write of a host read-only parent", parent, HWO, CL_BUFFER_CREATE_TYPE_REGION, &region, CL_INVALID_VALUE},
        {"two host accesses", parent, HRO | HNA, CL_BUFFER_CREATE_TYPE_REGION, &region, CL_INVALID_VALUE},
        {"unknown create type", parent, 0, 0x1221, &region, CL_INVALID_VALUE},
        {"no region", parent, 0, CL_BUFFER_CREATE_TYPE_REGION, nullptr, CL_INVALID_VALUE},
        {"size 0", parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &empty, CL_INVALID_BUFFER_SIZE},
        {"origin at the end", parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &past, CL_INVALID_VALUE},
        {"one byte past the end", parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &long_region, CL_INVALID_VALUE},
        {"origin off the 128-byte alignment", parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &misaligned,
         CL_MISALIGNED_SUB_BUFFER_OFFSET},
    };
    for (const Case &c : cases) {
        error = 1;
        // Calls the API directly because sub() fixes the create type and takes no null region.
        EXPECT_EQ(clCreateSubBuffer(c.parent, c.flags, c.type, c.info, &error), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }

    cl_mem last = sub(parent, 0, end.origin, end.size, &error);
    ASSERT_NE(last, nullptr) << "the last 128 bytes";
    EXPECT_EQ(info<cl_mem_flags>(last, CL_MEM_FLAGS), RO | HRO) << "access and host access are the parent's";

    unsigned char host[512];
    cl_mem use_parent = buffer(WO | USE | HNA, sizeof host, host);
    // The child names just HNA, and gets WO and USE from the parent.
    cl_mem inherited = sub(use_parent, HNA, 128, 128, &error);
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(info<cl_mem_flags>(inherited, CL_MEM_FLAGS), WO | USE | HNA) << "the parent's host-pointer bits";

    // The sub-buffer's memory is its parent's, at its origin.
    vcl_mem_backing *parent_storage = vcl_mem_object_get_storage(mem(parent), nullptr);
    ASSERT_NE(parent_storage, nullptr);
    EXPECT_EQ(vcl_mem_object_get_storage(mem(last), nullptr), parent_storage);
    EXPECT_EQ(mem(last)->record, mem(parent)->record);
    EXPECT_EQ(mem(last)->root, mem(parent));
}

// Passed to the callbacks as user data. The object must be set before the buffer is destroyed,
// since the callback compares its handle with it and looks up the storage through it.
struct CallbackLog {
    std::vector<char> order;
    std::vector<bool> storage_present;
    vcl_mem_object *object = nullptr;
};

// The letter is a template argument, so each letter gives a separate function that can be
// registered with the same user data and still be told apart in the order.
template <char Name> void CL_CALLBACK log_callback(cl_mem memobj, void *user_data)
{
    auto *log = static_cast<CallbackLog *>(user_data);
    EXPECT_EQ(vcl_mem_object::from_handle(memobj), log->object);
    log->order.push_back(Name);
    vcl_mem_backing *storage = vcl_mem_object_peek_storage(log->object);
    // The buffer was filled with host[i] = i, so reading 5 at index 5 shows that the storage is
    // there and still holds its contents.
    log->storage_present.push_back(storage != nullptr && static_cast<unsigned char *>(storage->cpu_pointer())[5] == 5);
}

TEST_F(VclBufferTest, DestructorCallbacksRunLastFirstBeforeTheStorageGoes)
{
    unsigned char host[16];
    for (unsigned i = 0; i < sizeof host; i++)
        host[i] = static_cast<unsigned char>(i);
    cl_mem m = buffer(COPY, sizeof host, host);
    // The test drops the last reference itself, so TearDown must not see this buffer.
    buffers_.clear();
    CallbackLog log;
    log.object = mem(m);
    EXPECT_EQ(clSetMemObjectDestructorCallback(m, nullptr, &log), CL_INVALID_VALUE);
    EXPECT_EQ(clSetMemObjectDestructorCallback(reinterpret_cast<cl_mem>(context_), log_callback<'A'>, &log),
              CL_INVALID_MEM_OBJECT);
    // Past the first capacity of the list, so that it grows.
    const std::vector<char> names = {'A', 'B', 'C'};
    // Four rounds register 12 callbacks, with A first and C last in a round.
    for (int round = 0; round < 4; round++) {
        ASSERT_EQ(clSetMemObjectDestructorCallback(m, log_callback<'A'>, &log), CL_SUCCESS);
        ASSERT_EQ(clSetMemObjectDestructorCallback(m, log_callback<'B'>, &log), CL_SUCCESS);
        ASSERT_EQ(clSetMemObjectDestructorCallback(m, log_callback<'C'>, &log), CL_SUCCESS);
    }
    // There are now two references, so the first release below must run no callback and the second
    // must run them.
    ASSERT_EQ(clRetainMemObject(m), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    EXPECT_TRUE(log.order.empty()) << "not at a release that leaves a reference";
    EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    std::vector<char> expected;
    // Last registered runs first, so a round registered as A, B, C comes out as C, B, A, four
    // times over.
    for (int round = 0; round < 4; round++)
        expected.insert(expected.end(), {'C', 'B', 'A'});
    EXPECT_EQ(log.order, expected);
    EXPECT_EQ(log.storage_present, std::vector<bool>(expected.size(), true));
    EXPECT_EQ(clRetainMemObject(m), CL_INVALID_MEM_OBJECT) << "the destroyed object's tag is poisoned";
}

TEST_F(VclBufferTest, ObjectsHoldTheirContext)
{
    cl_mem m = buffer(0, 64);
    buffers_.clear();
    cl_context context = context_;
    // The context is released by this test, so the base class must no longer have it on its list.
    made_.clear();
    // One reference belongs to the test and one to the buffer.
    EXPECT_EQ(object(context)->refcount.load(), 2);
    // Gives up the test's reference, leaving the buffer's as the last one; the buffer must still
    // answer queries after this.
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(clccp_registry_unload_count(), 0u) << "the buffer keeps the context";
    EXPECT_EQ(info<size_t>(m, CL_MEM_SIZE), 64u);
    EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    EXPECT_EQ(clccp_registry_unload_count(), 1u) << "the context went with its last object";

    // An internal buffer holds none.
    cl_context other = make();
    uint32_t status = 99;
    vcl_mem_object *internal = vcl_mem_object_create_internal(object(other), 32, &status);
    ASSERT_NE(internal, nullptr);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(internal->flags, RW | VCL_MEM_INTERNAL);
    // The count is still the 1 from make(), unlike the public buffer above, which raised it to 2.
    EXPECT_EQ(object(other)->refcount.load(), 1);
    vcl_object_release(internal);
    // Releasing the internal buffer must not take a reference from the context either, or the
    // context would go while the test still holds it.
    EXPECT_EQ(object(other)->refcount.load(), 1);
}

} // namespace
