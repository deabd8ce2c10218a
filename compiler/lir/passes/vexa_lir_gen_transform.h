#ifndef VEXA_LIR_GEN_TRANSFORM_H
#define VEXA_LIR_GEN_TRANSFORM_H

// The arithmetic behind the two abstract operations that stay whole through
// the middle-end passes and are expanded just before LLVM IR emission: the
// viewport transform of a clip-space position (CMPBE_OP_VIEWPORT_TRANSFORM)
// and the per-texture colour-space conversion of a sampled colour
// (CMPBE_OP_TARGET_224).

#include "compiler/lir/vexa_lir.h"

// Built-in uniform identifiers read by the expansions.
#define LIR_GEN_UNIFORM_COLOR_SPACE_COEFF 6u
#define LIR_GEN_UNIFORM_VIEWPORT_TRANSFORM 23u

// (x, y, z, w') in screen space of the four-lane position, built in its
// block: x and y through the two-row transform with its rotation terms and
// the reciprocal of |w| carrying w's sign, depth clamped to [-1, 1] unless
// |z| > |w|, w' that signed reciprocal. The divisor never falls below
// 1.78e-15 nor below 1.78e-15 (|x| + |y| + |z|), so w = 0 gives no infinity.
// Hardware issues 15 (|Y| > 8192 with w' = 1) and 16 (line output on
// integral coordinates) get their adjustments. NULL when memory runs out.
lir_node *lir_gen_viewport_transform(lir_context *context, lir_node *position);

// The colour's lanes 0 to 2 through the 3 x 4 matrix of its texture (the
// colour's operand 0 is the texture index; for a colour that is a phi, the
// index its sampled paths share or a phi of theirs, a path with an
// undefined or constant colour taking texture 0; three rows of four binary16
// coefficients per texture), lane 3 passed unchanged. NULL when no texture
// index is found or memory runs out.
lir_node *lir_gen_color_space_convert(lir_context *context, lir_block *block, lir_node *colour);

#endif
