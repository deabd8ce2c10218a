// The GFX device's staged set-up and its take-down by state bits.

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"
#include "gfx/blit/precompiled/vexa_blit_emulation_passes.h"
#include "gfx/blit/vexa_blit_builtin.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_program_cache.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Builds the GFX device in a fixed order: sizes from the GPU properties, a first heap with the
// local storage, the built-in programs, a second heap with constant buffers, then the slots,
// semaphore and query pipelines. gfxp_device_steps marks the mutexes, heaps, slab pool and
// semaphore as they come up and stops at the first failure, so gfx_device_term can undo a partial
// set-up. The device must arrive zeroed, because an unset mark means absent. gfx_device_init
// registers the semaphore callback with CMAR even when a step failed.
constexpr uint64_t gfxp_heap_flags = 0xa40000004full;
constexpr uint64_t gfxp_second_heap_flags = 0xa40000280full;
constexpr uint64_t gfxp_slab_flags = 0xa40000100full;
constexpr uint32_t gfxp_protected_flags = 0x1000c;
constexpr uint32_t gfxp_max_cache_share = 32768;
constexpr uint32_t gfxp_local_storage_unit = 64;

// The position of the highest set bit plus one, so 0b101 gives 3. Zero is split off because
// __builtin_clzll is undefined for it.
uint16_t gfxp_bit_length(uint64_t mask)
{
    return mask == 0 ? 0 : static_cast<uint16_t>(64 - __builtin_clzll(mask));
}

// Steps 3 and 6: the GPU sizes, from the L2 and the first core group.
void gfxp_device_sizes(gfx_device *device)
{
    const base_gpu_props *props = base_get_gpu_props(device->ctx);
    const base_core_group &group = props->core_groups[0];
    // Slots reach up to the highest core number, gaps in the mask included, whereas the share
    // below divides by core_count.
    device->core_slots = gfxp_bit_length(group.core_mask);
    // Half the shifted value is split among the cores and capped. If the shift gives 1048576 and
    // there are 8 cores, the half is 524288 and the share 65536, which the cap cuts to 32768.
    uint64_t l2 = (static_cast<uint64_t>(props->p15) << props->p14) / 2;
    uint64_t share = group.core_count == 0 ? 0 : l2 / group.core_count;
    device->cache_share = static_cast<uint32_t>(share < gfxp_max_cache_share ? share : gfxp_max_cache_share);
    gfx_size_code code;
    // 64 is a power of two, so the code is mantissa 0 and exponent 7: (2 x 0 + 1) x 2^6 = 64. It
    // is far below the encoder's limit, so the result needs no check.
    gfx_size_encode(gfxp_local_storage_unit, &code);
    device->local_storage_size_code[0] = code.mantissa;
    device->local_storage_size_code[1] = code.exponent;
    uint32_t instances = device->cache_share / gfxp_local_storage_unit;
    // At least one instance, so that a tiny or zero share does not make the storage size zero. A
    // share of 32768 gives 512 instances.
    device->local_storage_instances = instances == 0 ? 1 : instances;
}

// Needs the sizes and the first heap. With 4 core slots and 512 instances the storage takes 64 x 4
// x 512 = 131072 bytes, aligned to 4096 by the log2 of 12.
uint32_t gfxp_device_storage(gfx_device *device)
{
    uint64_t size =
        static_cast<uint64_t>(gfxp_local_storage_unit) * device->core_slots * device->local_storage_instances;
    // A GPU without cores needs no local storage.
    if (size != 0) {
        uint32_t status = cmem_gpu_heap_alloc(&device->heap, &device->local_storage, size, 12);
        if (status != 0)
            return status;
    }
    if ((device->flags & GFX_INIT_PROTECTED) != 0) {
        // Protected pages are requested even without cores, with 1 byte in place of 0. They lie
        // outside the heap, so gfx_device_term has to free them by their handle.
        uint32_t status =
            gfxp_pages_alloc(device->ctx, size == 0 ? 1 : size, gfxp_protected_flags, GFX_CHANNEL_INTERNAL_PROTECTED,
                             &device->protected_pages, &device->protected_page_count);
        if (status != 0)
            return status == GFX_STATUS_OUT_OF_GPU_MEMORY ? GFX_STATUS_OUT_OF_CPU_MEMORY : status;
    }
    return cmem_gpu_heap_alloc(&device->heap, &device->small_buffer, 16, 4);
}

