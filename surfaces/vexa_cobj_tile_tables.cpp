// Routine tables of the tiled copies, by texel operation. Whole tiles of the
// raw copies go through the kernels; the reordering classes and every partial
// tile through the scalar routines.

#include "surfaces/vexa_cobj_tile.h"
#include "surfaces/vexa_cobj_tile_ops.h"

const uint8_t cobj_texel_op_src_bytes[COBJ_TEXEL_OP_COUNT] = {4, 4, 3, 4, 4, 1, 2, 3, 6, 8, 12, 16};
const uint8_t cobj_texel_op_dst_bytes[COBJ_TEXEL_OP_COUNT] = {4, 4, 4, 3, 4, 1, 2, 3, 6, 8, 12, 16};

namespace {

template <uint32_t N> void cobjp_run_memcpy(uint8_t *dst, const uint8_t *src, size_t n)
{
    memcpy(dst, src, n * N);
}

} // namespace

// x86 has the SSE2 forms of the 32-bit kernels, which pay for themselves.
#if defined(__SSE2__)
#define COBJP_KERNEL_TILE_32 cobj_tile_kernel_tile_32_sse2
#define COBJP_KERNEL_UNTILE_32 cobj_tile_kernel_untile_32_sse2
#else
#define COBJP_KERNEL_TILE_32 cobj_tile_kernel_tile_32
#define COBJP_KERNEL_UNTILE_32 cobj_tile_kernel_untile_32
#endif

#define COBJP_TILE_SCALAR(c) {cobjp_tile_scalar_bulk<c>, cobjp_tile_scalar_rem<c>}
#define COBJP_TILE_KERNEL(c, bits) {cobj_tile_kernel_tile_##bits, cobjp_tile_scalar_rem<c>}

const cobj_tile_routines cobj_tile_table[COBJ_TILE_TABLE_ROWS] = {
    COBJP_TILE_SCALAR(0),
    COBJP_TILE_SCALAR(1),
    COBJP_TILE_SCALAR(2),
    COBJP_TILE_SCALAR(3),
    {COBJP_KERNEL_TILE_32, cobjp_tile_scalar_rem<4>},
    COBJP_TILE_KERNEL(5, 8),
    COBJP_TILE_KERNEL(6, 16),
    COBJP_TILE_KERNEL(7, 24),
    COBJP_TILE_KERNEL(8, 48),
    COBJP_TILE_KERNEL(9, 64),
    COBJP_TILE_KERNEL(10, 96),
    COBJP_TILE_KERNEL(11, 128),
    // 4 x 4-block tiles: only the block sizes of the compressed formats. The
    // remainder routines index the top-left corner of the 16 x 16 order.
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {cobj_tile_kernel_tile4_64, cobjp_tile_scalar_rem<9>},
    {nullptr, nullptr},
    {cobj_tile_kernel_tile4_128, cobjp_tile_scalar_rem<11>},
};

#define COBJP_UNTILE_SCALAR(c) {cobjp_untile_scalar_bulk<c>, cobjp_untile_scalar_rem<c>}
#define COBJP_UNTILE_KERNEL(c, bits) {cobj_tile_kernel_untile_##bits, cobjp_untile_scalar_rem<c>}

const cobj_untile_routines cobj_untile_table[COBJ_TEXEL_OP_COUNT] = {
    COBJP_UNTILE_SCALAR(0),      COBJP_UNTILE_SCALAR(1),      COBJP_UNTILE_SCALAR(2),      COBJP_UNTILE_SCALAR(3),
    {COBJP_KERNEL_UNTILE_32, cobjp_untile_scalar_rem<4>},  COBJP_UNTILE_KERNEL(5, 8),   COBJP_UNTILE_KERNEL(6, 16),  COBJP_UNTILE_KERNEL(7, 24),
    COBJP_UNTILE_KERNEL(8, 48),  COBJP_UNTILE_KERNEL(9, 64),  COBJP_UNTILE_KERNEL(10, 96), COBJP_UNTILE_KERNEL(11, 128),
};

const cobj_tile_run_fn cobj_tile_plain_bulk[COBJ_TEXEL_OP_COUNT] = {
    cobj_tile_row_plain_0, cobj_tile_row_plain_1, cobj_tile_row_plain_2, cobjp_run_scalar<3>,
    cobjp_run_memcpy<4>,   cobjp_run_memcpy<1>,   cobjp_run_memcpy<2>,   cobjp_run_memcpy<3>,
    cobjp_run_memcpy<6>,   cobjp_run_memcpy<8>,   cobjp_run_memcpy<12>,  cobjp_run_memcpy<16>,
};

// Whole tiles in stored order are plain runs: the same routines as above.
#define COBJP_COPY(c, run) {run, cobjp_tile_copy_scalar_rem<c>}

const cobj_tile_copy_routines cobj_tile_copy_table[COBJ_TEXEL_OP_COUNT] = {
    COBJP_COPY(0, cobj_tile_row_plain_0), COBJP_COPY(1, cobj_tile_row_plain_1), COBJP_COPY(2, cobj_tile_row_plain_2),
    COBJP_COPY(3, cobjp_run_scalar<3>),   COBJP_COPY(4, cobjp_run_memcpy<4>),   COBJP_COPY(5, cobjp_run_memcpy<1>),
    COBJP_COPY(6, cobjp_run_memcpy<2>),   COBJP_COPY(7, cobjp_run_memcpy<3>),   COBJP_COPY(8, cobjp_run_memcpy<6>),
    COBJP_COPY(9, cobjp_run_memcpy<8>),   COBJP_COPY(10, cobjp_run_memcpy<12>), COBJP_COPY(11, cobjp_run_memcpy<16>),
};

const cobj_tile_texel_fn cobj_tile_texel_table[COBJ_TEXEL_OP_COUNT] = {
    cobjp_tile_copy_scalar_texel<0>, cobjp_tile_copy_scalar_texel<1>,  cobjp_tile_copy_scalar_texel<2>,
    cobjp_tile_copy_scalar_texel<3>, cobjp_tile_copy_scalar_texel<4>,  cobjp_tile_copy_scalar_texel<5>,
    cobjp_tile_copy_scalar_texel<6>, cobjp_tile_copy_scalar_texel<7>,  cobjp_tile_copy_scalar_texel<8>,
    cobjp_tile_copy_scalar_texel<9>, cobjp_tile_copy_scalar_texel<10>, cobjp_tile_copy_scalar_texel<11>,
};
