// Addition, multiplication, exact products, fused multiply-add, scaling by
// powers of two and the scaled fused forms. Each result is rounded once by
// softfloatp_round_pack.

#include "compiler/lir/sfu/vexa_lir_softfloatp.h"

namespace {

typedef softfloatp_h H;
typedef softfloatp_s S;
typedef softfloatp_d D;

uint16_t widen(uint16_t x, int)
{
    return x;
}
uint32_t widen(uint32_t x, int)
{
    return x;
}
uint64_t widen(uint64_t x, int)
{
    return x;
}
uint32_t narrow_to_s(uint64_t x, int mode)
{
    return softfloat_f64_to_f32(x, mode);
}
uint16_t narrow_to_h(uint32_t x, int mode)
{
    return (uint16_t)softfloat_f32_to_f16(x, mode);
}

// a + b in format F with the sum rounded once to format T (the same format,
// or binary32 from binary64). Special results in F are taken to T by
// `special`; `default_nan` is T's quiet NaN with the caller's payload.
template <class F, class T, class W>
typename T::bits add(typename F::bits a, typename F::bits b, int mode, typename T::bits default_nan,
                     typename T::bits (*special)(typename F::bits, int))
{
    typedef typename F::bits U;
    const int width = F::width;
    // The magnitude decides; on equal magnitudes the positive operand is the
    // big one, the negative one toward -infinity, and b on equal keys.
    U flip = mode != 1;
    U ka = (U)((U)(a << 1 | a >> (width - 1)) ^ flip), kb = (U)((U)(b << 1 | b >> (width - 1)) ^ flip);
    // Selected by masks: which operand is big is a coin toss on random data
    // and a branch on it would be mispredicted half of the time.
    U swap = (U)(0 - (U)(kb < ka)), diff = (U)((a ^ b) & swap);
    U big = (U)(b ^ diff), small = (U)(a ^ diff);
    if (softfloatp_exp<F>(big) == F::exp_max) {
        if (softfloatp_is_nan<F>(a) || softfloatp_is_nan<F>(b))
            return special(softfloatp_propagate_nan<F>(a, b), mode);
        if (softfloatp_exp<F>(small) == F::exp_max && ((a ^ b) & F::sign))
            return default_nan;
        return special(big, mode);
    }
    unsigned sign = (unsigned)(big >> (width - 1));
    int32_t eb, es;
    W mb = (W)((W)(big & F::frac_mask) | (softfloatp_exp<F>(big) ? F::implicit : 0)) << 3;
    W ms = (W)((W)(small & F::frac_mask) | (softfloatp_exp<F>(small) ? F::implicit : 0)) << 3;
    eb = softfloatp_exp<F>(big) ? (int32_t)softfloatp_exp<F>(big) : 1;
    es = softfloatp_exp<F>(small) ? (int32_t)softfloatp_exp<F>(small) : 1;
    ms = softfloatp_shift_right_jam_capped<W>(ms, (uint64_t)(eb - es));
    W sum = ((a ^ b) & F::sign) ? (W)(mb - ms) : (W)(mb + ms);
    if (sum == 0)
        return sign ? T::sign : 0;
    const int top = (int)sizeof(W) * 8 - 1;
    int c = softfloatp_clz<W>(sum);
    // The sum's leading one at bit top - c stands for 2^(eb - bias + top - c
    // - p - 3); a subnormal sum has zeros in what the down shift drops.
    int64_t e = (int64_t)eb + (top - c) - F::frac_bits - 3 - (F::bias - T::bias);
    return softfloatp_round_pack<T, W>(sign, e, (W)(sum << c), mode);
}

// The exact product of two values of format F in the wider format T.
template <class F, class T, class W>
typename T::bits mul_exact(typename F::bits a, typename F::bits b, typename T::bits default_nan,
                           typename T::bits (*widen_nan)(typename F::bits))
{
    typedef typename F::bits U;
    typedef typename T::bits R;
    bool na = softfloatp_is_nan<F>(a), nb = softfloatp_is_nan<F>(b);
    if (na || nb)
        return widen_nan(softfloatp_propagate_nan<F>(a, b));
    unsigned sign = (unsigned)((a ^ b) >> (F::width - 1));
    R rsign = sign ? T::sign : 0;
    U ma = (U)(a & F::mag), mb = (U)(b & F::mag);
    if (ma == F::inf || mb == F::inf)
        return (ma == 0 || mb == 0) ? default_nan : (R)(rsign | T::inf);
    if (ma == 0 || mb == 0)
        return rsign;
    int32_t ea, eb;
    W prod = (W)(softfloatp_unpack<F>(a, &ea) * softfloatp_unpack<F>(b, &eb));
    int c = softfloatp_clz<W>(prod);
    const int top = (int)sizeof(W) * 8 - 1;
    int64_t e = (int64_t)ea + eb - 2 * (F::bias + F::frac_bits) + T::bias + top - c;
    return softfloatp_round_pack<T, W>(sign, e, (W)(prod << c), 2);
}

// NaN, infinity and zero results of the exact products.
uint32_t widen_h_nan(uint16_t x)
{
    return softfloat_f16_to_f32(x);
}
uint64_t widen_s_nan(uint32_t x)
{
    return softfloat_f32_to_f64(x);
}

inline uint32_t saturating_sub(int32_t n, int32_t k)
{
    return (uint32_t)(n < INT32_MIN + k ? INT32_MIN : n - k);
}

// value x 2^n for a normal value and the biased exponent e it would have:
// the overflow and underflow entries outside [lowest, exp_max), the new
// exponent for normal results, and below that one rounded product of the
// significand at the smallest normal exponent with 2^(e - 1).
template <class F> struct scaling {
    typedef typename F::bits U;
    typedef softfloatp_rounding<F, uint64_t> R;
    static constexpr std::array<U, 10> make_underflow()
    {
        std::array<U, 10> t{};
        for (int i = 0; i < 10; i++)
            t[i] = (U)((i & 1 ? F::sign : 0) | (i == 0 || i == 3 ? 1 : 0));
        return t;
    }
    static constexpr std::array<U, 10> underflow = make_underflow();

    static U run(U x, int64_t e, int mode, int lowest, U (*mul)(U, U, int))
    {
        int idx = mode * 2 + (int)(x >> (F::width - 1));
        if (e >= F::exp_max)
            return R::overflow[idx];
        if (e < lowest)
            return underflow[idx];
        U keep = (U)(x & (F::sign | F::frac_mask));
        if (e >= 1)
            return (U)(keep | ((U)e << F::frac_bits));
        U pow2 = (U)((U)(e - 1 + F::bias) << F::frac_bits);
        return mul((U)(keep | F::implicit), pow2, mode);
    }
};

uint16_t mul_h(uint16_t a, uint16_t b, int mode)
{
    return (uint16_t)softfloat_f32_to_f16(softfloat_f16_mul_to_f32(a, b, 0), mode);
}
uint32_t mul_s(uint32_t a, uint32_t b, int mode)
{
    return softfloat_f64_to_f32(softfloat_f32_mul_to_f64(a, b, 0), mode);
}
uint64_t mul_d(uint64_t a, uint64_t b, int mode)
{
    return softfloat_f64_mul(a, b, mode, 0);
}

// Zeros and infinities pass unchanged, NaNs quietened; true for the rest.
template <class F> inline bool scalable(typename F::bits *x)
{
    typename F::bits m = (typename F::bits)(*x & F::mag);
    if (m == 0 || m == F::inf)
        return false;
    if (m > F::inf) {
        *x = (typename F::bits)(*x | F::quiet);
        return false;
    }
    return true;
}

inline int32_t clamp_scale(int32_t n)
{
    return n < -512 ? -512 : n > 512 ? 512 : n;
}

// (a x b + c) x 2^n with one rounding; NaN sums keep the NaN produced.
uint32_t fma_scaled_sum(uint32_t a, uint32_t b, uint32_t c, int32_t n, int mode, uint32_t sum_payload,
                        uint32_t product_payload)
{
    uint64_t p = softfloat_f32_mul_to_f64(a, b, (uint64_t)product_payload << 29);
    uint64_t wc = softfloat_f32_to_f64(c);
    p = softfloat_f64_ldexp(p, n, mode);
    wc = softfloat_f64_ldexp(wc, n, mode);
    return softfloat_f64_add_to_f32(p, wc, mode, sum_payload);
}

} // namespace

