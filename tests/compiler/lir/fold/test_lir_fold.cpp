// The constant folder's lane evaluators through its dispatcher: the result
// convention (a new constant of the node's type in the node's block, the
// node untouched, mistyped width pairs and selectors left unfolded), the
// integer arithmetic and float negation rules, the all-lane and any-lane
// reductions with their lane tests, the boolean, narrowing and lane width
// conversions, the lane selections (the identity swizzle answering with its
// operand), the integer minimum, maximum and clamp, the shifts and bit
// counts, and a differential run against the LIR evaluator on random lanes.

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/fold/vexa_lir_fold.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_mathfn.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// The size class is an index: 0, 1, 2 and 3 stand for lanes of 1, 2, 4 and 8 bytes. The tables
// pass the number itself, so int_type(1, 4) is four 16-bit lanes. Classes 4 and 5 turn up as well,
// in the cases that ask for lanes above 64 bits to be left alone.
lir_type int_type(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, size_class, lanes);
}

lir_type float_type(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes);
}

// Reads a constant's payload back as one 64-bit value per lane. Each value starts at zero and
// receives the low bytes of the lane, so a lane comes back zero-extended whatever its kind: an
// 8-bit -1 reads as 0xff and not as ~0. Every expected value in the tables is written in this
// form. Copying into the front of the integer gives the lane's value on a little-endian host.
std::vector<uint64_t> lanes_of(const lir_node *n)
{
    std::vector<uint64_t> out;
    uint32_t bytes = lir_size_class_bytes(lir_type_get_element_size(n->type));
    for (uint32_t i = 0; i < lir_type_get_vector_width(n->type); i++) {
        uint64_t v = 0;
        memcpy(&v, n->payload.lanes + i * bytes, bytes);
        out.push_back(v);
    }
    return out;
}

// One entry for each operand, in operand order: its type and its lanes. The types stand apart from
// the node's own type, since conversions, one-lane bounds, indices and dot products have operands
// of another width or lane count.
typedef std::vector<std::pair<lir_type, std::vector<uint64_t>>> Operands;

// One row of a table that check runs. The immediate carries the comparison code or the rounding
// mode where the opcode has one and is 0 elsewhere. The wanted lanes are raw bit patterns, floats
// included, so signed zeros and NaN payloads are told apart, which a comparison of float values
// could not do.
struct Case {
    const char *what;
    uint32_t opcode;
    lir_type type;
    Operands operands;
    uint32_t imm;
    std::vector<uint64_t> want;
    // The lane selector of a swizzle or combine (unused bytes -1), in place
    // of the immediate.
    std::vector<int> sel = {};
};

class LirFold : public lir_test::ModuleTest {
  protected:
    // Builds a constant through a zeroed buffer, so a lane list shorter than the type leaves the
    // remaining lanes at zero: {0, 100, 200} for sixteen 16-bit lanes gives thirteen zero lanes
    // after the three. Extra values are ignored, and bits above the lane width are dropped by the
    // copy.
    lir_node *constant(lir_block *b, lir_type type, const std::vector<uint64_t> &lanes)
    {
        // 128 bytes hold sixteen 64-bit lanes, the widest vector the tests build. A larger vector
        // type in a test needs a larger buffer here.
        uint8_t bytes[128] = {};
        uint32_t size = lir_size_class_bytes(lir_type_get_element_size(type));
        for (size_t i = 0; i < lanes.size() && i < lir_type_get_vector_width(type); i++)
            memcpy(bytes + i * size, &lanes[i], size);
        lir_node *n = lir_build_const_from_bytes(&context, b, type, bytes);
        // A nonfatal check, as in the other helpers that return a value: GoogleTest's ASSERT
        // macros return without a value and so compile only in functions returning void. A failure
        // is recorded here and the null pointer still goes back to the caller.
        EXPECT_NE(n, nullptr);
        return n;
    }

    // Builds the constant operands first and the node after them, then attaches operand i at index
    // i. The same routine serves fold and eval, so both sides of a differential comparison receive
    // identical lanes, immediate and selector.
    lir_node *make(lir_block *b, uint32_t opcode, lir_type type, const Operands &operands, uint32_t imm,
                   const std::vector<int> &sel = {})
    {
        std::vector<lir_node *> values;
        for (auto &o : operands)
            values.push_back(constant(b, o.first, o.second));
        lir_node *n = node(b, opcode, type);
        for (uint32_t i = 0; i < values.size(); i++)
            use(n, i, values[i]);
        // The immediate is written before the selector because a selector takes its place in the
        // payload. With an empty selector list the immediate stays as the payload's content.
        n->payload.imm.value = imm;
        if (!sel.empty()) {
            // Filling the bytes with 0xff makes every selector -1, that is unused, before the
            // given ones are stored. A list of two therefore leaves entries 2 to 15 unused instead
            // of selecting lane 0. Each int is narrowed to a signed byte, so test selectors have
            // to lie between -128 and 127.
            memset(n->payload.swizzle.sel, 0xff, sizeof(n->payload.swizzle.sel));
            for (size_t i = 0; i < sel.size() && i < 16; i++)
                n->payload.swizzle.sel[i] = static_cast<int8_t>(sel[i]);
        }
        return n;
    }

    // The folded lanes, or nothing when the folder left the node; checks
    // the convention on the way.
    std::optional<std::vector<uint64_t>> fold(uint32_t opcode, lir_type type, const Operands &operands,
                                              uint32_t imm = 0, const std::vector<int> &sel = {})
    {
        // The node and its operands go into the fixture's entry block and stay there, so that
        // block grows with each call. No case depends on what earlier calls left in it.
        lir_node *n = make(entry, opcode, type, operands, imm, sel);
        // The operand lanes are copied out before the fold, because afterwards there would be
        // nothing left to compare with if the folder had written its result over an operand's
        // payload.
        std::vector<std::vector<uint64_t>> before;
        for (uint32_t i = 0; i < operands.size(); i++)
            before.push_back(lanes_of(lir_node_get_operand(n, i)));
        lir_node *result = lir_fold_constant_node(&context, n);
        EXPECT_NE(result, nullptr);
        EXPECT_EQ(n->opcode, opcode) << "the node is untouched";
        EXPECT_EQ(n->type, type);
        for (uint32_t i = 0; i < operands.size(); i++)
            EXPECT_EQ(lanes_of(lir_node_get_operand(n, i)), before[i]) << "operand " << i << " is untouched";
        // Getting the node itself back is how the folder says it leaves the node alone. A null
        // result also ends here, but the check above has already failed the test by then, so a
        // caller that expects no value does not mistake an allocation failure for an unfolded
        // node.
        if (result == nullptr || result == n)
            return std::nullopt;
        // These checks also hold for the swizzle that answers with its operand: the operand is a
        // constant in the same block, and that answer is given only when its type is the node's
        // type. That is why fold can be used for identity selectors too.
        EXPECT_EQ(result->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(result->type, type);
        EXPECT_EQ(result->block, n->block);
        return lanes_of(result);
    }

    // The LIR evaluator's lanes for the same operation, or nothing when it
    // does not evaluate it.
    std::optional<std::vector<uint64_t>> eval(uint32_t opcode, lir_type type, const Operands &operands, uint32_t imm,
                                              const std::vector<int> &sel = {})
    {
        // Each evaluation gets a function of its own with a single result of the node's type, so
        // the evaluator runs over nothing but this node and its constants, apart from whatever the
        // folder has added to the entry block.
        lir_function *f = lir_function_new(&context, 1, &type, "simf", 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        lir_block *b = block(f);
        lir_node *n = make(b, opcode, type, operands, imm, sel);
        // The exit returns the node under test as the function's one result, and that is the value
        // handed back through result below.
        EXPECT_NE(lir_block_make_exit(&context, b, 1, &n), nullptr);
        lir_node *result = nullptr;
        bool incomplete = false;
        EXPECT_TRUE(
            lir_eval_function(&context, &pool, f, 1, &result, 100, &incomplete, nullptr, nullptr, nullptr, nullptr));
        // An evaluation that did not finish is reported like a missing result. Callers can then
        // tell an operation the evaluator does not compute from one it computes differently.
        if (incomplete || result == nullptr)
            return std::nullopt;
        return lanes_of(result);
    }

    // Runs a table through fold and compares all lanes. The fatal check returns from this function
    // only: the first row that stays unfolded ends the table, while the test that called check
    // carries on with its next statements. A wrong value is nonfatal, so the rows after it are
    // still run.
    void check(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            auto got = fold(c.opcode, c.type, c.operands, c.imm, c.sel);
            ASSERT_TRUE(got.has_value()) << c.what;
            EXPECT_EQ(*got, c.want) << c.what;
        }
    }
};

// Both masks are 64 bits wide, as lanes_of yields 64-bit values. The 32-bit one is zero-extended
// for the same reason: a true 32-bit lane is 0x00000000ffffffff here.
const uint64_t kOnes32 = 0xffffffffu, kOnes64 = ~0ull;

} // namespace

TEST_F(LirFold, IntegerArithmeticWrapsAndDivisionHasDefinedResults)
{
    // Division is total here, although C++ leaves x / 0 and the most negative value / -1
    // undefined. Signed 7 / 0 and -7 / 0 both give all ones, unsigned 0 / 0 gives all ones of the
    // lane (0xff for 8 bits), and -128 / -1 wraps to 0x80. Other signed quotients round toward
    // zero: -7 / 2 and 7 / -2 are both -3, which is 0xfd in 8 bits.
    const lir_type i8x4 = int_type(0, 4), i16x2 = int_type(1, 2), i32x3 = int_type(2, 3), i64x2 = int_type(3, 2);
    // Products are cut to the lane: 0xffff * 0xffff is 0xfffe0001, so a 16-bit lane keeps 1, and
    // 0x100000001 squared loses its 2^64 term and keeps 0x200000001. The negation rows flip just
    // the sign bit, for NaNs as well: 0x7fc00000 becomes 0xffc00000 with its payload unchanged.
    const std::vector<Case> cases = {
        {"iadd8 wraps", CMPBE_OP_ADD, i8x4, {{i8x4, {0xff, 0x7f, 1, 0}}, {i8x4, {1, 1, 2, 0}}}, 0, {0, 0x80, 3, 0}},
        {"isub32 wraps", CMPBE_OP_SUB, i32x3, {{i32x3, {0, 5, 1}}, {i32x3, {1, 3, 2}}}, 0, {kOnes32, 2, kOnes32}},
        {"imul16 keeps the low half",
         CMPBE_OP_MUL,
         i16x2,
         {{i16x2, {0x100, 0xffff}}, {i16x2, {0x100, 0xffff}}},
         0,
         {0, 1}},
        {"imul64 keeps the low 64 bits",
         CMPBE_OP_MUL,
         i64x2,
         {{i64x2, {0x100000001ull, kOnes64}}, {i64x2, {0x100000001ull, 3}}},
         0,
         {0x200000001ull, kOnes64 - 2}},
        {"sdiv8",
         CMPBE_OP_SDIV,
         i8x4,
         {{i8x4, {7, 0x80, 0xf9, 7}}, {i8x4, {0, 0xff, 2, 0xfe}}},
         0,
         {0xff, 0x80, 0xfd, 0xfd}},
        {"sdiv32 overflow and zero",
         CMPBE_OP_SDIV,
         i32x3,
         {{i32x3, {0x80000000u, 0xfffffff9u, 100}}, {i32x3, {kOnes32, 0, 0xfffffff6u}}},
         0,
         {0x80000000u, kOnes32, 0xfffffff6u}},
        {"sdiv64 at 64 bits",
         CMPBE_OP_SDIV,
         i64x2,
         {{i64x2, {1ull << 63, ~6ull}}, {i64x2, {kOnes64, 2}}},
         0,
         {1ull << 63, ~2ull}},
        {"udiv16", CMPBE_OP_UDIV, i16x2, {{i16x2, {0xffff, 0x8000}}, {i16x2, {0, 3}}}, 0, {0xffff, 0x2aaa}},
        {"udiv8", CMPBE_OP_UDIV, i8x4, {{i8x4, {0xff, 200, 9, 0}}, {i8x4, {0x10, 0, 3, 0}}}, 0, {0xf, 0xff, 3, 0xff}},
        {"udiv64 at 64 bits",
         CMPBE_OP_UDIV,
         i64x2,
         {{i64x2, {kOnes64, 5}}, {i64x2, {3, 0}}},
         0,
         {0x5555555555555555ull, kOnes64}},
        {"fneg32 zeros and NaNs",
         CMPBE_OP_FNEG,
         float_type(2, 3),
         {{float_type(2, 3), {0, 0x7fc00000u, 0x80000000u}}},
         0,
         {0x80000000u, 0xffc00000u, 0}},
        {"fneg16", CMPBE_OP_FNEG, float_type(1, 2), {{float_type(1, 2), {0x3c00, 0xfc00}}}, 0, {0xbc00, 0x7c00}},
        {"fneg64", CMPBE_OP_FNEG, float_type(3, 1), {{float_type(3, 1), {0}}}, 0, {1ull << 63}},
    };
    check(cases);
}

TEST_F(LirFold, ReductionsBroadcastOneAnswer)
{
    // A reduction writes its one answer to every lane of the result, as all ones of the lane width
    // or as zero. The immediate selects the lane test. For the BITCMP forms 0 means equal and any
    // other value, such as 1 or 7, means unequal. For the ICMP forms it selects relation and
    // signedness, and codes past 9 act as unsigned less.
    const lir_type i32x3 = int_type(2, 3), i16x2 = int_type(1, 2), i64x2 = int_type(3, 2), i8x3 = int_type(0, 3);
    const Operands same = {{i32x3, {1, 2, 3}}, {i32x3, {1, 2, 3}}}, differ = {{i32x3, {1, 2, 3}}, {i32x3, {1, 2, 4}}};
    // These lanes give different answers signed and unsigned. As signed values -1 < 0 and 0 < 1,
    // so code 5 holds in both lanes. Unsigned, 0xffff < 0 fails, so code 9 fails as an all form,
    // while lane 1 alone is enough for the any form with code 12.
    const Operands signs = {{i16x2, {0xffff, 0}}, {i16x2, {0, 1}}};
    // Lane 0 differs from zero in bit 63 alone. A lane test that looked at the low 32 bits would
    // call the two vectors equal, and the rows on 64-bit lanes would then fail.
    const Operands top = {{i64x2, {1ull << 63, 5}}, {i64x2, {0, 5}}};
    const std::vector<Case> cases = {
        {"all equal", CMPBE_OP_BITCMP_ALL, i32x3, same, 0, {kOnes32, kOnes32, kOnes32}},
        {"all equal, one differs", CMPBE_OP_BITCMP_ALL, i32x3, differ, 0, {0, 0, 0}},
        {"any unequal", CMPBE_OP_BITCMP_ANY, i32x3, differ, 1, {kOnes32, kOnes32, kOnes32}},
        {"any unequal, none", CMPBE_OP_BITCMP_ANY, i32x3, same, 7, {0, 0, 0}},
        {"all signed less", CMPBE_OP_ICMP_ALL, i16x2, signs, 5, {0xffff, 0xffff}},
        {"all unsigned less", CMPBE_OP_ICMP_ALL, i16x2, signs, 9, {0, 0}},
        {"code 12 is unsigned less", CMPBE_OP_ICMP_ANY, i16x2, signs, 12, {0xffff, 0xffff}},
        {"any signed greater, none", CMPBE_OP_ICMP_ANY, i32x3, same, 3, {0, 0, 0}},
        {"any unsigned greater",
         CMPBE_OP_ICMP_ANY,
         i32x3,
         {{i32x3, {1, 2, 0x80000000u}}, {i32x3, {1, 2, 3}}},
         7,
         {kOnes32, kOnes32, kOnes32}},
        {"64-bit sign bit is not zero", CMPBE_OP_BITCMP_ALL, i64x2, top, 0, {0, 0}},
        {"64-bit any unequal", CMPBE_OP_BITCMP_ANY, i64x2, top, 1, {kOnes64, kOnes64}},
        {"64-bit signed less", CMPBE_OP_ICMP_ANY, i64x2, top, 5, {kOnes64, kOnes64}},
        {"64-bit unsigned at least", CMPBE_OP_ICMP_ALL, i64x2, top, 6, {kOnes64, kOnes64}},
        {"8-bit all equal", CMPBE_OP_BITCMP_ALL, i8x3, {{i8x3, {1, 2, 3}}, {i8x3, {1, 2, 3}}}, 0, {0xff, 0xff, 0xff}},
        {"8-bit any signed greater",
         CMPBE_OP_ICMP_ANY,
         i8x3,
         {{i8x3, {0x80, 0, 1}}, {i8x3, {0, 0, 0}}},
         3,
         {0xff, 0xff, 0xff}},
        {"8-bit all signed greater", CMPBE_OP_ICMP_ALL, i8x3, {{i8x3, {0x80, 1, 1}}, {i8x3, {0, 0, 0}}}, 3, {0, 0, 0}},
    };
    check(cases);
}

