// The integer intrinsics on hardware without their instructions (absolute
// difference, bit-field extract and insert), those whose patterns take
// words only (absolute difference where the hardware has it, the halving
// additions), and the floating-point to integer conversions the selector
// has no pattern for.

#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_intrinsic_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_intrinsics.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace {

// The offset and count of a bit-field operation, each modulo the width of
// the value's elements and in the value's own type.
struct BitField {
    SelectionDAG &DAG;
    SDLoc DL;
    EVT VT;
    unsigned W;
    SDValue Offset;
    SDValue Count;

    BitField(SelectionDAG &D, SDNode *N, EVT T, SDValue O, SDValue C)
        : DAG(D), DL(N), VT(T), W(T.getScalarSizeInBits()), Offset(modWidth(O)), Count(modWidth(C))
    {
    }

    SDValue k(uint64_t V) const { return DAG.getConstant(V, DL, VT); }
    SDValue op(unsigned Opcode, SDValue A, SDValue B) const { return DAG.getNode(Opcode, DL, VT, A, B); }
    SDValue setCC(SDValue A, SDValue B, ISD::CondCode CC) const
    {
        const TargetLowering &TL = DAG.getTargetLoweringInfo();
        return DAG.getSetCC(DL, TL.getSetCCResultType(DAG.getDataLayout(), *DAG.getContext(), VT), A, B, CC);
    }

  private:
    SDValue modWidth(SDValue V) const
    {
        EVT From = V.getValueType();
        SDValue Wide = VT.isVector() && !From.isVector()
                           ? DAG.getSplatBuildVector(VT, DL, DAG.getZExtOrTrunc(V, DL, VT.getScalarType()))
                           : DAG.getZExtOrTrunc(V, DL, VT);
        return DAG.getNode(ISD::AND, DL, VT, Wide, k(W - 1));
    }
};

// Offset and count operands that can be brought to the value's type: a
// scalar, or a vector of as many elements.
bool pFieldOperands(EVT VT, SDValue Offset, SDValue Count)
{
    for (SDValue V : {Offset, Count}) {
        EVT T = V.getValueType();
        if (!T.isInteger() ||
            (T.isVector() && (!VT.isVector() || T.getVectorNumElements() != VT.getVectorNumElements())))
            return false;
    }
    return VT.isInteger();
}

// A type of VT's shape with integer elements of Bits bits.
EVT pIntOfShape(LLVMContext &Ctx, EVT VT, unsigned Bits)
{
    EVT Elt = EVT::getIntegerVT(Ctx, Bits);
    return VT.isVector() ? EVT::getVectorVT(Ctx, Elt, VT.getVectorNumElements()) : Elt;
}

// A two-operand integer intrinsic whose pattern takes words, on another
// shape: a vector element by element, an i8 or i16 on its word (sign- or
// zero-extended, so that the word's result is the narrow one's) and
// truncated back. Empty for a word (the pattern's) and for i64.
SDValue pThroughWords(SDNode *N, SelectionDAG &DAG, bool Signed)
{
    const EVT VT = N->getValueType(0);
    if (!VT.isInteger() || N->getNumOperands() != 3 || N->getOperand(1).getValueType() != VT ||
        N->getOperand(2).getValueType() != VT)
        return SDValue();
    if (VT.isVector())
        return DAG.UnrollVectorOp(N);
    if (VT.getSizeInBits() >= 32)
        return SDValue();
    SDLoc DL(N);
    const unsigned Extend = Signed ? ISD::SIGN_EXTEND : ISD::ZERO_EXTEND;
    SDValue A = DAG.getNode(Extend, DL, MVT::i32, N->getOperand(1));
    SDValue B = DAG.getNode(Extend, DL, MVT::i32, N->getOperand(2));
    return DAG.getNode(ISD::TRUNCATE, DL, VT,
                       drovane_intrinsic_call(DAG, DL, drovane_called_intrinsic(N), MVT::i32, {A, B}));
}

