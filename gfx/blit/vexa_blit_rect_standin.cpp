// Stand-in for the blit engine's textured-rectangle pipeline: it keeps the
// parameters and writes a zeroed render state and the rectangle's four
// vertices, with no texture or sampler descriptors.

#include <string.h>

#include "gfx/blit/vexa_blit_rect.h"

namespace {

// Reserves and fills command memory for one rectangle. The size step adds the worst case for two
// aligned blocks, and emit takes both from the cursor and reports their addresses. Emit does not
// check for room, so the size must have been reserved before.
constexpr uint32_t gfxp_rect_render_state = 64;

uint8_t *gfxp_take(gfx_cmd_cursor *cursor, uint32_t size, uintptr_t alignment)
{
    // Rounds up with a mask, so the alignment must be a power of two. For 64 bytes at 64, a cursor
    // at 0x1010 gives 0x1040 and moves to 0x1080.
    uintptr_t at = (reinterpret_cast<uintptr_t>(cursor->gpu) + alignment - 1u) & ~(alignment - 1u);
    cursor->gpu = reinterpret_cast<uint8_t *>(at + size);
    return reinterpret_cast<uint8_t *>(at);
}

} // namespace

uint32_t gfx_rect_pipeline_prepare(gfx_rect_pipeline *pipeline, const uint32_t source_size[2], uint32_t filter,
                                   uint32_t flags, uint32_t count)
{
    pipeline->source_size[0] = source_size[0];
    pipeline->source_size[1] = source_size[1];
    pipeline->filter = filter;
    pipeline->flags = flags;
    pipeline->count = count;
    pipeline->prepared = 1;
    return 0;
}

void gfx_rect_pipeline_size(const gfx_rect_pipeline *, gfx_mem_requirements *r)
{
    // Each 63 is the most padding a 64-byte alignment can cost, which makes 254 bytes in all.
    r->gpu_size += gfxp_rect_render_state + 63u + GFX_RECT_VERTEX_BYTES + 63u;
    if (r->gpu_alignment < 64)
        r->gpu_alignment = 64;
}

void gfx_rect_pipeline_emit(const gfx_rect_pipeline *, gfx_cmd_cursor *cursor, const void *,
                            const gfx_rect_params *params, gfx_rect_outputs *out)
{
    uint8_t *rs = gfxp_take(cursor, gfxp_rect_render_state, 64);
    memset(rs, 0, gfxp_rect_render_state);
    float *v = reinterpret_cast<float *>(gfxp_take(cursor, GFX_RECT_VERTEX_BYTES, 64));
    // A dest of {10, 20, 30, 40} gives (10, 20), (30, 20), (10, 40), (30, 40); `params` must not
    // be NULL.
    const float xy[4][2] = {{params->dest[0], params->dest[1]},
                            {params->dest[2], params->dest[1]},
                            {params->dest[0], params->dest[3]},
                            {params->dest[2], params->dest[3]}};
    for (uint32_t i = 0; i < 4; i++) {
        v[4 * i + 0] = xy[i][0];
        v[4 * i + 1] = xy[i][1];
        v[4 * i + 2] = 0.0f;
        v[4 * i + 3] = 1.0f;
    }
    *out = {reinterpret_cast<uint64_t>(rs), reinterpret_cast<uint64_t>(v), 0, 0};
}
