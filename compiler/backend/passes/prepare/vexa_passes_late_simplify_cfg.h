#ifndef VEXA_PASSES_LATE_SIMPLIFY_CFG_H
#define VEXA_PASSES_LATE_SIMPLIFY_CFG_H

// VexaLateSimplifyCFG ("latesimplifycfg"): LLVM's CFG simplification once
// more after the loop passes, no longer keeping canonical loops, with one
// bonus instruction and without switch-condition forwarding, lookup tables
// or sinking of common instructions (LLVM's command-line options override
// these as for every CFG simplification).

#include "compiler/backend/passes/prepare/vexa_passes_forwarding_pass.h"

#include <llvm/Pass.h>

namespace llvm {
class PassRegistry;
} // namespace llvm

namespace vexa {

class VexaLateSimplifyCFG : public VexaForwardingPass {
  public:
    static char ID;
    // Registers the pass when it is not yet registered.
    VexaLateSimplifyCFG();
};

llvm::FunctionPass *createVexaLateSimplifyCFGPass();

// Registers "latesimplifycfg" and the analyses it needs, once per process.
void initializeVexaLateSimplifyCFGPass(llvm::PassRegistry &Registry);

} // namespace vexa

#endif
