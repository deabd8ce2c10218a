#ifndef VEXA_CMEM_H
#define VEXA_CMEM_H

// CMEM: the driver's allocators of CPU and GPU memory and the per-device
// memory registry beneath them.

#include <pthread.h>
#include <stdint.h>

#include "memory/vexa_cmem_heap_engine.h"
#include "memory/vexa_cmem_registry.h"

struct cctx_device_context;

// CMEM state inside the device context.
struct cmem_state {
    cmem_registry registry;
};

// General-purpose CPU heap. Each block carries an 8-byte header naming its
// block record, so it can be freed without knowing its heap.
struct cmem_heap {
    cctx_device_context *ctx;
    pthread_mutex_t mutex;
    cmemp_heap_engine engine;
    cmem_provider *bookkeeping;
    uint8_t stage;
};

// 0, or 3 when a provider or the mutex cannot be set up.
uint32_t cmem_heap_init(cmem_heap *heap, cctx_device_context *ctx, uint32_t log2_chunk_size, uint64_t flags);
void cmem_heap_term(cmem_heap *heap);
// 8-byte aligned, or NULL.
void *cmem_heap_alloc(cmem_heap *heap, uint64_t size);
void cmem_heap_free(void *pointer);

// Module entry of the device context.
bool cmem_module_init(cctx_device_context *ctx);
void cmem_module_term(cctx_device_context *ctx);

#endif
