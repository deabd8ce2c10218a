// The index range cache: the scan with restart and base vertex, the
// kernels against a plain loop, the cache's growth, eviction and
// invalidation, and what an element array buffer's range costs.

#include <GLES3/gl32.h>

#include <random>

#include "gles/api/vexa_gles_bodies.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"

namespace {

using Error = std::pair<uint32_t, std::string>;
// An Error compares its code and its message together, so a test against one of these constants
// fails when either of them changes. kNoError also demands an empty message.
const Error kNoError = {GLES_ERROR_NONE, ""};
const Error kNegative = {GLES_ERROR_INVALID_OPERATION,
                         "Adding <basevertex> to the given indices results in negative values"};
const Error kMisaligned = {GLES_ERROR_INVALID_VALUE, "input buffer pointer is incorrectly aligned"};

// One scan and its expected outcome: the indices are packed to the width that type asks for, and
// the two limits are compared only when ok is true.
struct ScanCase {
    const char *what;
    uint32_t type;
    std::vector<uint32_t> indices;
    int32_t base;
    bool ok;
    uint32_t minimum;
    uint32_t maximum;
};

// Writes each index in the element width of the type, keeping its low bytes on a little-endian
// host. A value too wide is cut: 70000 packed as 16 bits becomes 70000 - 65536 = 4464.
std::vector<uint8_t> pack(uint32_t type, const std::vector<uint32_t> &indices)
{
    // Only the low three bits choose the width, so a type with the restart flag added packs like
    // the plain one. Whatever is neither U8 nor U16 takes 4 bytes.
    uint32_t size = (type & 7u) == GLES_INDEX_U8 ? 1 : (type & 7u) == GLES_INDEX_U16 ? 2 : 4;
    std::vector<uint8_t> out(indices.size() * size);
    for (size_t i = 0; i < indices.size(); ++i)
        memcpy(out.data() + i * size, &indices[i], size);
    return out;
}

TEST_F(GlesBufferTest, ScanAppliesRestartAndBaseVertex)
{
    const uint32_t R = GLES_INDEX_RESTART;
    // The limits are those of the sums, not of the raw indices. In the wrapping case 0xFFFFFFF0 +
    // 0x20 wraps to 0x10 and 1 + 0x20 gives 0x21, so the largest raw index yields the minimum.
    // Base -3 fails because 2 - 3 is below zero, while -2 just reaches 0. A range without real
    // indices passes with a minimum above its maximum, which is how emptiness shows.
    const ScanCase cases[] = {
        {"negative after the base", GLES_INDEX_U16, {5, 2, 9}, -3, false, 0, 0},
        {"base -2", GLES_INDEX_U16, {5, 2, 9}, -2, true, 0, 7},
        {"wrapping 32-bit", GLES_INDEX_U32, {0xFFFFFFF0u, 1}, 0x20, true, 0x10, 0x21},
        {"restart bytes", GLES_INDEX_U8 + R, {0xFF, 3, 0xFF, 7}, 0, true, 3, 7},
        {"0xFF without restart", GLES_INDEX_U8, {0xFF, 3}, 0, true, 3, 0xFF},
        {"restart shorts", GLES_INDEX_U16 + R, {0xFFFF, 40, 2, 0xFFFF, 9}, 1, true, 3, 41},
        {"0xFFFF without restart", GLES_INDEX_U16, {0xFFFF, 40}, 0, true, 40, 0xFFFF},
        {"only restart: empty", GLES_INDEX_U16 + R, {0xFFFF, 0xFFFF}, 0, true, 0xFFFF, 0},
        {"restart ints wrapping", GLES_INDEX_U32 + R, {0xFFFFFFFFu, 0xFFFFFFF0u, 3}, 0x20, true, 0x10, 0x23},
        {"no indices", GLES_INDEX_U32, {}, 0, true, 0xFFFFFFFFu, 0},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data = pack(c.type, c.indices);
        gles_index_range range = {};
        bool ok =
            gles_index_scan_min_max(a_, data.data(), static_cast<uint32_t>(c.indices.size()), c.type, &range, c.base);
        EXPECT_EQ(ok, c.ok);
        // The error is read for passing cases too, so a scan that returns true and still records
        // an error fails here.
        EXPECT_EQ(take_error(a_), c.ok ? kNoError : kNegative);
        if (ok) {
            EXPECT_EQ(range.minimum, c.minimum);
            EXPECT_EQ(range.maximum, c.maximum);
        }
    }
}

// Compares a plain and a restart kernel for one index width with limits computed by a simple loop.
// The restart kernel differs only in the maximum it must report.
template <typename T>
void check_kernels(std::mt19937 &random, void (*plain)(const T *, uint32_t, uint32_t *, uint32_t *),
                   void (*restart)(const T *, uint32_t, uint32_t *, uint32_t *))
{
    const T all_ones = static_cast<T>(~static_cast<T>(0));
    // These counts are all multiples of four; other lengths are left to the scan test below. Zero
    // checks that a kernel leaves the running values as they were, and 28, 32 and 36 lie around 64
    // bytes of 16-bit indices.
    for (uint32_t count : {0u, 4u, 8u, 28u, 32u, 36u, 100u, 1024u}) {
        std::vector<T> values(count);
        for (T &v : values) {
            uint32_t pick = random() % 8;
            // Some extremes and restart values among random ones.
            v = pick == 0 ? all_ones : pick == 1 ? static_cast<T>(0) : static_cast<T>(random());
        }
        uint32_t lo = 0xFFFFFFFFu, hi = 0, lo_r = 0xFFFFFFFFu, hi_r = 0;
        for (T v : values) {
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
            // All ones is the largest value of T, so counting a restart index would always spoil
            // the maximum. That makes this the one limit needing a filter.
            if (v != all_ones)
                hi_r = v > hi_r ? v : hi_r;
        }
        // The restart kernel is expected to report the same minimum as the plain one. All ones can
        // win the minimum only when nothing smaller exists, and for 16-bit data that leaves
        // 0xFFFF, the value the scan test expects for a range of restarts only.
        lo_r = lo;
        // The kernels merge into running values.
        uint32_t mn = 0xFFFFFFFFu, mx = 0;
        plain(values.data(), count, &mn, &mx);
        EXPECT_EQ(mn, lo) << count;
        EXPECT_EQ(mx, hi) << count;
        // Both values start afresh, since otherwise the results of the plain kernel would be
        // merged into those of the restart kernel.
        mn = 0xFFFFFFFFu;
        mx = 0;
        restart(values.data(), count, &mn, &mx);
        EXPECT_EQ(mn, lo_r) << count;
        EXPECT_EQ(mx, hi_r) << count;
        // No index can widen a range that already runs from 0 to 0xFFFFFFFF, so a kernel that
        // overwrites the running values instead of merging into them is caught here.
        mn = 0;
        mx = 0xFFFFFFFFu;
        plain(values.data(), count, &mn, &mx);
        EXPECT_EQ(mn, 0u);
        EXPECT_EQ(mx, 0xFFFFFFFFu);
    }
}

TEST_F(GlesBufferTest, KernelsMatchAPlainLoop)
{
    // The fixed seed makes a failure repeatable. Both widths draw from the same generator in turn,
    // so swapping the calls changes the data each one sees.
    std::mt19937 random(75);
    check_kernels<uint16_t>(random, gles_index_min_max_u16, gles_index_min_max_u16_restart);
    check_kernels<uint32_t>(random, gles_index_min_max_u32, gles_index_min_max_u32_restart);
}

TEST_F(GlesBufferTest, ScanOfUnalignedStartsMatchesAPlainLoop)
{
    // Heads before the 64-byte boundary, bodies and tails of every length.
    std::mt19937 random(7);
    // Values reach 99999, beyond 16 bits, so the 16-bit types see them cut by pack. The expected
    // limits are therefore taken from the packed bytes and not from these words.
    std::vector<uint32_t> words(300);
    for (uint32_t &w : words)
        w = random() % 100000;
    // With the array itself on a 64-byte boundary, start is exactly the distance of the first
    // index past such a boundary.
    alignas(64) static uint8_t storage[2048];
    for (uint32_t type : {GLES_INDEX_U16, GLES_INDEX_U32, GLES_INDEX_U16 + GLES_INDEX_RESTART}) {
        uint32_t size = (type & 7u) == GLES_INDEX_U16 ? 2 : 4;
        // Stepping by the element size keeps every start aligned for its type while visiting each
        // possible position within 64 bytes.
        for (uint32_t start = 0; start < 64; start += size) {
            for (uint32_t count : {1u, 3u, 5u, 31u, 45u, 300u}) {
                // The furthest end here is 60 + 300 * 4 = 1260 of 2048 bytes, so this guard takes
                // effect only if the counts grow or the array shrinks.
                if (start + count * size > sizeof(storage))
                    continue;
                std::vector<uint32_t> values(words.begin(), words.begin() + count);
                std::vector<uint8_t> packed = pack(type, values);
                memcpy(storage + start, packed.data(), packed.size());
                // This loop skips no restart values, so its maximum fits the restart type only
                // while no packed index is 0xFFFF. Keep that in mind when changing the seed or the
                // data.
                uint32_t lo = 0xFFFFFFFFu, hi = 0;
                for (uint32_t i = 0; i < count; ++i) {
                    // Cleared first because a 16-bit index fills only two of the four bytes.
                    uint32_t v = 0;
                    memcpy(&v, packed.data() + i * size, size);
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
                gles_index_range range = {};
                ASSERT_TRUE(gles_index_scan_min_max(a_, storage + start, count, type, &range, 0));
                EXPECT_EQ(range.minimum, lo) << start << " " << count;
                EXPECT_EQ(range.maximum, hi) << start << " " << count;
            }
        }
    }
}

// Context b keeps one buffer bound as its element array buffer, and the tests ask for ranges
// through it while giving storage and writing bytes by name. The cache under test belongs to the
// buffer, so its entries, capacity and use order can be inspected through buffer_.
class GlesIndexRangeTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        gles_bind_buffer(b_, GL_ELEMENT_ARRAY_BUFFER, kName);
        buffer_ = gles_buffer_get_bound(b_, GL_ELEMENT_ARRAY_BUFFER);
        ASSERT_NE(buffer_, nullptr);
    }

