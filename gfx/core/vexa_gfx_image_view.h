#ifndef VEXA_GFX_IMAGE_VIEW_H
#define VEXA_GFX_IMAGE_VIEW_H

// A view of an image (a texture binding, an attachment, a copy source): the
// surface descriptions it covers in the order the GPU expects them, and the
// texture and storage-image descriptors that samplers and image units read.

#include <stdint.h>

#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_surface_desc.h"
#include "gfx/draw/vexa_gfx_resource_desc.h"

// View types.
#define GFX_IMAGE_VIEW_1D 0u
#define GFX_IMAGE_VIEW_2D 1u
#define GFX_IMAGE_VIEW_3D 2u
#define GFX_IMAGE_VIEW_CUBE 3u
#define GFX_IMAGE_VIEW_1D_ARRAY 4u
#define GFX_IMAGE_VIEW_2D_ARRAY 5u
#define GFX_IMAGE_VIEW_CUBE_ARRAY 6u

// Combined depth/stencil formats and the formats of their aspects.
#define GFX_FORMAT_D24S8 156u
#define GFX_FORMAT_D32S8 157u
#define GFX_FORMAT_D24_ASPECT 151u
#define GFX_FORMAT_D32_ASPECT 152u
#define GFX_FORMAT_S8_ASPECT 153u

// Whether the format holds both depth and stencil, and the format one
// aspect of it is seen through (other formats: themselves).
bool gfx_format_is_depth_stencil(uint16_t format);
uint16_t gfx_format_aspect(uint16_t format, uint32_t aspect);

struct gfx_subresource_range {
    uint8_t aspect; // GFX_ASPECT_*
    uint32_t first_level;
    uint32_t level_count;
    uint32_t first_layer;
    uint32_t layer_count; // faces for cube views
};

struct gfx_image_view {
    uint8_t type;    // GFX_IMAGE_VIEW_*
    uint16_t format; // after the aspect's choice
    const gfx_image_desc *image;
    uint32_t width;
    uint32_t height;
    gfx_subresource_range range;
    uint32_t levels;
    gfx_surface_desc **surfaces; // layer x levels + level
    uint32_t surface_count;
    gfx_host_allocator allocator;
    gfx_texture_desc_record texture;
    gfx_storage_image_record storage;
    gfx_memory texture_memory;
    gfx_memory storage_memory;
};

// `view` is cleared first: release a view before creating another in it.
// `size` (optional): the width and height of the view's first level in
// place of its first surface's. `out_format` (optional) receives the format
// the descriptors were built with. `storage`: build the storage-image
// descriptor even when the image's format flags do not ask for one.
// 0; 2 when an array cannot be allocated; 3 for a view type, range or
// allocator that cannot describe a view; else the descriptor memory's
// status. The view keeps what it holds on failure for
// gfx_image_view_release.
uint32_t gfx_image_view_create(gfx_image_view *view, gfx_backend_context *context, const gfx_image_desc *image,
                               uint16_t view_format, uint16_t image_format, const gfx_subresource_range *range,
                               const uint32_t *size, gfx_surface_desc *surfaces, uint8_t view_type,
                               const gfx_host_allocator *allocator, const gfx_host_allocator *temp_allocator,
                               uint16_t *out_format, uint8_t storage);
void gfx_image_view_clear(gfx_image_view *view);
void gfx_image_view_release(gfx_image_view *view);

// Entries a view needs no temporary allocation for.
#define GFX_IMAGE_VIEW_INLINE_ENTRIES 16u

#endif