// Calls the lane tests directly, without a node. The result fills the tested width and no more:
// 0xffff for 16 bits, even though the function's return type is wider. Pairs of codes on the same
// operands show signedness: 0x80000000 against 0x7fffffff fails code 2, signed at least, and
// passes code 6, unsigned at least. Code 100 falls into the same default as 9, unsigned less.
TEST(LirFoldLaneTests, PredicatesGiveAllOnesOfTheirWidth)
{
    EXPECT_EQ(lir_fold_lane_eq_16(0, 7, 7), 0xffffu);
    EXPECT_EQ(lir_fold_lane_eq_16(2, 7, 7), 0u);
    EXPECT_EQ(lir_fold_lane_eq_32(1, 7, 8), kOnes32);
    EXPECT_EQ(lir_fold_lane_eq_64(0, 1ull << 63, 0), 0u);
    EXPECT_EQ(lir_fold_lane_icmp_16(5, 0xffff, 0), 0xffffu);
    EXPECT_EQ(lir_fold_lane_icmp_16(9, 0xffff, 0), 0u);
    EXPECT_EQ(lir_fold_lane_icmp_32(2, 0x80000000u, 0x7fffffffu), 0u);
    EXPECT_EQ(lir_fold_lane_icmp_32(6, 0x80000000u, 0x7fffffffu), kOnes32);
    EXPECT_EQ(lir_fold_lane_icmp_64(4, 1ull << 63, 0), kOnes64);
    EXPECT_EQ(lir_fold_lane_icmp_64(8, 1ull << 63, 0), 0u);
    EXPECT_EQ(lir_fold_lane_icmp_64(100, 1, 2), kOnes64);
}

TEST_F(LirFold, BooleanAndNarrowingConversions)
{
    // Boolean sources count as true when any bit is set, not only when they are all ones. A byte
    // of 0x80 widens to 0xffffffff, and a 64-bit lane with just bit 63 set becomes the 16-bit
    // integer 1, so the test for zero has to come before the lane is narrowed.
    const lir_type i8x3 = int_type(0, 3), i32x3 = int_type(2, 3), i64x2 = int_type(3, 2), i16x2 = int_type(1, 2);
    const lir_type i32x4 = int_type(2, 4), i16x4 = int_type(1, 4), i32 = int_type(2, 1), i16 = int_type(1, 1);
    const lir_type i8 = int_type(0, 1), i64 = int_type(3, 1);
    // Four different bytes, so each row shows which part of the lane was kept: truncation gives
    // 0x5678 or 0x78 from the bottom, NARROW_HIGH gives 0x1234 or 0x12 from the top.
    const uint64_t big = 0x12345678u;
    // The saturating narrowings differ in how they read the source. Signed, -40000 clamps to
    // 0x8000 and -32768 arrives there exactly. Unsigned, 0xffffffff is the largest value and not
    // -1, so it becomes 0xff, as 0x100 does.
    const std::vector<Case> cases = {
        {"bool_widen 8 to 32", CMPBE_OP_BOOL_WIDEN, i32x3, {{i8x3, {1, 0, 0x80}}}, 0, {kOnes32, 0, kOnes32}},
        {"bool_widen 16 to 64", CMPBE_OP_BOOL_WIDEN, i64x2, {{i16x2, {0, 0x8000}}}, 0, {0, kOnes64}},
        {"bool_to_int 64 to 16", CMPBE_OP_BOOL_TO_INT, i16x2, {{i64x2, {1ull << 63, 0}}}, 0, {1, 0}},
        {"bool_to_int at one width", CMPBE_OP_BOOL_TO_INT, i32x3, {{i32x3, {kOnes32, 0, 2}}}, 0, {1, 0, 1}},
        {"bool_to_int 8 to 64", CMPBE_OP_BOOL_TO_INT, i64x2, {{int_type(0, 2), {0xff, 0}}}, 0, {1, 0}},
        {"itrunc 32 to 16", CMPBE_OP_TRUNC, i16, {{i32, {big}}}, 0, {0x5678}},
        {"narrow_high 32 to 16", CMPBE_OP_NARROW_HIGH, i16, {{i32, {big}}}, 0, {0x1234}},
        {"itrunc 32 to 8", CMPBE_OP_TRUNC, i8, {{i32, {big}}}, 0, {0x78}},
        {"narrow_high 32 to 8", CMPBE_OP_NARROW_HIGH, i8, {{i32, {big}}}, 0, {0x12}},
        {"narrow_high 64 to 16", CMPBE_OP_NARROW_HIGH, i16, {{i64, {0xabcd000000000000ull}}}, 0, {0xabcd}},
        {"narrow_high 16 to 8", CMPBE_OP_NARROW_HIGH, i8, {{i16, {0xab01}}}, 0, {0xab}},
        {"sat_narrow_s 32 to 16",
         CMPBE_OP_SNARROW_SAT,
         i16x4,
         {{i32x4, {40000, static_cast<uint32_t>(-40000), 0xffff8000u, 100}}},
         0,
         {0x7fff, 0x8000, 0x8000, 100}},
        {"sat_narrow_s 64 to 32",
         CMPBE_OP_SNARROW_SAT,
         int_type(2, 2),
         {{i64x2, {1ull << 40, ~0ull << 40}}},
         0,
         {0x7fffffffu, 0x80000000u}},
        {"sat_narrow_u 32 to 8", CMPBE_OP_UNARROW_SAT, i8x3, {{i32x3, {kOnes32, 0x100, 0x7f}}}, 0, {0xff, 0xff, 0x7f}},
        {"sat_narrow_u 64 to 32", CMPBE_OP_UNARROW_SAT, i32, {{i64, {1ull << 32}}}, 0, {kOnes32}},
    };
    check(cases);
}

TEST_F(LirFold, LaneWidthConversions)
{
    // WIDEN_HIGH puts the source in the top bits and zeros below it: 0xab becomes 0xab000000. That
    // makes it the reverse of NARROW_HIGH, where SEXT and ZEXT keep the value at the bottom and
    // differ in what they fill above it: 0x80 becomes 0xffffff80 or 128.
    const lir_type i8 = int_type(0, 1), i16 = int_type(1, 1), i32 = int_type(2, 1), i64 = int_type(3, 1);
    const lir_type i8x4 = int_type(0, 4), i32x2 = int_type(2, 2), i64x2 = int_type(3, 2), i32x3 = int_type(2, 3);
    const lir_type i16x3 = int_type(1, 3), i8x6 = int_type(0, 6), i8x16 = int_type(0, 16), i16x16 = int_type(1, 16);
    // Sixteen bytes from 0xf0 to 0xff, all with the top bit set. Zero extension must leave the
    // numbers unchanged, so the same vector serves as operand and as wanted result, and a sign
    // extension in any lane would show.
    std::vector<uint64_t> sixteen;
    for (uint64_t i = 0; i < 16; i++)
        sixteen.push_back(0xf0 + i);
    // Bitcasts regroup the payload bytes in little-endian order, lane 0 lowest: the bytes 1, 2, 3,
    // 4 form 0x04030201, and a 64-bit lane splits into its low word first. INT_TO_BOOL looks at
    // the whole source lane, so 1 << 32 is true although its low 32 bits are zero.
    const std::vector<Case> cases = {
        {"widen_high 16 to 64", CMPBE_OP_WIDEN_HIGH, i64, {{i16, {0x8001}}}, 0, {0x8001000000000000ull}},
        {"widen_high 8 to 16", CMPBE_OP_WIDEN_HIGH, i16, {{i8, {0xff}}}, 0, {0xff00}},
        {"widen_high 8 to 32", CMPBE_OP_WIDEN_HIGH, i32, {{i8, {0xab}}}, 0, {0xab000000u}},
        {"widen_high 8 to 64", CMPBE_OP_WIDEN_HIGH, i64, {{i8, {0x81}}}, 0, {0x8100000000000000ull}},
        {"widen_high 16 to 32", CMPBE_OP_WIDEN_HIGH, i32, {{i16, {0x8001}}}, 0, {0x80010000u}},
        {"widen_high 32 to 64",
         CMPBE_OP_WIDEN_HIGH,
         i64x2,
         {{i32x2, {0x12345678u, 1}}},
         0,
         {0x1234567800000000ull, 1ull << 32}},
        {"sext 8 to 32", CMPBE_OP_SEXT, i32, {{i8, {0x80}}}, 0, {0xffffff80u}},
        {"sext 16 to 64", CMPBE_OP_SEXT, i64, {{i16, {0x7fff}}}, 0, {32767}},
        {"sext 32 to 64", CMPBE_OP_SEXT, i64, {{i32, {0x80000000u}}}, 0, {0xffffffff80000000ull}},
        {"sext 8 to 16", CMPBE_OP_SEXT, int_type(1, 2), {{int_type(0, 2), {0x7f, 0xff}}}, 0, {0x7f, 0xffff}},
        {"sext 16 to 32", CMPBE_OP_SEXT, i32, {{i16, {0x8000}}}, 0, {0xffff8000u}},
        {"sext 8 to 64", CMPBE_OP_SEXT, i64, {{i8, {0xfe}}}, 0, {~1ull}},
        {"zext 8 to 32", CMPBE_OP_ZEXT, i32, {{i8, {0x80}}}, 0, {128}},
        {"zext 16 to 64", CMPBE_OP_ZEXT, i64, {{i16, {0xffff}}}, 0, {0xffff}},
        {"zext 32 to 64", CMPBE_OP_ZEXT, i64, {{i32, {0x80000000u}}}, 0, {0x80000000u}},
        {"zext 32 to 32 copies", CMPBE_OP_ZEXT, i32x3, {{i32x3, {1, kOnes32, 5}}}, 0, {1, kOnes32, 5}},
        {"zext 8 to 8 copies", CMPBE_OP_ZEXT, i8x4, {{i8x4, {0x80, 1, 2, 0xff}}}, 0, {0x80, 1, 2, 0xff}},
        {"zext of 16 lanes", CMPBE_OP_ZEXT, i16x16, {{i8x16, sixteen}}, 0, sixteen},
        {"int_to_bool 8 to 8", CMPBE_OP_INT_TO_BOOL, i8x4, {{i8x4, {0, 1, 0x80, 0}}}, 0, {0, 0xff, 0xff, 0}},
        {"int_to_bool 8 to 64", CMPBE_OP_INT_TO_BOOL, i64x2, {{int_type(0, 2), {1, 0}}}, 0, {kOnes64, 0}},
        {"int_to_bool 16 to 8", CMPBE_OP_INT_TO_BOOL, int_type(0, 2), {{int_type(1, 2), {0x8000, 0}}}, 0, {0xff, 0}},
        {"int_to_bool tests the whole lane",
         CMPBE_OP_INT_TO_BOOL,
         int_type(0, 2),
         {{i64x2, {1ull << 32, 0}}},
         0,
         {0xff, 0}},
        {"int_to_bool 32 to 16", CMPBE_OP_INT_TO_BOOL, i16x3, {{i32x3, {0, 2, 0x80000000u}}}, 0, {0, 0xffff, 0xffff}},
        {"bitcast four bytes to one lane", CMPBE_OP_BITCAST, i32, {{i8x4, {1, 2, 3, 4}}}, 0, {0x04030201u}},
        {"bitcast 64 to two 32, low word first",
         CMPBE_OP_BITCAST,
         i32x2,
         {{i64, {0x1122334455667788ull}}},
         0,
         {0x55667788u, 0x11223344u}},
        {"bitcast floats to one 64-bit lane",
         CMPBE_OP_BITCAST,
         i64,
         {{float_type(2, 2), {0x3f800000u, 0x40000000u}}},
         0,
         {0x400000003f800000ull}},
        {"bitcast 16 to 8", CMPBE_OP_BITCAST, i8x6, {{i16x3, {0x0201, 0x0403, 0x0605}}}, 0, {1, 2, 3, 4, 5, 6}},
    };
    check(cases);
}

TEST_F(LirFold, LaneSelection)
{
    // A swizzle reads an unused lane from a fallback: the lane named by the first selector that is
    // not -1, or lane 0 if there is none. With (2, -1, 0) over {10, 11, 12, 13} the middle lane
    // repeats lane 2, giving {12, 12, 10}. A selector below -1 counts as used but has no lane to
    // name, so it reads the fallback, and as the first used one it makes the fallback lane 0.
    const lir_type i32x4 = int_type(2, 4), i32x2 = int_type(2, 2), i32x3 = int_type(2, 3), i32 = int_type(2, 1);
    // Each value is its lane number plus ten, so a wanted lane of 12 reads directly as source lane
    // 2.
    const std::vector<uint64_t> a = {10, 11, 12, 13};
    const Operands four = {{i32x4, a}};
    // In a combine the selector for lane i names the operand, and the lane stays i: (1, 0) over
    // {1, 2} and {3, 4} gives {3, 2}. A dynamic index is unsigned and wraps at the power of two
    // that covers the lane count. With three lanes index 4 becomes 0 and index 5 becomes 1, where
    // a plain modulo 3 would give 1 and 2; index 3 is past the end after wrapping and reads lane
    // 0.
    const std::vector<Case> cases = {
        {"swizzle (0, 1) of 4 lanes", CMPBE_OP_SWIZZLE, i32x2, four, 0, {10, 11}, {0, 1}},
        {"swizzle (2, -1, 0): unused repeats the first used",
         CMPBE_OP_SWIZZLE,
         i32x3,
         four,
         0,
         {12, 12, 10},
         {2, -1, 0}},
        {"swizzle all unused, fewer lanes: lane 0", CMPBE_OP_SWIZZLE, i32x2, four, 0, {10, 10}, {-1, -1}},
        {"swizzle reversed", CMPBE_OP_SWIZZLE, i32x4, four, 0, {13, 12, 11, 10}, {3, 2, 1, 0}},
        {"swizzle into more lanes", CMPBE_OP_SWIZZLE, i32x4, {{i32x2, {7, 8}}}, 0, {8, 8, 7, 7}, {1, 1, 0, 0}},
        {"swizzle selector below -1 is used and reads the fallback",
         CMPBE_OP_SWIZZLE,
         i32x2,
         {{i32x2, {7, 8}}},
         0,
         {8, 8},
         {1, -5}},
        {"swizzle selector below -1 first: fallback lane 0",
         CMPBE_OP_SWIZZLE,
         i32x3,
         four,
         0,
         {10, 10, 12},
         {-1, -5, 2}},
        {"swizzle selector below -1 is not an identity",
         CMPBE_OP_SWIZZLE,
         i32x2,
         {{i32x2, {7, 8}}},
         0,
         {7, 7},
         {0, -7}},
        {"swizzle of 8-bit lanes",
         CMPBE_OP_SWIZZLE,
         int_type(0, 3),
         {{int_type(0, 3), {1, 2, 3}}},
         0,
         {3, 1, 2},
         {2, 0, 1}},
        {"swizzle of 64-bit lanes",
         CMPBE_OP_SWIZZLE,
         int_type(3, 1),
         {{int_type(3, 2), {1, kOnes64}}},
         0,
         {kOnes64},
         {1}},
        {"combine (1, 0)", CMPBE_OP_COMBINE, i32x2, {{i32x2, {1, 2}}, {i32x2, {3, 4}}}, 0, {3, 2}, {1, 0}},
        {"combine of three",
         CMPBE_OP_COMBINE,
         i32x4,
         {{i32x4, {1, 2, 3, 4}}, {i32x4, {5, 6, 7, 8}}, {i32x4, {9, 10, 11, 12}}},
         0,
         {9, 6, 3, 12},
         {2, 1, 0, 2}},
        {"combine of 16-bit lanes",
         CMPBE_OP_COMBINE,
         int_type(1, 2),
         {{int_type(1, 2), {0x1111, 0x2222}}, {int_type(1, 2), {0x3333, 0x4444}}},
         0,
         {0x1111, 0x4444},
         {0, 1}},
        {"extract_dyn 4 lanes, index 5", CMPBE_OP_EXTRACT, i32, {{i32x4, a}, {i32, {5}}}, 0, {11}},
        {"extract_dyn 3 lanes, index 3", CMPBE_OP_EXTRACT, i32, {{i32x3, {20, 21, 22}}, {i32, {3}}}, 0, {20}},
        {"extract_dyn 3 lanes, index 4", CMPBE_OP_EXTRACT, i32, {{i32x3, {20, 21, 22}}, {i32, {4}}}, 0, {20}},
        {"extract_dyn 3 lanes, index 5", CMPBE_OP_EXTRACT, i32, {{i32x3, {20, 21, 22}}, {i32, {5}}}, 0, {21}},
        {"extract_dyn 3 lanes, index 2", CMPBE_OP_EXTRACT, i32, {{i32x3, {20, 21, 22}}, {i32, {2}}}, 0, {22}},
        {"extract_dyn index is unsigned", CMPBE_OP_EXTRACT, i32, {{i32x2, {30, 31}}, {i32, {0xffffffffu}}}, 0, {31}},
        {"extract_dyn 8-bit index is unsigned",
         CMPBE_OP_EXTRACT,
         int_type(0, 1),
         {{int_type(0, 4), {1, 2, 3, 4}}, {int_type(0, 1), {0xff}}},
         0,
         {4}},
        {"extract_dyn 64-bit index, 3 lanes",
         CMPBE_OP_EXTRACT,
         int_type(3, 1),
         {{int_type(3, 3), {1, 2, 3}}, {int_type(3, 1), {(1ull << 63) | 6}}},
         0,
         {3}},
        {"extract_dyn 16 lanes, index 17",
         CMPBE_OP_EXTRACT,
         int_type(1, 1),
         {{int_type(1, 16), {0, 100, 200}}, {int_type(1, 1), {17}}},
         0,
         {100}},
    };
    check(cases);
}

namespace {

// Walks the block's node list. The swizzle test compares two such counts to show that an answer
// came without a new node.
size_t node_count(const lir_block *b)
{
    size_t count = 0;
    for (const lir_node *n = b->first_node; n != nullptr; n = n->next)
        count++;
    return count;
}

} // namespace

