// Selection of the math intrinsics shaders and kernels reach the back end
// with, and of vectors of three halves: nodes selected on a DAG hold the
// rows (or the custom inserter's pseudos) they were given; whole functions
// select, and pass the machine verifier where their rows are the patterns'
// own; the pseudos are checked as expanded by the subtarget.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "tests/compiler/backend/drovane/drovane_select_pipeline.h"
#include "tests/compiler/backend/drovane/drovane_selector_fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// A kernel that loads its operand, calls the intrinsic and stores the
// result (values in memory keep the calling convention's conversions of
// halves out of the function).
std::string pUnary(const char *Intrinsic, const char *Result, const char *Source)
{
    const std::string R = Result, A = Source;
    return "declare " + R + " @llvm.drovane." + Intrinsic + "(" + A + ") nounwind readnone\n" + "define void @f(" + A +
           " addrspace(1)* %p, " + R + " addrspace(1)* %q) {\n  %a = load " + A + ", " + A +
           " addrspace(1)* %p\n  %r = call " + R + " @llvm.drovane." + Intrinsic + "(" + A + " %a)\n  store " + R +
           " %r, " + R + " addrspace(1)* %q\n  ret void\n}\n";
}

// The reciprocal, root, exponential and logarithm intrinsics select the
// custom inserter's pseudos, the source first, the unused second source 0. A half
// reciprocal is the half quotient of 1.0 (0x3c00) by the value.
TEST(DrovaneISelMath, MathIntrinsicsSelectTheirPseudos)
{
    const struct {
        unsigned Intrinsic;
        MVT VT;
        unsigned Opcode;
    } Cases[] = {
        {1616, MVT::f32, Drovane::DRV0237}, {1622, MVT::f32, Drovane::DRV0238}, {1621, MVT::f32, Drovane::DRV0239},
        {1617, MVT::f16, Drovane::DRV0219}, {1616, MVT::f16, Drovane::DRV0219}, {1424, MVT::f32, Drovane::DRV0224},
        {1423, MVT::f32, Drovane::DRV0223}, {1553, MVT::f32, Drovane::DRV0234}, {1552, MVT::f32, Drovane::DRV0234},
        {1637, MVT::f32, Drovane::DRV0250}, {1639, MVT::f32, Drovane::DRV0248}, {1485, MVT::f32, Drovane::DRV0256},
        {1487, MVT::f32, Drovane::DRV0258},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Intrinsic) + " on " + EVT(C.VT).getEVTString());
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(C.VT);
        SDValue Id = S.DAG->getTargetConstant(drovane_intrinsic_dag_id(C.Intrinsic), S.DL, MVT::i64);
        HandleSDNode H(S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, C.VT, Id, A));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), C.Opcode);
        ASSERT_EQ(R->getNumOperands(), 5u);
        if (C.VT == MVT::f16) {
            SDValue One = R->getOperand(0);
            ASSERT_TRUE(One->isMachineOpcode());
            EXPECT_EQ(One->getMachineOpcode(), unsigned(Drovane::DRV0979));
            EXPECT_EQ(One->getConstantOperandVal(0), 0x3c00u);
            EXPECT_EQ(R->getOperand(2), A);
        } else {
            EXPECT_EQ(R->getOperand(0), A);
            EXPECT_EQ(R->getConstantOperandVal(2), 0u);
        }
    }
}

