// cse_nodes: the combined uniform load and the single system value in the
// entry block, the bucket limits and order, what never merges, pinned
// duplicates, phis, the merge with the immediate dominator's loads and the
// merge of equal users across dominated blocks.

#include <set>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/passes/vexa_lir_cse.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Builds small LIR functions by hand and checks which nodes are left once equal ones have been
// merged. Most cases hang the interesting values on a RETURN_VALUES terminator and run the pass by
// name; the operands of that terminator then show which node took whose place. The other cases
// call the pieces themselves: a cse_state is set up over a scratch pool, its buckets are filled or
// a list of users is merged, and the pool is destroyed last. Survivors are mostly compared by
// pointer, so the order in which a case creates its nodes, and the block it puts them in, are part
// of what it states.
const lir_type kF32x2 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 2);
const lir_type kF16x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4);
const lir_type kF32x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);

// Fixture for the merge tests. The helpers build on the context, module, fn and entry that come
// with the base class, and each of them adds nodes to the block it is handed.
class LirCse : public lir_test::PassTest {
  protected:
    // The pass called directly, without the runner's sweep, so that what
    // it leaves behind can be looked at.
    bool run_direct()
    {
        // The scratch pool lives only for this one call. It is destroyed before the invariants are
        // checked, so the check sees the function as later code would, without the pass's
        // temporary memory behind it.
        cmpbep_pool scratch;
        EXPECT_EQ(cmpbep_pool_init(&scratch, 0, &allocator), 1);
        // Value-initialised, so every field not set below is zero for the pass.
        lir_pass_state state{};
        state.context = &context;
        state.module = module;
        state.function = fn;
        state.scratch_pool = &scratch;
        bool ok = lir_pass_cse_nodes(&state) != 0;
        cmpbep_pool_destroy(&scratch);
        lir_test::check_invariants(fn);
        return ok;
    }

    // Each call asks the module for a new symbol, even under the same name. A test that wants
    // loads from one address therefore makes a single address node and shares it between the
    // loads.
    lir_node *symbol_address(lir_block *b, uint32_t space, const char *name = "u")
    {
        lir_node *a = lir_node_new_symbol_address(&context, b, lir_type_make_pointer(LIR_SIZE_CLASS_64, space),
                                                  lir_module_new_symbol(&context, name, 2, 16, 4));
        EXPECT_NE(a, nullptr);
        return a;
    }

    // A value kept alive by the return values of the exit block.
    lir_node *keep(lir_block *exit, const std::vector<lir_node *> &values)
    {
        // The value at position i becomes operand i, so a test can read operand i back after the
        // run and see what replaced that value. The call also ends the exit block.
        lir_node *r = node(exit, CMPBE_OP_RETURN_VALUES, 0);
        for (uint32_t i = 0; i < values.size(); i++)
            use(r, i, values[i]);
        EXPECT_EQ(lir_block_set_terminator(&context, exit, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), fn);
        return r;
    }

    // Being a set, it folds operands that were merged into the same node, so its size is the
    // number of distinct survivors.
    static std::set<lir_node *> operands(const lir_node *n)
    {
        std::set<lir_node *> out;
        for (uint32_t i = 0; i < lir_node_num_operands(n); i++)
            out.insert(lir_node_get_operand(n, i));
        return out;
    }
};

