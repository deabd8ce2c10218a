// The simplifier's comparison, select and lane-extract rules: same-operand
// comparisons, negated operands against zero (with the wrap of 0 - r),
// boolean comparisons against splats, reductions of lane-wise comparisons,
// comparisons of booleans turned into integers, select as min, max, its
// operands or a combine, and lane extracts with constant indices.

#include <functional>

#include "tests/compiler/lir/lir_simplify_groups_fixture.h"

namespace {

using lir_simplify_test::bool_type;
using lir_simplify_test::float_type;
using lir_simplify_test::int_type;

const lir_type kI32 = int_type(LIR_SIZE_CLASS_32, 1);
const lir_type kI4 = int_type(LIR_SIZE_CLASS_32, 4);
const lir_type kF4 = float_type(LIR_SIZE_CLASS_32, 4);
const lir_type kF3 = float_type(LIR_SIZE_CLASS_32, 3);
const lir_type kF32 = float_type(LIR_SIZE_CLASS_32, 1);
// A boolean type carries a size class as well as a lane count. kB4 is what comparing four 32-bit
// lanes yields; a four-lane boolean of 16 or 64 bits is a different type and needs a narrow or a
// widen to become kB4.
const lir_type kB4 = bool_type(LIR_SIZE_CLASS_32, 4);
const lir_type kB1 = bool_type(LIR_SIZE_CLASS_32, 1);

// One rewrite to test. The builder runs while the row is being checked, so its nodes are made
// under the options in force at that moment. The expected text is the rendered result: ICMP#5(a,b)
// is an opcode with its code and operands, 0*4 a constant with four equal lanes, 1/2/2/2 one whose
// lanes differ. The text shows no types, so a test that depends on the result type compares it
// separately.
struct Row {
    const char *what;
    std::function<lir_node *()> build;
    const char *expected;
};

class LirSimplifyCompare : public lir_simplify_test::SimplifyGroupTest {
  protected:
    // A mismatch is recorded without leaving the loop, so one run reports every failing row, each
    // under the name in its trace.
    void check(const std::vector<Row> &rows)
    {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            EXPECT_EQ(simplified(row.build()), row.expected);
        }
    }

    lir_node *zero4() { return ints(kI4, {0, 0, 0, 0}); }
    // Renders as 0*4, just like the integer zero, so the opcode around it is what tells the two
    // apart in an expected string.
    lir_node *fzero4() { return floats(kF4, {0, 0, 0, 0}); }
};

// Integer codes as the tests use them: 0 is ==, 1 is !=, 2 to 5 are signed >=, >, <= and <, and 6
// to 9 are the same four orders unsigned. A value compared with itself satisfies the codes that
// include equality, so 0, 2, 4, 6 and 8 give true. The others give false, and so do 10 to 15,
// which the loop also passes in.
TEST_F(LirSimplifyCompare, SameOperandsFoldOnIntegersAndBooleansOnly)
{
    lir_node *x = input("x", kI4);
    lir_node *b = input("b", kB4);
    lir_node *f = input("f", kF4);
    for (uint32_t code = 0; code < 16; code++) {
        SCOPED_TRACE(code);
        bool holds = code == 0 || code == 2 || code == 4 || code == 6 || code == 8;
        EXPECT_EQ(simplified(op(CMPBE_OP_ICMP, kB4, {x, x}, code)), holds ? "T*4" : "F*4");
        EXPECT_EQ(simplified(op(CMPBE_OP_ICMP_ANY, kB4, {x, x}, code)), holds ? "T*4" : "F*4");
    }
    EXPECT_EQ(simplified(op(CMPBE_OP_BITCMP, kB4, {b, b}, 0)), "T*4");
    // x < x and x <= x stay for floats: NaN compares false either way.
    EXPECT_EQ(simplified(op(CMPBE_OP_FCMP, kB4, {f, f}, 15)), "FCMP#15(f,f)");
    EXPECT_EQ(simplified(op(CMPBE_OP_FCMP, kB4, {f, f}, 14)), "FCMP#14(f,f)");
    // x < x folds to false, and the constant must have the 16-bit boolean type of the comparison
    // node, not the 32-bit size of x. The text F*4 could not reveal a wrong size.
    lir_node *narrow_result = simplify(op(CMPBE_OP_ICMP, bool_type(LIR_SIZE_CLASS_16, 4), {x, x}, 5));
    ASSERT_NE(narrow_result, nullptr);
    EXPECT_EQ(narrow_result->type, bool_type(LIR_SIZE_CLASS_16, 4));
}

