#ifndef VEXA_PASSES_FORWARDING_PASS_H
#define VEXA_PASSES_FORWARDING_PASS_H

// A function pass that owns one inner legacy function pass, configured by
// the derived class, and forwards to it: the inner pass declares the
// analyses and answers its requests through this pass's resolver, so LLVM's
// own passes run under another argument with other settings.

#include <llvm/Pass.h>

#include <memory>

namespace vexa {

class VexaForwardingPass : public llvm::FunctionPass {
  public:
    // Inner: owned from here on.
    VexaForwardingPass(char &ID, llvm::FunctionPass *Inner);

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // The inner pass's result: true when it changed F.
    bool runOnFunction(llvm::Function &F) override;

  private:
    std::unique_ptr<llvm::FunctionPass> Inner;
};

} // namespace vexa

#endif
