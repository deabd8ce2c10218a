#ifndef VEXA_COBJ_TEXEL_INTERNAL_H
#define VEXA_COBJ_TEXEL_INTERNAL_H

// Internal: the linear-to-linear loops of the fast path, with their routines
// passed in, so that the way a region is cut into calls can be observed.

#include "surfaces/vexa_cobj_texel.h"

struct cobjp_texel_linear_job {
    int op;
    uint8_t *dbase;
    const uint8_t *src;
    ptrdiff_t srs, drs, dstep;
    ptrdiff_t sb, db;
    uint32_t dx, dy, w, h;
};

// dbase is the destination view's base; the loops resolve the origin.
void cobjp_texel_run_plain(const cobjp_texel_linear_job &j, const cobj_texel_run_routines &r);
void cobjp_texel_run_mirrored(const cobjp_texel_linear_job &j, const cobj_texel_run_routines &r);
// `d` is the destination of the first source texel; `band` the destination's
// move per 8 source rows (+8 or -8 texels, in bytes).
void cobjp_texel_run_transposed(const cobjp_texel_linear_job &j, const cobj_texel_block_routines &r, uint8_t *d,
                                ptrdiff_t band);

// One component of the generic converter: data type, field width and low
// padding bits.
struct cobjp_side {
    uint32_t type, width, padding;
};

// Fills the record of one component pair: 0, 3 for a pair the converter does
// not handle, 8 for a 1-bit snorm side.
int cobjp_texel_conversion_setup(cobj_conversion *r, const cobjp_side &s, const cobjp_side &d, bool clamp);

#endif
