// Control-flow graphs: terminators and their edges, edge removal with phi
// operands, re-keying, splitting, deletion, dependency marks and the block
// iteration orders.

#include <utility>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

using lir_test::check_invariants;
using lir_test::first_succ;
using lir_test::incoming_edges;
using lir_test::preds;
using lir_test::succs;

// Each test builds a small graph on the fixture's function fn, starting at its entry block,
// changes it through the block and edge calls, and reads the lists back whole. The comparisons
// cover order as well as membership, because an edge's place in its source's successor list goes
// together with its taken flag. Many tests set dominators_valid to 1 by hand first, so that a 0
// afterwards proves the call under test cleared it.
class LirCfg : public lir_test::IrTest {
  protected:
    // Gives the blocks in graph list order, newest first: with a, b and join created after entry
    // and a then deleted, the result is join, b, entry. The cast relies on the graph node header
    // being the first member of lir_block.
    static std::vector<lir_block *> block_list(const lir_function *f)
    {
        std::vector<lir_block *> out;
        for (cmpbep_graph_node *g = f->cfg->graph->first_node; g != nullptr; g = g->next)
            out.push_back(reinterpret_cast<lir_block *>(g));
        return out;
    }

    // Looks for the edge by address in its source's successor list, which is list 1 of heads and
    // next. The source comes from the edge record itself, so both that record and the source block
    // must still be readable when the edge has already been removed.
    static bool edge_is_live(const lir_cfg_edge *edge)
    {
        const lir_block *source = reinterpret_cast<const lir_block *>(edge->header.ends[0]);
        for (cmpbep_graph_edge *e = source->cfg_edges.heads[1]; e != nullptr; e = e->next[1])
            if (e == &edge->header)
                return true;
        return false;
    }

    // The tests look at which node a terminator holds, not at what it computes, so an add typed as
    // boolean is enough for a condition.
    lir_node *bool_value(lir_block *b) { return node(b, CMPBE_OP_ADD, lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1)); }

    // The setter returns the function on success, and kinds it refuses give nullptr, so tests of
    // those kinds must call it directly. The helper returns void because ASSERT_EQ needs that, and
    // a failure leaves this helper without ending the calling test.
    void terminate(lir_block *b, uint32_t kind, lir_node *value, lir_block *t1, lir_block *t2 = nullptr)
    {
        ASSERT_EQ(lir_block_set_terminator(&context, b, kind, value, t1, t2), fn);
    }
};

// The same block is given four terminators in a row, so each round also tests that the previous
// round's edges are replaced. The valueless jump must come last: it is the round that takes the
// edge to f and the use of cond away.
TEST_F(LirCfg, TerminatorsOwnTheirEdgesWithTheTakenEdgeSecond)
{
    lir_block *t = block();
    lir_block *f = block();
    struct Case {
        uint32_t kind;
        bool with_value;
        bool two_way;
    } cases[] = {
        {CMPBE_TERM_KIND_BRD, true, true},
        {CMPBE_TERM_KIND_BRND, true, true},
        {CMPBE_TERM_KIND_JUMP, true, true},
        {CMPBE_TERM_KIND_JUMP, false, false},
    };
    // One condition is shared by the first three rounds, so its use is released and taken again
    // each time the terminator is set.
    lir_node *cond = bool_value(entry);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.with_value ? " with" : " without") << " a value");
        fn->dominators_valid = 1;
        // f is passed even for the jump without a value. It must be ignored there, leaving t as
        // the sole successor.
        terminate(entry, c.kind, c.with_value ? cond : nullptr, t, f);
        EXPECT_EQ(entry->term_kind, c.kind);
        EXPECT_EQ(fn->dominators_valid, 0);
        if (c.two_way) {
            // Each pair is a successor and its taken flag. Although t is the first target
            // argument, its edge stands second with flag 1, and the false edge to f stands first
            // with flag 0.
            std::vector<std::pair<lir_block *, uint32_t>> want = {{f, 0}, {t, 1}};
            EXPECT_EQ(succs(entry), want);
            EXPECT_EQ(lir_block_get_terminator_value(entry), cond);
            EXPECT_EQ(preds(f), std::vector<lir_block *>{entry});
        } else {
            std::vector<std::pair<lir_block *, uint32_t>> want = {{t, 0}};
            EXPECT_EQ(succs(entry), want);
            EXPECT_EQ(lir_block_get_terminator_value(entry), nullptr);
            EXPECT_TRUE(preds(f).empty()) << "the old false edge stayed";
        }
        // A kept old edge would show up here as a second copy of entry, since the list has one
        // item per edge.
        EXPECT_EQ(preds(t), std::vector<lir_block *>{entry}) << "old edges are replaced, not kept";
        // The jump kind alone does not make a plain jump: the third case is a jump with a
        // condition and two successors, and it must answer false.
        EXPECT_EQ(lir_block_is_plain_jump(entry), !c.with_value && c.kind == CMPBE_TERM_KIND_JUMP);
    }
    EXPECT_EQ(cond->unused_state, LIR_UNUSED_LISTED) << "the condition's holder was released";
    check_invariants(fn);
}

