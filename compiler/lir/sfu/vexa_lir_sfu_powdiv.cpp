// The unit's two-step division and powers: a first step that settles the
// special operands and prepares the multiply unit's operands, and a second
// that turns the product into the rounded result.

#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_sfup.h"

#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

const uint32_t kSign = 0x80000000u, kOne = 0x3f800000u, kInf = 0x7f800000u, kPowNan = 0x7fe80000u;

// Word 0 is the secondary code the second step dispatches on; code 0 means that word 1 is already
// the result.
void set_record(uint32_t record[4], uint32_t code, uint32_t w1, uint32_t w2, uint32_t w3)
{
    record[0] = code;
    record[1] = w1;
    record[2] = w2;
    record[3] = w3;
}

void direct(uint32_t record[4], uint32_t value)
{
    set_record(record, 0, value, 0, 0);
}

uint32_t significand(uint32_t x)
{
    return (x & 0x7fffffu) | ((x & 0x7f800000u) ? 0x800000u : 0);
}

uint32_t exponent_field(uint32_t x)
{
    return (x >> 23) & 0xffu;
}

uint32_t mul_rn(uint32_t a, uint32_t b)
{
    return softfloat_f64_to_f32(softfloat_f32_mul_to_f64(a, b, 0x20000000), 3);
}

// ---- Division

enum { CLASS_SUBNORMAL, CLASS_TINY, CLASS_NORMAL, CLASS_HUGE };

int class_of(uint32_t e)
{
    return e == 0 ? CLASS_SUBNORMAL : e <= 16 ? CLASS_TINY : e <= 223 ? CLASS_NORMAL : CLASS_HUGE;
}

uint32_t with_exponent(uint32_t x, int32_t e)
{
    return (x & 0x807fffffu) | (uint32_t)e << 23;
}

// A subnormal left-aligned (its leading one made implicit) with biased
// exponent e.
uint32_t aligned(uint32_t x, int32_t e)
{
    int g = sfup_clz32(x & 0x7fffffu) - 9;
    return (x & kSign) | (uint32_t)e << 23 | ((x << (g + 1)) & 0x7fffffu);
}

int shift_of(uint32_t x)
{
    return sfup_clz32(x & 0x7fffffu) - 9;
}

// Biased exponent and significand, a subnormal's in normal form (its
// exponent then 0 or below), so that quotients out of range are seen as
// such whatever the operands.
void normal_form(uint32_t x, int32_t *e, uint32_t *sig)
{
    if (exponent_field(x) == 0 && (x & 0x7fffffu) != 0) {
        *e = -shift_of(x);
        *sig = significand(aligned(x, 1));
    } else {
        *e = (int32_t)exponent_field(x);
        *sig = significand(x);
    }
}

// Overflow and underflow results of the division by modifier 0-4: positive
// and negative overflow, positive and negative underflow.
const uint32_t div_limits[5][4] = {
    {kInf, 0xff7fffffu, 0x00000001u, kSign}, {0x7f7fffffu, 0xff800000u, 0, 0x80000001u},
    {0x7f7fffffu, 0xff7fffffu, 0, kSign},    {kInf, 0xff800000u, 0, kSign},
    {kInf, 0xff800000u, 0, kSign},
};

} // namespace

