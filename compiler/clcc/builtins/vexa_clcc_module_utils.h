#ifndef VEXA_CLCC_MODULE_UTILS_H
#define VEXA_CLCC_MODULE_UTILS_H

// Small operations on LLVM modules that the compiler's steps share: the
// data layout a target name expects, function lists in named metadata, a
// module stripped down to one function, and a scalar broadcast to a vector.

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instruction.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Value.h>

namespace clcc {

// Whether `layout` is the one the target expects; the names are the four
// architectures and their "---vbs2" triples, matched exactly. Layouts are
// compared as LLVM reads them, so one that spells out LLVM's defaults
// still matches. An unknown name never matches.
bool target_data_layout_matches(llvm::StringRef target, const llvm::DataLayout &layout);

// Function lists in named metadata: one node per function, the function
// its first operand.
bool is_in_named_metadata(const llvm::Module &module, const llvm::Function *function, llvm::StringRef name);
// Adds the function once; the list is made when absent.
void add_to_named_metadata(llvm::Module &module, llvm::Function *function, llvm::StringRef name);
void erase_named_metadata(llvm::Module &module, llvm::StringRef name);

// Drops the annotations list and every function and global variable that
// nothing uses, until none is left, but for `keep` and the program-scope
// variables' initial image, which the runtime reads from every kernel.
void strip_module_except(llvm::Module &module, const llvm::GlobalValue *keep);

// A scalar broadcast to as many elements as `type` has (of the scalar's
// own type), built before `before`; the value itself when `type` is not a
// vector, the value already is one, or it cannot be a vector element.
llvm::Value *splat_to_vector(llvm::Value *value, llvm::Type *type, llvm::Instruction *before);

} // namespace clcc

#endif
