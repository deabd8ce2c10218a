#ifndef VEXA_VCL_ARRAY_H
#define VEXA_VCL_ARRAY_H

// The growable arrays of the OpenCL runtime: a block of the OpenCL heap of
// a device context holding a header (the marker 0x11171923 and the
// capacity) and then the entries; the capacity starts at 8 and doubles,
// growth copying the entries and freeing the old block.

#include <stddef.h>
#include <stdint.h>

#include "device/vexa_cctx.h"

#define VCL_ARRAY_MARKER 0x11171923u

struct vcl_array_header {
    uint32_t marker;
    uint64_t capacity;
};

// The entries of an array of `entry_size`-byte entries (NULL for none yet)
// with room for `count` + 1 of them: the same entries while the capacity
// allows, else a grown copy. NULL when the heap is exhausted; the old
// entries are then kept.
void *vcl_array_reserve(cctx_device_context *ctx, void *entries, uint64_t count, size_t entry_size);
uint64_t vcl_array_capacity(const void *entries);
// NULL is ignored.
void vcl_array_free(void *entries);

#endif
