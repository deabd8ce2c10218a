// The simplifier's floating-point rules under the option gates, one row
// per rewrite: add, divide, multiply with the infinity-times-clamp form,
// negate, reciprocal, absolute value, power, the clamps, rounding, the
// dot product and the value-set identity.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/compiler/lir/lir_simplify_fixture.h"

namespace {

using namespace lir_simplify_test;

// One case: the gate values, a closure that builds the graph, and the text the simplified graph
// must render to. Rows are filled by position, so the three numbers are finite_math, unsafe_math
// and signed_zeros in that order.
struct Row {
    const char *what;
    uint8_t finite_math, unsafe_math, signed_zeros;
    // Deferred so that the nodes are built inside check, after the row's gates are set. The
    // closures capture the test's nodes by reference, so the rows have to run before that test's
    // scope ends.
    std::function<lir_node *()> build;
    // A constant with four equal lanes prints as value*4, one with differing lanes as a/b/c/d, and
    // a scalar as the bare value.
    const char *expected;
};

class LirSimplifyFloat : public LirSimplifyRules {
  protected:
    // All three gates are written for each row, so nothing carries over from the row before. The
    // last row's gates stay set after the call, which matters to code that follows it in a test.
    void check(const std::vector<Row> &rows)
    {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            options.finite_math = row.finite_math;
            options.unsafe_math = row.unsafe_math;
            options.signed_zeros = row.signed_zeros;
            EXPECT_EQ(render(simplify(row.build())), row.expected);
        }
    }

    lir_node *c(double v) { return floats(kV4, {v, v, v, v}); }
    // The result takes the type of the first operand, so a dot product, which turns two vectors
    // into a scalar, has to go through op instead.
    lir_node *bin(uint32_t opcode, lir_node *a, lir_node *b) { return op(opcode, a->type, {a, b}); }
    lir_node *un(uint32_t opcode, lir_node *a) { return op(opcode, a->type, {a}); }
};

