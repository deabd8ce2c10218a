#ifndef VEXA_BLIT_RESOLVE_PASS_H
#define VEXA_BLIT_RESOLVE_PASS_H

// The resolve helper: unscaled copies of a rectangle of a (multisampled)
// image into another through generated programs that read the source per
// sample. The pass's framebuffer is declared with the source's sample
// count, so the tiles hold every sample and are averaged when they are
// written to the destination. A pass is one fragment job with up to three
// draws: slot 0 the preload of the destination, slot 1 the per-sample
// copy, slot 2 the tile-buffer resolve of formats the write-back cannot
// average.

#include <stdint.h>

#include "gfx/blit/vexa_blit_draw.h"
#include "gfx/blit/vexa_blit_op.h"

struct gfx_device;
struct gfx_job_chain_list;
struct gfx_program_variant;

// Pipeline records by source sample count: 4, 8, 16 and every other.
#define GFX_RESOLVE_RECORDS 4u

// Flip flags of a pass.
#define GFX_RESOLVE_FLIP_X 0x2u
#define GFX_RESOLVE_FLIP_Y 0x4u

// One pass, filled by the command buffer.
struct gfx_resolve_parameters {
    uint32_t source_rect[4];      // x0, y0, x1, y1 inclusive
    uint32_t destination_rect[4]; // x0, y0, x1, y1 inclusive
    uint8_t aspect;               // of the copy: 1, 2, 4 or 6
    uint8_t preload_aspect;
    uint32_t completion_value;
    uint32_t destination_width, destination_height, destination_depth;
    uint8_t sample_count; // of the source
    uint8_t no_completion_word;
    uint8_t flip; // GFX_RESOLVE_FLIP_*; also the draw's transposed flag
    uint16_t source_format;
    uint8_t source_view_byte;
    uint32_t source_view_word;
    gfx_surface_view source_surface;
    gfx_view_header destination_header;
    gfx_surface_view destination_view;
};

struct gfx_resolve_helper {
    uint8_t ready[GFX_RESOLVE_RECORDS]; // the record's preload states fit the preload key
    uint32_t sample_count;              // of the main key; UINT32_MAX none
    uint16_t preload_format, main_format;
    uint8_t preload_aspect, main_aspect;
    uint8_t mode;
    // Whether the keys hold; a failed selection clears its flag.
    uint8_t preload_valid, main_valid;
    gfx_device *device;
    const gfx_program_variant *main_program;
    gfx_renderer_state main_state;
    const gfx_program_variant *tile_program;
    const gfx_program_variant *preload_program;
    gfx_renderer_state tile_state;
    gfx_renderer_state preload_state;
    gfx_mem_requirements requirement;
    gfx_blend_state tile_blend;
    gfx_internal_pipeline records[GFX_RESOLVE_RECORDS];
    uint8_t usage;  // chain usage of the pass
    uint8_t record; // of the pass's sample count
};

// The pipeline record of a source sample count.
uint32_t gfx_resolve_record_index(uint32_t sample_count);

// Set-up by the command buffer that owns the (zeroed) helper.
void gfx_resolve_init(gfx_resolve_helper *helper, gfx_device *device, uint8_t mode);
void gfx_resolve_setup(gfx_resolve_helper *helper, gfx_device *device, uint8_t mode);
void gfx_resolve_release(gfx_resolve_helper *helper);
// Selection and the pass's own memory -> 0, 2 for a missing program or an
// unsupported aspect, or a blend state's status.
uint32_t gfx_resolve_prepare(gfx_resolve_helper *helper, const gfx_resolve_parameters *params);
uint32_t gfx_resolve_select(gfx_resolve_helper *helper, const gfx_resolve_parameters *params);
// What the pass writes at most; a current chain that takes the pass gets
// the pass's usage at once.
gfx_mem_requirements gfx_resolve_requirement(gfx_resolve_helper *helper, gfx_job_chain_list *stream);
gfx_mem_requirements gfx_resolve_size(const gfx_resolve_helper *helper);
// The copy's corners in source texels, mirrored by the flip flags.
void gfx_resolve_copy_vertices(const gfx_resolve_parameters *params, float vertices[8]);
// The framebuffer and the draws; `result` receives the framebuffer's.
void gfx_resolve_write(gfx_resolve_helper *helper, gfx_cmd_cursor *cursor, const gfx_resolve_parameters *params,
                       gfx_fbd_result *result);
// The tile-buffer resolve into slot 2 with the copy's draw.
void gfx_resolve_emit_tile_resolve(gfx_resolve_helper *helper, gfx_cmd_cursor *cursor, const gfx_fbd_result *result,
                                   gfx_internal_draw *draw);
// The descriptors, the fragment job, the completion word and the
// destination's zero write; the stream has no current chain afterwards.
void gfx_resolve_emit(gfx_resolve_helper *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream,
                      const gfx_resolve_parameters *params);

// The stages as gfx_internal_op_pass drives them.
extern const gfx_internal_op gfx_resolve_op;

struct gfx_blit_pass;
struct gfx_image_view;
struct gfx_resolve_pass;
// The pass of a resolve layer and level: both rectangles the region
// shifted down to the level and cut to both subresources, the source
// view's aspect (colour when it names none), the source's sample count and
// no completion word -> true when there is a pass to record; false with
// `status` 0 when the region misses the level or is empty, or 3 when a
// view lacks the subresource.
bool gfx_resolve_pass_parameters(const gfx_resolve_pass *pass, gfx_resolve_parameters *params, uint32_t *status);
// The pass of one layer (or, into a volume, the destination slice `slice`)
// of a framebuffer blit pass: the source rectangle from the source corners
// in order with their ends less one, a reversed range setting its flip
// flag, the destination rectangle from its corners -> true when there is
// a pass to record; false with `status` 0 for an empty pass, or 3 for a
// negative corner, a rectangle past its subresource's edge or a
// subresource a view lacks.
bool gfx_resolve_blit_parameters(const gfx_image_view *source, const gfx_image_view *destination,
                                 const gfx_blit_pass *pass, uint32_t layer, int32_t slice,
                                 gfx_resolve_parameters *params, uint32_t *status);

#endif
