#ifndef VEXA_BACKEND_SROA_H
#define VEXA_BACKEND_SROA_H

// "drovane-sroa": the pipelines' "sroa" for the own architectures. The
// scalar replacement with phi splitting (DrovaneSROAPass) exists for the
// new pass manager only; this legacy pass runs it over each function with
// analyses of its own. It declares what LLVM's legacy "sroa" declares, so
// a recipe places the same analyses in front of it.

#include <llvm/Pass.h>

namespace llvm {
class PassRegistry;
} // namespace llvm

namespace vexa {

class DrovaneSROALegacyPass : public llvm::FunctionPass {
  public:
    static char ID;
    DrovaneSROALegacyPass();

    llvm::StringRef getPassName() const override { return "Scalar Replacement Of Aggregates (phi splitting)"; }
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    bool runOnFunction(llvm::Function &F) override;
};

// Registers "drovane-sroa" after the analyses it declares; once per process.
void initializeDrovaneSROALegacyPassPass(llvm::PassRegistry &Registry);

} // namespace vexa

#endif
