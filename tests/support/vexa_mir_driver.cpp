/*
 * Runs named machine passes over MIR text and gathers the outcome in one VexaMirRun. Both public
 * entry points lead to pRun, which parses the IR, then the machine functions, and builds a legacy
 * pass manager in which a CountingVerifier checks the input and the result of every pass. The
 * verifiers, the diagnostic handler and the MIR printer write into that same VexaMirRun while the
 * manager runs. An early return leaves Ran false, with whatever was reported by then in Errors.
 */
#include "tests/support/vexa_mir_driver.h"

#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/CodeGen/MIRParser/MIRParser.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <cstring>
#include <memory>

using namespace llvm;

namespace {

// The legacy pass manager identifies a pass by the address of its ID, so the value does not matter
// but each class needs a variable of its own.
char VerifierID = 0;

// LLVM's verifier, counting failures instead of ending the process.
class CountingVerifier : public MachineFunctionPass {
  public:
    CountingVerifier(std::string Banner, VexaMirRun &Run)
        : MachineFunctionPass(VerifierID), Banner(std::move(Banner)), Run(Run)
    {
    }

    StringRef getPassName() const override { return "Counting machine verifier"; }
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.setPreservesAll();
        MachineFunctionPass::getAnalysisUsage(AU);
    }
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        // verify returns true for a sound function, and the false argument keeps it from aborting.
        // The count is per function and check: one function that is faulty on input and after two
        // passes adds 3.
        if (!MF.verify(this, Banner.c_str(), false)) {
            ++Run.VerifyFailures;
            Run.Errors += "verifier: " + MF.getName().str() + " " + Banner + "\n";
        }
        return false;
    }

  private:
    std::string Banner;
    VexaMirRun &Run;
};

char StepID = 0;

// A test's own step, as a machine pass.
class HookStep : public MachineFunctionPass {
  public:
    explicit HookStep(const std::function<void(MachineFunction &)> &Step) : MachineFunctionPass(StepID), Step(Step) {}

    StringRef getPassName() const override { return "Test step"; }
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        // A step may rewrite instructions but must keep the blocks and their edges, because
        // analyses that depend on the control flow alone are kept as still valid.
        AU.setPreservesCFG();
        MachineFunctionPass::getAnalysisUsage(AU);
    }
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        Step(MF);
        return true;
    }

  private:
    // A reference, not a copy: the caller's hooks must live until the pass manager has run.
    const std::function<void(MachineFunction &)> &Step;
};

char ReleaseID = 0;

// Drops the function's instruction-state table before the function is
// freed, so that a later function at the same address does not find it.
class ReleaseState : public MachineFunctionPass {
  public:
    ReleaseState() : MachineFunctionPass(ReleaseID) {}

    StringRef getPassName() const override { return "Release instruction state"; }
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.setPreservesAll();
        MachineFunctionPass::getAnalysisUsage(AU);
    }
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        vexa_mi_state_release(MF);
        return false;
    }
};

// With this callback installed, an error diagnostic becomes text in Errors; LLVM's default
// handling would end the process.
void pDiagnostic(const DiagnosticInfo &DI, void *Context)
{
    auto *Run = static_cast<VexaMirRun *>(Context);
    raw_string_ostream OS(Run->Errors);
    DiagnosticPrinterRawOStream Printer(OS);
    DI.print(Printer);
    OS << "\n";
}

} // namespace

