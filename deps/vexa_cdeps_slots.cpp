// Slot blocks: the embedded block of each list, pool blocks beyond it, and
// the lazy release of finished slots.

#include <pthread.h>
#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_event.h"
#include "deps/vexa_cdeps_internal.h"
#include "device/vexa_cctx.h"

namespace {

// A set bit in free_mask means a free slot. Each slot also stores its own position, which
// cdepspp_block_of needs later, so that index must survive when a slot is emptied.
void cdepspp_block_init(cdeps_slot_block *block, uint8_t embedded)
{
    memset(block, 0, sizeof *block);
    block->free_mask = CDEPS_BLOCK_EMPTY;
    block->embedded = embedded;
    for (uint32_t i = 0; i < CDEPS_BLOCK_SLOTS; i++)
        block->slots[i].index = static_cast<uint8_t>(i);
}

// Finds the block from a slot alone: a slot with index 5 steps back five slots to slots[0], then
// back by the offset of the array within the block.
cdeps_slot_block *cdepspp_block_of(cdeps_slot *slot)
{
    cdeps_slot *first = slot - slot->index;
    return reinterpret_cast<cdeps_slot_block *>(reinterpret_cast<char *>(first) - offsetof(cdeps_slot_block, slots));
}

// The block has to be on this list; the loop has no check for the end.
void cdepspp_unlink(cdeps_slot_list *list, cdeps_slot_block *block)
{
    cdeps_slot_block **at = &list->head;
    while (*at != block)
        at = &(*at)->next;
    *at = block->next;
    block->next = nullptr;
}

// Brings a block with a free slot to the head, the only place cdepsp_slot_add looks. The search
// starts at the second block because the caller found the head full. With A and B full and C not,
// the order A, B, C becomes C, A, B. When the pool has no block, 2 is returned and the list is
// unchanged.
uint32_t cdepspp_block_find_free(cdeps_tracker *tracker, cdeps_slot_list *list)
{
    cdeps_slot_block *prev = list->head;
    for (cdeps_slot_block *b = prev->next; b != nullptr; prev = b, b = b->next) {
        if (b->free_mask != 0) {
            prev->next = b->next;
            b->next = list->head;
            list->head = b;
            return 0;
        }
    }
    auto *block = static_cast<cdeps_slot_block *>(cmem_slab_alloc(&cdepsp_get(tracker->ctx)->block_pool));
    if (block == nullptr)
        return 2;
    cdepspp_block_init(block, 0);
    block->next = list->head;
    list->head = block;
    return 0;
}

// An empty pool block goes back; the embedded one moves to the front so
// that the next record needs no allocation.
void cdepspp_block_release(cdeps_slot_list *list, cdeps_slot_block *block)
{
    // Unlinking comes first because it reads and clears block->next, which must not be touched
    // once the block is back in the pool.
    cdepspp_unlink(list, block);
    if (block->embedded == 0) {
        cmem_slab_free(block);
        return;
    }
    block->next = list->head;
    list->head = block;
}

} // namespace

cdeps_context *cdepsp_get(cctx_device_context *ctx)
{
    return cctx_slot_get<cdeps_context>(ctx->cdeps);
}

bool cdepsp_event_finished(cmar_event *event)
{
    pthread_mutex_lock(&event->mutex);
    bool finished = event->requested_status <= 0 || event->status <= 0;
    pthread_mutex_unlock(&event->mutex);
    return finished;
}

void cdepsp_list_init(cdeps_slot_list *list)
{
    cdepspp_block_init(&list->embedded, 1);
    // The head points into the list object itself, so a list must not be copied or moved once it
    // is set up.
    list->head = &list->embedded;
}

// Takes a reference on the event that cdepsp_slot_free gives back. The read and write counts are
// not touched; they are the caller's to add.
uint32_t cdepsp_slot_add(cdeps_tracker *tracker, cdeps_slot_list *list, cmar_event *event, void *data)
{
    if (list->head->free_mask == 0 && cdepspp_block_find_free(tracker, list) != 0)
        return 2;
    cdeps_slot_block *block = list->head;
    // Takes the highest free bit, which stands for the lowest free slot, since bits run opposite
    // to indexes. A mask of binary 0110 has 29 leading zeros, giving bit 2, and 0010 remains. The
    // builtin is undefined for 0, so the check above must have put a block with room at the head.
    uint32_t bit = 31u - static_cast<uint32_t>(__builtin_clz(block->free_mask));
    block->free_mask = static_cast<uint16_t>(block->free_mask & ~(1u << bit));
    cdeps_slot *slot = &block->slots[CDEPS_BLOCK_SLOTS - 1 - bit];
    cmar_event_retain(event);
    slot->event = event;
    slot->data = data;
    return 0;
}