TEST_F(LirCfg, ExitKindMovesTheExitAndOtherKindsFailWithTheEdgesGone)
{
    // The exit is a single field of the graph, so giving a second block the exit kind moves it
    // from a to b. The value is optional for this kind: a carries rv, b carries none.
    lir_block *a = block();
    lir_block *b = block();
    lir_node *rv = node(a);
    terminate(a, CMPBE_TERM_KIND_EXIT, rv, nullptr);
    EXPECT_EQ(fn->cfg->exit, a);
    EXPECT_EQ(lir_block_get_terminator_value(a), rv);
    EXPECT_TRUE(succs(a).empty());
    terminate(b, CMPBE_TERM_KIND_EXIT, nullptr, nullptr);
    EXPECT_EQ(fn->cfg->exit, b);
    EXPECT_EQ(lir_block_get_terminator_value(b), nullptr);
    // b has no value, just like a plain jump, so here the kind alone must make the answer false.
    EXPECT_FALSE(lir_block_is_plain_jump(b));

    // For these kinds the call returns nullptr but is not without effect: the new kind is stored
    // and the old edge to a is gone from both ends. A caller that sees nullptr must not assume the
    // block is as it was.
    for (uint32_t kind : {0u, 5u, 6u, 7u}) {
        SCOPED_TRACE(kind);
        // Each round starts from a working jump, so that there is an edge for the failing call to
        // drop.
        terminate(entry, CMPBE_TERM_KIND_JUMP, nullptr, a);
        EXPECT_EQ(lir_block_set_terminator(&context, entry, kind, nullptr, a, b), nullptr);
        EXPECT_EQ(entry->term_kind, kind);
        EXPECT_TRUE(succs(entry).empty());
        EXPECT_TRUE(preds(a).empty());
        // The failed calls concern entry, so the exit set earlier must still be b.
        EXPECT_EQ(fn->cfg->exit, b);
    }
}

