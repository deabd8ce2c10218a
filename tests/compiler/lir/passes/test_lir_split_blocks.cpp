// The block-splitting and private-variable passes through the runner: the
// chunk sizes a block is cut into, where its phis, exit role and branch
// go, the function flag, and one alloca per private variable per function.

#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

using lir_test::first_succ;
using lir_test::incoming_over;
using lir_test::succs;

// Runs two passes by name over small hand-built functions and then inspects the graph they leave.
// The splitting tests fill a block with a counted chain of nodes, put the limit into the module's
// metadata under "max_nodes_in_bb", run "split_blocks" and follow the single-successor chain from
// the original block to count what each new block received. Nodes are compared by pointer, so a
// passing check shows that the pass moved them and did not rebuild them. The last test does the
// same kind of inspection for "tls2alloca" across two functions.
class LirSplitBlocks : public lir_test::PassTest {
  protected:
    // count non-phi nodes in b: a constant, a chain of additions, and the
    // last one for the caller (the return values or the branch condition).
    lir_node *fill(lir_block *b, uint32_t count, lir_node *seed)
    {
        lir_node *v = constant(b, 1);
        // Makes count - 2 additions, so with the constant count - 1 nodes exist and the caller's
        // own node completes the number. With count 4 that is one constant, two additions and the
        // caller's node. Only the first addition reads seed.
        for (uint32_t i = 1; i + 1 < count; i++)
            v = lir_node_new_binary(&context, b, CMPBE_OP_ADD, kI32, v, i == 1 && seed != nullptr ? seed : v);
        return v;
    }

    static lir_block *only_succ(const lir_block *b)
    {
        // Null stands for no successor as well as for several, so a walk along this function stops
        // at an exit block or at a conditional branch.
        auto s = succs(b);
        return s.size() == 1 ? s[0].first : nullptr;
    }

    static uint32_t non_phis(const lir_block *b)
    {
        uint32_t n = 0;
        for (const lir_node *x = b->first_node; x != nullptr; x = x->next)
            n += x->opcode != CMPBE_OP_PHI;
        return n;
    }
};

