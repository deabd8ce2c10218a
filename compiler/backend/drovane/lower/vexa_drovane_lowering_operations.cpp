// The operation lowering's dispatch and the lowerings of its own: the
// subtractions and negations, the vector builders and splitters over the
// register pieces, the per-piece evaluation of wide vector operations and
// the dynamic stack allocation.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_slices.h"
#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"
#include "compiler/backend/drovane/lower/vexa_drovane_frame_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_routines.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_varargs.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/IR/LLVMContext.h>

using namespace llvm;

namespace {

// A scalar integer compare of fewer than 32 bits, as a word compare of
// both sides widened the way the condition reads them: the compare
// patterns are the word's, and a narrow compare left to them fails
// selection. SETCC stays Custom at the narrow type, so LLVM does not narrow
// the word compare again after legalisation.
SDValue pWidenNarrowSetCC(SDValue Op, SelectionDAG &DAG)
{
    SDLoc DL(Op);
    EVT NarrowVT = Op.getOperand(0).getValueType();
    ISD::CondCode CC = cast<CondCodeSDNode>(Op.getOperand(2))->get();
    bool Signed = ISD::isSignedIntSetCC(CC);
    auto Widen = [&](SDValue V) {
        SDValue Wide = DAG.getNode(ISD::ANY_EXTEND, DL, MVT::i32, V);
        return Signed ? DAG.getNode(ISD::SIGN_EXTEND_INREG, DL, MVT::i32, Wide, DAG.getValueType(NarrowVT))
                      : DAG.getZeroExtendInReg(Wide, DL, NarrowVT);
    };
    SDValue Compare = DAG.getSetCC(DL, MVT::i32, Widen(Op.getOperand(0)), Widen(Op.getOperand(1)), CC);
    return DAG.getZExtOrTrunc(Compare, DL, Op.getValueType());
}

bool pNarrowScalarIntSetCC(SDValue Op)
{
    EVT VT = Op.getOperand(0).getValueType();
    return !Op.getValueType().isVector() && VT.isScalarInteger() && VT.getSizeInBits() < 32;
}

// The node as it is, for the patterns, where no lowering applies: a
// compare or select left to LLVM expands into the other without end.
SDValue pKeptForPatterns(SDValue Op)
{
    return Op.getValueType().isVector() ? SDValue() : Op;
}

bool pIsZeroConstant(SDValue V)
{
    const auto *C = dyn_cast<ConstantSDNode>(V);
    return C != nullptr && C->isZero();
}

// Unary Opc on X of type VT, piece by piece when VT is a vector wider than
// a register.
SDValue pPerPieceUnary(SelectionDAG &DAG, const SDLoc &DL, unsigned Opc, EVT VT, SDValue X)
{
    const SDNodeFlags Flags = X->getFlags();
    if (!drovane_is_wide_vector(VT))
        return DAG.getNode(Opc, DL, VT, X, Flags);
    SmallVector<SDValue, 8> Pieces;
    drovane_split_pieces(DAG, DL, Pieces, X);
    for (SDValue &P : Pieces)
        P = DAG.getNode(Opc, DL, P.getValueType(), P, Flags);
    return drovane_join_pieces(DAG, DL, Pieces, VT.getVectorNumElements());
}

SDValue pElement(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue V, unsigned I)
{
    return DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, VT, V, DAG.getVectorIdxConstant(I, DL));
}

// A constant index operand, or false.
bool pConstantIndex(SDValue V, uint64_t &Index)
{
    const auto *C = dyn_cast<ConstantSDNode>(V);
    if (C == nullptr)
        return false;
    Index = C->getZExtValue();
    return true;
}

} // namespace

