// The clear and invalidation entries: the context's clear values, glClear,
// the glClearBuffer* family, glDiscardFramebufferEXT and
// glInvalidate(Sub)Framebuffer. They turn their arguments into an
// attachment mask (and a clear-value record); the back end records the
// clear into the frame or marks the contents undefined.

#include <stdint.h>
#include <string.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_fb_attach.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

namespace {

const uint32_t glesp_buffer_bits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

// The clear depth: NaN becomes 0 rather than staying NaN, which the
// conversion to a depth format could not represent.
float glesp_unit(float value)
{
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

// A scissor edge as a surface coordinate: the box lies within the largest
// surface, so the turned rectangle's arithmetic cannot overflow.
int32_t glesp_scissor_edge(int32_t edge)
{
    return edge <= 0 ? 0 : edge > GLES_MAX_VIEWPORT_DIM ? GLES_MAX_VIEWPORT_DIM : edge;
}

// The scissor box in the draw surface's orientation.
gfx_rect glesp_scissor_rect(gles_context *ctx)
{
    gfx_rect e = gles_fb_scissor_edges(ctx);
    int32_t x0 = glesp_scissor_edge(e.x0);
    int32_t y0 = glesp_scissor_edge(e.y0);
    int32_t x1 = glesp_scissor_edge(e.x1);
    int32_t y1 = glesp_scissor_edge(e.y1);
    gles_rect box = gles_fb_transform_rect(ctx, 0, {x0, y0, x1 - x0, y1 - y0});
    auto at_least_0 = [](int32_t v) { return v < 0 ? 0 : v; };
    return {at_least_0(box.x), at_least_0(box.y), at_least_0(box.x + box.width), at_least_0(box.y + box.height)};
}

bool glesp_check_value(gles_context *ctx, const void *value)
{
    if (value != nullptr)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
    return false;
}

// The attachment mask of glClearBuffer*'s colour buffer `drawbuffer`, 0
// after reporting one outside the four draw buffers.
uint32_t glesp_colour_draw_buffer(gles_context *ctx, GLint drawbuffer)
{
    if (uint32_t(drawbuffer) > 3u) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_DRAW_BUFFER);
        return 0;
    }
    return GLES_FB_COLOUR0 << drawbuffer;
}

// Depth and stencil have only draw buffer 0.
bool glesp_check_draw_buffer_0(gles_context *ctx, GLint drawbuffer)
{
    if (drawbuffer == 0)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_DRAW_BUFFER);
    return false;
}

void glesp_bad_buffer(gles_context *ctx)
{
    gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_INVALID_BUFFER);
}

// glClearBufferiv and glClearBufferuiv take colour as four 32-bit words,
// kept as their bits.
void glesp_clear_colour_words(gles_context *ctx, GLint drawbuffer, const void *value)
{
    uint32_t mask = glesp_colour_draw_buffer(ctx, drawbuffer);
    if (mask == 0)
        return;
    gles_clear_values values = {};
    memcpy(values.colour[0], value, sizeof(values.colour[0]));
    gles_clear_common(ctx, mask, &values);
}

// The count and pointer of an invalidation's attachment list.
bool glesp_check_attachment_list(gles_context *ctx, GLsizei count, const GLenum *attachments)
{
    if (count < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_NEGATIVE_ATTACHMENT_COUNT);
        return false;
    }
    if (count > 0 && attachments == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
        return false;
    }
    return true;
}

// The attachment mask of an invalidation's list, limited to the points
// that hold an attachment; false after reporting an entry not accepted.
bool glesp_collect_attachments(gles_context *ctx, gles_framebuffer *fb, GLsizei count, const GLenum *attachments,
                               uint32_t *out)
{
    uint32_t mask = 0;
    for (GLsizei i = 0; i < count; i++) {
        GLenum a = attachments[i];
        uint32_t bits = gles_fb_attachment_mask_from_enum(a, fb->name == 0, true);
        if (bits == 0) {
            bool beyond = fb->name != 0 && a >= GL_COLOR_ATTACHMENT4 && a <= GL_COLOR_ATTACHMENT31;
            gles_set_error(ctx, beyond ? GLES_ERROR_INVALID_OPERATION : GLES_ERROR_INVALID_ENUM,
                           GLES_FB_MESSAGE_BAD_ATTACHMENT);
            return false;
        }
        mask |= bits & fb->attachment_mask;
    }
    *out = mask;
    return true;
}

// An incomplete framebuffer ignores invalidation without an error.
void glesp_discard(gles_framebuffer *fb, uint32_t mask)
{
    if (mask != 0 && gles_fb_check_completeness(fb) == GL_FRAMEBUFFER_COMPLETE)
        gles_fb_discard_attachments(fb, mask);
}

} // namespace

