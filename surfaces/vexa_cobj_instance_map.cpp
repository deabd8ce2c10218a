// CPU mappings of surface memory, with the cache maintenance that keeps CPU
// and GPU views of the memory agreeing.

#include <string.h>

#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_texel_region.h"

// Maps surface memory for the CPU, either as a raw range or as the tiles covering a region of an
// image plane, optionally with a host view laid over them. A mapping starts unwritten; copying or
// filling sets its written flag, and unmapping uses that flag to decide whether CPU caches must be
// pushed to the GPU. Code that writes through the pointer directly has to set the flag itself
// before unmapping. The three plane entry points share one helper and differ in the box and the
// view they pass.
uint32_t cobj_map_memory_range(cobj_mapping *out, const cobjp_gpu_mem *memory, uint64_t offset, uint64_t size)
{
    out->written = 0;
    return cobjp_gpu_map(memory, &out->map, offset, size);
}

void cobj_unmap_memory(cobj_mapping *mapping)
{
    // The sync needs the live mapping, so it comes before the unmap. Read-only mappings skip it.
    if (mapping->written)
        cobjp_gpu_sync_to_gpu(&mapping->map);
    cobjp_gpu_unmap(&mapping->map);
    mapping->written = 0;
}

uint32_t cobj_mapping_copy(const cobj_mapping *src, cobj_mapping *dst)
{
    if (src == dst)
        return 0;
    if (src->map.size != dst->map.size)
        return 3;
    // The source is const, so the sync works on a local copy of its mapping record; the bytes it
    // covers are the same.
    cobjp_cpu_mapping src_map = src->map;
    cobjp_gpu_sync_to_cpu(&src_map);
    // Partial cache lines of the destination also hold bytes the GPU owns.
    if (cobj_mapping_has_partial_lines(dst->map.cpu, dst->map.size))
        cobjp_gpu_sync_to_cpu(&dst->map);
    // Set before the bytes are stored, so that the later unmap flushes them.
    dst->written = 1;
    cobj_mapping_copy_bytes(dst->map.cpu, src->map.cpu, src->map.size);
    return 0;
}

void cobj_mapping_fill(cobj_mapping *mapping, uint8_t value)
{
    // A fill that starts or ends inside a cache line would otherwise write back stale neighbouring
    // bytes along with its own.
    if (cobj_mapping_has_partial_lines(mapping->map.cpu, mapping->map.size))
        cobjp_gpu_sync_to_cpu(&mapping->map);
    mapping->written = 1;
    memset(mapping->map.cpu, value, mapping->map.size);
}

namespace {

// Maps the bytes the region's tiles cover; with a view asked for, a row
// stride the view cannot hold is refused before anything is mapped.
uint32_t cobjp_map_region(cobj_image_instance *instance, uint32_t plane, const uint32_t region[6],
                          cobj_host_image *view, cobj_region_range *range, cobj_mapping *out)
{
    // Every failure before the map call leaves a zeroed record, with no address and the written
    // flag clear.
    memset(out, 0, sizeof(*out));
    const cobj_memory_range *r = &instance->planes[plane];
    if (cobj_region_byte_range(&instance->format, plane, region, r->row_stride, r->slice_stride, r->offset, range) != 0)
        return 3;
    // Only a host view limits the row stride; a raw mapping of the same region skips this check
    // and cannot return 66.
    if (view != nullptr && cobj_region_view_check(range, r->row_stride) != 0)
        return 66;
    cobjp_gpu_mem mem = cobjp_gpu_mem_of(r);
    uint32_t status = cobj_map_memory_range(out, &mem, range->offset, range->size);
    if (status == 0 && view != nullptr)
        cobj_region_view_make(view, range, &instance->format, r->row_stride, r->slice_stride,
                              static_cast<uint8_t *>(out->map.cpu));
    return status;
}

} // namespace

uint32_t cobj_instance_map_plane_region(cobj_instance *instance, uint32_t plane, const uint32_t region[6],
                                        cobj_mapping *out)
{
    cobj_region_range range;
    return cobjp_map_region(reinterpret_cast<cobj_image_instance *>(instance), plane, region, nullptr, &range, out);
}

uint32_t cobj_instance_map_plane(cobj_instance *instance, uint32_t plane, cobj_host_image *view, cobj_mapping *out)
{
    auto *im = reinterpret_cast<cobj_image_instance *>(instance);
    // The box is x, y, z, width, height, depth. It is given in the image's own size for whichever
    // plane is asked for, and the range code receives the plane index separately.
    const uint32_t region[6] = {0, 0, 0, im->width, im->height, im->depth};
    cobj_region_range range;
    return cobjp_map_region(im, plane, region, view, &range, out);
}

uint32_t cobj_instance_map_region_view(cobj_instance *instance, uint32_t plane, cobj_host_image *view,
                                       cobj_region *region, cobj_mapping *out)
{
    const uint32_t box[6] = {region->x, region->y, region->z, region->width, region->height, region->depth};
    cobj_region_range range;
    uint32_t status =
        cobjp_map_region(reinterpret_cast<cobj_image_instance *>(instance), plane, box, view, &range, out);
    // On failure the region keeps its image coordinates. After success it is relative to the view,
    // so mapping the same image region again needs a fresh record.
    if (status == 0) {
        // The record now addresses the region inside the view.
        region->x = range.tile_origin[0];
        region->y = range.tile_origin[1];
        region->z = range.tile_origin[2];
    }
    return status;
}
