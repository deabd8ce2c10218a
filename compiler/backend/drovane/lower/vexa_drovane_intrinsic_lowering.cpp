// The sine and cosine halves that share one pair node, and the saturating
// float-to-integer conversions as clamps and their plain partners.

#include "compiler/backend/drovane/lower/vexa_drovane_intrinsic_lowering.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_intrinsics.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/ADT/APInt.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/SelectionDAG.h>

#include <algorithm>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace {

struct PairRow {
    unsigned Number;
    unsigned Partner;
    unsigned Node;
    unsigned Element;
};

// Element 0 of the pair node is the sine, element 1 the cosine.
constexpr PairRow PairRows[] = {
    {vi::drovane_cos_fast, vi::drovane_sin_fast, DrovaneISD::SIN_COS_FAST, 1},
    {vi::drovane_sin_fast, vi::drovane_cos_fast, DrovaneISD::SIN_COS_FAST, 0},
    {vi::drovane_cos_gles, vi::drovane_sin_gles, DrovaneISD::SIN_COS_GLES, 1},
    {vi::drovane_sin_gles, vi::drovane_cos_gles, DrovaneISD::SIN_COS_GLES, 0},
};

// Whether X already feeds the pair: the pair node itself, or a call of
// the partner half on X.
bool pFeedsPair(SDValue X, const PairRow &Row)
{
    for (SDNode *U : X->uses()) {
        if (U->getNumOperands() == 0)
            continue;
        if (U->getOpcode() == Row.Node && U->getOperand(0) == X)
            return true;
        if (U->getNumOperands() == 2 && U->getOperand(1) == X && drovane_called_intrinsic(U) == Row.Partner)
            return true;
    }
    return false;
}

// The semantics the bounds are rounded into for elements of type Elt.
const fltSemantics &pBoundSemantics(EVT Elt)
{
    if (Elt == MVT::f16)
        return APFloat::IEEEhalf();
    if (Elt == MVT::f64)
        return APFloat::IEEEdouble();
    return APFloat::IEEEsingle();
}

// Both scalars, or vectors of one element count.
bool pSameShape(EVT A, EVT B)
{
    return A.isVector() == B.isVector() && (!A.isVector() || A.getVectorNumElements() == B.getVectorNumElements());
}

} // namespace

SDValue drovane_lower_paired_intrinsic(SDNode *N, SelectionDAG &DAG)
{
    unsigned Number = drovane_called_intrinsic(N);
    const PairRow *Row = std::find_if(std::begin(PairRows), std::end(PairRows),
                                      [Number](const PairRow &R) { return R.Number == Number; });
    if (Row == std::end(PairRows) || N->getNumOperands() != 2 || N->getValueType(0) != MVT::f32)
        return SDValue(N, 0);
    SDValue X = N->getOperand(1);
    if (X.getValueType() != MVT::f32 || !pFeedsPair(X, *Row))
        return SDValue(N, 0);
    SDLoc DL(N);
    // Both halves build the same node, which the DAG unifies: the pair is
    // computed once.
    SDValue Pair = DAG.getNode(Row->Node, DL, MVT::v2f32, X, N->getFlags());
    return DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, MVT::f32, Pair, DAG.getConstant(Row->Element, DL, MVT::i32));
}

SDValue drovane_clamp_to_int_range(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue X, bool Signed)
{
    const unsigned J = VT.getScalarSizeInBits();
    const EVT FT = X.getValueType();
    const EVT Elt = FT.getScalarType();
    auto Bound = [&](const APInt &V) {
        APFloat F(pBoundSemantics(Elt));
        F.convertFromAPInt(V, Signed, APFloat::rmTowardZero);
        // Into the element's own semantics: exact, as no element type
        // rounds the bounds in a narrower one than its own.
        bool Lost = false;
        F.convert(SelectionDAG::EVTToAPFloatSemantics(Elt), APFloat::rmTowardZero, &Lost);
        return DAG.getConstantFP(F, DL, FT);
    };
    SDValue Max = Bound(Signed ? APInt::getSignedMaxValue(J) : APInt::getMaxValue(J));
    if (!Signed)
        return DAG.getNode(ISD::FMINIMUM, DL, FT, X, Max);
    SDValue AboveMin = DAG.getNode(ISD::FMAXIMUM, DL, FT, X, Bound(APInt::getSignedMinValue(J)));
    return DAG.getNode(ISD::FMINIMUM, DL, FT, AboveMin, Max);
}

SDValue drovane_emit_int_conversion(SelectionDAG &DAG, const SDLoc &DL, unsigned Number, EVT VT, SDValue X, bool)
{
    const EVT XT = X.getValueType();
    const unsigned PartnerID = drovane_intrinsic_dag_id(Number - 1);
    if (PartnerID == 0 || !pSameShape(XT, VT))
        return SDValue();
    LLVMContext &Ctx = *DAG.getContext();
    const unsigned W = std::max(XT.getScalarSizeInBits(), VT.getScalarSizeInBits());
    const EVT WorkElt = EVT::getIntegerVT(Ctx, W);
    const EVT Work = XT.isVector() ? EVT::getVectorVT(Ctx, WorkElt, XT.getVectorNumElements()) : WorkElt;
    SDValue R = DAG.getNode(ISD::INTRINSIC_WO_CHAIN, DL, Work, DAG.getTargetConstant(PartnerID, DL, MVT::i64), X);
    if (Work == VT)
        return R;
    if (!VT.isVector())
        return DAG.getNode(ISD::TRUNCATE, DL, VT, R);
    SmallVector<SDValue, 16> Elements;
    for (unsigned I = 0, E = VT.getVectorNumElements(); I != E; ++I) {
        SDValue Wide = DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, WorkElt, R, DAG.getConstant(I, DL, MVT::i32));
        Elements.push_back(DAG.getNode(ISD::TRUNCATE, DL, VT.getVectorElementType(), Wide));
    }
    return DAG.getBuildVector(VT, DL, Elements);
}

SDValue drovane_lower_saturating_conversion(SDNode *N, SelectionDAG &DAG)
{
    const unsigned Number = drovane_called_intrinsic(N);
    if (Number < vi::drovane_fptosi_down_sat || Number > vi::drovane_fptoui_up_sat ||
        (Number - vi::drovane_fptosi_down_sat) % 2 != 0 || N->getNumOperands() != 2)
        return SDValue();
    SDValue X = N->getOperand(1);
    const EVT VT = N->getValueType(0);
    if (!X.getValueType().isFloatingPoint() || !VT.isInteger() || !pSameShape(X.getValueType(), VT))
        return SDValue();
    const bool Signed = Number <= vi::drovane_fptosi_up_sat;
    const unsigned From = X.getValueType().getScalarSizeInBits();
    const unsigned To = VT.getScalarSizeInBits();
    SDLoc DL(N);
    // At these widths the partner saturates by itself.
    if (!((From == 16 && To >= 16) || (From == 32 && To >= 32)))
        X = drovane_clamp_to_int_range(DAG, DL, VT, X, Signed);
    return drovane_emit_int_conversion(DAG, DL, Number, VT, X, Signed);
}
