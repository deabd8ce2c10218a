// Stand-ins of the target machine's and subtarget's objects until their own
// work lands: the selection-DAG information (every hook LLVM's default, until
// the hardware-issue workarounds and pre-selection work) and the frame lowering
// (a frame pointer only where the function keeps frame pointers, no
// prologue or epilogue, until the frame-lowering work).

#include "compiler/backend/drovane/vexa_drovane_machine_standin.h"
#include "compiler/backend/drovane/vexa_drovane_frame_lowering_standin.h"
#include "compiler/backend/drovane/vexa_drovane_subtarget.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/Target/TargetMachine.h>

using namespace llvm;

DrovaneSelectionDAGInfo::~DrovaneSelectionDAGInfo() = default;

DrovaneFrameLowering::DrovaneFrameLowering(const DrovaneSubtarget &ST)
    : TargetFrameLowering(StackGrowsUp, Align(128), 0, Align(1), true), ST(ST)
{
}

void DrovaneFrameLowering::emitPrologue(MachineFunction &, MachineBasicBlock &) const {}

void DrovaneFrameLowering::emitEpilogue(MachineFunction &, MachineBasicBlock &) const {}

bool DrovaneFrameLowering::hasFP(const MachineFunction &MF) const
{
    return MF.getTarget().Options.DisableFramePointerElim(MF);
}
