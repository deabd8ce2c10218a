#ifndef VEXA_BLIT_COPY_IMAGE_H
#define VEXA_BLIT_COPY_IMAGE_H

// The copy-image helper: a rectangle of texel blocks of one image
// subresource moved unchanged into another, one aspect and one layer (or
// slice) per pass. A pass is either one compute job running a
// COPY_IMAGE_* built-in over the rectangle in 8 x 8 workgroups (the image
// copy through two storage images, or the memory copy of raw plane-0
// blocks when a side is block-compressed or packed YUV), or one fragment
// job drawing the source into the destination. Both append their jobs to
// the stream's current chain when its kind matches.

#include <stdint.h>

#include "gfx/blit/vexa_blit_draw.h"
#include "gfx/blit/vexa_blit_op.h"
#include "gfx/draw/vexa_gfx_dispatch.h"

struct gfx_device;
struct gfx_job_chain_list;
struct gfx_program_variant;

// The compute programs of the helper, record 0 the image copy and records
// 1 to 9 the memory copies by tile class (1 + 3 x source + destination).
#define GFX_COPY_PROGRAMS 10u
extern const uint8_t gfx_copy_image_shader_ids[GFX_COPY_PROGRAMS];

// Paths of a pass.
#define GFX_COPY_PATH_COMPUTE 0u
#define GFX_COPY_PATH_FRAGMENT 1u

// The planes of the surface a side copies (and the view fields behind
// them), always copied whole.
typedef gfx_surface_view gfx_copy_view;

// One side of a pass.
struct gfx_copy_image_side {
    uint32_t rect[4];       // x0, y0, x1, y1 in texels of the level, inclusive
    uint8_t aspect;         // 1 colour, 2 depth, 4 stencil, 0x10, 0x20, 0x40 planes 0 to 2
    uint32_t width, height; // of the subresource's surface
    uint16_t format;        // never the combined formats 156 and 157
    uint8_t layout;         // COBJ_LAYOUT_KIND_*
    uint8_t image_flag;     // passed through, not read
    uint8_t disjoint;       // each plane has a record of its own
    uint32_t view_flags;    // GFX_VIEW_PRELOADABLE and the surface's options
    // The level and layer, its plane-0 address moved to the pass's slice,
    // and the image's first surface.
    gfx_copy_view view;
    gfx_copy_view base_view;
};

// One pass, zeroed and filled by the command buffer.
struct gfx_copy_image_request {
    gfx_copy_image_side source;
    gfx_copy_image_side destination;
    uint8_t mode; // the command buffer's mode flag
};

struct gfx_copy_image_helper {
    gfx_device *device;
    // The fragment path's caches: the main draw's view formats and mode,
    // the preload's view format and program kind.
    uint16_t main_source_format;
    uint16_t main_destination_format;
    uint16_t preload_format;
    uint8_t main_mode;
    uint8_t preload_kind;
    uint8_t path;             // GFX_COPY_PATH_*, set by every prepare
    uint8_t image_source;     // the fragment copy reads the source as a storage image
    uint8_t layout_mismatch;  // both sides compressed with different formats
    uint8_t compute_mode;     // of the compute records
    uint16_t compute_missing; // bit i: record i has no program
    const gfx_program_variant *preload_program;
    const gfx_program_variant *main_program;
    // What one compute pass takes for the worst of the ten records.
    gfx_mem_requirements compute;
    gfx_renderer_state preload_state;
    gfx_renderer_state main_state;
    gfx_compute_program programs[GFX_COPY_PROGRAMS];
    gfx_internal_pipeline pipeline;
};

// Set-up by the command buffer that owns the (zeroed) helper.
void gfx_copy_image_init(gfx_copy_image_helper *helper, gfx_device *device, uint8_t image_source, uint8_t mode);
// The ten compute records and their worst-case requirement.
void gfx_copy_image_setup_compute(gfx_copy_image_helper *helper, uint8_t mode);
void gfx_copy_image_release(gfx_copy_image_helper *helper);
// Decides the path and, on the fragment path, chooses programs and states
// -> 0, or 2 when a program the pass needs is missing, or the blend
// state's status.
uint32_t gfx_copy_image_prepare(gfx_copy_image_helper *helper, const gfx_copy_image_request *request);
// The path alone: GFX_COPY_PATH_*.
uint8_t gfx_copy_image_path(const gfx_copy_image_request *request);
// What the pass writes at most; a chain of the pass's kind that is not
// sealed is marked for copies now.
gfx_mem_requirements gfx_copy_image_requirement(gfx_copy_image_helper *helper, gfx_job_chain_list *stream);
// Writes the pass into the reservation; cannot fail.
void gfx_copy_image_emit(gfx_copy_image_helper *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream,
                         const gfx_copy_image_request *request);
// The compute pass -> the compute job's index in its chain.
uint16_t gfx_copy_image_emit_compute(gfx_copy_image_helper *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream,
                                     const gfx_copy_image_request *request);
// The fragment path's selection after the path decision, and its pass.
uint32_t gfx_copy_image_prepare_fragment(gfx_copy_image_helper *helper, const gfx_copy_image_request *request);
void gfx_copy_image_emit_fragment(gfx_copy_image_helper *helper, gfx_cmd_cursor *cursor, gfx_job_chain_list *stream,
                                  const gfx_copy_image_request *request);

// The unsigned-integer vector that carries one texel block of a side.
struct gfx_copy_element {
    uint8_t bits;    // per component: 8, 16 or 32
    uint8_t count;   // components, 1 to 4
    uint8_t offset;  // byte offset inside the block
    uint16_t format; // element format id, 0 for none
    uint32_t hw_format;
};
void gfx_copy_image_element(uint16_t format, uint8_t aspect, gfx_copy_element *out);
// The element format id of `count` components of `bits` bits (8 to 64),
// 0 for none.
uint16_t gfx_copy_element_format(uint32_t bits, uint32_t count);

// The values a compute pass derives from its request.
struct gfx_copy_compute_plan {
    uint8_t memory_copy; // a side is block-compressed or packed YUV
    uint8_t record;      // compute record index
    uint32_t groups[3];
    uint32_t uniforms[16]; // 12 words for the image copy, 16 for the memory copy
    uint32_t uniform_bytes;
    gfx_copy_element source, destination;
};
void gfx_copy_image_plan(const gfx_copy_image_request *request, gfx_copy_compute_plan *plan);

// The stages as gfx_internal_op_pass drives them.
extern const gfx_internal_op gfx_copy_image_op;

// Test hook: sees every request the helper prepares.
typedef void (*gfx_copy_image_hook)(const gfx_copy_image_request *request, void *data);
void gfxp_copy_image_set_hook(gfx_copy_image_hook hook, void *data);

#endif
