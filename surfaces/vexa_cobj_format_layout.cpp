// Alignment and memory layout of one plane of a surface format word.

#include "cutils/vexa_cutils_math.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_format_internal.h"

namespace {

enum { KIND_TEXEL = 0, KIND_RENDER = 1, KIND_OTHER = 2 };

uint32_t floor_log2(uint32_t v)
{
    uint32_t r = 0;
    while (v >>= 1)
        ++r;
    return r;
}

bool is_pow2(uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

uint8_t max8(uint32_t a, uint32_t b)
{
    return (uint8_t)(a > b ? a : b);
}

uint32_t layout_alignment(cobj_format f, uint32_t plane, int kind)
{
    switch (cobj_format_layout(f)) {
    case COBJ_LAYOUT_QFBC:
        return cobjp_qfbc_is_header(f, plane) ? 4 : 0;
    case COBJ_LAYOUT_QFRC: {
        uint32_t unit = (uint32_t)(f >> (plane == 0 ? 28 : 32)) & 0xF;
        return unit == 0 ? 10 : unit == 1 ? 9 : 11;
    }
    default:
        break;
    }
    const cobj_hw_format_desc *d = cobj_hw_format_desc_get(&f);
    uint32_t e = plane < 3 ? d->plane[plane].bits : 0;
    uint32_t g = d->comp[0].bits + d->comp[0].padding;
    bool plain_g = g > 7 && (d->flags & COBJ_HWF_PLAIN);
    uint32_t x = 0;
    switch (kind) {
    case KIND_TEXEL:
        if (e % 8 != 0)
            return 0;
        return (cobj_format_code(f) == 56 || d->plane_count < 2) ? 6 : 4;
    case KIND_RENDER:
        x = is_pow2(e) ? floor_log2(e) : plain_g ? floor_log2(g) : 0;
        break;
    default:
        x = plain_g ? floor_log2(g) : is_pow2(e) ? floor_log2(e) : 0;
        break;
    }
    return x > 3 ? x - 3 : 0;
}

uint32_t combine(uint32_t x, uint32_t y)
{
    if (y != 0 && x % y == 0)
        return x;
    if (x != 0 && y % x == 0)
        return y;
    return x * y;
}

uint64_t tiles(uint64_t extent, uint32_t tile)
{
    return cutils_ceil_div(extent, tile);
}

uint64_t magnitude(int64_t v)
{
    return v < 0 ? (uint64_t)-v : (uint64_t)v;
}

} // namespace

void cobj_plane_alignment(const cobj_format *format, uint32_t plane, uint32_t usage, cobj_alignment_pair *a,
                          cobj_alignment_pair *b)
{
    if (!a && !b)
        return;
    cobj_format f = *format;
    bool qfbc = cobj_format_layout(f) == COBJ_LAYOUT_QFBC;
    bool header = qfbc && cobjp_qfbc_is_header(f, plane);
    uint32_t d = 0;
    if (usage & COBJ_USAGE_TEXEL)
        d = layout_alignment(f, plane, KIND_TEXEL);
    else if (usage & (COBJ_USAGE_RENDER | COBJ_USAGE_RENDER_ALIGNED))
        d = layout_alignment(f, plane, KIND_RENDER);
    else if (usage & COBJ_USAGE_OTHER)
        d = layout_alignment(f, plane, KIND_OTHER);
    if (qfbc) {
        if ((usage & COBJ_USAGE_QFBC_HEADER) && header)
            d = max8(d, 6);
    } else if (usage & COBJ_USAGE_RENDER_ALIGNED) {
        d = max8(d, 6);
    }
    uint32_t f_align = d;
    if (usage & 0x9d)
        f_align = max8(d, cobj_format_qfbc_plane_log2_alignment(format, plane));
    if (usage & COBJ_USAGE_TEXEL) {
        if ((cobj_hw_format_desc_get(format)->flags & (COBJ_HWF_ASTC_2D | COBJ_HWF_ASTC_3D)) || header)
            f_align = max8(f_align, 6);
    }
    if (usage & COBJ_USAGE_OTHER)
        f_align = max8(f_align, 6);
    if (a)
        *a = {(uint8_t)f_align, (uint8_t)d};
    if (b) {
        cobj_alignment_pair p = {(uint8_t)f_align, (uint8_t)d};
        if (usage & 0x9d) {
            p.surface = max8(p.surface, 6);
            if (!qfbc)
                p.row = max8(p.row, 6);
        }
        *b = p;
    }
}

void cobj_plane_layout_init(cobj_plane_layout *layout, const cobj_format *format, uint32_t usage, uint32_t plane)
{
    cobj_format f = *format;
    const cobj_hw_format_desc *d = cobj_hw_format_desc_get(format);
    cobj_plane_alignment(format, plane, usage, &layout->a, &layout->b);
    uint32_t tile[3];
    layout->bits_per_tile = cobj_format_get_plane_tile_bits(format, plane, tile);
    layout->tile_width = tile[0];
    layout->tile_height = tile[1];
    layout->tile_depth = tile[2];
    layout->stride_align_width = layout->stride_align_height = 1;
    layout->storage_align_width = layout->storage_align_height = 1;
    if (usage & COBJ_USAGE_RENDER) {
        layout->stride_align_width = combine(layout->stride_align_width, d->align_width);
        layout->stride_align_height = combine(layout->stride_align_height, d->align_height);
    }
    if (usage & COBJ_USAGE_TEXEL) {
        layout->storage_align_width = combine(layout->storage_align_width, d->chunk_width);
        layout->storage_align_height = combine(layout->storage_align_height, d->chunk_height);
    }
    bool qfbc = cobj_format_layout(f) == COBJ_LAYOUT_QFBC;
    if (qfbc) {
        if (usage & COBJ_USAGE_QFBC_HEADER) {
            // The header rows of a plane must be able to meet the row
            // alignment, so the width covers enough tiles for it.
            uint32_t t, row_log2, tile_width;
            if (cobjp_qfbc_is_header(f, plane)) {
                t = layout->bits_per_tile / 8;
                row_log2 = layout->a.row;
                tile_width = layout->tile_width;
            } else {
                uint32_t tile0[3];
                cobj_alignment_pair a0;
                t = cobj_format_get_plane_tile_bytes(format, 0, tile0);
                cobj_plane_alignment(format, 0, usage, &a0, nullptr);
                row_log2 = a0.row;
                tile_width = tile0[0];
            }
            if (t != 0 && t < (1u << row_log2))
                layout->stride_align_width = combine(layout->stride_align_width, ((1u << row_log2) / t) * tile_width);
        }
        uint32_t h = layout->stride_align_height;
        if (h % 16 != 0)
            layout->stride_align_height = 16 % h == 0 ? 16 : h * 16;
    }
    layout->extra_bytes = 0;
    if ((usage & COBJ_USAGE_TEXEL) && !qfbc) {
        // Readers of the packed 10-bit YUV codes fetch past the last texel.
        switch (cobj_format_code(f)) {
        case 44:
        case 45:
            layout->extra_bytes = 8;
            break;
        case 46:
            layout->extra_bytes = 6;
            break;
        case 47:
            layout->extra_bytes = 12;
            break;
        default:
            break;
        }
    }
}

uint32_t cobj_plane_layout_compute(const cobj_plane_layout *layout, const uint32_t size[3], uint8_t use_pair_b,
                                   int32_t *row_stride, int32_t *slice_stride, uint64_t *size_bytes, uint64_t *offset)
{
    const cobj_alignment_pair &pair = use_pair_b ? layout->b : layout->a;
    uint32_t changes = 0;
    // Rounded in 64 bits: a 32-bit extent near 2^32 would wrap to nothing.
    uint64_t width = cutils_round_up(uint64_t(size[0]), layout->stride_align_width);
    uint64_t height = cutils_round_up(uint64_t(size[1]), layout->stride_align_height);
    uint64_t tiles_x = tiles(width, layout->tile_width);
    uint64_t tiles_y = tiles(height, layout->tile_height);
    uint64_t tiles_z = tiles(size[2], layout->tile_depth);
    uint64_t row_bytes = ((uint64_t)layout->bits_per_tile * tiles_x + 7) / 8;

    int64_t rs = row_stride ? *row_stride : 0;
    uint64_t row_span = 0;
    if (rs != 0 || tiles_y > 1) {
        uint64_t m = magnitude(rs);
        uint64_t needed = cutils_round_up(m > row_bytes ? m : row_bytes, 1ull << pair.row);
        // Refused before any signed arithmetic: a stride field holds 32 bits,
        // and the spans below stay within 64 bits only for such strides.
        if (needed > INT32_MAX)
            return COBJ_LAYOUT_STRIDE_TOO_LARGE;
        if (m < needed) {
            rs = rs < 0 ? -(int64_t)needed : (int64_t)needed;
            changes |= COBJ_LAYOUT_ROW_RAISED;
        }
        row_span = tiles_y > 1 ? (tiles_y - 1) * magnitude(rs) : 0;
    }

    int64_t ss = slice_stride ? *slice_stride : 0;
    if (ss != 0 || tiles_z > 1) {
        uint64_t m = magnitude(ss);
        uint64_t want = row_bytes + row_span;
        uint64_t needed = cutils_round_up(m > want ? m : want, 1ull << pair.surface);
        if (needed > INT32_MAX)
            return COBJ_LAYOUT_STRIDE_TOO_LARGE;
        if (m < needed) {
            ss = ss < 0 ? -(int64_t)needed : (int64_t)needed;
            changes |= COBJ_LAYOUT_SLICE_RAISED;
        }
    }

    uint64_t count_x = tiles(cutils_round_up(width, layout->storage_align_width), layout->tile_width);
    uint64_t count_y = tiles(cutils_round_up(height, layout->storage_align_height), layout->tile_height);
    uint64_t count_z = tiles_z;
    uint64_t ry = count_y ? count_y - 1 : 0, rz = count_z ? count_z - 1 : 0;
    uint64_t length = ((uint64_t)layout->bits_per_tile * count_x + 7) / 8;
    uint64_t negative = 0;
    // Each span is below 2^63 with 32-bit strides; their sums may still not
    // fit, and such a plane cannot be placed either.
    uint64_t row_part = ry * magnitude(rs), slice_part = rz * magnitude(ss);
    bool overflow = __builtin_add_overflow(rs >= 0 ? length : negative, row_part, rs >= 0 ? &length : &negative);
    overflow |= __builtin_add_overflow(ss >= 0 ? length : negative, slice_part, ss >= 0 ? &length : &negative);
    overflow |= __builtin_add_overflow(length, (uint64_t)layout->extra_bytes, &length);
    uint64_t start = 0, total = 0;
    uint64_t align = 1ull << pair.surface;
    overflow |= __builtin_add_overflow(negative, align - 1, &start);
    start = start / align * align;
    overflow |= __builtin_add_overflow(start, length, &total);
    if (overflow)
        return COBJ_LAYOUT_STRIDE_TOO_LARGE;
    if (row_stride)
        *row_stride = (int32_t)rs;
    if (slice_stride)
        *slice_stride = (int32_t)ss;
    if (size_bytes && *size_bytes < total) {
        *size_bytes = total;
        changes |= COBJ_LAYOUT_SIZE_RAISED;
    }
    if (offset)
        *offset = start;
    return changes;
}