void gles_clear_color(gles_context *ctx, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    float c[4] = {red, green, blue, alpha};
    for (uint32_t i = 0; i < 4; i++)
        ctx->clear_color[i] = ctx->api_kind == GLES_API_GLES1 ? gles_state_clamp_unit(c[i]) : c[i]; // NaN: 1
}

void gles_clear_colorx(gles_context *ctx, GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha)
{
    gles_clear_color(ctx, gles_fixed_to_float(red), gles_fixed_to_float(green), gles_fixed_to_float(blue),
                     gles_fixed_to_float(alpha));
}

void gles_clear_depthf(gles_context *ctx, GLfloat d)
{
    ctx->clear_depth = glesp_unit(d);
}

void gles_clear_depthx(gles_context *ctx, GLfixed depth)
{
    gles_clear_depthf(ctx, gles_fixed_to_float(depth));
}

void gles_clear_stencil(gles_context *ctx, GLint s)
{
    ctx->clear_stencil = s;
}

gfx_rect gles_fb_scissor_edges(const gles_context *ctx)
{
    // glScissor keeps x + width wrapped; the width comes back exactly as
    // the difference of the unsigned edges.
    const int32_t *r = ctx->scissor_rect;
    int64_t x1 = int64_t(r[0]) + int64_t(uint32_t(r[2]) - uint32_t(r[0]));
    int64_t y1 = int64_t(r[1]) + int64_t(uint32_t(r[3]) - uint32_t(r[1]));
    return {r[0], r[1], x1 > INT32_MAX ? INT32_MAX : int32_t(x1), y1 > INT32_MAX ? INT32_MAX : int32_t(y1)};
}

float gles_get_clear_colour(gles_context *ctx, uint32_t component)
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

void gles_clear_common(gles_context *ctx, uint32_t mask, gles_clear_values *values)
{
    if ((ctx->enable_bits & GLES_ENABLE_RASTERIZER_DISCARD) != 0)
        return;
    // The frame the back end records the clear into is opened here.
    if (!gles_fb_prepare_for_write(ctx, 1, 1))
        return;
    gles_framebuffer *fb = ctx->fb.draw;
    gfx_rect scissor = {};
    bool scissored = (ctx->enable_bits & GLES_ENABLE_SCISSOR_TEST) != 0;
    if (scissored)
        scissor = glesp_scissor_rect(ctx);

    // The write masks as the application set them, not the draw's: those
    // drop depth and stencil writes while their tests are off, which a
    // clear does not depend on.
    mask &= fb->attachment_mask;
    uint32_t write = ctx->mask_state;
    if ((mask & GLES_FB_HAS_DEPTH) == 0)
        write &= ~GLES_SUMMARY_DEPTH;
    if ((mask & GLES_FB_HAS_STENCIL) == 0)
        write &= ~GLES_SUMMARY_STENCIL;
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t bit = GLES_FB_COLOUR0 << i;
        if ((mask & bit) != 0 && (fb->draw_buffer_mask & bit) != 0) {
            if (i != 0)
                memcpy(values->colour[i], values->colour[0], sizeof(values->colour[0]));
        } else {
            write &= ~(0xFu << (4 * i));
        }
    }
    if ((write & (GLES_SUMMARY_COLOR | GLES_SUMMARY_STENCIL | GLES_SUMMARY_DEPTH)) == 0)
        return;
    gles_fb_clear(fb, write, values, scissored ? &scissor : nullptr);
}

void gles_clear(gles_context *ctx, GLbitfield mask)
{
    if ((mask & ~glesp_buffer_bits) != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_BUFFER_MASK);
        return;
    }
    gles_clear_values values = {};
    uint32_t points = 0;
    if ((mask & GL_COLOR_BUFFER_BIT) != 0) {
        memcpy(values.colour[0], ctx->clear_color, sizeof(values.colour[0]));
        points |= GLES_FB_COLOUR_MASK;
    }
    if ((mask & GL_DEPTH_BUFFER_BIT) != 0) {
        values.depth = ctx->clear_depth;
        points |= GLES_FB_HAS_DEPTH;
    }
    if ((mask & GL_STENCIL_BUFFER_BIT) != 0) {
        values.stencil = uint32_t(ctx->clear_stencil) & 0xFFu;
        points |= GLES_FB_HAS_STENCIL;
    }
    if (points != 0)
        gles_clear_common(ctx, points, &values);
}

