// The LIR evaluator's arithmetic and conversions over many random lanes,
// run through the driver and the dispatcher 16 lanes at a time: against the
// soft-float and GPU-model calls it must agree with bit for bit, binary32
// and binary64 addition and multiplication also against the host's IEEE
// instructions (NaN results judged by the soft-float NaN rules), the
// conversions IEEE settles against the host's under fesetround in modes 0
// to 3 (every binary16 operand pattern, random binary32/64 and integer
// lanes), the integer rules, bit operations and integer comparisons against
// plain host integer arithmetic, and roundings and float comparisons against
// the host's. Operands lean toward subnormals, the ends of the exponent
// range, ties and cancellation.

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_mathfn.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "tests/compiler/lir/lir_operands.h"
#include "tests/compiler/lir/lir_reference.h"
#include "tests/compiler/lir/lir_test_ir.h"

using lirops::L16;
using lirops::L32;
using lirops::L64;
using lirops::Layout;
using lirops::Rng;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Lanes per operation and format.
constexpr uint64_t kLanes = kSanitized ? 1u << 16 : 1u << 20;
constexpr uint32_t kWidth = 16;

// ---- The NaN rules on patterns of a layout

bool is_nan(const Layout &l, uint64_t x)
{
    return (x & (l.sign() - 1)) > (l.exp_max() << l.frac);
}
uint64_t quiet(const Layout &l, uint64_t x)
{
    return x | (1ull << (l.frac - 1));
}
uint64_t ukey(const Layout &l, uint64_t x)
{
    uint64_t mask = l.sign() | (l.sign() - 1);
    return (x & l.sign()) ? (~x & mask) : (x ^ l.sign());
}
// The quietened NaN operand, the greater key when both are NaNs, b on a tie.
uint64_t nan2(const Layout &l, uint64_t a, uint64_t b)
{
    bool na = is_nan(l, a), nb = is_nan(l, b);
    if (na && nb)
        return ukey(l, quiet(l, b)) < ukey(l, quiet(l, a)) ? quiet(l, a) : quiet(l, b);
    return quiet(l, na ? a : b);
}
// The NaN of a sum or product: an operand's, else the default with payload
// 0 (a binary64 product's carries the product's sign).
uint64_t arith_nan(const Layout &l, bool signed_default, uint64_t a, uint64_t b)
{
    if (is_nan(l, a) || is_nan(l, b))
        return nan2(l, a, b);
    uint64_t nan = quiet(l, l.exp_max() << l.frac);
    return signed_default ? nan | ((a ^ b) & l.sign()) : nan;
}

struct Mismatches {
    uint64_t count = 0;
    void add(const std::string &what, uint64_t a, uint64_t b, uint64_t got, uint64_t want)
    {
        if (count++ >= 10)
            return;
        std::ostringstream os;
        os << what << std::hex << ": 0x" << a << ", 0x" << b << " gives 0x" << got << ", want 0x" << want;
        ADD_FAILURE() << os.str();
    }
};

// A first operand, and a second one that may depend on it.
struct Gen {
    std::function<uint64_t(Rng &)> first;
    std::function<uint64_t(Rng &, uint64_t)> second;
};
typedef std::function<uint64_t(uint64_t, uint64_t)> Rule;

// Second operands: tie partners, cancelling values or unrelated ones.
Gen floats(const Layout &l)
{
    return {[l](Rng &r) { return lirops::operand(r, l); },
            [l](Rng &r, uint64_t a) { return lirops::partner(r, l, a); }};
}

// Integers of a lane width: extremes, small values of either sign, random.
std::function<uint64_t(Rng &)> integer(uint32_t bits)
{
    return [bits](Rng &r) -> uint64_t {
        uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1, top = 1ull << (bits - 1);
        static const uint32_t small = 9;
        switch (r.below(8)) {
        case 0:
            return top;
        case 1:
            return mask;
        case 2:
            return (top - 1 - r.below(3)) & mask;
        case 3:
            return r.below(small);
        case 4:
            return (0 - static_cast<uint64_t>(r.below(small))) & mask;
        default:
            return r.next() & mask;
        }
    };
}

// Second operands: unrelated, or a's negation, a small divisor or 1 and -1.
Gen integers(uint32_t bits)
{
    auto one = integer(bits);
    return {one, [bits, one](Rng &r, uint64_t a) -> uint64_t {
                uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
                switch (r.below(4)) {
                case 0:
                    return (0 - a) & mask;
                case 1:
                    return r.below(2) ? 1 : mask;
                default:
                    return one(r);
                }
            }};
}

