// Conversions between binary16, binary32 and binary64, rounding to an
// integral value and conversions to and from integers. Every case split is a
// table lookup by sign, exponent and mode.

#include "compiler/lir/sfu/vexa_lir_softfloatp.h"

namespace {

typedef softfloatp_h H;
typedef softfloatp_s S;
typedef softfloatp_d D;

// ---- Exact widening

// By sign and exponent of a binary16: the word that rebiases the exponent
// and moves the sign once the sum is shifted left by 13. Bit 31 marks zero,
// subnormal, infinity and NaN inputs.
constexpr std::array<uint32_t, 64> make_widen16()
{
    std::array<uint32_t, 64> t{};
    for (int i = 0; i < 64; i++) {
        bool neg = i >= 32;
        int e = i & 31;
        if (e == 0)
            t[i] = neg ? 0x80038000u : 0x80000000u;
        else if (e == 31)
            t[i] = neg ? 0x80070000u : 0x80038000u;
        else
            t[i] = neg ? 0x54000u : 0x1c000u;
    }
    return t;
}
constexpr std::array<uint32_t, 64> widen16 = make_widen16();

// By sign and exponent of a binary32: the top byte added after shifting the
// pattern left by 29. Bit 3 is set only for normal exponents.
constexpr std::array<uint8_t, 512> make_widen32()
{
    std::array<uint8_t, 512> t{};
    for (int i = 0; i < 512; i++) {
        bool neg = i >= 256;
        int e = i & 255;
        if (e == 0)
            t[i] = neg ? 0x70 : 0x00;
        else if (e == 255)
            t[i] = neg ? 0xe0 : 0x70;
        else
            t[i] = neg ? 0xa8 : 0x38;
    }
    return t;
}
constexpr std::array<uint8_t, 512> widen32 = make_widen32();

// ---- Narrowing

// Classes of the input, in the order of their table bases (class x 10, five
// more for a negative input, plus the mode).
enum { CLASS_Z, CLASS_T, CLASS_S, CLASS_N, CLASS_O, CLASS_X, CLASS_COUNT };

// What the jump table selects.
enum : uint8_t {
    JUMP_CONST,      // the word is the result
    JUMP_TINY,       // the word, or its smallest subnormal for a nonzero input
    JUMP_SUB_UP,     // subnormal result rounded up in magnitude
    JUMP_SUB_DOWN,   // subnormal result truncated
    JUMP_SUB_EVEN,   // subnormal result, ties to even
    JUMP_SUB_AWAY,   // subnormal result, ties away
    JUMP_ADD,        // (x + word) >> k
    JUMP_ADD_EVEN,   // (x + word + kept bit) >> k
    JUMP_INF_OR_NAN, // (x + word) >> k, NaNs quietened
};

// Outward rounding is up in magnitude: mode 0 for a positive, mode 1 for a
// negative value; modes 1 (positive), 0 (negative) and 2 are inward.
constexpr bool outward(int mode, bool neg)
{
    return mode == (neg ? 1 : 0);
}

// Tables of one narrowing from format F to format T: the result keeps the
// top bits of x shifted right by k.
template <class F, class T, int FirstS> struct narrowing {
    typedef typename F::bits U;
    static constexpr int k = F::frac_bits - T::frac_bits;
    static constexpr int rebias = F::bias - T::bias;
    // Smallest input exponent per class; T and N start where the tables of
    // the three narrowings start them.
    static constexpr int first_t = 1;
    static constexpr int first_n = rebias + 1;
    static constexpr int first_o = F::bias + T::bias + 1;
    // Shift that takes the input significand to units of the smallest
    // subnormal: s = sub_shift - E.
    static constexpr int sub_shift = F::bias + F::frac_bits + 1 - T::bias - T::frac_bits;

    struct tables {
        std::array<U, 60> word;
        std::array<uint8_t, 60> jump;
    };

    static constexpr tables make()
    {
        tables t{};
        const U half = (U)((U)1 << (k - 1));
        for (int c = 0; c < CLASS_COUNT; c++) {
            for (int neg = 0; neg < 2; neg++) {
                const U tsign = neg ? (U)T::sign : (U)0;
                const U fsign = neg ? F::sign : (U)0;
                for (int mode = 0; mode < 5; mode++) {
                    int i = c * 10 + neg * 5 + mode;
                    bool out = outward(mode, neg), in = !out && mode < 3;
                    U w = tsign;
                    uint8_t j = JUMP_CONST;
                    switch (c) {
                    case CLASS_Z:
                        j = out ? JUMP_TINY : JUMP_CONST;
                        break;
                    case CLASS_T:
                        w = out ? (U)(tsign | 1) : tsign;
                        break;
                    case CLASS_S:
                        j = out ? JUMP_SUB_UP : in ? JUMP_SUB_DOWN : mode == 3 ? JUMP_SUB_EVEN : JUMP_SUB_AWAY;
                        break;
                    case CLASS_N: {
                        // Rebias, move the sign to the target's sign bit, round.
                        U add = (U)((U)(tsign << k) - fsign - ((U)rebias << F::frac_bits));
                        U inc = out ? (U)(((U)1 << k) - 1) : in ? (U)0 : mode == 3 ? (U)(half - 1) : half;
                        w = (U)(add + inc);
                        j = mode == 3 ? JUMP_ADD_EVEN : JUMP_ADD;
                        break;
                    }
                    case CLASS_O:
                        w = (U)(tsign | (in ? T::max_finite : T::inf));
                        break;
                    default:
                        w = (U)((U)((tsign | T::inf) << k) - (fsign | F::inf));
                        j = JUMP_INF_OR_NAN;
                        break;
                    }
                    t.word[i] = w;
                    t.jump[i] = j;
                }
            }
        }
        return t;
    }
    static constexpr tables table = make();

    static constexpr int class_of(int e)
    {
        return e == 0           ? CLASS_Z
               : e < FirstS     ? CLASS_T
               : e < first_n    ? CLASS_S
               : e < first_o    ? CLASS_N
               : e < F::exp_max ? CLASS_O
                                : CLASS_X;
    }

    static typename T::bits run(U x, int base, int mode)
    {
        typedef typename T::bits R;
        unsigned i = (unsigned)(base + mode);
        if (i >= 60)
            return 0;
        U w = table.word[i];
        switch (table.jump[i]) {
        case JUMP_CONST:
            return (R)w;
        case JUMP_TINY:
            return (R)(w | (U)((x & F::mag) != 0));
        case JUMP_ADD:
            return (R)((U)(x + w) >> k);
        case JUMP_ADD_EVEN:
            return (R)((U)(x + w + ((x >> k) & 1)) >> k);
        case JUMP_INF_OR_NAN:
            return (R)(((U)(x + w) >> k) | (softfloatp_is_nan<F>(x) ? T::quiet : 0));
        default:
            break;
        }
        // Subnormal result: the significand in units of the smallest
        // subnormal, rounded; a carry into the smallest normal is right as is.
        int s = sub_shift - (int)softfloatp_exp<F>(x);
        U m = (U)((x & F::frac_mask) | F::implicit);
        U half = (U)((U)1 << (s - 1)), inc = 0;
        switch (table.jump[i]) {
        case JUMP_SUB_UP:
            inc = (U)((half << 1) - 1);
            break;
        case JUMP_SUB_EVEN:
            inc = (U)(half - 1 + ((m >> s) & 1));
            break;
        case JUMP_SUB_AWAY:
            inc = half;
            break;
        default:
            break;
        }
        return (R)(w | (U)((m + inc) >> s));
    }
};

// The last argument is the input exponent where subnormal results begin.
typedef narrowing<S, H, 101> narrow_s_h;
typedef narrowing<D, S, 873> narrow_d_s;
typedef narrowing<D, H, 997> narrow_d_h;

// binary32 input: the class base by sign and exponent.
constexpr std::array<uint8_t, 512> make_class_s_h()
{
    std::array<uint8_t, 512> t{};
    for (int i = 0; i < 512; i++)
        t[i] = (uint8_t)(narrow_s_h::class_of(i & 255) * 10 + (i >> 8) * 5);
    return t;
}
constexpr std::array<uint8_t, 512> class_s_h = make_class_s_h();

// binary64 input: the top byte (sign and high seven exponent bits) gives an
// offset into a byte table read with the low four exponent bits. The byte
// table holds, per sign, a run of 16 entries of each class in order, so a
// row of 16 exponents that crosses one class boundary starts inside a run.
struct class_d_tables {
    std::array<uint8_t, 256> offset;
    std::array<uint8_t, 2 * CLASS_COUNT * 16> base;
};

template <class N> constexpr class_d_tables make_class_d()
{
    class_d_tables t{};
    for (int neg = 0; neg < 2; neg++)
        for (int c = 0; c < CLASS_COUNT; c++)
            for (int i = 0; i < 16; i++)
                t.base[(neg * CLASS_COUNT + c) * 16 + i] = (uint8_t)(c * 10 + neg * 5);
    for (int top = 0; top < 256; top++) {
        int neg = top >> 7, row = (top & 127) * 16;
        int first = N::class_of(row), last = N::class_of(row + 15);
        int start = (neg * CLASS_COUNT + last) * 16;
        if (first != last) {
            int j = 0;
            while (N::class_of(row + j) == first)
                j++;
            start -= j;
        }
        t.offset[top] = (uint8_t)start;
    }
    return t;
}
constexpr class_d_tables class_d_s = make_class_d<narrow_d_s>();
constexpr class_d_tables class_d_h = make_class_d<narrow_d_h>();

inline int class_d(const class_d_tables &t, uint64_t x)
{
    return t.base[t.offset[x >> 56] + ((x >> 52) & 15)];
}

// ---- Rounding to integral values and to integers

// By mode x 2 + sign, at full scale for p fraction bits: outward all ones,
// mode 3 half minus one (plus the units bit), mode 4 half, inward nothing.
template <class U> constexpr std::array<U, 10> make_round_inc(int p)
{
    U ones = (U)(((U)1 << p) - 1), half = (U)((U)1 << (p - 1));
    return {ones, 0, 0, ones, 0, 0, (U)(half - 1), (U)(half - 1), half, half};
}
constexpr std::array<uint8_t, 10> round_add_units = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0};

