// glBlitFramebuffer: the checks of the call in their order, then the
// clipping of both rectangles against what the framebuffers hold, their
// mapping into the surfaces' orientations, and the back end's copy.

#include "gles/framebuffer/vexa_gles_fb_blit_api.h"

#include <fenv.h>
#include <math.h>
#include <stdint.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/objects/vexa_gles_format.h"

namespace {

// These numbers go to gles_set_error beside the error code. Many of the checks below report
// GLES_ERROR_INVALID_OPERATION, so the number is what tells them apart.
const uint32_t glesp_message_linear_depth_stencil = 193u;
const uint32_t glesp_message_bad_filter = 194u;
const uint32_t glesp_message_linear_integer = 195u;
const uint32_t glesp_message_resolve_formats = 196u;
const uint32_t glesp_message_integer_types = 197u;
const uint32_t glesp_message_same_buffer = 199u;
const uint32_t glesp_message_depth_formats = 200u;
const uint32_t glesp_message_stencil_formats = 202u;
const uint32_t glesp_message_resolve_rectangles = 203u;
const uint32_t glesp_message_draw_multisampled = 204u;
const uint32_t glesp_buffer_bits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

// Unsigned unit-scaled and float colour blit into each other.
uint32_t glesp_blit_class(uint64_t format)
{
    // The folding makes one comparison serve two rules: a GL_LINEAR blit needs the UNORM class,
    // and source and target classes must match. A float source with a UNORM target passes both; a
    // class that is neither keeps its own value.
    uint32_t c = gles_format_get_component_class(format);
    return c == GLES_FORMAT_CLASS_FLOAT ? uint32_t(GLES_FORMAT_CLASS_UNORM) : c;
}

int32_t glesp_float_to_int(float v)
{
    // Out-of-range conversions are undefined; NaN cannot arise here.
    if (v <= float(INT32_MIN))
        return INT32_MIN;
    // INT32_MAX has no exact float; the nearest one is 2147483648. Comparing against that value
    // catches the first float that would overflow, while the next lower one, 2147483520, still
    // converts.
    if (v >= 2147483648.0f)
        return INT32_MAX;
    return int32_t(v);
}

// One axis of the application's rectangles: the source ends ascending and
// the destination ends that belong to them.
struct glesp_axis {
    int32_t low, high;
    int32_t to_low, to_high;
};

glesp_axis glesp_pair(int32_t s0, int32_t s1, int32_t d0, int32_t d1)
{
    // Swapping both pairs together keeps each source end with its destination end. Mirroring
    // therefore survives as to_low > to_high: source 10..0 onto 0..20 becomes low 0, high 10,
    // to_low 20, to_high 0.
    return s0 <= s1 ? glesp_axis{s0, s1, d0, d1} : glesp_axis{s1, s0, d1, d0};
}

// The destination ends of an axis once the source is clipped to
// [r0, r1), moved in proportion from the unclipped values; false when the
// source lies wholly outside.
bool glesp_clip_axis(const glesp_axis &a, int32_t r0, int32_t r1, int32_t *out0, int32_t *out1)
{
    // The interval is half open, so a source that only touches an edge of the region counts as
    // outside.
    if (a.high <= r0 || a.low >= r1)
        return false;
    // The subtraction is done in 64 bits because the ends may lie at opposite limits of int32_t.
    // The span is a divisor below, so the source must not be empty; gles_fb_blit_framebuffer
    // returns early for that case.
    float span = float(int64_t(a.high) - a.low);
    float reach = float(int64_t(a.to_high) - a.to_low);
    int64_t from = a.low > r0 ? a.low : r0;
    int64_t to = a.high < r1 ? a.high : r1;
    // Source 0..100 onto 200..0 with a region of [0, 50) gives low = 200 and high = 200 + 0.5 *
    // -200 = 100. A mirrored axis thus comes out descending, and the ends are sorted before they
    // are stored. rintf follows the current rounding mode, which gles_fb_blit_map sets around the
    // call.
    float low = rintf(float(a.to_low) + float(from - a.low) / span * reach);
    float high = rintf(float(a.to_low) + float(to - a.low) / span * reach);
    int32_t l = glesp_float_to_int(low);
    int32_t h = glesp_float_to_int(high);
    *out0 = l < h ? l : h;
    *out1 = l < h ? h : l;
    return true;
}

// The source ends that belong to the destination interval [e0, e1) of an
// axis, from the application's pairing (no rounding).
void glesp_source_ends(int32_t s0, int32_t s1, int32_t d0, int32_t d1, int32_t e0, int32_t e1, float *low, float *high)
{
    // The ends are ordered by destination here, unlike in glesp_pair. The results are the source
    // positions at the destination's low and high end, so *low exceeds *high on a mirrored axis:
    // source 0..10 onto 100..0 with the interval [0, 50) gives 10 and 5.
    float el = float(d0 <= d1 ? d0 : d1);
    float eh = float(d0 <= d1 ? d1 : d0);
    float sl = float(d0 <= d1 ? s0 : s1);
    float sh = float(d0 <= d1 ? s1 : s0);
    if (float(e0) > el) {
        sl = sl + (float(e0) - el) / (eh - el) * (sh - sl);
        // The second step interpolates over what is left after the first, so el has to move
        // together with sl. Source 0..100 onto 0..200 cut to [50, 150) gives sl = 25, then sh = 25
        // + 100 / 150 * 75 = 75.
        el = float(e0);
    }
    if (float(e1) < eh)
        sh = sl + (float(e1) - el) / (eh - el) * (sh - sl);
    *low = sl;
    *high = sh;
}

bool glesp_intersect(gfx_rect *box, const gfx_rect &with)
{
    // The box is overwritten even when the result is false, so it holds no usable rectangle then.
    // A box that was already empty, for instance after rounding, also gives false.
    box->x0 = box->x0 > with.x0 ? box->x0 : with.x0;
    box->y0 = box->y0 > with.y0 ? box->y0 : with.y0;
    box->x1 = box->x1 < with.x1 ? box->x1 : with.x1;
    box->y1 = box->y1 < with.y1 ? box->y1 : with.y1;
    return box->x0 < box->x1 && box->y0 < box->y1;
}

gfx_rect glesp_transform(const gfx_rect &box, const gles_fb_orientation &o)
{
    // gles_transform_rect works on origin and size, so edges are converted on the way in and out.
    // Boxes must be clipped to a region first, which keeps the size subtraction from overflowing.
    gles_rect r = gles_transform_rect({box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0}, o.rotation, o.y_flip, o.width,
                                      o.height);
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

// A source corner in the read surface's orientation.
void glesp_orient_corner(const gles_fb_orientation &o, float x, float y, float *out)
{
    // Width and height are the stored size, after the turn. At a quarter turn the GL y axis runs
    // along the stored width, which is why y is subtracted from w. The flip then changes only the
    // second output coordinate.
    float w = float(o.width);
    float h = float(o.height);
    bool f = o.y_flip != 0;
    switch (o.rotation & 3u) {
    case 1:
        out[0] = w - y;
        out[1] = f ? h - x : x;
        break;
    case 2:
        out[0] = w - x;
        out[1] = f ? y : h - y;
        break;
    case 3:
        out[0] = y;
        out[1] = f ? x : h - x;
        break;
    default:
        out[0] = x;
        out[1] = f ? h - y : y;
        break;
    }
}

gles_fb_orientation glesp_orientation(const gles_framebuffer *fb)
{
    // A named framebuffer gets no turn or flip whatever its fields hold, so its window coordinates
    // pass through unchanged.
    if (fb->name != 0)
        return {0, 0, int32_t(fb->width), int32_t(fb->height)};
    return {fb->rotation & 3u, fb->y_flip, int32_t(fb->width), int32_t(fb->height)};
}

// The read attachment against each enabled, attached draw buffer.
bool glesp_check_colour(gles_context *ctx, gles_framebuffer *read, gles_framebuffer *draw, uint8_t linear)
{
    // The caller has already made sure that the point selected by read_buffer is attached.
    const gles_fb_attachment *s = gles_fb_attachment_for_mask(read, read->read_buffer);
    uint32_t c = glesp_blit_class(s->format);
    if (c != GLES_FORMAT_CLASS_UNORM && linear != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_linear_integer);
        return false;
    }
    // A draw buffer that is enabled but has no attachment, or the reverse, is skipped without an
    // error. The first target that fails ends the whole blit, including targets that passed before
    // it.
    uint32_t targets = draw->draw_buffer_mask & draw->attachment_mask;
    for (uint32_t i = 0; i < 4; i++) {
        if ((targets & (GLES_FB_COLOUR0 << i)) == 0)
            continue;
        const gles_fb_attachment *d = &draw->points[i];
        if (gles_fb_attachment_same_image(read, s, draw, d)) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_same_buffer);
            return false;
        }
        if (read->sample_count != 0) {
            // A resolve copies formats unchanged: the words must agree but
            // for their lowest byte.
            uint64_t a = gles_format_to_pixel_format(s->format) >> 8;
            uint64_t b = gles_format_to_pixel_format(d->format) >> 8;
            if (a != b) {
                gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_resolve_formats);
                return false;
            }
            // Resolves skip the YUV and class tests below; the format words compared above decide
            // alone.
            continue;
        }
        if (gles_format_is_yuv(s->format) || gles_format_is_yuv(d->format)) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_INVALID_BUFFER);
            return false;
        }
        if (glesp_blit_class(d->format) != c) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_integer_types);
            return false;
        }
    }
    return true;
}

