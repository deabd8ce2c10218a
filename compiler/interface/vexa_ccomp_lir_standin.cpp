// Stand-ins for the IR core and the default back end, held to what the
// compile driver needs of them so far: functions and blocks are bare records
// without nodes, and the back end writes the stage binary of the module's
// declarations.

#include <string.h>

#include "compiler/interface/vexa_ccomp_lir.h"
#include "compiler/interface/vexa_ccomp_standin_stage.h"

namespace {

// A node of the module's call graph.
struct cmpbepp_standin_function {
    cmpbep_graph_node node;
    cmpbep_graph_edge_lists calls;
    const char *name;
    lir_module *module;
    uint8_t is_entry;
    lir_metadata *metadata;
};

struct cmpbepp_standin_block {
    lir_function *function;
};

} // namespace

int lir_context_is_multiview_vertex(const lir_context *context)
{
    const lir_target *target = context->target;
    return target->kind == LIR_SHADER_VERTEX &&
           lir_metadata_get_int(context->module->metadata, "gfx.vert.num_views") != 0 &&
           !target->options->force_one_view;
}

int cmpbep_default_backend(cmpbep_pool *, void *, void *, lir_target *, lir_module *module, cmpbep_word_buffer *output,
                           essl_compiler_options *)
{
    return cmpbep_standin_emit(module, output);
}

lir_context *lir_context_create_for_spirv(const lir_context_params *params)
{
    lir_context *context = lir_context_create(params);
    if (context == nullptr)
        return nullptr;
    context->backend = LIR_BACKEND_SPIRV;
    essl_compiler_options *options = context->target->options;
    options->signed_zeros = 0;
    if (!options->essl_on_spirv)
        options->finite_math = 0;
    return context;
}

void lir_context_destroy(lir_context *context)
{
    // No code-generation objects are made yet.
    cmpbep_pool_destroy(&context->compile_pool);
    context->free(context);
}

lir_function *lir_function_new(lir_context *context, uint32_t, const uint32_t *, const char *name, uint32_t is_entry,
                               uint32_t, const uint32_t *)
{
    lir_module *module = context->module;
    auto *function = reinterpret_cast<cmpbepp_standin_function *>(
        cmpbep_graph_alloc_node(module->call_graph, sizeof(cmpbepp_standin_function)));
    if (function == nullptr)
        return nullptr;
    size_t length = strlen(name);
    char *copy = static_cast<char *>(cmpbep_pool_alloc(context->pool, length + 1));
    function->metadata = lir_metadata_new(context->pool);
    if (copy == nullptr || function->metadata == nullptr)
        return nullptr;
    memcpy(copy, name, length + 1);
    function->name = copy;
    function->module = module;
    function->is_entry = is_entry != 0;
    return reinterpret_cast<lir_function *>(function);
}

lir_block *lir_block_new(lir_context *context, lir_function *function)
{
    auto *block = static_cast<cmpbepp_standin_block *>(cmpbep_pool_alloc(context->pool, sizeof(cmpbepp_standin_block)));
    if (block == nullptr)
        return nullptr;
    block->function = function;
    return reinterpret_cast<lir_block *>(block);
}

int lir_function_remove_unused_nodes(lir_function *)
{
    // Functions have no nodes yet.
    return 1;
}

int lir_module_find_recursion(lir_context *, int *found)
{
    // Without call nodes there are no call edges, so no cycle.
    if (found != nullptr)
        *found = 0;
    return 1;
}
