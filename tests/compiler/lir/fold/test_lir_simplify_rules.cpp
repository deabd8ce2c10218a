// The algebraic simplifier's driver and its lane-routing rules: undef
// propagation, canonical operand order, re-association under the float
// options, the condition-code tables and constant predicates, the swizzle,
// combine, lane-insert and partial-lane rules, and random graphs run in the
// evaluator before and after simplification.

#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "tests/compiler/lir/lir_simplify_fixture.h"

namespace {

using namespace lir_simplify_test;

// ---- tables and predicates ----

TEST_F(LirSimplifyRules, ConditionCodeTables)
{
    // The entry 16 marks codes that have no negation. The others pair up, so negating twice gives
    // the code back: 5 (less than) becomes 2 (greater or equal), and 2 becomes 5.
    const uint32_t negate[16] = {1, 0, 5, 4, 3, 2, 9, 8, 7, 6, 11, 10, 16, 16, 16, 16};
    // Code for the comparison with its operands swapped: 5 < x is x > 5, so 5 maps to 3. This
    // table is its own inverse as well, and the canonical order of compares relies on it.
    const uint32_t mirror[16] = {0, 1, 4, 5, 2, 3, 8, 9, 6, 7, 10, 11, 14, 15, 12, 13};
    // Code for comparing the operands once both negations are removed: -a < -b is a > b, so 5 maps
    // to 3. It matches the mirror table except for codes 6 to 9, which have no equivalent.
    const uint32_t negated[16] = {0, 1, 4, 5, 2, 3, 16, 16, 16, 16, 10, 11, 14, 15, 12, 13};
    for (uint32_t code = 0; code < 16; code++) {
        SCOPED_TRACE(code);
        EXPECT_EQ(lir_simplify_negate_code(code), negate[code]);
        EXPECT_EQ(lir_simplify_mirror_code(code), mirror[code]);
        EXPECT_EQ(lir_simplify_negated_operand_code(code), negated[code]);
    }
    // Codes outside the tables must give the no-code value instead of indexing past the end.
    EXPECT_EQ(lir_simplify_mirror_code(16), LIR_SIMPLIFY_NO_CODE);
    EXPECT_EQ(lir_simplify_negate_code(200), LIR_SIMPLIFY_NO_CODE);
}

TEST_F(LirSimplifyRules, FloorLog2)
{
    // Zero has no logarithm but is defined to give 0, the same as 1, so callers cannot tell the
    // two apart by the result. Other values round down: 0xffff gives 15.
    const std::pair<uint64_t, uint32_t> rows[] = {{0, 0},       {1, 0},           {2, 1},           {3, 1},     {4, 2},
                                                  {0xffff, 15}, {1ull << 40, 40}, {1ull << 63, 63}, {~0ull, 63}};
    for (const auto &row : rows)
        EXPECT_EQ(lir_floor_log2(row.first), row.second) << row.first;
}

TEST_F(LirSimplifyRules, ConstantPredicates)
{
    lir_node *zero = ints(kI4, {0, 0, 0, 0});
    lir_node *ones = ints(kI4, {~0ull, ~0ull, ~0ull, ~0ull});
    lir_node *mixed = ints(kI4, {0, 1, 0, 0});
    // Boolean constants sit beside the integer ones because the predicates compare by meaning:
    // false has to match integer zero and true has to match -1.
    lir_node *btrue = lir_build_bool_const(&context, entry, 1, 4, LIR_SIZE_CLASS_32);
    lir_node *bfalse = lir_build_bool_const(&context, entry, 0, 4, LIR_SIZE_CLASS_32);
    lir_node *fzero = floats(kV4, {0, 0, 0, 0});
    lir_node *fnegzero = floats(kV4, {-0.0, 0, 0, 0});
    lir_node *fone = floats(kV4, {1, 1, 1, 1});
    lir_node *fone_b = floats(kV4, {1, 1, 1, 1});
    lir_node *fnan = floats(kV4, {NAN, 1, 1, 1});
    // Has a NaN in the same lane as fnan but with the sign flipped, so the equality below cannot
    // rest on the bits alone.
    lir_node *fnan_b = floats(kV4, {-NAN, 1, 1, 1});
    lir_node *x = input("x", kI4);
    // The results are computed while the array is initialised, so every predicate has run before
    // the first row is checked.
    struct Row {
        const char *what;
        bool got, expected;
    };
    // Negative zero is treated in two ways: it is not zero-like, yet it equals +0 when constants
    // are compared by value. With the last flag set, a zero lane makes even a constant compared
    // with itself unequal. In lir_simplify_same_value, mode 1 also accepts two zero-like constants
    // of different types, and mode 2 two that are all ones.
    const Row rows[] = {
        {"zero is zero-like", lir_simplify_is_zero_like(zero), true},
        {"false is zero-like", lir_simplify_is_zero_like(bfalse), true},
        {"true is all ones", lir_simplify_is_all_ones(btrue), true},
        {"-1 is all ones", lir_simplify_is_all_ones(ones), true},
        {"a mixed constant is neither", lir_simplify_is_zero_like(mixed) || lir_simplify_is_all_ones(mixed), false},
        {"-0.0 is not zero-like", lir_simplify_is_zero_like(fnegzero), false},
        {"a non-constant is nothing", lir_simplify_is_zero_like(x) || lir_simplify_same_value(x, zero, 1), false},
        {"splat of 1", lir_simplify_is_splat(ints(kI4, {1, 1, 1, 1}), 1), true},
        {"a true splat", lir_simplify_is_splat(btrue, 5), true},
        {"same node", lir_simplify_same_value(x, x, 0), true},
        {"equal float constants", lir_simplify_same_value(fone, fone_b, 0), true},
        {"two NaN lanes count as equal", lir_simplify_consts_equal(fnan, fnan_b, false), true},
        {"+0 and -0 equal as values", lir_simplify_consts_equal(fzero, fnegzero, false), true},
        {"zero-sensitive: a zero lane differs", lir_simplify_consts_equal(fzero, fzero, true), false},
        {"different lanes", lir_simplify_consts_equal(zero, mixed, false), false},
        {"mode 1 both zero-like", lir_simplify_same_value(zero, bfalse, 1), true},
        {"mode 2 both all ones", lir_simplify_same_value(ones, btrue, 2), true},
        {"mode 2 one not all ones", lir_simplify_same_value(ones, zero, 2), false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.got, row.expected) << row.what;
    // The arguments are the opcode, its condition code and the class number. For a compare the
    // code decides: class 3 takes code 0 and refuses 1, class 4 takes 6 and refuses 3.
    EXPECT_TRUE(lir_simplify_op_in_class(CMPBE_OP_AND, 0, 0));
    EXPECT_TRUE(lir_simplify_op_in_class(CMPBE_OP_OR, 0, 1));
    EXPECT_TRUE(lir_simplify_op_in_class(CMPBE_OP_MUL, 0, 2));
    EXPECT_TRUE(lir_simplify_op_in_class(CMPBE_OP_ICMP, 0, 3));
    EXPECT_FALSE(lir_simplify_op_in_class(CMPBE_OP_ICMP, 1, 3));
    EXPECT_TRUE(lir_simplify_op_in_class(CMPBE_OP_ICMP, 6, 4));
    EXPECT_FALSE(lir_simplify_op_in_class(CMPBE_OP_ICMP, 3, 4));
    EXPECT_TRUE(lir_simplify_op_in_class(CMPBE_OP_SHL, 0, 5));
    EXPECT_FALSE(lir_simplify_op_in_class(CMPBE_OP_SHL, 0, 6));
    EXPECT_TRUE(lir_simplify_op_in_class(CMPBE_OP_ASHR, 0, 9));
}

// ---- the driver ----

TEST_F(LirSimplifyRules, UndefOperandsMakeUndefinedResults)
{
    for (uint32_t late = 0; late < 2; late++) {
        SCOPED_TRACE(late);
        // The state picks the form of an undefined result: an UNDEF node normally, a zero constant
        // once the late expansion state is set.
        context.ir_state = late ? LIR_IR_STATE_LATE_EXPANDED : 0;
        lir_node *u = node(entry, CMPBE_OP_UNDEF, kI4);
        lir_node *conv = simplify(op(CMPBE_OP_SINT_TO_FLOAT, kV4, {u}));
        ASSERT_NE(conv, nullptr);
        // The operand is an integer vector, so this catches a rule that hands back the undef
        // operand itself instead of making a value of the result type.
        EXPECT_EQ(conv->type, kV4);
        EXPECT_EQ(render(conv), late ? "0*4" : "UNDEF()");
        // Here the lane count changes from four to two, so the result must take the width of the
        // swizzle, not that of its operand.
        lir_node *swz = simplify(lanes_op(CMPBE_OP_SWIZZLE, kV2, {1, 0}, {node(entry, CMPBE_OP_UNDEF, kV4)}));
        ASSERT_NE(swz, nullptr);
        EXPECT_EQ(swz->type, kV2);
        EXPECT_EQ(render(swz), late ? "0*2" : "UNDEF()");
    }
}

TEST_F(LirSimplifyRules, NodesWithoutARuleComeBackThemselves)
{
    lir_node *a = input("a", kV4), *b = input("b", kV4);
    lir_node *product = op(CMPBE_OP_FMUL, kV4, {a, b});
    // Pointer equality matters: callers can take the same node back to mean that nothing changed.
    EXPECT_EQ(simplify(product), product);
    // Past the last opcode the simplifier knows, even constant-first.
    lir_node *above = op(CMPBE_OP_VIEWPORT_TRANSFORM, kV4, {floats(kV4, {1, 2, 3, 4}), a});
    EXPECT_EQ(lir_simplify_node(&context, above), above);
    // The LENGTH node is built inside the call and has no variable of its own, so it is looked up
    // as the last node of the entry block.
    EXPECT_EQ(lir_simplify_node(&context, op(CMPBE_OP_LENGTH, kF32, {a})), entry->last_node);
}

// Carries the float options with each row, since the same expression has different expected
// results under different options.
struct OrderRow {
    const char *what;
    uint8_t unsafe_math, signed_zeros;
    std::function<lir_node *()> build;
    const char *expected;
};

TEST_F(LirSimplifyRules, CanonicalOrderAndReassociation)
{
    lir_node *x = input("x", kV4), *i = input("i", kI4);
    // A 32-bit pointer, so that the kI32 offsets have the same width as the address.
    const lir_type ptr = lir_type_make_pointer(LIR_SIZE_CLASS_32, 1);
    lir_node *p = input("p", ptr), *offset = input("k", kI32);
    // Both helpers repeat one value in four lanes, which renders as the value followed by *4.
    auto c = [&](double v) { return floats(kV4, {v, v, v, v}); };
    auto ic = [&](uint64_t v) { return ints(kI4, {v, v, v, v}); };
    auto fadd = [&](lir_node *a, lir_node *b) { return op(CMPBE_OP_FADD, kV4, {a, b}); };
    auto fneg = [&](lir_node *a) { return op(CMPBE_OP_FNEG, kV4, {a}); };
    // Float sums fold their constants only under unsafe_math, as regrouping changes rounding.
    // Across a negation, -(x + 2) + 3 becomes -x + 1. That step also needs signed_zeros off: -(1 +
    // -1) is -0, whereas -1 + 1 is +0.
    const std::vector<OrderRow> rows = {
        {"integer 5 < x becomes x > 5", 0, 0,
         [&] {
             return op(CMPBE_OP_ICMP, kB4, {ic(5), i}, 5);
         },
         "ICMP#3(i,5*4)"},
        {"a float constant goes second", 0, 0, [&] { return fadd(c(2), x); }, "FADD(x,2*4)"},
        {"float adds stay unassociated", 0, 0, [&] { return fadd(fadd(x, c(2)), c(3)); }, "FADD(FADD(x,2*4),3*4)"},
        {"unsafe_math associates float adds", 1, 0, [&] { return fadd(fadd(x, c(2)), c(3)); }, "FADD(x,5*4)"},
        {"the inner negation is b itself", 1, 0, [&] { return fadd(fadd(fneg(x), c(2)), c(3)); }, "FADD(FNEG(x),5*4)"},
        {"a negation between the adds", 1, 0, [&] { return fadd(fneg(fadd(x, c(2))), c(3)); }, "FADD(FNEG(x),1*4)"},
        {"signed zeros block the negation walk", 1, 1, [&] { return fadd(fneg(fadd(x, c(2))), c(3)); },
         "FADD(FNEG(FADD(x,2*4)),3*4)"},
        {"integer adds associate", 0, 0,
         [&] {
             return op(CMPBE_OP_ADD, kI4, {op(CMPBE_OP_ADD, kI4, {i, ic(1)}), ic(2)});
         },
         "ADD(i,3*4)"},
        {"through a swizzle the constant takes the outer lane order", 0, 0,
         [&] {
             // The inner constant has to follow its lanes through the swizzle before it is added:
             // 1/2/3/4 reversed is 4/3/2/1, and adding 10 gives 14/13/12/11.
             lir_node *inner = op(CMPBE_OP_ADD, kI4, {i, ints(kI4, {1, 2, 3, 4})});
             return op(CMPBE_OP_ADD, kI4, {lanes_op(CMPBE_OP_SWIZZLE, kI4, {3, 2, 1, 0}, {inner}), ic(10)});
         },
         "ADD(SWIZZLE<3,2,1,0>(i),14/13/12/11)"},
        {"integer constant first swaps", 0, 0,
         [&] {
             return op(CMPBE_OP_MUL, kI4, {ic(7), i});
         },
         "MUL(i,7*4)"},
        {"a pointer plus a constant keeps the pointer first", 0, 0,
         [&] {
             // Both operands are 32 bits wide, but the constant is the pointer. The usual move of
             // constants to second place must not apply, or the address would end up as the
             // offset.
             return op(CMPBE_OP_ADD, ptr, {ints(ptr, {16}), offset});
         },
         "ADD(16,k)"},
        {"a constant offset plus a pointer puts the pointer first", 0, 0,
         [&] {
             return op(CMPBE_OP_ADD, ptr, {ints(kI32, {16}), p});
         },
         "ADD(p,16)"},
    };
    for (const OrderRow &row : rows) {
        SCOPED_TRACE(row.what);
        // Both options are written for every row and before build() runs, so no setting leaks over
        // from the row before.
        options.unsafe_math = row.unsafe_math;
        options.signed_zeros = row.signed_zeros;
        lir_node *r = simplify(row.build());
        EXPECT_EQ(render(r), row.expected);
    }
}

// ---- lane rules ----

struct LaneRow {
    const char *what;
    std::function<lir_node *()> build;
    const char *expected;
};

TEST_F(LirSimplifyRules, SwizzleCombineAndInsertRules)
{
    lir_node *x = input("x", kV4), *a = input("a", kV4), *b = input("b", kV4), *s = input("s", kV4);
    lir_node *y = input("y", kV4), *v = input("v", kV4), *e = input("e", kF32);
    lir_node *wide = input("w", lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 2));
    const lir_type kI2 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 2);
    lir_node *pair = input("q", kI2);
    lir_node *quad = input("h", lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 4));
    lir_node *cond = input("c", kB4);
    lir_node *wide64 = input("d", lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_64, 2));
    // The two selectors mean different things. A swizzle entry is a source lane, a combine entry
    // is an operand whose lane stays in place, and -1 marks a lane that is not read.
    auto swz = [&](lir_type t, std::vector<int> sel, lir_node *o) { return lanes_op(CMPBE_OP_SWIZZLE, t, sel, {o}); };
    auto comb = [&](std::vector<int> sel, std::vector<lir_node *> o) {
        return lanes_op(CMPBE_OP_COMBINE, kV4, sel, o);
    };
    auto idx = [&](uint64_t k) { return ints(kI32, {k}); };
    const std::vector<LaneRow> rows = {
        {"a combine of one node's lanes in place is that node",
         [&] {
             // Lanes 0 and 2 come through the first swizzle and lanes 1 and 3 through the second.
             // Each traces back to the same lane of x, so nothing has moved.
             return comb({0, 1, 0, 1}, {swz(kV4, {0, -1, 2, -1}, x), swz(kV4, {-1, 1, -1, 3}, x)});
         },
         "x"},
        {"combine(a, b) reading only b is b",
         [&] {
             return comb({1, 1, 1, 1}, {a, b});
         },
         "b"},
        {"with b's lanes moved it is a swizzle of b",
         [&] {
             return comb({1, 1, 1, 1}, {a, swz(kV4, {1, 0, 3, 2}, b)});
         },
         "SWIZZLE<1,0,3,2>(b)"},
        {"four constants in different operands become one",
         [&] {
             // The nines fill lanes that the selector does not read; a 9 in the result would mean
             // that a lane was taken from the wrong operand.
             return comb({0, 1, 2, 3}, {floats(kV4, {1, 9, 9, 9}), floats(kV4, {9, 2, 9, 9}), floats(kV4, {9, 9, 3, 9}),
                                        floats(kV4, {9, 9, 9, 4})});
         },
         "1/2/3/4"},
        {"constants merge around a value",
         [&] {
             // The three constants fold into one operand. Its lane 1 is not read, because y
             // supplies it, and is filled with 0.
             return comb({0, 1, 2, 3},
                         {floats(kV4, {1, 9, 9, 9}), y, floats(kV4, {9, 9, 3, 9}), floats(kV4, {9, 9, 9, 4})});
         },
         "COMBINE<0,1,0,0>(1/0/3/4,y)"},
        {"unused operands are dropped",
         [&] {
             // Operand b is not named by the selector. The remaining operands are renumbered by
             // first use, so y becomes 0 and a becomes 1.
             return comb({2, 0, 2, 0}, {a, b, y});
         },
         "COMBINE<0,1,0,1>(y,a)"},
        {"a combine with no used lane stays",
         [&] {
             return comb({-1, -1, -1, -1}, {a, b});
         },
         "COMBINE<-,-,-,->(a,b)"},
        {"combine(1.0, y) times s multiplies only y's lanes",
         [&] {
             // Multiplying by 1.0 leaves s in lanes 0 and 2. Lanes 1 and 3 are packed into a
             // two-lane multiply, and its results are spread back by the selector <-,0,-,1>.
             return op(CMPBE_OP_FMUL, kV4, {comb({0, 1, 0, 1}, {floats(kV4, {1, 1, 1, 1}), y}), s});
         },
         "COMBINE<0,1,0,1>(s,SWIZZLE<-,0,-,1>(FMUL(SWIZZLE<1,3>(y),SWIZZLE<1,3>(s))))"},
        {"y + combine(0, b) adds only b's lanes",
         [&] {
             // Adding zero leaves y in lanes 1 to 3, so a one-lane add for lane 0 is all that
             // remains.
             return op(CMPBE_OP_FADD, kV4, {y, comb({1, 0, 0, 0}, {floats(kV4, {0, 0, 0, 0}), b})});
         },
         "COMBINE<0,1,1,1>(SWIZZLE<0,-,-,->(FADD(SWIZZLE<0>(y),SWIZZLE<0>(b))),y)"},
        {"swizzles composing to the identity give the inner operand",
         [&] {
             return swz(kV4, {1, 0, 3, 2}, swz(kV4, {1, 0, 3, 2}, x));
         },
         "x"},
        {"swizzles compose",
         [&] {
             // Lane 0 of the inner swizzle is lane 3 of x, and the outer one reads it twice, hence
             // <3,3>. The result takes the outer width.
             return swz(kV2, {0, 0}, swz(kV4, {3, 2, 1, 0}, x));
         },
         "SWIZZLE<3,3>(x)"},
        {"an empty selector gives an undef",
         [&] {
             // Unlike the combine with no used lane above, which stays, a swizzle that reads
             // nothing is replaced by an undef.
             return swz(kV2, {-1, -1}, x);
         },
         "UNDEF()"},
        {"the identity swizzle is its operand",
         [&] {
             return swz(kV4, {0, 1, 2, 3}, x);
         },
         "x"},
        {"a swizzle through a conversion narrows before converting",
         [&] {
             // The two lanes read after the conversion are lanes 3 and 2 of x. Selecting them
             // first means converting two lanes instead of four.
             lir_node *conv = op(CMPBE_OP_FEXT, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_64, 4),
                                 {swz(kV4, {3, 2, 1, 0}, x)});
             return swz(lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_64, 2), {0, 1}, conv);
         },
         "FEXT(SWIZZLE<3,2>(x))"},
        {"a bit cast splitting lanes moves onto the source",
         [&] {
             const lir_type i16x4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 4);
             // Each 32-bit lane splits into two 16-bit ones. Lanes 0 and 1 of the cast are the
             // halves of lane 1 of q, which are lanes 2 and 3 once q is cast directly.
             lir_node *cast = op(CMPBE_OP_BITCAST, i16x4, {swz(kI2, {1, 0}, pair)});
             return swz(lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 2), {0, 1}, cast);
         },
         "SWIZZLE<2,3>(BITCAST(q))"},
        {"a bit cast joining lanes stays",
         [&] {
             const lir_type i16x4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 4);
             // The swizzle exchanges the halves inside each 32-bit lane. No lane of a direct cast
             // of h holds them in that order, so the swizzle cannot move past the cast.
             lir_node *cast = op(CMPBE_OP_BITCAST, kI2, {swz(i16x4, {1, 0, 3, 2}, quad)});
             return swz(lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1), {1}, cast);
         },
         "SWIZZLE<1>(BITCAST(SWIZZLE<1,0,3,2>(h)))"},
        {"a bit cast joining whole lane pairs moves onto the source",
         [&] {
             const lir_type i16x4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 4);
             // Here the halves move as whole pairs: lane 1 of the cast is made of lanes 0 and 1 of
             // h, which is lane 0 of a direct cast.
             lir_node *cast = op(CMPBE_OP_BITCAST, kI2, {swz(i16x4, {2, 3, 0, 1}, quad)});
             return swz(lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1), {1}, cast);
         },
         "SWIZZLE<0>(BITCAST(h))"},
        {"a select of two constants joins the constant lanes",
         [&] {
             // Lane 1 of the result reads lane 2 of the select (7 or -7) and lane 3 reads lane 0
             // (5 or -5), so the condition lanes are reordered to match. In lanes 0 and 2 both
             // arms hold the same constant, so whichever condition lane is used there does not
             // matter.
             lir_node *pick =
                 op(CMPBE_OP_SELECT, kV4, {floats(kV4, {5, 6, 7, 8}), floats(kV4, {-5, -6, -7, -8}), cond});
             return comb({0, 1, 0, 1}, {floats(kV4, {1, 9, 3, 9}), swz(kV4, {3, 2, 1, 0}, pick)});
         },
         "SELECT(1/7/3/5,1/-7/3/-5,SWIZZLE<0,2,0,0>(c))"},
        {"a converted constant joins the constant group",
         [&] {
             // Only lane 1 of the conversion is read, so the integer 2 becomes 2.0 and joins the 1
             // in a single constant; the sevens must not show up.
             lir_node *converted = op(CMPBE_OP_SINT_TO_FLOAT, kV4, {ints(kI4, {7, 2, 7, 7})});
             return comb({0, 1, 2, 2}, {floats(kV4, {1, 9, 9, 9}), converted, y});
         },
         "COMBINE<0,0,1,1>(1/2/0/0,y)"},
        {"a narrowing conversion is made before the swizzle",
         [&] {
             const lir_type f64x2 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_64, 2);
             // Converting in place and swizzling afterwards makes the lane move act on the smaller
             // 32-bit lanes. Lane 0 still gets lane 1 of d.
             lir_node *narrowed = op(CMPBE_OP_FTRUNC, kV2, {swz(f64x2, {1, 0}, wide64)});
             return lanes_op(CMPBE_OP_COMBINE, kV2, {0, 1}, {narrowed, swz(kV2, {0, 1}, y)});
         },
         "COMBINE<0,1>(SWIZZLE<1,->(FTRUNC#0(d)),SWIZZLE<-,1>(y))"},
        {"a swizzle reading only a combine's constant is a constant",
         [&] {
             // Both lanes read lane 2 of the combine, which comes from lane 2 of the constant, so
             // y drops out and 7 is repeated.
             return swz(kV2, {2, 2}, comb({1, 0, 1, 1}, {y, floats(kV4, {5, 6, 7, 8})}));
         },
         "7*2"},
        {"a swizzle repeating a boolean narrow's lanes is a bit cast",
         [&] {
             // A true lane is all ones and a false lane all zeros, so writing each 16-bit result
             // twice restores the 32 bits of the original lane of w.
             lir_node *narrow =
                 op(CMPBE_OP_BOOL_NARROW, lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_16, 2), {wide});
             return swz(lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_16, 4), {0, 0, 1, 1}, narrow);
         },
         "BITCAST(w)"},
        {"a lane insert at the width gives the vector",
         [&] {
             // Valid lanes are 0 to 3, so 4 is the first index out of range; the insert then has
             // no effect.
             return op(CMPBE_OP_INSERT, kV4, {idx(4), e, v});
         },
         "v"},
        {"a lane insert past the width gives the vector",
         [&] {
             return op(CMPBE_OP_INSERT, kV4, {idx(9), e, v});
         },
         "v"},
        {"a lane insert is a combine",
         [&] {
             // The scalar has just lane 0, so it is first moved to lane 2, because a combine does
             // not change lane positions.
             return op(CMPBE_OP_INSERT, kV4, {idx(2), e, v});
         },
         "COMBINE<0,0,1,0>(v,SWIZZLE<-,-,0,->(e))"},
    };
    for (const LaneRow &row : rows) {
        SCOPED_TRACE(row.what);
        lir_node *r = simplify(row.build());
        EXPECT_EQ(render(r), row.expected);
    }
}

