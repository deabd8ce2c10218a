#ifndef LIR_REFERENCE_H
#define LIR_REFERENCE_H

// Independent references for the soft-float differential tests: the host's
// floating point under fesetround (modes 0 to 3) and MPFR with the format's
// exponent range and subnormals (every mode, round to odd and ties away
// included). Both are built with -frounding-math -ffp-contract=off so that
// the compiler neither folds nor fuses what the host is asked to compute.

#include <stddef.h>
#include <stdint.h>

#include <functional>

#include <mpfr.h>

namespace lirref {

// ---- Host, modes 0 to 3; each call sets the mode once for the batch.

enum HostOp {
    HOST_ADD,
    HOST_SUB,
    HOST_MUL,
    HOST_DIV,
    HOST_FMA,       // a x b + c
    HOST_ROUND_INT, // rint
    HOST_TO_INT,    // rint, then saturated to the signed width (NaN 0)
    HOST_TO_UINT,   // rint, then saturated to the unsigned width (NaN 0)
    HOST_FROM_INT,  // signed integer a to the format
    HOST_FROM_UINT, // unsigned integer a to the format
    HOST_NARROW,    // binary64 a to binary32
    HOST_WIDEN,     // binary32 a to binary64
};

// Patterns in, patterns out; b and c are read only by the ops that use them.
void host_f32(HostOp op, int mode, size_t n, const uint32_t *a, const uint32_t *b, const uint32_t *c, uint32_t *r);
void host_f64(HostOp op, int mode, size_t n, const uint64_t *a, const uint64_t *b, uint64_t *r);
// binary32 a to binary64 (HOST_WIDEN), or binary64 a to binary32 (HOST_NARROW).
void host_convert(HostOp op, int mode, size_t n, const uint64_t *a, uint64_t *r);

// ---- MPFR, modes 0 to 5.

struct Format {
    int precision; // significand bits, the implicit one included
    int bias;
    int width;
};
extern const Format HALF, SINGLE, DOUBLE;

// The pattern of a value of the format (exact).
void mpfr_from_bits(mpfr_t out, const Format &f, uint64_t bits);

// Computes op's real result rounded once to format f under the mode: op
// writes into r (precision and exponent range set by the caller) rounding
// with rnd and returns MPFR's ternary value. Results that are NaN give
// `nan_marker`, for the caller to judge by the NaN rules.
typedef std::function<int(mpfr_ptr r, mpfr_rnd_t rnd)> MpfrOp;
uint64_t round_to_format(const Format &f, int mode, const MpfrOp &op, bool *is_nan);

// The pattern of an MPFR value representable in the format.
uint64_t bits_of(const Format &f, mpfr_srcptr x);

// mpfr_t values of 256 bits that live as long as the thread. Operations
// read their operands from indices 0 to 3; 4 to 7 are the rounding's own.
mpfr_ptr scratch(int i);

} // namespace lirref

#endif
