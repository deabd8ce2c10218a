// "DrovaneGlobalConstProp" on machine functions under the verifier:
// constants of moves put back into their readers within the one-FAU-source
// budget, the conflict graph's order, the FAU step that packs a uniform and
// a number into one new slot, and moves following their last reader.

#include "compiler/backend/drovane/passes/vexa_drovane_global_const_prop.h"
#include "tests/compiler/backend/drovane/drovane_fau_records.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/support/vexa_mir_driver.h"
#include "tests/support/vexa_option_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Registers are numbered in the order they appear, as the printer numbers
// them; the highest one the body defines is the function's result.
std::string pFunction(const std::string &Body)
{
    // Looks for the highest number in a definition such as "%2:gpregs". Uses like "%1," or
    // "%1.subreg_1" have no colon after the digits and are passed over. If the body defines
    // nothing, the result stays %0.
    unsigned Result = 0;
    for (size_t At = Body.find('%'); At != std::string::npos; At = Body.find('%', At + 1)) {
        size_t End = Body.find_first_not_of("0123456789", At + 1);
        // The test against At + 1 skips a '%' with no digits after it, such as "%bb.1", for which
        // std::stoul would throw. A number that runs to the end of the text gives npos and is
        // skipped too.
        if (End != std::string::npos && End > At + 1 && Body[End] == ':')
            Result = std::max(Result, unsigned(std::stoul(Body.substr(At + 1, End - At - 1))));
    }
    // %0 is taken by the copy of $r1, so bodies number from %1. The closing copy into $r2 keeps
    // the result alive and needs it to be 32 bits wide; a body that ends in a 64-bit value has to
    // copy one word out first.
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n  bb.0:\n"
           "    liveins: $r1\n    %0:gpregs = COPY $r1\n" +
           Body + "    $r2 = COPY %" + std::to_string(Result) + "\n...\n";
}

// The outcome of a run together with the FAU constants found in its module, so that tests can
// check both the code and the slots it refers to.
struct PropRun {
    VexaMirRun Run;
    std::vector<std::vector<uint32_t>> Constants;
};

// Prepare gets the module before the pass runs and may be left empty. The default run has no
// module record, and the tests that expect no new constants rely on that.
PropRun pRun(const std::string &Mir, const std::function<void(Module &)> &Prepare = {})
{
    PropRun Out;
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", "Gx01");
    // ASSERT_NE returns without a value and cannot be used in a function that returns one, so a
    // missing machine is reported here and an empty result goes back to the caller.
    EXPECT_NE(TM, nullptr);
    if (TM == nullptr)
        return Out;
    vexa::VexaContext Ctx;
    VexaMirHooks Hooks;
    Hooks.Prepare = Prepare;
    // Reads the constants inside the run, from the module that holds the function at hand. A later
    // call replaces what an earlier one stored.
    Hooks.Step = [&](MachineFunction &MF) {
        Out.Constants = drovane_test_fau_constants(*MF.getFunction().getParent());
    };
    Out.Run = vexa_mir_run(Ctx, *TM, Mir, {"DrovaneGlobalConstProp"}, Hooks);
    EXPECT_TRUE(Out.Run.Ran) << Out.Run.Errors;
    EXPECT_EQ(Out.Run.VerifyFailures, 0u) << Out.Run.Errors;
    return Out;
}

// Present and Absent are fragments of printed code, searched for anywhere in the output.
struct PropCase {
    const char *Name;
    std::string Body;
    std::vector<std::string> Present;
    std::vector<std::string> Absent;
};

void pRunCases(const std::vector<PropCase> &Cases)
{
    for (const PropCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        PropRun R = pRun(pFunction(C.Body));
        for (const std::string &P : C.Present)
            EXPECT_NE(R.Run.Mir.find(P), std::string::npos) << P << "\n" << R.Run.Mir;
        for (const std::string &A : C.Absent)
            EXPECT_EQ(R.Run.Mir.find(A), std::string::npos) << A << "\n" << R.Run.Mir;
    }
}

