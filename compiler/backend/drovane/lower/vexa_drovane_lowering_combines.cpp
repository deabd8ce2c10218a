// The target's combines: byte and half-word extractions written as shifts
// and masks become lane nodes, 64-bit arithmetic used only in its low word
// is narrowed, 64-bit logic is done on 32-bit halves, and lane nodes over
// lane nodes collapse.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"

#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;

namespace {

// The constant shift amount of a right shift of a 32-bit value, or 0.
uint64_t pRightShiftOf32(SDValue S)
{
    // An arithmetic shift is accepted as well as a logical one, so the caller has to deal with the
    // sign fill: combineAndLane masks it off, and combineShiftLane picks its extension by the
    // opcode.
    if (S.getOpcode() != ISD::SRL && S.getOpcode() != ISD::SRA)
        return 0;
    if (S.getOperand(0).getValueType().getSizeInBits() != 32 || S.getValueType().isVector())
        return 0;
    const auto *C = dyn_cast<ConstantSDNode>(S.getOperand(1));
    // The 0 for no match is also what a shift by 0 yields. Callers compare the result with 8, 16
    // or 24, so they need not tell the two apart.
    return C != nullptr ? C->getZExtValue() : 0;
}

// Lane node Kind of type Lane over X seen as four bytes or two halves.
SDValue pLane(SelectionDAG &DAG, const SDLoc &DL, unsigned Kind, MVT Lane, SDValue X)
{
    // Lane must be i8 or i16: whatever is not i8 is taken as a half.
    const MVT Word = Lane == MVT::i8 ? MVT::v4i8 : MVT::v2i16;
    return DAG.getNode(Kind, DL, Lane, drovane_reinterpret(DAG, DL, Word, X));
}

} // namespace

// Handles extension from a single bit: bit 0 fills the whole result, so 3 gives all ones and 2
// gives 0. For wider fields the empty return value leaves the node as it is.
SDValue DrovaneTargetLowering::combineSignExtendInReg(SDNode *N, SelectionDAG &DAG) const
{
    EVT From = cast<VTSDNode>(N->getOperand(1))->getVT();
    if (From.getScalarType() != MVT::i1)
        return SDValue();
    return DAG.getNode(DrovaneISD::BIT_0_SPREAD, SDLoc(N), N->getValueType(0), N->getOperand(0));
}

// Narrowing is sound because carries only move upwards: the low bits of a sum or product depend on
// the low bits of the operands alone. 0x100000005 + 3 cut to i32 is 8, and so is 5 + 3. An
// operation that moves high bits down, such as a right shift, could not join the opcode test.
SDValue DrovaneTargetLowering::combineTruncate(SDNode *N, SelectionDAG &DAG) const
{
    SDValue S = N->getOperand(0);
    EVT VT = N->getValueType(0);
    // With a second user the wide operation would have to stay, and the narrow one would be extra
    // work.
    if ((S.getOpcode() != ISD::ADD && S.getOpcode() != ISD::MUL) || !S.hasOneUse())
        return SDValue();
    if (S.getValueSizeInBits() <= 32 || VT.getSizeInBits() > 32)
        return SDValue();
    SDLoc DL(N);
    SDValue A = DAG.getNode(ISD::TRUNCATE, DL, VT, S.getOperand(0));
    SDValue B = DAG.getNode(ISD::TRUNCATE, DL, VT, S.getOperand(1));
    return DAG.getNode(S.getOpcode(), DL, VT, A, B);
}

