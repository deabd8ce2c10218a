/*
 * Sets up a small compile context by hand and walks the resulting lists and graphs to check them.
 * The base fixture builds pool, module, function and entry block in that order, because each step
 * needs the ones before it; the derived one adds a target and the module's tables. Tests add
 * blocks, nodes and operands through the fixture's helpers, then pass the function to
 * check_invariants, or to check_ssa once its dominators are current. The free functions follow the
 * CFG's edge chains, where index 0 is the side an edge leaves and index 1 the side it enters.
 */
#ifndef LIR_TEST_IR_H
#define LIR_TEST_IR_H

// A compile context with a module and one function for the IR core's tests,
// and a checker of the block, edge and unused-list invariants.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_nodep.h"
#include "compiler/lir/vexa_lir.h"

namespace lir_test {

// Also the value a fixture puts back into allocator.alloc after swapping in an allocation function
// that runs out.
inline void *test_alloc(uint32_t size)
{
    return malloc(size);
}

inline void test_free(void *p)
{
    free(p);
}

// The null checks in the helpers that return a pointer are EXPECTs, because a fatal gtest
// assertion needs a void function. After a failure such a helper still returns the null pointer.
class IrTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cmpbep_allocator_init(&allocator, test_alloc, test_free);
        ASSERT_EQ(cmpbep_pool_init(&pool, 0, &allocator), 1);
        context.pool = &pool;
        module = static_cast<lir_module *>(cmpbep_pool_alloc(&pool, sizeof(lir_module)));
        ASSERT_NE(module, nullptr);
        module->context = &context;
        module->call_graph = cmpbep_graph_new(&pool, nullptr, nullptr, 0, 0, 1);
        ASSERT_NE(module->call_graph, nullptr);
        // Set before the first function is made, since lir_function_new receives only the context
        // and no module.
        context.module = module;
        fn = new_function("f");
        ASSERT_NE(fn, nullptr);
        entry = block();
    }

    // The module and its call graph come from the pool, so destroying it releases them without
    // separate frees.
    void TearDown() override { cmpbep_pool_destroy(&pool); }

    lir_function *new_function(const char *name) { return lir_function_new(&context, 0, nullptr, name, 1, 0, nullptr); }

    // Without an argument the block goes into the fixture's own function, which must exist by
    // then.
    lir_block *block(lir_function *f = nullptr)
    {
        lir_block *b = lir_block_new(&context, f != nullptr ? f : fn);
        EXPECT_NE(b, nullptr);
        return b;
    }

    // The default type is the one phi() uses, so default nodes can serve as phi values without a
    // type mismatch.
    lir_node *node(lir_block *b, uint32_t opcode = CMPBE_OP_ADD, lir_type type = lir_type_make(2, 2, 1))
    {
        lir_node *n = lir_node_new(b, opcode, type);
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *phi(lir_block *b)
    {
        lir_node *n = lir_node_new_phi(&context, b, lir_type_make(2, 2, 1));
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The caller picks the index; check_invariants later expects a non-phi node's indices to run
    // from 0 without a hole. A failed assertion leaves only this helper, and the test body goes
    // on.
    void use(lir_node *user, uint32_t index, lir_node *value) { ASSERT_TRUE(lir_node_add_operand(user, index, value)); }

    // The nodes of a block in list order, as the letters of a name map.
    static std::vector<lir_node *> order(const lir_block *b)
    {
        std::vector<lir_node *> out;
        for (lir_node *n = b->first_node; n != nullptr; n = n->next)
            out.push_back(n);
        return out;
    }

    static std::vector<uint64_t> keys(const lir_block *b)
    {
        std::vector<uint64_t> out;
        for (lir_node *n = b->first_node; n != nullptr; n = n->next)
            out.push_back(n->order_key);
        return out;
    }

    // Follows unused_next, a chain of the function that is separate from the blocks' node lists,
    // so nodes of several blocks can appear in it.
    static std::vector<lir_node *> unused_list(const lir_function *f)
    {
        std::vector<lir_node *> out;
        for (lir_node *n = f->unused_head; n != nullptr; n = n->unused_next)
            out.push_back(n);
        return out;
    }

    static bool on_unused_list(const lir_function *f, const lir_node *node)
    {
        for (lir_node *n = f->unused_head; n != nullptr; n = n->unused_next)
            if (n == node)
                return true;
        return false;
    }

    // Searches the block's separate phi entries, not its node list; check_invariants requires the
    // two to agree.
    static bool in_phi_list(const lir_block *b, const lir_node *node)
    {
        for (lir_node_entry *e = b->phis; e != nullptr; e = e->next)
            if (e->node == node)
                return true;
        return false;
    }

    // Must outlive the pool set up with it. A derived fixture changes its alloc member while the
    // pool is in use to limit further chunks.
    cmpbep_allocator allocator;
    cmpbep_pool pool;
    lir_context context{};
    lir_module *module = nullptr;
    lir_function *fn = nullptr;
    lir_block *entry = nullptr;
};

// An IrTest whose context has a target with an options record and whose
// module has its metadata table and side-effect map, as compile contexts
// do.
class ModuleTest : public IrTest {
  protected:
    void SetUp() override
    {
        // The base goes first because the tables below are allocated from its pool and stored in
        // its module.
        IrTest::SetUp();
        target.kind = LIR_SHADER_FRAGMENT;
        target.options = &options;
        target.entry_point = 1;
        context.target = &target;
        module->target = &target;
        module->metadata = lir_metadata_new(&pool);
        module->last_side_effect = cmpbep_ptrdict_new(&pool);
        ASSERT_NE(module->metadata, nullptr);
        ASSERT_NE(module->last_side_effect, nullptr);
    }

    // Writes into the options record that the target points to, so a test can switch a feature
    // after SetUp.
    void set_feature(uint32_t index, bool on) { hwfeat_set_feature(options.gpu.features, index, on); }

    essl_compiler_options options{};
    lir_target target{};
};

// (target, taken) of every successor edge of a block in list order.
inline std::vector<std::pair<lir_block *, uint32_t>> succs(const lir_block *b)
{
    std::vector<std::pair<lir_block *, uint32_t>> out;
    // The outgoing chain: heads[1] starts it, next[1] continues it and ends[1] is the block
    // entered. The casts rely on the graph's header lying at the start of the LIR structure.
    for (cmpbep_graph_edge *e = b->cfg_edges.heads[1]; e != nullptr; e = e->next[1])
        out.emplace_back(reinterpret_cast<lir_block *>(e->ends[1]), reinterpret_cast<lir_cfg_edge *>(e)->taken);
    return out;
}

// Gives one entry per edge, so a predecessor that reaches the block over two edges appears twice.
inline std::vector<lir_block *> preds(const lir_block *b)
{
    std::vector<lir_block *> out;
    for (cmpbep_graph_edge *e = b->cfg_edges.heads[0]; e != nullptr; e = e->next[0])
        out.push_back(reinterpret_cast<lir_block *>(e->ends[0]));
    return out;
}

// NULL when the block has no successor edge.
inline lir_cfg_edge *first_succ(const lir_block *b)
{
    return reinterpret_cast<lir_cfg_edge *>(b->cfg_edges.heads[1]);
}

// The CFG edge of each incoming value of a phi, newest first.
inline std::vector<lir_cfg_edge *> incoming_edges(const lir_node *phi)
{
    std::vector<lir_cfg_edge *> out;
    for (const lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u))
        out.push_back(u->cfg_edge);
    return out;
}

