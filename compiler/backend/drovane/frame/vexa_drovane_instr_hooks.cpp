// DrovaneInstrInfo's answers to LLVM's generic passes: branches, copies,
// spills, rematerialisation, scheduling boundaries and operand flags. The
// opcodes and operand lists are fixed because the clause builder, the
// patchers and the encoder read these instructions back.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/passes/support/vexa_passes_machine.h"

#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineMemOperand.h>
#include <llvm/CodeGen/ScheduleHazardRecognizer.h>
#include <llvm/IR/InlineAsm.h>

using namespace llvm;

namespace {

// The trailing immediate of spills and reloads: a one-entry modifier list
// holding value 161.
constexpr int64_t DROVANE_SPILL_TRAILING = 0xA110;

// A packed modifier list: entry count in bits 4-7, then a value byte each.
unsigned drovane_modlist_count(uint64_t list)
{
    return (list >> 4) & 0xFu;
}

unsigned drovane_modlist_value(uint64_t list, unsigned k)
{
    return (list >> (8 * (k + 1))) & 0xFFu;
}

bool drovane_modlist_holds(uint64_t list, unsigned value)
{
    unsigned N = drovane_modlist_count(list);
    for (unsigned K = 0; K < N && K < 7; ++K)
        if (drovane_modlist_value(list, K) == value)
            return true;
    return false;
}

// The partner of a condition value that reverses it, or 0.
unsigned drovane_reversed_condition(unsigned value)
{
    static const unsigned Pairs[][2] = {{73, 113}, {83, 106}, {84, 102}};
    for (const auto &P : Pairs) {
        if (P[0] == value)
            return P[1];
        if (P[1] == value)
            return P[0];
    }
    return 0;
}

const MachineOperand *drovane_first_block_operand(const MachineInstr &MI)
{
    for (const MachineOperand &MO : MI.operands())
        if (MO.isMBB())
            return &MO;
    return nullptr;
}

// The last non-debug instruction before `It` (bundles as a whole), or end.
MachineBasicBlock::iterator drovane_prev_non_debug(MachineBasicBlock &MBB, MachineBasicBlock::iterator It)
{
    while (It != MBB.begin()) {
        --It;
        if (!It->isDebugInstr())
            return It;
    }
    return MBB.end();
}

bool drovane_is_cond_branch(const MachineInstr &MI)
{
    return MI.isBranch() && !MI.isBarrier() && !MI.isIndirectBranch();
}

// The operand of source k, or null when the layout has none there.
const MachineOperand *drovane_source(const MachineInstr &MI, unsigned k)
{
    uint32_t Idx = drovane_operand_index_for_role(&MI.getDesc(), DROVANE_ROLE_SRC0 + k);
    if (Idx == DROVANE_NO_OPERAND || Idx >= MI.getNumOperands())
        return nullptr;
    return &MI.getOperand(Idx);
}

bool drovane_is_zero_imm(const MachineOperand *MO)
{
    return MO != nullptr && MO->isImm() && MO->getImm() == 0;
}

// Inline assembly whose extra-information word carries the flag.
bool drovane_inline_asm_has(const MachineInstr &MI, unsigned flag)
{
    if (!MI.isInlineAsm() || MI.getNumOperands() <= InlineAsm::MIOp_ExtraInfo)
        return false;
    const MachineOperand &MO = MI.getOperand(InlineAsm::MIOp_ExtraInfo);
    return MO.isImm() && (MO.getImm() & flag) != 0;
}

// Lane k (32 bits) of a register: the register itself for lane 0 of a
// 32-bit one.
MCRegister drovane_lane(const TargetRegisterInfo &TRI, MCRegister Reg, unsigned k)
{
    // tblgen numbers the indices by name, the synthesized pairs among them.
    static const unsigned Lanes[8] = {Drovane::subreg_0, Drovane::subreg_1, Drovane::subreg_2, Drovane::subreg_3,
                                      Drovane::subreg_4, Drovane::subreg_5, Drovane::subreg_6, Drovane::subreg_7};
    if (k >= 8)
        return MCRegister();
    MCRegister Sub = TRI.getSubReg(Reg, Lanes[k]);
    if (Sub)
        return Sub;
    return k == 0 ? Reg : MCRegister();
}

unsigned drovane_lane_count(const TargetRegisterInfo &TRI, MCRegister Reg)
{
    unsigned N = 0;
    for (MCRegUnitIterator U(Reg, &TRI); U.isValid(); ++U)
        ++N;
    return N;
}

void drovane_build_move(const TargetInstrInfo &TII, MachineBasicBlock &MBB, MachineBasicBlock::iterator MI,
                        const DebugLoc &DL, MCRegister Dest, MCRegister DestLane, MCRegister SrcLane)
{
    MachineInstrBuilder B =
        BuildMI(MBB, MI, DL, TII.get(drovane_opcode(979)), DestLane).addReg(SrcLane).addImm(0).addImm(0);
    if (DestLane != Dest)
        B.addReg(Dest, RegState::ImplicitDefine);
}

// The memory operand of a spill or reload: the whole stack slot.
MachineMemOperand *pStackSlotAccess(MachineFunction &MF, int FrameIndex, MachineMemOperand::Flags Flags)
{
    const MachineFrameInfo &MFI = MF.getFrameInfo();
    return MF.getMachineMemOperand(MachinePointerInfo::getFixedStack(MF, FrameIndex), Flags,
                                   MFI.getObjectSize(FrameIndex), MFI.getObjectAlign(FrameIndex));
}

} // namespace