    // b's view of the element array buffer, brought up to date.
    const gles_index_range_entry *get(uint32_t offset, uint32_t count, uint32_t type, int32_t base = 0)
    {
        // Every lookup syncs first, so changes made since the previous one are taken up before the
        // cache answers. Returned entries live in the cache, and a later lookup that makes it grow
        // moves them.
        gles_buffer_sync(buffer_);
        return gles_index_range_get(b_, buffer_, offset, count, type, base);
    }

    // Looks only at the key map: it neither syncs nor scans, and it leaves the use order alone.
    // The length is in bytes where get takes a count, so get(0, 3, GLES_INDEX_U16) corresponds to
    // cached(0, 6, GLES_INDEX_U16).
    bool cached(uint32_t offset, uint32_t length, uint32_t type, int32_t base = 0)
    {
        return cutils_ptrdict_contains(&buffer_->range_cache.map, gles_index_range_key(type, offset, length, base));
    }

    static constexpr uint32_t kName = 50;
    gles_buffer *buffer_ = nullptr;
};

TEST_F(GlesIndexRangeTest, TheFirstElementBindMakesATwoEntryCache)
{
    EXPECT_EQ(buffer_->range_cache.capacity, GLES_INDEX_RANGE_CACHE_FIRST);
    // Other targets make none.
    gles_bind_buffer(b_, GL_ARRAY_BUFFER, kName + 1);
    EXPECT_EQ(gles_buffer_get_bound(b_, GL_ARRAY_BUFFER)->range_cache.capacity, 0u);
    // Without storage the cache cannot answer, and records nothing.
    EXPECT_EQ(get(0, 3, GLES_INDEX_U16), nullptr);
    EXPECT_EQ(take_error(b_), kNoError);
}

