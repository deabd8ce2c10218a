// VexaStoreLoadForwarding: a store of a loaded value back to where it was
// loaded goes when the memory dependences show nothing touching the
// location on any path from the load; "vexa-sl-opt=false" turns it off.

#include "compiler/backend/passes/prepare/vexa_passes_store_load_forwarding.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace llvm;

namespace {

unsigned stores(Function &F)
{
    return countInsts(F, [](Instruction &I) { return isa<StoreInst>(&I); });
}

unsigned loads(Function &F)
{
    return countInsts(F, [](Instruction &I) { return isa<LoadInst>(&I); });
}

struct Forwarded {
    unsigned StoresBefore = 0;
    unsigned StoresAfter = 0;
    unsigned LoadsBefore = 0;
    unsigned LoadsAfter = 0;
    PassesRun Run;
};

Forwarded forward(const std::string &IR)
{
    Forwarded Result;
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, IR);
    if (M == nullptr)
        return Result;
    Function &F = *M->getFunction("f");
    Result.StoresBefore = stores(F);
    Result.LoadsBefore = loads(F);
    Result.Run = runPasses(*M, {"VexaStoreLoadForwarding"});
    Result.StoresAfter = stores(F);
    Result.LoadsAfter = loads(F);
    return Result;
}

// Load in the entry block, a branch, the store back in the only successor.
const char AcrossABranch[] = R"(
define void @f(i32* %p) {
entry:
  %v = load i32, i32* %p
  br label %next
next:
  store i32 %v, i32* %p
  ret void
}
)";

struct Case {
    const char *Name;
    const char *IR;
    bool Deleted;
};

TEST(PassesStoreLoadForwarding, StoresWrittenBackUntouched)
{
    const Case Cases[] = {
        {"across a branch", AcrossABranch, true},
        {"in one block", R"(
define void @f(i32* %p) {
entry:
  br label %next
next:
  %v = load i32, i32* %p
  store i32 %v, i32* %p
  ret void
}
)",
         false},
        {"diamond, one side writes", R"(
define void @f(i32* %p, i1 %c) {
entry:
  %v = load i32, i32* %p
  br i1 %c, label %left, label %right
left:
  store i32 0, i32* %p
  br label %join
right:
  br label %join
join:
  store i32 %v, i32* %p
  ret void
}
)",
         false},
        {"diamond, no side touches it", R"(
define void @f(i32* %p, i1 %c) {
entry:
  %v = load i32, i32* %p
  br i1 %c, label %left, label %right
left:
  %w = add i32 %v, 1
  br label %join
right:
  br label %join
join:
  store i32 %v, i32* %p
  ret void
}
)",
         true},
        {"may-alias pointer", R"(
define void @f(i32* %p, i32* %q) {
entry:
  %v = load i32, i32* %p
  br label %next
next:
  store i32 %v, i32* %q
  ret void
}
)",
         false},
        {"volatile store", R"(
define void @f(i32* %p) {
entry:
  %v = load i32, i32* %p
  br label %next
next:
  store volatile i32 %v, i32* %p
  ret void
}
)",
         false},
        {"ordered store", R"(
define void @f(i32* %p) {
entry:
  %v = load i32, i32* %p
  br label %next
next:
  store atomic i32 %v, i32* %p seq_cst, align 4
  ret void
}
)",
         false},
        {"value loaded elsewhere", R"(
define void @f(i32* noalias %p, i32* noalias %q) {
entry:
  %v = load i32, i32* %q
  br label %next
next:
  store i32 %v, i32* %p
  ret void
}
)",
         false},
        {"second load in the store's block", R"(
define void @f(i32* %p) {
entry:
  %v = load i32, i32* %p
  br label %next
next:
  %w = load i32, i32* %p
  store i32 %v, i32* %p
  ret void
}
)",
         false},
        {"second load on a path", R"(
define void @f(i32* %p, i1 %c) {
entry:
  %v = load i32, i32* %p
  br i1 %c, label %left, label %right
left:
  %w = load i32, i32* %p
  br label %join
right:
  br label %join
join:
  store i32 %v, i32* %p
  ret void
}
)",
         false},
        {"block without predecessors", R"(
define void @f(i32* %p) {
entry:
  %v = load i32, i32* %p
  ret void
orphan:
  store i32 %v, i32* %p
  ret void
}
)",
         true},
        {"same pointer through a cast", R"(
define void @f(i32* %p) {
entry:
  %v = load i32, i32* %p
  %b = bitcast i32* %p to i8*
  %q = bitcast i8* %b to i32*
  br label %next
next:
  store i32 %v, i32* %q
  ret void
}
)",
         true},
    };
    for (const Case &Test : Cases) {
        SCOPED_TRACE(Test.Name);
        Forwarded Result = forward(Test.IR);
        EXPECT_TRUE(Result.Run.Ok);
        EXPECT_TRUE(Result.Run.Changed);
        EXPECT_EQ(Result.StoresAfter, Result.StoresBefore - (Test.Deleted ? 1 : 0));
        // The load always stays.
        EXPECT_EQ(Result.LoadsAfter, Result.LoadsBefore);
    }
}

