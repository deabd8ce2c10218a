#ifndef VEXA_GLES_DRAW_TABLES_H
#define VEXA_GLES_DRAW_TABLES_H

// The contents of a program stage's resource table: the descriptors of its
// default-uniform blocks and, from the frame's binding records, those of the
// buffers, textures, samplers and images the program's uses name.

#include <stdint.h>

struct gfx_command_buffer;
struct gfx_descriptor_set_layout;
struct gles_cmd_batch;
struct gles_context;
struct gles_draw_bound_state;
struct gles_frame_state;
struct gles_resource_binding_table;

// Rows of the colour-conversion table and half floats per row: for R, G
// and B the Y, Cb and Cr factors and the offset.
#define GLES_YCBCR_ROWS 7u
#define GLES_YCBCR_HALVES 12u

// Writes the table of `stage` into `memory` (layout->total_size bytes,
// cleared): each use only into its own stage's table, and only where the
// layout has a descriptor of the use's kind for it.
void gles_draw_fill_stage_table(const gles_frame_state *fs, const gles_resource_binding_table *table, uint32_t stage,
                                const gfx_descriptor_set_layout *layout, uint8_t *memory);

// The conversion row of a YCbCr unit: colour-space kind 2 (BT.709), 3
// (BT.601) or 4 (BT.2020), range flag 0 full or 1 narrow; any other kind
// takes row 0, the identity.
uint32_t gles_draw_ycbcr_row(uint32_t kind, uint32_t range);
// The row's GLES_YCBCR_HALVES half floats (row 0 for a row out of range).
const uint16_t *gles_draw_ycbcr_coefficients(uint32_t row);

// The per-use byte of a sampler descriptor: 0 when its level range is
// below 2 (no level beyond the first is reached), else 1 without a mipmap
// mode and 2 with one.
uint8_t gles_draw_sampler_use_byte(const uint8_t desc[32]);

// Hands the binding records the frame wrote since the last call (uniform,
// storage and counter buffers, texture units, image units) to the bound
// states as kinds whose tables every slot must rebuild, and clears the
// frame's flags of them.
void gles_draw_take_frame_changes(gles_frame_state *fs, gles_draw_bound_state *const *states, uint32_t count);

// An OpenGL ES 1.1 draw: binds the vertex stage's set of the fixed-function
// resource layout with a copy of the pieces' state block (as packed for this
// draw) as its uniform buffer 0 -> 0, or the status of the failed
// allocation or bind. The copy lives in the batch, so later draws of the
// batch do not change what this one reads.
uint32_t gles1_draw_bind_vertex_state(gles_context *ctx, gles_cmd_batch *batch, gfx_command_buffer *buffer);

#endif