uint32_t softfloat_f16_add(uint32_t a, uint32_t b, softfloat_round_mode mode, uint32_t payload)
{
    return add<H, H, uint32_t>((uint16_t)a, (uint16_t)b, softfloatp_mode(mode, 5),
                               (uint16_t)((payload | H::inf | H::quiet) & H::mag), widen);
}

uint32_t softfloat_f32_add(uint32_t a, uint32_t b, softfloat_round_mode mode, uint32_t payload)
{
    return add<S, S, uint32_t>(a, b, softfloatp_mode(mode, 5), (payload | S::inf | S::quiet) & S::mag, widen);
}

uint64_t softfloat_f64_add(uint64_t a, uint64_t b, softfloat_round_mode mode, uint64_t payload)
{
    return add<D, D, uint64_t>(a, b, softfloatp_mode(mode, 5), (payload | D::inf | D::quiet) & D::mag, widen);
}

uint32_t softfloat_f64_add_to_f32(uint64_t a, uint64_t b, softfloat_round_mode mode, uint32_t payload)
{
    return add<D, S, uint64_t>(a, b, softfloatp_mode(mode, 4), (payload | S::inf | S::quiet) & S::mag, narrow_to_s);
}

uint32_t softfloat_f32_add_to_f16(uint32_t a, uint32_t b, softfloat_round_mode mode, uint32_t payload)
{
    return add<S, H, uint32_t>(a, b, softfloatp_mode(mode, 4), (uint16_t)((payload | H::inf | H::quiet) & H::mag),
                               narrow_to_h);
}

