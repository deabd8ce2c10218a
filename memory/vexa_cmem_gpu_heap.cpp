// GPU heaps: the block-heap engine over a kernel family, handing out
// {GPU address, block} handles.

#include <string.h>

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"
#include "memory/vexa_cmem_gpu.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Puts a mutex around the block-heap engine and returns handles of an address and a block. A heap
// is set up either over a family chosen from its flags or over one imported region, and both ways
// pass the same three stages. Later calls take only the handle: the block leads to its engine, and
// the engine, being embedded, to the heap. Size, flags and resource queries do not take the heap
// mutex.
constexpr uint32_t cmemp_recorded_flags = 0x17f11e5fu;
constexpr uint64_t cmemp_import_family_bits = CMEM_CHANNEL_FLAGS(CMEM_CHANNEL_NONE) | CMEM_FLAG_DRIVER_ONLY;
constexpr uint32_t cmemp_coherency_mask = 0xc00u;
constexpr uint64_t cmemp_page = 4096;

// Each stage implies the ones below it, so the checks run from the top down. The engine goes
// before its providers because it was initialised with them, and the final zero makes a repeated
// call harmless.
void cmemp_gpu_heap_undo(cmem_gpu_heap *heap)
{
    if (heap->stage >= 3)
        pthread_mutex_destroy(&heap->mutex);
    if (heap->stage >= 2)
        cmemp_heap_engine_term(&heap->engine);
    if (heap->stage >= 1)
        cmemp_gpu_providers_release(&heap->providers);
    heap->stage = 0;
}

// Expects a zeroed heap with ctx set. Once the providers exist, stage tracks progress, so a failed
// mutex init can hand the whole cleanup to the undo function.
uint32_t cmemp_gpu_heap_setup(cmem_gpu_heap *heap, const cmemp_gpu_target *target, uint32_t log2_chunk_size)
{
    if (cmemp_gpu_providers_create(heap->ctx, target, &heap->providers) != 0)
        return 3;
    heap->stage = 1;
    cmemp_heap_engine_init(&heap->engine, heap->providers.bookkeeping, heap->providers.memory, target->flags,
                           log2_chunk_size);
    heap->stage = 2;
    if (pthread_mutex_init(&heap->mutex, nullptr) != 0) {
        cmemp_gpu_heap_undo(heap);
        return 3;
    }
    heap->stage = 3;
    return 0;
}

// Clears the handle so that a later free or query on it is a no-op, then returns 1, the allocation
// failure code, which differs from the 3 of a failed setup.
uint32_t cmemp_gpu_mem_fail(cmem_gpu_mem *mem)
{
    mem->address = 0;
    mem->block = nullptr;
    return 1;
}

// The handle must hold a block; callers check that first. The block gives the public region, which
// is the mem member of the full record.
cmem_region *cmemp_gpu_mem_region(const cmem_gpu_mem *mem)
{
    cmem_mem_region *region = nullptr;
    cmemp_heap_block_info(mem->block, nullptr, &region, nullptr, nullptr);
    return CMEMP_CONTAINER_OF(region, cmem_region, mem);
}

} // namespace

uint32_t cmem_gpu_heap_init(cmem_gpu_heap *heap, cctx_device_context *ctx, uint32_t log2_chunk_size, uint64_t flags)
{
    memset(heap, 0, sizeof *heap);
    heap->ctx = ctx;
    cmemp_gpu_target target = cmemp_gpu_heap_target(flags);
    // Recorded from the resolved target, so the group and any added same-address flag are taken
    // into account before masking.
    heap->flags = static_cast<uint32_t>(target.flags & cmemp_recorded_flags);
    return cmemp_gpu_heap_setup(heap, &target, log2_chunk_size);
}

