// The width-generic math built-ins, called lane for lane from C++: each
// driver loads five values into a width-5 vector, calls the built-in and
// stores its five lanes.

#include "vexa_bifl_math.h"

#define LANES_DECLARE1(name)                                                                                          \
    VEXA_M_OVL float5 name(float5);                                                                                    \
    VEXA_M_OVL double5 name(double5);
#define LANES_DECLARE2(name)                                                                                          \
    VEXA_M_OVL float5 name(float5, float5);                                                                            \
    VEXA_M_OVL double5 name(double5, double5);

#define LANES_LOAD(v, p)                                                                                              \
    v.s0 = p[0];                                                                                                       \
    v.s1 = p[1];                                                                                                       \
    v.s2 = p[2];                                                                                                       \
    v.s3 = p[3];                                                                                                       \
    v.s4 = p[4];
#define LANES_STORE(p, v)                                                                                             \
    p[0] = v.s0;                                                                                                       \
    p[1] = v.s1;                                                                                                       \
    p[2] = v.s2;                                                                                                       \
    p[3] = v.s3;                                                                                                       \
    p[4] = v.s4;

#define LANES_UNARY(name)                                                                                             \
    LANES_DECLARE1(name)                                                                                               \
    void lanes_##name##_f(const float *in, float *out)                                                                 \
    {                                                                                                                  \
        float5 v;                                                                                                      \
        LANES_LOAD(v, in)                                                                                              \
        float5 r = name(v);                                                                                            \
        LANES_STORE(out, r)                                                                                            \
    }                                                                                                                  \
    void lanes_##name##_d(const double *in, double *out)                                                               \
    {                                                                                                                  \
        double5 v;                                                                                                     \
        LANES_LOAD(v, in)                                                                                              \
        double5 r = name(v);                                                                                           \
        LANES_STORE(out, r)                                                                                            \
    }

#define LANES_BINARY(name)                                                                                            \
    LANES_DECLARE2(name)                                                                                               \
    void lanes_##name##_f(const float *a, const float *b, float *out)                                                  \
    {                                                                                                                  \
        float5 u, v;                                                                                                   \
        LANES_LOAD(u, a)                                                                                               \
        LANES_LOAD(v, b)                                                                                               \
        float5 r = name(u, v);                                                                                         \
        LANES_STORE(out, r)                                                                                            \
    }                                                                                                                  \
    void lanes_##name##_d(const double *a, const double *b, double *out)                                               \
    {                                                                                                                  \
        double5 u, v;                                                                                                  \
        LANES_LOAD(u, a)                                                                                               \
        LANES_LOAD(v, b)                                                                                               \
        double5 r = name(u, v);                                                                                        \
        LANES_STORE(out, r)                                                                                            \
    }

LANES_UNARY(exp)
LANES_UNARY(exp2)
LANES_UNARY(exp10)
LANES_UNARY(log)
LANES_UNARY(log2)
LANES_UNARY(log10)
LANES_UNARY(log1p)

LANES_BINARY(pow)
LANES_BINARY(powr)

#define LANES_INT(name)                                                                                               \
    VEXA_M_OVL float5 name(float5, int5);                                                                              \
    VEXA_M_OVL double5 name(double5, int5);                                                                            \
    void lanes_##name##_f(const float *a, const int *b, float *out)                                                    \
    {                                                                                                                  \
        float5 u;                                                                                                      \
        int5 v;                                                                                                        \
        LANES_LOAD(u, a)                                                                                               \
        LANES_LOAD(v, b)                                                                                               \
        float5 r = name(u, v);                                                                                         \
        LANES_STORE(out, r)                                                                                            \
    }                                                                                                                  \
    void lanes_##name##_d(const double *a, const int *b, double *out)                                                  \
    {                                                                                                                  \
        double5 u;                                                                                                     \
        int5 v;                                                                                                        \
        LANES_LOAD(u, a)                                                                                               \
        LANES_LOAD(v, b)                                                                                               \
        double5 r = name(u, v);                                                                                        \
        LANES_STORE(out, r)                                                                                            \
    }

