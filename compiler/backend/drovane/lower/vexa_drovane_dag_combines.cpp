#include "compiler/backend/drovane/lower/vexa_drovane_dag_combines.h"

#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/Support/KnownBits.h>
#include <llvm/Target/TargetIntrinsicInfo.h>

#include <cmath>
#include <string>

using namespace llvm;

namespace {

constexpr unsigned PackedHalfRound = 1568;

// i1 or a vector of two to four i1.
bool isBoolType(EVT VT)
{
    if (VT.getScalarType() != MVT::i1)
        return false;
    return !VT.isVector() ||
           (VT.isFixedLengthVector() && VT.getVectorNumElements() >= 2 && VT.getVectorNumElements() <= 4);
}

// Replaces N only with something else, so that a combine never hands N
// back as its own replacement.
bool produce(SDNode *N, SDValue V, SDValue &Out)
{
    if (!V || V.getNode() == N)
        return false;
    Out = V;
    return true;
}

bool constantIndex(SDValue V, uint64_t &Index)
{
    const auto *C = dyn_cast<ConstantSDNode>(V);
    if (!C)
        return false;
    Index = C->getZExtValue();
    return true;
}

// The condition of a select or branch: a truncated boolean mask or the
// all-lanes test of a two-lane compare; Widen brings the stripped value to
// the integer type of Width bits (0: of its own width), and a stripped
// value wider than MaxWidth does not serve.
bool conditionOf(SelectionDAG &DAG, SDValue Cond, unsigned Width, unsigned MaxWidth, SDValue &V)
{
    if (Cond.getOpcode() == ISD::TRUNCATE) {
        SDValue S = drovane_strip_truncates(Cond);
        EVT SVT = S.getValueType();
        if (SVT.isVector() || SVT.getSizeInBits() > MaxWidth)
            return false;
        unsigned W = Width ? std::max(Width, unsigned(SVT.getSizeInBits())) : unsigned(SVT.getSizeInBits());
        EVT IntVT = EVT::getIntegerVT(*DAG.getContext(), W);
        if (drovane_classify_bool(DAG, S) == 0)
            return false;
        V = DAG.getBoolExtOrTrunc(S, SDLoc(Cond), IntVT, SVT);
        return true;
    }
    return Cond.getOpcode() == ISD::AND && drovane_match_two_lane_all(DAG, Cond.getNode(), V);
}

// A ConstantFP, TargetConstantFP or splat of one FP constant.
const ConstantFPSDNode *fpConstant(SDValue V)
{
    if (const auto *C = dyn_cast<ConstantFPSDNode>(V))
        return C;
    if (const auto *B = dyn_cast<BuildVectorSDNode>(V))
        return B->getConstantFPSplatNode();
    return nullptr;
}

// The constant's value compared with D: -1, 0 or 1, or 2 when unordered.
int compareConstant(const ConstantFPSDNode *C, double D)
{
    APFloat Bound(D);
    bool Lost = false;
    Bound.convert(C->getValueAPF().getSemantics(), APFloat::rmNearestTiesToEven, &Lost);
    switch (C->getValueAPF().compare(Bound)) {
    case APFloat::cmpLessThan:
        return -1;
    case APFloat::cmpEqual:
        return 0;
    case APFloat::cmpGreaterThan:
        return 1;
    default:
        return 2;
    }
}

bool isConstant(SDValue V, double D)
{
    const ConstantFPSDNode *C = fpConstant(V);
    return C && compareConstant(C, D) == 0 && C->getValueAPF().isNegative() == std::signbit(D);
}

// a of 309(a) or of FMAXNUM(a, +0.0); empty otherwise.
SDValue nonNegativeOf(SDValue X)
{
    if (X.getOpcode() == DrovaneISD::CLAMP_0_INF)
        return X.getOperand(0);
    if (X.getOpcode() == ISD::FMAXNUM && isConstant(X.getOperand(1), 0.0))
        return X.getOperand(0);
    return SDValue();
}

} // namespace

unsigned drovane_classify_bool(SelectionDAG &DAG, SDValue V)
{
    unsigned Width = V.getScalarValueSizeInBits();
    if (DAG.ComputeNumSignBits(V) == Width)
        return 2;
    if (DAG.computeKnownBits(V).countMinLeadingZeros() >= Width - 1)
        return 1;
    return 0;
}

