// Math built-ins for half, scalar and width-generic: each is its float
// form on the operands widened to float, rounded once to half. The float
// forms are within a few float ULPs (2^-13 half ULPs each), so the half
// results stay within an ULP of half; the exact ones (fmod, remainder,
// remquo, fdim, maxmag, minmag, ldexp, modf) stay exact, since float holds
// every half result exactly or rounds once onto half's grid. fract keeps
// below 1 in half's own precision; nextafter and nan work on half's bits.

#include "vexa_bifl_math.h"

#pragma OPENCL EXTENSION cl_khr_fp16 : enable

typedef half half5 __attribute__((ext_vector_type(5)));
typedef short short5 __attribute__((ext_vector_type(5)));
typedef ushort ushort5 __attribute__((ext_vector_type(5)));

#define H_WIDE(x) __builtin_convertvector((x), float5)
#define H_NARROW(x) __builtin_convertvector((x), half5)

#define H_UNARY(name)                                                                                                  \
    VEXA_M_OVL float name(float);                                                                                      \
    VEXA_M_OVL float5 name(float5);                                                                                    \
    VEXA_M_OVL half name(half x)                                                                                       \
    {                                                                                                                  \
        return (half)name((float)x);                                                                                   \
    }                                                                                                                  \
    VEXA_M_OVL half5 name(half5 x)                                                                                     \
    {                                                                                                                  \
        return H_NARROW(name(H_WIDE(x)));                                                                              \
    }

#define H_BINARY(name)                                                                                                 \
    VEXA_M_OVL float name(float, float);                                                                               \
    VEXA_M_OVL float5 name(float5, float5);                                                                            \
    VEXA_M_OVL half name(half x, half y)                                                                               \
    {                                                                                                                  \
        return (half)name((float)x, (float)y);                                                                         \
    }                                                                                                                  \
    VEXA_M_OVL half5 name(half5 x, half5 y)                                                                            \
    {                                                                                                                  \
        return H_NARROW(name(H_WIDE(x), H_WIDE(y)));                                                                   \
    }

// The forms with an int (vector) second operand.
#define H_INT(name)                                                                                                    \
    VEXA_M_OVL float name(float, int);                                                                                 \
    VEXA_M_OVL float5 name(float5, int5);                                                                              \
    VEXA_M_OVL half name(half x, int n)                                                                                \
    {                                                                                                                  \
        return (half)name((float)x, n);                                                                                \
    }                                                                                                                  \
    VEXA_M_OVL half5 name(half5 x, int5 n)                                                                             \
    {                                                                                                                  \
        return H_NARROW(name(H_WIDE(x), n));                                                                           \
    }

H_UNARY(acos)
H_UNARY(acosh)
H_UNARY(acospi)
H_UNARY(asin)
H_UNARY(asinh)
H_UNARY(asinpi)
H_UNARY(atan)
H_UNARY(atanh)
H_UNARY(atanpi)
H_UNARY(cbrt)
H_UNARY(cos)
H_UNARY(cosh)
H_UNARY(cospi)
H_UNARY(erf)
H_UNARY(erfc)
H_UNARY(exp)
H_UNARY(exp2)
H_UNARY(exp10)
H_UNARY(expm1)
H_UNARY(lgamma)
H_UNARY(log)
H_UNARY(log2)
H_UNARY(log10)
H_UNARY(log1p)
H_UNARY(rsqrt)
H_UNARY(sin)
H_UNARY(sinh)
H_UNARY(sinpi)
H_UNARY(sqrt)
H_UNARY(tan)
H_UNARY(tanh)
H_UNARY(tanpi)
H_UNARY(tgamma)

H_BINARY(atan2)
H_BINARY(atan2pi)
H_BINARY(fdim)
H_BINARY(fmod)
H_BINARY(hypot)
H_BINARY(maxmag)
H_BINARY(minmag)
H_BINARY(pow)
H_BINARY(powr)
H_BINARY(remainder)

H_INT(ldexp)
H_INT(pown)
H_INT(rootn)

