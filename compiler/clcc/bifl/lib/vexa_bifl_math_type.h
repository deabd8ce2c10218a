// The type macros of one stamping of the math bodies, chosen by
// VEXA_M_TYPE: 1 float, 2 float5, 3 double, 4 double5. Included again for
// each stamping; it replaces the previous one's macros.
//   FT the floating type, IT / UT the signed / unsigned integer of its lane
//   width (comparisons of FT give IT-like masks), NT the int of its lane
//   count (the exponents of pown, rootn and ldexp), WT / SWT 64-bit lanes
//   of the same count, the format's constants,
//   conversions, bit casts and M_UMAX / M_SMAX (the largest lane).

#undef FT
#undef IT
#undef UT
#undef VEXA_M_VECTOR
#undef VEXA_M_DOUBLE
#undef M_TO_FT
#undef M_TO_IT
#undef M_TO_UT
#undef M_UT_TO_FT
#undef M_UMAX
#undef M_SMAX
#undef M_MANT
#undef M_BIAS
#undef M_EXP_MASK
#undef M_SIGN
#undef M_ABS_MASK
#undef M_FRAC_MASK
#undef M_INF
#undef M_BITS
#undef M_NAN
#undef NT
#undef M_NT_TO_IT
#undef M_IT_TO_NT
#undef M_COPYSIGN
#undef WT
#undef SWT
#undef M_TO_WT
#undef M_SWT_TO_FT
#undef M_WT_TO_IT
#undef M_WT_TO_FT

#if VEXA_M_TYPE == 1
#define FT float
#define IT int
#define UT uint
#define NT int
#define VEXA_M_VECTOR 0
#define VEXA_M_DOUBLE 0
#elif VEXA_M_TYPE == 2
#define FT float5
#define IT int5
#define UT uint5
#define NT int5
#define VEXA_M_VECTOR 1
#define VEXA_M_DOUBLE 0
#elif VEXA_M_TYPE == 3
#define FT double
#define IT long
#define UT ulong
#define NT int
#define VEXA_M_VECTOR 0
#define VEXA_M_DOUBLE 1
#elif VEXA_M_TYPE == 4
#define FT double5
#define IT long5
#define UT ulong5
#define NT int5
#define VEXA_M_VECTOR 1
#define VEXA_M_DOUBLE 1
#else
#error "VEXA_M_TYPE must be 1 to 4"
#endif

#if VEXA_M_VECTOR
#define M_TO_FT(i) __builtin_convertvector((i), FT)
#define M_TO_IT(f) __builtin_convertvector((f), IT)
#define M_TO_UT(f) __builtin_convertvector((f), UT)
#define M_UT_TO_FT(u) __builtin_convertvector((u), FT)
#define M_UMAX(u) __bifl_m_reduce_umax(u)
#define M_SMAX(i) __bifl_m_reduce_smax(i)
#define M_NT_TO_IT(n) __builtin_convertvector((n), IT)
#define M_IT_TO_NT(i) __builtin_convertvector((i), NT)
#define WT ulong5
#define SWT long5
#define M_TO_WT(u) __builtin_convertvector((u), WT)
#define M_SWT_TO_FT(s) __builtin_convertvector((s), FT)
#define M_WT_TO_IT(w) __builtin_convertvector((w), IT)
#define M_WT_TO_FT(w) __builtin_convertvector((w), FT)
#else
#define M_TO_FT(i) ((FT)(i))
#define M_TO_IT(f) ((IT)(f))
#define M_TO_UT(f) ((UT)(f))
#define M_UT_TO_FT(u) ((FT)(u))
#define M_UMAX(u) (u)
#define M_SMAX(i) (i)
#define M_NT_TO_IT(n) ((IT)(n))
#define M_IT_TO_NT(i) ((NT)(i))
#define WT ulong
#define SWT long
#define M_TO_WT(u) ((WT)(u))
#define M_SWT_TO_FT(s) ((FT)(s))
#define M_WT_TO_IT(w) ((IT)(w))
#define M_WT_TO_FT(w) ((FT)(w))
#endif

#if VEXA_M_DOUBLE
#define M_MANT 52
#define M_BIAS 1023
#define M_EXP_MASK 0x7ffL
#define M_SIGN ((UT)0x8000000000000000UL)
#define M_ABS_MASK ((UT)0x7fffffffffffffffUL)
#define M_FRAC_MASK ((UT)0x000fffffffffffffUL)
#define M_INF ((FT)__builtin_inf())
#define M_BITS 64
#else
#define M_MANT 23
#define M_BIAS 127
#define M_EXP_MASK 0xff
#define M_SIGN ((UT)0x80000000u)
#define M_ABS_MASK ((UT)0x7fffffffu)
#define M_FRAC_MASK ((UT)0x007fffffu)
#define M_INF ((FT)__builtin_inff())
#define M_BITS 32
#endif

#define M_AS_FT(x) __builtin_astype((x), FT)
#define M_AS_IT(x) __builtin_astype((x), IT)
#define M_AS_UT(x) __builtin_astype((x), UT)
// The magnitude of x with the sign of y.
#define M_COPYSIGN(x, y) M_AS_FT((M_AS_UT(x) & M_ABS_MASK) | (M_AS_UT(y) & M_SIGN))
// A quiet NaN.
#define M_NAN M_AS_FT(M_AS_UT(M_INF) | ((UT)1 << (M_MANT - 1)))