SDValue DrovaneTargetLowering::LowerOperation(SDValue Op, SelectionDAG &DAG) const
{
    SDNode *N = Op.getNode();
    const unsigned R = Op.getResNo();
    switch (Op.getOpcode()) {
    case ISD::INTRINSIC_WO_CHAIN:
        return lowerIntrinsicWOChain(N, R, DAG);
    case ISD::INTRINSIC_W_CHAIN:
    case ISD::INTRINSIC_VOID:
        return lowerIntrinsicWithChain(N, R, DAG);
    case ISD::ADD:
    case ISD::MUL:
    case ISD::SADDSAT:
    case ISD::UADDSAT:
    case ISD::FADD:
    case ISD::FMUL:
    case ISD::FMA:
    case ISD::OR:
    case ISD::XOR:
    case ISD::SHL:
    case ISD::SRA:
    case ISD::SRL:
    case ISD::SIGN_EXTEND_INREG:
    case ISD::FP_ROUND:
    case ISD::FCEIL:
    case ISD::FTRUNC:
    case ISD::FRINT:
    case ISD::FROUNDEVEN:
    case ISD::FNEARBYINT:
    case ISD::FROUND:
    case ISD::FFLOOR:
        return lowerPerPiece(Op, DAG);
    case ISD::SUB:
    case ISD::SSUBSAT:
    case ISD::USUBSAT:
    case ISD::FSUB:
        return lowerSubtraction(Op, DAG);
    case ISD::BUILD_VECTOR:
        return lowerBuildVector(Op, DAG);
    case ISD::INSERT_VECTOR_ELT:
        return lowerInsertVectorElt(Op, DAG);
    case ISD::EXTRACT_VECTOR_ELT:
        return lowerExtractVectorElt(N, R, DAG);
    case ISD::CONCAT_VECTORS:
        return lowerConcatVectors(Op, DAG);
    case ISD::EXTRACT_SUBVECTOR:
        return lowerExtractSubvector(Op, DAG);
    case ISD::VECTOR_SHUFFLE:
        return SDValue();
    case ISD::SCALAR_TO_VECTOR:
        return lowerScalarToVector(N, R, DAG);
    case ISD::MULHU:
    case ISD::MULHS:
        return lowerMulHi(N, R, DAG);
    case ISD::AND:
        // The selector has no zero extension from 8 or 16 bits yet, so only
        // the 64-bit mask of the low word is rewritten; word masks stay.
        if (Op.getValueType() == MVT::i64)
            if (SDValue L = lowerAnd(N, R, DAG))
                return L;
        // Three 16-bit lanes: the pair's logic row and the single's.
        if (drovane_is_three_halves(Op.getValueType()))
            return lowerPerPiece(Op, DAG);
        return pKeptForPatterns(Op);
    case ISD::CTPOP:
        return lowerCtpop(N, R, DAG);
    case ISD::BITREVERSE:
        return lowerBitreverse(N, R, DAG);
    case ISD::SELECT:
        if (SDValue L = lowerSelect(N, R, DAG))
            return L;
        return pKeptForPatterns(Op);
    case ISD::VSELECT:
        return lowerVSelect(N, R, DAG);
    case ISD::SETCC:
        if (SDValue L = lowerSetCC(N, R, DAG))
            return L;
        if (pNarrowScalarIntSetCC(Op))
            return pWidenNarrowSetCC(Op, DAG);
        return pKeptForPatterns(Op);
    case ISD::TRUNCATE:
        if (SDValue L = lowerTruncate(N, R, DAG))
            return L;
        return pKeptForPatterns(Op);
    case ISD::BITCAST:
        return lowerBitcast(N, R, DAG);
    case ISD::ADDRSPACECAST:
        return lowerAddrSpaceCast(N, R, DAG);
    case ISD::FNEG:
        return pPerPieceUnary(DAG, SDLoc(N), DrovaneISD::NEG, Op.getValueType(), N->getOperand(0));
    case ISD::FABS:
        return lowerFAbs(N, R, DAG);
    case ISD::LOAD:
        return lowerExtLoad(N, R, DAG);
    case ISD::DYNAMIC_STACKALLOC:
        return lowerDynamicStackAlloc(Op, DAG);
    case ISD::VAARG:
        return drovane_lower_vaarg(N, DAG, *this);
    case ISD::VACOPY:
        return drovane_lower_vacopy(N, DAG, *this);
    case ISD::VAEND:
        return drovane_lower_vaend(N);
    case ISD::VASTART:
        return drovane_lower_vastart(N, DAG, *this);
    case ISD::SINT_TO_FP:
    case ISD::UINT_TO_FP:
        return lowerIntToFloat(N, R, DAG);
    case ISD::FP_TO_SINT:
    case ISD::FP_TO_UINT:
        return lowerFloatToInt(N, R, DAG);
    case ISD::ATOMIC_FENCE:
        return lowerAtomicFence(N, R, DAG);
    case ISD::ATOMIC_LOAD_SUB:
        return lowerAtomicLoadSub(N, R, DAG);
    default:
        return SDValue();
    }
}

