// The framebuffer descriptors of render passes: the template of a pass's
// attachments, and every view's descriptor and tiler context written
// through the framebuffer descriptor writer.

#include <string.h>

#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Render passes carry their preload and resolve draws in the pre-frame
// draw array of each view.
constexpr uint8_t gfxp_pass_kind = 0;

uint8_t gfxp_write_back(uint32_t store)
{
    return store == ATTACHMENT_STORE_OP_WRITE ? GFX_FBD_WRITE_BACK : GFX_FBD_DISCARD;
}

gfx_fbd_target gfxp_colour_target(const gfx_blit_attachment &a, uint32_t index)
{
    gfx_fbd_target t = {};
    t.format = a.kind != 0 ? a.format : 0;
    t.enabled = a.kind != 0;
    t.write_back = gfxp_write_back(a.store);
    t.stencil_write_back = GFX_FBD_DISCARD;
    t.source = a.source_index;
    // A target naming itself shares nothing.
    t.alias = a.target_index != index ? a.target_index : uint8_t(GFX_FBD_NO_INDEX);
    t.resolve = a.resolve;
    t.actions[0] = a.sample_words[0];
    t.actions[1] = a.sample_words[1];
    return t;
}

gfx_fbd_target gfxp_depth_stencil_target(const gfx_blit_attachment &a)
{
    gfx_fbd_target t = {};
    t.write_back = t.stencil_write_back = GFX_FBD_DISCARD;
    t.source = t.alias = GFX_FBD_NO_INDEX;
    if (a.kind == 0)
        return t;
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(a.format);
    const uint32_t flags = f != nullptr ? f->flags : 0;
    t.format = a.format;
    t.enabled = 1;
    t.write_back = (flags & COBJ_GPU_FORMAT_DEPTH) != 0 ? gfxp_write_back(a.store & 0xFu) : GFX_FBD_ABSENT;
    t.stencil_write_back = (flags & COBJ_GPU_FORMAT_STENCIL) != 0 ? gfxp_write_back(a.store >> 4) : GFX_FBD_ABSENT;
    t.source = a.source_index;
    t.resolve = a.resolve;
    t.actions[0] = a.sample_words[0];
    t.actions[1] = a.sample_words[1];
    return t;
}

// The planes of an attachment entry, per view, as the writer reads them.
struct gfxp_entry_planes {
    gfx_fbd_plane planes[GFX_PASS_MAX_VIEWS][3];
};

void gfxp_surface(gfx_fbd_surface *out, gfxp_entry_planes *storage, const gfx_attachment_entry &e, uint32_t views)
{
    *out = {};
    if (e.filled == 0 || e.surfaces == nullptr)
        return;
    for (uint32_t v = 0; v < views; v++)
        gfx_fbd_planes_from(storage->planes[v], e.surfaces[v].planes);
    out->planes = storage->planes[0];
    out->layout = e.layout;
    out->actions = e.ops;
    out->flags = e.surfaces[0].planes[0].flags;
}

} // namespace

const uint8_t *gfx_blit_framebuffer_build(gfx_pass_framebuffer_part *part, gfx_device *device, uint32_t colour_count,
                                          const gfx_blit_attachment *colour, const gfx_blit_attachment *depth,
                                          uint32_t samples, bool keep, uint32_t view_mask, uint8_t multisample_only)
{
    const uint32_t count = colour_count < GFX_FBD_TARGETS ? colour_count : GFX_FBD_TARGETS;
    gfx_fbd_target targets[GFX_FBD_TARGETS];
    for (uint32_t i = 0; i < count; i++)
        targets[i] = gfxp_colour_target(colour[i], i);
    const gfx_fbd_target ds = gfxp_depth_stencil_target(*depth);
    part->fbd.kind = gfxp_pass_kind;
    gfx_fbd_template_build(&part->fbd, device, count, targets, &ds, samples, keep, view_mask, multisample_only);
    // Kept attachments ride on the CRC extension the build may drop.
    part->capability = part->fbd.flags;
    return part->fbd.head;
}

void gfx_pass_framebuffer_size(gfx_mem_requirements *requirements)
{
    gfx_fbd_size_for_kind(gfxp_pass_kind, requirements);
    // The view's tiler context, placed by the writer with the descriptors.
    requirements->gpu_size += GFX_FBD_TILER_BLOCK_BYTES;
}