class LirEvalDiff : public lir_test::ModuleTest {
  protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        ASSERT_EQ(cmpbep_pool_init(&runs, 1u << 16, &allocator), 1);
    }

    void TearDown() override
    {
        cmpbep_pool_destroy(&runs);
        ModuleTest::TearDown();
    }

    // The function of one operation: constants a (and b), the node, its
    // return; the constants' lanes are rewritten before every run.
    struct Bench {
        lir_function *function;
        lir_node *a, *b;
    };

    Bench bench(uint32_t opcode, lir_type type, lir_type operand_type, uint32_t operands)
    {
        lir_function *f = lir_function_new(&context, 1, &type, "simf", 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        lir_block *blk = block(f);
        uint8_t zero[128] = {};
        lir_node *a = lir_build_const_from_bytes(&context, blk, operand_type, zero);
        lir_node *b = operands > 1 ? lir_build_const_from_bytes(&context, blk, operand_type, zero) : nullptr;
        lir_node *n = node(blk, opcode, type);
        n->payload.imm.value = immediate;
        use(n, 0, a);
        if (b != nullptr)
            use(n, 1, b);
        EXPECT_NE(lir_block_make_exit(&context, blk, 1, &n), nullptr);
        return {f, a, b};
    }

    // Runs the bench on 16 lanes; false when it did not finish.
    bool run(const Bench &bench, const uint64_t *a, const uint64_t *b, uint64_t *out)
    {
        uint32_t in_bytes = lir_size_class_bytes(lir_type_get_element_size(bench.a->type));
        for (uint32_t i = 0; i < kWidth; i++) {
            memcpy(bench.a->payload.lanes + i * in_bytes, &a[i], in_bytes);
            if (bench.b != nullptr)
                memcpy(bench.b->payload.lanes + i * in_bytes, &b[i], in_bytes);
        }
        if (++runs_since_reset == 4096) {
            runs_since_reset = 0;
            if (cmpbep_pool_reset(&runs) != 1)
                return false;
        }
        bool incomplete = true;
        lir_node *result = nullptr;
        if (!lir_eval_function(&context, &runs, bench.function, 1, &result, 8, &incomplete, nullptr, nullptr, nullptr,
                               nullptr) ||
            incomplete)
            return false;
        uint32_t out_bytes = lir_size_class_bytes(lir_type_get_element_size(result->type));
        for (uint32_t i = 0; i < kWidth; i++) {
            out[i] = 0;
            memcpy(&out[i], result->payload.lanes + i * out_bytes, out_bytes);
        }
        return true;
    }

    // kLanes random lanes through the operation, each against the rule;
    // `host`, when given, also checks whole batches.
    void differential(const std::string &what, uint32_t opcode, lir_type type, lir_type operand_type, uint32_t operands,
                      uint64_t seed, const Gen &gen, const Rule &rule,
                      const std::function<void(size_t, const uint64_t *, const uint64_t *, const uint64_t *,
                                               Mismatches &)> &host = nullptr,
                      uint64_t lanes = kLanes)
    {
        Bench b = bench(opcode, lir_type_with_vector_width(type, kWidth),
                        lir_type_with_vector_width(operand_type, kWidth), operands);
        Rng rng(seed);
        Mismatches bad;
        const size_t batch = 4096;
        std::vector<uint64_t> xs(batch), ys(batch), got(batch);
        for (uint64_t done = 0; done < lanes; done += batch) {
            for (size_t i = 0; i < batch; i++) {
                xs[i] = gen.first(rng);
                ys[i] = gen.second(rng, xs[i]);
            }
            for (size_t i = 0; i < batch; i += kWidth)
                if (!run(b, &xs[i], &ys[i], &got[i])) {
                    ADD_FAILURE() << what << ": the run did not finish";
                    return;
                }
            for (size_t i = 0; i < batch; i++) {
                uint64_t want = rule(xs[i], ys[i]);
                if (got[i] != want)
                    bad.add(what, xs[i], ys[i], got[i], want);
            }
            if (host)
                host(batch, xs.data(), ys.data(), got.data(), bad);
        }
        EXPECT_EQ(bad.count, 0u) << what;
    }

    // The host's binary32 or binary64 operation, nearest even.
    static std::function<void(size_t, const uint64_t *, const uint64_t *, const uint64_t *, Mismatches &)>
    host(const char *what, lirref::HostOp op, const Layout &l)
    {
        bool single = &l == &L32;
        bool signed_default = !single && op == lirref::HOST_MUL;
        return [=](size_t n, const uint64_t *a, const uint64_t *b, const uint64_t *got, Mismatches &bad) {
            std::vector<uint64_t> r(n);
            if (single) {
                std::vector<uint32_t> a32(n), b32(n), r32(n);
                for (size_t i = 0; i < n; i++) {
                    a32[i] = static_cast<uint32_t>(a[i]);
                    b32[i] = static_cast<uint32_t>(b[i]);
                }
                lirref::host_f32(op, 3, n, a32.data(), b32.data(), b32.data(), r32.data());
                for (size_t i = 0; i < n; i++)
                    r[i] = r32[i];
            } else {
                lirref::host_f64(op, 3, n, a, b, r.data());
            }
            for (size_t i = 0; i < n; i++) {
                uint64_t want = is_nan(l, r[i]) ? arith_nan(l, signed_default, a[i], b[i]) : r[i];
                if (got[i] != want)
                    bad.add(std::string(what) + " against the host", a[i], b[i], got[i], want);
            }
        };
    }

    cmpbep_pool runs;
    uint32_t runs_since_reset = 0;
    // The immediate (rounding mode) of the benches made next.
    uint32_t immediate = 0;
};

lir_type ftype(uint32_t size_class)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, 1);
}

lir_type itype(uint32_t size_class)
{
    return lir_type_make(LIR_TYPE_KIND_INT, size_class, 1);
}

const uint32_t kNearest = 3;

TEST_F(LirEvalDiff, FloatAddAndMultiply)
{
    differential("f16 add", CMPBE_OP_FADD, ftype(1), ftype(1), 2, 1, floats(L16), [](uint64_t a, uint64_t b) {
        return softfloat_f16_add(static_cast<uint32_t>(a), static_cast<uint32_t>(b), kNearest, 0);
    });
    differential(
        "f32 add", CMPBE_OP_FADD, ftype(2), ftype(2), 2, 2, floats(L32),
        [](uint64_t a, uint64_t b) {
            return softfloat_f32_add(static_cast<uint32_t>(a), static_cast<uint32_t>(b), kNearest, 0);
        },
        host("f32 add", lirref::HOST_ADD, L32));
    differential(
        "f64 add", CMPBE_OP_FADD, ftype(3), ftype(3), 2, 3, floats(L64),
        [](uint64_t a, uint64_t b) { return softfloat_f64_add(a, b, kNearest, 0); },
        host("f64 add", lirref::HOST_ADD, L64));
    differential("f16 multiply", CMPBE_OP_FMUL, ftype(1), ftype(1), 2, 4, floats(L16), [](uint64_t a, uint64_t b) {
        return softfloat_f16_mul(static_cast<uint32_t>(a), static_cast<uint32_t>(b), kNearest, 0);
    });
    differential(
        "f32 multiply", CMPBE_OP_FMUL, ftype(2), ftype(2), 2, 5, floats(L32),
        [](uint64_t a, uint64_t b) {
            return softfloat_f64_to_f32(softfloat_f32_mul_to_f64(static_cast<uint32_t>(a), static_cast<uint32_t>(b), 0),
                                        kNearest);
        },
        host("f32 multiply", lirref::HOST_MUL, L32));
    differential(
        "f64 multiply", CMPBE_OP_FMUL, ftype(3), ftype(3), 2, 6, floats(L64),
        [](uint64_t a, uint64_t b) { return softfloat_f64_mul(a, b, kNearest, 0); },
        host("f64 multiply", lirref::HOST_MUL, L64));
}

