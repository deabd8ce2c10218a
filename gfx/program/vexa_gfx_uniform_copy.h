#ifndef VEXA_GFX_UNIFORM_COPY_H
#define VEXA_GFX_UNIFORM_COPY_H

// Copy lists: how a stage's uniform data is gathered per draw from the
// program's sources and immediates, and the constant block of a stage whose
// list holds only immediates.

#include <stdint.h>

#include "gfx/core/vexa_gfx_linear.h"

// Source indices of the immediates: 16 and 32 bits.
#define GFX_UNIFORM_IMMEDIATE16 0xFFFFFFFEu
#define GFX_UNIFORM_IMMEDIATE32 0xFFFFFFFFu

struct gfx_uniform_copy_item {
    uint32_t source;        // index into the source addresses, or an immediate
    uint32_t source_offset; // or the immediate value
    uint32_t destination_offset;
    uint32_t length;
};
static_assert(sizeof(gfx_uniform_copy_item) == 16, "16-byte entries");

struct gfx_uniform_copy_list {
    const gfx_uniform_copy_item *items;
    uint32_t count;
};

void gfx_uniform_copy(const gfx_uniform_copy_list *list, uint8_t *buffer, const uint8_t *const *sources);

struct gfx_stage_constant_block {
    uint8_t *data;   // NULL when the stage has none
    uint32_t offset; // destination offset of the block's first byte
    uint32_t size;
};

// 0, or 2 when the block cannot be reserved.
uint32_t gfx_stage_constant_block_build(gfx_stage_constant_block *block, const gfx_uniform_copy_list *list,
                                        gfx_linear_allocator *allocator);

// The blend-shader code of a fragment stage's output-count byte.
uint32_t gfx_blend_output_code(uint8_t output_count);

#endif
