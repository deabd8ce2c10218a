// Common and geometric built-ins. The common ones (degrees, radians, sign,
// smoothstep) for half, float and double, scalar and width-generic; the
// geometric ones on 1 to 4 components. No body calls a built-in that only
// the compiler's replacement resolves (it runs before the library is
// linked): magnitudes, square roots and sign copies use Clang's builtins.
#include "vexa_bifl_integer.h"

#define __BIFL_COMMON(F, PI_180, D180_PI)                                                                               \
    __BIFL_CONST F degrees(F r)                                                                                         \
    {                                                                                                                   \
        return r * (F)D180_PI;                                                                                          \
    }                                                                                                                   \
    __BIFL_CONST F radians(F d)                                                                                         \
    {                                                                                                                   \
        return d * (F)PI_180;                                                                                           \
    }                                                                                                                   \
    /* 1 or -1 by sign; a zero keeps its sign, NaN gives 0. */                                                        \
    __BIFL_CONST F sign(F x)                                                                                            \
    {                                                                                                                   \
        F r = x > (F)0 ? (F)1 : (F)0;                                                                                   \
        r = x < (F)0 ? (F)-1 : r;                                                                                       \
        return x == (F)0 ? x : r;                                                                                       \
    }                                                                                                                   \
    __BIFL_SMOOTHSTEP(F)

// The Hermite step between the edges, 0 below e0 and 1 above e1.
#define __BIFL_SMOOTHSTEP(F)                                                                                            \
    __BIFL_CONST F smoothstep(F e0, F e1, F x)                                                                          \
    {                                                                                                                   \
        F t = (x - e0) / (e1 - e0);                                                                                     \
        t = t < (F)0 ? (F)0 : t;                                                                                        \
        t = t > (F)1 ? (F)1 : t;                                                                                        \
        return t * t * ((F)3 - (F)2 * t);                                                                               \
    }

#define __BIFL_PI_180 0.017453292519943295769
#define __BIFL_180_PI 57.295779513082320877

__BIFL_COMMON(half, __BIFL_PI_180, __BIFL_180_PI)
__BIFL_COMMON(half5, __BIFL_PI_180, __BIFL_180_PI)
__BIFL_COMMON(float, __BIFL_PI_180, __BIFL_180_PI)
__BIFL_COMMON(float5, __BIFL_PI_180, __BIFL_180_PI)
__BIFL_COMMON(double, __BIFL_PI_180, __BIFL_180_PI)
__BIFL_COMMON(double5, __BIFL_PI_180, __BIFL_180_PI)

// smoothstep with scalar edges: a per-width body, since widening a scalar
// to the vector takes a lane shuffle of the body's own width.
#define __BIFL_SMOOTHSTEP_SCALAR_EDGES(F, FN)                                                                           \
    __BIFL_CONST FN smoothstep(F e0, F e1, FN x)                                                                        \
    {                                                                                                                   \
        return smoothstep((FN)e0, (FN)e1, x);                                                                           \
    }
