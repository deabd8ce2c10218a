/*
 * Rewrites selection-DAG nodes that work on four-lane values into forms with three-element types,
 * and joins neighbouring loads or stores of 2 and 4 or 4 and 8 bytes into one three-element
 * access. visit() picks the rewrite by opcode, intrinsic number or Drovane node kind.
 * packOperands() queues its results in Deferred, while the other rewrites replace uses at once
 * through replace(), which also sets Changed. finish() has to run after the visits, since it
 * applies that queue and then tries to narrow the returned value. Handled keeps a merged load or
 * store from being merged again.
 */
#include "compiler/backend/drovane/lower/vexa_drovane_v3_lowering.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"

#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/CodeGen/TargetLowering.h>

using namespace llvm;

namespace {

constexpr unsigned Index64[4] = {Drovane::subreg_0_subreg_1, Drovane::subreg_2_subreg_3, Drovane::subreg_4_subreg_5,
                                 Drovane::subreg_6_subreg_7};
// The 32-bit words of a register tuple up to eight wide.
constexpr unsigned Index32[8] = {Drovane::subreg_0, Drovane::subreg_1, Drovane::subreg_2, Drovane::subreg_3,
                                 Drovane::subreg_4, Drovane::subreg_5, Drovane::subreg_6, Drovane::subreg_7};
constexpr unsigned AddressAfter = 1561;
constexpr unsigned PairFirst = 1417, PairSecond = 1418;
constexpr unsigned VoidFrom = 1604, VoidTo = 1555;

struct Remap {
    unsigned From, To;
};
// These are Drovane numbers, not DAG ids, so an id is translated before the search. No From
// repeats, and no To is 0, the value pRemap() returns for a number without a row.
constexpr Remap Intrinsics[] = {
    {1563, 1407}, {1565, 1427}, {1566, 1428}, {1580, 1519}, {1581, 1518}, {1582, 1521}, {1584, 1524}, {1585, 1523},
    {1586, 1526}, {1587, 1525}, {1588, 1529}, {1589, 1520}, {1590, 1532}, {1591, 1533}, {1592, 1534}, {1593, 1535},
    {1594, 1536}, {1595, 1537}, {1596, 1538}, {1597, 1539}, {1598, 1540}, {1599, 1541}, {1600, 1542}, {1601, 1543},
    {1602, 1544}, {1603, 1546}, {1605, 1556}, {1613, 1656}, {1614, 1657},
};
constexpr Remap Loads[] = {{696, 694}, {698, 697}, {700, 699}, {703, 702}, {705, 704},
                           {707, 706}, {709, 708}, {711, 710}, {719, 718}, {722, 721}};
// The last field marks the converted operands: bit 0 operand 1, bit 1 operand 2.
struct StoreRemap {
    unsigned From, To, Converted;
};
// Rows 713 and 714 share the target 712 and differ in what is converted: operand 2 alone for 713,
// operands 1 and 2 for 714.
constexpr StoreRemap Stores[] = {{695, 693, 1}, {713, 712, 2}, {714, 712, 3}, {716, 715, 3}, {717, 715, 3}};

unsigned pRemap(const Remap *Begin, const Remap *End, unsigned From)
{
    for (const Remap *R = Begin; R != End; ++R)
        if (R->From == From)
            return R->To;
    return 0;
}

bool pFourLanes(EVT VT)
{
    return VT.isVector() && VT.getVectorMinNumElements() == 4;
}

// The Drovane intrinsic number of an intrinsic node's id operand; 0 when
// it is none.
unsigned pIntrinsicNumber(SDValue Id)
{
    auto *C = dyn_cast<ConstantSDNode>(Id);
    return C == nullptr ? 0 : drovane_intrinsic_number(unsigned(C->getZExtValue()));
}

// The DAG id of Drovane intrinsic To, from the id and number of another.
uint64_t pIntrinsicId(SDValue Id, unsigned From, unsigned To)
{
    // DAG ids and Drovane numbers differ by a constant, so going from 1563 to 1407 lowers the id
    // by the same 156. The cast needs a constant id, which a nonzero pIntrinsicNumber() has
    // already established.
    return cast<ConstantSDNode>(Id)->getZExtValue() - From + To;
}

} // namespace

