// The tiled pairs of a copy between two CPU views: pitches become byte
// strides and the linear side's start is resolved here, the tiled side keeps
// its block origin for the loops.

#include "surfaces/vexa_cobj_tile.h"

static uint8_t *cobjp_tile_image_base(const cobj_host_image *img)
{
    return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(img->base));
}

int cobj_tile_image_copy(cobj_tile_direction dir, cobj_texel_op op, uint32_t k, const cobj_host_image *dst,
                         const uint32_t dst_origin[3], const cobj_host_image *src, const uint32_t src_region[6])
{
    if ((uint32_t)op >= COBJ_TEXEL_OP_COUNT)
        return 3;
    // Single two-dimensional slices only, and whole-byte row pitches.
    if (src_region[2] != 0 || dst_origin[2] != 0 || src_region[5] != 1)
        return 3;
    if (src->row_pitch % 8 != 0 || dst->row_pitch % 8 != 0)
        return 3;
    uint32_t sx = src_region[0], sy = src_region[1], w = src_region[3], h = src_region[4];
    uint32_t dx = dst_origin[0], dy = dst_origin[1];
    ptrdiff_t ss = src->row_pitch / 8;
    ptrdiff_t ds = dst->row_pitch / 8;
    uint8_t *sbase = cobjp_tile_image_base(src);
    uint8_t *dbase = cobjp_tile_image_base(dst);
    ptrdiff_t sb = cobj_texel_op_src_bytes[op];
    ptrdiff_t db = cobj_texel_op_dst_bytes[op];

    switch (dir) {
    case COBJ_TILE_LINEAR_TO_TILED:
        return cobj_tile_to_tiled(op, k, dbase, ds, dx, dy, sbase + (ptrdiff_t)sy * ss + (ptrdiff_t)sx * sb, ss, w, h);
    case COBJ_TILE_TILED_TO_LINEAR:
        return cobj_tile_to_linear(op, k, dbase + (ptrdiff_t)dy * ds + (ptrdiff_t)dx * db, ds, sbase, ss, sx, sy, w, h);
    case COBJ_TILE_TILED_TO_TILED:
        return cobj_tile_tiled_copy(op, k, dbase, ds, dx, dy, sbase, ss, sx, sy, w, h);
    }
    return 3;
}
