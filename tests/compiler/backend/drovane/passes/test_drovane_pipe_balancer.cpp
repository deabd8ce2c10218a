// "drovane-pipe-balancer" on machine functions under the verifier: the
// unit counts and the balancing step, the clean-up step, and each rewrite's
// match and result.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/passes/vexa_drovane_pipe_balancer.h"
#include "compiler/backend/drovane/passes/vexa_drovane_pipe_balancer_rewrites.h"
#include "compiler/backend/drovane/passes/vexa_drovane_pipe_counts.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "tests/compiler/backend/drovane/drovane_fau_records.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/support/vexa_mir_driver.h"
#include "tests/support/vexa_option_scope.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Gives a modifier list as the decimal text of the immediate operand that stands for it in MIR. An
// instruction without modifiers has 0 in that place, which is why plain forms are written with
// literal zeros.
std::string pList(std::initializer_list<unsigned> Ids)
{
    return std::to_string(drovane_modlist_make(Ids));
}

// The length is passed without the terminating zero. Tests that build on a name first assert that
// the modifier can be read back from a list made of it.
unsigned pMod(const char *Name)
{
    return drovane_modifier_by_name(Name, std::strlen(Name));
}

// One block: %0 a 32-bit and %1 a 64-bit value coming in, then the body.
std::string pFunction(const std::string &Body)
{
    // %0 and %1 are taken here, so bodies number their registers from %2. The body is followed
    // directly by the closing "...", so each of its lines must end in a newline. There is no
    // terminator, which makes the last body line the last instruction of the block; several steps
    // below fetch it that way.
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n  bb.0:\n"
           "    liveins: $r1, $d1\n    %0:gpregs = COPY $r1\n    %1:gp64regs = COPY $d1\n" +
           Body + "...\n";
}

// `N` copies of an instruction line, each defining its own register from
// `First` on.
std::string pRepeat(unsigned N, unsigned First, const std::string &Class, const std::string &Rest)
{
    // pRepeat(3, 2, ...) defines %2, %3 and %4; a count of 0 gives no text at all, which one test
    // uses for its case without extra work. Callers have to keep the ranges apart, as a register
    // number may be defined only once here.
    std::string Out;
    for (unsigned I = 0; I < N; ++I)
        Out += "    %" + std::to_string(First + I) + ":" + Class + " = " + Rest + "\n";
    return Out;
}

struct RunSetup {
    const char *Cpu = "Gx02.r0p3";
    // The module record's source language (0: none).
    uint32_t Lang = 0;
};

struct BalanceRun {
    VexaMirRun Run;
    // The answer of runOnMachineFunction. It covers the balancing step alone: a run in which only
    // the clean-up rewrote something leaves it false.
    bool Changed = false;
};

// The MIR on a machine of the setup's GPU, its module record made first,
// with Step as the verified step.
VexaMirRun pRunStep(const std::string &Mir, const RunSetup &S, const std::function<void(MachineFunction &)> &Step)
{
    // EXPECT and an early return are used because a fatal assertion needs a function returning
    // void. The empty result then reaches the caller as a run that did not happen.
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", S.Cpu);
    EXPECT_NE(TM, nullptr);
    if (TM == nullptr)
        return {};
    vexa::VexaContext Ctx;
    VexaMirHooks Hooks;
    // With language 0 no module record is made at all, which is a case of its own for the NaN
    // comparisons. The hooks hold references to S and to the caller's locals; that works because
    // the run is over before this function returns.
    Hooks.Prepare = [&](Module &M) {
        if (S.Lang != 0)
            drovane_test_module_record(M, S.Lang);
    };
    Hooks.Step = Step;
    // The list of passes is empty, so Hooks.Step is the one thing that acts on the function.
    VexaMirRun Run = vexa_mir_run(Ctx, *TM, Mir, {}, Hooks);
    EXPECT_TRUE(Run.Ran) << Run.Errors;
    return Run;
}

// The pass run directly (its answer kept) in the verified step.
BalanceRun pBalance(const std::string &Mir, const RunSetup &S = {})
{
    BalanceRun Out;
    // Calling the pass object directly gives access to its return value, which a run by pass name
    // does not hand back. The lambda writes into Out, which outlives the call.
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
    // Their meaning depends on the factory: the new opcode and its modifier list for the immediate
    // forms, the new opcode in First for the opcode swap and the NaN comparison, operand indices
    // for the power of two.
    uint32_t First = 0, Second = 0;
    bool Negate = false;
    // Stays 0 unless apply() was asked for; otherwise it holds the changes of both unit counts
    // packed in one value, as drovane_pipe_deltas makes them.
    uint64_t Deltas = 0;
};