// Looks only at the element type, so i32, v2i32 and v4i32 all give v3i32. Bytes stay four wide for
// want of a v3i8, and an element type not tested here falls through to v3f64.
EVT drovane_v3_type_for(EVT type)
{
    EVT E = type.getScalarType();
    if (E == MVT::i8)
        return MVT::v4i8;
    if (E == MVT::i16)
        return MVT::v3i16;
    if (E == MVT::i32)
        return MVT::v3i32;
    if (E == MVT::i64)
        return MVT::v3i64;
    if (E == MVT::f16)
        return MVT::v3f16;
    if (E == MVT::f32)
        return MVT::v3f32;
    return MVT::v3f64;
}

DrovaneV3LoweringWalker::~DrovaneV3LoweringWalker() = default;

void DrovaneV3LoweringWalker::replace(SDValue From, SDValue To)
{
    DAG.ReplaceAllUsesOfValueWith(From, To);
    Changed = true;
}

// Reads one register, or one register pair, of the value as Type. A single-word index yields the
// value's element type, but the two pair indexes tested here span 64 bits and are read as i64. A
// REINTERPRET is added only when that differs from Type.
SDValue DrovaneV3LoweringWalker::lane(SDValue Value, unsigned Index, EVT Type)
{
    SDLoc DL(Value);
    EVT From = Value.getValueType().isVector() ? Value.getValueType().getVectorElementType() : Value.getValueType();
    if (Index == Drovane::subreg_0_subreg_1 || Index == Drovane::subreg_1_subreg_2)
        From = MVT::i64;
    SDValue L = DAG.getNode(DrovaneISD::EXTRACT_SUBREG, DL, From, Value, DAG.getTargetConstant(Index, DL, MVT::i32));
    return From == Type ? L : DAG.getNode(DrovaneISD::REINTERPRET, DL, Type, L);
}

// A value without four lanes passes through unchanged. Four 32-bit lanes are rebuilt from words 0
// to 2, dropping word 3, so a v4i32 wanted as v3f32 becomes three words, each reinterpreted as
// f32. Other lane widths take one reinterpretation of the whole value, as from v4i16 to v3i16.
SDValue DrovaneV3LoweringWalker::toV3(SDValue Value, EVT Type)
{
    EVT VT = Value.getValueType();
    if (!pFourLanes(VT))
        return Value;
    SDLoc DL(Value);
    if (VT.getScalarSizeInBits() == 32 && Type.isVector()) {
        SDValue R = DAG.getUNDEF(Type);
        for (unsigned K = 0; K < 3; ++K)
            R = DAG.getNode(DrovaneISD::INSERT_SUBREG32, DL, Type, R, lane(Value, Index32[K], Type.getScalarType()),
                            DAG.getTargetConstant(Index32[K], DL, MVT::i32));
        return R;
    }
    return VT == Type ? Value : DAG.getNode(DrovaneISD::REINTERPRET, DL, Type, Value);
}

// Going back to four 32-bit lanes fills words 0 to 2 and leaves word 3 undefined, so users of the
// old result find no defined value in its last lane.
SDValue DrovaneV3LoweringWalker::fromV3(SDValue Value, EVT Type)
{
    EVT VT = Value.getValueType();
    if (VT == Type)
        return Value;
    SDLoc DL(Value);
    if (pFourLanes(Type) && Type.getScalarSizeInBits() == 32 && VT.getVectorNumElements() == 3) {
        SDValue R = DAG.getUNDEF(Type);
        for (unsigned K = 0; K < 3; ++K)
            R = DAG.getNode(DrovaneISD::INSERT_SUBREG32, DL, Type, R, lane(Value, Index32[K], Type.getScalarType()),
                            DAG.getTargetConstant(Index32[K], DL, MVT::i32));
        return R;
    }
    return DAG.getNode(DrovaneISD::REINTERPRET, DL, Type, Value);
}

