// Custom lowering of the generic memory operations and of the high halves
// of products: floating-point vector extending loads, atomic subtraction
// as the addition of the negated value, MULHU and MULHS.

#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"

#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;

// Rewrites a few generic nodes into simpler ones during legalisation. An extending vector load
// becomes a plain load and a widening, an atomic subtraction an atomic addition. High halves of
// products go through lowerMulHi, which splits vectors with unrollVectorOp, hands 64-bit values to
// expandMulHiByHalves and multiplies narrower ones at twice their width. Giving the node itself
// back keeps it as it is; an empty value means no replacement was made.
SDValue DrovaneTargetLowering::lowerExtLoad(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    auto *Load = cast<LoadSDNode>(N);
    const EVT VT = Load->getValueType(0);
    const EVT MemVT = Load->getMemoryVT();
    // An indexed load also yields the updated address, which the two merged results below would
    // drop.
    if (Load->getExtensionType() == ISD::NON_EXTLOAD || !Load->isUnindexed() || !VT.isVector() ||
        !VT.isFloatingPoint() || !MemVT.isVector() || !MemVT.isFloatingPoint() ||
        MemVT.getSizeInBits() >= VT.getSizeInBits())
        return SDValue(N, 0);
    SDLoc DL(N);
    SDValue Plain = DAG.getLoad(MemVT, DL, Load->getChain(), Load->getBasePtr(), Load->getMemOperand());
    // The value and the new load's chain, which takes the place of the
    // extending load's.
    SDValue Ops[] = {DAG.getNode(ISD::FP_EXTEND, DL, VT, Plain), Plain.getValue(1)};
    return DAG.getMergeValues(Ops, DL);
}

SDValue DrovaneTargetLowering::lowerAtomicLoadSub(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    auto *Atomic = cast<AtomicSDNode>(N);
    SDLoc DL(N);
    SDValue V = Atomic->getVal();
    const EVT VT = V.getValueType();
    // Negated at the operation's width: an extension of a negated narrow
    // value would add 2^w - x rather than subtract x.
    SDValue Add;
    const auto *C = dyn_cast<ConstantSDNode>(V);
    // The addition returns the old memory value just as the subtraction does, so the result needs
    // no correction. At 32 bits, 5 - 1 becomes 5 + 0xFFFFFFFF, which wraps to 4.
    if (C != nullptr && (C->isOne() || C->isAllOnes()))
        Add = DAG.getConstant(C->isOne() ? -1 : 1, DL, VT, false, false);
    else
        Add = DAG.getNode(DrovaneISD::NEG, DL, VT, V);
    return DAG.getAtomic(ISD::ATOMIC_LOAD_ADD, DL, Atomic->getMemoryVT(), Atomic->getChain(), Atomic->getBasePtr(), Add,
                         Atomic->getMemOperand());
}

// Builds one scalar node per element and gathers them again; an operand that is no vector goes to
// each element unchanged. The element count must be fixed, and just result 0 is rebuilt.
SDValue DrovaneTargetLowering::unrollVectorOp(SDNode *N, SelectionDAG &DAG) const
{
    const EVT VT = N->getValueType(0);
    const EVT Elt = VT.getVectorElementType();
    SDLoc DL(N);
    SmallVector<SDValue, 16> Results;
    for (unsigned I = 0, E = VT.getVectorNumElements(); I != E; ++I) {
        SmallVector<SDValue, 4> Ops;
        for (const SDValue &Op : N->op_values())
            Ops.push_back(Op.getValueType().isVector()
                              ? DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, Op.getValueType().getVectorElementType(), Op,
                                            DAG.getVectorIdxConstant(I, DL))
                              : Op);
        Results.push_back(rebuildWithType(N, Elt, Ops, DAG));
    }
    return DAG.getBuildVector(VT, DL, Results);
}

// Schoolbook multiplication on halves of H bits, where VT is 2 * H bits wide. No unsigned sum
// overflows, since (2^H - 1)^2 + 2^H - 1 is below 2^(2H). With H = 4 and 0xFF * 0xFF: T = 14, U =
// 239, V = 240, and 225 + 14 + 15 = 0xFE, the top of 0xFE01.
SDValue DrovaneTargetLowering::expandMulHiByHalves(SDNode *N, unsigned H, SelectionDAG &DAG) const
{
    const EVT VT = N->getValueType(0);
    const bool Signed = N->getOpcode() == ISD::MULHS;
    const unsigned Shr = Signed ? ISD::SRA : ISD::SRL;
    SDLoc DL(N);
    SDValue Mask = DAG.getConstant(APInt::getLowBitsSet(VT.getSizeInBits(), H), DL, VT);
    SDValue By = DAG.getConstant(H, DL, getShiftAmountTy(VT, DAG.getDataLayout()));
    auto Node = [&](unsigned Op, SDValue A, SDValue B) { return DAG.getNode(Op, DL, VT, A, B); };
    SDValue A = N->getOperand(0), B = N->getOperand(1);
    SDValue LoA = Node(ISD::AND, A, Mask), HiA = Node(Shr, A, By);
    SDValue LoB = Node(ISD::AND, B, Mask), HiB = Node(Shr, B, By);
    // The product of the low halves is unsigned even for MULHS, so its carry is shifted logically;
    // U and V can be negative there and take Shr.
    SDValue T = Node(ISD::SRL, Node(ISD::MUL, LoA, LoB), By);
    SDValue U = Node(ISD::ADD, Node(ISD::MUL, HiA, LoB), T);
    SDValue V = Node(ISD::ADD, Node(ISD::MUL, LoA, HiB), Node(ISD::AND, U, Mask));
    return Node(ISD::ADD, Node(ISD::ADD, Node(ISD::MUL, HiA, HiB), Node(Shr, U, By)), Node(Shr, V, By));
}

SDValue DrovaneTargetLowering::lowerMulHi(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const EVT VT = N->getValueType(0);
    if (VT.isVector())
        return unrollVectorOp(N, DAG);
    const unsigned Bits = VT.getSizeInBits();
    if (Bits == 64)
        return expandMulHiByHalves(N, 32, DAG);
    if (Bits != 8 && Bits != 16 && Bits != 32)
        return SDValue();
    SDLoc DL(N);
    const unsigned Ext = N->getOpcode() == ISD::MULHS ? ISD::SIGN_EXTEND : ISD::ZERO_EXTEND;
    const MVT Wide = MVT::getIntegerVT(2 * Bits);
    // Twice the width holds the full product: for 8 bits, 0xFF * 0xFF is 0xFE01 unsigned, while
    // sign-extended it is 1 with a high half of 0.
    SDValue Product = DAG.getNode(ISD::MUL, DL, Wide, DAG.getNode(Ext, DL, Wide, N->getOperand(0)),
                                  DAG.getNode(Ext, DL, Wide, N->getOperand(1)));
    // The high half is element 1 of the product seen as two halves.
    SDValue Halves = DAG.getNode(ISD::BITCAST, DL, MVT::getVectorVT(VT.getSimpleVT(), 2), Product);
    return DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, VT, Halves, DAG.getVectorIdxConstant(1, DL));
}