unsigned drovane_spill_opcode(unsigned bits)
{
    switch (bits) {
    case 8:
        return drovane_opcode(1911);
    case 32:
        return drovane_opcode(1909);
    case 64:
        return drovane_opcode(1910);
    case 96:
        return drovane_opcode(1922);
    case 128:
        return drovane_opcode(1927);
    case 160:
        return drovane_opcode(1865);
    case 192:
        return drovane_opcode(1866);
    case 224:
        return drovane_opcode(1867);
    case 256:
        return drovane_opcode(1868);
    default:
        return drovane_opcode(1908);
    }
}

unsigned drovane_reload_opcode(unsigned bits)
{
    switch (bits) {
    case 8:
        return drovane_opcode(1809);
    case 32:
        return drovane_opcode(1807);
    case 64:
        return drovane_opcode(1808);
    case 96:
        return drovane_opcode(1820);
    case 128:
        return drovane_opcode(1825);
    case 160:
        return drovane_opcode(1861);
    case 192:
        return drovane_opcode(1862);
    case 224:
        return drovane_opcode(1863);
    case 256:
        return drovane_opcode(1864);
    default:
        return drovane_opcode(1806);
    }
}

void DrovaneInstrInfo::parseCondBranch(const MachineInstr &MI, MachineBasicBlock *&TBB,
                                       SmallVectorImpl<MachineOperand> &Cond)
{
    Cond.push_back(MachineOperand::CreateImm(MI.getOpcode()));
    for (const MachineOperand &MO : MI.operands())
        Cond.push_back(MO);
    const MachineOperand *BB = drovane_first_block_operand(MI);
    TBB = BB != nullptr ? BB->getMBB() : nullptr;
}

