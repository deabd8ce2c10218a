// Test-local driver of the library families on the host: vector forms
// called on lanes from memory, and the work-item functions of a group of
// one work-item, which other families of the library define on the GPU.
#include "vexa_bifl_integer.h"

void drv_hw_barrier(void) __asm("llvm.drovane.1391");

__attribute__((overloadable)) size_t get_local_linear_id(void)
{
    return 0;
}
__attribute__((overloadable)) size_t get_local_size(uint d)
{
    return 1;
}
__attribute__((overloadable)) void barrier(cl_mem_fence_flags flags)
{
    drv_hw_barrier();
}
__attribute__((overloadable)) ulong work_group_reduce_add(ulong x)
{
    return x;
}
__attribute__((overloadable)) ulong sub_group_broadcast(ulong x, uint lane)
{
    return x;
}
// The compiler's constant for a device of sub-group size 8.
__attribute__((overloadable)) uint get_max_sub_group_size(void)
{
    return 8;
}

// The library's 5-lane forms the driver calls.
__attribute__((overloadable)) uchar5 ctz(uchar5 x);
__attribute__((overloadable)) long5 mul_hi(long5 a, long5 b);
__attribute__((overloadable)) uint5 rotate(uint5 v, uint5 i);
__attribute__((overloadable)) int5 mad_sat(int5 a, int5 b, int5 c);
__attribute__((overloadable)) ulong5 mad_sat(ulong5 a, ulong5 b, ulong5 c);
__attribute__((overloadable)) float5 sign(float5 x);
__attribute__((overloadable)) double5 smoothstep(double5 e0, double5 e1, double5 x);
__attribute__((overloadable)) int5 isinf(float5 x);
__attribute__((overloadable)) long5 signbit(double5 x);
__attribute__((overloadable)) float dot(float5 a, float5 b);
__attribute__((overloadable)) float distance(float5 a, float5 b);
__attribute__((overloadable)) float5 normalize(float5 p);
__attribute__((overloadable)) float5 fast_normalize(float5 p);
__attribute__((overloadable)) float5 smoothstep(float e0, float e1, float5 x);

#define DRV_LOAD5(T, p) ((T##5)((p)[0], (p)[1], (p)[2], (p)[3], (p)[4]))
#define DRV_STORE5(p, v)                                                                                                \
    do {                                                                                                                \
        (p)[0] = (v).s0;                                                                                                \
        (p)[1] = (v).s1;                                                                                                \
        (p)[2] = (v).s2;                                                                                                \
        (p)[3] = (v).s3;                                                                                                \
        (p)[4] = (v).s4;                                                                                                \
    } while (0)

#define DRV_UNARY5(NAME, F, T, R)                                                                                       \
    void drv_##NAME(const T *a, R *r)                                                                                   \
    {                                                                                                                   \
        R##5 v = F(DRV_LOAD5(T, a));                                                                                    \
        DRV_STORE5(r, v);                                                                                               \
    }
#define DRV_BINARY5(NAME, F, T)                                                                                         \
    void drv_##NAME(const T *a, const T *b, T *r)                                                                       \
    {                                                                                                                   \
        T##5 v = F(DRV_LOAD5(T, a), DRV_LOAD5(T, b));                                                                   \
        DRV_STORE5(r, v);                                                                                               \
    }
#define DRV_TERNARY5(NAME, F, T)                                                                                        \
    void drv_##NAME(const T *a, const T *b, const T *c, T *r)                                                           \
    {                                                                                                                   \
        T##5 v = F(DRV_LOAD5(T, a), DRV_LOAD5(T, b), DRV_LOAD5(T, c));                                                  \
        DRV_STORE5(r, v);                                                                                               \
    }

DRV_UNARY5(ctz_uchar5, ctz, uchar, uchar)
DRV_BINARY5(mul_hi_long5, mul_hi, long)
DRV_BINARY5(rotate_uint5, rotate, uint)
DRV_TERNARY5(mad_sat_int5, mad_sat, int)
DRV_TERNARY5(mad_sat_ulong5, mad_sat, ulong)
DRV_UNARY5(sign_float5, sign, float, float)
DRV_TERNARY5(smoothstep_double5, smoothstep, double)
DRV_UNARY5(isinf_float5, isinf, float, int)
DRV_UNARY5(signbit_double5, signbit, double, long)

