#ifndef VEXA_BLIT_MIPMAP_H
#define VEXA_BLIT_MIPMAP_H

// The mipmap helper: levels 1 and up of a texture generated from level 0
// in one reservation. Every destination level and layer (or slice) is one
// pass, a fragment job with the barrier bit whose framebuffer carries one
// draw in pre-frame slot 1: a GENERATE_MIPMAP_* built-in filtering the
// level before it. Odd source sizes, 3D levels and 32-bit float formats
// have variants of their own, fed by the "offset" uniform and the slice
// coordinates of the vertex data.

#include <stdint.h>

#include "gfx/blit/vexa_blit_draw.h"
#include "gfx/blit/vexa_blit_op.h"

struct gfx_command_buffer;
struct gfx_device;
struct gfx_job_chain_list;
struct gfx_program_variant;

#define GFX_MIPMAP_VARIANTS 16u

// The built-in of each variant index: bit 0 3D, bit 1 odd width, bit 2 odd
// height, bit 3 32-bit float output.
extern const uint32_t gfx_mipmap_shader_ids[GFX_MIPMAP_VARIANTS];

// One texture's generation, filled by the command buffer.
struct gfx_mipmap_request {
    // The subresources' views, indexed level + layer x level count.
    const gfx_surface_view *const *surfaces;
    uint32_t width, height, depth; // of level 0
    uint32_t layer_count;
    uint32_t level_count;
    uint16_t format;
    uint8_t view_byte;  // GFX_INTERNAL_LAYOUT_*
    uint8_t copy_class; // render through the format's copy class
};

struct gfx_mipmap_helper {
    uint32_t pass_count;
    gfx_mem_requirements total;
    gfx_mem_requirements per_pass;
    gfx_device *device;
    uint16_t target_format; // of the cached blend state; 0 none yet
    // The draw's description and blend state (main slot); the pass's
    // framebuffer comes from its base requirement.
    gfx_internal_pipeline pipeline;
    uint8_t job_template[64];
};

// What one level's passes share.
struct gfx_mipmap_level_state {
    float offset[2]; // the "constants" block
    float vertices[16];
    const gfx_program_variant *program;
    gfx_renderer_state state;
    uint32_t source[3];      // W, H, D
    uint32_t destination[3]; // w, h, d
    uint32_t rect[4];
    gfx_view_header header;
    gfx_internal_draw draw;
    gfx_internal_texture texture;
};

// Set-up by the command buffer that owns the (zeroed) helper; the mode flag
// is not used.
void gfx_mipmap_init(gfx_mipmap_helper *helper, gfx_device *device, uint8_t mode);
// The per-pass requirement: framebuffer, fragment job and the field-wise
// largest draw of the sixteen programs.
void gfx_mipmap_setup(gfx_mipmap_helper *helper, gfx_device *device);
void gfx_mipmap_release(gfx_mipmap_helper *helper);
// Plans the request and adds the chain record -> 0 or the blend state's
// status.
uint32_t gfx_mipmap_prepare(gfx_mipmap_helper *helper, const gfx_mipmap_request *request, gfx_job_chain_list *stream);
// The pass count and total requirement; a texture of one level has none.
uint32_t gfx_mipmap_plan(gfx_mipmap_helper *helper, const gfx_mipmap_request *request);
gfx_mem_requirements gfx_mipmap_requirement(const gfx_mipmap_helper *helper);
// Every pass into the reservation; cannot fail.
void gfx_mipmap_emit(gfx_mipmap_helper *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream,
                     const gfx_mipmap_request *request);

// The variant index of a level whose source is W x H x D, with the offsets
// it reads (components it does not set keep their value).
uint32_t gfx_mipmap_variant(uint32_t width, uint32_t height, uint32_t depth, uint16_t format, float offset[2]);
// The level state's texture, render target and draw.
void gfx_mipmap_build_target(gfx_mipmap_helper *helper, gfx_mipmap_level_state *level,
                             const gfx_mipmap_request *request);
// Level `level` (1 and up) from the one before it: program, renderer state.
void gfx_mipmap_begin_level(gfx_mipmap_helper *helper, gfx_mipmap_level_state *level, gfx_cmd_cursor *cursor,
                            const gfx_mipmap_request *request, uint32_t index);
// Pass j of the level: framebuffer, vertex data and the draw in slot 1 ->
// the framebuffer's result.
void gfx_mipmap_emit_pass(gfx_mipmap_helper *helper, gfx_mipmap_level_state *level, gfx_cmd_cursor *cursor,
                          const gfx_mipmap_request *request, uint32_t index, uint32_t pass, gfx_fbd_result *result);

// The whole request into the command buffer: prepare, one reservation,
// emission and commit -> 0 or the status that stopped it.
uint32_t gfx_mipmap_record(gfx_mipmap_helper *helper, gfx_command_buffer *buffer, const gfx_mipmap_request *request);

#endif
