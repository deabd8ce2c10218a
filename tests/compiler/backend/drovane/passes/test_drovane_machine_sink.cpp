// "drovane-sink" on machine functions under the verifier, its block counts
// and the pipe binding they count by.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/passes/vexa_drovane_machine_sink.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/compiler/backend/drovane/drovane_sched_fixture.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// 692 runs on the FMA unit only, 601 on the ADD unit only (on the test GPU).
const char *const Fma = "DRV0692 %0, 0, %0, 0, 0";
// Both strings leave out the result, which pLines puts in front. The one register they read is %0,
// the COPY of $r1 at the top of bb.0, so no data dependence among the generated lines limits what
// the pass may move.
const char *const Add = "DRV0601 %0, 0, 0";

// Count lines `%<Prefix><i>:gpregs = <What>`, i from 0.
std::string pLines(const char *Prefix, unsigned Count, const char *What)
{
    // A count of 0 gives an empty string, so a block can be built with no work for one of the
    // units. With Prefix "b" and Count 2 the results are %b0 and %b1; the prefixes within one
    // function must differ, as each virtual register has a single definition.
    std::string S;
    for (unsigned I = 0; I < Count; ++I)
        S += "    %" + std::string(Prefix) + std::to_string(I) + ":gpregs = " + What + "\n";
    return S;
}

// bb.0 with FmaB FMA-only and AddB ADD-only instructions (%b0 ... in
// order, nothing reads them) falls into bb.1 with FmaS and AddS.
std::string pTwoBlocks(unsigned FmaB, unsigned AddB, unsigned FmaS, unsigned AddS)
{
    // bb.0 has no branch, so its last instruction is the last ADD-only one, or the last FMA-only
    // one when AddB is 0. The COPY and the closing DRV0302 bind to neither pipe and so stay out of
    // the counts.
    return drovane_mir_function("  bb.0:\n    successors: %bb.1\n    liveins: $r1\n    %0:gpregs = COPY $r1\n" +
                                pLines("f", FmaB, Fma) + pLines("b", AddB, Add) + "  bb.1:\n" + pLines("g", FmaS, Fma) +
                                pLines("s", AddS, Add) + "    DRV0302\n");
}

// The text of block N of the printed function.
std::string pBlock(const std::string &Mir, unsigned N)
{
    // The two leading spaces keep operands and successor lists such as "%bb.1" from matching,
    // since those have a percent sign before "bb". The match is on a prefix, so N = 1 would also
    // find a block 10; the functions here have at most four blocks.
    const std::string Head = "  bb." + std::to_string(N);
    size_t Start = Mir.find(Head);
    if (Start == std::string::npos)
        return "";
    // The search for the next header starts behind this block's own, which would otherwise be
    // found again. The last block has no next header and runs to the end of the text.
    size_t End = Mir.find("  bb.", Start + Head.size());
    return Mir.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
}

// An ASSERT can't be used in a function that returns a value, so this one only records the
// failure. Each caller asserts on the pointer again before it dereferences it.
std::unique_ptr<DrovaneTargetMachine> pMachine()
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    EXPECT_NE(TM, nullptr);
    return TM;
}

// The registry's entry is checked with the other passes'; here: it is this
// class, and so is what the create function makes.
TEST(DrovaneMachineSink, TheRegisteredPassIsThisOne)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine();
    ASSERT_NE(TM, nullptr);
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("drovane-sink"));
    ASSERT_NE(Info, nullptr);
    // LLVM identifies a pass by the address of its static ID, so equal addresses mean the registry
    // entry and the class are the same pass.
    EXPECT_EQ(Info->getTypeInfo(), &DrovaneMachineSink::ID);
    // No pass manager takes this pass over, so the test owns it and has to delete it.
    std::unique_ptr<Pass> P(createDrovaneMachineSink());
    EXPECT_EQ(P->getPassID(), drovane_machine_sink_id());
}

