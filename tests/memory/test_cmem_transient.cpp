/*
 * Drives transient heaps and a chunk-keeping GPU heap on the fixture's device context and judges
 * them from outside, by the bytes in one channel's histogram and by the chunks linked in the
 * heap's engine. The heaps that get memory are tagged with channel 37 at init, which is what makes
 * their chunks show in that total. Blocks are freed before their heap is terminated.
 */
#include <gtest/gtest.h>

#include "memory/vexa_cmem_transient.h"
#include "tests/memory/cmem_device.h"

namespace {

constexpr uint64_t kChannel37 = CMEM_CHANNEL_FLAGS(37);

uint64_t ChannelBytes(cctx_device_context *ctx, uint32_t id)
{
    uint64_t sum = 0;
    for (const auto &b : ctx->channels[id]->histogram.buckets)
        sum += b.bytes;
    return sum;
}

uint32_t ChunkCount(const cmem_gpu_heap &heap)
{
    uint32_t n = 0;
    for (cutils_list_node *c = heap.engine.chunks.head; c != nullptr; c = c->next)
        n++;
    return n;
}

using CmemTransientTest = CmemDeviceTest;

TEST_F(CmemTransientTest, TransientBlocksComeAndGoOnTheirChannel)
{
    cmem_transient_heap heap;
    ASSERT_EQ(cmem_transient_heap_init(&heap, ctx, 0x80c | kChannel37), 0u);
    cmem_gpu_mem a{}, b{};
    ASSERT_EQ(cmem_transient_alloc(&heap, &a, 5000, 8), 0u);
    ASSERT_EQ(cmem_transient_alloc(&heap, &b, 100, 0), 0u);
    // The last argument of the allocation is a power of two: 8 asks for 1 << 8 = 256-byte
    // alignment.
    EXPECT_EQ(a.address % 256, 0u);
    EXPECT_NE(a.address, b.address);
    EXPECT_GT(ChannelBytes(ctx, 37), 0u);
    cmem_transient_free(&a);
    cmem_transient_free(&b);
    EXPECT_EQ(a.block, nullptr);
    cmem_transient_free(&b); // an empty handle is ignored
    cmem_transient_heap_term(&heap);
    EXPECT_EQ(ChannelBytes(ctx, 37), 0u);
}

TEST_F(CmemTransientTest, ARefusedBlockZeroesTheHandle)
{
    cmem_transient_heap heap;
    ASSERT_EQ(cmem_transient_heap_init(&heap, ctx, 0x80c | kChannel37), 0u);
    // The handle starts with junk, so only a failure path that clears it can pass; its block field
    // points at no real block and must never be freed.
    cmem_gpu_mem m{12345, reinterpret_cast<cmemp_heap_block *>(&heap)};
    EXPECT_EQ(cmem_transient_alloc(&heap, &m, 1ull << 60, 0), 1u);
    EXPECT_EQ(m.address, 0u);
    EXPECT_EQ(m.block, nullptr);
    cmem_transient_heap_term(&heap);
}

TEST_F(CmemTransientTest, ReleaseUnusedReturnsOnlyIdleChunks)
{
    cmem_gpu_heap heap;
    ASSERT_EQ(cmem_gpu_heap_init(&heap, ctx, 12, 0xf | kChannel37 | CMEM_FLAG_KEEP), 0u);
    cmem_gpu_mem busy{}, idle{};
    ASSERT_EQ(cmem_gpu_heap_alloc(&heap, &busy, 4096, 12), 0u);
    // Larger than a chunk: a chunk of its own.
    ASSERT_EQ(cmem_gpu_heap_alloc(&heap, &idle, 65536, 12), 0u);
    ASSERT_EQ(ChunkCount(heap), 2u);
    uint64_t both = ChannelBytes(ctx, 37);
    cmem_gpu_mem_free(&idle);
    EXPECT_EQ(ChunkCount(heap), 2u) << "a keeping heap holds on to the idle chunk";

    cmem_provider_release_unused(&heap);
    EXPECT_EQ(ChunkCount(heap), 1u);
    // An upper bound, since a chunk may be larger than the 65536 bytes asked of it.
    EXPECT_LE(ChannelBytes(ctx, 37), both - 65536);
    cmem_gpu_mem again{};
    ASSERT_EQ(cmem_gpu_heap_alloc(&heap, &again, 65536, 12), 0u);
    EXPECT_EQ(ChunkCount(heap), 2u);
    cmem_gpu_mem_free(&again);
    cmem_gpu_mem_free(&busy);
    cmem_provider_release_unused(&heap);
    EXPECT_EQ(ChunkCount(heap), 0u);
    cmem_gpu_heap_term(&heap);

    // A heap that never came up is left alone.
    cmem_gpu_heap none{};
    cmem_provider_release_unused(&none);
}

} // namespace
