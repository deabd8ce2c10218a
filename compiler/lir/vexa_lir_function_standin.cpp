// Stand-ins of the function clone, the dominators and the destruction of a
// function's nodes, held to what the variant splits need. Blocks carry no
// dominator fields yet: computing dominators only marks them current, and
// the clone copies the blocks in block-list order instead of walking the
// dominator tree, wiring operands once every node has its copy. The clone
// still refuses a source whose dominators are not current, as the walk over
// the tree would.

#include "compiler/lir/vexa_lir.h"

namespace {

struct lirp_clone {
    lir_context *context;
    lir_function *to;
    // Blocks, nodes and CFG edges of the source to their copies.
    cutils_ptrdict *map;
};

void *lirp_image(const lirp_clone *c, const void *from)
{
    void *to = nullptr;
    return cutils_ptrdict_get(c->map, reinterpret_cast<uintptr_t>(from), &to) == 0 ? to : nullptr;
}

bool lirp_remember(lirp_clone *c, const void *from, void *to)
{
    return cutils_ptrdict_insert(c->map, reinterpret_cast<uintptr_t>(from), to) == 0;
}

// The edges of a list from oldest to newest, so that adding them in that
// order rebuilds the list as it stands. NULL with *count 0 for none.
lir_use **lirp_edges_oldest_first(cmpbep_pool *pool, lir_use *newest, uint32_t *count, bool *ok)
{
    uint32_t n = 0;
    for (lir_use *e = newest; e != nullptr; e = lir_use_next_in(e))
        n++;
    *count = n;
    *ok = true;
    if (n == 0)
        return nullptr;
    auto **edges = static_cast<lir_use **>(cmpbep_pool_alloc(pool, n * sizeof(lir_use *)));
    if (edges == nullptr) {
        *ok = false;
        return nullptr;
    }
    for (lir_use *e = newest; e != nullptr; e = lir_use_next_in(e))
        edges[--n] = e;
    return edges;
}

bool lirp_copy_node(lirp_clone *c, lir_block *block, lir_node *node)
{
    lir_function *to = c->to;
    lir_node *copy = node->opcode == CMPBE_OP_PHI ? lir_node_new_phi(c->context, block, node->type)
                                                  : lir_node_new(block, node->opcode, node->type);
    if (copy == nullptr)
        return false;
    copy->flags = node->flags & LIR_NODE_LANE_MASK;
    copy->payload = node->payload;
    if (lir_node_is_pinned(node))
        lir_node_pin_to_block_end(copy, block);
    switch (node->opcode) {
    case CMPBE_OP_PARAMETER:
        if (node->payload.parameter_index < to->param_count)
            to->param_nodes[node->payload.parameter_index] = copy;
        break;
    case CMPBE_OP_ALLOCA:
        if (!cmpbep_ptr_set_insert(&to->allocas, copy))
            return false;
        break;
    case CMPBE_OP_CALL:
        if (copy->payload.call.function != nullptr)
            copy->payload.call.function->call_count++;
        break;
    default:
        break;
    }
    return lirp_remember(c, node, copy);
}

// Operands, phi values and ordering edges of one copied node, in the
// source's order.
bool lirp_wire_node(lirp_clone *c, lir_node *node)
{
    cmpbep_pool *pool = c->context->pool;
    auto *copy = static_cast<lir_node *>(lirp_image(c, node));
    uint32_t count = 0;
    bool ok = true;
    lir_use **operands = lirp_edges_oldest_first(pool, lir_node_first_operand_edge(node), &count, &ok);
    for (uint32_t i = 0; i < count && ok; i++) {
        lir_use *e = operands[i];
        auto *value = static_cast<lir_node *>(lirp_image(c, lir_use_source(e)));
        if (value == nullptr)
            return false;
        if (e->incoming != 0) {
            auto *edge = static_cast<lir_cfg_edge *>(lirp_image(c, e->cfg_edge));
            ok = edge != nullptr && lir_phi_add_operand_on_edge(c->to, value, copy, edge) != nullptr;
        } else {
            ok = lir_node_add_operand(copy, e->index, value);
        }
    }
    lir_use **before = ok ? lirp_edges_oldest_first(pool, lir_node_first_order_pred(node), &count, &ok) : nullptr;
    for (uint32_t i = 0; i < count && ok; i++) {
        auto *first = static_cast<lir_node *>(lirp_image(c, lir_use_source(before[i])));
        ok = first != nullptr && lir_node_add_order_edge(c->to, first, copy) != nullptr;
    }
    return ok;
}

// The successor edges of a copied block, in the source's order and with its
// taken flags.
bool lirp_copy_successors(lirp_clone *c, lir_block *block)
{
    auto *copy = static_cast<lir_block *>(lirp_image(c, block));
    uint32_t n = 0;
    for (cmpbep_graph_edge *e = block->cfg_edges.heads[1]; e != nullptr; e = e->next[1])
        n++;
    // Edges go in at the front of the list: the oldest first.
    for (uint32_t k = n; k > 0; k--) {
        cmpbep_graph_edge *e = block->cfg_edges.heads[1];
        for (uint32_t i = 1; i < k; i++)
            e = e->next[1];
        auto *target = static_cast<lir_block *>(lirp_image(c, e->ends[1]));
        if (target == nullptr)
            return false;
        auto *edge = reinterpret_cast<lir_cfg_edge *>(
            cmpbep_graph_add_edge(c->to->cfg->graph, &copy->header, &target->header, 0));
        if (edge == nullptr)
            return false;
        edge->taken = reinterpret_cast<lir_cfg_edge *>(e)->taken;
        if (!lirp_remember(c, e, edge))
            return false;
    }
    return true;
}

} // namespace

