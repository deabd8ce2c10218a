#ifndef VEXA_CMEM_TRANSIENT_H
#define VEXA_CMEM_TRANSIENT_H

// The transient heap: GPU memory for short-lived allocations that the CPU
// does not touch, and the return of a GPU heap's idle backing memory.

#include <stdint.h>

#include "memory/vexa_cmem_gpu.h"

struct cctx_device_context;

// A GPU heap of its own, so that transient memory never shares chunks with
// longer-lived allocations; its blocks are cmem_gpu_mem handles.
struct cmem_transient_heap {
    cmem_gpu_heap heap;
};

// 0, or 3 when the heap cannot be set up.
uint32_t cmem_transient_heap_init(cmem_transient_heap *heap, cctx_device_context *ctx, uint64_t flags);
void cmem_transient_heap_term(cmem_transient_heap *heap);
// 0, or 1 with the handle zeroed.
uint32_t cmem_transient_alloc(cmem_transient_heap *heap, cmem_gpu_mem *mem, uint64_t size, uint32_t log2_align);
// An empty handle is ignored; the handle's block is cleared.
void cmem_transient_free(cmem_gpu_mem *mem);

// Gives the chunks of `heap` that hold no allocation back to the registry.
void cmem_provider_release_unused(cmem_gpu_heap *heap);

#endif
