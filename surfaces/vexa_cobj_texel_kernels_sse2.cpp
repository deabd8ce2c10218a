// SSE2 forms of the plain bulk routines that exchange R and B or fill alpha
// of 8-bit RGBA texels; they give the same bytes as the portable routines.

#include "surfaces/vexa_cobj_simd_x86.h"
#include "surfaces/vexa_cobj_texel.h"

#if defined(__SSE2__)

void cobj_texel_row_swap_rb_sse2(uint8_t *dst, const uint8_t *src, size_t n)
{
    for (size_t i = 0; i < n; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i * 4), cobjp_sse2_swap_rb(v));
    }
}

void cobj_texel_row_fill_alpha_sse2(uint8_t *dst, const uint8_t *src, size_t n)
{
    for (size_t i = 0; i < n; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i * 4), cobjp_sse2_fill_alpha(v));
    }
}

#endif
