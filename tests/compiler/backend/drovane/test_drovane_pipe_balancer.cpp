// "drovane-pipe-balancer" on machine functions under the verifier: the
// unit counts and the balancing step, the clean-up step, and each rewrite's
// match and result.

#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/passes/vexa_drovane_pipe_balancer.h"
#include "compiler/backend/drovane/passes/vexa_drovane_pipe_balancer_rewrites.h"
#include "compiler/backend/drovane/vexa_drovane_isa.h"
#include "drovane_fau_records.h"
#include "drovane_machine.h"
#include "drovane_mir_check.h"
#include "tests/support/vexa_mir_driver.h"
#include "tests/support/vexa_option_scope.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Feeds small hand-written machine functions to the pipe balancer, or to one rewrite factory, and
// checks the printed result, the pass's return value and the unit-count deltas. Body lines are
// wrapped by pFunction and handed to pRunStep, which builds the target machine, parses the text
// and runs the caller's step on the function. pBalance runs the whole pass in that step, while
// pMatch asks one factory about the first Drovane instruction and can apply its rewrite. Both
// steps write their answers into a result captured by reference, so its defaults remain if the
// step does not run. Modifier lists are compared as the decimal text of their packed value.
std::string pList(std::initializer_list<unsigned> Ids)
{
    // A modifier list stands in the MIR text as a plain integer operand, so the packed value in
    // decimal serves both as input and as expected output; an operand without modifiers is written
    // as 0.
    return std::to_string(drovane_modlist_make(Ids));
}

// Looks up an id that has no constant used here. The two tests that call it first assert that the
// id can be read back from its family in a list, since a name that resolved to something else
// would leave their cases testing nothing.
unsigned pMod(const char *Name)
{
    return drovane_modifier_by_name(Name, std::strlen(Name));
}

// One block: %0 a 32-bit and %1 a 64-bit value coming in, then the body.
std::string pFunction(const std::string &Body)
{
    // Body is spliced in as it stands, so its lines bring their own indentation and final newline.
    // New registers in a body start at %2, and no terminator is added, which leaves the body's
    // last line as the block's last instruction. The live-ins are declared because the function
    // tracks register liveness and the two copies read them.
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n  bb.0:\n"
           "    liveins: $r1, $d1\n    %0:gpregs = COPY $r1\n    %1:gp64regs = COPY $d1\n" +
           Body + "...\n";
}

// `N` copies of an instruction line, each defining its own register from
// `First` on.
std::string pRepeat(unsigned N, unsigned First, const std::string &Class, const std::string &Rest)
{
    // pRepeat(3, 2, ...) defines %2, %3 and %4, so the next free number is 5. Callers pick First
    // so that the ranges do not overlap, as a second definition of a virtual register would break
    // SSA form.
    std::string Out;
    for (unsigned I = 0; I < N; ++I)
        Out += "    %" + std::to_string(First + I) + ":" + Class + " = " + Rest + "\n";
    return Out;
}

// An aggregate with defaults: {} gives the default GPU without a module record, and {"Gx01", 3}
// sets both members in order.
struct RunSetup {
    // The GPU decides which opcodes survive the unit-class reading. This default lacks 803, which
    // is then switched to 482, so the scaling tests that need 803 to stay choose Gx01.
    const char *Cpu = "Gx02.r0p3";
    // The module record's source language (0: none).
    uint32_t Lang = 0;
};

// Changed is the value runOnMachineFunction returned. It also stays false when the step did not
// run, a case that the Ran check in pRunStep reports.
struct BalanceRun {
    VexaMirRun Run;
    bool Changed = false;
};

// The MIR on a machine of the setup's GPU, its module record made first,
// with Step as the verified step.
VexaMirRun pRunStep(const std::string &Mir, const RunSetup &S, const std::function<void(MachineFunction &)> &Step)
{
    // EXPECT with an explicit return is used here because the ASSERT macros of GoogleTest need a
    // function returning void. An empty result then goes back to the caller, whose own checks fail
    // in turn.
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", S.Cpu);
    EXPECT_NE(TM, nullptr);
    if (TM == nullptr)
        return {};
    // The context ends with this function, so a step must copy out plain values such as opcodes,
    // flags and deltas, and keep no pointer to an instruction.
    vexa::VexaContext Ctx;
    VexaMirHooks Hooks;
    // The record has to exist before the step runs, because the no-NaN rewrite depends on the
    // source language in it. Language 0 leaves the module without a record, which is a case of its
    // own in that test.
    Hooks.Prepare = [&](Module &M) {
        if (S.Lang != 0)
            drovane_test_module_record(M, S.Lang);
    };
    Hooks.Step = Step;
    // The pass list is empty, so the step is what changes the function between parsing and
    // printing.
    VexaMirRun Run = vexa_mir_run(Ctx, *TM, Mir, {}, Hooks);
    EXPECT_TRUE(Run.Ran) << Run.Errors;
    return Run;
}

// The pass run directly (its answer kept) in the verified step.
BalanceRun pBalance(const std::string &Mir, const RunSetup &S = {})
{
    // The step writes Changed while pRunStep is still running, and the assignment afterwards fills
    // only the Run member, so the flag is kept.
    BalanceRun Out;
    Out.Run = pRunStep(Mir, S, [&](MachineFunction &MF) {
        DrovanePipeBalancer P;
        Out.Changed = P.runOnMachineFunction(MF);
    });
    return Out;
}