// True means that the node was reissued and its uses replaced on the spot. False does not mean
// that nothing happened: a merge has already replaced uses and set Changed, and packOperands() may
// have queued a replacement for finish().
bool DrovaneV3LoweringWalker::visit(SDNode *node)
{
    switch (node->getOpcode()) {
    case ISD::INTRINSIC_WO_CHAIN:
        return reissueIntrinsic(node);
    case ISD::INTRINSIC_VOID:
        return reissueVoidIntrinsic(node);
    case ISD::LOAD:
    case ISD::STORE: {
        auto *M = cast<MemSDNode>(node);
        EVT Type;
        // A partner merged through the other access can still be visited later; its uses are
        // already replaced, so it is left alone.
        if (Handled.count(node) != 0)
            return false;
        if (MemSDNode *P = findMergePartner(M, &Type)) {
            if (node->getOpcode() == ISD::LOAD)
                mergeLoads(M, P, Type);
            else
                mergeStores(M, P, Type);
        }
        return false;
    }
    default:
        break;
    }
    unsigned Kind = DrovaneISD::kindOf(node->getOpcode());
    if (unsigned To = pRemap(std::begin(Loads), std::end(Loads), Kind))
        return reissueLoad(node, To);
    for (const StoreRemap &S : Stores)
        if (S.From == Kind)
            return reissueStore(node, S.To, S.Converted);
    if (Kind >= 324 && Kind <= 327)
        return packOperands(node, Kind - 323);
    return false;
}

bool DrovaneV3LoweringWalker::reissueIntrinsic(SDNode *node)
{
    unsigned Number = pIntrinsicNumber(node->getOperand(0));
    if (Number == PairFirst || Number == PairSecond)
        return lowerPairIntrinsic(node);
    unsigned To = pRemap(std::begin(Intrinsics), std::end(Intrinsics), Number);
    if (To == 0)
        return false;
    SDLoc DL(node);
    // The result's element type sets the operand type as well. A scalar result keeps its own type
    // and only four-lane operands are converted; a vector result is issued as T and turned back
    // for the existing users.
    EVT Old = node->getValueType(0);
    EVT T = drovane_v3_type_for(Old);
    SmallVector<SDValue, 8> Ops{DAG.getConstant(pIntrinsicId(node->getOperand(0), Number, To), DL, MVT::i64)};
    for (unsigned I = 1; I < node->getNumOperands(); ++I)
        Ops.push_back(toV3(node->getOperand(I), T));
    SDValue New = DAG.getNode(ISD::INTRINSIC_WO_CHAIN, DL, Old.isVector() ? T : Old, Ops);
    replace(SDValue(node, 0), Old.isVector() ? fromV3(New, Old) : New);
    return true;
}

bool DrovaneV3LoweringWalker::lowerPairIntrinsic(SDNode *node)
{
    if (node->getNumValues() != 2 || node->getNumOperands() < 5)
        return false;
    EVT A = node->getValueType(0), B = node->getValueType(1);
    // Each result takes whole words, rounded up: an f16 takes one, a v4f16 two, and two v4f32
    // results take 4 + 4 = 8, the most that fits.
    unsigned WordsA = (A.getSizeInBits() + 31) / 32, WordsB = (B.getSizeInBits() + 31) / 32;
    // Both results share one register tuple; past eight words there is no
    // index to take the second back out.
    if (WordsA + WordsB > 8)
        return false;
    SDLoc DL(node);
    bool Halves = A == MVT::v4f16 && B == MVT::v4f16;
    // Two v4f16 results share a v8f16, in words 0-1 and 2-3. Other combinations use an untyped
    // tuple, with one kind for equal types and another for different ones.
    unsigned Kind = Halves ? 334 : A == B ? 336 : 335;
    SDValue Ops[] = {node->getOperand(1), node->getOperand(2), node->getOperand(3), node->getOperand(4)};
    SDValue New = DAG.getNode(DrovaneISD::node(Kind), DL, Halves ? EVT(MVT::v8f16) : EVT(MVT::Untyped), Ops);
    replace(SDValue(node, 0), pairResult(New, 0, A));
    replace(SDValue(node, 1), pairResult(New, WordsA, B));
    return true;
}

// The argument first is the word where the result begins in the shared tuple: 0 for the first
// result, WordsA for the second. A result below 32 bits is truncated to an integer of its size and
// then bitcast if needed, so an f16 goes through i16.
SDValue DrovaneV3LoweringWalker::pairResult(SDValue value, unsigned first, EVT type)
{
    SDLoc DL(value);
    unsigned Bits = type.getSizeInBits();
    auto WordAt = [&](unsigned K) {
        return DAG.getNode(DrovaneISD::EXTRACT_SUBREG, DL, MVT::i32, value,
                           DAG.getTargetConstant(Index32[first + K], DL, MVT::i32));
    };
    if (Bits < 32) {
        SDValue T = DAG.getNode(ISD::TRUNCATE, DL, EVT::getIntegerVT(*DAG.getContext(), Bits), WordAt(0));
        return T.getValueType() == type ? T : DAG.getNode(ISD::BITCAST, DL, type, T);
    }
    if (Bits == 32)
        return type == MVT::i32 ? WordAt(0) : DAG.getNode(DrovaneISD::REINTERPRET, DL, type, WordAt(0));
    SDValue R = DAG.getUNDEF(type);
    for (unsigned K = 0; K < Bits / 32; ++K)
        R = DAG.getNode(DrovaneISD::INSERT_SUBREG32, DL, type, R, WordAt(K),
                        DAG.getTargetConstant(Index32[K], DL, MVT::i32));
    return R;
}

