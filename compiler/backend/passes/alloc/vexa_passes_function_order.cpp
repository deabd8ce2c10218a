/*
 * Relinks functions within the module's list in two steps, gathering the pilots first and then
 * appending them one by one, and leaves function bodies and records untouched.
 */
#include "compiler/backend/passes/alloc/vexa_passes_function_order.h"

#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace vexa {

char VexaFunctionOrder::ID = 0;

VexaFunctionOrder::VexaFunctionOrder() : ModulePass(ID) {}

void VexaFunctionOrder::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesAll();
}

bool VexaFunctionOrder::runOnModule(Module &M)
{
    // Gathered before anything moves, because appending to the list while walking it would make
    // the loop meet moved functions again.
    SmallVector<Function *, 4> Pilots;
    for (Function &F : M)
        if (vexa_is_pilot_function(F))
            Pilots.push_back(&F);
    for (Function *F : Pilots) {
        F->removeFromParent();
        M.getFunctionList().push_back(F);
    }
    return !Pilots.empty();
}

ModulePass *createVexaFunctionOrderPass()
{
    return new VexaFunctionOrder();
}

static RegisterPass<VexaFunctionOrder> VexaFunctionOrderRegistration("VexaFunctionOrder", "", false, false);

} // namespace vexa