// What one factory answers for the first Drovane instruction of the body,
// and what its rewrite's apply gives.
struct MatchRun {
    VexaMirRun Run;
    bool Matched = false;
    bool MovesToAdd = false;
    // The meaning depends on the rewrite. An immediate-operand rewrite gives the new opcode and
    // its packed trailing list, an opcode swap or no-NaN compare gives the new opcode in First,
    // and a doubling or power-of-two scaling gives source roles: 3 for the first source, 4 for the
    // second.
    uint32_t First = 0, Second = 0;
    // Filled in for a doubling alone; other rewrites leave it false.
    bool Negate = false;
    // Packed FMA and ADD count changes. Zero means either that Apply was not asked for or that the
    // rewrite reported no change, so a test that checks for zero must pass Apply.
    uint64_t Deltas = 0;
};

// Calls a factory without the pass around it, so unit counts and factory order play no part. The
// body should begin with the instruction under test, since the search ends at the first Drovane
// instruction whether or not it matches.
MatchRun pMatch(DrovanePipeRewriteFactory Factory, const std::string &Body, bool Apply = false, const RunSetup &S = {})
{
    MatchRun Out;
    Out.Run = pRunStep(pFunction(Body), S, [&](MachineFunction &MF) {
        for (MachineInstr &MI : MF.front()) {
            // Steps over the generic copies that pFunction puts in front of the body.
            if (!drovane_is_instruction_opcode(MI.getOpcode()))
                continue;
            std::unique_ptr<DrovanePipeRewrite> R = Factory(MI);
            if (R == nullptr)
                return;
            Out.Matched = true;
            EXPECT_EQ(&R->instr(), &MI);
            // The answers are read before apply, which replaces the instruction the rewrite was
            // made from.
            Out.MovesToAdd = R->movesToAddUnit();
            Out.First = R->first();
            Out.Second = R->second();
            if (auto *D = dynamic_cast<DrovaneDoublingRewrite *>(R.get()))
                Out.Negate = D->negate();
            if (Apply)
                Out.Deltas = R->apply();
            // Leaving at once matters after apply: the instruction the loop stands on may be gone,
            // and stepping on from it would not be valid.
            return;
        }
    });
    return Out;
}

// An FMA-bound instruction (first slot, no alternative in the tables)
// that no rewrite takes.
const std::string FmaFiller = "DRV1000 %0, 0, %0, 0, 0";
// An ADD-bound one.
const std::string AddFiller = "DRV0488 %0, 0, %0, 0, 0";

TEST(DrovanePipeBalancer, UnitBindingFollowsTheCachedClass)
{
    struct Case {
        const char *Name;
        std::string Line;
        DrovanePipeBinding Binding;
        unsigned Opcode; // afterwards
    } Cases[] = {
        {"FMA slot without alternative", "%2:gpregs = " + FmaFiller, DROVANE_PIPE_FMA, Drovane::DRV1000},
        {"ADD slot", "%2:gpregs = " + AddFiller, DROVANE_PIPE_ADD, Drovane::DRV0488},
        {"FMA slot with an ADD-unit alternative", "%2:gpregs = DRV0781 %0, 0, %0, 0, 0", DROVANE_PIPE_EITHER,
         Drovane::DRV0781},
        // Gx02 lacks 803: the unit class reading switches it at once.
        {"an FMA opcode the GPU lacks", "%2:gpregs = DRV0803 %0, 0, %0, 0, 0", DROVANE_PIPE_ADD, Drovane::DRV0482},
        {"a generic copy", "%2:gpregs = COPY %0", DROVANE_PIPE_EITHER, TargetOpcode::COPY},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Two cases expect this same initial value, so for them the opcode, which starts at 0, is
        // what shows that the step ran.
        DrovanePipeBinding Got = DROVANE_PIPE_EITHER;
        unsigned Opcode = 0;
        pRunStep(pFunction("    " + C.Line + "\n"), {}, [&](MachineFunction &MF) {
            // pFunction adds nothing after the body, so the last instruction is the case's own
            // line.
            MachineInstr &MI = *std::prev(MF.front().end());
            Got = drovane_pipe_binding(MI, MF.getSubtarget());
            // Read after the binding, because asking for the binding can itself rename the
            // instruction: 803 goes in and 482 comes out.
            Opcode = MI.getOpcode();
        });
        EXPECT_EQ(Got, C.Binding);
        EXPECT_EQ(Opcode, C.Opcode);
    }
}

