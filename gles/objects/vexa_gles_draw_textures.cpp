// The texture preparation of draws and dispatches: the walk over the
// program's samplers, their sampling views and reads, the feedback flush
// and the tessellation pairing check made on the way.

#include <algorithm>

#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_draw_textures.h"
#include "gles/objects/vexa_gles_image_unit.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture_params.h"
#include "gles/objects/vexa_gles_texture_view.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_format.h"

// Prepares the textures of a draw or dispatch so that its work is ordered after their pending
// writes. gles_draw_prepare_textures first releases the buffers kept for the previous draw, then
// builds a sampler list from the fixed-function state or the program's cells and hands it to
// gles_draw_add_texture_reads. That walk takes a sampling view per entry, flushes the draw
// framebuffer at most once on feedback, and records reads in the draw's batch lists under the
// tracker that fits the view. Buffer textures go through a second pass over the same list. The
// functions at the end answer separate queries about bound textures: YUV mode, samplable units and
// format.
#define GLES_MESSAGE_MISSING_TESS_CONTROL 284u
#define GLES_MESSAGE_MISSING_TESS_EVALUATION 285u

namespace {

// Clamps the base level to the levels that exist, so the result can index per-level arrays: with 5
// levels a base of 7 gives 4. A texture without levels gives 0, which callers must not use as an
// index without checking level_count first.
uint32_t glesp_base_level(const gles_texture *texture)
{
    const uint32_t last = texture->level_count != 0 ? texture->level_count - 1u : 0u;
    return std::min(texture->base_level, last);
}

// The enable bit of attachment point `point` in the attachment mask.
uint32_t glesp_point_bit(uint32_t point)
{
    // Depth and stencil have named bits and must be tested before the shift below, which is meant
    // for the colour points, numbered from 0.
    if (point == GLES_FB_POINT_DEPTH)
        return GLES_FB_HAS_DEPTH;
    if (point == GLES_FB_POINT_STENCIL)
        return GLES_FB_HAS_STENCIL;
    return GLES_FB_COLOUR0 << point;
}

// One read of the view per batch the stage mask names, batch 0 first.
bool glesp_add_reads(gles_context *ctx, gles_draw_call_state *draw, uint8_t stage_mask, cobj_instance *view,
                     cdeps_tracker *tracker)
{
    // The two arrays run in parallel: bits[i] selects batches[i]. The bit values run the other way
    // round from the batch numbers, since batch 1 has bit 0x1 and batch 0 has bit 0x2, so a mask
    // of 3 adds two reads and a mask of 0 adds none and still succeeds.
    const int32_t batches[2] = {0, 1};
    const uint8_t bits[2] = {GLES_SAMPLER_STAGE_BATCH0, GLES_SAMPLER_STAGE_BATCH1};
    for (uint32_t i = 0; i < 2; ++i) {
        if ((stage_mask & bits[i]) == 0)
            continue;
        if (!gles_draw_add_resource(draw, batches[i], GLES_DRAW_LIST_READ, view, GLES_DRAW_ACCESS_RETAIN, tracker)) {
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
            return false;
        }
    }
    return true;
}

// The tracker reads of a view go to: the texture's own, or, for a view of
// the base level alone, that level's when the texture keeps one per level.
cdeps_tracker *glesp_view_tracker(gles_texture *texture, uint8_t mipmapped)
{
    // The level_count test keeps the clamped base level a valid index. A mipmapped view spans
    // several levels, so one level's tracker could not order it and it falls through to the
    // tracker of the whole texture.
    if (mipmapped == 0 && texture->level_trackers != nullptr && texture->level_count != 0 &&
        texture->level_trackers[glesp_base_level(texture)] != nullptr)
        return texture->level_trackers[glesp_base_level(texture)];
    return &texture->tracker;
}

// Storage shared with EGL images: each image of the sampled level range has
// its own tracker; all of them order the work. False (without an error)
// when one of the images is missing.
bool glesp_add_egl_image_reads(gles_context *ctx, gles_draw_call_state *draw, uint8_t stage_mask, gles_texture *texture,
                               cobj_instance *view)
{
    // Without images there is no tracker to order the work by, so the caller has to drop the draw.
    if (texture->images == nullptr || texture->level_count == 0)
        return false;
    // The sampled range is cut to the levels present: with 4 levels, base 1 and a max of 1000,
    // levels 1 to 3 are walked. A cube with one layer then records 3 * 6 = 18 trackers per batch,
    // all against the same view.
    const uint32_t last = texture->level_count - 1u;
    const uint32_t lo = glesp_base_level(texture);
    const uint32_t hi = std::min(texture->max_level, last);
    // A count of 0 is taken as 1, so that the loops below still visit the single image of each
    // level.
    const uint32_t faces = texture->face_count != 0 ? texture->face_count : 1u;
    const uint32_t layers = texture->layer_count != 0 ? texture->layer_count : 1u;
    for (uint32_t level = lo; level <= hi; ++level) {
        for (uint32_t layer = 0; layer < layers; ++layer) {
            for (uint32_t face = 0; face < faces; ++face) {
                const gles_image *image =
                    texture->images[gles_texture_image_index(level, face, layer, texture->level_count, faces)];
                // Reads recorded for earlier images stay in the draw's lists; the false result is
                // what keeps the caller from going on with it.
                if (image == nullptr || image->tracker == nullptr)
                    return false;
                if (!glesp_add_reads(ctx, draw, stage_mask, view, image->tracker))
                    return false;
            }
        }
    }
    return true;
}

// The sampling view of a texture, NULL reported as out of memory.
cobj_instance *glesp_sampling_view(gles_context *ctx, gles_texture *texture, uint32_t unit, uint8_t *mipmapped)
{
    cobj_instance *view = gles_texture_get_sampling_view(texture, 1, unit, mipmapped, nullptr);
    if (view == nullptr)
        gles_set_error_from_status(ctx, 2);
    return view;
}

// An entry beyond the binding table is a fault of the program side: the
// draw is dropped rather than the table read out of bounds.
bool glesp_entry_fits(const gles_draw_sampler &s)
{
    // Both values come unpacked from cells, so the kind can be anything up to 255 and the unit up
    // to 65535 before this test.
    return s.kind < GLES_TEXTURE_KIND_COUNT && s.unit < GLES_TEXTURE_UNITS;
}

// The cells of the program side ({unit, class, stage bits} in one word)
// as sampler entries.
void glesp_take_cells(const uint32_t *cells, uint32_t count, gles_draw_sampler_list *out)
{
    // Entries beyond the list's capacity are dropped. In a cell the low 16 bits are the unit, the
    // next 8 the kind and the top 8 the stage mask: 0x01030005 becomes unit 5, kind 3, mask 1,
    // which is a read in batch 1.
    out->count = std::min(count, GLES_SAMPLER_LIST_CAPACITY);
    for (uint32_t i = 0; i < out->count; ++i)
        out->entries[i] = {static_cast<uint16_t>(cells[i] & 0xFFFFu), static_cast<uint8_t>((cells[i] >> 16) & 0xFFu),
                           static_cast<uint8_t>(cells[i] >> 24)};
}

} // namespace