// Operand 0 is the chain and operand 1 the id, one place later than in reissueIntrinsic(). Operand
// 3 decides the type to which four-lane operands from 2 on are converted.
bool DrovaneV3LoweringWalker::reissueVoidIntrinsic(SDNode *node)
{
    if (node->getNumOperands() < 4 || pIntrinsicNumber(node->getOperand(1)) != VoidFrom)
        return false;
    SDLoc DL(node);
    EVT T = drovane_v3_type_for(node->getOperand(3).getValueType());
    SmallVector<SDValue, 8> Ops{node->getOperand(0),
                                DAG.getConstant(pIntrinsicId(node->getOperand(1), VoidFrom, VoidTo), DL, MVT::i64)};
    for (unsigned I = 2; I < node->getNumOperands(); ++I)
        Ops.push_back(toV3(node->getOperand(I), T));
    SDValue New;
    if (auto *M = dyn_cast<MemIntrinsicSDNode>(node))
        New = DAG.getMemIntrinsicNode(ISD::INTRINSIC_VOID, DL, DAG.getVTList(MVT::Other), Ops, M->getMemoryVT(),
                                      M->getMemOperand());
    else
        New = DAG.getNode(ISD::INTRINSIC_VOID, DL, MVT::Other, Ops);
    replace(SDValue(node, 0), New);
    return true;
}

// Operands, memory type and memory operand carry over, so only the node kind and the result type
// change. The chain result is moved along with the value, which keeps later memory operations
// ordered after the new load.
bool DrovaneV3LoweringWalker::reissueLoad(SDNode *node, unsigned kind)
{
    auto *M = dyn_cast<MemSDNode>(node);
    if (M == nullptr || node->getNumValues() != 2)
        return false;
    SDLoc DL(node);
    EVT Old = node->getValueType(0);
    EVT T = drovane_v3_type_for(Old);
    SmallVector<SDValue, 8> Ops(node->op_begin(), node->op_end());
    SDValue New = DAG.getMemIntrinsicNode(DrovaneISD::node(kind), DL, DAG.getVTList(T, MVT::Other), Ops,
                                          M->getMemoryVT(), M->getMemOperand());
    replace(SDValue(node, 0), fromV3(New, Old));
    replace(SDValue(node, 1), New.getValue(1));
    return true;
}

bool DrovaneV3LoweringWalker::reissueStore(SDNode *node, unsigned kind, unsigned converted)
{
    auto *M = dyn_cast<MemSDNode>(node);
    if (M == nullptr || node->getNumOperands() < 3)
        return false;
    SmallVector<SDValue, 8> Ops(node->op_begin(), node->op_end());
    for (unsigned I = 1; I <= 2; ++I)
        if ((converted & I) != 0)
            Ops[I] = toV3(Ops[I], drovane_v3_type_for(Ops[I].getValueType()));
    SDValue New = DAG.getMemIntrinsicNode(DrovaneISD::node(kind), SDLoc(node), DAG.getVTList(MVT::Other), Ops,
                                          M->getMemoryVT(), M->getMemOperand());
    replace(SDValue(node, 0), New);
    return true;
}