// Both loads read the same symbol at index 3 but differ in shape: two 32-bit lanes against four
// 16-bit lanes. The shared load takes the larger of each, max(2, 4) lanes of max(32, 16) bits, and
// each former load becomes a conversion from it.
TEST_F(LirCse, UniformLoadsOfOneIndexBecomeOneWideLoadInTheEntry)
{
    lir_block *b1 = block();
    lir_block *b2 = block();
    terminate(entry, nullptr, b1);
    terminate(b1, nullptr, b2);
    lir_node *a = symbol_address(entry, 1);
    lir_node *i1 = constant(b1, 3);
    lir_node *narrow_lanes = lir_node_new_binary(&context, b1, CMPBE_OP_PURE_READ_F, kF32x2, a, i1);
    lir_node *i2 = constant(b2, 3);
    lir_node *narrow_size = lir_node_new_binary(&context, b2, CMPBE_OP_PURE_READ_F, kF16x4, a, i2);
    lir_node *r = keep(b2, {narrow_lanes, narrow_size});
    // Read before the run. The checks below go through the symbol and not through the node a, so
    // they hold whether the pass keeps that address node or makes another.
    const lir_symbol *symbol = a->payload.symbol;
    ASSERT_TRUE(run("cse_nodes"));
    lir_node *by_lanes = lir_node_get_operand(r, 0);
    lir_node *by_size = lir_node_get_operand(r, 1);
    ASSERT_EQ(by_lanes->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(by_lanes->type, kF32x2);
    // The two-lane reader takes lanes 0 and 1 of the wide load; the selector behind them is unused
    // because the result has only two lanes.
    EXPECT_EQ(lir_swizzle_get(lir_swizzle_low(&by_lanes->payload.swizzle), 0, 0), 0);
    EXPECT_EQ(lir_swizzle_get(lir_swizzle_low(&by_lanes->payload.swizzle), 0, 1), 1);
    EXPECT_EQ(lir_swizzle_get(lir_swizzle_low(&by_lanes->payload.swizzle), 0, 2), LIR_SWIZZLE_UNUSED);
    // The other reader wants all four lanes at half the size, so it needs a truncation from 32 to
    // 16 bits and no lane selection.
    ASSERT_EQ(by_size->opcode, CMPBE_OP_FTRUNC);
    EXPECT_EQ(by_size->type, kF16x4);
    EXPECT_EQ(by_size->payload.imm.value, 3u);
    lir_node *wide = lir_node_get_operand(by_size, 0);
    EXPECT_EQ(lir_node_get_operand(by_lanes, 0), wide);
    ASSERT_EQ(wide->opcode, CMPBE_OP_PURE_READ_F);
    EXPECT_EQ(wide->type, kF32x4);
    // The load and both conversions have to stand in the entry, because only there do they
    // dominate the users of the load from b1 as well as those from b2.
    EXPECT_EQ(wide->block, entry);
    EXPECT_EQ(by_lanes->block, entry);
    EXPECT_EQ(by_size->block, entry);
    lir_node *address = lir_node_get_operand(wide, 0);
    EXPECT_EQ(address->opcode, CMPBE_OP_SYMBOL_ADDRESS);
    EXPECT_EQ(address->payload.symbol, symbol);
    // Compared by value: the index constants were requested in b1 and b2, and neither block
    // dominates the entry where the wide load now stands.
    EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(wide, 1), 0), 3u);
    EXPECT_TRUE(nodes_of(fn, CMPBE_OP_PURE_READ_F).size() == 1u);
}

// Each case breaks one condition and keeps the other. The first has address space 1 with element
// index 1, the second has element index 0 with address space 0. In both, the load must stay the
// same node in the same block.
TEST_F(LirCse, UniformLoadsThatDoNotQualifyStayInTheirBlocks)
{
    struct Case {
        const char *name;
        uint32_t space;
        bool zero_index;
    };
    const std::vector<Case> cases = {
        {"an element index that is not zero", 1, false},
        {"the wrong address space", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switch_to("f");
        lir_block *b1 = block();
        terminate(entry, nullptr, b1);
        lir_node *base = symbol_address(entry, c.space);
        // The element index under test is operand 1 of the chain. The load's own index is 0 in
        // both cases, so it cannot be what decides.
        lir_node *chain = node(entry, CMPBE_OP_ACCESS_CHAIN, base->type);
        use(chain, 0, base);
        use(chain, 1, constant(entry, c.zero_index ? 0 : 1));
        lir_node *load = lir_node_new_binary(&context, b1, CMPBE_OP_PURE_READ_F, kF32x2, chain, constant(b1, 0));
        lir_node *r = keep(b1, {load});
        ASSERT_TRUE(run("cse_nodes"));
        EXPECT_EQ(lir_node_get_operand(r, 0), load);
        EXPECT_EQ(load->block, b1);
    }
}

TEST_F(LirCse, SystemValuesBecomeOneAtTheEndOfTheEntry)
{
    lir_block *b1 = block();
    lir_block *b2 = block();
    lir_block *b3 = block();
    terminate(entry, nullptr, b1);
    terminate(b1, nullptr, b2);
    terminate(b2, nullptr, b3);
    const lir_type ivec3 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 3);
    // Made in the entry before the run, so that the later check on last_node shows the moved
    // system value behind what the block already held.
    lir_node *tail = constant(entry, 5);
    lir_node *w1 = node(b1, CMPBE_OP_WORKGROUP_ID, ivec3);
    lir_node *w2 = node(b2, CMPBE_OP_WORKGROUP_ID, ivec3);
    lir_node *w3 = node(b3, CMPBE_OP_WORKGROUP_ID, ivec3);
    lir_node *r = keep(b3, {w1, w2, w3, tail});
    ASSERT_TRUE(run("cse_nodes"));
    // The blocks are scanned from the newest: w3 is met first.
    EXPECT_EQ(lir_node_get_operand(r, 0), w3);
    EXPECT_EQ(lir_node_get_operand(r, 1), w3);
    EXPECT_EQ(lir_node_get_operand(r, 2), w3);
    EXPECT_EQ(lir_node_get_operand(r, 3), tail);
    // w3 was made in b3, which dominates neither b1 nor b2. It can stand in for w1 and w2 wherever
    // they are used only after it has moved up to the entry.
    EXPECT_EQ(w3->block, entry);
    EXPECT_EQ(entry->last_node, w3);
    EXPECT_EQ(nodes_of(fn, CMPBE_OP_WORKGROUP_ID).size(), 1u);
}

