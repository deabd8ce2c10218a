// MPFR rounding to binary formats. The operation is rounded once at the
// format's precision in MPFR's wide exponent range, then brought into the
// format's range with its subnormals by mpfr_check_range and
// mpfr_subnormalize, which take the first rounding's ternary value into
// account, so nothing is rounded twice. Ties away from zero and round to odd
// start from the result truncated this way: round to odd sets the last bit
// of an inexact result; ties away steps up when the operation's value,
// truncated at 256 bits, reaches the midpoint above the truncated result.

#include "tests/compiler/lir/lir_reference.h"

#include <stdexcept>

namespace lirref {

const Format HALF = {11, 15, 16}, SINGLE = {24, 127, 32}, DOUBLE = {53, 1023, 64};

namespace {

struct Scratch {
    mpfr_t v[8];
    Scratch()
    {
        for (mpfr_t &x : v)
            mpfr_init2(x, 256);
    }
    ~Scratch()
    {
        for (mpfr_t &x : v)
            mpfr_clear(x);
    }
};

thread_local Scratch scratch_values;

// The format's range in MPFR's convention (value = m x 2^e, 1/2 <= m < 1).
struct RangeScope {
    mpfr_exp_t emin, emax;
    explicit RangeScope(const Format &f)
    {
        emin = mpfr_get_emin();
        emax = mpfr_get_emax();
        mpfr_set_emin(3 - f.bias - f.precision);
        mpfr_set_emax(f.bias + 1);
    }
    ~RangeScope()
    {
        mpfr_set_emin(emin);
        mpfr_set_emax(emax);
    }
};

uint64_t sign_bit(const Format &f)
{
    return 1ull << (f.width - 1);
}

} // namespace

uint64_t bits_of(const Format &f, mpfr_srcptr x)
{
    const int frac = f.precision - 1, expbits = f.width - 1 - frac;
    uint64_t sign = mpfr_signbit(x) ? sign_bit(f) : 0;
    uint64_t inf = ((1ull << expbits) - 1) << frac;
    if (mpfr_inf_p(x))
        return sign | inf;
    if (mpfr_zero_p(x))
        return sign;
    mpfr_ptr t = scratch(7);
    long e = (long)mpfr_get_exp(x) - 1; // x = 1.f x 2^e
    bool normal = e >= 1 - f.bias;
    mpfr_abs(t, x, MPFR_RNDN);
    mpfr_mul_2si(t, t, normal ? frac - e : frac + f.bias - 1, MPFR_RNDN);
    if (!mpfr_integer_p(t))
        throw std::logic_error("value not representable");
    uint64_t m = (uint64_t)mpfr_get_uj(t, MPFR_RNDN);
    if (!normal)
        return sign | m;
    return sign | (((uint64_t)(e + f.bias - 1) << frac) + m);
}

mpfr_ptr scratch(int i)
{
    return scratch_values.v[i];
}

void mpfr_from_bits(mpfr_t out, const Format &f, uint64_t bits)
{
    const int frac = f.precision - 1, expbits = f.width - 1 - frac;
    int neg = (bits >> (f.width - 1)) & 1;
    uint64_t e = (bits >> frac) & ((1ull << expbits) - 1);
    uint64_t m = bits & ((1ull << frac) - 1);
    if (e == (1ull << expbits) - 1) {
        if (m)
            mpfr_set_nan(out);
        else
            mpfr_set_inf(out, neg ? -1 : 1);
        return;
    }
    if (e == 0 && m == 0) {
        mpfr_set_zero(out, neg ? -1 : 1);
        return;
    }
    if (e != 0)
        m |= 1ull << frac;
    mpfr_set_uj_2exp(out, m, (long)(e ? e : 1) - f.bias - frac, MPFR_RNDN);
    if (neg)
        mpfr_neg(out, out, MPFR_RNDN);
}

uint64_t round_to_format(const Format &f, int mode, const MpfrOp &op, bool *is_nan)
{
    static const mpfr_rnd_t modes[4] = {MPFR_RNDU, MPFR_RNDD, MPFR_RNDZ, MPFR_RNDN};
    if (mode < 0 || mode > 5)
        throw std::invalid_argument("mode");
    mpfr_rnd_t rnd = mode <= 3 ? modes[mode] : MPFR_RNDZ;
    mpfr_ptr r = scratch(6);
    mpfr_set_prec(r, f.precision);
    int t = op(r, rnd);
    *is_nan = mpfr_nan_p(r) != 0;
    if (*is_nan)
        return 0;
    {
        RangeScope range(f);
        t = mpfr_check_range(r, t, rnd);
        t = mpfr_subnormalize(r, t, rnd);
    }
    uint64_t bits = bits_of(f, r);
    if (mode <= 3 || t == 0)
        return bits;
    if (mode == 5)
        return bits | 1; // truncated and inexact: the odd neighbour
    // Ties away: the midpoint above the truncated magnitude.
    const int frac = f.precision - 1;
    long e = (long)((bits & (sign_bit(f) - 1)) >> frac);
    mpfr_ptr mid = scratch(5), w = scratch(4);
    mpfr_set_prec(mid, 256);
    mpfr_set_prec(w, 256);
    mpfr_abs(mid, r, MPFR_RNDN);
    mpfr_set_ui_2exp(w, 1, (e ? e : 1) - f.bias - frac - 1, MPFR_RNDN);
    mpfr_add(mid, mid, w, MPFR_RNDN);
    op(w, MPFR_RNDZ);
    mpfr_abs(w, w, MPFR_RNDN);
    return mpfr_cmp(w, mid) >= 0 ? bits + 1 : bits;
}

} // namespace lirref