// Depth or stencil: dropped when either side lacks the point; else the
// points must hold different images of one format.
bool glesp_check_aspect(gles_context *ctx, gles_framebuffer *read, gles_framebuffer *draw, uint32_t bit,
                        uint32_t message, uint32_t *mask, uint32_t gl_bit)
{
    // The mask is both input and output: a clear bit needs no check, and a missing point clears
    // the bit without an error, so the remaining buffers can still be copied.
    if ((*mask & gl_bit) == 0)
        return true;
    if ((read->attachment_mask & bit) == 0 || (draw->attachment_mask & bit) == 0) {
        *mask &= ~gl_bit;
        return true;
    }
    const gles_fb_attachment *s = gles_fb_attachment_for_mask(read, bit);
    const gles_fb_attachment *d = gles_fb_attachment_for_mask(draw, bit);
    if (gles_fb_attachment_same_image(read, s, draw, d)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_same_buffer);
        return false;
    }
    if (!gles_format_equal(s->format, d->format)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
        return false;
    }
    return true;
}

} // namespace

bool gles_fb_attachment_same_image(const gles_framebuffer *a, const gles_fb_attachment *pa, const gles_framebuffer *b,
                                   const gles_fb_attachment *pb)
{
    // A default framebuffer's points are buffers of the EGL surface it is
    // bound to.
    bool wa = a->name == 0;
    bool wb = b->name == 0;
    // A default framebuffer never shares an image with a named one, and two default ones without
    // surfaces do not match either. Otherwise the surfaces, the kind and the colour index must all
    // agree.
    if (wa || wb)
        return wa && wb && a->surfaces != nullptr && a->surfaces == b->surfaces && pa->kind == pb->kind &&
               pa->colour_index == pb->colour_index;
    if (pa->object_type != pb->object_type || pa->object_type == GLES_FB_OBJECT_NONE)
        return false;
    // Level, face, slice and layer count as part of the identity, so two mip levels of one texture
    // are different images and may be blitted into each other.
    return pa->object == pb->object && pa->level == pb->level && pa->face == pb->face && pa->slice == pb->slice &&
           pa->layer == pb->layer;
}