TEST(DrovaneGlobalConstProp, ConstantsReachTheirReaders)
{
    // The 64-bit immediate 21474836483 is 5 * 2^32 + 3, so subreg_1 reads 5 and subreg_0 reads 3,
    // and both words fit one instruction. -0.0 has its sign bit set and is therefore not the
    // all-zero pattern that +0.0 is. In the DRV0733 case the instruction already reads 9, which
    // leaves room for another number such as 7 but not for &u3, so %1 stays a register.
    pRunCases({
        {"a source with a word field takes 5 beside another constant",
         "    %1:gpregs = DRV0979 5, 0, 0\n    %2:gpregs = DRV1654 %1, 0, &u3, 0, 0\n",
         {"DRV1654 5, 0, &u3, 0, 0"},
         {}},
        {"the FMA slot reads +0.0 for free",
         "    %1:gpregs = DRV0979 float 0.000000e+00, 0, 0\n    %2:gpregs = DRV0700 %1, 0, &u3, 0, 0\n",
         {"DRV0700 float 0.000000e+00, 0, &u3, 0, 0"},
         {}},
        {"-0.0 needs a constant of its own",
         "    %1:gpregs = DRV0979 float -0.000000e+00, 0, 0\n    %2:gpregs = DRV0700 %1, 0, &u3, 0, 0\n",
         {"DRV0700 %1, 0, &u3, 0, 0"},
         {}},
        {"two numbers share the slot of a 32-bit instruction",
         "    %1:gpregs = DRV0979 7, 0, 0\n    %2:gpregs = DRV0979 9, 0, 0\n"
         "    %3:gpregs = DRV0700 %1, 0, %2, 0, 0\n",
         {"DRV0700 7, 0, 9, 0, 0"},
         {}},
        {"a constant the instruction reads already costs nothing",
         "    %1:gpregs = DRV0979 &u3, 0, 0\n    %2:gpregs = DRV0700 %1, 0, &u3, 0, 0\n",
         {"DRV0700 &u3, 0, &u3, 0, 0"},
         {}},
        {"subreg_1 of a 64-bit immediate is its high word, subreg_0 its low word",
         "    %1:gp64regs = DRV0980 21474836483, 0, 0\n"
         "    %2:gpregs = DRV0700 %1.subreg_1, 0, %1.subreg_0, 0, 0\n",
         {"DRV0700 5, 0, 3, 0, 0"},
         {}},
        {"a copy of the high word reads the constant's high word",
         "    %1:gp64regs = DRV0980 21474836483, 0, 0\n    %2:gpregs = COPY %1.subreg_1\n"
         "    %3:gpregs = DRV0700 %2, 0, %0, 0, 0\n",
         {"DRV0700 target-flags(w1) 21474836483, 0, %0, 0, 0"},
         {}},
        {"beside a constant read already, a half-slot number goes before a uniform ranked earlier",
         "    %1:gpregs = DRV0979 &u3, 0, 0\n    %2:gpregs = DRV0979 7, 0, 0\n"
         "    %3:gpregs = DRV0733 9, 0, %1, 0, %2, 0, %0, 0, 0\n",
         {"DRV0733 9, 0, %1, 0, 7, 0, %0, 0, 0"},
         {}},
        {"a same-class copy passes the constant on",
         "    %1:gpregs = DRV0979 7, 0, 0\n    %2:gpregs = COPY %1\n    %3:gpregs = DRV0700 %2, 0, %0, 0, 0\n",
         {"DRV0700 7, 0, %0, 0, 0"},
         {}},
    });
}

// Two declared globals would need two clause constants: the second stays
// in its register though the slot budget would take it.
TEST(DrovaneGlobalConstProp, TwoDeclaredGlobalsStop)
{
    std::string Mir = pFunction("    %1:gpregs = DRV0979 @a, 0, 0\n    %2:gpregs = DRV0979 @b, 0, 0\n"
                                "    %3:gpregs = DRV0700 %1, 0, %2, 0, 0\n");
    // A replacement of length 0 is an insertion: the globals have to stand in the IR part of the
    // text, ahead of the function, for @a and @b to resolve.
    Mir.replace(Mir.find("  define void"), 0, "  @a = external global i32\n  @b = external global i32\n");
    PropRun R = pRun(Mir);
    EXPECT_NE(R.Run.Mir.find("DRV0700 @a, 0, %2, 0, 0"), std::string::npos) << R.Run.Mir;
}

