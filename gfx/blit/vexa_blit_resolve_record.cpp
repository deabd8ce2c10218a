// The command buffer's passes of the resolve helper: the resolve of a
// render pass's attachments layer by layer and level by level, and the
// framebuffer blit between images of any sample counts, each a
// gfx_resolve_parameters record driven through prepare, requirement,
// reservation, emission and commit.

#include <string.h>

#include "gfx/blit/vexa_blit_image.h"
#include "gfx/blit/vexa_blit_resolve_pass.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_image_view.h"

namespace {

// The subresource of a view's layer and level with its planes moved to the
// layer's slice when the view is of a volume -> false when the view lacks
// it (or the volume that slice).
bool gfxp_surface(const gfx_image_view *view, uint32_t layer, uint32_t level, uint8_t aspect,
                  const gfx_surface_desc **surface, gfx_surface_view *out)
{
    const uint32_t levels = view->levels != 0 ? view->levels : 1;
    const bool volume = view->image != nullptr && view->image->kind == GFX_IMAGE_KIND_3D;
    const uint64_t index = (volume ? 0 : uint64_t(layer) * levels) + level;
    if (view->surfaces == nullptr || level >= levels || index >= view->surface_count ||
        view->surfaces[index] == nullptr)
        return false;
    const gfx_surface_desc *s = view->surfaces[index];
    // A slice past the volume's depth is memory the view does not own.
    if (volume && uint64_t(layer) + view->range.first_layer >= (s->depth != 0 ? s->depth : 1))
        return false;
    const uint16_t format = view->image != nullptr ? view->image->format : view->format;
    // A combined format keeps its stencil in planes of its own.
    const bool stencil = aspect == GFX_ASPECT_STENCIL &&
                         (gfx_format_is_depth_stencil(format) || gfx_format_is_depth_stencil(view->format));
    const gfx_plane_set &set = stencil ? s->stencil : s->colour;
    memset(out, 0, sizeof *out);
    memcpy(out->planes, set.planes, sizeof out->planes);
    memcpy(out->layout, set.layout, sizeof set.layout);
    if (volume)
        for (gfx_plane &plane : out->planes)
            plane.address += uint64_t(int64_t(layer + view->range.first_layer) * plane.layer_stride);
    *surface = s;
    return true;
}

uint32_t gfxp_extent(uint32_t surface, uint32_t view, uint32_t level)
{
    if (surface != 0)
        return surface;
    const uint32_t shifted = level < 32 ? view >> level : 0;
    return shifted != 0 ? shifted : 1;
}

uint8_t gfxp_fbd_layout(const gfx_image_view *view)
{
    const uint32_t layout = view->image != nullptr ? view->image->layout : GFX_LAYOUT_LINEAR;
    return uint8_t(layout == GFX_LAYOUT_BLOCK_COMPRESSED ? GFX_FBD_COMPRESSED
                   : layout == GFX_LAYOUT_INTERLEAVED    ? GFX_FBD_TILED
                                                         : GFX_FBD_LINEAR);
}

// What both kinds of pass take from their views beside the rectangles.
void gfxp_common(const gfx_image_view *source, const gfx_image_view *destination, uint8_t aspect,
                 gfx_resolve_parameters *p)
{
    p->aspect = p->preload_aspect = aspect;
    // Nothing waits on a word of the command buffer's resolves.
    p->no_completion_word = 1;
    p->sample_count = source->image != nullptr && source->image->samples != 0 ? source->image->samples : 1;
    p->source_format = gfx_format_aspect(source->format, aspect);
    p->source_view_byte = source->image != nullptr ? uint8_t(source->image->layout) : 0;
    p->source_view_word = source->image != nullptr ? source->image->format_flags : 0;
    p->destination_header.format = gfx_format_aspect(destination->format, aspect);
    p->destination_header.layout = gfxp_fbd_layout(destination);
    p->destination_header.flags = GFX_VIEW_PRELOADABLE;
    p->destination_depth = 1;
}

uint8_t gfxp_view_aspect(const gfx_image_view *view)
{
    return view->range.aspect != 0 ? view->range.aspect : uint8_t(GFX_ASPECT_COLOUR);
}

} // namespace

