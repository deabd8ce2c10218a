// Fits the special-function unit's cubic-interpolation table: 304 records of
// four signed 64-bit coefficients {c3, c2, c1, c0} that sfu_table_interp
// evaluates as
//   (2 c1 x + ((x >> 5)^2 >> 12) (16 c2 + ((c3 (x >> 10)) >> 5)) + (c0 << 18)) >> 18
// over a 20-bit argument x. Records 0-63 serve the reciprocal, 64-127 the
// inverse square root, 128-191 the power of two, 192-255 the square root and
// 256-303 the cube root. The records known from the hardware are kept as
// they are; every other one is a least-squares cubic against MPFR values,
// rounded coefficient by coefficient (refitting the lower ones each time),
// whose constant term is then moved so that the truncated result lies
// closest to the MPFR value over the record's arguments.
//
// With the argument "log" it fits the logarithm table instead: 127 records
// {k0, k1, k2, k3} of the fixed-point base-2 logarithm, a cubic in the
// argument t whose value is 4 k3 + k2 t / 2^h - k1 t^2 / 2^(22+h) +
// k0 t^3 / 2^(40+h) in units of 2^-55; records 0, 1, 4 and 56 are the
// hardware's, 103 and 123 are never read.
//
// usage: c++ -O2 -std=c++17 tools/sfu_table_fit.cpp -lmpfr -lgmp -o sfu_table_fit
//        ./sfu_table_fit > compiler/lir/sfu/vexa_lir_sfu_table.inc
//        ./sfu_table_fit log > compiler/lir/sfu/vexa_lir_sfu_log_table.inc
//        ./sfu_table_fit reduce > compiler/lir/sfu/vexa_lir_sfu_reduce_table.inc
//        ./sfu_table_fit sine > compiler/lir/sfu/vexa_lir_sfu_sine_table.inc
//        ./sfu_table_fit atan > compiler/lir/sfu/vexa_lir_sfu_atan_table.inc
//
// "atan" fits the two arctangent tables of the same form (radians, then
// units of pi; 38 records each: ratios 2^(k-12) (1 + e / 2^23) for records
// k = 0-7, (j + e / 2^23) / 32 for records j + 6 = 8-37), keeping records 0
// and 8 of each.
//
// "sine" fits the 64 records {k0, k1, k2, k3} of the quarter-turn sine,
// k3 2^19 + k2 e + k1 e^2 / 2^28 + k0 e^3 / 2^51 over a 23-bit argument e
// (records 0, 40 and 63 are the hardware's).
//
// "reduce" writes the argument-reduction table instead, which is exact:
// for each biased exponent E up to 254 the words {low, middle, high} of
// floor(2^(E - 56) x 2 / pi) modulo 2^96; record 255 is zero.

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <functional>

#include <mpfr.h>