TEST_F(LirEvalDiff, FloatUnary)
{
    differential("f16 negate", CMPBE_OP_FNEG, ftype(1), ftype(1), 1, 11, floats(L16),
                 [](uint64_t a, uint64_t) { return a ^ 0x8000u; });
    differential("f32 negate", CMPBE_OP_FNEG, ftype(2), ftype(2), 1, 12, floats(L32),
                 [](uint64_t a, uint64_t) { return a ^ 0x80000000u; });
    differential("f64 negate", CMPBE_OP_FNEG, ftype(3), ftype(3), 1, 13, floats(L64),
                 [](uint64_t a, uint64_t) { return a ^ (1ull << 63); });
    differential("f16 reciprocal", CMPBE_OP_RCP, ftype(1), ftype(1), 1, 14, floats(L16),
                 [](uint64_t a, uint64_t) { return softfloat_f16_rcp(static_cast<uint32_t>(a)); });
    differential("f64 reciprocal", CMPBE_OP_RCP, ftype(3), ftype(3), 1, 15, floats(L64),
                 [](uint64_t a, uint64_t) { return softfloat_f64_rcp_approx(a); });
    differential("f64 inverse square root", CMPBE_OP_RSQRT, ftype(3), ftype(3), 1, 16, floats(L64),
                 [](uint64_t a, uint64_t) { return softfloat_f64_rsqrt_approx(a); });
    differential("f16 to f32", CMPBE_OP_FEXT, ftype(2), ftype(1), 1, 17, floats(L16),
                 [](uint64_t a, uint64_t) { return softfloat_f16_to_f32(static_cast<uint32_t>(a)); });
    differential("f32 to f64", CMPBE_OP_FEXT, ftype(3), ftype(2), 1, 18, floats(L32),
                 [](uint64_t a, uint64_t) { return softfloat_f32_to_f64(static_cast<uint32_t>(a)); });
}

TEST_F(LirEvalDiff, FloatTargetReciprocals)
{
    // The binary32 forms follow the target: instruction table 2 or not.
    for (bool table2 : {false, true}) {
        set_feature(HWFEAT_FAMILY_DROVANE, true);
        set_feature(48, table2);
        drovane_eval_context *model = softfloat_target_context_new(options.gpu.features);
        ASSERT_NE(model, nullptr);
        std::string variant = table2 ? " with table 2" : " without table 2";
        differential("f32 reciprocal" + variant, CMPBE_OP_RCP, ftype(2), ftype(2), 1, 21 + table2, floats(L32),
                     [model](uint64_t a, uint64_t) { return drovane_eval_rcp(static_cast<uint32_t>(a), model); });
        differential("f32 inverse square root" + variant, CMPBE_OP_RSQRT, ftype(2), ftype(2), 1, 23 + table2,
                     floats(L32),
                     [model](uint64_t a, uint64_t) { return drovane_eval_rsqrt(static_cast<uint32_t>(a), model); });
        drovane_eval_context_free(model);
    }
}

// The integer rules restated with host arithmetic.
TEST_F(LirEvalDiff, IntegerArithmetic)
{
    for (uint32_t size_class = 0; size_class < 4; size_class++) {
        uint32_t bits = 8u << size_class;
        uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
        auto sx = [bits](uint64_t v) {
            return bits == 64 ? static_cast<int64_t>(v) : static_cast<int64_t>(v << (64 - bits)) >> (64 - bits);
        };
        std::string w = " " + std::to_string(bits);
        uint64_t seed = 100 + 10 * size_class;
        Gen gen = integers(bits);
        differential("add" + w, CMPBE_OP_ADD, itype(size_class), itype(size_class), 2, seed, gen,
                     [mask](uint64_t a, uint64_t b) { return (a + b) & mask; });
        differential("subtract" + w, CMPBE_OP_SUB, itype(size_class), itype(size_class), 2, seed + 1, gen,
                     [mask](uint64_t a, uint64_t b) { return (a - b) & mask; });
        differential("multiply" + w, CMPBE_OP_MUL, itype(size_class), itype(size_class), 2, seed + 2, gen,
                     [mask](uint64_t a, uint64_t b) {
                         return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b) & mask;
                     });
        differential("signed divide" + w, CMPBE_OP_SDIV, itype(size_class), itype(size_class), 2, seed + 3, gen,
                     [mask, sx, bits](uint64_t a, uint64_t b) -> uint64_t {
                         __int128 x = sx(a), y = sx(b);
                         if (y == 0)
                             return mask;
                         __int128 q = x / y;
                         // Only the most negative value over -1 leaves the range.
                         if (q == (static_cast<__int128>(1) << (bits - 1)))
                             return a;
                         return static_cast<uint64_t>(q) & mask;
                     });
        differential("unsigned divide" + w, CMPBE_OP_UDIV, itype(size_class), itype(size_class), 2, seed + 4, gen,
                     [mask](uint64_t a, uint64_t b) { return b == 0 ? mask : a / b; });
    }
}

// The shift, sign-bit and lane-width rules restated with host integer
// casts, shifts and the host's leading-redundant-sign-bit count.
TEST_F(LirEvalDiff, ShiftsSignBitsAndWidths)
{
    auto mask_of = [](uint32_t bits) { return bits == 64 ? ~0ull : (1ull << bits) - 1; };
    auto sx = [](uint64_t v, uint32_t bits) {
        return bits == 64 ? static_cast<int64_t>(v) : static_cast<int64_t>(v << (64 - bits)) >> (64 - bits);
    };
    for (uint32_t size_class = 0; size_class < 4; size_class++) {
        uint32_t bits = 8u << size_class;
        uint64_t mask = mask_of(bits);
        std::string w = " " + std::to_string(bits);
        uint64_t seed = 200 + 20 * size_class;
        // Counts of every size, beyond the width included.
        Gen shifts{integer(bits), [](Rng &r, uint64_t) { return r.below(2) ? r.below(80) : r.next(); }};
        differential(
            "ashr" + w, CMPBE_OP_ASHR, itype(size_class), itype(size_class), 2, seed, shifts,
            [=](uint64_t a, uint64_t b) { return static_cast<uint64_t>(sx(a, bits) >> (b & (bits - 1))) & mask; });
        differential("cls" + w, CMPBE_OP_CLS, itype(size_class), itype(size_class), 1, seed + 1, integers(bits),
                     [=](uint64_t a, uint64_t) {
                         return static_cast<uint64_t>(__builtin_clrsbll(sx(a, bits)) - (64 - bits) + 1);
                     });
        for (uint32_t to = 0; to < 4; to++) {
            uint32_t to_bits = 8u << to;
            uint64_t to_mask = mask_of(to_bits);
            std::string pair = " " + std::to_string(bits) + " to " + std::to_string(to_bits);
            uint64_t s = seed + 2 + 4 * to;
            differential("bool to int" + pair, CMPBE_OP_BOOL_TO_INT, itype(to), itype(size_class), 1, s, integers(bits),
                         [](uint64_t a, uint64_t) -> uint64_t { return a != 0; });
            differential("int to bool" + pair, CMPBE_OP_INT_TO_BOOL, itype(to), itype(size_class), 1, s + 1,
                         integers(bits), [=](uint64_t a, uint64_t) { return a != 0 ? to_mask : 0; });
            if (to < size_class) {
                int64_t hi = static_cast<int64_t>(to_mask >> 1), lo = -hi - 1;
                differential("trunc" + pair, CMPBE_OP_TRUNC, itype(to), itype(size_class), 1, s + 2, integers(bits),
                             [=](uint64_t a, uint64_t) { return a & to_mask; });
                differential("snarrow" + pair, CMPBE_OP_SNARROW_SAT, itype(to), itype(size_class), 1, s + 3,
                             integers(bits), [=](uint64_t a, uint64_t) {
                                 int64_t v = sx(a, bits);
                                 return static_cast<uint64_t>(v < lo ? lo : v > hi ? hi : v) & to_mask;
                             });
            } else {
                differential("zext" + pair, CMPBE_OP_ZEXT, itype(to), itype(size_class), 1, s + 2, integers(bits),
                             [](uint64_t a, uint64_t) { return a; });
                if (to > size_class)
                    differential("sext" + pair, CMPBE_OP_SEXT, itype(to), itype(size_class), 1, s + 3, integers(bits),
                                 [=](uint64_t a, uint64_t) { return static_cast<uint64_t>(sx(a, bits)) & to_mask; });
            }
        }
    }
}

