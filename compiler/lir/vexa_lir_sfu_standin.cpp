// Stand-ins of the special-function kernels whose integer steps are not
// written yet: division and power. They keep the kernels' special values
// and compute the rest with the soft-float library and the unit's other
// kernels, close to the hardware's last place but not its exact bits. The
// power's two-step records carry the finished value: {0, value, 0, 0}.

#include "compiler/lir/vexa_lir_sfu.h"
#include "compiler/lir/vexa_lir_sfup.h"

#include "compiler/lir/vexa_lir_approx.h"
#include "compiler/lir/vexa_lir_mathfn.h"
#include "compiler/lir/vexa_lir_softfloat.h"

namespace {

const uint32_t kSign = 0x80000000u, kOne = 0x3f800000u, kInf = 0x7f800000u;

uint32_t mul(uint32_t a, uint32_t b)
{
    return softfloat_f64_to_f32(softfloat_f32_mul_to_f64(a, b, 0x20000000), 3);
}

void set_record(uint32_t record[4], uint32_t code, uint32_t w1, uint32_t w2, uint32_t w3)
{
    record[0] = code;
    record[1] = w1;
    record[2] = w2;
    record[3] = w3;
}

// log2 of a positive finite nonzero x in binary64, from the unit's
// fixed-point logarithm.
uint64_t log2_wide(uint32_t x)
{
    return softfloat_f64_ldexp(softfloat_i64_to_f64(sfu_log2_fixed(x), 3), -55, 3);
}

// 2^t for a binary64 t, through the fixed-point power of two.
uint32_t exp2_wide(uint64_t t)
{
    if (!softfloat_f64_lt(t, 0x4060000000000000ull)) // 128
        return kInf;
    if (softfloat_f64_lt(t, 0xc062c00000000000ull)) // -150
        return 0;
    uint64_t fixed = (uint64_t)softfloat_f64_to_i64(softfloat_f64_ldexp(t, 32, 3), 3);
    return sfu_exp2_fixed((uint32_t)fixed, (uint32_t)(fixed >> 32), kOne);
}

bool is_integer(uint32_t y)
{
    return softfloat_f32_eq(softfloat_f32_round_to_int(y, 2), y);
}

bool is_odd_integer(uint32_t y)
{
    return is_integer(y) && (y & 0x7fffffffu) < 0x4b800000u && (softfloat_f32_to_i32(y, 2) & 1);
}

uint32_t pow_value(uint32_t x, uint32_t y)
{
    if ((y & 0x7fffffffu) == 0 || x == kOne)
        return kOne;
    if (sfup_is_nan(x) || sfup_is_nan(y))
        return sfup_quiet(sfup_is_nan(x) && sfup_is_nan(y) ? softfloat_f32_pick_nan(x, y) : sfup_is_nan(x) ? x : y);
    uint32_t sign = 0, ax = x & 0x7fffffffu;
    if (x & kSign) {
        if (!is_integer(y))
            return 0x7fe80000u;
        sign = is_odd_integer(y) ? kSign : 0;
    }
    bool y_negative = (y & kSign) != 0;
    if (ax == 0)
        return sign | (y_negative ? kInf : 0);
    if (ax == kInf)
        return sign | (y_negative ? 0 : kInf);
    return sign | exp2_wide(softfloat_f64_mul(softfloat_f32_to_f64(y), log2_wide(ax), 3, 0));
}

} // namespace

void sfu_div_setup(uint32_t record[4], uint32_t a, uint32_t b)
{
    uint32_t sign = (a ^ b) & kSign, ma = a & 0x7fffffffu, mb = b & 0x7fffffffu;
    uint32_t value;
    if (sfup_is_nan(a) || sfup_is_nan(b))
        value = sfup_quiet(sfup_is_nan(a) && sfup_is_nan(b) ? softfloat_f32_pick_nan(a, b) : sfup_is_nan(a) ? a : b);
    else if (ma == kInf && mb == kInf)
        value = 0x7fe40000u;
    else if (ma == 0 && mb == 0)
        value = 0x7fd40000u;
    else if (ma == kInf || mb == 0)
        value = sign | kInf;
    else if (mb == kInf || ma == 0)
        value = sign;
    else {
        set_record(record, 1, a, b, 1);
        return;
    }
    set_record(record, 0, value, 0, 0);
}

