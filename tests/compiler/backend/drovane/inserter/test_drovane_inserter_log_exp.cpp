// The custom inserter's logarithm, exponential and power pseudos: their
// sequences through the target lowering under the verifier, and the rows
// of the sequences run on host values through the Drovane instruction
// evaluator against the host's functions.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_log_exp.h"
#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "tests/compiler/backend/drovane/drovane_inserter_fixture.h"
#include "tests/compiler/backend/drovane/drovane_inserter_lists.h"
#include "tests/compiler/backend/drovane/drovane_row_eval.h"

#include <cmath>
#include <cstdio>

using namespace llvm;

namespace {

// The target features and function attributes that pick between two sequences of one pseudo. Of
// the three denormal modes, positive-zero is the one that allows a fast form, and for 234, 235 and
// 227 it does so only together with table 2.
const char *const Table2 = "+isa_implements_instructions_table2";
const char *const NoTable2 = "-isa_implements_instructions_table2";
// The inner quotes belong to the text, because the attribute is written into the function as a
// quoted key and value.
const char *const PositiveZero = "\"denormal-fp-math\"=\"positive-zero\"";
const char *const Ieee = "\"denormal-fp-math\"=\"ieee\"";
const char *const PreserveSign = "\"denormal-fp-math\"=\"preserve-sign\"";

// One pseudo and what it must become. Ops lists just the instructions that replace the pseudo,
// since pRunCases adds the ones around them, and Lines holds fragments of the printed result.
// Leaving out Features or Attrs keeps the defaults of the run.
struct Case {
    const char *Name;
    unsigned N;
    std::vector<std::string> Ops;
    std::vector<std::string> Lines;
    const char *Features = "";
    const char *Attrs = "";
};

// %0 = $r3 (so that the registers keep their numbers), %1 = $r1 the source, %2 = $r2 the power's exponent (operand 3).
void pRunCases(const std::vector<Case> &Cases)
{
    // Every pseudo is given both inputs in the same layout, so functions of one argument carry %2
    // as well. The result is %3, so the registers made by the inserter start at %4.
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        char Pseudo[64];
        // The number is padded to the four digits of an opcode name, so 229 becomes DRV0229, and
        // %% yields the single % of a register. The line comes to 40 characters, which fits the
        // buffer.
        std::snprintf(Pseudo, sizeof Pseudo, "    %%3:gpregs = DRV%04u %%1, 0, %%2, 0, 0\n", C.N);
        // The closing DRV0302 reads %3, so the result of the sequence has a use.
        VexaMirRun Run = drovane_inserter_run_mir(
            drovane_inserter_function(
                std::string("    %0:gpregs = COPY $r3\n    %1:gpregs = COPY $r1\n    %2:gpregs = COPY $r2\n") + Pseudo +
                    "    DRV0302 implicit %3\n",
                C.Attrs),
            drovane_inserter_all, C.Features);
        // The whole opcode list is compared, with the three copies before the sequence and DRV0302
        // after it, so an extra or misplaced instruction shows up even where Lines is empty.
        drovane_inserter_expect(Run, drovane_inserter_join({{"COPY", "COPY", "COPY"}, C.Ops, {"DRV0302"}}), C.Lines);
    }
}

// The lists shared by several rows. L4 is L1 without its last 781. L2 is the short table-2 form,
// whose closing 803 multiplies by a constant that differs between 231 and 235.
const std::vector<std::string> L1 = drovane_inserter_ops({812, 444, 781, 444, 781, 809, 781, 1032, 781, 781, 781});
const std::vector<std::string> L2 = drovane_inserter_ops({809, 443, 761, 1032, 781, 803});
const std::vector<std::string> L4 = drovane_inserter_ops({812, 444, 781, 444, 781, 809, 781, 1032, 781, 781});
const std::vector<std::string> E4 = drovane_inserter_ops({798, 753, 442});
// The short exponential: a multiplication of the argument by a constant, then two more
// instructions. 222 and the fast form of 227 share it and differ in that constant.
const std::vector<std::string> E5 = drovane_inserter_ops({781, 762, 781, 781, 441, 803, 925, 781, 707, 778, 772});
// The general form of 227. 220 has the same steps with one more 781 in its reduction, which
// accounts for the tighter error bound of 220 on host values.
const std::vector<std::string> Exp2 = drovane_inserter_ops({428, 428, 762, 781, 441, 781, 925, 803, 707, 778, 772});
const std::vector<std::string> P1 =
    drovane_inserter_ops({758, 472, 444, 781, 444, 781, 469, 781, 1032, 781, 762, 781, 762, 781, 444, 781, 762, 781,
                          781, 762, 781, 753, 781, 459, 762, 536, 430,  430, 781, 441, 781, 707, 803, 505, 778, 457});

