// Region read, write and copy: map only the bytes the region's tiles cover,
// bracket the CPU access with cache maintenance, and copy through views.

#include <string.h>

#include "surfaces/vexa_cobj_texel.h"
#include "surfaces/vexa_cobj_texel_plane.h"
#include "surfaces/vexa_cobj_texel_region.h"

namespace {

// Moves a box of texels between a plane and a host image, or between two planes. Each operation
// checks bounds, maps the bytes its region needs, synchronises where old contents matter, copies
// through a view of the mapping and unmaps. The helper returns that view together with the
// region's origin inside it, which differs from its origin in the plane. Once a mapping succeeds,
// every path releases it, including a failed copy.
struct cobjp_mapped_region {
    cobj_plane_mapping mapping;
    cobj_host_image view;
    uint32_t origin[3]; // the region's origin inside the view
};

// 0, 3 (a format without tiles), 9 (the view's pitch cannot hold the row
// stride) or 1 (no mapping).
int cobjp_map_region(const cobj_plane_access *a, const uint32_t region[6], cobjp_mapped_region *out)
{
    memset(out, 0, sizeof *out);
    cobj_region_range r;
    if (cobj_region_byte_range(&a->format, 0, region, a->row_stride, a->slice_stride, a->plane_offset, &r) != 0)
        return 3;
    // Both range checks come before the map call, so their failures leave nothing to release.
    if (cobj_region_view_check(&r, a->row_stride) != 0)
        return 9;
    if (a->ops->map(a->ctx, r.offset, r.size, &out->mapping) != 0)
        return 1;
    // Unmapping uses this flag to decide whether CPU writes must reach the GPU, so only the write
    // paths raise it.
    out->mapping.written = 0;
    cobj_region_view_make(&out->view, &r, &a->format, a->row_stride, a->slice_stride, out->mapping.ptr);
    memcpy(out->origin, r.tile_origin, sizeof out->origin);
    return 0;
}

// For a 64 x 64 x 1 plane, {0, 0, 0, 64, 64, 1} qualifies, while a height of 63 does not and makes
// the caller synchronise first.
bool cobjp_whole_plane(const cobj_plane_access *a, const uint32_t region[6])
{
    for (int i = 0; i < 3; ++i)
        if (region[i] != 0 || region[3 + i] != a->extent[i])
            return false;
    return true;
}

} // namespace

int cobj_plane_region_read(const cobj_host_image *dst, const cobj_plane_access *src, const uint32_t region[6])
{
    if (!cobj_region_within(region, src->extent))
        return 5;
    cobjp_mapped_region m;
    int rc = cobjp_map_region(src, region, &m);
    if (rc != 0)
        return rc;
    // Must precede the copy, which could otherwise read stale bytes.
    src->ops->sync_to_cpu(src->ctx, &m.mapping);
    const uint32_t zero[3] = {0, 0, 0};
    uint32_t in_view[6] = {m.origin[0], m.origin[1], m.origin[2], region[3], region[4], region[5]};
    rc = cobj_host_image_copy(dst, zero, &m.view, in_view);
    src->ops->unmap(src->ctx, &m.mapping);
    return rc;
}

int cobj_plane_region_write(const cobj_plane_access *dst, const uint32_t region[6], const cobj_host_image *src)
{
    if (!cobj_region_within(region, dst->extent))
        return 5;
    cobjp_mapped_region m;
    int rc = cobjp_map_region(dst, region, &m);
    if (rc != 0)
        return rc;
    // Bytes of the mapped range outside the region keep what the GPU wrote.
    if (!cobjp_whole_plane(dst, region))
        dst->ops->sync_to_cpu(dst->ctx, &m.mapping);
    // Raised before the copy, so that even a copy that fails part way has its writes made visible
    // on unmap.
    m.mapping.written = 1;
    uint32_t size[3];
    // The copy size comes from here, not straight from the region, because compressed writes take
    // whole blocks at the plane's edge.
    cobj_region_write_size(&dst->format, region, dst->extent, size);
    uint32_t from[6] = {0, 0, 0, size[0], size[1], size[2]};
    rc = cobj_host_image_copy(&m.view, m.origin, src, from);
    dst->ops->unmap(dst->ctx, &m.mapping);
    return rc;
}

int cobj_plane_region_copy(const cobj_plane_access *dst, const uint32_t dst_region[6], const cobj_plane_access *src,
                           const uint32_t src_region[6])
{
    if (!cobj_region_within(src_region, src->extent) || !cobj_region_within(dst_region, dst->extent))
        return 5;
    // Only the sizes must match, as nothing is scaled; the origins may differ.
    if (dst_region[3] != src_region[3] || dst_region[4] != src_region[4] || dst_region[5] != src_region[5])
        return 4;
    cobjp_mapped_region s, d;
    int rc = cobjp_map_region(src, src_region, &s);
    if (rc != 0)
        return rc;
    rc = cobjp_map_region(dst, dst_region, &d);
    // The failed map holds nothing, but the source is already mapped and must be released here.
    if (rc != 0) {
        src->ops->unmap(src->ctx, &s.mapping);
        return rc;
    }
    src->ops->sync_to_cpu(src->ctx, &s.mapping);
    if (!cobjp_whole_plane(dst, dst_region))
        dst->ops->sync_to_cpu(dst->ctx, &d.mapping);
    d.mapping.written = 1;
    uint32_t from[6] = {s.origin[0], s.origin[1], s.origin[2], src_region[3], src_region[4], src_region[5]};
    rc = cobj_host_image_copy(&d.view, d.origin, &s.view, from);
    dst->ops->unmap(dst->ctx, &d.mapping);
    src->ops->unmap(src->ctx, &s.mapping);
    return rc;
}
