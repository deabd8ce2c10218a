#ifndef VEXA_DROVANE_SCHED_STRATEGY_H
#define VEXA_DROVANE_SCHED_STRATEGY_H

// The machine scheduler before register allocation: LLVM's live-interval
// scheduler over LLVM's generic strategy, with one tie-break asked before
// LLVM's own comparison. A few message instructions go after any other
// candidate, and in fragment functions the instructions feeding dependency
// slot 7 go first.

#include "compiler/backend/passes/prepare/vexa_passes_sched_rank.h"
#include "compiler/llvm-changes/codegen/vexa_llx_reg_mode.h"

#include <llvm/ADT/DenseSet.h>
#include <llvm/CodeGen/MachineScheduler.h>

#include <memory>

namespace llvm {

class DrovaneMachineFunctionInfo;

// The register modes of a scheduler's RegisterClassInfo over the function
// being scheduled: each region starts in the reduced mode (LLVM 14's
// GenericScheduler does not enter it), a region whose pressure is over the
// threshold after its pressure set-up goes back to the full mode, and the
// full mode is back when the scheduler is done: LLVM 14 keeps the reserved
// set in the function's register information, where the allocator would
// take the reduced set for the whole function.
class DrovaneRegionRegMode {
  public:
    DrovaneRegionRegMode() = default;
    DrovaneRegionRegMode(const DrovaneRegionRegMode &) = delete;
    DrovaneRegionRegMode &operator=(const DrovaneRegionRegMode &) = delete;
    ~DrovaneRegionRegMode();

    // Before the region's policy: set up for a new function, then reduced.
    void enterRegion(MachineFunction &MF, RegisterClassInfo &RCI);
    // After the region's pressure set-up, when the DAG tracks pressure.
    void checkRegion(const ScheduleDAGMILive *DAG);
    bool isReduced() const { return RegMode != nullptr && RegMode->isReducedRegMode(); }

  private:
    std::unique_ptr<vexa::VexaRegMode> RegMode;
    const MachineFunction *Function = nullptr;
};

class DrovaneSchedStrategy : public GenericScheduler {
  public:
    explicit DrovaneSchedStrategy(const MachineSchedContext *C);

    bool shouldTrackLaneMasks() const override { return false; }
    // LLVM 14's GenericScheduler cannot switch register modes itself: each
    // region's policy is set up in the reduced mode.
    void initPolicy(MachineBasicBlock::iterator Begin, MachineBasicBlock::iterator End,
                    unsigned NumRegionInstrs) override;
    // The tie-break's state for the region, LLVM's set-up, then the full-mode
    // threshold test over the region's pressure (which LLVM 14 has computed
    // by now).
    void initialize(ScheduleDAGMI *DAG) override;

    // True when decided: TryCand wins (its reason PhysReg) or Cand stays
    // (TryCand untouched); false leaves the choice to LLVM.
    bool tryTargetCandidate(SchedCandidate &Cand, SchedCandidate &TryCand) const;

    // The function info and the slot-7 feeders of the DAG's units (the
    // tie-break's part of initialize).
    void initTieBreak(ScheduleDAGInstrs &DAG);
    // Adds Seed and every unit it depends on to the slot-7 feeders.
    void addSlot7Feeder(const SUnit *Seed);
    bool isSlot7Feeder(const SUnit *SU) const { return Slot7Feeders.count(SU) != 0; }
    // Opcodes 407, 1093, 1094 and 1657-1664; a unit without instruction is
    // never listed.
    static bool isListed(const SUnit *SU);

  protected:
    bool tryCandidate(SchedCandidate &Cand, SchedCandidate &TryCand, SchedBoundary *Zone) const override;

  private:
    enum Decision { Undecided, TryCandWins, CandStays };
    Decision decide(const SchedCandidate &Cand, const SchedCandidate &TryCand) const;

    mutable vexa::VexaSchedClosureCache ClosureCache;
    DenseSet<const SUnit *> Slot7Feeders;
    const DrovaneMachineFunctionInfo *Info = nullptr;
    DrovaneRegionRegMode RegMode;
};

} // namespace llvm

// LLVM's live-interval scheduler over DrovaneSchedStrategy with LLVM's
// copy-constraint, load-clustering and store-clustering mutations (the two
// clustering ones while LLVM's memory-operation clustering is on).
llvm::ScheduleDAGInstrs *drovane_create_machine_scheduler(llvm::MachineSchedContext *C);

#endif
