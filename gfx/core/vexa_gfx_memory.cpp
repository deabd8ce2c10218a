// GPU memory of the backend context: heap, transient and dedicated
// allocations, their release and their CPU mappings.

#include <string.h>

#include "device/vexa_cctx.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/submit/vexa_gfx_desc.h"

namespace {

// Allocates GPU memory from one of several heaps or as whole pages, and notes in each record how
// it was obtained. The release switches on that kind, so a record must reach it with its kind,
// handle and page count unchanged. Whole pages are allocated, counted on a memory channel and
// mapped for the GPU, and a release undoes this by unmapping first. Heap and imported memory can
// be mapped for the CPU through the handle in the record.
constexpr uint64_t gfxp_page = 4096;
constexpr uint32_t gfxp_dedicated_flags = 0x1080c;

uint32_t gfxp_heap_alloc(cmem_gpu_heap *heap, uint64_t size, uint32_t alignment, gfx_memory *memory)
{
    // The heap takes the alignment as an exponent, so 4096 is passed as 12. The record's address,
    // size and kind are filled in only after success.
    uint32_t status = cmem_gpu_heap_alloc(heap, &memory->handle, size, gfxp_alignment_log2(alignment));
    if (status != 0)
        return status;
    memory->address = memory->handle.address;
    memory->size = size;
    memory->kind = GFX_MEMORY_HEAP;
    return 0;
}

// Additions and subtractions must use the same channel and byte count for one allocation, or the
// channel's histogram drifts from what is allocated. Each change also asks for a memory usage
// report.
void gfxp_channel_account(cctx_device_context *ctx, uint32_t channel, uint64_t bytes, bool add)
{
    if (add)
        cutils_histogram_add(&ctx->channels[channel]->histogram, bytes);
    else
        cutils_histogram_sub(&ctx->channels[channel]->histogram, bytes);
    cctx_request_mem_usage_report(ctx);
}

} // namespace

uint32_t gfxp_alignment_log2(uint32_t alignment)
{
    return gfxp_ceil_log2(alignment);
}

uint32_t gfxp_pages_alloc(cctx_device_context *ctx, uint64_t size, uint32_t flags, uint32_t channel,
                          base_mem_handle *handle, uint64_t *pages)
{
    *handle = 0;
    *pages = 0;
    // Zero bytes are refused, and so are sizes within a page of the 64-bit limit, where the
    // rounding below would wrap to a tiny page count.
    if (size == 0 || size > ~0ull - (gfxp_page - 1))
        return GFX_STATUS_FAILED;
    // Rounds up to whole pages: 5000 bytes give 9095 / 4096, which is 2 pages.
    uint64_t n = (size + gfxp_page - 1) / gfxp_page;
    base_mem_handle h = base_mem_alloc(ctx, n, n, 0, flags);
    if (h == 0)
        return GFX_STATUS_OUT_OF_GPU_MEMORY;
    gfxp_channel_account(ctx, channel, n * gfxp_page, true);
    uint64_t resident = base_mem_handle_address(h);
    uint32_t status = base_sticky_resource_map(ctx, 1, &resident);
    if (status != 0) {
        // Pages the GPU cannot reach are of no use to anyone: give them back
        // instead of leaving them allocated and accounted.
        base_mem_free(ctx, h, n);
        gfxp_channel_account(ctx, channel, n * gfxp_page, false);
        return status;
    }
    *handle = h;
    *pages = n;
    return 0;
}

bool gfxp_pages_free(cctx_device_context *ctx, base_mem_handle handle, uint64_t pages, uint32_t channel,
                     uint64_t attributes)
{
    // The attributes share one word with the address; dedicated memory passes 0 here and imported
    // memory 1.
    uint64_t resident = base_mem_handle_address(handle) | attributes;
    // When unmapping fails, the pages stay allocated and counted, and false tells the caller to
    // keep the handle.
    if (base_sticky_resource_unmap(ctx, 1, &resident) != 0)
        return false;
    base_mem_free(ctx, handle, pages);
    gfxp_channel_account(ctx, channel, pages * gfxp_page, false);
    return true;
}

