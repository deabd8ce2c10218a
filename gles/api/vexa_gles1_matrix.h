#ifndef VEXA_GLES1_MATRIX_H
#define VEXA_GLES1_MATRIX_H

// The OpenGL ES 1.1 matrix stacks and palette in the context: the selection
// of the current matrix and the change bits of matrix_dirty.

#include <stdint.h>

struct gles_context;

// Codes of matrix_mode.
#define GLES1_MATRIX_MODELVIEW 0u
#define GLES1_MATRIX_PROJECTION 1u
#define GLES1_MATRIX_PALETTE 2u
#define GLES1_MATRIX_TEXTURE 3u

// Bits of matrix_dirty.
#define GLES1_MATRIX_DIRTY_MODELVIEW (1u << 0)
#define GLES1_MATRIX_DIRTY_PROJECTION (1u << 1)
#define GLES1_MATRIX_DIRTY_PALETTE (1u << 2)
#define GLES1_MATRIX_DIRTY_TEXTURE0 (1u << 3)
#define GLES1_MATRIX_DIRTY_ALL 0x7FFu

#define GLES1_MATRIX_STACK_DEPTH 32u
#define GLES1_MATRIX_TEXTURE_UNITS 8u
#define GLES1_PALETTE_MATRICES 32u

// Points the current matrix, depth, limit and change bit at the stack of
// matrix_mode; also run after every successful glActiveTexture.
void gles1_matrix_select_current(gles_context *ctx);
// Every stack one identity deep, every palette matrix the identity,
// modelview selected, everything marked for upload.
void gles1_matrix_stacks_reset(gles_context *ctx);

#endif
