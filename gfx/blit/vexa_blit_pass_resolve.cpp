// The resolves at the end of a render pass: which colour resolves the
// tile buffer writes itself as further targets, and the draw that each
// view runs after the pass's draws (pre-frame slot 2) to resolve in the
// tiles those of them whose format the write-back cannot average.

#include <string.h>

#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// The pre-frame draw array's address in a framebuffer descriptor.
constexpr gfx_desc_field gfxp_pre_frame_field = {24, 0, 64};
// What the draw takes beside its state and pipeline.
constexpr uint32_t gfxp_tile_resolve_bytes = 144;
constexpr uint32_t gfxp_tile_resolve_alignment = 64;
constexpr uint32_t gfxp_tile_resolve_slot = 2;
// Frame layout flags that let slot 2 take the second mode.
constexpr uint32_t gfxp_frame_second_mode = 0x2;
constexpr uint32_t gfxp_frame_no_second_mode = 0x4;

bool gfxp_yuv(uint16_t format)
{
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(format);
    return f != nullptr && (f->flags & COBJ_GPU_FORMAT_YUV) != 0;
}

uint8_t gfxp_samples(uint32_t samples)
{
    return uint8_t(samples == 0 ? 1 : (samples < 255 ? samples : 255));
}

} // namespace

uint32_t gfx_blit_merged_resolves(const gfx_subpass_create *create)
{
    const uint32_t count =
        create->colour_count < GFX_RENDER_PASS_COLOURS ? create->colour_count : GFX_RENDER_PASS_COLOURS;
    uint32_t mask = 0;
    bool special = create->depth.state == 1 && gfxp_yuv(create->depth.format);
    for (uint32_t i = 0; i < count; i++) {
        const gfx_attachment_record &colour = create->colour[i];
        if (colour.state != 1)
            continue;
        special = special || gfxp_yuv(colour.format);
        if (create->resolve[i].state == 1)
            mask |= 1u << i;
    }
    const uint32_t resolves = uint32_t(__builtin_popcount(mask));
    if (resolves == 0 || special || create->no_merged_resolve != 0 || count + resolves > GFX_RENDER_PASS_COLOURS)
        return 0;
    return mask;
}

uint8_t gfx_blit_pass_end_desc(gfx_pass_end_desc *desc, const gfx_subpass_create *create)
{
    memset(desc, 0, sizeof *desc);
    const uint32_t merged = gfx_blit_merged_resolves(create);
    uint32_t target = create->colour_count < GFX_RENDER_PASS_COLOURS ? create->colour_count : GFX_RENDER_PASS_COLOURS;
    uint8_t samples = 1;
    // The colour attachments themselves keep what they rendered: only the
    // targets the moved resolves became are resolved, in their own tile
    // space, so no stored multisampled contents are overwritten.
    for (uint32_t i = 0; i < GFX_RENDER_PASS_COLOURS && merged != 0; i++) {
        if ((merged & (1u << i)) == 0)
            continue;
        const gfx_attachment_record &colour = create->colour[i];
        const gfx_attachment_record &resolve = create->resolve[i];
        gfx_tile_resolve_source *a = &desc->sources[target];
        gfx_tile_resolve_destination *b = &desc->destinations[target];
        a->sample_count = colour.samples;
        a->format = resolve.format;
        a->candidate = colour.samples > 1 ? 1 : 0;
        a->requested = 1;
        b->format = resolve.format;
        b->candidate = 1;
        if (colour.samples > samples)
            samples = gfxp_samples(colour.samples);
        target++;
    }
    desc->target_count = uint8_t(target);
    return samples;
}

uint32_t gfx_pass_end_pipeline_setup(gfx_pass_end_object *end, const gfx_subpass_create *create, gfx_device *device,
                                     uint8_t flag)
{
    end->post_frame = nullptr;
    end->resolve = nullptr;
    gfx_tile_resolve *t = &end->tile_resolve;
    gfx_tile_resolve_release(t);
    memset(static_cast<void *>(t), 0, sizeof *t);
    gfx_pass_end_desc desc;
    const uint8_t samples = gfx_blit_pass_end_desc(&desc, create);
    const uint32_t status = gfx_tile_resolve_setup(t, &desc, device, flag);
    if (status != 0)
        return status;
    if (t->program != nullptr) {
        gfx_mem_requirements_add_gpu(&t->requirement, gfxp_tile_resolve_bytes, gfxp_tile_resolve_alignment);
        gfx_pipeline_desc_init(&t->pipeline, 2, samples, 0, 0, 0);
        gfx_pipeline_descriptor_size(&t->pipeline, &t->requirement, t->program);
    }
    return 0;
}

uint32_t gfx_tile_resolve_slot_mode(uint32_t frame_flags, uint32_t slot1_mode)
{
    const bool second = (frame_flags & gfxp_frame_second_mode) != 0 && (frame_flags & gfxp_frame_no_second_mode) == 0;
    return second && slot1_mode != 1 ? 2 : 1;
}

uint32_t gfx_blit_pass_tile_resolve_emit(gfx_tile_resolve *t, gfx_cmd_cursor *cursor, gfx_pass_views *views,
                                         uint32_t view)
{
    if (t->program == nullptr || view >= GFX_PASS_MAX_VIEWS || views->framebuffer[view] == nullptr)
        return 0;
    uint8_t *descriptor = views->framebuffer[view];
    uint8_t *pre_frame = reinterpret_cast<uint8_t *>(gfx_desc_get(descriptor, gfxp_pre_frame_field));
    if (pre_frame == nullptr)
        return 0;
    const uint32_t w = views->width != 0 ? views->width : 1, h = views->height != 0 ? views->height : 1;
    const float quad[8] = {0.0f, 0.0f, float(w), 0.0f, 0.0f, float(h), float(w), float(h)};
    gfx_internal_draw draw = {};
    draw.device = t->device;
    draw.width = w;
    draw.height = h;
    draw.rect[2] = w - 1;
    draw.rect[3] = h - 1;
    draw.flags = GFX_INTERNAL_DRAW_SAMPLER_BIT1;
    draw.vertices = quad;
    draw.renderer_state = &t->state;
    gfx_internal_draw_place_state(cursor, &draw, &t->state, &t->blend);
    // A pass's frame takes no second slot mode (its layout flags are 0).
    const uint32_t slot1 = uint32_t(gfx_desc_get(descriptor, {0, 3, 3}));
    gfx_desc_set(descriptor, {0, 3 * gfxp_tile_resolve_slot, 3}, gfx_tile_resolve_slot_mode(0, slot1));
    gfx_texture_descriptor_build(&t->pipeline, &draw, t->program, cursor,
                                 pre_frame + GFX_PRELOAD_PRE_FRAME_BYTES * gfxp_tile_resolve_slot, 1, 0);
    return 1;
}
