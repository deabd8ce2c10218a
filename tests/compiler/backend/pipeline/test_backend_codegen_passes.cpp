// addCodeGenImmutablePasses: TTI, library information, the target's pass
// configuration and the machine module information, first at module level
// and available to every pass of the run; a stopped run leaves no machine
// function in that information.

#include "compiler/backend/pipeline/vexa_backend_pass_manager.h"
#include "compiler/llvm-changes/support/vexa_llx_pass_reporter.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Builds small pipelines over a module with one empty function and looks at them from two sides:
// the list of module-level entries, and what a pass inside the function manager is given.
// CodeGenProbe writes its findings to the global Probe, which a test resets before the run and
// reads after it. LeavingSSA appends to HandedFunctions instead, one element per run. In each test
// the immutable passes are added before the function manager that holds the observing pass, so
// that they are in place when it runs.
struct Seen {
    bool Ran = false;
    const TargetMachine *TM = nullptr;
    bool Divergence = false;
    bool Library = false;
};
// Shared by the tests, so each one assigns a fresh Seen before PM.run; otherwise values from an
// earlier test could satisfy its checks.
Seen Probe;

class CodeGenProbe : public FunctionPass {
  public:
    static char ID;
    CodeGenProbe() : FunctionPass(ID) {}
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.addRequired<TargetPassConfig>();
        AU.addRequired<TargetTransformInfoWrapperPass>();
        AU.addRequired<TargetLibraryInfoWrapperPass>();
        // runOnFunction never asks for this one. Requiring it is the check in itself, since a run
        // fails when a required analysis is not available.
        AU.addRequired<MachineModuleInfoWrapperPass>();
    }
    bool runOnFunction(Function &F) override
    {
        Probe.Ran = true;
        // Keeps the address, not a copy, so the test can tell its own target machine from an equal
        // one.
        Probe.TM = &getAnalysis<TargetPassConfig>().getTM<TargetMachine>();
        Probe.Divergence = getAnalysis<TargetTransformInfoWrapperPass>().getTTI(F).hasBranchDivergence();
        Probe.Library = getAnalysis<TargetLibraryInfoWrapperPass>().getTLI(F).has(LibFunc_memcpy);
        return false;
    }
};
char CodeGenProbe::ID = 0;

TEST(BackendCodeGenPasses, ImmutablePassesComeFirstAndServeTheRun)
{
    PassesTestTargetMachine TM;
    // LLVM's default cost information reports no divergence, so a true in the probe can only come
    // from this target machine.
    TM.BranchDivergence = true;
    LLVMContext C;
    Module M("cg", C);
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(C), false), GlobalValue::ExternalLinkage, "f", &M);
    IRBuilder<>(BasicBlock::Create(C, "entry", F)).CreateRetVoid();

    VexaPassManager PM;
    MCContext *Context = PM.addCodeGenImmutablePasses(TM, nullptr);
    EXPECT_NE(Context, nullptr);
    VexaPassEntry ProbeEntry(new CodeGenProbe());
    PM.add(PM.createFunctionPassManager(&ProbeEntry, 1));

    const auto &Entries = PM.getImpl()->moduleManager->getEntries();
    // Four immutable passes and the function manager make five. The assertion stops the test here
    // because the indices below rely on that count.
    ASSERT_EQ(Entries.size(), 5u);
    EXPECT_NE(dynamic_cast<TargetTransformInfoWrapperPass *>(Entries[0].pass.get()), nullptr);
    EXPECT_NE(dynamic_cast<TargetLibraryInfoWrapperPass *>(Entries[1].pass.get()), nullptr);
    EXPECT_NE(dynamic_cast<TargetPassConfig *>(Entries[2].pass.get()), nullptr);
    auto *ModuleInfo = dynamic_cast<MachineModuleInfoWrapperPass *>(Entries[3].pass.get());
    ASSERT_NE(ModuleInfo, nullptr);
    // The returned context belongs to the module information inside the pipeline; a second,
    // separate context would fail here.
    EXPECT_EQ(&ModuleInfo->getMMI().getContext(), Context);

    Probe = Seen();
    PM.run(M);
    // The message is dereferenced only when the assertion fails, and then it has a value.
    ASSERT_FALSE(PM.getFailureMessage().hasValue()) << *PM.getFailureMessage();
    EXPECT_TRUE(Probe.Ran);
    EXPECT_EQ(Probe.TM, &TM);
    EXPECT_TRUE(Probe.Divergence);
    EXPECT_TRUE(Probe.Library);
}

