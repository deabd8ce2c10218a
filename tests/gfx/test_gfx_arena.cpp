/*
 * Exercises the shared arena, a linked list of fixed-size blocks from which segments are cut,
 * through allocation, sync and release. A gfx_arena_range carries the outcome from call to call:
 * allocation extends it, sync takes it together with a status, and release gives up its hold on
 * the blocks and clears it. A block leaves the list once it has no users and no older block is
 * still held, while the newest one is kept for reuse. The fixture takes the arena from a backend
 * context set up per test, and Blocks() lets a test look at the list between calls.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/gfx/gfx_fixture.h"

namespace {

class GfxArenaTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with arena
        // still null.
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        arena = &bc.arena;
    }

    std::vector<gfx_arena_block *> Blocks() const
    {
        std::vector<gfx_arena_block *> out;
        // The walk takes no lock, so call it only while no other thread uses the arena.
        for (gfx_arena_block *b = arena->head; b != nullptr; b = b->next)
            out.push_back(b);
        return out;
    }

    // Most of a block, so that every request takes a block of its own.
    static constexpr uint64_t kBig = 100000;
    gfx_shared_arena *arena = nullptr;
};

TEST_F(GfxArenaTest, SegmentsOfOneBlockAreAlignedAndTheRangeCoversThem)
{
    gfx_arena_range r = {};
    auto *a = static_cast<uint8_t *>(gfx_shared_arena_alloc(arena, 3, 1, &r));
    auto *b = static_cast<uint8_t *>(gfx_shared_arena_alloc(arena, 100, 64, &r));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Blocks().size(), 1u);
    gfx_arena_block *block = arena->head;
    EXPECT_EQ(a, reinterpret_cast<uint8_t *>(block) + GFX_ARENA_HEADER_SIZE);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % GFX_ARENA_BLOCK_SIZE, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
    EXPECT_EQ(b, a + 64) << "the gap up to the alignment is skipped";
    EXPECT_EQ(block->users, 1u) << "a range counts a block once";
    EXPECT_EQ(r.first, block);
    EXPECT_EQ(r.last, block);
    EXPECT_EQ(r.start, a);
    EXPECT_EQ(r.end, b + 100);
    // 164 is 3 bytes for the first segment, a gap of 61 up to the next multiple of 64, and 100
    // bytes for the second.
    EXPECT_EQ(arena->remaining, GFX_ARENA_BLOCK_DATA - 164);
    // The CPU pointer is the GPU address.
    EXPECT_EQ(reinterpret_cast<uint64_t>(block), block->handle.address);
    memset(a, 1, 3);
    memset(b, 2, 100);
    // Sync hands back the status it was given, so an earlier error code such as 5 is not lost.
    EXPECT_EQ(gfx_shared_arena_sync(5, &r), 5u);

    gfx_shared_arena_release(arena, &r);
    EXPECT_EQ(r.first, nullptr);
    ASSERT_EQ(Blocks().size(), 1u) << "the current block stays";
    EXPECT_EQ(arena->cursor, reinterpret_cast<uint8_t *>(block) + GFX_ARENA_HEADER_SIZE);
    EXPECT_EQ(arena->remaining, GFX_ARENA_BLOCK_DATA);
}

TEST_F(GfxArenaTest, ARangeGrowsIntoTheNextBlock)
{
    gfx_arena_range r = {};
    ASSERT_NE(gfx_shared_arena_alloc(arena, kBig, 8, &r), nullptr);
    // Two requests of 100000 bytes do not fit one block, so the range now spans two and holds one
    // use of each.
    ASSERT_NE(gfx_shared_arena_alloc(arena, kBig, 8, &r), nullptr);
    std::vector<gfx_arena_block *> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(r.first, blocks[0]);
    EXPECT_EQ(r.last, blocks[1]);
    EXPECT_EQ(blocks[0]->users, 1u);
    EXPECT_EQ(blocks[1]->users, 1u);
    EXPECT_EQ(gfx_shared_arena_sync(0, &r), 0u);
    gfx_shared_arena_release(arena, &r);
    EXPECT_EQ(Blocks().size(), 1u);
}

TEST_F(GfxArenaTest, RangesReleasedOutOfOrderFreeABlockOnlyWithTheRangeCoveringIt)
{
    gfx_arena_range older = {}, middle = {}, newest = {};
    ASSERT_NE(gfx_shared_arena_alloc(arena, kBig, 8, &older), nullptr);
    ASSERT_NE(gfx_shared_arena_alloc(arena, kBig, 8, &middle), nullptr);
    ASSERT_NE(gfx_shared_arena_alloc(arena, kBig, 8, &newest), nullptr);
    std::vector<gfx_arena_block *> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 3u);

    // The middle block has no user left but waits for the one before it.
    gfx_shared_arena_release(arena, &middle);
    // The list is compared pointer by pointer: nothing was freed or reordered although the middle
    // block has no users.
    EXPECT_EQ(Blocks(), blocks);
    EXPECT_EQ(blocks[1]->users, 0u);

    gfx_shared_arena_release(arena, &older);
    ASSERT_EQ(Blocks().size(), 1u) << "the older block, and the idle one behind it, go";
    EXPECT_EQ(arena->head, blocks[2]);
    EXPECT_EQ(newest.first, blocks[2]);

    gfx_shared_arena_release(arena, &newest);
    EXPECT_EQ(Blocks().size(), 1u);
}

TEST_F(GfxArenaTest, ARequestLargerThanABlockWithItsGapIsRefused)
{
    struct Case {
        uint64_t size;
        uint32_t alignment;
        bool fits;
    };
    // The gap counts towards the size. The data of an empty block begins 64 bytes past a multiple
    // of 128, so at alignment 128 a request of GFX_ARENA_BLOCK_DATA - 64 just fits and one byte
    // more does not. Alignment 0 works like 1, and 24 is refused because it is not a power of two.
    for (Case c : {Case{GFX_ARENA_BLOCK_DATA, 1, true}, Case{GFX_ARENA_BLOCK_DATA, 0, true},
                   Case{GFX_ARENA_BLOCK_DATA + 1, 1, false}, Case{GFX_ARENA_BLOCK_DATA - 64, 128, true},
                   Case{GFX_ARENA_BLOCK_DATA - 63, 128, false}, Case{16, 1u << 18, false}, Case{16, 24, false}}) {
        gfx_arena_range r = {};
        void *p = gfx_shared_arena_alloc(arena, c.size, c.alignment, &r);
        EXPECT_EQ(p != nullptr, c.fits) << c.size << " at " << c.alignment;
        if (p != nullptr) {
            EXPECT_LE(static_cast<uint8_t *>(p) + c.size, reinterpret_cast<uint8_t *>(r.last) + GFX_ARENA_BLOCK_SIZE);
            // Releasing empties the kept block again, so the next case also starts from a whole
            // block.
            gfx_shared_arena_release(arena, &r);
        } else {
            EXPECT_EQ(r.first, nullptr);
        }
    }
}

TEST_F(GfxArenaTest, ThreadsShareTheArena)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // t is captured by value because the loop changes it while the threads run. An ASSERT
        // inside the lambda ends only that thread's function, not the test.
        threads.emplace_back([this, t] {
            for (int i = 0; i < kRounds; i++) {
                gfx_arena_range r = {};
                for (int k = 0; k < 4; k++) {
                    auto *p = static_cast<uint8_t *>(gfx_shared_arena_alloc(arena, 4000, 16, &r));
                    ASSERT_NE(p, nullptr);
                    memset(p, t, 4000);
                }
                gfx_shared_arena_release(arena, &r);
            }
        });
    }
    // The joins must come before the checks, which read the list and the user count without a
    // lock.
    for (std::thread &th : threads)
        th.join();
    ASSERT_EQ(Blocks().size(), 1u);
    EXPECT_EQ(arena->head->users, 0u);
}

} // namespace
