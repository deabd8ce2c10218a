// The memory-operation tables of kernel memory, as CMEM reaches them.

#include <sys/mman.h>

#include <cstdlib>

#include "base/src/vexa_base_internal.h"
#include "device/vexa_cctx.h"

namespace {

constexpr uint64_t basep_page = 4096;
// Sizes that whole pages cannot express count as the largest page count.
constexpr uint64_t basep_pages_max = 1ull << 52;

uint64_t basep_pages_of(uint64_t bytes)
{
    return bytes > ~0ull - (basep_page - 1) ? basep_pages_max : (bytes + basep_page - 1) / basep_page;
}

uint32_t basep_ops_alloc(cctx_device_context *ctx, base_mem_region *region, uint64_t *committed, uint64_t flags)
{
    uint64_t pages = basep_pages_of(region->size);
    uint64_t committed_pages = basep_pages_of(*committed);
    uint64_t extent = 0;
    if ((flags & BASE_MEM_GROWABLE) != 0)
        extent = pages >= 8192 ? pages / 256 : 32;
    base_mem_handle handle =
        base_mem_alloc(ctx, pages, committed_pages, extent, static_cast<uint32_t>(flags & 0x3fffffffu));
    if (handle == 0) {
        region->handle = 0;
        region->cpu_address = nullptr;
        region->size = 0;
        *committed = 0;
        return 1;
    }
    region->handle = handle;
    region->cpu_address = reinterpret_cast<void *>(static_cast<uintptr_t>(base_mem_handle_address(handle)));
    region->size = pages * basep_page;
    *committed = committed_pages * basep_page;
    return 0;
}

uint32_t basep_ops_commit(cctx_device_context *ctx, base_mem_region *region, uint64_t *bytes)
{
    uint64_t pages = basep_pages_of(*bytes);
    uint32_t status = base_mem_commit(ctx, region->handle, pages);
    if (status == 0)
        *bytes = pages * basep_page;
    return status;
}

uint32_t basep_ops_query(cctx_device_context *ctx, base_mem_region *region, uint64_t *bytes)
{
    uint64_t pages = 0;
    uint32_t status = base_mem_query_committed(ctx, region->handle, &pages);
    *bytes = status == 0 ? pages * basep_page : 0;
    return status;
}

void basep_ops_free(cctx_device_context *ctx, base_mem_region *region)
{
    base_mem_free(ctx, region->handle, basep_pages_of(region->size));
}

uint32_t basep_ops_alias(cctx_device_context *ctx, uint64_t flags, uint64_t size, const cmem_mem_alias_source *sources,
                         uint64_t count, uint64_t *address, cmem_mem_alias_handle *alias)
{
    *address = 0;
    alias->handle = 0;
    alias->pages = 0;
    // The default CMEM heap takes this array once CMEM hands heaps to BASE.
    // An empty alias is the kernel's to refuse, not an allocation failure.
    base_mem_alias_entry *entries = static_cast<base_mem_alias_entry *>(calloc(count > 0 ? count : 1, sizeof *entries));
    if (entries == nullptr)
        return 2;
    uint64_t pages = basep_pages_of(size);
    for (uint64_t i = 0; i < count; i++) {
        if (sources[i].region != nullptr)
            entries[i] = {sources[i].region->handle, sources[i].offset / basep_page, pages};
        else
            entries[i] = {BASE_MEM_NEED_MMAP, 0, pages};
    }
    uint64_t va_pages = 0;
    base_mem_handle handle =
        base_mem_alias(ctx, static_cast<uint32_t>(flags & 0x3fffffffu), pages, count, entries, &va_pages);
    free(entries);
    if (handle == 0)
        return 1;
    *address = base_mem_handle_address(handle);
    alias->handle = handle;
    alias->pages = va_pages;
    return 0;
}

void basep_ops_free_alias(cctx_device_context *ctx, const cmem_mem_alias_handle *alias)
{
    base_mem_free(ctx, alias->handle, alias->pages);
}

uint32_t basep_ops_map_on_demand(cctx_device_context *ctx, base_mem_region *region, base_mem_mapping *mapping)
{
    uint64_t first = mapping->offset / basep_page;
    uint64_t end = mapping->offset + mapping->size;
    uint64_t last = end < mapping->offset ? basep_pages_max : basep_pages_of(end);
    uint64_t count = last - first;
    void *p = base_mem_map_range(ctx, region->handle, first, count);
    if (p == nullptr)
        return 2;
    mapping->region = region;
    mapping->cpu_address = p;
    mapping->offset = first * basep_page;
    mapping->size = count * basep_page;
    return 0;
}

void basep_ops_unmap(cctx_device_context *ctx, base_mem_mapping *mapping)
{
    base_mem_unmap(ctx, mapping->region != nullptr ? mapping->region->handle : 0, mapping->cpu_address,
                   basep_pages_of(mapping->size));
}

void basep_ops_sync_to_gpu(cctx_device_context *ctx, base_mem_mapping *mapping, void *cpu_address, uint64_t size)
{
    basep_cache_sync(ctx, mapping->region->handle, cpu_address, size, true);
}

void basep_ops_sync_to_cpu(cctx_device_context *ctx, base_mem_mapping *mapping, void *cpu_address, uint64_t size)
{
    basep_cache_sync(ctx, mapping->region->handle, cpu_address, size, false);
}

} // namespace

const base_mem_ops base_mem_ops_kernel_mapped = {
    basep_ops_alloc,
    basep_ops_commit,
    basep_ops_query,
    basep_ops_free,
    basep_ops_alias,
    basep_ops_free_alias,
    cmemp_mem_map_for_life,
    cmemp_mem_unmap_nothing,
    basep_ops_sync_to_gpu,
    basep_ops_sync_to_cpu,
    6,
    base_mem_query_flags,
    base_mem_flags_change,
};

const base_mem_ops base_mem_ops_kernel = {
    basep_ops_alloc,
    basep_ops_commit,
    basep_ops_query,
    basep_ops_free,
    basep_ops_alias,
    basep_ops_free_alias,
    basep_ops_map_on_demand,
    basep_ops_unmap,
    basep_ops_sync_to_gpu,
    basep_ops_sync_to_cpu,
    6,
    base_mem_query_flags,
    base_mem_flags_change,
};

const base_mem_ops *base_mem_ops_for_kind(uint32_t kind)
{
    static const base_mem_ops *const by_kind[5] = {&cmemp_mem_ops_cpu, &base_mem_ops_kernel_mapped,
                                                   &base_mem_ops_kernel, nullptr, &base_mem_ops_kernel};
    return kind < 5 ? by_kind[kind] : nullptr;
}