// Two write-back stores on one path: the memory dependences cached while
// the first was weighed must not answer for the second once the first is
// gone.
TEST(PassesStoreLoadForwarding, TwoWriteBacksOnAPath)
{
    struct Twice {
        const char *Name;
        const char *IR;
        unsigned Deleted;
    } Cases[] = {
        {"in two blocks", R"(
define void @f(i32* %p) {
entry:
  %v = load i32, i32* %p
  br label %a
a:
  store i32 %v, i32* %p
  br label %b
b:
  store i32 %v, i32* %p
  ret void
}
)",
         2},
        {"one after the other in a block", R"(
define void @f(i32* %p) {
entry:
  %v = load i32, i32* %p
  br label %a
a:
  store i32 %v, i32* %p
  store i32 %v, i32* %p
  ret void
}
)",
         2},
        {"the later one laid out first", R"(
define void @f(i32* %p) {
entry:
  %v = load i32, i32* %p
  br label %a
b:
  store i32 %v, i32* %p
  ret void
a:
  store i32 %v, i32* %p
  br label %b
}
)",
         1},
        {"a diamond's side and its join", R"(
define void @f(i32* %p, i1 %c) {
entry:
  %v = load i32, i32* %p
  br i1 %c, label %left, label %right
left:
  store i32 %v, i32* %p
  br label %join
right:
  br label %join
join:
  store i32 %v, i32* %p
  ret void
}
)",
         2},
        {"both sides and the join", R"(
define void @f(i32* %p, i1 %c) {
entry:
  %v = load i32, i32* %p
  br i1 %c, label %left, label %right
left:
  store i32 %v, i32* %p
  br label %join
right:
  store i32 %v, i32* %p
  br label %join
join:
  store i32 %v, i32* %p
  ret void
}
)",
         3},
        {"the join laid out between the sides", R"(
define void @f(i32* %p, i1 %c) {
entry:
  %v = load i32, i32* %p
  br i1 %c, label %left, label %right
left:
  store i32 %v, i32* %p
  br label %join
join:
  store i32 %v, i32* %p
  ret void
right:
  store i32 %v, i32* %p
  br label %join
}
)",
         2},
    };
    for (const Twice &Test : Cases) {
        SCOPED_TRACE(Test.Name);
        Forwarded Result = forward(Test.IR);
        EXPECT_TRUE(Result.Run.Ok);
        EXPECT_EQ(Result.StoresAfter, Result.StoresBefore - Test.Deleted);
        EXPECT_EQ(Result.LoadsAfter, Result.LoadsBefore);
    }
}

TEST(PassesStoreLoadForwarding, FunctionWithoutSuchStoresStillReportsAChange)
{
    const char IR[] = R"(
define void @f(i32* %p, i32 %x) {
entry:
  store i32 %x, i32* %p
  ret void
}
)";
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, IR);
    ASSERT_NE(M, nullptr);
    std::string Before = printed(M->getFunction("f"));
    PassesRun Run = runPasses(*M, {"VexaStoreLoadForwarding"});
    EXPECT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    EXPECT_EQ(printed(M->getFunction("f")), Before);
}

TEST(PassesStoreLoadForwarding, OptionOffLeavesEverything)
{
    vexa::VexaBackendOptions &Options = vexa::vexa_backend_options();
    ASSERT_TRUE(Options.StoreLoadOpt.get());
    const char *Argv[] = {"test", "-vexa-sl-opt=false"};
    ASSERT_TRUE(cl::ParseCommandLineOptions(2, Argv, "", &nulls()));
    Forwarded Off = forward(AcrossABranch);
    Options.StoreLoadOpt.set(true);
    cl::ResetAllOptionOccurrences();
    EXPECT_TRUE(Off.Run.Ok);
    EXPECT_FALSE(Off.Run.Changed);
    EXPECT_EQ(Off.StoresAfter, Off.StoresBefore);

    // Read again on the next run.
    Forwarded On = forward(AcrossABranch);
    EXPECT_TRUE(On.Run.Changed);
    EXPECT_EQ(On.StoresAfter, On.StoresBefore - 1);
}

TEST(PassesStoreLoadForwarding, Registration)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaStoreLoadForwarding"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    std::unique_ptr<Pass> P(Info->createPass());
    ASSERT_NE(dynamic_cast<vexa::VexaStoreLoadForwarding *>(P.get()), nullptr);
    EXPECT_EQ(P->getPassKind(), PT_Function);
    std::unique_ptr<Pass> Made(vexa::createVexaStoreLoadForwardingPass());
    EXPECT_EQ(Made->getPassName(), "Vexa Store Load Forwarding");
    EXPECT_EQ(Made->getPassID(), Info->getTypeInfo());

    // The memory dependences and the alias results, in that order, and the
    // CFG kept.
    AnalysisUsage AU;
    Made->getAnalysisUsage(AU);
    const PassInfo *MemDep = PassRegistry::getPassRegistry()->getPassInfo(StringRef("memdep"));
    const PassInfo *AA = PassRegistry::getPassRegistry()->getPassInfo(StringRef("aa"));
    ASSERT_NE(MemDep, nullptr);
    ASSERT_NE(AA, nullptr);
    ASSERT_EQ(AU.getRequiredSet().size(), 2u);
    EXPECT_EQ(AU.getRequiredSet()[0], MemDep->getTypeInfo());
    EXPECT_EQ(AU.getRequiredSet()[1], AA->getTypeInfo());
    const PassInfo *DomTree = PassRegistry::getPassRegistry()->getPassInfo(StringRef("domtree"));
    ASSERT_NE(DomTree, nullptr);
    EXPECT_TRUE(is_contained(AU.getPreservedSet(), DomTree->getTypeInfo()));
    EXPECT_FALSE(is_contained(AU.getPreservedSet(), MemDep->getTypeInfo()));
    EXPECT_FALSE(AU.getPreservesAll());
}

} // namespace
