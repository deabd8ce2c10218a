// Image copies and framebuffer blits.

#include "gfx/draw/vexa_gfx_cmd_copy.h"

#include <string.h>

#include "gfx/blit/vexa_blit_copy_image.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Texel footprint of one block of a format. A format that is neither compressed nor YUV counts as
// a 1 x 1 block with blocked false, which is how gfxp_copy_region knows to leave that side's
// extent in texels.
struct gfxp_block {
    uint32_t width, height;
    bool blocked; // compressed or packed YUV: extents count blocks
};

// A format without a description reads as flags 0 and so takes the plain 1 x 1 answer instead of
// failing.
gfxp_block gfxp_format_block(uint16_t format)
{
    const cobj_gpu_format_desc *desc = cobj_gpu_format_get_desc(format);
    const uint32_t flags = desc != nullptr ? desc->flags : 0;
    if ((flags & (COBJ_GPU_FORMAT_BLOCK_COMPRESSED | COBJ_GPU_FORMAT_YUV)) == 0)
        return {1, 1, false};
    const uint64_t size = cobj_gpu_format_get_block_size(&format, 0);
    // The block size comes packed, width in the low 32 bits and height in the high 32:
    // 0x0000000500000006 is 6 wide and 5 high. A zero half becomes 1 because gfxp_copy_region
    // divides by both.
    const uint32_t w = uint32_t(size), h = uint32_t(size >> 32);
    return {w != 0 ? w : 1, h != 0 ? h : 1, true};
}

// One aspect of a copy: the formats each side is copied as.
struct gfxp_copy_pass {
    uint8_t aspect;
    uint16_t source_format, destination_format;
};

// Combined formats copying both aspects go depth first, then stencil.
uint32_t gfxp_copy_passes(const gfx_copy_image_region *region, uint16_t source, uint16_t destination,
                          gfxp_copy_pass passes[2])
{
    const uint8_t both = GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL;
    // The split needs both aspect bits and a combined format on at least one side. A region naming
    // a single aspect takes the single pass below, even on a combined format.
    if (region->aspect == both && (gfx_format_is_depth_stencil(source) || gfx_format_is_depth_stencil(destination))) {
        for (uint32_t p = 0; p < 2; p++) {
            const uint8_t aspect = p == 0 ? GFX_ASPECT_DEPTH : GFX_ASPECT_STENCIL;
            passes[p] = {aspect, gfx_format_aspect(source, aspect), gfx_format_aspect(destination, aspect)};
        }
        return 2;
    }
    passes[0] = {region->aspect, gfx_format_aspect(source, region->aspect),
                 gfx_format_aspect(destination, region->aspect)};
    return 1;
}

// One side of a pass: a stencil pass reads the stencil planes; a slice of
// a three-dimensional image is whole layer strides into its level.
void gfxp_copy_side(gfx_copy_image_side *side, const gfx_image_desc *image, const gfx_surface_desc *surface,
                    const gfx_surface_desc *first, uint8_t aspect, uint16_t format, uint32_t slice,
                    const int32_t rect[4])
{
    for (uint32_t i = 0; i < 4; i++)
        side->rect[i] = uint32_t(rect[i]);
    side->aspect = aspect;
    side->width = surface->width;
    side->height = surface->height;
    side->format = format;
    side->layout = uint8_t(image->layout);
    side->image_flag = (image->flags & GFX_IMAGE_FLAG_STORAGE) != 0;
    side->disjoint = (image->flags & GFX_IMAGE_FLAG_DISJOINT) != 0;
    // The destination keeps the texels around the copied blocks.
    side->view_flags = GFX_VIEW_PRELOADABLE;
    const bool stencil = aspect == GFX_ASPECT_STENCIL;
    const gfx_plane_set &set = stencil ? surface->stencil : surface->colour;
    memcpy(side->view.planes, set.planes, sizeof side->view.planes);
    memcpy(side->view.layout, set.layout, sizeof set.layout);
    // Moves the request's own copy of plane 0, so the image's surface description stays as it was.
    // With a layer stride of 4096, slice 3 starts 12288 bytes in; slice 0, passed for images that
    // are not three-dimensional, changes nothing.
    side->view.planes[0].address += uint64_t(int64_t(set.planes[0].layer_stride) * slice);
    // The base view describes layer 0, level 0 of the image. Without that surface it keeps the
    // zeros the caller's memset gave the request.
    if (first != nullptr) {
        const gfx_plane_set &base = stencil ? first->stencil : first->colour;
        memcpy(side->base_view.planes, base.planes, sizeof side->base_view.planes);
        memcpy(side->base_view.layout, base.layout, sizeof base.layout);
    }
}