uint32_t sfu_div_finish(uint32_t modifier, uint32_t, uint32_t a, uint32_t b)
{
    uint32_t sign = (a ^ b) & kSign;
    // Significands in [1, 2), divided with a refined reciprocal; the last
    // step rounds in the modifier's mode, then the exponents are applied.
    uint32_t fa = softfloat_f32_frexp_mant(a & 0x7fffffffu) + (1u << 23);
    uint32_t fb = softfloat_f32_frexp_mant(b & 0x7fffffffu) + (1u << 23);
    int32_t n = softfloat_f32_rcp_exp(b) - softfloat_f32_rcp_exp(a);
    uint32_t r = sfu_rcp(fb);
    r = softfloat_f32_fma(softfloat_f32_fma(fb ^ kSign, r, kOne, 3, 1, 1), r, r, 3, 1, 1);
    uint32_t q0 = mul(fa, r);
    uint32_t e = softfloat_f32_fma(fb ^ kSign, q0, fa, 3, 1, 1);
    uint32_t q = softfloat_f32_fma(e, r, q0, (int)modifier, 1, 1);
    return softfloat_f32_ldexp(sign | q, n, (int)modifier);
}

uint32_t sfu_div_finish_mul(uint32_t modifier, uint32_t a1, uint32_t a2, uint32_t)
{
    return sfu_div_finish(modifier, 0, a1, a2);
}

void sfu_pow_setup(uint32_t record[4], uint32_t x, uint32_t y)
{
    set_record(record, 0, pow_value(x, y), 0, 0);
}

void sfu_pown_setup(int32_t n, uint32_t record[4], uint32_t x)
{
    set_record(record, 0, pow_value(x, softfloat_i32_to_f32(n, 3)), 0, 0);
}

void sfu_powr_setup(uint32_t record[4], uint32_t x, uint32_t y)
{
    static const struct {
        uint32_t y, code;
    } shortcuts[] = {{0x40000000u, 43}, {0x3f000000u, 44}, {0xbf800000u, 45}, {0xbf000000u, 46}};
    if (!sfup_is_nan(x) && (x & kSign) && (x & 0x7fffffffu) != 0) {
        set_record(record, 0, 0x7fe80000u, 0, 0);
        return;
    }
    for (const auto &s : shortcuts) {
        if (y == s.y) {
            set_record(record, s.code, x, 0, 0);
            return;
        }
    }
    sfu_pow_setup(record, x, y);
}

uint32_t sfu_exp_finish(uint32_t s, uint32_t a, uint32_t b0, uint32_t b1)
{
    switch (s) {
    case 43:
        return mul(a, a);
    case 44:
        return sfu_sqrt(a);
    case 45:
        return sfu_rcp(a);
    case 46:
        return sfu_rsqrt(a);
    default: {
        // 32 to 35: 2^e of the fixed-point exponent b1:b0 (32 fraction
        // bits); 32 and 34 add one half, 34 and 35 negate.
        uint64_t e = (uint64_t)b1 << 32 | b0;
        if (s == 32 || s == 34)
            e += 0x80000000u;
        if (s >= 34)
            e = 0 - e;
        return sfu_exp2_fixed((uint32_t)e, (uint32_t)(e >> 32), kOne);
    }
    }
}

uint32_t sfu_exp_finish_mul(uint32_t s, uint32_t a1, uint32_t a2, uint32_t a3)
{
    uint64_t p = (uint64_t)a2 * a3;
    return sfu_exp_finish(s, a1, (uint32_t)p, (uint32_t)(p >> 32));
}
