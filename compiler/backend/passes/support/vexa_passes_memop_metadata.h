#ifndef VEXA_PASSES_MEMOP_METADATA_H
#define VEXA_PASSES_MEMOP_METADATA_H

// The metadata a new memory instruction takes over from the one it
// replaces, so that alias analysis and load hoisting treat both alike.

namespace llvm {
class Instruction;
} // namespace llvm

namespace vexa {

// Sets the alias-analysis metadata (type-based, scope, no-alias) of New to
// Old's, absent nodes included, and passes on Old's invariant-load mark;
// nothing else (no debug location, range or other attachment) is copied.
void vexa_copy_memop_metadata(llvm::Instruction *New, const llvm::Instruction *Old);

} // namespace vexa

#endif
