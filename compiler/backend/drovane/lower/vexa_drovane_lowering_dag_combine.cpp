// The target's combine dispatch, before type legalisation and after DAG
// legalisation only, and the combines of the register-piece model: piece
// extractions, insertions and reinterpretations that cancel go away, and
// 64-bit subtraction and complement are done on 32-bit halves.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_slices.h"
#include "compiler/backend/drovane/lower/vexa_drovane_dag_combines.h"
#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/llvm-changes/ir/vexa_llx_insert_chain.h"

#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/IR/GlobalValue.h>

using namespace llvm;

namespace {

// A combine of the shared helpers.
SDValue pHelper(bool (*Combine)(SelectionDAG &, SDNode *, SDValue &), SDNode *N, SelectionDAG &DAG)
{
    SDValue Out;
    // The shared helpers report success by a bool, while LLVM expects an empty value for no
    // change; this turns the one into the other.
    return Combine(DAG, N, Out) ? Out : SDValue();
}

bool pIsConstantNode(SDValue V)
{
    return isa<ConstantSDNode>(V) || isa<ConstantFPSDNode>(V);
}

// Meant for the index operands of nodes 289 and 290, which are constants by construction; the cast
// asserts on anything else.
unsigned pSubregOf(SDValue V)
{
    return unsigned(cast<ConstantSDNode>(V)->getZExtValue());
}

// The low (Half 0) or high word of V as i32: node 289 of a wider value,
// V itself or reinterpreted otherwise.
SDValue pHalf(SelectionDAG &DAG, const SDLoc &DL, SDValue V, unsigned Half)
{
    // Half is ignored on this path, so a high word may be asked only of a value wider than 32
    // bits.
    if (V.getValueSizeInBits() <= 32)
        return drovane_reinterpret(DAG, DL, MVT::i32, V);
    return drovane_get_piece(DAG, DL, MVT::i32, V, Half);
}

// a - b on 32-bit halves, the borrow of the low half taken from the high.
SDValue pSplitSub64(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue A, SDValue B)
{
    SDValue ALo = pHalf(DAG, DL, A, 0), BLo = pHalf(DAG, DL, B, 0);
    SDValue Lo = DAG.getNode(ISD::SUB, DL, MVT::i32, ALo, BLo);
    // The low difference is greater than ALo, unsigned, exactly when it wrapped. For 0x100000000 -
    // 1 the low half is 0 - 1 = 0xFFFFFFFF, which is above 0, so the high half becomes 1 - 0 - 1 =
    // 0 and the result is 0xFFFFFFFF.
    SDValue Borrow = DAG.getSetCC(DL, MVT::i32, Lo, ALo, ISD::SETUGT);
    SDValue Hi = DAG.getNode(ISD::SUB, DL, MVT::i32,
                             DAG.getNode(ISD::SUB, DL, MVT::i32, pHalf(DAG, DL, A, 1), pHalf(DAG, DL, B, 1)), Borrow);
    SDValue R = drovane_set_piece(DAG, DL, DAG.getUNDEF(VT), Lo, 0);
    return drovane_set_piece(DAG, DL, R, Hi, 1);
}

bool pSplitsAs64(EVT VT)
{
    return !VT.isFloatingPoint() && VT.getSizeInBits() == 64;
}

// Widening-multiply high half: element 1 of a single-use v2i32 view of an
// i64 product of two like extensions of i32 values.
SDValue pWideningMultiplyHigh(SDNode *N, SelectionDAG &DAG)
{
    const auto *Index = dyn_cast<ConstantSDNode>(N->getOperand(1));
    SDValue V = N->getOperand(0);
    // The single-use test matters because another reader of the view would keep the full 64-bit
    // multiply alive beside the new node.
    if (Index == nullptr || Index->getZExtValue() != 1 || N->getValueType(0) != MVT::i32 || !V.hasOneUse() ||
        V.getOpcode() != ISD::BITCAST || V.getValueType() != MVT::v2i32)
        return SDValue();
    SDValue M = V.getOperand(0);
    if (M.getOpcode() != ISD::MUL || M.getValueType() != MVT::i64)
        return SDValue();
    // Both operands must be extended the same way: the correction below covers signed times
    // signed, and a mixed product fits neither path.
    const unsigned Ext = M.getOperand(0).getOpcode();
    if ((Ext != ISD::ZERO_EXTEND && Ext != ISD::SIGN_EXTEND) || M.getOperand(1).getOpcode() != Ext)
        return SDValue();
    SDValue A = M.getOperand(0).getOperand(0), B = M.getOperand(1).getOperand(0);
    if (A.getValueType() != MVT::i32 || B.getValueType() != MVT::i32)
        return SDValue();
    SDLoc DL(N);
    // WIDE_MUL is used as an unsigned product of the two i32 sources, so the extensions are
    // dropped here and the signed case is repaired afterwards.
    SDValue W = DAG.getNode(DrovaneISD::WIDE_MUL, DL, MVT::i64, A, B);
    SDValue H = drovane_get_piece(DAG, DL, MVT::i32, W, 1);
    if (Ext == ISD::ZERO_EXTEND)
        return H;
    // The unsigned product's high word, less each operand where the other
    // is negative.
    SDValue Zero = DAG.getConstant(0, DL, MVT::i32);
    // Read as unsigned, a negative Sign is 2^32 too large, which adds Other once to the high word.
    // For -1 * 2 the unsigned product is 0x1FFFFFFFE with high word 1; A is negative, so B = 2 is
    // taken off and -1 remains, the high word of -2.
    auto Correction = [&](SDValue Sign, SDValue Other) {
        return DAG.getSelect(DL, MVT::i32, DAG.getSetCC(DL, MVT::i32, Sign, Zero, ISD::SETLT), Other, Zero);
    };
    SDValue R = DAG.getNode(ISD::SUB, DL, MVT::i32, H, Correction(B, A));
    return DAG.getNode(ISD::SUB, DL, MVT::i32, R, Correction(A, B));
}

// Sign-flip to negate: a floating-point view of x ^ sign bit is the
// negation of the view of x. The bit is the sign of the view's last
// element only, so a view of several elements is not negated whole.
SDValue pSignFlip(SDNode *N, SelectionDAG &DAG)
{
    SDValue X = N->getOperand(0);
    const unsigned Width = X.getValueSizeInBits();
    // Comparing the element size with the width of the whole integer is what rejects views of
    // several elements: v2f16 over an i32 has 16 against 32.
    if (!N->getValueType(0).isFloatingPoint() || X.getOpcode() != ISD::XOR ||
        N->getValueType(0).getScalarSizeInBits() != Width)
        return SDValue();
    // The constant may be either operand of the XOR, and 1 - K is then the value to negate. For
    // f32, 0x3F800000 ^ 0x80000000 is 0xBF800000, which turns 1.0 into -1.0.
    for (unsigned K = 0; K != 2; ++K) {
        const auto *C = dyn_cast<ConstantSDNode>(X.getOperand(K));
        if (C == nullptr || C->getAPIntValue() != APInt::getSignMask(Width))
            continue;
        SDLoc DL(N);
        SDValue View = DAG.getNode(ISD::BITCAST, DL, N->getValueType(0), X.getOperand(1 - K));
        return DAG.getNode(DrovaneISD::NEG, DL, N->getValueType(0), View);
    }
    return SDValue();
}

// Global-address offset folding, for globals that are not register names.
SDValue pGlobalOffset(SDNode *N, SelectionDAG &DAG)
{
    const auto *G = dyn_cast<GlobalAddressSDNode>(N->getOperand(0));
    const auto *C = dyn_cast<ConstantSDNode>(N->getOperand(1));
    // The opcode test keeps out target global addresses, which share the node class but are
    // already in their selected form.
    if (N->getValueType(0) != MVT::i64 || G == nullptr || C == nullptr || G->getOpcode() != ISD::GlobalAddress)
        return SDValue();
    // A register name stands for no address in memory, so an offset must not be merged into it;
    // the addition stays.
    if (drovane_is_fau_name(G->getGlobal()->getName()))
        return SDValue();
    // The new offset adds to the one already there: a global at +8 plus 16 becomes +24. The
    // constant is read as signed, so a negative one moves the address back.
    return DAG.getGlobalAddress(G->getGlobal(), SDLoc(N), MVT::i64, G->getOffset() + C->getSExtValue(), false,
                                G->getTargetFlags());
}

// The operand of node 291 of a node Kind (or the node itself), else empty.
SDValue pThroughReinterpret(SDValue V, unsigned Kind)
{
    // Peels one reinterpretation at most. The result is the node of Kind itself and not its
    // operand, so a caller can compare it with V to learn whether one was peeled.
    if (V.getOpcode() == DrovaneISD::REINTERPRET)
        V = V.getOperand(0);
    return V.getOpcode() == Kind ? V : SDValue();
}

// Vector-of-pieces recombination of a BUILD_VECTOR.
SDValue pRecombinePieces(SDNode *N, SelectionDAG &DAG)
{
    const EVT VT = N->getValueType(0);
    const SDLoc DL(N);
    const unsigned Bits = VT.getScalarSizeInBits();
    if (Bits == 16 && N->getNumOperands() == 2) {
        SDValue E0 = N->getOperand(0), E1 = N->getOperand(1);
        // An undefined lane may hold anything, so LANE_0, which copies the low half to both lanes,
        // also serves a vector with just one defined element. This test comes first, so E0 is
        // defined in the tests that follow.
        if (E0.isUndef())
            return DAG.getNode(DrovaneISD::LANE_0, DL, VT, E1);
        // Equal constants are not turned into a lane node, which leaves the vector recognisable as
        // a constant.
        if (E1.isUndef() || (E0 == E1 && !pIsConstantNode(E0)))
            return DAG.getNode(DrovaneISD::LANE_0, DL, VT, E0);
        // An element uses only its own 16 bits, and the source of a LANE_0 already has them at the
        // bottom, so the copy to the other lane is wasted and the vector is rebuilt from the
        // sources.
        if (E0.getOpcode() == DrovaneISD::LANE_0 || E1.getOpcode() == DrovaneISD::LANE_0) {
            auto Unpacked = [&](SDValue E) {
                return E.getOpcode() == DrovaneISD::LANE_0
                           ? drovane_reinterpret(DAG, DL, E.getValueType(), E.getOperand(0))
                           : E;
            };
            return DAG.getBuildVector(VT, DL, {Unpacked(E0), Unpacked(E1)});
        }
        // The high half of S read back as a 16-bit value.
        auto HighOf = [&](SDValue E) {
            SDValue H = pThroughReinterpret(E, DrovaneISD::HALF_1);
            const EVT Pair = EVT::getVectorVT(*DAG.getContext(), E.getValueType(), 2);
            // Behind a reinterpretation, the HALF_1 must be a pair of E's type, so that E is one
            // lane of it. A HALF_1 used directly needs no such test.
            if (!H.getNode() || (H != E && H.getValueType() != Pair))
                return SDValue();
            return H.getOperand(0);
        };
        auto LowOf = [](SDValue E) { return E.getOpcode() == DrovaneISD::REINTERPRET ? E.getOperand(0) : SDValue(); };
        SDValue S = HighOf(E1);
        // {low of S, high of S} is S in its own order, so no lane operation is needed.
        if (S.getNode() && LowOf(E0) == S)
            return drovane_reinterpret(DAG, DL, VT, S);
        S = HighOf(E0);
        // The reversed order {high of S, low of S} is the exchange. The lane node is built on S
        // without a reinterpretation, so S must already have type VT.
        if (S.getNode() && LowOf(E1) == S && S.getValueType() == VT)
            return DAG.getNode(DrovaneISD::LANES, DL, VT, S);
        return SDValue();
    }
    // Bytes taken in order from one value X are X again: {X as i8, LANE_1 of X, LANE_2 of X,
    // LANE_3 of X} becomes a view of X.
    if (Bits == 8 && N->getOperand(0).getOpcode() == DrovaneISD::REINTERPRET) {
        SDValue X = N->getOperand(0).getOperand(0);
        static const unsigned Lanes[3] = {DrovaneISD::LANE_1, DrovaneISD::LANE_2, DrovaneISD::LANE_3};
        for (unsigned I = 1, E = std::min(N->getNumOperands(), 4u); I != E; ++I) {
            SDValue L = N->getOperand(I);
            // Position decides the kind expected: element 1 must be LANE_1, element 2 LANE_2. One
            // mismatch, an undefined element included, gives up the whole match.
            if (L.getOpcode() != Lanes[I - 1])
                return SDValue();
            SDValue Of = L.getOperand(0);
            // The lane nodes may read X through a four-byte view, as pLane builds them, so one
            // reinterpretation between them and X is accepted.
            if (Of != X && !(Of.getOpcode() == DrovaneISD::REINTERPRET && Of.getOperand(0) == X))
                return SDValue();
        }
        return drovane_reinterpret(DAG, DL, VT, X);
    }
    return SDValue();
}

// The bits of a constant K (directly, behind node 291, or a constant
// BUILD_VECTOR) cut to W bits.
bool pConstantBits(SDValue K, unsigned W, uint64_t &Out)
{
    // Out is valid only when the result is true. The direct form is tried first, and the constant
    // vector only if that fails.
    if (drovane_constant_bits(K.getNode(), Out, W))
        return true;
    SDValue V = K.getOpcode() == DrovaneISD::REINTERPRET ? K.getOperand(0) : K;
    if (V.getOpcode() != ISD::BUILD_VECTOR)
        return false;
    const std::pair<uint64_t, bool> Packed = drovane_pack_constant_build_vector(V.getNode());
    if (!Packed.second)
        return false;
    // Shifting a 64-bit one by 64 is undefined, so the full width takes the value uncut. For W =
    // 16 the mask is 0xFFFF.
    Out = W >= 64 ? Packed.first : Packed.first & ((uint64_t(1) << W) - 1);
    return true;
}

// All-ones to not: x ^ all ones is node 287 of x.
SDValue pAllOnesToNot(SDNode *N, SelectionDAG &DAG, bool &Constant)
{
    const EVT VT = N->getValueType(0);
    const unsigned W = VT.getSizeInBits();
    SDValue X = N->getOperand(0);
    uint64_t K = 0;
    // Only operand 1 is examined, as LLVM moves the constant of a commutative node there.
    Constant = pConstantBits(N->getOperand(1), W, K);
    if (!Constant)
        return SDValue();
    uint64_t Ones = W >= 64 ? ~uint64_t(0) : (uint64_t(1) << W) - 1;
    // Three bytes held in four: the undefined top byte need not be set. Only
    // in a word: in a wider vector the other bytes are defined.
    if (W == 32 && X.getOpcode() == ISD::BUILD_VECTOR && VT.getScalarSizeInBits() == 8 &&
        X.getOperand(X.getNumOperands() - 1).isUndef())
        Ones = 0xFFFFFF;
    return K == Ones ? DAG.getNode(DrovaneISD::NOT, SDLoc(N), VT, X) : SDValue();
}

} // namespace

