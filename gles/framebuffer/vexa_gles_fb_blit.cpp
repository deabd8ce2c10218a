// Blits between the read and the draw framebuffer: colour into colour 0
// is drawn inside the draw framebuffer's frame; everything else goes
// through the transfer batch, after which the draw framebuffer's next
// render pass loads what the blit wrote.

#include <string.h>

#include <initializer_list>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_gpu_copy.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Attachment bits and the lists and content masks they name.
struct glesp_point {
    // A single attachment bit; glesp_list compares it for equality, so a mask of several bits
    // matches no entry.
    uint32_t bit;
    // Index into the framebuffer's `lists`: 0 to 3 for the colours, then the stencil and depth
    // lists.
    uint32_t list;
    // The same attachment in the bits of gles_fb_content_state.
    uint32_t mask;
    // What a transfer record copies: 1 for colour, 2 for depth, 4 for stencil, so depth and
    // stencil together are 6.
    uint8_t aspects;
};

// Stencil has to stay ahead of depth. gles_fb_blit_by_transfer walks this table in order and, when
// both are asked for, copies them together at the stencil entry, then clears the depth bit before
// the walk gets to depth.
const glesp_point glesp_points[] = {
    {GLES_FB_COLOUR0 << 3, 3, GLES_FB_MASK_COLOUR(3), 1},
    {GLES_FB_COLOUR0 << 2, 2, GLES_FB_MASK_COLOUR(2), 1},
    {GLES_FB_COLOUR0 << 1, 1, GLES_FB_MASK_COLOUR(1), 1},
    {GLES_FB_COLOUR0, 0, GLES_FB_MASK_COLOUR(0), 1},
    {GLES_FB_HAS_STENCIL, GLES_FB_LIST_STENCIL, GLES_FB_MASK_STENCIL, 4},
    {GLES_FB_HAS_DEPTH, GLES_FB_LIST_DEPTH, GLES_FB_MASK_DEPTH, 2},
};

// Resources are handed to a batch as untyped pointers with a release callback; this one gives back
// the surface reference that glesp_record_surface passed on.
void glesp_release_instance(void *object)
{
    cobj_instance_release(static_cast<cobj_instance *>(object));
}

void glesp_release_target(void *object)
{
    gles_fb_target_state_release(static_cast<gles_fb_target_state *>(object));
}

// Returns null unless `bit` is exactly one attachment bit from the table. For stencil the result
// may be the depth list, so a caller can't tell from the pointer alone which aspect it asked for.
gles_fb_surface_list *glesp_list(gles_framebuffer *fb, uint32_t bit)
{
    for (const glesp_point &point : glesp_points) {
        if (point.bit == bit) {
            gles_fb_surface_list *list = &fb->lists[point.list];
            // A stencil held by the depth surface is read from its list.
            return point.list == GLES_FB_LIST_STENCIL && list->count == 0 ? &fb->lists[GLES_FB_LIST_DEPTH] : list;
        }
    }
    return nullptr;
}

// The kind and colour index of gles_fb_surface_get for an attachment bit.
void glesp_kind(uint32_t bit, uint32_t *kind, uint32_t *index)
{
    *index = 0;
    if (bit == GLES_FB_HAS_DEPTH) {
        *kind = GLES_FB_KIND_DEPTH;
    } else if (bit == GLES_FB_HAS_STENCIL) {
        *kind = GLES_FB_KIND_STENCIL;
    } else {
        *kind = GLES_FB_KIND_COLOUR;
        // The last match wins: a mask with colours 0 and 2 gives index 2, and one with no colour
        // bit leaves index 0.
        for (uint32_t i = 0; i < 4; i++)
            *index = (bit & (GLES_FB_COLOUR0 << i)) != 0 ? i : *index;
    }
}

