// SSE2 forms of the 32-bit whole-tile kernels, the class behind RGBA8 uploads
// and read-backs. Same stored order as the portable kernels; the unit is a
// 4 x 4 block: four row loads, the odd rows' pairs exchanged, and 64-bit
// interleaves give its four 2 x 2 groups as four sequential 16-byte stores.

#include "surfaces/vexa_cobj_tile.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace {

inline __m128i cobjp_load(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void cobjp_store(uint8_t *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

inline __m128i cobjp_swap_pairs(__m128i v)
{
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1));
}

template <uint32_t N>
[[gnu::always_inline]] inline uint8_t *cobjp_sse2_tile(uint8_t *out, const uint8_t *lin, ptrdiff_t stride)
{
    if constexpr (N == 4) {
        __m128i r0 = cobjp_load(lin);
        __m128i r1 = cobjp_swap_pairs(cobjp_load(lin + stride));
        __m128i r2 = cobjp_load(lin + 2 * stride);
        __m128i r3 = cobjp_swap_pairs(cobjp_load(lin + 3 * stride));
        cobjp_store(out, _mm_unpacklo_epi64(r0, r1));
        cobjp_store(out + 16, _mm_unpackhi_epi64(r0, r1));
        cobjp_store(out + 32, _mm_unpackhi_epi64(r2, r3));
        cobjp_store(out + 48, _mm_unpacklo_epi64(r2, r3));
        return out + 64;
    } else {
        constexpr uint32_t H = N / 2;
        const ptrdiff_t down = (ptrdiff_t)H * stride;
        out = cobjp_sse2_tile<H>(out, lin, stride);
        out = cobjp_sse2_tile<H>(out, lin + H * 4, stride);
        out = cobjp_sse2_tile<H>(out, lin + down + H * 4, stride);
        return cobjp_sse2_tile<H>(out, lin + down, stride);
    }
}

template <uint32_t N>
[[gnu::always_inline]] inline const uint8_t *cobjp_sse2_untile(uint8_t *lin, const uint8_t *in, ptrdiff_t stride)
{
    if constexpr (N == 4) {
        __m128i g00 = cobjp_load(in);
        __m128i g20 = cobjp_load(in + 16);
        __m128i g22 = cobjp_load(in + 32);
        __m128i g02 = cobjp_load(in + 48);
        cobjp_store(lin, _mm_unpacklo_epi64(g00, g20));
        cobjp_store(lin + stride, cobjp_swap_pairs(_mm_unpackhi_epi64(g00, g20)));
        cobjp_store(lin + 2 * stride, _mm_unpacklo_epi64(g02, g22));
        cobjp_store(lin + 3 * stride, cobjp_swap_pairs(_mm_unpackhi_epi64(g02, g22)));
        return in + 64;
    } else {
        constexpr uint32_t H = N / 2;
        const ptrdiff_t down = (ptrdiff_t)H * stride;
        in = cobjp_sse2_untile<H>(lin, in, stride);
        in = cobjp_sse2_untile<H>(lin + H * 4, in, stride);
        in = cobjp_sse2_untile<H>(lin + down + H * 4, in, stride);
        return cobjp_sse2_untile<H>(lin + down, in, stride);
    }
}

} // namespace

void cobj_tile_kernel_tile_32_sse2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    cobjp_sse2_tile<16>(tile, src, src_stride);
}

void cobj_tile_kernel_untile_32_sse2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride)
{
    cobjp_sse2_untile<16>(dst, tile, dst_stride);
}

#endif
