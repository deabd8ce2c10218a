// Routine tables of the tiled copies, by texel operation. Whole tiles of the
// raw copies, of RGB widened to RGBA, and on x86 of the R/B exchange and the
// alpha fill, go through the kernels; the other reordering classes and every
// partial tile through the scalar routines.

#include "surfaces/vexa_cobj_simd_x86.h"
#include "surfaces/vexa_cobj_tile.h"
#include "surfaces/vexa_cobj_tile_ops.h"

#if defined(__SSE2__)
#include <tmmintrin.h>
#endif

const uint8_t cobj_texel_op_src_bytes[COBJ_TEXEL_OP_COUNT] = {4, 4, 3, 4, 4, 1, 2, 3, 6, 8, 12, 16};
const uint8_t cobj_texel_op_dst_bytes[COBJ_TEXEL_OP_COUNT] = {4, 4, 4, 3, 4, 1, 2, 3, 6, 8, 12, 16};

namespace {

template <uint32_t N> void cobjp_run_memcpy(uint8_t *dst, const uint8_t *src, size_t n)
{
    memcpy(dst, src, n * N);
}

// x86 has the SSE2 forms of the 32-bit kernels, which pay for themselves;
// the R/B exchange and the alpha fill take the AVX2 forms where the processor
// has them, chosen on the first call.
#if defined(__SSE2__)
constexpr cobj_tile_bulk_fn cobjp_kernel_tile_32 = cobj_tile_kernel_tile_32_sse2;
constexpr cobj_untile_bulk_fn cobjp_kernel_untile_32 = cobj_tile_kernel_untile_32_sse2;

template <cobj_tile_bulk_fn Avx2, cobj_tile_bulk_fn Sse2>
void cobjp_tile_x86(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    static const cobj_tile_bulk_fn f = cobj_simd_have_avx2() ? Avx2 : Sse2;
    f(tile, src, src_stride);
}

template <cobj_untile_bulk_fn Avx2, cobj_untile_bulk_fn Sse2>
void cobjp_untile_x86(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride)
{
    static const cobj_untile_bulk_fn f = cobj_simd_have_avx2() ? Avx2 : Sse2;
    f(dst, tile, dst_stride);
}

constexpr cobj_tile_bulk_fn cobjp_kernel_tile_0 =
    cobjp_tile_x86<cobj_tile_kernel_tile_swap_rb_avx2, cobj_tile_kernel_tile_swap_rb_sse2>;
constexpr cobj_tile_bulk_fn cobjp_kernel_tile_1 =
    cobjp_tile_x86<cobj_tile_kernel_tile_fill_alpha_avx2, cobj_tile_kernel_tile_fill_alpha_sse2>;
constexpr cobj_untile_bulk_fn cobjp_kernel_untile_0 =
    cobjp_untile_x86<cobj_tile_kernel_untile_swap_rb_avx2, cobj_tile_kernel_untile_swap_rb_sse2>;
constexpr cobj_untile_bulk_fn cobjp_kernel_untile_1 =
    cobjp_untile_x86<cobj_tile_kernel_untile_fill_alpha_avx2, cobj_tile_kernel_untile_fill_alpha_sse2>;
#else
constexpr cobj_tile_bulk_fn cobjp_kernel_tile_32 = cobj_tile_kernel_tile_32;
constexpr cobj_untile_bulk_fn cobjp_kernel_untile_32 = cobj_tile_kernel_untile_32;
constexpr cobj_tile_bulk_fn cobjp_kernel_tile_0 = cobjp_tile_scalar_bulk<0>;
constexpr cobj_tile_bulk_fn cobjp_kernel_tile_1 = cobjp_tile_scalar_bulk<1>;
constexpr cobj_untile_bulk_fn cobjp_kernel_untile_0 = cobjp_untile_scalar_bulk<0>;
constexpr cobj_untile_bulk_fn cobjp_kernel_untile_1 = cobjp_untile_scalar_bulk<1>;
#endif

#if defined(__SSE2__)
// The SSSE3 form where the processor has it, chosen on the first call.
void cobjp_tile_rgb_to_rgba(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    static const cobj_tile_bulk_fn f =
        __builtin_cpu_supports("ssse3") ? cobj_tile_kernel_tile_rgb_to_rgba_ssse3 : cobj_tile_kernel_tile_rgb_to_rgba;
    f(tile, src, src_stride);
}
#else
constexpr cobj_tile_bulk_fn cobjp_tile_rgb_to_rgba = cobj_tile_kernel_tile_rgb_to_rgba;
#endif

} // namespace

