#ifndef VEXA_GLES_FB_OBJECT_H
#define VEXA_GLES_FB_OBJECT_H

// What a framebuffer reads of the textures and renderbuffers attached to
// it: each object starts with a gles_fb_object whose operations table its
// kind fills, and hands out per-context images that list the attachment
// points naming them.

#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
#include "deps/vexa_cdeps.h"

struct gles_context;
struct gles_framebuffer;
struct gles_fb_attachment;

// Texture kinds (gles_texture_kind).
#define GLES_TEXTURE_KIND_2D 0u
#define GLES_TEXTURE_KIND_CUBE_MAP 1u
#define GLES_TEXTURE_KIND_EXTERNAL 2u
#define GLES_TEXTURE_KIND_3D 3u
#define GLES_TEXTURE_KIND_2D_ARRAY 4u
#define GLES_TEXTURE_KIND_2D_MULTISAMPLE 5u
#define GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY 6u
#define GLES_TEXTURE_KIND_CUBE_MAP_ARRAY 7u
#define GLES_TEXTURE_KIND_BUFFER 8u

// One entry of an image's framebuffer-attachment list.
struct gles_fb_attachment_node {
    cutils_list_node link;
    gles_framebuffer *framebuffer;
    gles_fb_attachment *point;
};

// A texture image or the image of a renderbuffer, as framebuffers see it.
struct gles_image {
    uint64_t format; // gles_format
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t samples;
    void *surface;
    void *surface_view;
    // Set for a depth-stencil image whose stencil lives apart.
    void *stencil_surface;
    void *stencil_view;
    cutils_list fb_attachments; // gles_fb_attachment_node, in attachment order
    // The texture side: the tracker reads and writes go to (its own, or the
    // context's common one of a surface shared with EGL), the stencil
    // surface's (made on demand), the frame counter at the last upload, and
    // the owning context.
    cdeps_tracker *tracker;
    cdeps_tracker *second_tracker;
    uint32_t frame_stamp;
    gles_context *context;
    cdeps_tracker own_tracker;
};

struct gles_fb_object;

struct gles_fb_object_ops {
    // The image at (layer, face, level), NULL when an index is outside the
    // object's counts or the image was never specified.
    gles_image *(*image)(gles_fb_object *object, uint32_t layer, uint32_t face, uint32_t level);
    // The same image, made empty when missing; 0 or the status.
    uint32_t (*attachment_image)(gles_fb_object *object, uint32_t level, uint32_t face, uint32_t layer,
                                 gles_image **out);
    // Re-derives the surface behind image `index` once a point lets it go.
    void (*refresh_image_surface)(gles_fb_object *object, uint32_t index);
    // Brings the per-context object up to date with its shared object.
    void (*sync)(gles_fb_object *object);
    void (*retain)(gles_fb_object *object);
    // Drops a point's reference; a texture outside the context's name cache
    // goes through the frame's deferred releases.
    void (*release)(gles_fb_object *object, gles_context *ctx);
    // Notes the event of a submitted frame that wrote image `index`, which
    // a later change of its storage layout waits for; 0 or the status.
    uint32_t (*record_frame_event)(gles_fb_object *object, uint32_t index, cmar_event *event);
};

struct gles_fb_object {
    const gles_fb_object_ops *ops;
    uint32_t kind; // a texture's gles_texture_kind
    uint32_t levels;
    uint32_t faces;
    uint32_t layers;
    uint8_t fixed_sample_locations;
    // Renderbuffers: bit 0 is multisampled render-to-texture.
    uint8_t render_to_texture;
};

#endif
