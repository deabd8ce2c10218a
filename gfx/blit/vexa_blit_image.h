#ifndef VEXA_BLIT_IMAGE_H
#define VEXA_BLIT_IMAGE_H

// What the blit engine records for image blits and mipmap generation into a
// command buffer's job chains.

#include <stdint.h>

struct gfx_command_buffer;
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

// Records one blit pass with the image-blit object -> 0 or the status.
uint32_t gfx_blit_image_pass(void *object, gfx_command_buffer *buffer, const gfx_image_desc *source,
                             const gfx_image_desc *destination, const gfx_blit_pass *pass);
// Records the levels after the view's first from the one before each, with
// the mipmap object -> 0 or the status.
uint32_t gfx_blit_mipmaps_record(void *object, gfx_command_buffer *buffer, const gfx_image_view *view, uint8_t flag);

#endif