// Returning the operand needs two things: no used selector moves its lane, and the node's type
// equals the operand's. With the same lanes but a float type over an integer operand a new
// constant is built, because the answer must carry the node's type.
TEST_F(LirFold, SwizzleThatMovesNothingReturnsItsOperand)
{
    const lir_type i32x4 = int_type(2, 4);
    // The field itself says whether the answer is expected to be the operand pointer or a fresh
    // constant with the same lanes.
    struct Same {
        const char *what;
        lir_type type, operand;
        std::vector<int> sel;
        bool itself;
    };
    const Same cases[] = {
        {"identity", i32x4, i32x4, {0, 1, 2, 3}, true},
        {"identity with unused lanes", i32x4, i32x4, {0, -1, 2, -1}, true},
        {"every lane unused", i32x4, i32x4, {-1, -1, -1, -1}, true},
        {"identity into another type", float_type(2, 4), i32x4, {0, 1, 2, 3}, false},
        {"every lane unused, another type", float_type(2, 4), i32x4, {-1, -1, -1, -1}, false},
    };
    for (const Same &c : cases) {
        lir_node *n = make(entry, CMPBE_OP_SWIZZLE, c.type, {{c.operand, {1, 2, 3, 4}}}, 0, c.sel);
        // The count is taken after make, which itself adds the operand and the node to the block.
        // Taken any earlier, those additions would be counted against the fold.
        size_t before = node_count(entry);
        lir_node *r = lir_fold_constant_node(&context, n);
        ASSERT_NE(r, nullptr) << c.what;
        // The operand and a new constant both differ from the node, so this separates either
        // answer from the node being left unfolded before the two are told apart.
        ASSERT_NE(r, n) << c.what;
        if (c.itself) {
            EXPECT_EQ(r, lir_node_get_operand(n, 0)) << c.what;
            EXPECT_EQ(node_count(entry), before) << c.what << ": nothing is allocated";
        } else {
            EXPECT_NE(r, lir_node_get_operand(n, 0)) << c.what;
            EXPECT_EQ(r->type, c.type) << c.what;
            // The parentheses around the vector are needed: the preprocessor does not treat braces
            // as grouping and would split the macro's arguments at the commas inside them.
            EXPECT_EQ(lanes_of(r), (std::vector<uint64_t>{1, 2, 3, 4})) << c.what;
        }
    }

    // A zext at one width copies into a new constant.
    const lir_type i32x3 = int_type(2, 3);
    // The shortcut of answering with the operand belongs to the swizzle. This node also changes
    // neither lanes nor type, yet its result is a separate constant.
    lir_node *z = make(entry, CMPBE_OP_ZEXT, i32x3, {{i32x3, {1, 2, 3}}}, 0);
    lir_node *r = lir_fold_constant_node(&context, z);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r, z);
    EXPECT_NE(r, lir_node_get_operand(z, 0));
    EXPECT_EQ(lanes_of(r), (std::vector<uint64_t>{1, 2, 3}));
}

TEST_F(LirFold, MinimumMaximumAndClamp)
{
    // For the minimum and maximum a one-lane second operand applies to every lane: a signed
    // maximum of {1, 5, -3, 7} with the single bound 4 gives {4, 5, 4, 7}. A second operand with
    // as many lanes as the node is paired lane by lane.
    const lir_type i8x2 = int_type(0, 2), i32x4 = int_type(2, 4), i16x2 = int_type(1, 2), i64x2 = int_type(3, 2);
    const lir_type i32x5 = int_type(2, 5), i8x3 = int_type(0, 3);
    // The two lanes hold -128 and 127 with the operands swapped between them. Both lanes must then
    // agree whatever the operand order, and signed and unsigned forms give opposite answers: the
    // signed maximum is 0x7f, the unsigned one 0x80.
    const Operands bytes = {{i8x2, {0x80, 0x7f}}, {i8x2, {0x7f, 0x80}}};
    const Operands wide = {{i64x2, {kOnes64, 5}}, {i64x2, {0, 7}}};
    // The clamp tests the low bound first and answers with it outright. This shows when the bounds
    // are crossed, low 3 and high 1: 5 is not below 3 but is above 1, giving 1, while 2 is below 3
    // and gives 3. Computing min(max(x, low), high) would give 1 for both.
    const std::vector<Case> cases = {
        {"smax8", CMPBE_OP_SMAX, i8x2, bytes, 0, {0x7f, 0x7f}},
        {"umax8", CMPBE_OP_UMAX, i8x2, bytes, 0, {0x80, 0x80}},
        {"smin8", CMPBE_OP_SMIN, i8x2, bytes, 0, {0x80, 0x80}},
        {"umin8", CMPBE_OP_UMIN, i8x2, bytes, 0, {0x7f, 0x7f}},
        {"smax with a one-lane bound",
         CMPBE_OP_SMAX,
         i32x4,
         {{i32x4, {1, 5, static_cast<uint32_t>(-3), 7}}, {int_type(2, 1), {4}}},
         0,
         {4, 5, 4, 7}},
        {"umin with a one-lane bound",
         CMPBE_OP_UMIN,
         i32x4,
         {{i32x4, {1, 5, kOnes32, 7}}, {int_type(2, 1), {4}}},
         0,
         {1, 4, 4, 4}},
        {"a 2-lane bound is used lane by lane",
         CMPBE_OP_SMIN,
         i16x2,
         {{i16x2, {10, 10}}, {i16x2, {3, 20}}},
         0,
         {3, 10}},
        {"smax16 signed", CMPBE_OP_SMAX, i16x2, {{i16x2, {0x8000, 1}}, {i16x2, {0x7fff, 0xffff}}}, 0, {0x7fff, 1}},
        {"umax64 all ones is largest", CMPBE_OP_UMAX, i64x2, wide, 0, {kOnes64, 7}},
        {"umin64 all ones is largest", CMPBE_OP_UMIN, i64x2, wide, 0, {0, 5}},
        {"smax64 all ones is -1", CMPBE_OP_SMAX, i64x2, wide, 0, {0, 7}},
        {"smin64", CMPBE_OP_SMIN, i64x2, wide, 0, {kOnes64, 5}},
        {"iclamp32",
         CMPBE_OP_SCLAMP,
         i32x5,
         {{i32x5, {5, kOnes32, 0, 5, 2}}, {i32x5, {0, 0, 0, 3, 3}}, {i32x5, {3, 3, 3, 1, 1}}},
         0,
         {3, 0, 0, 1, 3}},
        {"iclamp16 signed",
         CMPBE_OP_SCLAMP,
         i16x2,
         {{i16x2, {0x8000, 0x7fff}}, {i16x2, {0, 0}}, {i16x2, {10, 10}}},
         0,
         {0, 10}},
        {"iclamp8 on 8-bit lanes",
         CMPBE_OP_SCLAMP,
         i8x3,
         {{i8x3, {0x80, 0x7f, 5}}, {i8x3, {0xfe, 0, 0}}, {i8x3, {2, 0x10, 0x10}}},
         0,
         {0xfe, 0x10, 5}},
        {"iclamp64 signed",
         CMPBE_OP_SCLAMP,
         i64x2,
         {{i64x2, {1ull << 63, 100}}, {i64x2, {0, 0}}, {i64x2, {50, 50}}},
         0,
         {0, 50}},
    };
    check(cases);
}

TEST_F(LirFold, ShiftsAndBitCounts)
{
    // Shift counts are taken modulo the lane width, where a C++ shift by the width or more is
    // undefined. For 8-bit lanes 0x80 shifted right arithmetically by 7, 8 and 9 gives 0xff, 0x80
    // and 0xc0, the last two being shifts by 0 and 1. A 16-bit count of 0x10f acts as 15.
    const lir_type i8x3 = int_type(0, 3), i32x3 = int_type(2, 3), i16x3 = int_type(1, 3), i64x2 = int_type(3, 2);
    const lir_type i32x6 = int_type(2, 6), i64x3 = int_type(3, 3);
    const uint64_t top32 = 0x80000000u;
    // CLS counts the leading bits equal to the sign bit, the sign bit included: 0xc0000000 gives
    // 2, 0x40000000 gives 1, and both 0 and all ones give the full 32. CLZ of zero is the lane
    // width as well, a case that common compiler builtins leave undefined. All counts are relative
    // to the lane, so 0x0100 in 16 bits has 7 leading zeros.
    const std::vector<Case> cases = {
        {"ashr8 by 7, 8, 9",
         CMPBE_OP_ASHR,
         i8x3,
         {{i8x3, {0x80, 0x80, 0x80}}, {i8x3, {7, 8, 9}}},
         0,
         {0xff, 0x80, 0xc0}},
        {"ashr8 of a positive lane",
         CMPBE_OP_ASHR,
         i8x3,
         {{i8x3, {0x40, 0x7f, 1}}, {i8x3, {6, 0xff, 0}}},
         0,
         {1, 0, 1}},
        {"lshr32 by 31, 32, -1",
         CMPBE_OP_LSHR,
         i32x3,
         {{i32x3, {top32, top32, top32}}, {i32x3, {31, 32, kOnes32}}},
         0,
         {1, top32, 1}},
        {"shl16 by 15, 16, 17", CMPBE_OP_SHL, i16x3, {{i16x3, {1, 1, 1}}, {i16x3, {15, 16, 17}}}, 0, {0x8000, 1, 2}},
        {"shl16 drops the bits above",
         CMPBE_OP_SHL,
         i16x3,
         {{i16x3, {0xffff, 3, 0}}, {i16x3, {4, 15, 1}}},
         0,
         {0xfff0, 0x8000, 0}},
        {"shl64 by 64, 63", CMPBE_OP_SHL, i64x2, {{i64x2, {1, 1}}, {i64x2, {64, 63}}}, 0, {1, 1ull << 63}},
        {"ashr64", CMPBE_OP_ASHR, i64x2, {{i64x2, {1ull << 63, 1ull << 62}}, {i64x2, {63, 127}}}, 0, {kOnes64, 0}},
        {"lshr64", CMPBE_OP_LSHR, i64x2, {{i64x2, {1ull << 63, kOnes64}}, {i64x2, {63, 64}}}, 0, {1, kOnes64}},
        {"lshr16 count modulo 16",
         CMPBE_OP_LSHR,
         i16x3,
         {{i16x3, {0x8000, 0x8000, 0xffff}}, {i16x3, {0x10f, 16, 8}}},
         0,
         {1, 0x8000, 0xff}},
        {"cls32",
         CMPBE_OP_CLS,
         i32x6,
         {{i32x6, {0, kOnes32, 1, 0x40000000u, 0xc0000000u, 0x7fffffffu}}},
         0,
         {32, 32, 31, 1, 2, 1}},
        {"cls8", CMPBE_OP_CLS, i8x3, {{i8x3, {0x80, 0xff, 0x3f}}}, 0, {1, 8, 2}},
        {"cls16", CMPBE_OP_CLS, i16x3, {{i16x3, {0xfff0, 0x0001, 0}}}, 0, {12, 15, 16}},
        {"cls64", CMPBE_OP_CLS, i64x3, {{i64x3, {~1ull, 1, 1ull << 63}}}, 0, {63, 63, 1}},
        {"clz32", CMPBE_OP_CLZ, i32x3, {{i32x3, {0, 1, top32}}}, 0, {32, 31, 0}},
        {"clz8", CMPBE_OP_CLZ, i8x3, {{i8x3, {0, 1, 0x80}}}, 0, {8, 7, 0}},
        {"clz16", CMPBE_OP_CLZ, i16x3, {{i16x3, {0, 1, 0x0100}}}, 0, {16, 15, 7}},
        {"clz64", CMPBE_OP_CLZ, i64x3, {{i64x3, {0, 1, 1ull << 40}}}, 0, {64, 63, 23}},
        {"popcount8", CMPBE_OP_POPCOUNT, i8x3, {{i8x3, {0xff, 0, 0x81}}}, 0, {8, 0, 2}},
        {"popcount16", CMPBE_OP_POPCOUNT, i16x3, {{i16x3, {0x8001, 0xffff, 0x0f0f}}}, 0, {2, 16, 8}},
        {"popcount64", CMPBE_OP_POPCOUNT, i64x2, {{i64x2, {kOnes64, 1ull << 63}}}, 0, {64, 1}},
    };
    check(cases);
}

TEST_F(LirFold, BitwiseOperationsWorkOnRawLaneBits)
{
    const lir_type i8 = int_type(0, 1), i16x2 = int_type(1, 2), i32x2 = int_type(2, 2), i64x2 = int_type(3, 2);
    const lir_type b8x2 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_8, 2), f32x2 = float_type(2, 2);
    // The complementing forms must stay within the lane: 0x01 or-not 0x01 is 0xff for an 8-bit
    // lane, with no bits above it. Operand 1 is the complemented one: 0xff00 and-not 0x0ff0 is
    // 0xff00 & 0xf00f, that is 0xf000. Float lanes are treated as bits, so 1.0 xor 0x80000000 is
    // -1.0.
    const std::vector<Case> cases = {
        {"and16", CMPBE_OP_AND, i16x2, {{i16x2, {0xff00, 0x1234}}, {i16x2, {0x0ff0, 0xffff}}}, 0, {0x0f00, 0x1234}},
        {"andnot16 complements operand 1",
         CMPBE_OP_ANDNOT,
         i16x2,
         {{i16x2, {0xff00, 0x0ff0}}, {i16x2, {0x0ff0, 0xff00}}},
         0,
         {0xf000, 0x00f0}},
        {"nand of 8-bit booleans", CMPBE_OP_NAND, b8x2, {{b8x2, {0xff, 0xff}}, {b8x2, {0xff, 0x00}}}, 0, {0x00, 0xff}},
        {"nor32 in the lane width",
         CMPBE_OP_NOR,
         i32x2,
         {{i32x2, {0, 0x0f0f0f0fu}}, {i32x2, {0, 0xf0f0f0f0u}}},
         0,
         {kOnes32, 0}},
        {"or64", CMPBE_OP_OR, i64x2, {{i64x2, {1ull << 63, 0}}, {i64x2, {1, 0}}}, 0, {(1ull << 63) | 1, 0}},
        {"ornot8 complements operand 1 in 8 bits", CMPBE_OP_ORNOT, i8, {{i8, {0x01}}, {i8, {0x01}}}, 0, {0xff}},
        {"xnor16 of equal lanes",
         CMPBE_OP_XNOR,
         i16x2,
         {{i16x2, {0x1234, 0}}, {i16x2, {0x1234, 0xffff}}},
         0,
         {0xffff, 0}},
        {"xor of float lanes as bits",
         CMPBE_OP_XOR,
         f32x2,
         {{f32x2, {0x3f800000u, 0x80000000u}}, {f32x2, {0x80000000u, 0x80000000u}}},
         0,
         {0xbf800000u, 0}},
        {"xnor64", CMPBE_OP_XNOR, i64x2, {{i64x2, {0, kOnes64}}, {i64x2, {kOnes64, kOnes64}}}, 0, {0, kOnes64}},
    };
    check(cases);

    // Sixteen 8-bit lanes and two 64-bit lanes each make exactly 16 bytes.
    const lir_type i8x16 = int_type(0, 16);
    std::vector<uint64_t> a, b, want;
    // Multiplying by 17 repeats the index in both nibbles: 0x00, 0x11 and so on to 0xff. The
    // sixteen lanes are all different, so a result with misplaced lanes would show. Lane 1 is
    // wanted as 0x11 ^ 0xf0 ^ 0xff = 0x1e.
    for (uint64_t i = 0; i < 16; i++) {
        a.push_back(i * 17);
        b.push_back(0xf0);
        want.push_back((i * 17) ^ 0xf0 ^ 0xff);
    }
    // Both vectors have the same 16-byte size but different lane widths. The 64-bit one is wanted
    // as ~(1 ^ 4) = ~5 and ~(2 ^ 8) = ~10, selected by the type in the last check of the loop.
    for (const auto &[type, ops] : std::vector<std::pair<lir_type, Operands>>{
             {i8x16, {{i8x16, a}, {i8x16, b}}}, {i64x2, {{i64x2, {1, 2}}, {i64x2, {4, 8}}}}}) {
        lir_node *n = make(entry, CMPBE_OP_XNOR, type, ops, 0);
        lir_node *r = lir_fold_constant_node(&context, n);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r, n);
        EXPECT_EQ(lir_type_get_size_bytes(r->type), 16u);
        const std::vector<uint64_t> wide = {~5ull, ~10ull};
        EXPECT_EQ(lanes_of(r), type == i8x16 ? want : wide);
    }
}

