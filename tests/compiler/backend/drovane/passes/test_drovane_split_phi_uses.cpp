// "DrovaneSplitPhiUses" on machine functions under the verifier.

#include "compiler/backend/drovane/passes/vexa_drovane_split_phi_uses.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// bb.0 defines %1 and branches to bb.2 or falls into bb.1, which defines %2;
// bb.2 holds Phis.
std::string pDiamond(const std::string &Phis, const char *Class = "gpregs", const char *Def = "DRV0601 %0, 0, 0")
{
    // Phis must number its results from %3, because the frame already uses %0 to %2, and Def has
    // to be an instruction that can define a register of Class. The std::string copy makes the
    // later + signs join text; two plain char pointers could not be added.
    const std::string C = Class;
    // The PHIs are pasted straight under bb.2's label because PHIs have to lead their block, and
    // the terminator follows them. %1 is defined in bb.0, which also lies above bb.1, so a PHI in
    // bb.2 may name %1 as its input from either predecessor. One case below depends on that.
    return drovane_mir_function("  bb.0:\n    successors: %bb.1, %bb.2\n    liveins: $r1\n    %0:gpregs = COPY $r1\n"
                                "    %1:" +
                                C + " = " + Def +
                                "\n    DRV0380 %0, 0, %bb.2, 0, 0\n"
                                "  bb.1:\n    successors: %bb.2\n    %2:" +
                                C + " = " + Def + "\n  bb.2:\n" + Phis + "    DRV0302\n");
}

// Present holds texts the printed result must contain, Absent texts it must not contain. A Present
// text that spans several lines also fixes the order and adjacency of those instructions, which is
// how the cases check where a copy was placed.
struct SplitCase {
    const char *Name;
    std::string Mir;
    std::vector<std::string> Present;
    std::vector<std::string> Absent;
    // The COPYs the run leaves.
    size_t Copies;
};

// One target machine serves the whole list. The ASSERT leaves only this helper, not the calling
// test, and needs a void return type, so a caller should not put steps after the call that rely on
// the cases having run.
void pRunCases(const std::vector<SplitCase> &Cases)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    for (const SplitCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        VexaMirRun Run = vexa_mir_run(*TM, C.Mir, {"DrovaneSplitPhiUses"});
        drovane_expect_run(Run, C.Present, C.Absent);
        // The text ends in % so that only copies of virtual registers count. The live-in copy
        // "%0:gpregs = COPY $r1" of every diamond has a $ there and is left out, which is why a
        // case that splits nothing expects 0 and not 1.
        EXPECT_EQ(drovane_count_text(Run.Mir, "= COPY %"), C.Copies) << Run.Mir;
    }
}

// The registry's entry is checked with the other passes'; here: it is this
// class, and so is what the create function makes.
TEST(DrovaneSplitPhiUses, TheRegisteredPassIsThisOne)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // The registry is searched by the pass argument, "DrovaneSplitPhiUses", while getPassName
    // below returns the shorter "SplitPhiUses". Renaming one does not rename the other, and the
    // MIR runs in these tests select the pass by the longer one.
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("DrovaneSplitPhiUses"));
    ASSERT_NE(Info, nullptr);
    // The type info is the address that identifies a legacy pass, so this compares pointers, not
    // names. A second pass registered under the same text would fail here.
    EXPECT_EQ(Info->getTypeInfo(), drovane_split_phi_uses_id());
    // No pass manager takes this pass over, so the unique_ptr has to delete it.
    std::unique_ptr<Pass> P(createDrovaneSplitPhiUsesPass());
    EXPECT_EQ(P->getPassID(), drovane_split_phi_uses_id());
    EXPECT_EQ(P->getPassName(), StringRef("SplitPhiUses"));
}

