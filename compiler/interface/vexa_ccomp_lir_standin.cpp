// Stand-in for the default back end: it writes the stage binary of the
// module's declarations.

#include "compiler/interface/vexa_ccomp_standin_stage.h"
#include "compiler/lir/vexa_lir.h"

int cmpbep_default_backend(cmpbep_pool *, void *, void *, lir_target *, lir_module *module, cmpbep_word_buffer *output,
                           essl_compiler_options *)
{
    return cmpbep_standin_emit(module, output);
}