LANES_INT(pown)
LANES_INT(rootn)

LANES_UNARY(sqrt)
LANES_UNARY(rsqrt)
LANES_BINARY(fmod)
LANES_UNARY(sin)
LANES_UNARY(cos)
LANES_UNARY(tan)
LANES_UNARY(sinpi)
LANES_UNARY(cospi)
LANES_UNARY(tanpi)
LANES_BINARY(fdim)
LANES_BINARY(maxmag)
LANES_BINARY(minmag)
LANES_BINARY(nextafter)
LANES_INT(ldexp)
LANES_UNARY(expm1)
LANES_UNARY(sinh)
LANES_UNARY(cosh)
LANES_UNARY(tanh)
LANES_UNARY(cbrt)
LANES_BINARY(hypot)
LANES_UNARY(atan)
LANES_UNARY(atanpi)
LANES_BINARY(atan2)
LANES_BINARY(atan2pi)
LANES_UNARY(asin)
LANES_UNARY(acos)
LANES_UNARY(asinpi)
LANES_UNARY(acospi)
LANES_UNARY(asinh)
LANES_UNARY(acosh)
LANES_UNARY(atanh)
LANES_BINARY(remainder)
LANES_UNARY(erf)
LANES_UNARY(erfc)
LANES_UNARY(tgamma)
LANES_UNARY(lgamma)

VEXA_M_OVL float5 remquo(float5, float5, int5 *);
VEXA_M_OVL double5 remquo(double5, double5, int5 *);
void lanes_remquo_f(const float *a, const float *b, float *out, int *quo)
{
    float5 u, v;
    int5 q;
    LANES_LOAD(u, a)
    LANES_LOAD(v, b)
    float5 r = remquo(u, v, &q);
    LANES_STORE(out, r)
    LANES_STORE(quo, q)
}
void lanes_remquo_d(const double *a, const double *b, double *out, int *quo)
{
    double5 u, v;
    int5 q;
    LANES_LOAD(u, a)
    LANES_LOAD(v, b)
    double5 r = remquo(u, v, &q);
    LANES_STORE(out, r)
    LANES_STORE(quo, q)
}

VEXA_M_OVL float5 lgamma_r(float5, int5 *);
VEXA_M_OVL double5 lgamma_r(double5, int5 *);
void lanes_lgamma_r_f(const float *a, float *out, int *sign)
{
    float5 u;
    int5 s;
    LANES_LOAD(u, a)
    float5 r = lgamma_r(u, &s);
    LANES_STORE(out, r)
    LANES_STORE(sign, s)
}
void lanes_lgamma_r_d(const double *a, double *out, int *sign)
{
    double5 u;
    int5 s;
    LANES_LOAD(u, a)
    double5 r = lgamma_r(u, &s);
    LANES_STORE(out, r)
    LANES_STORE(sign, s)
}

// ldexp of a vector with one exponent, at each width it is defined for.
#define LANES_LDEXP_SCALAR(F, N)                                                                                      \
    void lanes_ldexp_scalar_##F##N(const F *in, int n, F *out)                                                        \
    {                                                                                                                  \
        F##N v;                                                                                                        \
        for (int i = 0; i < N; ++i)                                                                                    \
            ((F *)&v)[i] = in[i];                                                                                      \
        F##N r = ldexp(v, n);                                                                                          \
        for (int i = 0; i < N; ++i)                                                                                    \
            out[i] = ((F *)&r)[i];                                                                                     \
    }
#define LANES_LDEXP_WIDTHS(F)                                                                                         \
    LANES_LDEXP_SCALAR(F, 2)                                                                                           \
    LANES_LDEXP_SCALAR(F, 3)                                                                                           \
    LANES_LDEXP_SCALAR(F, 4)                                                                                           \
    LANES_LDEXP_SCALAR(F, 8)                                                                                           \
    LANES_LDEXP_SCALAR(F, 16)
LANES_LDEXP_WIDTHS(float)
LANES_LDEXP_WIDTHS(double)

