#ifndef VEXA_PASSES_EXPAND_LIB_CALLS_H
#define VEXA_PASSES_EXPAND_LIB_CALLS_H

// VexaExpandLibCalls ("Vexa Expand Library Calls"): the Drovane target has
// no library functions for block memory operations, so every call of
// llvm.memcpy, llvm.memmove and llvm.memset becomes an explicit loop
// (LLVM's memory-intrinsic lowering). Registered as "vexa-expand-lib-calls".

#include <llvm/Pass.h>

namespace vexa {

class VexaExpandLibCalls : public llvm::ModulePass {
  public:
    static char ID;
    VexaExpandLibCalls();

    llvm::StringRef getPassName() const override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when at least one call was expanded.
    bool runOnModule(llvm::Module &M) override;
};

llvm::ModulePass *createVexaExpandLibCallsPass();

} // namespace vexa

#endif
