// VexaLateSimplifyCFG ("latesimplifycfg") and VexaInexpensiveIC
// ("inexpensiveic"): registered once however often they are made, and
// different from LLVM's "simplifycfg" and "instcombine" where their settings
// say so.

#include "compiler/backend/passes/prepare/vexa_passes_inexpensive_ic.h"
#include "compiler/backend/passes/prepare/vexa_passes_late_simplify_cfg.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/Analysis/AssumptionCache.h>
#include <llvm/Analysis/GlobalsModRef.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Dominators.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/CommandLine.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace llvm;

namespace {

// LLVM's own instances, to compare with.
void registerLlvmPasses()
{
    // Registering these passes again is harmless, so several tests may call this in one process.
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeCFGSimplifyPassPass(Registry);
    initializeInstructionCombiningPassPass(Registry);
}

// The module must contain @f; a missing function is not checked for.
unsigned countBlocks(Module &M)
{
    return unsigned(M.getFunction("f")->size());
}

struct Wrapper {
    const char *Argument;
    const char *Description;
    FunctionPass *(*Create)();
};

const Wrapper Wrappers[] = {
    {"latesimplifycfg", "Simplify the CFG", vexa::createVexaLateSimplifyCFGPass},
    {"inexpensiveic", "Combine redundant instructions inexpensively", vexa::createVexaInexpensiveICPass},
};

TEST(PassesForwarding, CreatingTwiceRegistersOnce)
{
    for (const Wrapper &W : Wrappers) {
        SCOPED_TRACE(W.Argument);
        std::unique_ptr<Pass> First(W.Create());
        // Creation alone must have registered the pass, as this test makes no initialize call. The
        // lookup goes by command-line name and yields the registry's own record.
        const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef(W.Argument));
        ASSERT_NE(Info, nullptr);
        std::unique_ptr<Pass> Second(W.Create());
        // The same record address after a second creation shows that the pass was not registered
        // anew.
        EXPECT_EQ(PassRegistry::getPassRegistry()->getPassInfo(StringRef(W.Argument)), Info);
        EXPECT_EQ(Info->getTypeInfo(), First->getPassID());
        EXPECT_EQ(Second->getPassID(), First->getPassID());
        EXPECT_EQ(Info->getPassName(), StringRef(W.Description));
        EXPECT_FALSE(Info->isCFGOnlyPass());
        EXPECT_FALSE(Info->isAnalysis());
        // The record can also build the pass by itself, and the result must carry the same pass ID
        // as one from the factory function.
        std::unique_ptr<Pass> ByName(Info->createPass());
        EXPECT_EQ(ByName->getPassID(), First->getPassID());
    }
}

TEST(PassesForwarding, AnalysesAreTheInnerPassesOwn)
{
    std::unique_ptr<Pass> Late(vexa::createVexaLateSimplifyCFGPass());
    AnalysisUsage AU;
    Late->getAnalysisUsage(AU);
    // Analysis IDs are addresses of static members, so finding one is a comparison of pointers.
    auto Holds = [](const AnalysisUsage::VectorType &Set, const void *ID) {
        return std::find(Set.begin(), Set.end(), ID) != Set.end();
    };
    EXPECT_TRUE(Holds(AU.getRequiredSet(), &TargetTransformInfoWrapperPass::ID));
    EXPECT_TRUE(Holds(AU.getRequiredSet(), &AssumptionCacheTracker::ID));
    EXPECT_TRUE(Holds(AU.getPreservedSet(), &GlobalsAAWrapperPass::ID));
    // The CFG changes: the dominator tree is not kept.
    EXPECT_FALSE(Holds(AU.getPreservedSet(), &DominatorTreeWrapperPass::ID));
}