TEST(DrovanePipeBalancer, FactoryListsAreFixedAndOrdered)
{
    // The order is part of the contract: the doubling is offered before the immediate operand, and
    // the power-of-two scaling before the opcode swap and the no-NaN compare. The sizes are
    // asserted first so that the indexing below stays in range.
    ArrayRef<DrovanePipeRewriteFactory> Balancing = drovane_pipe_balancing_factories();
    ASSERT_EQ(Balancing.size(), 2u);
    EXPECT_EQ(Balancing[0], &drovane_match_doubling);
    EXPECT_EQ(Balancing[1], &drovane_match_imm_operand);
    ArrayRef<DrovanePipeRewriteFactory> Cleanup = drovane_pipe_cleanup_factories();
    ASSERT_EQ(Cleanup.size(), 3u);
    EXPECT_EQ(Cleanup[0], &drovane_match_power_of_two);
    EXPECT_EQ(Cleanup[1], &drovane_match_opcode_swap);
    EXPECT_EQ(Cleanup[2], &drovane_match_no_nan);
    // The same lists on every call.
    EXPECT_EQ(drovane_pipe_balancing_factories().data(), Balancing.data());
    EXPECT_EQ(drovane_pipe_cleanup_factories().data(), Cleanup.data());
    // The FMA change sits in the low 32 bits and the ADD change in the high 32. For -1 and 2 that
    // is FFFFFFFF below 00000002, and reading the low half back must restore the sign.
    EXPECT_EQ(drovane_pipe_deltas(-1, 2), 0x00000002FFFFFFFFull);
    EXPECT_EQ(drovane_pipe_fma_delta(drovane_pipe_deltas(-1, 2)), -1);
    EXPECT_EQ(drovane_pipe_add_delta(drovane_pipe_deltas(-1, 2)), 2);
}

// FMA-bound 10, ADD-bound 7, three doubling candidates (781 has an
// alternative in the tables, so they are not counted): the first brings
// the counts to 9 and 9, the others stay.
TEST(DrovanePipeBalancer, BalancingStopsWhenTheCountsMeet)
{
    const std::string Doubling = "contract DRV0781 %0, 0, float 2.000000e+00, 0, 0";
    // The registers run from %2 to %4 for the candidates, %5 to %14 for the FMA fillers and %15 to
    // %21 for the ADD fillers, so the register the rewrite creates is %22. With its deltas of -1
    // and 2, the first doubling takes 10 and 7 to 9 and 9.
    const std::string Body =
        pRepeat(3, 2, "gpregs", Doubling) + pRepeat(10, 5, "gpregs", FmaFiller) + pRepeat(7, 15, "gpregs", AddFiller);
    BalanceRun R = pBalance(pFunction(Body));
    // The generated rows give 762 64-bit operands where the rewrite writes
    // 32-bit registers: the verifier reports that, once.
    drovane_expect_run(R.Run,
                       {"%22:gpregs = DRV0762 %0, 0, %0, 0, 0", "%2:gpregs = DRV0762 %22, 0, 0, 0, 0",
                        "%3:gpregs = contract DRV0781", "%4:gpregs = contract DRV0781"},
                       {"%2:gpregs = contract DRV0781", "contract DRV0762"}, 1);
    EXPECT_TRUE(R.Changed);

    // Without the ADD-bound instructions (10 against 0) all three go.
    BalanceRun All = pBalance(pFunction(pRepeat(3, 2, "gpregs", Doubling) + pRepeat(10, 5, "gpregs", FmaFiller)));
    // The counts go 10/0, 9/2, 8/4 and 7/6, so the ADD unit still has less work before each of the
    // three rewrites. The expected number of verifier failures is 1 here too, although three
    // doublings were rewritten.
    drovane_expect_run(All.Run, {"%2:gpregs = DRV0762", "%3:gpregs = DRV0762", "%4:gpregs = DRV0762"}, {"DRV0781"}, 1);
    EXPECT_TRUE(All.Changed);
}

// A bundle counts once, as its head: the two ADD-bound instructions inside
// do not outweigh the FMA-bound candidate.
TEST(DrovanePipeBalancer, ABundleCountsAsItsHead)
{
    // Counted one by one, the bundle's members would give two ADD-bound instructions against the
    // single FMA-bound 1028, and nothing would move. The copy to $r2 is needed because a shift
    // whose result is unused is no candidate.
    const std::string Body = "    BUNDLE {\n      %2:gpregs = " + AddFiller + "\n      %3:gpregs = " + AddFiller +
                             "\n    }\n    %4:gpregs = DRV1028 %0, 0, 983055, 0, 0\n    $r2 = COPY %4\n";
    BalanceRun R = pBalance(pFunction(Body));
    drovane_expect_run(R.Run, {"BUNDLE", "%4:gpregs = DRV0527 %0, 0, 0, 0, " + pList({DROVANE_MOD_LT})}, {"DRV1028"});
    EXPECT_TRUE(R.Changed);
}

TEST(DrovanePipeBalancer, EvenOrAddHeavyBlocksOnlyGetTheCleanup)
{
    // 781 can go to either unit and is not counted, which leaves 603 as the one FMA-bound
    // instruction. One ADD filler therefore makes the counts equal and two tip them towards the
    // ADD unit.
    const std::string Doubling = "    %2:gpregs = contract DRV0781 %0, 0, float 2.000000e+00, 0, 0\n";
    const std::string Swap = "    %3:gpregs = DRV0603 %0, 0, %0, 0, 0\n";
    struct Case {
        const char *Name;
        unsigned AddBound;
    } Cases[] = {{"equal counts", 1}, {"more ADD-bound work", 2}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        BalanceRun R = pBalance(pFunction(Doubling + Swap + pRepeat(C.AddBound, 10, "gpregs", AddFiller)));
        // The doubling stays because balancing needs the ADD unit to have less work, while the
        // swap of 603 to 1528 belongs to the clean-up, which does not depend on the counts.
        drovane_expect_run(R.Run, {"%2:gpregs = contract DRV0781", "%3:gpregs = DRV1528 %0, 0, %0, 0, 0"},
                           {"DRV0762", "DRV0603"});
        EXPECT_FALSE(R.Changed);
    }
}

