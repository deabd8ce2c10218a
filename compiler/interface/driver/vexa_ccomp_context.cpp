// Compile contexts and the results of compile runs.

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir.h"

namespace {

const char cmpbepp_init_function_name[] = "__sym_init_dummy_func";

// The module with its call graph, initialiser function and block, side-effect
// map and metadata; 0 when the pool ran out.
int cmpbepp_module_build(lir_context *context)
{
    // Everything made here comes from the context's pool, so a failure part way returns 0 without
    // undoing anything: lir_context_create then destroys the whole pool.
    cmpbep_pool *pool = context->pool;
    lir_module *module = static_cast<lir_module *>(cmpbep_pool_alloc(pool, sizeof(lir_module)));
    if (module == nullptr)
        return 0;
    module->target = context->target;
    module->context = context;
    // Linked into the context before the rest is built, because lir_function_new and lir_block_new
    // are handed only the context and can reach the module and its call graph no other way.
    context->module = module;
    // Functions are nodes of their own, larger size; the graph's default is
    // the bare header.
    module->call_graph =
        cmpbep_graph_new(pool, nullptr, nullptr, sizeof(cmpbep_graph_node), sizeof(cmpbep_graph_edge), 1);
    if (module->call_graph == nullptr)
        return 0;
    lir_function *init = lir_function_new(context, 0, nullptr, cmpbepp_init_function_name, 0, 0, nullptr);
    if (init == nullptr)
        return 0;
    context->init_block = lir_block_new(context, init);
    if (context->init_block == nullptr)
        return 0;
    module->last_side_effect = cmpbep_ptrdict_new(pool);
    module->metadata = lir_metadata_new(pool);
    return module->last_side_effect != nullptr && module->metadata != nullptr;
}

} // namespace

lir_context *lir_context_create(const lir_context_params *params)
{
    lir_context *context = static_cast<lir_context *>(params->alloc(sizeof(lir_context)));
    if (context == nullptr)
        return nullptr;
    // Fields not filled in below start as zero or null.
    memset(context, 0, sizeof(*context));
    context->alloc = params->alloc;
    context->free = params->free;
    context->user_value = params->user_value;
    context->error_log = params->error_log;
    context->statistics_gate = params->statistics_gate;
    cmpbep_allocator_init(&context->allocator, params->alloc, params->free);
    if (!cmpbep_pool_init(&context->compile_pool, 0, &context->allocator)) {
        params->free(context);
        return nullptr;
    }
    // The pool is a member of the context, so this pointer refers into the same object: the
    // context must stay at its address and cannot be copied bytewise.
    context->pool = &context->compile_pool;
    // The driver may tighten unsafe_math again once the front end has seen
    // the shader.
    params->options->finite_math = 1;
    params->options->unsafe_math = 1;
    // A target given by the caller is used as it is, and params->kind is then ignored; the two
    // flags are overwritten in either case.
    lir_target *target = params->target;
    if (target == nullptr)
        target = lir_target_new(context->pool, params->kind, params->options);
    if (target != nullptr) {
        target->flag_a = params->target_flag_a;
        target->flag_b = params->target_flag_b;
        context->target = target;
    }
    // The null test comes first because the module build copies context->target. On failure the
    // pool goes before the context that contains it.
    if (target == nullptr || !cmpbepp_module_build(context)) {
        cmpbep_pool_destroy(&context->compile_pool);
        params->free(context);
        return nullptr;
    }
    return context;
}

lir_compile_result *lir_compile_result_new(lir_context *context, const lir_run_request *request)
{
    lir_module *module = context->module;
    module->last_side_effect = nullptr;
    // Taken from the context's allocator and not from its pool, so the result can outlive the
    // pool. It carries its own free function, which lets lir_compile_result_free work without a
    // context.
    lir_compile_result *result = static_cast<lir_compile_result *>(context->alloc(sizeof(lir_compile_result)));
    if (result == nullptr)
        return nullptr;
    memset(result, 0, sizeof(*result));
    result->free = context->free;
    static const char *const axes[3] = {"workgroup_size.x", "workgroup_size.y", "workgroup_size.z"};
    bool ok = true;
    // A size of 8, 4, 1 is stored as x = 8, y = 4, z = 1, and the first failed store ends the
    // loop. Other shader kinds, or a request without a size, leave ok true.
    if (context->target->kind == LIR_SHADER_COMPUTE && request->workgroup_size != nullptr)
        for (uint32_t i = 0; i < 3 && ok; i++)
            ok = lir_metadata_set_int(module->metadata, axes[i], request->workgroup_size->size[i]);
    // Whether the module recurses is the passes' business; the rebuilt call
    // graph is what the run needs.
    int recursion = 0;
    if (!ok || !lir_module_find_recursion(context, &recursion)) {
        result->free(result);
        return nullptr;
    }
    return result;
}

void lir_compile_result_free(lir_compile_result *result)
{
    if (result == nullptr)
        return;
    // The text and statistics must come from the allocator that matches result->free, and the
    // result goes last since it holds that function.
    if (result->text != nullptr)
        result->free(result->text);
    if (result->statistics != nullptr)
        result->free(result->statistics);
    result->free(result);
}
