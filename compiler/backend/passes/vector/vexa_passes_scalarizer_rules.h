#ifndef VEXA_PASSES_SCALARIZER_RULES_H
#define VEXA_PASSES_SCALARIZER_RULES_H

// What the scalariser's rule units share: the intrinsic groups and rule,
// and the checks every emission makes of a plan's operand pieces.

#include "compiler/backend/passes/vector/vexa_passes_scalarizer.h"

namespace llvm {
class CallInst;
class Function;
class Instruction;
class Type;
} // namespace llvm

namespace vexa {

// The element width of T (T's own for a scalar, 0 for pointers).
unsigned vexa_scalarizer_element_bits(llvm::Type *T);
// Operand K has one piece per piece of the plan, each with as many lanes
// as the result piece.
bool vexa_scalarizer_pieces_fit(const PiecePlan &Plan, unsigned K);
// The first Count operands of I take their single pieces in place (an
// operand without a list stays); false, with nothing changed, when a piece
// does not have its operand's type.
bool vexa_scalarizer_set_in_place(llvm::Instruction *I, const PiecePlan &Plan, unsigned Count);

// The pair rule on element widths S (operand) and D (result): (8, 16),
// (16, 16) and (16, 8) lanes go two to a 32-bit piece.
bool vexa_scalarizer_pair_rule(unsigned S, unsigned D);

// The scalarisation group of an intrinsic, 1 to 11, 0 for one in no group
// (and for a function that is no intrinsic). Id and Drovane tell which
// intrinsic it is.
unsigned vexa_scalarizer_intrinsic_group(const llvm::Function *Callee, unsigned &Id, bool &Drovane);
// The rule of a call: its intrinsic's group, else the fallback.
void vexa_scalarizer_intrinsic_rule(VizaVoalarizer &Pass, llvm::CallInst *I);

} // namespace vexa

#endif
