#ifndef VEXA_GLES1_FS_H
#define VEXA_GLES1_FS_H

// The frame of the OpenGL ES 1.1 fixed-function fragment shader generator:
// the builder of one generation, its compile context, its four blocks and
// the 37 symbols every building step reads, declared with fixed locations
// (the generator places everything itself, so the address allocation pass
// stays out of the compile).

#include <stdint.h>

#include "compiler/lir/core/vexa_lir_type.h"
#include "gfx/blit/gles1/vexa_gles1_key.h"

struct cmpbe_chunk_TYPE;
struct cmpbep_pool;
struct lir_block;
struct lir_context;
struct lir_function;
struct lir_node;
struct lir_symbol;

// Symbol indices.
enum : uint32_t {
    GLES1_FS_STAGE_CONSTANT0 = 0, // to 7
    GLES1_FS_CONSTANT_COLOR = 8,
    GLES1_FS_ROTATE = 9,
    GLES1_FS_FOG_COLOR = 10,
    GLES1_FS_CLIP_PLANE_TIE = 11,
    GLES1_FS_FOG_ADD = 12,
    GLES1_FS_ALPHA_REFERENCE = 13,
    GLES1_FS_COLOR_SPACE_COEFF = 14,
    GLES1_FS_STAGE_SAMPLER0 = 15, // to 22
    GLES1_FS_TEXCOORD0 = 23,      // to 30
    GLES1_FS_PRIMARY_COLOR = 31,
    GLES1_FS_PRIMARY_COLOR_TWOSIDED = 32,
    GLES1_FS_CLIP_PLANE_SIGNED_DIST = 33,
    GLES1_FS_FOG_DIST = 34,
    GLES1_FS_POINT_COORD = 35,
    GLES1_FS_FRONT_FACING = 36,
    GLES1_FS_SYMBOL_COUNT = 37,
};

#define GLES1_FS_BLOCKS 4u
#define GLES1_FS_SOURCES 28u
#define GLES1_FS_OPERANDS 6u

// Storage kinds of the symbols.
#define GLES1_FS_STORAGE_VARYING 1u
#define GLES1_FS_STORAGE_SAMPLER 4u
#define GLES1_FS_STORAGE_UNIFORM 9u

// Load modes of the varying reads.
#define GLES1_FS_LOAD_INTERPOLATED 80u
#define GLES1_FS_LOAD_FLAT 88u

struct gles1_fs_builder {
    gles1_fragment_key key;
    cmpbep_pool *pool;
    lir_block *blocks[GLES1_FS_BLOCKS];
    lir_block *current;
    // One value per (source, operand), built on first use.
    lir_node *source_memo[GLES1_FS_SOURCES][GLES1_FS_OPERANDS];
    lir_symbol *symbols[GLES1_FS_SYMBOL_COUNT];
    lir_type types[GLES1_FS_SYMBOL_COUNT];
    lir_context *context;
    lir_function *function;
};

// The generic type leaf {float, lanes, 16- or 32-bit, precision 2, the
// vector's bytes, qualifier 8}, wrapped in an array of array_length when
// that is not 0. NULL when the pool is exhausted.
cmpbe_chunk_TYPE *gles1_fs_new_generic_type(gles1_fs_builder *builder, uint32_t array_length, uint32_t lanes,
                                            uint32_t size_class);

// Allocates the builder from the pool and opens its generation: options
// for the GPU (0: the compiler's default) and override string, the compile
// context of a fragment shader, the function "__start", blocks 0 to 3 with
// jumps 0 → 1 → 2 → 3, and the symbols in their declaration order; block 0
// is current. NULL on any failure (the context, if made, destroyed).
gles1_fs_builder *gles1_fs_builder_create(cmpbep_pool *pool, const gles1_fragment_key *key, uint32_t gpu_id,
                                          const char *overrides);
// Destroys the compile context; the builder itself belongs to the pool.
void gles1_fs_builder_release(gles1_fs_builder *builder);

// The symbol's value loaded in the current block; NULL when the symbol is
// missing or a node cannot be made.
lir_node *gles1_fs_read_symbol(gles1_fs_builder *builder, uint32_t index);
// One element of an array symbol, the element index given as a 32-bit node.
lir_node *gles1_fs_read_symbol_element(gles1_fs_builder *builder, uint32_t index, lir_node *element);

// ---- texture-environment stages (built in the current block) ----
// The value of a source (0-28, 28 the previous stage's result for the
// current stage 0-8) under an operand (0-5), built once per pair and kept
// in the memo (the uniform constants 1-9 are loaded on every request).
// NULL for an invalid source or operand, a cycle between stages, a missing
// symbol or a failed node.
lir_node *gles1_fs_get_source(gles1_fs_builder *builder, uint32_t source, uint32_t operand, uint32_t stage);
// The operand's lanes of a 16-bit colour (a one-lane value stands for all
// four), one minus them for the odd operands; NULL for operands 6 and 7.
lir_node *gles1_fs_apply_operand(gles1_fs_builder *builder, uint32_t operand, lir_node *value);
// One combine function (0-7) over its arguments, at the widest argument's
// lane count; the dot products give one lane, before the stage's factor 4.
lir_node *gles1_fs_combine(gles1_fs_builder *builder, uint32_t function, const uint32_t sources[3],
                           const uint32_t operands[3], uint32_t stage);
// A stage's result (1 or 4 lanes), its halves combined once when they agree.
lir_node *gles1_fs_build_stage(gles1_fs_builder *builder, uint32_t stage);
// The stage's 4-lane 16-bit texel; NULL for texture kind 7.
lir_node *gles1_fs_sample_texture(gles1_fs_builder *builder, uint32_t stage);
// Lanes 0-2 of rgb (a one-lane value widened) and lane 3 of alpha.
lir_node *gles1_fs_merge_rgb_alpha(gles1_fs_builder *builder, lir_node *rgb, lir_node *alpha);

// ---- the generator ----
typedef void *(*gles1_fs_alloc_fn)(uint32_t size);
typedef void (*gles1_fs_free_fn)(void *pointer);

// The compiled fragment shader of a key (19 words): the VBS2 binary's words
// from alloc, its byte length in *length; NULL when the generation or the
// compile fails, the compile writes no words or alloc fails. Every other
// allocation of the generation goes through alloc and free and is released
// before the return. gpu_id 0 is the compiler's default GPU.
void *gles1_generate_fragment_shader(const uint32_t *key, uint32_t *length, uint32_t gpu_id, const char *overrides,
                                     gles1_fs_alloc_fn alloc, gles1_fs_free_fn free);

// ---- the body ----
// Fog (block 2), alpha test, smoothed-point coverage and colour output
// (block 3, made the exit), clip-plane and circular-point discards (block
// 1). 1 on success, 0 when a step of blocks 2 or 3 fails.
uint32_t gles1_fs_build_body(gles1_fs_builder *builder);

#endif