// Magnitudes below 1.0 above which the result is 1.0: outward any nonzero,
// inward never, mode 3 above one half, mode 4 from one half.
template <class F> constexpr std::array<typename F::bits, 10> make_below_one()
{
    typedef typename F::bits U;
    U half = (U)((U)(F::bias - 1) << F::frac_bits);
    return {0, F::mag, F::mag, 0, F::mag, F::mag, half, half, (U)(half - 1), (U)(half - 1)};
}

template <class F> struct integral {
    typedef typename F::bits U;
    static constexpr std::array<U, 10> inc = make_round_inc<U>(F::frac_bits);
    static constexpr std::array<U, 10> below_one = make_below_one<F>();
    static constexpr U one = (U)((U)F::bias << F::frac_bits);

    static U round(U x, int mode)
    {
        int e = (int)softfloatp_exp<F>(x);
        const int p = F::frac_bits;
        if (e >= F::bias + p)
            return softfloatp_is_nan<F>(x) ? (U)(x | F::quiet) : x;
        int idx = mode * 2 + (int)(x >> (F::width - 1));
        if (e < F::bias)
            return (U)((x & F::sign) | ((x & F::mag) > below_one[idx] ? one : 0));
        int f = p + F::bias - e;
        U add = (U)((inc[idx] >> (p - f)) + (round_add_units[idx] & (x >> f) & 1));
        return (U)((U)(x + add) & ~(U)(((U)1 << f) - 1));
    }
};