TEST_F(LirCse, ABucketTakesTheFirst101NodesOfItsBlock)
{
    lir_node *x = node(entry, CMPBE_OP_LOCAL_INVOCATION_ID, kI32);
    lir_node *y = node(entry, CMPBE_OP_GLOBAL_INVOCATION_ID, kI32);
    std::vector<lir_node *> adds;
    // All 150 adds agree in opcode, type, operands and block, so the bucket limit is the only
    // thing that can keep one of them from merging.
    for (int i = 0; i < 150; i++)
        adds.push_back(lir_node_new_binary(&context, entry, CMPBE_OP_ADD, kI32, x, y));
    lir_node *r = keep(entry, adds);
    ASSERT_TRUE(run("cse_nodes"));
    // The first one survives for the 100 after it; the 49 that found the
    // bucket full were not compared.
    std::set<lir_node *> left = operands(r);
    // The survivors are adds[0] and adds[101] to adds[149], which makes 1 + 49 = 50.
    EXPECT_EQ(left.size(), 50u);
    EXPECT_EQ(left.count(adds[0]), 1u);
    for (int i = 1; i <= 100; i++)
        EXPECT_EQ(left.count(adds[i]), 0u) << i;
    for (int i = 101; i < 150; i++)
        EXPECT_EQ(left.count(adds[i]), 1u) << i;
}

TEST_F(LirCse, BucketsListTheFirstNodeThenTheNewestAndHoldAtMost101)
{
    cmpbep_pool scratch;
    ASSERT_EQ(cmpbep_pool_init(&scratch, 0, &allocator), 1);
    cse_state state;
    ASSERT_TRUE(cse_state_init(&state, &context, fn, &scratch));
    std::vector<lir_node *> nodes;
    for (int i = 0; i < 4; i++) {
        nodes.push_back(constant(entry, static_cast<uint64_t>(i)));
        ASSERT_TRUE(cse_bucket_append(&state, 13, nodes.back()));
    }
    std::vector<lir_node *> listed;
    for (cse_node_cell *c = state.buckets[13].head; c != nullptr; c = c->next)
        listed.push_back(c->node);
    // A new cell is linked right behind the head. Appending 0, 1, 2, 3 gives 0, then 0 1, then 0 2
    // 1, then 0 3 2 1.
    EXPECT_EQ(listed, (std::vector<lir_node *>{nodes[0], nodes[3], nodes[2], nodes[1]}));
    // The bucket holds four cells already, so 97 of these 200 appends are taken and the others
    // leave it as it is. A full bucket still returns success, and the same node may be listed more
    // than once: keeping entries unique is up to the caller.
    for (int i = 0; i < 200; i++)
        ASSERT_TRUE(cse_bucket_append(&state, 13, nodes[0]));
    EXPECT_EQ(state.buckets[13].count, 101u);
    cmpbep_pool_destroy(&scratch);
}

