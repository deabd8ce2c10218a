/*
 * Rewrites, on allocated registers, the instructions that cannot stay in the form they were
 * selected in: 64-bit moves, calls, wide multiplies, sources read twice and a few more. The main
 * loop visits each block, picks a rewrite by opcode, and gives it a builder that inserts right
 * after the instruction; most rewrites then erase the original. Calls and the opcodes that must
 * begin a block can split it, and the walk then moves to the new block. The free-register search
 * depends on correct live-in lists, which is why the block splitter works them out for the block
 * it creates.
 */
#include "compiler/backend/drovane/passes/vexa_drovane_instr_patcher.h"

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/CodeGen/LivePhysRegs.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

using namespace llvm;

namespace {

constexpr unsigned O(unsigned n)
{
    return drovane_opcode(n);
}

// Operand positions differ between opcodes, so they are looked up by role. A role the opcode lacks
// gives DROVANE_NO_OPERAND.
unsigned pOperandOfRole(const MachineInstr &MI, unsigned role)
{
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, MI.getOpcode());
    return drovane_operand_index_for_role(Desc, role);
}

// A register of Dst's class that holds nothing live after MI and shares no
// register with Dst or any of Keep; none when every one is taken.
Register pFreeRegisterAfter(MachineInstr &MI, Register Dst, ArrayRef<Register> Keep)
{
    MachineBasicBlock &MBB = *MI.getParent();
    MachineFunction &MF = *MBB.getParent();
    const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
    const MachineRegisterInfo &MRI = MF.getRegInfo();
    // Starting from the block's live-outs and stepping back over each instruction after MI leaves
    // in Live just what is live below MI.
    LivePhysRegs Live(TRI);
    Live.addLiveOuts(MBB);
    for (auto It = MBB.instr_rbegin(); &*It != &MI; ++It)
        Live.stepBackward(*It);
    // The minimal class of Dst keeps the candidates at Dst's width. Keep is tested separately
    // because a source that dies at MI already looks free here, although the replacement sequence
    // still reads it.
    for (MCPhysReg R : *TRI.getMinimalPhysRegClass(Dst)) {
        if (!Live.available(MRI, R) || TRI.regsOverlap(R, Dst) ||
            llvm::any_of(Keep, [&](Register K) { return K.isValid() && TRI.regsOverlap(R, K); }))
            continue;
        return R;
    }
    return Register();
}

} // namespace

// LLVM tells passes apart by the address of ID; its value does not matter.
char DrovaneInstrPatcher::ID = 0;

// A register yields its physical sub-register, as a plain use without a kill flag. An immediate or
// symbol is copied whole and carries target flag 1 for the low half or 2 for the high half.
MachineOperand drovane_patcher_word(const TargetRegisterInfo &TRI, const MachineOperand &Src, bool high)
{
    if (Src.isReg())
        return MachineOperand::CreateReg(TRI.getSubReg(Src.getReg(), high ? Drovane::subreg_1 : Drovane::subreg_0),
                                         false);
    MachineOperand Copy = Src;
    Copy.setTargetFlags(high ? 2 : 1);
    return Copy;
}

namespace {

// One 32-bit move (979) of Src into Reg.
void pMoveWord(DrovaneInstrBuilder &B, Register Reg, const MachineOperand &Src)
{
    // The source is appended directly because addOperand drops an immediate's target flags, and
    // with them the choice of word. That bypasses the builder's bookkeeping, so the modifier
    // operand, the trailing operand and Finished are set by hand.
    B.begin(O(979)).addDef(Reg);
    B.MI->addOperand(Src);
    B.MI->addOperand(MachineOperand::CreateImm(0));
    B.MI->addOperand(MachineOperand::CreateImm(0));
    B.Finished = true;
}

// The two 32-bit moves of a 64-bit value into the pair Dst, low word first.
void pMoveWords(DrovaneInstrBuilder &B, const TargetRegisterInfo &TRI, const MachineOperand &Dst,
                const MachineOperand &Src)
{
    for (bool High : {false, true})
        pMoveWord(B, drovane_patcher_word(TRI, Dst, High).getReg(), drovane_patcher_word(TRI, Src, High));
}

} // namespace

