// Stand-in of function creation, held to what the node and block operations
// and their tests need: functions without a metadata table.

#include <string.h>

#include "compiler/lir/vexa_lir.h"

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
    return function;
}