namespace {

struct Record {
    int64_t c3, c2, c1, c0;
};

// The records the hardware's own table is known to hold.
struct Known {
    int index;
    Record r;
};
const Known known[] = {
    {0, {4, 1024, 262144, 268435489}},     {1, {4, 1049, 266288, 270549154}},  {63, {63, 7815, 1016563, 528611439}},
    {64, {-54, 4342, -370727, 189812541}}, {128, {1, 986, 363408, 268435472}}, {192, {12, -1451, 370730, 189812538}},
    {256, {92, -5768, 554831, 213057373}},
};

int64_t interp(uint32_t x, const Record &r)
{
    int64_t xs = x & 0xfffff;
    int64_t q = ((xs >> 5) * (xs >> 5)) >> 12;
    return (xs * r.c1 * 2 + q * (r.c2 * 16 + ((r.c3 * (xs >> 10)) >> 5)) + (r.c0 << 18)) >> 18;
}

// What each record's interpolation approximates, in units of its result
// before the kernel's final shift, at argument x; also the step between the
// arguments the kernel can pass and that shift.
struct Target {
    int step, shift;
};

Target target_of(int record)
{
    if (record < 64)
        return {8, 5};
    if (record < 128)
        return {4, 4};
    if (record < 192)
        return {1, 5};
    if (record < 256)
        return {4, 4};
    return {2, 4};
}

void target_value(mpfr_t out, int record, uint32_t x)
{
    mpfr_t t;
    mpfr_init2(t, 160);
    if (record < 64) {
        // Complemented fraction n = index 2^17 + x / 8; significand
        // 1 + (2^23 - 1 - n) / 2^23; value 2^29 / significand.
        uint32_t n = (uint32_t)record << 17 | x >> 3;
        mpfr_set_ui(t, 0x7fffffu - n, MPFR_RNDN);
        mpfr_div_2ui(t, t, 23, MPFR_RNDN);
        mpfr_add_ui(t, t, 1, MPFR_RNDN);
        mpfr_ui_div(out, 1, t, MPFR_RNDN);
        mpfr_mul_2ui(out, out, 29, MPFR_RNDN);
    } else if (record < 128 || (record >= 192 && record < 256)) {
        int j = record & 63, odd = j >> 5;
        mpfr_set_ui(t, (uint32_t)(j & 31) << 18 | x >> 2, MPFR_RNDN);
        mpfr_div_2ui(t, t, 23, MPFR_RNDN);
        mpfr_add_ui(t, t, 1, MPFR_RNDN);
        if (!odd)
            mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
        if (record < 128) {
            // 2^28 / sqrt(s) for an odd exponent, 2^28 / sqrt(2 s) for an
            // even one: the result sits in (2^27, 2^28].
            mpfr_rec_sqrt(out, t, MPFR_RNDN);
            mpfr_mul_2ui(out, out, 28, MPFR_RNDN);
        } else {
            // 2^27 sqrt(s) or 2^27 sqrt(2 s): [2^27, 2^28).
            mpfr_sqrt(out, t, MPFR_RNDN);
            mpfr_mul_2ui(out, out, 27, MPFR_RNDN);
        }
    } else if (record < 192) {
        mpfr_set_ui(t, (uint32_t)(record - 128) << 20 | x, MPFR_RNDN);
        mpfr_div_2ui(t, t, 26, MPFR_RNDN);
        mpfr_ui_pow(out, 2, t, MPFR_RNDN);
        mpfr_mul_2ui(out, out, 28, MPFR_RNDN);
    } else {
        // Groups 0, 16 and 32 take 4 s, 2 s and s.
        int g = (record - 256) >> 4, i = (record - 256) & 15;
        mpfr_set_ui(t, (uint32_t)i << 19 | x >> 1, MPFR_RNDN);
        mpfr_div_2ui(t, t, 23, MPFR_RNDN);
        mpfr_add_ui(t, t, 1, MPFR_RNDN);
        mpfr_mul_2ui(t, t, g == 0 ? 2 : g == 1 ? 1 : 0, MPFR_RNDN);
        mpfr_cbrt(out, t, MPFR_RNDN);
        mpfr_mul_2ui(out, out, 27, MPFR_RNDN);
    }
    mpfr_clear(t);
}

// Least squares of value - known terms over the samples, for the unknown
// coefficients of u^0 .. u^(k-1), by normal equations in long double.
void least_squares(int k, const long double *u, const long double *v, int n, long double *a)
{
    long double m[4][5] = {};
    for (int s = 0; s < n; s++) {
        long double p[4] = {1, u[s], u[s] * u[s], u[s] * u[s] * u[s]};
        for (int i = 0; i < k; i++) {
            for (int j = 0; j < k; j++)
                m[i][j] += p[i] * p[j];
            m[i][k] += p[i] * v[s];
        }
    }
    for (int c = 0; c < k; c++) {
        for (int r = c + 1; r < k; r++) {
            long double f = m[r][c] / m[c][c];
            for (int j = c; j <= k; j++)
                m[r][j] -= f * m[c][j];
        }
    }
    for (int c = k - 1; c >= 0; c--) {
        long double s = m[c][k];
        for (int j = c + 1; j < k; j++)
            s -= m[c][j] * a[j];
        a[c] = s / m[c][c];
    }
}

const int kSamples = 4096;

// The worst distance in result units between the truncated interpolation
// and the MPFR value over an even spread of the record's arguments.
long double worst_error(int record, const Record &r)
{
    Target tg = target_of(record);
    mpfr_t out;
    mpfr_init2(out, 160);
    int per = (1 << 20) / tg.step;
    long double worst = 0;
    for (int s = 0; s < kSamples; s++) {
        uint32_t x = (uint32_t)((uint64_t)s * per / kSamples) * tg.step;
        target_value(out, record, x);
        long double want = mpfr_get_ld(out, MPFR_RNDN) / (1 << tg.shift);
        long double err = fabsl((long double)(interp(x, r) >> tg.shift) - want);
        if (err > worst)
            worst = err;
    }
    mpfr_clear(out);
    return worst;
}

Record fit(int record)
{
    Target tg = target_of(record);
    static long double u[kSamples], t[kSamples], v[kSamples];
    uint32_t xs[kSamples];
    mpfr_t out;
    mpfr_init2(out, 160);
    int per = (1 << 20) / tg.step;
    for (int s = 0; s < kSamples; s++) {
        uint32_t x = (uint32_t)((uint64_t)s * per / kSamples) * tg.step;
        xs[s] = x;
        target_value(out, record, x);
        u[s] = (long double)x / (1 << 20);
        t[s] = mpfr_get_ld(out, MPFR_RNDN);
    }
    mpfr_clear(out);
    // Truncation by the final shift loses half a unit on average.
    long double half = (long double)(1 << tg.shift) / 2;
    // In u = x / 2^20: value = c0 + 8 c1 u + 16 c2 u^2 + 32 c3 u^3.
    const long double weight[4] = {1, 8, 16, 32};
    long double a[4];
    int64_t c[4] = {0, 0, 0, 0};
    for (int fixed = 3; fixed >= 1; fixed--) {
        for (int s = 0; s < kSamples; s++) {
            v[s] = t[s] + half;
            for (int j = fixed + 1; j < 4; j++)
                v[s] -= weight[j] * c[j] * powl(u[s], j);
        }
        least_squares(fixed + 1, u, v, kSamples, a);
        c[fixed] = llroundl(a[fixed] / weight[fixed]);
    }
    for (int s = 0; s < kSamples; s++) {
        v[s] = t[s] + half;
        for (int j = 1; j < 4; j++)
            v[s] -= weight[j] * c[j] * powl(u[s], j);
    }
    least_squares(1, u, v, kSamples, a);
    Record r = {c[3], c[2], c[1], llroundl(a[0])};
    // Move the constant so the worst error of the truncated result is least.
    Record best = r;
    long double best_err = 1e30L;
    for (int64_t d = -(4 << tg.shift); d <= (4 << tg.shift); d++) {
        Record trial = r;
        trial.c0 += d;
        long double worst = 0;
        for (int s = 0; s < kSamples; s++) {
            long double got = (long double)(interp(xs[s], trial) >> tg.shift);
            long double err = fabsl(got - t[s] / (1 << tg.shift));
            if (err > worst)
                worst = err;
        }
        if (worst < best_err) {
            best_err = worst;
            best = trial;
        }
    }
    fprintf(stderr, "record %3d: worst %.3Lf units\n", record, best_err);
    return best;
}

// ---- The logarithm table.

struct LogRecord {
    int32_t k0, k1, k2;
    int64_t k3;
};

const struct {
    int index;
    LogRecord r;
} known_log[] = {
    {0, {1967, 6051098, 1549082005, 0}},
    {1, {1961, 6039297, 1547570705, 12683887485434}},
    {4, {1970, -6051102, 1549082005, 0}},
    {56, {0, -189097, 1549082005, 0}},
};

// Where a record serves: mantissa fields m = base + t / 2^shift for the
// span of fields it covers, with the shift h of its cubic.
struct LogSegment {
    uint32_t base, shift, span;
    int h;
    bool valid;
};

LogSegment log_segment(int record)
{
    if (record <= 3)
        return {(uint32_t)record << 13, 6, 1u << 13, 4, true};
    if (record >= 5 && record <= 55)
        return {(uint32_t)(record - 4) << 15, 4, 1u << 15, 2, true};
    if (record >= 57 && record <= 102)
        return {(uint32_t)(record - 44) << 17, 2, 1u << 17, 0, true};
    if (record >= 104 && record <= 122)
        return {(uint32_t)(0xe0 + record - 92) << 15, 4, 1u << 15, 2, true};
    if (record >= 124 && record <= 126)
        return {(uint32_t)(0x3fc + record - 124) << 13, 6, 1u << 13, 4, true};
    return {0, 0, 0, 0, false};
}

int64_t log_eval(uint32_t t, const LogRecord &r, int h)
{
    int32_t u = (int32_t)((uint32_t)(((int64_t)r.k0 * t) >> 18) - (uint32_t)r.k1);
    int64_t v = ((((int64_t)t * t) >> 10) * u) >> 12;
    int64_t w = (int64_t)t * r.k2 + v;
    return (w >> h) + r.k3 * 4;
}

LogRecord fit_log(int record)
{
    LogSegment g = log_segment(record);
    static long double s[kSamples], t[kSamples], v[kSamples];
    uint32_t ts[kSamples];
    mpfr_t x;
    mpfr_init2(x, 160);
    long double T = (long double)((uint64_t)g.span << g.shift);
    for (int i = 0; i < kSamples; i++) {
        uint32_t m = (uint32_t)((uint64_t)i * g.span / kSamples);
        ts[i] = m << g.shift;
        mpfr_set_ui(x, g.base + m, MPFR_RNDN);
        mpfr_div_2ui(x, x, 23, MPFR_RNDN);
        mpfr_add_ui(x, x, 1, MPFR_RNDN);
        mpfr_log2(x, x, MPFR_RNDN);
        mpfr_mul_2ui(x, x, 55, MPFR_RNDN);
        t[i] = mpfr_get_ld(x, MPFR_RNDN);
        s[i] = ts[i] / T;
    }
    mpfr_clear(x);
    // Value in s = t / T: a0 + a1 s + a2 s^2 + a3 s^3 with a1 = k2 T / 2^h,
    // a2 = -k1 T^2 / 2^(22+h), a3 = k0 T^3 / 2^(40+h), a0 = 4 k3.
    const long double weight[4] = {4, T / ldexpl(1, g.h), -T * T / ldexpl(1, 22 + g.h),
                                   T * T * T / ldexpl(1, 40 + g.h)};
    int64_t c[4] = {0, 0, 0, 0};
    long double a[4];
    for (int fixed = 3; fixed >= 0; fixed--) {
        for (int i = 0; i < kSamples; i++) {
            v[i] = t[i];
            for (int j = fixed + 1; j < 4; j++)
                v[i] -= weight[j] * c[j] * powl(s[i], j);
        }
        least_squares(fixed + 1, s, v, kSamples, a);
        c[fixed] = llroundl(a[fixed] / weight[fixed]);
    }
    LogRecord r = {(int32_t)c[3], (int32_t)c[2], (int32_t)c[1], c[0]};
    long double worst = 0;
    for (int i = 0; i < kSamples; i++) {
        long double e = fabsl((long double)log_eval(ts[i], r, g.h) - t[i]);
        worst = e > worst ? e : worst;
    }
    fprintf(stderr, "log record %3d: worst %.3Le of 2^55\n", record, worst / ldexpl(1, 55));
    return r;
}

int main_log()
{
    printf("// Generated by tools/sfu_table_fit.cpp log; do not edit.\n");
    for (int i = 0; i < 127; i++) {
        LogRecord r = {0, 0, 0, 0};
        bool given = false;
        for (const auto &k : known_log) {
            if (k.index == i) {
                r = k.r;
                given = true;
            }
        }
        if (!given && log_segment(i).valid)
            r = fit_log(i);
        printf("    {%d, %d, %d, %lld},%s\n", r.k0, r.k1, r.k2, (long long)r.k3,
               given                  ? " // from the hardware"
               : log_segment(i).valid ? ""
                                      : " // never read");
    }
    return 0;
}

} // namespace