// Gathers the count operands just before the last one into a single register tuple. With five
// operands and a count of 3, operand 0 stays, operands 1 to 3 become one value and operand 4
// follows it. Old uses stand until finish(), which is why success also returns false.
bool DrovaneV3LoweringWalker::packOperands(SDNode *node, unsigned count)
{
    unsigned NumOps = node->getNumOperands();
    if (NumOps < count + 1)
        return false;
    SDLoc DL(node);
    EVT Old = node->getValueType(0);
    // An untyped result (the texture lowering's multi-register value, read
    // by extraction) has no width of its own: it stays untyped.
    const bool Untyped = Old == MVT::Untyped;
    uint64_t Bits = Untyped ? 0 : Old.getSizeInBits();
    // The tuple and the new result are both N words wide, the larger of the old result's width and
    // count. An f32 result with a count of 3 gives W = 1 and N = 3; a v4f32 with a count of 2
    // gives 4 and 4.
    unsigned W = Bits > 31 ? unsigned(Bits / 32) : 1;
    unsigned N = std::max(W, count);
    EVT Packed = EVT::getVectorVT(*DAG.getContext(), MVT::i32, N);
    EVT Result = EVT::getVectorVT(*DAG.getContext(), MVT::f32, N);
    unsigned First = NumOps - 1 - count;
    SDValue V = DAG.getUNDEF(Packed);
    for (unsigned K = 0; K < count; ++K) {
        SDValue Op = node->getOperand(First + K);
        unsigned Index = Op.getValueSizeInBits() > 32 ? Index64[K] : Index32[K];
        V = DAG.getNode(DrovaneISD::INSERT_SUBREG32, DL, Packed, V, Op, DAG.getTargetConstant(Index, DL, MVT::i32));
    }
    SmallVector<SDValue, 8> Ops(node->op_begin(), node->op_begin() + First);
    Ops.push_back(V);
    Ops.push_back(node->getOperand(NumOps - 1));
    SmallVector<EVT, 4> VTs(node->value_begin(), node->value_end());
    if (!Untyped)
        VTs[0] = Result;
    SDValue New = DAG.getNode(node->getOpcode(), DL, DAG.getVTList(VTs), Ops);
    SDValue R = New;
    // The new result is wider than the old one, so its leading W words are cut out: word 0 alone,
    // or W words inserted into a fresh value of the old type.
    if (!Untyped && W < N) {
        if (W == 1) {
            R = lane(New, Index32[0], Old.getScalarType());
        } else {
            R = DAG.getUNDEF(Old);
            for (unsigned K = 0; K < W; ++K)
                R = DAG.getNode(DrovaneISD::INSERT_SUBREG32, DL, Old, R, lane(New, Index32[K], Old.getScalarType()),
                                DAG.getTargetConstant(Index32[K], DL, MVT::i32));
        }
    }
    if (R.getValueType() != Old)
        R = DAG.getNode(DrovaneISD::REINTERPRET, DL, Old, R);
    Deferred.push_back({node, 0, R.getNode(), R.getResNo()});
    // A chained node's other results go with it, so the old node dies.
    for (unsigned I = 1; I < node->getNumValues(); ++I)
        Deferred.push_back({node, I, New.getNode(), I});
    return false;
}

