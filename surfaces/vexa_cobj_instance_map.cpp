// CPU mappings of surface memory, with the cache maintenance that keeps CPU
// and GPU views of the memory agreeing.

#include <string.h>

#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_texel_region.h"

uint32_t cobj_map_memory_range(cobj_mapping *out, const cobjp_gpu_mem *memory, uint64_t offset, uint64_t size)
{
    out->written = 0;
    return cobjp_gpu_map(memory, &out->map, offset, size);
}

void cobj_unmap_memory(cobj_mapping *mapping)
{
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
    cobjp_cpu_mapping src_map = src->map;
    cobjp_gpu_sync_to_cpu(&src_map);
    // Partial cache lines of the destination also hold bytes the GPU owns.
    if (cobj_mapping_has_partial_lines(dst->map.cpu, dst->map.size))
        cobjp_gpu_sync_to_cpu(&dst->map);
    dst->written = 1;
    cobj_mapping_copy_bytes(dst->map.cpu, src->map.cpu, src->map.size);
    return 0;
}

void cobj_mapping_fill(cobj_mapping *mapping, uint8_t value)
{
    if (cobj_mapping_has_partial_lines(mapping->map.cpu, mapping->map.size))
        cobjp_gpu_sync_to_cpu(&mapping->map);
    mapping->written = 1;
    memset(mapping->map.cpu, value, mapping->map.size);
}

uint32_t cobjp_instance_map_whole_plane(cobj_image_instance *instance, uint32_t plane, cobj_mapping *out)
{
    const cobj_memory_range *r = &instance->planes[plane];
    cobjp_gpu_mem mem = cobjp_gpu_mem_of(r);
    uint32_t region[6] = {0, 0, 0, instance->width, instance->height, instance->depth};
    cobj_region_range range;
    if (cobj_region_byte_range(&instance->format, plane, region, r->row_stride, r->slice_stride, r->offset, &range) !=
        0)
        return 3;
    return cobj_map_memory_range(out, &mem, range.offset, range.size);
}
