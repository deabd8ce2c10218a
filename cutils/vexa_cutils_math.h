#ifndef VEXA_CUTILS_MATH_H
#define VEXA_CUTILS_MATH_H

// Rounding of sizes, strides and counts, computed in the common type of the
// two operands (unsigned 32 or 64 bits as the callers pass them).

#include <stdint.h>

#include <type_traits>

// a / b rounded up; 0 for a divisor of 0.
template <typename A, typename B> constexpr std::common_type_t<A, B> cutils_ceil_div(A a, B b)
{
    using T = std::common_type_t<A, B>;
    return b != 0 ? (static_cast<T>(a) + static_cast<T>(b) - 1) / static_cast<T>(b) : 0;
}

// v rounded up to a multiple of m; v itself for m = 0.
template <typename A, typename B> constexpr std::common_type_t<A, B> cutils_round_up(A v, B m)
{
    using T = std::common_type_t<A, B>;
    return m != 0 ? cutils_ceil_div(v, m) * static_cast<T>(m) : static_cast<T>(v);
}

// v rounded up to a multiple of a power of two.
template <typename A, typename B> constexpr std::common_type_t<A, B> cutils_align_up(A v, B align)
{
    using T = std::common_type_t<A, B>;
    return (static_cast<T>(v) + static_cast<T>(align) - 1) & ~(static_cast<T>(align) - 1);
}

#endif
