// VexaOptimizeDiscard: a discard of an or chain becomes a discard per leaf,
// in the leaf order, with the old call's metadata and location.

#include "compiler/backend/passes/shader/vexa_passes_optimize_discard.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Head leaves the entry block open for the tested lines, and Tail closes the function. %p gives a
// body somewhere to store an or, which makes a second user of it, and @fpg supplies a callee that
// is not known at compile time.
const char Head[] = R"(
declare void @llvm.drovane.1414(i1)
declare void @llvm.drovane.1390(i1)
@fpg = external global void (i1)*
define void @f(float %x, float %y, float %z, i1* %p) !dbg !4 {
entry:
  %a = fcmp olt float %x, 0.0
  %b = fcmp olt float %y, 0.0
  %c = fcmp olt float %z, 0.0
)";

// The metadata numbers start at 10 to stay clear of those in PassesDebugInfo, which shader appends
// after this text.
const char Tail[] = R"(
  ret void
}
!10 = !{!"root"}
!11 = !{!"bool", !10, i64 0}
!12 = !{!11, !11, i64 0}
!13 = distinct !{!13}
!14 = distinct !{!14, !13}
!15 = !{!14}
)";

// The condition is %o, so each split case has to give the root of its chain that name.
const char Discard[] = "  call void @llvm.drovane.1414(i1 %o), !tbaa !12, !alias.scope !15, !noalias !15, !dbg !8\n";

std::string shader(const std::string &Body)
{
    return std::string(Head) + Body + Tail + PassesDebugInfo;
}

// The conditions of the discards of @f, in order.
std::vector<std::string> discards(Function &F)
{
    std::vector<std::string> Conditions;
    for (Instruction &I : instructions(F))
        if (vexa::vexa_intrinsic_id(&I) == vexa::intrinsic::drovane_discard)
            Conditions.push_back(cast<CallInst>(I).getArgOperand(0)->getName().str());
    return Conditions;
}

TEST(OptimizeDiscard, ChainsSplitIntoOneDiscardPerLeafInLeafOrder)
{
    // The rows fit one rule. At each or, one operand is followed if it is an or without other
    // users, and what is not followed is a leaf. The first leaf collected goes to the old call,
    // which stays last, and the others go before it in order. or(or(a, b), c) collects c, a, b and
    // gives a, b, c; a lone or(a, b) collects a, b and gives b, a.
    const struct {
        const char *Ors;
        std::vector<std::string> Conditions;
        unsigned OrsLeft;
    } Cases[] = {
        {"  %i = or i1 %a, %b\n  %o = or i1 %i, %c\n", {"a", "b", "c"}, 0},
        {"  %i = or i1 %b, %c\n  %o = or i1 %a, %i\n", {"b", "c", "a"}, 0},
        {"  %o = or i1 %a, %b\n", {"b", "a"}, 0},
        {"  %o = or i1 %a, %a\n", {"a", "a"}, 0},
        // An inner or read elsewhere is a leaf.
        {"  %i = or i1 %a, %b\n  store i1 %i, i1* %p\n  %o = or i1 %i, %c\n", {"c", "i"}, 1},
        // Only one operand of each or is followed.
        {"  %i = or i1 %a, %b\n  %j = or i1 %c, %b\n  %o = or i1 %i, %j\n", {"a", "b", "j"}, 1},
        // The ors may stand in other blocks.
        {"  %i = or i1 %a, %b\n  %o = or i1 %i, %c\n  br label %next\nnext:\n", {"a", "b", "c"}, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Ors);
        // The context is declared before the module so that it is destroyed after it.
        LLVMContext C;
        std::unique_ptr<Module> M = parseIR(C, shader(std::string(Case.Ors) + Discard));
        ASSERT_NE(M, nullptr);
        PassesRun Run = runPasses(*M, {"VexaOptimizeDiscard"});
        EXPECT_TRUE(Run.Ok);
        EXPECT_TRUE(Run.Changed);
        Function &F = *M->getFunction("f");
        EXPECT_EQ(discards(F), Case.Conditions);
        // An or goes away once the discards read its leaves. A leaf that is itself an or stays,
        // which is why two rows expect 1.
        EXPECT_EQ(countInsts(F, [](Instruction &I) { return I.getOpcode() == Instruction::Or; }), Case.OrsLeft);
        CallInst *Last = nullptr;
        for (Instruction &I : instructions(F))
            if (vexa::vexa_intrinsic_id(&I) == vexa::intrinsic::drovane_discard) {
                ASSERT_TRUE(bool(I.getDebugLoc()));
                EXPECT_EQ(I.getDebugLoc().getLine(), 3u);
                EXPECT_NE(I.getMetadata(LLVMContext::MD_tbaa), nullptr);
                EXPECT_NE(I.getMetadata(LLVMContext::MD_alias_scope), nullptr);
                EXPECT_NE(I.getMetadata(LLVMContext::MD_noalias), nullptr);
                // The nodes are compared by address, so neighbouring discards have to share the
                // same nodes and not just have similar ones.
                if (Last != nullptr) {
                    EXPECT_EQ(I.getMetadata(LLVMContext::MD_tbaa), Last->getMetadata(LLVMContext::MD_tbaa));
                    EXPECT_EQ(I.getMetadata(LLVMContext::MD_alias_scope),
                              Last->getMetadata(LLVMContext::MD_alias_scope));
                }
                Last = cast<CallInst>(&I);
            }
        ASSERT_NE(Last, nullptr);
        // The old call stood right before the terminator, so finding the last discard there shows
        // that the new ones were put in front of it.
        EXPECT_EQ(Last->getNextNode(), Last->getParent()->getTerminator()) << "the old call runs last";
    }
}

TEST(OptimizeDiscard, OtherConditionsAndCallsStayAsTheyAre)
{
    // In order: a constant, a plain compare, an or with a second user, another intrinsic taking an
    // i1, a call through a loaded pointer, and an and. None of them may be split.
    const char *const Bodies[] = {
        "  call void @llvm.drovane.1414(i1 true)\n",
        "  call void @llvm.drovane.1414(i1 %a)\n",
        "  %o = or i1 %a, %b\n  store i1 %o, i1* %p\n  call void @llvm.drovane.1414(i1 %o)\n",
        "  %o = or i1 %a, %b\n  call void @llvm.drovane.1390(i1 %o)\n",
        "  %o = or i1 %a, %b\n  %fp = load void (i1)*, void (i1)** @fpg\n  call void %fp(i1 %o)\n",
        "  %o = and i1 %a, %b\n  call void @llvm.drovane.1414(i1 %o)\n",
    };
    for (const char *Body : Bodies) {
        SCOPED_TRACE(Body);
        expectUnchanged(shader(Body), "VexaOptimizeDiscard");
    }
}

TEST(OptimizeDiscard, Registration)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaOptimizeDiscard"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    // The pass rewrites instructions, so it must not be registered as one that looks at the
    // control flow graph alone.
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    std::unique_ptr<Pass> P(Info->createPass());
    ASSERT_NE(dynamic_cast<vexa::VexaOptimizeDiscard *>(P.get()), nullptr);
    EXPECT_EQ(P->getPassKind(), PT_Function);
    std::unique_ptr<Pass> Made(vexa::createVexaOptimizeDiscardPass());
    // Both sides are the address that identifies the pass class, so the factory and the registry
    // are shown to make the same pass.
    EXPECT_EQ(Made->getPassID(), Info->getTypeInfo());
}

} // namespace
