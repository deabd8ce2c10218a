#ifndef VEXA_PASSES_PLACEHOLDERS_H
#define VEXA_PASSES_PLACEHOLDERS_H

// The two machine-function passes that stand where the pass configuration
// would put instruction selection and the assembly printer. Both are
// registered when the library loads, so every process that compiles (the
// OpenCL C compiler's included) finds them by name.

#include <llvm/CodeGen/MachineFunctionPass.h>

namespace llvm {
class PassRegistry;
} // namespace llvm

class ISelPlaceholderPass : public llvm::MachineFunctionPass {
  public:
    static char ID;
    ISelPlaceholderPass();

    llvm::StringRef getPassName() const override { return "Vexa ISel Placeholder"; }
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    bool runOnMachineFunction(llvm::MachineFunction &) override { return false; }
};

class AsmPrinterPlaceholderPass : public llvm::MachineFunctionPass {
  public:
    static char ID;
    AsmPrinterPlaceholderPass();

    llvm::StringRef getPassName() const override { return "Vexa AsmPrinter Placeholder"; }
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    bool runOnMachineFunction(llvm::MachineFunction &) override { return false; }
};

// Registers ISelPlaceholderPass ("ISelPlaceholder") once per process.
void initializeISelPlaceholderPassPass(llvm::PassRegistry &Registry);
llvm::MachineFunctionPass *createISelPlaceholderPass();
llvm::MachineFunctionPass *createAsmPrinterPlaceholderPass();

#endif
