#ifndef VEXA_CLCC_EXPANSION_DISPATCH_H
#define VEXA_CLCC_EXPANSION_DISPATCH_H

// The per-call choice of the expansion that replaces a built-in call by
// inline code, by the built-in's base name: one dispatcher for the
// optimisation pipeline and one for the library link step. Each returns
// true when it changed the call (the call is then replaced and erased, or
// for a sub-group reduction its declaration renamed); false leaves it.

#include <llvm/IR/Instructions.h>

#include <stddef.h>

#include "compiler/clcc/support/vexa_clcc_helpers.h"

namespace clcc {

class target_config;

bool dispatch_trivial_expansion(llvm::CallInst *call, const bif_signature &signature, const target_config *config);
bool dispatch_link_time_expansion(llvm::CallInst *call, const bif_signature &signature, const target_config *config);

// get_max_sub_group_size becomes the configuration's sub-group size; the
// declaration of a sub_group_reduce_<op> is renamed to the library's
// function for that size ("_Z37__drovane_sub_group_reduce_max_8lanesi").
bool expand_sub_group_builtin(llvm::CallInst *call, const char *name, size_t length, const target_config *config);

// The small expansions: mix(x, y, a) as one fused multiply-add, step(edge,
// x) as a compare and select, and every memory fence as a full one.
bool expand_mix(llvm::CallInst *call);
bool expand_step(llvm::CallInst *call);
bool expand_mem_fence(llvm::CallInst *call);

} // namespace clcc

#endif
