#ifndef VEXA_PASSES_OPTIMIZE_SWITCH_H
#define VEXA_PASSES_OPTIMIZE_SWITCH_H

// VexaOptimizeSwitch: replaces each switch on a divergent condition by a
// chain of compares and selects of block addresses (address space 8) and an
// indirectbr over the destinations that do not end in unreachable, and marks
// the function "no-jump-tables"="true" so that no remaining switch becomes
// a jump table. Registered as "VexaOptimizeSwitch".
//
// Settled cases: a divergent switch whose destinations all end in
// unreachable stays; a dropped destination loses the PHI entries of the
// dropped edges, and the edges leave the dominator and post-dominator trees.

#include <llvm/Pass.h>

namespace vexa {

class VexaOptimizeSwitch : public llvm::FunctionPass {
  public:
    static char ID;
    VexaOptimizeSwitch();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when at least one switch was rewritten; the attribute alone is
    // no change.
    bool runOnFunction(llvm::Function &F) override;
};

llvm::FunctionPass *createVexaOptimizeSwitchPass();

} // namespace vexa

#endif
