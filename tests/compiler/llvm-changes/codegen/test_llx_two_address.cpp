// "vexa-twoaddressinstruction" on Drovane machine code: the copy in front
// of an insertion into a partly built register reads only the lanes written
// so far, under the machine verifier; every other case keeps LLVM's full
// copy.

#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/llvm-changes/codegen/vexa_llx_two_address.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/compiler/llvm-changes/llx_drovane_machine.h"

#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

const char *const kPass = "vexa-twoaddressinstruction";

// Blocks goes into a YAML block scalar, so its lines must be indented, and it must end in a
// newline because the closing "..." is appended directly.
std::string pFunction(const std::string &Blocks)
{
    return "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n" + Blocks +
           "...\n";
}

// Two values and one block; Body ends before the terminator.
std::string pBlock(const std::string &Body)
{
    // %0, %1 and %5 are taken here, which leaves %2 to %4 and %9 for Body. %5 is defined even when
    // Body ignores it, so it still uses up a number in the output. $q1 is live in for the case
    // that starts from a whole register.
    return pFunction("  bb.0:\n    liveins: $r1, $r2, $r3, $q1\n    %0:gpregs = COPY $r1\n    %1:gpregs = COPY $r2\n"
                     "    %5:gpregs = COPY $r3\n" +
                     Body + "    DRV0302\n");
}

// Lane 0 into an undefined register, then lane 1 while the first stays live.
const std::string kChain = "    %2:gp128regs = INSERT_SUBREG undef %9:gp128regs, %0, %subreg.subreg_0\n"
                           "    %3:gp128regs = INSERT_SUBREG %2, %1, %subreg.subreg_1\n"
                           "    $q2 = COPY %2\n    $q3 = COPY %3\n";

// The output numbers virtual registers in the order the input first names
// them: in a pBlock, %5 of the input is %2, then %2, %9, %3, %4 are %3 to %6.
struct TwoAddrCase {
    const char *Name;
    std::string Mir;
    // Text expected in the output after the pass. A trailing newline pins the end of the operand:
    // "COPY %3" followed by a newline does not match "COPY %3.subreg_0".
    std::vector<std::string> Present;
    // Text that must not appear, mostly the other form of the same copy, so that a case cannot
    // pass with both forms present.
    std::vector<std::string> Absent;
};

// In the first case only lane 0 of the source has been written when lane 1 is inserted, so the
// copy moves subreg_0 alone. The undef on its partial definition says that the remaining lanes are
// not read; a full copy would read lanes that were never defined.
TEST(LlxTwoAddress, CopiesOfPartlyBuiltRegistersReadTheWrittenLanesOnly)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // The third insertion of a case shows what was recorded: lanes 0 and 1 give the pair index, an
    // undefined second value leaves just lane 0, and two lanes of a gp64regs register are the
    // whole class, so no narrower copy exists. A source copied from $q1 holds values in all its
    // lanes, which a narrowed copy would lose. Numbers shift where %9 or %5 is not named: without
    // %9, input %3 prints as %4; in the two-block case, without %5, it prints as %4 too.
    const TwoAddrCase Cases[] = {
        {"a chain whose source stays live",
         pBlock(kChain),
         {"undef %5.subreg_0:gp128regs = COPY %3.subreg_0\n", "%5.subreg_1:gp128regs = COPY %1"},
         {"%5:gp128regs = COPY %3\n"}},
        {"two lanes recorded: the pair index",
         pBlock("    %2:gp128regs = INSERT_SUBREG undef %9:gp128regs, %0, %subreg.subreg_0\n"
                "    %3:gp128regs = INSERT_SUBREG %2, %1, %subreg.subreg_1\n"
                "    %4:gp128regs = INSERT_SUBREG %3, %5, %subreg.subreg_2\n"
                "    $q2 = COPY %3\n    $q3 = COPY %4\n"),
         {"undef %6.subreg_0_subreg_1:gp128regs = COPY %5.subreg_0_subreg_1\n"},
         {"%6:gp128regs = COPY %5\n"}},
        {"an undefined inserted value adds no lanes",
         pBlock("    %2:gp128regs = INSERT_SUBREG undef %9:gp128regs, %0, %subreg.subreg_0\n"
                "    %3:gp128regs = INSERT_SUBREG %2, undef %1, %subreg.subreg_1\n"
                "    %4:gp128regs = INSERT_SUBREG %3, %5, %subreg.subreg_2\n"
                "    $q2 = COPY %3\n    $q3 = COPY %4\n"),
         {"undef %6.subreg_0:gp128regs = COPY %5.subreg_0\n"},
         {"subreg_0_subreg_1"}},
        {"lanes covering the class: a full copy",
         pBlock("    %2:gp64regs = INSERT_SUBREG undef %9:gp64regs, %0, %subreg.subreg_0\n"
                "    %3:gp64regs = INSERT_SUBREG %2, %1, %subreg.subreg_1\n"
                "    %4:gp64regs = INSERT_SUBREG %3, %5, %subreg.subreg_0\n"
                "    $d2 = COPY %3\n    $d3 = COPY %4\n"),
         {"%6:gp64regs = COPY %5\n"},
         {"undef %6"}},
        {"a source defined whole elsewhere records nothing",
         pBlock("    %2:gp128regs = COPY $q1\n"
                "    %3:gp128regs = INSERT_SUBREG %2, %0, %subreg.subreg_0\n"
                "    %4:gp128regs = INSERT_SUBREG %3, %1, %subreg.subreg_1\n"
                "    $q2 = COPY %2\n    $q3 = COPY %3\n    $q4 = COPY %4\n"),
         {"%4:gp128regs = COPY %3\n", "%5:gp128regs = COPY %4\n"},
         {"undef"}},
        {"across a block boundary: a full copy",
         pFunction("  bb.0:\n    liveins: $r1, $r2\n    %0:gpregs = COPY $r1\n    %1:gpregs = COPY $r2\n"
                   "    %2:gp128regs = INSERT_SUBREG undef %9:gp128regs, %0, %subreg.subreg_0\n"
                   "  bb.1:\n"
                   "    %3:gp128regs = INSERT_SUBREG %2, %1, %subreg.subreg_1\n"
                   "    $q2 = COPY %2\n    $q3 = COPY %3\n    DRV0302\n"),
         {"%4:gp128regs = COPY %2\n"},
         {"undef %4"}},
    };
    for (const TwoAddrCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        drovane_expect_mir(*TM, C.Mir, {kPass}, C.Present, C.Absent);
    }
}

