// A source rectangle from one tile, landing anywhere in a grid of destination
// tiles: cut it at the destination's tile edges, at most four segments.

#include "surfaces/vexa_cobj_tile.h"

void cobj_tile_window_copy(uint8_t *dst_tile, const uint8_t *src_tile, uint32_t dx, uint32_t dy, uint32_t sx,
                           uint32_t sy, uint32_t w, uint32_t h, const cobj_tile_window_ctx *ctx)
{
    uint32_t w1 = w < 16 - dx ? w : 16 - dx;
    uint32_t w2 = w - w1;
    uint32_t h1 = h < 16 - dy ? h : 16 - dy;
    uint32_t h2 = h - h1;
    ptrdiff_t right = (ptrdiff_t)256 * ctx->dst_texel_bytes;

    ctx->routine(dst_tile, src_tile, dx, dy, sx, sy, w1, h1);
    if (h2 != 0)
        ctx->routine(dst_tile + ctx->dst_tile_row_stride, src_tile, dx, 0, sx, sy + h1, w1, h2);
    if (w2 != 0)
        ctx->routine(dst_tile + right, src_tile, 0, dy, sx + w1, sy, w2, h1);
    if (w2 != 0 && h2 != 0)
        ctx->routine(dst_tile + right + ctx->dst_tile_row_stride, src_tile, 0, 0, sx + w1, sy + h1, w2, h2);
}
