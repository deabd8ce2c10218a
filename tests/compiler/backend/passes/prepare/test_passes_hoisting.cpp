// VexaHoisting: which alpha tests move to the end of the entry block, what
// moves with them, and the pointer-less locations of the Drovane memory
// intrinsics its conflict test asks about.

#include "compiler/backend/passes/prepare/vexa_passes_hoisting.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_memory_location.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/MDBuilder.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

// The entry block computes %x and %cov and branches to %then or %exit.
std::string hoistingModule(const std::string &Entry, const std::string &Then, const std::string &Exit)
{
    // Each fragment must be whole lines ending in a newline. Entry comes after %x and %cov, so
    // fragments can use both as values of the entry block, while %a, %c and %p are arguments and
    // not instructions. %exit has two predecessors, %entry and %then, so a PHI placed there needs
    // a value for each and must open the fragment. !2 is a list holding the one scope !1 and
    // serves as both !alias.scope and !noalias.
    return "declare i32 @llvm.drovane.1390.f32(float, i32)\n"
           "declare void @llvm.drovane.1396.v4f32(<4 x float>, i32, i32)\n"
           "declare void @llvm.drovane.1414(i1)\n"
           "declare void @g()\n"
           "define void @main(float %a, i32 %c, i1 %b, float* %p) {\n"
           "entry:\n"
           "  %x = fadd float %a, 1.0\n"
           "  %cov = add i32 %c, 1\n" +
           Entry +
           "  br i1 %b, label %then, label %exit\n"
           "then:\n" +
           Then +
           "  br label %exit\n"
           "exit:\n" +
           Exit +
           "  ret void\n"
           "}\n"
           "!0 = !{!\"Test Domain\"}\n"
           "!1 = !{!\"Test Scope\", !0}\n"
           "!2 = !{!1}\n";
}

// The entry block's instructions before its terminator, by name; a discard
// reads "discard".
std::vector<std::string> entryNames(Function &F)
{
    // The names come back in block order, so comparing two lists checks which instructions moved,
    // their order and that they landed right before the terminator.
    std::vector<std::string> Names;
    for (Instruction &I : F.getEntryBlock()) {
        if (I.isTerminator())
            break;
        // Instructions without a result have no name. A discard gets a label so that the table can
        // ask for it, while a store or another void call shows up as an empty string.
        Names.push_back(vexa_intrinsic_call(&I, intrinsic::drovane_discard) ? "discard" : I.getName().str());
    }
    return Names;
}

using Names = std::vector<std::string>;

TEST(PassesHoisting, RegisteredAsAFunctionPass)
{
    // The lookup uses the pass's command-line argument, the same string the other tests hand to
    // runPasses, so a changed registration would break them as well.
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaHoisting"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    EXPECT_FALSE(Info->isCFGOnlyPass());
    // createPass hands over a new object, which the unique_ptr frees. The dynamic_cast then shows
    // that the registry builds this very class.
    std::unique_ptr<Pass> P(Info->createPass());
    EXPECT_EQ(P->getPassKind(), PT_Function);
    EXPECT_NE(dynamic_cast<VexaHoisting *>(P.get()), nullptr);
    std::unique_ptr<Pass> Made(createVexaHoistingPass());
    // A pass is identified by the address of its ID, so equal values mean that the factory
    // function and the registry make the same pass.
    EXPECT_EQ(Made->getPassID(), Info->getTypeInfo());
}