// The pseudos expand during selection by the subtarget: rsqrt_fast is the
// one table-2 root 479 on Gx02 and the six-step sequence on Gx01, which
// lacks table 2; rsqrt is the sequence everywhere, recip the five-step
// reciprocal sequence; exp2_fast takes table 2's exponential alike. (The rows of the expansions are the custom
// inserter's; here only which expansion the selection reaches.)
TEST(DrovaneISelMath, ExpansionsFollowTheSubtarget)
{
    const std::string Fast = pUnary("1622", "float", "float"), Root = pUnary("1621", "float", "float"),
                      Recip = pUnary("1616", "float", "float"), Exp = pUnary("1424", "float", "float"),
                      Sqrt = pUnary("1637", "float", "float"), ShortExp2 = pUnary("1487", "float", "float"),
                      ShortExp = pUnary("1485", "float", "float");
    const struct {
        const char *Name;
        const std::string &IR;
        const char *Cpu;
        std::vector<const char *> Present, Absent;
    } Cases[] = {
        {"rsqrt_fast on Gx02", Fast, "Gx02.r0p3", {"DRV0479"}, {"DRV0477", "DRV0803"}},
        {"rsqrt_fast on Gx01", Fast, "Gx01", {"DRV0477", "DRV0812", "DRV0803", "DRV0809", "DRV0778"}, {"DRV0479"}},
        {"rsqrt on Gx02", Root, "Gx02.r0p3", {"DRV0477", "DRV0812", "DRV0803", "DRV0809", "DRV0778"}, {"DRV0479"}},
        {"recip on Gx02", Recip, "Gx02.r0p3", {"DRV0463", "DRV0812", "DRV0809", "DRV0778"}, {"DRV0465"}},
        // exp2_fast: 550, 418 and the table-2 exponential 442 with table 2.
        {"exp2_fast on Gx02", Exp, "Gx02.r0p3", {"DRV0550", "DRV0418", "DRV0442"}, {}},
        {"exp2_fast on Gx01", Exp, "Gx01", {}, {"DRV0442"}},
        // sqrt: refined from the reciprocal root 477, scaled by 798.
        {"sqrt", Sqrt, "Gx02.r0p3", {"DRV0477", "DRV0812", "DRV0798", "DRV0778"}, {}},
        // The short 2^x: the argument biased by 160 on the three-operand
        // 428 (160 and -96 materialised), scaled down by 2^-49 (938), the
        // table value (441) and the product with the residue's term (798).
        {"short exp2", ShortExp2, "Gx02.r0p3", {"DRV0428", "DRV0938", "DRV0441", "DRV0798", "DRV0772"}, {"DRV0778"}},
        // The short e^x: the argument scaled by log2(e) on 781, the table
        // value 441 and the scaled sum on the four-operand 778.
        {"short exp", ShortExp, "Gx02.r0p3", {"DRV0781", "DRV0441", "DRV0925", "DRV0778", "DRV0772"}, {"DRV0428"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        DrovaneSelected S = drovane_select_ir(C.IR.c_str(), nullptr, "drovane---vbs2", C.Cpu);
        ASSERT_TRUE(S.Parsed);
        for (const char *Row : C.Present)
            EXPECT_NE(S.Mir.find(Row), std::string::npos) << Row << "\n" << S.Mir;
        for (const char *Row : C.Absent)
            EXPECT_EQ(S.Mir.find(Row), std::string::npos) << Row << "\n" << S.Mir;
    }
}

// The sines and cosines, the half power's tail, the fast lengths and unit
// scalings by element type and count, and the cube-map coordinate select
// the custom inserter's pseudos with their sources in order.
TEST(DrovaneISelMath, TrigLengthAndCoordinateIntrinsicsSelectTheirPseudos)
{
    const MVT F = MVT::f32, H = MVT::f16;
    const struct {
        unsigned Intrinsic;
        MVT VT;
        std::vector<MVT> Sources;
        unsigned Opcode;
        std::vector<unsigned> SourceOperands; // where each source lands
    } Cases[] = {
        {1625, F, {F}, Drovane::DRV0245, {0}},
        {1402, F, {F}, Drovane::DRV0213, {0}},
        {1626, F, {F}, Drovane::DRV0246, {0}},
        {1403, F, {F}, Drovane::DRV0214, {0}},
        {1488, F, {F, F}, Drovane::DRV0225, {0, 2}},
        {1427, F, {MVT::v2f32}, Drovane::DRV0271, {0}},
        {1427, H, {MVT::v2f16}, Drovane::DRV0272, {0}},
        {1427, F, {MVT::v3f32}, Drovane::DRV0273, {0}},
        {1427, H, {MVT::v3f16}, Drovane::DRV0274, {0}},
        {1427, F, {MVT::v4f32}, Drovane::DRV0275, {0}},
        {1427, H, {MVT::v4f16}, Drovane::DRV0276, {0}},
        {1428, MVT::v2f32, {MVT::v2f32}, Drovane::DRV0286, {0}},
        {1428, MVT::v2f16, {MVT::v2f16}, Drovane::DRV0287, {0}},
        {1428, MVT::v3f32, {MVT::v3f32}, Drovane::DRV0288, {0}},
        {1428, MVT::v3f16, {MVT::v3f16}, Drovane::DRV0289, {0}},
        {1428, MVT::v4f32, {MVT::v4f32}, Drovane::DRV0290, {0}},
        {1428, MVT::v4f16, {MVT::v4f16}, Drovane::DRV0291, {0}},
        {1407, MVT::v3f32, {F, F, F}, Drovane::DRV0188, {0, 1, 2}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Intrinsic) + " on " + EVT(C.VT).getEVTString());
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SmallVector<SDValue, 4> Ops{S.DAG->getTargetConstant(drovane_intrinsic_dag_id(C.Intrinsic), S.DL, MVT::i64)};
        for (MVT T : C.Sources)
            Ops.push_back(S.value(T));
        HandleSDNode Node(S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, C.VT, Ops));
        S.Sel->Select(Node.getValue().getNode());
        SDValue R = Node.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), C.Opcode);
        EXPECT_EQ(R.getValueType(), C.VT);
        for (size_t I = 0; I != C.SourceOperands.size(); ++I)
            EXPECT_EQ(R->getOperand(C.SourceOperands[I]), Ops[I + 1]) << "source " << I;
    }
    // A value whose sine and cosine are both taken: one pair node, on the
    // pseudo that writes both words.
    const struct {
        unsigned Node, Opcode;
    } Pairs[] = {{DrovaneISD::SIN_COS_FAST, Drovane::DRV0241}, {DrovaneISD::SIN_COS_GLES, Drovane::DRV0242}};
    for (const auto &P : Pairs) {
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue X = S.value(MVT::f32);
        HandleSDNode Node(S.DAG->getNode(P.Node, S.DL, MVT::v2f32, X));
        S.Sel->Select(Node.getValue().getNode());
        SDValue R = Node.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), P.Opcode);
        EXPECT_EQ(R->getOperand(0), X);
    }
}