// ---- Conversions with a float lane, modes 0 to 3

// Every binary16 pattern once per 65536 lanes.
Gen halves()
{
    auto next = std::make_shared<uint64_t>(0);
    return {[next](Rng &) { return (*next)++ & 0xffffu; }, [](Rng &, uint64_t) { return 0ull; }};
}

const uint64_t kHalfPatterns = 1u << 16;

uint64_t width_mask(uint32_t size_class)
{
    return size_class == 3 ? ~0ull : (1ull << (8u << size_class)) - 1;
}

int64_t sign_extend(uint64_t v, uint32_t size_class)
{
    uint32_t shift = 64 - (8u << size_class);
    return static_cast<int64_t>(v << shift) >> shift;
}

// The host's result of a batch, compared where IEEE fixes it (no NaN
// results: their payloads are the format's own).
typedef std::function<void(int mode, size_t n, const uint64_t *a, uint64_t *r)> HostBatch;
std::function<void(size_t, const uint64_t *, const uint64_t *, const uint64_t *, Mismatches &)>
host_check(const std::string &what, int mode, uint64_t mask, const Layout *result_layout, const HostBatch &batch)
{
    return [=](size_t n, const uint64_t *a, const uint64_t *, const uint64_t *got, Mismatches &bad) {
        std::vector<uint64_t> r(n);
        batch(mode, n, a, r.data());
        for (size_t i = 0; i < n; i++) {
            uint64_t want = r[i] & mask;
            if (result_layout != nullptr && is_nan(*result_layout, want))
                continue;
            if (got[i] != want)
                bad.add(what + " against the host", a[i], 0, got[i], want);
        }
    };
}

HostBatch host32(lirref::HostOp op, uint32_t operand_class)
{
    return [=](int mode, size_t n, const uint64_t *a, uint64_t *r) {
        std::vector<uint32_t> a32(n), r32(n);
        for (size_t i = 0; i < n; i++)
            a32[i] = static_cast<uint32_t>(operand_class < 2 ? static_cast<uint64_t>(sign_extend(a[i], operand_class))
                                                             : a[i]);
        lirref::host_f32(op, mode, n, a32.data(), a32.data(), a32.data(), r32.data());
        for (size_t i = 0; i < n; i++)
            r[i] = r32[i];
    };
}

HostBatch host64(lirref::HostOp op, uint32_t operand_class, bool sign)
{
    return [=](int mode, size_t n, const uint64_t *a, uint64_t *r) {
        std::vector<uint64_t> x(n);
        for (size_t i = 0; i < n; i++)
            x[i] = sign ? static_cast<uint64_t>(sign_extend(a[i], operand_class)) : a[i];
        lirref::host_f64(op, mode, n, x.data(), x.data(), r);
    };
}

const Layout *layout_of(uint32_t size_class)
{
    return size_class == 1 ? &L16 : size_class == 2 ? &L32 : &L64;
}

std::string mode_name(int mode)
{
    return " mode " + std::to_string(mode);
}

TEST_F(LirEvalDiff, FloatNarrowingWideningAndBooleans)
{
    for (int mode = 0; mode < 4; mode++) {
        immediate = static_cast<uint32_t>(mode);
        std::string m = mode_name(mode);
        differential("f32 to f16" + m, CMPBE_OP_FTRUNC, ftype(1), ftype(2), 1, 300 + mode, floats(L32),
                     [mode](uint64_t a, uint64_t) { return softfloat_f32_to_f16(static_cast<uint32_t>(a), mode); });
        differential("f64 to f16" + m, CMPBE_OP_FTRUNC, ftype(1), ftype(3), 1, 310 + mode, floats(L64),
                     [mode](uint64_t a, uint64_t) { return softfloat_f64_to_f16(a, mode); });
        differential(
            "f64 to f32" + m, CMPBE_OP_FTRUNC, ftype(2), ftype(3), 1, 320 + mode, floats(L64),
            [mode](uint64_t a, uint64_t) { return softfloat_f64_to_f32(a, mode); },
            host_check("f64 to f32" + m, mode, ~0ull, &L32, [](int md, size_t n, const uint64_t *a, uint64_t *r) {
                lirref::host_convert(lirref::HOST_NARROW, md, n, a, r);
            }));
    }
    // Exact, so the mode is no matter.
    differential(
        "f16 to f64", CMPBE_OP_FEXT, ftype(3), ftype(1), 1, 330, halves(),
        [](uint64_t a, uint64_t) { return softfloat_f32_to_f64(softfloat_f16_to_f32(static_cast<uint32_t>(a))); },
        nullptr, kHalfPatterns);
    for (uint32_t from = 1; from < 4; from++)
        for (uint32_t to = 0; to < 4; to++) {
            std::string pair = " f" + std::to_string(8u << from) + " to " + std::to_string(8u << to);
            uint64_t ones = width_mask(to);
            const Layout &l = *layout_of(from);
            differential(
                "float to bool" + pair, CMPBE_OP_FLOAT_TO_BOOL, lir_type_make(LIR_TYPE_KIND_BOOL, to, 1), ftype(from),
                1, 340 + 4 * from + to, from == 1 ? halves() : floats(l),
                [=](uint64_t a, uint64_t) { return (a & (l.sign() - 1)) != 0 ? ones : 0; }, nullptr,
                from == 1 ? kHalfPatterns : kLanes / 4);
        }
}

