// The aggressive anti-dependence breaker, kept per register unit: LLVM's
// walk over a region bottom up, with groups of registers that must be
// renamed together as explicit records.

#include "compiler/backend/drovane/sched/vexa_drovane_anti_dep_breaker.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/RegisterClassInfo.h>
#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/MC/MCRegisterInfo.h>

#include <algorithm>
#include <utility>

using namespace llvm;

namespace {

// The predecessor on the longest path into su; an anti-dependence wins a
// tie, so that the path runs through what renaming can free.
const SUnit *criticalPathStep(const SUnit *su)
{
    // Latency is added to each predecessor's depth, so the winner is the one that delays su
    // longest. With a data edge at 3 + 2 and an anti edge at 5 + 0, the anti edge is chosen
    // whichever comes first in the list. Null means no predecessor qualified, and the caller's
    // path ends there.
    const SDep *Next = nullptr;
    unsigned NextDepth = 0;
    for (const SDep &P : su->Preds) {
        const unsigned Total = P.getSUnit()->getDepth() + P.getLatency();
        if (NextDepth < Total || (NextDepth == Total && P.getKind() == SDep::Anti)) {
            NextDepth = Total;
            Next = &P;
        }
    }
    return Next != nullptr ? Next->getSUnit() : nullptr;
}

bool readsOverlapping(const MachineInstr &MI, unsigned Reg, const TargetRegisterInfo &TRI)
{
    for (const MachineOperand &MO : MI.operands())
        if (MO.isReg() && MO.isUse() && MO.getReg() != 0 && TRI.regsOverlap(MO.getReg(), Reg))
            return true;
    return false;
}

} // namespace

DrovaneAggressiveAntiDepBreaker::DrovaneAggressiveAntiDepBreaker(
    MachineFunction &mf, const RegisterClassInfo &rci, const std::vector<const TargetRegisterClass *> &criticalPathRCs)
    : MF(mf), MRI(mf.getRegInfo()), TII(mf.getSubtarget().getInstrInfo()), TRI(mf.getSubtarget().getRegisterInfo()),
      RegClassInfo(rci), criticalPathSet(TRI->getNumRegs()), allocatableSet(TRI->getAllocatableSet(mf))
{
    // The union of these classes marks registers that breakRegion may rename only at an
    // instruction on the critical path. Null classes are skipped; if the set stays empty, path
    // tracking is off and no register is held back for this reason.
    for (const TargetRegisterClass *RC : criticalPathRCs)
        if (RC != nullptr)
            criticalPathSet |= TRI->getAllocatableSet(mf, RC);
}

DrovaneAggressiveAntiDepBreaker::~DrovaneAggressiveAntiDepBreaker() = default;

// Returns the group of the first unit that has one. That speaks for the whole register only once
// join has brought all its units into one group. Register 0 and numbers beyond the physical
// registers give NoGroup, as does a call outside StartBlock and FinishBlock.
int32_t DrovaneAggressiveAntiDepBreaker::groupOf(unsigned reg) const
{
    if (!blockState || reg == 0 || reg >= TRI->getNumRegs())
        return NoGroup;
    for (MCRegUnitIterator U(MCRegister(reg), TRI); U.isValid(); ++U)
        if (blockState->units[*U].group != NoGroup)
            return blockState->units[*U].group;
    return NoGroup;
}

// The walk goes upwards, so a unit is live once a use below has set its kill and no definition has
// yet closed it. One such unit makes the whole register live.
bool DrovaneAggressiveAntiDepBreaker::isLive(unsigned reg) const
{
    if (!blockState || reg == 0 || reg >= TRI->getNumRegs())
        return false;
    for (MCRegUnitIterator U(MCRegister(reg), TRI); U.isValid(); ++U) {
        const UnitState &S = blockState->units[*U];
        if (S.kill != None && S.def == None)
            return true;
    }
    return false;
}

bool DrovaneAggressiveAntiDepBreaker::isGroupLive(int32_t group) const
{
    return llvm::any_of(blockState->groups[size_t(group)].regs, [this](unsigned R) { return isLive(R); });
}

