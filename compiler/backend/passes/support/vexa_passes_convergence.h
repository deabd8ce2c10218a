#ifndef VEXA_PASSES_CONVERGENCE_H
#define VEXA_PASSES_CONVERGENCE_H

// VexaConvergence: lays out the blocks of a machine function, after
// register allocation and frame lowering, in the order of a backward walk
// from the blocks that leave the function, so that the paths that join
// again sit close together; the function's first block stays first and the
// branches at the block ends are repaired so that the function behaves as
// before. Registered as "VexaConvergence".

#include <llvm/CodeGen/MachineFunctionPass.h>

namespace vexa {

class VexaConvergence : public llvm::MachineFunctionPass {
  public:
    static char ID;
    VexaConvergence();

    llvm::StringRef getPassName() const override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when the layout was changed.
    bool runOnMachineFunction(llvm::MachineFunction &MF) override;
};

llvm::MachineFunctionPass *createVexaConvergencePass();

} // namespace vexa

#endif
