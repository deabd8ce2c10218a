/*
 * Checks a bump allocator that carves zeroed, eight-byte-aligned blocks out of chunks obtained
 * through an allocator's callbacks. The tests work on the fixture's pool and read alloc_log() to
 * see which chunk sizes were requested and which blocks were freed. Setting fail_after to 0 makes
 * the next chunk request fail, and -1 lifts that. A failure also raises the allocator's
 * out_of_memory flag, which its pools share and which stays up until cmpbep_allocator_init, so
 * tests clear it to tell one cause of refusal from another.
 */
#include "tests/compiler/interface/ccomp_test_pool.h"

#include <string.h>

namespace {

using ccomp_test::alloc_log;
using ccomp_test::PoolTest;

// The callback is asked for capacity plus this header, so a logged size is compared with the
// capacity + HEADER.
constexpr uint32_t HEADER = sizeof(cmpbep_pool_chunk);

bool all_zero(const void *p, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i] != 0)
            return false;
    return true;
}

TEST_F(PoolTest, ChunkSizeZeroGivesDefaultChunksAndBumpsInEightByteSteps)
{
    EXPECT_EQ(pool.chunk_size, 4096u);
    ASSERT_EQ(alloc_log().sizes, (std::vector<uint32_t>{4096 + HEADER}));
    EXPECT_EQ(pool.head->capacity, 4096u);
    // Sizes round up to multiples of 8: 3 takes 8 bytes, 13 takes 16 and 8 takes 8, giving offsets
    // 0, 8 and 24 and 32 bytes used.
    uint8_t *a = static_cast<uint8_t *>(cmpbep_pool_alloc(&pool, 3));
    uint8_t *b = static_cast<uint8_t *>(cmpbep_pool_alloc(&pool, 13));
    uint8_t *c = static_cast<uint8_t *>(cmpbep_pool_alloc(&pool, 8));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, pool.head->data);
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(c, a + 24);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(pool.head->used, 32u);
    EXPECT_TRUE(all_zero(a, 3) && all_zero(b, 13) && all_zero(c, 8));
    EXPECT_EQ(cmpbep_pool_get_allocator(&pool), &allocator);
}

TEST_F(PoolTest, LargeRequestGetsDedicatedChunkBehindTheHead)
{
    cmpbep_pool_chunk *head = pool.head;
    uint8_t *small = static_cast<uint8_t *>(cmpbep_pool_alloc(&pool, 16));
    uint8_t *big = static_cast<uint8_t *>(cmpbep_pool_alloc(&pool, 5000));
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(all_zero(big, 5000));
    EXPECT_EQ(alloc_log().sizes.back(), 5000 + HEADER);
    EXPECT_EQ(pool.head, head);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->next->capacity, 5000u);
    EXPECT_EQ(head->next->data, big);
    // The head still serves small requests.
    EXPECT_EQ(cmpbep_pool_alloc(&pool, 8), small + 16);
    EXPECT_EQ(alloc_log().sizes.size(), 2u);
}

// chunk_bytes is the expected capacity of the added chunk, without its header.
struct FullHeadCase {
    size_t request;
    bool new_head;
    uint32_t chunk_bytes;
};

class PoolFullHeadTest : public PoolTest, public ::testing::WithParamInterface<FullHeadCase> {};

// 3000 of 4096 bytes used: a request the head holds more than opens a new
// head; one larger than what the head holds gets its own chunk.
TEST_P(PoolFullHeadTest, RequestThatDoesNotFitPicksItsChunk)
{
    const FullHeadCase &c = GetParam();
    ASSERT_NE(cmpbep_pool_alloc(&pool, 3000), nullptr);
    cmpbep_pool_chunk *old_head = pool.head;
    uint8_t *p = static_cast<uint8_t *>(cmpbep_pool_alloc(&pool, c.request));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(alloc_log().sizes.back(), c.chunk_bytes + HEADER);
    if (c.new_head) {
        EXPECT_NE(pool.head, old_head);
        EXPECT_EQ(pool.head->next, old_head);
        EXPECT_EQ(pool.head->data, p);
        // The head counts rounded bytes: a request of 1500 leaves used at 1504.
        EXPECT_EQ(pool.head->used, (c.request + 7) / 8 * 8);
    } else {
        EXPECT_EQ(pool.head, old_head);
        EXPECT_EQ(old_head->next->data, p);
        EXPECT_EQ(old_head->used, 3000u);
    }
}

// With 3000 bytes used, 1096 are free and none of these fit. 1500 is below 3000 and opens a new
// head, 3500 is above it and gets a chunk of its exact size, and 3000 pins the tie, which goes to
// a new head.
INSTANTIATE_TEST_SUITE_P(Pool, PoolFullHeadTest,
                         ::testing::Values(FullHeadCase{1500, true, 4096}, FullHeadCase{3500, false, 3500},
                                           FullHeadCase{3000, true, 4096}));