// Negating both sides turns an order around: -x > 0 holds exactly when x < 0. Float code 13 (>)
// therefore becomes 15 (<), and 14 (<=) becomes 12 (>=). For integers the rows expect the rewrite
// on == and != but not on an order, because 0 - r can wrap.
TEST_F(LirSimplifyCompare, NegatedOperandAgainstZero)
{
    lir_node *x = input("x", kF4), *r = input("r", kI4);
    auto fneg = [&] { return op(CMPBE_OP_FNEG, kF4, {x}); };
    auto negated_int = [&] { return op(CMPBE_OP_SUB, kI4, {zero4(), r}); };
    check({
        {"-x > 0.0 becomes x < 0.0",
         [&] {
             return op(CMPBE_OP_FCMP, kB4, {fneg(), fzero4()}, 13);
         },
         "FCMP#15(x,0*4)"},
        {"-x <= 0.0 becomes x >= 0.0",
         [&] {
             return op(CMPBE_OP_FCMP, kB4, {fneg(), fzero4()}, 14);
         },
         "FCMP#12(x,0*4)"},
        {"an unsigned code stays",
         [&] {
             return op(CMPBE_OP_FCMP, kB4, {fneg(), fzero4()}, 7);
         },
         "FCMP#7(FNEG(x),0*4)"},
        {"all lanes of -x == 0.0",
         [&] {
             // Equality is its own mirror, so code 10 stays: -0.0 and 0.0 compare equal, and -x is
             // zero exactly when x is.
             return op(CMPBE_OP_FCMP_ALL, kB4, {fneg(), fzero4()}, 10);
         },
         "FCMP_ALL#10(x,0*4)"},
        {"(0 - r) == 0 becomes r == 0",
         [&] {
             // Wrapping does no harm here: 0 - r is zero for r = 0 and for no other value, INT_MIN
             // included.
             return op(CMPBE_OP_ICMP, kB4, {negated_int(), zero4()}, 0);
         },
         "ICMP#0(r,0*4)"},
        {"(0 - r) != 0 becomes r != 0",
         [&] {
             return op(CMPBE_OP_ICMP_ANY, kB4, {negated_int(), zero4()}, 1);
         },
         "ICMP_ANY#1(r,0*4)"},
        // For r = INT_MIN, 0 - r is r again: (0 - r) > 0 is false, r < 0 true.
        {"(0 - r) > 0 stays",
         [&] {
             return op(CMPBE_OP_ICMP, kB4, {negated_int(), zero4()}, 3);
         },
         "ICMP#3(SUB(0*4,r),0*4)"},
    });
    // The zero first, as a rule called directly sees it.
    lir_node *first = op(CMPBE_OP_FCMP, kB4, {fzero4(), fneg()}, 13);
    // 0 > -x means 0 < x. The operands keep their places and the code alone turns, from 13 to 15.
    EXPECT_EQ(render(lir_simplify_cmp_negated_operand(&context, first)), "FCMP#15(0*4,x)");
    lir_node *wrapped = op(CMPBE_OP_ICMP, kB4, {zero4(), negated_int()}, 5);
    // With r = INT_MIN, 0 < 0 - r is false but 0 > r is true, so the order must stay. A rule that
    // does not apply returns the node it was given, which is why pointers are compared.
    EXPECT_EQ(lir_simplify_cmp_negated_operand(&context, wrapped), wrapped);
}

