// The Drovane intrinsic groups of LLVM's analyses and transforms: the sets,
// the queries, the declarations' attributes, the alias analysis of the
// memory intrinsics (alone and with TBAA in dead-store elimination) and the
// sinking of calls whose operands must stay.

#include "compiler/llvm-changes/ir/vexa_llx_alias.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsic_sets.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include "tests/compiler/llvm-changes/llx_pipeline.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/MemoryLocation.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace {

TEST(LlxIntrinsicSets, SizesAndMembers)
{
    // In and Out are samples near the edges of the set's ranges: for Foldable, 1382 and 1385 are
    // members while 1383 and 1384 between them are not. 1378 and 1664 lie just outside the
    // identifiers, 1379 to 1663.
    struct Row {
        vi::Set S;
        unsigned Size;
        std::vector<unsigned> In, Out;
    } Rows[] = {
        {vi::Set::Foldable, 75, {1379, 1382, 1385, 1436, 1617, 1637, 1653}, {1383, 1384, 1437, 1654, 1378, 1664}},
        {vi::Set::Vectorizable, 66, {1379, 1383, 1435, 1645, 1548, 1554}, {1384, 1434, 1436, 1646, 1378}},
        {vi::Set::Memory, 42, {1390, 1512, 1642, 1648, 1662, 1663}, {1391, 1520, 1646, 1664}},
        {vi::Set::FixedOperand, 79, {1396, 1520, 1532, 1545, 1646, 1655}, {1390, 1648 + 1, 1623, 1662, 1530}},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(static_cast<unsigned>(R.S));
        EXPECT_EQ(vi::getSetSize(R.S), R.Size);
        unsigned Count = 0;
        // The scan starts five below the first identifier and ends five past the last. An
        // identifier outside the table that counted as a member would push Count above Size, and a
        // stored size that disagrees with isInSet shows up in the same comparison.
        for (unsigned Id = vi::FirstDrovaneIntrinsic - 5; Id <= vi::LastDrovaneIntrinsic + 5; Id++)
            Count += vi::isInSet(R.S, Id);
        EXPECT_EQ(Count, R.Size);
        for (unsigned Id : R.In)
            EXPECT_TRUE(vi::isInSet(R.S, Id)) << Id;
        for (unsigned Id : R.Out)
            EXPECT_FALSE(vi::isInSet(R.S, Id)) << Id;
    }
    // The memory intrinsics that are not fixed-operand ones, by name.
    std::set<std::string> OnlyMemory;
    // Five of the 42 memory intrinsics remain, so the other 37 are in both sets. A new memory
    // intrinsic whose operands may vary must be added to the expected names.
    for (unsigned Id = vi::FirstDrovaneIntrinsic; Id <= vi::LastDrovaneIntrinsic; Id++)
        if (vi::isInSet(vi::Set::Memory, Id) && !vi::isInSet(vi::Set::FixedOperand, Id))
            OnlyMemory.insert(vi::getShortName(Id).str());
    EXPECT_EQ(OnlyMemory, (std::set<std::string>{"atest", "discard", "s_emit", "z_emit", "zs_emit"}));
    // The same answers as the Vectorizable row above gives for 1435 and 1434.
    EXPECT_TRUE(vi::isTriviallyVectorizable(1435));
    EXPECT_FALSE(vi::isTriviallyVectorizable(1434));
}

// Results are named so that named() can find them. 1617 occurs both as a call and as an invoke, to
// separate the kind of instruction from the identifier, and the personality is there because the
// invoke unwinds to a landing pad.
const char *CallsIR = R"(
declare float @llvm.drovane.1617.f32(float)
declare float @llvm.drovane.1384.f32(i32, i32, i32)
declare <4 x float> @llvm.drovane.1512.v4f32(i32, i32, i32)
declare <4 x float> @llvm.drovane.1520.v4f32(i32, i32, i32, i32)
declare float @llvm.drovane.1646.f32.v2f32(<2 x float>, <2 x float>, i64, i32, i32, ...)
declare i32 @llvm.drovane.1379.i32(i32)
declare float @vexa.not_intrinsic(float)
declare i32 @__gxx_personality_v0(...)

define void @f(float %x, i32 %i, <2 x float> %c) personality i32 (...)* @__gxx_personality_v0 {
  %recip = call float @llvm.drovane.1617.f32(float %x)
  %fau = call float @llvm.drovane.1384.f32(i32 0, i32 0, i32 0)
  %tile = call <4 x float> @llvm.drovane.1512.v4f32(i32 0, i32 1, i32 2)
  %var = call <4 x float> @llvm.drovane.1520.v4f32(i32 0, i32 1, i32 2, i32 3)
  %tex = call float (<2 x float>, <2 x float>, i64, i32, i32, ...) @llvm.drovane.1646.f32.v2f32(<2 x float> %c, <2 x float> %c, i64 0, i32 %i, i32 1)
  %abs = call i32 @llvm.drovane.1379.i32(i32 %i)
  %other = call float @vexa.not_intrinsic(float %x)
  %inv = invoke float @llvm.drovane.1617.f32(float %x) to label %next unwind label %pad
next:
  ret void
pad:
  %lp = landingpad { i8*, i32 } cleanup
  ret void
}
)";

