#ifndef VEXA_PASSES_PILOT_SHADER_H
#define VEXA_PASSES_PILOT_SHADER_H

// VexaPilotShader: for a shader function requested for the pilot variant
// (variant word bit 0x80), moves work that depends only on uniform data
// into the pilot function "__aux_pilot__", which runs once and stores its
// results into the FAU buffer (llvm.drovane.1555); the shader, renamed
// "<name>__pilotee" when it has other variants too (a clone keeps the name
// for them), reads them as preloaded uniforms. The module's MOMD lists the
// preloaded ranges (ploc) and their end (max_prealloc_addr). Registered as
// "VexaPilotShader".

#include <llvm/Pass.h>

namespace vexa {

class VexaPilotShader : public llvm::ModulePass {
  public:
    static char ID;
    VexaPilotShader();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when a pilot function was made.
    bool runOnModule(llvm::Module &M) override;
};

llvm::ModulePass *createVexaPilotShaderPass();

} // namespace vexa

#endif
