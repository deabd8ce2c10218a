#ifndef VEXA_GLES_PIPELINE_H
#define VEXA_GLES_PIPELINE_H

// Program pipelines and the program state of draws and dispatches.
//
// A pipeline combines separable programs stage by stage; it belongs to one
// context (names are not shared) and is used for drawing only while no
// program is current. Before a draw or a dispatch is recorded, the draw
// path asks which programs feed which stages, whether they may run in the
// current state, which executable to bind and which buffers they use.

#include <stdint.h>

#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/objects/vexa_gles_draw_call.h"

struct cpom_program_executable;
struct gles_context;

// Stage slots of a pipeline, in this order.
#define GLES_PIPELINE_SLOT_ACTIVE 0u
#define GLES_PIPELINE_SLOT_VERTEX 1u
#define GLES_PIPELINE_SLOT_TESS_CONTROL 2u
#define GLES_PIPELINE_SLOT_TESS_EVALUATION 3u
#define GLES_PIPELINE_SLOT_GEOMETRY 4u
#define GLES_PIPELINE_SLOT_FRAGMENT 5u
#define GLES_PIPELINE_SLOT_COMPUTE 6u
#define GLES_PIPELINE_SLOTS 7u

// Message ids of pipeline errors and of the texts a validation log points at.
#define GLES_MESSAGE_PIPELINE_NOT_GENERATED 267u
#define GLES_MESSAGE_PIPELINE_UNKNOWN 268u
#define GLES_MESSAGE_PROGRAM_NOT_SEPARABLE 269u
#define GLES_MESSAGE_PIPELINE_RELINKED_NOT_SEPARABLE 280u
#define GLES_MESSAGE_PIPELINE_PARTIAL_PROGRAM 281u
#define GLES_MESSAGE_PIPELINE_NO_VERTEX 282u
#define GLES_MESSAGE_PIPELINE_NO_TESS_CONTROL 284u
#define GLES_MESSAGE_PIPELINE_NO_TESS_EVALUATION 285u
#define GLES_MESSAGE_PIPELINE_VARYING_COUNT 287u
#define GLES_MESSAGE_PIPELINE_VARYING_MISMATCH 288u
#define GLES_MESSAGE_PIPELINE_TOO_MANY_SAMPLERS 289u
#define GLES_MESSAGE_PIPELINE_SAMPLER_CLASH 290u
#define GLES_MESSAGE_PIPELINE_TOO_MANY_STORAGE_BLOCKS 291u

struct gles_program_pipeline {
    void (*destroy)(gles_program_pipeline *pipeline);
    uint32_t refcount; // atomic
    uint32_t name;
    char *label;
    cmem_heap *heap;
    // Per stage slot, retained: the instance, its link result, and the
    // program version the slot last saw.
    gles_program_instance *instances[GLES_PIPELINE_SLOTS];
    gles_link_result *results[GLES_PIPELINE_SLOTS];
    uint32_t versions[GLES_PIPELINE_SLOTS];
    uint32_t change_counter;
    // Built for the current slots and dropped with every change of one.
    cpom_program_executable *graphics_executable;
    cpom_program_executable *compute_executable;
    uint8_t validate_status;
    uint8_t needs_validation;
    const char *info_log;     // a text of the message table, or NULL
    uint32_t info_log_length; // with its terminator, 0 without a log
};

void gles_pipeline_retain(gles_program_pipeline *pipeline);
void gles_pipeline_release(gles_program_pipeline *pipeline);
// The pipeline of a name, made on first use of a generated name -> true
// with *out set (not retained); false after reporting.
bool gles_pipeline_lookup_or_create(gles_context *ctx, uint32_t name, gles_program_pipeline **out);
// Runs the validation rules; with report a failure is also raised as
// GL_INVALID_OPERATION with the failing message.
bool gles_pipeline_validate(gles_context *ctx, gles_program_pipeline *pipeline, bool report);
// Brings every slot's instance up to date; a slot whose program moved on
// marks the pipeline changed.
void gles_pipeline_refresh_programs(gles_program_pipeline *pipeline);
// The instance picked up a new link result: the slots holding it follow.
void gles_pipeline_on_program_relinked(gles_program_pipeline *pipeline, gles_program_instance *instance);
// Every pipeline of the instance's context that holds it.
void gles_pipelines_on_program_relinked(gles_program_instance *instance);
void gles_pipeline_mark_changed(gles_program_pipeline *pipeline);
gles_program_pipeline *gles_pipeline_get_bound(gles_context *ctx);

// The context's pipelines, the bound one and the executables built for
// pipeline stage combinations (modules of gles_context_programs_init).
uint32_t gles_pipeline_state_init(gles_context *ctx, gles_program_state *state);
void gles_pipeline_state_term(gles_context *ctx, gles_program_state *state);
// glLinkProgram of `program` drops the combinations whose key shares a bit
// with the name in all four bytes.
void gles_pipeline_executables_drop(gles_context *ctx, uint32_t program);

static_assert(sizeof(gles_draw_stage_set::programs) / sizeof(void *) == GLES_PIPELINE_SLOTS, "one entry per slot");

// Job chains of a draw: 0 the vertex work, 1 the fragment work.
#define GLES_DRAW_BATCH_VERTEX 0
#define GLES_DRAW_BATCH_FRAGMENT 1

// Gathers the stage set again when the program state changed or the
// record was not prepared, clearing the prepared flag.
void gles_draw_refresh_program_stages(gles_context *ctx, gles_draw_call_state *draw);

void gles_program_get_draw_stages(gles_context *ctx, gles_draw_stage_set *out);
void gles_program_get_dispatch_stages(gles_context *ctx, gles_draw_stage_set *out);
// Whether a draw may go on with these stages (a bound pipeline must
// validate); false without an error when there is nothing to draw.
bool gles_program_check_draw_vertex_stage(gles_context *ctx, const gles_draw_stage_set *stages);
bool gles_program_prepare_draw(gles_context *ctx, gles_draw_call_state *draw);
bool gles_program_prepare_dispatch(gles_context *ctx, gles_draw_call_state *dispatch);
bool gles_pipeline_prepare_executable(gles_context *ctx, gles_draw_call_state *draw, gles_link_result *vertex,
                                      gles_program_pipeline *pipeline);
// The sampler cells of the draw's programs (up to GLES_TEXTURE_UNITS) and
// the fragment program's image units.
void gles_draw_collect_samplers(gles_context *ctx, uint32_t *cells, uint32_t *count, uint32_t *image_unit_mask,
                                const gles_draw_stage_set *stages);
bool gles_program_check_advanced_blend(gles_context *ctx, const gles_link_result *result);
bool gles_program_record_uniform_buffer_reads(gles_context *ctx, gles_draw_call_state *draw,
                                              const gles_link_result *result, uint32_t stage);
bool gles_program_record_compute_uniform_buffer_reads(gles_context *ctx, gles_draw_call_state *dispatch,
                                                      const gles_link_result *result);
bool gles_program_bind_storage_buffers(gles_context *ctx, const gles_link_result *result, gles_draw_call_state *draw,
                                       bool has_fragment);

// Shader property bits of a link result the draw checks read.
#define GLES_SHADER_PROPERTY_PLS_READ 0x80u
#define GLES_SHADER_PROPERTY_PLS_WRITE 0x100u
#define GLES_SHADER_PROPERTY_FRAGMENT 0x40000u
// All fifteen advanced blend equations.
#define GLES_BLEND_SUPPORT_ALL 0x7FFFu

#endif
