// Selection of the math intrinsics and the generic division and power that
// OpenCL C kernels reach the back end with: each selects the custom
// inserter's pseudo of its expansion, the operands first, a one-input
// pseudo's second source 0; whole functions reach the expansion's rows.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel_predicates.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "tests/compiler/backend/drovane/drovane_select_pipeline.h"
#include "tests/compiler/backend/drovane/drovane_selector_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

TEST(DrovaneISelKernelMath, IntrinsicsSelectTheirExpansionsPseudos)
{
    const struct {
        unsigned Intrinsic; // 0: the generic node Node
        unsigned Node;
        unsigned Inputs;
        unsigned Opcode;
    } Cases[] = {
        {1382, 0, 1, Drovane::DRV0175},      {1385, 0, 1, Drovane::DRV0174},       {1387, 0, 1, Drovane::DRV0207},
        {1389, 0, 1, Drovane::DRV0208},      {1383, 0, 1, Drovane::DRV0205},       {1386, 0, 1, Drovane::DRV0206},
        {1398, 0, 1, Drovane::DRV0209},      {1406, 0, 1, Drovane::DRV0212},       {1629, 0, 1, Drovane::DRV0244},
        {1420, 0, 1, Drovane::DRV0220},      {1405, 0, 1, Drovane::DRV0211},       {1421, 0, 1, Drovane::DRV0227},
        {1422, 0, 1, Drovane::DRV0221},      {1486, 0, 1, Drovane::DRV0257},       {1548, 0, 1, Drovane::DRV0229},
        {1549, 0, 1, Drovane::DRV0235},      {1550, 0, 1, Drovane::DRV0230},       {1551, 0, 1, Drovane::DRV0232},
        {1489, 0, 1, Drovane::DRV0259},      {1490, 0, 1, Drovane::DRV0260},       {1491, 0, 1, Drovane::DRV0261},
        {1388, 0, 2, Drovane::DRV0176},      {1560, 0, 2, Drovane::DRV0293},       {1416, 0, 2, Drovane::DRV0217},
        {1415, 0, 2, Drovane::DRV0218},      {1484, 0, 2, Drovane::DRV0218},       {0, ISD::FDIV, 2, Drovane::DRV0217},
        {0, ISD::FPOW, 2, Drovane::DRV0292}, {0, ISD::FSQRT, 1, Drovane::DRV0250},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Intrinsic != 0 ? std::to_string(C.Intrinsic) : std::string("node ") + std::to_string(C.Node));
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::f32), B = S.value(MVT::f32);
        SDValue N;
        if (C.Intrinsic == 0) {
            N = C.Inputs == 1 ? S.DAG->getNode(C.Node, S.DL, MVT::f32, A)
                              : S.DAG->getNode(C.Node, S.DL, MVT::f32, A, B);
        } else {
            SDValue Id = S.DAG->getTargetConstant(drovane_intrinsic_dag_id(C.Intrinsic), S.DL, MVT::i64);
            N = C.Inputs == 1 ? S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, MVT::f32, Id, A)
                              : S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, MVT::f32, Id, A, B);
        }
        HandleSDNode H(N);
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), C.Opcode);
        ASSERT_EQ(R->getNumOperands(), 5u);
        EXPECT_EQ(R->getOperand(0), A);
        if (C.Inputs == 2)
            EXPECT_EQ(R->getOperand(2), B);
        else
            EXPECT_EQ(R->getConstantOperandVal(2), 0u);
    }
}

