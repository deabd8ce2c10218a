// DrovaneSchedStrategy and the machine scheduler made with it.

#include "compiler/backend/drovane/sched/vexa_drovane_sched_strategy.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

using namespace llvm;

namespace {

// LLVM 14 keeps its copy-constraint mutation to itself and adds it only to
// the DAG createGenericSchedLive makes; a member pointer formed through a
// derived class reaches that DAG's mutation list.
struct DrovaneMutationAccess : ScheduleDAGMILive {
    static std::vector<std::unique_ptr<ScheduleDAGMutation>> ScheduleDAGMI::*list()
    {
        return &DrovaneMutationAccess::Mutations;
    }
};

} // namespace

// Leaves the function in full register mode, whichever region was entered last.
DrovaneRegionRegMode::~DrovaneRegionRegMode()
{
    if (RegMode != nullptr)
        RegMode->enterFullRegMode();
}

// The mode object is built once and kept while the function and its register class info stay the
// same. Each region then only switches it to the reduced mode.
void DrovaneRegionRegMode::enterRegion(MachineFunction &MF, RegisterClassInfo &RCI)
{
    if (RegMode == nullptr || Function != &MF || &RegMode->regClassInfo() != &RCI) {
        RegMode = std::make_unique<vexa::VexaRegMode>(RCI);
        RegMode->runOnMachineFunction(MF,
                                      static_cast<const DrovaneRegisterInfo *>(MF.getSubtarget().getRegisterInfo()));
        Function = &MF;
    }
    RegMode->enterReducedRegMode();
}

// The maximum set pressure is only worth reading when the DAG tracks pressure for this region, and
// only for the function the mode was set up for.
void DrovaneRegionRegMode::checkRegion(const ScheduleDAGMILive *DAG)
{
    if (RegMode != nullptr && DAG != nullptr && Function == &DAG->MF && DAG->isTrackingPressure())
        RegMode->checkRegionPressure(DAG->getRegPressure().MaxSetPressure);
}

DrovaneSchedStrategy::DrovaneSchedStrategy(const MachineSchedContext *C) : GenericScheduler(C) {}

void DrovaneSchedStrategy::initPolicy(MachineBasicBlock::iterator Begin, MachineBasicBlock::iterator End,
                                      unsigned NumRegionInstrs)
{
    // Comes before the generic policy, which looks at the number of allocatable registers to
    // decide whether to track pressure. The check for an empty region protects the dereference of
    // Begin.
    if (Context != nullptr && Context->RegClassInfo != nullptr && Begin != End)
        RegMode.enterRegion(*Begin->getMF(), *Context->RegClassInfo);
    GenericScheduler::initPolicy(Begin, End, NumRegionInstrs);
}

void DrovaneSchedStrategy::initTieBreak(ScheduleDAGInstrs &DAG)
{
    Info = &drovane_function_info(DAG.MF);
    // Both containers are keyed by unit pointers of the previous region, so stale entries could
    // match unrelated units of this one.
    ClosureCache.clear();
    Slot7Feeders.clear();
    for (SUnit &SU : DAG.SUnits) {
        const MachineInstr *MI = SU.getInstr();
        uint32_t Mask = 0;
        // Bit 7 of the mask marks a wait on slot 7: a mask of 0x90 has it, 0x70 does not.
        if (MI != nullptr && Info->getDepSlotMask(*MI, Mask, drovane_instr_message_type(*MI)) && (Mask & 0x80u) != 0)
            addSlot7Feeder(&SU);
    }
}

// Puts the seed and all its direct and indirect predecessors in the set. A unit already there
// stops the walk, so predecessors shared between seeds are expanded once.
void DrovaneSchedStrategy::addSlot7Feeder(const SUnit *Seed)
{
    SmallVector<const SUnit *, 32> Work;
    Work.push_back(Seed);
    while (!Work.empty()) {
        const SUnit *SU = Work.pop_back_val();
        if (!Slot7Feeders.insert(SU).second)
            continue;
        for (const SDep &Pred : SU->Preds)
            Work.push_back(Pred.getSUnit());
    }
}

