// The operation lowering of expression nodes built by hand over LIR
// values, and the packing built-ins run in the evaluator.

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <vector>

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/essl/types/vexa_essl_symbol.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// As the cases below show, a highp float or int takes 32-bit lanes and a mediump one 16-bit lanes,
// so swapping these two changes the expected bits and types throughout.
const uint32_t highp = 3;
const uint32_t mediump = 2;

lir_type int_lanes(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, size_class, lanes);
}

lir_type float_lanes(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes);
}

// The bytes are copied rather than the pointer cast, which would break the aliasing rules.
// Comparing bits also tells -0.0 from 0.0 and lets NaNs be compared.
uint32_t f32_bits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Takes 64 bits because lane values travel as uint64_t here. The upper half is dropped before the
// copy.
float bits_f32(uint64_t bits)
{
    const uint32_t word = static_cast<uint32_t>(bits);
    float value;
    memcpy(&value, &word, sizeof value);
    return value;
}

// A float constant's cell in an expression node holds a binary64 pattern, whatever precision the
// node's type has.
uint64_t f64_bits(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The float operations the evaluator leaves to its caller: the clamp and the
// division, on binary16 and binary32 lanes.
bool float_callback(lir_node *node, void *)
{
    const uint32_t size = lir_type_get_element_size(node->type);
    const uint32_t lanes = lir_type_get_vector_width(node->type);
    // Returning false tells the evaluator that the node was not computed. Any other lane size is
    // turned down before a lane is read.
    if (size != LIR_SIZE_CLASS_16 && size != LIR_SIZE_CLASS_32)
        return false;
    lir_node *a = lir_eval_operand_view(node, 0);
    lir_node *b = lir_eval_operand_view(node, 1);
    if (a == nullptr || b == nullptr)
        return false;
    // Both arrays are filled for either size and one is stored at the end. They hold 16 lanes, so
    // the node's width must not exceed that.
    uint32_t out32[16] = {};
    uint16_t out16[16] = {};
    for (uint32_t i = 0; i < lanes; i++) {
        const uint32_t x = static_cast<uint32_t>(lir_const_get_lane_bits(a, i));
        const uint32_t y = static_cast<uint32_t>(lir_const_get_lane_bits(b, i));
        uint32_t r;
        if (node->opcode == CMPBE_OP_FCLAMP) {
            // The clamp's operands are the value, the lower bound and the upper bound, in that
            // order. The third is fetched here because the division has just two.
            lir_node *c = lir_eval_operand_view(node, 2);
            if (c == nullptr)
                return false;
            const uint32_t z = static_cast<uint32_t>(lir_const_get_lane_bits(c, i));
            const bool below = size == LIR_SIZE_CLASS_16 ? softfloat_f16_lt(x, y) : softfloat_f32_lt(x, y);
            const bool above = size == LIR_SIZE_CLASS_16 ? softfloat_f16_lt(z, x) : softfloat_f32_lt(z, x);
            // The lower bound is tested first and wins if the bounds cross. With bounds 0 and 1, a
            // value of 1.5 is not below 0, but 1 is below 1.5, so the upper bound is taken. A
            // value equal to a bound passes through, so -0.0 against a lower bound of 0.0 keeps
            // its sign.
            r = below ? y : above ? z : x;
        } else if (node->opcode == CMPBE_OP_FDIV && size == LIR_SIZE_CLASS_32) {
            // Division is done by the host in binary32. The unpacking test computes its expected
            // quotients with the same host division, which is why it can ask for equal bits. A
            // binary16 division falls to the refusal below.
            r = f32_bits(bits_f32(x) / bits_f32(y));
        } else {
            return false;
        }
        out32[i] = r;
        out16[i] = static_cast<uint16_t>(r);
    }
    // The store takes the address of a node pointer. A local copy is passed, so a change to that
    // pointer stays inside this function.
    lir_node *current = node;
    return size == LIR_SIZE_CLASS_16 ? lir_eval_store_lanes_16(&current, node->type, out16) != nullptr
                                     : lir_eval_store_lanes_32(&current, node->type, out32) != nullptr;
}

// Lowers hand-built nodes one at a time into the entry block and inspects the LIR that comes back.
// Nothing is evaluated here, so operand values mostly serve as distinct, well-typed inputs, and
// the checks look at opcodes, types, immediates and operand identity.
class LirGenOperation : public lir_test::ModuleTest {
  protected:
    essl_type *type(uint32_t kind, uint32_t lanes, uint32_t precision, bool is_unsigned = false)
    {
        // Each type is allocated on its own, so the raw pointers handed out stay valid while the
        // vector grows. The braces zero every field not set below.
        types.emplace_back(new essl_type{});
        essl_type *t = types.back().get();
        t->kind = kind;
        t->vector_size = static_cast<uint8_t>(lanes);
        t->precision = precision;
        t->is_unsigned = is_unsigned ? 1 : 0;
        return t;
    }

    // An expression node of the kind, operator and type with children of
    // the given types (their values are passed separately).
    essl_node *expression(uint32_t kind, uint32_t op, essl_type *result, std::vector<essl_type *> children = {})
    {
        essl_node *n = essl_node_new(&pool, kind, static_cast<uint32_t>(children.size()));
        EXPECT_NE(n, nullptr);
        n->type = result;
        n->op.number = op;
        for (uint32_t i = 0; i < children.size(); i++) {
            // A child carries a type and no constant values. A lowering may consult children for
            // types, but must take what it computes on from the operand array given beside the
            // node.
            essl_node *child = essl_node_new(&pool, ESSL_NODE_CONSTANT, 0);
            child->type = children[i];
            n->children[i] = child;
        }
        n->child_count = static_cast<uint32_t>(children.size());
        return n;
    }

    lir_node *value(lir_type t, std::vector<uint64_t> lanes)
    {
        // The buffer holds 16 lanes of 8 bytes. Lanes not listed stay zero, so an empty list gives
        // a zero constant. The copy takes the first bytes of each uint64_t, which are its low
        // bytes on a little-endian host: ~0ull becomes all ones at any lane size.
        uint8_t bytes[128] = {};
        const uint32_t size = lir_size_class_bytes(lir_type_get_element_size(t));
        for (size_t i = 0; i < lanes.size(); i++)
            memcpy(bytes + i * size, &lanes[i], size);
        lir_node *n = lir_build_const_from_bytes(&context, entry, t, bytes);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // Gives a zeroed state with just the context and block set. The symbol dictionary is therefore
    // not usable until a test initialises it, and the block element index starts at 0. The cast is
    // needed because this method is const while the state wants a mutable context.
    lir_gen_state state() const
    {
        lir_gen_state s{};
        s.context = const_cast<lir_context *>(&context);
        s.block = entry;
        return s;
    }

    // Owns the types for the whole test, since nodes keep plain pointers to them.
    std::vector<std::unique_ptr<essl_type>> types;
};

// ---- Constants

TEST_F(LirGenOperation, ConstantsRoundAndKeepNaNPayloads)
{
    // Narrowing binary64 to binary32 drops 29 mantissa bits. Payload bit 34 lands on bit 5, giving
    // 0x7F800020, still without the quiet bit. A payload that vanishes entirely would read as
    // infinity, so the quiet bit is set instead. 65520 lies halfway between 65504 and 65536 and
    // rounds to infinity in binary16, where truncation would give 0x7BFF. Integers keep their low
    // bits, and a nonzero bool cell becomes all ones at the lane size.
    struct Case {
        uint32_t kind;
        uint32_t precision;
        uint64_t cell;
        uint64_t lane;
    } cases[] = {
        // The top 23 payload bits survive.
        {ESSL_TYPE_FLOAT, highp, 0x7FF8000020000000ull, 0x7FC00001u},
        {ESSL_TYPE_FLOAT, highp, 0x7FF0000400000000ull, 0x7F800020u},
        // A payload only below bit 29 stays a NaN, quiet, of its sign.
        {ESSL_TYPE_FLOAT, highp, 0xFFF0000000000001ull, 0xFFC00000u},
        {ESSL_TYPE_FLOAT, highp, 0x7FF0000010000000ull, 0x7FC00000u},
        {ESSL_TYPE_FLOAT, highp, f64_bits(0.1), 0x3DCCCCCDu},
        {ESSL_TYPE_FLOAT, highp, f64_bits(-1.5), 0xBFC00000u},
        // The nearest binary16, not a truncation.
        {ESSL_TYPE_FLOAT, mediump, f64_bits(0.1), 0x2E66u},
        {ESSL_TYPE_FLOAT, mediump, f64_bits(65520.0), 0x7C00u},
        {ESSL_TYPE_INT, mediump, 0x12345, 0x2345u},
        {ESSL_TYPE_INT, highp, 0xFFFFFFFF80000000ull, 0x80000000u},
        {ESSL_TYPE_BOOL, highp, 2, 0xFFFFFFFFu},
        {ESSL_TYPE_BOOL, mediump, 0, 0},
    };
    for (const Case &c : cases) {
        essl_node *n = expression(ESSL_NODE_CONSTANT, 0, type(c.kind, 1, c.precision));
        // The node stores a pointer to the cell, not its value, so this copy has to live until the
        // constant has been lowered.
        uint64_t cell = c.cell;
        n->datum.constant.values = &cell;
        n->datum.constant.count = 1;
        lir_node *k = lir_gen_constant(&context, entry, n);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(lir_const_get_lane_bits(k, 0), c.lane) << std::hex << c.cell;
    }
}

// ---- Comparisons and the operators of their own

TEST_F(LirGenOperation, ComparisonsTakeTheirOpcodeAndCodeByOperator)
{
    // Bools compare through BITCMP and integers through ICMP, even for the same equality operator.
    // For the ordered integer comparisons the operator itself says signed or unsigned, and this
    // ends up in the condition code held in the node's immediate.
    struct Case {
        uint32_t op;
        uint32_t operand_kind;
        bool is_unsigned;
        uint32_t opcode;
        uint32_t code;
    } cases[] = {
        {ESSL_OP_INT_EQUAL, ESSL_TYPE_BOOL, false, CMPBE_OP_BITCMP, LIR_CMP_EQ},
        {ESSL_OP_INT_EQUAL, ESSL_TYPE_INT, true, CMPBE_OP_ICMP, LIR_CMP_EQ},
        {ESSL_OP_INT_NOT_EQUAL, ESSL_TYPE_INT, false, CMPBE_OP_ICMP, LIR_CMP_NE},
        {ESSL_OP_SINT_LESS, ESSL_TYPE_INT, false, CMPBE_OP_ICMP, LIR_CMP_SLT},
        {ESSL_OP_SINT_GREATER_EQUAL, ESSL_TYPE_INT, false, CMPBE_OP_ICMP, LIR_CMP_SGE},
        {ESSL_OP_UINT_LESS_EQUAL, ESSL_TYPE_INT, true, CMPBE_OP_ICMP, LIR_CMP_ULE},
        {ESSL_OP_UINT_GREATER, ESSL_TYPE_INT, true, CMPBE_OP_ICMP, LIR_CMP_UGT},
        {ESSL_OP_FLOAT_LESS, ESSL_TYPE_FLOAT, false, CMPBE_OP_FCMP, LIR_CMP_FLT},
        {ESSL_OP_FLOAT_NOT_EQUAL, ESSL_TYPE_FLOAT, false, CMPBE_OP_FCMP, LIR_CMP_FNE},
        {ESSL_OP_FLOAT_GREATER, ESSL_TYPE_FLOAT, false, CMPBE_OP_FCMP, LIR_CMP_FGT},
    };
    for (const Case &c : cases) {
        essl_type *operand = type(c.operand_kind, 1, highp, c.is_unsigned);
        essl_node *n = expression(ESSL_NODE_BINARY, c.op, type(ESSL_TYPE_BOOL, 1, highp), {operand, operand});
        lir_node *a = value(lir_gen_type_of(operand), {1});
        lir_node *const operands[2] = {a, value(lir_gen_type_of(operand), {2})};
        lir_gen_state s = state();
        lir_node *r = lir_gen_operation(&s, n, operands);
        ASSERT_NE(r, nullptr) << c.op;
        EXPECT_EQ(r->opcode, c.opcode) << c.op;
        EXPECT_EQ(r->payload.imm.value, c.code) << c.op;
        // Operand 0 must be the left side as given. A greater-than keeps its own code and order
        // rather than becoming a less-than with its sides swapped.
        EXPECT_EQ(lir_node_get_operand(r, 0), a);
    }
    // Addresses compare as integers of their size.
    const lir_type pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);
    // UNDEF nodes are enough because just their type matters. The expression's children claim
    // 32-bit integers, so the pointer handling can come only from the type of the LIR operands,
    // and the 64-bit size checked below comes from there too.
    lir_node *p = node(entry, CMPBE_OP_UNDEF, pointer);
    lir_node *q = node(entry, CMPBE_OP_UNDEF, pointer);
    essl_node *n = expression(ESSL_NODE_BINARY, ESSL_OP_INT_EQUAL, type(ESSL_TYPE_BOOL, 1, highp),
                              {type(ESSL_TYPE_INT, 1, highp), type(ESSL_TYPE_INT, 1, highp)});
    lir_node *const pointers[2] = {p, q};
    lir_node *r = lir_gen_comparison(&context, entry, n, pointers);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_ICMP);
    for (uint32_t i = 0; i < 2; i++) {
        const lir_node *side = lir_node_get_operand(r, i);
        ASSERT_EQ(side->opcode, CMPBE_OP_BITCAST);
        EXPECT_EQ(side->type, int_lanes(LIR_SIZE_CLASS_64, 1));
        EXPECT_EQ(lir_node_get_operand(side, 0), pointers[i]);
    }
}

