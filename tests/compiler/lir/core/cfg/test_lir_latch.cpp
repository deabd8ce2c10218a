// Latch legalisation: which blocks gain the never-taken exit edge, what it
// looks like, and how exit values are routed through phis for it.

#include <string.h>

#include <utility>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

using lir_test::check_invariants;
using lir_test::first_succ;
using lir_test::incoming_over;
using lir_test::succs;

// The tests build a loop, legalise its latch and check three things together: the latch's
// successors with their flags, the constant that keeps the new edge from being taken, and the
// inputs of the exit's phis. These must agree, since each edge into the exit needs an input in
// each of its phis. The last test calls the routing of exit values on its own.
class LirLatch : public lir_test::IrTest {
  protected:
    // Counts operand edges, so the same value coming in over two edges counts twice.
    static uint32_t incoming_count(const lir_node *phi)
    {
        uint32_t n = 0;
        for (const lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u))
            n++;
        return n;
    }

    // Accepts nullptr and answers false for it, so a missing terminator value fails the check
    // without a crash. True means that the first four payload bytes have all bits set.
    static bool is_constant_true(const lir_node *n)
    {
        const uint8_t ones[4] = {0xff, 0xff, 0xff, 0xff};
        return n != nullptr && n->opcode == CMPBE_OP_CONSTANT && n->type == 0x10201u &&
               memcmp(n->payload.lanes, ones, 4) == 0;
    }

    void terminate(lir_block *b, uint32_t kind, lir_node *value, lir_block *t1, lir_block *t2 = nullptr)
    {
        ASSERT_EQ(lir_block_set_terminator(&context, b, kind, value, t1, t2), fn);
    }

    // entry -> header -> latch -> header, header -> exit; the exit returns
    // a value made in the header and has a phi of its own.
    void build_loop()
    {
        header = block();
        latch = block();
        exit = block();
        lir_node *cond = node(header, CMPBE_OP_ADD, lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1));
        terminate(entry, CMPBE_TERM_KIND_JUMP, nullptr, header);
        terminate(header, CMPBE_TERM_KIND_BRD, cond, latch, exit);
        terminate(latch, CMPBE_TERM_KIND_JUMP, nullptr, header);
        inner_value = node(header);
        exit_phi = phi(exit);
        ASSERT_NE(lir_phi_add_incoming(&context, exit, exit_phi, node(header), header), nullptr);
        // The two operands cover both cases of routing: the first reads a value of the header
        // directly, the second reads a phi that already belongs to the exit.
        return_values = node(exit, CMPBE_OP_RETURN_VALUES, 0);
        use(return_values, 0, inner_value);
        use(return_values, 1, exit_phi);
        terminate(exit, CMPBE_TERM_KIND_EXIT, return_values, nullptr);
        // Post-order numbers as the numbering would give them.
        exit->po_number = 0;
        latch->po_number = 1;
        header->po_number = 2;
        entry->po_number = 3;
    }

    lir_block *header = nullptr;
    lir_block *latch = nullptr;
    lir_block *exit = nullptr;
    lir_node *inner_value = nullptr;
    lir_node *exit_phi = nullptr;
    lir_node *return_values = nullptr;
};

TEST_F(LirLatch, AJumpBackGainsANeverTakenExitEdge)
{
    build_loop();
    // Both edge records are saved before the call, to show later that they are kept and that phi
    // inputs stay keyed to them.
    lir_cfg_edge *back = first_succ(latch);
    lir_cfg_edge *header_exit = lir_block_find_edge(header, exit);
    fn->dominators_valid = 1;
    ASSERT_TRUE(lir_block_legalize_latch(&pool, fn, latch));

    // The old back edge moves to second place and becomes the taken one. With a condition that is
    // constant true, control still goes to header and the edge to exit is never followed.
    std::vector<std::pair<lir_block *, uint32_t>> want = {{exit, 0}, {header, 1}};
    EXPECT_EQ(succs(latch), want);
    EXPECT_EQ(first_succ(latch)->header.next[1], &back->header) << "the back edge record stays";
    EXPECT_EQ(latch->term_kind, CMPBE_TERM_KIND_JUMP);
    EXPECT_TRUE(is_constant_true(lir_block_get_terminator_value(latch)));
    EXPECT_FALSE(lir_block_is_plain_jump(latch));
    EXPECT_EQ(fn->dominators_valid, 0);

    // The value made in the header now reaches the exit through a new phi
    // that takes it over the old edge and an undef over the new one.
    lir_cfg_edge *fake = first_succ(latch);
    lir_node *routed = lir_node_get_operand(return_values, 0);
    ASSERT_NE(routed, inner_value);
    ASSERT_EQ(routed->opcode, CMPBE_OP_PHI);
    EXPECT_EQ(routed->block, exit);
    EXPECT_EQ(routed->type, inner_value->type);
    EXPECT_EQ(incoming_count(routed), 2u);
    EXPECT_EQ(incoming_over(routed, header_exit), inner_value);
    EXPECT_EQ(lir_node_get_operand(return_values, 1), exit_phi) << "an exit phi is no outside value";
    // The new edge gives the exit a second predecessor, so both phis need an input for it. Each
    // undef has its phi's own type and is made in the latch, where the edge starts.
    for (lir_node *p : {routed, exit_phi}) {
        lir_node *undef = incoming_over(p, fake);
        ASSERT_NE(undef, nullptr);
        EXPECT_EQ(undef->opcode, CMPBE_OP_UNDEF);
        EXPECT_EQ(undef->type, p->type);
        EXPECT_EQ(undef->block, latch);
    }
    EXPECT_EQ(incoming_count(exit_phi), 2u);
    check_invariants(fn);
}

