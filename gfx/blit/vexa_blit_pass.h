#ifndef VEXA_BLIT_PASS_H
#define VEXA_BLIT_PASS_H

// What render passes take of the blit engine: the tiler hierarchy of a
// pass size, write-value jobs for the addresses a pass signals, and the
// framebuffer records and descriptors of every view.

#include <stdint.h>

#include "gfx/blit/vexa_blit_preload.h"
#include "gfx/draw/vexa_gfx_render_pass.h"

struct gfx_surface_view;

// Bins the tiler may spread a pass over.
#define GFX_TILER_MAX_BINS 262144u
#define GFX_TILER_HIERARCHY_BITS 12u
// Words of a view's tiler context: the hierarchy levels, the mode word.
#define GFX_TILER_HIERARCHY_WORD 0u
#define GFX_TILER_WORD 8u
#define GFX_TILER_HIERARCHY_DEFAULT 10u // bins of 2 and 8 tiles (32 and 128 pixels)
#define GFX_TILER_SMALL_GEOMETRY 0x1u

// The hierarchy levels (bit k: bins of 2^k tiles of 16 pixels) for a pass
// of that size, moved up from `mask` while the bins over its levels exceed
// what the tiler keeps.
uint32_t gfx_tiler_hierarchy_mask_fit(uint32_t width, uint32_t height, uint32_t mask);

// A 56-byte job storing a 64-bit zero at the chain's end for every entry
// with an address, in order; in a fragment chain each waits for nothing
// but its barrier, elsewhere for no job.
void gfx_blit_write_value_jobs(gfx_cmd_cursor *cursor, gfx_job_chain_list *list, uint32_t count,
                               const gfx_write_value_entry *entries, gfx_job_chain *chain);
// The same for every view whose write-value address is set.
void gfx_job_chain_append_zero_writes_indirect(gfx_cmd_cursor *cursor, gfx_job_chain_list *list, uint32_t count,
                                               const gfx_surface_view *const *views, gfx_job_chain *chain);
// The same for the dependencies a pass signals.
void gfx_blit_dependency_jobs(gfx_cmd_cursor *cursor, gfx_job_chain_list *list, uint32_t count,
                              const gfx_write_value_entry *dependencies, gfx_job_chain *chain);
// What one write-value job takes at most.
void gfx_write_value_job_size(gfx_mem_requirements *requirements);

// A per-view framebuffer record: what the view's render targets take of
// command memory beyond its framebuffer descriptor and tiler context, the
// depth and stencil preloads the record forces (its variant code), and
// the preload draws of a view that starts from it.
#define GFX_VIEW_FRAMEBUFFER_DEPTH GFX_PRELOAD_DEPTH
#define GFX_VIEW_FRAMEBUFFER_STENCIL GFX_PRELOAD_STENCIL
struct gfx_view_framebuffer_head {
    gfx_mem_requirements per_view;
    uint32_t variant_code; // GFX_VIEW_FRAMEBUFFER_*
    gfx_preload_state preload;
};
static_assert(sizeof(gfx_view_framebuffer_head) <= GFX_VIEW_FRAMEBUFFER_RECORD_SIZE, "the record holds its head");

// The head at the start of a record.
gfx_view_framebuffer_head *gfx_view_framebuffer_get(uint8_t *record);
const gfx_view_framebuffer_head *gfx_view_framebuffer_get(const uint8_t *record);

// Builds a zero or built record anew for the forced preloads of
// `variant_code`: 0, or the status of the preload's preparation.
uint32_t gfx_blit_view_framebuffer_init(uint8_t record[GFX_VIEW_FRAMEBUFFER_RECORD_SIZE], gfx_device *device,
                                        const gfx_subpass_create *create, uint32_t pattern, uint32_t samples,
                                        uint32_t variant_code);
// The variant code of the record view `view` (the k-th view of the
// pass's mask) starts from: the depth and the stencil preloads it forces
// because their operations load that view first.
uint32_t gfx_blit_view_framebuffer_variant(const gfx_subpass_create *create, uint32_t view);
// The render target the preload draws of a pass read: the begin record's
// attachments (plane records by view, layer words as the layout, the
// entry's format and layout as the descriptor word), its clear values,
// and the area the views render.
void gfx_blit_preload_target(gfx_preload_target *target, const gfx_pass_begin_record *pass,
                             const gfx_pass_views *views);
