// AVX2 forms of the 32-bit whole-tile kernels of the raw copy and the 8-bit
// RGBA byte operations, chosen at run time where the processor has AVX2.
// The unit is an 8 x 8 quadrant: its two upper 4 x 4 blocks are visited
// left then right and its two lower ones right then left, so each 8-texel
// row load carries one row of two blocks in its 128-bit lanes, the in-lane
// shuffles of the SSE2 kernel run on both at once, and lane permutes give
// each block's four groups as two sequential 32-byte stores.

#include "surfaces/vexa_cobj_tile.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define COBJP_AVX2 __attribute__((target("avx2")))

namespace {

COBJP_AVX2 inline __m256i cobjp_load(const uint8_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

COBJP_AVX2 inline void cobjp_store(uint8_t *p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

COBJP_AVX2 inline __m256i cobjp_swap_pairs(__m256i v)
{
    return _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1));
}

struct cobjp_copy_op {
    COBJP_AVX2 static inline __m256i apply(__m256i v) { return v; }
};

struct cobjp_swap_rb_op {
    COBJP_AVX2 static inline __m256i apply(__m256i v)
    {
        const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5,
                                               4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        return _mm256_shuffle_epi8(v, order);
    }
};

struct cobjp_fill_alpha_op {
    COBJP_AVX2 static inline __m256i apply(__m256i v)
    {
        return _mm256_or_si256(v, _mm256_set1_epi32((int)0xFF000000u));
    }
};

// Rows 0-3 of blocks A (left) and B (right); A's groups then B's are written.
template <class Op>
COBJP_AVX2 inline void cobjp_tile_pair(uint8_t *first, uint8_t *second, const uint8_t *lin, ptrdiff_t stride)
{
    __m256i r0 = Op::apply(cobjp_load(lin));
    __m256i r1 = Op::apply(cobjp_swap_pairs(cobjp_load(lin + stride)));
    __m256i r2 = Op::apply(cobjp_load(lin + 2 * stride));
    __m256i r3 = Op::apply(cobjp_swap_pairs(cobjp_load(lin + 3 * stride)));
    __m256i g0 = _mm256_unpacklo_epi64(r0, r1), g1 = _mm256_unpackhi_epi64(r0, r1);
    __m256i g2 = _mm256_unpackhi_epi64(r2, r3), g3 = _mm256_unpacklo_epi64(r2, r3);
    // Lane 0 holds the left block, lane 1 the right one.
    cobjp_store(first, _mm256_permute2x128_si256(g0, g1, 0x20));
    cobjp_store(first + 32, _mm256_permute2x128_si256(g2, g3, 0x20));
    cobjp_store(second, _mm256_permute2x128_si256(g0, g1, 0x31));
    cobjp_store(second + 32, _mm256_permute2x128_si256(g2, g3, 0x31));
}

template <class Op>
COBJP_AVX2 inline void cobjp_untile_pair(uint8_t *lin, const uint8_t *left, const uint8_t *right, ptrdiff_t stride)
{
    __m256i a01 = cobjp_load(left), a23 = cobjp_load(left + 32);
    __m256i b01 = cobjp_load(right), b23 = cobjp_load(right + 32);
    __m256i g00 = Op::apply(_mm256_permute2x128_si256(a01, b01, 0x20));
    __m256i g20 = Op::apply(_mm256_permute2x128_si256(a01, b01, 0x31));
    __m256i g22 = Op::apply(_mm256_permute2x128_si256(a23, b23, 0x20));
    __m256i g02 = Op::apply(_mm256_permute2x128_si256(a23, b23, 0x31));
    cobjp_store(lin, _mm256_unpacklo_epi64(g00, g20));
    cobjp_store(lin + stride, cobjp_swap_pairs(_mm256_unpackhi_epi64(g00, g20)));
    cobjp_store(lin + 2 * stride, _mm256_unpacklo_epi64(g02, g22));
    cobjp_store(lin + 3 * stride, cobjp_swap_pairs(_mm256_unpackhi_epi64(g02, g22)));
}

// Quadrant (0,0), (8,0), (8,8), (0,8) of the tile, 256 bytes each.
template <class Op> COBJP_AVX2 void cobjp_avx2_tile(uint8_t *out, const uint8_t *lin, ptrdiff_t stride)
{
    static const uint8_t qx[4] = {0, 8, 8, 0}, qy[4] = {0, 0, 8, 8};
    for (int q = 0; q < 4; q++, out += 256) {
        const uint8_t *l = lin + (ptrdiff_t)qy[q] * stride + qx[q] * 4;
        cobjp_tile_pair<Op>(out, out + 64, l, stride);
        // Lower blocks: the right one comes first in stored order.
        cobjp_tile_pair<Op>(out + 192, out + 128, l + 4 * stride, stride);
    }
}

template <class Op> COBJP_AVX2 void cobjp_avx2_untile(uint8_t *lin, const uint8_t *in, ptrdiff_t stride)
{
    static const uint8_t qx[4] = {0, 8, 8, 0}, qy[4] = {0, 0, 8, 8};
    for (int q = 0; q < 4; q++, in += 256) {
        uint8_t *l = lin + (ptrdiff_t)qy[q] * stride + qx[q] * 4;
        cobjp_untile_pair<Op>(l, in, in + 64, stride);
        cobjp_untile_pair<Op>(l + 4 * stride, in + 192, in + 128, stride);
    }
}

} // namespace

COBJP_AVX2 void cobj_tile_kernel_tile_32_avx2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    cobjp_avx2_tile<cobjp_copy_op>(tile, src, src_stride);
}

COBJP_AVX2 void cobj_tile_kernel_untile_32_avx2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride)
{
    cobjp_avx2_untile<cobjp_copy_op>(dst, tile, dst_stride);
}

COBJP_AVX2 void cobj_tile_kernel_tile_swap_rb_avx2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    cobjp_avx2_tile<cobjp_swap_rb_op>(tile, src, src_stride);
}

COBJP_AVX2 void cobj_tile_kernel_untile_swap_rb_avx2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride)
{
    cobjp_avx2_untile<cobjp_swap_rb_op>(dst, tile, dst_stride);
}

COBJP_AVX2 void cobj_tile_kernel_tile_fill_alpha_avx2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    cobjp_avx2_tile<cobjp_fill_alpha_op>(tile, src, src_stride);
}

COBJP_AVX2 void cobj_tile_kernel_untile_fill_alpha_avx2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride)
{
    cobjp_avx2_untile<cobjp_fill_alpha_op>(dst, tile, dst_stride);
}

#endif
