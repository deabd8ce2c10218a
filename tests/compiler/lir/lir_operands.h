#ifndef LIR_OPERANDS_H
#define LIR_OPERANDS_H

// Random operands for the differential tests, biased toward what breaks
// soft floating point: subnormals, the ends of the exponent range, zeros,
// infinities and NaNs, short significands (whose products and sums land on
// exact ties) and pairs whose sum cancels or sits half an ulp off.

#include <stdint.h>

namespace lirops {

// splitmix64: reproducible from the seed.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint64_t next()
    {
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return (uint32_t)(next() % n); }
};

struct Layout {
    int frac, expbits;
    uint64_t sign() const { return 1ull << (frac + expbits); }
    uint64_t exp_max() const { return (1ull << expbits) - 1; }
    uint64_t frac_mask() const { return (1ull << frac) - 1; }
    uint64_t make(uint64_t neg, uint64_t e, uint64_t m) const
    {
        return (neg ? sign() : 0) | (e << frac) | (m & frac_mask());
    }
};
const Layout L16 = {10, 5}, L32 = {23, 8}, L64 = {52, 11};

// A fraction with only its top `keep` bits random.
inline uint64_t short_fraction(Rng &r, const Layout &l, int keep)
{
    if (keep >= l.frac)
        return r.next() & l.frac_mask();
    return (r.next() & l.frac_mask()) & ~((1ull << (l.frac - keep)) - 1);
}

inline uint64_t operand(Rng &r, const Layout &l)
{
    uint64_t neg = r.next() & 1, emax = l.exp_max(), bias = emax >> 1;
    switch (r.below(16)) {
    case 0:
    case 1:
    case 2:
    case 3:
        return r.next() & (l.sign() | (l.sign() - 1));
    case 4: // subnormal, sometimes with few bits
        return l.make(neg, 0, r.below(2) ? r.next() : short_fraction(r, l, 1 + r.below(4)) >> r.below(l.frac));
    case 5: // smallest exponents
        return l.make(neg, 1 + r.below(3), r.next());
    case 6: // largest exponents
        return l.make(neg, emax - 1 - r.below(3), r.next());
    case 7: { // zeros, infinities, NaNs, extremes
        static const uint64_t kinds = 8;
        switch (r.next() % kinds) {
        case 0:
            return l.make(neg, 0, 0);
        case 1:
            return l.make(neg, emax, 0);
        case 2: // quiet NaN with a payload
            return l.make(neg, emax, (1ull << (l.frac - 1)) | r.next());
        case 3: // signalling NaN
            return l.make(neg, emax, (r.next() & ((1ull << (l.frac - 1)) - 1)) | 1);
        case 4:
            return l.make(neg, emax - 1, ~0ull);
        case 5:
            return l.make(neg, 1, 0);
        case 6:
            return l.make(neg, 0, 1);
        default:
            return l.make(neg, 0, ~0ull);
        }
    }
    case 8:
    case 9:
    case 10: // short significands near one
        return l.make(neg, bias - 8 + r.below(17), short_fraction(r, l, 1 + r.below(l.frac / 2 + 1)));
    case 11: // short significands anywhere
        return l.make(neg, r.next() % (emax + 1), short_fraction(r, l, 1 + r.below(l.frac / 2 + 1)));
    default: { // moderate exponents
        int64_t e = (int64_t)bias - 30 + (int64_t)r.below(61);
        e = e < 0 ? 0 : e > (int64_t)emax ? (int64_t)emax : e;
        return l.make(neg, (uint64_t)e, r.next());
    }
    }
}

// A second operand related to a: a tie or near-tie partner, a cancelling
// value, or an unrelated operand.
inline uint64_t partner(Rng &r, const Layout &l, uint64_t a)
{
    uint64_t e = (a >> l.frac) & l.exp_max(), neg = r.next() & 1;
    switch (r.below(6)) {
    case 0: { // about half an ulp of a (and its neighbours)
        int64_t pe = (int64_t)e - l.frac - 1 + (int64_t)r.below(5) - 2;
        if (pe < 0)
            pe = 0;
        return l.make(neg, (uint64_t)pe, r.below(2) ? 0 : short_fraction(r, l, 1 + r.below(3)));
    }
    case 1: // a few ulps from -a: cancellation
        return ((a ^ l.sign()) + (uint64_t)r.below(5) - 2) & (l.sign() | (l.sign() - 1));
    case 2: // same exponent, short fraction
        return l.make(neg, e, short_fraction(r, l, 1 + r.below(8)));
    default:
        return operand(r, l);
    }
}

} // namespace lirops

#endif
