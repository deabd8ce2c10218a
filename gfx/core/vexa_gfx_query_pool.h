#ifndef VEXA_GFX_QUERY_POOL_H
#define VEXA_GFX_QUERY_POOL_H

// Query pools: the results of a number of queries of one type in GPU memory
// the CPU reads, each query with its slot of the blit engine.

#include <stdint.h>

#include "gfx/blit/vexa_blit_query.h"
#include "gfx/core/vexa_gfx_context.h"

struct gfx_query_pool {
    uint32_t type;
    uint32_t count;
    gfx_query_slot *slots;
    uint64_t stride; // bytes per query result
    gfx_host_allocator allocator;
    gfx_memory results;
    cmem_mapping mapping;
};

struct gfx_query_range {
    uint32_t first;
    uint32_t count;
    uint64_t stride;      // bytes between destination entries
    uint8_t is_32bit;     // 32-bit entries, saturated, in place of 64-bit ones
    uint8_t availability; // write the availability after the values
    uint8_t partial;      // write the values of unavailable queries too
};

// Bytes of one query result of a type on the device.
uint64_t gfx_device_query_result_size(const gfx_device *device, uint32_t type);

void gfx_query_pool_clear(gfx_query_pool *pool);
// 0; 1 when the results memory cannot be allocated, 2 when it cannot be
// mapped or the slots allocated; else a slot's status. What was built stays
// for gfx_query_pool_term.
uint32_t gfx_query_pool_init(gfx_query_pool *pool, gfx_backend_context *context, uint32_t type, uint32_t count,
                             const gfx_host_allocator *allocator);
void gfx_query_pool_term(gfx_query_pool *pool);
// Writes the range's entries into `destination`; `written` counts the
// entries that received values. 3 for a range outside the pool (nothing
// written); a failed wait returns its status with the entries before it
// written.
uint32_t gfx_query_pool_get_results(gfx_query_pool *pool, void *destination, const gfx_query_range *range, bool wait,
                                    uint32_t *written);

#endif
