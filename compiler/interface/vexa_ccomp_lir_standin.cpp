// Stand-ins for what the compile driver needs of the IR core beyond nodes,
// blocks and functions, and for the default back end: contexts are destroyed
// without code-generation objects, the recursion check sees no calls, and the
// back end writes the stage binary of the module's declarations.

#include "compiler/interface/vexa_ccomp_standin_stage.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/lir/vexa_lir_metadata.h"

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

int lir_module_find_recursion(lir_context *, int *found)
{
    // IR generation makes no call nodes yet: no call edges, so no cycle.
    if (found != nullptr)
        *found = 0;
    return 1;
}