// The number of the latch's target must be equal to or higher than the latch's own for a change: 2
// against 1 and 1 against 1 qualify, 0 against 1 does not.
TEST_F(LirLatch, OnlyJumpLatchesWhoseTargetsAreNotEarlierChange)
{
    struct Case {
        const char *what;
        int32_t target_po;
        int32_t latch_po;
        uint32_t kind;
        bool changes;
    } cases[] = {
        {"target numbered higher", 2, 1, CMPBE_TERM_KIND_JUMP, true},
        {"target numbered the same", 1, 1, CMPBE_TERM_KIND_JUMP, true},
        {"target numbered lower", 0, 1, CMPBE_TERM_KIND_JUMP, false},
        {"a branch", 2, 1, CMPBE_TERM_KIND_BRD, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build_loop();
        header->po_number = c.target_po;
        latch->po_number = c.latch_po;
        // Both targets are the header, so the target numbers would qualify and the branch kind
        // alone must stop the change. The block has two successors before and after.
        if (c.kind != CMPBE_TERM_KIND_JUMP)
            terminate(latch, c.kind, inner_value, header, header);
        auto before = succs(latch);
        ASSERT_TRUE(lir_block_legalize_latch(&pool, fn, latch));
        EXPECT_EQ(succs(latch).size(), before.size() + (c.changes ? 1 : 0));
        // Exit values are rerouted exactly when the edge is added, so an unchanged latch must
        // leave this operand reading inner_value directly.
        EXPECT_EQ(lir_node_get_operand(return_values, 0) != inner_value, c.changes);
    }

    // The exit and a block without successors are left alone too.
    build_loop();
    lir_block *dead_end = block();
    // The kind is written straight into the field, because setting a jump through terminate would
    // also create an edge.
    dead_end->term_kind = CMPBE_TERM_KIND_JUMP;
    dead_end->po_number = 5;
    ASSERT_TRUE(lir_block_legalize_latch(&pool, fn, dead_end));
    EXPECT_TRUE(succs(dead_end).empty());
    // Makes the exit look like a latch, with jump kind and one edge to a higher-numbered block,
    // while the graph's exit field still names it. It must be left with that single edge.
    exit->term_kind = CMPBE_TERM_KIND_JUMP;
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, exit, header, 0), nullptr);
    ASSERT_TRUE(lir_block_legalize_latch(&pool, fn, exit));
    EXPECT_EQ(succs(exit).size(), 1u);
}

