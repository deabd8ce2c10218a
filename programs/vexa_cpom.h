#ifndef VEXA_CPOM_H
#define VEXA_CPOM_H

// CPOM, the program object model: its per-device pools and heaps, and the
// reference header of its shared records.

#include <stdint.h>

#include <atomic>

#include "memory/vexa_cmem.h"

#include "device/vexa_cctx.h"

struct cpom_module_state {
    cmem_gpu_slab_pool render_state_a; // 64-byte objects
    cmem_gpu_slab_pool render_state_b; // 128-byte objects
    cmem_chunk_pool host_chunks;       // link-time scratch, released as a whole
    cmem_heap host_heap;               // every CPOM object and table
    cmem_gpu_heap static_data;         // GPU-visible constants of linked programs
    uint8_t stage;                     // completed set-up steps
};

// The device context names its member by this type.
typedef cpom_module_state cpom_state;

inline cpom_state *cpomp_state(cctx_device_context *ctx)
{
    return cctx_slot_get<cpom_state>(ctx->cpom);
}

bool cpom_module_init(cctx_device_context *ctx);
// A NULL context is ignored.
void cpom_module_term(cctx_device_context *ctx);

// Shared records start with this header; a new record has count 1.
typedef void (*cpom_destroy_fn)(void *record);
struct cpom_ref_header {
    cpom_destroy_fn destroy;
    std::atomic<uint32_t> count;
};

void cpom_ref_init(cpom_ref_header *header, cpom_destroy_fn destroy);
void cpom_ref_retain(cpom_ref_header *header);
// Drops one reference; the release reaching zero calls destroy(record).
void cpom_ref_release(cpom_ref_header *header, void *record);
// A record that starts with its header; NULL is ignored.
void cpom_object_release(void *record);

// Host memory of CPOM objects: zero-filled, from the CPOM host heap.
void *cpom_host_alloc(cctx_device_context *ctx, uint64_t size);

// Private: the pool steps of the module entry, in set-up order, so that
// tests can fail one.
struct cpomp_pool_step {
    uint32_t (*init)(cpom_module_state *state, cctx_device_context *ctx);
    void (*term)(cpom_module_state *state);
};
#define CPOMP_POOL_STEPS 5u
extern const cpomp_pool_step cpomp_pool_steps[CPOMP_POOL_STEPS];
bool cpomp_module_init_with(cctx_device_context *ctx, const cpomp_pool_step *steps);
void cpomp_module_term_with(cctx_device_context *ctx, const cpomp_pool_step *steps);

#endif
