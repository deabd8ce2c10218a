// Value reshaping and expression weight: boolean vectors reduced to lane 0
// (widened to four lanes first when narrower), values brought to another
// type's element size and lane count, and the weight of an expression tree
// inside one block, each node counted once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/passes/vexa_lir_reshape.h"
#include "tests/compiler/lir/lir_test_ir.h"
#include "tests/compiler/lir/lir_tree.h"

namespace {

lir_type boolean(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_BOOL, size_class, lanes);
}

lir_type f(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes);
}

// Fixture shared by the tests below. Nodes made by input() go to a second block and nodes made by
// op() go to entry, so a test can tell which nodes the code under test places or counts in entry.
// Expected results are compared as text, rendered through the names given to the inputs.
class LirReshape : public lir_test::ModuleTest {
  protected:
    void SetUp() override
    {
        lir_test::ModuleTest::SetUp();
        // Made anew for each test, after the base SetUp. input() falls back to this block, so it
        // has to exist before the first input is created.
        other = block();
    }

    // Makes a named parameter node, in the other block unless one is passed. Being outside entry,
    // such leaves add nothing to a weight taken over entry. Names need not be unique: the row
    // loops make a new "v" each time.
    lir_node *input(const char *name, lir_type type, lir_block *b = nullptr)
    {
        lir_node *n = node(b != nullptr ? b : other, CMPBE_OP_PARAMETER, type);
        names.name(n, name);
        return n;
    }

    // Builds a node in entry by default and binds the operands in list order, operand i to slot i.
    // Passing the same node twice gives two uses of one node, which the weight tests rely on.
    lir_node *op(uint32_t opcode, lir_type type, std::vector<lir_node *> operands, lir_block *b = nullptr)
    {
        lir_node *n = node(b != nullptr ? b : entry, opcode, type);
        for (uint32_t i = 0; i < operands.size(); i++)
            use(n, i, operands[i]);
        return n;
    }

    std::string render(const lir_node *n) const { return n == nullptr ? "null" : names.render(n); }

    lir_block *other = nullptr;
    lir_test::TreeNames names;
};

