#ifndef VEXA_PASSES_LANE_PAIRS_H
#define VEXA_PASSES_LANE_PAIRS_H

// Two-lane vector operations rebuilt from the scalar values of their lanes,
// as the node rules ask for a two-lane half vector an insert chain builds.
// Both build before I and answer null when the lanes do not fit.

namespace llvm {
class Instruction;
class Value;
} // namespace llvm

namespace vexa {

// Lanes fsub(a, b) and fsub(b, a): one vector subtraction of (a, b) and its
// swapped lanes.
llvm::Value *vexa_vectorize_swapped_fsub_pair(llvm::Instruction *I, llvm::Value *V0, llvm::Value *V1);
// Lanes that are chains of comparisons and selects of the same shape: one
// vector chain.
llvm::Value *vexa_vectorize_select_chain_pair(llvm::Instruction *I, llvm::Value *V0, llvm::Value *V1);

} // namespace vexa

#endif
