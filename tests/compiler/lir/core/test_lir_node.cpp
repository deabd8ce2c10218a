// Node creation and recycling, operands and uses, the unused list and its
// sweep, undef, clone and terminator values.

#include "tests/compiler/lir/lir_test_ir.h"

namespace {

using lir_test::check_invariants;
using lir_test::IrTest;

constexpr lir_type I32 = 0x00010202u;

class LirNode : public IrTest {};

TEST_F(LirNode, CreationFillsTheRecordAndCountsRequests)
{
    lir_node *a = node(entry, CMPBE_OP_PARAMETER, I32);
    lir_node *b = node(entry, CMPBE_OP_ADD, I32);
    // A fresh parameter starts with UINT32_MAX as its index, so one that has not been assigned yet
    // cannot pass for parameter 0. For other opcodes the same payload field starts at zero.
    EXPECT_EQ(a->payload.parameter_index, UINT32_MAX);
    EXPECT_EQ(b->payload.parameter_index, 0u);
    EXPECT_GT(b->header.id, a->header.id);
    EXPECT_EQ(b->opcode, CMPBE_OP_ADD);
    EXPECT_EQ(b->type, I32);
    EXPECT_EQ(b->block, entry);
    EXPECT_EQ(b->flags, 0u);
    EXPECT_EQ(b->scratch[0] | b->scratch[1], 0u);
    // Neither node has a use yet, and creation alone puts a node on the unused list, in creation
    // order.
    EXPECT_EQ(unused_list(fn), (std::vector<lir_node *>{a, b}));
    EXPECT_EQ(module->nodes_requested, 2u);
    EXPECT_EQ(module->nodes_allocated, 2u);
    EXPECT_EQ(module->nodes_free, 0u);

    // Ids come from the module: another function's nodes continue them.
    lir_function *g = new_function("g");
    lir_node *c = node(block(g));
    EXPECT_GT(c->header.id, b->header.id);
    EXPECT_EQ(unused_list(g), (std::vector<lir_node *>{c}));
    check_invariants(fn);
    check_invariants(g);
}

TEST_F(LirNode, OperandsByIndexAndUsesNewestFirst)
{
    lir_node *x = node(entry);
    lir_node *y = node(entry);
    lir_node *n = node(entry);
    // Operand 1 is added before operand 0, so the lookups below only work if they go by the index
    // stored on the edge and not by the order in which edges were linked.
    use(n, 1, y);
    use(n, 0, x);
    lir_node *m = node(entry);
    use(m, 0, x);
    EXPECT_EQ(lir_node_num_operands(n), 2u);
    EXPECT_EQ(lir_node_get_operand(n, 0), x);
    EXPECT_EQ(lir_node_get_operand(n, 1), y);
    // An index without an edge yields null instead of failing, so callers can probe for an
    // operand.
    EXPECT_EQ(lir_node_get_operand_edge(n, 2), nullptr);
    EXPECT_EQ(lir_node_num_uses(x), 2u);
    EXPECT_EQ(lir_node_get_user(x, 0), m);
    EXPECT_EQ(lir_node_get_user(x, 1), n);
    EXPECT_EQ(x->unused_state, LIR_UNUSED_NOT_LISTED);
    // x and y left the list with their first use. Only n and m, which nothing uses, remain, still
    // in creation order.
    EXPECT_EQ(unused_list(fn), (std::vector<lir_node *>{n, m}));

    // This was the only use of y, so removing it also updates y's unused state. y was created
    // before n and m but is listed behind them: the list follows the moment a node became unused,
    // not its place in the block.
    lir_use_remove(lir_node_get_operand_edge(n, 1));
    EXPECT_EQ(lir_node_num_operands(n), 1u);
    EXPECT_EQ(y->unused_state, LIR_UNUSED_LISTED);
    EXPECT_EQ(fn->unused_tail, y) << "a node losing its last use goes to the tail";
    check_invariants(fn);
}

TEST_F(LirNode, PhiIncomingValuesAreNoOperands)
{
    lir_block *pred = block();
    lir_block *loop = block();
    // The CFG edges come first because each incoming value is tied to the edge from the
    // predecessor block named in lir_phi_add_incoming.
    lir_cfg_edge *e1 = lir_cfg_add_edge(fn->cfg, entry, loop, 0);
    lir_cfg_edge *e2 = lir_cfg_add_edge(fn->cfg, pred, loop, 0);
    lir_node *v1 = node(entry);
    lir_node *v2 = node(loop);
    lir_node *p = phi(loop);
    EXPECT_EQ(lir_phi_add_incoming(&context, loop, p, v1, entry), p);
    EXPECT_EQ(lir_phi_add_incoming(&context, loop, p, v2, pred), p);
    // Incoming values are left out of the operand count but are full uses of the value: v1 counts
    // one use, and v2 is off the unused list.
    EXPECT_EQ(lir_node_num_operands(p), 0u);
    EXPECT_EQ(lir_node_num_uses(v1), 1u);
    EXPECT_EQ(v2->unused_state, LIR_UNUSED_NOT_LISTED);
    // The raw edge walk does reach incoming values, so code that walks edges must look at the
    // incoming flag to tell them from operands.
    lir_use *in = lir_node_first_operand_edge(p);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->incoming, 1u);
    EXPECT_EQ(in->cfg_edge, e2) << "newest first";
    EXPECT_EQ(lir_use_next_in(in)->cfg_edge, e1);
    // The phi keeps its place although its value v2 comes after it.
    EXPECT_EQ(loop->first_node, p);
    check_invariants(fn);
}