TEST(PassesHoisting, WhichAlphaTestsMove)
{
    // !2 is a no-alias list of !1; an access in scope !1 is proved apart
    // from a test carrying it.
    const char Test[] = "  %t = call i32 @llvm.drovane.1390.f32(float %x, i32 %cov)\n";
    const char ApartTest[] = "  %t = call i32 @llvm.drovane.1390.f32(float %x, i32 %cov), !noalias !2\n";
    // The cases come in three groups: which alpha and coverage values let a test move, which
    // memory accesses hold it back, and what its users may be. In the first group the coverage has
    // to be computed in the entry block: the constant 7 and the argument %c both keep the test in
    // place. A constant alpha is accepted, an argument isn't.
    const struct {
        const char *What;
        // For "16 + x * 4" the Then fragment holds %m, %s and %t. The chain has one variable root,
        // %x of the entry block, so all three move. %x times %x still has a single root, but %x
        // plus %a has two values and stays. A PHI can't be hoisted at all, since its value depends
        // on the edge taken into its block.
        std::string Entry, Then, Exit;
        // Target features for the test machine; an empty string switches none on. The same
        // fragment with an added user of %t moves without the feature and stays with it. With the
        // feature on, a user is accepted if it is an equality test against zero, in either operand
        // order, whose single user is a discard; compare and discard then move along.
        const char *Features;
        // The names are listed in the order they must have after the move, operands before their
        // users. The zero test for a discard, for example, expects "t", "k" and "discard".
        Names Moved; // the entry block's new tail; empty: nothing moves
    } Cases[] = {
        {"an entry value and the entry's coverage", "", Test, "", "", {"t"}},
        {"a constant alpha", "", "  %t = call i32 @llvm.drovane.1390.f32(float 0.5, i32 %cov)\n", "", "", {"t"}},
        {"a constant coverage", "", "  %t = call i32 @llvm.drovane.1390.f32(float %x, i32 7)\n", "", "", {}},
        {"an argument coverage", "", "  %t = call i32 @llvm.drovane.1390.f32(float %x, i32 %c)\n", "", "", {}},
        {"an argument alpha", "", "  %t = call i32 @llvm.drovane.1390.f32(float %a, i32 %cov)\n", "", "", {}},
        {"16 + x * 4",
         "",
         "  %m = fmul float %x, 4.0\n  %s = fadd float 16.0, %m\n"
         "  %t = call i32 @llvm.drovane.1390.f32(float %s, i32 %cov)\n",
         "",
         "",
         {"m", "s", "t"}},
        {"a chain over one value used twice",
         "",
         "  %s = fmul float %x, %x\n  %t = call i32 @llvm.drovane.1390.f32(float %s, i32 %cov)\n",
         "",
         "",
         {"s", "t"}},
        {"a chain of two variable operands",
         "",
         "  %s = fadd float %x, %a\n  %t = call i32 @llvm.drovane.1390.f32(float %s, i32 %cov)\n",
         "",
         "",
         {}},
        {"a chain rooted in an argument",
         "",
         "  %s = fadd float %a, 1.0\n  %t = call i32 @llvm.drovane.1390.f32(float %s, i32 %cov)\n",
         "",
         "",
         {}},
        {"a chain through a load",
         "",
         "  %l = load float, float* %p, !alias.scope !2\n  %s = fadd float %l, 1.0\n"
         "  %t = call i32 @llvm.drovane.1390.f32(float %s, i32 %cov), !noalias !2\n",
         "",
         "",
         {}},
        {"a chain from a load of the entry block",
         "  %l = load float, float* %p\n",
         "  %s = fadd float %l, 1.0\n  %t = call i32 @llvm.drovane.1390.f32(float %s, i32 %cov)\n",
         "",
         "",
         {"s", "t"}},
        {"a PHI alpha",
         "",
         "",
         "  %ph = phi float [ %x, %entry ], [ 1.0, %then ]\n"
         "  %t = call i32 @llvm.drovane.1390.f32(float %ph, i32 %cov)\n",
         "",
         {}},
        {"a store after it in another block", "", Test, "  store float 0.0, float* %p\n", "", {}},
        {"that store proved apart", "", ApartTest, "  store float 0.0, float* %p, !alias.scope !2\n", "", {"t"}},
        {"a store before it in its block", "", std::string("  store float 0.0, float* %p\n") + Test, "", "", {}},
        {"a store after it in its block", "", std::string(Test) + "  store float 0.0, float* %p\n", "", "", {"t"}},
        {"a store in the entry block", "  store float 0.0, float* %p\n", Test, "", "", {"t"}},
        {"a blend without metadata",
         "",
         Test,
         "  call void @llvm.drovane.1396.v4f32(<4 x float> zeroinitializer, i32 0, i32 0)\n",
         "",
         {}},
        {"a blend proved apart",
         "",
         ApartTest,
         "  call void @llvm.drovane.1396.v4f32(<4 x float> zeroinitializer, i32 0, i32 0), !alias.scope !2\n",
         "",
         {"t"}},
        {"a call of another function", "", Test, "  call void @g()\n", "", {"t"}},
        {"an added user without the hardware issue", "", std::string(Test) + "  %u = add i32 %t, 1\n", "", "", {"t"}},
        {"an added user with the hardware issue",
         "",
         std::string(Test) + "  %u = add i32 %t, 1\n",
         "",
         "+hw_issue_errk_2250",
         {}},
        {"a zero test for a discard with the hardware issue",
         "",
         std::string(Test) + "  %k = icmp eq i32 0, %t\n  call void @llvm.drovane.1414(i1 %k)\n",
         "",
         "+hw_issue_errk_2250",
         {"t", "k", "discard"}},
        {"a zero test with a second user",
         "",
         std::string(Test) + "  %k = icmp eq i32 %t, 0\n  call void @llvm.drovane.1414(i1 %k)\n"
                             "  %z = zext i1 %k to i32\n",
         "",
         "+hw_issue_errk_2250",
         {}},
        {"a non-zero test",
         "",
         std::string(Test) + "  %k = icmp ne i32 %t, 0\n  call void @llvm.drovane.1414(i1 %k)\n",
         "",
         "+hw_issue_errk_2250",
         {}},
    };
    // The memory cases differ by where the store sits. One ahead of the test in its own block, or
    // one in %exit, keeps the test in place unless the scopes prove it apart. One behind the test
    // in its own block doesn't, nor does one in the entry block, because the test lands after it.
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        LLVMContext C;
        std::unique_ptr<Module> M = parseIR(C, hoistingModule(Case.Entry, Case.Then, Case.Exit));
        ASSERT_NE(M, nullptr);
        Function &F = *M->getFunction("main");
        // The list has to be taken before the run, since the pass changes the function in place.
        // The moved names are then added at its end, which is where the pass must put them.
        Names Expected = entryNames(F);
        Expected.insert(Expected.end(), Case.Moved.begin(), Case.Moved.end());
        PassesTestTargetMachine TM(Case.Features);
        PassesRun Run = runPasses(*M, {"VexaHoisting"}, &TM);
        EXPECT_TRUE(Run.Ok);
        // The reported change must match what happened: a move that went unreported would let
        // stale analyses live on, and a false report would drop valid ones.
        EXPECT_EQ(Run.Changed, !Case.Moved.empty());
        EXPECT_EQ(entryNames(F), Expected);
        if (Case.Moved.empty()) {
            // The lookup goes by name, so each fragment must call its test %t, and an unmoved test
            // must still exist outside the entry block.
            EXPECT_NE(findInst(F, "t")->getParent(), &F.getEntryBlock());
        }
    }
}

