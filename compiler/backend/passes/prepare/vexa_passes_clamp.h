#ifndef VEXA_PASSES_CLAMP_H
#define VEXA_PASSES_CLAMP_H

// Rewrites of single instructions that move floating-point clamps,
// negations and rounding next to the instructions producing their values
// (the hardware folds them there as output modifiers), and that bring the
// vector operand of the FAU move to element widths the selector handles.
// Each gives true when it changed the IR; none erases the instruction it is
// given: its uses are redirected and the caller's dead-code removal decides.

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/IRBuilder.h>

namespace llvm {
class CallInst;
class InsertElementInst;
class Instruction;
class Type;
class Value;
} // namespace llvm

namespace vexa {

enum class VexaClampKind : unsigned {
    // minnum(maxnum(x, 0.0), 1.0)
    ZeroToOne = 0,
    // maxnum(x, 0.0) feeding no minnum
    NonNegative = 1,
    // minnum(maxnum(x, -1.0), 1.0)
    MinusOneToOne = 2,
};

struct VexaClampMatch {
    VexaClampKind Kind = VexaClampKind::ZeroToOne;
    // The clamped value.
    llvm::Value *X = nullptr;
    bool Matched = false;
};

// -(a * b) with a single-use product becomes (-a) * b, carrying I's
// fast-math flags.
bool vexa_sink_fneg_into_fmul(llvm::Instruction *I);

VexaClampMatch vexa_match_clamp(llvm::Instruction *I);

// Adds E and the insertelements it is built from to Visited; appends the
// instructions among their operands (constants and arguments skipped) to
// Sources, operands in order, the inner insert before the outer one's
// element.
void vexa_collect_insertelement_sources(llvm::InsertElementInst *E, llvm::SmallPtrSetImpl<llvm::Value *> &Visited,
                                        llvm::SmallVectorImpl<llvm::Instruction *> &Sources);

// A clamp of a vector built element by element from element operations
// used only by the build clamps each element instead.
bool vexa_distribute_vector_clamp(llvm::Instruction *I);

// A clamp of a negation, rounding or absolute value of a single-use fptrunc
// has that operation done at the wider type, before the fptrunc.
bool vexa_hoist_unary_over_fptrunc(llvm::Instruction *I);

// A call of "llvm.drovane.1555" whose vector operand has 6 x 16-bit, 12 x
// 8-bit, 6 x 8-bit or 14 x 8-bit elements is rebuilt as calls on 32- or
// 16-bit elements (two calls for 14 bytes). The replaced call stays for the
// caller to erase.
bool vexa_legalize_intrinsic_1555_operand(llvm::Instruction *I);

// The call of "llvm.drovane.1555" declared for NewType at B's insertion
// point: Call's first argument as an i32 constant, NewOperand, Call's third
// argument.
llvm::CallInst *vexa_recreate_intrinsic_1555_call(llvm::IRBuilder<> &B, llvm::CallInst *Call, llvm::Type *NewType,
                                                  llvm::Value *NewOperand);

} // namespace vexa

#endif