TEST(BackendCodeGenPasses, GivenLibraryInformationIsCopied)
{
    PassesTestTargetMachine TM;
    TargetLibraryInfoImpl Library{Triple(TM.getTargetTriple())};
    // Makes the given information differ from what a null argument yields: the first test finds
    // memcpy, this one must not.
    Library.disableAllFunctions();
    LLVMContext C;
    Module M("cg", C);
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(C), false), GlobalValue::ExternalLinkage, "f", &M);
    IRBuilder<>(BasicBlock::Create(C, "entry", F)).CreateRetVoid();
    VexaPassManager PM;
    PM.addCodeGenImmutablePasses(TM, &Library);
    VexaPassEntry ProbeEntry(new CodeGenProbe());
    PM.add(PM.createFunctionPassManager(&ProbeEntry, 1));
    Probe = Seen();
    PM.run(M);
    EXPECT_TRUE(Probe.Ran);
    EXPECT_FALSE(Probe.Library);
}

// What a machine pass was handed: its function, and whether it was still in
// SSA form.
struct Handed {
    const Function *F;
    bool SSA;
};
std::vector<Handed> HandedFunctions;

// A machine pass that takes its function out of SSA form, as phi
// elimination and the two-address pass do, and may stop the run there,
// before "freemachinefunction" would have freed it.
class LeavingSSA : public MachineFunctionPass {
  public:
    static char ID;
    explicit LeavingSSA(bool Stops) : MachineFunctionPass(ID), Stops(Stops) {}
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        // Read before leaveSSA below, which clears the property. A machine function left over from
        // an earlier run would show up here as false.
        HandedFunctions.push_back({&MF.getFunction(), MF.getRegInfo().isSSA()});
        MF.getRegInfo().leaveSSA();
        if (Stops)
            vexa::vexa_pass_report_failure(*this, "stopped after leaving SSA form");
        return true;
    }
    // Public and changeable, because the test switches it between runs of one and the same pass
    // object.
    bool Stops;
};
char LeavingSSA::ID = 0;

TEST(BackendCodeGenPasses, AStoppedRunLeavesNoMachineFunctionForTheNextRun)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    LLVMContext C;
    Module M("cg", C);
    // Triple and data layout must match the target machine, as LLVM refuses to create a machine
    // function for a module with an incompatible layout.
    M.setTargetTriple(TM->getTargetTriple().str());
    M.setDataLayout(TM->createDataLayout());
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(C), false), GlobalValue::ExternalLinkage, "f", &M);
    IRBuilder<>(BasicBlock::Create(C, "entry", F)).CreateRetVoid();

    // One pipeline run again and again, as the compiler reuses its
    // pipelines; the same function stands for a later module's function at
    // the address of a freed one.
    VexaPassManager PM;
    PM.addCodeGenImmutablePasses(*TM, nullptr);
    // The entry below takes ownership; this pointer stays usable while the entries or the pass
    // manager hold the pass.
    auto *Leaving = new LeavingSSA(false);
    VexaPassEntry Entries[] = {VexaPassEntry(Leaving), VexaPassEntry(createFreeMachineFunctionPass())};
    PM.add(PM.createFunctionPassManager(Entries, 2));
    auto *ModuleInfo =
        dynamic_cast<MachineModuleInfoWrapperPass *>(PM.getImpl()->moduleManager->getEntries()[3].pass.get());
    ASSERT_NE(ModuleInfo, nullptr);

    // Covers a full run after a stopped one (0 to 1, 3 to 4), a stopped one after a full one (1 to
    // 2) and two stopped in a row (2 to 3).
    const bool Stops[] = {true, false, true, true, false};
    HandedFunctions.clear();
    for (size_t I = 0; I < std::size(Stops); I++) {
        Leaving->Stops = Stops[I];
        PM.run(M);
        EXPECT_EQ(PM.getFailureMessage().hasValue(), Stops[I]) << I;
        // Holds for both kinds of run: a full one reaches the freeing pass, a stopped one does not
        // and must be cleared by other means.
        EXPECT_EQ(ModuleInfo->getMMI().getMachineFunction(*F), nullptr) << "run " << I << " left its machine function";
    }
    ASSERT_EQ(HandedFunctions.size(), std::size(Stops));
    for (size_t I = 0; I < HandedFunctions.size(); I++) {
        EXPECT_EQ(HandedFunctions[I].F, F) << I;
        EXPECT_TRUE(HandedFunctions[I].SSA) << "run " << I << " was handed the machine function of an earlier run";
    }
}

} // namespace
