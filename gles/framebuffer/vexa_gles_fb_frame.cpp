// Framebuffer frames over the context's render stream: making a
// framebuffer usable before it is written or read, opening a frame's
// render batch, submitting it with the load and store operations its
// history asks for, flushing, and parking the default framebuffer's frame
// while another framebuffer is bound.

#include <string.h>

#include <GLES3/gl32.h>

#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_namespace.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_query.h"
#include "surfaces/vexa_cobj.h"

namespace {

// Both tables are indexed by list number, four colours, then depth, then stencil, and must keep
// the same order: gles_fb_mark_surfaces_after_frame reads them with one index.
const uint32_t glesp_point_masks[GLES_FB_LISTS] = {GLES_FB_MASK_COLOUR(0), GLES_FB_MASK_COLOUR(1),
                                                   GLES_FB_MASK_COLOUR(2), GLES_FB_MASK_COLOUR(3),
                                                   GLES_FB_MASK_DEPTH,     GLES_FB_MASK_STENCIL};
// The attachment bits of the same lists.
const uint32_t glesp_point_bits[GLES_FB_LISTS] = {GLES_FB_COLOUR0,      GLES_FB_COLOUR0 << 1, GLES_FB_COLOUR0 << 2,
                                                  GLES_FB_COLOUR0 << 3, GLES_FB_HAS_DEPTH,    GLES_FB_HAS_STENCIL};

bool glesp_is_bound_draw(const gles_framebuffer *fb)
{
    return fb->context != nullptr && fb->context->fb.draw == fb;
}

// The batch's resource list holds untyped pointers, so this and the next function give the release
// calls the signature it expects.
void glesp_release_instance(void *object)
{
    cobj_instance_release(static_cast<cobj_instance *>(object));
}

void glesp_release_target(void *object)
{
    gles_fb_target_state_release(static_cast<gles_fb_target_state *>(object));
}

// On success the batch owns one reference and drops it through the callback. When the batch
// refuses the instance, the reference is given back here. A null instance counts as kept.
uint32_t glesp_keep_instance(gles_cmd_batch *batch, cobj_instance *instance)
{
    if (instance == nullptr)
        return 0;
    cobj_instance_retain(instance);
    uint32_t status = gles_cmd_batch_add_resource(batch, instance, glesp_release_instance);
    if (status != 0)
        cobj_instance_release(instance);
    return status;
}

// Every surface the frame writes is kept by the batch, and the batch's
// work is recorded as its writer.
uint32_t glesp_record_attachment_writes(gles_context *ctx, gles_cmd_batch *batch, gles_fb_surface_list *list)
{
    // A failure returns at once; the instances kept so far belong to the batch and go when
    // gles_fb_begin_frame drops it.
    for (uint32_t i = 0; i < list->count; i++) {
        gles_fb_surface_entry &entry = list->entries[i];
        uint32_t status = glesp_keep_instance(batch, entry.instance);
        if (status == 0)
            status = glesp_keep_instance(batch, entry.instance2);
        if (status == 0 && entry.tracker != nullptr) {
            (void)cdeps_tracker_set_state(entry.tracker, CDEPS_STATE_RENEWED);
            status = gles_frame_add_write_dependency(ctx, entry.tracker, batch->deps[1], batch->event, batch);
        }
        // The third instance carries a tracker of its own, so the batch is recorded there as a
        // writer separately from the entry's main tracker.
        if (status == 0 && entry.instance3 != nullptr) {
            status = glesp_keep_instance(batch, entry.instance3);
            if (status == 0 && entry.tracker3 != nullptr)
                status = gles_frame_add_write_dependency(ctx, entry.tracker3, batch->deps[1], batch->event, batch);
        }
        if (status != 0)
            return status;
    }
    return 0;
}

// Throws away the open batch with the commands recorded for it; nothing reaches the GPU. The
// transient allocator is ended first, because that step finds the context and the batch through
// the owner and batch pointers cleared below.
void glesp_drop_open_batch(gles_render_stream *stream)
{
    if (stream->batch == nullptr)
        return;
    gles_render_stream_end_transient(stream);
    gfx_cmd_buffer_reset(&stream->commands, 0);
    gles_cmd_batch_release(stream->batch);
    stream->batch = nullptr;
    stream->owner = nullptr;
}

// The instance a surface entry's frame wrote, with its channels described
// by `defined`, `constant` and the values.
void glesp_mark_instance(cobj_instance *instance, uint8_t written, uint8_t defined, uint8_t constant,
                         const uint32_t values[4])
{
    if (instance == nullptr)
        return;
    cobj_write_info info = {2, written, defined, constant, {}};
    if (values != nullptr)
        memcpy(info.values, values, sizeof(info.values));
    cobj_instance_mark_written(instance, &info, nullptr, nullptr);
}

// The switches by which gles_fb_flush and gles_fb_flush_ext share one flush path.
struct glesp_flush_options {
    // Leaves a framebuffer that awaits validation alone, unless it already has recorded work.
    bool stop_on_validation;
    // Leaves alone a framebuffer that is bound for reading but not for drawing.
    bool read_only_stops;
    // Lets the flush of a default framebuffer go to EGL's callback if one is set.
    bool egl_callback;
    // Notes the batch's event on the colour attachments and refreshes their images after a
    // successful flush.
    bool track;
};

// Flushes in one of four ways: through EGL's callback, by submitting the recorded batch, by
// opening a frame just for the default framebuffer's pending clears, or, with nothing to submit,
// by resetting the bound framebuffer's content state. The first error met is returned, although
// later steps may still run after it.
uint32_t glesp_flush(gles_framebuffer *fb, const glesp_flush_options &options)
{
    gles_context *ctx = fb->context;
    gles_frame_state *fs = ctx->frame_state;
    gles_render_stream *stream = fb->render_stream;
    uint32_t error = 0;
    // Compute work goes ahead of the frame. If it fails, the frame is still submitted and the
    // compute error is the one returned.
    if (fs->compute_batch != nullptr)
        error = gles_frame_submit_compute_batch(ctx);
    bool bound = glesp_is_bound_draw(fb);
    // The byte gates revalidation only: draws already recorded are
    // submitted whatever it says.
    bool holds_work = stream->batch != nullptr && stream->owner == fb;
    if (options.stop_on_validation && fb->needs_validation != 0 && !holds_work)
        return error;
    if (options.read_only_stops && fb == ctx->fb.read && fb != ctx->fb.draw)
        return error;
    uint32_t status = 0;
    // The callback stands in for the submission: when it is called, none of the branches below
    // runs, even if the framebuffer holds a batch.
    if (fb->name == 0 && options.egl_callback && fb->flush_callback != nullptr) {
        status = fb->flush_callback(fb->flush_argument);
    } else if (holds_work) {
        // A failure to note the event still lets the recorded work go.
        if (options.track)
            status = gles_fb_set_colour_attachment_events(fb, stream->batch->event);
        uint32_t submitted = gles_fb_submit_frame(fb);
        if (status == 0)
            status = submitted;
    } else if (fb->name == 0 && ctx->fb.default_has_rendering != 0 && fb == ctx->fb.default_draw &&
               (bound || stream->batch == nullptr)) {
        // Pending clears of the default framebuffer still reach the GPU. A
        // suspended one is flushed beside the bound framebuffer, whose
        // stream state is parked meanwhile.
        gles_fb_content_state parked = stream->content;
        gfx_clear_values parked_clear = stream->load_clear;
        if (!bound)
            gles_fb_content_state_reset(&stream->content);
        // For a suspended framebuffer the submission picks up the parked content through
        // gles_fb_resume_frame, which is where its pending clears come from. The stream has room
        // for one batch, so the branch condition admits an unbound framebuffer only when none is
        // open.
        status = gles_fb_begin_frame(ctx, fb) ? gles_fb_submit_frame(fb) : 2;
        if (!bound) {
            stream->content = parked;
            stream->load_clear = parked_clear;
        }
    } else if (bound) {
        gles_fb_content_state_reset(&stream->content);
    }
    if (error == 0)
        error = status;
    if (error == 0) {
        // The counter moves only when the compute batch and the frame both went through without
        // error.
        ctx->fb.frame_counter++;
        if (options.track)
            gles_fb_refresh_attachment_images(fb);
    }
    return error;
}

// Steps every preparation shares: acquire, validation, rebuild.
bool glesp_prepare(gles_context *ctx, gles_framebuffer *fb)
{
    // Acquiring comes first because it can replace the surfaces:
    // gles_fb_update_default_attachments sets attachments_changed, and the checks below must see
    // the new attachments.
    if (!gles_fb_acquire(ctx, fb))
        return false;
    gles_frame_state *fs = ctx->frame_state;
    if (ctx->fb.draw_state_changed != 0 || fb->needs_validation != 0) {
        if (gles_fb_check_completeness(fb) != GL_FRAMEBUFFER_COMPLETE) {
            gles_set_error(ctx, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
            return false;
        }
        // Only the bound draw framebuffer updates the GL state and clears draw_state_changed.
        // Preparing another one for reading must leave the flag set, or the next draw would keep
        // stale state.
        if (fb == ctx->fb.draw) {
            gles_state_update_for_draw_framebuffer(ctx);
            fs->state_dirty_mask16 = 0xffff;
            ctx->fb.draw_state_changed = 0;
        }
    }
    if (fb->attachments_changed != 0 || fb->target == nullptr) {
        // Rendering recorded for the default framebuffer belongs to its old target, so it is
        // flushed before the target is rebuilt.
        if (fb == ctx->fb.default_draw && ctx->fb.default_has_rendering != 0) {
            uint32_t status = gles_fb_flush(fb, 1, 1);
            if (status != 0) {
                gles_set_error_from_status(ctx, status);
                return false;
            }
        }
        uint32_t status = gles_fb_build_target_state(fb);
        if (status != 0) {
            gles_set_error_from_status(ctx, status);
            return false;
        }
    }
    fs->depth_stencil_format = fb->target->prototype.depth.state != 0 ? fb->target->prototype.depth.format : 0;
    return true;
}

} // namespace

// Tells whether every surface of the list holds the given constant in these channels or, with
// constant false, nothing defined in them. The defined bits sit four above the channel bits: 0xF
// tests 0xF0, and stencil's channel bit 2 tests 0x20. An empty list, a missing instance or one
// with another copy operation answers false, so the caller falls back to a real load.
bool gles_fb_surfaces_hold(const gles_fb_surface_list *list, uint32_t channels, bool constant, const uint32_t values[4])
{
    for (uint32_t i = 0; i < list->count; i++) {
        cobj_instance *instance = gles_fb_surface_entry_instance(&list->entries[i]);
        if (instance == nullptr || instance->ops.copy != cobj_image_copy)
            return false;
        uint32_t contents = gles_fb_instance_contents(instance);
        bool matches = constant ? (contents & (channels << 4)) == (channels << 4) &&
                                      cobj_instance_constants_match(instance, channels, values) != 0
                                : (contents & (channels << 4)) == 0;
        if (!matches)
            return false;
    }
    return list->count != 0;
}

// The stream belongs to the context's frame state, so the framebuffers of a context share one
// stream, and its owner field tells whose batch is open. Without a context or frame state the
// pointer is null.
void gles_fb_set_render_stream(gles_framebuffer *fb)
{
    gles_context *ctx = fb->context;
    fb->render_stream = ctx != nullptr && ctx->frame_state != nullptr ? &ctx->frame_state->stream : nullptr;
}

// Returns null when the open batch belongs to another framebuffer, even though both point at the
// same stream.
gles_cmd_batch *gles_fb_get_render_batch(const gles_framebuffer *fb)
{
    const gles_render_stream *stream = fb->render_stream;
    return stream != nullptr && stream->owner == fb ? stream->batch : nullptr;
}

// The live state sits in the stream for the bound draw framebuffer. Any other has just the copy
// parked by gles_fb_suspend_frame, which is null if nothing was parked.
gles_fb_content_state *gles_fb_get_content_state(gles_framebuffer *fb)
{
    if (glesp_is_bound_draw(fb) && fb->render_stream != nullptr)
        return &fb->render_stream->content;
    return fb->saved_content;
}

// Has to run while the stream's owner and batch are still set, since both are needed to find the
// allocator. A transient pointer into some other batch is left alone.
void gles_render_stream_end_transient(gles_render_stream *stream)
{
    // The batch's memory is rewound at its release: nothing may allocate
    // from it once the frame is closed.
    gles_context *ctx = stream->owner != nullptr ? stream->owner->context : nullptr;
    if (ctx != nullptr && stream->batch != nullptr && ctx->fb.transient == &stream->batch->linear)
        ctx->fb.transient = nullptr;
}

// Opens the framebuffer's render batch and records it as the writer of the attachments. If a batch
// is already open, the result only says whether this framebuffer owns it, and no GL error is
// recorded. A failure after the batch was opened drops it, so a false result leaves no
// half-prepared frame of this framebuffer.
bool gles_fb_begin_frame(gles_context *ctx, gles_framebuffer *fb)
{
    gles_render_stream *stream = fb->render_stream;
    if (stream->batch != nullptr)
        return stream->owner == fb;
    uint32_t status = gles_step_hook_call("gles_fb_begin_frame");
    if (status == 0 && (fb->target == nullptr || fb->attachments_changed != 0))
        status = gles_fb_build_target_state(fb);
    gles_frame_state *fs = ctx->frame_state;
    if (status == 0)
        status = gles_frame_state_begin_render_batch(fs, fb->target, stream);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    gles_cmd_batch *batch = stream->batch;
    // The owner is set before the steps that can fail, because glesp_drop_open_batch reaches the
    // context through it to clear the transient pointer.
    stream->owner = fb;
    batch->ctx = ctx;
    ctx->fb.transient = &batch->linear;
    gles_fb_target_state *target = fb->target;
    // The batch holds its own reference to the target, so the framebuffer may rebuild or release
    // its target while the batch still uses this one.
    gles_fb_target_state_retain(target);
    status = gles_cmd_batch_add_resource(batch, target, glesp_release_target);
    if (status != 0)
        gles_fb_target_state_release(target);
    for (uint32_t i = 0; i < GLES_FB_LISTS && status == 0; i++) {
        gles_fb_surface_list *list = &fb->lists[i];
        gles_fb_surface_list *depth = &fb->lists[GLES_FB_LIST_DEPTH];
        // A combined depth-stencil surface appears in both lists with the same template. It is
        // recorded once, with the depth list, so the batch does not enter two writes of one
        // surface.
        bool shared = i == GLES_FB_LIST_STENCIL && depth->count != 0 && list->count != 0 &&
                      depth->entries[0].tmpl == list->entries[0].tmpl;
        if (!shared)
            status = glesp_record_attachment_writes(ctx, batch, list);
    }
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        glesp_drop_open_batch(stream);
        return false;
    }
    if (fb == ctx->fb.default_draw)
        fs->default_frame_begun = 1;
    return true;
}