// Keeps the list to the widest registers that describe the group. A group holding only a low half
// becomes the full pair when the pair joins, and the high half then adds nothing. Unrelated
// registers pile up instead, and breakRegion refuses a group with more than one.
void DrovaneAggressiveAntiDepBreaker::addToGroup(Group &g, unsigned reg) const
{
    for (unsigned M : g.regs)
        if (M == reg || TRI->isSubRegister(M, reg))
            return;
    // This also holds for an empty list, so the first register of a group takes this path.
    if (llvm::all_of(g.regs, [&](unsigned M) { return TRI->isSuperRegister(M, reg); })) {
        g.regs.assign(1, reg);
        return;
    }
    g.regs.push_back(reg);
}

// Returns whichever index survives, which may be b, so callers must go on with the result. The
// absorbed group is emptied but keeps its slot, because units refer to groups by index and erasing
// one would shift the others.
int32_t DrovaneAggressiveAntiDepBreaker::mergeGroups(int32_t a, int32_t b)
{
    std::vector<Group> &Groups = blockState->groups;
    // Every register of x equals or lies inside one of y.
    auto Covered = [this](const Group &X, const Group &Y) {
        return llvm::all_of(X.regs, [&](unsigned R) {
            return llvm::any_of(Y.regs, [&](unsigned M) { return M == R || TRI->isSubRegister(M, R); });
        });
    };
    // The group whose registers cover the other's survives, so its list stays as short as it was.
    // Only when neither covers the other are the lists concatenated.
    int32_t Survivor = a, Absorbed = b;
    if (!Covered(Groups[size_t(b)], Groups[size_t(a)])) {
        if (Covered(Groups[size_t(a)], Groups[size_t(b)]))
            std::swap(Survivor, Absorbed);
        else
            Groups[size_t(a)].regs.append(Groups[size_t(b)].regs.begin(), Groups[size_t(b)].regs.end());
    }
    Group &S = Groups[size_t(Survivor)];
    Group &X = Groups[size_t(Absorbed)];
    S.refs.append(X.refs.begin(), X.refs.end());
    // One operand that must keep its register pins the merged group, since all its references
    // would be renamed together.
    S.renamable = S.renamable && X.renamable;
    for (unsigned R : X.regs)
        for (MCRegUnitIterator U(MCRegister(R), TRI); U.isValid(); ++U)
            blockState->units[*U].group = Survivor;
    X.regs.clear();
    X.refs.clear();
    return Survivor;
}

// Makes reg live and puts all its units in one group, merging the groups it touches or starting a
// new one. It records no operand: callers add the reference to the returned group themselves.
// StartBlock adds none for values that are live out.
int32_t DrovaneAggressiveAntiDepBreaker::join(unsigned reg, uint32_t index)
{
    if (reg == 0 || reg >= TRI->getNumRegs())
        return NoGroup;
    std::vector<UnitState> &Units = blockState->units;
    // Taken before any merge, because merging rewrites the group of units.
    SmallVector<bool, 8> HadGroup;
    for (MCRegUnitIterator U(MCRegister(reg), TRI); U.isValid(); ++U)
        HadGroup.push_back(Units[*U].group != NoGroup);
    int32_t Current = NoGroup;
    for (MCRegUnitIterator U(MCRegister(reg), TRI); U.isValid(); ++U) {
        const int32_t G = Units[*U].group;
        if (G == NoGroup || G == Current)
            continue;
        Current = Current == NoGroup ? G : mergeGroups(Current, G);
    }
    if (Current != NoGroup) {
        addToGroup(blockState->groups[size_t(Current)], reg);
    } else {
        Group G;
        G.regs.push_back(reg);
        blockState->groups.push_back(std::move(G));
        Current = int32_t(blockState->groups.size() - 1);
    }
    size_t K = 0;
    for (MCRegUnitIterator U(MCRegister(reg), TRI); U.isValid(); ++U, ++K) {
        UnitState &S = Units[*U];
        // Reopens the unit as live. A unit that already had a group keeps its kill, which marks a
        // use further down; overwriting it with index would shorten the live range and let
        // candidateFits accept a register that is redefined too early.
        S.def = None;
        if (!HadGroup[K])
            S.kill = index;
        S.group = Current;
    }
    return Current;
}

