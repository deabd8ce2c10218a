// The known bits and sign bits of Drovane target nodes: lane extracts look
// at one element of their operand, node 291 is treated like a bitcast and
// node 312 spreads bit 0.

#include "compiler/backend/drovane/isel/vexa_drovane_known_bits.h"

#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"

#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/Support/KnownBits.h>

#include <algorithm>

using namespace llvm;

namespace {

// A scalar counts as one element, so the masks sized by this count have at least one bit and
// element 0 exists.
unsigned elementCount(EVT VT)
{
    return VT.isFixedLengthVector() ? VT.getVectorNumElements() : 1;
}

// Only element K of V demanded; false when V has no such element.
bool elementMask(SDValue V, unsigned K, APInt &Mask)
{
    unsigned N = elementCount(V.getValueType());
    // An index past the end leaves Mask untouched; both callers take the false as nothing known.
    if (K >= N)
        return false;
    Mask = APInt::getOneBitSet(N, K);
    return true;
}

// The caller's demanded elements when they fit V, else all of V's.
APInt operandMask(SDValue V, const APInt &DemandedElts)
{
    unsigned N = elementCount(V.getValueType());
    // Width is the only test: a mask with as many bits as V has elements is taken to number those
    // elements. Otherwise every element is asked about, which can lose precision but covers
    // whichever ones matter: a two-bit mask over a four-element V becomes 1111.
    return DemandedElts.getBitWidth() == N ? DemandedElts : APInt::getAllOnes(N);
}

// The lane a lane-extract node reads; -1 for other nodes, -2 for node 305
// (the caller's lanes).
int laneOf(unsigned Opcode)
{
    // LANES is no case here and would get -1, so both callers test for it before they ask. HALF_1
    // reads element 1 just as LANE_1 does; how wide that element is comes from the operand's type.
    switch (Opcode) {
    case DrovaneISD::LANE_1:
    case DrovaneISD::HALF_1:
        return 1;
    case DrovaneISD::LANE_2:
        return 2;
    case DrovaneISD::LANE_3:
        return 3;
    case DrovaneISD::LANE_0:
        return 0;
    default:
        return -1;
    }
}

// A sign-bit count of a SrcBits-wide value applied to a BitWidth-wide
// result: a wider result's extra bits are not known.
unsigned resizeSignBits(unsigned Count, unsigned SrcBits, unsigned BitWidth)
{
    if (BitWidth > SrcBits)
        return 1;
    unsigned Cut = SrcBits - BitWidth;
    // Dropping the high bits drops sign copies first. With 20 sign bits in 32 and a 16-bit result,
    // Cut is 16 and 4 remain; with 10 none is left over, and the answer falls back to 1, the sign
    // bit itself.
    return Count > Cut ? Count - Cut : 1;
}

} // namespace

void drovane_known_bits_of_target_node(SDValue Op, KnownBits &Known, const APInt &DemandedElts, const SelectionDAG &DAG,
                                       unsigned Depth)
{
    unsigned BitWidth = Known.getBitWidth();
    // Cleared before the first exit, so each early return below reports that nothing is known.
    Known.resetAll();
    if (Op.getNumOperands() == 0)
        return;
    SDValue Src = Op.getOperand(0);
    // A first operand of type Other is a chain, which has no bits to ask about.
    if (Src.getValueType() == MVT::Other)
        return;
    unsigned Opcode = Op.getOpcode();
    if (Opcode == DrovaneISD::REINTERPRET) {
        drovane_known_bits_of_reinterpret(Src, BitWidth, Known, DemandedElts, DAG, Depth);
        return;
    }
    if (Opcode == DrovaneISD::BIT_0_SPREAD) {
        // Only bit 0 of the source matters: known one makes the whole result ones, known zero
        // makes it zeros, and otherwise the result stays unknown.
        KnownBits Bit = DAG.computeKnownBits(Src, operandMask(Src, DemandedElts), Depth + 1);
        if (Bit.One[0])
            Known.One.setAllBits();
        else if (Bit.Zero[0])
            Known.Zero.setAllBits();
        return;
    }
    APInt Mask;
    if (Opcode == DrovaneISD::LANES)
        Mask = operandMask(Src, DemandedElts);
    else if (int Lane = laneOf(Opcode); Lane < 0 || !elementMask(Src, unsigned(Lane), Mask))
        return;
    // The answer has the source element's width. A narrower result keeps its low bits; a wider one
    // gets unknown bits on top, since nothing here says how they are filled.
    Known = DAG.computeKnownBits(Src, Mask, Depth + 1).anyextOrTrunc(BitWidth);
}

// Answers 1 whenever it cannot tell, because a value's top bit is always a copy of itself; 0 would
// not be a valid count.
unsigned drovane_num_sign_bits_of_target_node(SDValue Op, const APInt &DemandedElts, const SelectionDAG &DAG,
                                              unsigned Depth)
{
    EVT VT = Op.getValueType();
    if (!VT.isInteger() || Op.getNumOperands() == 0)
        return 1;
    SDValue Src = Op.getOperand(0);
    if (Src.getValueType() == MVT::Other)
        return 1;
    unsigned BitWidth = VT.getScalarSizeInBits();
    unsigned Opcode = Op.getOpcode();
    if (Opcode == DrovaneISD::REINTERPRET)
        return drovane_sign_bits_of_reinterpret(Src, BitWidth, DemandedElts, DAG, Depth);
    // The max keeps a one-bit result at 1 instead of 0.
    if (Opcode == DrovaneISD::BIT_0_SPREAD)
        return std::max(BitWidth - 1, 1u);
    int Lane = Opcode == DrovaneISD::LANES ? 1 : laneOf(Opcode);
    APInt Mask;
    if (Lane < 0 || !Src.getValueType().isInteger() || !elementMask(Src, unsigned(Lane), Mask))
        return 1;
    return resizeSignBits(DAG.ComputeNumSignBits(Src, Mask, Depth + 1), Src.getScalarValueSizeInBits(), BitWidth);
}