uint64_t softfloat_f64_mul(uint64_t a, uint64_t b, softfloat_round_mode mode, uint64_t payload)
{
    mode = softfloatp_mode(mode, 5);
    if (softfloatp_is_nan<D>(a) || softfloatp_is_nan<D>(b))
        return softfloatp_propagate_nan<D>(a, b);
    unsigned sign = (unsigned)((a ^ b) >> 63);
    uint64_t rsign = (uint64_t)sign << 63;
    uint64_t ma = a & D::mag, mb = b & D::mag;
    if (ma == D::inf || mb == D::inf)
        return (ma == 0 || mb == 0) ? (payload | D::inf | D::quiet | rsign) : (rsign | D::inf);
    if (ma == 0 || mb == 0)
        return rsign;
    int32_t ea, eb;
    uint64_t hi, lo;
    softfloatp_mul64(softfloatp_unpack<D>(a, &ea) << 11, softfloatp_unpack<D>(b, &eb) << 11, &hi, &lo);
    // A product below 2 moves up by one; without a branch, as it is either
    // way about half of the time.
    unsigned below_two = (unsigned)(hi >> 63) ^ 1;
    int64_t e = (int64_t)ea + eb - 1022 - below_two;
    hi = (hi << below_two) | ((lo >> 63) & below_two);
    lo <<= below_two;
    // The unit's round to odd jams only what its 64-bit subnormal shift
    // keeps: a product below a quarter of the smallest subnormal is the
    // signed zero there, where outward rounding still gives that subnormal.
    if (mode == 5 && e < -53)
        return rsign;
    return softfloatp_round_pack<D, uint64_t>(sign, e, hi | (lo != 0), mode);
}

