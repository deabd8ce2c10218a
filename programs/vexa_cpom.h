#ifndef VEXA_CPOM_H
#define VEXA_CPOM_H

// CPOM, the program object model: its per-device pools and heaps.

#include <stdint.h>

#include "memory/vexa_cmem.h"

#include "device/vexa_cctx.h"

struct cpom_state {
    cmem_chunk_pool host_chunks;
    cmem_heap host_heap;
    cmem_gpu_slab_pool render_state_small; // 64-byte objects
    cmem_gpu_slab_pool render_state_large; // 128-byte objects
    cmem_gpu_heap static_data;
    uint8_t stage; // completed set-up stages
};

inline cpom_state *cpomp_state(cctx_device_context *ctx)
{
    return cctx_slot_get<cpom_state>(ctx->cpom);
}

bool cpom_module_init(cctx_device_context *ctx);
void cpom_module_term(cctx_device_context *ctx);

#endif
