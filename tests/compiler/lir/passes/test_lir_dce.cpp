// Lane liveness for dead-code removal: the demand each operation puts on
// its operands, masks cleared from the blocks' roots, the narrowing of live
// nodes to their demanded lanes (lane-wise nodes, phis, reads from a
// symbol, swizzles and combines), the alloca access walk and the lane-wise
// operation set.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/passes/vexa_lir_dce.h"
#include "tests/compiler/lir/lir_test_ir.h"
#include "tests/compiler/lir/lir_tree.h"

namespace {

// Checks lane liveness on small trees built by hand. A mask with bit i for lane i says which lanes
// of a node are wanted; it is carried from users to operands, and the live nodes are then rebuilt
// with only those lanes. The steps depend on each other in this order: clear the masks, set the
// root's mask, propagate, narrow. The tests share one walk, which belongs to the function it was
// initialised for and whose worklist is expected to be empty after a step. Results are mostly
// compared as rendered text, where a dash is a lane that selects nothing. Separate tests cover the
// accesses to an alloca and the set of lane-wise operations.
lir_type t(uint32_t kind, uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(kind, size_class, lanes);
}

const lir_type kI4 = t(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4);
const lir_type kF3 = t(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 3);
const lir_type kF1 = t(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);

// Starts from the identity over zero lanes and overwrites one selector per list entry. An entry of
// -1 marks a result lane that takes nothing, so {3, 0, -1, 1} fills lanes 0, 1 and 3 and leaves
// lane 2 open.
lir_swizzle selector(std::vector<int> lanes)
{
    lir_swizzle sel;
    lir_swizzle_identity(&sel, 0);
    for (uint32_t i = 0; i < lanes.size(); i++)
        sel.sel[i] = static_cast<int8_t>(lanes[i]);
    return sel;
}

// Fixture with one function, its entry block and a walk over it. The node helpers put everything
// into the current entry, also in tests that add more blocks; nodes meant for other blocks are
// built by the tests themselves.
class LirDce : public lir_test::ModuleTest {
  protected:
    void SetUp() override
    {
        // The order matters: the base class sets up the context and module, the function needs
        // both, block() adds to the function, and the walk is bound to it last.
        lir_test::ModuleTest::SetUp();
        fn = lir_module_add_function(&context, 1, &kF1, "main", 1, 0, nullptr);
        ASSERT_NE(fn, nullptr);
        entry = block();
        ASSERT_TRUE(lir_dce_walk_init(&walk, &context, &pool, fn));
    }

    // A parameter is a leaf whose name is recorded, so that render() prints the name in its place.
    // Names need not be unique; the demand table calls every operand x.
    lir_node *input(const char *name, lir_type type)
    {
        lir_node *n = node(entry, CMPBE_OP_PARAMETER, type);
        names.name(n, name);
        return n;
    }

    // Sets only the type and the operands. An operation that needs a payload, such as selectors or
    // a predicate, has to get it from the caller or from another helper.
    lir_node *op(uint32_t opcode, lir_type type, std::vector<lir_node *> operands)
    {
        lir_node *n = node(entry, opcode, type);
        for (uint32_t i = 0; i < operands.size(); i++)
            use(n, i, operands[i]);
        return n;
    }

