// Shared by the integer, common, geometric, relational and vendor families:
// the 5-lane vector types their width-generic bodies are written on (the
// linker gives each body the width of the call), and the helpers they share.
#ifndef VEXA_BIFL_INTEGER_H
#define VEXA_BIFL_INTEGER_H

#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#pragma OPENCL EXTENSION cl_khr_fp64 : enable

typedef char char5 __attribute__((ext_vector_type(5)));
typedef uchar uchar5 __attribute__((ext_vector_type(5)));
typedef short short5 __attribute__((ext_vector_type(5)));
typedef ushort ushort5 __attribute__((ext_vector_type(5)));
typedef int int5 __attribute__((ext_vector_type(5)));
typedef uint uint5 __attribute__((ext_vector_type(5)));
typedef long long5 __attribute__((ext_vector_type(5)));
typedef ulong ulong5 __attribute__((ext_vector_type(5)));
typedef half half5 __attribute__((ext_vector_type(5)));
typedef float float5 __attribute__((ext_vector_type(5)));
typedef double double5 __attribute__((ext_vector_type(5)));

#define __BIFL_OVL __attribute__((overloadable))
#define __BIFL_CONST __attribute__((overloadable, const))

// Scalar and vector conversions under one spelling: a scalar cast, or the
// lane-wise conversion of a vector.
#define __BIFL_CVT_S(T, x) ((T)(x))
#define __BIFL_CVT_V(T, x) __builtin_convertvector((x), T)

#endif
