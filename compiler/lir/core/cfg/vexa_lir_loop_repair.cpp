// SSA repair of the values a loop makes and the code after it uses, once
// the loop's blocks were copied or rearranged: phis on the exit targets and
// their iterated frontiers, then a walk of the dominator tree that gives
// every use the definition reaching it.

#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/cfg/vexa_lir_loop.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_opcode.h"

namespace {

lir_block *edge_source(const cmpbep_graph_edge *e)
{
    return reinterpret_cast<lir_block *>(e->ends[0]);
}

lir_block *edge_target(const cmpbep_graph_edge *e)
{
    return reinterpret_cast<lir_block *>(e->ends[1]);
}

void clear_scratch(lir_function *function)
{
    for (cmpbep_graph_node *g = function->cfg->graph->first_node; g != nullptr; g = g->next)
        reinterpret_cast<lir_block *>(g)->scratch = nullptr;
}

bool used_outside(const lir_node *value, const cmpbep_ptr_set *loop_blocks)
{
    for (const lir_use *u = lir_node_first_use(value); u != nullptr; u = lir_use_next_out(u)) {
        const lir_node *user = lir_use_target(u);
        if (user->block == nullptr || cmpbep_ptr_set_contains(loop_blocks, user->block) == 0)
            return true;
    }
    return false;
}

bool created_here(const cutils_ptrdict *created, const lir_node *phi)
{
    return cutils_ptrdict_contains(created, reinterpret_cast<uintptr_t>(phi));
}

bool add_phi(lir_context *context, cutils_ptrdict *created, lir_type type, lir_block *block)
{
    lir_node *phi = lir_node_new_phi(context, block, type);
    if (phi == nullptr)
        return false;
    block->scratch = phi;
    cutils_ptrdict_insert(created, reinterpret_cast<uintptr_t>(phi), phi);
    return created_here(created, phi);
}

// Every use of value by a collected user in block, and every phi operand
// of a successor over an edge from block, takes def; phis made here get
// their operand from block.
bool rewrite_block(lir_context *context, const cutils_ptrdict *created, lir_node *value, lir_node *def,
                   lir_block *block, const cmpbep_ptr_array *users)
{
    if (def != nullptr && def != value) {
        for (uint32_t k = 0; k < users->count; k++) {
            lir_node *user = static_cast<lir_node *>(users->items[k]);
            if (user->block != block)
                continue;
            for (lir_use *u = lir_node_first_operand_edge(user); u != nullptr; u = lir_use_next_in(u))
                if (lir_use_source(u) == value)
                    lir_use_set_value(u, def);
        }
    }
    for (const cmpbep_graph_edge *e = block->cfg_edges.heads[1]; e != nullptr; e = e->next[1]) {
        lir_block *succ = edge_target(e);
        if (succ == nullptr)
            continue;
        const lir_cfg_edge *edge = reinterpret_cast<const lir_cfg_edge *>(e);
        for (lir_node_entry *p = succ->phis; p != nullptr; p = p->next) {
            lir_node *phi = p->node;
            if (created_here(created, phi)) {
                lir_node *incoming = def;
                if (incoming == nullptr) {
                    incoming = lir_node_new_unchained(context, block, CMPBE_OP_UNDEF, value->type);
                    if (incoming == nullptr)
                        return false;
                }
                if (lir_phi_add_operand_on_edge(block->function, incoming, phi, const_cast<lir_cfg_edge *>(edge)) ==
                    nullptr)
                    return false;
                continue;
            }
            if (def == nullptr || def == value)
                continue;
            for (lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u))
                if (u->incoming != 0 && u->cfg_edge == edge && lir_use_source(u) == value)
                    lir_use_set_value(u, def);
        }
    }
    return true;
}

