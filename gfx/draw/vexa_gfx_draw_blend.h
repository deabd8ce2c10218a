#ifndef VEXA_GFX_DRAW_BLEND_H
#define VEXA_GFX_DRAW_BLEND_H

// The blend state a graphics pipeline carries: one CBLEND target state per
// colour target, the 16-byte blend descriptors the fragment renderer state
// points at (the targets' first, then the extra outputs), and what the
// blend shaders ask of the renderer state. Beside it, the simpler blend and
// fragment state of the blit engine's internal pipelines.

#include <stdint.h>

#include "gfx/blend/vexa_cblend.h"
#include "gfx/blend/vexa_gfx_blend_state.h"
#include "gfx/draw/vexa_gfx_fragment_state.h"
#include "gfx/draw/vexa_gfx_internal_resources.h"
#include "gfx/submit/vexa_gfx_desc.h"

struct gfx_device;

#define GFX_DRAW_BLEND_TARGETS 8u
// Descriptors after the targets: extra outputs of either kind.
#define GFX_DRAW_BLEND_EXTRA 8u
#define GFX_DRAW_BLEND_DESCRIPTORS (GFX_DRAW_BLEND_TARGETS + GFX_DRAW_BLEND_EXTRA)
#define GFX_DRAW_BLEND_KEY_SIZE 24u

// Bits of the update flags.
#define GFX_BLEND_UPDATE_FORMATS 0x08u
#define GFX_BLEND_UPDATE_EQUATIONS 0x20u
#define GFX_BLEND_UPDATE_SAMPLES 0x80u
#define GFX_BLEND_UPDATE_OUTPUTS 0x100u

// Flags of the blend description.
#define GFX_BLEND_DESC_LOGIC_OP 0x01u
#define GFX_BLEND_DESC_NO_SRGB_WRITE 0x02u
#define GFX_BLEND_DESC_EXTRA_OUTPUTS 0x04u
// Flags of one target.
#define GFX_BLEND_TARGET_SECOND_SOURCE 0x01u
#define GFX_BLEND_TARGET_WRITE 0x02u
// Bits 4-7 of a written target's flags: the channels (R lowest) it leaves
// alone; 0 writes all four.
#define GFX_BLEND_TARGET_KEEP_SHIFT 4u

// The API's CONSTANT_COLOR to ONE_MINUS_CONSTANT_ALPHA factors.
#define GFX_BLEND_API_FIRST_CONSTANT 10u
#define GFX_BLEND_API_LAST_CONSTANT 13u

// One colour target of the blend description, as the API gives it.
struct gfx_blend_target_desc {
    uint8_t rgb_src, rgb_dst, rgb_equation;
    uint8_t alpha_src, alpha_dst, alpha_equation;
    uint8_t enable;
    uint8_t flags; // GFX_BLEND_TARGET_*, kept channels in bits 4-7
};
static_assert(sizeof(gfx_blend_target_desc) == 8, "8 bytes per target");

struct gfx_blend_multisample {
    uint32_t samples; // 1 is passed on as 0
    uint8_t flags;    // bit 1: control bit 17 of every target
};

// The blend part of a pipeline's create information.
struct gfx_blend_description_info {
    float constants[4];
    uint8_t flags; // GFX_BLEND_DESC_*
    uint8_t logic_op;
    gfx_blend_target_desc targets[GFX_DRAW_BLEND_TARGETS];
    uint8_t dynamic_constants;
    uint16_t formats[GFX_DRAW_BLEND_TARGETS]; // format ids, 0 for none
    gfx_blend_multisample multisample;
    uint8_t target_count;
    uint8_t extra_first;  // extra outputs derived from the description record
    uint8_t extra_second; // extra outputs that stay disabled
};

// What the blend state reads of the fragment program.
struct gfx_blend_program {
    const gfx_blend_output *outputs; // per target; NULL: none
    uint8_t per_sample;              // the program has the per-sample flag
    uint8_t per_sample_bits;         // its two per-sample bits
};

// A render-target format record that draws keep alive: shared between
// command buffers, so its count changes atomically.
struct gfx_blend_format_record {
    int32_t references;
};

struct gfx_blend_dependency_list {
    gfx_blend_format_record **records;
    uint32_t count;
    uint32_t capacity;
};

struct gfx_draw_blend_state {
    uint32_t conversion_words[GFX_DRAW_BLEND_TARGETS];
    uint8_t descriptors[GFX_DRAW_BLEND_DESCRIPTORS][GFX_BLEND_DESC_SIZE];
    uint8_t extra_description[GFX_BLEND_DESC_SIZE];
    uint8_t keys[GFX_DRAW_BLEND_TARGETS][GFX_DRAW_BLEND_KEY_SIZE];
    cblend_target_state target_states[GFX_DRAW_BLEND_TARGETS];
    cblend_target_state *targets[GFX_DRAW_BLEND_TARGETS];
    uint8_t summary[4];
    uint32_t extra_storage; // largest thread storage of the held shaders
    uint32_t fragment_flags;
    uint8_t target_count;
    uint8_t extra_first;
    uint8_t extra_second;
    uint8_t shader_mask; // bit j: descriptor j uses a blend shader
    uint8_t deferred;
    uint32_t register_need; // largest register count of the held shaders
};

