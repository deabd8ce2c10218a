// Order keys and the moves that keep a block's node list in step with its
// edges.

#include "tests/compiler/lir/lir_test_ir.h"

#include <algorithm>

namespace {

using lir_test::check_invariants;
using lir_test::IrTest;

constexpr uint64_t K = LIR_ORDER_KEY_STEP;

class LirOrder : public IrTest {};

TEST_F(LirOrder, AppendsStepAndPhisLeadWithKeyZero)
{
    lir_node *a = node(entry);
    lir_node *b = node(entry);
    EXPECT_EQ(a->order_key, K);
    EXPECT_EQ(b->order_key, 2 * K);
    lir_node *p1 = phi(entry);
    lir_node *p2 = phi(entry);
    lir_node *c = node(entry);
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{p2, p1, a, b, c}));
    EXPECT_EQ(keys(entry), (std::vector<uint64_t>{0, 0, K, 2 * K, 3 * K}));
    EXPECT_EQ(entry->node_count, 5u);

    // A block holding only phis appends at 2^32.
    lir_block *other = block();
    phi(other);
    EXPECT_EQ(node(other)->order_key, K);
    check_invariants(fn);
}

TEST_F(LirOrder, KeysBetweenNeighboursAndAtTheEnds)
{
    struct Case {
        const char *what;
        // Whether a phi leads the block; the keys forced on a, b, c.
        bool phi;
        uint64_t ka, kb, kc;
        // 0: move c after a; 1: move c before a; 2: move a after c.
        int move;
        std::vector<int> order; // 0 a, 1 b, 2 c
        std::vector<uint64_t> keys;
    } cases[] = {
        {"gap of 1 renumbers then halves", true, 5, 6, 7, 0, {0, 2, 1}, {0, K, K + K / 2, 2 * K}},
        {"gap of 0 renumbers", true, 5, 5, 7, 0, {0, 2, 1}, {0, K, K + K / 2, 2 * K}},
        {"wide gap takes the midpoint", true, 100, 200, 300, 0, {0, 2, 1}, {0, 100, 150, 200}},
        {"before a first node of key 1", false, 1, 8, 9, 1, {2, 0, 1}, {K / 2, K, 2 * K}},
        {"before a first node of key 0", false, 0, 8, 9, 1, {2, 0, 1}, {K / 2, K, 2 * K}},
        {"before a first node of key 9", false, 9, 18, 30, 1, {2, 0, 1}, {4, 9, 18}},
        {"between the phi and a node of key 1", true, 1, 8, 9, 1, {2, 0, 1}, {0, K / 2, K, 2 * K}},
        {"after the last node", true, 10, 20, 30, 2, {1, 2, 0}, {0, 20, 30, 30 + K}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lir_block *b = block();
        std::vector<lir_node *> want;
        if (c.phi)
            want.push_back(phi(b));
        lir_node *n[3] = {node(b), node(b), node(b)};
        n[0]->order_key = c.ka;
        n[1]->order_key = c.kb;
        n[2]->order_key = c.kc;
        if (c.move == 0)
            lir_node_move_after(n[0], n[2]);
        else if (c.move == 1)
            lir_node_move_before(n[0], n[2]);
        else
            lir_node_move_after(n[2], n[0]);
        for (int i : c.order)
            want.push_back(n[i]);
        EXPECT_EQ(order(b), want);
        EXPECT_EQ(keys(b), c.keys);
        EXPECT_EQ(b->node_count, want.size());
    }
    // The phi in front of the first node: the new key is above 0.
    lir_block *b = block();
    phi(b);
    lir_node *x = node(b);
    lir_node *y = node(b);
    lir_node_move_before(x, y);
    EXPECT_EQ(y->order_key, K / 2);
    check_invariants(fn);
}

TEST_F(LirOrder, LateOperandCarriesItsUserAndTheUsersUsers)
{
    lir_node *u = node(entry);
    lir_node *w = node(entry);
    use(w, 0, u);
    lir_node *x = node(entry);
    lir_node *v = node(entry);
    use(u, 0, v);
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{x, v, u, w}));
    check_invariants(fn);

    // A value in another block moves nothing; a NULL operand adds no edge.
    lir_block *other = block();
    lir_node *far = node(other);
    lir_node *y = node(entry);
    lir_node *z = node(entry);
    use(y, 0, far);
    EXPECT_TRUE(lir_node_add_operand(z, 1, nullptr));
    EXPECT_EQ(lir_node_num_operands(z), 0u);
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{x, v, u, w, y, z}));
    check_invariants(fn);
}