// ---- The quarter-turn sine table.

const struct {
    int index;
    Record r; // as {k0, k1, k2, k3} in c3, c2, c1, c0
} known_sine[] = {
    {0, {-3, -31, 52707175, 3373259343}},
    {40, {-619212, -15845664, 48695107, 6574451307}},
    {63, {-16622, -41356412, 2586276, 17159175279}},
};

// sin(pi / 2 t) scaled as the kernel scales it, for argument e of the
// record: records 0-39 cover the octaves 2^(1-c) (c = 13 - record / 4) in
// four steps, records 40-63 the 32nds of a quarter turn from 8 on.
void sine_target(mpfr_t out, int record, uint32_t e)
{
    mpfr_t t;
    mpfr_init2(t, 200);
    int scale;
    if (record < 40) {
        int c = 13 - (record >> 2), j = record & 3;
        mpfr_set_ui(t, (uint32_t)(4 + j) << 23 | e, MPFR_RNDN);
        mpfr_div_2ui(t, t, 25, MPFR_RNDN);
        mpfr_mul_2si(t, t, 1 - c, MPFR_RNDN);
        scale = c + 49;
    } else {
        mpfr_set_ui(t, (uint32_t)(record - 32) << 23 | e, MPFR_RNDN);
        mpfr_div_2ui(t, t, 28, MPFR_RNDN);
        scale = 53;
    }
    mpfr_const_pi(out, MPFR_RNDN);
    mpfr_mul(out, out, t, MPFR_RNDN);
    mpfr_div_2ui(out, out, 1, MPFR_RNDN);
    mpfr_sin(out, out, MPFR_RNDN);
    mpfr_mul_2si(out, out, scale, MPFR_RNDN);
    mpfr_clear(t);
}

