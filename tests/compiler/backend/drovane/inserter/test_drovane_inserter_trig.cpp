// The custom inserter's trigonometric, arc-tangent and hyperbolic pseudos
// through the target lowering, under the verifier: the straight members,
// and the members that split their block.

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "tests/compiler/backend/drovane/drovane_inserter_fixture.h"
#include "tests/compiler/backend/drovane/drovane_inserter_lists.h"

#include <cstdio>

using namespace llvm;

namespace {

// %1 = $r1 the argument, %2 = $r2 the second input, %0 four reduction
// words.
const char *const Head = "    %0:gp128regs = IMPLICIT_DEF\n    %1:gpregs = COPY $r1\n    %2:gpregs = COPY $r2\n";
// Opcodes of the fixed head, which stay in front of each expansion and have to be part of the
// expected list.
const std::vector<std::string> HeadOps = {"IMPLICIT_DEF", "COPY", "COPY"};

// One pseudo and what it must turn into. Ops names just the instructions the expansion adds, since
// pRunCases puts the head before them and DRV0302 behind them. With an empty Lines the case rests
// on the opcodes and the block count.
struct Case {
    const char *Name;
    unsigned N;
    std::vector<std::string> Ops;
    std::vector<std::string> Lines;
    // Blocks of the function after the expansion.
    unsigned Blocks = 1;
};

// Builds a function around one pseudo, expands it, and checks the opcodes, the printed lines and
// the number of blocks. DRV0302 reads %3 implicitly, so the result has a use. The head and the
// result occupy %0 to %3, which makes %4 the first register an expansion creates.
void pRunCases(const std::vector<Case> &Cases)
{
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        char Pseudo[64];
        // 241 and 242 return two values and so need a 64-bit result. 210 and 240 take the four
        // reduction words in %0 as second source; the others get %2. Doubled percent signs print
        // as one.
        std::snprintf(Pseudo, sizeof Pseudo, "    %%3:%s = DRV%04u %%1, 0, %%%u, 0, 0\n",
                      (C.N == 241 || C.N == 242) ? "gp64regs" : "gpregs", C.N, (C.N == 210 || C.N == 240) ? 0u : 2u);
        unsigned Blocks = 0;
        VexaMirRun Run =
            drovane_inserter_run(std::string(Head) + Pseudo + "    DRV0302 implicit %3\n", [&](MachineFunction &MF) {
                // Expansion has to come first, as the block count below is meant to include the
                // blocks it creates.
                drovane_inserter_all(MF);
                // Selection's functions may hold PHIs; the
                // parsed one was marked free of them.
                MF.getProperties().reset(MachineFunctionProperties::Property::NoPHIs);
                // Taken inside the callback, where the machine function is at hand.
                Blocks = MF.size();
            });
        // The opcodes are compared over the whole function, so an instruction left over or added
        // anywhere makes the case fail.
        drovane_inserter_expect(Run, drovane_inserter_join({HeadOps, C.Ops, {"DRV0302"}}), C.Lines);
        EXPECT_EQ(Blocks, C.Blocks) << Run.Mir;
        char Name[16];
        std::snprintf(Name, sizeof Name, "DRV%04u", C.N);
        // The pseudo must be gone. Its name is formatted with four digits, as it was in the input,
        // so a survivor would be found.
        EXPECT_EQ(Run.Mir.find(Name), std::string::npos) << Run.Mir;
    }
}

// Opening shared by the whole quadrant family, filling %4 to %8. In 213 a constant is added to the
// scaled argument in %4 and taken off again in %5, which leaves the scaled argument rounded; %6 is
// the argument reduced by that amount, and the last two steps work out %7 and %8.
const std::vector<std::string> KStart = drovane_inserter_ops({781, 762, 781, 481, 440});
// The seventeen steps 212 and 244 have in common. They differ in what follows, where 244 has two
// more instructions for the sign.
const std::vector<std::string> PiScaled =
    drovane_inserter_ops({758, 938, 815, 781, 762, 480, 762, 762, 428, 781, 803, 803, 778, 481, 778, 762, 440});
const std::vector<std::string> Pair = {"IMPLICIT_DEF", "INSERT_SUBREG", "INSERT_SUBREG"};

