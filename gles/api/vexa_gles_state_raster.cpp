// Face culling, the front face, polygon offset, line width, the viewport, the
// scissor box, the depth range and the primitive-restart and
// rasterizer-discard switches as stored for the back end, with the 16.16
// entries of OpenGL ES 1.1 that feed them.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles1_caps.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

namespace {

// The codes are bit flags that combine by OR, so culling both faces gives 1 | 2 = 3 and no fourth
// constant is needed.
const uint8_t glesp_cull_none = 0;
const uint8_t glesp_cull_front = 1;
const uint8_t glesp_cull_back = 2;

gles_raster_block *glesp_raster(gles_context *ctx)
{
    return &gles_state_get_blocks(ctx)->raster_block;
}

gles_viewport_block *glesp_viewport(gles_context *ctx)
{
    return &gles_state_get_blocks(ctx)->viewport_block;
}

void glesp_mark_raster(gles_raster_block *rs)
{
    gles_state_mark(&rs->header, GLES_STATE_CHANGE_RASTER);
}

void glesp_mark_viewport(gles_context *ctx)
{
    gles_state_mark(&glesp_viewport(ctx)->header, GLES_STATE_CHANGE_VIEWPORT);
    // The viewport, the scissor box and the depth bounds share this block, so a change to one of
    // them raises the same mark and the same counter. Writers compare with the stored values
    // first, which keeps the counter still on a repeated call.
    ctx->viewport_generation++;
}

// Stores all four values when any differs.
template <typename T> void glesp_store_box(gles_context *ctx, T *stored, const T box[4])
{
    // T is deduced from both arguments, so the stored array and the new box must have the same
    // element type: float for the viewport, int32_t for the scissor box.
    if (stored[0] == box[0] && stored[1] == box[1] && stored[2] == box[2] && stored[3] == box[3])
        return;
    for (uint32_t i = 0; i < 4; i++)
        stored[i] = box[i];
    glesp_mark_viewport(ctx);
}

// The cull code of the face bits 26 and 27.
uint8_t glesp_cull_code(const gles_context *ctx)
{
    // Reads only the two face bits, not the cull switch. The callers decide whether culling is on,
    // and use glesp_cull_none when it is off.
    uint8_t code = glesp_cull_none;
    if ((ctx->enable_bits & GLES_ENABLE_CULL_FRONT) != 0)
        code |= glesp_cull_front;
    if ((ctx->enable_bits & GLES_ENABLE_CULL_BACK) != 0)
        code |= glesp_cull_back;
    return code;
}

void glesp_store_cull_mode(gles_context *ctx, uint8_t code)
{
    gles_raster_block *rs = glesp_raster(ctx);
    // The block holds the mode twice, plain and packed. Both copies must change together before
    // the mark is raised.
    rs->cull_mode = code;
    rs->packed_cull_mode = code;
    glesp_mark_raster(rs);
}

// x + width as the two's-complement wrap of 32-bit arithmetic: the signed
// addition would overflow for large arguments.
int32_t glesp_add_wrapped(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The checks and the rectangle shared by the viewport and the scissor box:
// false after reporting a negative size.
bool glesp_rect(gles_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, int32_t limit, int32_t rect[4])
{
    if (width < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH);
        return false;
    }
    if (height < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_HEIGHT);
        return false;
    }
    // An oversized extent is cut down without an error; only a negative one is reported.
    if (width > limit)
        width = limit;
    if (height > limit)
        height = limit;
    // The callers pass the context's own rectangle as rect, so nothing may be written before both
    // sizes have passed. A rejected call leaves the old rectangle whole.
    rect[0] = x;
    rect[1] = y;
    // The rectangle holds edges, not sizes. With x = 2147483000 and width = 1000 the far edge
    // wraps to -2147483296.
    rect[2] = glesp_add_wrapped(x, width);
    rect[3] = glesp_add_wrapped(y, height);
    return true;
}