    lir_node *swizzle(lir_type type, std::vector<int> lanes, lir_node *value)
    {
        lir_swizzle sel = selector(lanes);
        lir_node *n = lir_node_new_swizzle(&context, entry, type, lir_swizzle_low(&sel), lir_swizzle_high(&sel), value);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The selectors of a combine name operands, not lanes: result lane i takes lane i of the
    // operand named at position i. With {0, 1, 0, 1}, lanes 0 and 2 come from the first operand
    // and lanes 1 and 3 from the second.
    lir_node *combine(lir_type type, std::vector<int> lanes, std::vector<lir_node *> operands)
    {
        lir_swizzle sel = selector(lanes);
        lir_node *n = lir_build_combine(&context, entry, type, lir_swizzle_low(&sel), lir_swizzle_high(&sel),
                                        static_cast<uint32_t>(operands.size()), operands.data());
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The root returned from the entry block, its demand propagated, then
    // the tree narrowed from it.
    lir_node *narrow(lir_node *value, bool *changed)
    {
        lir_node *r = node(entry, CMPBE_OP_RETURN_VALUES, 0);
        use(r, 0, value);
        EXPECT_EQ(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), fn);
        // The reset finds nodes from the roots of the blocks, so the terminator must be in place
        // first; otherwise it would not reach the new tree.
        EXPECT_TRUE(lir_dce_reset_function(&context, &walk, fn));
        // The root wants everything it has, and all other masks follow from that by propagation.
        lir_dce_set_mask(r, lir_dce_full_mask(r));
        EXPECT_TRUE(lir_dce_propagate(r, &walk));
        // The narrowing takes two marks of its own. Mark slots are limited, so both are given back
        // as soon as it returns.
        uint32_t visited = cmpbep_graph_new_visit_mark(fn->node_graph);
        uint32_t recorded = cmpbep_graph_new_visit_mark(fn->node_graph);
        *changed = false;
        // The root itself is never replaced, only what hangs below it. That is why the result is
        // read back through operand 0 and the old value pointer is not reused.
        EXPECT_EQ(lir_dce_narrow_node(&context, &walk, visited, recorded, r, changed), r);
        cmpbep_graph_release_visit_mark(fn->node_graph, recorded);
        cmpbep_graph_release_visit_mark(fn->node_graph, visited);
        EXPECT_EQ(walk.worklist.count, 0u);
        lir_test::check_invariants(fn);
        return lir_node_get_operand(r, 0);
    }

    std::string render(const lir_node *n) const { return names.render(n); }

    // Shared by the helpers and the tests. A test that moves on to another function has to
    // initialise it again for that function.
    lir_dce_walk walk{};
    lir_test::TreeNames names;
};

// One operation with the mask h demanded of it and the masks its operands should get. The lists
// operands and demands run in parallel. An empty selectors list leaves the node's payload alone.
struct DemandRow {
    const char *what;
    uint32_t opcode;
    lir_type type;
    std::vector<lir_type> operands;
    uint32_t h;
    std::vector<uint32_t> demands;
    // In the swizzle rows {3, 0, -1, 1} makes result lanes 0 and 1 read source lanes 3 and 0, so a
    // demand of 0b0011 becomes 0b1001. Lane 2 reads nothing, so 0b0100 becomes 0.
    std::vector<int> selectors = {};
};

TEST_F(LirDce, OperationsDemandLanesOfTheirOperands)
{
    // The reinterpret rows follow the bits. The 16-bit lanes 2 and 3 cover bits 32 to 63, which is
    // 32-bit lane 1, so 0b1100 becomes 0b0010. The other way round, 64-bit lane 1 covers the
    // 32-bit lanes 2 and 3, so 0b10 becomes 0b1100.
    const lir_type h8 = t(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 8), w4 = kI4;
    const lir_type d2 = t(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 2), i1 = t(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
    const lir_type ptr = lir_type_make_pointer(LIR_SIZE_CLASS_32, 2);
    // The x of a cross product is computed from y and z of both operands, so 0b001 turns into
    // 0b110; its z needs x and y, 0b011. Faceforward uses the first operand lane by lane, but the
    // other two go into a dot product, whose sign needs all their lanes.
    const std::vector<DemandRow> rows = {
        {"lane-wise add", CMPBE_OP_ADD, kI4, {kI4, kI4}, 0b0100, {0b0100, 0b0100}},
        {"a one-lane operand of a lane-wise node", CMPBE_OP_ADD, kI4, {kI4, i1}, 0b1010, {0b1010, 1}},
        {"a 16-bit operation evaluated in 32 bits", CMPBE_OP_SIN, kF3, {kF3}, 0b010, {0b010}},
        {"a conversion", CMPBE_OP_FEXT, t(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_64, 3), {kF3}, 0b101, {0b101}},
        {"reinterpret to narrower lanes", CMPBE_OP_BITCAST, h8, {w4}, 0b1100, {0b0010}},
        {"reinterpret to wider lanes", CMPBE_OP_BITCAST, d2, {w4}, 0b10, {0b1100}},
        {"swizzle", CMPBE_OP_SWIZZLE, kI4, {kI4}, 0b0011, {0b1001}, {3, 0, -1, 1}},
        {"swizzle, unused selectors select nothing", CMPBE_OP_SWIZZLE, kI4, {kI4}, 0b0100, {0}, {3, 0, -1, 1}},
        {"combine", CMPBE_OP_COMBINE, kI4, {kI4, kI4}, 0b1011, {0b0001, 0b1010}, {0, 1, 0, 1}},
        {"cross, x", CMPBE_OP_CROSS, kF3, {kF3, kF3}, 0b001, {0b110, 0b110}},
        {"cross, z", CMPBE_OP_CROSS, kF3, {kF3, kF3}, 0b100, {0b011, 0b011}},
        {"faceforward", CMPBE_OP_FACEFORWARD, kF3, {kF3, kF3, kF3}, 0b010, {0b010, 0b111, 0b111}},
        {"load through an address", CMPBE_OP_LOAD, kI4, {ptr}, 0b0010, {1}},
        {"input read through an address", CMPBE_OP_INPUT_LOAD_F, kI4, {kI4}, 0b0010, {0b1111}},
        {"read from a symbol", CMPBE_OP_PURE_READ_S, kI4, {kI4, kI4, kI4}, 0b0001, {0b1111, 0b1111, 0}},
        {"the whole operand", CMPBE_OP_DOT, kF1, {kF3, kF3}, 1, {0b111, 0b111}},
        {"a store", CMPBE_OP_STORE, 0, {ptr, kI4}, 1, {1, 0b1111}},
        {"a call", CMPBE_OP_CALL, kI4, {kI4}, 1, {0b1111}},
        {"an operation that demands nothing", CMPBE_OP_GEOM_225, kI4, {kI4}, 0b1111, {0}},
        {"a dead node demands nothing", CMPBE_OP_ADD, kI4, {kI4, kI4}, 0, {0, 0}},
    };
    for (const DemandRow &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<lir_node *> operands;
        for (lir_type type : row.operands)
            operands.push_back(input("x", type));
        lir_node *n = op(row.opcode, row.type, operands);
        if (!row.selectors.empty())
            n->payload.swizzle = selector(row.selectors);
        // Cleared so that the masks read below come from this row's propagation alone.
        for (lir_node *o : operands)
            lir_dce_set_mask(o, 0);
        lir_dce_set_mask(n, row.h);
        ASSERT_TRUE(lir_dce_propagate(n, &walk));
        // Propagation has to drain what it queued; leftovers would be handled in the next row,
        // with that row's masks.
        EXPECT_EQ(walk.worklist.count, 0u);
        for (uint32_t k = 0; k < operands.size(); k++)
            EXPECT_EQ(lir_dce_get_mask(operands[k]), row.demands[k]) << "operand " << k;
    }
}

// Demand travels on through the operands' own operands and through phis,
// and never touches the pinned bit.
TEST_F(LirDce, DemandTravelsThroughChainsAndPhis)
{
    lir_block *next = block();
    ASSERT_EQ(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_JUMP, nullptr, next, nullptr), fn);
    lir_node *a = input("a", kI4);
    // Pinned before any mask is written, so the last check shows that writing the demand left the
    // flag standing.
    a->flags |= LIR_NODE_PINNED;
    lir_node *neg = op(CMPBE_OP_NEG, kI4, {a});
    lir_node *p = lir_node_new_phi(&context, next, kI4);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, next, p, neg, entry), nullptr);
    lir_dce_set_mask(p, 0b0110);
    // Starts at the phi in the second block. The demand crosses the incoming edge back into the
    // entry and passes through the negation to a. Both steps go lane by lane, so 0b0110 arrives
    // unchanged.
    ASSERT_TRUE(lir_dce_propagate(p, &walk));
    EXPECT_EQ(lir_dce_get_mask(neg), 0b0110u);
    EXPECT_EQ(lir_dce_get_mask(a), 0b0110u);
    EXPECT_TRUE(lir_node_is_pinned(a));
}