void DrovaneSchedStrategy::initialize(ScheduleDAGMI *Dag)
{
    initTieBreak(*Dag);
    GenericScheduler::initialize(Dag);
    // Has to follow the generic initialize, which sets the `DAG` member read here.
    RegMode.checkRegion(DAG);
}

// A null unit or one without an instruction is not listed. The last test includes both ends of its
// range.
bool DrovaneSchedStrategy::isListed(const SUnit *SU)
{
    const MachineInstr *MI = SU != nullptr ? SU->getInstr() : nullptr;
    if (MI == nullptr)
        return false;
    unsigned Op = MI->getOpcode();
    return Op == drovane_opcode(407) || Op == drovane_opcode(1093) || Op == drovane_opcode(1094) ||
           (Op >= drovane_opcode(1657) && Op <= drovane_opcode(1664));
}

// Listed units yield to unlisted ones. Between two listed units TryCand wins with the larger
// predecessor closure, say 12 against 9; failing that, Cand stays if TryCand is less deep.
// Remaining cases go on to the slot 7 test.
DrovaneSchedStrategy::Decision DrovaneSchedStrategy::decide(const SchedCandidate &Cand,
                                                            const SchedCandidate &TryCand) const
{
    if (Cand.SU == nullptr || TryCand.SU == nullptr)
        return Undecided;
    const bool CandListed = isListed(Cand.SU);
    const bool TryListed = isListed(TryCand.SU);
    if (CandListed) {
        if (!TryListed)
            return TryCandWins;
        if (vexa::vexa_sched_pred_closure_size(ClosureCache, TryCand.SU) >
            vexa::vexa_sched_pred_closure_size(ClosureCache, Cand.SU))
            return TryCandWins;
        if (TryCand.SU->getDepth() < Cand.SU->getDepth())
            return CandStays;
    } else if (TryListed) {
        return CandStays;
    }
    // Only functions of kind 2 prefer units that feed a slot 7 wait. If both or neither do, the
    // generic heuristics decide.
    if (Info == nullptr || Info->getFunctionKind() != 2)
        return Undecided;
    const bool CandFeeds = isSlot7Feeder(Cand.SU);
    const bool TryFeeds = isSlot7Feeder(TryCand.SU);
    if (CandFeeds)
        return TryFeeds ? Undecided : CandStays;
    return TryFeeds ? TryCandWins : Undecided;
}

// Returns whether the target decided at all, not who won. The winner shows in TryCand.Reason,
// which is set only when TryCand wins.
bool DrovaneSchedStrategy::tryTargetCandidate(SchedCandidate &Cand, SchedCandidate &TryCand) const
{
    Decision D = decide(Cand, TryCand);
    if (D == TryCandWins)
        TryCand.Reason = PhysReg;
    return D != Undecided;
}

bool DrovaneSchedStrategy::tryCandidate(SchedCandidate &Cand, SchedCandidate &TryCand, SchedBoundary *Zone) const
{
    // LLVM 14's pickNodeFromQueue asks only tryCandidate, whose answer is
    // whether TryCand wins: the target's decision comes first.
    Decision D = decide(Cand, TryCand);
    if (D == TryCandWins) {
        TryCand.Reason = PhysReg;
        return true;
    }
    if (D == CandStays)
        return false;
    return GenericScheduler::tryCandidate(Cand, TryCand, Zone);
}

ScheduleDAGInstrs *drovane_create_machine_scheduler(MachineSchedContext *C)
{
    // This second DAG is built just for its mutation list and is freed on return, so its mutations
    // are moved out, not copied.
    std::unique_ptr<ScheduleDAGMILive> Generic(createGenericSchedLive(C));
    // The DAG is returned as a plain pointer and belongs to the caller.
    auto *DAG = new ScheduleDAGMILive(C, std::make_unique<DrovaneSchedStrategy>(C));
    for (std::unique_ptr<ScheduleDAGMutation> &M : Generic.get()->*DrovaneMutationAccess::list())
        DAG->addMutation(std::move(M));
    DAG->addMutation(createLoadClusterDAGMutation(DAG->TII, DAG->TRI));
    DAG->addMutation(createStoreClusterDAGMutation(DAG->TII, DAG->TRI));
    return DAG;
}
