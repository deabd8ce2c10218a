// Scratch-storage caches and reservations.

#include "cl/src/vexa_vcl_storage_cache.h"

#include <string.h>

#include "cl/src/vexa_vcl_array.h"
#include "cl/src/vexa_vcl_gpu_props.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// Hands out GPU scratch blocks by use count. A reserve call works out a total size from the need
// per group or thread and the core count, then either adds a use to a live block that is large
// enough or fills an idle record with a new allocation. Records stay in the cache's array until
// the cache is torn down, while the GPU memory they describe is freed when the last use goes. The
// cache mutex guards the records, their counts and the retained block; a caller's reservation has
// no lock of its own.
constexpr uint32_t vclp_initial_records = 5;
constexpr uint32_t vclp_log2_alignment = 12;
// Equals 3 << (31 - 1), which size base 1 and scale 31 encode.
constexpr uint64_t vclp_largest_workgroup_size = 3ull << 30;

// Zeroed, so the record starts with no uses, the mark by which vclp_free_record knows an idle one.
// Until vclp_record_append succeeds it belongs to the caller.
vcl_storage_block *vclp_record_new(vcl_storage_cache *cache)
{
    auto *record = static_cast<vcl_storage_block *>(
        cmem_heap_alloc(&vclp_state(cache->ctx)->memory.heap, sizeof(vcl_storage_block)));
    if (record != nullptr) {
        memset(record, 0, sizeof *record);
        record->cache = cache;
    }
    return record;
}

// On false the cache's pointer and count are unchanged and the record is still the caller's to
// free.
bool vclp_record_append(vcl_storage_cache *cache, vcl_storage_block *record)
{
    void *grown = vcl_array_reserve(cache->ctx, cache->records, cache->record_count, sizeof *cache->records);
    if (grown == nullptr)
        return false;
    cache->records = static_cast<vcl_storage_block **>(grown);
    cache->records[cache->record_count++] = record;
    return true;
}

// The record keeps no trace of the memory it held.
void vclp_block_free(vcl_storage_block *block)
{
    cmem_gpu_mem_free(&block->memory);
    block->memory = cmem_gpu_mem{};
}

// With the cache mutex held.
void vclp_block_put(vcl_storage_block *block)
{
    if (--block->uses == 0)
        vclp_block_free(block);
}

// With the cache mutex held: a record free for a new block.
vcl_storage_block *vclp_free_record(vcl_storage_cache *cache, uint32_t *status)
{
    // A record whose GPU allocation failed also still has a count of 0, so it is found here again.
    for (uint32_t i = 0; i < cache->record_count; i++) {
        if (cache->records[i]->uses == 0)
            return cache->records[i];
    }
    vcl_storage_block *record = vclp_record_new(cache);
    if (record == nullptr || !vclp_record_append(cache, record)) {
        cmem_heap_free(record);
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    return record;
}

// *out = value << shift, false when bits would be lost.
bool vclp_shift_checked(uint64_t value, uint32_t shift, uint64_t *out)
{
    // Bit length plus shift is the width of the result: 5 has 3 bits, so a shift of 61 needs
    // exactly 64 and passes, while 62 fails. Shifts of 64 or more are undefined in C++ and are
    // turned away first.
    if (shift >= 64 || (value != 0 && vcl_bit_length(value) + shift > 64))
        return false;
    *out = value << shift;
    return true;
}

uint32_t vclp_core_count(vcl_storage_cache *cache)
{
    return vcl_gpu_core_count(base_get_gpu_props(cache->ctx));
}

} // namespace

