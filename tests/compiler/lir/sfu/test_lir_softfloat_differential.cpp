// The soft-float library against independent references: the host under
// fesetround for modes 0 to 3, MPFR for ties away (4), round to odd (5) and
// the forms the host lacks. NaN results are compared as NaNs, their
// payloads by the library's NaN rules.
//
// Operand counts per operation and mode: 10^7 for the host comparisons,
// 5 x 10^5 for MPFR and 10^6 for the binary64 and binary16 fused forms in
// optimised builds; 5 x 10^5, 2 x 10^4 and 5 x 10^4 under the address and
// thread sanitizers, where binary16 ldexp also takes every fourth scale factor. Every binary16 pattern goes
// through the unary operations, and an even spread of binary32 patterns. VEXA_LIR_EXHAUSTIVE=1 also runs every binary16
// pair and every binary32 pattern through the unary operations (hours of CPU, not for CI).

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "tests/compiler/lir/lir_operands.h"
#include "tests/compiler/lir/lir_reference.h"

using lirops::L16;
using lirops::L32;
using lirops::L64;
using lirops::Layout;
using lirops::Rng;
using lirref::DOUBLE;
using lirref::Format;
using lirref::HALF;
using lirref::SINGLE;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros itself, while Clang answers through __has_feature. The second test is
// nested because a preprocessor without __has_feature could not parse the call on the same #if
// line as the defined() check.
const bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
const bool sanitized = true;
#else
const bool sanitized = false;
#endif
#else
const bool sanitized = false;
#endif

// Neither count is a multiple of the batch size, so host_compare also runs a shorter last batch:
// 10000000 is 2441 batches of 4096 and 1664 more, and 500000 is 122 batches and 288 more.
const uint64_t host_count = sanitized ? 500000 : 10000000;
const uint64_t mpfr_count = sanitized ? 20000 : 500000;

// The value must be exactly "1"; an unset variable, "0" or "true" leaves the short run in place.
// It is read again at each call, so the tests and parallel_for follow the same switch.
bool exhaustive()
{
    const char *v = getenv("VEXA_LIR_EXHAUSTIVE");
    return v != nullptr && strcmp(v, "1") == 0;
}

// ---- The NaN rules, restated on patterns of a layout

uint64_t mask(const Layout &l)
{
    // Built from the sign bit and the bits below it, since shifting 1 by the full width would be
    // undefined for binary64. With a sign bit of 0x8000 the result is 0xffff.
    return l.sign() | (l.sign() - 1);
}
uint64_t inf(const Layout &l)
{
    // Positive infinity: all exponent bits set over a zero fraction, for binary32 255 << 23 =
    // 0x7f800000. The rules below add the sign themselves.
    return l.exp_max() << l.frac;
}
bool is_nan(const Layout &l, uint64_t x)
{
    // With the sign removed, the patterns above infinity are those with a full exponent and a
    // nonzero fraction. 0x7f800000 is therefore no NaN, while 0x7f800001 and 0xffc00000 are.
    return (x & (l.sign() - 1)) > inf(l);
}
uint64_t quiet(const Layout &l, uint64_t x)
{
    // Sets the top fraction bit and leaves sign and payload alone: 0x7f800001 becomes 0x7fc00001.
    // It does not test its input, and an infinity passed here would turn into a NaN, so callers
    // check is_nan first.
    return x | (1ull << (l.frac - 1));
}
uint64_t default_nan(const Layout &l, uint64_t payload)
{
    // The NaN an invalid operation makes when no operand is one: positive, quiet, payload in the
    // low bits. For binary32 and payload 0x123 this is 0x7fc00123. A payload reaching the quiet
    // bit or above would merge with it, so the constants in the tests stay below.
    return inf(l) | quiet(l, 0) | payload;
}
uint64_t ukey(const Layout &l, uint64_t x)
{
    // Maps sign and magnitude to an unsigned order. Positive patterns gain the top bit and
    // negative ones are inverted, so 0x7fc00001 gives 0xffc00001 and 0xffc00001 gives 0x003ffffe.
    // A positive NaN thus beats a negative one, and among negative NaNs the smaller payload wins.
    return (x & l.sign()) ? (~x & mask(l)) : (x ^ l.sign());
}
// The quietened NaN of a two-operand operation: the greater key wins, b on
// a tie.
uint64_t nan2(const Layout &l, uint64_t a, uint64_t b)
{
    // At least one operand must be a NaN; with none, the last line would return b with its quiet
    // bit forced on.
    bool na = is_nan(l, a), nb = is_nan(l, b);
    // Keys are compared after quietening, so a signalling and a quiet NaN with the same payload
    // tie. Equal keys mean equal quietened patterns, hence the choice on a tie does not show in
    // the result.
    if (na && nb)
        return ukey(l, quiet(l, b)) < ukey(l, quiet(l, a)) ? quiet(l, a) : quiet(l, b);
    return quiet(l, na ? a : b);
}
uint64_t widen_nan(const Layout &from, const Layout &to, uint64_t x)
{
    // The sign is carried over by hand because it sits at a different bit in the two layouts.
    uint64_t sign = (x & from.sign()) ? to.sign() : 0;
    // The payload stays aligned to the top of the fraction. Binary16 0x7c01 to binary32 shifts 1
    // left by 13 places and gives 0x7fc02000, quiet bit included.
    return sign | inf(to) | quiet(to, 0) | ((x & from.frac_mask()) << (to.frac - from.frac));
}
uint64_t narrow_nan(const Layout &from, const Layout &to, uint64_t x)
{
    uint64_t sign = (x & from.sign()) ? to.sign() : 0;
    // Low payload bits that do not fit are dropped. The forced quiet bit keeps the result a NaN
    // even when nothing of the payload survives: binary32 0x7f800001 becomes binary16 0x7e00,
    // where exponent and shifted payload alone would read as infinity.
    return sign | inf(to) | quiet(to, 0) | ((x & from.frac_mask()) >> (from.frac - to.frac));
}
bool is_zero(const Layout &l, uint64_t x)
{
    // Both zeros count, as the sign bit is masked off; is_inf below treats the sign the same way.
    return (x & (l.sign() - 1)) == 0;
}
bool is_inf(const Layout &l, uint64_t x)
{
    return (x & (l.sign() - 1)) == inf(l);
}
bool invalid_product(const Layout &l, uint64_t a, uint64_t b)
{
    // Infinity times zero in either order and with either sign. NaN operands match neither test,
    // so callers have to deal with them beforehand.
    return (is_inf(l, a) && is_zero(l, b)) || (is_zero(l, a) && is_inf(l, b));
}

// ---- Reporting

struct Mismatches {
    // Atomic because every_value and half_pairs share one Mismatches among their worker threads.
    std::atomic<uint64_t> count{0};
    void add(const char *what, int mode, std::initializer_list<uint64_t> operands, uint64_t got, uint64_t want)
    {
        // Failures after the tenth are counted but not printed, so a broken operation does not
        // flood the log with millions of lines. The post-increment gives each caller its own
        // number, which keeps the limit exact across threads.
        if (count++ >= 10)
            return;
        std::ostringstream os;
        // The mode is written before std::hex takes effect; the operands and both results that
        // follow come out in hexadecimal.
        os << what << " mode " << mode << std::hex << " operands";
        for (uint64_t o : operands)
            os << " 0x" << o;
        os << ": got 0x" << got << ", want 0x" << want;
        ADD_FAILURE() << os.str();
    }
};

// The expected pattern: the reference's, or the rule's NaN when the
// reference is a NaN.
uint64_t judge(const Layout *result, uint64_t reference, const std::function<uint64_t()> &nan_rule)
{
    // A null layout marks an integer result, which is taken as it stands. The integer -1 is
    // 0xffffffff as a 32-bit pattern and would otherwise be mistaken for a binary32 NaN. The rule
    // is a callable so that it runs just for NaN references.
    return result != nullptr && is_nan(*result, reference) ? nan_rule() : reference;
}

// ---- Host comparisons in batches

const size_t batch = 4096;

// Operand patterns held as three parallel arrays, with narrower formats in the low bits of 64-bit
// elements. Unary operations leave b and c unused.
struct Operands {
    std::vector<uint64_t> a, b, c;
    explicit Operands(size_t n) : a(n), b(n), c(n) {}
};

// Generates `count` operand triples in batches with `gen`, then compares
// `soft` with `host` (which fills r for one mode) in modes 0 to 3.
void host_compare(const char *what, uint64_t seed, uint64_t count, const Layout *result,
                  const std::function<void(Rng &, uint64_t *, uint64_t *, uint64_t *)> &gen,
                  const std::function<void(int, size_t, const Operands &, std::vector<uint64_t> &)> &host,
                  const std::function<uint64_t(int, uint64_t, uint64_t, uint64_t)> &soft,
                  const std::function<uint64_t(uint64_t, uint64_t, uint64_t)> &nan_rule)
{
    // The generator starts from the fixed seed given by the test, and one sequence of operands
    // serves the whole call. Changing a seed or the number of draws in `gen` changes every later
    // operand.
    Rng rng(seed);
    Operands ops(batch);
    std::vector<uint64_t> r(batch);
    Mismatches bad;
    for (uint64_t done = 0; done < count; done += batch) {
        // The last round may be short; entries of the vectors beyond n still hold the previous
        // batch and must not be read.
        size_t n = (size_t)std::min<uint64_t>(batch, count - done);
        for (size_t i = 0; i < n; i++)
            gen(rng, &ops.a[i], &ops.b[i], &ops.c[i]);
        // The four modes reuse the same operands, so a mismatch in one mode can be compared
        // directly with the others.
        for (int mode = 0; mode < 4; mode++) {
            // The host runs the whole batch in one mode before the library is called, so the mode
            // is handed over once per batch and not once per operand.
            host(mode, n, ops, r);
            for (size_t i = 0; i < n; i++) {
                uint64_t a = ops.a[i], b = ops.b[i], c = ops.c[i];
                // The host's own NaN payload is discarded here: only the fact that the result is a
                // NaN counts, and the library must then match the restated rule bit for bit.
                uint64_t want = judge(result, r[i], [&] { return nan_rule(a, b, c); });
                uint64_t got = soft(mode, a, b, c);
                if (got != want)
                    bad.add(what, mode, {a, b, c}, got, want);
            }
        }
    }
    // This check fails the test even when the mismatches went beyond the ten that were printed,
    // and it states their full number.
    EXPECT_EQ(bad.count.load(), 0u) << what;
}

// Adapters from the pattern vectors to the host's typed batches.
std::function<void(int, size_t, const Operands &, std::vector<uint64_t> &)> host32(lirref::HostOp op)
{
    // `op` is captured by value because the returned function outlives this call.
    return [op](int mode, size_t n, const Operands &o, std::vector<uint64_t> &r) {
        std::vector<uint32_t> a(n), b(n), c(n), out(n);
        for (size_t i = 0; i < n; i++) {
            // The patterns are copied to 32-bit arrays for the host call and zero-extended on the
            // way back. The upper half of r[i] is therefore zero, and a `soft` callback has to
            // return its 32-bit result zero-extended too.
            a[i] = (uint32_t)o.a[i];
            b[i] = (uint32_t)o.b[i];
            c[i] = (uint32_t)o.c[i];
        }
        lirref::host_f32(op, mode, n, a.data(), b.data(), c.data(), out.data());
        for (size_t i = 0; i < n; i++)
            r[i] = out[i];
    };
}