TEST_F(LirSimplifyCompare, BooleanComparisonsAgainstSplats)
{
    lir_node *x = input("x", kB4);
    auto t = [&] { return bools(LIR_SIZE_CLASS_32, {1, 1, 1, 1}); };
    auto f = [&] { return bools(LIR_SIZE_CLASS_32, {0, 0, 0, 0}); };
    // x == true and x != false are x lane by lane, so the result must be the existing node and not
    // an equal copy.
    EXPECT_EQ(simplify(op(CMPBE_OP_BITCMP, kB4, {x, t()}, 0)), x);
    EXPECT_EQ(simplify(op(CMPBE_OP_BITCMP, kB4, {x, f()}, 1)), x);
    check({
        {"x == false",
         [&] {
             // NAND(x,x) is the form negation takes: true gives false and false gives true.
             return op(CMPBE_OP_BITCMP, kB4, {x, f()}, 0);
         },
         "NAND(x,x)"},
        {"x != true",
         [&] {
             return op(CMPBE_OP_BITCMP, kB4, {x, t()}, 1);
         },
         "NAND(x,x)"},
        // True reads as -1 under an order: x >= true always holds.
        {"an order code stays",
         [&] {
             return op(CMPBE_OP_BITCMP, kB4, {x, t()}, 2);
         },
         "BITCMP#2(x,T*4)"},
        {"a mixed constant stays",
         [&] {
             // Lanes 0, 2 and 3 ask for x and lane 1 asks for its negation, so neither x nor
             // NAND(x,x) fits the whole vector.
             return op(CMPBE_OP_BITCMP, kB4, {x, bools(2, {1, 0, 1, 1})}, 0);
         },
         "BITCMP#0(x,T/F/T/T)"},
    });
}

// Comparing a lane-wise comparison with a splat and reducing it becomes one reducing comparison of
// the inner operands. The tests == true and != false keep the inner code; == false and != true
// need its negation, as when 5 (<) becomes 2 (>=).
TEST_F(LirSimplifyCompare, ReductionsOfLaneWiseComparisons)
{
    lir_node *a = input("a", kI4), *b = input("b", kI4), *u = input("u", kF4), *v = input("v", kF4);
    auto t = [&] { return bools(LIR_SIZE_CLASS_32, {1, 1, 1, 1}); };
    auto f = [&] { return bools(LIR_SIZE_CLASS_32, {0, 0, 0, 0}); };
    auto lt = [&] { return op(CMPBE_OP_ICMP, kB4, {a, b}, 5); };
    check({
        {"all(a < b == true)",
         [&] {
             return op(CMPBE_OP_BITCMP_ALL, kB4, {lt(), t()}, 0);
         },
         "ICMP_ALL#5(a,b)"},
        {"any(a < b == false) is any(a >= b)",
         [&] {
             return op(CMPBE_OP_BITCMP_ANY, kB4, {lt(), f()}, 0);
         },
         "ICMP_ANY#2(a,b)"},
        {"all(u < v != false)",
         [&] {
             return op(CMPBE_OP_BITCMP_ALL, kB4, {op(CMPBE_OP_FCMP, kB4, {u, v}, 15), f()}, 1);
         },
         "FCMP_ALL#15(u,v)"},
        {"an ordered float code has no negation",
         [&] {
             // Negating u < v into u >= v would go wrong on NaN: with u = NaN both are false,
             // while the negation of u < v is true.
             return op(CMPBE_OP_BITCMP_ALL, kB4, {op(CMPBE_OP_FCMP, kB4, {u, v}, 15), t()}, 1);
         },
         "BITCMP_ALL#1(FCMP#15(u,v),T*4)"},
        {"through a widen, to the node's size",
         [&] {
             lir_node *wide = op(CMPBE_OP_BOOL_WIDEN, bool_type(LIR_SIZE_CLASS_64, 4), {lt()});
             // The reduction is formed at the 32-bit size of a < b, and the widen moves outside it
             // so that the result still has the 64-bit type of this node.
             return op(CMPBE_OP_BITCMP_ALL, bool_type(LIR_SIZE_CLASS_64, 4),
                       {wide, bools(LIR_SIZE_CLASS_64, {1, 1, 1, 1})}, 0);
         },
         "BOOL_WIDEN(ICMP_ALL#5(a,b))"},
        {"through a swizzle, both operands swizzled",
         [&] {
             // Lanes 3 and 1 of a < b are the comparison of lanes 3 and 1 of a and of b. Reducing
             // over a and b unswizzled would also take in lanes 0 and 2.
             lir_node *two = lanes_op(CMPBE_OP_SWIZZLE, bool_type(LIR_SIZE_CLASS_32, 2), {3, 1}, {lt()});
             return op(CMPBE_OP_BITCMP_ANY, bool_type(LIR_SIZE_CLASS_32, 2), {two, bools(LIR_SIZE_CLASS_32, {1, 1})},
                       0);
         },
         "ICMP_ANY#5(SWIZZLE<3,1>(a),SWIZZLE<3,1>(b))"},
    });
}

