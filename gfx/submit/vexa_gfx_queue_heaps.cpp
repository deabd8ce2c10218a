// Growable GPU heaps of job chains: reserved through the kernel's JIT
// allocation commands before the chain that needs them, given back by a JIT
// free command after the chain that ends them.

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "memory/vexa_cmem_gpu.h"

namespace {

// Tracks up to two live heaps per queue, each slot pairing a heap record with a JIT identifier
// borrowed from the device. A reservation fills the record, enqueues the allocation and adds its
// event to the chain's dependencies; the release path matches records to slots, enqueues the free
// after the chain's event and hands the identifier back with the free's event as its last user.
// That event is what a later reservation of the same identifier waits for. gfx_queue_release_heaps
// empties whatever slots remain, whether or not its commands succeed.
constexpr uint32_t gfxp_page_shift = 12;
// Inclusive limit: the test is total - 1 >= 256 in unsigned arithmetic, so 256 vertices give 255
// and stay small, 257 give 256 and count as large, and 0 wraps to 0xffffffff.
constexpr uint32_t gfxp_vertex_small_max = 256;

struct gfxp_heap_class {
    uint32_t size;
    uint32_t commit;
    uint32_t growth;
    uint8_t bin;
    uint8_t id_kind; // 0 normal identifiers, 1 the second kind
};

// The chain picks large or small, the record's size_class picks the commit. A chain of 100
// vertices with neither large flag set and a size_class of 1 gets GFX_HEAP_SMALL with 1 page
// committed, growth by 4 pages, bin 2 and an identifier of the second kind.
gfxp_heap_class gfxp_heap_class_of(const gfx_job_chain *chain, const gfx_heap_record *record, uint8_t force_large)
{
    // A vertex total of 0 (indirect draws only, or none) counts as large.
    bool large = chain->large_heap != 0 || force_large != 0 || chain->vertex_total - 1u >= gfxp_vertex_small_max;
    bool small_commit = record->size_class == 1;
    if (large)
        return small_commit ? gfxp_heap_class{GFX_HEAP_HUGE, 1, 4, 0, 0}
                            : gfxp_heap_class{GFX_HEAP_LARGE, 64, 32, 1, 0};
    return small_commit ? gfxp_heap_class{GFX_HEAP_SMALL, 1, 4, 2, 1} : gfxp_heap_class{GFX_HEAP_SMALL, 64, 32, 3, 1};
}

// Gives the slot's identifier back to the device with `event` as its last
// user (a reference of the caller's is taken for it) and empties the slot.
void gfxp_slot_return(gfx_queue *queue, uint32_t slot, cmar_event *event)
{
    // The device gets a reference of its own, so the caller can still release `event` after
    // returning several slots with it.
    if (event != nullptr)
        cmar_event_retain(event);
    gfx_device_release_jit_id(queue->device, queue->heap_ids[slot], event);
    queue->heap_slots[slot] = nullptr;
    queue->heap_ids[slot] = 0;
    queue->outstanding[slot] = 0;
    queue->heap_count--;
}

} // namespace

uint32_t gfx_queue_alloc_heaps(gfx_queue *queue, gfx_job_chain *chain, cmar_dependency_list **deps, uint8_t force_large)
{
    // Clamped because the local arrays have two elements; chain->heaps_reserve is read only up to
    // this count.
    uint32_t count = chain->heap_counts[0] < GFX_QUEUE_HEAP_SLOTS ? chain->heap_counts[0] : GFX_QUEUE_HEAP_SLOTS;
    // Two slots only: a third reservation would take the place of a heap
    // the GPU may still grow.
    if (queue->heap_count + count > GFX_QUEUE_HEAP_SLOTS)
        return 3;
    chain->allocation_event = nullptr;
    gfx_jit_alloc_entry entries[GFX_QUEUE_HEAP_SLOTS] = {};
    uint32_t slots[GFX_QUEUE_HEAP_SLOTS] = {};
    cmar_dependency_list *previous_users = nullptr;
    uint32_t status = 0;
    for (uint32_t h = 0; h < count && status == 0; h++) {
        gfx_heap_record *record = chain->heaps_reserve[h];
        gfxp_heap_class c = gfxp_heap_class_of(chain, record, force_large);
        cmar_event *previous = nullptr;
        uint8_t id = gfx_device_acquire_jit_id(queue->device, queue, &previous, c.id_kind);
        if (id == 0) {
            status = 2;
            break;
        }
        // The capacity check above guarantees a free slot. Heaps can end in either order, so slot
        // 0 may be the empty one while slot 1 is still in use.
        uint32_t slot = queue->heap_slots[0] == nullptr ? 0 : 1;
        queue->heap_slots[slot] = record;
        queue->heap_ids[slot] = id;
        // Stays 0 until the whole call has succeeded: gfx_queue_release_heaps sends a free command
        // only for slots marked 1, but returns the identifier of every occupied one.
        queue->outstanding[slot] = 0;
        queue->heap_count++;
        slots[h] = slot;

        record->size = c.size;
        record->word12 = 64;
        record->commit_pages = c.commit;
        record->growth_pages = c.growth;
        record->status_address = reinterpret_cast<uint64_t>(queue->status_word);
        // Must follow the last store to the record and precede the allocation command, or the GPU
        // side could read stale fields from cached memory.
        if (record->needs_sync != 0 && record->allocator != nullptr)
            cmem_linear_sync_range_to_gpu(static_cast<cmem_linear_view *>(record->allocator), record, sizeof *record);

        // The identifier's last user must be done with the region first.
        if (previous != nullptr && !gfxp_event_final(previous)) {
            if (previous_users == nullptr)
                previous_users = cmar_dependency_list_get(queue->device->ctx);
            if (previous_users == nullptr)
                status = 2;
            else
                status = cmar_dependency_list_add(previous_users, previous, CMAR_DEP_TYPE_ORDER);
        }
        cmar_event_release(previous);

        gfx_jit_alloc_entry &e = entries[h];
        e.heap_record = reinterpret_cast<uint64_t>(record);
        // Bytes to 4 KiB pages: GFX_HEAP_SMALL, 0x800000 bytes, becomes 0x800 = 2048 pages.
        e.pages = c.size >> gfxp_page_shift;
        e.commit_pages = c.commit;
        e.growth_pages = c.growth;
        e.id = id;
        e.bin = c.bin;
        e.usage = ++queue->usage_counter;
    }
    cmar_event *allocation = nullptr;
    if (status == 0)
        status = cmar_enqueue_jit_alloc(gfxp_queue_cmar(queue), queue->executor, previous_users, entries, count,
                                        &allocation);
    cmar_dependency_list_release(previous_users);
    if (status != 0)
        return status;

    // The caller may pass in a list that already holds the chain's stream waits; one is created
    // only if there is none. The DATA type is used here whatever the device flags say, unlike for
    // stream waits.
    if (*deps == nullptr)
        *deps = cmar_dependency_list_get(queue->device->ctx);
    status = *deps != nullptr ? cmar_dependency_list_add(*deps, allocation, CMAR_DEP_TYPE_DATA) : 2;
    // For inspection only: the dependency list holds the reference.
    chain->allocation_event = allocation;
    cmar_event_release(allocation);
    if (status != 0)
        return status;
    for (uint32_t h = 0; h < count; h++)
        queue->outstanding[slots[h]] = 1;
    return 0;
}