TEST_F(LirNode, ReplacingUsesMovesThemInFrontAndListsTheOldNode)
{
    lir_node *old_node = node(entry);
    lir_node *before = node(entry, CMPBE_OP_STORE, 0);
    lir_node *u1 = node(entry);
    lir_node *u2 = node(entry);
    use(u1, 0, old_node);
    use(u2, 0, old_node);
    // An ordering edge fixes the sequence of two nodes without using a value. It gives old_node a
    // predecessor that must survive the replacement below.
    ASSERT_NE(lir_node_add_order_edge(fn, before, old_node), nullptr);
    lir_node *keep = node(entry);
    lir_node *new_node = node(entry);
    // new_node gets a use of its own first, so that the test can tell whether the moved uses land
    // in front of it or behind it.
    use(keep, 0, new_node);

    lir_node_replace_uses(old_node, old_node);
    EXPECT_EQ(lir_node_num_uses(old_node), 2u) << "replacing a node by itself changes nothing";

    // new_node was created after u1 and u2, so handing it their uses would leave a value below its
    // users. The call therefore has to restore the order as well as move the edges.
    lir_node_replace_uses(old_node, new_node);
    EXPECT_EQ(lir_node_num_uses(old_node), 0u);
    EXPECT_EQ(old_node->unused_state, LIR_UNUSED_LISTED);
    EXPECT_NE(lir_node_first_order_pred(old_node), nullptr) << "ordering edges stay";
    std::vector<lir_node *> users;
    for (uint32_t i = 0; i < lir_node_num_uses(new_node); i++)
        users.push_back(lir_node_get_user(new_node, i));
    // The old list was u2, u1, newest first. It keeps that sequence and goes ahead of keep.
    EXPECT_EQ(users, (std::vector<lir_node *>{u2, u1, keep}));
    // new now precedes its earliest user.
    EXPECT_LT(new_node->order_key, u1->order_key);
    check_invariants(fn);
}

TEST_F(LirNode, PinnedNodesStayOffTheListUnlessRemovable)
{
    // The listed field tells whether a pinned node of that opcode may enter the unused list once
    // its last use is gone. The opcode decides: a pinned LOAD may, a pinned LOAD_U may not, and
    // neither may a store or a call.
    struct Case {
        uint32_t opcode;
        bool listed;
    } cases[] = {{CMPBE_OP_STORE, false},   {CMPBE_OP_CALL, false}, {CMPBE_OP_INPUT_LOAD_F, true},
                 {CMPBE_OP_TEX_165, true},  {CMPBE_OP_LOAD, true},  {CMPBE_OP_LOAD_U, false},
                 {CMPBE_OP_SYSVAL_76, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opcode);
        lir_node *n = node(entry, c.opcode);
        lir_node *user = node(entry);
        use(user, 0, n);
        // Pinning takes n to the end of the block, behind its user, so the next call puts it back
        // in front. After that the removal of the use is the only thing left that can change n's
        // state.
        lir_node_pin_to_block_end(n, entry);
        lir_node_move_before(user, n);
        lir_use_remove(lir_node_get_operand_edge(user, 0));
        EXPECT_EQ(on_unused_list(fn, n), c.listed);
        EXPECT_EQ(n->unused_state, c.listed ? LIR_UNUSED_LISTED : LIR_UNUSED_NOT_LISTED);
    }
    check_invariants(fn);
}