std::function<void(int, size_t, const Operands &, std::vector<uint64_t> &)> host64(lirref::HostOp op)
{
    // The vectors already have the width host_f64 takes, so no copies are made. The third operand
    // is not passed on, which is why the fused binary64 form is checked against MPFR instead.
    return [op](int mode, size_t n, const Operands &o, std::vector<uint64_t> &r) {
        // The two conversions go to a separate entry point. Its 64-bit arrays hold binary32
        // patterns on one side, in the input for widening and in the output for narrowing.
        if (op == lirref::HOST_NARROW || op == lirref::HOST_WIDEN)
            lirref::host_convert(op, mode, n, o.a.data(), r.data());
        else
            lirref::host_f64(op, mode, n, o.a.data(), o.b.data(), r.data());
    };
}

// Operand generators.
std::function<void(Rng &, uint64_t *, uint64_t *, uint64_t *)> gen_float(const Layout &l)
{
    // b is drawn in relation to a, and c half of the time as well, because independent random
    // operands would seldom meet in cancellation or alignment cases. The layout is captured by
    // value, as the function outlives the reference.
    return [l](Rng &r, uint64_t *a, uint64_t *b, uint64_t *c) {
        *a = lirops::operand(r, l);
        *b = lirops::partner(r, l, *a);
        *c = r.below(2) ? lirops::operand(r, l) : lirops::partner(r, l, *a);
    };
}

// Integers with a random number of leading zeros, often with a tie in the
// bits a conversion drops.
std::function<void(Rng &, uint64_t *, uint64_t *, uint64_t *)> gen_integer(int width, int kept)
{
    return [width, kept](Rng &r, uint64_t *a, uint64_t *b, uint64_t *c) {
        uint64_t v = r.next();
        // The shift count lies in 0 to width - 1, so the shift of v below stays defined.
        int lz = (int)r.below(width);
        // Zero is left out because filling the vacated bits with ones would then shift by 64,
        // which is undefined. For 64-bit integers the fill turns leading zeros into leading ones,
        // giving negative numbers of small magnitude.
        if (lz)
            v = (v >> lz) | (r.below(2) ? 0 : ~0ull << (64 - lz)); // negatives too
        if (r.below(3) == 0) {
            // Number of low bits that do not fit in `kept` significant bits. For width 64, kept 53
            // and lz 3 it is 8: the low eight bits are replaced by 0x80, exactly half a unit of
            // the last kept place when bit 60 is the leading one. From lz 11 on nothing is
            // dropped.
            int drop = width - lz - kept;
            if (drop > 0)
                v = (v & ~((1ull << drop) - 1)) | (1ull << (drop - 1));
        }
        // Width 64 needs no mask, and 1ull << 64 would be undefined.
        if (width < 64)
            v &= (1ull << width) - 1;
        *a = v;
        *b = *c = 0;
    };
}

// binary64 values around the binary32 range, ties in the dropped bits.
void gen_narrowing(Rng &r, uint64_t *a, uint64_t *b, uint64_t *c)
{
    uint64_t x = lirops::operand(r, L64);
    // Biased exponents 863 to 1162, that is 2^-160 to 2^139. This reaches below the smallest
    // binary32 subnormal, 2^-149, and beyond the overflow limit, 2^128.
    uint64_t e = 1023 - 160 + r.below(300);
    // Two of the four cases keep the general operand drawn above, so zeros, infinities and NaNs
    // still occur.
    switch (r.below(4)) {
    case 0:
        x = L64.make(r.next() & 1, e, r.next());
        break;
    case 1:
        // Narrowing drops 52 - 23 = 29 fraction bits. Clearing them and setting bit 28 leaves
        // exactly half a unit, a tie wherever the binary32 result is normal.
        x = L64.make(r.next() & 1, e, (r.next() & ~((1ull << 29) - 1)) | (1ull << 28));
        break;
    default:
        break;
    }
    *a = x;
    *b = *c = 0;
}

// Values around integers: halves, exponents near the integer widths.
std::function<void(Rng &, uint64_t *, uint64_t *, uint64_t *)> gen_rounding(const Layout &l, int int_width)
{
    return [l, int_width](Rng &r, uint64_t *a, uint64_t *b, uint64_t *c) {
        // Half of the maximum exponent rounded down is the bias: 255 >> 1 = 127 for binary32.
        uint64_t bias = l.exp_max() >> 1;
        if (r.below(2)) {
            *a = lirops::operand(r, l);
        } else {
            // Exponents run from 2^-3 to 2^(int_width + 2), so values below one half, ordinary
            // integers and values past the integer range all come up. For int_width 32 the largest
            // is 2^34. The unsigned conversions pass 33 or 65 to reach one binade further.
            uint64_t e = bias - 3 + r.below(int_width + 6);
            *a = l.make(r.next() & 1, e, lirops::short_fraction(r, l, 1 + r.below(l.frac)));
        }
        *b = *c = 0;
    };
}

uint64_t f32_bits(uint64_t x)
{
    // Drops the scale factor that gen_scaled keeps in the upper half of c.
    return x & 0xffffffffu;
}

// ---- MPFR comparisons

// Every mode in `modes`, `count` operands from `gen`; `reference` computes
// the expected pattern (NaN results judged by `nan_rule`) for one mode.
void mpfr_compare(const char *what, uint64_t seed, uint64_t count, std::initializer_list<int> modes,
                  const std::function<void(Rng &, uint64_t *, uint64_t *, uint64_t *)> &gen,
                  const std::function<uint64_t(int, uint64_t, uint64_t, uint64_t, bool *)> &reference,
                  const std::function<uint64_t(int, uint64_t, uint64_t, uint64_t)> &soft,
                  const std::function<uint64_t(uint64_t, uint64_t, uint64_t)> &nan_rule)
{
    // Unlike host_compare this works one operand triple at a time, since MPFR takes the rounding
    // as an argument and there is no mode to switch for a batch.
    Rng rng(seed);
    Mismatches bad;
    for (uint64_t i = 0; i < count; i++) {
        uint64_t a, b, c;
        gen(rng, &a, &b, &c);
        for (int mode : modes) {
            // NaN references arrive through this flag and not as a pattern, so no layout is needed
            // and an integer result cannot be confused with a NaN.
            bool nan = false;
            uint64_t want = reference(mode, a, b, c, &nan);
            // The value returned together with the flag is ignored and replaced by the rule's
            // pattern.
            if (nan)
                want = nan_rule(a, b, c);
            uint64_t got = soft(mode, a, b, c);
            if (got != want)
                bad.add(what, mode, {a, b, c}, got, want);
        }
    }
    EXPECT_EQ(bad.count.load(), 0u) << what;
}

mpfr_ptr load(int i, const Format &f, uint64_t bits)
{
    // `i` selects one of the reusable scratch variables. Operands that are needed at the same time
    // must use different slots, or the later load overwrites the earlier one.
    mpfr_ptr x = lirref::scratch(i);
    lirref::mpfr_from_bits(x, f, bits);
    return x;
}

// a + b, a x b, a x b + c on operands of format `in`, rounded to `out`.
std::function<uint64_t(int, uint64_t, uint64_t, uint64_t, bool *)> mpfr_add(const Format &in, const Format &out)
{
    // Input and output formats are separate so that one reference covers sums rounded straight to
    // a narrower format. The lambda hands back MPFR's ternary value, the sign of the rounding
    // error, along with the rounded result.
    return [in, out](int mode, uint64_t a, uint64_t b, uint64_t, bool *nan) {
        mpfr_ptr x = load(0, in, a), y = load(1, in, b);
        // The inner four-argument call finds MPFR's own function through its argument types,
        // although this helper has the same name and hides it from ordinary lookup. The other
        // wrappers named after MPFR functions work the same way.
        return lirref::round_to_format(
            out, mode, [=](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_add(r, x, y, rnd); }, nan);
    };
}

std::function<uint64_t(int, uint64_t, uint64_t, uint64_t, bool *)> mpfr_mul(const Format &in, const Format &out)
{
    return [in, out](int mode, uint64_t a, uint64_t b, uint64_t, bool *nan) {
        mpfr_ptr x = load(0, in, a), y = load(1, in, b);
        return lirref::round_to_format(
            out, mode, [=](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_mul(r, x, y, rnd); }, nan);
    };
}

// The binary64 product: rounded to odd, a product below a quarter of the
// smallest subnormal is the signed zero, as the unit's subnormal shift holds
// 64 bits only.
std::function<uint64_t(int, uint64_t, uint64_t, uint64_t, bool *)> mpfr_mul_double()
{
    // The general product reference supplies the value; the code below replaces it in a single
    // case.
    auto rounded = mpfr_mul(DOUBLE, DOUBLE);
    return [rounded](int mode, uint64_t a, uint64_t b, uint64_t c, bool *nan) {
        uint64_t want = rounded(mode, a, b, c, nan);
        // Modes other than round to odd follow the plain reference, and a NaN is left to the
        // caller's rule.
        if (mode != 5 || *nan)
            return want;
        // The operands are loaded again because the reference call above has used the scratch
        // slots; the product goes to slot 3, apart from both.
        mpfr_ptr x = load(0, DOUBLE, a), y = load(1, DOUBLE, b), p = lirref::scratch(3);
        mpfr_mul(p, x, y, MPFR_RNDN); // exact in 256 bits
        mpfr_abs(p, p, MPFR_RNDN);
        // The smallest subnormal is 2^-1074, a quarter of it 2^-1076. For 2^-600 x 2^-600 =
        // 2^-1200 plain rounding to odd would give pattern 1, and here the signed zero is
        // expected. The comparison is strict, so a product of exactly 2^-1076 keeps the rounded
        // value. mpfr_regular_p excludes exact zeros and infinities.
        if (mpfr_regular_p(p) && mpfr_cmp_ui_2exp(p, 1, -1076) < 0)
            return (a ^ b) & L64.sign();
        return want;
    };
}

std::function<uint64_t(int, uint64_t, uint64_t, uint64_t, bool *)> mpfr_div(const Format &f)
{
    return [f](int mode, uint64_t a, uint64_t b, uint64_t, bool *nan) {
        // One format serves operands and quotient. 0/0 and infinity/infinity come out as NaNs
        // through the flag, while a finite nonzero number over zero is an infinity and is compared
        // as a pattern.
        mpfr_ptr x = load(0, f, a), y = load(1, f, b);
        return lirref::round_to_format(
            f, mode, [=](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_div(r, x, y, rnd); }, nan);
    };
}

std::function<uint64_t(int, uint64_t, uint64_t, uint64_t, bool *)> mpfr_fma(const Format &f)
{
    return [f](int mode, uint64_t a, uint64_t b, uint64_t c, bool *nan) {
        // Three slots are live at once. mpfr_fma rounds a x b + c once, which a product followed
        // by a sum in the target format would not do.
        mpfr_ptr x = load(0, f, a), y = load(1, f, b), z = load(2, f, c);
        return lirref::round_to_format(
            f, mode, [=](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_fma(r, x, y, z, rnd); }, nan);
    };
}