SDValue DrovaneTargetLowering::lowerPerPiece(SDValue Op, SelectionDAG &DAG) const
{
    SDNode *N = Op.getNode();
    const EVT VT = N->getValueType(0);
    if (!VT.isVector())
        return SDValue();
    LLVMContext &Ctx = *DAG.getContext();
    const SDLoc DL(N);
    const unsigned Count = VT.getVectorNumElements();
    const unsigned K = drovane_lanes_per_word(VT);
    const EVT PieceVT = drovane_piece_type(Ctx, VT);
    // The operands of the piece that starts at element First, Width
    // elements wide (one element gives the element itself).
    auto OperandsAt = [&](unsigned First, unsigned Width) {
        SmallVector<SDValue, 4> Ops;
        for (const SDValue &O : N->op_values()) {
            const EVT OT = O.getValueType();
            if (const auto *T = dyn_cast<VTSDNode>(O)) {
                // The type operand of an in-register extension follows the
                // piece's shape.
                const EVT From = T->getVT();
                Ops.push_back(From.isVector()
                                  ? DAG.getValueType(Width == 1
                                                         ? From.getVectorElementType()
                                                         : EVT::getVectorVT(Ctx, From.getVectorElementType(), Width))
                                  : O);
            } else if (!OT.isVector()) {
                Ops.push_back(O);
            } else if (Width == 1) {
                Ops.push_back(pElement(DAG, DL, OT.getVectorElementType(), O, First));
            } else {
                Ops.push_back(DAG.getNode(ISD::EXTRACT_SUBVECTOR, DL,
                                          EVT::getVectorVT(Ctx, OT.getVectorElementType(), Width), O,
                                          DAG.getVectorIdxConstant(First, DL)));
            }
        }
        return Ops;
    };
    // A vector compare's lanes are 0 or -1; one compared as a scalar is 0
    // or 1 and is spread to all its bits.
    auto Rebuild = [&](EVT T, const SmallVector<SDValue, 4> &Ops) {
        SDValue R = rebuildWithType(N, T, Ops, DAG);
        if (N->getOpcode() != ISD::SETCC || T.isVector())
            return R;
        return DAG.getSelect(DL, T, R, DAG.getAllOnesConstant(DL, T), DAG.getConstant(0, DL, T));
    };
    SDValue Result = DAG.getUNDEF(VT);
    for (unsigned I = 0, E = Count / K; I != E; ++I) {
        SDValue Piece = Rebuild(PieceVT, OperandsAt(I * K, K));
        Result = drovane_set_piece(DAG, DL, Result, Piece, I);
    }
    // The element of a three-element 16-bit vector past the whole pieces is
    // computed alone and sits low in the second piece.
    if (drovane_is_three_halves(VT)) {
        const EVT Elt = VT.getVectorElementType();
        SDValue Last = Rebuild(Elt, OperandsAt(2, 1));
        SDValue Piece = DAG.getBuildVector(PieceVT, DL, {Last, DAG.getUNDEF(Elt)});
        Result = drovane_set_piece(DAG, DL, Result, Piece, 1);
    }
    return Result;
}

SDValue DrovaneTargetLowering::lowerSubtraction(SDValue Op, SelectionDAG &DAG) const
{
    SDNode *N = Op.getNode();
    const EVT VT = Op.getValueType();
    const SDLoc DL(N);
    SDValue A = N->getOperand(0), B = N->getOperand(1);
    if (VT.isFloatingPoint())
        return DAG.getNode(ISD::FADD, DL, VT, A, pPerPieceUnary(DAG, DL, DrovaneISD::NEG, VT, B), N->getFlags());
    // Only a plain subtraction from zero is a negation: a saturating one
    // clamps (unsigned 0 - x is 0, signed 0 - INT_MIN is INT_MAX).
    if (Op.getOpcode() == ISD::SUB && pIsZeroConstant(A))
        return pPerPieceUnary(DAG, DL, DrovaneISD::NEG, VT, B);
    // No register pair subtracts vectors: a wide one goes piece by piece.
    if (drovane_is_wide_vector(VT))
        return lowerPerPiece(Op, DAG);
    return Op;
}