TEST_F(PoolTest, OneFailedChunkStopsEveryPoolOfTheAllocator)
{
    cmpbep_pool other;
    ASSERT_EQ(cmpbep_pool_init(&other, 64, &allocator), 1);
    alloc_log().fail_after = 0;
    EXPECT_EQ(cmpbep_pool_alloc(&pool, 5000), nullptr);
    EXPECT_EQ(allocator.out_of_memory, 1);
    // The callback works again from here, so the refusals below come from the shared flag.
    alloc_log().fail_after = -1;
    // Both pools have room left in their heads, yet refuse.
    EXPECT_EQ(cmpbep_pool_alloc(&pool, 1), nullptr);
    EXPECT_EQ(cmpbep_pool_alloc(&other, 1), nullptr);
    cmpbep_pool_destroy(&other);
    EXPECT_EQ(other.head, nullptr);

    // Clearing the flag is enough to revive the pool, whose chunks were kept.
    cmpbep_allocator_init(&allocator, ccomp_test::test_alloc, ccomp_test::test_free);
    EXPECT_NE(cmpbep_pool_alloc(&pool, 1), nullptr);
}

TEST_F(PoolTest, RequestWhoseCountDoesNotFitThirtyTwoBitsIsRefused)
{
    // Three ways to overflow 32 bits: rounding UINT32_MAX up to 8, adding HEADER to reach exactly
    // 2^32, and a size that would be cut to 16.
    size_t sizes[] = {UINT32_MAX, UINT32_MAX - HEADER + 1, static_cast<size_t>(1) << 32 | 16};
    for (size_t size : sizes) {
        // Without this, the flag left by the previous size would refuse the next one whatever its
        // value.
        cmpbep_allocator_init(&allocator, ccomp_test::test_alloc, ccomp_test::test_free);
        size_t calls = alloc_log().sizes.size();
        EXPECT_EQ(cmpbep_pool_alloc(&pool, size), nullptr) << size;
        EXPECT_EQ(allocator.out_of_memory, 1) << size;
        EXPECT_EQ(alloc_log().sizes.size(), calls) << "no cut count reaches the callback";
    }
    cmpbep_pool big;
    EXPECT_EQ(cmpbep_pool_init(&big, UINT32_MAX, &allocator), 0);
    EXPECT_EQ(big.head, nullptr);
}

TEST_F(PoolTest, ResetFreesChunksAndStartsOver)
{
    ASSERT_NE(cmpbep_pool_alloc(&pool, 3000), nullptr);
    ASSERT_NE(cmpbep_pool_alloc(&pool, 5000), nullptr);
    // The first head has 1096 bytes left, so 2000 opens a third chunk as the new head.
    ASSERT_NE(cmpbep_pool_alloc(&pool, 2000), nullptr);
    EXPECT_EQ(alloc_log().live, 3);
    // Copied before the reset, which requests a fresh chunk and so adds to the log.
    std::vector<void *> blocks = alloc_log().blocks;
    ASSERT_EQ(cmpbep_pool_reset(&pool), 1);
    EXPECT_EQ(alloc_log().live, 1);
    // The chunk list (3rd head, 1st head, dedicated) backwards: the newest
    // head goes last, and malloc gives its heap back once, not per chunk.
    EXPECT_EQ(alloc_log().freed, (std::vector<void *>{blocks[1], blocks[0], blocks[2]}));
    EXPECT_EQ(pool.head->used, 0u);
    EXPECT_EQ(pool.head->next, nullptr);

    alloc_log().fail_after = 0;
    EXPECT_EQ(cmpbep_pool_reset(&pool), 0);
    EXPECT_EQ(pool.head, nullptr);
    EXPECT_EQ(allocator.out_of_memory, 1);
    alloc_log().fail_after = -1;
    // With the flag cleared, the refusal below can only come from the missing head.
    cmpbep_allocator_init(&allocator, ccomp_test::test_alloc, ccomp_test::test_free);
    EXPECT_EQ(cmpbep_pool_alloc(&pool, 1), nullptr) << "a pool without chunks stays empty";
    cmpbep_pool_destroy(nullptr);
}

TEST_F(PoolTest, FailedInitSetsTheFlag)
{
    cmpbep_pool other;
    alloc_log().fail_after = 0;
    EXPECT_EQ(cmpbep_pool_init(&other, 0, &allocator), 0);
    EXPECT_EQ(other.head, nullptr);
    EXPECT_EQ(allocator.out_of_memory, 1);
}

} // namespace