bool drovane_match_two_lane_all(SelectionDAG &DAG, SDNode *N, SDValue &Cond)
{
    if (N->getValueType(0) != MVT::i1 || N->getNumOperands() != 2)
        return false;
    SDValue A = N->getOperand(0), B = N->getOperand(1);
    if (A.getOpcode() != ISD::EXTRACT_VECTOR_ELT || B.getOpcode() != ISD::EXTRACT_VECTOR_ELT)
        return false;
    SDValue S = A.getOperand(0);
    uint64_t IA, IB;
    if (S != B.getOperand(0) || S.getOpcode() != ISD::SETCC || !constantIndex(A.getOperand(1), IA) ||
        !constantIndex(B.getOperand(1), IB) || !((IA == 0 && IB == 1) || (IA == 1 && IB == 0)))
        return false;
    EVT OpVT = S.getOperand(0).getValueType();
    EVT SVT = S.getValueType();
    if (OpVT.getScalarSizeInBits() != 16 || !SVT.isFixedLengthVector() || SVT.getVectorNumElements() != 2)
        return false;
    SDLoc DL(N);
    ISD::CondCode Inverse = ISD::getSetCCInverse(cast<CondCodeSDNode>(S.getOperand(2))->get(), OpVT);
    SDValue Either = DAG.getSetCC(DL, MVT::v2i16, S.getOperand(0), S.getOperand(1), Inverse);
    Cond = DAG.getSetCC(DL, MVT::i32, DAG.getNode(ISD::BITCAST, DL, MVT::i32, Either), DAG.getConstant(0, DL, MVT::i32),
                        ISD::SETEQ);
    return true;
}

bool drovane_combine_bool_logic(SelectionDAG &DAG, SDNode *N, SDValue &Out)
{
    EVT VT = N->getValueType(0);
    if (!isBoolType(VT))
        return false;
    unsigned Opcode = N->getOpcode();
    SDLoc DL(N);
    SDValue X = drovane_strip_truncates(N->getOperand(0)), Y = drovane_strip_truncates(N->getOperand(1));
    EVT XT = X.getValueType(), YT = Y.getValueType();
    if (XT == YT && XT.getScalarSizeInBits() > VT.getScalarSizeInBits())
        return produce(N, DAG.getNode(ISD::TRUNCATE, DL, VT, DAG.getNode(Opcode, DL, XT, X, Y)), Out);
    MVT T;
    if (drovane_bool_rebuild_type(X.getNode(), X.getResNo(), T) && EVT(T) == YT) {
        SDValue Rebuilt = drovane_rebuild_bool(DAG, X.getNode(), X.getResNo(), T);
        return produce(N, DAG.getNode(ISD::TRUNCATE, DL, VT, DAG.getNode(Opcode, DL, YT, Rebuilt, Y)), Out);
    }
    if (drovane_bool_rebuild_type(Y.getNode(), Y.getResNo(), T) && EVT(T) == XT) {
        SDValue Rebuilt = drovane_rebuild_bool(DAG, Y.getNode(), Y.getResNo(), T);
        return produce(N, DAG.getNode(ISD::TRUNCATE, DL, VT, DAG.getNode(Opcode, DL, XT, X, Rebuilt)), Out);
    }
    return false;
}

bool drovane_combine_bool_extract(SelectionDAG &DAG, SDNode *N, SDValue &Out)
{
    SDValue Vec = N->getOperand(0);
    if (N->getValueType(0) != MVT::i1 || Vec.getOpcode() != ISD::TRUNCATE)
        return false;
    SDLoc DL(N);
    SDValue V = Vec.getOperand(0);
    SDValue Elt =
        DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, V.getValueType().getVectorElementType(), V, N->getOperand(1));
    return produce(N, DAG.getNode(ISD::TRUNCATE, DL, MVT::i1, Elt), Out);
}

bool drovane_combine_bool_setcc(SelectionDAG &DAG, SDNode *N, SDValue &Out)
{
    EVT VT = N->getValueType(0);
    unsigned Width = N->getOperand(0).getScalarValueSizeInBits();
    if (!isBoolType(VT) || Width > 32 || Width <= 1)
        return false;
    SDLoc DL(N);
    EVT MaskVT = drovane_same_shape(*DAG.getContext(), VT, MVT::getIntegerVT(Width));
    SDValue Mask =
        DAG.getNode(ISD::SETCC, DL, MaskVT, N->getOperand(0), N->getOperand(1), N->getOperand(2), N->getFlags());
    return produce(N, DAG.getNode(ISD::TRUNCATE, DL, VT, Mask), Out);
}