// x rounded to format `out` (narrowing or exact widening).
std::function<uint64_t(int, uint64_t, uint64_t, uint64_t, bool *)> mpfr_convert(const Format &in, const Format &out)
{
    // Setting one variable from another is the rounding step here; b and c are ignored.
    return [in, out](int mode, uint64_t a, uint64_t, uint64_t, bool *nan) {
        mpfr_ptr x = load(0, in, a);
        return lirref::round_to_format(
            out, mode, [=](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_set(r, x, rnd); }, nan);
    };
}

// Indexed by the library's mode number: 0 up, 1 down, 2 toward zero, 3 nearest with ties to even,
// 4 nearest with ties away. There is no entry for 5, so the references that use this table must
// not be run rounded to odd.
const mpfr_rnd_t integral_modes[5] = {MPFR_RNDU, MPFR_RNDD, MPFR_RNDZ, MPFR_RNDN, MPFR_RNDNA};

// Integral value in the same format (exact once rounded).
std::function<uint64_t(int, uint64_t, uint64_t, uint64_t, bool *)> mpfr_round_int(const Format &f)
{
    return [f](int mode, uint64_t a, uint64_t, uint64_t, bool *nan) {
        mpfr_ptr x = load(0, f, a), t = lirref::scratch(1);
        *nan = mpfr_nan_p(x) != 0;
        // A NaN leaves before the rounding; the caller then applies its rule, which quietens the
        // operand.
        if (*nan)
            return (uint64_t)0;
        // For 2.5 modes 0 to 4 give 3, 2, 2, 2 and 3.
        mpfr_rint(t, x, integral_modes[mode]);
        return lirref::bits_of(f, t);
    };
}

// Saturated integer of `width` bits, signed or not; NaN gives 0.
std::function<uint64_t(int, uint64_t, uint64_t, uint64_t, bool *)> mpfr_to_integer(const Format &f, int width,
                                                                                   bool is_unsigned)
{
    return [=](int mode, uint64_t a, uint64_t, uint64_t, bool *nan) {
        *nan = false;
        // The flag is cleared first and stays clear: a NaN operand has the defined integer result
        // 0, so tests pass no_nan as their rule.
        mpfr_ptr x = load(0, f, a), t = lirref::scratch(1);
        if (mpfr_nan_p(x))
            return (uint64_t)0;
        // Width 64 is separate because shifting by 64 is undefined.
        uint64_t mask_w = width == 64 ? ~0ull : (1ull << width) - 1;
        if (is_unsigned) {
            // Negative values, negative zero and negative infinity give 0 before the mode matters.
            // After this point the value is non-negative.
            if (mpfr_signbit(x))
                return (uint64_t)0;
            mpfr_rint(t, x, integral_modes[mode]);
            // Checked on the rounded value, so a number that rounding lifts to 2^width saturates
            // as well. Positive infinity is caught here too, before the conversion to an integer.
            if (mpfr_cmp_ui_2exp(t, 1, width) >= 0)
                return mask_w;
            return (uint64_t)mpfr_get_uj(t, MPFR_RNDZ);
        }
        mpfr_rint(t, x, integral_modes[mode]);
        // For width 16 anything that rounds to 32768 or more becomes 0x7fff.
        if (mpfr_cmp_ui_2exp(t, 1, width - 1) >= 0)
            return (uint64_t)((1ull << (width - 1)) - 1);
        // The lower limit is itself representable, so including equality does not alter its
        // result: for width 16 both -32768 and anything below give 0x8000.
        if (mpfr_cmp_si_2exp(t, -1, width - 1) <= 0)
            return (uint64_t)1 << (width - 1);
        // The value is integral and in range by now, so the conversion is exact. The mask removes
        // the sign extension: -1 at width 32 is returned as 0xffffffff, the form in which the
        // tests present the library's result.
        return (uint64_t)(intmax_t)mpfr_get_sj(t, MPFR_RNDZ) & mask_w;
    };
}

// Integer of `width` bits (signed or not) rounded to the format.
std::function<uint64_t(int, uint64_t, uint64_t, uint64_t, bool *)> mpfr_from_integer(const Format &f, int width,
                                                                                     bool is_unsigned)
{
    return [=](int mode, uint64_t a, uint64_t, uint64_t, bool *nan) {
        // The integer is stored exactly first; the one rounding happens in round_to_format. For
        // the unsigned case `a` must already be below 2^width, as the operand generators ensure.
        // For the signed one the shifts copy bit width - 1 upward, so 0x8000 at width 16 is read
        // as -32768.
        mpfr_ptr x = lirref::scratch(0);
        if (is_unsigned)
            mpfr_set_uj(x, a, MPFR_RNDN);
        else
            mpfr_set_sj(x, width == 64 ? (int64_t)a : (int64_t)(a << (64 - width)) >> (64 - width), MPFR_RNDN);
        return lirref::round_to_format(
            f, mode, [=](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_set(r, x, rnd); }, nan);
    };
}

uint64_t no_nan(uint64_t, uint64_t, uint64_t)
{
    // Installed where a NaN cannot occur. Recording a failure matters because the returned 0 could
    // happen to equal the library's answer.
    ADD_FAILURE() << "unexpected NaN reference";
    return 0;
}

// ---- NaN rules of the operations under test

std::function<uint64_t(uint64_t, uint64_t, uint64_t)> add_nan(const Layout &l, uint64_t payload, bool subtract)
{
    return [=](uint64_t a, uint64_t b, uint64_t) {
        // The library has one addition and subtracts by flipping b's sign, so a NaN in b changes
        // sign as well: b = 0x7fc00001 is expected back as 0xffc00001. The flag must be set
        // exactly where the test negates b.
        if (subtract)
            b ^= l.sign();
        if (is_nan(l, a) || is_nan(l, b))
            return nan2(l, a, b);
        // With no NaN among the operands, the invalid case is a sum of opposite infinities.
        return default_nan(l, payload);
    };
}

uint64_t f32_mul_nan(uint64_t a, uint64_t b, uint64_t)
{
    // The made NaN is positive whatever the operand signs, unlike the binary64 product below.
    return (is_nan(L32, a) || is_nan(L32, b)) ? nan2(L32, a, b) : default_nan(L32, 0x123);
}

uint64_t f64_mul_nan(uint64_t a, uint64_t b, uint64_t)
{
    if (is_nan(L64, a) || is_nan(L64, b))
        return nan2(L64, a, b);
    // The made NaN takes the sign a product would have: negative infinity times positive zero
    // gives a negative NaN. Division shares this rule for 0/0 and infinity/infinity.
    return default_nan(L64, 0x1234567) | ((a ^ b) & L64.sign());
}

// The NaN of a fused form from its operands (a NaN among them).
uint64_t fma_operand_nan(uint64_t a, uint64_t b, uint64_t c)
{
    bool nab = is_nan(L32, a) || is_nan(L32, b);
    uint64_t qc = quiet(L32, c);
    // The caller guarantees a NaN somewhere, so if neither factor is one it must be c.
    if (!nab)
        return qc;
    uint64_t w = nan2(L32, a, b);
    if (!is_nan(L32, c))
        return w;
    // The factors are settled first and the winner then meets c. c is taken on equal keys, which
    // again means equal patterns.
    return ukey(L32, w) > ukey(L32, qc) ? w : qc;
}

// Two different payloads, so a result that carries the wrong one is reported as a mismatch.
const uint32_t PRODUCT_PAYLOAD = 0x1357, SUM_PAYLOAD = 0x2468;

// A NaN of a fused form made from numbers: infinity times zero carries the
// product payload, opposite infinities the sum payload.
uint64_t fma_made_nan(uint64_t a, uint64_t b)
{
    return default_nan(L32, invalid_product(L32, a, b) ? PRODUCT_PAYLOAD : SUM_PAYLOAD);
}

uint64_t fma_nan(uint64_t a, uint64_t b, uint64_t c)
{
    // Operand NaNs come before invalid operations: infinity times zero plus a NaN c gives c's NaN,
    // not the product payload.
    if (is_nan(L32, a) || is_nan(L32, b) || is_nan(L32, c))
        return fma_operand_nan(a, b, c);
    return fma_made_nan(a, b);
}

uint64_t quiet_nan32(uint64_t a, uint64_t, uint64_t)
{
    // Rule for unary operations, and for ldexp, where the second argument holds the scale factor:
    // the operand comes back with sign and payload kept and the quiet bit set.
    return quiet(L32, a);
}
uint64_t quiet_nan64(uint64_t a, uint64_t, uint64_t)
{
    return quiet(L64, a);
}
uint64_t quiet_nan16(uint64_t a, uint64_t, uint64_t)
{
    return quiet(L16, a);
}

// ---- binary32 and binary64 against the host

TEST(LirDiffHost, SingleArithmetic)
{
    host_compare(
        "f32_add", 11, host_count, &L32, gen_float(L32), host32(lirref::HOST_ADD),
        [](int m, uint64_t a, uint64_t b, uint64_t) { return softfloat_f32_add((uint32_t)a, (uint32_t)b, m, 0x123); },
        add_nan(L32, 0x123, false));
    // The host performs a true subtraction while the library adds b with its sign flipped, so the
    // two sides reach the same result by different routes.
    host_compare(
        "f32_add as subtraction", 12, host_count, &L32, gen_float(L32), host32(lirref::HOST_SUB),
        [](int m, uint64_t a, uint64_t b, uint64_t) {
            return softfloat_f32_add((uint32_t)a, (uint32_t)b ^ 0x80000000u, m, 0x123);
        },
        add_nan(L32, 0x123, true));
    host_compare(
        "f32 multiplication", 13, host_count, &L32, gen_float(L32), host32(lirref::HOST_MUL),
        [](int m, uint64_t a, uint64_t b, uint64_t) {
            // The product is formed in binary64, where 24-bit by 24-bit significands fit exactly,
            // so the narrowing is the one rounding. The payload is passed shifted left by 29
            // because narrowing drops 29 bits, which brings it back to 0x123.
            return softfloat_f64_to_f32(softfloat_f32_mul_to_f64((uint32_t)a, (uint32_t)b, 0x123ull << 29), m);
        },
        f32_mul_nan);
    host_compare(
        "f32_fma", 14, host_count, &L32, gen_float(L32), host32(lirref::HOST_FMA),
        [](int m, uint64_t a, uint64_t b, uint64_t c) {
            return softfloat_f32_fma((uint32_t)a, (uint32_t)b, (uint32_t)c, m, PRODUCT_PAYLOAD, SUM_PAYLOAD);
        },
        fma_nan);
}

