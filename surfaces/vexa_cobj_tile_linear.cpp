// Bulk routines of the linear copies for the 8-bit RGBA classes and the
// 32-bit copy: rows in order, rows reversed, and 8 x 8 blocks transposed
// either way. Each applies its class's texel operation on the way.

#include "surfaces/vexa_cobj_tile.h"
#include "surfaces/vexa_cobj_tile_ops.h"

namespace {

template <int C> void cobjp_row_mirror(uint8_t *dst, const uint8_t *src, size_t n)
{
    using op = cobjp_texel_op<C>;
    // dst is the first (rightmost) texel written; the run grows to the left.
    for (size_t i = 0; i < n; i++)
        op::apply(dst - (ptrdiff_t)(i * op::db), src + i * op::sb);
}

// Source texel (i, j) to dst + i * step + j * dir texels: each source column
// becomes a run of 8 destination texels.
template <int C, int Dir> void cobjp_block_transpose(uint8_t *dst, ptrdiff_t step, const uint8_t *src, ptrdiff_t stride)
{
    using op = cobjp_texel_op<C>;
    for (uint32_t i = 0; i < 8; i++) {
        uint8_t *run = dst + (ptrdiff_t)i * step;
        for (uint32_t j = 0; j < 8; j++)
            op::apply(run + (ptrdiff_t)j * Dir * (ptrdiff_t)op::db, src + (ptrdiff_t)j * stride + i * op::sb);
    }
}

} // namespace

void cobj_tile_row_plain_0(uint8_t *dst, const uint8_t *src, size_t n)
{
    cobjp_run_scalar<0>(dst, src, n);
}

void cobj_tile_row_plain_1(uint8_t *dst, const uint8_t *src, size_t n)
{
    cobjp_run_scalar<1>(dst, src, n);
}

void cobj_tile_row_plain_2(uint8_t *dst, const uint8_t *src, size_t n)
{
    // Four RGB texels are three little-endian words; each RGBA texel is put
    // together from them with alpha set, without reading past the run.
    size_t i = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 4 <= n; i += 4) {
        uint32_t w[3];
        memcpy(w, src + i * 3, sizeof(w));
        const uint32_t t[4] = {w[0] | 0xFF000000u, (w[0] >> 24) | (w[1] << 8) | 0xFF000000u,
                               (w[1] >> 16) | (w[2] << 16) | 0xFF000000u, (w[2] >> 8) | 0xFF000000u};
        memcpy(dst + i * 4, t, sizeof(t));
    }
#endif
    cobjp_run_scalar<2>(dst + i * 4, src + i * 3, n - i);
}

void cobj_tile_row_mirror_0(uint8_t *dst, const uint8_t *src, size_t n)
{
    cobjp_row_mirror<0>(dst, src, n);
}

void cobj_tile_row_mirror_1(uint8_t *dst, const uint8_t *src, size_t n)
{
    cobjp_row_mirror<1>(dst, src, n);
}

void cobj_tile_row_mirror_2(uint8_t *dst, const uint8_t *src, size_t n)
{
    cobjp_row_mirror<2>(dst, src, n);
}

void cobj_tile_row_mirror_4(uint8_t *dst, const uint8_t *src, size_t n)
{
    cobjp_row_mirror<4>(dst, src, n);
}

#define COBJP_TRANSPOSE(c)                                                                                             \
    void cobj_tile_block_transpose_##c(uint8_t *dst, ptrdiff_t dst_step, const uint8_t *src, ptrdiff_t src_stride)     \
    {                                                                                                                  \
        cobjp_block_transpose<c, 1>(dst, dst_step, src, src_stride);                                                   \
    }                                                                                                                  \
    void cobj_tile_block_transpose_rev_##c(uint8_t *dst, ptrdiff_t dst_step, const uint8_t *src, ptrdiff_t src_stride) \
    {                                                                                                                  \
        cobjp_block_transpose<c, -1>(dst, dst_step, src, src_stride);                                                  \
    }

COBJP_TRANSPOSE(0)
COBJP_TRANSPOSE(1)
COBJP_TRANSPOSE(2)
COBJP_TRANSPOSE(4)