// A fragment that names its registers also fixes the order of the sequence, since the numbers
// follow the order of creation. 230 shows this: it is L1 with an 803 behind it, so the last 781,
// which defines %3 in 229, now defines %14, and the 803 reads that.
TEST(DrovaneInserterLogExp, LogarithmSequences)
{
    // 260 is the sequence of 261 followed by a constant and a multiplication, in the way 230
    // extends 229. The rows for 234 change one condition at a time: without the feature it takes
    // the general form, with the feature and positive-zero the short one, and with the feature and
    // ieee the general form again.
    pRunCases({
        // The first rows of L1 and its end in r0.
        {"229",
         229,
         L1,
         {"= DRV0812 %1, 0, " + drovane_inserter_list(104), "= DRV0444 %1, 0, " + drovane_inserter_list(131),
          "= DRV0781 %4, 0, %5, 0, 3212836864, 0, 0", "= DRV0444 %1, 0, " + drovane_inserter_list(112),
          "= DRV0781 %6, 0, 3196059648, 0, 1051372203, 0, 0", "= DRV0781 %11, 0, 1060205080, 0, %7, 0, 0",
          "%3:gpregs = DRV0781 %6, 0, %13, 0, %12, 0, 0"}},
        // 230 only adds the multiplication by 1 / ln 10.
        {"230",
         230,
         drovane_inserter_join({L1, drovane_inserter_ops({803})}),
         {"%3:gpregs = DRV0803 %14, 0, 1054759897, 0, 0"}},
        {"231", 231, L2, {"= DRV0761 float -1.000000e+00, 0, %1, 0, 0", "%3:gpregs = DRV0803 %8, 0, 1050288283, 0, 0"}},
        {"233",
         233,
         drovane_inserter_ops({812, 444, 781, 444, 803, 781, 809, 781, 1032, 781, 762, 781, 762}),
         {"= DRV0444 %1, 0, " + drovane_inserter_list(57), "= DRV0803 %6, 0, 1069066811, 0, 0",
          "= DRV0781 %8, 0, %11, 0, 849703008, 0, 0", "%3:gpregs = DRV0762 %15, 0, %14, 0, 0"}},
        {"259",
         259,
         drovane_inserter_ops({812, 444, 781, 444, 809, 1032, 803, 762, 778, 762}),
         {"= DRV0803 %9, 0, 1068593688, 0, 0",
          "= DRV0778 %6, 0, %6, " + drovane_inserter_list(114) + ", %10, 0, -1, 0, 0"}},
        {"261: the constants moved into registers",
         261,
         drovane_inserter_ops({809, 812, 444, 979, 778, 444, 781, 1032, 979, 781, 762}),
         {"= DRV0979 3212836864, 0, 0", "= DRV0979 1077455419, 0, 0", "%3:gpregs = DRV0762 %13, 0, %11, 0, 0"}},
        {"260",
         260,
         drovane_inserter_ops({809, 812, 444, 979, 778, 444, 781, 1032, 979, 781, 762, 979, 803}),
         {"= DRV0979 1050288283"}},
        {"234 without table 2",
         234,
         drovane_inserter_ops({812, 444, 781, 444, 803, 809, 781, 1032, 781, 762, 781, 762}),
         {"= DRV0781 %6, 0, 1051406848, 0, 3204449264, 0, 0"},
         NoTable2},
        // 234 takes the table-2 form with the fast-path flag: the feature
        // and "positive-zero" (those instructions read a subnormal as 0).
        {"234 with table 2 and positive-zero",
         234,
         drovane_inserter_ops({809, 443, 761, 1032, 781}),
         {"%3:gpregs = DRV0781"},
         Table2,
         PositiveZero},
        {"234 with table 2 and ieee",
         234,
         drovane_inserter_ops({812, 444, 781, 444, 803, 809, 781, 1032, 781, 762, 781, 762}),
         {},
         Table2,
         Ieee},
        {"226 and 232 through the builder's sequences",
         232,
         drovane_inserter_ops({762, 809, 938, 444, 762, 925, 778, 781, 1032, 781, 444, 803, 444, 781, 762, 781, 762}),
         {}},
    });
}

