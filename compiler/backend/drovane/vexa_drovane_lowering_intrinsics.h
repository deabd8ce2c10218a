#ifndef VEXA_DROVANE_LOWERING_INTRINSICS_H
#define VEXA_DROVANE_LOWERING_INTRINSICS_H

// What the intrinsic lowerings share: the number of the Drovane intrinsic a
// call node calls, and new calls of one.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/CodeGen/SelectionDAGNodes.h>

namespace llvm {
class SelectionDAG;
} // namespace llvm

// The Drovane intrinsic (1379 to 1663) that an INTRINSIC_WO_CHAIN,
// INTRINSIC_W_CHAIN or INTRINSIC_VOID node calls; 0 for any other.
unsigned drovane_called_intrinsic(const llvm::SDNode *N);

// An INTRINSIC_WO_CHAIN call of intrinsic Number on Args, its number an
// i64 target constant whatever the pointer width.
llvm::SDValue drovane_intrinsic_call(llvm::SelectionDAG &DAG, const llvm::SDLoc &DL, unsigned Number, llvm::EVT VT,
                                     llvm::ArrayRef<llvm::SDValue> Args);

#endif
