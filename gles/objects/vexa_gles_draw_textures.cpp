// The texture preparation of draws and dispatches: the walk over the
// program's samplers, their sampling views and reads, the feedback flush
// and the tessellation pairing check made on the way.

#include <algorithm>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_draw_textures.h"
#include "gles/objects/vexa_gles_texture_params.h"
#include "gles/objects/vexa_gles_texture_view.h"

#define GLES_MESSAGE_MISSING_TESS_CONTROL 284u
#define GLES_MESSAGE_MISSING_TESS_EVALUATION 285u

namespace {

uint32_t glesp_base_level(const gles_texture *texture)
{
    const uint32_t last = texture->level_count != 0 ? texture->level_count - 1u : 0u;
    return std::min(texture->base_level, last);
}

// The enable bit of attachment point `point` in the attachment mask.
uint32_t glesp_point_bit(uint32_t point)
{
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

} // namespace

bool gles_check_tessellation_pair(gles_context *ctx, uint8_t has_control, uint8_t has_evaluation)
{
    if ((has_control != 0) == (has_evaluation != 0))
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION,
                   has_control != 0 ? GLES_MESSAGE_MISSING_TESS_EVALUATION : GLES_MESSAGE_MISSING_TESS_CONTROL);
    return false;
}

bool gles_texture_is_render_target(gles_context *ctx, gles_texture *texture, uint8_t range, int32_t level)
{
    if ((texture->flags & GLES_TEXTURE_FLAG_COMPLETENESS) == 1u)
        return false;
    gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    if (fb == nullptr)
        return false;
    const uint32_t last = texture->level_count != 0 ? texture->level_count - 1u : 0u;
    const uint32_t lo = glesp_base_level(texture);
    const uint32_t hi = std::max(std::min(texture->max_level, last), lo);
    for (uint32_t point = 0; point < GLES_FB_POINT_COUNT; ++point) {
        const gles_fb_attachment &a = fb->points[point];
        if ((fb->attachment_mask & glesp_point_bit(point)) == 0 || a.object_type != GLES_FB_OBJECT_TEXTURE ||
            a.object != &texture->fb_object)
            continue;
        if (level >= 0 ? a.level == static_cast<uint32_t>(level)
                       : (range != 0 ? a.level >= lo && a.level <= hi : a.level == lo))
            return true;
    }
    return false;
}

bool gles_texture_resolve_feedback(gles_context *ctx, gles_texture *texture, cobj_instance **view, uint8_t *mipmapped,
                                   uint8_t *flushed, uint32_t unit)
{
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

bool gles_draw_add_texture_reads(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute,
                                 const gles_draw_sampler *samplers, uint32_t count, uint32_t image_unit_mask)
{
    // Image units get their descriptors from their own preparation step,
    // which is not part of this walk yet.
    (void)image_unit_mask;
    // A dispatch opens its compute batch before this walk, so the open
    // compute batch only spares draws (under rasterizer discard) the check.
    const uint8_t check_feedback =
        compute != 0 || ((ctx->draw_flags & GLES_DRAW_RASTERIZER_DISCARD) != 0 && !gles_frame_has_compute_batch(ctx));
    uint8_t flushed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const gles_draw_sampler &s = samplers[i];
        // An entry beyond the binding table is a fault of the program
        // side: the draw is dropped rather than read out of bounds.
        if (s.kind >= GLES_TEXTURE_KIND_COUNT || s.unit >= GLES_TEXTURE_UNITS)
            return false;
        // Buffer textures take their views from the buffer storage, which
        // the buffer-texture step records.
        if (s.kind == GLES_TEXTURE_KIND_BUFFER)
            continue;
        gles_texture *texture = gles_texture_get_bound(ctx, s.kind, s.unit);
        if (texture == nullptr)
            return false;
        uint8_t mipmapped = 0;
        cobj_instance *view = gles_texture_get_sampling_view(texture, 1, s.unit, &mipmapped, nullptr);
        if (check_feedback && !gles_texture_resolve_feedback(ctx, texture, &view, &mipmapped, &flushed, s.unit))
            return false;
        if (view == nullptr) {
            gles_set_error_from_status(ctx, 2);
            return false;
        }
        cdeps_tracker *tracker = &texture->tracker;
        if (mipmapped == 0 && texture->level_trackers != nullptr && texture->level_count != 0 &&
            texture->level_trackers[glesp_base_level(texture)] != nullptr)
            tracker = texture->level_trackers[glesp_base_level(texture)];
        if (!glesp_add_reads(ctx, draw, s.stage_mask, view, tracker))
            return false;
    }
    return true;
}

bool gles_draw_prepare_textures(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute)
{
    gles_draw_sampler_list list;
    if (!gles_program_get_used_samplers(ctx, draw, compute, &list))
        return false;
    if (ctx->api_kind != GLES_API_GLES1 &&
        (draw->stages.uses_tess_control != 0 || draw->stages.uses_tess_evaluation != 0) &&
        !gles_check_tessellation_pair(ctx, draw->stages.uses_tess_control, draw->stages.uses_tess_evaluation))
        return false;
    return gles_draw_add_texture_reads(ctx, draw, compute, list.entries,
                                       std::min(list.count, GLES_SAMPLER_LIST_CAPACITY), list.image_unit_mask);
}