bool DrovaneInstrInfo::analyzeBranch(MachineBasicBlock &MBB, MachineBasicBlock *&TBB, MachineBasicBlock *&FBB,
                                     SmallVectorImpl<MachineOperand> &Cond, bool) const
{
    MachineBasicBlock::iterator Last = drovane_prev_non_debug(MBB, MBB.end());
    if (Last == MBB.end())
        return MBB.succ_empty();

    // A bundle is never analysed; a call falls through to the next block.
    if (Last->getOpcode() == TargetOpcode::BUNDLE)
        return true;
    const MCInstrDesc &D = Last->getDesc();
    if (D.isReturn())
        return true;
    if (D.isCall())
        return false;
    if (D.isIndirectBranch())
        return true;
    if (!D.isBranch() && !MBB.succ_empty())
        return false;

    MachineBasicBlock::iterator Prev = drovane_prev_non_debug(MBB, Last);
    if (Prev != MBB.end() && isUnpredicatedTerminator(*Prev)) {
        if (Prev->isIndirectBranch())
            return true;
        MachineBasicBlock::iterator Third = drovane_prev_non_debug(MBB, Prev);
        if (Third != MBB.end() && isUnpredicatedTerminator(*Third))
            return true;
        if (Last->isBarrier() && drovane_is_cond_branch(*Prev)) {
            const MachineOperand *BB = drovane_first_block_operand(*Last);
            if (BB == nullptr)
                return true;
            parseCondBranch(*Prev, TBB, Cond);
            FBB = BB->getMBB();
            return false;
        }
        return true;
    }

    if (Last->isBranch() && Last->isBarrier()) {
        const MachineOperand *BB = drovane_first_block_operand(*Last);
        if (BB == nullptr)
            return true;
        TBB = BB->getMBB();
        return false;
    }
    if (drovane_is_cond_branch(*Last)) {
        parseCondBranch(*Last, TBB, Cond);
        return false;
    }
    return true;
}

unsigned DrovaneInstrInfo::removeBranch(MachineBasicBlock &MBB, int *) const
{
    // A call that branches to its callee is not the block's way out but
    // work of the block: it stays, and so does whatever comes before it.
    unsigned Removed = 0;
    while (Removed < 2) {
        MachineBasicBlock::iterator Last = drovane_prev_non_debug(MBB, MBB.end());
        if (Last == MBB.end() || !Last->getDesc().isBranch() || Last->isCall())
            break;
        Last->eraseFromParent();
        ++Removed;
    }
    return Removed;
}

unsigned DrovaneInstrInfo::insertBranch(MachineBasicBlock &MBB, MachineBasicBlock *TBB, MachineBasicBlock *FBB,
                                        ArrayRef<MachineOperand> Cond, const DebugLoc &DL, int *) const
{
    // A block that ends in a call gets its branch too: the call returns to
    // the instruction after it, and a block whose layout successor moved
    // away would otherwise run on into the wrong block.
    if (FBB == nullptr && Cond.empty()) {
        BuildMI(&MBB, DL, get(drovane_opcode(548))).addMBB(TBB).addImm(0).addImm(0);
        return 1;
    }
    MachineInstrBuilder B = BuildMI(&MBB, DL, get(static_cast<unsigned>(Cond[0].getImm())));
    for (const MachineOperand &MO : Cond.drop_front()) {
        if (MO.isMBB())
            B.addMBB(TBB);
        else
            B.add(MO);
    }
    if (FBB == nullptr)
        return 1;
    BuildMI(&MBB, DL, get(drovane_opcode(548))).addMBB(FBB).addImm(0).addImm(0);
    return 2;
}

bool DrovaneInstrInfo::reverseBranchCondition(SmallVectorImpl<MachineOperand> &Cond) const
{
    if (Cond.empty() || !Cond[0].isImm())
        return true;
    unsigned Opcode = static_cast<unsigned>(Cond[0].getImm());
    const MCInstrDesc &D = get(Opcode);
    uint32_t Trailing = drovane_operand_index_for_role(&D, DROVANE_ROLE_TRAILING);
    if (Trailing == DROVANE_NO_OPERAND || Trailing + 1 >= Cond.size() || !Cond[Trailing + 1].isImm())
        return true;
    uint64_t List = static_cast<uint64_t>(Cond[Trailing + 1].getImm());
    if (drovane_modlist_count(List) != 1)
        return true;
    unsigned Value = drovane_modlist_value(List, 0);

    if ((Opcode == drovane_opcode(390) || Opcode == drovane_opcode(391)) && Value != 73 && Value != 113)
        return true;
    if (ST != nullptr && ST->hw_issue_gx02_753 && drovane_is_opcode_378_380_382(Opcode)) {
        uint32_t Mod = drovane_operand_index_for_role(&D, DROVANE_ROLE_MOD0);
        if (Mod != DROVANE_NO_OPERAND && Mod + 1 < Cond.size() && Cond[Mod + 1].isImm() &&
            drovane_modlist_holds(static_cast<uint64_t>(Cond[Mod + 1].getImm()), 89))
            return true;
    }
    unsigned Partner = drovane_reversed_condition(Value);
    if (Partner == 0)
        return true;
    List = (List & ~uint64_t(0xFF00)) | (uint64_t(Partner) << 8);
    Cond[Trailing + 1].setImm(static_cast<int64_t>(List));
    return false;
}

