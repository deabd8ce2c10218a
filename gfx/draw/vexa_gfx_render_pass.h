#ifndef VEXA_GFX_RENDER_PASS_H
#define VEXA_GFX_RENDER_PASS_H

// Render pass descriptions: which attachments take part in a pass, their
// formats and views, and what happens to each at the start and end of the
// pass per view; the attachment table a framebuffer keeps beside its
// description; the pass objects a description prepares once (subpass
// attachments, framebuffer records, begin and end jobs); and the
// command-buffer operations that open and close a pass.

#include <stdint.h>

#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/blit/vexa_blit_preload.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/core/vexa_gfx_surface_desc.h"
#include "gfx/draw/vexa_gfx_dispatch.h"
#include "gfx/draw/vexa_gfx_pass_views.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

struct gfx_command_buffer;
struct gfx_image_view;
struct gfx_program_variant;

// Per-view operation words: one 4-bit code per view, view 0 lowest.
#define GFX_LOAD_DONT_CARE 0x11111111u
#define GFX_LOAD_CLEAR 0x22222222u
#define GFX_LOAD_LOAD 0x44444444u
#define GFX_LOAD_UNDERIVED 0x88888881u
// Fields with this bit need the attachment's data; the empty word.
#define GFX_OPS_NEEDS_DATA GFX_LOAD_LOAD
#define GFX_OPS_EMPTY 0x88888888u
// The codes of one field.
#define GFX_OPS_CODE_DONT_CARE 1u
#define GFX_OPS_CODE_CLEAR 2u
#define GFX_OPS_CODE_LOAD 4u
#define GFX_OPS_CODE_NONE 8u

// Store codes.
#define ATTACHMENT_STORE_OP_WRITE 0u
#define ATTACHMENT_STORE_OP_DISCARD 1u
#define ATTACHMENT_STORE_OP_PRESERVE 2u

// Record flags.
#define GFX_ATTACHMENT_PIXEL_LOCAL_STORAGE 0x1u

#define GFX_RENDER_PASS_COLOURS 8u

// One attachment of a pass. `load` holds the per-view operation words A and
// B: depth-stencil records carry the depth word in A and the stencil word
// in B, the others use A. `word` is the attachment's sample word.
struct gfx_attachment_record {
    uint32_t word;
    uint16_t format;
    uint8_t samples;
    uint8_t state; // 1: takes part in the pass
    uint8_t flags; // GFX_ATTACHMENT_*
    uint32_t load[2];
    uint8_t store[2];
    uint8_t resolve; // non-zero: the attachment is resolved at the end
    uint8_t data[16];
    int32_t view; // index in the attachment table, -1 none
};

// Compacts a per-view word over the view mask: the k-th view of the mask
// gives field k the lowest set bit of its own field; mask 0 keeps the word.
uint32_t gfx_ops_compact(uint32_t word, uint32_t view_mask);

// A growable list of 32-bit attachment references. The first entries live
// in the list itself (`data` NULL), so that a description can be copied as
// it stands while it holds no more than those.
#define GFX_REF_LIST_INLINE 4u
struct gfx_ref_list {
    gfx_host_allocator allocator;
    uint32_t *data;
    uint32_t capacity; // of `data`
    uint32_t count;
    uint32_t step;
    uint32_t inline_entries[GFX_REF_LIST_INLINE];
};
// 0, or 2 when the list cannot grow.
uint32_t gfx_ref_list_append(gfx_ref_list *list, uint32_t value);
uint32_t gfx_ref_list_at(const gfx_ref_list *list, uint32_t index);

// ---- Subpass create record and pass objects --------------------------------

