// Comparisons, minimum and maximum and the choice of a NaN result, all on
// the integer patterns.

#include "compiler/lir/sfu/vexa_lir_softfloatp.h"

namespace {

// Adding the largest fraction to both magnitudes and ORing the sums gives a
// negative word exactly when an operand is a NaN, and the largest fraction
// itself exactly when both are zeros: one step for both tests.
template <class F> inline typename F::bits nan_or_zeros(typename F::bits a, typename F::bits b)
{
    typedef typename F::bits U;
    // Masking off the signs first keeps each sum within the word. In binary32 an infinity gives
    // 0x7f800000 + 0x7fffff = 0x7fffffff, sign bit still clear, while the smallest NaN pattern,
    // 0x7f800001, carries into it. A nonzero magnitude sums to at least 0x800000, so one nonzero
    // operand is enough to keep the OR from equalling the fraction mask.
    return (U)((U)((a & F::mag) + F::frac_mask) | (U)((b & F::mag) + F::frac_mask));
}

// A NaN is unequal even to its own identical pattern, so the NaN test has to come before the bit
// comparison.
template <class F> int compare_eq(typename F::bits a, typename F::bits b)
{
    typename F::bits t = nan_or_zeros<F>(a, b);
    if (t & F::sign)
        return 0;
    // With NaNs gone, +0 and -0 are the only equal values whose patterns differ.
    return t == F::frac_mask || a == b;
}

template <class F> int compare_lt(typename F::bits a, typename F::bits b)
{
    typename F::bits t = nan_or_zeros<F>(a, b);
    // Two zeros answer here, so the result does not depend on how the key orders -0 against +0.
    if ((t & F::sign) || t == F::frac_mask)
        return 0;
    return softfloatp_skey_lt<F>(a, b);
}

template <class F> int compare_le(typename F::bits a, typename F::bits b)
{
    typename F::bits t = nan_or_zeros<F>(a, b);
    if (t & F::sign)
        return 0;
    // Negating the swapped strict test is valid only because unordered operands have already
    // returned.
    return t == F::frac_mask || !softfloatp_skey_lt<F>(b, a);
}

template <class F> typename F::bits nan_min(typename F::bits a, typename F::bits b)
{
    // Unlike the comparisons, zeros get no special case: for zeros of opposite sign the key order
    // alone picks the result.
    if (!softfloatp_is_nan<F>(a) && !softfloatp_is_nan<F>(b))
        return softfloatp_skey_lt<F>(a, b) ? a : b;
    return softfloatp_propagate_nan<F>(a, b);
}

template <class F> typename F::bits nan_max(typename F::bits a, typename F::bits b)
{
    if (!softfloatp_is_nan<F>(a) && !softfloatp_is_nan<F>(b))
        return softfloatp_skey_lt<F>(b, a) ? a : b;
    return softfloatp_propagate_nan<F>(a, b);
}

// A single NaN operand is ignored; two NaNs propagate as for the NaN
// minimum and maximum.
template <class F> typename F::bits num_min(typename F::bits a, typename F::bits b)
{
    bool na = softfloatp_is_nan<F>(a), nb = softfloatp_is_nan<F>(b);
    // Exactly one NaN: the other operand comes back unchanged. Otherwise both or neither are NaNs,
    // and the call below handles either case.
    if (na != nb)
        return na ? b : a;
    return nan_min<F>(a, b);
}

template <class F> typename F::bits num_max(typename F::bits a, typename F::bits b)
{
    bool na = softfloatp_is_nan<F>(a), nb = softfloatp_is_nan<F>(b);
    if (na != nb)
        return na ? b : a;
    return nan_max<F>(a, b);
}

typedef softfloatp_h H;
typedef softfloatp_s S;
typedef softfloatp_d D;

} // namespace

int softfloat_f16_eq(uint32_t a, uint32_t b)
{
    // The upper 16 bits of each argument are ignored.
    return compare_eq<H>((uint16_t)a, (uint16_t)b);
}

int softfloat_f32_eq(uint32_t a, uint32_t b)
{
    return compare_eq<S>(a, b);
}

int softfloat_f64_eq(uint64_t a, uint64_t b)
{
    return compare_eq<D>(a, b);
}

int softfloat_f16_lt(uint32_t a, uint32_t b)
{
    return compare_lt<H>((uint16_t)a, (uint16_t)b);
}

int softfloat_f32_lt(uint32_t a, uint32_t b)
{
    return compare_lt<S>(a, b);
}

int softfloat_f64_lt(uint64_t a, uint64_t b)
{
    return compare_lt<D>(a, b);
}

int softfloat_f16_le(uint32_t a, uint32_t b)
{
    return compare_le<H>((uint16_t)a, (uint16_t)b);
}

int softfloat_f32_le(uint32_t a, uint32_t b)
{
    return compare_le<S>(a, b);
}

int softfloat_f64_le(uint64_t a, uint64_t b)
{
    return compare_le<D>(a, b);
}

int softfloat_f32_total_le(uint32_t a, uint32_t b)
{
    // No NaN test here: NaNs are ranked by their keys like other patterns, so for any pair at
    // least one argument order yields 1.
    return softfloatp_ukey<S>(a) <= softfloatp_ukey<S>(b);
}

uint32_t softfloat_f16_min(uint32_t a, uint32_t b)
{
    return nan_min<H>((uint16_t)a, (uint16_t)b);
}

uint32_t softfloat_f32_min(uint32_t a, uint32_t b)
{
    return nan_min<S>(a, b);
}

uint64_t softfloat_f64_min(uint64_t a, uint64_t b)
{
    return nan_min<D>(a, b);
}

uint32_t softfloat_f16_max(uint32_t a, uint32_t b)
{
    return nan_max<H>((uint16_t)a, (uint16_t)b);
}

uint32_t softfloat_f32_max(uint32_t a, uint32_t b)
{
    return nan_max<S>(a, b);
}

uint64_t softfloat_f64_max(uint64_t a, uint64_t b)
{
    return nan_max<D>(a, b);
}

uint32_t softfloat_f32_min_num(uint32_t a, uint32_t b)
{
    return num_min<S>(a, b);
}

uint32_t softfloat_f32_max_num(uint32_t a, uint32_t b)
{
    return num_max<S>(a, b);
}

uint64_t softfloat_f64_min_num(uint64_t a, uint64_t b)
{
    return num_min<D>(a, b);
}

uint64_t softfloat_f64_max_num(uint64_t a, uint64_t b)
{
    return num_max<D>(a, b);
}

uint32_t softfloat_f32_pick_nan(uint32_t a, uint32_t b)
{
    // This also returns b when neither operand is a NaN.
    if (!softfloatp_is_nan<S>(a))
        return b;
    if (!softfloatp_is_nan<S>(b))
        return a;
    // The quiet bit is set only for comparing; the chosen operand is returned as it came. The
    // larger key wins, and NaNs differing in the quiet bit alone tie, which returns b.
    return softfloatp_ukey<S>(b | S::quiet) < softfloatp_ukey<S>(a | S::quiet) ? a : b;
}