// The payload 0x1234567 is repeated in each call and in the NaN rules; the two must be changed
// together.
TEST(LirDiffHost, DoubleArithmetic)
{
    host_compare(
        "f64_add", 21, host_count, &L64, gen_float(L64), host64(lirref::HOST_ADD),
        [](int m, uint64_t a, uint64_t b, uint64_t) { return softfloat_f64_add(a, b, m, 0x1234567); },
        add_nan(L64, 0x1234567, false));
    host_compare(
        "f64_add as subtraction", 22, host_count, &L64, gen_float(L64), host64(lirref::HOST_SUB),
        [](int m, uint64_t a, uint64_t b, uint64_t) { return softfloat_f64_add(a, b ^ L64.sign(), m, 0x1234567); },
        add_nan(L64, 0x1234567, true));
    host_compare(
        "f64_mul", 23, host_count, &L64, gen_float(L64), host64(lirref::HOST_MUL),
        [](int m, uint64_t a, uint64_t b, uint64_t) { return softfloat_f64_mul(a, b, m, 0x1234567); }, f64_mul_nan);
    host_compare(
        "f64_div", 24, host_count, &L64, gen_float(L64), host64(lirref::HOST_DIV),
        [](int m, uint64_t a, uint64_t b, uint64_t) { return softfloat_f64_div(a, b, m, 0x1234567); }, f64_mul_nan);
}

TEST(LirDiffHost, SingleConversions)
{
    const uint64_t n = host_count;
    // Integer results are never NaNs: no layout to judge them by.
    host_compare(
        "f64_to_f32", 31, n, &L32, gen_narrowing, host64(lirref::HOST_NARROW),
        [](int m, uint64_t a, uint64_t, uint64_t) { return softfloat_f64_to_f32(a, m); },
        [](uint64_t a, uint64_t, uint64_t) { return narrow_nan(L64, L32, a); });
    // Widening is exact, so the library takes no mode and its one answer has to equal the host's
    // in all four.
    host_compare(
        "f32_to_f64", 32, n, &L64, gen_float(L32), host64(lirref::HOST_WIDEN),
        [](int, uint64_t a, uint64_t, uint64_t) { return softfloat_f32_to_f64((uint32_t)a); },
        [](uint64_t a, uint64_t, uint64_t) { return widen_nan(L32, L64, a); });
    host_compare(
        "f32_round_to_int", 33, n, &L32, gen_rounding(L32, 24), host32(lirref::HOST_ROUND_INT),
        [](int m, uint64_t a, uint64_t, uint64_t) { return softfloat_f32_round_to_int((uint32_t)a, m); }, quiet_nan32);
    // The detour through uint32_t prevents sign extension: -1 must be returned as 0xffffffff to
    // equal the zero-extended host result. The null layout keeps such patterns from being judged
    // as NaNs.
    host_compare(
        "f32_to_i32", 35, n, nullptr, gen_rounding(L32, 32), host32(lirref::HOST_TO_INT),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)(uint32_t)softfloat_f32_to_i32((uint32_t)a, m); },
        no_nan);
    host_compare(
        "f32_to_u32", 36, n, nullptr, gen_rounding(L32, 33), host32(lirref::HOST_TO_UINT),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f32_to_u32((uint32_t)a, m); }, no_nan);
    // 24 is the binary32 significand width, used by the generator to find the bits that the
    // conversion drops.
    host_compare(
        "i32_to_f32", 39, n, &L32, gen_integer(32, 24), host32(lirref::HOST_FROM_INT),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_i32_to_f32((int32_t)a, m); }, no_nan);
    host_compare(
        "u32_to_f32", 40, n, &L32, gen_integer(32, 24), host32(lirref::HOST_FROM_UINT),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_u32_to_f32((uint32_t)a, m); }, no_nan);
}

// Same scheme as the binary32 conversions, with 53 significant bits and 64-bit integers. The
// results fill the whole comparison word, so zero-extension is not a concern here.
TEST(LirDiffHost, DoubleConversions)
{
    const uint64_t n = host_count;
    host_compare(
        "f64_round_to_int", 34, n, &L64, gen_rounding(L64, 53), host64(lirref::HOST_ROUND_INT),
        [](int m, uint64_t a, uint64_t, uint64_t) { return softfloat_f64_round_to_int(a, m); }, quiet_nan64);
    host_compare(
        "f64_to_i64", 37, n, nullptr, gen_rounding(L64, 64), host64(lirref::HOST_TO_INT),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f64_to_i64(a, m); }, no_nan);
    host_compare(
        "f64_to_u64", 38, n, nullptr, gen_rounding(L64, 65), host64(lirref::HOST_TO_UINT),
        [](int m, uint64_t a, uint64_t, uint64_t) { return softfloat_f64_to_u64(a, m); }, no_nan);
    host_compare(
        "i64_to_f64", 41, n, &L64, gen_integer(64, 53), host64(lirref::HOST_FROM_INT),
        [](int m, uint64_t a, uint64_t, uint64_t) { return softfloat_i64_to_f64((int64_t)a, m); }, no_nan);
    host_compare(
        "u64_to_f64", 42, n, &L64, gen_integer(64, 53), host64(lirref::HOST_FROM_UINT),
        [](int m, uint64_t a, uint64_t, uint64_t) { return softfloat_u64_to_f64(a, m); }, no_nan);
}

// Comparisons and minimum/maximum do not depend on the mode; the host's
// ordered comparisons decide them, zeros and NaNs by their rules.
template <class T, class U> T as(U u)
{
    T t;
    // memcpy reads the bits without breaking the aliasing rules. T and U must have the same size,
    // since sizeof t bytes are copied from u.
    memcpy(&t, &u, sizeof t);
    return t;
}

// T is the host type that decides the order and U the unsigned type holding its pattern. The
// library's predicates are compared with a bool, so they must return exactly 0 or 1; another
// nonzero value counts as a mismatch.
template <class T, class U>
void compare_ordering(const Layout &l, uint64_t seed, uint64_t count, int (*eq)(U, U), int (*lt)(U, U), int (*le)(U, U),
                      U (*min)(U, U), U (*max)(U, U))
{
    Rng rng(seed);
    Mismatches bad;
    auto gen = gen_float(l);
    for (uint64_t i = 0; i < count; i++) {
        uint64_t a64, b64, c64;
        gen(rng, &a64, &b64, &c64);
        // One pair in eight is made identical, so equality is tested often, including a NaN
        // against itself, which must compare unequal.
        if (rng.below(8) == 0)
            b64 = a64;
        U a = (U)a64, b = (U)b64;
        T x = as<T>(a), y = as<T>(b);
        // Host comparisons with a NaN are false, so this and the two checks below need no separate
        // NaN case.
        if (eq(a, b) != (x == y))
            bad.add("eq", 0, {a, b}, eq(a, b), x == y);
        if (lt(a, b) != (x < y))
            bad.add("lt", 0, {a, b}, lt(a, b), x < y);
        if (le(a, b) != (x <= y))
            bad.add("le", 0, {a, b}, le(a, b), x <= y);
        U want_min, want_max;
        if (is_nan(l, a) || is_nan(l, b)) {
            want_min = want_max = (U)nan2(l, a, b);
        } else if (x == 0 && y == 0) {
            // Minimum prefers the negative zero and maximum the positive one: for a = -0 and b =
            // +0 the results are a and b. With equal signs both branches give the same pattern.
            want_min = (a & l.sign()) ? a : b;
            want_max = (b & l.sign()) ? a : b;
        } else {
            // If x equals y here, both are the same nonzero number with the same pattern, so it
            // does not matter which operand is returned.
            want_min = x < y ? a : b;
            want_max = y < x ? a : b;
        }
        if (min(a, b) != want_min)
            bad.add("min", 0, {a, b}, min(a, b), want_min);
        if (max(a, b) != want_max)
            bad.add("max", 0, {a, b}, max(a, b), want_max);
    }
    EXPECT_EQ(bad.count.load(), 0u);
}

TEST(LirDiffHost, Comparisons)
{
    compare_ordering<float, uint32_t>(L32, 51, host_count, softfloat_f32_eq, softfloat_f32_lt, softfloat_f32_le,
                                      softfloat_f32_min, softfloat_f32_max);
    compare_ordering<double, uint64_t>(L64, 52, host_count, softfloat_f64_eq, softfloat_f64_lt, softfloat_f64_le,
                                       softfloat_f64_min, softfloat_f64_max);
    // The total order: sign and magnitude read as a signed number, NaNs
    // included.
    Rng rng(53);
    Mismatches bad;
    auto gen = gen_float(L32);
    // Negative patterns map to minus their magnitude minus one, which keeps the zeros apart: -0
    // gives -1 and +0 gives 0. Negative NaNs end up below negative infinity and positive NaNs
    // above positive infinity.
    auto total = [](uint32_t x) { return (x >> 31) ? -(int64_t)(x & 0x7fffffff) - 1 : (int64_t)x; };
    for (uint64_t i = 0; i < host_count; i++) {
        uint64_t a, b, c;
        gen(rng, &a, &b, &c);
        int want = total((uint32_t)a) <= total((uint32_t)b);
        // The result is a flag, so the reported "got" is simply the opposite of the expected
        // value.
        if (softfloat_f32_total_le((uint32_t)a, (uint32_t)b) != want)
            bad.add("total_le", 0, {a, b}, !want, want);
    }
    EXPECT_EQ(bad.count.load(), 0u);
}

// ---- MPFR: ties away, round to odd and the forms the host lacks

std::function<uint64_t(int, uint64_t, uint64_t, uint64_t)> soft_f32_add()
{
    // The payload 0x123 is fixed here and has to agree with the add_nan rule passed beside this
    // function.
    return
        [](int m, uint64_t a, uint64_t b, uint64_t) { return softfloat_f32_add((uint32_t)a, (uint32_t)b, m, 0x123); };
}

// Modes 0 to 3 are left to the host tests. Round to odd is requested for the addition alone; the
// other operations here run with ties away.
TEST(LirDiffMpfr, SingleAwayAndOdd)
{
    mpfr_compare("f32_add", 61, mpfr_count, {4, 5}, gen_float(L32), mpfr_add(SINGLE, SINGLE), soft_f32_add(),
                 add_nan(L32, 0x123, false));
    mpfr_compare(
        "f32 multiplication", 62, mpfr_count, {4}, gen_float(L32), mpfr_mul(SINGLE, SINGLE),
        [](int m, uint64_t a, uint64_t b, uint64_t) {
            return softfloat_f64_to_f32(softfloat_f32_mul_to_f64((uint32_t)a, (uint32_t)b, 0x123ull << 29), m);
        },
        f32_mul_nan);
    mpfr_compare(
        "f32_fma", 63, mpfr_count, {4}, gen_float(L32), mpfr_fma(SINGLE),
        [](int m, uint64_t a, uint64_t b, uint64_t c) {
            return softfloat_f32_fma((uint32_t)a, (uint32_t)b, (uint32_t)c, m, PRODUCT_PAYLOAD, SUM_PAYLOAD);
        },
        fma_nan);
    mpfr_compare(
        "f64_to_f32", 64, mpfr_count, {4}, gen_narrowing, mpfr_convert(DOUBLE, SINGLE),
        [](int m, uint64_t a, uint64_t, uint64_t) { return softfloat_f64_to_f32(a, m); },
        [](uint64_t a, uint64_t, uint64_t) { return narrow_nan(L64, L32, a); });
    mpfr_compare(
        "f32_round_to_int", 65, mpfr_count, {4}, gen_rounding(L32, 24), mpfr_round_int(SINGLE),
        [](int m, uint64_t a, uint64_t, uint64_t) { return softfloat_f32_round_to_int((uint32_t)a, m); }, quiet_nan32);
    mpfr_compare(
        "f32_to_i32", 66, mpfr_count, {4}, gen_rounding(L32, 32), mpfr_to_integer(SINGLE, 32, false),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)(uint32_t)softfloat_f32_to_i32((uint32_t)a, m); },
        no_nan);
    mpfr_compare(
        "f32_to_u32", 67, mpfr_count, {4}, gen_rounding(L32, 33), mpfr_to_integer(SINGLE, 32, true),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f32_to_u32((uint32_t)a, m); }, no_nan);
    mpfr_compare(
        "i32_to_f32", 68, mpfr_count, {4}, gen_integer(32, 24), mpfr_from_integer(SINGLE, 32, false),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_i32_to_f32((int32_t)a, m); }, no_nan);
    mpfr_compare(
        "u32_to_f32", 69, mpfr_count, {4}, gen_integer(32, 24), mpfr_from_integer(SINGLE, 32, true),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_u32_to_f32((uint32_t)a, m); }, no_nan);
}

