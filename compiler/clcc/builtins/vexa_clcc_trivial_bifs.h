#ifndef VEXA_CLCC_TRIVIAL_BIFS_H
#define VEXA_CLCC_TRIVIAL_BIFS_H

// The rewriting of built-in calls whose meaning is a handful of LLVM
// instructions (relational tests, select, as_T, sub-group barriers,
// conversions, vector loads and stores), so that neither the built-in
// library nor the back end sees them. Every call is first offered to the
// expansion dispatcher of the pass's place (link step or optimisation
// pipeline); a built-in the dispatcher changed is not rewritten here.

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>

#include <stddef.h>

#include "compiler/clcc/support/vexa_clcc_helpers.h"

namespace llvm {
class DataLayout;
} // namespace llvm

namespace clcc {

class target_config;

class clcc_rewrite_trivial_bifs_pass : public llvm::PassInfoMixin<clcc_rewrite_trivial_bifs_pass> {
  public:
    clcc_rewrite_trivial_bifs_pass(const target_config *config, bool at_link) : config(config), at_link(at_link) {}

    llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);

    // Not owned; handed unchanged to the dispatchers.
    const target_config *config;
    // The instance of the library link step (true) or of the optimisation
    // pipeline (false).
    bool at_link;
};

bool rewrite_trivial_bifs(const clcc_rewrite_trivial_bifs_pass &pass, llvm::Module &module);

// A rewrite of every call of one built-in declaration; true when something
// changed. Calls whose arguments do not have the built-in's shape are left.
using bif_rewriter = bool (*)(llvm::CallInst *const *calls, size_t count, const bif_signature &signature);

bool rewrite_sub_group_barrier(llvm::CallInst *const *calls, size_t count, const bif_signature &signature);
// One instance per fcmp predicate of the nine relational built-ins.
template <llvm::CmpInst::Predicate predicate>
bool rewrite_relational(llvm::CallInst *const *calls, size_t count, const bif_signature &signature);
bool rewrite_as_type(llvm::CallInst *const *calls, size_t count, const bif_signature &signature);
bool rewrite_as_type_call(llvm::CallInst *call, llvm::Type *source, llvm::Type *destination);
bool rewrite_select(llvm::CallInst *const *calls, size_t count, const bif_signature &signature);

// The conversions convert_<type>[_sat][_rte|_rtz|_rtn|_rtp].
struct conversion_desc {
    llvm::Type *source_type;
    bool source_signed;
    llvm::Type *destination_type;
    bool destination_signed;
    // 0 none, 1 "_rte", 2 "_rtz", 3 "_rtn", 4 "_rtp".
    int rounding;
    bool saturate;
    bool narrowing;
};

bool rewrite_convert(llvm::CallInst *const *calls, size_t count, const bif_signature &signature);
// Integers, half, float and double, lane for lane: the pairs a cast or a
// conversion intrinsic takes.
bool bif_convertible(const llvm::Type *from, const llvm::Type *to);
// The integer v clamped to the destination's range, still of the source
// type.
llvm::Value *emit_saturation_clamp(llvm::IRBuilder<> &builder, llvm::Value *value, const conversion_desc &desc);

// vload<n>, vload_half<n>, vloada_half<n>; vstore<n>; vstore_half<n> and
// vstorea_half<n>, with or without a rounding suffix.
bool rewrite_vload(llvm::CallInst *const *calls, size_t count, const bif_signature &signature);
bool rewrite_vload_call(llvm::CallInst *call, llvm::StringRef name, const llvm::DataLayout &layout);
bool rewrite_vstore(llvm::CallInst *const *calls, size_t count, const bif_signature &signature);
bool rewrite_vstore_half(llvm::CallInst *const *calls, size_t count, const bif_signature &signature);
bool rewrite_vstore_half_call(llvm::CallInst *call, llvm::StringRef name, const llvm::DataLayout &layout);

// The rounding of a built-in's name, read from the letter after its first
// "_rt": 0 without one (or with "_rt" last), 1 e, 2 z, 3 n, 4 p, -1 for any
// other letter (no built-in has one; its calls are left).
int bif_rounding_mode(llvm::StringRef name);

// The lanes of a fixed vector, 1 for a scalar.
unsigned bif_lane_count(const llvm::Type *type);
// A scalar or fixed vector of integers or floating point: the values the
// rewritten built-ins take and give.
bool bif_is_plain_value(const llvm::Type *type);

// The call's uses take `value` (with the call's name when `take_name`) and
// the call is erased.
void replace_bif_call(llvm::CallInst *call, llvm::Value *value, bool take_name);

} // namespace clcc

#endif
