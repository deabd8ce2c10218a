#ifndef VEXA_DROVANE_ASM_PRINTER_H
#define VEXA_DROVANE_ASM_PRINTER_H

// The Drovane assembly printer: every clause bundle goes to the streamer as
// one MC instruction (or its pre-encoded bytes), each function gets a
// ".stack" line in text, start notices to the target streamer and 112 zero
// bytes after its body; the resource facts of each function are written into
// the function records at the end of the module.

#include "compiler/backend/drovane/emit/vexa_drovane_emission.h"

#include <llvm/CodeGen/AsmPrinter.h>

#include <memory>

namespace llvm {

class DrovaneAsmPrinter : public AsmPrinter {
  public:
    DrovaneAsmPrinter(TargetMachine &TM, std::unique_ptr<MCStreamer> Streamer);
    ~DrovaneAsmPrinter() override;

    StringRef getPassName() const override { return "Drovane Assembly Printer"; }
    bool doFinalization(Module &M) override;
    bool runOnMachineFunction(MachineFunction &MF) override;
    // Drovane code carries neither the "Block address taken" comment nor the
    // labels of a block's address.
    virtual bool shouldEmitAddressTakenLabels() const { return false; }
    void emitGlobalVariable(const GlobalVariable *GV) override;
    void emitConstantPool() override;
    void emitFunctionBodyEnd() override;
    void emitInstruction(const MachineInstr *MI) override;
    void emitFunctionEntryLabel() override;
    void emitBasicBlockStart(const MachineBasicBlock &MBB) override;
    bool isBlockOnlyReachableByFallthrough(const MachineBasicBlock *MBB) const override;

    const DrovaneFunctionResourceMap &getFunctionInfo() const { return FunctionInfo; }

  private:
    bool needsBlockLabel(const MachineBasicBlock &MBB) const;

    DrovaneFunctionResourceMap FunctionInfo;
    DrovaneTargetStreamer *TargetStreamer;
};

} // namespace llvm

#endif