// RGB to RGBA of a whole tile: the rows are widened in row order into a
// staging tile, which the 32-bit kernel then places.
void cobj_tile_kernel_tile_rgb_to_rgba(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    alignas(16) uint8_t rows[16 * 16 * 4];
    for (uint32_t y = 0; y < 16; y++)
        cobj_tile_row_plain_2(rows + y * 64, src + (ptrdiff_t)y * src_stride, 16);
    cobjp_kernel_tile_32(tile, rows, 64);
}

#if defined(__SSE2__)
// Each row's 48 bytes are three loads; four 12-byte groups are spread over
// the texels' low three bytes and alpha is set.
__attribute__((target("ssse3"))) void cobj_tile_kernel_tile_rgb_to_rgba_ssse3(uint8_t *tile, const uint8_t *src,
                                                                              ptrdiff_t src_stride)
{
    alignas(16) uint8_t rows[16 * 16 * 4];
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    for (uint32_t y = 0; y < 16; y++) {
        const uint8_t *s = src + (ptrdiff_t)y * src_stride;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32));
        const __m128i groups[4] = {a, _mm_alignr_epi8(b, a, 12), _mm_alignr_epi8(c, b, 8), _mm_srli_si128(c, 4)};
        auto *out = reinterpret_cast<__m128i *>(rows + y * 64);
        for (uint32_t k = 0; k < 4; k++)
            _mm_store_si128(out + k, _mm_or_si128(_mm_shuffle_epi8(groups[k], spread), alpha));
    }
    cobjp_kernel_tile_32(tile, rows, 64);
}
#endif

// clang-format off
const cobj_tile_routines cobj_tile_table[COBJ_TILE_TABLE_ROWS] = {
    {cobjp_kernel_tile_0,       cobjp_tile_scalar_rem<0>},
    {cobjp_kernel_tile_1,       cobjp_tile_scalar_rem<1>},
    {cobjp_tile_rgb_to_rgba,    cobjp_tile_scalar_rem<2>},
    {cobjp_tile_scalar_bulk<3>, cobjp_tile_scalar_rem<3>},
    {cobjp_kernel_tile_32,      cobjp_tile_scalar_rem<4>},
    {cobj_tile_kernel_tile_8,   cobjp_tile_scalar_rem<5>},
    {cobj_tile_kernel_tile_16,  cobjp_tile_scalar_rem<6>},
    {cobj_tile_kernel_tile_24,  cobjp_tile_scalar_rem<7>},
    {cobj_tile_kernel_tile_48,  cobjp_tile_scalar_rem<8>},
    {cobj_tile_kernel_tile_64,  cobjp_tile_scalar_rem<9>},
    {cobj_tile_kernel_tile_96,  cobjp_tile_scalar_rem<10>},
    {cobj_tile_kernel_tile_128, cobjp_tile_scalar_rem<11>},
    // 4 x 4-block tiles: only the block sizes of the compressed formats. The
    // remainder routines index the top-left corner of the 16 x 16 order.
    {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr},
    {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr},
    {nullptr, nullptr},
    {cobj_tile_kernel_tile4_64,  cobjp_tile_scalar_rem<9>},
    {nullptr, nullptr},
    {cobj_tile_kernel_tile4_128, cobjp_tile_scalar_rem<11>},
};

