// The surfaces behind EGL surfaces, their binding to the default
// framebuffers, presentation flushes, discards and damage masks.

#include "gles/api/vexa_gles_surface.h"

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "memory/vexa_cmem.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Content masks of the default framebuffer's discard selectors.
constexpr uint32_t glesp_discard_masks[4] = {0xFF0000u, 0x1000000u, 0xFu, 0x1FF0000u};
// Bits 0 to 24. The four selector masks above use bits 0 to 3 and 16 to 24, so a discard with this
// value also covers bits 4 to 15, which no selector reaches.
constexpr uint32_t glesp_all_contents = 0x1FFFFFFu;
constexpr uint32_t glesp_colour0 = 0xFu;
constexpr uint32_t glesp_buffer_channel = 9;
constexpr uint64_t glesp_damage_flags = 7;
constexpr uint32_t glesp_damage_log2_align = 6;

// Puts a surface into a counted slot; null empties it. The new surface is retained before the old
// one is released, so storing the surface a slot already holds cannot drop its last reference in
// between.
void glesp_replace(cobj_template **slot, cobj_template *surface)
{
    if (surface != nullptr)
        cobj_template_retain(surface);
    if (*slot != nullptr)
        cobj_template_release(*slot);
    *slot = surface;
}

// The null test comes first, so that having no draw framebuffer never counts as a match, even if
// the default framebuffer were null too.
bool glesp_default_is_bound(gles_context *ctx)
{
    gles_framebuffer *bound = gles_fb_get_draw_framebuffer(ctx);
    return bound != nullptr && bound == gles_fb_get_default(ctx, 0);
}

// Drops the framebuffer's reference to its mask and clears the pointer, so a second call does
// nothing. The pitch and the cached damage fields keep their old values.
void glesp_release_damage(gles_framebuffer *fb)
{
    if (fb->damage_mask != nullptr)
        cobj_template_release(&fb->damage_mask->base);
    fb->damage_mask = nullptr;
}

// Rounds up by adding divisor - 1 before dividing: 1080 rows in tiles of 32 give 1111 / 32 = 34,
// the last tile being partly filled. The sum must fit in 32 bits and the divisor must not be zero.
uint32_t glesp_ceil_div(uint32_t value, uint32_t divisor)
{
    return (value + divisor - 1) / divisor;
}

// Sets the bits of the tiles an inclusive box covers, after clipping it to
// the surface: a box reaching past the surface would otherwise write past
// the mask.
void glesp_mark_box(uint8_t *mask, uint32_t pitch, uint32_t width, uint32_t height, const int32_t box[4])
{
    // Signed 64-bit values keep the clipping right at both ends. For a surface of width 0 the
    // right edge becomes -1 instead of wrapping round, so x0 > x1 holds and nothing is marked.
    int64_t x0 = box[0] < 0 ? 0 : box[0];
    int64_t y0 = box[1] < 0 ? 0 : box[1];
    int64_t x1 = box[2] >= static_cast<int64_t>(width) ? static_cast<int64_t>(width) - 1 : box[2];
    int64_t y1 = box[3] >= static_cast<int64_t>(height) ? static_cast<int64_t>(height) - 1 : box[3];
    if (x0 > x1 || y0 > y1)
        return;
    // Pixels become tile indexes, one bit per tile with the lowest bit leftmost. Pixels 40 to 300
    // are tiles 1 to 9: byte 0 gets head 0xFE (tiles 1 to 7) and byte 1 gets tail 0x03 (tiles 8
    // and 9).
    auto t0 = static_cast<uint32_t>(x0 / GLES_DAMAGE_TILE);
    auto t1 = static_cast<uint32_t>(x1 / GLES_DAMAGE_TILE);
    for (auto row = static_cast<uint32_t>(y0 / GLES_DAMAGE_TILE); row <= y1 / GLES_DAMAGE_TILE; row++) {
        uint8_t *line = mask + static_cast<uint64_t>(row) * pitch;
        uint32_t first = t0 / 8;
        uint32_t last = t1 / 8;
        uint8_t head = static_cast<uint8_t>(0xFFu << (t0 % 8));
        uint8_t tail = static_cast<uint8_t>(0xFFu >> (7 - t1 % 8));
        // With both ends in one byte, the bits common to head and tail are the span. Tiles 1 to 3
        // give 0xFE & 0x0F = 0x0E; applying the two masks separately would mark the whole byte.
        if (first == last) {
            line[first] |= head & tail;
            continue;
        }
        line[first] |= head;
        // Whole bytes strictly between the two ends. The test also keeps the unsigned length from
        // being computed as zero or less when the ends are neighbours.
        if (last > first + 1)
            memset(line + first + 1, 0xFF, last - first - 1);
        line[last] |= tail;
    }
}

} // namespace