// A fast form is taken when both conditions hold, so 235 and 227 appear with both and then with
// one of them missing. preserve-sign also flushes subnormals but does not count as positive-zero.
TEST(DrovaneInserterLogExp, FastPathsNeedTable2AndPositiveZero)
{
    // 222 names no condition and still gets the short form, and 224 gets its short form under
    // ieee, so neither may be tied to the denormal mode. Without table 2, 224 falls back to the
    // sequence that 223 uses.
    pRunCases({
        {"235 fast", 235, L2, {"%3:gpregs = DRV0803 %8, 0, 1060205080, 0, 0"}, Table2, PositiveZero},
        {"235 ieee", 235, L4, {"= DRV0781 %6, 0, 1051406848, 0, 3204449264, 0, 0"}, Table2, Ieee},
        {"235 preserve-sign", 235, L4, {}, Table2, PreserveSign},
        {"235 without the feature", 235, L4, {}, NoTable2, PositiveZero},
        {"227 fast", 227, E4, {"= DRV0798 %1, 0, 1069066811, 0, 24, 0, 0"}, Table2, PositiveZero},
        {"227 ieee", 227, E5, {"= DRV0781 %5, 0, 3442569752, 0, %1, 0, " + drovane_inserter_list(66)}, Table2, Ieee},
        {"227 without the feature",
         227,
         E5,
         {"%3:gpregs = DRV0772 %1, 0, %13, 0, " + drovane_inserter_list(110)},
         NoTable2,
         PositiveZero},
        {"222", 222, E4, {"= DRV0798 %1, 0, 1079286392, 0, 24, 0, 0", "%3:gpregs = DRV0442 %5, 0, %1, 0, 0"}},
        // 224 on the feature alone.
        {"224 with table 2", 224, drovane_inserter_ops({550, 418, 442}), {"= DRV0550 %1, 0, 24, 0, 0"}, Table2, Ieee},
        {"224 without", 224, Exp2, {}, NoTable2, PositiveZero},
    });
}

