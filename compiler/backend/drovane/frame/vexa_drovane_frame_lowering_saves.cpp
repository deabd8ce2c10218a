// The callee saves of the Drovane frame lowering: the general registers of
// the callee-saved list the function writes, regrouped into aligned tuples,
// and the fixed slots the frame needs.

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_frame_lowering.h"

#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>

using namespace llvm;

namespace {

// The size of a GP64Regs register, the width the frame pointer is saved in.
constexpr uint64_t FPSaveSlotSize = 8;

// Calls Each with every root register of the units of Reg.
template <typename Fn> void drovane_for_each_root(const TargetRegisterInfo &TRI, MCRegister Reg, Fn &&Each)
{
    for (MCRegUnitIterator Unit(Reg, &TRI); Unit.isValid(); ++Unit)
        for (MCRegUnitRootIterator Root(*Unit, &TRI); Root.isValid(); ++Root)
            Each(MCRegister(*Root));
}

} // namespace

void DrovaneFrameLowering::determineCalleeSaves(MachineFunction &MF, BitVector &SavedRegs, RegScavenger *) const
{
    const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
    const MCPhysReg *CSRegs = TRI.getCalleeSavedRegs(&MF);
    if (CSRegs == nullptr)
        return;
    const unsigned NumRegs = TRI.getNumRegs();
    BitVector CSRoots(NumRegs);
    for (const MCPhysReg *R = CSRegs; *R != 0; ++R)
        drovane_for_each_root(TRI, MCRegister(*R), [&](MCRegister Root) { CSRoots.set(Root); });
    // The prologue saves the frame pointer itself.
    const bool HasFP = hasFP(MF);
    if (HasFP)
        drovane_for_each_root(TRI, MCRegister(DrovaneRegisterInfo::getFramePointerReg()),
                              [&](MCRegister Root) { CSRoots.reset(Root); });

    SavedRegs.resize(NumRegs);
    const MachineRegisterInfo &MRI = MF.getRegInfo();
    const BitVector Reserved = MRI.reservedRegsFrozen() ? MRI.getReservedRegs() : TRI.getReservedRegs(MF);
    for (unsigned Reg = 1; Reg < NumRegs; ++Reg) {
        if (MRI.def_empty(Reg) || Reserved.test(Reg))
            continue;
        drovane_for_each_root(TRI, MCRegister(Reg), [&](MCRegister Root) {
            if (CSRoots.test(Root))
                SavedRegs.set(Root);
        });
    }
    drovane_cover_with_aligned_tuples(TRI, SavedRegs);

    MachineFrameInfo &MFI = MF.getFrameInfo();
    DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    if (HasFP)
        Info.FPSaveFrameIndex = MFI.CreateFixedObject(FPSaveSlotSize, int64_t(Info.FPOffsetAdjust), true, false);
    if (Info.getFunctionKind() == 0) {
        const bool OtherObjects = MFI.getObjectIndexEnd() > 0;
        const bool NothingSaved = SavedRegs.none() && MFI.getNumFixedObjects() == 0 && OtherObjects;
        // A kind-0 frame with calls or only local objects is never empty at
        // offset 0.
        if (MFI.hasCalls() || NothingSaved)
            MFI.CreateFixedObject(1, 0, true, false);
    }
}
