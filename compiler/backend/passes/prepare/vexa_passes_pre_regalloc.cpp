/*
 * Freezes the reserved set anew in the register info of the machine function it is given, and
 * edits no instruction, so it can declare every analysis preserved.
 */
#include "compiler/backend/passes/prepare/vexa_passes_pre_regalloc.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>

using namespace llvm;

namespace vexa {

char VexaPreRegAlloc::ID = 0;

VexaPreRegAlloc::VexaPreRegAlloc() : MachineFunctionPass(ID) {}

StringRef VexaPreRegAlloc::getPassName() const
{
    return "Vexa Pre-RegAlloc";
}

void VexaPreRegAlloc::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
}

bool VexaPreRegAlloc::runOnMachineFunction(MachineFunction &MF)
{
    // The target is asked again for its reserved set, and the answer replaces the one stored
    // earlier.
    MF.getRegInfo().freezeReservedRegs(MF);
    return false;
}

MachineFunctionPass *createVexaPreRegAllocPass()
{
    return new VexaPreRegAlloc();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaPreRegAlloc> VexaPreRegAllocRegistration("VexaPreRegAlloc", "", false, false);

} // namespace

} // namespace vexa