bool repair_value(lir_context *context, cmpbep_pool *pool, lir_function *function, lir_node *value,
                  const cmpbep_ptr_array *exits)
{
    clear_scratch(function);
    cutils_ptrdict *created = cmpbep_ptrdict_new(pool);
    if (created == nullptr)
        return false;
    for (uint32_t k = 0; k < exits->count; k++) {
        const cmpbep_graph_edge *e = static_cast<const cmpbep_graph_edge *>(exits->items[k]);
        lir_block *target = edge_target(e);
        if (target->scratch != nullptr || !lir_block_tree_dominates(value->block, edge_source(e)))
            continue;
        if (!add_phi(context, created, value->type, target) ||
            !lir_block_place_frontier_phis(context, created, value->type, target))
            return false;
    }

    cmpbep_ptr_array users;
    cmpbep_ptr_set seen;
    cmpbep_ptr_set_init(&seen, pool);
    if (cmpbep_ptr_array_init(&users, pool, 4) == 0)
        return false;
    for (const lir_use *u = lir_node_first_use(value); u != nullptr; u = lir_use_next_out(u)) {
        lir_node *user = lir_use_target(u);
        if (user->opcode == CMPBE_OP_PHI || cmpbep_ptr_set_contains(&seen, user) != 0)
            continue;
        if (cmpbep_ptr_set_insert(&seen, user) == 0 || cmpbep_ptr_array_push(&users, user) == 0)
            return false;
    }

    // The dominator tree from the entry, each block with the definition
    // its dominator passes down.
    cmpbep_ptr_array blocks;
    cmpbep_ptr_array defs;
    if (cmpbep_ptr_array_init(&blocks, pool, 8) == 0 || cmpbep_ptr_array_init(&defs, pool, 8) == 0 ||
        cmpbep_ptr_array_push(&blocks, function->cfg->entry) == 0 || cmpbep_ptr_array_push(&defs, nullptr) == 0)
        return false;
    while (blocks.count != 0) {
        lir_block *block = static_cast<lir_block *>(cmpbep_ptr_array_pop(&blocks));
        lir_node *def = static_cast<lir_node *>(cmpbep_ptr_array_pop(&defs));
        if (block == value->block)
            def = value;
        else if (block->scratch != nullptr)
            def = static_cast<lir_node *>(block->scratch);
        if (!rewrite_block(context, created, value, def, block, &users))
            return false;
        const cmpbep_ptr_set *children = lir_block_tree_children(block);
        if (children == nullptr)
            continue;
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, children);
        while (void *child = cmpbep_ptr_set_iter_next(&it))
            if (cmpbep_ptr_array_push(&blocks, child) == 0 || cmpbep_ptr_array_push(&defs, def) == 0)
                return false;
    }
    return true;
}

} // namespace

bool lir_block_place_frontier_phis(lir_context *context, cutils_ptrdict *created, lir_type type, lir_block *block)
{
    // A worklist instead of recursion: frontier chains can be long.
    cmpbep_ptr_array work;
    if (cmpbep_ptr_array_init(&work, context->pool, 4) == 0 || cmpbep_ptr_array_push(&work, block) == 0)
        return false;
    while (work.count != 0) {
        lir_block *b = static_cast<lir_block *>(cmpbep_ptr_array_pop(&work));
        const cmpbep_ptr_set *frontier = lir_block_tree_frontier(b);
        if (frontier == nullptr)
            continue;
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, frontier);
        while (lir_block *f = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it))) {
            if (f->scratch != nullptr)
                continue;
            if (!add_phi(context, created, type, f) || cmpbep_ptr_array_push(&work, f) == 0)
                return false;
        }
    }
    return true;
}

bool lir_loop_repair_outside_uses(lir_context *context, const lir_loop *loop, cmpbep_pool *pool)
{
    lir_function *function = loop->header->function;
    cmpbep_ptr_set loop_blocks;
    cmpbep_ptr_set_init(&loop_blocks, pool);
    if (!lir_loop_collect_blocks(&loop_blocks, loop))
        return false;
    cmpbep_ptr_array exits;
    if (cmpbep_ptr_array_init(&exits, pool, 4) == 0)
        return false;
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &loop_blocks);
    while (lir_block *b = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it)))
        for (cmpbep_graph_edge *e = b->cfg_edges.heads[1]; e != nullptr; e = e->next[1])
            if (edge_target(e) != nullptr && cmpbep_ptr_set_contains(&loop_blocks, edge_target(e)) == 0 &&
                cmpbep_ptr_array_push(&exits, e) == 0)
                return false;
    clear_scratch(function);

    cmpbep_ptr_set_iter_init(&it, &loop_blocks);
    while (lir_block *b = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it))) {
        for (lir_node *n = b->first_node; n != nullptr; n = n->next) {
            if (!used_outside(n, &loop_blocks))
                continue;
            if (!repair_value(context, pool, function, n, &exits))
                return false;
        }
    }
    return true;
}
