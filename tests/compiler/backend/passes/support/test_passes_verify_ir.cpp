// VexaVerifyIR: registered CFG-only, changes nothing (unreachable blocks
// included) and keeps every analysis made before it.

#include "compiler/backend/passes/support/vexa_passes_verify_ir.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/Dominators.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <memory>

using namespace llvm;

namespace {

TEST(PassesVerifyIR, RegisteredCFGOnly)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaVerifyIR"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    EXPECT_TRUE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    std::unique_ptr<Pass> P(Info->createPass());
    ASSERT_NE(dynamic_cast<vexa::VexaVerifyIR *>(P.get()), nullptr);
    EXPECT_EQ(P->getPassKind(), PT_Function);
    std::unique_ptr<Pass> Made(vexa::createVexaVerifyIRPass());
    EXPECT_EQ(Made->getPassID(), Info->getTypeInfo());
    // Its display name is the registry's, which is empty.
    EXPECT_EQ(Made->getPassName(), "");
}

TEST(PassesVerifyIR, UnreachableBlocksStayAsTheyAre)
{
    expectUnchanged(R"(
define i32 @f(i32 %x) {
entry:
  ret i32 %x
dead:
  %y = add i32 %y, 1
  br label %dead
other:
  unreachable
}
)",
                    "VexaVerifyIR");
}

// Whether the dominator tree is still available when it runs, without
// asking for it.
bool TreeAvailable = false;

struct TreeProbe : public FunctionPass {
    static char ID;
    TreeProbe() : FunctionPass(ID) {}
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        // Keeps the tree alive up to here when nothing invalidates it.
        AU.addUsedIfAvailable<DominatorTreeWrapperPass>();
        AU.setPreservesAll();
    }
    bool runOnFunction(Function &) override
    {
        TreeAvailable = getAnalysisIfAvailable<DominatorTreeWrapperPass>() != nullptr;
        return false;
    }
};
char TreeProbe::ID = 0;

// Keeps nothing, to show that the probe can tell.
struct KeepsNothing : public FunctionPass {
    static char ID;
    KeepsNothing() : FunctionPass(ID) {}
    bool runOnFunction(Function &) override { return false; }
};
char KeepsNothing::ID = 0;

bool treeAvailableAfter(Pass *Between)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, "define void @f() {\n  ret void\n}\n");
    TreeAvailable = false;
    legacy::PassManager PM;
    PM.add(new DominatorTreeWrapperPass());
    PM.add(Between);
    PM.add(new TreeProbe());
    PM.run(*M);
    return TreeAvailable;
}

TEST(PassesVerifyIR, DominatorTreeSurvivesIt)
{
    EXPECT_TRUE(treeAvailableAfter(vexa::createVexaVerifyIRPass()));
    EXPECT_FALSE(treeAvailableAfter(new KeepsNothing()));
}

} // namespace
