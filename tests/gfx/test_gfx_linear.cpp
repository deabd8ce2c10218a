#include <gtest/gtest.h>

#include <new>

#include <vector>

#include "gfx/core/vexa_gfx_linear.h"
#include "tests/gfx/gfx_counting_allocator.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

class GfxLinearTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
    }

    CountingAllocator tracking, second;
};

TEST_F(GfxLinearTest, TrackedPointersGrowBySixtyFourAndResetFreesThemAll)
{
    // Embedded in its owner's memory, as the batches and caches keep it.
    alignas(gfx_linear_allocator) unsigned char storage[sizeof(gfx_linear_allocator)];
    gfx_linear_allocator *a = new (storage) gfx_linear_allocator;
    gfx_linear_allocator_set_host_allocator(a, &tracking.record, &second.record);
    std::vector<void *> blocks;
    for (int i = 0; i < 64; i++) {
        void *p = gfx_linear_allocator_alloc_tracked(a, 24, 16);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        blocks.push_back(p);
        if (i == 0) {
            EXPECT_EQ(a->capacity, 64u) << "the first allocation makes room for 64";
        }
    }
    EXPECT_EQ(a->capacity, 64u);
    ASSERT_NE(gfx_linear_allocator_alloc_tracked(a, 8, 8), nullptr);
    EXPECT_EQ(a->capacity, 128u) << "the 65th grows the array";
    EXPECT_EQ(a->count, 65u);
    EXPECT_EQ(tracking.live.size(), 65u + 1) << "65 blocks and the array";
    EXPECT_EQ(a->tracked[10], blocks[10]) << "entries survive the growth";

    EXPECT_EQ(gfx_linear_allocator_reset(a), 65u);
    EXPECT_EQ(tracking.live.size(), 1u) << "only the array is left";
    EXPECT_EQ(gfx_linear_allocator_reset(a), 0u);
    gfx_linear_allocator_term(a);
    EXPECT_TRUE(tracking.live.empty());
    EXPECT_TRUE(second.live.empty());
}

TEST_F(GfxLinearTest, AFailedTrackedAllocationLeavesTheAllocatorAsItWas)
{
    gfx_linear_allocator *a = new gfx_linear_allocator;
    gfx_linear_allocator_set_host_allocator(a, &tracking.record, &second.record);
    for (int i = 0; i < 64; i++)
        ASSERT_NE(gfx_linear_allocator_alloc_tracked(a, 8, 8), nullptr);
    void **array = a->tracked;

    // The block comes, the grown array does not: the block goes back.
    tracking.fail_at = tracking.calls + 1;
    EXPECT_EQ(gfx_linear_allocator_alloc_tracked(a, 8, 8), nullptr);
    EXPECT_EQ(a->count, 64u);
    EXPECT_EQ(a->capacity, 64u);
    EXPECT_EQ(a->tracked, array);
    EXPECT_EQ(tracking.live.size(), 64u + 1);

    // The block itself is refused.
    tracking.fail_at = tracking.calls;
    EXPECT_EQ(gfx_linear_allocator_alloc_tracked(a, 8, 8), nullptr);
    EXPECT_EQ(a->count, 64u);
    EXPECT_EQ(gfx_linear_allocator_reset(a), 64u);
    gfx_linear_allocator_delete(a);
    EXPECT_TRUE(tracking.live.empty());
}

TEST_F(GfxLinearTest, UntrackedMemoryComesFromTheSecondAllocator)
{
    gfx_linear_allocator *a = new gfx_linear_allocator;
    gfx_linear_allocator_set_host_allocator(a, &tracking.record, &second.record);
    void *p = gfx_linear_allocator_host_alloc(a, 100, 32);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(second.live.count(p), 1u);
    EXPECT_EQ(gfx_linear_allocator_reset(a), 0u) << "untracked memory is not the reset's";
    EXPECT_EQ(second.live.count(p), 1u);
    gfx_linear_allocator_host_free(a, p);
    gfx_linear_allocator_host_free(a, nullptr);
    gfx_linear_allocator_delete(a);
    EXPECT_TRUE(second.live.empty());
    EXPECT_TRUE(tracking.live.empty());
}

