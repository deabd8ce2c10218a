// One copy of a loop for the unroller: its blocks and nodes in dominator
// order, the copies' jumps and phi operands, the extra operands of the phis
// its exits reach; and the deletion of the original loop once the copies
// stand in for it.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/cfg/vexa_lir_loop.h"
#include "compiler/lir/core/vexa_lir_nodep.h"
#include "compiler/lir/passes/vexa_lir_loop_unroll.h"

namespace {

// Makes one copy of a loop per call, and removes the original once its copies are in place.
// Copying runs in passes that share one map from originals to copies: blocks with their nodes,
// then terminators, then the operands of inner phis, then extra operands for phis outside the
// loop. The order matters, because a jump needs its target's copy and a phi operand needs the
// copied edge it comes over. Phis of the copied header stay empty, for the caller to feed over the
// edges it creates. Every copy reads the original, so deletion has to come last.
lir_block *lirp_source(const cmpbep_graph_edge *e)
{
    return reinterpret_cast<lir_block *>(e->ends[0]);
}

// Mind the indices: ends[1] is an edge's target, while heads[1] and next[1] walk the edges that
// leave a block.
lir_block *lirp_target(const cmpbep_graph_edge *e)
{
    return reinterpret_cast<lir_block *>(e->ends[1]);
}

bool lirp_in(const cmpbep_ptr_set *blocks, const lir_block *block)
{
    return block != nullptr && cmpbep_ptr_set_contains(blocks, block) != 0;
}

bool lirp_map(cutils_ptrdict *map, const void *key, void *value)
{
    return cutils_ptrdict_insert(map, reinterpret_cast<uintptr_t>(key), value) == 0;
}

lir_node *lirp_mapped(void *map, lir_node *value)
{
    return lir_unroll_value(static_cast<const cutils_ptrdict *>(map), value);
}

// The successor edge from -> to with the taken flag; any edge from -> to
// when none has it.
lir_cfg_edge *lirp_edge(const lir_block *from, const lir_block *to, uint32_t taken)
{
    // Both sides of a branch may reach the same block with different phi values, so the flag has
    // to tell the two edges apart.
    for (cmpbep_graph_edge *e = from->cfg_edges.heads[1]; e != nullptr; e = e->next[1])
        if (lirp_target(e) == to && reinterpret_cast<lir_cfg_edge *>(e)->taken == taken)
            return reinterpret_cast<lir_cfg_edge *>(e);
    return lir_block_find_edge(from, to);
}

lir_node *lirp_copy_node(lir_context *context, cutils_ptrdict *map, lir_block *into, lir_node *node)
{
    lir_function *function = into->function;
    // A phi is made empty: its operands may come from blocks not copied yet, and each needs a
    // copied edge to come over.
    if (node->opcode == CMPBE_OP_PHI) {
        lir_node *phi = lir_node_new_phi(context, into, node->type);
        if (phi != nullptr)
            phi->flags |= node->flags & LIR_NODE_LANE_MASK;
        return phi;
    }
    lir_node *copy = lir_node_new(into, node->opcode, node->type);
    // Operands are mapped at once, so those made in the loop must already be in the map. A value
    // without a copy is used as it is, which is right for values from outside the loop.
    if (copy == nullptr || !lirp_copy_operands(node, copy, lirp_mapped, map))
        return nullptr;
    copy->flags |= node->flags & LIR_NODE_LANE_MASK;
    copy->payload = node->payload;
    if (lir_node_is_pinned(node)) {
        lir_node_pin_to_block_end(copy, into);
        // Order edges are rebuilt between copies, so a pinned copy keeps its place after the
        // copies of its order predecessors. A predecessor outside the loop is used directly.
        for (lir_use *e = lir_node_first_order_pred(node); e != nullptr; e = lir_use_next_in(e))
            if (lir_node_add_order_edge(function, lirp_mapped(map, lir_use_source(e)), copy) == nullptr)
                return nullptr;
    }
    return lirp_register_copy(function, copy) ? copy : nullptr;
}

// The copy's target of an edge of the original: the continuation for the
// header, the copy for another loop block, the target itself outside.
lir_block *lirp_copy_target(const cutils_ptrdict *map, const lir_loop *loop, const cmpbep_ptr_set *blocks,
                            lir_block *continuation, lir_block *target)
{
    // Must come before the set test, because the header is in the set too. Otherwise a back edge
    // would lead to this copy's own header, and the copy would be a loop of its own instead of a
    // link in the chain.
    if (target == loop->header)
        return continuation;
    if (lirp_in(blocks, target))
        return static_cast<lir_block *>(lir_unroll_image(map, target));
    return target;
}

bool lirp_copy_terminator(lir_context *context, const cutils_ptrdict *map, const lir_loop *loop,
                          const cmpbep_ptr_set *blocks, lir_block *continuation, lir_block *block)
{
    auto *copy = static_cast<lir_block *>(lir_unroll_image(map, block));
    lir_cfg_edge *taken = nullptr;
    lir_cfg_edge *other = nullptr;
    for (cmpbep_graph_edge *e = block->cfg_edges.heads[1]; e != nullptr; e = e->next[1]) {
        auto *edge = reinterpret_cast<lir_cfg_edge *>(e);
        if (edge->taken != 0 && taken == nullptr)
            taken = edge;
        else if (other == nullptr)
            other = edge;
    }
    lir_node *value = lir_block_get_terminator_value(block);
    // A branch needs its value and both edges. The taken target is passed first and the other
    // second, so the copy branches the same way as the original.
    if (value != nullptr && taken != nullptr && other != nullptr) {
        lir_block *t1 = lirp_copy_target(map, loop, blocks, continuation, lirp_target(&taken->header));
        lir_block *t0 = lirp_copy_target(map, loop, blocks, continuation, lirp_target(&other->header));
        return t1 != nullptr && t0 != nullptr &&
               lir_block_set_terminator(context, copy, CMPBE_TERM_KIND_JUMP, lir_unroll_value(map, value), t1, t0) !=
                   nullptr;
    }
    lir_cfg_edge *only = taken != nullptr ? taken : other;
    // A block without successors cannot be copied, and the whole copy fails.
    if (only == nullptr)
        return false;
    lir_block *t = lirp_copy_target(map, loop, blocks, continuation, lirp_target(&only->header));
    return t != nullptr &&
           lir_block_set_terminator(context, copy, CMPBE_TERM_KIND_JUMP, nullptr, t, nullptr) != nullptr;
}

// The phis of a block other than the header take the operands of the phis
// they copy, over the copied edges.
bool lirp_copy_phi_operands(const cutils_ptrdict *map, const cmpbep_ptr_set *blocks, lir_block *block)
{
    auto *copy = static_cast<lir_block *>(lir_unroll_image(map, block));
    for (lir_node_entry *p = block->phis; p != nullptr; p = p->next) {
        auto *phi = static_cast<lir_node *>(lir_unroll_image(map, p->node));
        if (phi == nullptr)
            return false;
        for (lir_use *u = lir_node_first_operand_edge(p->node); u != nullptr; u = lir_use_next_in(u)) {
            if (u->incoming == 0 || u->cfg_edge == nullptr)
                continue;
            lir_block *from = lirp_source(&u->cfg_edge->header);
            // Only operands that arrive from inside the loop have a copied edge to come over.
            if (!lirp_in(blocks, from))
                continue;
            auto *from_copy = static_cast<lir_block *>(lir_unroll_image(map, from));
            // The edge is found by the copied source block and the original's taken flag, so the
            // terminators of the copy must already be set.
            lir_cfg_edge *edge = from_copy != nullptr ? lirp_edge(from_copy, copy, u->cfg_edge->taken) : nullptr;
            if (edge == nullptr || lir_phi_add_operand_on_edge(copy->function, lir_unroll_value(map, lir_use_source(u)),
                                                               phi, edge) == nullptr)
                return false;
        }
    }
    return true;
}

// A phi outside the loop gets, for every operand that comes over an exit
// edge, the copy's value over the copy of that edge.
bool lirp_extend_exit_phi(cmpbep_pool *pool, const cutils_ptrdict *map, const cmpbep_ptr_set *blocks, lir_node *phi)
{
    cmpbep_ptr_array exits;
    if (cmpbep_ptr_array_init(&exits, pool, 4) == 0)
        return false;
    // The operands to extend first: the new ones join the same list.
    for (lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u))
        if (u->incoming != 0 && u->cfg_edge != nullptr && lirp_in(blocks, lirp_source(&u->cfg_edge->header)) &&
            cmpbep_ptr_array_push(&exits, u) == 0)
            return false;
    // The block set holds only original blocks, so operands added for earlier copies are not
    // picked up again. A phi with one operand from the loop has five after four copies, and four
    // once deletion drops the original's.
    for (uint32_t i = 0; i < exits.count; i++) {
        auto *u = static_cast<lir_use *>(exits.items[i]);
        auto *from = static_cast<lir_block *>(lir_unroll_image(map, lirp_source(&u->cfg_edge->header)));
        lir_cfg_edge *edge = from != nullptr ? lirp_edge(from, phi->block, u->cfg_edge->taken) : nullptr;
        if (edge == nullptr ||
            lir_phi_add_operand_on_edge(phi->block->function, lir_unroll_value(map, lir_use_source(u)), phi, edge) ==
                nullptr)
            return false;
    }
    return true;
}

} // namespace