bool drovane_combine_brcond(SelectionDAG &DAG, SDNode *N, SDValue &Out)
{
    SDValue V;
    if (!conditionOf(DAG, N->getOperand(1), 32, 32, V))
        return false;
    return produce(N, DAG.getNode(ISD::BRCOND, SDLoc(N), MVT::Other, N->getOperand(0), V, N->getOperand(2)), Out);
}

bool drovane_combine_select(SelectionDAG &DAG, SDNode *N, SDValue &Out)
{
    EVT VT = N->getValueType(0);
    SDValue Cond = N->getOperand(0), V;
    if (VT.getScalarSizeInBits() > 64 || Cond.getValueType() != MVT::i1 || !conditionOf(DAG, Cond, 0, 64, V))
        return false;
    return produce(N, DAG.getNode(ISD::SELECT, SDLoc(N), VT, V, N->getOperand(1), N->getOperand(2)), Out);
}

bool drovane_combine_bool_to_fp(SelectionDAG &DAG, SDNode *N, SDValue &Out)
{
    EVT VT = N->getValueType(0);
    SDValue Op = N->getOperand(0);
    EVT OpVT = Op.getValueType();
    if ((VT != MVT::f16 && VT != MVT::f32 && VT != MVT::v2f16) || (OpVT != MVT::i1 && OpVT != MVT::v2i1) ||
        Op.getOpcode() != ISD::TRUNCATE)
        return false;
    SDValue V = drovane_strip_truncates(Op);
    EVT VVT = V.getValueType();
    unsigned Width = VVT.getScalarSizeInBits(), FPWidth = VT.getScalarSizeInBits();
    if (Width > 32 || Width > FPWidth)
        return false;
    unsigned B = drovane_classify_bool(DAG, V);
    bool Unsigned = N->getOpcode() == ISD::UINT_TO_FP;
    SDLoc DL(N);
    if (Unsigned && B == 2) {
        if (Width != FPWidth)
            return false;
        SDValue One = DAG.getConstant(FPWidth == 16 ? 0x3C00 : 0x3F800000, DL, VVT);
        return produce(N, DAG.getNode(ISD::BITCAST, DL, VT, DAG.getNode(ISD::AND, DL, VVT, V, One)), Out);
    }
    if ((!Unsigned && B == 2) || (Unsigned && B == 1))
        return produce(N, DAG.getNode(N->getOpcode(), DL, VT, V), Out);
    return false;
}

bool drovane_combine_splat_shuffle(SelectionDAG &DAG, SDNode *N, SDValue &Out)
{
    const auto *Shuffle = cast<ShuffleVectorSDNode>(N);
    SDValue Op0 = N->getOperand(0);
    // Two UNDEF operands would commute forever.
    if (Op0.isUndef() && !N->getOperand(1).isUndef())
        return produce(N, DAG.getCommutedVectorShuffle(*Shuffle), Out);
    if (!N->getOperand(1).isUndef() || Op0.getOpcode() != ISD::EXTRACT_SUBVECTOR)
        return false;
    ArrayRef<int> Mask = Shuffle->getMask();
    int M = Mask.empty() ? -1 : Mask[0];
    uint64_t C;
    // A lane past operand 0 reads the UNDEF operand, not V.
    if (M < 0 || unsigned(M) >= Op0.getValueType().getVectorNumElements() ||
        !llvm::all_of(Mask, [M](int E) { return E == M; }) || !constantIndex(Op0.getOperand(1), C))
        return false;
    SDLoc DL(N);
    EVT VT = N->getValueType(0);
    SDValue Elt = DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, VT.getVectorElementType(), Op0.getOperand(0),
                              DAG.getConstant(M + C, DL, MVT::i32));
    SmallVector<SDValue, 8> Ops(VT.getVectorNumElements(), Elt);
    return produce(N, DAG.getBuildVector(VT, DL, Ops), Out);
}