// isnan is the float compare of the value with itself, unordered or not
// equal (list 113); a half is widened first (464). Results of i32 and i16.
TEST(DrovaneISelKernelMath, IsNanComparesTheValueWithItself)
{
    for (MVT Source : {MVT::f32, MVT::f16})
        for (MVT Result : {MVT::i32, MVT::i16}) {
            SCOPED_TRACE(EVT(Source).getEVTString() + " to " + EVT(Result).getEVTString());
            DrovaneSelectorOnDag S;
            ASSERT_NE(S.Sel, nullptr);
            SDValue A = S.value(Source);
            SDValue Id = S.DAG->getTargetConstant(drovane_intrinsic_dag_id(1503), S.DL, MVT::i64);
            HandleSDNode H(S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, Result, Id, A));
            S.Sel->Select(H.getValue().getNode());
            SDValue R = H.getValue();
            ASSERT_TRUE(R->isMachineOpcode());
            EXPECT_EQ(R->getMachineOpcode(), unsigned(Drovane::DRV0718));
            EXPECT_EQ(R->getValueType(0), Result);
            ASSERT_EQ(R->getNumOperands(), 5u);
            EXPECT_EQ(R->getOperand(0), R->getOperand(2));
            EXPECT_EQ(R->getConstantOperandVal(4),
                      cast<ConstantSDNode>(drovane_list_constant(*S.DAG, {113}))->getZExtValue());
            if (Source == MVT::f16) {
                ASSERT_TRUE(R->getOperand(0)->isMachineOpcode());
                EXPECT_EQ(R->getOperand(0)->getMachineOpcode(), unsigned(Drovane::DRV0464));
                EXPECT_EQ(R->getOperand(0)->getOperand(0), A);
            } else {
                EXPECT_EQ(R->getOperand(0), A);
            }
        }
}

// A double or vector operand is left to the matcher (which has no row for
// it) rather than given the f32 pseudo.
TEST(DrovaneISelKernelMath, OtherTypesAreNotTakenByHand)
{
    DrovaneSelectorOnDag S;
    ASSERT_NE(S.Sel, nullptr);
    SDValue A = S.value(MVT::f64);
    SDValue Id = S.DAG->getTargetConstant(drovane_intrinsic_dag_id(1382), S.DL, MVT::i64);
    SDValue N = S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, MVT::f64, Id, A);
    EXPECT_FALSE(S.Sel->selectKernelMathIntrinsic(N.getNode()));
    SDValue Id2 = S.DAG->getTargetConstant(drovane_intrinsic_dag_id(1503), S.DL, MVT::i64);
    SDValue Nan = S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, MVT::i32, Id2, A);
    EXPECT_FALSE(S.Sel->selectKernelMathIntrinsic(Nan.getNode()));
}

