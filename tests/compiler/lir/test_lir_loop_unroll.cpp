// The loop unroller's choice: full unrolling under the cost threshold and
// the copy budget, unrolling by two for small single-exit loops (with a
// peeled copy for odd counts at the latch), and the counts that never
// unroll.

#include <vector>

#include "compiler/interface/vexa_ccomp_hwfeat.h"
#include "compiler/lir/eval/vexa_lir_symbol.h"
#include "compiler/lir/vexa_lir_build.h"
#include "compiler/lir/vexa_lir_cfg.h"
#include "compiler/lir/vexa_lir_const.h"
#include "compiler/lir/vexa_lir_construct.h"
#include "compiler/lir/vexa_lir_loop.h"
#include "compiler/lir/vexa_lir_loop_unroll.h"
#include "compiler/lir/vexa_lir_metadata.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// Checks the unroller's decision in parts. A table of costs and trip counts goes straight to
// lir_unroll_decide, and the cost threshold is read back under different context settings. A loop
// built by hand then goes through lir_unroll_measure, which fills the same lir_unroll_cost that
// the table feeds to the decision. Each row carries its expected result, so a moved limit shows up
// as a failing row.
struct Case {
    const char *what;
    // The cost of one body: nodes is the total, and loads and other are the parts of it that fold
    // away in a copy. The work compared with the threshold is (nodes - loads - other) * trip, so
    // 30, 6 and 4 at 8 iterations make 160.
    uint32_t nodes, loads, other;
    // Signed and 64 bits wide: zero, negative and very large counts are valid input and must give
    // a defined choice.
    int64_t trip;
    uint32_t threshold;
    bool exiting_known, at_latch, integer;
    // 0 keeps the loop as it is. A full unrolling has copies equal to trip and partial clear,
    // while unrolling by two has copies 2 and partial set, so a trip of 2 needs partial to tell
    // the cases apart.
    uint32_t copies;
    uint8_t peel, partial;
};

TEST(LirUnrollDecide, ChoicesByCostCountAndExit)
{
    // Many rows sit just on one side of a limit: 20 * 8 = 160 is below 165 but 21 * 8 = 168 is
    // not, 39 nodes still go by two but 40 do not, and 256 free copies are allowed but 257 are
    // not. In 32 bits 2 * 0x80000001 would come out as 2 and look cheap, which the huge counts
    // rule out.
    const std::vector<Case> cases = {
        {"W = 160 unrolls fully", 20, 0, 0, 8, 165, true, true, true, 8, 0, 0},
        {"W = 168 at 565 unrolls fully", 21, 0, 0, 8, 565, true, true, true, 8, 0, 0},
        {"W = 168 at 165 by two at the latch", 21, 0, 0, 8, 165, true, true, true, 2, 0, 1},
        {"foldable nodes do not count", 30, 6, 4, 8, 165, true, true, true, 8, 0, 0},
        {"more than 39 nodes stay", 40, 0, 0, 8, 165, true, true, true, 0, 0, 0},
        {"39 nodes by two", 39, 0, 0, 8, 165, true, true, true, 2, 0, 1},
        {"no single exit stays", 21, 0, 0, 8, 165, false, false, true, 0, 0, 0},
        {"odd at the latch peels", 30, 0, 0, 7, 165, true, true, true, 2, 1, 1},
        {"odd at the latch with a float counter stays", 30, 0, 0, 7, 165, true, true, false, 0, 0, 0},
        {"even off the latch stays", 30, 0, 0, 6, 165, true, false, true, 0, 0, 0},
        {"odd off the latch by two", 30, 0, 0, 7, 165, true, false, true, 2, 0, 1},
        {"one iteration stays", 1, 0, 0, 1, 565, true, true, true, 0, 0, 0},
        {"zero step stays", 1, 0, 0, 0, 565, true, true, true, 0, 0, 0},
        {"empty range stays", 1, 0, 0, -4, 565, true, true, true, 0, 0, 0},
        {"two iterations of a cheap body unroll", 3, 0, 0, 2, 165, true, true, true, 2, 0, 0},
        {"a free body over the copy budget goes by two", 5, 0, 5, 257, 165, true, true, true, 2, 1, 1},
        {"a free body at the copy budget unrolls fully", 5, 0, 5, 256, 165, true, true, true, 256, 0, 0},
        {"a huge count does not wrap the work", 2, 0, 0, 0x80000001ll, 165, true, true, true, 2, 1, 1},
        {"a huge even count off the latch stays", 2, 0, 0, 0x80000000ll, 165, true, false, true, 0, 0, 0},
    };
    for (const Case &c : cases) {
        lir_unroll_cost cost = {c.nodes, c.loads, c.other};
        lir_unroll_choice got = lir_unroll_decide(&cost, c.trip, c.threshold, c.exiting_known, c.at_latch, c.integer);
        EXPECT_EQ(got.copies, c.copies) << c.what;
        EXPECT_EQ(got.peel, c.peel) << c.what;
        EXPECT_EQ(got.partial, c.partial) << c.what;
    }
}

class LirUnrollThreshold : public lir_test::ModuleTest {};

TEST_F(LirUnrollThreshold, DependsOnTheFamilyAndTheOption)
{
    struct Row {
        bool drovane;
        uint8_t aggressive;
        uint32_t threshold;
    };
    const Row rows[] = {{false, 1, 565}, {false, 0, 165}, {true, 1, 165}, {true, 0, 165}};
    for (const Row &r : rows) {
        // Both settings are written for each row because the rows share one context, and a value
        // left by the row before would decide the result.
        hwfeat_set_feature(options.gpu.features, HWFEAT_FAMILY_DROVANE, r.drovane ? 1 : 0);
        options.aggressive_unrolling = r.aggressive;
        EXPECT_EQ(lir_unroll_threshold(&context), r.threshold) << r.drovane << " " << int(r.aggressive);
    }
}

} // namespace

