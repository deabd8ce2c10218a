#ifndef VEXA_BLIT_PRELOAD_H
#define VEXA_BLIT_PRELOAD_H

// The internal draws a render pass runs around the application's draws.
// Preloads fill the empty tile memory before them: one draw for every
// colour attachment that must survive (or be cleared inside a partial
// render area), one for depth and stencil, in pre-frame slots 1 and 0.
// Resolves run at the end: a single colour image through the colour
// resolve program, or up to eight tile attachments resolved or converted
// at once (written by the back end into pre-frame slot 2). Each has a
// sizing step that picks programs, builds states and fills a requirement,
// and an emission step that writes only into what was reserved.

#include <stdint.h>

#include "gfx/blend/vexa_gfx_blend_state.h"
#include "gfx/blit/vexa_blit_draw.h"
#include "gfx/blit/vexa_blit_pipeline.h"
#include "gfx/core/vexa_gfx_mem_requirements.h"
#include "gfx/core/vexa_gfx_surface_desc.h"

struct gfx_cmd_cursor;
struct gfx_device;
struct gfx_program_variant;

#define GFX_PRELOAD_COLOURS 8u
// Attachment state words: one 4-bit group per view (group v in bits 4v to
// 4v + 3); bit 2 of a group loads the earlier contents, bit 1 clears.
#define GFX_PRELOAD_LOAD_GROUPS 0x44444444u
#define GFX_PRELOAD_CLEAR_GROUPS 0x22222222u
// Preload state flags.
#define GFX_PRELOAD_DEPTH 0x2u
#define GFX_PRELOAD_STENCIL 0x4u
// Uniform bytes of the two draws when they clear: eight clear colours and
// the render area; the render area and the depth and stencil values.
#define GFX_PRELOAD_COLOUR_UNIFORM_BYTES 144u
#define GFX_PRELOAD_DEPTH_STENCIL_UNIFORM_BYTES 24u
// Framebuffer descriptors of successive levels of a view's record, and
// the three 128-byte pre-frame draw descriptors of a level.
#define GFX_PRELOAD_LEVEL_DESCRIPTOR_STRIDE 704u
#define GFX_PRELOAD_PRE_FRAME_BYTES 128u
#define GFX_PRELOAD_PRE_FRAME_SLOTS 3u

// One attachment of a render-pass description as the preload decides on it.
struct gfx_preload_attachment_desc {
    uint16_t format;
    uint8_t candidate; // 1: the attachment can be preloaded
    uint32_t state;    // GFX_PRELOAD_*_GROUPS
    uint8_t resolved;  // nonzero: the data to load is single-sampled
};

struct gfx_preload_pass_desc {
    uint8_t colour_count;
    uint8_t partial_area; // 1: the render area does not cover the attachments
    gfx_preload_attachment_desc colour[GFX_PRELOAD_COLOURS];
    uint16_t depth_stencil_format;
    uint8_t depth_stencil_candidate;
    uint32_t depth_state, stencil_state;
    uint8_t depth_stencil_resolved;
};

// An attachment of a render target as a preload reads it.
struct gfx_preload_attachment {
    // One record per layer: colour attachments by view, depth and stencil
    // by view plus level.
    const gfx_plane (*planes)[GFX_PLANES];
    uint32_t layout[8]; // bit 0 of word 0: the surface is rounded to whole tiles
    uint16_t layout_flags;
    uint32_t descriptor_word; // bits 0-15 view word B, bits 16-23 view byte
};

struct gfx_preload_target {
    uint32_t width, height;
    uint32_t area[4]; // x0, y0, x1, y1
    uint32_t view_mask;
    gfx_preload_attachment colour[GFX_PRELOAD_COLOURS];
    gfx_preload_attachment depth, stencil;
    uint32_t clear_colours[GFX_PRELOAD_COLOURS][4];
    uint32_t depth_clear, stencil_clear;
};