TEST_F(LirGenOperation, ArithmeticChoosesByKindAndSignedness)
{
    // Division and right shift need both kind and signedness, while addition, subtraction and
    // multiplication separate float from integer alone. Left shift and the bitwise operators are
    // listed for integers.
    struct Case {
        uint32_t op;
        uint32_t kind;
        bool is_unsigned;
        uint32_t opcode;
    } cases[] = {
        {ESSL_OP_ADD, ESSL_TYPE_FLOAT, false, CMPBE_OP_FADD},
        {ESSL_OP_ADD, ESSL_TYPE_INT, false, CMPBE_OP_ADD},
        {ESSL_OP_SUBTRACT, ESSL_TYPE_FLOAT, false, CMPBE_OP_FSUB},
        {ESSL_OP_SUBTRACT, ESSL_TYPE_INT, true, CMPBE_OP_SUB},
        {ESSL_OP_MULTIPLY, ESSL_TYPE_FLOAT, false, CMPBE_OP_FMUL},
        {ESSL_OP_MULTIPLY, ESSL_TYPE_INT, false, CMPBE_OP_MUL},
        {ESSL_OP_DIVIDE, ESSL_TYPE_FLOAT, false, CMPBE_OP_FDIV},
        {ESSL_OP_DIVIDE, ESSL_TYPE_INT, true, CMPBE_OP_UDIV},
        {ESSL_OP_DIVIDE, ESSL_TYPE_INT, false, CMPBE_OP_SDIV},
        {ESSL_OP_SHIFT_RIGHT, ESSL_TYPE_INT, false, CMPBE_OP_ASHR},
        {ESSL_OP_SHIFT_RIGHT, ESSL_TYPE_INT, true, CMPBE_OP_LSHR},
        {ESSL_OP_SHIFT_LEFT, ESSL_TYPE_INT, false, CMPBE_OP_SHL},
        {ESSL_OP_BIT_AND, ESSL_TYPE_INT, false, CMPBE_OP_AND},
        {ESSL_OP_BIT_XOR, ESSL_TYPE_INT, false, CMPBE_OP_XOR},
    };
    for (const Case &c : cases) {
        essl_type *t = type(c.kind, 2, highp, c.is_unsigned);
        essl_node *n = expression(ESSL_NODE_BINARY, c.op, t, {t, t});
        // For the float cases these lanes are raw bit patterns, not the numbers 1 to 4. All
        // operands are constants, yet the operation itself is expected back, so the lowering must
        // not fold it.
        lir_node *const operands[2] = {value(lir_gen_type_of(t), {1, 2}), value(lir_gen_type_of(t), {3, 4})};
        lir_gen_state s = state();
        lir_node *r = lir_gen_operation(&s, n, operands);
        ASSERT_NE(r, nullptr) << c.op;
        EXPECT_EQ(r->opcode, c.opcode) << c.op;
        EXPECT_EQ(r->type, lir_gen_type_of(t));
    }
    // Negation has one operand.
    essl_type *f = type(ESSL_TYPE_FLOAT, 1, mediump);
    essl_node *negate = expression(ESSL_NODE_UNARY, ESSL_OP_NEGATE, f, {f});
    // 0x3C00 is 1.0 in binary16, matching the mediump type.
    lir_node *const one[1] = {value(lir_gen_type_of(f), {0x3C00})};
    lir_gen_state s = state();
    lir_node *r = lir_gen_operation(&s, negate, one);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_FNEG);
    EXPECT_EQ(lir_node_num_operands(r), 1u);
    // ^^ is a not-equal of the bits.
    essl_type *b = type(ESSL_TYPE_BOOL, 1, highp);
    essl_node *x = expression(ESSL_NODE_BINARY, ESSL_OP_LOGICAL_XOR, b, {b, b});
    // True is a lane of all ones, as the constant lowering makes it, so two different truth values
    // differ in their bits and a bitwise not-equal gives the exclusive or.
    lir_node *const bools[2] = {value(lir_gen_type_of(b), {0}), value(lir_gen_type_of(b), {~0ull})};
    r = lir_gen_operation(&s, x, bools);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_BITCMP);
    EXPECT_EQ(r->payload.imm.value, static_cast<uint32_t>(LIR_CMP_NE));
}