// Drops the frame instead of submitting it: pending clears and recorded draws are both lost. For
// the default framebuffer the rendering flag goes too, so a later flush does not look for work
// that no longer exists.
void gles_fb_abandon_frame(gles_framebuffer *fb)
{
    gles_context *ctx = fb->context;
    if (fb == ctx->fb.default_draw)
        ctx->fb.default_has_rendering = 0;
    gles_fb_content_state_reset(&fb->render_stream->content);
    glesp_drop_open_batch(fb->render_stream);
}

// Submits the open batch of this framebuffer; without a target, or without a batch of its own, it
// does nothing and returns 0. Parked content is restored first, then the load operations are
// settled, and after the submission the surfaces are marked with what they hold. A failure on the
// way abandons the frame.
uint32_t gles_fb_submit_frame(gles_framebuffer *fb)
{
    gles_fb_target_state *target = fb->target;
    gles_render_stream *stream = fb->render_stream;
    if (target == nullptr || stream == nullptr || stream->batch == nullptr || stream->owner != fb)
        return 0;
    gles_context *ctx = fb->context;
    gles_frame_state *fs = ctx->frame_state;
    gles_cmd_batch *batch = stream->batch;
    // Remembered so the code after the submission can tell whether a new event was produced.
    cmar_event *last = fs->last_submitted_event;

    uint32_t status = 0;
    // An open compute batch may still need the deferred instances, so they are handed over only
    // when there is none.
    if (fs->deferred.count != 0 && fs->compute_batch == nullptr)
        status = gles_frame_hand_deferred_to(fs, batch);
    status = status != 0 ? status : gles_step_hook_call("gles_fb_submit_frame");
    // Every query still active waits for this frame, whoever submits it.
    if (status == 0 && gles_query_attach_active_to_frame(ctx, fb, 1) != 0)
        status = 2;
    if (status == 0 && fb->saved_content != nullptr)
        status = gles_fb_resume_frame(fb);
    // Cleared only after the resume above, which reads this flag to decide whether the saved clear
    // values are restored.
    fb->saved_clear_values = 0;
    gles_fb_content_state *content = &stream->content;
    if (status == 0) {
        // What remains are points that were written but would be loaded from memory. With colour 0
        // and depth written and colour 0 cleared on load, only depth is left, and it is checked
        // for a constant that can replace the load.
        uint32_t w = content->written & ~(content->clear_on_load | content->undefined_on_load);
        if (w != 0)
            gles_fb_load_from_constants(fb, w);
    }
    for (uint32_t i = 0; i < target->slot_count && status == 0; i++) {
        const gles_fb_target_slot &slot = target->slots[i];
        // Bit i of the external mask belongs to slot i, so slot 2 is tested with 4. The memory
        // handles of such a slot are added to the batch as references.
        if ((target->external_mask & (1u << i)) != 0 && slot.handle_count != 0)
            status = gles_cmd_batch_add_memory_refs(batch, slot.handles, slot.handle_count, 1);
    }
    // No attachment has a CRC buffer described yet: nothing to invalidate.
    uint8_t crc_invalid[4][8] = {};
    if (status == 0)
        status = gles_frame_state_submit_render_batch(fs, target, stream, &crc_invalid[0][0], nullptr, 0,
                                                      gles_frame_batch_status_callback, ctx);
    if (status != 0) {
        gles_fb_abandon_frame(fb);
        return status;
    }
    // Must precede the reset below: it reads from the content state which points were stored,
    // discarded or fully cleared.
    gles_fb_mark_surfaces_after_frame(fb);
    if (fb == ctx->fb.default_draw) {
        ctx->fb.default_has_rendering = 0;
        // The default framebuffer keeps a reference to its latest event. An unchanged event means
        // this submission made none, and the older one stays. The new reference is taken before
        // the old one is dropped.
        if (fs->last_submitted_event != last && fs->last_submitted_event != nullptr) {
            cmar_event_retain(fs->last_submitted_event);
            if (fs->last_default_event != nullptr)
                cmar_event_release(fs->last_default_event);
            fs->last_default_event = fs->last_submitted_event;
        }
    }
    gles_fb_content_state_reset(content);
    return 0;
}

