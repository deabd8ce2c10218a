#ifndef VEXA_COBJ_TILE_H
#define VEXA_COBJ_TILE_H

// Tiled memory layout: the order of blocks inside a tile, the loops that move
// rectangles between linear and tiled planes, and the kernels behind them.
//
// A tile is 16 x 16 blocks (log2 size 4), or 4 x 4 blocks (log2 size 2) for
// block-compressed formats. Tiles of a plane are stored row by row, so the
// tile right of another is one tile size further and the tile below is one
// row-of-tiles stride further. Strides are signed byte counts; positions and
// sizes inside a tile count blocks.

#include <stddef.h>
#include <stdint.h>

#include "surfaces/vexa_cobj_host_image.h"

// The texel operations of the CPU fast path. Every routine table of the tiled
// and linear copies is indexed by it.
enum cobj_texel_op {
    COBJ_TEXEL_OP_SWAP_RB = 0,    // exchange bytes 0 and 2
    COBJ_TEXEL_OP_FILL_ALPHA = 1, // bytes 0-2, byte 3 = 255
    COBJ_TEXEL_OP_RGB_TO_RGBA = 2,
    COBJ_TEXEL_OP_RGBA_TO_RGB = 3,
    COBJ_TEXEL_OP_COPY32 = 4,
    COBJ_TEXEL_OP_COPY8 = 5,
    COBJ_TEXEL_OP_COPY16 = 6,
    COBJ_TEXEL_OP_COPY24 = 7,
    COBJ_TEXEL_OP_COPY48 = 8,
    COBJ_TEXEL_OP_COPY64 = 9,
    COBJ_TEXEL_OP_COPY96 = 10,
    COBJ_TEXEL_OP_COPY128 = 11,
};

#define COBJ_TEXEL_OP_COUNT 12

extern const uint8_t cobj_texel_op_src_bytes[COBJ_TEXEL_OP_COUNT];
extern const uint8_t cobj_texel_op_dst_bytes[COBJ_TEXEL_OP_COUNT];

// Entry y * 16 + x: position of block (x, y) in a 16 x 16 tile. Bit 2i of the
// position is bit i of x XOR bit i of y, bit 2i+1 is bit i of y. The top-left
// 4 x 4 corner is the order of a 4 x 4 tile.
extern const uint8_t cobj_tile_index[256];

struct cobj_tile_span {
    uint32_t head_w;
    uint32_t whole_x;
    uint32_t tail_w;
    uint32_t head_h;
    uint32_t whole_y;
    uint32_t tail_h;
};

// Splits a w x h rectangle starting at in-tile offset (x, y) of 2^k tiles into
// a partial head, whole tiles and a partial tail per axis. A rectangle inside
// its first tile is all head.
void cobj_tile_span_split(cobj_tile_span *out, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t k);

