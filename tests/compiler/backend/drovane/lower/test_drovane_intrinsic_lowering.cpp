// The intrinsic lowering helpers: sine and cosine halves sharing one pair
// node, the clamp bounds rounded toward zero, and the saturating
// conversions as clamp, partner and truncation; and the target lowering
// handing those calls to them.

#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_intrinsic_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "tests/compiler/backend/drovane/drovane_dag_values.h"

#include <llvm/ADT/APFloat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace llvm;

namespace {

struct IntrinsicDag : DrovaneDagValues {
    // A call of "llvm.drovane.N", its number operand as the DAG gives it.
    SDValue call(unsigned N, EVT VT, SDValue X)
    {
        return node(ISD::INTRINSIC_WO_CHAIN, VT,
                    {DAG->getTargetConstant(drovane_intrinsic_dag_id(N), DL, MVT::i64), X});
    }
    std::string shapeOf(SDValue V) { return callShape(V); }
    const DrovaneTargetLowering &TL() const { return *TM->getSubtargetImpl()->getTargetLowering(); }
};

// The value of a floating-point constant, or of every element of a splat
// of one; NaN otherwise.
double constantValue(SDValue V)
{
    if (V.getOpcode() == ISD::BUILD_VECTOR) {
        double First = constantValue(V.getOperand(0));
        for (const SDValue &E : V->op_values())
            if (constantValue(E) != First)
                return std::nan("");
        return First;
    }
    const auto *C = dyn_cast<ConstantFPSDNode>(V);
    if (C == nullptr)
        return std::nan("");
    APFloat F = C->getValueAPF();
    bool Lost = false;
    F.convert(APFloat::IEEEdouble(), APFloat::rmNearestTiesToEven, &Lost);
    return F.convertToDouble();
}

TEST(DrovaneIntrinsicLowering, HalvesOfAPairShareOneNode)
{
    const struct {
        unsigned Cos, Sin, Node;
    } Pairs[] = {{1402, 1625, DrovaneISD::SIN_COS_FAST}, {1403, 1626, DrovaneISD::SIN_COS_GLES}};
    for (const auto &P : Pairs) {
        SCOPED_TRACE(P.Cos);
        IntrinsicDag D;
        ASSERT_NE(D.TM, nullptr);
        SDValue X = D.opaque(MVT::f32, "x");
        SDValue Cos = D.call(P.Cos, MVT::f32, X);
        // Alone, the half stays a call.
        EXPECT_EQ(drovane_lower_paired_intrinsic(Cos.getNode(), *D.DAG), Cos);
        SDValue Sin = D.call(P.Sin, MVT::f32, X);
        SDValue CosPart = drovane_lower_paired_intrinsic(Cos.getNode(), *D.DAG);
        SDValue SinPart = drovane_lower_paired_intrinsic(Sin.getNode(), *D.DAG);
        ASSERT_EQ(CosPart.getOpcode(), ISD::EXTRACT_VECTOR_ELT);
        ASSERT_EQ(SinPart.getOpcode(), ISD::EXTRACT_VECTOR_ELT);
        EXPECT_EQ(CosPart.getValueType(), MVT::f32);
        SDValue Pair = CosPart.getOperand(0);
        EXPECT_EQ(Pair.getOpcode(), P.Node);
        EXPECT_EQ(Pair.getValueType(), MVT::v2f32);
        EXPECT_EQ(Pair.getOperand(0), X);
        // The cosine is element 1, the sine element 0, of the same node.
        EXPECT_EQ(D.shape(CosPart), "extract_vector_elt(t" + std::to_string(DrovaneISD::kindOf(P.Node)) + "(x),1)");
        EXPECT_EQ(SinPart.getOperand(0), Pair);
        EXPECT_EQ(CosPart.getConstantOperandVal(1), 1u);
        EXPECT_EQ(SinPart.getConstantOperandVal(1), 0u);
        EXPECT_EQ(CosPart.getOperand(1).getValueType(), MVT::i32);
    }
}

TEST(DrovaneIntrinsicLowering, OnlyThePartnerOnTheSameValuePairs)
{
    IntrinsicDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue X = D.opaque(MVT::f32, "x"), Y = D.opaque(MVT::f32, "y");
    SDValue Cos = D.call(1402, MVT::f32, X);
    // The sine on another value, the other pair's sine on X, and a call
    // whose operand is the literal number 1625 (which LLVM numbers an
    // intrinsic of its own) do not pair.
    D.call(1625, MVT::f32, Y);
    D.call(1626, MVT::f32, X);
    D.node(ISD::INTRINSIC_WO_CHAIN, MVT::f32, {D.DAG->getTargetConstant(1625, D.DL, MVT::i64), X});
    EXPECT_EQ(drovane_lower_paired_intrinsic(Cos.getNode(), *D.DAG), Cos);
    // The pair node already on X is enough.
    D.node(DrovaneISD::SIN_COS_FAST, MVT::v2f32, {X});
    SDValue Part = drovane_lower_paired_intrinsic(Cos.getNode(), *D.DAG);
    EXPECT_EQ(D.shape(Part), "extract_vector_elt(t293(x),1)");
}

TEST(DrovaneIntrinsicLowering, PairNodeCarriesTheCallsFlagsAndLocation)
{
    IntrinsicDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue X = D.opaque(MVT::f32, "x");
    SDLoc At(static_cast<const Instruction *>(nullptr), 7);
    SDNodeFlags Flags;
    Flags.setApproximateFuncs(true);
    SDValue Cos = D.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, At, MVT::f32,
                                 {D.DAG->getTargetConstant(drovane_intrinsic_dag_id(1403), At, MVT::i64), X}, Flags);
    D.call(1626, MVT::f32, X);
    SDValue Part = drovane_lower_paired_intrinsic(Cos.getNode(), *D.DAG);
    ASSERT_EQ(Part.getOpcode(), ISD::EXTRACT_VECTOR_ELT);
    EXPECT_TRUE(Part.getOperand(0)->getFlags().hasApproximateFuncs());
    EXPECT_EQ(Part->getIROrder(), 7u);
    EXPECT_EQ(Part.getOperand(0)->getIROrder(), 7u);
}

