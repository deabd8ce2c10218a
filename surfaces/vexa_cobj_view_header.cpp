// The 32-byte texture descriptor of a view.

#include <string.h>

#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_view_internal.h"

namespace {

// A view without surfaces samples the constant format.
constexpr uint32_t kNoSurfaceFormat = 0x5F0E6;

uint32_t layout_code(cobj_format f)
{
    static const uint8_t codes[13] = {2, 1, 2, 2, 2, 2, 6, 7, 2, 2, 2, 2, 12};
    uint32_t layout = cobj_format_layout(f);
    return layout < 13 ? codes[layout] : 2;
}

uint32_t channel_selects(const uint32_t swizzle[4])
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= (swizzle[i] <= 5 ? swizzle[i] : 0) << (3 * i);
    return v;
}

} // namespace

void cobj_view_write_header(const cobj_view *view, gfx_texture_descriptor *out, uint64_t array_address, uint32_t planes,
                            uint8_t use_origin)
{
    uint8_t *b = out->bytes;
    memset(b, 0, sizeof out->bytes);
    uint32_t size[3], origin[3];
    int extent_differs = cobj_view_get_extent(view, size, origin, use_origin);
    uint32_t dim = cobjp_view_dim(view);

    uint32_t code = dim;
    if (dim == 2) {
        if (view->crop_enabled == 1)
            code = GFX_TEXTURE_DIM_2D_WINDOW;
        else if (view->flags & COBJ_VIEW_CUBE)
            code = GFX_TEXTURE_DIM_CUBE;
        else
            code = extent_differs ? GFX_TEXTURE_DIM_2D_WINDOW : GFX_TEXTURE_DIM_2D;
    }
    uint32_t hw =
        (view->flags & COBJ_VIEW_NO_SURFACES) ? kNoSurfaceFormat : cobj_format_to_hw_pixel_format(&view->format);
    cobjp_put32(b, GFX_TEXTURE_DESCRIPTOR_TYPE | (code & 7) << 4 | (hw & 0x3FFFFF) << 10);

    if (dim == 1) {
        cobjp_put32(b + 4, size[0] - 1);
    } else {
        cobjp_put16(b + 4, size[0] - 1);
        cobjp_put16(b + 6, size[1] - 1);
    }
    cobjp_put16(b + 8, channel_selects(view->swizzle) | layout_code(view->format) << 12);
    cobjp_put16(b + 10, ((uint32_t)view->max_lod + 255) >> 8 & 0x1F);
    uint32_t pattern =
        (dim == 2 && (view->flags & COBJ_VIEW_MULTISAMPLED)) ? cobj_sample_count_to_pattern(view->base_depth) : 0;
    cobjp_put16(b + 12, (view->min_lod & 0x1FFFu) | pattern << 13);
    cobjp_put16(b + 14, view->max_lod & 0x1FFFu);
    cobjp_put64(b + 16, array_address);

    if (dim == 3) {
        cobjp_put16(b + 28, size[2] - 1);
    } else if (view->crop_enabled) {
        uint32_t dx = use_origin ? origin[0] : 0, dy = use_origin ? origin[1] : 0;
        cobjp_put16(b + 24, view->crop_x + dx);
        cobjp_put16(b + 26, view->crop_y + dy);
        cobjp_put16(b + 28, view->crop_width - 1);
        cobjp_put16(b + 30, view->crop_height - 1);
    } else if (use_origin) {
        cobjp_put16(b + 24, origin[0]);
        cobjp_put16(b + 26, origin[1]);
        cobjp_put16(b + 28, view->base_width - 1);
        cobjp_put16(b + 30, view->base_height - 1);
    } else {
        uint32_t layers = view->layers_in_use - 1;
        if (cobj_format_is_yuv420_3plane(&view->format))
            layers *= planes;
        cobjp_put16(b + 24, layers);
    }
}