// Uploads four buffers into the second heap, which must be up; they go when that heap is taken
// down. The last argument is a log2 alignment: 5 aligns the samplers to 32 bytes, the size of one
// descriptor.
uint32_t gfxp_device_constants(gfx_device *device)
{
    uint8_t samplers[GFX_DEFAULT_SAMPLERS * GFX_SAMPLER_DESC_SIZE];
    gfxp_default_samplers(samplers);
    uint32_t status =
        gfxp_device_upload(device, &device->second_heap, &device->default_samplers, samplers, sizeof samplers, 5);
    if (status != 0)
        return status;
    uint8_t ones[64];
    memset(ones, 0xff, sizeof ones);
    if ((status = gfxp_device_upload(device, &device->second_heap, &device->all_ones, ones, sizeof ones, 6)) != 0)
        return status;
    uint8_t zeros[16] = {};
    if ((status = gfxp_device_upload(device, &device->second_heap, &device->zero_buffer, zeros, sizeof zeros, 4)) != 0)
        return status;
    uint8_t attributes[GFX_EMULATION_PASS_ATTRIBUTES_BYTES];
    gfx_emulation_pass_attributes(attributes);
    return gfxp_device_upload(device, &device->second_heap, &device->pass_attributes, attributes, sizeof attributes, 5);
}

// Step 18: descriptor memory of the two query pipelines.
void gfxp_device_query_pipelines(gfx_device *device)
{
    // Nothing in this step reports a failure, so it cannot stop the set-up.
    gfx_desc_requirement_add(&device->requirements[1], 84, 64);
    gfx_builtin_pipeline_setup(&device->query_prepare, device, GFX_BUILTIN_QUERY_PREPARE, 0);
    gfx_builtin_pipeline_account(&device->query_prepare, device, 4);
    gfx_builtin_pipeline_finalise(&device->query_prepare, device);
    gfx_builtin_pipeline_setup(&device->query, device, GFX_BUILTIN_QUERY, 0);
    gfx_builtin_pipeline_finalise(&device->query, device);
    gfx_desc_requirement_add(&device->requirements[1], 64, 32);
}

// Steps 3 to 19; the first failure returns its status.
uint32_t gfxp_device_steps(gfx_device *device)
{
    gfxp_device_sizes(device);
    if (pthread_mutex_init(&device->storage_mutex, nullptr) != 0)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    // Raised after the mutex exists, as with the bits below. gfx_device_term destroys what a bit
    // names, so one raised too early would make it destroy something uninitialised.
    device->state |= GFX_DEVICE_STORAGE_MUTEX;
    uint32_t status = cmem_gpu_heap_init(&device->heap, device->ctx, 12, gfxp_heap_flags);
    if (status != 0)
        return status;
    device->state |= GFX_DEVICE_HEAP;
    if ((status = gfxp_device_storage(device)) != 0)
        return status;
    if ((status = gfx_device_load_builtin_programs(device)) != 0)
        return status;
    if ((status = gfx_device_build_sample_positions(device)) != 0)
        return status;
    if ((status = cmem_gpu_heap_init(&device->second_heap, device->ctx, 12, gfxp_second_heap_flags)) != 0)
        return status;
    device->state |= GFX_DEVICE_SECOND_HEAP;
    if ((status = cmem_gpu_slab_init(&device->slab_pool, device->ctx, 4096, gfxp_slab_flags)) != 0)
        return status;
    device->state |= GFX_DEVICE_SLAB_POOL;
    if ((status = gfxp_device_constants(device)) != 0)
        return status;

    if (pthread_mutex_init(&device->slot_mutex, nullptr) != 0)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    // gfx_device_term releases the event of each slot, used or not, so unused slots must hold null
    // rather than leftovers.
    memset(device->slots, 0, sizeof device->slots);
    device->last_id = 0;
    device->cursors[0] = 0;
    device->cursors[1] = 0;
    // Takes the place of a state bit for both the slot mutex and the cleared slots, hence set
    // after the two.
    device->slots_initialised = 1;
    // Success is 1 here, not 0 as in the calls around it.
    if (gfx_tess_tables_init(&device->tess) != 1)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    if (osup_sem_init(&device->semaphore, GFX_DEVICE_SUBMISSIONS) != 0)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    device->state |= GFX_DEVICE_SEMAPHORE;

    gfxp_device_query_pipelines(device);
    return gfxp_device_const_tables(device);
}

} // namespace

