// Stand-in for the entry-name test of the machine passes until they land:
// only its name rule.

#include "compiler/backend/passes/vexa_passes_drovane_stage.h"

#include <llvm/IR/Function.h>

namespace vexa {

uint32_t drovane_function_kind_by_name(const llvm::Function &F)
{
    return F.getName().startswith("__entry") ? 7 : DrovaneSubroutineKind;
}

} // namespace vexa