TEST(PassesHoisting, TestsOfTheEntryBlockAndOtherFunctionsStay)
{
    // The test of main is in the entry block already, so there is nothing to hoist in that
    // function in either round.
    const std::string Main = hoistingModule("  %t = call i32 @llvm.drovane.1390.f32(float %x, i32 %cov)\n", "", "");
    // This function reuses the names %x, %cov and %t, and its test sits in %next, from where it
    // can move. It gives the second round a real change while main has to stay as it was.
    const std::string Other = "define void @other(float %v, i32 %w) {\n"
                              "entry:\n"
                              "  %x = fadd float %v, 1.0\n"
                              "  %cov = add i32 %w, 1\n"
                              "  br label %next\n"
                              "next:\n"
                              "  %t = call i32 @llvm.drovane.1390.f32(float %x, i32 %cov)\n"
                              "  ret void\n"
                              "}\n";
    for (bool WithOther : {false, true}) {
        SCOPED_TRACE(WithOther ? "with another function" : "alone");
        LLVMContext C;
        std::unique_ptr<Module> M = parseIR(C, WithOther ? Main + Other : Main);
        ASSERT_NE(M, nullptr);
        std::string Before;
        // The temporary stream ends with the statement, so its text is complete in the string
        // before the pass runs.
        raw_string_ostream(Before) << *M->getFunction("main");
        // Each function's run moves only its own tests (main's run moving
        // other's would not verify).
        PassesTestTargetMachine TM;
        PassesRun Run = runPasses(*M, {"VexaHoisting"}, &TM);
        EXPECT_TRUE(Run.Ok);
        std::string After;
        raw_string_ostream(After) << *M->getFunction("main");
        // The whole printed function is compared, so even a reordering inside the entry block of
        // main would show.
        EXPECT_EQ(After, Before);
        // With main alone the run must report no change; with the second function the report comes
        // from the move in that function.
        EXPECT_EQ(Run.Changed, WithOther);
        if (WithOther) {
            EXPECT_EQ(entryNames(*M->getFunction("other")), (Names{"x", "cov", "t"}));
        }
    }
}