// Matches (x >> C) & Mask where the field is exactly one upper byte or the upper half of x. With x
// = 0x11223344, (x >> 16) & 0xFF takes table index 16 / 8 - 1 = 1, LANE_2, and yields 0x22. The
// mask is looked for in operand 1, where LLVM puts the constant of a commutative node.
SDValue DrovaneTargetLowering::combineAndLane(SDNode *N, SelectionDAG &DAG) const
{
    const auto *M = dyn_cast<ConstantSDNode>(N->getOperand(1));
    if (M == nullptr || N->getValueType(0).isVector())
        return SDValue();
    const uint64_t Mask = M->getZExtValue();
    if (Mask != 0xFF && Mask != 0xFFFF)
        return SDValue();
    SDValue S = N->getOperand(0);
    const uint64_t C = pRightShiftOf32(S);
    unsigned Kind = 0;
    if (Mask == 0xFF && (C == 8 || C == 16 || C == 24)) {
        static const unsigned ByteLanes[3] = {DrovaneISD::LANE_1, DrovaneISD::LANE_2, DrovaneISD::LANE_3};
        Kind = ByteLanes[C / 8 - 1];
    } else if (Mask == 0xFFFF && C == 16) {
        Kind = DrovaneISD::HALF_1;
    }
    // Kind is still 0 for a field that straddles lanes, such as a shift by 8 under 0xFFFF, and for
    // the lowest byte or half, where C is 0.
    if (Kind == 0)
        return SDValue();
    SDLoc DL(N);
    SDValue Lane = pLane(DAG, DL, Kind, Mask == 0xFF ? MVT::i8 : MVT::i16, S.getOperand(0));
    return DAG.getNode(ISD::ZERO_EXTEND, DL, N->getValueType(0), Lane);
}

// With no mask, only a shift that leaves a single lane qualifies: 24 leaves the top byte and 16
// the top half, while 8 would leave three bytes.
SDValue DrovaneTargetLowering::combineShiftLane(SDNode *N, SelectionDAG &DAG) const
{
    const uint64_t C = pRightShiftOf32(SDValue(N, 0));
    if (C != 24 && C != 16)
        return SDValue();
    SDLoc DL(N);
    SDValue Lane = C == 24 ? pLane(DAG, DL, DrovaneISD::LANE_3, MVT::i8, N->getOperand(0))
                           : pLane(DAG, DL, DrovaneISD::HALF_1, MVT::i16, N->getOperand(0));
    // The extension must reproduce the bits the shift brought in: 0x80000000 shifted right by 24
    // is 0xFFFFFF80 when arithmetic and 0x80 when logical.
    const unsigned Ext = N->getOpcode() == ISD::SRA ? ISD::SIGN_EXTEND : ISD::ZERO_EXTEND;
    return DAG.getNode(Ext, DL, N->getValueType(0), Lane);
}

// The halves need nothing from each other because a bitwise operation has no carry. N's own opcode
// is reused for them, so the caller must pass bitwise nodes only. The new logic nodes are 32 bits
// wide and fail the size test, so the combine does not run on its own output.
SDValue DrovaneTargetLowering::combineLogic64(SDNode *N, SelectionDAG &DAG) const
{
    EVT VT = N->getValueType(0);
    if (!VT.isInteger() || VT.getSizeInBits() != 64)
        return SDValue();
    SDLoc DL(N);
    const unsigned Index[2] = {Drovane::subreg_0, Drovane::subreg_1};
    SDValue Result = DAG.getUNDEF(VT);
    for (unsigned Half = 0; Half != 2; ++Half) {
        SDValue Ops[2];
        for (unsigned I = 0; I != 2; ++I) {
            SDValue Op = N->getOperand(I);
            // A constant's halves are constants.
            if (const auto *C = dyn_cast<ConstantSDNode>(Op))
                Ops[I] = DAG.getConstant(C->getAPIntValue().extractBits(32, 32 * Half), DL, MVT::i32);
            else
                Ops[I] = DAG.getNode(DrovaneISD::EXTRACT_SUBREG, DL, MVT::i32, Op,
                                     DAG.getTargetConstant(Index[Half], DL, MVT::i32));
        }
        // Cutting constants pays off here: x & 0xFFFFFFFF becomes x & all ones in the low half and
        // x & 0 in the high half, which can fold away.
        SDValue Word = DAG.getNode(N->getOpcode(), DL, MVT::i32, Ops[0], Ops[1]);
        Result = DAG.getNode(DrovaneISD::INSERT_SUBREG32, DL, VT, Result, Word,
                             DAG.getTargetConstant(Index[Half], DL, MVT::i32));
    }
    return Result;
}

