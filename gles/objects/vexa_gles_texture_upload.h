#ifndef VEXA_GLES_TEXTURE_UPLOAD_H
#define VEXA_GLES_TEXTURE_UPLOAD_H

// Texel uploads into texture images: the one writer behind every upload
// (client memory, a pixel unpack buffer or the read framebuffer), its
// per-image and per-layer forms used inside a texture update, paletted
// images, and what the writer needs of the GPU-copy code.

#include <GLES3/gl32.h>
#include <stdint.h>

#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "surfaces/vexa_cobj.h"

struct cdeps_tracker;
struct cmar_event;
struct gles_context;
struct gles_texture;
struct gles_upload_buffer;

// A copy's source or destination rectangle as two corners; a corner pair
// with x0 > x1 or y0 > y1 mirrors the copy.
struct gles_copy_corners {
    int32_t x0, y0, x1, y1;
};

// The corners the GPU copy reads the source rectangle through, for the read
// framebuffer's rotation (quarter turns) and y-flip.
gles_copy_corners gles_texture_rotated_corners(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rotation,
                                               uint8_t y_flip);
// A CPU view of a width x height linear source turned the same way: the
// start moves and the strides change sign or swap. Strides in bits.
cobj_host_image gles_texture_rotated_source(const cobj_host_image *source, uint32_t width, uint32_t height,
                                            uint32_t rotation, uint8_t y_flip);

// The surface instance written (retained; with *event the upload's event,
// retained, when the write completes later), or NULL after the GL error
// was recorded. For the read framebuffer `source` is a cobj_region of the
// read attachment and `unpack_tracker` its tracker.
cobj_instance *gles_texture_write_region(gles_context *ctx, cobj_template *surface, int32_t x, int32_t y, int32_t z,
                                         uint32_t width, uint32_t height, uint32_t depth, cdeps_tracker *tracker,
                                         gles_spf transfer, const void *source, uint32_t source_kind,
                                         cdeps_tracker *unpack_tracker, cmar_event **event);
// The writer for one image of a texture: an upload event is left on the
// level storage and the image takes the frame counter as its stamp.
cobj_instance *gles_texture_sub_image_2d(gles_context *ctx, gles_texture *texture, uint32_t index,
                                         cobj_template *surface, int32_t x, int32_t y, uint32_t width, uint32_t height,
                                         cdeps_tracker *tracker, gles_spf transfer, const void *source,
                                         uint32_t source_kind, cdeps_tracker *unpack_tracker);
cobj_instance *gles_texture_sub_image_3d(gles_context *ctx, gles_texture *texture, uint32_t index,
                                         cobj_template *surface, int32_t x, int32_t y, int32_t z, uint32_t width,
                                         uint32_t height, uint32_t depth, cdeps_tracker *tracker, gles_spf transfer,
                                         const void *source, uint32_t source_kind, cdeps_tracker *unpack_tracker);
// A region of one image of the texture, the stencil part of depth32f-stencil8
// data first into its own surface, and the template slot rewritten. 1
// written, 0 after the GL error was recorded; *changed tells whether the
// slot changed.
uint32_t gles_texture_write_image(gles_context *ctx, gles_texture *texture, uint32_t index, const int32_t at[3],
                                  const uint32_t size[3], gles_spf transfer, const void *source, uint32_t source_kind,
                                  cdeps_tracker *unpack_tracker, uint8_t *changed);
// A region of `layers` layers (layer-faces of a cube map array) from
// `first_layer` on, one layer image of the source each. 1 written, 0 after
// the GL error was recorded; *changed tells whether a template slot changed.
uint32_t gles_texture_sub_image_layers(gles_context *ctx, gles_texture *texture, uint32_t level, int32_t x, int32_t y,
                                       uint32_t first_layer, uint32_t width, uint32_t height, uint32_t layers,
                                       gles_spf transfer, const void *source, uint32_t source_kind,
                                       cdeps_tracker *unpack_tracker, uint8_t *changed);

// The source of a layered upload, stepped one layer image at a time: client
// memory by pointer, an unpack buffer by offset.
struct gles_layer_source {
    const void *data; // what the writer is handed
    gles_unpack_source unpack;
    uint32_t kind;
    uint64_t stride;
};
void gles_layer_source_init(gles_layer_source *out, gles_context *ctx, gles_spf transfer, uint32_t width,
                            uint32_t height, const void *source, uint32_t source_kind);
void gles_layer_source_next(gles_layer_source *source);

// Bytes a GL_PALETTE* image of `levels` levels (level 0 and -level more)
// takes: the palette, then every level's indices.
uint64_t gles_paletted_image_size(gles_spf format, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels);
// The destroy function of the paletted upload copy.
void gles_upload_buffer_free(gles_upload_buffer *block);

// Clips a copy's source rectangle to a framebuffer of width x height: what
// lies left of or below the origin and past the far edges is cut off; the
// width and height never go below 0.
void gles_clip_copy_rect(int32_t *x, int32_t *y, int32_t *width, int32_t *height, int32_t framebuffer_width,
                         int32_t framebuffer_height);
// Copies the rectangle at (x, y) of the read framebuffer into image `index`
// of the texture at (xoffset, yoffset, z), inside a texture update. 1 when
// a template slot changed (or mipmaps were made), 0 otherwise; errors are
// recorded.
uint8_t gles_texture_copy_from_framebuffer(gles_context *ctx, gles_texture *texture, uint32_t index, int32_t xoffset,
                                           int32_t yoffset, int32_t z, int32_t x, int32_t y, int32_t width,
                                           int32_t height);

// What the writer uses of the GPU-copy code. Writes the host image into the
// region after advancing the instance's content version: 0, 1 out of CPU
// memory, or the conversion's code; *event when the write finishes later.
uint32_t gles_image_write_region_versioned(gles_context *ctx, const cobj_host_image *source,
                                           const cobj_region *destination, uint8_t raw_blocks, cmar_event **event);
// An instance the CPU may read the GPU's writes of: 0 with *out retained,
// or a status.
uint32_t gles_image_get_readable_instance(gles_context *ctx, cobj_instance *instance, cdeps_tracker *tracker,
                                          cobj_instance **out);
// Draws the source rectangle into a new instance of the destination surface
// (returned retained), or NULL.
cobj_instance *gles_blit_from_framebuffer(gles_context *ctx, cobj_instance *source, gles_copy_corners source_rect,
                                          uint32_t source_layer, cdeps_tracker *source_tracker,
                                          cobj_template *destination, gles_copy_corners destination_rect,
                                          uint32_t destination_layer, cdeps_tracker *destination_tracker,
                                          uint32_t rotation, uint8_t y_flip);

#endif