// Finds instructions by result name, so void calls and stores cannot be looked up. ADD_FAILURE is
// used because gtest's ASSERT macros need a function that returns void; the name passed must occur
// in the IR.
Instruction *named(Function &F, StringRef Name)
{
    for (Instruction &I : instructions(F))
        if (I.getName() == Name)
            return &I;
    ADD_FAILURE() << "no " << Name.str();
    return nullptr;
}

TEST(LlxIntrinsicSets, CallQueries)
{
    LLVMContext C;
    std::unique_ptr<Module> M = llx_test::parse(C, CallsIR);
    ASSERT_TRUE(M);
    Function &F = *M->getFunction("f");
    auto calleeOf = [&](StringRef Name) { return cast<CallBase>(named(F, Name))->getCalledFunction(); };
    // 1617 is in the Foldable set and 1384 is not. The two checks after these keep the foldable
    // callee but change the instruction to an invoke, then keep the call but pass a function it
    // does not call; both must be refused.
    EXPECT_TRUE(vi::canConstantFoldCallTo(named(F, "recip"), calleeOf("recip")));
    EXPECT_FALSE(vi::canConstantFoldCallTo(named(F, "fau"), calleeOf("fau")));
    EXPECT_FALSE(vi::canConstantFoldCallTo(named(F, "inv"), calleeOf("inv"))) << "an invoke is no such call";
    EXPECT_FALSE(vi::canConstantFoldCallTo(named(F, "recip"), calleeOf("fau"))) << "not the call's callee";
    // 1512 is in the Memory set. 1520 is a fixed-operand intrinsic outside it, and the last call
    // is to a function that is no intrinsic at all.
    EXPECT_TRUE(vi::hasMetadataMemoryLocation(named(F, "tile")));
    EXPECT_FALSE(vi::hasMetadataMemoryLocation(named(F, "var")));
    EXPECT_FALSE(vi::hasMetadataMemoryLocation(named(F, "other")));
    // Every operand of a texturing call stays, constant or not, callee too;
    // the absolute value keeps LLVM's rule.
    Instruction *Tex = named(F, "tex");
    // A call stores its callee as the last operand, so the five arguments here make six operands
    // and the loop ends on the callee.
    for (unsigned Op = 0; Op < Tex->getNumOperands(); Op++)
        EXPECT_FALSE(vi::canReplaceOperandWithVariable(Tex, Op)) << Op;
    EXPECT_TRUE(vi::canReplaceOperandWithVariable(named(F, "abs"), 0));
    EXPECT_FALSE(vi::canReplaceOperandWithVariable(named(F, "var"), 0)) << "ld_var operands are fixed";
}

TEST(LlxIntrinsicSets, DeclarationAttributes)
{
    LLVMContext C;
    for (unsigned Id = vi::FirstDrovaneIntrinsic; Id <= vi::LastDrovaneIntrinsic; Id++) {
        AttributeList A = vi::getAttributes(C, Id);
        // nomerge keeps LLVM from merging separate calls into one, which would otherwise put a phi
        // where a fixed operand stood. The attribute and the set must therefore agree in both
        // directions for each identifier.
        EXPECT_EQ(A.hasFnAttr(Attribute::NoMerge), vi::isInSet(vi::Set::FixedOperand, Id)) << Id;
        if (vi::isInSet(vi::Set::Memory, Id)) {
            // argmemonly would claim that the call reaches memory only through pointer arguments,
            // and LLVM would then move other memory accesses across it.
            EXPECT_FALSE(A.hasFnAttr(Attribute::ArgMemOnly)) << Id;
        }
    }
}

// ld_tile (1512, readonly) and st_tile (1642) tagged with TBAA type A or
// none, against stores tagged A or the disjoint B.
const char *TileIR = R"(
declare <4 x float> @llvm.drovane.1512.v4f32(i32, i32, i32)
declare void @llvm.drovane.1642.v4f32(<4 x float>, i32, i32, i32)

