// The control-flow legalisation pass through the runner: unreachable blocks
// and the phi operands they fed, post-order numbers, the never-taken exit
// edges of latches, and a second run that changes nothing.

#include <string.h>

#include <utility>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

using lir_test::first_succ;
using lir_test::incoming_over;
using lir_test::succs;

// Builds small control-flow graphs, runs legalize_cfg on them and checks the edges, phi operands
// and post-order numbers that result. Blocks are compared by pointer, and succs() pairs a
// successor with its taken flag, so {exit, 0}, {spin, 1} reads as false leaves and true goes
// round. The latch cases share one rule: a block that jumps back to a loop header also needs a
// forward successor. Where it has none, the pass adds an edge to the exit that is never taken, and
// a phi in the exit gets an undefined value for it.
constexpr lir_type kBool32 = 0x10201u;

class LirLegalizeCfg : public lir_test::PassTest {
  protected:
    // True of this type is all ones: the four lane bytes must be 0xff, so a constant with only its
    // low bit set does not pass.
    static bool is_constant_true(const lir_node *n)
    {
        const uint8_t ones[4] = {0xff, 0xff, 0xff, 0xff};
        return n != nullptr && n->opcode == CMPBE_OP_CONSTANT && n->type == kBool32 &&
               memcmp(n->payload.lanes, ones, 4) == 0;
    }

    // A phi has one operand edge per incoming value, so this shows whether an operand was dropped
    // with its block or added twice.
    static uint32_t incoming_count(const lir_node *phi)
    {
        uint32_t n = 0;
        for (const lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u))
            n++;
        return n;
    }

    // The graphs are never evaluated here, so an add of bool type without operands is enough to
    // branch on.
    lir_node *condition(lir_block *b) { return node(b, CMPBE_OP_ADD, kBool32); }

    // The shape of the graph: per block its successors with their taken
    // flags, and the terminator value's opcode (or -1).
    std::vector<std::pair<std::vector<std::pair<lir_block *, uint32_t>>, int>> shape()
    {
        // Holds block pointers in graph order, so two shapes are equal only if the same blocks,
        // edges and flags remain. Phi operands are not part of it and need their own check.
        std::vector<std::pair<std::vector<std::pair<lir_block *, uint32_t>>, int>> out;
        for (cmpbep_graph_node *g = fn->cfg->graph->first_node; g != nullptr; g = g->next) {
            lir_block *b = reinterpret_cast<lir_block *>(g);
            lir_node *v = lir_block_get_terminator_value(b);
            out.emplace_back(succs(b), v == nullptr ? -1 : static_cast<int>(v->opcode));
        }
        return out;
    }
};

TEST_F(LirLegalizeCfg, ASingleBlockOnlyGetsItsNumberAndDominators)
{
    returns(entry, constant(entry, 3));
    // A stale number, to show that the pass assigns one even when there is no edge to change.
    entry->po_number = 7;
    ASSERT_TRUE(run("legalize_cfg"));
    EXPECT_EQ(fn->cfg->block_count, 1u);
    EXPECT_EQ(entry->po_number, 0);
    EXPECT_TRUE(succs(entry).empty());
    // The entry block is the root of the dominator tree and counts as its own immediate dominator.
    EXPECT_EQ(entry->idom, entry);
    EXPECT_EQ(fn->dominators_valid, 1u);
}

TEST_F(LirLegalizeCfg, AFunctionWithoutBlocksPasses)
{
    returns(entry, constant(entry, 3));
    // This function has no entry block to start a walk from, so the pass has to step over it and
    // still handle fn.
    lir_function *declared = add_function("declared");
    ASSERT_NE(declared, nullptr);
    ASSERT_EQ(declared->cfg->entry, nullptr);
    ASSERT_TRUE(run("legalize_cfg"));
    EXPECT_EQ(declared->cfg->block_count, 0u);
}

