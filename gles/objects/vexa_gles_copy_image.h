#ifndef VEXA_GLES_COPY_IMAGE_H
#define VEXA_GLES_COPY_IMAGE_H

// glCopyImageSubData: the two ends of a copy as the validation fills them,
// and the GPU copy between them on the transfer batch.

#include <stdint.h>

#include "surfaces/vexa_cobj.h"

struct gfx_image_desc;
struct gfx_surface_desc;
struct gles_cmd_batch;
struct gles_context;
struct gles_image;
struct gles_renderbuffer;
struct gles_texture;

struct gles_copy_image_endpoint {
    uint32_t target;
    uint32_t name;
    int32_t level;
    int32_t x, y, z;
    uint32_t samples;
    uint32_t bytes_per_block;
    uint8_t whole_image; // the destination's copy covers its whole image
    uint32_t block_width, block_height, block_depth;
    cobj_format format;
    gles_renderbuffer *renderbuffer; // retained, for GL_RENDERBUFFER
    uint32_t kind;                   // the texture kind while validating
    gles_texture *texture;           // retained, for texture targets
};

// Endpoint 0 is the source, 1 the destination (checked against the
// source). False after the GL error was recorded, or without an error when
// the region holds no destination texel; what the endpoint looked up is
// held either way, for gles_copy_image_release_endpoints.
bool gles_copy_image_validate_endpoint(gles_context *ctx, uint32_t index, gles_copy_image_endpoint pair[2],
                                       int32_t width, int32_t height, int32_t depth);
void gles_copy_image_release_endpoints(gles_context *ctx, gles_copy_image_endpoint pair[2]);
// The image of `layer` (a layer-face for cube maps) of the endpoint's
// level, *index set to its image index; NULL past the texture's images.
gles_image *gles_copy_image_endpoint_get_image(const gles_copy_image_endpoint *endpoint, uint32_t layer,
                                               uint32_t *index);
// Describes `layers` layers of the endpoint for the copy, the instances
// kept by the batch and ordered after the images' earlier work. False
// after the GL error was recorded.
bool gles_copy_image_describe_endpoint(gles_context *ctx, gles_cmd_batch *batch, const gles_copy_image_endpoint *e,
                                       uint8_t destination, uint32_t layers, gfx_image_desc *image,
                                       gfx_surface_desc *surfaces);
// Records the copy of width x height x depth from the source to the
// destination and submits it; errors are recorded.
void gles_copy_image_back_end(gles_context *ctx, gles_copy_image_endpoint pair[2], int32_t width, int32_t height,
                              int32_t depth);

#endif
