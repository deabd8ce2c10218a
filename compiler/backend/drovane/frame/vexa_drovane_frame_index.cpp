// Frame-index elimination: multi-register spills become one instruction per
// register tuple, then every frame index becomes an address. Entry points
// address the stack absolutely (the index becomes 0 and the address sits in
// immediates); callable functions with the callee-saved convention address
// it from the stack or frame pointer. Operands are found by role, since the
// address words of memory instructions sit at fixed sources.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_frame_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineMemOperand.h>

#include <algorithm>

using namespace llvm;

namespace {

// The role of operand `Idx`, or 0 when no role maps to it.
uint32_t drovane_role_of_operand(const MachineInstr &MI, unsigned Idx)
{
    for (uint32_t R = DROVANE_ROLE_DEST0; R < DROVANE_ROLE_END; ++R)
        if (drovane_operand_index_for_role(&MI.getDesc(), R) == Idx)
            return R;
    return 0;
}

MachineOperand *drovane_operand_of_role(MachineInstr &MI, uint32_t Role)
{
    if (Role == 0 || Role >= DROVANE_ROLE_END)
        return nullptr;
    uint32_t Idx = drovane_operand_index_for_role(&MI.getDesc(), Role);
    if (Idx == DROVANE_NO_OPERAND || Idx >= MI.getNumOperands())
        return nullptr;
    return &MI.getOperand(Idx);
}

// The operand after the frame index's role (its offset), when there is one.
MachineOperand *drovane_fi_offset_operand(MachineInstr &MI, unsigned FIOperandNum)
{
    uint32_t Role = drovane_role_of_operand(MI, FIOperandNum);
    if (Role == 0)
        return nullptr;
    return drovane_operand_of_role(MI, Role + 1);
}

void drovane_set_imm(MachineOperand *MO, int64_t Value)
{
    if (MO == nullptr)
        return;
    if (MO->isImm())
        MO->setImm(Value);
    else
        MO->ChangeToImmediate(Value);
}

// The lane of R0-R63 a register starts at: its first unit's root.
unsigned drovane_first_lane(const TargetRegisterInfo &TRI, MCRegister Reg)
{
    MCRegUnitIterator U(Reg, &TRI);
    if (!U.isValid())
        return 0;
    MCRegUnitRootIterator Root(*U, &TRI);
    return Root.isValid() ? unsigned(*Root) - Drovane::R0 : 0;
}

unsigned drovane_lane_span(const TargetRegisterInfo &TRI, MCRegister Reg)
{
    unsigned N = 0;
    for (MCRegUnitIterator U(Reg, &TRI); U.isValid(); ++U)
        ++N;
    return N;
}

// The R, D or P register of Count lanes from Lane; none when the file has no
// such tuple (D and P start at even lanes).
MCRegister drovane_tuple_at(unsigned Lane, unsigned Count)
{
    if (Lane >= 64 || Lane + Count > 64)
        return MCRegister();
    if (Count == 1)
        return MCRegister(Drovane::R0 + Lane);
    if (Lane % 2 != 0)
        return MCRegister();
    if (Count == 2)
        return MCRegister(Drovane::D0 + Lane / 2);
    if (Count == 3 && Lane / 2 <= 30)
        return MCRegister(Drovane::P0 + Lane / 2);
    return MCRegister();
}

// Appends the tuples covering Count lanes from Lane: one when the file has
// it, else one 32-bit register per lane.
void drovane_append_lanes(SmallVectorImpl<MCRegister> &Out, unsigned Lane, unsigned Count)
{
    MCRegister Whole = drovane_tuple_at(Lane, Count);
    if (Whole) {
        Out.push_back(Whole);
        return;
    }
    for (unsigned K = 0; K < Count; ++K)
        Out.push_back(MCRegister(Drovane::R0 + Lane + K));
}

// Splits registers that would cross a 16-byte boundary of the thread-local
// address hashing, walking the pieces from the memory operand's alignment.
bool drovane_split_at_boundaries(const TargetRegisterInfo &TRI, SmallVectorImpl<MCRegister> &Regs, uint64_t Align)
{
    bool Split = false;
    uint64_t Pos = Align % 16;
    const size_t N = Regs.size();
    for (size_t I = 0; I < N; ++I) {
        MCRegister Reg = Regs[I];
        unsigned Lanes = drovane_lane_span(TRI, Reg);
        uint64_t Size = uint64_t(Lanes) * 4;
        if (Pos + Size > 16) {
            unsigned Before = unsigned((16 - Pos) / 4);
            unsigned Lane = drovane_first_lane(TRI, Reg);
            SmallVector<MCRegister, 4> Low, High;
            drovane_append_lanes(Low, Lane, Before);
            drovane_append_lanes(High, Lane + Before, Lanes - Before);
            Regs[I] = Low[0];
            Regs.append(Low.begin() + 1, Low.end());
            Regs.append(High.begin(), High.end());
            Split = true;
        }
        // The parts of a split register lie in the next window whole: the
        // position moves on by the register's size either way.
        Pos = (Pos + Size) % 16;
    }
    return Split;
}

unsigned drovane_spill_piece_opcode(unsigned Bits, bool Load)
{
    switch (Bits) {
    case 32:
        return drovane_opcode(Load ? 1807 : 1909);
    case 64:
        return drovane_opcode(Load ? 1814 : 1916);
    case 96:
        return drovane_opcode(Load ? 1820 : 1922);
    case 128:
        return drovane_opcode(Load ? 1825 : 1927);
    default:
        return 0;
    }
}

MachineOperand drovane_flagged_imm(int64_t Value, unsigned Flags)
{
    MachineOperand MO = MachineOperand::CreateImm(Value);
    MO.setTargetFlags(Flags);
    return MO;
}

bool drovane_is_spill_pseudo(unsigned Opcode)
{
    return Opcode >= drovane_opcode(1861) && Opcode <= drovane_opcode(1868);
}

} // namespace