// The same chain as above, but with LiveVariables computed beforehand, so the pass has to keep
// that analysis correct while it inserts the narrowed copy and rewrites the insertion.
TEST(LlxTwoAddress, LiveVariablesStayValidAcrossTheNarrowing)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // As the allocation sequence runs it: live variables first, kept by
    // the pass, the verifier checking them after it.
    drovane_expect_mir(*TM, pBlock(kChain), {"livevars", kPass}, {"undef %5.subreg_0:gp128regs = COPY %3.subreg_0\n"},
                       {"%5:gp128regs = COPY %3\n"});
}

TEST(LlxTwoAddress, OnlyDrovaneArchitecturesNarrow)
{
    // The Drovane machine under each triple: the registers stay Drovane's,
    // only the architecture the pass reads changes.
    const struct {
        // The triple is a property of the target machine, so each case builds its own machine
        // instead of sharing one.
        const char *Triple;
        bool Narrowed;
    } Cases[] = {
        {"drovane---vbs2", true}, {"drovane32---vbs2", true}, {"sylmark---vbs2", false}, {"sylmark32---vbs2", false}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Triple);
        std::unique_ptr<LLVMTargetMachine> TM = llx_drovane_machine_for(C.Triple);
        ASSERT_NE(TM, nullptr);
        // Input %2 prints as %3 and input %3 as %5, because %5 of the block prologue comes before
        // them and %9 between them.
        const std::string Narrow = "undef %5.subreg_0:gp128regs = COPY %3.subreg_0\n";
        const std::string Full = "%5:gp128regs = COPY %3\n";
        // Each side requires one form and forbids the other, so the test fails if the copy is
        // missing altogether as well as if the wrong one is made. Registers and input are the same
        // in all four cases, which leaves the triple as the only reason for a difference.
        if (C.Narrowed)
            drovane_expect_mir(*TM, pBlock(kChain), {kPass}, {Narrow}, {Full});
        else
            drovane_expect_mir(*TM, pBlock(kChain), {kPass}, {Full}, {Narrow});
    }
}

// Tests the choice of index by itself, without running the pass. A result of 0, LLVM's "no
// sub-register", means that no narrower index fits and the copy stays full.
TEST(LlxTwoAddress, TheNarrowIndexIsTheFirstSmallerIndexOfTheLanes)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    const TargetRegisterInfo &TRI = *TM->getSubtargetImpl()->getRegisterInfo();
    // Unites the lane masks of the given indices, starting from an empty mask. The masks of
    // subreg_0 and subreg_1 together are what the pair index subreg_0_subreg_1 is matched against.
    auto Lanes = [&](std::initializer_list<unsigned> Indices) {
        LaneBitmask M;
        for (unsigned I : Indices)
            M |= TRI.getSubRegIndexLaneMask(I);
        return M;
    };
    const struct {
        const char *Name;
        const TargetRegisterClass *RC;
        LaneBitmask Lanes;
        // The same two lanes give different answers by class: in GP128Regs they are half of the
        // register and have the pair index, in GP64Regs they are all of it and give 0. An empty
        // mask and a lane outside the class, subreg_3 in GP64Regs, also give 0.
        unsigned Expected;
    } Cases[] = {
        {"one lane of four", &Drovane::GP128RegsRegClass, Lanes({Drovane::subreg_1}), Drovane::subreg_1},
        {"two lanes of four", &Drovane::GP128RegsRegClass, Lanes({Drovane::subreg_0, Drovane::subreg_1}),
         Drovane::subreg_0_subreg_1},
        {"every lane of the class", &Drovane::GP64RegsRegClass, Lanes({Drovane::subreg_0, Drovane::subreg_1}), 0},
        {"no lane", &Drovane::GP128RegsRegClass, LaneBitmask::getNone(), 0},
        {"a lane the class lacks", &Drovane::GP64RegsRegClass, Lanes({Drovane::subreg_3}), 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(vexa::vexa_two_address_narrow_index(TRI, *C.RC, C.Lanes), C.Expected);
    }
}

} // namespace