TEST_F(LirCfg, AddedAndRemovedEdgesKeepTheTakenEdgeSecond)
{
    lir_block *s = block();
    lir_block *n = block();
    struct Case {
        uint32_t flag;
        std::vector<std::pair<lir_block *, uint32_t>> want;
    } cases[] = {
        {1, {{s, 0}, {n, 1}}},
        {0, {{n, 0}, {s, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flag);
        // Setting the jump again also drops the edge to n that the previous round added, so both
        // rounds start from the single successor s.
        terminate(entry, CMPBE_TERM_KIND_JUMP, nullptr, s);
        fn->dominators_valid = 1;
        // With flag 1 the new edge goes behind the jump's edge, giving s then n. With flag 0 it
        // goes in front, giving n then s, both not taken. Later tests depend on this front
        // insertion for their successor order.
        ASSERT_NE(lir_cfg_add_edge(fn->cfg, entry, n, c.flag), nullptr);
        EXPECT_EQ(succs(entry), c.want);
        EXPECT_EQ(fn->dominators_valid, 0);
    }

    // Removing the false edge of a branch leaves the other edge alone and
    // not taken; removing the second edge changes nothing else.
    lir_block *t = block();
    lir_block *f = block();
    lir_node *cond = bool_value(entry);
    for (bool remove_first : {true, false}) {
        SCOPED_TRACE(remove_first ? "false edge" : "taken edge");
        terminate(entry, CMPBE_TERM_KIND_BRD, cond, t, f);
        lir_cfg_edge *first = first_succ(entry);
        // Both records are fetched before the removal, while the list link from the first to the
        // second is still intact.
        lir_cfg_edge *second = reinterpret_cast<lir_cfg_edge *>(first->header.next[1]);
        fn->dominators_valid = 1;
        lir_cfg_remove_edge(remove_first ? first : second);
        // From {f, 0}, {t, 1}, removing the false edge must leave {t, 0}: the survivor's flag
        // drops from 1 to 0, so a lone successor is never marked taken here. Removing the taken
        // edge leaves {f, 0} as it was.
        std::vector<std::pair<lir_block *, uint32_t>> want = {{remove_first ? t : f, 0}};
        EXPECT_EQ(succs(entry), want);
        EXPECT_TRUE(preds(remove_first ? f : t).empty());
        EXPECT_EQ(fn->dominators_valid, 0);
    }
    // The last round removed the taken edge, so f is the one successor left, and a lookup for t
    // must give nullptr.
    EXPECT_EQ(lir_block_find_edge(entry, f), first_succ(entry));
    EXPECT_EQ(lir_block_find_edge(entry, t), nullptr);
}

TEST_F(LirCfg, PhiOperandsAndUsesGoWithTheirEdgeOnly)
{
    // entry and a feed join; a phi of entry flows into join's phi.
    lir_block *a = block();
    lir_block *join = block();
    // a has two outgoing edges, to join and to entry. That lets the test tell operands keyed by
    // edge from operands keyed by source block.
    lir_cfg_edge *ej = lir_cfg_add_edge(fn->cfg, entry, join, 0);
    lir_cfg_edge *aj = lir_cfg_add_edge(fn->cfg, a, join, 0);
    lir_cfg_edge *ae = lir_cfg_add_edge(fn->cfg, a, entry, 0);
    lir_node *head = phi(entry);
    lir_node *va = node(a);
    ASSERT_NE(lir_phi_add_incoming(&context, entry, head, va, a), nullptr);
    // p gets one input over each edge into join, q gets one over a -> join alone. Removing that
    // edge's operands therefore leaves p with one input and q with none.
    lir_node *p = phi(join);
    lir_node *q = phi(join);
    ASSERT_NE(lir_phi_add_incoming(&context, join, p, head, entry), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, join, p, va, a), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, join, q, va, a), nullptr);
    lir_node *user = node(join);
    use(user, 0, p);

    // The call takes the operands of the phis in the edge's target and leaves the edge in place.
    // The result tells whether anything was removed, which is why the same call answers false
    // below.
    EXPECT_TRUE(lir_cfg_edge_remove_phi_operands(aj));
    EXPECT_EQ(incoming_edges(p), std::vector<lir_cfg_edge *>{ej});
    EXPECT_TRUE(incoming_edges(q).empty());
    EXPECT_EQ(incoming_edges(head), std::vector<lir_cfg_edge *>{ae}) << "another edge of the same source";
    EXPECT_EQ(q->unused_state, LIR_UNUSED_LISTED);
    EXPECT_NE(va->unused_state, LIR_UNUSED_LISTED) << "va still feeds entry's phi";
    EXPECT_FALSE(lir_cfg_edge_remove_phi_operands(aj));

    // The uses of entry's phi over entry -> join go, without an unused
    // update: the caller is about to remove more.
    EXPECT_FALSE(lir_cfg_edge_remove_phi_uses(ae));
    EXPECT_TRUE(lir_cfg_edge_remove_phi_uses(ej));
    EXPECT_TRUE(incoming_edges(p).empty());
    EXPECT_EQ(lir_node_first_use(head), nullptr);
    EXPECT_EQ(head->unused_state, LIR_UNUSED_NOT_LISTED);
    EXPECT_FALSE(lir_cfg_edge_remove_phi_uses(ej));
    EXPECT_TRUE(edge_is_live(ej)) << "the edges themselves stay";
    EXPECT_TRUE(edge_is_live(aj));
}