// Returns a record with no surfaces, or null when the heap is exhausted. Zeroing also sets the
// kinds to 0, the multisample value, which says nothing while a slot has no surface.
gles_surface_buffers *gles_surface_buffers_create(cctx_device_context *device)
{
    auto *buffers = static_cast<gles_surface_buffers *>(
        cmem_heap_alloc(&cmemp_state(device)->default_heap, sizeof(gles_surface_buffers)));
    if (buffers != nullptr)
        memset(buffers, 0, sizeof(*buffers));
    return buffers;
}

// Releases the counted surfaces and then the record. The trackers are plain pointers that the
// record neither retains nor releases, so they are left alone here.
void gles_surface_buffers_destroy(cctx_device_context *device, gles_surface_buffers *buffers)
{
    (void)device;
    if (buffers == nullptr)
        return;
    for (cobj_template *&surface : buffers->surfaces)
        glesp_replace(&surface, nullptr);
    glesp_replace(&buffers->resolve_colour, nullptr);
    glesp_replace(&buffers->secondary_colour, nullptr);
    cmem_heap_free(buffers);
}

// Updates the record in place, taking a reference on each surface it stores and dropping the one
// it replaces. The result is always 0.
uint32_t gles_surface_buffers_set(gles_surface_buffers *buffers, const eglp_surface_buffers_desc *desc)
{
    for (uint32_t i = 0; i < GLES_SURFACE_SLOTS; i++) {
        const eglp_surface_buffers_slot &slot = desc->slots[i];
        // An absent slot keeps the surface, kind and tracker it had before; it is not emptied.
        if (slot.present == 0)
            continue;
        bool colour = i == GLES_SURFACE_SLOT_COLOUR;
        // With multisampling the frame draws into the multisample image, and for colour the
        // single-sample surface becomes the resolve target. For depth and stencil the
        // single-sample surface is not recorded.
        if (slot.multisample != 0) {
            glesp_replace(&buffers->surfaces[i], slot.multisample_surface);
            buffers->kinds[i] = GLES_SURFACE_KIND_MULTISAMPLE;
            if (colour)
                glesp_replace(&buffers->resolve_colour, slot.surface);
        } else {
            glesp_replace(&buffers->surfaces[i], slot.surface);
            buffers->kinds[i] = GLES_SURFACE_KIND_SINGLE;
            if (colour) {
                // A resolve target belongs only to a multisample colour slot.
                glesp_replace(&buffers->resolve_colour, nullptr);
                glesp_replace(&buffers->secondary_colour, slot.secondary_surface);
                buffers->secondary_tracker = slot.secondary_tracker;
            }
        }
        buffers->trackers[i] = slot.tracker;
    }
    buffers->single_buffer = desc->single_buffer;
    return 0;
}

void gles_surface_buffers_get_color_size(const gles_surface_buffers *buffers, uint32_t *width, uint32_t *height)
{
    // Without a colour surface the size is reported as 0 by 0.
    cobj_template *colour = buffers->surfaces[GLES_SURFACE_SLOT_COLOUR];
    *width = colour != nullptr ? cobj_surface_get_width(colour) : 0;
    *height = colour != nullptr ? cobj_surface_get_height(colour) : 0;
}

uint32_t gles_surface_msaa_supported(void)
{
    return 1;
}

uint32_t gles_context_bind_egl_surfaces(gles_context *ctx, gles_surface_buffers *read, const void *read_config,
                                        uint32_t read_flag, gles_surface_buffers *draw, const void *draw_config,
                                        uint32_t draw_flag)
{
    gles_fb_configure_default(ctx, read, read_config, read_flag, draw, draw_config, draw_flag, 1);
    // Both default framebuffers are configured before either is rebuilt, and the second rebuild
    // runs even when the first fails, so an error in one does not leave the other with its former
    // attachments.
    uint32_t status = gles_fb_update_default_attachments(ctx, 0);
    uint32_t second = gles_fb_update_default_attachments(ctx, 1);
    return status != 0 ? status : second;
}

// Unbinding is binding nothing: null records for read and draw go through the same configuration
// and the same two rebuilds.
uint32_t gles_context_unbind_egl_surfaces(gles_context *ctx)
{
    return gles_context_bind_egl_surfaces(ctx, nullptr, nullptr, 0, nullptr, nullptr, 0);
}