TEST(DrovanePipeBalancer, OptionOffLeavesTheFunction)
{
    const std::string Mir = pFunction("    %2:gpregs = contract DRV0781 %0, 0, float 2.000000e+00, 0, 0\n"
                                      "    %3:gpregs = DRV0603 %0, 0, %0, 0, 0\n" +
                                      pRepeat(2, 4, "gpregs", FmaFiller));
    // Run with the option still on, to show that this body gives the pass something to rewrite.
    // Without that, an unchanged result below would prove nothing, so this run has to come before
    // the option is turned off.
    BalanceRun Before = pBalance(Mir);
    ASSERT_TRUE(Before.Changed);
    VexaOptionScope<bool> Off("pipe-balancer", false);
    BalanceRun R = pBalance(Mir);
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    VexaMirRun Untouched = vexa_mir_run(*TM, Mir, {});
    ASSERT_TRUE(R.Run.Ran) << R.Run.Errors;
    // The comparison is with the output of a run without passes, not with the input text, because
    // printing reformats the MIR. Equal text also shows that the clean-up was skipped, as 603
    // would otherwise have become 1528.
    EXPECT_EQ(R.Run.Mir, Untouched.Mir);
    EXPECT_FALSE(R.Changed);
}

TEST(DrovanePipeBalancer, RegisteredUnderItsArgument)
{
    // Here the pass is found by its registered name instead of being called directly. The body
    // holds one clean-up candidate and one balancing candidate, with two FMA fillers to keep the
    // ADD unit behind, so both steps must show in the output.
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    drovane_expect_mir(*TM,
                       pFunction("    %2:gpregs = DRV0603 %0, 0, %0, 0, 0\n"
                                 "    %3:gpregs = DRV1028 %0, 0, 983055, 0, 0\n    $r2 = COPY %3\n" +
                                 pRepeat(2, 4, "gpregs", FmaFiller)),
                       {"drovane-pipe-balancer"},
                       {"%2:gpregs = DRV1528 %0, 0, %0, 0, 0", "%3:gpregs = DRV0527 %0, 0, 0, 0, " + pList({106})},
                       {"DRV0603", "DRV1028"});
}

