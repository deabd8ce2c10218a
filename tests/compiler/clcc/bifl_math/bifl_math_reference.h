#ifndef BIFL_MATH_REFERENCE_H
#define BIFL_MATH_REFERENCE_H

// MPFR references of the math built-ins and the error of a result in ULPs
// of its format, as OpenCL measures it.

#include <mpfr.h>

#include <vector>

typedef int (*bifl_mpfr_unary)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
typedef int (*bifl_mpfr_binary)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// The error of got against the exact value: 0 for an exact special value
// (NaN for NaN, the same infinity, a zero of the same sign), +infinity when
// the kind differs, else |got - exact| in ULPs of the exact value's binade
// (subnormal spacing at the bottom) of the format.
double bifl_ulp_error_f(float got, mpfr_srcptr exact);
double bifl_ulp_error_d(double got, mpfr_srcptr exact);
// The same for a half result (given as the float of equal value).
double bifl_ulp_error_h(float got, mpfr_srcptr exact);

// References MPFR lacks as such: IEEE 754's rSqrt (-infinity at -0, where
// MPFR's gives +infinity), and ln|gamma(x)| for either sign of gamma(x).
int bifl_mpfr_rsqrt(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd);
int bifl_mpfr_lgamma(mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd);

// The exact (200-bit) value of the function at x (and y).
double bifl_error_unary_f(bifl_mpfr_unary fn, float x, float got);
double bifl_error_unary_d(bifl_mpfr_unary fn, double x, double got);
double bifl_error_binary_f(bifl_mpfr_binary fn, float x, float y, float got);
double bifl_error_binary_d(bifl_mpfr_binary fn, double x, double y, double got);

// Arguments: the special values (zeros, infinities, NaN, subnormals, the
// normal extremes, small integers) and samples spread over every binade and
// over [-range, range].
std::vector<float> bifl_samples_f(unsigned count, float range);
std::vector<double> bifl_samples_d(unsigned count, double range);

#endif
