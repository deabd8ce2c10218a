// SSE2 forms of the plain bulk routines that exchange R and B or fill alpha
// of 8-bit RGBA texels; they give the same bytes as the portable routines.

#include "surfaces/vexa_cobj_texel.h"

#if defined(__SSE2__)

#include <emmintrin.h>

void cobj_texel_row_swap_rb_sse2(uint8_t *dst, const uint8_t *src, size_t n)
{
    const __m128i keep = _mm_set1_epi32((int)0xFF00FF00u);
    const __m128i low = _mm_set1_epi32(0x000000FF);
    for (size_t i = 0; i < n; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * 4));
        __m128i r = _mm_and_si128(v, keep);
        r = _mm_or_si128(r, _mm_and_si128(_mm_srli_epi32(v, 16), low));
        r = _mm_or_si128(r, _mm_slli_epi32(_mm_and_si128(v, low), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i * 4), r);
    }
}

void cobj_texel_row_fill_alpha_sse2(uint8_t *dst, const uint8_t *src, size_t n)
{
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    for (size_t i = 0; i < n; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i * 4), _mm_or_si128(v, alpha));
    }
}

#endif
