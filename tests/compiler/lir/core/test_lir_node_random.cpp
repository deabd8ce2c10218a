// Random sequences of node operations must keep every invariant of the node
// lists, edges, unused list and record counters.

#include "tests/compiler/lir/lir_test_ir.h"

#include <algorithm>
#include <map>
#include <random>

namespace {

using lir_test::check_invariants;
using lir_test::IrTest;

// Runs random node operations on one function and keeps its own record of what they should leave
// behind: the live nodes, a rank for each and the number of terminator holders. The checks compare
// the module's counters with that record.
class LirNodeRandom : public IrTest {
  protected:
    static constexpr uint32_t BLOCKS = 4;

    void SetUp() override
    {
        IrTest::SetUp();
        blocks.push_back(entry);
        for (uint32_t i = 1; i < BLOCKS; i++)
            blocks.push_back(block());
        // Each ordered pair of blocks gets an edge, self-loops included, 16 in all. A phi can then
        // take an incoming value from whichever block the random choice names as its predecessor.
        for (lir_block *a : blocks)
            for (lir_block *b : blocks)
                ASSERT_NE(lir_cfg_add_edge(fn->cfg, a, b, 0), nullptr);
        callee = new_function("callee");
    }

    // Data and ordering edges only run from a lower rank to a higher one, so
    // the graph outside the phis stays acyclic as real IR is.
    double rank(lir_node *n) { return ranks.at(n); }

    lir_node *fresh(lir_block *b, uint32_t opcode)
    {
        lir_node *n = opcode == CMPBE_OP_PHI ? phi(b) : node(b, opcode);
        // Creating the node does not register the call, so the count is raised here. Otherwise
        // turning a pinned call into an undef would take off a call that was never counted.
        if (opcode == CMPBE_OP_CALL) {
            n->payload.call.function = callee;
            callee->call_count++;
        }
        // A recycled record has the address of a destroyed node. Assigning, not inserting,
        // replaces the rank left over from that node.
        ranks[n] = next_rank++;
        return n;
    }

    // The list must be rebuilt after each step, because a step may destroy nodes and pick would
    // then return freed records. Terminator holders are in no block list and so are never picked.
    void collect()
    {
        live.clear();
        for (lir_block *b : blocks)
            for (lir_node *n = b->first_node; n != nullptr; n = n->next)
                live.push_back(n);
    }

    lir_node *pick(std::mt19937 &rng) { return live.empty() ? nullptr : live[rng() % live.size()]; }

    // A node of the live set below the given rank, other than a phi when a
    // phi would not do.
    lir_node *pick_below(std::mt19937 &rng, double limit, bool phi_ok)
    {
        // The search gives up after 16 random tries, so null does not prove that no such node
        // exists. Callers then skip the operation.
        for (int tries = 0; tries < 16; tries++) {
            lir_node *n = pick(rng);
            if (n != nullptr && rank(n) < limit && (phi_ok || n->opcode != CMPBE_OP_PHI))
                return n;
        }
        return nullptr;
    }

    void check_counters()
    {
        uint64_t on_free = 0;
        const lir_node *prev = nullptr;
        // Free records are chained through the same next and prev fields that link nodes in a
        // block. Both directions and the tail are checked.
        for (const lir_node *n = module->free_head; n != nullptr; n = n->next) {
            ASSERT_EQ(n->prev, prev);
            on_free++;
            prev = n;
        }
        ASSERT_EQ(module->free_tail, prev);
        EXPECT_EQ(on_free, module->nodes_free);
        uint64_t in_lists = 0;
        for (lir_block *b : blocks)
            in_lists += b->node_count;
        // Each allocated record must be in exactly one place: a block's list, a terminator holder
        // or the free list. A leaked record makes the left side larger, one counted twice the
        // right side.
        EXPECT_EQ(module->nodes_allocated, in_lists + holders + module->nodes_free);
    }

