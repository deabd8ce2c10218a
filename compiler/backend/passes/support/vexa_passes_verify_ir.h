#ifndef VEXA_PASSES_VERIFY_IR_H
#define VEXA_PASSES_VERIFY_IR_H

// VexaVerifyIR: the pipelines keep two fixed places for an IR check; the
// pass holding them looks at nothing, changes nothing and keeps every
// analysis valid, so it costs the pipeline nothing. Registered as
// "VexaVerifyIR" (CFG-only).

#include <llvm/Pass.h>

namespace vexa {

class VexaVerifyIR : public llvm::FunctionPass {
  public:
    static char ID;
    VexaVerifyIR();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // False, without reading F.
    bool runOnFunction(llvm::Function &F) override;
};

llvm::FunctionPass *createVexaVerifyIRPass();

} // namespace vexa

#endif