TEST_F(LirGenOperation, TheTableDefaultTakesAtMostFourOperands)
{
    // Operators without a case of their own get their opcode from their number, and their operands
    // are counted from the node's children, capped at four.
    essl_type *f = type(ESSL_TYPE_FLOAT, 3, highp);
    // refract with five children: the fifth is not an operand.
    essl_node *n = expression(ESSL_NODE_BUILTIN_CALL, 112, f, {f, f, f, f, f});
    std::vector<lir_node *> values;
    for (uint32_t i = 0; i < 5; i++)
        values.push_back(value(lir_gen_type_of(f), {i, i, i}));
    lir_gen_state s = state();
    lir_node *r = lir_gen_operation(&s, n, values.data());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_REFRACT);
    // This check stops the test on a mismatch, so the loop below does not ask for operands that do
    // not exist.
    ASSERT_EQ(lir_node_num_operands(r), 4u);
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(lir_node_get_operand(r, i), values[i]);
    // One child, one operand: sin; any and all by their own codes.
    struct Case {
        uint32_t op;
        uint32_t opcode;
    } unary[] = {{77, CMPBE_OP_SIN},         {92, CMPBE_OP_FABS},        {94, CMPBE_OP_FLOOR},
                 {158, CMPBE_OP_ROUND_EVEN}, {180, CMPBE_OP_ROUND_ZERO}, {ESSL_OP_BIT_NOT, CMPBE_OP_NOT}};
    for (const Case &c : unary) {
        essl_node *call = expression(ESSL_NODE_BUILTIN_CALL, c.op, f, {f});
        // The same five values are passed, but the node has one child, so one operand must be
        // taken. BIT_NOT is accepted here on a float type, which shows that this path picks the
        // opcode by operator and not by kind.
        r = lir_gen_operation(&s, call, values.data());
        ASSERT_NE(r, nullptr) << c.op;
        EXPECT_EQ(r->opcode, c.opcode) << c.op;
        EXPECT_EQ(lir_node_num_operands(r), 1u);
    }
    // An operator without an opcode of its own fails instead of building one.
    EXPECT_EQ(lir_gen_operation(&s, expression(ESSL_NODE_BINARY, ESSL_OP_REMAINDER, f, {f, f}), values.data()),
              nullptr);
    EXPECT_EQ(lir_gen_operation(&s, expression(ESSL_NODE_BUILTIN_CALL, 300, f, {f}), values.data()), nullptr);
}