void gfx_draw_blend_state_init(gfx_draw_blend_state *state, gfx_device *device, bool deferred);
void gfx_draw_blend_state_term(gfx_draw_blend_state *state);
// Render-target format records of the targets, by index (NULL: none), are
// appended to `dependencies` with one more reference each. 0, 2 when the
// list cannot grow, or CBLEND's status of the target that failed.
VEXA_MUST_CHECK uint32_t gfx_draw_blend_state_update(gfx_draw_blend_state *state,
                                                     const gfx_blend_description_info *info,
                                                     const gfx_blend_program *program, uint32_t flags,
                                                     gfx_blend_format_record *const *format_records,
                                                     gfx_blend_dependency_list *dependencies);
void gfx_draw_blend_state_patch_program(gfx_draw_blend_state *state, const gfx_blend_output *outputs);
// `program_registers`: what the fragment program asks for.
void gfx_draw_blend_state_patch_rsd(const gfx_draw_blend_state *state, uint8_t render_state[GFX_RENDER_STATE_SIZE],
                                    uint32_t program_registers);
// Descriptors (targets counted at least once, then the extra outputs).
uint32_t gfx_draw_blend_state_descriptor_count(const gfx_draw_blend_state *state);
void gfx_draw_blend_state_copy_descriptors(const gfx_draw_blend_state *state, uint8_t *destination);
// Drops what the list holds and frees it.
void gfx_blend_dependency_list_release(gfx_blend_dependency_list *list);

// API codes to CBLEND codes.
uint8_t gfx_blend_factor_code(uint32_t api_factor);
uint32_t gfx_blend_equation_code(uint32_t api_equation);
uint32_t gfx_blend_logic_op_code(uint32_t api_op);

// ---- Internal pipelines of the blit engine --------------------------------

// An internal program that writes a set of colour targets.
struct gfx_internal_fragment_program {
    const uint8_t *render_state; // the 64-byte template, NULL: zeros
    const gfx_blend_output *outputs;
    uint32_t properties;
};

// The blit engine's table of programs by enabled-target mask.
struct gfx_internal_program_table {
    const gfx_internal_fragment_program *(*get_target_program)(void *user, gfx_device *device, uint32_t mask);
    void *user;
};

// The blit engine has no program for the enabled targets.
#define GFX_INTERNAL_STATUS_NO_PROGRAM 2u

#define GFX_INTERNAL_STENCIL_WRITE 0x01u
#define GFX_INTERNAL_DEPTH_WRITE 0x02u
// Fail operations of the stencil words, bits 2-4 and 5-7 of the flags.
#define GFX_INTERNAL_STENCIL_FAIL_SHIFT 2u
#define GFX_INTERNAL_DEPTH_FAIL_SHIFT 5u

struct gfx_internal_create_record {
    uint8_t target_enables[GFX_DRAW_BLEND_TARGETS];
    uint16_t formats[GFX_DRAW_BLEND_TARGETS];
    uint8_t constant_colours[GFX_DRAW_BLEND_TARGETS][16];
    uint32_t flags; // GFX_INTERNAL_*
    uint8_t stencil_reference;
    uint32_t samples;
    uint8_t write_mask;
    uint8_t control_bit17;
};

struct gfx_internal_blend_record {
    gfx_device *device;
    gfx_blend_state blend;
    const gfx_internal_fragment_program *program;
    uint32_t target_mask;
    // The fragment state.
    uint8_t render_state[GFX_RENDER_STATE_SIZE];
    uint32_t pixel_kill;
    uint32_t flags;
    uint32_t stencil[2];
    gfx_fragment_attachment_record attachments[GFX_ATTACHMENT_RECORDS];
};

void gfx_internal_blend_set_device(gfx_internal_blend_record *record, gfx_device *device);
// 0, 2 when the table has no program for the targets, or the blend
// state's status.
VEXA_MUST_CHECK uint32_t gfx_internal_blend_setup(gfx_internal_blend_record *record,
                                                  const gfx_internal_create_record *create,
                                                  const gfx_internal_program_table *table);
void gfx_internal_fragment_state(gfx_internal_blend_record *record, const gfx_internal_create_record *create);
// The enabled targets' constant colours as the uniform data of a
// storage-buffer record, then the stage's uniform-buffer table.
void gfx_internal_blend_uniforms(const gfx_internal_blend_record *record, const gfx_internal_create_record *create,
                                 gfx_internal_resources *resources, gfx_stage_memory *memory,
                                 const gfx_stage_program *program);
void gfx_internal_blend_release(gfx_internal_blend_record *record);

#endif
