// Which family a GPU allocator draws from, and its two providers.

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"
#include "memory/vexa_cmem_gpu.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Turns allocator flags into a memory kind, obtains the matching family and creates the provider
// pair that heaps and pools build on. Heaps choose among three kinds by their access bits, while
// pools always take mapped kernel memory. Cache maintenance for such permanently mapped regions is
// here too, going through the family's operations under the registry lock.
constexpr uint64_t cmemp_cpu_access = 0x3;
constexpr uint64_t cmemp_gpu_access = CMEM_FLAG_GPU_READ | CMEM_FLAG_GPU_WRITE;
constexpr uint64_t cmemp_on_demand_bit = 0x10;
constexpr uint64_t cmemp_import_shared = 0x10000;

} // namespace

cmemp_gpu_target cmemp_gpu_heap_target(uint64_t flags)
{
    flags = cmemp_flags_with_group(flags);
    // GPU-visible memory is mapped at the same address by default. Either of the two excluded bits
    // stops that default, but a caller can still pass the flag explicitly.
    if ((flags & cmemp_gpu_access) != 0 && (flags & (cmemp_on_demand_bit | cmemp_import_shared)) == 0)
        flags |= CMEM_FLAG_SAME_ADDRESS;
    cmemp_gpu_target t;
    // GPU access bits alone give KERNEL_MAPPED; adding 0x10 gives KERNEL unless the same-address
    // flag was passed; no GPU bits give CPU.
    if ((flags & cmemp_gpu_access) == 0)
        t.kind = CMEM_MEM_KIND_CPU;
    else if ((flags & CMEM_FLAG_SAME_ADDRESS) != 0)
        t.kind = CMEM_MEM_KIND_KERNEL_MAPPED;
    else
        t.kind = CMEM_MEM_KIND_KERNEL;
    t.flags = flags;
    return t;
}

cmemp_gpu_target cmemp_gpu_pool_target(uint64_t flags, uint64_t extra)
{
    return cmemp_gpu_target{CMEM_MEM_KIND_KERNEL_MAPPED, cmemp_flags_with_group(flags) | extra};
}

uint32_t cmemp_gpu_providers_create(cctx_device_context *ctx, const cmemp_gpu_target *target,
                                    cmemp_providers *providers)
{
    // Cleared first so that every failure return leaves both pointers null.
    providers->bookkeeping = nullptr;
    providers->memory = nullptr;
    cmem_registry *registry = &cmemp_state(ctx)->registry;
    uint64_t family_flags = target->flags;
    if (target->kind == CMEM_MEM_KIND_CPU)
        family_flags &= ~cmemp_cpu_access;
    // This bit goes into the family key only; the memory channel below is still chosen from the
    // unchanged target flags.
    if ((family_flags & cmemp_import_shared) != 0)
        family_flags |= CMEM_FLAG_DRIVER_ONLY;
    cmem_family_desc desc = {target->kind, family_flags, 0, 0};
    cmem_family *family = cmemp_get_kernel_family(registry, &desc);
    if (family == nullptr)
        return VEXA_STATUS_EXECUTION_FAILED;
    providers->bookkeeping = cmemp_provider_create(
        cmemp_get_cpu_family(registry), cmemp_channel_of_flags(ctx, CMEM_CHANNEL_FLAGS(CMEM_CHANNEL_SUBALLOCATORS)));
    if (providers->bookkeeping == nullptr)
        return VEXA_STATUS_EXECUTION_FAILED;
    providers->memory = cmemp_provider_create(family, cmemp_channel_of_flags(ctx, target->flags));
    if (providers->memory == nullptr) {
        cmemp_provider_release(providers->bookkeeping);
        providers->bookkeeping = nullptr;
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    return VEXA_STATUS_SUCCESS;
}

void cmemp_gpu_providers_release(cmemp_providers *providers)
{
    cmemp_provider_release(providers->memory);
    cmemp_provider_release(providers->bookkeeping);
    providers->memory = nullptr;
    providers->bookkeeping = nullptr;
}

void cmemp_region_sync(cmem_mem_region *region, uint64_t address, uint64_t size, bool to_gpu)
{
    if (size == 0)
        return;
    // The caller's region must be the mem member of a cmem_region, as the family is found from
    // there.
    cmem_region *r = CMEMP_CONTAINER_OF(region, cmem_region, mem);
    cmem_family *f = r->family;
    if ((f->flags & CMEM_FLAG_CPU_CACHED) == 0)
        return;
    cmem_registry *registry = f->registry;
    const cmem_mem_ops *ops = cmemp_family_ops(f);
    // Memory mapped for life: the region's own mapping covers it all.
    cmem_mem_mapping whole = {region, region->cpu_address, 0, region->size};
    // The offset is the same in both mappings: address 0x10400 in a region at 0x10000 becomes the
    // CPU mapping plus 0x400.
    void *cpu = static_cast<char *>(region->cpu_address) + (address - cmemp_mem_region_address(region));
    // Chunk pools call in with their own mutex held, so the order is pool mutex first, registry
    // lock second. Taking them the other way round could deadlock.
    osup_mutex_lock(&registry->lock);
    auto fn = to_gpu ? ops->sync_to_gpu : ops->sync_to_cpu;
    // A memory kind may leave a sync direction unset, which makes the request a no-op.
    if (fn != nullptr)
        fn(registry->ctx, &whole, cpu, size);
    cmemp_registry_wake(registry);
    osup_mutex_unlock(&registry->lock);
}
