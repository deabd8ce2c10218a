// Shared virtual memory through the entry points: allocation flags and
// alignment, the commands over allocations with the bytes they move, and
// the allocations a kernel collects.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_svm.h"
#include "tests/cl/vcl_test_buffers.h"

namespace {

// Records what alloc() hands out and frees it at the end, so a test frees by itself only what it
// also removes from allocations_.
class VclSvmTest : public VclBufferTest {
  protected:
    // The allocations go back while context_ still exists, hence before the base teardown.
    void TearDown() override
    {
        for (void *p : allocations_)
            clSVMFree(context_, p);
        allocations_.clear();
        VclBufferTest::TearDown();
    }
    // A refused allocation returns null and is not recorded, so the tests can call this for
    // failing cases too.
    unsigned char *alloc(size_t size, cl_svm_mem_flags flags = CL_MEM_READ_WRITE, cl_uint alignment = 0)
    {
        void *p = clSVMAlloc(context_, flags, size, alignment);
        if (p != nullptr)
            allocations_.push_back(p);
        return static_cast<unsigned char *>(p);
    }
    std::vector<void *> allocations_;
};

TEST_F(VclSvmTest, AllocationFlagsAndAlignment)
{
    unsigned char *p = alloc(1000, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
    vcl_mem_alloc_record *record = nullptr;
    uint64_t offset = 1;
    // The lookup accepts a pointer into the middle of an allocation and returns the distance from
    // its start. The offset starts at 1, so the 10 must have been written by the call.
    ASSERT_TRUE(vcl_svm_find_allocation(&vcl_context::from_handle(context_)->svm, p + 10, &record, &offset));
    EXPECT_EQ(offset, 10u);
    EXPECT_NE(record->flags & CL_MEM_READ_WRITE, 0u) << "no access flag means read-write";
    struct Case {
        cl_svm_mem_flags flags;
        size_t size;
        cl_uint alignment;
        bool made;
    } cases[] = {
        {CL_MEM_READ_WRITE, 64, 256, false},
        {CL_MEM_READ_WRITE, 64, 96, false},
        {CL_MEM_READ_WRITE, 64, 64, true},
        {CL_MEM_READ_WRITE, 0, 0, false},
        {CL_MEM_SVM_ATOMICS, 64, 0, false},
        {CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, 64, 0, false},
        {CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, 64, 0, false},
        {CL_MEM_WRITE_ONLY | (1ull << 33), 64, 0, true},
        {CL_MEM_SVM_FINE_GRAIN_BUFFER, 64, 0, false}, // this GPU is not fully coherent
    };
    for (const Case &c : cases)
        EXPECT_EQ(alloc(c.size, c.flags, c.alignment) != nullptr, c.made) << std::hex << c.flags << " " << c.alignment;
    EXPECT_EQ(clSVMAlloc(nullptr, CL_MEM_READ_WRITE, 64, 0), nullptr);
    clSVMFree(context_, p + 1); // not an allocation's start: ignored
    EXPECT_TRUE(vcl_svm_find_allocation(&vcl_context::from_handle(context_)->svm, p, &record, &offset));
}

TEST_F(VclSvmTest, MemcpyFromAMidPointerAndPastTheEnd)
{
    unsigned char *src = alloc(4096), *dst = alloc(4096);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    // Neighbouring bytes differ by 3 and the pattern repeats only after 256 bytes, so a copy
    // shifted by a few bytes would not compare equal.
    for (size_t i = 0; i < 4096; i++)
        src[i] = static_cast<unsigned char>(i * 3);
    ASSERT_EQ(clEnqueueSVMMemcpy(q_, CL_TRUE, dst + 100, src + 1000, 500, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(memcmp(dst + 100, src + 1000, 500), 0);
    EXPECT_EQ(dst[99], 0);
    // Plain host memory on one side has no allocation to fit.
    std::vector<unsigned char> host(600, 0);
    // 3500 + 596 is exactly 4096, the end of the allocation. One byte more is refused, and so is a
    // destination of 4000 + 97 = 4097.
    ASSERT_EQ(clEnqueueSVMMemcpy(q_, CL_TRUE, host.data(), src + 3500, 596, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(memcmp(host.data(), src + 3500, 596), 0);
    EXPECT_EQ(clEnqueueSVMMemcpy(q_, CL_TRUE, host.data(), src + 3500, 597, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueSVMMemcpy(q_, CL_TRUE, dst + 4000, src, 97, 0, nullptr, nullptr), CL_INVALID_VALUE);
    // The source covers bytes 0 to 19 and the destination 10 to 29, so they share ten bytes.
    EXPECT_EQ(clEnqueueSVMMemcpy(q_, CL_TRUE, src + 10, src, 20, 0, nullptr, nullptr), CL_MEM_COPY_OVERLAP);
    EXPECT_EQ(clEnqueueSVMMemcpy(q_, CL_TRUE, nullptr, src, 20, 0, nullptr, nullptr), CL_INVALID_VALUE);
    // A wait list count of 1 with a null list is an error of its own, checked here with arguments
    // that are otherwise valid.
    EXPECT_EQ(clEnqueueSVMMemcpy(q_, CL_TRUE, dst, src, 20, 1, nullptr, nullptr), CL_INVALID_EVENT_WAIT_LIST);
}

TEST_F(VclSvmTest, FillChecksThePatternAndCopiesIt)
{
    unsigned char *p = alloc(256);
    ASSERT_NE(p, nullptr);
    // On a little-endian machine these are the bytes 1, 2, 3, 4, so byte i of the filled range
    // must be 1 + i % 4.
    uint32_t pattern = 0x04030201;
    // The refusals differ in one point each: a pattern of 3 bytes, a size of 6 that is no multiple
    // of 4, a start at p + 2 that is not aligned to the pattern, and an end at 252 + 8 = 260, past
    // the 256 bytes.
    EXPECT_EQ(clEnqueueSVMMemFill(q_, p, &pattern, 3, 6, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueSVMMemFill(q_, p, &pattern, 4, 6, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueSVMMemFill(q_, p + 2, &pattern, 4, 8, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueSVMMemFill(q_, p + 252, &pattern, 4, 8, 0, nullptr, nullptr), CL_INVALID_VALUE);
    std::vector<unsigned char> host(64);
    EXPECT_EQ(clEnqueueSVMMemFill(q_, host.data(), &pattern, 4, 8, 0, nullptr, nullptr), CL_INVALID_VALUE);
    // Held back behind a user event, the fill still writes the pattern
    // given at the call.
    cl_event gate = user_event();
    ASSERT_EQ(clEnqueueSVMMemFill(q_, p + 16, &pattern, 4, 64, 1, &gate, nullptr), CL_SUCCESS);
    // Changes the caller's variable while the fill is still held back by the gate. A command that
    // kept only the pointer would write 0xFF bytes.
    pattern = 0xFFFFFFFF;
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(clFinish(q_), CL_SUCCESS);
    for (size_t i = 0; i < 64; i++)
        ASSERT_EQ(p[16 + i], static_cast<unsigned char>(1 + i % 4)) << i;
    // Bytes 15 and 80 lie just outside the filled range of 16 to 79.
    EXPECT_EQ(p[15], 0);
    EXPECT_EQ(p[80], 0);
}

TEST_F(VclSvmTest, MapsAndUnmaps)
{
    unsigned char *p = alloc(256);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(clEnqueueSVMUnmap(q_, p, 0, nullptr, nullptr), CL_INVALID_VALUE) << "never mapped";
    // Reading and invalidating exclude each other in one map call. The range itself would be
    // valid.
    EXPECT_EQ(clEnqueueSVMMap(q_, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE_INVALIDATE_REGION, p, 16, 0, nullptr, nullptr),
              CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueSVMMap(q_, CL_TRUE, CL_MAP_READ, p + 250, 16, 0, nullptr, nullptr), CL_INVALID_VALUE);
    std::vector<unsigned char> host(16);
    EXPECT_EQ(clEnqueueSVMMap(q_, CL_TRUE, CL_MAP_READ, host.data(), 16, 0, nullptr, nullptr), CL_INVALID_VALUE);
    ASSERT_EQ(clEnqueueSVMMap(q_, CL_TRUE, CL_MAP_WRITE, p + 32, 64, 0, nullptr, nullptr), CL_SUCCESS);
    memset(p + 32, 0x42, 64);
    cl_event e = nullptr;
    // The unmap names the pointer that was mapped, p + 32, and not the start of the allocation.
    ASSERT_EQ(clEnqueueSVMUnmap(q_, p + 32, 0, nullptr, &e), CL_SUCCESS);
    keep(e);
    // Waits until the unmap has run before the second one is tried.
    ASSERT_EQ(clWaitForEvents(1, &e), CL_SUCCESS);
    cl_command_type type = 0;
    EXPECT_EQ(clGetEventInfo(e, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, static_cast<cl_command_type>(CL_COMMAND_SVM_UNMAP));
    EXPECT_EQ(clEnqueueSVMUnmap(q_, p + 32, 0, nullptr, nullptr), CL_INVALID_VALUE) << "unmapped once already";
}

// Plain fields are enough because the test reads them only after clFinish.
struct VclFreeSeen {
    int calls = 0;
    cl_command_queue queue = nullptr;
    std::vector<void *> pointers;
};

// Copies the pointers out of the array it is given, so the test does not depend on how long that
// array lives.
void CL_CALLBACK vcl_test_svm_free(cl_command_queue queue, cl_uint count, void **pointers, void *user_data)
{
    auto *seen = static_cast<VclFreeSeen *>(user_data);
    seen->calls++;
    seen->queue = queue;
    seen->pointers.assign(pointers, pointers + count);
}

TEST_F(VclSvmTest, FreeCommandsCallBackOnceOrFree)
{
    unsigned char *a = alloc(64), *b = alloc(64);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    void *list[2] = {a, b};
    VclFreeSeen seen;
    ASSERT_EQ(clEnqueueSVMFree(q_, 2, list, vcl_test_svm_free, &seen, 0, nullptr, nullptr), CL_SUCCESS);
    list[0] = list[1] = nullptr; // the command holds a copy
    ASSERT_EQ(clFinish(q_), CL_SUCCESS);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.queue, q_);
    EXPECT_EQ(seen.pointers, (std::vector<void *>{a, b}));
    vcl_svm_registry *registry = &vcl_context::from_handle(context_)->svm;
    vcl_mem_alloc_record *record;
    uint64_t offset;
    EXPECT_TRUE(vcl_svm_find_allocation(registry, a, &record, &offset)) << "the callback frees, not the runtime";

    // Without a callback the runtime frees the allocation itself, so the lookup must fail
    // afterwards.
    void *own[1] = {a};
    ASSERT_EQ(clEnqueueSVMFree(q_, 1, own, nullptr, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(clFinish(q_), CL_SUCCESS);
    EXPECT_FALSE(vcl_svm_find_allocation(registry, a, &record, &offset));
    // The entry of a is the first one recorded. It is removed so that TearDown does not free the
    // pointer a second time, while b stays for TearDown.
    allocations_.erase(allocations_.begin());
    EXPECT_EQ(clEnqueueSVMFree(q_, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr), CL_INVALID_VALUE);
}

TEST_F(VclSvmTest, MigrateChecksEveryPointerAndWarns)
{
    unsigned char *p = alloc(128);
    ASSERT_NE(p, nullptr);
    const void *good[2] = {p, p + 64};
    // The second pointer starts at byte 64 of 128, so 64 bytes just fit and 65 run one byte past
    // the end.
    const size_t sizes[2] = {64, 64}, too_long[2] = {64, 65};
    const void *with_null[2] = {p, nullptr};
    const std::string warning = "Calls to clEnqueueSVMMigrateMem don't do anything on this platform.";
    ASSERT_EQ(clEnqueueSVMMigrateMem(q_, 2, good, sizes, 0, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_FALSE(messages_.delivered.empty());
    EXPECT_NE(messages_.delivered.back().find(warning), std::string::npos);
    // A null size array is allowed, as the last migrate call shows, so the null pointer in the
    // list is the cause of this refusal.
    EXPECT_EQ(clEnqueueSVMMigrateMem(q_, 2, with_null, nullptr, 0, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueSVMMigrateMem(q_, 2, good, too_long, 0, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueSVMMigrateMem(q_, 2, good, nullptr, 4, 0, nullptr, nullptr), CL_INVALID_VALUE);
    cl_event e = nullptr;
    ASSERT_EQ(clEnqueueSVMMigrateMem(q_, 1, good, nullptr, 0, 0, nullptr, &e), CL_SUCCESS);
    keep(e);
    cl_command_type type = 0;
    EXPECT_EQ(clGetEventInfo(e, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, static_cast<cl_command_type>(CL_COMMAND_SVM_MIGRATE_MEM));
}

TEST_F(VclSvmTest, KernelsCollectCoarseAllocationsOnce)
{
    unsigned char *a = alloc(64), *b = alloc(64);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    vcl_context *c = vcl_context::from_handle(context_);
    unsigned char plain[4];
    // a + 8 lies in the same allocation as a, and the null pointer and the stack address lie in
    // none, so these five pointers yield two entries. The ten allocations added below bring the
    // count to 12.
    std::vector<void *> pointers = {a, a + 8, nullptr, plain, b};
    for (int i = 0; i < 10; i++)
        pointers.push_back(alloc(16)); // past the first room of 8
    vcl_svm_allocation_list list{c->device_context, 0, 0, nullptr};
    // The size is given in bytes, not in pointers.
    ASSERT_EQ(vcl_svm_collect_allocations(&list, &c->svm, pointers.data(), pointers.size() * sizeof(void *)),
              VCL_STATUS_SUCCESS);
    // Collecting a and a + 8 again must add nothing, so the list also rejects duplicates across
    // calls.
    ASSERT_EQ(vcl_svm_collect_allocations(&list, &c->svm, pointers.data(), 2 * sizeof(void *)), VCL_STATUS_SUCCESS);
    EXPECT_EQ(list.count, 12u);
    vcl_mem_alloc_record *record;
    uint64_t offset;
    ASSERT_TRUE(vcl_svm_find_allocation(&c->svm, b, &record, &offset));
    // Entries keep the order in which they were first met, so b follows a directly.
    EXPECT_EQ(list.entries[1], record);
    vcl_command_resource slot{};
    slot.storage = record;
    EXPECT_TRUE(vcl_resource_is_svm(&slot));
    EXPECT_EQ(vcl_resource_get_allocation(&slot), record->backing);
    vcl_svm_allocation_list_free(&list);
}

TEST_F(VclSvmTest, AContextGoneOverALiveAllocationSaysSo)
{
    cl_context other = make();
    // Allocated directly and not through alloc(), so nothing frees it before its context goes.
    ASSERT_NE(clSVMAlloc(other, CL_MEM_READ_WRITE, 64, 0), nullptr);
    messages_.held_back.clear();
    // The test releases this context itself, so its entry, the last one made, leaves the list.
    made_.pop_back();
    ASSERT_EQ(clReleaseContext(other), CL_SUCCESS);
    EXPECT_TRUE(held_back("SVM allocations not freed on termination of CL context."));
}

} // namespace
