// Latch legalisation: every loop latch gets an edge to the function exit
// that a constant true condition never takes, so that post-dominators see
// a path to the exit from every block.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"

namespace {

// A 32-bit boolean scalar.
constexpr lir_type LIRP_BOOL32 = 0x10201u;

lir_block *lirp_target(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_block *>(edge->header.ends[1]);
}

lir_cfg_edge *lirp_first_succ(const lir_block *block)
{
    return reinterpret_cast<lir_cfg_edge *>(block->cfg_edges.heads[1]);
}

} // namespace

bool lir_exit_block_route_outside_values(lir_context *context, lir_function *function, cmpbep_pool *pool)
{
    lir_cfg *cfg = function->cfg;
    lir_block *exit = cfg->exit;
    if (exit == nullptr)
        return true;
    cutils_ptrdict *phis = cmpbep_ptrdict_new(pool);
    if (phis == nullptr)
        return false;
    for (lir_node *n = exit->first_node; n != nullptr; n = n->next) {
        if (n->opcode == CMPBE_OP_PHI)
            continue;
        for (lir_use *use = lir_node_first_operand_edge(n); use != nullptr; use = lir_use_next_in(use)) {
            lir_node *value = lir_use_source(use);
            if (value->block == exit || value->block == cfg->entry)
                continue;
            void *found = nullptr;
            lir_node *phi;
            if (cutils_ptrdict_get(phis, reinterpret_cast<uintptr_t>(value), &found) == 0) {
                phi = static_cast<lir_node *>(found);
            } else {
                phi = lir_node_new_phi(context, exit, value->type);
                if (phi == nullptr)
                    return false;
                for (cmpbep_graph_edge *e = exit->cfg_edges.heads[0]; e != nullptr; e = e->next[0])
                    if (lir_phi_add_operand_on_edge(function, value, phi, reinterpret_cast<lir_cfg_edge *>(e)) ==
                        nullptr)
                        return false;
                if (cutils_ptrdict_insert(phis, reinterpret_cast<uintptr_t>(value), phi) != 0)
                    return false;
            }
            // The edge stays in the user's operand list, so the walk goes on
            // from it; the phi heads the exit and needs no order repair.
            lir_use_set_value(use, phi);
        }
    }
    return true;
}

bool lir_block_add_fake_exit_edge(cmpbep_pool *pool, lir_function *function, lir_block *block)
{
    lir_cfg *cfg = function->cfg;
    if (cfg->exit == nullptr)
        return false;
    // The nodes come from the caller's pool, through a context that holds
    // only it.
    lir_context context{};
    context.pool = pool;
    const uint8_t all_ones[4] = {0xff, 0xff, 0xff, 0xff};
    lir_node *always = lir_build_const_from_bytes(&context, block, LIRP_BOOL32, all_ones);
    if (always == nullptr || !lir_block_set_terminator_value(block, always))
        return false;
    if (!lir_exit_block_route_outside_values(&context, function, pool))
        return false;
    lir_cfg_edge *edge = lir_cfg_add_edge(cfg, block, cfg->exit, 0);
    if (edge == nullptr)
        return false;
    function->dominators_valid = 0;
    for (lir_node_entry *p = cfg->exit->phis; p != nullptr; p = p->next) {
        lir_node *undef = lir_node_new(block, CMPBE_OP_UNDEF, p->node->type);
        if (undef == nullptr || lir_phi_add_operand_on_edge(function, undef, p->node, edge) == nullptr)
            return false;
    }
    return true;
}

bool lir_block_legalize_latch(cmpbep_pool *pool, lir_function *function, lir_block *block)
{
    lir_cfg *cfg = function->cfg;
    lir_cfg_edge *first = lirp_first_succ(block);
    if (block == cfg->exit || block->term_kind != CMPBE_TERM_KIND_JUMP || first == nullptr)
        return true;
    // Only a block whose every successor is a back-edge target is a latch
    // without a way out.
    for (cmpbep_graph_edge *e = &first->header; e != nullptr; e = e->next[1])
        if (reinterpret_cast<lir_block *>(e->ends[1])->po_number < block->po_number)
            return true;
    function->dominators_valid = 0;
    if (lir_block_get_terminator_value(block) == nullptr) {
        first->taken = 1;
        return lir_block_add_fake_exit_edge(pool, function, block);
    }
    // The block already branches on a value: its first edge goes through a
    // new block that carries the never-taken exit edge instead.
    lir_block *target = lirp_target(first);
    lir_block *bridge = lir_block_new(function->module->context, function);
    if (bridge == nullptr)
        return false;
    bridge->term_kind = CMPBE_TERM_KIND_JUMP;
    cmpbep_graph_edge_set_end(&first->header, 1, &bridge->header);
    if (lir_cfg_add_edge(cfg, bridge, target, 1) == nullptr)
        return false;
    if (!lir_block_add_fake_exit_edge(pool, function, bridge))
        return false;
    return lir_block_rekey_successor_phis(block, bridge);
}
