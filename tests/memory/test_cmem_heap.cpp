/*
 * Drives a sub-allocating heap at two levels: through the heap's alloc and free calls on CPU
 * memory, and straight through the engine underneath it, with its own alignment and fixed-range
 * calls. Both fixtures build on the shared registry fixture and must take down their heap or
 * engine before that base goes. Tests mix expectations on returned pointers and channel totals
 * with CheckEngine, which walks chunks and free lists and compares the two views. A test that
 * needs other flags ends the heap with Term and builds it again with Init.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "osu/platform_dummy/vexa_osu.h"
#include "tests/support/vexa_cmem_fixture.h"

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t kDefaultHeap = CMEM_CHANNEL_FLAGS(1);

// The 8 bytes before a heap pointer hold the address of its block record. Valid for a live,
// non-null result of cmem_heap_alloc; null would read below address zero.
cmemp_heap_block *BlockOf(void *p)
{
    return *reinterpret_cast<cmemp_heap_block **>(static_cast<char *>(p) - 8);
}

uint32_t ChunkCount(const cmem_heap &heap)
{
    uint32_t n = 0;
    for (cutils_list_node *c = heap.engine.chunks.head; c != nullptr; c = c->next)
        n++;
    return n;
}

// The engine's invariants: blocks tile each chunk, no two free blocks touch,
// in-use counts and free lists agree with the blocks.
void CheckEngine(const cmemp_heap_engine &e)
{
    // Blocks found through the free lists; the chunk walk below counts the free blocks again on
    // its own. Equal totals mean no free block is missing from the lists. The ASSERTs in here
    // leave this function, not the calling test, which runs on after a failure.
    size_t filed = 0;
    for (uint32_t c = 0; c < CMEMP_HEAP_CLASS_COUNT; c++) {
        // One bit per class, 64 to a word: class 70 is bit 6 of word 1. The bit must be set
        // exactly when the list has a head, or a search by bitmap would miss a free block or land
        // on an empty list.
        bool marked = (e.nonempty[c >> 6] >> (c & 63)) & 1;
        ASSERT_EQ(marked, e.free_lists[c].head != nullptr) << c;
    }
    for (uint32_t c = 0; c < CMEMP_HEAP_CLASS_COUNT; c++)
        for (cutils_list_node *n = e.free_lists[c].head; n != nullptr; n = n->next) {
            auto *b = CMEMP_CONTAINER_OF(n, cmemp_heap_block, free_link);
            ASSERT_EQ(b->free_list, &e.free_lists[c]);
            ASSERT_EQ(cmemp_heap_size_class(b->size), c);
            filed++;
        }
    size_t free_blocks = 0;
    for (cutils_list_node *cn = e.chunks.head; cn != nullptr; cn = cn->next) {
        auto *chunk = CMEMP_CONTAINER_OF(cn, cmemp_heap_chunk, link);
        // Where the next block has to start. It moves on by each block's size, so a gap or an
        // overlap shows up at the first block out of place.
        uint64_t at = chunk->start;
        uint64_t in_use = 0;
        bool prev_free = false;
        for (cutils_list_node *bn = chunk->blocks.head; bn != nullptr; bn = bn->next) {
            auto *b = CMEMP_CONTAINER_OF(bn, cmemp_heap_block, chunk_link);
            ASSERT_EQ(b->chunk, chunk);
            ASSERT_EQ(b->start, at);
            ASSERT_EQ(b->start % e.granule, 0u);
            at += b->size;
            // A block has no separate state flag for this: a non-null free_list means free, null
            // means in use.
            bool is_free = b->free_list != nullptr;
            ASSERT_FALSE(is_free && prev_free) << "adjacent free blocks";
            prev_free = is_free;
            if (is_free)
                free_blocks++;
            else
                in_use++;
        }
        // The last block must end exactly where the chunk does, so no tail bytes are lost.
        ASSERT_EQ(at, chunk->start + chunk->size);
        ASSERT_EQ(in_use, chunk->in_use);
    }
    ASSERT_EQ(filed, free_blocks);
}

class HeapTest : public CmemRegistryTest {
  protected:
    // A failed init leaves through the ASSERT before ready is set, so Term will not end a heap
    // that never came up.
    void Init(uint32_t log2_chunk, uint64_t flags)
    {
        ASSERT_EQ(cmem_heap_init(&heap, ctx, log2_chunk, flags), 0u);
        ready = true;
    }
    void SetUp() override
    {
        CmemRegistryTest::SetUp();
        Init(12, kDefaultHeap);
    }
    // May run more than once: a test can end the heap early, and TearDown then finds ready false
    // and does nothing.
    void Term()
    {
        if (ready)
            cmem_heap_term(&heap);
        ready = false;
    }
    void TearDown() override
    {
        Term();
        CmemRegistryTest::TearDown();
    }

    cmem_heap heap;
    bool ready = false;
};

// Up to 512 bytes classes go in steps of 8, size / 8 - 1, so 511 gives 62 and 512 gives 63. Above
// that each power of two has one class, log2 + 54: 1023 is still 63, 1024 is 64 and 2^31 is 85.
// Sizes below 8 share class 0, and 85 takes everything larger.
TEST(HeapSizeClass, Boundaries)
{
    struct {
        uint64_t size;
        uint32_t cls;
    } cases[] = {{0, 0},
                 {7, 0},
                 {8, 0},
                 {15, 0},
                 {16, 1},
                 {24, 2},
                 {32, 3},
                 {511, 62},
                 {512, 63},
                 {1023, 63},
                 {1024, 64},
                 {1ull << 31, 85},
                 {(1ull << 32) - 1, 85},
                 {1ull << 32, 85},
                 {~0ull, 85}};
    for (const auto &c : cases)
        EXPECT_EQ(cmemp_heap_size_class(c.size), c.cls) << c.size;
}

TEST_F(HeapTest, ZeroBytesGiveAnAlignedDistinctBlock)
{
    void *a = cmem_heap_alloc(&heap, 0);
    void *b = cmem_heap_alloc(&heap, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    uint64_t start, size;
    cmemp_heap_block_info(BlockOf(a), nullptr, nullptr, &start, &size);
    // No payload, but the 8-byte header still needs room, so the block is 8 bytes and the pointer
    // lies right at its end. That block is what keeps the two results distinct.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(start + 8, reinterpret_cast<uint64_t>(a));
    cmem_heap_free(a);
    cmem_heap_free(b);
    // Freeing null has to be accepted.
    cmem_heap_free(nullptr);
}

TEST_F(HeapTest, SixteenBytesSkipAFreeTwentyFourByteBlock)
{
    void *a = cmem_heap_alloc(&heap, 16); // 24-byte block
    // s1 and s2 stay in use so that a and c, once free, can merge neither with each other nor with
    // the chunk's rest.
    void *s1 = cmem_heap_alloc(&heap, 8);
    void *c = cmem_heap_alloc(&heap, 24); // 32-byte block
    void *s2 = cmem_heap_alloc(&heap, 8);
    cmem_heap_free(a);
    cmem_heap_free(c);
    CheckEngine(heap.engine);
    void *p = cmem_heap_alloc(&heap, 16);
    // With its header the request needs 24 bytes, which a's free block has exactly, yet the
    // 32-byte block is taken. This pins the search policy: a change to exact fit would be valid
    // for callers but would fail here.
    EXPECT_EQ(p, c);
    CheckEngine(heap.engine);
    for (void *q : {p, s1, s2})
        cmem_heap_free(q);
}

TEST_F(HeapTest, FreeingBetweenTwoFreeBlocksLeavesOne)
{
    // 32 + 64 + 32 bytes with their headers: a power of two in all.
    void *a = cmem_heap_alloc(&heap, 24);
    void *b = cmem_heap_alloc(&heap, 56);
    void *c = cmem_heap_alloc(&heap, 24);
    // Keeps c away from the chunk's rest; without it the merged block would be larger than 128
    // bytes.
    void *guard = cmem_heap_alloc(&heap, 40);
    cmem_heap_free(a);
    cmem_heap_free(c);
    // b goes last, so this one free has to join both neighbours: 32 + 64 + 32 = 128.
    cmem_heap_free(b);
    CheckEngine(heap.engine);
    auto *chunk = CMEMP_CONTAINER_OF(heap.engine.chunks.head, cmemp_heap_chunk, link);
    auto *first = CMEMP_CONTAINER_OF(chunk->blocks.head, cmemp_heap_block, chunk_link);
    EXPECT_NE(first->free_list, nullptr);
    EXPECT_EQ(first->size, 128u);
    EXPECT_EQ(first->chunk_link.next->next, chunk->blocks.tail); // merged, guard, rest
    // And the merged space serves one request of that size.
    EXPECT_EQ(cmem_heap_alloc(&heap, 120), a);
    cmem_heap_free(a);
    cmem_heap_free(guard);
}

// Carving from the front of the chunk's rest, and freeing blocks next to it,
// keep the rest one block at the head of its class's list, covering exactly
// the bytes after the blocks in use.
TEST_F(HeapTest, CarvesAndFreesBesideTheRestKeepItWholeAtTheHeadOfItsList)
{
    // Takes the tail of the first chunk, so it holds only while there is a single chunk. The
    // requests here total 600 bytes plus headers and rounding, well inside 4096.
    auto rest = [this]() {
        auto *chunk = CMEMP_CONTAINER_OF(heap.engine.chunks.head, cmemp_heap_chunk, link);
        return CMEMP_CONTAINER_OF(chunk->blocks.tail, cmemp_heap_block, chunk_link);
    };
    auto check_rest = [&](uint64_t start) {
        cmemp_heap_block *r = rest();
        auto *chunk = r->chunk;
        ASSERT_NE(r->free_list, nullptr);
        // Being at the head matters as well as being in the right list: the class changes as the
        // rest shrinks or grows, and it must be refiled in front each time.
        EXPECT_EQ(r->free_list->head, &r->free_link);
        EXPECT_EQ(r->free_list, &heap.engine.free_lists[cmemp_heap_size_class(r->size)]);
        EXPECT_EQ(r->start, start);
        EXPECT_EQ(r->start + r->size, chunk->start + chunk->size);
        CheckEngine(heap.engine);
    };
    void *a = cmem_heap_alloc(&heap, 100);
    cmemp_heap_block *ba = BlockOf(a);
    // Ends are computed from the block's own size, which includes the header and rounding, not
    // from the 100 bytes asked for.
    check_rest(ba->start + ba->size);
    void *b = cmem_heap_alloc(&heap, 200);
    void *c = cmem_heap_alloc(&heap, 300);
    cmemp_heap_block *bb = BlockOf(b), *bc = BlockOf(c);
    EXPECT_EQ(bb->start, ba->start + ba->size);
    EXPECT_EQ(bc->start, bb->start + bb->size);
    check_rest(bc->start + bc->size);
    // Read before the frees, since merging may leave bb no longer describing this block.
    uint64_t b_start = bb->start;
    // b alone, between two blocks in use; then c, between free b and the
    // rest: all three become the rest.
    cmem_heap_free(b);
    check_rest(bc->start + bc->size);
    cmem_heap_free(c);
    check_rest(b_start);
    auto *chunk = rest()->chunk;
    // Two blocks remain: a, still in use, and the rest right after it.
    EXPECT_EQ(chunk->blocks.head->next, chunk->blocks.tail);
    // The same bytes serve the same requests again.
    EXPECT_EQ(cmem_heap_alloc(&heap, 200), b);
    EXPECT_EQ(cmem_heap_alloc(&heap, 300), c);
    cmem_heap_free(c);
    cmem_heap_free(b);
    cmem_heap_free(a);
    EXPECT_EQ(ChunkCount(heap), 0u);
}

TEST_F(HeapTest, LastBlockGivesTheChunkBack)
{
    void *p = cmem_heap_alloc(&heap, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ChunkCount(heap), 1u);
    // Channel 1 is charged for the whole 4096-byte chunk (2^12), not for the 100 bytes requested,
    // and drops to zero when the chunk goes.
    EXPECT_EQ(ChannelBytes(1), 4096u);
    cmem_heap_free(p);
    EXPECT_EQ(ChunkCount(heap), 0u);
    EXPECT_EQ(ChannelBytes(1), 0u);
    EXPECT_EQ(ChannelCount(1), 0u);
}

TEST_F(HeapTest, KeepBitKeepsTheChunkAsOneFreeBlock)
{
    // Replaces the heap SetUp made; the keep flag is given at init.
    Term();
    Init(12, kDefaultHeap | CMEM_FLAG_KEEP);
    void *p = cmem_heap_alloc(&heap, 100);
    void *q = cmem_heap_alloc(&heap, 200);
    cmem_heap_free(p);
    cmem_heap_free(q);
    ASSERT_EQ(ChunkCount(heap), 1u);
    auto *chunk = CMEMP_CONTAINER_OF(heap.engine.chunks.head, cmemp_heap_chunk, link);
    EXPECT_EQ(chunk->in_use, 0u);
    EXPECT_EQ(chunk->blocks.head, chunk->blocks.tail);
    EXPECT_EQ(ChannelBytes(1), 4096u);
    CheckEngine(heap.engine);
    // The kept chunk is one free block again, so the first request is carved from its start and
    // lands at the same address as before.
    EXPECT_EQ(cmem_heap_alloc(&heap, 100), p);
}

TEST_F(HeapTest, GrowthHalvesWhenTheProviderRefuses)
{
    // Term clears ready, so the Term inside TearDown is a no-op and the base fixture can be
    // rebuilt with another setup.
    Term();
    TearDown();
    SetUpWith(0x1); // CPU memory through the fake
    fake.max_alloc_size = 16 * KiB;
    Init(16, kDefaultHeap);
    void *p = cmem_heap_alloc(&heap, 100);
    ASSERT_NE(p, nullptr);
    auto *chunk = CMEMP_CONTAINER_OF(heap.engine.chunks.head, cmemp_heap_chunk, link);
    // Growth starts at 64 KiB (2^16) and is refused above 16 KiB, so it goes 64, 32, 16.
    EXPECT_EQ(chunk->size, 16 * KiB);
    // A request no halving can meet fails cleanly.
    EXPECT_EQ(cmem_heap_alloc(&heap, 20 * KiB), nullptr);
    CheckEngine(heap.engine);
    cmem_heap_free(p);
}

TEST_F(HeapTest, LargeRequestGetsAChunkOfItsOwn)
{
    void *p = cmem_heap_alloc(&heap, 100 * KiB);
    ASSERT_NE(p, nullptr);
    // Writes every requested byte, so a chunk that is too short has a chance to show. The extra 8
    // bytes expected below are the header.
    memset(p, 0xa5, 100 * KiB);
    auto *chunk = CMEMP_CONTAINER_OF(heap.engine.chunks.head, cmemp_heap_chunk, link);
    EXPECT_GE(chunk->size, 100 * KiB + 8);
    cmem_heap_free(p);
}

TEST_F(HeapTest, SizesThatWouldWrapFailCleanly)
{
    // Adding the 8-byte header to ~0 gives 7, and to ~0 - 7 gives 0; a wrapped sum would look like
    // a tiny request. ~0 - 8 survives the header but wraps when rounded up to 8. The last two do
    // not wrap on the header and are simply too large.
    for (uint64_t n : {~0ull, ~0ull - 7, ~0ull - 8, 1ull << 63, (1ull << 62) + 1})
        EXPECT_EQ(cmem_heap_alloc(&heap, n), nullptr) << n;
    void *p = cmem_heap_alloc(&heap, 64);
    EXPECT_NE(p, nullptr);
    cmem_heap_free(p);
}

TEST_F(HeapTest, ResetWithoutKeepGivesEverythingBack)
{
    // Pointers are dropped on purpose, as the reset takes all blocks at once. 100 blocks of 208
    // bytes need 20800 bytes, so one 4096-byte chunk cannot hold them.
    for (int i = 0; i < 100; i++)
        ASSERT_NE(cmem_heap_alloc(&heap, 200), nullptr);
    EXPECT_GT(ChunkCount(heap), 1u);
    // The reset goes to the engine directly, below the heap calls, so the test takes the heap's
    // mutex itself.
    osup_mutex_lock(&heap.mutex);
    cmemp_heap_engine_reset(&heap.engine);
    osup_mutex_unlock(&heap.mutex);
    EXPECT_EQ(ChunkCount(heap), 0u);
    EXPECT_EQ(ChannelBytes(1), 0u);
    CheckEngine(heap.engine);
    void *p = cmem_heap_alloc(&heap, 8);
    EXPECT_NE(p, nullptr);
    cmem_heap_free(p);
}

TEST_F(HeapTest, ResetWithKeepLeavesEachChunkWhole)
{
    Term();
    Init(12, kDefaultHeap | CMEM_FLAG_KEEP);
    for (int i = 0; i < 100; i++)
        ASSERT_NE(cmem_heap_alloc(&heap, 200), nullptr);
    uint32_t chunks = ChunkCount(heap);
    cmemp_heap_engine_reset(&heap.engine);
    EXPECT_EQ(ChunkCount(heap), chunks);
    CheckEngine(heap.engine);
    for (cutils_list_node *n = heap.engine.chunks.head; n != nullptr; n = n->next) {
        auto *chunk = CMEMP_CONTAINER_OF(n, cmemp_heap_chunk, link);
        // Head equal to tail means one block, and its size equal to the chunk's means it covers
        // everything.
        EXPECT_EQ(chunk->blocks.head, chunk->blocks.tail);
        EXPECT_EQ(CMEMP_CONTAINER_OF(chunk->blocks.head, cmemp_heap_block, chunk_link)->size, chunk->size);
    }
}

TEST_F(HeapTest, ChannelsAccountChunksAndRecordsAndReturnToZero)
{
    std::vector<void *> ps;
    for (int i = 0; i < 50; i++)
        ps.push_back(cmem_heap_alloc(&heap, 300));
    // Chunk memory is charged to the heap's own channel, while records show up under the two
    // internal channels.
    EXPECT_GT(ChannelBytes(1), 0u);
    EXPECT_GT(ChannelBytes(CMEM_CHANNEL_SUBALLOCATORS), 0u);
    EXPECT_GT(ChannelBytes(CMEM_CHANNEL_HOARD), 0u);
    for (void *p : ps)
        cmem_heap_free(p);
    Term();
    EXPECT_EQ(ChannelBytes(1), 0u);
    EXPECT_EQ(ChannelBytes(CMEM_CHANNEL_SUBALLOCATORS), 0u);
    // The hoard channel is not expected to be empty after Term alone; it is checked once the
    // registry has ended too.
    cmemp_registry_term(registry);
    for (uint32_t id = 0; id < CCTX_MEM_CHANNEL_COUNT; id++) {
        EXPECT_EQ(ChannelBytes(id), 0u) << id;
        EXPECT_EQ(ChannelCount(id), 0u) << id;
    }
}

TEST_F(HeapTest, TermReleasesBlocksStillAllocated)
{
    // Each block takes 1008 bytes, so four fit a chunk and the twenty spread over several. None is
    // freed: ending the heap must return them all.
    for (int i = 0; i < 20; i++)
        ASSERT_NE(cmem_heap_alloc(&heap, 1000), nullptr);
    Term();
    EXPECT_EQ(ChannelBytes(1), 0u);
}

TEST_F(HeapTest, RandomTrafficKeepsTheInvariants)
{
    // A fixed seed repeats the same sequence, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::vector<std::pair<uint8_t *, uint64_t>> live;
    for (int step = 0; step < 4000; step++) {
        if (live.empty() || rng() % 3 != 0) {
            // One request in four may reach 5999 bytes, beyond the 4096-byte chunk size; the
            // others stay below 200 and may be zero.
            uint64_t size = rng() % 4 == 0 ? rng() % 6000 : rng() % 200;
            auto *p = static_cast<uint8_t *>(cmem_heap_alloc(&heap, size));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            // The fill byte comes from the size, 300 giving 44, so the check before freeing needs
            // no stored copy and catches writes from overlapping blocks with another fill.
            memset(p, static_cast<int>(size & 0xff), size);
            live.emplace_back(p, size);
        } else {
            size_t i = rng() % live.size();
            auto [p, size] = live[i];
            for (uint64_t k = 0; k < size; k++)
                ASSERT_EQ(p[k], static_cast<uint8_t>(size & 0xff));
            cmem_heap_free(p);
            // The last entry fills the hole, which is fine as the order of live blocks does not
            // matter. It also works when i is the last entry.
            live[i] = live.back();
            live.pop_back();
        }
        if (step % 97 == 0)
            CheckEngine(heap.engine);
    }
    for (auto &l : live)
        cmem_heap_free(l.first);
    CheckEngine(heap.engine);
    EXPECT_EQ(ChunkCount(heap), 0u);
    EXPECT_EQ(ChannelBytes(1), 0u);
}

// The engine as the GPU heaps drive it: alignments, offsets and fixed ranges.
class HeapEngineTest : public CmemRegistryTest {
  protected:
    void SetUp() override
    {
        CmemRegistryTest::SetUp();
        cmem_family_desc d{CMEM_MEM_KIND_KERNEL_MAPPED, 0x200f, 0, 0};
        cmem_family *f = cmemp_get_kernel_family(registry, &d);
        memory = cmemp_provider_create(f, ctx->channels[4]);
        // Block records live in CPU memory, apart from the memory being handed out, and are
        // charged to another channel.
        bookkeeping = cmemp_provider_create(cmemp_get_cpu_family(registry), ctx->channels[27]);
        ASSERT_NE(memory, nullptr);
        ASSERT_EQ(memory->log2_granule, 6u);
        cmemp_heap_engine_init(&engine, bookkeeping, memory, 0x200f, 12);
    }
    void TearDown() override
    {
        // The engine still holds memory from both providers, so it ends before they are released.
        cmemp_heap_engine_term(&engine);
        cmemp_provider_release(memory);
        cmemp_provider_release(bookkeeping);
        CmemRegistryTest::TearDown();
    }
    cmem_provider *memory = nullptr;
    cmem_provider *bookkeeping = nullptr;
    cmemp_heap_engine engine;
};

TEST_F(HeapEngineTest, AlignmentAndOffsetAreHonoured)
{
    EXPECT_EQ(engine.granule, 64u);
    struct {
        uint64_t size;
        uint32_t log2_align;
        uint64_t offset;
    } cases[] = {{1, 0, 0}, {100, 6, 0}, {100, 8, 0}, {10, 8, 16}, {700, 10, 0}, {5000, 12, 100}, {3, 4, 4}};
    std::vector<cmemp_heap_block *> blocks;
    for (const auto &c : cases) {
        uint64_t x = 0;
        cmemp_heap_block *b = cmemp_heap_engine_alloc(&engine, c.size, c.log2_align, c.offset, &x);
        ASSERT_NE(b, nullptr) << c.size;
        uint32_t log2 = c.log2_align > 6 ? c.log2_align : 6;
        uint64_t a = 1ull << log2;
        EXPECT_EQ((x + (c.offset & (a - 1))) % a, 0u) << c.size;
        uint64_t start, size;
        cmem_mem_region *region;
        cmemp_heap_engine *owner;
        cmemp_heap_block_info(b, &owner, &region, &start, &size);
        EXPECT_EQ(owner, &engine);
        EXPECT_EQ(start, x);
        EXPECT_GE(size, c.size);
        EXPECT_GE(x, cmemp_mem_region_address(region));
        EXPECT_LE(x + c.size, cmemp_mem_region_address(region) + region->size);
        // Blocks stay allocated until the loop is over, so each case has to fit around the earlier
        // ones.
        blocks.push_back(b);
        CheckEngine(engine);
    }
    for (cmemp_heap_block *b : blocks)
        cmemp_heap_engine_free(b);
    CheckEngine(engine);
}

TEST_F(HeapEngineTest, FixedRangesMustBeFree)
{
    uint64_t x = 0;
    // The offset counts from the chunk's start, so this takes bytes 1024 to 1536.
    cmemp_heap_block *a = cmemp_heap_engine_alloc_at(&engine, 1024, 512, &x);
    ASSERT_NE(a, nullptr);
    auto *chunk = CMEMP_CONTAINER_OF(engine.chunks.head, cmemp_heap_chunk, link);
    EXPECT_EQ(x, chunk->start + 1024);
    // 1200 lies inside a. The next request starts before a but ends at 1112, so it overlaps a's
    // front.
    EXPECT_EQ(cmemp_heap_engine_alloc_at(&engine, 1200, 64, &x), nullptr);
    EXPECT_EQ(cmemp_heap_engine_alloc_at(&engine, 512, 600, &x), nullptr);
    // Starts exactly where a ends: ranges exclude their end, so touching is allowed.
    cmemp_heap_block *b = cmemp_heap_engine_alloc_at(&engine, 1536, 64, &x);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(x, chunk->start + 1536);
    // The end wraps round to 59, which would pass a plain check against the chunk's size.
    EXPECT_EQ(cmemp_heap_engine_alloc_at(&engine, ~0ull - 4, 64, &x), nullptr);
    CheckEngine(engine);
    cmemp_heap_engine_free(a);
    cmemp_heap_engine_free(b);
}

} // namespace