uint32_t gles_context_update_default_framebuffer(gles_context *ctx, uint32_t which)
{
    return gles_fb_update_default_attachments(ctx, which);
}

uint32_t gles_context_flush_for_present(gles_context *ctx, cmar_event **fence, cmar_event **completion, uint8_t discard)
{
    // Both outputs are cleared before anything can fail, because the error path at the end
    // releases whatever it finds in them.
    if (fence != nullptr)
        *fence = nullptr;
    if (completion != nullptr)
        *completion = nullptr;
    gles_frame_state *fs = ctx->frame_state;
    gles_framebuffer *fallback = gles_fb_get_default(ctx, 0);
    gles_framebuffer *bound = gles_fb_get_draw_framebuffer(ctx);
    uint32_t status = 0;
    // Without a begun default frame nothing is submitted, and the outputs are taken from earlier
    // work.
    if (fs->default_frame_begun != 0) {
        // When another framebuffer is bound, an open batch of the default one is submitted first,
        // ahead of the bound framebuffer's own frame.
        if (fallback != bound && gles_fb_get_render_batch(fallback) != nullptr)
            status = gles_fb_submit_frame(fallback);
        if (status == 0 && bound != nullptr) {
            // A bound framebuffer without a batch gets a frame begun for it, so that the
            // submission below has a batch to work on.
            if (gles_fb_get_render_batch(bound) == nullptr && !gles_fb_begin_frame(ctx, bound))
                status = 2;
            if (status == 0)
                status = gles_fb_submit_frame(bound);
        }
        gles_fb_content_state *content = gles_fb_get_content_state(fallback);
        // The contents are dropped after a successful submission, and only when the default
        // framebuffer is itself the bound one; with another framebuffer bound the discard request
        // has no effect.
        if (status == 0 && discard != 0 && bound == fallback && content != nullptr)
            gles_fb_content_state_discard(content, glesp_all_contents);
    }
    // The fence is the event of the last submission, retained for the caller. If nothing has been
    // submitted, the context's user event takes its place, without a further retain here.
    if (status == 0 && fence != nullptr) {
        *fence = fs->last_submitted_event;
        if (*fence != nullptr)
            cmar_event_retain(*fence);
        else
            *fence = gles_context_get_user_event(ctx);
    }
    if (status == 0 && completion != nullptr)
        status = gfx_queue_get_last_event(fs->queue, completion);
    // Either output may already hold a reference. If the fence was taken and fetching the
    // completion event then failed, the fence is released here, so a caller that sees an error has
    // nothing to release.
    if (status != 0) {
        cmar_event **outputs[2] = {fence, completion};
        for (cmar_event **out : outputs) {
            if (out != nullptr && *out != nullptr)
                cmar_event_release(*out);
            if (out != nullptr)
                *out = nullptr;
        }
    }
    return status;
}

// Makes sure a batch is open for the bound framebuffer, then records colour as written and due for
// resolve if that is the default one. Returns 2 when the framebuffer cannot be prepared for
// writing.
uint32_t gles_context_mark_default_frame_written(gles_context *ctx)
{
    gles_framebuffer *bound = gles_fb_get_draw_framebuffer(ctx);
    if ((bound == nullptr || gles_fb_get_render_batch(bound) == nullptr) && !gles_fb_prepare_for_write(ctx, 1, 1))
        return 2;
    if (glesp_default_is_bound(ctx)) {
        gles_fb_content_state *content = gles_fb_get_content_state(bound);
        gles_fb_content_state_set_resolve(content, glesp_colour0);
        gles_fb_content_state_mark_written(content, glesp_colour0, 0);
    }
    return 0;
}

void gles_default_framebuffer_discard(gles_context *ctx, uint32_t selector)
{
    // A selector of 4 or more gives an empty mask instead of reading past the table. Selector 3 is
    // the union of selectors 0 and 1: 0xFF0000 | 0x1000000 = 0x1FF0000.
    uint32_t mask = selector < 4 ? glesp_discard_masks[selector] : 0;
    if (glesp_default_is_bound(ctx))
        gles_fb_content_state_discard(gles_fb_get_content_state(gles_fb_get_default(ctx, 0)), mask);
}

