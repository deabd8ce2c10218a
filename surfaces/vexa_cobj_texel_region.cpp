// Byte ranges and views of plane regions, region bounds and edge blocks, and
// the line-wise copy between two CPU mappings.

#include <string.h>

#include <atomic>

#include "cutils/vexa_cutils_math.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_texel_region.h"

namespace {

} // namespace

int cobj_region_byte_range(const cobj_format *format, uint32_t plane, const uint32_t region[6], int32_t row_stride,
                           int32_t slice_stride, uint64_t plane_offset, cobj_region_range *out)
{
    memset(out, 0, sizeof *out);
    uint32_t tile[3];
    uint32_t raw = cobj_format_get_plane_tile_bits(format, plane, tile);
    if (raw == 0)
        return 3;
    // A tile of a fractional byte count widens by whole tiles until its bits
    // make bytes; eight tiles always do.
    uint64_t bits = raw;
    uint32_t width = tile[0];
    while (bits % 8 != 0) {
        bits += raw;
        width += tile[0];
    }
    out->raw_tile_bits = raw;
    out->tile_size[0] = width;
    out->tile_size[1] = tile[1];
    out->tile_size[2] = tile[2];

    uint64_t first[3], count[3];
    for (int i = 0; i < 3; ++i) {
        uint64_t t = out->tile_size[i];
        uint64_t end = (uint64_t)region[i] + region[3 + i];
        first[i] = t ? region[i] / t : 0;
        uint64_t last = t ? cutils_ceil_div(end, t) : 0;
        count[i] = last > first[i] ? last - first[i] : 0;
        out->tile_count[i] = (uint32_t)count[i];
        out->tile_origin[i] = t ? (uint32_t)(region[i] % t) : region[i];
    }
    if (count[0] == 0 || count[1] == 0 || count[2] == 0)
        return 0;

    int64_t rs = row_stride, ss = slice_stride;
    uint64_t length = (count[0] * bits + 7) / 8;
    uint64_t negative = 0;
    if (rs >= 0)
        length += (count[1] - 1) * (uint64_t)rs;
    else
        negative += (count[1] - 1) * (uint64_t)-rs;
    if (ss >= 0)
        length += (count[2] - 1) * (uint64_t)ss;
    else
        negative += (count[2] - 1) * (uint64_t)-ss;
    int64_t first_tile = (int64_t)first[1] * rs + (int64_t)first[2] * ss + (int64_t)(first[0] * bits / 8);
    out->offset = plane_offset - negative + (uint64_t)first_tile;
    out->size = negative + length;
    out->negative_span = negative;
    return 0;
}

int cobj_region_view_check(const cobj_region_range *range, int32_t row_stride)
{
    int64_t rs = row_stride;
    if (range->tile_count[1] > 1 && (rs > 0xFFFFFFF || rs < -0xFFFFFFF))
        return 66;
    return 0;
}

void cobj_region_view_make(cobj_host_image *view, const cobj_region_range *range, const cobj_format *format,
                           int32_t row_stride, int32_t slice_stride, uint8_t *mapped)
{
    view->base = (uint64_t)(uintptr_t)(mapped + range->negative_span);
    view->element_pitch = (int32_t)range->raw_tile_bits;
    // One row of tiles needs no row pitch; leaving it 0 keeps strides that
    // would not fit the bit pitch out of the view.
    view->row_pitch = range->tile_count[1] > 1 ? row_stride * 8 : 0;
    view->slice_pitch = slice_stride;
    view->format = *format;
}

int cobj_region_within(const uint32_t region[6], const uint32_t extent[3])
{
    for (int i = 0; i < 3; ++i)
        if ((uint64_t)region[i] + region[3 + i] > extent[i])
            return 0;
    return 1;
}

void cobj_region_write_size(const cobj_format *format, const uint32_t region[6], const uint32_t extent[3],
                            uint32_t out[3])
{
    uint32_t block[3];
    cobj_format_get_plane_block_size(format, 0, block);
    for (int i = 0; i < 3; ++i) {
        uint64_t end = (uint64_t)region[i] + region[3 + i];
        out[i] = region[3 + i];
        if (block[i] > 1 && end >= extent[i])
            out[i] = (uint32_t)(block[i] * cutils_ceil_div(end, block[i]) - region[i]);
    }
}

int cobj_mapping_has_partial_lines(const void *ptr, uint64_t size)
{
    return ((uintptr_t)ptr % 64) != 0 || size % 64 != 0;
}

uint64_t cobj_mapping_copy_bytes(void *dst, const void *src, uint64_t size)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    uint64_t lines = size / 64;
    // The line copies stand for non-temporal loads and stores, which the
    // barriers order against the ordinary accesses around them.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (uint64_t i = 0; i < lines; ++i)
        memcpy(d + i * 64, s + i * 64, 64);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    memcpy(d + lines * 64, s + lines * 64, size - lines * 64);
    return lines;
}