// Wraps the commands recorded in the stream in a render pass on the primary command buffer and
// submits the batch. Each step runs only if the ones before it succeeded, so the first failure
// falls through to the cleanup at the end. On success the stream is left empty, ready for another
// framebuffer.
uint32_t gles_frame_state_submit_render_batch(gles_frame_state *state, gles_fb_target_state *target,
                                              gles_render_stream *stream, const uint8_t *crc_invalid,
                                              const void *crc_info, uint8_t surface_flag,
                                              gles_cmd_batch_completion_fn fn, gles_context *ctx)
{
    gles_cmd_batch *batch = stream->batch;
    gfx_command_buffer *primary = &state->primary;
    primary->memory = &batch->memory;
    primary->current_pass = nullptr;
    gfx_cmd_buffer_begin(primary, 0);

    gfx_render_pass_desc *desc = nullptr;
    // Three outcomes are handled: a found description is used as it is, a new cache slot is filled
    // below, and with no slot the scratch description is filled instead.
    bool found = gles_rp_cache_lookup(&state->rp_cache, &target->prototype, &stream->content, &target->table,
                                      target->defined_mask, &desc);
    uint32_t status = 0;
    if (desc == nullptr) {
        // The scratch description is reused from one frame to the next, so what it held is
        // released before it is reset.
        desc = &state->scratch_pass;
        gfx_render_pass_desc_release(desc);
        gfx_render_pass_desc_reset(desc);
    }
    if (!found) {
        // The load and store operations come from the content state, which is why it must be final
        // before this function is called.
        gles_fb_derive_load_store(desc, &target->prototype, &stream->content, target->defined_mask);
        status = gfx_render_pass_desc_build(desc, 0);
    }
    // The rectangle's upper bounds are inclusive: x1 of 639 gives a width of 640.
    uint32_t width = uint32_t(target->rect.x1 + 1);
    uint32_t height = uint32_t(target->rect.y1 + 1);
    uint8_t refs = __atomic_load_n(&batch->has_memory_refs, __ATOMIC_SEQ_CST);
    // The contents' counters stop; the pass is timed by queries 2 and 3.
    if (status == 0)
        status = gles_frame_close_queries(state, 3);
    if (status == 0)
        status = gles_frame_write_pass_queries(batch, primary, 2);
    if (status == 0)
        status = gfx_cmd_begin_render_pass(primary, desc, &target->table, width, height, target->layer_count,
                                           target->rotation, &target->rect, &stream->load_clear, 0, nullptr,
                                           crc_invalid, refs);
    // The pass contents have to be ended before the primary buffer executes them.
    if (status == 0)
        status = gfx_cmd_end_pass_contents(&stream->commands);
    if (status == 0)
        status = gfx_cmd_buffer_end(&stream->commands);
    gfx_command_buffer *contents[1] = {&stream->commands};
    if (status == 0)
        status = gfx_cmd_execute_pass_contents(primary, 1, contents);
    if (status == 0)
        status = gfx_cmd_end_render_pass(primary, &target->table, width, height, target->layer_count, &target->rect, 0,
                                         nullptr, crc_info, surface_flag, refs);
    if (status == 0)
        status = gles_frame_write_pass_queries(batch, primary, 3);
    if (status == 0)
        status = gfx_cmd_buffer_end(primary);
    if (status == 0) {
        gfx_cmd_memory_reset(&batch->memory);
        status = gles_frame_state_submit_batch(state, batch, GLES_SUBMIT_RENDER, fn, ctx);
    }
    if (status == 0) {
        gles_render_stream_end_transient(stream);
        gfx_cmd_buffer_reset(&stream->commands, 0);
        // The batch now belongs to the submission, so the pointer is cleared without a release.
        // Only the failure path, through glesp_drop_open_batch, releases it.
        stream->batch = nullptr;
        stream->owner = nullptr;
        // Bits 2 and 4 asked for the render batch to go before the compute and the transfer batch,
        // which has now happened. Bit 1, compute before render, is not touched.
        state->hazard_flags &= ~6u;
        return 0;
    }
    // The frame is abandoned as a failed begin would leave it.
    gles_fb_content_state_reset(&stream->content);
    gfx_cmd_buffer_reset(primary, 0);
    gfx_cmd_buffer_reset(&state->transfer, 0);
    gfx_cmd_buffer_reset(&state->compute, 0);
    glesp_drop_open_batch(stream);
    state->hazard_flags = 0;
    // The lookup may have handed out an entry that was never fully built, so the cache is emptied
    // to keep a later frame from finding it.
    gles_rp_cache_clear(&state->rp_cache);
    return status;
}