// Rows with an empty Lines list check the opcodes alone. 225 multiplies %1 by %2 in the place
// where 222 has a constant, so it is the row here whose expected lines read the second input.
TEST(DrovaneInserterLogExp, ExponentialSequences)
{
    // 257 and 258 load their constants into registers by 979 before using them, while 220 and 223
    // pass theirs as immediates; the register numbers in their lines count those loads.
    pRunCases({
        {"220",
         220,
         drovane_inserter_ops({781, 762, 781, 781, 781, 441, 803, 925, 781, 707, 778, 772}),
         {"= DRV0781 %1, 0, 834185787, 0, 994050048, 0, " + drovane_inserter_list(64),
          "= DRV0762 %4, 0, 994050048, " + drovane_inserter_list(114) + ", 0",
          "= DRV0781 %5, 0, 3442573312, 0, %1, 0, 0", "= DRV0707 %11, 0, 4, 0, 0",
          "= DRV0778 %12, 0, %9, 0, %9, 0, %13, 0, " + drovane_inserter_list(65),
          "%3:gpregs = DRV0772 %14, 0, %1, 0, " + drovane_inserter_list(110)}},
        {"211",
         211,
         drovane_inserter_ops(
             {781, 762, 781, 925, 781, 441, 781, 441, 803, 925, 781, 707, 778, 762, 803, 772, 781, 707, 778, 762}),
         {"= DRV0781 %1, " + drovane_inserter_list(5) + ", 834185787, 0, 994050048, 0, " + drovane_inserter_list(64),
          "= DRV0925 994050032, 0, %4, 0, 0", "= DRV0762 %10, " + drovane_inserter_list(114) + ", 1065353486, 0, 0"}},
        {"221",
         221,
         drovane_inserter_ops({781, 762, 778, 925, 781, 550, 781, 441, 781, 803, 707, 778, 772}),
         {"= DRV0778 %5, 0, 3432660992, 0, %1, 0, 2, 0, 0", "= DRV0550 %8, 0, -2, 0, 0"}},
        {"256",
         256,
         drovane_inserter_ops({781, 762, 781, 441, 925, 707, 778, 772}),
         {"= DRV0781 %5, 0, 3442569744, 0, %1, 0, " + drovane_inserter_list(66)}},
        {"257: log2 10 by the four-operand 778",
         257,
         drovane_inserter_ops({979, 979, 979, 778, 979, 938, 979, 781, 441, 979, 979, 781, 707, 798, 772}),
         {"= DRV0979 1079286392, 0, 0", "= DRV0778 %1, 0, %6, 0, %4, 0, %5, 0, " + drovane_inserter_list(64)}},
        {"258: the three-operand 428",
         258,
         drovane_inserter_ops({979, 979, 428, 979, 938, 979, 781, 441, 979, 979, 781, 707, 798, 772}),
         {"= DRV0428 %1, 0, %4, 0, %5, 0, " + drovane_inserter_list(64),
          "= DRV0441 %8, 0, " + drovane_inserter_list(150)}},
        {"223", 223, Exp2, {"= DRV0428 %1, 0, 1228931072, 0, -64, 0, " + drovane_inserter_list(64)}},
        {"225",
         225,
         drovane_inserter_ops({798, 418, 442}),
         {"= DRV0798 %1, 0, %2, 0, 24, 0, 0", "DRV0442 %5, 0, %4, 0, 0"}},
        {"226",
         226,
         drovane_inserter_ops({765, 692, 781, 762, 925, 441, 707, 441, 781, 692, 781, 938, 772, 925,
                               979, 979, 979, 781, 762, 781, 428, 803, 428, 781, 762, 778, 428}),
         {}},
    });
}

// The class of operand values that 459 tests must reach the end of the sequence. The registers run
// from %4, so %27 is the result of 459, the 24th instruction, and %38 that of 778, the 35th; the
// closing 457 reads both.
TEST(DrovaneInserterLogExp, PowersDifferOnlyInTheModifierOf459)
{
    pRunCases({
        {"292",
         292,
         P1,
         {"= DRV0459 %1, 0, %2, 0, " + drovane_inserter_list(127), "%3:gpregs = DRV0457 %38, 0, %27, 0, 0"}},
        {"293",
         293,
         P1,
         {"= DRV0459 %1, 0, %2, 0, " + drovane_inserter_list(129), "%3:gpregs = DRV0457 %38, 0, %27, 0, 0"}},
    });
}

// ---- On host values

struct HostCase {
    // The pseudo's number, with which drovane_log_exp_rows finds the sequence.
    unsigned N;
    double (*Ref)(double);
    double From, To;
    // The settled bound in units in the last place of the float result.
    double Ulp;
    // Passed on to drovane_log_exp_rows to choose the form. Rows that leave them out run the form
    // for a target without table 2 and without the fast path.
    bool Table2 = false, Fast = false;
};

// The host functions are wrapped because std::log and its relatives are overloaded, while
// HostCase::Ref needs one plain function from double to double.
double pLn(double X)
{
    return std::log(X);
}
double pLog2(double X)
{
    return std::log2(X);
}
double pLog10(double X)
{
    return std::log10(X);
}
double pExp(double X)
{
    return std::exp(X);
}
// The standard library has no function for powers of ten, hence pow with a fixed base.
double pExp10(double X)
{
    return std::pow(10.0, X);
}
double pExp2(double X)
{
    return std::exp2(X);
}
double pCosh(double X)
{
    return std::cosh(X);
}

