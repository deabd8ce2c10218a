// Stand-ins of the target machine's and subtarget's objects until their own
// work lands: the selection-DAG information (every hook LLVM's default, until
// the hardware-issue workarounds and pre-selection work), the frame lowering
// (a frame pointer only where the function keeps frame pointers, no
// prologue or epilogue, until the frame-lowering work) and the pass
// configuration (LLVM's, until the pass-configuration work).

#include "compiler/backend/drovane/vexa_drovane_machine_standin.h"
#include "compiler/backend/drovane/vexa_drovane_frame_lowering_standin.h"
#include "compiler/backend/drovane/vexa_drovane_sched_strategy.h"
#include "compiler/backend/drovane/vexa_drovane_subtarget.h"

#include "compiler/backend/drovane/vexa_drovane_target_machine.h"

#include <llvm/CodeGen/TargetPassConfig.h>

using namespace llvm;

namespace {

class DrovanePassConfigStandin : public TargetPassConfig {
  public:
    DrovanePassConfigStandin(DrovaneTargetMachine &TM, PassManagerBase &PM) : TargetPassConfig(TM, PM) {}

    bool addInstSelector() override
    {
        FunctionPass *Selector = getTM<DrovaneTargetMachine>().createInstSelectorPass();
        if (Selector == nullptr)
            return true;
        addPass(Selector);
        return false;
    }

    ScheduleDAGInstrs *createMachineScheduler(MachineSchedContext *C) const override
    {
        return drovane_create_machine_scheduler(C);
    }
};

} // namespace

TargetPassConfig *drovane_create_pass_config_standin(DrovaneTargetMachine &TM, PassManagerBase &PM)
{
    return new DrovanePassConfigStandin(TM, PM);
}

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