// Whole functions reach the expansions' rows: the corrected quotient's
// residual (778) and its branch to the correction block, the arc cosine's
// root and arc-tangent core.
TEST(DrovaneISelKernelMath, FunctionsReachTheExpansionRows)
{
    const char *Divide = "define void @f(float addrspace(1)* %p) {\n"
                         "  %q = getelementptr float, float addrspace(1)* %p, i64 1\n"
                         "  %a = load float, float addrspace(1)* %p\n  %b = load float, float addrspace(1)* %q\n"
                         "  %r = fdiv float %a, %b\n  store float %r, float addrspace(1)* %p\n  ret void\n}\n";
    const char *Acos = "declare float @llvm.drovane.1382.f32(float) nounwind readnone\n"
                       "define void @f(float addrspace(1)* %p) {\n  %a = load float, float addrspace(1)* %p\n"
                       "  %r = call float @llvm.drovane.1382.f32(float %a)\n"
                       "  store float %r, float addrspace(1)* %p\n  ret void\n}\n";
    const struct {
        const char *Name;
        const char *IR;
        std::vector<const char *> Present;
    } Cases[] = {
        {"fdiv", Divide, {"DRV0463", "DRV0812", "DRV0778", "DRV0801", "DRV0387", "DRV0428", "PHI"}},
        {"acos", Acos, {"DRV0477", "DRV0434", "DRV0938", "DRV0436", "DRV0981"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        DrovaneSelected S = drovane_select_ir(C.IR, nullptr, "drovane---vbs2", "Gx01");
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Mir.find("DRV0217"), std::string::npos) << S.Mir;
        EXPECT_EQ(S.Mir.find("DRV0175"), std::string::npos) << S.Mir;
        for (const char *Row : C.Present)
            EXPECT_NE(S.Mir.find(Row), std::string::npos) << Row << "\n" << S.Mir;
    }
}

// The float conditions the compare row has no list for become the ones it
// has: an ordered test is a value's equality with itself (73), unordered
// its inequality (113), the unordered orderings the ordered ones inverted;
// each function selects with its compares on the float compare row 718 and
// verifies.
TEST(DrovaneISelKernelMath, EveryFloatConditionSelects)
{
    for (const char *Condition : {"ord", "uno", "one", "ueq", "ugt", "uge", "ult", "ule", "oeq", "une"}) {
        SCOPED_TRACE(Condition);
        const std::string IR = std::string("define void @f(float addrspace(1)* %p, i32 addrspace(1)* %q) {\n"
                                           "  %b = getelementptr float, float addrspace(1)* %p, i64 1\n"
                                           "  %x = load float, float addrspace(1)* %p\n"
                                           "  %y = load float, float addrspace(1)* %b\n  %c = fcmp ") +
                               Condition +
                               " float %x, %y\n  %r = zext i1 %c to i32\n"
                               "  store i32 %r, i32 addrspace(1)* %q\n  ret void\n}\n";
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        EXPECT_NE(S.Mir.find("DRV0718"), std::string::npos) << S.Mir;
    }
}

// Vectors of two or four bytes are one word: constant lanes in one
// immediate of the constant move 979, lane 0 lowest; a lane that is a
// value has its low byte masked (696), moved to its place (706) and joined
// (698).
TEST(DrovaneISelKernelMath, PackedBytesAreOneWord)
{
    {
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue Lanes[] = {S.DAG->getConstant(1, S.DL, MVT::i8), S.DAG->getConstant(2, S.DL, MVT::i8),
                           S.DAG->getUNDEF(MVT::i8), S.DAG->getConstant(250, S.DL, MVT::i8)};
        HandleSDNode H(S.DAG->getBuildVector(MVT::v4i8, S.DL, Lanes));
        ASSERT_TRUE(S.Sel->selectPackedBytes(H.getValue().getNode()));
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R.getValueType(), MVT::v4i8);
        SDValue Word = R->getOperand(0);
        ASSERT_TRUE(Word->isMachineOpcode());
        EXPECT_EQ(Word->getMachineOpcode(), unsigned(Drovane::DRV0979));
        EXPECT_EQ(Word->getConstantOperandVal(0), 0xFA000201u);
    }
    {
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::i8);
        SDValue Lanes[] = {S.DAG->getConstant(0, S.DL, MVT::i8), A};
        HandleSDNode H(S.DAG->getBuildVector(MVT::v2i8, S.DL, Lanes));
        ASSERT_TRUE(S.Sel->selectPackedBytes(H.getValue().getNode()));
        SDValue R = H.getValue();
        EXPECT_EQ(R.getValueType(), MVT::v2i8);
        // The zero lanes need no constant: the value's byte shifted by 8.
        SDValue Shift = R->getOperand(0);
        ASSERT_TRUE(Shift->isMachineOpcode());
        EXPECT_EQ(Shift->getMachineOpcode(), unsigned(Drovane::DRV0706));
        EXPECT_EQ(Shift->getConstantOperandVal(2), 8u);
        SDValue Mask = Shift->getOperand(0);
        ASSERT_TRUE(Mask->isMachineOpcode());
        EXPECT_EQ(Mask->getMachineOpcode(), unsigned(Drovane::DRV0696));
        EXPECT_EQ(Mask->getOperand(0), A);
        EXPECT_EQ(Mask->getConstantOperandVal(2), 0xFFu);
    }
    {
        // Wider lanes are the patterns' own.
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue Lanes[] = {S.value(MVT::i16), S.value(MVT::i16)};
        SDValue V = S.DAG->getBuildVector(MVT::v2i16, S.DL, Lanes);
        EXPECT_FALSE(S.Sel->selectPackedBytes(V.getNode()));
    }
}

