#ifndef VEXA_GLES_OBJECTS_H
#define VEXA_GLES_OBJECTS_H

// What the GLES context needs of textures, buffers, samplers, vertex arrays
// and transform feedback: their context modules, the once-per-process format
// table and the EGL tex-image binding.

#include <stdint.h>

#include "gles/objects/vexa_gles_format.h"

struct gles_context;

uint32_t gles_buffer_context_init(gles_context *ctx);
void gles_buffer_context_term(gles_context *ctx);
uint32_t gles_texture_context_init(gles_context *ctx);
void gles_texture_context_term(gles_context *ctx);
uint32_t gles_sampler_context_init(gles_context *ctx);
void gles_sampler_context_term(gles_context *ctx);
uint32_t gles_vertex_array_context_init(gles_context *ctx);
void gles_vertex_array_context_term(gles_context *ctx);
uint32_t gles_transform_feedback_context_init(gles_context *ctx);
void gles_transform_feedback_context_term(gles_context *ctx);

uint32_t gles_texture_bind_egl_surface(gles_context *ctx, void *surface, uint32_t buffer);
uint32_t gles_texture_release_egl_surface(gles_context *ctx, void *surface, uint32_t buffer);

#endif
