#ifndef VEXA_PASSES_TEX_COMBINE_H
#define VEXA_PASSES_TEX_COMBINE_H

// VexaTexCombine: rewrites what VexaTexCombineAnalysis found. The members
// of a group whose index operands are constants of at most 3 are merged,
// two at a time in group order, into one paired call (1417 for 1647
// members, else 1418) whose elements 0 and 1 replace the second and the
// first member; each fused pair's texture call becomes one call of 1654 or
// 1655 on its coordinate source's sample. Registered as "VexaTexCombine".

#include <llvm/Pass.h>

namespace vexa {

class VexaTexCombine : public llvm::ModulePass {
  public:
    static char ID;
    VexaTexCombine();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // Always true.
    bool runOnModule(llvm::Module &M) override;
};

llvm::ModulePass *createVexaTexCombinePass();

} // namespace vexa

#endif