// Looks for a second access of the same opcode to join behind node, which supplies the front part
// of the merged access. *type is written only when a partner is returned.
MemSDNode *DrovaneV3LoweringWalker::findMergePartner(MemSDNode *node, EVT *type)
{
    bool IsLoad = node->getOpcode() == ISD::LOAD;
    // An indexed access also produces an updated address, which the plain merged access would not
    // supply.
    if (IsLoad ? cast<LoadSDNode>(node)->getAddressingMode() != ISD::UNINDEXED
               : cast<StoreSDNode>(node)->getAddressingMode() != ISD::UNINDEXED)
        return nullptr;
    SDValue Address = node->getOperand(IsLoad ? 1 : 2);
    uint64_t Size = node->getMemoryVT().getStoreSize();
    SDNode *After = nullptr, *Variable = nullptr;
    for (SDNode *U : Address->uses()) {
        if (U->getOpcode() != ISD::INTRINSIC_WO_CHAIN || U->getNumOperands() < 3 ||
            pIntrinsicNumber(U->getOperand(0)) != AddressAfter || U->getOperand(1) != Address)
            continue;
        if (auto *C = dyn_cast<ConstantSDNode>(U->getOperand(2))) {
            // A constant distance counts only if it equals the bytes this access covers, so an
            // 8-byte access needs a distance of 8.
            if (C->getZExtValue() == Size && After == nullptr)
                After = U;
        } else {
            Variable = U;
        }
    }
    if (After == nullptr)
        After = Variable;
    if (After == nullptr)
        return nullptr;
    SDValue Next(After, 0);
    SDValue OwnChain(node, IsLoad ? 1 : 0);
    const TargetLowering &TLI = DAG.getTargetLoweringInfo();
    for (SDNode *U : After->uses()) {
        auto *P = dyn_cast<MemSDNode>(U);
        if (P == nullptr || P == node || P->getOpcode() != node->getOpcode() || Handled.count(P) != 0 ||
            P->getAddressSpace() != node->getAddressSpace() || P->getOperand(IsLoad ? 1 : 2) != Next)
            continue;
        if (IsLoad ? cast<LoadSDNode>(P)->getAddressingMode() != ISD::UNINDEXED
                   : cast<StoreSDNode>(P)->getAddressingMode() != ISD::UNINDEXED)
            continue;
        // The partner must share the incoming chain or hang directly on this node's own chain, so
        // that no other chained operation stands between the two on that path.
        if (P->getChain() != node->getChain() && P->getChain() != OwnChain)
            continue;
        // A stored value that depends on the first store would make the
        // merged store its own predecessor.
        if (!IsLoad && P->getOperand(1).getNode()->hasPredecessor(node))
            continue;
        uint64_t PSize = P->getMemoryVT().getStoreSize();
        bool Floating = node->getMemoryVT().isFloatingPoint();
        // Sums of 6 and 12 bytes make three elements of 2 or 4 bytes: 2 + 4, 4 + 2, 4 + 8 or 8 +
        // 4. Testing Size beside the sum rejects splits such as 6 + 6. The first access alone
        // chooses between floating and integer, since the parts are moved as raw words anyway.
        EVT T;
        // Three bytes would be v3i8, which this LLVM lacks.
        if (Size + PSize == 6 && (Size == 2 || Size == 4))
            T = Floating ? MVT::v3f16 : MVT::v3i16;
        else if (Size + PSize == 12 && (Size == 4 || Size == 8))
            T = Floating ? MVT::v3f32 : MVT::v3i32;
        else
            continue;
        // The target has to accept the whole type at the first access's alignment, because the
        // merged access starts there.
        if (!TLI.allowsMemoryAccess(*DAG.getContext(), DAG.getDataLayout(), T, node->getAddressSpace(),
                                    node->getAlign()))
            continue;
        *type = T;
        return P;
    }
    return nullptr;
}