// Reserves the memory and fills it through a temporary CPU mapping. With NULL data it stops after
// the allocation and writes nothing. If the mapping fails, the allocation stays in *mem and goes
// with its heap.
uint32_t gfxp_device_upload(gfx_device *device, cmem_gpu_heap *heap, cmem_gpu_mem *mem, const void *data, uint64_t size,
                            uint32_t log2_align)
{
    (void)device;
    uint32_t status = cmem_gpu_heap_alloc(heap, mem, size, log2_align);
    if (status != 0 || data == nullptr)
        return status;
    cmem_mapping mapping;
    if ((status = cmem_gpu_mem_map(mem, &mapping)) != 0)
        return status;
    memcpy(mapping.cpu, data, size);
    // Synced while still mapped; without this the GPU could read stale bytes where it does not
    // snoop the CPU caches.
    cmem_mapping_sync_to_gpu(&mapping);
    cmem_mapping_release(&mapping);
    return 0;
}

uint32_t gfx_device_init(gfx_device *device, gfx_internal_program_cache *cache, cctx_device_context *ctx,
                         uint32_t flags)
{
    // The steps read these fields back from the device, so they are stored first. The flags are
    // needed again in gfx_device_term for the protected pages.
    device->program_cache = cache;
    device->ctx = ctx;
    device->flags = flags;
    // Builds the format table with the tile-buffer budget, once per process.
    cobj_gpu_format_table_init_once();
    uint32_t status = gfxp_device_steps(device);
    // Submissions post the semaphore through CMAR whatever became of the
    // rest, so the handler goes in on every path.
    if ((flags & GFX_INIT_METADATA_HANDLER) != 0)
        cmar_set_metadata_handler(ctx, 1, 1, gfx_device_post_semaphore);
    // Fence export waits on its queue's semaphore whatever the flags: it
    // goes in a slot of its own, so EGL's handler of slot 1 stays.
    cmar_set_metadata_handler(ctx, CMAR_SLOT_BACKEND_SEMAPHORE, 1, gfx_device_post_semaphore);
    return status;
}

// Users of the device must be done by now: the mutexes and the semaphore are destroyed without
// locking or waiting.
void gfx_device_term(gfx_device *device)
{
    if ((device->state & GFX_DEVICE_STORAGE_MUTEX) != 0)
        pthread_mutex_destroy(&device->storage_mutex);
    if (device->slots_initialised) {
        for (gfx_jit_slot &slot : device->slots) {
            cmar_event_release(slot.event);
            slot.event = nullptr;
        }
        pthread_mutex_destroy(&device->slot_mutex);
        device->slots_initialised = 0;
    }
    if ((device->state & GFX_DEVICE_SEMAPHORE) != 0)
        osup_sem_term(&device->semaphore);
    if ((device->state & GFX_DEVICE_SLAB_POOL) != 0)
        cmem_gpu_slab_term(&device->slab_pool);
    // Before the heaps its tables live in.
    gfx_tess_tables_term(&device->tess);
    // Buffers taken from the internal heaps go with them.
    if ((device->state & GFX_DEVICE_SECOND_HEAP) != 0) {
        cmem_provider_release_unused(&device->second_heap);
        cmem_gpu_heap_term(&device->second_heap);
    }
    if ((device->state & GFX_DEVICE_HEAP) != 0) {
        cmem_provider_release_unused(&device->heap);
        cmem_gpu_heap_term(&device->heap);
    }
    // The handle is cleared once the pages are really gone. If they could not be made non-resident
    // it stays set, matching pages that are still accounted.
    if ((device->flags & GFX_INIT_PROTECTED) != 0 && device->protected_pages != 0 &&
        gfxp_pages_free(device->ctx, device->protected_pages, device->protected_page_count,
                        GFX_CHANNEL_INTERNAL_PROTECTED, 0))
        device->protected_pages = 0;
    // Has a flag of its own because gfx_device_lazy_mutex creates it on demand, outside the staged
    // set-up.
    if (device->lazy_mutex.created) {
        pthread_mutex_destroy(&device->lazy_mutex.mutex);
        device->lazy_mutex.created = 0;
    }
    // With the bits cleared, a further call skips the resources they stood for.
    device->state &= static_cast<uint8_t>(~GFX_DEVICE_STATE_MASK);
}