TEST(DrovaneIntrinsicLowering, HalvesOnOtherTypesStayCalls)
{
    IntrinsicDag D;
    ASSERT_NE(D.TM, nullptr);
    for (MVT VT : {MVT::f16, MVT::v2f32}) {
        SDValue X = D.opaque(VT);
        SDValue Cos = D.call(1402, VT, X);
        D.call(1625, VT, X);
        EXPECT_EQ(drovane_lower_paired_intrinsic(Cos.getNode(), *D.DAG), Cos);
    }
    // Other intrinsics are left as they are.
    SDValue Other = D.call(1382, MVT::f32, D.opaque(MVT::f32));
    EXPECT_EQ(drovane_lower_paired_intrinsic(Other.getNode(), *D.DAG), Other);
}

TEST(DrovaneIntrinsicLowering, ClampBoundsRoundTowardZero)
{
    const struct {
        MVT Int;
        MVT Float;
        bool Signed;
        double Max;
        double Min; // NaN: no lower clamp
    } Cases[] = {
        {MVT::i32, MVT::f32, true, 2147483520.0, -2147483648.0},
        {MVT::i32, MVT::f32, false, 4294967040.0, std::nan("")},
        {MVT::i16, MVT::f16, true, 32752.0, -32768.0},
        {MVT::i16, MVT::f16, false, 65504.0, std::nan("")},
        {MVT::i8, MVT::f16, true, 127.0, -128.0},
        {MVT::i8, MVT::f16, false, 255.0, std::nan("")},
        {MVT::i8, MVT::f32, true, 127.0, -128.0},
        {MVT::i8, MVT::f32, false, 255.0, std::nan("")},
        // Double precision sources take double-precision bounds.
        {MVT::i32, MVT::f64, true, 2147483647.0, -2147483648.0},
        {MVT::i32, MVT::f64, false, 4294967295.0, std::nan("")},
        {MVT::i64, MVT::f64, true, 9223372036854774784.0, -9223372036854775808.0},
        {MVT::i64, MVT::f64, false, 18446744073709549568.0, std::nan("")},
        // The unsigned 32-bit range overflows half precision: its largest.
        {MVT::i32, MVT::f16, false, 65504.0, std::nan("")},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(EVT(C.Int).getEVTString()) + " " + EVT(C.Float).getEVTString() +
                     (C.Signed ? " signed" : " unsigned"));
        IntrinsicDag D;
        ASSERT_NE(D.TM, nullptr);
        SDValue X = D.opaque(C.Float, "x");
        SDValue R = drovane_clamp_to_int_range(*D.DAG, D.DL, C.Int, X, C.Signed);
        ASSERT_EQ(R.getOpcode(), ISD::FMINIMUM);
        EXPECT_EQ(R.getValueType(), C.Float);
        EXPECT_EQ(constantValue(R.getOperand(1)), C.Max);
        EXPECT_EQ(R.getOperand(1).getValueType(), C.Float);
        SDValue Inner = R.getOperand(0);
        if (std::isnan(C.Min)) {
            EXPECT_EQ(Inner, X);
            continue;
        }
        ASSERT_EQ(Inner.getOpcode(), ISD::FMAXIMUM);
        EXPECT_EQ(Inner.getOperand(0), X);
        EXPECT_EQ(constantValue(Inner.getOperand(1)), C.Min);
    }
}

