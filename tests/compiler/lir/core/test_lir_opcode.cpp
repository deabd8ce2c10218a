// The operation code table, condition codes, opcode classes and the clamp
// builders.

#include "tests/compiler/lir/lir_test_ir.h"

#include <math.h>
#include <string.h>

#include <initializer_list>
#include <map>
#include <string>

#include "compiler/lir/core/vexa_lir_clamp.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_opclass.h"

namespace {

using lir_test::IrTest;

// Codes from a list of single codes and {first, last} ranges.
std::set<uint32_t> codes(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges)
{
    // Both ends of a range are included and duplicates merge, so {51, 52} with one(54) gives 51,
    // 52 and 54. A range whose first exceeds its last adds nothing.
    std::set<uint32_t> out;
    for (auto r : ranges)
        for (uint32_t c = r.first; c <= r.second; c++)
            out.insert(c);
    return out;
}

// Writes a single code as the range {c, c}, so that it can stand in the same list as real ranges.
std::pair<uint32_t, uint32_t> one(uint32_t c)
{
    return {c, c};
}

// Walks every code through name, info and token and back. Code 0 has token 291, so 290 is the last
// token below the table and 291 + 236 the first one past it.
TEST(LirOpcode, EveryCodeHasItsNameAndToken)
{
    std::set<std::string> names;
    for (uint32_t c = 0; c < LIR_OPCODE_COUNT; c++) {
        const char *name = lir_opcode_name(c);
        ASSERT_NE(name, nullptr) << c;
        EXPECT_EQ(strncmp(name, "CMPBE_OP_", 9), 0) << name;
        EXPECT_TRUE(names.insert(name).second) << "name twice: " << name;
        EXPECT_EQ(lir_opcode_get_info(c)->name, name);
        // Starts at a value that is no opcode, so a lookup that returns true without storing a
        // code fails the comparison that follows.
        uint32_t back = 999;
        EXPECT_TRUE(lir_opcode_from_token(lir_opcode_token(c), &back));
        EXPECT_EQ(back, c);
    }
    EXPECT_EQ(lir_opcode_name(LIR_OPCODE_COUNT), nullptr);
    EXPECT_EQ(lir_opcode_get_info(LIR_OPCODE_COUNT), nullptr);
    // Failed lookups must leave the output alone: the 7 stored here has to survive all five
    // rejected tokens.
    uint32_t code = 7;
    for (uint32_t token : {291u + 236u, 290u, 0u, 0xffffffffu, 1000u})
        EXPECT_FALSE(lir_opcode_from_token(token, &code)) << token;
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(lir_opcode_token(CMPBE_OP_ADD), 291u);

    // Ties names to fixed numbers. The loop above checks only the prefix, uniqueness and the round
    // trip, so two swapped names would pass it unnoticed.
    const std::map<uint32_t, std::string> spots = {
        {0, "CMPBE_OP_ADD"},          {17, "CMPBE_OP_ANY"},         {31, "CMPBE_OP_BITCAST"},
        {59, "CMPBE_OP_PHI"},         {60, "CMPBE_OP_UNDEF"},       {117, "CMPBE_OP_FMAX"},
        {118, "CMPBE_OP_FMAX_NAN"},   {151, "CMPBE_OP_DOT_TARGET"}, {188, "CMPBE_OP_INPUT_LOAD_F"},
        {197, "CMPBE_OP_LOAD"},       {207, "CMPBE_OP_STORE"},      {219, "CMPBE_OP_FSAT_SIGNED"},
        {229, "CMPBE_OP_TERM_VALUE"}, {235, "CMPBE_OP_STORE_235"}};
    for (const auto &s : spots)
        EXPECT_EQ(lir_opcode_name(s.first), s.second);
    EXPECT_EQ(CMPBE_OP_STORE_235, 235u);
    EXPECT_EQ(CMPBE_OP_TEX_165, 165u);
}

TEST(LirOpcode, OperandsAndPayloadKinds)
{
    // The codes without operands: payload-only nodes and the values the GPU
    // supplies.
    const std::set<uint32_t> none = codes({{51, 52},
                                           one(54),
                                           one(56),
                                           one(58),
                                           one(60),
                                           {71, 73},
                                           {75, 79},
                                           one(81),
                                           {168, 170},
                                           {220, 222},
                                           {230, 231}});
    // Comparing two truth values checks both directions: a listed code must have no operands, and
    // an unlisted one must have some. Variadic codes such as the phi (59) are unlisted, so
    // LIR_VARIADIC has to differ from 0.
    for (uint32_t c = 0; c < LIR_OPCODE_COUNT; c++)
        EXPECT_EQ(lir_opcode_get_info(c)->operands == 0, none.count(c) == 1) << c;
    const std::map<uint32_t, uint32_t> counts = {{CMPBE_OP_FNEG, 1},
                                                 {CMPBE_OP_ADD, 2},
                                                 {CMPBE_OP_FMA, 3},
                                                 {CMPBE_OP_SELECT, 3},
                                                 {CMPBE_OP_INSERT, 3},
                                                 {CMPBE_OP_TEX_162, 1},
                                                 {CMPBE_OP_TEX_163, 4},
                                                 {CMPBE_OP_TEX_164, 5},
                                                 {CMPBE_OP_TEX_165, 6},
                                                 {CMPBE_OP_TEX_166, 6},
                                                 {CMPBE_OP_TEX_167, 5},
                                                 {CMPBE_OP_MEM_198, 5},
                                                 {CMPBE_OP_STORE, 2},
                                                 {CMPBE_OP_LOAD, 1},
                                                 {CMPBE_OP_CALL, LIR_VARIADIC},
                                                 {CMPBE_OP_PHI, LIR_VARIADIC},
                                                 {CMPBE_OP_COMBINE, LIR_VARIADIC},
                                                 {CMPBE_OP_VALUE_LIST_227, LIR_VARIADIC},
                                                 {CMPBE_OP_EFFECT_68, 4}};
    for (const auto &c : counts)
        EXPECT_EQ(lir_opcode_get_info(c.first)->operands, c.second) << lir_opcode_name(c.first);

    // Each check is an "exactly when": code 23 must carry a float condition and 24 an integer one,
    // and a condition payload on a code outside its range fails as well.
    for (uint32_t c = 0; c < LIR_OPCODE_COUNT; c++) {
        lir_opcode_payload p = lir_opcode_get_info(c)->payload;
        EXPECT_EQ(p == LIR_PAYLOAD_INT_CONDITION, c >= 24 && c <= 26) << c;
        EXPECT_EQ(p == LIR_PAYLOAD_FLOAT_CONDITION, c >= 21 && c <= 23) << c;
        EXPECT_EQ(p == LIR_PAYLOAD_BIT_CONDITION, c >= 18 && c <= 20) << c;
        // The conversions whose immediate matters: the rounding ones and 34, 37.
        bool rounding = p == LIR_PAYLOAD_ROUNDING;
        // Keeps the table and the predicate in agreement. A conversion that gains or loses a
        // rounding payload in one place but not in the other fails here.
        EXPECT_EQ(rounding || ((c == 34 || c == 37) && p == LIR_PAYLOAD_VALUE), lir_op_conversion_uses_imm(c)) << c;
        EXPECT_EQ(p == LIR_PAYLOAD_TEXTURE, c >= 162 && c <= 167) << c;
    }
    EXPECT_EQ(lir_opcode_get_info(CMPBE_OP_CONSTANT)->payload, LIR_PAYLOAD_LANES);
    EXPECT_EQ(lir_opcode_get_info(CMPBE_OP_SWIZZLE)->payload, LIR_PAYLOAD_SWIZZLE);
    EXPECT_EQ(lir_opcode_get_info(CMPBE_OP_STORE)->payload, LIR_PAYLOAD_ALIGNMENT);
    EXPECT_EQ(lir_opcode_get_info(CMPBE_OP_SYMBOL_INT_REF)->payload, LIR_PAYLOAD_SYMBOL);
}

TEST(LirOpcode, EvaluationRowsOfEveryCode)
{
    // Who evaluates what, by family and lane size class (-1: every class).
    struct Row {
        lir_eval_family family;
        // A code in this set belongs to the family in all four size classes, while a pair in the
        // next field covers one class. Code 13, for instance, is arithmetic in classes 1 and 2 and
        // goes to the dispatch family in classes 0 and 3.
        std::set<uint32_t> all;
        std::vector<std::pair<uint32_t, int>> sized;
    };
    const Row rows[] = {
        {LIR_EVAL_ARITH, {0, 1, 5, 7, 8, 11, 14, 32, 95}, {{13, 1}, {13, 2}}},
        {LIR_EVAL_SELECT, {31, 33, 34, 138, 162}, {{19, 3}, {20, 2}}},
        {LIR_EVAL_INT_WIDTH, {35, 36, 42, 43, 45, 47, 50}, {}},
        {LIR_EVAL_FLOAT_CONVERT, {37, 38, 39, 40, 48, 49}, {}},
        {LIR_EVAL_FLOAT_MINMAX, {114, 117, 118, 119, 124, 134, 135}, {}},
        {LIR_EVAL_SPECIAL, {90, 93, 94, 96}, {}},
        {LIR_EVAL_LANES, {64, 65}, {}},
        {LIR_EVAL_SHIFT, {122, 125}, {}},
        {LIR_EVAL_CORE,
         codes({one(18),
                {21, 26},
                one(62),
                {97, 100},
                {102, 105},
                one(107),
                one(126),
                one(130),
                one(136),
                one(139),
                {141, 143},
                one(147),
                one(150)}),
         {{217, 1}, {218, 2}, {219, 1}}},
        {LIR_EVAL_DISPATCH,
         {15, 41, 44, 46, 108, 109, 112, 113},
         {{13, 0},
          {13, 3},
          {19, 0},
          {19, 1},
          {19, 2},
          {20, 0},
          {20, 1},
          {20, 3},
          {217, 2},
          {217, 3},
          {218, 1},
          {218, 3},
          {219, 2},
          {219, 3}}},
        {LIR_EVAL_ACCEPT, {159, 160, 161}, {}},
    };
    uint32_t evaluated = 0;
    for (uint32_t c = 0; c < LIR_OPCODE_COUNT; c++)
        for (uint32_t cls = 0; cls < 4; cls++) {
            // A pair of code and class found in no row is expected to have no evaluator. The scan
            // does not stop at a match, so a later row would override an earlier one; keep each
            // pair in a single row. Code 19 in class 3 gives select, in class 0 dispatch.
            lir_eval_family want = LIR_EVAL_NONE;
            for (const Row &r : rows) {
                bool sized = false;
                for (auto s : r.sized)
                    sized |= s.first == c && s.second == static_cast<int>(cls);
                if (r.all.count(c) || sized)
                    want = r.family;
            }
            // Counts the matched pairs, so that the check after the loops fails if the rows match
            // nothing and every expectation was merely "none".
            evaluated += want != LIR_EVAL_NONE;
            // The widening's operand is of another class; it comes below.
            if (c != CMPBE_OP_FEXT) {
                EXPECT_EQ(int(lir_opcode_eval_family(c, cls, cls)), int(want)) << lir_opcode_name(c) << " " << cls;
            }
            // The stored column is compared for the widening too; only the call with equal result
            // and operand classes is skipped for it.
            EXPECT_EQ(int(lir_opcode_get_info(c)->eval[cls]), int(want)) << lir_opcode_name(c) << " class " << cls;
        }
    EXPECT_GT(evaluated, 0u);
    // The widening of binary16 to binary64 is a float conversion; to
    // binary32, and binary32 to binary64, arithmetic.
    EXPECT_EQ(lir_opcode_eval_family(CMPBE_OP_FEXT, 3, 1), LIR_EVAL_FLOAT_CONVERT);
    // The second argument is the class of the result and the third that of the operand. Result
    // class 3 alone does not decide: from class 1 it is a float conversion, from class 2
    // arithmetic.
    EXPECT_EQ(lir_opcode_eval_family(CMPBE_OP_FEXT, 2, 1), LIR_EVAL_ARITH);
    EXPECT_EQ(lir_opcode_eval_family(CMPBE_OP_FEXT, 3, 2), LIR_EVAL_ARITH);
    EXPECT_EQ(lir_opcode_eval_family(CMPBE_OP_FEXT, 1, 1), LIR_EVAL_FLOAT_CONVERT) << "any other binary16 widening";
    // NOT and every code above the table report failure to the driver.
    EXPECT_EQ(lir_opcode_eval_family(CMPBE_OP_NOT, 2, 2), LIR_EVAL_NONE);
    for (uint32_t c : {220u, 235u, 236u, 1000u})
        EXPECT_EQ(lir_opcode_eval_family(c, 2, 2), LIR_EVAL_NONE) << c;
    // Size classes run from 0 to 3, so class 4 has to be turned away rather than used as an index
    // into the four entries of a code.
    EXPECT_EQ(lir_opcode_eval_family(CMPBE_OP_ADD, 4, 4), LIR_EVAL_NONE);
}

TEST(LirOpcode, ConditionCodes)
{
    // The operands are raw 64-bit lanes, and bits above the size class must not count. In class 0,
    // 0x1ff is cut to 0xff and equals 0xff; in class 2, 0x100000000 is cut to 0, so "not equal" to
    // 0 is false.
    struct IntCase {
        uint32_t code;
        uint64_t a, b;
        uint32_t size_class;
        bool want;
    } ints[] = {
        {9, 1, 0xff, 0, true},        {200, 1, 0xff, 0, true},   {9, 0xff, 1, 0, false},
        {5, 0xff, 1, 0, true},        {5, 0x7f, 0x80, 0, false}, {2, 0x8000, 0x7fff, 1, false},
        {6, 0x8000, 0x7fff, 1, true}, {0, 0x1ff, 0xff, 0, true}, {1, 0x100000000ull, 0, 2, false},
        {3, 0, ~0ull, 3, true},       {7, 0, ~0ull, 3, false},   {4, 5, 5, 2, true},
        {8, 6, 5, 2, false},          {10, 0, 1, 2, true},       {15, 1, 0, 2, false},
    };
    for (const IntCase &c : ints)
        EXPECT_EQ(lir_compare_int_lanes(c.code, c.a, c.b, c.size_class), c.want)
            << "code " << c.code << " a " << c.a << " b " << c.b << " class " << c.size_class;
    EXPECT_EQ(lir_compare_int_code(200), 9u);
    // Float conditions use the codes 10 to 15. Code 3 lies outside them and becomes 15, less-than,
    // which the lane checks on 3 and 200 below confirm; 12 lies inside and stays as it is.
    EXPECT_EQ(lir_compare_float_code(3), 15u);
    EXPECT_EQ(lir_compare_float_code(12), 12u);

    // Against a NaN only "not ordered-equal" holds, at every float size.
    const uint64_t nan[] = {0, 0x7e00, 0x7fc00000, 0x7ff8000000000000ull};
    // These arrays are indexed by size class and hold the same number in binary16, binary32 and
    // binary64. Entry 0 is only a filler, since the loop starts at class 1.
    const uint64_t one_[] = {0, 0x3c00, 0x3f800000, 0x3ff0000000000000ull};
    const uint64_t two[] = {0, 0x4000, 0x40000000, 0x4000000000000000ull};
    const uint64_t neg0[] = {0, 0x8000, 0x80000000, 0x8000000000000000ull};
    for (uint32_t cls = 1; cls <= 3; cls++) {
        for (uint32_t code = 10; code <= 15; code++) {
            // The NaN is tried on either side, because a comparison built by swapping operands or
            // negating another one could get just one side wrong.
            EXPECT_EQ(lir_compare_float_lanes(code, nan[cls], one_[cls], cls), code == 11) << code << " " << cls;
            EXPECT_EQ(lir_compare_float_lanes(code, one_[cls], nan[cls], cls), code == 11) << code << " " << cls;
        }
        // 1 against 2, one code after the other; 0 against -0.
        const bool lt[] = {false, true, false, false, true, true};
        // Both rows are indexed by code - 10 and together separate the relations. Code 12 is false
        // for 1 against 2 and true for 0 against -0, hence greater-or-equal; 13 is false for both,
        // greater; 14 is true for both, less-or-equal. Codes 11 and 15 look alike here and differ
        // only in the NaN checks above.
        const bool zero[] = {true, false, true, false, true, false};
        for (uint32_t code = 10; code <= 15; code++) {
            EXPECT_EQ(lir_compare_float_lanes(code, one_[cls], two[cls], cls), lt[code - 10]) << code;
            EXPECT_EQ(lir_compare_float_lanes(code, 0, neg0[cls], cls), zero[code - 10]) << code;
        }
        EXPECT_TRUE(lir_compare_float_lanes(3, one_[cls], two[cls], cls)) << "3 acts as less-than";
        EXPECT_FALSE(lir_compare_float_lanes(200, two[cls], one_[cls], cls));
    }
    EXPECT_FALSE(lir_compare_float_lanes(10, 0, 0, 0)) << "no 8-bit floats";
    EXPECT_TRUE(lir_compare_bit_lanes(0, 5, 5));
    EXPECT_FALSE(lir_compare_bit_lanes(1, 5, 5));
    // Code 0 asks for equal bits, and 1 for different ones. Code 77 behaves like 1, so an unknown
    // code does not fall back to equality.
    EXPECT_TRUE(lir_compare_bit_lanes(77, 5, 6));
    EXPECT_EQ(LIR_ROUND_NEAREST_EVEN, lir_rounding_mode_map(3));
    EXPECT_EQ(LIR_ROUND_TOWARD_ZERO, lir_rounding_mode_map(9));
}

class LirOpClass : public IrTest {
  protected:
    // Makes a free-standing node with every field but the opcode zero. It has no block, type or
    // operands, so it suits only predicates that look at the opcode, and it can carry numbers
    // beyond the table.
    lir_node with(uint32_t opcode)
    {
        lir_node n{};
        n.opcode = opcode;
        return n;
    }
};

TEST_F(LirOpClass, ClassEdges)
{
    // Fits predicates that take just a node. The atomic test also has an output flag and is
    // therefore called directly at the end.
    auto is = [&](bool (*pred)(const lir_node *), uint32_t opcode) {
        lir_node n = with(opcode);
        return pred(&n);
    };
    // Each class is probed on both sides of its edges: 17 and 27 lie just outside the comparisons,
    // 18 and 26 just inside.
    EXPECT_FALSE(is(lir_op_is_comparison, 17));
    EXPECT_FALSE(is(lir_op_is_comparison, 27));
    EXPECT_TRUE(is(lir_op_is_comparison, 18));
    EXPECT_TRUE(is(lir_op_is_comparison, 26));
    EXPECT_FALSE(is(lir_op_is_conversion, 31));
    EXPECT_FALSE(is(lir_op_is_conversion, 51));
    EXPECT_TRUE(is(lir_op_is_conversion, 32));
    EXPECT_TRUE(is(lir_op_is_conversion, 50));
    // The class has a hole at 195 and 196. Each code here adjoins a member tested next: 170 beside
    // 171, 195 beside 194, 196 beside 197, 217 beside 216 and 236 beside 235.
    for (uint32_t c : {195u, 196u, 217u, 170u, 236u})
        EXPECT_FALSE(is(lir_op_is_memory_access, c)) << c;
    for (uint32_t c : {171u, 194u, 197u, 216u, 232u, 235u})
        EXPECT_TRUE(is(lir_op_is_memory_access, c)) << c;
    // The codes from 236 up are no opcodes; the predicate has to answer false for them however
    // large they are.
    for (uint32_t c : {148u, 149u, 150u, 151u, 153u, 236u, 255u, 256u, 100000u})
        EXPECT_FALSE(is(lir_op_is_lanewise, c)) << c;
    for (uint32_t c : {0u, 18u, 21u, 24u, 40u, 64u, 65u, 120u, 152u, 156u, 219u})
        EXPECT_TRUE(is(lir_op_is_lanewise, c)) << c;
    EXPECT_FALSE(is(lir_op_effect_is_removable, CMPBE_OP_CALL));
    EXPECT_TRUE(is(lir_op_effect_is_removable, CMPBE_OP_STORE));
    for (uint32_t c : {27u, 28u, 29u, 66u, 70u, 168u, 169u, 206u})
        EXPECT_FALSE(is(lir_op_effect_is_removable, c)) << c;
    EXPECT_TRUE(is(lir_op_is_tile_read, 193));
    EXPECT_FALSE(is(lir_op_is_tile_read, 206));
    EXPECT_TRUE(is(lir_op_is_tile_write, 206));
    EXPECT_TRUE(is(lir_op_is_texture, 162) && is(lir_op_is_texture, 167) && !is(lir_op_is_texture, 168));
    for (uint32_t c = 0; c < 16; c++)
        EXPECT_EQ(is(lir_op_is_basic_arith, c), c != 2 && c != 6 && c != 10) << c;
    EXPECT_FALSE(is(lir_op_is_basic_arith, 16));
    // The return value says that the code belongs to the group, the flag whether it is an atomic.
    // 215 belongs with the flag false and 173 with it true. 207 does not belong, and there the
    // caller may pass no flag at all.
    bool atomic = false;
    lir_node n = with(215);
    EXPECT_TRUE(lir_op_is_atomic_or_load_store_u(&n, &atomic));
    EXPECT_FALSE(atomic);
    n = with(173);
    EXPECT_TRUE(lir_op_is_atomic_or_load_store_u(&n, &atomic));
    EXPECT_TRUE(atomic);
    n = with(207);
    EXPECT_FALSE(lir_op_is_atomic_or_load_store_u(&n, nullptr));
}

TEST_F(LirOpClass, SetsRelateAsTheirMeaningsSay)
{
    std::set<uint32_t> reads, writes, removable_read, removable_unused, simple, fam184, fam192, atomic;
    // Runs past the last opcode, 235, so that a predicate claiming a number without an opcode
    // shows up in the exact set comparisons below.
    for (uint32_t c = 0; c < 256; c++) {
        lir_node n = with(c);
        if (lir_op_reads_memory(&n))
            reads.insert(c);
        if (lir_op_writes_memory(&n))
            writes.insert(c);
        if (lir_op_is_removable_read(&n))
            removable_read.insert(c);
        if (lirp_opcode_removable_unused(c))
            removable_unused.insert(c);
        if (lir_op_is_simple_read(&n))
            simple.insert(c);
        if (lir_op_is_mem184_or_mem192_family(&n))
            fam184.insert(c);
        if (lir_op_is_mem192_family(&n))
            fam192.insert(c);
        // The flag must be tested along with the result, since the U load is accepted by the same
        // predicate without being an atomic.
        bool a = false;
        if (lir_op_is_atomic_or_load_store_u(&n, &a) && a)
            atomic.insert(c);
    }
    auto inter = [](const std::set<uint32_t> &x, const std::set<uint32_t> &y) {
        std::set<uint32_t> out;
        for (uint32_t c : x)
            if (y.count(c))
                out.insert(c);
        return out;
    };
    // Keeps what is in x but not in y, so an empty result means that x is a subset of y. The
    // argument order matters: the two removable sets are compared both ways below and differ each
    // way.
    auto minus = [](const std::set<uint32_t> &x, const std::set<uint32_t> &y) {
        std::set<uint32_t> out;
        for (uint32_t c : x)
            if (!y.count(c))
                out.insert(c);
        return out;
    };
    EXPECT_EQ(inter(reads, writes), codes({{171, 183}})) << "only the atomics read and write";
    EXPECT_EQ(atomic, codes({{171, 183}}));
    EXPECT_TRUE(minus(removable_read, reads).empty());
    EXPECT_TRUE(minus(simple, reads).empty());
    EXPECT_TRUE(minus(fam192, fam184).empty());
    EXPECT_TRUE(minus(fam192, writes).empty());
    EXPECT_EQ(minus(fam184, fam192), (std::set<uint32_t>{184, 199, 208}));
    // The unused-list set adds the sysval read, the textures and the tile
    // read to the removable reads, and lacks the U load.
    EXPECT_EQ(minus(removable_unused, removable_read), codes({one(76), {162, 167}, one(193)}));
    // With the check before it, this fixes one set in terms of the other: take the removable
    // reads, drop 215, and add 76, 162 to 167 and 193. Changing either predicate alone breaks one
    // of the two.
    EXPECT_EQ(minus(removable_read, removable_unused), (std::set<uint32_t>{215}));
    EXPECT_EQ(reads.count(195) + reads.count(196), 2u) << "reads outside the memory-access class";
    EXPECT_EQ(writes.count(206), 0u) << "the tile write is no memory write";
}

TEST_F(LirOpClass, StoresHaveASideEffectOnlyIntoSpacesSixAndSeven)
{
    // For the plain and the U store the pointer's space decides. The atomic add and the resource
    // write count even in spaces 2 and 0, whereas store 235 and the load do not count even in
    // space 6.
    struct Case {
        uint32_t opcode;
        uint32_t space;
        bool effect;
    } cases[] = {{CMPBE_OP_STORE, 6, true},      {CMPBE_OP_STORE, 7, true},      {CMPBE_OP_STORE, 2, false},
                 {CMPBE_OP_STORE, 0, false},     {CMPBE_OP_STORE_U, 6, true},    {CMPBE_OP_STORE_U, 8, false},
                 {CMPBE_OP_STORE_235, 6, false}, {CMPBE_OP_ATOMIC_ADD, 2, true}, {CMPBE_OP_RESOURCE_WRITE_S, 0, true},
                 {CMPBE_OP_LOAD, 6, false}};
    for (const Case &c : cases) {
        lir_node *ptr = node(entry, CMPBE_OP_PARAMETER, lir_type_make_pointer(3, c.space));
        lir_node *value = node(entry);
        lir_node *s = node(entry, c.opcode, 0);
        // The value goes in before the pointer, so the predicate has to find the pointer by its
        // operand index and not by the order in which the edges were added.
        use(s, 1, value);
        use(s, 0, ptr);
        EXPECT_EQ(lir_node_has_memory_side_effect(s), c.effect) << c.opcode << " space " << c.space;
    }
    lir_node *bare = node(entry, CMPBE_OP_STORE, 0);
    EXPECT_FALSE(lir_node_has_memory_side_effect(bare)) << "no pointer operand";
}

TEST_F(LirOpClass, WideTypesAndClampBuilders)
{
    // The cases close in on the limit from both sides, as lanes times lane size. Four 32-bit lanes
    // and sixteen 8-bit lanes make 128 bits and are not wide; five 32-bit lanes make 160 and three
    // 64-bit lanes 192, and both are wide. With a first argument of 0, five 32-bit lanes are not
    // wide either.
    struct Case {
        lir_type type;
        bool wide;
    } cases[] = {{0, false},
                 {lir_type_make(0, 2, 5), false},
                 {lir_type_make(4, 2, 4), false},
                 {lir_type_make(4, 2, 5), true},
                 {lir_type_make(2, 3, 3), true},
                 {lir_type_make(1, 0, 16), false}};
    for (const Case &c : cases) {
        lir_node n{};
        n.type = c.type;
        EXPECT_EQ(lir_node_type_is_wide(&n), c.wide) << c.type;
    }

    lir_block *other = block();
    const lir_type h3 = lir_type_make(4, 1, 3);
    lir_node *x = node(other, CMPBE_OP_PARAMETER, h3);
    // Makes entry the block that received the latest node. The clamp must still appear in the
    // other block, which shows that the builder places it by its operand.
    node(entry);
    lir_node *clamp = lir_build_fclamp_const(&context, x, 0.0, 1.0);
    ASSERT_NE(clamp, nullptr);
    EXPECT_EQ(clamp->opcode, CMPBE_OP_FCLAMP);
    EXPECT_EQ(clamp->type, h3);
    EXPECT_EQ(clamp->block, other);
    EXPECT_FALSE(lir_node_is_pinned(clamp));
    EXPECT_EQ(lir_node_get_operand(clamp, 0), x);
    // 0.0 and 1.0 as binary16 bits. Operand 1 is the lower bound and operand 2 the upper, and each
    // constant repeats its value in all three lanes of the clamped type.
    const uint64_t want[2] = {0x0000, 0x3c00};
    for (uint32_t i = 1; i <= 2; i++) {
        lir_node *k = lir_node_get_operand(clamp, i);
        EXPECT_EQ(k->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(k->type, h3);
        EXPECT_EQ(k->block, other);
        for (uint32_t lane = 0; lane < 3; lane++)
            EXPECT_EQ(lir_const_get_lane_bits(k, lane), want[i - 1]);
    }

    // A fresh end of the block: the maximum must come after this node both in the list and by its
    // order key, and not directly behind x.
    lir_node *last = node(other);
    lir_node *mx = lir_build_fmax_zero(&context, x);
    ASSERT_NE(mx, nullptr);
    EXPECT_EQ(mx->opcode, CMPBE_OP_FMAX);
    EXPECT_EQ(mx->type, h3);
    EXPECT_EQ(other->last_node, mx);
    EXPECT_GT(mx->order_key, last->order_key);
    EXPECT_FALSE(lir_node_is_pinned(mx));
    // Nothing uses the new node yet, so it is on the function's unused list, at the tail. It
    // leaves that state once it gets a user.
    EXPECT_EQ(mx->unused_state, LIR_UNUSED_LISTED);
    EXPECT_EQ(fn->unused_tail, mx);
    EXPECT_EQ(lir_node_get_operand(mx, 0), x);
    EXPECT_TRUE(lir_const_is_zero(lir_node_get_operand(mx, 1)));
    EXPECT_EQ(lir_node_get_operand(mx, 1)->type, h3);

    // A node without a float size class makes nothing.
    lir_node *bytes = node(other, CMPBE_OP_PARAMETER, lir_type_make(4, 0, 2));
    // Taken before the failing calls. The builders must reject the 8-bit lanes before they create
    // any bound, or a stray constant would raise the count.
    uint32_t count = other->node_count;
    EXPECT_EQ(lir_build_fmax_zero(&context, bytes), nullptr);
    EXPECT_EQ(lir_build_fclamp_const(&context, bytes, 0.0, 1.0), nullptr);
    EXPECT_EQ(other->node_count, count);
}

} // namespace
