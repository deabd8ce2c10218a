// Stand-ins for the pass helpers until the simplifier and the scheduling
// analyses exist: the simplifier only folds constants, and the ordering
// chain treats every write (and every pinned node it cannot tell to be a
// read) as conflicting with every other access.

#include "compiler/lir/vexa_lir_pass_helpers.h"

#include <string.h>

#include "compiler/lir/fold/vexa_lir_fold.h"
#include "compiler/lir/vexa_lir_construct.h"
#include "compiler/lir/vexa_lir_opclass.h"
#include "compiler/lir/vexa_lir_swizzle.h"

lir_node *lir_simplify_and_fold_node(lir_context *context, lir_node *node)
{
    lir_node *folded = lir_fold_constant_node(context, node);
    if (folded != nullptr && folded != node)
        lir_node_replace_uses(node, folded);
    return folded;
}

lir_node *lir_bool_match_type(lir_context *context, lir_block *block, lir_node *value, lir_type type)
{
    lir_node *out = value;
    uint32_t from = lir_type_get_element_size(value->type), to = lir_type_get_element_size(type);
    if (from != to) {
        lir_type resized = lir_type_make(lir_type_get_kind(value->type), to, lir_type_get_vector_width(value->type));
        lir_node *n =
            lir_node_new_unary(context, block, to > from ? CMPBE_OP_BOOL_WIDEN : CMPBE_OP_BOOL_NARROW, resized, out);
        if (n == nullptr || (out = lir_simplify_and_fold_node(context, n)) == nullptr)
            return nullptr;
    }
    uint32_t lanes = lir_type_get_vector_width(type);
    if (lir_type_get_vector_width(out->type) != lanes) {
        lir_node *n = lir_build_splat(context, out, lanes);
        if (n == nullptr || (out = lir_simplify_and_fold_node(context, n)) == nullptr)
            return nullptr;
    }
    return out;
}

namespace {

// A conversion of these costs nothing: the target folds it into the
// instruction that makes its operand.
bool lirp_cost_free_producer(uint32_t opcode)
{
    switch (opcode) {
    case 0:
    case 7:
    case 11:
    case 12:
    case 97:
    case 98:
    case 99:
    case 100:
    case 102:
    case 103:
    case 104:
    case 105:
    case 108:
    case 109:
    case 112:
    case 113:
    case 114:
    case 117:
    case 119:
    case 138:
        return true;
    default:
        return opcode >= 18 && opcode <= 26;
    }
}

uint32_t lirp_node_own_cost(const lir_node *node)
{
    uint32_t count = lir_node_num_operands(node);
    if (lir_op_is_conversion(node) && count > 0 && lirp_cost_free_producer(lir_node_get_operand(node, 0)->opcode))
        return 0;
    return count == 1 ? 3 : count == 2 ? 2 : 1;
}

} // namespace

uint32_t lir_node_block_cost(lir_node *node, lir_block *block, uint32_t mark)
{
    // The nodes counted are in one block and each once, so a worklist of
    // the block's size is enough; it grows in a pool only past the inline
    // part. Should that fail, the tree counts as too costly to speculate.
    const uint32_t too_costly = UINT32_MAX / 2;
    lir_node *inline_items[64];
    lir_node **items = inline_items;
    uint32_t count = 0, capacity = 64;
    cmpbep_pool overflow;
    bool overflow_live = false;
    uint32_t cost = 0;
    items[count++] = node;
    while (count > 0) {
        lir_node *n = items[--count];
        if (n->block != block || cmpbep_graph_node_is_marked(&n->header, mark))
            continue;
        cmpbep_graph_node_set_mark(&n->header, mark);
        cost += lirp_node_own_cost(n);
        for (lir_use *u = lir_node_first_operand_edge(n); u != nullptr; u = lir_use_next_in(u)) {
            // A phi's incoming values are not its operands.
            if (u->incoming != 0)
                continue;
            if (count == capacity) {
                if (!overflow_live) {
                    overflow_live = cmpbep_pool_init(&overflow, 0,
                                                     cmpbep_pool_get_allocator(block->function->node_graph->pool)) != 0;
                    if (!overflow_live)
                        return too_costly;
                }
                auto **grown =
                    static_cast<lir_node **>(cmpbep_pool_alloc(&overflow, 2ull * capacity * sizeof(lir_node *)));
                if (grown == nullptr) {
                    cmpbep_pool_destroy(&overflow);
                    return too_costly;
                }
                memcpy(grown, items, count * sizeof(lir_node *));
                items = grown;
                capacity *= 2;
            }
            items[count++] = lir_use_source(u);
        }
    }
    if (overflow_live)
        cmpbep_pool_destroy(&overflow);
    return cost;
}

void lir_order_chain_init(lir_order_chain *chain, lir_context *context, cmpbep_pool *pool)
{
    chain->context = context;
    chain->pool = pool;
    chain->last_write = nullptr;
    chain->reads = nullptr;
    chain->read_count = 0;
    chain->read_capacity = 0;
}

namespace {

bool lirp_has_effects(const lir_node *node)
{
    return lir_node_is_pinned(node) || lir_op_is_memory_access(node) || lir_op_is_texture(node) ||
           node->opcode == CMPBE_OP_CALL;
}

bool lirp_is_plain_read(const lir_node *node)
{
    return node->opcode != CMPBE_OP_CALL && !lir_op_writes_memory(node) &&
           (lir_op_reads_memory(node) || lir_op_is_texture(node));
}

bool lirp_order_after(lir_node *before, lir_node *node)
{
    return before == nullptr || lir_node_add_order_edge(node->block->function, before, node) != nullptr;
}

} // namespace

bool lir_order_chain_add(lir_order_chain *chain, lir_node *node)
{
    lir_function *function = node->block->function;
    cmpbep_graph_remove_node_edges(function->node_graph, &node->header, 0, 1u << LIR_USE_ORDER);
    if (!lirp_has_effects(node))
        return true;
    if (!lirp_order_after(chain->last_write, node))
        return false;
    if (lirp_is_plain_read(node)) {
        if (chain->read_count == chain->read_capacity) {
            uint32_t capacity = chain->read_capacity == 0 ? 16 : 2 * chain->read_capacity;
            auto **grown = static_cast<lir_node **>(cmpbep_pool_alloc(chain->pool, capacity * sizeof(lir_node *)));
            if (grown == nullptr)
                return false;
            if (chain->read_count > 0)
                memcpy(grown, chain->reads, chain->read_count * sizeof(lir_node *));
            chain->reads = grown;
            chain->read_capacity = capacity;
        }
        chain->reads[chain->read_count++] = node;
        return true;
    }
    for (uint32_t i = 0; i < chain->read_count; i++)
        if (!lirp_order_after(chain->reads[i], node))
            return false;
    chain->read_count = 0;
    chain->last_write = node;
    return true;
}