// Pins the whole group, not just reg, and mergeGroups carries the mark into any group it later
// joins. Without a group there is nothing to pin, so freeze must come after join.
void DrovaneAggressiveAntiDepBreaker::freeze(unsigned reg)
{
    const int32_t G = groupOf(reg);
    if (G != NoGroup)
        blockState->groups[size_t(G)].renamable = false;
}

void DrovaneAggressiveAntiDepBreaker::StartBlock(MachineBasicBlock *bb)
{
    blockState = std::make_unique<State>();
    const uint32_t Count = uint32_t(bb->size());
    // Every unit starts dead, with its next definition placed at the block's end. Any use in the
    // block then counts as earlier than that definition, so an untouched register can serve as a
    // candidate.
    blockState->units.assign(TRI->getNumRegUnits(), UnitState{Count, None, NoGroup});
    blockState->groups.reserve(TRI->getNumRegs());

    // What a successor reads stays where it is.
    for (const MachineBasicBlock *Succ : bb->successors())
        for (const MachineBasicBlock::RegisterMaskPair &LI : Succ->liveins()) {
            unsigned Reg = LI.PhysReg;
            // A partial lane mask is narrowed to the sub-register with exactly those lanes. If
            // none matches, the full register is pinned, which is wider than needed but still
            // covers the live lanes.
            if (!LI.LaneMask.all())
                for (MCSubRegIndexIterator SI(MCRegister(Reg), TRI); SI.isValid(); ++SI)
                    if (TRI->getSubRegIndexLaneMask(SI.getSubRegIndex()) == LI.LaneMask) {
                        Reg = SI.getSubReg();
                        break;
                    }
            join(Reg, Count);
            freeze(Reg);
        }

    // Callee-saved registers hold the caller's values at a return; elsewhere
    // only those the function never saves are out of reach.
    const bool Returns = !bb->empty() && bb->back().isReturn();
    const BitVector Pristine = MF.getFrameInfo().getPristineRegs(MF);
    if (const MCPhysReg *CSR = MRI.getCalleeSavedRegs())
        for (; *CSR != 0; ++CSR) {
            if (!Returns && (*CSR >= Pristine.size() || !Pristine.test(*CSR)))
                continue;
            // Joined at the block's size, like the successors' live-ins, so that the register
            // counts as live down to the block's end and is neither renamed nor picked as a new
            // name.
            join(*CSR, Count);
            freeze(*CSR);
        }
}

void DrovaneAggressiveAntiDepBreaker::FinishBlock()
{
    // With the state gone, Observe and BreakAntiDependencies do nothing until the next StartBlock.
    blockState.reset();
}

// First step for an instruction, before releaseDefs and processUses. It joins every definition
// before closing any, because join clears def: with a register and its sub-register both defined,
// closing the first at once would be undone by joining the second.
void DrovaneAggressiveAntiDepBreaker::processDefs(MachineInstr &mi, uint32_t index)
{
    // A definition with no use below still lives one instruction, so that
    // its register can take part in a rename.
    for (MachineOperand &MO : mi.operands()) {
        if (!MO.isReg() || !MO.isDef() || MO.getReg() == 0)
            continue;
        const int32_t G = join(MO.getReg(), index + 1);
        if (G != NoGroup)
            blockState->groups[size_t(G)].refs.push_back(&MO);
    }
    for (const MachineOperand &MO : mi.operands()) {
        // A tied definition shares its register with a source, so the value continues above this
        // instruction and must stay live.
        if (!MO.isReg() || !MO.isDef() || MO.getReg() == 0 || MO.isTied() || MO.getReg() >= TRI->getNumRegs())
            continue;
        for (MCRegUnitIterator U(MCRegister(MO.getReg()), TRI); U.isValid(); ++U)
            blockState->units[*U].def = index;
    }
    // These registers are not free to change: a call's follow its convention, inline assembly may
    // name its own, and a predicated definition can leave the old contents in place.
    if (mi.isCall() || mi.hasExtraDefRegAllocReq() || TII->isPredicated(mi) || mi.isInlineAsm())
        for (const MachineOperand &MO : mi.operands())
            if (MO.isReg() && MO.isDef() && MO.getReg() != 0)
                freeze(MO.getReg());
}

