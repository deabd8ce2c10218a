// "DrovaneGlobalModifiers" on machine functions under the verifier: modifier
// definitions folded into their readers' lists, all readers or none; and
// the class rules (composition, family choice) on their own.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_fold.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/passes/vexa_drovane_global_modifiers.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/Support/CommandLine.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

std::string pList(std::initializer_list<unsigned> Ids)
{
    return std::to_string(drovane_modlist_make(Ids));
}

// %0 and %1 are 64-bit and %2 and %3 are 32-bit, so bodies number from %4. Nothing is copied out
// at the end; a body that needs its result kept alive copies it to a physical register itself.
std::string pFunction(const std::string &Body)
{
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n  bb.0:\n"
           "    liveins: $r1, $r2, $d2, $d4\n"
           "    %0:gp64regs = COPY $d2\n    %1:gp64regs = COPY $d4\n    %2:gpregs = COPY $r1\n"
           "    %3:gpregs = COPY $r2\n" +
           Body + "    DRV0302\n...\n";
}

// Gx01 has 806 (elsewhere the unit-class set-up turns it into its
// second-slot alternative, which folds nothing). 806 negates its first source; 357 and 701 read 64-bit sources with abs
// and neg in source 0's list, 700 and 382 32-bit ones.
const std::string Neg = "    %4:gp64regs = DRV0806 %0, 0, 0\n";

// The first 64-bit two-source row of the first slot whose source 0 takes
// no negation (family 76), as "DRVnnnn".
std::string pRowWithoutSource0Negation()
{
    // The row is looked up in the instruction tables, so the test follows them and does not name
    // an opcode that might gain the modifier.
    for (unsigned N = 692; N <= 1070; ++N) {
        const unsigned Op = drovane_opcode(N);
        const llvm::MCInstrDesc &D = drovane_instr_desc(Op);
        // Six operands with one result means result, source, list, source, list and trailing list,
        // which puts the sources at 1 and 3. Checking their register classes keeps to rows that
        // can read the 64-bit %4 and %1.
        if (D.getNumOperands() == 6 && D.getNumDefs() == 1 && D.OpInfo[0].RegClass == Drovane::GP64RegsRegClassID &&
            D.OpInfo[1].RegClass == Drovane::GP64RegsRegClassID &&
            D.OpInfo[3].RegClass == Drovane::GP64RegsRegClassID && !drovane_role_accepts(Op, DROVANE_ROLE_MOD0, 76)) {
            // Seven characters and the terminator fill the buffer exactly; no number in the range
            // has more than four digits.
            char Name[8];
            std::snprintf(Name, sizeof Name, "DRV%04u", N);
            return Name;
        }
    }
    // No opcode has this name, so a test that puts it into its function fails visibly when no row
    // fits.
    return "no such row";
}

// One body with the fragments that must and must not be in the printed result.
struct FoldCase {
    const char *Name;
    std::string Body;
    std::vector<std::string> Present;
    std::vector<std::string> Absent;
};

// Takes a pointer and a count so that tests can pass arrays of different lengths.
void pRunCases(DrovaneTargetMachine &TM, const FoldCase *Cases, size_t Count)
{
    for (size_t K = 0; K < Count; ++K) {
        const FoldCase &C = Cases[K];
        SCOPED_TRACE(C.Name);
        drovane_expect_mir(TM, pFunction(C.Body), {"DrovaneGlobalModifiers"}, C.Present, C.Absent);
    }
}

