#ifndef VEXA_COBJ_SIMD_X86_H
#define VEXA_COBJ_SIMD_X86_H

// Internal: the byte operations of the 8-bit RGBA classes on four texels of
// an SSE2 register, shared by the row and the tile kernels, and the run-time
// check for the AVX2 forms.

#if defined(__SSE2__)

#include <emmintrin.h>

// Bytes 0 and 2 of every texel exchanged.
static inline __m128i cobjp_sse2_swap_rb(__m128i v)
{
    const __m128i keep = _mm_set1_epi32((int)0xFF00FF00u);
    const __m128i low = _mm_set1_epi32(0x000000FF);
    __m128i r = _mm_and_si128(v, keep);
    r = _mm_or_si128(r, _mm_and_si128(_mm_srli_epi32(v, 16), low));
    return _mm_or_si128(r, _mm_slli_epi32(_mm_and_si128(v, low), 16));
}

// Byte 3 of every texel set to 255.
static inline __m128i cobjp_sse2_fill_alpha(__m128i v)
{
    return _mm_or_si128(v, _mm_set1_epi32((int)0xFF000000u));
}

// True when the processor and the system run AVX2 code; read once.
bool cobj_simd_have_avx2(void);

#endif

#endif