TEST_F(GlesIndexRangeTest, RangesAreCheckedAgainstTheBuffer)
{
    // Eight 16-bit indices make 16 bytes, the limit that the offsets below are measured against.
    give_storage(kName, pack(GLES_INDEX_U16, {5, 2, 9, 4, 1, 6, 8, 3}));
    EXPECT_EQ(get(3, 2, GLES_INDEX_U16), nullptr);
    EXPECT_EQ(take_error(b_), kMisaligned);
    EXPECT_EQ(get(6, 1, GLES_INDEX_U32 + GLES_INDEX_RESTART), nullptr);
    EXPECT_EQ(take_error(b_), kMisaligned);
    EXPECT_EQ(gles_index_range_byte_length(b_, buffer_, 3, 2, GLES_INDEX_U16), 0u);
    EXPECT_EQ(take_error(b_), kMisaligned);
    // Beyond the 16 bytes, an empty range or an unknown type: nothing, silently.
    EXPECT_EQ(get(18, 1, GLES_INDEX_U16), nullptr);
    // The offset is inside the buffer but the end is not: 14 + 2 * 2 = 18.
    EXPECT_EQ(get(14, 2, GLES_INDEX_U16), nullptr);
    EXPECT_EQ(get(0, 0, GLES_INDEX_U16), nullptr);
    EXPECT_EQ(get(0, 2, 4), nullptr);
    // The byte length must not be computed in 32 bits: 0x80000001 * 4 would wrap to 4 and seem to
    // fit.
    EXPECT_EQ(get(0, 0x80000001u, GLES_INDEX_U32), nullptr);
    EXPECT_EQ(take_error(b_), kNoError);
    // 2 + 7 * 2 = 16 ends exactly at the end of the buffer and is accepted; one more index ends at
    // 18 and gives 0.
    EXPECT_EQ(gles_index_range_byte_length(b_, buffer_, 2, 7, GLES_INDEX_U16), 14u);
    EXPECT_EQ(gles_index_range_byte_length(b_, buffer_, 2, 8, GLES_INDEX_U16), 0u);

    const gles_index_range_entry *whole = get(0, 8, GLES_INDEX_U16);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->minimum, 1u);
    EXPECT_EQ(whole->maximum, 9u);
    // Offset 10 is the sixth index, so the range holds 6, 8 and 3, and base 10 turns its limits
    // into 13 and 18.
    const gles_index_range_entry *tail = get(10, 3, GLES_INDEX_U16, 10);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->minimum, 13u);
    EXPECT_EQ(tail->maximum, 18u);
}