// Counts are again left to the caller. The block may go back to the pool in here, so neither the
// slot nor its block may be used afterwards unless other slots in it are still taken.
void cdepsp_slot_free(cdeps_tracker *tracker, cdeps_slot_list *list, cdeps_slot *slot)
{
    // The filter must not outlive the slot's reference: a later event could be created at the same
    // address and compare equal.
    if (slot->event == tracker->filter_event)
        tracker->filter_event = nullptr;
    cdeps_slot_block *block = cdepspp_block_of(slot);
    block->free_mask = static_cast<uint16_t>(block->free_mask | (1u << (CDEPS_BLOCK_SLOTS - 1 - slot->index)));
    cmar_event *event = slot->event;
    slot->event = nullptr;
    slot->data = nullptr;
    cmar_event_release(event);
    if (block->free_mask == CDEPS_BLOCK_EMPTY)
        cdepspp_block_release(list, block);
}

namespace {

// Stricter than cdepsp_event_finished: a status of 0 counts as finished but not as failed.
bool cdepspp_event_failed(cmar_event *event)
{
    pthread_mutex_lock(&event->mutex);
    bool failed = event->requested_status < 0 || event->status < 0;
    pthread_mutex_unlock(&event->mutex);
    return failed;
}

// Visits the used slots of a list; a finished slot is released (when
// `all`, every slot is), a pending one handed to fn. Blocks may leave
// the list on the way, so the next one is taken first.
template <typename Fn>
uint32_t cdepspp_visit(cdeps_tracker *tracker, cdeps_slot_list *list, bool all, uint32_t *released, uint32_t *failed,
                       Fn fn)
{
    cdeps_slot_block *block = list->head;
    while (block != nullptr) {
        // Also needed for the embedded block, which moves to the front when it empties: following
        // its link after that would lead back to blocks already visited.
        cdeps_slot_block *next = block->next;
        for (uint32_t i = 0; i < CDEPS_BLOCK_SLOTS; i++) {
            if ((block->free_mask & (1u << (CDEPS_BLOCK_SLOTS - 1 - i))) != 0)
                continue;
            cdeps_slot *slot = &block->slots[i];
            if (all || cdepsp_event_finished(slot->event)) {
                // Has to be asked before the slot is freed, which clears its event and may drop
                // the last reference.
                if (failed != nullptr && cdepspp_event_failed(slot->event))
                    *failed = 1;
                // Worked out before the free, because the block may be gone after it. If this was
                // the last used slot, the loop must not read free_mask again.
                bool last = (block->free_mask | (1u << (CDEPS_BLOCK_SLOTS - 1 - i))) == CDEPS_BLOCK_EMPTY;
                cdepsp_slot_free(tracker, list, slot);
                (*released)++;
                if (last)
                    break;
                continue;
            }
            // A non-zero result ends the walk at once; slots released up to then are already in
            // *released, so the caller can still account for them.
            uint32_t r = fn(slot);
            if (r != 0)
                return r;
        }
        block = next;
    }
    return 0;
}

} // namespace

// Leaves the tracker's and ancestors' counts alone; the caller subtracts the returned number.
uint32_t cdepsp_prune(cdeps_tracker *tracker, cdeps_slot_list *list)
{
    uint32_t released = 0;
    cdepspp_visit(tracker, list, false, &released, nullptr, [](cdeps_slot *) { return 0u; });
    return released;
}

void cdepsp_release_all(cdeps_tracker *tracker, cdeps_slot_list *list)
{
    uint32_t released = 0;
    cdepspp_visit(tracker, list, true, &released, nullptr, [](cdeps_slot *) { return 0u; });
}

uint32_t cdepsp_for_each_read_in(cdeps_tracker *tracker, cdeps_slot_fn fn, void *data, uint32_t *failed)
{
    uint32_t released = 0;
    uint32_t r = cdepspp_visit(tracker, &tracker->reads, false, &released, failed,
                               [fn, data](cdeps_slot *slot) { return fn(slot, data); });
    // Done even when fn stopped the walk, since the released slots are gone either way.
    cdepsp_counts_sub(tracker, released, 0);
    // Must follow the subtraction: with 10 reads of which 4 were released, own_reads is 6 by now
    // and the threshold becomes 6 plus the step.
    tracker->prune_threshold = static_cast<uint16_t>(tracker->own_reads + CDEPS_PRUNE_STEP);
    return r;
}

// Works like the read walk, but leaves prune_threshold alone because that is derived from the
// reads only.
uint32_t cdepsp_for_each_write_in(cdeps_tracker *tracker, cdeps_slot_fn fn, void *data, uint32_t *failed)
{
    uint32_t released = 0;
    uint32_t r = cdepspp_visit(tracker, &tracker->writes, false, &released, failed,
                               [fn, data](cdeps_slot *slot) { return fn(slot, data); });
    cdepsp_counts_sub(tracker, 0, released);
    return r;
}