uint32_t gfxp_memory_alloc_pages(gfx_backend_context *context, uint64_t size, uint32_t flags, gfx_memory *memory)
{
    base_mem_handle handle = 0;
    uint64_t pages = 0;
    uint32_t status = gfxp_pages_alloc(context->ctx, size, flags, GFX_CHANNEL_PROTECTED, &handle, &pages);
    if (status != 0)
        return status;
    memory->address = base_mem_handle_address(handle);
    // Keeps the requested bytes while page_count holds the rounded pages: 5000 bytes are recorded
    // as size 5000 with 2 pages. The release goes by page_count.
    memory->size = size;
    memory->kind = GFX_MEMORY_DEDICATED;
    memory->ctx = context->ctx;
    memory->mem_handle = handle;
    memory->page_count = pages;
    return 0;
}

uint32_t gfx_memory_alloc_dedicated(gfx_backend_context *context, uint64_t size, gfx_memory *memory)
{
    return gfxp_memory_alloc_pages(context, size, gfxp_dedicated_flags, memory);
}

uint32_t gfx_context_alloc_memory(gfx_backend_context *context, uint8_t kind, uint64_t size, uint32_t alignment,
                                  gfx_memory *memory)
{
    // Checked before the record is cleared, so an unknown kind leaves it untouched and the default
    // branch below sees accepted kinds only.
    if (kind > GFX_ALLOC_DEDICATED)
        return GFX_STATUS_FAILED;
    // Overwrites whatever the record held without freeing it, so release earlier memory first.
    memset(memory, 0, sizeof *memory);
    switch (kind) {
    case GFX_ALLOC_UNCACHED:
        return gfxp_heap_alloc(&context->uncached_heap, size, alignment, memory);
    case GFX_ALLOC_CACHED:
        return gfxp_heap_alloc(&context->cached_heap, size, alignment, memory);
    case GFX_ALLOC_TRANSIENT: {
        // The caller's alignment is not used here, nor for dedicated memory, which comes in whole
        // pages.
        uint32_t status = cmem_transient_alloc(&context->transient_heap, &memory->handle, size, 0);
        if (status != 0)
            return status;
        memory->address = memory->handle.address;
        memory->size = size;
        memory->kind = GFX_MEMORY_TRANSIENT;
        return 0;
    }
    default:
        return gfx_memory_alloc_dedicated(context, size, memory);
    }
}

uint32_t gfx_context_alloc_internal_memory(gfx_backend_context *context, uint64_t size, uint32_t alignment,
                                           gfx_memory *memory)
{
    memset(memory, 0, sizeof *memory);
    // The record gets the ordinary heap kind, so gfx_memory_free releases it without being told
    // which heap it came from.
    return gfxp_heap_alloc(&context->large_internal_heap, size, alignment, memory);
}

void gfx_memory_free(gfx_memory *memory)
{
    switch (memory->kind) {
    case GFX_MEMORY_HEAP:
        cmem_gpu_mem_free(&memory->handle);
        break;
    case GFX_MEMORY_TRANSIENT:
        cmem_transient_free(&memory->handle);
        break;
    case GFX_MEMORY_DEDICATED:
        // The handle is cleared only once the pages are really gone, so a failed unmap leaves it
        // for another attempt.
        if (memory->mem_handle != 0 &&
            gfxp_pages_free(memory->ctx, memory->mem_handle, memory->page_count, GFX_CHANNEL_PROTECTED, 0))
            memory->mem_handle = 0;
        break;
    case GFX_MEMORY_IMPORTED:
        cmem_gpu_mem_free(&memory->handle);
        // Imported pages are counted on the external channel, not the protected one that dedicated
        // pages use.
        if (memory->mem_handle != 0 &&
            gfxp_pages_free(memory->ctx, memory->mem_handle, memory->page_count, GFX_CHANNEL_EXTERNAL, 1))
            memory->mem_handle = 0;
        if (memory->region_heap != nullptr) {
            // The heap is shut down before the memory holding its own record is returned.
            cmem_gpu_heap_term(memory->region_heap);
            gfx_host_free(memory->region_heap_allocator, memory->region_heap);
            memory->region_heap = nullptr;
        }
        break;
    default:
        break;
    }
}

uint32_t gfx_memory_map(gfx_memory *memory, uint64_t offset, uint64_t size, cmem_mapping *mapping)
{
    // Other kinds report success with a zeroed mapping, so callers have to look at the mapping and
    // not just at the status.
    if (memory->kind == GFX_MEMORY_HEAP || memory->kind == GFX_MEMORY_IMPORTED)
        return cmem_gpu_mem_map_range(&memory->handle, mapping, offset, size);
    // Transient and dedicated memory has no CPU view.
    memset(mapping, 0, sizeof *mapping);
    return 0;
}