TEST_F(LirSplitBlocks, BlocksAboveTheLimitAreCutIntoChunks)
{
    struct Case {
        uint32_t phis;
        uint32_t nodes;
        uint64_t limit; // 0: the module does not say
        std::vector<uint32_t> chunks;
    };
    // The first new block gets one node fewer than the full ones and the last takes what is left:
    // 749 + 3 x 750 + 1 = 3000. Phis count towards the limit although they are not moved: 1023
    // nodes with two phis make 1025 and are cut, while 1024 nodes without phis stay whole.
    const std::vector<Case> cases = {
        {0, 1024, 0, {}},
        {0, 1025, 0, {511, 512, 2}},
        {2, 1025, 0, {512, 513}},
        {2, 1023, 0, {511, 512}},
        {0, 3000, 1024, {749, 750, 750, 750, 1}},
        {0, 9, 4, {3, 4, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nodes);
        switch_to("f");
        if (c.limit != 0) {
            ASSERT_TRUE(lir_metadata_set_int(module->metadata, "max_nodes_in_bb", c.limit));
        }
        lir_block *b = block();
        // The branch comes before the phis, which take their value over the edge from entry.
        terminate(entry, nullptr, b);
        lir_node *seed = constant(entry, 7);
        std::vector<lir_node *> phis;
        for (uint32_t i = 0; i < c.phis; i++)
            phis.push_back(phi_of(b, kI32, {{seed, entry}}));
        // The additions that read the other phis take the place of chain
        // links, so that the block holds c.nodes nodes besides its phis.
        const uint32_t extra = c.phis > 1 ? c.phis - 1 : 0;
        lir_node *last = fill(b, c.nodes - extra, c.phis > 0 ? phis[0] : nullptr);
        for (uint32_t i = 1; i < c.phis; i++)
            last = lir_node_new_binary(&context, b, CMPBE_OP_ADD, kI32, last, phis[i]);
        returns(b, last);
        ASSERT_EQ(b->node_count, c.nodes + c.phis);
        uint32_t before = non_phis(b);
        ASSERT_TRUE(run("split_blocks"));
        std::vector<uint32_t> got;
        // The original block is not counted here, since the walk begins at its successor. An uncut
        // block ends in the return and has no successor, so got stays empty. The comparison with b
        // ends the walk if the chain ever led back.
        for (lir_block *x = only_succ(b); x != nullptr && x != b; x = only_succ(x))
            got.push_back(non_phis(x));
        const std::vector<uint32_t> &want = c.chunks;
        if (want.empty()) {
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(non_phis(b), before);
            EXPECT_EQ(fn->cfg->exit, b);
            EXPECT_FALSE(lir_metadata_get_flag(fn->metadata, "disable_fbb"));
        } else {
            EXPECT_EQ(got, want);
            // Even the first chunk goes to a new block. The original keeps only its phis, and with
            // them its incoming edge from entry.
            EXPECT_EQ(non_phis(b), 0u);
            EXPECT_EQ(b->node_count, c.phis) << "the phis stay";
            EXPECT_TRUE(lir_metadata_get_flag(fn->metadata, "disable_fbb"));
            // The exit role moved to the last block.
            ASSERT_NE(fn->cfg->exit, b);
            EXPECT_EQ(fn->cfg->exit->term_kind, CMPBE_TERM_KIND_EXIT);
            EXPECT_TRUE(succs(fn->cfg->exit).empty());
            lir_node *rv = lir_block_get_terminator_value(fn->cfg->exit);
            ASSERT_NE(rv, nullptr);
            EXPECT_EQ(rv->opcode, CMPBE_OP_RETURN_VALUES);
            // The return must still read the very addition that was built last, now that both may
            // sit in a different block from b.
            EXPECT_EQ(lir_node_get_operand(rv, 0), last);
        }
        if (c.limit != 0) {
            // The limit belongs to the module and would carry over to the next row, so it goes
            // back to 1024, the value the rows without a limit behave as if they had.
            ASSERT_TRUE(lir_metadata_set_int(module->metadata, "max_nodes_in_bb", 1024));
        }
    }
}

TEST_F(LirSplitBlocks, ACutBranchKeepsItsConditionTargetsAndPhis)
{
    ASSERT_TRUE(lir_metadata_set_int(module->metadata, "max_nodes_in_bb", 4));
    lir_block *b = block();
    lir_block *yes = block();
    lir_block *no = block();
    lir_block *exit = block();
    terminate(entry, nullptr, b);
    lir_node *v = fill(b, 8, nullptr);
    // This is the eighth node of b, after the seven from fill, so a limit of 4 forces a cut and
    // the condition ends up in a later block than the phis' old predecessor.
    lir_node *cond = lir_node_new_binary(&context, b, CMPBE_OP_ADD, 0x10201u, v, v);
    terminate(b, cond, yes, no);
    lir_node *py = phi_of(yes, kI32, {{v, b}});
    lir_node *pn = phi_of(no, kI32, {{v, b}});
    terminate(yes, nullptr, exit);
    terminate(no, nullptr, exit);
    lir_node *pe = phi_of(exit, kI32, {{py, yes}, {pn, no}});
    returns(exit, pe);
    ASSERT_TRUE(run("split_blocks"));
    lir_block *last = b;
    // Stops at the block that ends in the two-way branch, because only_succ gives null for two
    // successors.
    while (only_succ(last) != nullptr)
        last = only_succ(last);
    ASSERT_NE(last, b);
    EXPECT_EQ(lir_block_get_terminator_value(last), cond);
    // The number in each pair is the condition value that takes the edge: yes, the first target
    // given to terminate, goes with 1 and no with 0. Swapped numbers would invert the branch.
    EXPECT_EQ(succs(last), (std::vector<std::pair<lir_block *, uint32_t>>{{no, 0}, {yes, 1}}));
    // The phis in yes and no were built for an edge from b. The edge now starts at the last chunk,
    // and the incoming value has to be found under that new edge.
    EXPECT_EQ(incoming_over(py, lir_block_find_edge(last, yes)), v);
    EXPECT_EQ(incoming_over(pn, lir_block_find_edge(last, no)), v);
    EXPECT_EQ(lir_block_find_edge(b, yes), nullptr);
    EXPECT_EQ(fn->cfg->exit, exit);
}

TEST_F(LirSplitBlocks, PinnedNodesAreReorderedPerChunk)
{
    ASSERT_TRUE(lir_metadata_set_int(module->metadata, "max_nodes_in_bb", 4));
    lir_node *ptr = lir_node_new_symbol_address(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_64, 7),
                                                lir_module_new_symbol(&context, "buf", 5, 16, 4));
    lir_node *one = constant(entry, 1);
    std::vector<lir_node *> stores;
    for (int i = 0; i < 4; i++)
        stores.push_back(lir_build_store(&context, entry, CMPBE_OP_STORE, kI32, 4, 0, ptr, one));
    returns(entry, one);
    ASSERT_TRUE(run("split_blocks"));
    // 7 nodes, d = 3: the address and the constant with the first store,
    // then the other stores with the return values.
    for (size_t i = 1; i < stores.size(); i++) {
        // Inside one block each store must name the store before it as its ordering predecessor.
        // The loop accepts either outcome for a pair, depending on where the cut fell.
        const lir_use *u = lir_node_first_order_pred(stores[i]);
        if (stores[i]->block == stores[i - 1]->block) {
            ASSERT_NE(u, nullptr);
            EXPECT_EQ(lir_use_source(u), stores[i - 1]);
        } else {
            EXPECT_EQ(u, nullptr) << "no ordering edge crosses blocks";
        }
    }
    // Guarantees that the cut separated at least some of the stores, so the branch for different
    // blocks above was really exercised.
    EXPECT_NE(stores.front()->block, stores.back()->block);
}

