// The dead-code passes: remove_dead_code narrows every node to the lanes
// the function's effects demand, drops the stores into private allocas
// nobody reads back and the dead phis and dead removable side effects;
// remove_undefs drops output and memory writes of undefined values.
// Unpinned nodes are left to the runner's sweep once they lose their uses.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "compiler/lir/passes/vexa_lir_dce.h"

namespace {

// Both ends of the range count. It tests numeric opcode order, so any opcode whose value lies
// between the two bounds is matched as well.
bool lirp_dce_in(uint32_t opcode, uint32_t low, uint32_t high)
{
    return opcode >= low && opcode <= high;
}

// Effects the program is made of, pinned or not otherwise needed: their
// operands are demanded whole.
bool lirp_dce_is_root(const lir_node *node)
{
    // Pinning comes first: an unpinned node is never a root here, whatever its opcode, and stays
    // alive only through demand from its users.
    if (!lir_node_is_pinned(node))
        return false;
    // Removable reads and tile reads are left out, so a pinned load gets a mask only when some
    // user needs its value. The dead-store test and the removal at the end of a narrowing round
    // both rely on that zero mask.
    if (lir_op_is_memory_access(node) && !lir_op_is_removable_read(node) && !lir_op_is_tile_read(node))
        return true;
    uint32_t op = node->opcode;
    return op == CMPBE_OP_TILE_WRITE || op == CMPBE_OP_CALL ||
           lirp_dce_in(op, CMPBE_OP_EFFECT_27, CMPBE_OP_EFFECT_29) ||
           lirp_dce_in(op, CMPBE_OP_ATEST, CMPBE_OP_EFFECT_70);
}

// Raises the node's demand to its full mask and hands what is new to its
// operands.
bool lirp_dce_demand_all(lir_dce_walk *walk, lir_node *node)
{
    // A node that is already fully demanded is skipped, since its operands received their share
    // when its mask grew. With four lanes, an old mask of 0x1 grows to 0xF and is propagated
    // again, while an old mask of 0xF costs nothing.
    uint32_t old = lir_dce_get_mask(node);
    uint32_t grown = old | lir_dce_full_mask(node);
    if (grown == old)
        return true;
    // The mask is stored before propagating, because lir_dce_propagate works from the demand
    // recorded on the node itself.
    lir_dce_set_mask(node, grown);
    return lir_dce_propagate(node, walk);
}

// Clears every mask, then demands the roots of every block in reverse
// post-order; the nodes of skipped (when given) are no roots.
bool lirp_dce_mark_roots(lir_pass_state *state, lir_dce_walk *walk, const cmpbep_ptr_set *skipped)
{
    lir_function *function = state->function;
    // Marking only ever adds lanes, so demand left over from an earlier run would keep dead nodes
    // alive unless it is cleared first.
    if (!lir_dce_reset_function(state->context, walk, function))
        return false;
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(state->scratch_pool, function, &iter))
        return false;
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter)) {
        lir_node *term = lir_block_get_terminator_value(block);
        if (term != nullptr && !lirp_dce_demand_all(walk, term))
            return false;
        // Phis are deliberately not demanded in this loop or the next. A phi that no live user
        // reaches keeps mask 0, which is how the narrowing round recognises it as dead.
        for (lir_node_entry *e = block->cdeps; e != nullptr; e = e->next)
            if (!lirp_dce_demand_all(walk, e->node))
                return false;
        for (lir_node *n = block->first_node; n != nullptr; n = n->next) {
            if (!lirp_dce_is_root(n) || (skipped != nullptr && cmpbep_ptr_set_contains(skipped, n)))
                continue;
            if (!lirp_dce_demand_all(walk, n))
                return false;
        }
    }
    return true;
}