// The arctangent of the ratio of record `record`, scaled by 2^53 (radians)
// or by 2^55 / pi.
void atan_target(mpfr_t out, int record, uint32_t e, bool pi_units)
{
    mpfr_t t;
    mpfr_init2(t, 200);
    if (record < 8) {
        mpfr_set_ui(t, 1u << 23 | e, MPFR_RNDN);
        mpfr_mul_2si(t, t, record - 12 - 23, MPFR_RNDN);
    } else {
        mpfr_set_ui(t, (uint32_t)(record - 6) << 23 | e, MPFR_RNDN);
        mpfr_div_2ui(t, t, 28, MPFR_RNDN);
    }
    mpfr_atan(out, t, MPFR_RNDN);
    if (pi_units) {
        mpfr_const_pi(t, MPFR_RNDN);
        mpfr_div(out, out, t, MPFR_RNDN);
        mpfr_mul_2ui(out, out, 55, MPFR_RNDN);
    } else {
        mpfr_mul_2ui(out, out, 53, MPFR_RNDN);
    }
    mpfr_clear(t);
}

int64_t sine_eval(uint32_t e, const Record &r)
{
    int64_t k0 = r.c3, k1 = r.c2, k2 = r.c1, k3 = r.c0, x = e;
    int64_t p = ((x * k0 + k1 * (1 << 23)) >> 18) * ((x * x) >> 23);
    return x * k2 + k3 * (1 << 19) + (p >> 10);
}