TEST(DrovaneIntrinsicLowering, VectorClampSplatsItsBounds)
{
    IntrinsicDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue X = D.opaque(MVT::v4f32, "x");
    SDValue R = drovane_clamp_to_int_range(*D.DAG, D.DL, MVT::v4i8, X, true);
    EXPECT_EQ(D.shape(R), "fminimum(fmaximum(x,BUILD_VECTOR(-128,-128,-128,-128)),BUILD_VECTOR(127,127,127,127))");
    EXPECT_EQ(R.getValueType(), MVT::v4f32);
    SDValue U = drovane_clamp_to_int_range(*D.DAG, D.DL, MVT::v2i16, D.opaque(MVT::v2f16, "h"), false);
    EXPECT_EQ(D.shape(U), "fminimum(h,BUILD_VECTOR(65504,65504))");
}

TEST(DrovaneIntrinsicLowering, SaturatingConversions)
{
    const struct {
        unsigned Number;
        MVT From;
        MVT To;
        const char *Shape;
        MVT Partner;
    } Cases[] = {
        // Narrow results are clamped, converted at the wider width, and
        // truncated; unsigned ones only from above.
        {1441, MVT::f32, MVT::i8, "truncate(llvm.drovane.1440(fminimum(fmaximum(x,-128),127)))", MVT::i32},
        {1449, MVT::f32, MVT::i8, "truncate(llvm.drovane.1448(fminimum(x,255)))", MVT::i32},
        {1437, MVT::f32, MVT::i16, "truncate(llvm.drovane.1436(fminimum(fmaximum(x,-32768),32767)))", MVT::i32},
        {1447, MVT::f16, MVT::i8, "truncate(llvm.drovane.1446(fminimum(x,255)))", MVT::i16},
        // At least the source's width (16 or 32 bits): no clamp.
        {1443, MVT::f16, MVT::i16, "llvm.drovane.1442(x)", MVT::i16},
        {1451, MVT::f16, MVT::i32, "llvm.drovane.1450(x)", MVT::i32},
        {1439, MVT::f32, MVT::i32, "llvm.drovane.1438(x)", MVT::i32},
        {1445, MVT::f32, MVT::i64, "llvm.drovane.1444(x)", MVT::i64},
        {1441, MVT::f16, MVT::i64, "llvm.drovane.1440(x)", MVT::i64},
        // A double-precision source is always clamped.
        {1449, MVT::f64, MVT::i32, "truncate(llvm.drovane.1448(fminimum(x,4.29497e+09)))", MVT::i64},
        {1441, MVT::f64, MVT::i64, "llvm.drovane.1440(fminimum(fmaximum(x,-9.22337e+18),9.22337e+18))", MVT::i64},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Shape);
        IntrinsicDag D;
        ASSERT_NE(D.TM, nullptr);
        SDValue Call = D.call(C.Number, C.To, D.opaque(C.From, "x"));
        SDValue R = drovane_lower_saturating_conversion(Call.getNode(), *D.DAG);
        ASSERT_NE(R.getNode(), nullptr);
        EXPECT_EQ(D.shapeOf(R), C.Shape);
        EXPECT_EQ(R.getValueType(), C.To);
        SDValue Partner = R.getOpcode() == ISD::TRUNCATE ? R.getOperand(0) : R;
        EXPECT_EQ(Partner.getValueType(), C.Partner);
        // The partner's number is a 64-bit target constant.
        EXPECT_EQ(Partner.getOperand(0).getOpcode(), ISD::TargetConstant);
        EXPECT_EQ(Partner.getOperand(0).getValueType(), MVT::i64);
    }
}

TEST(DrovaneIntrinsicLowering, NarrowingVectorConversionIsRebuiltByElement)
{
    IntrinsicDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue Call = D.call(1437, MVT::v2i8, D.opaque(MVT::v2f32, "x"));
    SDValue R = drovane_lower_saturating_conversion(Call.getNode(), *D.DAG);
    ASSERT_NE(R.getNode(), nullptr);
    const std::string Partner =
        "llvm.drovane.1436(fminimum(fmaximum(x,BUILD_VECTOR(-128,-128)),BUILD_VECTOR(127,127)))";
    EXPECT_EQ(D.shapeOf(R), "BUILD_VECTOR(truncate(extract_vector_elt(" + Partner +
                                ",0)),truncate(extract_vector_elt(" + Partner + ",1)))");
    EXPECT_EQ(R.getValueType(), MVT::v2i8);
    SDValue Element = R.getOperand(1).getOperand(0);
    EXPECT_EQ(Element.getValueType(), MVT::i32);
    EXPECT_EQ(Element.getOperand(0).getValueType(), MVT::v2i32);
    EXPECT_EQ(Element.getOperand(1).getValueType(), MVT::i32);
    // A vector at the working width is the partner itself.
    SDValue Wide = D.call(1445, MVT::v4i32, D.opaque(MVT::v4f32, "y"));
    EXPECT_EQ(D.shapeOf(drovane_lower_saturating_conversion(Wide.getNode(), *D.DAG)), "llvm.drovane.1444(y)");
}