class LirTls2Alloca : public lir_test::PassTest {};

TEST_F(LirTls2Alloca, OneAllocaPerPrivateVariablePerFunction)
{
    lir_symbol *priv = lir_module_new_symbol(&context, "p", 5, 48, 16);
    lir_symbol *shared = lir_module_new_symbol(&context, "s", 5, 16, 4);
    // The pointer type makes the difference here: both symbols are created with the same third
    // argument, and the one addressed through the other pointer type below keeps its symbol
    // address.
    const lir_type private_ptr = lir_type_make_pointer(LIR_SIZE_CLASS_32, 5);
    auto use_address = [&](lir_block *b, lir_symbol *sym, lir_type type) {
        // The load is returned, not the address, so that after the pass its operand 0 shows what
        // the address was replaced with.
        lir_node *a = lir_node_new_symbol_address(&context, b, type, sym);
        return lir_build_load(&context, b, CMPBE_OP_LOAD, kI32, 4, a);
    };
    lir_block *second = block();
    terminate(entry, nullptr, second);
    lir_node *l1 = use_address(entry, priv, private_ptr);
    lir_node *l2 = use_address(second, priv, private_ptr);
    lir_node *other = use_address(second, shared, lir_type_make_pointer(LIR_SIZE_CLASS_64, 1));
    returns(second, lir_node_new_binary(&context, second, CMPBE_OP_ADD, kI32, l1,
                                        lir_node_new_binary(&context, second, CMPBE_OP_ADD, kI32, l2, other)));
    // switch_to replaces fn and entry, so the first function's are kept for the checks after the
    // single run, which covers both functions.
    lir_function *main_fn = fn;
    lir_block *main_entry = entry;
    switch_to("g");
    lir_node *l3 = use_address(entry, priv, private_ptr);
    returns(entry, l3);
    ASSERT_TRUE(run("tls2alloca"));

    lir_node *a = lir_node_get_operand(l1, 0);
    ASSERT_EQ(a->opcode, CMPBE_OP_ALLOCA);
    EXPECT_EQ(lir_node_get_operand(l2, 0), a);
    EXPECT_EQ(a->block, main_entry);
    // It is made before its first use in the entry block.
    bool alloca_first = false;
    // The walk ends at the first load, so the alloca is found only if it stands before it.
    for (const lir_node *n = main_entry->first_node; n != nullptr && n != l1; n = n->next)
        alloca_first = alloca_first || n == a;
    EXPECT_TRUE(alloca_first);
    EXPECT_EQ(a->type, private_ptr);
    EXPECT_EQ(a->payload.alloca.size, 48u);
    EXPECT_EQ(a->payload.alloca.alignment, 16u);
    // The function's own set of allocas has to agree with the nodes in its blocks, so both are
    // counted.
    EXPECT_EQ(cmpbep_ptr_set_count(&main_fn->allocas), 1u);
    EXPECT_EQ(nodes_of(main_fn, CMPBE_OP_ALLOCA).size(), 1u);
    EXPECT_EQ(lir_node_get_operand(other, 0)->opcode, CMPBE_OP_SYMBOL_ADDRESS) << "not private";
    lir_node *b = lir_node_get_operand(l3, 0);
    ASSERT_EQ(b->opcode, CMPBE_OP_ALLOCA);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->block->function, fn);
    EXPECT_EQ(cmpbep_ptr_set_count(&fn->allocas), 1u);
}

} // namespace
