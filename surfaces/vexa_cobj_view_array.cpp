// The surface-descriptor array of a view and the build of its descriptor.
//
// Entries run layer-major, then level 0 to the last level (levels below the
// base level stay zero), then faces or samples. YUV views and the
// three-plane code describe the first level of each layer only.

#include <string.h>

#include "surfaces/vexa_cobj_view_internal.h"

namespace {

enum entry_kind {
    ENTRY_SURFACE, // 16 bytes: address, row stride, slice stride
    ENTRY_PLANES,  // 16 bytes per plane of the three-plane code
    ENTRY_YUV,     // 32 bytes: three plane addresses, two row strides
};

entry_kind kind_of(const cobj_view *v)
{
    if (cobj_format_is_yuv420_3plane(&v->format))
        return ENTRY_PLANES;
    if (cobj_format_is_yuv(&v->format))
        return ENTRY_YUV;
    return ENTRY_SURFACE;
}

// Entries per (layer, level).
uint64_t per_level(const cobj_view *v, entry_kind k)
{
    if (k == ENTRY_PLANES)
        return cobjp_view_planes(v);
    if (k == ENTRY_YUV)
        return 1;
    if (v->flags & COBJ_VIEW_CUBE)
        return 6;
    if (v->flags & COBJ_VIEW_MULTISAMPLED)
        return v->base_depth ? v->base_depth : 1; // a view with surfaces always gets an array
    return 1;
}

bool mul_fits(uint64_t a, uint64_t b, uint64_t *out)
{
    return !__builtin_mul_overflow(a, b, out);
}

void write_surface_entry(uint8_t *e, uint64_t address, int32_t row, uint32_t last)
{
    cobjp_put64(e, address);
    cobjp_put32(e + 8, (uint32_t)row);
    cobjp_put32(e + 12, last);
}

// One entry per face, or one per sample at consecutive slices.
void write_surface(uint8_t *e, const cobj_view *v, const cobj_view_slot *s, const uint32_t origin[3], uint32_t samples)
{
    const cobj_format *f = &s->format;
    const cobj_view_plane *p0 = &s->planes[0];
    bool qfbc = cobj_format_layout(*f) == COBJ_LAYOUT_QFBC;
    uint64_t start = cobjp_view_plane_address(f, 0, p0, origin);
    bool multisampled = v->flags & COBJ_VIEW_MULTISAMPLED;
    for (uint32_t i = 0; i < samples; ++i, e += 16) {
        uint64_t at = start + (uint64_t)((int64_t)i * p0->slice_stride);
        if (qfbc) {
            cobjp_qfbc_word w = (multisampled || s->region_depth <= 1)
                                    ? cobjp_view_qfbc_one_slice(f, p0, &s->planes[1], at)
                                    : cobjp_view_qfbc_slices(f, p0, &s->planes[1], s->region_depth);
            write_surface_entry(e, w.address, p0->row_stride, w.last);
        } else {
            uint64_t address = cobj_format_is_astc(f) ? cobjp_view_astc_address(f, at) : at;
            write_surface_entry(e, address, p0->row_stride, (uint32_t)p0->slice_stride);
        }
    }
}

void write_planes(uint8_t *e, const cobj_view_slot *s, const uint32_t origin[3], uint32_t planes)
{
    for (uint32_t p = 0; p < planes && p < 4; ++p, e += 16) {
        const cobj_view_plane *pl = &s->planes[p];
        write_surface_entry(e, cobjp_view_plane_address(&s->format, p, pl, origin), pl->row_stride,
                            (uint32_t)pl->slice_stride);
    }
}

void write_yuv(uint8_t *e, const cobj_view_slot *s, const uint32_t origin[3])
{
    const cobj_format *f = &s->format;
    const cobj_view_plane *pl = s->planes;
    if (cobj_format_layout(*f) == COBJ_LAYOUT_QFBC) {
        // The body's place rides in the address word and the second stride;
        // there are no further planes to name.
        cobjp_qfbc_word w = cobjp_view_qfbc_one_slice(f, &pl[0], &pl[1], pl[0].address + pl[0].offset);
        cobjp_put64(e, w.address);
        cobjp_put32(e + 8, (uint32_t)pl[0].row_stride);
        cobjp_put32(e + 12, w.last);
        return;
    }
    uint32_t planes = cobj_format_get_plane_count(f);
    cobjp_put64(e, cobjp_view_plane_address(f, 0, &pl[0], origin));
    cobjp_put32(e + 8, (uint32_t)pl[0].row_stride);
    if (planes > 1) {
        cobjp_put32(e + 12, (uint32_t)pl[1].row_stride);
        cobjp_put64(e + 16, cobjp_view_plane_address(f, 1, &pl[1], origin));
    }
    if (planes > 2)
        cobjp_put64(e + 24, cobjp_view_plane_address(f, 2, &pl[2], origin));
}

} // namespace