// Undoes glesp_add_wrapped: the unsigned difference gives back the size even when the far edge has
// wrapped. From 2147483000 to -2147483296 it yields 1000 again.
int32_t glesp_span(int32_t from, int32_t to)
{
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

// Limits an edge to 0 through GLES_MAX_VIEWPORT_DIM. The order of two edges survives the clamp, so
// a far edge that is not below its near edge still gives a size of at least 0.
int32_t glesp_clamp_edge(int32_t v)
{
    return v <= 0 ? 0 : (v > GLES_MAX_VIEWPORT_DIM ? GLES_MAX_VIEWPORT_DIM : v);
}

// Rounds a finite non-negative width below 2^23 to an integer, ties to even.
// Every step is exact, so the result is that of round-to-nearest whatever
// rounding mode the calling thread has set, and the mode is left alone.
float glesp_round_half_even(float w)
{
    int32_t whole = static_cast<int32_t>(w); // truncates in any mode
    float fraction = w - static_cast<float>(whole);
    // A tie goes up only from an odd whole part: 2.5 stays at 2, while 3.5 becomes 4.
    if (fraction > 0.5f || (fraction == 0.5f && (whole & 1) != 0))
        whole++;
    return static_cast<float>(whole);
}

float glesp_effective_line_width(gles_context *ctx, float width)
{
    // With line smoothing on, OpenGL ES 1.1 keeps the exact width, neither rounded nor limited.
    // The capability is looked up only once the fixed-function state exists.
    if (ctx->api_kind == GLES_API_GLES1 && ctx->gles1_state != nullptr &&
        gles1_is_fixed_capability_enabled(ctx, GL_LINE_SMOOTH))
        return width;
    if (!(width <= GLES_LINE_WIDTH_MAX)) // also a NaN
        return GLES_LINE_WIDTH_MAX;
    // Widths up to 1 are raised to 1 here, so only values above 1 and at most the maximum reach
    // the rounding, which needs a finite, non-negative input.
    if (width <= 1.0f)
        return 1.0f;
    float rounded = glesp_round_half_even(width);
    if (rounded <= 1.0f)
        return 1.0f;
    // Rounding can lift a width above a maximum that is not a whole number, so the limit is
    // applied once more.
    return rounded > GLES_LINE_WIDTH_MAX ? GLES_LINE_WIDTH_MAX : rounded;
}

void glesp_depth_range_store(gles_context *ctx, float n, float f)
{
    if (n == ctx->depth_near && f == ctx->depth_far)
        return;
    ctx->depth_near = n;
    ctx->depth_far = f;
    // The span is negative when the range is reversed: n = 1 and f = 0 give -1. The three context
    // fields are set before the update because it copies the bounds from the context into the
    // block.
    ctx->depth_span = f - n;
    gles_state_update_depth_range(ctx);
}

} // namespace

// Converts to 16.16 by truncating toward zero and saturates outside the int32_t range. For
// example, 1.5 becomes 98304 and 0.00001 becomes 0. The product is formed in double, where scaling
// a float by 65536 is exact.
int32_t gles_state_float_to_fixed(float width)
{
    double scaled = static_cast<double>(width) * 65536.0;
    // Only a NaN differs from itself. It must be caught before the cast, which is undefined for a
    // NaN.
    if (scaled != scaled)
        return 0;
    if (scaled >= 2147483647.0)
        return 2147483647;
    // The lowest value is written as a difference because 2147483648 does not fit an int literal.
    if (scaled <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(scaled);
}

// Writes only the block and leaves enable_bits alone. The chosen faces stay in their own bits
// while culling is off, so switching it on again restores the last mode given to gles_cull_face.
void gles_state_set_cull_enable(gles_context *ctx, uint8_t on)
{
    glesp_store_cull_mode(ctx, on != 0 ? glesp_cull_code(ctx) : glesp_cull_none);
}

void gles_state_set_polygon_offset_fill(gles_context *ctx, uint8_t on)
{
    gles_raster_block *rs = glesp_raster(ctx);
    gles_state_store_flag_always(&rs->header, GLES_STATE_CHANGE_RASTER, &rs->polygon_offset_fill, &rs->packed_flags,
                                 GLES_PACKED_POLYGON_OFFSET_FILL, on);
}

void gles_state_set_rasterizer_discard(gles_context *ctx, uint8_t on)
{
    gles_raster_block *rs = glesp_raster(ctx);
    gles_state_store_flag_always(&rs->header, GLES_STATE_CHANGE_RASTER, &rs->rasterizer_discard, &rs->packed_flags,
                                 GLES_PACKED_RASTER_DISCARD, on);
}

void gles_state_set_primitive_restart(gles_context *ctx, uint8_t on)
{
    gles_primitive_block *pb = &gles_state_get_blocks(ctx)->primitive_block;
    // Any non-zero argument is stored as 1, and the packed copy is taken from that normalised
    // value. The block is marked even when the switch keeps its value.
    pb->primitive_restart = on != 0 ? 1 : 0;
    pb->packed_primitive_restart = pb->primitive_restart;
    gles_state_mark(&pb->header, GLES_STATE_CHANGE_PRIMITIVE);
}

void gles_state_set_line_width(gles_context *ctx, float width)
{
    gles_raster_block *rs = glesp_raster(ctx);
    // Takes the width as it comes, with no rounding or limit; gles_line_width_refresh passes a
    // value that is already effective.
    rs->line_width = width;
    glesp_mark_raster(rs);
}

void gles_cull_face(gles_context *ctx, GLenum mode)
{
    uint32_t faces;
    switch (mode) {
    case GL_FRONT:
        faces = GLES_ENABLE_CULL_FRONT;
        break;
    case GL_BACK:
        faces = GLES_ENABLE_CULL_BACK;
        break;
    case GL_FRONT_AND_BACK:
        faces = GLES_ENABLE_CULL_FRONT | GLES_ENABLE_CULL_BACK;
        break;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
        return;
    }
    // Both face bits are cleared before the new ones go in; otherwise going from GL_FRONT to
    // GL_BACK would leave both set.
    ctx->enable_bits = (ctx->enable_bits & ~(GLES_ENABLE_CULL_FRONT | GLES_ENABLE_CULL_BACK)) | faces;
    // While culling is off the choice is only remembered in enable_bits, and the block keeps
    // glesp_cull_none.
    if ((ctx->enable_bits & GLES_ENABLE_CULL_FACE) != 0)
        glesp_store_cull_mode(ctx, glesp_cull_code(ctx));
}

void gles_front_face(gles_context *ctx, GLenum mode)
{
    if (mode != GL_CW && mode != GL_CCW) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
        return;
    }
    gles_raster_block *rs = glesp_raster(ctx);
    rs->front_face_cw = mode == GL_CW ? 1 : 0;
    rs->packed_front_face_cw = rs->front_face_cw;
    glesp_mark_raster(rs);
}