bool gles_check_tessellation_pair(gles_context *ctx, uint8_t has_control, uint8_t has_evaluation)
{
    // Both flags are reduced to booleans before comparing, so any two nonzero values count as a
    // pair. Past this point exactly one stage is present, and the message names the other.
    if ((has_control != 0) == (has_evaluation != 0))
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION,
                   has_control != 0 ? GLES_MESSAGE_MISSING_TESS_EVALUATION : GLES_MESSAGE_MISSING_TESS_CONTROL);
    return false;
}

// Walks the draw framebuffer's attachment points and compares object addresses, so a match means
// this very texture object, not one with the same storage. Only points whose bit is set in the
// attachment mask count; what a point holds without its bit is ignored.
bool gles_texture_is_render_target(gles_context *ctx, gles_texture *texture, uint8_t range, int32_t level)
{
    if ((texture->flags & GLES_TEXTURE_FLAG_COMPLETENESS) == 1u)
        return false;
    gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    if (fb == nullptr)
        return false;
    const uint32_t last = texture->level_count != 0 ? texture->level_count - 1u : 0u;
    const uint32_t lo = glesp_base_level(texture);
    // The outer max keeps the range from being empty: with 5 levels, base 2 and max 0, both ends
    // become 2 and the base level is still checked.
    const uint32_t hi = std::max(std::min(texture->max_level, last), lo);
    for (uint32_t point = 0; point < GLES_FB_POINT_COUNT; ++point) {
        const gles_fb_attachment &a = fb->points[point];
        if ((fb->attachment_mask & glesp_point_bit(point)) == 0 || a.object_type != GLES_FB_OBJECT_TEXTURE ||
            a.object != &texture->fb_object)
            continue;
        // A level of 0 or more asks for exactly that level and ignores `range`; the range test
        // applies only to negative levels.
        if (level >= 0 ? a.level == static_cast<uint32_t>(level)
                       : (range != 0 ? a.level >= lo && a.level <= hi : a.level == lo))
            return true;
    }
    return false;
}

