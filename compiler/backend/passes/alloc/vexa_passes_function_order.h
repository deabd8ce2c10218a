#ifndef VEXA_PASSES_FUNCTION_ORDER_H
#define VEXA_PASSES_FUNCTION_ORDER_H

// VexaFunctionOrder: moves every pilot-shader function (its record's
// VexaPilotFunctionFlag) to the end of the module's function list, in the
// order they had, so that the shader's other functions come first in
// everything that walks the module. Registered as "VexaFunctionOrder".

#include <llvm/Pass.h>

namespace vexa {

class VexaFunctionOrder : public llvm::ModulePass {
  public:
    static char ID;
    VexaFunctionOrder();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when a function was moved (a pilot already last is moved too).
    bool runOnModule(llvm::Module &M) override;
};

llvm::ModulePass *createVexaFunctionOrderPass();

} // namespace vexa

#endif