TEST_F(LirNode, SweepBridgesARemovablePinnedRead)
{
    // store1 -> load -> store2 in the side-effect order; the load's value
    // feeds an add that is dead, so the sweep takes the add, then the load,
    // and store1 must still precede store2.
    lir_node *store1 = node(entry, CMPBE_OP_STORE, 0);
    lir_node *load = node(entry, CMPBE_OP_INPUT_LOAD_F);
    lir_node *store2 = node(entry, CMPBE_OP_STORE, 0);
    // Pinning in this sequence leaves the three nodes in the block in the same order as the edges
    // added next.
    for (lir_node *n : {store1, load, store2})
        lir_node_pin_to_block_end(n, entry);
    ASSERT_NE(lir_node_add_order_edge(fn, store1, load), nullptr);
    ASSERT_NE(lir_node_add_order_edge(fn, load, store2), nullptr);
    lir_node *add = node(entry);
    use(add, 0, load);
    // The id is saved because the sweep frees this record, and a later node will overwrite it.
    uint32_t add_id = add->header.id;

    ASSERT_TRUE(lir_function_remove_unused_nodes(fn));
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{store1, store2}));
    // The edge from store1 to store2 did not exist before. It was made when the load was
    // destroyed; without it nothing would keep the two stores in sequence.
    ASSERT_NE(lir_node_first_order_succ(store1), nullptr);
    EXPECT_EQ(lir_use_target(lir_node_first_order_succ(store1)), store2);
    EXPECT_EQ(lir_use_source(lir_node_first_order_pred(store2)), store1);
    EXPECT_TRUE(unused_list(fn).empty());
    EXPECT_EQ(module->nodes_free, 2u);
    // The freed records come back, newest destroyed first, with new ids.
    lir_node *again = node(entry);
    // The free list works as a stack: the add was destroyed first and the load second, so the
    // load's record is handed out first.
    EXPECT_EQ(again, load);
    lir_node *again2 = node(entry);
    EXPECT_EQ(again2, add);
    EXPECT_GT(again2->header.id, add_id);
    EXPECT_EQ(module->nodes_free, 0u);
    // Four records were ever allocated: two stores, the load and the add. The two nodes made from
    // recycled records raise the number of requests but not this count.
    EXPECT_EQ(module->nodes_allocated, 4u);
    check_invariants(fn);
}

TEST_F(LirNode, SweepRepeatsUntilNothingIsLeftAndSparesUsedNodes)
{
    // A dead chain whose operands were listed earlier than their users: each
    // pass destroys the tail end and lists the operands again.
    lir_node *a = node(entry);
    lir_node *b = node(entry);
    lir_node *c = node(entry);
    use(c, 0, b);
    use(b, 0, a);
    // A node a pass gave a use without updating its state stays.
    lir_node *rewired = node(entry);
    lir_node *live = node(entry, CMPBE_OP_STORE, 0);
    lir_node_pin_to_block_end(live, entry);
    lir_node *kept = node(entry);
    use(live, 0, kept);
    // The edge is added through the graph layer, which does not touch the unused state, so rewired
    // stays on the list although it now has a user.
    cmpbep_graph_add_edge(fn->node_graph, &rewired->header, &live->header, LIR_USE_DATA);
    // Index 0 of live already belongs to kept, and two operands must not share an index.
    lir_node_first_use(rewired)->index = 1;

    // At this point c is listed but not b or a. Destroying c takes away the last use of b and
    // lists it, and destroying b does the same for a, so a single walk over the starting list
    // would miss two of the three nodes.
    ASSERT_TRUE(lir_function_remove_unused_nodes(fn));
    // kept was created behind live but has since been put in front of it, as a value must precede
    // its user.
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{rewired, kept, live})) << "only the dead chain goes";
    EXPECT_EQ(module->nodes_free, 3u);
    EXPECT_TRUE(unused_list(fn).empty());
    // The sweep looks for uses again before it destroys a listed node. When it finds one it only
    // corrects the state and takes the node off the list.
    EXPECT_EQ(rewired->unused_state, LIR_UNUSED_NOT_LISTED);
    check_invariants(fn);
}