// Bit selection (1395): b ^ ((a ^ b) & m) on the word's logic rows, or
// the 64-bit rows for an i64.
TEST(DrovaneISelMath, BitSelectOnTheLogicRows)
{
    auto Is = [](SDValue V, unsigned Opcode) { return V->isMachineOpcode() && V->getMachineOpcode() == Opcode; };
    const struct {
        MVT VT;
        unsigned Xor, And;
    } Cases[] = {
        {MVT::i32, Drovane::DRV0700, Drovane::DRV0696},
        {MVT::i16, Drovane::DRV0700, Drovane::DRV0696},
        {MVT::v2i16, Drovane::DRV0700, Drovane::DRV0696},
        {MVT::i64, Drovane::DRV0701, Drovane::DRV0697},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(EVT(C.VT).getEVTString());
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(C.VT), B = S.value(C.VT), M = S.value(C.VT);
        HandleSDNode Node(
            S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, C.VT,
                           {S.DAG->getTargetConstant(drovane_intrinsic_dag_id(1395), S.DL, MVT::i64), A, B, M}));
        S.Sel->Select(Node.getValue().getNode());
        SDValue R = Node.getValue();
        ASSERT_TRUE(Is(R, C.Xor));
        EXPECT_EQ(R->getOperand(0), B);
        SDValue Masked = R->getOperand(2);
        ASSERT_TRUE(Is(Masked, C.And));
        EXPECT_EQ(Masked->getOperand(2), M);
        SDValue Diff = Masked->getOperand(0);
        ASSERT_TRUE(Is(Diff, C.Xor));
        EXPECT_EQ(Diff->getOperand(0), A);
        EXPECT_EQ(Diff->getOperand(2), B);
    }
}

