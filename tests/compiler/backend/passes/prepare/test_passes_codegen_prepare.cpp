// VexaCodeGenPrepare: clamps of PHI nodes pushed into the incoming edges,
// folded on constant edges, cloned before the terminator on the computed
// one; the PHIs it leaves alone; its registration.

#include "compiler/backend/passes/prepare/vexa_passes_codegen_prepare.h"
#include "tests/compiler/backend/passes/passes_ir.h"

#include <llvm/ADT/Triple.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/PatternMatch.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

using namespace llvm;
using namespace llvm::PatternMatch;

namespace {

// Prepended to each test body. @use gives the bodies a way to add another reader to a value.
const char Declarations[] = R"(
declare float @llvm.maxnum.f32(float, float)
declare float @llvm.minnum.f32(float, float)
declare void @use(float)
)";

// Runs P over each function that has a body and tells whether any of them changed. The pass
// manager takes ownership of P and deletes it on return, so a pass object can go through here only
// once.
bool runPass(Module &M, Pass *P)
{
    legacy::FunctionPassManager FPM(&M);
    FPM.add(new TargetLibraryInfoWrapperPass(Triple(M.getTargetTriple())));
    FPM.add(P);
    FPM.doInitialization();
    bool Changed = false;
    for (Function &F : M)
        if (!F.isDeclaration())
            Changed |= FPM.run(F);
    FPM.doFinalization();
    return Changed;
}

// Counts maxnum and minnum together, so it covers originals still in place as well as clones on
// the edges.
unsigned clampCalls(Function &F)
{
    return countInsts(F, [](Instruction &I) {
        auto *Call = dyn_cast<IntrinsicInst>(&I);
        return Call != nullptr &&
               (Call->getIntrinsicID() == Intrinsic::maxnum || Call->getIntrinsicID() == Intrinsic::minnum);
    });
}

// The bodies name their PHI %p. The cast asserts, so the PHI must still exist after the pass.
PHINode *phi(Function &F)
{
    return cast<PHINode>(findInst(F, "p"));
}

// isExactlyValue compares bit patterns, so an expected 0.0 does not accept -0.0.
bool isFP(Value *V, double Expected)
{
    auto *C = dyn_cast<ConstantFP>(V);
    return C != nullptr && C->isExactlyValue(Expected);
}

struct Case {
    const char *Name;
    const char *Body;
    bool Changed;
    std::function<bool(Function &)> Check;
};

// Stops right after the label of the join block: a case's Body starts with the PHI and has to
// close the function itself. Arguments 1 and 2 are %x and %y, and %a and %b are the two incoming
// blocks.
const char Diamond[] = R"(define float @f(i1 %c, float %x, float %y) {
entry:
 br i1 %c, label %a, label %b
a:
 br label %j
b:
 br label %j
j:
)";

