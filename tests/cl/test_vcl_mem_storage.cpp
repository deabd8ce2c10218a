// Memory-object storage: the context's heap pairs per memory group, storage
// sizes, initial contents, application memory, shared virtual memory
// lookups and the region copies.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <thread>
#include <vector>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// Each test gets a context made in SetUp and collects the memory objects it creates in objects_,
// which holds one reference to each. A test that releases an object itself must also take it out
// of objects_, or TearDown releases it a second time.
class VclStorageOfContextTest : public VclContextTest {
  protected:
    void SetUp() override
    {
        VclContextTest::SetUp();
        context_ = object(make());
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override
    {
        // The memory objects go before the base class tears down, because they were created on the
        // context and their storage comes from its heaps.
        for (vcl_mem_object *m : objects_)
            vcl_object_release(m);
        objects_.clear();
        VclContextTest::TearDown();
    }
    // Runs the flags through vcl_mem_flags_check and creates the buffer with the checked result.
    // Without `status` the creation is expected to succeed; a test that wants a failure passes
    // `status` and examines the code itself. A non-null buffer is released by TearDown, so the
    // caller must not release it alone.
    vcl_mem_object *buffer(uint64_t flags, uint64_t size, void *host = nullptr, uint32_t *status = nullptr)
    {
        uint32_t local;
        uint32_t *s = status != nullptr ? status : &local;
        uint64_t checked = 0;
        EXPECT_EQ(vcl_mem_flags_check(nullptr, flags, &checked), 0u);
        vcl_mem_object *m = vcl_buffer_create(context_, nullptr, checked, size, host, s);
        if (status == nullptr) {
            EXPECT_EQ(*s, 0u) << std::hex << flags;
        }
        if (m != nullptr)
            objects_.push_back(m);
        return m;
    }
    // The context again, on a device context whose GPU reports `mode`.
    void remake_with_coherency(uint32_t mode)
    {
        // The old context is about to be released, so no buffer made on it may still be waiting in
        // objects_.
        ASSERT_TRUE(objects_.empty());
        // The context's reference is given up by hand on the next line, so made_ is emptied first
        // to keep it from being released again later.
        made_.clear();
        vcl_object_release(context_);
        // The global context has to go before the property changes and the next context is made,
        // so that the new context is built on a device context that sees the new mode.
        vcl_test_drop_global_context();
        set_prop(63, mode, 2);
        context_ = object(make());
        ASSERT_NE(context_, nullptr);
    }
    // The cast is unchecked: `m` must be a buffer whose record is backed by a GPU range. The tests
    // call this for no buffer made with CL_MEM_USE_HOST_PTR, whose storage without a device is the
    // application's memory.
    static cmem_gpu_heap *heap_of(vcl_mem_object *m)
    {
        auto *range = static_cast<vcl_gpu_range_backing *>(m->record->backing);
        return cmemp_gpu_heap_of(&range->memory);
    }

    vcl_context *context_ = nullptr;
    std::vector<vcl_mem_object *> objects_;
};

// Group 0 has its heaps from the start, while a later group gets each heap of its pair separately,
// when a buffer first needs it. CL_MEM_ALLOC_HOST_PTR selects the coherent heap of the pair, its
// absence the normal one.
TEST_F(VclStorageOfContextTest, MemoryGroupsHaveTheirOwnHeaps)
{
    vcl_gpu_heap_set *heaps = context_->heaps;
    ASSERT_NE(heaps, nullptr);
    EXPECT_EQ(heaps->normal_made[0], 1);
    EXPECT_EQ(heaps->coherent_made[0], 1) << "the stand-in's GPU is IO-coherent";
    for (uint32_t g = 1; g < VCL_MEM_GROUP_COUNT; g++)
        EXPECT_EQ(heaps->normal_made[g] + heaps->coherent_made[g], 0) << g;

    // The group number sits in the memory flags from bit 32 up, so 5ull << 32 asks for group 5.
    // Only the normal heap of that group is made by this buffer.
    vcl_mem_object *in_5 = buffer(5ull << 32, 64);
    ASSERT_NE(in_5, nullptr);
    EXPECT_EQ(heaps->normal_made[5], 1) << "made at the first use";
    EXPECT_EQ(heaps->coherent_made[5], 0);
    EXPECT_EQ(heap_of(in_5), &heaps->normal[5]);
    vcl_mem_object *host_in_5 = buffer(CL_MEM_ALLOC_HOST_PTR | 5ull << 32, 64);
    EXPECT_EQ(heap_of(host_in_5), &heaps->coherent[5]);
    EXPECT_EQ(heap_of(buffer(0, 64)), &heaps->normal[0]);
    EXPECT_EQ(heap_of(buffer(CL_MEM_ALLOC_HOST_PTR, 64)), &heaps->coherent[0]);

    // Expected heap flags, written out whole. The group moves to bit 22 here, unlike bit 32 in the
    // memory flags: group 5 adds 0x1400000. Coherency changes bits 10, 11 and 15, turning 0x380F
    // into 0xB40F at the low end.
    struct Case {
        uint32_t group;
        bool coherent;
        uint64_t flags;
    };
    const Case flags[] = {
        {0, false, 0x860000380Full},
        {5, false, 0x860000380Full | 5ull << 22},
        {15, true, 0x860000B40Full | 15ull << 22},
    };
    for (const Case &c : flags) {
        EXPECT_EQ(vcl_gpu_heap_flags(c.group, c.coherent), c.flags) << c.group;
        // The channel is the six-bit field from bit 34. For 0x860000380F the shift leaves 0x21,
        // and the group's bits lie below the field, so they don't disturb it.
        EXPECT_EQ(c.flags >> 34 & 0x3F, CCTX_CHANNEL_CL_SHARED_VIRTUAL_MEMORY);
    }
}

// Eight threads race to make the first buffer of group 9. They must all end up in the one heap
// slot of the set, whichever thread gets to make it.
TEST_F(VclStorageOfContextTest, ThreadsFirstUsingAGroupShareOneHeap)
{
    constexpr int threads = 8;
    std::vector<vcl_mem_object *> made(threads, nullptr);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; i++)
        workers.emplace_back([&, i] {
            // The workers bypass buffer() because it appends to objects_, which has no lock. Each
            // thread writes only its own element of `made`, and the buffers join objects_ once all
            // threads have ended.
            uint32_t status = 1;
            made[i] = vcl_buffer_create(context_, nullptr, CL_MEM_READ_WRITE | 9ull << 32, 256, nullptr, &status);
        });
    for (std::thread &t : workers)
        t.join();
    for (vcl_mem_object *m : made) {
        ASSERT_NE(m, nullptr);
        objects_.push_back(m);
        EXPECT_EQ(heap_of(m), &context_->heaps->normal[9]);
    }
    EXPECT_EQ(context_->heaps->normal_made[9], 1);
}

