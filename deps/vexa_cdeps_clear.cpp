// Dropping dependencies: clearing a tracker and everything below it,
// isolating a sub-resource that got a new backing store, replacing all
// dependencies by one write, and the renewal state of a family.

#include "cmar/src/vexa_cmar_event.h"
#include "deps/vexa_cdeps_internal.h"

namespace {

void cdepspp_release_own(cdeps_tracker *t)
{
    cdepsp_release_all(t, &t->reads);
    cdepsp_release_all(t, &t->writes);
    t->own_reads = 0;
    t->own_writes = 0;
    t->prune_threshold = CDEPS_PRUNE_STEP;
    t->filter_event = nullptr;
    t->filter_data = nullptr;
}

struct cdepspp_copy {
    cdeps_tracker *child;
};

uint32_t cdepspp_copy_read(cdeps_slot *slot, void *data)
{
    return cdeps_tracker_add_read(static_cast<cdepspp_copy *>(data)->child, slot->event, nullptr);
}

// The source's pending reads become reads of the child, with no tag.
uint32_t cdepspp_copy_reads(cdeps_tracker *child, cdeps_tracker *source)
{
    if (source->own_reads == 0)
        return 0;
    cdepspp_copy c = {child};
    return cdepsp_for_each_read_in(source, cdepspp_copy_read, &c, nullptr);
}

// A tracker's reads move into each of its children. On a failure they stay
// where they are: still a dependency of every child, only coarser.
uint32_t cdepspp_push_down_one(cdeps_tracker *t)
{
    for (cdeps_tracker_link *l = t->first_child; l != nullptr; l = l->next) {
        uint32_t r = cdepspp_copy_reads(cdepsp_from_link(l), t);
        if (r != 0)
            return r;
    }
    uint32_t reads = t->own_reads;
    cdepsp_release_all(t, &t->reads);
    t->own_reads = 0;
    t->prune_threshold = CDEPS_PRUNE_STEP;
    cdepsp_ancestors_sub(t, reads, 0);
    return 0;
}

// Root first, so that reads pushed into a child are pushed on with the
// child's own.
uint32_t cdepspp_push_reads_down(cdeps_tracker *t)
{
    if (t->parent != nullptr) {
        uint32_t r = cdepspp_push_reads_down(t->parent);
        if (r != 0)
            return r;
    }
    return cdepspp_push_down_one(t);
}

void cdepspp_state_below(cdeps_tracker *t, uint32_t state)
{
    for (cdeps_tracker_link *l = t->first_child; l != nullptr; l = l->next) {
        cdeps_tracker *child = cdepsp_from_link(l);
        child->state = state;
        cdepspp_state_below(child, state);
    }
}

} // namespace

void cdepsp_release_subtree(cdeps_tracker *tracker)
{
    cdepspp_release_own(tracker);
    for (cdeps_tracker_link *l = tracker->first_child; l != nullptr; l = l->next)
        cdepsp_release_subtree(cdepsp_from_link(l));
    tracker->subtree_reads = 0;
    tracker->subtree_writes = 0;
}

void cdeps_tracker_clear(cdeps_tracker *tracker)
{
    cdepsp_ancestors_sub(tracker, tracker->own_reads + tracker->subtree_reads,
                         tracker->own_writes + tracker->subtree_writes);
    cdepsp_release_subtree(tracker);
}

uint32_t cdeps_tracker_isolate_and_clear(cdeps_tracker *tracker)
{
    uint32_t r = 0;
    if (tracker->parent != nullptr)
        r = cdepspp_push_reads_down(tracker->parent);
    cdeps_tracker_clear(tracker);
    return r;
}

uint32_t cdeps_tracker_replace_with_write(cdeps_tracker *tracker, cmar_event *event)
{
    // The new write may be the only thing keeping the event alive in here.
    cmar_event_retain(event);
    cdeps_tracker_clear(tracker);
    uint32_t r = cdeps_tracker_add_write(tracker, event, nullptr);
    cmar_event_release(event);
    return r;
}

cdeps_tracker *cdeps_tracker_set_state(cdeps_tracker *tracker, uint32_t state)
{
    tracker->state = state;
    for (cdeps_tracker *a = tracker->parent; a != nullptr; a = a->parent)
        a->state = state;
    cdepspp_state_below(tracker, state);
    return tracker;
}
