#ifndef VEXA_COBJ_TEXEL_INTERNAL_H
#define VEXA_COBJ_TEXEL_INTERNAL_H

// Internal: the linear-to-linear loops of the fast path, with their routines
// passed in, so that the way a region is cut into calls can be observed.

#include <fenv.h>
#include <string.h>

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

// The generic converter's iterators over both views and its conversion
// record per component: 0, or the converter's refusal before any write.
int cobjp_texel_generic_setup(const cobj_host_image *dst, const uint32_t dst_origin[3], const cobj_host_image *src,
                              const uint32_t src_region[6], cobj_texel_iter *si, cobj_texel_iter *di,
                              cobj_conversion rec[4]);

// The packed converter: the generic converter's result for linear views of
// texels of up to 32 bits whose source components have at most 10 bits, each
// component through a table of its conversions. 0 done, 3 not handled
// (nothing written then).
int cobjp_texel_convert_packed(const cobj_host_image *dst, const uint32_t dst_origin[3], const cobj_host_image *src,
                               const uint32_t src_region[6]);

// The double-precision rescales round; they run under round-to-nearest
// whatever the caller has set, for the scope of this guard.
struct cobjp_round_to_nearest {
    int saved;
    cobjp_round_to_nearest() : saved(fegetround())
    {
        if (saved != FE_TONEAREST)
            fesetround(FE_TONEAREST);
    }
    ~cobjp_round_to_nearest()
    {
        if (saved != FE_TONEAREST)
            fesetround(saved);
    }
    cobjp_round_to_nearest(const cobjp_round_to_nearest &) = delete;
    cobjp_round_to_nearest &operator=(const cobjp_round_to_nearest &) = delete;
};

// 2^e - 1 for e <= 31, all ones above.
static inline uint32_t cobjp_texel_ones(uint32_t e)
{
    return e >= 32 ? 0xFFFFFFFFu : (1u << e) - 1u;
}

// Truncation to 32 bits, saturating where a plain cast would be undefined.
static inline uint32_t cobjp_texel_trunc_u32(double d)
{
    if (!(d > 0.0))
        return 0;
    if (d >= 4294967295.0)
        return 0xFFFFFFFFu;
    return (uint32_t)d;
}

// One component through its record; inline so that the converter's loop
// carries no call per component.
static inline uint32_t cobjp_conversion_apply(const cobj_conversion *r, uint32_t v)
{
    switch (r->kind) {
    case COBJ_CONV_UINT: {
        uint32_t max = cobjp_texel_ones(r->dst_width);
        return v < max ? v : max;
    }
    case COBJ_CONV_SINT:
        return cobj_sint_clamp(v, r->src_width, r->dst_width);
    case COBJ_CONV_SNORM_INT:
    case COBJ_CONV_SNORM_DOUBLE: {
        int neg;
        uint32_t mag = cobj_snorm_split(v, r->src_width, &neg);
        uint32_t res =
            r->kind == COBJ_CONV_SNORM_INT ? cobj_snorm_rescale_int(mag, r) : cobj_snorm_rescale_double(mag, r);
        if (neg && res != 0)
            res = r->dst_width >= 32 ? 0u - res : (1u << r->dst_width) - res;
        return res;
    }
    case COBJ_CONV_UNORM_INT:
        return (uint32_t)(((uint64_t)v * r->multiplier) >> r->shift);
    case COBJ_CONV_UNORM_DOUBLE:
        return cobjp_texel_trunc_u32((double)v * r->scale);
    case COBJ_CONV_UNORM_HIGH_INT: {
        uint64_t res = (r->bias + (uint64_t)v * r->multiplier) >> r->shift;
        return res < r->maximum ? (uint32_t)res : r->maximum;
    }
    case COBJ_CONV_UNORM_HIGH_DOUBLE: {
        uint32_t res = cobjp_texel_trunc_u32((double)v * r->scale);
        return res < r->maximum ? res : r->maximum;
    }
    case COBJ_CONV_UNORM_HIGH_TO_FLOAT:
    case COBJ_CONV_UNORM_TO_FLOAT: {
        float f = (float)((double)v * r->scale);
        uint32_t bits;
        static_assert(sizeof bits == sizeof f, "IEEE single");
        memcpy(&bits, &f, sizeof bits);
        return cobj_float_convert(bits, 32, r->dst_width, r->kind == COBJ_CONV_UNORM_HIGH_TO_FLOAT);
    }
    case COBJ_CONV_FLOAT_TO_UNORM: {
        uint32_t bits = cobj_float_convert(v, r->src_width, 32, 1);
        if (cobj_float_is_nan(bits))
            return 0;
        float f;
        memcpy(&f, &bits, sizeof f);
        return cobjp_texel_trunc_u32((double)f * r->scale + 0.5);
    }
    case COBJ_CONV_FLOAT:
        return cobj_float_convert(v, r->src_width, r->dst_width, r->clamp);
    case COBJ_CONV_CONSTANT:
        return r->constant;
    default:
        return v;
    }
}

#endif