lir_function *lir_function_clone(lir_context *context, const char *name, lir_function *function)
{
    if (!function->dominators_valid)
        return nullptr;
    cmpbep_pool *pool = context->pool;
    lirp_clone c = {context, nullptr, cmpbep_ptrdict_new(pool)};
    if (c.map == nullptr)
        return nullptr;
    c.to = lir_function_new(context, function->ret_count, function->ret_types, name, function->is_entry,
                            function->param_count, function->param_types);
    if (c.to == nullptr)
        return nullptr;
    c.to->metadata = lir_metadata_copy(pool, function->metadata);
    if (c.to->metadata == nullptr)
        return nullptr;

    // The block list runs newest first; copying from the oldest keeps it.
    uint32_t block_count = 0;
    for (cmpbep_graph_node *b = function->cfg->graph->first_node; b != nullptr; b = b->next)
        block_count++;
    auto **blocks = static_cast<lir_block **>(cmpbep_pool_alloc(pool, (block_count + 1) * sizeof(lir_block *)));
    if (blocks == nullptr)
        return nullptr;
    uint32_t at = block_count;
    for (cmpbep_graph_node *b = function->cfg->graph->first_node; b != nullptr; b = b->next)
        blocks[--at] = reinterpret_cast<lir_block *>(b);

    for (uint32_t i = 0; i < block_count; i++) {
        lir_block *copy = lir_block_new(context, c.to);
        if (copy == nullptr || !lirp_remember(&c, blocks[i], copy))
            return nullptr;
        for (lir_node *n = blocks[i]->first_node; n != nullptr; n = n->next)
            if (!lirp_copy_node(&c, copy, n))
                return nullptr;
    }
    for (uint32_t i = 0; i < block_count; i++)
        if (!lirp_copy_successors(&c, blocks[i]))
            return nullptr;
    for (uint32_t i = 0; i < block_count; i++) {
        for (lir_node *n = blocks[i]->first_node; n != nullptr; n = n->next)
            if (!lirp_wire_node(&c, n))
                return nullptr;
        lir_node *value = lir_block_get_terminator_value(blocks[i]);
        if (value != nullptr) {
            auto *image = static_cast<lir_node *>(lirp_image(&c, value));
            if (image == nullptr ||
                !lir_block_set_terminator_value(static_cast<lir_block *>(lirp_image(&c, blocks[i])), image))
                return nullptr;
        }
    }
    lir_cfg *from = function->cfg;
    c.to->cfg->entry = from->entry != nullptr ? static_cast<lir_block *>(lirp_image(&c, from->entry)) : nullptr;
    c.to->cfg->exit = from->exit != nullptr ? static_cast<lir_block *>(lirp_image(&c, from->exit)) : nullptr;
    c.to->dominators_valid = 0;
    return c.to;
}

bool lir_function_compute_dominators(cmpbep_pool *, lir_function *function)
{
    if (function->cfg == nullptr)
        return false;
    function->dominators_valid = 1;
    return true;
}

void lir_function_destroy_nodes(lir_function *function)
{
    for (cmpbep_graph_node *b = function->cfg->graph->first_node; b != nullptr; b = b->next) {
        lir_block *block = reinterpret_cast<lir_block *>(b);
        lir_node *node = block->first_node;
        while (node != nullptr) {
            lir_node *next = node->next;
            lir_node_destroy(node);
            node = next;
        }
    }
}
