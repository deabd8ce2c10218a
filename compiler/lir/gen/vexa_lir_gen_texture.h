#ifndef VEXA_LIR_GEN_TEXTURE_H
#define VEXA_LIR_GEN_TEXTURE_H

// Texture calls: sampling (texture nodes 165 and 166, a tree of them for
// textureGatherOffsets), texel fetch (167), texture sizes and gradients on
// cube maps. Every routine builds into the block it is given and answers
// NULL (false) only when a node or constant cannot be made; nothing already
// built is undone.

#include <stdint.h>

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/vexa_lir.h"

// Built-in identifiers of the texture calls the lowering tells apart.
#define LIR_GEN_OP_TEXTURE_SIZE 137u
#define LIR_GEN_OP_TEXEL_FETCH 142u
#define LIR_GEN_OP_TEXEL_FETCH_OFFSET 143u

// Coordinate operations of a texture descriptor.
#define LIR_GEN_TEX_COORD_NONE 60u
#define LIR_GEN_TEX_COORD_CUBE 157u
#define LIR_GEN_TEX_COORD_DIVIDE_Z 160u
#define LIR_GEN_TEX_COORD_DIVIDE_W 161u

// The target projects coordinates and makes cube coordinates itself.
#define LIR_GEN_FEATURE_TEXTURE_PROJECTION 61u

// The descriptor of one texture operation, passed by value.
struct lir_gen_tex_desc {
    // Coordinate dimensions before the array layer: 1, 2 or 3.
    uint32_t dims;
    uint32_t coord_op;
    // 0 plain, 2 depth compare, 3 gather with compare, 4 to 7 gather of
    // component 0 to 3.
    uint32_t mode;
    // Lanes of a texel offset; 0 where offsets do not apply (cube maps).
    uint32_t offset_lanes;
    // 0 float, 1 signed, 2 unsigned integer result.
    uint32_t result_kind;
    // 0, or the lane the hardware divides by (2, 3), 4 for cube coordinates.
    uint32_t hw_proj;
    // The front end's type kind of the sampler.
    uint32_t sampler_kind;
    uint8_t is_array;
    uint8_t has_lod;
    uint8_t is_gather;
    uint8_t gather_offsets;
    uint8_t has_grad;
    uint8_t is_ms;
    uint8_t is_shadow;
};

// The operands of a texture node; NULL where absent. lod_or_bias also holds
// the gradient descriptor or the first gradient, second_gradient the sample
// index of a multisample fetch.
struct lir_gen_tex_operands {
    lir_node *texture;
    lir_node *sampler;
    lir_node *coordinates;
    lir_node *lod_or_bias;
    lir_node *second_gradient;
    lir_node *offsets;
    lir_node *compare;
};

// dims, coord_op, is_array, is_ms, is_shadow and offset_lanes of a sampler
// kind, the defaults for a kind without a row; the other fields clear but
// sampler_kind.
lir_gen_tex_desc lir_gen_tex_desc_for_kind(uint32_t sampler_kind);
// 0 float, else 2 unsigned or 1 signed.
uint32_t lir_gen_tex_result_kind(const essl_type *type);
// coord_op 160, 161 and 157 become hardware projection when the target has
// it; otherwise a divide node replaces *coordinates (cube coordinates stay
// for the sampling). False when that node cannot be made.
bool lir_gen_tex_apply_projection(lir_context *context, lir_block *block, lir_gen_tex_desc *desc,
                                  lir_node **coordinates);
// The texture and sampler operands of a sampler argument: two symbol
// addresses in address spaces 3 and 4 of a combined image sampler on
// SPIR-V, else the argument twice.
bool lir_gen_tex_image_and_sampler(lir_context *context, lir_block *block, lir_node *sampler, lir_node **texture,
                                   lir_node **sampler_out);
// The value's lanes by the selectors (-1 nothing), as count lanes of its
// kind and element size.
lir_node *lir_gen_tex_swizzle(lir_context *context, lir_block *block, lir_node *value, uint32_t count,
                              const int8_t *selectors);
// The value's n lanes to four, the rest lane 0; for an array sampler the
// last lane in lane 3.
lir_node *lir_gen_tex_coords4(lir_context *context, lir_block *block, lir_node *coordinates, bool is_array);
// The sampler kind into the node's sampler-kind field.
void lir_gen_tex_set_sampler_kind(lir_node *node, uint32_t sampler_kind);

lir_node *lir_gen_texture_builtin(lir_context *context, lir_block *block, const essl_node *call, uint32_t count,
                                  lir_node *const *arguments);
lir_node *lir_gen_texture_sample(lir_context *context, lir_block *block, lir_type type,
                                 const lir_gen_tex_operands *operands, lir_gen_tex_desc desc);
lir_node *lir_gen_texture_sample_node(lir_context *context, lir_block *block, lir_type type,
                                      const lir_gen_tex_operands *operands, lir_gen_tex_desc desc);
// A LOD (is_lod) or bias as 8.8 fixed point: an integer, bit-cast to a
// binary32 when the value was a float; a zero constant unchanged.
lir_node *lir_gen_texture_lod_fixed(lir_context *context, lir_block *block, lir_node *value, bool is_lod);
lir_node *lir_gen_texture_grad_desc(lir_context *context, lir_block *block, lir_node *texture, lir_node *sampler,
                                    lir_node *dpdx, lir_node *dpdy, lir_gen_tex_desc desc);
// The face coordinates and the face of a direction, in 2 x binary32.
lir_node *lir_gen_cube_coords(lir_context *context, lir_block *block, lir_node *direction);
lir_node *lir_gen_cube_coord_vector(lir_context *context, lir_block *block, lir_gen_tex_desc desc,
                                    lir_node *coordinates, lir_node *face_coordinates);

lir_node *lir_gen_texel_fetch(lir_context *context, lir_block *block, const essl_node *call, lir_node *sampler,
                              lir_node *coordinates, lir_node *lod_or_sample, lir_node *offset);
lir_node *lir_gen_texture_fetch(lir_context *context, lir_block *block, lir_type type,
                                const lir_gen_tex_operands *operands, lir_gen_tex_desc desc);
// set_index NULL: the target's own set of texture sizes.
lir_node *lir_gen_texture_size(lir_context *context, lir_block *block, lir_type type, lir_node *sampler,
                               lir_node *set_index, lir_node *lod, uint32_t dims, bool is_array);
lir_node *lir_gen_texture_grad_cube(lir_context *context, lir_block *block, lir_type type, lir_gen_tex_desc desc,
                                    const lir_gen_tex_operands *operands, lir_node *dpdx, lir_node *dpdy,
                                    lir_node *set_index);
bool lir_gen_cube_face_select(lir_context *context, lir_block *block, uint32_t face, lir_node *p, lir_node *px,
                              lir_node *py, lir_node **s, lir_node **t, lir_node **ma);
// (v[i], v[j]) / v[k] by dynamic lane extracts of 32-bit lane indices.
lir_node *lir_gen_cube_project(lir_context *context, lir_block *block, lir_node *vector, lir_node *i, lir_node *j,
                               lir_node *k);

#endif
