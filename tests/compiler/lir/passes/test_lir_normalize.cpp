// normalize_before_llvm through the runner: each rewrite of its table, the
// shapes it builds and, where the evaluator can run them, the values before
// and after; the cases that must stay as they are.

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Small functions are built by hand, passed through normalize_before_llvm, and then judged by the
// nodes that remain or by the lanes they evaluate to. The first fixture has the node builders, a
// lookup of the returned node and an evaluator fed with parameter values; a derived one adds the
// colour write with its alpha test. Many checks compare node pointers, which tells a node left
// alone from an equal one built anew. Table tests call switch_to for a new function per row but
// share context, module and options, so a row has to set the state it depends on. The last fixture
// calls the run functions directly with a pool that cannot grow.
const lir_type kF32 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);
const lir_type kF32x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
const lir_type kF16x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4);
const lir_type kI32x4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4);
const lir_type kI16x4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 4);
const lir_type kB32x4 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 4);

// Lanes are passed to the evaluator as raw bits, so float inputs and expected results go through
// here: 1.0f becomes 0x3f800000.
uint32_t f32(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

class LirNormalize : public lir_test::PassTest {
  protected:
    // The returned pointer is also the key under which evaluate() finds the parameter's lanes, so
    // a test keeps it across the pass.
    lir_node *param(lir_type type, lir_block *b = nullptr)
    {
        return node(b != nullptr ? b : entry, CMPBE_OP_PARAMETER, type);
    }

    lir_node *binary(uint32_t opcode, lir_type type, lir_node *a, lir_node *b, uint32_t imm = 0)
    {
        lir_node *n = lir_node_new_binary_imm(&context, entry, opcode, type, imm, a, b);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // Packs the low bytes of each value at the element size, which relies on a little-endian host.
    // At 16 bits, lane 3 lands at byte 6. The lanes together must fit the 64 bytes, and lanes that
    // are not given stay zero.
    lir_node *lanes_const(lir_type type, std::vector<uint64_t> lanes)
    {
        uint8_t bytes[64] = {};
        const uint32_t size = lir_size_class_bytes(lir_type_get_element_size(type));
        for (size_t i = 0; i < lanes.size(); i++)
            memcpy(bytes + i * size, &lanes[i], size);
        lir_node *n = lir_build_const_from_bytes(&context, entry, type, bytes);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The value the function returns, read back after the pass.
    lir_node *returned() const
    {
        // Looks at the entry block only, so it suits functions that return from there. Gives
        // nullptr when the terminator has no value or does not have exactly one operand.
        lir_node *r = lir_block_get_terminator_value(entry);
        return r != nullptr && lir_node_num_operands(r) == 1 ? lir_node_get_operand(r, 0) : nullptr;
    }

    size_t count(uint32_t opcode) const { return nodes_of(fn, opcode).size(); }

    // The returned lanes with the parameters' lanes given.
    std::vector<uint64_t> evaluate(const std::map<const lir_node *, std::vector<uint64_t>> &given)
    {
        // The evaluator takes a plain callback and a data pointer, so the lambda can capture
        // nothing and reaches the map through this struct.
        struct Data {
            const std::map<const lir_node *, std::vector<uint64_t>> *given;
        } data{&given};
        auto supply = [](lir_node *n, void *p) -> bool {
            const auto *values = static_cast<Data *>(p)->given;
            auto found = values->find(n);
            // A node without an entry gets no value from here, so a parameter missing from the map
            // shows up as a failed evaluation and not as zero.
            if (found == values->end())
                return false;
            // The same lanes are kept at three widths because each store function reads an array
            // of its own lane type; the switch picks the one that matches the node. Lanes not
            // given are zero, and lanes past 16 are dropped.
            uint64_t wide[16] = {};
            uint32_t w32[16] = {};
            uint16_t w16[16] = {};
            for (size_t i = 0; i < found->second.size() && i < 16; i++) {
                wide[i] = found->second[i];
                w32[i] = static_cast<uint32_t>(found->second[i]);
                w16[i] = static_cast<uint16_t>(found->second[i]);
            }
            lir_node *current = n;
            switch (lir_type_get_element_size(n->type)) {
            case LIR_SIZE_CLASS_16:
                return lir_eval_store_lanes_16(&current, n->type, w16) != nullptr;
            case LIR_SIZE_CLASS_32:
                return lir_eval_store_lanes_32(&current, n->type, w32) != nullptr;
            default:
                return lir_eval_store_lanes_64(&current, n->type, wide) != nullptr;
            }
        };
        lir_node *results[1] = {};
        bool incomplete = true;
        EXPECT_TRUE(
            lir_eval_function(&context, &pool, fn, 1, results, 10000, &incomplete, supply, &data, nullptr, nullptr));
        EXPECT_FALSE(incomplete);
        std::vector<uint64_t> out;
        // With no result the vector stays empty, which then differs from the lanes a test expects.
        if (results[0] != nullptr)
            for (uint32_t i = 0; i < lir_type_get_vector_width(results[0]->type); i++)
                out.push_back(lir_const_get_lane_bits(results[0], i));
        return out;
    }
};

TEST_F(LirNormalize, ReducedComparisonsBecomeOneTruthValueInEveryLane)
{
    // A row names the reduced comparison, the scalar comparison that replaces it lane by lane, the
    // operation that joins the lanes, and the immediate each scalar comparison must carry over.
    struct Case {
        uint32_t opcode, lane_op, fold_op, imm;
        lir_type operands;
    };
    const Case cases[] = {
        {CMPBE_OP_BITCMP_ALL, CMPBE_OP_BITCMP, CMPBE_OP_AND, 0, kI32x4},
        {CMPBE_OP_BITCMP_ANY, CMPBE_OP_BITCMP, CMPBE_OP_OR, 0, kI32x4},
        {CMPBE_OP_FCMP_ALL, CMPBE_OP_FCMP, CMPBE_OP_AND, LIR_CMP_FLT, kF32x4},
        {CMPBE_OP_FCMP_ANY, CMPBE_OP_FCMP, CMPBE_OP_OR, LIR_CMP_FEQ, kF32x4},
        {CMPBE_OP_ICMP_ALL, CMPBE_OP_ICMP, CMPBE_OP_AND, LIR_CMP_SGT, kI32x4},
        {CMPBE_OP_ICMP_ANY, CMPBE_OP_ICMP, CMPBE_OP_OR, LIR_CMP_ULT, kI32x4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opcode);
        switch_to("compare");
        lir_node *a = param(c.operands), *b = param(c.operands);
        lir_node *cmp = binary(c.opcode, kB32x4, a, b, c.imm);
        returns(entry, cmp);
        ASSERT_TRUE(run("normalize_before_llvm"));
        EXPECT_EQ(count(c.opcode), 0u);
        // Joining four lanes two at a time takes three operations, whatever the grouping: AND for
        // the ALL forms, OR for the ANY forms.
        EXPECT_EQ(count(c.fold_op), 3u);
        std::vector<lir_node *> lanes = nodes_of(fn, c.lane_op);
        ASSERT_EQ(lanes.size(), 4u);
        for (lir_node *l : lanes) {
            EXPECT_EQ(l->payload.imm.value, c.imm);
            EXPECT_EQ(lir_type_get_vector_width(l->type), 1u);
        }
        lir_node *result = returned();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->opcode, CMPBE_OP_SWIZZLE);
        EXPECT_EQ(result->type, kB32x4);
        // Selecting lane 0 four times copies the one scalar truth value into every lane, which
        // keeps the vector type the users of the comparison expect.
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(result->payload.swizzle.sel[i], 0);
        EXPECT_EQ(lir_node_get_operand(result, 0)->opcode, c.fold_op);
    }
}

TEST_F(LirNormalize, ReducedComparisonKeepsItsValue)
{
    lir_node *a = param(kI32x4), *b = param(kI32x4);
    returns(entry, binary(CMPBE_OP_ICMP_ANY, kB32x4, a, b, LIR_CMP_EQ));
    // No lane of the first pair is equal, while the second pair agrees in lane 2 (3 and 3). With
    // ANY, that single lane has to turn all four result lanes true.
    const std::map<const lir_node *, std::vector<uint64_t>> differ{{a, {1, 2, 3, 4}}, {b, {5, 6, 7, 8}}};
    const std::map<const lir_node *, std::vector<uint64_t>> one_same{{a, {1, 2, 3, 4}}, {b, {5, 6, 3, 8}}};
    // The pass rewrites the function in place, so the original values have to be taken before it
    // runs.
    std::vector<uint64_t> before_differ = evaluate(differ), before_same = evaluate(one_same);
    ASSERT_TRUE(run("normalize_before_llvm"));
    EXPECT_EQ(evaluate(differ), before_differ);
    EXPECT_EQ(evaluate(one_same), before_same);
    // A true 32-bit lane has all bits set. Checking the absolute values as well keeps two equally
    // wrong evaluations from passing.
    EXPECT_EQ(before_same, std::vector<uint64_t>(4, 0xffffffffu));
    EXPECT_EQ(before_differ, std::vector<uint64_t>(4, 0));
}

TEST_F(LirNormalize, DotProductsAddPairwiseAt16BitsAndInTurnOtherwise)
{
    // The last column is the number of additions after one multiply of the whole vectors. Four
    // 16-bit lanes need 2: one on pairs, then one on the two halves. Four 32-bit lanes need 3
    // scalar ones, and three 16-bit lanes need 2 scalar ones.
    struct Case {
        uint32_t opcode;
        lir_type type;
        uint32_t mul, add, adds;
    };
    const Case cases[] = {
        {CMPBE_OP_DOT, kF16x4, CMPBE_OP_FMUL, CMPBE_OP_FADD, 2},
        {CMPBE_OP_DOT, kF32x4, CMPBE_OP_FMUL, CMPBE_OP_FADD, 3},
        {CMPBE_OP_DOT_TARGET, kF16x4, CMPBE_OP_FMUL_TARGET, CMPBE_OP_FADD_TARGET, 2},
        {CMPBE_OP_DOT_TARGET, kF32x4, CMPBE_OP_FMUL_TARGET, CMPBE_OP_FADD_TARGET, 3},
        {CMPBE_OP_DOT, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 3), CMPBE_OP_FMUL, CMPBE_OP_FADD, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " " << c.type);
        switch_to("dot");
        lir_node *a = param(c.type), *b = param(c.type);
        const lir_type scalar = lir_type_with_vector_width(c.type, 1);
        returns(entry, binary(c.opcode, scalar, a, b));
        ASSERT_TRUE(run("normalize_before_llvm"));
        EXPECT_EQ(count(c.opcode), 0u);
        EXPECT_EQ(count(c.mul), 1u);
        std::vector<lir_node *> adds = nodes_of(fn, c.add);
        EXPECT_EQ(adds.size(), c.adds);
        // The count of additions alone cannot tell four 16-bit lanes from three, as both take 2.
        // The width of the additions does: only the four-lane form has one that is two lanes wide.
        const bool pairwise = c.type == kF16x4;
        uint32_t pair_adds = 0;
        for (lir_node *n : adds)
            pair_adds += lir_type_get_vector_width(n->type) == 2 ? 1 : 0;
        EXPECT_EQ(pair_adds, pairwise ? 1u : 0u);
        lir_node *result = returned();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->opcode, c.add);
        // The last addition is itself the returned scalar, with no conversion or lane selection
        // after it.
        EXPECT_EQ(result->type, scalar);
    }
}

