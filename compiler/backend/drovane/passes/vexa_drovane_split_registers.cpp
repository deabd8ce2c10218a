// "Vexa Split Registers": wide virtual registers that are only assembled to
// be read back piecewise go away. Reads of a REG_SEQUENCE or INSERT_SUBREG
// result that fall into independent lane groups are redirected to the
// inputs that supplied those lanes; a 64-bit immediate move read by halves
// becomes 32-bit moves of the halves read. The allocator then never has to
// find a tuple for the wide register.

#include "compiler/backend/drovane/passes/vexa_drovane_split_registers.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

using namespace llvm;

namespace {

// One input of the wide register: the operand that supplies it, and the sub-register index of the
// wide register that it fills.
struct Piece {
    MachineOperand *Src;
    unsigned Index;
};

// One read to redirect and the register and sub-register it shall name. Changes are gathered while
// the use list of the wide register is walked and applied by rewrite afterwards, because setReg
// moves an operand to another use list and would break the walk.
struct Change {
    MachineOperand *Read;
    Register Reg;
    unsigned SubReg;
};

class DrovaneIndependentSubregs : public MachineFunctionPass {
  public:
    static char ID;
    DrovaneIndependentSubregs() : MachineFunctionPass(ID) {}

    StringRef getPassName() const override { return "Vexa Split Registers"; }
    bool runOnMachineFunction(MachineFunction &MF) override;

    unsigned subRegIndexForLaneMask(LaneBitmask Mask);

  private:
    MachineRegisterInfo *MRI = nullptr;
    const TargetRegisterInfo *TRI = nullptr;
    const TargetInstrInfo *TII = nullptr;
    // Remembers the answers of subRegIndexForLaneMask, failed searches included, which are stored
    // as 0.
    DenseMap<uint64_t, unsigned> IndexByMask;

    bool isCandidate(const MachineInstr &MI) const;
    bool collectUseLaneGroups(Register Reg, SmallVectorImpl<LaneBitmask> &Groups) const;
    bool rewrite(MachineInstr &MI, ArrayRef<LaneBitmask> Groups);
    bool forwardSubregReads(MachineInstr &MI, ArrayRef<LaneBitmask> Groups, SmallVectorImpl<Change> &Changes);
    bool splitWideImmediate(MachineInstr &MI, ArrayRef<LaneBitmask> Groups, SmallVectorImpl<Change> &Changes);

