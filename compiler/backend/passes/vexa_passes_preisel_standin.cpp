// Stand-ins for the pre-selection rewrites of the pass pipelines and for
// the narrowing of vector loads until those land: none of them rewrites.

#include "compiler/backend/passes/vexa_passes_preisel.h"

namespace vexa {

bool drovane_narrow_vector_load(llvm::Instruction *, DrovanePreISelState &)
{
    return false;
}

bool drovane_preisel_rewrite_fp_calls(llvm::Instruction *)
{
    return false;
}

bool drovane_preisel_rewrite_rounding_calls(llvm::Instruction *)
{
    return false;
}

bool drovane_preisel_rewrite_misc(llvm::Instruction *)
{
    return false;
}

} // namespace vexa