TEST_F(LirOrder, DependentsMoveDepthFirstNewestUseFirst)
{
    // u has the users a (older) and b (newer); b has the user c; d is
    // ordered after a. Making u use a late value v moves u after v, then b
    // (newest use) and its user c, then a and its ordering successor d.
    lir_node *u = node(entry);
    lir_node *a = node(entry);
    lir_node *b = node(entry);
    lir_node *c = node(entry);
    lir_node *d = node(entry, CMPBE_OP_STORE, 0);
    use(a, 0, u);
    use(b, 0, u);
    use(c, 0, b);
    ASSERT_NE(lir_node_add_order_edge(fn, a, d), nullptr);
    lir_node *v = node(entry);
    use(u, 0, v);
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{v, u, a, d, b, c}));
    check_invariants(fn);
}

TEST_F(LirOrder, ChainAsLongAsTheBlockMovesWithoutRecursion)
{
    // Each node uses the one before; the first then takes a value made last,
    // so the whole chain of 200000 nodes moves behind it.
    constexpr uint32_t N = 200000;
    std::vector<lir_node *> chain;
    chain.push_back(node(entry));
    for (uint32_t i = 1; i < N; i++) {
        chain.push_back(node(entry));
        use(chain[i], 0, chain[i - 1]);
    }
    lir_node *v = node(entry);
    use(chain[0], 0, v);
    EXPECT_EQ(entry->first_node, v);
    lir_node *n = v->next;
    uint32_t i = 0;
    for (; n != nullptr && i < N; n = n->next, i++)
        if (n != chain[i])
            break;
    EXPECT_EQ(i, N) << "chain out of order at " << i;

    check_invariants(fn);

    // The other way: the chain's last link ordered before a node at the head
    // of its block pulls the whole chain in front of it. Inserting at the
    // head halves the first key, so keep this chain shorter.
    constexpr uint32_t M = 5000;
    lir_block *b = block();
    lir_node *head = node(b);
    std::vector<lir_node *> links = {node(b)};
    for (uint32_t j = 1; j < M; j++) {
        links.push_back(node(b));
        use(links[j], 0, links[j - 1]);
    }
    ASSERT_NE(lir_node_add_order_edge(fn, links[M - 1], head), nullptr);
    std::vector<lir_node *> want = links;
    want.push_back(head);
    EXPECT_EQ(order(b), want);
    check_invariants(fn);
}

TEST_F(LirOrder, NewValueOfAnOperandMovesBeforeItsUserWithItsDependencies)
{
    lir_node *x = node(entry);
    lir_node *user = node(entry);
    use(user, 0, x);
    lir_node *y = node(entry);
    lir_node *v = node(entry);
    use(v, 0, y);
    lir_node_set_operand(user, 0, v);
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{x, y, v, user}));
    EXPECT_EQ(lir_node_get_operand(user, 0), v);
    EXPECT_EQ(x->unused_state, LIR_UNUSED_LISTED) << "the old value lost its only use";
    EXPECT_EQ(v->unused_state, LIR_UNUSED_NOT_LISTED);
    check_invariants(fn);

    // The same through the edge.
    lir_node *z = node(entry);
    lir_use_set_value(lir_node_get_operand_edge(user, 0), z);
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{x, y, v, z, user}));
    EXPECT_EQ(v->unused_state, LIR_UNUSED_LISTED);
    check_invariants(fn);
}

TEST_F(LirOrder, OrderingEdgesPullTheEarlierNodeAhead)
{
    lir_node *s = node(entry, CMPBE_OP_STORE, 0);
    lir_node *dep = node(entry);
    lir_node *l = node(entry, CMPBE_OP_LOAD);
    use(l, 0, dep);
    // l must come before s: it moves there and takes its operand along.
    ASSERT_NE(lir_node_add_order_edge(fn, l, s), nullptr);
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{dep, l, s}));
    EXPECT_EQ(lir_node_num_uses(l), 0u) << "ordering edges are not uses";
    EXPECT_EQ(l->unused_state, LIR_UNUSED_LISTED);
    check_invariants(fn);
}

