// Control-flow graphs: blocks, terminators, edges with their taken flags,
// the phi operands keyed by the edges, block splitting and deletion, and the
// block iteration orders.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"

#include "compiler/lir/core/vexa_lir_nodep.h"

namespace {

// Works on blocks and CFG edges as records of a generic graph, reached through casts: end 0 of an
// edge is its source, end 1 its target, and a block's successors hang on list head 1. The order of
// that list carries meaning, with the false edge first and the taken edge second, so edge
// insertion and removal both maintain it. Phi operands point at the edge record they come over,
// which is why edge changes go together with dropping or re-keying operands. Splitting combines
// these parts with a dependency marking over the node graph. The three iteration orders differ in
// how they begin and share one step function.
lir_block *lirp_as_block(cmpbep_graph_node *node)
{
    return reinterpret_cast<lir_block *>(node);
}

lir_cfg_edge *lirp_as_cfg_edge(cmpbep_graph_edge *edge)
{
    return reinterpret_cast<lir_cfg_edge *>(edge);
}

lir_block *lirp_edge_source(const lir_cfg_edge *edge)
{
    return lirp_as_block(edge->header.ends[0]);
}

lir_block *lirp_edge_target(const lir_cfg_edge *edge)
{
    return lirp_as_block(edge->header.ends[1]);
}

lir_cfg_edge *lirp_first_succ(const lir_block *block)
{
    return lirp_as_cfg_edge(block->cfg_edges.heads[1]);
}

lir_cfg_edge *lirp_next_succ(const lir_cfg_edge *edge)
{
    return lirp_as_cfg_edge(edge->header.next[1]);
}

// Both tests count: a use that is not flagged as incoming does not match, whatever its cfg_edge
// holds.
bool lirp_is_incoming_over(const lir_use *use, const lir_cfg_edge *edge)
{
    return use->incoming != 0 && use->cfg_edge == edge;
}

// Takes one step of the dependency closure. Sources in other blocks are skipped, so the marks stay
// within the given block. Ordering predecessors are followed for pinned nodes alone.
void lirp_mark_sources_in(uint32_t mark, const lir_node *node, const lir_block *block)
{
    for (const lir_use *e = lir_node_first_operand_edge(node); e != nullptr; e = lir_use_next_in(e)) {
        lir_node *source = lir_use_source(e);
        if (source->block == block)
            cmpbep_graph_node_set_mark(&source->header, mark);
    }
    if (!lir_node_is_pinned(node))
        return;
    for (const lir_use *e = lir_node_first_order_pred(node); e != nullptr; e = lir_use_next_in(e)) {
        lir_node *source = lir_use_source(e);
        if (source->block == block)
            cmpbep_graph_node_set_mark(&source->header, mark);
    }
}

void lirp_remove_marked_order_preds(lir_node *node, uint32_t mark)
{
    lir_use *e = lir_node_first_order_pred(node);
    while (e != nullptr) {
        // The successor is read first because removing the edge takes it out of the list being
        // walked.
        lir_use *next = lir_use_next_in(e);
        if (cmpbep_graph_node_is_marked(&lir_use_source(e)->header, mark))
            cmpbep_graph_remove_edge(&e->header);
        e = next;
    }
}

// Shared start of both post-order modes; the callers set mode and position. The fields are cleared
// before anything can fail, so a failed start or a CFG without an entry leaves an iterator that
// yields nothing.
bool lirp_postorder_begin(cmpbep_pool *pool, lir_function *function, lir_block_iter *iter)
{
    lir_cfg *cfg = function->cfg;
    iter->blocks = nullptr;
    iter->current = nullptr;
    iter->count = 0;
    if (cfg->entry == nullptr)
        return true;
    uint32_t mark = cmpbep_graph_new_visit_mark(cfg->graph);
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return false;
    uint32_t count = cfg->block_count;
    cmpbep_graph_node **order = cmpbep_graph_postorder(pool, cfg->graph, 0, &cfg->entry->header, 1, mark, &count);
    // The mark is given back before the result is tested, so the failure path releases it too.
    cmpbep_graph_release_visit_mark(cfg->graph, mark);
    if (order == nullptr)
        return false;
    iter->blocks = reinterpret_cast<lir_block **>(order);
    // The count comes back as the number of blocks reached, which is below block_count when some
    // are unreachable: 5 blocks with 1 unreachable give 4. The clamp keeps the iterator within
    // block_count entries.
    iter->count = count <= cfg->block_count ? count : cfg->block_count;
    return true;
}

} // namespace

