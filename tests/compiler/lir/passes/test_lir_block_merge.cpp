// The block-merging passes through the runner: which chains of blocks fuse
// under the node limit, where phis, roles and side-effect order go; which
// jump blocks a join absorbs, and how the join's phis and the predecessors'
// branches look afterwards.

#include <functional>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/passes/vexa_lir_block_merge.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

using lir_test::incoming_over;
using lir_test::preds;
using lir_test::succs;

class LirBlockMerge : public lir_test::PassTest {
  protected:
    // count nodes in b: a constant and a chain of additions over it and
    // seed; the last one is returned.
    lir_node *fill(lir_block *b, uint32_t count, lir_node *seed = nullptr)
    {
        lir_node *v = constant(b, 1);
        for (uint32_t i = 1; i < count; i++)
            v = lir_node_new_binary(&context, b, CMPBE_OP_ADD, kI32, v, i == 1 && seed != nullptr ? seed : v);
        return v;
    }

    uint32_t block_count() const { return fn->cfg->block_count; }

    lir_node *store_to(lir_block *b, lir_node *ptr, lir_node *value)
    {
        return lir_build_store(&context, b, CMPBE_OP_STORE, kI32, 4, 0, ptr, value);
    }

    lir_node *pointer(uint32_t space)
    {
        return lir_node_new_symbol_address(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_64, space),
                                           lir_module_new_symbol(&context, "buf", 5, 16, 4));
    }

    // A store keeps a jump block out of its join.
    void blocker(lir_block *b) { store_to(b, pointer(7), constant(b, 2)); }

    static bool order_pred(const lir_node *n, const lir_node *before)
    {
        for (const lir_use *u = lir_node_first_order_pred(n); u != nullptr; u = lir_use_next_in(u))
            if (lir_use_source(u) == before)
                return true;
        return false;
    }
};

// ---- optimize_basic_block_sequences ----

TEST_F(LirBlockMerge, ChainsFuseUpToTheNodeLimit)
{
    struct Case {
        uint32_t nodes;
        uint64_t limit; // 0: the module does not say (1024)
        uint32_t blocks_after;
        uint32_t first_block_nodes;
    };
    // Three blocks of `nodes` nodes, the last one also holding the return
    // values node.
    const std::vector<Case> cases = {
        {300, 0, 1, 900}, {400, 0, 2, 800}, {341, 0, 1, 1023}, {342, 0, 2, 684}, {10, 20, 2, 20}, {10, 5, 3, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.nodes << " nodes, limit " << c.limit);
        switch_to("f");
        if (c.limit != 0) {
            ASSERT_TRUE(lir_metadata_set_int(module->metadata, "max_nodes_in_bb", c.limit));
        }
        lir_block *x1 = block();
        lir_block *x2 = block();
        lir_node *v0 = fill(entry, c.nodes);
        terminate(entry, nullptr, x1);
        lir_node *v1 = fill(x1, c.nodes, v0);
        terminate(x1, nullptr, x2);
        lir_node *v2 = fill(x2, c.nodes - 1, v1);
        returns(x2, v2);
        ASSERT_TRUE(run("optimize_basic_block_sequences"));
        EXPECT_EQ(block_count(), c.blocks_after);
        lir_block *head = fn->cfg->entry;
        EXPECT_EQ(head->node_count, c.first_block_nodes);
        EXPECT_EQ(v0->block, head);
        if (c.blocks_after == 1) {
            EXPECT_EQ(fn->cfg->exit, head) << "the exit role moved to the fused block";
            EXPECT_TRUE(succs(head).empty());
        } else if (c.first_block_nodes > c.nodes) {
            EXPECT_EQ(v1->block, head);
            ASSERT_EQ(succs(head).size(), 1u);
            EXPECT_EQ(succs(head)[0].first, x2);
            EXPECT_EQ(fn->cfg->exit, x2);
        }
        EXPECT_EQ(lir_node_get_operand(lir_block_get_terminator_value(fn->cfg->exit), 0), v2);
        EXPECT_EQ(preds(head).size(), 0u);
        if (c.limit != 0) {
            ASSERT_TRUE(lir_metadata_set_int(module->metadata, "max_nodes_in_bb", 1024));
        }
    }
}

