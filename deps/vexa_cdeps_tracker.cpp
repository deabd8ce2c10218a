// Trackers: their tree, the counts that let walks skip empty parts, and the
// recording of reads and writes.

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_event.h"
#include "deps/vexa_cdeps_internal.h"

namespace {

// Counts are 16-bit; a record that would wrap one is refused, since a
// count wrapped to 0 would make walks skip pending dependencies.
constexpr uint32_t cdepspp_count_max = 0xFFFFu - CDEPS_PRUNE_STEP;

// The sum is formed in 32 bits and cut to 16, so it wraps silently. Callers recording a dependency
// ask cdepsp_counts_room first.
uint16_t cdepspp_add16(uint16_t a, uint32_t b)
{
    return static_cast<uint16_t>(a + b);
}

uint16_t cdepspp_sub16(uint16_t a, uint32_t b)
{
    return static_cast<uint16_t>(a - b);
}

// Drops what cdepsp_prune releases from the counts as well, here and in the ancestors, then sets
// the next threshold.
void cdepspp_prune_reads(cdeps_tracker *tracker)
{
    uint32_t pruned = cdepsp_prune(tracker, &tracker->reads);
    cdepsp_counts_sub(tracker, pruned, 0);
    // Measured from what survived, so a prune that frees little is not repeated on the next read.
    // With 10 reads left, the next prune comes at 10 + CDEPS_PRUNE_STEP. The sum cannot wrap,
    // because recording stops at cdepspp_count_max, which is that step below 0xFFFF.
    tracker->prune_threshold = cdepspp_add16(tracker->own_reads, CDEPS_PRUNE_STEP);
}

// A cheap duplicate check that looks at the head block alone; an event held in a later block is
// not found and gets recorded again. The head must exist.
bool cdepspp_first_block_holds(const cdeps_slot_list *list, const cmar_event *event)
{
    const cdeps_slot_block *block = list->head;
    for (uint32_t i = 0; i < CDEPS_BLOCK_SLOTS; i++) {
        // A set bit marks a free slot, whose event must not be compared. Slot 0 is bit
        // CDEPS_BLOCK_SLOTS - 1 and the last slot is bit 0.
        if ((block->free_mask & (1u << (CDEPS_BLOCK_SLOTS - 1 - i))) == 0 && block->slots[i].event == event)
            return true;
    }
    return false;
}

// Argument of cdepspp_add_dependency: the list to fill, the event to leave out of it, and the
// submitter's data for the same-queue test.
struct cdepspp_after {
    cmar_dependency_list *list;
    cmar_event *event;
    void *data;
    bool same_queue_skip;
};

// The status is copied out under the event's mutex, so it may have moved on by the time the caller
// looks at it.
int32_t cdepspp_status(cmar_event *event)
{
    pthread_mutex_lock(&event->mutex);
    int32_t status = event->status;
    pthread_mutex_unlock(&event->mutex);
    return status;
}

// Slot callback that adds one pending event to the list. A skipped slot returns 0 so that the walk
// goes on; a failed add returns nonzero and ends it.
uint32_t cdepspp_add_dependency(cdeps_slot *slot, void *arg)
{
    auto *a = static_cast<cdepspp_after *>(arg);
    if (slot->event == a->event)
        return 0;
    // Work of one in-order submitter that is still queued behind us is
    // ordered by its queue already.
    if (a->same_queue_skip && a->data != nullptr && slot->data == a->data && cdepspp_status(slot->event) == 3)
        return 0;
    return cmar_dependency_list_add(a->list, slot->event, CMAR_DEP_TYPE_ORDER);
}

} // namespace

// Steps back from the embedded sibling member to its tracker, so the link must be one that sits
// inside a cdeps_tracker.
cdeps_tracker *cdepsp_from_link(cdeps_tracker_link *link)
{
    return reinterpret_cast<cdeps_tracker *>(reinterpret_cast<char *>(link) - offsetof(cdeps_tracker, sibling));
}

// Starts at the parent: a tracker's subtree counts cover its descendants and leave out its own
// records.
void cdepsp_ancestors_sub(cdeps_tracker *tracker, uint32_t reads, uint32_t writes)
{
    for (cdeps_tracker *a = tracker->parent; a != nullptr; a = a->parent) {
        a->subtree_reads = cdepspp_sub16(a->subtree_reads, reads);
        a->subtree_writes = cdepspp_sub16(a->subtree_writes, writes);
    }
}

void cdepsp_counts_add(cdeps_tracker *tracker, uint32_t reads, uint32_t writes)
{
    tracker->own_reads = cdepspp_add16(tracker->own_reads, reads);
    tracker->own_writes = cdepspp_add16(tracker->own_writes, writes);
    for (cdeps_tracker *a = tracker->parent; a != nullptr; a = a->parent) {
        a->subtree_reads = cdepspp_add16(a->subtree_reads, reads);
        a->subtree_writes = cdepspp_add16(a->subtree_writes, writes);
    }
}

void cdepsp_counts_sub(cdeps_tracker *tracker, uint32_t reads, uint32_t writes)
{
    if (reads == 0 && writes == 0)
        return;
    tracker->own_reads = cdepspp_sub16(tracker->own_reads, reads);
    tracker->own_writes = cdepspp_sub16(tracker->own_writes, writes);
    cdepsp_ancestors_sub(tracker, reads, writes);
}

