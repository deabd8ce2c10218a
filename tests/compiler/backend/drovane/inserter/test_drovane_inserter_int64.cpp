// The custom inserter's 64-bit integer and coordinate pseudos through the
// target lowering, under the verifier.

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "tests/compiler/backend/drovane/drovane_inserter_cases.h"

using namespace llvm;

namespace {

// The decimal text of the operand value that drovane_modlist_one gives for a single modifier code,
// ready to be joined into an expected MIR line. The tables can then name a modifier by its code
// and do not depend on how a list is encoded.
std::string pL(unsigned Code)
{
    return std::to_string(drovane_modlist_one(Code));
}

// %0 = $d1 (64-bit), %1 = $r1, %2 = $r2, %3 = $d2 (64-bit); %7 is %1
// zero-extended.
const char *const Head = "    %0:gp64regs = COPY $d1\n    %1:gpregs = COPY $r1\n    %2:gpregs = COPY $r2\n"
                         "    %3:gp64regs = COPY $d2\n    %4:gpregs = DRV0979 0, 0, 0\n"
                         "    %5:gp64regs = IMPLICIT_DEF\n    %6:gp64regs = INSERT_SUBREG %5, %1, %subreg.subreg_0\n"
                         "    %7:gp64regs = INSERT_SUBREG %6, %4, %subreg.subreg_1\n";
// One opcode for each instruction of Head, in the same order. Head uses up %0 to %7 and the pseudo
// under test defines %8, so the registers the inserter creates start at %9. An instruction added
// to Head needs an entry here and shifts the register numbers in the expected lines.
const std::vector<std::string> HeadOps = {"COPY",    "COPY",         "COPY",          "COPY",
                                          "DRV0979", "IMPLICIT_DEF", "INSERT_SUBREG", "INSERT_SUBREG"};
// Packs two 32-bit words into a 64-bit register: an undefined value first, then the low word and
// the high word inserted into it.
const std::vector<std::string> Pair = {"IMPLICIT_DEF", "INSERT_SUBREG", "INSERT_SUBREG"};

// A 267 that multiplies the 64-bit register X by C. The constant is pasted in as decimal text with
// both words combined: 5 << 32 | 7 is 5 * 4294967296 + 7 = 21474836487.
std::string p267(const char *X, const char *C)
{
    return std::string("%8:gp64regs = DRV0267 ") + X + ", 0, " + C + ", 0, 0";
}

// With x = xh:xl and c = ch:cl, the low 64 bits of the product are xl * cl + ((xl * ch + xh * cl)
// << 32). 1533 forms xl * cl, and its high word is then combined with the cross sum. For c = -1
// the cross sum is -(xl + xh), so one addition and one subtraction replace both cross products.
// For x = 1 the wide product is 0:FFFFFFFF and the high word becomes 0 - (1 + 0) = FFFFFFFF, which
// together make -1.
TEST(DrovaneInserterInt64, MultiplicationByAConstant)
{
    const std::vector<std::string> Halves = {"COPY", "COPY"};
    // A row holds a name, the MIR of the pseudo, the opcodes expected after those of Head, and
    // fragments of expected lines; an empty fragment list leaves the opcodes as the check. The
    // halves of x are %9 and %10. With a low constant word of 1, the low result is %9 itself and
    // the high one is xl * 5 + xh. With 0, they are the constant 0 and xl * 5.
    drovane_cases_run_all_after(
        Head, HeadOps,
        {
            // -1: the low factor 0xFFFFFFFF, the cross sum xl + xh taken from
            // the high word of the product: -x.
            {"c = -1",
             p267("%0", "-1"),
             drovane_inserter_join(
                 {Halves,
                  {"DRV0979", "DRV0979", "DRV0979", "COPY", "COPY", "DRV0832", "DRV1533", "COPY", "DRV0925"},
                  Pair}),
             {"= DRV0979 1, 0, 0\n", "%13:gpregs = DRV0979 4294967295, 0, 0\n",
              "%16:gpregs = DRV0832 %14, 0, %15, 0, 0", "%17:gp64regs = DRV1533 %9, 0, %13, 0, 0",
              "%19:gpregs = DRV0925 %17.subreg_1, 0, %16, 0, 0"}},
            {"c = 5 << 32 | 7",
             p267("%0", "21474836487"),
             drovane_inserter_join(
                 {Halves, {"DRV0979", "DRV0979", "DRV0918", "DRV0918", "DRV0832", "DRV1533", "COPY", "DRV0832"}, Pair}),
             {"%11:gpregs = DRV0979 7, 0, 0", "%12:gpregs = DRV0979 5, 0, 0", "%13:gpregs = DRV0918 %9, 0, %12, 0, 0",
              "%14:gpregs = DRV0918 %10, 0, %11, 0, 0", "%16:gp64regs = DRV1533 %9, 0, %11, 0, 0"}},
            // A zero-extended x has no high-word product.
            {"zero-extended x",
             p267("%7", "21474836487"),
             drovane_inserter_join(
                 {Halves, {"DRV0979", "DRV0979", "DRV0918", "COPY", "DRV1533", "COPY", "DRV0832"}, Pair}),
             {"%13:gpregs = DRV0918 %9, 0, %12, 0, 0", "%14:gpregs = COPY %13"}},
            // A low word of 1 or 0: no widening multiply.
            {"clo = 1",
             p267("%0", "21474836481"),
             drovane_inserter_join(
                 {Halves, {"DRV0979", "DRV0979", "DRV0918", "COPY", "DRV0832", "COPY", "COPY"}, Pair}),
             {"%16:gpregs = COPY %9\n"}},
            {"clo = 0",
             p267("%0", "21474836480"),
             drovane_inserter_join({Halves, {"DRV0979", "DRV0979", "DRV0918", "COPY", "DRV0979", "COPY"}, Pair}),
             {"%15:gpregs = DRV0979 0, 0, 0"}},
            {"c = 0",
             p267("%0", "0"),
             drovane_inserter_join({Halves, {"DRV0979", "DRV0979", "DRV0979", "DRV0979"}, Pair}),
             {}},
        },
        "", drovane_inserter_all);
}

// These pseudos compute the wrapped 64-bit result first and replace it when it has overflowed.
// Unsigned overflow shows in a comparison with the first operand: all ones + 1 wraps to 0, which
// is below the operand, so 266 gives all ones; 0 - 1 wraps to all ones, which is above it, so 270
// gives 0.
TEST(DrovaneInserterInt64, SaturatingAdditionAndSubtraction)
{
    // A 64-bit subtraction in words: the low difference, a comparison of it with the low minuend
    // to find the borrow, the high difference, then the packing.
    const std::vector<std::string> Sub = drovane_inserter_join({{"DRV0925", "DRV0861", "DRV0924"}, Pair});
    // A 64-bit choice made one word at a time, both words on the same condition.
    const std::vector<std::string> Select = drovane_inserter_join({{"DRV0981", "DRV0981"}, Pair});
    // The signed clamp: an overflow word from the operand and result signs, the four words of the
    // two bounds, and their packing. The first Select picks a bound by the high word of the
    // wrapped result, the second picks that bound or the wrapped result by the overflow word.
    const std::vector<std::string> Bounds = drovane_inserter_join(
        {{"DRV1069", "DRV1069", "DRV0692", "DRV0979", "DRV0979", "DRV0979", "DRV0979"}, Pair, Pair, Select, Select});
    // A packed or selected value takes its register number before its temporaries do. In 265 the
    // bounds are therefore %17 and %20, with %18, %19, %21 and %22 used on the way. 265 and 269
    // differ in the modifier of 0692, since an addition can overflow only if the operand signs
    // agree and a subtraction only if they differ.
    drovane_cases_run_all_after(
        Head, HeadOps,
        {
            {"266: all ones on a carry",
             "%8:gp64regs = DRV0266 %0, %3, 0, 0, 0",
             drovane_inserter_join({{"DRV1877", "DRV0855", "DRV0852", "DRV0979"}, Pair, Select}),
             {"%9:gp64regs = DRV1877 %0.subreg_0, 0, %0.subreg_1, 0, %3.subreg_0, 0, %3.subreg_1, 0, 0, 0, 0",
              "%10:gpregs = DRV0855 %0.subreg_0, 0, %9.subreg_0, 0, " + pL(84), "%12:gpregs = DRV0979 -1, 0, 0",
              "%16:gpregs = DRV0981 %9.subreg_0, 0, %13.subreg_0, 0, %11, 0, 0\n"}},
            {"270: zero on a borrow",
             "%8:gp64regs = DRV0270 %0, %3, 0, 0, 0",
             drovane_inserter_join({Sub, {"DRV0855", "DRV0852", "DRV0979"}, Pair, Select}),
             {"%10:gpregs = DRV0925 %0.subreg_0, 0, %3.subreg_0, 0, 0", "DRV0861 %10, 0, %0.subreg_0, 0, " + pL(84),
              "DRV0855 %9.subreg_0, 0, %0.subreg_0, 0, " + pL(84), "= DRV0979 0, 0, 0"}},
            {"265: the largest or smallest value by the sign",
             "%8:gp64regs = DRV0265 %0, %3, 0, 0, 0",
             drovane_inserter_join({{"DRV1877"}, Bounds}),
             {"DRV0692 %11, 0, %10, " + pL(115) + ", 0", "= DRV0979 2147483647, 0, 0", "= DRV0979 2147483648, 0, 0",
              "%24:gpregs = DRV0981 %17.subreg_0, 0, %20.subreg_0, 0, %9.subreg_1, 0, " + pL(114),
              "%29:gpregs = DRV0981 %23.subreg_1, 0, %9.subreg_1, 0, %12, 0, " + pL(114)}},
            {"269",
             "%8:gp64regs = DRV0269 %0, %3, 0, 0, 0",
             drovane_inserter_join({Sub, Bounds}),
             {"%17:gpregs = DRV0692 %16, 0, %15, 0, 0"}},
        },
        "", drovane_inserter_all);
}

// The halving additions never form the 65-bit sum. Rounding down is (a & b) + ((a ^ b) >> 1),
// rounding up is (a | b) - ((a ^ b) >> 1): 5 and 8 give 0 + 6 = 6 and 13 - 6 = 7.
TEST(DrovaneInserterInt64, BitScansHalvingAddsAndTheCoordinate)
{
    // The two words of a ^ b, which the next instruction shifts right by 1 as a 64-bit value.
    const std::vector<std::string> Halving = {"DRV1069", "DRV1069"};
    // 187 scans both words, adds 32 to the scan of the low one, and uses the scan of the high word
    // both as a candidate and as the condition, so a low scan of 5 stands for 37. In 188 the third
    // word of the result is the second word of 1656, and the feature decides how the factor for
    // the other two is found.
    drovane_cases_run_all_after(
        Head, HeadOps,
        {
            {"187",
             "%8:gp64regs = DRV0187 %0, 0, %0, 0, 0",
             drovane_inserter_join({{"DRV0723", "DRV0832", "DRV0723", "DRV0981", "DRV0979"}, Pair}),
             {"%9:gpregs = DRV0723 %0.subreg_0, 0, 0", "%10:gpregs = DRV0832 %9, 0, 32, 0, 0",
              "%11:gpregs = DRV0723 %0.subreg_1, 0, " + pL(108),
              "%12:gpregs = DRV0981 %10, 0, %11, 0, %11, 0, " + pL(114), "INSERT_SUBREG %14, %12, %subreg.subreg_0",
              "INSERT_SUBREG %15, %13, %subreg.subreg_1"}},
            {"173 and 186 keep their sequences",
             "%8:gp64regs = DRV0173 %0, 0, %0, 0, 0",
             drovane_inserter_join({{"DRV0981", "DRV1877", "DRV1069", "DRV1069"}, Pair}),
             {}},
            {"186",
             "%8:gp64regs = DRV0186 %0, 0, %0, 0, 0",
             drovane_inserter_join({{"DRV0723", "DRV0832", "DRV0723", "DRV0981", "DRV0765", "DRV0981"}, Pair}),
             {}},
            {"268 on a zero-extended operand",
             "%8:gp64regs = DRV0268 %0, 0, %7, 0, 0",
             drovane_inserter_join({{"COPY", "COPY", "COPY", "COPY", "DRV0918", "COPY", "DRV1533", "DRV0503"}, Pair}),
             {}},
            {"254",
             "%8:gp64regs = DRV0254 %0, 0, %3, 0, 0",
             drovane_inserter_join({{"DRV0692", "DRV0692"}, Halving, {"DRV1872", "DRV1877"}}),
             {}},
            {"303",
             "%8:gp64regs = DRV0303 %0, 0, %3, 0, 0",
             drovane_inserter_join(
                 {{"DRV0989", "DRV0989"}, Halving, {"DRV1606"}, Pair, {"DRV0925", "DRV0861", "DRV0924"}, Pair}),
             {}},
            {"253",
             "%8:gp64regs = DRV0253 %0, 0, %3, 0, 0",
             drovane_inserter_join({{"DRV0692", "DRV0692"}, Halving, {"DRV1606", "DRV1877"}}),
             {"%9:gpregs = DRV0692 %0.subreg_0, 0, %3.subreg_0, 0, 0",
              "%13:gp64regs = DRV1606 %11, 0, %12, 0, 1, 0, 0\n",
              "%8:gp64regs = DRV1877 %13.subreg_0, 0, %13.subreg_1, 0, %9, 0, %10, 0, 0, 0, 0"}},
            {"304",
             "%8:gp64regs = DRV0304 %0, 0, %3, 0, 0",
             drovane_inserter_join(
                 {{"DRV0989", "DRV0989"}, Halving, {"DRV1872"}, Pair, {"DRV0925", "DRV0861", "DRV0924"}, Pair}),
             {"%13:gp64regs = DRV1872 %11, 0, %12, 0, 1, 0, 0\n", "DRV0925 %14.subreg_0, 0, %13.subreg_0, 0, 0"}},
            {"188 without table2",
             "%8:gp96regs = DRV0188 %1, %2, %1, 0, 0",
             {"DRV1656", "DRV0812", "DRV0463", "DRV0778", "DRV0778", "DRV0401", "DRV0781", "DRV0402", "DRV0781",
              "IMPLICIT_DEF", "INSERT_SUBREG", "INSERT_SUBREG", "INSERT_SUBREG"},
             {"%9:gp64regs = DRV1656 %1, 0, %2, 0, %1, 0, 0\n",
              "DRV0778 %10, 0, %11, " + pL(114) + ", float 1.000000e+00, 0, 0, 0, " + pL(109),
              "DRV0778 %12, 0, %11, 0, %11, 0, %9.subreg_1, 0, " + pL(146),
              "DRV0781 %13, 0, %14, 0, float 5.000000e-01, 0, " + pL(64),
              "%8:gp96regs = INSERT_SUBREG %20, %9.subreg_1, %subreg.subreg_2"},
             "-isa_implements_instructions_table2"},
            {"188 with table2",
             "%8:gp96regs = DRV0188 %1, %2, %1, 0, 0",
             {"DRV1656", "DRV0465", "DRV0803", "DRV0401", "DRV0781", "DRV0402", "DRV0781", "IMPLICIT_DEF",
              "INSERT_SUBREG", "INSERT_SUBREG", "INSERT_SUBREG"},
             {"DRV0803 %10, 0, 1056964608, 0, 0"},
             "+isa_implements_instructions_table2"},
        },
        "", drovane_inserter_all);
}

} // namespace
