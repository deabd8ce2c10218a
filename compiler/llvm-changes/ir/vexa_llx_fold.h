#ifndef VEXA_LLX_FOLD_H
#define VEXA_LLX_FOLD_H

// Constant folding of the Drovane intrinsics and of the binary32 power, to
// the bits the GPU computes. The LLVM we link folds neither (its call folder
// is internal and knows no Drovane intrinsic; the power it folds with the
// host's library), so a call is folded here and the function pass of
// vexa_llx_fold_pass.h puts the result in place.
//
// Operands are read and results built only with the soft-float library and
// the Drovane evaluators, never with the host's floating point.

#include <llvm/ADT/ArrayRef.h>

#include <string>

namespace llvm {
class CallBase;
class Constant;
class Function;
class Module;
class Type;
} // namespace llvm

// The module's GPU implements instruction table 2: its named metadata
// "drovane.features" has a node whose first operand is the string
// "FeatureISA_implements_instructions_table2". False without the metadata.
bool vexa_drovane_table2(const llvm::Module &M);

// The name a binary32 power call takes so that LLVM leaves it alone until
// selection: "vexa.pow." and the type suffix of llvm.pow ("f32", "v4f32").
// Empty for any type other than float or a fixed vector of float.
std::string vexa_drovane_pow_name(llvm::Type *Ty);
// F is an llvm.pow or a renamed power on float or a fixed vector of float.
bool vexa_drovane_is_float_pow(const llvm::Function &F);

// The constant a call of Callee with constant operands Ops and result type
// Ty folds to, or null when it is not folded: a Drovane intrinsic, or
// llvm.pow (or its renamed form) on float. Vector calls fold lane by lane.
llvm::Constant *vexa_drovane_fold(const llvm::Function &Callee, llvm::Type *Ty, llvm::ArrayRef<llvm::Constant *> Ops,
                                  bool Table2);

// The same for a direct call whose operands are all constants (else null),
// Table2 read from the callee's module.
llvm::Constant *vexa_drovane_fold_call(const llvm::CallBase &Call);
llvm::Constant *vexa_drovane_fold_call(const llvm::CallBase &Call, bool Table2);

#endif