TEST_F(LirGenOperation, DynamicSelectionBringsTheIndexToTheLaneSize)
{
    // The index must have the same lane size as the vector it selects from: a 32-bit index into
    // 16-bit lanes is truncated and a 16-bit index into 32-bit lanes is widened.
    essl_type *v = type(ESSL_TYPE_FLOAT, 4, mediump);
    essl_type *scalar = type(ESSL_TYPE_FLOAT, 1, mediump);
    essl_type *index = type(ESSL_TYPE_INT, 1, highp);
    essl_node *n = expression(ESSL_NODE_BINARY, ESSL_OP_VECTOR_INDEX, scalar, {v, index});
    lir_node *const operands[2] = {value(lir_gen_type_of(v), {1, 2, 3, 4}),
                                   value(int_lanes(LIR_SIZE_CLASS_32, 1), {2})};
    lir_gen_state s = state();
    lir_node *r = lir_gen_operation(&s, n, operands);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_EXTRACT);
    const lir_node *narrowed = lir_node_get_operand(r, 1);
    EXPECT_EQ(narrowed->opcode, CMPBE_OP_TRUNC);
    EXPECT_EQ(narrowed->type, int_lanes(LIR_SIZE_CLASS_16, 1));
    // A narrower index is zero-extended.
    n->type = type(ESSL_TYPE_FLOAT, 1, highp);
    lir_node *const wide[2] = {value(float_lanes(LIR_SIZE_CLASS_32, 4), {}),
                               value(int_lanes(LIR_SIZE_CLASS_16, 1), {1})};
    r = lir_gen_operation(&s, n, wide);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(lir_node_get_operand(r, 1)->opcode, CMPBE_OP_ZEXT);
}

// ---- Conversions

TEST_F(LirGenOperation, ConversionsFollowTheKindTable)
{
    // Signedness comes from the side that is an integer. Between two integers the source decides,
    // so a signed mediump value is sign-extended even into an unsigned type, which keeps its value
    // modulo 2^32. Float to integer follows the target and integer to float follows the source.
    // Signed and unsigned integers of one size share the same lanes, so converting between them
    // builds nothing.
    struct Case {
        uint32_t to_kind, to_precision;
        bool to_unsigned;
        uint32_t from_kind, from_precision;
        bool from_unsigned;
        uint32_t opcode; // 0: the operand itself
        uint32_t immediate;
    } cases[] = {
        {ESSL_TYPE_FLOAT, mediump, false, ESSL_TYPE_FLOAT, highp, false, CMPBE_OP_FTRUNC, 3},
        {ESSL_TYPE_FLOAT, highp, false, ESSL_TYPE_FLOAT, mediump, false, CMPBE_OP_FEXT, 0},
        {ESSL_TYPE_INT, highp, true, ESSL_TYPE_FLOAT, highp, false, CMPBE_OP_FLOAT_TO_UINT, 2},
        {ESSL_TYPE_INT, highp, false, ESSL_TYPE_FLOAT, highp, false, CMPBE_OP_FLOAT_TO_SINT, 2},
        {ESSL_TYPE_INT, highp, true, ESSL_TYPE_INT, mediump, false, CMPBE_OP_SEXT, 0},
        {ESSL_TYPE_INT, highp, false, ESSL_TYPE_INT, mediump, true, CMPBE_OP_ZEXT, 0},
        {ESSL_TYPE_INT, mediump, false, ESSL_TYPE_INT, highp, false, CMPBE_OP_TRUNC, 0},
        {ESSL_TYPE_FLOAT, highp, false, ESSL_TYPE_INT, highp, false, CMPBE_OP_SINT_TO_FLOAT, 3},
        {ESSL_TYPE_FLOAT, highp, false, ESSL_TYPE_INT, highp, true, CMPBE_OP_UINT_TO_FLOAT, 3},
        {ESSL_TYPE_FLOAT, highp, false, ESSL_TYPE_BOOL, highp, false, CMPBE_OP_BOOL_TO_FLOAT, 3},
        {ESSL_TYPE_INT, highp, false, ESSL_TYPE_BOOL, highp, false, CMPBE_OP_BOOL_TO_INT, 0},
        {ESSL_TYPE_BOOL, highp, false, ESSL_TYPE_INT, highp, false, CMPBE_OP_INT_TO_BOOL, 0},
        {ESSL_TYPE_BOOL, highp, false, ESSL_TYPE_FLOAT, highp, false, CMPBE_OP_FLOAT_TO_BOOL, 2},
        {ESSL_TYPE_BOOL, mediump, false, ESSL_TYPE_BOOL, highp, false, CMPBE_OP_BOOL_NARROW, 0},
        {ESSL_TYPE_BOOL, highp, false, ESSL_TYPE_BOOL, mediump, false, CMPBE_OP_BOOL_WIDEN, 0},
        // Same lanes: nothing is built.
        {ESSL_TYPE_FLOAT, highp, false, ESSL_TYPE_FLOAT, highp, false, 0, 0},
        {ESSL_TYPE_INT, highp, true, ESSL_TYPE_INT, highp, false, 0, 0},
        {ESSL_TYPE_BOOL, highp, false, ESSL_TYPE_BOOL, 1, false, 0, 0},
    };
    for (const Case &c : cases) {
        essl_type *from = type(c.from_kind, 2, c.from_precision, c.from_unsigned);
        essl_node *n = expression(ESSL_NODE_TYPE_CONVERT, ESSL_OP_PRECISION_CONVERT,
                                  type(c.to_kind, 2, c.to_precision, c.to_unsigned), {from});
        // A conversion node names its source type a second time here, besides its child's type,
        // and the two have to agree.
        n->datum.operand_type = from;
        lir_node *operand = value(lir_gen_type_of(from), {1, 0});
        lir_node *const operands[1] = {operand};
        lir_node *r = lir_gen_conversion(&context, entry, n, operands);
        ASSERT_NE(r, nullptr);
        // An unchanged value must come back as the very same node. The remaining checks are
        // skipped, as they would describe the operand's own opcode and immediate.
        if (c.opcode == 0) {
            EXPECT_EQ(r, operand) << c.to_kind << " from " << c.from_kind;
            continue;
        }
        EXPECT_EQ(r->opcode, c.opcode) << c.to_kind << " from " << c.from_kind;
        EXPECT_EQ(r->type, lir_gen_type_of(n->type));
        EXPECT_EQ(r->payload.imm.value, c.immediate) << c.opcode;
    }
}