void gles_clear_bufferfv(gles_context *ctx, GLenum buffer, GLint drawbuffer, const GLfloat *value)
{
    if (!glesp_check_value(ctx, value))
        return;
    gles_clear_values values = {};
    uint32_t mask;
    if (buffer == GL_COLOR) {
        mask = glesp_colour_draw_buffer(ctx, drawbuffer);
        if (mask == 0)
            return;
        memcpy(values.colour[0], value, sizeof(values.colour[0]));
    } else if (buffer == GL_DEPTH) {
        if (!glesp_check_draw_buffer_0(ctx, drawbuffer))
            return;
        mask = GLES_FB_HAS_DEPTH;
        values.depth = value[0];
    } else {
        glesp_bad_buffer(ctx);
        return;
    }
    gles_clear_common(ctx, mask, &values);
}

void gles_clear_bufferiv(gles_context *ctx, GLenum buffer, GLint drawbuffer, const GLint *value)
{
    if (!glesp_check_value(ctx, value))
        return;
    if (buffer == GL_COLOR) {
        glesp_clear_colour_words(ctx, drawbuffer, value);
    } else if (buffer == GL_STENCIL) {
        if (!glesp_check_draw_buffer_0(ctx, drawbuffer))
            return;
        gles_clear_values values = {};
        values.stencil = uint32_t(value[0]) & 0xFFu;
        gles_clear_common(ctx, GLES_FB_HAS_STENCIL, &values);
    } else {
        glesp_bad_buffer(ctx);
    }
}

void gles_clear_bufferuiv(gles_context *ctx, GLenum buffer, GLint drawbuffer, const GLuint *value)
{
    if (!glesp_check_value(ctx, value))
        return;
    if (buffer == GL_COLOR)
        glesp_clear_colour_words(ctx, drawbuffer, value);
    else
        glesp_bad_buffer(ctx);
}

void gles_clear_bufferfi(gles_context *ctx, GLenum buffer, GLint drawbuffer, GLfloat depth, GLint stencil)
{
    if (buffer != GL_DEPTH_STENCIL) {
        glesp_bad_buffer(ctx);
        return;
    }
    if (!glesp_check_draw_buffer_0(ctx, drawbuffer))
        return;
    gles_clear_values values = {};
    values.depth = depth;
    values.stencil = uint32_t(stencil) & 0xFFu;
    gles_clear_common(ctx, GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL, &values);
}

void gles_discard_framebuffer_ext(gles_context *ctx, GLenum target, GLsizei numAttachments, const GLenum *attachments)
{
    if (target != GL_FRAMEBUFFER) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    gles_framebuffer *fb = ctx->fb.draw;
    uint32_t mask = 0;
    if (glesp_check_attachment_list(ctx, numAttachments, attachments) &&
        glesp_collect_attachments(ctx, fb, numAttachments, attachments, &mask))
        glesp_discard(fb, mask);
}

void gles_invalidate_framebuffer(gles_context *ctx, GLenum target, GLsizei numAttachments, const GLenum *attachments)
{
    gles_framebuffer *fb = gles_fb_get_for_target(ctx, target);
    uint32_t mask = 0;
    if (fb != nullptr && glesp_check_attachment_list(ctx, numAttachments, attachments) &&
        glesp_collect_attachments(ctx, fb, numAttachments, attachments, &mask))
        glesp_discard(fb, mask);
}

void gles_invalidate_sub_framebuffer(gles_context *ctx, GLenum target, GLsizei numAttachments,
                                     const GLenum *attachments, GLint x, GLint y, GLsizei width, GLsizei height)
{
    gles_framebuffer *fb = gles_fb_get_for_target(ctx, target);
    if (fb == nullptr || !glesp_check_attachment_list(ctx, numAttachments, attachments))
        return;
    if (width < 0 || height < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH);
        return;
    }
    uint32_t mask = 0;
    if (!glesp_collect_attachments(ctx, fb, numAttachments, attachments, &mask) || mask == 0)
        return;
    // The sizes are those the completeness check derives. A default
    // framebuffer without a maximum size is covered only by its own size,
    // in GL orientation; sums in 64 bits, where x + width cannot wrap.
    if (gles_fb_check_completeness(fb) != GL_FRAMEBUFFER_COMPLETE)
        return;
    int64_t w = fb->max_width > fb->width ? fb->max_width : fb->width;
    int64_t h = fb->max_height > fb->height ? fb->max_height : fb->height;
    if (fb->name == 0 && (fb->rotation & 1u) != 0) {
        int64_t t = w;
        w = h;
        h = t;
    }
    if (x <= 0 && y <= 0 && int64_t(x) + width >= w && int64_t(y) + height >= h)
        gles_fb_discard_attachments(fb, mask);
}