void sfu_div_setup(uint32_t record[4], uint32_t a, uint32_t b)
{
    uint32_t sign = (a ^ b) & kSign, ma = a & 0x7fffffffu, mb = b & 0x7fffffffu;
    if (sfup_is_nan(a) || sfup_is_nan(b)) {
        direct(record, sfup_quiet(sfup_nan_pick_raw(a, b)));
        return;
    }
    if (ma == kInf && mb == kInf)
        return direct(record, 0x7fe40000u);
    if (ma == 0 && mb == 0)
        return direct(record, 0x7fd40000u);
    if (ma == kInf || mb == 0)
        return direct(record, sign | kInf);
    if (mb == kInf || ma == 0)
        return direct(record, sign);
    uint32_t ea = exponent_field(a), eb = exponent_field(b);
    int ca = class_of(ea), cb = class_of(eb);
    int32_t xa, xb;
    uint32_t sa, sb;
    normal_form(a, &xa, &sa);
    normal_form(b, &xb, &sb);
    // q is the quotient's biased exponent. For 1.0 / 3.0, 127 - 128, less 1 because the dividend's
    // significand is the smaller, plus 127 gives 125, the field of 0.333.
    int32_t q = xa - xb - (sa < sb ? 1 : 0) + 127;
    uint32_t na = a, nb = b;
    // Outside this range the operands go on unscaled, because sfu_div_finish returns a limit
    // without using the product. The range also keeps the shifted exponents below within 0 to 255,
    // and a huge operand cannot meet a tiny or subnormal one inside it.
    if (q >= -23 && q <= 254 && !(ca == CLASS_NORMAL && cb == CLASS_NORMAL)) {
        // One common power of two keeps the quotient and brings both into
        // the range where the reciprocal and the remainder are exact.
        int32_t k = 0;
        bool set = true;
        if (ca == CLASS_SUBNORMAL && cb == CLASS_SUBNORMAL) {
            int ga = shift_of(a), gb = shift_of(b);
            // The smaller operand goes to 18 and the other above it by the difference of their
            // shifts, so the ratio is unchanged.
            na = aligned(a, ga >= gb ? 18 : 18 + (gb - ga));
            nb = aligned(b, gb >= ga ? 18 : 18 + (ga - gb));
            set = false;
        } else if (cb == CLASS_SUBNORMAL && ca != CLASS_HUGE) {
            k = shift_of(b) + 18;
        } else if (ca == CLASS_SUBNORMAL && cb != CLASS_HUGE) {
            k = shift_of(a) + 18;
        } else if (ca == CLASS_NORMAL && cb == CLASS_TINY) {
            k = 17 - (int32_t)eb;
        } else if (ca == CLASS_TINY && cb == CLASS_NORMAL) {
            k = 17 - (int32_t)ea;
        } else if (ca == CLASS_TINY && cb == CLASS_TINY) {
            k = 17 - (int32_t)(ea < eb ? ea : eb);
        } else if (ca == CLASS_NORMAL && cb == CLASS_HUGE) {
            k = 223 - (int32_t)eb;
        } else if (ca == CLASS_HUGE && cb == CLASS_NORMAL) {
            k = 223 - (int32_t)ea;
        } else if (ca == CLASS_HUGE && cb == CLASS_HUGE) {
            k = 223 - (int32_t)(ea > eb ? ea : eb);
        }
        if (set) {
            na = ca == CLASS_SUBNORMAL ? aligned(a, 18) : with_exponent(a, (int32_t)ea + k);
            nb = cb == CLASS_SUBNORMAL ? aligned(b, 18) : with_exponent(b, (int32_t)eb + k);
        }
    }
    // The multiply step forms na times the reciprocal, an estimate of the quotient that
    // sfu_div_finish corrects against na and nb.
    set_record(record, 1, na, nb, sfu_rcp(nb));
}