TEST_F(LirSimplifyFloat, AddDivideMultiply)
{
    lir_node *x = input("x", kV4), *y = input("y", kV4), *a = input("a", kV4), *cond = input("c", kB4);
    auto pick = [&] { return op(CMPBE_OP_SELECT, kV4, {floats(kV4, {1, 2, 3, 4}), floats(kV4, {5, 6, 7, 8}), cond}); };
    // -0.0 + 0.0 is 0.0, so dropping the added 0.0 loses a sign, while adding -0.0 gives back both
    // zeros unchanged and folds under any gate. For the infinity rows, clamp01 can yield 0 and 0 *
    // inf is NaN, hence a select between inf and NaN. Doubling a keeps its sign, so a itself can
    // be compared with 0; adding 1.0 does not, so the sum has to be compared.
    const std::vector<Row> rows = {
        {"x + 0.0 stays with signed zeros", 0, 0, 1, [&] { return bin(CMPBE_OP_FADD, x, c(0.0)); }, "FADD(x,0*4)"},
        {"x + 0.0 is x without", 0, 0, 0, [&] { return bin(CMPBE_OP_FADD, x, c(0.0)); }, "x"},
        {"x + (-0.0) is always x", 0, 0, 1, [&] { return bin(CMPBE_OP_FADD, x, c(-0.0)); }, "x"},
        {"(x + y) + (-x) needs unsafe_math", 0, 0, 0,
         [&] { return bin(CMPBE_OP_FADD, bin(CMPBE_OP_FADD, x, y), un(CMPBE_OP_FNEG, x)); }, "FADD(FADD(x,y),FNEG(x))"},
        {"with it, it is y", 0, 1, 0,
         [&] { return bin(CMPBE_OP_FADD, un(CMPBE_OP_FNEG, x), bin(CMPBE_OP_FADD, x, y)); }, "y"},
        {"x + (-(x + y)) is -y", 0, 1, 0,
         [&] { return bin(CMPBE_OP_FADD, x, un(CMPBE_OP_FNEG, bin(CMPBE_OP_FADD, x, y))); }, "FNEG(y)"},
        {"a select of two constants plus its negation is one constant", 0, 0, 0,
         [&] {
             // The same node is added and negated. Both arms cancel lane by lane, 1 + -1 and 5 +
             // -5, and two equal arms need no select, so one zero constant is left.
             lir_node *s = pick();
             return bin(CMPBE_OP_FADD, s, un(CMPBE_OP_FNEG, s));
         },
         "0*4"},
        {"zero lanes never match with signed zeros", 0, 0, 1,
         [&] {
             // The arms still fold to zeros, but with signed zeros a zero lane does not count as
             // equal to another, so the select over two identical-looking constants remains. The
             // negation comes first here to cover the other operand order.
             lir_node *s = pick();
             return bin(CMPBE_OP_FADD, un(CMPBE_OP_FNEG, s), s);
         },
         "SELECT(0*4,0*4,c)"},
        {"x / 1.0", 0, 0, 0, [&] { return bin(CMPBE_OP_FDIV_TARGET, x, c(1.0)); }, "x"},
        {"1.0 / rcp(y)", 0, 0, 0, [&] { return bin(CMPBE_OP_FDIV_TARGET, c(1.0), un(CMPBE_OP_RCP, y)); }, "y"},
        {"c / (c / y)", 0, 0, 0,
         [&] { return bin(CMPBE_OP_FDIV_TARGET, c(3.0), bin(CMPBE_OP_FDIV_TARGET, c(3.0), y)); }, "y"},
        {"1.0 / y is rcp(y)", 0, 0, 0, [&] { return bin(CMPBE_OP_FDIV_TARGET, c(1.0), y); }, "RCP(y)"},
        {"x * 0.0 stays without finite_math", 0, 0, 0, [&] { return bin(CMPBE_OP_FMUL, x, c(0.0)); }, "FMUL(x,0*4)"},
        {"x * 0.0 stays with signed zeros", 1, 0, 1, [&] { return bin(CMPBE_OP_FMUL, x, c(0.0)); }, "FMUL(x,0*4)"},
        {"x * 0.0 is 0.0 with finite_math and no signed zeros", 1, 0, 0, [&] { return bin(CMPBE_OP_FMUL, x, c(0.0)); },
         "0*4"},
        {"x * 1.0", 0, 0, 1, [&] { return bin(CMPBE_OP_FMUL, x, c(1.0)); }, "x"},
        {"x * -1.0", 0, 0, 1, [&] { return bin(CMPBE_OP_FMUL, x, c(-1.0)); }, "FNEG(x)"},
        {"+inf * clamp01(a + 1.0) compares the sum itself", 0, 0, 0,
         [&] { return bin(CMPBE_OP_FMUL, un(CMPBE_OP_FSAT, bin(CMPBE_OP_FADD, a, c(1.0))), c(INFINITY)); },
         "SELECT(inf*4,nan*4,FCMP#13(FADD(a,1*4),0*4))"},
        {"+inf * clamp01(a * 2.0) compares a", 0, 0, 0,
         [&] { return bin(CMPBE_OP_FMUL, un(CMPBE_OP_FSAT, bin(CMPBE_OP_FMUL, a, c(2.0))), c(INFINITY)); },
         "SELECT(inf*4,nan*4,FCMP#13(a,0*4))"},
        {"+inf * clamp(p, 0.5, 2.0) is +inf", 0, 0, 0,
         [&] {
             // The lower bound 0.5 keeps the clamp away from zero, so inf * 0 cannot arise and no
             // comparison is needed.
             return bin(CMPBE_OP_FMUL, op(CMPBE_OP_FCLAMP, kV4, {a, c(0.5), c(2.0)}), c(INFINITY));
         },
         "inf*4"},
        {"(e * rcp(f)) * rcp(g) with unsafe_math", 0, 1, 0,
         [&] { return bin(CMPBE_OP_FMUL, bin(CMPBE_OP_FMUL, x, un(CMPBE_OP_RCP, y)), un(CMPBE_OP_RCP, a)); },
         "FMUL(x,RCP(FMUL(y,a)))"},
        {"(rcp(h.yyyy) * g) * 2 with unsafe_math", 0, 1, 0,
         [&] {
             // Lane 1 is broadcast, so the reciprocal can be taken on that single lane. The factor
             // 2 joins it there, (r * y) * 2 becoming y * (r * 2), and the scalar is broadcast
             // again for the one remaining vector multiply. Regrouping changes rounding, hence
             // unsafe_math.
             lir_node *r = un(CMPBE_OP_RCP, lanes_op(CMPBE_OP_SWIZZLE, kV4, {1, 1, 1, 1}, {a}));
             return bin(CMPBE_OP_FMUL, bin(CMPBE_OP_FMUL, r, y), c(2.0));
         },
         "FMUL(y,SWIZZLE<0,0,0,0>(FMUL(RCP(SWIZZLE<1>(a)),2)))"},
    };
    check(rows);
}

