// Block placement on SSA Drovane code between the placement guards: the
// tail duplication that would break SSA form stays off, and the machine's
// own setting comes back after it.

#include "compiler/backend/pipeline/vexa_backend_pass_manager.h"
#include "compiler/llvm-changes/codegen/vexa_llx_placement.h"
#include "compiler/llvm-changes/support/vexa_llx_pass_reporter.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"

#include <llvm/CodeGen/MIRParser/MIRParser.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <string>

using namespace llvm;

namespace {

// A diamond whose join is a tail short enough for placement to duplicate
// into the side that does not fall into it.
const char *const kDiamond = R"(--- |
  define void @f() { ret void }
...
---
name: f
tracksRegLiveness: true
body: |
  bb.0:
    successors: %bb.1, %bb.2
    liveins: $r1
    %0:gpregs = COPY $r1
    DRV0386 %bb.2, 0, 0
  bb.1:
    successors: %bb.3
    %1:gpregs = DRV0979 5, 0, 0
    DRV0548 %bb.3, 0, 0
  bb.2:
    successors: %bb.3
    %2:gpregs = DRV0979 7, 0, 0
  bb.3:
    %3:gpregs = PHI %1, %bb.1, %2, %bb.2
    %4:gpregs = DRV0760 %3, 0, 0
    DRV0302
...
)";

char ProbeID = 0;

// Verifies the function and notes the machine's structured-CFG setting
// where it stands in the pipeline.
struct Probe : MachineFunctionPass {
    unsigned &Failures;
    bool &Structured;
    Probe(unsigned &Failures, bool &Structured)
        : MachineFunctionPass(ProbeID), Failures(Failures), Structured(Structured)
    {
    }
    StringRef getPassName() const override { return "Placement probe"; }
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.setPreservesAll();
        MachineFunctionPass::getAnalysisUsage(AU);
    }
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        if (!MF.verify(this, "after placement", false))
            ++Failures;
        Structured = MF.getTarget().requiresStructuredCFG();
        return false;
    }
};

// Which guards surround placement: both, none, or the first alone (a
// pipeline that ends after placement).
enum class Guards { Both, None, FirstOnly };

struct Placed {
    bool Ran = false;
    unsigned Failures = 0;
    bool StructuredAfter = true;
    std::string Mir;
};

// Placement over kDiamond with the guards of With; NotSSA takes the
// function out of SSA form first, Structured is the machine's own setting.
// StructuredAtEnd is the machine's setting once the run is over.
Placed pPlace(Guards With, bool NotSSA, bool Structured = false, bool *StructuredAtEnd = nullptr)
{
    Placed Out;
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    if (!TM)
        return Out;
    TM->setRequiresStructuredCFG(Structured);
    LLVMContext Ctx;
    std::unique_ptr<MIRParser> Parser = createMIRParser(MemoryBuffer::getMemBufferCopy(kDiamond), Ctx);
    std::unique_ptr<Module> M = Parser->parseIRModule();
    if (!M)
        return Out;
    M->setDataLayout(TM->createDataLayout());
    auto *MMIWP = new MachineModuleInfoWrapperPass(TM.get());
    if (Parser->parseMachineFunctions(*M, MMIWP->getMMI())) {
        delete MMIWP;
        return Out;
    }
    if (NotSSA)
        MMIWP->getMMI().getMachineFunction(*M->getFunction("f"))->getRegInfo().leaveSSA();
    legacy::PassManager PM;
    TargetPassConfig *Config = TM->createPassConfig(PM);
    PM.add(Config);
    PM.add(MMIWP);
    auto Pair = vexa::vexa_create_ssa_placement_guards();
    std::unique_ptr<MachineFunctionPass> Second(Pair.second);
    if (With != Guards::None)
        PM.add(Pair.first);
    else
        delete Pair.first;
    PM.add(PassRegistry::getPassRegistry()->getPassInfo(&MachineBlockPlacementID)->createPass());
    if (With == Guards::Both)
        PM.add(Second.release());
    PM.add(new Probe(Out.Failures, Out.StructuredAfter));
    Config->setInitialized();
    raw_string_ostream OS(Out.Mir);
    PM.add(createPrintMIRPass(OS));
    PM.run(*M);
    OS.flush();
    Out.Ran = true;
    if (StructuredAtEnd != nullptr)
        *StructuredAtEnd = TM->requiresStructuredCFG();
    return Out;
}