// What a description hands its pass objects.
struct gfx_subpass_create {
    gfx_attachment_record depth;
    gfx_attachment_record depth2;
    gfx_attachment_record extra;
    gfx_attachment_record colour[GFX_RENDER_PASS_COLOURS];
    gfx_attachment_record resolve[GFX_RENDER_PASS_COLOURS];
    uint32_t subpass; // the index word
    uint8_t view_mask;
    uint8_t colour_count;
    uint8_t variant; // begin objects: 1 for the second one
    uint8_t flag_bytes[2];
    const gfx_ref_list *lists[3];
    uint8_t shared_depth;      // attachment 0 is the depth view
    uint8_t no_merged_resolve; // resolves stay separate
    uint8_t multisample_only;
    const void *pass_pointers[6];
    // What the draws filling the tile memory at the pass start decide on:
    // the render area leaves part of the attachments out (1); per colour
    // attachment and for depth/stencil, whether it can be preloaded (1)
    // and whether the data it loads is single-sampled (nonzero).
    uint8_t partial_area;
    uint8_t colour_candidate[GFX_RENDER_PASS_COLOURS];
    uint8_t colour_resolved[GFX_RENDER_PASS_COLOURS];
    uint8_t depth_candidate;
    uint8_t depth_resolved;
};

// The 32-byte attachment record of the framebuffer builder.
#define GFX_BLIT_NO_INDEX 255u
struct gfx_blit_attachment {
    const gfx_image_view *view;
    uint16_t format;
    uint8_t kind;  // 0: no attachment
    uint8_t load;  // lowest code of view 0's load field; depth: stencil in bits 4-7
    uint8_t store; // store code; depth: stencil in bits 4-7
    uint8_t source_index;
    uint8_t target_index;
    uint8_t resolve;
    uint8_t shared_view;
    uint32_t sample_words[2];
};

#define GFX_VIEW_FRAMEBUFFER_RECORD_SIZE 4928u
#define GFX_VIEW_FRAMEBUFFER_RECORDS 4u
#define GFX_FRAMEBUFFER_DESC_SIZE 192u
#define GFX_TILER_CONTEXT_SIZE 64u
#define GFX_ATTACHMENT_SURFACE_SIZE 72u
#define GFX_PASS_SYNC_RECORD_SIZE 48u
#define GFX_WRITE_VALUE_JOB_SIZE 56u
#define GFX_BUILTIN_SUBPASS_BEGIN 47u
#define GFX_BUILTIN_SUBPASS_END 48u
#define GFX_BUILTIN_PASS_BEGIN 0u

// Flags byte of a begin object.
#define GFX_SUBPASS_SEPARATE_DS_RESOLVE 0x01u
#define GFX_SUBPASS_SINGLE_LOAD 0x02u

// What the framebuffer builder keeps of a pass: the descriptor template of
// its views, and the template's flags after the build.
struct gfx_pass_framebuffer_part {
    uint8_t capability; // bit 2: attachments can be kept
    gfx_fbd_template fbd;
};
#define GFX_FRAMEBUFFER_CAN_KEEP 0x04u

// Job chain streams of a pass: vertex and tiler, fragment, early work.
#define GFX_PASS_STREAMS 3u
#define GFX_STREAM_EARLY 0x40u
struct gfx_pass_stream_record {
    int32_t event_index;
    uint32_t *wait_slots;
    uint32_t wait_count;
    uint8_t exclusive_mask;
    uint8_t gate_update_mask;
};

struct gfx_pass_begin_object {
    gfx_device *device;
    gfx_mem_requirements requirements;
    uint8_t variant;
    uint8_t view_mask;
    uint8_t colour_count;
    uint32_t samples;
    uint32_t sample_pattern;
    // Zero or built: the blit engine keeps structures in them.
    alignas(8) uint8_t framebuffers[GFX_VIEW_FRAMEBUFFER_RECORDS][GFX_VIEW_FRAMEBUFFER_RECORD_SIZE];
    // The framebuffer record each view starts from.
    uint8_t view_records[GFX_PASS_MAX_VIEWS];
    uint8_t *first_framebuffer;
    uint32_t program_slots[3];
    const void *pass_pointers[6];
    const gfx_program_variant *subpass_programs[2];
    gfx_blit_attachment colour[GFX_RENDER_PASS_COLOURS];
    gfx_blit_attachment depth;
    gfx_blit_attachment special; // attachment 0 when it is the depth view
    uint8_t use_special;
    uint8_t preload_mask;
    uint8_t keep_mask;
    uint8_t resolve_mask;
    uint8_t resolves_moved;
    uint8_t flags; // GFX_SUBPASS_*
    gfx_pass_framebuffer_part framebuffer;
    const uint8_t *framebuffer_descriptors;
    int32_t preload_subpass; // -1: none
    // The begin-subpass program; none for the second variant.
    gfx_compute_program begin_program;
    gfx_aux_job begin_job;
    uint8_t has_begin_program;
    gfx_pass_stream_record streams[GFX_PASS_STREAMS];
};