TEST(DrovaneSplitPhiUses, LaterPhisTakingOneRegisterFromOnePredecessorReadCopies)
{
    // New registers continue after the highest number in the input. With two PHIs that is %4, so
    // the copies are %5 for the bb.0 input and %6 for the bb.1 input. With six PHIs it is %8: PHIs
    // two to five take the pairs %9/%10 to %15/%16, which makes 4 * 2 = 8 copies. The sixth PHI
    // goes back to %1 and %2, so no %17 may appear.
    pRunCases({
        {"the second of two PHIs reads COPYs made right after each definition",
         pDiamond("    %3:gpregs = PHI %1, %bb.0, %2, %bb.1\n    %4:gpregs = PHI %1, %bb.0, %2, %bb.1\n"),
         {"%1:gpregs = DRV0601 %0, 0, 0\n    %5:gpregs = COPY %1\n    DRV0380",
          "%2:gpregs = DRV0601 %0, 0, 0\n    %6:gpregs = COPY %2\n  \n  bb.2:",
          "%3:gpregs = PHI %1, %bb.0, %2, %bb.1\n", "%4:gpregs = PHI %5, %bb.0, %6, %bb.1\n"},
         {},
         2},
        {"six PHIs: the first and the sixth keep the register, the four between take copies 0 to 3",
         pDiamond("    %3:gpregs = PHI %1, %bb.0, %2, %bb.1\n    %4:gpregs = PHI %1, %bb.0, %2, %bb.1\n"
                  "    %5:gpregs = PHI %1, %bb.0, %2, %bb.1\n    %6:gpregs = PHI %1, %bb.0, %2, %bb.1\n"
                  "    %7:gpregs = PHI %1, %bb.0, %2, %bb.1\n    %8:gpregs = PHI %1, %bb.0, %2, %bb.1\n"),
         {"%3:gpregs = PHI %1, %bb.0, %2, %bb.1\n", "%4:gpregs = PHI %9, %bb.0, %10, %bb.1\n",
          "%5:gpregs = PHI %11, %bb.0, %12, %bb.1\n", "%6:gpregs = PHI %13, %bb.0, %14, %bb.1\n",
          "%7:gpregs = PHI %15, %bb.0, %16, %bb.1\n", "%8:gpregs = PHI %1, %bb.0, %2, %bb.1\n",
          // Each new copy goes right after the definition, before the older ones.
          "%1:gpregs = DRV0601 %0, 0, 0\n    %15:gpregs = COPY %1\n    %13:gpregs = COPY %1\n"
          "    %11:gpregs = COPY %1\n    %9:gpregs = COPY %1\n    DRV0380",
          "%2:gpregs = DRV0601 %0, 0, 0\n    %16:gpregs = COPY %2\n    %14:gpregs = COPY %2\n"
          "    %12:gpregs = COPY %2\n    %10:gpregs = COPY %2\n"},
         {"%17:"},
         8},
        {"a PHI that takes the register from another predecessor only is not a second taker",
         pDiamond("    %3:gpregs = PHI %1, %bb.0, %2, %bb.1\n    %4:gpregs = PHI %0, %bb.0, %1, %bb.1\n"),
         {"%3:gpregs = PHI %1, %bb.0, %2, %bb.1\n", "%4:gpregs = PHI %0, %bb.0, %1, %bb.1\n"},
         {},
         0},
        {"64-bit registers are split too",
         pDiamond("    %3:gp64regs = PHI %1, %bb.0, %2, %bb.1\n    %4:gp64regs = PHI %1, %bb.0, %2, %bb.1\n",
                  "gp64regs", "IMPLICIT_DEF"),
         {"%1:gp64regs = IMPLICIT_DEF\n    %5:gp64regs = COPY %1\n", "%4:gp64regs = PHI %5, %bb.0, %6, %bb.1\n"},
         {},
         2},
    });
}

TEST(DrovaneSplitPhiUses, OtherRegisterClassesAreNeverSplit)
{
    // Each of these cases has the same two-PHI shape that is split for gpregs and gp64regs, so the
    // register class is the one thing that can stop the pass. IMPLICIT_DEF is used as the
    // definition because it can define a register of any class.
    std::vector<SplitCase> Cases;
    // The literals live as long as the program, so the pointers stored as case names stay valid
    // after the loop, when pRunCases prints them.
    for (const char *Class : {"gp96regs", "gp128regs", "gp160regs", "fau32regs"}) {
        const std::string C = Class;
        Cases.push_back(
            {Class,
             pDiamond("    %3:" + C + " = PHI %1, %bb.0, %2, %bb.1\n    %4:" + C + " = PHI %1, %bb.0, %2, %bb.1\n",
                      Class, "IMPLICIT_DEF"),
             {"%4:" + C + " = PHI %1, %bb.0, %2, %bb.1\n"},
             {},
             0});
    }
    // A generic register has no class at all.
    Cases.push_back({"a generic register",
                     pDiamond("    %3:_(s32) = G_PHI %1(s32), %bb.0, %2(s32), %bb.1\n"
                              "    %4:_(s32) = G_PHI %1(s32), %bb.0, %2(s32), %bb.1\n",
                              "_(s32)", "G_IMPLICIT_DEF"),
                     {"%4:_(s32) = G_PHI %1(s32), %bb.0, %2(s32), %bb.1\n"},
                     {},
                     0});
    // It is enough to look at the second PHI of each case: it is the one a split would redirect,
    // and it must still read %1 and %2, with a copy count of 0.
    pRunCases(Cases);
}

// The input ends at %5, so the single copy is %6. It stands next to the definition in bb.0, which
// lies above both bb.1 and bb.2, and can therefore feed %3 through bb.1 and %5 through bb.2. A
// separate set of copies for each block would have created %7 and a count of 2.
TEST(DrovaneSplitPhiUses, CopiesAreSharedByAllBlocks)
{
    // bb.0 defines %1 and branches to bb.1 and bb.2, whose successors bb.3
    // and bb.4 each hold two PHIs taking %1 from it.
    pRunCases({
        {"the second block reuses copy 0",
         drovane_mir_function("  bb.0:\n    successors: %bb.1, %bb.2\n    liveins: $r1\n    %0:gpregs = COPY $r1\n"
                              "    %1:gpregs = DRV0601 %0, 0, 0\n    DRV0380 %0, 0, %bb.2, 0, 0\n"
                              "  bb.1:\n    successors: %bb.3\n    DRV0548 %bb.3, 0, 0\n"
                              "  bb.2:\n    successors: %bb.4\n    DRV0548 %bb.4, 0, 0\n"
                              "  bb.3:\n    %2:gpregs = PHI %1, %bb.1\n    %3:gpregs = PHI %1, %bb.1\n    DRV0302\n"
                              "  bb.4:\n    %4:gpregs = PHI %1, %bb.2\n    %5:gpregs = PHI %1, %bb.2\n    DRV0302\n"),
         {"%1:gpregs = DRV0601 %0, 0, 0\n    %6:gpregs = COPY %1\n    DRV0380", "%2:gpregs = PHI %1, %bb.1\n",
          "%3:gpregs = PHI %6, %bb.1\n", "%4:gpregs = PHI %1, %bb.2\n", "%5:gpregs = PHI %6, %bb.2\n"},
         {"%7:"},
         1},
    });
}