TEST_F(LirFold, TheDispatchersOwnFolds)
{
    const lir_type i8 = int_type(0, 1), i8x2 = int_type(0, 2), i16x2 = int_type(1, 2), i32x2 = int_type(2, 2);
    const lir_type i64x2 = int_type(3, 2), f32x4 = float_type(2, 4), b32x4 = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 4);
    const lir_type f16x2 = float_type(1, 2), f64x3 = float_type(3, 3);
    const uint64_t nan32 = 0x7fc00000u, one32 = 0x3f800000u;
    // Lanes 0 and 1 equal, lane 2 a NaN, lane 3 different.
    const Operands nan_in_2 = {{f32x4, {one32, 0, nan32, one32}}, {f32x4, {one32, 0x80000000u, one32, 0}}};
    // BITCMP works on bit patterns with 0 for equal and any other code for unequal. The float
    // reductions count a NaN lane as unequal: lane 2 defeats the all form of equality, while lanes
    // 0 and 1 satisfy it, +0 and -0 being equal. SELECT mixes bit by bit under operand 2, set bits
    // taking operand 0: 0x1234 and 0xabcd under 0x00ff give 0xab34.
    const std::vector<Case> cases = {
        {"bitcmp: equality of bit patterns",
         CMPBE_OP_BITCMP,
         i8x2,
         {{i8x2, {0x01, 7}}, {i8x2, {0xff, 7}}},
         0,
         {0, 0xff}},
        {"bitcmp: any other code is inequality",
         CMPBE_OP_BITCMP,
         i8x2,
         {{i8x2, {0x01, 7}}, {i8x2, {0xff, 7}}},
         5,
         {0xff, 0}},
        {"bitcmp64", CMPBE_OP_BITCMP, i64x2, {{i64x2, {kOnes64, 1}}, {i64x2, {kOnes64, 0}}}, 0, {kOnes64, 0}},
        {"icmp 2 is signed at least", CMPBE_OP_ICMP, i8, {{i8, {0x80}}, {i8, {0x7f}}}, 2, {0}},
        {"icmp 6 is unsigned at least", CMPBE_OP_ICMP, i8, {{i8, {0x80}}, {i8, {0x7f}}}, 6, {0xff}},
        {"icmp 9 is unsigned less", CMPBE_OP_ICMP, i16x2, {{i16x2, {1, 0xffff}}, {i16x2, {0xffff, 1}}}, 9, {0xffff, 0}},
        {"icmp 200 is unsigned less",
         CMPBE_OP_ICMP,
         i32x2,
         {{i32x2, {1, kOnes32}}, {i32x2, {kOnes32, 1}}},
         200,
         {kOnes32, 0}},
        {"icmp 5 is signed less",
         CMPBE_OP_ICMP,
         i32x2,
         {{i32x2, {1, kOnes32}}, {i32x2, {kOnes32, 1}}},
         5,
         {0, kOnes32}},
        {"fcmp_all equal: a NaN lane fails every lane", CMPBE_OP_FCMP_ALL, b32x4, nan_in_2, 10, {0, 0, 0, 0}},
        {"fcmp_any equal: lane 0 holds in every lane",
         CMPBE_OP_FCMP_ANY,
         b32x4,
         nan_in_2,
         10,
         {kOnes32, kOnes32, kOnes32, kOnes32}},
        {"fcmp_all not equal: lane 0 fails", CMPBE_OP_FCMP_ALL, b32x4, nan_in_2, 11, {0, 0, 0, 0}},
        {"fcmp_any greater: only lane 3", CMPBE_OP_FCMP_ANY, b32x4, nan_in_2, 13, {kOnes32, kOnes32, kOnes32, kOnes32}},
        {"fcmp_all at least on binary16",
         CMPBE_OP_FCMP_ALL,
         f16x2,
         {{f16x2, {0x4000, 0}}, {f16x2, {0x3c00, 0x8000}}},
         12,
         {0xffff, 0xffff}},
        {"fcmp_any less on binary64: none",
         CMPBE_OP_FCMP_ANY,
         f64x3,
         {{f64x3, {0, 0x7ff8000000000000ull, 0x4000000000000000ull}}, {f64x3, {1ull << 63, 0, 0}}},
         15,
         {0, 0, 0}},
        {"bool_narrow 32 to 16", CMPBE_OP_BOOL_NARROW, i16x2, {{i32x2, {kOnes32, 0}}}, 0, {0xffff, 0}},
        {"bool_narrow 64 to 8", CMPBE_OP_BOOL_NARROW, i8x2, {{i64x2, {kOnes64, 0}}}, 0, {0xff, 0}},
        {"select by bits",
         CMPBE_OP_SELECT,
         i16x2,
         {{i16x2, {0x1234, 0x1111}}, {i16x2, {0xabcd, 0x2222}}, {i16x2, {0x00ff, 0xffff}}},
         0,
         {0xab34, 0x1111}},
        {"select on 64-bit booleans",
         CMPBE_OP_SELECT,
         i64x2,
         {{i64x2, {1, 2}}, {i64x2, {3, 4}}, {i64x2, {0, kOnes64}}},
         0,
         {3, 2}},
        {"derivative of a constant",
         CMPBE_OP_TEX_162,
         f32x4,
         {{f32x4, {one32, nan32, 0x80000000u, 1}}},
         7,
         {0, 0, 0, 0}},
    };
    check(cases);
}

TEST_F(LirFold, ConversionsWithAFloatSide)
{
    // An 8-bit float type is not declared here, since the folder leaves such lanes alone and the
    // table expects each of its rows to fold. The integer side uses all four widths.
    const lir_type f16 = float_type(1, 1), f32 = float_type(2, 1), f64 = float_type(3, 1);
    const lir_type f32x3 = float_type(2, 3), f32x4 = float_type(2, 4), i8x3 = int_type(0, 3), i8 = int_type(0, 1);
    const lir_type i16x2 = int_type(1, 2), i32 = int_type(2, 1), i64 = int_type(3, 1), b8x2 = int_type(0, 2);
    const lir_type f16x2 = float_type(1, 2), f64x2 = float_type(3, 2);
    const uint64_t nan32 = 0x7fc00000u;
    // FTRUNC takes its rounding from the immediate: 0 up, 1 down, 2 toward zero, 3 to nearest, and
    // 4 acts like 2. The input 0x3f800001 is just above 1.0, so rounding up gives 0x3c01 and the
    // others 0x3c00. Conversions to integers saturate and map NaN to 0: 300.5 becomes 127 in a
    // signed byte. A signalling NaN that is widened keeps its payload, moved up by 13 bits, and
    // gains the quiet bit: 0x7c01 becomes 0x7fc02000.
    std::vector<Case> cases = {
        {"narrow 0x3f800001 up", CMPBE_OP_FTRUNC, f16, {{f32, {0x3f800001u}}}, 0, {0x3c01}},
        {"narrow down", CMPBE_OP_FTRUNC, f16, {{f32, {0x3f800001u}}}, 1, {0x3c00}},
        {"narrow toward zero", CMPBE_OP_FTRUNC, f16, {{f32, {0x3f800001u}}}, 2, {0x3c00}},
        {"narrow to nearest", CMPBE_OP_FTRUNC, f16, {{f32, {0x3f800001u}}}, 3, {0x3c00}},
        {"narrow, immediate 4 toward zero", CMPBE_OP_FTRUNC, f16, {{f32, {0x3f800001u}}}, 4, {0x3c00}},
        {"narrow binary64 to binary32", CMPBE_OP_FTRUNC, f32, {{f64, {0x3ff0000010000000ull}}}, 0, {0x3f800001u}},
        {"narrow binary64 to binary16", CMPBE_OP_FTRUNC, f16, {{f64, {0x3ff0000000000000ull}}}, 3, {0x3c00}},
        {"to sint8 saturates, NaN is 0",
         CMPBE_OP_FLOAT_TO_SINT,
         i8x3,
         {{f32x3, {0x43964000u, 0xc3960000u, nan32}}},
         2,
         {127, 0x80, 0}},
        {"binary64 3.0e9 to sint32", CMPBE_OP_FLOAT_TO_SINT, i32, {{f64, {0x41e65a0bc0000000ull}}}, 2, {0x7fffffffu}},
        {"binary16 to sint64", CMPBE_OP_FLOAT_TO_SINT, i64, {{f16, {0xc000}}}, 2, {~1ull}},
        {"to uint16: -1 is 0, 70000 the maximum",
         CMPBE_OP_FLOAT_TO_UINT,
         i16x2,
         {{float_type(2, 2), {0xbf800000u, 0x4788b800u}}},
         2,
         {0, 65535}},
        {"binary16 to uint8 at most 255", CMPBE_OP_FLOAT_TO_UINT, i8, {{f16, {0x5c00}}}, 2, {255}},
        {"to bool: -0 false, NaN and the smallest subnormal true",
         CMPBE_OP_FLOAT_TO_BOOL,
         int_type(2, 3),
         {{f32x3, {0x80000000u, nan32, 1}}},
         0,
         {0, kOnes32, kOnes32}},
        {"binary16 to an 8-bit bool", CMPBE_OP_FLOAT_TO_BOOL, b8x2, {{f16x2, {0x8000, 0x0001}}}, 0, {0, 0xff}},
        {"bool to float: any non-zero is 1.0",
         CMPBE_OP_BOOL_TO_FLOAT,
         f32x4,
         {{int_type(0, 4), {0x01, 0xff, 0, 0x80}}},
         0,
         {0x3f800000u, 0x3f800000u, 0, 0x3f800000u}},
        {"bool to binary16 and binary64",
         CMPBE_OP_BOOL_TO_FLOAT,
         f64x2,
         {{i16x2, {1, 0}}},
         0,
         {0x3ff0000000000000ull, 0}},
        {"sint32 2049 to binary16 rounds twice", CMPBE_OP_SINT_TO_FLOAT, f16, {{i32, {2049}}}, 3, {0x6800}},
        {"sint64 2^24 + 1 to binary32", CMPBE_OP_SINT_TO_FLOAT, f32, {{i64, {(1ull << 24) + 1}}}, 3, {0x4b800000u}},
        {"sint8 0xff is -1.0", CMPBE_OP_SINT_TO_FLOAT, f32, {{i8, {0xff}}}, 3, {0xbf800000u}},
        {"uint8 0xff is 255.0", CMPBE_OP_UINT_TO_FLOAT, f32, {{i8, {0xff}}}, 3, {0x437f0000u}},
        {"uint64 to binary64", CMPBE_OP_UINT_TO_FLOAT, f64, {{i64, {kOnes64}}}, 2, {0x43efffffffffffffull}},
        {"widen a signalling binary16 NaN", CMPBE_OP_FEXT, f32, {{f16, {0x7c01}}}, 0, {0x7fc02000u}},
        {"widen binary16 to binary64", CMPBE_OP_FEXT, f64, {{f16, {0x3c00}}}, 0, {0x3ff0000000000000ull}},
        {"widen binary32 to binary64", CMPBE_OP_FEXT, f64, {{f32, {0xbf800000u}}}, 0, {0xbff0000000000000ull}},
    };
    check(cases);
}

TEST_F(LirFold, FloatArithmeticAndSelection)
{
    const lir_type f32x4 = float_type(2, 4), f16x2 = float_type(1, 2), f64x2 = float_type(3, 2);
    const lir_type f32x2 = float_type(2, 2), f16x4 = float_type(1, 4), f64x3 = float_type(3, 3);
    // The two NaNs differ in more than the quiet bit: qnan has an empty payload and snan has
    // payload bit 0 set. A result of 0x7fc00001 is therefore recognisable as the quietened operand
    // and not as the default NaN.
    const uint64_t one = 0x3f800000u, two = 0x40000000u, qnan = 0x7fc00000u, snan = 0x7f800001u;
    const uint64_t pzero = 0, nzero = 0x80000000u, pinf = 0x7f800000u, ninf = 0xff800000u;
    const uint64_t one64 = 0x3ff0000000000000ull, inf64 = 0x7ff0000000000000ull;
    // Both orders of +0 and -0. The two compare equal, so the wanted bits show which operand a tie
    // returns: operand 0 for FMAX and FMAX_NAN, operand 1 for FMIN.
    const Operands zeros = {{f32x2, {pzero, nzero}}, {f32x2, {nzero, pzero}}};
    const Operands nan_two = {{f32x2, {snan, two}}, {f32x2, {two, snan}}};
    // Four different NaN patterns, so the result names its source: FMAX and FMIN pass on operand 1
    // and FMAX_NAN operand 0, in each case with the bits unchanged.
    const Operands two_nans = {{f32x2, {0x7fc00001u, qnan}}, {f32x2, {0x7fc00002u, 0xffc00000u}}};
    // Addition quietens a NaN operand, and infinity minus infinity gives the default NaN, while
    // the selecting opcodes copy a lane and leave even a signalling NaN as it is. Ties go to even:
    // 1.0 + 2^-24 stays 1.0, and 2^24 + 1 stays 2^24. The reciprocal rows keep to zeros,
    // infinities and powers of two; other binary32 inputs are compared with the target's model in
    // the next test.
    const std::vector<Case> cases = {
        {"fadd32 specials",
         CMPBE_OP_FADD,
         f32x4,
         {{f32x4, {pinf, one, snan, one}}, {f32x4, {ninf, 0xbf800000u, one, one}}},
         0,
         {qnan, pzero, 0x7fc00001u, two}},
        {"fadd16", CMPBE_OP_FADD, f16x2, {{f16x2, {0x3c00, 0x7c00}}, {f16x2, {0x3c00, 0xfc00}}}, 0, {0x4000, 0x7e00}},
        {"fadd64",
         CMPBE_OP_FADD,
         f64x2,
         {{f64x2, {one64, inf64}}, {f64x2, {one64 | 1ull << 63, inf64 | 1ull << 63}}},
         0,
         {0, 0x7ff8000000000000ull}},
        {"fadd32 rounds to nearest even",
         CMPBE_OP_FADD,
         f32x2,
         {{f32x2, {one, 0x4b800000u}}, {f32x2, {0x33800000u, one}}},
         0,
         {one, 0x4b800000u}},
        {"fabs32",
         CMPBE_OP_FABS,
         float_type(2, 3),
         {{float_type(2, 3), {nzero, 0xffc00001u, 0xbf800000u}}},
         0,
         {pzero, 0x7fc00001u, one}},
        {"fabs16", CMPBE_OP_FABS, f16x2, {{f16x2, {0x8000, 0xfc00}}}, 0, {0, 0x7c00}},
        {"fabs64", CMPBE_OP_FABS, float_type(3, 1), {{float_type(3, 1), {1ull << 63 | 5}}}, 0, {5}},
        {"fmax ignores a NaN", CMPBE_OP_FMAX, f32x2, nan_two, 0, {two, two}},
        {"fmax_nan returns the NaN bit for bit", CMPBE_OP_FMAX_NAN, f32x2, nan_two, 0, {snan, snan}},
        {"fmin ignores a NaN", CMPBE_OP_FMIN, f32x2, nan_two, 0, {two, two}},
        {"fmax of zeros keeps operand 0", CMPBE_OP_FMAX, f32x2, zeros, 0, {pzero, nzero}},
        {"fmax_nan of zeros keeps operand 0", CMPBE_OP_FMAX_NAN, f32x2, zeros, 0, {pzero, nzero}},
        {"fmin of zeros gives operand 1", CMPBE_OP_FMIN, f32x2, zeros, 0, {nzero, pzero}},
        {"fmax of two NaNs gives operand 1", CMPBE_OP_FMAX, f32x2, two_nans, 0, {0x7fc00002u, 0xffc00000u}},
        {"fmin of two NaNs gives operand 1", CMPBE_OP_FMIN, f32x2, two_nans, 0, {0x7fc00002u, 0xffc00000u}},
        {"fmax_nan of two NaNs gives operand 0", CMPBE_OP_FMAX_NAN, f32x2, two_nans, 0, {0x7fc00001u, qnan}},
        {"fmax16",
         CMPBE_OP_FMAX,
         f16x4,
         {{f16x4, {0x3c00, 0xc000, 0x7c00, 0x0001}}, {f16x4, {0x4000, 0xbc00, 0x7bff, 0x8001}}},
         0,
         {0x4000, 0xbc00, 0x7c00, 0x0001}},
        {"fmin64",
         CMPBE_OP_FMIN,
         f64x3,
         {{f64x3, {one64, inf64 | 1ull << 63, 1}}, {f64x3, {0x4000000000000000ull, 0, 2}}},
         0,
         {one64, inf64 | 1ull << 63, 1}},
        {"frcp64 of zeros and infinity",
         CMPBE_OP_RCP,
         f64x3,
         {{f64x3, {0, 1ull << 63, inf64}}},
         0,
         {inf64, inf64 | 1ull << 63, 0}},
        {"frcp32 of zeros and infinities",
         CMPBE_OP_RCP,
         f32x4,
         {{f32x4, {pzero, nzero, pinf, ninf}}},
         0,
         {pinf, ninf, pzero, nzero}},
        {"frcp16 of zeros and infinities",
         CMPBE_OP_RCP,
         f16x4,
         {{f16x4, {0, 0x8000, 0x7c00, 0xfc00}}},
         0,
         {0x7c00, 0xfc00, 0, 0x8000}},
        {"frcp of powers of two", CMPBE_OP_RCP, f32x2, {{f32x2, {two, 0x40800000u}}}, 0, {0x3f000000u, 0x3e800000u}},
    };
    check(cases);
}

