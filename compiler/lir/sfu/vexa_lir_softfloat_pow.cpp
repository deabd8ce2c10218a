// The special cases of the power functions as action tables over classes of
// the base and of the exponent, the finish that applies an action to a
// computed power, and the saturating integer addition of the exponent
// arithmetic.

#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_sfup.h"

#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

const uint32_t kSign = 0x80000000u, kOne = 0x3f800000u, kInf = 0x7f800000u;

// Base classes: 0 -inf, 1 below -1, 2 -1, 3 in (-1, 0), 4 -0, 5 +0, 6 in
// (0, 1), 7 +1, 8 above 1, 9 +inf, 10 NaN.
int base_class(uint32_t x)
{
    if (sfup_is_nan(x))
        return 10;
    uint32_t mag = x & ~kSign;
    bool neg = (x & kSign) != 0;
    if (mag == kInf)
        return neg ? 0 : 9;
    if (mag == 0)
        return neg ? 4 : 5;
    if (mag == kOne)
        return neg ? 2 : 7;
    if (mag > kOne)
        return neg ? 1 : 8;
    return neg ? 3 : 6;
}

// Exponent classes of a binary32 y: 0 -inf, 1 a negative even integer of
// magnitude 2^33 or more, 2 another negative even integer, 3 negative odd, 4
// negative non-integer, 5 negative below 2^-33, 6 zero, 7 positive below
// 2^-33, 8 positive non-integer, 9 positive odd, 10 positive even, 11
// positive from 2^33, 12 +inf, 13 NaN. Size comes before integer-ness.
int exponent_class(uint32_t y)
{
    if (sfup_is_nan(y))
        return 13;
    uint32_t mag = y & ~kSign;
    bool neg = (y & kSign) != 0;
    if (mag == kInf)
        return neg ? 0 : 12;
    if (mag == 0)
        return 6;
    if (mag <= 0x2effffffu)
        return neg ? 5 : 7;
    if (mag >= 0x50000000u)
        return neg ? 1 : 11;
    if (softfloat_f32_round_to_int(y, 2) != y)
        return neg ? 4 : 8;
    uint32_t half = softfloat_f64_to_f32(softfloat_f32_mul_to_f64(y, 0x3f000000u, 0), 3);
    bool even = softfloat_f32_round_to_int(half, 2) == half;
    return neg ? (even ? 2 : 3) : (even ? 10 : 9);
}

// The classes of an integer exponent: zero, even or odd of either sign.
int integer_class(int32_t n)
{
    if (n == 0)
        return 6;
    bool odd = (n & 1) != 0;
    return n < 0 ? (odd ? 3 : 2) : (odd ? 9 : 10);
}

// Actions by exponent class (rows) and base class (columns).
typedef int8_t action_table[14][11];
const action_table pow_actions = {
    {0, 0, 1, 3, 3, 3, 3, 1, 0, 0, 6},     // 0
    {0, 0, 1, 3, 3, 3, 3, 1, 0, 0, 6},     // 1
    {0, 2, 1, 2, 3, 3, 2, 1, 2, 0, 6},     // 2
    {4, -2, -1, -2, -3, 3, 2, 1, 2, 0, 6}, // 3
    {0, 5, 5, 5, 3, 3, 2, 1, 2, 0, 6},     // 4
    {0, 5, 5, 5, 3, 3, 1, 1, 1, 0, 6},     // 5
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},     // 6
    {3, 5, 5, 5, 0, 0, 1, 1, 1, 3, 6},     // 7
    {3, 5, 5, 5, 0, 0, 2, 1, 2, 3, 6},     // 8
    {-3, -2, -1, -2, 4, 0, 2, 1, 2, 3, 6}, // 9
    {3, 2, 1, 2, 0, 0, 2, 1, 2, 3, 6},     // 10
    {3, 3, 1, 0, 0, 0, 0, 1, 3, 3, 6},     // 11
    {3, 3, 1, 0, 0, 0, 0, 1, 3, 3, 6},     // 12
    {7, 7, 7, 7, 7, 7, 7, 1, 7, 7, 8},     // 13
};
const action_table powr_actions = {
    {5, 5, 5, 5, 3, 3, 3, 5, 0, 0, 6}, // 0
    {5, 5, 5, 5, 3, 3, 3, 1, 0, 0, 6}, // 1
    {5, 5, 5, 5, 3, 3, 2, 1, 2, 0, 6}, // 2
    {5, 5, 5, 5, 3, 3, 2, 1, 2, 0, 6}, // 3
    {5, 5, 5, 5, 3, 3, 2, 1, 2, 0, 6}, // 4
    {5, 5, 5, 5, 3, 3, 1, 1, 1, 0, 6}, // 5
    {5, 5, 5, 5, 5, 5, 1, 1, 1, 5, 6}, // 6
    {5, 5, 5, 5, 0, 0, 1, 1, 1, 3, 6}, // 7
    {5, 5, 5, 5, 0, 0, 2, 1, 2, 3, 6}, // 8
    {5, 5, 5, 5, 0, 0, 2, 1, 2, 3, 6}, // 9
    {5, 5, 5, 5, 0, 0, 2, 1, 2, 3, 6}, // 10
    {5, 5, 5, 5, 0, 0, 0, 1, 3, 3, 6}, // 11
    {5, 5, 5, 5, 0, 0, 0, 5, 3, 3, 6}, // 12
    {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8}, // 13
};
const action_table integer_actions = {
    {0},                                   // 0
    {0},                                   // 1
    {5, 5, 5, 5, 3, 3, 2, 1, 2, 0, 6},     // 2
    {4, -2, -1, -2, -3, 3, 2, 1, 2, 0, 6}, // 3
    {0},                                   // 4
    {0},                                   // 5
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6},     // 6
    {0},                                   // 7
    {0},                                   // 8
    {-3, -2, -1, -2, 4, 0, 2, 1, 2, 3, 6}, // 9
    {5, 5, 5, 5, 0, 0, 2, 1, 2, 3, 6},     // 10
    {0},                                   // 11
    {0},                                   // 12
    {0},                                   // 13
};

