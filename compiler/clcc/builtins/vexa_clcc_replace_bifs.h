#ifndef VEXA_CLCC_REPLACE_BIFS_H
#define VEXA_CLCC_REPLACE_BIFS_H

// The last built-in pass of the optimisation pipeline: calls of OpenCL
// built-ins and of the target's own __drovane_* built-ins become calls of
// Drovane or LLVM intrinsics, so that the back end selects instructions for
// them instead of calling the library's code. Which built-ins, by which
// intrinsic and for which types and math mode is the replacement map of
// vexa_clcc_builtin_names.h; clamp, pown, powr, frexp and bitselect have
// expansions of their own. A call the pass does not replace stays a call
// of the library.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>

#include <stdint.h>

#include "compiler/clcc/support/vexa_clcc_helpers.h"

namespace clcc {

class target_config;
struct bif_replacement;

// The floating-point contract the program was built with.
enum class math_mode : uint8_t {
    precise = 0,  // no -cl-fast-relaxed-math
    fast = 1,     // -cl-fast-relaxed-math
    fast_ftz = 2, // and -cl-denorms-are-zero
};

// Precise when there is no configuration.
math_mode bif_math_mode(const target_config *config);

class clcc_replace_bifs_drovane_pass : public llvm::PassInfoMixin<clcc_replace_bifs_drovane_pass> {
  public:
    explicit clcc_replace_bifs_drovane_pass(const target_config *config) : config(config) {}

    llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

    // Not owned; only its two fast-math flags are read.
    const target_config *config;
};

// True when a call changed.
bool replace_bifs(const clcc_replace_bifs_drovane_pass &pass, llvm::Module &module);

// An intrinsic identifier and the table it belongs to: the linked LLVM
// numbers its own intrinsics over the Drovane range, so the number alone
// does not say which one is meant.
struct bif_intrinsic {
    uint32_t id;
    bool drovane;
};

// The intrinsic of row `which` (0 to 2) of a map entry.
bif_intrinsic bif_row_intrinsic(const bif_replacement &entry, unsigned which);

// The declaration of the intrinsic in `module` of the function type
// `shape`, its overloaded types read off the shape (every type variable
// once, even where two are the same type); null when the intrinsic has no
// such form or the module holds its name otherwise.
llvm::Function *bif_intrinsic_for_shape(llvm::Module &module, bif_intrinsic intrinsic, llvm::FunctionType *shape);

// The declaration of the intrinsic that stands for `call` with operands of
// `operand_types`, in the call's module; null when the intrinsic has no form
// of those types and the call's result (so the call must stay), or the
// module holds its name otherwise. Its overloaded types are read off the
// call's own shape: the result, then the operands (and ctlz's i1 flag);
// isnan's scalar answer is an integer as wide as the tested value.
llvm::Function *bif_intrinsic_declaration(llvm::CallInst *call, bif_intrinsic intrinsic,
                                          llvm::ArrayRef<llvm::Type *> operand_types);

// What the call carries over to an instruction that computes it or a part
// of it: its IR flags and metadata, but a value range only to a call of the
// call's own type (elsewhere it is invalid or describes another value) and
// an access tag only to a call. A folded constant takes nothing.
void bif_take_call_state(llvm::Value *value, const llvm::CallInst *call);

// The call's operands (a scalar broadcast to the call's vector type when
// `splat`) handed to emit_intrinsic_call.
bool replace_with_intrinsic(llvm::CallInst *call, bif_intrinsic intrinsic, bool splat);
// The call replaced by a call of the intrinsic with `args`, which takes the
// call's debug location, IR flags and metadata. False, with nothing
// changed, when the intrinsic has no form for these operands.
bool emit_intrinsic_call(llvm::CallInst *call, bif_intrinsic intrinsic, llvm::ArrayRef<llvm::Value *> args);

// The expansions of the map's special rows, chosen by the base name; each
// true when it replaced the call (or, for a fast power, its callee).
bool expand_special_bif(llvm::CallInst *call, const bif_signature &signature, const bif_replacement &entry,
                        math_mode mode);
bool expand_clamp(llvm::CallInst *call, const bif_signature &signature);
// pown and powr.
bool expand_power(llvm::CallInst *call, const bif_signature &signature, const bif_replacement &entry, math_mode mode);
bool expand_frexp(llvm::CallInst *call, const bif_replacement &entry);
bool expand_bitselect(llvm::CallInst *call, llvm::StringRef name);

// Whether the scalar type of `type` is half, float or double and allowed by
// `fp_mask` (bit 0 half, 1 float, 2 double).
bool bif_fp_allowed(const llvm::Type *type, uint8_t fp_mask);

} // namespace clcc

#endif