// The binding comes from the cached unit class and alternative opcode when the instruction carries
// them, and from the opcode otherwise. The table covers both routes; the lines after it set cached
// values that disagree with the opcode to show which one decides.
TEST(DrovaneMachineSink, TheBindingFollowsTheCachedUnitClassAndAlternative)
{
    DrovaneMachineFunction Fn;
    Fn.machine("f");
    ASSERT_NE(Fn.MF, nullptr);
    const MCSubtargetInfo &STI = Fn.MF->getSubtarget();
    // The instructions get no operands. They are only asked for their binding and never run
    // through the verifier.
    auto Make = [&](unsigned Opcode) {
        return BuildMI(*Fn.MBB, Fn.MBB->end(), DebugLoc(), Fn.TII->get(Opcode)).getInstr();
    };
    struct Case {
        const char *Name;
        unsigned Opcode;
        // Whether the unit class is cached before the query. It is also the expected state of the
        // "known" flag afterwards.
        bool Init;
        DrovanePipeBinding Binding;
    } Cases[] = {
        {"an FMA-unit opcode without alternative", Drovane::DRV0692, false, DROVANE_PIPE_FMA_ONLY},
        {"the same once its class is cached", Drovane::DRV0692, true, DROVANE_PIPE_FMA_ONLY},
        {"an FMA-unit opcode with an ADD-unit alternative", Drovane::DRV0709, true, DROVANE_PIPE_EITHER},
        {"the same before its class is cached", Drovane::DRV0709, false, DROVANE_PIPE_EITHER},
        {"an ADD-unit opcode", Drovane::DRV0601, false, DROVANE_PIPE_ADD_ONLY},
        {"a split instruction", Drovane::DRV1665, true, DROVANE_PIPE_EITHER},
        {"a pseudo", Drovane::DRV0302, false, DROVANE_PIPE_EITHER},
        {"a COPY", TargetOpcode::COPY, false, DROVANE_PIPE_EITHER},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        MachineInstr *MI = Make(C.Opcode);
        if (C.Init)
            drovane_mi_init_unit_class(*MI, STI);
        EXPECT_EQ(drovane_pipe_binding(*MI, STI), C.Binding);
        // Asking changes nothing.
        EXPECT_EQ(MI->getOpcode(), C.Opcode);
        // With Init false this shows that the query worked the class out without storing it on the
        // instruction; with Init true, that the cached mark is still there.
        EXPECT_EQ(vexa_mi::isUnitClassKnown(*MI), C.Init);
    }
    // A cached class wins over the opcode's own.
    MachineInstr *Cached = Make(Drovane::DRV0692);
    // The state is written by hand instead of through drovane_mi_init_unit_class, so that it can
    // contradict the opcode: DRV0692 alone is FMA-only, but with the second unit cached it must
    // read as ADD-only.
    vexa_mi::setUnitClassKnown(*Cached);
    vexa_mi::setUnitClass(*Cached, DROVANE_UNIT_SECOND);
    EXPECT_EQ(drovane_pipe_binding(*Cached, STI), DROVANE_PIPE_ADD_ONLY);
    vexa_mi::setUnitClass(*Cached, DROVANE_UNIT_FIRST);
    // An FMA class together with an alternative that runs on the ADD unit leaves the choice open,
    // so the binding becomes EITHER although DRV0692 has no alternative of its own.
    vexa_mi::setAltOpcode(*Cached, int16_t(Drovane::DRV0601));
    EXPECT_EQ(drovane_pipe_binding(*Cached, STI), DROVANE_PIPE_EITHER);
}