// The value of a phi arriving over edge, or NULL.
inline lir_node *incoming_over(const lir_node *phi, const lir_cfg_edge *edge)
{
    for (const lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u))
        if (u->incoming != 0 && u->cfg_edge == edge)
            return lir_use_source(u);
    return nullptr;
}

// Every invariant of the node lists, edges and the unused list of a
// function; failures name what broke.
inline void check_invariants(const lir_function *f)
{
    // Collected before the blocks are walked, so that each node's unused_state can be compared
    // with its real membership.
    std::set<const lir_node *> listed;
    const lir_node *prev = nullptr;
    for (const lir_node *n = f->unused_head; n != nullptr; n = n->unused_next) {
        ASSERT_EQ(n->unused_prev, prev) << "unused list back link";
        // Fatal, so a list that loops back on itself ends the walk here.
        ASSERT_TRUE(listed.insert(n).second) << "node listed twice";
        EXPECT_EQ(n->unused_state, LIR_UNUSED_LISTED) << "listed node " << n->header.id << " not in state 2";
        prev = n;
    }
    // For an empty list prev is still null, so the tail must be null too.
    ASSERT_EQ(f->unused_tail, prev) << "unused list tail";

    for (const cmpbep_graph_node *g = f->cfg->graph->first_node; g != nullptr; g = g->next) {
        const lir_block *b = reinterpret_cast<const lir_block *>(g);
        uint32_t count = 0;
        bool past_phis = false;
        const lir_node *before = nullptr;
        std::set<const lir_node *> phis;
        for (const lir_node *n = b->first_node; n != nullptr; n = n->next) {
            count++;
            // A node under the wrong block, or a broken back link, stops the check, as the rest of
            // the list could not be trusted.
            ASSERT_EQ(n->block, b) << "node " << n->header.id << " lists under another block";
            ASSERT_EQ(n->prev, before) << "node list back link";
            if (n->opcode == CMPBE_OP_PHI) {
                EXPECT_FALSE(past_phis) << "phi " << n->header.id << " behind a non-phi";
                EXPECT_EQ(n->order_key, 0u) << "phi key";
                phis.insert(n);
            } else {
                // The first non-phi needs only a key above 0; later ones must exceed the node
                // before them. Keys 0, 0, 16, 32 pass with two leading phis, while 0, 16, 16 fails
                // at the last node.
                if (before != nullptr && before->opcode != CMPBE_OP_PHI) {
                    EXPECT_LT(before->order_key, n->order_key) << "keys not increasing at " << n->header.id;
                } else {
                    EXPECT_GT(n->order_key, 0u) << "non-phi with key 0";
                }
                past_phis = true;
            }
            EXPECT_EQ(n->unused_state == LIR_UNUSED_LISTED, listed.count(n) == 1)
                << "state " << n->unused_state << " and the list disagree on " << n->header.id;
            bool used = lir_node_first_use(n) != nullptr;
            if (used) {
                EXPECT_NE(n->unused_state, LIR_UNUSED_LISTED) << "used node " << n->header.id << " on unused list";
            } else if (n->unused_state != LIR_UNUSED_LISTED) {
                // Pinning takes a node off the list whatever its uses; only
                // losing a use lists a pinned removable node again.
                EXPECT_TRUE(lir_node_is_pinned(n)) << "unused node " << n->header.id << " off the list";
            }
            // Operand indices 0 to count - 1, once each; data and ordering
            // sources in the block come first.
            std::set<uint32_t> indices;
            for (const lir_use *e = lir_node_first_operand_edge(n); e != nullptr; e = lir_use_next_in(e)) {
                EXPECT_EQ(lir_use_target(e), n);
                if (n->opcode != CMPBE_OP_PHI) {
                    EXPECT_EQ(e->incoming, 0u);
                    EXPECT_TRUE(indices.insert(e->index).second) << "operand index twice";
                }
                const lir_node *v = lir_use_source(e);
                // Keys are compared only within one block. Phis are exempt as users because a loop
                // can bring them a value defined further down in the same block.
                if (v->block == b && n->opcode != CMPBE_OP_PHI && v->opcode != CMPBE_OP_PHI) {
                    EXPECT_LT(v->order_key, n->order_key)
                        << "operand " << v->header.id << " after its user " << n->header.id;
                }
            }
            if (n->opcode != CMPBE_OP_PHI && !indices.empty()) {
                // The set is sorted and free of duplicates, so its largest member plus one equals
                // its size only without gaps: {0, 1, 2} gives 3 and 3, {0, 2} gives 3 and 2.
                EXPECT_EQ(*indices.rbegin() + 1, indices.size()) << "operand indices have a hole";
            }
            for (const lir_use *e = lir_node_first_order_pred(n); e != nullptr; e = lir_use_next_in(e)) {
                const lir_node *p = lir_use_source(e);
                if (p->block == b) {
                    EXPECT_LT(p->order_key, n->order_key)
                        << "ordering predecessor " << p->header.id << " after " << n->header.id;
                }
            }
            before = n;
        }
        // After the walk this is the last node visited, or null for an empty block.
        EXPECT_EQ(b->last_node, before) << "last node";
        EXPECT_EQ(b->node_count, count) << "node count";
        std::set<const lir_node *> entries;
        for (const lir_node_entry *e = b->phis; e != nullptr; e = e->next)
            EXPECT_TRUE(entries.insert(e->node).second) << "phi listed twice";
        // Compared as sets, so the phi list may have another order than the node list.
        EXPECT_EQ(entries, phis) << "phi list differs from the block's phis";
    }
}