TEST_F(VclStorageOfContextTest, WithoutCoherencyHostMemoryComesFromTheNormalHeap)
{
    remake_with_coherency(31);
    vcl_gpu_heap_set *heaps = context_->heaps;
    EXPECT_EQ(heaps->coherent_made[0], 0);
    // With no coherent heap to use, CL_MEM_ALLOC_HOST_PTR falls back to the normal heap of the
    // same group, here 2, and not to group 0.
    vcl_mem_object *host = buffer(CL_MEM_ALLOC_HOST_PTR | 2ull << 32, 64);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(heap_of(host), &heaps->normal[2]);
    EXPECT_EQ(heaps->coherent_made[2], 0);
}

TEST_F(VclStorageOfContextTest, StorageIsGranuleRoundedAndAligned)
{
    uint64_t granule = context_->allocation_granule;
    // A granule of 1 would make the size granule - 1 zero and leave no rounding to observe.
    ASSERT_GT(granule, 1u);
    for (uint64_t size : {uint64_t(1), uint64_t(4), granule - 1, granule, granule + 1, uint64_t(5000)}) {
        vcl_mem_object *m = buffer(0, size);
        ASSERT_NE(m, nullptr) << size;
        // Rounds up to a whole number of granules: granule - 1 and granule both give one granule,
        // granule + 1 gives two. The record keeps this rounded size, and the backing may be larger
        // still.
        uint64_t rounded = (size + granule - 1) / granule * granule;
        EXPECT_EQ(m->record->size, rounded) << size;
        vcl_mem_backing *storage = vcl_mem_object_get_storage(m, nullptr);
        ASSERT_NE(storage, nullptr);
        EXPECT_EQ(storage->gpu_address() % 128, 0u) << size;
        EXPECT_GE(storage->content_size(), rounded) << size;
        EXPECT_EQ(vcl_mem_object_peek_storage(m), storage);
        // Without CL_MEM_USE_HOST_PTR, asking with a device and asking without one lead to the
        // same backing.
        EXPECT_EQ(vcl_mem_object_get_storage(m, context_->devices[0]), storage) << "made once";
    }
}

