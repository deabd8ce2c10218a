// Query pools and reading their results back.

#include <string.h>

#include "gfx/core/vexa_gfx_query_pool.h"

namespace {

// A pool is a mapped block of GPU memory cut into stride-sized results, with one slot per query
// pointing at its own block. Init builds the memory, the mapping and the slots in that order, and
// term takes them down in reverse. A pool must be cleared before init, because term decides by
// null pointers what was built, even after init failed halfway. Reading results goes through the
// slots and packs their values into the caller's entries.
uint32_t gfxp_value_count(uint32_t type)
{
    return type == GFX_QUERY_TYPE_TWO_VALUES ? 2 : 1;
}

// The index counts values, not bytes: index 1 lands at byte 4 in 32-bit mode and at byte 8 in
// 64-bit mode. A value of 0x100000005 is stored as 0xffffffff in 32-bit mode instead of wrapping
// to 5. Copying with memcpy puts no alignment demand on the entry.
void gfxp_put(uint8_t *entry, uint32_t index, uint64_t value, bool is_32bit)
{
    if (is_32bit) {
        uint32_t v = value > 0xffffffffull ? 0xffffffffu : static_cast<uint32_t>(value);
        memcpy(entry + 4 * index, &v, sizeof v);
    } else {
        memcpy(entry + 8 * index, &value, sizeof value);
    }
}

} // namespace

uint64_t gfx_device_query_result_size(const gfx_device *device, uint32_t type)
{
    return gfx_query_result_stride(device, static_cast<uint8_t>(type));
}

void gfx_query_pool_clear(gfx_query_pool *pool)
{
    memset(pool, 0, sizeof *pool);
}

uint32_t gfx_query_pool_init(gfx_query_pool *pool, gfx_backend_context *context, uint32_t type, uint32_t count,
                             const gfx_host_allocator *allocator)
{
    pool->type = type;
    pool->count = count;
    pool->allocator = *allocator;
    if (count == 0)
        return GFX_STATUS_OK;
    const uint32_t alignment = static_cast<uint32_t>(gfx_query_result_alignment(static_cast<uint8_t>(type)));
    pool->stride = gfx_device_query_result_size(context->device, type);
    // Types without a result have blocks of 0 bytes; their slots still need
    // an address, which marks them initialised.
    uint64_t size = pool->stride * count;
    if (size == 0)
        size = alignment;
    if (gfx_context_alloc_memory(context, GFX_ALLOC_UNCACHED, size, alignment, &pool->results) != GFX_STATUS_OK)
        return GFX_STATUS_OUT_OF_GPU_MEMORY;
    if (gfx_memory_map(&pool->results, 0, size, &pool->mapping) != GFX_STATUS_OK || pool->mapping.cpu == nullptr) {
        // Term releases the mapping when its CPU pointer is set, so a failed mapping must leave
        // none behind.
        memset(&pool->mapping, 0, sizeof pool->mapping);
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    }
    pool->slots = static_cast<gfx_query_slot *>(gfx_host_alloc(allocator, count * sizeof(gfx_query_slot), 8));
    if (pool->slots == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    // Every slot is cleared before the first is initialised, because term visits all of them even
    // when a later slot's init fails.
    for (uint32_t i = 0; i < count; i++)
        gfx_query_slot_clear(&pool->slots[i]);
    // Slots hold CPU addresses within the mapping; with a stride of 16, slot 3 gets the base plus
    // 48. Result reading turns that address back into a pointer.
    const uint64_t results = reinterpret_cast<uint64_t>(pool->mapping.cpu);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t status = gfx_query_slot_init(&pool->slots[i], context->device, static_cast<uint8_t>(type),
                                              results + i * pool->stride);
        if (status != GFX_STATUS_OK)
            return status;
    }
    return GFX_STATUS_OK;
}

void gfx_query_pool_term(gfx_query_pool *pool)
{
    if (pool->slots != nullptr) {
        for (uint32_t i = 0; i < pool->count; i++)
            gfx_query_slot_term(&pool->slots[i]);
        gfx_host_free(&pool->allocator, pool->slots);
    }
    // The mapping goes before the memory beneath it.
    if (pool->mapping.cpu != nullptr)
        cmem_mapping_release(&pool->mapping);
    gfx_memory_free(&pool->results);
    gfx_query_pool_clear(pool);
}

uint32_t gfx_query_pool_get_results(gfx_query_pool *pool, void *destination, const gfx_query_range *range, bool wait,
                                    uint32_t *written)
{
    *written = 0;
    if (range->count == 0)
        return GFX_STATUS_OK;
    // Testing first on its own keeps the subtraction from wrapping. In a pool of 8, first 6 with
    // count 3 fails because only 2 remain, and a count of 0xffffffff fails too, where a 32-bit sum
    // would wrap to 5 and pass.
    if (range->first >= pool->count || range->count > pool->count - range->first || pool->slots == nullptr)
        return GFX_STATUS_FAILED;
    uint32_t values_per_query = gfxp_value_count(pool->type);
    uint8_t *entry = static_cast<uint8_t *>(destination);
    for (uint32_t i = 0; i < range->count; i++, entry += range->stride) {
        gfx_query_slot *slot = &pool->slots[range->first + i];
        if (wait) {
            uint32_t status = gfx_query_slot_wait(slot);
            if (status != GFX_STATUS_OK)
                return status;
        }
        uint64_t values[2];
        const uint8_t available =
            gfx_query_slot_read(slot, values, reinterpret_cast<const void *>(slot->block_address));
        // Without the partial flag, an unavailable query leaves its value bytes in the destination
        // untouched.
        if (available || range->partial) {
            for (uint32_t v = 0; v < values_per_query; v++)
                gfxp_put(entry, v, values[v], range->is_32bit);
            ++*written;
        }
        // The availability follows the values, at index 2 for a two-value type, so such a 64-bit
        // entry needs 24 bytes. It is written even when the values were skipped.
        if (range->availability)
            gfxp_put(entry, values_per_query, available ? 1 : 0, range->is_32bit);
    }
    return GFX_STATUS_OK;
}