// Addition and multiplication also run rounded to odd, and the product uses mpfr_mul_double for
// its special handling of tiny results.
TEST(LirDiffMpfr, DoubleAwayAndOdd)
{
    mpfr_compare(
        "f64_add", 71, mpfr_count, {4, 5}, gen_float(L64), mpfr_add(DOUBLE, DOUBLE),
        [](int m, uint64_t a, uint64_t b, uint64_t) { return softfloat_f64_add(a, b, m, 0x1234567); },
        add_nan(L64, 0x1234567, false));
    mpfr_compare(
        "f64_mul", 72, mpfr_count, {4, 5}, gen_float(L64), mpfr_mul_double(),
        [](int m, uint64_t a, uint64_t b, uint64_t) { return softfloat_f64_mul(a, b, m, 0x1234567); }, f64_mul_nan);
    mpfr_compare(
        "f64_div", 78, mpfr_count, {4}, gen_float(L64), mpfr_div(DOUBLE),
        [](int m, uint64_t a, uint64_t b, uint64_t) { return softfloat_f64_div(a, b, m, 0x1234567); }, f64_mul_nan);
    mpfr_compare(
        "f64_round_to_int", 73, mpfr_count, {4}, gen_rounding(L64, 53), mpfr_round_int(DOUBLE),
        [](int m, uint64_t a, uint64_t, uint64_t) { return softfloat_f64_round_to_int(a, m); }, quiet_nan64);
    mpfr_compare(
        "f64_to_i64", 74, mpfr_count, {4}, gen_rounding(L64, 64), mpfr_to_integer(DOUBLE, 64, false),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f64_to_i64(a, m); }, no_nan);
    mpfr_compare(
        "f64_to_u64", 75, mpfr_count, {4}, gen_rounding(L64, 65), mpfr_to_integer(DOUBLE, 64, true),
        [](int m, uint64_t a, uint64_t, uint64_t) { return softfloat_f64_to_u64(a, m); }, no_nan);
    mpfr_compare(
        "i64_to_f64", 76, mpfr_count, {4}, gen_integer(64, 53), mpfr_from_integer(DOUBLE, 64, false),
        [](int m, uint64_t a, uint64_t, uint64_t) { return softfloat_i64_to_f64((int64_t)a, m); }, no_nan);
    mpfr_compare(
        "u64_to_f64", 77, mpfr_count, {4}, gen_integer(64, 53), mpfr_from_integer(DOUBLE, 64, true),
        [](int m, uint64_t a, uint64_t, uint64_t) { return softfloat_u64_to_f64(a, m); }, no_nan);
}

// binary64 operands around the binary32 range, half of them pairs whose
// sum lands on binary32 ties.
void gen_double_pair(Rng &r, uint64_t *a, uint64_t *b, uint64_t *c)
{
    // Sets c as well; the b it stores is overwritten below.
    gen_narrowing(r, a, b, c);
    // A binary32 significand has 24 bits, so a power of two 24 places below a's exponent is half a
    // unit in the last place. For a = 1 the sum 1 + 2^-24 is a tie between 1 and 1 + 2^-23; the
    // offsets 25 and 26 fall short of it. A negative exponent is raised to 0, which makes b a
    // zero.
    int64_t e = (int64_t)((*a >> 52) & 0x7ff) - 24 - (int64_t)r.below(3);
    *b = r.below(2) ? lirops::partner(r, L64, *a) : L64.make(r.next() & 1, (uint64_t)std::max<int64_t>(e, 0), 0);
}

TEST(LirDiffMpfr, SumOfDoublesToSingle)
{
    // The sum must be rounded once, directly to binary32. Rounding to binary64 first could turn a
    // value just beside a tie into the tie itself and then round it the wrong way.
    mpfr_compare(
        "f64_add_to_f32", 81, mpfr_count, {0, 1, 2, 3, 4}, gen_double_pair, mpfr_add(DOUBLE, SINGLE),
        [](int m, uint64_t a, uint64_t b, uint64_t) { return (uint64_t)softfloat_f64_add_to_f32(a, b, m, 0x77); },
        [](uint64_t a, uint64_t b, uint64_t) {
            // The winning NaN is chosen on the binary64 patterns and narrowed afterwards. In the
            // other order, payloads that differ in their low 29 bits alone would look equal.
            if (is_nan(L64, a) || is_nan(L64, b))
                return narrow_nan(L64, L32, nan2(L64, a, b));
            return default_nan(L32, 0x77);
        });
}

// Scale factors for the scaled forms: small, near the binary32 limits, and
// beyond the clamp.
int32_t scale_of(Rng &r)
{
    // The list holds both limits of the clamp, the first values outside them and factors far
    // beyond. The other half of the draws lies in -20 to 20.
    static const int32_t big[] = {-100000, -513, -512, -300, -200, -150, 127, 150, 255, 300, 512, 513, 100000};
    return r.below(2) ? (int32_t)r.below(41) - 20 : big[r.below(sizeof big / sizeof big[0])];
}

int32_t clamped(int32_t n)
{
    // A nonzero binary32 product lies between 2^-298 and 2^256. At a factor of 512 it has
    // overflowed already and at -512 it is far below the smallest subnormal, so a larger factor
    // would not change the rounded result.
    return n < -512 ? -512 : n > 512 ? 512 : n;
}

// Operands a, b, c with the scale factor in the top 32 bits of c.
void gen_scaled(Rng &r, uint64_t *a, uint64_t *b, uint64_t *c)
{
    gen_float(L32)(r, a, b, c);
    // A quarter of the triples get a zero or an infinity as a, so that infinity times zero and
    // zero factors, which the zero_safe forms treat specially, come up often.
    if (r.below(4) == 0)
        *a = r.below(2) ? 0 : 0x7f800000u | (r.next() & 0x80000000u);
    *c |= (uint64_t)(uint32_t)scale_of(r) << 32;
}

int32_t scale(uint64_t c)
{
    // Inverse of the packing in gen_scaled; the conversion back to int32_t restores negative
    // factors.
    return (int32_t)(uint32_t)(c >> 32);
}

TEST(LirDiffMpfr, ScaledForms)
{
    const std::initializer_list<int> modes = {0, 1, 2, 3, 4};
    // Builds the reference for both product forms; they differ just in how infinity times zero is
    // answered.
    auto product = [](bool zero_safe) {
        return [zero_safe](int mode, uint64_t a, uint64_t b, uint64_t c, bool *nan) {
            // The zero_safe form returns the first operand unchanged, so infinity x 0 is infinity
            // and 0 x infinity is zero. The flag must be cleared here because round_to_format is
            // not reached.
            if (zero_safe && invalid_product(L32, a, b)) {
                *nan = false;
                return a;
            }
            mpfr_ptr x = load(0, SINGLE, a), y = load(1, SINGLE, b), p = lirref::scratch(2);
            mpfr_mul(p, x, y, MPFR_RNDN); // exact in 256 bits
            int32_t n = clamped(scale(c));
            // The product is held exactly, so multiplying by 2^n is the one place where rounding
            // happens, subnormal results included.
            return lirref::round_to_format(
                SINGLE, mode, [=](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_mul_2si(r, p, n, rnd); }, nan);
        };
    };
    // Serves both forms. In the zero_safe one, infinity times zero does not raise the flag, so a
    // NaN there stems from an operand.
    auto product_nan = [](uint64_t a, uint64_t b, uint64_t) {
        return (is_nan(L32, a) || is_nan(L32, b)) ? nan2(L32, a, b) : default_nan(L32, PRODUCT_PAYLOAD);
    };
    mpfr_compare(
        "f32_mul_scaled", 91, mpfr_count, modes, gen_scaled, product(false),
        [](int m, uint64_t a, uint64_t b, uint64_t c) {
            return (uint64_t)softfloat_f32_mul_scaled((uint32_t)a, (uint32_t)b, scale(c), m, PRODUCT_PAYLOAD);
        },
        product_nan);
    mpfr_compare(
        "f32_mul_zero_safe_scaled", 92, mpfr_count, modes, gen_scaled, product(true),
        [](int m, uint64_t a, uint64_t b, uint64_t c) {
            return (uint64_t)softfloat_f32_mul_zero_safe_scaled((uint32_t)a, (uint32_t)b, scale(c), m, PRODUCT_PAYLOAD);
        },
        product_nan);
    mpfr_compare(
        "f32_add_scaled", 93, mpfr_count, modes, gen_scaled,
        [](int mode, uint64_t a, uint64_t b, uint64_t c, bool *nan) {
            int32_t n = clamped(scale(c));
            mpfr_ptr x = load(0, SINGLE, a), y = load(1, SINGLE, b);
            // Scaling by a power of two just moves the exponent and is exact, so both operands can
            // be scaled in place before the one rounded addition.
            mpfr_mul_2si(x, x, n, MPFR_RNDN);
            mpfr_mul_2si(y, y, n, MPFR_RNDN);
            return lirref::round_to_format(
                SINGLE, mode, [=](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_add(r, x, y, rnd); }, nan);
        },
        [](int m, uint64_t a, uint64_t b, uint64_t c) {
            return (uint64_t)softfloat_f32_add_scaled((uint32_t)a, (uint32_t)b, scale(c), m, SUM_PAYLOAD);
        },
        [](uint64_t a, uint64_t b, uint64_t) {
            return (is_nan(L32, a) || is_nan(L32, b)) ? nan2(L32, a, b) : default_nan(L32, SUM_PAYLOAD);
        });
    auto fused = [](bool zero_safe) {
        return [zero_safe](int mode, uint64_t a, uint64_t b, uint64_t c, bool *nan) {
            // The factor has to be read before c is reduced to its binary32 pattern in the next
            // line.
            int32_t n = clamped(scale(c));
            uint64_t cc = f32_bits(c);
            // Replacing the factors by a signed zero and 1.0 takes infinity or a NaN in the other
            // factor out of the computation. The new a is computed from both old signs before b is
            // overwritten; the comma keeps that order.
            if (zero_safe && (is_zero(L32, a) || is_zero(L32, b)))
                a = (a ^ b) & L32.sign(), b = 0x3f800000; // the signed zero product
            else if (zero_safe && is_nan(L32, a) && is_nan(L32, b))
                b = 0x3f800000; // a + c
            mpfr_ptr x = load(0, SINGLE, a), y = load(1, SINGLE, b), z = load(2, SINGLE, cc);
            // One factor and the addend are scaled, not both factors, so the result is (a x b + c)
            // x 2^n. Scaling y as well would apply n twice to the product.
            mpfr_mul_2si(x, x, n, MPFR_RNDN);
            mpfr_mul_2si(z, z, n, MPFR_RNDN);
            return lirref::round_to_format(
                SINGLE, mode, [=](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_fma(r, x, y, z, rnd); }, nan);
        };
    };
    // The sum payload goes before the product payload here, the reverse of softfloat_f32_fma. The
    // zero_safe scaled form below takes them in the same order as this one.
    mpfr_compare(
        "f32_fma_scaled", 94, mpfr_count, modes, gen_scaled, fused(false),
        [](int m, uint64_t a, uint64_t b, uint64_t c) {
            return (uint64_t)softfloat_f32_fma_scaled((uint32_t)a, (uint32_t)b, (uint32_t)c, scale(c), m, SUM_PAYLOAD,
                                                      PRODUCT_PAYLOAD);
        },
        [](uint64_t a, uint64_t b, uint64_t c) {
            // The scale factor must be removed before the rule runs: quiet() keeps the upper 32
            // bits, and the expected pattern could then not match a 32-bit result.
            c = f32_bits(c);
            return fma_nan(a, b, c);
        });
    // pick_nan(x, y): y unless x is a NaN, x unless y is one, else the
    // operand whose quietened key is greater (y on a tie), unquietened.
    auto pick = [](uint64_t x, uint64_t y) {
        // Also the answer when neither is a NaN: y comes back. The operand is returned without its
        // quiet bit added, so the caller quietens the final choice.
        if (!is_nan(L32, x))
            return y;
        if (!is_nan(L32, y))
            return x;
        return ukey(L32, quiet(L32, y)) < ukey(L32, quiet(L32, x)) ? x : y;
    };
    mpfr_compare(
        "f32_fma_zero_safe_scaled", 95, mpfr_count, modes, gen_scaled, fused(true),
        [](int m, uint64_t a, uint64_t b, uint64_t c) {
            return (uint64_t)softfloat_f32_fma_zero_safe_scaled((uint32_t)a, (uint32_t)b, (uint32_t)c, scale(c), m,
                                                                SUM_PAYLOAD, PRODUCT_PAYLOAD);
        },
        [=](uint64_t a, uint64_t b, uint64_t c) {
            c = f32_bits(c);
            // With a zero factor the product is a plain zero even against a NaN factor, so c alone
            // can bring in a NaN.
            if (is_zero(L32, a) || is_zero(L32, b))
                return is_nan(L32, c) ? quiet(L32, c) : default_nan(L32, SUM_PAYLOAD);
            // b is disregarded when both factors are NaNs. If c is a number, nan2 returns the
            // quietened a.
            if (is_nan(L32, a) && is_nan(L32, b))
                return nan2(L32, a, c);
            // Zero factors were handled above, so infinity times zero cannot arrive here and the
            // made NaN carries the sum payload.
            if (!is_nan(L32, a) && !is_nan(L32, b) && !is_nan(L32, c))
                return fma_made_nan(a, b);
            if (!is_nan(L32, a) && !is_nan(L32, b))
                return quiet(L32, c);
            // Exactly one factor is a NaN now, and the inner pick selects it. The outer one gives
            // the result to c just when c is a NaN with the greater key.
            return quiet(L32, pick(c, quiet(L32, pick(a, b))));
        });
}

