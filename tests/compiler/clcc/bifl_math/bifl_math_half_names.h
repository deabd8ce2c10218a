/*
 * Holds two lists of math function names, split by argument count, that expand a macro of the
 * caller's choice once per name in the order written. The caller passes a one-parameter macro as
 * X, which can paste the name into a declaration, a call or a table row. Nothing separates the
 * expansions, so X has to bring its own comma or semicolon. The lists are pure preprocessor text,
 * which lets OpenCL C and C++ share them. A name added here reaches all expansions at once, so a
 * C++ test that calls a driver for it links only if the OpenCL C side defines that driver.
 */
#ifndef BIFL_MATH_HALF_NAMES_H
#define BIFL_MATH_HALF_NAMES_H

// The half forms the host tests drive by name, one list for the OpenCL C
// drivers (bifl_math_lanes.cl) and the C++ tests that call them.
#define BIFL_HALF_UNARY_NAMES(X)                                                                                       \
    X(acos)                                                                                                            \
    X(acosh)                                                                                                           \
    X(acospi)                                                                                                          \
    X(asin)                                                                                                            \
    X(asinh)                                                                                                           \
    X(asinpi)                                                                                                          \
    X(atan)                                                                                                            \
    X(atanh)                                                                                                           \
    X(atanpi)                                                                                                          \
    X(cbrt)                                                                                                            \
    X(cos)                                                                                                             \
    X(cosh)                                                                                                            \
    X(cospi)                                                                                                           \
    X(erf)                                                                                                             \
    X(erfc)                                                                                                            \
    X(exp)                                                                                                             \
    X(exp2)                                                                                                            \
    X(exp10)                                                                                                           \
    X(expm1)                                                                                                           \
    X(lgamma)                                                                                                          \
    X(log)                                                                                                             \
    X(log2)                                                                                                            \
    X(log10)                                                                                                           \
    X(log1p)                                                                                                           \
    X(rsqrt)                                                                                                           \
    X(sin)                                                                                                             \
    X(sinh)                                                                                                            \
    X(sinpi)                                                                                                           \
    X(sqrt)                                                                                                            \
    X(tan)                                                                                                             \
    X(tanh)                                                                                                            \
    X(tanpi)                                                                                                           \
    X(tgamma)

// In OpenCL C these take two floating-point arguments of one type, so a single X body fits the
// whole list; ldexp or pown, with an integer second argument, would not fit it. Argument order
// matters for names such as atan2, fmod and pow. The result of nextafter depends on the format:
// the half above 1.0 is 1 + 2^-10, while a float step of 2^-23 would round back to 1.0 as a half.
// The last entry has no backslash, so a name appended after it needs one added there, or it falls
// outside the macro.
#define BIFL_HALF_BINARY_NAMES(X)                                                                                      \
    X(atan2)                                                                                                           \
    X(atan2pi)                                                                                                         \
    X(fdim)                                                                                                            \
    X(fmod)                                                                                                            \
    X(hypot)                                                                                                           \
    X(maxmag)                                                                                                          \
    X(minmag)                                                                                                          \
    X(pow)                                                                                                             \
    X(powr)                                                                                                            \
    X(remainder)                                                                                                       \
    X(nextafter)

#endif
