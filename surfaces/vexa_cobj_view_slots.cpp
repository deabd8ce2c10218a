// Reading the slots of a view.

#include <string.h>

#include "surfaces/vexa_cobj_view_internal.h"

void cobj_view_array_slot(const void *owner, uint64_t index, cobj_view_slot *out)
{
    *out = static_cast<const cobj_view_slot *>(owner)[index];
}

void cobjp_view_get_slot(const cobj_view *v, uint32_t layer, uint32_t level, uint32_t face, cobj_view_slot *out)
{
    memset(out, 0, sizeof *out);
    uint32_t faces = cobjp_view_faces(v);
    if (layer >= v->layers || level >= v->levels || face >= faces || !v->slot)
        return;
    uint64_t index = ((uint64_t)layer * v->levels + level) * faces + face;
    if (index >= v->slot_count)
        return;
    v->slot(v->slot_owner, index, out);
}

uint32_t cobjp_view_planes(const cobj_view *v)
{
    if (cobj_format_layout(v->format) == COBJ_LAYOUT_QFBC)
        return 1;
    uint32_t n = cobj_format_get_plane_count(&v->format);
    return n ? n : 1;
}