TEST_F(VclStorageOfContextTest, InitialContentsReadOnlyWhatWasGiven)
{
    // Allocated to their exact size, so that a read past them shows under
    // the address sanitizer.
    for (uint64_t size : {uint64_t(4), uint64_t(8), uint64_t(200)}) {
        std::unique_ptr<unsigned char[]> host(new unsigned char[size]);
        // The pattern wraps within a byte: index 95 holds 0xFF and index 96 holds 0.
        for (uint64_t i = 0; i < size; i++)
            host[i] = static_cast<unsigned char>(0xA0 + i);
        // The record's size is rounded up to the granule, so the initial copy has to go by the
        // requested size. Copying the rounded size would run past the end of this array.
        vcl_mem_object *m = buffer(CL_MEM_COPY_HOST_PTR, size, host.get());
        ASSERT_NE(m, nullptr) << size;
        vcl_mem_backing *storage = vcl_mem_object_get_storage(m, nullptr);
        EXPECT_EQ(memcmp(storage->cpu_pointer(), host.get(), size), 0) << size;
        EXPECT_EQ(storage, m->record->backing) << "no host backing without USE_HOST_PTR";
    }
    EXPECT_EQ(vcl_mem_object_init_contents(objects_.front(), nullptr, 4), 0u) << "storage only";
}

// Such a buffer has two backings: the application's memory, returned when no device is named, and
// GPU storage filled from it at creation or first use. Callers must therefore choose the device
// argument with care, since the two addresses differ.
TEST_F(VclStorageOfContextTest, UseHostPtrStorageStartsAsACopy)
{
    std::unique_ptr<unsigned char[]> host(new unsigned char[100]);
    for (int i = 0; i < 100; i++)
        host[i] = static_cast<unsigned char>(3 * i);
    vcl_mem_object *m = buffer(CL_MEM_USE_HOST_PTR, 100, host.get());
    ASSERT_NE(m, nullptr);
    vcl_mem_backing *application = vcl_mem_object_get_storage(m, nullptr);
    vcl_mem_backing *gpu = vcl_mem_object_get_storage(m, context_->devices[0]);
    ASSERT_NE(application, nullptr);
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(application->cpu_pointer(), host.get()) << "without a device: the application's memory";
    EXPECT_NE(gpu->cpu_pointer(), host.get());
    EXPECT_NE(gpu->gpu_address(), 0u);
    EXPECT_EQ(memcmp(gpu->cpu_pointer(), host.get(), 100), 0);
    // Peeking gives the GPU storage once it exists, not the application's memory.
    EXPECT_EQ(vcl_mem_object_peek_storage(m), gpu);
}

