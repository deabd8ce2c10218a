// Memory layout of one plane of a format id, the QFBC header and body
// planes of a compressed surface included.

#include "cutils/vexa_cutils_math.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

struct plane_out {
    uint64_t size;
    uint64_t offset;
    cobj_plane_layout layout;
};

plane_out lay_out(uint64_t f, uint32_t flags, uint32_t plane, const uint32_t size[3], int32_t *row, int32_t *slice)
{
    plane_out o{};
    cobj_plane_layout_init(&o.layout, &f, flags, plane);
    cobj_plane_layout_compute(&o.layout, size, 1, row, slice, &o.size, &o.offset);
    o.size += o.offset;
    return o;
}

struct layout_args {
    uint16_t id;
    uint8_t kind;
    uint32_t usage, plane, options, width, height, depth, samples;
};

// Steps shared by both entries; returns the QFBC body's rounded extent.
void compute(const layout_args &a, int32_t *header_row, int32_t *row, int32_t *slice, uint64_t *total, uint64_t *offset,
             uint64_t *alignment, cobj_plane_layout *layout_out, uint32_t rounded[2], uint32_t header_extent[3])
{
    uint32_t flags = ((a.usage & 0x8D) ? 0x1u : 0u) | ((a.usage & 0x32) ? 0x8u : 0u);
    uint32_t depth = (a.depth == 1 && a.samples > 1) ? a.samples : a.depth;
    const uint32_t size[3] = {a.width, a.height, depth};
    uint64_t plane_offset = 0, sum = 0, align = 1;
    rounded[0] = rounded[1] = 0;
    if (a.kind == COBJ_LAYOUT_KIND_QFBC) {
        if (a.options & COBJ_QFBC_BODY_RECORD)
            flags |= COBJ_USAGE_QFBC_HEADER;
        uint64_t f = cobj_gpu_format_make_format(a.id, a.kind, a.options, nullptr, 0);
        int32_t hrow = 0;
        plane_out h = lay_out(f, flags, 2 * a.plane, size, &hrow, nullptr);
        plane_out b = lay_out(f, flags, 2 * a.plane + 1, size, row, slice);
        uint64_t body_align = 1ull << b.layout.b.surface;
        uint64_t header_size = cutils_round_up(h.size, body_align);
        plane_offset = header_size;
        sum = header_size + b.size * ((a.options & COBJ_QFBC_DOUBLE_BODY) ? 2 : 1);
        uint64_t header_align = 1ull << h.layout.b.surface;
        align = body_align > header_align ? body_align : header_align;
        rounded[0] = (uint32_t)cutils_round_up(a.width, b.layout.tile_width);
        rounded[1] = (uint32_t)cutils_round_up(a.height, b.layout.tile_height);
        if (header_row)
            *header_row = hrow;
        if (header_extent) {
            header_extent[0] = (uint32_t)cutils_round_up(a.width, h.layout.tile_width);
            header_extent[1] = (uint32_t)cutils_round_up(a.height, h.layout.tile_height);
            header_extent[2] = depth;
        }
        if (layout_out)
            *layout_out = b.layout;
    } else {
        uint64_t f = cobj_gpu_format_make_format(a.id, a.kind, 0, nullptr, 0);
        plane_out p = lay_out(f, flags, a.plane, size, row, slice);
        sum = p.size;
        align = 1ull << p.layout.b.surface;
        if (header_row)
            *header_row = 0;
        if (layout_out)
            *layout_out = p.layout;
    }
    if ((a.usage & 0x40000000u) && !(a.options & COBJ_QFBC_GROUPED)) {
        uint64_t padded = cutils_round_up(plane_offset, 1024);
        sum += padded - plane_offset;
        plane_offset = padded;
    }
    if (total)
        *total = sum;
    if (offset)
        *offset = plane_offset;
    if (alignment)
        *alignment = align;
}

} // namespace

void cobj_gpu_format_compute_layout(uint16_t id, uint8_t kind, uint32_t usage, uint32_t plane, uint32_t width,
                                    uint32_t height, uint32_t depth, uint32_t samples, int32_t *header_row_stride,
                                    int32_t *row_stride, int32_t *slice_stride, uint64_t *total, uint64_t *offset,
                                    uint64_t *alignment, cobj_plane_layout *layout, cobj_qfbc_body_record *record)
{
    layout_args a{id, kind, usage, plane, record ? record->options : 0, width, height, depth, samples};
    uint32_t rounded[2];
    compute(a, header_row_stride, row_stride, slice_stride, total, offset, alignment, layout, rounded, nullptr);
    if (record && (record->options & COBJ_QFBC_BODY_RECORD)) {
        record->offset_x = record->offset_y = 0;
        record->width = rounded[0];
        record->height = rounded[1];
        record->valid = 1;
    }
}

void cobj_gpu_format_compute_plane_layout(uint16_t id, uint8_t kind, uint32_t usage, uint32_t plane, uint32_t options,
                                          uint32_t width, uint32_t height, uint32_t depth, uint32_t samples,
                                          int32_t *header_row_stride, int32_t *row_stride, int32_t *slice_stride,
                                          uint64_t *total, uint64_t *offset, uint64_t *alignment,
                                          cobj_plane_layout *layout, uint32_t header_extent[3])
{
    layout_args a{id, kind, usage, plane, options, width, height, depth, samples};
    uint32_t rounded[2];
    compute(a, header_row_stride, row_stride, slice_stride, total, offset, alignment, layout, rounded, header_extent);
}