struct gfx_pass_end_object {
    gfx_device *device;
    gfx_mem_requirements requirements;     // per view
    const gfx_compute_program *post_frame; // NULL: none
    uint8_t post_frame_descriptors[4][16];
    uint32_t post_frame_extra;
    const gfx_compute_program *resolve; // NULL: none
    uint32_t resolve_storage;
    uint8_t fragment_template[GFX_JOB_SIZE_FRAGMENT];
    uint8_t rect_job[GFX_JOB_TEMPLATE_SIZE];
    uint32_t kind_code;
    // Zero or set up: the draw each view runs after the pass's draws
    // (pre-frame slot 2) to resolve the tile contents the write-back
    // cannot average; no program when there are none.
    gfx_tile_resolve tile_resolve;
};
#define GFX_PASS_END_KIND 19u
#define GFX_PASS_RECT_JOB_KIND 49u

// The pass's chain set-up and its view record.
struct gfx_pass_chain_setup {
    uint32_t view_count;
};
struct gfx_pass_view_object {
    gfx_device *device;
    uint8_t view_mask;
};

// ---- Description --------------------------------------------------------

struct gfx_render_pass_desc {
    uint8_t colour_count;
    uint8_t view_mask;
    uint8_t variant;
    uint32_t subpass;
    uint64_t word;
    uint8_t flag_bytes[2];
    gfx_backend_context *context;
    gfx_host_allocator allocator;
    gfx_attachment_record depth;
    gfx_attachment_record depth2;
    gfx_attachment_record extra;
    gfx_attachment_record colour[GFX_RENDER_PASS_COLOURS];
    gfx_attachment_record resolve[GFX_RENDER_PASS_COLOURS];
    gfx_ref_list lists[3];
    gfx_pass_begin_object begin[2];
    gfx_pass_end_object end;
    gfx_pass_chain_setup chains;
    gfx_pass_view_object views;
    uint32_t additional_ops[2];
    uint8_t additional_byte;
    // Set by gfx_render_pass_desc_prepare_samples.
    uint8_t sample_mask;
    uint8_t needs_load;
    // The passes of the description leave part of the attachments out of
    // their render area: what lies outside must survive a clear.
    uint8_t partial_area;
    // Ending a pass of the description starts with an empty recording step.
    uint8_t separate_end_step;
    // Builds since initialisation, and whether the last one is current.
    uint32_t builds;
    uint8_t built;
};

// The description is zeroed or was initialised before; in the second case
// what it holds is released first.
uint32_t gfx_render_pass_desc_init(gfx_render_pass_desc *desc, gfx_backend_context *context,
                                   const gfx_host_allocator *allocator, uint32_t subpass, uint64_t word,
                                   uint8_t variant, uint8_t second_list);
void gfx_render_pass_desc_reset(gfx_render_pass_desc *desc);
void gfx_render_pass_desc_release(gfx_render_pass_desc *desc);
void gfx_render_pass_desc_add_color(gfx_render_pass_desc *desc, const gfx_attachment_record *record);
void gfx_render_pass_desc_add_empty_color(gfx_render_pass_desc *desc);
void gfx_render_pass_desc_set_attachment_load(gfx_render_pass_desc *desc, uint32_t index,
                                              const gfx_attachment_record *record);
void gfx_render_pass_desc_set_depth(gfx_render_pass_desc *desc, const gfx_attachment_record *record);
void gfx_render_pass_desc_set_extra(gfx_render_pass_desc *desc, const gfx_attachment_record *record);
void gfx_render_pass_desc_set_view_indices(gfx_render_pass_desc *desc, const gfx_attachment_record *colour,
                                           const gfx_attachment_record *depth);