TEST(DrovaneGlobalConstProp, A64BitInstructionTakesOneNumber)
{
    // The extra copy of %3.subreg_0 is there for pFunction, which copies the highest register into
    // the 32-bit $r2.
    PropRun R = pRun(pFunction("    %1:gp64regs = DRV0980 7, 0, 0\n    %2:gp64regs = DRV0980 9, 0, 0\n"
                               "    %3:gp64regs = DRV0357 %1, 0, %2, 0, 0\n    %4:gpregs = COPY %3.subreg_0\n"));
    const std::string &Mir = R.Run.Mir;
    bool First = Mir.find("DRV0357 7, 0, %2, 0, 0") != std::string::npos;
    bool Second = Mir.find("DRV0357 %1, 0, 9, 0, 0") != std::string::npos;
    // The two flags must differ, so exactly one of 7 and 9 was put in. Which one is left open,
    // because the point here is the limit and not the order.
    EXPECT_NE(First, Second) << Mir;
}

// A uniform and a number from two moves: the one whose register the ranking
// took first (of equal degrees the later node) is tried last; the other
// goes into the instruction and the loser is queued for a new slot.
TEST(DrovaneGlobalConstProp, DegreeTieTakesTheLaterNode)
{
    // %1 and %2 meet in one reader, so both have degree 1. Swapping what they hold while keeping
    // their positions shows that the node order decides and not the kind of constant: %2 stays a
    // register both times.
    struct Case {
        const char *Name;
        std::string Body;
        std::string Expected;
    };
    const Case Cases[] = {
        {"the number's register is the later node",
         "    %1:gpregs = DRV0979 &u3, 0, 0\n    %2:gpregs = DRV0979 7, 0, 0\n", "DRV0700 &u3, 0, %2, 0, 0"},
        {"the uniform's register is the later node",
         "    %1:gpregs = DRV0979 7, 0, 0\n    %2:gpregs = DRV0979 &u3, 0, 0\n", "DRV0700 7, 0, %2, 0, 0"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        PropRun R = pRun(pFunction(C.Body + "    %3:gpregs = DRV0700 %1, 0, %2, 0, 0\n"));
        EXPECT_NE(R.Run.Mir.find(C.Expected), std::string::npos) << R.Run.Mir;
        // The loser is queued but gets no slot, since this run has no module record.
        EXPECT_TRUE(R.Constants.empty());
    }
}

// The first reader makes %1 and %2 conflict unless both hold one uniform
// name. With that edge %1 has the highest degree and is ranked first, so
// the second reader takes the number %3 ahead of it; without it %1 and %3
// tie, the later node %3 is ranked and the unranked %1 goes in first.
TEST(DrovaneGlobalConstProp, EqualSymbolNamesFormNoConflict)
{
    // With &u5 the edges are %1-%2 and %1-%3, which gives %1 degree 2 and the others 1. With &u3
    // in both registers only %1-%3 remains, and %1 and %3 tie at 1.
    struct Case {
        const char *Name;
        const char *Second;
        std::string Expected;
    };
    // The fragments start with "%5:gpregs =" so that they match the second reader and not the
    // first, which also reads %1.
    const Case Cases[] = {
        {"two registers of one uniform", "&u3", "%5:gpregs = DRV0700 &u3, 0, %3, 0, 0"},
        {"two different uniforms", "&u5", "%5:gpregs = DRV0700 %1, 0, 7, 0, 0"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Body = std::string("    %1:gpregs = DRV0979 &u3, 0, 0\n    %2:gpregs = DRV0979 ") + C.Second +
                                 ", 0, 0\n    %3:gpregs = DRV0979 7, 0, 0\n" +
                                 "    %4:gpregs = DRV0700 %1, 0, %2, 0, 0\n    %5:gpregs = DRV0700 %1, 0, %3, 0, 0\n";
        PropRun R = pRun(pFunction(Body));
        EXPECT_NE(R.Run.Mir.find(C.Expected), std::string::npos) << R.Run.Mir;
    }
}

TEST(DrovaneGlobalConstProp, UniformAndNumberShareANewSlot)
{
    const std::string Mir = pFunction("    %1:gpregs = DRV0979 &u3, 0, 0\n    %2:gpregs = DRV0979 7, 0, 0\n"
                                      "    %3:gpregs = DRV0700 %1, 0, %2, 0, 0\n");
    // After packing, both sources name the same slot &u0: w0 reads the word with the uniform and
    // w1 the word with the number 7.
    const std::string Shared = "DRV0700 target-flags(w0) &u0, 0, target-flags(w1) &u0, 0, 0";
    // Without the new slot the result is that of the plain tie: %2 is the later node, so the
    // uniform goes in and the number stays in its register.
    const std::string Kept = "DRV0700 &u3, 0, %2, 0, 0";
    struct Case {
        const char *Name;
        unsigned Solve;
        bool C2F;
        uint32_t Lang; // 0: no module record
        bool Placed;
    };
    // Each row that is not placed changes one thing that is enough by itself to stop the step: the
    // source language, the module record, or one of the two options.
    const Case Cases[] = {
        {"an OpenCL program", 3, true, 3, true},
        {"source language 5", 3, true, 5, true},
        {"a shader's numbers stay out of FAU", 3, true, 2, false},
        {"no module record", 3, true, 0, false},
        {"drovane-c2f-prop off", 3, false, 3, false},
        {"vexa-solve-fau-conflicts 0 queues nothing", 0, true, 3, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Both options are set for every case, so the outcome does not depend on their defaults.
        VexaOptionScope<unsigned> Solve("vexa-solve-fau-conflicts", C.Solve);
        VexaOptionScope<bool> C2F("drovane-c2f-prop", C.C2F);
        // Runs on the module before the pass. The slot set-up is the same in every case, and
        // language 0 leaves the record out altogether, which is a different case from a record
        // with language 2.
        PropRun R = pRun(Mir, [&](Module &M) {
            drovane_test_fill_slots(M, {3});
            if (C.Lang != 0)
                drovane_test_module_record(M, C.Lang);
        });
        EXPECT_NE(R.Run.Mir.find(C.Placed ? Shared : Kept), std::string::npos) << R.Run.Mir;
        // The slot's high word holds 7.
        if (C.Placed)
            EXPECT_EQ(R.Constants, (std::vector<std::vector<uint32_t>>{{4, 7, 0}}));
        else
            EXPECT_TRUE(R.Constants.empty());
    }
}

TEST(DrovaneGlobalConstProp, MovesFollowTheirLastReader)
{
    // The shared start of both functions. %1 has a reader in bb.0 and another in bb.1; once the
    // first has taken the constant itself, only the copy in bb.1 still needs the move.
    const std::string Entry = "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\n"
                              "body: |\n  bb.0:\n    successors: %bb.1\n    liveins: $r1\n"
                              "    %0:gpregs = COPY $r1\n    %1:gpregs = DRV0979 7, 0, 0\n"
                              "    %2:gpregs = DRV0700 %1, 0, %0, 0, 0\n";
    // Into a block of the same depth, after its PHIs.
    PropRun Flat = pRun(Entry + "  bb.1:\n    %3:gpregs = PHI %0, %bb.0\n    $r3 = COPY %1\n    $r2 = COPY %2\n"
                                "    $r4 = COPY %3\n...\n");
    const std::string &F = Flat.Run.Mir;
    // The newline, indent and colon pick out the block's own label; a bare "bb.1" would match the
    // successors line of bb.0 first.
    size_t Block1 = F.find("\n  bb.1:");
    ASSERT_NE(Block1, std::string::npos) << F;
    size_t Phi = F.find("PHI %0, %bb.0");
    size_t Move = F.find("DRV0979 7, 0, 0");
    EXPECT_NE(F.find("DRV0700 7, 0, %0, 0, 0"), std::string::npos) << F;
    // Being past the label is not enough: PHIs have to come first in a block, so the move must
    // also land after the PHI.
    EXPECT_TRUE(Move != std::string::npos && Move > Block1 && Move > Phi) << F;

    // Not into a loop.
    PropRun Loop = pRun(Entry + "  bb.1:\n    successors: %bb.1\n    $r3 = COPY %1\n    $r2 = COPY %2\n"
                                "    DRV0548 %bb.1, 0, 0\n...\n");
    const std::string &L = Loop.Run.Mir;
    // The reader in bb.0 still takes the constant; only the move itself stays where it was, as it
    // would be repeated on every pass through the loop.
    EXPECT_NE(L.find("DRV0700 7, 0, %0, 0, 0"), std::string::npos) << L;
    // A move that had vanished would give npos, the largest position, and fail this check as well.
    EXPECT_LT(L.find("DRV0979 7, 0, 0"), L.find("\n  bb.1:")) << L;
}

// In a loop, an FMA-slot instruction whose one local reader is the branch
// keeps a uniform defined outside the loop in its register.
TEST(DrovaneGlobalConstProp, AUniformFeedingALoopBranchStaysInItsRegister)
{
    // bb.1 branches back to itself and %1 is defined ahead of it. Tail supplies the readers of %2
    // inside the loop and the branch; the copy in bb.2 lies outside the block and does not count
    // as a local reader.
    auto Loop = [](const std::string &Tail) {
        return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n"
               "  bb.0:\n    successors: %bb.1\n    liveins: $r1\n    %0:gpregs = COPY $r1\n"
               "    %1:gpregs = DRV0979 &u3, 0, 0\n"
               "  bb.1:\n    successors: %bb.1, %bb.2\n    %2:gpregs = DRV0700 %1, 0, %0, 0, 0\n" +
               Tail + "  bb.2:\n    $r2 = COPY %2\n...\n";
    };
    PropRun Kept = pRun(Loop("    DRV0380 %2, 0, %bb.1, 0, 0\n"));
    EXPECT_NE(Kept.Run.Mir.find("DRV0700 %1, 0, %0, 0, 0"), std::string::npos) << Kept.Run.Mir;
    // Here the reader of %2 in the loop is another DRV0700 and the branch reads %3, so the
    // exception does not hold and &u3 goes into the instruction.
    PropRun Taken = pRun(Loop("    %3:gpregs = DRV0700 %2, 0, %0, 0, 0\n    DRV0380 %3, 0, %bb.1, 0, 0\n"));
    EXPECT_NE(Taken.Run.Mir.find("DRV0700 &u3, 0, %0, 0, 0"), std::string::npos) << Taken.Run.Mir;
}

TEST(DrovaneConstConflictGraph, RanksByDegreeLaterNodeOnTies)
{
    DrovaneConstConflictGraph G;
    G.addEdge(2, 1);
    // Joined already, in either order.
    G.addEdge(1, 2);
    G.addEdge(3, 4);
    G.addEdge(5, 4);
    // Nodes exist once an edge names them, here 1 to 5. The repeated pair 2 and 1 adds nothing,
    // which leaves the three edges 1-2, 3-4 and 4-5.
    EXPECT_EQ(G.nodeCount(), 5u);
    EXPECT_EQ(G.edgeCount(), 3u);
    EXPECT_EQ(G.degree(4), 2u);
    EXPECT_EQ(G.degree(1), 1u);
    // Asking for the degree of an unknown node gives 0.
    EXPECT_EQ(G.degree(9), 0u);
    DenseMap<unsigned, uint32_t> Ranks;
    G.rank(Ranks);
    // 4 first; then 1 and 2 tie, and 2 came in later.
    EXPECT_EQ(Ranks.size(), 2u);
    // Ranks count down from the largest value. Taking 4 removes its edges to 3 and 5, so only 1-2
    // is left; taking 2 removes that, and ranking stops with 1, 3 and 5 unranked.
    EXPECT_EQ(Ranks.lookup(4), 0xFFFFFFFFu);
    EXPECT_EQ(Ranks.lookup(2), 0xFFFFFFFEu);
    // Uses count because lookup returns 0 for a missing key and could not tell an absent rank from
    // a rank of 0.
    EXPECT_EQ(Ranks.count(1), 0u);
    // Ranking uses up the edges, so a graph that has been ranked no longer gives the original
    // degrees.
    EXPECT_EQ(G.degree(4), 0u);
    G.clear();
    EXPECT_EQ(G.nodeCount(), 0u);
}

} // namespace