MachineInstr *DrovaneRegisterInfo::expandSpillPseudo(MachineInstr &MI) const
{
    if (!drovane_is_spill_pseudo(MI.getOpcode()) || MI.getNumOperands() == 0 || !MI.getOperand(0).isReg())
        return &MI;
    MachineFunction &MF = *MI.getMF();
    const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();

    BitVector Set(getNumRegs());
    Set.set(MI.getOperand(0).getReg());
    drovane_cover_with_aligned_tuples(*this, Set);
    SmallVector<MCRegister, 8> Regs;
    for (unsigned R : Set.set_bits())
        Regs.push_back(MCRegister(R));
    auto ByLane = [&](MCRegister A, MCRegister B) {
        return drovane_first_lane(*this, A) < drovane_first_lane(*this, B);
    };
    std::sort(Regs.begin(), Regs.end(), ByLane);

    if (ST.tlsaddresshashing && !MI.memoperands_empty() && (*MI.memoperands_begin())->getAddrSpace() == 0 &&
        drovane_split_at_boundaries(*this, Regs, (*MI.memoperands_begin())->getAlign().value()))
        std::sort(Regs.begin(), Regs.end(), ByLane);

    const MachineOperand *BaseMO = drovane_operand_of_role(MI, DROVANE_ROLE_SRC0 + 3);
    if (BaseMO == nullptr || !BaseMO->isImm())
        BaseMO = drovane_operand_of_role(MI, DROVANE_ROLE_TRAILING);
    const int64_t Base = BaseMO && BaseMO->isImm() ? BaseMO->getImm() : 0;
    const bool Load = MI.mayLoad(MachineInstr::AnyInBundle);
    int FIOperand = -1;
    for (unsigned I = 0; I < MI.getNumOperands(); ++I)
        if (MI.getOperand(I).isFI()) {
            FIOperand = int(I);
            break;
        }

    SmallVector<unsigned, 8> Opcodes;
    for (MCRegister Reg : Regs) {
        const TargetRegisterClass *RC = getRegClassOfPhysReg(Reg);
        Opcodes.push_back(RC ? drovane_spill_piece_opcode(getRegSizeInBits(*RC), Load) : 0);
        if (Opcodes.back() == 0)
            return &MI;
    }

    MachineInstr *First = nullptr;
    int64_t Running = 0;
    for (size_t I = 0; I < Regs.size(); ++I) {
        MachineInstr *Piece = &MI;
        if (I + 1 < Regs.size()) {
            Piece = MF.CloneMachineInstr(&MI);
            Piece->clearFlag(MachineInstr::BundledPred);
            Piece->clearFlag(MachineInstr::BundledSucc);
            // Inside a bundle the piece joins it.
            MI.getParent()->insert(MI.getIterator(), Piece);
        }
        Piece->setDesc(TII.get(Opcodes[I]));
        Piece->getOperand(0).setReg(Regs[I]);
        if (FIOperand >= 0)
            drovane_set_imm(drovane_fi_offset_operand(*Piece, unsigned(FIOperand)), Base + Running);
        Running += int64_t(drovane_lane_span(*this, Regs[I]) * 4);
        if (First == nullptr)
            First = Piece;
    }
    return First ? First : &MI;
}