TEST_F(LirGenOperation, ExternalSamplerResultsAreWrappedButTheirSize)
{
    // Wrapping depends on two things together, the kind of the first child's type and the
    // operator. The three calls vary them in turn: an external sampler that is sampled, the same
    // sampler asked for its size, and an ordinary 2D sampler that is sampled. The last two must
    // return the sample node itself.
    essl_type *external = type(9, 1, highp);
    essl_type *v = type(ESSL_TYPE_FLOAT, 4, highp);
    lir_node *sample = value(lir_gen_type_of(v), {});
    essl_node *texture = expression(ESSL_NODE_BUILTIN_CALL_CLASS4, 123, v, {external, v});
    lir_node *wrapped = lir_gen_wrap_external_texture(&context, entry, texture, sample);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->opcode, CMPBE_OP_TARGET_224);
    EXPECT_EQ(wrapped->type, sample->type);
    EXPECT_EQ(lir_node_get_operand(wrapped, 0), sample);
    essl_node *size = expression(ESSL_NODE_BUILTIN_CALL_CLASS4, 137, v, {external});
    EXPECT_EQ(lir_gen_wrap_external_texture(&context, entry, size, sample), sample);
    essl_node *plain = expression(ESSL_NODE_BUILTIN_CALL_CLASS4, 123, v, {type(ESSL_TYPE_SAMPLER_2D, 1, highp), v});
    EXPECT_EQ(lir_gen_wrap_external_texture(&context, entry, plain, sample), sample);
}

// ---- Variable references

TEST_F(LirGenOperation, VariableReferencesFollowTheirStorageLinks)
{
    lir_gen_state s = state();
    // The dictionary takes its memory from the test's pool through this callback. It has no
    // captures, so it converts to a plain function pointer, and the pool arrives as its first
    // argument.
    ASSERT_NE(cutils_ptrdict_init(
                  &s.global_symbols, &pool,
                  [](void *p, size_t size) { return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(p), size); }, nullptr),
              nullptr);
    lir_symbol symbols[3] = {};
    essl_symbol own{}, first{}, counter{}, unknown{};
    essl_type *f = type(ESSL_TYPE_FLOAT, 4, highp);
    own.storage_kind = 5;
    own.type = f;
    first.type = f;
    counter.storage_kind = 4;
    counter.type = type(ESSL_TYPE_ATOMIC_UINT, 1, highp);
    unknown.type = f;
    // The key is the address of the declaration, so the declarations must stay in place while the
    // dictionary is used. Insertion returns 0 on success. Two of the symbols below are later
    // shared by a second declaration, which is fine because just the keys need to differ.
    ASSERT_EQ(cutils_ptrdict_insert(&s.global_symbols, reinterpret_cast<uintptr_t>(&own), &symbols[0]), 0u);
    ASSERT_EQ(cutils_ptrdict_insert(&s.global_symbols, reinterpret_cast<uintptr_t>(&first), &symbols[1]), 0u);
    ASSERT_EQ(cutils_ptrdict_insert(&s.global_symbols, reinterpret_cast<uintptr_t>(&counter), &symbols[2]), 0u);
    // The state is captured by reference, so later changes to the block element index reach the
    // lowering. No operands are passed because a variable reference has no children.
    const auto reference = [&](essl_symbol *declaration) {
        essl_node *n = expression(ESSL_NODE_VARIABLE_REF, 0, declaration->type);
        n->datum.symbol = declaration;
        return lir_gen_operation(&s, n, nullptr);
    };
    lir_node *r = reference(&own);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_SYMBOL_ADDRESS);
    EXPECT_EQ(r->payload.symbol, &symbols[0]);
    EXPECT_EQ(r->type, lir_gen_storage_pointer_type(5));
    // The first link names the storage; the declaration's own kind holds.
    essl_symbol linked{};
    // This declaration is not in the dictionary itself, so a symbol can be found only through a
    // link. Both links are set to show that the first one wins, while the pointer type follows
    // kind 7 of the declaration and not the kind of the linked one.
    linked.storage_kind = 7;
    linked.type = f;
    linked.storage_link_first = &first;
    linked.storage_link_second = &own;
    r = reference(&linked);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->payload.symbol, &symbols[1]);
    EXPECT_EQ(r->type, lir_gen_storage_pointer_type(7));
    // The second link alone: its storage is of kind 21.
    linked.storage_link_first = nullptr;
    r = reference(&linked);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->payload.symbol, &symbols[0]);
    EXPECT_EQ(r->type, lir_gen_storage_pointer_type(21));
    EXPECT_EQ(lir_type_get_element_size(r->type), LIR_SIZE_CLASS_16);
    // A counter is a 32-bit integer reference, not a pointer.
    r = reference(&counter);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_SYMBOL_INT_REF);
    EXPECT_EQ(r->type, int_lanes(LIR_SIZE_CLASS_32, 1));
    EXPECT_EQ(r->payload.symbol, &symbols[2]);
    // A plain uniform is addressed by offsets from its symbol.
    essl_symbol uniform{};
    // Same storage kind as the counter, but a float vector type. Both are reached by a 32-bit
    // integer reference, while a uniform block of this storage kind, further down, is not.
    uniform.storage_kind = 4;
    uniform.type = f;
    ASSERT_EQ(cutils_ptrdict_insert(&s.global_symbols, reinterpret_cast<uintptr_t>(&uniform), &symbols[2]), 0u);
    r = reference(&uniform);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_SYMBOL_INT_REF);
    EXPECT_EQ(r->type, int_lanes(LIR_SIZE_CLASS_32, 1));
    // A buffer is its binding's address, read from the driver's buffer
    // uniform; the block element index moves the binding.
    essl_symbol buffer{}, block{};
    buffer.storage_kind = 26;
    buffer.type = type(ESSL_TYPE_INTERFACE_BLOCK, 1, highp);
    ASSERT_EQ(cutils_ptrdict_insert(&s.global_symbols, reinterpret_cast<uintptr_t>(&buffer), &symbols[0]), 0u);
    // Element 0 must leave the binding without an addition, while element 2 adds 2 before the
    // scaling. With 16 bytes per binding, that moves the address read by 32 bytes.
    for (int32_t element : {0, 2}) {
        SCOPED_TRACE(element);
        s.block_element_index = element;
        r = reference(&buffer);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->opcode, CMPBE_OP_MEM_194);
        EXPECT_EQ(r->type, lir_type_make_pointer(LIR_SIZE_CLASS_64, 7));
        EXPECT_STREQ(lir_node_get_operand(r, 0)->payload.symbol->name, "gl_vexa_SSBOFragment");
        // symbol offset + binding x 16
        const lir_node *binding = lir_node_get_operand(lir_node_get_operand(lir_node_get_operand(r, 1), 1), 0);
        if (element == 0) {
            EXPECT_EQ(binding->opcode, CMPBE_OP_BITCAST);
        } else {
            ASSERT_EQ(binding->opcode, CMPBE_OP_ADD);
            EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(binding, 1), 0), element);
            // Steps past the added element index, so that both cases share the checks below.
            binding = lir_node_get_operand(binding, 0);
        }
        ASSERT_EQ(binding->opcode, CMPBE_OP_BITCAST);
        // The binding number is carried as the 32-bit address of the buffer's own symbol,
        // reinterpreted as an integer. The symbol is therefore an input to the address computation
        // and not the memory being read.
        const lir_node *address = lir_node_get_operand(binding, 0);
        EXPECT_EQ(address->opcode, CMPBE_OP_SYMBOL_ADDRESS);
        EXPECT_EQ(address->payload.symbol, &symbols[0]);
        EXPECT_EQ(address->type, lir_type_make_pointer(LIR_SIZE_CLASS_32, 10));
    }
    s.block_element_index = 0;
    // Reached through its second link a buffer's storage is of kind 21.
    linked.storage_kind = 26;
    linked.storage_link_second = &own;
    r = reference(&linked);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opcode, CMPBE_OP_SYMBOL_ADDRESS);
    // A uniform block (an array of them too) is the offset 0 of its storage.
    essl_type *blocks = type(ESSL_TYPE_ARRAY, 1, highp);
    blocks->element = type(ESSL_TYPE_INTERFACE_BLOCK, 1, highp);
    block.storage_kind = 4;
    block.type = blocks;
    ASSERT_EQ(cutils_ptrdict_insert(&s.global_symbols, reinterpret_cast<uintptr_t>(&block), &symbols[1]), 0u);
    // The block has a symbol in the dictionary, yet the result does not mention it. Members are
    // reached by adding to this zero, so it has to be a 32-bit integer like the other uniform
    // references.
    r = reference(&block);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->opcode, CMPBE_OP_CONSTANT);
    EXPECT_EQ(r->type, int_lanes(LIR_SIZE_CLASS_32, 1));
    EXPECT_TRUE(lir_const_is_zero(r));
    // No symbol: nothing.
    EXPECT_EQ(reference(&unknown), nullptr);
    cutils_ptrdict_term(&s.global_symbols);
}