uint32_t gfx_render_pass_desc_build(gfx_render_pass_desc *desc, uint8_t flag);
// A description built earlier for the same operations takes the
// prototype's formats, views and depth-stencil data; it stays built.
void gfx_render_pass_desc_apply(gfx_render_pass_desc *desc, const gfx_render_pass_desc *prototype);
void gfx_render_pass_desc_prepare_samples(gfx_render_pass_desc *desc);

// The attachments of a framebuffer, by the records' view index. Entries
// set as image views give the pass their surfaces; other descriptors are
// the framebuffer code's own and give none.
struct gfx_attachment_table {
    void **entries;
    uint32_t count;
    gfx_host_allocator allocator;
    uint64_t image_views; // bit i: entry i is a gfx_image_view
};

uint32_t gfx_attachment_table_init(gfx_attachment_table *table, uint32_t count, const gfx_host_allocator *allocator);
void gfx_attachment_table_set(gfx_attachment_table *table, uint32_t index, void *descriptor);
void gfx_attachment_table_set_view(gfx_attachment_table *table, uint32_t index, const gfx_image_view *view);
void gfx_attachment_table_release(gfx_attachment_table *table);
// The image view of entry `index`, NULL when the entry is none.
const gfx_image_view *gfx_attachment_table_view(const gfx_attachment_table *table, int32_t index);

// The 136-byte clear-value block of a pass: eight colours of four words,
// then the depth and the stencil value.
struct gfx_clear_values {
    uint32_t colour[GFX_RENDER_PASS_COLOURS][4];
    float depth;
    uint32_t stencil;
};

// A 16-byte area: x0, y0, x1, y1.
struct gfx_rect {
    int32_t x0, y0, x1, y1;
};

// ---- Begin record ---------------------------------------------------------

// A 72-byte three-plane surface record.
struct gfx_attachment_surface {
    gfx_plane planes[GFX_PLANES];
};
static_assert(sizeof(gfx_attachment_surface) == GFX_ATTACHMENT_SURFACE_SIZE, "72-byte surface records");

struct gfx_attachment_entry {
    uint32_t ops;
    uint16_t format;
    uint8_t samples;
    uint8_t filled;
    uint32_t width, height;
    uint32_t layer_words[5];
    uint8_t layout;                   // of the surfaces: GFX_FBD_LINEAR, _TILED or _COMPRESSED
    gfx_attachment_surface *surfaces; // one per view or layer
    gfx_attachment_surface inline_surface;
    uint64_t second_pairs[GFX_PASS_MAX_VIEWS][2];
};

// Entries 0-7 colour, 8-15 resolve, 16 depth, 17 stencil, 20 additional.
#define GFX_PASS_ENTRIES 21u
#define GFX_PASS_ENTRY_RESOLVE 8u
#define GFX_PASS_ENTRY_DEPTH 16u
#define GFX_PASS_ENTRY_STENCIL 17u
#define GFX_PASS_ENTRY_EXTRA 20u

struct gfx_pass_begin_record {
    uint32_t width, height, layers;
    uint8_t transform;
    gfx_rect area;
    gfx_clear_values clear;
    const uint8_t *pointer;
    uint8_t colour_count;
    uint8_t view_mask;
    uint8_t last_byte;
    uint8_t early_chain; // a chain for work before the draws
    uint8_t skip_preload;
    uint8_t begin_index; // which begin object of the description
    gfx_attachment_entry entries[GFX_PASS_ENTRIES];
};

// Fills an entry from the views or layers of an image view (aspect 2 depth,
// 4 stencil, anything else colour); `views` of them, numbered by the mask.
void gfx_attachment_entry_fill_aspect(gfx_attachment_entry *entry, const gfx_image_view *view, uint32_t aspect,
                                      uint32_t views, uint32_t view_mask, gfx_attachment_surface *storage);

// Fills the record's attachment entries from the description and the
// framebuffer's views; with several views or layers their descriptors come
// from one block of `allocator` returned in `shared` (NULL: none), which the
// caller frees. 0, or 2 when that block cannot be had.
uint32_t gfx_pass_begin_record_build(gfx_pass_begin_record *record, const gfx_render_pass_desc *desc,
                                     const gfx_attachment_table *table, const gfx_host_allocator *allocator,
                                     gfx_attachment_surface **shared);

