// Flush points of a GLES context (glFlush, glFinish, the flushes EGL asks
// for), the count of its GPU work in flight with the first failure that
// work left, shader pixel local storage, the orientation of the default
// framebuffers, and the order dependencies between the open render,
// compute and transfer batches.

#include <GLES3/gl32.h>

#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_query.h"
#include "gles/objects/vexa_gles_gpu_copy.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Colour attachments 1 to 3 in the attachment and draw-buffer masks.
const uint32_t glesp_extra_colours = GLES_FB_COLOUR_MASK & ~GLES_FB_COLOUR0;

// The status is passed through unchanged, so a caller can record the GL error and test or return
// the same value in one expression. Zero records nothing.
uint32_t glesp_reported(gles_context *ctx, uint32_t status)
{
    if (status != 0)
        gles_set_error_from_status(ctx, status);
    return status;
}

// The idle semaphore is held while tracked GPU work is in flight: the count's step from 0 to 1
// takes it here and the step back to 0 posts it in glesp_work_done. A waiter that takes it
// therefore blocks until the count has drained.
void glesp_idle_take(gles_fb_context_state *state)
{
    (void)osup_sem_wait(&state->idle);
}

// Gives back one unit of the in-flight count. It is called by the completion callback, or by
// gles_context_track_gpu_event when that callback could not be registered, so each counted event
// is given back once.
void glesp_work_done(gles_context *ctx)
{
    // The atomic result decides who posts: with two events in flight the first completion sees 1
    // and leaves the semaphore held, the second sees 0 and posts it.
    if (__atomic_sub_fetch(&ctx->fb.in_flight, 1, __ATOMIC_ACQ_REL) == 0)
        (void)osup_sem_post(&ctx->fb.idle);
}

// Whether the tracker has an access by one of the batch's pending events:
// any access, or writes only.
bool glesp_depends_on(cdeps_tracker *tracker, const gles_cmd_batch *batch, bool any)
{
    // The second event counts for a render batch only; for the other kinds event1 is left out of
    // the test.
    cmar_event *events[2] = {batch->event, batch->kind == GLES_CMD_BATCH_RENDER ? batch->event1 : nullptr};
    for (cmar_event *event : events) {
        if (event == nullptr)
            continue;
        if (any ? gles_tracker_has_any_dependency_on(tracker, event) : gles_tracker_has_dependency_on(tracker, event))
            return true;
    }
    return false;
}

// Notes an access that crosses two open batches of the context: the batch
// that must run first is submitted before the other can be.
void glesp_note_hazards(gles_context *ctx, cdeps_tracker *tracker, const gles_cmd_batch *batch, bool any)
{
    // Bit 4 says the render batch must go before the transfer batch, bit 1 compute before render,
    // bit 2 render before compute. For example, a render read of a buffer the open compute batch
    // writes sets bit 1. A bit already set skips the tracker search, since one crossing is enough
    // to force the order.
    gles_frame_state *fs = ctx->frame_state;
    const gles_cmd_batch *render = ctx->fb.draw != nullptr ? gles_fb_get_render_batch(ctx->fb.draw) : nullptr;
    const gles_cmd_batch *compute = fs->compute_batch;
    if (batch == fs->transfer_batch && render != nullptr && (fs->hazard_flags & 4u) == 0 &&
        glesp_depends_on(tracker, render, any))
        fs->hazard_flags |= 4u;
    if (render != nullptr && batch == render && compute != nullptr && (fs->hazard_flags & 1u) == 0 &&
        glesp_depends_on(tracker, compute, any))
        fs->hazard_flags |= 1u;
    if (compute != nullptr && batch == compute && render != nullptr && (fs->hazard_flags & 2u) == 0 &&
        glesp_depends_on(tracker, render, any))
        fs->hazard_flags |= 2u;
}

// Looks only at the bound draw framebuffer: a batch that another framebuffer owns on the shared
// stream does not count as open here.
bool glesp_render_open(gles_context *ctx)
{
    return ctx->fb.draw != nullptr && gles_fb_get_render_batch(ctx->fb.draw) != nullptr;
}

void glesp_release_deferred(void *object)
{
    gles_object_instance_release(static_cast<gles_object_instance *>(object));
}

} // namespace