// SSA form over the CFG of a function whose dominators are current: every
// operand's block dominates its user's (a phi's value the block its edge
// leaves), every terminator value's block dominates the block, and every
// phi has exactly one value per incoming edge of its block and none over
// another edge.
inline void check_ssa(const lir_function *f)
{
    // Climbs the immediate dominators from b until it meets a or the root, whose idom is itself or
    // null. A block dominates itself, so operands from the user's own block pass; their order is
    // left to check_invariants.
    auto dominates = [](const lir_block *a, const lir_block *b) {
        for (const lir_block *x = b; x != nullptr; x = x->idom == x ? nullptr : x->idom)
            if (x == a)
                return true;
        return false;
    };
    for (const cmpbep_graph_node *g = f->cfg->graph->first_node; g != nullptr; g = g->next) {
        const lir_block *b = reinterpret_cast<const lir_block *>(g);
        // Blocks with a negative po_number are skipped, and a phi value arriving from such a block
        // is not tested for dominance either.
        if (b->po_number < 0)
            continue;
        // Holds edges instead of blocks, because two edges from the same predecessor each need
        // their own phi value.
        std::set<const lir_cfg_edge *> preds;
        for (const cmpbep_graph_edge *e = b->cfg_edges.heads[0]; e != nullptr; e = e->next[0])
            preds.insert(reinterpret_cast<const lir_cfg_edge *>(e));
        const lir_node *term = lir_block_get_terminator_value(b);
        if (term != nullptr) {
            EXPECT_TRUE(dominates(term->block, b))
                << "terminator value " << term->header.id << " of block " << b->header.id << " does not dominate it";
        }
        for (const lir_node *n = b->first_node; n != nullptr; n = n->next) {
            std::set<const lir_cfg_edge *> keyed;
            for (const lir_use *u = lir_node_first_operand_edge(n); u != nullptr; u = lir_use_next_in(u)) {
                const lir_node *v = lir_use_source(u);
                if (n->opcode == CMPBE_OP_PHI) {
                    EXPECT_TRUE(preds.count(u->cfg_edge) == 1)
                        << "phi " << n->header.id << " has a value over an edge that does not enter its block";
                    EXPECT_TRUE(keyed.insert(u->cfg_edge).second) << "phi " << n->header.id << " keyed twice";
                    // Only an edge known to enter this block is followed to its source; others
                    // were reported above.
                    if (preds.count(u->cfg_edge) == 1) {
                        const lir_block *from = reinterpret_cast<const lir_block *>(u->cfg_edge->header.ends[0]);
                        // The value must reach the end of the block the edge leaves, not the phi's
                        // block. In a loop, a value computed in the body dominates the source of
                        // the back edge but not the header that holds the phi.
                        EXPECT_TRUE(from->po_number < 0 || dominates(v->block, from))
                            << "phi value " << v->header.id << " does not dominate its edge";
                    }
                } else {
                    EXPECT_TRUE(dominates(v->block, b))
                        << "operand " << v->header.id << " does not dominate its user " << n->header.id;
                }
            }
            if (n->opcode == CMPBE_OP_PHI) {
                // Equality also catches a predecessor edge that brings no value, which the checks
                // per operand cannot see.
                EXPECT_EQ(keyed, preds) << "phi " << n->header.id << " does not match the predecessors";
            }
        }
    }
}

} // namespace lir_test

#endif
