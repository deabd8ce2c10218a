#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;

SDValue drovane_reinterpret(SelectionDAG &DAG, const SDLoc &DL, EVT T, SDValue V)
{
    // The value's own type decides, not its node's first result: a second
    // result of the type is returned as it is too.
    if (V.getValueType() == T)
        return V;
    return DAG.getNode(DrovaneISD::REINTERPRET, DL, T, V);
}

SDValue drovane_strip_truncates(SDValue V)
{
    while (V.getOpcode() == ISD::TRUNCATE)
        V = V.getOperand(0);
    return V;
}

EVT drovane_same_shape(LLVMContext &Ctx, EVT VT, MVT Elt)
{
    return VT.isVector() ? EVT::getVectorVT(Ctx, Elt, VT.getVectorElementCount()) : EVT(Elt);
}

namespace {

bool isConstantOrUndef(SDValue V)
{
    unsigned Op = V.getOpcode();
    return Op == ISD::Constant || Op == ISD::ConstantFP || Op == ISD::UNDEF;
}

} // namespace

bool drovane_bool_rebuild_type(const SDNode *N, unsigned R, MVT &Out)
{
    EVT VT = N->getValueType(R);
    switch (N->getOpcode()) {
    case ISD::Constant:
        Out = MVT::i16;
        return VT == MVT::i1 || VT == MVT::i8;
    case ISD::EXTRACT_ELEMENT:
        Out = MVT::i16;
        return drovane_strip_truncates(N->getOperand(0)).getValueType() == MVT::v2i16;
    case ISD::BUILD_VECTOR:
        Out = MVT::v2i16;
        return (VT == MVT::v2i8 || VT == MVT::v2i1) && llvm::all_of(N->op_values(), isConstantOrUndef);
    case ISD::SETCC:
        Out = MVT::i32;
        return N->getOperand(0).getValueType() == MVT::f16;
    default:
        Out = MVT::Other;
        return false;
    }
}

SDValue drovane_rebuild_bool(SelectionDAG &DAG, SDNode *N, unsigned R, MVT T)
{
    SDLoc DL(N);
    switch (N->getOpcode()) {
    case ISD::Constant:
        return DAG.getConstant(cast<ConstantSDNode>(N)->getAPIntValue().sextOrTrunc(64), DL, T);
    case ISD::BUILD_VECTOR:
        return DAG.getNode(ISD::SIGN_EXTEND, DL, T, SDValue(N, R));
    case ISD::SETCC: {
        ISD::CondCode CC = cast<CondCodeSDNode>(N->getOperand(2))->get();
        bool Signed = CC == ISD::SETGT || CC == ISD::SETGE || CC == ISD::SETLT || CC == ISD::SETLE;
        auto extend = [&](SDValue V) {
            EVT VT = V.getValueType();
            bool FP = VT.isFloatingPoint();
            EVT Wide = drovane_same_shape(*DAG.getContext(), VT, FP ? MVT::f32 : MVT::i32);
            return DAG.getNode(FP ? ISD::FP_EXTEND : Signed ? ISD::SIGN_EXTEND : ISD::ZERO_EXTEND, DL, Wide, V);
        };
        return DAG.getSetCC(DL, MVT::i32, extend(N->getOperand(0)), extend(N->getOperand(1)), CC);
    }
    default:
        // EXTRACT_ELEMENT: its element number is the lane of the stripped
        // vector.
        return DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, T, drovane_strip_truncates(N->getOperand(0)), N->getOperand(1));
    }
}

bool drovane_constant_bits(const SDNode *N, uint64_t &Out, unsigned W)
{
    while (N->getOpcode() == DrovaneISD::REINTERPRET)
        N = N->getOperand(0).getNode();
    uint64_t Bits;
    if (const auto *C = dyn_cast<ConstantSDNode>(N))
        Bits = C->getAPIntValue().getLimitedValue();
    else if (const auto *F = dyn_cast<ConstantFPSDNode>(N))
        Bits = F->getValueAPF().bitcastToAPInt().getLimitedValue();
    else
        return false;
    Out = W >= 64 ? Bits : Bits & ((uint64_t(1) << W) - 1);
    return true;
}

SDValue drovane_order_clamp_and_bound(const DrovaneClampContext &C, unsigned OP, unsigned CL, SDValue X, SDValue B)
{
    if (C.VT.getScalarType() == MVT::f16 && !C.ClampOutermost)
        return C.DAG.getNode(OP, C.DL, C.VT, C.DAG.getNode(CL, C.DL, C.VT, X, C.Flags), B, C.Flags);
    return C.DAG.getNode(CL, C.DL, C.VT, C.DAG.getNode(OP, C.DL, C.VT, X, B, C.Flags), C.Flags);
}
