// Dominators, frontiers and post-dominators, in the block fields and in the
// tree records, on small shapes and on chains too deep for recursion.

#include <set>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// The tests link blocks with bare edges, compute, and compare the result with values worked out by
// hand for the shape. One set of calls fills idom, po_number and dom_frontier in the blocks, the
// other fills a dom_tree record per block that also has a post-dominator half. Adding an edge
// clears dominators_valid, so graphs are built first and computed afterwards.
class LirDom : public lir_test::IrTest {
  protected:
    // The flag 0 puts each new edge at the front of its source's successor list, so the order of
    // these calls can change the post-order numbers.
    void edge(lir_block *from, lir_block *to) { ASSERT_NE(lir_cfg_add_edge(fn->cfg, from, to, 0), nullptr); }

    // Copies into a std::set, so that comparisons do not depend on the order in which the pointer
    // set is walked.
    static std::set<lir_block *> members(const cmpbep_ptr_set *set)
    {
        std::set<lir_block *> out;
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, set);
        while (void *p = cmpbep_ptr_set_iter_next(&it))
            out.insert(static_cast<lir_block *>(p));
        return out;
    }

    // Success does not mean that work was done: while dominators_valid is set, the call returns
    // true and leaves the blocks as they are.
    bool compute() { return lir_function_compute_dominators(&pool, fn); }
};

TEST_F(LirDom, AChainNumbersFromTheEndAndHasNoFrontiers)
{
    lir_block *a = block();
    lir_block *b = block();
    edge(entry, a);
    edge(a, b);
    ASSERT_TRUE(compute());
    EXPECT_EQ(fn->dominators_valid, 1);
    // A block gets its number when everything reachable from it is finished: b gets 0, a gets 1
    // and entry gets 2. The number is also the block's index in po_blocks.
    EXPECT_EQ(entry->po_number, 2);
    EXPECT_EQ(a->po_number, 1);
    EXPECT_EQ(b->po_number, 0);
    ASSERT_EQ(fn->cfg->po_count, 3u);
    EXPECT_EQ(std::vector<lir_block *>(fn->cfg->po_blocks, fn->cfg->po_blocks + 3),
              (std::vector<lir_block *>{b, a, entry}));
    // The entry is its own immediate dominator, which tells the root apart from an unreachable
    // block, whose idom is nullptr.
    EXPECT_EQ(entry->idom, entry);
    EXPECT_EQ(a->idom, entry);
    EXPECT_EQ(b->idom, a);
    EXPECT_EQ(lir_block_common_dominator(b, a), a);
    for (lir_block *x : {entry, a, b})
        EXPECT_TRUE(members(&x->dom_frontier).empty());
    EXPECT_TRUE(lir_block_dominates(entry, b));
    EXPECT_TRUE(lir_block_dominates(a, b));
    EXPECT_FALSE(lir_block_dominates(b, a));
}