bool gfx_resolve_pass_parameters(const gfx_resolve_pass *pass, gfx_resolve_parameters *p, uint32_t *status)
{
    *status = 0;
    memset(p, 0, sizeof *p);
    const uint8_t aspect = gfxp_view_aspect(pass->source);
    const gfx_surface_desc *s = nullptr, *d = nullptr;
    if (!gfxp_surface(pass->source, pass->layer, pass->level, aspect, &s, &p->source_surface) ||
        !gfxp_surface(pass->destination, pass->layer, pass->level, aspect, &d, &p->destination_view)) {
        *status = GFX_STATUS_FAILED;
        return false;
    }
    if (pass->width == 0 || pass->height == 0)
        return false;
    const uint32_t level = pass->level < 32 ? pass->level : 31;
    // The region at the level, cut to both subresources.
    const int64_t x0 = pass->x > 0 ? pass->x : 0, y0 = pass->y > 0 ? pass->y : 0;
    const int64_t x1 = int64_t(pass->x) + pass->width - 1, y1 = int64_t(pass->y) + pass->height - 1;
    if (x1 < 0 || y1 < 0)
        return false;
    const uint32_t width = gfxp_extent(d->width, pass->destination->width, level);
    const uint32_t height = gfxp_extent(d->height, pass->destination->height, level);
    const uint32_t source_width = gfxp_extent(s->width, pass->source->width, level);
    const uint32_t source_height = gfxp_extent(s->height, pass->source->height, level);
    const uint32_t max_x = (width < source_width ? width : source_width) - 1;
    const uint32_t max_y = (height < source_height ? height : source_height) - 1;
    const uint32_t rect[4] = {uint32_t(x0 >> level), uint32_t(y0 >> level), uint32_t(x1 >> level),
                              uint32_t(y1 >> level)};
    if (rect[0] > max_x || rect[1] > max_y)
        return false;
    const uint32_t cut[4] = {rect[0], rect[1], rect[2] < max_x ? rect[2] : max_x, rect[3] < max_y ? rect[3] : max_y};
    memcpy(p->source_rect, cut, sizeof cut);
    memcpy(p->destination_rect, cut, sizeof cut);
    gfxp_common(pass->source, pass->destination, aspect, p);
    p->destination_width = width;
    p->destination_height = height;
    return true;
}