TEST_F(LirSimplifyFloat, UnaryPowerAndClamps)
{
    lir_node *x = input("x", kV4), *s = input("s", kV4), *i = input("i", kI4);
    // Squaring gives x^2, x^4 and x^8 in three multiplies, while x^7 would take four and stays a
    // power. The two clamp orders differ for NaN: where a minimum or maximum prefers the number,
    // min(NaN, 1.0) is 1 and the later maximum keeps it, but max(NaN, 0.0) is 0. That is why the
    // form with the minimum inside waits for finite_math.
    const std::vector<Row> rows = {
        {"-(-x)", 0, 0, 1, [&] { return un(CMPBE_OP_FNEG, un(CMPBE_OP_FNEG, x)); }, "x"},
        {"rcp(sqrt(s)) is rsqrt(s)", 0, 0, 0, [&] { return un(CMPBE_OP_RCP, un(CMPBE_OP_SQRT, s)); }, "RSQRT(s)"},
        {"through a swizzle and a maximum with 0", 0, 0, 0,
         [&] {
             // The reciprocal has to look through two wrappers to find the square root. Both are
             // put back around RSQRT in their old order, the swizzle outermost.
             lir_node *m = un(CMPBE_OP_FSAT_POS, un(CMPBE_OP_SQRT, s));
             return un(CMPBE_OP_RCP, lanes_op(CMPBE_OP_SWIZZLE, kV4, {1, 0, 3, 2}, {m}));
         },
         "SWIZZLE<1,0,3,2>(FSAT_POS(RSQRT(s)))"},
        {"|(|x|)|", 0, 0, 0, [&] { return un(CMPBE_OP_FABS, un(CMPBE_OP_FABS, x)); }, "FABS(x)"},
        {"|-x|", 0, 0, 0, [&] { return un(CMPBE_OP_FABS, un(CMPBE_OP_FNEG, x)); }, "FABS(x)"},
        {"pow(x, 7.0) stays", 0, 0, 0, [&] { return bin(CMPBE_OP_POW, x, c(7.0)); }, "POW(x,7*4)"},
        {"pow(x, 8.0) is three squarings", 0, 0, 0, [&] { return bin(CMPBE_OP_POW, x, c(8.0)); },
         "FMUL(FMUL(FMUL(x,x),FMUL(x,x)),FMUL(FMUL(x,x),FMUL(x,x)))"},
        {"pow(x, 3.0)", 0, 0, 0, [&] { return bin(CMPBE_OP_POW, x, c(3.0)); }, "FMUL(FMUL(x,x),x)"},
        {"pow(x, 0.0)", 0, 0, 0, [&] { return bin(CMPBE_OP_POW, x, c(0.0)); }, "1*4"},
        {"pow(x, 1.0)", 0, 0, 0, [&] { return bin(CMPBE_OP_POW, x, c(1.0)); }, "x"},
        {"pow(1.0, y) outside compute shaders", 0, 0, 0, [&] { return bin(CMPBE_OP_POW, c(1.0), x); }, "1*4"},
        {"max(min(x, 1.0), 0.0) needs finite_math to be clamp01", 0, 0, 0,
         [&] { return bin(CMPBE_OP_FMAX, bin(CMPBE_OP_FMIN, x, c(1.0)), c(0.0)); }, "FSAT_POS(FMIN(x,1*4))"},
        {"with it, it is", 1, 0, 0, [&] { return bin(CMPBE_OP_FMAX, bin(CMPBE_OP_FMIN, x, c(1.0)), c(0.0)); },
         "FSAT(x)"},
        {"min(max(x, 0.0), 1.0) is clamp01 without it", 0, 0, 0,
         [&] { return bin(CMPBE_OP_FMIN, bin(CMPBE_OP_FMAX, x, c(0.0)), c(1.0)); }, "FSAT(x)"},
        {"max(min(x, 1.0), -1.0) with finite_math", 1, 0, 0,
         [&] { return bin(CMPBE_OP_FMAX, bin(CMPBE_OP_FMIN, x, c(1.0)), c(-1.0)); }, "FSAT_SIGNED(x)"},
        {"min(max(x, -1.0), 1.0)", 0, 0, 0, [&] { return bin(CMPBE_OP_FMIN, bin(CMPBE_OP_FMAX, x, c(-1.0)), c(1.0)); },
         "FSAT_SIGNED(x)"},
        {"a clamp of a swizzled clamp01", 0, 0, 0,
         [&] {
             // The inner clamp already leaves values in [0, 1] and a swizzle merely moves lanes,
             // so the outer maximum with 0 has nothing to change.
             return un(CMPBE_OP_FSAT_POS, lanes_op(CMPBE_OP_SWIZZLE, kV4, {1, 0, 3, 2}, {un(CMPBE_OP_FSAT, x)}));
         },
         "SWIZZLE<1,0,3,2>(FSAT(x))"},
        {"floor(floor(x))", 0, 0, 0, [&] { return un(CMPBE_OP_FLOOR, un(CMPBE_OP_FLOOR, x)); }, "FLOOR(x)"},
        {"ceil of an integer converted", 0, 0, 0,
         [&] { return un(CMPBE_OP_CEIL, op(CMPBE_OP_SINT_TO_FLOAT, kV4, {i})); }, "SINT_TO_FLOAT(i)"},
        {"rounding moves below a swizzle", 0, 0, 0,
         [&] {
             return un(CMPBE_OP_ROUND, lanes_op(CMPBE_OP_SWIZZLE, kV4, {1, 0, 3, 2}, {x}));
         },
         "SWIZZLE<1,0,3,2>(ROUND(x))"},
        {"sign(sign(x))", 0, 0, 0, [&] { return un(CMPBE_OP_SIGN, un(CMPBE_OP_SIGN, x)); }, "SIGN(x)"},
    };
    check(rows);
}

