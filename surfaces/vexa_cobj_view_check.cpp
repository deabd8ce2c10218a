// Whether the surfaces of a view fit together as one texture. The reasons
// tell the GLES layer what to rebuild or convert; 0 means the descriptor can
// be built from the slots as they are.

#include "surfaces/vexa_cobj_view_internal.h"

namespace {

// Zero is handled apart because __builtin_clz is undefined for it. 1 gives 1 and 1024 gives 11.
uint32_t bit_length(uint32_t v)
{
    return v ? 32 - (uint32_t)__builtin_clz(v) : 0;
}

// A surface of another format still serves the view when one of its aspect
// or decoding views samples like the view format.
bool samples_like(cobj_format f, const cobj_format *v)
{
    if (cobj_format_same_sampling(&f, v))
        return true;
    int (*const derived[])(cobj_format *) = {
        cobj_format_to_depth_view,    cobj_format_to_other_aspect_view, cobj_format_to_stencil_view,
        cobj_format_to_yuv_luma_view, cobj_format_to_astc_ldr_view,     cobj_format_to_astc_hdr_view,
    };
    for (auto view_of : derived) {
        // Each conversion rewrites its argument, so it gets a fresh copy of the surface format; a
        // nonzero return means that view does not exist for the format and the next is tried.
        cobj_format d = f;
        if (view_of(&d) == 0 && cobj_format_same_sampling(&d, v))
            return true;
    }
    return false;
}

uint32_t check_crop(const cobj_view *v)
{
    uint32_t r = 0;
    if (v->layers_in_use > 1 || cobj_format_is_yuv420_3plane(&v->format))
        r |= COBJ_VIEW_REASON_CROP_LAYERS;
    // Signed 64-bit values keep the subtractions below from wrapping. With a base width of 100 and
    // a crop width of 60, x = 40 still fits and x = 41 is outside.
    int64_t bw = v->base_width, bh = v->base_height;
    int64_t cw = v->crop_width, ch = v->crop_height;
    if (cw > bw || ch > bh || (int64_t)v->crop_y > bh - ch || (int64_t)v->crop_x > bw - cw)
        r |= COBJ_VIEW_REASON_CROP_OUTSIDE;
    return r;
}

uint32_t check_slot(const cobj_view *v, const cobj_view_slot *s, const uint32_t want_size[3],
                    const uint32_t want_origin[3], bool use_origin)
{
    if (!s->present)
        return COBJ_VIEW_REASON_EMPTY_SLOT;
    uint32_t r = 0;
    const cobj_format *f = &s->format;
    if (cobj_format_layout(*f) != cobj_format_layout(v->format))
        r |= COBJ_VIEW_REASON_LAYOUT;
    // The test runs one way: an sRGB view needs an sRGB surface, while an sRGB surface under a
    // linear view is not reported here.
    if (cobj_hw_pixel_format_is_srgb(&v->format) && !cobj_hw_pixel_format_is_srgb(f))
        r |= COBJ_VIEW_REASON_SRGB;
    if (!samples_like(*f, &v->format))
        r |= COBJ_VIEW_REASON_SAMPLING;

    // The sums are widened to 64 bits, since a 32-bit origin plus size could wrap and appear to
    // fit.
    if ((uint64_t)s->x + s->region_width > s->width || (uint64_t)s->y + s->region_height > s->height ||
        (uint64_t)s->z + s->region_depth > s->depth)
        r |= COBJ_VIEW_REASON_PLACEMENT;
    if (s->region_width != want_size[0] || s->region_height != want_size[1] || s->region_depth != want_size[2])
        r |= COBJ_VIEW_REASON_SIZE;
    uint32_t dim = cobjp_view_dim(v);
    // Coordinates beyond the view's dimensions are not compared here; a nonzero z in a 2D view is
    // still caught as a placement reason below.
    if (s->x != want_origin[0] || (dim >= 2 && s->y != want_origin[1]) || (dim == 3 && s->z != want_origin[2]))
        r |= COBJ_VIEW_REASON_OFFSET;

    // The descriptor carries a used origin itself; any other origin must come
    // to nothing, and every plane must start where the GPU can address it.
    const uint32_t origin[3] = {use_origin ? 0 : s->x, use_origin ? 0 : s->y, s->z};
    if (origin[0] | origin[1] | origin[2])
        r |= COBJ_VIEW_REASON_PLACEMENT;
    uint32_t planes = cobj_format_get_plane_count(f);
    if (planes > 4)
        planes = 4; // a surface keeps four plane records
    for (uint32_t p = 0; p < planes; ++p) {
        uint64_t address = cobjp_view_plane_address(f, p, &s->planes[p], origin);
        cobj_alignment_pair a;
        cobj_plane_alignment(f, p, COBJ_USAGE_TEXEL, &a, nullptr);
        // The alignment is a log2 value: 9 tests the address against the mask 511. Values of 64 or
        // more skip the test, as the shift would be undefined.
        if (a.surface < 64 && (address & ((1ull << a.surface) - 1)) != 0)
            r |= COBJ_VIEW_REASON_PLACEMENT;
    }
    return r;
}

} // namespace

