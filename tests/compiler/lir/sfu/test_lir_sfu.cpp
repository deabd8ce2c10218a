// The special-function unit model: its kernels' special operands and
// cut-offs, the dispatcher's codes and record layouts, the binary64 first
// approximations, and the stop on codes the unit does not have.

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <cstring>
#include <functional>

#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_sfup.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

const uint32_t ONE = 0x3f800000, INF = 0x7f800000, NEG = 0x80000000;

struct Case {
    const char *what;
    std::function<uint32_t()> call;
    uint32_t expected;
};

void check(const Case *cases, size_t n)
{
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(cases[i].call(), cases[i].expected) << cases[i].what;
}

float flt(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// All four lanes of one evaluation.
struct Lanes {
    uint32_t w[4];
    bool operator==(const Lanes &o) const { return memcmp(w, o.w, sizeof w) == 0; }
};

std::ostream &operator<<(std::ostream &os, const Lanes &l)
{
    return os << std::hex << "{" << l.w[0] << ", " << l.w[1] << ", " << l.w[2] << ", " << l.w[3] << "}";
}

Lanes eval(int32_t code, Lanes a, Lanes b, uint32_t modifier = 3, Lanes out = {{0xdead, 0xdead, 0xdead, 0xdead}})
{
    EXPECT_EQ(sfu_eval(code, a.w, b.w, out.w, modifier), 0);
    return out;
}

Lanes all(uint32_t v)
{
    return {{v, v, v, v}};
}

TEST(LirSfu, TableKeepsTheHardwareRecords)
{
    struct Row {
        uint32_t index;
        sfu_table_entry e;
    } rows[] = {
        {0, {4, 1024, 262144, 268435489}},     {1, {4, 1049, 266288, 270549154}},
        {63, {63, 7815, 1016563, 528611439}},  {64, {-54, 4342, -370727, 189812541}},
        {128, {1, 986, 363408, 268435472}},    {192, {12, -1451, 370730, 189812538}},
        {256, {92, -5768, 554831, 213057373}},
    };
    for (const Row &r : rows) {
        const sfu_table_entry &t = sfu_table[r.index];
        EXPECT_EQ(t.c3, r.e.c3) << r.index;
        EXPECT_EQ(t.c2, r.e.c2) << r.index;
        EXPECT_EQ(t.c1, r.e.c1) << r.index;
        EXPECT_EQ(t.c0, r.e.c0) << r.index;
    }
    struct LogRow {
        uint32_t index;
        sfu_log_entry e;
    } log_rows[] = {
        {0, {1967, 6051098, 1549082005, 0}},
        {1, {1961, 6039297, 1547570705, 12683887485434}},
        {4, {1970, -6051102, 1549082005, 0}},
        {56, {0, -189097, 1549082005, 0}},
    };
    for (const LogRow &r : log_rows) {
        const sfu_log_entry &t = sfu_log_table[r.index];
        EXPECT_EQ(t.k0, r.e.k0) << r.index;
        EXPECT_EQ(t.k1, r.e.k1) << r.index;
        EXPECT_EQ(t.k2, r.e.k2) << r.index;
        EXPECT_EQ(t.k3, r.e.k3) << r.index;
    }
    // At argument 0 the interpolation is the record's value; bits above the
    // 20-bit argument are ignored.
    EXPECT_EQ(sfu_table_interp(0, 128), 268435472);
    EXPECT_EQ(sfu_table_interp(0xfff00000u, 128), 268435472);
    EXPECT_EQ(sfu_table_interp(0x12345, 7), sfu_table_interp(0xabc12345u, 7));
}

TEST(LirSfu, BitUtilities)
{
    struct Clz {
        uint64_t x;
        int clz32, clz64;
    } clz[] = {
        {0, 32, 64}, {1, 31, 63}, {0x00010000, 15, 47}, {0x80000000, 0, 32}, {1ull << 32, -1, 31}, {~0ull, -1, 0},
    };
    for (const Clz &c : clz) {
        if (c.clz32 >= 0) {
            EXPECT_EQ(sfup_clz32((uint32_t)c.x), c.clz32) << std::hex << c.x;
        }
        EXPECT_EQ(sfup_clz64(c.x), c.clz64) << std::hex << c.x;
    }
    // The NaN pick: a lone NaN, else the greater raw pattern in the total
    // order (b on a tie); quietened only where a kernel says so.
    struct Pick {
        const char *what;
        uint32_t a, b, raw;
    } picks[] = {
        {"payloads 1 and 2", 0x7f800001, 0x7f800002, 0x7f800002},
        {"payloads 2 and 1", 0x7f800002, 0x7f800001, 0x7f800002},
        {"negative and positive", 0xffc00005, 0x7f800001, 0x7f800001},
        {"two negatives: the smaller payload", 0xffc00001, 0xffc00002, 0xffc00001},
        {"lone NaN a", 0x7f800003, ONE, 0x7f800003},
        {"lone NaN b", ONE, 0xff800003, 0xff800003},
        {"equal patterns", 0x7fc00000, 0x7fc00000, 0x7fc00000},
        // Raw patterns decide: the quiet payload 1 outranks the signalling
        // payload 2, which would win once quietened.
        {"quiet 1 against signalling 2", 0x7fc00001, 0x7f800002, 0x7fc00001},
    };
    for (const Pick &p : picks) {
        EXPECT_EQ(sfup_nan_pick_raw(p.a, p.b), p.raw) << p.what;
        // The division's special operands take the pick quietened.
        uint32_t r[4];
        sfu_div_setup(r, p.a, p.b);
        EXPECT_EQ(Lanes({{r[0], r[1], r[2], r[3]}}), Lanes({{0, p.raw | 0x00400000, 0, 0}})) << p.what;
    }
    EXPECT_TRUE(sfup_is_inf(INF) && sfup_is_inf(0xff800000) && !sfup_is_inf(0x7f800001));
    EXPECT_TRUE(sfup_is_nan(0xff800001) && !sfup_is_nan(INF) && !sfup_is_nan(0xff800000));
    EXPECT_EQ(sfup_quiet(0xff800001), 0xffc00001u);
    EXPECT_EQ(sfup_quiet(INF), INF);
    // The cubic at fraction 0 is the record's value c0 (the constant term);
    // each other coefficient shows at a fraction that isolates it.
    for (uint32_t entry : {0u, 63u, 64u, 128u, 192u, 256u, 303u})
        EXPECT_EQ(sfu_table_interp(0, entry), sfu_table[entry].c0) << entry;
    // At x = 2^10 the quadratic and cubic terms vanish ((x >> 5)^2 >> 12 is
    // 0) and only the slope adds; bits above bit 19 are dropped.
    EXPECT_EQ(sfu_table_interp(1u << 10, 128), (1024 * 363408 * 2 + ((int64_t)268435472 << 18)) >> 18);
    EXPECT_EQ(sfu_table_interp(0xfff00400u, 128), sfu_table_interp(0x400, 128));
}

TEST(LirSfu, GivenRecordsGiveTheHandWorkedValues)
{
    // Operands that select the records the hardware's table is known to hold,
    // with the results worked out by hand from the kernels' integer steps.
    const Case cases[] = {
        // Reciprocal: record 0 at fractions 0 and 0xffff8, record 1 at 0,
        // record 63 at 0 and at its largest fraction; k = 1 and 2.
        {"rcp record 0 at 0", [] { return sfu_rcp(0x3fffffff); }, 0x3f000001},
        {"rcp record 0 at its end", [] { return sfu_rcp(0x3ffe0000); }, 0x3f010204},
        {"rcp record 1 at 0", [] { return sfu_rcp(0x3ffdffff); }, 0x3f010205},
        {"rcp record 63 at 0", [] { return sfu_rcp(0x3f81ffff); }, 0x3f7c0fc3},
        {"rcp(1) from record 63", [] { return sfu_rcp(ONE); }, ONE},
        {"rcp(2^126): the exponent term wraps", [] { return sfu_rcp(0x7e800000); }, 0x00800000},
        {"rcp just above 2^126: k = 1", [] { return sfu_rcp(0x7e800001); }, 0x007fffff},
        {"rcp(2^127): k = 2", [] { return sfu_rcp(0x7f000000); }, 0x00400000},
        {"rcp of the largest finite", [] { return sfu_rcp(0x7f7fffff); }, 0x00200000},
        {"rcp keeps the sign", [] { return sfu_rcp(0xbfffffff); }, 0xbf000001},
        // Inverse square root and square root: records 64 and 192.
        {"rsqrt(2) from record 64", [] { return sfu_rsqrt(0x40000000); }, 0x3f3504f3},
        {"rsqrt record 64 near its end", [] { return sfu_rsqrt(0x4003ffff); }, 0x3f32416a},
        {"sqrt(2) from record 192", [] { return sfu_sqrt(0x40000000); }, 0x3fb504f3},
        {"sqrt record 192 near its end", [] { return sfu_sqrt(0x4003ffff); }, 0x3fb7d374},
        // Cube root: record 256 (biased exponent 126, a multiple of 3).
        {"cbrt(0.5) from record 256", [] { return sfu_cbrt(0x3f000000); }, 0x3f4b2ff5},
        {"cbrt record 256 near its end", [] { return sfu_cbrt(0x3f07ffff); }, 0x3f4f55cc},
        {"cbrt(-0.5)", [] { return sfu_cbrt(0xbf000000); }, 0xbf4b2ff5},
        // Power of two: record 128, normal and subnormal results.
        {"exp2 record 128", [] { return sfu_exp2(0x3f81ffff); }, 0x400164d1},
        {"exp2 near -126", [] { return sfu_exp2(0xc2fbf880); }, 0x00814e68},
        {"exp2 subnormal from record 128", [] { return sfu_exp2(0xc30bfc20); }, 0x00000205},
        {"exp2_fixed of the same exponent", [] { return sfu_exp2_fixed(0xffff8u << 6, 1, ONE); }, 0x400164d1},
        // Quarter-turn sine: records 0, 40 and 63.
        {"sine record 0 at 0", [] { return sfu_sin_quarter(1ull << 50); }, 0x39c90fda},
        {"sine record 0", [] { return sfu_sin_quarter((1ull << 50) + (1ull << 40)); }, 0x39c9421e},
        {"sine record 40 at 0: sin(pi/8)", [] { return sfu_sin_quarter(1ull << 60); }, 0x3ec3ef15},
        {"sine record 40", [] { return sfu_sin_quarter((1ull << 60) + (1ull << 50)); }, 0x3ec41d85},
        {"sine record 63 at 0", [] { return sfu_sin_quarter(31ull << 57); }, 0x3f7fb10f},
        {"sine record 63", [] { return sfu_sin_quarter((31ull << 57) + (1ull << 54)); }, 0x3f7fc38f},
        // Arctangent finish, no offset: records 0 and 8 of both tables.
        {"atan radians record 0", [] { return sfu_atan_finish(8, 0x39812345); }, 0x39812345},
        {"atan radians record 8: atan(1/16)", [] { return sfu_atan_finish(8, 0x3d800000); }, 0x3d7faade},
        {"atan radians record 8", [] { return sfu_atan_finish(8, 0x3d812345); }, 0x3d80f78f},
        {"atan half-turns record 0", [] { return sfu_atan_finish(16, 0x39800000); }, 0x38a2f984},
        {"atan half-turns record 0 inside", [] { return sfu_atan_finish(16, 0x39812345); }, 0x38a46c5f},
        {"atan half-turns record 8", [] { return sfu_atan_finish(16, 0x3d800000); }, 0x3ca2c351},
        {"atan half-turns record 8 inside", [] { return sfu_atan_finish(16, 0x3d812345); }, 0x3ca434b7},
    };
    check(cases, sizeof cases / sizeof cases[0]);
    // The fixed-point logarithm: records 0, 1, 4 and 56 (the last two
    // counting down from the next power of two).
    struct Log {
        uint32_t x;
        int64_t l;
    } logs[] = {
        {0x3f800001, 6196327650},           {0x3f801fff, 50729359670775},    {0x3f802000, 50735549941736},
        {0x3f803fff, 101415441655267},      {0x3ffffe00, 36027210734785947}, {0x3fffd000, 35990712831061759},
        {0x3fffffff, 36028793920799865},    {0x3ffffe01, 36027213833044898}, {0x40000001, 36028803215291618},
        {0x00000001, -5368290755825631232}, {0xbf800001, 6196327650},
    };
    for (const Log &l : logs)
        EXPECT_EQ(sfu_log2_fixed(l.x), l.l) << std::hex << l.x;
}

TEST(LirSfu, KernelSpecialOperandsAndCutOffs)
{
    const Case cases[] = {
        {"rcp(0x00200000) overflows", [] { return sfu_rcp(0x00200000); }, INF},
        {"rcp(-0x00200000)", [] { return sfu_rcp(0x80200000); }, 0xff800000},
        {"rcp(+0)", [] { return sfu_rcp(0); }, INF},
        {"rcp(-inf)", [] { return sfu_rcp(0xff800000); }, NEG},
        {"rcp(NaN)", [] { return sfu_rcp(0x7f800001); }, 0x7fc00001},
        {"rcp(1)", [] { return sfu_rcp(ONE); }, ONE},
        {"rsqrt(-0)", [] { return sfu_rsqrt(NEG); }, 0xff800000},
        {"rsqrt(-1)", [] { return sfu_rsqrt(0xbf800000); }, 0x7fd00000},
        {"rsqrt(+inf)", [] { return sfu_rsqrt(INF); }, 0},
        {"sqrt(-0)", [] { return sfu_sqrt(NEG); }, NEG},
        {"sqrt(-1)", [] { return sfu_sqrt(0xbf800000); }, 0x7fcc0000},
        {"sqrt(+inf)", [] { return sfu_sqrt(INF); }, INF},
        {"cbrt(-inf)", [] { return sfu_cbrt(0xff800000); }, 0xff800000},
        {"cbrt(-0)", [] { return sfu_cbrt(NEG); }, NEG},
        {"exp2(subnormal)", [] { return sfu_exp2(0x80000005); }, ONE},
        {"exp2(-0)", [] { return sfu_exp2(NEG); }, ONE},
        {"exp2(128)", [] { return sfu_exp2(0x43000000); }, INF},
        {"exp2(-149.5)", [] { return sfu_exp2(0xc3158000); }, 0},
        {"exp2(-149) is the smallest subnormal", [] { return sfu_exp2(0xc3150000); }, 1},
        {"exp2(1)", [] { return sfu_exp2(ONE); }, 0x40000000},
        {"exp2(-126)", [] { return sfu_exp2(0xc2fc0000); }, 0x00800000},
        {"exp2(-inf)", [] { return sfu_exp2(0xff800000); }, 0},
        {"exp2_fixed(0, 10)", [] { return sfu_exp2_fixed(0, 10, ONE); }, 0x44800000},
        {"exp2_fixed(0, -150)", [] { return sfu_exp2_fixed(0, (uint32_t)-150, ONE); }, 0},
        {"exp2_fixed(.., 128)", [] { return sfu_exp2_fixed(0, 128, ONE); }, INF},
        {"exp2_fixed of a NaN source", [] { return sfu_exp2_fixed(0, 0, 0x7f800001); }, 0x7fc00001},
        {"exp2_fixed of -inf", [] { return sfu_exp2_fixed(0, 0, 0xff800000); }, 0},
        {"log2(1)", [] { return sfu_log2(ONE); }, 0},
        {"log2(-0)", [] { return sfu_log2(NEG); }, 0xff800000},
        {"log2(-2)", [] { return sfu_log2(0xc0000000); }, 0x7fd80000},
        {"log2(-inf)", [] { return sfu_log2(0xff800000); }, 0x7fd80000},
        {"log2(negative NaN) quietened", [] { return sfu_log2(0xff800001); }, 0xffc00001},
        {"log2(8)", [] { return sfu_log2(0x41000000); }, 0x40400000},
        {"sinpi(inf)", [] { return sfu_sinpi(INF); }, 0x7fdc0000},
        {"sinpi(-2^23)", [] { return sfu_sinpi(0xcb000000); }, NEG},
        {"cospi(inf)", [] { return sfu_cospi(INF); }, 0x7fe00000},
        {"cospi(2^24)", [] { return sfu_cospi(0x4b800000); }, ONE},
        {"cospi(2^-15)", [] { return sfu_cospi(0x38000000); }, ONE},
        {"sinpi(1)", [] { return sfu_sinpi(ONE); }, 0},
        {"sinpi(-2)", [] { return sfu_sinpi(0xc0000000); }, NEG},
        {"sinpi(2^23)", [] { return sfu_sinpi(0x4b000000); }, 0},
        {"sinpi(0.5) reflects to the quarter's end", [] { return sfu_sinpi(0x3f000000); },
         sfu_sin_quarter(0x3fffffffffffffffull)},
        {"sinpi(-0.5)", [] { return sfu_sinpi(0xbf000000); }, sfu_sin_quarter(0x3fffffffffffffffull) | NEG},
        {"sinpi(2^-15) is x pi", [] { return sfu_sinpi(0x38000000); }, 0x38c90fdb},
        {"cospi(0.5)", [] { return sfu_cospi(0x3f000000); }, 0},
        {"cospi(1.5)", [] { return sfu_cospi(0x3fc00000); }, 0},
        {"cospi(1)", [] { return sfu_cospi(ONE); }, sfu_sin_quarter(0x3fffffffffffffffull) | NEG},
        {"cospi(2^23 + 1) is odd", [] { return sfu_cospi(0x4b000001); }, sfu_sin_quarter(0x3fffffffffffffffull) | NEG},
        {"cospi(-inf)", [] { return sfu_cospi(0xff800000); }, 0x7fe00000},
        {"sin_quarter(0)", [] { return sfu_sin_quarter(0); }, 0},
        {"sin_quarter drops ten low bits", [] { return sfu_sin_quarter(0x3ff); }, 0},
    };
    check(cases, sizeof cases / sizeof cases[0]);
    // rcp of 0x00200001 is finite; rcp of 2^127 is subnormal.
    EXPECT_LT(sfu_rcp(0x00200001), INF);
    EXPECT_LT(sfu_rcp(0x7f000000), 0x00800000u);
    EXPECT_GT(sfu_rcp(0x7f000000), 0u);
    // The fixed-point logarithm: 55 fraction bits, the sign ignored, and
    // the complemented segments just below a power of two.
    const int64_t unit = (int64_t)1 << 55;
    EXPECT_EQ(sfu_log2_fixed(ONE), 0);
    EXPECT_EQ(sfu_log2_fixed(0x40000000), unit);
    EXPECT_EQ(sfu_log2_fixed(0xbf000000), -unit);
    EXPECT_EQ(sfu_log2_fixed(0x00400000), -127 * unit);
    EXPECT_EQ(sfu_log2_fixed(1), -149 * unit);
    EXPECT_LT(sfu_log2_fixed(0x3fffffff), unit);
    EXPECT_GT(sfu_log2_fixed(0x3fffffff), unit - ((int64_t)1 << 33));
    EXPECT_LT(sfu_log2_fixed(0x3ffff000), sfu_log2_fixed(0x3fffffff));
    // cbrt keeps the sign bit for bit.
    EXPECT_EQ(sfu_cbrt(0xc1000000), sfu_cbrt(0x41000000) | NEG);
    EXPECT_NEAR(flt(sfu_cbrt(0x41000000)), 2.0f, 2.5e-7f);
    EXPECT_LT(sfu_exp2(0x42fffd71), INF); // 127.99
}

TEST(LirSfu, SubnormalOperandsFollowTheirNormalForm)
{
    // x and its 2^64 multiple differ by 2^-32 (reciprocal, inverse root) or
    // 2^32 (root) exactly when the kernels bring subnormals to normal form
    // consistently.
    const uint32_t subnormals[] = {0x00300000, 0x00400000, 0x00654321, 0x007fffff};
    for (uint32_t x : subnormals) {
        uint32_t scaled = softfloat_f32_ldexp(x, 64, 3);
        EXPECT_EQ(sfu_rsqrt(x), sfu_rsqrt(scaled) + (32u << 23)) << std::hex << x;
        EXPECT_EQ(sfu_sqrt(x) + (32u << 23), sfu_sqrt(scaled)) << std::hex << x;
        EXPECT_EQ(sfu_rcp(x), sfu_rcp(scaled) + (64u << 23)) << std::hex << x;
    }
    const uint32_t tiny[] = {1, 0x123, 0x4567};
    for (uint32_t x : tiny) {
        uint32_t scaled = softfloat_f32_ldexp(x, 96, 3);
        EXPECT_EQ(sfu_rsqrt(x), sfu_rsqrt(scaled) + (48u << 23)) << std::hex << x;
        EXPECT_EQ(sfu_cbrt(x) + (32u << 23), sfu_cbrt(scaled)) << std::hex << x;
    }
}

TEST(LirSfu, ArgumentReduction)
{
    EXPECT_EQ(sfu_trig_reduce(ONE), 0x28be60db9391054aull);
    EXPECT_EQ(sfu_trig_reduce(0xbf800000), ~0x28be60db9391054aull);
    EXPECT_EQ(sfu_trig_reduce(0x40400000) >> 62, 1u);    // 3.0
    EXPECT_EQ(sfu_trig_reduce(0x39000000), 0x39000000u); // 2^-13 passes through
    EXPECT_EQ(sfu_trig_reduce(0xff800000), 0xff800000u);
    EXPECT_EQ(sfu_sin_phase(0x39000000), 0x39000000u);
    EXPECT_EQ(sfu_cos_phase(0x39000000), ONE);
    EXPECT_EQ(sfu_cos_phase(0x7f800000), 0x7fe00000u);
    EXPECT_EQ(sfu_sin_phase(0x7f800001), 0x7fc00001u);
    // Sine and cosine of the reduced words stay near the functions over a
    // wide range, huge arguments included.
    uint32_t x = 0x3a000000;
    for (int i = 0; i < 600; i++, x += 0x00a3d70b) {
        for (uint32_t v : {x, x | NEG}) {
            if ((v & 0x7fffffff) >= INF)
                continue;
            uint64_t w = sfu_trig_reduce(v);
            EXPECT_NEAR(flt(sfu_sin_phase(w)), sin((double)flt(v)), 0x1p-11) << std::hex << v;
            EXPECT_NEAR(flt(sfu_cos_phase(w)), cos((double)flt(v)), 0x1p-11) << std::hex << v;
        }
    }
}

TEST(LirSfu, ArctangentSteps)
{
    struct Stage {
        const char *what;
        int32_t code;
        uint32_t y, x;
        Lanes record;
    } stages[] = {
        {"(-1, 2): no scaling", 15, 0xbf800000, 0x40000000, {{9, 0, sfu_rcp(0x40000000), ONE}}},
        {"(-0.5, 1): both lifted by 2^32", 15, 0xbf000000, ONE, {{9, 0, sfu_rcp(0x4f800000), 0x4f000000}}},
        {"(3, -1): swapped, x negative", 15, 0x40400000, 0xbf800000, {{14, 0, sfu_rcp(0x40400000), ONE}}},
        {"(2^100, 2^70): both lowered by 2^32", 15, 0x71800000, 0x62800000, {{12, 0, sfu_rcp(0x61800000), 0x52800000}}},
        {"(inf, -inf): equal", 36, INF, 0xff800000, {{18, 0, ONE, ONE}}},
        {"(-0, 0): equal zeros", 36, NEG, 0, {{17, 0, 0, ONE}}},
        {"(NaN, 1): unordered", 15, 0x7fc00000, ONE, {{8, 0, ONE, 0x7fc00000}}},
    };
    for (const Stage &st : stages)
        EXPECT_EQ(eval(st.code, {{st.y, 0, 0, 0}}, {{st.x, 0, 0, 0}}), st.record) << st.what;
    const Case cases[] = {
        {"radians, ratio 1", [] { return sfu_atan_finish(8, ONE); }, 0x3f490fdb},
        {"half-turns, ratio 1", [] { return sfu_atan_finish(16, ONE); }, 0x3e800000},
        {"negated", [] { return sfu_atan_finish(9, ONE); }, 0xbf490fdb},
        {"tiny ratio kept", [] { return sfu_atan_finish(8, 0x39000000); }, 0x39000000},
        {"pi minus a zero ratio", [] { return sfu_atan_finish(10, 0); }, 0x40490fdb},
        {"pi/2 plus a zero ratio", [] { return sfu_atan_finish(14, 0); }, 0x3fc90fdb},
        {"3 pi/4 at ratio 1", [] { return sfu_atan_finish(10, ONE); }, 0x4016cbe4},
        {"NaN ratio", [] { return sfu_atan_finish(8, 0x7f800001); }, 0x7fc00001},
        // A NaN ratio comes back as it is, quietened: no octant constant, no
        // negation, no offset.
        {"NaN ratio, negating code", [] { return sfu_atan_finish(9, 0xff800001); }, 0xffc00001},
        {"NaN ratio, offset code", [] { return sfu_atan_finish(11, 0x7fc00002); }, 0x7fc00002},
        {"NaN ratio in half-turns", [] { return sfu_atan_finish(23, 0x7f800004); }, 0x7fc00004},
        {"ratio 2: the constant", [] { return sfu_atan_finish(8, 0x40000000); }, 0x3f490fdb},
        {"negated half-turns", [] { return sfu_atan_finish(17, ONE); }, 0xbe800000},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST(LirSfu, TwoStepSquareRoot)
{
    uint32_t r[4];
    sfu_sqrt_setup(r, 0x40800000);
    EXPECT_EQ(r[0], 2u);
    EXPECT_EQ(r[1], 0x40800000u);
    EXPECT_EQ(r[2], sfu_sqrt(0x40800000));
    EXPECT_EQ(r[3], 0u);
    for (uint32_t x : {0u, NEG}) {
        sfu_sqrt_setup(r, x);
        EXPECT_EQ(Lanes({{r[0], r[1], r[2], r[3]}}), Lanes({{0, x, 0, 0}}));
    }
    sfu_sqrt_setup(r, INF);
    EXPECT_EQ(Lanes({{r[0], r[1], r[2], r[3]}}), Lanes({{0, INF, 0, 0}}));
    sfu_sqrt_setup(r, 0xff800001);
    EXPECT_EQ(Lanes({{r[0], r[1], r[2], r[3]}}), Lanes({{0, 0xffc00001, 0, 0}}));
    sfu_sqrt_setup(r, 0xc0800000);
    EXPECT_EQ(Lanes({{r[0], r[1], r[2], r[3]}}), Lanes({{0, 0x7fcc0000, 0, 0}}));
    // The second step of a finished record hands its value on.
    EXPECT_EQ(eval(SFU_CODE_FLUT_IT2, Lanes({{r[0], r[1], r[2], r[3]}}), all(0)), all(0x7fcc0000));
    // Modifier 0 never lowers the estimate, 1 and 2 never raise it, and the
    // corrected square brackets x.
    const uint32_t xs[] = {0x40000000, 0x40400000, 0x3f800001, 0x4b7fffff, 0x3e9a0000};
    for (uint32_t x : xs) {
        uint32_t est = sfu_sqrt(x);
        EXPECT_GE(sfu_sqrt_refine(0, x, est), est) << std::hex << x;
        EXPECT_LE(sfu_sqrt_refine(1, x, est), est) << std::hex << x;
        EXPECT_LE(sfu_sqrt_refine(2, x, est), est) << std::hex << x;
        double up = flt(sfu_sqrt_refine(0, x, est)), down = flt(sfu_sqrt_refine(1, x, est));
        EXPECT_GE(up * up, (double)flt(x)) << std::hex << x;
        EXPECT_LE(down * down, (double)flt(x)) << std::hex << x;
    }
    // An exact root: d^2 - t is 0, so modifiers 0-4 keep it; above 4 the
    // bracket e is 0 and the test can only move it (down here).
    for (uint32_t m = 0; m <= 4; m++)
        EXPECT_EQ(sfu_sqrt_refine(m, 0x40800000, 0x40000000), 0x40000000u) << m;
    EXPECT_EQ(sfu_sqrt_refine(5, 0x40800000, 0x40000000), 0x3fffffffu);
    EXPECT_EQ(sfu_sqrt_refine(9, 0x41100000, 0x40400000), 0x403fffffu); // sqrt(9)
    // An estimate one unit low: 0 and 3 raise it, 1 and 2 keep it.
    EXPECT_EQ(sfu_sqrt_refine(0, 0x40800000, 0x3fffffff), 0x40000000u);
    EXPECT_EQ(sfu_sqrt_refine(3, 0x40800000, 0x3fffffff), 0x40000000u);
    EXPECT_EQ(sfu_sqrt_refine(1, 0x40800000, 0x3fffffff), 0x3fffffffu);
    EXPECT_EQ(sfu_sqrt_refine(2, 0x40800000, 0x3fffffff), 0x3fffffffu);
    // A NaN result is quietened.
    EXPECT_EQ(sfu_sqrt_refine(3, 0x40800000, 0x7f800002), 0x7fc00001u);
}

TEST(LirSfu, DivisionSpecialOperandsAndLimits)
{
    struct Stage {
        const char *what;
        uint32_t a, b, result;
    } stages[] = {
        {"1/0", ONE, 0, INF},
        {"-1/0", 0xbf800000, 0, 0xff800000},
        {"1/-0", ONE, NEG, 0xff800000},
        {"0/0", 0, 0, 0x7fd40000},
        {"-0/0", NEG, 0, 0x7fd40000},
        {"inf/inf", INF, INF, 0x7fe40000},
        {"-inf/inf", 0xff800000, INF, 0x7fe40000},
        {"0/inf", 0, INF, 0},
        {"0/-inf", 0, 0xff800000, NEG},
        {"-2/inf", 0xc0000000, INF, NEG},
        {"inf/-2", INF, 0xc0000000, 0xff800000},
        {"inf/0", INF, 0, INF},
        {"NaN/1 quietened", 0x7f800001, ONE, 0x7fc00001},
        {"1/NaN quietened", ONE, 0xff800002, 0xffc00002},
    };
    for (const Stage &st : stages)
        EXPECT_EQ(eval(20, {{st.a, 0, 0, 0}}, {{st.b, 0, 0, 0}}), Lanes({{0, st.result, 0, 0}})) << st.what;
    // A finite quotient: {1, a, b, rcp (b)}, normal operands unchanged.
    EXPECT_EQ(eval(20, {{0x40c00000, 0, 0, 0}}, {{0x40000000, 0, 0, 0}}),
              Lanes({{1, 0x40c00000, 0x40000000, sfu_rcp(0x40000000)}}));
    // A tiny divisor: both lifted by 2^(17 - E_b), the quotient kept.
    EXPECT_EQ(eval(20, {{0x40c00000, 0, 0, 0}}, {{0x01000000, 0, 0, 0}}),
              Lanes({{1, 0x40c00000 + (15u << 23), 0x01000000 + (15u << 23), sfu_rcp(0x08800000)}}));
    // Overflow and underflow by modifier, chosen by the estimate's sign: 2^127
    // / 2^-126 and its inverse.
    struct Limit {
        uint32_t modifier, pos_over, neg_over, pos_under, neg_under;
    } limits[] = {
        {0, INF, 0xff7fffff, 0x00000001, NEG}, {1, 0x7f7fffff, 0xff800000, 0, 0x80000001},
        {2, 0x7f7fffff, 0xff7fffff, 0, NEG},   {3, INF, 0xff800000, 0, NEG},
        {4, INF, 0xff800000, 0, NEG},
    };
    for (const Limit &l : limits) {
        EXPECT_EQ(sfu_div_finish(l.modifier, ONE, 0x7f000000, 0x00800000), l.pos_over) << l.modifier;
        EXPECT_EQ(sfu_div_finish(l.modifier, 0xbf800000, 0xff000000, 0x00800000), l.neg_over) << l.modifier;
        EXPECT_EQ(sfu_div_finish(l.modifier, ONE, 0x00800000, 0x7f000000), l.pos_under) << l.modifier;
        EXPECT_EQ(sfu_div_finish(l.modifier, 0xbf800000, 0x80800000, 0x7f000000), l.neg_under) << l.modifier;
    }
    // An estimate within three units in the last place of the quotient
    // lands on the quotient rounded by the modifier; any estimate moves by
    // three units at most.
    struct Quotient {
        uint32_t a, b, rounded[5];
    } quotients[] = {
        {0x40c00000, 0x40000000, {0x40400000, 0x40400000, 0x40400000, 0x40400000, 0x40400000}}, // 6 / 2
        {ONE, 0x40400000, {0x3eaaaaab, 0x3eaaaaaa, 0x3eaaaaaa, 0x3eaaaaab, 0x3eaaaaab}},        // 1 / 3
        {0xbf800000, 0x40400000, {0xbeaaaaaa, 0xbeaaaaab, 0xbeaaaaaa, 0xbeaaaaab, 0xbeaaaaab}},
    };
    for (const Quotient &q : quotients) {
        for (uint32_t m = 0; m <= 4; m++) {
            for (int off = -3; off <= 3; off++)
                EXPECT_EQ(sfu_div_finish(m, q.rounded[m] + off, q.a, q.b), q.rounded[m])
                    << std::hex << q.a << " / " << q.b << " modifier " << m << " offset " << off;
            for (int off : {-40, -9, 9, 40}) {
                int32_t moved = (int32_t)(sfu_div_finish(m, q.rounded[3] + off, q.a, q.b) - (q.rounded[3] + off));
                EXPECT_LE(moved < 0 ? -moved : moved, 3) << m << " offset " << off;
            }
        }
    }
}

TEST(LirSfu, DispatcherCodes)
{
    // A zero operand of either sign makes the lane +0, the others multiply.
    EXPECT_EQ(eval(6, {{0, 0x40000000, NEG, 0x40400000}}, {{0x40a00000, 0, ONE, 0x40000000}}),
              Lanes({{0, 0, 0, 0x40c00000}}));
    EXPECT_EQ(eval(6, {{INF, 0x7fc00000, 0, 0}}, {{0, NEG, 0, 0}}), all(0));
    // Code 3 rounds the product in the modifier's mode: (1 + 2^-23)^2.
    const Lanes a = all(0x3f800001);
    EXPECT_EQ(eval(3, a, a, 2), all(0x3f800002));
    EXPECT_EQ(eval(3, a, a, 0), all(0x3f800003));
    EXPECT_EQ(eval(3, a, a, 1), all(0x3f800002));
    EXPECT_EQ(eval(4, a, a, 0), all(0x3f800002));
    // Infinity times zero in the fused code has product payload 1.
    EXPECT_EQ(eval(22, {{INF, 0, 0, 0}}, {{ONE, 0, 0, 0}}), all(0x7fc00001));
    // The reciprocal clamped to the magnitude of B0.
    EXPECT_EQ(eval(26, {{0x3e800000, 0, 0, 0}}, {{0xc0400000, 0, 0, 0}}), all(0x40400000));
    EXPECT_EQ(eval(26, {{0xbe800000, 0, 0, 0}}, {{0x40400000, 0, 0, 0}}), all(0xc0400000));
    EXPECT_EQ(eval(26, {{0x3e800000, 0, 0, 0}}, {{0x40a00000, 0, 0, 0}}), all(0x40800000));
    // Codes 0 and 1 leave the output alone, 2 clears it.
    EXPECT_EQ(eval(0, all(ONE), all(ONE)), all(0xdead));
    EXPECT_EQ(eval(1, all(ONE), all(ONE)), all(0xdead));
    EXPECT_EQ(eval(2, all(ONE), all(ONE)), all(0));
    // Single-step kernels fill every lane from lane 0.
    EXPECT_EQ(eval(24, {{0x40000000, ONE, ONE, ONE}}, all(0)), all(sfu_rcp(0x40000000)));
    EXPECT_EQ(eval(25, {{0x40800000, 0, 0, 0}}, all(0)), all(sfu_rsqrt(0x40800000)));
    EXPECT_EQ(eval(30, {{0x40800000, 0, 0, 0}}, all(0)), all(sfu_sqrt(0x40800000)));
    EXPECT_EQ(eval(35, {{0x41000000, 0, 0, 0}}, all(0)), all(sfu_cbrt(0x41000000)));
    EXPECT_EQ(eval(21, {{0x40400000, 0, 0, 0}}, all(0)), all(0x41000000));
    EXPECT_EQ(eval(14, {{0x80000000, 3, 0, 0}}, {{ONE, 0, 0, 0}}), all(sfu_exp2_fixed(0x80000000, 3, ONE)));
    // e^0 and 10^0 through the fixed-point power of two.
    EXPECT_EQ(eval(-2, all(0), all(0)), all(ONE));
    EXPECT_EQ(eval(-3, all(0), all(0)), all(ONE));
    EXPECT_EQ(eval(-2, all(INF), all(0)), all(INF));
    // The reduction codes write the 64-bit phase in two words.
    Lanes phase = eval(18, {{0x40490fdb, 0, 0, 0}}, all(0));
    EXPECT_EQ(phase.w[2], 0u);
    EXPECT_EQ(phase.w[3], 0u);
    EXPECT_EQ(eval(28, {{0x40490fdb, 0, 0, 0}}, all(0)), phase);
    EXPECT_EQ(eval(18, {{INF, 0, 0, 0}}, all(0)), Lanes({{INF, 0, 0, 0}}));
    EXPECT_EQ(eval(29, {{INF, 0, 0, 0}}, all(0)), all(0x7fdc0000));
}

TEST(LirSfu, TwoStepRecordsFinishThroughTheSecondStep)
{
    // Two steps as a folder chains them: the division's second step takes
    // the estimate a x reciprocal, the powers' the integer product of the
    // record's factors. The multiply forms of the second step agree.
    auto two_step = [](int32_t first, uint32_t x, uint32_t y, uint32_t modifier = 3) {
        Lanes r = eval(first, {{x, 0, 0, 0}}, {{y, 0, 0, 0}}, modifier);
        Lanes b;
        if (r.w[0] == 1) {
            b = all(softfloat_f64_to_f32(softfloat_f32_mul_to_f64(r.w[1], r.w[3], 0), 3));
        } else {
            uint64_t p = (uint64_t)r.w[2] * r.w[3];
            b = {{(uint32_t)p, (uint32_t)(p >> 32), 0, 0}};
        }
        Lanes second = eval(SFU_CODE_FLUT_IT2, r, b, modifier);
        if (r.w[0] != 2) {
            EXPECT_EQ(eval(-10, r, all(0), modifier), second) << "code " << first << " with multiply";
        }
        return second;
    };
    EXPECT_EQ(two_step(23, 0x40000000, 0x41200000), all(0x44800000)); // pow(2, 10)
    EXPECT_EQ(two_step(23, 0x40400000, 0), all(ONE));
    EXPECT_EQ(two_step(23, ONE, 0x7fc00000), all(ONE));
    EXPECT_EQ(two_step(23, 0x7fc00000, 0), all(ONE));
    EXPECT_EQ(two_step(23, 0, 0xbf800000), all(INF));
    EXPECT_EQ(two_step(23, 0xc1000000, 0x3eaaaaab), all(0x7fe80000)); // pow(-8, 1/3)
    EXPECT_EQ(two_step(23, 0xc0000000, 0x40400000), all(0xc1000000)); // pow(-2, 3)
    EXPECT_EQ(eval(23, {{0xc0000000, 0, 0, 0}}, {{0x40400000, 0, 0, 0}}).w[0], 34u);
    EXPECT_EQ(two_step(23, 0x40400000, 0x40000000), all(0x41100000)); // pow(3, 2) squares
    EXPECT_EQ(two_step(23, 0x40000000, 0xc1200000), all(0x3a800000)); // pow(2, -10)
    EXPECT_EQ(two_step(23, 0x40000000, 0x43480000), all(INF));        // pow(2, 200)
    EXPECT_EQ(two_step(23, 0x40000000, 0xc3480000), all(0));          // pow(2, -200)
    EXPECT_EQ(two_step(20, 0x40c00000, 0x40000000), all(0x40400000)); // 6 / 2
    EXPECT_EQ(two_step(20, ONE, 0x40400000), all(0x3eaaaaab));        // 1 / 3, nearest
    EXPECT_EQ(two_step(20, ONE, 0x40400000, 0), all(0x3eaaaaab));     // toward +inf
    EXPECT_EQ(two_step(20, ONE, 0x40400000, 2), all(0x3eaaaaaa));     // toward zero
    EXPECT_EQ(two_step(20, 0xbf800000, 0x40400000, 1), all(0xbeaaaaab));
    EXPECT_EQ(two_step(20, 0x7f000000, 0x00800000), all(INF));           // overflows
    EXPECT_EQ(two_step(20, 0x7f000000, 0x00800000, 2), all(0x7f7fffff)); // to the largest
    EXPECT_EQ(two_step(20, 0x00800000, 0x7f000000, 0), all(1));          // smallest subnormal
    EXPECT_EQ(two_step(20, 0x00000003, 0x00000002), all(0x3fc00000));    // subnormals rescaled
    EXPECT_EQ(two_step(20, 0x00400000, 0x40000000), all(0x00200000));    // subnormal quotient
    EXPECT_EQ(two_step(20, INF, INF), all(0x7fe40000));
    EXPECT_EQ(two_step(20, 0, NEG), all(0x7fd40000));
    EXPECT_EQ(two_step(20, 0xc0000000, 0), all(0xff800000));
    EXPECT_EQ(two_step(20, 0, 0xff800000), all(NEG));
    EXPECT_EQ(two_step(33, 0xc0000000, ONE), all(0x7fe80000)); // powr of a negative base
    EXPECT_EQ(two_step(33, 0, 0), all(0x7fe80000));
    EXPECT_EQ(two_step(33, ONE, INF), all(0x7fe80000));
    EXPECT_EQ(two_step(33, 0x7f800001, ONE), all(0x7f800001)); // NaN kept as it is
    EXPECT_EQ(two_step(33, 0x40800000, 0x3f000000), all(sfu_sqrt(0x40800000)));
    EXPECT_EQ(two_step(33, 0x40800000, 0x40000000), all(0x41800000));
    EXPECT_EQ(two_step(33, 0xbf800000, 0x40000000), all(0x7fe80000)); // powr (-1, 2)
    EXPECT_EQ(two_step(33, INF, 0), all(0x7fe80000));
    EXPECT_EQ(two_step(33, INF, NEG), all(0x7fe80000));
    EXPECT_EQ(two_step(33, ONE, 0xff800000), all(0x7fe80000));
    EXPECT_EQ(two_step(33, 0x40000000, 0x7f800001), all(0x7f800001)); // a NaN exponent too
    EXPECT_EQ(two_step(33, 0, 0x40000000), all(0));
    EXPECT_EQ(two_step(33, NEG, 0xc0000000), all(INF)); // -0 is a zero here, not a negative base
    EXPECT_EQ(two_step(33, INF, 0xbf800000), all(0));
    // The shortcut codes take the base as it is.
    EXPECT_EQ(eval(23, {{0x40400000, 0, 0, 0}}, {{0x40000000, 0, 0, 0}}), Lanes({{43, 0x40400000, 0, 0}}));
    EXPECT_EQ(eval(23, {{0x40400000, 0, 0, 0}}, {{0x3f000000, 0, 0, 0}}), Lanes({{44, 0x40400000, 0, 0}}));
    EXPECT_EQ(eval(33, {{0x40400000, 0, 0, 0}}, {{0xbf800000, 0, 0, 0}}), Lanes({{45, 0x40400000, 0, 0}}));
    EXPECT_EQ(eval(33, {{0x40400000, 0, 0, 0}}, {{0xbf000000, 0, 0, 0}}), Lanes({{46, 0x40400000, 0, 0}}));
    EXPECT_EQ(two_step(23, 0x40400000, 0xbf000000), all(sfu_rsqrt(0x40400000)));
    EXPECT_EQ(two_step(23, 0xc0400000, 0xbf800000), all(sfu_rcp(0xc0400000)));
    // A zero base with any other exponent takes the zero rules, whatever its
    // sign, not the logarithm of zero.
    EXPECT_EQ(two_step(23, NEG, 0x3e800000), all(0));          // pow (-0, 0.25)
    EXPECT_EQ(two_step(23, NEG, 0x40400000), all(NEG));        // pow (-0, 3)
    EXPECT_EQ(two_step(23, NEG, 0xc0400000), all(0xff800000)); // pow (-0, -3)
    EXPECT_EQ(two_step(23, 0, 0xbe800000), all(INF));
    EXPECT_EQ(two_step(23, 0xff800000, 0x40400000), all(0xff800000)); // pow (-inf, 3)
    EXPECT_EQ(two_step(23, 0xff800000, 0xc0000000), all(0));
    EXPECT_EQ(two_step(23, 0xbf800000, 0x4f800000), all(ONE)); // |b| above 2^31
    EXPECT_EQ(two_step(23, 0x3f000000, 0x4f800000), all(0));
    EXPECT_EQ(two_step(23, 0x3f000000, 0xcf800000), all(INF));
    EXPECT_EQ(two_step(23, 0xbf800000, 0x40400000), all(0xbf800000)); // pow (-1, 3)
    EXPECT_EQ(two_step(23, 0x40400000, 0x2f000000), all(ONE));        // |b| below 2^-32
    EXPECT_EQ(two_step(31, 0x40800000, 0), all(sfu_sqrt_refine(3, 0x40800000, sfu_sqrt(0x40800000))));
    // pown takes its integer exponent from B0.
    auto pown = [](uint32_t x, int32_t n) {
        Lanes r = eval(34, {{x, 0, 0, 0}}, {{(uint32_t)n, 0, 0, 0}});
        uint64_t p = (uint64_t)r.w[2] * r.w[3];
        return eval(SFU_CODE_FLUT_IT2, r, {{(uint32_t)p, (uint32_t)(p >> 32), 0, 0}}).w[0];
    };
    EXPECT_EQ(pown(0xc0000000, 3), 0xc1000000u);
    EXPECT_EQ(pown(0x40000000, -2), 0x3e800000u);
    EXPECT_EQ(pown(0x7fc00000, 0), ONE);
    EXPECT_EQ(pown(NEG, -3), 0xff800000u);
    EXPECT_EQ(pown(0xff800000, -2), 0u);
    EXPECT_EQ(pown(0xff800000, 3), 0xff800000u);
    EXPECT_EQ(pown(0x40000000, 1000), INF);
    // The finish on its own: code 33 of a zero product is 2^0, code 35 of
    // an underflowing one -0; codes outside the table give +0.
    EXPECT_EQ(sfu_exp_finish(33, 0, 0, 0), ONE);
    EXPECT_EQ(sfu_exp_finish(35, 0, 0, 0x50000000), NEG);
    EXPECT_EQ(sfu_exp_finish(40, ONE, 0, 0), 0u);
    EXPECT_EQ(sfu_exp_finish(0, ONE, 0, 0), 0u);
    EXPECT_EQ(sfu_exp_finish(32, 0, 0, 0), ONE);
    EXPECT_EQ(sfu_exp_finish(34, 0, 0, 0), 0xbf800000u);
    EXPECT_EQ(sfu_exp_finish(32, 0, 0, 0x80000000u), INF);         // 2^256
    EXPECT_EQ(sfu_exp_finish(34, 0, 0, 0x80000000u), 0xff800000u); // -2^256
    EXPECT_EQ(sfu_exp_finish(32, 0, 0, 127u << 23), 0x7f000000u);  // 2^127
    EXPECT_EQ(sfu_exp_finish(32 + 64, 0, 0, 0), ONE);              // the low six bits count
    EXPECT_EQ(sfu_exp_finish(43, 0x40400000, 0, 0), 0x41100000u);
    // 2^-149 and 2^-150 at the bottom of the subnormals: p = 149 x 2^55.
    EXPECT_EQ(sfu_exp_finish(33, 0, 0, 149u << 23), 1u);
    EXPECT_EQ(sfu_exp_finish(35, 0, 0, 149u << 23), 0x80000001u);
    EXPECT_EQ(sfu_exp_finish(33, 0, 0, 150u << 23), 0u);
    // The arctangent, radians (code 15) and half-turns (code 36): the
    // second step takes the binary32 product of the factors.
    auto atan_two_step = [](int32_t first, uint32_t y, uint32_t x) {
        Lanes r = eval(first, {{y, 0, 0, 0}}, {{x, 0, 0, 0}});
        uint32_t ratio = softfloat_f64_to_f32(softfloat_f32_mul_to_f64(r.w[2], r.w[3], 0), 3);
        Lanes second = eval(SFU_CODE_FLUT_IT2, r, {{ratio, 0, 0, 0}});
        EXPECT_EQ(eval(-10, r, all(0)), second) << "with multiply";
        return flt(second.w[0]);
    };
    EXPECT_EQ(atan_two_step(15, ONE, ONE), flt(0x3f490fdb));
    EXPECT_EQ(atan_two_step(36, ONE, 0xbf800000), 0.75f);
    EXPECT_NEAR(atan_two_step(15, 0x3f000000, 0x3f800000), 0.463647609f, 1e-7f);
    EXPECT_NEAR(atan_two_step(15, 0xc0400000, 0xbf800000), -1.892546881f, 2e-7f);
    EXPECT_NEAR(atan_two_step(36, 0x3a000000, ONE), 0.00048828125 / 3.14159265358979, 1e-10);
    EXPECT_EQ(atan_two_step(15, 0, 0xbf800000), flt(0x40490fdb));
    EXPECT_EQ(atan_two_step(15, 0, 0), 0.0f);
    // The records of the arcsine codes, in both operand orders.
    EXPECT_NEAR(flt(eval(-8, all(0x3f000000), all(0)).w[0]), 0.523598776f, 1e-6f); // asin(0.5)
    EXPECT_NEAR(flt(eval(-9, all(0x3f000000), all(0)).w[0]), 1.047197551f, 1e-6f); // acos(0.5)
    EXPECT_NEAR(flt(eval(-6, all(0x3f000000), all(0)).w[0]), 1.0f / 6, 1e-6f);     // asinpi(0.5)
    EXPECT_NEAR(flt(eval(-7, all(0x3f000000), all(0)).w[0]), 1.0f / 3, 1e-6f);     // acospi(0.5)
    EXPECT_NEAR(flt(eval(-5, all(0x3e800000), all(0)).w[0]), 1.0f, 1e-6f);         // tanpi(0.25)
}

TEST(LirSfu, DoubleApproximations)
{
    struct Case64 {
        const char *what;
        uint64_t (*f)(uint64_t);
        uint64_t a, expected;
    } cases[] = {
        {"rcp(-0)", softfloat_f64_rcp_approx, 1ull << 63, 0xfff0000000000000ull},
        {"rcp(+0)", softfloat_f64_rcp_approx, 0, 0x7ff0000000000000ull},
        {"rcp(-inf)", softfloat_f64_rcp_approx, 0xfff0000000000000ull, 1ull << 63},
        {"rcp(2^1022)", softfloat_f64_rcp_approx, 0x7fd0000000000000ull, 0x0010000000000000ull},
        {"rcp(above 2^1022)", softfloat_f64_rcp_approx, 0x7fd0000000000001ull, 0},
        {"rcp(subnormal)", softfloat_f64_rcp_approx, 0x8000000000000001ull, 0xfff0000000000000ull},
        {"rcp(1)", softfloat_f64_rcp_approx, 0x3ff0000000000000ull, 0x3ff0000000000000ull},
        {"rcp(NaN)", softfloat_f64_rcp_approx, 0x7ff0000000000001ull, 0x7ff8000000000001ull},
        {"rsqrt(-1)", softfloat_f64_rsqrt_approx, 0xbff0000000000000ull, 0x7ffa000000000000ull},
        {"rsqrt(-0)", softfloat_f64_rsqrt_approx, 1ull << 63, 0xfff0000000000000ull},
        {"rsqrt(subnormal)", softfloat_f64_rsqrt_approx, 1, 0x7ff0000000000000ull},
        {"rsqrt(+inf)", softfloat_f64_rsqrt_approx, 0x7ff0000000000000ull, 0},
        {"rsqrt(NaN)", softfloat_f64_rsqrt_approx, 0xfff0000000000001ull, 0xfff8000000000001ull},
    };
    for (const Case64 &c : cases)
        EXPECT_EQ(c.f(c.a), c.expected) << c.what;
    // Positive normal values whose reciprocal is normal: both stay within
    // 2^-21 of the exact values.
    uint64_t s = 59;
    for (int i = 0; i < 4000; i++) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        uint64_t x = (uint64_t)(23 + (s >> 33) % 2000) << 52 | (s & 0xfffffffffffffull);
        double v, r, q;
        memcpy(&v, &x, 8);
        uint64_t rb = softfloat_f64_rcp_approx(x), qb = softfloat_f64_rsqrt_approx(x);
        memcpy(&r, &rb, 8);
        memcpy(&q, &qb, 8);
        EXPECT_NEAR(r * v, 1.0, 0x1p-21) << std::hex << x;
        EXPECT_NEAR(q * q * v, 1.0, 0x1p-20) << std::hex << x;
    }
}

TEST(LirSfuDeathTest, UnknownCodesAndModifiersStopTheModel)
{
    uint32_t a[4] = {}, b[4] = {}, out[4];
    EXPECT_EXIT(sfu_eval(7, a, b, out, 3), testing::ExitedWithCode(1), "Unknown VLUT function code \"07\" \\(7\\)");
    EXPECT_EXIT(sfu_eval(-1, a, b, out, 3), testing::ExitedWithCode(1),
                "Unknown VLUT function code \"FFFFFFFF\" \\(-1\\)");
    EXPECT_EXIT(sfu_eval(24, a, b, out, 4), testing::ExitedWithCode(1), "Unsupported modifier");
    uint32_t record[4] = {3, 0, 0, 0};
    EXPECT_EXIT(sfu_eval(SFU_CODE_FLUT_IT2, record, b, out, 3), testing::ExitedWithCode(1),
                "Unknown FLUT_IT2 secondary function code \"03\"");
    record[0] = 2;
    EXPECT_EXIT(sfu_eval(-10, record, b, out, 3), testing::ExitedWithCode(1),
                "Unknown FLUT_IT2 secondary function code \\(with mul\\) \"02\"");
}

} // namespace

TEST(LirSfu, PowerStepOfTheGeneralCase)
{
    struct Case {
        bool negate;
        uint32_t a, b;
        gpu_pow_intermediate expected;
        uint32_t result; // of the second step
    } cases[] = {
        {false, 0x40000000, 0x40400000, {32, 0x40400000, 3u << 30, 1u << 25}, 0x41000000}, // 2^3 = 8
        {true, 0x40000000, 0x40400000, {34, 0x40400000, 3u << 30, 1u << 25}, 0xc1000000},  // -8
        {false, 0x40000000, 0xc0400000, {33, 0xc0400000, 3u << 30, 1u << 25}, 0x3e000000}, // 0.125
        {false, 0x40000000, 0x3e800000, {32, 0x3e800000, 1u << 31, 1u << 22}, 0x3f9837f0}, // 2^0.25
        {false, 0x40000000, 0x4e800000, {0, INF, 0, 0}, INF},                              // b = 2^30
        {false, 0x3f000000, 0x4e800000, {0, 0, 0, 0}, 0},
        {true, 0x40000000, 0x4e800000, {0, INF | 0x80000000u, 0, 0}, INF | 0x80000000u},
        {true, 0x3f000000, 0x4e800000, {0, 0x80000000u, 0, 0}, 0x80000000u},
    };
    for (const Case &k : cases) {
        gpu_pow_intermediate step = gpu_pow_prepare_exp2(k.negate, k.a, k.b);
        EXPECT_EQ(step.code, k.expected.code) << std::hex << k.a << " " << k.b;
        EXPECT_EQ(step.value, k.expected.value) << std::hex << k.a << " " << k.b;
        EXPECT_EQ(step.operand0, k.expected.operand0) << std::hex << k.a << " " << k.b;
        EXPECT_EQ(step.operand1, k.expected.operand1) << std::hex << k.a << " " << k.b;
        if (step.code == 0) {
            EXPECT_EQ(step.value, k.result);
            continue;
        }
        uint64_t p = (uint64_t)step.operand0 * step.operand1;
        uint32_t r = sfu_exp_finish(step.code, step.value, (uint32_t)p, (uint32_t)(p >> 32));
        EXPECT_LE((int64_t)r - (int64_t)k.result, 1) << std::hex << k.a << " " << k.b;
        EXPECT_GE((int64_t)r - (int64_t)k.result, -1) << std::hex << k.a << " " << k.b;
    }
}
