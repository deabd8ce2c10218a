// Command-buffer blits and mipmap generation.

#include "gfx/draw/vexa_gfx_cmd_blit.h"

#include <string.h>

#include "gfx/blit/vexa_blit_image_blit.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/core/vexa_gfx_instance_view.h"
#include "gfx/draw/vexa_gfx_cmd_copy.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_render_pass.h"
#include "gfx/draw/vexa_gfx_resource_desc.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

uint32_t gfx_blit_region_passes(const gfx_blit_image_region *region, uint16_t source_format,
                                uint16_t destination_format, uint8_t linear, gfx_blit_pass passes[GFX_BLIT_MAX_PASSES])
{
    gfx_blit_pass pass = {};
    for (uint32_t axis = 0; axis < 3; axis++) {
        int32_t d0 = region->destination[0][axis], d1 = region->destination[1][axis];
        int32_t s0 = region->source[0][axis], s1 = region->source[1][axis];
        // A destination given from its high end down to its low end covers
        // the same pixels in order, read from the source the other way.
        if (int64_t(d1) - 1 < int64_t(d0)) {
            const int32_t d = d0;
            d0 = d1;
            d1 = d;
            const int32_t s = s0;
            s0 = s1;
            s1 = s;
        }
        pass.destination[0][axis] = d0;
        pass.destination[1][axis] = d1;
        pass.source[0][axis] = s0;
        pass.source[1][axis] = s1;
    }
    pass.source_level = region->source_level;
    pass.source_layer = region->source_layer;
    pass.destination_level = region->destination_level;
    pass.destination_layer = region->destination_layer;
    pass.layer_count = region->layer_count;
    pass.linear = linear;

    const uint8_t both = GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL;
    if (region->aspect == both &&
        (gfx_format_is_depth_stencil(source_format) || gfx_format_is_depth_stencil(destination_format))) {
        passes[0] = pass;
        passes[0].aspect = GFX_ASPECT_STENCIL;
        passes[1] = pass;
        passes[1].aspect = GFX_ASPECT_DEPTH;
        return 2;
    }
    passes[0] = pass;
    passes[0].aspect = region->aspect;
    return 1;
}

uint32_t gfx_blit_regions_record(gfx_command_buffer *buffer, gfx_blit_aux_kind kind, const gfx_image_desc *source,
                                 const gfx_image_desc *destination, uint32_t region_count,
                                 const gfx_blit_image_region *regions, uint8_t filter, gfx_blit_pass_fn record,
                                 const void *data)
{
    void *object = nullptr;
    uint32_t status = gfx_cmd_buffer_aux_object(buffer, kind, &object);
    for (uint32_t r = 0; status == 0 && r < region_count; r++) {
        gfx_blit_pass passes[GFX_BLIT_MAX_PASSES];
        const uint32_t count =
            gfx_blit_region_passes(&regions[r], source->format, destination->format, filter == 0, passes);
        for (uint32_t p = 0; status == 0 && p < count; p++)
            status = record(object, buffer, &passes[p], data);
    }
    return status;
}

