#ifndef VEXA_GLES_RENDER_STREAM_H
#define VEXA_GLES_RENDER_STREAM_H

// The render stream every framebuffer of a context records into, the
// framebuffers' surface lists, their render-target states with the pool
// that recycles them, and the per-context cache of compiled render pass
// descriptions. Load and store operations are not decided while drawing:
// the content masks of the frame decide them when it is submitted.

#include <stdint.h>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_render_pass.h"
#include "gfx/core/vexa_gfx_surface_desc.h"

struct cdeps_tracker;
struct cobj_instance;
struct cobj_template;
struct gles_cmd_batch;
struct gles_framebuffer;

// Attachment masks: four bits per colour attachment i at bit 4i, the
// stencil write mask's bits at 16-23, depth, pixel local storage.
#define GLES_FB_MASK_COLOUR(i) (0xFu << (4u * (i)))
#define GLES_FB_MASK_COLOURS 0xFFFFu
#define GLES_FB_MASK_STENCIL 0xFF0000u
#define GLES_FB_MASK_DEPTH 0x1000000u
#define GLES_FB_MASK_DEPTH_STENCIL 0x1FF0000u
#define GLES_FB_MASK_PLS 0x8000000u

// What a framebuffer's frame did to its attachments, in attachment masks.
struct gles_fb_content_state {
    uint32_t clear_on_load;
    uint32_t undefined_on_load;
    uint32_t written;
    uint32_t must_store;
    uint32_t discarded;
    uint32_t fully_cleared;
    uint32_t resolve_on_store;
};

#define GLES_FB_CONTENT_WORDS 7u

gles_fb_content_state *gles_fb_content_state_mark_written(gles_fb_content_state *state, uint32_t a, uint32_t b);
gles_fb_content_state *gles_fb_content_state_mark_cleared(gles_fb_content_state *state, uint32_t a, uint32_t b);
gles_fb_content_state *gles_fb_content_state_discard(gles_fb_content_state *state, uint32_t mask);
gles_fb_content_state *gles_fb_content_state_set_undefined_on_load(gles_fb_content_state *state, uint32_t mask);
gles_fb_content_state *gles_fb_content_state_set_clear_on_load(gles_fb_content_state *state, uint32_t mask);
gles_fb_content_state *gles_fb_content_state_set_resolve(gles_fb_content_state *state, uint32_t mask);
bool gles_fb_content_state_not_written(const gles_fb_content_state *state, uint32_t mask);
bool gles_fb_content_state_fully_cleared(const gles_fb_content_state *state, uint32_t mask);
gles_fb_content_state *gles_fb_content_state_reset(gles_fb_content_state *state);

struct gles_render_stream {
    gles_cmd_batch *batch;   // the open frame's render batch, NULL when closed
    gles_framebuffer *owner; // the framebuffer the batch was begun for
    gfx_clear_values load_clear;
    gfx_clear_values last_clear;
    gfx_clear_values saved_clear;
    gfx_command_buffer commands; // the frame's render-pass contents
    uint8_t commands_up;
    // Where the frame's draws count the primitives they generate.
    gfx_query_target prims_generated;
    gles_fb_content_state content;
};

// One surface of an attachment point. The second surface is the
// single-sample target of an implicitly resolved multisample attachment,
// the third one more surface written with the attachment.
struct gles_fb_surface_entry {
    cobj_template *tmpl;
    cobj_instance *instance; // retained while the render-target state uses it
    cobj_template *tmpl2;
    cobj_instance *instance2;
    cobj_template *tmpl3;
    cobj_instance *instance3;
    cdeps_tracker *tracker;
    cdeps_tracker *tracker3;
    uint32_t layer;
};

struct gles_fb_surface_list {
    uint32_t count;
    uint32_t capacity;
    gles_fb_surface_entry *entries;
    uint8_t implicit_resolve;
    uint32_t slot; // in the render-target state
};

// The contents word of an image instance (bits 0-3 constant channels,
// 4-7 defined channels; 0 for other kinds), and the instance an entry
// renders (its template's current one until the frame has taken one).
uint32_t gles_fb_instance_contents(cobj_instance *instance);
cobj_instance *gles_fb_surface_entry_instance(const gles_fb_surface_entry *entry);
// Whether every surface of the list is defined and holds `values` as
// constants in `channels` (constant), or is undefined there (!constant).
bool gles_fb_surfaces_hold(const gles_fb_surface_list *list, uint32_t channels, bool constant,
                           const uint32_t values[4]);