TEST_F(LirNormalize, DotProductOfFloatsKeepsItsValue)
{
    lir_node *a = param(kF32x4), *b = param(kF32x4);
    returns(entry, binary(CMPBE_OP_DOT, kF32, a, b));
    const std::map<const lir_node *, std::vector<uint64_t>> given{{a, {f32(1), f32(2), f32(3), f32(4)}},
                                                                  {b, {f32(0.5f), f32(-1), f32(2), f32(0.25f)}}};
    ASSERT_TRUE(run("normalize_before_llvm"));
    // The products are 0.5, -2, 6 and 1, which add up to 5.5. All of them and their partial sums
    // are exact in a float, so the order of the additions cannot change the expected bits.
    EXPECT_EQ(evaluate(given), std::vector<uint64_t>{f32(1 * 0.5f - 2 + 6 + 1)});
}

// A fragment shader's epilogue: the colour, its alpha test and the write.
class LirNormalizeOutput : public LirNormalize {
  protected:
    // The nodes as they were built, kept so that a test can tell after the pass whether they were
    // replaced.
    struct Epilogue {
        lir_node *value, *test, *write;
    };

    // Builds the chain of mask, alpha test and write; the write takes the colour, the location and
    // the test's result as operands 0, 1 and 2. The alpha is lane 3 of the value, so the value
    // needs four lanes, unless alpha_of_value is false and an unrelated parameter is tested.
    Epilogue epilogue(lir_node *value, uint32_t location, bool alpha_of_value = true,
                      uint32_t opcode = CMPBE_OP_COLOR_WRITE)
    {
        Epilogue e{};
        e.value = value;
        lir_node *mask = lir_build_nullary(&context, entry, CMPBE_OP_SYSVAL_76, kI32);
        lir_swizzle lane;
        lir_swizzle_single_lane(&lane, 3);
        lir_node *alpha = alpha_of_value
                              ? lir_node_new_swizzle(&context, entry, lir_type_with_vector_width(value->type, 1),
                                                     lir_swizzle_low(&lane), lir_swizzle_high(&lane), value)
                              : param(kF32);
        e.test = lir_build_binary(&context, entry, CMPBE_OP_ATEST, kI32, alpha, mask);
        lir_node *where = constant(entry, location);
        e.write = lir_build_ternary(&context, entry, opcode, 0, value, where, e.test);
        EXPECT_NE(e.write, nullptr);
        // The returned constant does not depend on the write, so the write and its test have to
        // survive as side effects and not as inputs of the result.
        returns(entry, constant(entry, 0));
        return e;
    }