TEST(DrovanePipeBalancer, ImmOperandMatches)
{
    const std::string LtM1 = pList({DROVANE_MOD_LT, DROVANE_MOD_M1});
    const std::string Lt = pList({DROVANE_MOD_LT});
    // The amounts are per lane: 983055 is 0x000F000F, 15 in both 16-bit lanes; 117901063 is
    // 0x07070707, 7 in all four bytes; 65537 and 16843009 hold a 1 in each lane. A shift by the
    // lane width minus one expects the lt list, with m1 added for 707, 709 and 710, and a shift by
    // one expects an empty list. A row matches only the amount of its own lane width, so 983055 on
    // 1026 is refused.
    struct Case {
        const char *Name;
        std::string Body;
        unsigned NewOpcode; // 0: no match
        std::string List;
    } Cases[] = {
        {"707 31", "    %2:gp64regs = DRV0707 %1, 0, 31, 0, 0\n    $d2 = COPY %2\n", Drovane::DRV0522, LtM1},
        {"709 lanes of 16", "    %2:gp64regs = DRV0709 %1, 0, 983055, 0, 0\n    $d2 = COPY %2\n", Drovane::DRV0527,
         LtM1},
        {"710 lanes of 8", "    %2:gpregs = DRV0710 %0, 0, 117901063, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0530,
         LtM1},
        {"1026 31", "    %2:gpregs = DRV1026 %0, 0, 31, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0522, Lt},
        {"1028 lanes of 16", "    %2:gpregs = DRV1028 %0, 0, 983055, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0527, Lt},
        {"1029 lanes of 8", "    %2:gpregs = DRV1029 %0, 0, 117901063, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0530,
         Lt},
        {"707 1", "    %2:gp64regs = DRV0707 %1, 0, 1, 0, 0\n    $d2 = COPY %2\n", Drovane::DRV0483, "0"},
        {"709 1", "    %2:gp64regs = DRV0709 %1, 0, 65537, 0, 0\n    $d2 = COPY %2\n", Drovane::DRV0487, "0"},
        {"710 1", "    %2:gpregs = DRV0710 %0, 0, 16843009, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0489, "0"},
        {"1026 1", "    %2:gpregs = DRV1026 %0, 0, 1, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0485, "0"},
        {"1028 1", "    %2:gpregs = DRV1028 %0, 0, 65537, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0488, "0"},
        {"1029 1", "    %2:gpregs = DRV1029 %0, 0, 16843009, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0490, "0"},
        {"an unused result", "    %2:gp64regs = DRV0707 %1, 0, 31, 0, 0\n", 0, ""},
        {"another immediate", "    %2:gpregs = DRV1026 %0, 0, 5, 0, 0\n    $r2 = COPY %2\n", 0, ""},
        {"another opcode's immediate", "    %2:gpregs = DRV1026 %0, 0, 983055, 0, 0\n    $r2 = COPY %2\n", 0, ""},
        {"a register amount", "    %2:gpregs = DRV1026 %0, 0, %0, 0, 0\n    $r2 = COPY %2\n", 0, ""},
        {"the immediate first", "    %2:gpregs = DRV1026 31, 0, %0, 0, 0\n    $r2 = COPY %2\n", 0, ""},
        {"another opcode", "    %2:gpregs = DRV1027 %0, 0, 31, 0, 0\n    $r2 = COPY %2\n", 0, ""},
        {"a modified source",
         "    %2:gpregs = DRV1026 %0, " + pList({DROVANE_MOD_H1}) + ", 31, 0, 0\n    $r2 = COPY %2\n", 0, ""},
        {"a trailing list", "    %2:gpregs = DRV1026 %0, 0, 31, 0, " + Lt + "\n    $r2 = COPY %2\n", 0, ""},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        MatchRun R = pMatch(drovane_match_imm_operand, C.Body);
        EXPECT_EQ(R.Matched, C.NewOpcode != 0);
        // On a mismatch the remaining fields hold defaults, and checking them would only add noise
        // to the failure already reported.
        if (!R.Matched || C.NewOpcode == 0)
            continue;
        EXPECT_TRUE(R.MovesToAdd);
        EXPECT_EQ(R.First, C.NewOpcode);
        // Second is the packed trailing list here, so it is turned into decimal text to compare
        // with what pList gave.
        EXPECT_EQ(std::to_string(R.Second), C.List);
    }
}

TEST(DrovanePipeBalancer, ImmOperandRewritesWhileTheAddUnitLags)
{
    // FMA-bound 5 (1028 and 1029 have no alternative in the tables): the two
    // used candidates move (5/0, 4/1, 3/2); the unused one is no candidate.
    const std::string Body = pRepeat(3, 2, "gpregs", FmaFiller) + "    %5:gpregs = DRV1028 %0, 0, 983055, 0, 0\n"
                                                                  "    %6:gpregs = DRV1029 %0, 0, 16843009, 0, 0\n"
                                                                  "    %7:gp64regs = DRV0707 %1, 0, 31, 0, 0\n"
                                                                  "    $r2 = COPY %5\n    $r3 = COPY %6\n";
    BalanceRun R = pBalance(pFunction(Body));
    // At 3 against 2 the ADD unit would still take more work, so 707 stays because its result is
    // unused and not because the counts have met.
    drovane_expect_run(R.Run,
                       {"%5:gpregs = DRV0527 %0, 0, 0, 0, " + pList({DROVANE_MOD_LT}),
                        "%6:gpregs = DRV0490 %0, 0, 0, 0, 0\n", "%7:gp64regs = DRV0707 %1, 0, 31, 0, 0"},
                       {"DRV1028", "DRV1029"});
    EXPECT_TRUE(R.Changed);
}

TEST(DrovanePipeBalancer, DoublingMatches)
{
    const std::string H1 = pList({DROVANE_MOD_H1});
    // For 783 the constant is a pair of halves: 1073758208 is 0x40004000, twice 2.0, and
    // 3221274624 is 0xC000C000, twice -2.0. The halves must agree, so 0x4000C000 is refused, and
    // so is 0x40000000, which is 2.0 as a single-precision value but 2.0 and 0 as halves. The
    // contract flag is required, and a modifier on the constant rules the match out, while one on
    // the other source does not.
    struct Case {
        const char *Name;
        std::string Line;
        bool Matched;
        // The role of the source that is doubled, not of the constant: 3 for x * 2.0 and 4 for
        // -2.0 * x.
        uint32_t MulRole;
        // Taken from the sign of the constant; the rewrite carries it as a negation.
        bool Negate;
    } Cases[] = {
        {"x * 2.0", "contract DRV0781 %0, 0, float 2.000000e+00, 0, 0", true, 3, false},
        {"-2.0 * x", "contract DRV0781 float -2.000000e+00, 0, %0, " + H1 + ", 0", true, 4, true},
        {"a half-precision 2.0", "contract DRV0781 %0, 0, half 0xH4000, 0, 0", true, 3, false},
        {"two halves of 2.0", "contract DRV0783 %0, 0, 1073758208, 0, 0", true, 3, false},
        {"two halves of -2.0", "contract DRV0783 %0, 0, 3221274624, 0, 0", true, 3, true},
        {"2.0 and -2.0", "contract DRV0783 %0, 0, 1073790976, 0, 0", false, 0, false},
        {"a single-precision 2.0 pattern", "contract DRV0783 %0, 0, 1073741824, 0, 0", false, 0, false},
        {"2.5", "contract DRV0781 %0, 0, float 2.500000e+00, 0, 0", false, 0, false},
        {"no contract flag", "DRV0781 %0, 0, float 2.000000e+00, 0, 0", false, 0, false},
        {"no constant", "contract DRV0781 %0, 0, %0, 0, 0", false, 0, false},
        {"a modified constant", "contract DRV0781 %0, 0, float 2.000000e+00, " + H1 + ", 0", false, 0, false},
        {"another opcode", "contract DRV0803 %0, 0, float 2.000000e+00, 0, 0", false, 0, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        MatchRun R = pMatch(drovane_match_doubling, "    %2:gpregs = " + C.Line + "\n");
        EXPECT_EQ(R.Matched, C.Matched);
        if (!R.Matched || !C.Matched)
            continue;
        EXPECT_TRUE(R.MovesToAdd);
        EXPECT_EQ(R.First, C.MulRole);
        EXPECT_EQ(R.Second, 5u);
        EXPECT_EQ(R.Negate, C.Negate);
    }
}

TEST(DrovanePipeBalancer, DoublingAddsTheSourceToItself)
{
    const std::string H1 = pList({DROVANE_MOD_H1});
    const std::string Trailing = pList({DROVANE_MOD_LT});
    // -2.0 * x becomes %3 = x + x and then %2 = -%3 + 0. The source's h1 list goes on both
    // operands of the first sum, the negation on %3 in the second, and the trailing list on the
    // second sum alone, since that one writes the final result.
    MatchRun R = pMatch(drovane_match_doubling,
                        "    %2:gpregs = nnan contract DRV0781 float -2.000000e+00, 0, %0, " + H1 + ", " + Trailing +
                            "\n    $r2 = COPY %2\n",
                        true);
    ASSERT_TRUE(R.Matched);
    // One FMA-bound instruction leaves and two ADD-bound sums arrive.
    EXPECT_EQ(R.Deltas, drovane_pipe_deltas(-1, 2));
    // The two-source form has no added source: zero is added. The flags go.
    drovane_expect_run(R.Run,
                       {"%3:gpregs = DRV0762 %0, " + H1 + ", %0, " + H1 + ", 0\n",
                        "%2:gpregs = DRV0762 %3, " + pList({DROVANE_MOD_NEG}) + ", 0, 0, " + Trailing + "\n"},
                       {"DRV0781", "nnan", "contract"}, 1);
    // %3 has to be defined before the second sum reads it. If the first text is missing, find
    // gives npos, which is less than nothing, so the check fails in that case too.
    size_t First = R.Run.Mir.find("%3:gpregs = DRV0762");
    EXPECT_LT(First, R.Run.Mir.find("%2:gpregs = DRV0762"));
}

TEST(DrovanePipeBalancer, OpcodeSwap)
{
    // The swap keeps the operands and changes the opcode, and a modifier list in any of the three
    // list positions prevents it.
    struct Case {
        const char *Name;
        std::string Line;
        std::string Expected; // empty: stays
    } Cases[] = {
        {"603", "%2:gpregs = DRV0603 %0, 0, 7, 0, 0", "%2:gpregs = DRV1528 %0, 0, 7, 0, 0"},
        {"605", "%2:gpregs = DRV0605 %0, 0, %0, 0, 0", "%2:gpregs = DRV1529 %0, 0, %0, 0, 0"},
        {"a source list", "%2:gpregs = DRV0603 %0, " + pList({DROVANE_MOD_H1}) + ", 7, 0, 0", ""},
        {"a second source list", "%2:gpregs = DRV0603 %0, 0, 7, " + pList({DROVANE_MOD_H1}) + ", 0", ""},
        {"a trailing list", "%2:gpregs = DRV0605 %0, 0, %0, 0, " + pList({DROVANE_MOD_LT}), ""},
        {"another opcode", "%2:gpregs = DRV0604 %0, 0, %0, 0, 0", ""},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        BalanceRun R = pBalance(pFunction("    " + C.Line + "\n"));
        // A case without expected text must still show its own input line.
        drovane_expect_run(R.Run, {C.Expected.empty() ? C.Line : C.Expected}, {});
        // Clean-up alone is no change.
        EXPECT_FALSE(R.Changed);
    }
    // The pass cannot show the reported deltas, so the rewrite is applied directly. It says that
    // it moves work to the ADD unit, yet reports a change of zero.
    MatchRun M = pMatch(drovane_match_opcode_swap, "    %2:gpregs = nnan DRV0603 %0, 0, 7, 0, 0\n", true);
    ASSERT_TRUE(M.Matched);
    EXPECT_TRUE(M.MovesToAdd);
    EXPECT_EQ(M.First, unsigned(Drovane::DRV1528));
    EXPECT_EQ(M.Deltas, 0u);
    // The flags are not carried over.
    drovane_expect_run(M.Run, {"%2:gpregs = DRV1528 %0, 0, 7, 0, 0"}, {"nnan"});
}

TEST(DrovanePipeBalancer, NoNaNComparisons)
{
    const std::string NaNSuppress = pList({pMod("nan_suppress")});
    // Confirms that the name resolves to a modifier of family 97; otherwise the case that drops
    // the list could pass or fail for the wrong reason.
    ASSERT_EQ(drovane_modlist_get(drovane_modlist_make({pMod("nan_suppress")}), 97), pMod("nan_suppress"));
    const RunSetup OpenCL{"Gx02.r0p3", 3};
    // A 450 becomes 1525 when it carries nnan itself or when both of its sources are known not to
    // be NaN. In the second case the new compare gains the nnan flag, as in the case that combines
    // a no-NaN result with 1.0. Source languages 3 and 5 allow the rewrite, while 2 and a missing
    // record do not. An integer constant does not count as a number here, even though its bits
    // might form one.
    struct Case {
        const char *Name;
        std::string Body;
        RunSetup S;
        std::string Expected; // empty: the 450 stays
    } Cases[] = {
        {"a no-NaN compare", "    %2:gpregs = nnan DRV0450 %0, 0, %0, 0, 0\n", OpenCL,
         "%2:gpregs = nnan DRV1525 %0, 0, %0, 0, 0\n"},
        {"source language 5",
         "    %2:gpregs = nnan DRV0450 %0, 0, %0, 0, 0\n",
         {"Gx02.r0p3", 5},
         "%2:gpregs = nnan DRV1525 %0, 0, %0, 0, 0\n"},
        {"sources never NaN: a no-NaN result and a number, the flags kept",
         "    %2:gpregs = nnan DRV0803 %0, 0, %0, 0, 0\n    %3:gpregs = contract DRV0450 %2, 0, float "
         "1.000000e+00, 0, 0\n",
         OpenCL, "%3:gpregs = nnan contract DRV1525 %2, 0, float 1.000000e+00, 0, 0\n"},
        {"a NaN-suppressing compare loses the list", "    %2:gpregs = nnan DRV0450 %0, 0, %0, 0, " + NaNSuppress + "\n",
         OpenCL, "%2:gpregs = nnan DRV1525 %0, 0, %0, 0, 0\n"},
        {"a source that may be NaN",
         "    %2:gpregs = DRV0803 %0, 0, %0, 0, 0\n    %3:gpregs = DRV0450 %2, 0, %2, 0, 0\n", OpenCL, ""},
        {"a NaN constant",
         "    %2:gpregs = nnan DRV0803 %0, 0, %0, 0, 0\n    %3:gpregs = DRV0450 %2, 0, float "
         "0x7FF8000000000000, 0, 0\n",
         OpenCL, ""},
        {"an integer constant",
         "    %2:gpregs = nnan DRV0803 %0, 0, %0, 0, 0\n    %3:gpregs = DRV0450 %2, 0, 5, 0, 0\n", OpenCL, ""},
        {"a live-in source", "    %2:gpregs = DRV0450 %0, 0, %0, 0, 0\n", OpenCL, ""},
        {"a modified source", "    %2:gpregs = nnan DRV0450 %0, " + pList({DROVANE_MOD_H1}) + ", %0, 0, 0\n", OpenCL,
         ""},
        {"another trailing modifier", "    %2:gpregs = nnan DRV0450 %0, 0, %0, 0, " + pList({DROVANE_MOD_LT}) + "\n",
         OpenCL, ""},
        {"a shader", "    %2:gpregs = nnan DRV0450 %0, 0, %0, 0, 0\n", {"Gx02.r0p3", 2}, ""},
        {"no module record", "    %2:gpregs = nnan DRV0450 %0, 0, %0, 0, 0\n", {"Gx02.r0p3", 0}, ""},
        {"a GPU with every comparison on the FMA unit",
         "    %2:gpregs = nnan DRV0450 %0, 0, %0, 0, 0\n",
         {"Gx01", 3},
         ""},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        BalanceRun R = pBalance(pFunction(C.Body), C.S);
        // A refused case must keep its 450 and show no 1525, so a partial rewrite would be noticed
        // as well.
        if (C.Expected.empty())
            drovane_expect_run(R.Run, {"DRV0450"}, {"DRV1525"});
        else
            drovane_expect_run(R.Run, {C.Expected}, {"DRV0450"});
        EXPECT_FALSE(R.Changed);
    }

    // 445 on such a GPU stays too; the description of 1524 takes four
    // sources, so 448 is not given a two-source 1524.
    BalanceRun Wide = pBalance(pFunction("    %2:gp64regs = nnan DRV0445 %1, 0, %1, 0, 0\n"), {"Gx01", 3});
    drovane_expect_run(Wide.Run, {"nnan DRV0445"}, {"DRV1522"});
    BalanceRun Four = pBalance(pFunction("    %2:gpregs = nnan DRV0448 %0, 0, %0, 0, 0\n"), OpenCL);
    drovane_expect_run(Four.Run, {"nnan DRV0448"}, {"DRV1524"});

    // Unlike the opcode swap, this rewrite does not claim to move work to the ADD unit; both
    // report a change of zero.
    MatchRun M = pMatch(drovane_match_no_nan, "    %2:gpregs = nnan DRV0450 %0, 0, %0, 0, 0\n", true, OpenCL);
    ASSERT_TRUE(M.Matched);
    EXPECT_FALSE(M.MovesToAdd);
    EXPECT_EQ(M.First, unsigned(Drovane::DRV1525));
    EXPECT_EQ(M.Deltas, 0u);
}

TEST(DrovanePipeBalancer, PowerOfTwoScaling)
{
    const unsigned Clamp = pMod("clamp_0_1");
    // Confirms that the clamp is found in family 27, so that the clamp case really puts a clamp in
    // the list.
    ASSERT_EQ(drovane_modlist_get(drovane_modlist_make({Clamp}), 27), Clamp);
    const std::string Lt = pList({DROVANE_MOD_LT});
    // The constant ends up as single-precision bits in the second source, wherever it stood
    // before: 0.5 is 0x3F000000, or 1056964608, and a half-precision 0.5 is widened to the same
    // bits. The pattern 4194304 is 0x00400000, a power of two in value but a denormal, and is
    // refused. For 805 both halves are checked: 1006649344 is 0x3C004000, 1.0 and 2.0, whereas
    // 1107312640 is 0x42004000, whose high half is 3.0.
    struct Case {
        const char *Name;
        std::string Line;
        std::string Expected; // empty: stays
    } Cases[] = {
        {"0.5", "%2:gpregs = DRV0803 %0, 0, float 5.000000e-01, 0, 0", "%2:gpregs = DRV1526 %0, 0, 1056964608, 0, 0"},
        {"the constant first", "%2:gpregs = DRV0803 float 5.000000e-01, 0, %0, 0, 0",
         "%2:gpregs = DRV1526 %0, 0, 1056964608, 0, 0"},
        {"a half-precision 0.5 as single-precision bits", "%2:gpregs = DRV0803 %0, 0, half 0xH3800, 0, 0",
         "%2:gpregs = DRV1526 %0, 0, 1056964608, 0, 0"},
        {"an integer 4.0 pattern, unchanged", "%2:gpregs = DRV0803 %0, 0, 1082130432, 0, 0",
         "%2:gpregs = DRV1526 %0, 0, 1082130432, 0, 0"},
        {"the flags and the trailing list kept", "%2:gpregs = nnan DRV0803 %0, 0, float 8.000000e+00, 0, " + Lt,
         "%2:gpregs = nnan DRV1526 %0, 0, 1090519040, 0, " + Lt},
        {"805 with 2.0 and 1.0", "%2:gpregs = DRV0805 %0, 0, 1006649344, 0, 0",
         "%2:gpregs = DRV1527 %0, 0, 1006649344, 0, 0"},
        {"-4.0", "%2:gpregs = DRV0803 %0, 0, float -4.000000e+00, 0, 0", ""},
        {"0", "%2:gpregs = DRV0803 %0, 0, float 0.000000e+00, 0, 0", ""},
        {"3.0", "%2:gpregs = DRV0803 %0, 0, float 3.000000e+00, 0, 0", ""},
        {"a denormal pattern", "%2:gpregs = DRV0803 %0, 0, 4194304, 0, 0", ""},
        {"infinity", "%2:gpregs = DRV0803 %0, 0, 2139095040, 0, 0", ""},
        {"a modified source", "%2:gpregs = DRV0803 %0, " + pList({DROVANE_MOD_H1}) + ", float 5.000000e-01, 0, 0", ""},
        {"a clamp", "%2:gpregs = DRV0803 %0, 0, float 5.000000e-01, 0, " + pList({Clamp}), ""},
        {"805 with 3.0 in the high half", "%2:gpregs = DRV0805 %0, 0, 1107312640, 0, 0", ""},
        {"805 with a floating-point constant", "%2:gpregs = DRV0805 %0, 0, float 2.000000e+00, 0, 0", ""},
        {"no constant", "%2:gpregs = DRV0803 %0, 0, %0, 0, 0", ""},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each GPU of the tables lacks one of the two, which the unit class
        // reading would switch to its alternative first.
        const RunSetup S{C.Line.find("DRV0805") != std::string::npos ? "Gx02.r0p3" : "Gx01", 0};
        BalanceRun R = pBalance(pFunction("    " + C.Line + "\n"), S);
        // A refused case must keep its line exactly and show neither scaling opcode; an accepted
        // one must leave neither multiply behind.
        if (C.Expected.empty())
            drovane_expect_run(R.Run, {C.Line}, {"DRV1526", "DRV1527"});
        else
            drovane_expect_run(R.Run, {C.Expected}, {"DRV0803", "DRV0805"});
        EXPECT_FALSE(R.Changed);
    }
    // With the constant first, the value's role is 4 and the constant's is 3. The factory is
    // called directly, so no unit-class reading comes before it to switch 803 on the default GPU.
    MatchRun M = pMatch(drovane_match_power_of_two, "    %2:gpregs = DRV0803 float 5.000000e-01, 0, %0, 0, 0\n", true);
    ASSERT_TRUE(M.Matched);
    EXPECT_TRUE(M.MovesToAdd);
    EXPECT_EQ(M.First, 4u);
    EXPECT_EQ(M.Second, 3u);
    // One instruction replaces one: the FMA count drops by one and the ADD count rises by one,
    // where a doubling adds two.
    EXPECT_EQ(M.Deltas, drovane_pipe_deltas(-1, 1));
}

TEST(DrovanePipeBalancer, ImmOperandApplyGivesItsDeltas)
{
    MatchRun M =
        pMatch(drovane_match_imm_operand, "    %2:gpregs = nnan DRV1026 %0, 0, 31, 0, 0\n    $r2 = COPY %2\n", true);
    ASSERT_TRUE(M.Matched);
    // The shift becomes a single compare with 0, so the exchange is one for one, and the nnan flag
    // of the old instruction is not carried over.
    EXPECT_EQ(M.Deltas, drovane_pipe_deltas(-1, 1));
    drovane_expect_run(M.Run, {"%2:gpregs = DRV0522 %0, 0, 0, 0, " + pList({DROVANE_MOD_LT}) + "\n"},
                       {"DRV1026", "nnan"});
}

} // namespace