// Whole functions of these intrinsics select, expand and pass the machine
// verifier: the sequences' word rows (the quadrant table 481, the exponent
// shift 707 of the sequences without table 2) hold words, and the pair,
// the tuples and the coordinate their registers.
TEST(DrovaneISelMath, ExpandedSequencesVerify)
{
    auto Pair = [](const char *Sine, const char *Cosine) {
        return std::string("declare float @llvm.drovane.") + Sine + "(float) nounwind readnone\n" +
               "declare float @llvm.drovane." + Cosine + "(float) nounwind readnone\n" +
               "define void @f(float addrspace(1)* %p, float addrspace(1)* %q) {\n"
               "  %a = load float, float addrspace(1)* %p\n  %s = call float @llvm.drovane." +
               Sine + "(float %a)\n  %c = call float @llvm.drovane." + Cosine +
               "(float %a)\n  %r = fadd float %s, %c\n  store float %r, float addrspace(1)* %q\n  ret void\n}\n";
    };
    // A call of two operands of types A and B (and, with Third, a third of
    // type A), loaded, the result stored.
    auto Binary = [](const char *Intrinsic, const char *R, const char *A, const char *B, bool Third = false) {
        const std::string Rs = R, As = A, Bs = B;
        return "declare " + Rs + " @llvm.drovane." + Intrinsic + "(" + As + ", " + Bs + (Third ? ", " + As : "") +
               ") nounwind readnone\n" + "define void @f(" + As + " addrspace(1)* %p, " + Bs + " addrspace(1)* %n, " +
               Rs + " addrspace(1)* %q) {\n  %a = load " + As + ", " + As + " addrspace(1)* %p\n  %b = load " + Bs +
               ", " + Bs + " addrspace(1)* %n\n  %r = call " + Rs + " @llvm.drovane." + Intrinsic + "(" + As + " %a, " +
               Bs + " %b" + (Third ? ", " + As + " %a" : "") + ")\n  store " + Rs + " %r, " + Rs +
               " addrspace(1)* %q\n  ret void\n}\n";
    };
    const std::string Cube =
        "declare <3 x float> @llvm.drovane.1407(float, float, float) nounwind readnone\n"
        "define void @f(<3 x float> addrspace(1)* %p, <3 x float> addrspace(1)* %q) {\n"
        "  %v = load <3 x float>, <3 x float> addrspace(1)* %p\n"
        "  %x = extractelement <3 x float> %v, i32 0\n  %y = extractelement <3 x float> %v, i32 1\n"
        "  %z = extractelement <3 x float> %v, i32 2\n"
        "  %r = call <3 x float> @llvm.drovane.1407(float %x, float %y, float %z)\n"
        "  store <3 x float> %r, <3 x float> addrspace(1)* %q\n  ret void\n}\n";
    const struct {
        const char *Name;
        std::string IR;
        const char *Cpu;
        std::vector<const char *> Present;
    } Cases[] = {
        {"sine", pUnary("1625.f32", "float", "float"), "Gx02.r0p3", {"gpregs = DRV0481", "DRV0440", "DRV0798"}},
        {"precise cosine", pUnary("1403.f32", "float", "float"), "Gx02.r0p3", {"gpregs = DRV0481", "DRV0803"}},
        {"fast pair", Pair("1625.f32", "1402.f32"), "Gx02.r0p3", {"gpregs = DRV0481", "INSERT_SUBREG"}},
        {"precise pair", Pair("1626.f32", "1403.f32"), "Gx01", {"gpregs = DRV0481", "INSERT_SUBREG"}},
        {"exp2 without table 2", pUnary("1423.f32", "float", "float"), "Gx01", {"gpregs = DRV0707"}},
        {"cube-map coordinate", Cube, "Gx02.r0p3", {"gp64regs = DRV1656", "gp96regs = INSERT_SUBREG"}},
        {"half-pair square root", pUnary("1638.v2f16", "<2 x half>", "<2 x half>"), "Gx02.r0p3", {"DRV0791"}},
        {"half power's tail", Binary("1488.f32", "float", "float", "float"), "Gx02.r0p3", {"DRV0798", "DRV0442"}},
        {"isnan of a half pair", pUnary("1503.v2i16.v2f16", "<2 x i16>", "<2 x half>"), "Gx02.r0p3", {}},
        {"zeros-win multiply", Binary("1434.f32", "float", "float", "float"), "Gx02.r0p3", {"DRV0716"}},
        {"ldexp", Binary("1530.f32.i32", "float", "float", "i32"), "Gx02.r0p3", {"DRV0716"}},
        {"toward-zero conversion", pUnary("1633.f32.i32", "float", "i32"), "Gx02.r0p3", {"DRV0722"}},
        {"frexp exponent", pUnary("1457.i32.f32", "i32", "float"), "Gx02.r0p3", {"DRV0722"}},
        {"bit selection", Binary("1395.i32", "i32", "i32", "i32", true), "Gx02.r0p3", {"DRV0700", "DRV0696"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        DrovaneSelected S = drovane_select_ir(C.IR.c_str(), nullptr, "drovane---vbs2", C.Cpu);
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        for (const char *Row : C.Present)
            EXPECT_NE(S.Mir.find(Row), std::string::npos) << Row << "\n" << S.Mir;
        // Every pseudo expanded.
        EXPECT_EQ(S.Mir.find("DRV02"), std::string::npos) << S.Mir;
        EXPECT_EQ(S.Mir.find("DRV018"), std::string::npos) << S.Mir;
    }
}

// The sine and the cosine of one float share one expansion, the quadrant
// family's pseudo that gives both: the fast halves (1625, 1402) on 241 with
// the short correction (798 by 2^-6), the others (1626, 1403) on 242 with
// the squared argument (803). The two table rows appear once, no pseudo is
// left, the sine is stored from the low word and the cosine from the high
// one, and the machine verifier is content.
TEST(DrovaneISelMath, SineAndCosineOfOneValueShareAnExpansion)
{
    const struct {
        const char *Sin, *Cos, *Correction, *Other;
    } Cases[] = {{"1625", "1402", "DRV0798", "DRV0803"}, {"1626", "1403", "DRV0803", "DRV0241"}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Sin) + " and " + C.Cos);
        const std::string Sin = std::string("@llvm.drovane.") + C.Sin + ".f32",
                          Cos = std::string("@llvm.drovane.") + C.Cos + ".f32";
        const std::string IR = "declare float " + Sin + "(float) nounwind readnone\ndeclare float " + Cos +
                               "(float) nounwind readnone\n"
                               "define void @f(float addrspace(1)* %p, float addrspace(1)* %q, float addrspace(1)* "
                               "%o) {\n  %a = load float, float addrspace(1)* %p\n  %s = call float " +
                               Sin + "(float %a)\n  %c = call float " + Cos +
                               "(float %a)\n  store float %s, float addrspace(1)* %q\n  store float %c, float "
                               "addrspace(1)* %o\n  ret void\n}\n";
        for (const char *Cpu : {"Gx01", "Gx02.r0p3", "Gx06.r1p0"}) {
            SCOPED_TRACE(Cpu);
            DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", Cpu);
            ASSERT_TRUE(S.Parsed);
            EXPECT_EQ(S.Errors, 0u) << S.Mir;
            const auto Count = [&](const std::string &Text) {
                size_t N = 0;
                for (size_t At = S.Mir.find(Text); At != std::string::npos; At = S.Mir.find(Text, At + 1))
                    ++N;
                return N;
            };
            EXPECT_EQ(Count("= DRV0481 "), 1u) << S.Mir;
            EXPECT_EQ(Count("= DRV0440 "), 1u) << S.Mir;
            EXPECT_NE(Count(std::string("= ") + C.Correction + " "), 0u) << S.Mir;
            EXPECT_EQ(Count(std::string("= ") + C.Other + " "), 0u) << S.Mir;
            EXPECT_EQ(Count("= DRV0242 "), 0u) << S.Mir;
            // The stores in order: the sine's value from word 0 of the pair,
            // the cosine's from word 1.
            const std::regex Store("DRV1909 (killed )?(%[0-9]+)");
            std::vector<std::string> Stored;
            for (std::sregex_iterator It(S.Mir.begin(), S.Mir.end(), Store), End; It != End; ++It)
                Stored.push_back((*It)[2]);
            ASSERT_EQ(Stored.size(), 2u) << S.Mir;
            for (unsigned Word = 0; Word != 2; ++Word) {
                const std::regex Def(Stored[Word] + ":gpregs = COPY (killed )?%[0-9]+\\.subreg_" +
                                     std::to_string(Word) + "\\b");
                EXPECT_TRUE(std::regex_search(S.Mir, Def)) << Stored[Word] << "\n" << S.Mir;
            }
        }
    }
}

