#ifndef VEXA_PASSES_HW_ISSUES_WARP_VARIANT_H
#define VEXA_PASSES_HW_ISSUES_WARP_VARIANT_H

// VexaHWIssuesWarpVariant: rewrites the calls of the Drovane intrinsics
// whose operation needs some operands equal in every lane of a warp, when
// divergence analysis finds those operands divergent: a cross-lane read
// (1399) of a divergent lane becomes one read per lane and a select chain;
// the other listed intrinsics run once per distinct operand value (with the
// cross-lane permute instruction) or once per lane (without it).
// Registered as "VexaHWIssuesWarpVariant"; its pass name is
// "VexaHWIssuesWarpVariantPass".

#include <llvm/Pass.h>

namespace vexa {

struct VexaFeatureView;

class VexaHWIssuesWarpVariant : public llvm::FunctionPass {
  public:
    static char ID;
    VexaHWIssuesWarpVariant();

    llvm::StringRef getPassName() const override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when at least one call was queued for rewriting.
    bool runOnFunction(llvm::Function &F) override;

    // The view of the current function's subtarget; null reads as every
    // flag clear.
    const VexaFeatureView *View = nullptr;
};

llvm::FunctionPass *createVexaHWIssuesWarpVariantPass();

} // namespace vexa

#endif
