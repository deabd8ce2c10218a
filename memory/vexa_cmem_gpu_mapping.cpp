// CPU mappings of GPU allocations and their cache maintenance.

#include <string.h>

#include "memory/vexa_cmem_gpu.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

uint32_t cmemp_mapping_fail(cmem_mapping *mapping)
{
    memset(mapping, 0, sizeof *mapping);
    return 2;
}

} // namespace

uint32_t cmem_gpu_mem_map(const cmem_gpu_mem *mem, cmem_mapping *mapping)
{
    return cmem_gpu_mem_map_range(mem, mapping, 0, ~0ull);
}

uint32_t cmem_gpu_mem_map_range(const cmem_gpu_mem *mem, cmem_mapping *mapping, uint64_t offset, uint64_t size)
{
    cmem_gpu_heap *heap = cmemp_gpu_heap_of(mem);
    if (heap == nullptr)
        return cmemp_mapping_fail(mapping);
    cmem_mem_region *region = nullptr;
    uint64_t start = 0;
    uint64_t usable = 0;
    cmemp_heap_block_info(mem->block, nullptr, &region, &start, &usable);
    // A range outside the allocation would map someone else's memory.
    if (offset > usable)
        return cmemp_mapping_fail(mapping);
    if (size == ~0ull)
        size = usable - offset;
    if (size > usable - offset)
        return cmemp_mapping_fail(mapping);

    uint64_t in_region = start - cmemp_mem_region_address(region) + offset;
    osup_mutex_lock(&heap->mutex);
    cmemp_mapping *m = cmemp_mapping_get(region, in_region, size);
    osup_mutex_unlock(&heap->mutex);
    if (m == nullptr)
        return cmemp_mapping_fail(mapping);
    mapping->cpu = static_cast<char *>(m->map.cpu_address) + (in_region - m->map.offset);
    mapping->size = size;
    mapping->gpu_address = mem->address + offset;
    mapping->mapping = m;
    return VEXA_STATUS_SUCCESS;
}

void cmem_mapping_release(cmem_mapping *mapping)
{
    if (mapping == nullptr || mapping->mapping == nullptr)
        return;
    cmemp_mapping_release(mapping->mapping);
    memset(mapping, 0, sizeof *mapping);
}

void cmem_mapping_sync_to_gpu(cmem_mapping *mapping)
{
    cmem_mapping_sync_range_to_gpu(mapping, mapping->cpu, mapping->size);
}

void cmem_mapping_sync_range_to_gpu(cmem_mapping *mapping, void *cpu, uint64_t size)
{
    if (size != 0 && mapping->mapping != nullptr)
        cmemp_mapping_sync_to_gpu(mapping->mapping, cpu, size);
}

void cmem_mapping_sync_to_cpu(cmem_mapping *mapping)
{
    cmem_mapping_sync_range_to_cpu(mapping, mapping->cpu, mapping->size);
}

void cmem_mapping_sync_range_to_cpu(cmem_mapping *mapping, void *cpu, uint64_t size)
{
    if (size != 0 && mapping->mapping != nullptr)
        cmemp_mapping_sync_to_cpu(mapping->mapping, cpu, size);
}