// getPipeCounts returns the FMA-only count in the low 32 bits and the ADD-only count in the high
// 32. The hook calls it directly on a pass object of its own, changes the block between calls, and
// tells a cached answer from a fresh one by whether the change shows.
TEST(DrovaneMachineSink, PipeCountsArePackedCachedAndCountABundleOnce)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine();
    ASSERT_NE(TM, nullptr);
    LLVMContext Ctx;
    VexaMirHooks Hooks;
    bool Checked = false;
    Hooks.Step = [&](MachineFunction &MF) {
        MachineBasicBlock &B = MF.front();
        MachineBasicBlock &S = *std::next(MF.begin());
        // This object is not run by a pass manager, so nothing drops its cache except the explicit
        // releaseMemory calls below.
        DrovaneMachineSink Pass;
        EXPECT_EQ(Pass.getPipeCounts(B), 4u | uint64_t(10) << 32);
        EXPECT_EQ(Pass.getPipeCounts(S), 4u | uint64_t(2) << 32);
        // Counted once, then read back from the cache.
        MachineInstr &LastAdd = *std::prev(B.end());
        MachineInstr *Extra = MF.CloneMachineInstr(&LastAdd);
        // The clone defines the same virtual register as its source. It gets a fresh one to keep
        // the function in SSA form.
        Extra->getOperand(0).setReg(MF.getRegInfo().createVirtualRegister(&Drovane::GPRegsRegClass));
        B.insert(B.end(), Extra);
        // The block now holds 11 ADD-only instructions, but the cached 10 must come back until
        // releaseMemory is called.
        EXPECT_EQ(Pass.getPipeCounts(B), 4u | uint64_t(10) << 32);
        Pass.releaseMemory();
        EXPECT_EQ(Pass.getPipeCounts(B), 4u | uint64_t(11) << 32);
        // A bundle of an ADD-only head and an FMA-only member counts as its
        // head.
        MachineInstr &FirstFma = *std::next(B.begin());
        // Position 0 is the COPY and 1 to 4 are %f0 to %f3, so 5 is %b0. The opcode checks below
        // guard this arithmetic; if one fails, it leaves only the lambda, and Checked stays false.
        MachineInstr &FirstAdd = *std::next(B.begin(), 5);
        ASSERT_EQ(FirstFma.getOpcode(), unsigned(Drovane::DRV0692));
        ASSERT_EQ(FirstAdd.getOpcode(), unsigned(Drovane::DRV0601));
        // bundleWithSucc ties an instruction to the one right behind it, so %b0 is first moved
        // directly in front of %f0.
        B.splice(FirstFma.getIterator(), &B, FirstAdd.getIterator());
        FirstAdd.bundleWithSucc();
        Pass.releaseMemory();
        // %f0 is now inside the bundle and no longer counted, which takes FMA from 4 to 3. %b0
        // still counts as the head, so ADD stays at 10 plus the clone.
        EXPECT_EQ(Pass.getPipeCounts(B), 3u | uint64_t(11) << 32);
        // The bundle and the clone are undone so that the rest of the run sees plain instructions
        // again. %b0 keeps its new place, which is valid because it reads only %0.
        FirstAdd.unbundleFromSucc();
        Extra->eraseFromParent();
        Checked = true;
    };
    VexaMirRun Run = vexa_mir_run(Ctx, *TM, pTwoBlocks(4, 10, 4, 2), {}, Hooks);
    drovane_expect_run(Run, {}, {});
    // Without this the test would pass even if the hook had never been called.
    EXPECT_TRUE(Checked);
}

// The expected numbers follow (AddB * FmaS - AddS * FmaB) / (FmaB + FmaS), rounded down, with
// nothing moved when the result is negative or the divisor is 0. For B (1, 5) and S (3, 1) that is
// (15 - 1) / 4 = 3.5, so three move. For (4, 3) and (4, 2) it is 4 / 8, so none do.
TEST(DrovaneMachineSink, TheBudgetEvensTheRatiosOut)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine();
    ASSERT_NE(TM, nullptr);
    struct Case {
        const char *Name;
        unsigned FmaB, AddB, FmaS, AddS;
        // How many move: the last ones of bb.0.
        unsigned Moved;
    } Cases[] = {
        {"B (4, 10), S (4, 2): 32 / 8", 4, 10, 4, 2, 4},
        {"B (1, 5), S (3, 1): 14 / 4", 1, 5, 3, 1, 3},
        {"B without FMA work: every one of them", 0, 4, 2, 0, 4},
        {"no FMA work in either block", 0, 3, 0, 1, 0},
        {"S already has relatively more ADD work", 4, 2, 4, 10, 0},
        {"the ratios are equal", 2, 3, 2, 3, 0},
        {"a budget below one", 4, 3, 4, 2, 0},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        VexaMirRun Run = vexa_mir_run(*TM, pTwoBlocks(C.FmaB, C.AddB, C.FmaS, C.AddS), {"drovane-sink"});
        drovane_expect_run(Run, {}, {});
        const std::string S = pBlock(Run.Mir, 1);
        EXPECT_EQ(drovane_count_text(S, "DRV0601"), C.AddS + C.Moved) << Run.Mir;
        EXPECT_EQ(drovane_count_text(pBlock(Run.Mir, 0), "DRV0601"), C.AddB - C.Moved) << Run.Mir;
        // The moved open S in their order in B.
        std::string Top = "  bb.1:\n";
        // The last Moved instructions go: with AddB = 10 and Moved = 4 these are %b6 to %b9, in
        // that order.
        for (unsigned I = C.AddB - C.Moved; I < C.AddB; ++I)
            Top += "    %b" + std::to_string(I) + ":gpregs = " + Add + "\n";
        // The text ends with the first instruction S had before the pass, so nothing else can have
        // slipped in between. When Moved is 0 it checks that S still opens as it was built.
        Top += C.FmaS != 0 ? "    %g0:" : C.AddS != 0 ? "    %s0:" : "    DRV0302";
        EXPECT_NE(Run.Mir.find(Top), std::string::npos) << Top << "\n" << Run.Mir;
    }
}