    // The write and the alpha test after the pass.
    lir_node *write_after(uint32_t opcode = CMPBE_OP_COLOR_WRITE) const
    {
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // node. A wrong count is recorded here, and an absent write comes back as nullptr for the
        // caller to assert on.
        std::vector<lir_node *> writes = nodes_of(fn, opcode);
        EXPECT_EQ(writes.size(), 1u);
        return writes.empty() ? nullptr : writes[0];
    }

    lir_node *test_after() const
    {
        std::vector<lir_node *> tests = nodes_of(fn, CMPBE_OP_ATEST);
        EXPECT_EQ(tests.size(), 1u);
        return tests.empty() ? nullptr : tests[0];
    }

    lir_node *float_const(lir_type type, float value)
    {
        // Puts the same value into every lane of the type.
        lir_node *n = lir_build_float_const(&context, entry, lir_type_get_vector_width(type),
                                            lir_type_get_element_size(type), value);
        EXPECT_NE(n, nullptr);
        return n;
    }
};

TEST_F(LirNormalizeOutput, FloatConstantIsWrittenAt16BitsWhenItSurvivesTheRoundTrip)
{
    struct Case {
        float value;
        bool narrowed;
    };
    // 0.5 and -2.25 are exact at 16 bits. 0.1 is not and would come back slightly different, and
    // 1.0e-8 lies below half of the smallest 16-bit subnormal, about 6.0e-8, so it would come back
    // as zero.
    for (const Case c : {Case{0.5f, true}, Case{-2.25f, true}, Case{1.0e-8f, false}, Case{0.1f, false}}) {
        SCOPED_TRACE(c.value);
        switch_to("write");
        lir_node *value = float_const(kF32x4, c.value);
        Epilogue e = epilogue(value, 1);
        ASSERT_TRUE(run("normalize_before_llvm"));
        lir_node *w = write_after();
        ASSERT_NE(w, nullptr);
        lir_node *written = lir_node_get_operand(w, 0);
        if (!c.narrowed) {
            // A constant that does not survive leaves both the write and its operand as the very
            // same nodes.
            EXPECT_EQ(w, e.write);
            EXPECT_EQ(written, value);
            continue;
        }
        EXPECT_TRUE(lir_node_is_pinned(w));
        ASSERT_EQ(written->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(written->type, kF16x4);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(lir_const_get_lane_float(written, i), c.value);
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(w, 1), 0), 1u);
        // The location is 1, so the new write still takes the original alpha test; only location 0
        // has its test rebuilt.
        EXPECT_EQ(lir_node_get_operand(w, 2), e.test);
        // The write keeps its place after the alpha test.
        EXPECT_NE(lir_node_first_order_pred(w), nullptr);
    }
}

TEST_F(LirNormalizeOutput, IntegerConstantIsTruncatedWhenEveryLaneFits)
{
    struct Case {
        std::vector<uint64_t> lanes;
        bool narrowed;
    };
    // 32767 is the largest value accepted. One lane of 32768 keeps the whole vector wide, and so
    // does 0xffffffff, although as a signed -1 it would survive a sign extension from 16 bits.
    const Case cases[] = {
        {{0, 1, 32767, 100}, true},
        {{0, 1, 32768, 100}, false},
        {{0, 0xffffffffu, 2, 3}, false},
    };
    for (const Case &c : cases) {
        switch_to("write");
        lir_node *value = lanes_const(kI32x4, c.lanes);
        epilogue(value, 2);
        ASSERT_TRUE(run("normalize_before_llvm"));
        lir_node *w = write_after();
        ASSERT_NE(w, nullptr);
        lir_node *written = lir_node_get_operand(w, 0);
        if (!c.narrowed) {
            EXPECT_EQ(written, value);
            continue;
        }
        ASSERT_EQ(written->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(written->type, kI16x4);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(lir_const_get_lane_bits(written, i), c.lanes[i]);
    }
}

TEST_F(LirNormalizeOutput, WideningsAreStrippedAndANarrowingOnlyForRelaxedOutputs)
{
    // The string holds one character per location. With "MB" on SPIR-V, location 0 reads M and may
    // lose its narrowing, while location 1 reads B and keeps it. On GLES the narrowing goes even
    // with "B".
    struct Case {
        uint32_t backend;
        const char *precisions;
        uint32_t location;
        bool strips_narrowing;
    };
    const Case cases[] = {
        {LIR_BACKEND_GLES, nullptr, 0, true}, {LIR_BACKEND_SPIRV, nullptr, 0, true}, {LIR_BACKEND_SPIRV, "B", 0, false},
        {LIR_BACKEND_SPIRV, "MB", 0, true},   {LIR_BACKEND_SPIRV, "MB", 1, false},   {LIR_BACKEND_GLES, "B", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.backend << " " << (c.precisions ? c.precisions : "-") << " "
                                        << c.location);
        switch_to("write");
        context.backend = c.backend;
        // An empty string holds no character at any location.
        ASSERT_TRUE(lir_metadata_set_string(module->metadata, "gfx.output_precisions",
                                            c.precisions != nullptr ? c.precisions : ""));
        lir_node *full = param(kF32x4);
        // The colour goes from 32 bits to 16 and back to 32. Dropping the widening alone leaves
        // narrow as the written value; dropping the narrowing too leads back to full.
        lir_node *narrow = lir_node_new_unary_imm(&context, entry, CMPBE_OP_FTRUNC, kF16x4, 0, full);
        lir_node *wide = lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, kF32x4, narrow);
        ASSERT_NE(wide, nullptr);
        // The alpha is a parameter of its own, so the test does not read the conversions and only
        // the write's operand is in play.
        epilogue(wide, c.location, false);
        ASSERT_TRUE(run("normalize_before_llvm"));
        lir_node *w = write_after();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(lir_node_get_operand(w, 0), c.strips_narrowing ? full : narrow);
    }
}