uint32_t vcl_storage_cache_init(vcl_storage_cache *cache, cctx_device_context *ctx, cmem_gpu_heap *normal_heap,
                                cmem_gpu_heap *protected_heap)
{
    // Cleared before anything can fail, since vcl_storage_cache_term also runs on a half-filled
    // cache and goes by retained and record_count.
    memset(cache, 0, sizeof *cache);
    cache->ctx = ctx;
    cache->normal_heap = normal_heap;
    cache->protected_heap = protected_heap;
    cache->log2_alignment = vclp_log2_alignment;
    // Returns without vcl_storage_cache_term, which would destroy a mutex that was never made.
    if (pthread_mutex_init(&cache->mutex, nullptr) != 0)
        return VCL_STATUS_OUT_OF_RESOURCES;
    for (uint32_t i = 0; i < vclp_initial_records; i++) {
        vcl_storage_block *record = vclp_record_new(cache);
        if (record == nullptr || !vclp_record_append(cache, record)) {
            cmem_heap_free(record);
            vcl_storage_cache_term(cache);
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    return VCL_STATUS_SUCCESS;
}

// Runs without the mutex, so no other thread may be using the cache, and no reservation with a
// block may be dropped or copied afterwards: the records they point to are freed here.
void vcl_storage_cache_term(vcl_storage_cache *cache)
{
    if (cache->retained != nullptr)
        vclp_block_put(cache->retained);
    cache->retained = nullptr;
    for (uint32_t i = 0; i < cache->record_count; i++) {
        // A reservation left behind loses its block with the cache.
        vclp_block_free(cache->records[i]);
        cmem_heap_free(cache->records[i]);
    }
    vcl_array_free(cache->records);
    cache->records = nullptr;
    cache->record_count = 0;
    pthread_mutex_destroy(&cache->mutex);
}

uint32_t vcl_storage_cache_reserve(vcl_storage_cache *cache, uint64_t size, bool is_protected,
                                   vcl_storage_reservation *reservation)
{
    // Done before locking, because the drop may take this same mutex and a default mutex is not
    // recursive.
    vcl_storage_cache_drop(reservation);
    uint32_t status = VCL_STATUS_SUCCESS;
    vcl_storage_block *block = nullptr;
    pthread_mutex_lock(&cache->mutex);
    // Takes the first fit, not the smallest. Idle records are passed over, as their size is left
    // over from memory already freed.
    for (uint32_t i = 0; i < cache->record_count && block == nullptr; i++) {
        vcl_storage_block *b = cache->records[i];
        if (b->uses > 0 && b->size >= size && b->is_protected == is_protected)
            block = b;
    }
    if (block != nullptr) {
        block->uses++;
    } else {
        cmem_gpu_heap *heap = is_protected ? cache->protected_heap : cache->normal_heap;
        block = heap != nullptr ? vclp_free_record(cache, &status) : nullptr;
        if (heap == nullptr)
            status = VCL_STATUS_OUT_OF_RESOURCES;
        // A size of 0 allocates one byte, so the reservation still gets a block. After a failure
        // the record keeps its count of 0 and can be reused.
        if (block != nullptr &&
            cmem_gpu_heap_alloc(heap, &block->memory, size != 0 ? size : 1, cache->log2_alignment) != 0) {
            block = nullptr;
            status = VCL_STATUS_OUT_OF_RESOURCES;
        }
        if (block != nullptr) {
            block->uses = 1;
            block->size = size;
            block->is_protected = is_protected;
        }
    }
    // The largest block of at most 16 MiB outlives its reservations.
    if (block != nullptr && block->size <= VCL_STORAGE_RETAIN_LIMIT &&
        (cache->retained == nullptr || block->size > cache->retained->size)) {
        // With a 4 MiB block retained, an 8 MiB one takes its place here, and the 4 MiB block is
        // freed unless a reservation still uses it.
        block->uses++;
        if (cache->retained != nullptr)
            vclp_block_put(cache->retained);
        cache->retained = block;
    }
    pthread_mutex_unlock(&cache->mutex);
    if (block == nullptr)
        return status;
    reservation->block = block;
    reservation->cache = cache;
    reservation->is_protected = is_protected;
    return VCL_STATUS_SUCCESS;
}

void vcl_storage_cache_drop(vcl_storage_reservation *reservation)
{
    vcl_storage_block *block = reservation->block;
    if (block == nullptr)
        return;
    pthread_mutex_lock(&block->cache->mutex);
    vclp_block_put(block);
    // The put frees at most the GPU memory, never the record, so block->cache can still be read.
    pthread_mutex_unlock(&block->cache->mutex);
    reservation->block = nullptr;
}

void vcl_storage_cache_copy(vcl_storage_reservation *reservation, const vcl_storage_reservation *from)
{
    // A self-copy would otherwise drop its own block first.
    if (reservation == from)
        return;
    vcl_storage_cache_drop(reservation);
    *reservation = *from;
    vcl_storage_block *block = reservation->block;
    if (block != nullptr) {
        // Until the count rises here only the use held by `from` keeps the block live, so `from`
        // must not be dropped meanwhile.
        pthread_mutex_lock(&block->cache->mutex);
        block->uses++;
        pthread_mutex_unlock(&block->cache->mutex);
    }
}

uint32_t vcl_storage_encode_size(uint64_t bytes, uint32_t *size_base, uint32_t *size_scale, uint64_t *encoded)
{
    if (bytes == 0 || bytes > vclp_largest_workgroup_size)
        return VCL_STATUS_OUT_OF_RESOURCES;
    uint32_t e, scale;
    if (bytes < 4) {
        // 2 to the bit length: 1 -> 2, 2 and 3 -> 4.
        e = 0;
        scale = vcl_bit_length(bytes) + 1;
    } else {
        // k is at least 2 here, so m >> 2 is exact. For 100 bytes k is 6 and m is 64; 64, 80 and
        // 96 are too small, so 112 is taken with e = 3 and scale 5, that is 7 << 4.
        uint32_t k = vcl_bit_length(bytes) - 1;
        uint64_t m = 1ull << k;
        struct {
            uint64_t value;
            uint32_t e, scale;
        } const steps[] = {
            {m, 0, k + 1}, {5 * (m >> 2), 2, k - 1}, {3 * (m >> 1), 1, k}, {7 * (m >> 2), 3, k - 1}, {2 * m, 0, k + 2},
        };
        e = 0;
        scale = 0;
        for (const auto &step : steps) {
            if (step.value >= bytes) {
                e = step.e;
                scale = step.scale;
                break;
            }
        }
        // The scale field ends at 31: what would need 32 (2^31 itself, and
        // the sizes just below it that would round up to it) takes the next
        // size the field can hold, 1.5 x 2^31.
        if (scale > 31) {
            e = 1;
            scale = 31;
        }
    }
    *size_base = e;
    *size_scale = scale;
    *encoded = static_cast<uint64_t>(2 * e + 1) << (scale - 1);
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_storage_reserve_workgroup(vcl_storage_cache *cache, vcl_storage_reservation *reservation, uint64_t bytes,
                                       uint32_t work_group_size, uint32_t threads, bool is_protected)
{
    vcl_storage_cache_drop(reservation);
    reservation->cache = cache;
    reservation->threads = threads;
    reservation->work_group_size = work_group_size;
    reservation->bytes = bytes;
    reservation->is_protected = is_protected;
    reservation->size_base = 0;
    reservation->size_scale = 0;
    reservation->instances_log2 = 0;
    if (bytes == 0)
        return VCL_STATUS_SUCCESS;
    uint64_t encoded;
    uint32_t status = vcl_storage_encode_size(bytes, &reservation->size_base, &reservation->size_scale, &encoded);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    // Instances of the work-group resident at once.
    uint64_t group = (static_cast<uint64_t>(work_group_size) + 7) & ~7ull;
    // Groups are rounded up to 8 threads, then the division rounds up: 100 threads in groups of 20
    // count as groups of 24, giving 99 / 24 + 1 = 5.
    uint64_t instances = work_group_size == 0 || threads == 0 ? 1 : (threads - 1) / group + 1;
    reservation->instances_log2 = vcl_bit_length(instances);
    uint64_t per_core;
    uint64_t total;
    if (!vclp_shift_checked(encoded, reservation->instances_log2, &per_core) ||
        vcl_size_mul(&total, per_core, vclp_core_count(cache)) != VCL_STATUS_SUCCESS)
        return VCL_STATUS_OUT_OF_RESOURCES;
    // This call sets only block, cache and is_protected on the reservation, so the size fields
    // filled in above survive.
    return vcl_storage_cache_reserve(cache, total, is_protected, reservation);
}

uint32_t vcl_storage_reserve_thread(vcl_storage_cache *cache, vcl_storage_reservation *reservation, uint32_t size_code,
                                    bool is_protected)
{
    vcl_storage_cache_drop(reservation);
    reservation->cache = cache;
    reservation->size_code = size_code;
    reservation->is_protected = is_protected;
    const base_gpu_props *props = base_get_gpu_props(cache->ctx);
    uint64_t smallest;
    uint64_t total;
    // With 8 slots, 4 cores and size code 3, 8 * 16 * 4 = 512 bytes are shifted to 4096, which is
    // 128 per slot.
    if (vcl_size_mul(&smallest, static_cast<uint64_t>(vcl_gpu_thread_storage_slots(props)) * 16,
                     vclp_core_count(cache)) != VCL_STATUS_SUCCESS ||
        !vclp_shift_checked(smallest, size_code, &total))
        return VCL_STATUS_OUT_OF_RESOURCES;
    return vcl_storage_cache_reserve(cache, total, is_protected, reservation);
}

vcl_workgroup_descriptor_fields vcl_storage_workgroup_fields(const vcl_storage_reservation *reservation)
{
    if (reservation->block == nullptr)
        return {0, 0, 0, 31};
    return {reservation->block->memory.address, reservation->size_base, reservation->size_scale,
            reservation->instances_log2};
}