TEST_F(LirDce, ResetClearsTheMasksOfWhatTheRootsReach)
{
    lir_node *a = input("a", kI4), *b = input("b", kI4);
    lir_node *sum = op(CMPBE_OP_ADD, kI4, {a, b});
    // Uses a and b but has no user itself, so no root leads to it.
    lir_node *stray = op(CMPBE_OP_MUL, kI4, {a, b});
    lir_node *r = node(entry, CMPBE_OP_RETURN_VALUES, 0);
    use(r, 0, sum);
    ASSERT_EQ(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), fn);
    // All masks are filled first, so that a cleared one can be told from one that was never
    // reached.
    for (lir_node *n : {a, b, sum, stray, r})
        lir_dce_set_mask(n, 0b1111);
    // A leftover count. The reset has to replace it with its own count and not add to it.
    fn->live_count = 99;
    ASSERT_TRUE(lir_dce_reset_function(&context, &walk, fn));
    for (lir_node *n : {a, b, sum, r})
        EXPECT_EQ(lir_dce_get_mask(n), 0u);
    EXPECT_EQ(lir_dce_get_mask(stray), 0b1111u);
    // The return, the sum and its two operands; not the stray product.
    EXPECT_EQ(fn->live_count, 4u);
    EXPECT_EQ(walk.worklist.count, 0u);
    // With every mark slot taken the reset fails instead of walking
    // unmarked.
    uint32_t held[CMPBEP_GRAPH_MARK_SLOTS];
    // Takes all the slots, so that the reset, which needs a mark for its own walk, finds none.
    for (uint32_t &m : held)
        m = cmpbep_graph_new_visit_mark(fn->node_graph);
    EXPECT_FALSE(lir_dce_reset_function(&context, &walk, fn));
    for (uint32_t m : held)
        cmpbep_graph_release_visit_mark(fn->node_graph, m);
    // The failure leaves nothing behind: once the marks are released, the same call succeeds.
    EXPECT_TRUE(lir_dce_reset_function(&context, &walk, fn));
}

