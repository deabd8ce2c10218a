#ifndef VEXA_CLCC_BIF_EXPANSIONS_H
#define VEXA_CLCC_BIF_EXPANSIONS_H

// The expansion families the dispatchers choose among. Each returns true
// after replacing all uses of the call and erasing it, false when it leaves
// the call untouched.

#include <llvm/IR/Instructions.h>

#include <stddef.h>
#include <stdint.h>

#include "compiler/clcc/vexa_clcc_helpers.h"

namespace clcc {

class target_config;

// abs, clamp, max, min, mad24, mad_hi, mul24, mul_hi, upsample.
bool expand_integer_builtin(llvm::CallInst *call, const bif_signature &signature);
// The conversions the expansion handles itself; the others are left to
// the conversion rewriting.
bool expand_convert(llvm::CallInst *call, const bif_signature &signature);
bool expand_any_all(llvm::CallInst *call, const bif_signature &signature);
// "__drovane_wmask" and "__drovane_clper", for the sub-group size code (1,
// 2 or 3 for 4, 8 or 16 lanes).
bool expand_lane_builtin(llvm::CallInst *call, const char *name, size_t length, const uint32_t *sub_group_size_code);
bool expand_shuffle(llvm::CallInst *call, const char *name, size_t length, const target_config *config);
// __to_global, __to_local, __to_private.
bool expand_address_space_conversion(llvm::CallInst *call, const char *name, size_t length);

} // namespace clcc

#endif