TEST_F(LirFold, Binary32ReciprocalsAreTheTargetsOwn)
{
    // With and without instruction table 2 the GPU's reciprocal and inverse
    // square root differ somewhere; the folded lanes follow the compile's
    // target.
    struct Reciprocal {
        uint32_t opcode;
        uint32_t (*gpu)(uint32_t x, const drovane_eval_context *context);
    };
    // Each opcode is paired with the model function that defines its result. The model is asked
    // lane by lane, so the test holds no tables of expected patterns.
    const Reciprocal kinds[] = {{CMPBE_OP_RCP, drovane_eval_rcp}, {CMPBE_OP_RSQRT, drovane_eval_rsqrt}};
    const lir_type f32x16 = float_type(2, 16);
    std::vector<uint64_t> x;
    // Sixteen patterns from 1.0 in steps of 0x12345, the last being 0x3f91110b, about 1.13. They
    // share one exponent and differ in the mantissa, which is where the two targets can disagree.
    for (uint32_t v = 0x3f800000u; x.size() < 16; v += 0x12345)
        x.push_back(v);
    for (const Reciprocal &kind : kinds) {
        // Indexed by the bool of the inner loop: entry 0 holds the lanes folded without the table,
        // entry 1 those folded with it.
        std::vector<uint64_t> seen[2];
        for (bool table2 : {false, true}) {
            // The features have to be set before the model is built and before the fold, since
            // both take the target from them. Both are set in each pass so that nothing depends on
            // what the previous pass left behind.
            set_feature(HWFEAT_FAMILY_DROVANE, true);
            set_feature(48, table2);
            drovane_eval_context *model = softfloat_target_context_new(options.gpu.features);
            ASSERT_NE(model, nullptr);
            auto got = fold(kind.opcode, f32x16, {{f32x16, x}});
            ASSERT_TRUE(got.has_value());
            for (size_t k = 0; k < 16; k++)
                EXPECT_EQ((*got)[k], kind.gpu(static_cast<uint32_t>(x[k]), model))
                    << kind.opcode << " of " << std::hex << x[k];
            seen[table2] = *got;
            // Each pass owns its model and frees it here, after the last lane has been compared.
            drovane_eval_context_free(model);
        }
        // Keeps the sixteen inputs meaningful. If both targets gave the same lanes, the
        // comparisons above would also pass for a folder that ignored the target.
        EXPECT_NE(seen[0], seen[1]) << kind.opcode;
    }
}

TEST_F(LirFold, FloatComparisonLanes)
{
    const lir_type f16x4 = float_type(1, 4), b16x4 = lir_type_make(LIR_TYPE_KIND_BOOL, 1, 4);
    const lir_type f32x3 = float_type(2, 3), b32x3 = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 3);
    const lir_type f64x2 = float_type(3, 2), b64x2 = lir_type_make(LIR_TYPE_KIND_BOOL, 3, 2);
    // (1.0, NaN), (+0, -0), (1.0, 2.0), (2.0, 1.0)
    const Operands half = {{f16x4, {0x3c00, 0, 0x3c00, 0x4000}}, {f16x4, {0x7e00, 0x8000, 0x4000, 0x3c00}}};
    // True for a 16-bit lane, and the width of the boolean result follows the compared floats: the
    // binary32 and binary64 rows want kOnes32 and kOnes64.
    const uint64_t t = 0xffff;
    // Codes 10 to 15 select equal, not equal, at least, greater, at most and less. The values just
    // outside, 9 and 16, both act as less. Lane 0 holds a NaN, for which just the not-equal code
    // is true. Lane 1 compares +0 with -0, which are equal, so at least and at most hold there and
    // greater and less do not.
    const std::vector<Case> cases = {
        {"16: equal", CMPBE_OP_FCMP, b16x4, half, 10, {0, t, 0, 0}},
        {"16: not equal holds unordered", CMPBE_OP_FCMP, b16x4, half, 11, {t, 0, t, t}},
        {"16: at least", CMPBE_OP_FCMP, b16x4, half, 12, {0, t, 0, t}},
        {"16: greater", CMPBE_OP_FCMP, b16x4, half, 13, {0, 0, 0, t}},
        {"16: at most", CMPBE_OP_FCMP, b16x4, half, 14, {0, t, t, 0}},
        {"16: less", CMPBE_OP_FCMP, b16x4, half, 15, {0, 0, t, 0}},
        {"16: code 9 is less", CMPBE_OP_FCMP, b16x4, half, 9, {0, 0, t, 0}},
        {"16: code 16 is less", CMPBE_OP_FCMP, b16x4, half, 16, {0, 0, t, 0}},
        {"32: greater",
         CMPBE_OP_FCMP,
         b32x3,
         {{f32x3, {0x40000000u, 0x7fc00000u, 0}}, {f32x3, {0x3f800000u, 0, 0x80000000u}}},
         13,
         {kOnes32, 0, 0}},
        {"32: at least",
         CMPBE_OP_FCMP,
         b32x3,
         {{f32x3, {0x40000000u, 0x7fc00000u, 0}}, {f32x3, {0x3f800000u, 0, 0x80000000u}}},
         12,
         {kOnes32, 0, kOnes32}},
        {"64: equal zeros, not a NaN",
         CMPBE_OP_FCMP,
         b64x2,
         {{f64x2, {0, 0x7ff8000000000000ull}}, {f64x2, {1ull << 63, 0x7ff8000000000000ull}}},
         10,
         {kOnes64, 0}},
    };
    // The calls after this line reach the 16-bit lane test without a node. They repeat the NaN and
    // zero rules for single lanes and check the codes 9 and 16 on both sides of the valid range.
    check(cases);
    EXPECT_EQ(lir_fold_lane_fcmp_16(12, 0x3c00, 0x7e00), 0u);
    EXPECT_EQ(lir_fold_lane_fcmp_16(11, 0x3c00, 0x7e00), 0xffffu);
    EXPECT_EQ(lir_fold_lane_fcmp_16(12, 0, 0x8000), 0xffffu);
    EXPECT_EQ(lir_fold_lane_fcmp_16(13, 0, 0x8000), 0u);
    EXPECT_EQ(lir_fold_lane_fcmp_16(9, 0xbc00, 0x3c00), 0xffffu);
    EXPECT_EQ(lir_fold_lane_fcmp_16(16, 0x3c00, 0xbc00), 0u);
}

TEST_F(LirFold, AFoldIsANewConstantAndOutOfMemoryIsNull)
{
    const lir_type i32 = int_type(2, 1);
    lir_node *n = make(entry, CMPBE_OP_XOR, i32, {{i32, {6}}, {i32, {3}}}, 0);
    // Gives the folded node a user, with the same node in both operand positions. Folding must not
    // rewrite these: the folder returns a replacement, and putting it in place is left to the
    // caller.
    lir_node *user = node(entry, CMPBE_OP_ADD, i32);
    use(user, 0, n);
    use(user, 1, n);
    lir_node *r = lir_fold_constant_node(&context, n);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r, n);
    EXPECT_EQ(r->block, entry);
    EXPECT_EQ(lir_node_get_operand(user, 0), n) << "the old node keeps its uses";
    EXPECT_EQ(lir_node_get_operand(user, 1), n);
    // Repeated folds of one node do not share a result. A caller that folds the same node twice
    // gets two separate constants.
    EXPECT_NE(lir_fold_constant_node(&context, n), r) << "a new constant on every fold";

    // Once no memory is left the fold answers NULL.
    allocator.alloc = [](uint32_t) -> void * { return nullptr; };
    // Starts from a non-null node so that the loop below runs at all.
    lir_node *failed = r;
    // Folds again and again instead of once, because memory obtained before the allocator was
    // replaced can still serve some constants. The bound makes the test end, and fail at the check
    // below, if null is never returned.
    for (int i = 0; i < 1000000 && failed != nullptr; i++)
        failed = lir_fold_constant_node(&context, n);
    EXPECT_EQ(failed, nullptr);
    // Later work through the fixture needs a working allocator again, so this must stay after the
    // last fold that is meant to fail.
    allocator.alloc = lir_test::test_alloc;
}

TEST_F(LirFold, ResultHoldsExactlyTheTypesLanes)
{
    // A three-lane node over four-lane operands builds three lanes.
    lir_node *n =
        make(entry, CMPBE_OP_ADD, int_type(2, 3), {{int_type(2, 4), {1, 2, 3, 4}}, {int_type(2, 4), {1, 1, 1, 1}}}, 0);
    lir_node *r = lir_fold_constant_node(&context, n);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r, n);
    // Three 4-byte lanes make 12 bytes. The lane count comes from the node and not from the
    // operands, whose fourth lane, 4 + 1, appears nowhere in the result.
    EXPECT_EQ(lir_type_get_size_bytes(r->type), 12u);
    EXPECT_EQ(lanes_of(r), (std::vector<uint64_t>{2, 3, 4}));
}

TEST_F(LirFold, NodesOutsideTheEvaluatorsStay)
{
    const lir_type i8 = int_type(0, 1), i16 = int_type(1, 1), i32 = int_type(2, 1), i64 = int_type(3, 1);
    // Like Case but with no wanted lanes and no immediate: a row passes when the folder hands the
    // node back. The loop below passes 0 as the immediate for all of them.
    struct Left {
        const char *what;
        uint32_t opcode;
        lir_type type;
        Operands operands;
        std::vector<int> sel = {};
    };
    const lir_type i32x2 = int_type(2, 2), i32x4 = int_type(2, 4), i8x2 = int_type(0, 2);
    const lir_type f8 = float_type(0, 1), f16 = float_type(1, 1), f64 = float_type(3, 1), f64x2 = float_type(3, 2);
    // The rows sit just outside what the other tests fold: width pairs in the wrong direction or
    // at one width, floats of 8 bits, formats a function does not cover, and selectors out of
    // range. The selector (0, 1, 2, 127) starts like an identity, so it also shows that every
    // entry is checked before the operand is returned. A combine has no unused lanes, so -1 makes
    // it stay unfolded, unlike in a swizzle.
    const Left cases[] = {
        {"itrunc that widens", CMPBE_OP_TRUNC, i32, {{i16, {1}}}},
        {"itrunc at one width", CMPBE_OP_TRUNC, i64, {{i64, {1}}}},
        {"narrow_high 8 to 8", CMPBE_OP_NARROW_HIGH, i8, {{i8, {1}}}},
        {"sat_narrow_s that widens", CMPBE_OP_SNARROW_SAT, i64, {{i32, {1}}}},
        {"sat_narrow_u at one width", CMPBE_OP_UNARROW_SAT, i32, {{i32, {1}}}},
        {"bool_widen that narrows", CMPBE_OP_BOOL_WIDEN, i8, {{i32, {1}}}},
        {"bool_widen at one width", CMPBE_OP_BOOL_WIDEN, i16, {{i16, {1}}}},
        {"fneg of 8-bit lanes", CMPBE_OP_FNEG, i8, {{i8, {1}}}},
        {"widen_high at one width", CMPBE_OP_WIDEN_HIGH, i16, {{i16, {1}}}},
        {"widen_high that narrows", CMPBE_OP_WIDEN_HIGH, i16, {{i32, {1}}}},
        {"widen_high from 64 bits", CMPBE_OP_WIDEN_HIGH, i64, {{i64, {1}}}},
        {"sext at one width", CMPBE_OP_SEXT, i32, {{i32, {0x80000000u}}}},
        {"sext that narrows", CMPBE_OP_SEXT, i32, {{i64, {1}}}},
        {"zext that narrows", CMPBE_OP_ZEXT, i16, {{i32, {1}}}},
        {"sext from a class above 64 bits", CMPBE_OP_SEXT, int_type(5, 1), {{int_type(4, 1), {1}}}},
        {"int_to_bool from a class above 64 bits", CMPBE_OP_INT_TO_BOOL, i32, {{int_type(4, 1), {1}}}},
        {"bitcast of a larger operand", CMPBE_OP_BITCAST, i32, {{i32x2, {1, 2}}}},
        {"bitcast of a smaller operand", CMPBE_OP_BITCAST, i32, {{i8x2, {1, 2}}}},
        {"swizzle selector at the lane count", CMPBE_OP_SWIZZLE, i32x2, {{i32x4, {1, 2, 3, 4}}}, {0, 4}},
        {"swizzle selector far beyond", CMPBE_OP_SWIZZLE, i32x4, {{i32x4, {1, 2, 3, 4}}}, {0, 1, 2, 127}},
        {"swizzle selector beyond, after a change", CMPBE_OP_SWIZZLE, i32x4, {{i32x2, {1, 2}}}, {1, 0, 2, 0}},
        {"combine selector past the operands", CMPBE_OP_COMBINE, i32x2, {{i32x2, {1, 2}}, {i32x2, {3, 4}}}, {0, 2}},
        {"combine selector -1", CMPBE_OP_COMBINE, i32x2, {{i32x2, {1, 2}}, {i32x2, {3, 4}}}, {-1, 1}},
        {"combine selector below -1", CMPBE_OP_COMBINE, i32x2, {{i32x2, {1, 2}}}, {0, -3}},
        {"frcp of 8-bit lanes", CMPBE_OP_RCP, float_type(0, 1), {{float_type(0, 1), {1}}}},
        {"fadd of 8-bit lanes", CMPBE_OP_FADD, float_type(0, 1), {{float_type(0, 1), {1}}, {float_type(0, 1), {1}}}},
        {"fabs of 8-bit lanes", CMPBE_OP_FABS, float_type(0, 1), {{float_type(0, 1), {0x80}}}},
        {"fmax of 8-bit lanes", CMPBE_OP_FMAX, float_type(0, 1), {{float_type(0, 1), {1}}, {float_type(0, 1), {2}}}},
        {"fcmp of 8-bit lanes", CMPBE_OP_FCMP, i8, {{float_type(0, 1), {1}}, {float_type(0, 1), {2}}}},
        {"not, inside the bitwise opcodes", CMPBE_OP_NOT, i32, {{i32, {1}}}},
        {"bool_narrow at one width", CMPBE_OP_BOOL_NARROW, i16, {{i16, {0xffff}}}},
        {"float widening at one width", CMPBE_OP_FEXT, float_type(2, 1), {{float_type(2, 1), {1}}}},
        {"float widening that narrows", CMPBE_OP_FEXT, float_type(1, 1), {{float_type(2, 1), {1}}}},
        {"float narrowing that widens", CMPBE_OP_FTRUNC, float_type(3, 1), {{float_type(2, 1), {1}}}},
        {"float narrowing to 8 bits", CMPBE_OP_FTRUNC, float_type(0, 1), {{float_type(2, 1), {1}}}},
        {"8-bit float to an integer", CMPBE_OP_FLOAT_TO_SINT, i32, {{float_type(0, 1), {1}}}},
        {"integer to an 8-bit float", CMPBE_OP_UINT_TO_FLOAT, float_type(0, 1), {{i32, {1}}}},
        {"bool_narrow that widens", CMPBE_OP_BOOL_NARROW, i64, {{i32, {kOnes32}}}},
        {"fcmp_all of 8-bit lanes", CMPBE_OP_FCMP_ALL, i8, {{float_type(0, 1), {1}}, {float_type(0, 1), {1}}}},
        {"fcmp_any of 8-bit lanes", CMPBE_OP_FCMP_ANY, i8, {{float_type(0, 1), {1}}, {float_type(0, 1), {1}}}},
        {"fmul of 8-bit lanes", CMPBE_OP_FMUL, f8, {{f8, {1}}, {f8, {1}}}},
        {"ceil of 8-bit lanes", CMPBE_OP_CEIL, f8, {{f8, {1}}}},
        {"round_zero of 8-bit lanes", CMPBE_OP_ROUND_ZERO, f8, {{f8, {1}}}},
        {"fsat of 8-bit lanes", CMPBE_OP_FSAT, f8, {{f8, {0x80}}}},
        {"fsat_pos of a class above 64 bits", CMPBE_OP_FSAT_POS, float_type(4, 1), {{float_type(4, 1), {1}}}},
        {"ldexp of 8-bit lanes", CMPBE_OP_LDEXP, f8, {{f8, {1}}, {i8, {1}}}},
        {"ldexp of binary64 lanes", CMPBE_OP_LDEXP, f64, {{f64, {0x3ff0000000000000ull}}, {i64, {1}}}},
        {"ldexp_rtz of binary64 lanes", CMPBE_OP_LDEXP_RTZ, f64, {{f64, {0x3ff0000000000000ull}}, {i64, {1}}}},
        {"dot with a binary64 result", CMPBE_OP_DOT, f64, {{f64x2, {0, 0}}, {f64x2, {0, 0}}}},
        {"dot of 8-bit lanes", CMPBE_OP_DOT, f8, {{f8, {1}}, {f8, {1}}}},
        {"dot of more terms than a constant holds",
         CMPBE_OP_DOT,
         float_type(2, 1),
         {{float_type(2, 17), std::vector<uint64_t>(17, 0x3f800000u)},
          {float_type(2, 17), std::vector<uint64_t>(17, 0x3f800000u)}}},
        {"exp2 of binary16 lanes", CMPBE_OP_EXP2, f16, {{f16, {0x3c00}}}},
        {"log2 of binary16 lanes", CMPBE_OP_LOG2, f16, {{f16, {0x3c00}}}},
        {"pow of binary16 lanes", CMPBE_OP_POW, f16, {{f16, {0x3c00}}, {f16, {0x3c00}}}},
        {"rsqrt of binary16 lanes", CMPBE_OP_RSQRT, f16, {{f16, {0x3c00}}}},
        {"sqrt of binary16 lanes", CMPBE_OP_SQRT, f16, {{f16, {0x3c00}}}},
        {"exp2 of binary64 lanes", CMPBE_OP_EXP2, f64, {{f64, {0}}}},
        {"log2 of binary64 lanes", CMPBE_OP_LOG2, f64, {{f64, {0}}}},
        {"pow of binary64 lanes", CMPBE_OP_POW, f64, {{f64, {0}}, {f64, {0}}}},
        {"sqrt of binary64 lanes", CMPBE_OP_SQRT, f64, {{f64, {0}}}},
        {"sqrt of 8-bit lanes", CMPBE_OP_SQRT, f8, {{f8, {0}}}},
        {"rsqrt of 8-bit lanes", CMPBE_OP_RSQRT, f8, {{f8, {0}}}},
        {"rsqrt of a class above 64 bits", CMPBE_OP_RSQRT, float_type(4, 1), {{float_type(4, 1), {1}}}},
        {"fsub, inside the opcodes with no folder",
         CMPBE_OP_FSUB,
         float_type(2, 1),
         {{float_type(2, 1), {0x3f800000u}}, {float_type(2, 1), {0x3f800000u}}}},
    };
    // A missing value here means exactly that the node came back. A null result would also give no
    // value, but fold records that as a failure of its own.
    for (const Left &c : cases)
        EXPECT_FALSE(fold(c.opcode, c.type, c.operands, 0, c.sel).has_value()) << c.what;

    // An operand that is not a constant leaves the node too.
    lir_node *a = constant(entry, i32, {1});
    // This sum has constant operands and could be folded by itself. The folder does not fold
    // operands on the way: it sees an operand that is not a constant and returns the outer node,
    // so callers have to fold operands first if they want the whole expression reduced.
    lir_node *sum = make(entry, CMPBE_OP_ADD, i32, {{i32, {1}}, {i32, {2}}}, 0);
    lir_node *outer = node(entry, CMPBE_OP_ADD, i32);
    use(outer, 0, a);
    use(outer, 1, sum);
    EXPECT_EQ(lir_fold_constant_node(&context, outer), outer);
}

