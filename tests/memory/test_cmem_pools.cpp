/*
 * Tests the growable array and three suballocators: slabs of equal slots, chunks with marks, and
 * linear allocation per frame. The pools are charged to one channel, whose byte count shows when
 * memory is taken and given back. The pool fixtures share an order: Init sets a ready flag, the
 * test runs, and TearDown terminates the pool, checks that the channels are empty and only then
 * runs the base TearDown. The KEEP flag is the main variation: with it, emptied blocks stay with
 * the pool for reuse; without it, they go back.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <set>
#include <vector>

#include "tests/support/vexa_cmem_fixture.h"

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint32_t kChannel = 15;
constexpr uint64_t kFlags = CMEM_CHANNEL_FLAGS(kChannel);

uint32_t Length(const cutils_list &l)
{
    uint32_t n = 0;
    for (cutils_list_node *p = l.head; p != nullptr; p = p->next)
        n++;
    return n;
}

class PoolTest : public CmemRegistryTest {
  protected:
    // Call it after the pool is terminated, when nothing may be left on the pool's own channel or
    // on the suballocators' channel.
    void ExpectChannelsEmpty()
    {
        EXPECT_EQ(ChannelBytes(kChannel), 0u);
        EXPECT_EQ(ChannelBytes(CMEM_CHANNEL_SUBALLOCATORS), 0u);
    }
};

// Arrays.

struct GrowCase {
    uint64_t capacity;
    uint64_t required;
    uint64_t step;
    uint64_t expected;
};

class ArrayGrowTest : public PoolTest, public ::testing::WithParamInterface<GrowCase> {};

TEST_P(ArrayGrowTest, Capacity)
{
    const GrowCase &c = GetParam();
    cmem_heap heap;
    ASSERT_EQ(cmem_heap_init(&heap, ctx, 12, CMEM_CHANNEL_FLAGS(1)), 0u);
    cmem_array a;
    ASSERT_EQ(cmem_array_init(&a, &heap, 4, c.capacity), 0u);
    EXPECT_EQ(a.data == nullptr, c.capacity == 0);
    for (uint64_t i = 0; i < c.capacity; i++)
        static_cast<uint32_t *>(a.data)[i] = static_cast<uint32_t>(i * 3 + 1);
    a.count = c.capacity;
    ASSERT_EQ(cmem_array_grow(&a, 4, c.required, c.step), 0u);
    EXPECT_EQ(a.capacity, c.expected);
    for (uint64_t i = 0; i < c.capacity; i++)
        ASSERT_EQ(static_cast<uint32_t *>(a.data)[i], i * 3 + 1);
    memset(a.data, 0, a.capacity * 4); // the whole new block is usable
    cmem_array_term(&a);
    cmem_heap_term(&heap);
}

// The expected capacities follow max(required, capacity + min(step, capacity)). From 100 with step
// 16 that is 116; with step 1000 the step is cut to 100 and gives 200; a requirement of 500 wins
// over 116. From 0 the step counts for nothing, leaving the required 10, and with step 0 the array
// grows to exactly 9.
INSTANTIATE_TEST_SUITE_P(Steps, ArrayGrowTest,
                         ::testing::Values(GrowCase{0, 10, 16, 10}, GrowCase{100, 101, 16, 116},
                                           GrowCase{100, 101, 1000, 200}, GrowCase{100, 500, 16, 500},
                                           GrowCase{8, 9, 0, 9},
                                           // Already large enough: nothing changes.
                                           GrowCase{100, 50, 16, 100}));

TEST_F(PoolTest, ArrayGrowthFailureLeavesTheArray)
{
    cmem_heap heap;
    ASSERT_EQ(cmem_heap_init(&heap, ctx, 12, CMEM_CHANNEL_FLAGS(1)), 0u);
    cmem_array a;
    ASSERT_EQ(cmem_array_init(&a, &heap, 8, 4), 0u);
    void *data = a.data;
    // 2^62 elements of 8 bytes are 2^65 bytes, which wraps to 0 in 64 bits. The call must fail
    // with 2 and leave the old block and capacity in place rather than allocate a tiny block.
    EXPECT_EQ(cmem_array_grow(&a, 8, 1ull << 62, 16), 2u);
    EXPECT_EQ(cmem_array_grow(&a, 8, ~0ull, ~0ull), 2u);
    EXPECT_EQ(a.data, data);
    EXPECT_EQ(a.capacity, 4u);
    cmem_array b;
    // The product is 2^80, again 0 in 64 bits. The refused init leaves b with nothing to
    // terminate.
    EXPECT_EQ(cmem_array_init(&b, &heap, 1ull << 40, 1ull << 40), 2u);
    cmem_array_term(&a);
    cmem_heap_term(&heap);
}

// Slab pools.

class SlabPoolTest : public PoolTest {
  protected:
    void Init(uint64_t object_size, uint64_t flags)
    {
        // If the init fails, the assertion leaves this helper before ready is set, and TearDown
        // then does not terminate a pool that never came up.
        ASSERT_EQ(cmem_slab_init(&pool, ctx, object_size, flags), 0u);
        ready = true;
    }
    void TearDown() override
    {
        if (ready)
            cmem_slab_term(&pool);
        ExpectChannelsEmpty();
        PoolTest::TearDown();
    }
    cmem_slab_pool pool;
    bool ready = false;
};

// A slab of 4096 bytes holds 64 slots of 32 bytes here, so the 65th allocation is the first to
// need a second slab.
TEST_F(SlabPoolTest, TwentyFourByteObjectsFillThirtyTwoByteSlots)
{
    Init(24, kFlags);
    EXPECT_EQ(pool.engine.log2_slot, 5u);
    EXPECT_EQ(pool.engine.log2_slab, 12u);
    std::vector<char *> objs;
    for (int i = 0; i < 64; i++) {
        auto *p = static_cast<char *>(cmem_slab_alloc(&pool));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        memset(p, i, 24);
        if (!objs.empty()) {
            EXPECT_EQ(p - objs.back(), 32); // index order
        }
        objs.push_back(p);
    }
    EXPECT_EQ(Length(pool.engine.slabs), 1u);
    EXPECT_EQ(ChannelBytes(kChannel), 4096u);
    objs.push_back(static_cast<char *>(cmem_slab_alloc(&pool)));
    EXPECT_EQ(Length(pool.engine.slabs), 2u);
    // The full slab went to the end, the new one leads.
    auto *head = CMEMP_CONTAINER_OF(pool.engine.slabs.head, cmemp_slab, link);
    EXPECT_EQ(head->used, 1u);
    // Each object was filled with its own index; reading the bytes back after the second slab
    // exists shows that nothing wrote over them.
    for (int i = 0; i < 64; i++)
        for (int k = 0; k < 24; k++)
            ASSERT_EQ(objs[i][k], static_cast<char>(i));
    for (char *p : objs)
        cmem_slab_free(p);
    EXPECT_EQ(Length(pool.engine.slabs), 0u);
    cmem_slab_free(nullptr);
}

TEST_F(SlabPoolTest, FreedSlotIsHandedOutAgainFirst)
{
    Init(40, kFlags);
    void *a = cmem_slab_alloc(&pool);
    void *b = cmem_slab_alloc(&pool);
    void *c = cmem_slab_alloc(&pool);
    cmem_slab_free(b);
    EXPECT_EQ(cmem_slab_alloc(&pool), b);
    for (void *p : {a, b, c})
        cmem_slab_free(p);
}

TEST_F(SlabPoolTest, LastObjectGivesTheSlabBackUnlessKept)
{
    for (uint64_t flags : {kFlags, kFlags | static_cast<uint64_t>(CMEM_FLAG_KEEP)}) {
        Init(100, flags);
        void *p = cmem_slab_alloc(&pool);
        cmem_slab_free(p);
        bool kept = (flags & CMEM_FLAG_KEEP) != 0;
        EXPECT_EQ(Length(pool.engine.slabs), kept ? 1u : 0u);
        EXPECT_EQ(ChannelBytes(kChannel), kept ? 8192u : 0u);
        // The loop uses the same pool object for both flag values, so it terminates it here and
        // clears ready; otherwise TearDown would terminate it a second time.
        cmem_slab_term(&pool);
        ready = false;
    }
}

TEST_F(SlabPoolTest, ResetRefillsKeptSlabsAndDropsOthers)
{
    for (uint64_t flags : {kFlags, kFlags | static_cast<uint64_t>(CMEM_FLAG_KEEP)}) {
        Init(8, flags);
        for (int i = 0; i < 100; i++)
            ASSERT_NE(cmem_slab_alloc(&pool), nullptr);
        uint32_t slabs = Length(pool.engine.slabs);
        cmem_slab_reset(&pool);
        bool kept = (flags & CMEM_FLAG_KEEP) != 0;
        EXPECT_EQ(Length(pool.engine.slabs), kept ? slabs : 0u);
        if (kept) {
            auto *s = CMEMP_CONTAINER_OF(pool.engine.slabs.head, cmemp_slab, link);
            EXPECT_EQ(s->used, 0u);
            std::set<void *> seen;
            // Hands out as many objects as the head slab has slots. insert reports false for a
            // repeated address, so each must be new, and the unchanged slab count shows that the
            // kept slabs were used.
            for (uint32_t i = 0; i < s->count; i++)
                EXPECT_TRUE(seen.insert(cmem_slab_alloc(&pool)).second);
            EXPECT_EQ(Length(pool.engine.slabs), slabs);
        }
        cmem_slab_term(&pool);
        ready = false;
    }
}

TEST_F(SlabPoolTest, ObjectSizeThatWouldWrapIsRefused)
{
    // Rounding 2^64 - 4 up to a slot wraps. 2^60 still fits by itself, but sixteen such objects
    // already reach 2^64. ready stays false, so TearDown skips the term.
    EXPECT_EQ(cmem_slab_init(&pool, ctx, ~0ull - 3, kFlags), 3u);
    EXPECT_EQ(cmem_slab_init(&pool, ctx, 1ull << 60, kFlags), 3u);
}

// Chunk pools.

class ChunkPoolTest : public PoolTest {
  protected:
    void Init(uint32_t log2, uint64_t flags)
    {
        ASSERT_EQ(cmem_chunk_pool_init(&pool, ctx, log2, flags), 0u);
        ready = true;
    }
    void TearDown() override
    {
        if (ready)
            cmem_chunk_pool_term(&pool);
        ExpectChannelsEmpty();
        PoolTest::TearDown();
    }
    // Gives the newest chunk, which leads the list. The list must not be empty: taking the
    // container of a null head gives no valid chunk.
    cmemp_chunk *Current() { return CMEMP_CONTAINER_OF(pool.engine.current.head, cmemp_chunk, link); }
    cmem_chunk_pool pool;
    bool ready = false;
};

TEST_F(ChunkPoolTest, BumpsAlignedWithinTheCurrentChunk)
{
    Init(12, kFlags);
    // Sizes are rounded up to 8: 3 takes 8 bytes and 10 takes 16. A request for 0 still gets an
    // aligned address.
    auto *a = static_cast<char *>(cmem_chunk_pool_alloc(&pool, 3));
    auto *b = static_cast<char *>(cmem_chunk_pool_alloc(&pool, 10));
    auto *c = static_cast<char *>(cmem_chunk_pool_alloc(&pool, 0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(c - b, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 8, 0u);
    EXPECT_EQ(Length(pool.engine.current), 1u);
    // The rest of the chunk, then a new chunk.
    cmemp_chunk *first = Current();
    // Asks for exactly what is left, which must still fit; the next single byte is what opens the
    // second chunk.
    EXPECT_NE(cmem_chunk_pool_alloc(&pool, first->size - first->used), nullptr);
    EXPECT_EQ(Length(pool.engine.current), 1u);
    EXPECT_NE(cmem_chunk_pool_alloc(&pool, 1), nullptr);
    EXPECT_EQ(Length(pool.engine.current), 2u);
}

TEST_F(ChunkPoolTest, LargeRequestRaisesTheChunkSizeForGood)
{
    Init(12, kFlags);
    // 5000 does not fit in 4096, so the pool moves to 2^13 = 8192. What remains of that chunk is
    // too little for 8000, which gets a second chunk without raising the size again.
    ASSERT_NE(cmem_chunk_pool_alloc(&pool, 5000), nullptr);
    EXPECT_EQ(pool.engine.log2_chunk_size, 13u);
    EXPECT_GE(Current()->size, 8192u);
    ASSERT_NE(cmem_chunk_pool_alloc(&pool, 8000), nullptr); // does not fit the rest
    EXPECT_EQ(pool.engine.log2_chunk_size, 13u);
    EXPECT_EQ(Length(pool.engine.current), 2u);
    // 2^64 - 3 rounded up to 8 wraps to 0, so it must be refused and not pass for an empty
    // request.
    EXPECT_EQ(cmem_chunk_pool_alloc(&pool, ~0ull - 2), nullptr);
}

TEST_F(ChunkPoolTest, MarksReleaseChunksOldestFirst)
{
    Init(12, kFlags);
    cmem_chunk_mark *m1 = cmem_chunk_pool_get_chunk(&pool);
    ASSERT_NE(m1, nullptr);
    cmemp_chunk *c1 = m1->chunk;
    // Two pieces of 3000 do not fit in a chunk of 4096. The first goes into the chunk that the
    // mark opened, so three allocations end with three chunks, and m2 marks the third.
    for (int i = 0; i < 3; i++)
        ASSERT_NE(cmem_chunk_pool_alloc(&pool, 3000), nullptr); // one chunk each
    cmem_chunk_mark *m2 = cmem_chunk_pool_get_chunk(&pool);
    cmemp_chunk *c2 = m2->chunk;
    EXPECT_NE(c1, c2);
    EXPECT_EQ(m2->offset, c2->used);
    ASSERT_NE(cmem_chunk_pool_alloc(&pool, 3000), nullptr);
    cmem_chunk_mark *m3 = cmem_chunk_pool_get_chunk(&pool);
    ASSERT_EQ(Length(pool.engine.current), 4u);

    // The newest with older ones held: nothing goes.
    cmem_chunk_pool_put_chunk(m3);
    EXPECT_EQ(Length(pool.engine.current), 4u);
    // The oldest: its chunks up to m2's chunk go.
    cmem_chunk_pool_put_chunk(m1);
    EXPECT_EQ(Length(pool.engine.current), 2u);
    EXPECT_EQ(CMEMP_CONTAINER_OF(pool.engine.current.tail, cmemp_chunk, link), c2);
    // m3 is already given back, so m2 is the last mark; with none held, the newest chunk goes too.
    cmem_chunk_pool_put_chunk(m2);
    EXPECT_EQ(Length(pool.engine.current), 0u);
    EXPECT_EQ(ChannelBytes(kChannel), 0u);
    cmem_chunk_pool_put_chunk(nullptr);
}

TEST_F(ChunkPoolTest, KeptChunksAreRecycledThroughTheFreeList)
{
    Init(12, kFlags | CMEM_FLAG_KEEP);
    cmem_chunk_mark *m = cmem_chunk_pool_get_chunk(&pool);
    for (int i = 0; i < 3; i++)
        ASSERT_NE(cmem_chunk_pool_alloc(&pool, 3000), nullptr);
    cmem_chunk_pool_put_chunk(m);
    EXPECT_EQ(Length(pool.engine.current), 0u);
    EXPECT_EQ(Length(pool.engine.free_chunks), 3u);
    uint64_t bytes = ChannelBytes(kChannel);
    for (int i = 0; i < 3; i++)
        ASSERT_NE(cmem_chunk_pool_alloc(&pool, 3000), nullptr);
    EXPECT_EQ(Length(pool.engine.free_chunks), 0u);
    EXPECT_EQ(ChannelBytes(kChannel), bytes);
    // A mark with no current chunk takes a free one.
    cmem_chunk_pool_reset(&pool);
    EXPECT_EQ(Length(pool.engine.free_chunks), 3u);
    m = cmem_chunk_pool_get_chunk(&pool);
    EXPECT_EQ(Length(pool.engine.free_chunks), 2u);
    EXPECT_EQ(m->offset, 0u);
    cmem_chunk_pool_put_chunk(m);
}

TEST_F(ChunkPoolTest, ResetWithoutKeepGivesEverythingBack)
{
    Init(12, kFlags);
    cmem_chunk_pool_get_chunk(&pool);
    cmem_chunk_pool_get_chunk(&pool);
    for (int i = 0; i < 3; i++)
        ASSERT_NE(cmem_chunk_pool_alloc(&pool, 3000), nullptr);
    // The two marks are still held. The reset drops them too, so they must not be put back
    // afterwards.
    cmem_chunk_pool_reset(&pool);
    EXPECT_EQ(Length(pool.engine.marks), 0u);
    EXPECT_EQ(Length(pool.engine.current), 0u);
    EXPECT_EQ(ChannelBytes(kChannel), 0u);
}

// Linear allocators.

class LinearTest : public PoolTest {
  protected:
    void Init(uint32_t log2, uint64_t flags)
    {
        ASSERT_EQ(cmem_linear_allocator_init(&lin, ctx, log2, flags, &view), 0u);
        ready = true;
    }
    void TearDown() override
    {
        if (ready)
            cmem_linear_allocator_term(&lin);
        ExpectChannelsEmpty();
        PoolTest::TearDown();
    }
    cmemp_linear_chunk *Head() { return CMEMP_CONTAINER_OF(view->chunks.head, cmemp_linear_chunk, link); }
    cmem_linear_allocator lin;
    cmem_linear_view *view = nullptr;
    bool ready = false;
};

TEST_F(LinearTest, BumpsInTheViewsHeadChunk)
{
    Init(12, kFlags);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->chunks.head, nullptr);
    auto *a = static_cast<char *>(cmem_linear_allocator_alloc(&lin, 5));
    auto *b = static_cast<char *>(cmem_linear_allocator_alloc(&lin, 5));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(view->total, Head()->size);
    // A request needs 7 bytes more for alignment, so 10000 takes a chunk of at least 10007. With
    // 2^64 - 4 that sum wraps, and null is returned.
    ASSERT_NE(cmem_linear_allocator_alloc(&lin, 10000), nullptr);
    EXPECT_EQ(Length(view->chunks), 2u);
    EXPECT_GE(Head()->size, 10007u);
    EXPECT_EQ(cmem_linear_allocator_alloc(&lin, ~0ull - 3), nullptr);
}

struct RecycleCase {
    uint64_t request;
    bool reused;
};

class LinearRecycleTest : public LinearTest, public ::testing::WithParamInterface<RecycleCase> {};

TEST_P(LinearRecycleTest, ChunkReusedOnlyWhenHalfFilled)
{
    Init(12, kFlags | CMEM_FLAG_KEEP);
    ASSERT_NE(cmem_linear_allocator_alloc(&lin, 64 * KiB - 7), nullptr);
    cmemp_linear_chunk *old = Head();
    ASSERT_EQ(old->size, 64 * KiB);
    cmem_linear_allocator_new_frame(&lin, &view);
    EXPECT_EQ(view->chunks.head, nullptr);
    EXPECT_EQ(view->total, 0u);
    EXPECT_EQ(Length(lin.engine.recycle), 1u);

    ASSERT_NE(cmem_linear_allocator_alloc(&lin, GetParam().request), nullptr);
    EXPECT_EQ(Head() == old, GetParam().reused);
    EXPECT_EQ(Length(lin.engine.recycle), GetParam().reused ? 0u : 1u);
}

// A recycled 64 KiB chunk serves a request that fills at least half of it and still fits. 16 KiB
// is too small, 32 KiB is just enough, 64 KiB - 7 fits to the byte, and 64 KiB needs 65543 bytes
// and gets a new chunk.
INSTANTIATE_TEST_SUITE_P(Sizes, LinearRecycleTest,
                         ::testing::Values(RecycleCase{16 * KiB, false}, RecycleCase{40 * KiB, true},
                                           RecycleCase{32 * KiB, true}, RecycleCase{64 * KiB - 7, true},
                                           RecycleCase{64 * KiB, false}));

TEST_F(LinearTest, WithoutKeepANewFrameGivesTheChunksBack)
{
    Init(12, kFlags);
    for (int i = 0; i < 5; i++)
        ASSERT_NE(cmem_linear_allocator_alloc(&lin, 3000), nullptr);
    EXPECT_GT(ChannelBytes(kChannel), 0u);
    uint32_t gen = lin.engine.generation;
    cmem_linear_allocator_new_frame(&lin, &view);
    EXPECT_EQ(lin.engine.generation, gen + 1);
    EXPECT_EQ(Length(lin.engine.recycle), 0u);
    EXPECT_EQ(ChannelBytes(kChannel), 0u);
}

TEST_F(LinearTest, StaleRecycledChunksGoBack)
{
    Init(12, kFlags | CMEM_FLAG_KEEP);
    ASSERT_NE(cmem_linear_allocator_alloc(&lin, 60 * KiB), nullptr); // 64 KiB chunk
    cmem_linear_allocator_new_frame(&lin, &view);
    for (uint32_t i = 0; i <= CMEMP_LINEAR_STALE_GENERATIONS; i++)
        cmem_linear_allocator_new_frame(&lin, &view);
    // New frames alone do not drop an old chunk; it is still on the list here and goes only when
    // an allocation searches the list.
    ASSERT_EQ(Length(lin.engine.recycle), 1u);
    // A small request does not reuse the 64 KiB chunk, and the chunk, unused
    // for more than 180 frames, is given back on the way.
    ASSERT_NE(cmem_linear_allocator_alloc(&lin, 100), nullptr);
    EXPECT_EQ(Length(lin.engine.recycle), 0u);
    EXPECT_EQ(ChannelBytes(kChannel), Head()->size);
}

TEST_F(LinearTest, RecentRecycledChunksStay)
{
    Init(12, kFlags | CMEM_FLAG_KEEP);
    ASSERT_NE(cmem_linear_allocator_alloc(&lin, 60 * KiB), nullptr);
    // The first of these frames recycles the chunk and the others age it, which does not pass the
    // limit. The stale test runs two frames more.
    for (uint32_t i = 0; i < CMEMP_LINEAR_STALE_GENERATIONS; i++)
        cmem_linear_allocator_new_frame(&lin, &view);
    ASSERT_NE(cmem_linear_allocator_alloc(&lin, 100), nullptr);
    EXPECT_EQ(Length(lin.engine.recycle), 1u);
}

} // namespace