// The partial-lane rule's absorbing constants need finite_math for floats.
TEST_F(LirSimplifyRules, AbsorbingFloatZeroNeedsFiniteMath)
{
    lir_node *y = input("y", kV4), *s = input("s", kV4);
    for (uint8_t finite = 0; finite < 2; finite++) {
        SCOPED_TRACE(int(finite));
        options.finite_math = finite;
        // The constant zero sits in lane 0 alone. Dropping that multiply assumes 0 * s is 0, which
        // fails when s is infinite or NaN, so without finite_math the whole product has to stay.
        // With it, lanes 1 to 3 are multiplied as a three-lane vector.
        lir_node *q = lanes_op(CMPBE_OP_COMBINE, kV4, {0, 1, 1, 1}, {floats(kV4, {0, 0, 0, 0}), y});
        lir_node *n = op(CMPBE_OP_FMUL, kV4, {s, q});
        lir_node *r = simplify(n);
        EXPECT_EQ(render(r), finite
                                 ? "COMBINE<0,1,1,1>(0*4,SWIZZLE<-,0,1,2>(FMUL(SWIZZLE<1,2,3>(s),SWIZZLE<1,2,3>(y))))"
                                 : "FMUL(s,COMBINE<0,1,1,1>(0*4,y))");
    }
}