TEST_F(LirNormalizeOutput, IntegerExtensionsAreWrittenAt16Bits)
{
    const lir_type i8x4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 4);
    for (uint32_t opcode : {CMPBE_OP_SEXT, CMPBE_OP_ZEXT}) {
        // The unsigned write takes the zero extensions.
        const uint32_t write = opcode == CMPBE_OP_ZEXT ? CMPBE_OP_COLOR_WRITE_INT : CMPBE_OP_COLOR_WRITE;
        switch_to("write");
        // A 16-bit source already has the width of the write, so the extension disappears
        // altogether.
        lir_node *half = param(kI16x4);
        epilogue(lir_node_new_unary(&context, entry, opcode, kI32x4, half), 1, false, write);
        ASSERT_TRUE(run("normalize_before_llvm"));
        lir_node *w = write_after(write);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(lir_node_get_operand(w, 0), half);

        switch_to("write8");
        // An 8-bit source still needs widening, but only to 16 bits. The new node has to repeat
        // the opcode: a byte of 0xff becomes 0xffff under SEXT and 0x00ff under ZEXT.
        lir_node *byte = param(i8x4);
        epilogue(lir_node_new_unary(&context, entry, opcode, kI32x4, byte), 1, false, write);
        ASSERT_TRUE(run("normalize_before_llvm"));
        w = write_after(write);
        ASSERT_NE(w, nullptr);
        lir_node *written = lir_node_get_operand(w, 0);
        EXPECT_EQ(written->opcode, opcode);
        EXPECT_EQ(written->type, kI16x4);
        EXPECT_EQ(lir_node_get_operand(written, 0), byte);
    }
}

TEST_F(LirNormalizeOutput, AlphaTestOfLocationZeroReadsTheNarrowedAlpha)
{
    lir_node *colour = param(kF16x4);
    Epilogue e = epilogue(lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, kF32x4, colour), 0);
    // Fetched before the pass, because the original test is replaced and should not be read
    // afterwards.
    lir_node *mask = lir_node_get_operand(e.test, 1);
    ASSERT_TRUE(run("normalize_before_llvm"));
    lir_node *w = write_after();
    lir_node *t = test_after();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(t, nullptr);
    // The test is a new node that reads lane 3 of the 16-bit colour itself, so the widened colour
    // is no longer needed by the test or by the write. Its mask operand is carried over unchanged.
    EXPECT_NE(t, e.test);
    EXPECT_TRUE(lir_node_is_pinned(t));
    EXPECT_EQ(t->type, kI32);
    lir_node *alpha = lir_node_get_operand(t, 0);
    EXPECT_EQ(alpha->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(alpha->type, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 1));
    EXPECT_EQ(alpha->payload.swizzle.sel[0], 3);
    EXPECT_EQ(lir_node_get_operand(alpha, 0), colour);
    EXPECT_EQ(lir_node_get_operand(t, 1), mask);
    EXPECT_EQ(lir_node_get_operand(w, 0), colour);
    // The write must also consume the new test's result; still pointing at the old one would keep
    // that test alive next to its replacement.
    EXPECT_EQ(lir_node_get_operand(w, 2), t);
    // The write stays behind the test in the side-effect order.
    bool ordered = false;
    // A node can have several order predecessors, so the new test may be any of them.
    for (lir_use *u = lir_node_first_order_pred(w); u != nullptr; u = lir_use_next_in(u))
        ordered = ordered || lir_use_source(u) == t;
    EXPECT_TRUE(ordered);
}

TEST_F(LirNormalizeOutput, AlphaTestStaysWhereTheRuleDoesNotApply)
{
    // Each row breaks one condition for rebuilding the test: the location must be 0,
    // full_precision_alpha_test must not be set on SPIR-V, and the tested alpha must come from the
    // written colour.
    struct Case {
        const char *what;
        uint32_t location;
        uint32_t backend;
        uint8_t request_flag;
        bool alpha_of_value;
    };
    const Case cases[] = {
        {"location 1", 1, LIR_BACKEND_GLES, 0, true},
        {"SPIR-V with the request's flag", 0, LIR_BACKEND_SPIRV, 1, true},
        {"an alpha of its own", 0, LIR_BACKEND_GLES, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        switch_to("write");
        context.backend = c.backend;
        cmpbe_v2_compile_request request{};
        request.full_precision_alpha_test = c.request_flag;
        // The request is a local of this iteration, so the module's pointer to it is cleared again
        // once the pass has run.
        module->request = &request;
        lir_node *colour = param(kF16x4);
        Epilogue e =
            epilogue(lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, kF32x4, colour), c.location, c.alpha_of_value);
        ASSERT_TRUE(run("normalize_before_llvm"));
        module->request = nullptr;
        EXPECT_EQ(test_after(), e.test);
        lir_node *w = write_after();
        ASSERT_NE(w, nullptr);
        // Only the alpha test is held back. The write takes the 16-bit colour in all three rows.
        EXPECT_EQ(lir_node_get_operand(w, 0), colour);
    }
    // SPIR-V without a request, or with the flag clear, takes the narrowed
    // alpha.
    for (bool with_request : {false, true}) {
        switch_to("write");
        context.backend = LIR_BACKEND_SPIRV;
        // Value initialisation leaves the flag at zero, so the round with a request covers a clear
        // flag and the other round covers a null request.
        cmpbe_v2_compile_request request{};
        module->request = with_request ? &request : nullptr;
        Epilogue e = epilogue(lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, kF32x4, param(kF16x4)), 0);
        ASSERT_TRUE(run("normalize_before_llvm"));
        module->request = nullptr;
        EXPECT_NE(test_after(), e.test);
    }
}

