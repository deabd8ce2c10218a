#ifndef VEXA_PASSES_HALF_PROMOTION_H
#define VEXA_PASSES_HALF_PROMOTION_H

// Half-precision region promotion: a connected group of half computations
// whose boundary carries more conversions than it would if it were computed
// in float is recomputed in float. The conversions into the group go, and a
// truncation back to half is added only where a value leaves it towards a
// half user. The target's answers come from the precision queries
// (vexa_passes_precision_queries.h); no target makes a half conversion
// free.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/DenseSet.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/SmallVector.h>

namespace llvm {
class CallInst;
class Instruction;
class Function;
class Pass;
class Value;
} // namespace llvm

namespace vexa {

// What the uses of a value show, filled by analyseHalfUses.
struct HalfUseFlags {
    // A use sees a value whose scalar type is not float.
    bool NonFloatUse = false;
    // A float value reaches an operand that accepts half.
    bool HalfCapableUse = false;
    // A float value reaches an operand that needs float, or a texture fetch
    // that is not a plain varying lookup.
    bool FullPrecisionUse = false;
    // A texture fetch takes its first two operands from elements 0 and 1
    // of one varying load.
    bool VaryingCoordUse = false;
};

// An insertion-ordered set of instructions: a promotion region, or the
// members of every accepted region.
using HalfRegion = llvm::SetVector<llvm::Instruction *, llvm::SmallVector<llvm::Instruction *, 8>,
                                   llvm::SmallDenseSet<llvm::Instruction *, 8>>;

// A half instruction whose first operand is float: an fptrunc, or a call of
// the rounding conversions 1452, 1454, 1455 or 1456.
bool isHalfTruncation(const llvm::Instruction *I);

// Whether converting I to or from half costs nothing: on no target (LLVM
// 14's TargetTransformInfo takes no such query).
bool isFreeHalfConversion(const llvm::Instruction *I);

// Whether the float source of the half truncation T is an instruction that
// converts for free and has at most one use: such a truncation is judged
// like any other instruction.
bool hasFreeSingleUseSource(const llvm::Instruction *T);

// Adds to Flags what the uses of V show, looking through conversions,
// element inserts, extracts and shuffles.
void analyseHalfUses(llvm::Value *V, HalfUseFlags &Flags);

// The varying load (1520 to 1524) that V is an element of, through
// constant extracts, shuffles and fpext; Element receives the element (-1
// when V is the load itself). Null for anything else.
llvm::CallInst *traceVaryingElement(llvm::Value *V, int64_t &Element);

// Adds I to R when it may join a region, then spreads to its operands
// (unless it is a half truncation) and, when it is half, to its users.
void collectPromotionRegion(HalfRegion &R, llvm::Instruction *I);

// Promotes the accepted regions of the candidates of F, in list order.
// True when an instruction received a float copy. A member with a float
// user other than an fpext cannot be rewritten: the error is printed and
// reported to P's pass manager, and the function is left as it stands.
bool promoteHalfRegions(llvm::Pass &P, llvm::Function &F, llvm::ArrayRef<llvm::Instruction *> Candidates);

} // namespace vexa

#endif