TEST_F(LirNode, ControlDependencesKeepAnUnusedNodeOnceComputed)
{
    lir_node *cond = node(entry, CMPBE_OP_ICMP);
    lir_node *other = node(entry);
    lir_node_entry dep = {nullptr, cond};
    lir_block *b = block();
    // The entry names cond by a plain pointer. It is not an edge, so cond still has no use and
    // stays on the unused list.
    b->cdeps = &dep;

    // Before control dependencies exist the list means nothing.
    lir_context_set_ir_state(&context, LIR_IR_STATE_CONTROL_DEPS | LIR_IR_STATE_LATE_EXPANDED, 1);
    EXPECT_NE(lir_context_has_ir_state(&context, LIR_IR_STATE_CONTROL_DEPS), 0u);
    lir_context_set_ir_state(&context, LIR_IR_STATE_CONTROL_DEPS, 0);
    EXPECT_EQ(lir_context_has_ir_state(&context, LIR_IR_STATE_CONTROL_DEPS), 0u);
    EXPECT_NE(lir_context_has_ir_state(&context, LIR_IR_STATE_LATE_EXPANDED | 1u), 0u);
    lir_node *gone = node(entry, CMPBE_OP_ICMP);
    dep.node = gone;
    ASSERT_TRUE(lir_function_remove_unused_nodes(fn));
    // All three nodes go, including gone, which b's list names: with the state bit clear the sweep
    // does not consult those lists.
    EXPECT_EQ(entry->node_count, 0u);

    lir_context_set_ir_state(&context, LIR_IR_STATE_CONTROL_DEPS, 1);
    // The sweep freed the records behind cond and other, so both are created anew, and the entry
    // must be pointed at the new cond before the next sweep reads it.
    cond = node(entry, CMPBE_OP_ICMP);
    other = node(entry);
    dep.node = cond;
    ASSERT_TRUE(lir_function_remove_unused_nodes(fn));
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{cond}));
    // cond has no use, yet the sweep takes it off the list instead of destroying it, so an
    // unlisted node is not always a used one.
    EXPECT_EQ(cond->unused_state, LIR_UNUSED_NOT_LISTED);
    EXPECT_TRUE(unused_list(fn).empty());
    (void)other;

    // Replacing the node also renames it in the list.
    lir_node *repl = node(entry, CMPBE_OP_ICMP);
    // cond has no uses to move, so this exercises only the entry in b's list. As that holds a bare
    // pointer, moving edges alone would leave it naming the old node.
    lir_node_replace_uses(cond, repl);
    EXPECT_EQ(dep.node, repl);
    check_invariants(fn);
}