SDValue DrovaneTargetLowering::combineHalfToFloat(SDNode *N, SelectionDAG &DAG) const
{
    SDValue V = N->getOperand(0);
    if (N->getValueType(0) != MVT::f32 || V.getValueType() != MVT::f16)
        return SDValue();
    SDLoc DL(N);
    // The MOD nodes name the half they read, so the lane node in between is dropped and its source
    // used directly.
    if (V.getOpcode() == DrovaneISD::HALF_1)
        return DAG.getNode(DrovaneISD::MOD_H1, DL, MVT::f32, V.getOperand(0));
    if (V.getOpcode() == DrovaneISD::LANE_0)
        return DAG.getNode(DrovaneISD::MOD_H0, DL, MVT::f32, V.getOperand(0));
    return DAG.getNode(DrovaneISD::MOD_H0, DL, MVT::f32, V);
}

// Out is set only when the result is true; on false the caller must not read it.
bool DrovaneTargetLowering::combineLaneNodes(SDNode *N, SelectionDAG &DAG, SDValue &Out) const
{
    const unsigned Kind = N->getOpcode();
    const EVT T = N->getValueType(0);
    const SDLoc DL(N);
    const SDValue X = N->getOperand(0);
    const unsigned XKind = X.getOpcode();
    auto High = [&](SDValue Y) { return DAG.getNode(DrovaneISD::HALF_1, DL, T, Y); };
    auto Pack = [&](SDValue Y) { return lanePack(DAG, DL, T, Y); };

    // The table below rests on three meanings: LANE_0 puts the low half in both lanes, HALF_1 the
    // high half in both, and LANES exchanges them. For Y = (lo, hi), HALF_1 over LANES reads the
    // upper lane of (hi, lo), which is lo, hence Pack(Y).
    const bool XIsLane = XKind == DrovaneISD::LANE_0 || XKind == DrovaneISD::LANES || XKind == DrovaneISD::HALF_1;
    if (XIsLane) {
        SDValue Y = X.getOperand(0);
        if (Kind == DrovaneISD::LANE_0)
            Out = XKind == DrovaneISD::LANE_0 ? Pack(Y) : High(Y);
        else if (Kind == DrovaneISD::LANES)
            // The exchange undoes itself; Y keeps N's type.
            Out = XKind == DrovaneISD::LANE_0  ? Pack(Y)
                  : XKind == DrovaneISD::LANES ? reinterpretAs(DAG, DL, T, Y)
                                               : High(Y);
        else
            Out = XKind == DrovaneISD::HALF_1 ? High(Y) : Pack(Y);
        return true;
    }
    if (XKind == ISD::BUILD_VECTOR && X.getNumOperands() == 2) {
        SDValue A = X.getOperand(0), B = X.getOperand(1);
        if (Kind == DrovaneISD::LANE_0) {
            Out = Pack(A);
            return true;
        }
        if (Kind == DrovaneISD::HALF_1) {
            Out = Pack(B);
            return true;
        }
        // The exchange as a vector of N's type, when its elements are a's.
        if (T.isVector() && T.getVectorNumElements() == 2 && T.getVectorElementType() == A.getValueType()) {
            Out = DAG.getBuildVector(T, DL, {B, A});
            return true;
        }
    }
    if (T.isVector())
        return false;
    // A scalar result holds just the low half, so the copy in the other lane is not needed and a
    // plain reinterpretation will do.
    if (Kind == DrovaneISD::LANE_0 && XKind == DrovaneISD::REINTERPRET) {
        Out = reinterpretAs(DAG, DL, T, X.getOperand(0));
        return true;
    }
    // A scalar and a vector lane operation on the same value share one node.
    for (SDNode *U : X->uses())
        if (U != N && U->getOpcode() == Kind && U->getOperand(0) == X && U->getValueType(0).isVector()) {
            // The sharing goes one way: a vector result also contains the scalar's half, but a
            // scalar result could not serve the vector user.
            Out = DAG.getNode(DrovaneISD::REINTERPRET, DL, T, SDValue(U, 0));
            return true;
        }
    return false;
}
