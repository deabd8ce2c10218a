/*
 * Defines a function pass that does no work, reports no change and preserves all analyses, and
 * registers it with LLVM through a static object when the program is loaded.
 */
#include "compiler/backend/passes/support/vexa_passes_verify_ir.h"

#include <llvm/PassRegistry.h>

using namespace llvm;

namespace vexa {

char VexaVerifyIR::ID = 0;

VexaVerifyIR::VexaVerifyIR() : FunctionPass(ID) {}

void VexaVerifyIR::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesAll();
}

bool VexaVerifyIR::runOnFunction(Function &)
{
    return false;
}

FunctionPass *createVexaVerifyIRPass()
{
    return new VexaVerifyIR();
}

namespace {

RegisterPass<VexaVerifyIR> VexaVerifyIRRegistration("VexaVerifyIR", "", true, false);

} // namespace

} // namespace vexa
