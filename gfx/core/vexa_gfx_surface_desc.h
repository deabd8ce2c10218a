#ifndef VEXA_GFX_SURFACE_DESC_H
#define VEXA_GFX_SURFACE_DESC_H

// How the GPU back end sees an image: one surface description per layer and
// level, each with the plane sets of its colour (or depth) and stencil data,
// and the image description around them. The texture and pixel-format code
// fills them; the back end reads the fields named here.

#include <stdint.h>

#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_format_desc.h"

// One plane of a surface.
struct gfx_plane {
    uint64_t address;     // GPU address
    uint32_t size;        // bytes of one layer
    uint32_t row_stride;  // bytes between rows
    uint32_t flags;       // layout flags of a block-compressed surface
    int32_t layer_stride; // bytes between layers (or samples, or slices)
};

#define GFX_PLANES 3u

struct gfx_plane_set {
    gfx_plane planes[GFX_PLANES];
    uint64_t metadata[2]; // compression metadata addresses, 0 when not compressed
    uint32_t layout[5];
};

struct gfx_surface_desc {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t samples;
    gfx_plane_set colour; // colour or depth data
    gfx_plane_set stencil;
    gfx_memory memory;
};

// Image kinds.
#define GFX_IMAGE_KIND_1D 0u
#define GFX_IMAGE_KIND_2D 1u
#define GFX_IMAGE_KIND_3D 2u

// Format flags of an image: the uses that need a texture or a storage-image
// descriptor in its views.
#define GFX_IMAGE_USE_TEXTURE 0x284u
#define GFX_IMAGE_USE_STORAGE 0x88u
// Flag bit: the image is viewed as a storage image.
#define GFX_IMAGE_FLAG_STORAGE 0x2u
// Flag bit: each plane is addressed through a record of its own.
#define GFX_IMAGE_FLAG_DISJOINT 0x4u

struct gfx_image_desc {
    uint64_t size;
    uint32_t width;
    uint32_t height;
    uint8_t kind;
    uint8_t samples;
    uint32_t descriptor_count;       // 16-byte descriptor entries per view entry
    uint32_t descriptions_per_layer; // step between layers in the surface array
    uint64_t reserved64[3];          // kept by the texture code
    uint32_t layout;                 // memory layout code of the surfaces
    uint32_t reserved32;
    uint16_t format;
    uint32_t format_flags; // GFX_IMAGE_USE_*
    uint8_t flags;         // GFX_IMAGE_FLAG_*
    gfx_format_desc drm_format;
    uint8_t flags2;
};

void gfx_image_desc_clear(gfx_image_desc *image);
void gfx_surface_desc_clear(gfx_surface_desc *surface);

#endif
