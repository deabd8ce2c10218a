#ifndef VEXA_COBJ_TEXEL_REGION_H
#define VEXA_COBJ_TEXEL_REGION_H

// CPU access to a region of a surface plane, the parts that need no surface
// instance: the byte range a region's tiles cover, the CPU view over a mapping
// of that range, the bounds and edge rules of region reads and writes, and
// the cache-line-wise copy between two mappings. The instance operations
// build on these once surface instances and GPU memory mappings exist.

#include <stdint.h>

#include "surfaces/vexa_cobj_host_image.h"

struct cobj_region_range {
    uint64_t offset;         // lowest byte of the plane's memory to map
    uint64_t size;           // bytes to map
    uint64_t negative_span;  // bytes below the first tile (negative strides)
    uint32_t raw_tile_bits;  // bits of one tile as stored
    uint32_t tile_size[3];   // texels per tile, widened to whole bytes
    uint32_t tile_origin[3]; // the region's origin within its first tile
    uint32_t tile_count[3];
};

// Returns 0, or 3 when the plane has no tiles (no format). An empty region
// covers no bytes.
int cobj_region_byte_range(const cobj_format *format, uint32_t plane, const uint32_t region[6], int32_t row_stride,
                           int32_t slice_stride, uint64_t plane_offset, cobj_region_range *out);

// 66 when the region spans more than one row of tiles and the row stride
// does not fit the view's pitch field; checked before anything is mapped.
int cobj_region_view_check(const cobj_region_range *range, int32_t row_stride);

// The view of a mapping of `range` that starts at `mapped`.
void cobj_region_view_make(cobj_host_image *view, const cobj_region_range *range, const cobj_format *format,
                           int32_t row_stride, int32_t slice_stride, uint8_t *mapped);

// 1 when origin + size lies within `extent` on every axis.
int cobj_region_within(const uint32_t region[6], const uint32_t extent[3]);

// The size a region write covers: on axes where the block is larger than a
// texel and the region reaches the instance's edge, it runs on to the next
// block boundary, so partial edge blocks are written whole.
void cobj_region_write_size(const cobj_format *format, const uint32_t region[6], const uint32_t extent[3],
                            uint32_t out[3]);

// 1 when the mapping's start or size is not a whole number of 64-byte cache
// lines, so a CPU write would share lines with bytes it does not own.
int cobj_mapping_has_partial_lines(const void *ptr, uint64_t size);

// Copies whole 64-byte lines between two barriers, then the rest; returns the
// number of whole lines.
uint64_t cobj_mapping_copy_bytes(void *dst, const void *src, uint64_t size);

#endif
