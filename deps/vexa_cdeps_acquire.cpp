// Acquiring a resource's instance for writing: the current one when nothing
// stands in the way, else a fresh one, with the old contents discarded or
// copied over on a worker.

#include "deps/vexa_cdeps_internal.h"
#include "device/vexa_cctx.h"

namespace {

const cdeps_cobj_ops *cdepspp_ops(cdeps_tracker *t)
{
    return cdepsp_get(t->ctx)->cobj_ops;
}

// The counts cover this tracker and what is below it, not its ancestors. That is why the quick
// exit needs a null parent: with a parent, all four counts can be 0 while an ancestor still holds
// a pending slot, so the walk has to decide.
bool cdepspp_busy(cdeps_tracker *t)
{
    if (t->own_reads == 0 && t->own_writes == 0 && t->subtree_reads == 0 && t->subtree_writes == 0 &&
        t->parent == nullptr)
        return false;
    return cdeps_tracker_for_each_dependency(t, cdepsp_is_pending, nullptr) != 0;
}

bool cdepspp_reads_busy(cdeps_tracker *t)
{
    if (t->own_reads == 0 && t->subtree_reads == 0 && t->parent == nullptr)
        return false;
    return cdepsp_for_each_read(t, cdepsp_is_pending, nullptr) != 0;
}

// A renewal asked for is used up by the family as a whole.
bool cdepspp_take_renewal(cdeps_tracker *t)
{
    if (t->state != CDEPS_STATE_RENEW)
        return false;
    // The new state is written to the tracker, its ancestors and everything below it, so a later
    // acquire through one of those no longer finds the renewal and does not renew again.
    cdeps_tracker_set_state(t, CDEPS_STATE_RENEWED);
    return true;
}

} // namespace

uint32_t cdeps_tracker_acquire_instance_fresh(cdeps_tracker *tracker, cobj_template *tmpl, cobj_instance **out)
{
    const cdeps_cobj_ops *ops = cdepspp_ops(tracker);
    // Checked before the tracker or the out parameter is touched, so a 3 leaves both as they were.
    if (ops == nullptr)
        return 3;
    if (ops->template_can_renew(tmpl) == 0) {
        *out = ops->template_get_instance(tmpl);
        return 0;
    }
    bool busy = cdepspp_busy(tracker);
    // The renewal is taken first in the condition so that it is used up even when busy alone would
    // force a fresh instance. With the operands swapped, a busy tracker would keep its RENEW state
    // and the next acquire would renew once more.
    if (!cdepspp_take_renewal(tracker) && !busy) {
        *out = ops->template_get_instance(tmpl);
        return 0;
    }
    *out = nullptr;
    uint32_t r = ops->template_new_instance(tmpl, out);
    if (r != 0)
        return r;
    return cdeps_tracker_isolate_and_clear(tracker);
}

uint32_t cdeps_tracker_acquire_instance_discarding(cdeps_tracker *tracker, cobj_template *tmpl, cobj_instance **held,
                                                   uint8_t *reallocated)
{
    const cdeps_cobj_ops *ops = cdepspp_ops(tracker);
    if (ops == nullptr)
        return 3;
    if (reallocated != nullptr)
        *reallocated = 0;
    if (ops->template_can_renew(tmpl) == 0) {
        *held = ops->template_refresh_instance(tmpl, *held);
        return 0;
    }
    uint8_t queued = 0;
    (void)cdeps_tracker_has_queued_reads(tracker, &queued);
    if (!cdepspp_take_renewal(tracker) && queued == 0) {
        *held = ops->template_refresh_instance(tmpl, *held);
        return 0;
    }
    // The caller's reference goes before the new instance is requested, and the pointer is nulled
    // so that a failure below cannot leave it naming an instance whose reference was given up.
    if (*held != nullptr)
        ops->instance_release(*held);
    *held = nullptr;
    uint32_t r = ops->template_new_instance(tmpl, held);
    if (r != 0)
        return r;
    r = cdeps_tracker_isolate_and_clear(tracker);
    // Set whatever the isolation returned, because *held has changed by this point.
    if (reallocated != nullptr)
        *reallocated = 1;
    return r;
}

uint32_t cdeps_tracker_acquire_instance_preserving(cdeps_tracker *tracker, cobj_template *tmpl, cobj_instance **out,
                                                   const cobj_kept_range *region, uint8_t flag)
{
    const cdeps_cobj_ops *ops = cdepspp_ops(tracker);
    if (ops == nullptr)
        return 3;
    if (ops->template_can_renew(tmpl) == 0) {
        *out = ops->template_get_instance(tmpl);
        return 0;
    }
    *out = nullptr;
    // Only reads count here. With nothing but writes pending and no renewal asked for, the current
    // instance is returned and the write slots stay recorded.
    bool busy = cdepspp_reads_busy(tracker);
    if (!cdepspp_take_renewal(tracker) && !busy) {
        *out = ops->template_get_instance(tmpl);
        return 0;
    }
    // Fetched before the new instance is made, since from then on the template would hand out the
    // fresh one. This reference is dropped at the end on success and failure alike; a scheduled
    // copy holds its own.
    cobj_instance *old = ops->template_get_instance(tmpl);
    if (flag != 0)
        ops->template_add_memory_flags(tmpl, CDEPS_TEMPLATE_FLAG_PRESERVED);
    cobj_instance *fresh = nullptr;
    uint32_t r = ops->template_new_instance(tmpl, &fresh);
    if (r == 0) {
        // On success this has already replaced the tracker's dependencies with one write, the
        // copy's event, so only the fallback below clears the tracker itself.
        r = cdeps_schedule_copy(tracker->ctx, old, fresh, cdeps_get_copy_queue_slot(tracker->ctx), tracker, region);
        if (r != 0) {
            // The fresh instance is the template's current one already, so
            // giving up would lose the contents: copy here instead, once
            // the pending writes are done.
            (void)cdeps_tracker_wait_writes(tracker);
            r = ops->instance_copy_to(old, fresh, region);
            if (r == 0)
                cdeps_tracker_clear(tracker);
        }
        if (r != 0)
            ops->instance_release(fresh);
        else
            *out = fresh;
    }
    ops->instance_release(old);
    return r;
}