// The distance of the float result from the exact value, in units of the
// last place of the exact value rounded to float.
double pUlps(uint32_t Bits, double Ref)
{
    // The bits are copied, not cast through a pointer, which would break the aliasing rules.
    float Got;
    std::memcpy(&Got, &Bits, sizeof Got);
    const float R = float(Ref);
    // Around 0 a relative unit makes no sense. A zero of either sign counts as exact, and any
    // other result gets a distance larger than every bound in use.
    if (R == 0.0f)
        return std::fabs(double(Got)) == 0.0 ? 0.0 : 1e9;
    // The unit is the gap from |R| to the next larger float. For an exact value of 1 it is 2^-23,
    // so a result of 1 + 2^-22 is 2 units away.
    const double Ulp = double(std::nextafter(std::fabs(R), INFINITY)) - double(std::fabs(R));
    // Measured against the unrounded reference, so even a correctly rounded result can be up to
    // about half a unit off.
    return std::fabs(double(Got) - Ref) / Ulp;
}

// Normal inputs spread over [From, To]: a geometric spread for positive
// ranges of many octaves, a linear one otherwise.
std::vector<float> pInputs(double From, double To)
{
    std::vector<float> Out;
    const unsigned Count = 4000;
    // The sign is tested first because a geometric spread needs a positive start. The ratio must
    // exceed 16, so 0.25 to 4 is still linear, which puts many points near 1, where a logarithm
    // passes through 0. Over 1e-30 to 1e30 linear steps would be 2.5e26 wide and miss nearly all
    // the small values.
    const bool Geometric = From > 0 && To / From > 16;
    // Both ends are included, which makes 4001 inputs. In a range symmetric about 0, the middle
    // one is exactly 0.
    for (unsigned K = 0; K <= Count; ++K) {
        const double T = double(K) / Count;
        Out.push_back(float(Geometric ? From * std::pow(To / From, T) : From + (To - From) * T));
    }
    return Out;
}

// Runs the rows of each sequence in the evaluator, without compiling anything, and compares the
// worst error over the range with the row's bound. The columns are the pseudo, the reference, the
// range, the bound and then the two form flags, so 234 and 235 are measured in both their general
// and their fast form.
TEST(DrovaneInserterLogExp, SequencesAgreeWithTheHostOnNormalInputs)
{
    // The bounds settled on these inputs: 3 ulp for the full logarithms, 2
    // for the exponentials; 227's general form reduces by a one-word ln 2
    // (5 ulp at |x| near 80); 259-261 stop at the second order (128 ulp)
    // and 256 at the first (5000 ulp, 3e-4 relative).
    const HostCase Cases[] = {
        {229, pLn, 1e-30, 1e30, 3},       {229, pLn, 0.25, 4.0, 3},
        {230, pLog10, 1e-30, 1e30, 3},    {231, pLog10, 1e-30, 1e30, 3},
        {233, pLog2, 1e-30, 1e30, 3},     {233, pLog2, 0.5, 2.0, 3},
        {234, pLog2, 1e-30, 1e30, 3},     {234, pLog2, 1e-30, 1e30, 3, true, true},
        {235, pLn, 1e-30, 1e30, 3},       {235, pLn, 1e-30, 1e30, 3, true, true},
        {259, pLn, 1e-30, 1e30, 128},     {260, pLog10, 1e-30, 1e30, 128},
        {261, pLog2, 1e-30, 1e30, 128},   {220, pExp, -80, 80, 2},
        {211, pCosh, -80, 80, 2},         {221, pExp10, -35, 35, 2},
        {227, pExp, -80, 80, 5},          {256, pExp, -80, 80, 5000},
        {223, pExp2, -120, 120, 2},       {224, pExp2, -120, 120, 2},
        {224, pExp2, -120, 120, 2, true},
    };
    for (const HostCase &C : Cases) {
        SCOPED_TRACE(C.N);
        const DrovaneRowSeq Seq = drovane_log_exp_rows(C.N, C.Table2, C.Fast);
        // A number that has no rows yields an empty sequence, which must not pass for a tested
        // one.
        ASSERT_GT(Seq.Count, 0u);
        double Worst = 0;
        float WorstAt = 0;
        for (float X : pInputs(C.From, C.To)) {
            uint32_t Bits;
            std::memcpy(&Bits, &X, sizeof Bits);
            // The second input is the exponent of a power; the functions tested here take one
            // argument, so it is 0.
            DrovaneRowEval Eval = drovane_row_eval(Seq, Bits, 0);
            // An opcode that the evaluator does not model ends the test and names that opcode,
            // before the result is compared with anything.
            ASSERT_TRUE(Eval.Modelled) << "opcode " << Eval.Unknown;
            // The reference is taken at the float that was really used, so the rounding done in
            // pInputs does not count as an error of the sequence.
            const double U = pUlps(Eval.Result, C.Ref(double(X)));
            if (!(U <= Worst)) {
                Worst = U;
                WorstAt = X;
            }
        }
        // Printed on success too, to show how much room is left below the bound. Nine digits are
        // enough to recover the exact float.
        std::printf("%u%s: %.2f ulp at %.9g\n", C.N, C.Fast ? " fast" : C.Table2 ? " table2" : "", Worst, WorstAt);
        EXPECT_LE(Worst, C.Ulp) << "at " << WorstAt;
    }
}

