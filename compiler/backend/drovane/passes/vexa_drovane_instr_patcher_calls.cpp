// The patcher's call expansion: a graphics module calls through form 1113;
// any other module sets the return address to the continuation block and
// branches with 1654 (32-bit target) or 1655 (the target's two halves).

#include "compiler/backend/drovane/passes/vexa_drovane_instr_patcher.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

using namespace llvm;

namespace {

// A new instruction in front of Call, inside Call's bundle when it is in
// one.
MachineInstrBuilder pBefore(MachineInstr &Call, unsigned Opcode)
{
    MachineFunction &MF = *Call.getMF();
    MachineInstr *New = MF.CreateMachineInstr(MF.getSubtarget().getInstrInfo()->get(Opcode), Call.getDebugLoc());
    Call.getParent()->insert(Call.getIterator(), New);
    if (Call.isBundledWithPred()) {
        New->setFlag(MachineInstr::BundledPred);
        New->setFlag(MachineInstr::BundledSucc);
    }
    return MachineInstrBuilder(MF, New);
}

// A graphics module: a blend stage, or a first stage whose shader variant
// is neither 3 nor 5 (OpenCL kernels have 3). No record, or a record
// without stage, is a kernel module.
bool pGraphicsModule(const MachineFunction &MF)
{
    const vexa::VexaModuleMetadata *Record = drovane_function_info(MF).getModuleRecord();
    if (Record == nullptr)
        return false;
    std::optional<uint32_t> Variant = vexa::drovane_module_shader_variant(Record);
    return Variant && *Variant != 3 && *Variant != 5;
}

unsigned pFirstImplicit(const MachineInstr &MI)
{
    for (unsigned I = 0, E = MI.getNumOperands(); I < E; ++I)
        if (MI.getOperand(I).isReg() && MI.getOperand(I).isImplicit())
            return I;
    return MI.getNumOperands();
}

// The call's argument and clobber-mask operands: every non-definition
// from its first implicit operand on.
void pCopyImplicitUses(const MachineInstr &Call, MachineInstrBuilder &New)
{
    for (unsigned I = pFirstImplicit(Call), E = Call.getNumOperands(); I < E; ++I) {
        const MachineOperand &MO = Call.getOperand(I);
        if (!MO.isReg() || !MO.isDef())
            New.add(MO);
    }
}

MachineOperand pWithFlags(const MachineOperand &MO, unsigned Flags)
{
    MachineOperand Copy = MO;
    Copy.setTargetFlags(Flags);
    return Copy;
}

} // namespace

MachineBasicBlock *DrovaneInstrPatcher::expandCall(MachineBasicBlock &MBB, MachineInstr &MI)
{
    MachineFunction &MF = *MBB.getParent();
    const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
    const unsigned Opcode = MI.getOpcode();
    const bool Graphics = pGraphicsModule(MF);
    MachineBasicBlock *Walk = &MBB;
    // The instructions after the call begin the block it returns to. The
    // return address must name a block, so a call that ends a block without
    // successors gets an empty one.
    if (std::next(MachineBasicBlock::iterator(&MI)) != MBB.end() || (!Graphics && MBB.succ_empty()))
        Walk = drovane_split_block(MI, true);
    const MachineOperand &Target = MI.getOperand(0);
    const bool ThroughRegister = Opcode == drovane_opcode(168) || Opcode == drovane_opcode(169);

    if (Graphics) {
        // The global-address calls give their symbol, which the encoder
        // relocates, where the register calls give their register.
        MachineInstrBuilder New = pBefore(MI, drovane_opcode(1113));
        if (Target.isReg())
            New.addReg(Target.getReg(), getKillRegState(Target.isKill()));
        else
            New.add(Target);
        New.addImm(0).addImm(0);
        pCopyImplicitUses(MI, New);
        for (unsigned I = 1, E = pFirstImplicit(MI); I < E; ++I)
            if (MI.getOperand(I).isReg())
                New.addReg(MI.getOperand(I).getReg(), RegState::Implicit);
        MI.eraseFromParent();
        return Walk;
    }

    MachineBasicBlock *Return = *MBB.succ_begin();
    const unsigned RA = static_cast<const DrovaneRegisterInfo &>(TRI).getReturnAddressReg();
    if (Drovane::GP64RegsRegClass.contains(RA)) {
        for (unsigned Half : {1u, 2u})
            pBefore(MI, drovane_opcode(979))
                .addDef(TRI.getSubReg(RA, Half == 1 ? Drovane::subreg_0 : Drovane::subreg_1))
                .addMBB(Return, Half)
                .addImm(0)
                .addImm(0);
    } else {
        pBefore(MI, drovane_opcode(979)).addDef(RA).addMBB(Return).addImm(0).addImm(0);
    }

    const bool Wide = Opcode == drovane_opcode(169) || Opcode == drovane_opcode(171);
    MachineInstrBuilder Branch = pBefore(MI, drovane_opcode(Wide ? 1655 : 1654));
    Branch.addDef(Drovane::R63).addReg(Drovane::R63, RegState::Kill).addImm(0);
    // The target's kill state is the call's: the register may live on.
    const unsigned Kill = ThroughRegister ? getKillRegState(Target.isKill()) : 0;
    if (Wide) {
        if (ThroughRegister)
            Branch.addReg(TRI.getSubReg(Target.getReg(), Drovane::subreg_1), Kill)
                .addImm(0)
                .addReg(TRI.getSubReg(Target.getReg(), Drovane::subreg_0), Kill);
        else
            Branch.add(pWithFlags(Target, 2)).addImm(0).add(pWithFlags(Target, 1));
    } else if (ThroughRegister) {
        Branch.addReg(Target.getReg(), Kill);
    } else {
        Branch.add(pWithFlags(Target, 0));
    }
    Branch.addImm(0).addImm(0);
    pCopyImplicitUses(MI, Branch);
    MI.eraseFromParent();
    return Walk;
}
