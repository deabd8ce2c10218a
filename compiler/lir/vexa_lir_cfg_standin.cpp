// Stand-ins of the block, CFG and function records' creation, held to what
// the node operations and their tests need: graphs, block list, edges with
// their taken flags, and functions with a metadata table but no module
// list entry.

#include <string.h>

#include "compiler/lir/vexa_lir.h"

lir_cfg *lir_cfg_new(cmpbep_pool *pool, lir_module *module)
{
    lir_cfg *cfg = static_cast<lir_cfg *>(cmpbep_pool_alloc(pool, sizeof(lir_cfg)));
    if (cfg == nullptr)
        return nullptr;
    cfg->graph = cmpbep_graph_new(pool, &module->block_id_counter, nullptr, sizeof(lir_block), sizeof(lir_cfg_edge), 1);
    return cfg->graph != nullptr ? cfg : nullptr;
}

lir_block *lir_block_new(lir_context *, lir_function *function)
{
    cmpbep_graph *graph = function->cfg->graph;
    lir_block *block = reinterpret_cast<lir_block *>(cmpbep_graph_alloc_default_node(graph));
    if (block == nullptr)
        return nullptr;
    block->function = function;
    block->header.next = graph->first_node;
    if (graph->first_node != nullptr)
        graph->first_node->prev = &block->header;
    else
        function->cfg->entry = block;
    graph->first_node = &block->header;
    function->dominators_valid = 0;
    return block;
}

lir_cfg_edge *lir_cfg_add_edge(lir_cfg *cfg, lir_block *from, lir_block *to, uint32_t taken)
{
    cmpbep_graph_edge *other = from->cfg_edges.heads[1];
    lir_cfg_edge *edge =
        reinterpret_cast<lir_cfg_edge *>(cmpbep_graph_add_edge(cfg->graph, &from->header, &to->header, 0));
    if (edge == nullptr)
        return nullptr;
    // The taken edge of a two-way block stands second.
    if (taken != 0 && other != nullptr)
        cmpbep_graph_swap_out_edges(&edge->header, other);
    edge->taken = taken;
    from->function->dominators_valid = 0;
    return edge;
}

lir_cfg_edge *lir_block_find_edge(const lir_block *from, const lir_block *to)
{
    for (cmpbep_graph_edge *e = from->cfg_edges.heads[1]; e != nullptr; e = e->next[1])
        if (e->ends[1] == &to->header)
            return reinterpret_cast<lir_cfg_edge *>(e);
    return nullptr;
}

lir_function *lir_function_new(lir_context *context, uint32_t ret_count, const lir_type *ret_types, const char *name,
                               uint32_t is_entry, uint32_t param_count, const lir_type *param_types)
{
    cmpbep_pool *pool = context->pool;
    lir_module *module = context->module;
    lir_cfg *cfg = lir_cfg_new(pool, module);
    if (cfg == nullptr)
        return nullptr;
    lir_function *function =
        reinterpret_cast<lir_function *>(cmpbep_graph_alloc_node(module->call_graph, sizeof(lir_function)));
    if (function == nullptr)
        return nullptr;
    size_t name_len = strlen(name);
    function->name = static_cast<char *>(cmpbep_pool_alloc(pool, name_len + 1));
    if (function->name == nullptr)
        return nullptr;
    memcpy(function->name, name, name_len + 1);
    function->module = module;
    function->live_count = 1;
    cmpbep_ptr_set_init(&function->allocas, pool);
    function->node_graph =
        cmpbep_graph_new(pool, &module->node_id_counter, nullptr, sizeof(lir_node), sizeof(lir_use), 2);
    if (function->node_graph == nullptr)
        return nullptr;
    function->cfg = cfg;
    function->param_count = param_count;
    function->param_types = static_cast<lir_type *>(cmpbep_pool_alloc(pool, (param_count + 1) * sizeof(lir_type)));
    function->param_nodes = static_cast<lir_node **>(cmpbep_pool_alloc(pool, (param_count + 1) * sizeof(lir_node *)));
    if (function->param_types == nullptr || function->param_nodes == nullptr)
        return nullptr;
    if (param_count != 0)
        memcpy(function->param_types, param_types, param_count * sizeof(lir_type));
    function->ret_count = ret_count;
    if (ret_count != 0) {
        function->ret_types = static_cast<lir_type *>(cmpbep_pool_alloc(pool, ret_count * sizeof(lir_type)));
        if (function->ret_types == nullptr)
            return nullptr;
        memcpy(function->ret_types, ret_types, ret_count * sizeof(lir_type));
    }
    function->is_entry = static_cast<uint8_t>(is_entry);
    function->metadata = lir_metadata_new(pool);
    return function->metadata != nullptr ? function : nullptr;
}