TEST(PassesCodeGenPrepare, ClampsOfPhisMoveIntoTheEdges)
{
    // Constant edges are evaluated through the chain: with bounds 0 and 1, 2.0 becomes 1.0 and
    // -1.0 becomes 0.0. A computed edge receives copies of the calls instead.
    const Case Cases[] = {
        {"two constants", R"(
 %p = phi float [ 2.0, %a ], [ -1.0, %b ]
 %mx = call float @llvm.maxnum.f32(float %p, float 0.0)
 %mn = call float @llvm.minnum.f32(float %mx, float 1.0)
 ret float %mn
})",
         true,
         [](Function &F) {
             PHINode *P = phi(F);
             return returned(F) == P && isFP(P->getIncomingValue(0), 1.0) && isFP(P->getIncomingValue(1), 0.0) &&
                    clampCalls(F) == 0;
         }},
        {"one computed edge", R"(
 %p = phi float [ 0.5, %a ], [ %x, %b ]
 %mx = call float @llvm.maxnum.f32(float %p, float 0.0)
 %mn = call float @llvm.minnum.f32(float %mx, float 1.0)
 ret float %mn
})",
         true,
         [](Function &F) {
             // 0.5 lies within the bounds and stays. On the %b edge the maxnum of %x and then the
             // minnum stand just before the branch, and a total of two calls means the originals
             // after the PHI are gone.
             PHINode *P = phi(F);
             BasicBlock *B = P->getIncomingBlock(1);
             auto *Min = dyn_cast<IntrinsicInst>(P->getIncomingValue(1));
             if (returned(F) != P || !isFP(P->getIncomingValue(0), 0.5) || Min == nullptr ||
                 Min->getIntrinsicID() != Intrinsic::minnum || Min->getParent() != B ||
                 Min->getNextNode() != B->getTerminator())
                 return false;
             auto *Max = dyn_cast<IntrinsicInst>(Min->getArgOperand(0));
             return Max != nullptr && Max->getIntrinsicID() == Intrinsic::maxnum && Max->getParent() == B &&
                    Max->getArgOperand(0) == F.getArg(1) && clampCalls(F) == 2;
         }},
        {"a chain ended by a computed operand", R"(
 %p = phi float [ 2.0, %a ], [ -1.0, %b ]
 %mx = call float @llvm.maxnum.f32(float %p, float 0.0)
 %mn = call float @llvm.minnum.f32(float %mx, float %y)
 ret float %mn
})",
         true,
         [](Function &F) {
             // The minnum has the non-constant bound %y, so only the maxnum moves: 2.0 stays 2.0
             // and -1.0 becomes 0.0. The minnum remains in place and now reads the PHI directly.
             PHINode *P = phi(F);
             auto *Min = cast<IntrinsicInst>(returned(F));
             return Min->getArgOperand(0) == P && isFP(P->getIncomingValue(0), 2.0) &&
                    isFP(P->getIncomingValue(1), 0.0) && clampCalls(F) == 1;
         }},
        {"a last call read twice", R"(
 %p = phi float [ 2.0, %a ], [ -1.0, %b ]
 %mx = call float @llvm.maxnum.f32(float %p, float 0.0)
 %mn = call float @llvm.minnum.f32(float %mx, float 1.0)
 call void @use(float %mn)
 ret float %mn
})",
         true,
         [](Function &F) {
             // The minnum has two readers, the call and the ret, so it is kept. The maxnum before
             // it has one and is folded into the edges, leaving one call.
             auto *Min = cast<IntrinsicInst>(returned(F));
             return Min->getArgOperand(0) == phi(F) && clampCalls(F) == 1;
         }},
        {"two computed edges", R"(
 %p = phi float [ %x, %a ], [ %y, %b ]
 %mx = call float @llvm.maxnum.f32(float %p, float 0.0)
 ret float %mx
})",
         false, [](Function &F) { return clampCalls(F) == 1 && isa<IntrinsicInst>(returned(F)); }},
        {"a phi read twice", R"(
 %p = phi float [ 2.0, %a ], [ -1.0, %b ]
 %mx = call float @llvm.maxnum.f32(float %p, float 0.0)
 call void @use(float %p)
 ret float %mx
})",
         false, [](Function &F) { return clampCalls(F) == 1; }},
        {"a phi read by another call", R"(
 %p = phi float [ 2.0, %a ], [ -1.0, %b ]
 %mx = call float @llvm.fabs.f32(float %p)
 ret float %mx
}
declare float @llvm.fabs.f32(float))",
         false, [](Function &F) { return isa<CallInst>(returned(F)); }},
    };
    // The last three cases must report no change: both edges would need cloned calls, the PHI has
    // a reader besides the clamp, or its reader is not a clamp at all.
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        LLVMContext Context;
        std::unique_ptr<Module> M = parseIR(Context, std::string(Declarations) + Diamond + C.Body);
        ASSERT_TRUE(M);
        EXPECT_EQ(runPass(*M, vexa::createVexaCodeGenPreparePass()), C.Changed);
        Function &F = *M->getFunction("f");
        EXPECT_VERIFIES(F);
        EXPECT_TRUE(C.Check(F)) << printed(&F);
    }
}