bool gfx_resolve_blit_parameters(const gfx_image_view *source, const gfx_image_view *destination,
                                 const gfx_blit_pass *pass, uint32_t layer, int32_t slice, gfx_resolve_parameters *p,
                                 uint32_t *status)
{
    *status = 0;
    memset(p, 0, sizeof *p);
    const int32_t *s0 = pass->source[0], *s1 = pass->source[1];
    const int32_t *d0 = pass->destination[0], *d1 = pass->destination[1];
    for (uint32_t axis = 0; axis < 2; axis++) {
        if (s0[axis] < 0 || s1[axis] < 0 || d0[axis] < 0 || d1[axis] < 0) {
            *status = GFX_STATUS_FAILED;
            return false;
        }
    }
    const gfx_surface_desc *s = nullptr, *d = nullptr;
    const bool source_3d = source->image != nullptr && source->image->kind == GFX_IMAGE_KIND_3D;
    const bool destination_3d = destination->image != nullptr && destination->image->kind == GFX_IMAGE_KIND_3D;
    // Unscaled along z: a volume source reads the slice the destination's
    // meets, from its far end when the pass mirrors along z.
    const int32_t offset = slice - d0[2];
    const int32_t source_slice = s0[2] <= s1[2] ? s0[2] + offset : s0[2] - 1 - offset;
    const uint32_t source_layer = source_3d ? uint32_t(source_slice) : pass->source_layer + layer;
    const uint32_t destination_layer = destination_3d ? uint32_t(slice) : pass->destination_layer + layer;
    if ((source_3d && source_slice < 0) || (destination_3d && slice < 0) ||
        !gfxp_surface(source, source_layer, pass->source_level, pass->aspect, &s, &p->source_surface) ||
        !gfxp_surface(destination, destination_layer, pass->destination_level, pass->aspect, &d,
                      &p->destination_view)) {
        *status = GFX_STATUS_FAILED;
        return false;
    }
    if (d1[0] <= d0[0] || d1[1] <= d0[1] || s0[0] == s1[0] || s0[1] == s1[1])
        return false;
    // The source's corners in order, its ends less one; a reversed range
    // mirrors.
    const uint32_t rect[4] = {uint32_t(s0[0] < s1[0] ? s0[0] : s1[0]), uint32_t(s0[1] < s1[1] ? s0[1] : s1[1]),
                              uint32_t((s0[0] < s1[0] ? s1[0] : s0[0]) - 1),
                              uint32_t((s0[1] < s1[1] ? s1[1] : s0[1]) - 1)};
    const uint32_t out[4] = {uint32_t(d0[0]), uint32_t(d0[1]), uint32_t(d1[0] - 1), uint32_t(d1[1] - 1)};
    const uint32_t width = gfxp_extent(d->width, destination->width, pass->destination_level);
    const uint32_t height = gfxp_extent(d->height, destination->height, pass->destination_level);
    // The pass's framebuffer and texture are sized by the rectangles: past
    // a subresource's edge they would reach memory it does not own.
    if (out[2] >= width || out[3] >= height || rect[2] >= gfxp_extent(s->width, source->width, pass->source_level) ||
        rect[3] >= gfxp_extent(s->height, source->height, pass->source_level)) {
        *status = GFX_STATUS_FAILED;
        return false;
    }
    memcpy(p->source_rect, rect, sizeof rect);
    memcpy(p->destination_rect, out, sizeof out);
    p->flip = uint8_t((s0[0] > s1[0] ? GFX_RESOLVE_FLIP_X : 0) | (s0[1] > s1[1] ? GFX_RESOLVE_FLIP_Y : 0));
    gfxp_common(source, destination, pass->aspect, p);
    p->destination_width = width;
    p->destination_height = height;
    return true;
}

uint32_t gfx_blit_resolve_pass(void *object, gfx_command_buffer *buffer, const gfx_resolve_pass *pass)
{
    gfx_resolve_parameters p;
    uint32_t status = 0;
    if (!gfx_resolve_pass_parameters(pass, &p, &status))
        return status;
    return gfx_internal_op_pass(buffer, &gfx_resolve_op, object, &p);
}

uint32_t gfx_blit_framebuffer_pass(void *object, gfx_command_buffer *buffer, const gfx_image_view *source,
                                   const gfx_image_view *destination, const gfx_blit_pass *pass)
{
    if (source == nullptr || destination == nullptr)
        return GFX_STATUS_FAILED;
    const bool destination_3d = destination->image != nullptr && destination->image->kind == GFX_IMAGE_KIND_3D;
    const uint32_t layers = destination_3d ? 1 : (pass->layer_count != 0 ? pass->layer_count : 1);
    const int32_t z0 = pass->destination[0][2], z1 = pass->destination[1][2];
    const int32_t z_end = destination_3d ? (z1 > z0 ? z1 : z0 + 1) : z0 + 1;
    uint32_t status = 0;
    for (uint32_t l = 0; status == 0 && l < layers; l++) {
        for (int32_t z = z0; status == 0 && z < z_end; z++) {
            gfx_resolve_parameters p;
            if (gfx_resolve_blit_parameters(source, destination, pass, l, z, &p, &status))
                status = gfx_internal_op_pass(buffer, &gfx_resolve_op, object, &p);
        }
    }
    return status;
}