TEST_F(GfxLinearTest, GpuMemoryIsSameAddressAndTheFlagFollowsTheCaller)
{
    // The context's internal heaps share the channel.
    const uint64_t base = ChannelBytes(GFX_CHANNEL_INTERNAL);
    for (uint32_t flag : {0u, 1u}) {
        gfx_linear_allocator *a = new gfx_linear_allocator;
        EXPECT_EQ(gfx_linear_allocator_alloc_gpu(a, 64, 64), nullptr) << "nothing before init";
        ASSERT_EQ(gfx_linear_allocator_init(a, &bc, &tracking.record, &second.record, flag), 0u);
        EXPECT_EQ(gfx_linear_allocator_get_flag(a), flag);
        auto *p = static_cast<uint8_t *>(gfx_linear_allocator_alloc_gpu(a, 300, 256));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
        memset(p, 0x5a, 300); // the GPU address is also the CPU's
        gfx_linear_allocator_sync(a);
        EXPECT_GT(ChannelBytes(GFX_CHANNEL_INTERNAL), base);
        ASSERT_NE(gfx_linear_allocator_alloc_tracked(a, 16, 8), nullptr);
        EXPECT_EQ(gfx_linear_allocator_reset(a), 1u);
        ASSERT_NE(gfx_linear_allocator_alloc_gpu(a, 64, 8), nullptr) << "usable after a reset";
        gfx_linear_allocator_delete(a);
        EXPECT_EQ(ChannelBytes(GFX_CHANNEL_INTERNAL), base);
    }
    EXPECT_TRUE(tracking.live.empty());
}

// The entry points dispatch through the virtual operations, so an
// allocator that overrides one is used by every caller.
TEST_F(GfxLinearTest, TheEntryPointsCallThroughTheVirtualOperations)
{
    struct Recording : gfx_linear_allocator {
        void *alloc_gpu(uint64_t size, uint64_t alignment) override
        {
            asked = size + alignment;
            return &asked;
        }
        uint32_t get_flag() override { return 9; }
        uint64_t asked = 0;
    };
    auto *r = new Recording;
    gfx_linear_allocator *a = r;
    EXPECT_EQ(gfx_linear_allocator_alloc_gpu(a, 40, 2), &r->asked);
    EXPECT_EQ(r->asked, 42u);
    EXPECT_EQ(gfx_linear_allocator_get_flag(a), 9u);
    gfx_linear_allocator_delete(a);
}

struct VbsBytes {
    vbs2_stream s;
    static void *Alloc(void *, size_t size) { return malloc(size); }
    static void Free(void *, void *p) { free(p); }
};

TEST_F(GfxLinearTest, Vbs2RecordsComeFromTheAllocatorAndReadErrorsAreStatuses)
{
    cmpbe_chunk_CVER cver{};
    cver.cmmn.vela.lang = 2;
    cmpbe_chunk_VBS2 in{};
    in.vehw.core = 7;
    in.cver = &cver;
    VbsBytes w;
    w.s.user_data = nullptr;
    ASSERT_EQ(vbs2_stream_init_writer(&w.s, VbsBytes::Alloc, VbsBytes::Free, nullptr), 0u);
    ASSERT_EQ(vbs2_write_binary(&w.s, &in), 0u);
    std::vector<uint8_t> bytes(w.s.buffer, w.s.buffer + w.s.size);
    vbs2_stream_term(&w.s);

    gfx_linear_allocator *a = new gfx_linear_allocator;
    gfx_linear_allocator_set_host_allocator(a, &tracking.record, &second.record);
    cmpbe_chunk_VBS2 *root = nullptr;
    ASSERT_EQ(gfx_read_vbs2(bytes.data(), bytes.size(), &root, a), 0u);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->cver, nullptr);
    EXPECT_EQ(root->cver->cmmn.vela.lang, 2u);
    EXPECT_EQ(root->vehw.core, 7u);
    uint32_t records = a->count;
    EXPECT_GT(records, 0u);
    EXPECT_TRUE(second.live.empty()) << "records are tracked";

    EXPECT_EQ(gfx_read_vbs2(bytes.data(), bytes.size() - 1, &root, a), 3u) << "cut short";
    EXPECT_EQ(gfx_read_vbs2(bytes.data(), 1ull << 32, &root, a), 3u) << "longer than the reader counts";
    EXPECT_EQ(root, nullptr);

    // A record that cannot be had is an allocation failure.
    tracking.fail_at = tracking.calls;
    EXPECT_EQ(gfx_read_vbs2(bytes.data(), bytes.size(), &root, a), 2u);
    gfx_linear_allocator_reset(a);
    gfx_linear_allocator_delete(a);
    EXPECT_TRUE(tracking.live.empty());
}

} // namespace