Record fit_cubic23(int record, const std::function<void(mpfr_t, int, uint32_t)> &target, const char *what)
{
    static long double s[kSamples], t[kSamples], v[kSamples];
    uint32_t es[kSamples];
    mpfr_t x;
    mpfr_init2(x, 200);
    const long double E = (long double)(1 << 23);
    for (int i = 0; i < kSamples; i++) {
        es[i] = (uint32_t)((uint64_t)i * (1 << 23) / kSamples);
        target(x, record, es[i]);
        t[i] = mpfr_get_ld(x, MPFR_RNDN);
        s[i] = es[i] / E;
    }
    mpfr_clear(x);
    // In s = e / 2^23: k3 2^19 + k2 2^23 s + k1 2^18 s^2 + k0 2^18 s^3.
    const long double weight[4] = {ldexpl(1, 19), E, ldexpl(1, 46 - 28), ldexpl(1, 69 - 51)};
    int64_t c[4] = {0, 0, 0, 0};
    long double a[4];
    for (int fixed = 3; fixed >= 0; fixed--) {
        for (int i = 0; i < kSamples; i++) {
            v[i] = t[i];
            for (int j = fixed + 1; j < 4; j++)
                v[i] -= weight[j] * c[j] * powl(s[i], j);
        }
        least_squares(fixed + 1, s, v, kSamples, a);
        c[fixed] = llroundl(a[fixed] / weight[fixed]);
    }
    Record r = {c[3], c[2], c[1], c[0]};
    long double worst = 0;
    for (int i = 0; i < kSamples; i++) {
        long double err = fabsl((long double)sine_eval(es[i], r) - t[i]) / t[i];
        worst = err > worst ? err : worst;
    }
    fprintf(stderr, "%s record %2d: worst relative %.3Le\n", what, record, worst);
    return r;
}