// What a view's framebuffer record gives the preload.
#define GFX_PRELOAD_FRAME_ROUNDED 0x1u // surfaces rounded up to whole tiles
#define GFX_PRELOAD_FRAME_NO_SLOT_MODE_2 0x4u
struct gfx_preload_view_record {
    uint32_t layout_flags; // GFX_PRELOAD_FRAME_*
    // Level 0's framebuffer descriptor (level l at l times the stride) and
    // its pre-frame draw descriptors (three per level).
    uint8_t *descriptor;
    uint8_t *pre_frame;
};

struct gfx_preload_frame {
    gfx_device *device;
    uint32_t width, height;               // of the surface
    const gfx_preload_view_record *views; // indexed by view
};

// Zeroed by its owner before each render pass is prepared: the flags and
// the colour mask only gain bits in the preparation.
struct gfx_preload_state {
    uint8_t depth_stencil_textures; // 2: depth and stencil of 156 or 157 read as two views
    uint16_t depth_stencil_format;
    const gfx_program_variant *colour_program, *depth_stencil_program;
    uint32_t tls_max;
    uint16_t colour_formats[GFX_PRELOAD_COLOURS];
    gfx_mem_requirements requirement;
    uint32_t flags; // GFX_PRELOAD_DEPTH, _STENCIL and the caller's extra flags
    gfx_renderer_state depth_stencil_state;
    gfx_blend_state depth_stencil_blend;
    uint32_t colour_mask;
    gfx_renderer_state colour_state;
    gfx_blend_state colour_blend;
    gfx_pipeline_desc colour_pipeline, depth_stencil_pipeline;
    uint8_t clear[GFX_PRELOAD_COLOURS];
    uint8_t depth_clear, stencil_clear;
    uint8_t colour_resolved, depth_stencil_resolved;
    // The colour attachments' state words, for the per-view choice at emission.
    uint32_t colour_states[GFX_PRELOAD_COLOURS];
};

// The sizing pass: decides what to preload, takes the programs, builds
// the blend and renderer states and fills the requirement. 0, 2 when a
// load program cannot be had, or the status of a blend state's build.
uint32_t gfx_preload_prepare(gfx_preload_state *state, gfx_device *device, const gfx_preload_pass_desc *pass,
                             uint32_t pattern, uint8_t sample_count, uint8_t extra_flags);
// Writes view `view`'s preload draws and raises `tls_max` to the state's.
// 1 when draws were written, 0 when there was nothing to preload.
uint32_t gfx_preload_emit(gfx_preload_state *state, const gfx_preload_target *target, gfx_cmd_cursor *allocation,
                          const gfx_preload_frame *frame, uint32_t *tls_max, uint32_t view, uint8_t mode_flag);
// The depth/stencil draw of level `level` into pre-frame slot 0.
void gfx_preload_emit_depth_stencil(gfx_preload_state *state, const gfx_preload_target *target,
                                    gfx_cmd_cursor *allocation, const gfx_preload_frame *frame, gfx_internal_draw *draw,
                                    uint32_t view, uint32_t flags, uint32_t level);
// The single texture of a depth/stencil draw: aspect `flags`, the depth
// record when it has GFX_PRELOAD_DEPTH, else the stencil record.
void gfx_preload_bind_depth_stencil_view(const gfx_preload_state *state, gfx_internal_texture *binding,
                                         const gfx_preload_target *target, uint32_t view, uint8_t flags,
                                         uint32_t level);
// The colour attachments view `view` preloads (bit k: attachment k).
uint32_t gfx_preload_view_colours(const gfx_preload_state *state, const gfx_preload_target *target, uint32_t view);
// The eight texture slots of the colour draw; slots outside `colours` stay empty.
void gfx_preload_bind_colour_views(const gfx_preload_state *state, const gfx_preload_target *target,
                                   const gfx_preload_frame *frame, uint32_t view, uint32_t colours,
                                   gfx_internal_texture textures[GFX_PRELOAD_COLOURS]);
// The textures of the depth/stencil draw -> their count (1 or 2).
uint32_t gfx_preload_depth_stencil_textures(const gfx_preload_state *state, const gfx_preload_target *target,
                                            uint32_t view, uint32_t flags, uint32_t level,
                                            gfx_internal_texture textures[2]);