const cobj_untile_routines cobj_untile_table[COBJ_TEXEL_OP_COUNT] = {
    {cobjp_kernel_untile_0,       cobjp_untile_scalar_rem<0>},
    {cobjp_kernel_untile_1,       cobjp_untile_scalar_rem<1>},
    {cobjp_untile_scalar_bulk<2>, cobjp_untile_scalar_rem<2>},
    {cobjp_untile_scalar_bulk<3>, cobjp_untile_scalar_rem<3>},
    {cobjp_kernel_untile_32,      cobjp_untile_scalar_rem<4>},
    {cobj_tile_kernel_untile_8,   cobjp_untile_scalar_rem<5>},
    {cobj_tile_kernel_untile_16,  cobjp_untile_scalar_rem<6>},
    {cobj_tile_kernel_untile_24,  cobjp_untile_scalar_rem<7>},
    {cobj_tile_kernel_untile_48,  cobjp_untile_scalar_rem<8>},
    {cobj_tile_kernel_untile_64,  cobjp_untile_scalar_rem<9>},
    {cobj_tile_kernel_untile_96,  cobjp_untile_scalar_rem<10>},
    {cobj_tile_kernel_untile_128, cobjp_untile_scalar_rem<11>},
};

const cobj_tile_run_fn cobj_tile_plain_bulk[COBJ_TEXEL_OP_COUNT] = {
    cobj_tile_row_plain_0, cobj_tile_row_plain_1, cobj_tile_row_plain_2, cobjp_run_scalar<3>,
    cobjp_run_memcpy<4>,   cobjp_run_memcpy<1>,   cobjp_run_memcpy<2>,   cobjp_run_memcpy<3>,
    cobjp_run_memcpy<6>,   cobjp_run_memcpy<8>,   cobjp_run_memcpy<12>,  cobjp_run_memcpy<16>,
};

// Whole tiles in stored order are plain runs: the same routines as above.
const cobj_tile_copy_routines cobj_tile_copy_table[COBJ_TEXEL_OP_COUNT] = {
    {cobj_tile_row_plain_0, cobjp_tile_copy_scalar_rem<0>},
    {cobj_tile_row_plain_1, cobjp_tile_copy_scalar_rem<1>},
    {cobj_tile_row_plain_2, cobjp_tile_copy_scalar_rem<2>},
    {cobjp_run_scalar<3>,   cobjp_tile_copy_scalar_rem<3>},
    {cobjp_run_memcpy<4>,   cobjp_tile_copy_scalar_rem<4>},
    {cobjp_run_memcpy<1>,   cobjp_tile_copy_scalar_rem<5>},
    {cobjp_run_memcpy<2>,   cobjp_tile_copy_scalar_rem<6>},
    {cobjp_run_memcpy<3>,   cobjp_tile_copy_scalar_rem<7>},
    {cobjp_run_memcpy<6>,   cobjp_tile_copy_scalar_rem<8>},
    {cobjp_run_memcpy<8>,   cobjp_tile_copy_scalar_rem<9>},
    {cobjp_run_memcpy<12>,  cobjp_tile_copy_scalar_rem<10>},
    {cobjp_run_memcpy<16>,  cobjp_tile_copy_scalar_rem<11>},
};
// clang-format on

const cobj_tile_texel_fn cobj_tile_texel_table[COBJ_TEXEL_OP_COUNT] = {
    cobjp_tile_copy_scalar_texel<0>, cobjp_tile_copy_scalar_texel<1>,  cobjp_tile_copy_scalar_texel<2>,
    cobjp_tile_copy_scalar_texel<3>, cobjp_tile_copy_scalar_texel<4>,  cobjp_tile_copy_scalar_texel<5>,
    cobjp_tile_copy_scalar_texel<6>, cobjp_tile_copy_scalar_texel<7>,  cobjp_tile_copy_scalar_texel<8>,
    cobjp_tile_copy_scalar_texel<9>, cobjp_tile_copy_scalar_texel<10>, cobjp_tile_copy_scalar_texel<11>,
};