// The latch is empty and joins two paths of the body: canonical loops keep
// it as the header's one back edge.
const char Loop[] = R"(
declare void @g()
define i32 @f(i32 %n) {
entry:
  br label %head
head:
  %i = phi i32 [ 0, %entry ], [ %next, %latch ]
  %next = add i32 %i, 1
  %more = icmp ult i32 %next, %n
  br i1 %more, label %body, label %exit
body:
  %skip = icmp eq i32 %next, 5
  br i1 %skip, label %latch, label %call
call:
  call void @g()
  br label %latch
latch:
  br label %head
exit:
  ret i32 %next
}
)";

bool hasBlock(Module &M, StringRef Name)
{
    for (BasicBlock &Block : *M.getFunction("f"))
        if (Block.getName() == Name)
            return true;
    return false;
}

TEST(PassesLateSimplifyCFG, MergesTheLatchThatKeepLoopsKeeps)
{
    registerLlvmPasses();
    LLVMContext C;
    std::unique_ptr<Module> Early = parseIR(C, Loop);
    ASSERT_NE(Early, nullptr);
    // LLVM's pass keeps the empty latch, so the six blocks entry, head, body, call, latch and exit
    // remain.
    ASSERT_TRUE(runPasses(*Early, {"simplifycfg"}).Ok);
    EXPECT_EQ(countBlocks(*Early), 6u);
    EXPECT_TRUE(hasBlock(*Early, "latch"));

    std::unique_ptr<Module> Late = parseIR(C, Loop);
    ASSERT_NE(Late, nullptr);
    vexa::initializeVexaLateSimplifyCFGPass(*PassRegistry::getPassRegistry());
    PassesRun LateRun = runPasses(*Late, {"latesimplifycfg"});
    ASSERT_TRUE(LateRun.Ok);
    EXPECT_TRUE(LateRun.Changed);
    // Folding the latch away leaves five blocks, with body and call branching straight to head.
    EXPECT_EQ(countBlocks(*Late), 5u);
    EXPECT_FALSE(hasBlock(*Late, "latch"));
    // Both paths of the body now branch back to the header.
    auto *Phi = cast<PHINode>(&Late->getFunction("f")->getEntryBlock().getNextNode()->front());
    // The incoming edges are now entry, body and call; before the fold they were entry and latch.
    EXPECT_EQ(Phi->getNumIncomingValues(), 3u);
}

TEST(PassesLateSimplifyCFG, LeavesOptnoneAlone)
{
    vexa::initializeVexaLateSimplifyCFGPass(*PassRegistry::getPassRegistry());
    std::string IR = std::string(Loop) + "attributes #0 = { noinline optnone }\n";
    // The 8 characters "(i32 %n)" first occur in the definition of @f, since @g takes no
    // arguments, so the attributes land on that function. LLVM accepts optnone only together with
    // noinline.
    IR.replace(IR.find("(i32 %n)"), 8, "(i32 %n) #0");
    expectUnchanged(IR, "latesimplifycfg");
}

// The case values are dense, but their results 17, 5, 91 and 42 differ by -12, +86 and -49, so no
// linear formula gives them, and their 4 * 32 = 128 bits do not fit a native 64-bit integer. That
// leaves a table in memory as the lookup form.
const char Switch[] = R"(
target datalayout = "e-p:64:64-i32:32-i64:64-n32:64"
define i32 @f(i32 %k) {
entry:
  switch i32 %k, label %other [
    i32 0, label %a
    i32 1, label %b
    i32 2, label %c
    i32 3, label %d
  ]
a:
  br label %join
b:
  br label %join
c:
  br label %join
d:
  br label %join
other:
  br label %join
join:
  %v = phi i32 [ 17, %a ], [ 5, %b ], [ 91, %c ], [ 42, %d ], [ 0, %other ]
  ret i32 %v
}
)";

// LLVM starts the names of the globals it builds for such lookups with switch.table, so the prefix
// is what gets counted.
unsigned switchTables(Module &M)
{
    unsigned Tables = 0;
    for (GlobalVariable &G : M.globals())
        Tables += G.getName().startswith("switch.table");
    return Tables;
}

