// Block placement on SSA Drovane code between the placement guards: the
// tail duplication that would break SSA form stays off, and the machine's
// own setting comes back after it.

#include "compiler/llvm-changes/vexa_llx_placement.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"

#include <llvm/CodeGen/MIRParser/MIRParser.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/TargetPassConfig.h>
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

struct Placed {
    bool Ran = false;
    unsigned Failures = 0;
    bool StructuredAfter = true;
    std::string Mir;
};

// Placement over kDiamond, between the guards when Guarded; NotSSA takes
// the function out of SSA form first.
Placed pPlace(bool Guarded, bool NotSSA)
{
    Placed Out;
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    if (!TM)
        return Out;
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
    auto Guards = vexa::vexa_create_ssa_placement_guards();
    if (Guarded)
        PM.add(Guards.first);
    else
        delete Guards.first;
    PM.add(PassRegistry::getPassRegistry()->getPassInfo(&MachineBlockPlacementID)->createPass());
    if (Guarded)
        PM.add(Guards.second);
    else
        delete Guards.second;
    PM.add(new Probe(Out.Failures, Out.StructuredAfter));
    Config->setInitialized();
    raw_string_ostream OS(Out.Mir);
    PM.add(createPrintMIRPass(OS));
    PM.run(*M);
    OS.flush();
    Out.Ran = true;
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
    Placed P = pPlace(true, false);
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
    Placed P = pPlace(false, false);
    ASSERT_TRUE(P.Ran);
    EXPECT_EQ(pTailCopies(P.Mir), 2u) << P.Mir;
    EXPECT_GT(P.Failures, 0u);
}

TEST(LlxPlacement, CodeOutOfSsaFormKeepsTailDuplication)
{
    Placed P = pPlace(true, true);
    ASSERT_TRUE(P.Ran);
    EXPECT_EQ(pTailCopies(P.Mir), 2u) << P.Mir;
    EXPECT_FALSE(P.StructuredAfter);
}

} // namespace