// The float-to-integer tables restated: the operand converted in its own
// format, or widened exactly to the result's when that is wider, then
// clamped to the result's range.
uint64_t float_to_int(uint64_t a, uint32_t from, uint32_t to, int mode, bool sign)
{
    uint32_t a32 = static_cast<uint32_t>(a);
    if (from == 1 && to == 2)
        a32 = softfloat_f16_to_f32(a32), from = 2;
    if (from == 1 && to == 3)
        a = softfloat_f32_to_f64(softfloat_f16_to_f32(a32)), from = 3;
    if (from == 2 && to == 3)
        a = softfloat_f32_to_f64(a32), from = 3;
    uint32_t bits = 8u << to;
    if (sign) {
        int64_t v = from == 1   ? softfloat_f16_to_i16(a32, mode)
                    : from == 2 ? softfloat_f32_to_i32(a32, mode)
                                : softfloat_f64_to_i64(a, mode);
        if (bits < 64) {
            int64_t hi = (1ll << (bits - 1)) - 1;
            v = v > hi ? hi : v < -hi - 1 ? -hi - 1 : v;
        }
        return static_cast<uint64_t>(v) & width_mask(to);
    }
    uint64_t v = from == 1   ? softfloat_f16_to_u16(a32, mode)
                 : from == 2 ? softfloat_f32_to_u32(a32, mode)
                             : softfloat_f64_to_u64(a, mode);
    return v > width_mask(to) ? width_mask(to) : v;
}

class LirEvalDiffConvert : public LirEvalDiff {
  protected:
    void float_to_integer(bool sign)
    {
        uint32_t opcode = sign ? CMPBE_OP_FLOAT_TO_SINT : CMPBE_OP_FLOAT_TO_UINT;
        std::string name = sign ? "float to signed" : "float to unsigned";
        lirref::HostOp op = sign ? lirref::HOST_TO_INT : lirref::HOST_TO_UINT;
        for (uint32_t from = 1; from < 4; from++)
            for (int mode = 0; mode < 4; mode++)
                for (uint32_t to = 0; to < 4; to++) {
                    immediate = static_cast<uint32_t>(mode);
                    std::string what =
                        name + " f" + std::to_string(8u << from) + " to " + std::to_string(8u << to) + mode_name(mode);
                    std::function<void(size_t, const uint64_t *, const uint64_t *, const uint64_t *, Mismatches &)>
                        host = nullptr;
                    // The host converts binary32 to 32 bits and binary64 to 64.
                    if (from == 2 && to == 2)
                        host = host_check(what, mode, ~0ull, nullptr, host32(op, 2));
                    if (from == 3 && to == 3)
                        host = host_check(what, mode, ~0ull, nullptr, host64(op, 3, false));
                    differential(
                        what, opcode, itype(to), ftype(from), 1, 400 + 100 * sign + 16 * from + 4 * mode + to,
                        from == 1 ? halves() : floats(*layout_of(from)),
                        [=](uint64_t a, uint64_t) { return float_to_int(a, from, to, mode, sign); }, host,
                        from == 1 ? kHalfPatterns : kLanes);
                }
    }

    // The integer-to-float tables restated: converted in the wider of the
    // operand's integer format (8-bit as 16-bit) and the result's format,
    // then narrowed, both under the mode.
    static uint64_t int_to_float(uint64_t a, uint32_t from, uint32_t to, int mode, bool sign)
    {
        int64_t s = sign_extend(a, from);
        uint32_t wide = from < 1 ? 1 : from;
        wide = wide > to ? wide : to;
        uint64_t x = wide == 1   ? (sign ? softfloat_i16_to_f16(static_cast<int32_t>(s), mode)
                                         : softfloat_u16_to_f16(static_cast<uint32_t>(a), mode))
                     : wide == 2 ? (sign ? softfloat_i32_to_f32(static_cast<int32_t>(s), mode)
                                         : softfloat_u32_to_f32(static_cast<uint32_t>(a), mode))
                                 : (sign ? softfloat_i64_to_f64(s, mode) : softfloat_u64_to_f64(a, mode));
        if (wide == to)
            return x;
        if (wide == 2)
            return softfloat_f32_to_f16(static_cast<uint32_t>(x), mode);
        return to == 1 ? softfloat_f64_to_f16(x, mode) : softfloat_f64_to_f32(x, mode);
    }

    void integer_to_float(bool sign)
    {
        uint32_t opcode = sign ? CMPBE_OP_SINT_TO_FLOAT : CMPBE_OP_UINT_TO_FLOAT;
        std::string name = sign ? "signed to float" : "unsigned to float";
        lirref::HostOp op = sign ? lirref::HOST_FROM_INT : lirref::HOST_FROM_UINT;
        for (uint32_t from = 0; from < 4; from++)
            for (int mode = 0; mode < 4; mode++)
                for (uint32_t to = 1; to < 4; to++) {
                    immediate = static_cast<uint32_t>(mode);
                    std::string what =
                        name + " " + std::to_string(8u << from) + " to f" + std::to_string(8u << to) + mode_name(mode);
                    std::function<void(size_t, const uint64_t *, const uint64_t *, const uint64_t *, Mismatches &)>
                        host = nullptr;
                    // Rounded once: to binary32 from up to 32 bits, to
                    // binary64 from any width.
                    if (to == 2 && from <= 2)
                        host = host_check(what, mode, ~0ull, nullptr, sign ? host32(op, from) : host32(op, 2));
                    if (to == 3)
                        host = host_check(what, mode, ~0ull, nullptr, host64(op, from, sign));
                    differential(
                        what, opcode, ftype(to), itype(from), 1, 600 + 100 * sign + 16 * from + 4 * mode + to,
                        integers(8u << from),
                        [=](uint64_t a, uint64_t) { return int_to_float(a, from, to, mode, sign); }, host,
                        from == 0 ? kLanes / 16 : kLanes);
                }
    }
};

