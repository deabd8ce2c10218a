// The scissor rectangle of a draw.

#include "gfx/blit/vexa_blit_rect.h"

#include <math.h>

namespace {

constexpr int32_t GFXP_UNBOUNDED = 2147483647;

// Truncation toward zero, saturated: a float outside the int range (or a
// NaN) has no defined conversion.
int32_t gfxp_to_int(float v)
{
    if (isnan(v))
        return 0;
    if (v >= 2147483648.0f)
        return GFXP_UNBOUNDED;
    if (v <= -2147483648.0f)
        return -GFXP_UNBOUNDED - 1;
    return static_cast<int32_t>(v);
}

// Mirrors the extent (start, size) inside [0, limit): only the part below
// the limit survives. Sums in 64 bits, so a huge extent cannot wrap.
void gfxp_mirror(uint64_t &start, uint64_t &size, uint64_t limit)
{
    const uint64_t end = start + size;
    const uint64_t e = end > limit ? end : limit;
    const uint64_t outside = e - limit;
    start = e - end;
    size = outside <= size ? size - outside : 0;
}

void gfxp_empty(uint32_t out[4])
{
    out[0] = 1;
    out[1] = 1;
    out[2] = 0;
    out[3] = 0;
}

} // namespace

void gfx_draw_scissor_rect(const gfx_scissor_source *s, uint32_t out[4])
{
    float vx = s->viewport.x, vy = s->viewport.y, vw = s->viewport.width, vh = s->viewport.height;
    if (vh < 0.0f) {
        vy += vh;
        vh = -vh;
    }
    const bool swapped = (s->transform & 1u) != 0;
    float x = swapped ? vy : vx, xw = swapped ? vh : vw;
    float y = swapped ? vx : vy, yh = swapped ? vw : vh;
    if (s->transform & 2u)
        x = float(s->width) - x - xw;
    if (s->transform & 4u)
        y = float(s->height) - y - yh;

    uint64_t sx = s->scissor[swapped ? 1 : 0], sw = s->scissor[swapped ? 3 : 2];
    uint64_t sy = s->scissor[swapped ? 0 : 1], sh = s->scissor[swapped ? 2 : 3];
    if (s->transform & 2u)
        gfxp_mirror(sx, sw, s->width);
    if (s->transform & 4u)
        gfxp_mirror(sy, sh, s->height);

    // A surface of width 0 bounds neither axis.
    const uint32_t w = s->width != 0 ? s->width : uint32_t(GFXP_UNBOUNDED);
    const uint32_t h = s->width != 0 ? s->height : uint32_t(GFXP_UNBOUNDED);
    const int64_t lim_x = w > uint32_t(GFXP_UNBOUNDED) ? GFXP_UNBOUNDED : int64_t(w);
    const int64_t lim_y = h > uint32_t(GFXP_UNBOUNDED) ? GFXP_UNBOUNDED : int64_t(h);
    const int64_t ix = gfxp_to_int(x), iy = gfxp_to_int(y);
    const int64_t ix1 = gfxp_to_int(x + xw), iy1 = gfxp_to_int(y + yh);
    const int64_t x0 = ix > 0 ? ix : 0, y0 = iy > 0 ? iy : 0;
    const int64_t x1 = ix1 < lim_x ? ix1 : lim_x, y1 = iy1 < lim_y ? iy1 : lim_y;
    if (y0 >= y1 || x0 >= x1) {
        gfxp_empty(out);
        return;
    }

    // Both boxes are non-negative from here on.
    const uint64_t bx0 = sx > uint64_t(x0) ? sx : uint64_t(x0);
    const uint64_t by0 = sy > uint64_t(y0) ? sy : uint64_t(y0);
    const uint64_t bx1 = uint64_t(x1) < sx + sw ? uint64_t(x1) : sx + sw;
    const uint64_t by1 = uint64_t(y1) < sy + sh ? uint64_t(y1) : sy + sh;
    if (bx1 <= bx0 || by0 >= by1) {
        gfxp_empty(out);
        return;
    }
    out[0] = uint32_t(bx0);
    out[1] = uint32_t(by0);
    out[2] = uint32_t(bx1 - 1);
    out[3] = uint32_t(by1 - 1);
}
