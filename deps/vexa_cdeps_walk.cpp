// Walks over a tracker's family: its ancestors, itself and its
// descendants, skipping parts whose counts say they are empty.

#include <pthread.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_event.h"
#include "deps/vexa_cdeps_internal.h"

namespace {

// Hands the slots of a tracker's family to a callback until one returns nonzero, which ends the
// walk and becomes its result. Ancestors come first, from the parent up, then the tracker itself,
// then its descendants depth first; siblings are not visited. Own counts decide whether a
// tracker's lists are opened, subtree counts whether its children are entered. Waits and queries
// are the same walk with different callbacks.
constexpr uint32_t cdepspp_reads = 1u;
constexpr uint32_t cdepspp_writes = 2u;

struct cdepspp_walk {
    cdeps_slot_fn fn;
    void *data;
    // Null unless the walk is a wait, which passes the same flag here and as data.
    uint32_t *failed;
};

// Reads go before writes, and a nonzero result from the reads leaves the writes untouched.
uint32_t cdepspp_own(cdeps_tracker *t, uint32_t what, const cdepspp_walk &w)
{
    uint32_t r = 0;
    if ((what & cdepspp_reads) != 0 && t->own_reads != 0)
        r = cdepsp_for_each_read_in(t, w.fn, w.data, w.failed);
    if (r == 0 && (what & cdepspp_writes) != 0 && t->own_writes != 0)
        r = cdepsp_for_each_write_in(t, w.fn, w.data, w.failed);
    return r;
}

bool cdepspp_has_below(const cdeps_tracker *t, uint32_t what)
{
    return ((what & cdepspp_reads) != 0 && t->subtree_reads != 0) ||
           ((what & cdepspp_writes) != 0 && t->subtree_writes != 0);
}

// The next link is read after the callbacks have run, so they must not detach the child being
// visited. Recursion goes as deep as the tree.
uint32_t cdepspp_descendants(cdeps_tracker *t, uint32_t what, const cdepspp_walk &w)
{
    for (cdeps_tracker_link *l = t->first_child; l != nullptr; l = l->next) {
        cdeps_tracker *child = cdepsp_from_link(l);
        uint32_t r = cdepspp_own(child, what, w);
        // Asked after the child's own records: a child with 2 own writes and none below is visited
        // but not entered.
        if (r == 0 && cdepspp_has_below(child, what))
            r = cdepspp_descendants(child, what, w);
        if (r != 0)
            return r;
    }
    return 0;
}

uint32_t cdepspp_family(cdeps_tracker *t, uint32_t what, const cdepspp_walk &w)
{
    // Ancestors contribute their own records only; going down from them would reach unrelated
    // branches.
    for (cdeps_tracker *a = t->parent; a != nullptr; a = a->parent) {
        uint32_t r = cdepspp_own(a, what, w);
        if (r != 0)
            return r;
    }
    uint32_t r = cdepspp_own(t, what, w);
    if (r == 0 && cdepspp_has_below(t, what))
        r = cdepspp_descendants(t, what, w);
    return r;
}

// Stops at the first failure, including one the walk found finished on the
// way: the caller learns of it without waiting for the rest.
uint32_t cdepspp_wait_slot(cdeps_slot *slot, void *data)
{
    auto *failed = static_cast<uint32_t *>(data);
    if (*failed != 0)
        return 3;
    cmar_event *event = slot->event;
    if (cmar_wait_for_events(1, &event) < 0) {
        *failed = 1;
        // The value merely stops the walk; the waiting functions read the flag.
        return 3;
    }
    return 0;
}

uint32_t cdepspp_queued(cdeps_slot *slot, void *data)
{
    (void)data;
    cmar_event *event = slot->event;
    // Both fields are read under one lock, so they belong to the same moment.
    pthread_mutex_lock(&event->mutex);
    bool queued = event->status == 3 && event->requested_status > 0;
    pthread_mutex_unlock(&event->mutex);
    return queued ? 1u : 0u;
}

} // namespace

uint32_t cdepsp_is_pending(cdeps_slot *slot, void *data)
{
    (void)slot;
    (void)data;
    // Walks hand over pending slots only.
    return 1;
}

uint32_t cdeps_tracker_for_each_dependency(cdeps_tracker *tracker, cdeps_slot_fn fn, void *data)
{
    return cdepspp_family(tracker, cdepspp_reads | cdepspp_writes, {fn, data, nullptr});
}

uint32_t cdeps_tracker_for_each_write(cdeps_tracker *tracker, cdeps_slot_fn fn, void *data)
{
    return cdepspp_family(tracker, cdepspp_writes, {fn, data, nullptr});
}

uint32_t cdepsp_for_each_read(cdeps_tracker *tracker, cdeps_slot_fn fn, void *data)
{
    return cdepspp_family(tracker, cdepspp_reads, {fn, data, nullptr});
}

// A dependency that failed before the wait got to it is released by the
// walk like any finished one; it still makes the wait fail.
uint32_t cdeps_tracker_wait_writes(cdeps_tracker *tracker)
{
    // The flag decides, not the walk's result: if the last dependency had already failed and was
    // released, no callback sees it and the walk returns 0.
    uint32_t failed = 0;
    (void)cdepspp_family(tracker, cdepspp_writes, {cdepspp_wait_slot, &failed, &failed});
    return failed != 0 ? 3u : 0u;
}

uint32_t cdeps_tracker_wait_all(cdeps_tracker *tracker)
{
    uint32_t failed = 0;
    (void)cdepspp_family(tracker, cdepspp_reads | cdepspp_writes, {cdepspp_wait_slot, &failed, &failed});
    return failed != 0 ? 3u : 0u;
}

// The first pending write ends the walk, giving 0 in out; 1 means the whole family has none.
uint32_t cdeps_tracker_writes_idle(cdeps_tracker *tracker, uint8_t *out)
{
    *out = cdeps_tracker_for_each_write(tracker, cdepsp_is_pending, nullptr) == 0 ? 1 : 0;
    return 0;
}

uint32_t cdeps_tracker_has_queued_reads(cdeps_tracker *tracker, uint8_t *out)
{
    *out = 0;
    // Ancestors' reads are not in these counts, so the shortcut holds only for a root.
    if (tracker->own_reads == 0 && tracker->subtree_reads == 0 && tracker->parent == nullptr)
        return 0;
    *out = cdepsp_for_each_read(tracker, cdepspp_queued, nullptr) != 0 ? 1 : 0;
    return 0;
}
