// Loops over the tiles a rectangle touches. Whole tiles go to the bulk
// routines, the partial tiles at the edges to the remainder routines, so the
// kernels never see an edge. Pointers are formed only for the tiles and rows
// actually passed on: stepping past the last one would leave the caller's
// buffer.

#include "surfaces/vexa_cobj_tile.h"

namespace {

// One row of tiles, `hh` rows high from in-tile row y0, between a linear and a
// tiled side; `bulk_ok` when the row covers whole tiles vertically.
template <class TP, class LP, class Rem, class Bulk>
void cobjp_tile_strip(const cobj_tile_span &s, uint32_t t, uint32_t ox, uint32_t y0, uint32_t hh, bool bulk_ok,
                      TP tiled, ptrdiff_t tile_bytes, LP lin, uint32_t lin_bytes, Rem rem, Bulk bulk)
{
    // The two offsets advance at different rates. The tiled one moves on by a complete tile even
    // after a partial head, because `tiled` points at a tile's first byte and the remainder
    // routine gets the in-tile position separately; the linear one moves by just the texels
    // consumed. With 4-byte texels, 16 x 16 tiles and a head of 11, `to` becomes 1024 and `lo`
    // becomes 44.
    ptrdiff_t to = 0, lo = 0;
    if (s.head_w != 0) {
        rem(tiled, lin, ox, y0, s.head_w, hh);
        to += tile_bytes;
        lo += (ptrdiff_t)s.head_w * lin_bytes;
    }
    for (uint32_t i = 0; i < s.whole_x; i++) {
        // A tile that is whole in width still goes to the remainder routine when the strip covers
        // part of its height, as a bulk call would also transfer rows outside the rectangle.
        if (bulk_ok)
            bulk(tiled + to, lin + lo);
        else
            rem(tiled + to, lin + lo, 0, y0, t, hh);
        to += tile_bytes;
        lo += (ptrdiff_t)t * lin_bytes;
    }
    if (s.tail_w != 0)
        rem(tiled + to, lin + lo, 0, y0, s.tail_w, hh);
}

// The rectangle at block (x, y) of the tiled side, row by row of tiles.
template <class TP, class LP, class Rem, class Bulk>
void cobjp_tile_walk(uint32_t k, TP tiled_base, ptrdiff_t tiled_stride, uint32_t tiled_bytes, uint32_t x, uint32_t y,
                     LP lin, ptrdiff_t lin_stride, uint32_t lin_bytes, uint32_t w, uint32_t h, Rem rem, Bulk bulk)
{
    // The pointer types are template parameters so that one walk serves tiling and untiling, with
    // const on whichever side is read. Both callables take the tiled pointer first, whatever the
    // direction.
    uint32_t t = 1u << k;
    uint32_t mask = t - 1;
    // A tile holds t * t texels, hence the shift by 2 * k: 4-byte texels give 1024 bytes at k = 4,
    // and 16-byte texels give 256 at k = 2.
    ptrdiff_t tile_bytes = (ptrdiff_t)tiled_bytes << (2 * k);
    // tiled_stride is the distance between rows of tiles, not rows of texels. At k = 4, block (37,
    // 20) lies in tile column 2 of tile row 1, with ox = 5 and oy = 4.
    TP tiled = tiled_base + (ptrdiff_t)(y >> k) * tiled_stride + (ptrdiff_t)(x >> k) * tile_bytes;
    uint32_t ox = x & mask;
    uint32_t oy = y & mask;
    cobj_tile_span s;
    // The split is taken at the tiled side's offsets, since tile borders exist on that side alone;
    // the linear side follows by the number of texels covered.
    cobj_tile_span_split(&s, ox, oy, w, h, k);

    ptrdiff_t to = 0, lo = 0;
    if (s.head_h != 0) {
        cobjp_tile_strip(s, t, ox, oy, s.head_h, false, tiled, tile_bytes, lin, lin_bytes, rem, bulk);
        // The head uses up one row of tiles however few texel rows it had, while the linear side
        // moves down by exactly those rows.
        to += tiled_stride;
        lo += (ptrdiff_t)s.head_h * lin_stride;
    }
    for (uint32_t j = 0; j < s.whole_y; j++) {
        // In-tile rows now start at 0, but ox is still passed because the partial left column
        // recurs in every row of tiles.
        cobjp_tile_strip(s, t, ox, 0, t, true, tiled + to, tile_bytes, lin + lo, lin_bytes, rem, bulk);
        to += tiled_stride;
        lo += (ptrdiff_t)t * lin_stride;
    }
    if (s.tail_h != 0)
        cobjp_tile_strip(s, t, ox, 0, s.tail_h, false, tiled + to, tile_bytes, lin + lo, lin_bytes, rem, bulk);
}

} // namespace

