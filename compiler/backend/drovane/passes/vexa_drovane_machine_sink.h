#ifndef VEXA_DROVANE_MACHINE_SINK_H
#define VEXA_DROVANE_MACHINE_SINK_H

// "drovane-sink": on SSA machine code, ADD-unit instructions move from a
// block down into a successor it dominates (no deeper in loops) until the
// ratio of ADD-only to FMA-only work is alike in both, so that the two tuple
// slots are used more evenly. Execution frequencies are not weighed.

#include "compiler/backend/drovane/passes/vexa_drovane_pipe_counts.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/CodeGen/MachineFunctionPass.h>

#include <cstdint>

namespace llvm {
class MachineBasicBlock;
class MachineDominatorTree;
class MachineInstr;
class MachineLoopInfo;
class MachineRegisterInfo;
class MCSubtargetInfo;
} // namespace llvm

class DrovaneMachineSink : public llvm::MachineFunctionPass {
  public:
    static char ID;
    DrovaneMachineSink();

    // No getPassName of its own: the display name is the registry's.
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    bool runOnMachineFunction(llvm::MachineFunction &MF) override;
    void releaseMemory() override { Counts.clear(); }

    // The block's counts, FMA-only in the low 32 bits and ADD-only in the
    // high 32; counted on the first request and adjusted as instructions
    // move, never recounted.
    uint64_t getPipeCounts(const llvm::MachineBasicBlock &MBB);

  private:
    // Moves up to Budget of From's movable ADD-only instructions, last
    // first, to the top of To (in their order); returns how many moved.
    unsigned sinkInto(llvm::MachineBasicBlock &From, llvm::MachineBasicBlock &To, int32_t Budget);
    bool isMovable(llvm::MachineInstr &MI, const llvm::MachineBasicBlock &To) const;

    llvm::MachineDominatorTree *MDT = nullptr;
    llvm::MachineLoopInfo *MLI = nullptr;
    llvm::MachineRegisterInfo *MRI = nullptr;
    llvm::DenseMap<const llvm::MachineBasicBlock *, DrovanePipeCounts> Counts;
};

llvm::MachineFunctionPass *createDrovaneMachineSink();
const void *drovane_machine_sink_id();

#endif