// The tail's add, once per copy of the tail.
unsigned pTailCopies(const std::string &Mir)
{
    unsigned N = 0;
    for (size_t At = Mir.find("DRV0760"); At != std::string::npos; At = Mir.find("DRV0760", At + 1))
        ++N;
    return N;
}

TEST(LlxPlacement, AnSsaFunctionWithADuplicableTailStaysValidBetweenTheGuards)
{
    Placed P = pPlace(Guards::Both, false);
    ASSERT_TRUE(P.Ran);
    EXPECT_EQ(P.Failures, 0u) << P.Mir;
    EXPECT_EQ(pTailCopies(P.Mir), 1u) << P.Mir;
    EXPECT_NE(P.Mir.find("PHI %"), std::string::npos) << P.Mir;
    // The machine's own setting is back after placement.
    EXPECT_FALSE(P.StructuredAfter);
}

TEST(LlxPlacement, WithoutTheGuardsLlvmDuplicatesTheTail)
{
    // The fault the guards keep away: the same function placed by LLVM 14
    // alone has its tail copied, defining its register twice.
    Placed P = pPlace(Guards::None, false);
    ASSERT_TRUE(P.Ran);
    EXPECT_EQ(pTailCopies(P.Mir), 2u) << P.Mir;
    EXPECT_GT(P.Failures, 0u);
}

TEST(LlxPlacement, CodeOutOfSsaFormKeepsTailDuplication)
{
    Placed P = pPlace(Guards::Both, true);
    ASSERT_TRUE(P.Ran);
    EXPECT_EQ(pTailCopies(P.Mir), 2u) << P.Mir;
    EXPECT_FALSE(P.StructuredAfter);
}

TEST(LlxPlacement, AMachineThatRequiresAStructuredGraphKeepsIt)
{
    bool AtEnd = false;
    Placed P = pPlace(Guards::Both, false, true, &AtEnd);
    ASSERT_TRUE(P.Ran);
    EXPECT_EQ(pTailCopies(P.Mir), 1u) << P.Mir;
    EXPECT_TRUE(P.StructuredAfter);
    EXPECT_TRUE(AtEnd);
}

TEST(LlxPlacement, APipelineEndingAfterPlacementGivesTheSettingBack)
{
    // The second guard never runs (as with a stop-after option): the
    // placement is still guarded, and the end of the run restores the
    // machine's setting, so nothing later sees it.
    bool AtEnd = true;
    Placed P = pPlace(Guards::FirstOnly, false, false, &AtEnd);
    ASSERT_TRUE(P.Ran);
    EXPECT_EQ(P.Failures, 0u) << P.Mir;
    EXPECT_EQ(pTailCopies(P.Mir), 1u) << P.Mir;
    EXPECT_TRUE(P.StructuredAfter);
    EXPECT_FALSE(AtEnd);
}

char StopID = 0;

// Stops the back end's pipeline the first time it runs.
struct StopOnce : FunctionPass {
    bool &Stopped;
    explicit StopOnce(bool &Stopped) : FunctionPass(StopID), Stopped(Stopped) {}
    StringRef getPassName() const override { return "Stop once"; }
    bool runOnFunction(Function &) override
    {
        if (!Stopped)
            vexa::vexa_pass_report_failure(*this, "stopped");
        Stopped = true;
        return false;
    }
};

TEST(LlxPlacement, ARunStoppedBetweenTheGuardsLeavesNothingToTheNext)
{
    // The back end's manager stops at a failure without finalizing: the
    // setting stays held until the next run of the same pipeline starts,
    // which begins from the machine's own setting, not the held one.
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    LLVMContext Ctx;
    Module M("m", Ctx);
    Function *F =
        Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), GlobalValue::ExternalLinkage, "f", &M);
    ReturnInst::Create(Ctx, BasicBlock::Create(Ctx, "entry", F));
    M.setDataLayout(TM->createDataLayout());

    VexaPassManager PM;
    PM.addCodeGenImmutablePasses(*TM, nullptr);
    bool Stopped = false;
    auto Pair = vexa::vexa_create_ssa_placement_guards();
    VexaPassEntry Entries[] = {VexaPassEntry(Pair.first), VexaPassEntry(new StopOnce(Stopped)),
                               VexaPassEntry(Pair.second)};
    PM.add(PM.createFunctionPassManager(Entries, 3));

    PM.run(M);
    ASSERT_TRUE(PM.getFailureMessage().hasValue());
    EXPECT_TRUE(TM->requiresStructuredCFG());
    PM.run(M);
    EXPECT_FALSE(PM.getFailureMessage().hasValue());
    EXPECT_FALSE(TM->requiresStructuredCFG());
}

} // namespace
