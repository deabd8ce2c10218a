#ifndef VEXA_DROVANE_PRESCHED_DAG_H
#define VEXA_DROVANE_PRESCHED_DAG_H

// The pre-RA scheduling DAG of the cluster scheduler pass: LLVM's
// live-interval DAG over LLVM's generic strategy and LLVM's copy-constraint
// and memory-clustering mutations, with the function-wide liveness, the
// per-block peak pressure and the register budget. A function is scheduled
// only when some block's peak pressure comes within 90 % of the budget.
//
// The cluster pass asks the gate once per function (shouldScheduleRegions);
// driven by LLVM's own machine-scheduler pass, which has no such question,
// the DAG asks it before its first region and schedules nothing in a
// refused function.

#include "compiler/backend/drovane/sched/vexa_drovane_live_query.h"
#include "compiler/backend/drovane/sched/vexa_drovane_liveness_engine.h"
#include "compiler/backend/drovane/sched/vexa_drovane_sched_strategy.h"
#include "compiler/llvm-changes/codegen/vexa_llx_misched_cluster.h"

#include <llvm/CodeGen/MachineScheduler.h>

#include <memory>
#include <stdint.h>
#include <vector>

namespace llvm {

class DrovanePreRASchedDAG : public ScheduleDAGMILive, public vexa::ScheduleRegionsGate {
  public:
    // Liveness over the whole function, an empty query cache with the
    // function's preset registers, a zero peak per block number.
    DrovanePreRASchedDAG(MachineSchedContext *C, std::unique_ptr<MachineSchedStrategy> S);
    ~DrovanePreRASchedDAG() override;

    // The gate: false with "drovane-clustsched" or "drovane-presched" off,
    // or when virtual registers x 32 x blocks exceeds 838,860,807 (no
    // liveness is built then); else analyseFunction.
    bool shouldScheduleFunction();
    // The gate's answer, asked once.
    bool shouldScheduleRegions() const override;
    // Liveness, the block boundaries, the budget (32 with
    // "numregsvsnumthreads", else 64) and whether the largest block peak
    // reaches the threshold.
    bool analyseFunction();
    // The largest block peak, evaluating blocks whose peak is still 0.
    unsigned maxBlockPressure();
    // The peak pressure walking [First, End) of MBB bottom-up from the
    // lanes live at End: definitions end live ranges, reads start them;
    // preset registers, fast-access uniforms and undefined lanes add
    // nothing. 0 for an empty range.
    unsigned evalRegPressure(MachineBasicBlock &MBB, MachineBasicBlock::iterator First,
                             MachineBasicBlock::iterator End);
    // The truncation of the budget x 0.9f: 57 for 64, 28 for 32.
    unsigned pressureThreshold() const;

    // Each region of an admitted function starts in the reduced register
    // mode; LLVM's region set-up follows.
    void enterRegion(MachineBasicBlock *bb, MachineBasicBlock::iterator begin, MachineBasicBlock::iterator end,
                     unsigned regioninstrs) override;
    // Reorders an admitted region whose block peak reaches the threshold
    // bottom-up, cluster by cluster, for the least pressure; the new order
    // is kept only when its peak is below the block's recorded one.
    void schedule() override;
    MachineBasicBlock *regionBlock() const { return BB; }
    AAResults *aliasAnalysis() const { return AA; }
    // After the region's pressure set-up: back to the full mode when a
    // pressure set is over its threshold.
    void checkRegionPressure() { RegMode.checkRegion(this); }

    const std::vector<std::unique_ptr<ScheduleDAGMutation>> &mutations() const { return Mutations; }
    bool isReducedRegMode() const { return RegMode.isReduced(); }

    LiveInsEngine liveIns;
    DrovaneLiveQueryCache liveQuery;
    // Peak pressure per block number; 0 until evaluated.
    std::vector<uint32_t> blockPressure;
    uint32_t regBudget = 0;

  private:
    bool gateOpen();

    enum GateState { GateUnasked, GateOpen, GateShut };
    GateState Gate = GateUnasked;
    DrovaneRegionRegMode RegMode;
};

} // namespace llvm

// The cluster scheduler pass's DAG: over LLVM's generic strategy, with
// LLVM's copy-constraint, load-clustering and store-clustering mutations
// (the clustering ones while LLVM's memory-operation clustering is on).
llvm::ScheduleDAGInstrs *createDrovanePreRASchedDAG(llvm::MachineSchedContext *C);

#endif
