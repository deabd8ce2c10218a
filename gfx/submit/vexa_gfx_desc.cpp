// Sampler descriptors and the size encoding.

#include <string.h>

#include "gfx/submit/vexa_gfx_desc.h"

void gfx_sampler_desc_write(uint8_t desc[GFX_SAMPLER_DESC_SIZE], const gfx_sampler_fields *f)
{
    // gfx_desc_set keeps the bits outside its field, so this clear is what makes the unnamed ones
    // zero whatever the buffer held.
    memset(desc, 0, GFX_SAMPLER_DESC_SIZE);
    // The masks stop an oversized wrap code from spilling into the neighbouring fields.
    uint32_t w0 = 1u | (f->wrap[0] & 15u) << 8 | (f->wrap[1] & 15u) << 12 | (f->wrap[2] & 15u) << 16 |
                  static_cast<uint32_t>(f->min_filtering) << 21 | static_cast<uint32_t>(f->cube_seamless) << 22 |
                  1u << 23 | static_cast<uint32_t>(f->normalised) << 25 | static_cast<uint32_t>(f->min_nearest) << 27 |
                  static_cast<uint32_t>(f->mag_nearest) << 28 | (f->mipmap_mode & 3u) << 30;
    gfx_desc_set(desc, {0, 0, 32}, w0);
    gfx_desc_set(desc, {4, 0, 13}, f->min_lod);
    gfx_desc_set(desc, {4, 13, 3}, f->compare_func);
    gfx_desc_set(desc, {6, 0, 13}, f->max_lod);
    // A bias of -1.0 arrives as -256 and is stored as 0xff00.
    gfx_desc_set(desc, {8, 0, 16}, static_cast<uint16_t>(f->lod_bias));
    // 0 and 1 both leave bytes 10 and 11 zero; 16 stores 15.
    if (f->max_anisotropy > 1) {
        gfx_desc_set(desc, {10, 0, 5}, f->max_anisotropy - 1u);
        gfx_desc_set(desc, {11, 0, 2}, 3);
    }
    for (uint32_t i = 0; i < 4; i++)
        gfx_desc_set(desc, {static_cast<uint16_t>(16 + 4 * i), 0, 32}, f->border[i]);
}

void gfx_default_sampler_desc_init(uint8_t desc[GFX_SAMPLER_DESC_SIZE])
{
    gfx_sampler_fields f = {};
    f.wrap[0] = f.wrap[1] = f.wrap[2] = 9; // repeat
    f.min_nearest = true;
    f.mag_nearest = true;
    f.max_lod = GFX_SAMPLER_MAX_LOD;
    gfx_sampler_desc_write(desc, &f);
}

bool gfx_size_encode(uint64_t size, gfx_size_code *code)
{
    *code = {};
    if (size == 0)
        return true;
    if (size > (1ull << 31))
        return false;
    // Handled apart because for size 3 the quarter step below would be 2 >> 2 = 0, a division by
    // zero.
    if (size <= 4) {
        code->value = size <= 2 ? 2 : 4;
        code->exponent = size <= 2 ? 2 : 3;
        return true;
    }
    uint32_t k = 63u - static_cast<uint32_t>(__builtin_clzll(size)); // 2^k <= size < 2^(k + 1)
    uint64_t p = 1ull << k;
    if (size == p) {
        *code = {p, 0, k + 1};
        return true;
    }
    // Between 2^k and 2^(k + 1) the steps are quarters of 2^k.
    uint64_t quarter = p >> 2;
    // Rounds up to between 1 and 4 steps above 2^k. Size 100 has k = 6 and steps of 16, so j = 3
    // and the value is 112 = 7 x 2^4, mantissa 3 and exponent 5.
    uint64_t j = (size - p + quarter - 1) / quarter;
    switch (j) {
    case 1:
        *code = {p + quarter, 2, k - 1};
        break;
    case 2:
        *code = {p + 2 * quarter, 1, k};
        break;
    case 3:
        *code = {p + 3 * quarter, 3, k - 1};
        break;
    // Four steps reach the next power of two: 120 becomes 128, exponent 8.
    default:
        *code = {2 * p, 0, k + 2};
        break;
    }
    return true;
}
