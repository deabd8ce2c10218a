// Whole-tile kernels of the raw copies. The tiled side is visited strictly in
// stored order, one aligned 2 x 2 group after another, so uncached or
// write-combined GPU memory sees only sequential runs; the linear side is
// read (or written) two texels of a row at a time. Within a group the second
// row's pair is exchanged, which is the x XOR y bit of the order; the groups,
// 4 x 4 blocks and quadrants follow the same visit order one level up.

#include <string.h>

#include "surfaces/vexa_cobj_tile.h"

namespace {

template <uint32_t TB, uint32_t N>
[[gnu::always_inline]] inline uint8_t *cobjp_kernel_tile(uint8_t *out, const uint8_t *lin, ptrdiff_t stride)
{
    if constexpr (N == 2) {
        const uint8_t *r1 = lin + stride;
        memcpy(out, lin, 2 * TB);
        memcpy(out + 2 * TB, r1 + TB, TB);
        memcpy(out + 3 * TB, r1, TB);
        return out + 4 * TB;
    } else {
        constexpr uint32_t H = N / 2;
        const ptrdiff_t down = (ptrdiff_t)H * stride;
        out = cobjp_kernel_tile<TB, H>(out, lin, stride);
        out = cobjp_kernel_tile<TB, H>(out, lin + H * TB, stride);
        out = cobjp_kernel_tile<TB, H>(out, lin + down + H * TB, stride);
        return cobjp_kernel_tile<TB, H>(out, lin + down, stride);
    }
}

template <uint32_t TB, uint32_t N>
[[gnu::always_inline]] inline const uint8_t *cobjp_kernel_untile(uint8_t *lin, const uint8_t *in, ptrdiff_t stride)
{
    if constexpr (N == 2) {
        uint8_t *r1 = lin + stride;
        memcpy(lin, in, 2 * TB);
        memcpy(r1 + TB, in + 2 * TB, TB);
        memcpy(r1, in + 3 * TB, TB);
        return in + 4 * TB;
    } else {
        constexpr uint32_t H = N / 2;
        const ptrdiff_t down = (ptrdiff_t)H * stride;
        in = cobjp_kernel_untile<TB, H>(lin, in, stride);
        in = cobjp_kernel_untile<TB, H>(lin + H * TB, in, stride);
        in = cobjp_kernel_untile<TB, H>(lin + down + H * TB, in, stride);
        return cobjp_kernel_untile<TB, H>(lin + down, in, stride);
    }
}

} // namespace

#define COBJP_KERNELS(bits)                                                                                            \
    void cobj_tile_kernel_tile_##bits(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)                         \
    {                                                                                                                  \
        cobjp_kernel_tile<bits / 8, 16>(tile, src, src_stride);                                                        \
    }                                                                                                                  \
    void cobj_tile_kernel_untile_##bits(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride)                       \
    {                                                                                                                  \
        cobjp_kernel_untile<bits / 8, 16>(dst, tile, dst_stride);                                                      \
    }

COBJP_KERNELS(8)
COBJP_KERNELS(16)
COBJP_KERNELS(24)
COBJP_KERNELS(32)
COBJP_KERNELS(48)
COBJP_KERNELS(64)
COBJP_KERNELS(96)
COBJP_KERNELS(128)

void cobj_tile_kernel_tile4_64(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    cobjp_kernel_tile<8, 4>(tile, src, src_stride);
}

void cobj_tile_kernel_tile4_128(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    cobjp_kernel_tile<16, 4>(tile, src, src_stride);
}