define void @f(i32* %p, <4 x float> %v) {
  %ldA = call <4 x float> @llvm.drovane.1512.v4f32(i32 0, i32 1, i32 2), !tbaa !3
  %ld = call <4 x float> @llvm.drovane.1512.v4f32(i32 0, i32 1, i32 2)
  call void @llvm.drovane.1642.v4f32(<4 x float> %v, i32 0, i32 1, i32 2), !tbaa !3
  call void @llvm.drovane.1642.v4f32(<4 x float> %v, i32 0, i32 1, i32 3)
  store i32 1, i32* %p, !tbaa !3
  store i32 2, i32* %p, !tbaa !4
  ret void
}

!0 = !{!"root"}
!1 = !{!"A", !0, i64 0}
!2 = !{!"B", !0, i64 0}
!3 = !{!1, !1, i64 0}
!4 = !{!2, !2, i64 0}
)";

TEST(LlxDrovaneAA, ModRefOfMemoryCalls)
{
    LLVMContext C;
    std::unique_ptr<Module> M = llx_test::parse(C, TileIR);
    ASSERT_TRUE(M);
    Function &F = *M->getFunction("f");
    std::vector<CallBase *> Calls;
    std::vector<StoreInst *> Stores;
    // Program order gives the indices used below: Calls[0] is the tagged tile load, Calls[1] the
    // untagged one, Calls[2] the tagged tile store, Calls[3] the untagged one; Stores[0] has tag A
    // and Stores[1] tag B.
    for (Instruction &I : instructions(F)) {
        if (auto *CB = dyn_cast<CallBase>(&I))
            Calls.push_back(CB);
        if (auto *S = dyn_cast<StoreInst>(&I))
            Stores.push_back(S);
    }
    ASSERT_EQ(Calls.size(), 4u);
    ASSERT_EQ(Stores.size(), 2u);
    // The first round runs LLVM's analyses alone as a baseline. Expectations that do not mention
    // WithDrovane must hold in both rounds, so the added analysis may sharpen an answer but not
    // change the others.
    for (bool WithDrovane : {false, true}) {
        PassBuilder PB;
        // Analysis managers cache their results, so each round gets new ones. They are declared in
        // the order LLVM asks for, because their cross references require the reverse order on
        // destruction.
        LoopAnalysisManager LAM;
        FunctionAnalysisManager FAM;
        CGSCCAnalysisManager CGAM;
        ModuleAnalysisManager MAM;
        if (WithDrovane) {
            // A FunctionAnalysisManager keeps the first registration of an analysis and ignores
            // later ones. This call must therefore come before registerFunctionAnalyses, which
            // would otherwise install the default alias analysis first.
            ASSERT_TRUE(vexa_register_drovane_aa(PB, FAM));
        }
        PB.registerModuleAnalyses(MAM);
        PB.registerCGSCCAnalyses(CGAM);
        PB.registerFunctionAnalyses(FAM);
        PB.registerLoopAnalyses(LAM);
        PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
        AAResults &AA = FAM.getResult<AAManager>(F);
        MemoryLocation StoreA = MemoryLocation::get(Stores[0]), StoreB = MemoryLocation::get(Stores[1]);
        SCOPED_TRACE(WithDrovane);
        // Disjoint tags: the type-based analysis alone says so.
        EXPECT_EQ(AA.getModRefInfo(Calls[0], StoreB), ModRefInfo::NoModRef);
        // The tile load is readonly, so Ref is the strongest effect it can have. The equal tag
        // keeps it from dropping to NoModRef, and the untagged load in the next check gets the
        // same answer.
        EXPECT_EQ(AA.getModRefInfo(Calls[0], StoreA), ModRefInfo::Ref);
        EXPECT_EQ(AA.getModRefInfo(Calls[1], StoreA), ModRefInfo::Ref);
        // Nothing in the attributes of 1642 rules out reading, so LLVM alone has to assume ModRef.
        // With the Drovane analysis the tagged store counts as a pure write.
        EXPECT_EQ(AA.getModRefInfo(Calls[2], StoreA), WithDrovane ? ModRefInfo::Mod : ModRefInfo::ModRef);
        EXPECT_EQ(AA.getModRefInfo(Calls[2], StoreB), ModRefInfo::NoModRef);
        EXPECT_EQ(AA.getModRefInfo(Calls[3], StoreA), ModRefInfo::ModRef) << "no alias metadata";
        // Two tagged calls: the store does not read what the load reads.
        EXPECT_EQ(AA.getModRefInfo(Calls[2], Calls[0]), WithDrovane ? ModRefInfo::Mod : ModRefInfo::ModRef);
        // The question is not symmetric: asked from the load's side, the same pair gives Ref,
        // since the load reads what the store may write.
        EXPECT_EQ(AA.getModRefInfo(Calls[0], Calls[2]), ModRefInfo::Ref);
        EXPECT_EQ(AA.getModRefInfo(Calls[0], Calls[1]), ModRefInfo::NoModRef) << "two reads";
    }
}

