// The integer intrinsics on hardware without their instructions (absolute
// difference, bit-field extract and insert) and the floating-point to
// integer conversions the selector has no pattern for.

#include "compiler/backend/drovane/vexa_drovane_intrinsic_lowering.h"
#include "compiler/backend/drovane/vexa_drovane_isd.h"
#include "compiler/backend/drovane/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/vexa_drovane_lowering_intrinsics.h"
#include "compiler/backend/drovane/vexa_drovane_subtarget.h"
#include "compiler/llvm-changes/vexa_llx_intrinsics.h"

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

} // namespace

SDValue DrovaneTargetLowering::lowerAbsDiff(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    if (ST.isa_implements_instructions_add_pipe_compare_and_additions || N->getNumOperands() != 3)
        return SDValue();
    SDLoc DL(N);
    const EVT VT = N->getValueType(0);
    SDValue A = N->getOperand(1), B = N->getOperand(2);
    const bool Signed = drovane_called_intrinsic(N) == vi::drovane_abs_diffs;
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
    return SDValue();
}
