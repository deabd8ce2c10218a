#ifndef VEXA_LIR_SOFTFLOATP_H
#define VEXA_LIR_SOFTFLOATP_H

// Shared pieces of the soft-float library: format constants, order keys, NaN
// tests and the one rounding step every arithmetic result and integer
// conversion goes through.

#include <assert.h>
#include <stdint.h>

#include <array>

#include "compiler/lir/sfu/vexa_lir_softfloat.h"

// U is an unsigned integer exactly as wide as the format.
template <class U, int P, int E> struct softfloatp_format {
    typedef U bits;
    static constexpr int width = (int)sizeof(U) * 8;
    static constexpr int frac_bits = P;
    static constexpr int bias = (1 << (E - 1)) - 1;
    static constexpr int exp_max = (1 << E) - 1;
    static constexpr U sign = (U)((U)1 << (width - 1));
    static constexpr U mag = (U)(sign - 1);
    static constexpr U frac_mask = (U)(((U)1 << P) - 1);
    static constexpr U implicit = (U)((U)1 << P);
    static constexpr U inf = (U)((U)exp_max << P);
    static constexpr U quiet = (U)((U)1 << (P - 1));
    static constexpr U max_finite = (U)(inf - 1);
};
typedef softfloatp_format<uint16_t, 10, 5> softfloatp_h;
typedef softfloatp_format<uint32_t, 23, 8> softfloatp_s;
typedef softfloatp_format<uint64_t, 52, 11> softfloatp_d;

// The mode a function may use: out-of-range modes must not index past the
// tables, so they fall back to truncation outside debug builds.
inline int softfloatp_mode(int mode, int last)
{
    assert(mode >= 0 && mode <= last);
    return (unsigned)mode <= (unsigned)last ? mode : 2;
}

template <class F> inline bool softfloatp_is_nan(typename F::bits x)
{
    return (typename F::bits)(x & F::mag) > F::inf;
}

template <class F> inline typename F::bits softfloatp_exp(typename F::bits x)
{
    return (typename F::bits)((x >> F::frac_bits) & F::exp_max);
}

// Unsigned order key: the total order, NaNs included (negative NaNs below
// -infinity, positive NaNs above +infinity by payload).
template <class F> inline typename F::bits softfloatp_ukey(typename F::bits x)
{
    return (typename F::bits)((x & F::sign) ? ~x : (x ^ F::sign));
}

// Signed order key, compared as a signed integer of the format's width.
template <class F> inline typename F::bits softfloatp_skey(typename F::bits x)
{
    return (typename F::bits)((x & F::sign) ? (x ^ F::mag) : x);
}

template <class F> inline bool softfloatp_skey_lt(typename F::bits a, typename F::bits b)
{
    // Flipping the sign bit turns the signed comparison into an unsigned one.
    return (typename F::bits)(softfloatp_skey<F>(a) ^ F::sign) < (typename F::bits)(softfloatp_skey<F>(b) ^ F::sign);
}

// Of two NaNs, the quietened one with the greater unsigned key; b on a tie.
template <class F> inline typename F::bits softfloatp_larger_quiet_nan(typename F::bits a, typename F::bits b)
{
    typename F::bits qa = (typename F::bits)(a | F::quiet), qb = (typename F::bits)(b | F::quiet);
    return softfloatp_ukey<F>(qb) < softfloatp_ukey<F>(qa) ? qa : qb;
}

// The quietened NaN result of an operation on a and b (at least one NaN).
template <class F> inline typename F::bits softfloatp_propagate_nan(typename F::bits a, typename F::bits b)
{
    bool na = softfloatp_is_nan<F>(a), nb = softfloatp_is_nan<F>(b);
    if (na && nb)
        return softfloatp_larger_quiet_nan<F>(a, b);
    return (typename F::bits)((na ? a : b) | F::quiet);
}

template <class W> inline int softfloatp_clz(W x)
{
    if (sizeof(W) == 8)
        return x ? __builtin_clzll((unsigned long long)x) : 64;
    return x ? __builtin_clz((unsigned)x) : 32;
}

// Significand with its implicit one and the biased exponent of a finite
// nonzero value, subnormals brought to normal form (leading one at bit p,
// exponent 1 - shift).
template <class F> inline uint64_t softfloatp_unpack(typename F::bits x, int32_t *e)
{
    uint64_t m = x & F::frac_mask;
    int32_t ex = (int32_t)softfloatp_exp<F>(x);
    if (ex != 0) {
        *e = ex;
        return m | F::implicit;
    }
    int shift = softfloatp_clz<uint64_t>(m) - (63 - F::frac_bits);
    *e = 1 - shift;
    return m << shift;
}