// A square root of floats or halves is one root expansion an element (a
// half's on its widened value, the root rounded back to a half); a
// quotient of halves, of a pair by element, is the half quotient's
// expansion. No pseudo is left and the machine verifier is content.
TEST(DrovaneISelMath, VectorRootsAndHalfQuotientsByElement)
{
    const struct {
        const char *Type, *Body, *Declare;
        // A row each expansion builds once, and how many expansions.
        const char *Row;
        unsigned Count;
    } Cases[] = {
        {"half", "call half @llvm.sqrt.f16(half %a)", "declare half @llvm.sqrt.f16(half)", "= DRV0477 ", 1},
        {"<2 x half>", "call <2 x half> @llvm.sqrt.v2f16(<2 x half> %a)",
         "declare <2 x half> @llvm.sqrt.v2f16(<2 x half>)", "= DRV0477 ", 2},
        {"<3 x half>", "call <3 x half> @llvm.sqrt.v3f16(<3 x half> %a)",
         "declare <3 x half> @llvm.sqrt.v3f16(<3 x half>)", "= DRV0477 ", 3},
        {"<4 x half>", "call <4 x half> @llvm.sqrt.v4f16(<4 x half> %a)",
         "declare <4 x half> @llvm.sqrt.v4f16(<4 x half>)", "= DRV0477 ", 4},
        {"<8 x half>", "call <8 x half> @llvm.sqrt.v8f16(<8 x half> %a)",
         "declare <8 x half> @llvm.sqrt.v8f16(<8 x half>)", "= DRV0477 ", 8},
        {"<2 x float>", "call <2 x float> @llvm.sqrt.v2f32(<2 x float> %a)",
         "declare <2 x float> @llvm.sqrt.v2f32(<2 x float>)", "= DRV0477 ", 2},
        {"<3 x float>", "call <3 x float> @llvm.sqrt.v3f32(<3 x float> %a)",
         "declare <3 x float> @llvm.sqrt.v3f32(<3 x float>)", "= DRV0477 ", 3},
        {"<4 x float>", "call <4 x float> @llvm.sqrt.v4f32(<4 x float> %a)",
         "declare <4 x float> @llvm.sqrt.v4f32(<4 x float>)", "= DRV0477 ", 4},
        {"half", "fdiv half %a, %b", "", "= DRV1055 ", 1},
        {"<2 x half>", "fdiv <2 x half> %a, %b", "", "= DRV1055 ", 2},
        {"<3 x half>", "fdiv <3 x half> %a, %b", "", "= DRV1055 ", 3},
        {"<4 x half>", "fdiv <4 x half> %a, %b", "", "= DRV1055 ", 4},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Body));
        const std::string T = C.Type, P = T + " addrspace(1)*";
        const std::string IR = std::string(C.Declare) + "\ndefine void @f(" + P + " %p, " + P + " %q, " + P +
                               " %o) {\n  %a = load " + T + ", " + P + " %p, align 16\n  %b = load " + T + ", " + P +
                               " %q, align 16\n  %r = " + C.Body + "\n  store " + T + " %r, " + P +
                               " %o, align 16\n  ret void\n}\n";
        DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", "Gx02.r0p3");
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        size_t N = 0;
        for (size_t At = S.Mir.find(C.Row); At != std::string::npos; At = S.Mir.find(C.Row, At + 1))
            ++N;
        EXPECT_EQ(N, C.Count) << S.Mir;
        for (const char *Pseudo : {"= DRV0250 ", "= DRV0219 "})
            EXPECT_EQ(S.Mir.find(Pseudo), std::string::npos) << S.Mir;
    }
}

