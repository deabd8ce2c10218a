#ifndef VEXA_BLIT_CLEAR_PROGRAM_H
#define VEXA_BLIT_CLEAR_PROGRAM_H

// The blit engine's programs by enabled-target mask, which in-pass clears
// draw with: the generated colour clear of the targets' formats, whose push
// constants carry one clear value per target, with its renderer-state
// template and what a draw of it needs.

#include <stdint.h>

#include "gfx/blit/vexa_blit_renderer_state.h"
#include "gfx/core/vexa_gfx_mem_requirements.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_stage_resources.h"

struct gfx_device;
struct gfx_program_variant;

#define GFX_CLEAR_TARGETS 8u

// What a clear's fragment program adds per draw.
struct gfx_clear_program {
    gfx_mem_requirements draw_requirements;
    uint32_t table_entries;
    uint32_t tls_bytes;
    // The uniform-buffer table the fragment stage reads.
    gfx_stage_program stage;
};

// The table's context: the caller sets the targets' formats before a
// lookup; the lookup fills the rest for the mask it was asked for.
struct gfx_blit_target_programs {
    uint16_t formats[GFX_CLEAR_TARGETS];
    uint32_t mask;
    gfx_program_variant *variant; // NULL for mask 0
    gfx_renderer_state state;
    gfx_internal_fragment_program program;
    gfx_clear_program clear;
};

// `user` is a gfx_blit_target_programs. Mask 0 (depth or stencil alone)
// needs no fragment program: a program without a render-state template or
// requirements. Otherwise the generated colour clear of the targets'
// formats, NULL when it cannot be had.
const gfx_internal_fragment_program *gfx_blit_get_target_program(void *user, gfx_device *device, uint32_t mask);

#endif
