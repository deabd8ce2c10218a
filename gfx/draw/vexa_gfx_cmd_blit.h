#ifndef VEXA_GFX_CMD_BLIT_H
#define VEXA_GFX_CMD_BLIT_H

// Command-buffer blits and mipmap generation through the blit engine's
// auxiliary objects.

#include <stdint.h>

#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/blit/vexa_blit_image.h"

struct gfx_command_buffer;
struct gfx_image_desc;
struct gfx_image_view;
struct gfx_surface_desc;

// A blit region as the caller gives it: per axis a start and an end that
// may come in either order (an end below its start mirrors).
struct gfx_blit_image_region {
    uint8_t aspect; // GFX_ASPECT_*
    uint32_t source_level;
    uint32_t source_layer;
    uint32_t destination_level;
    uint32_t destination_layer;
    uint32_t layer_count;
    int32_t source[2][3];
    int32_t destination[2][3];
};

#define GFX_BLIT_MAX_PASSES 2u

// The passes of one region: the destination put in order along each axis
// with the source reversed where it was not, and depth-and-stencil regions
// of a combined format split into a stencil then a depth pass -> the pass
// count.
uint32_t gfx_blit_region_passes(const gfx_blit_image_region *region, uint16_t source_format,
                                uint16_t destination_format, uint8_t linear, gfx_blit_pass passes[GFX_BLIT_MAX_PASSES]);

// Puts each region's passes in order and records them with the auxiliary
// object of `kind` -> 0, 2 when the object cannot be made, or the first
// pass's failure.
typedef uint32_t (*gfx_blit_pass_fn)(void *object, gfx_command_buffer *buffer, const gfx_blit_pass *pass,
                                     const void *data);
uint32_t gfx_blit_regions_record(gfx_command_buffer *buffer, gfx_blit_aux_kind kind, const gfx_image_desc *source,
                                 const gfx_image_desc *destination, uint32_t region_count,
                                 const gfx_blit_image_region *regions, uint8_t filter, gfx_blit_pass_fn record,
                                 const void *data);

// The surface description of an image's layer and level in its surface
// array (NULL without an array).
const gfx_surface_desc *gfx_image_surface(const gfx_image_desc *image, gfx_surface_desc *const *surfaces,
                                          uint32_t layer, uint32_t level);

// Blits every region with the image-blit helper, one pass per aspect,
// destination layer and slice -> 0, 2 when the object cannot be made, a
// subresource is missing or a pass has no program, or the first pass's
// failure. `filter` 0 is linear; `transpose` exchanges x and y. The
// surface arrays hold each image's layers and levels. (The record form
// beside the render pass operations serves the GLES framebuffer blit until
// that moves here.)
uint32_t gfx_cmd_blit_image(gfx_command_buffer *buffer, const gfx_image_desc *source, const gfx_image_desc *destination,
                            gfx_surface_desc *const *source_surfaces, gfx_surface_desc *const *destination_surfaces,
                            uint32_t region_count, const gfx_blit_image_region *regions, uint8_t filter,
                            uint8_t transpose);
// Resolves the region ({x, y} and the extent, at the views' first level) of
// every level both views hold and every layer of the source view's range
// into the destination view -> 0, 2 when the object cannot be made, or the
// first pass's failure (3 for a subresource a view lacks).
uint32_t gfx_cmd_resolve_image(gfx_command_buffer *buffer, const gfx_image_view *source,
                               const gfx_image_view *destination, int32_t x, int32_t y, uint32_t width,
                               uint32_t height);
// Nothing to do, and nothing made, for a view of one level.
uint32_t gfx_cmd_generate_mipmaps(gfx_command_buffer *buffer, const gfx_image_view *view, uint8_t flag);

#endif