// Scale factors and values for ldexp: the whole range of results, the
// subnormal boundary and saturation of the exponent.
template <class F>
void ldexp_compare(const char *what, uint64_t seed, const Layout &l, const Format &f, F soft,
                   const std::function<uint64_t(uint64_t, uint64_t, uint64_t)> &nan_rule)
{
    auto gen = [l](Rng &r, uint64_t *a, uint64_t *b, uint64_t *c) {
        *a = lirops::operand(r, l);
        // Wide enough to take either end of the format past the other. For binary32 it is 255 + 23
        // + 8 = 286, while 277 already lifts the smallest subnormal, 2^-149, to the overflow limit
        // 2^128.
        int32_t span = (int32_t)l.exp_max() + l.frac + 8;
        // Factors near the int32_t limits, where adding the factor to the exponent in 32 bits
        // without saturation would overflow.
        static const int32_t extreme[] = {INT32_MIN, INT32_MIN + 1, -100000, 100000, INT32_MAX - 1, INT32_MAX};
        // One draw in eight is extreme; the rest are spread evenly over -span to span.
        int32_t n = r.below(8) == 0 ? extreme[r.below(6)] : (int32_t)r.below(2 * span + 1) - span;
        *b = (uint64_t)(uint32_t)n;
        *c = 0;
    };
    mpfr_compare(
        what, seed, mpfr_count, {0, 1, 2, 3, 4}, gen,
        [f](int mode, uint64_t a, uint64_t b, uint64_t, bool *nan) {
            mpfr_ptr x = load(0, f, a);
            // The factor travels as a 32-bit pattern in b, and the conversion through int32_t
            // restores its sign before it is widened to long.
            long n = (int32_t)(uint32_t)b;
            return lirref::round_to_format(
                f, mode, [=](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_mul_2si(r, x, n, rnd); }, nan);
        },
        [soft](int m, uint64_t a, uint64_t b, uint64_t) { return (uint64_t)soft(a, (int32_t)(uint32_t)b, m); },
        nan_rule);
}

TEST(LirDiffMpfr, Ldexp)
{
    ldexp_compare(
        "f32_ldexp", 101, L32, SINGLE,
        [](uint64_t a, int32_t n, int m) { return softfloat_f32_ldexp((uint32_t)a, n, m); }, quiet_nan32);
    ldexp_compare(
        "f64_ldexp", 102, L64, DOUBLE, [](uint64_t a, int32_t n, int m) { return softfloat_f64_ldexp(a, n, m); },
        quiet_nan64);
    ldexp_compare(
        "f16_ldexp", 103, L16, HALF,
        [](uint64_t a, int32_t n, int m) { return softfloat_f16_ldexp((uint32_t)a, n, m); }, quiet_nan16);
}

TEST(LirDiffMpfr, NarrowingToHalf)
{
    // Exponents 2^-30 to 2^19 enclose the binary16 range from 2^-24 to 65504. Narrowing drops 13
    // fraction bits, so clearing 0x1fff and setting 0x1000 leaves a tie for normal results.
    auto gen32 = [](Rng &r, uint64_t *a, uint64_t *b, uint64_t *c) {
        *a = r.below(2) ? lirops::operand(r, L32)
                        : L32.make(r.next() & 1, 127 - 30 + r.below(50),
                                   r.below(2) ? r.next() : (r.next() & ~0x1fffull) | 0x1000);
        *b = *c = 0;
    };
    mpfr_compare(
        "f32_to_f16", 111, mpfr_count, {0, 1, 2, 3, 4}, gen32, mpfr_convert(SINGLE, HALF),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f32_to_f16((uint32_t)a, m); },
        [](uint64_t a, uint64_t, uint64_t) { return narrow_nan(L32, L16, a); });
    // The same exponents in binary64. Here 42 fraction bits are dropped, and bit 41 on its own
    // makes the tie.
    auto gen64 = [](Rng &r, uint64_t *a, uint64_t *b, uint64_t *c) {
        *a = r.below(2) ? lirops::operand(r, L64)
                        : L64.make(r.next() & 1, 1023 - 30 + r.below(50),
                                   r.below(2) ? r.next() : (r.next() & ~((1ull << 42) - 1)) | (1ull << 41));
        *b = *c = 0;
    };
    // The conversion must not pass through binary32. In mode 3, 1 + 2^-11 + 2^-40 rounds to 1 +
    // 2^-10, but a binary32 step would lose the last term and leave a tie that goes to 1.
    mpfr_compare(
        "f64_to_f16", 112, mpfr_count, {0, 1, 2, 3, 4}, gen64, mpfr_convert(DOUBLE, HALF),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f64_to_f16(a, m); },
        [](uint64_t a, uint64_t, uint64_t) { return narrow_nan(L64, L16, a); });
}

// ---- The instruction evaluators' fused forms, sums to binary16 and
// conversions rounded to odd

const uint64_t fused_count = sanitized ? 50000 : 1000000;
// Different payloads for product and sum in both formats, so mixing them up shows. The binary16
// ones must stay below 0x200, the quiet bit of its 10-bit fraction.
const uint64_t FMA64_PRODUCT = 0x13579, FMA64_SUM = 0x2468a;
const uint32_t FMA16_PRODUCT = 0x135, FMA16_SUM = 0x046;

// Triples for a fused form: edge and random operands, a quarter of them
// with c = -(a x b) exactly (short significands whose product the format
// holds), so that the sum is an exact zero.
std::function<void(Rng &, uint64_t *, uint64_t *, uint64_t *)> gen_fused(const Layout &l, int keep, int spread,
                                                                         uint64_t (*exact_product)(uint64_t, uint64_t))
{
    return [=](Rng &r, uint64_t *a, uint64_t *b, uint64_t *c) {
        if (r.below(4) != 0) {
            gen_float(l)(r, a, b, c);
            return;
        }
        // Exponents stay within `spread` of the bias, which keeps the product away from overflow
        // and subnormals. With spread 6 for binary16 both factors have magnitudes from 2^-6 to
        // below 2^7, so the product lies from 2^-12 to below 2^14.
        uint64_t bias = l.exp_max() >> 1;
        *a = l.make(r.next() & 1, bias - spread + r.below(2 * spread + 1), lirops::short_fraction(r, l, keep));
        *b = l.make(r.next() & 1, bias - spread + r.below(2 * spread + 1), lirops::short_fraction(r, l, keep));
        *c = exact_product(*a, *b) ^ l.sign();
    };
}

uint64_t exact_product64(uint64_t a, uint64_t b)
{
    // Mode 2 is toward zero, and payload 0 suffices as the factors are finite. The result serves
    // just as an operand: were it inexact, the sum would not cancel, but the MPFR reference would
    // still be right.
    return softfloat_f64_mul(a, b, 2, 0);
}

uint64_t exact_product16(uint64_t a, uint64_t b)
{
    return softfloat_f16_mul((uint32_t)a, (uint32_t)b, 2, 0);
}