TEST_F(LirCse, AddressTreesOfTheBlockGoToBucket0OnceEach)
{
    lir_block *b1 = block();
    terminate(entry, nullptr, b1);
    lir_node *p = symbol_address(entry, 5);
    lir_node *c = constant(b1, 8);
    lir_node *a1 = lir_node_new_binary(&context, b1, CMPBE_OP_ADD, p->type, p, c);
    lir_node *a2 = lir_node_new_binary(&context, b1, CMPBE_OP_ADD, p->type, a1, c);
    cmpbep_pool scratch;
    ASSERT_EQ(cmpbep_pool_init(&scratch, 0, &allocator), 1);
    cse_state state;
    ASSERT_TRUE(cse_state_init(&state, &context, fn, &scratch));
    // The collector is called here without the pass around it, so the block it is restricted to
    // and the mark it uses to recognise visited nodes have to be set by hand.
    state.block = b1;
    state.mark = cmpbep_graph_new_visit_mark(fn->node_graph);
    ASSERT_NE(state.mark, CMPBEP_GRAPH_NO_MARK);
    ASSERT_TRUE(cse_collect_address_operands(&state, a2));
    // a1 was already reached as an operand of a2. Under the same mark this call finds it visited
    // and adds nothing, which is why the count below is 3 and not more.
    ASSERT_TRUE(cse_collect_address_operands(&state, a1));
    std::set<lir_node *> listed;
    for (cse_node_cell *cell = state.buckets[0].head; cell != nullptr; cell = cell->next)
        listed.insert(cell->node);
    // The symbol address lies in another block; every node once, the root
    // after its operands (it was added last, so it stands second).
    EXPECT_EQ(listed, (std::set<lir_node *>{c, a1, a2}));
    EXPECT_EQ(state.buckets[0].count, 3u);
    EXPECT_EQ(state.buckets[0].head->next->node, a2);
    cmpbep_graph_release_visit_mark(fn->node_graph, state.mark);
    cmpbep_pool_destroy(&scratch);
}

TEST_F(LirCse, BucketsByOpcodeClass)
{
    lir_node *a = node(entry, CMPBE_OP_LOCAL_INVOCATION_ID, kI32);
    // Two addresses that differ in their space. INPUT_LOAD_U goes to bucket 4 through the space 0
    // address, but through the space 5 one to bucket 12, where NEG, also with one operand, lands
    // too.
    lir_node *in0 = symbol_address(entry, 0);
    lir_node *in5 = symbol_address(entry, 5);
    struct Case {
        lir_node *n;
        int32_t bucket;
    };
    lir_node *comb = node(entry, CMPBE_OP_COMBINE, kI32);
    use(comb, 0, a);
    use(comb, 1, a);
    use(comb, 2, a);
    // Equal to the plain NEG in the table except for the flag. That one belongs to bucket 12 and
    // this one to none, written as -1, so the flag alone keeps it out.
    lir_node *pinned = lir_node_new_unary(&context, entry, CMPBE_OP_NEG, kI32, a);
    pinned->flags |= LIR_NODE_PINNED;
    const std::vector<Case> cases = {
        {lir_node_new_binary(&context, entry, CMPBE_OP_FADD, kI32, a, a), 1},
        {a, 2},
        {lir_node_new_unary(&context, entry, CMPBE_OP_CUBE_TRANSFORM, kI32, a), 3},
        {lir_node_new_unary(&context, entry, CMPBE_OP_INPUT_LOAD_U, kI32, in0), 4},
        {lir_node_new_unary(&context, entry, CMPBE_OP_INPUT_LOAD_U, kI32, in5), 12},
        {lir_node_new_binary(&context, entry, CMPBE_OP_INPUT_LOAD_INDEXED_S, kI32, in0, a), 5},
        {lir_node_new_unary(&context, entry, CMPBE_OP_LOAD, kI32, in5), 6},
        {lir_node_new_binary(&context, entry, CMPBE_OP_PURE_READ_U, kI32, in5, a), 8},
        {lir_node_new_binary(&context, entry, CMPBE_OP_MUL, kI32, a, a), 9},
        {lir_node_new_unary(&context, entry, CMPBE_OP_NEG, kI32, a), 12},
        {lir_node_new_binary(&context, entry, CMPBE_OP_SUB, kI32, a, a), 13},
        {lir_node_new_ternary(&context, entry, CMPBE_OP_FMA, kI32, a, a, a), -1},
        {comb, 14},
        {pinned, -1},
        {constant(entry, 1), -1},
        {phi(entry), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n->opcode);
        EXPECT_EQ(cse_bucket_of(c.n), c.bucket);
    }
}

