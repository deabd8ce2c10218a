// Sampler descriptors from API sampler parameters.

#include <math.h>
#include <string.h>

#include "gfx/draw/vexa_gfx_resource_desc.h"
#include "gfx/submit/vexa_gfx_desc.h"

namespace {

constexpr gfx_desc_field kType = {0, 0, 4};
constexpr gfx_desc_field kWrapR = {1, 0, 4};
constexpr gfx_desc_field kWrapT = {1, 4, 4};
constexpr gfx_desc_field kWrapS = {2, 0, 4};
constexpr gfx_desc_field kMinFiltering = {2, 5, 1};
constexpr gfx_desc_field kCubeSeamless = {2, 6, 1};
constexpr gfx_desc_field kAlwaysSet = {2, 7, 1};
constexpr gfx_desc_field kNormalised = {3, 1, 1};
constexpr gfx_desc_field kMinNearest = {3, 3, 1};
constexpr gfx_desc_field kMagNearest = {3, 4, 1};
constexpr gfx_desc_field kMipmap = {3, 6, 2};
constexpr gfx_desc_field kMinLod = {4, 0, 13};
constexpr gfx_desc_field kCompare = {4, 13, 3};
constexpr gfx_desc_field kMaxLod = {6, 0, 13};
constexpr gfx_desc_field kLodBias = {8, 0, 16};
constexpr gfx_desc_field kAnisotropy = {10, 0, 5};
constexpr gfx_desc_field kAnisotropyOn = {11, 0, 2};

constexpr uint32_t kTexelWrapR = 9;

uint32_t gfxp_wrap_code(uint8_t mode)
{
    static const uint8_t codes[5] = {8, 12, 9, 13, 11};
    return mode < 5 ? codes[mode] : 8u;
}

// Unsigned 5.8 fixed point. NaN reads as 0 so that no float-to-integer
// conversion sees it.
uint32_t gfxp_lod_code(float lod)
{
    if (!(lod > 0.0f))
        return 0;
    if (lod > 15.0f)
        return GFX_SAMPLER_MAX_LOD;
    uint32_t v = static_cast<uint32_t>(lod * 256.0f + 0.5f);
    return v < GFX_SAMPLER_MAX_LOD ? v : GFX_SAMPLER_MAX_LOD;
}

// Signed 8.8 fixed point, saturated.
uint32_t gfxp_bias_code(float bias)
{
    float v = bias * 256.0f + 0.5f;
    int32_t code;
    if (isnan(v))
        code = 0;
    else if (v <= -32768.0f)
        code = -32768;
    else if (v >= 32767.0f)
        code = 32767;
    else
        code = static_cast<int32_t>(v);
    return static_cast<uint16_t>(code);
}

// The hardware numbers the comparisons with bits 0 and 2 exchanged.
uint32_t gfxp_compare_code(uint8_t func)
{
    return (func & 1u) << 2 | (func & 2u) | (func >> 2 & 1u);
}

} // namespace

void gfx_sampler_desc_build(gfx_sampler_record *record, const gfx_sampler_params *p)
{
    uint8_t *d = record->desc;
    gfx_desc_set(d, kType, 1);
    gfx_desc_set(d, kWrapS, gfxp_wrap_code(p->wrap_s));
    gfx_desc_set(d, kWrapT, gfxp_wrap_code(p->wrap_t));
    gfx_desc_set(d, kWrapR, p->texel_coords ? kTexelWrapR : gfxp_wrap_code(p->wrap_r));
    gfx_desc_set(d, kMinFiltering, p->min_filter != GFX_FILTER_NEAREST);
    gfx_desc_set(d, kCubeSeamless, p->cube_seamless != 0);
    gfx_desc_set(d, kAlwaysSet, 1);
    gfx_desc_set(d, kNormalised, p->texel_coords == 0);
    gfx_desc_set(d, kMinNearest, p->min_filter == GFX_FILTER_NEAREST);
    gfx_desc_set(d, kMagNearest, p->mag_filter == GFX_FILTER_NEAREST);

    uint32_t min_lod = gfxp_lod_code(p->min_lod);
    uint32_t max_lod = gfxp_lod_code(p->max_lod);
    switch (p->mipmap_mode) {
    case GFX_MIPMAP_NONE:
        gfx_desc_set(d, kMipmap, 0);
        break;
    case GFX_MIPMAP_LINEAR:
        gfx_desc_set(d, kMipmap, p->anisotropy_enable && p->max_anisotropy >= 2.0f ? 2 : 3);
        break;
    case GFX_MIPMAP_BASE_ONLY:
        gfx_desc_set(d, kMipmap, 1);
        min_lod = 0;
        max_lod = 1;
        break;
    default:
        break;
    }
    gfx_desc_set(d, kMinLod, min_lod);
    gfx_desc_set(d, kMaxLod, max_lod);
    gfx_desc_set(d, kCompare, gfxp_compare_code(p->compare_func));
    gfx_desc_set(d, kLodBias, gfxp_bias_code(p->lod_bias));

    if (p->anisotropy_enable) {
        // Below 1 (or NaN) means no anisotropy beyond the one sample.
        uint32_t n = p->max_anisotropy >= 16.0f  ? 16u
                     : p->max_anisotropy >= 1.0f ? static_cast<uint32_t>(p->max_anisotropy)
                                                 : 1u;
        gfx_desc_set(d, kAnisotropy, n - 1);
        gfx_desc_set(d, kAnisotropyOn, 3);
    } else {
        gfx_desc_set(d, kAnisotropy, 0);
        gfx_desc_set(d, kAnisotropyOn, 0);
    }
    memcpy(d + 16, p->border, sizeof p->border);
    memcpy(&record->params, p, sizeof *p);
}
