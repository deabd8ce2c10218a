/*
 * Counts items and their bytes in buckets picked by the histogram's own callback. Add and sub
 * update the two counters with separate relaxed atomics, so a concurrent reader may see one
 * changed without the other.
 */
#include "cutils/vexa_cutils_histogram.h"

#include <cstring>

void cutils_histogram_init(cutils_histogram *hist, const char *name, uint16_t bucket_count,
                           cutils_histogram_bucket_fn bucket_fn)
{
    if (bucket_count > CUTILS_HISTOGRAM_MAX_BUCKETS)
        bucket_count = CUTILS_HISTOGRAM_MAX_BUCKETS;
    hist->bucket_fn = bucket_fn;
    hist->reserved = 0;
    hist->name = name;
    hist->bucket_count = bucket_count;
    memset(hist->buckets, 0, sizeof hist->buckets);
}

void cutils_histogram_add(cutils_histogram *hist, uint64_t size)
{
    // The callback's result is used as an index unchecked, so it must stay below the array size.
    cutils_histogram_bucket *b = &hist->buckets[hist->bucket_fn(hist, size)];
    __atomic_fetch_add(&b->count, 1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&b->bytes, size, __ATOMIC_RELAXED);
}

// Must be given the size that was added, or another bucket is decremented and can wrap below zero.
void cutils_histogram_sub(cutils_histogram *hist, uint64_t size)
{
    cutils_histogram_bucket *b = &hist->buckets[hist->bucket_fn(hist, size)];
    __atomic_fetch_sub(&b->count, 1, __ATOMIC_RELAXED);
    __atomic_fetch_sub(&b->bytes, size, __ATOMIC_RELAXED);
}

uint32_t cutils_histogram_bucket_bitlen(const cutils_histogram *hist, uint64_t size)
{
    // __builtin_clzll is undefined for 0, hence the separate case. Size 4096 has 13 bits and lands
    // in bucket 13, or in the last one if there are fewer.
    uint32_t bits = size == 0 ? 0u : 64u - static_cast<uint32_t>(__builtin_clzll(size));
    uint32_t last = hist->bucket_count - 1u;
    return bits < last ? bits : last;
}
