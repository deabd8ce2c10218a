// Routine tables of the linear-to-linear copies: plain rows, mirrored rows and
// 8 x 8 blocks transposed either way. The vector kernels of the tiling code
// serve the 8-bit RGBA classes and the 32-bit copy; raw copies of plain rows
// are memory copies; everything else is a loop over the class's operation.

#include <string.h>

#include "surfaces/vexa_cobj_texel.h"
#include "surfaces/vexa_cobj_tile_ops.h"

namespace {

// Gives the scalar loop the signature the tables store. It fills the second slot of classes 0 to 2
// and both slots of class 3, which has no vector kernel here.
template <int C> void cobjp_texel_run(uint8_t *dst, const uint8_t *src, size_t n)
{
    cobjp_run_scalar<C>(dst, src, n);
}

// Used just for the raw copies, classes 4 to 11, whose source and destination texels have the same
// size, so one byte count describes both sides. The two rows must not overlap.
template <int C> void cobjp_texel_memcpy(uint8_t *dst, const uint8_t *src, size_t n)
{
    memcpy(dst, src, n * cobjp_texel_op<C>::db);
}

// Here dst addresses the texel that receives source texel 0, the highest address written, and
// later texels go below it. For class 3 the source advances 4 bytes per texel while the
// destination retreats 3, so texel 5 is read at src + 20 and written at dst - 15.
template <int C> void cobjp_texel_mirror(uint8_t *dst, const uint8_t *src, size_t n)
{
    using op = cobjp_texel_op<C>;
    for (size_t i = 0; i < n; i++)
        op::apply(dst - (ptrdiff_t)(i * op::db), src + i * op::sb);
}

// Source texel (i, j) to dst + i * step + j * Dir texels.
template <int C, int Dir>
void cobjp_texel_block_rem(uint8_t *dst, ptrdiff_t step, const uint8_t *src, ptrdiff_t stride, uint32_t w, uint32_t h)
{
    using op = cobjp_texel_op<C>;
    // Each source row becomes a destination column. With a step of 256 and 4-byte texels, source
    // texel (2, 3) lands at dst + 524 when Dir is 1 and at dst + 500 when Dir is -1. A zero w or h
    // writes nothing.
    for (uint32_t j = 0; j < h; j++) {
        const uint8_t *row = src + (ptrdiff_t)j * stride;
        // The cast has to come before the multiplication by Dir: an unsigned 1 times -1 would wrap
        // to 4294967295 instead of stepping one texel back.
        uint8_t *col = dst + (ptrdiff_t)j * Dir * (ptrdiff_t)op::db;
        for (uint32_t i = 0; i < w; i++)
            op::apply(col + (ptrdiff_t)i * step, row + i * op::sb);
    }
}

// Fixes the size at 8 x 8 so the loop fits the block slot, whose signature carries no width or
// height.
template <int C, int Dir> void cobjp_texel_block(uint8_t *dst, ptrdiff_t step, const uint8_t *src, ptrdiff_t stride)
{
    cobjp_texel_block_rem<C, Dir>(dst, step, src, stride, 8, 8);
}

// x86 has SSE2 forms of the R/B exchange and the alpha fill, which pay for
// themselves on whole rows.
#if defined(__SSE2__)
constexpr cobj_texel_run_fn cobjp_plain_swap_rb = cobj_texel_row_swap_rb_sse2;
constexpr cobj_texel_run_fn cobjp_plain_fill_alpha = cobj_texel_row_fill_alpha_sse2;
#else
// These kernels take n as a positive multiple of 16, so callers of the first slot must keep to
// that whichever branch is built.
constexpr cobj_texel_run_fn cobjp_plain_swap_rb = cobj_tile_row_plain_0;
constexpr cobj_texel_run_fn cobjp_plain_fill_alpha = cobj_tile_row_plain_1;
#endif

} // namespace

// clang-format off
const cobj_texel_run_routines cobj_texel_plain_table[COBJ_TEXEL_OP_COUNT] = {
    {cobjp_plain_swap_rb,     cobjp_texel_run<0>},
    {cobjp_plain_fill_alpha,  cobjp_texel_run<1>},
    {cobj_tile_row_plain_2,   cobjp_texel_run<2>},
    {cobjp_texel_run<3>,      cobjp_texel_run<3>},
    {cobjp_texel_memcpy<4>,   cobjp_texel_memcpy<4>},
    {cobjp_texel_memcpy<5>,   cobjp_texel_memcpy<5>},
    {cobjp_texel_memcpy<6>,   cobjp_texel_memcpy<6>},
    {cobjp_texel_memcpy<7>,   cobjp_texel_memcpy<7>},
    {cobjp_texel_memcpy<8>,   cobjp_texel_memcpy<8>},
    {cobjp_texel_memcpy<9>,   cobjp_texel_memcpy<9>},
    {cobjp_texel_memcpy<10>,  cobjp_texel_memcpy<10>},
    {cobjp_texel_memcpy<11>,  cobjp_texel_memcpy<11>},
};