TEST_F(LirCfg, RekeyingMovesOperandsAndBlockReferencesToTheNewSource)
{
    lir_block *old_block = block();
    lir_block *other = block();
    lir_block *t = block();
    lir_block *fresh = block();
    lir_cfg_edge *old_edge = lir_cfg_add_edge(fn->cfg, old_block, t, 0);
    lir_cfg_edge *other_edge = lir_cfg_add_edge(fn->cfg, other, t, 0);
    // The edge from fresh to t must exist before the call, because a phi operand is keyed to an
    // edge record and needs one to move to.
    lir_cfg_edge *fresh_edge = lir_cfg_add_edge(fn->cfg, fresh, t, 0);
    lir_node *p = phi(t);
    ASSERT_NE(lir_phi_add_operand_on_edge(fn, node(old_block), p, old_edge), nullptr);
    ASSERT_NE(lir_phi_add_operand_on_edge(fn, node(other), p, other_edge), nullptr);
    // A two-item list linked by hand, naming old_block and then other. It lives on the stack, so p
    // may use it only while this test runs.
    lir_phi_block_ref refs[2] = {{&refs[1], old_block}, {nullptr, other}};
    p->payload.phi_blocks = &refs[0];

    EXPECT_TRUE(lir_block_rekey_successor_phis(old_block, fresh));
    // Inputs are listed newest first, so p had other_edge, then old_edge. The moved operand keeps
    // its place, with fresh_edge where old_edge was.
    std::vector<lir_cfg_edge *> want = {other_edge, fresh_edge};
    EXPECT_EQ(incoming_edges(p), want);
    // The block reference is rewritten in its existing record, and the reference to other is left
    // alone.
    EXPECT_EQ(refs[0].block, fresh);
    EXPECT_EQ(refs[1].block, other);
    // A phi's clone shares none of the original's records.
    lir_node *copy = lir_node_clone(p);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->payload.phi_blocks, nullptr);
}

TEST_F(LirCfg, SplitMovesEverythingTheNodeDoesNotNeed)
{
    // entry: two phis, then the split node s with no dependencies, then
    // values, a pinned store chain, and a branch on c.
    lir_block *t = block();
    lir_block *f = block();
    lir_block *pred = block();
    // Gives entry an incoming edge, so the test can show that a split moves outgoing edges and
    // leaves incoming ones with the old block.
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, pred, entry, 0), nullptr);
    lir_node *p1 = phi(entry);
    lir_node *p2 = phi(entry);
    lir_node *s = node(entry);
    lir_node *x = node(entry);
    lir_node *y = node(entry);
    use(y, 0, x);
    // y will move while p1 stays, so after the split a node of the new block reads a phi of the
    // old one.
    use(y, 1, p1);
    lir_node *st = node(entry, CMPBE_OP_STORE, 0);
    lir_node_pin_to_block_end(st, entry);
    lir_node *c = bool_value(entry);
    use(c, 0, y);
    terminate(entry, CMPBE_TERM_KIND_BRD, c, t, f);
    lir_node *tp = phi(t);
    // x and the edge into t both move to the new block, so this operand is the one that would
    // break if the split replaced the edge record.
    ASSERT_NE(lir_phi_add_incoming(&context, t, tp, x, entry), nullptr);
    lir_cfg_edge *into_t = lir_block_find_edge(entry, t);
    // A single dependency record on the stack. The split must hand over the pointer to this same
    // record.
    lir_node_entry cdep = {nullptr, st};
    entry->cdeps = &cdep;
    // The exit is f, not the block being split, so here the exit field must not change. The next
    // test covers the split of the exit itself.
    terminate(f, CMPBE_TERM_KIND_EXIT, nullptr, nullptr);
    fn->dominators_valid = 1;
    uint32_t blocks = fn->cfg->block_count;

    lir_block *n = lir_block_split(entry, s, 1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(fn->cfg->block_count, blocks + 1);
    EXPECT_EQ(n->function, fn);
    // The phis stay although s reads neither of them, because phis belong with the incoming edges.
    // New phis go to the front of the block, so p2 stands before p1.
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{p2, p1, s}));
    EXPECT_EQ(order(n), (std::vector<lir_node *>{x, y, st, c}));
    std::vector<std::pair<lir_block *, uint32_t>> jump = {{n, 0}};
    EXPECT_EQ(succs(entry), jump);
    EXPECT_TRUE(lir_block_is_plain_jump(entry));
    std::vector<std::pair<lir_block *, uint32_t>> branch = {{f, 0}, {t, 1}};
    EXPECT_EQ(succs(n), branch);
    EXPECT_EQ(n->term_kind, CMPBE_TERM_KIND_BRD);
    EXPECT_EQ(lir_block_get_terminator_value(n), c);
    // The holder of the condition has a block field of its own, which must follow the terminator
    // to the new block.
    EXPECT_EQ(n->term_value->block, n);
    EXPECT_EQ(entry->term_value, nullptr);
    EXPECT_EQ(n->cdeps, &cdep);
    EXPECT_EQ(entry->cdeps, nullptr);
    EXPECT_EQ(preds(entry), std::vector<lir_block *>{pred}) << "incoming edges stay";
    // The moved edge record keeps the phi operand keyed to it.
    EXPECT_EQ(incoming_edges(tp), std::vector<lir_cfg_edge *>{into_t});
    // The record has the same address and now starts at n. That is why tp needs no re-keying after
    // a split.
    EXPECT_EQ(lir_block_find_edge(n, t), into_t);
    EXPECT_TRUE(lir_node_is_pinned(st));
    EXPECT_EQ(fn->cfg->exit, f);
    EXPECT_EQ(fn->dominators_valid, 0);
    check_invariants(fn);
}