SDValue DrovaneTargetLowering::lowerBuildVector(SDValue Op, SelectionDAG &DAG) const
{
    SDNode *N = Op.getNode();
    const EVT VT = Op.getValueType();
    if (!drovane_is_wide_vector(VT))
        return Op;
    const SDLoc DL(N);
    const unsigned Count = VT.getVectorNumElements();
    const unsigned K = drovane_lanes_per_word(VT);
    const EVT PieceVT = drovane_piece_type(*DAG.getContext(), VT);
    SmallVector<SDValue, 8> Pieces;
    for (unsigned First = 0; First < Count; First += K) {
        if (K == 1) {
            Pieces.push_back(N->getOperand(First));
            continue;
        }
        // The second piece of a three-element 16-bit vector has no operand
        // for its high element.
        SmallVector<SDValue, 4> Elements;
        for (unsigned J = 0; J != K; ++J)
            Elements.push_back(First + J < Count ? N->getOperand(First + J)
                                                 : DAG.getUNDEF(N->getOperand(0).getValueType()));
        Pieces.push_back(DAG.getNode(ISD::BUILD_VECTOR, DL, PieceVT, Elements));
    }
    return drovane_join_pieces(DAG, DL, Pieces, Count);
}

SDValue DrovaneTargetLowering::lowerInsertVectorElt(SDValue Op, SelectionDAG &DAG) const
{
    SDNode *N = Op.getNode();
    uint64_t C = 0;
    if (!pConstantIndex(N->getOperand(2), C))
        return SDValue();
    const EVT VT = Op.getValueType();
    const unsigned Count = VT.getVectorNumElements();
    // An insertion past the last element gives no defined vector.
    if (C >= Count)
        return DAG.getUNDEF(VT);
    const SDLoc DL(N);
    SDValue V = N->getOperand(0), E = N->getOperand(1);
    const unsigned K = drovane_lanes_per_word(VT);
    if (K == 1)
        return drovane_set_piece(DAG, DL, V, E, unsigned(C));
    SmallVector<SDValue, 8> Pieces;
    drovane_split_pieces(DAG, DL, Pieces, V);
    SDValue &Piece = Pieces[C / K];
    const EVT PieceVT = Piece.getValueType();
    SmallVector<SDValue, 4> Elements;
    for (unsigned J = 0; J != K; ++J)
        Elements.push_back(J == C % K ? E : pElement(DAG, DL, E.getValueType(), Piece, J));
    Piece = DAG.getNode(ISD::BUILD_VECTOR, DL, PieceVT, Elements);
    return drovane_join_pieces(DAG, DL, Pieces, Count);
}

SDValue DrovaneTargetLowering::lowerConcatVectors(SDValue Op, SelectionDAG &DAG) const
{
    SDNode *N = Op.getNode();
    const SDLoc DL(N);
    SmallVector<SDValue, 8> Pieces;
    if (N->getOperand(0).getValueType() == MVT::v2i8) {
        // Two byte pairs make one four-byte piece.
        for (unsigned I = 0; I + 1 < N->getNumOperands(); I += 2) {
            SDValue Low = DAG.getNode(DrovaneISD::REINTERPRET, DL, MVT::i16, N->getOperand(I));
            SDValue High = DAG.getNode(DrovaneISD::REINTERPRET, DL, MVT::i16, N->getOperand(I + 1));
            Pieces.push_back(
                DAG.getNode(DrovaneISD::REINTERPRET, DL, MVT::v4i8, DAG.getBuildVector(MVT::v2i16, DL, {Low, High})));
        }
    } else {
        for (const SDValue &O : N->op_values())
            drovane_split_pieces(DAG, DL, Pieces, O, true);
    }
    return drovane_join_pieces(DAG, DL, Pieces, Op.getValueType().getVectorNumElements());
}