TEST(DrovaneIntrinsicLowering, EmittedAtTheWiderWidth)
{
    IntrinsicDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue X = D.opaque(MVT::f16, "x");
    // Width 32 from the result; a 16-bit result from a 32-bit source: 32.
    EXPECT_EQ(D.shapeOf(drovane_emit_int_conversion(*D.DAG, D.DL, 1439, MVT::i32, X, true)), "llvm.drovane.1438(x)");
    SDValue Y = D.opaque(MVT::f32, "y");
    SDValue R = drovane_emit_int_conversion(*D.DAG, D.DL, 1447, MVT::i16, Y, false);
    EXPECT_EQ(D.shapeOf(R), "truncate(llvm.drovane.1446(y))");
    EXPECT_EQ(R.getOperand(0).getValueType(), MVT::i32);
    // A scalar source for a vector result has no element-wise form.
    EXPECT_EQ(drovane_emit_int_conversion(*D.DAG, D.DL, 1439, MVT::v2i32, Y, true).getNode(), nullptr);
}

TEST(DrovaneIntrinsicLowering, OtherCallsAreNotConversions)
{
    IntrinsicDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue X = D.opaque(MVT::f32);
    // The plain conversions, their neighbours outside the group, another
    // intrinsic, and a call whose shapes do not match.
    for (unsigned N : {1436u, 1450u, 1435u, 1452u, 1402u}) {
        SCOPED_TRACE(N);
        SDValue Call = D.call(N, MVT::i32, X);
        EXPECT_EQ(drovane_lower_saturating_conversion(Call.getNode(), *D.DAG).getNode(), nullptr);
    }
    SDValue Mismatch = D.call(1437, MVT::v2i32, X);
    EXPECT_EQ(drovane_lower_saturating_conversion(Mismatch.getNode(), *D.DAG).getNode(), nullptr);
}

TEST(DrovaneIntrinsicLowering, TargetLoweringHandsTheCallsOver)
{
    IntrinsicDag D;
    ASSERT_NE(D.TM, nullptr);
    SDValue X = D.opaque(MVT::f32, "x");
    SDValue Conversion = D.call(1449, MVT::i8, X);
    EXPECT_EQ(D.shapeOf(D.TL().LowerOperation(Conversion, *D.DAG)), "truncate(llvm.drovane.1448(fminimum(x,255)))");
    SDValue Sin = D.call(1625, MVT::f32, X);
    // A lone half is left to LLVM (no replacement), a paired one lowered.
    EXPECT_EQ(D.TL().LowerOperation(Sin, *D.DAG).getNode(), nullptr);
    D.call(1402, MVT::f32, X);
    EXPECT_EQ(D.shape(D.TL().LowerOperation(Sin, *D.DAG)), "extract_vector_elt(t293(x),0)");
    EXPECT_EQ(D.TL().LowerOperation(D.call(1382, MVT::f32, X), *D.DAG).getNode(), nullptr);
}

// LLVM's legaliser with the target's lowering: the two halves become one
// pair node, the conversion its clamp and partner.
TEST(DrovaneIntrinsicLowering, LegalisedThroughTheTargetLowering)
{
    IntrinsicDag D;
    ASSERT_NE(D.TM, nullptr);
    SelectionDAG &DAG = *D.DAG;
    SDValue X = D.opaque(MVT::f32, "x");
    SDValue Sum = D.node(ISD::FADD, MVT::f32, {D.call(1402, MVT::f32, X), D.call(1625, MVT::f32, X)});
    SDValue Narrow = D.call(1441, MVT::i8, X);
    SDValue Chain = DAG.getCopyToReg(DAG.getEntryNode(), D.DL, Register::index2VirtReg(90), Sum);
    Chain = DAG.getCopyToReg(Chain, D.DL, Register::index2VirtReg(91), Narrow);
    DAG.setRoot(Chain);
    DAG.LegalizeTypes();
    DAG.Legalize();
    unsigned Pairs = 0, Calls = 0, Partners = 0;
    for (const SDNode &N : DAG.allnodes()) {
        Pairs += N.getOpcode() == DrovaneISD::SIN_COS_FAST;
        if (N.getOpcode() == ISD::INTRINSIC_WO_CHAIN) {
            unsigned Number = drovane_intrinsic_number(unsigned(N.getConstantOperandVal(0)));
            Calls += Number == 1402 || Number == 1625 || Number == 1441;
            Partners += Number == 1440;
        }
    }
    EXPECT_EQ(Pairs, 1u);
    EXPECT_EQ(Calls, 0u);
    EXPECT_EQ(Partners, 1u);
}

} // namespace
