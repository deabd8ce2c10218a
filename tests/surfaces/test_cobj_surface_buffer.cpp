// COBJ module heaps, buffers and their copies, wrapped buffers.

#include <vector>

#include "tests/surfaces/test_cobj_surface_fixture.h"

namespace {

using cobj_test::kFlags;

class BufferTest : public CobjSurfaceTest {
  protected:
    // The cast works because a buffer instance begins with its cobj_instance base, and it holds
    // for buffer templates only. Call it again after a renaming, since the current instance
    // changes.
    cobj_buffer_instance *Current(cobj_buffer_template *t)
    {
        return reinterpret_cast<cobj_buffer_instance *>(t->base.current);
    }
};

TEST_F(BufferTest, HeapsAreKeyedByFlagsWithoutTheirChannel)
{
    cobjp_gpu_heap *a = nullptr, *b = nullptr, *c = nullptr;
    // Channels 9 and 8 differ only in the channel bits and must share a heap, whereas the flags
    // 0x3 must lead to another one.
    ASSERT_EQ(cobj_gpu_heap_get(&a, ctx, kFlags | CCTX_MEM_CHANNEL_FLAGS(9)), 0u);
    ASSERT_EQ(cobj_gpu_heap_get(&b, ctx, kFlags | CCTX_MEM_CHANNEL_FLAGS(8)), 0u);
    ASSERT_EQ(cobj_gpu_heap_get(&c, ctx, 0x3), 0u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(BufferTest, CreationAccountsTheBufferChannelAndMakesVersionOne)
{
    cobj_buffer_template *t = cobj_buffer_template_create(ctx, kFlags, 3000, 6);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_BUFFER), 3000u);
    cobj_buffer_instance *b = Current(t);
    EXPECT_EQ(b->memory.size, 3000u);
    // The last argument of the creation call is a power of two: 6 asks for 64-byte alignment.
    EXPECT_EQ(b->memory.address % 64, 0u);
    EXPECT_EQ(b->base.generation, 1u);
    // This is a flag on the instance, not the template's pointer of the same name.
    EXPECT_EQ(b->base.current, 1u);
    EXPECT_EQ(b->wrapped, 0);

    // This reference keeps the first instance alive through the renaming, so both buffers are
    // counted for a while: 2 * 3000 = 6000.
    cobj_instance *held = cobj_template_get_instance(&t->base);
    cobj_instance *fresh = nullptr;
    ASSERT_EQ(cobj_template_new_instance(&t->base, &fresh), 0u);
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_BUFFER), 6000u);
    cobj_instance_release(held);
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_BUFFER), 3000u) << "the replaced instance went with its last holder";
    EXPECT_EQ(reinterpret_cast<cobj_buffer_instance *>(fresh)->memory.size, 3000u);
    // The instance handed out by the renaming carries a reference of its own. The template still
    // holds the buffer until its release below.
    cobj_instance_release(fresh);
    cobj_template_release(&t->base);
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_BUFFER), 0u);
}