// Every triple of the format's special and boundary values.
void every_special_triple(const char *what, const Layout &l, const Format &f,
                          const std::function<uint64_t(int, uint64_t, uint64_t, uint64_t)> &soft,
                          const std::function<uint64_t(uint64_t, uint64_t, uint64_t)> &nan_rule)
{
    std::vector<uint64_t> values;
    for (uint64_t neg = 0; neg < 2; neg++) {
        // For each sign the list runs through zero, the smallest and largest subnormal, the
        // smallest normal, one and its successor, the largest finite value, infinity, a signalling
        // NaN and a quiet NaN.
        uint64_t e = l.exp_max(), bias = e >> 1;
        for (uint64_t v : {l.make(neg, 0, 0), l.make(neg, 0, 1), l.make(neg, 0, l.frac_mask()), l.make(neg, 1, 0),
                           l.make(neg, bias, 0), l.make(neg, bias, 1), l.make(neg, e - 1, l.frac_mask()),
                           l.make(neg, e, 0), l.make(neg, e, 1), l.make(neg, e, 1ull << (l.frac - 1))})
            values.push_back(v);
    }
    auto reference = mpfr_fma(f);
    // Twenty values give 8000 triples and, with four modes, 32000 comparisons, few enough to run
    // under the sanitizers as well.
    Mismatches bad;
    for (uint64_t a : values)
        for (uint64_t b : values)
            for (uint64_t c : values)
                for (int mode = 0; mode < 4; mode++) {
                    bool nan = false;
                    uint64_t want = reference(mode, a, b, c, &nan);
                    if (nan)
                        want = nan_rule(a, b, c);
                    uint64_t got = soft(mode, a, b, c);
                    if (got != want)
                        bad.add(what, mode, {a, b, c}, got, want);
                }
    EXPECT_EQ(bad.count.load(), 0u) << what;
}

// The NaN of a fused form: from its operands as softfloat_f32_fma chooses
// it, else infinity times zero with the product payload (binary64: with the
// product's sign) or opposite infinities with the sum payload.
std::function<uint64_t(uint64_t, uint64_t, uint64_t)> fused_nan(const Layout &l, uint64_t product, uint64_t sum,
                                                                bool product_sign)
{
    return [=](uint64_t a, uint64_t b, uint64_t c) {
        // The same order of precedence as fma_operand_nan, written for a layout given at run time:
        // operand NaNs first, then the invalid product, then the invalid sum.
        if (is_nan(l, a) || is_nan(l, b) || is_nan(l, c)) {
            uint64_t qc = quiet(l, c);
            if (!is_nan(l, a) && !is_nan(l, b))
                return qc;
            uint64_t w = nan2(l, a, b);
            if (!is_nan(l, c))
                return w;
            return ukey(l, w) > ukey(l, qc) ? w : qc;
        }
        if (invalid_product(l, a, b))
            return default_nan(l, product) | (product_sign ? (a ^ b) & l.sign() : 0);
        return default_nan(l, sum);
    };
}

TEST(LirDiffMpfr, FusedDouble)
{
    auto soft = [](int m, uint64_t a, uint64_t b, uint64_t c) {
        return softfloat_f64_fma(a, b, c, m, FMA64_PRODUCT, FMA64_SUM);
    };
    auto nan_rule = fused_nan(L64, FMA64_PRODUCT, FMA64_SUM, true);
    // The factors of the cancelling triples have exponents within 300 of the bias, so their
    // product stays near 2^600 at most, inside the binary64 range.
    mpfr_compare("f64_fma", 121, fused_count, {0, 1, 2, 3}, gen_fused(L64, 26, 300, exact_product64), mpfr_fma(DOUBLE),
                 soft, nan_rule);
    every_special_triple("f64_fma specials", L64, DOUBLE, soft, nan_rule);
}

TEST(LirDiffMpfr, FusedHalf)
{
    auto soft = [](int m, uint64_t a, uint64_t b, uint64_t c) {
        return (uint64_t)softfloat_f16_fma((uint32_t)a, (uint32_t)b, (uint32_t)c, m, FMA16_PRODUCT, FMA16_SUM);
    };
    // The made NaN is positive in binary16, hence the false; the binary64 rule above passes true
    // for the product's sign.
    auto nan_rule = fused_nan(L16, FMA16_PRODUCT, FMA16_SUM, false);
    mpfr_compare("f16_fma", 122, fused_count, {0, 1, 2, 3}, gen_fused(L16, 5, 6, exact_product16), mpfr_fma(HALF), soft,
                 nan_rule);
    every_special_triple("f16_fma specials", L16, HALF, soft, nan_rule);
    // The binary32 sum rounded once to binary16 that it ends in.
    auto gen = [](Rng &r, uint64_t *a, uint64_t *b, uint64_t *c) {
        *a = r.below(2) ? lirops::operand(r, L32) : L32.make(r.next() & 1, 127 - 28 + r.below(46), r.next());
        *b = r.below(2) ? lirops::partner(r, L32, *a) : L32.make(r.next() & 1, 127 - 28 + r.below(46), r.next());
        *c = 0;
    };
    // Checked by itself as well, in all five modes, so a fault in this last step can be told from
    // one in the product before it.
    mpfr_compare(
        "f32_add_to_f16", 123, mpfr_count, {0, 1, 2, 3, 4}, gen, mpfr_add(SINGLE, HALF),
        [](int m, uint64_t a, uint64_t b, uint64_t) {
            return (uint64_t)softfloat_f32_add_to_f16((uint32_t)a, (uint32_t)b, m, FMA16_SUM);
        },
        [](uint64_t a, uint64_t b, uint64_t) {
            // The choice between two NaNs is made on the full binary32 patterns, then narrowed. A
            // made NaN is built directly in binary16, so its payload is not shifted.
            if (is_nan(L32, a) || is_nan(L32, b))
                return narrow_nan(L32, L16, nan2(L32, a, b));
            return default_nan(L16, FMA16_SUM);
        });
}

TEST(LirDiffMpfr, ZeroSafeFusedAndOddConversions)
{
    // A zero factor makes the product its signed zero; otherwise one
    // rounding of a x b + c. One payload serves both invalid operations.
    mpfr_compare(
        "f32_fma_zero_safe", 124, mpfr_count, {0, 1, 2, 3, 4}, gen_float(L32),
        [](int mode, uint64_t a, uint64_t b, uint64_t c, bool *nan) {
            // The same replacement as in the scaled reference: a signed zero times 1.0 for a zero
            // factor, and a + c when both factors are NaNs.
            if (is_zero(L32, a) || is_zero(L32, b))
                a = (a ^ b) & L32.sign(), b = 0x3f800000;
            else if (is_nan(L32, a) && is_nan(L32, b))
                b = 0x3f800000;
            return mpfr_fma(SINGLE)(mode, a, b, c, nan);
        },
        [](int m, uint64_t a, uint64_t b, uint64_t c) {
            return (uint64_t)softfloat_f32_fma_zero_safe((uint32_t)a, (uint32_t)b, (uint32_t)c, m, PRODUCT_PAYLOAD);
        },
        [](uint64_t a, uint64_t b, uint64_t c) {
            // The zero test comes first, so a NaN in the other factor is ignored and c decides.
            if (is_zero(L32, a) || is_zero(L32, b))
                return is_nan(L32, c) ? quiet(L32, c) : default_nan(L32, PRODUCT_PAYLOAD);
            if (is_nan(L32, a) && is_nan(L32, b))
                return nan2(L32, a, c);
            if (!is_nan(L32, a) && !is_nan(L32, b))
                return is_nan(L32, c) ? quiet(L32, c) : default_nan(L32, PRODUCT_PAYLOAD);
            // One NaN factor against c: c when its signed key is at least
            // the factor's.
            uint64_t w = quiet(L32, is_nan(L32, a) ? a : b), qc = quiet(L32, c);
            // A signed form of the key used by ukey: negative patterns have their magnitude bits
            // flipped, so 0xffc00001 becomes 0x803ffffe and ranks below positive NaNs, which are
            // unchanged. Both forms give the same order.
            auto skey = [](uint64_t x) { return (int32_t)((x & 0x80000000u) ? x ^ 0x7fffffffu : x); };
            return is_nan(L32, c) && skey(qc) >= skey(w) ? qc : w;
        });
    // Rounding to odd truncates and sets the last bit if anything was lost: 1 + 2^-24 becomes 1 +
    // 2^-23, and exact values stay as they are. The function has no mode argument, and mode 5 is
    // there for the reference.
    mpfr_compare(
        "f64_to_f32_odd", 125, mpfr_count, {5}, gen_narrowing, mpfr_convert(DOUBLE, SINGLE),
        [](int, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f64_to_f32_odd(a); },
        [](uint64_t a, uint64_t, uint64_t) { return narrow_nan(L64, L32, a); });
    mpfr_compare(
        "i64_to_f64_odd", 126, mpfr_count, {5}, gen_integer(64, 53), mpfr_from_integer(DOUBLE, 64, false),
        [](int, uint64_t a, uint64_t, uint64_t) { return softfloat_i64_to_f64_odd((int64_t)a); }, no_nan);
    mpfr_compare(
        "u64_to_f64_odd", 127, mpfr_count, {5}, gen_integer(64, 53), mpfr_from_integer(DOUBLE, 64, true),
        [](int, uint64_t a, uint64_t, uint64_t) { return softfloat_u64_to_f64_odd(a); }, no_nan);
}

// ---- binary16: every pattern through the unary operations, pairs

// Runs `body(first, last)` over [0, n) split across the machine's threads.
void parallel_for(uint64_t n, const std::function<void(uint64_t, uint64_t)> &body)
{
    // CI runs the test programs side by side: a few threads each there.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    // The limit is lifted for exhaustive runs, which then use all the hardware threads reported.
    if (!exhaustive())
        threads = std::min(threads, 4u);
    std::vector<std::thread> pool;
    // Rounded up so that the chunks cover n. For 65536 values and 3 threads the step is 21846 and
    // the last chunk has 21844.
    uint64_t step = (n + threads - 1) / threads;
    for (unsigned t = 0; t < threads; t++) {
        uint64_t first = t * step, last = std::min<uint64_t>(n, first + step);
        // Rounding up can leave later threads without work: n = 5 with 4 threads gives step 2, and
        // the fourth chunk would start at 6.
        if (first < last)
            pool.emplace_back(body, first, last);
    }
    // Joining before the return is required, since the bodies capture local variables of the
    // caller by reference.
    for (std::thread &t : pool)
        t.join();
}

// One unary operation on every value of [0, n) in the given modes.
// Pattern i is i x stride modulo 2^32: stride 1 walks the first n patterns,
// a larger odd stride spreads n samples over every binary32 pattern.
void every_value(const char *what, uint64_t n, std::initializer_list<int> modes,
                 const std::function<uint64_t(int, uint64_t, uint64_t, uint64_t, bool *)> &reference,
                 const std::function<uint64_t(int, uint64_t, uint64_t, uint64_t)> &soft,
                 const std::function<uint64_t(uint64_t, uint64_t, uint64_t)> &nan_rule, uint64_t stride = 1)
{
    Mismatches bad;
    std::vector<int> mode_list(modes);
    // `reference`, `soft` and `nan_rule` are called from several threads at once, so they must not
    // share state that changes between calls.
    parallel_for(n, [&](uint64_t first, uint64_t last) {
        for (uint64_t i = first; i < last; i++)
            for (int mode : mode_list) {
                // An odd stride has no factor in common with 2^32, so different i give different
                // patterns and no sample is repeated.
                const uint64_t x = (i * stride) & 0xffffffffull;
                bool nan = false;
                uint64_t want = reference(mode, x, 0, 0, &nan);
                if (nan)
                    want = nan_rule(x, 0, 0);
                uint64_t got = soft(mode, x, 0, 0);
                if (got != want)
                    bad.add(what, mode, {x}, got, want);
            }
    });
    EXPECT_EQ(bad.count.load(), 0u) << what;
}