void gfx_pass_framebuffer_descriptors_build(gfx_pass_begin_object *begin, gfx_device *device,
                                            const gfx_pass_begin_record *record, gfx_cmd_cursor *cursor, bool,
                                            const int32_t *, gfx_pass_views *views)
{
    const uint32_t count = views->view_count < GFX_PASS_MAX_VIEWS ? views->view_count : GFX_PASS_MAX_VIEWS;
    gfx_framebuffer_desc desc = {};
    desc.width = record->width;
    desc.height = record->height;
    desc.layers = count;
    desc.sample_set = uint8_t(record->transform % GFX_SAMPLE_ORIENTATIONS);
    memcpy(desc.area, views->area, sizeof desc.area);
    static_assert(sizeof desc.clear.colour == sizeof record->clear.colour, "eight colours of four words");
    memcpy(desc.clear.colour, record->clear.colour, sizeof desc.clear.colour);

    gfxp_entry_planes planes[GFX_PASS_ENTRY_STENCIL + 1];
    for (uint32_t i = 0; i < GFX_RENDER_PASS_COLOURS; i++)
        gfxp_surface(&desc.colour[i], &planes[i], record->entries[i], count);
    // Resolves the tile buffer writes as further targets read their
    // destinations as alternate surfaces, in the order they were moved.
    uint32_t slot = begin->colour_count - begin->resolves_moved;
    for (uint32_t i = 0; i < GFX_RENDER_PASS_COLOURS && begin->resolves_moved != 0; i++) {
        if ((begin->resolve_mask & (1u << i)) == 0 || slot >= GFX_FBD_TARGETS)
            continue;
        const uint32_t e = GFX_PASS_ENTRY_RESOLVE + i;
        gfxp_surface(&desc.alternate[slot++], &planes[e], record->entries[e], count);
    }
    gfxp_surface(&desc.depth, &planes[GFX_PASS_ENTRY_DEPTH], record->entries[GFX_PASS_ENTRY_DEPTH], count);
    gfxp_surface(&desc.stencil, &planes[GFX_PASS_ENTRY_STENCIL], record->entries[GFX_PASS_ENTRY_STENCIL], count);

    // The writer counts views by the template's mask, a pass without one
    // by its layers: both are the pass's views.
    const gfx_fbd_template *fbd = &begin->framebuffer.fbd;
    gfx_fbd_template own;
    if ((fbd->view_mask & 0xFFu) != (record->view_mask & 0xFFu)) {
        own = *fbd;
        own.view_mask = record->view_mask;
        fbd = &own;
    }
    const int32_t no_crc[GFX_FBD_TARGETS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    gfx_fbd_result results[GFX_PASS_MAX_VIEWS];
    gfx_fbd_emit_views(fbd, device, &desc, cursor, 0, nullptr, no_crc, results);
    for (uint32_t v = 0; v < count; v++) {
        views->framebuffer[v] = reinterpret_cast<uint8_t *>(results[v].descriptor);
        views->tiler_context[v] = reinterpret_cast<uint8_t *>(results[v].view_tiler_block);
    }
}

void gfx_pass_view_framebuffer_emit(uint8_t *record, const gfx_pass_begin_record *pass, gfx_cmd_cursor *cursor,
                                    gfx_draw_state *state, gfx_pass_views *views, uint32_t view, bool,
                                    bool preload_second)
{
    // A fresh tiler context starts in the small-geometry mode.
    uint8_t *tiler = view < GFX_PASS_MAX_VIEWS ? views->tiler_context[view] : nullptr;
    if (tiler == nullptr)
        return;
    memset(tiler, 0, GFX_TILER_CONTEXT_SIZE);
    tiler[GFX_TILER_WORD] = GFX_TILER_SMALL_GEOMETRY;
    // The attachments' earlier contents, and the clears of a partial
    // render area, go into the tile memory before the pass's draws; the
    // second preload lets the colour draw take the second slot mode.
    if (record != nullptr && state->device != nullptr)
        gfx_blit_view_preload_emit(record, pass, cursor, state->device, views, view, preload_second ? 1 : 0);
}