TEST_F(VclStorageOfContextTest, SharedVirtualMemoryAllocationsAreFoundFromAnyPointerInside)
{
    void *a = vcl_context_alloc_storage(context_, CL_MEM_READ_WRITE, 4096, 128, nullptr, nullptr);
    void *b = vcl_context_alloc_storage(context_, CL_MEM_READ_WRITE, 256, 256, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 256, 0u);
    auto *ca = static_cast<unsigned char *>(a);
    struct Case {
        const void *pointer;
        bool found;
        uint64_t offset;
    };
    // Offsets count from the start of the allocation that holds the pointer, so ca + 4095, the
    // last byte of `a`, is still inside. A null pointer belongs to no allocation.
    const Case cases[] = {
        {a, true, 0}, {ca + 1, true, 1}, {ca + 4095, true, 4095}, {b, true, 0}, {nullptr, false, 0},
    };
    vcl_mem_alloc_record *record_a = nullptr;
    uint64_t offset = 99;
    ASSERT_TRUE(vcl_svm_find_allocation(&context_->svm, a, &record_a, &offset));
    EXPECT_EQ(record_a->size, 4096u);
    for (const Case &c : cases) {
        vcl_mem_alloc_record *record = nullptr;
        // Set to a value no case expects, so that an offset of 0 proves the lookup wrote it.
        offset = 99;
        EXPECT_EQ(vcl_svm_find_allocation(&context_->svm, c.pointer, &record, &offset), c.found) << c.pointer;
        if (!c.found)
            continue;
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(record == record_a, c.pointer != b);
    }
    vcl_mem_alloc_record *record = nullptr;
    // Another allocation, such as `b`, may begin right where `a` ends. A hit is therefore
    // acceptable as long as it isn't the record of `a`.
    bool end_found = vcl_svm_find_allocation(&context_->svm, ca + 4096, &record, &offset);
    EXPECT_TRUE(!end_found || record != record_a) << "the end is outside";

    // A USE_HOST_PTR buffer inside an allocation shares it.
    vcl_mem_object *inside = buffer(CL_MEM_USE_HOST_PTR, 1024, ca + 512);
    ASSERT_NE(inside, nullptr);
    EXPECT_NE(inside->flags & VCL_MEM_USES_SVM_POINTER, 0u);
    EXPECT_EQ(inside->record, record_a);
    EXPECT_EQ(inside->u.buffer.offset, 512u);
    cl_bool uses = CL_FALSE;
    // The query takes its parameter relative to CL_MEM_TYPE, so CL_MEM_USES_SVM_POINTER (0x1109)
    // is passed as 9 and CL_MEM_HOST_PTR (0x1103) as 3.
    EXPECT_EQ(vcl_mem_object_get_info(inside, CL_MEM_USES_SVM_POINTER - CL_MEM_TYPE, sizeof uses, &uses, nullptr), 0u);
    EXPECT_EQ(uses, static_cast<cl_bool>(CL_TRUE));
    void *host_ptr = nullptr;
    EXPECT_EQ(vcl_mem_object_get_info(inside, CL_MEM_HOST_PTR - CL_MEM_TYPE, sizeof host_ptr, &host_ptr, nullptr), 0u);
    EXPECT_EQ(host_ptr, ca + 512) << "the application's pointer, not moved by the offset again";
    uint32_t status = 0;
    // The range is checked from the offset: 512 + 3585 = 4097 exceeds the 4096 bytes of `a`, while
    // 512 + 3584 = 4096 just fits.
    EXPECT_EQ(buffer(CL_MEM_USE_HOST_PTR, 3585, ca + 512, &status), nullptr) << "one byte past the allocation";
    EXPECT_EQ(status, VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE);
    EXPECT_NE(buffer(CL_MEM_USE_HOST_PTR, 3584, ca + 512), nullptr) << "up to its last byte";

    // Freed: the pointers lead nowhere, the sharing buffers keep nothing of it.
    for (vcl_mem_object *m : objects_)
        vcl_object_release(m);
    // Emptied because the buffers were released just above, ahead of the allocation they share.
    // TearDown would otherwise release them again.
    objects_.clear();
    vcl_svm_free(context_, ca + 1); // not a start: ignored
    EXPECT_TRUE(vcl_svm_find_allocation(&context_->svm, ca + 1, &record, &offset));
    vcl_svm_free(context_, a);
    // The freed address serves only as a lookup key here and is not read through. Freeing `a` must
    // leave the entry of `b` in place.
    EXPECT_FALSE(vcl_svm_find_allocation(&context_->svm, ca + 1, &record, &offset));
    EXPECT_TRUE(vcl_svm_find_allocation(&context_->svm, b, &record, &offset));
    vcl_svm_free(context_, b);
    EXPECT_FALSE(vcl_svm_find_allocation(&context_->svm, b, &record, &offset));
    EXPECT_TRUE(messages_.held_back.size() == 1) << "only the attach message";
}

TEST_F(VclStorageOfContextTest, SharedVirtualMemoryLimits)
{
    uint64_t limit = context_->devices[0]->max_alloc_size_ref();
    EXPECT_EQ(vcl_context_alloc_storage(context_, CL_MEM_READ_WRITE, limit + 1, 128, nullptr, nullptr), nullptr);
    EXPECT_EQ(vcl_context_alloc_storage(context_, CL_MEM_READ_WRITE | CL_MEM_SVM_FINE_GRAIN_BUFFER, 64, 128, nullptr,
                                        nullptr),
              nullptr)
        << "fine-grain memory needs full coherency";
    // Both refused requests, one byte too large and fine-grain without full coherency, leave no
    // entry behind in the table.
    EXPECT_EQ(context_->svm.allocations.live, 0);

    // Still registered when the context goes: reported, not freed.
    void *leaked = vcl_context_alloc_storage(context_, CL_MEM_READ_WRITE, 64, 128, nullptr, nullptr);
    ASSERT_NE(leaked, nullptr);
    // Earlier messages are dropped so that the comparison below sees only what releasing the
    // context reports.
    messages_.held_back.clear();
    // As in remake_with_coherency, made_ is emptied because this test releases the context itself.
    made_.clear();
    vcl_object_release(context_);
    EXPECT_EQ(messages_.held_back,
              std::vector<std::string>{"Info::SVM allocations not freed on termination of CL context."});
}