// The mipmapped flag of the view serves as the range argument: a view with mipmaps conflicts with
// an attachment at any level from base to max, a single-level view only with one at the base
// level. After a flush both the view and the flag are replaced, and the new view may be NULL,
// which the caller must test for.
bool gles_texture_resolve_feedback(gles_context *ctx, gles_texture *texture, cobj_instance **view, uint8_t *mipmapped,
                                   uint8_t *flushed, uint32_t unit)
{
    // One flush covers the framebuffer's work for the whole draw, so later textures of the same
    // walk skip the attachment search.
    if (*flushed != 0)
        return true;
    if (!gles_texture_is_render_target(ctx, texture, *mipmapped, -1))
        return true;
    const uint32_t status = gles_fb_flush(gles_fb_get_draw_framebuffer(ctx), 1, 0);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    *flushed = 1;
    *view = gles_texture_get_sampling_view(texture, 1, unit, mipmapped, nullptr);
    return true;
}

// Both outputs are zeroed first, so a dispatch without a compute result yields an empty list
// instead of stale entries. Draws gather cells across the stage set into a local array, while a
// dispatch reads the cells stored in its link result.
void gles_program_get_used_samplers(gles_context *ctx, const gles_draw_call_state *draw, uint8_t compute,
                                    gles_draw_sampler_list *out)
{
    out->count = 0;
    out->image_unit_mask = 0;
    if (compute == 0) {
        uint32_t cells[GLES_SAMPLER_LIST_CAPACITY];
        uint32_t count = 0;
        gles_draw_collect_samplers(ctx, cells, &count, &out->image_unit_mask, &draw->stages);
        glesp_take_cells(cells, count, out);
        return;
    }
    const gles_link_result *result = draw->stages.results[GLES_PIPELINE_SLOT_COMPUTE];
    if (result == nullptr)
        return;
    if (result->sampler_cells != nullptr)
        glesp_take_cells(result->sampler_cells, result->sampler_count, out);
    // Taken independently of the sampler cells, because a compute program may use image units
    // without sampling anything.
    out->image_unit_mask = result->linked != nullptr ? result->linked->values.image_unit_mask : 0;
}