// Source bytes are 0x11, destination bytes 0x22; the copy is checked byte
// by byte against what should have moved.
TEST_F(BufferTest, CopyLeavesTheKeptRangeAndRefusesRangesOutside)
{
    constexpr uint64_t kSize = 1000;
    const struct {
        const char *name;
        bool has_range;
        uint64_t offset, size;
        uint32_t status;
        // The range is half-open. Keeping 300 bytes from 200 leaves 200 to 499 alone, and both
        // sides are copied. Refused cases list the whole buffer, as nothing may move. In the
        // wrapping case 16 + (2^64 - 9) comes out as 7, so a check of the sum alone would accept
        // it.
        uint64_t kept_from, kept_to; // destination bytes left alone
    } cases[] = {
        {"whole copy", false, 0, 0, 0, 0, 0},
        {"kept covers everything", true, 0, kSize, 0, 0, kSize},
        {"kept at start copies only the tail", true, 0, 100, 0, 0, 100},
        {"kept at end copies only the head", true, 900, 100, 0, 900, kSize},
        {"kept in the middle", true, 200, 300, 0, 200, 500},
        {"empty kept range copies everything", true, 500, 0, 0, 0, 0},
        {"offset past the end", true, kSize + 1, 0, 3, 0, kSize},
        {"size past the end", true, 900, 101, 3, 0, kSize},
        {"offset plus size wraps round", true, 16, ~0ull - 8, 3, 0, kSize},
    };
    cobj_buffer_template *src = cobj_buffer_template_create(ctx, kFlags, kSize, 6);
    cobj_buffer_template *dst = cobj_buffer_template_create(ctx, kFlags, kSize, 6);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both buffers are refilled for each case, since the previous copy has overwritten the
        // destination.
        Fill(Current(src)->memory, 0, kSize, 0x11);
        Fill(Current(dst)->memory, 0, kSize, 0x22);
        cobj_kept_range kept = {c.offset, c.size};
        // A null range and an empty one both mean a full copy, but only the empty one still has
        // its offset checked.
        EXPECT_EQ(cobj_instance_copy_to(src->base.current, dst->base.current, c.has_range ? &kept : nullptr), c.status);
        std::vector<uint8_t> got = Read(Current(dst)->memory, 0, kSize);
        uint64_t wrong = 0;
        for (uint64_t i = 0; i < kSize; ++i) {
            uint8_t want = (i >= c.kept_from && i < c.kept_to) ? 0x22 : 0x11;
            // Mismatches are counted, so a bad copy gives one failure instead of up to a thousand.
            wrong += got[i] != want;
        }
        EXPECT_EQ(wrong, 0u);
    }
    cobj_template_release(&src->base);
    cobj_template_release(&dst->base);
}

TEST_F(BufferTest, CopyBetweenDifferentSizesOrKindsIsRefused)
{
    cobj_buffer_template *a = cobj_buffer_template_create(ctx, kFlags, 256, 6);
    cobj_buffer_template *b = cobj_buffer_template_create(ctx, kFlags, 512, 6);
    cobj_image_surface_template *im = cobj_image_surface_create(ctx, kFlags, 16, 16, 1, cobj_test::kRgba8Tiled, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(im, nullptr);
    cobj_kept_range kept = {0, 16};
    EXPECT_EQ(cobj_instance_copy_to(a->base.current, b->base.current, nullptr), 3u);
    // The kept range fits in both buffers, so it is the difference in size that gets the copy
    // refused.
    EXPECT_EQ(cobj_instance_copy_to(a->base.current, b->base.current, &kept), 3u);
    EXPECT_EQ(cobj_instance_copy_to(a->base.current, im->base.current, nullptr), 3u);
    EXPECT_EQ(cobj_instance_copy_to(im->base.current, a->base.current, nullptr), 3u);
    cobj_template_release(&a->base);
    cobj_template_release(&b->base);
    cobj_template_release(&im->base);
}

// Records what the release callback was given. The log must live until the wrapped instance is
// gone, because the callback writes to it through a raw pointer.
struct release_log {
    uint32_t calls = 0;
    uint32_t planes = 0;
    cobj_memory_range first{};
    const cobj_memory_range *crc = nullptr;
};

void log_release(uint32_t planes, const cobj_memory_range *ranges, const cobj_memory_range *crc, void *data)
{
    auto *log = static_cast<release_log *>(data);
    log->calls++;
    log->planes = planes;
    // Copied by value, so the log does not rely on the array after the callback returns. At least
    // one range must be passed.
    log->first = ranges[0];
    log->crc = crc;
}

TEST_F(BufferTest, WrappedMemoryGoesBackOnceAndCannotBeRenamed)
{
    cobjp_gpu_heap *heap = nullptr;
    ASSERT_EQ(cobj_gpu_heap_get(&heap, ctx, kFlags), 0u);
    // The test owns this memory. It is wrapped twice in turn and freed once at the end, since the
    // callback only takes notes.
    cobjp_gpu_mem mem;
    ASSERT_EQ(cobjp_gpu_alloc(heap, &mem, 4096, 12), 0u);

    for (uint8_t versioning_off : {0, 1}) {
        SCOPED_TRACE(versioning_off);
        release_log log;
        cobj_memory_range r = {mem.address, mem.block, 4096, 0, 0, 0};
        cobj_buffer_template *t = nullptr;
        ASSERT_EQ(cobj_buffer_template_wrap_memory(&t, ctx, versioning_off, &r, log_release, &log), 0u);
        EXPECT_EQ(t->base.current->generation, versioning_off ? 0u : 1u);
        EXPECT_EQ(t->base.memory_flags, COBJ_WRAPPED_MEMORY_FLAGS);
        EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_BUFFER), 0u) << "caller memory is the caller's to count";
        // Starts as a non-null marker, to prove that the refused call clears it. Renaming is
        // refused whether versioning is on or off.
        cobj_instance *out = reinterpret_cast<cobj_instance *>(1);
        EXPECT_EQ(cobj_template_new_instance(&t->base, &out), 3u);
        EXPECT_EQ(out, nullptr);

        cobj_memory_range planes[2]{};
        // Asks for plane 1: address and size come from the wrapped memory, while the strides and
        // the offset are the arguments passed through.
        cobj_buffer_instance_get_plane_range(t->base.current, nullptr, nullptr, 1, 256, -4096, 64, planes);
        EXPECT_EQ(planes[1].address, mem.address);
        EXPECT_EQ(planes[1].size, 4096u);
        EXPECT_EQ(planes[1].row_stride, 256);
        EXPECT_EQ(planes[1].slice_stride, -4096);
        EXPECT_EQ(planes[1].offset, 64u);

        cobj_instance *held = cobj_template_get_instance(&t->base);
        cobj_template_release(&t->base);
        EXPECT_EQ(log.calls, 0u) << "an instance still held keeps its memory";
        cobj_instance_release(held);
        EXPECT_EQ(log.calls, 1u);
        EXPECT_EQ(log.planes, 1u);
        EXPECT_EQ(log.first.address, mem.address);
        EXPECT_EQ(log.first.size, 4096u);
        // The log starts with null here too, so this means something only together with the call
        // count of 1 above.
        EXPECT_EQ(log.crc, nullptr);
    }
    cobjp_gpu_free(&mem);
}

