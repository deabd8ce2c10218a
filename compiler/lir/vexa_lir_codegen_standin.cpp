// Stand-in for the LLVM IR emission's release of its objects: nothing emits
// LLVM IR yet, so a context never holds any.

#include "compiler/lir/vexa_lir_function.h"

void lir_context_release_codegen(lir_context *context)
{
    context->codegen[0] = nullptr;
    context->codegen[1] = nullptr;
}
