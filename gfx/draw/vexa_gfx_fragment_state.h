#ifndef VEXA_GFX_FRAGMENT_STATE_H
#define VEXA_GFX_FRAGMENT_STATE_H

// Per-draw and per-pass state that does not depend on the program's
// resources: the fragment-kill bits of the render state, the viewport and
// depth range, the index buffer binding, the placement of colour targets in
// the tile buffer and the block alignment of clear and copy rectangles.

#include <stdint.h>

#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/submit/vexa_gfx_desc.h"

// Device flag: depth ranges narrower than the GPU resolves are widened.
#define GFX_DEVICE_FLAG_MIN_DEPTH_RANGE 0x10u

// Attachment record read by the fragment-kill bits: record 0 depth and
// stencil, 1 to 7 the colour targets.
#define GFX_ATTACHMENT_RECORDS 8u
struct gfx_fragment_attachment_record {
    uint8_t flags;       // bit 0 enabled
    uint8_t write_flags; // bit 1 written
    uint8_t reserved[2];
    uint32_t write_word;
    uint8_t pad[8];
};
static_assert(sizeof(gfx_fragment_attachment_record) == 16, "16-byte attachment records");

// Rewrites bits 3 and 4 of the 16-bit word at byte 18 of the render state;
// `selection` bits 0-7 pick the attachment records that count.
void gfx_state_update_fragment_flags(uint8_t render_state[GFX_RENDER_STATE_SIZE],
                                     const gfx_fragment_attachment_record records[GFX_ATTACHMENT_RECORDS],
                                     uint32_t shader_flags, uint32_t selection, bool extra);

void gfx_draw_state_set_viewport(gfx_draw_state *state, float x, float y, float width, float height, float near_depth,
                                 float far_depth);
void gfx_draw_state_set_index_buffer(gfx_draw_state *state, uint64_t address, uint64_t size, uint64_t offset,
                                     uint32_t index_size);

struct gfx_tile_layout_result {
    bool success;
    uint32_t framebuffer_word; // the tiling word as written
    uint32_t allocation;       // bytes of tile buffer, the last one tried on failure
};

// Places `count` colour targets in the tile buffer and chooses the largest
// tile that fits. Bytes per pixel come from the descriptors' format codes
// when `targets` is given, else from the format ids. The descriptors get
// their tile offsets and the framebuffer descriptor its tiling word.
gfx_tile_layout_result gfx_tile_buffer_layout(const uint16_t *format_ids, uint32_t count, uint32_t samples,
                                              gfx_render_target_descriptor *targets, uint8_t *framebuffer);

// 1 when the inclusive rectangle {x0, y0, x1, y1} needs the partial-block
// path, 0 when it is aligned to the format's blocks. `widened` (optional)
// gets the rectangle grown to whole blocks.
uint32_t gfx_region_block_align(uint16_t format_id, uint32_t plane_flags, uint32_t aspect_flags, uint32_t width,
                                uint32_t height, const uint32_t rect[4], uint32_t widened[4]);

// Private: bytes per pixel of an internal colour format code.
uint32_t gfxp_colour_code_bytes(uint32_t code);

#endif
