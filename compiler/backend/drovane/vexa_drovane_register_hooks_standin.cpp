// Stand-in register-information hooks until the register-information work
// lands: the calling convention's callee-saved list, no reserved register,
// RN as the frame register and no frame-index rewriting (nothing allocates
// stack objects yet).

#include "compiler/backend/drovane/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/vexa_drovane_subtarget.h"

using namespace llvm;

DrovaneRegisterInfo::DrovaneRegisterInfo(const DrovaneSubtarget &ST)
    : DrovaneGenRegisterInfo(drovane_return_address_reg(ST.Pointers32)), ST(ST)
{
}

const MCPhysReg *DrovaneRegisterInfo::getCalleeSavedRegs(const MachineFunction *) const
{
    return drovane_callee_saved_list(0);
}

BitVector DrovaneRegisterInfo::getReservedRegs(const MachineFunction &) const
{
    return BitVector(getNumRegs());
}

void DrovaneRegisterInfo::eliminateFrameIndex(MachineBasicBlock::iterator, int, unsigned, RegScavenger *) const {}

Register DrovaneRegisterInfo::getFrameRegister(const MachineFunction &) const
{
    return Drovane::RN;
}