TEST_F(LirCfg, SplitKeepsDependenciesAndCutsOnlyMarkedOrderingEdges)
{
    // d -> a -> s and b -> s by data; st1 -> s by ordering with s pinned;
    // st2 is pinned but s does not wait for it; st3 waits for st1, st2 and s.
    lir_node *d = node(entry);
    lir_node *st1 = node(entry, CMPBE_OP_STORE, 0);
    lir_node_pin_to_block_end(st1, entry);
    lir_node *a = node(entry);
    use(a, 0, d);
    lir_node *b = node(entry);
    // s reads neither this node nor anything computed from it. It must move although it stands
    // before s in the block, so the split goes by dependency and not by position.
    lir_node *unrelated = node(entry);
    lir_node *st2 = node(entry, CMPBE_OP_STORE, 0);
    lir_node_pin_to_block_end(st2, entry);
    lir_node *s = node(entry, CMPBE_OP_CALL, 0);
    use(s, 0, a);
    use(s, 1, b);
    lir_node_pin_to_block_end(s, entry);
    // Since s is pinned, this ordering edge counts as a dependency and keeps st1 in the old block,
    // even though s reads no value from it.
    ASSERT_NE(lir_node_add_order_edge(fn, st1, s), nullptr);
    lir_node *after = node(entry);
    use(after, 0, unrelated);
    lir_node *st3 = node(entry, CMPBE_OP_STORE, 0);
    lir_node_pin_to_block_end(st3, entry);
    ASSERT_NE(lir_node_add_order_edge(fn, st1, st3), nullptr);
    ASSERT_NE(lir_node_add_order_edge(fn, st2, st3), nullptr);
    ASSERT_NE(lir_node_add_order_edge(fn, s, st3), nullptr);
    lir_node *rv = node(entry);
    use(rv, 0, after);
    terminate(entry, CMPBE_TERM_KIND_EXIT, rv, nullptr);

    // What s needs is a, b, d through a, and st1 through the ordering edge. Those five nodes with
    // s stay, the other five move, and both groups keep their relative order.
    lir_block *n = lir_block_split(entry, s, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{d, st1, a, b, s}));
    EXPECT_EQ(order(n), (std::vector<lir_node *>{unrelated, st2, after, st3, rv}));
    EXPECT_EQ(fn->cfg->exit, n) << "splitting the exit moves it";
    EXPECT_EQ(n->term_kind, CMPBE_TERM_KIND_EXIT);
    EXPECT_EQ(lir_block_get_terminator_value(n), rv);
    EXPECT_EQ(entry->term_kind, CMPBE_TERM_KIND_JUMP);
    // s and st3 now sit in different blocks, and the jump from entry to n already makes s run
    // first.
    EXPECT_EQ(lir_node_first_order_succ(s), nullptr) << "the split node's ordering successors go";
    std::vector<lir_node *> st3_preds;
    for (lir_use *e = lir_node_first_order_pred(st3); e != nullptr; e = lir_use_next_in(e))
        st3_preds.push_back(lir_use_source(e));
    // st3 had st1, st2 and s as ordering predecessors. st1 and s stayed behind and are cut, while
    // st2 moved along with st3 and keeps its edge.
    EXPECT_EQ(st3_preds, std::vector<lir_node *>{st2}) << "only the predecessors left behind are cut";
    ASSERT_NE(lir_node_first_order_pred(s), nullptr);
    // The ordering edge from st1 to s has both ends in the old block, so it survives.
    EXPECT_EQ(lir_use_source(lir_node_first_order_pred(s)), st1);
    check_invariants(fn);
}