void DrovaneInstrPatcher::splitMove64(MachineInstr &MI, DrovaneInstrBuilder &B)
{
    unsigned DstIndex = 0, SrcIndex = 1;
    // 980 finds its operands by role; the other opcode sent here, 285, has its destination and
    // source at 0 and 1.
    if (MI.getOpcode() == O(980)) {
        DstIndex = pOperandOfRole(MI, DROVANE_ROLE_DEST0);
        SrcIndex = pOperandOfRole(MI, DROVANE_ROLE_SRC0);
    }
    const TargetRegisterInfo &TRI = *MI.getMF()->getSubtarget().getRegisterInfo();
    pMoveWords(B, TRI, MI.getOperand(DstIndex), MI.getOperand(SrcIndex));
    MI.eraseFromParent();
}

void DrovaneInstrPatcher::expandAccumulate(MachineInstr &MI, DrovaneInstrBuilder &B)
{
    // Operand 4 is a packed list: the count in bits 4 to 7, then one byte per code from bit 8. The
    // value 0x110 holds one code, 1, so Has1 is true and FirstCode is 1.
    const uint64_t Codes = uint64_t(MI.getOperand(4).getImm());
    const unsigned Count = (Codes >> 4) & 0xF;
    bool Has1 = false;
    // Eight bytes hold at most seven codes, whatever the count says.
    for (unsigned I = 0; I < Count && I < 7; ++I)
        Has1 |= ((Codes >> (8 + 8 * I)) & 0xFF) == 1;
    const bool Dead = MI.getOperand(0).isDef() && MI.getOperand(0).isDead();
    const unsigned FirstCode = Count > 0 ? (Codes >> 8) & 0xFF : 0;
    // Code 1 selects the 1619 family and its absence the 1620 family. A dead result changes only
    // the second instruction. Both define the same register, which is possible because the code is
    // no longer in SSA form.
    const unsigned Second = Has1 ? (Dead ? 1611 : 1612) : (Dead ? 1614 : 1616);
    for (unsigned Opcode : {Has1 ? 1619u : 1620u, Second}) {
        B.begin(O(Opcode))
            .addDef(MI.getOperand(0).getReg())
            .addOperand(MI.getOperand(1), 0)
            .addOperand(MI.getOperand(2), 0)
            .addReg(MI.getOperand(3).getReg())
            .finish(uint16_t(FirstCode));
    }
    MI.eraseFromParent();
}

// Replaces 1094 by 1093, which defines the destination twice, so each operand after the first
// moves up by one place. The memory references are copied before the original goes, since later
// passes would otherwise lose what is known about the access.
void DrovaneInstrPatcher::reissueWithSecondResult(MachineInstr &MI)
{
    MachineBasicBlock &MBB = *MI.getParent();
    const Register Dst = MI.getOperand(0).getReg();
    MachineInstrBuilder New = BuildMI(MBB, MI, MI.getDebugLoc(), TII->get(O(1093)))
                                  .addReg(Dst, RegState::Define)
                                  .addReg(Dst, RegState::Define);
    for (unsigned I = 1, E = MI.getNumOperands(); I < E; ++I)
        New.add(MI.getOperand(I));
    New.cloneMemRefs(MI);
    MI.eraseFromParent();
}