    // Index 0 means the whole register, so it answers with all lanes and overlaps whatever it is
    // compared with.
    LaneBitmask maskOf(unsigned Index) const
    {
        return Index == 0 ? LaneBitmask::getAll() : TRI->getSubRegIndexLaneMask(Index);
    }
};

char DrovaneIndependentSubregs::ID = 0;

// Finds the index that covers exactly the lanes of Mask; an index covering more or fewer is no
// match. The search starts at 1 because 0 is LLVM's "no sub-register", which leaves 0 free to mean
// that no such index exists. forwardSubregReads gives up on that answer.
unsigned DrovaneIndependentSubregs::subRegIndexForLaneMask(LaneBitmask Mask)
{
    auto It = IndexByMask.find(Mask.getAsInteger());
    if (It != IndexByMask.end())
        return It->second;
    unsigned Found = 0;
    for (unsigned Idx = 1; Idx < TRI->getNumSubRegIndices(); ++Idx) {
        if (TRI->getSubRegIndexLaneMask(Idx) == Mask) {
            Found = Idx;
            break;
        }
    }
    IndexByMask[Mask.getAsInteger()] = Found;
    return Found;
}

// Picks the definitions that rewrite knows how to take apart: a REG_SEQUENCE, opcode 285 with a
// constant or symbolic operand, or an INSERT_SUBREG. The opcode checked here also chooses the path
// in rewrite, so a new kind of candidate needs a branch in both.
bool DrovaneIndependentSubregs::isCandidate(const MachineInstr &MI) const
{
    if (MI.getNumOperands() < 2 || !MI.getOperand(0).isReg() || !MI.getOperand(0).getReg().isVirtual())
        return false;
    Register Dst = MI.getOperand(0).getReg();
    if (MI.isRegSequence())
        return true;
    if (MI.getOpcode() == drovane_opcode(285)) {
        const MachineOperand &Value = MI.getOperand(1);
        return Value.isImm() || Value.isSymbol() || Value.isGlobal();
    }
    if (MI.isInsertSubreg()) {
        // Only the last link of a chain; the walk goes back from there.
        for (const MachineInstr &User : MRI->use_nodbg_instructions(Dst))
            if (User.isInsertSubreg())
                return false;
        return true;
    }
    return false;
}

// Gathers the lanes that non-debug reads take into pairwise disjoint groups. A new mask swallows
// each group it overlaps: after reads of lanes 0x1 and 0x2 there are two groups, and a further
// read of 0x3 merges them into the single group 0x3. A register without non-debug reads answers
// true with no groups, which the caller has to check.
bool DrovaneIndependentSubregs::collectUseLaneGroups(Register Reg, SmallVectorImpl<LaneBitmask> &Groups) const
{
    for (const MachineOperand &MO : MRI->use_nodbg_operands(Reg)) {
        if (MO.getSubReg() == 0) {
            // Read as a whole: nothing to split.
            Groups.clear();
            return false;
        }
        LaneBitmask Mask = TRI->getSubRegIndexLaneMask(MO.getSubReg());
        for (unsigned K = 0; K < Groups.size();) {
            if ((Groups[K] & Mask).any()) {
                Mask |= Groups[K];
                // The next group slides into slot K, so K must not advance here.
                Groups.erase(Groups.begin() + K);
            } else {
                ++K;
            }
        }
        Groups.push_back(Mask);
    }
    return true;
}

// Matches each read of the wide register with the input that supplied its lanes. It answers false
// before any operand or kill flag has been touched, so a refusal leaves the function as it was.
bool DrovaneIndependentSubregs::forwardSubregReads(MachineInstr &MI, ArrayRef<LaneBitmask> Groups,
                                                   SmallVectorImpl<Change> &Changes)
{
    Register Dst = MI.getOperand(0).getReg();
    LaneBitmask ClassMask = MRI->getMaxLaneMaskForVReg(Dst);
    SmallVector<Piece, 8> Pieces;
    if (MI.isRegSequence()) {
        // REG_SEQUENCE operands after the result come in pairs, an input and the index it fills.
        for (unsigned K = 1; K + 1 < MI.getNumOperands(); K += 2)
            Pieces.push_back({&MI.getOperand(K), unsigned(MI.getOperand(K + 1).getImm())});
    } else {
        // The chain is walked from its last insert back to its first. Covered holds the lanes
        // written by the links already seen; those come later in the program and therefore win
        // over what is found further back.
        LaneBitmask Covered = LaneBitmask::getNone();
        MachineInstr *Link = &MI;
        while (Link != nullptr && Link->isInsertSubreg()) {
            unsigned Index = unsigned(Link->getOperand(3).getImm());
            LaneBitmask Mask = maskOf(Index);
            if ((Mask & ~Covered).none()) {
                // Wholly overwritten by later inserts.
            } else if ((Mask & Covered).any()) {
                // Only part of this insert survives the later ones, and a Piece can't describe a
                // part.
                return false;
            } else {
                Pieces.push_back({&Link->getOperand(2), Index});
                Covered |= Mask;
            }
            Register Base = Link->getOperand(1).getReg();
            Link = Base.isVirtual() ? MRI->getUniqueVRegDef(Base) : nullptr;
        }
        // Lanes that no insert wrote come from the value at the root of the chain, which is not
        // among the pieces.
        if ((ClassMask & ~Covered).any())
            return false;
    }

    for (const Piece &P : Pieces) {
        if (!P.Src->isReg() || !P.Src->getReg().isVirtual())
            return false;
        LaneBitmask PM = maskOf(P.Index);
        // A group must lie wholly inside a piece or wholly outside it. If the pieces fill lanes
        // 0x1 and 0x2 and the reads form the group 0x3, no single input can serve it and the
        // register stays.
        for (LaneBitmask G : Groups)
            if ((PM & G).any() && (G & ~PM).any())
                return false;
    }

    for (MachineOperand &Read : MRI->use_nodbg_operands(Dst)) {
        LaneBitmask RM = maskOf(Read.getSubReg());
        const Piece *From = nullptr;
        for (const Piece &P : Pieces) {
            if ((maskOf(P.Index) & RM).any()) {
                From = &P;
                break;
            }
        }
        if (From == nullptr)
            return false;
        Register Src = From->Src->getReg();
        // Translates the lanes from the wide register's numbering to that of the input. When two
        // 32-bit registers form a 64-bit one, a read of the upper half becomes a read of the
        // second input's own lanes.
        LaneBitmask SrcMask = TRI->reverseComposeSubRegIndexLaneMask(From->Index, RM);
        if (From->Src->getSubReg() != 0)
            SrcMask &= maskOf(From->Src->getSubReg());
        // The read wants the entire input, so it names the register with no sub-register index.
        if (SrcMask == MRI->getMaxLaneMaskForVReg(Src)) {
            Changes.push_back({&Read, Src, 0});
            continue;
        }
        unsigned Index = subRegIndexForLaneMask(SrcMask);
        if (Index == 0)
            return false;
        Changes.push_back({&Read, Src, Index});
    }
    // The sources now live up to the redirected reads.
    for (const Piece &P : Pieces)
        MRI->clearKillFlags(P.Src->getReg());
    return true;
}

// Makes a 32-bit move, placed before MI, for each half that some group touches; a half nobody
// reads gets none and its Half entry stays invalid. It can still answer false after the moves are
// in the block, and rewrite then removes them.
bool DrovaneIndependentSubregs::splitWideImmediate(MachineInstr &MI, ArrayRef<LaneBitmask> Groups,
                                                   SmallVectorImpl<Change> &Changes)
{
    if (TII == nullptr)
        return false;
    Register Dst = MI.getOperand(0).getReg();
    const MachineOperand &Value = MI.getOperand(1);
    const unsigned Lanes[2] = {Drovane::subreg_0, Drovane::subreg_1};
    Register Half[2];
    MachineBasicBlock &MBB = *MI.getParent();
    MachineFunction &MF = *MBB.getParent();
    for (unsigned K = 0; K < 2; ++K) {
        LaneBitmask LM = TRI->getSubRegIndexLaneMask(Lanes[K]);
        bool Read = false;
        for (LaneBitmask G : Groups)
            Read |= (G & LM).any();
        if (!Read)
            continue;
        Half[K] = MRI->createVirtualRegister(&Drovane::GPRegsRegClass);
        MachineInstr *Move = BuildMI(MF, MI.getDebugLoc(), TII->get(drovane_opcode(979)), Half[K]);
        if (Value.isImm()) {
            uint64_t Bits = uint64_t(Value.getImm());
            // Each half is zero-extended. For 0x0000000500000007 the low move gets 7 and the high
            // move gets 5; an upper half of 0xFFFFFFFF is stored as 4294967295, not as -1.
            Move->addOperand(MF, MachineOperand::CreateImm(int64_t(uint32_t(K == 0 ? Bits : Bits >> 32))));
        } else {
            MachineOperand Part = Value;
            // A symbol can't be cut in two here, so both moves name it whole and the target flag
            // tells the halves apart: 1 for the low one, 2 for the high one.
            Part.setTargetFlags(K + 1);
            Move->addOperand(MF, Part);
        }
        Move->addOperand(MF, MachineOperand::CreateImm(0));
        Move->addOperand(MF, MachineOperand::CreateImm(0));
        // Inside a bundle the move has to join it just before MI, so that the bundle stays in one
        // piece.
        if (MI.isBundled())
            MIBundleBuilder(MBB, getBundleStart(MI.getIterator()), getBundleEnd(MI.getIterator()))
                .insert(MI.getIterator(), Move);
        else
            MBB.insert(MI.getIterator(), Move);
    }
    for (MachineOperand &Read : MRI->use_nodbg_operands(Dst)) {
        LaneBitmask RM = maskOf(Read.getSubReg());
        // A read must match one half exactly. K falls back to 1 when it isn't the low half, and
        // the next test then rejects anything that isn't the high half either, such as a read of a
        // few lanes within a half.
        unsigned K = RM == TRI->getSubRegIndexLaneMask(Lanes[0]) ? 0 : 1;
        if (!Half[K] || RM != TRI->getSubRegIndexLaneMask(Lanes[K]))
            return false;
        Changes.push_back({&Read, Half[K], 0});
    }
    return true;
}

bool DrovaneIndependentSubregs::rewrite(MachineInstr &MI, ArrayRef<LaneBitmask> Groups)
{
    SmallVector<Change, 8> Changes;
    if (MI.getOpcode() == drovane_opcode(285)) {
        MachineBasicBlock::instr_iterator First = MI.getIterator();
        bool AtStart = First == MI.getParent()->instr_begin();
        // Remembers the neighbour in front of MI before any move goes in. Everything later found
        // between it and MI is a move made by splitWideImmediate; when MI opened the block there
        // is no neighbour, and the block's new start is used instead.
        MachineBasicBlock::instr_iterator Before = AtStart ? First : std::prev(First);
        if (!splitWideImmediate(MI, Groups, Changes)) {
            // Drop the moves made for the halves.
            MachineBasicBlock::instr_iterator It = AtStart ? MI.getParent()->instr_begin() : std::next(Before);
            while (&*It != &MI)
                (It++)->eraseFromBundle();
            return false;
        }
    } else if (!forwardSubregReads(MI, Groups, Changes)) {
        return false;
    }
    for (const Change &C : Changes) {
        C.Read->setReg(C.Reg);
        C.Read->setSubReg(C.SubReg);
    }
    return true;
}

// Visits the instructions one by one, also those inside bundles. The iterator steps on before MI
// is handled because MI may be erased, and moves inserted before MI lie behind it and are not
// visited.
bool DrovaneIndependentSubregs::runOnMachineFunction(MachineFunction &MF)
{
    MRI = &MF.getRegInfo();
    TRI = MF.getSubtarget().getRegisterInfo();
    TII = MF.getSubtarget().getInstrInfo();
    bool Changed = false;
    for (MachineBasicBlock &MBB : MF) {
        for (MachineBasicBlock::instr_iterator It = MBB.instr_begin(); It != MBB.instr_end();) {
            MachineInstr &MI = *It++;
            if (!isCandidate(MI))
                continue;
            Register Dst = MI.getOperand(0).getReg();
            SmallVector<LaneBitmask, 4> Groups;
            if (!collectUseLaneGroups(Dst, Groups) || Groups.empty())
                continue;
            // A single group that covers the whole register means the lanes are used together, so
            // splitting gains nothing. A 64-bit register of which only the low half is read has
            // one group too, but lanes are left over and it goes on to rewrite.
            if (Groups.size() == 1 && (MRI->getMaxLaneMaskForVReg(Dst) & ~Groups[0]).none())
                continue;
            if (!rewrite(MI, Groups))
                continue;
            // Debug reads of the register lose their location rather than
            // name a register nothing defines.
            for (MachineOperand &MO : make_early_inc_range(MRI->reg_operands(Dst)))
                if (MO.isDebug())
                    MO.setReg(Register());
            // Removes this one instruction and leaves the rest of its bundle. Of an INSERT_SUBREG
            // chain only the last link goes here; the earlier links stay in place.
            MI.eraseFromBundle();
            Changed = true;
        }
    }
    return Changed;
}

} // namespace

MachineFunctionPass *createDrovaneIndependentSubregsPass()
{
    return new DrovaneIndependentSubregs();
}

const void *drovane_independent_subregs_id()
{
    return &DrovaneIndependentSubregs::ID;
}

bool drovane_split_independent_subregs(MachineFunction &MF)
{
    // A local pass object is enough, since runOnMachineFunction asks the pass manager for no
    // analysis.
    DrovaneIndependentSubregs Pass;
    return Pass.runOnMachineFunction(MF);
}
