// The entry of CPU copies between two views: checks the pair, converts texel
// coordinates to blocks and tries the fast path, the same-format copies, the
// packed converter and finally the generic converter.

#include <string.h>

#include "surfaces/vexa_cobj_texel_internal.h"

namespace {

// Runs one CPU copy through a chain of methods, from the narrowest and cheapest to the generic
// converter. Texel coordinates become block coordinates once, and each method then receives the
// same origin and region. A method that refuses has written nothing, so the next one can start
// from the beginning. Copies within one format move raw blocks, and conversion is the last resort.
constexpr uint64_t kLayoutBits = (uint64_t)0xF << 23;

uint8_t *cobjp_ptr(uint64_t base)
{
    return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(base));
}

// Linear views of one format with element pitch = block size: each row is
// one memory copy.
bool cobjp_span_copy(const cobj_host_image *dst, const uint32_t o[3], const cobj_host_image *src, const uint32_t r[6])
{
    if (cobj_format_layout(src->format) != COBJ_LAYOUT_LINEAR || cobj_format_layout(dst->format) != COBJ_LAYOUT_LINEAR)
        return false;
    // Element and row pitches are in bits and get divided by 8, while the slice pitch is added
    // below as bytes.
    uint32_t bits = cobj_format_get_plane_bits_per_block(&src->format, 0);
    if (bits == 0 || bits % 8 != 0 || src->element_pitch != (int32_t)bits || dst->element_pitch != src->element_pitch)
        return false;
    if (src->row_pitch % 8 != 0 || dst->row_pitch % 8 != 0)
        return false;
    size_t bpb = bits / 8;
    ptrdiff_t srs = src->row_pitch / 8, drs = dst->row_pitch / 8;
    for (uint32_t z = 0; z < r[5]; ++z) {
        // With 4-byte blocks and a 256-byte row stride, source block (2, 3, 0) starts at 3 * 256 +
        // 2 * 4 = 776 bytes from the base.
        const uint8_t *s = cobjp_ptr(src->base) + (ptrdiff_t)(r[2] + z) * src->slice_pitch + (ptrdiff_t)r[1] * srs +
                           (ptrdiff_t)(r[0] * bpb);
        uint8_t *d = cobjp_ptr(dst->base) + (ptrdiff_t)(o[2] + z) * dst->slice_pitch + (ptrdiff_t)o[1] * drs +
                     (ptrdiff_t)(o[0] * bpb);
        for (uint32_t y = 0; y < r[4]; ++y) {
            memcpy(d, s, (size_t)r[3] * bpb);
            s += srs;
            d += drs;
        }
    }
    return true;
}

// Any two views of one format, block by block.
bool cobjp_element_copy(const cobj_host_image *dst, const uint32_t o[3], const cobj_host_image *src,
                        const uint32_t r[6])
{
    cobj_element_iter si, di;
    // The destination region takes its size from the source, so both iterators visit equally many
    // blocks in the same order.
    uint32_t dr[6] = {o[0], o[1], o[2], r[3], r[4], r[5]};
    if (cobj_element_iter_init(&si, src, r) != 0 || cobj_element_iter_init(&di, dst, dr) != 0)
        return false;
    // One memcpy size serves both sides, so unequal blocks are refused before the loop writes.
    if (si.bytes_per_block != di.bytes_per_block)
        return false;
    while (si.current && di.current) {
        memcpy(di.current, si.current, si.bytes_per_block);
        cobj_element_iter_next(&si);
        cobj_element_iter_next(&di);
    }
    return true;
}

} // namespace

int cobj_host_image_copy(const cobj_host_image *dst, const uint32_t dst_origin[3], const cobj_host_image *src,
                         const uint32_t src_region[6])
{
    if (cobj_format_get_plane_count(&src->format) > 1 || cobj_format_get_plane_count(&dst->format) > 1)
        return 2;
    if (cobj_hw_pixel_format_is_srgb(&src->format) != cobj_hw_pixel_format_is_srgb(&dst->format))
        return 6;

    uint32_t block[3];
    // The zero check that follows also protects the remainders below from a division by zero.
    cobj_format_get_plane_block_size(&src->format, 0, block);
    // A format without blocks has no texels to move.
    if (block[0] == 0 || block[1] == 0 || block[2] == 0)
        return 3;
    uint32_t region[6], origin[3];
    for (int i = 0; i < 3; ++i) {
        // The source's block size applies to the destination origin too. With 4 x 4 blocks, x = 8
        // and width 16 become 2 and 4, whereas a width of 10 leaves 2 over and is refused.
        if (src_region[i] % block[i] || src_region[3 + i] % block[i] || dst_origin[i] % block[i])
            return 7;
        region[i] = src_region[i] / block[i];
        region[3 + i] = src_region[3 + i] / block[i];
        origin[i] = dst_origin[i] / block[i];
    }

    // Bit 27 on either side skips the raw copies even for equal formats, because the generic
    // converter clamps component 0 when the destination has that bit and a byte copy would not.
    bool ds = ((src->format | dst->format) >> 27) & 1;
    if (!ds) {
        if (cobj_texel_copy_fast(dst, origin, src, region) == 0)
            return 0;
        if ((src->format & ~kLayoutBits) == (dst->format & ~kLayoutBits)) {
            if (cobjp_span_copy(dst, origin, src, region))
                return 0;
            if (cobjp_element_copy(dst, origin, src, region))
                return 0;
        }
    }
    // Compressed pairs get this far only when no raw copy took them, and the converters need
    // single texels.
    if (cobj_format_is_compressed(&src->format) || cobj_format_is_compressed(&dst->format))
        return 7;
    if (cobjp_texel_convert_packed(dst, origin, src, region) == 0)
        return 0;
    return cobj_texel_convert_generic(dst, origin, src, region);
}
