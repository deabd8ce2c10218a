#ifndef VEXA_CUTILS_HISTOGRAM_H
#define VEXA_CUTILS_HISTOGRAM_H

// Size histogram with lock-free per-bucket counters; every memory channel
// is one.

#include <stdint.h>

// Sizes have at most 64 significant bits, so 65 buckets cover every
// bit length.
#define CUTILS_HISTOGRAM_MAX_BUCKETS 65

struct cutils_histogram;
typedef uint32_t (*cutils_histogram_bucket_fn)(const cutils_histogram *hist, uint64_t size);

struct cutils_histogram_bucket {
    uint64_t count;
    uint64_t bytes;
};

struct cutils_histogram {
    cutils_histogram_bucket_fn bucket_fn;
    uint64_t reserved;
    const char *name;
    uint16_t bucket_count;
    cutils_histogram_bucket buckets[CUTILS_HISTOGRAM_MAX_BUCKETS];
};

// bucket_count is limited to CUTILS_HISTOGRAM_MAX_BUCKETS.
void cutils_histogram_init(cutils_histogram *hist, const char *name, uint16_t bucket_count,
                           cutils_histogram_bucket_fn bucket_fn);
void cutils_histogram_add(cutils_histogram *hist, uint64_t size);
void cutils_histogram_sub(cutils_histogram *hist, uint64_t size);
uint32_t cutils_histogram_bucket_bitlen(const cutils_histogram *hist, uint64_t size);

#endif