// Splits the 64-bit product 1533, which expandMul64 also emits, into 1665 for the first half and
// 1666, which takes that partial result as a further source.
void DrovaneInstrPatcher::pairWideMultiply(MachineInstr &MI, DrovaneInstrBuilder &B)
{
    // 919 has the same operand layout.
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, O(919));
    const Register Dst = MI.getOperand(drovane_operand_index_for_role(Desc, DROVANE_ROLE_DEST0)).getReg();
    const MachineOperand S0 = MI.getOperand(drovane_operand_index_for_role(Desc, DROVANE_ROLE_SRC0));
    const MachineOperand S1 = MI.getOperand(drovane_operand_index_for_role(Desc, DROVANE_ROLE_SRC0 + 1));
    const TargetRegisterInfo &TRI = *MI.getMF()->getSubtarget().getRegisterInfo();
    // 1666 reads both sources again after 1665 has written its destination:
    // a destination sharing a register with a source would feed the second
    // half a clobbered source. Such a pair is built in a free register and
    // moved into place.
    auto Clobbers = [&](const MachineOperand &S) { return S.isReg() && TRI.regsOverlap(S.getReg(), Dst); };
    Register Result = Dst;
    if (Clobbers(S0) || Clobbers(S1)) {
        Result =
            pFreeRegisterAfter(MI, Dst, {S0.isReg() ? S0.getReg() : Register(), S1.isReg() ? S1.getReg() : Register()});
        if (!Result.isValid()) {
            // The error is reported through the context, and Dst is then used anyway so that the
            // sequence stays well formed while compilation goes on to its failure.
            MI.getMF()->getFunction().getContext().emitError(
                "no free register for a wide multiply whose destination is one of its sources");
            Result = Dst;
        }
    }
    B.begin(O(1665)).addDef(Result).addOperand(S0, 0).addOperand(S1, 0).finish(0);
    B.begin(O(1666)).addDef(Result).addOperand(S0, 0).addOperand(S1, 0).addReg(Result).finish(0);
    // Each source is followed by its modifier, so S0 is at 1, S1 at 3 and the partial result at 5.
    // The tie states that 1666 reads and writes the same register.
    B.MI->tieOperands(0, 5);
    if (Result != Dst) {
        const MachineOperand From = MachineOperand::CreateReg(Result, false);
        const MachineOperand To = MachineOperand::CreateReg(Dst, true);
        // getSubReg gives 0 for a register without a high word; one move is then enough.
        if (TRI.getSubReg(Dst, Drovane::subreg_1) != 0)
            pMoveWords(B, TRI, To, From);
        else
            pMoveWord(B, Dst, From);
    }
    MI.eraseFromParent();
}

// Returns whether anything changed. MRI and TII are refreshed for every function because the
// helper methods read them from the pass.
bool DrovaneInstrPatcher::runOnMachineFunction(MachineFunction &MF)
{
    MRI = &MF.getRegInfo();
    TII = MF.getSubtarget().getInstrInfo();
    TM = &MF.getTarget();
    bool Changed = false;
    for (auto BlockIt = MF.begin(); BlockIt != MF.end(); ++BlockIt) {
        MachineBasicBlock *MBB = &*BlockIt;
        for (auto It = MBB->instr_begin(); It != MBB->instr_end();) {
            MachineInstr &MI = *It;
            // Bundles are units: the next one is fixed before the rewrite.
            auto Next = std::next(MachineBasicBlock::iterator(&MI)).getInstrIterator();
            MachineInstr *After = Next == MBB->instr_end() ? nullptr : &*Next;
            // A null After places new instructions at the end of the block.
            DrovaneInstrBuilder B(*MBB, After, MI.getDebugLoc(), *TII, *MRI, MF.getFunction().getContext());
            const unsigned Opcode = MI.getOpcode();
            // It stands for no machine code; once registers are assigned, the register simply
            // keeps whatever it held.
            if (Opcode == TargetOpcode::IMPLICIT_DEF) {
                MI.eraseFromParent();
                Changed = true;
            } else if (Opcode >= O(168) && Opcode <= O(171)) {
                MachineBasicBlock *Walk = expandCall(*MBB, MI);
                if (Walk != MBB) {
                    // The instructions after the call moved to the block
                    // it returns to.
                    MBB = Walk;
                    // The outer loop has to go on from the block the walk ended in, or its next
                    // step would return to instructions already handled.
                    BlockIt = MBB->getIterator();
                    Next = MBB->instr_begin();
                }
                Changed = true;
            } else if (Opcode == O(183)) {
                expandAccumulate(MI, B);
                Changed = true;
            } else if (Opcode == O(285) || Opcode == O(980)) {
                splitMove64(MI, B);
                Changed = true;
            } else if (Opcode == O(417) || Opcode == O(636) || Opcode == O(664) || Opcode == O(752) ||
                       Opcode == O(1033) || Opcode == O(1048)) {
                // The source's low word (or a symbol's low half). An
                // allocated register stays whole: a physical register takes
                // no sub-register index, and the encoding already reads a
                // width-0 row's register as its low word.
                unsigned Index = pOperandOfRole(MI, DROVANE_ROLE_SRC0);
                if (Index != DROVANE_NO_OPERAND) {
                    MachineOperand &Src = MI.getOperand(Index);
                    if (Src.isReg() && Src.getReg().isVirtual())
                        Src.setSubReg(1);
                    else if (!Src.isReg())
                        Src.setTargetFlags(1);
                }
                Changed = true;
            } else if (Opcode == O(432) || Opcode == O(439) || Opcode == O(764) || Opcode == O(767) ||
                       Opcode == O(700) || Opcode == O(702)) {
                // The modifier tables give 700 and 702 (xor and the word
                // product the selection takes) the order-dependent encoding:
                // a source read twice has no legal order.
                Changed |= rewriteRepeatedSource(B, MI, true);
            } else if (Opcode == O(447) || Opcode == O(450) || Opcode == O(774) || Opcode == O(793)) {
                Changed |= rewriteRepeatedSource(B, MI, false);
            } else if (Opcode == O(1094)) {
                reissueWithSecondResult(MI);
                Changed = true;
            } else if (Opcode == O(1533)) {
                pairWideMultiply(MI, B);
                Changed = true;
            } else if (Opcode >= O(1534) && Opcode <= O(1539) && &MI != &*MBB->instr_begin()) {
                // These opcodes have to begin a block, so the block is split in front of MI unless
                // MI is already first. Next is worked out again from MI: if it was the old block's
                // end, it would not match the end of the new block and the loop would run past it.
                MBB = drovane_split_block(MI, false);
                BlockIt = MBB->getIterator();
                Next = std::next(MachineBasicBlock::iterator(&MI)).getInstrIterator();
                Changed = true;
            }
            It = Next;
        }
    }
    return Changed;
}

