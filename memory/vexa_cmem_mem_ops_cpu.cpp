// CPU memory kind: plain malloc blocks.

#include <stdlib.h>

#include "memory/vexa_cmem_mem_ops.h"

namespace {

// A size of zero is refused like a failed malloc. Failure also clears region->size, so a caller
// that wants to retry must set the size again, as cmemp_region_create does.
uint32_t cmemp_cpu_alloc(cctx_device_context *, cmem_mem_region *region, uint64_t *committed, uint64_t)
{
    void *p = region->size == 0 ? nullptr : malloc(region->size);
    if (p == nullptr) {
        region->cpu_address = nullptr;
        region->handle = 0;
        region->size = 0;
        *committed = 0;
        return 2;
    }
    region->cpu_address = p;
    region->handle = reinterpret_cast<uint64_t>(p);
    *committed = region->size;
    return 0;
}

void cmemp_cpu_free(cctx_device_context *, cmem_mem_region *region)
{
    free(region->cpu_address);
    region->cpu_address = nullptr;
    region->handle = 0;
}

} // namespace

// Serves as both commit and query_committed in the CPU table. As commit it ignores the amount
// asked for and reports the whole region.
uint32_t cmemp_mem_full_size(cctx_device_context *, cmem_mem_region *region, uint64_t *bytes)
{
    *bytes = region->size;
    return VEXA_STATUS_SUCCESS;
}

// Overwrites the offset and size the caller filled in, so one mapping covers the region and
// satisfies each later request in it.
uint32_t cmemp_mem_map_for_life(cctx_device_context *, cmem_mem_region *region, cmem_mem_mapping *mapping)
{
    mapping->region = region;
    mapping->cpu_address = region->cpu_address;
    mapping->offset = 0;
    mapping->size = region->size;
    return VEXA_STATUS_SUCCESS;
}

void cmemp_mem_unmap_nothing(cctx_device_context *, cmem_mem_mapping *) {}

void cmemp_mem_sync_nothing(cctx_device_context *, cmem_mem_mapping *, void *, uint64_t) {}

// The entries are positional and must follow the field order of cmem_mem_ops. The null ones are
// alias, free_alias and the two flag calls; the 0 is log2_granule.
const cmem_mem_ops cmemp_mem_ops_cpu = {
    cmemp_cpu_alloc,
    cmemp_mem_full_size,
    cmemp_mem_full_size,
    cmemp_cpu_free,
    nullptr,
    nullptr,
    cmemp_mem_map_for_life,
    cmemp_mem_unmap_nothing,
    cmemp_mem_sync_nothing,
    cmemp_mem_sync_nothing,
    0,
    nullptr,
    nullptr,
};

// Only handles lose their low 12 bits, so 0x12345 gives 0x12000. A malloc address need not be page
// aligned, and masking it would point before the block.
uint64_t cmemp_mem_region_address(const cmem_mem_region *region)
{
    if (region->kind == CMEM_MEM_KIND_CPU)
        return reinterpret_cast<uint64_t>(region->cpu_address);
    return region->handle & ~static_cast<uint64_t>(0xfff);
}