void *lir_unroll_image(const cutils_ptrdict *map, const void *key)
{
    void *value = nullptr;
    return cutils_ptrdict_get(map, reinterpret_cast<uintptr_t>(key), &value) == 0 ? value : nullptr;
}

lir_node *lir_unroll_value(const cutils_ptrdict *map, lir_node *value)
{
    auto *image = static_cast<lir_node *>(lir_unroll_image(map, value));
    // A missing copy is not reported here. Where a copy must exist, callers use lir_unroll_image
    // and test for NULL.
    return image != nullptr ? image : value;
}

bool lir_unroll_clone_blocks(lir_context *context, cmpbep_pool *pool, cutils_ptrdict *map, lir_block *block,
                             const cmpbep_ptr_set *blocks)
{
    lir_function *function = block->function;
    cmpbep_ptr_array stack;
    if (cmpbep_ptr_array_init(&stack, pool, 8) == 0 || cmpbep_ptr_array_push(&stack, block) == 0)
        return false;
    // A block is copied after its dominator, so every operand made in the
    // loop has its copy before its users do; only phis look back.
    while (stack.count != 0) {
        auto *b = static_cast<lir_block *>(cmpbep_ptr_array_pop(&stack));
        lir_block *copy = lir_block_new(context, function);
        // The block enters the map before its nodes, and each node straight after it is made, so
        // later nodes of the same block find their operands.
        if (copy == nullptr || !lirp_map(map, b, copy))
            return false;
        for (lir_node *n = b->first_node; n != nullptr; n = n->next) {
            lir_node *c = lirp_copy_node(context, map, copy, n);
            if (c == nullptr || !lirp_map(map, n, c))
                return false;
        }
        const cmpbep_ptr_set *children = lir_block_tree_children(b);
        if (children == nullptr)
            continue;
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, children);
        while (void *child = cmpbep_ptr_set_iter_next(&it))
            if (lirp_in(blocks, static_cast<lir_block *>(child)) && cmpbep_ptr_array_push(&stack, child) == 0)
                return false;
    }
    return true;
}

