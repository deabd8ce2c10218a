// Stand-in for the LLVM IR emission's release of its objects: until it
// lands, the LLVM module and context a compile holds are the ones the
// stand-in "lir2llvm" pass made of the module's declarations.

#include "compiler/interface/vexa_ccomp_standin_stage.h"
#include "compiler/lir/vexa_lir_function.h"

void lir_context_release_codegen(lir_context *context)
{
    cmpbep_standin_release_llvm(context);
}
