// Planes, blocks and tiles of a surface format word.

#include "cutils/vexa_cutils_math.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_format_internal.h"

namespace {

uint32_t field(cobj_format f, unsigned lo, unsigned width)
{
    return (uint32_t)(f >> lo) & ((1u << width) - 1);
}

struct log2_tile {
    uint32_t w, h;
};

log2_tile qfbc_tile(cobj_format f, uint32_t plane)
{
    uint32_t q = cobjp_qfbc_logical_plane(f, plane);
    bool grouped = (f >> 31) & 1;
    bool large = cobj_qfbc_payload_get(cobj_format_code(f), q).bits > 512;
    if (cobjp_qfbc_is_header(f, plane)) {
        if (!grouped)
            return {0, 0};
        return large ? log2_tile{2, 2} : log2_tile{3, 3};
    }
    // Superblock shape: square, 32 x 8 or 64 x 4 texels of 4 x 4 blocks.
    static const log2_tile shapes[3][3] = {
        {{2, 2}, {4, 4}, {5, 5}},
        {{3, 1}, {5, 3}, {6, 4}},
        {{4, 0}, {6, 2}, {7, 3}},
    };
    uint32_t s = field(f, 32, 3), shape = 0;
    if (s == 1)
        shape = 1;
    else if (s == 2)
        shape = 2;
    else if (s == 3)
        shape = q == 0 ? 1 : 2;
    return shapes[shape][grouped ? (large ? 1 : 2) : 0];
}

log2_tile tile_log2(cobj_format f, uint32_t plane)
{
    const cobj_hw_format_desc *d = cobj_hw_format_desc_get(&f);
    switch (cobj_format_layout(f)) {
    case COBJ_LAYOUT_TILED:
        return (d->flags & COBJ_HWF_BLOCK_COMPRESSED) ? log2_tile{2, 2} : log2_tile{4, 4};
    case COBJ_LAYOUT_QFRC:
        return ((f >> 36) & 1) ? log2_tile{3, 3} : log2_tile{4, 2};
    case COBJ_LAYOUT_TILED_420:
        return plane == 0 ? log2_tile{4, 4} : log2_tile{3, 3};
    case COBJ_LAYOUT_TILED_422:
        return plane == 0 ? log2_tile{4, 4} : log2_tile{3, 4};
    case COBJ_LAYOUT_QFBC:
        return qfbc_tile(f, plane);
    default:
        return {0, 0};
    }
}

} // namespace

uint32_t cobjp_qfbc_logical_plane(cobj_format f, uint32_t plane)
{
    return ((f >> 35) & 1) ? plane / 3 : plane / 2;
}

int cobjp_qfbc_is_header(cobj_format f, uint32_t plane)
{
    return ((f >> 35) & 1) ? plane % 3 == 0 : plane % 2 == 0;
}

uint32_t cobj_format_get_plane_count(const cobj_format *format)
{
    cobj_format f = *format;
    if (cobj_format_code(f) >= 243)
        return 0;
    uint32_t n = cobj_hw_format_desc_get(format)->plane_count;
    if (cobj_format_layout(f) == COBJ_LAYOUT_QFBC)
        return n * (((f >> 35) & 1) ? 3 : 2);
    return n;
}

void cobj_format_get_plane_block_size(const cobj_format *format, uint32_t plane, uint32_t out[3])
{
    cobj_format f = *format;
    const cobj_hw_format_desc *d = cobj_hw_format_desc_get(format);
    out[0] = out[1] = 0;
    out[2] = 1;
    switch (cobj_format_layout(f)) {
    case COBJ_LAYOUT_QFBC: {
        uint32_t q = cobjp_qfbc_logical_plane(f, plane);
        cobj_qfbc_payload base = cobj_qfbc_payload_get(cobj_format_code(f), q);
        out[0] = base.width;
        out[1] = base.height;
        if (!cobjp_qfbc_is_header(f, plane))
            return;
        // A header block covers one superblock.
        uint32_t s = field(f, 32, 3);
        if (s == 2 || (s == 3 && q != 0)) {
            out[0] *= 16;
        } else if (s == 1 || s == 3) {
            out[0] *= 8;
            out[1] *= 2;
        } else {
            out[0] *= 4;
            out[1] *= 4;
        }
        return;
    }
    case COBJ_LAYOUT_QFRC: {
        bool square = (f >> 36) & 1;
        if (d->flags & COBJ_HWF_YUV) {
            if (plane == 1 && d->plane_count == 2) {
                out[0] = 8;
                out[1] = 4;
                return;
            }
            out[0] = square ? 8 : 16;
            out[1] = square ? 8 : 4;
            if (plane > 0) {
                out[0] <<= d->sub_x;
                out[1] <<= d->sub_y;
            }
            return;
        }
        if (d->component_count <= 1) {
            out[0] = square ? 8 : 16;
            out[1] = square ? 8 : 4;
        } else if (d->component_count == 2) {
            out[0] = 8;
            out[1] = 4;
        } else {
            out[0] = 4;
            out[1] = 4;
        }
        return;
    }
    default:
        break;
    }
    if (d->flags & COBJ_HWF_ASTC_3D) {
        static const uint8_t sizes3[4] = {4, 5, 6, 3};
        out[0] = sizes3[field(f, 28, 2)];
        out[1] = sizes3[field(f, 30, 2)];
        out[2] = sizes3[field(f, 32, 2)];
    } else if (d->flags & COBJ_HWF_ASTC_2D) {
        static const uint8_t sizes2[8] = {4, 5, 6, 0, 8, 0, 10, 12};
        out[0] = sizes2[field(f, 28, 3)];
        out[1] = sizes2[field(f, 31, 3)];
    } else if (plane < 3) {
        out[0] = d->plane[plane].width;
        out[1] = d->plane[plane].height;
    }
}