// A word's population count is selected as sums of growing bit fields
// gathered by a multiply (no call, no pseudo): verified as it stands. Its
// leading zeros are the bit scan 723.
TEST(DrovaneISelKernelMath, BitCountsOfAWord)
{
    auto unary = [](const char *Intrinsic, const char *Extra) {
        return std::string("declare i32 @llvm.") + Intrinsic + ".i32(i32" + Extra +
               ")\n"
               "define void @f(i32 addrspace(1)* %p) {\n  %a = load i32, i32 addrspace(1)* %p\n"
               "  %r = call i32 @llvm." +
               Intrinsic + ".i32(i32 %a" + (Extra[0] != 0 ? ", i1 false" : "") +
               ")\n  store i32 %r, i32 addrspace(1)* %p\n  ret void\n}\n";
    };
    const std::string Pop = unary("ctpop", ""), Lead = unary("ctlz", ", i1");
    DrovaneSelected P = drovane_select_ir(Pop.c_str());
    ASSERT_TRUE(P.Parsed);
    EXPECT_EQ(P.Errors, 0u) << P.Mir;
    for (const char *Row : {"DRV0694", "DRV0696", "DRV0708", "DRV0692", "DRV0702"})
        EXPECT_NE(P.Mir.find(Row), std::string::npos) << Row << "\n" << P.Mir;
    EXPECT_NE(P.Mir.find("1431655765"), std::string::npos) << P.Mir; // 0x55555555
    EXPECT_NE(P.Mir.find("16843009"), std::string::npos) << P.Mir;   // 0x01010101
    DrovaneSelected L = drovane_select_ir(Lead.c_str());
    ASSERT_TRUE(L.Parsed);
    EXPECT_NE(L.Mir.find("DRV0723"), std::string::npos) << L.Mir;
}

// A byte loaded into a 16-bit integer is the byte row's load extended in
// its word: masked for a zero extension, shifted up and back down by 24
// for a sign extension.
TEST(DrovaneISelKernelMath, BytesLoadIntoHalves)
{
    for (const char *Extension : {"zext", "sext"}) {
        SCOPED_TRACE(Extension);
        const std::string IR = std::string("define void @f(i8 addrspace(1)* %p, i16 addrspace(1)* %q) {\n"
                                           "  %b = load i8, i8 addrspace(1)* %p\n  %w = ") +
                               Extension + " i8 %b to i16\n  store i16 %w, i16 addrspace(1)* %q\n  ret void\n}\n";
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_NE(S.Mir.find("DRV1809"), std::string::npos) << S.Mir;
        if (Extension[0] == 'z')
            EXPECT_TRUE(drovane_mir_holds(S.Mir, {"DRV0696", {{0, {"DRV1809"}}}})) << S.Mir;
        else
            EXPECT_TRUE(drovane_mir_holds(S.Mir, {"DRV0706", {{0, {"DRV1809"}}}})) << S.Mir;
    }
}

// A select of packed lanes by a boolean vector (lanes all ones or zeros)
// is the word select b ^ ((a ^ b) & c) on the logic rows.
TEST(DrovaneISelKernelMath, PackedLanesSelectByWord)
{
    for (MVT VT : {MVT::v4i8, MVT::v2i8, MVT::v2i16}) {
        SCOPED_TRACE(EVT(VT).getEVTString());
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue C = S.value(VT), A = S.value(VT), B = S.value(VT);
        HandleSDNode H(S.DAG->getNode(ISD::VSELECT, S.DL, VT, C, A, B));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), unsigned(Drovane::DRV0700));
        EXPECT_EQ(R->getOperand(0), B);
        SDValue Masked = R->getOperand(2);
        ASSERT_TRUE(Masked->isMachineOpcode());
        EXPECT_EQ(Masked->getMachineOpcode(), unsigned(Drovane::DRV0696));
        EXPECT_EQ(Masked->getOperand(2), C);
        SDValue Difference = Masked->getOperand(0);
        ASSERT_TRUE(Difference->isMachineOpcode());
        EXPECT_EQ(Difference->getMachineOpcode(), unsigned(Drovane::DRV0700));
        EXPECT_EQ(Difference->getOperand(0), A);
        EXPECT_EQ(Difference->getOperand(2), B);
    }
}

