#ifndef VEXA_PASSES_INCREASE_ALIGNMENT_H
#define VEXA_PASSES_INCREASE_ALIGNMENT_H

// VexaIncreaseAlignment: raises the alignment of loads and stores through
// address space 0 pointers to what scalar evolution proves for the pointer,
// never lowering one. Registered as "VexaIncreaseAlignment".

#include <llvm/Pass.h>

namespace vexa {

class VexaIncreaseAlignment : public llvm::FunctionPass {
  public:
    static char ID;
    VexaIncreaseAlignment();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when an alignment was raised.
    bool runOnFunction(llvm::Function &F) override;
};

llvm::FunctionPass *createVexaIncreaseAlignmentPass();

} // namespace vexa

#endif
