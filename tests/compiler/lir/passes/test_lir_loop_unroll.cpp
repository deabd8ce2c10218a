// The loop unroller's choice: full unrolling under the cost threshold and
// the copy budget, unrolling by two for small single-exit loops (with a
// peeled copy for odd counts at the latch), and the counts that never
// unroll.

#include <vector>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_loop.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/passes/vexa_lir_loop_unroll.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// Tests the unroller from the inside out: first the choice made from plain numbers, then the cost
// measured on one loop, then the loop_unroll pass on whole functions. The cost of a full unroll is
// the nodes that do not fold times the number of times the exit test runs. The pass tests count
// multiplications to learn how many body copies are left, count the loops, and evaluate the
// function before and after to show that its result did not change.
struct Case {
    const char *what;
    // loads and other are the parts of nodes expected to fold once the counter is known in a copy.
    uint32_t nodes, loads, other;
    int64_t trip;
    uint32_t threshold;
    bool exiting_known, at_latch, integer;
    // Zero copies means the loop stays as it is; a full unroll has as many copies as trip.
    uint32_t copies;
    // peel is 1 when one copy runs ahead of the loop, and partial is 1 when a loop remains after
    // unrolling.
    uint8_t peel, partial;
};

TEST(LirUnrollDecide, ChoicesByCostCountAndExit)
{
    // The work W is (nodes - loads - other) * trip. 21 * 8 = 168 is over 165 but under 565, while
    // 30 nodes with 10 foldable give 20 * 8 = 160 and pass. The limit of 39 for unrolling by two
    // applies when full unrolling is ruled out. In the last two rows a 32-bit product would wrap,
    // 2 * 0x80000001 to 2 and 2 * 0x80000000 to 0, and look cheap.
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
        // By two, the exit must always fall in the same copy. At the latch that needs an even
        // count, so 7 becomes one peeled copy and three pairs. Off the latch the last test runs
        // without a body, so an odd count fits: 7 tests go with 6 bodies, and the seventh test is
        // in a first copy again.
        lir_unroll_choice got = lir_unroll_decide(&cost, c.trip, c.threshold, c.exiting_known, c.at_latch, c.integer);
        EXPECT_EQ(got.copies, c.copies) << c.what;
        EXPECT_EQ(got.peel, c.peel) << c.what;
        EXPECT_EQ(got.partial, c.partial) << c.what;
    }
}

class LirUnrollThreshold : public lir_test::ModuleTest {};

TEST_F(LirUnrollThreshold, DependsOnTheFamilyAndTheOption)
{
    // Only one of the four combinations gives the high threshold: the option is on and the family
    // flag is off.
    struct Row {
        bool drovane;
        uint8_t aggressive;
        uint32_t threshold;
    };
    const Row rows[] = {{false, 1, 565}, {false, 0, 165}, {true, 1, 165}, {true, 0, 165}};
    // Both settings are written in each row because options carries over from one row to the next.
    for (const Row &r : rows) {
        hwfeat_set_feature(options.gpu.features, HWFEAT_FAMILY_DROVANE, r.drovane ? 1 : 0);
        options.aggressive_unrolling = r.aggressive;
        EXPECT_EQ(lir_unroll_threshold(&context), r.threshold) << r.drovane << " " << int(r.aggressive);
    }
}

} // namespace

namespace {

// Builds one loop with known contents and checks the counts that lir_unroll_measure takes from it.
// build() leaves the loop and its counter in the two members, which are the inputs of the
// measurement.
class LirUnrollMeasure : public lir_test::ModuleTest {
  protected:
    static constexpr lir_type kI32 = (LIR_TYPE_KIND_INT) | (LIR_SIZE_CLASS_32 << 8) | (1u << 16);

