#ifndef VEXA_GFX_MEM_REQUIREMENTS_H
#define VEXA_GFX_MEM_REQUIREMENTS_H

// The record recording steps add their command-memory needs up in, apart
// from the command memory so that objects embedded low in the context can
// keep one.

#include <stdint.h>

// What one recording step needs, as twelve 32-bit words. A size or mask of
// 0 skips that part; sizes include their alignment slack.
struct gfx_mem_requirements {
    uint32_t host_size;
    uint32_t host_alignment;
    uint32_t gpu_size;
    uint32_t gpu_alignment;
    // Thread storage that may use the device's shared buffers: bytes,
    // alignment, and bit k for the shared buffer of class k.
    uint32_t heap_size;
    uint32_t heap_alignment;
    uint32_t thread_storage_mask;
    // Dedicated thread storage, taken as whole pages: bytes, alignment and
    // class mask (the last two not read by command memory).
    uint32_t dedicated_size;
    uint32_t dedicated_extra;
    uint32_t flags;
    uint32_t arena_size;
    uint32_t arena_alignment;
};
static_assert(sizeof(gfx_mem_requirements) == 48, "twelve words");

// A size beyond what a 32-bit field holds stays at the field's largest
// value, which no reservation can satisfy: a size that wrapped would
// reserve a sliver and let the GPU write past it.
inline uint32_t gfx_mem_size_saturate(uint64_t size)
{
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

#endif
