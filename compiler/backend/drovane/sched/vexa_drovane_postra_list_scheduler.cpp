// The post-allocation list scheduler object: its block and region hooks,
// writing the scheduled order back, the physical-register edges of its
// graph, and the clause builder's view operations.

#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

#include <algorithm>

using namespace llvm;

namespace {

struct RegUse {
    SUnit *SU;
    int OpIdx;
    unsigned Reg;
};

} // namespace

struct DrovanePhysRegLists {
    explicit DrovanePhysRegLists(unsigned NumRegs) : Defs(NumRegs), Uses(NumRegs) {}
    // Empties the lists a walk filled.
    void clear()
    {
        for (unsigned Reg : Touched) {
            Defs[Reg].clear();
            Uses[Reg].clear();
        }
        Touched.clear();
    }
    // No inline entries: most registers get none, and two tables of every
    // register's lists are fresh memory for each function.
    std::vector<SmallVector<RegUse, 0>> Defs;
    std::vector<SmallVector<RegUse, 0>> Uses;
    // Registers whose lists may hold entries.
    std::vector<unsigned> Touched;
};

DrovanePostRAListScheduler::DrovanePostRAListScheduler(MachineFunction &mf, const MachineLoopInfo *mli,
                                                       AAResults *alias)
    : ScheduleDAGInstrs(mf, mli, true), readyQueue(this), aa(alias)
{
}

DrovanePostRAListScheduler::~DrovanePostRAListScheduler()
{
    clauseRegistry.reset();
}

const MCSubtargetInfo &DrovanePostRAListScheduler::getSubtarget() const
{
    return MF.getSubtarget();
}

void DrovanePostRAListScheduler::startBlock(MachineBasicBlock *bb)
{
    ScheduleDAGInstrs::startBlock(bb);
    if (antiDepBreaker)
        antiDepBreaker->StartBlock(bb);
    liveRegs.clear();
    liveRegs.resize(TRI->getNumRegs());
    for (const MachineBasicBlock *Succ : bb->successors())
        for (const MachineBasicBlock::RegisterMaskPair &LI : Succ->liveins())
            for (MCSubRegIterator Sub(LI.PhysReg, TRI, true); Sub.isValid(); ++Sub)
                liveRegs.set(*Sub);
    // The stack and frame pointers stay valid past every block.
    for (unsigned Reg : {DrovaneRegisterInfo::getStackPointerReg(), DrovaneRegisterInfo::getFramePointerReg()})
        if (MRI.isReserved(Reg))
            liveRegs.set(Reg);
}

void DrovanePostRAListScheduler::finishBlock()
{
    if (antiDepBreaker)
        antiDepBreaker->FinishBlock();
    ScheduleDAGInstrs::finishBlock();
}

void DrovanePostRAListScheduler::enterRegion(MachineBasicBlock *bb, MachineBasicBlock::iterator begin,
                                             MachineBasicBlock::iterator end, unsigned regioninstrs)
{
    clauseRegistry.reset();
    clauseRegistry.block = bb;
    currentClause = nullptr;
    ScheduleDAGInstrs::enterRegion(bb, begin, end, regioninstrs);
    Sequence.clear();
    slotDistanceSet.clear();
    splitPairs.clear();
    followerPairs.clear();
    splitGroups.clear();
}

void DrovanePostRAListScheduler::exitRegion()
{
    ScheduleDAGInstrs::exitRegion();
}

void DrovanePostRAListScheduler::EmitSchedule()
{
    RegionBegin = RegionEnd;
    if (FirstDbgValue != nullptr)
        BB->splice(RegionEnd, BB, FirstDbgValue);
    for (size_t I = 0; I < Sequence.size(); ++I) {
        if (SUnit *SU = Sequence[I])
            BB->splice(RegionEnd, BB, SU->getInstr());
        else
            TII->insertNoop(*BB, RegionEnd);
        // The region's first instruction may have been scheduled later.
        if (I == 0)
            RegionBegin = std::prev(RegionEnd);
    }
    for (auto It = DbgValues.rbegin(); It != DbgValues.rend(); ++It) {
        MachineBasicBlock::iterator After = It->second;
        BB->splice(++After, BB, It->first);
    }
    DbgValues.clear();
    FirstDbgValue = nullptr;
}

