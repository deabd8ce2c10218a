// Integer built-ins: ctz, mul_hi, mad_hi, mad_sat and rotate, for every
// integer type, scalar and width-generic (5 lanes, specialised by the
// linker). Bodies use only lane-wise operations and uniform constants, so a
// body stays valid at every width.
#include "vexa_bifl_integer.h"

// Trailing zeros: the population count of the ones below the lowest set
// bit; a zero input has as many as its type has bits.
#define __BIFL_CTZ(U, T, BITS)                                                                                          \
    __BIFL_CONST T ctz(T x)                                                                                             \
    {                                                                                                                   \
        U v = __builtin_astype(x, U);                                                                                   \
        v = ~v & (v - (U)1);                                                                                            \
        v = v - ((v >> (U)1) & (U)0x5555555555555555UL);                                                                \
        v = (v & (U)0x3333333333333333UL) + ((v >> (U)2) & (U)0x3333333333333333UL);                                    \
        v = (v + (v >> (U)4)) & (U)0x0F0F0F0F0F0F0F0FUL;                                                                \
        if (BITS > 8)                                                                                                   \
            v = v + (v >> (U)8);                                                                                        \
        if (BITS > 16)                                                                                                  \
            v = v + (v >> (U)16);                                                                                       \
        if (BITS > 32)                                                                                                  \
            v = v + (v >> (U)32);                                                                                       \
        return __builtin_astype((U)(v & (U)0xFF), T);                                                                   \
    }

#define __BIFL_CTZ_ALL(U, T, BITS)                                                                                      \
    __BIFL_CTZ(U, U, BITS)                                                                                              \
    __BIFL_CTZ(U, T, BITS)

__BIFL_CTZ_ALL(uchar, char, 8)
__BIFL_CTZ_ALL(uchar5, char5, 8)
__BIFL_CTZ_ALL(ushort, short, 16)
__BIFL_CTZ_ALL(ushort5, short5, 16)
__BIFL_CTZ_ALL(uint, int, 32)
__BIFL_CTZ_ALL(uint5, int5, 32)
__BIFL_CTZ_ALL(ulong, long, 64)
__BIFL_CTZ_ALL(ulong5, long5, 64)

// mul_hi of the types narrower than 64 bits: the product in the type twice
// as wide, shifted down.
#define __BIFL_MUL_HI_WIDE(T, W, BITS, CVT)                                                                             \
    __BIFL_CONST T mul_hi(T a, T b)                                                                                     \
    {                                                                                                                   \
        return CVT(T, (CVT(W, a) * CVT(W, b)) >> (W)BITS);                                                              \
    }

__BIFL_MUL_HI_WIDE(char, short, 8, __BIFL_CVT_S)
__BIFL_MUL_HI_WIDE(uchar, ushort, 8, __BIFL_CVT_S)
__BIFL_MUL_HI_WIDE(short, int, 16, __BIFL_CVT_S)
__BIFL_MUL_HI_WIDE(ushort, uint, 16, __BIFL_CVT_S)
__BIFL_MUL_HI_WIDE(int, long, 32, __BIFL_CVT_S)
__BIFL_MUL_HI_WIDE(uint, ulong, 32, __BIFL_CVT_S)
__BIFL_MUL_HI_WIDE(char5, short5, 8, __BIFL_CVT_V)
__BIFL_MUL_HI_WIDE(uchar5, ushort5, 8, __BIFL_CVT_V)
__BIFL_MUL_HI_WIDE(short5, int5, 16, __BIFL_CVT_V)
__BIFL_MUL_HI_WIDE(ushort5, uint5, 16, __BIFL_CVT_V)
__BIFL_MUL_HI_WIDE(int5, long5, 32, __BIFL_CVT_V)
__BIFL_MUL_HI_WIDE(uint5, ulong5, 32, __BIFL_CVT_V)

