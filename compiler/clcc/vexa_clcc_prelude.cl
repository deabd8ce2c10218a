/* The OpenCL C prelude proper: the basic names and types, constants and
 * codes every OpenCL C source sees. Conditions on the language read the
 * version macros of the driver's predefined lines. */

#if defined(__OPENCL_CPP_VERSION__) || __OPENCL_C_VERSION__ >= CL_VERSION_2_0
#define __CLCC_CL20_OR_CPP__ 1
#endif
#if defined(__OPENCL_CPP_VERSION__) || __OPENCL_C_VERSION__ >= CL_VERSION_1_2
#define __CLCC_CL12_OR_CPP__ 1
#endif

#define NULL ((void*)0)
typedef unsigned char uchar;
typedef unsigned short ushort;
typedef unsigned int uint;
typedef unsigned long ulong;
typedef __typeof__((int *)0 - (int *)0) ptrdiff_t;

typedef half half2  __attribute__((ext_vector_type(2)));
typedef half half3  __attribute__((ext_vector_type(3)));
typedef half half4  __attribute__((ext_vector_type(4)));
typedef half half8  __attribute__((ext_vector_type(8)));
typedef half half16  __attribute__((ext_vector_type(16)));
typedef float float2  __attribute__((ext_vector_type(2)));
typedef float float3  __attribute__((ext_vector_type(3)));
typedef float float4  __attribute__((ext_vector_type(4)));
typedef float float8  __attribute__((ext_vector_type(8)));
typedef float float16  __attribute__((ext_vector_type(16)));
typedef char char2  __attribute__((ext_vector_type(2)));
typedef char char3  __attribute__((ext_vector_type(3)));
typedef char char4  __attribute__((ext_vector_type(4)));
typedef char char8  __attribute__((ext_vector_type(8)));
typedef char char16  __attribute__((ext_vector_type(16)));
typedef uchar uchar2  __attribute__((ext_vector_type(2)));
typedef uchar uchar3  __attribute__((ext_vector_type(3)));
typedef uchar uchar4  __attribute__((ext_vector_type(4)));
typedef uchar uchar8  __attribute__((ext_vector_type(8)));
typedef uchar uchar16  __attribute__((ext_vector_type(16)));
typedef short short2  __attribute__((ext_vector_type(2)));
typedef short short3  __attribute__((ext_vector_type(3)));
typedef short short4  __attribute__((ext_vector_type(4)));
typedef short short8  __attribute__((ext_vector_type(8)));
typedef short short16  __attribute__((ext_vector_type(16)));
typedef ushort ushort2  __attribute__((ext_vector_type(2)));
typedef ushort ushort3  __attribute__((ext_vector_type(3)));
typedef ushort ushort4  __attribute__((ext_vector_type(4)));
typedef ushort ushort8  __attribute__((ext_vector_type(8)));
typedef ushort ushort16  __attribute__((ext_vector_type(16)));
typedef int int2  __attribute__((ext_vector_type(2)));
typedef int int3  __attribute__((ext_vector_type(3)));
typedef int int4  __attribute__((ext_vector_type(4)));
typedef int int8  __attribute__((ext_vector_type(8)));
typedef int int16  __attribute__((ext_vector_type(16)));
typedef uint uint2  __attribute__((ext_vector_type(2)));
typedef uint uint3  __attribute__((ext_vector_type(3)));
typedef uint uint4  __attribute__((ext_vector_type(4)));
typedef uint uint8  __attribute__((ext_vector_type(8)));
typedef uint uint16  __attribute__((ext_vector_type(16)));
typedef long long2  __attribute__((ext_vector_type(2)));
typedef long long3  __attribute__((ext_vector_type(3)));
typedef long long4  __attribute__((ext_vector_type(4)));
typedef long long8  __attribute__((ext_vector_type(8)));
typedef long long16  __attribute__((ext_vector_type(16)));
typedef ulong ulong2  __attribute__((ext_vector_type(2)));
typedef ulong ulong3  __attribute__((ext_vector_type(3)));
typedef ulong ulong4  __attribute__((ext_vector_type(4)));
typedef ulong ulong8  __attribute__((ext_vector_type(8)));
typedef ulong ulong16  __attribute__((ext_vector_type(16)));

