// The fast path of CPU copies: picks a texel operation, checks layouts,
// orientation and alignment before the first write, then runs rows or 8 x 8
// blocks through the routine tables (linear on both sides) or hands the pair
// to the tile loops.

#include "surfaces/vexa_cobj_texel_internal.h"

namespace {

// Moves one 2D region by a texel operation chosen from the two formats. The destination's pitches
// decide the orientation, and the checks that can refuse come before the linear loops start
// writing. Linear pairs are packed into a job and cut into runs of 16 texels or blocks of 8 x 8
// with remainders, which the routine tables handle. Pairs with a tiled side go to the tile copy
// and must be in normal orientation. A result of 3 lets the caller try another method.
enum cobjp_orientation { NORMAL, MIRRORED, TRANSPOSED, TRANSPOSED_REV };

uint8_t *cobjp_ptr(uint64_t base)
{
    return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(base));
}

// Alignment in bytes of {source, destination} base and row pitch, by class
// and direction.
void cobjp_alignment(int op, cobj_tile_direction dir, bool linear, uint32_t *sa, uint32_t *da)
{
    *sa = *da = 1;
    // Copies between two linear or two tiled views work at byte alignment.
    if (linear || dir == COBJ_TILE_TILED_TO_TILED)
        return;
    switch (op) {
    case 3:
    case 7:
    case 8:
    case 10:
        return;
    case 11:
        *sa = *da = 4;
        return;
    default:
        // The remaining operations ask 4 bytes of the tiled side only; the linear side may start
        // at any byte.
        if (dir == COBJ_TILE_LINEAR_TO_TILED)
            *da = 4;
        else
            *sa = 4;
        return;
    }
}

bool cobjp_aligned(const cobj_host_image *img, uint32_t a)
{
    // The row pitch is in bits, hence 8 * a. Even a = 1 demands whole bytes per row, which the
    // later divisions by 8 rely on.
    return img->base % a == 0 && img->row_pitch % (int32_t)(8 * a) == 0;
}

} // namespace

void cobjp_texel_run_plain(const cobjp_texel_linear_job &j, const cobj_texel_run_routines &r)
{
    const uint8_t *s = j.src;
    uint8_t *d = j.dbase + (ptrdiff_t)j.dy * j.drs + (ptrdiff_t)j.dx * j.db;
    // The counts are 64-bit because joining the rows multiplies them: 65536 x 65536 texels would
    // overflow 32 bits.
    uint64_t w = j.w, h = j.h;
    // Packed rows on both sides make one run.
    if (j.srs == j.sb * (ptrdiff_t)w && j.drs == j.db * (ptrdiff_t)w) {
        w *= h;
        h = 1;
    }
    // The bulk routine takes only positive multiples of 16 and the remainder routine at least one
    // texel, so both calls are guarded. A width of 37 gives a bulk of 32 and a remainder of 5.
    uint64_t bulk = w & ~(uint64_t)15;
    for (uint64_t y = 0; y < h; y++) {
        if (bulk)
            r.bulk(d, s, bulk);
        if (w > bulk)
            r.rem(d + (ptrdiff_t)bulk * j.db, s + (ptrdiff_t)bulk * j.sb, w - bulk);
        s += j.srs;
        d += j.drs;
    }
}

void cobjp_texel_run_mirrored(const cobjp_texel_linear_job &j, const cobj_texel_run_routines &r)
{
    const uint8_t *s = j.src;
    // Destination x grows towards lower addresses, so the origin and the remainder's offset are
    // subtracted, while the source is still read forwards.
    uint8_t *d = j.dbase + (ptrdiff_t)j.dy * j.drs - (ptrdiff_t)j.dx * j.db;
    uint64_t bulk = j.w & ~15u;
    for (uint32_t y = 0; y < j.h; y++) {
        if (bulk)
            r.bulk(d, s, bulk);
        if (j.w > bulk)
            r.rem(d - (ptrdiff_t)bulk * j.db, s + (ptrdiff_t)bulk * j.sb, j.w - bulk);
        s += j.srs;
        d += j.drs;
    }
}