// Members with the same opcodes differ in their operands. 213 corrects with %8 and ends by adding
// it, while 245 uses %7 in those places and moves the negation, so the printed lines are what
// tells them apart. 241 and 242 run the closing steps twice on one shared opening, and 242 forms
// the squared argument a single time for both halves.
TEST(DrovaneInserterTrig, QuadrantFamily)
{
    pRunCases({
        // The odd members' correction t3{5} x -s x 2^-6.
        {"213",
         213,
         drovane_inserter_join({KStart, drovane_inserter_ops({798, 781, 762})}),
         {"= DRV0781 %1, 0, 1059256707, 0, 1228931072, 0, 0",
          "= DRV0762 %4, 0, 1228931072, " + drovane_inserter_list(114) + ", 0",
          "= DRV0781 %5, 0, 3217625051, 0, %1, 0, 0",
          "= DRV0798 %6, " + drovane_inserter_list(5) + ", %8, " + drovane_inserter_list(114) + ", -6, 0, 0",
          "= DRV0781 %6, 0, %7, " + drovane_inserter_list(114) + ", %9, 0, " + drovane_inserter_list(66),
          "%3:gpregs = DRV0762 %10, 0, %8, 0, 0"}},
        // The even members' squared argument, once before the first g.
        {"214",
         214,
         drovane_inserter_join({KStart, drovane_inserter_ops({798, 803, 781, 762})}),
         {"= DRV0798 %6, 0, %6, 0, -1, 0, 0", "= DRV0803 %9, 0, %8, " + drovane_inserter_list(114) + ", 0"}},
        {"245",
         245,
         drovane_inserter_join({KStart, drovane_inserter_ops({798, 781, 762})}),
         {"= DRV0798 %6, " + drovane_inserter_list(5) + ", %7, " + drovane_inserter_list(114) + ", -6, 0, 0",
          "%3:gpregs = DRV0762 %10, " + drovane_inserter_list(114) + ", %7, 0, 0"}},
        {"246", 246, drovane_inserter_join({KStart, drovane_inserter_ops({798, 803, 781, 762})}), {}},
        // Both results, S1 in the low word of the 64-bit result.
        {"241",
         241,
         drovane_inserter_join({KStart, drovane_inserter_ops({798, 781, 762, 798, 781, 762}), Pair}),
         {"INSERT_SUBREG %15, %11, %subreg.subreg_0", "%3:gp64regs = INSERT_SUBREG %16, %14, %subreg.subreg_1"}},
        {"242",
         242,
         drovane_inserter_join({KStart, drovane_inserter_ops({798, 803, 781, 762, 803, 781, 762}), Pair}),
         {}},
    });
}

