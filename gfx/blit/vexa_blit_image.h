#ifndef VEXA_BLIT_IMAGE_H
#define VEXA_BLIT_IMAGE_H

// What the blit engine records for image blits, mipmap generation, resolves
// and framebuffer blits into a command buffer's job chains (image copies:
// vexa_blit_copy_image.h).

#include <stdint.h>

#include "gfx/core/vexa_gfx_mem_requirements.h"
#include "gfx/core/vexa_gfx_surface_desc.h"

struct gfx_cmd_cursor;
struct gfx_command_buffer;
struct gfx_job_chain_list;
struct gfx_image_desc;
struct gfx_image_view;

// One pass of a blit region: both boxes as [start, end) per axis (x, y, z),
// the destination in order, the source reversed along the axes that
// mirror; one aspect.
struct gfx_blit_pass {
    int32_t source[2][3];
    int32_t destination[2][3];
    uint8_t aspect;
    uint32_t source_level;
    uint32_t source_layer;
    uint32_t destination_level;
    uint32_t destination_layer;
    uint32_t layer_count;
    uint8_t linear; // linear filtering
};

// Records the levels after the view's first from the one before each, with
// the mipmap object -> 0 or the status.
uint32_t gfx_blit_mipmaps_record(void *object, gfx_command_buffer *buffer, const gfx_image_view *view, uint8_t flag);

// One layer and level of a resolve: the region, given at the views' first
// level, shifted down to the level.
struct gfx_resolve_pass {
    const gfx_image_view *source;
    const gfx_image_view *destination;
    uint32_t layer; // within each view's layer range
    int32_t x, y;
    uint32_t width, height;
    uint32_t level; // within each view's levels
};
// Records one resolve layer with the blit and resolve object -> 0 (also
// when the region misses the level), 3 for a subresource a view lacks, or
// the pass's status.
uint32_t gfx_blit_resolve_pass(void *object, gfx_command_buffer *buffer, const gfx_resolve_pass *pass);

struct gfx_image_view;
// Records one framebuffer blit pass between views with the blit and
// resolve object, one resolve pass per layer (or destination slice) at the
// source's sample count; the pass's levels and layers count within the
// views -> 0, 3 for a negative corner or a subresource a view lacks, or the
// first pass's status.
uint32_t gfx_blit_framebuffer_pass(void *object, gfx_command_buffer *buffer, const gfx_image_view *source,
                                   const gfx_image_view *destination, const gfx_blit_pass *pass);

#endif