void cobj_tile_to_tiled_run(const cobj_tile_routines *r, uint32_t k, uint32_t src_bytes, uint32_t dst_bytes,
                            uint8_t *dst_base, ptrdiff_t dst_stride, uint32_t dx, uint32_t dy, const uint8_t *src,
                            ptrdiff_t src_stride, uint32_t w, uint32_t h)
{
    cobjp_tile_walk(
        k, dst_base, dst_stride, dst_bytes, dx, dy, src, src_stride, src_bytes, w, h,
        [&](uint8_t *tile, const uint8_t *lin, uint32_t x0, uint32_t y0, uint32_t rw, uint32_t rh) {
            // The walk hands over positions and sizes but no stride, so the linear stride is
            // captured here.
            r->rem(tile, lin, src_stride, x0, y0, rw, rh);
        },
        [&](uint8_t *tile, const uint8_t *lin) { r->bulk(tile, lin, src_stride); });
}

void cobj_tile_to_linear_run(const cobj_untile_routines *r, uint32_t k, uint32_t src_bytes, uint32_t dst_bytes,
                             uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src_base, ptrdiff_t src_stride,
                             uint32_t sx, uint32_t sy, uint32_t w, uint32_t h)
{
    cobjp_tile_walk(
        k, src_base, src_stride, src_bytes, sx, sy, dst, dst_stride, dst_bytes, w, h,
        [&](const uint8_t *tile, uint8_t *lin, uint32_t x0, uint32_t y0, uint32_t rw, uint32_t rh) {
            // The untiling routines take their destination first, so the walk's tiled-then-linear
            // arguments are exchanged.
            r->rem(lin, tile, dst_stride, x0, y0, rw, rh);
        },
        [&](const uint8_t *tile, uint8_t *lin) { r->bulk(lin, tile, dst_stride); });
}

namespace {

// One row of tiles of an aligned tile-to-tile copy with remainder calls only.
void cobjp_tile_copy_strip(const cobj_tile_copy_routines *r, const cobj_tile_span &s, uint32_t ox, uint32_t y0,
                           uint32_t hh, uint8_t *dst, ptrdiff_t dtb, const uint8_t *src, ptrdiff_t stb)
{
    // Serves the rows of tiles that the rectangle covers in part. Both sides step one tile per
    // segment, but by different byte counts when the texel sizes differ, such as 768 and 1024 for
    // 3-byte to 4-byte texels.
    ptrdiff_t d = 0, so = 0;
    if (s.head_w != 0) {
        r->rem(dst, src, ox, y0, s.head_w, hh);
        d += dtb;
        so += stb;
    }
    for (uint32_t i = 0; i < s.whole_x; i++) {
        r->rem(dst + d, src + so, 0, y0, 16, hh);
        d += dtb;
        so += stb;
    }
    if (s.tail_w != 0)
        r->rem(dst + d, src + so, 0, y0, s.tail_w, hh);
}

} // namespace

