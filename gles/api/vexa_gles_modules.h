#ifndef VEXA_GLES_MODULES_H
#define VEXA_GLES_MODULES_H

// Context modules of this layer that hold per-context state: core state,
// sync, context resources, the OpenGL ES 1.1 fixed-function block and the
// CPU jobs.

#include <stdint.h>

struct gles_context;

uint32_t gles_state_init(gles_context *ctx);
void gles_state_term(gles_context *ctx);
uint32_t gles_sync_context_init(gles_context *ctx);
void gles_sync_context_term(gles_context *ctx);
uint32_t gles_context_resources_init(gles_context *ctx);
void gles_context_resources_term(gles_context *ctx);
uint32_t gles1_state_init(gles_context *ctx);
void gles1_state_term(gles_context *ctx);
uint32_t gles_cpu_jobs_init(gles_context *ctx);
void gles_cpu_jobs_term(gles_context *ctx);

#endif