// `band` is the destination's move per 8 source rows: +8 or -8 texels.
void cobjp_texel_run_transposed(const cobjp_texel_linear_job &j, const cobj_texel_block_routines &r, uint8_t *d,
                                ptrdiff_t band)
{
    const uint8_t *s = j.src;
    // A 20 x 10 region has wb = 2, wr = 4, hb = 1 and hr = 2: two full blocks and a 4 x 8
    // remainder, then two 8 x 2 pieces and a 4 x 2 corner.
    uint32_t wb = j.w / 8, hb = j.h / 8, wr = j.w % 8, hr = j.h % 8;
    for (uint32_t by = 0; by < hb; by++) {
        const uint8_t *sr = s;
        uint8_t *dr = d;
        for (uint32_t bx = 0; bx < wb; bx++) {
            r.bulk(dr, j.dstep, sr, j.srs);
            // Eight texels along a source row move the destination by eight element steps; eight
            // source rows move it by `band`.
            sr += 8 * j.sb;
            dr += 8 * j.dstep;
        }
        if (wr)
            r.rem(dr, j.dstep, sr, j.srs, wr, 8);
        s += 8 * j.srs;
        d += band;
    }
    if (hr) {
        const uint8_t *sr = s;
        uint8_t *dr = d;
        for (uint32_t bx = 0; bx < wb; bx++) {
            r.rem(dr, j.dstep, sr, j.srs, 8, hr);
            sr += 8 * j.sb;
            dr += 8 * j.dstep;
        }
        if (wr)
            r.rem(dr, j.dstep, sr, j.srs, wr, hr);
    }
}