TEST_F(LirNode, ControlDependencesHoldWhateverMarkSlotsTheCallerHolds)
{
    lir_context_set_ir_state(&context, LIR_IR_STATE_CONTROL_DEPS, 1);
    lir_block *b = block();
    // The two rounds must give the same result, whether the caller holds none of the graph's visit
    // marks or three of them.
    for (bool hold_slots : {false, true}) {
        SCOPED_TRACE(hold_slots);
        // deep is named and only becomes unused when the sweep takes the
        // dead chain top -> mid above it; held is named and unused at once.
        lir_node *deep = node(entry, CMPBE_OP_ICMP);
        lir_node *held = node(entry, CMPBE_OP_ICMP);
        lir_node *mid = node(entry);
        use(mid, 0, deep);
        lir_node *top = node(entry);
        use(top, 0, mid);
        // The entries form a chain through their first field, deep and then held, and live on the
        // stack of this round only.
        lir_node_entry second = {nullptr, held};
        lir_node_entry first = {&second, deep};
        b->cdeps = &first;
        uint32_t marks[3] = {CMPBEP_GRAPH_NO_MARK, CMPBEP_GRAPH_NO_MARK, CMPBEP_GRAPH_NO_MARK};
        // Every mark taken here is one slot fewer for the sweep, which has to find the named nodes
        // all the same.
        if (hold_slots)
            for (uint32_t &m : marks) {
                m = cmpbep_graph_new_visit_mark(fn->node_graph);
                ASSERT_NE(m, CMPBEP_GRAPH_NO_MARK);
            }
        // Only top and held are on the list at the start. Destroying top lists mid, and destroying
        // mid lists deep, so the control dependences must also be respected for nodes that become
        // unused while the sweep is running.
        ASSERT_TRUE(lir_function_remove_unused_nodes(fn));
        EXPECT_EQ(order(entry), (std::vector<lir_node *>{deep, held}));
        EXPECT_EQ(deep->unused_state, LIR_UNUSED_NOT_LISTED);
        EXPECT_EQ(held->unused_state, LIR_UNUSED_NOT_LISTED);
        EXPECT_TRUE(unused_list(fn).empty());
        // In the round that holds no slots these are still CMPBEP_GRAPH_NO_MARK, so releasing has
        // to accept that value too.
        for (uint32_t m : marks)
            cmpbep_graph_release_visit_mark(fn->node_graph, m);
        // The sweep gave its own slot back.
        for (uint32_t &m : marks) {
            // Getting three marks again shows that none of them was lost to the sweep.
            m = cmpbep_graph_new_visit_mark(fn->node_graph);
            EXPECT_NE(m, CMPBEP_GRAPH_NO_MARK);
        }
        for (uint32_t m : marks)
            cmpbep_graph_release_visit_mark(fn->node_graph, m);
        // Off the lists again for the next round.
        b->cdeps = nullptr;
        // Neither node has a use left, as the chain above deep is gone. b's list is cleared first
        // because it points at these nodes and at stack entries that end with this round.
        lir_node_destroy(held);
        lir_node_destroy(deep);
    }
}

TEST_F(LirNode, UndefPhiLeavesThePhiListForTheBlockEnd)
{
    lir_node *p = phi(entry);
    lir_node *q = phi(entry);
    lir_node *v = node(entry);
    // The block becomes its own predecessor, which gives the phi an edge its incoming value can be
    // tied to.
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, entry, entry, 0), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, entry, p, v, entry), nullptr);
    lir_node *user = node(entry);
    use(user, 0, p);
    // The node is changed in place, so its users keep their pointer to it. An undef is no phi and
    // so cannot stay among the phis that lead the block.
    lir_node_make_undef(p);
    EXPECT_EQ(p->opcode, CMPBE_OP_UNDEF);
    EXPECT_FALSE(in_phi_list(entry, p));
    EXPECT_TRUE(in_phi_list(entry, q));
    EXPECT_EQ(lir_node_first_operand_edge(p), nullptr) << "incoming values dropped";
    // The incoming value was v's only use, so dropping it also lists v.
    EXPECT_EQ(v->unused_state, LIR_UNUSED_LISTED);
    EXPECT_EQ(lir_node_get_operand(user, 0), p) << "still its users' operand";
    // At the end, then before its user.
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{q, v, p, user}));
    check_invariants(fn);
}