void gles_default_framebuffer_discard_color_after_present(gles_context *ctx)
{
    gles_framebuffer *fb = gles_fb_get_default(ctx, 0);
    if (!glesp_default_is_bound(ctx) || fb->has_render_target == 0)
        return;
    // Nothing drawn this frame: the next one starts from what was presented.
    gles_fb_content_state *content = gles_fb_get_content_state(fb);
    // The written bits are read before the discard below, which works on the same content state.
    if ((content->written & glesp_colour0) == 0)
        fb->colour_load = fb->colour_attachment_state;
    gles_fb_content_state_discard(content, glesp_colour0);
}

uint32_t gles_default_framebuffer_clear_damage_region(gles_context *ctx)
{
    glesp_release_damage(gles_fb_get_default(ctx, 0));
    return 0;
}

uint32_t gles_default_framebuffer_set_damage_region(gles_context *ctx, uint32_t count, const int32_t *boxes)
{
    // An empty list returns at once and leaves an existing mask in place; removing it is the job
    // of gles_default_framebuffer_clear_damage_region.
    if (count == 0)
        return 0;
    gles_framebuffer *fb = gles_fb_get_default(ctx, 0);
    // The old mask goes before the new one is made, so a failure further down leaves the
    // framebuffer with no mask instead of an outdated one.
    glesp_release_damage(fb);
    // One bit per tile, with rows padded to 64 bytes. A surface of 1920 by 1080 has 60 columns and
    // 34 rows; 60 bits take 8 bytes, the pitch becomes 64 and the mask 2176 bytes.
    uint32_t columns = glesp_ceil_div(fb->width, GLES_DAMAGE_TILE);
    uint32_t rows = glesp_ceil_div(fb->height, GLES_DAMAGE_TILE);
    uint32_t pitch = (glesp_ceil_div(columns, 8) + 63u) & ~63u;
    // A surface of no pixels still gets a one-row mask, which no box marks.
    uint64_t size = static_cast<uint64_t>(pitch != 0 ? pitch : 64u) * (rows != 0 ? rows : 1u);
    uint64_t group = cctx_get_mem_group_id(glesp_buffer_channel) & 0xFu;
    cobj_buffer_template *mask = cobj_buffer_template_create(ctx->device_context, (group << 22) | glesp_damage_flags,
                                                             size, glesp_damage_log2_align);
    if (mask == nullptr)
        return 2;
    auto *instance = reinterpret_cast<cobj_buffer_instance *>(mask->base.current);
    cobjp_gpu_mem memory = cobjp_gpu_mem_of(&instance->memory);
    cobj_mapping mapping = {};
    if (cobj_map_memory_range(&mapping, &memory, 0, size) != 0) {
        cobj_template_release(&mask->base);
        return 2;
    }
    auto *bits = static_cast<uint8_t *>(mapping.map.cpu);
    // The boxes are merged in with OR, so the mask must start out clear. Overlapping boxes are
    // harmless for the same reason.
    memset(bits, 0, size);
    for (uint32_t i = 0; i < count; i++)
        glesp_mark_box(bits, pitch, fb->width, fb->height, boxes + 4 * i);
    // The flag travels to the unmap inside the mapping, so it has to be set before that call.
    mapping.written = 1;
    cobj_unmap_memory(&mapping);
    // The mask is attached once its bits are complete and it is unmapped; from here the
    // framebuffer owns the reference from its creation.
    fb->damage_mask = mask;
    fb->damage_row_pitch = pitch;
    // Cached damage data belongs to the previous region. Clearing the pointer after the free keeps
    // later code from using or freeing that memory again.
    fb->cached_content_flags = 0;
    cmem_heap_free(fb->cached_damage_buffer);
    fb->cached_damage_buffer = nullptr;
    return 0;
}

namespace {

// Run by the batch for its resource entry; drops the reference that glesp_keep_source took.
void glesp_release_source(void *object)
{
    cobj_instance_release(static_cast<cobj_instance *>(object));
}

// What the draw keeps of its source: a read of its tracker, its memory and
// the instance itself, until the batch's work is done.
uint32_t glesp_keep_source(gles_context *ctx, gles_cmd_batch *batch, cobj_instance *source, cdeps_tracker *tracker)
{
    uint32_t status = 0;
    if (tracker != nullptr)
        status = gles_frame_add_read_dependency(ctx, tracker, nullptr, batch->event, batch);
    // The reported count may be larger than the array, so it is clamped before the batch reads the
    // handles. After a failed dependency it is 0, which skips the step and keeps the error.
    uint64_t handles[4];
    uint64_t count = status == 0 ? cobj_instance_get_memory_handles(source, handles, 4) : 0;
    if (count > 4)
        count = 4;
    if (count != 0)
        status = gles_cmd_batch_add_memory_refs(batch, handles, static_cast<uint32_t>(count), 1);
    if (status != 0)
        return status;
    // The reference is taken before the batch learns of the instance, so the release callback
    // always has one to drop. If the batch refuses the entry, the reference is given back here.
    cobj_instance_retain(source);
    status = gles_cmd_batch_add_resource(batch, source, glesp_release_source);
    if (status != 0)
        cobj_instance_release(source);
    return status;
}

} // namespace