TEST(DrovaneMachineSink, ABundleMovesWhole)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine();
    ASSERT_NE(TM, nullptr);
    // B's last ADD-only instruction heads a bundle with an ADD-slot NOP, which
    // does not count: (4, 10) against (4, 2) still moves four.
    const std::string Mir = drovane_mir_function(
        "  bb.0:\n    successors: %bb.1\n    liveins: $r1\n    %0:gpregs = COPY $r1\n" + pLines("f", 4, Fma) +
        pLines("b", 9, Add) + "    %b9:gpregs = " + Add + " {\n      DRV0607\n    }\n  bb.1:\n" + pLines("g", 4, Fma) +
        pLines("s", 2, Add) + "    DRV0302\n");
    VexaMirRun Run = vexa_mir_run(*TM, Mir, {"drovane-sink"});
    drovane_expect_run(Run, {}, {});
    const std::string S = pBlock(Run.Mir, 1);
    // The two that bb.1 started with plus the four moved, %b6 to %b9.
    EXPECT_EQ(drovane_count_text(S, "DRV0601"), 6u) << Run.Mir;
    // The braces are part of the searched text: the NOP must arrive still bundled under %b9, and
    // %b9 must still follow %b8.
    EXPECT_NE(S.find("%b8:gpregs = DRV0601 %0, 0, 0\n    %b9:gpregs = DRV0601 %0, 0, 0 {\n      DRV0607\n    }"),
              std::string::npos)
        << Run.Mir;
    EXPECT_EQ(pBlock(Run.Mir, 0).find("DRV0607"), std::string::npos) << Run.Mir;
}

// Each case has a budget of at least one toward the successor in question, so an unchanged
// function shows that the candidate or the instruction was refused, not that the budget was empty.
TEST(DrovaneMachineSink, OnlyDominatedSuccessorsNoDeeperInLoopsAreCandidates)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine();
    ASSERT_NE(TM, nullptr);
    struct Case {
        const char *Name;
        std::string Mir;
    } Cases[] = {
        // Were the loop header a candidate: (0, 3) against (1, 1), all three
        // would go.
        {"a successor in a deeper loop",
         drovane_mir_function("  bb.0:\n    successors: %bb.1\n    liveins: $r1\n    %0:gpregs = COPY $r1\n" +
                              pLines("b", 3, Add) + "  bb.1:\n    successors: %bb.1, %bb.2\n    %f0:gpregs = " + Fma +
                              "\n    DRV0380 %f0, 0, %bb.1, 0, 0\n  bb.2:\n    DRV0302\n")},
        // bb.1 does not dominate bb.2, which bb.0 reaches directly: (0, 3)
        // against (2, 0) would move all three.
        {"a successor the block does not dominate",
         drovane_mir_function("  bb.0:\n    successors: %bb.1, %bb.2\n    liveins: $r1\n    %0:gpregs = COPY $r1\n"
                              "    DRV0380 %0, 0, %bb.2, 0, 0\n  bb.1:\n    successors: %bb.2\n" +
                              pLines("b", 3, Add) + "  bb.2:\n" + pLines("g", 2, Fma) + "    DRV0302\n")},
        // The jump is ADD-only and (0, 1) against (2, 0) gives a budget of
        // one, but control flow stays where it is.
        {"a jump", drovane_mir_function("  bb.0:\n    successors: %bb.1\n    liveins: $r1\n    %0:gpregs = COPY $r1\n"
                                        "    DRV0548 %bb.1, 0, 0\n  bb.1:\n" +
                                        pLines("g", 2, Fma) + "    DRV0302\n")},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The reference is the same text parsed and printed with no pass, so differences between
        // the handwritten and the printed form don't count.
        VexaMirRun Before = vexa_mir_run(*TM, C.Mir, {});
        VexaMirRun Run = vexa_mir_run(*TM, C.Mir, {"drovane-sink"});
        drovane_expect_run(Run, {}, {});
        EXPECT_EQ(Run.Mir, Before.Mir);
    }
}