TEST(DrovaneInserterTrig, PiScaledArcTangentAndOthers)
{
    // The body shared by four arc-tangent members. In each of them DRV0434 stands directly before
    // it and prepares the two inputs whose larger and smaller one the first two instructions pick,
    // under the lists 96 and 97.
    const std::vector<std::string> Core =
        drovane_inserter_ops({938, 938, 781, 812, 781, 463, 778, 781, 809, 798, 436, 803});
    // The members reach Core by different inputs. 207 pairs the argument with 1.0 and 176 takes
    // two real inputs. 174 first forms 1 - x * x and runs the reciprocal root sequence on it, and
    // 175 adds 1.0 to a root before pairing it with the argument. Each of the four ends in
    // DRV0981, which chooses between the computed value and a simpler one for special arguments.
    pRunCases({
        // 212 ends without the sign, 244 applies it by 692 then 1069.
        {"212",
         212,
         drovane_inserter_join({PiScaled, drovane_inserter_ops({803, 781, 762})}),
         {"%3:gpregs = DRV0762 %22, 0, %20, 0, 0"}},
        {"244",
         244,
         drovane_inserter_join({PiScaled, drovane_inserter_ops({803, 781, 762, 692, 1069})}),
         {"= DRV0781 %6, 0, float -2.000000e+00, 0, %1, " + drovane_inserter_list(5) + ", 0",
          "= DRV0762 %7, 0, float 3.932160e+05, 0, 0", "= DRV0692 %1, 0, 2147483648, 0, 0",
          "%3:gpregs = DRV1069 %23, 0, %24, 0, 0\n"}},
        {"207",
         207,
         drovane_inserter_join({drovane_inserter_ops({434}), Core, drovane_inserter_ops({781, 781, 781, 981})}),
         {"= DRV0434 %1, 0, float 1.000000e+00, 0, 0", "= DRV0938 %1, 0, %4, 0, " + drovane_inserter_list(96),
          "= DRV0938 float 1.000000e+00, 0, %4, 0, " + drovane_inserter_list(97),
          "= DRV0781 %5, " + drovane_inserter_list(5) + ", %4, " + drovane_inserter_list(89) + ", %6, " +
              drovane_inserter_list(5) + ", 0",
          "= DRV0781 %4, " + drovane_inserter_list(89) + ", %6, " + drovane_inserter_list(114, 5) + ", %5, " +
              drovane_inserter_list(5) + ", 0",
          "%3:gpregs = DRV0981 %1, 0, %19, 0, 2147483648, 0, " + drovane_inserter_list(58)}},
        {"174",
         174,
         drovane_inserter_join({drovane_inserter_ops({781, 762, 477, 812, 803, 778, 809, 778, 781, 434}), Core,
                                drovane_inserter_ops({781, 781, 778, 981})}),
         {"= DRV0781 %1, 0, %1, " + drovane_inserter_list(114) + ", float 1.000000e+00, 0, 0",
          "= DRV0809 %5, 0, " + drovane_inserter_list(153, 114),
          "= DRV0781 %1, 0, %11, " + drovane_inserter_list(114) + ", %11, 0, 0", "%3:gpregs = DRV0981 %12, 0, %"}},
        // Two inputs: pi added for a negative x (733 {83}).
        {"176",
         176,
         drovane_inserter_join(
             {drovane_inserter_ops({434}), Core, drovane_inserter_ops({733, 781, 762, 781, 781, 981})}),
         {"= DRV0434 %1, 0, %2, 0, 0",
          "DRV0733 %2, 0, 2147483648, 0, 3226013659, 0, float 0.000000e+00, 0, " + drovane_inserter_list(83),
          "%3:gpregs = DRV0981 %1, 0, %"}},
        {"175",
         175,
         drovane_inserter_join({drovane_inserter_ops({781, 477, 812, 798, 778, 809, 778, 762, 434}), Core,
                                drovane_inserter_ops({733, 781, 762, 781, 778, 981})}),
         {"= DRV0762 %10, 0, float 1.000000e+00, 0, 0", "= DRV0434 %1, 0, %11, 0, 0"}},
        {"209",
         209,
         drovane_inserter_ops({460, 461, 803, 462, 803, 503, 798, 938, 803, 536, 798, 778, 938, 781, 778}),
         {"%3:gpregs = DRV0778 %14, 0, %17, 0, %10, 0, 0, 0, " + drovane_inserter_list(109)}},
        // 208 around the builder's logarithm of one plus.
        {"208",
         208,
         drovane_inserter_join(
             {drovane_inserter_ops({762, 758, 938, 463, 812, 778, 809, 781, 812, 801, 809, 778, 925, 803, 428}),
              drovane_inserter_ops(
                  {762, 809, 938, 444, 762, 925, 778, 781, 1032, 781, 444, 803, 444, 781, 762, 781, 762}),
              drovane_inserter_ops({938, 981})}),
         {"= DRV0762 %1, " + drovane_inserter_list(114, 5) + ", float 1.000000e+00, 0, 0"}},
    });
}