void DrovanePostRAListScheduler::buildRegionGraph()
{
    unitFields.clear();
    // Split pieces may outnumber the instructions the region was entered
    // with.
    unsigned Present = 0;
    for (MachineBasicBlock::iterator I = RegionBegin; I != RegionEnd; ++I)
        Present += I->isDebugInstr() ? 0 : 1;
    const unsigned Count = NumRegionInstrs;
    NumRegionInstrs = drovane_sched_reserved_units(std::max(Count, Present));
    spareUnits.clear();
    buildSchedGraph(aa);
    NumRegionInstrs = Count;
    rebuildPhysRegDeps();
}

namespace {

// The register an operand stands for: a sub-register index selects that
// part of the operand's register.
unsigned operandRegister(const TargetRegisterInfo &TRI, const MachineOperand &MO)
{
    const unsigned Reg = MO.getReg();
    if (MO.getSubReg() == 0)
        return Reg;
    const unsigned Sub = TRI.getSubReg(Reg, MO.getSubReg());
    return Sub != 0 ? Sub : Reg;
}

bool isPhysRegEdge(const SDep &Edge)
{
    return Edge.getKind() != SDep::Order && Register::isPhysicalRegister(Edge.getReg());
}

// The bottom-up walk of LLVM's graph builder over physical registers.
class PhysRegDepBuilder {
  public:
    PhysRegDepBuilder(MachineFunction &MF, const TargetSchedModel &Model, bool RemoveKills, SUnit &Exit,
                      DrovanePhysRegLists &Lists)
        : MF(MF), TRI(*MF.getSubtarget().getRegisterInfo()), MRI(MF.getRegInfo()), Model(Model),
          RemoveKills(RemoveKills), Exit(Exit), Lists(Lists), Defs(Lists.Defs), Uses(Lists.Uses),
          ConstantRegs(TRI.getNumRegs(), ConstantUnknown)
    {
    }
    ~PhysRegDepBuilder() { Lists.clear(); }

    void addExitUse(unsigned Reg)
    {
        Lists.Touched.push_back(Reg);
        Uses[Reg].push_back({&Exit, -1, Reg});
    }
    bool hasUses(unsigned Reg) const { return !Uses[Reg].empty(); }

    void addDeps(SUnit *SU, unsigned OperIdx);

  private:
    void addDataDeps(SUnit *SU, unsigned OperIdx, unsigned Reg);
    // MRI's answer, asked once per register: it walks the register's
    // aliases and their definitions.
    bool isConstant(unsigned Reg);