TEST_F(LirSimplifyFloat, PowerOfOneInComputeShaders)
{
    lir_node *e = input("e", kF32);
    // Has to be set before simplifying. The power rows in the previous test run with the fixture's
    // own kind and fold pow(1.0, y) to a plain 1.
    target.kind = LIR_SHADER_COMPUTE;
    lir_node *r = simplify(op(CMPBE_OP_POW, kF32, {floats(kF32, {1.0}), e}));
    // 2139095040 is 0x7f800000, the exponent bits of a 32-bit float. They are all set just for
    // infinities and NaN, so the select yields NaN for those exponents and 1 for finite ones.
    EXPECT_EQ(render(r), "SELECT(nan,1,ICMP#0(AND(BITCAST(e),2139095040),2139095040))");
    // With infinities and NaN ruled out the exponent test is pointless, and the same graph folds
    // to the constant.
    options.finite_math = 1;
    EXPECT_EQ(render(simplify(op(CMPBE_OP_POW, kF32, {floats(kF32, {1.0}), e}))), "1");
}

TEST_F(LirSimplifyFloat, DotProducts)
{
    lir_node *x = input("x", kV4), *y = input("y", kV4), *a = input("a", kF32), *b = input("b", kF32);
    const std::vector<Row> rows = {
        {"scalars multiply", 0, 0, 0,
         [&] {
             return op(CMPBE_OP_DOT, kF32, {a, b});
         },
         "FMUL(a,b)"},
        {"dot(combine(a, 0, b, 0), y) is a two-lane dot", 0, 0, 0,
         [&] {
             // A selector of 1 takes the lane from the second operand, so lanes 1 and 3 are zero.
             // Lanes 0 and 2 are gathered from both sides for the shorter dot.
             lir_node *z = lanes_op(CMPBE_OP_COMBINE, kV4, {0, 1, 0, 1}, {x, c(0.0)});
             return op(CMPBE_OP_DOT, kF32, {z, y});
         },
         "DOT(SWIZZLE<0,2>(COMBINE<0,1,0,1>(x,0*4)),SWIZZLE<0,2>(y))"},
        {"zero lanes found through a swizzle and an absolute value", 0, 0, 0,
         [&] {
             // Selecting 0, 0, 0, 3 from 0/1/1/2 gives 0/0/0/2. Lane 3 alone contributes, so the
             // dot shrinks to one scalar multiply; the constant is read through both wrappers but
             // left unfolded in the result.
             lir_node *z =
                 un(CMPBE_OP_FABS, lanes_op(CMPBE_OP_SWIZZLE, kV4, {0, 0, 0, 3}, {floats(kV4, {0, 1, 1, 2})}));
             return op(CMPBE_OP_DOT, kF32, {x, z});
         },
         "FMUL(SWIZZLE<3>(x),SWIZZLE<3>(FABS(SWIZZLE<0,0,0,3>(0/1/1/2))))"},
        {"every lane zero", 0, 0, 0,
         [&] {
             // The result has the type of the dot, not of its operands, so it prints as a scalar
             // 0.
             return op(CMPBE_OP_DOT, kF32, {x, c(0.0)});
         },
         "0"},
        {"dot(x * k, c) with unsafe_math", 0, 1, 0,
         [&] {
             // The factor 2 moves into the constant lane by lane: 2 * 1, 2 * 2, 2 * 3, 2 * 4. The
             // regrouping can round differently, hence the gate.
             return op(CMPBE_OP_DOT, kF32, {bin(CMPBE_OP_FMUL, x, c(2.0)), floats(kV4, {1, 2, 3, 4})});
         },
         "DOT(x,2/4/6/8)"},
        {"dot(-x, -y)", 0, 0, 1,
         [&] {
             // The two signs cancel inside each product, so no zero changes its sign and the rule
             // holds with signed zeros too.
             return op(CMPBE_OP_DOT, kF32, {un(CMPBE_OP_FNEG, x), un(CMPBE_OP_FNEG, y)});
         },
         "DOT(x,y)"},
        {"dot(-x, y) without signed zeros", 0, 0, 0,
         [&] {
             return op(CMPBE_OP_DOT, kF32, {un(CMPBE_OP_FNEG, x), y});
         },
         "FNEG(DOT(x,y))"},
        {"dot(-x, y) stays with them", 0, 0, 1,
         [&] {
             // Moving the negation outside can flip a zero sum: for products 1 and -1, negating
             // them first gives -1 + 1 = 0.0, while negating the sum gives -0.0.
             return op(CMPBE_OP_DOT, kF32, {un(CMPBE_OP_FNEG, x), y});
         },
         "DOT(FNEG(x),y)"},
    };
    check(rows);
    // With signed zeros, a clamp to [0, 1] as the only user still allows it.
    options.signed_zeros = 1;
    lir_node *d = op(CMPBE_OP_DOT, kF32, {x, un(CMPBE_OP_FNEG, y)});
    // Must exist before d is simplified, because the rule looks at the users of the dot product.
    lir_node *clamp = op(CMPBE_OP_FSAT, kF32, {d});
    EXPECT_EQ(render(lir_simplify_and_fold_node(&context, d)), "FNEG(DOT(x,y))");
    // The clamp was not simplified itself; its operand changed because the users of d were
    // redirected to the new node.
    EXPECT_EQ(render(lir_node_get_operand(clamp, 0)), "FNEG(DOT(x,y))");
}