TEST(DrovaneGlobalModifiers, FoldsIntoEveryReaderOrNone)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", "Gx01");
    ASSERT_NE(TM, nullptr);
    const std::string NegList = pList({DROVANE_MOD_NEG});
    const std::string Plain = pRowWithoutSource0Negation();
    // Folding is decided per definition. In the case with two readers, %5 could take neg by
    // itself, but %6 has abs in its list and refuses, so both go on reading %4 and DRV0806 stays.
    // Where the reader already lists neg, the two cancel and its list becomes 0. The copies into
    // $d6, $d8 and $r3 keep the readers alive.
    const FoldCase Cases[] = {
        {"an unread negation goes", Neg, {}, {"DRV0806"}},
        {"a negation read only by a debug use stays",
         Neg + "    DBG_VALUE %4, $noreg\n",
         {"DRV0806", "DBG_VALUE %4"},
         {}},
        {"neg of neg: neg leaves the reader's list",
         Neg + "    %5:gp64regs = DRV0357 %4, " + NegList + ", %1, 0, 0\n    $d6 = COPY %5\n",
         {"DRV0357 %0, 0, %1, 0, 0"},
         {"DRV0806"}},
        {"a plain reader takes neg",
         Neg + "    %5:gp64regs = DRV0357 %4, 0, %1, 0, 0\n    $d6 = COPY %5\n",
         {"DRV0357 %0, " + NegList + ", %1, 0, 0"},
         {"DRV0806"}},
        {"abs over a negation refuses",
         Neg + "    %5:gp64regs = DRV0357 %4, " + pList({DROVANE_MOD_ABS}) + ", %1, 0, 0\n    $d6 = COPY %5\n",
         {"DRV0806", "DRV0357 %4, " + pList({DROVANE_MOD_ABS})},
         {}},
        {"one refused reader leaves the other too",
         Neg + "    %5:gp64regs = DRV0357 %4, 0, %1, 0, 0\n    %6:gp64regs = DRV0357 %4, " + pList({DROVANE_MOD_ABS}) +
             ", %1, 0, 0\n    $d6 = COPY %5\n    $d8 = COPY %6\n",
         {"DRV0806", "DRV0357 %4, 0, %1", "DRV0357 %4, " + pList({DROVANE_MOD_ABS})},
         {}},
        {"a source role without a modifier operand of the family refuses",
         Neg + "    %5:gp64regs = DRV0357 %1, 0, %4, 0, 0\n    $d6 = COPY %5\n    %6:gp64regs = " + Plain +
             " %4, 0, %1, 0, 0\n    $d8 = COPY %6\n",
         {"DRV0806", Plain + " %4"},
         {}},
        {"legalisation result 2 refuses",
         Neg + "    %5:gp64regs = DRV0701 %4, 0, %1, 0, 0\n    $d6 = COPY %5\n",
         {"DRV0806", "DRV0701 %4, 0"},
         {}},
        {"legalisation result 1 accepts",
         "    %4:gpregs = DRV0758 %2, 0, 0\n    %5:gpregs = DRV0700 %4, 0, %3, 0, 0\n    $r3 = COPY %5\n",
         {"DRV0700 %2, " + pList({DROVANE_MOD_ABS})},
         {"DRV0758"}},
        {"a non-empty trailing list is no negation",
         "    %4:gp64regs = DRV0806 %0, 0, " + pList({DROVANE_MOD_NEG}) + "\n",
         {"DRV0806"},
         {}},
    };
    pRunCases(*TM, Cases, sizeof(Cases) / sizeof(Cases[0]));
}

// A copy has no modifier list to fold into, so it has to be out of the way before the definition's
// real reader can be looked at; the first case checks that order. A PHI has no list either, but it
// cannot be removed like a copy, which is what the second part covers.
TEST(DrovaneGlobalModifiers, CopiesAndPhis)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", "Gx01");
    ASSERT_NE(TM, nullptr);
    // 1046 zero-extends the h1 half of %2; 358 reads source 1 through
    // family 58, whose default is h0: the low half of the extension.
    const FoldCase Cases[] = {
        {"a lone copy of a 1046 result goes first, its reader then folds",
         "    %4:gpregs = DRV1046 %2, " + pList({DROVANE_MOD_H1}) +
             ", %3, 0, 0\n    %5:gpregs = COPY %4\n    %6:gpregs = DRV0358 %3, 0, %5, 0, 0\n    $r3 = COPY %6\n",
         {"DRV0358 %3, 0, %2, " + pList({DROVANE_MOD_H1}) + ", 0"},
         {"DRV1046", "COPY %4"}},
    };
    pRunCases(*TM, Cases, sizeof(Cases) / sizeof(Cases[0]));

    // %4 is read by DRV0357 in bb.0 and by the PHI at the head of the loop. The function is
    // written out in full because pFunction makes a single block.
    const std::string Phi =
        "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n"
        "  bb.0:\n    successors: %bb.1\n    liveins: $d2, $d4, $r1, $r2\n"
        "    %0:gp64regs = COPY $d2\n    %1:gp64regs = COPY $d4\n    %2:gpregs = COPY $r1\n"
        "    %3:gpregs = COPY $r2\n" +
        Neg +
        "    %5:gp64regs = DRV0357 %4, 0, %1, 0, 0\n"
        "  bb.1:\n    successors: %bb.1\n"
        "    %6:gp64regs = PHI %4, %bb.0, %6, %bb.1\n    $d6 = COPY %5\n    DRV0548 %bb.1, 0, 0\n...\n";
    VexaMirRun Run = vexa_mir_run(*TM, Phi, {"DrovaneGlobalModifiers"});
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    // The PHI does not count as a refusing reader: DRV0357 still takes the negation and reads %0
    // directly.
    EXPECT_NE(Run.Mir.find("DRV0357 %0, " + pList({DROVANE_MOD_NEG})), std::string::npos) << Run.Mir;
    EXPECT_NE(Run.Mir.find("PHI %4, %bb.0"), std::string::npos) << Run.Mir;
    // The definition has to stay, as the PHI still reads %4.
    EXPECT_NE(Run.Mir.find("DRV0806"), std::string::npos) << Run.Mir;
}