// BOOL_TO_INT turns true into 1, while a bit cast leaves all bits set, which reads as -1. The same
// code therefore means different things on the two: > 0 picks the true lanes of the first, < 0
// those of the second.
TEST_F(LirSimplifyCompare, IntegerComparisonsOfBooleans)
{
    lir_node *c = input("c", kB4), *a = input("a", kI4), *b = input("b", kI4);
    auto to_int = [&] { return op(CMPBE_OP_BOOL_TO_INT, kI4, {c}); };
    auto cast = [&] { return op(CMPBE_OP_BITCAST, kI4, {c}); };
    check({
        {"bool_to_int(c) == 0",
         [&] {
             return op(CMPBE_OP_ICMP, kB4, {to_int(), zero4()}, 0);
         },
         "NAND(c,c)"},
        {"bool_to_int(c) > 0",
         [&] {
             return op(CMPBE_OP_ICMP, kB4, {to_int(), zero4()}, 3);
         },
         "c"},
        {"bitcast(c) < 0: true reads as -1",
         [&] {
             return op(CMPBE_OP_ICMP, kB4, {cast(), zero4()}, 5);
         },
         "c"},
        {"bitcast(c) > 0 never holds, so it stays",
         [&] {
             return op(CMPBE_OP_ICMP, kB4, {cast(), zero4()}, 3);
         },
         "ICMP#3(BITCAST(c),0*4)"},
        {"to the node's boolean size",
         [&] {
             // The test != 0 yields c, but c has 32-bit lanes and the comparison node 16-bit ones,
             // so a narrow has to stand between c and the users of the node.
             return op(CMPBE_OP_ICMP, bool_type(LIR_SIZE_CLASS_16, 4), {to_int(), zero4()}, 1);
         },
         "BOOL_NARROW(c)"},
        {"any lane of bool_to_int(a < b) != 0 is any(a < b)",
         [&] {
             lir_node *s = op(CMPBE_OP_BOOL_TO_INT, kI4, {op(CMPBE_OP_ICMP, kB4, {a, b}, 5)});
             return op(CMPBE_OP_ICMP_ANY, kB4, {s, zero4()}, 1);
         },
         "ICMP_ANY#5(a,b)"},
        {"all lanes of bool_to_int(a < b) == 0 is all(a >= b)",
         [&] {
             lir_node *s = op(CMPBE_OP_BOOL_TO_INT, kI4, {op(CMPBE_OP_ICMP, kB4, {a, b}, 5)});
             // Being equal to 0 selects the false lanes, so the inner code is negated: 5 (<) turns
             // into 2 (>=).
             return op(CMPBE_OP_ICMP_ALL, kB4, {s, zero4()}, 0);
         },
         "ICMP_ALL#2(a,b)"},
        {"a float comparison joins the float family",
         [&] {
             lir_node *s =
                 op(CMPBE_OP_BOOL_TO_INT, kI4, {op(CMPBE_OP_FCMP, kB4, {input("u", kF4), input("v", kF4)}, 13)});
             // Code 7 is unsigned >. Since 1 > 0 holds and 0 > 0 does not, it selects the true
             // lanes just as != 0 does, and the inner code 13 survives unchanged.
             return op(CMPBE_OP_ICMP_ANY, kB4, {s, zero4()}, 7);
         },
         "FCMP_ANY#13(u,v)"},
        {"a float code needing negation stops",
         [&] {
             lir_node *s =
                 op(CMPBE_OP_BOOL_TO_INT, kI4, {op(CMPBE_OP_FCMP, kB4, {input("u", kF4), input("v", kF4)}, 13)});
             // == 0 asks for lanes where u > v fails. That includes NaN lanes, where u <= v fails
             // too, so no ordered code can replace the pair.
             return op(CMPBE_OP_ICMP_ANY, kB4, {s, zero4()}, 0);
         },
         "ICMP_ANY#0(BOOL_TO_INT(FCMP#13(u,v)),0*4)"},
    });
}