// Operand 0 that can only be an infinity, NaN or zero comes back when the
// operation gives each of them back.
TEST_F(LirSimplifyFloat, ValueSetIdentity)
{
    lir_node *cond = input("c", kB4), *x = input("x", kV4);
    // Lanes that are either 0.0 or +inf, whatever the condition is. A new select is built per
    // call, so one row's rewrite does not touch the next row's graph.
    auto extremes = [&] { return op(CMPBE_OP_SELECT, kV4, {c(0.0), c(INFINITY), cond}); };
    // Doubling gives 0 back for 0 and inf for inf, so the multiply can go. Times -2 turns inf into
    // -inf, and the multiply has to stay.
    const std::vector<Row> rows = {
        {"0 or +inf times 2", 0, 0, 0, [&] { return bin(CMPBE_OP_FMUL, extremes(), c(2.0)); }, "SELECT(0*4,inf*4,c)"},
        {"with signed zeros a zero never matches", 0, 0, 1, [&] { return bin(CMPBE_OP_FMUL, extremes(), c(2.0)); },
         "FMUL(SELECT(0*4,inf*4,c),2*4)"},
        {"times -2 does not give them back", 0, 0, 0, [&] { return bin(CMPBE_OP_FMUL, extremes(), c(-2.0)); },
         "FMUL(SELECT(0*4,inf*4,c),-2*4)"},
        {"a finite lane stops it", 0, 0, 0,
         [&] {
             // 3.0 * 2.0 is 6.0, so one finite nonzero arm is enough to break the identity.
             return bin(CMPBE_OP_FMUL, op(CMPBE_OP_SELECT, kV4, {c(0.0), c(3.0), cond}), c(2.0));
         },
         "FMUL(SELECT(0*4,3*4,c),2*4)"},
        {"an unknown value stops it", 0, 0, 0, [&] { return bin(CMPBE_OP_FMUL, x, c(2.0)); }, "FMUL(x,2*4)"},
    };
    check(rows);
}