// Conversion of format F to an n-bit integer held in the word W.
template <class F, class W, int N> struct to_integer {
    typedef typename F::bits U;
    // 2^(n-1) - 2 outward, 2^(n-2) - 1 (plus the units bit) in mode 3,
    // 2^(n-2) in mode 4; scaled down by n - 1 - s bits for s fraction bits.
    static constexpr W out = (W)(((W)1 << (N - 1)) - 2), half = (W)((W)1 << (N - 2));
    static constexpr std::array<W, 10> inc = {out, 0, 0, out, 0, 0, (W)(half - 1), (W)(half - 1), half, half};

    // Magnitude of a value below 2^(n-1), rounded under mode x 2 + sign.
    static W magnitude(U x, int idx)
    {
        int e = (int)softfloatp_exp<F>(x) - F::bias;
        if (e < 0)
            return (W)((x & F::mag) > integral<F>::below_one[idx]);
        W sig = (W)((W)((x & F::frac_mask) | F::implicit) << (N - 2 - F::frac_bits));
        int s = N - 2 - e;
        W add = (W)((inc[idx] >> (N - 1 - s)) + (round_add_units[idx] & (sig >> s) & 1));
        return (W)((W)(sig + add) >> s);
    }

    static W to_signed(U x, int mode)
    {
        if (softfloatp_is_nan<F>(x))
            return 0;
        unsigned neg = (unsigned)(x >> (F::width - 1));
        const W top = (W)((W)1 << (N - 1));
        if ((int)softfloatp_exp<F>(x) - F::bias >= N - 1)
            return neg ? top : (W)(top - 1);
        W m = magnitude(x, mode * 2 + (int)neg);
        return neg ? (W)(0 - m) : m;
    }

    static W to_unsigned(U x, int mode)
    {
        if ((x & F::sign) || softfloatp_is_nan<F>(x))
            return 0;
        int e = (int)softfloatp_exp<F>(x) - F::bias;
        if (e >= N)
            return (W)((W)((W)1 << (N - 1) << 1) - 1);
        if (e == N - 1)
            return (W)((W)((x & F::frac_mask) | F::implicit) << (N - 1 - F::frac_bits));
        return magnitude(x, mode * 2);
    }
};