// Rows follow the order of cobj_texel_op, which is the index. Class 4 needs a kernel or loop here,
// unlike in the plain table, because reversing texel order rules out a memory copy.
const cobj_texel_run_routines cobj_texel_mirrored_table[COBJ_TEXEL_OP_COUNT] = {
    {cobj_tile_row_mirror_0,  cobjp_texel_mirror<0>},
    {cobj_tile_row_mirror_1,  cobjp_texel_mirror<1>},
    {cobj_tile_row_mirror_2,  cobjp_texel_mirror<2>},
    {cobjp_texel_mirror<3>,   cobjp_texel_mirror<3>},
    {cobj_tile_row_mirror_4,  cobjp_texel_mirror<4>},
    {cobjp_texel_mirror<5>,   cobjp_texel_mirror<5>},
    {cobjp_texel_mirror<6>,   cobjp_texel_mirror<6>},
    {cobjp_texel_mirror<7>,   cobjp_texel_mirror<7>},
    {cobjp_texel_mirror<8>,   cobjp_texel_mirror<8>},
    {cobjp_texel_mirror<9>,   cobjp_texel_mirror<9>},
    {cobjp_texel_mirror<10>,  cobjp_texel_mirror<10>},
    {cobjp_texel_mirror<11>,  cobjp_texel_mirror<11>},
};

// The first slot moves exactly 8 x 8 texels; the second takes explicit sizes for what is left
// over. A 17 x 10 area holds two whole blocks, and the last column and bottom two rows need the
// second slot.
const cobj_texel_block_routines cobj_texel_transposed_table[COBJ_TEXEL_OP_COUNT] = {
    {cobj_tile_block_transpose_0,  cobjp_texel_block_rem<0, 1>},
    {cobj_tile_block_transpose_1,  cobjp_texel_block_rem<1, 1>},
    {cobj_tile_block_transpose_2,  cobjp_texel_block_rem<2, 1>},
    {cobjp_texel_block<3, 1>,      cobjp_texel_block_rem<3, 1>},
    {cobj_tile_block_transpose_4,  cobjp_texel_block_rem<4, 1>},
    {cobjp_texel_block<5, 1>,      cobjp_texel_block_rem<5, 1>},
    {cobjp_texel_block<6, 1>,      cobjp_texel_block_rem<6, 1>},
    {cobjp_texel_block<7, 1>,      cobjp_texel_block_rem<7, 1>},
    {cobjp_texel_block<8, 1>,      cobjp_texel_block_rem<8, 1>},
    {cobjp_texel_block<9, 1>,      cobjp_texel_block_rem<9, 1>},
    {cobjp_texel_block<10, 1>,     cobjp_texel_block_rem<10, 1>},
    {cobjp_texel_block<11, 1>,     cobjp_texel_block_rem<11, 1>},
};

// Both slots of a row must share Dir -1, or edge texels would run opposite to the whole blocks.
// dst is the highest texel of each destination row: with 4-byte texels, source row 7 lands 28
// bytes below it.
const cobj_texel_block_routines cobj_texel_transposed_rev_table[COBJ_TEXEL_OP_COUNT] = {
    {cobj_tile_block_transpose_rev_0, cobjp_texel_block_rem<0, -1>},
    {cobj_tile_block_transpose_rev_1, cobjp_texel_block_rem<1, -1>},
    {cobj_tile_block_transpose_rev_2, cobjp_texel_block_rem<2, -1>},
    {cobjp_texel_block<3, -1>,        cobjp_texel_block_rem<3, -1>},
    {cobj_tile_block_transpose_rev_4, cobjp_texel_block_rem<4, -1>},
    {cobjp_texel_block<5, -1>,        cobjp_texel_block_rem<5, -1>},
    {cobjp_texel_block<6, -1>,        cobjp_texel_block_rem<6, -1>},
    {cobjp_texel_block<7, -1>,        cobjp_texel_block_rem<7, -1>},
    {cobjp_texel_block<8, -1>,        cobjp_texel_block_rem<8, -1>},
    {cobjp_texel_block<9, -1>,        cobjp_texel_block_rem<9, -1>},
    {cobjp_texel_block<10, -1>,       cobjp_texel_block_rem<10, -1>},
    {cobjp_texel_block<11, -1>,       cobjp_texel_block_rem<11, -1>},
};
// clang-format on