// Uses 1e-40, which lies below the smallest normal float of about 1.18e-38. The reference is about
// -132.9 for 234 and -92.1 for 235, so the general form has a finite value to meet.
TEST(DrovaneInserterLogExp, TableTwoLogarithmsAreForFlushedSubnormalsOnly)
{
    // Subnormal inputs: the general forms of 234 and 235 (with the feature
    // but not the flag) keep their logarithm; the table-2 forms, taken only
    // where subnormals are flushed, give -infinity.
    for (unsigned N : {234u, 235u}) {
        SCOPED_TRACE(N);
        const float X = 1e-40f;
        uint32_t Bits;
        std::memcpy(&Bits, &X, sizeof Bits);
        const double Ref = N == 234 ? std::log2(double(X)) : std::log(double(X));
        // The feature is on and the fast flag off, so the feature alone must not switch to the
        // table-2 form.
        EXPECT_LE(pUlps(drovane_row_eval(drovane_log_exp_rows(N, true, false), Bits, 0).Result, Ref), 3.0);
        // 0xFF800000 is the bit pattern of -infinity, the logarithm of an input that was read as
        // 0.
        EXPECT_EQ(drovane_row_eval(drovane_log_exp_rows(N, true, true), Bits, 0).Result, 0xFF800000u);
    }
}

TEST(DrovaneInserterLogExp, LogarithmOfOneAndSequencesTheEvaluatorCannotRun)
{
    // ln 1 is exactly +0: u = 0, ln(1/r) = 0 and k = 0.
    for (unsigned N : {229u, 230u, 233u, 235u, 259u}) {
        SCOPED_TRACE(N);
        // 0x3F800000 is 1.0f.
        DrovaneRowEval Eval = drovane_row_eval(drovane_log_exp_rows(N, false, false), 0x3F800000, 0);
        ASSERT_TRUE(Eval.Modelled);
        // Compares bits, so -0 would fail here, although pUlps accepts a zero of either sign.
        EXPECT_EQ(Eval.Result, 0u);
    }
    // E4 (753), E7 (938) and the power (758 and more) use opcodes the
    // evaluator does not model: it says so.
    for (unsigned N : {222u, 257u, 258u, 292u}) {
        SCOPED_TRACE(N);
        // The inputs are 1 and, as the exponent for the power 292, 2. What counts is that Modelled
        // is false, since a result from a partly run sequence would mean nothing.
        EXPECT_FALSE(drovane_row_eval(drovane_log_exp_rows(N, false, false), 0x3F800000, 0x40000000).Modelled);
    }
    // Neither number has a row sequence, and a Count of 0 is how that is reported; the host
    // comparison relies on it when it rejects an empty sequence.
    EXPECT_EQ(drovane_log_exp_rows(226, false, false).Count, 0u);
    EXPECT_EQ(drovane_log_exp_rows(228, false, false).Count, 0u);
}

} // namespace