TEST_F(VclStorageOfContextTest, FullCoherencyAllowsFineGrainMemory)
{
    remake_with_coherency(1);
    // An alignment of 0 is accepted. With mode 1 the fine-grain request succeeds and is served
    // from the coherent heap of group 0.
    void *fine =
        vcl_context_alloc_storage(context_, CL_MEM_READ_WRITE | CL_MEM_SVM_FINE_GRAIN_BUFFER, 64, 0, nullptr, nullptr);
    ASSERT_NE(fine, nullptr);
    vcl_mem_alloc_record *record = nullptr;
    uint64_t offset = 0;
    ASSERT_TRUE(vcl_svm_find_allocation(&context_->svm, fine, &record, &offset));
    EXPECT_EQ(cmemp_gpu_heap_of(&static_cast<vcl_gpu_range_backing *>(record->backing)->memory),
              &context_->heaps->coherent[0]);
    // Freed before the context goes, which would otherwise report it as an allocation left behind.
    vcl_svm_free(context_, fine);
}

// Compares vcl_copy_3d with a plain byte-by-byte loop over the same description.
TEST(VclCopy3d, RowsOfSlicesWithTheirPitches)
{
    struct Case {
        vcl_copy_desc d;
    };
    // Each row lists the source x, y, z, the destination x, y, z, the row length, rows and slices,
    // then the source's row and slice pitch and the destination's. The second case starts at
    // source byte 3 + 1 * 20 = 23 and destination byte 5 + 2 * 24 = 53. In the third the slice
    // pitches are no multiples of the row pitches, so neither can be derived from the other.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 16, 1, 1, 16, 16, 16, 16}},
        {{3, 1, 0, 5, 2, 0, 7, 3, 1, 20, 100, 24, 120}},
        {{1, 2, 1, 0, 0, 2, 5, 2, 3, 11, 40, 6, 13}},
    };
    for (const Case &c : cases) {
        // The 0xEE filler stays in `expected` wherever no row lands, so comparing the whole
        // vectors also catches bytes written between rows, between slices or after the end.
        std::vector<unsigned char> src(512), dst(512, 0xEE), expected(512, 0xEE);
        for (size_t i = 0; i < src.size(); i++)
            src[i] = static_cast<unsigned char>(i * 7 + 1);
        const vcl_copy_desc &d = c.d;
        for (uint64_t z = 0; z < d.slices; z++)
            for (uint64_t y = 0; y < d.rows; y++)
                for (uint64_t x = 0; x < d.row_length; x++)
                    expected[d.dst_x + x + (d.dst_y + y) * d.dst_row_pitch + (d.dst_z + z) * d.dst_slice_pitch] =
                        src[d.src_x + x + (d.src_y + y) * d.src_row_pitch + (d.src_z + z) * d.src_slice_pitch];
        vcl_copy_3d(dst.data(), src.data(), &d);
        EXPECT_EQ(dst, expected) << d.row_length << "x" << d.rows << "x" << d.slices;
    }
}

// An image backing whose region operations answer a given code.
class fake_image_backing final : public vcl_mem_backing {
  public:
    explicit fake_image_backing(uint32_t code) : code_(code) { kind = VCL_BACKING_IMAGE; }
    void *cpu_pointer() override { return nullptr; }
    // The test keeps these backings on its stack, so there is nothing to free.
    void destroy() override {}
    uint32_t copy_image_region(vcl_mem_backing *, const vcl_copy_desc *) override { return answer('c'); }
    uint32_t read_image_region(void *, const vcl_copy_desc *) override { return answer('r'); }
    uint32_t write_image_region(const void *, const vcl_copy_desc *) override { return answer('w'); }
    // Logs one letter per call, in call order, so the test can tell which operation was chosen as
    // well as how its code was translated.
    uint32_t answer(char op)
    {
        ops.push_back(op);
        return code_;
    }
    std::vector<char> ops;

