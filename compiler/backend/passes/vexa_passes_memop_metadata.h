#ifndef VEXA_PASSES_MEMOP_METADATA_H
#define VEXA_PASSES_MEMOP_METADATA_H

// The metadata a new memory instruction takes over from the one it
// replaces, so that alias analysis and load hoisting treat both alike.

namespace llvm {
class Instruction;
} // namespace llvm

namespace vexa {

// Copies the alias-analysis metadata (type-based, scope, no-alias) and the
// invariant-load metadata of Old to New.
void vexa_copy_memop_metadata(llvm::Instruction *New, const llvm::Instruction *Old);

} // namespace vexa

#endif