uint32_t cobj_format_get_plane_bits_per_block(const cobj_format *format, uint32_t plane)
{
    cobj_format f = *format;
    switch (cobj_format_layout(f)) {
    case COBJ_LAYOUT_QFBC:
        if (cobjp_qfbc_is_header(f, plane))
            return 128;
        return cobj_qfbc_payload_get(cobj_format_code(f), cobjp_qfbc_logical_plane(f, plane)).bits;
    case COBJ_LAYOUT_QFRC: {
        uint32_t unit = plane == 0 ? field(f, 28, 4) : field(f, 32, 4);
        return unit == 0 ? 128 : unit == 1 ? 192 : 256;
    }
    default:
        return plane < 3 ? cobj_hw_format_desc_get(format)->plane[plane].bits : 0;
    }
}

uint32_t cobj_format_get_plane_tile_log2(const cobj_format *format, uint32_t plane)
{
    log2_tile t = tile_log2(*format, plane);
    return t.h << 8 | t.w;
}

uint32_t cobj_format_get_plane_tile_size(const cobj_format *format, uint32_t plane, uint32_t out[3])
{
    log2_tile t = tile_log2(*format, plane);
    cobj_format_get_plane_block_size(format, plane, out);
    out[0] <<= t.w;
    out[1] <<= t.h;
    return t.h << 8 | t.w;
}

uint32_t cobj_format_get_plane_tile_bits(const cobj_format *format, uint32_t plane, uint32_t out[3])
{
    cobj_format f = *format;
    log2_tile t = tile_log2(f, plane);
    cobj_format_get_plane_block_size(format, plane, out);
    out[0] <<= t.w;
    out[1] <<= t.h;
    uint32_t bits = cobj_format_get_plane_bits_per_block(format, plane) << (t.w + t.h);
    if (cobj_format_layout(f) == COBJ_LAYOUT_QFBC && !cobjp_qfbc_is_header(f, plane)) {
        // Body tiles are allocated in whole bursts of the compressor.
        if (!((f >> 31) & 1))
            bits = cutils_round_up(bits, 1024);
        else if (cobj_qfbc_payload_get(cobj_format_code(f), cobjp_qfbc_logical_plane(f, plane)).bits <= 512)
            bits = cutils_round_up(bits, 65536);
        else
            bits = cutils_round_up(bits, 16384);
    }
    return bits;
}

uint32_t cobj_format_get_plane_tile_bytes(const cobj_format *format, uint32_t plane, uint32_t out[3])
{
    uint32_t bits = cobj_format_get_plane_tile_bits(format, plane, out);
    uint32_t step_bits = bits, step_width = out[0];
    // A tile of a fractional byte count widens by whole tiles; eight tiles
    // always make whole bytes, so this ends.
    while (bits % 8 != 0) {
        bits += step_bits;
        out[0] += step_width;
    }
    return bits / 8;
}

int cobj_format_qfbc_is_header_plane(const cobj_format *format, uint32_t plane)
{
    return cobj_format_layout(*format) == COBJ_LAYOUT_QFBC && cobjp_qfbc_is_header(*format, plane);
}

int cobj_format_qfbc_plane_flag(const cobj_format *format, uint32_t plane)
{
    return cobj_format_layout(*format) == COBJ_LAYOUT_QFBC && !cobjp_qfbc_is_header(*format, plane);
}

uint32_t cobj_format_qfbc_plane_log2_alignment(const cobj_format *format, uint32_t plane)
{
    cobj_format f = *format;
    if (cobj_format_layout(f) != COBJ_LAYOUT_QFBC)
        return 0;
    if (cobjp_qfbc_is_header(f, plane))
        return 4;
    return ((f >> 31) & 1) ? 12 : 6;
}

int cobj_format_plane_needs_clear(const cobj_format *format, uint32_t plane, uint8_t *byte)
{
    // An all-zero header says "no compressed data yet" for every superblock.
    if (cobj_format_qfbc_is_header_plane(format, plane)) {
        *byte = 0;
        return 1;
    }
    return 0;
}

int cobj_format_not_qfbc(const cobj_format *format)
{
    return cobj_format_layout(*format) != COBJ_LAYOUT_QFBC;
}