// 64-bit mul_hi from 32-bit halves; the signed form corrects the unsigned
// high word by the operands' signs.
#define __BIFL_MUL_HI_64(U, S)                                                                                          \
    __BIFL_CONST U mul_hi(U a, U b)                                                                                     \
    {                                                                                                                   \
        U a_lo = a & (U)0xFFFFFFFFUL, a_hi = a >> (U)32;                                                                \
        U b_lo = b & (U)0xFFFFFFFFUL, b_hi = b >> (U)32;                                                                \
        U t = a_lo * b_lo;                                                                                              \
        U u = a_hi * b_lo + (t >> (U)32);                                                                               \
        U w = a_lo * b_hi + (u & (U)0xFFFFFFFFUL);                                                                      \
        return a_hi * b_hi + (u >> (U)32) + (w >> (U)32);                                                               \
    }                                                                                                                   \
    __BIFL_CONST S mul_hi(S a, S b)                                                                                     \
    {                                                                                                                   \
        U ua = __builtin_astype(a, U), ub = __builtin_astype(b, U);                                                     \
        U hi = mul_hi(ua, ub);                                                                                          \
        hi -= __builtin_astype(a >> (S)63, U) & ub;                                                                     \
        hi -= __builtin_astype(b >> (S)63, U) & ua;                                                                     \
        return __builtin_astype(hi, S);                                                                                 \
    }

__BIFL_MUL_HI_64(ulong, long)
__BIFL_MUL_HI_64(ulong5, long5)

#define __BIFL_MAD_HI(T)                                                                                                \
    __BIFL_CONST T mad_hi(T a, T b, T c)                                                                                \
    {                                                                                                                   \
        return mul_hi(a, b) + c;                                                                                        \
    }
