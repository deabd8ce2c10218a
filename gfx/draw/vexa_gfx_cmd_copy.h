#ifndef VEXA_GFX_CMD_COPY_H
#define VEXA_GFX_CMD_COPY_H

// Image copies and framebuffer blits of a command buffer through the blit
// engine's copy-image and blit-and-resolve objects.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_cmd_blit.h"

struct gfx_command_buffer;
struct gfx_image_desc;
struct gfx_image_view;
struct gfx_surface_desc;

// A copy region: both images' level, first layer (or, for a
// three-dimensional image, the z offset) and offsets, and the extent in
// the source's texels.
struct gfx_copy_image_region {
    uint8_t aspect; // GFX_ASPECT_*
    uint32_t source_level;
    uint32_t source_layer;
    uint32_t destination_level;
    uint32_t destination_layer;
    uint32_t layer_count;
    int32_t source_offset[3];
    int32_t destination_offset[3];
    uint32_t extent[3];
};

// Surfaces are found at layer x descriptions_per_layer + level. Each pass
// of each layer (or slice) is one recording step of one copy record.
// -> 0, 2 when the object cannot be made, 3 for a negative offset or a
// surface the array lacks (the regions before it stay recorded), or the
// first step's failure. Regions with no width or height copy nothing.
uint32_t gfx_cmd_copy_image(gfx_command_buffer *buffer, const gfx_image_desc *source, const gfx_image_desc *destination,
                            gfx_surface_desc *const *source_surfaces, gfx_surface_desc *const *destination_surfaces,
                            uint32_t region_count, const gfx_copy_image_region *regions);

// Blits regions between two framebuffers' views with the blit and resolve
// object: the passes formed as gfx_cmd_blit_image forms them, each layer
// (or destination slice) one pass of the resolve helper, which reads the
// source per sample in a framebuffer of the source's sample count; levels
// and layers count within the views -> 0, 2 when the object cannot be
// made, 3 without views, for a negative corner, a rectangle past its
// subresource or a subresource a view lacks, or the first pass's failure.
uint32_t gfx_cmd_blit_framebuffer(gfx_command_buffer *buffer, const gfx_image_desc *source,
                                  const gfx_image_desc *destination, const gfx_image_view *source_view,
                                  const gfx_image_view *destination_view, uint32_t region_count,
                                  const gfx_blit_image_region *regions, uint8_t filter);

#endif