// List indices: colour 0 to 3, depth, stencil.
#define GLES_FB_LIST_DEPTH 4u
#define GLES_FB_LIST_STENCIL 5u
#define GLES_FB_LISTS 6u

#define GLES_FB_TARGET_SLOTS 16u
#define GLES_FB_SLOT_NONE 0xFFFFFFFFu

// One attachment slot of a render-target state: its image description,
// the memory its surfaces use and the instances it describes, one per
// layer or view (the entries hold their references).
struct gles_fb_target_slot {
    gfx_image_desc image;
    uint64_t handles[4];
    uint32_t handle_count;
    cobj_instance **surfaces;
    uint32_t surface_count;
    uint8_t external;
};

struct gles_fb_target_state_pool;

struct gles_fb_target_state {
    gles_fb_target_state_pool *pool;
    gles_fb_target_slot slots[GLES_FB_TARGET_SLOTS];
    uint32_t slot_count;
    uint32_t defined_mask;
    uint32_t layer_count;
    gfx_render_pass_desc prototype;
    gfx_attachment_table table;
    uint8_t rotation;
    gfx_rect rect;
    uint32_t external_mask; // slots whose memory every batch references
    uint32_t pls_slot;      // GLES_FB_SLOT_NONE until first use
    // Released by the framebuffer and by every render batch that used it.
    void (*recycle)(gles_fb_target_state *state);
    uint32_t refcount; // atomic
    // Kept in the state, not in the pool's list, so that a recycle on the
    // back-end thread never reads the list the recording thread grows.
    uint8_t in_use; // atomic
};

struct gles_fb_target_state_entry {
    gles_fb_target_state *state;
};

struct gles_fb_target_state_pool {
    gfx_host_allocator allocator;
    gfx_backend_context *context;
    gles_fb_target_state_entry *entries;
    uint32_t count;
    uint32_t capacity;
};

#define GLES_FB_TARGET_POOL_STEP 16u

uint32_t gles_fb_target_state_pool_init(gles_fb_target_state_pool *pool, gfx_backend_context *context,
                                        const gfx_host_allocator *allocator);
// 0, or 2 when no state can be made.
uint32_t gles_fb_target_state_pool_get(gles_fb_target_state_pool *pool, gles_fb_target_state **out);
void gles_fb_target_state_recycle(gles_fb_target_state *state);
void gles_fb_target_state_retain(gles_fb_target_state *state);
void gles_fb_target_state_release(gles_fb_target_state *state);
void gles_fb_target_state_pool_destroy_all(gles_fb_target_state_pool *pool);
// States handed out and not yet recycled.
uint32_t gles_fb_target_state_pool_in_use(const gles_fb_target_state_pool *pool);

// Compiled render pass descriptions by the key of what changes them.
struct gles_rp_cache_entry {
    uint64_t key;
    gfx_render_pass_desc *desc;
};

struct gles_rp_cache {
    gfx_host_allocator allocator;
    gfx_backend_context *context;
    gles_rp_cache_entry *entries;
    uint32_t count;
    uint32_t capacity;
};

#define GLES_RP_CACHE_CAPACITY 64u

uint32_t gles_rp_cache_init(gles_rp_cache *cache, gfx_backend_context *context, const gfx_host_allocator *allocator);
void gles_rp_cache_clear(gles_rp_cache *cache);
void gles_rp_cache_term(gles_rp_cache *cache);
// Whether the prototype's configuration is one the cache keeps, and its key.
bool gles_rp_cache_key(const gfx_render_pass_desc *prototype, const gles_fb_content_state *content,
                       uint32_t defined_mask, uint64_t *out_key);
// True when *out is a description compiled for this key. Otherwise *out
// is a new entry to fill and compile, or NULL when the configuration is
// not cached or the entry cannot be made.
bool gles_rp_cache_lookup(gles_rp_cache *cache, const gfx_render_pass_desc *prototype,
                          const gles_fb_content_state *content, const gfx_attachment_table *table,
                          uint32_t defined_mask, gfx_render_pass_desc **out);
// Fills a description from the prototype with the load and store
// operations the content state asks for.
void gles_fb_derive_load_store(gfx_render_pass_desc *desc, const gfx_render_pass_desc *prototype,
                               const gles_fb_content_state *content, uint32_t defined_mask);

#endif