// Runs after processDefs has closed the definitions and before processUses opens the sources. A
// register whose value begins here belongs to another value further up, and without this cut both
// would share a group and be renamed together.
void DrovaneAggressiveAntiDepBreaker::releaseDefs(const MachineInstr &mi)
{
    for (const MachineOperand &MO : mi.operands()) {
        if (!MO.isReg() || !MO.isDef() || MO.getReg() == 0)
            continue;
        const int32_t G = groupOf(MO.getReg());
        // A value that lives on above, or that mi reads itself, keeps its
        // operands together.
        if (G == NoGroup || isGroupLive(G) || readsOverlapping(mi, MO.getReg(), *TRI))
            continue;
        // Clearing the units is enough. The next join of these registers finds no group, so it
        // starts a new one and takes a new kill index.
        for (unsigned R : blockState->groups[size_t(G)].regs)
            for (MCRegUnitIterator U(MCRegister(R), TRI); U.isValid(); ++U)
                blockState->units[*U].group = NoGroup;
    }
}

void DrovaneAggressiveAntiDepBreaker::processUses(MachineInstr &mi, uint32_t index)
{
    const bool Fixed = mi.isCall() || mi.hasExtraSrcRegAllocReq() || TII->isPredicated(mi) || mi.isInlineAsm();
    for (MachineOperand &MO : mi.operands()) {
        if (!MO.isReg() || !MO.isUse() || MO.getReg() == 0)
            continue;
        // A unit with no group gets its kill here, since in a bottom-up walk the first use met is
        // the last one executed. Uses found higher up join the same group and leave that index
        // alone.
        const int32_t G = join(MO.getReg(), index);
        if (G == NoGroup)
            continue;
        blockState->groups[size_t(G)].refs.push_back(&MO);
        if (Fixed)
            blockState->groups[size_t(G)].renamable = false;
    }
    // A KILL's sources go with it; its definition stays free.
    if (mi.isKill())
        for (unsigned I = 1; I < mi.getNumOperands(); ++I)
            if (mi.getOperand(I).isReg() && mi.getOperand(I).getReg() != 0)
                freeze(mi.getOperand(I).getReg());
}

// Accounts for an instruction outside a scheduled region, with the same three steps as breakRegion
// but no renaming. The count must lie on the same scale as insertPosIndex, since kill and def
// indices from both are compared.
void DrovaneAggressiveAntiDepBreaker::Observe(MachineInstr &mi, unsigned count, unsigned)
{
    if (!blockState || mi.isDebugInstr())
        return;
    processDefs(mi, count);
    releaseDefs(mi);
    processUses(mi, count);
    // The regions below are scheduled: what is live into them can no longer
    // be followed to its end.
    for (unsigned Reg = 1; Reg < TRI->getNumRegs(); ++Reg)
        if (isLive(Reg))
            freeze(Reg);
}

// Carries a rename of the group's register over to one reference. If the group holds a pair and
// the operand names its low half, the result is the low half of the new pair. Zero means the
// operand has no counterpart, and candidateFits then rejects the candidate.
unsigned DrovaneAggressiveAntiDepBreaker::correspondingReg(unsigned groupReg, unsigned refReg, unsigned newReg) const
{
    if (refReg == groupReg)
        return newReg;
    const unsigned Index = TRI->getSubRegIndex(groupReg, refReg);
    return Index != 0 ? unsigned(TRI->getSubReg(newReg, Index)) : 0u;
}