// The end of a pass as the end operation hands it.
struct gfx_pass_end_record {
    gfx_rect area;
    uint8_t end_barrier;
    uint32_t dependency_count;
    const gfx_write_value_entry *dependencies;
};

// ---- Subpass attachments ------------------------------------------------

uint32_t gfx_subpass_setup(gfx_pass_begin_object *begin, const gfx_subpass_create *create, gfx_device *device,
                           uint8_t variant);
// `area`: inclusive corners. -> colour attachment index or -1.
int32_t gfx_subpass_find_preload_target(const gfx_pass_begin_object *begin, const gfx_rect *area);

// ---- Pass objects and their jobs ------------------------------------------

uint32_t gfx_pass_begin_object_init(gfx_pass_begin_object *begin, const gfx_subpass_create *create, gfx_device *device,
                                    uint8_t variant);
uint32_t gfx_pass_end_object_init(gfx_pass_end_object *end, const gfx_subpass_create *create, gfx_device *device,
                                  uint8_t flag);
gfx_mem_requirements gfx_pass_begin_mem_requirements(const gfx_pass_begin_object *begin,
                                                     const gfx_pass_begin_record *record, const gfx_draw_state *state,
                                                     uint32_t count);
// -> the draw state's preload target of view 0.
int32_t gfx_pass_begin_emit(gfx_pass_begin_object *begin, const gfx_pass_begin_record *record, gfx_cmd_cursor *cursor,
                            gfx_draw_state *state, gfx_job_chain_list *list, uint32_t count,
                            const gfx_write_value_entry *dependencies);
gfx_mem_requirements gfx_pass_end_mem_requirements(const gfx_pass_end_object *end, const gfx_pass_end_record *record,
                                                   const gfx_draw_state *state, const gfx_job_chain_list *list,
                                                   uint32_t count);
gfx_job_chain_list *gfx_pass_end_emit(gfx_pass_end_object *end, const gfx_pass_end_record *record,
                                      gfx_cmd_cursor *cursor, gfx_draw_state *state, gfx_job_chain_list *list,
                                      uint32_t count, const gfx_write_value_entry *dependencies);

// The pass's heap record joins the heaps its first chain (view 0's
// vertex-and-tiler chain) reserves and the list's last chain releases;
// the end does this when a draw of the pass allocates from it.
void gfx_pass_reserve_heap(gfx_pass_views *views, gfx_job_chain_list *list);

// Tile size exponent of the framebuffer for `samples` samples per pixel.
uint32_t gfx_pass_tile_exponent(uint32_t samples);

// ---- Command-buffer operations ---------------------------------------------

// `list` holds `count` write-value entries the pass waits on.
uint32_t gfx_cmd_begin_render_pass(gfx_command_buffer *buffer, gfx_render_pass_desc *desc,
                                   const gfx_attachment_table *table, uint32_t width, uint32_t height, uint32_t layers,
                                   uint8_t rotation, const gfx_rect *area, const gfx_clear_values *clear,
                                   uint32_t count, const void *list, const uint8_t *crc_invalid,
                                   uint8_t has_memory_refs);
uint32_t gfx_cmd_end_render_pass(gfx_command_buffer *buffer, const gfx_attachment_table *table, uint32_t width,
                                 uint32_t height, uint32_t layers, const gfx_rect *area, uint32_t count,
                                 const void *list, const void *crc_info, uint8_t surface_flag, uint8_t has_memory_refs);
// A pass's contents recorded in a secondary: its chains opened for the
// description's views (`flag` 0 leaves the size to the pass that runs
// them), in the frame's orientation -> 0, 3 while a pass is open, or what
// opening the chains returns.
uint32_t gfx_cmd_begin_pass_contents(gfx_command_buffer *contents, gfx_render_pass_desc *desc, uint32_t flag,
                                     uint32_t width, uint32_t height, uint32_t layers, uint8_t rotation);
