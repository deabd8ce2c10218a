#ifndef VEXA_GFX_LINEAR_H
#define VEXA_GFX_LINEAR_H

// The linear allocator of program building and command batches: host
// memory that one reset frees all at once, untracked host memory, and GPU
// memory (mapped at the same address for the CPU) from a bump allocator.

#include <stddef.h>
#include <stdint.h>

#include "compiler/vbs2/vexa_vbs2.h"
#include "gfx/core/vexa_gfx_context.h"
#include "memory/vexa_cmem_gpu.h"

// The virtual operations are, in slot order: the destructor, the deleting
// destructor, tracked and untracked host allocation, host free, GPU
// allocation and the flag; the gfx_linear_allocator_* functions below call
// through them.
class gfx_linear_allocator {
  public:
    gfx_linear_allocator();
    virtual ~gfx_linear_allocator();
    virtual void *alloc_tracked(uint64_t size, uint64_t alignment);
    virtual void *host_alloc(uint64_t size, uint64_t alignment);
    virtual void host_free(void *pointer);
    virtual void *alloc_gpu(uint64_t size, uint64_t alignment);
    virtual uint32_t get_flag();

    gfx_linear_allocator(const gfx_linear_allocator &) = delete;
    gfx_linear_allocator &operator=(const gfx_linear_allocator &) = delete;

    const gfx_host_allocator *tracking_allocator;
    const gfx_host_allocator *second_allocator;
    cmem_gpu_linear gpu;
    cmem_linear_view *gpu_view; // NULL until the GPU allocator is up
    const gfx_host_allocator *array_allocator;
    void **tracked;
    uint32_t capacity;
    uint32_t count;
    uint32_t growth_step;
    cctx_device_context *ctx;
    uint32_t flag; // bit 12 of the GPU memory flags
};

#define GFX_LINEAR_GROWTH_STEP 64u

// Flag 1: program code memory (bit 12 of the memory flags); command batches
// pass 0.
uint32_t gfx_linear_allocator_init(gfx_linear_allocator *allocator, gfx_backend_context *context,
                                   const gfx_host_allocator *tracking, const gfx_host_allocator *second, uint32_t flag);
void gfx_linear_allocator_set_host_allocator(gfx_linear_allocator *allocator, const gfx_host_allocator *tracking,
                                             const gfx_host_allocator *second);
// Runs the destructor in place (the allocator stays where it is).
void gfx_linear_allocator_term(gfx_linear_allocator *allocator);
// Runs the destructor and frees an allocator made with new.
void gfx_linear_allocator_delete(gfx_linear_allocator *allocator);
void *gfx_linear_allocator_alloc_tracked(gfx_linear_allocator *allocator, uint64_t size, uint64_t alignment);
void *gfx_linear_allocator_host_alloc(gfx_linear_allocator *allocator, uint64_t size, uint64_t alignment);
void gfx_linear_allocator_host_free(gfx_linear_allocator *allocator, void *pointer);
void *gfx_linear_allocator_alloc_gpu(gfx_linear_allocator *allocator, uint64_t size, uint64_t alignment);
uint32_t gfx_linear_allocator_get_flag(gfx_linear_allocator *allocator);
// The number of tracked allocations freed.
uint32_t gfx_linear_allocator_reset(gfx_linear_allocator *allocator);
void gfx_linear_allocator_sync(gfx_linear_allocator *allocator);

// Allocation callback of binaries parsed into a linear allocator: tracked,
// 8-byte aligned.
void *gfx_linear_alloc_callback(void *allocator, size_t size);
// Parses a VBS2 binary with every record from the allocator. 0, 2 out of
// memory, 3 a format error (also a length beyond what the reader takes).
uint32_t gfx_read_vbs2(const void *data, uint64_t length, cmpbe_chunk_VBS2 **root, gfx_linear_allocator *allocator);

#endif