TEST_F(LirNormalize, UndefinedValuesBecomeConstants)
{
    struct Case {
        lir_type type;
        uint64_t lane0;
    };
    // An undefined value becomes zero, except for the pointer type made with 7, whose constant has
    // only its top bit set. The pointer type made with 2 shows that this does not hold for
    // pointers in general.
    const Case cases[] = {
        {lir_type_make_pointer(LIR_SIZE_CLASS_64, 7), 0x8000000000000000ull},
        {lir_type_make_pointer(LIR_SIZE_CLASS_64, 2), 0},
        {kI32x4, 0},
        {kF16x4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        switch_to("undef");
        lir_node *u = node(entry, CMPBE_OP_UNDEF, c.type);
        returns(entry, u);
        ASSERT_TRUE(run("normalize_before_llvm"));
        EXPECT_EQ(count(CMPBE_OP_UNDEF), 0u);
        lir_node *r = returned();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(r->type, c.type);
        // The pointers have one lane, so lane0 is their whole value; for the vectors, the lanes
        // after the first must be zero too.
        for (uint32_t i = 0; i < lir_type_get_vector_width(c.type); i++)
            EXPECT_EQ(lir_const_get_lane_bits(r, i), i == 0 ? c.lane0 : 0u);
    }
}

TEST_F(LirNormalize, RunTimeLaneInsertionIsASelectOnLaneNumbers)
{
    // The index has 32 bits in all rows while the elements have 32, 16 and 64, so the comparison
    // has to work at a width other than the index's own in two of them.
    struct Case {
        lir_type vector;
        uint32_t index_size;
    };
    const Case cases[] = {{kF32x4, LIR_SIZE_CLASS_32},
                          {kI16x4, LIR_SIZE_CLASS_32},
                          {lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 2), LIR_SIZE_CLASS_32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vector);
        switch_to("insert");
        const uint32_t n = lir_type_get_vector_width(c.vector);
        lir_node *index = param(lir_type_make(LIR_TYPE_KIND_INT, c.index_size, 1));
        lir_node *value = param(lir_type_with_vector_width(c.vector, 1));
        lir_node *vector = param(c.vector);
        lir_node *insert = lir_node_new_ternary(&context, entry, CMPBE_OP_INSERT, c.vector, index, value, vector);
        returns(entry, insert);
        ASSERT_TRUE(run("normalize_before_llvm"));
        EXPECT_EQ(count(CMPBE_OP_INSERT), 0u);
        lir_node *r = returned();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->opcode, CMPBE_OP_SELECT);
        EXPECT_EQ(r->type, c.vector);
        // Operand 1 is the old vector and operand 2 the mask, so lanes whose number differs from
        // the index keep their old contents.
        EXPECT_EQ(lir_node_get_operand(r, 1), vector);
        lir_node *mask = lir_node_get_operand(r, 2);
        ASSERT_EQ(mask->opcode, CMPBE_OP_ICMP);
        EXPECT_EQ(mask->payload.imm.value, static_cast<uint32_t>(LIR_CMP_EQ));
        // The index is compared with the constant 0, 1, 2, 3. For index 2 only lane 2 matches, so
        // only that lane takes the new value. The numbers use the vector's element size, which
        // gives the mask lanes as wide as the lanes it selects.
        lir_node *numbers = lir_node_get_operand(mask, 1);
        ASSERT_EQ(numbers->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(lir_type_get_element_size(numbers->type), lir_type_get_element_size(c.vector));
        for (uint32_t i = 0; i < n; i++)
            EXPECT_EQ(lir_const_get_lane_bits(numbers, i), i);
    }
}

TEST_F(LirNormalize, RunTimeLaneInsertionKeepsItsValue)
{
    lir_node *index = param(kI32);
    lir_node *value = param(kF32);
    lir_node *vector = param(kF32x4);
    returns(entry, lir_node_new_ternary(&context, entry, CMPBE_OP_INSERT, kF32x4, index, value, vector));
    ASSERT_TRUE(run("normalize_before_llvm"));
    for (uint64_t at = 0; at < 4; at++) {
        // The lanes are only moved, never calculated with, so small integers can serve as float
        // bits. For at = 2 the expected result is 10, 11, 99, 13.
        std::vector<uint64_t> want = {10, 11, 12, 13};
        want[at] = 99;
        EXPECT_EQ(evaluate({{index, {at}}, {value, {99}}, {vector, {10, 11, 12, 13}}}), want) << at;
    }
}

TEST_F(LirNormalize, ConstantLaneInsertionIsLeftToTheSimplifier)
{
    lir_node *vector = param(kF32x4);
    returns(entry,
            lir_node_new_ternary(&context, entry, CMPBE_OP_INSERT, kF32x4, constant(entry, 2), param(kF32), vector));
    ASSERT_TRUE(run("normalize_before_llvm"));
    EXPECT_EQ(count(CMPBE_OP_INSERT), 0u);
    EXPECT_EQ(count(CMPBE_OP_SELECT), 0u);
}