// Moves the deferred object instances into the batch, which drops each one through
// glesp_release_deferred. The loop stops at the first instance the batch refuses, and the ones
// already taken leave the deferred list even then, so no reference is released twice.
uint32_t gles_frame_hand_deferred_to(gles_frame_state *fs, gles_cmd_batch *batch)
{
    auto *deferred = static_cast<gles_object_instance **>(fs->deferred.data);
    uint64_t kept = 0;
    uint32_t status = 0;
    for (; kept < fs->deferred.count && status == 0; kept++)
        status = gles_cmd_batch_add_resource(batch, deferred[kept], glesp_release_deferred);
    // The loop also counts the refused entry, so it is taken off again. With five deferred and the
    // third refused, kept goes from 3 to 2, entries 2 to 4 move down to 0 to 2 and the count
    // becomes 3.
    if (status != 0)
        kept--;
    // What the batch did not take stays deferred.
    for (uint64_t i = kept; i < fs->deferred.count; i++)
        deferred[i - kept] = deferred[i];
    fs->deferred.count -= kept;
    return status;
}

// Without a pending sync request only the bound draw framebuffer is considered, and gles_fb_flush
// returns at once when force is 0. With the request set, the bound framebuffer is flushed
// regardless of force, and the default one too if the caller includes it.
uint32_t gles_fb_flush_bound_framebuffers(gles_context *ctx, uint8_t include_default, uint8_t flags, uint8_t force)
{
    uint32_t status = gles_step_hook_call("gles_fb_flush_bound_framebuffers");
    if (status != 0)
        return status;
    gles_framebuffer *draw = ctx->fb.draw;
    if (gles_context_get_sync_flush_all(ctx) == 0)
        return draw != nullptr ? gles_fb_flush(draw, force, flags) : 0;
    status = draw != nullptr ? gles_fb_flush(draw, 1, flags) : 0;
    gles_framebuffer *fallback = ctx->fb.default_draw;
    // When the default framebuffer is itself the bound one it was flushed above and is not flushed
    // twice. The second flush runs even if the first failed, and the first failure is the one
    // returned.
    if (include_default != 0 && fallback != nullptr && fallback != draw) {
        uint32_t second = gles_fb_flush(fallback, 1, flags);
        status = status != 0 ? status : second;
    }
    // The request is dropped whether or not the flushes succeeded; a failure reaches the caller
    // through the status alone.
    gles_context_clear_sync_flush_all(ctx);
    return status;
}

void gles_flush(gles_context *ctx, GLboolean k1)
{
    (void)k1;
    (void)glesp_reported(ctx, gles_fb_flush_bound_framebuffers(ctx, 1, 1, 0));
}

// Unlike gles_flush this ignores the sync request and flushes both the bound and the default draw
// framebuffer. A failed flush is recorded as a GL error but does not cut the wait short.
// Submission has to come before the waits, or recorded work would not be covered by them.
void gles_finish(gles_context *ctx, GLboolean k1)
{
    (void)k1;
    gles_framebuffer *draw = ctx->fb.draw;
    if (draw != nullptr)
        (void)glesp_reported(ctx, gles_fb_flush(draw, 1, 1));
    gles_framebuffer *fallback = ctx->fb.default_draw;
    if (fallback != nullptr && fallback != draw)
        (void)glesp_reported(ctx, gles_fb_flush(fallback, 1, 1));
    gles_context_wait_idle(ctx);
    if (gles_context_wait_all_fences(ctx) != 0)
        gles_set_error_from_status(ctx, 3);
}

// Returns 1 when EGL may go on with its own flush and 0 when a step failed. A bound named
// framebuffer is submitted here; for the default one only the active queries are attached, as its
// frame is left to EGL.
uint32_t gles_fb_flush_for_egl(gles_context *ctx, uint8_t acquire, uint8_t force)
{
    if (gles_step_hook_call("gles_fb_flush_for_egl") != 0)
        return 0;
    gles_framebuffer *fallback = ctx->fb.default_draw;
    // The default framebuffer is acquired even while a named one is bound, because it is the one
    // EGL goes on to flush.
    if (acquire != 0 && fallback != nullptr && !gles_fb_acquire(ctx, fallback))
        return 0;
    gles_framebuffer *draw = ctx->fb.draw;
    if (draw != nullptr && draw->name != 0) {
        // Flags of 0 below keep the EGL flush callback out of this path. A pending sync request
        // turns the flush on even if the caller did not force it.
        uint8_t do_flush = gles_context_get_sync_flush_all(ctx) != 0 ? 1 : force;
        if (glesp_reported(ctx, gles_fb_flush(draw, do_flush, 0)) != 0)
            return 0;
    }
    // The active queries count in the default frame EGL is about to flush.
    if (draw != nullptr && draw->name == 0 && ctx->api_kind != GLES_API_GLES1 &&
        glesp_reported(ctx, gles_query_attach_active_to_frame(ctx, draw, 0)) != 0)
        return 0;
    // The default framebuffer itself is flushed by EGL through its flush.
    return 1;
}