TEST_F(LirReshape, BooleanVectorsReduceToLaneZero)
{
    struct Row {
        const char *what;
        uint32_t lanes;
        // 0 asks whether all lanes are true, 1 whether any lane is.
        uint32_t flag;
        const char *expected;
    };
    // Vectors under four lanes are first widened by a swizzle that keeps their own lanes and fills
    // the rest with lane 0: two lanes become <0,1,0,0>, one becomes <0,0,0,0>. The repeats change
    // neither an all nor an any result. Four or more lanes are compared as they are, against a
    // true constant of the same lane count.
    const Row rows[] = {
        {"four lanes compared directly, all", 4, 0, "SWIZZLE<0>(BITCMP_ALL#0(v,T*4))"},
        {"four lanes compared directly, any", 4, 1, "SWIZZLE<0>(BITCMP_ANY#0(v,T*4))"},
        {"two lanes widened with lane 0", 2, 0, "SWIZZLE<0>(BITCMP_ALL#0(SWIZZLE<0,1,0,0>(v),T*4))"},
        {"one lane widened", 1, 1, "SWIZZLE<0>(BITCMP_ANY#0(SWIZZLE<0,0,0,0>(v),T*4))"},
        {"eight lanes compared whole", 8, 0, "SWIZZLE<0>(BITCMP_ALL#0(v,T*8))"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        lir_type type = boolean(LIR_SIZE_CLASS_16, row.lanes);
        lir_node *r = lir_bool_reduce_lane0(&context, input("v", type), row.flag);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(render(r), row.expected);
        EXPECT_EQ(r->type, boolean(LIR_SIZE_CLASS_16, 1));
        lir_node *cmp = lir_node_get_operand(r, 0);
        // The true constant must have the element size of the vector it is compared with, here
        // 16-bit; the rendered text does not show it.
        EXPECT_EQ(lir_type_get_element_size(lir_node_get_operand(cmp, 1)->type), LIR_SIZE_CLASS_16);
    }
}

// Over constants the comparison folds: all of (T, F) is false, any is true.
TEST_F(LirReshape, ReductionOfConstantsFolds)
{
    // One byte per lane, giving (T, F). Widened with lane 0 this is (T, F, T, T), so all yields
    // false and any yields true.
    const uint8_t bytes[] = {1, 0};
    for (uint32_t flag : {0u, 1u}) {
        SCOPED_TRACE(flag);
        lir_node *v = lir_build_bool_const_from_bytes(&context, entry, bytes, 2, LIR_SIZE_CLASS_32);
        ASSERT_NE(v, nullptr);
        lir_node *r = lir_bool_reduce_lane0(&context, v, flag);
        ASSERT_NE(r, nullptr);
        // Only the comparison folds, to a four-lane constant; the swizzle that picks lane 0 stays
        // on top of it.
        EXPECT_EQ(render(r), flag != 0 ? "SWIZZLE<0>(T*4)" : "SWIZZLE<0>(F*4)");
    }
}

TEST_F(LirReshape, ValuesTakeTheTargetsElementSizeThenItsLaneCount)
{
    struct Row {
        const char *what;
        lir_type from;
        lir_type to;
        const char *expected;
        // Type expected right after the element size change, before any swizzle; 0 marks a row
        // where no resize takes place.
        lir_type resized;
    };
    // The resize comes first and keeps the source lane count, then a swizzle repeats lane 0 up to
    // the target count. In the first row two 16-bit lanes become two 32-bit lanes, then four
    // copies of lane 0. A value already in the right shape comes back without any new node.
    const Row rows[] = {
        {"two 16-bit lanes to four 32-bit ones", f(LIR_SIZE_CLASS_16, 2), f(LIR_SIZE_CLASS_32, 4),
         "SWIZZLE<0,0,0,0>(BOOL_WIDEN(v))", f(LIR_SIZE_CLASS_32, 2)},
        {"a 64-bit boolean narrowed", boolean(LIR_SIZE_CLASS_64, 1), boolean(LIR_SIZE_CLASS_32, 1), "BOOL_NARROW(v)",
         boolean(LIR_SIZE_CLASS_32, 1)},
        {"a scalar splatted", boolean(LIR_SIZE_CLASS_32, 1), boolean(LIR_SIZE_CLASS_32, 3), "SWIZZLE<0,0,0>(v)", 0},
        {"the same shape", boolean(LIR_SIZE_CLASS_32, 3), boolean(LIR_SIZE_CLASS_32, 3), "v", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        lir_node *v = input("v", row.from);
        lir_node *r = lir_convert_to_type(&context, entry, v, row.to);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(render(r), row.expected);
        EXPECT_EQ(lir_type_get_element_size(r->type), lir_type_get_element_size(row.to));
        EXPECT_EQ(lir_type_get_vector_width(r->type), lir_type_get_vector_width(row.to));
        // The value keeps its kind; the resize is made in the given block.
        EXPECT_EQ(lir_type_get_kind(r->type), lir_type_get_kind(row.from));
        if (row.resized != 0) {
            // When the lane count changed too, the swizzle is outermost and the resize is its
            // operand; otherwise the result is itself the resize.
            lir_node *resize = r->opcode == CMPBE_OP_SWIZZLE ? lir_node_get_operand(r, 0) : r;
            EXPECT_EQ(resize->type, row.resized);
            EXPECT_EQ(resize->block, entry);
        }
    }
}

TEST_F(LirReshape, ExpressionWeightCountsEachNodeOfTheBlockOnce)
{
    const lir_type s = f(LIR_SIZE_CLASS_32, 1), b = boolean(LIR_SIZE_CLASS_32, 1);
    // Both live outside entry, so they weigh 0 wherever they appear as operands.
    lir_node *x = input("x", s), *y = input("y", s);
    lir_node *neg = op(CMPBE_OP_FNEG, s, {x});
    lir_node *shared = op(CMPBE_OP_FADD, s, {neg, neg});
    lir_node *twice = op(CMPBE_OP_FMUL, s, {shared, shared});
    lir_node *to_float = op(CMPBE_OP_BOOL_TO_FLOAT, s, {op(CMPBE_OP_FCMP, b, {x, y})});
    lir_node *widened = op(CMPBE_OP_FEXT, f(LIR_SIZE_CLASS_64, 1), {op(CMPBE_OP_RCP, s, {x})});
    lir_node *clamp = op(CMPBE_OP_FCLAMP, s, {x, y, x});
    lir_node *constant = lir_build_float_const(&context, entry, 1, LIR_SIZE_CLASS_32, 1.0);
    // Its operand neg is in entry, yet the expected weight is 0: the walk stops at a root outside
    // the block and does not look through it.
    lir_node *outside = op(CMPBE_OP_FNEG, s, {neg}, other);
    struct Row {
        const char *what;
        lir_node *root;
        uint32_t weight;
    };
    // Written as sums over the nodes counted. For twice, FMUL gives 2, FADD 2 and FNEG 3, making
    // 7; counting the repeated operands at each use would give more. The comparison adds 2 and the
    // conversion above it 0.
    const Row rows[] = {
        {"one operand", neg, 3},
        {"a subtree used twice counts once", shared, 2 + 3},
        {"and deeper", twice, 2 + 2 + 3},
        {"a conversion of a comparison weighs its operands", to_float, 0 + 2},
        {"a conversion of a reciprocal weighs itself", widened, 3 + 3},
        {"three operands", clamp, 1},
        {"no operands", constant, 1},
        {"outside the block", outside, 0},
    };
    // With the other mark slots taken the weight is found by recursion.
    for (bool slots_free : {true, false}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << row.what << (slots_free ? "" : ", no mark free"));
            // Rows share nodes such as neg, so each row needs a mark of its own, or stamps from an
            // earlier row would lower its weight. It is taken before the held ones so that they
            // cannot use up the slot it needs.
            uint32_t mark = cmpbep_graph_new_visit_mark(fn->node_graph);
            // Entries left at CMPBEP_GRAPH_NO_MARK are skipped by the release loop, which covers
            // the pass that holds no extra marks.
            uint32_t held[2] = {CMPBEP_GRAPH_NO_MARK, CMPBEP_GRAPH_NO_MARK};
            if (!slots_free)
                for (uint32_t &m : held)
                    m = cmpbep_graph_new_visit_mark(fn->node_graph);
            EXPECT_EQ(lir_expression_weight(row.root, entry, mark), row.weight);
            // Stamped: a second look under the same mark finds nothing new.
            EXPECT_EQ(lir_expression_weight(row.root, entry, mark), 0u);
            for (uint32_t m : held)
                if (m != CMPBEP_GRAPH_NO_MARK)
                    cmpbep_graph_release_visit_mark(fn->node_graph, m);
            cmpbep_graph_release_visit_mark(fn->node_graph, mark);
        }
    }
    // A subtree weighed before under the same mark is not weighed again.
    uint32_t mark = cmpbep_graph_new_visit_mark(fn->node_graph);
    EXPECT_EQ(lir_expression_weight(neg, entry, mark), 3u);
    // FMUL and FADD add 2 each; neg was stamped by the call before, so its 3 is missing from the
    // full 7.
    EXPECT_EQ(lir_expression_weight(twice, entry, mark), 2u + 2u);
    cmpbep_graph_release_visit_mark(fn->node_graph, mark);
}

// A chain far deeper than the machine stack would allow is weighed whole.
TEST_F(LirReshape, DeepChainIsWeighedWithoutRecursion)
{
    const lir_type s = f(LIR_SIZE_CLASS_32, 1);
    const uint32_t depth = 400000;
    lir_node *n = input("x", s);
    for (uint32_t i = 0; i < depth; i++)
        n = op(CMPBE_OP_FNEG, s, {n});
    // No other mark is held here, unlike the recursion pass of the previous test, so the walk has
    // slots free and need not recurse.
    uint32_t mark = cmpbep_graph_new_visit_mark(fn->node_graph);
    // Each FNEG weighs 3 and the input outside entry 0, so the total is 1,200,000, well within 32
    // bits.
    EXPECT_EQ(lir_expression_weight(n, entry, mark), 3u * depth);
    cmpbep_graph_release_visit_mark(fn->node_graph, mark);
}

} // namespace