// Random graphs of the float opcodes with rules, over finite values and
// with the gates clear, agree in the evaluator before and after every node
// is simplified, up to the sign of zero.
TEST_F(LirSimplifyDifferential, RandomFloatGraphsKeepTheirValues)
{
    // The fixed seed gives the same number sequence on each run, so a failing trial can be
    // repeated.
    std::mt19937 rng(2041);
    const uint32_t ops[] = {CMPBE_OP_FADD, CMPBE_OP_FMUL,       CMPBE_OP_FNEG,        CMPBE_OP_FMAX, CMPBE_OP_FMIN,
                            CMPBE_OP_FSAT, CMPBE_OP_FSAT_POS,   CMPBE_OP_FSAT_SIGNED, CMPBE_OP_FABS, CMPBE_OP_FLOOR,
                            CMPBE_OP_CEIL, CMPBE_OP_ROUND_ZERO, CMPBE_OP_SWIZZLE};
    const uint32_t op_count = sizeof ops / sizeof ops[0];
    // Summed over all trials and checked at the end, so the test cannot pass with rules that
    // hardly fire.
    uint32_t rewrites = 0;
    for (uint32_t trial = 0; trial < 1000; trial++) {
        SCOPED_TRACE(trial);
        const lir_type t = kV4;
        lir_function *f = lir_function_new(&context, 1, &t, "g", 1, 0, nullptr);
        ASSERT_NE(f, nullptr);
        lir_block *b = lir_block_new(&context, f);
        Graph g{f, nullptr, {nullptr, {}}};
        std::vector<lir_node *> values;
        auto lane_value = [&]() {
            // These values are exact in 32-bit floats, so the conversion does not round. The
            // modulus below has to match the number of entries.
            const double picks[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, -2.5, 3.0, 0.25, -4.0};
            return lir_double_to_float_bits(picks[rng() % 10]);
        };
        auto constant = [&]() {
            std::vector<uint64_t> l(4);
            uint64_t splat = lane_value();
            // About two constants in three have four equal lanes, the form many rules look for;
            // the rest draw a value per lane.
            bool one_value = rng() % 3 != 0;
            for (uint32_t i = 0; i < 4; i++)
                l[i] = one_value ? splat : lane_value();
            return lir_build_const_from_lanes(&context, b, t, l.data());
        };
        for (uint32_t k = 0; k < 2; k++) {
            lir_node *param = lir_node_new(b, CMPBE_OP_PARAMETER, t);
            std::vector<uint64_t> l(4);
            for (uint32_t i = 0; i < 4; i++)
                l[i] = lane_value();
            // The evaluator gets the parameter's lanes from here, while the node itself carries no
            // value the simplifier could fold.
            g.callback.given[param] = l;
            values.push_back(param);
        }
        // A third of the picks are new constants, a third the newest value and a third any earlier
        // value. Favouring the newest makes chains deep enough for nested patterns.
        auto pick = [&]() {
            if (rng() % 3 == 0)
                return constant();
            return rng() % 2 ? values.back() : values[rng() % values.size()];
        };
        std::vector<lir_node *> graph;
        for (uint32_t k = 0; k < 6; k++) {
            uint32_t opcode = ops[rng() % op_count];
            lir_node *n = lir_node_new(b, opcode, t);
            ASSERT_NE(n, nullptr);
            if (opcode == CMPBE_OP_SWIZZLE) {
                // Selectors past the fourth lane keep the byte 0xff, which is -1 in the signed
                // entries.
                memset(n->payload.swizzle.sel, 0xff, 16);
                for (uint32_t i = 0; i < 4; i++)
                    n->payload.swizzle.sel[i] = static_cast<int8_t>(rng() % 4);
            }
            ASSERT_TRUE(lir_node_add_operand(n, 0, pick()));
            // The opcode table tells unary from binary. One second operand in eight deliberately
            // repeats the first.
            if (lir_opcode_get_info(opcode)->operands == 2) {
                lir_node *first = lir_node_get_operand(n, 0);
                ASSERT_TRUE(lir_node_add_operand(n, 1, rng() % 8 == 0 ? first : pick()));
            }
            graph.push_back(n);
            values.push_back(n);
        }
        lir_node *last = graph.back();
        ASSERT_NE(lir_block_make_exit(&context, b, 1, &last), nullptr);
        // Simplifying changes the graph in place, so the reference result has to be taken first.
        std::vector<uint64_t> before = run(g);
        // Kept as text now, because the failure messages below are printed after the original
        // nodes have been rewritten.
        const std::string shape = shape_of(graph);
        ASSERT_EQ(before.size(), 4u) << shape;
        // A fatal failure inside the helper would merely return from the helper; this wrapper
        // makes it end the test as well.
        ASSERT_NO_FATAL_FAILURE(simplify_under_budget(graph, 400, shape, &rewrites));
        std::vector<uint64_t> after = run(g);
        ASSERT_EQ(after.size(), 4u) << shape;
        for (uint32_t i = 0; i < 4; i++) {
            // The mask drops the sign bit, so 0x80000000 against 0 counts as equal, while any
            // other bit set on either side makes the test false.
            bool both_zero = ((before[i] | after[i]) & 0x7fffffffu) == 0;
            EXPECT_TRUE(before[i] == after[i] || both_zero)
                << "lane " << i << " of " << shape << ": " << std::hex << before[i] << " became " << after[i];
        }
    }
    // Over 1000 trials this asks for more than 2.5 counted rewrites per trial on average.
    EXPECT_GT(rewrites, 2500u);
}