// Each path drops the caller's reference on `event`, including the one where none of the chain's
// records sits in a slot and no command is needed.
uint32_t gfx_queue_free_heaps_after(gfx_queue *queue, gfx_job_chain *chain, cmar_event *event)
{
    uint8_t ids[GFX_QUEUE_HEAP_SLOTS];
    uint32_t matched[GFX_QUEUE_HEAP_SLOTS];
    uint32_t count = 0;
    uint32_t releases = chain->heap_counts[1] < GFX_QUEUE_HEAP_SLOTS ? chain->heap_counts[1] : GFX_QUEUE_HEAP_SLOTS;
    for (uint32_t r = 0; r < releases; r++) {
        for (uint32_t s = 0; s < GFX_QUEUE_HEAP_SLOTS; s++) {
            if (queue->heap_slots[s] != nullptr && queue->heap_slots[s] == chain->heaps_release[r]) {
                matched[count] = s;
                ids[count++] = queue->heap_ids[s];
                break;
            }
        }
    }
    if (count == 0) {
        cmar_event_release(event);
        return 0;
    }
    cmar_dependency_list *deps = cmar_dependency_list_get(queue->device->ctx);
    uint32_t status = deps != nullptr ? cmar_dependency_list_add(deps, event, CMAR_DEP_TYPE_ORDER) : 2;
    cmar_event_release(event);
    cmar_event *freed = nullptr;
    if (status == 0)
        status = cmar_enqueue_jit_free(gfxp_queue_cmar(queue), queue->executor, deps, ids, count, &freed);
    cmar_dependency_list_release(deps);
    // The slots stay occupied and marked outstanding, so gfx_queue_release_heaps can still free
    // them later.
    if (status != 0)
        return status;
    for (uint32_t k = 0; k < count; k++)
        gfxp_slot_return(queue, matched[k], freed);
    cmar_event_release(freed);
    return 0;
}

uint32_t gfx_queue_release_heaps(gfx_queue *queue, bool finish)
{
    // Without `finish` this only flushes, but if heaps are outstanding the call still ends in a
    // finish after the free command.
    uint32_t status = finish ? gfxp_queue_finish(queue) : cmar_queue_flush(queue->cmar);
    if (status == 0) {
        uint8_t ids[GFX_QUEUE_HEAP_SLOTS];
        uint32_t count = 0;
        for (uint32_t s = 0; s < GFX_QUEUE_HEAP_SLOTS; s++) {
            if (queue->heap_slots[s] != nullptr && queue->outstanding[s] != 0)
                ids[count++] = queue->heap_ids[s];
        }
        if (count != 0) {
            // No event of the free command is kept. The finish that follows stands in for it,
            // because the loop below returns the identifiers with a null event and their next user
            // has nothing to wait for.
            status = cmar_enqueue_jit_free(gfxp_queue_cmar(queue), queue->executor, nullptr, ids, count, nullptr);
            if (status == 0)
                status = gfxp_queue_finish(queue);
        }
    }
    // Whatever failed, the identifiers go back: the queue no longer uses them.
    for (uint32_t s = 0; s < GFX_QUEUE_HEAP_SLOTS; s++) {
        if (queue->heap_slots[s] != nullptr)
            gfxp_slot_return(queue, s, nullptr);
    }
    return status;
}
