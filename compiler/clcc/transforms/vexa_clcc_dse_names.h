#ifndef VEXA_CLCC_DSE_NAMES_H
#define VEXA_CLCC_DSE_NAMES_H

// Device-side enqueue asks, on the device, for the name of the kernel it
// launches: each call of "__clcc_dse_kernel_name" on a constant address
// space cast of a function becomes a pointer to a constant string holding
// that function's name.

#include <llvm/IR/PassManager.h>

namespace llvm {
class Module;
} // namespace llvm

namespace clcc {

constexpr const char dse_kernel_name_function[] = "__clcc_dse_kernel_name";
constexpr const char dse_kernel_name_global[] = "__dse_kernel_name";

// One internal constant "__dse_kernel_name" (address space 2, unnamed
// address) per replaced call; calls on any other argument stay. Whether a
// call was replaced.
bool insert_dse_kernel_names(llvm::Module *M);

class DSENameInserterPass : public llvm::PassInfoMixin<DSENameInserterPass> {
  public:
    llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &manager);
};

} // namespace clcc

#endif
