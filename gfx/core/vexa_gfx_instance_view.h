#ifndef VEXA_GFX_INSTANCE_VIEW_H
#define VEXA_GFX_INSTANCE_VIEW_H

// A surface object's image instance seen by the GPU back end: a
// single-level, single-layer image with its one surface description and a
// view over it. The GLES record-form blits and the textured rectangles
// describe their images this way.

#include <stdint.h>

#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/core/vexa_gfx_surface_desc.h"

struct cobj_image_instance;

struct gfx_instance_view {
    gfx_image_desc image;
    gfx_surface_desc surface;
    gfx_surface_desc *surfaces[1];
    gfx_image_view view;
};

// Describes the instance with `samples` samples per pixel (0 read as 1);
// the view covers its colour aspect and holds no descriptors.
void gfx_instance_view_fill(gfx_instance_view *side, const cobj_image_instance *instance, uint8_t samples);
// After gfx_instance_view_fill: builds the view's texture descriptor, whose
// memory the view holds until gfx_image_view_release -> 0, or what
// gfx_image_view_create returns.
uint32_t gfx_instance_view_texture(gfx_instance_view *side, gfx_backend_context *context,
                                   const gfx_host_allocator *allocator);

#endif
