// The instruction patcher's repeated-source rewrite. The modifier tables
// give an order-dependent answer (legal in some source orders only) for
// 700 and 702, not for the other eight opcodes the pass hands the rewrite,
// so the rewrite itself is run on 700 and 702, and the pass on its set.

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/passes/vexa_drovane_instr_patcher.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/LLVMContext.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

std::string pFunction(const std::string &Body)
{
    return "--- |\n  define void @f() { ret void }\n  @g = external global i32\n...\n---\nname: f\n"
           "tracksRegLiveness: true\nbody: |\n  bb.0:\n    liveins: $d1, $r1, $r2\n    " +
           Body + "\n    DRV0302\n...\n";
}

struct Rewrite {
    VexaMirRun Run;
    bool Answer = false;
    unsigned Opcode = 0;
};

// D1 through sub-register index 1 (its low word) or 3 (its high word).
struct SubRegs {
    unsigned Source0 = 0, Source1 = 0;
};

// The rewrite (or its copy form alone) on the function's first instruction, with the builder set up
// as the pass sets it up. The MIR parser takes no sub-register index on an
// allocated register, nor the verifier a pair in a 32-bit source, so Subs
// make the two sources D1 words before the rewrite.
Rewrite pRewrite(const std::string &Body, bool SplitCheck, SubRegs Subs = {}, bool CopyOnly = false)
{
    Rewrite Out;
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    EXPECT_NE(TM, nullptr);
    if (TM == nullptr)
        return Out;
    LLVMContext Ctx;
    VexaMirHooks Hooks;
    Hooks.Step = [&](MachineFunction &MF) {
        MachineBasicBlock &MBB = MF.front();
        MachineInstr &MI = MBB.front();
        if (Subs.Source0 != 0) {
            for (unsigned I : {1u, 3u}) {
                MI.getOperand(I).setReg(Drovane::D1);
                MI.getOperand(I).setSubReg(I == 1 ? Subs.Source0 : Subs.Source1);
            }
        }
        DrovaneInstrBuilder B(MBB, MI.getNextNode(), MI.getDebugLoc(), *MF.getSubtarget().getInstrInfo(),
                              MF.getRegInfo(), Ctx);
        DrovaneInstrPatcher Patcher;
        Out.Answer = CopyOnly ? Patcher.copyRepeatedSource(B, MI) : Patcher.rewriteRepeatedSource(B, MI, SplitCheck);
        Out.Opcode = MBB.front().getOpcode();
    };
    Out.Run = vexa_mir_run(Ctx, *TM, pFunction(Body), {}, Hooks);
    return Out;
}

std::string pList(std::initializer_list<unsigned> Codes)
{
    return std::to_string(drovane_modlist_make(Codes));
}

TEST(DrovaneInstrPatcherSources, TheOrderDependentAnswerComesFromTheModifierTables)
{
    DrovaneModifierRequest R{};
    R.Opcode = drovane_opcode(700);
    EXPECT_EQ(drovane_legalize_modifiers(&R, nullptr), 1u);
    for (unsigned N : {432u, 439u, 447u, 450u, 764u, 767u, 774u, 793u}) {
        SCOPED_TRACE(N);
        R = DrovaneModifierRequest{};
        R.Opcode = drovane_opcode(N);
        EXPECT_EQ(drovane_legalize_modifiers(&R, nullptr), 0u);
    }
}