// x is the estimated quotient, a and b the operands it is checked against. The remainder a - x b
// is measured in halves of b's significand and turned into a correction of up to three units in
// the last place either way.
uint32_t sfu_div_finish(uint32_t modifier, uint32_t x, uint32_t a, uint32_t b)
{
    uint32_t d, e;
    int32_t ea, eb;
    normal_form(a, &ea, &d);
    normal_form(b, &eb, &e);
    int32_t c = ea - eb, g = (d < e ? c - 1 : c) + 127;
    bool negative = (x & kSign) != 0;
    uint32_t m = modifier <= 4 ? modifier : 2;
    // The exponent derived from the operands decides here, so an estimate already rounded to
    // infinity or zero is not consulted.
    if (g > 254)
        return div_limits[m][negative ? 1 : 0];
    if (g < -23)
        return div_limits[m][negative ? 3 : 2];
    // o biases the remainder; one unit of the estimate is worth 2e. Nearest (7e) puts an exact
    // quotient midway between two steps, while the directed modes put it on a step, where p1 and
    // p2 decide which side it falls.
    uint32_t o;
    if (m == 0)
        o = negative ? 6 * e : 8 * e;
    else if (m == 1)
        o = negative ? 8 * e : 6 * e;
    else if (m == 2)
        o = 6 * e;
    else
        o = 7 * e;
    int32_t r = (int32_t)exponent_field(x);
    uint32_t t;
    if (g <= 0 || r == g) {
        g = r == 0 ? 1 : r;
        t = significand(x);
    } else {
        // The estimate fell across a power of two, so it is moved to the nearest value with
        // exponent g. If 0x3f7fffff estimates an exact 1.0, r is 126, g is 127, and x becomes
        // 0x3f800000.
        x = (x & kSign) | (uint32_t)g << 23 | (g < r ? 0x7fffffu : 0);
        t = significand(x);
    }
    uint32_t sign_bit = x >> 31, p1, p2;
    if (m == 0)
        p1 = p2 = sign_bit;
    else if (m == 1)
        p1 = p2 = sign_bit ^ 1;
    else if (m == 3) {
        // Ties go to the even neighbour: the steps at 4e, 8e and 12e and those at 2e, 6e and 10e
        // belong to results of opposite parity, so their tie bits are opposite.
        p1 = x & 1;
        p2 = p1 ^ 1;
    } else
        p1 = p2 = 1;
    // s scales d to match 2te: for a normal quotient 24 when d is at least e, 25 when it is
    // smaller. Both terms are taken modulo 2^32, and their small difference survives.
    int32_t s = ea + 151 - eb - g;
    uint32_t rem = (s < 0 || s > 31 ? 0 : d << s) + o - 2 * t * e;
    uint32_t u = rem + p1 > 12 * e ? 3 : rem + p1 > 8 * e ? 2 : rem + p1 > 4 * e ? 1 : 0;
    uint32_t v = rem + p2 > 10 * e ? 3 : rem + p2 > 6 * e ? 2 : rem + p2 > 2 * e ? 1 : 0;
    // In nearest mode an exact estimate has rem = 7e, passes 2e, 4e and 6e, and adds 3 - 3 = 0.
    // One that is 0.6 of a unit low has 8.2e, passes 8e as well, and moves up by one.
    return sfup_quiet(x + u + v - 3);
}

uint32_t sfu_div_finish_mul(uint32_t modifier, uint32_t a, uint32_t b, uint32_t r)
{
    return sfu_div_finish(modifier, mul_rn(a, r), a, b);
}

namespace {

// ---- Powers

// Above 2^23 every value is an integer (an even one from 2^24 on); zeros
// never reach the tests.
bool is_integer(uint32_t b)
{
    uint32_t e = exponent_field(b);
    if (e <= 126)
        return false;
    // The low 150 - e bits are the fraction: 2.5 has e = 128, and its bit 21 lies in the low 22,
    // so it is no integer.
    return e >= 150 || (b & ((1u << (150 - e)) - 1)) == 0;
}

bool is_odd(uint32_t b)
{
    uint32_t e = exponent_field(b);
    return is_integer(b) && e >= 127 && e <= 150 && ((significand(b) >> (150 - e)) & 1);
}

bool is_zero(uint32_t x)
{
    return (x & 0x7fffffffu) == 0;
}

// The shortcuts of b = 2, 0.5, -1 and -0.5; 0 for any other b.
uint32_t shortcut_of(uint32_t b)
{
    // sfu_exp_finish turns these codes into a x a, the square root, the reciprocal and the inverse
    // square root, from word 1 alone.
    switch (b) {
    case 0x40000000u:
        return 43;
    case 0x3f000000u:
        return 44;
    case 0xbf800000u:
        return 45;
    case 0xbf000000u:
        return 46;
    default:
        return 0;
    }
}

// |b| at least 2^31: +infinity when |a| > 1 and b > 0 agree.
uint32_t huge_exponent(uint32_t a, uint32_t b)
{
    // Both tests false counts as agreeing: a = 0.5 with b = -2^32 gives +infinity. |a| = 1 has to
    // be settled before the call.
    return ((a & 0x7fffffffu) > kOne) == !(b & kSign) ? kInf : 0;
}

} // namespace

