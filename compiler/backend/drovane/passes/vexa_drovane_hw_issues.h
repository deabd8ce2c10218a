#ifndef VEXA_DROVANE_HW_ISSUES_H
#define VEXA_DROVANE_HW_ISSUES_H

// "DrovaneHWIssues": the IR rewrites that keep shaders and kernels clear of
// five hardware issues, each on the GPUs whose subtarget has its feature:
//   hw_issue_gx01_7789  texel-fetch offsets added to the coordinates;
//   hw_issue_gx01_8301  printf and the pipe-lock built-ins run lane by lane,
//                       an unused result kept alive in a volatile slot;
//   hw_issue_gx01_8296  in functions that discard, stores outside the
//                       private space and atomics run lane by lane;
//   hw_issue_gx01_8467  eight 32-bit loads made to load two words;
//   hw_issue_gx01_8350  the attribute-texture loads duplicated under
//                       branches on the sign bits of their 16-bit operands.
// A module for a GPU without those features passes through unchanged.

#include <llvm/Pass.h>

namespace llvm {
class DrovaneFeatureFlags;
class Module;
} // namespace llvm

class DrovaneHWIssues : public llvm::ModulePass {
  public:
    static char ID;
    DrovaneHWIssues();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    bool runOnModule(llvm::Module &M) override;

    // The subtarget's flags, fetched again at the start of every run.
    const llvm::DrovaneFeatureFlags *Flags = nullptr;
};

llvm::ModulePass *createDrovaneHWIssuesPass();
const void *drovane_hw_issues_id();

#endif
