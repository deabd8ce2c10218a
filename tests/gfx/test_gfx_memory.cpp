#include <gtest/gtest.h>

#include <errno.h>

#include "tests/gfx/gfx_fixture.h"

namespace {

class GfxMemoryTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
    }

    // Kernel flags of ordinary pages, for the dedicated-page paths the
    // protected-memory provider cannot reach here.
    static constexpr uint32_t kPlainPages = 0x100c;
};

TEST(GfxAlignment, RoundsUpToAPowerOfTwoAndPassesItsLog2)
{
    struct Case {
        uint32_t alignment, log2;
    };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{5, 3}, Case{4096, 12},
                   Case{4097, 13}, Case{0x80000000u, 31}})
        EXPECT_EQ(gfxp_alignment_log2(c.alignment), c.log2) << c.alignment;
}

TEST_F(GfxMemoryTest, EachKindGivesItsRecord)
{
    struct Case {
        uint8_t kind;
        uint8_t record_kind;
        uint32_t channel;
    };
    for (Case c : {Case{GFX_ALLOC_UNCACHED, GFX_MEMORY_HEAP, GFX_CHANNEL_UNCACHED},
                   Case{GFX_ALLOC_CACHED, GFX_MEMORY_HEAP, GFX_CHANNEL_CACHED},
                   Case{GFX_ALLOC_TRANSIENT, GFX_MEMORY_TRANSIENT, GFX_CHANNEL_TRANSIENT}}) {
        gfx_memory m;
        ASSERT_EQ(gfx_context_alloc_memory(&bc, c.kind, 1000, 256, &m), 0u) << int(c.kind);
        EXPECT_EQ(m.kind, c.record_kind);
        EXPECT_EQ(m.size, 1000u);
        EXPECT_NE(m.address, 0u);
        EXPECT_EQ(m.address, m.handle.address);
        if (c.kind != GFX_ALLOC_TRANSIENT) {
            EXPECT_EQ(m.address % 256, 0u);
        }
        EXPECT_GT(ChannelBytes(c.channel), 0u) << "accounted on its own channel";
        gfx_memory_free(&m);
        EXPECT_EQ(m.handle.block, nullptr);
        EXPECT_EQ(ChannelBytes(c.channel), 0u);
    }
}

TEST_F(GfxMemoryTest, AnUnknownKindFailsAndLeavesTheRecord)
{
    gfx_memory m;
    memset(&m, 0xab, sizeof m);
    gfx_memory copy = m;
    EXPECT_EQ(gfx_context_alloc_memory(&bc, 4, 64, 8, &m), GFX_STATUS_FAILED);
    EXPECT_EQ(memcmp(&m, &copy, sizeof m), 0);
}

TEST_F(GfxMemoryTest, DedicatedPagesFailWithoutAProtectedProvider)
{
    gfx_memory m;
    EXPECT_EQ(gfx_context_alloc_memory(&bc, GFX_ALLOC_DEDICATED, 10000, 0, &m), GFX_STATUS_OUT_OF_GPU_MEMORY);
    EXPECT_EQ(m.mem_handle, 0u);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_PROTECTED), 0u);
    gfx_memory_free(&m); // a record without pages frees nothing
}

TEST_F(GfxMemoryTest, DedicatedPagesAreAccountedResidentAndFreed)
{
    uint64_t live = kgate_alloc_count();
    gfx_memory m;
    ASSERT_EQ(gfxp_memory_alloc_pages(&bc, 10000, kPlainPages, &m), 0u);
    EXPECT_EQ(m.kind, GFX_MEMORY_DEDICATED);
    EXPECT_EQ(m.page_count, 3u);
    EXPECT_EQ(m.size, 10000u);
    EXPECT_EQ(m.address, m.mem_handle & ~0xfffull);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_PROTECTED), 3u * 4096);
    EXPECT_EQ(kgate_alloc_count(), live + 1);

    // Pages still resident stay allocated and accounted.
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 30, EINVAL, 0, 1), 0u);
    gfx_memory_free(&m);
    EXPECT_NE(m.mem_handle, 0u);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_PROTECTED), 3u * 4096);
    EXPECT_EQ(kgate_alloc_count(), live + 1);

    gfx_memory_free(&m);
    EXPECT_EQ(m.mem_handle, 0u);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_PROTECTED), 0u);
    EXPECT_EQ(kgate_alloc_count(), live);
}

