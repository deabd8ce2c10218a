#ifndef VEXA_PASSES_PROMOTE_PRECISION_H
#define VEXA_PASSES_PROMOTE_PRECISION_H

// VexaPromotePrecision ("Vexa Promote Precision"): where a fragment shader
// computes in half but needs float anyway, compute in float. Varyings
// loaded in half whose users all need full precision (or, with a zero
// control word, none can take half) are reloaded in float through 1520 or
// 1523 and truncated for the old users; half truncations and half
// arithmetic become candidates for the region promotion
// (vexa_passes_half_promotion.h). Registered as "VexaPromotePrecision".

#include <llvm/Pass.h>

namespace llvm {
class CallInst;
class TargetTransformInfo;
} // namespace llvm

namespace vexa {

class VexaPromotePrecision : public llvm::FunctionPass {
  public:
    static char ID;
    VexaPromotePrecision();

    llvm::StringRef getPassName() const override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    bool runOnFunction(llvm::Function &F) override;

    // Set for the function being compiled; not owned.
    llvm::TargetTransformInfo *TTI = nullptr;

  private:
    // True when V was reloaded in float.
    bool reloadVarying(llvm::CallInst *V);
};

llvm::FunctionPass *createVexaPromotePrecisionPass();

} // namespace vexa

#endif