    lir_node *constant(lir_block *b, uint64_t value)
    {
        lir_node *n = lir_build_const_from_bytes(&context, b, kI32, &value);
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
        // The phi is made before the step that feeds it, since the body reads the counter. Its two
        // operands are added at the end, once the step exists.
        induction = lir_node_new_phi(&context, header, kI32);
        // An add of bool type serves as the exit test. The loop is only measured and never run, so
        // the operation does not matter.
        lir_node *cmp = node(header, CMPBE_OP_ADD, 0x10201u);
        use(cmp, 0, induction);
        use(cmp, 1, constant(header, 8));
        ASSERT_EQ(lir_block_set_terminator(&context, header, CMPBE_TERM_KIND_JUMP, cmp, body, exit), fn);
        lir_node *x = binary(body, induction, constant(body, 3));
        lir_symbol *array = lir_module_new_symbol(&context, "u", 3, 64, 4);
        // The flag sits in the symbol's metadata, which has to be created first.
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
        // Neither sum can fold: the first needs the word loaded from the buffer, whose value is
        // not known from the counter, and the second needs the first.
        binary(body, binary(body, l, x), u);
        lir_node *next = binary(body, induction, constant(body, 1));
        ASSERT_EQ(lir_block_set_terminator(&context, body, CMPBE_TERM_KIND_JUMP, nullptr, header, nullptr), fn);
        ASSERT_NE(lir_phi_add_incoming(&context, header, induction, constant(entry, 0), entry), nullptr);
        ASSERT_NE(lir_phi_add_incoming(&context, header, induction, next, body), nullptr);
        lir_node *r = node(exit, CMPBE_OP_RETURN_VALUES, 0);
        ASSERT_EQ(lir_block_set_terminator(&context, exit, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), fn);
        // The root stands for the function as a whole, and its children are the outermost loops.
        // Here that must be the one loop just built.
        lir_loop *root = lir_function_compute_loops(&pool, &pool, fn);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(cmpbep_ptr_set_count(&root->children), 1u);
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, &root->children);
        loop = static_cast<lir_loop *>(cmpbep_ptr_set_iter_next(&it));
        ASSERT_EQ(loop->header, header);
    }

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
        // build() adds its blocks to fn and starts at entry, so each row needs a fresh function
        // and entry block.
        fn = new_function("loop");
        ASSERT_NE(fn, nullptr);
        entry = block();
        build(r.disallow_rmu);
        // Seven nodes are counted in both rows: one in the header and six in the body. The phi,
        // the constants and the two symbol nodes are left out, so adding a constant to build()
        // would not change the numbers.
        lir_unroll_cost cost{};
        ASSERT_TRUE(lir_unroll_measure(&pool, loop, induction, &cost));
        EXPECT_EQ(cost.nodes, r.want.nodes) << r.disallow_rmu;
        EXPECT_EQ(cost.foldable_loads, r.want.foldable_loads) << r.disallow_rmu;
        EXPECT_EQ(cost.foldable_other, r.want.foldable_other) << r.disallow_rmu;
    }
}

} // namespace

#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

constexpr lir_type kBool = 0x10201u;
constexpr lir_type kF32 = (LIR_TYPE_KIND_FLOAT) | (LIR_SIZE_CLASS_32 << 8) | (1u << 16);

// Where a loop leaves: its header tests i >= bound before the body, or its
// latch tests i + 1 < bound after it (a float counter for the latch form
// when asked).
enum class Exit { header, latch, float_latch };

// trip counts runs of the exit test, not of the body. With trip 7 and a step of 1, the latch form
// runs its body 7 times and the header form 6 times, because the last header test leaves before
// the body.
struct LoopShape {
    Exit exit;
    // The body runs the test this many times.
    int32_t trip;
    // Operations on the accumulator: they never fold.
    uint32_t ops;
    // The counter's step; the header form tests i >= trip - 1 whatever it
    // is.
    int32_t step = 1;
};

// Builds complete loops that can be evaluated, in the three exit forms, and runs the whole pass on
// them. Helpers that return a value check with EXPECT, since the ASSERT macros only work in
// functions returning void.
class LirLoopUnroll : public lir_test::PassTest {
  protected:
    // The comparison itself is chosen by the code in the immediate payload; the opcode only says
    // whether it is an integer or a float comparison.
    lir_node *cmp(lir_block *b, uint32_t opcode, uint32_t code, lir_node *x, lir_node *y)
    {
        lir_node *n = node(b, opcode, kBool);
        n->payload.imm.value = code;
        use(n, 0, x);
        use(n, 1, y);
        return n;
    }