// Turns one region into helper passes, layer or slice outermost and aspect innermost. The caller
// has already dropped empty regions, which the inclusive rectangle ends rely on. A failure part
// way returns at once and leaves the passes before it recorded.
uint32_t gfxp_copy_region(gfx_command_buffer *buffer, gfx_copy_image_helper *helper, const gfx_image_desc *source,
                          const gfx_image_desc *destination, gfx_surface_desc *const *source_surfaces,
                          gfx_surface_desc *const *destination_surfaces, const gfx_copy_image_region &region)
{
    // All three axes are tested before anything of the region is recorded, z included for images
    // without depth. The offsets are later stored as unsigned values, where a negative one would
    // become huge.
    for (uint32_t a = 0; a < 3; a++)
        if (region.source_offset[a] < 0 || region.destination_offset[a] < 0)
            return GFX_STATUS_FAILED;
    const bool source_3d = source->kind == GFX_IMAGE_KIND_3D, destination_3d = destination->kind == GFX_IMAGE_KIND_3D;
    // A one-dimensional source copies one row.
    const uint32_t height = source->kind == GFX_IMAGE_KIND_1D && region.extent[1] == 0 ? 1 : region.extent[1];
    // The extent counts source texels; a side that counts blocks where the
    // other counts texels has its extent converted.
    const gfxp_block sb = gfxp_format_block(source->format), db = gfxp_format_block(destination->format);
    uint32_t sw = region.extent[0], sh = height, dw = sw, dh = sh;
    if (sb.blocked && !db.blocked) {
        // Rounds up so that a partly covered block is still copied: 10 texels across 4-wide blocks
        // give (10 + 3) / 4 = 3 destination texels.
        dw = (sw + sb.width - 1) / sb.width;
        dh = (sh + sb.height - 1) / sb.height;
    } else if (db.blocked && !sb.blocked) {
        // The opposite case: each source texel holds one destination block, so 3 texels into a
        // format of 4-wide blocks cover 12 destination texels. When both sides or neither are
        // blocked, the extent is used unchanged.
        dw = sw * db.width;
        dh = sh * db.height;
    }
    // A three-dimensional source is counted in slices, other sources in layers, where a layer
    // count of 0 means one.
    const uint32_t count = source_3d ? region.extent[2] : (region.layer_count != 0 ? region.layer_count : 1);
    gfxp_copy_pass passes[2];
    const uint32_t pass_count = gfxp_copy_passes(&region, source->format, destination->format, passes);
    const gfx_surface_desc *source_first = gfx_image_surface(source, source_surfaces, 0, 0);
    const gfx_surface_desc *destination_first = gfx_image_surface(destination, destination_surfaces, 0, 0);
    const int32_t sx = region.source_offset[0], sy = region.source_offset[1];
    const int32_t dx = region.destination_offset[0], dy = region.destination_offset[1];
    // Both corners are inclusive: offset 8 with width 16 gives 8 to 23.
    const int32_t source_rect[4] = {sx, sy, sx + int32_t(sw) - 1, sy + int32_t(sh) - 1};
    const int32_t destination_rect[4] = {dx, dy, dx + int32_t(dw) - 1, dy + int32_t(dh) - 1};
    for (uint32_t i = 0; i < count; i++) {
        // Each side steps by its own kind: a three-dimensional image keeps its layer and advances
        // the slice, while others advance the layer and keep slice 0. Copying three layers from
        // layer 2 to z offset 5 pairs layers 2, 3, 4 with slices 5, 6, 7.
        const uint32_t source_layer = source_3d ? region.source_layer : region.source_layer + i;
        const uint32_t destination_layer = destination_3d ? region.destination_layer : region.destination_layer + i;
        const gfx_surface_desc *s = gfx_image_surface(source, source_surfaces, source_layer, region.source_level);
        const gfx_surface_desc *d =
            gfx_image_surface(destination, destination_surfaces, destination_layer, region.destination_level);
        if (s == nullptr || d == nullptr)
            return GFX_STATUS_FAILED;
        const uint32_t source_slice = source_3d ? uint32_t(region.source_offset[2]) + i : 0;
        const uint32_t destination_slice = destination_3d ? uint32_t(region.destination_offset[2]) + i : 0;
        for (uint32_t p = 0; p < pass_count; p++) {
            gfx_copy_image_request request;
            // Clearing for each pass keeps a previous pass's planes out of the request and gives
            // the base views their empty default.
            memset(&request, 0, sizeof request);
            gfxp_copy_side(&request.source, source, s, source_first, passes[p].aspect, passes[p].source_format,
                           source_slice, source_rect);
            gfxp_copy_side(&request.destination, destination, d, destination_first, passes[p].aspect,
                           passes[p].destination_format, destination_slice, destination_rect);
            request.mode = buffer->protected_mode;
            const uint32_t status = gfx_internal_op_pass(buffer, &gfx_copy_image_op, helper, &request);
            if (status != 0)
                return status;
        }
    }
    return 0;
}