void gles_polygon_offset(gles_context *ctx, GLfloat factor, GLfloat units)
{
    gles_raster_block *rs = glesp_raster(ctx);
    rs->polygon_offset_factor = factor;
    rs->packed_polygon_offset_factor = factor;
    glesp_mark_raster(rs);
    rs->polygon_offset_units = units;
    rs->packed_polygon_offset_units = units;
    glesp_mark_raster(rs);
}

void gles_polygon_offsetx(gles_context *ctx, GLfixed factor, GLfixed units)
{
    gles_polygon_offset(ctx, gles_fixed_to_float(factor), gles_fixed_to_float(units));
}

// Recomputes the effective width from the requested one. It must also run when something else the
// result depends on changes, such as line smoothing in OpenGL ES 1.1. An unchanged result leaves
// the block unmarked.
void gles_line_width_refresh(gles_context *ctx)
{
    float effective = glesp_effective_line_width(ctx, ctx->line_width);
    if (effective == ctx->line_width_effective)
        return;
    ctx->line_width_effective = effective;
    // OpenGL ES 1.1 hands the width over when it draws lines.
    if (ctx->api_kind != GLES_API_GLES1)
        gles_state_set_line_width(ctx, effective);
}

void gles_line_width(gles_context *ctx, GLfloat width)
{
    if (width <= 0.0f) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH);
        return;
    }
    ctx->line_width = width;
    // The fixed-point copy follows each float update, since gles_line_widthx compares against it
    // to detect a repeated width.
    ctx->line_width_fixed = gles_state_float_to_fixed(width);
    gles_line_width_refresh(ctx);
}

void gles_line_widthx(gles_context *ctx, GLfixed width)
{
    if (width <= 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH);
        return;
    }
    if (width == ctx->line_width_fixed)
        return;
    ctx->line_width_fixed = width;
    // The smallest accepted value, 1, stands for 1/65536 and is kept as requested; without
    // smoothing its effective width is 1.
    ctx->line_width = gles_fixed_to_float(width);
    gles_line_width_refresh(ctx);
}

// Turns the stored edges back into origin and size, the form the block holds, and converts them to
// float.
void gles_state_update_viewport(gles_context *ctx)
{
    const int32_t *r = ctx->viewport_rect;
    const float box[4] = {static_cast<float>(r[0]), static_cast<float>(r[1]),
                          static_cast<float>(glesp_span(r[0], r[2])), static_cast<float>(glesp_span(r[1], r[3]))};
    glesp_store_box(ctx, glesp_viewport(ctx)->viewport, box);
}