TEST_F(LirCse, WhatNeverMerges)
{
    lir_node *a = node(entry, CMPBE_OP_LOCAL_INVOCATION_ID, kI32);
    lir_node *p = symbol_address(entry, 5);
    std::vector<std::pair<lir_node *, lir_node *>> pairs;
    // Runs the same builder twice, so the two nodes of a pair agree in everything the builder
    // sets. If they stay apart, it is because of the kind of node and not because of a difference
    // between them.
    auto twice = [&](auto make) {
        lir_node *first = make();
        lir_node *second = make();
        pairs.emplace_back(first, second);
    };
    // Two allocas are two pieces of storage, however equal their size and alignment. If one stood
    // for both, values written to one variable would overwrite the other.
    twice([&] { return lir_node_new_alloca(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_64, 5), 16, 4); });
    // Each atomic add changes memory, so folding two into one would lose an addition.
    twice([&] { return lir_build_memop2(&context, entry, CMPBE_OP_ATOMIC_ADD, kI32, p, a); });
    twice([&] { return lir_build_load(&context, entry, CMPBE_OP_LOAD_U, kI32, 4, p); });
    // A type whose encoding is 0 hashes to 0.
    twice([&] { return lir_node_new_binary(&context, entry, CMPBE_OP_SUB, 0, a, a); });
    std::vector<lir_node *> kept;
    for (auto &pair : pairs) {
        kept.push_back(pair.first);
        kept.push_back(pair.second);
    }
    // The stores are not among the returned values, so their survival is checked further down by
    // listing the STORE_U nodes left in the function, in order.
    lir_node *s1 = lir_build_store(&context, entry, CMPBE_OP_STORE_U, kI32, 4, 0, p, a);
    lir_node *s2 = lir_build_store(&context, entry, CMPBE_OP_STORE_U, kI32, 4, 0, p, a);
    lir_node *r = keep(entry, kept);
    ASSERT_TRUE(run("cse_nodes"));
    for (uint32_t i = 0; i < kept.size(); i++)
        EXPECT_EQ(lir_node_get_operand(r, i), kept[i]) << i;
    EXPECT_EQ(nodes_of(fn, CMPBE_OP_STORE_U), (std::vector<lir_node *>{s1, s2}));
}

TEST_F(LirCse, PinnedDuplicatesNeedTheSameOrderingPredecessors)
{
    lir_node *p = symbol_address(entry, 7);
    lir_node *one = constant(entry, 1);
    lir_node *l1 = lir_build_load(&context, entry, CMPBE_OP_LOAD, kI32, 4, p);
    lir_node *l2 = lir_build_load(&context, entry, CMPBE_OP_LOAD, kI32, 4, p);
    lir_node *st = lir_build_store(&context, entry, CMPBE_OP_STORE, kI32, 4, 0, p, one);
    lir_node *l3 = lir_build_load(&context, entry, CMPBE_OP_LOAD, kI32, 4, p);
    // Guards the premise of the test: if these loads were not pinned, the checks below would pass
    // or fail for reasons that have nothing to do with ordering edges.
    for (lir_node *l : {l1, l2, l3})
        ASSERT_TRUE(lir_node_is_pinned(l));
    lir_node *r = keep(entry, {l1, l2, l3});
    // Called directly because l2 is looked at after it has lost its uses, and the runner's sweep
    // could remove it.
    ASSERT_TRUE(run_direct());
    EXPECT_EQ(lir_node_get_operand(r, 0), l1);
    EXPECT_EQ(lir_node_get_operand(r, 1), l1);
    EXPECT_EQ(l2->opcode, CMPBE_OP_UNDEF) << "the duplicate without uses";
    EXPECT_EQ(lir_node_get_operand(r, 2), l3) << "behind the store, with other ordering predecessors";
    // The store stays ordered after the surviving load.
    bool after_l1 = false;
    // The edge may stand anywhere in the list. Without it, nothing would hold l1 in front of a
    // store to the same address, and l1 could then read the new value.
    for (const lir_use *u = lir_node_first_order_pred(st); u != nullptr; u = lir_use_next_in(u))
        after_l1 = after_l1 || lir_use_source(u) == l1;
    EXPECT_TRUE(after_l1);
}