// Asks the cache for a program for each identifier found in this GPU's table, so program_cache
// must be set. gfx_device_term does not release the programs stored here.
uint32_t gfx_device_load_builtin_programs(gfx_device *device)
{
    static_assert(GFX_BUILTIN_PROGRAM_COUNT == GFX_INTERNAL_PROGRAM_COUNT, "one slot per built-in identifier");
    gfx_internal_program_cache *cache = device->program_cache;
    const gfx_builtin_program_entry *table = gfx_builtin_program_table_for_gpu(device->gpu_id);
    // Identifiers in increasing order, each searched for in the whole table:
    // the first failure leaves the slots below it filled and those from it on
    // untouched. Identifiers without a shader keep their slots empty.
    for (uint32_t id = 0; id < GFX_BUILTIN_PROGRAM_COUNT; id++) {
        for (uint32_t i = 0; i < gfx_builtin_program_count; i++) {
            const gfx_builtin_program_entry &e = table[i];
            if (e.id != id)
                continue;
            // A program the cache already holds under the identifier is
            // handed back in place of the one just built.
            gfx_program_variant *program = nullptr;
            uint32_t status = cache->ops->get_from_record(cache, id, e.binary, e.stage, &program);
            if (status != 0)
                return status;
            device->builtin_programs[id] = program;
            // The first entry with the identifier wins; a later duplicate is not looked at.
            break;
        }
    }
    return 0;
}

// Hands out 4 bytes, aligned to 4, from the second heap, which must be up. The word is not
// initialised here, so the caller has to write it before anything reads it.
void *gfx_device_alloc_gpu_word(gfx_device *device, cmem_gpu_mem *mem)
{
    *mem = cmem_gpu_mem{};
    // On failure the record is zeroed again, so nothing the attempt left in it can pass for an
    // allocation.
    if (cmem_gpu_heap_alloc(&device->second_heap, mem, 4, 2) != 0) {
        *mem = cmem_gpu_mem{};
        return nullptr;
    }
    // Same-address memory: the GPU address is the CPU pointer.
    return reinterpret_cast<void *>(static_cast<uintptr_t>(mem->address));
}

// Has the shape of a CMAR handler. The argument must be a live sem_t, since posting to a destroyed
// one is undefined.
void gfx_device_post_semaphore(void *semaphore)
{
    osup_sem_post(static_cast<sem_t *>(semaphore));
}

// Creates the mutex on first use, under storage_mutex so that two threads cannot both initialise
// it. A failed creation returns NULL and leaves the flag at 0, so the next call tries again. The
// pointer stays valid until gfx_device_term.
pthread_mutex_t *gfx_device_lazy_mutex(gfx_device *device)
{
    osup_mutex_lock(&device->storage_mutex);
    if (!device->lazy_mutex.created && pthread_mutex_init(&device->lazy_mutex.mutex, nullptr) == 0)
        device->lazy_mutex.created = 1;
    // Read while the lock is held, since another thread may be setting the flag.
    bool created = device->lazy_mutex.created != 0;
    osup_mutex_unlock(&device->storage_mutex);
    return created ? &device->lazy_mutex.mutex : nullptr;
}