TEST_F(LirCfg, DependencyMarksFollowOperandsInTheBlockOnly)
{
    lir_block *other = block();
    lir_node *outside = node(other);
    lir_node *p = phi(entry);
    lir_node *behind_phi = node(entry);
    // The edge from entry to itself lets the phi take a value made in the same block. behind_phi
    // is thus left out because the walk stops at phis, not because it belongs to another block.
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, entry, entry, 0), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, entry, p, behind_phi, entry), nullptr);
    lir_node *a = node(entry);
    lir_node *b = node(entry);
    use(b, 0, a);
    use(b, 1, outside);
    lir_node *order_pred = node(entry);
    lir_node *loose_pred = node(entry);
    lir_node *pinned = node(entry, CMPBE_OP_STORE, 0);
    lir_node_pin_to_block_end(pinned, entry);
    // The two ordering edges differ just in whether their target is pinned. The walk follows the
    // first to order_pred and ignores the second.
    ASSERT_NE(lir_node_add_order_edge(fn, order_pred, pinned), nullptr);
    lir_node *unpinned = node(entry);
    ASSERT_NE(lir_node_add_order_edge(fn, loose_pred, unpinned), nullptr);
    lir_node *root = node(entry);
    use(root, 0, b);
    use(root, 1, p);
    use(root, 2, pinned);
    use(root, 3, unpinned);
    lir_node *later = node(entry);

    // A mark takes one of the graph's limited slots, so the result is checked against
    // CMPBEP_GRAPH_NO_MARK and the mark is released once the answers have been read.
    uint32_t mark = cmpbep_graph_new_visit_mark(fn->node_graph);
    ASSERT_NE(mark, CMPBEP_GRAPH_NO_MARK);
    lir_node_mark_block_dependencies(mark, root, entry);
    struct Want {
        lir_node *node;
        bool marked;
        const char *why;
    } wants[] = {
        {root, true, "the node itself"},
        {b, true, "an operand"},
        {a, true, "an operand's operand"},
        {p, true, "a phi operand"},
        {behind_phi, false, "a phi's incoming value"},
        {outside, false, "another block"},
        {pinned, true, "an operand that is pinned"},
        {order_pred, true, "a pinned node's ordering predecessor"},
        {unpinned, true, "an unpinned operand"},
        {loose_pred, false, "an unpinned node's ordering predecessor"},
        {later, false, "a node behind the root"},
    };
    for (const Want &w : wants)
        EXPECT_EQ(cmpbep_graph_node_is_marked(&w.node->header, mark), w.marked) << w.why;
    cmpbep_graph_release_visit_mark(fn->node_graph, mark);

    // A root outside the block marks what it reads in the block.
    mark = cmpbep_graph_new_visit_mark(fn->node_graph);
    lir_node *reader = node(other);
    use(reader, 0, b);
    lir_node_mark_block_dependencies(mark, reader, entry);
    EXPECT_TRUE(cmpbep_graph_node_is_marked(&b->header, mark));
    EXPECT_TRUE(cmpbep_graph_node_is_marked(&a->header, mark));
    // The first walk marked root, so a false answer here also shows that a new mark does not see
    // the old marks.
    EXPECT_FALSE(cmpbep_graph_node_is_marked(&root->header, mark));
    // The walk goes from reader to b and on to b's operands. It takes a, which is in entry, and
    // skips outside, which is in reader's own block.
    EXPECT_FALSE(cmpbep_graph_node_is_marked(&outside->header, mark));
    cmpbep_graph_release_visit_mark(fn->node_graph, mark);
}