// These members branch, so besides the instructions the cases pin the block numbers in branches
// and PHIs and the count of blocks. Three blocks mean that one path goes straight to the join,
// four that both paths have a block of their own.
TEST(DrovaneInserterTrig, BlockSplittingMembers)
{
    // Block 1 of 210 and 240, for arguments below the limit. It ends in a jump because block 2
    // lies between it and the join.
    const std::vector<std::string> LargeA = drovane_inserter_ops({781, 430, 781, 781, 803, 548});
    // Block 2, the reduction for large arguments, which reads the words of %0 one by one. Its 22
    // results are %10 to %31, so the PHIs' %22, %26 and %31 are the thirteenth, the seventeenth
    // and the last of them.
    const std::vector<std::string> LargeB =
        drovane_inserter_ops({781, 430, 781, 781, 430, 781, 781, 430, 781, 781, 430, 430,
                              430, 430, 430, 430, 803, 762, 781, 430, 430, 781, 548});
    // The join. The three PHIs come first, as PHIs must open their block, and everything after
    // them is common to both reductions.
    const std::vector<std::string> LargeJ = drovane_inserter_join(
        {{"PHI", "PHI", "PHI"}, drovane_inserter_ops({480, 430, 430, 803, 762, 803, 428, 778, 430, 778, 481, 440})});
    // The same seventeen instructions that form the middle of 208 above. In 205 and 206 they stand
    // right after the PHI, so both paths share one copy.
    const std::vector<std::string> Log1p =
        drovane_inserter_ops({762, 809, 938, 444, 762, 925, 778, 781, 1032, 781, 444, 803, 444, 781, 762, 781, 762});
    // A body used by 243 and 252. It lies in an arm of the branch, so arguments that take the
    // other path do not run it.
    const std::vector<std::string> Gamma =
        drovane_inserter_ops({765, 692, 781, 762, 925, 441, 707, 441, 781, 692, 781, 938, 772, 925,
                              979, 979, 979, 781, 762, 781, 428, 803, 428, 781, 762, 778, 428});
    // 240 is 210 with the sign applied at the end through DRV0692 and DRV1069. 205 and 206 branch
    // to the join itself, so one value of the PHI comes from block 0: %6 in 205 and %7 in 206,
    // against %14 and %19, the last results of block 1. 243 loads 1.0 before its branch, where it
    // is available on both paths, and 252 merges finished results, so its PHI defines %3 directly.
    pRunCases({
        // B for arguments above 39086.0; J merges three values.
        {"210",
         210,
         drovane_inserter_join(
             {drovane_inserter_ops({758, 391, 548}), LargeA, LargeB, LargeJ, drovane_inserter_ops({803, 781, 430})}),
         {"DRV0391 %4, 0, 1192799744, 0, %bb.2, 0, " + drovane_inserter_list(84), "DRV0548 %bb.1, 0, 0",
          "= DRV0781 %1, " + drovane_inserter_list(5) + ", %0.subreg_0, 0, 1811939328, 0, " +
              drovane_inserter_list(140),
          "= DRV0781 %1, " + drovane_inserter_list(5) + ", %0.subreg_3, 0, %", "= PHI %5, %bb.1, %22, %bb.2",
          "= PHI %8, %bb.1, %26, %bb.2", "= PHI %9, %bb.1, %31, %bb.2", "%3:gpregs = DRV0430 %"},
         4},
        {"240",
         240,
         drovane_inserter_join({drovane_inserter_ops({758, 391, 548}), LargeA, LargeB, LargeJ,
                                drovane_inserter_ops({803, 781, 430, 692, 1069})}),
         {"= DRV0692 %1, 0, 2147483648, 0, 0", "%3:gpregs = DRV1069 %"},
         4},
        // Two blocks: the branch goes straight to the join.
        {"205",
         205,
         drovane_inserter_join({drovane_inserter_ops({765, 692, 762, 381, 548}),
                                drovane_inserter_ops({781, 812, 477, 798, 778, 809, 778, 762, 548}),
                                {"PHI"},
                                Log1p,
                                drovane_inserter_ops({762})}),
         {"= DRV0765 %1, " + drovane_inserter_list(5) + ", 1149239296, 0, " + drovane_inserter_list(83, 107),
          "DRV0381 %4, 0, %bb.2, 0, " + drovane_inserter_list(113), "= PHI %6, %bb.0, %14, %bb.1"},
         3},
        {"206",
         206,
         drovane_inserter_join({drovane_inserter_ops({765, 692, 729, 758, 381, 548}),
                                drovane_inserter_ops({781, 477, 812, 798, 778, 809, 778, 762, 781, 733, 762, 798, 548}),
                                {"PHI"},
                                Log1p,
                                drovane_inserter_ops({778, 981})}),
         {"= PHI %19, %bb.1, %7, %bb.0", "= DRV0778 %", ", float 5.000000e-01, 0, %5, 0, %6, 0, 0"},
         3},
        {"243",
         243,
         drovane_inserter_join(
             {drovane_inserter_ops({758, 979, 391, 548}),
              drovane_inserter_ops({938, 806}),
              Gamma,
              drovane_inserter_ops({548}),
              {"PHI", "PHI"},
              drovane_inserter_ops({781, 762, 781, 938, 781, 781, 441, 803, 925, 781, 707, 778, 772, 803, 981})}),
         {"= DRV0979 float 1.000000e+00, 0, 0",
          "DRV0391 %4, 0, float 8.000000e+00, 0, %bb.2, 0, " + drovane_inserter_list(83)},
         3},
        {"252",
         252,
         drovane_inserter_join(
             {drovane_inserter_ops({758, 391, 548}),
              drovane_inserter_ops({727, 981, 548}),
              drovane_inserter_ops({938}),
              Gamma,
              drovane_inserter_ops({762, 463, 812, 778, 809, 778, 803, 762, 762, 938, 781, 781, 981, 548}),
              {"PHI"}}),
         {"DRV0391 %4, 0, float 8.375000e+00, 0, %bb.2, 0, " + drovane_inserter_list(106), "%3:gpregs = PHI %"},
         4},
    });
}

} // namespace