    void step(std::mt19937 &rng)
    {
        static const uint32_t opcodes[] = {CMPBE_OP_ADD,          CMPBE_OP_ICMP, CMPBE_OP_STORE, CMPBE_OP_LOAD_U,
                                           CMPBE_OP_INPUT_LOAD_F, CMPBE_OP_CALL, CMPBE_OP_PHI,   CMPBE_OP_FMUL};
        lir_block *b = blocks[rng() % BLOCKS];
        lir_node *n = pick(rng);
        switch (rng() % 16) {
        case 0:
        case 1:
        case 2:
            fresh(b, opcodes[rng() % 8]);
            break;
        case 3:
        case 4: {
            // A new operand: values of lower rank only.
            if (n == nullptr || n->opcode == CMPBE_OP_PHI)
                break;
            // The operand ranks below n, so this edge cannot close a cycle.
            lir_node *v = pick_below(rng, rank(n), false);
            if (v != nullptr) {
                // The operand count serves as the next index: a node with operands 0 and 1 gets
                // index 2. Indices therefore stay without holes, and the next case can choose one
                // below the count.
                ASSERT_TRUE(lir_node_add_operand(n, lir_node_num_operands(n), v));
            }
            break;
        }
        case 5: {
            if (n == nullptr || n->opcode == CMPBE_OP_PHI || lir_node_num_operands(n) == 0)
                break;
            lir_node *v = pick_below(rng, rank(n), false);
            if (v != nullptr)
                lir_node_set_operand(n, rng() % lir_node_num_operands(n), v);
            break;
        }
        case 6: {
            if (n == nullptr || n->opcode != CMPBE_OP_PHI)
                break;
            // No rank limit applies here, as a phi may take a value from a later node or even from
            // itself.
            lir_node *v = pick(rng);
            ASSERT_NE(lir_phi_add_incoming(&context, n->block, n, v, blocks[rng() % BLOCKS]), nullptr);
            break;
        }
        case 7: {
            if (n == nullptr || n->opcode == CMPBE_OP_PHI)
                break;
            lir_node *before = pick_below(rng, rank(n), false);
            if (before != nullptr) {
                ASSERT_NE(lir_node_add_order_edge(fn, before, n), nullptr);
            }
            break;
        }
        case 8:
            if (n != nullptr && n->opcode != CMPBE_OP_PHI)
                lir_node_pin_to_block_end(n, rng() % 2 ? n->block : b);
            break;
        case 9: {
            // A new node takes n's place in the order; its rank sits between
            // n's and its successors' so that the copied edges keep the ranks
            // increasing.
            if (n == nullptr || n->opcode == CMPBE_OP_PHI)
                break;
            double above = rank(n) + 1;
            for (lir_use *e = lir_node_first_order_succ(n); e != nullptr; e = lir_use_next_out(e))
                above = std::min(above, rank(lir_use_target(e)));
            lir_node *heir = fresh(n->block, CMPBE_OP_STORE);
            // If n has rank 5 and no successor, above is 6 and the heir gets 5.5. If a successor
            // already has 5.5, the heir gets 5.25. Either way it ranks above n's predecessors and
            // below n's successors.
            ranks[heir] = (rank(n) + above) / 2;
            ASSERT_TRUE(lir_node_inherit_ordering(n, heir));
            break;
        }
        case 10: {
            if (n == nullptr || n->opcode == CMPBE_OP_PHI)
                break;
            // Users of n, other than phis, rank above n and so above a replacement that ranks
            // below n. Moving the uses keeps the ranks increasing.
            lir_node *repl = pick_below(rng, rank(n), true);
            if (repl != nullptr)
                lir_node_replace_uses(n, repl);
            break;
        }
        case 11:
            if (n != nullptr)
                lir_node_make_undef(n);
            break;
        case 12:
            if (n != nullptr && n->opcode != CMPBE_OP_PHI && rng() % 2) {
                lir_node *c = lir_node_clone(n);
                ASSERT_NE(c, nullptr);
                // The newest rank is above those of all the operands the clone shares with n. A
                // cloned call needs no count here, since cloning raises it itself.
                ranks[c] = next_rank++;
            } else if (n != nullptr && n->opcode != CMPBE_OP_PHI) {
                // Moves the primitives allow: later after a later anchor,
                // earlier before an earlier one.
                lir_node *anchor = pick(rng);
                // The anchor must share n's block, since order keys are compared next. It can be n
                // itself, which then takes the second branch.
                if (anchor == nullptr || anchor->block != n->block || anchor->opcode == CMPBE_OP_PHI)
                    break;
                if (anchor->order_key > n->order_key)
                    lir_node_move_after(anchor, n);
                else
                    lir_node_move_before(anchor, n);
            }
            break;
        case 13:
            if (n != nullptr && n->opcode != CMPBE_OP_PHI)
                lir_node_move_to_block_end(n, rng() % 2 ? n->block : b);
            break;
        case 14: {
            lir_node *v = rng() % 4 ? n : nullptr;
            ASSERT_TRUE(lir_block_set_terminator_value(b, v));
            EXPECT_EQ(lir_block_get_terminator_value(b), v);
            // The total only grows. A holder that is replaced or cleared remains counted, so
            // check_counters expects its record not to return to the free list.
            holders += v != nullptr;
            break;
        }
        case 15:
            if (rng() % 4 == 0) {
                ASSERT_TRUE(lir_function_remove_unused_nodes(fn));
                EXPECT_EQ(fn->unused_head, nullptr);
            } else if (n != nullptr && lir_node_first_use(n) == nullptr) {
                // What a pass does before destroying a node itself.
                while (lir_use *e = lir_node_first_operand_edge(n))
                    lir_use_remove(e);
                // Bridging must come before the destroy, while the edges to the neighbours still
                // exist.
                if (lir_node_is_pinned(n)) {
                    ASSERT_TRUE(lir_node_bridge_ordering(n));
                }
                lir_node_destroy(n);
            }
            break;
        }
        collect();
    }

    std::vector<lir_block *> blocks;
    std::vector<lir_node *> live;
    std::map<lir_node *, double> ranks;
    double next_rank = 1;
    uint64_t holders = 0;
    lir_function *callee = nullptr;
};

TEST_F(LirNodeRandom, SequencesKeepEveryInvariant)
{
    // The function is not rebuilt between seeds, so each sequence starts from the nodes that the
    // sweep of the previous one left.
    for (uint32_t seed = 1; seed <= 16; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        for (uint32_t i = 0; i < 3000; i++) {
            step(rng);
            // A failed ASSERT inside step only returns from step, so the loop has to ask for it
            // and stop.
            if (HasFatalFailure())
                return;
            // The full check runs at steps 0, 50, 100 and so on. The last step, 2999, is not a
            // multiple of 50 and is named separately.
            if (i % 50 == 0 || i == 2999) {
                check_invariants(fn);
                check_counters();
                if (HasFailure())
                    return;
            }
        }
        ASSERT_TRUE(lir_function_remove_unused_nodes(fn));
        // The sweep has just freed nodes that live still points to, so the list is rebuilt before
        // the loop below reads it.
        collect();
        check_invariants(fn);
        check_counters();
        // Whatever is left is pinned or used.
        for (lir_node *n : live)
            EXPECT_TRUE(lir_node_first_use(n) != nullptr || lir_node_is_pinned(n));
        if (HasFailure())
            return;
    }
}

} // namespace