TEST_F(LirCfg, DeletingABlockLeavesPhiOperandsUnlessRemovedFirst)
{
    lir_block *a = block();
    lir_block *b = block();
    lir_block *join = block();
    lir_cfg_edge *ej = lir_cfg_add_edge(fn->cfg, entry, a, 0);
    lir_cfg_edge *aj = lir_cfg_add_edge(fn->cfg, a, join, 0);
    lir_cfg_edge *bj = lir_cfg_add_edge(fn->cfg, b, join, 0);
    lir_node *p = phi(join);
    // Both operands take values of entry, so deleting a or b does not remove a value that p reads.
    // What is left to observe is the key of each operand.
    ASSERT_NE(lir_phi_add_operand_on_edge(fn, node(entry), p, aj), nullptr);
    ASSERT_NE(lir_phi_add_operand_on_edge(fn, node(entry), p, bj), nullptr);
    lir_node *cond = bool_value(a);
    // Gives a terminator value without setting a kind, so that the deletion has a use to release.
    ASSERT_TRUE(lir_block_set_terminator_value(a, cond));
    uint32_t blocks = fn->cfg->block_count;
    fn->dominators_valid = 1;

    // Deleting a takes its edges on both sides: entry loses its successor, and join keeps b as its
    // one predecessor. The phi in join is not touched.
    ASSERT_TRUE(lir_block_delete(fn->cfg, a));
    EXPECT_EQ(fn->cfg->block_count, blocks - 1);
    EXPECT_EQ(block_list(fn), (std::vector<lir_block *>{join, b, entry}));
    EXPECT_EQ(preds(join), std::vector<lir_block *>{b});
    EXPECT_TRUE(succs(entry).empty());
    EXPECT_FALSE(edge_is_live(ej));
    EXPECT_EQ(cond->unused_state, LIR_UNUSED_LISTED) << "the terminator value was released";
    EXPECT_EQ(fn->dominators_valid, 0);
    std::vector<lir_cfg_edge *> stale = {bj, aj};
    EXPECT_EQ(incoming_edges(p), stale) << "the operand over the dead edge is the caller's to remove";

    // This is the order a caller needs: first drop the operands over the edge, then delete the
    // block. The operand over b's edge is gone afterwards, while the one over a's edge is still
    // there.
    ASSERT_TRUE(lir_cfg_edge_remove_phi_operands(bj));
    ASSERT_TRUE(lir_block_delete(fn->cfg, b));
    EXPECT_EQ(incoming_edges(p), std::vector<lir_cfg_edge *>{aj});
    EXPECT_EQ(fn->cfg->entry, entry);
}

TEST_F(LirCfg, IterationOrders)
{
    // entry -> {a, c}; a -> b; c -> b; u is unreachable. Depth first along
    // succs in list order: entry's first successor is c (added last).
    lir_block *a = block();
    lir_block *b = block();
    lir_block *c = block();
    lir_block *u = block();
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, entry, a, 0), nullptr);
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, entry, c, 0), nullptr);
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, a, b, 0), nullptr);
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, c, b, 0), nullptr);
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, u, b, 0), nullptr);

    // Collects a walk up to its end, then asks once more, since a finished iterator must go on
    // giving nullptr.
    auto drain = [](lir_block_iter *it) {
        std::vector<lir_block *> out;
        while (lir_block *blk = lir_block_iter_next(it))
            out.push_back(blk);
        EXPECT_EQ(lir_block_iter_next(it), nullptr) << "an ended walk stays ended";
        return out;
    };
    lir_block_iter it;
    // From entry the walk takes c and then b, so b and c finish first. a follows, because its
    // successor b has already been visited, and entry comes last. u does not appear, as nothing
    // leads to it from entry.
    ASSERT_TRUE(lir_function_blocks_po_begin(&pool, fn, &it));
    EXPECT_EQ(it.mode, LIR_BLOCK_ITER_PO);
    EXPECT_EQ(drain(&it), (std::vector<lir_block *>{b, c, a, entry}));
    ASSERT_TRUE(lir_function_blocks_rpo_begin(&pool, fn, &it));
    EXPECT_EQ(it.mode, LIR_BLOCK_ITER_RPO);
    EXPECT_EQ(drain(&it), (std::vector<lir_block *>{entry, a, c, b}));
    // List order does not follow edges, so it includes the unreachable u, and it starts with the
    // newest block.
    lir_function_blocks_list_begin(fn, &it);
    EXPECT_EQ(drain(&it), (std::vector<lir_block *>{u, c, b, a, entry}));
    // The walks leave no mark slot taken.
    uint32_t marks[CMPBEP_GRAPH_MARK_SLOTS];
    for (uint32_t &m : marks) {
        m = cmpbep_graph_new_visit_mark(fn->cfg->graph);
        EXPECT_NE(m, CMPBEP_GRAPH_NO_MARK);
    }
    for (uint32_t m : marks)
        cmpbep_graph_release_visit_mark(fn->cfg->graph, m);

    lir_function *empty = new_function("empty");
    ASSERT_NE(empty, nullptr);
    // A function without blocks is not an error: the start succeeds and the first step already
    // gives nullptr.
    ASSERT_TRUE(lir_function_blocks_rpo_begin(&pool, empty, &it));
    EXPECT_TRUE(drain(&it).empty());
    lir_function_blocks_list_begin(empty, &it);
    EXPECT_TRUE(drain(&it).empty());
}

} // namespace