TEST_F(LirEvalDiffConvert, FloatToSignedInteger)
{
    float_to_integer(true);
}

TEST_F(LirEvalDiffConvert, FloatToUnsignedInteger)
{
    float_to_integer(false);
}

TEST_F(LirEvalDiffConvert, SignedIntegerToFloat)
{
    integer_to_float(true);
}

TEST_F(LirEvalDiffConvert, UnsignedIntegerToFloat)
{
    integer_to_float(false);
}

// ---- Float minimum, maximum, ceiling, ldexp and the special functions

uint64_t float_less(const Layout &l, uint64_t a, uint64_t b)
{
    if (&l == &L16)
        return softfloat_f16_lt(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    if (&l == &L32)
        return softfloat_f32_lt(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    return softfloat_f64_lt(a, b);
}

TEST_F(LirEvalDiff, FloatMinimumMaximumCeilingAndLdexp)
{
    const uint64_t lanes = kLanes / 4;
    for (uint32_t size_class = 1; size_class < 4; size_class++) {
        const Layout &l = *layout_of(size_class);
        std::string f = " f" + std::to_string(8u << size_class);
        uint64_t seed = 800 + 10 * size_class;
        differential(
            "fmax_num" + f, CMPBE_OP_FMAX, ftype(size_class), ftype(size_class), 2, seed, floats(l),
            [&l](uint64_t a, uint64_t b) {
                return is_nan(l, a) ? b : is_nan(l, b) ? a : float_less(l, a, b) ? b : a;
            },
            nullptr, lanes);
        differential(
            "fmax_nan" + f, CMPBE_OP_FMAX_NAN, ftype(size_class), ftype(size_class), 2, seed + 1, floats(l),
            [&l](uint64_t a, uint64_t b) {
                return is_nan(l, a) ? a : is_nan(l, b) ? b : float_less(l, a, b) ? b : a;
            },
            nullptr, lanes);
        differential(
            "fmin_num" + f, CMPBE_OP_FMIN, ftype(size_class), ftype(size_class), 2, seed + 2, floats(l),
            [&l](uint64_t a, uint64_t b) {
                return is_nan(l, a) ? b : is_nan(l, b) ? a : float_less(l, a, b) ? a : b;
            },
            nullptr, lanes);
        differential(
            "fabs" + f, CMPBE_OP_FABS, ftype(size_class), ftype(size_class), 1, seed + 3, floats(l),
            [&l](uint64_t a, uint64_t) { return a & (l.sign() - 1); }, nullptr, lanes);
        differential(
            "ceil" + f, CMPBE_OP_CEIL, ftype(size_class), ftype(size_class), 1, seed + 4, floats(l),
            [size_class](uint64_t a, uint64_t) -> uint64_t {
                if (size_class == 1)
                    return softfloat_f16_round_to_int(static_cast<uint32_t>(a), 0);
                if (size_class == 2)
                    return softfloat_f32_round_to_int(static_cast<uint32_t>(a), 0);
                return softfloat_f64_round_to_int(a, 0);
            },
            size_class == 2   ? host_check("ceil" + f, 0, ~0ull, &L32, host32(lirref::HOST_ROUND_INT, 2))
            : size_class == 3 ? host_check("ceil" + f, 0, ~0ull, &L64, host64(lirref::HOST_ROUND_INT, 3, false))
                              : nullptr,
            lanes);
    }
    // Exponents around the format's range, and any other lane.
    for (uint32_t size_class = 1; size_class < 3; size_class++) {
        const Layout &l = *layout_of(size_class);
        uint64_t mask = width_mask(size_class);
        Gen gen{[&l](Rng &r) { return lirops::operand(r, l); },
                [mask](Rng &r, uint64_t) -> uint64_t {
                    return r.below(4) ? static_cast<uint64_t>(static_cast<int64_t>(r.below(700)) - 350) & mask
                                      : r.next() & mask;
                }};
        for (uint32_t opcode : {uint32_t(CMPBE_OP_LDEXP), uint32_t(CMPBE_OP_LDEXP_RTZ)}) {
            int mode = opcode == CMPBE_OP_LDEXP ? 3 : 2;
            differential(
                std::string(opcode == CMPBE_OP_LDEXP ? "ldexp" : "ldexp toward zero") + " f" +
                    std::to_string(8u << size_class),
                opcode, ftype(size_class), ftype(size_class), 2, 850 + 2 * size_class + (mode == 2), gen,
                [size_class, mode](uint64_t a, uint64_t n) -> uint64_t {
                    if (size_class == 1)
                        return softfloat_f16_ldexp(static_cast<uint32_t>(a), static_cast<int16_t>(n), mode);
                    return softfloat_f32_ldexp(static_cast<uint32_t>(a), static_cast<int32_t>(n), mode);
                },
                nullptr, lanes);
        }
    }
}

TEST_F(LirEvalDiff, SpecialFunctionsAgainstTheUnitModel)
{
    const uint64_t lanes = kLanes / 4;
    const std::pair<uint32_t, int32_t> unary[] = {
        {CMPBE_OP_EXP2, SFU_CODE_EXP2}, {CMPBE_OP_LOG2, SFU_CODE_LOG2}, {CMPBE_OP_SQRT, SFU_CODE_SQRT}};
    for (auto [opcode, code] : unary)
        differential(
            "special function " + std::to_string(code), opcode, ftype(2), ftype(2), 1, 900 + opcode, floats(L32),
            [code = code](uint64_t a, uint64_t) -> uint64_t {
                uint32_t in[4] = {static_cast<uint32_t>(a)}, none[4] = {}, out[4] = {};
                sfu_eval(code, in, none, out, 3);
                return out[0];
            },
            nullptr, lanes);
    differential(
        "pow", CMPBE_OP_POW, ftype(2), ftype(2), 2, 999, floats(L32),
        [](uint64_t x, uint64_t y) -> uint64_t {
            uint32_t a[4] = {static_cast<uint32_t>(x)}, b[4] = {static_cast<uint32_t>(y)}, w[4] = {};
            sfu_eval(SFU_CODE_POW, a, b, w, 3);
            uint64_t p = static_cast<uint64_t>(w[2]) * w[3];
            uint32_t c[4] = {w[0], w[1]}, d[4] = {static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32)};
            uint32_t out[4] = {};
            sfu_eval(SFU_CODE_FLUT_IT2, c, d, out, 3);
            return out[0];
        },
        nullptr, lanes);
}

// ---- Bit operations, integer minimum and maximum, roundings and
// comparisons against host integer operations and host float comparisons

TEST_F(LirEvalDiff, BitOperationsAndIntegerComparisons)
{
    const uint64_t lanes = kLanes / 16;
    for (uint32_t size_class = 0; size_class < 4; size_class++) {
        const uint32_t bits = 8u << size_class;
        const uint64_t mask = width_mask(size_class);
        const std::string w = " " + std::to_string(bits);
        const uint64_t seed = 1000 + 100 * size_class;
        const lir_type t = itype(size_class);
        auto sx = [size_class](uint64_t v) { return sign_extend(v, size_class); };
        differential(
            "clz" + w, CMPBE_OP_CLZ, t, t, 1, seed, integers(bits),
            [=](uint64_t a, uint64_t) -> uint64_t {
                return a == 0 ? bits : static_cast<uint64_t>(__builtin_clzll(a) - (64 - bits));
            },
            nullptr, lanes);
        differential(
            "popcount" + w, CMPBE_OP_POPCOUNT, t, t, 1, seed + 1, integers(bits),
            [](uint64_t a, uint64_t) -> uint64_t { return static_cast<uint64_t>(__builtin_popcountll(a)); }, nullptr,
            lanes);
        Gen shifts{integer(bits), [](Rng &r, uint64_t) { return r.below(2) ? r.below(80) : r.next(); }};
        differential(
            "lshr" + w, CMPBE_OP_LSHR, t, t, 2, seed + 2, shifts,
            [=](uint64_t a, uint64_t b) { return a >> (b & (bits - 1)); }, nullptr, lanes);
        differential(
            "shl" + w, CMPBE_OP_SHL, t, t, 2, seed + 3, shifts,
            [=](uint64_t a, uint64_t b) { return (a << (b & (bits - 1))) & mask; }, nullptr, lanes);
        const std::pair<uint32_t, Rule> bitwise[] = {
            {CMPBE_OP_AND, [](uint64_t a, uint64_t b) { return a & b; }},
            {CMPBE_OP_ANDNOT, [](uint64_t a, uint64_t b) { return a & ~b; }},
            {CMPBE_OP_NAND, [](uint64_t a, uint64_t b) { return ~(a & b); }},
            {CMPBE_OP_NOR, [](uint64_t a, uint64_t b) { return ~(a | b); }},
            {CMPBE_OP_OR, [](uint64_t a, uint64_t b) { return a | b; }},
            {CMPBE_OP_ORNOT, [](uint64_t a, uint64_t b) { return a | ~b; }},
            {CMPBE_OP_XNOR, [](uint64_t a, uint64_t b) { return ~(a ^ b); }},
            {CMPBE_OP_XOR, [](uint64_t a, uint64_t b) { return a ^ b; }},
            {CMPBE_OP_SMAX, [=](uint64_t a, uint64_t b) { return sx(a) < sx(b) ? b : a; }},
            {CMPBE_OP_SMIN, [=](uint64_t a, uint64_t b) { return sx(b) < sx(a) ? b : a; }},
            {CMPBE_OP_UMAX, [](uint64_t a, uint64_t b) { return a < b ? b : a; }},
            {CMPBE_OP_UMIN, [](uint64_t a, uint64_t b) { return a < b ? a : b; }},
        };
        for (const auto &[opcode, rule] : bitwise)
            differential(
                std::string(lir_opcode_name(opcode)) + w, opcode, t, t, 2, seed + opcode, integers(bits),
                [=, rule = rule](uint64_t a, uint64_t b) { return rule(a, b) & mask; }, nullptr, lanes);
        for (uint32_t code = 0; code < 11; code++) {
            immediate = code;
            differential(
                "icmp " + std::to_string(code) + w, CMPBE_OP_ICMP, t, t, 2, seed + 50 + code, integers(bits),
                [=](uint64_t a, uint64_t b) -> uint64_t {
                    int64_t p = sx(a), q = sx(b);
                    const bool holds[11] = {a == b, a != b, p >= q, p > q, p <= q, p<q, a >= b, a> b,
                                            a <= b, a < b,  a < b};
                    return holds[code] ? mask : 0;
                },
                nullptr, lanes);
        }
        immediate = 0;
    }
}

// A float lane as a host double: binary16 widened exactly by the soft-float
// library, the others by the host.
double host_value(uint32_t size_class, uint64_t x)
{
    if (size_class == 3) {
        double d;
        memcpy(&d, &x, sizeof d);
        return d;
    }
    uint32_t bits = size_class == 1 ? softfloat_f16_to_f32(static_cast<uint32_t>(x)) : static_cast<uint32_t>(x);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

TEST_F(LirEvalDiff, FloatRoundingsAndComparisons)
{
    const uint64_t lanes = kLanes / 8;
    for (uint32_t size_class = 1; size_class < 4; size_class++) {
        const Layout &l = *layout_of(size_class);
        const std::string f = " f" + std::to_string(8u << size_class);
        const uint64_t seed = 1500 + 100 * size_class;
        const std::pair<uint32_t, int> roundings[] = {
            {CMPBE_OP_FLOOR, 1}, {CMPBE_OP_ROUND_ZERO, 2}, {CMPBE_OP_ROUND_EVEN, 3}, {CMPBE_OP_ROUND, 4}};
        for (auto [opcode, mode] : roundings) {
            // IEEE fixes modes 0 to 3; the host has no ties-away rint.
            auto host =
                mode == 4         ? nullptr
                : size_class == 2 ? host_check("round" + f, mode, ~0ull, &L32, host32(lirref::HOST_ROUND_INT, 2))
                : size_class == 3 ? host_check("round" + f, mode, ~0ull, &L64, host64(lirref::HOST_ROUND_INT, 3, false))
                                  : nullptr;
            differential(
                std::string(lir_opcode_name(opcode)) + f, opcode, ftype(size_class), ftype(size_class), 1,
                seed + opcode, floats(l),
                [size_class, mode = mode](uint64_t a, uint64_t) -> uint64_t {
                    if (size_class == 1)
                        return softfloat_f16_round_to_int(static_cast<uint32_t>(a), mode);
                    if (size_class == 2)
                        return softfloat_f32_round_to_int(static_cast<uint32_t>(a), mode);
                    return softfloat_f64_round_to_int(a, mode);
                },
                host, lanes);
        }
        for (uint32_t code = 10; code < 17; code++) {
            immediate = code;
            // The host's own comparisons: unordered NaNs, +0 == -0.
            differential(
                "fcmp " + std::to_string(code) + f, CMPBE_OP_FCMP, ftype(size_class), ftype(size_class), 2, seed + code,
                floats(l),
                [size_class, code, mask = width_mask(size_class)](uint64_t a, uint64_t b) -> uint64_t {
                    double x = host_value(size_class, a), y = host_value(size_class, b);
                    const bool holds[7] = {x == y, !(x == y), x >= y, x > y, x <= y, x < y, x < y};
                    return holds[code - 10] ? mask : 0;
                },
                nullptr, lanes);
        }
        immediate = 0;
    }
}

// ---- Widenings and narrowings against MPFR

// Patterns at the edges a narrowing to binary16 or binary32 meets (largest
// finite values and the overflow ties, the subnormal range, its halfway
// points, ties to even), both signs, then random operands.
Gen narrowing_edges(const Layout &l)
{
    const bool from_double = &l == &L64;
    const std::vector<uint64_t> edges =
        from_double
            ? std::vector<uint64_t>{0x40effc0000000000ull, 0x40effe0000000000ull,
                                    0x40effe0000000001ull, 0x3e70000000000000ull,
                                    0x3e60000000000000ull, 0x3e60000000000001ull,
                                    0x3f10000000000000ull, 0x3f0fffffffffffffull,
                                    0x3ff0020000000000ull, 0x3ff0060000000000ull,
                                    0x47efffffe0000000ull, 0x47effffff0000000ull,
                                    0x36a0000000000000ull, 0x3690000000000000ull,
                                    0x3690000000000001ull, 0x3810000000000000ull,
                                    0x3ff0000010000000ull, 0x0000000000000001ull,
                                    0x7ff0000000000000ull, 0}
            : std::vector<uint64_t>{0x477fe000, 0x477ff000, 0x477ff001, 0x33800000, 0x33000000, 0x33000001, 0x38800000,
                                    0x387fffff, 0x3f801000, 0x3f803000, 0x33c00000, 0x00000001, 0x7f800000, 0};
    auto next = std::make_shared<size_t>(0);
    Gen random = floats(l);
    return {[=](Rng &r) {
                size_t k = (*next)++;
                if (k < 2 * edges.size())
                    return edges[k / 2] | (k % 2 ? l.sign() : 0);
                return random.first(r);
            },
            [](Rng &, uint64_t) { return 0ull; }};
}

// The operand rounded once to the result's format under the mode, by
// MPFR; a NaN keeps the soft-float rule of its own (quietened, payload
// cut), which MPFR does not model.
Rule mpfr_conversion(const lirref::Format &in, const Layout &in_layout, const lirref::Format &out, int mode,
                     const Rule &nan_rule)
{
    return [=, &in, &out, &in_layout](uint64_t a, uint64_t b) {
        if (is_nan(in_layout, a))
            return nan_rule(a, b);
        mpfr_ptr x = lirref::scratch(0);
        lirref::mpfr_from_bits(x, in, a);
        bool nan = false;
        return lirref::round_to_format(
            out, mode, [x](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_set(r, x, rnd); }, &nan);
    };
}

TEST_F(LirEvalDiff, WideningsAndNarrowingsAgainstMpfr)
{
    const uint64_t lanes = kLanes / 16;
    for (int mode = 0; mode < 4; mode++) {
        immediate = static_cast<uint32_t>(mode);
        std::string m = mode_name(mode);
        differential("fnarrow f32 to f16" + m, CMPBE_OP_FTRUNC, ftype(1), ftype(2), 1, 3000 + mode,
                     narrowing_edges(L32),
                     mpfr_conversion(
                         lirref::SINGLE, L32, lirref::HALF, mode,
                         [mode](uint64_t a, uint64_t) { return softfloat_f32_to_f16(static_cast<uint32_t>(a), mode); }),
                     nullptr, lanes);
        differential("fnarrow f64 to f16" + m, CMPBE_OP_FTRUNC, ftype(1), ftype(3), 1, 3010 + mode,
                     narrowing_edges(L64),
                     mpfr_conversion(lirref::DOUBLE, L64, lirref::HALF, mode,
                                     [mode](uint64_t a, uint64_t) { return softfloat_f64_to_f16(a, mode); }),
                     nullptr, lanes);
        differential("fnarrow f64 to f32" + m, CMPBE_OP_FTRUNC, ftype(2), ftype(3), 1, 3020 + mode,
                     narrowing_edges(L64),
                     mpfr_conversion(lirref::DOUBLE, L64, lirref::SINGLE, mode,
                                     [mode](uint64_t a, uint64_t) { return softfloat_f64_to_f32(a, mode); }),
                     nullptr, lanes);
    }
    // Widening is exact: every binary16 pattern, and binary32 operands, are
    // the same value in the wider format, whatever the mode.
    immediate = 0;
    differential("fext f16 to f32", CMPBE_OP_FEXT, ftype(2), ftype(1), 1, 3030, halves(),
                 mpfr_conversion(lirref::HALF, L16, lirref::SINGLE, 3,
                                 [](uint64_t a, uint64_t) { return softfloat_f16_to_f32(static_cast<uint32_t>(a)); }),
                 nullptr, kHalfPatterns);
    differential("fext f16 to f64", CMPBE_OP_FEXT, ftype(3), ftype(1), 1, 3031, halves(),
                 mpfr_conversion(lirref::HALF, L16, lirref::DOUBLE, 3,
                                 [](uint64_t a, uint64_t) {
                                     return softfloat_f32_to_f64(softfloat_f16_to_f32(static_cast<uint32_t>(a)));
                                 }),
                 nullptr, kHalfPatterns);
    differential("fext f32 to f64", CMPBE_OP_FEXT, ftype(3), ftype(2), 1, 3032, narrowing_edges(L32),
                 mpfr_conversion(lirref::SINGLE, L32, lirref::DOUBLE, 3,
                                 [](uint64_t a, uint64_t) { return softfloat_f32_to_f64(static_cast<uint32_t>(a)); }),
                 nullptr, lanes);
}

} // namespace