typedef half __clcc_half;
typedef float __clcc_float;
typedef char __clcc_char;
typedef bool __clcc_bool;
typedef short __clcc_short;
typedef int __clcc_int;
typedef long __clcc_long;
typedef void __clcc_void;
typedef void *__clcc_block_void_t;
typedef void *__clcc_block_t;

typedef read_only image2d_t __clcc_image2d_ro_t;
typedef write_only image2d_t __clcc_image2d_wo_t;
typedef read_write image2d_t __clcc_image2d_rw_t;
#ifdef __CLCC_CL12_OR_CPP__
typedef read_only image1d_t __clcc_image1d_ro_t;
typedef write_only image1d_t __clcc_image1d_wo_t;
typedef read_write image1d_t __clcc_image1d_rw_t;
#endif
typedef read_only image3d_t __clcc_image3d_ro_t;
#ifdef cl_khr_3d_image_writes
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
typedef write_only image3d_t __clcc_image3d_wo_t;
typedef read_write image3d_t __clcc_image3d_rw_t;
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : disable
#endif
#ifdef __CLCC_CL12_OR_CPP__
typedef read_only image1d_array_t __clcc_image1d_array_ro_t;
typedef write_only image1d_array_t __clcc_image1d_array_wo_t;
typedef read_write image1d_array_t __clcc_image1d_array_rw_t;
typedef read_only image2d_array_t __clcc_image2d_array_ro_t;
typedef write_only image2d_array_t __clcc_image2d_array_wo_t;
typedef read_write image2d_array_t __clcc_image2d_array_rw_t;
typedef read_only image1d_buffer_t __clcc_image1d_buffer_ro_t;
typedef write_only image1d_buffer_t __clcc_image1d_buffer_wo_t;
typedef read_write image1d_buffer_t __clcc_image1d_buffer_rw_t;
#endif
#ifdef __CLCC_CL20_OR_CPP__
typedef read_only image2d_depth_t __clcc_image2d_depth_ro_t;
typedef write_only image2d_depth_t __clcc_image2d_depth_wo_t;
typedef read_write image2d_depth_t __clcc_image2d_depth_rw_t;
typedef read_only image2d_array_depth_t __clcc_image2d_array_depth_ro_t;
typedef write_only image2d_array_depth_t __clcc_image2d_array_depth_wo_t;
typedef read_write image2d_array_depth_t __clcc_image2d_array_depth_rw_t;
#endif
typedef sampler_t __clcc_sampler_t;
typedef event_t __clcc_event_t;
#ifdef __CLCC_CL20_OR_CPP__
typedef reserve_id_t __clcc_reserve_id_t;
typedef pipe void __clcc_pipe_t;
#endif

#if defined(__CLCC_CL20_OR_CPP__) || defined(__CLCC_ENABLE_CL20_ATOMICS__)
#define ATOMIC_VAR_INIT(value) (value)
#ifndef __ATOMIC_RELAXED
#define __ATOMIC_RELAXED 0
#endif
#ifndef __ATOMIC_CONSUME
#define __ATOMIC_CONSUME 1
#endif
#ifndef __ATOMIC_ACQUIRE
#define __ATOMIC_ACQUIRE 2
#endif
#ifndef __ATOMIC_RELEASE
#define __ATOMIC_RELEASE 3
#endif
#ifndef __ATOMIC_ACQ_REL
#define __ATOMIC_ACQ_REL 4
#endif
#ifndef __ATOMIC_SEQ_CST
#define __ATOMIC_SEQ_CST 5
#endif
typedef enum memory_order {
    memory_order_relaxed = __ATOMIC_RELAXED,
    memory_order_acquire = __ATOMIC_ACQUIRE,
    memory_order_release = __ATOMIC_RELEASE,
    memory_order_acq_rel = __ATOMIC_ACQ_REL,
    memory_order_seq_cst = __ATOMIC_SEQ_CST
} memory_order;
typedef enum memory_scope {
    memory_scope_work_item,
    memory_scope_work_group,
    memory_scope_device,
    memory_scope_all_svm_devices
} memory_scope;
#define ATOMIC_FLAG_INIT 0
#endif

