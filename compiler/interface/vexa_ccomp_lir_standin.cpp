// Stand-ins for the IR core and the default back end, held to what the
// compiler interface needs of them so far.

#include "compiler/interface/vexa_ccomp_lir.h"

int lir_context_is_multiview_vertex(const lir_context *context)
{
    const lir_target *target = context->target;
    return target->kind == LIR_SHADER_VERTEX && context->num_views != 0 && !target->options->force_one_view;
}

int cmpbep_default_backend(cmpbep_pool *, void *, void *, lir_target *, lir_module *, cmpbep_word_buffer *,
                           essl_compiler_options *)
{
    // No code generator yet: a compile that reaches the back end fails.
    return 0;
}
