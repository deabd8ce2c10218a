#ifndef VEXA_PASSES_HOISTING_H
#define VEXA_PASSES_HOISTING_H

// VexaHoisting: alpha tests (calls of intrinsic 1390) move to the end of
// the entry block when their coverage operand is computed there, their
// alpha operand is a constant, an entry-block value or a short chain of
// pure instructions rooted there (which moves with them), and no memory
// access of the function that could run before them may conflict (by alias
// metadata alone). On GPUs with hw_issue_errk_2250 only an alpha test whose
// result is compared with zero for a discard (1414) moves, with the
// comparison and the discard. Registered as "VexaHoisting".

#include <llvm/Pass.h>

namespace vexa {

struct VexaFeatureView;

class VexaHoisting : public llvm::FunctionPass {
  public:
    static char ID;
    VexaHoisting();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when at least one call was moved.
    bool runOnFunction(llvm::Function &F) override;

    // The view of the function's subtarget; null reads as every flag clear.
    const VexaFeatureView *View = nullptr;
};

llvm::FunctionPass *createVexaHoistingPass();

} // namespace vexa

#endif