TEST_F(LirCse, EqualPhisEndOnTheFirstOfTheList)
{
    lir_block *b1 = block();
    lir_block *j = block();
    lir_node *v = constant(entry, 4);
    lir_node *cond = lir_build_bool_const(&context, entry, 1, 1, LIR_SIZE_CLASS_32);
    terminate(entry, cond, b1, j);
    lir_node *w = constant(b1, 6);
    terminate(b1, nullptr, j);
    std::vector<lir_node *> phis;
    for (int i = 0; i < 3; i++)
        phis.push_back(phi_of(j, kI32, {{v, entry}, {w, b1}}));
    // Takes v on both edges. It shares block, type and predecessors with the three equal phis and
    // differs only in the value that arrives from b1, which must be enough to keep it.
    lir_node *other = phi_of(j, kI32, {{v, entry}, {v, b1}});
    lir_node *r = keep(j, {phis[0], phis[1], phis[2], other});
    // The phi list runs from the newest phi: the first of the equal ones is
    // the last made.
    ASSERT_EQ(j->phis->node, other);
    // Pins down the list order before the run, so that a change in how phis are linked fails here
    // and not in the merge checks. The survivor is phis[2], whereas among ordinary nodes of one
    // block the first one made survives.
    lir_node *first = j->phis->next->node;
    ASSERT_EQ(first, phis[2]);
    ASSERT_TRUE(run("cse_nodes"));
    EXPECT_EQ(lir_node_get_operand(r, 0), first);
    EXPECT_EQ(lir_node_get_operand(r, 1), first);
    EXPECT_EQ(lir_node_get_operand(r, 2), first);
    EXPECT_EQ(lir_node_get_operand(r, 3), other);
}

TEST_F(LirCse, LoadsOfSpace8MergeWithTheImmediateDominator)
{
    lir_block *b1 = block();
    terminate(entry, nullptr, b1);
    lir_node *p = symbol_address(entry, 8);
    lir_node *e1 = lir_build_load(&context, entry, CMPBE_OP_LOAD, kI32, 4, p);
    lir_node *e2 = lir_build_load(&context, entry, CMPBE_OP_LOAD, kI32, 4, p);
    // Equal to e1 in opcode, type, alignment and address. The entry is the immediate dominator of
    // b1, so e1 has been computed whenever b1 runs.
    lir_node *d = lir_build_load(&context, b1, CMPBE_OP_LOAD, kI32, 4, p);
    // Differs from d only in its alignment, 8 against 4, and so must keep its own node.
    lir_node *other = lir_build_load(&context, b1, CMPBE_OP_LOAD, kI32, 8, p);
    lir_node *r = keep(b1, {e1, e2, d, other});
    ASSERT_TRUE(run("cse_nodes"));
    EXPECT_EQ(lir_node_get_operand(r, 0), e1);
    EXPECT_EQ(lir_node_get_operand(r, 1), e1);
    EXPECT_EQ(lir_node_get_operand(r, 2), e1);
    EXPECT_EQ(lir_node_get_operand(r, 3), other) << "another alignment";
}