TEST(PassesHoisting, MemoryDependenceScopesLetATestPassLoads)
{
    // The dependency scopes declare alpha tests independent of loads and
    // tile loads, not of stores.
    const std::string Then = "  %l = load float, float* %p\n"
                             "  %t = call i32 @llvm.drovane.1390.f32(float %x, i32 %cov)\n";
    // The tile load goes into %exit, a block other than the test's, where an access not proved
    // apart holds the test back. %l sits ahead of the test in its own block, so both reads must be
    // ruled out before the test can move.
    const std::string TileLoad = "  %tl = call <4 x float> @llvm.drovane.1512.v4f32(i32 -16777216, i32 0, i32 0)\n";
    const struct {
        const char *What;
        // Passes run in the order listed. VexaMemDeps has to come first, because VexaHoisting
        // reads the scopes it finds on the instructions.
        std::vector<const char *> Passes;
        std::string Exit;
        bool Moves;
    } Cases[] = {
        {"without the scopes", {"VexaHoisting"}, TileLoad, false},
        {"with the scopes", {"VexaMemDeps", "VexaHoisting"}, TileLoad, true},
        {"with the scopes and a store", {"VexaMemDeps", "VexaHoisting"}, "  store float 0.0, float* %p\n", false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        LLVMContext C;
        // hoistingModule doesn't declare the tile load, so its declaration is put in front of the
        // module text.
        std::unique_ptr<Module> M = parseIR(C, "declare <4 x float> @llvm.drovane.1512.v4f32(i32, i32, i32)\n" +
                                                   hoistingModule("", Then, Case.Exit));
        ASSERT_NE(M, nullptr);
        PassesTestTargetMachine TM;
        EXPECT_TRUE(runPasses(*M, Case.Passes, &TM).Ok);
        Function &F = *M->getFunction("main");
        // Comparing the position with Moves checks both outcomes in one line, so a test that moves
        // when it shouldn't fails as well.
        EXPECT_EQ(findInst(F, "t")->getParent() == &F.getEntryBlock(), Case.Moves);
    }
}

TEST(PassesMemoryLocation, IntrinsicLocationsAreAskedOfTheMetadataAlone)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, "declare void @llvm.drovane.1414(i1)\n"
                                           "define void @f(i32* %p) {\n"
                                           "  call void @llvm.drovane.1414(i1 true), !name !0\n"
                                           "  %l = load i32, i32* %p\n"
                                           "  ret void\n"
                                           "}\n!0 = !{}\n");
    ASSERT_NE(M, nullptr);
    // The order of the instructions in @f matters: the first must be the call, and the one after
    // it is later cast to a load.
    auto *Call = cast<CallInst>(&M->getFunction("f")->getEntryBlock().front());
    // Tile1 and Tile2 share a tree and differ in their key, while Blend2 has the key of Tile2 in
    // another tree. The cases below can thus vary the key and the tree separately.
    MDNode *Tile1 = vexa_tbaa_keyed_access_tag(C, "TBAA Tiles", "tile", 1, false);
    MDNode *Tile2 = vexa_tbaa_keyed_access_tag(C, "TBAA Tiles", "tile", 2, false);
    MDNode *Blend2 = vexa_tbaa_keyed_access_tag(C, "TBAA Blend", "blend", 2, false);
    Call->setMetadata(LLVMContext::MD_tbaa, Tile1);
    // The location has no pointer and an unbounded size, so address reasoning can't separate it
    // from anything. What remains are the tags, which must be those set on the call; with no scope
    // list attached, Scope stays null.
    const MemoryLocation Location = vexa_intrinsic_memory_location(*Call);
    EXPECT_EQ(Location.Ptr, nullptr);
    EXPECT_EQ(Location.Size, LocationSize::beforeOrAfterPointer());
    EXPECT_EQ(Location.AATags.TBAA, Tile1);
    EXPECT_EQ(Location.AATags.Scope, nullptr);

    MDBuilder MDB(C);
    MDNode *Scope = MDB.createAliasScope("S", MDB.createAliasScopeDomain("D"));
    // One list serves both sides: an access that carries it as its scopes is apart from one that
    // carries it as its no-alias list.
    MDNode *List = MDNode::get(C, {Scope});
    // This builds locations of the shape just checked, without a pointer and with unbounded size,
    // so a case differs in its metadata alone.
    auto located = [](MDNode *TBAA, MDNode *Scopes, MDNode *NoAlias) {
        AAMDNodes Tags;
        Tags.TBAA = TBAA;
        Tags.Scope = Scopes;
        Tags.NoAlias = NoAlias;
        return MemoryLocation(nullptr, LocationSize::beforeOrAfterPointer(), Tags);
    };
    const MemoryLocation Load = MemoryLocation::get(cast<LoadInst>(Call->getNextNode()));
    // Apart means proved apart; false means no proof, not that the two overlap. Two keys of one
    // tree are a proof, but tags of two trees say nothing about each other, even with equal keys.
    const struct {
        const char *What;
        MemoryLocation A, B;
        bool Apart;
    } Cases[] = {
        {"two keys of one tree", located(Tile1, nullptr, nullptr), located(Tile2, nullptr, nullptr), true},
        {"one key", located(Tile2, nullptr, nullptr), located(Tile2, nullptr, nullptr), false},
        {"two trees", located(Tile2, nullptr, nullptr), located(Blend2, nullptr, nullptr), false},
        {"a scope and its no-alias list", located(nullptr, List, nullptr), located(nullptr, nullptr, List), true},
        {"no metadata against a pointer", Location, Load, false},
        {"no metadata", located(nullptr, nullptr, nullptr), located(nullptr, nullptr, nullptr), false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(vexa_metadata_rules_out_alias(Case.A, Case.B), Case.Apart);
        // Scope metadata is one-sided, with the scopes on one access and the no-alias list on the
        // other. Asking in both orders makes sure that the query looks at both pairings.
        EXPECT_EQ(vexa_metadata_rules_out_alias(Case.B, Case.A), Case.Apart);
    }
}

} // namespace