TEST_F(LirDce, LaneWiseNodeComputesOnlyItsDemandedLane)
{
    lir_node *a = input("a", kI4), *b = input("b", kI4);
    lir_node *sum = op(CMPBE_OP_ADD, kI4, {a, b});
    bool changed;
    // Only lane 2 of the sum is wanted. The add is rebuilt with one lane from lane 2 of a and of
    // b, and the outer swizzle spreads that lane back to position 2, so the user's selector 2
    // still fits.
    lir_node *r = narrow(swizzle(t(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1), {2}, sum), &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(render(r), "SWIZZLE<2>(SWIZZLE<-,-,0,->(ADD(SWIZZLE<2>(a),SWIZZLE<2>(b))))");
    // The node that replaces the sum has its type and its demand, so users need no change. The old
    // add has lost its uses.
    lir_node *back = lir_node_get_operand(r, 0);
    EXPECT_EQ(back->type, kI4);
    EXPECT_EQ(lir_dce_get_mask(back), 0b0100u);
    EXPECT_EQ(lir_node_get_operand(back, 0)->type, t(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1));
    EXPECT_EQ(lir_node_num_uses(sum), 0u);
}

// Sixteen lanes is what the mask can tell apart; a wider node stays whole.
TEST_F(LirDce, NodeWiderThanTheMaskStaysWhole)
{
    // Only lane 0 of the 32 is demanded, so a node within the mask's range would be narrowed here.
    // The width alone keeps this one whole.
    const lir_type wide = t(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 32);
    lir_node *a = input("a", wide), *b = input("b", wide);
    lir_node *sum = op(CMPBE_OP_ADD, wide, {a, b});
    bool changed;
    lir_node *r = narrow(swizzle(t(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 1), {0}, sum), &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(render(r), "SWIZZLE<0>(ADD(a,b))");
}

// A node that cannot be built fails the narrowing.
TEST_F(LirDce, NarrowingReportsExhaustedMemory)
{
    // The steps of narrow() are written out because memory has to run out after the propagation
    // and before the narrowing.
    lir_node *a = input("a", kI4), *b = input("b", kI4);
    lir_node *sum = op(CMPBE_OP_ADD, kI4, {a, b});
    lir_node *r = node(entry, CMPBE_OP_RETURN_VALUES, 0);
    use(r, 0, swizzle(t(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1), {2}, sum));
    ASSERT_EQ(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), fn);
    lir_dce_set_mask(r, 1);
    ASSERT_TRUE(lir_dce_propagate(r, &walk));
    cmpbep_pool_chunk *head = pool.head;
    // Uses up the rest of the current chunk, so the next node needs a new one from the allocator,
    // which returns null from here on. A full chunk needs no filling.
    if (head->used < head->capacity) {
        ASSERT_NE(cmpbep_pool_alloc(&pool, head->capacity - head->used), nullptr);
    }
    allocator.alloc = [](uint32_t) -> void * { return nullptr; };
    uint32_t visited = cmpbep_graph_new_visit_mark(fn->node_graph);
    uint32_t recorded = cmpbep_graph_new_visit_mark(fn->node_graph);
    bool changed = false;
    EXPECT_EQ(lir_dce_narrow_node(&context, &walk, visited, recorded, r, &changed), nullptr);
    // Put back at once, since everything after this test step works with the same allocator again.
    allocator.alloc = lir_test::test_alloc;
    cmpbep_graph_release_visit_mark(fn->node_graph, recorded);
    cmpbep_graph_release_visit_mark(fn->node_graph, visited);
}

TEST_F(LirDce, ComparisonKeepsItsPredicateWhenNarrowed)
{
    lir_node *a = input("a", kF3), *b = input("b", kF3);
    // The predicate 13 is an immediate of the node, not an operand, so rebuilding from type and
    // operands alone would lose it. Lanes 0 and 2 are packed into a two-lane comparison and spread
    // back to positions 0 and 2.
    lir_node *cmp = lir_node_new_binary_imm(&context, entry, CMPBE_OP_FCMP, t(LIR_TYPE_KIND_BOOL, 2, 3), 13, a, b);
    bool changed;
    lir_node *r = narrow(swizzle(t(LIR_TYPE_KIND_BOOL, 2, 2), {0, 2}, cmp), &changed);
    EXPECT_EQ(render(r), "SWIZZLE<0,2>(SWIZZLE<0,-,1>(FCMP#13(SWIZZLE<0,2>(a),SWIZZLE<0,2>(b))))");
}

TEST_F(LirDce, CombineOfOneDemandedOperandBecomesASwizzleOfIt)
{
    lir_node *a = input("a", kI4), *b = input("b", kI4);
    bool changed;
    // Lanes 1 and 3 both come from b, each from its own position. The combine has nothing left to
    // combine, and a drops out of the tree.
    lir_node *r = narrow(swizzle(t(LIR_TYPE_KIND_INT, 2, 2), {1, 3}, combine(kI4, {0, 1, 0, 1}, {a, b})), &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(render(r), "SWIZZLE<1,3>(SWIZZLE<-,1,-,3>(b))");
}

TEST_F(LirDce, CombineOfSeveralDemandedOperandsIsCompacted)
{
    lir_node *a = input("a", kI4), *b = input("b", kI4), *c = input("c", kI4);
    bool changed;
    // Lane 0 comes from a and lane 2 from c, while b feeds only lanes nobody wants. The new
    // combine has two lanes and its operands are renumbered 0 and 1. Since a combine takes lanes
    // by position, c's lane 2 is first moved to position 1 by its own swizzle. The outer swizzle
    // then puts both lanes back at 0 and 2.
    lir_node *r = narrow(swizzle(t(LIR_TYPE_KIND_INT, 2, 2), {0, 2}, combine(kI4, {0, 1, 2, 1}, {a, b, c})), &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(render(r), "SWIZZLE<0,2>(SWIZZLE<0,-,1,->(COMBINE<0,1>(SWIZZLE<0,->(a),SWIZZLE<-,2>(c))))");
}

TEST_F(LirDce, CombineWithEveryLaneDemandedStays)
{
    lir_node *a = input("a", kI4), *b = input("b", kI4);
    bool changed;
    lir_node *comb = combine(kI4, {0, 1, 0, 1}, {a, b});
    // The combine hangs directly on the return, which demands all of its operand, so all four
    // lanes are wanted and the same node has to come back.
    lir_node *r = narrow(comb, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(r, comb);
}

TEST_F(LirDce, CombineFeedingNoDemandedLaneBecomesUndefined)
{
    lir_node *a = input("a", kI4), *b = input("b", kI4);
    lir_node *comb = combine(kI4, {0, 1, 0, 1}, {a, b});
    // The mask is set by hand and the lane-select step is called alone, without a propagation, to
    // reach a combine of which nothing is wanted. The undefined value keeps the old type, so it
    // can stand wherever the combine stood.
    lir_dce_set_mask(comb, 0);
    bool changed = false;
    lir_node *r = lir_dce_narrow_lane_select(&context, &walk.worklist, comb, &changed);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(changed);
    EXPECT_EQ(r->opcode, CMPBE_OP_UNDEF);
    EXPECT_EQ(r->type, kI4);
}

TEST_F(LirDce, SwizzleForgetsTheLanesNobodyDemands)
{
    lir_node *a = input("a", kI4);
    lir_node *s = swizzle(kI4, {3, 2, 1, 0}, a);
    // Demands lanes 0 and 2. The selectors of lanes 1 and 3 are dropped in the node itself, and
    // because the node is not replaced, changed stays false.
    lir_dce_set_mask(s, 0b0101);
    bool changed = false;
    EXPECT_EQ(lir_dce_narrow_lane_select(&context, &walk.worklist, s, &changed), s);
    EXPECT_FALSE(changed);
    EXPECT_EQ(render(s), "SWIZZLE<3,-,1,->(a)");
}

TEST_F(LirDce, ReadFromASymbolIsShortenedToTheDemandedWords)
{
    // A read is shortened from its end, in whole 32-bit words. 16-bit lane 0 lies in the first
    // word, which holds two lanes, so two are read. 16-bit lane 2 lies in the second word, so both
    // words and all four lanes stay. 32-bit lane 3 needs everything in front of it kept as well.
    struct Row {
        const char *what;
        lir_type type;
        std::vector<int> demanded;
        const char *expected;
        uint32_t read_lanes;
    };
    const lir_type h4 = t(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 4);
    const Row rows[] = {
        {"four 16-bit lanes, lane 0", h4, {0}, "SWIZZLE<0>(SWIZZLE<0,-,-,->(PURE_READ_S(p,o)))", 2},
        {"four 32-bit lanes, lanes 0 and 1", kI4, {0, 1}, "SWIZZLE<0,1>(SWIZZLE<0,1,-,->(PURE_READ_S(p,o)))", 2},
        {"four 16-bit lanes, lane 2: no shorter", h4, {2}, "SWIZZLE<2>(PURE_READ_S(p,o))", 4},
        {"the last lane", kI4, {3}, "SWIZZLE<3>(PURE_READ_S(p,o))", 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A function of its own for each row.
        fn = lir_module_add_function(&context, 1, &kF1, row.what, 1, 0, nullptr);
        ASSERT_NE(fn, nullptr);
        entry = block();
        // The walk still belongs to the previous row's function, so it is set up again for this
        // one.
        ASSERT_TRUE(lir_dce_walk_init(&walk, &context, &pool, fn));
        lir_node *p = input("p", lir_type_make_pointer(LIR_SIZE_CLASS_32, 2)), *o = input("o", kI4);
        lir_node *read = op(CMPBE_OP_PURE_READ_S, row.type, {p, o});
        bool changed;
        lir_node *r = narrow(swizzle(lir_type_with_vector_width(row.type, static_cast<uint32_t>(row.demanded.size())),
                                     row.demanded, read),
                             &changed);
        EXPECT_EQ(render(r), row.expected);
        // Each read starts with four lanes, so a change is expected exactly when fewer are left.
        EXPECT_EQ(changed, row.read_lanes != 4);
        lir_node *inner = lir_node_get_operand(r, 0);
        // A shortened read sits below a swizzle that spreads it back to four lanes, while a whole
        // one is the operand itself. Stepping over that swizzle reaches the read in both cases.
        if (inner->opcode == CMPBE_OP_SWIZZLE)
            inner = lir_node_get_operand(inner, 0);
        EXPECT_EQ(lir_type_get_vector_width(inner->type), row.read_lanes);
    }
}

// narrow() hangs its return on the entry block, so this test, whose return stands in the join,
// goes through the same steps by hand.
TEST_F(LirDce, PhiIsNarrowedWithItsIncomingValuesSwizzledInTheirBlocks)
{
    lir_block *left = block(), *right = block(), *join = block();
    lir_node *c = input("c", t(LIR_TYPE_KIND_BOOL, 2, 1));
    ASSERT_EQ(lir_block_set_terminator(&context, entry, CMPBE_TERM_KIND_JUMP, c, left, right), fn);
    ASSERT_EQ(lir_block_set_terminator(&context, left, CMPBE_TERM_KIND_JUMP, nullptr, join, nullptr), fn);
    ASSERT_EQ(lir_block_set_terminator(&context, right, CMPBE_TERM_KIND_JUMP, nullptr, join, nullptr), fn);
    lir_node *a = input("a", kI4), *b = input("b", kI4);
    lir_node *p = lir_node_new_phi(&context, join, kI4);
    // Both values are defined in the entry but arrive over different edges, a from left and b from
    // right. This lets the block check below tell the edge's block from the block of the value.
    ASSERT_NE(lir_phi_add_incoming(&context, join, p, a, left), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, join, p, b, right), nullptr);
    lir_swizzle sel = selector({1, 3});
    lir_node *s = lir_node_new_swizzle(&context, join, t(LIR_TYPE_KIND_INT, 2, 2), lir_swizzle_low(&sel),
                                       lir_swizzle_high(&sel), p);
    lir_node *r = node(join, CMPBE_OP_RETURN_VALUES, 0);
    use(r, 0, s);
    ASSERT_EQ(lir_block_set_terminator(&context, join, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), fn);
    ASSERT_TRUE(lir_dce_reset_function(&context, &walk, fn));
    lir_dce_set_mask(r, 1);
    ASSERT_TRUE(lir_dce_propagate(r, &walk));
    uint32_t visited = cmpbep_graph_new_visit_mark(fn->node_graph);
    uint32_t recorded = cmpbep_graph_new_visit_mark(fn->node_graph);
    bool changed = false;
    ASSERT_EQ(lir_dce_narrow_node(&context, &walk, visited, recorded, r, &changed), r);
    EXPECT_TRUE(changed);
    // The user s stays; only its operand is replaced, by the swizzle that spreads the two-lane phi
    // back to lanes 1 and 3.
    lir_node *back = lir_node_get_operand(s, 0);
    EXPECT_EQ(render(back), "SWIZZLE<-,0,-,1>(PHI())");
    lir_node *narrow_phi = lir_node_get_operand(back, 0);
    ASSERT_EQ(narrow_phi->opcode, CMPBE_OP_PHI);
    EXPECT_EQ(narrow_phi->type, t(LIR_TYPE_KIND_INT, 2, 2));
    std::vector<std::string> incoming;
    // The rendered phi shows no operands, so the incoming values are read from its edges. Each new
    // swizzle has to stand in the block its control-flow edge leaves, because a phi's value must
    // be ready at the end of that predecessor.
    for (lir_use *e = lir_node_first_operand_edge(narrow_phi); e != nullptr; e = lir_use_next_in(e)) {
        lir_node *v = lir_use_source(e);
        incoming.push_back(render(v));
        EXPECT_EQ(v->block, reinterpret_cast<lir_block *>(e->cfg_edge->header.ends[0]));
    }
    EXPECT_EQ(incoming.size(), 2u);
    // Looked up by content, so the order of the phi's edges does not matter.
    EXPECT_NE(std::find(incoming.begin(), incoming.end(), "SWIZZLE<1,3>(a)"), incoming.end());
    EXPECT_NE(std::find(incoming.begin(), incoming.end(), "SWIZZLE<1,3>(b)"), incoming.end());
    cmpbep_graph_release_visit_mark(fn->node_graph, recorded);
    cmpbep_graph_release_visit_mark(fn->node_graph, visited);
}

TEST_F(LirDce, AllocaAccessesAndEscapes)
{
    const lir_type ptr = lir_type_make_pointer(LIR_SIZE_CLASS_32, 2);
    // kStoreTo uses the alloca as the address, operand 0, which is an ordinary access. kStoreOf
    // uses it as the stored value, operand 1; the address is then in memory and can be read back
    // from there, so it escapes.
    enum Use { kLoadThroughAdd, kStoreTo, kStoreOf, kReturned };
    struct Row {
        const char *what;
        std::vector<Use> uses;
        bool escapes;
        uint32_t loads;
        uint32_t stores;
    };
    const Row rows[] = {
        {"loads and stores, one through an add", {kLoadThroughAdd, kStoreTo}, false, 1, 1},
        {"the address stored into memory", {kStoreTo, kStoreOf}, true, 0, 1},
        {"the address used otherwise", {kReturned}, true, 0, 0},
        {"no use", {}, false, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        lir_node *alloca = lir_node_new_alloca(&context, entry, ptr, 16, 4);
        ASSERT_NE(alloca, nullptr);
        lir_node *other = input("q", ptr);
        for (Use u : row.uses) {
            switch (u) {
            case kLoadThroughAdd:
                // The load does not use the alloca itself but an address computed from it, so it
                // is counted only if the walk follows the add.
                op(CMPBE_OP_LOAD, kI4, {op(CMPBE_OP_ADD, ptr, {alloca, input("k", ptr)})});
                break;
            case kStoreTo:
                op(CMPBE_OP_STORE, 0, {alloca, input("v", kI4)});
                break;
            case kStoreOf:
                op(CMPBE_OP_STORE, 0, {other, alloca});
                break;
            case kReturned:
                // Neither a load, a store nor an add, so the walk has to treat it as an escape.
                op(CMPBE_OP_RETURN_VALUES, 0, {alloca});
                break;
            }
        }
        bool escapes = false;
        cmpbep_ptr_set loads, stores;
        cmpbep_ptr_set_init(&loads, &pool);
        cmpbep_ptr_set_init(&stores, &pool);
        ASSERT_TRUE(lir_dce_collect_alloca_accesses(alloca, &escapes, &loads, &stores));
        EXPECT_EQ(escapes, row.escapes);
        // After an escape the sets are not compared, so the counts in those rows do not matter.
        if (!row.escapes) {
            EXPECT_EQ(cmpbep_ptr_set_count(&loads), row.loads);
            EXPECT_EQ(cmpbep_ptr_set_count(&stores), row.stores);
        }
    }
}

TEST_F(LirDce, LaneWiseOperations)
{
    // The lane count is part of each row because the answer can depend on it: SIN is lane-wise
    // with 4 lanes but not with 8, FCLAMP with 4 but not with 5, while ADD still is with 8 and
    // FCMP with 16.
    struct Row {
        uint32_t opcode;
        uint32_t lanes;
        bool lanewise;
    };
    const Row rows[] = {
        {CMPBE_OP_ADD, 8, true},         {CMPBE_OP_FCMP, 16, true},     {CMPBE_OP_FEXT, 8, true},
        {CMPBE_OP_SELECT, 8, true},      {CMPBE_OP_SIN, 4, true},       {CMPBE_OP_SIN, 8, false},
        {CMPBE_OP_FCLAMP, 4, true},      {CMPBE_OP_FCLAMP, 5, false},   {CMPBE_OP_FSAT, 2, true},
        {CMPBE_OP_FSAT, 8, false},       {CMPBE_OP_SWIZZLE, 4, false},  {CMPBE_OP_COMBINE, 4, false},
        {CMPBE_OP_BITCAST, 4, false},    {CMPBE_OP_NOT, 4, false},      {CMPBE_OP_CROSS, 3, false},
        {CMPBE_OP_BITCMP_ALL, 4, false}, {CMPBE_OP_EFFECT_80, 4, true}, {CMPBE_OP_STORE, 4, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(lir_opcode_name(row.opcode));
        // The node gets no operands, so the answer has to come from the opcode and the type alone.
        lir_node *n = node(entry, row.opcode, t(LIR_TYPE_KIND_FLOAT, 2, row.lanes));
        EXPECT_EQ(lir_dce_op_is_lanewise(n), row.lanewise);
    }
}

} // namespace
