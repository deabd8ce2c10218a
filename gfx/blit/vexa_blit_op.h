#ifndef VEXA_BLIT_OP_H
#define VEXA_BLIT_OP_H

// What every internal operation (image blit, mipmap level, resolve, image
// copy) shares. A pass runs prepare, requirement, reservation
// (gfx_cmd_memory_alloc), emit and commit (gfx_cmd_stream_commit of the
// cursors) in that order. Its one fragment job carries the draws in the
// pre-frame slots of its framebuffer descriptor: slot 0 the preload of the
// destination, slot 1 the main draw, slot 2 a tile-buffer resolve. Sizes are
// worst cases, so emission writes only into what the requirement reserved
// and never fails.

#include <stddef.h>
#include <stdint.h>

#include "gfx/blend/vexa_gfx_blend_state.h"
#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/blit/vexa_blit_pipeline.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_surface_desc.h"
#include "gfx/draw/vexa_gfx_resource_desc.h"

struct gfx_command_buffer;
struct gfx_device;
struct gfx_job_chain;
struct gfx_job_chain_list;
struct gfx_program_variant;

// The level and layer of an image an operation draws into or reads: its
// planes, the 64-bit word a zero-write job clears once the pass ran (0:
// none) and its layout block.
struct gfx_surface_view {
    gfx_plane planes[GFX_PLANES];
    uint64_t write_value_address;
    uint32_t layout[8];
    uint16_t layout_flags;
    uint8_t reserved[14];
};
static_assert(sizeof(gfx_surface_view) == 128 && offsetof(gfx_surface_view, write_value_address) == 72,
              "128-byte views with the write-value address at 72");

// What an operation knows of its destination beside the view.
struct gfx_view_header {
    uint16_t format;
    uint8_t layout; // GFX_FBD_LINEAR, _TILED or _COMPRESSED
    uint32_t flags; // GFX_VIEW_PRELOADABLE and the surface's compression options
};
#define GFX_VIEW_PRELOADABLE 0x1u

// Colour and the three plane aspects.
#define GFX_ASPECT_COLOUR_PLANES 0x71u

// One draw of a pass: its description and its blend state.
struct gfx_internal_slot {
    gfx_pipeline_desc desc;
    gfx_blend_state blend;
};

// The pipeline record of an operation's helper. Its owner zeroes it and
// sets the device, the framebuffer kind and the mode flag before the
// set-up; the set-up fills the base requirement once, and each pass adds
// its programs to the working one.
struct gfx_internal_pipeline {
    uint32_t tls_max; // bytes per thread, the largest of the pass's programs and blend shaders
    gfx_device *device;
    uint8_t framebuffer_kind; // of the framebuffer template (0: the pre-frame draw array only)
    uint8_t preload;          // the pass loads the destination first
    uint8_t mode;             // 0: thread storage from the device's shared buffers
    uint32_t preload_rect[4]; // x0, y0, x1, y1 inclusive, rounded out to whole blocks
    gfx_mem_requirements base;
    gfx_mem_requirements working;
    gfx_internal_slot main_draw;
    gfx_internal_slot preload_draw;
};

// The largest per-thread storage a blend state's shaders take.
uint32_t gfx_internal_blend_tls(const gfx_blend_state *blend);

// Adds the framebuffer descriptor of the record's kind to the base
// requirement and describes the main draw.
void gfx_internal_pipeline_setup_main(gfx_internal_pipeline *pipeline, uint8_t vertex_components, uint8_t sample_count,
                                      uint8_t texture_count, uint8_t image_count, uint32_t uniform_bytes);
// The preload draw: one single-sampled texture, no uniforms.
void gfx_internal_pipeline_setup_preload(gfx_internal_pipeline *pipeline, uint8_t vertex_components);
// Releases what the two blend states hold.
void gfx_internal_pipeline_release(gfx_internal_pipeline *pipeline);

// A pass starts from the base requirement with no thread storage.
void gfx_internal_pipeline_begin(gfx_internal_pipeline *pipeline);
// Adds a draw of the program with the blend state to the pass: its
// descriptors, its renderer state with the blend descriptors, and its
// programs' thread storage.
void gfx_internal_pipeline_add_main(gfx_internal_pipeline *pipeline, const gfx_program_variant *program,
                                    const gfx_blend_state *blend);
void gfx_internal_pipeline_add_preload(gfx_internal_pipeline *pipeline, const gfx_program_variant *program);
// Sets the preload flag (and the preload rectangle): a destination that
// allows preloading is loaded first unless the inclusive rectangle covers
// whole blocks and every aspect of its format. Aspects: GFX_ASPECT_*.
void gfx_internal_pipeline_check_preload(gfx_internal_pipeline *pipeline, const gfx_view_header *destination,
                                         uint8_t aspect, uint32_t width, uint32_t height, const uint32_t rect[4]);