    lir_node *binary(lir_block *b, uint32_t opcode, lir_node *x, lir_node *y, lir_type type = kI32)
    {
        lir_node *n = node(b, opcode, type);
        use(n, 0, x);
        use(n, 1, y);
        return n;
    }

    // acc = acc * 3 + 1, alternately with adding the counter.
    lir_node *body_ops(lir_block *b, lir_node *acc, lir_node *counter, uint32_t ops)
    {
        // For ops = 3 the chain is ((acc * 3) + counter) * 3. It starts from the accumulator and
        // each step needs the one before, so no part can be dropped while the result is read. A
        // body has (ops + 1) / 2 multiplications, which the tests use to count copies.
        lir_node *v = acc;
        for (uint32_t k = 0; k < ops; k++)
            v = k % 2 == 0 ? binary(b, CMPBE_OP_MUL, v, constant(b, 3)) : binary(b, CMPBE_OP_ADD, v, counter);
        return v;
    }

    // entry -> [pre] -> loop -> exit returning the accumulator; inside puts
    // the loop in the body of an outer loop of 3 iterations instead.
    lir_block *build(const LoopShape &s, lir_block *pre, lir_block *after)
    {
        lir_block *header = block();
        terminate(pre, nullptr, header);
        lir_node *acc = lir_node_new_phi(&context, header, kI32);
        lir_node *result = nullptr;
        if (s.exit == Exit::header) {
            // In this form the header holds only the phis and the test. Being true leaves the
            // loop, so after is the taken successor.
            lir_node *i = lir_node_new_phi(&context, header, kI32);
            lir_block *body = block();
            terminate(header, cmp(header, CMPBE_OP_ICMP, LIR_CMP_SGE, i, constant(header, s.trip - 1)), after, body);
            lir_node *next_acc = body_ops(body, acc, i, s.ops);
            lir_node *next = binary(body, CMPBE_OP_ADD, i, constant(body, static_cast<uint32_t>(s.step)));
            terminate(body, nullptr, header);
            EXPECT_NE(lir_phi_add_incoming(&context, header, i, constant(pre, 0), pre), nullptr);
            EXPECT_NE(lir_phi_add_incoming(&context, header, i, next, body), nullptr);
            EXPECT_NE(lir_phi_add_incoming(&context, header, acc, constant(pre, 1), pre), nullptr);
            EXPECT_NE(lir_phi_add_incoming(&context, header, acc, next_acc, body), nullptr);
            // The last test leaves without running the body, so the value that goes out is the phi
            // in the header, not next_acc.
            result = acc;
        } else if (s.exit == Exit::latch) {
            // One block is both header and latch here. The test reads the stepped counter, so for
            // trip 8 next runs from 1 to 8, and 8 < 8 ends the loop after 8 bodies.
            lir_node *i = lir_node_new_phi(&context, header, kI32);
            lir_node *next_acc = body_ops(header, acc, i, s.ops);
            lir_node *next = binary(header, CMPBE_OP_ADD, i, constant(header, 1));
            terminate(header, cmp(header, CMPBE_OP_ICMP, LIR_CMP_SLT, next, constant(header, s.trip)), header, after);
            EXPECT_NE(lir_phi_add_incoming(&context, header, i, constant(pre, 0), pre), nullptr);
            EXPECT_NE(lir_phi_add_incoming(&context, header, i, next, header), nullptr);
            EXPECT_NE(lir_phi_add_incoming(&context, header, acc, constant(pre, 1), pre), nullptr);
            EXPECT_NE(lir_phi_add_incoming(&context, header, acc, next_acc, header), nullptr);
            // The body has already run when the latch leaves, so the result is this round's new
            // value and not the phi.
            result = next_acc;
        } else {
            lir_node *f = lir_node_new_phi(&context, header, kF32);
            // The accumulator is an integer, so the body adds the constant 5 in place of the float
            // counter.
            lir_node *next_acc = body_ops(header, acc, constant(header, 5), s.ops);
            // constant() takes raw bits, hence the copies through bits. The small whole bounds
            // used here are exact as floats, so adding 1.0 reaches them without rounding.
            float one = 1.0f, zero = 0.0f, bound = static_cast<float>(s.trip);
            uint32_t bits = 0;
            memcpy(&bits, &one, 4);
            lir_node *next = binary(header, CMPBE_OP_FADD, f, constant(header, bits, kF32), kF32);
            memcpy(&bits, &bound, 4);
            terminate(header, cmp(header, CMPBE_OP_FCMP, LIR_CMP_FLT, next, constant(header, bits, kF32)), header,
                      after);
            memcpy(&bits, &zero, 4);
            EXPECT_NE(lir_phi_add_incoming(&context, header, f, constant(pre, bits, kF32), pre), nullptr);
            EXPECT_NE(lir_phi_add_incoming(&context, header, f, next, header), nullptr);
            EXPECT_NE(lir_phi_add_incoming(&context, header, acc, constant(pre, 1), pre), nullptr);
            EXPECT_NE(lir_phi_add_incoming(&context, header, acc, next_acc, header), nullptr);
            result = next_acc;
        }
        // Handed over through a member because the return value is the header; the caller needs it
        // for a phi in the block after the loop.
        last_result = result;
        return header;
    }