// The NaN a fused multiply-add returns (some operand is a NaN): the greater
// of the NaNs among a and b after quietening, against c quietened, which
// wins ties only when `c_wins_ties`.
template <class F>
inline typename F::bits softfloatp_fma_nan(typename F::bits a, typename F::bits b, typename F::bits c, bool c_wins_ties)
{
    typedef typename F::bits U;
    bool nab = softfloatp_is_nan<F>(a) || softfloatp_is_nan<F>(b);
    U qc = (U)(c | F::quiet);
    if (!nab)
        return qc;
    U w = softfloatp_propagate_nan<F>(a, b);
    if (!softfloatp_is_nan<F>(c))
        return w;
    U kw = softfloatp_ukey<F>(w), kc = softfloatp_ukey<F>(qc);
    return (kw > kc || (kw == kc && !c_wins_ties)) ? w : qc;
}

template <class F> inline bool softfloatp_any_nan(typename F::bits a, typename F::bits b, typename F::bits c)
{
    return softfloatp_is_nan<F>(a) || softfloatp_is_nan<F>(b) || softfloatp_is_nan<F>(c);
}

// Shifts right, ORing every bit shifted out into the lowest remaining bit.
template <class W> inline W softfloatp_shift_right_jam(W x, uint64_t n)
{
    const unsigned bits = sizeof(W) * 8;
    if (n == 0)
        return x;
    if (n >= bits)
        return (W)(x != 0);
    return (W)((x >> n) | (W)((x & (((W)1 << n) - 1)) != 0));
}

// The same for x below 2^(width - 1), with n capped at width - 1 so that no
// branch depends on the operands (exact for such x).
template <class W> inline W softfloatp_shift_right_jam_capped(W x, uint64_t n)
{
    const unsigned top = sizeof(W) * 8 - 1;
    unsigned s = (unsigned)(n < top ? n : top);
    return (W)((x >> s) | (W)((x & (((W)1 << s) - 1)) != 0));
}

// Rounding tables by mode x 2 + sign for results of format F rounded from a
// working word W whose leading one sits at the top bit.
template <class F, class W> struct softfloatp_rounding {
    static constexpr int drop = (int)sizeof(W) * 8 - (F::frac_bits + 1);
    static constexpr W ones = (W)(((W)1 << drop) - 1);
    static constexpr W half = (W)((W)1 << (drop - 1));
    // Added below the last kept bit; mode 3 adds the kept bit itself too.
    static constexpr std::array<W, 12> increment = {ones, 0, 0, ones, 0, 0, half - 1, half - 1, half, half, 0, 0};
    static constexpr std::array<uint8_t, 12> add_kept = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    // Round to odd ORs the dropped bits into the last kept one.
    static constexpr std::array<uint8_t, 12> jam = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    typedef typename F::bits U;
    static constexpr U pos_inf = F::inf, neg_inf = (U)(F::sign | F::inf);
    static constexpr U pos_max = F::max_finite, neg_max = (U)(F::sign | F::max_finite);
    static constexpr std::array<U, 12> overflow = {pos_inf, neg_max, pos_max, neg_inf, pos_max, neg_max,
                                                   pos_inf, neg_inf, pos_inf, neg_inf, pos_max, neg_max};
};

// Rounds sign x sig x 2^(e - bias - (width of W - 1)) to format F under an
// already checked mode. e is the biased exponent the result has when sig's
// top bit is set; below 1 the value is shifted down into the subnormal range
// with the dropped bits kept as a sticky bit, so that it is rounded once.
template <class F, class W> inline typename F::bits softfloatp_round_pack(unsigned sign, int64_t e, W sig, int mode)
{
    typedef softfloatp_rounding<F, W> R;
    typedef typename F::bits U;
    const unsigned top = sizeof(W) * 8 - 1;
    if (e < 1) {
        sig = softfloatp_shift_right_jam<W>(sig, (uint64_t)(1 - e));
        e = 1;
    }
    int idx = mode * 2 + (int)sign;
    if (R::jam[idx] && (sig & R::ones) != 0)
        sig |= (W)(R::ones + 1);
    W inc = (W)(R::increment[idx] + (R::add_kept[idx] & (sig >> R::drop) & 1));
    W sum = (W)(sig + inc);
    if (sum < sig) {
        sum = (W)((sum >> 1) | ((W)1 << top));
        e++;
    }
    if (e >= F::exp_max)
        return R::overflow[idx];
    U s = sign ? F::sign : (U)0;
    return (U)(s + ((U)(e - 1) << F::frac_bits) + (U)(sum >> R::drop));
}

// 64 x 64 -> 128-bit product from four 32 x 32-bit partial products.
inline void softfloatp_mul64(uint64_t a, uint64_t b, uint64_t *hi, uint64_t *lo)
{
    uint64_t al = (uint32_t)a, ah = a >> 32, bl = (uint32_t)b, bh = b >> 32;
    uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
    uint64_t mid = (ll >> 32) + (uint32_t)lh + (uint32_t)hl;
    *lo = (mid << 32) | (uint32_t)ll;
    *hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
}

#endif