void DrovaneInstrInfo::copyPhysReg(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI, const DebugLoc &DL,
                                   MCRegister DestReg, MCRegister SrcReg, bool) const
{
    const TargetRegisterInfo &TRI = *RI;
    const TargetRegisterClass *DestRC = RI->getRegClassOfPhysReg(DestReg);
    const TargetRegisterClass *SrcRC = RI->getRegClassOfPhysReg(SrcReg);

    if (DestRC != nullptr && DestRC == SrcRC && DestReg != SrcReg && !TRI.regsOverlap(DestReg, SrcReg)) {
        if (DestRC == &Drovane::GPRegsRegClass) {
            drovane_build_move(*this, MBB, MI, DL, DestReg, DestReg, SrcReg);
            return;
        }
        for (unsigned K = TRI.getRegSizeInBits(*DestRC) / 32; K-- > 0;)
            drovane_build_move(*this, MBB, MI, DL, DestReg, drovane_lane(TRI, DestReg, K),
                               drovane_lane(TRI, SrcReg, K));
        return;
    }

    unsigned N = std::min(drovane_lane_count(TRI, DestReg), drovane_lane_count(TRI, SrcReg));
    MCRegister DestLow = drovane_lane(TRI, DestReg, 0);
    MCRegister SrcLow = drovane_lane(TRI, SrcReg, 0);
    // Registers of a lane sequence are numbered upwards, so a source lying
    // below an overlapping destination is copied from the top, before its
    // upper lanes are overwritten.
    bool Down = (DestReg == SrcReg || TRI.regsOverlap(DestReg, SrcReg)) && SrcLow < DestLow;
    for (unsigned S = 0; S < N; ++S) {
        unsigned K = Down ? N - 1 - S : S;
        drovane_build_move(*this, MBB, MI, DL, DestReg, drovane_lane(TRI, DestReg, K), drovane_lane(TRI, SrcReg, K));
    }
}

void DrovaneInstrInfo::storeRegToStackSlot(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI, Register SrcReg,
                                           bool isKill, int FrameIndex, const TargetRegisterClass *RC,
                                           const TargetRegisterInfo *TRI) const
{
    MachineFunction &MF = *MBB.getParent();
    MachineMemOperand *MMO = pStackSlotAccess(MF, FrameIndex, MachineMemOperand::MOStore);
    DebugLoc DL = MI != MBB.end() ? MI->getDebugLoc() : DebugLoc();
    BuildMI(MBB, MI, DL, get(drovane_spill_opcode(TRI->getRegSizeInBits(*RC))))
        .addReg(SrcReg, getKillRegState(isKill))
        .addImm(0)
        .addImm(0)
        .addImm(0)
        .addFrameIndex(FrameIndex)
        .addImm(0)
        .addImm(0)
        .addImm(0)
        .addImm(0)
        .addImm(0)
        .addImm(DROVANE_SPILL_TRAILING)
        .addMemOperand(MMO);
}

