// Prologue, epilogue and call frames of the Drovane frame lowering. The stack
// grows up: R52 points past the frame, so the prologue bumps it by the frame
// size and callable functions take it back before they return.

#include "compiler/backend/drovane/lower/vexa_drovane_frame_lowering.h"
#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"

#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>

using namespace llvm;

namespace {

// The immediate that closes the frame-pointer store and reload.
constexpr int64_t FPSaveAccessWord = 0xA110;

// What the prologue and the epilogue read of the function.
struct DrovaneFrameParts {
    explicit DrovaneFrameParts(const MachineFunction &MF)
        : RI(*static_cast<const DrovaneRegisterInfo *>(MF.getSubtarget().getRegisterInfo())),
          TII(*MF.getSubtarget().getInstrInfo()), Info(drovane_function_info(MF)), MFI(MF.getFrameInfo())
    {
    }
    const DrovaneRegisterInfo &RI;
    const TargetInstrInfo &TII;
    const DrovaneMachineFunctionInfo &Info;
    const MachineFrameInfo &MFI;
    const Register SP = DrovaneRegisterInfo::getStackPointerReg();
    const Register FP = DrovaneRegisterInfo::getFramePointerReg();
};

// Live into the function and into every block, so that the allocation's
// liveness and the verifier see the register set on entry.
void drovane_add_live_in_everywhere(MachineFunction &MF, MCRegister Reg)
{
    MachineRegisterInfo &MRI = MF.getRegInfo();
    if (!MRI.isLiveIn(Reg))
        MRI.addLiveIn(Reg, Register());
    for (MachineBasicBlock &MBB : MF)
        if (!MBB.isLiveIn(Reg))
            MBB.addLiveIn(Reg);
}

// The return style column of the kind table: 1 for kind 9, 2 for kind 11.
uint32_t drovane_return_style(uint32_t Kind)
{
    const DrovaneFunctionKindInfo *Row = drovane_function_kind_info(Kind);
    return Row ? Row->W4 : 0;
}

bool drovane_is_call_frame_setup(unsigned Opcode)
{
    return Opcode == drovane_opcode(166) || Opcode == drovane_opcode(167);
}

} // namespace

DrovaneFrameLowering::DrovaneFrameLowering(const DrovaneSubtarget &ST)
    : TargetFrameLowering(StackGrowsUp, Align(128), 0, Align(1), true), ST(ST)
{
}

bool DrovaneFrameLowering::hasFP(const MachineFunction &MF) const
{
    return MF.getFrameInfo().hasVarSizedObjects();
}

bool DrovaneFrameLowering::hasReservedCallFrame(const MachineFunction &MF) const
{
    return !MF.getFrameInfo().hasVarSizedObjects();
}

void DrovaneFrameLowering::emitRegAdjust(MachineFunction &MF, MachineBasicBlock &MBB, MachineBasicBlock::iterator I,
                                         const DebugLoc &DL, unsigned Opcode, Register Dest, Register Src,
                                         int64_t Amount) const
{
    const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
    BuildMI(MBB, I, DL, TII.get(Opcode), Dest).addReg(Src).addImm(0).addImm(Amount).addImm(0).addImm(0);
}

void DrovaneFrameLowering::emitPrologue(MachineFunction &MF, MachineBasicBlock &MBB) const
{
    const DrovaneFrameParts P(MF);

    const bool NeedsSP = P.RI.needsStackPointer(MF);
    const bool InitSP = NeedsSP && !P.RI.hasCalleeSavedConvention(MF) && !*drovane_options().NoInitSP;
    const bool HasFP = hasFP(MF);
    if (NeedsSP)
        drovane_add_live_in_everywhere(MF, P.SP);
    if (HasFP)
        drovane_add_live_in_everywhere(MF, P.FP);

    // Everything goes in front of the block's first instruction, in order.
    const MachineBasicBlock::iterator I = MBB.begin();
    const DebugLoc DL;
    if (InitSP)
        BuildMI(MBB, I, DL, P.TII.get(drovane_opcode(979)), P.SP).addImm(0).addImm(0).addImm(0);
    if (HasFP) {
        if (InitSP)
            BuildMI(MBB, I, DL, P.TII.get(drovane_opcode(979)), P.FP).addImm(0).addImm(0).addImm(0);
        MachineInstrBuilder Save = BuildMI(MBB, I, DL, P.TII.get(drovane_opcode(1909)))
                                       .addReg(P.FP)
                                       .addImm(0)
                                       .addFrameIndex(P.Info.FPSaveFrameIndex);
        for (unsigned K = 0; K < 7; ++K)
            Save.addImm(0);
        Save.addImm(FPSaveAccessWord);
        emitRegAdjust(MF, MBB, I, DL, drovane_opcode(832), P.FP, P.SP, int64_t(P.Info.FPOffsetAdjust));
    }
    if (NeedsSP && P.MFI.getStackSize() != 0)
        emitRegAdjust(MF, MBB, I, DL, drovane_opcode(832), P.SP, P.SP, int64_t(P.MFI.getStackSize()));
}