void gles1_get_sampler_list(gles_context *ctx, gles_draw_sampler_list *out)
{
    out->count = 0;
    out->image_unit_mask = 0;
    // Sized for every target kind enabled in every unit at once; the count is cut to the list's
    // own capacity before copying.
    gles1_enabled_target enabled[GLES1_TARGET_KINDS * GLES_TEXTURE_UNITS];
    uint32_t count = 0;
    (void)gles1_list_enabled_targets(ctx, enabled, &count);
    count = std::min(count, GLES_SAMPLER_LIST_CAPACITY);
    for (uint32_t i = 0; i < count; i++)
        out->entries[i] = {enabled[i].unit, static_cast<uint8_t>(enabled[i].kind), GLES_SAMPLER_STAGE_BATCH1};
    out->count = count;
}

// The table makes repeated samplers cheap: two entries naming the same texture with masks 1 and 2
// share one kept buffer and one view, but record a read in batch 1 and another in batch 0. The
// caller sets table->count to 0 beforehand, and `count` must not exceed
// GLES_SAMPLER_LIST_CAPACITY, as each entry can add a row.
bool gles_draw_add_buffer_texture_reads(gles_context *ctx, gles_draw_call_state *draw,
                                        const gles_draw_sampler *samplers, uint32_t count,
                                        gles_draw_buffer_texture_table *table)
{
    for (uint32_t i = 0; i < count; ++i) {
        const gles_draw_sampler &s = samplers[i];
        if (s.kind != GLES_TEXTURE_KIND_BUFFER)
            continue;
        gles_texture *texture = gles_texture_get_bound(ctx, GLES_TEXTURE_KIND_BUFFER, s.unit);
        if (texture == nullptr)
            return false;
        gles_draw_buffer_texture *entry = nullptr;
        for (uint32_t e = 0; e < table->count && entry == nullptr; ++e)
            if (table->entries[e].texture == texture)
                entry = &table->entries[e];
        if (entry == nullptr) {
            gles_buffer *buffer = nullptr;
            if (!gles_texture_refresh_buffer_storage(ctx, texture, &buffer) || buffer == nullptr)
                return false;
            // The buffer has to be kept before its tracker is recorded below, since the recorded
            // read points into the buffer object. On failure the reference is already dropped, so
            // nothing is released here.
            if (!gles_draw_keep_buffer(ctx, buffer))
                return false;
            entry = &table->entries[table->count++];
            *entry = {texture, buffer, nullptr};
        }
        if (entry->view == nullptr)
            entry->view = glesp_sampling_view(ctx, texture, s.unit, nullptr);
        // The read is ordered by the buffer's tracker, not the texture's, because the texels live
        // in the buffer's storage and writes to it are tracked there.
        if (entry->view == nullptr || !glesp_add_reads(ctx, draw, s.stage_mask, entry->view, &entry->buffer->tracker))
            return false;
    }
    return true;
}

// Ownership passes in on both outcomes: the reference is either stored until the release below or
// dropped at once, so a caller must not release it again.
bool gles_draw_keep_buffer(gles_context *ctx, gles_buffer *buffer)
{
    gles_texture_state *state = ctx->texture_state;
    // The kept buffers go at the next preparation; a caller adding uses
    // twice without one must not overrun them.
    if (state->draw_buffer_count >= GLES_DRAW_KEPT_BUFFERS) {
        gles_buffer_release(ctx, buffer);
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return false;
    }
    state->draw_buffers[state->draw_buffer_count++] = buffer;
    return true;
}

// Must run before a new preparation adds buffers, and not while recorded uses of the previous draw
// still point at the kept buffers' trackers.
void gles_draw_release_buffer_texture_views(gles_context *ctx)
{
    gles_texture_state *state = ctx->texture_state;
    for (uint32_t i = 0; i < state->draw_buffer_count; ++i)
        gles_buffer_release(ctx, state->draw_buffers[i]);
    state->draw_buffer_count = 0;
}