TEST(DrovaneMachineSink, ReadersMessagesAndMemoryKeepAnInstructionInItsBlock)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine();
    ASSERT_NE(TM, nullptr);
    // bb.0 (1 FMA-only, 9 ADD-only with its branch) against bb.1 (4, 0): a
    // budget of 7, of which only %ok is movable. bb.2, which bb.1 does not
    // dominate, has relatively more ADD work and takes nothing.
    const std::string Mir =
        drovane_mir_function("  bb.0:\n    successors: %bb.1, %bb.2\n    liveins: $r1\n    %0:gpregs = COPY $r1\n"
                             "    %phiin:gpregs = DRV0601 %0, 0, 0\n    %local:gpregs = DRV0601 %0, 0, 0\n"
                             "    %lu:gpregs = DRV0692 %local, 0, %0, 0, 0\n    %far:gpregs = DRV0601 %0, 0, 0\n"
                             "    %msg:gpregs = DRV0572 %0, 0, %0, 0, 0\n    %msg2:gpregs = DRV1419 %0, 0, %0, 0, 0\n"
                             "    %ld:gpregs = DRV1164 %0, 0, %0, 0, 0\n    %rmw:gpregs = DRV1108 %0, 0, %0, 0, 0\n"
                             "    %ok:gpregs = DRV0601 %0, 0, 0\n    DRV0380 %0, 0, %bb.2, 0, 0\n"
                             "  bb.1:\n    successors: %bb.2\n    %x:gpregs = PHI %phiin, %bb.0\n"
                             "    %g0:gpregs = DRV0692 %ok, 0, %0, 0, 0\n" +
                             pLines("h", 3, Fma) + "  bb.2:\n    %y:gpregs = DRV0601 %far, 0, 0\n    DRV0302\n");
    VexaMirRun Run = vexa_mir_run(*TM, Mir, {"drovane-sink"});
    drovane_expect_run(Run, {}, {});
    // PHIs have to come first in a block, so %ok lands behind %x, yet ahead of %g0, which reads
    // it.
    EXPECT_NE(pBlock(Run.Mir, 1).find("%x:gpregs = PHI %phiin, %bb.0\n    %ok:gpregs = DRV0601 %0, 0, 0\n    %g0:"),
              std::string::npos)
        << Run.Mir;
    const std::string B = pBlock(Run.Mir, 0);
    for (const char *Kept :
         {"%phiin:gpregs = DRV0601", "%local:gpregs = DRV0601", "%far:gpregs = DRV0601", "%msg:gpregs = DRV0572",
          "%msg2:gpregs = DRV1419", "%ld:gpregs = DRV1164", "%rmw:gpregs = DRV1108", "DRV0380 %0"})
        EXPECT_NE(B.find(Kept), std::string::npos) << Kept << "\n" << Run.Mir;
    EXPECT_EQ(B.find("%ok:"), std::string::npos) << Run.Mir;
    // The one left is %y, which bb.2 had from the start.
    EXPECT_EQ(drovane_count_text(pBlock(Run.Mir, 2), "DRV0601"), 1u) << Run.Mir;
}