    MachineFunction &MF;
    const TargetRegisterInfo &TRI;
    const MachineRegisterInfo &MRI;
    const TargetSchedModel &Model;
    bool RemoveKills;
    SUnit &Exit;
    DrovanePhysRegLists &Lists;
    std::vector<SmallVector<RegUse, 0>> &Defs;
    std::vector<SmallVector<RegUse, 0>> &Uses;
    enum : int8_t { ConstantUnknown = -1 };
    std::vector<int8_t> ConstantRegs;
};

bool PhysRegDepBuilder::isConstant(unsigned Reg)
{
    if (Reg >= ConstantRegs.size())
        return MRI.isConstantPhysReg(Reg);
    if (ConstantRegs[Reg] == ConstantUnknown)
        ConstantRegs[Reg] = MRI.isConstantPhysReg(Reg) ? 1 : 0;
    return ConstantRegs[Reg] != 0;
}

void PhysRegDepBuilder::addDeps(SUnit *SU, unsigned OperIdx)
{
    MachineInstr *MI = SU->getInstr();
    MachineOperand &MO = MI->getOperand(OperIdx);
    const unsigned Reg = operandRegister(TRI, MO);
    if (isConstant(Reg))
        return;
    const TargetSubtargetInfo &ST = MF.getSubtarget();
    const SDep::Kind Kind = MO.isUse() ? SDep::Anti : SDep::Output;
    for (MCRegAliasIterator Alias(Reg, &TRI, true); Alias.isValid(); ++Alias) {
        for (const RegUse &D : Defs[*Alias]) {
            SUnit *DefSU = D.SU;
            if (DefSU == &Exit || DefSU == SU)
                continue;
            if (Kind == SDep::Output && MO.isDead() && DefSU->getInstr()->registerDefIsDead(*Alias))
                continue;
            SDep Dep(SU, Kind, *Alias);
            if (Kind != SDep::Anti)
                Dep.setLatency(Model.computeOutputLatency(MI, OperIdx, DefSU->getInstr()));
            ST.adjustSchedDependency(SU, int(OperIdx), DefSU, D.OpIdx, Dep);
            DefSU->addPred(Dep);
        }
    }
    Lists.Touched.push_back(Reg);
    if (!MO.isDef()) {
        SU->hasPhysRegUses = true;
        Uses[Reg].push_back({SU, int(OperIdx), Reg});
        if (RemoveKills)
            MO.setIsKill(false);
        return;
    }
    addDataDeps(SU, OperIdx, Reg);
    for (MCSubRegIterator Sub(Reg, &TRI, true); Sub.isValid(); ++Sub) {
        Uses[*Sub].clear();
        if (!MO.isDead())
            Defs[*Sub].clear();
    }
    // Dead call results would pile up; one call stays at the list's end.
    if (MO.isDead() && SU->isCall)
        while (!Defs[Reg].empty() && Defs[Reg].back().SU->isCall)
            Defs[Reg].pop_back();
    Defs[Reg].push_back({SU, int(OperIdx), Reg});
}

void PhysRegDepBuilder::addDataDeps(SUnit *SU, unsigned OperIdx, unsigned Reg)
{
    const MachineInstr *MI = SU->getInstr();
    const MCInstrDesc &DefDesc = MI->getDesc();
    const bool ImplicitPseudoDef = OperIdx >= DefDesc.getNumOperands() && !DefDesc.hasImplicitDefOfPhysReg(Reg);
    const TargetSubtargetInfo &ST = MF.getSubtarget();
    for (MCRegAliasIterator Alias(Reg, &TRI, true); Alias.isValid(); ++Alias) {
        for (const RegUse &U : Uses[*Alias]) {
            SUnit *UseSU = U.SU;
            if (UseSU == SU)
                continue;
            MachineInstr *RegUse = nullptr;
            SDep Dep;
            if (U.OpIdx < 0) {
                Dep = SDep(SU, SDep::Artificial);
            } else {
                SU->hasPhysRegDefs = true;
                // Tagged with the register the use names, not the alias.
                Dep = SDep(SU, SDep::Data, U.Reg);
                RegUse = UseSU->getInstr();
            }
            const MCInstrDesc *UseDesc = RegUse != nullptr ? &RegUse->getDesc() : nullptr;
            const bool ImplicitPseudoUse = UseDesc != nullptr && unsigned(U.OpIdx) >= UseDesc->getNumOperands() &&
                                           !UseDesc->hasImplicitUseOfPhysReg(U.Reg);
            if (!ImplicitPseudoDef && !ImplicitPseudoUse)
                Dep.setLatency(Model.computeOperandLatency(MI, OperIdx, RegUse, unsigned(U.OpIdx)));
            else
                Dep.setLatency(0);
            ST.adjustSchedDependency(SU, int(OperIdx), UseSU, U.OpIdx, Dep);
            UseSU->addPred(Dep);
        }
    }
}

} // namespace