TEST(DrovaneGlobalModifiers, OptionOffChangesNothing)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", "Gx01");
    ASSERT_NE(TM, nullptr);
    auto &Options = cl::getRegisteredOptions();
    // Checked before the lookup below, because operator[] on the option map would add a null entry
    // for a missing name.
    ASSERT_EQ(Options.count("drovane-global-mods"), 1u);
    // The cast is unchecked and relies on the option being declared as cl::opt<bool>.
    auto *Option = static_cast<cl::opt<bool> *>(Options["drovane-global-mods"]);
    // Nothing reads the negation, so with the option on the pass would delete it; that makes any
    // activity of the pass visible.
    const std::string Mir = pFunction(Neg);
    Option->setValue(false);
    VexaMirRun Off = vexa_mir_run(*TM, Mir, {"DrovaneGlobalModifiers"});
    // Switched back on before the first ASSERT, which returns from the test on failure and would
    // otherwise leave the option off for the tests that run after this one.
    Option->setValue(true);
    ASSERT_TRUE(Off.Ran) << Off.Errors;
    EXPECT_NE(Off.Mir.find("DRV0806"), std::string::npos) << Off.Mir;
    // Compared with a run that has no passes, so differences made by the printer do not count.
    EXPECT_EQ(Off.Mir, vexa_mir_run(*TM, Mir, {}).Mir);
}

// On a GPU with hw_issue_gx02_753 a composed h1 is refused on the sources
// of 382 (always), and of 378 and 380 with eq, gt or lt; h0 is not.
TEST(DrovaneGlobalModifiers, HardwareIssueRefusesH1OnCompares)
{
    const std::string H0 = pList({DROVANE_MOD_H0}), H1 = pList({DROVANE_MOD_H1});
    // 1043 with an empty list carries nothing: the reader keeps its own lane.
    auto Body = [](const std::string &List) {
        // DRV0382 reads %2 through %4. If the fold is accepted, it reads %2 with the same list and
        // DRV1043 goes.
        return "    %4:gpregs = DRV1043 %2, 0, %3, 0, 0\n    DRV0382 %4, " + List + ", %3, 0, 0\n";
    };
    // The empty string keeps the features Gx01 has by itself, the issue among them; the other
    // string turns the issue off.
    for (const char *Features : {"", "-hw_issue_gx02_753"}) {
        SCOPED_TRACE(Features);
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", "Gx01", Features);
        ASSERT_NE(TM, nullptr);
        bool Issue = *Features == '\0';
        for (const std::string &List : {H0, H1}) {
            VexaMirRun Run = vexa_mir_run(*TM, pFunction(Body(List)), {"DrovaneGlobalModifiers"});
            ASSERT_TRUE(Run.Ran) << Run.Errors;
            EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
            // Of the four combinations only h1 with the issue present is refused. The h0 run on
            // the same machine shows that the lane matters, and the h1 run without the feature
            // shows that the issue does.
            bool Refused = Issue && List == H1;
            EXPECT_EQ(Run.Mir.find("DRV0382 %2, " + List) != std::string::npos, !Refused) << Run.Mir;
            // The definition must remain exactly when its reader refused it, so this checks the
            // opposite of the line above.
            EXPECT_EQ(Run.Mir.find("DRV1043") != std::string::npos, Refused) << Run.Mir;
        }
    }
}