TEST_F(GfxMemoryTest, DedicatedPagesThatCannotBeMadeResidentAreFreedAgain)
{
    uint64_t live = kgate_alloc_count();
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 29, EINVAL, 0, 1), 0u);
    gfx_memory m;
    EXPECT_NE(gfxp_memory_alloc_pages(&bc, 4096, kPlainPages, &m), 0u);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_PROTECTED), 0u);
    EXPECT_EQ(kgate_alloc_count(), live);
}

TEST_F(GfxMemoryTest, HeapMemoryMapsByRangeAndTheOtherKindsDoNot)
{
    gfx_memory m;
    ASSERT_EQ(gfx_context_alloc_memory(&bc, GFX_ALLOC_UNCACHED, 8192, 4096, &m), 0u);
    cmem_mapping whole, tail;
    ASSERT_EQ(gfx_memory_map(&m, 0, ~0ull, &whole), 0u);
    ASSERT_NE(whole.cpu, nullptr);
    EXPECT_GE(whole.size, 8192u);
    memset(whole.cpu, 0x5a, 8192);
    ASSERT_EQ(gfx_memory_map(&m, 4096, 16, &tail), 0u);
    EXPECT_EQ(tail.gpu_address, m.address + 4096);
    EXPECT_EQ(static_cast<uint8_t *>(tail.cpu)[0], 0x5a);
    cmem_mapping beyond;
    EXPECT_NE(gfx_memory_map(&m, 0, 1ull << 20, &beyond), 0u) << "no mapping past the allocation";
    cmem_mapping_release(&tail);
    cmem_mapping_release(&whole);
    gfx_memory_free(&m);

    ASSERT_EQ(gfx_context_alloc_memory(&bc, GFX_ALLOC_TRANSIENT, 64, 0, &m), 0u);
    cmem_mapping none;
    memset(&none, 0xab, sizeof none);
    EXPECT_EQ(gfx_memory_map(&m, 0, 64, &none), 0u);
    EXPECT_EQ(none.cpu, nullptr);
    gfx_memory_free(&m);
}

TEST_F(GfxMemoryTest, InternalMemoryComesFromTheLargeInternalHeap)
{
    gfx_memory m;
    ASSERT_EQ(gfx_context_alloc_internal_memory(&bc, 300000, 64, &m), 0u);
    EXPECT_EQ(m.kind, GFX_MEMORY_HEAP);
    EXPECT_EQ(cmemp_gpu_heap_of(&m.handle), &bc.large_internal_heap);
    EXPECT_GT(ChannelBytes(GFX_CHANNEL_INTERNAL), 0u);
    gfx_memory_free(&m);
}

TEST_F(GfxMemoryTest, AnImportedRecordFreesItsRegionHeapThroughItsAllocator)
{
    struct Frees {
        int count = 0;
        static void Free(void *user, void *p)
        {
            static_cast<Frees *>(user)->count++;
            ::free(p);
        }
    } frees;
    gfx_host_allocator allocator = {nullptr, Frees::Free, &frees, 0};
    auto *heap = static_cast<cmem_gpu_heap *>(malloc(sizeof(cmem_gpu_heap)));
    ASSERT_NE(heap, nullptr);
    ASSERT_EQ(cmem_gpu_heap_init(heap, ctx, 12, 0xa40000300full), 0u);

    gfx_memory m = {};
    m.kind = GFX_MEMORY_IMPORTED;
    m.ctx = ctx;
    ASSERT_EQ(cmem_gpu_heap_alloc(heap, &m.handle, 512, 4), 0u);
    m.address = m.handle.address;
    m.size = 512;
    m.region_heap = heap;
    m.region_heap_allocator = &allocator;
    cmem_mapping map;
    ASSERT_EQ(gfx_memory_map(&m, 0, 512, &map), 0u);
    cmem_mapping_release(&map);

    gfx_memory_free(&m);
    EXPECT_EQ(m.handle.block, nullptr);
    EXPECT_EQ(m.region_heap, nullptr);
    EXPECT_EQ(frees.count, 1);
}

} // namespace