// LLVM calls this for the nodes it visits at each combine level, and an empty result means the
// node is unchanged. The two phases see different graphs: the first matches generic nodes in their
// source types, the second also the target nodes that lowering has made.
SDValue DrovaneTargetLowering::PerformDAGCombine(SDNode *N, DAGCombinerInfo &DCI) const
{
    SelectionDAG &DAG = DCI.DAG;
    if (DCI.isBeforeLegalize())
        return combineBeforeTypes(N, DAG);
    if (DCI.isAfterLegalizeDAG())
        return combineAfterLegalisation(N, DAG);
    return SDValue();
}

SDValue DrovaneTargetLowering::combineBeforeTypes(SDNode *N, SelectionDAG &DAG) const
{
    switch (N->getOpcode()) {
    case ISD::EXTRACT_VECTOR_ELT:
        // The multiply match goes first and only where the subtarget has the instruction;
        // otherwise, or when it finds nothing, the boolean helper gets the node.
        if (ST.hasWideningMultiply())
            if (SDValue R = pWideningMultiplyHigh(N, DAG))
                return R;
        return pHelper(drovane_combine_bool_extract, N, DAG);
    case ISD::INSERT_VECTOR_ELT:
        return vexa::vexa_fold_insert_chain(N, DAG, false);
    case ISD::VECTOR_SHUFFLE:
        return pHelper(drovane_combine_splat_shuffle, N, DAG);
    case ISD::AND:
        // A byte or half extraction is tried before the boolean rules, which get the node only if
        // no lane matches.
        if (SDValue R = combineAndLane(N, DAG))
            return R;
        return pHelper(drovane_combine_bool_logic, N, DAG);
    case ISD::OR:
    case ISD::XOR:
        return pHelper(drovane_combine_bool_logic, N, DAG);
    case ISD::SRA:
    case ISD::SRL:
        return combineShiftLane(N, DAG);
    case ISD::SELECT:
        return pHelper(drovane_combine_select, N, DAG);
    case ISD::SETCC:
        return pHelper(drovane_combine_bool_setcc, N, DAG);
    case ISD::TRUNCATE:
        return combineTruncate(N, DAG);
    case ISD::SINT_TO_FP:
    case ISD::UINT_TO_FP:
        return pHelper(drovane_combine_bool_to_fp, N, DAG);
    case ISD::BITCAST:
        return pSignFlip(N, DAG);
    case ISD::BRCOND:
        return pHelper(drovane_combine_brcond, N, DAG);
    default:
        return SDValue();
    }
}

