/*
 * Checks that the histogram sorts sizes into buckets by bit length, and that adds and subs from
 * several threads lose no update.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cutils/vexa_cutils_histogram.h"

namespace {

TEST(CutilsHistogram, BitLengthBuckets)
{
    cutils_histogram h;
    cutils_histogram_init(&h, "test", 64, cutils_histogram_bucket_bitlen);
    struct Case {
        uint64_t size;
        uint32_t bucket;
    };
    // The bucket is the number of bits needed to write the size: 4095 needs 12, 4096 needs 13.
    // Index 63 is the last of 64, so 64-bit sizes share it with 63-bit ones.
    const Case cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4095, 12}, {4096, 13}, {1ull << 62, 63}, {1ull << 63, 63}, {~0ull, 63},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cutils_histogram_bucket_bitlen(&h, c.size), c.bucket) << c.size;

    cutils_histogram small;
    cutils_histogram_init(&small, "small", 4, cutils_histogram_bucket_bitlen);
    EXPECT_EQ(cutils_histogram_bucket_bitlen(&small, 7), 3u);
    // 1000 has bit length 10 and is clamped to the last of the four buckets.
    EXPECT_EQ(cutils_histogram_bucket_bitlen(&small, 1000), 3u);
}

TEST(CutilsHistogram, ConcurrentAddAndSubBalance)
{
    cutils_histogram h;
    cutils_histogram_init(&h, "channel", 64, cutils_histogram_bucket_bitlen);
    EXPECT_STREQ(h.name, "channel");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&h, t] {
            for (int i = 0; i < 10000; i++) {
                cutils_histogram_add(&h, 4096);
                cutils_histogram_add(&h, static_cast<uint64_t>(t) + 100);
                cutils_histogram_sub(&h, 4096);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    // Each thread pairs its adds of 4096 with subs, so a remainder here means a lost update.
    EXPECT_EQ(h.buckets[13].count, 0u);
    EXPECT_EQ(h.buckets[13].bytes, 0u);
    // Sizes 100..107 all have bit length 7.
    EXPECT_EQ(h.buckets[7].count, 80000u);
    EXPECT_EQ(h.buckets[7].bytes, 10000u * (100 + 101 + 102 + 103 + 104 + 105 + 106 + 107));
}

} // namespace