lir_cfg *lir_cfg_new(cmpbep_pool *pool, lir_module *module)
{
    lir_cfg *cfg = static_cast<lir_cfg *>(cmpbep_pool_alloc(pool, sizeof(lir_cfg)));
    if (cfg == nullptr)
        return nullptr;
    // Block ids are drawn from the module's counter, so the CFGs made for one module share a
    // single numbering.
    cfg->graph = cmpbep_graph_new(pool, &module->block_id_counter, nullptr, sizeof(lir_block), sizeof(lir_cfg_edge), 1);
    return cfg->graph != nullptr ? cfg : nullptr;
}

lir_block *lir_block_new(lir_context *, lir_function *function)
{
    lir_cfg *cfg = function->cfg;
    cmpbep_graph *graph = cfg->graph;
    lir_block *block = lirp_as_block(cmpbep_graph_alloc_default_node(graph));
    if (block == nullptr)
        return nullptr;
    block->function = function;
    cmpbep_ptr_set_init(&block->dom_frontier, graph->pool);
    // New blocks go to the front of the list, which makes first_node the newest. A block added to
    // an empty list becomes the entry, so a function's entry block has to be created before its
    // others.
    block->header.next = graph->first_node;
    if (graph->first_node != nullptr)
        graph->first_node->prev = &block->header;
    else
        cfg->entry = block;
    graph->first_node = &block->header;
    cfg->block_count++;
    function->dominators_valid = 0;
    return block;
}

lir_function *lir_block_set_terminator(lir_context *, lir_block *block, uint32_t kind, lir_node *value,
                                       lir_block *target1, lir_block *target2)
{
    lir_function *function = block->function;
    lir_cfg *cfg = function->cfg;
    // A clone of a branch that lost an edge passes no block for it: no edge
    // is made to nothing.
    auto add = [cfg, block](lir_block *target, uint32_t taken) {
        return target == nullptr || lir_cfg_add_edge(cfg, block, target, taken) != nullptr;
    };
    // Clears the successor edges alone; predecessors stay. Phi operands keyed by the old edges are
    // not handled here, so a caller that still needs to find them by edge must do so before this
    // call.
    cmpbep_graph_remove_node_edges(cfg->graph, &block->header, 1, 1);
    block->term_kind = kind;
    switch (kind) {
    case CMPBE_TERM_KIND_BRD:
    case CMPBE_TERM_KIND_BRND:
    case CMPBE_TERM_KIND_JUMP:
        // A jump that carries a value is built like a two-way branch. With targets T and F, T is
        // added with taken 1, then F goes in front of it, giving the list [F taken 0, T taken 1].
        if (kind != CMPBE_TERM_KIND_JUMP || value != nullptr) {
            if (!lir_block_set_terminator_value(block, value))
                return nullptr;
            // Added first, so that the false edge goes in front of it.
            if (!add(target1, 1) || !add(target2, 0))
                return nullptr;
        } else if (!lir_block_set_terminator_value(block, nullptr) || !add(target1, 0)) {
            return nullptr;
        }
        break;
    case CMPBE_TERM_KIND_EXIT:
        cfg->exit = block;
        if (!lir_block_set_terminator_value(block, value))
            return nullptr;
        break;
    default:
        return nullptr;
    }
    function->dominators_valid = 0;
    return function;
}

// The kind alone does not settle this, since a jump with a value may have two successors.
bool lir_block_is_plain_jump(const lir_block *block)
{
    return block->term_kind == CMPBE_TERM_KIND_JUMP && lir_block_get_terminator_value(block) == nullptr;
}

bool lir_block_delete(lir_cfg *cfg, lir_block *block)
{
    // The terminator value is cleared while the block is still in the graph. If that fails, the
    // block stays linked and block_count is unchanged.
    if (!lir_block_set_terminator_value(block, nullptr))
        return false;
    cmpbep_graph_unlink_node(cfg->graph, &block->header);
    cfg->block_count--;
    block->function->dominators_valid = 0;
    return true;
}

lir_cfg_edge *lir_cfg_add_edge(lir_cfg *cfg, lir_block *from, lir_block *to, uint32_t taken)
{
    // The old head is read before the insertion because a new edge becomes the head. Adding B as
    // taken to a block with successor A first gives [B, A], and the swap turns it into [A, B].
    cmpbep_graph_edge *other = from->cfg_edges.heads[1];
    lir_cfg_edge *edge = lirp_as_cfg_edge(cmpbep_graph_add_edge(cfg->graph, &from->header, &to->header, 0));
    if (edge == nullptr)
        return nullptr;
    // The taken edge of a two-way block stands second.
    if (taken != 0 && other != nullptr)
        cmpbep_graph_swap_out_edges(&edge->header, other);
    edge->taken = taken;
    from->function->dominators_valid = 0;
    return edge;
}