    void build_function(const LoopShape &s)
    {
        lir_block *exit = block();
        build(s, entry, exit);
        // The exit reads the loop's value through a phi of its own block.
        lir_node *out = lir_node_new_phi(&context, exit, kI32);
        // The exit has a single incoming edge at this point, so the walk ends with the block that
        // leaves the loop. Asking the graph spares this helper from knowing the loop's form.
        lir_block *exiting = nullptr;
        for (cmpbep_graph_edge *e = exit->cfg_edges.heads[0]; e != nullptr; e = e->next[0])
            exiting = reinterpret_cast<lir_block *>(e->ends[0]);
        ASSERT_NE(lir_phi_add_incoming(&context, exit, out, last_result, exiting), nullptr);
        returns(exit, out);
    }

    uint64_t evaluate()
    {
        lir_node *result = nullptr;
        // Starts true, so an evaluation that does not report completion fails the check below.
        bool incomplete = true;
        EXPECT_TRUE(lir_eval_function(&context, &pool, fn, 1, &result, 1000000, &incomplete, nullptr, nullptr, nullptr,
                                      nullptr));
        EXPECT_FALSE(incomplete);
        EXPECT_NE(result, nullptr);
        return result != nullptr ? lir_const_get_lane_bits(result, 0) : 0;
    }

    uint32_t count_loops()
    {
        // Recomputed on each call, because the pass changes the graph and makes earlier loop
        // objects stale. Only the root's direct children are counted, so a loop nested in another
        // does not show in the result.
        lir_loop *root = lir_function_compute_loops(&pool, &pool, fn);
        EXPECT_NE(root, nullptr);
        cmpbep_ptr_set leaves;
        cmpbep_ptr_set_init(&leaves, &pool);
        EXPECT_TRUE(lir_loop_collect_leaf_loops(root, &leaves));
        return root != nullptr ? cmpbep_ptr_set_count(&root->children) : 0;
    }

    uint32_t count(uint32_t opcode) { return static_cast<uint32_t>(nodes_of(fn, opcode).size()); }

    lir_node *last_result = nullptr;
};

