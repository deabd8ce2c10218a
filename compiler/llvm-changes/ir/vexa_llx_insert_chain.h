#ifndef VEXA_LLX_INSERT_CHAIN_H
#define VEXA_LLX_INSERT_CHAIN_H

// The insertion-chain fold of the own architectures' DAG combining: a whole
// chain of constant-index INSERT_VECTOR_ELTs into UNDEF becomes one
// BUILD_VECTOR. LLVM 14's DAGCombiner gains no hook, so the own targets'
// INSERT_VECTOR_ELT combine calls this after LLVM's visit of the node has
// left it alone.

#include <llvm/CodeGen/SelectionDAGNodes.h>

namespace llvm {
class SelectionDAG;
} // namespace llvm

namespace vexa {

// The BUILD_VECTOR of the chain ending at N (the outermost insertion), of
// the innermost insertion's type and at its location, lane i the outermost
// value inserted at i; an empty value when N's index is not constant, the
// chain does not end in UNDEF, a link is not a single-use constant-index
// insertion, a lane stays unwritten, the architecture is not an own one, or
// LegalOperations holds and BUILD_VECTOR is not legal for the type.
llvm::SDValue vexa_fold_insert_chain(llvm::SDNode *N, llvm::SelectionDAG &DAG, bool LegalOperations);

} // namespace vexa

#endif
