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

// An unsigned integer as binary32, rounded once to nearest even.
uint32_t sfup_u64_to_f32(uint64_t v);

inline int sfup_clz32(uint32_t x)
{
    return x ? __builtin_clz(x) : 32;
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