// Surface 0 of the attachment joins the batch and its access is ordered
// after the earlier ones, on the batch's dependency list `list_index`.
bool glesp_record_surface(gles_context *ctx, gles_cmd_batch *batch, uint32_t list_index, gles_framebuffer *fb,
                          uint32_t attachment, bool write)
{
    uint32_t kind = 0;
    uint32_t index = 0;
    glesp_kind(attachment, &kind, &index);
    cobj_instance *surface = nullptr;
    cdeps_tracker *tracker = nullptr;
    uint32_t status = gles_fb_surface_get(fb, kind, index, 0, &surface, &tracker, write ? 1 : 0);
    // A missing surface fails without recording a GL error, unlike the failures below, which go
    // through gles_set_error_from_status.
    if (status == 0 && surface == nullptr)
        return false;
    if (status == 0) {
        // The reference obtained from gles_fb_surface_get passes to the batch here. Only when the
        // batch refuses it is it released on the spot; a later dependency failure must not release
        // it, as the batch already owns it.
        status = gles_cmd_batch_add_resource(batch, surface, glesp_release_instance);
        if (status != 0)
            cobj_instance_release(surface);
    }
    // A surface without a tracker has nothing to be ordered against and succeeds as it is.
    if (status == 0 && tracker != nullptr)
        status = write ? gles_frame_add_write_dependency(ctx, tracker, batch->deps[list_index], batch->event, batch)
                       : gles_frame_add_read_dependency(ctx, tracker, batch->deps[list_index], batch->event, batch);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    return true;
}

// Imported memory the blit reads stays resident while the batch runs.
bool glesp_keep_memory(gles_context *ctx, gles_cmd_batch *batch, cobj_instance *surface, uint32_t list)
{
    // A missing surface, or one without external memory, needs no reference and counts as success.
    if (surface == nullptr || surface->external_count == 0)
        return true;
    uint64_t handles[4] = {};
    uint64_t count = cobj_instance_get_memory_handles(surface, handles, 4);
    // The count is clamped to the array's four entries, so the batch never reads past `handles`.
    uint32_t status = gles_cmd_batch_add_memory_refs(batch, handles, uint32_t(count > 4 ? 4 : count), list);
    if (status != 0)
        gles_set_error_from_status(ctx, status);
    return status == 0;
}

bool glesp_keep_target(gles_context *ctx, gles_cmd_batch *batch, gles_framebuffer *fb)
{
    if (fb->target == nullptr)
        return true;
    // The reference is taken before the batch is offered the target, because the batch's release
    // callback will drop one; if adding fails, it is dropped here instead. A framebuffer without a
    // target counts as success.
    gles_fb_target_state_retain(fb->target);
    uint32_t status = gles_cmd_batch_add_resource(batch, fb->target, glesp_release_target);
    if (status != 0) {
        gles_fb_target_state_release(fb->target);
        gles_set_error_from_status(ctx, status);
    }
    return status == 0;
}

// Whether the corners sample the source rectangle straight, neither
// mirrored nor turned.
bool glesp_straight(const gfx_rect &source, const float corners[8])
{
    // Corners run (x0,y0), (x0,y1), (x1,y0), (x1,y1). A source from 0,0 to 4,2 is straight only
    // for 0,0, 0,2, 4,0, 4,2; the comparison is exact, so even a fraction of a texel of offset
    // makes it fail.
    const float straight[8] = {float(source.x0), float(source.y0), float(source.x0), float(source.y1),
                               float(source.x1), float(source.y0), float(source.x1), float(source.y1)};
    for (uint32_t i = 0; i < 8; i++) {
        if (straight[i] != corners[i])
            return false;
    }
    return true;
}

} // namespace

cobj_instance *gles_fb_source_image_desc(gles_framebuffer *fb, uint32_t attachment, gles_image_desc *desc)
{
    // Cleared first, so that every early return leaves a defined description; with no surface at
    // all, `samples` stays 0 and reads as not multisampled.
    memset(desc, 0, sizeof(*desc));
    gles_fb_surface_list *list = glesp_list(fb, attachment);
    if (list == nullptr || list->count == 0)
        return nullptr;
    const gles_fb_surface_entry &entry = list->entries[0];
    cobj_instance *source = nullptr;
    uint32_t samples = fb->sample_count;
    // An entry with a second template is read through that one, with its own instance preferred
    // over the template's current one. It counts as single-sampled whatever the framebuffer's
    // sample count, as does a list with implicit resolve. With a framebuffer of 4 samples, only a
    // plain entry reports 4.
    if (entry.tmpl2 != nullptr) {
        source = entry.instance2 != nullptr ? entry.instance2 : entry.tmpl2->current;
        samples = 1;
    } else {
        source = gles_fb_surface_entry_instance(&entry);
        samples = list->implicit_resolve != 0 ? 1 : samples;
    }
    desc->samples = samples;
    // The copy operation serves as the type test for the cast below. For any other kind of
    // instance only `samples` is filled in, and size, format and planes stay zero.
    if (source == nullptr || source->ops.copy != cobj_image_copy)
        return source;
    auto *image = reinterpret_cast<cobj_image_instance *>(source);
    // The word of a depth id with stencil that a blit reads as depth alone
    // is already its depth-only equivalent's: the word carries no id.
    desc->format = image->format;
    desc->width = image->width;
    desc->height = image->height;
    // A depth of 0 or 1 both mean a single layer.
    desc->layers = image->depth > 1 ? image->depth : 1;
    uint32_t planes = cobj_format_get_plane_count(&image->format);
    desc->plane_count = planes > 4 ? 4 : planes;
    memcpy(desc->planes, image->planes, sizeof(desc->planes));
    return source;
}

