#ifndef VEXA_CLCC_BIF_EXPANSIONS_H
#define VEXA_CLCC_BIF_EXPANSIONS_H

// The expansion families the dispatchers choose among. Each returns true
// after replacing all uses of the call and erasing it, false when it leaves
// the call untouched.

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>

#include <stddef.h>
#include <stdint.h>

#include "compiler/clcc/support/vexa_clcc_helpers.h"

namespace clcc {

class target_config;

// abs, clamp, max, min, mad24, mad_hi, mul24, mul_hi, upsample.
bool expand_integer_builtin(llvm::CallInst *call, const bif_signature &signature);

// The conversions the expansion handles itself (integer to integer unless
// narrowing without saturation, integer to floating point without
// saturation, floating-point narrowing without saturation); the others are
// left to the conversion rewriting.
bool expand_convert(llvm::CallInst *call, const bif_signature &signature);

// One conversion call read from its name and operand.
struct conversion_plan {
    llvm::StringRef name;
    llvm::Value *source;
    llvm::Type *source_type;
    llvm::Type *destination_type;
    unsigned source_width;
    unsigned destination_width;
    unsigned lanes;
    bool narrower;
    bool wider;
    bool source_signed;
    bool destination_signed;
    bool saturate;
    // A floating-point destination rounded to nearest, named or by default.
    bool rte_default;
};

// The Drovane conversion from `from` for the rounding of `name` (the
// sticky rounding when `force`), by the kind of `from` and, for an integer
// source, its signedness.
unsigned select_conversion_intrinsic(llvm::StringRef name, llvm::Type *from, bool source_signed,
                                     llvm::Type *destination, bool force);
// With `clamp_negative`, `value` with negatives raised to 0; otherwise with
// values above the signed maximum of its width lowered to it.
llvm::Value *saturate_for_signedness(llvm::Instruction *before, llvm::Value *value, bool clamp_negative);
// The floating-point narrowing of the plan's source (double to half in two
// steps), or null when the plan saturates or does not narrow.
llvm::Value *narrow_float(llvm::IRBuilder<> &builder, conversion_plan &plan);

bool expand_any_all(llvm::CallInst *call, const bif_signature &signature);
// "__drovane_wmask" and "__drovane_clper", for the sub-group size code (1,
// 2 or 3 for 4, 8 or 16 lanes).
bool expand_lane_builtin(llvm::CallInst *call, const char *name, size_t length, const uint32_t *sub_group_size_code);
bool expand_shuffle(llvm::CallInst *call, const char *name, size_t length, const target_config *config);
// __to_global, __to_local, __to_private.
bool expand_address_space_conversion(llvm::CallInst *call, const char *name, size_t length);

} // namespace clcc

#endif