#define __kernel_exec(X, typen) __kernel __attribute__((work_group_size_hint(X, 1, 1))) __attribute__((vec_type_hint(typen)))
#define kernel_exec(X, typen) __kernel_exec(X, typen)

#define NAN __builtin_nanf("")
#define INFINITY __builtin_inff()
#define HUGE_VALF __builtin_huge_valf()
#define MAXFLOAT 0x1.fffffep127f
#define FLT_DIG 6
#define FLT_MANT_DIG 24
#define FLT_MAX_10_EXP +38
#define FLT_MAX_EXP +128
#define FLT_MIN_10_EXP -37
#define FLT_MIN_EXP -125
#define FLT_RADIX 2
#define FLT_MAX 0x1.fffffep127f
#define FLT_MIN 0x1.0p-126f
#define FLT_EPSILON 0x1.0p-23f
#define FP_ILOGBNAN (-2147483647 - 1)
#define FP_ILOGB0 (-2147483647 - 1)
#define M_E_F 2.71828182845904523536028747135266250f
#define M_LOG2E_F 1.44269504088896340735992468100189214f
#define M_LOG10E_F 0.434294481903251827651128918916605082f
#define M_LN2_F 0.693147180559945309417232121458176568f
#define M_LN10_F 2.30258509299404568401799145468436421f
#define M_PI_F 3.14159265358979323846264338327950288f
#define M_PI_2_F 1.57079632679489661923132169163975144f
#define M_PI_4_F 0.785398163397448309615660845819875721f
#define M_1_PI_F 0.318309886183790671537767526745028724f
#define M_2_PI_F 0.636619772367581343075535053490057448f
#define M_2_SQRTPI_F 1.12837916709551257389615890312154517f
#define M_SQRT2_F 1.41421356237309504880168872420969808f
#define M_SQRT1_2_F 0.707106781186547524400844362104849039f

#ifdef cl_khr_fp16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#define HALF_DIG 3
#define HALF_MANT_DIG 11
#define HALF_MAX_10_EXP +4
#define HALF_MAX_EXP +16
#define HALF_MIN_10_EXP -4
#define HALF_MIN_EXP -13
#define HALF_RADIX 2
#define HALF_MAX ((half)0x1.ffcp15)
#define HALF_MIN ((half)0x1.0p-14)
#define HALF_EPSILON ((half)0x1.0p-10)
#define M_E_H ((half)2.71828182845904523536028747135266250)
#define M_LOG2E_H ((half)1.44269504088896340735992468100189214)
#define M_LOG10E_H ((half)0.434294481903251827651128918916605082)
#define M_LN2_H ((half)0.693147180559945309417232121458176568)
#define M_LN10_H ((half)2.30258509299404568401799145468436421)
#define M_PI_H ((half)3.14159265358979323846264338327950288)
#define M_PI_2_H ((half)1.57079632679489661923132169163975144)
#define M_PI_4_H ((half)0.785398163397448309615660845819875721)
#define M_1_PI_H ((half)0.318309886183790671537767526745028724)
#define M_2_PI_H ((half)0.636619772367581343075535053490057448)
#define M_2_SQRTPI_H ((half)1.12837916709551257389615890312154517)
#define M_SQRT2_H ((half)1.41421356237309504880168872420969808)
#define M_SQRT1_2_H ((half)0.707106781186547524400844362104849039)
#pragma OPENCL EXTENSION cl_khr_fp16 : disable
#endif

#ifdef cl_qor_clock_sample
typedef enum clock_source_qor {
    system_timestamp_qor = 0,
    cycle_counter_qor = 1
} clock_source_qor;
#endif

#define CHAR_BIT 8
#define CHAR_MAX SCHAR_MAX
#define CHAR_MIN SCHAR_MIN
#define INT_MAX 2147483647
#define INT_MIN (-2147483647 - 1)
#define LONG_MAX 0x7fffffffffffffffL
#define LONG_MIN (-0x7fffffffffffffffL - 1)
#define SCHAR_MAX 127
#define SCHAR_MIN (-127 - 1)
#define SHRT_MAX 32767
#define SHRT_MIN (-32767 - 1)
#define UCHAR_MAX 255
#define USHRT_MAX 65535
#define UINT_MIN 0
#define UINT_MAX 0xffffffff
#define ULONG_MIN 0
#define ULONG_MAX 0xffffffffffffffffUL