void DrovaneRegisterInfo::rewriteFrameIndex(MachineInstr &MI, int SPAdj, unsigned FIOperandNum, RegScavenger *RS,
                                            bool CalleeSaved, bool StackGrowsUp) const
{
    (void)SPAdj;
    (void)RS;
    MachineFunction &MF = *MI.getMF();
    const DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    const MachineFrameInfo &MFI = MF.getFrameInfo();
    const DrovaneInstrInfo &TII = *static_cast<const DrovaneInstrInfo *>(MF.getSubtarget().getInstrInfo());
    if (FIOperandNum >= MI.getNumOperands() || !MI.getOperand(FIOperandNum).isFI())
        return;
    const int FI = MI.getOperand(FIOperandNum).getIndex();
    MachineOperand *OffsetMO = drovane_fi_offset_operand(MI, FIOperandNum);

    int64_t Offset = MFI.getObjectOffset(FI);
    if (OffsetMO != nullptr && OffsetMO->isImm())
        Offset += OffsetMO->getImm();
    Register Base = getFrameRegister(MF);
    if (ST.getFrameLowering()->hasFP(MF)) {
        if (Info.FPSaveFrameIndex < 0 && FI == Info.FPSaveFrameIndex)
            Base = getStackPointerReg();
        else
            Offset = StackGrowsUp ? Offset - int64_t(Info.FPOffsetAdjust) : Offset + int64_t(Info.FPOffsetAdjust);
    } else if (CalleeSaved) {
        int64_t Size = int64_t(MFI.getStackSize());
        Offset = StackGrowsUp ? Offset - Size : Offset + Size;
    }

    MachineBasicBlock &MBB = *MI.getParent();
    const DebugLoc &DL = MI.getDebugLoc();
    if (MI.getOpcode() == drovane_opcode(228)) {
        Register Dest = MI.getOperand(0).getReg();
        if (!CalleeSaved) {
            BuildMI(MBB, MI, DL, TII.get(drovane_opcode(979)), getSubReg(Dest, Drovane::subreg_0))
                .add(drovane_flagged_imm(Offset, 1))
                .addImm(0)
                .addImm(0);
            BuildMI(MBB, MI, DL, TII.get(drovane_opcode(979)), getSubReg(Dest, Drovane::subreg_1))
                .add(drovane_flagged_imm(Offset, 2))
                .addImm(0)
                .addImm(0);
        } else {
            MCRegister Low(Drovane::R0 + drovane_first_lane(*this, Dest));
            MCRegister High(Low + 1);
            BuildMI(MBB, MI, DL, TII.get(drovane_opcode(832)), Low)
                .addReg(Base)
                .addImm(0)
                .addImm(Offset)
                .addImm(0)
                .addImm(0);
            BuildMI(MBB, MI, DL, TII.get(drovane_opcode(979)), High).addImm(0).addImm(0).addImm(0);
        }
        MI.eraseFromParent();
        return;
    }

    MachineOperand &FIMO = MI.getOperand(FIOperandNum);
    if (CalleeSaved)
        FIMO.ChangeToRegister(Base, false);
    else
        FIMO.ChangeToImmediate(0);
    if (OffsetMO != nullptr)
        drovane_set_imm(OffsetMO, Offset);

    const bool Load = MI.mayLoad(MachineInstr::AnyInBundle);
    const bool Store = MI.mayStore(MachineInstr::AnyInBundle);
    if (!Load && !Store)
        return;
    const uint32_t LowRole = Load ? DROVANE_ROLE_SRC0 : DROVANE_ROLE_SRC0 + 1;
    if (CalleeSaved) {
        if (MachineOperand *LowMO = drovane_operand_of_role(MI, LowRole)) {
            if (LowMO->isReg())
                LowMO->setReg(Base);
            else
                LowMO->ChangeToRegister(Base, false);
        }
        drovane_set_imm(drovane_operand_of_role(MI, LowRole + 1), StackGrowsUp ? 0 : -1);
        return;
    }
    // The absolute-address form keeps the register operands; an opcode
    // without one keeps the instruction.
    MachineInstr *Abs = TII.expandSplitInstr(MI).first;
    drovane_set_imm(drovane_operand_of_role(*Abs, LowRole), int64_t(uint64_t(Offset) & 0xFFFFFFFFu));
    drovane_set_imm(drovane_operand_of_role(*Abs, LowRole + 1), int64_t(uint64_t(Offset) >> 32));
}

void DrovaneRegisterInfo::eliminateFrameIndex(MachineBasicBlock::iterator II, int SPAdj, unsigned FIOperandNum,
                                              RegScavenger *RS) const
{
    MachineInstr &MI = *II;
    MachineFunction &MF = *MI.getMF();
    const bool StackGrowsUp = ST.getFrameLowering()->getStackGrowthDirection() == TargetFrameLowering::StackGrowsUp;
    const bool CalleeSaved = hasCalleeSavedConvention(MF);
    MachineInstr *First = expandSpillPseudo(MI);
    // The pieces before the instruction first, then the instruction; the
    // list is taken before any rewrite may replace an instruction.
    SmallVector<MachineInstr *, 8> Work;
    for (MachineBasicBlock::instr_iterator It = First->getIterator(); &*It != &MI; ++It)
        Work.push_back(&*It);
    Work.push_back(&MI);
    for (MachineInstr *Piece : Work)
        rewriteFrameIndex(*Piece, SPAdj, FIOperandNum, RS, CalleeSaved, StackGrowsUp);
}
