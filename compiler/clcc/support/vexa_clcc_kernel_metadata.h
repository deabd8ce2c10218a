#ifndef VEXA_CLCC_KERNEL_METADATA_H
#define VEXA_CLCC_KERNEL_METADATA_H

// Operations on kernel functions and their metadata for the built-in
// library link and the kernel transformations: fast math on the library's
// functions, kernel clones that stay kernels, factors that fit the
// work-group size, per-kernel heuristics and the work-group size multiple.

#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <stdint.h>

#include <string>

namespace clcc {

// Every floating-point operation of the built-in-named functions gets all
// seven fast-math flags.
void mark_bifs_fast_math(llvm::Module &module);
// The kernel cloned under its name followed by `suffix` and listed in
// "opencl.kernels" with the kernel's other operands.
llvm::Function *clone_kernel(llvm::Module &module, llvm::Function &kernel, const std::string &suffix,
                             llvm::ValueToValueMapTy &map);
// Halves *factor until it divides the required size and then the hint of
// that dimension (each over the required multiple).
void fit_to_work_group_size(const llvm::Function &function, uint32_t *factor, uint32_t dimension);
llvm::MDNode *get_kernel_heuristics(const llvm::Function &function);
uint64_t get_heuristic_value(const llvm::MDNode *node, unsigned index);
// factors[i] *= the function's multiple i (when it has one), then stores
// the factors as its "reqd_work_group_size_multiple".
void scale_reqd_work_group_size_multiple(llvm::Module &module, llvm::Function &function, uint32_t factors[3]);

} // namespace clcc

#endif