TEST_F(LirLoopUnroll, CopiesAsTheCostAndCountAllow)
{
    struct Row {
        const char *what;
        LoopShape shape;
        uint8_t aggressive;
        // Body copies left (the peeled one included) once unused nodes are
        // gone; loops left.
        uint32_t copies;
        uint32_t loops;
    };
    // The step and the exit test fold and the operations do not, so the kept nodes equal ops and
    // the counted nodes are ops + 2: 38 operations give 40 and pass the limit of 39. With 24
    // operations a count of 7 makes 168, just over 165, and 28 operations with a count of 6 make
    // 168 as well.
    const Row rows[] = {
        {"T = 8, 20 kept nodes: fully", {Exit::latch, 8, 20}, 0, 8, 0},
        {"T = 8, 21 kept nodes at 565: fully", {Exit::latch, 8, 21}, 1, 8, 0},
        {"T = 8, 21 kept nodes at 165: by two", {Exit::latch, 8, 21}, 0, 2, 1},
        {"T = 8, 40 counted nodes: stays", {Exit::latch, 8, 38}, 0, 1, 1},
        {"T = 7 at the latch: by two after a peeled copy", {Exit::latch, 7, 24}, 0, 3, 1},
        {"T = 7 with a float counter: stays", {Exit::float_latch, 7, 24}, 0, 1, 1},
        {"T = 7 off the latch: by two", {Exit::header, 7, 24}, 0, 2, 1},
        {"T = 6 off the latch: stays", {Exit::header, 6, 28}, 0, 1, 1},
        // The fifth copy only tests and leaves: its body's values go unused.
        {"T = 5 off the latch, cheap: fully", {Exit::header, 5, 4}, 0, 4, 0},
        {"T = 1: stays", {Exit::latch, 1, 2}, 1, 1, 1},
    };
    // Each row switches to a function of its own, so multiplications and loops from earlier rows
    // do not enter the counts.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        switch_to(r.what);
        options.aggressive_unrolling = r.aggressive;
        build_function(r.shape);
        // Taken before the pass as the measure of one body. With 24 operations it is 12, and the
        // peeled copy plus the pair leave 36.
        const uint32_t muls = count(CMPBE_OP_MUL);
        ASSERT_GT(muls, 0u);
        // For the cheap header form, trip 5 with 4 operations, a round maps acc to 9 * acc + 4 *
        // i. Starting from 1 that gives 9, 85, 773 and 6969, and the unrolled function must return
        // 6969 too.
        const uint64_t before = evaluate();
        ASSERT_TRUE(run("loop_unroll"));
        EXPECT_EQ(count(CMPBE_OP_MUL), muls * r.copies);
        EXPECT_EQ(count_loops(), r.loops);
        EXPECT_EQ(evaluate(), before);
    }
}

// The latch form by two: the first copy's latch cannot leave, the second
// goes back to the first copy's header, whose phis take the preheader's
// values and the second copy's.
TEST_F(LirLoopUnroll, ByTwoKeepsOneExitPerPair)
{
    // 21 kept nodes times 8 is 168, over the threshold of 165, so the loop goes by two. The count
    // is even, so no copy is peeled.
    build_function({Exit::latch, 8, 21});
    // The block is remembered from before the pass, so that edges leaving the loop can be
    // recognised afterwards.
    lir_block *exit = fn->cfg->exit;
    ASSERT_TRUE(run("loop_unroll"));
    lir_loop *root = lir_function_compute_loops(&pool, &pool, fn);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(cmpbep_ptr_set_count(&root->children), 1u);
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &root->children);
    auto *loop = static_cast<lir_loop *>(cmpbep_ptr_set_iter_next(&it));
    lir_block *h0 = loop->header;
    EXPECT_EQ(lir_test::preds(h0).size(), 2u);
    // Two copies and two continuation blocks.
    EXPECT_EQ(cmpbep_ptr_set_count(&loop->blocks), 3u);
    uint32_t leaving = 0;
    uint32_t pinned = 0;
    // loop->blocks does not contain the header, which is why the set has three blocks for a loop
    // of four. The walk therefore starts with h0 and takes the rest from the set; otherwise the
    // header would be missed.
    cmpbep_ptr_set_iter_init(&it, &loop->blocks);
    for (lir_block *b = h0; b != nullptr; b = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it))) {
        for (auto &s : lir_test::succs(b))
            leaving += s.first == exit ? 1 : 0;
        const lir_node *v = lir_block_get_terminator_value(b);
        // The first copy tests rounds 1, 3, 5 and 7 of 8 and so never ends the loop. Its test can
        // become a constant, while the second copy keeps the real comparison.
        if (v != nullptr && v->opcode == CMPBE_OP_CONSTANT) {
            pinned++;
            EXPECT_NE(lir_const_get_lane_bits(v, 0), 0u) << "the pinned test stays in the loop";
        }
    }
    EXPECT_EQ(leaving, 2u) << "both copies keep their edge to the exit";
    EXPECT_EQ(pinned, 1u);
    // Both copies still have an edge to the exit, even the one that is never taken, so each phi
    // there needs an operand for both.
    for (lir_node_entry *p = exit->phis; p != nullptr; p = p->next)
        EXPECT_EQ(lir_test::incoming_edges(p->node).size(), 2u);
}