// Faults in the view's own description return early, before a slot is read. After that, reasons
// from the slots are ORed together without stopping at the first, so the caller gets the full set.
uint32_t cobj_view_check(const cobj_view *view)
{
    uint32_t levels = cobj_view_level_count(view);
    uint32_t dim = cobjp_view_dim(view);
    if (cobj_format_is_yuv(&view->format) && view->max_lod != 0)
        return COBJ_VIEW_REASON_LEVELS;
    uint32_t r = 0;
    // The OR has the same bit length as the largest extent: 640 | 480 is 992, ten bits, so at most
    // ten levels. Depth counts for 3D alone, because it holds the sample count of a multisampled
    // view.
    uint32_t extent_bits = view->base_width | view->base_height | (dim == 3 ? view->base_depth : 0);
    if (levels > bit_length(extent_bits))
        r |= COBJ_VIEW_REASON_LEVELS;
    if (view->crop_enabled) {
        r |= check_crop(view);
        if (r)
            return r;
    } else if (r) {
        return r;
    }
    if (view->flags & COBJ_VIEW_NO_SURFACES)
        return r;

    bool use_origin = cobj_view_uses_origin(view);
    uint32_t extent[3], base_origin[3];
    cobj_view_get_extent(view, extent, base_origin, use_origin);
    uint32_t base_level = cobjp_view_base_level(view);
    uint32_t faces = cobjp_view_faces(view);
    for (uint32_t layer = 0; layer < view->layers_in_use; ++layer) {
        // Expected size and origin restart at level 0 for each layer and are halved once per
        // level.
        uint32_t size[3] = {view->base_width, view->base_height, view->base_depth};
        uint32_t origin[3] = {base_origin[0], base_origin[1], base_origin[2]};
        for (uint32_t j = 0; j < levels; ++j) {
            // Slots below the base level are not read, but the halving after this block must still
            // run for them, or the base level would be compared with level 0 values.
            if (j >= base_level) {
                for (uint32_t face = 0; face < faces; ++face) {
                    cobj_view_slot s;
                    cobjp_view_get_slot(view, layer, j, face, &s);
                    r |= check_slot(view, &s, size, origin, use_origin);
                }
            }
            // Sizes stop at 1: 5 becomes 2, then 1, and stays 1. Height and depth shrink just when
            // they are real dimensions, so a sample count keeps its value on every level.
            size[0] = size[0] > 1 ? size[0] >> 1 : 1;
            if (dim >= 2)
                size[1] = size[1] > 1 ? size[1] >> 1 : 1;
            if (dim == 3)
                size[2] = size[2] > 1 ? size[2] >> 1 : 1;
            // The origin was scaled up to level 0, so shifting brings it back: 16 at level 0 is
            // expected as 4 at level 2. Unlike sizes, it may reach 0.
            for (uint32_t &o : origin)
                o >>= 1;
        }
    }
    return r;
}
