#ifndef VEXA_PASSES_MEMORY_LOCATION_H
#define VEXA_PASSES_MEMORY_LOCATION_H

// The memory of a Drovane memory intrinsic (tile, attribute and conversion
// accesses, blends, tests and emits) has no pointer operand: only the alias
// metadata of the call says what it touches. Its location therefore has no
// pointer, and only the analyses that read metadata alone (type-based and
// scoped no-alias) may be asked about it: BasicAA, the first of LLVM's
// chain, would follow the missing pointer.

#include <llvm/Analysis/MemoryLocation.h>

namespace llvm {
class CallBase;
} // namespace llvm

namespace vexa {

// No pointer, an unknown size and the call's type-based, scope and
// no-alias metadata.
llvm::MemoryLocation vexa_intrinsic_memory_location(const llvm::CallBase &Call);

// Whether the type-based or the scoped no-alias analysis answers NoAlias
// for A and B. Neither reads the pointers, so either location may be one
// of vexa_intrinsic_memory_location.
bool vexa_metadata_rules_out_alias(const llvm::MemoryLocation &A, const llvm::MemoryLocation &B);

} // namespace vexa

#endif