typedef uint cl_mem_fence_flags;
#define CLK_LOCAL_MEM_FENCE 0x01
#define CLK_GLOBAL_MEM_FENCE 0x02
#define CLK_IMAGE_MEM_FENCE 0x04

#define CLK_NORMALIZED_COORDS_TRUE 1
#define CLK_NORMALIZED_COORDS_FALSE 0
#define CLK_ADDRESS_NONE 0
#define CLK_ADDRESS_CLAMP 4
#define CLK_ADDRESS_CLAMP_TO_EDGE 2
#define CLK_ADDRESS_REPEAT 6
#define CLK_ADDRESS_MIRRORED_REPEAT 8
#define CLK_FILTER_NEAREST 0x10
#define CLK_FILTER_LINEAR 0x20

#define CLK_SNORM_INT8 (CLCC_SNORM_INT8 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_SNORM_INT16 (CLCC_SNORM_INT16 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_UNORM_INT8 (CLCC_UNORM_INT8 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_UNORM_INT16 (CLCC_UNORM_INT16 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_UNORM_SHORT_565 (CLCC_UNORM_SHORT_565 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_UNORM_SHORT_555 (CLCC_UNORM_SHORT_555 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_UNORM_INT_101010 (CLCC_UNORM_INT_101010 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_SIGNED_INT8 (CLCC_SIGNED_INT8 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_SIGNED_INT16 (CLCC_SIGNED_INT16 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_SIGNED_INT32 (CLCC_SIGNED_INT32 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_UNSIGNED_INT8 (CLCC_UNSIGNED_INT8 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_UNSIGNED_INT16 (CLCC_UNSIGNED_INT16 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_UNSIGNED_INT32 (CLCC_UNSIGNED_INT32 + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_HALF_FLOAT (CLCC_HALF_FLOAT + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_FLOAT (CLCC_FLOAT + __CLK_CHANNEL_TYPE_OFFSET)
#define CLK_R (CLCC_R + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_A (CLCC_A + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_RG (CLCC_RG + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_RA (CLCC_RA + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_RGB (CLCC_RGB + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_RGBA (CLCC_RGBA + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_BGRA (CLCC_BGRA + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_ARGB (CLCC_ARGB + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_INTENSITY (CLCC_INTENSITY + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_LUMINANCE (CLCC_LUMINANCE + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_Rx (CLCC_Rx + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_RGx (CLCC_RGx + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_RGBx (CLCC_RGBx + __CLK_CHANNEL_ORDER_OFFSET)
#ifdef __CLCC_CL20_OR_CPP__
#define CLK_DEPTH (CLCC_DEPTH + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_DEPTH_STENCIL (CLCC_DEPTH_STENCIL + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_sRGB (CLCC_sRGB + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_sRGBx (CLCC_sRGBx + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_sRGBA (CLCC_sRGBA + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_sBGRA (CLCC_sBGRA + __CLK_CHANNEL_ORDER_OFFSET)
#define CLK_ABGR (CLCC_ABGR + __CLK_CHANNEL_ORDER_OFFSET)
#endif

#ifdef __CLCC_CL20_OR_CPP__
#define CLK_NULL_RESERVE_ID NULL
extern global int * global __pipe_log_buffer;
#define CLK_SUCCESS 0
#define CLK_ENQUEUE_FAILURE -1
#define CLK_NULL_EVENT (__builtin_astype(((__SIZE_MAX__)), clk_event_t))
#define CLK_NULL_QUEUE NULL
#define CLK_ENQUEUE_FLAGS_NO_WAIT 0
#define CLK_ENQUEUE_FLAGS_WAIT_KERNEL 1
#define CLK_ENQUEUE_FLAGS_WAIT_WORK_GROUP 2
typedef int clk_profiling_info;
#define CLK_PROFILING_COMMAND_EXEC_TIME 1
#endif

#pragma OPENCL EXTENSION all : disable
#ifdef __CLCC_CL20_OR_CPP__
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
#endif
#undef __CLCC_CL20_OR_CPP__
#undef __CLCC_CL12_OR_CPP__
