// The custom inserter's expansions on SSA machine functions under the
// verifier: which instructions, operands and codes each writes.

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "tests/compiler/backend/drovane/drovane_inserter_fixture.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetLowering.h>
#include <llvm/IR/Function.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Runs `Expand` with the builder before the function's last instruction,
// after Body; %0 = $d1 (64-bit), %1 = $r1, %2 = $r2, %3 = $r3.
VexaMirRun pExpand(const std::function<void(DrovaneInstrBuilder &, MachineRegisterInfo &)> &Expand,
                   const char *Features = "", const std::string &Body = "")
{
    // The four copies have fixed numbers, so a test can name its sources as %0 to %3. Registers
    // that a test creates start at %4 when Body is empty; after WideSources the first new one is
    // %13.
    return drovane_inserter_run(
        "    %0:gp64regs = COPY $d1\n    %1:gpregs = COPY $r1\n    %2:gpregs = COPY $r2\n"
        "    %3:gpregs = COPY $r3\n" +
            Body + "    DRV0302\n",
        [&](MachineFunction &MF) {
            MachineBasicBlock &MBB = MF.front();
            // The builder inserts before the closing 0302, so an expansion lands after all of
            // Body. Each expected opcode list therefore runs inputs, body, expansion, then
            // DRV0302.
            MachineInstr &Last = MBB.back();
            DrovaneInstrBuilder B(MBB, &Last, DebugLoc(), *MF.getSubtarget().getInstrInfo(), MF.getRegInfo(),
                                  MF.getFunction().getContext());
            Expand(B, MF.getRegInfo());
        },
        Features);
}

// Takes the numbers written in the MIR text: pV(0) is the 64-bit %0, pV(7) the %7 of WideSources.
// This holds only while the text numbers its registers from 0 without a gap.
Register pV(unsigned I)
{
    return Register::index2VirtReg(I);
}

// Opcodes of pExpand's own copies. A fifth input there needs a fifth entry here and in the Copies
// of the multiply-add test, and it moves the %4 from which the expected lines count.
const std::vector<std::string> Inputs = {"COPY", "COPY", "COPY", "COPY"};
// A 64-bit result in SSA form: an undefined pair, one word inserted into it, then the other word
// into that. Each insert defines a new register, so a pair costs two temporaries besides the
// destination.
const std::vector<std::string> Pair = {"IMPLICIT_DEF", "INSERT_SUBREG", "INSERT_SUBREG"};

// %7 = zero-extended %1, %11 = zero-extended %2, %12 = $d2 (the parser
// numbers registers in order of appearance).
const char *const WideSources = "    %4:gpregs = DRV0979 0, 0, 0\n    %5:gp64regs = IMPLICIT_DEF\n"
                                "    %6:gp64regs = INSERT_SUBREG %5, %1, %subreg.subreg_0\n"
                                "    %7:gp64regs = INSERT_SUBREG %6, %4, %subreg.subreg_1\n"
                                "    %8:gpregs = DRV0979 0, 0, 0\n    %9:gp64regs = IMPLICIT_DEF\n"
                                "    %10:gp64regs = INSERT_SUBREG %9, %2, %subreg.subreg_0\n"
                                "    %11:gp64regs = INSERT_SUBREG %10, %8, %subreg.subreg_1\n"
                                "    %12:gp64regs = COPY $d2\n";
// One entry for each of the nine instructions of WideSources, in the same order; the two change
// together.
const std::vector<std::string> WideOps = {"DRV0979",      "IMPLICIT_DEF",  "INSERT_SUBREG", "INSERT_SUBREG", "DRV0979",
                                          "IMPLICIT_DEF", "INSERT_SUBREG", "INSERT_SUBREG", "COPY"};