// A word or i64 X converted to f32 in a directed mode (Mode: the
// intrinsic of the signed form, sitofp_down, _tz or _up). The nearest
// float R, whose integer value (exact: R is integral) compared with X
// says on which side of X it lies; R then steps to the neighbouring float
// on the mode's side by one in its magnitude's bits.
SDValue pDirectedToFloat(SelectionDAG &DAG, const SDLoc &DL, SDValue X, bool Signed, unsigned Mode)
{
    const EVT XT = X.getValueType();
    SDValue R = DAG.getNode(Signed ? ISD::SINT_TO_FP : ISD::UINT_TO_FP, DL, MVT::f32, X);
    SDValue Wide = XT == MVT::i64 ? X : DAG.getNode(Signed ? ISD::SIGN_EXTEND : ISD::ZERO_EXTEND, DL, MVT::i64, X);
    auto K = [&](uint64_t V) { return DAG.getConstant(V, DL, MVT::i32); };
    SDValue Bits = DAG.getBitcast(MVT::i32, R);
    // 2^63 (signed) or 2^64 (unsigned) lies above every i64; the float
    // below it stands in for it in the conversion back, which it would
    // leave the range of.
    SDValue Past =
        XT == MVT::i64 ? DAG.getSetCC(DL, MVT::i32, Bits, K(Signed ? 0x5F000000 : 0x5F800000), ISD::SETEQ) : K(0);
    SDValue InRange =
        DAG.getSelect(DL, MVT::f32, Past, DAG.getBitcast(MVT::f32, DAG.getNode(ISD::SUB, DL, MVT::i32, Bits, K(1))), R);
    SDValue Value = DAG.getNode(Signed ? ISD::FP_TO_SINT : ISD::FP_TO_UINT, DL, MVT::i64, InRange);
    SDValue Above = DAG.getNode(ISD::OR, DL, MVT::i32, Past,
                                DAG.getSetCC(DL, MVT::i32, Wide, Value, Signed ? ISD::SETLT : ISD::SETULT));
    SDValue Below = DAG.getNode(ISD::AND, DL, MVT::i32, DAG.getNOT(DL, Past, MVT::i32),
                                DAG.getSetCC(DL, MVT::i32, Wide, Value, Signed ? ISD::SETGT : ISD::SETUGT));
    Above = DAG.getNode(ISD::AND, DL, MVT::i32, Above, K(1));
    Below = DAG.getNode(ISD::AND, DL, MVT::i32, Below, K(1));
    SDValue Negative = Signed ? DAG.getSetCC(DL, MVT::i32, Bits, K(0x7FFFFFFF), ISD::SETUGT) : K(0);
    // Further from zero than X: one less in the magnitude's bits; nearer:
    // one more. A negative R is above X when it is nearer zero.
    SDValue Beyond = DAG.getSelect(DL, MVT::i32, Negative, Below, Above);
    SDValue Short = DAG.getSelect(DL, MVT::i32, Negative, Above, Below);
    SDValue Step;
    if (Mode == vi::drovane_sitofp_tz)
        Step = DAG.getNode(ISD::SUB, DL, MVT::i32, K(0), Beyond);
    else if (Mode == vi::drovane_sitofp_up)
        Step = DAG.getSelect(DL, MVT::i32, Negative, DAG.getNode(ISD::SUB, DL, MVT::i32, K(0), Beyond), Short);
    else
        Step = DAG.getSelect(DL, MVT::i32, Negative, Short, DAG.getNode(ISD::SUB, DL, MVT::i32, K(0), Beyond));
    return DAG.getBitcast(MVT::f32, DAG.getNode(ISD::ADD, DL, MVT::i32, Bits, Step));
}

// An f32 converted to i64 by conversion Number (1436-1451): rounded to an
// integral value in the mode first, then converted exactly as LLVM's
// conversion (toward zero) converts. The values that conversion has no
// result for saturate, as the saturating forms (which reach here without
// a clamp, the source's 32 bits being fewer than the result's) need and
// the plain ones may: a NaN gives 0, a magnitude from 2^63 (signed) or
// 2^64 (unsigned) on the bound of its sign, a negative value unsigned 0.
SDValue pFloatToLong(SelectionDAG &DAG, const SDLoc &DL, SDValue S, unsigned Number)
{
    const unsigned Mode = (Number - vi::drovane_fptosi_down) / 2 % 4;
    static const unsigned Rounding[4] = {ISD::FFLOOR, ISD::FROUNDEVEN, ISD::FTRUNC, ISD::FCEIL};
    SDValue Integral = Mode == 2 ? S : DAG.getNode(Rounding[Mode], DL, MVT::f32, S);
    const bool Signed = Number <= vi::drovane_fptosi_up_sat;
    auto K = [&](uint64_t V) { return DAG.getConstant(V, DL, MVT::i32); };
    auto L = [&](uint64_t V) { return DAG.getConstant(V, DL, MVT::i64); };
    SDValue Bits = DAG.getBitcast(MVT::i32, Integral);
    SDValue Magnitude = DAG.getNode(ISD::AND, DL, MVT::i32, Bits, K(0x7FFFFFFF));
    SDValue Negative = DAG.getSetCC(DL, MVT::i32, Bits, K(0x80000000u), ISD::SETUGT);
    SDValue NaN = DAG.getSetCC(DL, MVT::i32, Magnitude, K(0x7F800000), ISD::SETUGT);
    SDValue Large = DAG.getSetCC(DL, MVT::i32, Magnitude, K(Signed ? 0x5F000000 : 0x5F800000), ISD::SETUGE);
    SDValue Bound =
        Signed ? DAG.getSelect(DL, MVT::i64, Negative, L(uint64_t(1) << 63), L(~(uint64_t(1) << 63))) : L(~uint64_t(0));
    // In range, the value itself; beyond, the bound stands in for it in the
    // conversion, which it would leave the range of.
    SDValue Kept = DAG.getSelect(DL, MVT::f32, DAG.getNode(ISD::OR, DL, MVT::i32, NaN, Large),
                                 DAG.getConstantFP(0.0, DL, MVT::f32), Integral);
    SDValue R = DAG.getNode(Signed ? ISD::FP_TO_SINT : ISD::FP_TO_UINT, DL, MVT::i64, Kept);
    R = DAG.getSelect(DL, MVT::i64, Large, Bound, R);
    if (!Signed)
        R = DAG.getSelect(DL, MVT::i64, Negative, L(0), R);
    return DAG.getSelect(DL, MVT::i64, NaN, L(0), R);
}

} // namespace