TEST_F(LirLatch, AConditionalLatchRoutesItsFirstEdgeThroughANewBlock)
{
    // latch branches on cond: first (false) edge to header, taken edge to
    // other; both are numbered higher, so the false edge gets the bridge.
    build_loop();
    lir_block *other = block();
    other->po_number = 4;
    terminate(other, CMPBE_TERM_KIND_JUMP, nullptr, header);
    lir_node *cond = node(latch, CMPBE_OP_ADD, lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1));
    // A jump with a value is a conditional one: other is the taken target and header the false
    // one. This is the form that needs a block in between, since the latch already has two
    // successors.
    terminate(latch, CMPBE_TERM_KIND_JUMP, cond, other, header);
    lir_cfg_edge *latch_header = lir_block_find_edge(latch, header);
    lir_node *header_phi = phi(header);
    lir_node *from_latch = node(latch);
    // Ties the phi's input to the latch's own edge into header, which is about to end at another
    // block.
    ASSERT_NE(lir_phi_add_operand_on_edge(fn, from_latch, header_phi, latch_header), nullptr);
    uint32_t blocks = fn->cfg->block_count;

    ASSERT_TRUE(lir_block_legalize_latch(&pool, fn, latch));
    ASSERT_EQ(fn->cfg->block_count, blocks + 1);
    // New blocks go to the front of the graph's list, so the first node is the block the call just
    // made.
    lir_block *bridge = reinterpret_cast<lir_block *>(fn->cfg->graph->first_node);
    std::vector<std::pair<lir_block *, uint32_t>> latch_want = {{bridge, 0}, {other, 1}};
    EXPECT_EQ(succs(latch), latch_want);
    // The same record now ends at the new block instead of header, so it can no longer be the key
    // for an input of header's phi.
    EXPECT_EQ(first_succ(latch), latch_header) << "the edge record is re-attached, not replaced";
    EXPECT_EQ(lir_block_get_terminator_value(latch), cond);
    // The new block has the shape a plain latch gets: false edge to exit, taken edge to header,
    // constant true as the condition.
    std::vector<std::pair<lir_block *, uint32_t>> bridge_want = {{exit, 0}, {header, 1}};
    EXPECT_EQ(succs(bridge), bridge_want);
    EXPECT_EQ(bridge->term_kind, CMPBE_TERM_KIND_JUMP);
    EXPECT_TRUE(is_constant_true(lir_block_get_terminator_value(bridge)));
    // The header's phi now takes the latch's value over the bridge's edge.
    EXPECT_EQ(incoming_over(header_phi, lir_block_find_edge(bridge, header)), from_latch);
    // The input must have moved, not been copied, or the phi would keep one for an edge that no
    // longer enters its block.
    EXPECT_EQ(incoming_over(header_phi, latch_header), nullptr);
    EXPECT_NE(incoming_over(exit_phi, first_succ(bridge)), nullptr);
    check_invariants(fn);
}

TEST_F(LirLatch, OutsideValuesShareOnePhiPerValue)
{
    // entry -> {a, b} -> exit. The exit reads a value of entry, one of a
    // twice, one of its own, and one of b.
    lir_block *a = block();
    lir_block *b = block();
    lir_block *exit_block = block();
    lir_node *cond = node(entry, CMPBE_OP_ADD, lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1));
    terminate(entry, CMPBE_TERM_KIND_BRD, cond, a, b);
    terminate(a, CMPBE_TERM_KIND_JUMP, nullptr, exit_block);
    terminate(b, CMPBE_TERM_KIND_JUMP, nullptr, exit_block);
    lir_node *from_entry = node(entry);
    // A type set by hand, so that the later type check shows the phi takes the type of the value
    // it routes.
    lir_node *from_a = node(a, CMPBE_OP_ADD, lir_type_make(LIR_TYPE_KIND_FLOAT, 1, 4));
    lir_node *from_b = node(b);
    lir_node *own = node(exit_block);
    // The reads sit in ordinary nodes of the exit, and its terminator has no value. Routing
    // therefore has to look through the block's nodes.
    lir_node *u1 = node(exit_block);
    use(u1, 0, from_entry);
    use(u1, 1, from_a);
    use(u1, 2, own);
    lir_node *u2 = node(exit_block);
    use(u2, 0, from_a);
    use(u2, 1, from_b);
    terminate(exit_block, CMPBE_TERM_KIND_EXIT, nullptr, nullptr);

    ASSERT_TRUE(lir_exit_block_route_outside_values(&context, fn, &pool));
    // A value of the entry block and a value of the exit itself are still read directly after
    // routing.
    EXPECT_EQ(lir_node_get_operand(u1, 0), from_entry);
    EXPECT_EQ(lir_node_get_operand(u1, 2), own);
    lir_node *pa = lir_node_get_operand(u1, 1);
    lir_node *pb = lir_node_get_operand(u2, 1);
    ASSERT_EQ(pa->opcode, CMPBE_OP_PHI);
    ASSERT_EQ(pb->opcode, CMPBE_OP_PHI);
    // from_a is read by both u1 and u2. Both reads must end at the same phi, not at one phi per
    // use.
    EXPECT_EQ(lir_node_get_operand(u2, 0), pa) << "one phi per value";
    EXPECT_NE(pa, pb);
    EXPECT_EQ(pa->type, from_a->type);
    for (lir_node *p : {pa, pb}) {
        EXPECT_EQ(p->block, exit_block);
        EXPECT_EQ(incoming_count(p), 2u) << "one incoming value per predecessor edge";
    }
    // Routing puts the value itself on both existing edges. The undefs seen in the latch tests
    // belong to the edge that is added there.
    EXPECT_EQ(incoming_over(pa, lir_block_find_edge(a, exit_block)), from_a);
    EXPECT_EQ(incoming_over(pa, lir_block_find_edge(b, exit_block)), from_a);
    EXPECT_EQ(incoming_over(pb, lir_block_find_edge(b, exit_block)), from_b);
    // Routing again finds nothing new to route.
    ASSERT_TRUE(lir_exit_block_route_outside_values(&context, fn, &pool));
    EXPECT_EQ(lir_node_get_operand(u1, 1), pa);
    check_invariants(fn);
}

} // namespace