// Every ancestor is asked too, since cdepsp_counts_add raises them all. One full ancestor refuses
// the record even if this tracker is empty.
bool cdepsp_counts_room(const cdeps_tracker *tracker, bool read)
{
    if ((read ? tracker->own_reads : tracker->own_writes) >= cdepspp_count_max)
        return false;
    for (const cdeps_tracker *a = tracker->parent; a != nullptr; a = a->parent) {
        if ((read ? a->subtree_reads : a->subtree_writes) >= cdepspp_count_max)
            return false;
    }
    return true;
}

void cdeps_tracker_init(cdeps_tracker *tracker, cctx_device_context *ctx)
{
    memset(tracker, 0, sizeof *tracker);
    tracker->prune_threshold = CDEPS_PRUNE_STEP;
    // The lists are set up after the memset, which would otherwise wipe them.
    cdepsp_list_init(&tracker->reads);
    cdepsp_list_init(&tracker->writes);
    tracker->ctx = ctx;
}

// Puts the child at the front of the parent's list. Its link is overwritten, so it must not be in
// another tree at the time.
void cdeps_tracker_attach(cdeps_tracker *parent, cdeps_tracker *child)
{
    child->sibling.next = parent->first_child;
    parent->first_child = &child->sibling;
    child->parent = parent;
    // The child may already hold records. With 2 own reads and 3 below it, each ancestor's
    // subtree_reads grows by 5.
    uint32_t reads = child->subtree_reads + child->own_reads;
    uint32_t writes = child->subtree_writes + child->own_writes;
    for (cdeps_tracker *a = parent; a != nullptr; a = a->parent) {
        a->subtree_reads = cdepspp_add16(a->subtree_reads, reads);
        a->subtree_writes = cdepspp_add16(a->subtree_writes, writes);
    }
}

void cdeps_tracker_term(cdeps_tracker *tracker)
{
    // Clearing comes before the unlinking, while the parent pointer still leads to the ancestors
    // and their counts.
    cdeps_tracker_clear(tracker);
    cdeps_tracker *parent = tracker->parent;
    if (parent != nullptr) {
        // Walking the address of each link lets the first child be removed like any other.
        cdeps_tracker_link **at = &parent->first_child;
        while (*at != nullptr && *at != &tracker->sibling)
            at = &(*at)->next;
        if (*at != nullptr)
            *at = tracker->sibling.next;
    }
    tracker->sibling.next = nullptr;
    tracker->parent = nullptr;
}

// Returns 0 when the read is recorded or already known, 2 when a count is full, or else the error
// of cdepsp_slot_add.
uint32_t cdeps_tracker_add_read(cdeps_tracker *tracker, cmar_event *event, void *data)
{
    // The last recorded pair is tried first, then the head block; neither is consulted when no
    // reads are held.
    if (tracker->own_reads != 0) {
        if (tracker->filter_event == event && tracker->filter_data == data)
            return 0;
        if (cdepspp_first_block_holds(&tracker->reads, event)) {
            tracker->filter_event = event;
            tracker->filter_data = data;
            return 0;
        }
    }
    if (!cdepsp_counts_room(tracker, true))
        return 2;
    uint32_t r = cdepsp_slot_add(tracker, &tracker->reads, event, data);
    if (r == 0) {
        cdepsp_counts_add(tracker, 1, 0);
        tracker->filter_event = event;
        tracker->filter_data = data;
    }
    if (tracker->own_reads >= tracker->prune_threshold)
        cdepspp_prune_reads(tracker);
    return r;
}

// Finished writes are pruned on every call, before the room check, so they cannot cause a refusal.
// Reads wait for a threshold instead.
uint32_t cdeps_tracker_add_write(cdeps_tracker *tracker, cmar_event *event, void *data)
{
    uint32_t pruned = cdepsp_prune(tracker, &tracker->writes);
    cdepsp_counts_sub(tracker, 0, pruned);
    if (!cdepsp_counts_room(tracker, false))
        return 2;
    if (cdepsp_slot_add(tracker, &tracker->writes, event, data) != 0)
        return 2;
    cdepsp_counts_add(tracker, 0, 1);
    return 0;
}

// With no data and the skip off, every pending write in the family is listed except those of
// leave_out.
uint32_t cdeps_tracker_collect_writes(cdeps_tracker *tracker, cmar_dependency_list *list, cmar_event *leave_out)
{
    cdepspp_after a = {list, leave_out, nullptr, false};
    return cdeps_tracker_for_each_write(tracker, cdepspp_add_dependency, &a);
}

// A read waits for writes only. If the list cannot take one, the read is not recorded, though
// entries added before the failure stay in the list.
uint32_t cdeps_tracker_add_read_after(cdeps_tracker *tracker, cmar_dependency_list *list, cmar_event *event, void *data)
{
    cdepspp_after a = {list, event, data, true};
    uint32_t r = cdeps_tracker_for_each_write(tracker, cdepspp_add_dependency, &a);
    if (r != 0)
        return r;
    return cdeps_tracker_add_read(tracker, event, data);
}

// A write waits for earlier writes and reads alike, and is recorded only after both walks succeed.
uint32_t cdeps_tracker_add_write_after(cdeps_tracker *tracker, cmar_dependency_list *list, cmar_event *event,
                                       void *data)
{
    cdepspp_after a = {list, event, data, true};
    uint32_t r = cdeps_tracker_for_each_write(tracker, cdepspp_add_dependency, &a);
    if (r == 0)
        r = cdepsp_for_each_read(tracker, cdepspp_add_dependency, &a);
    if (r != 0)
        return r;
    return cdeps_tracker_add_write(tracker, event, data);
}