void DrovaneInstrInfo::loadRegFromStackSlot(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI, Register DestReg,
                                            int FrameIndex, const TargetRegisterClass *RC,
                                            const TargetRegisterInfo *TRI) const
{
    MachineFunction &MF = *MBB.getParent();
    MachineMemOperand *MMO = pStackSlotAccess(MF, FrameIndex, MachineMemOperand::MOLoad);
    DebugLoc DL = MI != MBB.end() ? MI->getDebugLoc() : DebugLoc();
    BuildMI(MBB, MI, DL, get(drovane_reload_opcode(TRI->getRegSizeInBits(*RC))), DestReg)
        .addImm(0)
        .addImm(0)
        .addFrameIndex(FrameIndex)
        .addImm(0)
        .addImm(0)
        .addImm(0)
        .addImm(0)
        .addImm(0)
        .addImm(DROVANE_SPILL_TRAILING)
        .addMemOperand(MMO);
}

unsigned DrovaneInstrInfo::isStoreToStackSlot(const MachineInstr &MI, int &FrameIndex) const
{
    if (!MI.mayStore() && !drovane_inline_asm_has(MI, InlineAsm::Extra_MayStore))
        return 0;
    const MachineOperand *Slot = drovane_source(MI, 2);
    const MachineOperand *Value = drovane_source(MI, 0);
    if (Slot == nullptr || !Slot->isFI() || !drovane_is_zero_imm(drovane_source(MI, 3)) ||
        !drovane_is_zero_imm(drovane_source(MI, 4)) || Value == nullptr || !Value->isReg())
        return 0;
    FrameIndex = Slot->getIndex();
    return Value->getReg();
}

unsigned DrovaneInstrInfo::isLoadFromStackSlot(const MachineInstr &MI, int &FrameIndex) const
{
    if (!MI.mayLoad() && !drovane_inline_asm_has(MI, InlineAsm::Extra_MayLoad))
        return 0;
    if (MI.getNumOperands() == 0 || !MI.getOperand(0).isReg() || !MI.getOperand(0).isDef())
        return 0;
    const MachineOperand *Slot = drovane_source(MI, 1);
    if (Slot == nullptr || !Slot->isFI() || !drovane_is_zero_imm(drovane_source(MI, 2)) ||
        !drovane_is_zero_imm(drovane_source(MI, 3)))
        return 0;
    FrameIndex = Slot->getIndex();
    return MI.getOperand(0).getReg();
}

bool DrovaneInstrInfo::isReallyTriviallyReMaterializable(const MachineInstr &MI, AAResults *AA) const
{
    return (drovane_instr_message_type(MI) & 0x1Fu) == 1 && MI.isDereferenceableInvariantLoad(AA);
}

bool DrovaneInstrInfo::isSchedulingBoundary(const MachineInstr &MI, const MachineBasicBlock *,
                                            const MachineFunction &) const
{
    switch (MI.getOpcode()) {
    case TargetOpcode::DBG_VALUE:
        return false;
    case TargetOpcode::EH_LABEL:
    case TargetOpcode::GC_LABEL:
    case TargetOpcode::ANNOTATION_LABEL:
        return true;
    default:
        return MI.getDesc().isTerminator();
    }
}

ScheduleHazardRecognizer *DrovaneInstrInfo::CreateTargetPostRAHazardRecognizer(const InstrItineraryData *,
                                                                               const ScheduleDAG *) const
{
    // The clause scheduler models the units itself; no scoreboard here.
    return new ScheduleHazardRecognizer();
}

bool DrovaneInstrInfo::areMemAccessesTriviallyDisjoint(const MachineInstr &MIa, const MachineInstr &MIb) const
{
    // LLVM 14 passes no alias analysis to this hook.
    return vexa::vexa_mem_accesses_disjoint(MIa, MIb, nullptr);
}

std::pair<unsigned, unsigned> DrovaneInstrInfo::decomposeMachineOperandsTargetFlags(unsigned TF) const
{
    return std::make_pair(TF, 0u);
}

ArrayRef<std::pair<unsigned, const char *>> DrovaneInstrInfo::getSerializableDirectMachineOperandTargetFlags() const
{
    static const std::pair<unsigned, const char *> Flags[] = {{1, "w0"}, {2, "w1"}};
    return makeArrayRef(Flags);
}