void gles_fb_blit_region(const gles_framebuffer *fb, uint32_t mask, gfx_rect *out)
{
    static const uint32_t order[GLES_FB_POINT_COUNT] = {
        GLES_FB_COLOUR0,      GLES_FB_COLOUR0 << 1, GLES_FB_COLOUR0 << 2,
        GLES_FB_COLOUR0 << 3, GLES_FB_HAS_STENCIL,  GLES_FB_HAS_DEPTH,
    };
    // The maximum stands for no limit yet. If no point is in the mask it remains and is clamped to
    // INT32_MAX below, giving a region that does not restrict the blit. Points of 64 x 32 and 32 x
    // 64 give 32 x 32.
    uint32_t w = UINT32_MAX;
    uint32_t h = UINT32_MAX;
    for (uint32_t bit : order) {
        if ((mask & bit) == 0)
            continue;
        const gles_fb_attachment *point = gles_fb_attachment_for_mask(const_cast<gles_framebuffer *>(fb), bit);
        uint32_t pw = fb->width;
        uint32_t ph = fb->height;
        // An EGL surface's buffers have the framebuffer's size.
        if (fb->name != 0)
            gles_fb_attachment_size(point, &pw, &ph);
        w = pw < w ? pw : w;
        h = ph < h ? ph : h;
    }
    // The sizes so far are those of the stored image. With an odd number of quarter turns, a
    // stored 1080 x 1920 surface is 1920 x 1080 in window coordinates.
    if (fb->name == 0 && (fb->rotation & 1u) != 0) {
        uint32_t t = w;
        w = h;
        h = t;
    }
    *out = {0, 0, w > INT32_MAX ? INT32_MAX : int32_t(w), h > INT32_MAX ? INT32_MAX : int32_t(h)};
}