// The checks on virtual registers don't cover these cases, since a physical register can be
// written again later in the block. Below the load, %a would read the loaded value in $r1 instead
// of the incoming one, and in the second case bb.1 would find the ADD result in $r2 instead of the
// loaded value.
TEST(DrovaneMachineSink, PhysicalRegistersKeepAnInstructionInItsBlock)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine();
    ASSERT_NE(TM, nullptr);
    // bb.0 (0, 2) against bb.1 (4, 0): a budget of two. The load after the
    // ADD-only instruction writes the physical register it reads or writes,
    // so moving it below the load would change what it computes or what
    // bb.1 receives.
    struct Case {
        const char *Name;
        std::string Instr;
        std::string Load;
        // The first instruction of bb.1, FMA-only like the three from pLines, which makes up the 4
        // in its count. It reads the result in bb.1, so the place of the reader is no obstacle to
        // the move.
        std::string Reader;
    } Cases[] = {
        {"a physical source", "%a:gpregs = DRV0601 $r1, 0, 0", "$r1 = DRV1164 %0, 0, %0, 0, 0",
         "    %u:gpregs = DRV0692 %a, 0, %0, 0, 0\n"},
        {"a physical destination", "$r2 = DRV0601 %0, 0, 0", "$r2 = DRV1164 %0, 0, %0, 0, 0",
         "    %u:gpregs = DRV0692 $r2, 0, %0, 0, 0\n"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Mir = drovane_mir_function(
            "  bb.0:\n    successors: %bb.1\n    liveins: $r1, $r2\n    %0:gpregs = COPY $r1\n    " + C.Instr +
            "\n    " + C.Load + "\n  bb.1:\n    liveins: $r2\n" + C.Reader + pLines("g", 3, Fma) + "    DRV0302\n");
        VexaMirRun Run = vexa_mir_run(*TM, Mir, {"drovane-sink"});
        drovane_expect_run(Run, {}, {});
        // The two must still be adjacent and in order, which also shows that the load itself did
        // not move.
        EXPECT_NE(pBlock(Run.Mir, 0).find(C.Instr + "\n    " + C.Load), std::string::npos) << Run.Mir;
    }
}

// Both budgets round down to three, so the six ADD-only instructions are shared out evenly. With
// the counts taken after the first move, bb.2 would get only two and %b0 would stay behind in
// bb.0.
TEST(DrovaneMachineSink, ASecondCandidateIsBudgetedWithTheCountsFromBeforeTheFirstMove)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine();
    ASSERT_NE(TM, nullptr);
    // bb.0 (2, 7 with its branch); bb.1 (2, 1 with its jump) takes 12 / 4;
    // bb.2 (2, 0) takes 14 / 4 from the same counts (8 / 4 from B's counts
    // after the first move).
    const std::string Mir =
        drovane_mir_function("  bb.0:\n    successors: %bb.1, %bb.2\n    liveins: $r1\n    %0:gpregs = COPY $r1\n" +
                             pLines("f", 2, Fma) + pLines("b", 6, Add) + "    DRV0380 %0, 0, %bb.2, 0, 0\n" +
                             "  bb.1:\n    successors: %bb.3\n" + pLines("g", 2, Fma) + "    DRV0548 %bb.3, 0, 0\n" +
                             "  bb.2:\n    successors: %bb.3\n" + pLines("h", 2, Fma) + "  bb.3:\n    DRV0302\n");
    VexaMirRun Run = vexa_mir_run(*TM, Mir, {"drovane-sink"});
    drovane_expect_run(Run, {}, {});
    // bb.1 is served first and takes the last three, %b3 to %b5.
    EXPECT_NE(pBlock(Run.Mir, 1)
                  .find("%b3:gpregs = DRV0601 %0, 0, 0\n    %b4:gpregs = DRV0601 %0, 0, 0\n"
                        "    %b5:gpregs = DRV0601 %0, 0, 0\n    %g0:"),
              std::string::npos)
        << Run.Mir;
    // bb.2 takes the last three of what is left, %b0 to %b2, again in their old order.
    EXPECT_NE(pBlock(Run.Mir, 2)
                  .find("%b0:gpregs = DRV0601 %0, 0, 0\n    %b1:gpregs = DRV0601 %0, 0, 0\n"
                        "    %b2:gpregs = DRV0601 %0, 0, 0\n    %h0:"),
              std::string::npos)
        << Run.Mir;
    // The branch, the seventh ADD-only instruction of bb.0, is still there but has another opcode,
    // so the count is 0.
    EXPECT_EQ(drovane_count_text(pBlock(Run.Mir, 0), "DRV0601"), 0u) << Run.Mir;
}

} // namespace