SDValue DrovaneTargetLowering::lowerIntToFloatIntrinsic(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const unsigned Number = drovane_called_intrinsic(N);
    if (N->getNumOperands() != 2)
        return SDValue();
    SDValue X = N->getOperand(1);
    const EVT VT = N->getValueType(0), XT = X.getValueType();
    if (VT.isVector() && XT.isVector() && VT.getVectorNumElements() == XT.getVectorNumElements() &&
        VT.getScalarType() == MVT::f32)
        return DAG.UnrollVectorOp(N);
    if (VT != MVT::f32 || (XT != MVT::i32 && XT != MVT::i64))
        return SDValue();
    SDLoc DL(N);
    const bool Signed = Number >= vi::drovane_sitofp_down && Number <= vi::drovane_sitofp_up;
    const unsigned Mode = Signed ? Number : Number - vi::drovane_uitofp_down + vi::drovane_sitofp_down;
    if (Mode == vi::drovane_sitofp_te)
        return XT == MVT::i64 ? DAG.getNode(Signed ? ISD::SINT_TO_FP : ISD::UINT_TO_FP, DL, VT, X) : SDValue();
    // Unsigned values round down as they round toward zero.
    const unsigned Directed = !Signed && Mode == vi::drovane_sitofp_down ? vi::drovane_sitofp_tz : Mode;
    if (Directed != vi::drovane_sitofp_down && Directed != vi::drovane_sitofp_tz && Directed != vi::drovane_sitofp_up)
        return SDValue();
    return pDirectedToFloat(DAG, DL, X, Signed, Directed);
}

SDValue DrovaneTargetLowering::lowerHalvingAdd(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const unsigned Number = drovane_called_intrinsic(N);
    const bool Signed = Number == vi::drovane_hadds || Number == vi::drovane_rhadds;
    const EVT VT = N->getValueType(0);
    if (VT != MVT::i64)
        return pThroughWords(N, DAG, Signed);
    if (N->getNumOperands() != 3)
        return SDValue();
    // As the words' pattern: both halves, plus the low bit both have (hadd)
    // or either has (rhadd).
    SDLoc DL(N);
    SDValue A = N->getOperand(1), B = N->getOperand(2);
    const unsigned Shift = Signed ? ISD::SRA : ISD::SRL;
    SDValue One = DAG.getConstant(1, DL, VT);
    SDValue Halves =
        DAG.getNode(ISD::ADD, DL, VT, DAG.getNode(Shift, DL, VT, A, One), DAG.getNode(Shift, DL, VT, B, One));
    const bool Rounding = Number == vi::drovane_rhadds || Number == vi::drovane_rhaddu;
    SDValue Low = DAG.getNode(ISD::AND, DL, VT, DAG.getNode(Rounding ? ISD::OR : ISD::AND, DL, VT, A, B), One);
    return DAG.getNode(ISD::ADD, DL, VT, Halves, Low);
}

SDValue DrovaneTargetLowering::lowerAbsDiff(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    if (N->getNumOperands() != 3)
        return SDValue();
    SDLoc DL(N);
    const EVT VT = N->getValueType(0);
    SDValue A = N->getOperand(1), B = N->getOperand(2);
    const bool Signed = drovane_called_intrinsic(N) == vi::drovane_abs_diffs;
    // With the hardware's comparison and additions words are selected;
    // other widths reach them through words, i64 takes the form below.
    if (ST.isa_implements_instructions_add_pipe_compare_and_additions && VT != MVT::i64)
        return pThroughWords(N, DAG, Signed);
    SDValue D1 = DAG.getNode(ISD::SUB, DL, VT, A, B);
    SDValue D2 = DAG.getNode(ISD::SUB, DL, VT, B, A);
    EVT CondVT = getSetCCResultType(DAG.getDataLayout(), *DAG.getContext(), VT);
    SDValue C = DAG.getSetCC(DL, CondVT, A, B, Signed ? ISD::SETLE : ISD::SETULE);
    return DAG.getSelect(DL, VT, C, D2, D1);
}

