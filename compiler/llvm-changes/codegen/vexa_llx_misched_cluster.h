#ifndef VEXA_LLX_MISCHED_CLUSTER_H
#define VEXA_LLX_MISCHED_CLUSTER_H

// "machine-scheduler-cluster": a second pre-register-allocation machine
// scheduler pass, LLVM's "machine-scheduler" with another source for its
// scheduler, run directly after it. LLVM 14's MachineScheduler is private
// to LLVM and gains no virtuals, so the pass is the project's own: the same
// analyses, options and region walk, and two project interfaces a target
// implements beside LLVM's classes.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/CodeGen/MachineBasicBlock.h>

namespace llvm {
class PassRegistry;
struct MachineSchedContext;
class ScheduleDAGInstrs;
} // namespace llvm

namespace vexa {

// Implemented by a target's TargetPassConfig: the scheduler of the cluster
// pass, or null for LLVM's generic live scheduler.
class MachineSchedulerClusterConfig {
  public:
    virtual ~MachineSchedulerClusterConfig() = default;
    virtual llvm::ScheduleDAGInstrs *createMachineSchedulerCluster(llvm::MachineSchedContext *C) const = 0;
};

// Implemented by a scheduler that takes over a whole function: when it
// answers false, the pass enters no block or region and calls its
// finalizeSchedule once. Asked once per function, after the pass's
// RegisterClassInfo has been set up. Schedulers without it schedule regions.
class ScheduleRegionsGate {
  public:
    virtual ~ScheduleRegionsGate() = default;
    virtual bool shouldScheduleRegions() const = 0;
};

// A region after the removal of its IMPLICIT_DEFs.
struct VexaRegionBounds {
    llvm::MachineBasicBlock::iterator Begin;
    llvm::MachineBasicBlock::iterator End;
    unsigned NumInstrs;
};

// Erases every IMPLICIT_DEF of the region [Begin, End) of MBB (a bundle at a
// time, after the walk) and returns the bounds left: the first instruction
// that was not removed (End when none is), End, and the count less the
// removed ones. No caller yet: there is no Sylmark code generator.
VexaRegionBounds vexa_region_drop_implicit_defs(llvm::MachineBasicBlock &MBB, llvm::MachineBasicBlock::iterator Begin,
                                                llvm::MachineBasicBlock::iterator End, unsigned NumInstrs);

} // namespace vexa

namespace llvm {
// Registers AAResultsWrapperPass, SlotIndexes and LiveIntervals, then the
// pass; once per process.
void initializeMachineSchedulerClusterPass(PassRegistry &Registry);
// The pass identifier, used as MachineSchedulerID is.
extern char &MachineSchedulerClusterID;
} // namespace llvm

#endif