namespace {

// The bytes [Offset, Offset + Size) of a three-element value as an i32 (at
// most 4 bytes) or an i64.
SDValue pPiece(SelectionDAG &DAG, SDValue V, uint64_t Offset, uint64_t Size)
{
    SDLoc DL(V);
    auto Word = [&](unsigned K) {
        return DAG.getNode(DrovaneISD::EXTRACT_SUBREG, DL, MVT::i32, V,
                           DAG.getTargetConstant(Index32[K], DL, MVT::i32));
    };
    // An 8-byte piece of a 12-byte value begins at offset 0 or 4, hence words 0-1 or 1-2.
    if (Size == 8)
        return DAG.getNode(
            DrovaneISD::EXTRACT_SUBREG, DL, MVT::i64, V,
            DAG.getTargetConstant(Offset == 0 ? Drovane::subreg_0_subreg_1 : Drovane::subreg_1_subreg_2, DL, MVT::i32));
    if (Offset % 4 == 0)
        return Word(unsigned(Offset / 4));
    // Bytes 2-5: the high half of word 0 and the low half of word 1.
    SDValue Sixteen = DAG.getConstant(16, DL, MVT::i32);
    // Words 0x22221111 and 0x3333 give 0x2222 | 0x33330000 = 0x33332222.
    return DAG.getNode(ISD::OR, DL, MVT::i32, DAG.getNode(ISD::SRL, DL, MVT::i32, Word(0), Sixteen),
                       DAG.getNode(ISD::SHL, DL, MVT::i32, Word(1), Sixteen));
}

// A loaded piece as the load's own result.
SDValue pLoaded(SelectionDAG &DAG, SDValue Raw, LoadSDNode *L)
{
    SDLoc DL(L);
    EVT Mem = L->getMemoryVT(), Res = L->getValueType(0);
    if (!Res.isInteger() || Res.isVector())
        return Raw.getValueType() == Res ? Raw : DAG.getNode(DrovaneISD::REINTERPRET, DL, Res, Raw);
    uint64_t Bits = Mem.getSizeInBits(), RawBits = Raw.getValueSizeInBits();
    ISD::LoadExtType Ext = L->getExtensionType();
    // The piece can carry foreign bits above the loaded ones, such as the neighbour's half when a
    // 2-byte load shares word 0. Extending loads overwrite them: 0x1234FFFE becomes 0xFFFFFFFE
    // when sign-extended and 0x0000FFFE when zero-extended.
    if (Bits < RawBits) {
        if (Ext == ISD::SEXTLOAD)
            Raw = DAG.getNode(ISD::SIGN_EXTEND_INREG, DL, Raw.getValueType(), Raw,
                              DAG.getValueType(EVT::getIntegerVT(*DAG.getContext(), unsigned(Bits))));
        else if (Ext == ISD::ZEXTLOAD)
            Raw = DAG.getNode(
                ISD::AND, DL, Raw.getValueType(), Raw,
                DAG.getConstant(APInt::getLowBitsSet(unsigned(RawBits), unsigned(Bits)), DL, Raw.getValueType()));
    }
    // Widening comes after the step above, so a 2-byte load sign-extended to i64 starts here from
    // an i32 whose upper half is already right.
    if (Res.getSizeInBits() > RawBits)
        return DAG.getNode(Ext == ISD::SEXTLOAD   ? ISD::SIGN_EXTEND
                           : Ext == ISD::ZEXTLOAD ? ISD::ZERO_EXTEND
                                                  : ISD::ANY_EXTEND,
                           DL, Res, Raw);
    return Raw.getValueType() == Res ? Raw : DAG.getNode(DrovaneISD::REINTERPRET, DL, Res, Raw);
}

// A stored value as the i32 or i64 of its stored bytes.
SDValue pRaw(SelectionDAG &DAG, SDValue V, uint64_t Size)
{
    SDLoc DL(V);
    EVT Want = Size == 8 ? MVT::i64 : MVT::i32;
    if (V.getValueType() == Want)
        return V;
    // A 64-bit value stored in 4 bytes or fewer is a truncating store, and its low word holds what
    // reaches memory.
    if (Want == MVT::i32 && V.getValueSizeInBits() == 64)
        return DAG.getNode(DrovaneISD::EXTRACT_SUBREG, DL, MVT::i32, V,
                           DAG.getTargetConstant(Drovane::subreg_0, DL, MVT::i32));
    return DAG.getNode(DrovaneISD::REINTERPRET, DL, Want, V);
}

} // namespace

// Issues one load for both and cuts each old result out of it. Chain, address and alignment come
// from first, where the merged access begins; second's chain is the same one or first itself, so
// it adds no ordering of its own.
void DrovaneV3LoweringWalker::mergeLoads(MemSDNode *first, MemSDNode *second, EVT type)
{
    auto *N = cast<LoadSDNode>(first), *P = cast<LoadSDNode>(second);
    Handled.insert(N);
    Handled.insert(P);
    SDLoc DL(N);
    SDValue L = DAG.getLoad(type, DL, N->getChain(), N->getBasePtr(), N->getPointerInfo(), N->getOriginalAlign(),
                            N->getMemOperand()->getFlags(), N->getAAInfo());
    uint64_t Size = N->getMemoryVT().getStoreSize(), PSize = P->getMemoryVT().getStoreSize();
    SDValue VN = pLoaded(DAG, pPiece(DAG, L, 0, Size), N);
    SDValue VP = pLoaded(DAG, pPiece(DAG, L, Size, PSize), P);
    replace(SDValue(N, 0), VN);
    replace(SDValue(P, 0), VP);
    replace(SDValue(N, 1), L.getValue(1));
    replace(SDValue(P, 1), L.getValue(1));
}

