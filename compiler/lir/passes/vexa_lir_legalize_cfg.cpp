// The first pass of the early lists: unreachable blocks go, every block
// gets its post-order number, every latch that can only jump back gets a
// never-taken edge to the exit, and dominators are made current.

#include "compiler/interface/support/vexa_ccomp_standin_stage.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/vexa_lir.h"

namespace {

lir_cfg_edge *lirp_first_succ(const lir_block *block)
{
    return reinterpret_cast<lir_cfg_edge *>(block->cfg_edges.heads[1]);
}

lir_cfg_edge *lirp_next_succ(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_cfg_edge *>(edge->header.next[1]);
}

// The phi operands the block fed go first, then its nodes become undefined
// values, so that nothing outside it keeps a use of them.
bool lirp_delete_unreachable(lir_function *function, lir_block *block)
{
    for (lir_cfg_edge *e = lirp_first_succ(block); e != nullptr; e = lirp_next_succ(e))
        lir_cfg_edge_remove_phi_operands(e);
    while (block->phis != nullptr)
        lir_node_make_undef(block->phis->node);
    for (lir_node *n = block->first_node; n != nullptr; n = n->next)
        lir_node_make_undef(n);
    lir_node *old = lir_block_get_terminator_value(block);
    if (!lir_block_set_terminator_value(block, nullptr))
        return false;
    if (old != nullptr)
        lir_node_update_unused_state(old);
    return lir_block_delete(function->cfg, block);
}

} // namespace

int lir_pass_legalize_cfg(lir_pass_state *state)
{
    lir_function *function = state->function;
    lir_cfg *cfg = function->cfg;
    cmpbep_pool *pool = state->scratch_pool != nullptr ? state->scratch_pool : state->context->pool;
    // The module is past the early list from here on; the text form of the
    // compile interface carries the mark for the compiles of "//!" lines.
    if (!lir_metadata_set_flag(state->module->metadata, CMPBEP_STANDIN_EARLY_KEY, true))
        return 0;
    // A function without blocks has nothing to legalise.
    if (cfg == nullptr || cfg->entry == nullptr)
        return 1;

    // Numbering gives -1 to every block the walk from the entry misses.
    if (!lir_cfg_number_postorder(cfg, pool))
        return 0;
    for (cmpbep_graph_node *g = cfg->graph->first_node; g != nullptr;) {
        cmpbep_graph_node *next = g->next;
        lir_block *b = reinterpret_cast<lir_block *>(g);
        if (b->po_number < 0 && b != cfg->exit && !lirp_delete_unreachable(function, b))
            return 0;
        g = next;
    }

    // Newest block first; the bridges the latch rule makes join the front of
    // the list, behind the walk.
    // The latch rule makes nodes (the always-true branch value, the exit's
    // phi operands) and the dominator records stay in the blocks: both
    // outlive the pass, so they come from the context's pool.
    for (cmpbep_graph_node *g = cfg->graph->first_node; g != nullptr; g = g->next)
        if (!lir_block_legalize_latch(state->context->pool, function, reinterpret_cast<lir_block *>(g)))
            return 0;
    function->dominators_valid = 0;
    return lir_function_compute_dominators(state->context->pool, function) ? 1 : 0;
}
