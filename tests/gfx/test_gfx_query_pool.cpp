#include <gtest/gtest.h>

#include <string.h>

#include <vector>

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
        gfx_query_pool_term(&pool);
        EXPECT_TRUE(slots.live.empty());
        GfxTest::TearDown();
    }

    // Reads `count` queries from `first` into entries of `stride` bytes
    // filled with 0xee beforehand.
    std::vector<uint8_t> Read(gfx_query_range range, uint32_t *written, uint32_t *status = nullptr, bool wait = false)
    {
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

    CountingAllocator slots;
    gfx_query_pool pool;
};

TEST(GfxQuerySlot, StartsEmpty)
{
    gfx_query_slot s;
    memset(&s, 0xab, sizeof s);
    gfx_query_slot_clear(&s);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&s);
    for (uint32_t i = 0; i < sizeof s; i++)
        EXPECT_EQ(b[i], i == 20 ? 8 : 0) << "byte " << i;
}

TEST_F(GfxQueryPoolTest, SlotsAreBoundToTheirResultsInTheMappedBuffer)
{
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, 0, 3, &slots.record), 0u);
    EXPECT_EQ(pool.stride, gfx_device_query_result_size(bc.device, 0));
    EXPECT_EQ(pool.results.address % gfx_query_result_alignment(0), 0u);
    ASSERT_NE(pool.slots, nullptr);
    EXPECT_EQ(slots.sizes, std::vector<uint64_t>{3 * sizeof(gfx_query_slot)});
    const uint8_t *results = static_cast<const uint8_t *>(pool.mapping.cpu);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(pool.slots[i].result, results + i * pool.stride);
        gfx_query_slot_set_result(&pool.slots[i], 100 + i, 0, 1);
    }
    uint64_t second;
    memcpy(&second, results + pool.stride, 8);
    EXPECT_EQ(second, 101u) << "the value sits where the GPU writes query 1";

    uint32_t written = 0;
    std::vector<uint8_t> out = Read({1, 2, 8, 0, 0, 0}, &written);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(W64(out, 0), 101u);
    EXPECT_EQ(W64(out, 8), 102u);
    EXPECT_EQ(W32(out, 16), 0xeeeeeeeeu) << "nothing past the range";
}

TEST_F(GfxQueryPoolTest, ThirtyTwoBitEntriesSaturate)
{
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, 0, 2, &slots.record), 0u);
    gfx_query_slot_set_result(&pool.slots[0], (1ull << 32) + 5, 0, 1);
    gfx_query_slot_set_result(&pool.slots[1], 0xfffffffeu, 0, 1);
    uint32_t written = 0;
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
    EXPECT_EQ(pool.stride, 16u);
    gfx_query_slot_set_result(&pool.slots[0], 7, 9, 1);
    gfx_query_slot_set_result(&pool.slots[1], 1ull << 40, 3, 1);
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
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, 0, 2, &slots.record), 0u);
    gfx_query_slot_set_result(&pool.slots[0], 42, 0, 0);
    gfx_query_slot_set_result(&pool.slots[1], 43, 0, 1);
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

    out = Read({0, 1, 8, 1, 1, 1}, &written);
    EXPECT_EQ(written, 1u) << "partial results count";
    EXPECT_EQ(W32(out, 0), 42u);
    EXPECT_EQ(W32(out, 4), 0u);
}

TEST_F(GfxQueryPoolTest, EmptyAndOutOfRangeReadsWriteNothing)
{
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, 0, 4, &slots.record), 0u);
    for (uint32_t i = 0; i < 4; i++)
        gfx_query_slot_set_result(&pool.slots[i], i, 0, 1);
    uint32_t written = 9;
    std::vector<uint8_t> out(64, 0xee);
    gfx_query_range none = {2, 0, 8, 0, 1, 0};
    EXPECT_EQ(gfx_query_pool_get_results(&pool, out.data(), &none, true, &written), 0u);
    EXPECT_EQ(written, 0u);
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
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, 0, 4, &slots.record), 0u);
    for (uint32_t i = 0; i < 4; i++)
        gfx_query_slot_set_result(&pool.slots[i], 10 + i, 0, 1);
    gfx_query_slot_set_wait_status(&pool.slots[2], GFX_STATUS_FAILED);
    uint32_t written = 0, status = 0;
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
    ASSERT_EQ(gfx_query_pool_init(&pool, &bc, 0, 0, &slots.record), 0u);
    EXPECT_EQ(pool.slots, nullptr);
    EXPECT_EQ(pool.results.address, 0u);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_UNCACHED), 0u);
    gfx_query_pool_term(&pool);

    slots.fail_at = slots.calls;
    EXPECT_EQ(gfx_query_pool_init(&pool, &bc, 0, 8, &slots.record), GFX_STATUS_OUT_OF_CPU_MEMORY);
    EXPECT_EQ(pool.slots, nullptr);
    EXPECT_NE(pool.results.address, 0u) << "the results stay for termination";
    gfx_query_pool_term(&pool);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_UNCACHED), 0u);
    EXPECT_EQ(pool.mapping.cpu, nullptr);
}

} // namespace