gpu_pow_intermediate gpu_pow_prepare_exp2(bool negate, uint32_t a, uint32_t b)
{
    // Builds two 32-bit factors whose product is |b log2 a| x 2^55. For a = 4, b = 3: l = 2^56, sh
    // = 2, scaled = 2^26, and 3 x 2^30 x 2^26 = 6 x 2^55, so the second step yields 2^6.
    int64_t l = sfu_log2_fixed(a);
    uint64_t f = (uint64_t)(l ^ (l >> 63));
    uint32_t eb = exponent_field(b);
    bool positive_product = (l >= 0) == !(b & kSign);
    uint64_t scaled;
    if (eb > 125) {
        uint32_t sh = eb - 126;
        // Bits lost here mean a product of at least 256, beyond the binary32 exponent range, so
        // the result is settled as infinity or zero.
        if (sh >= 64 || ((f << sh) >> sh) != f) {
            uint32_t v = positive_product ? kInf : 0;
            return {0, v | (negate ? kSign : 0), 0, 0};
        }
        scaled = (f << sh) >> 32;
    } else {
        uint32_t sh = 126 - eb;
        scaled = sh >= 64 ? 0 : (f >> sh) >> 32;
    }
    // log2 a = 0 (a = 1, which the callers settle first) reads as 2^-x.
    bool up = positive_product && l != 0;
    // Code 32 raises 2 to the product and 33 to its negative; 34 and 35 do the same with a
    // negative result.
    uint32_t code = (up ? 32 : 33) + (negate ? 2 : 0);
    return {code, b, significand(b) << 8 | kSign, (uint32_t)scaled};
}

void sfu_pow_setup(uint32_t record[4], uint32_t a, uint32_t b)
{
    // Comes before the NaN test: pow (1, NaN) and pow (NaN, 0) are 1.
    if (a == kOne || is_zero(b))
        return direct(record, kOne);
    if (sfup_is_nan(a) || sfup_is_nan(b))
        return direct(record, sfup_quiet(sfup_nan_pick_raw(a, b)));
    bool odd = is_odd(b), b_negative = (b & kSign) != 0;
    uint32_t ma = a & 0x7fffffffu, mb = b & 0x7fffffffu;
    if (ma == kInf) {
        if (!b_negative)
            return direct(record, odd ? a : kInf);
        return direct(record, odd ? a & kSign : 0);
    }
    if (mb > 0x4f000000u) // 2^31
        return direct(record, ma == kOne ? kOne : huge_exponent(a, b));
    bool negative = false;
    if ((a & kSign) && ma != 0) {
        if (!is_integer(b))
            return direct(record, kPowNan);
        negative = odd;
    }
    if (ma == kOne)
        return direct(record, kOne | (negative ? kSign : 0));
    if (mb < 0x2f800000u) // 2^-32
        return direct(record, kOne);
    if (uint32_t code = shortcut_of(b))
        return set_record(record, code, a, 0, 0);
    if (ma == 0) {
        if (!b_negative)
            return direct(record, odd ? a : 0);
        return direct(record, odd ? (a & kSign) | kInf : kInf);
    }
    gpu_pow_intermediate step = gpu_pow_prepare_exp2(negative, ma, b);
    set_record(record, step.code, step.value, step.operand0, step.operand1);
}

void sfu_powr_setup(uint32_t record[4], uint32_t a, uint32_t b)
{
    uint32_t ma = a & 0x7fffffffu, mb = b & 0x7fffffffu;
    bool b_positive = !(b & kSign) && mb != 0, b_negative = (b & kSign) && mb != 0;
    if (sfup_is_nan(a))
        return direct(record, a);
    if ((a & kSign) && ma != 0)
        return direct(record, kPowNan);
    if (sfup_is_nan(b))
        return direct(record, b);
    // Unlike sfu_pow_setup, which gives 1, this gives a NaN for 0^0, infinity^0 and 1^infinity.
    if (ma == 0)
        return direct(record, b_positive ? 0 : b_negative ? kInf : kPowNan);
    if (ma == kInf)
        return direct(record, b_positive ? kInf : b_negative ? 0 : kPowNan);
    if (a == kOne)
        return direct(record, mb == kInf ? kPowNan : kOne);
    // |log2 a| is at most 149, so the exponent of 2 stays below 2^-24 in magnitude and the result
    // rounds to 1.
    if (mb < 0x2f800000u)
        return direct(record, kOne);
    if (mb >= 0x4f000000u)
        return direct(record, huge_exponent(a, b));
    if (uint32_t code = shortcut_of(b))
        return set_record(record, code, a, 0, 0);
    gpu_pow_intermediate step = gpu_pow_prepare_exp2(false, a, b);
    set_record(record, step.code, step.value, step.operand0, step.operand1);
}