bool gles_fb_blit_map(const int32_t source[4], const int32_t destination[4], const gfx_rect &read_region,
                      const gfx_rect *scissor, const gfx_rect &draw_region, const gles_fb_orientation &read,
                      const gles_fb_orientation &draw, gles_fb_blit_mapping *out)
{
    const int32_t sx0 = source[0], sy0 = source[1], sx1 = source[2], sy1 = source[3];
    const int32_t dx0 = destination[0], dy0 = destination[1], dx1 = destination[2], dy1 = destination[3];
    glesp_axis ax = glesp_pair(sx0, sx1, dx0, dx1);
    glesp_axis ay = glesp_pair(sy0, sy1, dy0, dy1);

    // Halves go to the even integer whatever the application's mode.
    gfx_rect box;
    // The rounding mode belongs to the calling thread, so it is changed only when needed and put
    // back before any return.
    int mode = fegetround();
    if (mode != FE_TONEAREST)
        fesetround(FE_TONEAREST);
    // When the x axis fails, the y edges of the box stay unset; the test of inside below must
    // therefore come before any use of the box.
    bool inside = glesp_clip_axis(ax, read_region.x0, read_region.x1, &box.x0, &box.x1) &&
                  glesp_clip_axis(ay, read_region.y0, read_region.y1, &box.y0, &box.y1);
    if (mode != FE_TONEAREST)
        fesetround(mode);
    if (!inside || (scissor != nullptr && !glesp_intersect(&box, *scissor)) || !glesp_intersect(&box, draw_region))
        return false;

    float sxl, sxh, syl, syh;
    // The source is recomputed from the application's own rectangles and the final box, so scissor
    // and region clipping cut the picture without changing its scale.
    glesp_source_ends(sx0, sx1, dx0, dx1, box.x0, box.x1, &sxl, &sxh);
    glesp_source_ends(sy0, sy1, dy0, dy1, box.y0, box.y1, &syl, &syh);
    const float corners[4][2] = {{sxl, syl}, {sxl, syh}, {sxh, syl}, {sxh, syh}};

    out->destination = glesp_transform(box, draw);
    // The corners follow the destination rectangle's corners as the draw
    // surface is turned and flipped.
    static const uint8_t turns[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {3, 2, 1, 0}, {2, 0, 3, 1}};
    const uint8_t *t = turns[draw.rotation & 3u];
    uint32_t f = draw.y_flip != 0 ? 1u : 0u;
    for (uint32_t k = 0; k < 4; k++) {
        // Source corners are numbered (low, low), (low, high), (high, low), (high, high) in x and
        // y. A flip swaps 0 with 1 and 2 with 3 through k ^ f. With one quarter turn and no flip,
        // output corner 0 takes source corner 1; with a flip it takes corner 3.
        const float *c = corners[t[k ^ f]];
        glesp_orient_corner(read, c[0], c[1], &out->corners[2 * k]);
    }

    // This is the part of the source that may be read. The ignored result is no loss, since the
    // axis clipping above has already found an overlap.
    gfx_rect clipped = {ax.low, ay.low, ax.high, ay.high};
    (void)glesp_intersect(&clipped, read_region);
    gfx_rect rect = glesp_transform(clipped, read);
    // Output corners 0 and 3 are diagonally opposite under each turn and flip, so these two are
    // enough for the bounds.
    const float *c0 = &out->corners[0];
    const float *c3 = &out->corners[6];
    // Rounding outwards keeps texels that are only partly covered: 2.3..7.6 becomes 2..8.
    int32_t x0 = glesp_float_to_int(floorf(c0[0] < c3[0] ? c0[0] : c3[0]));
    int32_t y0 = glesp_float_to_int(floorf(c0[1] < c3[1] ? c0[1] : c3[1]));
    int32_t x1 = glesp_float_to_int(ceilf(c0[0] > c3[0] ? c0[0] : c3[0]));
    int32_t y1 = glesp_float_to_int(ceilf(c0[1] > c3[1] ? c0[1] : c3[1]));
    // Destination rounding can push the source beyond the readable part. Source 0..10 onto 0..3
    // with a region of [0, 5) gives a destination of 0..2, whose source end is 6.67, rounded up to
    // 7; the bound is cut back to 5. The corners keep 6.67, so the scale holds.
    out->source = {x0 > rect.x0 ? x0 : rect.x0, y0 > rect.y0 ? y0 : rect.y0, x1 < rect.x1 ? x1 : rect.x1,
                   y1 < rect.y1 ? y1 : rect.y1};
    return true;
}