// The marker's adjustment of the integer powers: bits 28-30 of the base pick
// a correction of the computed power for the exponents that need one.
int32_t integer_adjustment(uint32_t x, int32_t n)
{
    static const int16_t corrections[16] = {11, 8, 4, 0, 0, -3, -6, -10, -10, -6, -3, 0, 0, 3, 6, 10};
    uint32_t i = (x >> 28) & 7;
    switch (n) {
    case 3:
        return corrections[i];
    case 6:
    case 7:
    case -13:
        return corrections[i] >> 1;
    case 13:
    case -7:
    case -6:
        return corrections[i + 8] >> 1;
    case -3:
        return corrections[i + 8];
    default:
        return 0;
    }
}

} // namespace

uint32_t softfloat_pow_special(uint32_t kind, uint32_t x, uint32_t y)
{
    if (kind > 3)
        return 0;
    static const action_table *const tables[4] = {&pow_actions, &pow_actions, &powr_actions, &integer_actions};
    bool integer = kind == 1 || kind == 3;
    int yc = integer ? integer_class((int32_t)y) : exponent_class(y);
    int action = (*tables[kind])[yc][base_class(x)];
    uint32_t r = 0;
    if (kind == 3 && (action == 2 || action == -2))
        r = (uint32_t)integer_adjustment(x, (int32_t)y) & 0xffffu;
    switch (action) {
    case -3:
        return kSign | kInf;
    case -2:
        return 0xffa00000u | r;
    case -1:
        return kSign | kOne;
    case 0:
        return 0;
    case 1:
        return kOne;
    case 2:
        return 0x7fa00000u | r;
    case 3:
        return kInf;
    case 4:
        return kSign;
    case 5:
        return 0x7fe80000u;
    case 6:
        return x | 0x00400000u;
    case 7:
        return y | 0x00400000u;
    case 8: {
        uint32_t qx = x | 0x00400000u, qy = y | 0x00400000u;
        auto skey = [](uint32_t v) { return (int32_t)((v & kSign) ? v ^ 0x7fffffffu : v); };
        return skey(qx) <= skey(qy) ? qy : qx;
    }
    default:
        return 0xdeadbeefu;
    }
}

uint32_t softfloat_pow_finish(uint32_t v, uint32_t w, int overflow_flag, int nan_flag)
{
    uint32_t wmag = w & ~kSign;
    if (wmag >= 0x7f800001u && wmag <= 0x7fbfffffu) {
        // A marker: the computed power, its sign and a small correction of
        // its pattern from the marker.
        if (sfup_is_nan(v))
            return nan_flag ? 0 : v | 0x00400000u;
        return (w & kSign) | (v + (uint32_t)(int32_t)(int16_t)(w & 0xffffu));
    }
    if (sfup_is_inf(w) && overflow_flag)
        return (w & kSign) | 0x7f7fffffu;
    if (sfup_is_nan(w) && nan_flag)
        return 0;
    return w;
}

int32_t softfloat_i32_add_sat(int32_t a, int32_t b)
{
    int64_t s = (int64_t)a + b;
    return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : (int32_t)s;
}