TEST_F(GlesIndexRangeTest, AFailedScanLeavesNoEntryAndFailsAgain)
{
    give_storage(kName, pack(GLES_INDEX_U16, {5, 2, 9, 0}));
    // The second round shows that a failure is not remembered as an answer: the same request scans
    // again and records the error again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(get(0, 3, GLES_INDEX_U16, -3), nullptr);
        EXPECT_EQ(take_error(b_), kNegative);
        EXPECT_FALSE(cached(0, 6, GLES_INDEX_U16, -3));
    }
    // The fourth index, 0, lies outside the range. Scanning it as well would give 0 - 2 and fail,
    // so success also shows that the count is respected.
    const gles_index_range_entry *range = get(0, 3, GLES_INDEX_U16, -2);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->minimum, 0u);
    EXPECT_EQ(range->maximum, 7u);
    EXPECT_TRUE(cached(0, 6, GLES_INDEX_U16, -2));
}

TEST_F(GlesIndexRangeTest, AMappedBufferCannotBeScanned)
{
    give_storage(kName, pack(GLES_INDEX_U8, {1, 2, 3, 4}));
    // Synced here, before the flag is set, because the calls below go to gles_index_range_get
    // directly and not through get.
    gles_buffer_sync(buffer_);
    buffer_->mapped = 1;
    EXPECT_EQ(gles_index_range_get(b_, buffer_, 0, 4, GLES_INDEX_U8, 0), nullptr);
    EXPECT_EQ(take_error(b_), Error(GLES_ERROR_INVALID_OPERATION, "the buffer is already mapped"));
    EXPECT_FALSE(cached(0, 4, GLES_INDEX_U8));
    // A persistent mapping lets the CPU read.
    buffer_->map_persistent = 1; // mapped with GL_MAP_PERSISTENT_BIT_EXT
    const gles_index_range_entry *range = gles_index_range_get(b_, buffer_, 0, 4, GLES_INDEX_U8, 0);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->maximum, 4u);
    // The mapping exists only as flags set by this test, so the test also takes the flag back.
    buffer_->mapped = 0;
}