// ---- Packing, run in the evaluator

using Operands = std::vector<std::pair<lir_type, std::vector<uint64_t>>>;
using Builder = std::function<lir_node *(lir_context *, lir_block *, lir_node *const *)>;

// Checks packing by its results. A run makes a new function, feeds constants to the builder, exits
// with what it built and evaluates the function, handing the clamp and the division to
// float_callback. The lanes come back as raw bits. The node that was built is kept, so a test can
// also walk the graph behind the last run.
class LirGenPacking : public lir_test::ModuleTest {
  protected:
    lir_node *constant(lir_block *b, lir_type t, const std::vector<uint64_t> &lanes)
    {
        uint8_t bytes[128] = {};
        const uint32_t size = lir_size_class_bytes(lir_type_get_element_size(t));
        // Lanes beyond the type's width are ignored and missing ones stay zero.
        for (size_t i = 0; i < lanes.size() && i < lir_type_get_vector_width(t); i++)
            memcpy(bytes + i * size, &lanes[i], size);
        return lir_build_const_from_bytes(&context, b, t, bytes);
    }

    // The lanes of what build makes of the constant operands, run; the
    // result must be of the given type. last is the node build returned.
    std::vector<uint64_t> run(lir_type result, const Operands &operands, const Builder &build)
    {
        // A function of its own for each run keeps the nodes of one case out of the next. Its
        // single return type is the expected result type.
        lir_function *f = lir_function_new(&context, 1, &result, "packing", 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        lir_block *b = lir_block_new(&context, f);
        std::vector<lir_node *> values;
        for (const auto &o : operands)
            values.push_back(constant(b, o.first, o.second));
        // The builder receives a bare array without a length. Padding with nulls keeps an index up
        // to 3 inside the array whatever the operand count.
        values.resize(4, nullptr);
        last = build(&context, b, values.data());
        if (last == nullptr) {
            ADD_FAILURE() << "nothing built";
            return {};
        }
        // The type is checked before evaluation, on the node as built. Tests read this node again
        // after the run, so they rely on the evaluation leaving the built graph intact.
        EXPECT_EQ(last->type, result);
        EXPECT_NE(lir_block_make_exit(&context, b, 1, &last), nullptr);
        lir_node *out = nullptr;
        bool incomplete = false;
        EXPECT_TRUE(lir_eval_function(&context, &pool, f, 1, &out, 200, &incomplete, float_callback, nullptr, nullptr,
                                      nullptr));
        EXPECT_FALSE(incomplete);
        std::vector<uint64_t> lanes;
        // An evaluation without a result gives an empty list, which then fails the caller's
        // comparison instead of dereferencing null.
        if (incomplete || out == nullptr)
            return lanes;
        for (uint32_t i = 0; i < lir_type_get_vector_width(out->type); i++)
            lanes.push_back(lir_const_get_lane_bits(out, i));
        return lanes;
    }

    static Builder packing(uint32_t op)
    {
        // The operator is captured by value because the builder outlives this call. A packing
        // needs nothing from the node but its operator number, and takes a single operand.
        return [op](lir_context *c, lir_block *b, lir_node *const *v) {
            essl_node n{};
            n.op.number = op;
            return lir_gen_packing(c, b, &n, v[0]);
        };
    }

    lir_node *last = nullptr;
};

const lir_type word = int_lanes(LIR_SIZE_CLASS_32, 1);
const lir_type vec2 = float_lanes(LIR_SIZE_CLASS_32, 2);
const lir_type vec4 = float_lanes(LIR_SIZE_CLASS_32, 4);

TEST_F(LirGenPacking, NormalisedPacksClampScaleAndRoundToEven)
{
    // In the signed byte case, -2.0 clamps to -1 and scales to -127, which is 0x81 as a byte; 1.0
    // gives 0x7F, and -0.5 gives -63.5, which rounds to -64, or 0xC0. With lane 0 in the lowest
    // byte the word is 0xC0007F81. In the binary16 case 0x3800 is 0.5, and 0.5 x 65535 is 32767.5,
    // which rounds to 0x8000.
    struct Case {
        uint32_t op;
        lir_type input;
        std::vector<uint64_t> lanes;
        uint64_t packed;
    } cases[] = {
        // (0.5, 1, 0, 0.25) x 255 rounds to (128, 255, 0, 64).
        {LIR_GEN_OP_PACK_UNORM_4X8,
         vec4,
         {f32_bits(0.5f), f32_bits(1.5f), f32_bits(-1.0f), f32_bits(0.25f)},
         0x4000FF80u},
        // -32767 and 16384 (16383.5 to even).
        {LIR_GEN_OP_PACK_SNORM_2X16, vec2, {f32_bits(-1.0f), f32_bits(0.5f)}, 0x40008001u},
        {LIR_GEN_OP_PACK_SNORM_4X8,
         vec4,
         {f32_bits(-2.0f), f32_bits(1.0f), f32_bits(0.0f), f32_bits(-0.5f)},
         0xC0007F81u},
        {LIR_GEN_OP_PACK_UNORM_2X16, vec2, {f32_bits(1.0f), f32_bits(-0.0f)}, 0x0000FFFFu},
        // Clamped in binary16 (2.0 to 1.0), then widened.
        {LIR_GEN_OP_PACK_UNORM_2X16, float_lanes(LIR_SIZE_CLASS_16, 2), {0x4000, 0x3800}, 0x8000FFFFu},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(word, {{c.input, c.lanes}}, packing(c.op)), std::vector<uint64_t>{c.packed}) << c.op;
        // The word's last steps: the narrowing, then the reinterpretation.
        ASSERT_EQ(last->opcode, CMPBE_OP_BITCAST);
        // Truncation keeps the low bits of each 32-bit integer, which is right for negative values
        // too: -127 is 0xFFFFFF81 and becomes 0x81.
        EXPECT_EQ(lir_node_get_operand(last, 0)->opcode, CMPBE_OP_TRUNC);
    }
    // The mediump chain clamps before it widens.
    run(word, {{float_lanes(LIR_SIZE_CLASS_16, 2), {0, 0}}}, packing(LIR_GEN_OP_PACK_SNORM_2X16));
    const lir_node *integer = lir_node_get_operand(lir_node_get_operand(last, 0), 0);
    EXPECT_EQ(integer->opcode, CMPBE_OP_FLOAT_TO_SINT);
    // The same rounding that the results above rely on when they take halves to even.
    EXPECT_EQ(integer->payload.imm.value, 3u);
    const lir_node *product = lir_node_get_operand(integer, 0);
    ASSERT_EQ(product->opcode, CMPBE_OP_FMUL);
    const lir_node *widened = lir_node_get_operand(product, 0);
    ASSERT_EQ(widened->opcode, CMPBE_OP_FEXT);
    const lir_node *clamp = lir_node_get_operand(widened, 0);
    ASSERT_EQ(clamp->opcode, CMPBE_OP_FCLAMP);
    EXPECT_EQ(clamp->type, float_lanes(LIR_SIZE_CLASS_16, 2));
    // Two or four lanes only.
    essl_node n{};
    n.op.number = LIR_GEN_OP_PACK_UNORM_4X8;
    EXPECT_EQ(lir_gen_packing(&context, entry, &n, constant(entry, float_lanes(LIR_SIZE_CLASS_32, 3), {})), nullptr);
    // The operand has an acceptable shape here, so the refusal comes from the operator number,
    // which is not one of the packings.
    n.op.number = 176;
    EXPECT_EQ(lir_gen_packing(&context, entry, &n, constant(entry, vec2, {})), nullptr);
}