void sfu_pown_setup(int32_t n, uint32_t record[4], uint32_t a)
{
    bool odd = (n & 1) != 0;
    uint32_t ma = a & 0x7fffffffu, sign = a & kSign;
    if (a == kOne || n == 0)
        return direct(record, kOne);
    if (sfup_is_nan(a))
        return direct(record, a);
    if (a == 0xbf800000u)
        return direct(record, odd ? a : kOne);
    if (ma == 0) {
        if (n > 0)
            return direct(record, odd ? a : 0);
        return direct(record, odd ? sign | kInf : kInf);
    }
    if (ma == kInf) {
        if (n < 0)
            return direct(record, 0);
        return direct(record, !sign || odd ? a : kInf);
    }
    int64_t l = sfu_log2_fixed(a);
    // Negated as unsigned, because -n would overflow for n = -2^31.
    uint32_t m = n < 0 ? 0u - (uint32_t)n : (uint32_t)n;
    // One factor is m moved up to bit 31, the other f raised by the bit length q: a = 2, n = 10
    // gives 10 x 2^28 and 2^27, whose product is 10 x 2^55.
    int lz = sfup_clz32(m), q = 32 - lz;
    uint64_t f = (uint64_t)(l < 0 ? ~l : l);
    bool negative = sign && odd, positive_product = (l >= 0) == (n > 0);
    if (((f << q) >> q) != f)
        return direct(record, (positive_product ? kInf : 0) | (negative ? kSign : 0));
    uint32_t code = (positive_product ? 32 : 33) + (negative ? 2 : 0);
    set_record(record, code, (uint32_t)n, m << lz, (uint32_t)((f << q) >> 32));
}

uint32_t sfu_exp_finish(uint32_t s, uint32_t a, uint32_t b0, uint32_t b1)
{
    uint64_t p = (uint64_t)b1 << 32 | b0;
    uint32_t c = s & 63;
    switch (c) {
    case 32:
    case 34: {
        uint32_t sign = c == 34 ? kSign : 0;
        // The product has 55 fraction bits; 26 are kept, 6 to pick the record and 20 to
        // interpolate.
        int64_t g = (int64_t)(p >> 29), n = g >> 26;
        if (n > 127)
            return sign | kInf;
        int64_t poly = sfu_table_interp((uint32_t)g & 0xfffffu, 128 + (uint32_t)((g >> 20) & 0x3f));
        return sign | ((uint32_t)((n + 126) << 23) + (uint32_t)(poly >> 5));
    }
    case 33:
    case 35: {
        uint32_t sign = c == 35 ? kSign : 0;
        // Negating first and then shifting rounds n down, so the fraction is not negative: a
        // product of 0.5 gives n = -1 and fraction one half.
        int64_t g = -(int64_t)(p >> 29), n = g >> 26;
        if (n < -149)
            return sign;
        int64_t poly = sfu_table_interp((uint32_t)g & 0xfffffu, 128 + (uint32_t)((g >> 20) & 0x3f));
        if (n >= -126)
            return sign | ((uint32_t)((n + 126) * (1 << 23)) + (uint32_t)(poly >> 5));
        return sign | (uint32_t)(poly >> (-121 - n));
    }
    case 43:
        return mul_rn(a, a);
    case 44:
        return sfu_sqrt(a);
    case 45:
        return sfu_rcp(a);
    case 46:
        return sfu_rsqrt(a);
    default:
        return 0;
    }
}

uint32_t sfu_exp_finish_mul(uint32_t s, uint32_t a1, uint32_t a2, uint32_t a3)
{
    // Widened before multiplying, so all 64 bits of the product are kept.
    uint64_t p = (uint64_t)a2 * a3;
    return sfu_exp_finish(s, a1, (uint32_t)p, (uint32_t)(p >> 32));
}