TEST_F(LirNormalize, CombineOfOneConversionConvertsOnce)
{
    lir_node *a = param(kF16x4), *b = param(kF16x4);
    lir_node *ops[2] = {lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, kF32x4, a),
                        lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, kF32x4, b)};
    lir_swizzle layout;
    lir_swizzle_identity(&layout, 4);
    // The layout becomes 0, 1, 1, 0. It is not symmetric between the two operands, so swapping
    // them or falling back to a default layout would be noticed.
    layout.sel[0] = 0;
    layout.sel[1] = 1;
    layout.sel[2] = 1;
    layout.sel[3] = 0;
    lir_node *combine =
        lir_build_combine(&context, entry, kF32x4, lir_swizzle_low(&layout), lir_swizzle_high(&layout), 2, ops);
    returns(entry, combine);
    ASSERT_TRUE(run("normalize_before_llvm"));
    lir_node *r = returned();
    ASSERT_NE(r, nullptr);
    // The order of the two steps is reversed: the 16-bit sources are combined first and the result
    // is widened once. The inner combine must keep the operand order and the layout, or lanes
    // would change places.
    ASSERT_EQ(r->opcode, CMPBE_OP_FEXT);
    lir_node *inner = lir_node_get_operand(r, 0);
    ASSERT_EQ(inner->opcode, CMPBE_OP_COMBINE);
    EXPECT_EQ(inner->type, kF16x4);
    EXPECT_EQ(lir_node_get_operand(inner, 0), a);
    EXPECT_EQ(lir_node_get_operand(inner, 1), b);
    EXPECT_EQ(memcmp(inner->payload.swizzle.sel, layout.sel, 4), 0);
    EXPECT_EQ(count(CMPBE_OP_FEXT), 1u);
}

TEST_F(LirNormalize, CombineOfDifferentConversionsStays)
{
    // The first operand is always FLOAT_TO_UINT with immediate 0 from 32-bit floats. Each row
    // changes one property of the second: the opcode, the rounding immediate or the source type. A
    // single conversion could not stand for both, so the combine has to stay.
    struct Case {
        const char *what;
        uint32_t op1, imm1;
        lir_type source1;
    };
    const Case cases[] = {
        {"two opcodes", CMPBE_OP_FLOAT_TO_SINT, 0, kF32x4},
        {"two roundings", CMPBE_OP_FLOAT_TO_UINT, 3, kF32x4},
        {"two source types", CMPBE_OP_FLOAT_TO_UINT, 0, kF16x4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        switch_to("combine");
        lir_node *ops[2] = {lir_node_new_unary_imm(&context, entry, CMPBE_OP_FLOAT_TO_UINT, kI32x4, 0, param(kF32x4)),
                            lir_node_new_unary_imm(&context, entry, c.op1, kI32x4, c.imm1, param(c.source1))};
        lir_swizzle layout;
        lir_swizzle_identity(&layout, 4);
        layout.sel[2] = layout.sel[3] = 1;
        lir_node *combine =
            lir_build_combine(&context, entry, kI32x4, lir_swizzle_low(&layout), lir_swizzle_high(&layout), 2, ops);
        returns(entry, combine);
        ASSERT_TRUE(run("normalize_before_llvm"));
        // Comparing the pointer shows that the combine was left alone and not rebuilt in an equal
        // form.
        EXPECT_EQ(returned(), combine);
    }
}

TEST_F(LirNormalize, NarrowingOfAWideningIsTheNarrowValue)
{
    lir_node *half = param(kF16x4);
    lir_node *wide = lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, kF32x4, half);
    // Widening 16-bit floats loses nothing, so narrowing them again gives the same values and the
    // pair can go. The pass does this for immediate 3; the second half of the test shows that 1 is
    // not accepted.
    returns(entry, lir_node_new_unary_imm(&context, entry, CMPBE_OP_FTRUNC, kF16x4, 3, wide));
    ASSERT_TRUE(run("normalize_before_llvm"));
    EXPECT_EQ(returned(), half);
    // Another rounding immediate keeps the pair.
    switch_to("other");
    half = param(kF16x4);
    wide = lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, kF32x4, half);
    lir_node *narrow = lir_node_new_unary_imm(&context, entry, CMPBE_OP_FTRUNC, kF16x4, 1, wide);
    returns(entry, narrow);
    ASSERT_TRUE(run("normalize_before_llvm"));
    EXPECT_EQ(returned(), narrow);
}

TEST_F(LirNormalize, SymbolPointerMarksItsSymbol)
{
    lir_symbol *s = lir_module_new_symbol(&context, "buffer", 9, 16, 4);
    ASSERT_NE(s, nullptr);
    lir_node *p = lir_node_new_symbol_pointer(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_64, 9), s);
    returns(entry, p);
    // The flag has to start clear, or the check after the pass would not show that the pass set
    // it.
    EXPECT_EQ(s->flags & LIR_SYMBOL_POINTER_TAKEN, 0u);
    ASSERT_TRUE(run("normalize_before_llvm"));
    EXPECT_EQ(s->flags & LIR_SYMBOL_POINTER_TAKEN, LIR_SYMBOL_POINTER_TAKEN);
    // The node itself is not rewritten; the only effect is the mark on the symbol.
    EXPECT_EQ(returned(), p);
}

TEST_F(LirNormalize, CompoundOperationsAreExpanded)
{
    lir_node *x = param(kF32x4);
    returns(entry, lir_node_new_unary(&context, entry, CMPBE_OP_RADIANS, kF32x4, x));
    ASSERT_TRUE(run("normalize_before_llvm"));
    EXPECT_EQ(count(CMPBE_OP_RADIANS), 0u);
    // Converting degrees to radians is a multiplication by a constant, so one FMUL on the whole
    // vector replaces the operation.
    EXPECT_EQ(count(CMPBE_OP_FMUL), 1u);
}