void lir_cfg_remove_edge(lir_cfg_edge *edge)
{
    // The source is fetched now because it is needed after the edge has been removed.
    lir_block *source = lirp_edge_source(edge);
    // What stays behind is the block's only successor, not a taken edge.
    if (lirp_first_succ(source) == edge && lirp_next_succ(edge) != nullptr)
        lirp_next_succ(edge)->taken = 0;
    cmpbep_graph_remove_edge(&edge->header);
    source->function->dominators_valid = 0;
}

// Returns the first match in successor order, so when both successors are the same block the
// result is the first edge.
lir_cfg_edge *lir_block_find_edge(const lir_block *from, const lir_block *to)
{
    for (lir_cfg_edge *e = lirp_first_succ(from); e != nullptr; e = lirp_next_succ(e))
        if (lirp_edge_target(e) == to)
            return e;
    return nullptr;
}

// Reads the edge's target and matches operands by edge address, so it has to run while the edge
// record still exists.
bool lir_cfg_edge_remove_phi_operands(lir_cfg_edge *edge)
{
    bool removed = false;
    for (lir_node_entry *p = lirp_edge_target(edge)->phis; p != nullptr; p = p->next) {
        lir_use *use = lir_node_first_operand_edge(p->node);
        while (use != nullptr) {
            lir_use *next = lir_use_next_in(use);
            if (lirp_is_incoming_over(use, edge)) {
                lir_use_remove(use);
                removed = true;
            }
            use = next;
        }
    }
    return removed;
}

bool lir_cfg_edge_remove_phi_uses(lir_cfg_edge *edge)
{
    bool removed = false;
    for (lir_node_entry *p = lirp_edge_source(edge)->phis; p != nullptr; p = p->next) {
        // Here the walk runs over the uses of the source's own phis, meaning values that flow on
        // into a phi of a successor across this edge.
        lir_use *use = lir_node_first_use(p->node);
        while (use != nullptr) {
            lir_use *next = lir_use_next_out(use);
            if (lirp_is_incoming_over(use, edge)) {
                cmpbep_graph_remove_edge(&use->header);
                removed = true;
            }
            use = next;
        }
    }
    return removed;
}

// Expects new_block to have its successor edges already. Operands are matched by the source of
// their edge, so one whose edge record was moved to new_block is skipped as already right, while
// the payload references still change. An operand over an edge that old_block still has to the
// same target is moved as well, so this suits a full hand-over of those edges.
bool lir_block_rekey_successor_phis(lir_block *old_block, lir_block *new_block)
{
    for (lir_cfg_edge *s = lirp_first_succ(new_block); s != nullptr; s = lirp_next_succ(s)) {
        lir_block *target = lirp_edge_target(s);
        for (lir_node_entry *p = target->phis; p != nullptr; p = p->next) {
            lir_node *phi = p->node;
            for (lir_phi_block_ref *r = phi->payload.phi_blocks; r != nullptr; r = r->next)
                if (r->block == old_block)
                    r->block = new_block;
            for (lir_use *use = lir_node_first_operand_edge(phi); use != nullptr; use = lir_use_next_in(use)) {
                if (use->incoming == 0 || use->cfg_edge == nullptr || lirp_edge_source(use->cfg_edge) != old_block)
                    continue;
                use->cfg_edge = lir_block_find_edge(new_block, target);
                if (use->cfg_edge == nullptr)
                    return false;
            }
        }
    }
    return true;
}

void lir_node_mark_block_dependencies(uint32_t mark, lir_node *node, lir_block *block)
{
    cmpbep_graph_node_set_mark(&node->header, mark);
    if (node->opcode == CMPBE_OP_PHI)
        return;
    lirp_mark_sources_in(mark, node, block);
    // Inside a block every operand and ordering predecessor of a node other
    // than a phi stands before it, so one walk towards the head closes the
    // set without a stack: each marked node marks its own sources in turn.
    lir_node *from = node->block == block && lirp_in_block_list(node) ? node->prev : block->last_node;
    // For the list a, b(a), c, d(b) and a start at d, b is marked first; the walk then passes over
    // c, and b marks a. The result is d, b and a.
    for (lir_node *n = from; n != nullptr; n = n->prev)
        if (n->opcode != CMPBE_OP_PHI && cmpbep_graph_node_is_marked(&n->header, mark))
            lirp_mark_sources_in(mark, n, block);
}