// Spares the masked points a load from memory. If each surface of a point holds the same constant,
// the point is cleared to it on load; if none holds defined contents, it is loaded as undefined.
// Anything else keeps its normal load.
void gles_fb_load_from_constants(gles_framebuffer *fb, uint32_t mask)
{
    gles_render_stream *stream = fb->render_stream;
    gles_fb_content_state *content = &stream->content;
    for (uint32_t i = 0; i < 4; i++) {
        gles_fb_surface_list *list = &fb->lists[i];
        uint32_t c = GLES_FB_MASK_COLOUR(i);
        if ((mask & c) == 0 || list->count == 0 || list->entries[0].instance == nullptr)
            continue;
        cobj_constants constants = cobj_instance_get_constants(list->entries[0].instance);
        // Four channel values are packed in two 64-bit words, low half first: a first word of
        // 0x0000000200000001 gives 1 and 2.
        uint32_t values[4] = {uint32_t(constants.words[0]), uint32_t(constants.words[0] >> 32),
                              uint32_t(constants.words[1]), uint32_t(constants.words[1] >> 32)};
        // The values are taken from the first surface but must match in the whole list, because
        // one clear value serves all of them.
        if (gles_fb_surfaces_hold(list, 0xF, true, values)) {
            gles_fb_content_state_set_clear_on_load(content, c);
            memcpy(stream->load_clear.colour[i], values, sizeof(values));
        } else if (gles_fb_surfaces_hold(list, 0xF, false, nullptr)) {
            gles_fb_content_state_set_undefined_on_load(content, c);
        }
    }
    const struct {
        uint32_t mask;
        uint32_t list;
        uint32_t channel;
    } aspects[2] = {{GLES_FB_MASK_DEPTH, GLES_FB_LIST_DEPTH, 1}, {GLES_FB_MASK_STENCIL, GLES_FB_LIST_STENCIL, 2}};
    for (const auto &aspect : aspects) {
        gles_fb_surface_list *list = &fb->lists[aspect.list];
        // A stencil held by the depth surface is read from its list.
        if (aspect.list == GLES_FB_LIST_STENCIL && list->count == 0)
            list = &fb->lists[GLES_FB_LIST_DEPTH];
        if ((mask & aspect.mask) == 0 || list->count == 0 || list->entries[0].instance == nullptr)
            continue;
        cobj_constants constants = cobj_instance_get_constants(list->entries[0].instance);
        // Depth lies in the low half of the first word and stencil in the high half. The depth
        // bits are later copied unchanged as a float, not converted.
        uint32_t values[4] = {uint32_t(constants.words[0]), uint32_t(constants.words[0] >> 32), 0, 0};
        if (gles_fb_surfaces_hold(list, aspect.channel, true, values)) {
            gles_fb_content_state_set_clear_on_load(content, aspect.mask);
            if (aspect.channel == 1)
                memcpy(&stream->load_clear.depth, &values[0], sizeof(float));
            else
                stream->load_clear.stencil = values[1];
        } else if (gles_fb_surfaces_hold(list, aspect.channel, false, nullptr)) {
            gles_fb_content_state_set_undefined_on_load(content, aspect.mask);
        }
    }
}

