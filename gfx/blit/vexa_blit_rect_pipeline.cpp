// The blit engine's textured-rectangle pipeline: the render state, the
// image view's texture descriptor, a sampler of the rectangle's filter and
// the texture coordinates of one rectangle drawn inside a pass.

#include <string.h>

#include "gfx/blit/vexa_blit_rect.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

namespace {

constexpr uintptr_t gfxp_state_alignment = 64;
constexpr uintptr_t gfxp_descriptor_alignment = 32;
constexpr uint8_t gfxp_clamp_to_edge = 2;

void gfxp_add(gfx_mem_requirements *r, uint32_t size, uint32_t alignment)
{
    r->gpu_size = gfx_mem_size_saturate(uint64_t(r->gpu_size) + size + alignment - 1u);
    if (r->gpu_alignment < alignment)
        r->gpu_alignment = alignment;
}

} // namespace

uint32_t gfx_rect_pipeline_prepare(gfx_rect_pipeline *pipeline, const uint32_t source_size[2], uint32_t filter,
                                   uint32_t flags, uint32_t count)
{
    if (source_size[0] == 0 || source_size[1] == 0 || count == 0 || filter > GFX_RECT_FILTER_LINEAR)
        return GFX_STATUS_FAILED;
    pipeline->source_size[0] = source_size[0];
    pipeline->source_size[1] = source_size[1];
    pipeline->filter = filter;
    pipeline->flags = flags;
    pipeline->count = count;
    // The image is read at level 0 only, its edges repeated outside it, at
    // coordinates from 0 to 1 over the rectangle.
    gfx_sampler_params params;
    memset(&params, 0, sizeof params);
    params.mag_filter = params.min_filter = uint8_t(filter);
    params.mipmap_mode = GFX_MIPMAP_BASE_ONLY;
    params.wrap_s = params.wrap_t = params.wrap_r = gfxp_clamp_to_edge;
    params.max_lod = 0.0f;
    gfx_sampler_desc_build(&pipeline->sampler, &params);
    pipeline->prepared = 1;
    return 0;
}

void gfx_rect_pipeline_size(const gfx_rect_pipeline *pipeline, gfx_mem_requirements *r)
{
    gfxp_add(r, GFX_RECT_RENDER_STATE_BYTES + 16u * pipeline->blend_count, uint32_t(gfxp_state_alignment));
    gfxp_add(r, GFX_RECT_DESCRIPTOR_BYTES, uint32_t(gfxp_descriptor_alignment));
    gfxp_add(r, GFX_SAMPLER_DESC_BYTES, uint32_t(gfxp_descriptor_alignment));
    gfxp_add(r, GFX_RECT_VERTEX_BYTES, uint32_t(gfxp_state_alignment));
}

void gfx_rect_pipeline_emit(const gfx_rect_pipeline *pipeline, gfx_cmd_cursor *cursor, const void *image_view,
                            const gfx_rect_params *params, gfx_rect_outputs *out)
{
    const uint32_t state_bytes = GFX_RECT_RENDER_STATE_BYTES + 16u * pipeline->blend_count;
    uint8_t *rs = gfxp_cursor_take_gpu(cursor, state_bytes, gfxp_state_alignment);
    memset(rs, 0, state_bytes);
    uint8_t *texture = gfxp_cursor_take_gpu(cursor, GFX_RECT_DESCRIPTOR_BYTES, gfxp_descriptor_alignment);
    const auto *view = static_cast<const gfx_image_view *>(image_view);
    if (view != nullptr)
        memcpy(texture, view->texture.hw.bytes, GFX_RECT_DESCRIPTOR_BYTES);
    else
        memset(texture, 0, GFX_RECT_DESCRIPTOR_BYTES);
    uint8_t *sampler = gfxp_cursor_take_gpu(cursor, GFX_SAMPLER_DESC_BYTES, gfxp_descriptor_alignment);
    memcpy(sampler, pipeline->sampler.desc, GFX_SAMPLER_DESC_BYTES);
    // Texture coordinates at the rectangle job's corners: (x0, y0),
    // (x1, y0), (x0, y1), (x1, y1).
    float *v = reinterpret_cast<float *>(gfxp_cursor_take_gpu(cursor, GFX_RECT_VERTEX_BYTES, gfxp_state_alignment));
    float st[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    if (params != nullptr && params->has_source != 0) {
        // The pipeline was prepared with a source size of at least 1.
        for (uint32_t i = 0; i < 4; i++) {
            st[i][0] = params->source[2 * i] / float(pipeline->source_size[0]);
            st[i][1] = params->source[2 * i + 1] / float(pipeline->source_size[1]);
        }
    }
    for (uint32_t i = 0; i < 4; i++) {
        v[4 * i + 0] = st[i][0];
        v[4 * i + 1] = st[i][1];
        v[4 * i + 2] = 0.0f;
        v[4 * i + 3] = 1.0f;
    }
    *out = {reinterpret_cast<uint64_t>(rs), reinterpret_cast<uint64_t>(v), reinterpret_cast<uint64_t>(texture),
            reinterpret_cast<uint64_t>(sampler)};
}