TEST_F(LirNode, UndefUndoesWhatTheOpcodeRegistered)
{
    lir_function *callee = new_function("callee");
    lir_node *call = node(entry, CMPBE_OP_CALL, 0);
    call->payload.call.function = callee;
    // The count is set by hand because creating the call node directly does not register a call
    // with the callee.
    callee->call_count = 2;
    lir_node *s = node(entry, CMPBE_OP_STORE, 0);
    lir_node_pin_to_block_end(call, entry);
    lir_node_pin_to_block_end(s, entry);
    ASSERT_NE(lir_node_add_order_edge(fn, call, s), nullptr);
    // The call is pinned, so turning it into an undef takes one call off the callee, from 2 to 1.
    // It also unpins the node and cuts its ordering edges, which leaves the store without a
    // predecessor.
    lir_node_make_undef(call);
    EXPECT_EQ(callee->call_count, 1u);
    EXPECT_FALSE(lir_node_is_pinned(call));
    EXPECT_EQ(lir_node_first_order_succ(call), nullptr) << "no bridging, no edges";
    EXPECT_EQ(lir_node_first_order_pred(s), nullptr);
    EXPECT_EQ(call->unused_state, LIR_UNUSED_LISTED);
    // An unpinned call keeps the count.
    lir_node *loose = node(entry, CMPBE_OP_CALL, 0);
    loose->payload.call.function = callee;
    lir_node_make_undef(loose);
    EXPECT_EQ(callee->call_count, 1u);

    lir_node *alloca = node(entry, CMPBE_OP_ALLOCA);
    // The set is filled by hand here. Undef must take the node out again, or the function would
    // still list an alloca that has become something else.
    ASSERT_TRUE(cmpbep_ptr_set_insert(&fn->allocas, alloca));
    lir_node_make_undef(alloca);
    EXPECT_FALSE(cmpbep_ptr_set_contains(&fn->allocas, alloca));

    lir_type types[2] = {I32, I32};
    // The function has two parameters, so param_nodes has the slots 0 and 1.
    lir_function *h = lir_function_new(&context, 0, nullptr, "h", 0, 2, types);
    lir_block *hb = block(h);
    lir_node *param = node(hb, CMPBE_OP_PARAMETER, I32);
    param->payload.parameter_index = 1;
    h->param_nodes[1] = param;
    // A copy carries the index, but only the slot's own node clears it.
    lir_node *copy = lir_node_clone(param);
    ASSERT_NE(copy, nullptr);
    // The copy also carries index 1, so the index alone would clear a slot that still belongs to
    // param. The slot is cleared only if it points at the node itself, which is why the copy has
    // to go first in this test.
    lir_node_make_undef(copy);
    EXPECT_EQ(h->param_nodes[1], param);
    lir_node_make_undef(param);
    EXPECT_EQ(h->param_nodes[1], nullptr);
    check_invariants(fn);
    check_invariants(h);
}

TEST_F(LirNode, ClonesCopyShapeNotPlace)
{
    lir_node *x = node(entry);
    lir_node *y = node(entry);
    lir_node *n = node(entry, CMPBE_OP_ICMP);
    use(n, 0, x);
    use(n, 1, y);
    n->payload.imm.value = 5;
    // Three kinds of flag bits are set at once: the pinned flag, some low bits and the top bit.
    // The copy keeps the first two and loses the top bit.
    n->flags = LIR_NODE_PINNED | 0x2a | 0x80000000u;
    n->scratch[0] = 7;
    n->scratch[1] = 9;
    lir_node *c = lir_node_clone(n);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->opcode, CMPBE_OP_ICMP);
    EXPECT_EQ(c->payload.imm.value, 5u);
    EXPECT_EQ(c->flags, LIR_NODE_PINNED | 0x2au);
    // The two scratch words are treated differently: the first starts at zero in the copy, the
    // second is carried over.
    EXPECT_EQ(c->scratch[0], 0u);
    EXPECT_EQ(c->scratch[1], 9u);
    EXPECT_EQ(lir_node_get_operand(c, 0), x);
    EXPECT_EQ(lir_node_get_operand(c, 1), y);
    EXPECT_EQ(c->unused_state, LIR_UNUSED_LISTED) << "a pinned copy keeps its list entry";
    // The copy goes to the end of the block, not next to the original, so a caller that needs it
    // elsewhere has to move it.
    EXPECT_EQ(entry->last_node, c);

    // A phi's copy has no incoming values but is one of the block's phis.
    lir_node *p = phi(entry);
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, entry, entry, 0), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, entry, p, x, entry), nullptr);
    lir_node *pc = lir_node_clone(p);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(lir_node_first_operand_edge(pc), nullptr);
    // The copy of a phi is put at the head, since phis come before the other nodes of a block.
    EXPECT_EQ(entry->first_node, pc);
    EXPECT_TRUE(in_phi_list(entry, pc));

    // An alloca's copy goes to the end of the entry block and its set.
    lir_block *later = block();
    // The original sits in another block on purpose: its copy must still land in the entry block.
    lir_node *a = node(later, CMPBE_OP_ALLOCA);
    a->payload.alloca.size = 64;
    lir_node *ac = lir_node_clone(a);
    ASSERT_NE(ac, nullptr);
    EXPECT_EQ(ac->block, entry);
    EXPECT_EQ(entry->last_node, ac);
    EXPECT_EQ(ac->payload.alloca.size, 64u);
    EXPECT_TRUE(cmpbep_ptr_set_contains(&fn->allocas, ac));

    // A call's copy is one more call of its callee.
    lir_function *callee = new_function("callee");
    lir_node *call = node(entry, CMPBE_OP_CALL, 0);
    call->payload.call.function = callee;
    callee->call_count = 1;
    ASSERT_NE(lir_node_clone(call), nullptr);
    EXPECT_EQ(callee->call_count, 2u);

    // Operands beyond a small array keep their order.
    lir_node *list = node(entry, CMPBE_OP_VALUE_LIST_227, 0);
    std::vector<lir_node *> values;
    for (uint32_t i = 0; i < 40; i++) {
        values.push_back(node(entry));
        // Each value is created behind the list node, so it is moved in front before it becomes an
        // operand.
        lir_node_move_before(list, values.back());
        use(list, i, values.back());
    }
    lir_node *lc = lir_node_clone(list);
    ASSERT_NE(lc, nullptr);
    ASSERT_EQ(lir_node_num_operands(lc), 40u);
    for (uint32_t i = 0; i < 40; i++)
        EXPECT_EQ(lir_node_get_operand(lc, i), values[i]);
    check_invariants(fn);
}