int cobj_view_get_array_layout(const cobj_view *view, cobj_view_array_layout *out)
{
    memset(out, 0, sizeof *out);
    if (view->flags & COBJ_VIEW_NO_SURFACES)
        return 0;
    entry_kind k = kind_of(view);
    uint64_t n, count, size;
    if (!mul_fits(view->layers_in_use, cobj_view_level_count(view), &n) || !mul_fits(n, per_level(view, k), &count))
        return 3;
    uint32_t entry = k == ENTRY_YUV ? 32 : 16;
    if (!mul_fits(count, entry, &size))
        return 3;
    out->entry_size = entry;
    out->log2_align = k == ENTRY_YUV ? 5 : 4;
    out->entry_count = count;
    out->size = size;
    return 0;
}

int cobj_view_build_descriptor(const cobj_view *view, void *array, uint64_t array_capacity, uint64_t array_address,
                               gfx_texture_descriptor *out)
{
    cobj_view_array_layout layout;
    if (cobj_view_get_array_layout(view, &layout) != 0)
        return 3;
    uint32_t planes = cobjp_view_planes(view);
    uint8_t use_origin = (uint8_t)cobj_view_uses_origin(view);
    if (layout.size == 0) {
        cobj_view_write_header(view, out, 0, planes, use_origin);
        return 0;
    }
    if (!array || array_capacity < layout.size)
        return 3;
    uint8_t *base = static_cast<uint8_t *>(array);
    memset(base, 0, layout.size);

    entry_kind k = kind_of(view);
    uint64_t per = per_level(view, k);
    uint32_t levels = cobj_view_level_count(view);
    // Only the first level of a YUV or three-plane view is described.
    uint32_t described = k == ENTRY_SURFACE ? levels : 1;
    uint32_t faces = cobjp_view_faces(view);
    uint32_t base_level = cobjp_view_base_level(view);
    for (uint32_t layer = 0; layer < view->layers_in_use; ++layer) {
        for (uint32_t j = base_level; j < described; ++j) {
            uint8_t *level_entries = base + ((uint64_t)layer * levels + j) * per * layout.entry_size;
            for (uint32_t face = 0; face < faces; ++face) {
                cobj_view_slot s;
                cobjp_view_get_slot(view, layer, j, face, &s);
                if (!s.present)
                    continue;
                // A used origin travels in the header; the entry then starts
                // at the surface's origin.
                const uint32_t origin[3] = {use_origin ? 0 : s.x, use_origin ? 0 : s.y, s.z};
                switch (k) {
                case ENTRY_SURFACE: {
                    bool cube = view->flags & COBJ_VIEW_CUBE;
                    uint32_t samples = cube ? 1 : (uint32_t)per;
                    write_surface(level_entries + (uint64_t)face * 16, view, &s, origin, samples);
                    break;
                }
                case ENTRY_PLANES:
                    write_planes(level_entries, &s, origin, (uint32_t)per);
                    break;
                case ENTRY_YUV:
                    write_yuv(level_entries, &s, origin);
                    break;
                }
                if (k != ENTRY_SURFACE)
                    break; // the first face only
            }
        }
    }
    cobj_view_write_header(view, out, array_address, planes, use_origin);
    return 0;
}