// Writes the view's preload draws into the pre-frame slots of its
// framebuffer descriptor and raises the pass's thread storage to them ->
// 1 when draws were written, 0 when the view preloads nothing.
uint32_t gfx_blit_view_preload_emit(uint8_t *record, const gfx_pass_begin_record *pass, gfx_cmd_cursor *cursor,
                                    gfx_device *device, gfx_pass_views *views, uint32_t view, uint8_t mode_flag);
// Releases what a zero or built record holds and leaves it zero.
void gfx_blit_view_framebuffer_release(uint8_t record[GFX_VIEW_FRAMEBUFFER_RECORD_SIZE]);
// The preload description of a pass as its create record gives it.
void gfx_blit_preload_pass_desc(gfx_preload_pass_desc *desc, const gfx_subpass_create *create);
// The two programs of the frame's per-tile checksum flags (slots 47 and 48
// of the device's internal programs; the second leaves the stored
// checksums unread) in the begin object's subpass program slots; a slot
// stays NULL when the begin object has no device or the device lacks it.
void gfx_blit_subpass_programs_setup(gfx_pass_begin_object *begin);
const uint8_t *gfx_blit_framebuffer_build(gfx_pass_framebuffer_part *part, gfx_device *device, uint32_t colour_count,
                                          const gfx_blit_attachment *colour, const gfx_blit_attachment *depth,
                                          uint32_t samples, bool keep, uint32_t view_mask, uint8_t multisample_only);
// The colour slots whose resolves the tile buffer writes as further
// targets after the colour attachments (0: they are resolved apart): all
// of them when there are any, no attachment has a YUV format, the record
// allows it and they fit beside the attachments.
uint32_t gfx_blit_merged_resolves(const gfx_subpass_create *create);
// The end of a pass as its tile resolve decides on it: the colour
// attachments first (none resolved in place), then the targets of the
// merged resolves, each resolving into its own format -> the largest
// sample count of those attachments (1 without).
uint8_t gfx_blit_pass_end_desc(gfx_pass_end_desc *desc, const gfx_subpass_create *create);
// Sets up the end object's tile resolve (`flag`: with its pre-pass) and
// sizes its draw into the tile resolve's requirement; no post-frame or
// resolve job programs -> 0, or the tile resolve set-up's status.
uint32_t gfx_pass_end_pipeline_setup(gfx_pass_end_object *end, const gfx_subpass_create *create, gfx_device *device,
                                     uint8_t flag);
// The mode of pre-frame slot 2: 2 only when the frame's layout flags
// allow the second mode (bit 1 without bit 2) and slot 1's mode is not 1.
uint32_t gfx_tile_resolve_slot_mode(uint32_t frame_flags, uint32_t slot1_mode);
// Writes the tile resolve's draw into view `view`'s pre-frame slot 2 and
// sets its mode -> 1, or 0 when the pass resolves nothing in its tiles.
uint32_t gfx_blit_pass_tile_resolve_emit(gfx_tile_resolve *resolve, gfx_cmd_cursor *cursor, gfx_pass_views *views,
                                         uint32_t view);
// Writes each view's framebuffer descriptor and tiler context (what
// gfx_pass_framebuffer_size adds per view), recorded in the pass views.
void gfx_pass_framebuffer_descriptors_build(gfx_pass_begin_object *begin, gfx_device *device,
                                            const gfx_pass_begin_record *record, gfx_cmd_cursor *cursor, bool preload,
                                            const int32_t *view_targets, gfx_pass_views *views);
void gfx_pass_framebuffer_size(gfx_mem_requirements *requirements);
void gfx_pass_view_framebuffer_emit(uint8_t *record, const gfx_pass_begin_record *pass, gfx_cmd_cursor *cursor,
                                    gfx_draw_state *state, gfx_pass_views *views, uint32_t view, bool preload,
                                    bool preload_second);

// Test hook: consulted by every per-view framebuffer record build with
// its call number and variant code; a non-zero result is the build's
// status (NULL: every build succeeds).
typedef uint32_t (*gfx_blit_view_framebuffer_hook)(uint32_t call, uint32_t variant_code, void *data);
void gfxp_blit_set_view_framebuffer_hook(gfx_blit_view_framebuffer_hook hook, void *data);

#endif
