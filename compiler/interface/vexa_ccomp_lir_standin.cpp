// Stand-ins for the multiview query of the IR core and for the default back
// end, which writes the stage binary of the module's declarations.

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