TEST_F(LirLegalizeCfg, UnreachableBlocksGoWithThePhiOperandsTheyFed)
{
    lir_block *exit = block();
    lir_block *dead = block();
    // Gives dead a predecessor of its own, so dead can only be recognised by not being reachable
    // from the entry, not by lacking incoming edges.
    lir_block *dead_pred = block();
    terminate(entry, nullptr, exit);
    terminate(dead_pred, nullptr, dead);
    terminate(dead, nullptr, exit);
    lir_node *from_entry = constant(entry, 1);
    lir_node *from_dead = node(dead);
    use(from_dead, 0, constant(dead, 2));
    lir_node *p = phi_of(exit, kI32, {{from_entry, entry}, {from_dead, dead}});
    returns(exit, p);
    ASSERT_TRUE(run("legalize_cfg"));
    EXPECT_FALSE(in_function(dead));
    EXPECT_FALSE(in_function(dead_pred));
    EXPECT_TRUE(in_function(exit));
    EXPECT_EQ(fn->cfg->block_count, 2u);
    EXPECT_EQ(incoming_count(p), 1u);
    // The operand is looked up by edge: the one from the entry must keep its value when its
    // neighbour is removed.
    EXPECT_EQ(incoming_over(p, first_succ(entry)), from_entry);
    EXPECT_EQ(exit->po_number, 0);
    EXPECT_EQ(entry->po_number, 1);
}

TEST_F(LirLegalizeCfg, AnUnreachableExitStaysAndAnEndlessSelfLoopReachesIt)
{
    lir_block *spin = block();
    lir_block *exit = block();
    terminate(entry, nullptr, spin);
    terminate(spin, nullptr, spin);
    // Nothing leads to the exit yet, so its phi starts without operands. The edge the pass adds
    // must bring the first one.
    lir_node *exit_phi = lir_node_new_phi(&context, exit, kI32);
    ASSERT_NE(exit_phi, nullptr);
    returns(exit, exit_phi);
    ASSERT_TRUE(run("legalize_cfg"));
    ASSERT_TRUE(in_function(exit));
    // The self-loop is a latch: true goes round again, false to the exit.
    EXPECT_TRUE(is_constant_true(lir_block_get_terminator_value(spin)));
    EXPECT_EQ(succs(spin), (std::vector<std::pair<lir_block *, uint32_t>>{{exit, 0}, {spin, 1}}));
    lir_node *undef = incoming_over(exit_phi, lir_block_find_edge(spin, exit));
    ASSERT_NE(undef, nullptr);
    EXPECT_EQ(undef->opcode, CMPBE_OP_UNDEF);
    // A phi operand has to be available at the end of the block its edge comes from, so the undef
    // belongs in spin and not in the exit.
    EXPECT_EQ(undef->block, spin);
    EXPECT_EQ(exit->idom, spin);
}

TEST_F(LirLegalizeCfg, APlainJumpLatchBranchesOnTrueAndASecondRunChangesNothing)
{
    lir_block *header = block();
    lir_block *latch = block();
    lir_block *exit = block();
    terminate(entry, nullptr, header);
    terminate(header, condition(header), latch, exit);
    terminate(latch, nullptr, header);
    lir_node *exit_phi = phi_of(exit, kI32, {{constant(header, 5), header}});
    returns(exit, exit_phi);
    ASSERT_TRUE(run("legalize_cfg"));
    EXPECT_TRUE(is_constant_true(lir_block_get_terminator_value(latch)));
    // The kind stays a jump although the latch now has two successors; the terminator value is
    // what makes it conditional.
    EXPECT_EQ(latch->term_kind, CMPBE_TERM_KIND_JUMP);
    EXPECT_EQ(succs(latch), (std::vector<std::pair<lir_block *, uint32_t>>{{exit, 0}, {header, 1}}));
    lir_node *undef = incoming_over(exit_phi, lir_block_find_edge(latch, exit));
    ASSERT_NE(undef, nullptr);
    EXPECT_EQ(undef->opcode, CMPBE_OP_UNDEF);
    EXPECT_EQ(incoming_count(exit_phi), 2u);
    // Numbers are current: every block has one, the exit the lowest.
    EXPECT_EQ(exit->po_number, 0);
    // Four blocks take the numbers 0 to 3, and the entry is finished last in post-order.
    EXPECT_EQ(entry->po_number, 3);

    // After the first run the latch already has a forward successor, the exit, so a second run has
    // no reason to add another edge.
    auto before = shape();
    uint32_t blocks = fn->cfg->block_count;
    ASSERT_TRUE(run("legalize_cfg"));
    EXPECT_EQ(shape(), before);
    EXPECT_EQ(fn->cfg->block_count, blocks);
    // The shape does not cover phis, so this is the check that no second undef was added for the
    // same edge.
    EXPECT_EQ(incoming_count(exit_phi), 2u);
}