void gles_fb_blit_execute(gles_context *ctx, uint32_t mask, uint8_t nearest, const int32_t source[4],
                          const int32_t destination[4])
{
    gles_framebuffer *read = ctx->fb.read;
    gles_framebuffer *draw = ctx->fb.draw;
    if (!gles_fb_validate_read(ctx) || !gles_fb_prepare_for_read(ctx, draw))
        return;
    // From here on the buffers are named by attachment bits instead of GL bits. Colour stands for
    // one read buffer on the source side but for the set of draw buffers on the other.
    uint32_t aspects = ((mask & GL_DEPTH_BUFFER_BIT) != 0 ? GLES_FB_HAS_DEPTH : 0u) |
                       ((mask & GL_STENCIL_BUFFER_BIT) != 0 ? GLES_FB_HAS_STENCIL : 0u);
    bool colour = (mask & GL_COLOR_BUFFER_BIT) != 0;
    // Masking with the attached points keeps absent ones from taking part in the region sizes.
    uint32_t s = read->attachment_mask & ((colour ? read->read_buffer : 0u) | aspects);
    uint32_t d = draw->attachment_mask & ((colour ? draw->draw_buffer_mask : 0u) | aspects);
    gfx_rect r, q;
    gles_fb_blit_region(read, s, &r);
    gles_fb_blit_region(draw, d, &q);
    gfx_rect scissor = {};
    bool scissored = (ctx->enable_bits & GLES_ENABLE_SCISSOR_TEST) != 0;
    if (scissored)
        scissor = gles_fb_scissor_edges(ctx);
    gles_fb_blit_mapping map;
    if (!gles_fb_blit_map(source, destination, r, scissored ? &scissor : nullptr, q, glesp_orientation(read),
                          glesp_orientation(draw), &map))
        return;
    // The read framebuffer is flushed only once something is known to be left to copy, so a fully
    // clipped blit ends before this. A failed flush becomes a GL error and the copy is not issued.
    uint32_t status = gles_fb_flush(read, 1, 0);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return;
    }
    (void)gles_fb_blit(ctx, s, d, &map.source, &map.destination, map.corners, nearest);
}

