// The share group holds no objects yet: creation, the reference count and
// the questions CPU jobs ask of a tracker.

#include "gles/api/vexa_gles_share_group.h"
#include "memory/vexa_cmem.h"

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_cpu_job.h"
#include "gles/api/vexa_gles_standin.h"

namespace {

void glesp_share_group_destroy(gles_share_group *group)
{
    cmem_heap_free(group);
}

} // namespace

gles_share_group *gles_share_group_create(cctx_device_context *device)
{
    if (gles_standin_call("gles_share_group_create") != 0)
        return nullptr;
    auto *group =
        static_cast<gles_share_group *>(cmem_heap_alloc(&cmemp_state(device)->default_heap, sizeof(gles_share_group)));
    if (group == nullptr)
        return nullptr;
    memset(group, 0, sizeof(*group));
    group->destroy = glesp_share_group_destroy;
    group->refcount = 1;
    group->device_context = device;
    return group;
}

void gles_share_group_retain(gles_share_group *group)
{
    __atomic_fetch_add(&group->refcount, 1, __ATOMIC_RELAXED);
}

void gles_share_group_release(gles_share_group *group)
{
    if (group != nullptr && __atomic_sub_fetch(&group->refcount, 1, __ATOMIC_ACQ_REL) == 0)
        group->destroy(group);
}

namespace {

uint32_t glesp_slot_is_queued(cdeps_slot *slot, void *data)
{
    if (cmar_event_get_status(slot->event) == 3)
        *static_cast<bool *>(data) = true;
    return 0;
}

} // namespace

bool gles_tracker_has_queued_write(cdeps_tracker *tracker)
{
    bool queued = false;
    (void)cdeps_tracker_for_each_write(tracker, glesp_slot_is_queued, &queued);
    return queued;
}

uint32_t gles_tracker_flush_and_wait_all(gles_context *ctx, cdeps_tracker *tracker)
{
    // The contexts' queues that hold the queued work are not tracked yet:
    // whoever queued it hands it over (the hook, in tests); then wait.
    (void)ctx;
    uint32_t status = gles_standin_call("gles_tracker_flush_and_wait_all");
    return status != 0 ? status : cdeps_tracker_wait_all(tracker);
}
