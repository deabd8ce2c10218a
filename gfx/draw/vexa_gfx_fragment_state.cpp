// Fragment-kill bits, viewport and index buffer of the draw state, tile
// buffer layout and block alignment.

#include "gfx/draw/vexa_gfx_fragment_state.h"

#include <math.h>
#include <string.h>

#include "gfx/core/vexa_gfx_device.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Tile-size codes, largest first: 2^code pixels per tile.
const uint32_t kTileCodes[] = {8, 7, 6, 5, 4};

// The smallest depth range the GPU keeps apart (bits 0x368E9B39).
float gfxp_min_depth_range()
{
    // The pattern is about 4.25e-6. Copying the bits keeps that exact value and avoids reading an
    // integer through a float pointer.
    const uint32_t bits = 0x368E9B39u;
    float eps;
    memcpy(&eps, &bits, sizeof eps);
    return eps;
}

uint32_t gfxp_round_down(uint32_t v, uint32_t block)
{
    // 13 with a block of 4 gives 12. The block must not be 0, so gfx_region_block_align turns a
    // zero extent into 1 first.
    return v - v % block;
}

// `end` is one past the last texel. A partial block at the surface's edge counts as aligned: with
// a width of 10 and blocks of 4, an end of 10 passes although 10 % 4 is 2.
bool gfxp_block_edge(uint32_t end, uint32_t block, uint32_t limit)
{
    return end % block == 0 || end >= limit;
}

} // namespace

void gfx_state_update_fragment_flags(uint8_t render_state[GFX_RENDER_STATE_SIZE],
                                     const gfx_fragment_attachment_record records[GFX_ATTACHMENT_RECORDS],
                                     uint32_t shader_flags, uint32_t selection, bool extra)
{
    bool enabled = false, written = false, harmful = false;
    for (uint32_t i = 0; i < GFX_ATTACHMENT_RECORDS; i++) {
        if (!(selection & (1u << i)))
            continue;
        const gfx_fragment_attachment_record &r = records[i];
        enabled |= (r.flags & 1u) != 0;
        if (r.write_flags & 2u) {
            written = true;
            // Only a written attachment can be harmful, and it is so when any of the top four bits
            // of its write word is clear.
            harmful |= (r.write_word & 0xF0000000u) != 0xF0000000u;
        }
    }
    uint64_t word = gfx_desc_get(render_state, {18, 0, 16});
    // With shader flags 0x10000 the late bit is set whatever is written; with 0x10002 it needs a
    // selected attachment that is written. Bit 0 rules it out in both cases.
    bool late = (shader_flags & 0x10000u) && !(shader_flags & 1u) && (written || !(shader_flags & 6u));
    // Kill is on by default and any one of these conditions turns it off. The first needs bits 7
    // and 8 of the word both set; one alone does not count.
    bool kill = !((word & 0x180u) == 0x180u || (shader_flags & 0x200u) || (render_state[38] & 2u) ||
                  (shader_flags & 8u) || extra || enabled || harmful);
    gfx_desc_set(render_state, {18, 3, 1}, kill);
    gfx_desc_set(render_state, {18, 4, 1}, late);
}

void gfx_draw_state_set_viewport(gfx_draw_state *state, float x, float y, float width, float height, float near_depth,
                                 float far_depth)
{
    // Without a device, or without the flag, the depths are stored exactly as given.
    if (state->device != nullptr && (state->device->flags & GFX_DEVICE_FLAG_MIN_DEPTH_RANGE)) {
        float eps = gfxp_min_depth_range();
        // The range may run either way, so the end that moves depends on the order, and moving it
        // widens the gap without swapping near and far. Equal depths of 0.5 push far up by eps;
        // equal depths of 1.0 pull near down instead, which keeps the result at or below 1.
        if (fabsf(near_depth - far_depth) < eps) {
            if (near_depth <= far_depth) {
                if (far_depth + eps <= 1.0f)
                    far_depth += eps;
                else
                    near_depth -= eps;
            } else if (near_depth + eps <= 1.0f) {
                near_depth += eps;
            } else {
                far_depth -= eps;
            }
        }
    }
    state->viewport = {x, y, width, height, near_depth, far_depth};
    // The old descriptor holds the previous viewport, so it is forgotten together with raising the
    // dirty bit.
    state->viewport_desc = nullptr;
    state->dirty |= GFX_DRAW_DIRTY_VIEWPORT;
}

void gfx_draw_state_set_index_buffer(gfx_draw_state *state, uint64_t address, uint64_t size, uint64_t offset,
                                     uint32_t index_size)
{
    gfx_index_binding &b = state->index_buffer;
    // The binding keeps a 64-byte aligned address and the remainder apart. Address 0x1000 with
    // offset 0x44 gives 0x1040 and a misalignment of 4.
    uint64_t start = address + offset;
    b.address = start & ~uint64_t{63};
    b.misalignment = static_cast<uint32_t>(start & 63);
    // An offset past the end leaves nothing to read rather than a wrapped size.
    b.size = offset < size ? size - offset : 0;
    b.index_size = static_cast<uint8_t>(index_size);
    // Any size other than 1, 2 or 4, zero included, selects GFX_INDEX_NONE; the address and size
    // stay stored.
    switch (index_size) {
    case 1:
        b.index_type = GFX_INDEX_8;
        break;
    case 2:
        b.index_type = GFX_INDEX_16;
        break;
    case 4:
        b.index_type = GFX_INDEX_32;
        break;
    default:
        b.index_type = GFX_INDEX_NONE;
        break;
    }
}

