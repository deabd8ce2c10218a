// Geometry of a view: its levels, and where in the base surface it starts.

#include "surfaces/vexa_cobj_view_internal.h"

uint32_t cobj_view_level_count(const cobj_view *view)
{
    return (((uint32_t)view->max_lod + 255) >> 8) + 1;
}

uint32_t cobj_extent_level_count(const uint32_t extent[3])
{
    const uint32_t bits = extent[0] | extent[1] | extent[2];
    return bits == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(bits));
}

int cobj_view_uses_origin(const cobj_view *view)
{
    return cobjp_view_dim(view) == 2 && !(view->flags & COBJ_VIEW_CUBE) && view->layers_in_use == 1 &&
           !cobj_format_is_yuv420_3plane(&view->format);
}

int cobj_view_get_extent(const cobj_view *view, uint32_t size[3], uint32_t origin[3], uint8_t use_origin)
{
    uint32_t base_level = cobjp_view_base_level(view);
    cobj_view_slot s;
    cobjp_view_get_slot(view, 0, base_level, 0, &s);
    uint32_t dim = cobjp_view_dim(view);
    const uint32_t at[3] = {s.x, dim >= 2 ? s.y : 0, dim == 3 ? s.z : 0};
    for (int i = 0; i < 3; ++i)
        // Back to level-0 texels; a shift past the word is no origin at all
        // (such a base level fails the level check anyway).
        origin[i] = base_level < 32 ? at[i] << base_level : 0;

    size[0] = view->base_width;
    size[1] = view->base_height;
    size[2] = view->base_depth;
    if (!use_origin)
        return 0;
    int differs = 0;
    for (int i = 0; i < 3; ++i) {
        size[i] += origin[i];
        differs |= origin[i] != 0;
    }
    return differs;
}
