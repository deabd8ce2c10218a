#ifndef VEXA_GFX_PIPELINE_SET_H
#define VEXA_GFX_PIPELINE_SET_H

// Internal compute pipelines of the back end: buffer fills and copies per
// memory mode, and the device's query pipelines, each one built-in program
// with the descriptor memory a dispatch of it needs.

#include <stdint.h>

#include "gfx/blit/vexa_blit_query.h"
#include "gfx/blit/vexa_blit_setup.h"
#include "gfx/draw/vexa_gfx_barrier_object.h"

struct gfx_backend_context;
struct gfx_device;
struct gfx_program_variant;

// Size and alignment of descriptor memory.
struct gfx_desc_requirement {
    uint32_t size;
    uint32_t alignment;
};

void gfx_desc_requirement_add(gfx_desc_requirement *requirement, uint32_t size, uint32_t alignment);

struct gfx_builtin_pipeline {
    // The built-in program; NULL while the device has none loaded for it.
    gfx_program_variant *program;
    uint32_t builtin_id;
    uint8_t protected_mode;
    uint8_t ready;
    // Command memory one dispatch of the program takes with its uniform
    // data, as the dispatch preparation counts it.
    uint32_t uniform_bytes;
    gfx_desc_requirement dispatch;
    gfx_desc_requirement requirements[2];
};

// The buffer-fill and buffer-copy pipelines of one memory mode, a fill
// pipeline that is always in normal mode, the barrier object, the blit
// engine's query objects and its write-back draw. The draw-emission and descriptor-builder members
// join the set with those subsystems.
struct gfx_internal_pipeline_set {
    gfx_builtin_pipeline fill;
    gfx_builtin_pipeline copy;
    gfx_builtin_pipeline fill_normal;
    gfx_barrier_object barrier;
    gfx_blit_query_object query_write;
    gfx_blit_query_object query_step;
    gfx_dwb_record dwb;
    uint8_t initialised;
};

void gfx_internal_pipeline_set_clear(gfx_internal_pipeline_set *set);
void gfx_internal_pipeline_set_init(gfx_internal_pipeline_set *set, gfx_backend_context *context,
                                    uint8_t protected_mode);
void gfx_fill_buffer_pipeline_init(gfx_builtin_pipeline *pipeline, gfx_device *device, uint8_t protected_mode);
void gfx_copy_buffer_pipeline_init(gfx_builtin_pipeline *pipeline, gfx_device *device, uint8_t protected_mode);
// The record of built-in program `builtin_id` in the given mode, with no
// descriptor memory accounted yet.
void gfx_builtin_pipeline_setup(gfx_builtin_pipeline *pipeline, gfx_device *device, uint32_t builtin_id,
                                uint8_t protected_mode);
// Accounts a dispatch of the pipeline's program with `uniform_bytes` of
// uniform data; nothing while the device has no program for it.
void gfx_builtin_pipeline_account(gfx_builtin_pipeline *pipeline, const gfx_device *device, uint32_t uniform_bytes);
// Done with accounting: the pipeline can be dispatched once it has a program.
void gfx_builtin_pipeline_finalise(gfx_builtin_pipeline *pipeline, gfx_device *device);

#endif