TEST_F(LirCse, EqualUsersOfAMergedLoadMergeInDominatedBlocks)
{
    lir_block *b1 = block();
    lir_block *b2 = block();
    terminate(entry, nullptr, b1);
    terminate(b1, nullptr, b2);
    lir_node *a = symbol_address(entry, 1);
    lir_node *load1 = lir_node_new_binary(&context, b1, CMPBE_OP_PURE_READ_F, kF32x4, a, constant(b1, 0));
    // u1 and u2 start with different operands, load1 and load2. They become equal only after the
    // two loads have been merged into one, so the users of a merged load have to be compared
    // again, across blocks.
    lir_node *u1 = lir_node_new_binary(&context, b1, CMPBE_OP_FMUL, kF32x4, load1, load1);
    lir_node *load2 = lir_node_new_binary(&context, b2, CMPBE_OP_PURE_READ_F, kF32x4, a, constant(b2, 0));
    lir_node *u2 = lir_node_new_binary(&context, b2, CMPBE_OP_FMUL, kF32x4, load2, load2);
    lir_node *r = keep(b2, {u1, u2});
    ASSERT_TRUE(run("cse_nodes"));
    EXPECT_EQ(lir_node_get_operand(r, 0), u1);
    EXPECT_EQ(lir_node_get_operand(r, 1), u1) << "u1's block dominates u2's";
}

TEST_F(LirCse, UserMergingStopsWhereTheSurvivorDoesNotDominate)
{
    cmpbep_pool scratch;
    ASSERT_EQ(cmpbep_pool_init(&scratch, 0, &allocator), 1);
    // entry branches to b1 and b2: neither dominates the other.
    lir_block *b1 = block();
    lir_block *b2 = block();
    lir_block *j = block();
    lir_node *cond = lir_build_bool_const(&context, entry, 1, 1, LIR_SIZE_CLASS_32);
    terminate(entry, cond, b1, b2);
    terminate(b1, nullptr, j);
    terminate(b2, nullptr, j);
    lir_node *x = node(entry, CMPBE_OP_LOCAL_INVOCATION_ID, kI32);
    lir_node *n1 = lir_node_new_unary(&context, b1, CMPBE_OP_NEG, kI32, x);
    lir_node *n2 = lir_node_new_unary(&context, b2, CMPBE_OP_NEG, kI32, x);
    // Made last, but in the entry, which dominates both b1 and b2. It is left out of the first
    // list and put at the head of the later one.
    lir_node *n0 = lir_node_new_unary(&context, entry, CMPBE_OP_NEG, kI32, x);
    lir_node *p = phi_of(j, kI32, {{n1, b1}, {n2, b2}});
    keep(j, {p, n0});
    // The merge asks which block dominates which. The pass is not run here, so the dominators have
    // to be computed before the first call.
    ASSERT_TRUE(lir_function_compute_dominators(&pool, fn));
    cse_state state;
    ASSERT_TRUE(cse_state_init(&state, &context, fn, &scratch));
    // The lists are linked by hand from the tail, each cell naming its successor first. The first
    // call sees n1, then n2; the later ones see n0, n1, n2.
    cse_node_cell c2 = {nullptr, n2};
    cse_node_cell c1 = {&c2, n1};
    bool deeper = false;
    ASSERT_TRUE(cse_merge_dominated_users(&state, &c1, 0, &deeper));
    EXPECT_TRUE(deeper);
    // n2 keeps its use in the phi: n1 stands in b1, which does not dominate b2.
    EXPECT_EQ(lir_node_num_uses(n2), 1u);
    // With the entry's copy first, both others merge into it; at depth 6
    // nothing is looked at.
    cse_node_cell c0 = {&c1, n0};
    // Before each call the flag holds the opposite of the expected answer, so a call that leaves
    // it untouched fails the check.
    deeper = false;
    ASSERT_TRUE(cse_merge_dominated_users(&state, &c0, 6, &deeper));
    EXPECT_TRUE(deeper);
    EXPECT_EQ(lir_node_num_uses(n1), 1u);
    deeper = true;
    ASSERT_TRUE(cse_merge_dominated_users(&state, &c0, 0, &deeper));
    EXPECT_FALSE(deeper);
    EXPECT_EQ(lir_node_num_uses(n1), 0u);
    EXPECT_EQ(lir_node_num_uses(n2), 0u);
    // One use from the return values plus the two phi edges taken over from n1 and n2.
    EXPECT_EQ(lir_node_num_uses(n0), 3u);
    cmpbep_pool_destroy(&scratch);
}

} // namespace