namespace {

// The plane set of the aspect: a stencil pass reads the stencil planes.
void gfxp_view(gfx_surface_view *view, const gfx_surface_desc *surface, uint8_t aspect)
{
    memset(view, 0, sizeof *view);
    const gfx_plane_set &set = aspect == GFX_ASPECT_STENCIL ? surface->stencil : surface->colour;
    memcpy(view->planes, set.planes, sizeof view->planes);
    memcpy(view->layout, set.layout, sizeof set.layout);
}

struct gfxp_blit_call {
    const gfx_image_desc *source;
    const gfx_image_desc *destination;
    gfx_surface_desc *const *source_surfaces;
    gfx_surface_desc *const *destination_surfaces;
    uint8_t transpose;
};

// One pass per destination layer and slice of the region's pass.
uint32_t gfxp_image_pass(void *object, gfx_command_buffer *buffer, const gfx_blit_pass *pass, const void *data)
{
    const auto *call = static_cast<const gfxp_blit_call *>(data);
    gfx_blit_image_helper *helper = static_cast<gfx_blit_image_helper *>(object);
    gfx_blit_parameters p;
    memset(&p, 0, sizeof p);
    p.aspect = pass->aspect;
    p.filter = pass->linear;
    p.transpose = call->transpose;
    p.mode = buffer->protected_mode;
    p.source_format = gfx_format_aspect(call->source->format, pass->aspect);
    p.destination_header.format = gfx_format_aspect(call->destination->format, pass->aspect);
    p.destination_header.layout = GFX_FBD_TILED;
    p.destination_header.flags = GFX_VIEW_PRELOADABLE;
    p.source_view_byte = uint8_t(call->source->layout);
    p.source_view_word = call->source->format_flags;
    for (uint32_t axis = 0; axis < 3; axis++) {
        p.source_box[0][axis] = float(pass->source[0][axis]);
        p.source_box[1][axis] = float(pass->source[1][axis]);
        p.destination_box[0][axis] = pass->destination[0][axis];
        p.destination_box[1][axis] = pass->destination[1][axis] - 1;
    }
    const bool source_3d = call->source->kind == GFX_IMAGE_KIND_3D;
    const bool destination_3d = call->destination->kind == GFX_IMAGE_KIND_3D;
    const uint32_t layers = destination_3d ? 1 : (pass->layer_count != 0 ? pass->layer_count : 1);
    uint32_t status = 0;
    for (uint32_t l = 0; status == 0 && l < layers; l++) {
        const gfx_surface_desc *s = gfx_image_surface(call->source, call->source_surfaces,
                                                      source_3d ? 0 : pass->source_layer + l, pass->source_level);
        const gfx_surface_desc *d =
            gfx_image_surface(call->destination, call->destination_surfaces,
                              destination_3d ? 0 : pass->destination_layer + l, pass->destination_level);
        if (s == nullptr || d == nullptr)
            return GFX_INTERNAL_STATUS_NO_PROGRAM;
        p.source_width = s->width;
        p.source_height = s->height;
        p.source_depth = s->depth != 0 ? s->depth : 1;
        p.destination_width = d->width;
        p.destination_height = d->height;
        p.destination_depth = d->depth != 0 ? d->depth : 1;
        gfxp_view(&p.source_surface, s, pass->aspect);
        gfx_surface_view view;
        gfxp_view(&view, d, pass->aspect);
        const int32_t z0 = pass->destination[0][2], z1 = pass->destination[1][2];
        for (int32_t z = z0; status == 0 && z < (z1 > z0 ? z1 : z0 + 1); z++) {
            p.slice = float(z - z0);
            p.destination_view = view;
            // The view's first plane starts at the pass's slice.
            if (destination_3d)
                p.destination_view.planes[0].address += uint64_t(int64_t(view.planes[0].layer_stride) * z);
            status = gfx_internal_op_pass(buffer, &gfx_blit_image_op, helper, &p);
        }
    }
    return status;
}

} // namespace

const gfx_surface_desc *gfx_image_surface(const gfx_image_desc *image, gfx_surface_desc *const *surfaces,
                                          uint32_t layer, uint32_t level)
{
    if (surfaces == nullptr)
        return nullptr;
    const uint32_t step = image->descriptions_per_layer != 0 ? image->descriptions_per_layer : 1;
    return surfaces[uint64_t(layer) * step + level];
}

uint32_t gfx_cmd_blit_image(gfx_command_buffer *buffer, const gfx_image_desc *source, const gfx_image_desc *destination,
                            gfx_surface_desc *const *source_surfaces, gfx_surface_desc *const *destination_surfaces,
                            uint32_t region_count, const gfx_blit_image_region *regions, uint8_t filter,
                            uint8_t transpose)
{
    const gfxp_blit_call call = {source, destination, source_surfaces, destination_surfaces, transpose};
    return gfx_blit_regions_record(buffer, GFX_BLIT_AUX_IMAGE_BLIT, source, destination, region_count, regions, filter,
                                   gfxp_image_pass, &call);
}