MatchRun pMatch(DrovanePipeRewriteFactory Factory, const std::string &Body, bool Apply = false, const RunSetup &S = {})
{
    MatchRun Out;
    Out.Run = pRunStep(pFunction(Body), S, [&](MachineFunction &MF) {
        for (MachineInstr &MI : MF.front()) {
            // Skips the generic copies that pFunction puts in front, so the factory sees the first
            // line of the body, provided that line is a Drovane instruction. Later ones are not
            // tried, even when the first does not match.
            if (!drovane_is_instruction_opcode(MI.getOpcode()))
                continue;
            std::unique_ptr<DrovanePipeRewrite> R = Factory(MI);
            if (R == nullptr)
                return;
            Out.Matched = true;
            EXPECT_EQ(&R->instr(), &MI);
            Out.MovesToAdd = R->movesToAddUnit();
            // Everything about the match is read before apply(), which may replace the
            // instruction.
            Out.First = R->first();
            Out.Second = R->second();
            if (auto *D = dynamic_cast<DrovaneDoublingRewrite *>(R.get()))
                Out.Negate = D->negate();
            if (Apply)
                Out.Deltas = R->apply();
            // Besides limiting the check to one instruction, the return keeps the loop from
            // stepping on from an instruction that apply() may have removed.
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
        // Parsed is the opcode expected after the binding was asked for but before the pass runs.
        // It differs from Opcode for 760 alone, whose alternative is read from the instruction
        // table rather than written out.
        unsigned Parsed;
        unsigned Opcode; // after the pass
    } Cases[] = {
        {"FMA slot without alternative", "%2:gpregs = " + FmaFiller, DROVANE_PIPE_FMA_ONLY, Drovane::DRV1000,
         Drovane::DRV1000},
        {"ADD slot", "%2:gpregs = " + AddFiller, DROVANE_PIPE_ADD_ONLY, Drovane::DRV0488, Drovane::DRV0488},
        {"FMA slot with an ADD-unit alternative", "%2:gpregs = DRV0781 %0, 0, %0, 0, %0, 0, 0", DROVANE_PIPE_EITHER,
         Drovane::DRV0781, Drovane::DRV0781},
        // Gx02 lacks 760 (the add-pipe shift logic): the pass's unit class
        // reading switches it at once to its ADD-unit alternative.
        {"an FMA opcode the GPU lacks", "%2:gpregs = DRV0760 %0, 0, 0", DROVANE_PIPE_ADD_ONLY, Drovane::DRV0760,
         unsigned(drovane_entry_alternative(*drovane_instr_table_entry(Drovane::DRV0760)))},
        {"a generic copy", "%2:gpregs = COPY %0", DROVANE_PIPE_EITHER, TargetOpcode::COPY, TargetOpcode::COPY},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        DrovanePipeBinding Before = DROVANE_PIPE_EITHER, After = DROVANE_PIPE_EITHER;
        unsigned Asked = 0, Opcode = 0;
        // Starts as true although false is expected, so the check fails if the step never ran.
        // Asked and Opcode start at 0 for the same reason.
        bool Known = true;
        pRunStep(pFunction("    " + C.Line + "\n"), {}, [&](MachineFunction &MF) {
            MachineInstr &MI = *std::prev(MF.front().end());
            // The binding alone leaves the instruction as it is.
            Before = drovane_pipe_binding(MI, MF.getSubtarget());
            // Both are read after the binding query and before the pass: asking must neither
            // switch the opcode nor mark the unit class as known.
            Asked = MI.getOpcode();
            Known = vexa_mi::isUnitClassKnown(MI);
            DrovanePipeBalancer P;
            P.runOnMachineFunction(MF);
            // The instruction is fetched again, since the pass may have put another one in its
            // place and MI must not be relied on after the run.
            MachineInstr &Last = *std::prev(MF.front().end());
            Opcode = Last.getOpcode();
            After = drovane_pipe_binding(Last, MF.getSubtarget());
        });
        EXPECT_EQ(Before, C.Binding);
        // The binding is the same before and after even for 760, whose opcode changes: the query
        // already answers for the alternative that the pass switches to.
        EXPECT_EQ(After, C.Binding);
        EXPECT_EQ(Asked, C.Parsed);
        EXPECT_FALSE(Known);
        EXPECT_EQ(Opcode, C.Opcode);
    }
}

TEST(DrovanePipeBalancer, FactoryListsAreFixedAndOrdered)
{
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
    // The FMA change sits in the low 32 bits and the ADD change in the high 32. For -1 and 2 the
    // low half is 0xFFFFFFFF, and its sign must not spread into the high half, which stays 2. The
    // two readers below return signed values again.
    EXPECT_EQ(drovane_pipe_deltas(-1, 2), 0x00000002FFFFFFFFull);
    EXPECT_EQ(drovane_pipe_fma_delta(drovane_pipe_deltas(-1, 2)), -1);
    EXPECT_EQ(drovane_pipe_add_delta(drovane_pipe_deltas(-1, 2)), 2);
}

// A rewrite that only reports: its apply records the order and answers
// the given deltas.
class ReportingRewrite final : public DrovanePipeRewrite {
  public:
    // Log is held by reference and must outlive the rewrite. Id is the candidate's place in the
    // list, so the log shows both which candidates were applied and in which order.
    ReportingRewrite(MachineInstr &MI, bool Moves, int32_t Fma, int32_t Add, std::vector<unsigned> &Log, unsigned Id)
        : DrovanePipeRewrite(MI, 0, 0), Moves(Moves), Deltas(drovane_pipe_deltas(Fma, Add)), Log(Log), Id(Id)
    {
    }
    bool movesToAddUnit() const override { return Moves; }
    // Leaves the instruction alone, so any number of these rewrites can share one.
    uint64_t apply() override
    {
        Log.push_back(Id);
        return Deltas;
    }

  private:
    bool Moves;
    uint64_t Deltas;
    std::vector<unsigned> &Log;
    unsigned Id;
};

TEST(DrovanePipeBalancer, BalancingDecision)
{
    struct Kind {
        bool Moves;
        int32_t Fma, Add;
    };
    // The figures are changes to the FMA and ADD counts. A doubling removes one FMA instruction
    // and adds two ADD ones, an immediate form trades one for one, and Stay takes two off the ADD
    // side without moving anything.
    const Kind Doubling{true, -1, 2}, Imm{true, -1, 1}, Stay{false, 0, -2};
    struct Case {
        const char *Name;
        uint32_t Fma, Add;
        // Traces: with doublings 10/7 becomes 9/9 and stops, while 10/0 goes through 9/2 and 8/4
        // to 7/6 and runs out of candidates. Immediate forms take 10/7 through 9/8 to 8/9, where
        // the FMA unit is no longer ahead. From 2/5 the doubling is skipped and two Stay entries
        // give 2/3 and 2/1, so the third is left.
        std::vector<Kind> Candidates;
        std::vector<unsigned> Applied;
        uint32_t FmaAfter, AddAfter;
    } Cases[] = {
        {"FMA 10, ADD 7, three doublings: one, to 9/9", 10, 7, {Doubling, Doubling, Doubling}, {0}, 9, 9},
        {"FMA 10, ADD 0: all three", 10, 0, {Doubling, Doubling, Doubling}, {0, 1, 2}, 7, 6},
        {"FMA 10, ADD 7, three immediate forms: two", 10, 7, {Imm, Imm, Imm}, {0, 1}, 8, 9},
        {"equal counts: none", 4, 4, {Doubling, Stay}, {}, 4, 4},
        {"more ADD work: only those that stay, while it lasts", 2, 5, {Doubling, Stay, Stay, Stay}, {1, 2}, 2, 1},
        {"less ADD work: those that stay are skipped", 5, 2, {Stay, Imm}, {1}, 4, 3},
    };
    // The single filler only supplies an instruction for the rewrites to refer to; the counts come
    // from the case and not from the block.
    pRunStep(pFunction("    %2:gpregs = " + FmaFiller + "\n"), {}, [&](MachineFunction &MF) {
        MachineInstr &MI = *std::prev(MF.front().end());
        for (const Case &C : Cases) {
            SCOPED_TRACE(C.Name);
            std::vector<unsigned> Log;
            std::vector<std::unique_ptr<DrovanePipeRewrite>> Candidates;
            for (const Kind &K : C.Candidates)
                Candidates.push_back(
                    std::make_unique<ReportingRewrite>(MI, K.Moves, K.Fma, K.Add, Log, unsigned(Candidates.size())));
            // Copies, because drovane_pipe_apply_candidates updates both counts in place. It
            // answers whether at least one candidate was applied.
            uint32_t Fma = C.Fma, Add = C.Add;
            EXPECT_EQ(drovane_pipe_apply_candidates(Candidates, Fma, Add), !C.Applied.empty());
            EXPECT_EQ(Log, C.Applied);
            EXPECT_EQ(Fma, C.FmaAfter);
            EXPECT_EQ(Add, C.AddAfter);
        }
    });
}

// FMA-bound 10 (the three 1028 among them: no alternative in the tables)
// and ADD-bound 7: two candidates bring the counts to 9/8 and 8/9, the
// third stays.
TEST(DrovanePipeBalancer, BalancingStopsWhenTheAddUnitCatchesUp)
{
    std::string Candidates, Uses;
    for (unsigned I = 2; I < 5; ++I) {
        // The immediate 983055 is 0x000F000F, 15 in each 16-bit lane.
        Candidates += "    %" + std::to_string(I) + ":gpregs = DRV1028 %0, 0, 983055, 0, 0\n";
        // The copies into physical registers give each result a user, without which the match is
        // refused. A copy can go to either unit and adds to neither count.
        Uses += "    $r" + std::to_string(I) + " = COPY %" + std::to_string(I) + "\n";
    }
    const std::string Lt = pList({DROVANE_MOD_LT});
    // The fillers take %5 to %11 and %15 to %21, clear of the candidates %2 to %4. The counts run
    // 10/7, 9/8, 8/9, and at the last pair the FMA unit is behind, so %4 keeps its 1028.
    BalanceRun R = pBalance(
        pFunction(Candidates + pRepeat(7, 5, "gpregs", FmaFiller) + pRepeat(7, 15, "gpregs", AddFiller) + Uses));
    drovane_expect_run(R.Run,
                       {"%2:gpregs = DRV0527 %0, 0, 0, 0, " + Lt, "%3:gpregs = DRV0527 %0, 0, 0, 0, " + Lt,
                        "%4:gpregs = DRV1028 %0, 0, 983055, 0, 0"},
                       {"%2:gpregs = DRV1028", "%3:gpregs = DRV1028"});
    EXPECT_TRUE(R.Changed);

    // Without the ADD-bound instructions (10 against 0) all three go.
    BalanceRun All = pBalance(pFunction(Candidates + pRepeat(7, 5, "gpregs", FmaFiller) + Uses));
    // The counts run 10/0, 9/1, 8/2, 7/3, so the FMA unit is still ahead at every decision.
    drovane_expect_run(All.Run, {"%4:gpregs = DRV0527"}, {"DRV1028"});
    EXPECT_TRUE(All.Changed);
}

// The doublings of a float (781) and of a half pair (783, by two 2.0
// halves in a word or by a float 2.0) become the value's sum with itself
// in a word, 762 or 764, then that sum's sum with the added value.
TEST(DrovanePipeBalancer, DoublingIntoTheWordSum)
{
    // 1073758208 is 0x40004000, and 0x4000 is 2.0 in half precision, so both halves of the word
    // are 2.0.
    const struct {
        const char *Line, *Sum;
    } Cases[] = {
        {"contract DRV0781 %0, 0, float 2.000000e+00, 0, 0, 0, 0", "DRV0762"},
        {"contract DRV0783 %0, 0, float 2.000000e+00, 0, 0, 0, 0", "DRV0764"},
        {"contract DRV0783 %0, 0, 1073758208, 0, 0, 0, 0", "DRV0764"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Line);
        const std::string Line = C.Line;
        // The ten fillers alone put the FMA unit far ahead of an empty ADD side, so the first
        // candidate, %2, is sure to be taken.
        BalanceRun R = pBalance(pFunction(pRepeat(3, 2, "gpregs", Line) + pRepeat(10, 5, "gpregs", FmaFiller)));
        // The first text is the sum of %0 with itself in a new register, the second the sum that
        // defines %2. Its operand is left open after the percent sign because the number of the
        // new register is not part of the rule.
        drovane_expect_run(R.Run,
                           {std::string(C.Sum) + " %0, 0, %0, 0, 0\n", "%2:gpregs = " + std::string(C.Sum) + " %"},
                           {"%2:gpregs = " + Line});
        EXPECT_TRUE(R.Changed);
        EXPECT_TRUE(pMatch(drovane_match_doubling, "    %2:gpregs = " + Line + "\n").Matched);
    }
}

// A bundle counts once, as its head: the two ADD-bound instructions inside
// do not outweigh the FMA-bound candidate.
TEST(DrovanePipeBalancer, ABundleCountsAsItsHead)
{
    // Counted one by one, the two fillers inside the bundle would make it 1 FMA against 2 ADD and
    // the 1028 would stay. Counted as the head alone, the FMA unit is ahead and the 1028 moves.
    const std::string Body = "    BUNDLE {\n      %2:gpregs = " + AddFiller + "\n      %3:gpregs = " + AddFiller +
                             "\n    }\n    %4:gpregs = DRV1028 %0, 0, 983055, 0, 0\n    $r2 = COPY %4\n";
    BalanceRun R = pBalance(pFunction(Body));
    drovane_expect_run(R.Run, {"BUNDLE", "%4:gpregs = DRV0527 %0, 0, 0, 0, " + pList({DROVANE_MOD_LT})}, {"DRV1028"});
    EXPECT_TRUE(R.Changed);
}

// A used 1028 is an FMA-bound candidate, 603 ADD-bound: with as much or
// more ADD-bound work the candidate stays and only the clean-up runs.
TEST(DrovanePipeBalancer, EvenOrAddHeavyBlocksOnlyGetTheCleanup)
{
    // Candidate and Swap together give 1/1, or 1/2 with the extra ADD filler; neither has the FMA
    // unit ahead. The extra FMA filler at the end makes it 2/1, which is enough for the candidate
    // to move.
    const std::string Candidate = "    %2:gpregs = DRV1028 %0, 0, 983055, 0, 0\n    $r2 = COPY %2\n";
    const std::string Swap = "    %3:gpregs = DRV0603 %0, 0, %0, 0, 0\n";
    struct Case {
        const char *Name;
        unsigned AddBound;
    } Cases[] = {{"equal counts", 0}, {"more ADD-bound work", 1}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        BalanceRun R = pBalance(pFunction(Candidate + Swap + pRepeat(C.AddBound, 10, "gpregs", AddFiller)));
        drovane_expect_run(R.Run, {"%2:gpregs = DRV1028 %0, 0, 983055, 0, 0", "%3:gpregs = DRV1528 %0, 0, %0, 0, 0"},
                           {"DRV0527", "DRV0603"});
        // The 603 was rewritten and the answer is still false, because the clean-up does not count
        // as a change.
        EXPECT_FALSE(R.Changed);
    }
    // One FMA-bound instruction more, and the candidate goes.
    BalanceRun R = pBalance(pFunction(Candidate + Swap + pRepeat(1, 10, "gpregs", FmaFiller)));
    drovane_expect_run(R.Run, {"%2:gpregs = DRV0527", "%3:gpregs = DRV1528"}, {"DRV1028", "DRV0603"});
    EXPECT_TRUE(R.Changed);
}

TEST(DrovanePipeBalancer, OptionOffLeavesTheFunction)
{
    const std::string Mir = pFunction("    %2:gpregs = DRV1028 %0, 0, 983055, 0, 0\n    $r2 = COPY %2\n"
                                      "    %3:gpregs = DRV0603 %0, 0, %0, 0, 0\n" +
                                      pRepeat(2, 4, "gpregs", FmaFiller));
    // Shows first that the pass does rewrite this input with the option on; otherwise an unchanged
    // text further down would prove nothing.
    BalanceRun Before = pBalance(Mir);
    ASSERT_TRUE(Before.Changed);
    VexaOptionScope<bool> Off("pipe-balancer", false);
    BalanceRun R = pBalance(Mir);
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // The same MIR through no pass at all is the reference, printed by the same printer, since the
    // printed form need not match the input text. The 603 is in the input to show that the option
    // turns off the clean-up along with the balancing.
    VexaMirRun Untouched = vexa_mir_run(*TM, Mir, {});
    ASSERT_TRUE(R.Run.Ran) << R.Run.Errors;
    EXPECT_EQ(R.Run.Mir, Untouched.Mir);
    EXPECT_FALSE(R.Changed);
}

TEST(DrovanePipeBalancer, RegisteredUnderItsArgument)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // Runs the pass by its argument in place of a direct call. With the 1028 and two fillers
    // against the 603 the counts are 3/1, so one run shows both a balancing and a clean-up
    // rewrite. The list built from 106 is the one other tests write with DROVANE_MOD_LT.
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
    // The forms from 707, 709 and 710 get both modifiers, those from 1026, 1028 and 1029 get LT
    // alone; for the immediate 1 the list is empty in both groups.
    const std::string LtM1 = pList({DROVANE_MOD_LT, DROVANE_MOD_M1});
    const std::string Lt = pList({DROVANE_MOD_LT});
    // Two immediates are accepted per opcode: the lane width less one, or 1, repeated in every
    // lane. So 31 goes with 32-bit lanes, 983055 (0x000F000F) with 16-bit and 117901063
    // (0x07070707) with 8-bit ones; the ones are 1, 65537 (0x00010001) and 16843009 (0x01010101).
    // The immediate must be the second source, the result must be used, and every modifier list
    // must be empty.
    struct Case {
        const char *Name;
        std::string Body;
        unsigned NewOpcode; // 0: no match
        std::string List;
    } Cases[] = {
        {"707 31", "    %2:gpregs = DRV0707 %0, 0, 31, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0522, LtM1},
        {"709 lanes of 16", "    %2:gpregs = DRV0709 %0, 0, 983055, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0527, LtM1},
        {"710 lanes of 8", "    %2:gpregs = DRV0710 %0, 0, 117901063, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0530,
         LtM1},
        {"1026 31", "    %2:gpregs = DRV1026 %0, 0, 31, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0522, Lt},
        {"1028 lanes of 16", "    %2:gpregs = DRV1028 %0, 0, 983055, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0527, Lt},
        {"1029 lanes of 8", "    %2:gpregs = DRV1029 %0, 0, 117901063, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0530,
         Lt},
        {"707 1", "    %2:gpregs = DRV0707 %0, 0, 1, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0483, "0"},
        {"709 1", "    %2:gpregs = DRV0709 %0, 0, 65537, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0487, "0"},
        {"710 1", "    %2:gpregs = DRV0710 %0, 0, 16843009, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0489, "0"},
        {"1026 1", "    %2:gpregs = DRV1026 %0, 0, 1, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0485, "0"},
        {"1028 1", "    %2:gpregs = DRV1028 %0, 0, 65537, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0488, "0"},
        {"1029 1", "    %2:gpregs = DRV1029 %0, 0, 16843009, 0, 0\n    $r2 = COPY %2\n", Drovane::DRV0490, "0"},
        {"an unused result", "    %2:gpregs = DRV1026 %0, 0, 31, 0, 0\n", 0, ""},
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
        MatchRun R = pMatch(drovane_match_imm_operand, C.Body, true);
        EXPECT_EQ(R.Matched, C.NewOpcode != 0);
        // For a case without a match the empty lists ask for no particular text, just for a run
        // that went through. The condition also skips the checks below when a match was wrongly
        // found or missed, which the line above has already reported.
        if (!R.Matched || C.NewOpcode == 0) {
            drovane_expect_run(R.Run, {}, {});
            continue;
        }
        EXPECT_TRUE(R.MovesToAdd);
        EXPECT_EQ(R.First, C.NewOpcode);
        // Compared as text because the expected lists are written by pList; an empty list is "0".
        EXPECT_EQ(std::to_string(R.Second), C.List);
        // The applied form is valid code.
        char New[8];
        // The enumerators lie 79 above the number in the opcode's name: Drovane::DRV0522 is 601,
        // and 601 - 79 prints as DRV0522. The buffer holds exactly these seven characters and the
        // terminating zero.
        std::snprintf(New, sizeof New, "DRV%04u", C.NewOpcode - 79);
        // The seven characters from the first "DRV" of the body are the old opcode's name, which
        // must be gone afterwards.
        drovane_expect_run(R.Run, {std::string("= ") + New + " "}, {C.Body.substr(C.Body.find("DRV"), 7)});
    }
}

TEST(DrovanePipeBalancer, ImmOperandRewritesWhileTheAddUnitLags)
{
    // FMA-bound 6 (1026, 1028 and 1029 have no alternative in the tables):
    // the two used candidates move (6/0, 5/1, 4/2); the unused one is no
    // candidate.
    const std::string Body = pRepeat(3, 2, "gpregs", FmaFiller) + "    %5:gpregs = DRV1028 %0, 0, 983055, 0, 0\n"
                                                                  "    %6:gpregs = DRV1029 %0, 0, 16843009, 0, 0\n"
                                                                  "    %7:gpregs = DRV1026 %0, 0, 31, 0, 0\n"
                                                                  "    $r2 = COPY %5\n    $r3 = COPY %6\n";
    // Three fillers and the three candidates-to-be make the 6. %7 has no copy behind it, so its
    // 1028-like form 1026 stays although the FMA unit is still ahead at 4/2.
    BalanceRun R = pBalance(pFunction(Body));
    drovane_expect_run(R.Run,
                       {"%5:gpregs = DRV0527 %0, 0, 0, 0, " + pList({DROVANE_MOD_LT}),
                        "%6:gpregs = DRV0490 %0, 0, 0, 0, 0\n", "%7:gpregs = DRV1026 %0, 0, 31, 0, 0"},
                       {"DRV1028", "DRV1029"});
    EXPECT_TRUE(R.Changed);
}

// The doubling's constant, read from the instruction as written.
TEST(DrovanePipeBalancer, DoublingConstants)
{
    // Integer constants are read as two half-precision values that must agree: 3221274624 is
    // 0xC000C000, -2.0 twice, but 1073790976 is 0x4000C000, 2.0 above -2.0, and gives 0.
    // 1073741824 is 0x40000000, so its low half is zero and it does not count, although it is 2.0
    // in single precision. 4294983680 is 2^32 + 0x4000 and is refused for its width.
    struct Case {
        const char *Name;
        std::string Constant;
        int Sign;
    } Cases[] = {
        {"2.0", "float 2.000000e+00", 1},
        {"-2.0", "float -2.000000e+00", -1},
        {"a half-precision 2.0", "half 0xH4000", 1},
        {"a half-precision -2.0", "half 0xHC000", -1},
        {"a double-precision 2.0", "double 2.000000e+00", 1},
        {"two halves of 2.0", "1073758208", 1},
        {"two halves of -2.0", "3221274624", -1},
        {"2.0 and -2.0", "1073790976", 0},
        {"a single-precision 2.0 pattern", "1073741824", 0},
        {"more than 32 bits", "4294983680", 0},
        {"2.5", "float 2.500000e+00", 0},
        {"0", "float 0.000000e+00", 0},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Starts at 2, which no case expects, so a step that never ran cannot pass for the answer
        // 0.
        int Got = 2;
        pRunStep(pFunction("    %2:gpregs = contract DRV0781 %0, 0, " + C.Constant + ", 0, 0, 0, 0\n"), {},
                 [&](MachineFunction &MF) { Got = drovane_doubling_sign(std::prev(MF.front().end())->getOperand(3)); });
        EXPECT_EQ(Got, C.Sign);
    }
}

TEST(DrovanePipeBalancer, OpcodeSwap)
{
    // Both source lists and the trailing list must be empty for a swap; the sources themselves may
    // be registers or immediates and are carried over as they are.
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
        // The list of forbidden texts is empty because the refused cases keep their old opcode; in
        // the others the expected line already shows the new one.
        drovane_expect_run(R.Run, {C.Expected.empty() ? C.Line : C.Expected}, {});
        // Clean-up alone is no change.
        EXPECT_FALSE(R.Changed);
    }
    // Called through pMatch to see the match's own answers, which a run of the whole pass does not
    // show.
    MatchRun M = pMatch(drovane_match_opcode_swap, "    %2:gpregs = nnan DRV0603 %0, 0, 7, 0, 0\n", true);
    ASSERT_TRUE(M.Matched);
    EXPECT_TRUE(M.MovesToAdd);
    EXPECT_EQ(M.First, unsigned(Drovane::DRV1528));
    // The rewrite reports a move to the ADD unit but no change of the counts: a 603 is ADD-bound
    // already.
    EXPECT_EQ(M.Deltas, 0u);
    // The flags are not carried over.
    drovane_expect_run(M.Run, {"%2:gpregs = DRV1528 %0, 0, 7, 0, 0"}, {"nnan"});
}

TEST(DrovanePipeBalancer, NoNaNComparisons)
{
    const std::string NaNSuppress = pList({pMod("nan_suppress")});
    // Makes sure that the list built from the name really holds that modifier, since the case that
    // drops the list would otherwise test something else.
    ASSERT_EQ(drovane_modlist_get(drovane_modlist_make({pMod("nan_suppress")}), 97), pMod("nan_suppress"));
    const RunSetup OpenCL{"Gx02.r0p3", 3};
    // The 450 moves under languages 3 and 5, and when NaNs are ruled out either by nnan on the
    // compare or by both sources: a source defined with nnan or a floating-point constant that is
    // a number. A copy of a live-in, a NaN constant or an integer such as 5 rules out nothing. A
    // list on a source, or a trailing list other than nan_suppress, refuses even with nnan.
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
        // An empty expectation asks for the 450 to be present and the 1525 absent, so a refusal is
        // checked as strictly as a rewrite.
        if (C.Expected.empty())
            drovane_expect_run(R.Run, {"DRV0450"}, {"DRV1525"});
        else
            drovane_expect_run(R.Run, {C.Expected}, {"DRV0450"});
        // This rewrite belongs to the clean-up, so the pass answers false even when the opcode was
        // changed.
        EXPECT_FALSE(R.Changed);
    }

    // 445 and 1522 are 32-bit rows of one shape: 445 stays on such a GPU
    // and moves elsewhere; so does 448, into 1524.
    BalanceRun Kept = pBalance(pFunction("    %2:gpregs = nnan DRV0445 %0, 0, %0, 0, 0\n"), {"Gx01", 3});
    drovane_expect_run(Kept.Run, {"nnan DRV0445"}, {"DRV1522"});
    BalanceRun Moved = pBalance(pFunction("    %2:gpregs = nnan DRV0445 %0, 0, %0, 0, 0\n"), OpenCL);
    drovane_expect_run(Moved.Run, {"%2:gpregs = nnan DRV1522 %0, 0, %0, 0, 0\n"}, {"DRV0445"});
    BalanceRun Wider = pBalance(pFunction("    %2:gpregs = nnan DRV0448 %0, 0, %0, 0, 0\n"), OpenCL);
    drovane_expect_run(Wider.Run, {"%2:gpregs = nnan DRV1524 %0, 0, %0, 0, 0\n"}, {"DRV0448"});

    MatchRun M = pMatch(drovane_match_no_nan, "    %2:gpregs = nnan DRV0450 %0, 0, %0, 0, 0\n", true, OpenCL);
    ASSERT_TRUE(M.Matched);
    // Unlike the opcode swap this rewrite does not claim to move work to the ADD unit, yet both
    // leave the counts alone.
    EXPECT_FALSE(M.MovesToAdd);
    EXPECT_EQ(M.First, unsigned(Drovane::DRV1525));
    EXPECT_EQ(M.Deltas, 0u);
}

TEST(DrovanePipeBalancer, PowerOfTwoScaling)
{
    const unsigned Clamp = pMod("clamp_0_1");
    // Checks that the clamp is found again in a list made of it, as the case "a clamp" depends on
    // a list that really carries it.
    ASSERT_EQ(drovane_modlist_get(drovane_modlist_make({Clamp}), 27), Clamp);
    const std::string Lt = pList({DROVANE_MOD_LT});
    // For 803 the result carries the constant as single-precision bits in second place: 0.5 is
    // 0x3F000000 or 1056964608, 8.0 is 0x41000000 or 1090519040. It must be positive, finite and
    // normal with an empty mantissa, so 4194304 (0x00400000) fails as a denormal. 805 checks each
    // half: 1006649344 is 0x3C004000, 1.0 and 2.0, but 1107312640 is 0x42004000 with 3.0 on top.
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
        // A refused case must keep its whole line, with operands and lists, and not merely its
        // opcode.
        if (C.Expected.empty())
            drovane_expect_run(R.Run, {C.Line}, {"DRV1526", "DRV1527"});
        else
            drovane_expect_run(R.Run, {C.Expected}, {"DRV0803", "DRV0805"});
        EXPECT_FALSE(R.Changed);
    }
    MatchRun M = pMatch(drovane_match_power_of_two, "    %2:gpregs = DRV0803 float 5.000000e-01, 0, %0, 0, 0\n", true);
    ASSERT_TRUE(M.Matched);
    EXPECT_TRUE(M.MovesToAdd);
    // Counting operands from the result, the constant is 1 and its list 2, %0 is 3 and the list
    // behind it 4. With the constant written first, the indices therefore point at the second
    // source and its list.
    EXPECT_EQ(M.First, 4u);
    EXPECT_EQ(M.Second, 3u);
    // One FMA instruction less and one ADD instruction more, although the rewrite runs in the
    // clean-up, where the pass still answers false.
    EXPECT_EQ(M.Deltas, drovane_pipe_deltas(-1, 1));
}

TEST(DrovanePipeBalancer, ImmOperandApplyGivesItsDeltas)
{
    MatchRun M =
        pMatch(drovane_match_imm_operand, "    %2:gpregs = nnan DRV1026 %0, 0, 31, 0, 0\n    $r2 = COPY %2\n", true);
    ASSERT_TRUE(M.Matched);
    // The same one-for-one trade that the 10/7, 9/8, 8/9 sequence of the balancing test is built
    // on.
    EXPECT_EQ(M.Deltas, drovane_pipe_deltas(-1, 1));
    // The fast-math flag of the old instruction is dropped, and the immediate 31 has turned into a
    // 0 with LT in the trailing list.
    drovane_expect_run(M.Run, {"%2:gpregs = DRV0522 %0, 0, 0, 0, " + pList({DROVANE_MOD_LT}) + "\n"},
                       {"DRV1026", "nnan"});
}

} // namespace