TEST_F(LirDom, ADiamondJoinsAtTheEntryAndSitsInBothFrontiers)
{
    lir_block *t = block();
    lir_block *f = block();
    lir_block *j = block();
    edge(entry, t);
    edge(entry, f);
    edge(t, j);
    edge(f, j);
    ASSERT_TRUE(compute());
    EXPECT_EQ(j->idom, entry);
    EXPECT_EQ(lir_block_common_dominator(t, f), entry);
    // t dominates itself but not j, since j can also be reached through f. A dominated block with
    // an edge to j puts j in the frontier.
    EXPECT_EQ(members(&t->dom_frontier), std::set<lir_block *>{j});
    EXPECT_EQ(members(&f->dom_frontier), std::set<lir_block *>{j});
    EXPECT_TRUE(members(&entry->dom_frontier).empty());
    struct Case {
        lir_block *a;
        lir_block *b;
        bool dominates;
    } cases[] = {
        {t, j, false}, {f, j, false}, {entry, j, true}, {j, j, true}, {j, entry, false}, {t, entry, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lir_block_dominates(c.a, c.b), c.dominates) << c.a->header.id << " over " << c.b->header.id;

    // Children by the post-order number of their immediate dominator.
    cmpbep_ptr_set *children = lir_cfg_dom_children(&pool, fn->cfg);
    ASSERT_NE(children, nullptr);
    // entry is missing from the set although its idom is entry, so a walk down the children does
    // not come back to the root.
    EXPECT_EQ(members(&children[entry->po_number]), (std::set<lir_block *>{t, f, j}));
    EXPECT_TRUE(members(&children[t->po_number]).empty());
}

TEST_F(LirDom, ALatchPutsTheHeaderInItsFrontier)
{
    lir_block *h = block();
    lir_block *l = block();
    lir_block *x = block();
    edge(entry, h);
    edge(h, l);
    edge(l, h);
    edge(h, x);
    ASSERT_TRUE(compute());
    EXPECT_EQ(l->idom, h);
    EXPECT_EQ(x->idom, h);
    EXPECT_EQ(members(&l->dom_frontier), std::set<lir_block *>{h});
    // h dominates the latch l, whose edge leads back to h, but h does not strictly dominate
    // itself. That puts h in its own frontier.
    EXPECT_EQ(members(&h->dom_frontier), std::set<lir_block *>{h}) << "a header with two predecessors";
    EXPECT_TRUE(members(&x->dom_frontier).empty());
}

TEST_F(LirDom, AValidResultIsKeptUntilTheGraphChanges)
{
    lir_block *a = block();
    lir_block *b = block();
    edge(entry, a);
    ASSERT_TRUE(compute());
    EXPECT_EQ(b->po_number, -1) << "unreachable";
    // A second computation must not touch the blocks.
    a->po_number = 77;
    ASSERT_TRUE(compute());
    EXPECT_EQ(a->po_number, 77);
    edge(a, b);
    EXPECT_EQ(fn->dominators_valid, 0);
    ASSERT_TRUE(compute());
    // With b now reachable, the chain is entry, a, b, so a moves from 0 to 1.
    EXPECT_EQ(a->po_number, 1);
    EXPECT_EQ(b->idom, a);
}

TEST_F(LirDom, UnreachablePredecessorsAreSkipped)
{
    // u and its own predecessor v are unreachable; u also feeds j, which
    // the entry reaches through a and c.
    lir_block *a = block();
    lir_block *c = block();
    lir_block *j = block();
    lir_block *u = block();
    lir_block *v = block();
    edge(entry, a);
    edge(entry, c);
    edge(a, j);
    edge(u, j);
    edge(v, u);
    edge(c, j);
    ASSERT_TRUE(compute());
    EXPECT_EQ(u->po_number, -1);
    EXPECT_EQ(v->po_number, -1);
    EXPECT_EQ(u->idom, nullptr);
    EXPECT_EQ(j->idom, entry);
    EXPECT_EQ(members(&a->dom_frontier), std::set<lir_block *>{j});
    EXPECT_TRUE(members(&u->dom_frontier).empty());
    // Six blocks exist but four are reachable, so slots 0 to 3 are filled and 4 and 5 are not.
    // Code that walks po_blocks up to po_count must expect nullptr.
    EXPECT_EQ(fn->cfg->po_count, 6u) << "a slot per block";
    EXPECT_EQ(fn->cfg->po_blocks[4], nullptr) << "slots behind the reachable blocks stay empty";
    EXPECT_FALSE(lir_block_dominates(a, u)) << "a chain ending in NULL dominates nothing";

    ASSERT_TRUE(lir_function_compute_dom_trees(&pool, fn, false));
    EXPECT_EQ(lir_block_tree_idom(j), entry);
    // half[0] is the dominator side, and its index of -1 marks an unreachable block, as po_number
    // does in the block itself.
    EXPECT_EQ(u->dom_tree->half[0].index, -1);
    EXPECT_EQ(lir_block_tree_idom(u), nullptr);
    EXPECT_EQ(members(lir_block_tree_frontier(c)), std::set<lir_block *>{j});
    EXPECT_TRUE(members(lir_block_tree_frontier(u)).empty());
}

TEST_F(LirDom, TreeRecordsGiveBothDirections)
{
    // entry -> {t, f} -> j -> exit, and t -> exit as well.
    lir_block *t = block();
    lir_block *f = block();
    lir_block *j = block();
    lir_block *exit = block();
    edge(entry, t);
    edge(entry, f);
    edge(t, j);
    edge(f, j);
    edge(j, exit);
    edge(t, exit);
    // The exit kind sets the graph's exit, which is the root that post-dominance is computed from.
    ASSERT_NE(lir_block_set_terminator(&context, exit, CMPBE_TERM_KIND_EXIT, nullptr, nullptr, nullptr), nullptr);
    ASSERT_TRUE(lir_function_compute_dom_trees(&pool, fn, true));
    EXPECT_EQ(fn->dom_tree_valid, 1);
    EXPECT_EQ(fn->post_dom_tree_valid, 1);
    EXPECT_EQ(lir_block_tree_idom(entry), entry);
    EXPECT_EQ(lir_block_tree_idom(j), entry);
    EXPECT_EQ(lir_block_tree_idom(exit), entry);
    EXPECT_EQ(lir_block_tree_ipdom(exit), exit);
    EXPECT_EQ(lir_block_tree_ipdom(f), j);
    // t can leave through j or go straight to exit, so j is not on every path from it. f has no
    // way but j, so its immediate post-dominator is j.
    EXPECT_EQ(lir_block_tree_ipdom(t), exit);
    EXPECT_EQ(lir_block_tree_ipdom(entry), exit);
    EXPECT_EQ(members(lir_block_tree_children(entry)), (std::set<lir_block *>{t, f, j, exit}));
    EXPECT_EQ(members(lir_block_tree_frontier(t)), (std::set<lir_block *>{j, exit}));
    // j post-dominates f and itself. entry has an edge to f and t has an edge to j, yet each can
    // reach the exit without j, so these two form the frontier.
    EXPECT_EQ(members(&j->dom_tree->half[1].frontier), (std::set<lir_block *>{t, entry})) << "post-dominance";
    EXPECT_TRUE(members(&exit->dom_tree->half[1].children).count(j));

    struct Case {
        lir_block *a;
        lir_block *b;
        bool dominates;
        // Two blocks are equivalent when the first dominates the second and the second
        // post-dominates the first. entry and exit pass. entry and j fail on the second half,
        // because t can skip j, and j and exit fail on the first.
        bool equivalent;
    } cases[] = {
        {entry, exit, true, true}, {entry, j, true, false}, {t, exit, false, false},
        {j, exit, false, false},   {f, j, false, false},    {exit, exit, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a->header.id << " and " << c.b->header.id);
        EXPECT_EQ(lir_block_tree_dominates(c.a, c.b), c.dominates);
        EXPECT_EQ(lir_block_control_equivalent(c.a, c.b), c.equivalent);
    }
    lir_function_invalidate_dom_trees(fn);
    EXPECT_EQ(fn->dom_tree_valid, 0);
    EXPECT_EQ(fn->post_dom_tree_valid, 0);
    EXPECT_EQ(lir_block_tree_idom(j), entry) << "invalidating only clears the bytes";
    EXPECT_EQ(lir_block_tree_idom(block()), nullptr) << "a block made later has no record";
}

TEST_F(LirDom, DeepChainsNeedNoRecursion)
{
    // A recursive walk would nest 100000 calls deep here and could exhaust the stack.
    constexpr uint32_t N = 100000;
    lir_block *prev = entry;
    for (uint32_t i = 0; i < N; i++) {
        lir_block *b = block();
        edge(prev, b);
        prev = b;
    }
    ASSERT_TRUE(compute());
    EXPECT_EQ(entry->po_number, static_cast<int32_t>(N));
    EXPECT_EQ(prev->po_number, 0);
    // Blocks are created in chain order, so the block made just before prev is also its one
    // predecessor, with number 1.
    EXPECT_EQ(lir_block_older(prev)->po_number, 1);
    EXPECT_EQ(prev->idom, lir_block_older(prev));
    ASSERT_TRUE(lir_function_compute_dom_trees(&pool, fn, false));
    EXPECT_EQ(lir_block_tree_idom(prev), lir_block_older(prev));
}

} // namespace