uint32_t cmem_gpu_heap_init_imported(cmem_gpu_heap *heap, cctx_device_context *ctx, uint64_t import_handle,
                                     uint64_t pages)
{
    memset(heap, 0, sizeof *heap);
    heap->ctx = ctx;
    cmem_registry *registry = &cmemp_state(ctx)->registry;
    const cmem_mem_ops *import_ops = registry->ops[CMEM_MEM_KIND_IMPORT];
    // The flags of an import are asked from its kind's operations, so without that query no heap
    // can be built.
    if (import_ops == nullptr || import_ops->query_flags == nullptr)
        return VEXA_STATUS_EXECUTION_FAILED;
    uint32_t kernel_flags = 0;
    uint32_t status = import_ops->query_flags(ctx, import_handle, &kernel_flags);
    // The query's own status is passed on unchanged; the heap stays at stage 0 with nothing to
    // undo.
    if (status != 0)
        return status;
    // An empty import is refused, and so is a page count whose byte size would overflow 64 bits:
    // the largest accepted is 2^52 - 1.
    if (pages == 0 || pages > (~0ull / cmemp_page))
        return VEXA_STATUS_EXECUTION_FAILED;
    uint64_t flags = kernel_flags | cmemp_import_family_bits;
    heap->flags = static_cast<uint32_t>(flags & cmemp_recorded_flags);

    // The import family holds just this region; its first provider takes it.
    cmem_family_desc desc = {CMEM_MEM_KIND_IMPORT, flags, pages * cmemp_page, import_handle};
    // Import families are never shared through the buckets, so this one belongs to this heap alone
    // and can be destroyed below without hurting another.
    cmem_family *family = cmemp_get_kernel_family(registry, &desc);
    if (family == nullptr)
        return VEXA_STATUS_EXECUTION_FAILED;
    heap->providers.bookkeeping = cmemp_provider_create(
        cmemp_get_cpu_family(registry), cmemp_channel_of_flags(ctx, CMEM_CHANNEL_FLAGS(CMEM_CHANNEL_SUBALLOCATORS)));
    // The memory provider is tried only if the bookkeeping one exists, so one null check covers
    // both failures. It gets no channel, unlike the memory provider of an ordinary heap.
    heap->providers.memory = heap->providers.bookkeeping != nullptr ? cmemp_provider_create(family, nullptr) : nullptr;
    if (heap->providers.memory == nullptr) {
        cmemp_provider_release(heap->providers.bookkeeping);
        heap->providers.bookkeeping = nullptr;
        // A family nobody provides from would outlive the heap.
        osup_mutex_lock(&registry->lock);
        cmemp_family_destroy(family);
        osup_mutex_unlock(&registry->lock);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    heap->stage = 1;
    cmemp_heap_engine_init(&heap->engine, heap->providers.bookkeeping, heap->providers.memory, flags, 0);
    heap->stage = 2;
    if (pthread_mutex_init(&heap->mutex, nullptr) != 0) {
        cmemp_gpu_heap_undo(heap);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    heap->stage = 3;
    return VEXA_STATUS_SUCCESS;
}

void cmem_gpu_heap_term(cmem_gpu_heap *heap)
{
    cmemp_gpu_heap_undo(heap);
}

void cmem_gpu_heap_reset(cmem_gpu_heap *heap)
{
    osup_mutex_lock(&heap->mutex);
    cmemp_heap_engine_reset(&heap->engine);
    osup_mutex_unlock(&heap->mutex);
}

uint32_t cmem_gpu_heap_alloc(cmem_gpu_heap *heap, cmem_gpu_mem *mem, uint64_t size, uint32_t log2_align)
{
    uint64_t start = 0;
    osup_mutex_lock(&heap->mutex);
    // Only the engine call needs the mutex; the handle belongs to the caller and is filled after
    // unlocking.
    cmemp_heap_block *block = cmemp_heap_engine_alloc(&heap->engine, size, log2_align, 0, &start);
    osup_mutex_unlock(&heap->mutex);
    if (block == nullptr)
        return cmemp_gpu_mem_fail(mem);
    mem->address = start;
    mem->block = block;
    return VEXA_STATUS_SUCCESS;
}

// Same contract as the ordinary allocation, but the caller picks the place by offset, and failure
// clears the handle too.
uint32_t cmem_gpu_heap_alloc_at(cmem_gpu_heap *heap, cmem_gpu_mem *mem, uint64_t offset, uint64_t size)
{
    uint64_t start = 0;
    osup_mutex_lock(&heap->mutex);
    cmemp_heap_block *block = cmemp_heap_engine_alloc_at(&heap->engine, offset, size, &start);
    osup_mutex_unlock(&heap->mutex);
    if (block == nullptr)
        return cmemp_gpu_mem_fail(mem);
    mem->address = start;
    mem->block = block;
    return VEXA_STATUS_SUCCESS;
}

cmem_gpu_heap *cmemp_gpu_heap_of(const cmem_gpu_mem *mem)
{
    if (mem == nullptr || mem->block == nullptr)
        return nullptr;
    cmemp_heap_engine *engine = nullptr;
    cmemp_heap_block_info(mem->block, &engine, nullptr, nullptr, nullptr);
    // Holds because the blocks come from an engine embedded in a cmem_gpu_heap; a block of a
    // standalone engine must not get here.
    return CMEMP_CONTAINER_OF(engine, cmem_gpu_heap, engine);
}

void cmem_gpu_mem_free(cmem_gpu_mem *mem)
{
    // The heap has to be found while the block is still live, since its mutex is needed for the
    // free itself.
    cmem_gpu_heap *heap = cmemp_gpu_heap_of(mem);
    if (heap == nullptr)
        return;
    osup_mutex_lock(&heap->mutex);
    cmemp_heap_engine_free(mem->block);
    osup_mutex_unlock(&heap->mutex);
    // Makes a second free through this handle a no-op. Copies of the handle still name the freed
    // block, and the address field keeps its old value.
    mem->block = nullptr;
}

uint64_t cmem_gpu_mem_get_size(const cmem_gpu_mem *mem)
{
    if (mem == nullptr || mem->block == nullptr)
        return 0;
    uint64_t size = 0;
    cmemp_heap_block_info(mem->block, nullptr, nullptr, nullptr, &size);
    return size;
}

uint32_t cmem_gpu_mem_get_flags(const cmem_gpu_mem *mem)
{
    cmem_gpu_heap *heap = cmemp_gpu_heap_of(mem);
    return heap != nullptr ? heap->flags : 0;
}

bool cmem_gpu_mem_get_external_resource(const cmem_gpu_mem *mem, uint64_t *resource)
{
    if (mem == nullptr || mem->block == nullptr)
        return false;
    cmem_region *r = cmemp_gpu_mem_region(mem);
    // Bit 0 of the handle marks an external resource; CPU regions are ruled out first, whatever
    // their handle holds.
    bool imported = r->mem.kind != CMEM_MEM_KIND_CPU && (r->mem.handle & 0x1) != 0;
    // The low 12 bits are stripped: handle 0x5001 yields resource 0x5000. The output is left
    // untouched when the answer is false.
    if (imported && resource != nullptr)
        *resource = r->mem.handle & ~0xfffull;
    return imported;
}

uint32_t cmem_gpu_mem_set_coherency(cmem_gpu_mem *mem, uint32_t flags)
{
    cmem_gpu_heap *heap = cmemp_gpu_heap_of(mem);
    if (heap == nullptr)
        return VEXA_STATUS_EXECUTION_FAILED;
    cmem_region *r = cmemp_gpu_mem_region(mem);
    if (r->family->kind <= CMEM_MEM_KIND_NONE)
        return VEXA_STATUS_EXECUTION_FAILED;
    const cmem_mem_ops *ops = cmemp_family_ops(r->family);
    if (ops == nullptr || ops->flags_change == nullptr)
        return VEXA_STATUS_EXECUTION_FAILED;
    // The mask limits the change to the two coherency bits, whatever else the caller has set in
    // flags.
    uint32_t status = ops->flags_change(heap->ctx, r->mem.handle, flags, cmemp_coherency_mask);
    if (status == 0) {
        osup_mutex_lock(&heap->mutex);
        // Updated only after the change succeeded. Recorded 0x1c03 with new flags 0x400 becomes
        // 0x1403. The record is kept per heap, not per allocation.
        heap->flags = (heap->flags & ~cmemp_coherency_mask) | (flags & cmemp_coherency_mask);
        osup_mutex_unlock(&heap->mutex);
    }
    return status;
}