TEST_F(BufferTest, AddedMemoryFlagsChooseTheHeapOfLaterInstances)
{
    cobj_buffer_template *t = cobj_buffer_template_create(ctx, kFlags, 512, 6);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cobj_template_can_renew(&t->base), 1);
    ASSERT_EQ(cobj_template_enable_locking(&t->base), 0u);
    cobjp_gpu_heap *first = t->base.current->heap;
    // Changes the flags of the template alone; the new heap is used from the next instance on.
    cobj_template_add_memory_flags(&t->base, 0x1000);
    EXPECT_EQ(t->base.memory_flags, kFlags | 0x1000);
    EXPECT_EQ(t->base.current->heap, first) << "the current instance keeps its memory";
    // Without an output pointer no reference is handed out, so there is nothing to release here.
    ASSERT_EQ(cobj_template_new_instance(&t->base, nullptr), 0u);
    cobjp_gpu_heap *expected = nullptr;
    // Heaps are shared by equal flags, so asking again with the combined flags finds the very heap
    // the new instance should use.
    ASSERT_EQ(cobj_gpu_heap_get(&expected, ctx, kFlags | 0x1000), 0u);
    EXPECT_EQ(t->base.current->heap, expected);
    EXPECT_NE(expected, first);
    cobj_template_release(&t->base);

    // An empty range without a callback can still be wrapped, and the template then reports that
    // it cannot be renewed.
    cobj_memory_range r = {0, nullptr, 0, 0, 0, 0};
    cobj_buffer_template *w = nullptr;
    ASSERT_EQ(cobj_buffer_template_wrap_memory(&w, ctx, 0, &r, nullptr, nullptr), 0u);
    EXPECT_EQ(cobj_template_can_renew(&w->base), 0);
    cobj_template_release(&w->base);
}

} // namespace