// store p, a tile store, store p: the first store is dead only when the
// tile store is known not to read p's memory.
TEST(LlxDrovaneAA, DeadStoreAcrossTileStore)
{
    struct Case {
        // Appended to the tile store only; the two plain stores carry tag A in each row.
        const char *Tag;
        bool WithDrovane;
        // Plain store instructions left after the pass. The tile store is a call and is not
        // counted, so 1 means that the first store was deleted.
        unsigned Stores;
    } Cases[] = {
        {", !tbaa !3", true, 1},
        {", !tbaa !3", false, 2},
        {"", true, 2},
    };
    // Only the tag and the Drovane analysis together let the first store go. Without the analysis
    // the tile store may read p, and without the tag the analysis has nothing to go by.
    for (const Case &K : Cases) {
        SCOPED_TRACE(std::string(K.Tag) + (K.WithDrovane ? " drovane" : " default"));
        // The first literal ends right after the call's closing parenthesis, so K.Tag lands on the
        // same IR line and becomes the call's metadata; the second literal begins with the line
        // break.
        std::string IR = std::string(R"(
declare void @llvm.drovane.1642.v4f32(<4 x float>, i32, i32, i32)
define void @f(i32* %p, <4 x float> %v) {
  store i32 1, i32* %p, !tbaa !3
  call void @llvm.drovane.1642.v4f32(<4 x float> %v, i32 0, i32 1, i32 2))") +
                         K.Tag + R"(
  store i32 2, i32* %p, !tbaa !3
  ret void
}
!0 = !{!"root"}
!1 = !{!"A", !0, i64 0}
!3 = !{!1, !1, i64 0}
)";
        LLVMContext C;
        std::unique_ptr<Module> M = llx_test::parse(C, IR);
        ASSERT_TRUE(M);
        llx_test::PipelineOptions O;
        O.DrovaneAA = K.WithDrovane;
        llx_test::run(*M, "function(dse)", O);
        unsigned Stores = 0;
        for (Instruction &I : instructions(*M->getFunction("f")))
            Stores += isa<StoreInst>(I);
        EXPECT_EQ(Stores, K.Stores);
    }
}

// Two branches make the same call with a different operand: CFG sinking
// merges them behind a phi for the absolute value, never for texturing.
TEST(LlxIntrinsicSets, SinkingKeepsFixedOperands)
{
    struct Case {
        const char *Decl, *Type, *CallA, *CallB;
        // Calls left in the whole function: 1 when both were merged into the join block, 2 when
        // each branch kept its own.
        unsigned Calls;
    } Cases[] = {
        {"declare i32 @llvm.drovane.1379.i32(i32)", "i32", "call i32 @llvm.drovane.1379.i32(i32 %a)",
         "call i32 @llvm.drovane.1379.i32(i32 %b)", 1},
        {"declare float @llvm.drovane.1646.f32.v2f32(<2 x float>, <2 x float>, i64, i32, i32, ...)", "float",
         "call float (<2 x float>, <2 x float>, i64, i32, i32, ...) @llvm.drovane.1646.f32.v2f32(<2 x float> %c, "
         "<2 x float> %c, i64 0, i32 %a, i32 1)",
         "call float (<2 x float>, <2 x float>, i64, i32, i32, ...) @llvm.drovane.1646.f32.v2f32(<2 x float> %c, "
         "<2 x float> %c, i64 0, i32 %b, i32 1)",
         2},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.Decl);
        // The branches differ only in %a against %b. Merging the absolute value gives a phi of %a
        // and %b feeding one call; for texturing the same step would turn the fourth argument into
        // a phi.
        std::string IR = std::string(K.Decl) + "\ndefine " + K.Type +
                         " @f(i1 %s, i32 %a, i32 %b, <2 x float> %c) {\n"
                         "  br i1 %s, label %then, label %else\n"
                         "then:\n  %x = " +
                         K.CallA + "\n  br label %join\nelse:\n  %y = " + K.CallB +
                         "\n  br label %join\njoin:\n  %r = phi " + K.Type + " [ %x, %then ], [ %y, %else ]\n  ret " +
                         K.Type + " %r\n}\n";
        LLVMContext C;
        std::unique_ptr<Module> M = llx_test::parse(C, IR);
        ASSERT_TRUE(M);
        // Sinking is off by default in simplifycfg, so the option must be named; without it the
        // texturing row would pass without testing anything.
        llx_test::run(*M, "function(simplifycfg<sink-common-insts>)");
        unsigned Calls = 0;
        // Phis and branches are not counted, so the result does not depend on how the rest of the
        // control flow is simplified.
        for (Instruction &I : instructions(*M->getFunction("f")))
            Calls += isa<CallInst>(I);
        EXPECT_EQ(Calls, K.Calls);
    }
}

} // namespace