TEST_F(LirLegalizeCfg, AConditionalLatchOverTwoBackEdgesGetsABridge)
{
    // outer -> inner -> latch; latch goes back to inner or to outer; the
    // exit hangs off outer.
    lir_block *outer = block();
    lir_block *inner = block();
    lir_block *latch = block();
    lir_block *exit = block();
    terminate(entry, nullptr, outer);
    terminate(outer, condition(outer), inner, exit);
    terminate(inner, nullptr, latch);
    lir_node *cond = condition(latch);
    // Both successors are back edges, so this two-way branch has no free side for an edge to the
    // exit.
    terminate(latch, cond, inner, outer);
    lir_node *v = constant(entry, 9);
    lir_node *outer_phi = phi_of(outer, kI32, {{v, entry}, {v, latch}});
    lir_node *inner_phi = phi_of(inner, kI32, {{v, outer}, {outer_phi, latch}});
    // The branch reads the phis, so that the sweep after the pass keeps them.
    use(cond, 0, inner_phi);
    returns(exit, constant(exit, 0));
    // The not-taken successor (outer) is the first edge.
    lir_block *first_target = reinterpret_cast<lir_block *>(first_succ(latch)->header.ends[1]);
    ASSERT_EQ(first_target, outer);
    ASSERT_TRUE(run("legalize_cfg"));
    // The five blocks built above plus the bridge.
    EXPECT_EQ(fn->cfg->block_count, 6u);
    // The latch keeps its own condition; only the place its false side leads to has changed.
    EXPECT_EQ(lir_block_get_terminator_value(latch), cond);
    lir_block *bridge = reinterpret_cast<lir_block *>(first_succ(latch)->header.ends[1]);
    ASSERT_NE(bridge, outer);
    EXPECT_TRUE(is_constant_true(lir_block_get_terminator_value(bridge)));
    EXPECT_EQ(succs(bridge), (std::vector<std::pair<lir_block *, uint32_t>>{{exit, 0}, {outer, 1}}));
    // The outer phi's value from the latch now comes over the bridge.
    EXPECT_EQ(incoming_over(outer_phi, lir_block_find_edge(bridge, outer)), v);
    EXPECT_EQ(incoming_over(outer_phi, lir_block_find_edge(latch, outer)), nullptr);
    // The taken edge to inner is not rerouted, so the phi there keeps its operand from the latch.
    EXPECT_EQ(incoming_over(inner_phi, lir_block_find_edge(latch, inner)), outer_phi);
}

TEST_F(LirLegalizeCfg, ABranchWithOneForwardSuccessorIsLeftAlone)
{
    lir_block *header = block();
    lir_block *body = block();
    lir_block *exit = block();
    terminate(entry, nullptr, header);
    terminate(header, nullptr, body);
    // The false side already leads forward to the exit, so neither an extra edge nor a bridge is
    // needed.
    lir_node *cond = condition(body);
    terminate(body, cond, header, exit);
    returns(exit, constant(exit, 0));
    auto before = shape();
    ASSERT_TRUE(run("legalize_cfg"));
    EXPECT_EQ(shape(), before);
    EXPECT_EQ(lir_block_get_terminator_value(body), cond);
    EXPECT_EQ(fn->cfg->block_count, 4u);
}

} // namespace