#define __BIFL_SMOOTHSTEP_WIDTHS(F)                                                                                     \
    __BIFL_SMOOTHSTEP_SCALAR_EDGES(F, F##2)                                                                             \
    __BIFL_SMOOTHSTEP_SCALAR_EDGES(F, F##3)                                                                             \
    __BIFL_SMOOTHSTEP_SCALAR_EDGES(F, F##4)                                                                             \
    __BIFL_SMOOTHSTEP_SCALAR_EDGES(F, F##5)                                                                             \
    __BIFL_SMOOTHSTEP_SCALAR_EDGES(F, F##8)                                                                             \
    __BIFL_SMOOTHSTEP_SCALAR_EDGES(F, F##16)
// dot, and the component-wise helpers of the geometric functions, for 1 to
// 4 components: N is the count, the lanes are named by index.
#define __BIFL_LANES_1(m) m(0)
#define __BIFL_LANES_2(m) m(0) m(1)
#define __BIFL_LANES_3(m) m(0) m(1) m(2)
#define __BIFL_LANES_4(m) m(0) m(1) m(2) m(3)
#define __BIFL_LANE(F, v, i) (((F *)&(v))[i])

// The geometric family for one float type F and vector type FV of N lanes.
// length is computed on the vector scaled by its largest magnitude, so that
// neither overflow nor underflow of the squares spoils it.
#define __BIFL_GEOMETRIC(F, FV, N, ABS, SQRT, COPYSIGN)                                                                \
    __BIFL_CONST F dot(FV a, FV b)                                                                                      \
    {                                                                                                                   \
        F s = (F)0;                                                                                                     \
        _Pragma("unroll") for (int i = 0; i < N; i++) s += __BIFL_LANE(F, a, i) * __BIFL_LANE(F, b, i);                       \
        return s;                                                                                                       \
    }                                                                                                                   \
    static F __bifl_max_magnitude_##FV(FV p)                                                                            \
    {                                                                                                                   \
        F m = (F)0;                                                                                                     \
        _Pragma("unroll") for (int i = 0; i < N; i++)                                                                   \
        {                                                                                                               \
            F a = ABS(__BIFL_LANE(F, p, i));                                                                               \
            m = a > m || a != a ? a : m;                                                                                \
        }                                                                                                               \
        return m;                                                                                                       \
    }                                                                                                                   \
    static F __bifl_length_##FV(FV p)                                                                                   \
    {                                                                                                                   \
        F m = __bifl_max_magnitude_##FV(p);                                                                             \
        if (m == (F)0 || m != m || m == (F)INFINITY)                                                                    \
            return m;                                                                                                   \
        FV q = p / m;                                                                                                   \
        return m * SQRT(dot(q, q));                                                                                     \
    }                                                                                                                   \
    __BIFL_CONST F length(FV p)                                                                                         \
    {                                                                                                                   \
        return __bifl_length_##FV(p);                                                                                   \
    }                                                                                                                   \
    __BIFL_CONST F distance(FV a, FV b)                                                                                 \
    {                                                                                                                   \
        return __bifl_length_##FV(a - b);                                                                               \
    }                                                                                                                   \
    /* Zero stays itself; with infinite lanes, the direction of those. */                                            \
    __BIFL_CONST FV normalize(FV p)                                                                                     \
    {                                                                                                                   \
        F m = __bifl_max_magnitude_##FV(p);                                                                             \
        if (m == (F)0)                                                                                                  \
            return p;                                                                                                   \
        if (m == (F)INFINITY) {                                                                                         \
            _Pragma("unroll") for (int i = 0; i < N; i++) __BIFL_LANE(F, p, i) =                                           \
                ABS(__BIFL_LANE(F, p, i)) == (F)INFINITY ? COPYSIGN((F)1, __BIFL_LANE(F, p, i)) : (F)0 * __BIFL_LANE(F, p, i);   \
            m = (F)1;                                                                                                   \
        }                                                                                                               \
        FV q = p / m;                                                                                                   \
        return q / SQRT(dot(q, q));                                                                                     \
    }

#define __BIFL_FABS_H(x) ((half)__builtin_fabsf((float)(x)))
#define __BIFL_SQRT_H(x) ((half)__builtin_sqrtf((float)(x)))
#define __BIFL_COPYSIGN_H(a, b) ((half)__builtin_copysignf((float)(a), (float)(b)))

// The compiler also declares the geometric functions on 5 lanes; those
// bodies serve width 5 only, every other width has its own.
#define __BIFL_GEOMETRIC_ALL(F, ABS, SQRT, COPYSIGN)                                                                   \
    __BIFL_GEOMETRIC(F, F, 1, ABS, SQRT, COPYSIGN)                                                                     \
    __BIFL_GEOMETRIC(F, F##2, 2, ABS, SQRT, COPYSIGN)                                                                  \
    __BIFL_GEOMETRIC(F, F##3, 3, ABS, SQRT, COPYSIGN)                                                                  \
    __BIFL_GEOMETRIC(F, F##4, 4, ABS, SQRT, COPYSIGN)                                                                  \
    __BIFL_GEOMETRIC(F, F##5, 5, ABS, SQRT, COPYSIGN)                                                                  \
    __BIFL_CONST F##3 cross(F##3 a, F##3 b)                                                                             \
    {                                                                                                                   \
        return (F##3)(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);                             \
    }                                                                                                                   \
    __BIFL_CONST F##4 cross(F##4 a, F##4 b)                                                                             \
    {                                                                                                                   \
        return (F##4)(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, (F)0);                       \
    }

__BIFL_GEOMETRIC_ALL(half, __BIFL_FABS_H, __BIFL_SQRT_H, __BIFL_COPYSIGN_H)
__BIFL_GEOMETRIC_ALL(float, __builtin_fabsf, __builtin_sqrtf, __builtin_copysignf)
__BIFL_GEOMETRIC_ALL(double, __builtin_fabs, __builtin_sqrt, __builtin_copysign)

// The fixed-width vector forms the scalar-edge ones call.
__BIFL_SMOOTHSTEP(half2)
__BIFL_SMOOTHSTEP(half3)
__BIFL_SMOOTHSTEP(half4)
__BIFL_SMOOTHSTEP(half8)
__BIFL_SMOOTHSTEP(half16)
__BIFL_SMOOTHSTEP(float2)
__BIFL_SMOOTHSTEP(float3)
__BIFL_SMOOTHSTEP(float4)
__BIFL_SMOOTHSTEP(float8)
__BIFL_SMOOTHSTEP(float16)
__BIFL_SMOOTHSTEP(double2)
__BIFL_SMOOTHSTEP(double3)
__BIFL_SMOOTHSTEP(double4)
__BIFL_SMOOTHSTEP(double8)
__BIFL_SMOOTHSTEP(double16)
__BIFL_SMOOTHSTEP_WIDTHS(half)
__BIFL_SMOOTHSTEP_WIDTHS(float)
__BIFL_SMOOTHSTEP_WIDTHS(double)

// The fast forms (float only): the same geometry without the scaling; the
// scalar fast_length is the magnitude.
__BIFL_CONST float fast_length(float p)
{
    return __builtin_fabsf(p);
}
#define __BIFL_FAST_LENGTH(FV)                                                                                          \
    __BIFL_CONST float fast_length(FV p)                                                                                \
    {                                                                                                                   \
        return __builtin_sqrtf(dot(p, p));                                                                              \
    }
__BIFL_FAST_LENGTH(float2)
__BIFL_FAST_LENGTH(float3)
__BIFL_FAST_LENGTH(float4)
__BIFL_FAST_LENGTH(float5)
#define __BIFL_FAST(FV)                                                                                                 \
    __BIFL_CONST float fast_distance(FV a, FV b)                                                                        \
    {                                                                                                                   \
        FV d = a - b;                                                                                                   \
        return __builtin_sqrtf(dot(d, d));                                                                              \
    }                                                                                                                   \
    __BIFL_CONST FV fast_normalize(FV p)                                                                                \
    {                                                                                                                   \
        float s = dot(p, p);                                                                                            \
        return s == 0.0f ? p : p * (1.0f / __builtin_sqrtf(s));                                                         \
    }
__BIFL_FAST(float)
__BIFL_FAST(float2)
__BIFL_FAST(float3)
__BIFL_FAST(float4)
__BIFL_FAST(float5)