// With a = ah * 2^32 + al, the product modulo 2^64 is al * bl + (ah * bl + al * bh) * 2^32; ah *
// bh falls out. Each high word known to be zero removes one cross product, so the 0918s go from
// two to one to none. What marks %7 and %11 as such is that their high word is inserted from a
// 0979 of 0.
TEST(DrovaneCustomInserter, Mul64SkipsTheCrossProductsOfZeroHighWords)
{
    struct Case {
        const char *Name;
        // Virtual register numbers, not values: 7 and 11 have a zero high word, while 12 and 0 are
        // copies of physical pairs about which nothing is known.
        unsigned X, Y;
        std::vector<std::string> Ops;
    } Cases[] = {
        {"both high words zero: the widening multiply and a COPY of its high word", 7, 11, {"DRV1533", "COPY"}},
        {"x zero: one cross product copied, then the add", 7, 12, {"DRV0918", "COPY", "DRV1533", "DRV0503"}},
        {"y zero", 12, 11, {"DRV0918", "COPY", "DRV1533", "DRV0503"}},
        {"none: two cross products and their add", 12, 0, {"DRV0918", "DRV0918", "DRV0503", "DRV1533", "DRV0503"}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        VexaMirRun Run = pExpand(
            [&](DrovaneInstrBuilder &B, MachineRegisterInfo &MRI) {
                B.expandMul64(MRI.createVirtualRegister(&Drovane::GP64RegsRegClass), pV(C.X), pV(C.Y));
            },
            "", WideSources);
        // Four word copies first; the high words known zero are unread. The
        // product's low word goes into the pair as it is.
        drovane_inserter_expect(
            Run, drovane_inserter_join({Inputs, WideOps, {"COPY", "COPY", "COPY", "COPY"}, C.Ops, Pair, {"DRV0302"}}),
            {});
        const std::string &Mir = Run.Mir;
        size_t At = Mir.find(":gp64regs = DRV1533 ");
        ASSERT_NE(At, std::string::npos) << Mir;
        // The number of the 1533's result differs from case to case, so it is read from the text:
        // the last percent sign before the match starts the name. If the text has "%20:gp64regs =
        // DRV1533 ", W is "%20", and the pair has to take %20.subreg_0 as its low word.
        const size_t From = Mir.rfind('%', At);
        const std::string W = Mir.substr(From, At - From);
        EXPECT_NE(Mir.find(", " + W + ".subreg_0, %subreg.subreg_0\n"), std::string::npos) << W << "\n" << Mir;
    }
}

// With the feature, the opcode passed in becomes the one instruction (909 gives DRV0909). Without
// it, a multiply goes into a fresh register and a subtraction follows. The lines check the operand
// order, since a swap would compute b*c - d: for b = 3, c = 5, d = 17 that is -2 instead of 2.
TEST(DrovaneCustomInserter, IntMulAddIsOneInstructionOnlyWithTheFeature)
{
    const std::vector<std::string> Copies = {"COPY", "COPY", "COPY", "COPY"};
    struct Case {
        unsigned Opcode;
        const char *Features;
        // Selects 64-bit registers. pExpand has a single 64-bit input, so the wide rows read %0
        // for all three sources; the narrow rows read %1, %2 and %3, which lets their lines tell
        // the sources apart.
        bool Wide;
        std::vector<std::string> Ops;
        std::vector<std::string> Lines;
    } Cases[] = {
        // d - b*c: the subtraction reads d first, then the product.
        {909, "", true, {"DRV0919", "DRV0926"}, {"%5:gp64regs = DRV0919 %0, 0, %0, 0, 0", "= DRV0926 %0, 0, %5, 0, 0"}},
        {908, "", false, {"DRV0918", "DRV0925"}, {"%5:gpregs = DRV0918 %1, 0, %2, 0, 0", "= DRV0925 %3, 0, %5, 0, 0"}},
        {910, "", false, {"DRV0920", "DRV0931"}, {"= DRV0931 %3, 0, %5"}},
        {911, "", false, {"DRV0921", "DRV0934"}, {"= DRV0934 %3, 0, %5"}},
        {909,
         "+isa_implements_instructions_fma_pipe_integer_additions",
         true,
         {"DRV0909"},
         {"= DRV0909 %0, 0, %0, 0, %0"}},
        {908,
         "+isa_implements_instructions_fma_pipe_integer_additions",
         false,
         {"DRV0908"},
         {"= DRV0908 %1, 0, %2, 0, %3"}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Opcode) + C.Features);
        VexaMirRun Run = pExpand(
            [&](DrovaneInstrBuilder &B, MachineRegisterInfo &MRI) {
                // The destination is created before the expansion is called, so it gets %4 and the
                // expansion's first temporary, here the product, gets %5.
                Register D = MRI.createVirtualRegister(C.Wide ? &Drovane::GP64RegsRegClass : &Drovane::GPRegsRegClass);
                uint32_t S[3] = {C.Wide ? 0u : 1u, C.Wide ? 0u : 2u, C.Wide ? 0u : 3u};
                B.expandIntMulAdd(drovane_opcode(C.Opcode), D, Register::index2VirtReg(S[0]),
                                  Register::index2VirtReg(S[1]), Register::index2VirtReg(S[2]),
                                  B.MBB->getParent()->getSubtarget<DrovaneSubtarget>());
            },
            C.Features);
        std::vector<std::string> Expected = Copies;
        Expected.insert(Expected.end(), C.Ops.begin(), C.Ops.end());
        Expected.push_back("DRV0302");
        drovane_inserter_expect(Run, Expected, C.Lines);
    }
}

} // namespace