bool gles_fb_record_surface_read(gles_context *ctx, gles_cmd_batch *batch, uint32_t list, gles_framebuffer *fb,
                                 uint32_t attachment)
{
    return glesp_record_surface(ctx, batch, list, fb, attachment, false);
}

bool gles_fb_record_surface_write(gles_context *ctx, gles_cmd_batch *batch, uint32_t list, gles_framebuffer *fb,
                                  uint32_t attachment)
{
    return glesp_record_surface(ctx, batch, list, fb, attachment, true);
}

bool gles_fb_blit_by_draw(gles_context *ctx, const gfx_rect *source, const gfx_rect *destination,
                          const float corners[8], uint8_t nearest)
{
    gles_framebuffer *read = ctx->fb.read;
    gles_framebuffer *draw = ctx->fb.draw;
    // The draw is recorded into the draw framebuffer's own render batch, so gles_fb_blit calls
    // gles_fb_ensure_frame before coming here.
    gles_cmd_batch *batch = gles_fb_get_render_batch(draw);
    if (batch == nullptr || !glesp_keep_target(ctx, batch, draw))
        return false;
    gles_image_desc image;
    cobj_instance *from = gles_fb_source_image_desc(read, GLES_FB_COLOUR0, &image);
    // The destination slot's memory is referenced by every batch of the
    // frame already.
    if (!glesp_keep_memory(ctx, batch, from, 1) || !gles_fb_record_surface_read(ctx, batch, 1, read, GLES_FB_COLOUR0) ||
        !gles_fb_record_surface_write(ctx, batch, 1, draw, GLES_FB_COLOUR0))
        return false;
    // The source goes in as origin and size, the destination as four corner points. Those points
    // follow the same order as `corners`, which pairs each destination corner with its own
    // sampling position.
    const int32_t rect[4] = {source->x0, source->y0, source->x1 - source->x0, source->y1 - source->y0};
    const float positions[8] = {float(destination->x0), float(destination->y0), float(destination->x0),
                                float(destination->y1), float(destination->x1), float(destination->y0),
                                float(destination->x1), float(destination->y1)};
    // Both ends are checked against the image size: on a 64 by 64 source, a rectangle from 32 to
    // 64 is inside and one from 32 to 65 is not. A source that isn't an image has size zero, so no
    // rectangle with a positive end passes.
    bool inside =
        source->x0 >= 0 && source->y0 >= 0 && source->x1 <= int32_t(image.width) && source->y1 <= int32_t(image.height);
    // Same origin and same size, so each source texel has its destination pixel at the same
    // coordinates.
    bool same = source->x0 == destination->x0 && source->y0 == destination->y0 &&
                source->x1 - source->x0 == destination->x1 - destination->x0 &&
                source->y1 - source->y0 == destination->y1 - destination->y0;
    gles_image_rect_options options = {};
    options.nearest = nearest;
    // A mirrored copy of the same size is no texel-for-texel copy.
    options.exact = inside && same && glesp_straight(*source, corners) ? 1 : 0;
    // Equal rotation codes cancel to 0, so two framebuffers turned the same way need no turn
    // between them.
    options.orientation = uint8_t(gles_fb_rotation_code(read) ^ gles_fb_rotation_code(draw));
    options.aspects = 1;
    options.destination_format = gles_fb_attachment_format(&draw->points[0]);
    options.filtered = 1;
    memcpy(options.filter, corners, sizeof(options.filter));
    uint32_t status = gles_fb_draw_image_rect(batch, &draw->render_stream->commands, from, rect, positions, &options);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    gles_fb_content_state *content = &draw->render_stream->content;
    // Whole means the rectangle runs from 0,0 to the full size in that direction: on a 640 by 480
    // framebuffer, 0,0 to 640,480. A rectangle with its ends swapped takes the partial path.
    bool whole = destination->x0 == 0 && destination->y0 == 0 && destination->x1 == int32_t(draw->width) &&
                 destination->y1 == int32_t(draw->height);
    if (whole) {
        // Nothing of the old contents is left to load.
        gles_fb_content_state_discard(content, GLES_FB_MASK_COLOUR(0));
        gles_fb_content_state_mark_written(content, 0, GLES_FB_MASK_COLOUR(0));
    } else {
        // Pixels outside the rectangle must survive, so the old contents are not discarded here.
        gles_fb_content_state_mark_written(content, GLES_FB_MASK_COLOUR(0), GLES_FB_MASK_COLOUR(0));
    }
    batch->drawn = 1;
    return true;
}