// Completion callback of an event tracked by gles_context_track_gpu_event. The status is recorded
// before the count drops, so a thread released by the last post finds the failure when it takes
// the GPU status. The final release gives back the reference taken for the callback.
void gles_context_gpu_event_done(void *event, int32_t status, void *context)
{
    auto *ctx = static_cast<gles_context *>(context);
    gles_context_record_gpu_status(ctx, status);
    glesp_work_done(ctx);
    cmar_event_release(static_cast<cmar_event *>(event));
}

// Counts the event as GPU work in flight until its callback runs. The reference and the count are
// both taken before the callback is registered, because completion could otherwise run first and
// give back what had not yet been taken.
uint32_t gles_context_track_gpu_event(gles_context *ctx, cmar_event *event)
{
    uint32_t status = gles_step_hook_call("gles_context_track_gpu_event");
    if (status != 0)
        return status;
    gles_fb_context_state *state = &ctx->fb;
    cmar_event_retain(event);
    // Only the step from idle to busy takes the semaphore; a second event in flight would block
    // here for the first if it took it too.
    if (__atomic_add_fetch(&state->in_flight, 1, __ATOMIC_ACQ_REL) == 1)
        glesp_idle_take(state);
    status = cmar_event_add_callback(event, gles_context_gpu_event_done, ctx, 0);
    if (status != 0) {
        // The callback was not registered and will not run, so its two duties, giving back the
        // count and the reference, are done here.
        glesp_work_done(ctx);
        cmar_event_release(event);
        return status;
    }
    // From here the callback owns the count and the reference, so a failure of this call is
    // returned without undoing either.
    return gles_context_add_inflight_event(ctx, event);
}

void gles_context_wait_native_hook(gles_context *ctx)
{
    // A native wait orders native rendering before later GL work, which
    // the window system's own wait already did: no GL work is flushed.
    (void)ctx;
}

// Blocks until the tracked work has drained, then finishes the frame state and reports one error
// for both.
void gles_context_wait_idle(gles_context *ctx)
{
    gles_fb_context_state *state = &ctx->fb;
    // The semaphore is taken only to wait for it and is posted straight back, which leaves it free
    // for the next step from 0 to 1.
    glesp_idle_take(state);
    (void)osup_sem_post(&state->idle);
    uint32_t status = gles_frame_finish(ctx);
    // The GPU status is read after the wait, when the callbacks have stored theirs. It takes
    // precedence over the status of the finish, since only one of the two is recorded.
    uint32_t pending = gles_context_take_gpu_status(ctx);
    (void)glesp_reported(ctx, pending != 0 ? pending : status);
}

// Asking for the state already in force succeeds without any check. Enabling needs a complete,
// single-sampled draw framebuffer with no colour beyond attachment 0; a refusal records the GL
// error and leaves the flag as it was. Disabling skips these checks.
bool gles_fb_set_pls_enabled(gles_context *ctx, uint8_t enable)
{
    bool active = (ctx->draw_flags & GLES_DRAW_PLS_ACTIVE) != 0;
    if (active == (enable != 0))
        return true;
    gles_framebuffer *fb = ctx->fb.draw;
    if (enable != 0) {
        if (fb == nullptr || gles_fb_check_completeness(fb) != GL_FRAMEBUFFER_COMPLETE) {
            gles_set_error(ctx, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_MESSAGE_PLS_INCOMPLETE);
            return false;
        }
        // The two masks are joined, so an extra colour attachment refuses the request even when it
        // is not a draw buffer, and an extra draw buffer does so even with nothing attached.
        if (((fb->attachment_mask | fb->draw_buffer_mask) & glesp_extra_colours) != 0) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_PLS_MULTIPLE);
            return false;
        }
        if (fb->sample_count != 0) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_PLS_MULTISAMPLED);
            return false;
        }
    }
    gles_fb_set_pls_state(ctx, fb, enable);
    if (enable != 0)
        ctx->draw_flags |= GLES_DRAW_PLS_ACTIVE;
    else
        ctx->draw_flags &= ~GLES_DRAW_PLS_ACTIVE;
    return true;
}