// ---- random graphs in the evaluator ----

// Random graphs of the opcodes with rules, over parameters the evaluator
// is given, agree before and after every node is simplified: integer and
// boolean lanes bit for bit (divisors are never zero), float lanes up to
// the sign of zero. A rewrite cycle runs out of its pool budget and fails.
TEST_F(LirSimplifyDifferential, RandomGraphsKeepTheirValues)
{
    // The fixed seed makes a failing trial repeatable by its number. Adding, removing or
    // reordering a draw changes the graphs that follow.
    std::mt19937 rng(203);
    // The opcode draw below uses the literal lengths of these two lists, 13 and 7, so a change to
    // either list needs the matching change there.
    const uint32_t int_ops[] = {CMPBE_OP_ADD,     CMPBE_OP_MUL,    CMPBE_OP_SUB,  CMPBE_OP_AND,  CMPBE_OP_OR,
                                CMPBE_OP_XOR,     CMPBE_OP_SMAX,   CMPBE_OP_UMIN, CMPBE_OP_UDIV, CMPBE_OP_SWIZZLE,
                                CMPBE_OP_COMBINE, CMPBE_OP_INSERT, CMPBE_OP_ICMP};
    const uint32_t float_ops[] = {CMPBE_OP_FADD,    CMPBE_OP_FMUL,    CMPBE_OP_FNEG,  CMPBE_OP_FMAX,
                                  CMPBE_OP_SWIZZLE, CMPBE_OP_COMBINE, CMPBE_OP_INSERT};
    uint32_t rewrites = 0;
    for (uint32_t trial = 0; trial < 1000; trial++) {
        SCOPED_TRACE(trial);
        // Integer and float graphs alternate, 500 of each, and a graph keeps one lane type
        // throughout.
        const bool is_float = trial % 2 == 1;
        const lir_type t = is_float ? kV4 : kI4;
        lir_function *f = lir_function_new(&context, 1, &t, "g", 1, 0, nullptr);
        ASSERT_NE(f, nullptr);
        lir_block *b = lir_block_new(&context, f);
        Graph g{f, nullptr, {nullptr, {}}};
        std::vector<lir_node *> pool_values;
        // The nonzero request acts on integer lanes alone; float lanes may be zero regardless,
        // which is fine as no float opcode here divides.
        auto random_lanes = [&](bool nonzero) {
            std::vector<uint64_t> lanes;
            for (uint32_t i = 0; i < 4; i++) {
                if (is_float) {
                    // Small integers and halves: finite, exactly representable.
                    double v = static_cast<double>(static_cast<int>(rng() % 9) - 4) / (rng() % 2 ? 1 : 2);
                    lanes.push_back(lir_double_to_float_bits(v));
                } else {
                    // Favours edge values such as zero, all ones and the sign bit. The random
                    // entry is drawn even when another one is picked, and the mask keeps the lanes
                    // within 32 bits.
                    const uint64_t picks[] = {0, 1, 2, 3, 0xffffffffu, 7, 0x80000000u, rng()};
                    uint64_t v = picks[rng() % 8] & 0xffffffffu;
                    lanes.push_back(nonzero && v == 0 ? 5 : v);
                }
            }
            return lanes;
        };
        auto constant = [&](bool nonzero) {
            std::vector<uint64_t> lanes = random_lanes(nonzero);
            // A third of the integer constants repeat 0, 1 or -1 in all lanes, the values on which
            // identity and absorbing rules depend. Where zero is forbidden, 1 takes its place.
            if (!is_float && rng() % 3 == 0) {
                const uint64_t neutral[] = {0, 1, 0xffffffffu};
                uint64_t k = neutral[rng() % 3];
                lanes.assign(4, nonzero && k == 0 ? 1 : k);
            }
            if (is_float && rng() % 3 == 0)
                lanes.assign(4, lir_double_to_float_bits(rng() % 2 ? 1.0 : 0.0));
            return lir_build_const_from_lanes(&context, b, t, lanes.data());
        };
        for (uint32_t k = 0; k < 2; k++) {
            lir_node *param = lir_node_new(b, CMPBE_OP_PARAMETER, t);
            // The evaluator looks parameters up by node, so each one needs its value here before
            // the first run.
            g.callback.given[param] = random_lanes(true);
            pool_values.push_back(param);
        }
        auto pick = [&]() {
            if (rng() % 3 == 0)
                return constant(false);
            // The newest value half of the time, so that most nodes reach
            // the result.
            lir_node *value = rng() % 2 ? pool_values.back() : pool_values[rng() % pool_values.size()];
            if (rng() % 3 != 0)
                return value;
            // A combine of a constant and a value, both read: the partial-lane
            // rule's operand.
            lir_node *parts[2] = {constant(false), value};
            lir_swizzle sel;
            memset(sel.sel, 0xff, sizeof sel.sel);
            // Bit i picks the operand of lane i. The range 1 to 14 leaves out 0 and 15, the two
            // patterns in which one operand would not be read.
            uint32_t mixed = 1 + rng() % 14;
            for (uint32_t i = 0; i < 4; i++)
                sel.sel[i] = static_cast<int8_t>((mixed >> i) & 1);
            return lir_build_combine(&context, b, t, lir_swizzle_low(&sel), lir_swizzle_high(&sel), 2, parts);
        };
        std::vector<lir_node *> graph;
        for (uint32_t k = 0; k < 6; k++) {
            // One draw chooses the opcode of each of the six steps. Operands come from earlier
            // values or new constants, so the graph cannot contain a cycle.
            uint32_t opcode = is_float ? float_ops[rng() % 7] : int_ops[rng() % 13];
            lir_node *n = nullptr;
            if (opcode == CMPBE_OP_SWIZZLE || opcode == CMPBE_OP_COMBINE) {
                n = lir_node_new(b, opcode, t);
                uint32_t operands = opcode == CMPBE_OP_SWIZZLE ? 1 : 1 + rng() % 3;
                memset(n->payload.swizzle.sel, 0xff, 16);
                // Selector entries are taken modulo the source lanes or the operand count, so they
                // are in range; entries past lane 3 keep the -1 from the memset.
                for (uint32_t i = 0; i < 4; i++)
                    n->payload.swizzle.sel[i] =
                        static_cast<int8_t>(rng() % (opcode == CMPBE_OP_SWIZZLE ? 4 : operands));
                for (uint32_t i = 0; i < operands; i++)
                    ASSERT_TRUE(lir_node_add_operand(n, i, pick()));
            } else if (opcode == CMPBE_OP_INSERT) {
                n = lir_node_new(b, opcode, t);
                lir_type scalar = lir_type_with_vector_width(t, 1);
                // Lanes 4 and 5 are past the width on purpose, so that inserts without effect are
                // covered along with ordinary ones.
                uint64_t lane = rng() % 6, value = is_float ? lir_double_to_float_bits(3.0) : 9;
                ASSERT_TRUE(lir_node_add_operand(n, 0, lir_build_const_from_lanes(&context, b, kI32, &lane)));
                ASSERT_TRUE(lir_node_add_operand(n, 1, lir_build_const_from_lanes(&context, b, scalar, &value)));
                ASSERT_TRUE(lir_node_add_operand(n, 2, pick()));
            } else if (opcode == CMPBE_OP_ICMP) {
                lir_node *cmp = lir_node_new(b, opcode, kB4);
                cmp->payload.imm.value = rng() % 10;
                ASSERT_TRUE(lir_node_add_operand(cmp, 0, pick()));
                ASSERT_TRUE(lir_node_add_operand(cmp, 1, pick()));
                // A compare yields boolean lanes, while the pool holds values of type t alone, so
                // the result is converted before others may use it. The compare joins the graph
                // first, keeping operands ahead of their users.
                n = lir_node_new(b, CMPBE_OP_BOOL_TO_INT, t);
                ASSERT_TRUE(lir_node_add_operand(n, 0, cmp));
                graph.push_back(cmp);
            } else if (opcode == CMPBE_OP_FNEG) {
                n = lir_node_new(b, opcode, t);
                ASSERT_TRUE(lir_node_add_operand(n, 0, pick()));
            } else {
                n = lir_node_new(b, opcode, t);
                ASSERT_TRUE(lir_node_add_operand(n, 0, pick()));
                // Division by zero has no value to compare, so the divisor is a constant with no
                // zero lane instead of a pooled value, which might evaluate to zero.
                ASSERT_TRUE(lir_node_add_operand(n, 1, opcode == CMPBE_OP_UDIV ? constant(true) : pick()));
            }
            ASSERT_NE(n, nullptr);
            graph.push_back(n);
            pool_values.push_back(n);
        }
        // The last node is the returned value, so a wrong rewrite is noticed when it affects this
        // result.
        lir_node *last = graph.back();
        ASSERT_NE(lir_block_make_exit(&context, b, 1, &last), nullptr);
        // Both the values and the printed shape have to be taken now, since simplification changes
        // the graph in place.
        std::vector<uint64_t> before = run(g);
        const std::string shape = shape_of(graph);
        ASSERT_EQ(before.size(), 4u) << shape;
        // A fatal failure inside the helper ends just the helper. This wrapper ends the test as
        // well, before a half-simplified graph is evaluated.
        ASSERT_NO_FATAL_FAILURE(simplify_under_budget(graph, 200, shape, &rewrites));
        std::vector<uint64_t> after = run(g);
        ASSERT_EQ(after.size(), 4u);
        for (uint32_t i = 0; i < 4; i++) {
            // Masking off the sign bit lets 0x00000000 match 0x80000000. Combining both values
            // with OR first means that one nonzero lane, such as 0x3f800000, is enough to refuse
            // the exception.
            bool both_zero = is_float && ((before[i] | after[i]) & 0x7fffffffu) == 0;
            EXPECT_TRUE(before[i] == after[i] || both_zero)
                << "lane " << i << ": " << std::hex << before[i] << " became " << after[i];
        }
    }
    // The graphs exercise the rules rather than passing through untouched.
    EXPECT_GT(rewrites, 1000u);
}

} // namespace
