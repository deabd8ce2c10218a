// Stand-in for the narrowing of vector loads that the pre-selection pass
// calls until it lands: it narrows nothing.

#include "compiler/backend/passes/vexa_passes_preisel.h"

namespace vexa {

bool drovane_narrow_vector_load(llvm::Instruction *, DrovanePreISelState &)
{
    return false;
}

} // namespace vexa
