// Stand-ins of the back end's passes until their own work replaces them:
// each does nothing, is of its registered kind and answers its registered
// name; and the assembly-printer placeholder, which does nothing until the
// pass manager's own lands.

#include "compiler/backend/drovane/vexa_drovane_passes.h"

#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/Pass.h>

using namespace llvm;

namespace {

// Does nothing to a machine function and reports it unchanged. The name is held as a bare pointer,
// so the string must outlive the pass, and the identity is the address of Id, which callers supply
// so that one class can stand for many passes.
class DrovaneMachinePassStandin : public MachineFunctionPass {
  public:
    DrovaneMachinePassStandin(char &Id, const char *Name) : MachineFunctionPass(Id), Name(Name) {}

    StringRef getPassName() const override { return Name; }
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.setPreservesAll();
        // The base class adds the analyses that a machine pass itself needs, so the override must
        // still call it.
        MachineFunctionPass::getAnalysisUsage(AU);
    }
    bool runOnMachineFunction(MachineFunction &) override { return false; }

  private:
    const char *Name;
};

class DrovaneModulePassStandin : public ModulePass {
  public:
    // Index picks both the identity and the name and is not checked here;
    // drovane_create_standin_pass checks it first.
    explicit DrovaneModulePassStandin(size_t Index)
        : ModulePass(drovane_standin_pass_id(Index)), Name(DrovanePassNames[Index].Argument)
    {
    }

    StringRef getPassName() const override { return Name; }
    void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesAll(); }
    bool runOnModule(Module &) override { return false; }

  private:
    const char *Name;
};

// LLVM tells passes apart by the address of this variable; its value is not used.
char AsmPrinterPlaceholderID = 0;

class AsmPrinterPlaceholderPass : public MachineFunctionPass {
  public:
    AsmPrinterPlaceholderPass() : MachineFunctionPass(AsmPrinterPlaceholderID) {}

    StringRef getPassName() const override { return "Vexa AsmPrinter Placeholder"; }
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.setPreservesAll();
        MachineFunctionPass::getAnalysisUsage(AU);
    }
    bool runOnMachineFunction(MachineFunction &) override { return false; }
};

} // namespace

Pass *drovane_create_standin_pass(size_t Index)
{
    // An index past the table gives null, so callers must be ready for no pass.
    if (Index >= DrovanePassNameCount)
        return nullptr;
    if (DrovanePassNames[Index].Kind == DROVANE_PASS_MODULE)
        return new DrovaneModulePassStandin(Index);
    // Every kind other than module ends up as a machine-function pass.
    return new DrovaneMachinePassStandin(drovane_standin_pass_id(Index), DrovanePassNames[Index].Argument);
}

Pass *drovane_create_noop_machine_pass(char &Id, const char *Name)
{
    return new DrovaneMachinePassStandin(Id, Name);
}

MachineFunctionPass *drovane_create_asm_printer_placeholder_pass()
{
    return new AsmPrinterPlaceholderPass();
}
