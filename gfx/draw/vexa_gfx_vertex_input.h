#ifndef VEXA_GFX_VERTEX_INPUT_H
#define VEXA_GFX_VERTEX_INPUT_H

// Vertex input templates: what the attribute buffer and attribute tables of
// a draw take from the pipeline's vertex input state, built once, and the
// draw-time emission that completes them from the bound vertex buffers.

#include <stdint.h>

#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_draw_fields.h"

#define GFX_VERTEX_ATTRIBUTES 32u
#define GFX_SPECIAL_ATTRIBUTES 2u
#define GFX_VERTEX_BINDING_RECORDS (GFX_VERTEX_BINDINGS + GFX_SPECIAL_ATTRIBUTES)
#define GFX_VERTEX_NO_BINDING 0xFFu

struct gfx_vertex_binding_record {
    uint8_t slot;
    uint8_t type;    // GFX_BUFFER_1D or GFX_BUFFER_1D_DIVISOR
    uint8_t special; // fed by the GPU, not by a bound buffer
    uint8_t binding;
    uint32_t stride;
    uint32_t divisor;
};
static_assert(sizeof(gfx_vertex_binding_record) == 12, "12-byte binding records");

struct gfx_vertex_attribute_template {
    uint8_t binding;
    uint64_t desc; // the attribute descriptor before the binding's extra offset
};

struct gfx_vertex_input_template {
    uint32_t attribute_mask;
    uint32_t binding_count; // binding records, special ones included
    uint32_t attribute_count;
    uint32_t slot_count;
    uint8_t has_divisor;
    uint8_t has_special;
    gfx_vertex_binding_record bindings[GFX_VERTEX_BINDING_RECORDS];
    gfx_vertex_attribute_template attributes[GFX_VERTEX_ATTRIBUTES];
};

// The pipeline's vertex input state.
struct gfx_vertex_input_binding {
    uint32_t binding;
    uint32_t stride;
    uint32_t divisor; // 0: none
};

struct gfx_vertex_input_attribute {
    uint16_t format_id;
    uint32_t binding;
    uint32_t offset;
};

struct gfx_vertex_input_state {
    uint32_t attribute_mask;
    uint32_t attribute_count;
    uint32_t binding_count;
    gfx_vertex_input_binding bindings[GFX_VERTEX_BINDINGS];
    gfx_vertex_input_attribute attributes[GFX_VERTEX_ATTRIBUTES];
};

// The special attributes a program lists: modes 0 and 1 are fed by the GPU
// at the attribute location.
struct gfx_special_attribute {
    uint8_t mode;
    uint8_t location;
};

struct gfx_program_special_attributes {
    uint32_t count;
    gfx_special_attribute entries[GFX_SPECIAL_ATTRIBUTES];
};

struct gfx_vertex_input_tables {
    uint64_t attributes;
    uint64_t buffers;
    uint32_t attribute_count;
    uint32_t slot_count;
    uint64_t divisors; // 0 without divisors
};

// `special` may be NULL. Bindings and attributes beyond the template's
// capacity, and attributes of unknown bindings, are left out.
void gfx_vertex_input_template_build(gfx_vertex_input_template *tmpl, const gfx_vertex_input_state *state,
                                     const gfx_program_special_attributes *special);
// Adds the GPU memory the emission needs, alignment slack included.
void gfx_vertex_input_template_size(const gfx_vertex_input_template *tmpl, gfx_mem_requirements *requirements);
// Writes the tables from the cursor's reserved GPU memory.
void gfx_vertex_input_emit(const gfx_vertex_input_template *tmpl, gfx_cmd_cursor *cursor,
                           const gfx_draw_vertex_state *vertex, gfx_vertex_input_tables *out);

#endif