// Stores into an alloca whose address stays in view and whose loads are
// all dead go, although they are side effects.
bool lirp_dce_remove_dead_stores(lir_pass_state *state, lir_dce_walk *walk)
{
    lir_function *function = state->function;
    // Snapshot: the walk below must not see the set change under it.
    cmpbep_ptr_array allocas;
    if (!cmpbep_ptr_array_init(&allocas, state->scratch_pool, 8))
        return false;
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &function->allocas);
    for (void *a = cmpbep_ptr_set_iter_next(&it); a != nullptr; a = cmpbep_ptr_set_iter_next(&it))
        if (!cmpbep_ptr_array_push(&allocas, a))
            return false;
    // Each alloca gets a marking of its own with its stores left out of the roots. A counter that
    // is loaded, incremented and stored back is then seen as dead: its load feeds only a skipped
    // store, so no demand arrives there. Stores removed for one alloca no longer act as roots when
    // the next is examined.
    for (uint32_t i = 0; i < allocas.count; i++) {
        lir_node *alloca = static_cast<lir_node *>(allocas.items[i]);
        cmpbep_ptr_set loads, stores;
        cmpbep_ptr_set_init(&loads, state->scratch_pool);
        cmpbep_ptr_set_init(&stores, state->scratch_pool);
        bool escapes = false;
        if (!lir_dce_collect_alloca_accesses(alloca, &escapes, &loads, &stores))
            return false;
        // An escaping address may be read through paths the two sets don't cover, so its stores
        // must stay. Without stores there is nothing to remove and the costly marking is avoided.
        if (escapes || cmpbep_ptr_set_count(&stores) == 0)
            continue;
        if (!lirp_dce_mark_roots(state, walk, &stores))
            return false;
        bool read = false;
        cmpbep_ptr_set_iter li;
        cmpbep_ptr_set_iter_init(&li, &loads);
        // One demanded lane in one load is enough to keep all the stores; they are not matched to
        // individual loads.
        for (void *l = cmpbep_ptr_set_iter_next(&li); l != nullptr && !read; l = cmpbep_ptr_set_iter_next(&li))
            read = lir_dce_get_mask(static_cast<lir_node *>(l)) != 0;
        if (read)
            continue;
        cmpbep_ptr_set_iter si;
        cmpbep_ptr_set_iter_init(&si, &stores);
        for (void *s = cmpbep_ptr_set_iter_next(&si); s != nullptr; s = cmpbep_ptr_set_iter_next(&si)) {
            lir_node *store = static_cast<lir_node *>(s);
            // Ordering edges must be handed on while the store still has them. Otherwise the
            // effects before and after it would lose their relative order once it becomes
            // undefined.
            if (!lir_node_bridge_ordering(store))
                return false;
            lir_node_make_undef(store);
        }
    }
    return true;
}

// One narrowing round over the blocks; *changed tells whether anything was
// rebuilt or removed.
bool lirp_dce_narrow_round(lir_pass_state *state, lir_dce_walk *walk, uint32_t visited, uint32_t recorded,
                           bool *changed)
{
    lir_context *context = state->context;
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(state->scratch_pool, state->function, &iter))
        return false;
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter)) {
        lir_node *term = lir_block_get_terminator_value(block);
        if (term != nullptr) {
            lir_node *n = lir_dce_narrow_node(context, walk, visited, recorded, term, changed);
            if (n == nullptr)
                return false;
            // The terminator value is read again and set only when it differs, so an unchanged
            // block is not touched.
            if (n != lir_block_get_terminator_value(block) && !lir_block_set_terminator_value(block, n))
                return false;
        }
        for (lir_node_entry *e = block->cdeps; e != nullptr; e = e->next) {
            lir_node *n = lir_dce_narrow_node(context, walk, visited, recorded, e->node, changed);
            if (n == nullptr)
                return false;
            e->node = n;
        }
        // The dead phis leave the list as they become undefined.
        cmpbep_ptr_array dead;
        if (!cmpbep_ptr_array_init(&dead, state->scratch_pool, 8))
            return false;
        // Dead phis are gathered first and changed in a second loop, because making one undefined
        // unlinks it from the list being walked here.
        for (lir_node_entry *e = block->phis; e != nullptr; e = e->next)
            if (lir_dce_get_mask(e->node) == 0 && !cmpbep_ptr_array_push(&dead, e->node))
                return false;
        for (uint32_t i = 0; i < dead.count; i++) {
            lir_node *phi = static_cast<lir_node *>(dead.items[i]);
            lir_node_make_undef(phi);
            // Users that are themselves undemanded may still refer to the phi, so it is folded to
            // a plain replacement value and they are moved to that.
            lir_node *simple = lir_simplify_and_fold_node(context, phi);
            if (simple == nullptr)
                return false;
            lir_node_replace_uses(phi, simple);
            *changed = true;
        }
        // Narrowing can add nodes to the block and removal takes effects out, so the loop runs
        // over a snapshot instead of the live list.
        lir_node_snapshot nodes;
        if (!lir_block_collect_nodes(state->scratch_pool, block, &nodes))
            return false;
        for (uint32_t i = 0; i < nodes.count; i++) {
            lir_node *n = nodes.nodes[i];
            if (!lir_node_is_pinned(n))
                continue;
            if (lir_dce_get_mask(n) != 0) {
                lir_node *r = lir_dce_narrow_node(context, walk, visited, recorded, n, changed);
                if (r == nullptr)
                    return false;
                // A pinned replacement performs the effect itself, so the old node has to become
                // undefined or the effect would be carried out twice.
                if (r != n && lir_node_is_pinned(r)) {
                    lir_node_replace_uses(n, r);
                    lir_node_make_undef(n);
                }
                continue;
            }
            // Nobody demands this node, yet it is pinned. Only effects whose loss is permitted go;
            // the others stay even with an empty mask.
            if (!lir_op_effect_is_removable(n))
                continue;
            if (!lir_node_bridge_ordering(n))
                return false;
            lir_node_make_undef(n);
            *changed = true;
        }
    }
    return true;
}