bool drovane_combine_fp_round_pair(SelectionDAG &DAG, SDNode *N, SDValue &Out)
{
    SDValue X = N->getOperand(0);
    if (N->getValueType(0) != MVT::f16 || X.getValueType() != MVT::f32)
        return false;
    for (SDNode *U : X->uses()) {
        uint64_t ID;
        if (U->getOpcode() == ISD::INTRINSIC_WO_CHAIN && U->getValueType(0) == MVT::v2f16 && U->getNumOperands() == 3 &&
            constantIndex(U->getOperand(0), ID) && drovane_intrinsic_number(unsigned(ID)) == PackedHalfRound &&
            U->getOperand(1) == X && U->getOperand(2) == X) {
            SDLoc DL(N);
            return produce(
                N, DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, MVT::f16, SDValue(U, 0), DAG.getConstant(0, DL, MVT::i32)),
                Out);
        }
    }
    return false;
}

bool drovane_combine_clamp_of_reinterpret(SelectionDAG &DAG, SDNode *N, SDValue &Out)
{
    unsigned Opcode = N->getOpcode();
    SDValue Op = N->getOperand(0);
    if ((Opcode != DrovaneISD::CLAMP_0_INF && Opcode != DrovaneISD::CLAMP_M1_1 && Opcode != DrovaneISD::CLAMP_0_1) ||
        Op.getOpcode() != DrovaneISD::REINTERPRET)
        return false;
    SDValue X = Op.getOperand(0);
    if (!X.getValueType().isFloatingPoint())
        return false;
    SDLoc DL(N);
    SDValue Clamped = DAG.getNode(Opcode, DL, X.getValueType(), X);
    return produce(N, drovane_reinterpret(DAG, DL, Op.getValueType(), Clamped), Out);
}

bool drovane_combine_min_max_clamp(SelectionDAG &DAG, SDNode *N, SDValue &Out)
{
    unsigned Opcode = N->getOpcode();
    if (Opcode != ISD::FMINNUM && Opcode != ISD::FMAXNUM)
        return false;
    EVT VT = N->getValueType(0);
    SDLoc DL(N);
    SDNodeFlags Flags = N->getFlags();
    SDValue X = N->getOperand(0), K = N->getOperand(1);
    if (Opcode == ISD::FMAXNUM) {
        if (isConstant(K, 0.0))
            return produce(N, DAG.getNode(DrovaneISD::CLAMP_0_INF, DL, VT, X, Flags), Out);
        return false;
    }
    const ConstantFPSDNode *KC = fpConstant(K);
    DrovaneClampContext C{DAG, DL, VT, Flags};
    bool Half = VT.getScalarType() == MVT::f16;
    if (SDValue A = nonNegativeOf(X)) {
        if (isConstant(K, 1.0))
            return produce(N, DAG.getNode(DrovaneISD::CLAMP_0_1, DL, VT, A, Flags), Out);
        // min(max(a, 0), K) is max(min(a, K), 0) only for K >= 0.
        if (!Half && !(KC && compareConstant(KC, 0.0) >= 0 && compareConstant(KC, 0.0) <= 1))
            return false;
        return produce(N, drovane_order_clamp_and_bound(C, ISD::FMINNUM, DrovaneISD::CLAMP_0_INF, A, K), Out);
    }
    if (X.getOpcode() != ISD::FMAXNUM)
        return false;
    SDValue A = X.getOperand(0), Low = X.getOperand(1);
    const ConstantFPSDNode *LowC = fpConstant(Low);
    if (!LowC)
        return false;
    if (isConstant(Low, -1.0)) {
        if (isConstant(K, 1.0))
            return produce(N, DAG.getNode(DrovaneISD::CLAMP_M1_1, DL, VT, A, Flags), Out);
        // min(max(a, -1), K) with K < 1; clamping after the min keeps the
        // value only for K >= -1.
        if (!KC || compareConstant(KC, 1.0) != -1 || (!Half && compareConstant(KC, -1.0) == -1))
            return false;
        return produce(N, drovane_order_clamp_and_bound(C, ISD::FMINNUM, DrovaneISD::CLAMP_M1_1, A, K), Out);
    }
    // min(max(a, k), 1) with -1 < k: max(clamp(a), k) keeps the value only
    // for k <= 1, so a larger k puts the clamp outermost.
    if (!isConstant(K, 1.0) || isConstant(Low, 0.0) || compareConstant(LowC, -1.0) != 1)
        return false;
    C.ClampOutermost = compareConstant(LowC, 1.0) == 1;
    return produce(N, drovane_order_clamp_and_bound(C, ISD::FMAXNUM, DrovaneISD::CLAMP_M1_1, A, Low), Out);
}