SDValue DrovaneTargetLowering::lowerBitfieldExtract(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    if (ST.isa_implements_instructions_insert_extract || N->getNumOperands() != 4)
        return SDValue();
    SDValue X = N->getOperand(1);
    const EVT VT = X.getValueType();
    if (VT != N->getValueType(0) || !pFieldOperands(VT, N->getOperand(2), N->getOperand(3)))
        return SDValue();
    BitField F(DAG, N, VT, N->getOperand(2), N->getOperand(3));
    const unsigned Shr = drovane_called_intrinsic(N) == vi::drovane_bitfield_extracts ? ISD::SRA : ISD::SRL;
    SDValue End = F.op(ISD::ADD, F.Count, F.Offset);
    SDValue Inside = F.setCC(End, F.k(F.W), ISD::SETLT);
    SDValue Empty = F.setCC(F.Count, F.k(0), ISD::SETEQ);
    // A field below the top: moved up to the top, then down to the bottom.
    SDValue T = F.op(Shr, F.op(ISD::SHL, X, F.op(ISD::SUB, F.k(F.W), End)), F.op(ISD::SUB, F.k(F.W), F.Count));
    // A field that reaches the top: the value moved down.
    SDValue U = F.op(Shr, X, F.Offset);
    return DAG.getSelect(F.DL, VT, Empty, F.k(0), DAG.getSelect(F.DL, VT, Inside, T, U));
}

SDValue DrovaneTargetLowering::lowerBitfieldInsert(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    if (ST.isa_implements_instructions_insert_extract || N->getNumOperands() != 5)
        return SDValue();
    SDValue Base = N->getOperand(1), Value = N->getOperand(2);
    const EVT VT = Base.getValueType();
    if (VT != N->getValueType(0) || Value.getValueType() != VT ||
        !pFieldOperands(VT, N->getOperand(3), N->getOperand(4)))
        return SDValue();
    BitField F(DAG, N, VT, N->getOperand(3), N->getOperand(4));
    // Count ones at the offset.
    SDValue Ones = DAG.getNode(DrovaneISD::NOT, F.DL, VT, F.op(ISD::SHL, DAG.getAllOnesConstant(F.DL, VT), F.Count));
    SDValue Mask = F.op(ISD::SHL, Ones, F.Offset);
    SDValue Moved = F.op(ISD::SHL, Value, F.Offset);
    return drovane_intrinsic_call(DAG, F.DL, vi::drovane_bitselect, VT, {Moved, Base, Mask});
}

SDValue DrovaneTargetLowering::lowerConvertIntrinsic(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const unsigned Number = drovane_called_intrinsic(N);
    if ((Number - vi::drovane_fptosi_down) % 2 != 0)
        return drovane_lower_saturating_conversion(N, DAG);
    if (N->getNumOperands() != 2)
        return SDValue();
    SDLoc DL(N);
    SDValue S = N->getOperand(1);
    const EVT SVT = S.getValueType(), RVT = N->getValueType(0);
    if (SVT == MVT::v2f16 && RVT == MVT::v2i8) {
        SDValue Elements[2];
        for (unsigned I = 0; I != 2; ++I) {
            SDValue E = DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, MVT::f16, S, DAG.getConstant(I, DL, MVT::i32));
            Elements[I] = drovane_intrinsic_call(DAG, DL, Number, MVT::i8, {E});
        }
        return DAG.getBuildVector(MVT::v2i8, DL, Elements);
    }
    const bool SameShape = SVT.isVector() == RVT.isVector() &&
                           (!SVT.isVector() || SVT.getVectorNumElements() == RVT.getVectorNumElements());
    if (SameShape && SVT.getScalarSizeInBits() == 16 && RVT.getScalarSizeInBits() == 64 && RVT.isInteger()) {
        // Converted to 32 bits, which hold every value a half converts to.
        SDValue Word = drovane_intrinsic_call(DAG, DL, Number, pIntOfShape(*DAG.getContext(), RVT, 32), {S});
        const bool Signed = Number <= vi::drovane_fptosi_up_sat;
        return DAG.getNode(Signed ? ISD::SIGN_EXTEND : ISD::ZERO_EXTEND, DL, RVT, Word);
    }
    if (SameShape && SVT.isVector() && RVT.getScalarType() == MVT::i64 && SVT.getScalarType() == MVT::f32)
        return DAG.UnrollVectorOp(N);
    if (SVT == MVT::f32 && RVT == MVT::i64)
        return pFloatToLong(DAG, DL, S, Number);
    return SDValue();
}
