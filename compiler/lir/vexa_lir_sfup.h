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

#endif
