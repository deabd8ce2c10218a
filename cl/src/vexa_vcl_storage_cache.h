#ifndef VEXA_VCL_STORAGE_CACHE_H
#define VEXA_VCL_STORAGE_CACHE_H

// Dispatch scratch storage: the GPU blocks of thread storage (each thread's
// private stack) and workgroup storage (the local memory of the
// work-groups resident at once), handed out, shared and kept by a cache per
// kind and per-context device data, and the size encoding of workgroup
// storage in a payload's local-storage descriptor.

#include <pthread.h>
#include <stdint.h>

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem_gpu.h"

struct vcl_storage_cache;

struct vcl_storage_block {
    vcl_storage_cache *cache;
    cmem_gpu_mem memory; // empty while the record waits for reuse
    uint32_t uses;
    bool is_protected;
    uint64_t size;
};

// The largest block of at most this size stays in the cache between
// dispatches.
#define VCL_STORAGE_RETAIN_LIMIT 0x1000000ull

struct vcl_storage_cache {
    cctx_device_context *ctx;
    // The heaps of the per-context device data: blocks come from the
    // normal or the protected scratch heap.
    cmem_gpu_heap *normal_heap;
    cmem_gpu_heap *protected_heap;
    vcl_storage_block **records; // growable array
    uint32_t record_count;
    vcl_storage_block *retained; // holds one use of its own
    pthread_mutex_t mutex;
    uint32_t log2_alignment; // 12: 4096-byte blocks
};

// A payload's hold on a block of one cache, with the size fields it was
// made for: the workgroup fields (threads t, work-group size w, encoded size
// base e and scale, instance count log2, byte size a) or the thread-storage
// size code (log2 of the per-thread size in 16-byte units).
struct vcl_storage_reservation {
    vcl_storage_block *block;
    vcl_storage_cache *cache;
    uint32_t threads;
    uint32_t work_group_size;
    uint32_t size_base;
    uint32_t size_scale;
    uint32_t instances_log2;
    uint64_t bytes;
    uint32_t size_code;
    bool is_protected;
};

// Five empty records: 0, 1 when the mutex cannot be made, 2 when memory
// runs out.
uint32_t vcl_storage_cache_init(vcl_storage_cache *cache, cctx_device_context *ctx, cmem_gpu_heap *normal_heap,
                                cmem_gpu_heap *protected_heap);
// Drops the retained block's use and frees the records.
void vcl_storage_cache_term(vcl_storage_cache *cache);

// A use of a block of at least `size` bytes: a live block that fits is
// shared, else one is allocated. 0, or 1 when GPU memory runs out.
uint32_t vcl_storage_cache_reserve(vcl_storage_cache *cache, uint64_t size, bool is_protected,
                                   vcl_storage_reservation *reservation);
// Gives the block's use back (freed at the last) and empties the
// reservation; an empty one is left alone.
void vcl_storage_cache_drop(vcl_storage_reservation *reservation);
// `reservation` becomes a copy of `from`, with a use of its block.
void vcl_storage_cache_copy(vcl_storage_reservation *reservation, const vcl_storage_reservation *from);

// The encoding of a workgroup-storage size a > 0 as (2e + 1) << (scale - 1):
// the smallest of m, 1.25m, 1.5m, 1.75m and 2m not below a (m the largest
// power of two not above a). 0, or 1 for sizes beyond 3 << 30.
uint32_t vcl_storage_encode_size(uint64_t bytes, uint32_t *size_base, uint32_t *size_scale, uint64_t *encoded);

// Workgroup storage of `bytes` per work-group of `work_group_size` for
// `threads` threads, from the workgroup-storage cache; nothing when `bytes`
// is 0. 0, or 1.
uint32_t vcl_storage_reserve_workgroup(vcl_storage_cache *cache, vcl_storage_reservation *reservation, uint64_t bytes,
                                       uint32_t work_group_size, uint32_t threads, bool is_protected);
// Thread storage of 16 << size_code bytes per thread, from the
// thread-storage cache. 0, or 1.
uint32_t vcl_storage_reserve_thread(vcl_storage_cache *cache, vcl_storage_reservation *reservation, uint32_t size_code,
                                    bool is_protected);

// The workgroup fields of the local-storage descriptor: the block's
// address, e, scale and instance count log2, or 0, 0, 0 and 31 without a
// block.
struct vcl_workgroup_descriptor_fields {
    uint64_t address;
    uint32_t size_base;
    uint32_t size_scale;
    uint32_t instances_log2;
};
vcl_workgroup_descriptor_fields vcl_storage_workgroup_fields(const vcl_storage_reservation *reservation);

#endif