// Requires both rectangles to start at the same in-tile position. Tile borders then coincide, so a
// single split, taken from the destination offsets, serves both sides, and the bulk routine needs
// a texel count but no coordinates.
void cobj_tile_copy_aligned_run(const cobj_tile_copy_routines *r, uint32_t src_bytes, uint32_t dst_bytes,
                                uint8_t *dst_base, ptrdiff_t dst_stride, uint32_t dx, uint32_t dy,
                                const uint8_t *src_base, ptrdiff_t src_stride, uint32_t sx, uint32_t sy, uint32_t w,
                                uint32_t h)
{
    ptrdiff_t dtb = (ptrdiff_t)dst_bytes * 256;
    ptrdiff_t stb = (ptrdiff_t)src_bytes * 256;
    uint8_t *dst = dst_base + (ptrdiff_t)(dy >> 4) * dst_stride + (ptrdiff_t)(dx >> 4) * dtb;
    const uint8_t *src = src_base + (ptrdiff_t)(sy >> 4) * src_stride + (ptrdiff_t)(sx >> 4) * stb;
    uint32_t ox = dx & 15;
    uint32_t oy = dy & 15;
    cobj_tile_span s;
    cobj_tile_span_split(&s, ox, oy, w, h, 4);

    ptrdiff_t d = 0, so = 0;
    if (s.head_h != 0) {
        cobjp_tile_copy_strip(r, s, ox, oy, s.head_h, dst, dtb, src, stb);
        d += dst_stride;
        so += src_stride;
    }
    // Whole tiles of a row are consecutive in memory; when the rows of tiles
    // are too, every whole tile of the rectangle is one run.
    bool one_run = s.head_w == 0 && s.tail_w == 0 && s.whole_x != 0 && s.whole_y != 0 && dst_stride >= 0 &&
                   src_stride >= 0 && dst_stride == (ptrdiff_t)s.whole_x * dtb &&
                   src_stride == (ptrdiff_t)s.whole_x * stb;
    // With four whole tiles across and a 3-byte to 4-byte operation, the strides must be exactly
    // 3072 and 4096 bytes; a larger stride leaves bytes between the rows that are not part of the
    // rectangle. The count is in texels, 256 a tile, and is widened to size_t before the
    // multiplication.
    if (one_run) {
        r->bulk(dst + d, src + so, (size_t)s.whole_x * s.whole_y * 256);
        d += (ptrdiff_t)s.whole_y * dst_stride;
        so += (ptrdiff_t)s.whole_y * src_stride;
    } else {
        for (uint32_t j = 0; j < s.whole_y; j++) {
            // Column steps work on copies, so the advance to the next row of tiles starts from the
            // row's beginning whichever segments were present.
            ptrdiff_t dd = d, ss = so;
            if (s.head_w != 0) {
                r->rem(dst + dd, src + ss, ox, 0, s.head_w, 16);
                dd += dtb;
                ss += stb;
            }
            // A narrow rectangle may touch tiles without covering one in full width; the test
            // avoids a bulk call with a count of zero.
            if (s.whole_x != 0) {
                r->bulk(dst + dd, src + ss, (size_t)s.whole_x * 256);
                dd += (ptrdiff_t)s.whole_x * dtb;
                ss += (ptrdiff_t)s.whole_x * stb;
            }
            if (s.tail_w != 0)
                r->rem(dst + dd, src + ss, 0, 0, s.tail_w, 16);
            d += dst_stride;
            so += src_stride;
        }
    }
    if (s.tail_h != 0)
        cobjp_tile_copy_strip(r, s, ox, 0, s.tail_h, dst + d, dtb, src + so, stb);
}

// Handles rectangles whose in-tile positions differ. The work is cut along source tile borders, so
// a segment reads from one source tile but may land across up to four destination tiles.
void cobj_tile_copy_shifted_run(cobj_tile_texel_fn routine, uint32_t src_bytes, uint32_t dst_bytes, uint8_t *dst_base,
                                ptrdiff_t dst_stride, uint32_t dx, uint32_t dy, const uint8_t *src_base,
                                ptrdiff_t src_stride, uint32_t sx, uint32_t sy, uint32_t w, uint32_t h)
{
    ptrdiff_t dtb = (ptrdiff_t)dst_bytes * 256;
    ptrdiff_t stb = (ptrdiff_t)src_bytes * 256;
    uint8_t *dst = dst_base + (ptrdiff_t)(dy >> 4) * dst_stride + (ptrdiff_t)(dx >> 4) * dtb;
    const uint8_t *src = src_base + (ptrdiff_t)(sy >> 4) * src_stride + (ptrdiff_t)(sx >> 4) * stb;
    uint32_t sox = sx & 15, soy = sy & 15;
    uint32_t dox = dx & 15, doy = dy & 15;
    // Where a segment starting at source column (row) 0 lands in its tile.
    uint32_t land_x = (dox - sox) & 15;
    // The unsigned subtraction may wrap, and the mask brings it back into 0 to 15: source row 10
    // landing at row 2 gives (2 - 10) & 15 = 8.
    uint32_t land_y = (doy - soy) & 15;
    cobj_tile_span s;
    cobj_tile_span_split(&s, sox, soy, w, h, 4);
    cobj_tile_window_ctx ctx = {dst_stride, dst_bytes, routine};

    // Segments of one row of source tiles: source rows y0.., hh high, landing at
    // destination row ly of the tiles at dst_row.
    auto strip = [&](ptrdiff_t d_row, ptrdiff_t s_row, uint32_t y0, uint32_t hh, uint32_t ly) {
        ptrdiff_t d = d_row, so = s_row;
        if (s.head_w != 0) {
            cobj_tile_window_copy(dst + d, src + so, dox, ly, sox, y0, s.head_w, hh, &ctx);
            // The destination moves on only if the head reached the end of its tile. Landing at
            // column 2 with 6 texels ends at column 8 of the same tile, so d stays; landing at
            // column 10 with 14 texels ends at column 8 of the next one, so d steps. In both cases
            // the next segment starts at land_x = 8.
            if (16 - dox <= s.head_w)
                d += dtb;
            so += stb;
        }
        for (uint32_t i = 0; i < s.whole_x; i++) {
            // A 16-wide segment ends land_x texels into the following destination tile, so one
            // step on each side per source tile keeps land_x constant.
            cobj_tile_window_copy(dst + d, src + so, land_x, ly, 0, y0, 16, hh, &ctx);
            d += dtb;
            so += stb;
        }
        if (s.tail_w != 0)
            cobj_tile_window_copy(dst + d, src + so, land_x, ly, 0, y0, s.tail_w, hh, &ctx);
    };

    ptrdiff_t d = 0, so = 0;
    if (s.head_h != 0) {
        strip(d, so, soy, s.head_h, doy);
        // The same test for rows. A head of 6 rows landing at row 10 fills its tile exactly, so d
        // moves down and land_y is 0.
        if (16 - doy <= s.head_h)
            d += dst_stride;
        so += src_stride;
    }
    for (uint32_t j = 0; j < s.whole_y; j++) {
        strip(d, so, 0, 16, land_y);
        d += dst_stride;
        so += src_stride;
    }
    if (s.tail_h != 0)
        strip(d, so, 0, s.tail_h, land_y);
}