SDValue DrovaneTargetLowering::lowerExtractSubvector(SDValue Op, SelectionDAG &DAG) const
{
    SDNode *N = Op.getNode();
    uint64_t C = 0;
    if (!pConstantIndex(N->getOperand(1), C))
        return SDValue();
    const SDLoc DL(N);
    const EVT VT = Op.getValueType();
    SDValue S = N->getOperand(0);
    const EVT SVT = S.getValueType();
    const unsigned Count = VT.getVectorNumElements();
    const unsigned K = drovane_lanes_per_word(SVT);
    if (C % K != 0) {
        SmallVector<SDValue, 8> Elements;
        for (unsigned I = 0; I != Count; ++I)
            Elements.push_back(pElement(DAG, DL, VT.getVectorElementType(), S, unsigned(C) + I));
        return DAG.getBuildVector(VT, DL, Elements);
    }
    const EVT PieceVT = drovane_piece_type(*DAG.getContext(), SVT);
    const unsigned Taken = drovane_is_three_halves(VT) ? 2 : std::max(1u, Count / K);
    SmallVector<SDValue, 8> Pieces;
    for (unsigned I = 0; I != Taken; ++I)
        Pieces.push_back(drovane_get_piece(DAG, DL, PieceVT, S, unsigned(C / K) + I));
    // A single piece of the result's own type is the result.
    if (Pieces.size() == 1)
        return drovane_reinterpret(DAG, DL, VT, Pieces[0]);
    return drovane_join_pieces(DAG, DL, Pieces, Count);
}

SDValue DrovaneTargetLowering::lowerDynamicStackAlloc(SDValue Op, SelectionDAG &DAG) const
{
    SDNode *N = Op.getNode();
    MachineFunction &MF = DAG.getMachineFunction();
    const SDLoc DL(N);
    const EVT VT = N->getValueType(0);
    SDValue Chain = N->getOperand(0), Size = N->getOperand(1);
    const uint32_t Kind = drovane_function_info(MF).getFunctionKind();
    if (Kind != 7 && Kind != 11) {
        // The compile fails with the message; the context's handler decides
        // what that means for the process.
        DAG.getContext()->emitError("DYNAMIC_STACKALLOC not supported for this type of MachineFunction");
        return DAG.getMergeValues({DAG.getUNDEF(VT), Chain}, DL);
    }
    const Register SP = getStackPointerRegisterToSaveRestore();
    const MVT SPVT = Drovane::GPRegsRegClass.contains(SP) ? MVT::i32 : MVT::i64;
    const TargetFrameLowering &TFL = *ST.getFrameLowering();
    const bool Down = TFL.getStackGrowthDirection() == TargetFrameLowering::StackGrowsDown;
    const uint64_t A = cast<ConstantSDNode>(N->getOperand(2))->getZExtValue();

    Chain = DAG.getCALLSEQ_START(Chain, 0, 0, DL);
    SDValue Old = DAG.getCopyFromReg(Chain, DL, SP, SPVT);
    Chain = Old.getValue(1);
    if (VT != SPVT)
        Old = DAG.getNode(ISD::SIGN_EXTEND, DL, VT, Old);
    const bool Realign = A > TFL.getStackAlign().value();
    if (Realign && !Down) {
        Old = DAG.getNode(ISD::ADD, DL, VT, Old, DAG.getConstant(A - 1, DL, VT));
        Old = DAG.getNode(ISD::AND, DL, VT, Old, DAG.getConstant(-int64_t(A), DL, VT));
    }
    SDValue New = DAG.getNode(Down ? ISD::SUB : ISD::ADD, DL, VT, Old, Size);
    // Growing down, the block starts at the new stack pointer: aligning the
    // old one first would leave it aligned only when the size is a multiple
    // of A (LLVM rounds the size to the stack alignment alone).
    if (Realign && Down)
        New = DAG.getNode(ISD::AND, DL, VT, New, DAG.getConstant(-int64_t(A), DL, VT));
    SDValue Address = Down ? New : Old;
    if (VT != SPVT)
        New = drovane_reinterpret(DAG, DL, SPVT, New);
    Chain = DAG.getCopyToReg(Chain, DL, SP, New);
    Chain = DAG.getCALLSEQ_END(Chain, DAG.getIntPtrConstant(0, DL, true), DAG.getIntPtrConstant(0, DL, true), SDValue(),
                               DL);
    return DAG.getMergeValues({Address, Chain}, DL);
}
