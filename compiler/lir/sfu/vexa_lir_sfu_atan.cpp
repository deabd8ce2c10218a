// The unit's two-step arctangent: the first step orders the magnitudes and
// records the octant, the second evaluates the arctangent of their ratio
// from a table and adds the octant's offset.

#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_sfup.h"

#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

const uint32_t kOne = 0x3f800000u;

// Exponent field lowered by 32, not below 0; sign and mantissa kept.
uint32_t scale_down_32(uint32_t v)
{
    uint32_t e = (v >> 23) & 0xffu;
    return (v & 0x807fffffu) | (e > 32 ? e - 32 : 0) << 23;
}

void atan_stage(uint32_t a, uint32_t b, uint32_t base, uint32_t record[4])
{
    uint32_t g = (a >> 31) | (b >> 31) << 1;
    uint32_t big_a = a & 0x7fffffffu, big_b = b & 0x7fffffffu;
    if (!((a | b) & (1u << 30))) {
        // Both below 2.0: lifted by 2^32 so that the reciprocal of the
        // larger stays finite.
        big_a = softfloat_f32_ldexp(big_a, 32, 3);
        big_b = softfloat_f32_ldexp(big_b, 32, 3);
    } else if ((((b >> 29) & 3) == 3 || ((a >> 29) & 3) == 3) && !sfup_is_nan(a) && !sfup_is_nan(b)) {
        if (!sfup_is_inf(big_b))
            big_b = scale_down_32(big_b);
        if (!sfup_is_inf(big_a))
            big_a = scale_down_32(big_a);
    }
    uint32_t w2, w3;
    if (sfup_is_nan(big_a) || sfup_is_nan(big_b)) {
        w2 = b;
        w3 = a;
    } else if (big_b > big_a) {
        w2 = sfu_rcp(big_b);
        w3 = big_a;
    } else if (big_b < big_a) {
        g |= 4;
        w2 = sfu_rcp(big_a);
        w3 = big_b;
    } else {
        w2 = big_a == 0 ? 0 : kOne;
        w3 = kOne;
    }
    record[0] = g + base;
    record[1] = 0;
    record[2] = w2;
    record[3] = w3;
}

} // namespace

void sfu_atan2_setup(uint32_t y, uint32_t x, uint32_t record[4])
{
    atan_stage(y, x, 8, record);
}

void sfu_atan2pi_setup(uint32_t y, uint32_t x, uint32_t record[4])
{
    atan_stage(y, x, 16, record);
}

uint32_t sfu_atan_finish(uint32_t code, uint32_t r)
{
    // Offsets of the octants, scaled by 2^53 (radians) or 2^55 (units of
    // pi), and whether the table's arctangent is subtracted from them.
    static const uint64_t offset_radians[3] = {0x6487ed51200000ull, 0x3243f6a8900000ull, 0x3243f6a8900000ull};
    static const uint64_t offset_pi[3] = {1ull << 55, 1ull << 54, 1ull << 54};
    static const bool subtract[3] = {true, true, false};
    const uint64_t quarter_radians = 0x1921fb54480000ull; // pi / 4 x 2^53
    uint32_t negate = (code & 1) << 31;
    int i = (int)((code >> 1) & 3) - 1;
    bool pi_units = (code & 16) != 0, offset = i >= 0 && i <= 2;
    int scale = pi_units ? -55 : -53;
    uint64_t o = offset ? (pi_units ? offset_pi[i] : offset_radians[i]) : 0;
    bool f = offset && subtract[i];
    uint32_t mag = r & 0x7fffffffu;
    // A NaN ratio is handed on quietened, its sign untouched: the constant
    // the range test would give for it is an angle no NaN operand has.
    if (sfup_is_nan(r))
        return sfup_quiet(r);
    if (mag >= kOne) {
        if (!offset)
            return (pi_units ? 0x3e800000u : 0x3f490fdbu) ^ negate;
        uint64_t quarter = pi_units ? 1ull << 53 : quarter_radians;
        uint64_t value = f ? o - quarter - (pi_units ? 0 : 1) : o + quarter;
        return softfloat_f32_ldexp(sfup_u64_to_f32(value), scale, 3) ^ negate;
    }
    uint32_t e8 = mag >> 23;
    if (!offset && mag < 0x39800000u) // 2^-12
        return (pi_units ? softfloat_f64_to_f32(softfloat_f32_mul_to_f64(mag, 0x3ea2f983u, 0x20000000), 3) : mag) ^
               (r & 0x80000000u) ^ negate;
    uint64_t v;
    uint32_t significand = (mag & 0x7fffffu) | (e8 ? 0x800000u : 0);
    if (mag < 0x39800000u) {
        uint32_t shift = 127 - e8;
        uint64_t t = shift > 31 ? 0 : (uint64_t)((significand << 8) >> shift);
        v = pi_units ? t * 5340353u : t << 22;
    } else {
        uint32_t record, e;
        if (mag < 0x3d800000u) { // 1/16
            record = e8 - 115;
            e = mag & 0x7fffffu;
        } else {
            uint32_t y = significand << (e8 - 122);
            record = (y >> 23) + 6;
            e = y & 0x7fffffu;
        }
        const sfu_table_entry &k = sfu_atan_table[pi_units][record];
        int64_t x = e;
        int32_t p = (int32_t)((x * k.c3 + k.c2 * (1 << 23)) >> 18);
        v = (uint64_t)(x * k.c1 + k.c0 * (1 << 19) + ((((x * x) >> 23) * p) >> 10));
    }
    if (f)
        v = ~v;
    return softfloat_f32_ldexp(sfup_u64_to_f32(o + v), scale, 3) ^ negate;
}

uint32_t sfu_atan_finish_mul(uint32_t code, uint32_t p, uint32_t q)
{
    return sfu_atan_finish(code, softfloat_f64_to_f32(softfloat_f32_mul_to_f64(p, q, 0x20000000), 3));
}