TEST_F(LirSimplifyCompare, FloatDifferenceAgainstZero)
{
    lir_node *a = input("a", kF4), *b = input("b", kF4);
    auto diff = [&] { return op(CMPBE_OP_FADD, kF4, {a, op(CMPBE_OP_FNEG, kF4, {b})}); };
    check({
        {"a + (-b) > 0.0",
         [&] {
             // Infinities agree here: for a = b = +inf the sum is NaN, NaN > 0.0 is false, and so
             // is a > b.
             return op(CMPBE_OP_FCMP, kB4, {diff(), fzero4()}, 13);
         },
         "FCMP#13(a,b)"},
        {"a + (-b) >= 0.0 stays",
         [&] {
             // With a = b = +inf the sum is NaN and the test is false, yet a >= b is true.
             // Dropping the addition would change the answer.
             return op(CMPBE_OP_FCMP, kB4, {diff(), fzero4()}, 12);
         },
         "FCMP#12(FADD(a,FNEG(b)),0*4)"},
    });
}

TEST_F(LirSimplifyCompare, SelectAsMinimumMaximumOrOperand)
{
    lir_node *a = input("a", kI4), *b = input("b", kI4), *u = input("u", kF4), *v = input("v", kF4);
    // The first operand is taken where the condition is true, the second where it is false; the
    // condition comes last.
    auto sel = [&](lir_node *x, lir_node *y, lir_node *c) { return op(CMPBE_OP_SELECT, x->type, {x, y, c}); };
    auto icmp = [&](uint32_t code) { return op(CMPBE_OP_ICMP, kB4, {a, b}, code); };
    auto fcmp = [&](uint32_t code) { return op(CMPBE_OP_FCMP, kB4, {u, v}, code); };
    // The new node lists its operands as the select did, not as the comparison did, hence
    // SMAX(b,a) for a < b ? b : a. For == either arm gives the same value on equal lanes and the
    // rest take b, so the whole select is b; for != it is a in the same way.
    const std::vector<Row> rows = {
        {"a < b ? a : b", [&] { return sel(a, b, icmp(5)); }, "SMIN(a,b)"},
        {"a <= b ? a : b", [&] { return sel(a, b, icmp(4)); }, "SMIN(a,b)"},
        {"a > b ? a : b", [&] { return sel(a, b, icmp(3)); }, "SMAX(a,b)"},
        {"a < b ? b : a", [&] { return sel(b, a, icmp(5)); }, "SMAX(b,a)"},
        {"unsigned a < b ? a : b", [&] { return sel(a, b, icmp(9)); }, "UMIN(a,b)"},
        {"unsigned a >= b ? a : b", [&] { return sel(a, b, icmp(6)); }, "UMAX(a,b)"},
        {"a == b ? a : b", [&] { return sel(a, b, icmp(0)); }, "b"},
        {"a != b ? a : b", [&] { return sel(a, b, icmp(1)); }, "a"},
        {"float u < v without finite math", [&] { return sel(u, v, fcmp(15)); }, "SELECT(u,v,FCMP#15(u,v))"},
        {"a condition on other operands",
         [&] {
             // The condition compares a with itself, so it says nothing about a against b. It
             // would fold to false if simplified alone; the expected text keeps it because the row
             // simplifies the select and not its operands.
             return sel(a, b, op(CMPBE_OP_ICMP, kB4, {a, a}, 5));
         },
         "SELECT(a,b,ICMP#5(a,a))"},
    };
    // This must run before finite_math is set. The builders run inside the call, and the float row
    // here expects its select to stay; with the option on it would become FMIN(u,v). A NaN in u or
    // v makes code 15 false, so the select then yields v.
    check(rows);
    options.finite_math = 1;
    check({
        {"float u < v with finite math", [&] { return sel(u, v, fcmp(15)); }, "FMIN(u,v)"},
        {"float u > v with finite math", [&] { return sel(u, v, fcmp(13)); }, "FMAX(u,v)"},
    });
}