TEST(PassesCodeGenPrepare, LoopHeadersAreLeftAloneAndEdgesFromOneBlockShareTheirValue)
{
    // A switch can enter a block twice from one predecessor, and the verifier demands equal PHI
    // values for such entries. Two constant entries fold alike, -2.0 to 0.0 on both, beside one
    // clone on the %d edge. Two computed entries from one block are refused. So is a PHI fed from
    // its own block, even with constants on both edges.
    const Case Cases[] = {
        {"a self-fed loop header", R"(define float @f(i1 %c) {
entry:
 br label %h
h:
 %p = phi float [ 2.0, %entry ], [ 3.0, %h ]
 %mx = call float @llvm.maxnum.f32(float %p, float 0.0)
 br i1 %c, label %h, label %exit
exit:
 ret float %mx
})",
         false, [](Function &F) { return clampCalls(F) == 1; }},
        {"two edges from one block", R"(define float @f(i32 %s, float %x) {
entry:
 switch i32 %s, label %d [ i32 0, label %j
                           i32 1, label %j ]
d:
 br label %j
j:
 %p = phi float [ -2.0, %entry ], [ -2.0, %entry ], [ %x, %d ]
 %mx = call float @llvm.maxnum.f32(float %p, float 0.0)
 ret float %mx
})",
         true,
         [](Function &F) {
             // The single remaining call is the clone for %x on the %d edge.
             PHINode *P = phi(F);
             return isFP(P->getIncomingValue(0), 0.0) && isFP(P->getIncomingValue(1), 0.0) &&
                    isa<IntrinsicInst>(P->getIncomingValue(2)) && clampCalls(F) == 1 && returned(F) == P;
         }},
        {"two computed entries from one block", R"(define float @f(i32 %s, float %x) {
entry:
 switch i32 %s, label %d [ i32 0, label %j
                           i32 1, label %j ]
d:
 br label %j
j:
 %p = phi float [ %x, %entry ], [ %x, %entry ], [ 5.0, %d ]
 %mx = call float @llvm.maxnum.f32(float %p, float 0.0)
 ret float %mx
})",
         false, [](Function &F) { return clampCalls(F) == 1; }},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        LLVMContext Context;
        // These bodies are whole functions, so Diamond is not put in front of them.
        std::unique_ptr<Module> M = parseIR(Context, std::string(Declarations) + C.Body);
        ASSERT_TRUE(M);
        EXPECT_EQ(runPass(*M, vexa::createVexaCodeGenPreparePass()), C.Changed);
        Function &F = *M->getFunction("f");
        EXPECT_VERIFIES(F);
        EXPECT_TRUE(C.Check(F)) << printed(&F);
    }
}

TEST(PassesCodeGenPrepare, ThePassIsFoundByItsArgument)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaCodeGenPrepare"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassArgument(), "VexaCodeGenPrepare");
    EXPECT_EQ(Info->getPassName(), "");
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    // Held by a unique_ptr so that a failing check still frees it. The release at the end hands it
    // to the pass manager, which then deletes it.
    std::unique_ptr<Pass> Made(Info->createPass());
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(Made->getPassName(), "VexaCodeGenPrepare");
    // Passes are identified by the address of their ID, not by its value.
    EXPECT_EQ(Made->getPassID(), &vexa::VexaCodeGenPrepare::ID);

    LLVMContext Context;
    std::unique_ptr<Module> M = parseIR(Context, std::string(Declarations) + Diamond + R"(
 %p = phi float [ 2.0, %a ], [ -1.0, %b ]
 %mx = call float @llvm.maxnum.f32(float %p, float 0.0)
 ret float %mx
})");
    ASSERT_TRUE(M);
    // Only a lower bound here: 2.0 stays and -1.0 becomes 0.0, which is enough for the run to
    // report a change.
    EXPECT_TRUE(runPass(*M, Made.release())) << "the registry's object does the work";
}

} // namespace