TEST(DrovaneGlobalModifiers, ClassRules)
{
    // Packs four classes into one word, a byte each: lane, widening, abs and neg from the lowest
    // byte up. W(9, 2, 0, 0) is 0x0209. In a result, 2 in the neg byte asks for neg to be taken
    // out of the reader's list, where 1 asks for it to be put in.
    auto W = [](unsigned L, unsigned Wd, unsigned A, unsigned N) {
        return DrovaneFoldClasses(L | Wd << 8 | A << 16 | N << 24);
    };
    // Reader is applied on top of Def. For h1 of h10 the definition swaps the halves, so its upper
    // half is the source's h0 and the result is lane 1. For b0 of a zero-extended b2 the lowest
    // byte is b2 itself, so the widening drops out and lane 9 is left; b1 of the same value is
    // part of the zero fill, which no lane can name, and is refused.
    struct Case {
        const char *Name;
        DrovaneFoldClasses Reader, Def;
        bool Ok;
        // Read only when Ok is true; the refused rows hold 0 as a filler.
        DrovaneFoldClasses Result;
    } Cases[] = {
        {"neg of neg removes neg", W(0, 0, 0, 1), W(0, 0, 0, 1), true, W(0, 0, 0, 2)},
        {"abs over a negation", W(0, 0, 1, 0), W(0, 0, 0, 1), false, 0},
        {"abs of the definition kept", W(0, 0, 0, 1), W(0, 0, 1, 0), true, W(0, 0, 1, 0)},
        {"b0 of a zero-extended b2", W(7, 0, 0, 0), W(9, 2, 0, 0), true, W(9, 0, 0, 0)},
        {"b1 of a zero-extended b2", W(8, 0, 0, 0), W(9, 2, 0, 0), false, 0},
        {"h0 of a sign-extended h1", W(1, 0, 0, 0), W(2, 3, 0, 0), true, W(2, 0, 0, 0)},
        {"b0123 of h11", W(11, 0, 0, 0), W(6, 0, 0, 0), true, W(12, 0, 0, 0)},
        {"b2323 composes with nothing", W(12, 0, 0, 0), W(6, 0, 0, 0), false, 0},
        {"h1 of h10", W(2, 0, 0, 0), W(5, 0, 0, 0), true, W(1, 0, 0, 0)},
        {"h10 of h10", W(5, 0, 0, 0), W(5, 0, 0, 0), true, W(4, 0, 0, 0)},
        {"h0 of a byte", W(1, 0, 0, 0), W(7, 0, 0, 0), false, 0},
        {"two widenings", W(0, 3, 0, 0), W(0, 2, 0, 0), false, 0},
        {"a definition carrying nothing", W(2, 0, 1, 0), 0, true, W(2, 0, 1, 0)},
        {"a reader carrying nothing", 0, W(5, 0, 0, 1), true, W(5, 0, 0, 1)},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        DrovaneFoldClasses Out = 0;
        // Asserted and not merely expected, because the result below means nothing if the two
        // disagree on whether the classes compose.
        ASSERT_EQ(drovane_compose_fold_classes(C.Reader, C.Def, &Out), C.Ok);
        if (C.Ok) {
            EXPECT_EQ(Out, C.Result);
        }
    }

    // Family choice: 706's source 0 has family 62 (default b0), 707's
    // family 103 (default b0123); 357's has 17 and 76, none of the lane
    // families.
    uint64_t L = 0;
    // L goes in as the reader's present list and comes out as the new one. Starting from the empty
    // list, lane class 9 becomes modifier 38, the form it has in the family of this operand.
    ASSERT_TRUE(drovane_fold_modifier_list(Drovane::DRV0706, 9, W(9, 0, 0, 0), &L));
    EXPECT_EQ(L, drovane_modlist_make({38}));
    L = drovane_modlist_make({38});
    // The list holds 38 from before and b0 is asked for. As b0 is this family's default, the old
    // entry is taken out and nothing is written in its place.
    ASSERT_TRUE(drovane_fold_modifier_list(Drovane::DRV0706, 9, W(7, 0, 0, 0), &L));
    EXPECT_EQ(L, 0u) << "the default leaves the list";
    L = 0;
    // The same operand position on another opcode uses another family, so lane class 12 is written
    // as modifier 45 here.
    ASSERT_TRUE(drovane_fold_modifier_list(Drovane::DRV0707, 9, W(12, 0, 0, 0), &L));
    EXPECT_EQ(L, drovane_modlist_make({45}));
    L = 0;
    // Even h0, which is a default in some families, is refused here, since an operand without a
    // lane family has no way to express a lane at all.
    EXPECT_FALSE(drovane_fold_modifier_list(Drovane::DRV0357, 9, W(1, 0, 0, 0), &L));
    EXPECT_FALSE(drovane_fold_modifier_list(Drovane::DRV0357, 9, W(2, 0, 0, 0), &L));
    // Removing neg from two entries keeps one and the low nibble.
    L = drovane_modlist_make({DROVANE_MOD_ABS, DROVANE_MOD_NEG}) | 0x3;
    ASSERT_TRUE(drovane_fold_modifier_list(Drovane::DRV0357, 9, W(0, 0, 0, 2), &L));
    EXPECT_EQ(L, drovane_modlist_make({DROVANE_MOD_ABS}) | 0x3);
    // The same removal with neg as the first entry: abs has to move down into its place, so that
    // the list equals one built with abs alone.
    L = drovane_modlist_make({DROVANE_MOD_NEG, DROVANE_MOD_ABS});
    ASSERT_TRUE(drovane_fold_modifier_list(Drovane::DRV0357, 9, W(0, 0, 0, 2), &L));
    EXPECT_EQ(L, drovane_modlist_make({DROVANE_MOD_ABS}));
}

} // namespace