int main_sine()
{
    printf("// Generated by tools/sfu_table_fit.cpp sine; do not edit.\n");
    for (int i = 0; i < 64; i++) {
        Record r;
        bool given = false;
        for (const auto &k : known_sine) {
            if (k.index == i) {
                r = k.r;
                given = true;
            }
        }
        if (!given)
            r = fit_cubic23(i, sine_target, "sine");
        printf("    {%lld, %lld, %lld, %lld},%s\n", (long long)r.c3, (long long)r.c2, (long long)r.c1, (long long)r.c0,
               given ? " // from the hardware" : "");
    }
    return 0;
}

const struct {
    int index;
    bool pi_units;
    Record r;
} known_atan[] = {
    {0, false, {0, 0, 262144, 4194304}},
    {8, false, {-336867, -2083741, 33423887, 1072346990}},
    {0, true, {0, -1, 333772, 5340354}},
    {8, true, {-428912, -2653102, 42556614, 1365354594}},
};

int main_atan()
{
    printf("// Generated by tools/sfu_table_fit.cpp atan; do not edit.\n");
    for (int units = 0; units < 2; units++) {
        printf(units ? "    // Units of pi.\n    {\n" : "    // Radians.\n    {\n");
        for (int i = 0; i < 38; i++) {
            Record r;
            bool given = false;
            for (const auto &k : known_atan) {
                if (k.index == i && k.pi_units == (units != 0)) {
                    r = k.r;
                    given = true;
                }
            }
            if (!given)
                r = fit_cubic23(
                    i, [units](mpfr_t out, int rec, uint32_t e) { atan_target(out, rec, e, units != 0); }, "atan");
            printf("        {%lld, %lld, %lld, %lld},%s\n", (long long)r.c3, (long long)r.c2, (long long)r.c1,
                   (long long)r.c0, given ? " // from the hardware" : "");
        }
        printf("    },\n");
    }
    return 0;
}

int main_reduce()
{
    printf("// Generated by tools/sfu_table_fit.cpp reduce; do not edit.\n");
    mpfr_t x, two96;
    mpfr_init2(x, 512);
    mpfr_init2(two96, 512);
    mpfr_set_ui_2exp(two96, 1, 96, MPFR_RNDN);
    for (int e = 0; e < 256; e++) {
        uint32_t w[3] = {0, 0, 0};
        if (e < 255) {
            mpfr_const_pi(x, MPFR_RNDN);
            mpfr_ui_div(x, 2, x, MPFR_RNDN);
            mpfr_mul_2si(x, x, e - 56, MPFR_RNDN);
            mpfr_floor(x, x);
            mpfr_fmod(x, x, two96, MPFR_RNDN);
            for (int i = 0; i < 3; i++) {
                mpfr_t q;
                mpfr_init2(q, 512);
                mpfr_div_2ui(q, x, 32 * i, MPFR_RNDN);
                mpfr_floor(q, q);
                mpfr_fmod_ui(q, q, 1ul << 32, MPFR_RNDN);
                w[i] = (uint32_t)mpfr_get_ui(q, MPFR_RNDN);
                mpfr_clear(q);
            }
        }
        printf("    {0x%08x, 0x%08x, 0x%08x},\n", w[0], w[1], w[2]);
    }
    mpfr_clear(x);
    mpfr_clear(two96);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "log") == 0)
        return main_log();
    if (argc > 1 && strcmp(argv[1], "reduce") == 0)
        return main_reduce();
    if (argc > 1 && strcmp(argv[1], "sine") == 0)
        return main_sine();
    if (argc > 1 && strcmp(argv[1], "atan") == 0)
        return main_atan();

    printf("// Generated by tools/sfu_table_fit.cpp; do not edit.\n");
    for (int i = 0; i < 304; i++) {
        Record r;
        bool given = false;
        for (const Known &k : known) {
            if (k.index == i) {
                r = k.r;
                given = true;
            }
        }
        if (!given)
            r = fit(i);
        else
            fprintf(stderr, "record %3d: worst %.3Lf units (kept)\n", i, worst_error(i, r));
        printf("    {%lld, %lld, %lld, %lld},%s\n", (long long)r.c3, (long long)r.c2, (long long)r.c1, (long long)r.c0,
               given ? " // from the hardware" : "");
    }
    return 0;
}
