// The special-function unit's dispatcher: function codes of the single-step
// (FLUT, VLUT) and two-step (FLUT_IT2) families.

#include "compiler/lir/sfu/vexa_lir_sfu.h"

#include <stdio.h>
#include <stdlib.h>

#include <cstring>

#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// Only a compiler defect passes a code the unit does not have: stop rather
// than fold a made-up value.
[[noreturn]] void sfup_fatal(const char *format, int32_t code)
{
    // Both forms of the code are passed; a format that prints only the hexadecimal one ignores the
    // extra argument.
    fprintf(stderr, format, (unsigned)code, code);
    exit(1);
}

void fill(uint32_t out[4], uint32_t value)
{
    out[0] = out[1] = out[2] = out[3] = value;
}

uint32_t add(uint32_t a, uint32_t b)
{
    return softfloat_f32_add(a, b, 3, 1);
}

uint32_t mul_mode(uint32_t a, uint32_t b, int mode)
{
    return softfloat_f64_to_f32(softfloat_f32_mul_to_f64(a, b, 0x20000000), mode);
}

uint32_t f32_of(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

float float_of(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// The tangent codes' one binary32 division, on the host (nearest even,
// subnormals kept).
uint32_t host_divide(uint32_t a, uint32_t b)
{
    return f32_of(float_of(a) / float_of(b));
}

// Word 0 is the low half and word 1 the high half, the layout that codes 18 and 28 write.
uint64_t phase_of(const uint32_t a[4])
{
    return (uint64_t)a[1] << 32 | a[0];
}

// Codes -6 to -9: arcsine and arccosine through 1 - x^2 and the arctangent
// set-up, in radians or half-turns, operands in either order.
uint32_t inverse_trig(int32_t code, uint32_t x)
{
    uint32_t ax = x & 0x7fffffffu, w;
    if (code >= -7) {
        // (1 - |x|) + |x| (1 - |x|) equals 1 - x^2 without squaring x first, so little is lost
        // near |x| = 1. For x = 0.5, d is 0.5 and w is 0.5 + 0.25 = 0.75.
        uint32_t d = add(0x3f800000u, ax ^ 0x80000000u);
        w = add(d, mul_mode(ax, d, 3));
    } else {
        w = add(0x3f800000u, mul_mode(x, x, 3) ^ 0x80000000u);
    }
    // For |x| above 1, w is negative, the root is a NaN, and the arctangent steps carry it to the
    // result.
    uint32_t root = sfu_sqrt(w), record[4];
    // Arcsine is the arctangent of x over the root, arccosine that of the root over x; the set-up
    // takes the ordinate first.
    bool swap = code == -7 || code == -9;
    if (code >= -7)
        sfu_atan2pi_setup(swap ? root : x, swap ? x : root, record);
    else
        sfu_atan2_setup(swap ? root : x, swap ? x : root, record);
    return sfu_atan_finish_mul(record[0], record[2], record[3]);
}

// 32 to 35 come from gpu_pow_prepare_exp2 and sfu_pown_setup, 43 to 46 from shortcut_of.
bool exp_secondary(uint32_t s)
{
    return (s >= 32 && s <= 35) || (s >= 43 && s <= 46);
}

// Word 0 of a is the secondary code a set-up step wrote. b carries the product formed between the
// steps: one binary32 for division and arctangent, a 64-bit integer in two words for powers. The
// square root and settled records take nothing from b.
void second_step(const uint32_t a[4], const uint32_t b[4], uint32_t out[4], uint32_t modifier)
{
    uint32_t s = a[0];
    if (s == 0)
        fill(out, a[1]);
    else if (s == 1)
        fill(out, sfu_div_finish(modifier, b[0], a[1], a[2]));
    else if (s == 2)
        fill(out, sfu_sqrt_refine(modifier, a[1], a[2]));
    else if (s >= 8 && s <= 23)
        fill(out, sfu_atan_finish(s, b[0]));
    else if (exp_secondary(s))
        fill(out, sfu_exp_finish(s, a[1], b[0], b[1]));
    else
        sfup_fatal("Unknown FLUT_IT2 secondary function code \"%02X\".\n", (int32_t)s);
}

// Forms the product from the record's own words, so no b is needed. Square-root records (code 2)
// have no product and end in the fatal branch.
void second_step_mul(const uint32_t a[4], uint32_t out[4], uint32_t modifier)
{
    uint32_t s = a[0];
    // A settled record hands its value on here as without the multiply: the
    // power finish would make it +0 and lose pow (1, y) and every other
    // special operand's result.
    if (s == 0)
        fill(out, a[1]);
    else if (exp_secondary(s))
        fill(out, sfu_exp_finish_mul(s, a[1], a[2], a[3]));
    else if (s == 1)
        fill(out, sfu_div_finish_mul(modifier, a[1], a[2], a[3]));
    else if (s >= 8 && s <= 23)
        fill(out, sfu_atan_finish_mul(s, a[2], a[3]));
    else
        sfup_fatal("Unknown FLUT_IT2 secondary function code (with mul) \"%02X\".\n", (int32_t)s);
}

// 2^(A0 x scale / 2^32) through the fixed-point power of two.
uint32_t exp_scaled(uint32_t a0, uint64_t scale)
{
    // The fraction lands in the low word and the exponent in the high one: a0 = 1 with log2(e)
    // gives exponent 1 and fraction 0.4427, hence 2^1.4427 = e. a0 goes along so that NaN and
    // infinities are settled before the fixed-point words are used.
    uint64_t q = softfloat_f64_round_to_int(softfloat_f64_mul(softfloat_f32_to_f64(a0), scale, 3, 1), 3);
    uint64_t fixed = (uint64_t)softfloat_f64_to_i64(q, 2);
    return sfu_exp2_fixed((uint32_t)fixed, (uint32_t)(fixed >> 32), a0);
}

} // namespace

int sfu_eval(int32_t code, const uint32_t a[4], const uint32_t b[4], uint32_t out[4], uint32_t modifier)
{
    // Checked ahead of the switch, so it also binds codes that ignore the modifier.
    if (modifier > 3) {
        fputs("Unsupported modifier\n", stderr);
        exit(1);
    }
    switch (code) {
    // out is left as the caller passed it.
    case 0:
    case 1:
        break;
    case 2:
        fill(out, 0);
        break;
    case 3:
    case 4:
    case 5:
        // Of these three, code 3 alone takes its rounding mode from the modifier.
        for (int i = 0; i < 4; i++)
            out[i] = mul_mode(a[i], b[i], code == 3 ? (int)modifier : 3);
        break;
    case 6:
        // A zero factor of either sign gives +0, even against an infinity or NaN.
        for (int i = 0; i < 4; i++)
            out[i] = softfloat_f32_eq(a[i], 0) || softfloat_f32_eq(b[i], 0) ? 0 : mul_mode(a[i], b[i], 3);
        break;
    case 14:
        fill(out, sfu_exp2_fixed(a[0], a[1], b[0]));
        break;
    case 15:
        sfu_atan2_setup(a[0], b[0], out);
        break;
    case 16:
        fill(out, sfu_log2(a[0]));
        break;
    case 17:
        fill(out, sfu_cospi(a[0]));
        break;
    case 18:
    case 28: {
        uint64_t phase = sfu_trig_reduce(a[0]);
        out[0] = (uint32_t)phase;
        out[1] = (uint32_t)(phase >> 32);
        out[2] = out[3] = 0;
        break;
    }
    case 19:
        fill(out, sfu_cos_phase(phase_of(a)));
        break;
    case 20:
        sfu_div_setup(out, a[0], b[0]);
        break;
    case 21:
        fill(out, sfu_exp2(a[0]));
        break;
    case 22:
        fill(out, softfloat_f32_fma(a[0], a[1], b[0], 3, 1, 1));
        break;
    case 23:
        sfu_pow_setup(out, a[0], b[0]);
        break;
    case 24:
        fill(out, sfu_rcp(a[0]));
        break;
    case 25:
        fill(out, sfu_rsqrt(a[0]));
        break;
    case 26: {
        // Clamps the reciprocal to [-|b|, |b|]: 1 / 0 with b = 0x7f7fffff gives 0x7f7fffff rather
        // than infinity. A NaN fails both comparisons, so a NaN reciprocal passes and a NaN b sets
        // no bound.
        uint32_t r = sfu_rcp(a[0]), m = b[0] & 0x7fffffffu, nm = m | 0x80000000u;
        fill(out, softfloat_f32_lt(r, nm) ? nm : softfloat_f32_lt(m, r) ? m : r);
        break;
    }
    case 27:
        fill(out, sfu_sinpi(a[0]));
        break;
    case 29:
        fill(out, sfu_sin_phase(phase_of(a)));
        break;
    case 30:
        fill(out, sfu_sqrt(a[0]));
        break;
    case 31:
        sfu_sqrt_setup(out, a[0]);
        break;
    case SFU_CODE_FLUT_IT2:
        second_step(a, b, out, modifier);
        break;
    case 33:
        sfu_powr_setup(out, a[0], b[0]);
        break;
    case 34:
        // b[0] is read as a signed integer, not as a binary32.
        sfu_pown_setup((int32_t)b[0], out, a[0]);
        break;
    case 35:
        fill(out, sfu_cbrt(a[0]));
        break;
    case 36:
        sfu_atan2pi_setup(a[0], b[0], out);
        break;
    case -2:
        fill(out, exp_scaled(a[0], 0x41f71547652b82feull)); // log2(e) x 2^32
        break;
    case -3:
        fill(out, exp_scaled(a[0], 0x420a934f0979a371ull)); // log2(10) x 2^32
        break;
    case -4: {
        uint64_t phase = sfu_trig_reduce(softfloat_u32_to_f32(a[0], 3));
        fill(out, host_divide(sfu_sin_phase(phase), sfu_cos_phase(phase)));
        break;
    }
    case -5:
        // At x = 0.5 the cosine is exactly +0 and the quotient +infinity.
        fill(out, host_divide(sfu_sinpi(a[0]), sfu_cospi(a[0])));
        break;
    case -6:
    case -7:
    case -8:
    case -9:
        fill(out, inverse_trig(code, a[0]));
        break;
    case -10:
        second_step_mul(a, out, modifier);
        break;
    default:
        sfup_fatal("Unknown VLUT function code \"%02X\" (%d).\n", code);
    }
    return 0;
}