void DrovaneFrameLowering::emitEpilogue(MachineFunction &MF, MachineBasicBlock &MBB) const
{
    MachineBasicBlock::iterator Ret = MBB.getLastNonDebugInstr();
    if (Ret == MBB.end() || Ret->getOpcode() != drovane_opcode(302))
        return;
    const DrovaneFrameParts P(MF);
    const uint32_t Kind = P.Info.getFunctionKind();
    const DebugLoc DL;

    if (hasFP(MF)) {
        // The stack pointer gets back its value at entry.
        emitRegAdjust(MF, MBB, Ret, DL, drovane_opcode(925), P.SP, P.FP, int64_t(P.Info.FPOffsetAdjust));
        if (!drovane_is_entry_kind(Kind)) {
            MachineInstrBuilder Reload = BuildMI(MBB, Ret, DL, P.TII.get(drovane_opcode(1807)), P.FP)
                                             .addImm(0)
                                             .addImm(0)
                                             .addFrameIndex(P.Info.FPSaveFrameIndex);
            for (unsigned K = 0; K < 5; ++K)
                Reload.addImm(0);
            Reload.addImm(FPSaveAccessWord);
        }
    } else if (P.RI.hasCalleeSavedConvention(MF) && P.MFI.getStackSize() != 0) {
        emitRegAdjust(MF, MBB, Ret, DL, drovane_opcode(925), P.SP, P.SP, int64_t(P.MFI.getStackSize()));
    }

    const Register R63 = Drovane::R63;
    MachineInstrBuilder Return;
    if (drovane_return_style(Kind) == 1) {
        Return = BuildMI(MBB, Ret, DL, P.TII.get(drovane_opcode(1131))).addReg(Drovane::R48).addImm(0).addImm(0);
    } else {
        const Register RA = P.RI.getReturnAddressReg();
        if (Drovane::GP64RegsRegClass.contains(RA)) {
            // The high half goes first.
            Return = BuildMI(MBB, Ret, DL, P.TII.get(drovane_opcode(1870)), R63)
                         .addReg(R63, RegState::Kill)
                         .addImm(0)
                         .addReg(P.RI.getSubReg(RA, Drovane::subreg_1))
                         .addImm(0)
                         .addReg(P.RI.getSubReg(RA, Drovane::subreg_0))
                         .addImm(0)
                         .addImm(0);
        } else {
            Return = BuildMI(MBB, Ret, DL, P.TII.get(drovane_opcode(1869)), R63)
                         .addReg(R63, RegState::Kill)
                         .addImm(0)
                         .addReg(RA)
                         .addImm(0)
                         .addImm(0);
        }
    }
    // The returned values stay read by the return.
    for (const MachineOperand &MO : Ret->operands())
        if (MO.isReg() && MO.isImplicit())
            Return.add(MO);
    MBB.erase(Ret);
}

MachineBasicBlock::iterator DrovaneFrameLowering::eliminateCallFramePseudoInstr(MachineFunction &MF,
                                                                                MachineBasicBlock &MBB,
                                                                                MachineBasicBlock::iterator I) const
{
    if (!hasReservedCallFrame(MF)) {
        const int64_t Amount = I->getOperand(0).isImm() ? I->getOperand(0).getImm() : 0;
        if (Amount != 0) {
            const Register SP = DrovaneRegisterInfo::getStackPointerReg();
            const unsigned Opcode = drovane_is_call_frame_setup(I->getOpcode()) ? 832 : 925;
            emitRegAdjust(MF, MBB, I, I->getDebugLoc(), drovane_opcode(Opcode), SP, SP, Amount);
        }
    }
    return MBB.erase(I);
}