// ---- Differential: the folder and the evaluator on random operands

class LirFoldDiff : public LirFold {};

TEST_F(LirFoldDiff, FolderAgreesWithTheEvaluator)
{
    // The seed is fixed and the standard defines this generator's sequence exactly. The draws use
    // remainders instead of the library's distributions, whose results may differ between
    // implementations, so a failing case can be run again.
    std::mt19937_64 rng(197);
    // Evenly random 64-bit values would hardly ever produce equal lanes, divisions by zero or
    // overflow. One draw in four each goes to small values, to small negatives and to the most
    // negative value of the lane; the rest is any pattern.
    auto lane = [&rng](uint32_t size_class) -> uint64_t {
        uint64_t x = rng();
        switch (rng() % 4) {
        case 0:
            x &= 0xf; // small values, equal lanes likely
            break;
        case 1:
            x = ~(x & 0xf); // small negatives
            break;
        case 2:
            x = 1ull << (8 * lir_size_class_bytes(size_class) - 1); // the most negative value
            break;
        default:
            break;
        }
        // Cuts the value to the lane width so that it equals what the constant stores. The 64-bit
        // class is left out because its mask would need a shift by 64, which is undefined.
        return size_class == 3 ? x : x & ((1ull << (8 * lir_size_class_bytes(size_class))) - 1);
    };
    auto vec = [&](uint32_t size_class, uint32_t n) {
        std::vector<uint64_t> v;
        for (uint32_t i = 0; i < n; i++)
            v.push_back(lane(size_class));
        return v;
    };
    // These opcodes all start with two operands of the node's type. The switch further down
    // reshapes the ones that need something else: one operand, three, an index or a selector. The
    // count of 34 enters the total checked at the end, so a new opcode has to change it there.
    const uint32_t binary[] = {
        CMPBE_OP_ADD,        CMPBE_OP_SUB,        CMPBE_OP_MUL,      CMPBE_OP_SDIV,     CMPBE_OP_UDIV,
        CMPBE_OP_BITCMP_ALL, CMPBE_OP_BITCMP_ANY, CMPBE_OP_ICMP_ALL, CMPBE_OP_ICMP_ANY, CMPBE_OP_SMAX,
        CMPBE_OP_SMIN,       CMPBE_OP_UMAX,       CMPBE_OP_UMIN,     CMPBE_OP_ASHR,     CMPBE_OP_LSHR,
        CMPBE_OP_SHL,        CMPBE_OP_CLS,        CMPBE_OP_CLZ,      CMPBE_OP_POPCOUNT, CMPBE_OP_SCLAMP,
        CMPBE_OP_EXTRACT,    CMPBE_OP_SWIZZLE,    CMPBE_OP_COMBINE,  CMPBE_OP_AND,      CMPBE_OP_ANDNOT,
        CMPBE_OP_NAND,       CMPBE_OP_NOR,        CMPBE_OP_OR,       CMPBE_OP_ORNOT,    CMPBE_OP_XNOR,
        CMPBE_OP_XOR,        CMPBE_OP_BITCMP,     CMPBE_OP_ICMP,     CMPBE_OP_SELECT};
    const uint32_t unary[] = {CMPBE_OP_FNEG,        CMPBE_OP_BOOL_WIDEN,  CMPBE_OP_BOOL_TO_INT, CMPBE_OP_TRUNC,
                              CMPBE_OP_NARROW_HIGH, CMPBE_OP_SNARROW_SAT, CMPBE_OP_UNARROW_SAT, CMPBE_OP_WIDEN_HIGH,
                              CMPBE_OP_INT_TO_BOOL, CMPBE_OP_SEXT,        CMPBE_OP_ZEXT,        CMPBE_OP_BOOL_NARROW};
    // The totals catch a comparison that quietly does not happen. The conversion loop skips pairs
    // that one side does not define, and without a count it would also pass if nothing folded.
    uint64_t compared = 0, converted = 0, cast = 0;
    for (int round = 0; round < 40; round++) {
        for (uint32_t opcode : binary)
            for (uint32_t c = 0; c < 4; c++) {
                // One to sixteen lanes. Sixteen 64-bit lanes fill the 128-byte buffer of constant
                // exactly.
                uint32_t n = 1 + static_cast<uint32_t>(rng() % 16);
                lir_type t = int_type(c, n);
                Operands ops = {{t, vec(c, n)}, {t, vec(c, n)}};
                if (rng() % 3 == 0)
                    ops[1].second = ops[0].second; // equal vectors decide the all forms
                // Covers 0 to 12: both kinds of BITCMP flag, the signed and unsigned comparison
                // codes, and some values past them that fall into the default relation.
                uint32_t imm = static_cast<uint32_t>(rng() % 13);
                std::vector<int> sel;
                switch (opcode) {
                case CMPBE_OP_CLS:
                case CMPBE_OP_CLZ:
                case CMPBE_OP_POPCOUNT:
                    // The bit counts take a single operand, so the second vector drawn above is
                    // dropped.
                    ops.pop_back();
                    break;
                case CMPBE_OP_SMAX:
                case CMPBE_OP_SMIN:
                case CMPBE_OP_UMAX:
                case CMPBE_OP_UMIN:
                    if (rng() % 3 == 0)
                        ops[1] = {int_type(c, 1), vec(c, 1)}; // a one-lane bound
                    break;
                case CMPBE_OP_SCLAMP:
                case CMPBE_OP_SELECT:
                    // A third operand of the node's type. For the clamp it is the high bound,
                    // drawn independently, so the bounds are crossed in many cases. For the select
                    // it is the mask, and arbitrary bits in it check that the mixing is done per
                    // bit.
                    ops.push_back({t, vec(c, n)});
                    break;
                case CMPBE_OP_EXTRACT: {
                    // One result lane; the index at the result's width.
                    t = int_type(c, 1);
                    // Indices below 40 go past the sixteen possible lanes, so both sides have to
                    // wrap them. A third of the draws take a value from lane instead, which brings
                    // in the most negative pattern and tests that the index is read as unsigned.
                    uint64_t index = rng() % 3 == 0 ? lane(c) : rng() % 40;
                    ops[1] = {t, {index}};
                    break;
                }
                case CMPBE_OP_SWIZZLE: {
                    // n result lanes from m operand lanes; now and then an
                    // identity.
                    uint32_t m = rng() % 2 == 0 ? n : 1 + static_cast<uint32_t>(rng() % 16);
                    // The operand's lane count is m while the result keeps n, so swizzles that
                    // shrink and grow the vector are both drawn.
                    ops = {{int_type(c, m), vec(c, m)}};
                    // One entry in four is unused. Of the rest, one in three keeps its lane and
                    // the others read any lane below m. No selector reaches m, so the folder never
                    // declines and the fatal checks below can demand a value.
                    for (uint32_t i = 0; i < n; i++)
                        sel.push_back(rng() % 4 == 0   ? -1
                                      : rng() % 3 == 0 ? static_cast<int>(i % m)
                                                       : static_cast<int>(rng() % m));
                    break;
                }
                case CMPBE_OP_COMBINE: {
                    // One to four operands, with each selector below their count. Unused entries
                    // are not drawn, because the folder leaves a combine that has one.
                    uint32_t k = 1 + static_cast<uint32_t>(rng() % 4);
                    ops.clear();
                    for (uint32_t j = 0; j < k; j++)
                        ops.push_back({t, vec(c, n)});
                    for (uint32_t i = 0; i < n; i++)
                        sel.push_back(static_cast<int>(rng() % k));
                    break;
                }
                default:
                    break;
                }
                auto folded = fold(opcode, t, ops, imm, sel);
                auto evaluated = eval(opcode, t, ops, imm, sel);
                // Both sides must produce a value for every drawn case. This makes the loop
                // stricter than the conversion loop that follows, where a pair may be left open.
                ASSERT_TRUE(folded.has_value()) << opcode << " class " << c;
                ASSERT_TRUE(evaluated.has_value()) << opcode << " class " << c;
                EXPECT_EQ(*folded, *evaluated) << "opcode " << opcode << " class " << c << " imm " << imm;
                compared++;
            }
        for (uint32_t opcode : unary)
            for (uint32_t from = 0; from < 4; from++)
                for (uint32_t to = 0; to < 4; to++) {
                    // Negation needs equal types on both sides and has no 8-bit format, which
                    // leaves three of the sixteen width pairs.
                    if (opcode == CMPBE_OP_FNEG && (from != to || from == 0))
                        continue;
                    uint32_t n = 1 + static_cast<uint32_t>(rng() % 16);
                    lir_type t = opcode == CMPBE_OP_FNEG ? float_type(to, n) : int_type(to, n);
                    lir_type s = opcode == CMPBE_OP_FNEG ? float_type(from, n) : int_type(from, n);
                    Operands ops = {{s, vec(from, n)}};
                    auto folded = fold(opcode, t, ops);
                    auto evaluated = eval(opcode, t, ops, 0);
                    // Where both define a value they agree (the evaluator also
                    // computes itrunc and sat_narrow_s of pairs that do not
                    // narrow, which the folder leaves).
                    if (!folded.has_value() || !evaluated.has_value())
                        continue;
                    EXPECT_EQ(*folded, *evaluated) << "opcode " << opcode << " " << from << " to " << to;
                    converted++;
                }
        // bitcast between every two classes: the larger lanes few enough
        // that the smaller ones fit 16 lanes.
        for (uint32_t from = 0; from < 4; from++)
            for (uint32_t to = 0; to < 4; to++) {
                // Operand and result must have the same total size. The wider side gets big lanes
                // and the narrower side big * ratio: from 8 to 64 bits the ratio is 8, so big is 1
                // or 2, and 8 or 16 bytes become one or two lanes. Limiting big to 16 / ratio
                // keeps the narrower side within sixteen lanes.
                uint32_t from_bytes = lir_size_class_bytes(from), to_bytes = lir_size_class_bytes(to);
                uint32_t ratio = from_bytes > to_bytes ? from_bytes / to_bytes : to_bytes / from_bytes;
                uint32_t big = 1 + static_cast<uint32_t>(rng() % (16 / ratio));
                uint32_t from_n = from_bytes >= to_bytes ? big : big * ratio;
                uint32_t to_n = from_bytes >= to_bytes ? big * ratio : big;
                Operands ops = {{int_type(from, from_n), vec(from, from_n)}};
                auto folded = fold(CMPBE_OP_BITCAST, int_type(to, to_n), ops);
                auto evaluated = eval(CMPBE_OP_BITCAST, int_type(to, to_n), ops, 0);
                ASSERT_TRUE(folded.has_value()) << "bitcast " << from << " to " << to;
                ASSERT_TRUE(evaluated.has_value()) << "bitcast " << from << " to " << to;
                EXPECT_EQ(*folded, *evaluated) << "bitcast " << from << " to " << to;
                cast++;
            }
    }
    // 40 rounds of 34 opcodes at four widths, 5440 comparisons. The next total is 40 times 93
    // supported width pairs, 3720. Both must match exactly, so a pair that the folder or the
    // evaluator starts or stops covering changes the count and fails the test.
    EXPECT_EQ(compared, 40u * 34u * 4u);
    // fneg 3 widths, bool_widen 6 pairs, bool_to_int 16, the narrowings 6
    // each, widen_high 6, int_to_bool 16, sext 6, zext 10, bool_narrow 6.
    EXPECT_EQ(converted, 40u * (3u + 6u + 16u + 4u * 6u + 6u + 16u + 6u + 10u + 6u))
        << "width pairs one side leaves open";
    EXPECT_EQ(cast, 40u * 16u);
}

namespace {

// Counts the lane tests a reduction makes.
uint32_t g_tests_made;

// Has the signature of the lane test it wraps and so can stand in for it in the reductions. It has
// no parameter for a count, hence the global, which a test must reset before each fold it
// measures.
uint32_t counting_eq_32(uint32_t flag, uint32_t a, uint32_t b)
{
    g_tests_made++;
    return lir_fold_lane_eq_32(flag, a, b);
}

} // namespace

TEST_F(LirFold, ReductionsStopAtTheDecidingLane)
{
    const lir_type t = int_type(2, 4);
    // Tests is the exact number of lane tests allowed. An all form is decided by its first failing
    // lane and an any form by its first holding lane; otherwise all four lanes are needed.
    struct Stop {
        const char *what;
        bool all;
        std::vector<uint64_t> a, b;
        uint32_t tests;
        uint64_t answer;
    };
    const Stop cases[] = {
        {"all fails at lane 1", true, {1, 2, 3, 4}, {1, 9, 3, 4}, 2, 0},
        {"all holds, every lane tested", true, {1, 2, 3, 4}, {1, 2, 3, 4}, 4, kOnes32},
        {"any holds at lane 0", false, {1, 2, 3, 4}, {1, 9, 9, 9}, 1, kOnes32},
        {"any fails, every lane tested", false, {1, 2, 3, 4}, {5, 6, 7, 8}, 4, 0},
    };
    for (const Stop &c : cases) {
        // The node is an all form even in the rows for the any reduction. The 32-bit evaluators
        // are called directly, so the opcode plays no part in the choice between them; they need
        // the operands, the type and the immediate 0 for equality.
        lir_node *n = make(entry, CMPBE_OP_BITCMP_ALL, t, {{t, c.a}, {t, c.b}}, 0);
        g_tests_made = 0;
        lir_node *r =
            c.all ? lir_fold_cmp_all_32(&context, n, counting_eq_32) : lir_fold_cmp_any_32(&context, n, counting_eq_32);
        ASSERT_NE(r, nullptr) << c.what;
        ASSERT_NE(r, n) << c.what;
        EXPECT_EQ(g_tests_made, c.tests) << c.what;
        // Stopping early must not leave the result unfinished: the answer is in all four lanes
        // even when a single lane was tested.
        EXPECT_EQ(lanes_of(r), std::vector<uint64_t>(4, c.answer)) << c.what;
    }
}

namespace {

// A float lane of the class (1 to 3): a special value, a value near 1.0 or
// any pattern.
uint64_t float_lane(std::mt19937_64 &rng, uint32_t size_class)
{
    // The columns line up across the formats: zero, infinity, quiet NaN, signalling NaN, 1.0, the
    // smallest and largest subnormal, and the largest finite value. Column 4 must stay 1.0,
    // because the case for nearby values below starts from it. The signs are added afterwards, so
    // all the entries are positive.
    static const uint64_t kSpecials[3][8] = {
        {0x0000, 0x7c00, 0x7e00, 0x7c01, 0x3c00, 0x0001, 0x03ff, 0x7bff},
        {0, 0x7f800000u, 0x7fc00000u, 0x7f800001u, 0x3f800000u, 1, 0x007fffffu, 0x7f7fffffu},
        {0, 0x7ff0000000000000ull, 0x7ff8000000000000ull, 0x7ff0000000000001ull, 0x3ff0000000000000ull, 1,
         0x000fffffffffffffull, 0x7fefffffffffffffull}};
    uint32_t bits = 8 * lir_size_class_bytes(size_class);
    uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    uint64_t sign = rng() % 2 == 0 ? 0 : 1ull << (bits - 1);
    switch (rng() % 3) {
    case 0:
        return kSpecials[size_class - 1][rng() % 8] | sign;
    case 1:
        // Changes the low half of the bits of 1.0. That half lies within the mantissa in all three
        // formats, so the exponent is kept and the value stays between 1.0 and 1.25. Operands this
        // close give sums that cancel and products that need rounding.
        return (kSpecials[size_class - 1][4] ^ (rng() & (mask >> (bits / 2)))) | sign;
    default:
        return rng() & mask;
    }
}

// With the sign removed, the patterns above infinity are exactly the NaNs: 0x7f800000 is not one
// and 0x7f800001 is. Only classes 2 and 3 are meant here; any class but 2 is read as binary64.
bool is_nan_bits(uint64_t x, uint32_t size_class)
{
    return size_class == 2 ? (x & 0x7fffffffu) > 0x7f800000u : (x & ~(1ull << 63)) > 0x7ff0000000000000ull;
}

// The host's IEEE sum or product in round to nearest; a NaN result is
// checked by the soft-float rules instead of the host's NaN choice: a NaN
// operand comes back quietened (either one of two), otherwise the default
// NaN, which a binary64 product signs as the product.
void expect_host_result(uint64_t a, uint64_t b, uint64_t folded, uint32_t size_class, bool multiply)
{
    uint64_t quiet = size_class == 2 ? 0x00400000u : 0x0008000000000000ull;
    bool nan = false;
    uint64_t result = 0;
    if (size_class == 2) {
        // The volatile operands make the host do the arithmetic at run time instead of letting the
        // compiler evaluate it. The patterns are moved in and out with memcpy, which keeps the
        // bits and avoids reading an integer through a float pointer.
        volatile float x, y;
        float fx, fy;
        uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
        memcpy(&fx, &ua, 4);
        memcpy(&fy, &ub, 4);
        x = fx;
        y = fy;
        float r = multiply ? x * y : x + y;
        // Only a NaN differs from itself, so this needs no look at the bits.
        nan = r != r;
        uint32_t ur;
        memcpy(&ur, &r, 4);
        result = ur;
    } else {
        volatile double x, y;
        double fx, fy;
        memcpy(&fx, &a, 8);
        memcpy(&fy, &b, 8);
        x = fx;
        y = fy;
        double r = multiply ? x * y : x + y;
        nan = r != r;
        memcpy(&result, &r, 8);
    }
    const char *op = multiply ? " * " : " + ";
    if (!nan) {
        EXPECT_EQ(folded, result) << std::hex << a << op << b;
        return;
    }
    bool na = is_nan_bits(a, size_class), nb = is_nan_bits(b, size_class);
    // A default NaN arises without a NaN operand, as in infinity times zero. Binary64 products put
    // the product's sign on it: infinity times -0 is 0xfff8000000000000. Sums and binary32
    // products keep the positive pattern.
    uint64_t default_nan = size_class == 2 ? 0x7fc00000u : 0x7ff8000000000000ull;
    if (multiply && size_class == 3)
        default_nan |= (a ^ b) & 1ull << 63;
    // With two NaN operands either one is accepted, since which is kept is not the host's rule to
    // settle. With one, the folded lane must be that operand with the quiet bit set: 0x7f800001
    // must come back as 0x7fc00001.
    if (na && nb)
        EXPECT_TRUE(folded == (a | quiet) || folded == (b | quiet)) << std::hex << a << op << b;
    else if (na || nb)
        EXPECT_EQ(folded, (na ? a : b) | quiet) << std::hex << a << op << b;
    else
        EXPECT_EQ(folded, default_nan) << std::hex << a << op << b;
}

} // namespace