template <class F, class W> typename F::bits from_integer(unsigned neg, W mag, int mode)
{
    if (mag == 0)
        return 0;
    int c = softfloatp_clz<W>(mag);
    const int top = (int)sizeof(W) * 8 - 1;
    return softfloatp_round_pack<F, W>(neg, F::bias + top - c, (W)(mag << c), mode);
}

} // namespace

uint32_t softfloat_f16_to_f32(uint32_t value)
{
    uint32_t v = value & 0xffff;
    uint32_t w = widen16[v >> 10];
    uint32_t r = (v + w) << 13;
    if (!(w & 0x80000000u) || (v & 0x3ff) == 0)
        return r;
    if ((v & 0x7c00) == 0x7c00)
        return r | S::quiet;
    // Subnormal: the leading one goes to the implicit bit and carries into
    // the exponent field.
    uint32_t m = v & 0x3ff;
    int c = softfloatp_clz<uint32_t>(m);
    return ((v & 0x8000) << 16) | ((m << (c - 8)) + ((uint32_t)(133 - c) << 23));
}

uint64_t softfloat_f32_to_f64(uint32_t value)
{
    uint8_t b = widen32[value >> 23];
    uint64_t r = ((uint64_t)value << 29) + ((uint64_t)b << 56);
    if ((b & 8) || (value & S::frac_mask) == 0)
        return r;
    if ((value & S::inf) == S::inf)
        return r | D::quiet;
    uint32_t m = value & S::frac_mask;
    int c = softfloatp_clz<uint32_t>(m);
    return ((uint64_t)(value & S::sign) << 32) | (((uint64_t)m << (21 + c)) + ((uint64_t)(904 - c) << 52));
}

uint32_t softfloat_f32_to_f16(uint32_t value, softfloat_round_mode mode)
{
    return narrow_s_h::run(value, class_s_h[value >> 23], softfloatp_mode(mode, 4));
}

uint32_t softfloat_f64_to_f32(uint64_t value, softfloat_round_mode mode)
{
    return narrow_d_s::run(value, class_d(class_d_s, value), softfloatp_mode(mode, 4));
}

uint32_t softfloat_f64_to_f16(uint64_t value, softfloat_round_mode mode)
{
    return narrow_d_h::run(value, class_d(class_d_h, value), softfloatp_mode(mode, 4));
}