uint32_t gfx_cmd_resolve_image(gfx_command_buffer *buffer, const gfx_image_view *source,
                               const gfx_image_view *destination, int32_t x, int32_t y, uint32_t width, uint32_t height)
{
    void *object = nullptr;
    uint32_t status = gfx_cmd_buffer_aux_object(buffer, GFX_BLIT_AUX_BLIT_RESOLVE, &object);
    const uint32_t layers = source->range.layer_count != 0 ? source->range.layer_count : 1;
    // Every level both views hold, the region shifted down to each.
    const uint32_t source_levels = source->levels != 0 ? source->levels : 1;
    const uint32_t destination_levels = destination->levels != 0 ? destination->levels : 1;
    const uint32_t levels = source_levels < destination_levels ? source_levels : destination_levels;
    for (uint32_t level = 0; status == 0 && level < levels; level++) {
        for (uint32_t layer = 0; status == 0 && layer < layers; layer++) {
            const gfx_resolve_pass pass = {source, destination, layer, x, y, width, height, level};
            status = gfx_blit_resolve_pass(object, buffer, &pass);
        }
    }
    return status;
}

uint32_t gfx_cmd_generate_mipmaps(gfx_command_buffer *buffer, const gfx_image_view *view, uint8_t flag)
{
    if (view->levels <= 1)
        return 0;
    void *object = nullptr;
    const uint32_t status = gfx_cmd_buffer_aux_object(buffer, GFX_BLIT_AUX_MIPMAP, &object);
    return status != 0 ? status : gfx_blit_mipmaps_record(object, buffer, view, flag);
}

namespace {

// What tests are shown of each record-form blit recorded (NULL: none).
struct gfxp_blit_observer {
    gfx_blit_observer_fn fn;
    void *data;
};
gfxp_blit_observer gfxp_blits = {nullptr, nullptr};

bool gfxp_is_image(const cobj_instance *instance)
{
    return instance != nullptr && instance->ops.copy == cobj_image_copy;
}

} // namespace

uint32_t gfx_cmd_blit_image(gfx_command_buffer *buffer, const gfx_blit_record *record)
{
    const auto *source = static_cast<const cobj_instance *>(record->source);
    const auto *destination = static_cast<const cobj_instance *>(record->destination);
    if (!gfxp_is_image(source) || !gfxp_is_image(destination))
        return GFX_STATUS_FAILED;
    gfx_instance_view sides[2];
    gfx_instance_view_fill(&sides[0], reinterpret_cast<const cobj_image_instance *>(source),
                           record->resolve != 0 ? record->samples : 1);
    gfx_instance_view_fill(&sides[1], reinterpret_cast<const cobj_image_instance *>(destination), 1);

    // The record's boxes are {x0, y0, x1, y1} with exclusive ends, reversed
    // where the blit mirrors.
    gfx_blit_image_region region;
    memset(&region, 0, sizeof region);
    region.aspect = record->region.aspects;
    region.layer_count = 1;
    const gfx_rect &from = record->region.source, &to = record->region.destination;
    const int32_t boxes[2][2][3] = {{{from.x0, from.y0, 0}, {from.x1, from.y1, 1}},
                                    {{to.x0, to.y0, 0}, {to.x1, to.y1, 1}}};
    memcpy(region.source, boxes[0], sizeof region.source);
    memcpy(region.destination, boxes[1], sizeof region.destination);
    const uint8_t filter = record->linear != 0 ? 0 : 1;

    uint32_t status;
    if (record->resolve != 0)
        status = gfx_cmd_blit_framebuffer(buffer, &sides[0].image, &sides[1].image, &sides[0].view, &sides[1].view, 1,
                                          &region, filter);
    else
        status = gfx_cmd_blit_image(buffer, &sides[0].image, &sides[1].image, sides[0].surfaces, sides[1].surfaces, 1,
                                    &region, filter, 0);
    if (status == 0 && gfxp_blits.fn != nullptr)
        gfxp_blits.fn(record, gfxp_blits.data);
    return status;
}

void gfx_cmd_set_blit_observer(gfx_blit_observer_fn fn, void *data)
{
    gfxp_blits = {fn, data};
}
