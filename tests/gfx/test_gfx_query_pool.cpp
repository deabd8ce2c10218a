/*
 * Checks how query results are laid out in a mapped buffer and read back on the CPU. The tests
 * play the GPU's part: once the pool is initialised they write raw words through a slot's block
 * address, then read a range into a buffer prefilled with 0xee, where untouched bytes stay
 * visible. The expected entries cover saturation, the availability word, partial reads and a wait
 * on a failed event. A counting allocator tracks the slot array, and the pool is terminated before
 * the allocator's balance is checked.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "gfx/core/vexa_gfx_query_pool.h"
#include "tests/gfx/gfx_counting_allocator.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

class GfxQueryPoolTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        gfx_query_pool_clear(&pool);
    }
    void TearDown() override
    {
        // Termination comes first because it gives the slot array back; the allocator's live set
        // can be empty only after that.
        gfx_query_pool_term(&pool);
        EXPECT_TRUE(slots.live.empty());
        GfxTest::TearDown();
    }

    // Reads `count` queries from `first` into entries of `stride` bytes
    // filled with 0xee beforehand.
    std::vector<uint8_t> Read(gfx_query_range range, uint32_t *written, uint32_t *status = nullptr, bool wait = false)
    {
        // Eight spare bytes follow the range, so a write just past the last entry shows up instead
        // of running off the vector.
        std::vector<uint8_t> out(range.count * range.stride + 8, 0xee);
        uint32_t s = gfx_query_pool_get_results(&pool, out.data(), &range, wait, written);
        if (status != nullptr)
            *status = s;
        else
            EXPECT_EQ(s, 0u);
        return out;
    }

    static uint32_t W32(const std::vector<uint8_t> &v, size_t at)
    {
        uint32_t x;
        memcpy(&x, v.data() + at, 4);
        return x;
    }
    static uint64_t W64(const std::vector<uint8_t> &v, size_t at)
    {
        uint64_t x;
        memcpy(&x, v.data() + at, 8);
        return x;
    }

    // Stores what the GPU would write into query `index`'s result block.
    void Put(uint32_t index, uint64_t offset, uint64_t value)
    {
        memcpy(reinterpret_cast<uint8_t *>(pool.slots[index].block_address) + offset, &value, sizeof value);
    }

    CountingAllocator slots;
    gfx_query_pool pool;
};

constexpr uint8_t kValue = 3; // one value, available once not 0

TEST(GfxQuerySlot, StartsEmpty)
{
    gfx_query_slot s;
    // Clearing must overwrite the whole slot, padding included. With 0xab underneath, a byte it
    // missed would not read as 0.
    memset(static_cast<void *>(&s), 0xab, sizeof s);
    gfx_query_slot_clear(&s);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&s);
    for (uint32_t i = 0; i < sizeof s; i++)
        EXPECT_EQ(b[i], i == offsetof(gfx_query_slot, type) ? GFX_QUERY_TYPE_NONE : 0) << "byte " << i;
}

TEST_F(GfxQueryPoolTest, SlotsAreBoundToTheirResultsInTheMappedBuffer)
{
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, kValue, 3, &slots.record), 0u);
    EXPECT_EQ(pool.stride, 8u);
    EXPECT_EQ(pool.stride, gfx_device_query_result_size(bc.device, kValue));
    EXPECT_EQ(pool.results.address % gfx_query_result_alignment(kValue), 0u);
    ASSERT_NE(pool.slots, nullptr);
    EXPECT_EQ(slots.sizes, std::vector<uint64_t>{3 * sizeof(gfx_query_slot)});
    const uint8_t *results = static_cast<const uint8_t *>(pool.mapping.cpu);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(pool.slots[i].block_address, reinterpret_cast<uint64_t>(results + i * pool.stride));
        EXPECT_EQ(pool.slots[i].type, kValue);
        Put(i, 0, 100 + i);
    }

    uint32_t written = 0;
    // Queries 1 and 2 come from bytes 8 and 16 of the results and land in entries 0 and 1 of the
    // output, so entries count from the start of the range.
    std::vector<uint8_t> out = Read({1, 2, 8, 0, 0, 0}, &written);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(W64(out, 0), 101u);
    EXPECT_EQ(W64(out, 8), 102u);
    EXPECT_EQ(W32(out, 16), 0xeeeeeeeeu) << "nothing past the range";
}

TEST_F(GfxQueryPoolTest, ThirtyTwoBitEntriesSaturate)
{
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, kValue, 2, &slots.record), 0u);
    // Plain truncation to 32 bits would turn this into 5. The other query holds 0xfffffffe, the
    // largest value below the ceiling, and must come through unchanged.
    Put(0, 0, (1ull << 32) + 5);
    Put(1, 0, 0xfffffffeu);
    uint32_t written = 0;
    // After first, count and stride come three flags: 32-bit entries, availability, partial
    // results.
    std::vector<uint8_t> out = Read({0, 2, 8, 1, 1, 0}, &written);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(W32(out, 0), 0xffffffffu);
    EXPECT_EQ(W32(out, 4), 1u) << "availability after the value";
    EXPECT_EQ(W32(out, 8), 0xfffffffeu);
    EXPECT_EQ(W32(out, 12), 1u);

    out = Read({0, 1, 16, 0, 1, 0}, &written);
    EXPECT_EQ(W64(out, 0), (1ull << 32) + 5) << "64-bit entries keep the value";
    EXPECT_EQ(W64(out, 8), 1u);
}

TEST_F(GfxQueryPoolTest, TwoValueQueriesWriteBothThenAvailability)
{
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, GFX_QUERY_TYPE_TWO_VALUES, 2, &slots.record), 0u);
    EXPECT_EQ(pool.stride, 24u);
    // The third word is the availability. Query 1 stores 2 there and still reads back as 1, so the
    // word is reported as a flag and not copied.
    const uint64_t words[2][3] = {{7, 9, 1}, {1ull << 40, 3, 2}};
    for (uint32_t q = 0; q < 2; q++)
        for (uint32_t w = 0; w < 3; w++)
            Put(q, 8 * w, words[q][w]);
    uint32_t written = 0;
    std::vector<uint8_t> out = Read({0, 2, 12, 1, 1, 0}, &written);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(W32(out, 0), 7u);
    EXPECT_EQ(W32(out, 4), 9u);
    EXPECT_EQ(W32(out, 8), 1u);
    EXPECT_EQ(W32(out, 12), 0xffffffffu);
    EXPECT_EQ(W32(out, 16), 3u);
    EXPECT_EQ(W32(out, 20), 1u);

    out = Read({1, 1, 24, 0, 1, 0}, &written);
    EXPECT_EQ(W64(out, 0), 1ull << 40);
    EXPECT_EQ(W64(out, 8), 3u);
    EXPECT_EQ(W64(out, 16), 1u);
}

TEST_F(GfxQueryPoolTest, UnavailableQueriesWriteOnlyTheirAvailabilityUnlessPartial)
{
    // Counter queries: the counters summed, available once the word at 8
    // is set.
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, GFX_QUERY_TYPE_COUNTERS, 2, &slots.record), 0u);
    // The counters start at byte 64, one 8-byte word per core slot, and this test needs two of
    // them. Query 0 sums to 40 + 2 = 42; query 1 writes 43 in the first alone, which relies on the
    // untouched words being zero after init.
    ASSERT_GE(bc.device->core_slots, 2u);
    Put(0, 64, 40);
    Put(0, 72, 2);
    Put(1, 64, 43);
    Put(1, 8, 1);
    uint32_t written = 0;
    std::vector<uint8_t> out = Read({0, 2, 8, 1, 1, 0}, &written);
    EXPECT_EQ(written, 1u) << "only the available query counts";
    EXPECT_EQ(W32(out, 0), 0xeeeeeeeeu) << "the value of an unavailable query is left alone";
    EXPECT_EQ(W32(out, 4), 0u);
    EXPECT_EQ(W32(out, 8), 43u);
    EXPECT_EQ(W32(out, 12), 1u);

    out = Read({0, 1, 8, 1, 0, 0}, &written);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(W64(out, 0), 0xeeeeeeeeeeeeeeeeull) << "without availability nothing at all";

    // The partial flag hands out the sum of 42 while availability still reads 0.
    out = Read({0, 1, 8, 1, 1, 1}, &written);
    EXPECT_EQ(written, 1u) << "partial results count";
    EXPECT_EQ(W32(out, 0), 42u);
    EXPECT_EQ(W32(out, 4), 0u);
}

TEST_F(GfxQueryPoolTest, EmptyAndOutOfRangeReadsWriteNothing)
{
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, kValue, 4, &slots.record), 0u);
    for (uint32_t i = 0; i < 4; i++)
        Put(i, 0, i + 1);
    // Starts at 9 so that a 0 afterwards must have been stored by the call.
    uint32_t written = 9;
    std::vector<uint8_t> out(64, 0xee);
    gfx_query_range none = {2, 0, 8, 0, 1, 0};
    EXPECT_EQ(gfx_query_pool_get_results(&pool, out.data(), &none, true, &written), 0u);
    EXPECT_EQ(written, 0u);
    // With four queries, 3 + 2 and 4 + 1 both end at 5. 1 + 0xffffffff wraps to 0 in 32 bits and
    // has to be refused all the same.
    for (gfx_query_range r : {gfx_query_range{3, 2, 8, 0, 1, 0}, gfx_query_range{4, 1, 8, 0, 1, 0},
                              gfx_query_range{1, 0xffffffffu, 8, 0, 1, 0}}) {
        EXPECT_EQ(gfx_query_pool_get_results(&pool, out.data(), &r, false, &written), GFX_STATUS_FAILED)
            << r.first << "+" << r.count;
        EXPECT_EQ(written, 0u);
    }
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xee));
}

TEST_F(GfxQueryPoolTest, AFailedWaitStopsWithTheEntriesBeforeIt)
{
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, kValue, 4, &slots.record), 0u);
    for (uint32_t i = 0; i < 4; i++)
        Put(i, 0, 10 + i);
    // Query 1's work completed, query 2's failed.
    cmar_event *done = cmar_user_event_create(ctx);
    cmar_event *failed = cmar_user_event_create(ctx);
    ASSERT_NE(done, nullptr);
    ASSERT_NE(failed, nullptr);
    ASSERT_EQ(cmar_user_event_set_status(done, 0), 0u);
    ASSERT_EQ(cmar_user_event_set_status(failed, -5), 0u);
    gfx_query_slot_set_event(&pool.slots[1], done);
    gfx_query_slot_set_event(&pool.slots[2], failed);
    // The test gives up its references before the wait, so the slots' own must keep the events
    // alive.
    cmar_event_release(done);
    cmar_event_release(failed);
    uint32_t written = 0, status = 0;
    // Query 0 has no event and query 1's is complete, so both are written. The wait on query 2
    // fails and ends the call, and its entry keeps the 0xee fill.
    std::vector<uint8_t> out = Read({0, 4, 8, 0, 0, 0}, &written, &status, true);
    EXPECT_EQ(status, GFX_STATUS_FAILED);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(W64(out, 8), 11u);
    EXPECT_EQ(W64(out, 16), 0xeeeeeeeeeeeeeeeeull);
    // Without waiting the slot reads as it is.
    out = Read({0, 4, 8, 0, 0, 0}, &written);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(W64(out, 16), 12u);
}

TEST_F(GfxQueryPoolTest, EmptyPoolsAndFailedSlotArrays)
{
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, kValue, 0, &slots.record), 0u);
    EXPECT_EQ(pool.slots, nullptr);
    EXPECT_EQ(pool.results.address, 0u);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_UNCACHED), 0u);
    gfx_query_pool_term(&pool);

    // fail_at takes the number of calls so far, so the next allocation fails, which is the slot
    // array; the results buffer already exists by then.
    slots.fail_at = slots.calls;
    EXPECT_EQ(gfx_query_pool_init(&pool, &bc, kValue, 8, &slots.record), GFX_STATUS_OUT_OF_CPU_MEMORY);
    EXPECT_EQ(pool.slots, nullptr);
    EXPECT_NE(pool.results.address, 0u) << "the results stay for termination";
    gfx_query_pool_term(&pool);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_UNCACHED), 0u);
    // TearDown terminates this pool once more, so term must leave it in a state it can be given
    // again.
    EXPECT_EQ(pool.mapping.cpu, nullptr);
}

} // namespace