// Copies one source attachment to every attachment in `destination_mask`, one blit record each.
// The transfer batch must already be open; gles_fb_blit opens it beforehand and submits it
// afterwards.
bool gles_fb_blit_by_transfer(gles_context *ctx, uint32_t source_bit, uint32_t destination_mask, const gfx_rect *bounds,
                              const gfx_rect *destination, const float corners[8], uint8_t nearest)
{
    gles_framebuffer *read = ctx->fb.read;
    gles_framebuffer *draw = ctx->fb.draw;
    // The blit engine mirrors an axis whose source ends come reversed: the
    // corners at the destination's first and last corner say which.
    gfx_rect source = *bounds;
    // Elements 0 and 1 are the first corner's x and y, 6 and 7 the last corner's. With bounds from
    // 0 to 8 in x, corners[0] = 8 and corners[6] = 0 give a source from 8 to 0, which mirrors the
    // copy in x.
    if (corners[6] < corners[0]) {
        source.x0 = bounds->x1;
        source.x1 = bounds->x0;
    }
    if (corners[7] < corners[1]) {
        source.y0 = bounds->y1;
        source.y1 = bounds->y0;
    }
    gles_frame_state *fs = ctx->frame_state;
    gles_cmd_batch *batch = fs->transfer_batch;
    if (!glesp_keep_target(ctx, batch, draw))
        return false;
    gles_image_desc image;
    cobj_instance *from = gles_fb_source_image_desc(read, source_bit, &image);
    if (!glesp_keep_memory(ctx, batch, from, 0))
        return false;
    // The description already reports 1 sample for implicitly resolved surfaces, so those are
    // copied and not resolved again.
    bool resolve = image.samples > 1;
    for (const glesp_point &point : glesp_points) {
        uint32_t bits = point.bit;
        if ((destination_mask & bits) == 0)
            continue;
        // True only at the stencil entry with depth still in the mask: a single record with
        // aspects 6 then moves both, and the content mask covers both.
        bool combined = bits == GLES_FB_HAS_STENCIL && (destination_mask & GLES_FB_HAS_DEPTH) != 0;
        uint32_t mask = combined ? GLES_FB_MASK_DEPTH_STENCIL : point.mask;
        if (!gles_fb_record_surface_read(ctx, batch, 0, read, source_bit) ||
            !gles_fb_record_surface_write(ctx, batch, 0, draw, bits))
            return false;
        cobj_instance *to = gles_fb_surface_entry_instance(&glesp_list(draw, bits)->entries[0]);
        if (!glesp_keep_memory(ctx, batch, to, 0))
            return false;
        gfx_blit_record record = {};
        record.source = from;
        record.destination = to;
        record.region = {source, *destination, uint8_t(combined ? 6 : point.aspects)};
        record.linear = nearest == 0 ? 1 : 0;
        record.resolve = resolve ? 1 : 0;
        record.samples = image.samples;
        uint32_t status = gfx_cmd_blit_image(&fs->transfer, &record);
        if (status != 0) {
            gles_set_error_from_status(ctx, status);
            return false;
        }
        gles_fb_content_state_mark_written(&draw->render_stream->content, 0, mask);
        // Keeps the later depth entry from copying the same data a second time. This changes only
        // the local copy of the mask; the caller's stays complete.
        if (combined)
            destination_mask &= ~GLES_FB_HAS_DEPTH;
    }
    return true;
}

namespace {

// The surfaces the blit wrote hold defined contents now.
void glesp_mark_destinations(gles_framebuffer *draw, uint32_t destination_mask)
{
    for (const glesp_point &point : glesp_points) {
        gles_fb_surface_list *list = glesp_list(draw, point.bit);
        if ((destination_mask & point.bit) == 0 || list == nullptr)
            continue;
        // Colour lists mark all four channels, depth marks 1 and stencil 2. When stencil lives in
        // the depth surface, glesp_list yields the depth list for it, and the two passes mark bits
        // 1 and 2 on the same instance.
        uint8_t channels = point.list < 4 ? 0xF : point.list == GLES_FB_LIST_DEPTH ? 1 : 2;
        for (uint32_t i = 0; i < list->count; i++) {
            cobj_instance *instance = gles_fb_surface_entry_instance(&list->entries[i]);
            cobj_write_info written = {2, channels, channels, 0, {}};
            if (instance != nullptr)
                cobj_instance_mark_written(instance, &written, nullptr, nullptr);
        }
    }
}

} // namespace

