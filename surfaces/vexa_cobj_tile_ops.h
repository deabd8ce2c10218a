/*
 * Defines what happens to one texel of a class, as a transfer from sb source bytes to db
 * destination bytes, and builds scalar loops on it that are instantiated per class. Linear sides
 * are addressed by a row stride or a running offset, tiled sides through cobj_tile_index, which
 * turns y * 16 + x into a position counted in texels. That position is scaled by sb where the
 * tiled side is read and by db where it is written. The loops check no bounds, so callers must
 * keep a rectangle inside one 16 x 16 tile.
 */
#ifndef VEXA_COBJ_TILE_OPS_H
#define VEXA_COBJ_TILE_OPS_H

// Internal: the per-texel operation of each class and the scalar routines
// built from it. The scalar routines are the reference every kernel matches.

#include <string.h>

#include "surfaces/vexa_cobj_tile.h"

// Has no general definition, so using a class without a specialisation stops the build.
template <int C> struct cobjp_texel_op;

template <> struct cobjp_texel_op<COBJ_TEXEL_OP_SWAP_RB> {
    static constexpr uint32_t sb = 4, db = 4;
    static inline void apply(uint8_t *d, const uint8_t *s)
    {
        // The texel is assembled in a temporary before it is stored, so d may equal s: bytes 10 20
        // 30 40 become 30 20 10 40.
        uint8_t t[4] = {s[2], s[1], s[0], s[3]};
        memcpy(d, t, 4);
    }
};

template <> struct cobjp_texel_op<COBJ_TEXEL_OP_FILL_ALPHA> {
    static constexpr uint32_t sb = 4, db = 4;
    static inline void apply(uint8_t *d, const uint8_t *s)
    {
        uint8_t t[4] = {s[0], s[1], s[2], 0xFF};
        memcpy(d, t, 4);
    }
};

template <> struct cobjp_texel_op<COBJ_TEXEL_OP_RGB_TO_RGBA> {
    // Exactly three bytes are read, so the last texel of a packed row does not reach past its end.
    static constexpr uint32_t sb = 3, db = 4;
    static inline void apply(uint8_t *d, const uint8_t *s)
    {
        uint8_t t[4] = {s[0], s[1], s[2], 0xFF};
        memcpy(d, t, 4);
    }
};

template <> struct cobjp_texel_op<COBJ_TEXEL_OP_RGBA_TO_RGB> {
    static constexpr uint32_t sb = 4, db = 3;
    // Three bytes are written, not four, because the fourth would fall on the neighbouring texel
    // of a packed destination.
    static inline void apply(uint8_t *d, const uint8_t *s) { memcpy(d, s, 3); }
};

template <uint32_t N> struct cobjp_texel_copy {
    static constexpr uint32_t sb = N, db = N;
    static inline void apply(uint8_t *d, const uint8_t *s) { memcpy(d, s, N); }
};

template <> struct cobjp_texel_op<COBJ_TEXEL_OP_COPY32> : cobjp_texel_copy<4> {
};
template <> struct cobjp_texel_op<COBJ_TEXEL_OP_COPY8> : cobjp_texel_copy<1> {
};
template <> struct cobjp_texel_op<COBJ_TEXEL_OP_COPY16> : cobjp_texel_copy<2> {
};
template <> struct cobjp_texel_op<COBJ_TEXEL_OP_COPY24> : cobjp_texel_copy<3> {
};
template <> struct cobjp_texel_op<COBJ_TEXEL_OP_COPY48> : cobjp_texel_copy<6> {
};
template <> struct cobjp_texel_op<COBJ_TEXEL_OP_COPY64> : cobjp_texel_copy<8> {
};
template <> struct cobjp_texel_op<COBJ_TEXEL_OP_COPY96> : cobjp_texel_copy<12> {
};
template <> struct cobjp_texel_op<COBJ_TEXEL_OP_COPY128> : cobjp_texel_copy<16> {
};