TEST_F(LirLoopUnroll, LeavesOneBlockAndOuterLoopsAlone)
{
    // A function of one block has no loop at all and must come through unchanged.
    returns(entry, constant(entry, 4));
    ASSERT_TRUE(run("loop_unroll"));
    EXPECT_EQ(fn->cfg->block_count, 1u);

    // An outer loop of 3 iterations around an inner latch loop of 4: the
    // inner one is unrolled, the outer one has a child and stays.
    switch_to("nested");
    lir_block *outer = block();
    lir_block *exit = block();
    terminate(entry, nullptr, outer);
    lir_node *j = lir_node_new_phi(&context, outer, kI32);
    lir_block *after = block();
    lir_node *acc = lir_node_new_phi(&context, outer, kI32);
    // The outer block acts as the inner loop's preheader, and build() terminates it. The inner
    // accumulator therefore starts at 1 again in each outer round.
    build({Exit::latch, 4, 3}, outer, after);
    lir_node *inner_out = last_result;
    lir_node *j1 = binary(after, CMPBE_OP_ADD, j, constant(after, 1));
    terminate(after, cmp(after, CMPBE_OP_ICMP, LIR_CMP_SLT, j1, constant(after, 3)), outer, exit);
    // An inner run with 3 operations takes acc through 9, 84, 762 and 6867. Three outer rounds add
    // that up to 20601, which both evaluations must return.
    lir_node *sum = binary(after, CMPBE_OP_ADD, acc, inner_out);
    ASSERT_NE(lir_phi_add_incoming(&context, outer, j, constant(entry, 0), entry), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, outer, j, j1, after), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, outer, acc, constant(entry, 0), entry), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, outer, acc, sum, after), nullptr);
    lir_node *out = lir_node_new_phi(&context, exit, kI32);
    ASSERT_NE(lir_phi_add_incoming(&context, exit, out, sum, after), nullptr);
    returns(exit, out);
    const uint32_t muls = count(CMPBE_OP_MUL);
    const uint64_t before = evaluate();
    ASSERT_TRUE(run("loop_unroll"));
    // The inner body has two multiplications, and its four rounds become eight straight-line ones:
    // 3 kept nodes times 4 is only 12, well under the threshold.
    EXPECT_EQ(count(CMPBE_OP_MUL), 4 * muls);
    // This shows that the outer loop survived. It would be 1 before the pass as well, so the proof
    // that the inner loop is gone is the count of multiplications.
    EXPECT_EQ(count_loops(), 1u);
    EXPECT_EQ(evaluate(), before);
}

} // namespace

namespace {

// (bound + 1 - start) / step would say 5 for i = 0, 2, 4, ... against
// i >= 9, whose test runs 6 times: five copies would end in the exit's
// undefined values. The count makes six.
TEST_F(LirLoopUnroll, AHeaderTestWithALargerStepIsCountedByRunningIt)
{
    // The counter takes the values 0, 2, 4, 6, 8 and 10 at the test. Only 10 passes i >= 9, so the
    // test runs 6 times and the body 5 times.
    build_function({Exit::header, 10, 2, 2});
    const uint64_t before = evaluate();
    ASSERT_TRUE(run("loop_unroll"));
    EXPECT_EQ(count_loops(), 0u);
    // Two operations contain one multiplication. Six copies leave five of them, since the last
    // copy only tests and leaves.
    EXPECT_EQ(count(CMPBE_OP_MUL), 5u);
    // A round maps acc to 3 * acc + i, so the values are 3, 11, 37, 117 and 359. Stopping a round
    // early would give 117.
    EXPECT_EQ(evaluate(), before);
}

// i + 1 >= 1 with i counting up from 0 holds until the counter wraps: the
// latch range (0 to 1) is no count, and the loop stays.
TEST_F(LirLoopUnroll, ALatchTestAgainstTheStepIsNoCount)
{
    lir_block *header = block();
    lir_block *exit = block();
    terminate(entry, nullptr, header);
    lir_node *i = lir_node_new_phi(&context, header, kI32);
    lir_node *next = binary(header, CMPBE_OP_ADD, i, constant(header, 1));
    // The first test sees next = 1 and already holds. It fails only when next wraps to a negative
    // number, after about two billion rounds, so this function is not evaluated.
    lir_node *test = cmp(header, CMPBE_OP_ICMP, LIR_CMP_SGE, next, constant(header, 1));
    terminate(header, test, header, exit);
    ASSERT_NE(lir_phi_add_incoming(&context, header, i, constant(entry, 0), entry), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, header, i, next, header), nullptr);
    lir_node *out = lir_node_new_phi(&context, exit, kI32);
    ASSERT_NE(lir_phi_add_incoming(&context, exit, out, next, header), nullptr);
    returns(exit, out);
    ASSERT_TRUE(run("loop_unroll"));
    EXPECT_EQ(count_loops(), 1u);
    // The step is the only add in the function. A second one would mean that the body was copied
    // even though the loop is still there.
    EXPECT_EQ(count(CMPBE_OP_ADD), 1u);
}

} // namespace