uint32_t gles_context_draw_surface_image(gles_context *ctx, cobj_instance *source, cdeps_tracker *tracker,
                                         const int32_t rect[4], const float destination[8])
{
    gles_framebuffer *fallback = gles_fb_get_default(ctx, 0);
    gles_framebuffer *bound = gles_fb_get_draw_framebuffer(ctx);
    if (bound == nullptr)
        return 3;
    if (source == bound->colour_instance) {
        // The preserved image is already what the frame draws into.
        if (bound == fallback)
            fallback->cached_content_flags = 0;
        return 0;
    }
    // When another framebuffer is bound, the default one's frame is submitted before this draw is
    // recorded.
    uint32_t status = fallback != bound ? gles_fb_submit_frame(fallback) : 0;
    if (status != 0)
        return status;
    if (!gles_fb_begin_frame(ctx, bound))
        return 2;
    gles_cmd_batch *batch = gles_fb_get_render_batch(bound);
    // The batch holds the source before any command reads it: a draw it
    // could not keep its source for would read memory freed meanwhile.
    status = glesp_keep_source(ctx, batch, source, tracker);
    if (status != 0)
        return status;
    status = gles_fb_draw_image_rect(batch, &bound->render_stream->commands, source, rect, destination, nullptr);
    if (status != 0)
        return status;
    gles_fb_content_state_mark_written(gles_fb_get_content_state(bound), 0, glesp_colour0);
    // A frame drawn into a framebuffer other than the default one is submitted at once; the
    // default framebuffer's frame stays open for further drawing.
    if (bound != fallback)
        status = gles_fb_submit_frame(bound);
    return status;
}

uint32_t gles_device_get_format_modifiers(cctx_device_context *device, uint64_t format, uint32_t *modifiers,
                                          uint32_t *count)
{
    uint8_t kind = 0;
    uint16_t id = cobj_gpu_format_from_format(format, &kind);
    cobj_format word = format;
    uint16_t variants[2] = {};
    // YUV formats can have two compressible variants, others have at most one. An entry left at 0
    // means there is none and is skipped in the loop.
    if (cobj_format_is_yuv(&word) != 0) {
        variants[0] = cobj_gpu_format_get_compressible_yuv_variant(id, 0);
        variants[1] = cobj_gpu_format_get_compressible_yuv_variant(id, 1);
    } else {
        variants[0] = cobj_gpu_format_get_compressible_variant(id);
    }
    const uint32_t list_capacity = 32;
    auto *words =
        static_cast<uint32_t *>(cmem_heap_alloc(&cmemp_state(device)->default_heap, list_capacity * sizeof(uint32_t)));
    if (words == nullptr)
        return 2;
    // Counting adds to the value already in *count, so the caller sets it first: starting at 0,
    // variants with 3 and 2 modes give 5. With an array, *count is the capacity: at 4, four words
    // are written and *count stays 4.
    uint32_t capacity = modifiers != nullptr ? *count : 0;
    uint32_t total = modifiers != nullptr ? 0 : *count;
    for (uint32_t v = 0; v < 2; v++) {
        // Both YUV variants can be the same format; listing it twice would report its modifiers
        // twice.
        if (variants[v] == 0 || (v == 1 && variants[1] == variants[0]))
            continue;
        // The list is set up again for each variant because its count goes in as the capacity of
        // the scratch array and comes back as the number of modes found.
        cobj_qfbc_mode_list list = {list_capacity, words};
        cobj_gpu_format_list_qfbc_modes(variants[v], &list);
        for (uint32_t i = 0; i < list.count; i++) {
            if (modifiers == nullptr)
                total++;
            else if (total < capacity)
                modifiers[total++] = words[i];
        }
    }
    cmem_heap_free(words);
    *count = total;
    return 0;
}

// The returned device context carries a reference of its own, which the caller has to release.
cctx_device_context *gles_context_retain_device_context(gles_context *ctx)
{
    cctx_retain(ctx->device_context);
    return ctx->device_context;
}
