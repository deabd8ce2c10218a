#ifndef VEXA_PASSES_INEXPENSIVE_IC_H
#define VEXA_PASSES_INEXPENSIVE_IC_H

// VexaInexpensiveIC ("inexpensiveic"): instruction combining in its cheaper
// form. LLVM's combiner runs as it is, then, on a Drovane or Sylmark
// module, the project's combining without the shuffle combines, so shuffles
// become plain element moves where "instcombine" keeps them.

#include "compiler/backend/passes/prepare/vexa_passes_forwarding_pass.h"

#include <llvm/Pass.h>

namespace llvm {
class PassRegistry;
} // namespace llvm

namespace vexa {

class VexaInexpensiveIC : public VexaForwardingPass {
  public:
    static char ID;
    // Registers the pass when it is not yet registered.
    VexaInexpensiveIC();

    bool runOnFunction(llvm::Function &F) override;
};

llvm::FunctionPass *createVexaInexpensiveICPass();

// Registers "inexpensiveic" and the analyses it needs, once per process.
void initializeVexaInexpensiveICPass(llvm::PassRegistry &Registry);

} // namespace vexa

#endif