uint32_t softfloat_f16_round_to_int(uint32_t value, softfloat_round_mode mode)
{
    return integral<H>::round((uint16_t)value, softfloatp_mode(mode, 4));
}

uint32_t softfloat_f32_round_to_int(uint32_t value, softfloat_round_mode mode)
{
    return integral<S>::round(value, softfloatp_mode(mode, 4));
}

uint64_t softfloat_f64_round_to_int(uint64_t value, softfloat_round_mode mode)
{
    return integral<D>::round(value, softfloatp_mode(mode, 4));
}

int32_t softfloat_f16_to_i16(uint32_t value, softfloat_round_mode mode)
{
    return (int16_t)to_integer<H, uint32_t, 16>::to_signed((uint16_t)value, softfloatp_mode(mode, 4));
}

int32_t softfloat_f32_to_i32(uint32_t value, softfloat_round_mode mode)
{
    return (int32_t)to_integer<S, uint32_t, 32>::to_signed(value, softfloatp_mode(mode, 4));
}

int64_t softfloat_f64_to_i64(uint64_t value, softfloat_round_mode mode)
{
    return (int64_t)to_integer<D, uint64_t, 64>::to_signed(value, softfloatp_mode(mode, 4));
}

uint32_t softfloat_f16_to_u16(uint32_t value, softfloat_round_mode mode)
{
    return to_integer<H, uint32_t, 16>::to_unsigned((uint16_t)value, softfloatp_mode(mode, 4));
}

uint32_t softfloat_f32_to_u32(uint32_t value, softfloat_round_mode mode)
{
    return to_integer<S, uint32_t, 32>::to_unsigned(value, softfloatp_mode(mode, 4));
}

uint64_t softfloat_f64_to_u64(uint64_t value, softfloat_round_mode mode)
{
    return to_integer<D, uint64_t, 64>::to_unsigned(value, softfloatp_mode(mode, 4));
}

uint32_t softfloat_i16_to_f16(int32_t value, softfloat_round_mode mode)
{
    int32_t v = (int16_t)value;
    uint32_t mag = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    return from_integer<H, uint32_t>(v < 0, mag, softfloatp_mode(mode, 4));
}

uint32_t softfloat_i32_to_f32(int32_t value, softfloat_round_mode mode)
{
    uint32_t mag = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    return from_integer<S, uint32_t>(value < 0, mag, softfloatp_mode(mode, 4));
}

uint64_t softfloat_i64_to_f64(int64_t value, softfloat_round_mode mode)
{
    uint64_t mag = value < 0 ? 0u - (uint64_t)value : (uint64_t)value;
    return from_integer<D, uint64_t>(value < 0, mag, softfloatp_mode(mode, 4));
}

uint32_t softfloat_u16_to_f16(uint32_t value, softfloat_round_mode mode)
{
    return from_integer<H, uint32_t>(0, value & 0xffff, softfloatp_mode(mode, 4));
}

uint32_t softfloat_u32_to_f32(uint32_t value, softfloat_round_mode mode)
{
    return from_integer<S, uint32_t>(0, value, softfloatp_mode(mode, 4));
}

uint64_t softfloat_u64_to_f64(uint64_t value, softfloat_round_mode mode)
{
    return from_integer<D, uint64_t>(0, value, softfloatp_mode(mode, 4));
}

uint32_t softfloat_f64_to_f32_odd(uint64_t value)
{
    // The two directed narrowings bracket the value; an inexact one keeps
    // the bracket end nearer zero with its last bit set.
    uint32_t up = softfloat_f64_to_f32(value, 0), down = softfloat_f64_to_f32(value, 1);
    if (up == down)
        return up;
    if (down == S::sign && up == 0)
        return 0;
    return ((down & S::sign) ? up : down) | 1u;
}

uint64_t softfloat_i64_to_f64_odd(int64_t value)
{
    uint64_t mag = value < 0 ? 0u - (uint64_t)value : (uint64_t)value;
    return from_integer<D, uint64_t>(value < 0, mag, 5);
}

uint64_t softfloat_u64_to_f64_odd(uint64_t value)
{
    return from_integer<D, uint64_t>(0, value, 5);
}