TEST_F(LirNode, ClonesKeepOperandIndicesThatLeaveHoles)
{
    // A constructor given a NULL operand skips its index, so the indices of
    // a node need not run 0 to count - 1; the copy has the same ones.
    for (uint32_t count : {3u, 12u, 40u}) {
        SCOPED_TRACE(count);
        lir_node *n = node(entry, CMPBE_OP_VALUE_LIST_227, 0);
        // With a count of 3 there are six slots: indices 5, 3 and 1 get a value in that order,
        // while 0, 2 and 4 stay null.
        std::vector<lir_node *> values(2 * count, nullptr);
        // Added out of order: every other index, the highest first.
        for (uint32_t k = count; k-- > 0;) {
            lir_node *v = node(entry);
            lir_node_move_before(n, v);
            values[2 * k + 1] = v;
            use(n, 2 * k + 1, v);
        }
        lir_node *c = lir_node_clone(n);
        ASSERT_NE(c, nullptr);
        // The count is the number of edges, not the highest index plus one. For a count of 3 it is
        // 3, although the last operand has index 5.
        EXPECT_EQ(lir_node_num_operands(c), count);
        // Walking all the slots checks the holes too: a null entry in values demands that the copy
        // has no edge at that index.
        for (uint32_t i = 0; i < 2 * count; i++) {
            lir_use *e = lir_node_get_operand_edge(c, i);
            EXPECT_EQ(e != nullptr ? lir_use_source(e) : nullptr, values[i]) << "index " << i;
        }
    }
}

TEST_F(LirNode, DestroyPoisonsAndRecyclesTheRecord)
{
    lir_node *x = node(entry);
    lir_node *n = node(entry);
    lir_node *user = node(entry);
    use(n, 0, x);
    use(user, 0, n);
    uint32_t id = n->header.id;
    uint64_t free_before = module->nodes_free;
    // n is destroyed while it has both an operand and a user, so edges on both sides must be
    // unlinked.
    lir_node_destroy(n);
    EXPECT_EQ(module->nodes_free, free_before + 1);
    EXPECT_EQ(module->free_head, n);
    // Poisoned fields make a stale pointer to a freed node recognisable, until the record is
    // handed out again.
    EXPECT_EQ(n->opcode, 0xffffffffu);
    EXPECT_EQ(n->type, 0xffffffffu);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(n->block), UINTPTR_MAX);
    EXPECT_EQ(lir_node_num_operands(user), 0u) << "its uses went with it";
    EXPECT_EQ(x->unused_state, LIR_UNUSED_NOT_LISTED) << "former operands are not updated";
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{x, user}));

    lir_node *again = node(entry, CMPBE_OP_FADD, I32);
    // The freed record is reused at once, so a pointer kept across a destroy can silently name a
    // new node. The id tells them apart, because a new one is given out each time.
    EXPECT_EQ(again, n);
    EXPECT_GT(again->header.id, id);
    EXPECT_EQ(module->nodes_free, free_before);
    EXPECT_EQ(again->edges[0].heads[0], nullptr);
    EXPECT_EQ(again->opcode, CMPBE_OP_FADD);
    EXPECT_EQ(again->block, entry);
    // Destroying n left x without uses but still marked as not listed. Whoever destroys a node
    // that way must update its former operands, and check_invariants needs that done first.
    lir_node_update_unused_state(x);
    check_invariants(fn);
}