bool lir_unroll_copy_loop(lir_context *context, cmpbep_pool *pool, const lir_loop *loop, const cmpbep_ptr_set *blocks,
                          cutils_ptrdict *map, lir_block *continuation, const cmpbep_ptr_set *exit_phis)
{
    // Starts at the header, which dominates the rest of the loop. When a later step fails, the
    // blocks made so far stay in the function; nothing is undone here.
    if (!lir_unroll_clone_blocks(context, pool, map, loop->header, blocks))
        return false;
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, blocks);
    // Terminators wait until every block has its copy, since a branch may lead to a block copied
    // later.
    while (auto *b = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it))) {
        // A block the header does not dominate in the tree has no copy: the
        // records are not those of this loop.
        if (lir_unroll_image(map, b) == nullptr)
            return false;
        if (!lirp_copy_terminator(context, map, loop, blocks, continuation, b))
            return false;
    }
    cmpbep_ptr_set_iter_init(&it, blocks);
    while (auto *b = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it)))
        if (b != loop->header && !lirp_copy_phi_operands(map, blocks, b))
            return false;
    cmpbep_ptr_set_iter_init(&it, exit_phis);
    while (auto *phi = static_cast<lir_node *>(cmpbep_ptr_set_iter_next(&it)))
        if (!lirp_extend_exit_phi(pool, map, blocks, phi))
            return false;
    return true;
}

bool lir_unroll_delete_loop(lir_function *function, const cmpbep_ptr_set *blocks)
{
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, blocks);
    // Phis outside the loop lose the original's operands first, while the exit edges that identify
    // them still exist. The copies' operands stay.
    while (auto *b = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it)))
        for (cmpbep_graph_edge *e = b->cfg_edges.heads[1]; e != nullptr; e = e->next[1])
            if (!lirp_in(blocks, lirp_target(e)))
                lir_cfg_edge_remove_phi_operands(reinterpret_cast<lir_cfg_edge *>(e));
    cmpbep_ptr_set_iter_init(&it, blocks);
    while (auto *b = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it))) {
        // Reads the head of the list anew each time, and so relies on lir_node_make_undef taking
        // the phi off it.
        while (b->phis != nullptr)
            lir_node_make_undef(b->phis->node);
        // This runs over all blocks before any is deleted. Loop blocks use each other's values, in
        // a cycle through the header phis, so no order of deletion would have users go before
        // their operands.
        for (lir_node *n = b->first_node; n != nullptr; n = n->next)
            lir_node_make_undef(n);
    }
    cmpbep_ptr_set_iter_init(&it, blocks);
    while (auto *b = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it))) {
        // The value is fetched before it is cleared. It may be made outside the loop and outlive
        // the block, so its unused state is updated once this use is gone.
        lir_node *old = lir_block_get_terminator_value(b);
        if (!lir_block_set_terminator_value(b, nullptr))
            return false;
        if (old != nullptr)
            lir_node_update_unused_state(old);
        if (!lir_block_delete(function->cfg, b))
            return false;
    }
    // The dominator records still name the deleted blocks. They must be computed again before
    // another loop is chosen or copied.
    function->dominators_valid = 0;
    lir_function_invalidate_dom_trees(function);
    return true;
}
