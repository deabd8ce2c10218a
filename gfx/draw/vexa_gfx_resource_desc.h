#ifndef VEXA_GFX_RESOURCE_DESC_H
#define VEXA_GFX_RESOURCE_DESC_H

// The hardware descriptors of samplers, image views and buffer views that
// fill the element arrays of the sampler, texture and storage-image kinds:
// the 32-byte sampler descriptor, the texture descriptor with its surface
// payload, and the three parts of a storage image (buffer descriptor pair,
// attribute descriptor, size record), also used for buffers read as images.

#include <stddef.h>
#include <stdint.h>

#include "gfx/core/vexa_gfx_surface_desc.h"
#include "surfaces/vexa_cobj_hw_format.h"
#include "surfaces/vexa_gfx_descriptors.h"

struct gfx_device;

// Filters, mipmap modes and wrap modes as the API numbers them.
#define GFX_FILTER_NEAREST 0u
#define GFX_MIPMAP_NONE 0u
#define GFX_MIPMAP_LINEAR 1u
#define GFX_MIPMAP_BASE_ONLY 2u // sample level 0 only

struct gfx_sampler_params {
    uint8_t mag_filter;
    uint8_t min_filter;
    uint8_t mipmap_mode;
    uint8_t wrap_s, wrap_t, wrap_r; // 0 to 4
    uint8_t compare_func;           // 0 to 7
    uint8_t reserved0;
    float min_lod;
    float max_lod;
    float lod_bias;
    uint8_t anisotropy_enable;
    uint8_t texel_coords; // coordinates in texels rather than 0 to 1
    uint8_t cube_seamless;
    uint8_t reserved1;
    float max_anisotropy;
    uint32_t border[4];
    uint32_t border_kind; // set with the border colour
    uint8_t reserved2[16];
};
static_assert(sizeof(gfx_sampler_params) == 64, "sampler parameters are compared and copied as 64 bytes");
static_assert(offsetof(gfx_sampler_params, border) == 28, "border colour and its word are 20 bytes at 28");

#define GFX_SAMPLER_DESC_BYTES 32u

// The hardware descriptor and the parameters it was built from.
struct gfx_sampler_record {
    uint8_t desc[GFX_SAMPLER_DESC_BYTES];
    gfx_sampler_params params;
};

// Bits of the descriptor that the parameters do not name keep their value.
void gfx_sampler_desc_build(gfx_sampler_record *record, const gfx_sampler_params *params);

// View types of the descriptor builders.
#define GFX_VIEW_1D 0u
#define GFX_VIEW_2D 1u
#define GFX_VIEW_3D 2u
#define GFX_VIEW_CUBE 3u

// Memory layout codes: linear, interleaved, and the block-compressed
// framebuffer layout.
#define GFX_LAYOUT_LINEAR 0u
#define GFX_LAYOUT_INTERLEAVED 1u
#define GFX_LAYOUT_BLOCK_COMPRESSED 12u

// Aspects.
#define GFX_ASPECT_COLOUR 1u
#define GFX_ASPECT_DEPTH 2u
#define GFX_ASPECT_STENCIL 4u

// An image view as the builders read it. `surfaces` holds levels x
// surfaces_per_level plane sets (entry layer x levels + level), whose planes
// start at layer 0 of the range the view's first layer selects.
struct gfx_image_view_desc {
    uint8_t view_type; // GFX_VIEW_*
    uint8_t aspect;
    uint8_t layout;  // GFX_LAYOUT_*
    uint16_t format; // format id
    uint32_t width, height, depth;
    uint32_t layers; // cubes for cube views
    uint32_t levels;
    uint32_t samples;
    uint32_t surfaces_per_level;
    uint32_t first_level;
    uint32_t first_layer;
    const gfx_plane_set *const *surfaces;
    uint8_t per_plane; // the aspect selects the plane of each set
    uint8_t swizzle[4];
    // Two-dimensional multi-plane views sampling a part of the image.
    uint8_t crop_enabled;
    uint32_t crop_x, crop_y, crop_width, crop_height;
    const cobj_yuv_sampler_info *conversion; // multi-plane conversion, or NULL
};

// The texture descriptor with the driver's header: extents - 1 (width,
// height, depth or layers), the level count at 16 and the sample count at 18.
struct gfx_texture_desc_record {
    uint16_t extent_m1[3];
    uint16_t reserved[5];
    uint16_t levels;
    uint16_t samples;
    gfx_texture_descriptor hw;
};
static_assert(offsetof(gfx_texture_desc_record, levels) == 16 && offsetof(gfx_texture_desc_record, hw) == 20,
              "the texture descriptor follows a 20-byte header");

// Where the surface payload goes: CPU and GPU view of the same memory.
struct gfx_texture_payload {
    uint8_t *cpu;
    uint64_t gpu_address;
    uint64_t size;
};

// Bytes of payload the view needs.
uint64_t gfx_texture_payload_size(const gfx_image_view_desc *view);
// `payload` NULL or too small: the descriptor carries no payload address
// and nothing is written to it.
void gfx_texture_desc_build(gfx_texture_desc_record *record, const gfx_image_view_desc *view,
                            const gfx_texture_payload *payload);

#define GFX_IMAGE_BUFFER_BYTES 32u

struct gfx_storage_image_record {
    uint8_t buffer[GFX_IMAGE_BUFFER_BYTES]; // descriptor and its continuation
    uint64_t attribute;
    uint32_t size_m1[3];
};

// `offset_override`: `offset` replaces the aspect's byte offset.
void gfx_storage_image_desc_build(gfx_storage_image_record *record, const gfx_image_view_desc *view,
                                  const void *reserved, bool offset_override, uint32_t offset);

struct gfx_buffer_view_desc {
    uint8_t view_type; // GFX_VIEW_*
    uint8_t layout;    // GFX_LAYOUT_LINEAR or GFX_LAYOUT_INTERLEAVED
    uint16_t format;
    uint16_t element_format;
    uint32_t size;
    uint64_t address; // 64-byte aligned
    uint32_t width, height, depth;
    uint32_t row_stride;
    uint32_t slice_stride;
};

void gfx_texel_buffer_desc_build(gfx_storage_image_record *record, const gfx_buffer_view_desc *view);
// Unbound image units and placeholder attributes.
void gfx_buffer_desc_init_null(gfx_storage_image_record *record, const gfx_device *device);

// Private: the "size - 1" fields of descriptors; an empty extent stores 0.
uint32_t gfxp_minus_one(uint32_t v);

#endif