// The numbers show the order of work. Splitting bb.3 first clones %2 as %5, still with the inputs
// %0 and %1. When bb.2 is visited, %5 is the second taker of both inputs and gets the copies %6
// and %7. Visiting bb.2 before bb.3 would leave %2 and its clone sharing %0 and %1. The clone is
// itself a PHI, so it keeps the PHIs together at the head of the block.
TEST(DrovaneSplitPhiUses, APhiDefinedRegisterIsCopiedByASecondPhi)
{
    // %2 is a PHI of bb.2 and two PHIs of bb.3 take it from bb.2. The clone
    // holds the same inputs; bb.2 comes after bb.3 in post-order, so its two
    // PHIs then split those inputs like any others.
    pRunCases({
        {"a clone of the PHI right after it",
         drovane_mir_function("  bb.0:\n    successors: %bb.1, %bb.2\n    liveins: $r1\n    %0:gpregs = COPY $r1\n"
                              "    DRV0380 %0, 0, %bb.2, 0, 0\n"
                              "  bb.1:\n    successors: %bb.2\n    %1:gpregs = DRV0601 %0, 0, 0\n"
                              "  bb.2:\n    successors: %bb.3\n    %2:gpregs = PHI %0, %bb.0, %1, %bb.1\n"
                              "  bb.3:\n    %3:gpregs = PHI %2, %bb.2\n    %4:gpregs = PHI %2, %bb.2\n    DRV0302\n"),
         {"%2:gpregs = PHI %0, %bb.0, %1, %bb.1\n    %5:gpregs = PHI %6, %bb.0, %7, %bb.1\n",
          "%0:gpregs = COPY $r1\n    %6:gpregs = COPY %0\n", "%1:gpregs = DRV0601 %0, 0, 0\n    %7:gpregs = COPY %1\n",
          "%3:gpregs = PHI %2, %bb.2\n", "%4:gpregs = PHI %5, %bb.2\n"},
         {},
         2},
    });
}

TEST(DrovaneSplitPhiUses, InputsOverABackEdgeStay)
{
    // bb.1 is a loop header with the latch bb.2; both PHIs take %1 from the
    // preheader and %3 from the latch.
    const std::string Loop =
        drovane_mir_function("  bb.0:\n    successors: %bb.1\n    liveins: $r1\n    %0:gpregs = COPY $r1\n"
                             "    %1:gpregs = DRV0601 %0, 0, 0\n"
                             "  bb.1:\n    successors: %bb.2\n    %2:gpregs = PHI %1, %bb.0, %3, %bb.2\n"
                             "    %4:gpregs = PHI %1, %bb.0, %3, %bb.2\n"
                             "  bb.2:\n    successors: %bb.1, %bb.3\n    %3:gpregs = DRV0601 %2, 0, 0\n"
                             "    DRV0380 %3, 0, %bb.1, 0, 0\n"
                             "  bb.3:\n    DRV0302\n");
    // %1 has two takers from bb.0, so %4 changes to the copy %5. %3 also has two takers, both from
    // bb.2, but that edge leads back to the header, so %4 keeps it. The one counted copy is that
    // of %1, and the Absent text rules out one of %3.
    pRunCases({
        {"the preheader's input is split, the latch's is not",
         Loop,
         {"%1:gpregs = DRV0601 %0, 0, 0\n    %5:gpregs = COPY %1\n", "%2:gpregs = PHI %1, %bb.0, %3, %bb.2\n",
          "%4:gpregs = PHI %5, %bb.0, %3, %bb.2\n"},
         {"COPY %3"},
         1},
    });
}

// Each input has a single taker here, %1 from bb.0 and %2 from bb.1, so there is no later PHI to
// redirect.
TEST(DrovaneSplitPhiUses, NothingToSplitReportsNoChange)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    const std::string Mir = pDiamond("    %3:gpregs = PHI %1, %bb.0, %2, %bb.1\n");
    // The run with an empty pass list gives the function as the printer writes it. Comparing with
    // Mir itself would also catch differences that come from parsing and printing alone.
    VexaMirRun Before = vexa_mir_run(*TM, Mir, {});
    VexaMirRun Run = vexa_mir_run(*TM, Mir, {"DrovaneSplitPhiUses"});
    drovane_expect_run(Run, {}, {});
    EXPECT_EQ(Run.Mir, Before.Mir);
}

} // namespace
