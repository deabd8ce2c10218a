// The share group's life (its kinds set up in order and torn down by their
// init flags) and the questions the GLES code asks of a resource's tracker.

#include "gles/api/vexa_gles_share_group.h"

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "memory/vexa_cmem.h"

namespace {

struct glesp_share_kind {
    uint32_t (*init)(gles_context *ctx, gles_share_group *group);
    void (*term)(gles_share_group *group);
};

const glesp_share_kind glesp_share_kinds[GLES_SHARE_KIND_COUNT] = {
    {gles_texture_share_group_init, gles_texture_share_group_term},
    {gles_buffer_share_group_init, gles_buffer_share_group_term},
    {gles_renderbuffer_share_group_init, gles_renderbuffer_share_group_term},
    {gles_sync_share_group_init, gles_sync_share_group_term},
    {gles_share_group_programs_init, gles_share_group_programs_term},
    {gles_sampler_share_group_init, gles_sampler_share_group_term},
};

// Iteration result that stops a tracker walk at the slot sought.
const uint32_t glesp_walk_found = 0x40;

uint32_t glesp_slot_is_queued(cdeps_slot *slot, void *data)
{
    (void)data;
    return cmar_event_get_status(slot->event) == 3 ? glesp_walk_found : 0;
}

uint32_t glesp_slot_is_event(cdeps_slot *slot, void *data)
{
    return slot->event == data ? glesp_walk_found : 0;
}

// Work still queued in the open batches of the bound draw framebuffer would
// never reach the GPU while this thread waits for it: it goes first. Kind 0
// looks at every read and write, kind 1 at the writes only.
uint32_t glesp_flush_and_wait(gles_context *ctx, uint32_t kind, uint32_t (*wait)(cdeps_tracker *),
                              cdeps_tracker *tracker)
{
    uint32_t status = gles_fb_flush_if_resource_busy(ctx, tracker, kind);
    return status != 0 ? status : wait(tracker);
}

} // namespace

uint32_t gles_share_group_create(gles_context *ctx)
{
    auto *group = static_cast<gles_share_group *>(cmem_heap_alloc(ctx->heap, sizeof(gles_share_group)));
    if (group == nullptr)
        return 2;
    memset(group, 0, sizeof(*group));
    group->refcount = 1;
    group->destroy = gles_share_group_destroy;
    for (uint32_t kind = 0; kind < GLES_SHARE_KIND_COUNT; ++kind) {
        uint32_t status = glesp_share_kinds[kind].init(ctx, group);
        if (status != 0) {
            gles_share_group_release(group);
            return status;
        }
        group->init_flags[kind] = 1;
    }
    ctx->share_group = group;
    return 0;
}

void gles_share_group_destroy(gles_share_group *group)
{
    for (uint32_t kind = 0; kind < GLES_SHARE_KIND_COUNT; ++kind) {
        if (group->init_flags[kind] != 0)
            glesp_share_kinds[kind].term(group);
    }
    cmem_heap_free(group);
}

void gles_share_group_retain(gles_share_group *group)
{
    __atomic_fetch_add(&group->refcount, 1, __ATOMIC_RELAXED);
}

void gles_share_group_release(gles_share_group *group)
{
    if (group != nullptr && __atomic_sub_fetch(&group->refcount, 1, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        group->destroy(group);
    }
}

bool gles_tracker_has_queued_write(cdeps_tracker *tracker)
{
    return cdeps_tracker_for_each_write(tracker, glesp_slot_is_queued, nullptr) == glesp_walk_found;
}

bool gles_tracker_has_queued_dependency(cdeps_tracker *tracker)
{
    return cdeps_tracker_for_each_dependency(tracker, glesp_slot_is_queued, nullptr) == glesp_walk_found;
}

bool gles_tracker_has_dependency_on(cdeps_tracker *tracker, cmar_event *event)
{
    return cdeps_tracker_for_each_write(tracker, glesp_slot_is_event, event) == glesp_walk_found;
}

bool gles_tracker_has_any_dependency_on(cdeps_tracker *tracker, cmar_event *event)
{
    return cdeps_tracker_for_each_dependency(tracker, glesp_slot_is_event, event) == glesp_walk_found;
}

uint32_t gles_tracker_flush_and_wait_all(gles_context *ctx, cdeps_tracker *tracker)
{
    return glesp_flush_and_wait(ctx, 0, cdeps_tracker_wait_all, tracker);
}

uint32_t gles_tracker_flush_and_wait_writes(gles_context *ctx, cdeps_tracker *tracker)
{
    return glesp_flush_and_wait(ctx, 1, cdeps_tracker_wait_writes, tracker);
}