lir_block *lir_block_split(lir_block *block, lir_node *node, uint32_t fix_phis)
{
    lir_function *function = block->function;
    lir_cfg *cfg = function->cfg;
    lir_block *split = lir_block_new(function->module->context, function);
    if (split == nullptr)
        return nullptr;
    // The old successor edges move before the edge to the new block is added; in the other order
    // that edge would move along with them. Moving the records keeps the phi operands that point
    // at them.
    cmpbep_graph_move_edges(cfg->graph, &block->header, &split->header, 1, ~0u);
    if (lir_cfg_add_edge(cfg, block, split, 0) == nullptr)
        return nullptr;

    split->term_kind = block->term_kind;
    split->term_value = block->term_value;
    // The terminator is handed over field by field, and its value must name the block it now ends.
    if (split->term_value != nullptr)
        split->term_value->block = split;
    block->term_value = nullptr;
    split->cdeps = block->cdeps;
    block->cdeps = nullptr;
    block->term_kind = CMPBE_TERM_KIND_JUMP;
    if (cfg->exit == block)
        cfg->exit = split;

    cmpbep_graph *nodes = function->node_graph;
    // This mark belongs to the node graph, not to the CFG's graph. It separates the nodes that
    // stay from those that move.
    uint32_t mark = cmpbep_graph_new_visit_mark(nodes);
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return nullptr;
    lir_node_mark_block_dependencies(mark, node, block);
    // Whatever is ordered after this node moves to the new block, where the jump between the
    // blocks already gives that order.
    cmpbep_graph_remove_node_edges(nodes, &node->header, 1, 1u << LIR_USE_ORDER);
    // The walk starts at the head, so an independent node standing before the given one moves too.
    // For phi p, a, x, n(a), y(n) split at n, the nodes p, a and n stay while x and y move.
    // Appending in list order keeps operands ahead of their users.
    lir_node *n = block->first_node;
    while (n != nullptr) {
        lir_node *next = n->next;
        if (n->opcode != CMPBE_OP_PHI && !cmpbep_graph_node_is_marked(&n->header, mark)) {
            if (lir_node_is_pinned(n)) {
                // Order edges from nodes that stay behind would now cross the block boundary, so
                // they are dropped before the node is pinned in its new block.
                lirp_remove_marked_order_preds(n, mark);
                lir_node_pin_to_block_end(n, split);
            } else {
                lir_node_move_to_block_end(n, split);
            }
        }
        n = next;
    }
    cmpbep_graph_release_visit_mark(nodes, mark);
    function->dominators_valid = 0;

    // The moved edges already carry their phi operands, so what is left to re-key is the block
    // references in the phi payloads. With fix_phis 0 these still name the old block, and the
    // caller has to deal with them.
    if (fix_phis != 0 && !lir_block_rekey_successor_phis(block, split))
        return nullptr;
    return split;
}

bool lir_function_blocks_rpo_begin(cmpbep_pool *pool, lir_function *function, lir_block_iter *iter)
{
    iter->mode = LIR_BLOCK_ITER_RPO;
    bool ok = lirp_postorder_begin(pool, function, iter);
    // Reverse post-order reads the same array from its end. For the post-order D, C, B, A the
    // position starts at 4 and the entry A comes out first.
    iter->position = iter->count;
    return ok;
}

bool lir_function_blocks_po_begin(cmpbep_pool *pool, lir_function *function, lir_block_iter *iter)
{
    iter->mode = LIR_BLOCK_ITER_PO;
    iter->position = 0;
    return lirp_postorder_begin(pool, function, iter);
}

void lir_function_blocks_list_begin(lir_function *function, lir_block_iter *iter)
{
    iter->blocks = nullptr;
    iter->current = lirp_as_block(function->cfg->graph->first_node);
    iter->count = 0;
    iter->position = 0;
    iter->mode = LIR_BLOCK_ITER_LIST;
}

// The post-order modes step through an array taken at the start, so blocks created later do not
// appear in it.
lir_block *lir_block_iter_next(lir_block_iter *iter)
{
    switch (iter->mode) {
    case LIR_BLOCK_ITER_RPO:
        return iter->position > 0 ? iter->blocks[--iter->position] : nullptr;
    case LIR_BLOCK_ITER_PO:
        return iter->position < iter->count ? iter->blocks[iter->position++] : nullptr;
    default: {
        lir_block *block = iter->current;
        // The cursor moves on before the block is handed out, so the caller may unlink the
        // returned block and continue.
        if (block != nullptr)
            iter->current = lir_block_older(block);
        return block;
    }
    }
}