// Records on the surfaces what the finished frame left in them, so that later frames can turn
// loads into clears. Stored points are marked written, discarded ones undefined, and points that
// were neither keep their earlier marking.
void gles_fb_mark_surfaces_after_frame(gles_framebuffer *fb)
{
    gles_render_stream *stream = fb->render_stream;
    const gles_fb_content_state *content = &stream->content;
    for (uint32_t p = 0; p < GLES_FB_LISTS; p++) {
        gles_fb_surface_list *list = &fb->lists[p];
        // Mask and channels follow the point, not the list: when the stencil falls back to the
        // depth surface below, it is still marked through the stencil mask and channel bit 2
        // alone.
        uint32_t mask = glesp_point_masks[p];
        if (p == GLES_FB_LIST_STENCIL && list->count == 0)
            list = &fb->lists[GLES_FB_LIST_DEPTH];
        if (list->count == 0)
            continue;
        // Colour channels are 0 to 3; depth is channel 0 and stencil
        // channel 1 of a depth-stencil surface.
        uint8_t channels = p < 4 ? 0xF : p == GLES_FB_LIST_DEPTH ? 1 : 2;
        uint32_t values[4] = {};
        if (p < 4)
            memcpy(values, stream->last_clear.colour[p], sizeof(values));
        else if (p == GLES_FB_LIST_DEPTH)
            memcpy(&values[0], &stream->last_clear.depth, sizeof(float));
        else
            values[1] = stream->last_clear.stencil;
        // Storing takes precedence: a point that is both discarded and due to be stored is marked
        // as written.
        bool stored = (content->must_store & mask) != 0;
        if (!stored) {
            if ((content->discarded & mask) != 0)
                gles_fb_mark_attachment_undefined(fb, glesp_point_bits[p]);
            continue;
        }
        for (uint32_t i = 0; i < list->count; i++) {
            cobj_instance *instance = list->entries[i].instance;
            bool one_layer = true;
            if (instance != nullptr && instance->ops.copy == cobj_image_copy)
                one_layer = reinterpret_cast<cobj_image_instance *>(instance)->depth <= 1;
            // A surface counts as constant only if the point was fully cleared and the image has
            // one layer. A cleared colour image of depth 6 is marked defined in 0xF with constant
            // 0, so it will be loaded normally.
            bool constant = gles_fb_content_state_fully_cleared(content, mask) && one_layer;
            glesp_mark_instance(instance, channels, channels, constant ? channels : 0, values);
        }
    }
}