// Stops at the first failure and leaves the reads already added in the lists, so a false result
// means the draw must not be issued. Image units are prepared before the samplers, and the
// mipmapped flag reaches the frame only after all reads succeeded.
bool gles_draw_add_texture_reads(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute,
                                 const gles_draw_sampler *samplers, uint32_t count, uint32_t image_unit_mask)
{
    if (image_unit_mask != 0 && !gles_texture_prepare_image_units(ctx, draw, compute, image_unit_mask))
        return false;
    // A dispatch opens its compute batch before this walk, so the open
    // compute batch only spares draws (under rasterizer discard) the check.
    const uint8_t check_feedback =
        compute != 0 || ((ctx->draw_flags & GLES_DRAW_RASTERIZER_DISCARD) != 0 && !gles_frame_has_compute_batch(ctx));
    // Shared by all entries of the walk, which limits feedback flushing to one per call.
    uint8_t flushed = 0;
    uint8_t any_mipmapped = 0;
    bool buffer_textures = false;
    for (uint32_t i = 0; i < count; ++i) {
        const gles_draw_sampler &s = samplers[i];
        if (!glesp_entry_fits(s))
            return false;
        // Buffer textures take their views from the buffer storage, which
        // the buffer-texture step records.
        if (s.kind == GLES_TEXTURE_KIND_BUFFER) {
            buffer_textures = true;
            continue;
        }
        gles_texture *texture = gles_texture_get_bound(ctx, s.kind, s.unit);
        if (texture == nullptr)
            return false;
        uint8_t mipmapped = 0;
        cobj_instance *view = gles_texture_get_sampling_view(texture, 1, s.unit, &mipmapped, nullptr);
        if (check_feedback && !gles_texture_resolve_feedback(ctx, texture, &view, &mipmapped, &flushed, s.unit))
            return false;
        // Tested after the feedback step so that one check covers both the first view and the one
        // taken again after a flush.
        if (view == nullptr) {
            gles_set_error_from_status(ctx, 2);
            return false;
        }
        // Storage shared with EGL images is ordered by the images' trackers; other textures use
        // their own or their base level's.
        const bool added = (texture->flags & GLES_TEXTURE_FLAG_EGL_SHARED) != 0
                               ? glesp_add_egl_image_reads(ctx, draw, s.stage_mask, texture, view)
                               : glesp_add_reads(ctx, draw, s.stage_mask, view, glesp_view_tracker(texture, mipmapped));
        if (!added)
            return false;
        any_mipmapped |= mipmapped;
    }
    // The second pass gets the full list again and skips what is not a buffer texture, so the two
    // passes together handle each entry once.
    if (buffer_textures && ctx->api_kind != GLES_API_GLES1) {
        gles_draw_buffer_texture_table table;
        table.count = 0;
        if (!gles_draw_add_buffer_texture_reads(ctx, draw, samplers, count, &table))
            return false;
    }
    gles_frame_set_mipmapped_sampling(ctx, any_mipmapped);
    return true;
}

bool gles1_draw_prepare_textures(gles_context *ctx, gles_draw_call_state *draw)
{
    gles_draw_sampler_list list;
    gles1_get_sampler_list(ctx, &list);
    // Fixed-function draws pass an image unit mask of 0, which skips the image unit preparation.
    return gles_draw_add_texture_reads(ctx, draw, 0, list.entries, list.count, 0);
}

bool gles_draw_prepare_program_textures(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute)
{
    gles_draw_sampler_list list;
    gles_program_get_used_samplers(ctx, draw, compute, &list);
    const gles_draw_stage_set &stages = draw->stages;
    // Checked before any read is added, so a program set with only one tessellation stage fails
    // with the draw's resource lists untouched.
    if ((stages.uses_tess_control != 0 || stages.uses_tess_evaluation != 0) &&
        !gles_check_tessellation_pair(ctx, stages.uses_tess_control, stages.uses_tess_evaluation))
        return false;
    return gles_draw_add_texture_reads(ctx, draw, compute, list.entries, list.count, list.image_unit_mask);
}

