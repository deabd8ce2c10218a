#ifndef VEXA_GFX_RENDER_PASS_H
#define VEXA_GFX_RENDER_PASS_H

// Render pass descriptions: which attachments take part in a pass, their
// formats and views, and what happens to each at the start and end of the
// pass; the attachment table a framebuffer keeps beside its description;
// and the command-buffer operations that open and close a pass and run
// contents recorded apart inside it. The pass jobs are not written yet:
// opening a pass hands what the GPU would be told to the pass observer.

#include <stdint.h>

#include "gfx/core/vexa_gfx_context.h"

struct gfx_command_buffer;

// Per-view operation words: one 4-bit code per view, view 0 lowest.
#define GFX_LOAD_DONT_CARE 0x11111111u
#define GFX_LOAD_CLEAR 0x22222222u
#define GFX_LOAD_LOAD 0x44444444u
#define GFX_LOAD_UNDERIVED 0x88888881u

// Store codes.
#define ATTACHMENT_STORE_OP_WRITE 0u
#define ATTACHMENT_STORE_OP_DISCARD 1u
#define ATTACHMENT_STORE_OP_PRESERVE 2u

// Record flags.
#define GFX_ATTACHMENT_PIXEL_LOCAL_STORAGE 0x1u

#define GFX_RENDER_PASS_COLOURS 8u

// One attachment of a pass. Depth-stencil records carry the depth pair in
// slot 0 and the stencil pair in slot 1; the others use slot 0.
struct gfx_attachment_record {
    uint16_t format;
    uint8_t samples;
    uint8_t state; // 1: takes part in the pass
    uint8_t flags; // GFX_ATTACHMENT_*
    uint32_t load[2];
    uint8_t store[2];
    uint8_t resolve;
    int32_t view; // index in the attachment table, -1 none
};

struct gfx_render_pass_desc {
    uint8_t colour_count;
    uint8_t view_mask;
    uint8_t variant;
    uint32_t subpass;
    uint64_t word;
    gfx_backend_context *context;
    gfx_host_allocator allocator;
    gfx_attachment_record depth;
    gfx_attachment_record depth2;
    gfx_attachment_record extra;
    gfx_attachment_record colour[GFX_RENDER_PASS_COLOURS];
    gfx_attachment_record resolve[GFX_RENDER_PASS_COLOURS];
    // Builds since initialisation, and whether the last one is current.
    uint32_t builds;
    uint8_t built;
};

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
uint32_t gfx_render_pass_desc_build(gfx_render_pass_desc *desc, uint8_t flag);
// A description built earlier for the same operations takes the
// prototype's formats, views and depth-stencil data; it stays built.
void gfx_render_pass_desc_apply(gfx_render_pass_desc *desc, const gfx_render_pass_desc *prototype);

struct gfx_attachment_table {
    void **entries;
    uint32_t count;
    gfx_host_allocator allocator;
};

uint32_t gfx_attachment_table_init(gfx_attachment_table *table, uint32_t count, const gfx_host_allocator *allocator);
void gfx_attachment_table_set(gfx_attachment_table *table, uint32_t index, void *descriptor);
void gfx_attachment_table_release(gfx_attachment_table *table);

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

uint32_t gfx_cmd_begin_render_pass(gfx_command_buffer *buffer, gfx_render_pass_desc *desc,
                                   const gfx_attachment_table *table, uint32_t width, uint32_t height, uint32_t layers,
                                   uint8_t rotation, const gfx_rect *area, const gfx_clear_values *clear,
                                   uint32_t count, const void *list, const uint8_t *crc_invalid,
                                   uint8_t has_memory_refs);
uint32_t gfx_cmd_end_render_pass(gfx_command_buffer *buffer, const gfx_attachment_table *table, uint32_t width,
                                 uint32_t height, uint32_t layers, const gfx_rect *area, uint32_t count,
                                 const void *list, const void *crc_info, uint8_t surface_flag, uint8_t has_memory_refs);
uint32_t gfx_cmd_begin_pass_contents(gfx_command_buffer *contents, gfx_render_pass_desc *desc, uint32_t flag,
                                     uint32_t width, uint32_t height, uint32_t layers, uint8_t rotation);
uint32_t gfx_cmd_end_pass_contents(gfx_command_buffer *contents);
uint32_t gfx_cmd_execute_pass_contents(gfx_command_buffer *primary, uint32_t count,
                                       gfx_command_buffer *const *contents);

// What opening a pass hands the pass jobs, and the observer that sees it
// until they are written (NULL: none).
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

// 0, or 2 when its auxiliary clear object cannot be had. Until the clear
// jobs exist the record goes to the observer (NULL: none).
uint32_t gfx_cmd_clear_attachments(gfx_command_buffer *buffer, const gfx_clear_record *record);
typedef void (*gfx_clear_observer_fn)(const gfx_clear_record *record, void *data);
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
struct gfx_blit_record {
    const void *source;
    const void *destination;
    gfx_blit_region region;
    uint8_t linear;
    uint8_t resolve;
};
// 0, or 2 when its blit record cannot be allocated. Until the blit engine
// exists the record goes to the observer (NULL: none).
uint32_t gfx_cmd_blit_image(gfx_command_buffer *buffer, const gfx_blit_record *record);
typedef void (*gfx_blit_observer_fn)(const gfx_blit_record *record, void *data);
void gfx_cmd_set_blit_observer(gfx_blit_observer_fn fn, void *data);

#endif