bool drovane_match_lane_build(SelectionDAG &DAG, SDNode *N, unsigned ResNo, SDValue &Out)
{
    if (N->getValueType(ResNo) != MVT::v4i8 || N->getNumOperands() != 4)
        return false;
    SDValue V;
    for (unsigned I = 0; I != 4; ++I) {
        SDValue E = N->getOperand(I);
        if (E.isUndef())
            continue;
        uint64_t Index;
        if (E.getOpcode() != ISD::EXTRACT_VECTOR_ELT || !constantIndex(E.getOperand(1), Index) || Index != I ||
            (V && E.getOperand(0) != V))
            return false;
        V = E.getOperand(0);
    }
    if (!V || V.getValueType().getSizeInBits() >= 32)
        return false;
    return produce(N, DAG.getNode(DrovaneISD::REINTERPRET, SDLoc(N), MVT::v4i8, V), Out);
}

SDValue drovane_combine_build_vector(SDNode *N, unsigned ResNo, SelectionDAG &DAG)
{
    EVT VT = N->getValueType(ResNo);
    SDLoc DL(N);
    SDValue Out;
    if (VT == MVT::v4i8 && N->getNumOperands() == 4) {
        auto laneOf = [N](unsigned I, unsigned Kind) {
            SDValue E = N->getOperand(I);
            return E.getOpcode() == Kind ? E.getOperand(0) : SDValue();
        };
        SDValue A = laneOf(0, DrovaneISD::REINTERPRET), D = laneOf(2, DrovaneISD::REINTERPRET);
        if (A && D && A.getValueType() == MVT::v2i8 && D.getValueType() == MVT::v2i8 &&
            laneOf(1, DrovaneISD::LANE_1) == A && laneOf(3, DrovaneISD::LANE_1) == D) {
            SDValue Pair = DAG.getBuildVector(
                MVT::v2i16, DL, {drovane_reinterpret(DAG, DL, MVT::i16, A), drovane_reinterpret(DAG, DL, MVT::i16, D)});
            return drovane_reinterpret(DAG, DL, MVT::v4i8, Pair);
        }
        return drovane_match_lane_build(DAG, N, ResNo, Out) ? Out : SDValue();
    }
    if (N->getNumOperands() != 2 || VT.getScalarSizeInBits() != 16)
        return SDValue();
    SDValue First = N->getOperand(0), Second = N->getOperand(1);
    if (VT == MVT::v2f16 && First == Second && First.getOpcode() == ISD::FP_ROUND &&
        First.getOperand(0).getValueType() == MVT::f32) {
        SDValue X = First.getOperand(0);
        std::string Name = "llvm.drovane." + std::to_string(PackedHalfRound);
        unsigned ID = DAG.getTarget().getIntrinsicInfo()->lookupName(Name.data(), unsigned(Name.size()));
        return DAG.getNode(ISD::INTRINSIC_WO_CHAIN, DL, MVT::v2f16, DAG.getTargetConstant(ID, DL, MVT::i64), X, X);
    }
    if (Second.isUndef())
        return drovane_reinterpret(DAG, DL, VT, First);
    if (First.getOpcode() == DrovaneISD::REINTERPRET) {
        SDValue S = First.getOperand(0);
        SDValue High = Second.getOpcode() == DrovaneISD::REINTERPRET ? Second.getOperand(0) : Second;
        if (High.getOpcode() == DrovaneISD::HALF_1 && High.getOperand(0) == S)
            return drovane_reinterpret(DAG, DL, VT, S);
    }
    return SDValue();
}

std::pair<uint64_t, bool> drovane_pack_constant_build_vector(const SDNode *N)
{
    if (N->getOpcode() != ISD::BUILD_VECTOR)
        return {0, false};
    unsigned W = N->getValueType(0).getScalarSizeInBits();
    uint64_t Packed = 0;
    for (unsigned I = 0; I != N->getNumOperands(); ++I) {
        SDValue E = N->getOperand(I);
        if (E.isUndef())
            continue;
        uint64_t Bits;
        if (!drovane_constant_bits(E.getNode(), Bits, W))
            return {0, false};
        Packed |= Bits << ((W * I) % 64);
    }
    return {Packed, true};
}
