#ifndef VEXA_PASSES_VECTOR_ELEMENT_H
#define VEXA_PASSES_VECTOR_ELEMENT_H

// One element of a vector, looked for in the instructions that built it:
// through shuffles and insertelement chains to the scalar that was put
// there, so that callers get that scalar instead of a new extractelement
// whenever the IR shows it. None of these keeps state.

#include <stdint.h>

#include <llvm/ADT/Twine.h>
#include <llvm/IR/IRBuilder.h>

namespace llvm {
class ExtractElementInst;
class Value;
} // namespace llvm

namespace vexa {

// Element Idx of Vec: through shuffles (an undefined mask lane gives undef),
// then an insertelement chain with constant indices; else a folded constant
// for a constant vector, or a new extractelement named Name at the
// builder's insertion point (when it has a block) with its debug location.
// NULL when Vec is no fixed vector.
llvm::Value *vexa_builder_extract_element(llvm::IRBuilderBase &Builder, uint32_t Idx, llvm::Value *Vec,
                                          const llvm::Twine &Name = "");

// The scalar the insertelement chain of Vec places at E's constant index;
// NULL when E's index or an index met on the way is no constant, or the
// chain ends first. The outermost insertion wins.
llvm::Value *vexa_lookup_inserted_element(const llvm::ExtractElementInst *E, llvm::Value *Vec);

// The scalar the insertelement chain of Vec places at Idx; NULL when an
// index met on the way is no constant, or the chain ends first. The
// outermost insertion wins.
llvm::Value *vexa_inserted_element(llvm::Value *Vec, uint64_t Idx);

// vexa_lookup_inserted_element with E's own vector operand.
llvm::Value *vexa_forward_extracted_element(llvm::ExtractElementInst *E);

} // namespace vexa

#endif