TEST_F(LirNormalize, ViewportTransformIsKeptOnlyForAPlainVertexShader)
{
    const uint32_t gpu_issue_16 = 0x110000, gpu_without_issues = 0x1c0000;
    // The rows vary the shader kind, the backend and the state that can rule the operation out.
    // kept is the expected answer both of the context query and of the pass.
    struct Case {
        const char *what;
        uint32_t kind, backend;
        uint64_t views;
        bool multiview_idvs, noperspective;
        uint32_t gpu;
        bool lines, kept;
    };
    // On GLES, a number of views, noperspective or lines on the first gpu id each rule it out. On
    // SPIR-V it is kept only with the MultiviewIDVS feature, and a geometry shader does not keep
    // it.
    const Case cases[] = {
        {"GLES vertex", LIR_SHADER_VERTEX, LIR_BACKEND_GLES, 0, false, false, 0, false, true},
        {"GLES vertex with views", LIR_SHADER_VERTEX, LIR_BACKEND_GLES, 2, false, false, 0, false, false},
        {"noperspective", LIR_SHADER_VERTEX, LIR_BACKEND_GLES, 0, false, true, 0, false, false},
        {"lines on issue 16", LIR_SHADER_VERTEX, LIR_BACKEND_GLES, 0, false, false, gpu_issue_16, true, false},
        {"triangles on issue 16", LIR_SHADER_VERTEX, LIR_BACKEND_GLES, 0, false, false, gpu_issue_16, false, true},
        {"lines without the issue", LIR_SHADER_VERTEX, LIR_BACKEND_GLES, 0, false, false, gpu_without_issues, true,
         true},
        {"SPIR-V without MultiviewIDVS", LIR_SHADER_VERTEX, LIR_BACKEND_SPIRV, 0, false, false, 0, false, false},
        {"SPIR-V with MultiviewIDVS", LIR_SHADER_VERTEX, LIR_BACKEND_SPIRV, 0, true, false, 0, false, true},
        {"geometry", LIR_SHADER_GEOMETRY, LIR_BACKEND_GLES, 0, false, false, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        switch_to("vertex");
        // All of this state outlives a row, so every row writes all of it, the false and zero
        // values included; otherwise the noperspective row would spoil the rows after it.
        target.kind = c.kind;
        context.backend = c.backend;
        options.gpu.gpu_id = c.gpu;
        set_feature(HWFEAT_MULTIVIEW_IDVS, c.multiview_idvs);
        ASSERT_TRUE(lir_metadata_set_int(module->metadata, "gfx.vert.num_views", c.views));
        ASSERT_TRUE(lir_metadata_set_flag(module->metadata, "gfx.uses_noperspective", c.noperspective));
        ASSERT_TRUE(lir_metadata_set_flag(module->metadata, "gfx.primitive_type.lines", c.lines));
        // Asks the context directly as well, so that a wrong answer there can be told from a pass
        // that ignores a right one.
        EXPECT_EQ(lir_context_keeps_viewport_transform(&context), c.kept);
        lir_node *position = param(kF32x4);
        lir_node *vp = lir_node_new_unary(&context, entry, CMPBE_OP_VIEWPORT_TRANSFORM, kF32x4, position);
        returns(entry, vp);
        ASSERT_TRUE(run("normalize_before_llvm"));
        EXPECT_EQ(count(CMPBE_OP_VIEWPORT_TRANSFORM), c.kept ? 1u : 0u);
        if (!c.kept) {
            // When the operation is expanded, the result must not be the bare position, and the
            // division by w shows up as at least one reciprocal.
            EXPECT_NE(returned(), position);
            EXPECT_GT(count(CMPBE_OP_RCP), 0u);
        }
    }
}

TEST_F(LirNormalize, ColourSpaceTransformOfOneOperandIsExpanded)
{
    lir_node *index = constant(entry, 1);
    // A COPY of a constant index plays the texture sample, and the expansion takes the texture
    // index from it.
    lir_node *sample = lir_node_new_unary(&context, entry, CMPBE_OP_COPY, kF32x4, index);
    lir_node *transform = lir_node_new_unary(&context, entry, CMPBE_OP_TARGET_224, kF32x4, sample);
    returns(entry, transform);
    ASSERT_TRUE(run("normalize_before_llvm"));
    EXPECT_EQ(count(CMPBE_OP_TARGET_224), 0u);
    EXPECT_EQ(count(CMPBE_OP_MEM_194), 3u);

    switch_to("two");
    sample = lir_node_new_unary(&context, entry, CMPBE_OP_COPY, kF32x4, constant(entry, 1));
    // With a second operand the operation is not expanded, and the same node is still returned.
    transform = lir_node_new_binary(&context, entry, CMPBE_OP_TARGET_224, kF32x4, sample, constant(entry, 7));
    returns(entry, transform);
    ASSERT_TRUE(run("normalize_before_llvm"));
    EXPECT_EQ(returned(), transform);
}

TEST_F(LirNormalize, ColourSpaceTransformOfAPhiTakesThePathsTextures)
{
    for (bool undefined : {false, true}) {
        SCOPED_TRACE(undefined ? "no colour on the second path" : "a texture per path");
        switch_to(undefined ? "undefined" : "two textures");
        // if (c) colour = sample of texture 1; else colour = sample of
        // texture 0 (or nothing)
        lir_block *left = block();
        lir_block *right = block();
        lir_block *join = block();
        terminate(entry, param(lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1)), left, right);
        // Each index lives in the block of its own path, so neither is available in the join
        // without a phi. In the undefined round the second one is built but feeds no sample.
        lir_node *indices[2] = {constant(left, 1), constant(right, 0)};
        lir_node *samples[2] = {lir_node_new_unary(&context, left, CMPBE_OP_COPY, kF32x4, indices[0]),
                                undefined ? node(right, CMPBE_OP_UNDEF, kF32x4)
                                          : lir_node_new_unary(&context, right, CMPBE_OP_COPY, kF32x4, indices[1])};
        terminate(left, nullptr, join);
        terminate(right, nullptr, join);
        // The transform sees only this phi and no sample directly, so the pass has to look through
        // it to find the texture for each path.
        lir_node *colour = phi_of(join, kF32x4, {{samples[0], left}, {samples[1], right}});
        returns(join, lir_node_new_unary(&context, join, CMPBE_OP_TARGET_224, kF32x4, colour));
        ASSERT_TRUE(run("normalize_before_llvm"));
        EXPECT_EQ(count(CMPBE_OP_TARGET_224), 0u);
        EXPECT_EQ(count(CMPBE_OP_MEM_194), 3u);
        // The index reaches the join along each path as that path's own.
        std::vector<lir_node *> index_phis;
        // The colour phi is a float vector and may still be there; filtering on the 32-bit integer
        // type leaves the index phi the pass has to add.
        for (lir_node *p : nodes_of(fn, CMPBE_OP_PHI))
            if (p->type == kI32)
                index_phis.push_back(p);
        ASSERT_EQ(index_phis.size(), 1u);
        EXPECT_EQ(index_phis[0]->block, join);
        for (uint32_t i = 0; i < 2; i++) {
            lir_block *pred = i == 0 ? left : right;
            lir_node *incoming = nullptr;
            // The incoming values are matched by the source block of their edge, so the test does
            // not depend on the order in which the pass adds them. Operand edges whose incoming
            // field is zero are skipped.
            for (lir_use *u = lir_node_first_operand_edge(index_phis[0]); u != nullptr; u = lir_use_next_in(u))
                if (u->incoming != 0 && lir_cfg_edge_source(u->cfg_edge) == pred)
                    incoming = lir_use_source(u);
            ASSERT_NE(incoming, nullptr) << "path " << i;
            EXPECT_EQ(incoming->block, pred) << "path " << i;
            // There is no sample to take an index from on this path, so the pass supplies a zero
            // in the path's own block. It is compared by value, since it need not be the constant
            // built above. The other path must pass on the sample's own index node.
            if (undefined && i == 1) {
                ASSERT_EQ(incoming->opcode, CMPBE_OP_CONSTANT);
                EXPECT_EQ(lir_const_get_lane_bits(incoming, 0), 0u);
            } else {
                EXPECT_EQ(incoming, indices[i]) << "path " << i;
            }
        }
    }
}

} // namespace