namespace {

// A loop whose body branches: the join's phi is copied with its operands
// over the copied edges. Fully when cheap, by two when not (the header
// exits, T = 7 is odd).
TEST_F(LirLoopUnroll, ABranchingBodyKeepsItsJoins)
{
    struct Row {
        int32_t trip;
        uint32_t ops;
        uint32_t loops;
    };
    // In the second row the 24 operations of the left arm alone make 24 * 7 = 168, over 165, so a
    // loop remains. The first row has one operation in that arm and unrolls fully.
    for (const Row &r : {Row{6, 1, 0}, Row{7, 24, 1}}) {
        SCOPED_TRACE(r.trip);
        switch_to(r.trip == 6 ? "diamond6" : "diamond7");
        lir_block *header = block();
        lir_block *body = block();
        lir_block *left = block();
        lir_block *right = block();
        lir_block *join = block();
        lir_block *exit = block();
        terminate(entry, nullptr, header);
        lir_node *i = lir_node_new_phi(&context, header, kI32);
        lir_node *acc = lir_node_new_phi(&context, header, kI32);
        terminate(header, cmp(header, CMPBE_OP_ICMP, LIR_CMP_SGE, i, constant(header, r.trip - 1)), exit, body);
        // The branch depends on the counter, so both arms are used during a run: left for i = 0, 1
        // and 2, right from 3 on. A join that took the value of the wrong arm would change the
        // result.
        terminate(body, cmp(body, CMPBE_OP_ICMP, LIR_CMP_SLT, i, constant(body, 3)), left, right);
        lir_node *a = body_ops(left, acc, i, r.ops);
        terminate(left, nullptr, join);
        lir_node *b = binary(right, CMPBE_OP_ADD, acc, i);
        terminate(right, nullptr, join);
        // This phi feeds the accumulator of the next round, so in the unrolled code one copy's
        // join is what the following copy starts from.
        lir_node *m = phi_of(join, kI32, {{a, left}, {b, right}});
        lir_node *next = binary(join, CMPBE_OP_ADD, i, constant(join, 1));
        terminate(join, nullptr, header);
        ASSERT_NE(lir_phi_add_incoming(&context, header, i, constant(entry, 0), entry), nullptr);
        ASSERT_NE(lir_phi_add_incoming(&context, header, i, next, join), nullptr);
        ASSERT_NE(lir_phi_add_incoming(&context, header, acc, constant(entry, 2), entry), nullptr);
        ASSERT_NE(lir_phi_add_incoming(&context, header, acc, m, join), nullptr);
        lir_node *out = lir_node_new_phi(&context, exit, kI32);
        // The header is the block that leaves, so the exit takes the header's accumulator. The
        // join's value does not dominate the exit, because the first test can leave before any
        // body runs.
        ASSERT_NE(lir_phi_add_incoming(&context, exit, out, acc, header), nullptr);
        returns(exit, out);
        const uint64_t before = evaluate();
        ASSERT_TRUE(run("loop_unroll"));
        EXPECT_EQ(count_loops(), r.loops);
        EXPECT_GT(count(CMPBE_OP_PHI), 2u) << "the joins' copies";
        // For trip 6 the accumulator goes from 2 to 6, 18 and 54 on the left, then to 57 and 61 on
        // the right, so both evaluations give 61.
        EXPECT_EQ(evaluate(), before);
    }
}

} // namespace