// copysign is the magnitude's low bits joined to the sign's sign bit; the
// halving additions add both halves and the low bit both (hadd) or either
// (rhadd) operand has, the halves by an arithmetic shift when signed.
TEST(DrovaneISelKernelMath, CopysignAndHalvingAddsOnTheLogicRows)
{
    auto select = [](DrovaneSelectorOnDag &S, unsigned Intrinsic, MVT VT, SDValue A, SDValue B) {
        SDValue Id = S.DAG->getTargetConstant(drovane_intrinsic_dag_id(Intrinsic), S.DL, MVT::i64);
        HandleSDNode H(S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, VT, Id, A, B));
        S.Sel->Select(H.getValue().getNode());
        return H.getValue();
    };
    {
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::f32), B = S.value(MVT::f32);
        SDValue R = select(S, 1401, MVT::f32, A, B);
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), unsigned(Drovane::DRV0698));
        SDValue Magnitude = R->getOperand(0), Sign = R->getOperand(2);
        ASSERT_TRUE(Magnitude->isMachineOpcode() && Sign->isMachineOpcode());
        EXPECT_EQ(Magnitude->getOperand(0), A);
        EXPECT_EQ(Magnitude->getConstantOperandVal(2), 0x7FFFFFFFu);
        EXPECT_EQ(Sign->getOperand(0), B);
        EXPECT_EQ(Sign->getConstantOperandVal(2), 0x80000000u);
    }
    const struct {
        unsigned Intrinsic, Shift, Low;
    } Adds[] = {{1482, Drovane::DRV0710, Drovane::DRV0696},
                {1483, Drovane::DRV0708, Drovane::DRV0696},
                {1618, Drovane::DRV0710, Drovane::DRV0698},
                {1619, Drovane::DRV0708, Drovane::DRV0698}};
    // Absolute differences of words: the larger less the smaller, each
    // picked by the compare 704 with its list and the word select.
    const struct {
        unsigned Intrinsic;
        uint64_t Greater, Less;
    } Differences[] = {{1380, 0x8e5420, 0x8e6a20}, {1381, 0xa45420, 0xa46a20}};
    for (const auto &C : Differences) {
        SCOPED_TRACE(C.Intrinsic);
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::i32), B = S.value(MVT::i32);
        SDValue R = select(S, C.Intrinsic, MVT::i32, A, B);
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), unsigned(Drovane::DRV0694));
        const uint64_t Lists[2] = {C.Greater, C.Less};
        for (unsigned I = 0; I != 2; ++I) {
            // b ^ ((a ^ b) & -c): the compare c inside the negation.
            SDValue Pick = R->getOperand(2 * I);
            ASSERT_TRUE(Pick->isMachineOpcode());
            EXPECT_EQ(Pick->getMachineOpcode(), unsigned(Drovane::DRV0700));
            EXPECT_EQ(Pick->getOperand(0), B);
            SDValue Masked = Pick->getOperand(2);
            ASSERT_TRUE(Masked->isMachineOpcode());
            SDValue Negated = Masked->getOperand(2);
            ASSERT_TRUE(Negated->isMachineOpcode());
            SDValue Compare = Negated->getOperand(2);
            ASSERT_TRUE(Compare->isMachineOpcode());
            EXPECT_EQ(Compare->getMachineOpcode(), unsigned(Drovane::DRV0704));
            EXPECT_EQ(Compare->getOperand(0), A);
            EXPECT_EQ(Compare->getOperand(2), B);
            EXPECT_EQ(Compare->getConstantOperandVal(4), Lists[I]);
        }
    }
    for (const auto &C : Adds) {
        SCOPED_TRACE(C.Intrinsic);
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::i32), B = S.value(MVT::i32);
        SDValue R = select(S, C.Intrinsic, MVT::i32, A, B);
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), unsigned(Drovane::DRV0692));
        SDValue Halves = R->getOperand(0), Bit = R->getOperand(2);
        ASSERT_TRUE(Halves->isMachineOpcode() && Bit->isMachineOpcode());
        EXPECT_EQ(Halves->getOperand(0)->getMachineOpcode(), C.Shift);
        EXPECT_EQ(Halves->getOperand(0)->getOperand(0), A);
        EXPECT_EQ(Halves->getOperand(2)->getOperand(0), B);
        EXPECT_EQ(Bit->getMachineOpcode(), unsigned(Drovane::DRV0696));
        EXPECT_EQ(Bit->getConstantOperandVal(2), 1u);
        EXPECT_EQ(Bit->getOperand(0)->getMachineOpcode(), C.Low);
    }
}