TEST_F(LirBlockMerge, AChainStopsBeforeAJoin)
{
    // entry branches to x and j; x jumps to j, which has two predecessors.
    lir_block *x = block();
    lir_block *j = block();
    lir_node *cond = lir_build_bool_const(&context, entry, 1, 1, LIR_SIZE_CLASS_32);
    terminate(entry, cond, x, j);
    lir_node *a = fill(x, 3);
    terminate(x, nullptr, j);
    lir_node *p = phi_of(j, kI32, {{a, x}, {cond, entry}});
    returns(j, p);
    ASSERT_TRUE(run("optimize_basic_block_sequences"));
    EXPECT_EQ(block_count(), 3u);
    EXPECT_TRUE(in_function(x));
    EXPECT_TRUE(in_function(j));
    EXPECT_EQ(a->block, x);
}

TEST_F(LirBlockMerge, PhisOfTheFusedChainAreRemadeOrTakeTheirValue)
{
    // entry branches to a and c, both jump to j; j -> k -> exit role.
    lir_block *a = block();
    lir_block *c = block();
    lir_block *j = block();
    lir_block *k = block();
    lir_node *cond = lir_build_bool_const(&context, entry, 1, 1, LIR_SIZE_CLASS_32);
    terminate(entry, cond, a, c);
    lir_node *va = fill(a, 2);
    lir_node *vc = fill(c, 3);
    terminate(a, nullptr, j);
    terminate(c, nullptr, j);
    lir_node *pj = phi_of(j, kI32, {{va, a}, {vc, c}});
    lir_node *seven = constant(entry, 7);
    lir_node *pj2 = phi_of(j, kI32, {{seven, a}, {seven, c}});
    lir_node *sum = lir_node_new_binary(&context, j, CMPBE_OP_ADD, kI32, pj, pj);
    terminate(j, nullptr, k);
    lir_node *pk = phi_of(k, kI32, {{sum, j}});
    lir_node *twice = lir_node_new_binary(&context, k, CMPBE_OP_ADD, kI32, pk, pj);
    returns(k, lir_node_new_binary(&context, k, CMPBE_OP_ADD, kI32, twice, pj2));
    ASSERT_TRUE(run("optimize_basic_block_sequences"));
    EXPECT_FALSE(in_function(j));
    EXPECT_FALSE(in_function(k));
    lir_block *b = fn->cfg->exit;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(sum->block, b);
    EXPECT_EQ(twice->block, b);
    // The later block's phi became its value; the first block's phi was
    // made again in the fused block over the same incoming edges.
    EXPECT_EQ(lir_node_get_operand(twice, 0), sum);
    lir_node *np = lir_node_get_operand(twice, 1);
    ASSERT_EQ(np->opcode, CMPBE_OP_PHI);
    EXPECT_EQ(np->block, b);
    EXPECT_EQ(lir_node_get_operand(sum, 0), np);
    EXPECT_EQ(incoming_over(np, lir_block_find_edge(a, b)), va);
    EXPECT_EQ(incoming_over(np, lir_block_find_edge(c, b)), vc);
    // Both phis of j again, in j's list order.
    ASSERT_NE(b->phis, nullptr);
    ASSERT_NE(b->phis->next, nullptr);
    EXPECT_EQ(b->phis->next->next, nullptr);
    EXPECT_EQ(incoming_over(b->phis->node, lir_block_find_edge(a, b)), seven);
    EXPECT_EQ(b->phis->next->node, np);
    EXPECT_EQ(lir_block_pred_count(b), 2u);
}

TEST_F(LirBlockMerge, FusedSideEffectsAreOrderedAcrossTheOldBlocks)
{
    lir_node *ptr = pointer(7);
    lir_node *one = constant(entry, 1);
    lir_node *first = store_to(entry, ptr, one);
    lir_block *x = block();
    terminate(entry, nullptr, x);
    lir_node *second = store_to(x, ptr, one);
    returns(x, one);
    ASSERT_EQ(lir_node_first_order_pred(second), nullptr);
    ASSERT_TRUE(run("optimize_basic_block_sequences"));
    ASSERT_EQ(block_count(), 1u);
    EXPECT_EQ(first->block, second->block);
    EXPECT_TRUE(order_pred(second, first));
    EXPECT_LT(first->order_key, second->order_key);
}