// Finishes the contents' draws into their chains -> 0, 3 without an open
// pass, or the reservation's status.
uint32_t gfx_cmd_end_pass_contents(gfx_command_buffer *contents);
// Runs the contents in the primary's open pass as nested lists -> 0 (also
// for none), 3 outside a pass, or the first failure of
// gfx_cmd_execute_nested.
uint32_t gfx_cmd_execute_pass_contents(gfx_command_buffer *primary, uint32_t count,
                                       gfx_command_buffer *const *contents);

// What opening a pass is told, and the observer that sees it (NULL: none).
struct gfx_render_pass_begin_info {
    const gfx_render_pass_desc *desc;
    const gfx_attachment_table *table;
    uint32_t width, height, layers;
    uint8_t rotation;
    gfx_rect area;
    gfx_clear_values clear;
};
typedef void (*gfx_render_pass_observer_fn)(const gfx_render_pass_begin_info *info, void *data);
void gfx_render_pass_set_observer(gfx_render_pass_observer_fn fn, void *data);
void gfx_render_pass_notify_begin(const gfx_render_pass_desc *desc, const gfx_attachment_table *table, uint32_t width,
                                  uint32_t height, uint32_t layers, uint8_t rotation, const gfx_rect *area,
                                  const gfx_clear_values *clear);

// A clear inside the open pass: the rectangle (inclusive ends), the channel
// mask and value of each colour attachment, the stencil write mask, and
// which of depth and stencil it clears to which value.
struct gfx_clear_record {
    gfx_rect rect;
    uint8_t colour_masks[GFX_RENDER_PASS_COLOURS];
    uint32_t colour[GFX_RENDER_PASS_COLOURS][4];
    uint8_t stencil_mask;
    uint8_t depth;
    uint8_t stencil;
    float depth_value;
    uint32_t stencil_value;
};

// Draws the clear into the open pass's chains: the colour attachments
// whose masks are not empty and the depth when the pass has depth, over
// the rectangle (cut at the origin) on every layer of the pass -> 0 (also
// for an empty rectangle, which records nothing), 3 outside a pass, 2 when
// the clear object cannot be had, or the reservation's status. A recorded
// clear is shown to the observer (NULL: none) that tests set.
uint32_t gfx_cmd_clear_attachments(gfx_command_buffer *buffer, const gfx_clear_record *record);
typedef void (*gfx_clear_observer_fn)(const gfx_clear_record *record, void *data);
struct gfx_clear_attachments_record;
// What a clear takes of the pass: the format of each colour slot below the
// colour count into `formats`, the depth format when the depth attachment
// takes part and the first word of the last attachment that takes part
// into `record`.
void gfx_clear_collect_pass(const gfx_render_pass_desc *pass, uint16_t formats[8],
                            gfx_clear_attachments_record *record);
void gfx_cmd_set_clear_observer(gfx_clear_observer_fn fn, void *data);

// A copy between images outside a render pass: a scaled blit, or the
// resolve of a multisampled source. Regions give source and destination
// boxes (x0, y0, x1, y1) and the aspects copied (1 colour, 2 depth,
// 4 stencil).
struct gfx_blit_region {
    gfx_rect source;
    gfx_rect destination;
    uint8_t aspects;
};
// `source` and `destination` are image instances (cobj_image_instance)
// of one level and layer; boxes have exclusive ends, an axis given in
// reverse mirrors. A resolve reads `samples` samples per pixel of the source.
struct gfx_blit_record {
    const void *source;
    const void *destination;
    gfx_blit_region region;
    uint8_t linear;
    uint8_t resolve;
    uint8_t samples;
};
// Records the blit through the blit engine: a scaled blit with the
// image-blit object, a resolve with the blit-and-resolve object -> 0, 3
// when either side is not an image, or what the blit engine's pass
// returns (2 when its object cannot be made or a program is missing). A
// recorded blit is shown to the observer (NULL: none) that tests set.
uint32_t gfx_cmd_blit_image(gfx_command_buffer *buffer, const gfx_blit_record *record);
typedef void (*gfx_blit_observer_fn)(const gfx_blit_record *record, void *data);
void gfx_cmd_set_blit_observer(gfx_blit_observer_fn fn, void *data);

#endif