void gfx_preload_state_release(gfx_preload_state *state);

// ---- Colour resolve ---------------------------------------------------

struct gfx_colour_resolve {
    gfx_mem_requirements requirement;
    const gfx_program_variant *program;
    gfx_device *device;
    gfx_blend_state blend;
    gfx_pipeline_desc pipeline; // set up by the caller
};

struct gfx_colour_resolve_request {
    uint32_t width, height, depth; // of the source
    float quad[8];                 // four vertices of two components
    uint32_t rect[4];              // x0, y0, x1, y1; x1 and y1 exclusive
    uint8_t filter;                // bit 0: linear sampler block
    uint8_t aspect;
    uint8_t transposed;
    uint16_t format;
    uint8_t view_byte;
    const uint32_t *conversion; // NULL: none
    gfx_plane surface[GFX_PLANES];
    uint32_t layout[8];
    uint16_t layout_flags;
};

// Zeroes the resolve and ties its blend state to the device.
void gfx_colour_resolve_init(gfx_colour_resolve *resolve, gfx_device *device);
// 0, 2 when the program cannot be had (the requirement is filled all the
// same), or the status of the blend state's build.
uint32_t gfx_colour_resolve_setup(gfx_colour_resolve *resolve, uint16_t format, uint8_t flag,
                                  uint32_t blend_target_count, uint32_t sample_count);
// Places the renderer state and fills the draw and its one texture, which
// the caller emits through its pipeline description.
void gfx_colour_resolve_emit(gfx_colour_resolve *resolve, gfx_cmd_cursor *allocation, const gfx_preload_frame *frame,
                             const gfx_colour_resolve_request *request, gfx_renderer_state *state,
                             gfx_internal_draw *draw, gfx_internal_texture *texture);
void gfx_colour_resolve_release(gfx_colour_resolve *resolve);

// ---- Tile resolve -----------------------------------------------------

struct gfx_tile_resolve_source {
    uint32_t sample_count;
    uint16_t format;
    uint8_t candidate; // 1: can be resolved
    uint8_t skip;
    uint8_t requested;
};

struct gfx_tile_resolve_destination {
    uint16_t format;
    uint8_t candidate; // 1: can take the resolve
    uint8_t skip;
    uint8_t pq;
};

// What the end of a pass describes of its tile resolve.
struct gfx_pass_end_desc {
    uint8_t target_count;
    uint8_t copied_a, copied_b;
    gfx_tile_resolve_source sources[GFX_PRELOAD_COLOURS];
    gfx_tile_resolve_destination destinations[GFX_PRELOAD_COLOURS];
    uint8_t transfer; // 0 none; 2 and 3 take the PQ programs
};

struct gfx_tile_resolve {
    gfx_device *device;
    gfx_mem_requirements requirement;
    uint32_t target_count;
    uint8_t copied_a, copied_b;
    uint32_t tls_size;
    uint16_t formats[GFX_PRELOAD_COLOURS];
    const gfx_program_variant *pre_pass;
    gfx_renderer_state pre_pass_state;
    const gfx_program_variant *program;
    gfx_renderer_state state;
    gfx_pipeline_desc pipeline;
    gfx_blend_state blend;
    uint8_t transfer;
    uint32_t resolve_mask, pq_mask;
};

// The decision for one target -> the format it resolves into (0: none);
// `resolve` and `pq` get its bits.
uint16_t gfx_tile_resolve_decide(const gfx_tile_resolve_source *source, const gfx_tile_resolve_destination *destination,
                                 uint8_t *resolve, uint8_t *pq);
// 0, 2 when the resolve program cannot be had, or the status of the blend
// state's build. The owner zeroes the record before the first set-up.
uint32_t gfx_tile_resolve_setup(gfx_tile_resolve *resolve, const gfx_pass_end_desc *end, gfx_device *device,
                                uint8_t with_pre_pass);
void gfx_tile_resolve_release(gfx_tile_resolve *resolve);

#endif