void DrovaneV3LoweringWalker::mergeStores(MemSDNode *first, MemSDNode *second, EVT type)
{
    auto *N = cast<StoreSDNode>(first), *P = cast<StoreSDNode>(second);
    Handled.insert(N);
    Handled.insert(P);
    SDLoc DL(N);
    uint64_t Size = N->getMemoryVT().getStoreSize(), PSize = P->getMemoryVT().getStoreSize();
    SDValue A = pRaw(DAG, N->getValue(), Size), B = pRaw(DAG, P->getValue(), PSize);
    SmallVector<SDValue, 3> Words;
    SDValue Sixteen = DAG.getConstant(16, DL, MVT::i32);
    auto Halves = [&](SDValue V64, SmallVectorImpl<SDValue> &Out) {
        for (unsigned K = 0; K < 2; ++K)
            Out.push_back(DAG.getNode(DrovaneISD::EXTRACT_SUBREG, DL, MVT::i32, V64,
                                      DAG.getTargetConstant(Index32[K], DL, MVT::i32)));
    };
    // The 4-byte second part straddles two words: A = 0x1111 and B = 0x33332222 give 0x22221111
    // and 0x3333. The mask drops bits of A above the 16 stored ones, which would otherwise mix
    // into B's low half.
    if (Size == 2) {
        SDValue Low = DAG.getNode(ISD::AND, DL, MVT::i32, A, DAG.getConstant(0xFFFF, DL, MVT::i32));
        Words.push_back(DAG.getNode(ISD::OR, DL, MVT::i32, Low, DAG.getNode(ISD::SHL, DL, MVT::i32, B, Sixteen)));
        Words.push_back(DAG.getNode(ISD::SRL, DL, MVT::i32, B, Sixteen));
    } else if (Size == 8) {
        Halves(A, Words);
        Words.push_back(B);
    } else {
        // For 4 + 2 bytes B goes whole into word 1; the merged type ends after 48 bits, so B's
        // upper half is not stored.
        Words.push_back(A);
        if (PSize == 8)
            Halves(B, Words);
        else
            Words.push_back(B);
    }
    SDValue V = DAG.getUNDEF(type);
    for (unsigned K = 0; K < Words.size(); ++K)
        V = DAG.getNode(DrovaneISD::INSERT_SUBREG32, DL, type, V, Words[K],
                        DAG.getTargetConstant(Index32[K], DL, MVT::i32));
    SDValue S = DAG.getStore(N->getChain(), DL, V, N->getBasePtr(), N->getPointerInfo(), N->getOriginalAlign(),
                             N->getMemOperand()->getFlags(), N->getAAInfo());
    // Users of either old chain now wait for the merged store, so later memory operations stay
    // ordered after both parts.
    replace(SDValue(N, 0), S);
    replace(SDValue(P, 0), S);
}

// Applies the queued replacements in the order they were recorded, then empties the queue so that
// a second call does not repeat them. The return is examined last, when uses already point at the
// packed nodes.
void DrovaneV3LoweringWalker::finish()
{
    for (const Replacement &R : Deferred)
        DAG.ReplaceAllUsesOfValueWith(SDValue(R.From, R.FromResult), SDValue(R.To, R.ToResult));
    Deferred.clear();
    narrowReturn();
    Changed = true;
}

// Acts only on a three-operand return fed by a register copy of four 32-bit lanes, where the
// copied value is an insert into an undefined vector. Otherwise the root stays as it is.
void DrovaneV3LoweringWalker::narrowReturn()
{
    SDNode *Root = DAG.getRoot().getNode();
    if (Root == nullptr || Root->getOpcode() != DrovaneISD::RETURN || Root->getNumOperands() != 3)
        return;
    SDValue Copy = Root->getOperand(0);
    EVT VT = Root->getOperand(1).getValueType();
    if (Copy.getOpcode() != ISD::CopyToReg || !pFourLanes(VT) || VT.getScalarSizeInBits() != 32)
        return;
    SDValue Value = Copy.getOperand(2);
    if (Value.getOpcode() != DrovaneISD::INSERT_SUBREG32 || !Value.getOperand(1).isUndef())
        return;
    SDLoc DL(Root);
    EVT Narrow = VT.isFloatingPoint() ? MVT::v3f32 : MVT::v3i32;
    SDValue Narrowed = DAG.getNode(DrovaneISD::REINTERPRET, DL, Narrow, Value);
    SDValue Reg = DAG.getRegister(Drovane::P0, Narrow);
    SmallVector<SDValue, 4> Ops{Copy.getOperand(0), Reg, Narrowed};
    if (Copy.getNumOperands() > 3)
        Ops.push_back(Copy.getOperand(3));
    SDValue NewCopy = DAG.getNode(ISD::CopyToReg, DL, DAG.getVTList(MVT::Other, MVT::Glue), Ops);
    // The copy's glue result ties it to the return, so nothing can be scheduled between them and
    // overwrite the register.
    SDValue Ret = DAG.getNode(DrovaneISD::RETURN, DL, MVT::Other, NewCopy, Reg, NewCopy.getValue(1));
    DAG.setRoot(Ret);
}