TEST_F(LirBlockMerge, ExtraValuesAndEntryLinksEndAChain)
{
    for (int which = 0; which < 2; which++) {
        SCOPED_TRACE(which);
        switch_to("f");
        lir_block *x = block();
        lir_node *v = fill(entry, 2);
        terminate(entry, nullptr, x);
        returns(x, v);
        lir_node_entry extra = {nullptr, v};
        if (which == 0)
            entry->cdeps = &extra;
        else
            x->entry_link = x;
        ASSERT_TRUE(run("optimize_basic_block_sequences"));
        EXPECT_EQ(block_count(), 2u);
        entry->cdeps = nullptr;
    }
}

// ---- optimize_basic_block_joins ----

// entry branches to g and h; both jump to the join f, whose phi takes vg
// from g and vh from h and whose value is returned.
struct Diamond {
    lir_block *g;
    lir_block *h;
    lir_block *f;
    lir_node *x;
    lir_node *vg;
    lir_node *vh;
    lir_node *q;
};

class LirBlockJoins : public LirBlockMerge {
  protected:
    Diamond diamond(const std::function<lir_node *(lir_block *g, lir_node *x)> &in_g)
    {
        Diamond d{};
        d.g = block();
        d.h = block();
        d.f = block();
        d.x = fill(entry, 2);
        lir_node *cond = lir_build_bool_const(&context, entry, 1, 1, LIR_SIZE_CLASS_32);
        terminate(entry, cond, d.g, d.h);
        d.vg = in_g(d.g, d.x);
        terminate(d.g, nullptr, d.f);
        d.vh = fill(d.h, 2);
        blocker(d.h);
        terminate(d.h, nullptr, d.f);
        d.q = phi_of(d.f, kI32, {{d.vg, d.g}, {d.vh, d.h}});
        returns(d.f, d.q);
        return d;
    }

    // vg = x + x in g: weight 2.
    static lir_node *cheap(lir_context *context, lir_block *g, lir_node *x)
    {
        return lir_node_new_binary(context, g, CMPBE_OP_ADD, kI32, x, x);
    }
};

TEST_F(LirBlockJoins, ACheapJumpBlockGoesIntoItsJoin)
{
    Diamond d = diamond([this](lir_block *g, lir_node *x) { return cheap(&context, g, x); });
    ASSERT_TRUE(run("optimize_basic_block_joins"));
    EXPECT_FALSE(in_function(d.g));
    // The value the phi took from g is computed in g's predecessor, and the
    // predecessor's branch leads to the join directly.
    EXPECT_EQ(d.vg->block, entry);
    lir_cfg_edge *e = lir_block_find_edge(entry, d.f);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(incoming_over(d.q, e), d.vg);
    EXPECT_EQ(incoming_over(d.q, lir_block_find_edge(d.h, d.f)), d.vh);
    EXPECT_EQ(succs(entry), (std::vector<std::pair<lir_block *, uint32_t>>{{d.h, 0}, {d.f, 1}}));
    EXPECT_EQ(lir_block_pred_count(d.f), 2u);
}

