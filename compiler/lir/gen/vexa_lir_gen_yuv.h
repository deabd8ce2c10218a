#ifndef VEXA_LIR_GEN_YUV_H
#define VEXA_LIR_GEN_YUV_H

// rgb_2_yuv and yuv_2_rgb: the affine map M x (c.x, c.y, c.z, 1) of a
// three-lane float colour, with M inline when the colour standard is a
// constant and otherwise read from a constant table of standards 0 to 5
// ("$$rgb2yuv_16", "$$rgb2yuv_32", "$$yuv2rgb_16", "$$yuv2rgb_32": 24
// columns, four per standard) indexed by the standard at run time.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// The standards the run-time table holds; a larger run-time standard reads
// the last of them.
#define LIR_GEN_YUV_TABLE_STANDARDS 6u

// Built-in identifiers of the two functions.
#define LIR_GEN_OP_RGB_2_YUV 191u
#define LIR_GEN_OP_YUV_2_RGB 192u

// The four columns of the standard's matrix as constants of the colour type
// (lanes 0 to 2 rows 0 to 2) in the block; false when memory runs out.
bool lir_gen_yuv_matrix_constants(lir_context *context, lir_block *block, lir_type colour_type, uint32_t standard,
                                  int to_yuv, uint32_t bit_depth, lir_node *out[4]);

// columns[0] x c.xxx + columns[1] x c.yyy + columns[2] x c.zzz + columns[3];
// columns 0 to 2 are replaced by their products. NULL when memory runs out.
lir_node *lir_gen_yuv_apply_matrix(lir_context *context, lir_block *block, lir_type colour_type, lir_node *columns[4],
                                   lir_node *colour);

// The conversion of the colour under the standard (an integer value); to_yuv
// non-zero for rgb_2_yuv. NULL when memory runs out.
lir_node *lir_gen_builtin_yuv_convert(lir_context *context, lir_block *block, lir_node *colour, lir_node *standard,
                                      int to_yuv);

#endif