TEST_F(GlesIndexRangeTest, ASubRangeChangeRescansOnlyTheOverlappingEntries)
{
    std::vector<uint32_t> indices(64, 0);
    for (uint32_t i = 0; i < 64; ++i)
        indices[i] = i;
    give_storage(kName, pack(GLES_INDEX_U16, indices));
    // Two ranges fit the first capacity, so the second lookup does not grow the cache and both
    // pointers can be read afterwards.
    const gles_index_range_entry *first = get(0, 8, GLES_INDEX_U16);
    const gles_index_range_entry *second = get(64, 8, GLES_INDEX_U16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->maximum, 7u);
    // Offset 64 is index 32, so these eight indices run from 32 to 39.
    EXPECT_EQ(second->maximum, 39u);

    // Bytes 0..15 change through the other context; those at 64 change
    // unannounced, which only a rescan would see.
    write_bytes(kName, 0, pack(GLES_INDEX_U16, {100, 1, 1, 1, 1, 1, 1, 1}));
    write_bytes(kName, 64, pack(GLES_INDEX_U16, {500}), false);
    const gles_index_range_entry *first_again = get(0, 8, GLES_INDEX_U16);
    const gles_index_range_entry *second_again = get(64, 8, GLES_INDEX_U16);
    ASSERT_NE(first_again, nullptr);
    ASSERT_NE(second_again, nullptr);
    EXPECT_EQ(first_again->maximum, 100u);
    EXPECT_EQ(first_again->minimum, 1u);
    // The old maximum, although 500 is now stored at byte 64, shows that this entry was kept and
    // not scanned again.
    EXPECT_EQ(second_again->maximum, 39u);

    // A context that misses two changes drops everything.
    write_bytes(kName, 0, pack(GLES_INDEX_U16, {2}));
    // Both writes happen before the next sync and neither touches byte 64. Seeing 500 afterwards
    // therefore means that the untouched entry was dropped too.
    write_bytes(kName, 2, pack(GLES_INDEX_U16, {3}));
    EXPECT_EQ(get(64, 8, GLES_INDEX_U16)->maximum, 500u);
    // So does one change over the whole buffer.
    std::vector<uint32_t> small(64, 4);
    give_storage(kName, pack(GLES_INDEX_U16, small));
    EXPECT_EQ(get(64, 8, GLES_INDEX_U16)->maximum, 4u);
}

TEST_F(GlesIndexRangeTest, InvalidationDropsOverlapsToTheBack)
{
    give_storage(kName, std::vector<uint8_t>(256, 1));
    ASSERT_NE(get(0, 16, GLES_INDEX_U8), nullptr);
    ASSERT_NE(get(16, 16, GLES_INDEX_U8), nullptr);
    ASSERT_NE(get(64, 16, GLES_INDEX_U8), nullptr);
    ASSERT_NE(get(32, 16, GLES_INDEX_U8), nullptr);
    // Bytes 8 to 23 cut into the first two ranges and end before the one at 32.
    gles_index_range_cache_invalidate_range(buffer_, 8, 16);
    EXPECT_FALSE(cached(0, 16, GLES_INDEX_U8));
    EXPECT_FALSE(cached(16, 16, GLES_INDEX_U8));
    EXPECT_TRUE(cached(32, 16, GLES_INDEX_U8));
    EXPECT_TRUE(cached(64, 16, GLES_INDEX_U8));
    // Dropped entries move to the tail with their key cleared, which is the end that reuse starts
    // from.
    EXPECT_EQ(buffer_->range_cache.tail->key, 0u);
    // Ranges that only touch are kept; an end "to the end" reaches them all.
    gles_index_range_cache_invalidate_range(buffer_, 48, 16);
    EXPECT_TRUE(cached(32, 16, GLES_INDEX_U8));
    EXPECT_TRUE(cached(64, 16, GLES_INDEX_U8));
    gles_index_range_cache_invalidate_range(buffer_, 40, GLES_BUFFER_CHANGE_WHOLE);
    EXPECT_FALSE(cached(32, 16, GLES_INDEX_U8));
    EXPECT_FALSE(cached(64, 16, GLES_INDEX_U8));
}