SDValue DrovaneTargetLowering::combineAfterLegalisation(SDNode *N, SelectionDAG &DAG) const
{
    const EVT VT = N->getValueType(0);
    const SDLoc DL(N);
    switch (N->getOpcode()) {
    case ISD::ADD:
        return pGlobalOffset(N, DAG);
    case ISD::SUB:
        return pSplitsAs64(VT) ? pSplitSub64(DAG, DL, VT, N->getOperand(0), N->getOperand(1)) : SDValue();
    case ISD::INSERT_VECTOR_ELT:
        return vexa::vexa_fold_insert_chain(N, DAG, true);
    case ISD::BUILD_VECTOR:
        // The shared helper has the first say on a vector; recombination into lanes and whole
        // registers sees only what it leaves.
        if (SDValue R = drovane_combine_build_vector(N, 0, DAG))
            return R;
        return pRecombinePieces(N, DAG);
    case ISD::AND:
    case ISD::OR:
        return combineLogic64(N, DAG);
    case ISD::XOR: {
        bool Constant = false;
        // The complement is looked for before the split, while the all-ones constant is still in
        // one piece. A 64-bit NOT made here is cut into words later by case 287.
        SDValue R = pAllOnesToNot(N, DAG, Constant);
        return R.getNode() ? R : combineLogic64(N, DAG);
    }
    case ISD::SIGN_EXTEND: {
        SDValue X = N->getOperand(0);
        return X.getValueSizeInBits() >= VT.getSizeInBits() ? drovane_reinterpret(DAG, DL, VT, X) : SDValue();
    }
    case ISD::ZERO_EXTEND: {
        SDValue X = N->getOperand(0);
        // Decides what stays an extension: i8 to i32 returns here unchanged, while an i1 source
        // goes on and is only reinterpreted.
        if (X.getValueSizeInBits() < VT.getSizeInBits() && X.getValueType().getScalarType() != MVT::i1)
            return SDValue();
        return drovane_reinterpret(DAG, DL, VT, X);
    }
    case ISD::TRUNCATE:
        // A truncation below a word stays for the patterns that read it
        // under a zero extension.
        if (VT.getSizeInBits() < 32)
            return SDValue();
        return drovane_reinterpret(DAG, DL, VT, N->getOperand(0));
    case ISD::SIGN_EXTEND_INREG:
        return combineSignExtendInReg(N, DAG);
    case ISD::FP_ROUND:
        return pHelper(drovane_combine_fp_round_pair, N, DAG);
    case ISD::FP_EXTEND:
        return combineHalfToFloat(N, DAG);
    case ISD::FMINNUM:
    case ISD::FMAXNUM:
        return pHelper(drovane_combine_min_max_clamp, N, DAG);
    default:
        break;
    }
    // What gets here is none of the generic opcodes above, so the target's own nodes are told
    // apart by kind number. The case labels must agree with the numbering behind kindOf; the
    // byte-lane case even computes its index from it.
    switch (DrovaneISD::kindOf(N->getOpcode())) {
    case 287: {
        SDValue X = N->getOperand(0);
        // The 32-bit NOT nodes built below come back through this case and stop at this test,
        // which ends the rewriting.
        if (VT.getSizeInBits() != 64)
            return SDValue();
        SDValue R = DAG.getUNDEF(VT);
        for (unsigned I = 0; I != 2; ++I)
            R = drovane_set_piece(
                DAG, DL, R, DAG.getNode(DrovaneISD::NOT, DL, MVT::i32, drovane_get_piece(DAG, DL, MVT::i32, X, I)), I);
        return R;
    }
    case 289:
        return combinePieceExtraction(N, DAG);
    case 290: {
        SDValue P = N->getOperand(1);
        // Inserting a piece of an undefined value changes nothing that may be relied on, so the
        // value inserted into is returned as it was.
        if (P.getOpcode() == DrovaneISD::EXTRACT_SUBREG && P.getOperand(0).isUndef())
            return N->getOperand(0);
        return SDValue();
    }
    case 291: {
        SDValue Y = N->getOperand(0);
        if (Y.getValueType() == VT)
            return Y;
        // Only the outermost type matters, so a chain of views shrinks by one link each time and
        // ends as a single view of the source.
        if (Y.getOpcode() == DrovaneISD::REINTERPRET)
            return drovane_reinterpret(DAG, DL, VT, Y.getOperand(0));
        // Viewing a vector as its element type reads the lowest lane: {a, b} of v2i16 seen as i16
        // is a. The reinterpretation stays because a legalised operand can be wider than the
        // element.
        if (Y.getOpcode() == ISD::BUILD_VECTOR && Y.getValueType().getVectorElementType() == VT)
            return drovane_reinterpret(DAG, DL, VT, Y.getOperand(0));
        return SDValue();
    }
    case 300: {
        SDValue X = N->getOperand(0);
        // Two negations cancel, for the lowest integer too, since it negates to itself.
        if (X.getOpcode() == DrovaneISD::NEG)
            return X.getOperand(0);
        return pSplitsAs64(VT) ? pSplitSub64(DAG, DL, VT, DAG.getConstant(0, DL, MVT::i64), X) : SDValue();
    }
    case 301:
    case 302:
    case 303: {
        SDValue V = N->getOperand(0);
        // The lane number is the distance from kind 300: kind 302 gives 2 and so reads operand 2
        // of the byte vector.
        const unsigned I = DrovaneISD::kindOf(N->getOpcode()) - 300;
        // The operand count is checked last, before getOperand(I) is used: a two-byte vector has
        // no operand 2 or 3.
        if (V.getOpcode() != ISD::BUILD_VECTOR || V.getValueType().getScalarSizeInBits() != 8 ||
            V.getValueType().getVectorElementType() != VT || V.getNumOperands() <= I)
            return SDValue();
        return drovane_reinterpret(DAG, DL, VT, V.getOperand(I));
    }
    case 304:
    case 305:
    case 306: {
        SDValue R;
        return combineLaneNodes(N, DAG, R) ? R : SDValue();
    }
    case 309:
    case 310:
    case 311:
        return pHelper(drovane_combine_clamp_of_reinterpret, N, DAG);
    case 312: {
        const auto *C = dyn_cast<ConstantSDNode>(N->getOperand(0));
        if (C == nullptr)
            return SDValue();
        // Only bit 0 counts: 1 and 3 give all ones, 0 and 6 give 0.
        return DAG.getConstant(-(C->getZExtValue() & 1), DL, VT);
    }
    default:
        return SDValue();
    }
}

