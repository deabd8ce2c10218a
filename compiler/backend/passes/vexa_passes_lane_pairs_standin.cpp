// Stand-in for the two-lane vector rebuilds until the lane operations land:
// no pair fits, so the node rules leave such vectors as they are.

#include "compiler/backend/passes/vexa_passes_lane_pairs.h"

namespace vexa {

llvm::Value *vexa_vectorize_swapped_fsub_pair(llvm::Instruction *, llvm::Value *, llvm::Value *)
{
    return nullptr;
}

llvm::Value *vexa_vectorize_select_chain_pair(llvm::Instruction *, llvm::Value *, llvm::Value *)
{
    return nullptr;
}

} // namespace vexa