  private:
    uint32_t code_;
};

// The default operations of a backing that is no image.
class plain_backing final : public vcl_mem_backing {
  public:
    // Claims the image kind without overriding a region operation, so a copy is sent down the
    // image path and meets the base class's defaults.
    plain_backing() { kind = VCL_BACKING_IMAGE; }
    void *cpu_pointer() override { return nullptr; }
    void destroy() override {}
};

// The copy is dispatched on which side is an image: image to image uses the source's copy, image
// to linear the source's read, and linear to image the destination's write. Two linear sides are
// copied on the CPU.
TEST_F(VclStorageOfContextTest, RegionCopiesByBackingKind)
{
    uint32_t status;
    vcl_mem_object *image =
        vcl_mem_object_create(context_, VCL_MEM_KIND_IMAGE2D, 64, CL_MEM_READ_WRITE, nullptr, &status);
    vcl_mem_object *other =
        vcl_mem_object_create(context_, VCL_MEM_KIND_IMAGE2D, 64, CL_MEM_READ_WRITE, nullptr, &status);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(other, nullptr);
    objects_.push_back(image);
    objects_.push_back(other);
    vcl_mem_object *linear = buffer(0, 64);
    unsigned char host[64] = {};
    vcl_copy_desc d = {0, 0, 0, 0, 0, 0, 8, 1, 1, 8, 8, 8, 8};
    struct Case {
        uint32_t code;
        uint32_t status;
    };
    // Backing codes on the left, resulting status on the right: 0 stays success, 1 becomes 2, and
    // the other codes tried all become 3.
    const Case cases[] = {{0, 0}, {1, 2}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {9, 3}};
    for (const Case &c : cases) {
        // These live for one pass of the loop, so the image objects' pointers to them are replaced
        // in the next pass and cleared before the objects are released.
        fake_image_backing source(c.code), destination(c.code);
        image->image_backing = &source;
        other->image_backing = &destination;
        void *cpu = vcl_mem_object_get_storage(linear, nullptr)->cpu_pointer();
        EXPECT_EQ(vcl_mem_copy_region(context_->device_context, image, nullptr, other, nullptr, &d), c.status);
        EXPECT_EQ(vcl_mem_copy_region(context_->device_context, image, nullptr, linear, cpu, &d), c.status);
        EXPECT_EQ(vcl_mem_copy_region(context_->device_context, nullptr, host, other, nullptr, &d), c.status);
        // One entry per call also shows that a failing copy is not retried as a read followed by a
        // write.
        EXPECT_EQ(source.ops, (std::vector<char>{'c', 'r'})) << c.code;
        EXPECT_EQ(destination.ops, std::vector<char>{'w'}) << c.code;
    }
    plain_backing none;
    image->image_backing = &none;
    EXPECT_EQ(vcl_mem_copy_region(context_->device_context, image, nullptr, nullptr, host, &d),
              VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED);
    // The backings belong to this test and not to the image objects, so they are detached before
    // TearDown releases the objects.
    image->image_backing = nullptr;
    other->image_backing = nullptr;

    // Linear to linear copies on the CPU.
    vcl_mem_object *to = buffer(0, 64);
    for (int i = 0; i < 64; i++)
        host[i] = static_cast<unsigned char>(i + 1);
    // Two rows of 4 bytes. The source starts at 4 + 1 * 16 = 20, where host holds 21, and its
    // second row at 36 holds 37. The destination starts at 2 * 8 = 16, with the second row at 24.
    vcl_copy_desc rows = {4, 1, 0, 0, 2, 0, 4, 2, 1, 16, 64, 8, 64};
    void *dst = vcl_mem_object_get_storage(to, nullptr)->cpu_pointer();
    memset(dst, 0, 64);
    EXPECT_EQ(vcl_mem_copy_region(context_->device_context, nullptr, host, to, dst, &rows), 0u);
    const unsigned char expected[8] = {21, 22, 23, 24, 37, 38, 39, 40};
    EXPECT_EQ(memcmp(static_cast<unsigned char *>(dst) + 16, expected, 4), 0);
    EXPECT_EQ(memcmp(static_cast<unsigned char *>(dst) + 24, expected + 4, 4), 0);
}

} // namespace