uint64_t softfloat_f64_div(uint64_t a, uint64_t b, softfloat_round_mode mode, uint64_t payload)
{
    mode = softfloatp_mode(mode, 4);
    if (softfloatp_is_nan<D>(a) || softfloatp_is_nan<D>(b))
        return softfloatp_propagate_nan<D>(a, b);
    unsigned sign = (unsigned)((a ^ b) >> 63);
    uint64_t rsign = (uint64_t)sign << 63;
    uint64_t ma = a & D::mag, mb = b & D::mag;
    if (ma == D::inf)
        return mb == D::inf ? (payload | D::inf | D::quiet | rsign) : (rsign | D::inf);
    if (mb == D::inf)
        return rsign;
    if (mb == 0)
        return ma == 0 ? (payload | D::inf | D::quiet | rsign) : (rsign | D::inf);
    if (ma == 0)
        return rsign;
    int32_t ea, eb;
    uint64_t x = softfloatp_unpack<D>(a, &ea), y = softfloatp_unpack<D>(b, &eb);
    int64_t e = (int64_t)ea - eb + 1023;
    // The quotient of the significands is brought into [1, 2).
    if (x < y) {
        x <<= 1;
        e--;
    }
    // Restoring division, one quotient bit a step: 64 bits put the leading
    // one at the top of the working word, the remainder is the sticky bit.
    uint64_t q = 0;
    for (int i = 0; i < 64; i++) {
        q <<= 1;
        if (x >= y) {
            x -= y;
            q |= 1;
        }
        x <<= 1;
    }
    return softfloatp_round_pack<D, uint64_t>(sign, e, q | (x != 0), mode);
}

uint32_t softfloat_f16_mul_to_f32(uint32_t a, uint32_t b, uint32_t payload)
{
    return mul_exact<H, S, uint32_t>((uint16_t)a, (uint16_t)b, payload | S::inf | S::quiet, widen_h_nan);
}

uint64_t softfloat_f32_mul_to_f64(uint32_t a, uint32_t b, uint64_t payload)
{
    return mul_exact<S, D, uint64_t>(a, b, payload | D::inf | D::quiet, widen_s_nan);
}

uint32_t softfloat_f16_mul(uint32_t a, uint32_t b, softfloat_round_mode mode, uint32_t payload)
{
    mode = softfloatp_mode(mode, 4);
    return softfloat_f32_to_f16(softfloat_f16_mul_to_f32(a, b, (payload & 0xffff) << 13), mode);
}

uint32_t softfloat_f32_fma(uint32_t a, uint32_t b, uint32_t c, softfloat_round_mode mode, uint32_t product_payload,
                           uint32_t sum_payload)
{
    mode = softfloatp_mode(mode, 4);
    if (softfloatp_any_nan<S>(a, b, c))
        return softfloatp_fma_nan<S>(a, b, c, true);
    uint64_t p = softfloat_f32_mul_to_f64(a, b, (uint64_t)product_payload << 29);
    if (softfloatp_is_nan<D>(p))
        p &= D::mag;
    return softfloat_f64_add_to_f32(p, softfloat_f32_to_f64(c), mode, sum_payload);
}

uint32_t softfloat_f16_ldexp(uint32_t value, int32_t n, softfloat_round_mode mode)
{
    mode = softfloatp_mode(mode, 4);
    uint16_t x = (uint16_t)value;
    if (!scalable<H>(&x))
        return x;
    if (softfloatp_exp<H>(x) == 0) {
        x = (uint16_t)softfloat_f32_to_f16(softfloat_f16_to_f32_scaled(x), 2);
        n = (int32_t)saturating_sub(n, 14);
    }
    return scaling<H>::run(x, (int64_t)softfloatp_exp<H>(x) + n, mode, -13, mul_h);
}

uint32_t softfloat_f32_ldexp(uint32_t value, int32_t n, softfloat_round_mode mode)
{
    mode = softfloatp_mode(mode, 4);
    uint32_t x = value;
    if (!scalable<S>(&x))
        return x;
    if (softfloatp_exp<S>(x) == 0) {
        // The fraction as an integer is the value times 2^149; taking 117
        // from its exponent leaves the value times 2^32.
        x = (x & S::sign) | (softfloat_u32_to_f32(x & S::frac_mask, 2) - (117u << 23));
        n = (int32_t)saturating_sub(n, 32);
    }
    return scaling<S>::run(x, (int64_t)softfloatp_exp<S>(x) + n, mode, -28, mul_s);
}

uint64_t softfloat_f64_ldexp(uint64_t value, int32_t n, softfloat_round_mode mode)
{
    mode = softfloatp_mode(mode, 4);
    uint64_t x = value;
    if (!scalable<D>(&x))
        return x;
    if (softfloatp_exp<D>(x) == 0) {
        x = softfloat_f64_mul(x, 0x43f0000000000000ull, 2, 0);
        n = (int32_t)saturating_sub(n, 64);
    }
    return scaling<D>::run(x, (int64_t)softfloatp_exp<D>(x) + n, mode, -60, mul_d);
}