// What SUnit::removePred does for every register edge of the units and
// the exit, done in one pass over each edge list: the graph holds no two
// overlapping edges (addPred merges them), so each dropped predecessor edge
// has exactly one successor edge to go with it, every register successor
// edge is one of those, and the lists keep the order of the edges that
// stay. The depths and heights are marked stale while every edge is still
// there, which marks at least what removing them one at a time would.
void DrovanePostRAListScheduler::dropPhysRegEdges()
{
    auto Account = [](SUnit &SU) {
        for (const SDep &Edge : SU.Preds) {
            if (!isPhysRegEdge(Edge))
                continue;
            SUnit *N = Edge.getSUnit();
            if (Edge.getKind() == SDep::Data) {
                --SU.NumPreds;
                --N->NumSuccs;
            }
            if (!N->isScheduled) {
                if (Edge.isWeak())
                    --SU.WeakPredsLeft;
                else
                    --SU.NumPredsLeft;
            }
            if (!SU.isScheduled) {
                if (Edge.isWeak())
                    --N->WeakSuccsLeft;
                else
                    --N->NumSuccsLeft;
            }
            if (Edge.getLatency() != 0) {
                SU.setDepthDirty();
                N->setHeightDirty();
            }
        }
    };
    for (SUnit &SU : SUnits)
        Account(SU);
    Account(ExitSU);
    for (SUnit &SU : SUnits) {
        llvm::erase_if(SU.Preds, isPhysRegEdge);
        llvm::erase_if(SU.Succs, isPhysRegEdge);
    }
    llvm::erase_if(ExitSU.Preds, isPhysRegEdge);
    llvm::erase_if(EntrySU.Succs, isPhysRegEdge);
}

void DrovanePostRAListScheduler::rebuildPhysRegDeps()
{
    dropPhysRegEdges();

    if (!physRegLists || physRegLists->Defs.size() != TRI->getNumRegs())
        physRegLists = std::make_unique<DrovanePhysRegLists>(TRI->getNumRegs());
    PhysRegDepBuilder Builder(MF, SchedModel, RemoveKillFlags, ExitSU, *physRegLists);
    // The exit reads what the region's end instruction reads and, unless
    // that is a call or barrier, what the successors take in.
    MachineInstr *ExitMI = ExitSU.getInstr();
    if (ExitMI != nullptr)
        for (const MachineOperand &MO : ExitMI->operands())
            if (MO.isReg() && !MO.isDef() && Register::isPhysicalRegister(MO.getReg()))
                Builder.addExitUse(operandRegister(*TRI, MO));
    if (ExitMI == nullptr || (!ExitMI->isCall() && !ExitMI->isBarrier()))
        for (const MachineBasicBlock *Succ : BB->successors())
            for (const MachineBasicBlock::RegisterMaskPair &LI : Succ->liveins())
                if (!Builder.hasUses(LI.PhysReg))
                    Builder.addExitUse(LI.PhysReg);

    for (size_t I = SUnits.size(); I-- > 0;) {
        SUnit *SU = &SUnits[I];
        MachineInstr *MI = SU->getInstr();
        if (MI == nullptr)
            continue;
        for (unsigned J = 0; J < MI->getNumOperands(); ++J) {
            const MachineOperand &MO = MI->getOperand(J);
            if (MO.isReg() && MO.isDef() && Register::isPhysicalRegister(MO.getReg()))
                Builder.addDeps(SU, J);
        }
        for (unsigned J = 0; J < MI->getNumOperands(); ++J) {
            const MachineOperand &MO = MI->getOperand(J);
            if (MO.isReg() && MO.isUse() && Register::isPhysicalRegister(MO.getReg()))
                Builder.addDeps(SU, J);
        }
    }
}

void DrovaneClauseBuilder::dump() const {}

bool DrovaneClauseBuilder::setHeaderField(uint32_t id, ArrayRef<uint32_t> values)
{
    // A rejected value leaves the word; updateHeader ends the compile.
    const bool Accepted = DrovaneClauseView::setHeaderField(id, values);
    if (clauseStart != nullptr)
        clauseStart->getOperand(0).setImm(int64_t(headerWord));
    return Accepted;
}
