// Imported kernel memory: the kernel table, except that an import the
// kernel already mapped for the CPU is used through that mapping. Mapping it
// again on demand would take its CPU address for a device offset.

#include "base/src/vexa_base.h"

namespace {

bool basep_import_cpu_mapped(const cmem_mem_region *region)
{
    return (region->handle & BASE_MEM_HANDLE_CPU_MAPPED) != 0;
}

uint32_t basep_import_map(cctx_device_context *ctx, cmem_mem_region *region, cmem_mem_mapping *mapping)
{
    if (!basep_import_cpu_mapped(region))
        return base_mem_ops_kernel.map(ctx, region, mapping);
    mapping->region = region;
    mapping->cpu_address = region->cpu_address;
    mapping->offset = 0;
    mapping->size = region->size;
    return 0;
}

void basep_import_unmap(cctx_device_context *ctx, cmem_mem_mapping *mapping)
{
    if (mapping->region == nullptr || !basep_import_cpu_mapped(mapping->region))
        base_mem_ops_kernel.unmap(ctx, mapping);
}

uint32_t basep_import_alloc(cctx_device_context *ctx, cmem_mem_region *region, uint64_t *committed, uint64_t flags)
{
    return base_mem_ops_kernel.alloc(ctx, region, committed, flags);
}

uint32_t basep_import_commit(cctx_device_context *ctx, cmem_mem_region *region, uint64_t *bytes)
{
    return base_mem_ops_kernel.commit(ctx, region, bytes);
}

uint32_t basep_import_query(cctx_device_context *ctx, cmem_mem_region *region, uint64_t *bytes)
{
    return base_mem_ops_kernel.query_committed(ctx, region, bytes);
}

void basep_import_free(cctx_device_context *ctx, cmem_mem_region *region)
{
    base_mem_ops_kernel.free(ctx, region);
}

uint32_t basep_import_alias(cctx_device_context *ctx, uint64_t flags, uint64_t size,
                            const cmem_mem_alias_source *sources, uint64_t count, uint64_t *address,
                            cmem_mem_alias_handle *alias)
{
    return base_mem_ops_kernel.alias(ctx, flags, size, sources, count, address, alias);
}

void basep_import_free_alias(cctx_device_context *ctx, const cmem_mem_alias_handle *alias)
{
    base_mem_ops_kernel.free_alias(ctx, alias);
}

void basep_import_sync_to_gpu(cctx_device_context *ctx, cmem_mem_mapping *mapping, void *cpu, uint64_t size)
{
    base_mem_ops_kernel.sync_to_gpu(ctx, mapping, cpu, size);
}

void basep_import_sync_to_cpu(cctx_device_context *ctx, cmem_mem_mapping *mapping, void *cpu, uint64_t size)
{
    base_mem_ops_kernel.sync_to_cpu(ctx, mapping, cpu, size);
}

} // namespace

const cmem_mem_ops base_mem_ops_import = {
    basep_import_alloc,
    basep_import_commit,
    basep_import_query,
    basep_import_free,
    basep_import_alias,
    basep_import_free_alias,
    basep_import_map,
    basep_import_unmap,
    basep_import_sync_to_gpu,
    basep_import_sync_to_cpu,
    6,
    base_mem_query_flags,
    base_mem_flags_change,
};
