// Moving one block's nodes into another for the block-merging passes.

#include "compiler/lir/passes/vexa_lir_block_merge.h"

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_order_tracker.h"

namespace {

void lirp_drop_order_edges(lir_block *block)
{
    cmpbep_graph *graph = block->function->node_graph;
    for (lir_node *n = block->first_node; n != nullptr; n = n->next) {
        if (!lir_node_is_pinned(n))
            continue;
        cmpbep_graph_remove_node_edges(graph, &n->header, 0, 1u << LIR_USE_ORDER);
        cmpbep_graph_remove_node_edges(graph, &n->header, 1, 1u << LIR_USE_ORDER);
    }
}

bool lirp_track_pinned(lir_order_tracker *tracker, lir_block *block)
{
    for (lir_node *n = block->first_node; n != nullptr; n = n->next)
        if (lir_node_is_pinned(n) && !lir_order_tracker_add(tracker, n))
            return false;
    return true;
}

} // namespace

uint32_t lir_block_pred_count(const lir_block *block)
{
    uint32_t n = 0;
    for (lir_cfg_edge *e = lir_block_first_pred_edge(block); e != nullptr; e = lir_cfg_edge_next_pred(e))
        n++;
    return n;
}

uint32_t lir_block_succ_count(const lir_block *block)
{
    uint32_t n = 0;
    for (lir_cfg_edge *e = lir_block_first_succ_edge(block); e != nullptr; e = lir_cfg_edge_next_succ(e))
        n++;
    return n;
}

bool lir_block_merge_nodes_into(cmpbep_pool *pool, lir_context *context, lir_block *from, lir_block *to)
{
    // Every old edge goes before any is rebuilt, so that the tracker's walks
    // over ordering predecessors see only the edges of the new order.
    lirp_drop_order_edges(from);
    lirp_drop_order_edges(to);
    lir_order_tracker tracker;
    lir_order_tracker_init(&tracker, context, pool);
    if (!lirp_track_pinned(&tracker, from) || !lirp_track_pinned(&tracker, to))
        return false;
    lir_node *n = from->first_node;
    while (n != nullptr) {
        lir_node *next = n->next;
        if (n->opcode != CMPBE_OP_PHI) {
            if (lir_node_is_pinned(n))
                lir_node_pin_to_block_end(n, to);
            else
                lir_node_move_to_block_end(n, to);
        }
        n = next;
    }
    return true;
}
