#ifndef VEXA_PASSES_OPTIMIZE_DISCARD_H
#define VEXA_PASSES_OPTIMIZE_DISCARD_H

// VexaOptimizeDiscard: a conditional discard (1414) of a chain of
// single-use ors becomes one discard per leaf condition, so that each
// depends on one comparison and the ors go. Registered as
// "VexaOptimizeDiscard".

#include <llvm/Pass.h>

namespace llvm {
class CallInst;
} // namespace llvm

namespace vexa {

class VexaOptimizeDiscard : public llvm::FunctionPass {
  public:
    static char ID;
    VexaOptimizeDiscard();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    bool runOnFunction(llvm::Function &F) override;
};

llvm::FunctionPass *createVexaOptimizeDiscardPass();

// Splits the or chain of Discard's condition into discards of its leaves,
// placed before Discard, which keeps the first leaf and runs last. True
// when the IR changed.
bool vexa_split_discard_condition(llvm::CallInst *Discard);

} // namespace vexa

#endif