uint32_t softfloat_f16_to_f32_scaled(uint32_t value)
{
    uint32_t w = softfloat_f16_to_f32(value);
    uint32_t m = w & S::mag;
    if (m == 0 || m >= S::inf)
        return w;
    return w + (14u << 23);
}

uint32_t softfloat_f32_mul_scaled(uint32_t a, uint32_t b, int32_t n, softfloat_round_mode mode,
                                  uint32_t product_payload)
{
    mode = softfloatp_mode(mode, 4);
    uint64_t p = softfloat_f32_mul_to_f64(a, b, (uint64_t)product_payload << 29);
    uint64_t m = p & D::mag;
    // |n| <= 512 keeps every binary32 product inside the binary64 range.
    if (m != 0 && m < D::inf)
        p += (uint64_t)(int64_t)clamp_scale(n) << 52;
    return softfloat_f64_to_f32(p, mode);
}

uint32_t softfloat_f32_mul_zero_safe_scaled(uint32_t a, uint32_t b, int32_t n, softfloat_round_mode mode,
                                            uint32_t product_payload)
{
    mode = softfloatp_mode(mode, 4);
    uint32_t ma = a & S::mag, mb = b & S::mag;
    if ((ma == 0 && mb == S::inf) || (ma == S::inf && mb == 0))
        return a;
    uint64_t p = softfloat_f32_mul_to_f64(a, b, (uint64_t)product_payload << 29);
    return softfloat_f64_to_f32(softfloat_f64_ldexp(p, clamp_scale(n), mode), mode);
}

uint32_t softfloat_f32_add_scaled(uint32_t a, uint32_t b, int32_t n, softfloat_round_mode mode, uint32_t sum_payload)
{
    mode = softfloatp_mode(mode, 4);
    n = clamp_scale(n);
    uint64_t wa = softfloat_f64_ldexp(softfloat_f32_to_f64(a), n, 2);
    uint64_t wb = softfloat_f64_ldexp(softfloat_f32_to_f64(b), n, 2);
    return softfloat_f64_add_to_f32(wa, wb, mode, sum_payload);
}

uint32_t softfloat_f32_fma_scaled(uint32_t a, uint32_t b, uint32_t c, int32_t n, softfloat_round_mode mode,
                                  uint32_t sum_payload, uint32_t product_payload)
{
    mode = softfloatp_mode(mode, 4);
    uint32_t r = fma_scaled_sum(a, b, c, clamp_scale(n), mode, sum_payload, product_payload);
    if (softfloatp_is_nan<S>(r) && softfloatp_any_nan<S>(a, b, c))
        return softfloatp_fma_nan<S>(a, b, c, false);
    return r;
}

uint32_t softfloat_f32_fma_zero_safe_scaled(uint32_t a, uint32_t b, uint32_t c, int32_t n, softfloat_round_mode mode,
                                            uint32_t sum_payload, uint32_t product_payload)
{
    mode = softfloatp_mode(mode, 4);
    if ((a & S::mag) == 0 || (b & S::mag) == 0)
        return softfloat_f32_add_scaled((a ^ b) & S::sign, c, n, mode, sum_payload);
    if (softfloatp_is_nan<S>(a) && softfloatp_is_nan<S>(b))
        return softfloat_f32_add_scaled(a, c, n, mode, sum_payload);
    uint32_t r = fma_scaled_sum(a, b, c, clamp_scale(n), mode, sum_payload, product_payload);
    if (!softfloatp_is_nan<S>(r) || !softfloatp_any_nan<S>(a, b, c))
        return r;
    // With neither factor a NaN only c can be the NaN: quietening an
    // infinite factor would otherwise pass for an operand NaN.
    if (!softfloatp_is_nan<S>(a) && !softfloatp_is_nan<S>(b))
        return c | S::quiet;
    uint32_t ab = softfloat_f32_pick_nan(a, b) | S::quiet;
    return softfloat_f32_pick_nan(c, ab) | S::quiet;
}