bool gles_fb_is_combined_depth_stencil(gles_framebuffer *fb)
{
    // Either attachment bit is enough to go on; the format in the target's depth record decides. A
    // format with only the depth flag gives false, as does an empty record or an unknown format.
    if ((fb->attachment_mask & (GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL)) == 0 || fb->target == nullptr)
        return false;
    const gfx_attachment_record &depth = fb->target->prototype.depth;
    if (depth.state == 0)
        return false;
    const cobj_gpu_format_desc *desc = cobj_gpu_format_get_desc(depth.format);
    uint32_t both = COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL;
    return desc != nullptr && (desc->flags & both) == both;
}

// Returns false on failure, and true also when there was nothing to copy. The mask pair picks the
// path: colour 0 to colour 0 alone is normally drawn, every other combination is transferred.
bool gles_fb_blit(gles_context *ctx, uint32_t source_mask, uint32_t destination_mask, const gfx_rect *source,
                  const gfx_rect *destination, const float corners[8], uint8_t nearest)
{
    gles_framebuffer *read = ctx->fb.read;
    gles_framebuffer *draw = ctx->fb.draw;
    if (source_mask == GLES_FB_COLOUR0 && destination_mask == GLES_FB_COLOUR0) {
        const gles_fb_surface_list *colour = &read->lists[0];
        // A single-sampled framebuffer whose colour is resolved implicitly can't take the draw
        // path, so even its plain colour blit falls through to the transfer.
        bool implicit = read->sample_count <= 1 && colour->count != 0 && colour->implicit_resolve != 0;
        if (!implicit) {
            if (!gles_fb_ensure_frame(ctx, draw))
                return false;
            // With no read buffer there is no colour to read, and the blit succeeds without
            // drawing.
            return read->read_buffer == 0 || gles_fb_blit_by_draw(ctx, source, destination, corners, nearest);
        }
    }
    if (!gles_fb_prepare_for_write(ctx, 1, 0))
        return false;
    if (!gles_frame_begin_transfer_batch(ctx)) {
        // The call reports only success or failure, so a fixed non-zero status stands for the
        // error.
        gles_set_error_from_status(ctx, 1);
        return false;
    }
    bool ok = true;
    // Colour is copied only from the selected read buffer and only into colours that are attached.
    // Asking for targets 0 and 2 with just 0 attached leaves 0; if either side ends up empty,
    // colour is skipped without an error.
    uint32_t colours = source_mask & read->read_buffer & GLES_FB_COLOUR_MASK;
    uint32_t colour_targets = destination_mask & draw->attachment_mask & GLES_FB_COLOUR_MASK;
    if (colours != 0 && colour_targets != 0)
        ok = gles_fb_blit_by_transfer(ctx, colours, colour_targets, source, destination, corners, nearest);
    uint32_t aspects = destination_mask & (GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL);
    // Depth and stencil sharing one surface go in a single transfer, read through the depth
    // attachment. With separate surfaces, or just one aspect requested, each bit gets its own
    // transfer from the matching source attachment.
    if (ok && aspects == (GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL) && gles_fb_is_combined_depth_stencil(draw)) {
        ok = gles_fb_blit_by_transfer(ctx, GLES_FB_HAS_DEPTH, aspects, source, destination, corners, nearest);
    } else {
        for (uint32_t bit : {GLES_FB_HAS_DEPTH, GLES_FB_HAS_STENCIL}) {
            if (ok && (aspects & bit) != 0)
                ok = gles_fb_blit_by_transfer(ctx, bit, bit, source, destination, corners, nearest);
        }
    }
    // Submitted even when a step above failed, so the batch opened earlier is not left pending;
    // the failure is returned only afterwards.
    const uint32_t status = gles_gpu_copy_submit_transfer(ctx);
    if (!ok || status != 0)
        return false;
    // Reached only after a successful submit, so a failed blit never marks its destinations as
    // written.
    gles_fb_mark_surfaces_after_frame(draw);
    glesp_mark_destinations(draw, destination_mask & draw->attachment_mask);
    return true;
}