TEST(DrovaneInstrPatcherSources, RepeatedSourceIsCopiedIntoTheDestination)
{
    struct Case {
        const char *Name;
        std::string Body;
        std::vector<std::string> Present;
        bool Verifies;
        SubRegs Subs;
    } Cases[] = {
        {"one register; modifier 1 keeps its codes but 0 and 5",
         "$r4 = DRV0700 killed $r1, " + pList({9}) + ", $r1, " + pList({5, 7, 0, 11}) + ", " + pList({3}),
         {"$r4 = DRV0760 $r1, 0, 0\n",
          "$r4 = DRV0700 killed $r1, " + pList({9}) + ", killed $r4, " + pList({7, 11}) + ", " + pList({3}) + "\n"},
         true,
         {}},
        {"modifier 1 of only the codes 5 and 0 becomes the empty list",
         "$r4 = DRV0702 $r1, 0, $r1, " + pList({5, 0}) + ", 0",
         {"$r4 = DRV0760 $r1, 0, 0\n", "$r4 = DRV0702 $r1, 0, killed $r4, 0, 0\n"},
         true,
         {}},
        {"the destination may be the register itself",
         "$r1 = DRV0700 $r1, 0, $r1, 0, 0",
         {"$r1 = DRV0760 $r1, 0, 0\n", "$r1 = DRV0700 $r1, 0, killed $r1, 0, 0\n"},
         true,
         {}},
        {"one register through different sub-registers counts as repeated",
         "$r4 = DRV0700 $r2, 0, $r2, 0, 0",
         {"$r4 = DRV0760 $d1.subreg_1, 0, 0\n", "$r4 = DRV0700 $d1.subreg_0, 0, killed $r4, 0, 0\n"},
         // The verifier refuses sub-register indices on allocated registers.
         false,
         {1, 3}},
        {"equal immediates", "$r4 = DRV0700 7, 0, 7, 0, 0", {"$r4 = DRV0760 7, 0, 0\n"}, true, {}},
        {"one symbol read through one word",
         "$r4 = DRV0700 target-flags(w1) @g, 0, target-flags(w1) @g, 0, 0",
         {"$r4 = DRV0760 target-flags(w1) @g, 0, 0\n", "$r4 = DRV0700 target-flags(w1) @g, 0, killed $r4, 0, 0\n"},
         true,
         {}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        Rewrite R = pRewrite(C.Body, false, C.Subs);
        ASSERT_TRUE(R.Run.Ran) << R.Run.Errors;
        EXPECT_TRUE(R.Answer);
        EXPECT_EQ(R.Opcode, drovane_opcode(760));
        if (C.Verifies) {
            EXPECT_EQ(R.Run.VerifyFailures, 0u) << R.Run.Errors;
        }
        for (const std::string &P : C.Present)
            EXPECT_NE(R.Run.Mir.find(P), std::string::npos) << P << "\n" << R.Run.Mir;
    }
}

// No 64-bit opcode gets the order-dependent answer from the modifier
// tables, so the copy form is run on its own: 760 moves one word, and a
// 64-bit destination takes both words of the source.
TEST(DrovaneInstrPatcherSources, WideDestinationTakesTheSourceWordByWord)
{
    struct Case {
        const char *Name;
        std::string Body;
        std::vector<std::string> Present;
    } Cases[] = {
        {"register pair: its two words",
         "$d3 = DRV0439 killed $d1, " + pList({9}) + ", $d1, " + pList({5, 7}) + ", " + pList({3}),
         {"$r6 = DRV0760 $r2, 0, 0\n    $r7 = DRV0760 $r3, 0, 0\n    $d3 = DRV0439 killed $d1, " + pList({9}) +
          ", killed $d3, " + pList({7}) + ", " + pList({3}) + "\n"}},
        {"the destination may be the pair itself",
         "$d1 = DRV0439 $d1, 0, $d1, 0, 0",
         {"$r2 = DRV0760 $r2, 0, 0\n    $r3 = DRV0760 $r3, 0, 0\n    $d1 = DRV0439 $d1, 0, killed $d1, 0, 0\n"}},
        {"an immediate: its low and high word",
         "$d3 = DRV0449 7, 0, 7, 0, 0",
         {"$r6 = DRV0760 target-flags(w0) 7, 0, 0\n    $r7 = DRV0760 target-flags(w1) 7, 0, 0\n",
          "$d3 = DRV0449 7, 0, killed $d3, 0, 0\n"}},
        {"a whole symbol: its low and high word",
         "$d3 = DRV0774 @g, 0, @g, 0, 0",
         {"$r6 = DRV0760 target-flags(w0) @g, 0, 0\n    $r7 = DRV0760 target-flags(w1) @g, 0, 0\n",
          "$d3 = DRV0774 @g, 0, killed $d3, 0, 0\n"}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        Rewrite R = pRewrite(C.Body, false, {}, true);
        ASSERT_TRUE(R.Run.Ran) << R.Run.Errors;
        EXPECT_EQ(R.Run.VerifyFailures, 0u) << R.Run.Errors;
        EXPECT_TRUE(R.Answer);
        EXPECT_EQ(R.Opcode, drovane_opcode(760));
        for (const std::string &P : C.Present)
            EXPECT_NE(R.Run.Mir.find(P), std::string::npos) << P << "\n" << R.Run.Mir;
        EXPECT_EQ(R.Run.Mir.find("$d3 = DRV0760"), std::string::npos) << R.Run.Mir;
    }
    // A symbol already read through one word has no second word to copy.
    const std::string Selected = "$d3 = DRV0774 target-flags(w1) @g, 0, target-flags(w1) @g, 0, 0";
    Rewrite R = pRewrite(Selected, false, {}, true);
    ASSERT_TRUE(R.Run.Ran) << R.Run.Errors;
    EXPECT_FALSE(R.Answer);
    EXPECT_NE(R.Run.Mir.find(Selected + "\n"), std::string::npos) << R.Run.Mir;
    EXPECT_EQ(R.Run.Mir.find("DRV0760"), std::string::npos) << R.Run.Mir;
}

TEST(DrovaneInstrPatcherSources, SourcesOfDifferentValuesAreLeftAlone)
{
    const struct {
        std::string Body, Result;
        SubRegs Subs;
    } Cases[] = {
        {"$r4 = DRV0700 $r1, 0, $r2, 0, 0", "", {}},
        {"$r4 = DRV0700 7, 0, 8, 0, 0", "", {}},
        {"$r4 = DRV0700 $r1, 0, 7, 0, 0", "", {}},
        {"$r4 = DRV0700 target-flags(w0) @g, 0, target-flags(w1) @g, 0, 0", "", {}},
        // No order-dependent modifiers.
        {"$r4 = DRV0432 $r1, 0, $r1, 0, 0", "", {}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Body);
        const std::string &Result = C.Result.empty() ? C.Body : C.Result;
        for (bool SplitCheck : {false, true}) {
            Rewrite R = pRewrite(C.Body, SplitCheck, C.Subs);
            ASSERT_TRUE(R.Run.Ran) << R.Run.Errors;
            EXPECT_FALSE(R.Answer);
            EXPECT_NE(R.Run.Mir.find(Result + "\n"), std::string::npos) << R.Run.Mir;
            EXPECT_EQ(R.Run.Mir.find("DRV0760"), std::string::npos) << R.Run.Mir;
        }
    }
    // The copy would overwrite the word source 0 still reads (the split
    // form reads both as they are).
    Rewrite R = pRewrite("$r3 = DRV0700 $r2, 0, $r2, 0, 0", false, {3, 1});
    ASSERT_TRUE(R.Run.Ran) << R.Run.Errors;
    EXPECT_FALSE(R.Answer);
    EXPECT_NE(R.Run.Mir.find("$r3 = DRV0700 $d1.subreg_1, 0, $d1.subreg_0, 0, 0\n"), std::string::npos) << R.Run.Mir;
    R = pRewrite("$r3 = DRV0700 $r2, 0, $r2, 0, 0", true, {3, 1});
    ASSERT_TRUE(R.Run.Ran) << R.Run.Errors;
    EXPECT_TRUE(R.Answer);
    EXPECT_NE(R.Run.Mir.find("$r3 = DRV0360 $d1.subreg_1, 0, $d1.subreg_0, 0, 0\n"), std::string::npos) << R.Run.Mir;
}

TEST(DrovaneInstrPatcherSources, SplitCheckTakesTheSplitForm)
{
    // 700's alternative is 360 (an opcode of the same shape): with empty
    // lists and one constant at most it replaces the instruction.
    const char *Bodies[][2] = {
        {"$r4 = DRV0700 $r1, 0, $r1, 0, 0", "$r4 = DRV0360 $r1, 0, $r1, 0, 0\n"},
        {"$r4 = DRV0700 7, 0, 7, 0, 0", "$r4 = DRV0360 7, 0, 7, 0, 0\n"},
    };
    for (const auto &Body : Bodies) {
        SCOPED_TRACE(Body[0]);
        Rewrite R = pRewrite(Body[0], true);
        ASSERT_TRUE(R.Run.Ran) << R.Run.Errors;
        EXPECT_EQ(R.Run.VerifyFailures, 0u) << R.Run.Errors;
        EXPECT_TRUE(R.Answer);
        EXPECT_EQ(R.Opcode, drovane_opcode(360));
        EXPECT_NE(R.Run.Mir.find(Body[1]), std::string::npos) << R.Run.Mir;
        EXPECT_EQ(R.Run.Mir.find("DRV0700"), std::string::npos) << R.Run.Mir;
        EXPECT_EQ(R.Run.Mir.find("DRV0760"), std::string::npos) << R.Run.Mir;
    }
    // 360 does not take modifier 1: the copy form instead.
    Rewrite R = pRewrite("$r4 = DRV0700 $r1, " + pList({1}) + ", $r1, 0, 0", true);
    ASSERT_TRUE(R.Run.Ran) << R.Run.Errors;
    EXPECT_TRUE(R.Answer);
    EXPECT_EQ(R.Opcode, drovane_opcode(760));
    EXPECT_NE(R.Run.Mir.find("$r4 = DRV0700 $r1, " + pList({1}) + ", killed $r4, 0, 0\n"), std::string::npos)
        << R.Run.Mir;
    EXPECT_EQ(R.Run.Mir.find("DRV0360"), std::string::npos) << R.Run.Mir;
}

TEST(DrovaneInstrPatcherSources, ThePassLeavesItsSetAloneWhereEveryOrderIsLegal)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    for (const char *Opcode : {"DRV0432", "DRV0450", "DRV0767", "DRV0793"}) {
        SCOPED_TRACE(Opcode);
        std::string Body = "$r4 = " + std::string(Opcode) + " $r1, 0, $r1, " + pList({5}) + ", 0";
        drovane_expect_mir(*TM, pFunction(Body), {"DrovaneInstrPatcher"}, {Body + "\n"}, {"DRV0760"});
    }
}

// 700 and 702 are order-dependent: the pass rewrites them when both
// sources hold one value (xor of a register and its negation, a square):
// into their split forms (360, 362) where those take the lists, else into
// the copy form; with two values it leaves them alone.
TEST(DrovaneInstrPatcherSources, ThePassRewritesTheOrderDependentRowsReadingOneValueTwice)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    const std::string Negated = pList({114});
    const struct {
        std::string Body;
        std::vector<std::string> Present, Absent;
    } Cases[] = {
        {"$r4 = DRV0700 $r1, 0, $r1, " + Negated + ", 0",
         {"$r4 = DRV0360 $r1, 0, $r1, " + Negated + ", 0\n"},
         {"DRV0700", "DRV0760"}},
        {"$r4 = DRV0702 $r1, 0, $r1, 0, 0", {"$r4 = DRV0362 $r1, 0, $r1, 0, 0\n"}, {"DRV0702", "DRV0760"}},
        {"$r4 = DRV0700 $r1, " + pList({1}) + ", $r1, 0, 0",
         {"$r4 = DRV0760 $r1, 0, 0\n", "$r4 = DRV0700 $r1, " + pList({1}) + ", killed $r4, 0, 0\n"},
         {"DRV0360"}},
        {"$r4 = DRV0700 $r1, 0, $r2, " + Negated + ", 0",
         {"$r4 = DRV0700 $r1, 0, $r2, " + Negated + ", 0\n"},
         {"DRV0760", "DRV0360"}},
        {"$r4 = DRV0702 $r1, 0, $r2, 0, 0", {"$r4 = DRV0702 $r1, 0, $r2, 0, 0\n"}, {"DRV0760", "DRV0362"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Body);
        drovane_expect_mir(*TM, pFunction(C.Body), {"DrovaneInstrPatcher"}, C.Present, C.Absent);
    }
}

} // namespace
