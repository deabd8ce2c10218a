// The custom inserter's rounding conversions between floats and 64-bit
// integers: the four groups by the four modes, with and without doubles.

#include "tests/compiler/backend/drovane/drovane_inserter_cases.h"

using namespace llvm;

namespace {

using Ops = std::vector<std::string>;

// Opcodes that glue two 32-bit registers into a 64-bit one: an undefined register, then the low
// word and the high word put into it. Expansions that build their result by words end with these
// three.
const Ops Pair = {"IMPLICIT_DEF", "INSERT_SUBREG", "INSERT_SUBREG"};
// The same pseudos are run under both settings, because the feature decides between a route
// through a double and arithmetic on 32-bit words.
const char *const Doubles = "+isa_implements_instructions_fp64";
const char *const NoDoubles = "-isa_implements_instructions_fp64";

// One row per pseudo. The rounding mode is not an operand of the pseudo but is implied by its
// number, so this table is where the tests learn which mode to expect.
struct Grid {
    unsigned N;
    // Groups 1 and 2 turn floats into signed and unsigned integers, groups 3 and 4 turn signed and
    // unsigned integers into floats.
    unsigned Group;
    // The modifier code expected on the converting instructions; 0 means that the pseudo carries
    // no mode.
    unsigned Mode;
};

// Every pseudo of the grid with the mode it carries.
const Grid Pseudos[] = {
    {197, 1, 0}, {198, 1, 136}, {199, 1, 139}, {200, 1, 140}, {201, 2, 0}, {202, 2, 136}, {203, 2, 139}, {204, 2, 140},
    {305, 3, 0}, {306, 3, 136}, {307, 3, 139}, {308, 3, 140}, {313, 4, 0}, {314, 4, 140}, {315, 4, 139}, {316, 4, 140},
};

// The group picks the register class of the result and the source. Row {197, 1, 0} gives
// %4:gp64regs = DRV0197 %1, 0, %2, 0, 0; the mode is not written anywhere in the text.
std::string p(const Grid &G)
{
    // Groups 1 and 2 read a float, 3 and 4 a 64-bit integer.
    return std::string(G.Group <= 2 ? "%4:gp64regs" : "%4:gpregs") + " = DRV0" + std::to_string(G.N) +
           (G.Group <= 2 ? " %1, 0, %2, 0, 0" : " %0, 0, %3, 0, 0");
}

std::string pMode(unsigned Mode)
{
    return drovane_cases_list(Mode);
}

// Widening a float to a double is exact, so in groups 1 and 2 the mode stands on the second
// conversion alone. A 64-bit integer may exceed the 53 bits of a double, so in groups 3 and 4 both
// steps can round and both carry the mode.
TEST(DrovaneInserterRounding, WithDoublesEachGoesThroughADouble)
{
    for (const Grid &G : Pseudos) {
        SCOPED_TRACE(G.N);
        if (G.Group <= 2) {
            // The signed and the unsigned conversion differ in this opcode alone. Before it, just
            // the low word of the 64-bit register is filled, hence one INSERT_SUBREG and not the
            // full Pair.
            const char *Op = G.Group == 1 ? "DRV0756" : "DRV0757";
            drovane_cases_run({"float to integer",
                               p(G),
                               {"IMPLICIT_DEF", "INSERT_SUBREG", "DRV0752", Op},
                               {"INSERT_SUBREG %5, %1, %subreg.subreg_0", "%7:gp64regs = DRV0752 %6, 0, 0",
                                "%4:gp64regs = " + std::string(Op) + " %7, 0, " + pMode(G.Mode) + "\n"},
                               Doubles});
        } else {
            const char *Op = G.Group == 3 ? "DRV1034" : "DRV1049";
            // Without a mode the double's conversion still takes 138.
            drovane_cases_run({"integer to float",
                               p(G),
                               {Op, "DRV0755"},
                               {"%5:gp64regs = " + std::string(Op) + " %0, 0, " + pMode(G.Mode == 0 ? 138 : G.Mode),
                                "%4:gpregs = DRV0755 %5.subreg_0, 0, %5.subreg_1, 0, " + pMode(G.Mode) + "\n"},
                               Doubles});
        }
    }
}

// Without doubles the float is scaled down until its integer part fits one word, converted there,
// and shifted back up into two words. Signed and unsigned share the scaling and differ in the
// limit of the shift and in how they saturate.
TEST(DrovaneInserterRounding, FloatToIntegerOnWords)
{
    for (const Grid &G : Pseudos) {
        if (G.Group > 2)
            continue;
        SCOPED_TRACE(G.N);
        const bool Signed = G.Group == 1;
        // The scaling steps, common to both groups: the exponent is read, a shift count is derived
        // from it and limited, and the value is scaled by the negated count.
        const Ops Common = {"DRV0809", "DRV0536", "DRV0731", "DRV0731", "DRV0536", "DRV0798"};
        // The signed tail is longer because it must recognize two end values, 0x7FFFFFFF and
        // 0x80000000, while the unsigned one tests for 0xFFFFFFFF alone.
        const Ops Tail = Signed ? Ops{"DRV0753", "DRV0522", "DRV1857", "DRV0520", "DRV1069",
                                      "DRV0520", "DRV0989", "DRV0981", "DRV0981"}
                                : Ops{"DRV0754", "DRV1857", "DRV0729", "DRV0729"};
        // v (%11) is the integer part below 2^32 (or 2^31), %8 the shift
        // that places it; signed, the out-of-range values saturate by v's
        // sign; unsigned, v = 0xFFFFFFFF stands for the largest value.
        std::vector<std::string> Lines = {
            "%5:gpregs = DRV0809 %1, 0, 0",
            "%6:gpregs = DRV0536 %5, 0, 24, 0, 0",
            "%7:gpregs = DRV0731 %6, 0, 0, 0, %6, 0, 0, 0, " + pMode(84),
            "%8:gpregs = DRV0731 %6, 0, " + std::string(Signed ? "39" : "40") + ", 0, %7, 0, 0, 0, " + pMode(102),
            "%9:gpregs = DRV0536 0, 0, %8, 0, 0",
            "%10:gpregs = DRV0798 %1, 0, 1065353216, 0, %9, 0, 0\n",
            "%11:gpregs = " + std::string(Signed ? "DRV0753" : "DRV0754") + " %10, 0, " + pMode(G.Mode) + "\n"};
        const std::string Eq = pMode(73), W1 = pMode(181);
        // When v is either end value, %17 makes both selections leave the shifted pair. The high
        // word becomes v itself and the low word %15. To saturate, %15 must be 0xFFFFFFFF for v =
        // 0x7FFFFFFF and 0 for v = 0x80000000, which together give the largest and the smallest
        // 64-bit integer. The unsigned form repeats v in both words, so 0xFFFFFFFF fills all 64
        // bits.
        if (Signed)
            Lines.insert(Lines.end(),
                         {"%12:gpregs = DRV0522 %11, 0, 0, 0, " + std::to_string(drovane_modlist_two(106, 107)),
                          "%13:gp64regs = DRV1857 %11, 0, %12, 0, %8, 0, " + W1,
                          "%14:gpregs = DRV0520 %11, 0, 2147483647, 0, " + Eq,
                          "%15:gpregs = DRV1069 %11, 0, 2147483648, 0, 0",
                          "%16:gpregs = DRV0520 %11, 0, 2147483648, 0, " + Eq, "%17:gpregs = DRV0989 %14, 0, %16, 0, 0",
                          "%18:gpregs = DRV0981 %13.subreg_1, 0, %11, 0, %17, 0, 0",
                          "%19:gpregs = DRV0981 %13.subreg_0, 0, %15, 0, %17, 0, 0",
                          "%21:gp64regs = INSERT_SUBREG %20, %19, %subreg.subreg_0",
                          "%4:gp64regs = INSERT_SUBREG %21, %18, %subreg.subreg_1"});
        else
            Lines.insert(Lines.end(), {"%12:gp64regs = DRV1857 %11, 0, 0, 0, %8, 0, " + W1,
                                       "%13:gpregs = DRV0729 %11, 0, 4294967295, 0, %11, 0, %12.subreg_1, 0, " + Eq,
                                       "%14:gpregs = DRV0729 %11, 0, 4294967295, 0, %11, 0, %12.subreg_0, 0, " + Eq,
                                       "%16:gp64regs = INSERT_SUBREG %15, %14, %subreg.subreg_0",
                                       "%4:gp64regs = INSERT_SUBREG %16, %13, %subreg.subreg_1"});
        // Pair closes the list in both forms, with the low word inserted before the high word.
        drovane_cases_run({"words", p(G), drovane_inserter_join({Common, Tail, Pair}), Lines, NoDoubles});
    }
}

// 314 and 316 share group and mode, so their expansions must agree to the last character under
// either feature setting.
TEST(DrovaneInserterRounding, TruncationHasTwoOpcodesInGroupFour)
{
    for (const char *Features : {Doubles, NoDoubles}) {
        SCOPED_TRACE(Features);
        std::string Mir[2];
        for (unsigned K = 0; K < 2; ++K) {
            VexaMirRun Run = drovane_inserter_run(std::string(drovane_cases_head()) + "    " +
                                                      p({K == 0 ? 314u : 316u, 4, 140}) + "\n    DRV0302\n",
                                                  drovane_cases_expand, Features);
            ASSERT_TRUE(Run.Ran) << Run.Errors;
            EXPECT_EQ(drovane_inserter_unexplained_findings(Run.Errors), 0u) << Run.Errors;
            Mir[K] = Run.Mir;
        }
        // The whole printed functions can be compared, since no trace of the pseudo's number
        // should be left after expansion.
        EXPECT_EQ(Mir[0], Mir[1]);
        // Equality alone would also hold if both expansions had lost the mode, so its presence is
        // checked separately.
        EXPECT_NE(Mir[0].find(pMode(140)), std::string::npos) << Mir[0];
    }
}

// The short route for an integer whose high word is in use. Group 4 takes it in every mode, group
// 3 without a mode and when truncating.
const Ops WideToFloat = {"DRV0723", "IMPLICIT_DEF", "INSERT_SUBREG", "DRV1857", "DRV0729", "DRV0661",
                         "DRV0989", "DRV0661",      "DRV0781",       "DRV0536", "DRV0550"};
// The signed conversions first make the value non-negative. The magnitude is built by words, so
// Pair ends the list.
const Ops Abs64 = drovane_inserter_join({{"DRV0981", "DRV1877", "DRV1069", "DRV1069"}, Pair});
// Used by the long route of 306 and 307, right after the magnitude has been formed.
const Ops BitScan64 = drovane_inserter_join({{"DRV0723", "DRV0832", "DRV0723", "DRV0981", "DRV0765", "DRV0981"}, Pair});

// The block is split on the high word. If it is zero, block 2 converts the low word with one
// instruction; otherwise block 1 does the long work. A zero high word also means a signed value is
// not negative, so the low word can be taken as it stands. Block 3 merges the results.
TEST(DrovaneInserterRounding, IntegerToFloatWithoutDoublesSplitsTheBlock)
{
    for (const Grid &G : Pseudos) {
        if (G.Group < 3)
            continue;
        SCOPED_TRACE(G.N);
        Ops A;
        // 306 and 307 round toward one fixed end of the number line, so what happens to the
        // magnitude depends on the sign. Floats near 2^32 are 512 apart: rounding up, 2^32 + 1
        // becomes 2^32 + 512, but -(2^32 + 1) becomes -2^32, whose magnitude was merely cut off.
        if (G.Group == 4 || G.Mode == 0 || G.Mode == 140) {
            A = G.Group == 3 ? drovane_inserter_join({{"DRV0692"}, Abs64, WideToFloat}) : WideToFloat;
            // The signed conversion puts the sign back on the magnitude's
            // float.
            if (G.Group == 3)
                A.insert(A.end() - 1, "DRV0989");
        } else {
            A = drovane_inserter_join({{"DRV0692"},
                                       Abs64,
                                       BitScan64,
                                       {"DRV1877", "DRV1857", "DRV0524", "DRV0957", "DRV0857", "DRV0981", "DRV0536",
                                        "DRV0729", "DRV0957", "DRV1010", "DRV0503"}});
        }
        // A ends in J; B converts the low word and falls through.
        const Ops All = drovane_inserter_join({{"DRV0381", "DRV0548"}, A, {"DRV0548", "DRV0663", "PHI"}});
        // The opcode list runs through the blocks in layout order: the branch and jump of block 0,
        // then block 1 with its jump, the single conversion of block 2, and the PHI.
        const std::string Mir = drovane_cases_run(
            {"blocks",
             p(G),
             All,
             {"DRV0381 %0.subreg_1, 0, %bb.2, 0, " + pMode(73), "DRV0548 %bb.1, 0, 0",
              "DRV0663 %0.subreg_0, 0, " + pMode(G.Mode), "%4:gpregs = PHI %", ", %bb.1, %", ", %bb.2\n"},
             NoDoubles});
        // Block 1 lies before block 2 and has to jump over it to reach the join.
        EXPECT_NE(drovane_cases_block(Mir, 1).find("DRV0548 %bb.3"), std::string::npos) << Mir;
        const std::string B = drovane_cases_block(Mir, 2);
        // Block 2 is laid out directly before the join, so a jump there would be superfluous. Its
        // successor must be recorded all the same.
        EXPECT_EQ(B.find("DRV0548"), std::string::npos) << Mir;
        EXPECT_NE(B.find("successors: %bb.3"), std::string::npos) << Mir;
        // The two selections differ in the order of their operands alone, which the opcode list
        // cannot show, so the printed lines are checked here.
        if (G.N == 306 || G.N == 307) {
            // The inexact bit v (%26) chosen by the sign word sg (%5): v, 0
            // rounding up (307), 0, v rounding down (306).
            const std::string Sel = G.N == 307 ? "%27:gpregs = DRV0981 %26, 0, 0, 0, %5, 0, 0\n"
                                               : "%27:gpregs = DRV0981 0, 0, %26, 0, %5, 0, 0\n";
            EXPECT_NE(Mir.find(Sel), std::string::npos) << Mir;
            EXPECT_NE(Mir.find("%26:gpregs = DRV0857 %25, 0, 0, 0, " + pMode(113)), std::string::npos) << Mir;
            EXPECT_NE(Mir.find("%28:gpregs = DRV0536 191, 0, %22.subreg_0, 0, 0"), std::string::npos) << Mir;
        }
    }
}

} // namespace
