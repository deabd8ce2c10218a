// optimize_basic_block_sequences: a chain of blocks in which each block
// has one successor and that successor one predecessor becomes one block,
// as long as it stays within the module's node limit.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_order_tracker.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/passes/vexa_lir_block_merge.h"

namespace {

// The block a chain ending in x continues into, or NULL.
lir_block *lirp_chain_next(const lir_block *x, const lir_block *start, uint64_t nodes, uint64_t limit)
{
    lir_cfg_edge *out = lir_block_first_succ_edge(x);
    if (out == nullptr || lir_cfg_edge_next_succ(out) != nullptr || x->cdeps != nullptr)
        return nullptr;
    lir_block *y = lir_cfg_edge_target(out);
    // A chain that closes a cycle would fuse its first block twice; the
    // entry keeps its place at the head of the function.
    if (y == start || y == x->function->cfg->entry || lir_block_pred_count(y) != 1 || y->entry_link != nullptr)
        return nullptr;
    return nodes + y->node_count <= limit ? y : nullptr;
}

// A node that stops being a value: no operands, no ordering, out of the
// phi list, and in b so that no live node names a deleted block.
void lirp_retire(lir_node *node, lir_block *b)
{
    lir_node_make_undef(node);
    lir_node_move_to_block_end(node, b);
}

lir_node *lirp_remake_phi(lir_context *context, lir_block *b, const lir_node *old)
{
    lir_node *phi = lir_node_new_phi(context, b, old->type);
    if (phi == nullptr)
        return nullptr;
    for (lir_use *u = lir_node_first_operand_edge(old); u != nullptr; u = lir_use_next_in(u))
        if (u->incoming != 0 &&
            lir_phi_add_operand_on_edge(b->function, lir_use_source(u), phi, u->cfg_edge) == nullptr)
            return nullptr;
    return phi;
}

// The phis of the first block are made again in b over the same edges,
// which now end at b, in the same list order; a later block's phi is its
// one incoming value.
bool lirp_move_phis(cmpbep_pool *pool, lir_context *context, lir_block *x, lir_block *b, bool first)
{
    const uint32_t count = cmpbep_list_length(reinterpret_cast<const cmpbep_list_node *>(x->phis));
    if (count == 0)
        return true;
    auto *phis = static_cast<lir_node **>(cmpbep_pool_alloc(pool, count * sizeof(lir_node *)));
    if (phis == nullptr)
        return false;
    uint32_t n = 0;
    for (lir_node_entry *e = x->phis; e != nullptr; e = e->next)
        phis[n++] = e->node;
    // A new phi goes to the front of the list: the last one first.
    for (uint32_t i = count; i-- > 0;) {
        lir_node *old = phis[i];
        lir_node *value = nullptr;
        if (first) {
            value = lirp_remake_phi(context, b, old);
            if (value == nullptr)
                return false;
        } else {
            lir_use *u = lir_node_first_operand_edge(old);
            value = u != nullptr ? lir_use_source(u) : nullptr;
        }
        // A phi with nothing coming in stays an undefined value.
        if (value != nullptr)
            lir_node_replace_uses(old, value);
        lirp_retire(old, b);
    }
    return true;
}

bool lirp_fuse(lir_pass_state *state, lir_block **chain, uint32_t length, cmpbep_ptr_set *fused)
{
    lir_context *context = state->context;
    lir_function *function = chain[0]->function;
    lir_cfg *cfg = function->cfg;
    lir_block *b = lir_block_new(context, function);
    if (b == nullptr)
        return false;
    cmpbep_graph_move_edges(cfg->graph, &chain[0]->header, &b->header, 0, ~0u);
    b->entry_link = chain[0]->entry_link;
    lir_order_tracker tracker;
    lir_order_tracker_init(&tracker, context, state->scratch_pool);
    for (uint32_t i = 0; i < length; i++) {
        lir_block *x = chain[i];
        if (!lirp_move_phis(state->scratch_pool, context, x, b, i == 0))
            return false;
        lir_node_snapshot nodes;
        if (!lir_block_collect_nodes(state->scratch_pool, x, &nodes))
            return false;
        for (uint32_t k = 0; k < nodes.count; k++) {
            lir_node *n = nodes.nodes[k];
            if (n->block != x)
                continue;
            if (!lir_node_is_pinned(n)) {
                lir_node_move_to_block_end(n, b);
                continue;
            }
            lir_node_pin_to_block_end(n, b);
            if (!lir_order_tracker_add(&tracker, n))
                return false;
        }
    }

    lir_block *last = chain[length - 1];
    b->term_kind = last->term_kind;
    if (!lir_block_set_terminator_value(b, lir_block_get_terminator_value(last)))
        return false;
    // The edge records move, so the successors' phi operands stay keyed to
    // them; only the block names of their payloads change.
    cmpbep_graph_move_edges(cfg->graph, &last->header, &b->header, 1, ~0u);
    if (!lir_block_rekey_successor_phis(last, b))
        return false;
    b->cdeps = last->cdeps;
    last->cdeps = nullptr;

    for (uint32_t i = 0; i < length; i++) {
        lir_block *x = chain[i];
        if (!cmpbep_ptr_set_insert(fused, x))
            return false;
        if (cfg->entry == x)
            cfg->entry = b;
        if (cfg->exit == x)
            cfg->exit = b;
        if (!lir_block_delete(cfg, x))
            return false;
    }
    return true;
}

} // namespace

int lir_pass_optimize_basic_block_sequences(lir_pass_state *state)
{
    if (lir_pass_function_is_trivial(state))
        return 1;
    lir_function *function = state->function;
    cmpbep_pool *pool = state->scratch_pool;
    // 1024 when the module does not say.
    const uint64_t limit = lir_metadata_get_int(state->module->metadata, "max_nodes_in_bb");
    const uint32_t capacity = function->cfg->block_count;
    lir_block **chain = static_cast<lir_block **>(cmpbep_pool_alloc(pool, capacity * sizeof(lir_block *)));
    if (chain == nullptr)
        return 0;
    cmpbep_ptr_set fused;
    cmpbep_ptr_set_init(&fused, pool);
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(pool, function, &iter))
        return 0;
    for (lir_block *s = lir_block_iter_next(&iter); s != nullptr; s = lir_block_iter_next(&iter)) {
        if (cmpbep_ptr_set_contains(&fused, s))
            continue;
        uint32_t length = 0;
        uint64_t nodes = s->node_count;
        chain[length++] = s;
        for (lir_block *y = lirp_chain_next(s, s, nodes, limit); y != nullptr && length < capacity;
             y = lirp_chain_next(y, s, nodes, limit)) {
            nodes += y->node_count;
            chain[length++] = y;
        }
        if (length >= 2 && !lirp_fuse(state, chain, length, &fused))
            return 0;
    }
    function->dominators_valid = 0;
    return lir_function_compute_dominators(state->context->pool, function) ? 1 : 0;
}