// Tries to find the wanted piece at its source, looking in turn through a shift by 32, a chain of
// insertions, a uniform read, a zero extension and a constant. An empty result keeps the
// extraction.
SDValue DrovaneTargetLowering::combinePieceExtraction(SDNode *N, SelectionDAG &DAG) const
{
    const EVT VT = N->getValueType(0);
    const SDLoc DL(N);
    SDValue X = N->getOperand(0);
    const unsigned T = pSubregOf(N->getOperand(1));
    const unsigned Kind = DrovaneISD::kindOf(X.getOpcode());
    if (X.getOpcode() == ISD::SRL && T == Drovane::subreg_0 && VT.getSizeInBits() == 32 &&
        X.getValueSizeInBits() == 64) {
        const auto *C = dyn_cast<ConstantSDNode>(X.getOperand(1));
        // The low word of x >> 32 is the high word of x: for x = 0x1111111122222222 both are
        // 0x11111111. Other shift amounts mix bits of both words and are left alone.
        if (C != nullptr && C->getZExtValue() == 32)
            return drovane_get_piece(DAG, DL, VT, X.getOperand(0), 1);
        return SDValue();
    }
    if (Kind == 290) {
        const TargetRegisterInfo &TRI = *ST.getRegisterInfo();
        const LaneBitmask Wanted = TRI.getSubRegIndexLaneMask(T);
        SDValue V = X;
        // The walk starts at the outermost insertion, the last one made, so the first match is the
        // value that counts. Insertions that do not touch the wanted piece are stepped over.
        for (; V.getOpcode() == DrovaneISD::INSERT_SUBREG32; V = V.getOperand(0)) {
            const unsigned At = pSubregOf(V.getOperand(2));
            // The inserted word may have another type than the one asked for, hence the
            // reinterpretation.
            if (At == T)
                return drovane_reinterpret(DAG, DL, VT, V.getOperand(1));
            // An insertion that covers part of the piece decides it too.
            if ((TRI.getSubRegIndexLaneMask(At) & Wanted).any())
                return SDValue();
        }
        if (V.isUndef())
            return SDValue();
        // P counts pieces of the size being extracted, not words: subreg_1 is the second 32-bit
        // piece and subreg_2_subreg_3 the second 64-bit one, so both are 1.
        unsigned P = 0;
        switch (T) {
        case Drovane::subreg_0:
        case Drovane::subreg_0_subreg_1:
            P = 0;
            break;
        case Drovane::subreg_1:
        case Drovane::subreg_2_subreg_3:
            P = 1;
            break;
        case Drovane::subreg_2:
            P = 2;
            break;
        case Drovane::subreg_3:
            P = 3;
            break;
        default:
            return SDValue();
        }
        // No insertion touched the piece, so it is read from the value at the bottom of the chain,
        // and the insertions may become unused.
        return drovane_get_piece(DAG, DL, VT, V, P);
    }
    // The words of a whole uniform slot are reads of its halves.
    SDValue Read = X.getOpcode() == DrovaneISD::REINTERPRET ? X.getOperand(0) : X;
    // (An argument's uniform word is a read of its location alone.)
    if (Read.getOpcode() == DrovaneISD::UNIFORM_READ && Read.getNumOperands() == 2 &&
        isa<ExternalSymbolSDNode>(Read.getOperand(0))) {
        const auto *Mode = dyn_cast<ConstantSDNode>(Read.getOperand(1));
        // Folds only for a mode that is the constant 0 and for one of the two words; a 64-bit
        // piece or another mode keeps the extraction.
        if (Mode == nullptr || Mode->getZExtValue() != 0 || (T != Drovane::subreg_0 && T != Drovane::subreg_1))
            return SDValue();
        // The selector is 1 for the low word and 2 for the high word, not a zero-based index.
        return lowerUniformWordConstant(Read.getNode(), T == Drovane::subreg_0 ? 1 : 2, VT, DAG);
    }
    // The low word of an extended value is the value before extension, provided it already has the
    // type asked for.
    if (X.getOpcode() == ISD::ZERO_EXTEND && T == Drovane::subreg_0 && X.getOperand(0).getValueType() == VT)
        return X.getOperand(0);
    if (const auto *C = dyn_cast<ConstantSDNode>(X))
        if (X.getValueSizeInBits() == 64 && (T == Drovane::subreg_0 || T == Drovane::subreg_1)) {
            // For 0x1122334455667788, subreg_0 gives 0x55667788 and subreg_1 gives 0x11223344. The
            // cast to uint32_t drops the upper word in the first case, so that the constant fits
            // an i32.
            const uint64_t Bits = C->getZExtValue() >> (T == Drovane::subreg_0 ? 0 : 32);
            return drovane_reinterpret(DAG, DL, VT, DAG.getConstant(uint32_t(Bits), DL, MVT::i32));
        }
    return SDValue();
}