void gles_viewport(gles_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height)
{
    // The size is limited before it is stored, so the context's rectangle already holds the
    // reduced viewport.
    if (glesp_rect(ctx, x, y, width, height, GLES_MAX_VIEWPORT_DIM, ctx->viewport_rect))
        gles_state_update_viewport(ctx);
}

void gles_state_update_scissor(gles_context *ctx)
{
    // With the scissor test off the back end still gets a box, one that covers the largest
    // viewport.
    int32_t box[4] = {0, 0, GLES_MAX_VIEWPORT_DIM, GLES_MAX_VIEWPORT_DIM};
    if ((ctx->enable_bits & GLES_ENABLE_SCISSOR_TEST) != 0) {
        // The far edges as the clear sees them: a wrapped x + width would
        // otherwise clamp below the near edge and give a negative size.
        const gfx_rect e = gles_fb_scissor_edges(ctx);
        int32_t x0 = glesp_clamp_edge(e.x0);
        int32_t y0 = glesp_clamp_edge(e.y0);
        box[0] = x0;
        box[1] = y0;
        // Each edge is clamped before the subtraction, so the part outside is cut away: edges -10
        // and 90 give origin 0 and width 90, not 100.
        box[2] = glesp_clamp_edge(e.x1) - x0;
        box[3] = glesp_clamp_edge(e.y1) - y0;
    }
    glesp_store_box(ctx, glesp_viewport(ctx)->scissor, box);
}

void gles_scissor(gles_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height)
{
    // The box is kept as given; only what the back end sees is clipped.
    if (glesp_rect(ctx, x, y, width, height, 0x7FFFFFFF, ctx->scissor_rect))
        gles_state_update_scissor(ctx);
}

void gles_state_update_depth_range(gles_context *ctx)
{
    float *bounds = glesp_viewport(ctx)->depth_bounds;
    // Compares with the block rather than the context, so calling this with nothing changed raises
    // no mark.
    if (bounds[0] == ctx->depth_near && bounds[1] == ctx->depth_far)
        return;
    bounds[0] = ctx->depth_near;
    bounds[1] = ctx->depth_far;
    glesp_mark_viewport(ctx);
}

void gles_depth_range(gles_context *ctx, GLfloat n, GLfloat f)
{
    glesp_depth_range_store(ctx, gles_state_clamp_unit(n), gles_state_clamp_unit(f));
}

void gles_depth_rangex(gles_context *ctx, GLfixed n, GLfixed f)
{
    gles_depth_range(ctx, gles_fixed_to_float(n), gles_fixed_to_float(f));
}

void gles_depth_range_reset(gles_context *ctx)
{
    if (ctx->depth_near == 0.0f && ctx->depth_far == 1.0f)
        return;
    ctx->depth_near = 0.0f;
    ctx->depth_far = 1.0f;
    ctx->depth_span = 1.0f;
    gles_state_update_depth_range(ctx);
}

void gles_raster_state_init(gles_context *ctx)
{
    gles_front_face(ctx, GL_CCW);
    // This also replaces whatever face bits were preset, so the cull switch below works from
    // GL_BACK.
    gles_cull_face(ctx, GL_BACK);
    // The mode reaches the block only while culling is on: make the block
    // agree with the switch, whatever the frame state was preset with.
    gles_state_set_cull_enable(ctx, (ctx->enable_bits & GLES_ENABLE_CULL_FACE) != 0 ? 1 : 0);
    ctx->line_width = 1.0f;
    // 0x10000 is 1.0 in 16.16, matching the float width above.
    ctx->line_width_fixed = 0x10000;
    gles_line_width_refresh(ctx);
    gles_polygon_offset(ctx, 0.0f, 0.0f);
    ctx->sample_coverage_mask = 0xFFFFu;
    ctx->sample_coverage_value = 1.0f;
}

uint32_t gles_get_front_face(gles_context *ctx)
{
    switch (glesp_raster(ctx)->front_face_cw) {
    case 0:
        return GL_CCW;
    case 1:
        return GL_CW;
    default:
        return 0;
    }
}

float gles_get_polygon_offset_factor(gles_context *ctx)
{
    return glesp_raster(ctx)->polygon_offset_factor;
}

float gles_get_polygon_offset_units(gles_context *ctx)
{
    return glesp_raster(ctx)->polygon_offset_units;
}