TEST_F(LirBlockJoins, UnsafeOrCostlyJumpBlocksStay)
{
    struct Case {
        const char *name;
        std::function<void()> build;
    };
    const std::vector<Case> cases = {
        {"a store in the jump block",
         [this] {
             diamond([this](lir_block *g, lir_node *x) {
                 store_to(g, pointer(7), x);
                 return cheap(&context, g, x);
             });
         }},
        {"weight above 3",
         [this] {
             diamond([this](lir_block *g, lir_node *x) {
                 lir_node *y = cheap(&context, g, x);
                 return lir_node_new_binary(&context, g, CMPBE_OP_ADD, kI32, y, x);
             });
         }},
        {"a value of the jump block used there again",
         [this] {
             diamond([this](lir_block *g, lir_node *x) {
                 lir_node *y = lir_node_new_unary(&context, g, CMPBE_OP_NEG, kI32, x);
                 lir_node_new_binary(&context, g, CMPBE_OP_ADD, kI32, y, x);
                 return y;
             });
         }},
        {"over the node limit",
         [this] {
             // The join's phi and return values and g's addition: 3 nodes.
             EXPECT_TRUE(lir_metadata_set_int(module->metadata, "max_nodes_in_bb", 2));
             diamond([this](lir_block *g, lir_node *x) { return cheap(&context, g, x); });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switch_to("f");
        c.build();
        const uint32_t before = block_count();
        ASSERT_TRUE(run("optimize_basic_block_joins"));
        EXPECT_EQ(block_count(), before);
        ASSERT_TRUE(lir_metadata_set_int(module->metadata, "max_nodes_in_bb", 1024));
    }
}

TEST_F(LirBlockJoins, ASharedPredecessorKeepsTheJumpBlock)
{
    // entry branches to g and f; g jumps to f.
    lir_block *g = block();
    lir_block *f = block();
    lir_node *x = fill(entry, 2);
    lir_node *cond = lir_build_bool_const(&context, entry, 1, 1, LIR_SIZE_CLASS_32);
    terminate(entry, cond, g, f);
    lir_node *vg = cheap(&context, g, x);
    terminate(g, nullptr, f);
    lir_node *q = phi_of(f, kI32, {{vg, g}, {x, entry}});
    returns(f, q);
    ASSERT_TRUE(run("optimize_basic_block_joins"));
    EXPECT_TRUE(in_function(g));
    EXPECT_EQ(vg->block, g);
}

TEST_F(LirBlockJoins, AJoinFedOverABackEdgeKeepsItsPredecessors)
{
    // entry -> g -> f; f branches to l and out; l jumps back to f.
    lir_block *g = block();
    lir_block *f = block();
    lir_block *l = block();
    lir_block *out = block();
    lir_node *x = fill(entry, 2);
    terminate(entry, nullptr, g);
    lir_node *vg = cheap(&context, g, x);
    terminate(g, nullptr, f);
    lir_node *q = lir_node_new_phi(&context, f, kI32);
    ASSERT_NE(q, nullptr);
    lir_node *cond = lir_build_bool_const(&context, f, 1, 1, LIR_SIZE_CLASS_32);
    terminate(f, cond, l, out);
    lir_node *step = lir_node_new_binary(&context, l, CMPBE_OP_ADD, kI32, q, x);
    terminate(l, nullptr, f);
    ASSERT_NE(lir_phi_add_incoming(&context, f, q, vg, g), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, f, q, step, l), nullptr);
    returns(out, q);
    ASSERT_TRUE(run("optimize_basic_block_joins"));
    EXPECT_TRUE(in_function(g));
    EXPECT_EQ(lir_block_pred_count(f), 2u);
}

TEST_F(LirBlockJoins, BothEdgesOnTheJoinBecomeOnePlainJump)
{
    // entry branches to g and f; g jumps to f; f has no phis.
    lir_block *g = block();
    lir_block *f = block();
    lir_node *x = fill(entry, 2);
    lir_node *cond = lir_build_bool_const(&context, entry, 1, 1, LIR_SIZE_CLASS_32);
    terminate(entry, cond, g, f);
    lir_node *unused = cheap(&context, g, x);
    terminate(g, nullptr, f);
    returns(f, x);
    ASSERT_TRUE(run("optimize_basic_block_joins"));
    EXPECT_FALSE(in_function(g));
    EXPECT_EQ(succs(entry), (std::vector<std::pair<lir_block *, uint32_t>>{{f, 0}}));
    EXPECT_EQ(entry->term_kind, CMPBE_TERM_KIND_JUMP);
    EXPECT_EQ(lir_block_get_terminator_value(entry), nullptr);
    EXPECT_EQ(preds(f), std::vector<lir_block *>{entry});
    (void)unused;
}

TEST_F(LirBlockJoins, AValueForTwoPredecessorEdgesIsCloned)
{
    // entry branches to c and h; c branches to p1 and p2, which jump to g;
    // g jumps to the join f, as h does.
    lir_block *c = block();
    lir_block *h = block();
    lir_block *p1 = block();
    lir_block *p2 = block();
    lir_block *g = block();
    lir_block *f = block();
    lir_node *x = fill(entry, 2);
    lir_node *cond = lir_build_bool_const(&context, entry, 1, 1, LIR_SIZE_CLASS_32);
    terminate(entry, cond, c, h);
    lir_node *cond2 = lir_build_bool_const(&context, c, 0, 1, LIR_SIZE_CLASS_32);
    terminate(c, cond2, p1, p2);
    blocker(p1);
    terminate(p1, nullptr, g);
    blocker(p2);
    terminate(p2, nullptr, g);
    lir_node *vg = cheap(&context, g, x);
    terminate(g, nullptr, f);
    lir_node *vh = fill(h, 2);
    blocker(h);
    terminate(h, nullptr, f);
    lir_node *q = phi_of(f, kI32, {{vg, g}, {vh, h}});
    returns(f, q);
    ASSERT_TRUE(run("optimize_basic_block_joins"));
    EXPECT_FALSE(in_function(g));
    lir_node *from1 = incoming_over(q, lir_block_find_edge(p1, f));
    lir_node *from2 = incoming_over(q, lir_block_find_edge(p2, f));
    ASSERT_NE(from1, nullptr);
    ASSERT_NE(from2, nullptr);
    EXPECT_NE(from1, from2);
    EXPECT_TRUE(from1 == vg || from2 == vg);
    for (lir_node *v : {from1, from2}) {
        EXPECT_EQ(v->opcode, CMPBE_OP_ADD);
        EXPECT_EQ(lir_node_get_operand(v, 0), x);
        EXPECT_EQ(lir_node_get_operand(v, 1), x);
    }
    EXPECT_EQ(from1->block, p1);
    EXPECT_EQ(from2->block, p2);
    EXPECT_EQ(incoming_over(q, lir_block_find_edge(h, f)), vh);
    EXPECT_EQ(lir_block_pred_count(f), 3u);
}

TEST_F(LirBlockJoins, PhisOfTheJumpBlockPassTheirOperandsToTheJoin)
{
    // entry branches to p1 and p2, which jump to g, whose phi feeds the
    // join f; h jumps to f too.
    lir_block *top = block();
    lir_block *p1 = block();
    lir_block *p2 = block();
    lir_block *g = block();
    lir_block *h = block();
    lir_block *f = block();
    lir_node *cond = lir_build_bool_const(&context, entry, 1, 1, LIR_SIZE_CLASS_32);
    terminate(entry, cond, top, h);
    lir_node *cond2 = lir_build_bool_const(&context, top, 0, 1, LIR_SIZE_CLASS_32);
    terminate(top, cond2, p1, p2);
    lir_node *a = fill(p1, 1);
    blocker(p1);
    terminate(p1, nullptr, g);
    lir_node *b = fill(p2, 2);
    blocker(p2);
    terminate(p2, nullptr, g);
    lir_node *pg = phi_of(g, kI32, {{a, p1}, {b, p2}});
    terminate(g, nullptr, f);
    lir_node *vh = fill(h, 2);
    blocker(h);
    terminate(h, nullptr, f);
    lir_node *q = phi_of(f, kI32, {{pg, g}, {vh, h}});
    returns(f, q);
    ASSERT_TRUE(run("optimize_basic_block_joins"));
    EXPECT_FALSE(in_function(g));
    EXPECT_EQ(incoming_over(q, lir_block_find_edge(p1, f)), a);
    EXPECT_EQ(incoming_over(q, lir_block_find_edge(p2, f)), b);
    EXPECT_EQ(incoming_over(q, lir_block_find_edge(h, f)), vh);
    (void)pg;
    EXPECT_EQ(nodes_of(fn, CMPBE_OP_PHI), std::vector<lir_node *>{q}) << "g's phi went with the sweep";
}

} // namespace
