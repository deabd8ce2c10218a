// The custom inserter's quotient and remainder pseudos: straight-line,
// three-block and 64-bit forms, and the 64-bit division without doubles.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_division.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "tests/compiler/backend/drovane/drovane_inserter_cases.h"

using namespace llvm;

namespace {

using Ops = std::vector<std::string>;

// The 32-bit reciprocal without table2. With table2 a single 0465 replaces it in the straight-line
// members and in the general 64-bit path, while the three-block members and the short path on low
// words keep these five instructions.
const Ops Reciprocal = {"DRV0463", "DRV0812", "DRV0778", "DRV0809", "DRV0778"};
const Ops Pair = {"IMPLICIT_DEF", "INSERT_SUBREG", "INSERT_SUBREG"};
// Switches the four features off by name, so the expected sequences do not depend on what the
// target turns on by default.
const char *const NoFeatures =
    "-isa_implements_instructions_table2,-isa_implements_instructions_fma_pipe_integer_additions,"
    "-isa_implements_instructions_fp64,-isa_implements_instruction_imuld";

std::string pFeatures(const char *More)
{
    // In an LLVM feature string a later entry overrides an earlier one for the same feature, so
    // More has to follow NoFeatures: a minus entry for table2 and then a plus entry leave table2
    // on.
    return std::string(NoFeatures) + "," + More;
}

// The multiply-subtract of the type: one instruction, or the multiply and
// the subtraction.
Ops pMulSub(unsigned Type, bool Fused)
{
    // Both tables are indexed by Type - 908, so Type has to lie between 908 and 911. For example,
    // 909 is index 1 and gives the 64-bit pair DRV0919 and DRV0926.
    static const unsigned Multiply[] = {918, 919, 920, 921}, Subtract[] = {925, 926, 931, 934};
    auto Name = [](unsigned n) { return "DRV0" + std::to_string(n); };
    if (Fused)
        return {Name(Type)};
    return {Name(Multiply[Type - 908]), Name(Subtract[Type - 908])};
}

std::string p(unsigned n, const char *Def = "gpregs", const char *Sources = "%1, 0, %2, 0, 0")
{
    // Def and Sources have to agree: the defaults read the 32-bit %1 and %2, and callers with a
    // 64-bit pseudo pass gp64regs together with %0 and %3. The result is %4, so an expansion's
    // temporaries start at %5. The fixed DRV0 prefix needs a three-digit n.
    return std::string("%4:") + Def + " = DRV0" + std::to_string(n) + " " + Sources;
}

// These members stay in one block: convert both operands, take the reciprocal, multiply, convert
// back. The matching remainder pseudo has the quotient's number plus 105 (189 and 294, 196 and
// 301) and adds one multiply-subtract: 17 by 5 gives q = 3 and 17 - 3 * 5 = 2.
TEST(DrovaneInserterDivision, StraightLineQuotientsAndRemainders)
{
    struct Member {
        unsigned N;
        const char *Conversion, *Back;
        // Picks the multiply-subtract that ends the remainder: without fused instructions 910
        // becomes 0920 and 0931, and 911 becomes 0921 and 0934.
        unsigned Type;
    } Members[] = {{189, "DRV1030", "DRV0753", 910},
                   {192, "DRV1036", "DRV0753", 911},
                   {193, "DRV1045", "DRV0754", 910},
                   {196, "DRV1051", "DRV0754", 911}};
    for (const Member &M : Members) {
        for (bool Table2 : {false, true}) {
            for (bool Fused : {false, true}) {
                // The string that append writes into is a temporary that lives to the end of this
                // declaration, and pFeatures copies its text. Features then owns the characters
                // that the runs below read through c_str().
                const std::string Features = pFeatures(std::string(Table2 ? "+" : "-")
                                                           .append("isa_implements_instructions_table2,")
                                                           .append(Fused ? "+" : "-")
                                                           .append("isa_implements_instructions_fma_pipe_integer_"
                                                                   "additions")
                                                           .c_str());
                const Ops Rcp = Table2 ? Ops{"DRV0465"} : Reciprocal;
                // The 0832 adds 1 to the reciprocal before the multiplication. The conversion back
                // drops the fraction, so a reciprocal slightly too low would cost a whole unit: 6
                // by 3 computed as 1.9999 would become 1.
                const Ops Quotient = drovane_inserter_join({{M.Conversion, M.Conversion}, Rcp, {"DRV0832", "DRV0803"}});
                SCOPED_TRACE(std::to_string(M.N) + (Table2 ? " table2" : "") + (Fused ? " fused" : ""));
                const std::string Zero = drovane_cases_list(140);
                // The lines here are mostly fragments, because the registers after the reciprocal
                // are numbered differently with and without table2.
                drovane_cases_run({"quotient",
                                   p(M.N),
                                   drovane_inserter_join({Quotient, {M.Back}}),
                                   {"%4:gpregs = " + std::string(M.Back) + " %", "DRV0832 %", ", 0, 1, 0, 0",
                                    "DRV0803 %5, 0, %", Zero},
                                   Features.c_str()});
                // The remainder: r1 - q * r3 by one more multiply-subtract.
                drovane_cases_run({"remainder",
                                   p(M.N + 105),
                                   drovane_inserter_join({Quotient, {M.Back}, pMulSub(M.Type, Fused)}),
                                   {Fused ? ", 0, %2, 0, %1, 0" : ", 0, %2, 0, 0", Fused ? "" : "%4:gpregs = DRV0"},
                                   Features.c_str()});
            }
        }
    }
}

// The list has four multiply-subtracts: one for each of the two steps, and one for the remainder
// in each of the two paths. %16 is defined after %17 although its number is lower, since the
// result register exists before the expansion asks for a temporary to hold the product.
TEST(DrovaneInserterDivision, TheSplitRemainderSubtractsTheProductFromTheDividend)
{
    // 918 t = q, r3; then 925 r0 = r1, t: c - p * q, the first source less
    // the second.
    const std::string Mir =
        drovane_cases_run({"194/299",
                           p(299),
                           drovane_inserter_join({{"DRV1047", "DRV1047"},
                                                  Reciprocal,
                                                  {"DRV0832", "DRV0437", "DRV0377", "DRV0548"},
                                                  {"DRV0781", "DRV0754"},
                                                  pMulSub(908, false),
                                                  {"DRV1047", "DRV0781", "DRV0754"},
                                                  pMulSub(908, false),
                                                  {"DRV0861", "DRV0832", "DRV0832"},
                                                  pMulSub(908, false),
                                                  {"DRV0548", "DRV0803", "DRV0754"},
                                                  pMulSub(908, false),
                                                  {"DRV0548", "PHI"}}),
                           {"%17:gpregs = DRV0918 %2, 0, %15, 0, 0", "%16:gpregs = DRV0925 %1, 0, %17, 0, 0",
                            "%21:gpregs = DRV0925 %16, 0, %22, 0, 0", "%27:gpregs = DRV0918 %25, 0, %2, 0, 0",
                            "%26:gpregs = DRV0925 %1, 0, %27, 0, 0", "%30:gpregs = DRV0925 %1, 0, %31, 0, 0"},
                           NoFeatures});
    // The pseudo's own register is now defined by the PHI in the join block, so later readers of
    // %4 need no change.
    EXPECT_NE(Mir.find("%4:gpregs = PHI"), std::string::npos) << Mir;
}

// The three-block members: the argument block's part, A, B and the PHI.
struct Blocks {
    // Head is given with its own two branches, A and B without the 0548 that ends each of them;
    // pBlocks adds those and the PHI.
    Ops Head, A, B;
};

Ops pBlocks(const Blocks &S)
{
    return drovane_inserter_join({S.Head, S.A, {"DRV0548"}, S.B, {"DRV0548", "PHI"}});
}

// Two rounds of long division on 32-bit values. The estimates are lowered by 768 and by 0.5 so
// that a digit does not overshoot, and a last comparison adds what is missing. 10000000 by 3:
// 3333333.3 - 768 gives the digit 3332565 and the remainder 2305; 768.3 - 0.5 gives 767 and the
// remainder 4; 4 still reaches 3, so the quotient is 3332565 + 767 + 1 = 3333333.
TEST(DrovaneInserterDivision, ThreeBlockMembers)
{
    for (bool Fused : {false, true}) {
        SCOPED_TRACE(Fused ? "fused" : "split");
        const std::string Features = pFeatures(
            Fused ? "+isa_implements_instructions_fma_pipe_integer_additions,+isa_implements_instructions_table2"
                  : "+isa_implements_instructions_table2");
        // Signed and unsigned members share 908, since subtracting a product gives the same low 32
        // bits for both.
        const Ops MS = pMulSub(908, Fused);
        // The block-splitting members take the sequence with table2 too.
        const Ops Head190 = drovane_inserter_join({{"DRV1032", "DRV1032"}, Reciprocal, {"DRV0832", "DRV0437"}});
        const Ops Head194 = drovane_inserter_join({{"DRV1047", "DRV1047"}, Reciprocal, {"DRV0832", "DRV0437"}});
        // The 0377 goes to B (%bb.2) when its condition holds, otherwise the 0548 goes on to A
        // (%bb.1). B has no second round and no correction, just a multiplication and the
        // conversion back.
        const Ops Branch = {"DRV0377", "DRV0548"};
        // The 0827s take the magnitudes first, and the rounds work on those. The sign comes from
        // the exclusive or of the original operands: read as unsigned, 2147483648 or more means
        // that the signs differ, and 0 - q is chosen. For -17 by 5 the magnitudes give 3 and the
        // result is -3.
        const Ops Steps190 =
            drovane_inserter_join({{"DRV0827", "DRV0827", "DRV0781", "DRV0754"},
                                   MS,
                                   {"DRV1047", "DRV0781", "DRV0754"},
                                   MS,
                                   {"DRV0861", "DRV0832", "DRV0832", "DRV1069", "DRV0925", "DRV0733"}});
        // The same two rounds without the 0827s in front and without the sign instructions 1069,
        // 0925 and 0733 behind.
        const Ops Steps194 = drovane_inserter_join(
            {{"DRV0781", "DRV0754"}, MS, {"DRV1047", "DRV0781", "DRV0754"}, MS, {"DRV0861", "DRV0832", "DRV0832"}});
        // Abs is needed on the estimates' float operands %5 and %12, which were converted from the
        // signed operands, while the integer steps already read magnitudes. The split lines are
        // numbered higher than the fused ones by one register for each multiply-subtract so far,
        // so the PHI reads %28 when fused and %30 when split.
        const std::string Abs = drovane_cases_list(5), Ge = drovane_cases_list(83), Clamp = drovane_cases_list(65);
        // A on the magnitudes %14 and %15: each multiply-subtract takes the
        // divisor times the digit off the minuend; then the sign of
        // op1 ^ op3 picks -q4 or q4.
        std::vector<std::string> A190 =
            Fused ? std::vector<std::string>{"%18:gpregs = DRV0908 %15, 0, %17, 0, %14, 0, 0",
                                             "%20:gpregs = DRV0781 %19, " + Abs + ", %12, " + Abs +
                                                 ", float -5.000000e-01, 0, " + Clamp,
                                             "%22:gpregs = DRV0908 %15, 0, %21, 0, %18, 0, 0",
                                             "%23:gpregs = DRV0861 %22, 0, %15, 0, " + Ge,
                                             "%24:gpregs = DRV0832 %21, 0, %23, 0, 0",
                                             "%25:gpregs = DRV0832 %24, 0, %17, 0, 0",
                                             "%26:gpregs = DRV1069 %1, 0, %2, 0, 0",
                                             "%27:gpregs = DRV0925 0, 0, %25, 0, 0",
                                             "%28:gpregs = DRV0733 %26, 0, 2147483648, 0, %27, 0, %25, 0, " + Ge,
                                             "%4:gpregs = PHI %28, %bb.1, %30, %bb.2"}
                  : std::vector<std::string>{"%19:gpregs = DRV0918 %15, 0, %17, 0, 0",
                                             "%18:gpregs = DRV0925 %14, 0, %19, 0, 0",
                                             "%21:gpregs = DRV0781 %20, " + Abs + ", %12, " + Abs +
                                                 ", float -5.000000e-01, 0, " + Clamp,
                                             "%24:gpregs = DRV0918 %15, 0, %22, 0, 0",
                                             "%23:gpregs = DRV0925 %18, 0, %24, 0, 0",
                                             "%25:gpregs = DRV0861 %23, 0, %15, 0, " + Ge,
                                             "%26:gpregs = DRV0832 %22, 0, %25, 0, 0",
                                             "%27:gpregs = DRV0832 %26, 0, %17, 0, 0",
                                             "%28:gpregs = DRV1069 %1, 0, %2, 0, 0",
                                             "%29:gpregs = DRV0925 0, 0, %27, 0, 0",
                                             "%30:gpregs = DRV0733 %28, 0, 2147483648, 0, %29, 0, %27, 0, " + Ge,
                                             "%4:gpregs = PHI %30, %bb.1, %32, %bb.2"};
        // These lines belong to the head and the start of A, before the first multiply-subtract,
        // so their numbers are the same in both forms. They come last in the list although they
        // stand first in the function.
        A190.insert(A190.end(), {"DRV0437 %5, " + Abs + ", float 0x4155953F00000000, 0, " + drovane_cases_list(106),
                                 "DRV0377 %13, 0, %bb.2, 0, " + drovane_cases_list(9), "DRV0548 %bb.1, 0, 0",
                                 "%14:gpregs = DRV0827 %1, 0, 0", "%15:gpregs = DRV0827 %2, 0, 0",
                                 "DRV0781 %5, " + Abs + ", %12, " + Abs + ", float -7.680000e+02, 0, " + Clamp});
        // The remainder rows give no lines and compare opcodes only. Each path computes its own
        // remainder, so the extra MS stands once at the end of A and once at the end of B, ahead
        // of the PHI.
        drovane_cases_run_all({
            {"190", p(190), pBlocks({drovane_inserter_join({Head190, Branch}), Steps190, {"DRV0803", "DRV0753"}}), A190,
             Features.c_str()},
            {"295",
             p(295),
             pBlocks({drovane_inserter_join({Head190, Branch}), drovane_inserter_join({Steps190, MS}),
                      drovane_inserter_join({{"DRV0803", "DRV0753"}, MS})}),
             {},
             Features.c_str()},
            {"194",
             p(194),
             pBlocks({drovane_inserter_join({Head194, Branch}), Steps194, {"DRV0803", "DRV0754"}}),
             {"DRV0781 %5, 0, %12, 0, float -7.680000e+02, 0, "},
             Features.c_str()},
            {"299",
             p(299),
             pBlocks({drovane_inserter_join({Head194, Branch}), drovane_inserter_join({Steps194, MS}),
                      drovane_inserter_join({{"DRV0803", "DRV0754"}, MS})}),
             {},
             Features.c_str()},
        });
    }
}

// The 32-bit scheme again, with 64-bit integers and doubles. The reciprocal starts as a 32-bit
// float and is refined by %21 = %19 * %18 + %18: for a divisor of 3 and %18 = 0.33 the error is 1
// - 0.99 = 0.01, and the result 0.3333. The first margin is 786432, or 768 * 1024, and the second
// is 0.5 as before.
TEST(DrovaneInserterDivision, SixtyFourBitMembersWithDoubles)
{
    // With table2 too: the three-block members keep the sequence.
    const std::string Features = pFeatures("+isa_implements_instructions_fp64,+isa_implements_instructions_table2");
    // Split in all rows, because Features leaves the integer additions feature off.
    const Ops MS = pMulSub(909, false);
    const std::string Abs = drovane_cases_list(5), Neg = drovane_cases_list(114), Clamp = drovane_cases_list(65),
                      Ge = drovane_cases_list(83), Zero = drovane_cases_list(140);
    // Starts after the two conversions, which the rows put in front because the signed members use
    // 1034 and the unsigned ones 1049. It already ends in both branches, so it goes to pBlocks
    // without a separate Branch.
    const Ops Head = drovane_inserter_join({{"DRV0813", "COPY", "COPY", "DRV0755"},
                                            Reciprocal,
                                            {"IMPLICIT_DEF", "INSERT_SUBREG", "DRV0752", "DRV0782", "DRV0810",
                                             "DRV0779", "DRV0833", "DRV0766", "COPY", "DRV0377", "DRV0548"}});
    // The order of Steps190 in 64-bit opcodes. The sign test has another form: the exclusive or is
    // compared with 9223372036854775807 under code 84, and being above 2^63 - 1 as an unsigned
    // number is the same as having the sign bit set.
    const Ops Signed = drovane_inserter_join({{"DRV0828", "DRV0828", "DRV0782", "DRV0757"},
                                              MS,
                                              {"DRV1049", "DRV0782", "DRV0757"},
                                              MS,
                                              {"DRV0862", "DRV0833", "DRV0833", "DRV1070", "DRV0926", "DRV0734"}});
    // Both lists convert the first remainder with 1049, the unsigned conversion, since even in the
    // signed members it is a difference of magnitudes.
    const Ops Unsigned = drovane_inserter_join(
        {{"DRV0782", "DRV0757"}, MS, {"DRV1049", "DRV0782", "DRV0757"}, MS, {"DRV0862", "DRV0833", "DRV0833"}});
    // The unsigned rows read %0 and %3 directly. Without the two registers for magnitudes their
    // numbers are two lower, so the first estimate is %25 in 195 and %27 in 191.
    drovane_cases_run_all({
        {"191",
         p(191, "gp64regs", "%0, 0, %3, 0, 0"),
         pBlocks({drovane_inserter_join({{"DRV1034", "DRV1034"}, Head}), Signed, {"DRV0804", "DRV0756"}}),
         {"COPY %7.subreg_0",
          "DRV0766 %5, " + drovane_cases_list(5) + ", 4807592602218004480, 0, " + drovane_cases_list(106), "DRV0377 %",
          ", 0, %bb.2, 0, " + drovane_cases_list(9), "DRV0734 %", ", 0, 9223372036854775807, 0, %", "DRV0782 %7, 0, %",
          "double 1.000000e+00", "double -7.864320e+05", "double -5.000000e-01",
          // The reciprocal refined in doubles, the steps on the magnitudes
          // %25 and %26: q times the divisor off the minuend.
          "%20:gp64regs = DRV0810 %6, 0, " + Neg, "%21:gp64regs = DRV0779 %19, 0, %18, 0, %18, 0, %20, 0, 0",
          "%22:gp64regs = DRV0833 %21, 0, 128, 0, 0",
          "%27:gp64regs = DRV0782 %5, " + Abs + ", %22, " + Abs + ", double -7.864320e+05, 0, " + Clamp,
          "%30:gp64regs = DRV0919 %28, 0, %26, 0, 0", "%29:gp64regs = DRV0926 %25, 0, %30, 0, 0",
          "%32:gp64regs = DRV0782 %31, 0, %22, " + Abs + ", double -5.000000e-01, 0, " + Clamp,
          "%35:gp64regs = DRV0919 %33, 0, %26, 0, 0", "%34:gp64regs = DRV0926 %29, 0, %35, 0, 0",
          "%36:gp64regs = DRV0862 %34, 0, %26, 0, " + Ge, "%37:gp64regs = DRV0833 %33, 0, %36, 0, 0",
          "%38:gp64regs = DRV0833 %37, 0, %28, 0, 0", "%39:gp64regs = DRV1070 %0, 0, %3, 0, 0",
          "%40:gp64regs = DRV0926 0, 0, %38, 0, 0",
          "%41:gp64regs = DRV0734 %39, 0, 9223372036854775807, 0, %40, 0, %38, 0, " + drovane_cases_list(84),
          "%42:gp64regs = DRV0804 %5, 0, %22, 0, " + Zero, "%43:gp64regs = DRV0756 %42, 0, " + Zero,
          "%4:gp64regs = PHI %41, %bb.1, %43, %bb.2"},
         Features.c_str()},
        {"296",
         p(296, "gp64regs", "%0, 0, %3, 0, 0"),
         pBlocks({drovane_inserter_join({{"DRV1034", "DRV1034"}, Head}), drovane_inserter_join({Signed, MS}),
                  drovane_inserter_join({{"DRV0804", "DRV0756"}, MS})}),
         {},
         Features.c_str()},
        {"195",
         p(195, "gp64regs", "%0, 0, %3, 0, 0"),
         pBlocks({drovane_inserter_join({{"DRV1049", "DRV1049"}, Head}), Unsigned, {"DRV0804", "DRV0757"}}),
         {"%25:gp64regs = DRV0782 %5, 0, %22, 0, double -7.864320e+05, 0, " + Clamp,
          "%28:gp64regs = DRV0919 %26, 0, %3, 0, 0", "%27:gp64regs = DRV0926 %0, 0, %28, 0, 0",
          "%33:gp64regs = DRV0919 %31, 0, %3, 0, 0", "%32:gp64regs = DRV0926 %27, 0, %33, 0, 0",
          "%34:gp64regs = DRV0862 %32, 0, %3, 0, " + Ge, "%36:gp64regs = DRV0833 %35, 0, %26, 0, 0",
          "%38:gp64regs = DRV0757 %37, 0, " + Zero, "%4:gp64regs = PHI %36, %bb.1, %38, %bb.2"},
         Features.c_str()},
        {"300",
         p(300, "gp64regs", "%0, 0, %3, 0, 0"),
         pBlocks({drovane_inserter_join({{"DRV1049", "DRV1049"}, Head}), drovane_inserter_join({Unsigned, MS}),
                  drovane_inserter_join({{"DRV0804", "DRV0757"}, MS})}),
         {},
         Features.c_str()},
    });
}

// The 64-bit integer to float conversion (unsigned) and the 64-bit
// subtraction and comparison, as the builder writes them.
const Ops WideToFloat = {"DRV0723", "IMPLICIT_DEF", "INSERT_SUBREG", "DRV1857", "DRV0729", "DRV0661",
                         "DRV0989", "DRV0661",      "DRV0781",       "DRV0536", "DRV0550"};
// Low words first, then the borrow, then the high words less the borrow. The borrow is found by
// comparing the low difference with the minuend's low word: for 2^32 minus 1 the low word becomes
// 4294967295, which is above 0, so the high word is 1 - 0 - 1 = 0.
const Ops Sub64 = drovane_inserter_join({{"DRV0925", "DRV0861", "DRV0924"}, Pair});
const Ops Abs64 = drovane_inserter_join({{"DRV0981", "DRV1877", "DRV1069", "DRV1069"}, Pair});
// The signed 64-bit quotient's sign step in J: -res, then res or -res word
// by word.
const Ops Negate = drovane_inserter_join({{"DRV0925", "DRV0861", "DRV0924"},
                                          Pair,
                                          {"IMPLICIT_DEF", "DRV0981", "INSERT_SUBREG", "DRV0981", "INSERT_SUBREG"}});

// The general path: four steps, no sum at step 0, full digits at steps 0
// and 1 only.
Ops pGeneral(bool Table2, bool Doubles, bool Remainder)
{
    // The divisor is converted and inverted once, ahead of the loop; the four steps share that
    // reciprocal.
    Ops Out = drovane_inserter_join({WideToFloat, Table2 ? Ops{"DRV0465"} : Reciprocal});
    // Each step converts the current remainder to a float, multiplies it by the reciprocal less a
    // margin, and adds the digit to the running quotient Q. The next remainder is a - Q * b, taken
    // from the original dividend and not from the previous remainder, so each step has a full
    // product and a full subtraction.
    for (unsigned Step = 0; Step < 4; ++Step) {
        Ops Digit;
        // From step 2 on the digit is handled as a 32-bit number: one 0754 and a zero high word.
        // The earlier digits can be wider. With doubles they go through a 0752 and a 0757; without
        // them the word converted by the 0754 is shifted into place by the 1857.
        if (Step >= 2)
            Digit = {"DRV0754", "IMPLICIT_DEF", "INSERT_SUBREG", "DRV0979", "INSERT_SUBREG"};
        else if (Doubles)
            Digit = {"IMPLICIT_DEF", "INSERT_SUBREG", "DRV0752", "DRV0757"};
        else
            Digit = {"DRV0809", "DRV0536", "DRV0731", "DRV0731", "DRV0536", "DRV0798", "DRV0754", "DRV1857"};
        Out = drovane_inserter_join(
            {Out, WideToFloat, {"DRV0781"}, Digit, Step == 0 ? Ops{} : Ops{"DRV1877"}, {"DRV0919"}, Sub64});
    }
    // The last comparison, of R4 with b, is widened by a zero high word from the 0979. The
    // quotient adds it as 1 or 0. The remainder uses it to pick b or 0 word by word and subtracts
    // that: R4 = 7 with b = 5 gives 7 - 5 = 2.
    Out = drovane_inserter_join({Out, {"DRV0855", "DRV0852", "DRV0979"}, Pair});
    if (Remainder)
        return drovane_inserter_join(
            {Out, {"IMPLICIT_DEF", "DRV0981", "INSERT_SUBREG", "DRV0981", "INSERT_SUBREG"}, Sub64});
    return drovane_inserter_join({Out, {"DRV1877"}});
}

// The block's test, P (general), S (both below 2^32), J's PHI.
Ops pWide(bool Table2, bool Remainder)
{
    // S keeps the five-instruction reciprocal whether or not table2 is on, so Table2 matters only
    // to the general path.
    Ops S = drovane_inserter_join({{"DRV0663", "DRV0663"}, Reciprocal, {"DRV0503", "DRV0803", "DRV0419"}});
    if (Remainder)
        S = drovane_inserter_join({S, {"DRV0918", "DRV0536"}});
    // The two 0989s merge both high words and the 0524's comparison of the dividend's low word
    // into one value, so a single 0377 can choose the path. S has a 32-bit result and needs a zero
    // high word before the PHI can take it beside P's 64-bit one.
    return drovane_inserter_join({{"DRV0989", "DRV0524", "DRV0989", "DRV0377", "DRV0548"},
                                  pGeneral(Table2, false, Remainder),
                                  {"DRV0548"},
                                  S,
                                  {"DRV0979", "IMPLICIT_DEF", "INSERT_SUBREG", "INSERT_SUBREG", "DRV0548", "PHI"}});
}

// The margins shrink from step to step; the last two bit patterns below are the floats -6 and
// -0.5. In the layout P comes before S, so the 0377 names the block that follows it and S is
// reached through the 0548.
TEST(DrovaneInserterDivision, SixtyFourBitDivisionWithoutDoubles)
{
    for (bool Table2 : {false, true}) {
        SCOPED_TRACE(Table2 ? "table2" : "no table2");
        const std::string Features = pFeatures(Table2 ? "+isa_implements_instructions_table2" : "");
        const std::string Mir = drovane_cases_run(
            {"195",
             p(195, "gp64regs", "%0, 0, %3, 0, 0"),
             pWide(Table2, false),
             {"DRV0377 %", ", 0, %bb.1, 0, " + drovane_cases_list(11), "DRV0548 %bb.2, 0, 0", "%4:gp64regs = PHI %",
              ", %bb.1, %", ", %bb.2\n", "DRV0524 %0.subreg_0, 0, 5657852, 0, ",
              // The step margins as float bit patterns.
              ", 0, 3569352704, ", ", 0, 3401580544, ", ", 0, 3233808384, ", ", 0, 3204448256, "},
             Features.c_str()});
        // Layout P, S, J; the block's successors S, then P.
        EXPECT_NE(drovane_cases_block(Mir, 0).find("successors: %bb.2(0x40000000), %bb.1(0x40000000)"),
                  std::string::npos)
            << Mir;
        // Block 1 is P, which has to jump over S to the join block 3. The next check knows block 2
        // as S by its conversion of the dividend's low word.
        EXPECT_NE(drovane_cases_block(Mir, 1).find("DRV0548 %bb.3"), std::string::npos) << Mir;
        EXPECT_NE(drovane_cases_block(Mir, 2).find("DRV0663 %0.subreg_0"), std::string::npos) << Mir;
        drovane_cases_run({"300", p(300, "gp64regs", "%0, 0, %3, 0, 0"), pWide(Table2, true), {}, Features.c_str()});
        // The signed quotient wraps the unsigned division: two absolute values before it, the sign
        // step after the PHI. The two COPYs and the 1069 keep the exclusive or of the original
        // high words for that last step.
        drovane_cases_run(
            {"191",
             p(191, "gp64regs", "%0, 0, %3, 0, 0"),
             drovane_inserter_join({Abs64, Abs64, {"COPY", "COPY", "DRV1069"}, pWide(Table2, false), Negate}),
             {},
             Features.c_str()});
        // The remainder takes the sign of the dividend, as in -17 by 5 giving -2. One COPY of a
        // high word is therefore enough, and there is no 1069.
        drovane_cases_run({"296",
                           p(296, "gp64regs", "%0, 0, %3, 0, 0"),
                           drovane_inserter_join({Abs64, Abs64, {"COPY"}, pWide(Table2, true), Negate}),
                           {},
                           Features.c_str()});
    }
}

// Opcode names alone would accept a swapped minuend or a stale running quotient, so registers are
// pinned too. Their numbers follow the order of creation, and one more temporary early on moves
// all later ones. In 191 the magnitudes are %5 and %6, the two absolute values use six temporaries
// each, %7 to %18, and the copied sign words begin at %19.
TEST(DrovaneInserterDivision, TheWideDivisionReadsItsOperandsInOrder)
{
    const std::string Ge = drovane_cases_list(83), Zero = drovane_cases_list(140), Clamp = drovane_cases_list(65),
                      W1 = drovane_cases_list(181), Neg = drovane_cases_list(114);
    drovane_cases_run_all({
        // %0 by %3: S (bb.2) divides the low words in floats, P (bb.1) takes
        // four steps, each subtracting its product from the dividend %0.
        {"300",
         p(300, "gp64regs", "%0, 0, %3, 0, 0"),
         pWide(false, true),
         {"%5:gpregs = DRV0989 %0.subreg_1, 0, %3.subreg_1, 0, 0", "%7:gpregs = DRV0989 %5, 0, %6, 0, 0",
          "%8:gpregs = DRV0663 %0.subreg_0, 0, 0", "%9:gpregs = DRV0663 %3.subreg_0, 0, 0",
          "%16:gpregs = DRV0803 %8, 0, %15, 0, " + Zero, "%17:gpregs = DRV0419 %16, 0, " + Zero,
          "%18:gpregs = DRV0918 %17, 0, %3.subreg_0, 0, 0", "%19:gpregs = DRV0536 %0.subreg_0, 0, %18, 0, 0",
          "%22:gp64regs = INSERT_SUBREG %21, %20, %subreg.subreg_1",
          "%23:gp64regs = INSERT_SUBREG %22, %19, %subreg.subreg_0",
          // Step 0: the estimate of a * (1 / b) lowered by C0, its digit.
          "%52:gpregs = DRV0781 %51, 0, %36, 0, 3569352704, 0, " + Clamp,
          "%60:gp64regs = DRV1857 %59, 0, 0, 0, %56, 0, " + W1, "%61:gp64regs = DRV0919 %60, 0, %3, 0, 0",
          "%63:gpregs = DRV0925 %0.subreg_0, 0, %61.subreg_0, 0, 0",
          "%65:gpregs = DRV0924 %0.subreg_1, 0, %61.subreg_1, 0, %64, 0, 0",
          // Step 1 converts R1; the running quotient adds the digit.
          "%68:gpregs = DRV0723 %62.subreg_1, 0, 0",
          "%88:gp64regs = DRV1877 %60.subreg_0, 0, %60.subreg_1, 0, %87.subreg_0, 0, %87.subreg_1, 0, 0, 0, 0",
          "%89:gp64regs = DRV0919 %88, 0, %3, 0, 0", "%91:gpregs = DRV0925 %0.subreg_0, 0, %89.subreg_0, 0, 0",
          // Step 2's digit has a zero high word.
          "%108:gpregs = DRV0754 %107, 0, " + Zero, "%112:gp64regs = INSERT_SUBREG %110, %111, %subreg.subreg_1",
          "%141:gpregs = DRV0925 %0.subreg_0, 0, %139.subreg_0, 0, 0",
          // R4 against b; the remainder takes b off once more where it
          // still reaches it.
          "%147:gpregs = DRV0855 %140.subreg_0, 0, %3.subreg_0, 0, " + Ge,
          "%155:gpregs = DRV0981 0, 0, %3.subreg_0, 0, %146.subreg_0, 0, 0",
          "%156:gpregs = DRV0981 0, 0, %3.subreg_1, 0, %146.subreg_0, 0, 0",
          "%157:gpregs = DRV0925 %140.subreg_0, 0, %154.subreg_0, 0, 0",
          "%24:gp64regs = INSERT_SUBREG %161, %159, %subreg.subreg_1", "%4:gp64regs = PHI %24, %bb.1, %23, %bb.2"},
         NoFeatures},
        // The magnitudes %5 and %6 divided; the quotient's sign word is the
        // 1069 of the high words, put back in J.
        {"191",
         p(191, "gp64regs", "%0, 0, %3, 0, 0"),
         drovane_inserter_join({Abs64, Abs64, {"COPY", "COPY", "DRV1069"}, pWide(false, false), Negate}),
         {"%19:gpregs = COPY %0.subreg_1", "%20:gpregs = COPY %3.subreg_1", "%21:gpregs = DRV1069 %19, 0, %20, 0, 0",
          "%23:gpregs = DRV0989 %5.subreg_1, 0, %6.subreg_1, 0, 0", "%26:gpregs = DRV0663 %5.subreg_0, 0, 0",
          "%157:gpregs = DRV0925 %5.subreg_0, 0, %155.subreg_0, 0, 0",
          "%163:gpregs = DRV0855 %156.subreg_0, 0, %6.subreg_0, 0, " + Ge,
          "%40:gp64regs = DRV1877 %154.subreg_0, 0, %154.subreg_1, 0, %162.subreg_0, 0, %162.subreg_1, 0, 0, 0, 0",
          "%22:gp64regs = PHI %40, %bb.1, %39, %bb.2", "%168:gpregs = DRV0925 0, 0, %22.subreg_0, 0, 0",
          "%169:gpregs = DRV0861 %168, 0, 0, 0, " + drovane_cases_list(84),
          "%170:gpregs = DRV0924 0, 0, %22.subreg_1, 0, %169, 0, 0",
          "%175:gpregs = DRV0981 %171.subreg_0, 0, %22.subreg_0, 0, %21, 0, " + Neg,
          "%176:gp64regs = INSERT_SUBREG %174, %175, %subreg.subreg_0",
          "%177:gpregs = DRV0981 %171.subreg_1, 0, %22.subreg_1, 0, %21, 0, " + Neg,
          "%4:gp64regs = INSERT_SUBREG %176, %177, %subreg.subreg_1"},
         NoFeatures},
    });
}

TEST(DrovaneInserterDivision, TheGeneralPathWithDoublesAndWideMultiplies)
{
    // With doubles 195 takes the three-block form, so the general path's
    // double-precision digits are built by calling it directly.
    VexaMirRun Run = drovane_inserter_run(
        std::string(drovane_cases_head()) + "    %4:gp64regs = DRV0195 %0, 0, %3, 0, 0\n    DRV0302\n",
        [](MachineFunction &MF) {
            MachineInstr *MI = nullptr;
            for (MachineInstr &I : MF.front())
                if (I.getOpcode() == drovane_opcode(195))
                    MI = &I;
            // A fatal assertion returns from the function that contains it, which must return
            // void. Here that is the lambda, so a failure ends the callback before MI is used.
            ASSERT_NE(MI, nullptr);
            DrovaneInstrBuilder B(MF.front(), MI, MI->getDebugLoc(), *MF.getSubtarget().getInstrInfo(), MF.getRegInfo(),
                                  MF.getFunction().getContext());
            DrovaneInserter I{*MI, &MF.front(), MF, MF.getSubtarget<DrovaneSubtarget>(), MF.getRegInfo(), B, false};
            // Operands 1 and 3 are the dividend and the divisor, because each source is followed
            // by its modifier operand; operand 0 is the result register.
            drovane_emit_wide_divide_general(I, MI->getOperand(1).getReg(), MI->getOperand(3).getReg(),
                                             MI->getOperand(0).getReg(), false);
            MI->eraseFromParent();
        },
        "+isa_implements_instructions_fp64,+isa_implements_instruction_imuld,-isa_implements_instructions_table2");
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(drovane_inserter_unexplained_findings(Run.Errors), 0u) << Run.Errors << Run.Mir;
    const Ops Got = drovane_inserter_opcodes(Run.Mir);
    // Steps 0 and 1 convert through a double (752, 757), steps 2 and 3
    // take the 32-bit digit (754); the products are 64-bit multiplies.
    EXPECT_EQ(drovane_cases_count(Got, "DRV0752"), 2u) << Run.Mir;
    EXPECT_EQ(drovane_cases_count(Got, "DRV0757"), 2u) << Run.Mir;
    EXPECT_EQ(drovane_cases_count(Got, "DRV0754"), 2u) << Run.Mir;
    EXPECT_EQ(drovane_cases_count(Got, "DRV0919"), 0u) << Run.Mir;
    // One 1533 for each of the four products Q * b. With the imuld feature a product is expanded
    // through it, which is why the count of 0919 is zero.
    EXPECT_EQ(drovane_cases_count(Got, "DRV1533"), 4u) << Run.Mir;
    // Four estimates, one for each step, and five conversions of a 64-bit integer to a float with
    // one 0781 each: the divisor once, then the dividend at step 0 and the remainders at steps 1
    // to 3.
    EXPECT_EQ(drovane_cases_count(Got, "DRV0781"), 4u + 5u) << Run.Mir;
}

TEST(DrovaneInserterDivision, TheSignStepsExclusiveOrIsOfTheWidthItWorksOn)
{
    // 1069 takes the words of the 32-bit members and of the 64-bit absolute
    // value, 1070 the whole values of the 64-bit members. A register of
    // another width than its row's operand is encoded as the wrong number
    // of registers, so each one must match.
    struct Case {
        const char *Name;
        std::string Pseudo;
        unsigned Or;
        std::string Features;
    } Cases[] = {
        {"190", p(190), 1069, pFeatures("+isa_implements_instructions_table2")},
        {"191", p(191, "gp64regs", "%0, 0, %3, 0, 0"), 1070,
         pFeatures("+isa_implements_instructions_fp64,+isa_implements_instructions_table2")},
        {"173", "%4:gp64regs = DRV0173 %0, 0, %0, 0, 0", 1069, NoFeatures},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Seen guards the other count: a row whose expansion held no such instruction would
        // otherwise pass with OtherWidth at 0.
        unsigned Seen = 0, OtherWidth = 0;
        auto Check = [&](MachineFunction &MF) {
            // The callback expands the pseudos itself and then walks the machine function, since
            // the widths come from the register classes and not from the printed text.
            drovane_cases_expand(MF);
            const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
            const MachineRegisterInfo &MRI = MF.getRegInfo();
            for (const MachineBasicBlock &MBB : MF)
                for (const MachineInstr &MI : MBB) {
                    if (MI.getOpcode() != drovane_opcode(C.Or))
                        continue;
                    ++Seen;
                    const MCInstrDesc &D = MI.getDesc();
                    // Bounded by both counts, because an instruction can carry operands beyond
                    // those its descriptor lists, such as implicit registers, and OpInfo has no
                    // entry for them.
                    for (unsigned K = 0; K < D.getNumOperands() && K < MI.getNumOperands(); ++K) {
                        const MachineOperand &MO = MI.getOperand(K);
                        // Skips what has no virtual register class to compare: immediates,
                        // physical registers, and operands for which the descriptor names no
                        // class, shown by a negative number.
                        if (!MO.isReg() || !MO.getReg().isVirtual() || D.OpInfo[K].RegClass < 0)
                            continue;
                        // A subregister operand counts with the width of the part it names:
                        // %0.subreg_1 is 32 bits wide although %0 itself is a 64-bit register.
                        const unsigned Bits = MO.getSubReg() != 0 ? TRI.getSubRegIdxSize(MO.getSubReg())
                                                                  : TRI.getRegSizeInBits(*MRI.getRegClass(MO.getReg()));
                        // The comparison adds 1 for a mismatch and 0 otherwise, so the total
                        // covers the checked operands of the whole function.
                        OtherWidth += Bits != TRI.getRegSizeInBits(*TRI.getRegClass(unsigned(D.OpInfo[K].RegClass)));
                    }
                }
        };
        VexaMirRun Run = drovane_inserter_run(std::string(drovane_cases_head()) + "    " + C.Pseudo + "\n    DRV0302\n",
                                              Check, C.Features.c_str());
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_GT(Seen, 0u) << Run.Mir;
        EXPECT_EQ(OtherWidth, 0u) << Run.Mir;
    }
}

} // namespace
