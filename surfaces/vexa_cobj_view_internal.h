#ifndef VEXA_COBJ_VIEW_INTERNAL_H
#define VEXA_COBJ_VIEW_INTERNAL_H

#include "surfaces/vexa_cobj_view.h"

static inline uint32_t cobjp_view_dim(const cobj_view *v)
{
    return v->flags & COBJ_VIEW_DIM_MASK;
}
static inline uint32_t cobjp_view_faces(const cobj_view *v)
{
    return (v->flags & COBJ_VIEW_CUBE) ? 6 : 1;
}
static inline uint32_t cobjp_view_base_level(const cobj_view *v)
{
    return v->min_lod >> 8;
}

// Slot of (layer, level, face). Coordinates outside what the view allocated
// read as an empty slot, never as a neighbouring layer's slot or past the
// end: the level count comes from the level of detail, not from the slots.
void cobjp_view_get_slot(const cobj_view *v, uint32_t layer, uint32_t level, uint32_t face, cobj_view_slot *out);

// Planes the array describes per layer: one for QFBC (the header plane
// locates its body), otherwise the format's, at least one.
uint32_t cobjp_view_planes(const cobj_view *v);

// GPU address of a plane at `origin` (texels): the plane's first byte, or the
// tile holding the origin when the origin is not zero and the layout keeps
// tiles addressable (every layout but QFBC).
uint64_t cobjp_view_plane_address(const cobj_format *f, uint32_t plane, const cobj_view_plane *p,
                                  const uint32_t origin[3]);

// Address word and the stride word it comes with for a QFBC surface whose
// header plane starts at `header_start` (a sample or the first slice).
struct cobjp_qfbc_word {
    uint64_t address;
    uint32_t last;
};
cobjp_qfbc_word cobjp_view_qfbc_one_slice(const cobj_format *f, const cobj_view_plane *header,
                                          const cobj_view_plane *body, uint64_t header_start);
cobjp_qfbc_word cobjp_view_qfbc_slices(const cobj_format *f, const cobj_view_plane *header, const cobj_view_plane *body,
                                       uint32_t depth);

// ASTC block footprint in the low six bits of a 64-byte-aligned address.
uint64_t cobjp_view_astc_address(const cobj_format *f, uint64_t address);

static inline void cobjp_put16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void cobjp_put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
static inline void cobjp_put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

#endif