TEST(LirDiffHalf, EveryPatternThroughTheUnaryOperations)
{
    const std::initializer_list<int> modes = {0, 1, 2, 3, 4};
    // Widening is exact and the library takes no mode, so running the reference in one mode is
    // enough.
    every_value(
        "f16_to_f32", 65536, {3}, mpfr_convert(HALF, SINGLE),
        [](int, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f16_to_f32((uint32_t)a); },
        [](uint64_t a, uint64_t, uint64_t) { return widen_nan(L16, L32, a); });
    // The scaled widening multiplies by 2^14: 1.0, binary16 0x3c00, becomes 16384.0, binary32
    // 0x46800000. The largest finite input stays below 2^30, so this is exact too.
    every_value(
        "f16_to_f32_scaled", 65536, {3},
        [](int mode, uint64_t a, uint64_t, uint64_t, bool *nan) {
            mpfr_ptr x = load(0, HALF, a);
            return lirref::round_to_format(
                SINGLE, mode, [=](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_mul_2si(r, x, 14, rnd); }, nan);
        },
        [](int, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f16_to_f32_scaled((uint32_t)a); },
        [](uint64_t a, uint64_t, uint64_t) { return widen_nan(L16, L32, a); });
    every_value(
        "f16_round_to_int", 65536, modes, mpfr_round_int(HALF),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f16_round_to_int((uint32_t)a, m); },
        quiet_nan16);
    every_value(
        "f16_to_i16", 65536, modes, mpfr_to_integer(HALF, 16, false),
        [](int m, uint64_t a, uint64_t, uint64_t) {
            // The reference holds 16 bits, so the sign extension is cut off here;
            // SixteenBitResultsAreExtended checks it separately.
            return (uint64_t)(uint32_t)softfloat_f16_to_i16((uint32_t)a, m) & 0xffff;
        },
        no_nan);
    every_value(
        "f16_to_u16", 65536, modes, mpfr_to_integer(HALF, 16, true),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f16_to_u16((uint32_t)a, m); }, no_nan);
    // The library gets the pattern zero-extended, so 0xffff arrives as 65535 and still has to be
    // converted as -1.
    every_value(
        "i16_to_f16", 65536, modes, mpfr_from_integer(HALF, 16, false),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_i16_to_f16((int32_t)a, m); }, no_nan);
    // Integers above 65504, the largest finite binary16 value, are included, so this conversion
    // has to handle overflow in each mode.
    every_value(
        "u16_to_f16", 65536, modes, mpfr_from_integer(HALF, 16, true),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_u16_to_f16((uint32_t)a, m); }, no_nan);
    // Every pattern with every scale factor that matters (-40 to 40).
    const int step = sanitized ? 4 : 1;
    // The index packs the pattern in its low 16 bits and the number of the scale factor above
    // them. That makes 81 factors, or 21 with step 4, from -40 to 40 either way. At 40 even the
    // smallest subnormal, 2^-24, reaches 2^16 and overflows.
    every_value(
        "f16_ldexp", 65536 * (80 / step + 1), modes,
        [=](int mode, uint64_t v, uint64_t, uint64_t, bool *nan) {
            mpfr_ptr x = load(0, HALF, v & 0xffff);
            // Undoes the packing: index 0 stands for -40, and the last one for 40. The call to the
            // library below must use the same formula.
            long n = (long)(v >> 16) * step - 40;
            return lirref::round_to_format(
                HALF, mode, [=](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_mul_2si(r, x, n, rnd); }, nan);
        },
        [=](int m, uint64_t v, uint64_t, uint64_t) {
            return (uint64_t)softfloat_f16_ldexp((uint32_t)(v & 0xffff), (int32_t)(v >> 16) * step - 40, m);
        },
        [](uint64_t v, uint64_t, uint64_t) { return quiet(L16, v & 0xffff); });
}

// Signed and unsigned 16-bit results sign- or zero-extended in 32 bits.
TEST(LirDiffHalf, SixteenBitResultsAreExtended)
{
    for (uint32_t x = 0; x < 65536; x++) {
        // The upper half of the operand is filled with other bits, which the library must ignore.
        // The result then has to equal its own 16-bit value sign-extended.
        int32_t s = softfloat_f16_to_i16(x | 0xabcd0000u, 3);
        ASSERT_EQ(s, (int16_t)s) << std::hex << x;
        ASSERT_EQ(softfloat_f16_to_u16(x, 3) >> 16, 0u) << std::hex << x;
        ASSERT_EQ(softfloat_i16_to_f16((int32_t)x, 3) >> 16, 0u) << std::hex << x;
        // Bits above the low 16 must not influence the conversion, whether they are a proper sign
        // extension or, for x below 0x8000, just unrelated ones.
        ASSERT_EQ(softfloat_i16_to_f16((int32_t)(x | 0xffff0000u), 3), softfloat_i16_to_f16((int32_t)x, 3));
    }
}

// binary16 patterns widened by MPFR, NaNs by their rule.
uint64_t widen_or_nan(uint64_t h)
{
    // Built once on first use; afterwards a lookup replaces the MPFR call. The initialisation of a
    // local static is thread-safe by the language.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(65536);
        auto widen = mpfr_convert(HALF, SINGLE);
        for (uint64_t x = 0; x < 65536; x++) {
            bool nan = false;
            // Mode 3 is arbitrary, as widening from binary16 to binary32 is exact.
            uint64_t w = widen(3, x, 0, 0, &nan);
            t[x] = (uint32_t)(nan ? widen_nan(L16, L32, x) : w);
        }
        return t;
    }();
    return table[h & 0xffff];
}

// Pairs: random ones in CI, all 2^32 under VEXA_LIR_EXHAUSTIVE=1.
void half_pairs(uint64_t count, bool all)
{
    Mismatches bad;
    auto add = mpfr_add(HALF, HALF);
    auto mul = mpfr_mul(HALF, HALF);
    auto nan_add = add_nan(L16, 0x15, false);
    auto nan_mul = [](uint64_t a, uint64_t b) {
        return (is_nan(L16, a) || is_nan(L16, b)) ? nan2(L16, a, b) : default_nan(L16, 0x15);
    };
    parallel_for(count, [&](uint64_t first, uint64_t last) {
        // Seeded from the start of the chunk, so threads draw different operands. The random pairs
        // therefore depend on how the range is split, that is on the number of threads.
        Rng rng(0x16 + first);
        for (uint64_t i = first; i < last; i++) {
            uint64_t a, b, c;
            if (all) {
                // The index is the pair itself: 0x3c004000 stands for a = 0x3c00 and b = 0x4000,
                // so 2^32 indices cover each pair once.
                a = i >> 16;
                b = i & 0xffff;
            } else {
                gen_float(L16)(rng, &a, &b, &c);
            }
            for (int mode = 0; mode < 6; mode++) {
                bool nan = false;
                uint64_t want = add(mode, a, b, 0, &nan);
                if (nan)
                    want = nan_add(a, b, 0);
                uint64_t got = softfloat_f16_add((uint32_t)a, (uint32_t)b, mode, 0x15);
                if (got != want)
                    bad.add("f16_add", mode, {a, b}, got, want);
                // The addition is tested rounded to odd as well; the product stops at ties away.
                if (mode == 5)
                    continue;
                want = mul(mode, a, b, 0, &nan);
                if (nan)
                    want = nan_mul(a, b);
                got = softfloat_f16_mul((uint32_t)a, (uint32_t)b, mode, 0x15);
                if (got != want)
                    bad.add("f16_mul", mode, {a, b}, got, want);
            }
        }
    });
    EXPECT_EQ(bad.count.load(), 0u);
}

TEST(LirDiffHalf, Pairs)
{
    // Every pair means 2^32 operand pairs, each with six additions and five multiplications
    // compared with MPFR.
    if (exhaustive())
        half_pairs(1ull << 32, true);
    else
        half_pairs(mpfr_count, false);
    // Comparisons against the exactly widened values.
    Mismatches bad;
    Rng rng(0x17);
    for (uint64_t i = 0; i < mpfr_count; i++) {
        uint64_t a, b, c;
        gen_float(L16)(rng, &a, &b, &c);
        // Widening is exact and NaNs stay NaNs, so the host's binary32 comparisons give the right
        // answer for the binary16 operands.
        float x = as<float>((uint32_t)widen_or_nan(a)), y = as<float>((uint32_t)widen_or_nan(b));
        (void)c;
        if (softfloat_f16_eq((uint32_t)a, (uint32_t)b) != (x == y))
            bad.add("f16_eq", 0, {a, b}, !(x == y), x == y);
        if (softfloat_f16_lt((uint32_t)a, (uint32_t)b) != (x < y))
            bad.add("f16_lt", 0, {a, b}, !(x < y), x < y);
        if (softfloat_f16_le((uint32_t)a, (uint32_t)b) != (x <= y))
            bad.add("f16_le", 0, {a, b}, !(x <= y), x <= y);
    }
    EXPECT_EQ(bad.count.load(), 0u);
}

// ---- binary32 patterns through the unary operations: an even spread of
// samples over every pattern (NaNs, subnormals and both extremes included),
// every pattern with VEXA_LIR_EXHAUSTIVE=1

TEST(LirDiffSingle, SpreadOfPatternsThroughTheUnaryOperations)
{
    const std::initializer_list<int> modes = {0, 1, 2, 3, 4};
    // Sample counts are powers of two, which the stride below relies on.
    const uint64_t all = exhaustive() ? 1ull << 32 : sanitized ? 1ull << 16 : 1ull << 20;
    // For 2^20 samples the stride is 4096 + 1 = 4097. The added one makes it odd and lets the low
    // bits vary; a stride of 4096 would leave the low 12 bits of each pattern zero.
    const uint64_t stride = exhaustive() ? 1 : (1ull << 32) / all + 1;
    every_value(
        "f32_to_f64", all, {3}, mpfr_convert(SINGLE, DOUBLE),
        [](int, uint64_t a, uint64_t, uint64_t) { return softfloat_f32_to_f64((uint32_t)a); },
        [](uint64_t a, uint64_t, uint64_t) { return widen_nan(L32, L64, a); }, stride);
    every_value(
        "f32_to_f16", all, modes, mpfr_convert(SINGLE, HALF),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f32_to_f16((uint32_t)a, m); },
        [](uint64_t a, uint64_t, uint64_t) { return narrow_nan(L32, L16, a); }, stride);
    every_value(
        "f32_round_to_int", all, modes, mpfr_round_int(SINGLE),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f32_round_to_int((uint32_t)a, m); },
        quiet_nan32, stride);
    // The evenly spread patterns mostly lie far outside the integer range or below one, so this
    // chiefly exercises saturation and small values; gen_rounding in the earlier tests
    // concentrates on the range between.
    every_value(
        "f32_to_i32", all, modes, mpfr_to_integer(SINGLE, 32, false),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)(uint32_t)softfloat_f32_to_i32((uint32_t)a, m); },
        no_nan, stride);
    every_value(
        "f32_to_u32", all, modes, mpfr_to_integer(SINGLE, 32, true),
        [](int m, uint64_t a, uint64_t, uint64_t) { return (uint64_t)softfloat_f32_to_u32((uint32_t)a, m); }, no_nan,
        stride);
}

} // namespace
