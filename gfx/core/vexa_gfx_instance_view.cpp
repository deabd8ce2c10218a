// Image instances of surface objects as the back end's images and views.

#include "gfx/core/vexa_gfx_instance_view.h"

#include <string.h>

#include "gfx/draw/vexa_gfx_resource_desc.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

// Turns one surface-object image instance into an image, a surface description and a view that
// point at one another inside the same record, so a filled record must stay at its address. The
// fill comes first and makes a view without descriptors. The texture step then marks the image for
// texture use and has the view built again from the same image and surface. Filling zeroes the
// view without releasing it, so a view that holds descriptor memory has to be released before the
// record is filled again.
void gfx_instance_view_fill(gfx_instance_view *side, const cobj_image_instance *instance, uint8_t samples)
{
    gfx_image_desc_clear(&side->image);
    gfx_surface_desc_clear(&side->surface);
    uint8_t layout = 0;
    side->image.format = cobj_gpu_format_from_format(instance->format, &layout);
    side->image.layout = layout;
    side->image.kind = GFX_IMAGE_KIND_2D;
    side->image.width = instance->width;
    side->image.height = instance->height;
    side->image.samples = samples != 0 ? samples : 1;
    side->image.descriptions_per_layer = 1;
    gfx_surface_desc &s = side->surface;
    s.width = instance->width;
    s.height = instance->height;
    s.depth = 1;
    s.samples = side->image.samples;
    const uint32_t planes = cobj_format_get_plane_count(&instance->format);
    // Bounded by the format's plane count and by the room in the description; planes past either
    // limit are not described.
    for (uint32_t i = 0; i < planes && i < GFX_PLANES; i++) {
        const cobj_memory_range &range = instance->planes[i];
        gfx_plane &plane = s.colour.planes[i];
        // The plane starts at the range's base plus its offset: base 0x10000 with offset 0x400
        // gives 0x10400.
        plane.address = range.address + range.offset;
        plane.size = uint32_t(range.size);
        plane.row_stride = uint32_t(range.row_stride);
        plane.layer_stride = range.slice_stride;
    }
    side->surfaces[0] = &side->surface;
    memset(&side->view, 0, sizeof side->view);
    gfx_image_view &v = side->view;
    v.format = side->image.format;
    v.image = &side->image;
    v.width = instance->width;
    v.height = instance->height;
    v.range.aspect = GFX_ASPECT_COLOUR;
    v.range.level_count = 1;
    v.range.layer_count = 1;
    v.levels = 1;
    v.surfaces = side->surfaces;
    v.surface_count = 1;
}

uint32_t gfx_instance_view_texture(gfx_instance_view *side, gfx_backend_context *context,
                                   const gfx_host_allocator *allocator)
{
    // Set before the create call, which is handed this image and goes by its format flags when
    // choosing descriptors.
    side->image.format_flags |= GFX_IMAGE_USE_TEXTURE;
    const gfx_subresource_range range = {GFX_ASPECT_COLOUR, 0, 1, 0, 1};
    return gfx_image_view_create(&side->view, context, &side->image, side->image.format, side->image.format, &range,
                                 nullptr, &side->surface, GFX_IMAGE_VIEW_2D, allocator, nullptr, nullptr, 0);
}
