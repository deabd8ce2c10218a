// The scissor rectangle of a draw.

#include "gfx/blit/vexa_blit_rect.h"

#include <math.h>

namespace {

int64_t gfxp_clamp(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// {x0, y0, x1, y1} (exclusive maxima) moved into the surface's frame.
void gfxp_transform(int64_t r[4], uint32_t transform, int64_t width, int64_t height)
{
    if (transform & 1u) {
        int64_t t[4] = {r[1], r[0], r[3], r[2]};
        for (int i = 0; i < 4; i++)
            r[i] = t[i];
    }
    if (transform & 2u) {
        int64_t x0 = width - r[2], x1 = width - r[0];
        r[0] = x0;
        r[2] = x1;
    }
    if (transform & 4u) {
        int64_t y0 = height - r[3], y1 = height - r[1];
        r[1] = y0;
        r[3] = y1;
    }
}

} // namespace

void gfx_draw_scissor_rect(const gfx_scissor_source *s, uint32_t out[4])
{
    float vy = s->viewport.y, vh = s->viewport.height;
    if (vh < 0.0f) {
        vy += vh;
        vh = -vh;
    }
    // Without a pass size the limit is what the descriptor's 16-bit words hold.
    const int64_t limit_x = s->width != 0 ? int64_t(s->width) : 0x10000;
    const int64_t limit_y = s->height != 0 ? int64_t(s->height) : 0x10000;
    int64_t v[4] = {int64_t(floorf(s->viewport.x)), int64_t(floorf(vy)),
                    int64_t(ceilf(s->viewport.x + s->viewport.width)), int64_t(ceilf(vy + vh))};
    int64_t c[4] = {s->scissor[0], s->scissor[1], int64_t(s->scissor[0]) + s->scissor[2],
                    int64_t(s->scissor[1]) + s->scissor[3]};
    gfxp_transform(v, s->transform, limit_x, limit_y);
    gfxp_transform(c, s->transform, limit_x, limit_y);
    int64_t x0 = gfxp_clamp(v[0] > c[0] ? v[0] : c[0], 0, limit_x);
    int64_t y0 = gfxp_clamp(v[1] > c[1] ? v[1] : c[1], 0, limit_y);
    int64_t x1 = gfxp_clamp(v[2] < c[2] ? v[2] : c[2], 0, limit_x);
    int64_t y1 = gfxp_clamp(v[3] < c[3] ? v[3] : c[3], 0, limit_y);
    if (x1 <= x0 || y1 <= y0) {
        // Nothing is covered: the empty rectangle.
        out[0] = 1;
        out[1] = 1;
        out[2] = 0;
        out[3] = 0;
        return;
    }
    out[0] = uint32_t(x0);
    out[1] = uint32_t(y0);
    out[2] = uint32_t(x1 - 1);
    out[3] = uint32_t(y1 - 1);
}
