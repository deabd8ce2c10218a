#ifndef VEXA_PASSES_VECTOR_REWRITES_H
#define VEXA_PASSES_VECTOR_REWRITES_H

// The piece builders the scalariser calls once a plan says an instruction
// is cut: each builds right before the instruction and records its pieces.

#include "compiler/backend/passes/vector/vexa_passes_scalarizer.h"

namespace llvm {
class Instruction;
class SelectInst;
class ShuffleVectorInst;
} // namespace llvm

namespace vexa {

// Each result piece that is one operand piece under the mask, whole and in
// order, is that piece; every other one is gathered lane by lane (an
// undefined mask lane stays undefined). Records nothing when the operand
// pieces do not cover the operands.
void vexa_scalarize_shuffle(VizaVoalarizerPieceMap &PieceMap, llvm::ShuffleVectorInst *I, const PiecePlan &Plan);
// One select per piece (the condition's own piece, or its single piece for
// a scalar condition); with one piece the select takes its operand pieces
// in place.
void vexa_scalarize_select(VizaVoalarizerPieceMap &PieceMap, llvm::SelectInst *I, const PiecePlan &Plan);
// One access per piece at its byte offset, aligned to at most the piece's
// size, with I's memory metadata; a load's pieces are recorded, a store is
// left for the caller to erase. False (nothing built) when I is neither or
// the stored value's pieces do not match the plan.
bool vexa_scalarize_memory_access(VizaVoalarizerPieceMap &PieceMap, llvm::Instruction *I, const PiecePlan &Plan);

} // namespace vexa

#endif