// +inf x clamp01(a + 1.0) at a = -0.5 is +inf before and after: the
// comparison reads the sum, not a.
TEST_F(LirSimplifyDifferential, InfinityTimesClampOfASumStaysInfinite)
{
    const lir_type t = kV4;
    lir_function *f = lir_function_new(&context, 1, &t, "g", 1, 0, nullptr);
    ASSERT_NE(f, nullptr);
    lir_block *b = lir_block_new(&context, f);
    Graph g{f, nullptr, {nullptr, {}}};
    lir_node *a = lir_node_new(b, CMPBE_OP_PARAMETER, t);
    const uint64_t half = lir_double_to_float_bits(-0.5), minus_one = lir_double_to_float_bits(-1.0);
    const uint64_t big = lir_double_to_float_bits(3.0), two = lir_double_to_float_bits(-2.0);
    // The names drop the sign: the lanes are -0.5, -1, 3 and -2. Adding 1 gives 0.5, 0, 4 and -1,
    // the clamp 0.5, 0, 1 and 0, and the product inf, NaN, inf, NaN. Lane 0 tells the two
    // comparisons apart, since a is negative there while the sum is positive.
    g.callback.given[a] = {half, minus_one, big, two};
    auto splat = [&](double v) {
        uint64_t l = lir_double_to_float_bits(v);
        uint64_t lanes[4] = {l, l, l, l};
        return lir_build_const_from_lanes(&context, b, t, lanes);
    };
    lir_node *sum = lir_node_new(b, CMPBE_OP_FADD, t);
    ASSERT_TRUE(lir_node_add_operand(sum, 0, a) && lir_node_add_operand(sum, 1, splat(1.0)));
    lir_node *clamp = lir_node_new(b, CMPBE_OP_FSAT, t);
    ASSERT_TRUE(lir_node_add_operand(clamp, 0, sum));
    lir_node *product = lir_node_new(b, CMPBE_OP_FMUL, t);
    ASSERT_TRUE(lir_node_add_operand(product, 0, clamp) && lir_node_add_operand(product, 1, splat(INFINITY)));
    ASSERT_NE(lir_block_make_exit(&context, b, 1, &product), nullptr);
    const std::vector<uint64_t> expected = {0x7f800000u, 0x7fc00000u, 0x7f800000u, 0x7fc00000u};
    std::vector<uint64_t> before = run(g);
    lir_node *r = lir_simplify_and_fold_node(&context, product);
    ASSERT_NE(r, nullptr);
    // Shows that the rule fired; without it an untouched multiply would pass the value checks as
    // well.
    EXPECT_EQ(r->opcode, CMPBE_OP_SELECT);
    std::vector<uint64_t> after = run(g);
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], 0x7f800000u);
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        // Lanes 1 and 3 are NaN on both sides, whatever their payloads.
        bool nan_before = (before[i] & 0x7f800000u) == 0x7f800000u && (before[i] & 0x7fffffu) != 0;
        // All exponent bits set with a nonzero fraction is NaN; the same exponent with a zero
        // fraction is an infinity.
        bool nan_after = (after[i] & 0x7f800000u) == 0x7f800000u && (after[i] & 0x7fffffu) != 0;
        // The expected table decides which lanes are NaN, so both runs being wrong in the same way
        // would still be caught.
        EXPECT_EQ(nan_before, expected[i] != 0x7f800000u);
        EXPECT_EQ(nan_after, nan_before);
        if (!nan_before) {
            EXPECT_EQ(after[i], before[i]);
        }
    }
}

} // namespace