// The pointer forms, one per address space: the float form writes a
// private float, whose value goes to the half (or int) behind the pointer.
#define H_POINTER_FORMS(space)                                                                                         \
    VEXA_M_OVL half fract(half x, space half *iptr)                                                                    \
    {                                                                                                                  \
        float i;                                                                                                       \
        float r = fract((float)x, &i);                                                                                 \
        *iptr = (half)i;                                                                                               \
        return (half)(r > 0x1.ffcp-1f ? 0x1.ffcp-1f : r);                                                              \
    }                                                                                                                  \
    VEXA_M_OVL half5 fract(half5 x, space half5 *iptr)                                                                 \
    {                                                                                                                  \
        float5 i;                                                                                                      \
        float5 r = fract(H_WIDE(x), &i);                                                                               \
        *iptr = H_NARROW(i);                                                                                           \
        return H_NARROW(r > 0x1.ffcp-1f ? 0x1.ffcp-1f : r);                                                            \
    }                                                                                                                  \
    VEXA_M_OVL half modf(half x, space half *iptr)                                                                     \
    {                                                                                                                  \
        float i;                                                                                                       \
        float r = modf((float)x, &i);                                                                                  \
        *iptr = (half)i;                                                                                               \
        return (half)r;                                                                                                \
    }                                                                                                                  \
    VEXA_M_OVL half5 modf(half5 x, space half5 *iptr)                                                                  \
    {                                                                                                                  \
        float5 i;                                                                                                      \
        float5 r = modf(H_WIDE(x), &i);                                                                                \
        *iptr = H_NARROW(i);                                                                                           \
        return H_NARROW(r);                                                                                            \
    }                                                                                                                  \
    VEXA_M_OVL half sincos(half x, space half *c)                                                                      \
    {                                                                                                                  \
        float fc;                                                                                                      \
        float s = sincos((float)x, &fc);                                                                               \
        *c = (half)fc;                                                                                                 \
        return (half)s;                                                                                                \
    }                                                                                                                  \
    VEXA_M_OVL half5 sincos(half5 x, space half5 *c)                                                                   \
    {                                                                                                                  \
        float5 fc;                                                                                                     \
        float5 s = sincos(H_WIDE(x), &fc);                                                                             \
        *c = H_NARROW(fc);                                                                                             \
        return H_NARROW(s);                                                                                            \
    }                                                                                                                  \
    VEXA_M_OVL half remquo(half x, half y, space int *quo)                                                             \
    {                                                                                                                  \
        int q;                                                                                                         \
        half r = (half)remquo((float)x, (float)y, &q);                                                                 \
        *quo = q;                                                                                                      \
        return r;                                                                                                      \
    }                                                                                                                  \
    VEXA_M_OVL half5 remquo(half5 x, half5 y, space int5 *quo)                                                         \
    {                                                                                                                  \
        int5 q;                                                                                                        \
        half5 r = H_NARROW(remquo(H_WIDE(x), H_WIDE(y), &q));                                                          \
        *quo = q;                                                                                                      \
        return r;                                                                                                      \
    }                                                                                                                  \
    VEXA_M_OVL half lgamma_r(half x, space int *signp)                                                                 \
    {                                                                                                                  \
        int s;                                                                                                         \
        half r = (half)lgamma_r((float)x, &s);                                                                         \
        *signp = s;                                                                                                    \
        return r;                                                                                                      \
    }                                                                                                                  \
    VEXA_M_OVL half5 lgamma_r(half5 x, space int5 *signp)                                                              \
    {                                                                                                                  \
        int5 s;                                                                                                        \
        half5 r = H_NARROW(lgamma_r(H_WIDE(x), &s));                                                                   \
        *signp = s;                                                                                                    \
        return r;                                                                                                      \
    }

VEXA_M_OVL float fract(float, private float *);
VEXA_M_OVL float5 fract(float5, private float5 *);
VEXA_M_OVL float modf(float, private float *);
VEXA_M_OVL float5 modf(float5, private float5 *);
VEXA_M_OVL float sincos(float, private float *);
VEXA_M_OVL float5 sincos(float5, private float5 *);
VEXA_M_OVL float remquo(float, float, private int *);
VEXA_M_OVL float5 remquo(float5, float5, private int5 *);
VEXA_M_OVL float lgamma_r(float, private int *);
VEXA_M_OVL float5 lgamma_r(float5, private int5 *);

H_POINTER_FORMS(global)
H_POINTER_FORMS(local)
H_POINTER_FORMS(private)
H_POINTER_FORMS(generic)

// The next half after x towards y, on half's bits (float's next value would
// round back to x).
#define H_NEXTAFTER(H, S)                                                                                              \
    VEXA_M_OVL H nextafter(H x, H y)                                                                                   \
    {                                                                                                                  \
        S ix = __builtin_astype(x, S);                                                                                 \
        S up = (x < y) == (x > (H)0);                                                                                  \
        S next = up ? (S)(ix + (S)1) : (S)(ix - (S)1);                                                                 \
        H r = __builtin_astype(next, H);                                                                               \
        S tiny = (S)((__builtin_astype(y, S) & (S)0x8000) | (S)1);                                                     \
        r = (x == (H)0) ? __builtin_astype(tiny, H) : r;                                                               \
        r = (x == y) ? y : r;                                                                                          \
        return ((x != x) | (y != y)) ? x + y : r;                                                                      \
    }
H_NEXTAFTER(half, short)
H_NEXTAFTER(half5, short5)

// A quiet NaN carrying the code's low bits.
VEXA_M_OVL half nan(ushort code)
{
    return __builtin_astype((ushort)(0x7e00 | (code & 0x1ff)), half);
}

VEXA_M_OVL half5 nan(ushort5 code)
{
    return __builtin_astype((ushort5)0x7e00 | (code & (ushort5)0x1ff), half5);
}

// ldexp of a vector with one exponent for all lanes, a body per width lane
// by lane (as for float and double).
#define H_LDEXP_SCALAR(N)                                                                                              \
    VEXA_M_OVL half##N ldexp(half##N x, int n)                                                                         \
    {                                                                                                                  \
        half##N r;                                                                                                     \
        _Pragma("unroll") for (int i = 0; i < N; ++i)((half *)&r)[i] = ldexp(((half *)&x)[i], n);                      \
        return r;                                                                                                      \
    }
H_LDEXP_SCALAR(2)
H_LDEXP_SCALAR(3)
H_LDEXP_SCALAR(4)
H_LDEXP_SCALAR(8)
H_LDEXP_SCALAR(16)