int cobj_tile_to_tiled(cobj_texel_op op, uint32_t k, uint8_t *dst_base, ptrdiff_t dst_stride, uint32_t dx, uint32_t dy,
                       const uint8_t *src, ptrdiff_t src_stride, uint32_t w, uint32_t h)
{
    // The cast lets one comparison reject negative values of op too. It has to precede the table
    // lookups, which op indexes directly.
    if ((uint32_t)op >= COBJ_TEXEL_OP_COUNT || (k != 4 && k != 2))
        return 3;
    // The entries for 4 x 4 tiles sit twelve places after those for 16 x 16 tiles, in the same
    // order of operations.
    const cobj_tile_routines *r = &cobj_tile_table[k == 2 ? 12 + op : op];
    // Both routines are required whatever the rectangle's shape, so an unsupported operation
    // returns 3 before anything is written.
    if (r->bulk == nullptr || r->rem == nullptr)
        return 3;
    cobj_tile_to_tiled_run(r, k, cobj_texel_op_src_bytes[op], cobj_texel_op_dst_bytes[op], dst_base, dst_stride, dx, dy,
                           src, src_stride, w, h);
    return 0;
}

int cobj_tile_to_linear(cobj_texel_op op, uint32_t k, uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src_base,
                        ptrdiff_t src_stride, uint32_t sx, uint32_t sy, uint32_t w, uint32_t h)
{
    // Untiling accepts 16 x 16 tiles alone; k = 2 is valid for cobj_tile_to_tiled but returns 3
    // here.
    if ((uint32_t)op >= COBJ_TEXEL_OP_COUNT || k != 4)
        return 3;
    const cobj_untile_routines *r = &cobj_untile_table[op];
    if (r->bulk == nullptr || r->rem == nullptr)
        return 3;
    cobj_tile_to_linear_run(r, k, cobj_texel_op_src_bytes[op], cobj_texel_op_dst_bytes[op], dst, dst_stride, src_base,
                            src_stride, sx, sy, w, h);
    return 0;
}

int cobj_tile_tiled_copy(cobj_texel_op op, uint32_t k, uint8_t *dst_base, ptrdiff_t dst_stride, uint32_t dx,
                         uint32_t dy, const uint8_t *src_base, ptrdiff_t src_stride, uint32_t sx, uint32_t sy,
                         uint32_t w, uint32_t h)
{
    if ((uint32_t)op >= COBJ_TEXEL_OP_COUNT || k != 4)
        return 3;
    uint32_t sb = cobj_texel_op_src_bytes[op];
    uint32_t db = cobj_texel_op_dst_bytes[op];
    // Only the in-tile offsets matter: dx = 21 and sx = 5 agree, as both give 5, whereas dx = 20
    // and sx = 5 take the shifted path. Both axes must agree.
    if ((dx & 15) == (sx & 15) && (dy & 15) == (sy & 15)) {
        const cobj_tile_copy_routines *r = &cobj_tile_copy_table[op];
        if (r->bulk == nullptr || r->rem == nullptr)
            return 3;
        cobj_tile_copy_aligned_run(r, sb, db, dst_base, dst_stride, dx, dy, src_base, src_stride, sx, sy, w, h);
        return 0;
    }
    // The shifted path has its own table, so an operation's support is checked separately for each
    // path.
    cobj_tile_texel_fn routine = cobj_tile_texel_table[op];
    if (routine == nullptr)
        return 3;
    cobj_tile_copy_shifted_run(routine, sb, db, dst_base, dst_stride, dx, dy, src_base, src_stride, sx, sy, w, h);
    return 0;
}
