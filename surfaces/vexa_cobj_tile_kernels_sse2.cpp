// SSE2 forms of the 32-bit whole-tile kernels, the class behind RGBA8 uploads
// and read-backs, for the raw copy and the byte operations of the 8-bit RGBA
// classes. Same stored order as the portable kernels; the unit is a 4 x 4
// block: four row loads, the odd rows' pairs exchanged, and 64-bit
// interleaves give its four 2 x 2 groups as four sequential 16-byte stores.
// The texel operation does not depend on the position, so it is applied to
// whole registers on the way.

#include "surfaces/vexa_cobj_simd_x86.h"
#include "surfaces/vexa_cobj_tile.h"

#if defined(__SSE2__)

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

struct cobjp_copy_op {
    static inline __m128i apply(__m128i v) { return v; }
};

struct cobjp_swap_rb_op {
    static inline __m128i apply(__m128i v) { return cobjp_sse2_swap_rb(v); }
};

struct cobjp_fill_alpha_op {
    static inline __m128i apply(__m128i v) { return cobjp_sse2_fill_alpha(v); }
};

template <uint32_t N, class Op>
[[gnu::always_inline]] inline uint8_t *cobjp_sse2_tile(uint8_t *out, const uint8_t *lin, ptrdiff_t stride)
{
    if constexpr (N == 4) {
        __m128i r0 = Op::apply(cobjp_load(lin));
        __m128i r1 = Op::apply(cobjp_swap_pairs(cobjp_load(lin + stride)));
        __m128i r2 = Op::apply(cobjp_load(lin + 2 * stride));
        __m128i r3 = Op::apply(cobjp_swap_pairs(cobjp_load(lin + 3 * stride)));
        cobjp_store(out, _mm_unpacklo_epi64(r0, r1));
        cobjp_store(out + 16, _mm_unpackhi_epi64(r0, r1));
        cobjp_store(out + 32, _mm_unpackhi_epi64(r2, r3));
        cobjp_store(out + 48, _mm_unpacklo_epi64(r2, r3));
        return out + 64;
    } else {
        constexpr uint32_t H = N / 2;
        const ptrdiff_t down = (ptrdiff_t)H * stride;
        out = cobjp_sse2_tile<H, Op>(out, lin, stride);
        out = cobjp_sse2_tile<H, Op>(out, lin + H * 4, stride);
        out = cobjp_sse2_tile<H, Op>(out, lin + down + H * 4, stride);
        return cobjp_sse2_tile<H, Op>(out, lin + down, stride);
    }
}

template <uint32_t N, class Op>
[[gnu::always_inline]] inline const uint8_t *cobjp_sse2_untile(uint8_t *lin, const uint8_t *in, ptrdiff_t stride)
{
    if constexpr (N == 4) {
        __m128i g00 = Op::apply(cobjp_load(in));
        __m128i g20 = Op::apply(cobjp_load(in + 16));
        __m128i g22 = Op::apply(cobjp_load(in + 32));
        __m128i g02 = Op::apply(cobjp_load(in + 48));
        cobjp_store(lin, _mm_unpacklo_epi64(g00, g20));
        cobjp_store(lin + stride, cobjp_swap_pairs(_mm_unpackhi_epi64(g00, g20)));
        cobjp_store(lin + 2 * stride, _mm_unpacklo_epi64(g02, g22));
        cobjp_store(lin + 3 * stride, cobjp_swap_pairs(_mm_unpackhi_epi64(g02, g22)));
        return in + 64;
    } else {
        constexpr uint32_t H = N / 2;
        const ptrdiff_t down = (ptrdiff_t)H * stride;
        in = cobjp_sse2_untile<H, Op>(lin, in, stride);
        in = cobjp_sse2_untile<H, Op>(lin + H * 4, in, stride);
        in = cobjp_sse2_untile<H, Op>(lin + down + H * 4, in, stride);
        return cobjp_sse2_untile<H, Op>(lin + down, in, stride);
    }
}

} // namespace

void cobj_tile_kernel_tile_32_sse2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    cobjp_sse2_tile<16, cobjp_copy_op>(tile, src, src_stride);
}

void cobj_tile_kernel_untile_32_sse2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride)
{
    cobjp_sse2_untile<16, cobjp_copy_op>(dst, tile, dst_stride);
}

void cobj_tile_kernel_tile_swap_rb_sse2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    cobjp_sse2_tile<16, cobjp_swap_rb_op>(tile, src, src_stride);
}

void cobj_tile_kernel_untile_swap_rb_sse2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride)
{
    cobjp_sse2_untile<16, cobjp_swap_rb_op>(dst, tile, dst_stride);
}

void cobj_tile_kernel_tile_fill_alpha_sse2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    cobjp_sse2_tile<16, cobjp_fill_alpha_op>(tile, src, src_stride);
}

void cobj_tile_kernel_untile_fill_alpha_sse2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride)
{
    cobjp_sse2_untile<16, cobjp_fill_alpha_op>(dst, tile, dst_stride);
}

bool cobj_simd_have_avx2(void)
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

#endif