// The new rotation reaches the render state through draw_state_changed, which makes glesp_prepare
// validate the framebuffer and update the state before the next draw. A default framebuffer that
// is not the bound draw one just stores the value.
void gles_fb_set_rotation(gles_context *ctx, uint32_t which, uint32_t index)
{
    gles_framebuffer *fb = gles_fb_get_default(ctx, which);
    fb->rotation = index;
    if (fb == ctx->fb.draw)
        ctx->fb.draw_state_changed = 1;
}

void gles_fb_set_y_flip(gles_context *ctx, uint32_t which, uint8_t flag)
{
    gles_framebuffer *fb = gles_fb_get_default(ctx, which);
    fb->y_flip = flag;
    if (fb == ctx->fb.draw)
        ctx->fb.draw_state_changed = 1;
}

// Turns a rectangle by quarter turns, of which the low two bits of rotation count, and optionally
// mirrors it vertically. Width and height are the extent of the result's space. With {10, 20, 30,
// 40}, rotation 1 and an extent of 200 by 100, the result is {140, 10, 40, 30}; with the flip its
// y becomes 100 - 10 - 30 = 60.
gles_rect gles_transform_rect(gles_rect in, uint32_t rotation, uint8_t y_flip, int32_t width, int32_t height)
{
    const int32_t x = in.x, y = in.y, w = in.width, h = in.height;
    bool f = y_flip != 0;
    switch (rotation & 3u) {
    case 1:
        return {width - y - h, f ? height - x - w : x, h, w};
    // A half turn already mirrors y, so the flip cancels that part and only x stays mirrored.
    case 2:
        return {width - x - w, f ? y : height - y - h, w, h};
    case 3:
        return {y, f ? x : height - x - w, h, w};
    default:
        return {x, f ? height - y - h : y, w, h};
    }
}

gles_rect gles_fb_transform_rect(gles_context *ctx, uint32_t which, gles_rect in)
{
    const gles_framebuffer *fb = which == 0 ? ctx->fb.draw : ctx->fb.read;
    // A named framebuffer is never turned or flipped.
    if (fb == nullptr || fb->name != 0)
        return in;
    return gles_transform_rect(in, fb->rotation, fb->y_flip, int32_t(fb->width), int32_t(fb->height));
}

namespace {

// A write depends on every pending access, a read on the pending writes.
uint32_t glesp_add_dependency(gles_context *ctx, cdeps_tracker *tracker, cmar_dependency_list *list, cmar_event *event,
                              gles_cmd_batch *batch, bool write)
{
    // Hazards are noted before the access is added, while the tracker still describes only the
    // accesses that came earlier.
    glesp_note_hazards(ctx, tracker, batch, write);
    if (list == nullptr)
        return write ? cdeps_tracker_add_write(tracker, event, batch) : cdeps_tracker_add_read(tracker, event, batch);
    return write ? cdeps_tracker_add_write_after(tracker, list, event, batch)
                 : cdeps_tracker_add_read_after(tracker, list, event, batch);
}

} // namespace

uint32_t gles_frame_add_write_dependency(gles_context *ctx, cdeps_tracker *tracker, cmar_dependency_list *list,
                                         cmar_event *event, gles_cmd_batch *batch)
{
    return glesp_add_dependency(ctx, tracker, list, event, batch, true);
}

uint32_t gles_frame_add_read_dependency(gles_context *ctx, cdeps_tracker *tracker, cmar_dependency_list *list,
                                        cmar_event *event, gles_cmd_batch *batch)
{
    return glesp_add_dependency(ctx, tracker, list, event, batch, false);
}

