#ifndef VEXA_GLES1_DRAW_H
#define VEXA_GLES1_DRAW_H

// Draw preparation of an OpenGL ES 1.1 context: the program key packed from
// the fixed-function state, the generated shaders and program found through
// the three caches, and the constant block brought up to date.

#include <stdint.h>

#include "gfx/blit/gles1/vexa_gles1_fs.h"
#include "gfx/blit/gles1/vexa_gles1_vs.h"
#include "gles/api/vexa_gles1_state.h"

struct gles_context;

// What a draw hands to the preparation: the primitive class (1 points; 2,
// 4, 6 the line primitives; other values the rest) and the objects the draw
// keeps alive until its work completes, one reference each.
#define GLES1_DRAW_RETAINED_MAX 17u
struct gles1_draw_record {
    uint32_t primitive;
    uint32_t retained_count;
    gles1_program *retained[GLES1_DRAW_RETAINED_MAX];
};
// Drops the record's references.
void gles1_draw_record_release(gles1_draw_record *draw);

// True to draw, false after an error was reported (the draw is skipped).
bool gles1_prepare_draw(gles_context *ctx, gles1_draw_record *draw);
// Vertex key word 1, the unit bits of fragment key word 0, the combiner
// words and the texgen-in-use flag.
void gles1_update_texture_key(gles_context *ctx, uint32_t primitive);
// Texture and palette matrices, palette units and the normal matrix, each
// when its change bit says so.
void gles1_upload_constants(gles_context *ctx);
// The vertex pieces' uniform block (vertex_state) from the fixed-function
// state, the constant block as gles1_upload_constants left it and the
// vertex key; at every draw, after the upload.
void gles1_vertex_state_pack(gles_context *ctx);

// A generated shader in its cache: the key it was made for, its hash, the
// binary and (vertex shaders) the key of the vertex inputs it reads.
struct gles1_shader_entry {
    gles1_cache_entry head;
    uint32_t hash;
    uint32_t key[GLES1_FRAGMENT_KEY_WORDS];
    void *binary; // block of the context heap, NULL while the entry is unused
    uint32_t binary_size;
    uint16_t input_key;
    gles1_cache_pools *pools; // one reference
};
// A linked program in its cache, keyed by the two shaders and the XOR of
// their hashes. The entry holds one reference on the program.
struct gles1_program_entry {
    gles1_cache_entry head;
    uint32_t key;
    gles1_shader_entry *vertex;
    gles1_shader_entry *fragment;
    gles1_program *program;
    gles1_cache_pools *pools; // one reference
};

// The caches of generated shaders and programs (the shader-cache code). A
// lookup gives the entry or NULL, and the key's hash; creation gives 0, 2
// (out of CPU memory) or 3 (generation failed); insertion gives the entry or
// NULL when none can be made (the program is then not adopted). New entries
// go to the back of the cache's LRU list.
uint32_t gles1_vertex_key_hash(const uint32_t *key);
uint32_t gles1_fragment_key_hash(const uint32_t *key);
gles1_shader_entry *gles1_vertex_cache_lookup(gles1_fixed_state *cache, const uint32_t *key, uint32_t *hash);
gles1_shader_entry *gles1_fragment_cache_lookup(gles1_fixed_state *cache, const uint32_t *key, uint32_t *hash);
gles1_program_entry *gles1_program_cache_lookup(gles1_fixed_state *cache, uint32_t program_key,
                                                gles1_shader_entry *vertex, gles1_shader_entry *fragment);
uint32_t gles1_vertex_cache_create(gles_context *ctx, const uint32_t *key, gles1_shader_entry **entry);
uint32_t gles1_fragment_cache_create(gles_context *ctx, const uint32_t *key, gles1_shader_entry **entry);
gles1_program_entry *gles1_program_cache_insert(gles_context *ctx, uint32_t program_key, gles1_shader_entry *vertex,
                                                gles1_shader_entry *fragment, gles1_program *program);
// The least recently used entry of a reserved cache is reused; it is
// reset first (binary freed, key out of the dictionary).
void gles1_vertex_cache_entry_reset(gles1_fixed_state *cache, gles1_shader_entry *entry);
void gles1_vertex_cache_entry_destroy(gles1_cache_entry *entry);
void gles1_fragment_cache_entry_destroy(gles1_cache_entry *entry);
void gles1_program_cache_entry_destroy(gles1_cache_entry *entry);
// The system allocator, handed to the generators for the binaries they return.
void *gles1_shader_cache_malloc(uint32_t size);
void gles1_shader_cache_free(void *pointer);

// Packs the lighting state into the constant block and the key; clears the
// lighting mark.
void gles1_lighting_pack(gles_context *ctx);

#endif