namespace {

VexaMirRun pRun(LLVMContext &Ctx, LLVMTargetMachine &TM, const std::string &Mir, ArrayRef<const char *> PassNames,
                const char *StopAfter, const VexaMirHooks &Hooks)
{
    VexaMirRun Run;
    // Installed before the parser is made, since the parser reports its errors through the
    // context.
    Ctx.setDiagnosticHandlerCallBack(pDiagnostic, &Run);
    std::unique_ptr<MIRParser> Parser = createMIRParser(MemoryBuffer::getMemBufferCopy(Mir), Ctx);
    if (!Parser) {
        Run.Errors += "not a MIR file\n";
        return Run;
    }
    std::unique_ptr<Module> M = Parser->parseIRModule();
    if (!M)
        return Run;
    // The target's layout replaces the one in the text before any machine function is made,
    // because LLVM requires the module's layout to be compatible with the target when it creates
    // one.
    M->setDataLayout(TM.createDataLayout());
    M->setTargetTriple(TM.getTargetTriple().str());
    if (Hooks.PrepareIR)
        Hooks.PrepareIR(*M);
    auto MMIWP = std::make_unique<MachineModuleInfoWrapperPass>(&TM);
    // Returns true on failure; the reason has already reached Errors through the diagnostic
    // handler.
    if (Parser->parseMachineFunctions(*M, MMIWP->getMMI()))
        return Run;
    if (MMIWP->getMMI().getMachineFunction(*M->begin()) == nullptr && !M->empty() && !M->begin()->isDeclaration()) {
        Run.Errors += "no machine functions: an instruction selector is needed\n";
        return Run;
    }
    if (Hooks.Prepare)
        Hooks.Prepare(*M);

    // Declared after the module, so that on an early return the passes are destroyed before the IR
    // they refer to.
    auto Passes = std::make_unique<legacy::PassManager>();
    legacy::PassManager &PM = *Passes;
    TargetPassConfig *Config = TM.createPassConfig(PM);
    PM.add(Config);
    // The pass manager takes ownership here, so the wrapper must not be used through MMIWP from
    // this point on.
    PM.add(MMIWP.release());
    PM.add(new CountingVerifier("input", Run));
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    for (const char *Name : PassNames) {
        const PassInfo *Info = Registry.getPassInfo(StringRef(Name));
        // A name can be registered without a default constructor; that is reported just like an
        // unknown name, and nothing has run yet.
        Pass *P = Info != nullptr && Info->getNormalCtor() != nullptr ? Info->getNormalCtor()() : nullptr;
        if (P == nullptr) {
            Run.Errors += std::string("no pass named ") + Name + "\n";
            return Run;
        }
        PM.add(P);
        PM.add(new CountingVerifier(std::string("after ") + Name, Run));
        // Tested after the pass and its verifier are added, so the named pass itself still runs:
        // with passes a, b, c and a stop after b, only c is left out. An empty string matches no
        // pass name.
        if (StopAfter != nullptr && std::strcmp(StopAfter, Name) == 0)
            break;
    }
    if (Hooks.Step) {
        PM.add(new HookStep(Hooks.Step));
        PM.add(new CountingVerifier("after the test step", Run));
    }
    Config->setInitialized();
    raw_string_ostream OS(Run.Mir);
    PM.add(createPrintMIRPass(OS));
    // Must stay between the printer and the freeing pass: the release needs a machine function
    // that still exists.
    PM.add(new ReleaseState());
    PM.add(createFreeMachineFunctionPass());
    PM.run(*M);
    OS.flush();
    Run.Ran = true;
    if (Hooks.Keep)
        Hooks.Keep(std::move(M), std::move(Passes));
    return Run;
}

} // namespace

VexaMirRun vexa_mir_run(LLVMTargetMachine &TM, const std::string &Mir, ArrayRef<const char *> Passes,
                        const char *StopAfter)
{
    // This context ends with the call, which is fine for the result because VexaMirRun holds plain
    // strings and no LLVM objects.
    LLVMContext Ctx;
    return pRun(Ctx, TM, Mir, Passes, StopAfter, VexaMirHooks());
}

VexaMirRun vexa_mir_run(LLVMContext &Ctx, LLVMTargetMachine &TM, const std::string &Mir, ArrayRef<const char *> Passes,
                        const VexaMirHooks &Hooks)
{
    // The empty stop name runs the whole list. Whatever Keep takes belongs to the caller's
    // context, which has to outlive it.
    return pRun(Ctx, TM, Mir, Passes, "", Hooks);
}
