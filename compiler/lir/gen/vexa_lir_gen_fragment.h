#ifndef VEXA_LIR_GEN_FRAGMENT_H
#define VEXA_LIR_GEN_FRAGMENT_H

// The fragment stage's own lowerings: the coverage word and the colour,
// depth/stencil and pixel-local-storage writes that end a fragment shader,
// the reads of the render target (framebuffer fetch) and of the per-sample
// inputs, and the interpolated input reads with the interpolateAt*
// functions and the corrections for a rotated display.

#include <stdint.h>

#include "compiler/lir/gen/vexa_lir_gen.h"

// Interpolation qualifiers of an input (other values are smooth).
#define LIR_GEN_INTERPOLATION_FLAT 2u
#define LIR_GEN_INTERPOLATION_NOPERSPECTIVE 3u
// Auxiliary storage of an input (other values are none).
#define LIR_GEN_AUXILIARY_CENTROID 1u
#define LIR_GEN_AUXILIARY_SAMPLE 3u

// Pixel-local-storage formats (the layout-qualifier values).
#define LIR_GEN_PLS_FORMAT_COUNT 12u
#define LIR_GEN_PLS_FORMAT_RGB10_A2UI 3u

struct lir_gen_pls_descriptor {
    uint32_t base;
    uint32_t added_32;
    uint32_t added_narrow;
};
// Row f of each: the tile descriptor of pixel-local-storage format f,
// without and with the v7 pixel-format descriptors.
extern const lir_gen_pls_descriptor lir_gen_pls_descriptors[LIR_GEN_PLS_FORMAT_COUNT];
extern const lir_gen_pls_descriptor lir_gen_pls_descriptors_v7[LIR_GEN_PLS_FORMAT_COUNT];
// The descriptor of format (0-11) for lanes of size_class on the
// context's GPU.
uint32_t lir_gen_pls_descriptor_word(const lir_context *context, uint32_t format, uint32_t size_class);

// ---- outputs, coverage and discard ----

// The format index 0-11 of a pixel-local-storage member: of the member an
// access selects, else of the declaration the expression refers to.
uint32_t essl_symbol_pls_format(const essl_node *expression);
lir_node *lir_gen_mask_rgb10_a2ui(lir_context *context, lir_block *block, lir_node *value);
// The fixed-function input coverage (operation 76).
lir_node *lir_gen_load_coverage_mask(lir_context *context, lir_block *block);
// The alpha-to-coverage test of alpha (a 16-bit 0.0 when NULL) over the mask,
// after gl_SampleMask when the shader writes it.
lir_node *lir_gen_apply_alpha_and_sample_mask(lir_context *context, lir_block *block, lir_node *alpha, lir_node *mask);
// The coverage word unchanged without depth and stencil.
lir_node *lir_gen_depth_stencil_emit(lir_context *context, lir_block *block, lir_node *depth, lir_node *stencil,
                                     lir_node *coverage);
bool lir_gen_pls_output_write(lir_gen_state *state, const essl_node *expression, lir_node *value, uint32_t location,
                              lir_node *coverage);

// ---- framebuffer fetch and per-sample inputs ----

lir_node *lir_gen_tile_read(lir_gen_state *state, lir_block *block, lir_type type, bool is_signed, uint32_t location,
                            lir_node *mask);
lir_node *lir_gen_coverage_mask_input(lir_context *context, lir_block *block);
lir_node *lir_gen_sample_id(lir_context *context, lir_block *block);
lir_node *lir_gen_sample_position(lir_context *context, lir_block *block);
lir_node *lir_gen_helper_invocation(lir_context *context, lir_block *block);
lir_node *lir_gen_last_frag_depth(lir_gen_state *state, lir_type type);
lir_node *lir_gen_last_frag_stencil(lir_gen_state *state, lir_type type);
// The built-in inputs other than the framebuffer reads, by identifier.
lir_node *lir_gen_stage_builtin_input(lir_context *context, lir_block *block, uint32_t builtin_id, lir_type type);

// ---- interpolated inputs ----

lir_node *lir_gen_varying_read(lir_context *context, lir_block *block, lir_type type, bool is_signed,
                               uint32_t interpolation, uint32_t auxiliary, lir_node *input, bool location_2);
lir_node *lir_gen_interpolate_at_centroid(lir_context *context, lir_block *block, lir_type type, uint32_t interpolation,
                                          lir_node *input);
lir_node *lir_gen_interpolate_at_sample(lir_context *context, lir_block *block, lir_type type, uint32_t interpolation,
                                        lir_node *input, lir_node *sample);
lir_node *lir_gen_interpolate_at_offset(lir_context *context, lir_block *block, lir_type type, uint32_t interpolation,
                                        lir_node *input, lir_node *offset);
lir_node *lir_gen_rotate_offset(lir_context *context, lir_block *block, lir_node *offset);
lir_node *lir_gen_rotate_frag_coord(lir_context *context, lir_node *value);
lir_node *lir_gen_rotate_point_coord(lir_context *context, lir_node *value);

#endif
