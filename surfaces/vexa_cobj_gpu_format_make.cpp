// Surface format words of format ids for each memory layout, rewriting words
// between layouts, and finding the id a word stores.

#include "cdbg/src/vexa_cdbg.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_format_gfx.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

uint32_t kind_code(uint8_t kind)
{
    static const uint8_t codes[4] = {COBJ_LAYOUT_LINEAR, COBJ_LAYOUT_TILED, COBJ_LAYOUT_QFBC, COBJ_LAYOUT_QFRC};
    if (kind > 3)
        CDBG_FATAL("COBJ", "layout kind %u out of range", (unsigned)kind);
    return codes[kind];
}

uint64_t with_code(uint64_t f, uint32_t code)
{
    return (f & ~(uint64_t)0xFF000) | (uint64_t)code << 12;
}

uint64_t with_order(uint64_t f, uint32_t order)
{
    return (f & ~(uint64_t)0xFF) | order;
}

uint64_t set_field(uint64_t f, unsigned lo, unsigned width, uint64_t v)
{
    uint64_t mask = ((1ull << width) - 1) << lo;
    return (f & ~mask) | (v << lo & mask);
}

// A fixed-rate code in the parameter word becomes the coding-unit code.
uint64_t apply_rate(uint64_t f, unsigned lo, uint32_t rate)
{
    switch (rate) {
    case 3:
        return set_field(f, lo, 4, 2);
    case 2:
        return set_field(f, lo, 4, 1);
    case 1:
        return set_field(f, lo, 4, 0);
    default:
        return f;
    }
}

} // namespace

uint32_t cobj_layout_kind_to_code(uint8_t kind)
{
    return kind == 1 ? 1 : kind == 2 ? 12 : 2;
}

uint64_t cobj_gpu_format_make_format(uint16_t id, uint8_t kind, uint32_t qfbc_options, const uint64_t *fixed_rate,
                                     uint8_t astc_view)
{
    if (kind == COBJ_LAYOUT_KIND_QFBC)
        id = cobj_gpu_format_get_compressible_variant(id);
    uint64_t f = (uint64_t)cobj_gpu_format_get_storage_format(id) |
                 (uint64_t)cobj_gpu_format_is_depth_stencil(id) << 27 | (uint64_t)kind_code(kind) << 23;
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
    if (d && (d->flags & COBJ_GPU_FORMAT_ASTC)) {
        if (astc_view == 1)
            cobj_format_to_astc_ldr_view(&f);
        else if (astc_view == 2)
            cobj_format_to_astc_hdr_view(&f);
        uint32_t dims = cobj_gpu_format_get_astc_block_dims(id);
        f = set_field(f, 28, 6, cobj_astc_block_code_from_dims(dims & 0xFF, (dims >> 8) & 0xFF, (dims >> 16) & 0xFF));
    }
    if (kind == COBJ_LAYOUT_KIND_QFBC) {
        switch (cobj_format_code(f)) {
        case 0x2A:
            f = with_code(f, 0x2B);
            break;
        case 0x32:
            f = with_code(f, 0x2C);
            break;
        case 0x35:
            f = with_code(f, 0x2E);
            break;
        case 0x37:
            f = with_code(f, 0x2F);
            break;
        case 0x42:
            f = with_code(f, 0x41);
            break;
        case 0x40:
            f = with_order(f, 0x10);
            break;
        case 0xBA:
            f = with_order(f, 0x00);
            break;
        default:
            break;
        }
        if (qfbc_options & COBJ_QFBC_BIT28)
            f |= 1ull << 28;
        if (qfbc_options & COBJ_QFBC_WIDE_ALIGN)
            f |= 1ull << 30;
        if (qfbc_options & COBJ_QFBC_SUPERBLOCK_32X8)
            f = set_field(f, 32, 3, 1);
        else if (qfbc_options & COBJ_QFBC_SUPERBLOCK_64X4)
            f = set_field(f, 32, 3, 2);
        else if (qfbc_options & COBJ_QFBC_SUPERBLOCK_MIXED)
            f = set_field(f, 32, 3, 3);
        if (qfbc_options & COBJ_QFBC_GROUPED)
            f |= 1ull << 31;
        if (qfbc_options & COBJ_QFBC_BIT29)
            f |= 1ull << 29;
        if (qfbc_options & COBJ_QFBC_BIT22)
            f |= 1ull << 22;
        if (qfbc_options & COBJ_QFBC_BIT36)
            f |= 1ull << 36;
    } else if (kind == COBJ_LAYOUT_KIND_QFRC) {
        if (cobj_format_code(f) == 0x40)
            f = with_order(with_code(f, 0xB3), 0x10);
        // No parameters: the all-zero word, which leaves the coding units.
        uint64_t params = fixed_rate ? *fixed_rate : 0;
        f = set_field(f, 36, 1, gfx_fixed_rate_modifier_layout_clear(params) ? 1 : 0);
        uint32_t planes = cobj_format_get_plane_count(&f);
        for (uint32_t p = 0; p < planes; ++p)
            f = p == 0 ? apply_rate(f, 28, params & 0xF) : apply_rate(f, 32, (params >> 4) & 0xF);
    }
    return f;
}