// The two views gfxp_framebuffer_pass needs, handed through the untyped data pointer of
// gfx_blit_regions_record.
struct gfxp_views {
    const gfx_image_view *source;
    const gfx_image_view *destination;
};

// Adapts gfx_blit_framebuffer_pass to the gfx_blit_pass_fn signature. `data` must point at a
// gfxp_views, as gfx_cmd_blit_framebuffer passes it.
uint32_t gfxp_framebuffer_pass(void *object, gfx_command_buffer *buffer, const gfx_blit_pass *pass, const void *data)
{
    const auto *views = static_cast<const gfxp_views *>(data);
    return gfx_blit_framebuffer_pass(object, buffer, views->source, views->destination, pass);
}

} // namespace

uint32_t gfx_cmd_copy_image(gfx_command_buffer *buffer, const gfx_image_desc *source, const gfx_image_desc *destination,
                            gfx_surface_desc *const *source_surfaces, gfx_surface_desc *const *destination_surfaces,
                            uint32_t region_count, const gfx_copy_image_region *regions)
{
    void *object = nullptr;
    // The helper is fetched once and shared by all regions. This happens before the regions are
    // looked at, so a failure here is returned even when there is nothing to copy, and the loop
    // condition then keeps the null helper from being used.
    uint32_t status = gfx_cmd_buffer_aux_object(buffer, GFX_BLIT_AUX_COPY_IMAGE, &object);
    gfx_copy_image_helper *helper = static_cast<gfx_copy_image_helper *>(object);
    for (uint32_t r = 0; status == 0 && r < region_count; r++) {
        const gfx_copy_image_region &region = regions[r];
        // Nothing to copy: no width, no rows of a source with rows, or no
        // slices of a three-dimensional source.
        if (region.extent[0] == 0 || (region.extent[1] == 0 && source->kind != GFX_IMAGE_KIND_1D) ||
            (region.extent[2] == 0 && source->kind == GFX_IMAGE_KIND_3D))
            continue;
        status = gfxp_copy_region(buffer, helper, source, destination, source_surfaces, destination_surfaces, region);
    }
    return status;
}

uint32_t gfx_cmd_blit_framebuffer(gfx_command_buffer *buffer, const gfx_image_desc *source,
                                  const gfx_image_desc *destination, const gfx_image_view *source_view,
                                  const gfx_image_view *destination_view, uint32_t region_count,
                                  const gfx_blit_image_region *regions, uint8_t filter)
{
    // Lives on this stack frame, so the recording callback may use it during the call below but
    // must not keep its address.
    const gfxp_views views = {source_view, destination_view};
    return gfx_blit_regions_record(buffer, GFX_BLIT_AUX_BLIT_RESOLVE, source, destination, region_count, regions,
                                   filter, gfxp_framebuffer_pass, &views);
}