TEST_F(LirGenPacking, NormalisedUnpacksDivideAndClampSigned)
{
    // Lanes are listed from the low end of the word. In 0x7F000180 the lowest byte 0x80 is -128,
    // and -128 / 127 is about -1.008, which clamps to -1; the next byte gives 1 / 127, then come 0
    // and 127 / 127. Likewise the half 0x8000 is -32768 and clamps to -1.
    struct Case {
        uint32_t op;
        lir_type result;
        uint64_t packed;
        std::vector<float> lanes;
    } cases[] = {
        // -128 / 127 lies below -1.
        {LIR_GEN_OP_UNPACK_SNORM_4X8, vec4, 0x7F000180u, {-1.0f, 1.0f / 127.0f, 0.0f, 1.0f}},
        {LIR_GEN_OP_UNPACK_UNORM_4X8, vec4, 0xFF000080u, {128.0f / 255.0f, 0.0f, 0.0f, 1.0f}},
        {LIR_GEN_OP_UNPACK_SNORM_2X16, vec2, 0x80004000u, {16384.0f / 32767.0f, -1.0f}},
        {LIR_GEN_OP_UNPACK_UNORM_2X16, vec2, 0xFFFF0000u, {0.0f, 1.0f}},
    };
    for (const Case &c : cases) {
        std::vector<uint64_t> expected;
        for (float f : c.lanes)
            expected.push_back(f32_bits(f));
        EXPECT_EQ(run(c.result, {{word, {c.packed}}}, packing(c.op)), expected) << c.op;
    }
    // Looks at the last case of the table, so that case has to stay an unsigned one. Dividing an
    // unsigned field by its maximum already lies between 0 and 1.
    EXPECT_EQ(last->opcode, CMPBE_OP_FDIV) << "no clamp unsigned";
}

TEST_F(LirGenPacking, HalfPacksMoveBits)
{
    // The halves are already binary16, 1.0 and -2.0, so packing just places lane 0 in the low
    // half. The unpacking below does the reverse, and its bits must come through unchanged.
    EXPECT_EQ(run(word, {{float_lanes(LIR_SIZE_CLASS_16, 2), {0x3C00, 0xC000}}}, packing(LIR_GEN_OP_PACK_HALF_2X16)),
              std::vector<uint64_t>{0xC0003C00u});
    EXPECT_EQ(run(float_lanes(LIR_SIZE_CLASS_16, 2), {{word, {0x7BFF3555u}}}, packing(LIR_GEN_OP_UNPACK_HALF_2X16)),
              (std::vector<uint64_t>{0x3555u, 0x7BFFu}));
}

