// The table kernels of the Drovane instruction table 2 that the special-
// function unit does not share: the power of two of a 24-bit fixed-point
// exponent and the logarithm's segment factor, both over sfu_table.

#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_sfup.h"

uint32_t drovane_sfu_exp2_fixed(int32_t a, uint32_t v)
{
    if (sfup_is_nan(v))
        return sfup_quiet(v);
    // Below 2^-126 the result is +0; nothing overflows, the largest a gives a
    // value just below 2^128.
    if (a < -0x7e000000)
        return 0;
    int64_t p = sfu_table_interp(((uint32_t)a & 0x3ffffu) << 2, 128 + (((uint32_t)a >> 18) & 63));
    return ((uint32_t)((a >> 24) + 126) << 23) + (uint32_t)(p >> 5);
}

uint32_t drovane_sfu_log2_factor(uint32_t x)
{
    uint32_t mag = x & 0x7fffffffu;
    if (sfup_is_nan(x))
        return sfup_quiet(x);
    if (mag < 0x00800000u)
        return 0x7f800000u;
    if (x & 0x80000000u)
        return 0x7fd80000u;
    if (x == 0x7f800000u)
        return x;
    int64_t p = sfu_table_interp((x & 0x7ffffu) << 1, 304 + ((x >> 19) & 15));
    return 0x3f800000u | ((uint32_t)(p >> 5) & 0x7fffffu);
}