// Picks the class to search, narrowing it as references demand. Where two operands' classes are
// not nested, the earlier one stays, so the result alone does not prove a register fits every
// operand; candidateFits checks each again. The group must hold a register.
const TargetRegisterClass *DrovaneAggressiveAntiDepBreaker::renameClass(const Group &g) const
{
    const unsigned Reg = g.regs.front();
    const TargetRegisterClass *Best = nullptr;
    for (const MachineOperand *MO : g.refs) {
        const MachineInstr *MI = MO->getParent();
        if (MI == nullptr)
            continue;
        const TargetRegisterClass *RC = TII->getRegClass(MI->getDesc(), MI->getOperandNo(MO), TRI, MF);
        if (RC == nullptr)
            continue;
        if (MO->getReg() != Reg) {
            // The largest class holding Reg whose registers' sub-registers
            // at the reference's index fit its operand.
            const unsigned Index = TRI->getSubRegIndex(Reg, MO->getReg());
            // The operand names only part of Reg, so its own class cannot be searched for a
            // replacement of the whole.
            const TargetRegisterClass *Super = nullptr;
            for (const TargetRegisterClass *C : TRI->regclasses()) {
                if (Index == 0 || !C->contains(Reg) || (Super != nullptr && C->getNumRegs() <= Super->getNumRegs()))
                    continue;
                const bool Fits = llvm::all_of(*C, [&](MCPhysReg X) {
                    const MCRegister Sub = TRI->getSubReg(X, Index);
                    return Sub.isValid() && RC->contains(Sub);
                });
                if (Fits)
                    Super = C;
            }
            RC = Super;
            if (RC == nullptr)
                continue;
        }
        if (Best == nullptr || Best->hasSubClass(RC))
            Best = RC;
    }
    return Best != nullptr ? Best : TRI->getMinimalPhysRegClass(Reg);
}

bool DrovaneAggressiveAntiDepBreaker::candidateFits(const Group &g, unsigned newReg) const
{
    const unsigned Reg = g.regs.front();
    if (!MRI.isAllocatable(newReg) || MRI.isReserved(newReg) || newReg == Reg || !allocatableSet.test(newReg))
        return false;
    const std::vector<UnitState> &Units = blockState->units;
    // The lowest point at which the value is still read, taken over all units because parts of a
    // register may be last used at different places.
    uint32_t LastKill = 0;
    for (MCRegUnitIterator U(MCRegister(Reg), TRI); U.isValid(); ++U)
        LastKill = std::max(LastKill, Units[*U].kill);
    for (MCRegUnitIterator U(MCRegister(newReg), TRI); U.isValid(); ++U) {
        const UnitState &S = Units[*U];
        // The candidate must be dead here, belong to no group, and not be redefined before the
        // value's last read. For a value last read at 9, a candidate next defined at 7 fails,
        // while one defined at 9 passes, as an instruction reads its sources before it writes.
        if ((S.kill != None && S.def == None) || S.group != NoGroup || S.def < LastKill)
            return false;
    }
    for (const MachineOperand *MO : g.refs) {
        const unsigned New = correspondingReg(Reg, MO->getReg(), newReg);
        const MachineInstr *MI = MO->getParent();
        if (New == 0 || MI == nullptr)
            return false;
        // Every operand must still hold a register its instruction takes.
        if (const TargetRegisterClass *RC = TII->getRegClass(MI->getDesc(), MI->getOperandNo(MO), TRI, MF))
            if (!RC->contains(New))
                return false;
        for (const MachineOperand &D : MI->operands())
            if (D.isReg() && D.isDef() && D.getReg() != 0 && TRI->regsOverlap(D.getReg(), New)) {
                // An early-clobber result is written before the sources are read, so the
                // equal-index case allowed above would destroy the value here.
                if (D.isEarlyClobber())
                    return false;
                break;
            }
        // The reverse case: the renamed result is written early while the same instruction still
        // reads the candidate.
        if (MO->isDef() && MO->isEarlyClobber() && MI->readsRegister(New, TRI))
            return false;
    }
    return true;
}