namespace {

// Modifier lists stand in the MIR as plain integers, so an expected line needs the number for a
// code in decimal. Taking it from drovane_modlist_one keeps the list's encoding out of the lines.
std::string pL(unsigned Code)
{
    return std::to_string(drovane_modlist_one(Code));
}

std::string pL2(unsigned First, unsigned Second)
{
    return std::to_string(drovane_modlist_two(First, Second));
}

VexaMirRun pPseudo(const std::string &Body)
{
    // Bodies start at %1 but the printed function counts from %0, so expected lines are one lower
    // than the body: the pseudo's result %3 prints as %2, its sources as %0 and %1, and the first
    // temporary as %3.
    return drovane_inserter_run("    %1:gpregs = COPY $r1\n    %2:gpregs = COPY $r2\n" + Body + "    DRV0302\n",
                                drovane_inserter_all);
}

// The logarithm's constants are those of the series f - f^2/2 + f^3/3 - f^4/4 for log(1 + f),
// evaluated from the highest power inwards; the ln 2 term then accounts for the exponent. For f =
// 0.1 the series gives 0.1 - 0.005 + 0.000333 - 0.000025 = 0.095308.
TEST(DrovaneCustomInserter, PseudosBecomeTheirSequences)
{
    struct Case {
        const char *Name;
        std::string Body;
        std::vector<std::string> Ops;
        std::vector<std::string> Lines;
    } Cases[] = {
        {"logarithm (232)",
         "    %3:gpregs = DRV0232 %1, 0, %2, 0, 0\n",
         {"DRV0762", "DRV0809", "DRV0938", "DRV0444", "DRV0762", "DRV0925", "DRV0778", "DRV0781", "DRV1032", "DRV0781",
          "DRV0444", "DRV0803", "DRV0444", "DRV0781", "DRV0762", "DRV0781", "DRV0762"},
         // Codes: 104 log, 140 round_zero, 131 red, 114 neg, 66 clamp_m1_1,
         // (112 natural, 93 high), (112, 105 low); -1/4, 1/3, -1/2, ln 2.
         {"= DRV0762 %0, 0, float 1.000000e+00, 0, 0", "= DRV0809 %3, 0, " + pL(104),
          "= DRV0938 float -1.000000e+00, 0, %4, 0, " + pL(140), "= DRV0444 %3, 0, " + pL(131),
          "= DRV0762 %5, " + pL(114) + ", %6, " + pL(114) + ", 0", "= DRV0925 0, 0, %4, 0, 0",
          "= DRV0778 %0, 0, %6, 0, %7, " + pL(114) + ", %8, 0, " + pL(66),
          "= DRV0781 %9, 0, 3196059648, 0, 1051372203, 0, 0", "= DRV0444 %3, 0, " + pL2(112, 93),
          "= DRV0444 %3, 0, " + pL2(112, 105), "= DRV0781 %11, 0, 1060205080, 0, %13, " + pL(114) + ", 0",
          "%2:gpregs = DRV0762 %16, " + pL(114) + ", %18, 0, 0"}},
        {"exponential (226)",
         "    %3:gpregs = DRV0226 %1, 0, %2, 0, 0\n",
         {"DRV0765", "DRV0692", "DRV0781", "DRV0762", "DRV0925", "DRV0441", "DRV0707", "DRV0441", "DRV0781",
          "DRV0692", "DRV0781", "DRV0938", "DRV0772", "DRV0925", "DRV0979", "DRV0979", "DRV0979", "DRV0781",
          "DRV0762", "DRV0781", "DRV0428", "DRV0803", "DRV0428", "DRV0781", "DRV0762", "DRV0778", "DRV0428"},
         {"= DRV0765 %0, " + pL(5) + ", 1032323072, 0, " + pL2(84, 107),
          "= DRV0781 %4, 0, 901294651, 0, 1061158912, 0, " + pL(64), "= DRV0762 %5, 0, 3208642560, 0, " + pL(136),
          "= DRV0925 %5, 0, 1061158928, 0, 0", "= DRV0441 %5, 0, " + pL(105), "= DRV0692 %10, 0, -1024, 0, 0",
          "= DRV0772 %13, 0, 3279945728, 0, " + pL(110), "= DRV0979 1026205846, 0, 0", "= DRV0979 1042985523, 0, 0",
          "= DRV0979 1056964608, 0, 0", "= DRV0428 1065353216, 0, %23, 0, %16, 0, " + pL(109),
          "= DRV0778 %26, 0, %10, " + pL(114) + ", %27, " + pL(114) + ", %9, 0, " + pL2(109, 140),
          "%2:gpregs = DRV0428 %21, " + pL(114) + ", %28, 0, 1, 0, 0"}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        VexaMirRun Run = pPseudo(C.Body);
        drovane_inserter_expect(Run, drovane_inserter_join({{"COPY", "COPY"}, C.Ops, {"DRV0302"}}), C.Lines);
    }
}

// abs64 makes a mask m from the sign of the high word, -1 or 0, and computes (x + m) ^ m over both
// words: x = -5 gives m = -1, then -6, then 5, while x = 5 has m = 0 and stays as it is. cmp64
// compares the low words first and hands that result to the 0852 on the high words, so the order
// of the two is fixed.
TEST(DrovaneCustomInserter, WideSequences)
{
    struct Case {
        const char *Name;
        std::function<void(DrovaneInstrBuilder &, Register)> Expand;
        bool Wide;
        std::vector<std::string> Ops;
        // In the bit scan row the first scan's result has 32 added and is taken only where the
        // high word's result %7 is negative, as code 114 asks; the 0981 therefore reads %7 both as
        // a value and as its condition.
        std::vector<std::string> Lines;
    } Cases[] = {
        {"abs64",
         [](DrovaneInstrBuilder &B, Register D) { B.expandAbs64(D, pV(0)); },
         true,
         drovane_inserter_join({{"DRV0981", "DRV1877", "DRV1069", "DRV1069"}, Pair}),
         {"%5:gpregs = DRV0981 -1, 0, 0, 0, %0.subreg_1, 0, " + pL(114),
          "= DRV1877 %0.subreg_0, 0, %0.subreg_1, 0, %5, 0, %5, 0, 0, 0, 0",
          "%7:gpregs = DRV1069 %6.subreg_0, 0, %5, 0, 0", "INSERT_SUBREG %10, %8, %subreg.subreg_1"}},
        {"cmp64 with form 107: the result in both words",
         [](DrovaneInstrBuilder &B, Register D) { B.expandCmp64(drovane_opcode(853), D, pV(0), pV(0), 84, 107); },
         true,
         drovane_inserter_join({{"DRV0853", "DRV0852"}, Pair}),
         {"= DRV0853 %0.subreg_0, 0, %0.subreg_0, 0, " + pL2(84, 107),
          "%6:gpregs = DRV0852 %0.subreg_1, 0, %0.subreg_1, 0, %5, 0, 0", "INSERT_SUBREG %7, %6, %subreg.subreg_0",
          "INSERT_SUBREG %8, %6, %subreg.subreg_1"}},
        {"cmp64 with another form: a zero high word",
         [](DrovaneInstrBuilder &B, Register D) { B.expandCmp64(drovane_opcode(854), D, pV(0), pV(0), 84, 0); },
         true,
         drovane_inserter_join({{"DRV0854", "DRV0852", "DRV0979"}, Pair}),
         {"= DRV0854 %0.subreg_0, 0, %0.subreg_0, 0, " + pL(84), "%7:gpregs = DRV0979 0, 0, 0",
          "INSERT_SUBREG %9, %7, %subreg.subreg_1"}},
        {"bit scan",
         [](DrovaneInstrBuilder &B, Register D) { B.expandBitScan64(D, pV(0)); },
         true,
         drovane_inserter_join({{"DRV0723", "DRV0832", "DRV0723", "DRV0981", "DRV0765", "DRV0981"}, Pair}),
         {"= DRV0832 %5, 0, 32, 0, 0", "= DRV0723 %0.subreg_1, 0, " + pL(108),
          "%8:gpregs = DRV0981 %6, 0, %7, 0, %7, 0, " + pL(114), "= DRV0765 %8, 0, 64, 0, " + pL2(73, 107),
          "INSERT_SUBREG %11, %10, %subreg.subreg_0", "INSERT_SUBREG %12, %9, %subreg.subreg_1"}},
        {"F32 special",
         [](DrovaneInstrBuilder &B, Register D) { B.expandF32Special(D, pV(0)); },
         false,
         {"DRV0477", "DRV0812", "DRV0803", "DRV0778", "DRV0809", "DRV0778"},
         {"= DRV0812 %0.subreg_0, 0, " + pL(153),
          "= DRV0778 %6, 0, %7, " + pL(114) + ", float 1.000000e+00, 0, -1, 0, " + pL(109),
          "= DRV0809 %0.subreg_0, 0, " + pL2(153, 114), "%4:gpregs = DRV0778 %8, 0, %5, 0, %5, 0, %9, 0, " + pL(109)}},
        {"unsigned i64 to f32",
         [](DrovaneInstrBuilder &B, Register D) {
             // The call takes the result register through a uint32_t pointer, and with R set to D
             // the last 0550 writes %4. The value is shifted left by its count %5, its upper word
             // is converted in halves as high * 65536 + low, and the float is scaled by 32 - %5.
             // For the value 1 the count is 63: the upper word is 2^31 = 32768 * 65536, the
             // exponent 32 - 63 = -31, and the result 1.
             uint32_t R = D;
             B.expandI64ToF32(pV(0), &R, 136, false);
         },
         false,
         {"DRV0723", "IMPLICIT_DEF", "INSERT_SUBREG", "DRV1857", "DRV0729", "DRV0661", "DRV0989", "DRV0661", "DRV0781",
          "DRV0536", "DRV0550"},
         {"= DRV1857 %0.subreg_0, 0, %0.subreg_1, 0, %7.subreg_0, 0, " + pL(181),
          "= DRV0729 %8.subreg_0, 0, 0, 0, 1, 0, 0, 0, " + pL(113), "= DRV0661 %8.subreg_1, " + pL(89) + ", 0",
          "= DRV0781 %10, 0, float 6.553600e+04, 0, %12, 0, " + pL(136), "= DRV0536 32, 0, %5, 0, 0",
          "%4:gpregs = DRV0550 %13, 0, %14, 0, 0"}},
        {"signed i64 to f32",
         [](DrovaneInstrBuilder &B, Register D) {
             // The sign bit, the high word masked with 2147483648, is kept in %5 while the
             // conversion runs on the absolute value %6. The 0989 puts the bit back before the
             // last 0550, which scales the float and leaves its sign alone.
             uint32_t R = D;
             B.expandI64ToF32(pV(0), &R, 136, true);
         },
         false,
         drovane_inserter_join({{"DRV0692", "DRV0981", "DRV1877", "DRV1069", "DRV1069"},
                                Pair,
                                {"DRV0723", "IMPLICIT_DEF", "INSERT_SUBREG", "DRV1857", "DRV0729", "DRV0661", "DRV0989",
                                 "DRV0661", "DRV0781", "DRV0536", "DRV0989", "DRV0550"}}),
         {"%5:gpregs = DRV0692 %0.subreg_1, 0, 2147483648, 0, 0", "= DRV0723 %6.subreg_1, 0, 0",
          "%23:gpregs = DRV0989 %21, 0, %5, 0, 0", "%4:gpregs = DRV0550 %23, 0, %22, 0, 0"}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        VexaMirRun Run = pExpand([&](DrovaneInstrBuilder &B, MachineRegisterInfo &MRI) {
            C.Expand(B, MRI.createVirtualRegister(C.Wide ? &Drovane::GP64RegsRegClass : &Drovane::GPRegsRegClass));
        });
        drovane_inserter_expect(Run, drovane_inserter_join({Inputs, C.Ops, {"DRV0302"}}), C.Lines);
    }
}

} // namespace

namespace {

// The word index reaches the pseudo in a register that a 0979 sets to a constant, and the
// expansion depends on that constant: 0 gets an opcode of its own with fewer operands. The 0979
// stays in the function, so it remains in the expected list.
TEST(DrovaneCustomInserter, UniformAccessPicksItsOpcodeByTheWordIndex)
{
    struct Case {
        unsigned Pseudo;
        int64_t Word;
        std::string Opcode;
        // The uniform register's number is the constant divided by four: 8 gives $ur2, 20 gives
        // $ur5 and 0 gives $ur0.
        std::string Uniform;
    } Cases[] = {
        {277, 8, "DRV1657", "implicit-def $ur2"},
        {277, 0, "DRV1114", "implicit-def $ur0"},
        {284, 0, "DRV1121", "implicit-def $ur0"},
        {281, 20, "DRV1661", "implicit-def $ur5"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Pseudo) + " " + std::to_string(C.Word));
        VexaMirRun Run = pPseudo("    %3:gpregs = DRV0979 " + std::to_string(C.Word) + ", 0, 0\n    %4:gpregs = DRV0" +
                                 std::to_string(C.Pseudo) + " %3, 0, %2, 0, 0\n");
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        EXPECT_EQ(drovane_inserter_opcodes(Run.Mir),
                  drovane_inserter_join({{"COPY", "COPY", "DRV0979", C.Opcode, "DRV0302"}}))
            << Run.Mir;
        EXPECT_NE(Run.Mir.find(C.Uniform), std::string::npos) << Run.Mir;
        // The zero form reads only the pseudo's operands 1 to 3 (the printer
        // renumbers: the word is %2, $r2's copy %1); the other one also its
        // operand 0 and an immediate 0.
        EXPECT_NE(Run.Mir.find(C.Word == 0 ? C.Opcode + " %2, 0, 0, 0, %1, 0, 0, implicit-def"
                                           : C.Opcode + " %2, 0, 0, 0, %1, 0, %3"),
                  std::string::npos)
            << Run.Mir;
    }
}

TEST(DrovaneCustomInserter, BuilderOperandOperations)
{
    VexaMirRun Run = pExpand([](DrovaneInstrBuilder &B, MachineRegisterInfo &MRI) {
        // All four destinations are created before anything is built, which fixes them at %4 to
        // %7; the copy made at the end gets %8.
        Register A = MRI.createVirtualRegister(&Drovane::GPRegsRegClass);
        Register C = MRI.createVirtualRegister(&Drovane::GPRegsRegClass);
        Register D = MRI.createVirtualRegister(&Drovane::GPRegsRegClass);
        Register E = MRI.createVirtualRegister(&Drovane::GPRegsRegClass);
        // Two codes on a source, an immediate with one, an empty trailing list.
        B.startInstrWithDef(drovane_opcode(503), A)
            .addRegWithModifier(pV(1), 114, 5)
            .addImmWithModifier(7, 5)
            .finish(0);
        // A second code without a first is not kept; two trailing codes.
        B.startInstrWithDef(drovane_opcode(503), C)
            .addRegWithModifier(pV(2), 0, 5)
            .addSubRegWithModifier(pV(0), Drovane::subreg_1, 89)
            .finishWithCodes(84, 107);
        // The descriptor's third and fourth sources carry no modifier.
        B.startInstrWithDef(drovane_opcode(778), D).addReg(A).addReg(C).addReg(pV(3), 114).addFPImm(2.0).finish(0);
        // A symbol carries a target flag, printed as target-flags(w1) for 2, and a modifier, which
        // follows as an operand of its own. The plain immediate after it gets the modifier 0.
        B.startInstrWithDef(drovane_opcode(503), E).addExternalSymbol("atest_datum", 2, 114).addImm(1).finish(0);
        SmallVector<uint32_t, 2> Copies;
        // The new register takes its class from the one it copies and is appended to Copies, so
        // one call leaves one entry.
        B.copyToNewReg(MachineOperand::CreateReg(E, false), Copies);
        EXPECT_EQ(Copies.size(), 1u);
        EXPECT_EQ(MRI.getRegClass(Copies[0]), &Drovane::GPRegsRegClass);
    });
    // These lines start at the result and end in a newline, so each pins a whole operand list,
    // down to the trailing modifier list that closes the instruction.
    drovane_inserter_expect(
        Run, drovane_inserter_join({Inputs, {"DRV0503", "DRV0503", "DRV0778", "DRV0503", "COPY", "DRV0302"}}),
        {"%4:gpregs = DRV0503 %1, " + pL2(114, 5) + ", 7, " + pL(5) + ", 0\n",
         "%5:gpregs = DRV0503 %2, 0, %0.subreg_1, " + pL(89) + ", " + pL2(84, 107) + "\n",
         "%6:gpregs = DRV0778 %4, 0, %5, 0, %3, " + pL(114) + ", double 2.000000e+00, 0, 0\n",
         "%7:gpregs = DRV0503 target-flags(w1) &atest_datum, " + pL(114) + ", 1, 0, 0\n", "%8:gpregs = COPY %7\n"});
}

} // namespace
