// The math built-ins' shared helpers. Every body is written once over the
// type macros of vexa_bifl_math_type.h and stamped for float, the
// width-generic float5, double and double5 (the link specialises the
// width-5 forms to the program's widths, so those bodies use lane-wise
// operations, splats and ".v5" intrinsics only: no lane indices, no
// per-lane table look-ups). Contraction stays off, so that the error-free
// transformations below are what runs on every target.

#ifndef VEXA_BIFL_MATH_H
#define VEXA_BIFL_MATH_H

#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#pragma OPENCL FP_CONTRACT OFF

typedef float float5 __attribute__((ext_vector_type(5)));
typedef double double5 __attribute__((ext_vector_type(5)));
typedef int int5 __attribute__((ext_vector_type(5)));
typedef uint uint5 __attribute__((ext_vector_type(5)));
typedef long long5 __attribute__((ext_vector_type(5)));
typedef ulong ulong5 __attribute__((ext_vector_type(5)));

#define VEXA_M_OVL __attribute__((overloadable))
#define VEXA_M_INL static inline __attribute__((overloadable, always_inline))

// LLVM's own operations: exact on every target.
#define VEXA_M_LLVM1(name, op)                                                                                         \
    VEXA_M_OVL float name(float) __asm("llvm." op ".f32");                                                             \
    VEXA_M_OVL float5 name(float5) __asm("llvm." op ".v5f32");                                                         \
    VEXA_M_OVL double name(double) __asm("llvm." op ".f64");                                                           \
    VEXA_M_OVL double5 name(double5) __asm("llvm." op ".v5f64");
VEXA_M_LLVM1(__bifl_m_rint, "rint")
VEXA_M_LLVM1(__bifl_m_floor, "floor")
VEXA_M_LLVM1(__bifl_m_trunc, "trunc")
VEXA_M_LLVM1(__bifl_m_fabs, "fabs")
VEXA_M_OVL float __bifl_m_fma(float, float, float) __asm("llvm.fma.f32");
VEXA_M_OVL float5 __bifl_m_fma(float5, float5, float5) __asm("llvm.fma.v5f32");
VEXA_M_OVL double __bifl_m_fma(double, double, double) __asm("llvm.fma.f64");
VEXA_M_OVL double5 __bifl_m_fma(double5, double5, double5) __asm("llvm.fma.v5f64");
// The largest lane, for the rare paths a vector takes only when one of its
// lanes needs them (of values, not of comparison masks, which LLVM would
// turn into width-bound integers).
VEXA_M_OVL uint __bifl_m_reduce_umax(uint5) __asm("llvm.vector.reduce.umax.v5i32");
VEXA_M_OVL ulong __bifl_m_reduce_umax(ulong5) __asm("llvm.vector.reduce.umax.v5i64");
VEXA_M_OVL int __bifl_m_reduce_smax(int5) __asm("llvm.vector.reduce.smax.v5i32");
VEXA_M_OVL long __bifl_m_reduce_smax(long5) __asm("llvm.vector.reduce.smax.v5i64");

// The target's own operations.
VEXA_M_OVL float __bifl_m_sqrt(float) __asm("llvm.drovane.1637.f32");
VEXA_M_OVL float5 __bifl_m_sqrt(float5) __asm("llvm.drovane.1637.v5f32");
VEXA_M_OVL float __bifl_m_rsqrt(float) __asm("llvm.drovane.1621.f32");
VEXA_M_OVL float5 __bifl_m_rsqrt(float5) __asm("llvm.drovane.1621.v5f32");
VEXA_M_OVL float __bifl_m_exp2_fast(float) __asm("llvm.drovane.1424.f32");
VEXA_M_OVL float5 __bifl_m_exp2_fast(float5) __asm("llvm.drovane.1424.v5f32");
VEXA_M_OVL float __bifl_m_log2_fast(float) __asm("llvm.drovane.1553.f32");
VEXA_M_OVL float5 __bifl_m_log2_fast(float5) __asm("llvm.drovane.1553.v5f32");
VEXA_M_OVL float __bifl_m_sin_fast(float) __asm("llvm.drovane.1625.f32");
VEXA_M_OVL float5 __bifl_m_sin_fast(float5) __asm("llvm.drovane.1625.v5f32");
VEXA_M_OVL float __bifl_m_cos_fast(float) __asm("llvm.drovane.1402.f32");
VEXA_M_OVL float5 __bifl_m_cos_fast(float5) __asm("llvm.drovane.1402.v5f32");

#endif
