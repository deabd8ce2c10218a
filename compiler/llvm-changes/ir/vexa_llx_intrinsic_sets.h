#ifndef VEXA_LLX_INTRINSIC_SETS_H
#define VEXA_LLX_INTRINSIC_SETS_H

// The groups of Drovane intrinsics that LLVM's analyses and transforms must
// know: which calls constant folding may try, which the vectorizers may
// widen, which touch memory that only their alias metadata describes, and
// which must keep their operands when code is moved or merged. The LLVM we
// link gives these calls intrinsic ID 0 and so answers none of its hooks
// for them; each query here is named after the hook it stands for and is
// asked by the project's passes and alias analysis.
//
// A call "of a set" is a CallInst (never an invoke) whose called operand is
// itself a Function with a name reserved to LLVM ("llvm.") that names an
// identifier of the set; the target architecture plays no part.

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace llvm {
class Function;
class Instruction;
} // namespace llvm

namespace vexa {
namespace intrinsic {

enum class Set : unsigned {
    Foldable,
    Vectorizable,
    Memory,
    FixedOperand,
};

bool isInSet(Set S, ID Id);
// How many identifiers S holds.
unsigned getSetSize(Set S);
// The identifier of I when it is a call of an intrinsic of S, else
// not_intrinsic.
ID getSetCallID(Set S, const llvm::Instruction *I);

// The call may be tried by constant folding: a call of F (its callee) of the
// foldable set.
bool canConstantFoldCallTo(const llvm::Instruction *Call, const llvm::Function *F);
// Scalar calls of Id may become one call of Id on vector types.
bool isTriviallyVectorizable(ID Id);
// I is a call of the memory set: it touches memory that no pointer operand
// names, described only by the alias metadata it carries.
bool hasMetadataMemoryLocation(const llvm::Instruction *I);
// Operand OpIdx of I may become a value other than the one it is (a phi of
// merged code): LLVM's answer, except that no operand of a call of the
// fixed-operand set may (nor may a metadata operand of any instruction).
bool canReplaceOperandWithVariable(const llvm::Instruction *I, unsigned OpIdx);

} // namespace intrinsic
} // namespace vexa

#endif
