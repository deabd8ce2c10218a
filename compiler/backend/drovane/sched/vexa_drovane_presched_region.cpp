// The pre-RA region scheduler: a region of a block whose peak pressure is
// near the budget is reordered bottom-up over its scheduling graph, one
// cluster at a time, and the new order is kept only when it lowers the
// block's peak.

#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/sched/vexa_drovane_presched_dag.h"
#include "compiler/backend/drovane/sched/vexa_drovane_sched_walker.h"

#include <llvm/CodeGen/LiveIntervals.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/Pass.h>
#include <llvm/Support/Timer.h>

#include <algorithm>

using namespace llvm;

void DrovanePreRASchedDAG::schedule()
{
    if (!gateOpen() || RegionBegin == RegionEnd)
        return;
    const unsigned Block = unsigned(BB->getNumber());
    if (Block >= blockPressure.size())
        blockPressure.resize(Block + 1, 0);
    const uint32_t Peak = blockPressure[Block];
    if (Peak < pressureThreshold())
        return;

    ScheduleDAGInstrs::buildSchedGraph(AA, nullptr, nullptr, nullptr, false);
    // Debug instructions alone give no units: nothing to order, and the
    // empty graph's peak of 0 must not become the block's record.
    if (SUnits.empty())
        return;
    NamedRegionTimer Timer("custom_pre_ra", "Drovane Custom Pre-RA Scheduler", DrovanePreRASchedTimerGroupName,
                           DrovanePreRASchedTimerGroupDescription, TimePassesIsEnabled);

    DrovaneSchedGraphHolder Holder(this, 1);
    Holder.graph.buildSchedGraph(*this);
    DrovaneClusterSchedWalker Walker(Holder);
    Walker.reset();
    // The cluster walker's init computes the cluster order.
    Walker.init(&Holder.graph, 1);
    runWalk(Walker);
    if (uint32_t(Walker.peakPressure) >= Peak)
        return;
    blockPressure[Block] = uint32_t(Walker.peakPressure);

    // The walk is bottom-up: each unit goes right above the one placed
    // before it. Moving one instruction at a time keeps the live intervals
    // consistent for every handleMove; debug values stay where they are
    // until the reorder is done, then go back behind the instruction they
    // followed.
    const std::vector<SUnit *> Order = Walker.scheduledOrder();
    MachineBasicBlock::iterator Bottom = RegionEnd;
    for (SUnit *SU : Order) {
        MachineInstr *MI = SU->getInstr();
        MachineBasicBlock::iterator Prior = Bottom;
        while (Prior != RegionBegin && std::prev(Prior)->isDebugInstr())
            --Prior;
        if (Prior != RegionBegin && &*std::prev(Prior) == MI) {
            Bottom = std::prev(Prior);
            continue;
        }
        moveInstruction(MI, Bottom);
        Bottom = MI;
    }
    placeDebugValues();
}