// The half forms, on half's bits (C++ has no half to pass).
#include "bifl_math_half_names.h"
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
typedef half half5 __attribute__((ext_vector_type(5)));
typedef short short5 __attribute__((ext_vector_type(5)));
typedef ushort ushort5 __attribute__((ext_vector_type(5)));

#define HALF_LOAD(v, p)                                                                                               \
    v.s0 = as_half(p[0]);                                                                                              \
    v.s1 = as_half(p[1]);                                                                                              \
    v.s2 = as_half(p[2]);                                                                                              \
    v.s3 = as_half(p[3]);                                                                                              \
    v.s4 = as_half(p[4]);
#define HALF_STORE(p, v)                                                                                              \
    p[0] = as_ushort(v.s0);                                                                                            \
    p[1] = as_ushort(v.s1);                                                                                            \
    p[2] = as_ushort(v.s2);                                                                                            \
    p[3] = as_ushort(v.s3);                                                                                            \
    p[4] = as_ushort(v.s4);

#define HALF_UNARY(name)                                                                                              \
    VEXA_M_OVL half5 name(half5);                                                                                      \
    ushort half_##name(ushort x)                                                                                       \
    {                                                                                                                  \
        return as_ushort(name(as_half(x)));                                                                            \
    }                                                                                                                  \
    void half_lanes_##name(const ushort *in, ushort *out)                                                              \
    {                                                                                                                  \
        half5 v;                                                                                                       \
        HALF_LOAD(v, in)                                                                                               \
        half5 r = name(v);                                                                                             \
        HALF_STORE(out, r)                                                                                             \
    }
#define HALF_BINARY(name)                                                                                             \
    VEXA_M_OVL half5 name(half5, half5);                                                                               \
    ushort half_##name(ushort x, ushort y)                                                                             \
    {                                                                                                                  \
        return as_ushort(name(as_half(x), as_half(y)));                                                                \
    }                                                                                                                  \
    void half_lanes_##name(const ushort *a, const ushort *b, ushort *out)                                              \
    {                                                                                                                  \
        half5 u, v;                                                                                                    \
        HALF_LOAD(u, a)                                                                                                \
        HALF_LOAD(v, b)                                                                                                \
        half5 r = name(u, v);                                                                                          \
        HALF_STORE(out, r)                                                                                             \
    }
#define HALF_INT(name)                                                                                                \
    ushort half_##name(ushort x, int n)                                                                                \
    {                                                                                                                  \
        return as_ushort(name(as_half(x), n));                                                                         \
    }

BIFL_HALF_UNARY_NAMES(HALF_UNARY)
BIFL_HALF_BINARY_NAMES(HALF_BINARY)
HALF_INT(ldexp)
HALF_INT(pown)
HALF_INT(rootn)

ushort half_nan(ushort code)
{
    return as_ushort(nan(code));
}

ushort half_fract(ushort x, ushort *iptr)
{
    half i;
    half r = fract(as_half(x), &i);
    *iptr = as_ushort(i);
    return as_ushort(r);
}

ushort half_modf(ushort x, ushort *iptr)
{
    half i;
    half r = modf(as_half(x), &i);
    *iptr = as_ushort(i);
    return as_ushort(r);
}

ushort half_sincos(ushort x, ushort *c)
{
    half hc;
    half s = sincos(as_half(x), &hc);
    *c = as_ushort(hc);
    return as_ushort(s);
}

ushort half_remquo(ushort x, ushort y, int *quo)
{
    return as_ushort(remquo(as_half(x), as_half(y), quo));
}

ushort half_lgamma_r(ushort x, int *sign)
{
    return as_ushort(lgamma_r(as_half(x), sign));
}

void half_ldexp_scalar4(const ushort *in, int n, ushort *out)
{
    half4 v = (half4)(as_half(in[0]), as_half(in[1]), as_half(in[2]), as_half(in[3]));
    half4 r = ldexp(v, n);
    out[0] = as_ushort(r.x);
    out[1] = as_ushort(r.y);
    out[2] = as_ushort(r.z);
    out[3] = as_ushort(r.w);
}
