#ifndef VEXA_GFX_BLEND_STATE_H
#define VEXA_GFX_BLEND_STATE_H

// The blend state of a pipeline or an internal blit: one target state per
// colour target (at most 8), their 16-byte blend descriptors and what they
// ask of the render state descriptor they follow.

#include <stdint.h>

#include "gfx/blend/vexa_cblend.h"

#define GFX_BLEND_MAX_TARGETS 8u

// Format id whose targets always blend through a shader of class 37.
#define GFX_BLEND_FORMAT_FORCED_SHADER 266u

// The fragment program's output record of a target.
struct gfx_blend_output {
    uint64_t return_address;
    uint32_t shader_word;
    int32_t output_mode;
    uint8_t mode;
};
static_assert(sizeof(gfx_blend_output) == 24, "24-byte output records");

struct gfx_blend_description {
    uint32_t target_count; // 0 means 1
    uint32_t enabled_mask; // bit i: target i
    const uint16_t *formats;
    uint32_t sample_count; // 1 is passed on as 0
    uint8_t control_bit17;
    const gfx_blend_output *outputs; // NULL: none
    uint8_t write_mask;              // bit 0 R to bit 3 A
};

struct gfx_blend_state {
    cctx_device_context *ctx;
    uint8_t flags[4]; // the targets' summary
    uint32_t register_need;
    uint8_t target_count;
    uint8_t enabled_mask;
    uint8_t descriptors[GFX_BLEND_MAX_TARGETS][16];
    cblend_target_state targets[GFX_BLEND_MAX_TARGETS];
};

struct gfx_blend_emission {
    uint8_t *render_state; // 64-byte render state descriptor
    uint8_t *blend_descriptors;
    uint8_t emit;
};

// A zeroed state is ready for its first build once ctx is set.
VEXA_MUST_CHECK uint32_t gfx_blend_state_build(gfx_blend_state *state, const gfx_blend_description *description);
void gfx_blend_state_emit(const gfx_blend_state *state, const gfx_blend_emission *emission);
void gfx_blend_state_release(gfx_blend_state *state);

#endif
