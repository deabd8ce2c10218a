#ifndef VEXA_BLIT_IMAGE_BLIT_H
#define VEXA_BLIT_IMAGE_BLIT_H

// The image blit helper: scaled, filtered, mirrored or transposed copies of
// a box of one image into a box of another, one destination layer, slice
// and aspect per pass. A pass is one fragment job over the destination
// rectangle whose framebuffer carries the main draw (a built-in blit
// program sampling the source) in pre-frame slot 1 and, when the pixels
// outside the rectangle's blocks must be kept, a readback of the
// destination in slot 0 followed by a cache-flush job.

#include <stdint.h>

#include "gfx/blit/vexa_blit_draw.h"
#include "gfx/blit/vexa_blit_op.h"

struct gfx_device;
struct gfx_job_chain;
struct gfx_job_chain_list;
struct gfx_program_variant;

// What the command buffer gives each pass.
struct gfx_blit_parameters {
    uint32_t source_width, source_height, source_depth;
    uint32_t destination_width, destination_height, destination_depth;
    // Corner 0 and corner 1 (x, y, z); an axis whose destination range was
    // turned round has its two source values exchanged.
    float source_box[2][3];
    // First and last pixel (x, y, z), inclusive, first <= last.
    int32_t destination_box[2][3];
    float slice; // this pass's destination slice, counted from z0
    uint8_t aspect;
    uint8_t filter;    // 1: the caller asked for filter 0
    uint8_t transpose; // exchange the x and y axes
    uint16_t source_format;
    uint8_t source_view_byte;
    uint32_t source_view_word;
    // For a YUV source: byte 0 the colour standard, byte 1 the range.
    const uint32_t *source_conversion;
    gfx_surface_view source_surface;
    gfx_view_header destination_header;
    // Its first plane's address is moved to the pass's slice.
    gfx_surface_view destination_view;
    uint8_t mode;
};

struct gfx_blit_image_helper {
    const gfx_program_variant *main_program;
    gfx_device *device;
    const gfx_program_variant *preload_program;
    // Keys of the two selections; a failed selection clears its valid flag.
    uint16_t preload_format;
    uint8_t preload_aspect;
    uint8_t preload_valid;
    uint8_t main_aspect;
    uint16_t main_destination_format;
    uint16_t main_source_format;
    uint8_t main_3d;
    uint8_t main_valid;
    gfx_renderer_state main_state;
    gfx_renderer_state preload_state;
    gfx_internal_pipeline pipeline;
    gfx_job_chain *chain;
};

// The built-in blit program of a pass -> 0 with its identifier, or 2 for
// an aspect outside 1, 2, 4 and 6 or a YUV source whose colour standard or
// range has none. `conversion` is the YUV source's conversion word.
uint32_t gfx_blit_image_main_shader(uint8_t aspect, uint16_t destination_format, uint16_t source_format,
                                    uint32_t source_depth, const uint32_t *conversion, uint32_t *id);
// The readback of a destination -> 0 with its identifier and the aspect it
// loads (6 for a depth or stencil aspect of a format with both), or 2.
uint32_t gfx_blit_image_preload_shader(uint8_t aspect, uint16_t format, uint32_t *id, uint8_t *loaded_aspect);
// The "constants" block of the main draw: coef[0] = (a, b, c, 0) and
// coef[1] = (d, e, f, s), the source coordinate of the destination pixel
// (X, Y) being (aX + bY + c, dX + eY + f) and s the source slice.
void gfx_blit_image_transform(const gfx_blit_parameters *params, float coef[8]);

// The helper's set-up, by the command buffer that owns it (zeroed).
void gfx_blit_image_init(gfx_blit_image_helper *helper, gfx_device *device, uint8_t mode);
void gfx_blit_image_setup(gfx_blit_image_helper *helper, gfx_device *device, uint8_t mode);
// Releases the blend states.
void gfx_blit_image_release(gfx_blit_image_helper *helper);
// Chooses the pass's programs and states -> 0, 2 for a missing program or
// an unsupported aspect, or the blend state's status.
uint32_t gfx_blit_image_prepare(gfx_blit_image_helper *helper, const gfx_blit_parameters *params);
uint32_t gfx_blit_image_select(gfx_blit_image_helper *helper, const gfx_blit_parameters *params);
gfx_mem_requirements gfx_blit_image_requirement(gfx_blit_image_helper *helper, gfx_job_chain_list *stream);
// The pass's framebuffer descriptor and draws; `result` receives the
// framebuffer's.
void gfx_blit_image_write(gfx_blit_image_helper *helper, gfx_cmd_cursor *cursor, const gfx_blit_parameters *params,
                          gfx_fbd_result *result);
// The descriptors, then the pass's own chain with its fragment job and,
// after a preload, the cache flush.
void gfx_blit_image_emit(gfx_blit_image_helper *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream,
                         const gfx_blit_parameters *params);
// Forgets the pass's chain record.
void gfx_blit_image_reset(gfx_blit_image_helper *helper);

// The stages as gfx_internal_op_pass drives them.
extern const gfx_internal_op gfx_blit_image_op;

#endif