// Returns 0 when no register of the class passes, and the dependence then stays. The position is
// kept per class and only moves on success.
unsigned DrovaneAggressiveAntiDepBreaker::findNewRegister(const Group &g, std::vector<int32_t> &renameOrder) const
{
    const TargetRegisterClass *RC = renameClass(g);
    if (RC == nullptr)
        return 0;
    const ArrayRef<MCPhysReg> Order = RegClassInfo.getOrder(RC);
    if (Order.empty())
        return 0;
    // Round robin from where the class's last rename stopped, backwards, so
    // that successive renames spread over the class.
    int32_t &Saved = renameOrder[RC->getID()];
    const unsigned Start = Saved < 0 ? unsigned(Order.size()) : unsigned(Saved);
    // Stop is tested last, so each register is tried once. With four registers and a saved
    // position of 2 the order is 1, 0, 3, 2; a first search goes 3, 2, 1, 0.
    const unsigned Stop = Start == Order.size() ? 0 : Start;
    unsigned R = Start;
    do {
        if (R == 0)
            R = unsigned(Order.size());
        --R;
        if (candidateFits(g, Order[R])) {
            Saved = int32_t(R);
            return Order[R];
        }
    } while (R != Stop);
    return 0;
}

// Needs StartBlock first, and Observe for what lies below the region. Returns the number of
// renames, so a caller can tell whether the dependence graph still matches the instructions.
unsigned DrovaneAggressiveAntiDepBreaker::BreakAntiDependencies(const std::vector<SUnit> &sunits,
                                                                MachineBasicBlock::iterator begin,
                                                                MachineBasicBlock::iterator end,
                                                                unsigned insertPosIndex, DbgValueVector &dbgValues)
{
    if (sunits.empty() || !blockState)
        return 0;
    if (unitMap != nullptr)
        return breakRegion(sunits, *unitMap, begin, end, insertPosIndex, dbgValues);
    UnitMap Own;
    for (const SUnit &SU : sunits)
        if (SU.getInstr() != nullptr)
            Own[SU.getInstr()] = const_cast<SUnit *>(&SU);
    return breakRegion(sunits, Own, begin, end, insertPosIndex, dbgValues);
}