TEST_F(LirGenPacking, PackedArithmeticWorksOnHalvesAndBytes)
{
    // In the subtraction the low halves give 0 - 1 = 0xFFFF and the high halves 1 - 2 = 0xFFFF;
    // one 32-bit subtraction would borrow across and give 0xFFFEFFFF. In the two-lane fma the high
    // half 0xFFFF x 2 + 3 is 0x20001 and keeps 0x0001. Widening is unsigned, so the byte 0x80
    // becomes 0x80 and not a negative number.
    const lir_type words2 = int_lanes(LIR_SIZE_CLASS_32, 2);
    struct Case {
        const char *name;
        lir_type result;
        Operands operands;
        Builder build;
        std::vector<uint64_t> lanes;
    } cases[] = {
        // Each half wraps on its own: 0x7FFF x 2 + 0 is 0xFFFE.
        {"fma",
         word,
         {{word, {0x7FFF0003u}}, {word, {0x00020002u}}, {word, {0x00000001u}}},
         [](lir_context *c, lir_block *b, lir_node *const *v) { return lir_gen_packed_fma2x16(c, b, v); },
         {0xFFFE0007u}},
        {"fma two lanes",
         words2,
         {{words2, {0xFFFF0001u, 2}}, {words2, {0x00020002u, 3}}, {words2, {0x00030000u, 1}}},
         [](lir_context *c, lir_block *b, lir_node *const *v) { return lir_gen_packed_fma2x16(c, b, v); },
         {0x00010002u, 7}},
        {"sub",
         word,
         {{word, {0x00010000u}}, {word, {0x00020001u}}},
         [](lir_context *c, lir_block *b, lir_node *const *v) { return lir_gen_packed_sub2x16(c, b, v); },
         {0xFFFFFFFFu}},
        // Pairs of narrowed lanes form a word, lane 0 low.
        {"narrow 16",
         words2,
         {{int_lanes(LIR_SIZE_CLASS_32, 4), {0x11110001u, 0x22220002u, 3, 0xFFFF0004u}}},
         [](lir_context *c, lir_block *b, lir_node *const *v) { return lir_gen_packed_narrow32to16(c, b, v); },
         {0x00020001u, 0x00040003u}},
        {"narrow 8",
         word,
         {{int_lanes(LIR_SIZE_CLASS_32, 4), {0x101u, 0x202u, 0x303u, 0xFF04u}}},
         [](lir_context *c, lir_block *b, lir_node *const *v) { return lir_gen_packed_narrow32to8(c, b, v); },
         {0x04030201u}},
        {"zext 16",
         words2,
         {{word, {0xFFFF8001u}}},
         [](lir_context *c, lir_block *b, lir_node *const *v) { return lir_gen_packed_zext16to32(c, b, v); },
         {0x8001u, 0xFFFFu}},
        {"zext 8",
         int_lanes(LIR_SIZE_CLASS_32, 4),
         {{word, {0x80FF0201u}}},
         [](lir_context *c, lir_block *b, lir_node *const *v) { return lir_gen_packed_zext8to32(c, b, v); },
         {1, 2, 0xFF, 0x80}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.result, c.operands, c.build), c.lanes) << c.name;
    // An odd lane count has no word to narrow into.
    for (uint32_t lanes : {1u, 3u}) {
        // Two 16-bit lanes fill one word, so one or three lanes would leave a half over. The
        // builder refuses them with null rather than padding.
        lir_node *const odd[1] = {constant(entry, int_lanes(LIR_SIZE_CLASS_32, lanes), {})};
        EXPECT_EQ(lir_gen_packed_narrow32to16(&context, entry, odd), nullptr) << lanes;
    }
}

TEST_F(LirGenPacking, PackedSwizzleNamesHalvesByNibble)
{
    const Builder swizzle = [](lir_context *c, lir_block *b, lir_node *const *v) {
        return lir_gen_packed_swizzle2x16(c, b, v);
    };
    // 0x01 swaps the halves of one lane, 0x10 keeps them.
    EXPECT_EQ(run(word, {{word, {0x12345678u}}, {word, {0x01}}}, swizzle), std::vector<uint64_t>{0x56781234u});
    EXPECT_EQ(run(word, {{word, {0x12345678u}}, {word, {0x10}}}, swizzle), std::vector<uint64_t>{0x12345678u});
    // The selector 0x0123 reads 3, 2, 1, 0 from its low end. The source halves in order are
    // 0x2222, 0x1111, 0x4444 and 0x3333, so the first result lane is made of 0x3333 below 0x4444.
    const lir_type words2 = int_lanes(LIR_SIZE_CLASS_32, 2);
    // Two lanes: four halves, here reversed.
    EXPECT_EQ(run(words2, {{words2, {0x11112222u, 0x33334444u}}, {word, {0x0123}}}, swizzle),
              (std::vector<uint64_t>{0x44443333u, 0x22221111u}));
    // A nibble naming no half of one lane leaves that half unused.
    run(word, {{word, {0x12345678u}}, {word, {0x20}}}, swizzle);
    // One lane has halves 0 and 1, so the upper nibble, 2, is out of range and must become -1 in
    // the swizzle. The graph is inspected instead of the result because an unused half has no
    // defined value to compare.
    const lir_node *moved = lir_node_get_operand(last, 0);
    ASSERT_EQ(moved->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(moved->payload.swizzle.sel[0], 0);
    EXPECT_EQ(moved->payload.swizzle.sel[1], -1);
    // A mediump selector is its 16-bit lane alone: on four lanes the upper
    // four nibbles are 0 and name half 0.
    // The bytes after its lane are not the selector's.
    static uint8_t past_the_lane[4] = {0x10, 0x32, 0x76, 0x54};
    const Builder narrow_selector = [](lir_context *c, lir_block *b, lir_node *const *v) {
        // Replaces the selector's lane storage after the constant was built, so that what lies
        // behind its two bytes is known.
        v[1]->payload.lanes = past_the_lane;
        return lir_gen_packed_swizzle2x16(c, b, v);
    };
    const lir_type words4 = int_lanes(LIR_SIZE_CLASS_32, 4);
    EXPECT_EQ(run(words4, {{words4, {0x22221111u, 0x44443333u, 5, 6}}, {int_lanes(LIR_SIZE_CLASS_16, 1), {0x3210}}},
                  narrow_selector),
              (std::vector<uint64_t>{0x22221111u, 0x44443333u, 0x11111111u, 0x11111111u}));
    // A selector that is not a constant names nothing.
    lir_node *const operands[2] = {constant(entry, word, {1}), node(entry, CMPBE_OP_ADD, word)};
    EXPECT_EQ(lir_gen_packed_swizzle2x16(&context, entry, operands), nullptr);
}

} // namespace