namespace {

// Stands in for the allocator's function and fails for any size, so a pool cannot get another
// chunk.
void *refuse(uint32_t)
{
    return nullptr;
}

// Both passes with the compile pool full: building a node fails the pass,
// and so does a scratch pool that cannot hold the block's snapshot.
class LirFinalPassesOutOfMemory : public lir_test::PassTest {
  protected:
    void TearDown() override
    {
        // The working function goes back before the base class tears down, whatever state the test
        // ended in.
        allocator.alloc = lir_test::test_alloc;
        lir_test::PassTest::TearDown();
    }

    void exhaust_pool()
    {
        cmpbep_pool_chunk *head = pool.head;
        // Takes the rest of the current chunk in one piece: with 1000 of 4096 bytes used, the
        // remaining 3096 go. The next allocation then needs a new chunk, which refuse denies. A
        // missing or full chunk needs no filling. The function is swapped last, so the filling
        // itself does not depend on it.
        if (head != nullptr && head->used < head->capacity) {
            ASSERT_NE(cmpbep_pool_alloc(&pool, head->capacity - head->used), nullptr);
        }
        allocator.alloc = refuse;
    }

    // The run function on main with a scratch pool of its own, or with the
    // exhausted compile pool as scratch.
    int run_exhausted(int (*run_fn)(lir_pass_state *), bool own_scratch)
    {
        // The run functions are called without the runner here, so the dominators are computed by
        // hand, and before the pool is full because they are allocated from it.
        EXPECT_TRUE(lir_function_compute_dominators(&pool, fn));
        // An allocator object of its own keeps the scratch pool working after exhaust_pool changes
        // the fixture's allocator.
        cmpbep_allocator scratch_allocator;
        cmpbep_allocator_init(&scratch_allocator, lir_test::test_alloc, lir_test::test_free);
        cmpbep_pool scratch;
        EXPECT_EQ(cmpbep_pool_init(&scratch, 0, &scratch_allocator), 1);
        exhaust_pool();
        lir_pass_state s{};
        s.context = &context;
        s.module = module;
        s.function = fn;
        // With its own scratch pool, the pass gets through its bookkeeping and fails at the first
        // node it builds. With the full compile pool as scratch, its first scratch allocation
        // already fails.
        s.scratch_pool = own_scratch ? &scratch : &pool;
        const int ok = run_fn(&s);
        cmpbep_pool_destroy(&scratch);
        return ok;
    }

    // A reduced comparison has to be rewritten, so the pass cannot finish without allocating
    // nodes.
    void build_comparison()
    {
        lir_node *a = node(entry, CMPBE_OP_PARAMETER, kI32x4), *b = node(entry, CMPBE_OP_PARAMETER, kI32x4);
        returns(entry, lir_node_new_binary_imm(&context, entry, CMPBE_OP_ICMP_ALL, kB32x4, LIR_CMP_EQ, a, b));
    }

    void build_split_combine()
    {
        lir_node *ops[2] = {node(entry, CMPBE_OP_PARAMETER, kI32x4), node(entry, CMPBE_OP_PARAMETER, kI32x4)};
        lir_swizzle layout;
        // The layout ends up as 0, 0, 1, 1, so each half of the combine comes from one operand
        // only.
        lir_swizzle_identity(&layout, 4);
        layout.sel[2] = layout.sel[3] = 1;
        layout.sel[1] = 0;
        lir_node *m =
            lir_build_combine(&context, entry, kI32x4, lir_swizzle_low(&layout), lir_swizzle_high(&layout), 2, ops);
        lir_swizzle low, high;
        // One swizzle reads lanes 0 and 1 and the other lanes 2 and 3. The combine is thus used
        // only by halves, which gives the split pass something to rewrite.
        lir_swizzle_sequence(&low, 0, 2);
        lir_swizzle_sequence(&high, 2, 2);
        const lir_type pair = lir_type_with_vector_width(kI32x4, 2);
        lir_node *xy = lir_node_new_swizzle(&context, entry, pair, lir_swizzle_low(&low), lir_swizzle_high(&low), m);
        lir_node *zw = lir_node_new_swizzle(&context, entry, pair, lir_swizzle_low(&high), lir_swizzle_high(&high), m);
        returns(entry, lir_node_new_binary(&context, entry, CMPBE_OP_ADD, pair, xy, zw));
    }
};

TEST_F(LirFinalPassesOutOfMemory, NormalizeFailsBuildingANode)
{
    build_comparison();
    // The run functions report failure as 0. The scratch pool has room here, so the failure comes
    // from the compile pool.
    EXPECT_EQ(run_exhausted(normalize_before_llvm_run, true), 0);
}

TEST_F(LirFinalPassesOutOfMemory, NormalizeFailsWithoutRoomForTheWalk)
{
    build_comparison();
    EXPECT_EQ(run_exhausted(normalize_before_llvm_run, false), 0);
}

TEST_F(LirFinalPassesOutOfMemory, SplitFailsBuildingANode)
{
    build_split_combine();
    // The same two situations for the split pass, on a function that it would otherwise change.
    EXPECT_EQ(run_exhausted(lir_pass_split_vector_combine, true), 0);
}

TEST_F(LirFinalPassesOutOfMemory, SplitFailsWithoutRoomForTheWalk)
{
    build_split_combine();
    EXPECT_EQ(run_exhausted(lir_pass_split_vector_combine, false), 0);
}

} // namespace
