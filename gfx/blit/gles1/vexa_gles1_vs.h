#ifndef VEXA_GLES1_VS_H
#define VEXA_GLES1_VS_H

// The OpenGL ES 1.1 vertex stage: not compiled at run time but linked from
// precompiled pieces of GPU code, one per variant of each fixed-function
// vertex feature, and put into a template vertex shader binary.

#include <stdint.h>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/vexa_ccomp.h"
#include "gfx/blit/gles1/vexa_gles1_key.h"

struct gles1_vs_piece {
    // 1-246: the position of the piece's name in the template's
    // function-metadata names.
    uint32_t identifier;
    // 0 for the three empty pieces.
    uint32_t code_size;
    // Bit n: the template's vertex input at location n is read.
    uint32_t attribute_bits;
    // 32 or 64; 0 for empty pieces.
    uint32_t register_count;
    const uint8_t *code;
};

#define GLES1_VS_ROWS 32u
#define GLES1_VS_PIECE_COUNT 246u
// At most one transform, point size, fog, clip and lighting piece and one
// per texture unit.
#define GLES1_VS_MAX_SELECTION 13u

// Rows of the piece table.
enum : uint32_t {
    GLES1_VS_ROW_TRANSFORM = 0,
    GLES1_VS_ROW_LIGHTING = 1,
    GLES1_VS_ROW_POINT_SIZE = 2,
    GLES1_VS_ROW_FOG = 3,
    GLES1_VS_ROW_CLIP_PLANE = 4,
    GLES1_VS_ROW_MATRIX_REFLECT = 5, // + unit, column the matrix slot
    GLES1_VS_ROW_MATRIX_NORMAL = 13, // + unit
    GLES1_VS_ROW_MATRIX_NONGEN = 21, // + unit
    GLES1_VS_ROW_WRITE_NORMAL = 29,  // column the unit
    GLES1_VS_ROW_WRITE_REFLECT = 30, // column the unit
    GLES1_VS_ROW_COPY = 31,          // column the unit
};

// Locations of the template's vertex inputs, which are the attribute bits.
enum : uint32_t {
    GLES1_VS_ATTR_NORMAL = 0,
    GLES1_VS_ATTR_POINT_SIZE = 1,
    GLES1_VS_ATTR_POSITION = 2,
    GLES1_VS_ATTR_PRIMARY_COLOR = 3,
    GLES1_VS_ATTR_SKINNING_INDICES = 4,
    GLES1_VS_ATTR_SKINNING_WEIGHTS = 5,
    GLES1_VS_ATTR_TEXCOORD0 = 6,
};

struct gles1_vs_piece_row {
    uint32_t columns;
    const gles1_vs_piece *const *cells;
};

extern const gles1_vs_piece_row gles1_vs_piece_table[GLES1_VS_ROWS];
// The pieces by identifier - 1, and their names in the same order.
extern const gles1_vs_piece gles1_vs_pieces[GLES1_VS_PIECE_COUNT];
extern const char *const gles1_vs_piece_names[GLES1_VS_PIECE_COUNT];

// NULL when row > 31 or column >= the row's column count.
const gles1_vs_piece *gles1_vs_get_piece(uint32_t row, uint32_t column);
// 0 when the cell does not exist; otherwise appends its piece to selection
// (unless its code is empty, which counts nothing) and returns 1.
uint32_t gles1_vs_add_piece(uint32_t row, uint32_t column, uint32_t *count, const gles1_vs_piece **selection);

// The serialised template and its word count.
const uint32_t *gles1_vs_get_template(uint32_t *word_count);

typedef void *(*gles1_vs_alloc_fn)(uint32_t size);
typedef void (*gles1_vs_free_fn)(void *pointer);

// Links the pieces in order into the template; the binary comes from alloc,
// NULL on any failure. mask may be NULL.
void *gles1_vs_link_pieces(const gles1_vs_piece *const *selection, uint32_t count, uint32_t *length, uint32_t *mask,
                           const hwfeat_gpu_info *features, gles1_vs_alloc_fn alloc, gles1_vs_free_fn free);
// The VBS2 reader's and writer's allocation callback; user is the pool.
void *gles1_vs_pool_alloc(void *user, size_t size);

// The vertex shader for a key (two words): a serialised VBS2 binary from
// alloc, its length in *length and the mask of vertex inputs it reads in
// *attribute_mask (when not NULL); NULL on failure.
void *gles1_generate_vertex_shader(const uint32_t *key, uint32_t *length, uint32_t *attribute_mask, uint32_t gpu_id,
                                   const char *overrides, gles1_vs_alloc_fn alloc, gles1_vs_free_fn free);

#endif