TEST_F(LirSimplifyCompare, SelectOfSameOperandsConstantsAndCasts)
{
    lir_node *a = input("a", kI4), *b = input("b", kI4), *c = input("c", kB4), *s = input("s", kF4),
             *p = input("p", kF4), *w = input("w", kI4);
    // Either arm is a, so the condition does not matter, and the existing node comes back.
    EXPECT_EQ(simplify(op(CMPBE_OP_SELECT, kI4, {a, a, c})), a);
    EXPECT_EQ(simplify(op(CMPBE_OP_SELECT, kI4, {a, b, bools(2, {1, 1, 1, 1})})), a);
    EXPECT_EQ(simplify(op(CMPBE_OP_SELECT, kI4, {a, b, bools(2, {0, 0, 0, 0})})), b);
    check({
        {"a mixed condition",
         [&] {
             // Each mask entry names the operand its lane comes from: 0 for a where the condition
             // is true, 1 for b where it is false. T/F/F/T therefore gives 0,1,1,0.
             return op(CMPBE_OP_SELECT, kI4, {a, b, bools(2, {1, 0, 0, 1})});
         },
         "COMBINE<0,1,1,0>(a,b)"},
        {"select(s + p, s, c)",
         [&] {
             return op(CMPBE_OP_SELECT, kF4, {op(CMPBE_OP_FADD, kF4, {s, p}), s, c});
         },
         "FADD(s,SELECT(p,0*4,c))"},
        {"a bit-cast condition",
         [&] {
             // The select takes the integer vector w itself as its condition, so its last operand
             // need not have a boolean type.
             return op(CMPBE_OP_SELECT, kI4, {a, b, op(CMPBE_OP_BITCAST, kB4, {w})});
         },
         "SELECT(a,b,w)"},
    });
}

// The constant-index rows do not wrap by plain remainder. Index 6 of three lanes keeps its low two
// bits and reads lane 2, where 6 mod 3 would be 0. Index 3 keeps the value 3, which no lane has,
// and reads lane 0. With four lanes the low two bits are enough: 5 gives 1.
TEST_F(LirSimplifyCompare, LaneExtract)
{
    lir_node *v3 = input("v3", kF3), *v4 = input("v4", kF4), *i = input("i", kI32);
    check({
        {"index 3 of three lanes reads lane 0",
         [&] {
             return op(CMPBE_OP_EXTRACT, kF32, {v3, ints(kI32, {3})});
         },
         "SWIZZLE<0>(v3)"},
        {"index 6 of three lanes reads lane 2",
         [&] {
             return op(CMPBE_OP_EXTRACT, kF32, {v3, ints(kI32, {6})});
         },
         "SWIZZLE<2>(v3)"},
        {"index 5 of four lanes reads lane 1",
         [&] {
             return op(CMPBE_OP_EXTRACT, kF32, {v4, ints(kI32, {5})});
         },
         "SWIZZLE<1>(v4)"},
        {"a splat constant at any index",
         [&] {
             // All lanes hold 2, so the unknown index i cannot change the value read.
             return op(CMPBE_OP_EXTRACT, kF32, {floats(kF4, {2, 2, 2, 2}), i});
         },
         "2"},
        {"a constant with different lanes stays",
         [&] {
             return op(CMPBE_OP_EXTRACT, kF32, {floats(kF4, {1, 2, 2, 2}), i});
         },
         "EXTRACT(1/2/2/2,i)"},
        {"a zero-extended byte vector",
         [&] {
             lir_node *bytes = input("bytes", int_type(LIR_SIZE_CLASS_8, 4));
             // The extract moves below the extension, so one byte is widened instead of four. The
             // index is truncated along with it.
             return op(CMPBE_OP_EXTRACT, kI32, {op(CMPBE_OP_ZEXT, kI4, {bytes}), i});
         },
         "ZEXT(EXTRACT(bytes,TRUNC(i)))"},
    });
    lir_node *flag = simplify(op(CMPBE_OP_EXTRACT, kB1, {bools(2, {1, 1, 1, 1}), i}));
    ASSERT_NE(flag, nullptr);
    // The constant has four lanes but the result one, so the type is compared in full and the text
    // must be T, not T*4.
    EXPECT_EQ(flag->type, kB1);
    EXPECT_EQ(render(flag), "T");
}

} // namespace