// Works out each demanded result element from the source bits it overlays, lowest element in the
// lowest bits, and keeps only what holds for all of them. One scalar width is expected to be a
// multiple of the other, as both scales are plain integer quotients.
void drovane_known_bits_of_reinterpret(SDValue Src, unsigned BitWidth, KnownBits &Known, const APInt &DemandedElts,
                                       const SelectionDAG &DAG, unsigned Depth)
{
    unsigned SrcBits = Src.getScalarValueSizeInBits();
    unsigned SrcElts = elementCount(Src.getValueType());
    Known = KnownBits(BitWidth);
    // With no element demanded the loops would never intersect, and the starting value below,
    // every bit both zero and one, would escape as a contradiction.
    if (DemandedElts.isZero() || SrcBits == 0)
        return;
    // Start from the neutral value of the intersection.
    Known.Zero.setAllBits();
    Known.One.setAllBits();
    auto intersect = [&Known](const KnownBits &K) {
        Known.Zero &= K.Zero;
        Known.One &= K.One;
    };
    // S must be below SrcElts, since it picks a bit in a mask of that width; both loops test this
    // before they call.
    auto element = [&](unsigned S) { return DAG.computeKnownBits(Src, APInt::getOneBitSet(SrcElts, S), Depth + 1); };
    if (BitWidth < SrcBits) {
        unsigned Scale = SrcBits / BitWidth;
        unsigned Last = ~0u;
        KnownBits Part;
        for (unsigned I = 0; I != DemandedElts.getBitWidth(); ++I) {
            if (!DemandedElts[I])
                continue;
            // For 64-bit elements read as 16-bit ones Scale is 4: result element 5 lies in source
            // element 1, and its offset is 16 * (5 - 4) = 16, so it takes bits 16 to 31.
            unsigned S = I / Scale;
            // One demanded element without source bits makes the common answer unknown, so the
            // rest need no look.
            if (S >= SrcElts) {
                Known.resetAll();
                return;
            }
            // Indices rise, so result elements cut from the same source element follow each other
            // and share one recursive query.
            if (S != Last) {
                Part = element(S);
                Last = S;
            }
            unsigned Offset = BitWidth * (I - S * Scale);
            intersect(Part.extractBits(BitWidth, Offset));
        }
        return;
    }
    unsigned Scale = BitWidth / SrcBits;
    for (unsigned I = 0; I != DemandedElts.getBitWidth(); ++I) {
        if (!DemandedElts[I])
            continue;
        // Source elements past the end leave their bits unknown.
        KnownBits Joined(BitWidth);
        // Source elements are joined low to high: for 32-bit elements read as 64-bit ones, result
        // element 1 takes source element 2 at bit 0 and element 3 at bit 32.
        for (unsigned J = 0; J != Scale; ++J) {
            unsigned S = I * Scale + J;
            if (S < SrcElts)
                Joined.insertBits(element(S), SrcBits * J);
        }
        intersect(Joined);
    }
}

unsigned drovane_sign_bits_of_reinterpret(SDValue Src, unsigned BitWidth, const APInt &DemandedElts,
                                          const SelectionDAG &DAG, unsigned Depth)
{
    if (!Src.getValueType().isInteger() || DemandedElts.isZero())
        return 1;
    unsigned SrcBits = Src.getScalarValueSizeInBits();
    unsigned SrcElts = elementCount(Src.getValueType());
    auto element = [&](unsigned S) { return DAG.ComputeNumSignBits(Src, APInt::getOneBitSet(SrcElts, S), Depth + 1); };
    // Starts at the most a result can have and only shrinks, as the count must hold for every
    // demanded element.
    unsigned Answer = BitWidth;
    if (BitWidth >= SrcBits) {
        unsigned Scale = BitWidth / SrcBits;
        for (unsigned I = 0; I != DemandedElts.getBitWidth(); ++I) {
            if (!DemandedElts[I])
                continue;
            // The highest source element joined into the result holds its sign bit, so only that
            // one is asked. For 32-bit elements read as 64-bit ones, result element 0 has Top = 1.
            // Sign copies running on into lower source elements are not counted.
            unsigned Top = I * Scale + Scale - 1;
            Answer = std::min(Answer, Top < SrcElts ? element(Top) : 1u);
        }
        return std::max(Answer, 1u);
    }
    unsigned Scale = SrcBits / BitWidth;
    // No source element has the index ~0u, so the first demanded one is always queried.
    unsigned Last = ~0u, T = 1;
    for (unsigned I = 0; I != DemandedElts.getBitWidth(); ++I) {
        if (!DemandedElts[I])
            continue;
        unsigned S = I / Scale, K = I - S * Scale;
        if (S >= SrcElts)
            return 1;
        if (S != Last) {
            T = element(S);
            Last = S;
        }
        // N is the number of low source bits not known to copy the sign. For a 64-bit source with
        // T = 63, N is 1: 16-bit element 0 answers 1 and element 3 answers 3 + 1 - 1 = 3.
        unsigned N = SrcBits - T;
        // Counted in element steps; never more than the element's width.
        unsigned Value = K < N ? 1 : std::min(K + 1 - N, BitWidth);
        Answer = std::min(Answer, Value);
    }
    return Answer;
}