// Bit 0 of the flags lets a framebuffer that is bound only for reading be flushed, and any bit of
// the low byte allows EGL's callback. Flags of 1 give both, flags of 0 neither. With do_flush 0
// the call returns success without touching anything.
uint32_t gles_fb_flush(gles_framebuffer *fb, uint8_t do_flush, uint32_t flags)
{
    if (do_flush == 0)
        return 0;
    uint32_t status = gles_step_hook_call("gles_fb_flush");
    if (status != 0)
        return status;
    glesp_flush_options options = {true, (flags & 1u) == 0, (flags & 0xFFu) != 0, true};
    return glesp_flush(fb, options);
}

// Force overrides both reasons to stop, the pending validation and the read-only binding. Allow
// lifts only the second and is also what permits EGL's callback, so a forced flush without it
// submits directly.
uint32_t gles_fb_flush_ext(gles_framebuffer *fb, uint8_t allow, uint8_t track, uint8_t force)
{
    glesp_flush_options options = {force == 0, allow == 0 && force == 0, allow != 0, track != 0};
    return glesp_flush(fb, options);
}

void gles_fb_end_frame(gles_framebuffer *fb, uint8_t allow, uint8_t track, uint8_t final_flag)
{
    // A context going away hands what its bound framebuffer recorded to the
    // GPU instead of dropping it; without the allow flag EGL's flush
    // callback, whose surface may be gone, is not called.
    if (fb != nullptr)
        (void)gles_fb_flush_ext(fb, allow, track, final_flag);
}