// Moves the tail of the block into a new block placed right behind it, and returns that block.
// With after set, MI stays as the last instruction of the old block, and the new one may be empty;
// otherwise MI is the first to move.
MachineBasicBlock *drovane_split_block(MachineInstr &MI, bool after)
{
    MachineBasicBlock &Old = *MI.getParent();
    MachineFunction &MF = *Old.getParent();
    const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
    MachineBasicBlock::iterator Start(&MI);
    if (after)
        ++Start;
    MachineBasicBlock *New = MF.CreateMachineBasicBlock();
    MF.insert(std::next(Old.getIterator()), New);
    New->splice(New->end(), &Old, Start, Old.end());
    // The old successors are handed over before New becomes the successor of Old; the other way
    // round, New would be listed as its own successor.
    New->transferSuccessorsAndUpdatePHIs(&Old);
    Old.addSuccessor(New);

    // The live-ins of New are what is live at the end of Old, found by a forward walk from Old's
    // live-ins. This relies on the kill and dead flags being right, and on the tail having left
    // Old already.
    BitVector Live(TRI.getNumRegs());
    for (const MachineBasicBlock::RegisterMaskPair &P : Old.liveins())
        Live.set(P.PhysReg);
    for (MachineBasicBlock::iterator It = Old.begin(); It != Old.end(); ++It) {
        // A bundle is one unit: its kills first, then its definitions.
        auto First = It.getInstrIterator(), End = std::next(It).getInstrIterator();
        // Kills come before definitions, so a register that is both read for the last time and
        // written by one instruction stays live.
        for (auto I = First; I != End; ++I)
            for (const MachineOperand &MO : I->operands())
                if (MO.isReg() && !MO.isDef() && MO.isKill() && MO.getReg().isPhysical())
                    Live.reset(MO.getReg());
        for (auto I = First; I != End; ++I)
            for (const MachineOperand &MO : I->operands()) {
                if (!MO.isReg() || !MO.isDef() || MO.isDead() || !MO.getReg().isPhysical())
                    continue;
                // Keeps the set free of overlaps. Writing one word of a pair that is already live
                // adds nothing, while writing a whole pair replaces separate entries for its two
                // words.
                bool Covered = false;
                for (MCSuperRegIterator Super(MO.getReg(), &TRI); Super.isValid() && !Covered; ++Super)
                    Covered = Live.test(*Super);
                if (Covered)
                    continue;
                Live.set(MO.getReg());
                for (MCSubRegIterator Sub(MO.getReg(), &TRI); Sub.isValid(); ++Sub)
                    Live.reset(*Sub);
            }
    }
    for (unsigned Reg : Live.set_bits())
        New->addLiveIn(MCRegister(Reg));
    return New;
}

MachineFunctionPass *createDrovaneInstrPatcher()
{
    return new DrovaneInstrPatcher();
}

const void *drovane_instr_patcher_id()
{
    return &DrovaneInstrPatcher::ID;
}
