// Registry set-up and take-down, the purge wake rule and the flag helpers.

#include <stdlib.h>
#include <string.h>

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem_registry.h"
#include "osu/platform_dummy/vexa_osu.h"

uint32_t cmemp_registry_init(cmem_registry *registry, cctx_device_context *ctx, const cmem_mem_ops *const *ops)
{
    memset(registry, 0, sizeof *registry);
    // 1: the lock.
    if (pthread_mutex_init(&registry->lock, nullptr) != 0)
        return VEXA_STATUS_EXECUTION_FAILED;
    registry->stage = 1;

    // 2: fields and the embedded CPU family.
    registry->ctx = ctx;
    for (uint32_t k = 0; k < CMEM_MEM_KIND_COUNT; k++)
        registry->ops[k] = ops != nullptr ? ops[k] : nullptr;
    if (ops == nullptr)
        registry->ops[CMEM_MEM_KIND_CPU] = &cmemp_mem_ops_cpu;
    cmem_family *cpu = &registry->cpu_family;
    cpu->registry = registry;
    cpu->kind = CMEM_MEM_KIND_CPU;
    cpu->flags = 0;
    cutils_list_push_back(&registry->families, &cpu->registry_link);
    registry->stage = 4; // 3 and 4 have nothing to do on the way up

    // 5: purge flags and semaphore.
    registry->purge_running = 0;
    registry->purge_posted = 0;
    __atomic_store_n(&registry->purge_stop, 0u, __ATOMIC_RELEASE);
    if (osup_sem_init(&registry->purge_sem, 0) != 0) {
        cmemp_registry_term(registry);
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    registry->stage = 5;
    return VEXA_STATUS_SUCCESS;
}

void cmemp_registry_term(cmem_registry *registry)
{
    if (registry->stage >= 5)
        osup_sem_term(&registry->purge_sem);

    if (registry->stage >= 4) {
        osup_mutex_lock(&registry->lock);
        cmemp_release_cached_mappings(registry, CMEMP_RELEASE_ALL);
        cmemp_release_idle(registry, CMEMP_RELEASE_ALL);
        osup_mutex_unlock(&registry->lock);
    }

    if (registry->stage >= 3) {
        osup_mutex_lock(&registry->lock);
        // Aliases their users forgot go before the regions they cover.
        while (registry->aliases.head != nullptr)
            cmemp_alias_destroy(CMEMP_CONTAINER_OF(registry->aliases.head, cmem_alias, link));
        // Regions still owned were leaked by their users: disown them before
        // their providers go.
        for (cutils_list_node *n = registry->regions.head; n != nullptr; n = n->next) {
            cmem_region *r = CMEMP_CONTAINER_OF(n, cmem_region, registry_link);
            if (r->owner != nullptr) {
                cmemp_channel_sub(r->owner->channel, r->committed);
                r->owner = nullptr;
            }
        }
        for (cutils_list_node *n = registry->families.head; n != nullptr; n = n->next) {
            cmem_family *f = CMEMP_CONTAINER_OF(n, cmem_family, registry_link);
            while (f->providers.head != nullptr) {
                cmem_provider *p = CMEMP_CONTAINER_OF(f->providers.head, cmem_provider, family_link);
                cutils_list_remove(&f->providers, &p->family_link);
                f->provider_count--;
                cmemp_record_free_hoard(registry, p, sizeof *p);
            }
        }
        cmemp_release_cached_mappings(registry, CMEMP_RELEASE_ALL);
        cmemp_release_idle(registry, CMEMP_RELEASE_ALL);
        // Families go with every region they still hold, so that memory
        // leaked by a user does not outlive the device.
        while (registry->families.head != nullptr) {
            cmem_family *f = CMEMP_CONTAINER_OF(registry->families.head, cmem_family, registry_link);
            cmemp_family_destroy(f);
        }
        osup_mutex_unlock(&registry->lock);
    }

    if (registry->stage >= 1)
        pthread_mutex_destroy(&registry->lock);
    registry->stage = 0;
}

void cmemp_registry_wake(cmem_registry *registry)
{
    if ((registry->idle_bytes != 0 || registry->cached_bytes != 0) && registry->purge_running &&
        !registry->purge_posted) {
        osup_sem_post(&registry->purge_sem);
        registry->purge_posted = 1;
    }
}

uint64_t cmemp_registry_committed_total(const cmem_registry *registry)
{
    return registry->committed_bytes[0] + registry->committed_bytes[1] + registry->committed_bytes[2];
}

uint64_t cmemp_flags_with_group(uint64_t flags)
{
    uint32_t channel = static_cast<uint32_t>((flags >> CMEM_CHANNEL_SHIFT) & CMEM_CHANNEL_MASK);
    if (channel == CMEM_CHANNEL_NONE || (flags & CMEM_FLAG_NO_GROUP) != 0)
        return flags;
    uint64_t group = cctx_get_mem_group_id(channel);
    flags &= ~CMEM_FLAG_GROUP_MASK;
    if (group < 16)
        flags |= group << CMEM_FLAG_GROUP_SHIFT;
    return flags;
}

cctx_mem_channel *cmemp_channel_of_flags(cctx_device_context *ctx, uint64_t flags)
{
    uint32_t channel = static_cast<uint32_t>((flags >> CMEM_CHANNEL_SHIFT) & CMEM_CHANNEL_MASK);
    // Ids past the table (55 among them) account nowhere.
    if (ctx == nullptr || channel >= CCTX_MEM_CHANNEL_COUNT)
        return nullptr;
    return ctx->channels[channel];
}

void cmemp_channel_add(cctx_mem_channel *channel, uint64_t bytes)
{
    if (channel != nullptr)
        cutils_histogram_add(&channel->histogram, bytes);
}

void cmemp_channel_sub(cctx_mem_channel *channel, uint64_t bytes)
{
    if (channel != nullptr)
        cutils_histogram_sub(&channel->histogram, bytes);
}

void *cmemp_record_alloc_hoard(cmem_registry *registry, size_t size)
{
    void *p = calloc(1, size);
    if (p != nullptr)
        cmemp_channel_add(cmemp_channel_of_flags(registry->ctx, CMEM_CHANNEL_FLAGS(CMEM_CHANNEL_HOARD)), size);
    return p;
}

void cmemp_record_free_hoard(cmem_registry *registry, void *record, size_t size)
{
    if (record == nullptr)
        return;
    cmemp_channel_sub(cmemp_channel_of_flags(registry->ctx, CMEM_CHANNEL_FLAGS(CMEM_CHANNEL_HOARD)), size);
    free(record);
}
