#ifndef VEXA_PASSES_CODEGEN_PREPARE_H
#define VEXA_PASSES_CODEGEN_PREPARE_H

// VexaCodeGenPrepare: the last IR pass of the back-end pipelines before
// LLVM's own "codegenprepare". It pushes a chain of llvm.maxnum and
// llvm.minnum calls (a clamp, typically) that reads a PHI node back into
// the PHI's incoming edges, so that on edges bringing a constant the chain
// folds away and it is computed only where the value is not known.
// Registered as "VexaCodeGenPrepare".

#include <llvm/Pass.h>

namespace llvm {
class DataLayout;
class TargetLibraryInfo;
} // namespace llvm

namespace vexa {

class VexaCodeGenPrepare : public llvm::FunctionPass {
  public:
    static char ID;
    VexaCodeGenPrepare();

    llvm::StringRef getPassName() const override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when at least one PHI node was rewritten.
    bool runOnFunction(llvm::Function &F) override;

  private:
    const llvm::DataLayout *DL = nullptr;
    const llvm::TargetLibraryInfo *TLI = nullptr;
};

llvm::FunctionPass *createVexaCodeGenPreparePass();

} // namespace vexa

#endif
