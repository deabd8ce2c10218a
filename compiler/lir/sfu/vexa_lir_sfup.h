#ifndef VEXA_LIR_SFUP_H
#define VEXA_LIR_SFUP_H

// Bit tests shared by the special-function model and the approximation
// primitives.

#include <stdint.h>

inline bool sfup_is_nan(uint32_t x)
{
    return (x & 0x7fffffffu) > 0x7f800000u;
}

inline bool sfup_is_inf(uint32_t x)
{
    return (x & 0x7fffffffu) == 0x7f800000u;
}

// A NaN with its quiet bit set; anything else unchanged.
inline uint32_t sfup_quiet(uint32_t x)
{
    return sfup_is_nan(x) ? x | 0x00400000u : x;
}

// The special operands of the reciprocal-like steps: a NaN quietened, an
// infinity the zero of its sign, a zero the infinity of its sign. False,
// with *out untouched, for every other value.
inline bool sfup_reciprocal_special(uint32_t x, uint32_t *out)
{
    uint32_t sign = x & 0x80000000u, mag = x & 0x7fffffffu;
    if (sfup_is_nan(x))
        *out = sfup_quiet(x);
    else if (mag == 0x7f800000u)
        *out = sign;
    else if (mag == 0)
        *out = sign | 0x7f800000u;
    else
        return false;
    return true;
}

// An unsigned integer as binary32, rounded once to nearest even.
uint32_t sfup_u64_to_f32(uint64_t v);

inline int sfup_clz32(uint32_t x)
{
    return x ? __builtin_clz(x) : 32;
}

// Finite nonzero x: the effective biased exponent (a subnormal's is 9 minus
// the leading zeros of its magnitude, so it goes down to -22) and the
// 23-bit fraction in normal form.
inline int32_t sfup_effective_exponent(uint32_t x, uint32_t *fraction)
{
    uint32_t mag = x & 0x7fffffffu;
    if (mag >= 0x00800000u) {
        *fraction = mag & 0x7fffffu;
        return (int32_t)(mag >> 23);
    }
    int z = sfup_clz32(mag);
    *fraction = (mag << (z - 8)) & 0x7fffffu;
    return 9 - z;
}

inline int sfup_clz64(uint64_t x)
{
    return x ? __builtin_clzll(x) : 64;
}

// The NaN of two operands (at least one a NaN), not quietened: a lone NaN,
// or of two the one greater in the total order of the raw patterns, b on a
// tie. The raw patterns count, so a quiet NaN outranks the signalling one
// it would become when quietened.
inline uint32_t sfup_nan_pick_raw(uint32_t a, uint32_t b)
{
    if (!sfup_is_nan(a))
        return b;
    if (!sfup_is_nan(b))
        return a;
    auto key = [](uint32_t x) { return x ^ ((x & 0x80000000u) ? 0xffffffffu : 0x80000000u); };
    return key(a) > key(b) ? a : b;
}

#endif
