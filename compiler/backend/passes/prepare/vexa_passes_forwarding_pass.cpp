#include "compiler/backend/passes/prepare/vexa_passes_forwarding_pass.h"

using namespace llvm;

namespace vexa {

VexaForwardingPass::VexaForwardingPass(char &ID, FunctionPass *Inner) : FunctionPass(ID), Inner(Inner) {}

void VexaForwardingPass::getAnalysisUsage(AnalysisUsage &AU) const
{
    Inner->getAnalysisUsage(AU);
}

bool VexaForwardingPass::runOnFunction(Function &F)
{
    // Lent for the run only: a pass deletes the resolver it holds, and this
    // one belongs to the pass manager.
    Inner->setResolver(getResolver());
    bool Changed = Inner->runOnFunction(F);
    Inner->setResolver(nullptr);
    return Changed;
}

} // namespace vexa
