#ifndef VEXA_GFX_PIPELINE_CACHE_H
#define VEXA_GFX_PIPELINE_CACHE_H

// The pipelines a frame state has built, found again by their key: the
// render pass's colour formats and the fixed-function state groups a draw
// was recorded with. A pool owns the entries and hands them out again
// from frame to frame; each program keeps a dictionary from the key's hash
// to the chain of its entries.

#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_pipeline.h"
#include "gfx/draw/vexa_gfx_render_pass.h"

// State groups of the tracker's dirty mask.
#define GFX_GROUP_VERTEX_INPUT 0x01u
#define GFX_GROUP_STATE_A 0x02u // 40 bytes
#define GFX_GROUP_STATE_B 0x04u // 32 bytes
#define GFX_GROUP_STATE_C 0x08u // 12 bytes
#define GFX_GROUP_STATE_D 0x10u // 18 bytes
#define GFX_GROUP_STATE_E 0x20u // 84 bytes
#define GFX_GROUP_DRAW_RECORD 0x40u
#define GFX_GROUP_STATE_RECORDS 5u

#define GFX_PIPELINE_KEY_SIZE 212u
#define GFX_PIPELINE_POOL_STEP 1024u
#define GFX_PIPELINE_ENTRY_REFS 8u

// The key; entries match only when all its bytes are equal.
struct gfx_pipeline_key {
    uint16_t colour_formats[GFX_RENDER_PASS_COLOURS];
    uint8_t integer_count;
    uint8_t other_count;
    uint8_t samples;
    uint8_t view_mask;
    uint32_t variant_mask;
    uint16_t format_index;
    uint8_t state_c[12];
    uint8_t state_e[84];
    uint8_t state_a[40];
    uint8_t state_d[18];
    uint8_t state_b[32];
} __attribute__((packed));
static_assert(sizeof(gfx_pipeline_key) == GFX_PIPELINE_KEY_SIZE, "212-byte keys");

// The five state records as the GLES side gives them, by group 0x02 to 0x20.
struct gfx_pipeline_states {
    const uint8_t *records[GFX_GROUP_STATE_RECORDS];
};

// A key under construction: the groups' hashes are kept until they change.
struct gfx_pipeline_key_record {
    gfx_pipeline_key key;
    uint64_t group_hashes[GFX_GROUP_STATE_RECORDS];
};

// A counted reference an entry holds (a blend shader, a program variant).
struct gfx_pipeline_ref {
    void *object;
    void (*release)(void *object);
};

struct gfx_pipeline_entry {
    gfx_pipeline pipeline;
    gfx_draw_blend_state blend;
    gfx_pipeline_ref refs[GFX_PIPELINE_ENTRY_REFS];
    uint32_t ref_count;
    gfx_pipeline_key key;
    gfx_pipeline_entry *next; // the next entry of the same hash
    uint8_t prepared;         // its pipeline was built for the key
};

struct gfx_pipeline_pool {
    gfx_host_allocator allocator;
    gfx_device *device;
    uint8_t flag;
    uint32_t next_free;
    gfx_pipeline_entry **entries;
    uint32_t count;
    uint32_t capacity;
};

// 0; 2 when the first entries cannot be had (the pool is left empty).
uint32_t gfx_pipeline_pool_init(gfx_pipeline_pool *pool, gfx_backend_context *context, uint8_t flag);
void gfx_pipeline_pool_term(gfx_pipeline_pool *pool);
// A new entry at the array's end, NULL when it or the array's growth
// cannot be had.
gfx_pipeline_entry *gfx_pipeline_pool_new_entry(gfx_pipeline_pool *pool);
// Holds `object` until the entry is destroyed; false when it holds eight.
bool gfx_pipeline_entry_hold(gfx_pipeline_entry *entry, void *object, void (*release)(void *object));

// Rebuilds the colour part and the dirty state groups of the key (the
// caller keeps its variant mask) -> the hash that chooses the entry chain.
uint64_t gfx_pipeline_key_build(gfx_pipeline_pool *pool, gfx_pipeline_key_record *record,
                                const gfx_render_pass_desc *pass, uint16_t format_index, uint8_t byte,
                                const gfx_pipeline_states *states, uint32_t dirty);

// Pipelines of one program, by key hash.
struct gfx_pipeline_dict {
    cutils_ptrdict dict;
};
void gfx_pipeline_dict_init(gfx_pipeline_dict *dict, gfx_backend_context *context);
void gfx_pipeline_dict_term(gfx_pipeline_dict *dict);

// The entry of the key: the first equal one of the hash's chain (found 1),
// or a fresh entry holding the key at the chain's end (found 0); NULL when
// no entry can be had.
gfx_pipeline_entry *gfx_pipeline_cache_lookup(gfx_pipeline_pool *pool, gfx_pipeline_dict *dict,
                                              const gfx_pipeline_key *key, uint64_t hash, uint8_t *found);

// Private: the fold of one state group over its 64-bit words.
uint64_t gfxp_pipeline_group_hash(const uint8_t *bytes, uint32_t size, bool extra_round);

#endif
