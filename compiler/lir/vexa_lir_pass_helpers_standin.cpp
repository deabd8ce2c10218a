// Stand-in for the side-effect ordering chain until the scheduling
// analyses exist: it treats every write (and every pinned node it cannot
// tell to be a read) as conflicting with every other access.

#include "compiler/lir/vexa_lir_pass_helpers.h"

#include <string.h>

#include "compiler/lir/fold/vexa_lir_fold.h"
#include "compiler/lir/vexa_lir_construct.h"
#include "compiler/lir/vexa_lir_opclass.h"
#include "compiler/lir/vexa_lir_swizzle.h"

// Builds ordering edges among side-effecting nodes from a running record of the last write and the
// reads since it. Initialisation empties that record; an add then clears the node's old ordering
// predecessors, links it after the last write and files it as a read or as the new last write.
// Nodes must be added in execution order, because edges only run from nodes already recorded.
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
    // A pinned node that neither reads memory nor is a texture operation fails this test, so it is
    // ordered like a write.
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
            // Capacities run 16, 32, 64 and so on; the outgrown array is left to the pool.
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
    // The recorded reads need no further edges: later nodes follow this write, which follows those
    // reads. Adding R1, R2, W, R3 gives R1 to W, R2 to W and W to R3.
    chain->read_count = 0;
    chain->last_write = node;
    return true;
}
