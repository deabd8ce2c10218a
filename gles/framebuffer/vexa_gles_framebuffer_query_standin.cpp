// Stand-ins until the framebuffer queries land: what the state queries read
// of the bound framebuffers comes from the back end's facts of the draw
// framebuffer; the clear values
// are the context's fields, which the clears will store.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

namespace {

uint32_t glespfb_component_bits(gles_context *ctx, uint32_t channel)
{
    const gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    return fb != nullptr ? fb->component_bits[channel] : 0u;
}

} // namespace

#define GLESPFB_COMPONENT_GETTER(name, channel)                                                                        \
    void name(gles_context *ctx, uint32_t *out)                                                                        \
    {                                                                                                                  \
        *out = glespfb_component_bits(ctx, channel);                                                                   \
    }

GLESPFB_COMPONENT_GETTER(gles_fb_get_red_bits, 0)
GLESPFB_COMPONENT_GETTER(gles_fb_get_green_bits, 1)
GLESPFB_COMPONENT_GETTER(gles_fb_get_blue_bits, 2)
GLESPFB_COMPONENT_GETTER(gles_fb_get_alpha_bits, 3)
GLESPFB_COMPONENT_GETTER(gles_fb_get_depth_bits, 4)
GLESPFB_COMPONENT_GETTER(gles_fb_get_stencil_bits, 5)

uint32_t gles_fb_get_sample_count(gles_context *ctx)
{
    const gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    return fb != nullptr ? fb->sample_count : 0u;
}

void gles_fb_get_sample_buffers(gles_context *ctx, uint32_t *out)
{
    *out = gles_fb_get_sample_count(ctx) > 0 ? 1u : 0u;
}

void gles_fb_get_color_read_type(gles_context *ctx, uint32_t *out)
{
    const gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    *out = fb != nullptr ? fb->color_read_type : 0u;
}

void gles_fb_get_color_read_format(gles_context *ctx, uint32_t *out)
{
    const gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    *out = fb != nullptr ? fb->color_read_format : 0u;
}

uint32_t gles_fb_get_draw_framebuffer_name(gles_context *ctx)
{
    const gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    return fb != nullptr ? fb->name : 0u;
}

uint32_t gles_fb_get_read_framebuffer_name(gles_context *ctx)
{
    const gles_framebuffer *fb = ctx->fb.read;
    return fb != nullptr ? fb->name : 0u;
}

uint32_t gles_fb_get_read_buffer(gles_context *ctx)
{
    return gles_fb_get_read_framebuffer_name(ctx) == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0;
}

uint32_t gles_fb_get_draw_buffer(gles_context *ctx, uint32_t index)
{
    if (index != 0)
        return GL_NONE;
    return gles_fb_get_draw_framebuffer_name(ctx) == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0;
}

void gles_fb_set_pls_state(gles_context *ctx, gles_framebuffer *fb, uint8_t enable)
{
    // The frame's pixel-local-storage contents never outlive a switch.
    if (fb != nullptr && fb->render_stream != nullptr)
        gles_fb_content_state_discard(&fb->render_stream->content, GLES_FB_MASK_PLS);
    // Until the back end has a pixel-local-storage mode: the blend state's
    // flag the draws read.
    gles_blend_block *b = &gles_state_get_blocks(ctx)->blend_block;
    gles_state_store_flag(&b->header, GLES_STATE_CHANGE_BLEND, &b->pixel_local_storage_active, &b->packed_flags,
                          GLES_PACKED_BLEND_PLS, enable);
}

float gles_get_clear_color(gles_context *ctx, uint32_t component)
{
    return ctx->clear_color[component];
}

float gles_get_clear_depth(gles_context *ctx)
{
    return ctx->clear_depth;
}

int32_t gles_get_clear_stencil(gles_context *ctx)
{
    return ctx->clear_stencil;
}
