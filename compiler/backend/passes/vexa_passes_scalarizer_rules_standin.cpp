// The scalariser's rule dispatcher, for now with one rule: every
// instruction keeps its vector form, its operands rebuilt from their pieces
// (the fallback). The per-instruction rules replace it.

#include "compiler/backend/passes/vexa_passes_scalarizer.h"

namespace vexa {

void VizaVoalarizer::visitInstruction(llvm::Instruction *I)
{
    reassembleOperands(I);
}

} // namespace vexa