bool lirp_in_list(uint32_t opcode, const uint32_t *list, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        if (list[i] == opcode)
            return true;
    return false;
}

} // namespace

// Returns 1 on success and 0 on failure. Dead stores go first, which can leave the values they
// stored without users; the rounds then repeat until one changes nothing, because each removal or
// narrowing may shrink the demand on other nodes.
int lir_pass_remove_dead_code(lir_pass_state *state)
{
    lir_dce_walk walk;
    if (!lir_dce_walk_init(&walk, state->context, state->scratch_pool, state->function))
        return 0;
    if (!lirp_dce_remove_dead_stores(state, &walk))
        return 0;
    lir_function *function = state->function;
    bool changed = true;
    while (changed) {
        changed = false;
        // The masks left by the dead-store step or the previous round are stale, so every round
        // marks again, this time with all roots.
        if (!lirp_dce_mark_roots(state, &walk, nullptr))
            return 0;
        // Fresh marks for each round let nodes visited last time be visited again under their new
        // masks.
        uint32_t visited = cmpbep_graph_new_visit_mark(function->node_graph);
        uint32_t recorded = cmpbep_graph_new_visit_mark(function->node_graph);
        bool ok = visited != CMPBEP_GRAPH_NO_MARK && recorded != CMPBEP_GRAPH_NO_MARK &&
                  lirp_dce_narrow_round(state, &walk, visited, recorded, &changed);
        // The marks are given back before the result is tested, so a failed round does not keep
        // them. Each is checked separately because either request may have failed alone.
        if (recorded != CMPBEP_GRAPH_NO_MARK)
            cmpbep_graph_release_visit_mark(function->node_graph, recorded);
        if (visited != CMPBEP_GRAPH_NO_MARK)
            cmpbep_graph_release_visit_mark(function->node_graph, visited);
        if (!ok)
            return 0;
    }
    return 1;
}

// A single pass without repetition. Only a value operand that is itself an undefined node counts;
// a vector with some undefined lanes keeps its write. Returns 0 only when an iterator, a snapshot
// or the bridging fails.
int lir_pass_remove_undefs(lir_pass_state *state)
{
    // Output writes go with their ordering edges; memory writes hand theirs
    // on first.
    static const uint32_t kOutputs[] = {CMPBE_OP_COLOR_WRITE, CMPBE_OP_EFFECT_68, CMPBE_OP_COLOR_WRITE_INT};
    static const uint32_t kValueAt1[] = {CMPBE_OP_OUTPUT_STORE_F, CMPBE_OP_OUTPUT_STORE_S, CMPBE_OP_OUTPUT_STORE_U};
    static const uint32_t kValueAt2[] = {CMPBE_OP_OUTPUT_STORE_INDEXED_F, CMPBE_OP_OUTPUT_STORE_INDEXED_S,
                                         CMPBE_OP_OUTPUT_STORE_INDEXED_U};
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(state->scratch_pool, state->function, &iter))
        return 0;
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter)) {
        lir_node_snapshot nodes;
        if (!lir_block_collect_nodes(state->scratch_pool, block, &nodes))
            return 0;
        for (uint32_t i = 0; i < nodes.count; i++) {
            lir_node *n = nodes.nodes[i];
            uint32_t op = n->opcode;
            bool output = lirp_in_list(op, kOutputs, 3);
            // Picks the operand holding the written value: 0 for the output writes, 1 for the
            // plain stores, 2 for the indexed ones, and ~0u for opcodes that are not handled. An
            // indexed store therefore needs at least three operands to pass the count check below.
            uint32_t index = output ? 0 : lirp_in_list(op, kValueAt1, 3) ? 1 : lirp_in_list(op, kValueAt2, 3) ? 2 : ~0u;
            if (index == ~0u || lir_node_num_operands(n) <= index)
                continue;
            lir_node *value = lir_node_get_operand(n, index);
            if (value == nullptr || value->opcode != CMPBE_OP_UNDEF)
                continue;
            if (!output && !lir_node_bridge_ordering(n))
                return 0;
            lir_node_make_undef(n);
        }
    }
    return 1;
}