// An active query asks for a flush whatever the framebuffer holds, since its counts are tied to
// the frame. Otherwise the default framebuffer needs rendering and written contents, while a named
// one needs contents to store or a batch with draws.
bool gles_fb_frame_needs_flush(gles_framebuffer *fb)
{
    gles_context *ctx = fb->context;
    gles_frame_state *fs = ctx->frame_state;
    for (gfx_query_pool *query : fs->active_queries) {
        if (query != nullptr)
            return true;
    }
    const gles_render_stream *stream = fb->render_stream;
    if (fb->name == 0)
        return ctx->fb.default_has_rendering != 0 && stream->content.written != 0;
    if (stream->content.must_store != 0)
        return true;
    return stream->batch != nullptr && stream->batch->drawn != 0;
}

// Parks the pending content of the default framebuffer so that another one can use the stream. A
// named framebuffer gets no copy allocated, and its pending content is reset with the stream.
// gles_fb_resume_frame undoes the parking.
uint32_t gles_fb_suspend_frame(gles_framebuffer *fb)
{
    uint32_t status = gles_step_hook_call("gles_fb_suspend_frame");
    if (status != 0)
        return status;
    gles_render_stream *stream = fb->render_stream;
    if (fb->name == 0 && fb->saved_content == nullptr) {
        fb->saved_content =
            static_cast<gles_fb_content_state *>(cmem_heap_alloc(fb->context->heap, sizeof(gles_fb_content_state)));
        // Returning here leaves the stream untouched, so a failed allocation does not lose the
        // pending clears.
        if (fb->saved_content == nullptr)
            return 2;
    }
    if (fb->saved_content != nullptr) {
        *fb->saved_content = stream->content;
        // The clear values are saved only when the framebuffer flagged them as needed. They go
        // into one slot on the shared stream, not into the heap copy.
        if (fb->saved_clear_values != 0)
            stream->saved_clear = stream->load_clear;
    }
    gles_fb_content_state_reset(&stream->content);
    // The open batch holds no draws: nothing of it is needed.
    glesp_drop_open_batch(stream);
    return 0;
}