// Three halves, which the lowering leaves whole, lie as a pair in word 0
// and one half in word 1: a multiply-add is the pair's fused multiply-add
// on word 0 and the half's on word 1.
TEST(DrovaneISelMath, ThreeHalvesByWord)
{
    auto Is = [](SDValue V, unsigned Opcode) { return V->isMachineOpcode() && V->getMachineOpcode() == Opcode; };
    {
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::v3f16), B = S.value(MVT::v3f16), C = S.value(MVT::v3f16);
        HandleSDNode H(S.DAG->getNode(ISD::FMA, S.DL, MVT::v3f16, A, B, C));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(Is(R, TargetOpcode::REG_SEQUENCE));
        ASSERT_EQ(R->getNumOperands(), 5u);
        EXPECT_EQ(R->getConstantOperandVal(2), unsigned(Drovane::subreg_0));
        EXPECT_EQ(R->getConstantOperandVal(4), unsigned(Drovane::subreg_1));
        const struct {
            unsigned Operand, Fused;
        } Words[] = {{1, Drovane::DRV1057}, {3, Drovane::DRV1039}};
        for (const auto &W : Words) {
            SDValue Sum = R->getOperand(W.Operand);
            ASSERT_TRUE(Is(Sum, W.Fused));
            // Each of the three sources is the word of its vector.
            const SDValue Vectors[] = {A, B, C};
            for (unsigned K = 0; K < 3; ++K) {
                SDValue Source = Sum->getOperand(2 * K);
                ASSERT_TRUE(Is(Source, TargetOpcode::EXTRACT_SUBREG));
                EXPECT_EQ(Source->getOperand(0), Vectors[K]);
                EXPECT_EQ(Source->getConstantOperandVal(1),
                          W.Operand == 1 ? unsigned(Drovane::subreg_0) : unsigned(Drovane::subreg_1));
            }
        }
    }
}

} // namespace