// Routine shapes of the tables.
typedef void (*cobj_tile_bulk_fn)(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
typedef void (*cobj_tile_rem_fn)(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride, uint32_t x0, uint32_t y0,
                                 uint32_t w, uint32_t h);
typedef void (*cobj_untile_bulk_fn)(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
typedef void (*cobj_untile_rem_fn)(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride, uint32_t x0, uint32_t y0,
                                   uint32_t w, uint32_t h);
typedef void (*cobj_tile_run_fn)(uint8_t *dst, const uint8_t *src, size_t n);
typedef void (*cobj_tile_copy_rem_fn)(uint8_t *dst_tile, const uint8_t *src_tile, uint32_t x0, uint32_t y0, uint32_t w,
                                      uint32_t h);
typedef void (*cobj_tile_texel_fn)(uint8_t *dst_tile, const uint8_t *src_tile, uint32_t dx, uint32_t dy, uint32_t sx,
                                   uint32_t sy, uint32_t w, uint32_t h);

struct cobj_tile_routines {
    cobj_tile_bulk_fn bulk;
    cobj_tile_rem_fn rem;
};

struct cobj_untile_routines {
    cobj_untile_bulk_fn bulk;
    cobj_untile_rem_fn rem;
};

struct cobj_tile_copy_routines {
    cobj_tile_run_fn bulk; // n texels in stored order
    cobj_tile_copy_rem_fn rem;
};

// Tiling: rows 0-11 for 16 x 16 tiles, rows 12-23 for 4 x 4 tiles, where only
// the 64- and 128-bit copies exist. An empty slot means not handled.
#define COBJ_TILE_TABLE_ROWS 24
extern const cobj_tile_routines cobj_tile_table[COBJ_TILE_TABLE_ROWS];
extern const cobj_untile_routines cobj_untile_table[COBJ_TEXEL_OP_COUNT];
extern const cobj_tile_copy_routines cobj_tile_copy_table[COBJ_TEXEL_OP_COUNT];
extern const cobj_tile_texel_fn cobj_tile_texel_table[COBJ_TEXEL_OP_COUNT];

// Copies a source rectangle that lies in one source tile to a destination
// position whose rectangle may straddle up to four destination tiles.
struct cobj_tile_window_ctx {
    ptrdiff_t dst_tile_row_stride;
    uint32_t dst_texel_bytes;
    cobj_tile_texel_fn routine;
};

void cobj_tile_window_copy(uint8_t *dst_tile, const uint8_t *src_tile, uint32_t dx, uint32_t dy, uint32_t sx,
                           uint32_t sy, uint32_t w, uint32_t h, const cobj_tile_window_ctx *ctx);

// The loops over tiles, with their routines given. `src` and `dst` on the
// linear side point at the rectangle's first texel; on the tiled side `*_base`
// is the plane's first tile and (x, y) the rectangle's block origin in it.
void cobj_tile_to_tiled_run(const cobj_tile_routines *r, uint32_t k, uint32_t src_bytes, uint32_t dst_bytes,
                            uint8_t *dst_base, ptrdiff_t dst_stride, uint32_t dx, uint32_t dy, const uint8_t *src,
                            ptrdiff_t src_stride, uint32_t w, uint32_t h);
void cobj_tile_to_linear_run(const cobj_untile_routines *r, uint32_t k, uint32_t src_bytes, uint32_t dst_bytes,
                             uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src_base, ptrdiff_t src_stride,
                             uint32_t sx, uint32_t sy, uint32_t w, uint32_t h);
// 16 x 16 tiles on both sides with the same in-tile offset.
void cobj_tile_copy_aligned_run(const cobj_tile_copy_routines *r, uint32_t src_bytes, uint32_t dst_bytes,
                                uint8_t *dst_base, ptrdiff_t dst_stride, uint32_t dx, uint32_t dy,
                                const uint8_t *src_base, ptrdiff_t src_stride, uint32_t sx, uint32_t sy, uint32_t w,
                                uint32_t h);
// 16 x 16 tiles on both sides with different in-tile offsets.
void cobj_tile_copy_shifted_run(cobj_tile_texel_fn routine, uint32_t src_bytes, uint32_t dst_bytes, uint8_t *dst_base,
                                ptrdiff_t dst_stride, uint32_t dx, uint32_t dy, const uint8_t *src_base,
                                ptrdiff_t src_stride, uint32_t sx, uint32_t sy, uint32_t w, uint32_t h);

// The same loops with the routines of `op` from the tables. They return 0, or
// 3 when the tables hold no routine for the case (nothing written then).
int cobj_tile_to_tiled(cobj_texel_op op, uint32_t k, uint8_t *dst_base, ptrdiff_t dst_stride, uint32_t dx, uint32_t dy,
                       const uint8_t *src, ptrdiff_t src_stride, uint32_t w, uint32_t h);
int cobj_tile_to_linear(cobj_texel_op op, uint32_t k, uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src_base,
                        ptrdiff_t src_stride, uint32_t sx, uint32_t sy, uint32_t w, uint32_t h);
int cobj_tile_tiled_copy(cobj_texel_op op, uint32_t k, uint8_t *dst_base, ptrdiff_t dst_stride, uint32_t dx,
                         uint32_t dy, const uint8_t *src_base, ptrdiff_t src_stride, uint32_t sx, uint32_t sy,
                         uint32_t w, uint32_t h);

// The tiled pairs of the CPU copy on two views. The caller has chosen the
// class, checked the layouts, orientation and alignment, and reads the square
// tile's log2 size `k` from the tiled side's format. Region and origin count
// blocks: {x, y, z, width, height, depth} and {x, y, z}; only z = 0 and
// depth 1 are handled here. Returns 0 or 3, before any write.
enum cobj_tile_direction {
    COBJ_TILE_LINEAR_TO_TILED,
    COBJ_TILE_TILED_TO_LINEAR,
    COBJ_TILE_TILED_TO_TILED,
};

int cobj_tile_image_copy(cobj_tile_direction dir, cobj_texel_op op, uint32_t k, const cobj_host_image *dst,
                         const uint32_t dst_origin[3], const cobj_host_image *src, const uint32_t src_region[6]);

// Kernels. Whole-tile kernels of the raw copies, by bits per block: they
// write (tiling) or read (untiling) the tile strictly in stored order.
void cobj_tile_kernel_tile_8(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_tile_16(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_tile_24(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_tile_32(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_tile_48(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_tile_64(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_tile_96(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_tile_128(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
// RGB widened to RGBA (the table's slot takes the SSSE3 form on x86 where
// the processor has it; both give the scalar routine's bytes).
void cobj_tile_kernel_tile_rgb_to_rgba(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
#if defined(__SSE2__)
void cobj_tile_kernel_tile_rgb_to_rgba_ssse3(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
#endif
// 4 x 4-block tiles of compressed formats.
void cobj_tile_kernel_tile4_64(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_tile4_128(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);

#if defined(__SSE2__)
// The tables' 32-bit kernels on x86; the portable ones above (and the scalar
// routines for the R/B exchange and the alpha fill) give the same bytes. The
// AVX2 forms are chosen at run time where the processor has AVX2.
void cobj_tile_kernel_tile_32_sse2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_untile_32_sse2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
void cobj_tile_kernel_tile_swap_rb_sse2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_untile_swap_rb_sse2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
void cobj_tile_kernel_tile_fill_alpha_sse2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_untile_fill_alpha_sse2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
void cobj_tile_kernel_tile_32_avx2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_untile_32_avx2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
void cobj_tile_kernel_tile_swap_rb_avx2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_untile_swap_rb_avx2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
void cobj_tile_kernel_tile_fill_alpha_avx2(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_kernel_untile_fill_alpha_avx2(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
#endif

void cobj_tile_kernel_untile_8(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
void cobj_tile_kernel_untile_16(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
void cobj_tile_kernel_untile_24(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
void cobj_tile_kernel_untile_32(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
void cobj_tile_kernel_untile_48(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
void cobj_tile_kernel_untile_64(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
void cobj_tile_kernel_untile_96(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);
void cobj_tile_kernel_untile_128(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride);

// Bulk routines of the linear copies for the 8-bit RGBA classes and the
// 32-bit copy. Plain and mirrored take n, a positive multiple of 16; mirrored
// writes source texel i to dst - i texels. The block kernels move one 8 x 8
// block: source texel (i, j) goes to dst + i * dst_step + j * texel bytes
// (transposed) or - j * texel bytes (transposed-reversed).
void cobj_tile_row_plain_0(uint8_t *dst, const uint8_t *src, size_t n);
void cobj_tile_row_plain_1(uint8_t *dst, const uint8_t *src, size_t n);
void cobj_tile_row_plain_2(uint8_t *dst, const uint8_t *src, size_t n);
void cobj_tile_row_mirror_0(uint8_t *dst, const uint8_t *src, size_t n);
void cobj_tile_row_mirror_1(uint8_t *dst, const uint8_t *src, size_t n);
void cobj_tile_row_mirror_2(uint8_t *dst, const uint8_t *src, size_t n);
void cobj_tile_row_mirror_4(uint8_t *dst, const uint8_t *src, size_t n);
void cobj_tile_block_transpose_0(uint8_t *dst, ptrdiff_t dst_step, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_block_transpose_1(uint8_t *dst, ptrdiff_t dst_step, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_block_transpose_2(uint8_t *dst, ptrdiff_t dst_step, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_block_transpose_4(uint8_t *dst, ptrdiff_t dst_step, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_block_transpose_rev_0(uint8_t *dst, ptrdiff_t dst_step, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_block_transpose_rev_1(uint8_t *dst, ptrdiff_t dst_step, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_block_transpose_rev_2(uint8_t *dst, ptrdiff_t dst_step, const uint8_t *src, ptrdiff_t src_stride);
void cobj_tile_block_transpose_rev_4(uint8_t *dst, ptrdiff_t dst_step, const uint8_t *src, ptrdiff_t src_stride);

// The plain bulk routine of every class (n texels, n a positive multiple of
// 16): the vector kernels above for 0-2, a loop for 3, a memory copy for the
// raw copies. Tile-to-tile copies of whole tiles run through it.
extern const cobj_tile_run_fn cobj_tile_plain_bulk[COBJ_TEXEL_OP_COUNT];

#endif
