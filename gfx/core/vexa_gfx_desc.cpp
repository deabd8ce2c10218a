// Sampler descriptors and the size encoding.

#include <string.h>

#include "gfx/core/vexa_gfx_desc.h"

void gfx_default_sampler_desc_init(uint8_t desc[GFX_SAMPLER_DESC_SIZE])
{
    memset(desc, 0, GFX_SAMPLER_DESC_SIZE);
    // Type 1; wrap code 9 for R, T and S; bit 23; both nearest bits.
    desc[0] = 0x01;
    desc[1] = 0x99;
    desc[2] = 0x89;
    desc[3] = GFX_SAMPLER_BYTE3_NEAREST;
    // Maximum level of detail, 8 fraction bits.
    desc[6] = 0xff;
    desc[7] = 0x1f;
}

bool gfx_size_encode(uint64_t size, gfx_size_code *code)
{
    *code = {};
    if (size == 0)
        return true;
    if (size > (1ull << 31))
        return false;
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
    default:
        *code = {2 * p, 0, k + 2};
        break;
    }
    return true;
}
