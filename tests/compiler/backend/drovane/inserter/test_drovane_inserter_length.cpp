// The custom inserter's vector-length, unit-scaling and indexed uniform
// pseudos through the target lowering, under the verifier.

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "tests/compiler/backend/drovane/drovane_inserter_cases.h"
#include "tests/compiler/backend/drovane/drovane_inserter_lists.h"

#include <cstdio>

using namespace llvm;

namespace {

// The two settings of the feature that decides how 275 and 290 find the largest of three words:
// one 769 with it, two chained 772 without it. A row that names neither setting has a sequence
// with no such step.
const char *const AllComparisons = "+isa_implements_instructions_fma_pipe_all_comparisons";
const char *const NoAllComparisons = "-isa_implements_instructions_fma_pipe_all_comparisons";
// The two settings of the feature that chooses between the sequences of the packed pseudos. Rows
// of the same pseudo under both settings guard the choice itself, not just the instructions.
const char *const Asst3 = "+isa_implements_instruction_vn_asst3";
const char *const NoAsst3 = "-isa_implements_instruction_vn_asst3";

// %0 = $d1 (two words), %1 and %2 three and four words, %3 = $r1; %4
// the result.
const char *const Head = "    %0:gp64regs = COPY $d1\n    %1:gp96regs = IMPLICIT_DEF\n    %2:gp128regs = IMPLICIT_DEF\n"
                         "    %3:gpregs = COPY $r1\n";
// One opcode for each instruction of Head. Head ends at %3 and the result is %4, so the inserter's
// own registers start at %5.
const std::vector<std::string> HeadOps = {"COPY", "IMPLICIT_DEF", "IMPLICIT_DEF", "COPY"};
// drovane_emit_rsqrt_lo.
const std::vector<std::string> Rsqrt = drovane_inserter_ops({477, 812, 803, 778, 809, 778});
// The end of a plain length: 925 subtracts the scale word of the sum from 0, and 778 takes the
// outcome as its last operand along with the sum and its reciprocal root, so that the scaling of
// the sum is undone in the same step as the final product.
const std::vector<std::string> LengthTail = drovane_inserter_ops({925, 778});

// The opcodes that pack Count words into one wide register. The undefined value is there whatever
// Count is, and each word adds one insertion, so pPack(3) stands for four instructions.
std::vector<std::string> pPack(unsigned Count)
{
    std::vector<std::string> Out = {"IMPLICIT_DEF"};
    Out.insert(Out.end(), Count, "INSERT_SUBREG");
    return Out;
}

// The sum of squares is a chain: each 1962 or 1959 takes the first word of the step before it, and
// the first step starts from 8388608. The words rotate through the operands, so that each one
// leads a step once with the others beside it: x y z, then y z x, then z x y in 273. The order of
// the steps therefore shows in the expected operands.
TEST(DrovaneInserterLength, LengthsAndTheirScaledTwins)
{
    // The scaled twins need the second word of every 1962, because that word times the reciprocal
    // root is one word of the result; in 286 these are %5.subreg_1 * %7 and %6.subreg_1 * %7. The
    // reciprocal root takes the lowest number of its six instructions, so in 271 it is %7 and the
    // next register is %13. A step has room for two other words only, so with four words the
    // maximum of the first three stands in for them, and the last step passes it twice.
    drovane_cases_run_all_after(
        Head, HeadOps,
        {
            {"271",
             "%4:gpregs = DRV0271 %0, 0, 0",
             drovane_inserter_join({drovane_inserter_ops({1962, 1959}), Rsqrt, LengthTail}),
             {"%5:gp64regs = DRV1962 %0.subreg_0, 0, %0.subreg_1, 0, 8388608, 0, 0, 0, 0",
              "%6:gp64regs = DRV1959 %0.subreg_1, 0, %0.subreg_0, 0, %5.subreg_0, 0, 0, 0, 0",
              "= DRV0477 %6.subreg_0, 0, 0", "= DRV0925 0, 0, %6.subreg_1, 0, 0",
              "%4:gpregs = DRV0778 %6.subreg_0, 0, %7, 0, 2147483648, 0, %13, 0, " + drovane_inserter_list(109)}},
            // The scaled twin: 1962 in place of 1959, and the words packed.
            {"286",
             "%4:gp64regs = DRV0286 %0, 0, 0",
             drovane_inserter_join(
                 {drovane_inserter_ops({1962, 1962}), Rsqrt, drovane_inserter_ops({803, 803}), pPack(2)}),
             {"%6:gp64regs = DRV1962 %0.subreg_1, 0, %0.subreg_0, 0, %5.subreg_0, 0, 0, 0, 0",
              "%13:gpregs = DRV0803 %5.subreg_1, 0, %7, 0, 0", "%14:gpregs = DRV0803 %6.subreg_1, 0, %7, 0, 0",
              "%16:gp64regs = INSERT_SUBREG %15, %13, %subreg.subreg_0",
              "%4:gp64regs = INSERT_SUBREG %16, %14, %subreg.subreg_1"}},
            {"273",
             "%4:gpregs = DRV0273 %1, 0, 0",
             drovane_inserter_join({drovane_inserter_ops({1962, 1962, 1959}), Rsqrt, LengthTail}),
             {"%5:gp64regs = DRV1962 %1.subreg_0, 0, %1.subreg_1, 0, 8388608, 0, %1.subreg_2, 0, 0",
              "%6:gp64regs = DRV1962 %1.subreg_1, 0, %1.subreg_2, 0, %5.subreg_0, 0, %1.subreg_0, 0, 0",
              "%7:gp64regs = DRV1959 %1.subreg_2, 0, %1.subreg_0, 0, %6.subreg_0, 0, %1.subreg_1, 0, 0"}},
            {"288",
             "%4:gp96regs = DRV0288 %1, 0, 0",
             drovane_inserter_join(
                 {drovane_inserter_ops({1962, 1962, 1962}), Rsqrt, drovane_inserter_ops({803, 803, 803}), pPack(3)}),
             {"%4:gp96regs = INSERT_SUBREG %19, %16, %subreg.subreg_2"}},
            {"275 with the three-source maximum",
             "%4:gpregs = DRV0275 %2, 0, 0",
             drovane_inserter_join({drovane_inserter_ops({769, 1962, 1962, 1962, 1959}), Rsqrt, LengthTail}),
             {"= DRV0769 %2.subreg_0, " + drovane_inserter_list(5) + ", %2.subreg_1, " + drovane_inserter_list(5) +
                  ", %2.subreg_2, " + drovane_inserter_list(5) + ", 0",
              "%6:gp64regs = DRV1962 %2.subreg_0, 0, %2.subreg_3, 0, 8388608, 0, %5, 0, 0",
              "%9:gp64regs = DRV1959 %2.subreg_3, 0, %5, 0, %8.subreg_0, 0, %5, 0, 0"},
             AllComparisons},
            {"275 without: two 772",
             "%4:gpregs = DRV0275 %2, 0, 0",
             drovane_inserter_join({drovane_inserter_ops({772, 772, 1962, 1962, 1962, 1959}), Rsqrt, LengthTail}),
             {"= DRV0772 %2.subreg_0, " + drovane_inserter_list(5) + ", %2.subreg_1, " + drovane_inserter_list(5) +
                  ", 0",
              "= DRV0772 %5, 0, %2.subreg_2, " + drovane_inserter_list(5) + ", 0"},
             NoAllComparisons},
            {"290",
             "%4:gp128regs = DRV0290 %2, 0, 0",
             drovane_inserter_join({drovane_inserter_ops({769, 1962, 1962, 1962, 1962}), Rsqrt,
                                    drovane_inserter_ops({803, 803, 803, 803}), pPack(4)}),
             {"%4:gp128regs = INSERT_SUBREG %", "%subreg.subreg_3"},
             AllComparisons},
        },
        " implicit %4", drovane_inserter_all);
}

// Here a single 478 gives the reciprocal root in place of the six instructions of Rsqrt. The
// pseudos that give a length end in a 780 that takes the negated scale word, as LengthTail does,
// while the scaled twins multiply the second words of the 1963 steps by the root through 805.
TEST(DrovaneInserterLength, PackedHalfPairs)
{
    const std::string Asst3Features = std::string(Asst3);
    // With the feature, a 1960 or 1961 closes the sum. Without it, 764 adds two parts of one
    // register, which is why both its operands name the same register under different modifiers.
    // 272 and 287 read the single register %3 and name no feature; 287 has one 805 and nothing to
    // pack. In 272, %6 is the sum from 764, %9 the root from 478 and %8 the scale word from 927,
    // and the closing 780 reads them in that order.
    drovane_cases_run_all_after(
        Head, HeadOps,
        {
            {"289 with vn_asst3",
             "%4:gp64regs = DRV0289 %0, 0, 0",
             drovane_inserter_join({drovane_inserter_ops({1963, 1960, 478, 805, 805}), pPack(2)}),
             {"%5:gp64regs = DRV1963 %0.subreg_0, 0, %0.subreg_1, " + drovane_inserter_list(101) + ", 1, 0, 0",
              "= DRV0478 %6.subreg_1, " + drovane_inserter_list(89) + ", 0",
              "= DRV0805 %5.subreg_1, 0, %7, " + drovane_inserter_list(87)},
             Asst3},
            {"274 with vn_asst3",
             "%4:gpregs = DRV0274 %0, 0, 0",
             drovane_inserter_ops({1963, 977, 1961, 478, 1031, 925, 1043, 780}),
             {"= DRV0977 %0.subreg_1, 0, 0, 0, 0", "= DRV1043 %7.subreg_1, " + drovane_inserter_list(91) + ", 0",
              "%4:gpregs = DRV0780 %11, 0, %8, 0, 2147483648, 0, %10, 0, " + drovane_inserter_list(109)},
             Asst3},
            {"291 with vn_asst3",
             "%4:gp64regs = DRV0291 %0, 0, 0",
             drovane_inserter_join({drovane_inserter_ops({1963, 1961, 478, 1043, 940, 805, 805}), pPack(2)}),
             {"%5:gp64regs = DRV1963 %0.subreg_0, 0, %0.subreg_1, 0, 1, 0, 0",
              "= DRV0940 %0.subreg_1, 0, %8, 0, " + drovane_inserter_list(96)},
             Asst3},
            {"276 with vn_asst3",
             "%4:gpregs = DRV0276 %0, 0, 0",
             drovane_inserter_ops({1963, 1961, 478, 1031, 925, 1043, 780}),
             {},
             Asst3},
            {"289, form S",
             "%4:gp64regs = DRV0289 %0, 0, 0",
             drovane_inserter_join({drovane_inserter_ops({1963, 1963, 764, 478, 805, 805}), pPack(2)}),
             {"%6:gp64regs = DRV1963 %0.subreg_1, " + drovane_inserter_list(92) + ", %0.subreg_0, 0, %5.subreg_0, 0, 0",
              "= DRV0764 %6.subreg_0, " + drovane_inserter_list(87) + ", %6.subreg_0, " + drovane_inserter_list(91) +
                  ", 0"},
             NoAsst3},
            {"291, form S without lane modifiers",
             "%4:gp64regs = DRV0291 %0, 0, 0",
             drovane_inserter_join({drovane_inserter_ops({1963, 1963, 764, 478, 805, 805}), pPack(2)}),
             {"%6:gp64regs = DRV1963 %0.subreg_1, 0, %0.subreg_0, 0, %5.subreg_0, 0, 0"},
             NoAsst3},
            {"274, form T",
             "%4:gpregs = DRV0274 %0, 0, 0",
             drovane_inserter_ops({1958, 1066, 764, 478, 1031, 925, 780}),
             {"%5:gp64regs = DRV1958 %0.subreg_0, 0, %0.subreg_1, " + drovane_inserter_list(101) +
                  ", 1, 0, %0.subreg_0, 0, 0",
              "= DRV0764 %6, " + drovane_inserter_list(87) + ", %6, " + drovane_inserter_list(91) + ", 0"},
             NoAsst3},
            {"272",
             "%4:gpregs = DRV0272 %3, 0, 0",
             drovane_inserter_ops({1958, 764, 1031, 927, 478, 780}),
             {"%5:gp64regs = DRV1958 %3, 0, 0, 0, 1, 0, %3, 0, 0",
              "%4:gpregs = DRV0780 %6, 0, %9, 0, 2147483648, 0, %8, 0, 0"}},
            {"287",
             "%4:gpregs = DRV0287 %3, 0, 0",
             drovane_inserter_ops({1963, 764, 478, 805}),
             {"%4:gpregs = DRV0805 %5.subreg_1, 0, %7, " + drovane_inserter_list(87)}},
        },
        " implicit %4", drovane_inserter_all);
}

// The index counts bytes and a uniform register is one word of four bytes, so the implicit
// definition names register a / 4, rounded down: 2 gives $ur0, 12 gives $ur3, 508 gives $ur127,
// and 512 would give 128, which does not exist. Opcode A also carries the index register as an
// operand, opcode B has no place for it. In the row with a COPY that operand stays %5, although
// the value was read from the definition of %4. Both opcodes keep a fixed distance from the
// pseudo: 277 goes with 1657 and 1114, 280 with 1660 and 1117.
TEST(DrovaneInserterLength, IndexedUniformOperations)
{
    // Operand 0 holds the index a, from the constant move that defines it.
    drovane_cases_run_all_after(
        Head, HeadOps,
        {
            // a = 0: opcode B, and still the implicit definition of the first
            // uniform register.
            {"277, a = 0",
             "%4:gpregs = DRV0979 0, 0, 0\n    DRV0277 %4, %3, %3, %3",
             {"DRV0979", "DRV1114"},
             {"DRV1114 %3, 0, %3, 0, %3, 0, 0, implicit-def $ur0\n"}},
            {"277, a = 2: opcode A, the register of word 0",
             "%4:gpregs = DRV0979 2, 0, 0\n    DRV0277 %4, %3, %3, %3",
             {"DRV0979", "DRV1657"},
             {"DRV1657 %3, 0, %3, 0, %3, 0, %4, 0, 0, 0, 0, implicit-def $ur0\n"}},
            {"280, a = 12",
             "%4:gpregs = DRV0979 12, 0, 0\n    DRV0280 %4, %3, %3, %3",
             {"DRV0979", "DRV1660"},
             {"DRV1660 %3, 0, %3, 0, %3, 0, %4, 0, 0, 0, 0, implicit-def $ur3\n"}},
            {"284, a = 508",
             "%4:gpregs = DRV0979 508, 0, 0\n    DRV0284 %4, %3, %3, %3",
             {"DRV0979", "DRV1664"},
             {"DRV1664 %3, 0, %3, 0, %3, 0, %4, 0, 0, 0, 0, implicit-def $ur127\n"}},
            // A whole-register COPY passes the index on.
            {"280, a = 12 through a COPY",
             "%4:gpregs = DRV0979 12, 0, 0\n    %5:gpregs = COPY %4\n    DRV0280 %5, %3, %3, %3",
             {"DRV0979", "COPY", "DRV1660"},
             {"DRV1660 %3, 0, %3, 0, %3, 0, %5, 0, 0, 0, 0, implicit-def $ur3\n"}},
            // An arithmetic definition's operand 1 is a value, not the index:
            // its register's own definition is not read.
            {"280 after a multiplication",
             "%4:gpregs = DRV0979 12, 0, 0\n    %5:gpregs = DRV0803 %4, 0, %3, 0, 0\n    DRV0280 %5, %3, %3, %3",
             {"DRV0979", "DRV0803", "DRV1117"},
             {"DRV1117 %3, 0, %3, 0, %3, 0, 0, implicit-def $ur0\n"}},
            // Past the last uniform register: no register to name.
            {"281, a = 512",
             "%4:gpregs = DRV0979 512, 0, 0\n    DRV0281 %4, %3, %3, %3",
             {"DRV0979", "DRV1661"},
             {"DRV1661 %3, 0, %3, 0, %3, 0, %4, 0, 0, 0, 0\n"}},
        },
        " implicit %4", drovane_inserter_all);
}

} // namespace