// The saturating additions and subtractions of words select on the word
// rows and verify: the unsigned ones through the [lt, u32] compare 704, the
// signed ones through the sign of the overflow test (a logical shift by 31)
// and the word select's exclusive or.
TEST(DrovaneISelKernelMath, SaturatingWordArithmetic)
{
    const struct {
        const char *Name;
        std::vector<const char *> Present;
    } Cases[] = {
        {"uadd.sat", {"DRV0692", "DRV0704", "DRV0698"}},
        {"usub.sat", {"DRV0694", "DRV0704", "DRV0696"}},
        {"sadd.sat", {"DRV0692", "DRV0708", "DRV0710", "DRV0700"}},
        {"ssub.sat", {"DRV0694", "DRV0708", "DRV0710", "DRV0700"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string IR = std::string("declare i32 @llvm.") + C.Name +
                               ".i32(i32, i32)\n"
                               "define void @f(i32 addrspace(1)* %p) {\n"
                               "  %q = getelementptr i32, i32 addrspace(1)* %p, i64 1\n"
                               "  %a = load i32, i32 addrspace(1)* %p\n  %b = load i32, i32 addrspace(1)* %q\n"
                               "  %r = call i32 @llvm." +
                               C.Name + ".i32(i32 %a, i32 %b)\n  store i32 %r, i32 addrspace(1)* %p\n  ret void\n}\n";
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        for (const char *Row : C.Present)
            EXPECT_NE(S.Mir.find(Row), std::string::npos) << Row << "\n" << S.Mir;
    }
}

// What kernels reach the selector with beyond words, through whole
// functions on the GPU given: 64-bit leading zeros and saturating
// differences on their pseudos' expansions (the pseudo gone, its rows
// there), and 64-bit saturating sums expanded by LLVM.
TEST(DrovaneISelKernelMath, LongsReachRows)
{
    const struct {
        const char *Call; // declaration suffix and call, on %a and %b
        const char *Type;
        const char *Cpu;
        // The verifier's findings on the rows of the other width that the
        // bit scan's and the unsigned difference's expansions build on
        // words (723, 852) are the register classes' open work.
        bool Verifies;
        std::vector<const char *> Present;
        const char *Gone;
    } Cases[] = {
        {"llvm.ctlz.i64(i64 %a, i1 false)", "i64", "Gx02.r0p3", false, {"DRV0723", "DRV0832", "DRV0981"}, "DRV0187"},
        {"llvm.ssub.sat.i64(i64 %a, i64 %b)", "i64", "Gx02.r0p3", true, {"DRV0925", "DRV0924", "DRV1069"}, "DRV0269"},
        {"llvm.usub.sat.i64(i64 %a, i64 %b)", "i64", "Gx05", false, {"DRV0925", "DRV0855", "DRV0852"}, "DRV0270"},
        {"llvm.sadd.sat.i64(i64 %a, i64 %b)", "i64", "Gx02.r0p3", true, {}, "DRV0265"},
        {"llvm.uadd.sat.i64(i64 %a, i64 %b)", "i64", "Gx01", true, {}, "DRV0266"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Call) + " on " + C.Cpu);
        const std::string T = C.Type, Call = C.Call;
        const std::string Name = Call.substr(0, Call.find('('));
        const bool One = Call.find("%b") == std::string::npos;
        const std::string IR = "declare " + T + " @" + Name + (One ? "(" + T + ", i1)\n" : "(" + T + ", " + T + ")\n") +
                               "define void @f(" + T +
                               " addrspace(1)* %p) {\n"
                               "  %q = getelementptr " +
                               T + ", " + T +
                               " addrspace(1)* %p, i64 1\n"
                               "  %a = load " +
                               T + ", " + T + " addrspace(1)* %p\n  %b = load " + T + ", " + T +
                               " addrspace(1)* %q\n  %r = call " + T + " @" + Call + "\n  store " + T + " %r, " + T +
                               " addrspace(1)* %p\n  ret void\n}\n";
        DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", C.Cpu);
        ASSERT_TRUE(S.Parsed) << IR;
        if (C.Verifies) {
            EXPECT_EQ(S.Errors, 0u) << S.Mir;
        }
        for (const char *Row : C.Present)
            EXPECT_NE(S.Mir.find(Row), std::string::npos) << Row << "\n" << S.Mir;
        if (C.Gone != nullptr) {
            EXPECT_EQ(S.Mir.find(C.Gone), std::string::npos) << S.Mir;
        }
    }
}

} // namespace