// Scalar whole 16 x 16 tile, tiling.
template <int C> void cobjp_tile_scalar_bulk(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride)
{
    using op = cobjp_texel_op<C>;
    // In the kernels' stored order texel (1, 1) comes third, so table entry 17 is 2. For RGB to
    // RGBA it is read at byte 3 of row 1 and written at byte 8 of the tile.
    for (uint32_t y = 0; y < 16; y++) {
        const uint8_t *row = src + (ptrdiff_t)y * src_stride;
        for (uint32_t x = 0; x < 16; x++)
            op::apply(tile + cobj_tile_index[y * 16 + x] * op::db, row + x * op::sb);
    }
}

template <int C>
void cobjp_tile_scalar_rem(uint8_t *tile, const uint8_t *src, ptrdiff_t src_stride, uint32_t x0, uint32_t y0,
                           uint32_t w, uint32_t h)
{
    using op = cobjp_texel_op<C>;
    // src points at the rectangle's first texel but tile at the tile's start, so x0 and y0 enter
    // the lookup alone. x0 + w and y0 + h must not exceed 16: column 16 would pick up the next
    // row's entries.
    for (uint32_t j = 0; j < h; j++) {
        const uint8_t *row = src + (ptrdiff_t)j * src_stride;
        for (uint32_t i = 0; i < w; i++)
            op::apply(tile + cobj_tile_index[(y0 + j) * 16 + x0 + i] * op::db, row + i * op::sb);
    }
}

template <int C> void cobjp_untile_scalar_bulk(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride)
{
    using op = cobjp_texel_op<C>;
    for (uint32_t y = 0; y < 16; y++) {
        uint8_t *row = dst + (ptrdiff_t)y * dst_stride;
        for (uint32_t x = 0; x < 16; x++)
            op::apply(row + x * op::db, tile + cobj_tile_index[y * 16 + x] * op::sb);
    }
}

template <int C>
void cobjp_untile_scalar_rem(uint8_t *dst, const uint8_t *tile, ptrdiff_t dst_stride, uint32_t x0, uint32_t y0,
                             uint32_t w, uint32_t h)
{
    using op = cobjp_texel_op<C>;
    for (uint32_t j = 0; j < h; j++) {
        uint8_t *row = dst + (ptrdiff_t)j * dst_stride;
        for (uint32_t i = 0; i < w; i++)
            op::apply(row + i * op::db, tile + cobj_tile_index[(y0 + j) * 16 + x0 + i] * op::sb);
    }
}

template <int C>
void cobjp_tile_copy_scalar_rem(uint8_t *dst_tile, const uint8_t *src_tile, uint32_t x0, uint32_t y0, uint32_t w,
                                uint32_t h)
{
    using op = cobjp_texel_op<C>;
    for (uint32_t j = 0; j < h; j++)
        for (uint32_t i = 0; i < w; i++) {
            // One position serves both tiles, which is why this routine suits only copies with
            // equal in-tile offsets.
            uint32_t p = cobj_tile_index[(y0 + j) * 16 + x0 + i];
            op::apply(dst_tile + p * op::db, src_tile + p * op::sb);
        }
}

template <int C>
void cobjp_tile_copy_scalar_texel(uint8_t *dst_tile, const uint8_t *src_tile, uint32_t dx, uint32_t dy, uint32_t sx,
                                  uint32_t sy, uint32_t w, uint32_t h)
{
    using op = cobjp_texel_op<C>;
    // Source and destination positions are looked up separately, so the offsets may differ, but
    // both windows must fit within their own tile.
    for (uint32_t j = 0; j < h; j++)
        for (uint32_t i = 0; i < w; i++)
            op::apply(dst_tile + cobj_tile_index[(dy + j) * 16 + dx + i] * op::db,
                      src_tile + cobj_tile_index[(sy + j) * 16 + sx + i] * op::sb);
}

// A run of n texels in order, the plain linear routine.
template <int C> void cobjp_run_scalar(uint8_t *dst, const uint8_t *src, size_t n)
{
    using op = cobjp_texel_op<C>;
    for (size_t i = 0; i < n; i++)
        op::apply(dst + i * op::db, src + i * op::sb);
}

#endif