TEST_F(LirNode, TerminatorValueHoldersKeepTheValueAlive)
{
    lir_node *cond = node(entry, CMPBE_OP_ICMP);
    lir_node *after = node(entry);
    EXPECT_EQ(lir_block_get_terminator_value(entry), nullptr);
    ASSERT_TRUE(lir_block_set_terminator_value(entry, cond));
    EXPECT_EQ(lir_block_get_terminator_value(entry), cond);
    lir_node *holder = entry->term_value;
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->opcode, CMPBE_OP_TERM_VALUE);
    // The holder has no uses itself. Its own state keeps it off the unused list, so the sweep does
    // not take it and with it the use that keeps the value.
    EXPECT_EQ(holder->unused_state, LIR_UNUSED_HOLDER);
    EXPECT_EQ(holder->type, cond->type);
    EXPECT_EQ(cond->unused_state, LIR_UNUSED_NOT_LISTED);
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{cond, after})) << "the holder is in no list";
    // A value made later needs no move: holders are outside the order.
    lir_node *late = node(entry);
    ASSERT_TRUE(lir_block_set_terminator_value(entry, late));
    // Setting a new value drops the old holder's use of cond, which was its only one.
    EXPECT_EQ(cond->unused_state, LIR_UNUSED_LISTED);
    EXPECT_EQ(order(entry), (std::vector<lir_node *>{cond, after, late}));
    // Replacing the value moves the holder's use along.
    lir_node_replace_uses(late, after);
    EXPECT_EQ(lir_block_get_terminator_value(entry), after);
    ASSERT_TRUE(lir_block_set_terminator_value(entry, nullptr));
    EXPECT_EQ(lir_block_get_terminator_value(entry), nullptr);
    EXPECT_EQ(after->unused_state, LIR_UNUSED_LISTED);
    // Only the three ordinary nodes count; the holders made above are not part of the block's
    // total.
    EXPECT_EQ(entry->node_count, 3u);
    check_invariants(fn);
}

TEST_F(LirNode, SnapshotsListTheBlockEitherWay)
{
    lir_node_snapshot snap;
    ASSERT_TRUE(lir_block_collect_nodes(&pool, entry, &snap));
    // An empty block is a success with a null array, so callers must go by the return value and
    // the count, not by the pointer.
    EXPECT_EQ(snap.count, 0u);
    EXPECT_EQ(snap.nodes, nullptr);
    lir_node *p = phi(entry);
    lir_node *a = node(entry);
    lir_node *b = node(entry);
    ASSERT_TRUE(lir_block_collect_nodes(&pool, entry, &snap));
    ASSERT_EQ(snap.count, 3u);
    EXPECT_EQ(snap.direction, 0u);
    EXPECT_EQ(snap.position, 0u);
    EXPECT_EQ((std::vector<lir_node *>(snap.nodes, snap.nodes + 3)), (std::vector<lir_node *>{p, a, b}));
    // The same snapshot is filled again. The nodes are stored already reversed, and direction only
    // records which way they were collected.
    ASSERT_TRUE(lir_block_collect_nodes_reverse(&pool, entry, &snap));
    EXPECT_EQ(snap.direction, 1u);
    EXPECT_EQ((std::vector<lir_node *>(snap.nodes, snap.nodes + 3)), (std::vector<lir_node *>{b, a, p}));
}

} // namespace
