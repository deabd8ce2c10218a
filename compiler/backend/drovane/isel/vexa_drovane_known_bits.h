#ifndef VEXA_DROVANE_KNOWN_BITS_H
#define VEXA_DROVANE_KNOWN_BITS_H

// What is known of the bits and sign bits of a value reinterpreted by node
// 291 as a type of scalar width BitWidth; DemandedElts has one bit per
// result element. The answers for the other target nodes are declared in
// vexa_drovane_lowering_support.h.

#include <llvm/CodeGen/SelectionDAGNodes.h>

namespace llvm {
class APInt;
class SelectionDAG;
struct KnownBits;
} // namespace llvm

void drovane_known_bits_of_reinterpret(llvm::SDValue Src, unsigned BitWidth, llvm::KnownBits &Known,
                                       const llvm::APInt &DemandedElts, const llvm::SelectionDAG &DAG, unsigned Depth);
unsigned drovane_sign_bits_of_reinterpret(llvm::SDValue Src, unsigned BitWidth, const llvm::APInt &DemandedElts,
                                          const llvm::SelectionDAG &DAG, unsigned Depth);

#endif
