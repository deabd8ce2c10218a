#ifndef VEXA_GLES_EGL_IMAGE_H
#define VEXA_GLES_EGL_IMAGE_H

// The GL side of EGL images made from textures and renderbuffers: the
// level's (or renderbuffer's) surface with one reference for the image.
// 0 success, 1-3 out of memory or failed, 2 also when a GL error was
// raised, 4 export refused, 5 bad parameter.

#include <stdint.h>

struct cobj_template;
struct gles_context;

uint32_t gles_texture_export_egl_image_2d(gles_context *ctx, uint32_t texture, int32_t level, cobj_template **out);
uint32_t gles_texture_export_egl_image_cube(gles_context *ctx, uint32_t texture, uint32_t face, int32_t level,
                                            cobj_template **out);
uint32_t gles_renderbuffer_export_egl_image(gles_context *ctx, uint32_t renderbuffer, cobj_template **out);
// The sample count of a renderbuffer, 0 for a name without one.
uint32_t gles_renderbuffer_get_samples(gles_context *ctx, uint32_t renderbuffer);

#endif