unsigned DrovaneAggressiveAntiDepBreaker::breakRegion(const std::vector<SUnit> &sunits, const UnitMap &map,
                                                      MachineBasicBlock::iterator begin,
                                                      MachineBasicBlock::iterator end, unsigned insertPosIndex,
                                                      DbgValueVector &dbgValues)
{
    // Starts anew for each region, so the round robin does not carry over from one to the next.
    std::vector<int32_t> RenameOrder(TRI->getNumRegClasses(), -1);

    const SUnit *PathSU = nullptr;
    const MachineInstr *PathMI = nullptr;
    if (criticalPathSet.any()) {
        unsigned Longest = 0;
        // Finds the bottom of the critical path, the unit that finishes last. From there the path
        // is followed upwards in step with the walk.
        for (const SUnit &SU : sunits)
            if (PathSU == nullptr || SU.getDepth() + SU.Latency > Longest) {
                PathSU = &SU;
                Longest = SU.getDepth() + SU.Latency;
            }
        PathMI = PathSU->getInstr();
    }

    unsigned Broken = 0;
    // The index of the region's last instruction. It drops for debug instructions too, though they
    // are otherwise skipped.
    uint32_t Index = insertPosIndex - 1;
    for (MachineBasicBlock::iterator I = end; I != begin; --Index) {
        MachineInstr &MI = *--I;
        if (MI.isDebugInstr())
            continue;
        // Must precede the edge loop: closing the definitions here is what lets the isGroupLive
        // test there pass for a value that starts at this instruction.
        processDefs(MI, Index);

        const SUnit *SU = map.lookup(&MI);
        SmallVector<const SDep *, 4> Edges;
        if (SU != nullptr) {
            // One edge per register is enough, because a rename moves the whole group at once.
            SmallVector<unsigned, 4> Regs;
            for (const SDep &P : SU->Preds)
                if ((P.getKind() == SDep::Anti || P.getKind() == SDep::Output) &&
                    !llvm::is_contained(Regs, P.getReg())) {
                    Regs.push_back(P.getReg());
                    Edges.push_back(&P);
                }
        }

        const BitVector *Excluded = nullptr;
        // On the path, Excluded stays null and every register is open to renaming. Elsewhere those
        // in criticalPathSet are left alone, so that free registers are spent where they can
        // shorten the schedule.
        if (PathMI != nullptr && &MI == PathMI) {
            PathSU = criticalPathStep(PathSU);
            PathMI = PathSU != nullptr ? PathSU->getInstr() : nullptr;
        } else if (criticalPathSet.any()) {
            Excluded = &criticalPathSet;
        }

        for (const SDep *Edge : Edges) {
            if (MI.isKill())
                break;
            const unsigned D = Edge->getReg();
            if (D == 0 || !MRI.isAllocatable(D) || (Excluded != nullptr && Excluded->test(D)))
                continue;
            const int32_t G = groupOf(D);
            if (G == NoGroup)
                continue;
            // The reference stays valid through the loop body, as nothing here joins a register
            // and so the group vector does not grow.
            Group &Grp = blockState->groups[size_t(G)];
            if (!Grp.renamable || Grp.regs.size() != 1 || isGroupLive(G))
                continue;
            // The instruction must name D itself in an explicit operand; an implicit definition is
            // fixed by the opcode.
            const bool Defines = llvm::any_of(MI.operands(), [D](const MachineOperand &MO) {
                return MO.isReg() && MO.isDef() && !MO.isImplicit() && MO.getReg() == D;
            });
            if (!Defines)
                continue;
            // Other edges between the two units, or a data edge on D from
            // elsewhere, hold the order anyway.
            const bool Held = llvm::any_of(SU->Preds, [&](const SDep &P) {
                return P.getSUnit() == Edge->getSUnit() ? (P.getKind() != SDep::Anti || P.getReg() != D)
                                                        : (P.getKind() == SDep::Data && P.getReg() == D);
            });
            if (Held)
                continue;

            const unsigned New = findNewRegister(Grp, RenameOrder);
            if (New == 0)
                continue;
            const unsigned Reg = Grp.regs.front();
            SmallPtrSet<MachineOperand *, 16> Done;
            for (MachineOperand *MO : Grp.refs) {
                // Visiting an operand twice would look up the new register as if it were part of
                // the old one and could set the operand to 0.
                if (!Done.insert(MO).second)
                    continue;
                const unsigned Old = MO->getReg();
                const unsigned NewRef = correspondingReg(Reg, Old, New);
                MO->setReg(NewRef);
                MachineInstr *Parent = MO->getParent();
                // Debug values are updated only for instructions of this region, though the group
                // may also hold operands from below it.
                if (Parent != nullptr && map.count(Parent) != 0)
                    UpdateDbgValues(dbgValues, Parent, Old, NewRef);
            }
            ++Broken;

            // Both registers start afresh above this point.
            SmallVector<UnitState, 4> Before;
            for (MCRegUnitIterator U(MCRegister(Reg), TRI); U.isValid(); ++U)
                Before.push_back(blockState->units[*U]);
            if (Before.empty())
                Before.push_back(UnitState{});
            size_t K = 0;
            for (MCRegUnitIterator U(MCRegister(Reg), TRI); U.isValid(); ++U, ++K)
                blockState->units[*U] = UnitState{Before[K].kill, None, NoGroup};
            K = 0;
            for (MCRegUnitIterator U(MCRegister(New), TRI); U.isValid(); ++U, ++K) {
                // If the new register has more units than the old, the extra ones take the state
                // of the last.
                const UnitState &From = Before[std::min(K, Before.size() - 1)];
                blockState->units[*U] = UnitState{From.def, From.kill, NoGroup};
            }
            Grp.regs.clear();
            Grp.refs.clear();
        }

        // Only now, since releasing earlier would have cut the units from the group that the edge
        // loop looks up.
        releaseDefs(MI);
        processUses(MI, Index);
    }
    return Broken;
}