TEST_F(LirFoldDiff, FloatFolderAgreesWithTheEvaluatorAndTheHost)
{
    std::mt19937_64 rng(199);
    const uint32_t opcodes[] = {CMPBE_OP_FADD, CMPBE_OP_FMAX, CMPBE_OP_FMAX_NAN, CMPBE_OP_FMIN,     CMPBE_OP_FABS,
                                CMPBE_OP_RCP,  CMPBE_OP_FCMP, CMPBE_OP_FCMP_ALL, CMPBE_OP_FCMP_ANY, CMPBE_OP_TEX_162};
    uint64_t compared = 0, summed = 0;
    for (int round = 0; round < 60; round++)
        for (uint32_t opcode : opcodes)
            for (uint32_t c = 1; c < 4; c++) {
                uint32_t n = 1 + static_cast<uint32_t>(rng() % 16);
                lir_type t = float_type(c, n);
                Operands ops = {{t, {}}};
                // Three opcodes take one operand, the rest two. The comparisons differ again:
                // their result is a boolean of the operands' width, and they alone read the
                // immediate.
                bool unary = opcode == CMPBE_OP_FABS || opcode == CMPBE_OP_RCP || opcode == CMPBE_OP_TEX_162;
                bool compare = opcode == CMPBE_OP_FCMP || opcode == CMPBE_OP_FCMP_ALL || opcode == CMPBE_OP_FCMP_ANY;
                if (!unary)
                    ops.push_back({t, {}});
                for (auto &o : ops)
                    for (uint32_t i = 0; i < n; i++)
                        o.second.push_back(float_lane(rng, c));
                if (!unary && rng() % 4 == 0)
                    ops[1].second = ops[0].second; // ties and equal NaNs
                // Draws 9 to 16, that is the six defined relations and one value on each side,
                // which both act as less.
                uint32_t imm = compare ? 9 + static_cast<uint32_t>(rng() % 8) : 0;
                lir_type result = compare ? lir_type_make(LIR_TYPE_KIND_BOOL, c, n) : t;
                auto folded = fold(opcode, result, ops, imm);
                auto evaluated = eval(opcode, result, ops, imm);
                ASSERT_TRUE(folded.has_value()) << opcode << " class " << c;
                ASSERT_TRUE(evaluated.has_value()) << opcode << " class " << c;
                EXPECT_EQ(*folded, *evaluated) << "opcode " << opcode << " class " << c << " imm " << imm;
                compared++;
                // Only binary32 and binary64 are compared with the host, which has float and
                // double for them. Binary16 sums are checked against the evaluator alone.
                if (opcode == CMPBE_OP_FADD && c >= 2) {
                    for (uint32_t i = 0; i < n; i++)
                        expect_host_result(ops[0].second[i], ops[1].second[i], (*folded)[i], c, false);
                    summed++;
                }
            }
    // 60 rounds of ten opcodes in three formats, 1800 vectors. Every one must have been compared,
    // since both sides define all of these combinations.
    EXPECT_EQ(compared, 60u * 10u * 3u);
    EXPECT_EQ(summed, 60u * 2u);
}

TEST_F(LirFoldDiff, ConversionFoldersAgreeWithTheEvaluator)
{
    std::mt19937_64 rng(201);
    const uint32_t opcodes[] = {CMPBE_OP_FEXT,          CMPBE_OP_FTRUNC,        CMPBE_OP_BOOL_TO_FLOAT,
                                CMPBE_OP_FLOAT_TO_BOOL, CMPBE_OP_FLOAT_TO_SINT, CMPBE_OP_FLOAT_TO_UINT,
                                CMPBE_OP_SINT_TO_FLOAT, CMPBE_OP_UINT_TO_FLOAT};
    // Counted per opcode, because one total could hide a conversion that never folds behind the
    // others.
    std::map<uint32_t, uint64_t> compared;
    // Compares only where both sides give a value. The loops below simply draw all sixteen width
    // pairs, and the pairs an opcode does not support drop out here.
    auto compare = [&](uint32_t opcode, lir_type result, const Operands &ops, uint32_t imm) {
        auto folded = fold(opcode, result, ops, imm);
        auto evaluated = eval(opcode, result, ops, imm);
        if (!folded.has_value() || !evaluated.has_value())
            return;
        EXPECT_EQ(*folded, *evaluated) << "opcode " << opcode << " imm " << imm;
        compared[opcode]++;
    };
    for (int round = 0; round < 30; round++)
        for (uint32_t opcode : opcodes)
            for (uint32_t from = 0; from < 4; from++)
                for (uint32_t to = 0; to < 4; to++) {
                    uint32_t n = 1 + static_cast<uint32_t>(rng() % 16);
                    // The three opcodes named are the ones that read booleans or integers; the
                    // other five read floats.
                    bool float_source = opcode != CMPBE_OP_BOOL_TO_FLOAT && opcode != CMPBE_OP_SINT_TO_FLOAT &&
                                        opcode != CMPBE_OP_UINT_TO_FLOAT;
                    std::vector<uint64_t> lanes;
                    for (uint32_t i = 0; i < n; i++) {
                        // float_lane has no 8-bit row, so sources of class 0 get plain random bits
                        // whatever their kind. The next line cuts the value to the lane, with the
                        // 64-bit class left out of the shift.
                        uint64_t x = from != 0 && float_source ? float_lane(rng, from) : rng();
                        lanes.push_back(from == 3 ? x : x & ((1ull << (8 * lir_size_class_bytes(from))) - 1));
                    }
                    lir_type source = float_source ? float_type(from, n) : int_type(from, n);
                    // Widening and narrowing between floats have a float on both sides, the tests
                    // for zero and the integer conversions just on the source side.
                    bool float_result = !float_source || opcode == CMPBE_OP_FEXT || opcode == CMPBE_OP_FTRUNC;
                    lir_type result = float_result ? float_type(to, n) : int_type(to, n);
                    // Immediates 0 to 5 cover the four rounding modes and two values beyond them.
                    // Opcodes without a rounding choice get one too, so both sides must treat it
                    // alike.
                    compare(opcode, result, {{source, lanes}}, static_cast<uint32_t>(rng() % 6));
                }
    // Every binary16 pattern through the widening and the test for zero.
    for (uint32_t base = 0; base < 0x10000; base += 16) {
        std::vector<uint64_t> lanes;
        for (uint32_t i = 0; i < 16; i++)
            lanes.push_back(base + i);
        compare(CMPBE_OP_FEXT, float_type(2, 16), {{float_type(1, 16), lanes}}, 0);
        compare(CMPBE_OP_FLOAT_TO_BOOL, int_type(1, 16), {{float_type(1, 16), lanes}}, 0);
    }
    // An opcode gains at most one comparison per round for each width pair, and there are 30
    // rounds. More than 30 therefore means that at least two pairs were compared.
    for (uint32_t opcode : opcodes)
        EXPECT_GT(compared[opcode], 30u) << "opcode " << opcode << " was compared too rarely";
    // The 65536 binary16 patterns go sixteen at a time, which makes 4096 vectors. Reaching that
    // number shows that none of the batches was skipped as unsupported.
    EXPECT_GE(compared[CMPBE_OP_FEXT], 4096u);
    EXPECT_GE(compared[CMPBE_OP_FLOAT_TO_BOOL], 4096u);
}

// ---- Float multiply, dot product, roundings, scaling, clamps and the
// special functions

namespace {

// binary32 patterns of the cases below.
const uint64_t kOne = 0x3f800000u, kMinusOne = 0xbf800000u, kTwo = 0x40000000u, kMinusTwo = 0xc0000000u;
const uint64_t kThree = 0x40400000u, kMinusThree = 0xc0400000u, kHalf = 0x3f000000u, kMinusHalf = 0xbf000000u;
const uint64_t kTwoAndHalf = 0x40200000u, kMinusTwoAndHalf = 0xc0200000u;
const uint64_t kPlusZero = 0, kMinusZero = 0x80000000u, kPlusInf = 0x7f800000u, kMinusInf = 0xff800000u;
// The first two differ in the quiet bit alone, so an operation that passes a NaN on turns
// kSignalling into kQuietened. The default NaN has an empty payload and marks a result that came
// from no NaN operand.
const uint64_t kSignalling = 0x7f800001u, kQuietened = 0x7fc00001u, kDefaultNan = 0x7fc00000u;
// binary64 patterns.
const uint64_t kOne64 = 0x3ff0000000000000ull, kTwo64 = 0x4000000000000000ull, kInf64 = 0x7ff0000000000000ull;
// Combined with the patterns above to negate them, as in kOne64 | kSign64, and used alone as -0.
const uint64_t kSign64 = 1ull << 63;

} // namespace

TEST_F(LirFold, FloatMultiplyAndDotProduct)
{
    const lir_type f32 = float_type(2, 1), f32x2 = float_type(2, 2), f32x3 = float_type(2, 3), f32x4 = float_type(2, 4);
    const lir_type f16 = float_type(1, 1), f16x2 = float_type(1, 2), f64x2 = float_type(3, 2);
    // 1 + 2^-12 squared and times 1 + 3 x 2^-12 are both halfway between
    // two binary32 values; the first rounds down to the even one, the
    // second up.
    const uint64_t a = 0x3f800800u, b = 0x3f801800u, tiny = 0x33800000u; // tiny = 2^-24
    // The dot product starts at +0 and rounds after every product and sum, so order matters.
    // Adding 2^-24 twice first gives 2^-23, and then 1.0 makes 0x3f800001; starting from 1.0 each
    // small term is a tie and is lost. The +0 start also turns a lone -0 product into +0. The sum
    // goes to lane 0, and further result lanes are zero.
    const std::vector<Case> cases = {
        {"fmul32 specials and ties to even",
         CMPBE_OP_FMUL,
         f32x4,
         {{f32x4, {kPlusInf, kSignalling, a, a}}, {f32x4, {kPlusZero, kOne, a, b}}},
         0,
         {kDefaultNan, kQuietened, 0x3f801000u, 0x3f802002u}},
        {"fmul32 of a NaN operand 1 and of signed zeros",
         CMPBE_OP_FMUL,
         f32x2,
         {{f32x2, {kTwo, kMinusZero}}, {f32x2, {0xffc00005u, kThree}}},
         0,
         {0xffc00005u, kMinusZero}},
        {"fmul32 into the subnormals, rounded once",
         CMPBE_OP_FMUL,
         f32x2,
         {{f32x2, {0x00800000u, 0x00800000u}}, {f32x2, {kHalf, 0x3fc00000u}}},
         0,
         {0x00400000u, 0x00c00000u}},
        {"fmul64: the default NaN takes the product's sign",
         CMPBE_OP_FMUL,
         f64x2,
         {{f64x2, {kInf64, 0x4008000000000000ull}}, {f64x2, {kSign64, kTwo64}}},
         0,
         {0xfff8000000000000ull, 0x4018000000000000ull}},
        {"fmul16", CMPBE_OP_FMUL, f16x2, {{f16x2, {0x4000, 0x7c00}}, {f16x2, {0x4200, 0}}}, 0, {0x4600, 0x7e00}},
        {"dot32: a term lost to ties to even",
         CMPBE_OP_DOT,
         f32,
         {{f32x2, {kOne, tiny}}, {f32x2, {kOne, kOne}}},
         0,
         {kOne}},
        {"dot32 sums in lane order, each sum rounded",
         CMPBE_OP_DOT,
         f32,
         {{f32x3, {tiny, tiny, kOne}}, {f32x3, {kOne, kOne, kOne}}},
         0,
         {0x3f800001u}},
        {"dot32 the other way round loses both terms",
         CMPBE_OP_DOT,
         f32,
         {{f32x3, {kOne, tiny, tiny}}, {f32x3, {kOne, kOne, kOne}}},
         0,
         {kOne}},
        {"dot32 of a -0 product starts from +0",
         CMPBE_OP_DOT,
         f32,
         {{f32, {kMinusZero}}, {f32, {kOne}}},
         0,
         {kPlusZero}},
        {"dot32 with two result lanes: lane 1 is +0",
         CMPBE_OP_DOT,
         f32x2,
         {{f32x2, {kMinusZero, kMinusZero}}, {f32x2, {kOne, kOne}}},
         0,
         {kPlusZero, 0}},
        {"dot32 of infinity times zero",
         CMPBE_OP_DOT,
         f32,
         {{f32x2, {kOne, kPlusInf}}, {f32x2, {kOne, kPlusZero}}},
         0,
         {kDefaultNan}},
        {"dot16", CMPBE_OP_DOT, f16, {{f16x2, {0x3c00, 0x4000}}, {f16x2, {0x4200, 0x4400}}}, 0, {0x4980}},
        {"dot16 of -0 products is +0",
         CMPBE_OP_DOT,
         f16,
         {{f16x2, {0x8000, 0x8000}}, {f16x2, {0x3c00, 0x3c00}}},
         0,
         {0}},
    };
    check(cases);
}

