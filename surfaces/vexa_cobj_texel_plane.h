#ifndef VEXA_COBJ_TEXEL_PLANE_H
#define VEXA_COBJ_TEXEL_PLANE_H

// Region read, write and copy on plane 0 of a surface, over whatever maps its
// memory for the CPU. A surface instance supplies the memory operations and
// the plane's layout; the rules of the operations (bounds, the mapped byte
// range, cache maintenance around CPU access, whole edge blocks of
// compressed writes) live here.

#include <stdint.h>

#include "surfaces/vexa_cobj_host_image.h"

struct cobj_plane_mapping {
    uint8_t *ptr;
    uint64_t size;
    void *handle;    // the memory's own mapping record
    uint8_t written; // set by whoever writes through the mapping
};

struct cobj_plane_memory_ops {
    // 0, or the memory's failure code; nothing is mapped on failure.
    int (*map)(void *ctx, uint64_t offset, uint64_t size, cobj_plane_mapping *out);
    // Makes GPU writes to the mapped bytes visible to the CPU.
    void (*sync_to_cpu)(void *ctx, cobj_plane_mapping *m);
    // Releases the mapping, making CPU writes visible to the GPU first when
    // the written flag is set.
    void (*unmap)(void *ctx, cobj_plane_mapping *m);
};

struct cobj_plane_access {
    const cobj_plane_memory_ops *ops;
    void *ctx;
    cobj_format format;
    uint32_t extent[3];   // texels
    int32_t row_stride;   // bytes
    int32_t slice_stride; // bytes
    uint64_t plane_offset;
};

// region: {x, y, z, width, height, depth} in texels of the plane. Results: 0,
// 5 region outside the plane, 9 row stride too large for a CPU view, 1 the
// mapping failed, 4 (copy) sizes differ, or the copy's own code. Mappings are
// always released.
int cobj_plane_region_read(const cobj_host_image *dst, const cobj_plane_access *src, const uint32_t region[6]);
int cobj_plane_region_write(const cobj_plane_access *dst, const uint32_t region[6], const cobj_host_image *src);
int cobj_plane_region_copy(const cobj_plane_access *dst, const uint32_t dst_region[6], const cobj_plane_access *src,
                           const uint32_t src_region[6]);

#endif
