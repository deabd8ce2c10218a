// Relational built-ins on the bits of the value: isfinite, isinf, isnormal
// and signbit for half, float and double, scalar (1 or 0) and width-generic
// (-1 or 0 in each lane, in the integer type of the lane's size).
#include "vexa_bifl_integer.h"

#define __BIFL_RELATIONAL(F, R, U, ABS, INF, MIN, SIGN)                                                                 \
    __BIFL_CONST R isfinite(F x)                                                                                        \
    {                                                                                                                   \
        return (__builtin_astype(x, U) & (U)ABS) < (U)INF;                                                              \
    }                                                                                                                   \
    __BIFL_CONST R isinf(F x)                                                                                           \
    {                                                                                                                   \
        return (__builtin_astype(x, U) & (U)ABS) == (U)INF;                                                             \
    }                                                                                                                   \
    __BIFL_CONST R isnormal(F x)                                                                                        \
    {                                                                                                                   \
        U a = __builtin_astype(x, U) & (U)ABS;                                                                          \
        return a >= (U)MIN && a < (U)INF;                                                                               \
    }                                                                                                                   \
    __BIFL_CONST R signbit(F x)                                                                                         \
    {                                                                                                                   \
        return (__builtin_astype(x, U) & (U)SIGN) != (U)0;                                                              \
    }

__BIFL_RELATIONAL(half, int, ushort, 0x7FFF, 0x7C00, 0x0400, 0x8000)
__BIFL_RELATIONAL(half5, short5, ushort5, 0x7FFF, 0x7C00, 0x0400, 0x8000)
__BIFL_RELATIONAL(float, int, uint, 0x7FFFFFFFU, 0x7F800000U, 0x00800000U, 0x80000000U)
__BIFL_RELATIONAL(float5, int5, uint5, 0x7FFFFFFFU, 0x7F800000U, 0x00800000U, 0x80000000U)
__BIFL_RELATIONAL(double, int, ulong, 0x7FFFFFFFFFFFFFFFUL, 0x7FF0000000000000UL, 0x0010000000000000UL,
                  0x8000000000000000UL)
__BIFL_RELATIONAL(double5, long5, ulong5, 0x7FFFFFFFFFFFFFFFUL, 0x7FF0000000000000UL, 0x0010000000000000UL,
                  0x8000000000000000UL)
