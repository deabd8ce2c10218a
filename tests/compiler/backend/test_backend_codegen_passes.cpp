// addCodeGenImmutablePasses: TTI, library information, the target's pass
// configuration and the machine module information, first at module level
// and available to every pass of the run.

#include "compiler/backend/vexa_backend_pass_manager.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

using namespace llvm;

namespace {

// What CodeGenProbe found in the last run. The tests keep no pointer to the pass they create, so
// its results travel through the shared Probe, which has to be reset just before PM.run.
struct Seen {
    bool Ran = false;
    const TargetMachine *TM = nullptr;
    bool Divergence = false;
    bool Library = false;
};
Seen Probe;

class CodeGenProbe : public FunctionPass {
  public:
    static char ID;
    CodeGenProbe() : FunctionPass(ID) {}
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        // The legacy pass manager hands out an analysis through getAnalysis only if it was
        // declared here, so each such call in runOnFunction needs its line. The machine module
        // information is required without being read, which still ties the run to its presence.
        AU.addRequired<TargetPassConfig>();
        AU.addRequired<TargetTransformInfoWrapperPass>();
        AU.addRequired<TargetLibraryInfoWrapperPass>();
        AU.addRequired<MachineModuleInfoWrapperPass>();
    }
    bool runOnFunction(Function &F) override
    {
        Probe.Ran = true;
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
    // LLVM's default cost information reports no branch divergence, so a true answer in the probe
    // has to come from this target machine.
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
    // Four immutable passes and the function pass manager added after them. A wrong count has to
    // stop the test, as the lines below index the entries.
    ASSERT_EQ(Entries.size(), 5u);
    EXPECT_NE(dynamic_cast<TargetTransformInfoWrapperPass *>(Entries[0].pass.get()), nullptr);
    EXPECT_NE(dynamic_cast<TargetLibraryInfoWrapperPass *>(Entries[1].pass.get()), nullptr);
    EXPECT_NE(dynamic_cast<TargetPassConfig *>(Entries[2].pass.get()), nullptr);
    auto *ModuleInfo = dynamic_cast<MachineModuleInfoWrapperPass *>(Entries[3].pass.get());
    ASSERT_NE(ModuleInfo, nullptr);
    EXPECT_EQ(&ModuleInfo->getMMI().getContext(), Context);

    Probe = Seen();
    PM.run(M);
    ASSERT_FALSE(PM.getFailureMessage().hasValue()) << *PM.getFailureMessage();
    EXPECT_TRUE(Probe.Ran);
    // Addresses are compared, so a copy of the target machine would not pass.
    EXPECT_EQ(Probe.TM, &TM);
    EXPECT_TRUE(Probe.Divergence);
    EXPECT_TRUE(Probe.Library);
}

TEST(BackendCodeGenPasses, GivenLibraryInformationIsCopied)
{
    PassesTestTargetMachine TM;
    TargetLibraryInfoImpl Library{Triple(TM.getTargetTriple())};
    // With every library function disabled, the probe's answer for memcpy differs from the run
    // above, which passed a null library and found memcpy available.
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
    // Library is also false in a fresh Seen, so the check below means something only once Ran
    // shows that the probe was reached.
    EXPECT_TRUE(Probe.Ran);
    EXPECT_FALSE(Probe.Library);
}

} // namespace