// Vector loads and stores lane by lane: the compiler, not the library,
// provides vload and vstore.
float drv_dot4(const float *a, const float *b)
{
    return dot((float4)(a[0], a[1], a[2], a[3]), (float4)(b[0], b[1], b[2], b[3]));
}
void drv_cross3(const float *a, const float *b, float *r)
{
    float3 v = cross((float3)(a[0], a[1], a[2]), (float3)(b[0], b[1], b[2]));
    r[0] = v.x;
    r[1] = v.y;
    r[2] = v.z;
}
float drv_distance2(const float *a, const float *b)
{
    return distance((float2)(a[0], a[1]), (float2)(b[0], b[1]));
}
void drv_normalize4(const float *a, float *r)
{
    float4 v = normalize((float4)(a[0], a[1], a[2], a[3]));
    r[0] = v.x;
    r[1] = v.y;
    r[2] = v.z;
    r[3] = v.w;
}
void drv_normalize3d(const double *a, double *r)
{
    double3 v = normalize((double3)(a[0], a[1], a[2]));
    r[0] = v.x;
    r[1] = v.y;
    r[2] = v.z;
}
void drv_fast_normalize2(const float *a, float *r)
{
    float2 v = fast_normalize((float2)(a[0], a[1]));
    r[0] = v.x;
    r[1] = v.y;
}

// The compiler's sampled array reads, answered with the layer they are
// given (the texture read itself needs a GPU).
#define DRV_ARRAY_READ(R, SUFFIX, T)                                                                                    \
    __attribute__((overloadable)) R __drovane_read_image_array##SUFFIX(read_only image1d_array_t image,                 \
                                                                       sampler_t sampler, float2 coordinate)           \
    {                                                                                                                   \
        return (R)((T)coordinate.y, (T)0, (T)0, (T)0);                                                                  \
    }                                                                                                                   \
    __attribute__((overloadable)) R __drovane_read_image_array##SUFFIX(read_only image2d_array_t image,                 \
                                                                       sampler_t sampler, float4 coordinate)           \
    {                                                                                                                   \
        return (R)((T)coordinate.z, (T)0, (T)0, (T)0);                                                                  \
    }
DRV_ARRAY_READ(float4, f, float)
DRV_ARRAY_READ(int4, i, int)
DRV_ARRAY_READ(uint4, ui, uint)
DRV_ARRAY_READ(half4, h, half)
__attribute__((overloadable)) float __drovane_read_image_arrayf(read_only image2d_array_depth_t image, sampler_t sampler,
                                                                float4 coordinate)
{
    return coordinate.z;
}

__attribute__((overloadable)) float __drovane_read_image_arrayf(read_write image2d_array_depth_t image,
                                                                sampler_t sampler, float4 coordinate)
{
    return coordinate.z;
}
// The compiler declares the sampled read of a read-write depth array too.
__attribute__((overloadable)) float read_imagef(read_write image2d_array_depth_t image, sampler_t sampler,
                                                float4 coordinate);

float drv_layer_2d_array(read_only image2d_array_t image, sampler_t sampler, float z)
{
    return read_imagef(image, sampler, (float4)(0.5f, 0.5f, z, 0.0f)).x;
}
int drv_layer_1d_array(read_only image1d_array_t image, sampler_t sampler, float y)
{
    return read_imagei(image, sampler, (float2)(0.5f, y)).x;
}
float drv_layer_depth_array(read_only image2d_array_depth_t image, sampler_t sampler, float z)
{
    return read_imagef(image, sampler, (float4)(0.5f, 0.5f, z, 0.0f));
}
float drv_layer_depth_array_rw(read_write image2d_array_depth_t image, sampler_t sampler, float z)
{
    return read_imagef(image, sampler, (float4)(0.5f, 0.5f, z, 0.0f));
}
void drv_image_dim_3d(read_write image3d_t image, int *r)
{
    int4 d = get_image_dim(image);
    r[0] = d.x;
    r[1] = d.y;
    r[2] = d.z;
    r[3] = d.w;
}

// The 5-lane geometric forms and smoothstep with scalar edges.
float drv_dot5(const float *a, const float *b)
{
    return dot(DRV_LOAD5(float, a), DRV_LOAD5(float, b));
}
float drv_distance5(const float *a, const float *b)
{
    return distance(DRV_LOAD5(float, a), DRV_LOAD5(float, b));
}
DRV_UNARY5(normalize_float5, normalize, float, float)
DRV_UNARY5(fast_normalize_float5, fast_normalize, float, float)
void drv_smoothstep_edges_float5(float e0, float e1, const float *x, float *r)
{
    float5 v = smoothstep(e0, e1, DRV_LOAD5(float, x));
    DRV_STORE5(r, v);
}