TEST(PassesLateSimplifyCFG, BuildsASwitchTableOnlyWhenAsked)
{
    vexa::initializeVexaLateSimplifyCFGPass(*PassRegistry::getPassRegistry());
    LLVMContext C;
    std::unique_ptr<Module> Plain = parseIR(C, Switch);
    ASSERT_NE(Plain, nullptr);
    ASSERT_TRUE(runPasses(*Plain, {"latesimplifycfg"}).Ok);
    EXPECT_EQ(switchTables(*Plain), 0u);

    // The option lives in LLVM's global command-line table. The cast relies on it being declared
    // as a bool option; a missing name gives null, which the next line catches.
    auto *Option = static_cast<cl::opt<bool> *>(cl::getRegisteredOptions().lookup("switch-to-lookup"));
    ASSERT_NE(Option, nullptr);
    // addOccurrence returns true on an error. It sets the value as the command line would, before
    // the pass is run again.
    ASSERT_FALSE(Option->addOccurrence(0, "switch-to-lookup", "true"));
    std::unique_ptr<Module> Asked = parseIR(C, Switch);
    ASSERT_NE(Asked, nullptr);
    PassesRun Run = runPasses(*Asked, {"latesimplifycfg"});
    // ASSERT_TRUE leaves the test when it fails, so the reset comes before it; a value left in
    // this global option would last into later runs in the process.
    Option->reset();
    ASSERT_TRUE(Run.Ok);
    EXPECT_EQ(switchTables(*Asked), 1u);
}

TEST(PassesInexpensiveIC, ExpandsAShuffleThatInstcombineKeeps)
{
    registerLlvmPasses();
    vexa::initializeVexaInexpensiveICPass(*PassRegistry::getPassRegistry());
    // Mask entries 0 and 3 take those lanes from %x, and entry 5 takes lane 5 - 4 = 1 from %y.
    const char IR[] = R"(
target triple = "drovane---vbs2"
define <4 x float> @f(<4 x float> %x, <4 x float> %y) {
  %s = shufflevector <4 x float> %x, <4 x float> %y, <4 x i32> <i32 0, i32 5, i32 undef, i32 3>
  ret <4 x float> %s
}
)";
    for (const char *Argument : {"instcombine", "inexpensiveic"}) {
        SCOPED_TRACE(Argument);
        LLVMContext C;
        std::unique_ptr<Module> M = parseIR(C, IR);
        ASSERT_NE(M, nullptr);
        PassesRun Run = runPasses(*M, {Argument});
        ASSERT_TRUE(Run.Ok);
        bool Cheap = StringRef(Argument) == "inexpensiveic";
        EXPECT_EQ(countInsts(*M->getFunction("f"), [](Instruction &I) { return isa<ShuffleVectorInst>(I); }),
                  Cheap ? 0u : 1u);
        // Three lanes of the mask are defined, so the expansion takes three inserts; the undef
        // lane 2 needs none.
        EXPECT_EQ(countInsts(*M->getFunction("f"), [](Instruction &I) { return isa<InsertElementInst>(I); }),
                  Cheap ? 3u : 0u);
        EXPECT_EQ(Run.Changed, Cheap);
    }
}

TEST(PassesInexpensiveIC, CombinesLikeInstcombineElsewhere)
{
    vexa::initializeVexaInexpensiveICPass(*PassRegistry::getPassRegistry());
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, R"(
define i32 @f(i32 %x) {
  %a = add i32 %x, 0
  %b = mul i32 %a, 1
  ret i32 %b
}
)");
    ASSERT_NE(M, nullptr);
    PassesRun Run = runPasses(*M, {"inexpensiveic"});
    ASSERT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    auto *Ret = cast<ReturnInst>(M->getFunction("f")->getEntryBlock().getTerminator());
    // Both x + 0 and x * 1 fold away, so the return reads the argument directly.
    EXPECT_EQ(Ret->getReturnValue(), M->getFunction("f")->getArg(0));
}

} // namespace
