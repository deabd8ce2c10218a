#ifndef VEXA_GLES_TEXTURE_EGL_H
#define VEXA_GLES_TEXTURE_EGL_H

// Texture storage lent by EGL (EGL images and eglBindTexImage pbuffers)
// and what it uses of the copy code.

#include <stdint.h>

#include "gles/objects/vexa_gles_format.h"
#include "surfaces/vexa_cobj.h"

struct cdeps_tracker;
struct gles_context;
struct gles_surface_converter;
struct gles_texture;

// Who lends the storage: respecifying a pbuffer's level ends the binding,
// respecifying an EGL image's keeps private copies of the other levels.
#define GLES_EXTERNAL_STORAGE_PBUFFER 0u
#define GLES_EXTERNAL_STORAGE_EGL_IMAGE 1u

// Surface i becomes layer i of the level. `crop` (x, y, width, height) or
// NULL; the region size is the EGL image's full size. 0, the begin-update
// status, or 2.
uint32_t gles_texture_set_external_storage(gles_texture *texture, uint32_t level, uint32_t count,
                                           cobj_template *const *surfaces, gles_format format, uint32_t mode,
                                           const uint32_t *crop, uint32_t region_width, uint32_t region_height,
                                           uint8_t immutable);

// The GLES side of eglBindTexImage: the texture bound to GL_TEXTURE_2D takes
// the pbuffer's surface at `level`; its name is written to *texture_name.
// 0, 3 for an immutable texture, 2 or another status on failure.
uint32_t gles_texture_bind_egl_surface(gles_context *ctx, cobj_template *surface, cdeps_tracker *tracker,
                                       uint32_t level, uint8_t mipmap_texture, uint32_t *texture_name);
// The GLES side of eglReleaseTexImage (name 0: the context's default
// GL_TEXTURE_2D texture): 0, or 3 when the texture's storage is not from a
// bound pbuffer (or the name has no texture).
uint32_t gles_texture_release_egl_surface(gles_context *ctx, uint32_t name, uint32_t level);

#endif