void gles_fb_blit_framebuffer(gles_context *ctx, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                              GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter)
{
    // When a call breaks several rules, the order of the checks decides which error is reported,
    // so moving one changes visible behaviour.
    if ((mask & ~glesp_buffer_bits) != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_BUFFER_MASK);
        return;
    }
    if (filter != GL_NEAREST && filter != GL_LINEAR) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_filter);
        return;
    }
    gles_framebuffer *read = ctx->fb.read;
    gles_framebuffer *draw = ctx->fb.draw;
    uint32_t status = gles_fb_check_completeness(read);
    // The second comparison is reached only when status is GL_FRAMEBUFFER_COMPLETE, so it tests
    // the draw framebuffer for completeness too.
    if (status != GL_FRAMEBUFFER_COMPLETE || gles_fb_check_completeness(draw) != status) {
        gles_set_error(ctx, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
        return;
    }
    uint8_t linear = filter == GL_LINEAR ? 1 : 0;
    // This looks at the mask as the application passed it. GL_LINEAR with a depth bit is an error
    // even if neither framebuffer has a depth buffer, because absent buffers are dropped only
    // afterwards.
    if (linear != 0 && (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_linear_depth_stencil);
        return;
    }
    if ((mask & GL_COLOR_BUFFER_BIT) != 0) {
        bool readable = read->read_buffer != 0 && (read->attachment_mask & read->read_buffer) != 0;
        bool drawable = (draw->draw_buffer_mask & draw->attachment_mask & GLES_FB_COLOUR_MASK) != 0;
        // A missing colour source or target is no error; only the colour part is left out.
        if (!readable || !drawable)
            mask &= ~GL_COLOR_BUFFER_BIT;
        else if (!glesp_check_colour(ctx, read, draw, linear))
            return;
    }
    // Depth is checked before stencil, and a failure there skips the stencil check, so one error
    // is reported at most.
    if (!glesp_check_aspect(ctx, read, draw, GLES_FB_HAS_DEPTH, glesp_message_depth_formats, &mask,
                            GL_DEPTH_BUFFER_BIT) ||
        !glesp_check_aspect(ctx, read, draw, GLES_FB_HAS_STENCIL, glesp_message_stencil_formats, &mask,
                            GL_STENCIL_BUFFER_BIT))
        return;
    // The coordinates are compared one by one, so a resolve can neither scale, move nor mirror,
    // even between rectangles of equal size.
    if (read->sample_count != 0 && (srcX0 != dstX0 || srcY0 != dstY0 || srcX1 != dstX1 || srcY1 != dstY1)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_resolve_rectangles);
        return;
    }
    if (read->view_count > 1) {
        gles_set_error(ctx, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_MESSAGE_MULTIVIEW_READ);
        return;
    }
    if (draw->sample_count != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_draw_multisampled);
        return;
    }
    // Empty blits return only after the checks, so their errors are still reported. This also
    // keeps zero spans out of the divisions in glesp_clip_axis and glesp_source_ends.
    if (mask == 0 || dstX0 == dstX1 || dstY0 == dstY1 || srcX0 == srcX1 || srcY0 == srcY1)
        return;
    const int32_t source[4] = {srcX0, srcY0, srcX1, srcY1};
    const int32_t destination[4] = {dstX0, dstY0, dstX1, dstY1};
    // The last flag is inverted on the way: gles_fb_blit_execute takes nearest, not linear.
    gles_fb_blit_execute(ctx, mask, linear != 0 ? 0 : 1, source, destination);
}
