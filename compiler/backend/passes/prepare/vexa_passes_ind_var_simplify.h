#ifndef VEXA_PASSES_IND_VAR_SIMPLIFY_H
#define VEXA_PASSES_IND_VAR_SIMPLIFY_H

// VexaIndVarSimplify: three rewrites of the counted induction variables of
// a loop header (64-bit counters with small constant start, step and bound
// narrowed to 32 bits; a shift of a 32-bit counter turned into a counter of
// its own; a 32-bit counter from 0 that only feeds its exit test turned
// into one counting down to 0). Registered as "VexaIndVarSimplify".

#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/LoopPass.h>

namespace llvm {
class PHINode;
} // namespace llvm

namespace vexa {

class VexaIndVarSimplify : public llvm::LoopPass {
  public:
    static char ID;
    VexaIndVarSimplify();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when a variable was rewritten; the loop is then forgotten in
    // scalar evolution, which stays declared preserved.
    bool runOnLoop(llvm::Loop *L, llvm::LPPassManager &LPM) override;

  private:
    // Empty between runs.
    llvm::SmallVector<llvm::PHINode *, 8> Worklist;
};

llvm::Pass *createVexaIndVarSimplifyPass();

} // namespace vexa

#endif