void cobj_format_change_layout(uint64_t *format, uint8_t kind)
{
    uint64_t f = *format;
    uint32_t code = cobj_format_code(f);
    uint64_t pf = f & 0x3FFFFF;
    switch (code) {
    case 0x40:
        pf = with_order(pf, 0x14);
        break;
    case 0xBA:
        pf = with_order(pf, 0x0C);
        break;
    case 0x41:
        pf = with_code(pf, 0x42);
        break;
    default:
        break;
    }
    // The ASTC block footprint belongs to the pixel format, not to the
    // layout; dropping it would change the surface's block size.
    uint64_t keep = cobj_format_is_astc(&f) ? 0x3Full << 28 : 0;
    f &= ~(uint64_t)0x3FFFFF & ~((0x7Full << 28) & ~keep);
    *format = set_field(f | pf, 23, 4, kind_code(kind));
}

namespace {

bool id_matches(uint16_t id, bool depth_stencil)
{
    if (depth_stencil)
        return cobj_gpu_format_is_depth_stencil(id);
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
    return d && d->sample_counts != 0;
}

} // namespace

uint16_t cobj_gpu_format_from_format(uint64_t format, uint8_t *kind)
{
    switch (cobj_format_layout(format)) {
    case 1:
        *kind = 1;
        break;
    case 2:
        *kind = 0;
        break;
    case 12:
        *kind = 2;
        break;
    case 13:
        *kind = 3;
        break;
    default:
        break;
    }
    bool ds = (format >> 27) & 1;
    if (cobj_format_is_astc(&format)) {
        uint32_t b[3];
        cobj_format_get_plane_block_size(&format, 0, b);
        bool srgb = (format >> 20) & 1;
        for (uint16_t id = 168; id <= 215; id += 2) {
            uint32_t dims = cobj_gpu_format_get_astc_block_dims(id);
            uint32_t w = dims & 0xFF, h = (dims >> 8) & 0xFF, dd = (dims >> 16) & 0xFF;
            bool two_d = dd == 0;
            if (two_d != (b[2] == 1) || w != b[0] || h != b[1] || (!two_d && dd != b[2]))
                continue;
            return srgb ? id + 1 : id;
        }
        return 0;
    }
    if (cobj_format_is_yuv(&format)) {
        uint32_t code = cobj_format_code(format);
        if (code == 0x2B)
            code = 0x2A;
        else if (code == 0x2C)
            code = 0x32;
        for (uint16_t id = 0; id < COBJ_GPU_FORMAT_COUNT; ++id) {
            uint32_t s = cobj_gpu_format_get_storage_format(id);
            if (((s >> 12) & 0xFF) == code && (s & 0xF) == (format & 0xF) && id_matches(id, ds))
                return id;
        }
        return 0;
    }
    for (uint16_t id = 0; id < COBJ_GPU_FORMAT_COUNT; ++id) {
        uint32_t s = cobj_gpu_format_get_storage_format(id);
        if (s != 0 && s == (format & 0x3FFFFF) && id_matches(id, ds))
            return id;
    }
    return 0;
}

int cobj_format_get_yuv_info(const uint64_t *format, uint8_t out[4])
{
    if (!cobj_format_is_yuv(format)) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return 0;
    }
    uint32_t w = (uint32_t)*format;
    switch ((w >> 5) & 0xF) {
    case 3:
        out[0] = 3;
        break;
    case 4:
        out[0] = 2;
        break;
    case 6:
        out[0] = 4;
        break;
    default:
        break;
    }
    out[1] = (w >> 4) & 1 ? 0 : 1;
    if (!((w >> 11) & 1)) {
        static const uint8_t siting[4] = {0, 2, 1, 3};
        out[2] = siting[(w >> 9) & 3];
    }
    out[3] = 1;
    return 1;
}