#define __BIFL_MAD_HI_ALL(T)                                                                                            \
    __BIFL_MAD_HI(T)                                                                                                    \
    __BIFL_MAD_HI(T##5)

__BIFL_MAD_HI_ALL(char)
__BIFL_MAD_HI_ALL(uchar)
__BIFL_MAD_HI_ALL(short)
__BIFL_MAD_HI_ALL(ushort)
__BIFL_MAD_HI_ALL(int)
__BIFL_MAD_HI_ALL(uint)
__BIFL_MAD_HI_ALL(long)
__BIFL_MAD_HI_ALL(ulong)

// mad_sat below 64 bits: a * b + c is exact in the wide type W, then
// clamped to T's range.
#define __BIFL_MAD_SAT_WIDE(T, W, LO, HI, CVT)                                                                          \
    __BIFL_CONST T mad_sat(T a, T b, T c)                                                                               \
    {                                                                                                                   \
        W r = CVT(W, a) * CVT(W, b) + CVT(W, c);                                                                        \
        r = r < (W)(LO) ? (W)(LO) : r;                                                                                  \
        r = r > (W)(HI) ? (W)(HI) : r;                                                                                  \
        return CVT(T, r);                                                                                               \
    }

__BIFL_MAD_SAT_WIDE(char, int, CHAR_MIN, CHAR_MAX, __BIFL_CVT_S)
__BIFL_MAD_SAT_WIDE(uchar, uint, 0, UCHAR_MAX, __BIFL_CVT_S)
__BIFL_MAD_SAT_WIDE(short, int, SHRT_MIN, SHRT_MAX, __BIFL_CVT_S)
__BIFL_MAD_SAT_WIDE(ushort, uint, 0, USHRT_MAX, __BIFL_CVT_S)
__BIFL_MAD_SAT_WIDE(int, long, INT_MIN, INT_MAX, __BIFL_CVT_S)
__BIFL_MAD_SAT_WIDE(uint, ulong, 0, UINT_MAX, __BIFL_CVT_S)
__BIFL_MAD_SAT_WIDE(char5, int5, CHAR_MIN, CHAR_MAX, __BIFL_CVT_V)
__BIFL_MAD_SAT_WIDE(uchar5, uint5, 0, UCHAR_MAX, __BIFL_CVT_V)
__BIFL_MAD_SAT_WIDE(short5, int5, SHRT_MIN, SHRT_MAX, __BIFL_CVT_V)
__BIFL_MAD_SAT_WIDE(ushort5, uint5, 0, USHRT_MAX, __BIFL_CVT_V)
__BIFL_MAD_SAT_WIDE(int5, long5, INT_MIN, INT_MAX, __BIFL_CVT_V)
__BIFL_MAD_SAT_WIDE(uint5, ulong5, 0, UINT_MAX, __BIFL_CVT_V)

// 64-bit mad_sat on the 128-bit product (high word by mul_hi): the sum is
// in range when the high word is the sign extension of the low one (zero,
// unsigned).
#define __BIFL_MAD_SAT_64(U, S)                                                                                         \
    __BIFL_CONST U mad_sat(U a, U b, U c)                                                                               \
    {                                                                                                                   \
        U lo = a * b;                                                                                                   \
        U hi = mul_hi(a, b);                                                                                            \
        U sum = lo + c;                                                                                                 \
        hi += sum < lo ? (U)1 : (U)0;                                                                                   \
        return hi != (U)0 ? (U)ULONG_MAX : sum;                                                                         \
    }                                                                                                                   \
    __BIFL_CONST S mad_sat(S a, S b, S c)                                                                               \
    {                                                                                                                   \
        U lo = __builtin_astype(a, U) * __builtin_astype(b, U);                                                         \
        S hi = mul_hi(a, b);                                                                                            \
        U sum = lo + __builtin_astype(c, U);                                                                            \
        hi += sum < lo ? (S)1 : (S)0;                                                                                   \
        hi += c >> (S)63;                                                                                               \
        S low = __builtin_astype(sum, S);                                                                               \
        S fits = hi == (low >> (S)63);                                                                                  \
        S saturated = hi < (S)0 ? (S)LONG_MIN : (S)LONG_MAX;                                                            \
        return fits ? low : saturated;                                                                                  \
    }

__BIFL_MAD_SAT_64(ulong, long)
__BIFL_MAD_SAT_64(ulong5, long5)

// rotate left by the count modulo the width of the type, in the unsigned
// type so that no sign bit is shifted in.
#define __BIFL_ROTATE(T, U, BITS)                                                                                       \
    __BIFL_CONST T rotate(T v, T i)                                                                                     \
    {                                                                                                                   \
        U x = __builtin_astype(v, U);                                                                                   \
        U s = __builtin_astype(i, U) & (U)(BITS - 1);                                                                   \
        U r = (U)(x << s) | (U)(x >> (((U)BITS - s) & (U)(BITS - 1)));                                                  \
        return __builtin_astype(r, T);                                                                                  \
    }
#define __BIFL_ROTATE_ALL(S, U, BITS)                                                                                   \
    __BIFL_ROTATE(S, U, BITS)                                                                                           \
    __BIFL_ROTATE(U, U, BITS)                                                                                           \
    __BIFL_ROTATE(S##5, U##5, BITS)                                                                                     \
    __BIFL_ROTATE(U##5, U##5, BITS)

__BIFL_ROTATE_ALL(char, uchar, 8)
__BIFL_ROTATE_ALL(short, ushort, 16)
__BIFL_ROTATE_ALL(int, uint, 32)
__BIFL_ROTATE_ALL(long, ulong, 64)

// min, max and clamp of every integer type, the vector forms also with a
// scalar second (and third) operand, which is splat. clamp is max then min,
// so a lower bound above the upper one gives the upper.
#define __BIFL_MIN_MAX(T)                                                                                               \
    __BIFL_CONST T min(T a, T b)                                                                                        \
    {                                                                                                                   \
        return b < a ? b : a;                                                                                           \
    }                                                                                                                   \
    __BIFL_CONST T max(T a, T b)                                                                                        \
    {                                                                                                                   \
        return b > a ? b : a;                                                                                           \
    }                                                                                                                   \
    __BIFL_CONST T clamp(T x, T lo, T hi)                                                                               \
    {                                                                                                                   \
        return min(max(x, lo), hi);                                                                                     \
    }
#define __BIFL_MIN_MAX_SCALAR(V, S)                                                                                     \
    __BIFL_CONST V min(V a, S b)                                                                                        \
    {                                                                                                                   \
        return min(a, (V)b);                                                                                            \
    }                                                                                                                   \
    __BIFL_CONST V max(V a, S b)                                                                                        \
    {                                                                                                                   \
        return max(a, (V)b);                                                                                            \
    }                                                                                                                   \
    __BIFL_CONST V clamp(V x, S lo, S hi)                                                                               \
    {                                                                                                                   \
        return clamp(x, (V)lo, (V)hi);                                                                                  \
    }
#define __BIFL_MIN_MAX_ALL(T)                                                                                           \
    __BIFL_MIN_MAX(T)                                                                                                   \
    __BIFL_MIN_MAX(T##5)                                                                                                \
    __BIFL_MIN_MAX_SCALAR(T##5, T)

__BIFL_MIN_MAX_ALL(char)
__BIFL_MIN_MAX_ALL(uchar)
__BIFL_MIN_MAX_ALL(short)
__BIFL_MIN_MAX_ALL(ushort)
__BIFL_MIN_MAX_ALL(int)
__BIFL_MIN_MAX_ALL(uint)
__BIFL_MIN_MAX_ALL(long)
__BIFL_MIN_MAX_ALL(ulong)
