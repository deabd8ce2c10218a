#ifndef VEXA_DROVANE_PIPE_BALANCER_H
#define VEXA_DROVANE_PIPE_BALANCER_H

// "drovane-pipe-balancer" (option "pipe-balancer"): per block, while the ADD
// unit has less work than the FMA unit, FMA-bound instructions are rewritten
// into ADD-unit forms; then every instruction of the block is offered to
// the clean-up rewrites, which give some single-unit instructions a form
// with an alternative on the other unit. Runs on SSA code before register
// allocation.

#include <llvm/CodeGen/MachineFunctionPass.h>

#include <llvm/ADT/ArrayRef.h>

#include <cstdint>
#include <memory>

class DrovanePipeRewrite;

namespace llvm {
class MCSubtargetInfo;
} // namespace llvm

// A block's balancing step: while the ADD unit has less work, the
// candidates that move work to it are applied in order, each adding its
// deltas to the counts; on a block with more ADD-bound work, those that
// do not. True when any was applied.
bool drovane_pipe_apply_candidates(llvm::ArrayRef<std::unique_ptr<DrovanePipeRewrite>> Candidates, uint32_t &FmaCount,
                                   uint32_t &AddCount);

class DrovanePipeBalancer : public llvm::MachineFunctionPass {
  public:
    static char ID;
    DrovanePipeBalancer() : MachineFunctionPass(ID) {}

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when a balancing rewrite was applied.
    bool runOnMachineFunction(llvm::MachineFunction &MF) override;

  private:
    void balanceBlock(llvm::MachineBasicBlock &MBB, const llvm::MCSubtargetInfo &STI, bool &Changed);

    uint32_t FmaCount = 0;
    uint32_t AddCount = 0;
};

llvm::MachineFunctionPass *createDrovanePipeBalancer();
const void *drovane_pipe_balancer_id();

#endif