namespace {

class LirUnrollMeasure : public lir_test::ModuleTest {
  protected:
    static constexpr lir_type kI32 = (LIR_TYPE_KIND_INT) | (LIR_SIZE_CLASS_32 << 8) | (1u << 16);

    lir_node *constant(lir_block *b, uint64_t value)
    {
        lir_node *n = lir_build_const_from_bytes(&context, b, kI32, &value);
        // EXPECT and not ASSERT, because gtest's fatal checks return without a value and so
        // compile only in functions that return void.
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *binary(lir_block *b, lir_node *x, lir_node *y)
    {
        lir_node *n = node(b, CMPBE_OP_ADD, kI32);
        use(n, 0, x);
        use(n, 1, y);
        return n;
    }

    // entry -> header (i = phi) -> body -> header, header -> exit; the body
    // adds the counter to a constant, reads a uniform array at the counter
    // and a buffer word, and steps the counter.
    void build(bool disallow_rmu)
    {
        lir_block *header = block();
        lir_block *body = block();
        lir_block *exit = block();
        ASSERT_EQ(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_JUMP, nullptr, header, nullptr), fn);
        // The phi starts without incoming values. The body needs it as an operand before the
        // stepped value exists, so both inputs are added at the end, when next is built and the
        // edges into the header are set.
        induction = lir_node_new_phi(&context, header, kI32);
        // What makes this ADD node the loop test is its place as the condition of the header's
        // terminator.
        lir_node *cmp = node(header, CMPBE_OP_ADD, 0x10201u);
        use(cmp, 0, induction);
        use(cmp, 1, constant(header, 8));
        ASSERT_EQ(lir_block_set_terminator(&context, header, CMPBE_TERM_KIND_JUMP, cmp, body, exit), fn);
        // Foldable, since the counter is a known number in each copy: in the copy for i = 2 this
        // is the constant 5.
        lir_node *x = binary(body, induction, constant(body, 3));
        lir_symbol *array = lir_module_new_symbol(&context, "u", 3, 64, 4);
        if (disallow_rmu) {
            array->metadata = lir_metadata_new(&pool);
            ASSERT_TRUE(lir_metadata_set_flag(array->metadata, "disallow_rmu", true));
        }
        lir_node *sp = lir_node_new_symbol_pointer(&context, body, lir_type_make_pointer(LIR_SIZE_CLASS_64, 4), array);
        lir_node *u = node(body, CMPBE_OP_MEM_194, kI32);
        use(u, 0, sp);
        use(u, 1, induction);
        lir_node *buffer = lir_node_new_symbol_address(&context, body, lir_type_make_pointer(LIR_SIZE_CLASS_64, 1),
                                                       lir_module_new_symbol(&context, "b", 5, 16, 4));
        lir_node *l = lir_build_load(&context, body, CMPBE_OP_LOAD, kI32, 4, buffer);
        // Neither sum folds, because both depend on the buffer word, which stays unknown in the
        // copies. The outer sum has no user and still counts as a node.
        binary(body, binary(body, l, x), u);
        lir_node *next = binary(body, induction, constant(body, 1));
        ASSERT_EQ(lir_block_set_terminator(&context, body, CMPBE_TERM_KIND_JUMP, nullptr, header, nullptr), fn);
        ASSERT_NE(lir_phi_add_incoming(&context, header, induction, constant(entry, 0), entry), nullptr);
        ASSERT_NE(lir_phi_add_incoming(&context, header, induction, next, body), nullptr);
        lir_node *r = node(exit, CMPBE_OP_RETURN_VALUES, 0);
        ASSERT_EQ(lir_block_set_terminator(&context, exit, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), fn);
        // The loop tree is computed only now, from the finished graph. Its root is not the loop
        // under test, which is the root's single child.
        lir_loop *root = lir_function_compute_loops(&pool, &pool, fn);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(cmpbep_ptr_set_count(&root->children), 1u);
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, &root->children);
        loop = static_cast<lir_loop *>(cmpbep_ptr_set_iter_next(&it));
        ASSERT_EQ(loop->header, header);
    }

    // Left here by build, whose ASSERT checks force it to return void, and overwritten for each
    // row.
    lir_node *induction = nullptr;
    lir_loop *loop = nullptr;
};

TEST_F(LirUnrollMeasure, CountsWhatTheCopiesKeep)
{
    struct Row {
        bool disallow_rmu;
        lir_unroll_cost want;
    };
    // Counted: the test, x, the uniform read, the buffer read, two sums and
    // the step; foldable: the test, x and the step, and the uniform read at
    // the counter unless its symbol forbids it.
    const Row rows[] = {{false, {7, 1, 3}}, {true, {7, 0, 3}}};
    for (const Row &r : rows) {
        // A fresh function for each row keeps the tree down to the one loop that build expects.
        // build works on fn and entry, so both are set before the call.
        fn = new_function("loop");
        ASSERT_NE(fn, nullptr);
        entry = block();
        build(r.disallow_rmu);
        lir_unroll_cost cost{};
        ASSERT_TRUE(lir_unroll_measure(&pool, loop, induction, &cost));
        EXPECT_EQ(cost.nodes, r.want.nodes) << r.disallow_rmu;
        EXPECT_EQ(cost.foldable_loads, r.want.foldable_loads) << r.disallow_rmu;
        EXPECT_EQ(cost.foldable_other, r.want.foldable_other) << r.disallow_rmu;
    }
}

} // namespace