// Puts the parked content back into the stream and frees the copy; with nothing parked it just
// succeeds. It replaces whatever content the stream holds, so the caller must have saved or
// finished that first.
uint32_t gles_fb_resume_frame(gles_framebuffer *fb)
{
    uint32_t status = gles_step_hook_call("gles_fb_resume_frame");
    if (status != 0 || fb->saved_content == nullptr)
        return status;
    gles_render_stream *stream = fb->render_stream;
    if (fb->saved_clear_values != 0) {
        stream->load_clear = stream->saved_clear;
        // last_clear is restored as well, because gles_fb_mark_surfaces_after_frame takes the
        // surfaces' constant values from it.
        stream->last_clear = stream->saved_clear;
    }
    stream->content = *fb->saved_content;
    cmem_heap_free(fb->saved_content);
    fb->saved_content = nullptr;
    // A pending clear needs a frame to be carried out in. When gles_fb_submit_frame calls this,
    // its batch is already open and no second one is begun.
    if (stream->content.clear_on_load != 0 && stream->batch == nullptr && !gles_fb_begin_frame(fb->context, fb))
        return 2;
    return 0;
}

// Drops the back-end objects of a framebuffer. A batch still open is thrown away, not submitted,
// so work that matters has to be flushed earlier, as gles_fb_end_frame does. Batches already
// submitted keep their own references to the target and the surfaces.
void gles_fb_release_back_end(gles_framebuffer *fb)
{
    if (fb->render_stream != nullptr && fb->render_stream->owner == fb)
        glesp_drop_open_batch(fb->render_stream);
    if (fb->pls_surface != nullptr)
        cobj_template_release(fb->pls_surface);
    fb->pls_surface = nullptr;
    gles_fb_target_state_release(fb->target);
    fb->target = nullptr;
    cmem_heap_free(fb->saved_content);
    fb->saved_content = nullptr;
    gles_fb_surface_list_release_all(fb, 1);
    if (fb->damage_mask != nullptr)
        cobj_template_release(&fb->damage_mask->base);
    fb->damage_mask = nullptr;
    cmem_heap_free(fb->cached_damage_buffer);
    fb->cached_damage_buffer = nullptr;
}

bool gles_fb_ensure_frame(gles_context *ctx, gles_framebuffer *fb)
{
    if (fb->render_stream->batch == nullptr && !gles_fb_begin_frame(ctx, fb))
        return false;
    // This flag is what later lets a flush find the default framebuffer's work, even after another
    // framebuffer has been bound.
    if (fb == ctx->fb.default_draw)
        ctx->fb.default_has_rendering = 1;
    return true;
}

// Validation and rebuilding come before the frame is opened, because the batch is begun with the
// target they produce.
bool gles_fb_prepare_bound_draw(gles_context *ctx)
{
    gles_framebuffer *fb = ctx->fb.draw;
    return fb != nullptr && glesp_prepare(ctx, fb) && gles_fb_ensure_frame(ctx, fb);
}

bool gles_fb_prepare_for_write(gles_context *ctx, uint8_t acquire, uint8_t begin_frame)
{
    (void)acquire;
    gles_framebuffer *fb = ctx->fb.draw;
    if (fb == nullptr || !glesp_prepare(ctx, fb))
        return false;
    if (begin_frame != 0)
        return gles_fb_ensure_frame(ctx, fb);
    // Without a frame to open, the default framebuffer's pending rendering is flushed now, so that
    // it goes ahead of the write the caller is about to make.
    if (ctx->fb.default_has_rendering != 0) {
        uint32_t status = gles_fb_flush(ctx->fb.default_draw, 1, 1);
        if (status != 0) {
            gles_set_error_from_status(ctx, status);
            return false;
        }
    }
    return true;
}

// Takes the same steps as for a write but opens no frame. The framebuffer need not be the bound
// draw one.
bool gles_fb_prepare_for_read(gles_context *ctx, gles_framebuffer *fb)
{
    return glesp_prepare(ctx, fb);
}