TEST_F(LirFold, RoundingsScalingAndClamps)
{
    const lir_type f32 = float_type(2, 1), f32x3 = float_type(2, 3), f32x4 = float_type(2, 4);
    const lir_type f16x2 = float_type(1, 2), f16x4 = float_type(1, 4), f64x2 = float_type(3, 2);
    const lir_type i32 = int_type(2, 1), i32x3 = int_type(2, 3), i16x2 = int_type(1, 2), i16x4 = int_type(1, 4);
    // 2.5, -2.5, 0.5 and -0.5 are all halfway cases, so the two roundings to nearest differ in
    // every lane: away from zero gives 3, -3, 1, -1 and to even gives 2, -2, +0, -0.
    const Operands ties = {{f32x4, {kTwoAndHalf, kMinusTwoAndHalf, kHalf, kMinusHalf}}};
    // 2^24 + 2 is large enough that binary32 has no fraction bits left there. Rounding has to hand
    // it back unchanged.
    const uint64_t minus_point_seven = 0xbf333333u, odd_integer = 0x4b800001u; // 2^24 + 2
    // -149 as a 32-bit lane. 1.5 scaled by it is one and a half times the smallest subnormal,
    // halfway between the patterns 1 and 2: toward zero gives 1, nearest with ties to even gives
    // 2.
    const uint64_t one_and_half = 0x3fc00000u, minus_149 = 0xffffff6bu;
    // Exponent lanes are signed at 32 bits but unsigned at 16: there 0xffff means 65535, so 1.0
    // overflows to infinity instead of becoming 0.5. On overflow the variant that rounds toward
    // zero stops at the largest finite value. The clamps pass a NaN on, quietened, and treat -0
    // differently: FSAT and FSAT_POS give +0, FSAT_SIGNED keeps -0.
    const std::vector<Case> cases = {
        {"round_away: ties away from zero", CMPBE_OP_ROUND, f32x4, ties, 0, {kThree, kMinusThree, kOne, kMinusOne}},
        {"round_even: ties to even", CMPBE_OP_ROUND_EVEN, f32x4, ties, 0, {kTwo, kMinusTwo, kPlusZero, kMinusZero}},
        {"trunc toward zero keeps the sign of zero",
         CMPBE_OP_ROUND_ZERO,
         f32x4,
         {{f32x4, {minus_point_seven, kTwoAndHalf, kMinusTwoAndHalf, odd_integer}}},
         0,
         {kMinusZero, kTwo, kMinusTwo, odd_integer}},
        {"ceil: -0.5 to -0, a NaN quietened",
         CMPBE_OP_CEIL,
         f32x4,
         {{f32x4, {kMinusHalf, kTwoAndHalf, kMinusTwoAndHalf, kSignalling}}},
         0,
         {kMinusZero, kThree, kMinusTwo, kQuietened}},
        {"floor: infinities and zeros stay",
         CMPBE_OP_FLOOR,
         f32x4,
         {{f32x4, {kMinusHalf, kTwoAndHalf, kMinusInf, kPlusZero}}},
         0,
         {kMinusOne, kTwo, kMinusInf, kPlusZero}},
        {"round_away16", CMPBE_OP_ROUND, f16x2, {{f16x2, {0x4100, 0xc100}}}, 0, {0x4200, 0xc200}},
        {"round_even16", CMPBE_OP_ROUND_EVEN, f16x2, {{f16x2, {0x4100, 0x3800}}}, 0, {0x4000, 0}},
        {"ceil16", CMPBE_OP_CEIL, f16x2, {{f16x2, {0xb800, 0x7c01}}}, 0, {0x8000, 0x7e01}},
        {"trunc64",
         CMPBE_OP_ROUND_ZERO,
         f64x2,
         {{f64x2, {0xbfe6666666666666ull, 0x4004000000000000ull}}},
         0,
         {kSign64, kTwo64}},
        {"floor64",
         CMPBE_OP_FLOOR,
         f64x2,
         {{f64x2, {0xbfe0000000000000ull, 0x7ff0000000000001ull}}},
         0,
         {kOne64 | kSign64, 0x7ff8000000000001ull}},
        {"ldexp_rtz to the smallest subnormal",
         CMPBE_OP_LDEXP_RTZ,
         f32,
         {{f32, {one_and_half}}, {i32, {minus_149}}},
         0,
         {1}},
        {"ldexp to twice the smallest subnormal",
         CMPBE_OP_LDEXP,
         f32,
         {{f32, {one_and_half}}, {i32, {minus_149}}},
         0,
         {2}},
        {"ldexp32 overflows to infinity",
         CMPBE_OP_LDEXP,
         f32x3,
         {{f32x3, {kOne, kOne, kMinusOne}}, {i32x3, {127, 128, 0x7fffffffu}}},
         0,
         {0x7f000000u, kPlusInf, kMinusInf}},
        {"ldexp_rtz32 overflows to the largest finite value",
         CMPBE_OP_LDEXP_RTZ,
         f32x3,
         {{f32x3, {kOne, kMinusOne, kOne}}, {i32x3, {128, 128, 0x80000000u}}},
         0,
         {0x7f7fffffu, 0xff7fffffu, kPlusZero}},
        {"ldexp16: exponent lanes are unsigned",
         CMPBE_OP_LDEXP,
         f16x4,
         {{f16x4, {0x3c00, 0x3c00, 0xbc00, 0x3c00}}, {i16x4, {16, 0xffff, 0xffff, 0x8000}}},
         0,
         {0x7c00, 0x7c00, 0xfc00, 0x7c00}},
        {"ldexp16 of zero by 65535",
         CMPBE_OP_LDEXP,
         f16x2,
         {{f16x2, {0, 0x8000}}, {i16x2, {0xffff, 0xffff}}},
         0,
         {0, 0x8000}},
        {"ldexp_rtz16 overflows to 65504",
         CMPBE_OP_LDEXP_RTZ,
         f16x2,
         {{f16x2, {0x3c00, 0x3c00}}, {i16x2, {16, 0xffff}}},
         0,
         {0x7bff, 0x7bff}},
        {"fsat_pos: -0 gives +0, a NaN itself quietened",
         CMPBE_OP_FSAT_POS,
         f32x4,
         {{f32x4, {kMinusZero, kSignalling, 0xc0a00000u, kTwo}}},
         0,
         {kPlusZero, kQuietened, kPlusZero, kTwo}},
        {"fsat to [0, 1]",
         CMPBE_OP_FSAT,
         f32x4,
         {{f32x4, {kTwo, kMinusZero, kHalf, 0xffc00001u}}},
         0,
         {kOne, kPlusZero, kHalf, 0xffc00001u}},
        {"fsat_signed to [-1, 1] keeps -0",
         CMPBE_OP_FSAT_SIGNED,
         f32x4,
         {{f32x4, {kMinusThree, kThree, kMinusZero, kMinusHalf}}},
         0,
         {kMinusOne, kOne, kMinusZero, kMinusHalf}},
        {"fsat16", CMPBE_OP_FSAT, f16x2, {{f16x2, {0x4000, 0x8000}}}, 0, {0x3c00, 0}},
        {"fsat_signed16", CMPBE_OP_FSAT_SIGNED, f16x2, {{f16x2, {0xc200, 0x7c01}}}, 0, {0xbc00, 0x7e01}},
        {"fsat_pos16", CMPBE_OP_FSAT_POS, f16x2, {{f16x2, {0x8000, 0xbc00}}}, 0, {0, 0}},
        {"fsat64", CMPBE_OP_FSAT, f64x2, {{f64x2, {kTwo64, kOne64 | kSign64}}}, 0, {kOne64, 0}},
        {"fsat_signed64",
         CMPBE_OP_FSAT_SIGNED,
         f64x2,
         {{f64x2, {0xc008000000000000ull, 0x7ff0000000000001ull}}},
         0,
         {kOne64 | kSign64, 0x7ff8000000000001ull}},
        {"fsat_pos64", CMPBE_OP_FSAT_POS, f64x2, {{f64x2, {kSign64, kInf64}}}, 0, {0, kInf64}},
    };
    check(cases);
}

namespace {

// pow as the GPU computes it: the first step's four words, then the second
// step on its first two and the 64-bit product of the last two.
uint32_t gpu_pow(uint32_t x, uint32_t y)
{
    uint32_t first[4] = {x, 0, 0, 0}, second[4] = {y, 0, 0, 0}, o[4] = {};
    sfu_eval(SFU_CODE_POW, first, second, o, 3);
    // One factor is widened before the multiplication. Multiplying two 32-bit words directly would
    // wrap and lose the high half, which the second step needs as its second word.
    uint64_t product = static_cast<uint64_t>(o[2]) * o[3];
    uint32_t again_first[4] = {o[0], o[1], 0, 0};
    uint32_t again_second[4] = {static_cast<uint32_t>(product), static_cast<uint32_t>(product >> 32), 0, 0};
    uint32_t out[4] = {};
    sfu_eval(SFU_CODE_FLUT_IT2, again_first, again_second, out, 3);
    return out[0];
}

} // namespace

TEST_F(LirFold, SpecialFunctionsAreTheGpusOwn)
{
    const lir_type f32x2 = float_type(2, 2), f32x3 = float_type(2, 3), f32x4 = float_type(2, 4);
    const lir_type f64x3 = float_type(3, 3);
    // Where the function has no ordinary value the wanted bits are the model's own: the square
    // root of -1.0 is 0x7fcc0000, not the default NaN. Exp2 of 128 is infinity and of -150 is +0.
    // The inverse square root of a zero is an infinity with the zero's sign.
    const std::vector<Case> cases = {
        {"sqrt of a negative lane is the model's NaN, zeros stay",
         CMPBE_OP_SQRT,
         f32x3,
         {{f32x3, {kMinusOne, kMinusZero, kPlusZero}}},
         0,
         {0x7fcc0000u, kMinusZero, kPlusZero}},
        {"log2 of +0", CMPBE_OP_LOG2, f32x2, {{f32x2, {kPlusZero, kPlusInf}}}, 0, {kMinusInf, kPlusInf}},
        {"exp2 out of range", CMPBE_OP_EXP2, f32x2, {{f32x2, {0x43000000u, 0xc3160000u}}}, 0, {kPlusInf, kPlusZero}},
        {"rsqrt64 of zeros and a negative lane",
         CMPBE_OP_RSQRT,
         f64x3,
         {{f64x3, {0, kSign64, kOne64 | kSign64}}},
         0,
         {kInf64, kInf64 | kSign64, 0x7ffa000000000000ull}},
    };
    check(cases);

    // pow takes the two steps with the base as it stands: a negative base
    // is not made +0.
    const std::vector<uint64_t> x = {kTwo, kMinusTwo, kPlusZero, 0x40490fdbu}, y = {kThree, kTwo, kTwo, kMinusHalf};
    auto got = fold(CMPBE_OP_POW, f32x4, {{f32x4, x}, {f32x4, y}});
    ASSERT_TRUE(got.has_value());
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ((*got)[i], gpu_pow(static_cast<uint32_t>(x[i]), static_cast<uint32_t>(y[i]))) << i;
    // Guards the comparison above against being empty for negative bases. If the base were
    // replaced by +0 on both sides the lanes would still agree, but then these two results would
    // be equal.
    EXPECT_NE((*got)[1], (*got)[2]) << "pow(-2, 2) is not pow(+0, 2)";

    // Only the one-operand codes that read input word 0 alone are taken.
    lir_node *n = make(entry, CMPBE_OP_EXP2, f32x2, {{f32x2, {kOne, kTwo}}}, 0);
    // The code argument decides here, not the node's opcode, which is EXP2 in both calls. Pow
    // needs two operands, so asking for it hands the node back, while EXP2 folds the same node
    // into a new constant.
    EXPECT_EQ(lir_fold_sfu_unary(&context, n, SFU_CODE_POW), n);
    lir_node *folded = lir_fold_sfu_unary(&context, n, SFU_CODE_EXP2);
    ASSERT_NE(folded, nullptr);
    EXPECT_NE(folded, n);
}

TEST_F(LirFold, Binary32InverseSquareRootFailsWithItsConstant)
{
    // With the constant failing the fold answers NULL, its one target
    // model released (the sanitizer builds' leak checker sees it).
    const lir_type f32x16 = float_type(2, 16);
    lir_node *n = make(entry, CMPBE_OP_RSQRT, f32x16, {{f32x16, std::vector<uint64_t>(16, kTwo)}}, 0);
    // A successful fold first shows that this node is one the folder takes. Without it, a null
    // result later on would say nothing about the path that builds the target model.
    lir_node *first = lir_fold_constant_node(&context, n);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, n);
    allocator.alloc = [](uint32_t) -> void * { return nullptr; };
    // The loop starts from a non-null value and repeats because memory already held can still
    // serve some constants. Each pass builds a target model again, so a model that is not released
    // on one of the paths would add up.
    lir_node *failed = n;
    for (int i = 0; i < 1000000 && failed != nullptr; i++)
        failed = lir_fold_constant_node(&context, n);
    EXPECT_EQ(failed, nullptr);
    allocator.alloc = lir_test::test_alloc;
}

TEST_F(LirFoldDiff, FloatMathFoldersAgreeWithTheEvaluatorAndTheHost)
{
    std::mt19937_64 rng(202);
    const uint32_t unary[] = {CMPBE_OP_CEIL,       CMPBE_OP_FLOOR, CMPBE_OP_ROUND_EVEN, CMPBE_OP_ROUND,
                              CMPBE_OP_ROUND_ZERO, CMPBE_OP_FSAT,  CMPBE_OP_FSAT_POS,   CMPBE_OP_FSAT_SIGNED,
                              CMPBE_OP_EXP2,       CMPBE_OP_LOG2,  CMPBE_OP_SQRT,       CMPBE_OP_RSQRT};
    const uint32_t binary[] = {CMPBE_OP_FMUL, CMPBE_OP_DOT, CMPBE_OP_POW, CMPBE_OP_LDEXP, CMPBE_OP_LDEXP_RTZ};
    // One list with the one-operand opcodes in front. Which group an opcode belongs to is looked
    // up again inside the loop.
    std::vector<uint32_t> opcodes(std::begin(unary), std::end(unary));
    opcodes.insert(opcodes.end(), std::begin(binary), std::end(binary));
    std::map<uint32_t, uint64_t> compared;
    uint64_t multiplied = 0, unsigned_exponents = 0;
    for (int round = 0; round < 40; round++) {
        // Both sides read the target: its two reciprocal square roots.
        set_feature(HWFEAT_FAMILY_DROVANE, rng() % 2 == 0);
        // Together with the call before it this draws one of four targets per round. The draw is
        // made before any fold or evaluation of the round, so both sides work for the same target.
        set_feature(48, rng() % 2 == 0);
        for (uint32_t opcode : opcodes)
            for (uint32_t c = 1; c < 4; c++) {
                uint32_t n = 1 + static_cast<uint32_t>(rng() % 16);
                lir_type t = float_type(c, n);
                bool two = std::find(std::begin(binary), std::end(binary), opcode) != std::end(binary);
                bool ldexp = opcode == CMPBE_OP_LDEXP || opcode == CMPBE_OP_LDEXP_RTZ;
                // The dot product's terms are its operands' lanes, their
                // count independent of the result's.
                uint32_t m = opcode == CMPBE_OP_DOT ? 1 + static_cast<uint32_t>(rng() % 16) : n;
                Operands ops = {{float_type(c, m), {}}};
                for (uint32_t i = 0; i < m; i++)
                    ops[0].second.push_back(float_lane(rng, c));
                if (two && !ldexp) {
                    ops.push_back({float_type(c, m), {}});
                    for (uint32_t i = 0; i < m; i++)
                        ops[1].second.push_back(float_lane(rng, c));
                } else if (ldexp) {
                    // Small exponents both ways, the extremes and any
                    // pattern of the lane width.
                    uint32_t bits = 8 * lir_size_class_bytes(c);
                    uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
                    // The exponents are integer lanes of the same width as the scaled floats.
                    ops.push_back({int_type(c, n), {}});
                    for (uint32_t i = 0; i < n; i++) {
                        // One exponent in three stays any pattern, which mostly overflows or
                        // underflows. The others fall between -40 and 40; the signed cast allows
                        // the negative ones and the mask then cuts them to the lane. In a 16-bit
                        // lane -40 is stored as 0xffd8, which the folder reads as 65496.
                        uint64_t e = rng();
                        if (rng() % 3 != 0)
                            e = static_cast<uint64_t>(static_cast<int64_t>(e % 81) - 40);
                        ops[1].second.push_back(e & mask);
                    }
                }
                auto folded = fold(opcode, t, ops);
                auto evaluated = eval(opcode, t, ops, 0);
                // Support itself has to agree: a format that one side computes and the other
                // leaves is a failure here, where the integer conversions above only skip it. When
                // both leave it, the loop goes on without counting.
                EXPECT_EQ(folded.has_value(), evaluated.has_value()) << "opcode " << opcode << " class " << c;
                if (!folded.has_value() || !evaluated.has_value())
                    continue;
                compared[opcode]++;
                for (uint32_t i = 0; i < n; i++) {
                    // The evaluator reads a binary16 exponent lane signed,
                    // the folder unsigned: above 0x7fff the folder's lane
                    // is the soft-float scaling by the unsigned count.
                    if (ldexp && c == 1 && ops[1].second[i] >= 0x8000) {
                        // Mode 2 rounds toward zero and mode 3 to nearest, the same numbers as the
                        // immediates of the float narrowing.
                        softfloat_round_mode mode = opcode == CMPBE_OP_LDEXP_RTZ ? 2 : 3;
                        EXPECT_EQ((*folded)[i], softfloat_f16_ldexp(static_cast<uint32_t>(ops[0].second[i]),
                                                                    static_cast<int32_t>(ops[1].second[i]), mode))
                            << std::hex << ops[0].second[i] << " scaled by " << ops[1].second[i];
                        // Counted so that the final check can show that this branch was taken
                        // often enough to mean something.
                        unsigned_exponents++;
                        continue;
                    }
                    EXPECT_EQ((*folded)[i], (*evaluated)[i]) << "opcode " << opcode << " class " << c << " lane " << i
                                                             << std::hex << " of " << ops[0].second[i];
                }
                // As with the sums, just binary32 and binary64 products can be checked against the
                // host. The last argument selects multiplication and with it the signed default
                // NaN of binary64.
                if (opcode == CMPBE_OP_FMUL && c >= 2) {
                    for (uint32_t i = 0; i < n; i++)
                        expect_host_result(ops[0].second[i], ops[1].second[i], (*folded)[i], c, true);
                    multiplied++;
                }
            }
    }
    // At least one comparison per round for every opcode, which holds as soon as one format is
    // supported. The exact counts below say how many formats each opcode folds: 40 for each.
    for (uint32_t opcode : opcodes)
        EXPECT_GE(compared[opcode], 40u) << "opcode " << opcode << " was compared too rarely";
    // Three formats: multiply, roundings and clamps; binary16 and 32: dot and
    // the scalings; binary32 only: the special functions but the binary64
    // inverse square root.
    for (uint32_t opcode : {CMPBE_OP_FMUL, CMPBE_OP_CEIL, CMPBE_OP_FSAT_SIGNED})
        EXPECT_EQ(compared[opcode], 120u) << opcode;
    for (uint32_t opcode : {CMPBE_OP_DOT, CMPBE_OP_LDEXP, CMPBE_OP_LDEXP_RTZ})
        EXPECT_EQ(compared[opcode], 80u) << opcode;
    // 80 and not 40, because the inverse square root folds for binary64 as well as binary32, while
    // the square root folds for binary32 alone.
    EXPECT_EQ(compared[CMPBE_OP_RSQRT], 80u);
    for (uint32_t opcode : {CMPBE_OP_EXP2, CMPBE_OP_LOG2, CMPBE_OP_SQRT, CMPBE_OP_POW})
        EXPECT_EQ(compared[opcode], 40u) << opcode;
    EXPECT_EQ(multiplied, 80u);
    EXPECT_GT(unsigned_exponents, 20u);
}
