// The custom inserter's reciprocal, root and float division pseudos, and
// the constant divisors folded through the instruction evaluator.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_division.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "tests/compiler/backend/drovane/drovane_inserter_cases.h"

#include <cmath>
#include <cstring>
#include <map>

using namespace llvm;

namespace {

// Opcodes of the five-step reciprocal in the order they are emitted. DRV0778 stands twice because
// one instruction forms the error term and another applies it. 219 takes the whole list as the
// front part of its own expansion.
const std::vector<std::string> Reciprocal = {"DRV0463", "DRV0812", "DRV0778", "DRV0809", "DRV0778"};
// The root needs one step more than the reciprocal: DRV0803 lies between DRV0812 and the first
// DRV0778. 238 expands to this without table2, 239 even with it.
const std::vector<std::string> Rsqrt = {"DRV0477", "DRV0812", "DRV0803", "DRV0778", "DRV0809", "DRV0778"};
// The minus form turns the feature off and the plus form turns it on. For 236 and 238 this decides
// between a whole sequence and a single instruction.
const char *const NoTable2 = "-isa_implements_instructions_table2";
const char *const Table2 = "+isa_implements_instructions_table2";

// Writes a pseudo as MIR text with %4 as its result. Each source is followed by its modifier list
// and the last 0 is the trailing list, so p(236) gives %4:gpregs = DRV0236 %1, 0, %2, 0, 0. The
// number is appended to DRV0 without padding, so n must have three digits.
std::string p(unsigned n, const char *Sources = "%1, 0, %2, 0, 0")
{
    return "%4:gpregs = DRV0" + std::to_string(n) + " " + Sources;
}

// The input already uses %0 to %4, so new registers start at %5 and are numbered as they are
// created: in 236 the approximation is %5, the error term %7 and the exponent %8. A change in the
// order of emission therefore shows in the register numbers as well as in the opcode list.
TEST(DrovaneInserterReciprocal, TheReciprocalAndRootSequences)
{
    // As a source's list, 114 negates the value; the folding test writes the same operand as M ^
    // Sign. As the trailing list of DRV0809 it selects the variant whose result scales the
    // reciprocal.
    const std::string L = drovane_cases_list(114), N = drovane_cases_list(109);
    // The refinement computes m * (1 + g) with g = 1 - f * m. If m is (1 - e) / f, then g is e and
    // the product is (1 - e * e) / f, so a first guess good to 2^-14 ends near 2^-28, finer than a
    // float can hold. Lines that end in a newline also pin that nothing follows on the printed
    // instruction.
    drovane_cases_run_all({
        // The five instructions: first approximation, Newton error term,
        // exponent, and the scaled refinement into the result.
        {"236 without table2",
         p(236),
         Reciprocal,
         {"%5:gpregs = DRV0463 %1, 0, 0", "%6:gpregs = DRV0812 %1, 0, 0",
          "%7:gpregs = DRV0778 %6, 0, %5, " + L + ", float 1.000000e+00, 0, 0, 0, " + N,
          "%8:gpregs = DRV0809 %1, 0, " + L, "%4:gpregs = DRV0778 %7, 0, %5, 0, %5, 0, %8, 0, 0\n"},
         NoTable2},
        {"236 with table2", p(236), {"DRV0465"}, {"%4:gpregs = DRV0465 %1, 0, 0"}, Table2},
        {"237 always the sequence",
         p(237),
         Reciprocal,
         {"%4:gpregs = DRV0778 %7, 0, %5, 0, %5, 0, %8, 0, 0\n"},
         Table2},
        {"238 with table2", p(238), {"DRV0479"}, {"%4:gpregs = DRV0479 %1, 0, 0"}, Table2},
        {"238 without table2",
         p(238),
         Rsqrt,
         {"DRV0477 %1, 0, 0", "DRV0812 %1, 0, " + drovane_cases_list(153),
          "DRV0809 %1, 0, " + std::to_string(drovane_modlist_two(153, 114)), "%4:gpregs = DRV0778"},
         NoTable2},
        {"239 is six instructions with table2 too", p(239), Rsqrt, {"%4:gpregs = DRV0778"}, Table2},
        {"247",
         p(247),
         {"DRV0812", "DRV0809", "DRV0479", "DRV0798"},
         {"%5:gpregs = DRV0812 %1, 0, " + drovane_cases_list(153), "%7:gpregs = DRV0479 %5, 0, 0",
          "%4:gpregs = DRV0798 %5, 0, %7, 0, %6, 0, " + drovane_cases_list(103)}},
        {"249", p(249), {"DRV0478", "DRV0800"}, {"%4:gpregs = DRV0800 %1, 0, %5, 0, 0, 0, " + drovane_cases_list(103)}},
        {"251",
         p(251),
         {"DRV0478", "DRV0478", "DRV0600", "DRV0800"},
         {"%6:gpregs = DRV0478 %1, " + drovane_cases_list(89) + ", 0", "%7:gpregs = DRV0600 %5, 0, %6, 0, 0",
          "%4:gpregs = DRV0800 %1, 0, %7, 0, 0, 0, "}},
        {"255: op1 times the reciprocal of op3",
         p(255),
         {"DRV0463", "DRV0809", "DRV0798"},
         {"%5:gpregs = DRV0463 %2, 0, 0", "%6:gpregs = DRV0809 %2, 0, " + L,
          "%4:gpregs = DRV0798 %1, 0, %5, 0, %6, 0, 0\n"}},
        {"262", p(262), {"DRV0463", "DRV0809", "DRV0938"}, {"%4:gpregs = DRV0938 %5, 0, %6, 0, 0"}},
        {"263",
         p(263),
         {"DRV0477", "DRV0809", "DRV0938"},
         {"%6:gpregs = DRV0809 %1, 0, " + std::to_string(drovane_modlist_two(153, 114))}},
        {"264", p(264), {"DRV0477", "DRV0809", "DRV0798"}, {"%4:gpregs = DRV0798 %1, 0, %5, 0, %6, 0, "}},
        {"218: the parts of the reciprocal of op3",
         p(218, "%1, 0, %2, 0, 0"),
         {"DRV0463", "DRV0812", "DRV0778", "DRV0809", "DRV0781", "DRV0798"},
         {"%5:gpregs = DRV0463 %2, 0, 0", "%9:gpregs = DRV0781 %7, 0, %5, 0, %5, 0, 0\n",
          "%4:gpregs = DRV0798 %1, 0, %9, 0, %8, 0, 0\n"}},
        {"219: the half-precision reciprocal",
         p(219),
         drovane_inserter_join({Reciprocal, {"DRV0794", "DRV1055"}}),
         {"%6:gpregs = DRV0463 %2, " + drovane_cases_list(86) + ", 0",
          "%9:gpregs = DRV0809 %2, " + drovane_cases_list(86) + ", " + L, "%10:gpregs = DRV0794 %1, 0, %5, 0, 0",
          "%4:gpregs = DRV1055 %10, 0, %10, 0, 0"}},
        {"250",
         p(250),
         {"DRV0477", "DRV0812", "DRV0798", "DRV0778", "DRV0809", "DRV0778"},
         {"%7:gpregs = DRV0798 %6, 0, %5, 0, 0, 0, " + drovane_cases_list(103),
          "%8:gpregs = DRV0778 %7, 0, %7, 0, %6, " + L + ", -1, 0, 0\n",
          "%4:gpregs = DRV0778 %5, " + drovane_cases_list(5) + ", %8, " + L + ", %7, 0, %9, 0, " + N}},
        {"248: rounded to zero, then corrected by one unit",
         p(248),
         {"DRV0477", "DRV0812", "DRV0798", "DRV0778", "DRV0809", "DRV0778", "DRV0762", "DRV0781", "DRV0733"},
         {"%10:gpregs = DRV0778 %5, " + drovane_cases_list(5) + ", %8, " + L + ", %7, 0, %9, 0, " +
              std::to_string(drovane_modlist_two(140, 109)),
          "%11:gpregs = DRV0762 %10, 0, 1, 0, " + drovane_cases_list(139),
          "%12:gpregs = DRV0781 %11, 0, %10, 0, %1, " + L + ", 0\n",
          "%4:gpregs = DRV0733 %12, 0, 2147483648, 0, %11, 0, %10, 0, " + drovane_cases_list(83)}},
    });
}

// One instruction evaluated on constants, the sources already read.
uint32_t pEval(unsigned Opcode, std::initializer_list<uint32_t> Sources, uint32_t Trailing)
{
    // The evaluator is used in a fixed order: begin binds the opcode and the place for the result,
    // the sources are pushed from left to right, and execute takes the trailing codes. The second
    // code is 0 here, as these steps carry at most one.
    drovane_instr E{};
    // A recognizable start value, so that a result the evaluator did not write is not mistaken for
    // a zero.
    uint32_t R = 0xDEADBEEF;
    drovane_instr_begin(&E, Opcode, &R);
    for (uint32_t S : Sources)
        drovane_instr_push(&E, S);
    drovane_instr_execute(&E, Trailing, 0);
    return R;
}

float pFloat(uint32_t Bits)
{
    // Copying the bytes reinterprets the bits without breaking the aliasing rules, which a pointer
    // cast would.
    float F = 0;
    std::memcpy(&F, &Bits, sizeof F);
    return F;
}

// One constant in two forms: its encoding, which the folding functions take, and its exact value,
// against which the result is checked. A double holds even 2^-149 exactly.
struct FoldCase {
    const char *Name;
    // The encoding in the constant's own width: 1.0 is 0x3C00 among the halves and 0x3F800000
    // among the singles.
    uint32_t Bits;
    double Value;
};

// 1.0, 3.0, the smallest normal and the smallest subnormal.
const FoldCase Halves[] = {
    {"half 1.0", 0x3C00, 1.0},
    {"half 3.0", 0x4200, 3.0},
    {"half smallest normal", 0x0400, 0x1p-14},
    {"half subnormal", 0x0001, 0x1p-24},
};
// The last entry is the reason a single's reciprocal is folded into two words: 1 / 2^-149 is
// 2^149, beyond the float range, which ends just below 2^128. The smallest normal still has the
// finite reciprocal 2^126.
const FoldCase Singles[] = {
    {"single 1.0", 0x3F800000, 1.0},
    {"single 3.0", 0x40400000, 3.0},
    {"single smallest normal", 0x00800000, 0x1p-126},
    {"single subnormal", 0x00000001, 0x1p-149},
};

// Recomputes each fold by hand, one evaluated instruction per emitted one, and compares bits
// rather than rounded values. The constant a fold loads must equal what the emitted sequence would
// have computed at run time.
TEST(DrovaneInserterReciprocal, TheFoldedReciprocalsAreTheirInstructionsEvaluatedOneByOne)
{
    // One is the encoding of 1.0f. Flipping the Sign bit replaces the negating list on the second
    // source of the error term.
    const uint32_t One = 0x3F800000, Sign = 0x80000000;
    for (const FoldCase &C : Halves) {
        SCOPED_TRACE(C.Name);
        // Code 86 widens a half to a single, so 0x3C00 becomes 0x3F800000. 219 puts the same code
        // on its divisor.
        const uint32_t X = drovane_operand_modify(C.Bits, 86);
        // Exact equality is right here, because every half, subnormals included, is representable
        // as a single.
        EXPECT_EQ(double(pFloat(X)), C.Value);
        // M is the first approximation and F the part of X it is corrected against.
        const uint32_t M = pEval(463, {X}, 0), F = pEval(812, {X}, 0);
        // G is 1 - F * M, the error left in M. E is the power of two that the last step applies.
        const uint32_t G = pEval(778, {F, M ^ Sign, One, 0}, 109), E = pEval(809, {X}, 114);
        const uint32_t Expected = pEval(778, {G, M, M, E}, 0);
        drovane_instr Evaluator{};
        uint32_t Out = 0;
        // The fold gets the half's own bits, not X, so the widening is part of what is tested.
        drovane_emit_reciprocal_folded(&Evaluator, C.Bits, &Out);
        EXPECT_EQ(Out, Expected);
        // The same bits as the evaluator's own Newton reciprocal of the
        // widened value, and close to the true reciprocal.
        EXPECT_EQ(Out, drovane_rcp_newton(X));
        // Multiplying by the true value makes the tolerance relative, so one bound serves 1/3 as
        // well as 2^24, the reciprocal of the smallest subnormal.
        EXPECT_NEAR(double(pFloat(Out)) * C.Value, 1.0, 1e-6);
    }
    // Singles need no widening, and their result stays split into a fraction P and an exponent Q.
    for (const FoldCase &C : Singles) {
        SCOPED_TRACE(C.Name);
        const uint32_t M = pEval(463, {C.Bits}, 0), F = pEval(812, {C.Bits}, 0);
        const uint32_t G = pEval(778, {F, M ^ Sign, One, 0}, 109), E = pEval(809, {C.Bits}, 114);
        drovane_instr Evaluator{};
        uint32_t P = 0, Q = 0;
        drovane_emit_reciprocal_folded_f32(&Evaluator, C.Bits, &P, &Q);
        // DRV0781 is the last refinement without the exponent source of DRV0778, so P cannot
        // overflow for tiny divisors.
        EXPECT_EQ(P, pEval(781, {G, M, M}, 0));
        EXPECT_EQ(Q, E);
        // p * 2^q is the reciprocal: 1 / x for the values whose
        // reciprocal is finite.
        const double Scaled = std::ldexp(double(pFloat(P)), int32_t(Q)) * C.Value;
        // The scaling is done in double, where 2^149 is an ordinary number. Q is read as signed
        // because the reciprocal of a large value needs a negative power.
        EXPECT_NEAR(Scaled, 1.0, 1e-6);
    }
}

// The value of a source operand on the host: a register's value so far, an
// immediate's low word, a float immediate's bits.
bool pSourceValue(const MachineOperand &MO, const std::map<unsigned, uint32_t> &Values, uint32_t *Out)
{
    // A register counts as known once an earlier instruction has written it or it was seeded. The
    // map keeps one 32-bit word per register, so a read of a subregister is refused rather than
    // answered with the wrong half.
    if (MO.isReg()) {
        auto It = Values.find(MO.getReg());
        if (It == Values.end() || MO.getSubReg() != 0)
            return false;
        *Out = It->second;
    } else if (MO.isImm()) {
        *Out = uint32_t(MO.getImm());
    } else if (MO.isFPImm()) {
        *Out = uint32_t(MO.getFPImm()->getValueAPF().bitcastToAPInt().getZExtValue());
    } else {
        // Other operands, such as a block or a symbol, have no value on the host. The caller turns
        // false into a test failure that prints the instruction.
        return false;
    }
    return true;
}

// The expansion of the pseudo run on the host: every Drovane instruction of
// the block evaluated in order by the instruction evaluator, its sources
// read through their modifier lists, the trailing list's codes as its
// variants. %1 holds X, %2 holds Y; returns the value of %4, or fails when
// an instruction is one the evaluator does not model.
std::string pText(const MachineInstr &MI)
{
    std::string Text;
    raw_string_ostream Out(Text);
    MI.print(Out);
    return Out.str();
}

// Expands the pseudo inside the callback, while the machine function still exists, and interprets
// the result there. Just the first block is walked, so an expansion that splits its block, as 217
// does, cannot be evaluated this way.
uint32_t pRunOnHost(const std::string &Pseudo, const char *Features, uint32_t X, uint32_t Y)
{
    // A failed ASSERT leaves the callback but not this function, which then goes on and returns
    // this 0.
    uint32_t Result = 0;
    VexaMirRun Run = drovane_inserter_run(
        std::string(drovane_cases_head()) + "    " + Pseudo + "\n    DRV0302\n",
        [&](MachineFunction &MF) {
            drovane_cases_expand(MF);
            // Seeds the two inputs. Everything else a later instruction reads must have been
            // produced by an earlier one in the block.
            std::map<unsigned, uint32_t> Values = {{Register::index2VirtReg(1), X}, {Register::index2VirtReg(2), Y}};
            for (MachineInstr &MI : MF.front()) {
                // Instructions that are not Drovane's own are passed over and record no value,
                // which also leaves the seeds of %1 and %2 untouched.
                if (!drovane_is_instruction_opcode(MI.getOpcode()))
                    continue;
                // Sources, those the descriptor lists each followed by its
                // modifier operand, then the trailing list.
                const MCInstrDesc &D = MI.getDesc();
                // Results and the trailing list are taken off, and the rest is source and list
                // pairs. A descriptor with one result, one source, its list and a trailing list
                // has 4 operands, giving (4 - 1 - 1) / 2 = 1.
                const unsigned Modified = (D.getNumOperands() - D.getNumDefs() - 1) / 2;
                drovane_instr E{};
                uint32_t Out = 0;
                // The evaluator counts opcodes from zero, so the backend's base is subtracted:
                // DRV0463 becomes 463, the number pEval uses.
                drovane_instr_begin(&E, MI.getOpcode() - drovane_opcode(0), &Out);
                // The trailing list is the last operand written (the
                // descriptor's count is not what the builder wrote).
                unsigned Last = 0;
                // Implicit registers come after the written operands. They leave Last unchanged,
                // so it ends on the last explicit one.
                for (unsigned K = 0; K < MI.getNumOperands(); ++K)
                    Last = MI.getOperand(K).isReg() && MI.getOperand(K).isImplicit() ? Last : K;
                // K walks over operands and Source over sources. They drift apart because a source
                // with a list takes two operands.
                for (unsigned K = MI.getNumExplicitDefs(), Source = 0; K < Last; ++Source) {
                    uint32_t V = 0;
                    ASSERT_TRUE(pSourceValue(MI.getOperand(K), Values, &V)) << pText(MI);
                    if (Source < Modified) {
                        // Bits 4 to 7 of a list hold the number of codes, and the codes follow one
                        // per byte from bit 8. 0x7210 has one code, 0x72, which is 114; a list of
                        // 0 has none and leaves the value as it is.
                        const uint64_t List = uint64_t(MI.getOperand(K + 1).getImm());
                        // The codes are applied in the order they are stored, each to the result
                        // of the one before.
                        for (unsigned L = 0; L < (List >> 4 & 0xF); ++L)
                            V = drovane_operand_modify(V, unsigned(List >> (8 * (L + 1)) & 0xFF));
                        K += 2;
                    } else {
                        // Sources beyond the descriptor's pairs were written without a list, so
                        // the next operand is already the next source.
                        K += 1;
                    }
                    drovane_instr_push(&E, V);
                }
                const uint64_t Trailing = uint64_t(MI.getOperand(Last).getImm());
                // The second code sits in bits 16 to 23 and is read just when the list holds at
                // least two; otherwise 0 is passed.
                drovane_instr_execute(&E, drovane_modlist_first(Trailing),
                                      (Trailing >> 4 & 0xF) >= 2 ? unsigned(Trailing >> 16 & 0xFF) : 0);
                // Without this check the zero in Out would be recorded as the result of an
                // instruction the evaluator does not know.
                ASSERT_EQ(E.unknown_opcode, 0) << pText(MI);
                // Operand 0 is the result. Recording it after the sources were read makes it
                // visible to the instructions that follow.
                Values[MI.getOperand(0).getReg()] = Out;
            }
            // Indexing the map would insert a zero for a missing %4, so its presence is checked
            // first.
            ASSERT_EQ(Values.count(Register::index2VirtReg(4)), 1u);
            Result = Values[Register::index2VirtReg(4)];
        },
        Features);
    EXPECT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(drovane_inserter_unexplained_findings(Run.Errors), 0u) << Run.Errors << Run.Mir;
    return Result;
}

// The inverse of pFloat, used to put float inputs into registers.
uint32_t pBits(float F)
{
    uint32_t B = 0;
    std::memcpy(&B, &F, sizeof B);
    return B;
}

// The opcode lists show that the expected instructions appear; this test shows that together they
// compute the right number, whichever feature setting chose the sequence.
TEST(DrovaneInserterReciprocal, TheSequencesComputeTheirFunctionOnTheHost)
{
    // Tolerance is relative. Sequences with a refinement step are held to 1e-7, about one unit in
    // a float's last place, and unrefined ones to 1e-4, since a table good to 2^-14 is off by up
    // to about 6e-5.
    struct Case {
        const char *Name, *Features;
        unsigned N;
        // Y is 0 for the pseudos that read just their first operand.
        float X, Y;
        double Expected, Tolerance;
    } Cases[] = {
        {"236 the sequence", NoTable2, 236, 3.0f, 0, 1.0 / 3.0, 1e-7},
        {"236 one 465", Table2, 236, 3.0f, 0, 1.0 / 3.0, 1e-6},
        {"237 large", Table2, 237, 1e30f, 0, 1e-30, 1e-7},
        {"237 small", NoTable2, 237, 0.1f, 0, 10.0, 1e-7},
        {"238 the sequence", NoTable2, 238, 4.0f, 0, 0.5, 1e-7},
        {"238 one 479", Table2, 238, 2.0f, 0, 0.70710678118654752, 1e-6},
        {"239", Table2, 239, 1e-20f, 0, 1e10, 1e-7},
        {"239 odd exponent", NoTable2, 239, 8.0f, 0, 0.35355339059327376, 1e-7},
        {"218 x / y", NoTable2, 218, 7.0f, 3.0f, 7.0 / 3.0, 1e-7},
        {"218 scaled", NoTable2, 218, 1.0f, 1e30f, 1e-30, 1e-7},
        {"247 square root", NoTable2, 247, 2.0f, 0, 1.4142135623730951, 1e-6},
        // The one-instruction approximations: 463 and 477 are tables good
        // to about 2^-14.
        {"255 x times the approximate reciprocal", NoTable2, 255, 7.0f, 3.0f, 7.0 / 3.0, 1e-4},
        {"264 the approximate square root", NoTable2, 264, 2.0f, 0, 1.4142135623730951, 1e-4},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const uint32_t R = pRunOnHost(p(C.N), C.Features, pBits(C.X), pBits(C.Y));
        // Dividing by the expected value is what makes the check meaningful at 1e-30, where an
        // absolute tolerance of 1e-7 would accept zero.
        EXPECT_NEAR(double(pFloat(R)) / C.Expected, 1.0, C.Tolerance) << pFloat(R);
    }
}

// A constant divisor must be folded at compile time: the expansion loads the reciprocal through
// DRV0979, and no DRV0463 sequence remains. The expected constants come from the folding
// functions, whose values are checked in the test above.
TEST(DrovaneInserterReciprocal, ConstantDivisorsLoadTheFoldedBits)
{
    for (const FoldCase &C : Halves) {
        SCOPED_TRACE(C.Name);
        drovane_instr E{};
        uint32_t K = 0;
        drovane_emit_reciprocal_folded(&E, C.Bits, &K);
        // 215 takes the half as an integer immediate holding its bits. The product with the loaded
        // reciprocal is formed as a single and then narrowed by DRV1055.
        drovane_cases_run({"215",
                           "%4:gpregs = DRV0215 %1, " + std::to_string(C.Bits) + ", 0",
                           {"DRV0979", "DRV0794", "DRV1055"},
                           {"%5:gpregs = DRV0979 " + std::to_string(K) + ", 0, 0",
                            "%6:gpregs = DRV0794 %1, 0, %5, 0, 0", "%4:gpregs = DRV1055 %6, 0, %6, 0, 0"}});
    }
    // MIR prints a float without a short decimal form as the bits of the equal double. 0x381 in
    // 0x3810000000000000 is the exponent 897 - 1023 = -126, the smallest normal single, and 0x36A
    // gives 874 - 1023 = -149, the smallest subnormal.
    struct Fp {
        const char *Text;
        uint32_t Bits;
    } Floats[] = {{"float 1.000000e+00", 0x3F800000},
                  {"float 3.000000e+00", 0x40400000},
                  {"float 0x3810000000000000", 0x00800000},
                  {"float 0x36A0000000000000", 0x00000001}};
    for (const Fp &C : Floats) {
        SCOPED_TRACE(C.Text);
        drovane_instr E{};
        uint32_t P = 0, Q = 0;
        drovane_emit_reciprocal_folded_f32(&E, C.Bits, &P, &Q);
        // The two folded words are loaded separately, P before Q, and DRV0798 multiplies by P and
        // scales by 2^Q in one step. A single constant could not hold the reciprocal of the
        // subnormal.
        drovane_cases_run(
            {"216",
             std::string("%4:gpregs = DRV0216 %1, ") + C.Text + ", 0",
             {"DRV0979", "DRV0979", "DRV0798"},
             {"%5:gpregs = DRV0979 " + std::to_string(P) + ", 0, 0",
              "%6:gpregs = DRV0979 " + std::to_string(Q) + ", 0, 0", "%4:gpregs = DRV0798 %1, 0, %5, 0, %6, 0, 0\n"}});
    }
}

// 215 folds integer immediates and 216 float immediates. With the kinds exchanged the expansion
// must leave the pseudo in place instead of reading the operand as something it is not.
TEST(DrovaneInserterReciprocal, AConstantDivisorOfAnotherKindIsLeftAlone)
{
    for (const char *Pseudo : {"%4:gpregs = DRV0215 %1, float 3.000000e+00, 0", "%4:gpregs = DRV0216 %1, 7, 0"}) {
        SCOPED_TRACE(Pseudo);
        VexaMirRun Run = drovane_inserter_run(std::string(drovane_cases_head()) + "    " + Pseudo + "\n    DRV0302\n",
                                              drovane_cases_expand);
        ASSERT_TRUE(Run.Ran) << Run.Errors;
        // The expected list is the input's own: the head, the pseudo and DRV0302. The seven
        // characters from DRV on are the pseudo's name, such as DRV0215.
        EXPECT_EQ(drovane_inserter_opcodes(Run.Mir),
                  drovane_inserter_join({drovane_cases_head_ops(),
                                         {std::string(Pseudo).substr(std::string(Pseudo).find("DRV"), 7), "DRV0302"}}));
    }
}

// The one division here that needs control flow. Block 0 computes a first remainder and branches
// on it, block 1 corrects it, and block 2 merges both versions before forming the result.
TEST(DrovaneInserterReciprocal, TheCorrectedDivisionJoinsThroughAPhi)
{
    const std::string N = drovane_cases_list(109), L = drovane_cases_list(114);
    // %15 reaches the PHI directly from block 0 and %18 from block 1, so each incoming value must
    // be paired with the block that defines it. The number 1065353216 is 1.0f given as integer
    // bits, where 236 has a float immediate.
    const std::string Mir = drovane_cases_run(
        {"217",
         p(217),
         {"DRV0463", "DRV0812", "DRV0778", "DRV0809", "DRV0781", "DRV0812", "DRV0801", "DRV0809", "DRV0778", "DRV0925",
          "DRV0801", "DRV0387", "DRV0548", "DRV0778", "DRV0801", "DRV0430", "DRV0548", "PHI", "DRV0428"},
         {"%7:gpregs = DRV0778 %6, 0, %5, " + L + ", 1065353216, 0, 0, 0, " + N, "%8:gpregs = DRV0809 %2, 0, 0",
          "%11:gpregs = DRV0801 %10, 0, %9, 0, 0", "%14:gpregs = DRV0925 %12, 0, %8, 0, 0",
          "%15:gpregs = DRV0801 %13, 0, %9, 0, 0", "DRV0387 %15, 0, %bb.2, 0, 0", "DRV0548 %bb.1, 0, 0",
          "%16:gpregs = DRV0778 %6, 0, %15, " + L + ", %13, 0, 0, 0, " + N,
          "%18:gpregs = DRV0430 %15, 0, %17, 0, " + drovane_cases_list(138), "%19:gpregs = PHI %15, %bb.0, %18, %bb.1",
          // The result reads q and k of the argument block.
          "%4:gpregs = DRV0428 %11, 0, %19, 0, %14, 0, " + N}});
    // A is the jump's target and ends in J; J, the branch target, follows.
    EXPECT_NE(drovane_cases_block(Mir, 0).find("successors: %bb.1(0x40000000), %bb.2(0x40000000)"), std::string::npos)
        << Mir;
    // Block 1 must leave by an explicit jump to the join.
    EXPECT_NE(drovane_cases_block(Mir, 1).find("DRV0548 %bb.2"), std::string::npos) << Mir;
    // The final DRV0428 belongs to the join, as it reads the PHI and has to run on both paths.
    EXPECT_NE(drovane_cases_block(Mir, 2).find("DRV0428"), std::string::npos) << Mir;
}

} // namespace