// Kind 0 is for a caller that must wait for any queued access, as a writer does; another kind asks
// for queued writes only, which is enough for a reader. The flush neither calls EGL's callback nor
// updates the attachment images.
uint32_t gles_fb_flush_if_resource_busy(gles_context *ctx, cdeps_tracker *tracker, uint32_t kind)
{
    bool busy = kind == 0 ? gles_tracker_has_queued_dependency(tracker) : gles_tracker_has_queued_write(tracker);
    if (!busy || ctx->fb.draw == nullptr)
        return 0;
    return gles_fb_flush_ext(ctx->fb.draw, 0, 0, 0);
}

bool gles_frame_ensure_compute_batch(gles_context *ctx)
{
    if (ctx->frame_state->compute_batch != nullptr)
        return true;
    return glesp_reported(ctx, gles_frame_begin_compute_batch(ctx->frame_state)) == 0;
}

// Having no compute batch is success. Deferred instances go with this batch only while the bound
// framebuffer has no render batch open; otherwise they wait for a later submission, such as
// gles_fb_submit_frame, which takes them once no compute batch is open.
uint32_t gles_frame_submit_compute_batch(gles_context *ctx)
{
    gles_frame_state *fs = ctx->frame_state;
    if (fs->compute_batch == nullptr)
        return 0;
    uint32_t status = 0;
    if (fs->deferred.count != 0 && !glesp_render_open(ctx))
        status = gles_frame_hand_deferred_to(fs, fs->compute_batch);
    // An active time-elapsed query counts this batch's share.
    if (status == 0 && gles_query_attach_active_timer(ctx, 4) != 0)
        status = 2;
    if (status == 0)
        status = gles_frame_state_submit_compute_batch(fs, gles_frame_batch_status_callback, ctx);
    return glesp_reported(ctx, status);
}

// A failure is only returned: unlike gles_frame_ensure_compute_batch, this records no GL error.
bool gles_frame_begin_transfer_batch(gles_context *ctx)
{
    return gles_frame_state_begin_transfer_batch(ctx->frame_state) == 0;
}

// Submits in the order compute, render if the transfer depends on it, then transfer. The first two
// steps run even when no transfer batch is open.
uint32_t gles_frame_submit_transfer_batch(gles_context *ctx)
{
    gles_frame_state *fs = ctx->frame_state;
    uint32_t status = gles_frame_submit_compute_batch(ctx);
    if (status != 0)
        return status;
    // Bit 4 was set because the transfer batch touches something the open render batch accesses,
    // so the frame has to be submitted first. A successful submission of the frame clears the bit.
    if ((fs->hazard_flags & 4u) != 0 && ctx->fb.draw != nullptr) {
        status = glesp_reported(ctx, gles_fb_submit_frame(ctx->fb.draw));
        if (status != 0)
            return status;
    }
    if (fs->transfer_batch == nullptr)
        return 0;
    // The transfer batch takes the deferred instances only when neither a compute nor a render
    // batch is left open.
    if (fs->deferred.count != 0 && fs->compute_batch == nullptr && !glesp_render_open(ctx))
        status = gles_frame_hand_deferred_to(fs, fs->transfer_batch);
    if (status == 0 && gles_query_attach_active_timer(ctx, 8) != 0)
        status = 2;
    if (status == 0)
        status = gles_frame_state_submit_transfer_batch(fs, gles_frame_batch_status_callback, ctx);
    return glesp_reported(ctx, status);
}

// A transfer batch that could not be submitted is released here and its pointer cleared, so later
// copies start a new batch instead of adding to the failed one.
uint32_t gles_gpu_copy_submit_transfer(gles_context *ctx)
{
    gles_frame_state *fs = ctx->frame_state;
    const uint32_t status = gles_frame_submit_transfer_batch(ctx);
    if (status != 0 && fs->transfer_batch != nullptr) {
        gles_cmd_batch_release(fs->transfer_batch);
        fs->transfer_batch = nullptr;
    }
    return status;
}

bool gles_fb_sync_needs_flush_all(gles_context *ctx)
{
    // A named framebuffer that never flushed may hold work the default one
    // depends on.
    gles_frame_state *fs = ctx->frame_state;
    gles_framebuffer *bound = gles_fb_get_draw_framebuffer(ctx);
    // With no framebuffer bound, or the default one bound, only sync_flag decides.
    return fs->sync_flag != 0 || (bound != nullptr && bound != ctx->fb.default_draw && bound->first_flag == 0);
}