int cobj_texel_copy_fast(const cobj_host_image *dst, const uint32_t dst_origin[3], const cobj_host_image *src,
                         const uint32_t region[6])
{
    if (cobj_format_is_yuv(&src->format) || cobj_format_is_yuv(&dst->format))
        return 3;
    // Only the first slice is handled; volumes and other slices are left to the caller's next
    // methods.
    if (region[2] != 0 || dst_origin[2] != 0 || region[5] != 1)
        return 3;
    int op = cobj_texel_class_for_formats(&dst->format, &src->format);
    if (op < 0)
        return 3;

    uint32_t sl = cobj_format_layout(src->format), dl = cobj_format_layout(dst->format);
    bool s_linear = sl == COBJ_LAYOUT_LINEAR, d_linear = dl == COBJ_LAYOUT_LINEAR;
    if ((!s_linear && sl != COBJ_LAYOUT_TILED) || (!d_linear && dl != COBJ_LAYOUT_TILED))
        return 3;
    // A pair with two linear sides also gets the linear-to-tiled value here, so `linear` has to be
    // tested before `dir` is used.
    cobj_tile_direction dir = s_linear   ? COBJ_TILE_LINEAR_TO_TILED
                              : d_linear ? COBJ_TILE_TILED_TO_LINEAR
                                         : COBJ_TILE_TILED_TO_TILED;
    bool linear = s_linear && d_linear;

    uint32_t unused[3];
    int64_t ss = cobj_format_get_plane_tile_bits(&src->format, 0, unused);
    int64_t ds = cobj_format_get_plane_tile_bits(&dst->format, 0, unused);
    if (ss == 0 || ds == 0 || src->element_pitch != ss)
        return 3;
    cobjp_orientation orient;
    // The order settles views that match twice. With 32-bit texels, element pitch -32 and row
    // pitch -32 is TRANSPOSED_REV, but element pitch -32 and row pitch 32 is MIRRORED. An element
    // pitch of 32 is NORMAL whatever the row pitch.
    if (dst->element_pitch == ds)
        orient = NORMAL;
    else if (dst->row_pitch == -ds)
        orient = TRANSPOSED_REV;
    else if (dst->element_pitch == -ds)
        orient = MIRRORED;
    else if (dst->row_pitch == ds)
        orient = TRANSPOSED;
    else
        return 3;
    if (orient != NORMAL && !linear)
        return 3;

    // The tile size comes from the tiled side, or from the source when both are tiled; linear
    // pairs do not use it.
    uint32_t tile_log2 = cobj_format_get_plane_tile_size(s_linear ? &dst->format : &src->format, 0, unused);
    if (!s_linear && cobj_format_is_compressed(&src->format))
        return 3;

    uint32_t sa, da;
    cobjp_alignment(op, dir, linear, &sa, &da);
    if (!cobjp_aligned(src, sa) || !cobjp_aligned(dst, da))
        return 3;
    // An empty region succeeds only after the checks above, so an unsupported pair still reports
    // 3.
    if (region[3] == 0 || region[4] == 0)
        return 0;

    if (!linear) {
        // The low byte and the bits above it hold the two tile dimensions, and the tile copy takes
        // a single one, so they must be equal.
        uint32_t kw = tile_log2 & 0xFF, kh = tile_log2 >> 8;
        if (kw != kh)
            return 3;
        return cobj_tile_image_copy(dir, (cobj_texel_op)op, kw, dst, dst_origin, src, region);
    }

    cobjp_texel_linear_job j;
    j.op = op;
    j.sb = cobj_texel_op_src_bytes[op];
    j.db = cobj_texel_op_dst_bytes[op];
    // The class's texel sizes are what the routines step by; a format whose
    // blocks are another size cannot go through them.
    if (ss != 8 * j.sb || ds != 8 * j.db)
        return 3;
    j.srs = src->row_pitch / 8;
    j.drs = dst->row_pitch / 8;
    j.dstep = dst->element_pitch / 8;
    // Only the transposed orientations can fail here, since the other two fixed the element pitch
    // to plus or minus the texel size.
    if (dst->element_pitch % 8 != 0)
        return 3;
    j.dbase = cobjp_ptr(dst->base);
    // The source origin is resolved here because its orientation is fixed; the destination's
    // depends on the orientation and is added later.
    j.src = cobjp_ptr(src->base) + (ptrdiff_t)region[1] * j.srs + (ptrdiff_t)region[0] * j.sb;
    j.dx = dst_origin[0];
    j.dy = dst_origin[1];
    j.w = region[3];
    j.h = region[4];

    switch (orient) {
    case NORMAL: {
        const cobj_texel_run_routines &r = cobj_texel_plain_table[op];
        // A table may lack a routine for an operation, which is refused while nothing has been
        // written.
        if (!r.bulk || !r.rem)
            return 3;
        cobjp_texel_run_plain(j, r);
        return 0;
    }
    case MIRRORED: {
        const cobj_texel_run_routines &r = cobj_texel_mirrored_table[op];
        if (!r.bulk || !r.rem)
            return 3;
        cobjp_texel_run_mirrored(j, r);
        return 0;
    }
    case TRANSPOSED: {
        const cobj_texel_block_routines &r = cobj_texel_transposed_table[op];
        if (!r.bulk || !r.rem)
            return 3;
        // In a transposed view x steps by the element pitch and y by one texel. With a 1024-byte
        // step and 4-byte texels, origin (2, 3) lies at 2048 + 12 = 2060.
        uint8_t *d = j.dbase + (ptrdiff_t)j.dy * j.db + (ptrdiff_t)j.dx * j.dstep;
        cobjp_texel_run_transposed(j, r, d, 8 * j.db);
        return 0;
    }
    case TRANSPOSED_REV: {
        const cobj_texel_block_routines &r = cobj_texel_transposed_rev_table[op];
        if (!r.bulk || !r.rem)
            return 3;
        // Here y runs towards lower addresses, so the same origin lies at 2048 - 12 = 2036 and
        // each band moves back by eight texels.
        uint8_t *d = j.dbase + (ptrdiff_t)j.dx * j.dstep - (ptrdiff_t)j.dy * j.db;
        cobjp_texel_run_transposed(j, r, d, -8 * j.db);
        return 0;
    }
    }
    return 3;
}