// The working requirement with the pass's thread storage and, with a
// preload, the cache-flush job.
gfx_mem_requirements gfx_internal_pipeline_requirement(const gfx_internal_pipeline *pipeline);
// Writes the pass's framebuffer descriptor, one render target of `format`
// (colour for an aspect in GFX_ASPECT_COLOUR_PLANES, else depth/stencil)
// over the view, with the pass's thread storage. `rect` is the render area.
void gfx_internal_pipeline_write_framebuffer(const gfx_internal_pipeline *pipeline, gfx_cmd_cursor *cursor,
                                             uint32_t width, uint32_t height, const uint32_t rect[4], uint16_t format,
                                             uint8_t aspect, const gfx_view_header *destination,
                                             const gfx_surface_view *view, uint32_t sample_count,
                                             gfx_fbd_result *result);
// With a preload, a cache-flush job after the pass's fragment job in the
// stream's current chain.
void gfx_internal_pipeline_emit_cache_flush(const gfx_internal_pipeline *pipeline, gfx_cmd_cursor *cursor,
                                            gfx_job_chain_list *stream);

// What placing one job takes at most: the job, its prefix and the slack of
// its alignment.
#define GFX_INTERNAL_FRAGMENT_JOB_BYTES 144u
#define GFX_INTERNAL_CACHE_FLUSH_BYTES 120u

// The 128-byte draw descriptor of a pre-frame slot (0 to 2) of a written
// framebuffer, and the draw mode of that slot in its descriptor's first
// word.
uint8_t *gfx_internal_slot_descriptor(const gfx_fbd_result *result, uint32_t slot);
// The bit of a slot descriptor's second byte that extends its draw.
#define GFX_INTERNAL_SLOT_EXTEND_BIT 0x08u
void gfx_internal_slot_mode(const gfx_fbd_result *result, uint32_t slot, uint32_t mode);

// A texture slot over a surface view's planes and layout with the identity
// swizzle, the rest of the slot zero; `conversion` may be NULL.
struct gfx_internal_texture;
void gfx_internal_texture_from_view(gfx_internal_texture *texture, uint16_t format, uint32_t view_word_a,
                                    uint8_t view_byte, uint32_t width, uint32_t height, uint32_t depth,
                                    const uint32_t *conversion, uint8_t aspect, const gfx_surface_view *view);

// The destination's own texels drawn into pre-frame slot 0 before a pass's
// main draw (slot mode 1, the extend bit set): the quad of `vertices` (two
// floats per vertex) sampling `texture` over `rect`, with the preload's
// renderer state, draw record and program.
struct gfx_renderer_state;
void gfx_internal_preload_draw_emit(gfx_cmd_cursor *cursor, const gfx_fbd_result *result, gfx_device *device,
                                    const gfx_renderer_state *state, gfx_internal_slot *draw_record,
                                    const gfx_program_variant *program, uint32_t width, uint32_t height,
                                    const float *vertices, const gfx_internal_texture *texture, const uint32_t rect[4]);

// The fragment job of a pass over the framebuffer's bounds, linked at the
// chain's end.
uint8_t *gfx_internal_fragment_job_emit(gfx_cmd_cursor *cursor, gfx_job_chain *chain, const gfx_fbd_result *result);

// Whether the stream's current chain takes a pass of the chain kind
// (GFX_CHAIN_GPU or _FRAGMENT) and usage bits: it has them, or it is not
// sealed yet and gets them now.
bool gfx_internal_chain_reuse(gfx_job_chain_list *stream, uint8_t kind, uint8_t usage);
// The current chain when it takes the pass, else a new one of the kind and
// usage appended to the stream, which makes it current.
gfx_job_chain *gfx_internal_chain_get(gfx_cmd_cursor *cursor, gfx_job_chain_list *stream, uint8_t kind, uint8_t usage);
// The host memory of one new chain record.
void gfx_internal_chain_size(gfx_mem_requirements *requirements);

// Field by field the larger of the two: sizes and alignments by maximum,
// masks by OR.
void gfx_mem_requirements_max(gfx_mem_requirements *out, const gfx_mem_requirements *in);
// The dispatch's two thread-storage areas as the requirement's shared and
// dedicated thread storage.
struct gfx_dispatch_requirements;
void gfx_dispatch_storage_requirement(gfx_mem_requirements *out, const gfx_dispatch_requirements *dispatch);

// The stages of one internal operation's helper as the command buffer
// drives them.
struct gfx_internal_op {
    // Chooses the pass's programs and states and sizes the working
    // requirement -> 0, or the status that stops the operation.
    uint32_t (*prepare)(void *helper, const void *params);
    // What the pass writes at most.
    gfx_mem_requirements (*requirement)(void *helper, gfx_job_chain_list *stream);
    // Writes the pass's descriptors and jobs into the reservation; cannot
    // fail.
    void (*emit)(void *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream, const void *params);
};

// One pass into the command buffer's memory and job stream: prepare,
// requirement, one reservation, emission, and the commit of what was
// written -> 0, or the status of the prepare or the reservation that
// stopped it (nothing reserved or written then).
uint32_t gfx_internal_op_pass(gfx_command_buffer *buffer, const gfx_internal_op *op, void *helper, const void *params);

#endif