TEST_F(LirOrder, BridgingLinksEveryPredecessorToEverySuccessorOnce)
{
    lir_node *p1 = node(entry, CMPBE_OP_STORE, 0);
    lir_node *p2 = node(entry, CMPBE_OP_STORE, 0);
    lir_node *n = node(entry, CMPBE_OP_STORE, 0);
    lir_node *s1 = node(entry, CMPBE_OP_STORE, 0);
    lir_node *s2 = node(entry, CMPBE_OP_STORE, 0);
    for (lir_node *p : {p1, p2})
        ASSERT_NE(lir_node_add_order_edge(fn, p, n), nullptr);
    for (lir_node *s : {s1, s2})
        ASSERT_NE(lir_node_add_order_edge(fn, n, s), nullptr);
    ASSERT_NE(lir_node_add_order_edge(fn, p1, s1), nullptr);
    ASSERT_TRUE(lir_node_bridge_ordering(n));
    auto succs = [](lir_node *x) {
        std::multiset<lir_node *> out;
        for (lir_use *e = lir_node_first_order_succ(x); e != nullptr; e = lir_use_next_out(e))
            out.insert(lir_use_target(e));
        return out;
    };
    EXPECT_EQ(succs(p1), (std::multiset<lir_node *>{n, s1, s2}));
    EXPECT_EQ(succs(p2), (std::multiset<lir_node *>{n, s1, s2}));
    check_invariants(fn);
}

TEST_F(LirOrder, CopiesOfOrderingEdgesPlaceTheReceiver)
{
    lir_node *p = node(entry, CMPBE_OP_STORE, 0);
    lir_node *a = node(entry, CMPBE_OP_STORE, 0);
    lir_node *s = node(entry, CMPBE_OP_STORE, 0);
    ASSERT_NE(lir_node_add_order_edge(fn, p, a), nullptr);
    ASSERT_NE(lir_node_add_order_edge(fn, a, s), nullptr);
    // b before p: copying a's predecessors moves b after p.
    lir_node *b = node(entry);
    lir_node_move_before(p, b);
    EXPECT_TRUE(lir_node_copy_order_predecessors(a, b));
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{p, b, a, s}));
    // c at the end: copying a's successors moves c before s.
    lir_node *c = node(entry);
    EXPECT_TRUE(lir_node_copy_order_successors(a, c));
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{p, b, a, c, s}));
    EXPECT_EQ(lir_use_source(lir_node_first_order_pred(b)), p);
    EXPECT_EQ(lir_use_target(lir_node_first_order_succ(c)), s);
    check_invariants(fn);
}

TEST_F(LirOrder, PinningAndInheritingTakeNodesOffTheUnusedList)
{
    lir_block *other = block();
    lir_node *after = node(other, CMPBE_OP_STORE, 0);
    lir_node *x = node(entry, CMPBE_OP_STORE, 0);
    ASSERT_NE(lir_node_add_order_edge(fn, x, after), nullptr);
    ASSERT_EQ(x->unused_state, LIR_UNUSED_LISTED);
    // Pinned at the end of the other block, where it must precede after.
    lir_node_pin_to_block_end(x, other);
    EXPECT_TRUE(lir_node_is_pinned(x));
    EXPECT_EQ(x->unused_state, LIR_UNUSED_NOT_LISTED);
    EXPECT_FALSE(on_unused_list(fn, x));
    EXPECT_EQ(order(other), (std::vector<lir_node *>{x, after}));
    EXPECT_EQ(entry->node_count, 0u);

    // y takes x's place: pinned, ordered after x's predecessor and before
    // its successor.
    lir_node *pred = node(other, CMPBE_OP_STORE, 0);
    lir_node_move_before(x, pred);
    ASSERT_NE(lir_node_add_order_edge(fn, pred, x), nullptr);
    lir_node *y = node(other);
    lir_node_move_before(pred, y);
    EXPECT_TRUE(lir_node_inherit_ordering(x, y));
    EXPECT_TRUE(lir_node_is_pinned(y));
    EXPECT_EQ(y->unused_state, LIR_UNUSED_NOT_LISTED);
    std::vector<lir_node *> got = order(other);
    auto at = [&](lir_node *n) { return std::find(got.begin(), got.end(), n) - got.begin(); };
    EXPECT_LT(at(pred), at(y));
    EXPECT_LT(at(y), at(after));
    check_invariants(fn);

    // Moving to another block's end keeps the flag and the unused state.
    lir_node *z = node(entry);
    lir_node_move_to_block_end(z, other);
    EXPECT_EQ(z->block, other);
    EXPECT_EQ(other->last_node, z);
    EXPECT_EQ(z->unused_state, LIR_UNUSED_LISTED);
    EXPECT_FALSE(lir_node_is_pinned(z));
    check_invariants(fn);
}

} // namespace