bool gles_draw_prepare_textures(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute)
{
    // Releasing comes first because both paths below may keep new buffers, and the count has to
    // start from 0 for each draw.
    if (ctx->texture_state->draw_buffer_count != 0)
        gles_draw_release_buffer_texture_views(ctx);
    if (ctx->api_kind == GLES_API_GLES1)
        return gles1_draw_prepare_textures(ctx, draw);
    return gles_draw_prepare_program_textures(ctx, draw, compute);
}

// Returns 0 when no conversion applies, otherwise 1 to 6: the variant picks a pair and the range
// bit the member of it. A YUV format word with variant 4 and range bit 1 gives 3 + 1 = 4. Only the
// surface of the first image is looked at.
uint32_t gles_texture_external_yuv_mode(gles_context *ctx, uint32_t kind, uint32_t unit)
{
    if (kind != GLES_TEXTURE_KIND_EXTERNAL || unit >= GLES_TEXTURE_UNITS)
        return 0;
    const gles_texture *texture = gles_texture_get_bound(ctx, kind, unit);
    if (texture == nullptr || texture->images == nullptr || texture->level_count == 0 ||
        texture->images[0] == nullptr || texture->images[0]->surface == nullptr)
        return 0;
    const cobj_format word = cobj_surface_get_format(static_cast<cobj_template *>(texture->images[0]->surface));
    if (!cobj_format_is_yuv(&word))
        return 0;
    // The word's YUV variant (bits 5 to 8) and its range bit (4).
    const uint32_t variant = static_cast<uint32_t>(word >> 5) & 0xFu;
    const uint32_t range = static_cast<uint32_t>(word >> 4) & 1u;
    switch (variant) {
    case 3:
        return 1u + range;
    case 4:
        return 3u + range;
    case 6:
        return 5u + range;
    default:
        return 0;
    }
}

// Units are bits across three words, so unit 70 is bit 6 of word 2, and GLES_TEXTURE_UNITS may not
// exceed 96. `out` is cleared before `in` is read, so the two must not be the same array.
void gles_texture_filter_unit_mask(gles_context *ctx, uint32_t kind, const uint32_t in[3], uint32_t out[3])
{
    out[0] = out[1] = out[2] = 0;
    if (kind >= GLES_TEXTURE_KIND_COUNT)
        return;
    // The decrement sits in the condition because the counter is unsigned: the body sees the last
    // unit first and unit 0 last, and the loop ends without testing for a negative value.
    for (uint32_t unit = GLES_TEXTURE_UNITS; unit-- > 0;) {
        if ((in[unit / 32] & (1u << (unit % 32))) == 0)
            continue;
        gles_texture *texture = gles_texture_get_bound(ctx, kind, unit);
        if (texture == nullptr)
            continue;
        // A base-complete texture samples only while its filter ignores
        // the missing levels.
        const uint32_t state = gles_texture_check_completeness(texture);
        if (state == GLES_TEXTURE_MIPMAP_COMPLETE ||
            (state == GLES_TEXTURE_BASE_COMPLETE && (texture->flags & GLES_TEXTURE_FLAG_MIPMAPPED_FILTER) == 0))
            out[unit / 32] |= 1u << (unit % 32);
    }
}

gles_format gles_texture_get_base_format(gles_context *ctx, uint32_t kind, uint32_t unit)
{
    // The range test comes before the lookup, so an out-of-range kind or unit is treated like an
    // unbound one and gives the format of GLES_SPF_NONE.
    const gles_texture *texture =
        kind < GLES_TEXTURE_KIND_COUNT && unit < GLES_TEXTURE_UNITS ? gles_texture_get_bound(ctx, kind, unit) : nullptr;
    if (texture == nullptr || texture->images == nullptr || texture->level_count == 0 || texture->images[0] == nullptr)
        return gles_format_from_spf(GLES_SPF_NONE);
    return static_cast<gles_format>(texture->images[0]->format);
}