TEST_F(GlesIndexRangeTest, TheCacheGrowsToItsLimitThenEvictsTheLeastRecentlyUsed)
{
    // The buffer must be longer than GLES_INDEX_RANGE_CACHE_MAX bytes, since the test reads one
    // index at that offset to overfill the cache.
    give_storage(kName, std::vector<uint8_t>(2048, 3));
    uint32_t capacity = GLES_INDEX_RANGE_CACHE_FIRST;
    for (uint32_t i = 0; i < GLES_INDEX_RANGE_CACHE_MAX; ++i) {
        ASSERT_NE(get(i, 1, GLES_INDEX_U8), nullptr) << i;
        // Doubling only once every entry is in use.
        uint32_t expected = capacity;
        // Starting from two entries, the third range needs 4 and the fifth needs 8; in between the
        // capacity must stand still.
        while (expected < i + 1)
            expected *= 2;
        EXPECT_EQ(buffer_->range_cache.capacity, expected) << i;
    }
    EXPECT_EQ(buffer_->range_cache.capacity, GLES_INDEX_RANGE_CACHE_MAX);
    // Range 0 is used again, so range 1 is the least recently used.
    ASSERT_NE(get(0, 1, GLES_INDEX_U8), nullptr);
    // One range more than the limit: the cache cannot grow, so this has to reuse the entry at the
    // tail.
    ASSERT_NE(get(GLES_INDEX_RANGE_CACHE_MAX, 1, GLES_INDEX_U8), nullptr);
    EXPECT_EQ(buffer_->range_cache.capacity, GLES_INDEX_RANGE_CACHE_MAX);
    EXPECT_FALSE(cached(1, 1, GLES_INDEX_U8));
    EXPECT_TRUE(cached(0, 1, GLES_INDEX_U8));
    EXPECT_TRUE(cached(2, 1, GLES_INDEX_U8));
    EXPECT_TRUE(cached(GLES_INDEX_RANGE_CACHE_MAX, 1, GLES_INDEX_U8));
    // Every range of the full cache still answers from its own entry.
    for (uint32_t i = 2; i <= GLES_INDEX_RANGE_CACHE_MAX; i += 97) {
        const gles_index_range_entry *entry = get(i, 1, GLES_INDEX_U8);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->offset, i);
        EXPECT_EQ(entry->maximum, 3u);
    }
    EXPECT_EQ(take_error(b_), kNoError);
}

TEST_F(GlesIndexRangeTest, RepeatedRangesKeepTheirEntryAndOthersTellBaseAndTypeApart)
{
    give_storage(kName, pack(GLES_INDEX_U8, {9, 4, 6, 0xFF}));
    const gles_index_range_entry *plain = get(0, 4, GLES_INDEX_U8);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(get(0, 4, GLES_INDEX_U8), plain);
    EXPECT_EQ(buffer_->range_cache.head, plain);
    EXPECT_EQ(plain->maximum, 0xFFu);
    // Growing the cache moves its entries: only the latest answers are read.
    ASSERT_NE(get(0, 4, GLES_INDEX_U8 + GLES_INDEX_RESTART), nullptr);
    // The third distinct key exceeds the first capacity, so the cache grows here and plain must
    // not be read any more.
    const gles_index_range_entry *based = get(0, 4, GLES_INDEX_U8, 5);
    ASSERT_NE(based, nullptr);
    EXPECT_EQ(get(0, 4, GLES_INDEX_U8 + GLES_INDEX_RESTART)->maximum, 9u);
    based = get(0, 4, GLES_INDEX_U8, 5);
    EXPECT_EQ(based->minimum, 4u + 5u);
    // The sum is 260, which shows that the base is added in full width and not within the byte of
    // the index.
    EXPECT_EQ(based->maximum, 0xFFu + 5u);
}

TEST_F(GlesIndexRangeTest, ARangeWhoseKeyCollidesTakesTheEntryOver)
{
    const uint32_t first = 8, second = 40;
    std::vector<uint8_t> bytes(64, 0);
    bytes[first] = 11;
    bytes[second] = 22;
    give_storage(kName, bytes);
    gles_index_range_entry *a = const_cast<gles_index_range_entry *>(get(first, 1, GLES_INDEX_U8));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->maximum, 11u);
    // Keys are 32-bit hashes, and structured ranges rarely collide: the
    // entry is filed under the second range's key as a collision would.
    gles_index_range_cache *cache = &buffer_->range_cache;
    uint32_t key = gles_index_range_key(GLES_INDEX_U8, second, 1, 0);
    // The map entry has to go while the old key is still at hand. Changing the key first would
    // leave the first range filed in the map as well.
    ASSERT_EQ(cutils_ptrdict_remove(&cache->map, a->key, nullptr), 0u);
    a->key = key;
    ASSERT_EQ(cutils_ptrdict_insert(&cache->map, key, a), 0u);
    const gles_index_range_entry *b = get(second, 1, GLES_INDEX_U8);
    // The entry is the second range's now, with its own scan.
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->offset, second);
    EXPECT_EQ(b->maximum, 22u);
    EXPECT_FALSE(cached(first, 1, GLES_INDEX_U8));
    EXPECT_EQ(get(first, 1, GLES_INDEX_U8)->maximum, 11u);
    // The first range was scanned into the other of the two entries, so the takeover used up no
    // additional one.
    EXPECT_EQ(buffer_->range_cache.capacity, GLES_INDEX_RANGE_CACHE_FIRST);
}

} // namespace