uint32_t gfxp_colour_code_bytes(uint32_t code)
{
    // Codes come in groups of four that share a size: 128 to 131 take 1 byte, 136 to 139 take 4
    // and 144 to 147 take 16. Codes outside the range count as 4 bytes.
    if (code >= 128 && code <= 147)
        return 1u << (code / 4 - 32);
    return 4;
}

gfx_tile_layout_result gfx_tile_buffer_layout(const uint16_t *format_ids, uint32_t count, uint32_t samples,
                                              gfx_render_target_descriptor *targets, uint8_t *framebuffer)
{
    const uint32_t budget = gfx_tile_buffer_budget;
    const uint32_t footprint = gfx_tile_buffer_budget_companion;
    gfx_tile_layout_result result = {false, 0, 0};
    if (format_ids == nullptr && targets == nullptr)
        count = 0;
    uint32_t bytes[GFX_ATTACHMENT_RECORDS] = {};
    // Too many targets fail at once with an allocation of 0, before the fixed array or a
    // descriptor is touched.
    if (count > GFX_ATTACHMENT_RECORDS)
        return result;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t code;
        if (targets != nullptr) {
            code = targets[k].bytes[3];
        } else {
            cobj_rt_formats rt;
            cobj_gpu_format_get_rt_formats(format_ids[k], &rt);
            // The shift rebuilds the descriptor's code scale: class 34 becomes 136, which is 4
            // bytes.
            code = rt.tile_class << 2;
        }
        bytes[k] = gfxp_colour_code_bytes(code);
    }
    const uint32_t options = sizeof kTileCodes / sizeof kTileCodes[0];
    uint32_t chosen = 0;
    for (uint32_t i = 0; i < options && !result.success; i++) {
        // This is the sample count of a whole tile: 4 samples at code 8 give 1024. A tile above
        // the footprint is skipped and leaves the result as it was.
        uint64_t per_pixel_samples = static_cast<uint64_t>(samples) << kTileCodes[i];
        if (per_pixel_samples > footprint)
            continue;
        uint64_t total = 0;
        for (uint32_t k = 0; k < count && total <= budget; k++) {
            if (targets != nullptr)
                gfx_desc_set(targets[k].bytes, GFX_RT_TILE_OFFSET, total >> 4);
            // The offset is stored before the sum grows, so each target starts where the previous
            // one ends. Two 4-byte targets at 1024 samples get offsets 0 and 4096, stored as 0 and
            // 256. A smaller tile starts again from 0 and rewrites them.
            total += per_pixel_samples * bytes[k];
        }
        uint64_t allocation = (total + 1023) & ~uint64_t{1023};
        result.allocation = static_cast<uint32_t>(allocation);
        bool last = i + 1 == options;
        // Larger tiles may use only half the budget; the smallest may use all of it.
        if (count == 0 || allocation <= budget / 2 || (last && allocation <= budget)) {
            result.success = true;
            chosen = kTileCodes[i];
        }
    }
    if (!result.success)
        return result;
    uint32_t word = framebuffer != nullptr ? static_cast<uint32_t>(gfx_desc_get(framebuffer, GFX_FBD_TILING)) : 0;
    // Only bits 9 to 12 (tile code) and 24 to 31 (allocation in KiB) change. Code 8 with 8192
    // bytes adds 0x08001000.
    word = (word & ~(0xFu << 9 | 0xFFu << 24)) | chosen << 9 | (result.allocation / 1024) << 24;
    if (framebuffer != nullptr)
        gfx_desc_set(framebuffer, GFX_FBD_TILING, word);
    result.framebuffer_word = word;
    return result;
}

uint32_t gfx_region_block_align(uint16_t format_id, uint32_t plane_flags, uint32_t aspect_flags, uint32_t width,
                                uint32_t height, const uint32_t rect[4], uint32_t widened[4])
{
    uint64_t extent = cobj_gpu_format_get_block_size(&format_id, cobj_aspect_to_plane_index(plane_flags));
    // The block extent is packed with the width in the low half and the height in the high half.
    uint32_t bw = static_cast<uint32_t>(extent), bh = static_cast<uint32_t>(extent >> 32);
    if (bw == 0)
        bw = 1;
    if (bh == 0)
        bh = 1;
    const cobj_gpu_format_desc *desc = cobj_gpu_format_get_desc(format_id);
    uint32_t format_flags = desc != nullptr ? desc->flags : 0;
    bool depth_only = (aspect_flags & 4u) && !(aspect_flags & 2u) && (format_flags & COBJ_GPU_FORMAT_DEPTH);
    bool stencil_only = (aspect_flags & 2u) && !(aspect_flags & 4u) && (format_flags & COBJ_GPU_FORMAT_STENCIL);
    bool single_aspect = depth_only || stencil_only;
    // This copy comes before the alignment test, so an unaligned rectangle still replaces it with
    // the widened one.
    if (single_aspect && widened != nullptr && format_id == 155)
        memcpy(widened, rect, 4 * sizeof rect[0]);
    bool aligned = rect[0] % bw == 0 && rect[1] % bh == 0 && gfxp_block_edge(rect[2] + 1, bw, width) &&
                   gfxp_block_edge(rect[3] + 1, bh, height);
    if (!aligned && widened != nullptr) {
        widened[0] = gfxp_round_down(rect[0], bw);
        widened[1] = gfxp_round_down(rect[1], bh);
        // The far edges are inclusive. With blocks of 4, x1 = 9 becomes 11 and x1 = 7 stays 7; the
        // result is not clamped to the surface.
        widened[2] = gfxp_round_down(rect[2] + bw, bw) - 1;
        widened[3] = gfxp_round_down(rect[3] + bh, bh) - 1;
    }
    // A single aspect of a depth or stencil format takes the partial path even when the rectangle
    // is aligned.
    return single_aspect || !aligned ? 1u : 0u;
}
