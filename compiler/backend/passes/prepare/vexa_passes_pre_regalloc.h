#ifndef VEXA_PASSES_PRE_REGALLOC_H
#define VEXA_PASSES_PRE_REGALLOC_H

// VexaPreRegAlloc: recomputes the machine function's reserved physical
// registers right before register allocation, since what the target
// reserves can depend on what the passes before it decided about the
// frame. Registered as "VexaPreRegAlloc".

#include <llvm/CodeGen/MachineFunctionPass.h>

namespace vexa {

class VexaPreRegAlloc : public llvm::MachineFunctionPass {
  public:
    static char ID;
    VexaPreRegAlloc();

    llvm::StringRef getPassName() const override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // Always false: a new reserved set changes no code and no analysis.
    bool runOnMachineFunction(llvm::MachineFunction &MF) override;
};

llvm::MachineFunctionPass *createVexaPreRegAllocPass();

} // namespace vexa

#endif
