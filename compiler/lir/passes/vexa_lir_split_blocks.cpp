// Cuts every block above the module's node limit into a chain of blocks,
// so that the passes that are quadratic in a block's size stay bounded.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_order_tracker.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/vexa_lir.h"

namespace {

lir_block *lirp_succ_target(const cmpbep_graph_edge *edge)
{
    // Index 1 names the outgoing side: heads[1] and next[1] below list a block's successor edges,
    // and ends[1] is where an edge leads.
    return reinterpret_cast<lir_block *>(edge->ends[1]);
}

// S takes over B's way out: the exit role, or the branch with its value
// and both targets in their roles, or the plain jump; the successors' phis
// then name S.
bool lirp_move_terminator(lir_context *context, lir_block *b, lir_block *s)
{
    lir_cfg *cfg = b->function->cfg;
    lir_node *value = lir_block_get_terminator_value(b);
    if (b == cfg->exit) {
        // B gives up the exit role before S receives it. This path renames no phis, as the exit
        // passes no target on.
        cfg->exit = nullptr;
        return lir_block_set_terminator(context, s, CMPBE_TERM_KIND_EXIT, value, nullptr, nullptr) != nullptr;
    }
    cmpbep_graph_edge *first = b->cfg_edges.heads[1];
    cmpbep_graph_edge *second = first != nullptr ? first->next[1] : nullptr;
    lir_function *done;
    if (second != nullptr) {
        // The taken edge stands second.
        bool second_taken = reinterpret_cast<lir_cfg_edge *>(second)->taken != 0;
        lir_block *taken = lirp_succ_target(second_taken ? second : first);
        lir_block *not_taken = lirp_succ_target(second_taken ? first : second);
        done = lir_block_set_terminator(context, s, b->term_kind, value, taken, not_taken);
    } else {
        // With one successor or none the value is dropped, and a missing edge becomes a null
        // target.
        done = lir_block_set_terminator(context, s, b->term_kind, nullptr,
                                        first != nullptr ? lirp_succ_target(first) : nullptr, nullptr);
    }
    // B's old edges still stand here, because B gets its new jump only after this function
    // returns.
    return done != nullptr && lir_block_rekey_successor_phis(b, s);
}

// B keeps only its phis, which match the predecessors that still enter at B, and jumps to Q, the
// head of the chain; the last S inherits B's terminator. On false, the moves already made are not
// undone.
bool lirp_split_block(lir_pass_state *state, lir_block *b, uint32_t chunk, lir_order_tracker *tracker)
{
    lir_context *context = state->context;
    lir_function *function = b->function;
    lir_block *q = lir_block_new(context, function);
    if (q == nullptr)
        return false;
    q->term_kind = CMPBE_TERM_KIND_JUMP;
    lir_block *s = q;
    lir_order_tracker_init(tracker, context, state->scratch_pool);
    // Moving a node changes B's list, so the walk runs over a snapshot.
    lir_node_snapshot nodes;
    if (!lir_block_collect_nodes(state->scratch_pool, b, &nodes))
        return false;
    uint32_t counter = chunk;
    for (uint32_t i = 0; i < nodes.count; i++) {
        lir_node *n = nodes.nodes[i];
        if (n->opcode == CMPBE_OP_PHI)
            continue;
        // The count drops before the move, so the node that brings it to 0 opens the next block.
        // With chunk 4 the first block takes 3 nodes and later ones up to 4, nodes 4, 8 and 12
        // starting new blocks. With chunk 1, Q stays empty.
        if (--counter == 0) {
            lir_block *next = lir_block_new(context, function);
            if (next == nullptr ||
                lir_block_set_terminator(context, s, CMPBE_TERM_KIND_JUMP, nullptr, next, nullptr) == nullptr)
                return false;
            s = next;
            s->term_kind = CMPBE_TERM_KIND_JUMP;
            lir_order_tracker_init(tracker, context, state->scratch_pool);
            counter = chunk;
        }
        // Nodes move in their old order. The tracker is started afresh with each new block, so it
        // is given only the pinned nodes of the block being filled.
        if (lir_node_is_pinned(n)) {
            lir_node_pin_to_block_end(n, s);
            if (!lir_order_tracker_add(tracker, n))
                return false;
        } else {
            lir_node_move_to_block_end(n, s);
        }
    }
    if (!lirp_move_terminator(context, b, s))
        return false;
    // This must come last: the terminator and targets handed to S were read from B.
    return lir_block_set_terminator(context, b, CMPBE_TERM_KIND_JUMP, nullptr, q, nullptr) != nullptr;
}

} // namespace

int lir_pass_split_blocks(lir_pass_state *state)
{
    lir_function *function = state->function;
    // 1024 when the module does not say.
    const uint64_t limit = lir_metadata_get_int(state->module->metadata, "max_nodes_in_bb");
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(state->scratch_pool, function, &iter))
        return 0;
    lir_order_tracker tracker;
    bool cut = false;
    for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter)) {
        uint64_t count = b->node_count;
        if (count <= limit)
            continue;
        // Halving gives even pieces: 5000 nodes with a limit of 1024 go 2500, 1250, 625, so the
        // chunk is 625.
        uint64_t chunk = count;
        while (chunk > limit)
            chunk >>= 1;
        // A limit of 0 still leaves one node per block.
        if (chunk == 0)
            chunk = 1;
        if (!lirp_split_block(state, b, static_cast<uint32_t>(chunk), &tracker))
            return 0;
        cut = true;
    }
    if (cut && !lir_metadata_set_flag(function->metadata, "disable_fbb", true))
        return 0;
    return 1;
}
