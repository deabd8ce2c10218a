// Custom lowering of the generic operations whose values live in 32-bit
// registers: most only reinterpret (node 291), take or insert a 32-bit word
// of a wider value (nodes 289, 290) or pick a lane; 64-bit selects are done
// on their halves.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_slices.h"
#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_routines.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"

#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;

namespace {

SDValue pSubreg(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue V, unsigned Index)
{
    return DAG.getNode(DrovaneISD::EXTRACT_SUBREG, DL, VT, V, DAG.getTargetConstant(Index, DL, MVT::i32));
}

SDValue pInsert(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue Into, SDValue Word, unsigned Index)
{
    return DAG.getNode(DrovaneISD::INSERT_SUBREG32, DL, VT, Into, Word, DAG.getTargetConstant(Index, DL, MVT::i32));
}

} // namespace

SDValue DrovaneTargetLowering::lowerSelect(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const
{
    const EVT VT = N->getValueType(0);
    if (drovane_is_wide_vector(VT))
        return lowerPerPiece(SDValue(N, ResNo), DAG);
    SDLoc DL(N);
    SDValue C = N->getOperand(0), T = N->getOperand(1), F = N->getOperand(2);
    SDValue Rebuilt;
    const unsigned Width = VT.getSizeInBits();
    if (C.getValueSizeInBits() != Width) {
        EVT IntVT = EVT::getIntegerVT(*DAG.getContext(), Width);
        C = C.getValueSizeInBits() < Width ? DAG.getNode(ISD::ZERO_EXTEND, DL, IntVT, C)
                                           : DAG.getNode(DrovaneISD::REINTERPRET, DL, IntVT, C);
        Rebuilt = DAG.getNode(ISD::SELECT, DL, VT, C, T, F);
        if (Rebuilt.getOpcode() != ISD::SELECT)
            return Rebuilt;
    }
    if (!VT.isVector() && C.getOpcode() == ISD::SETCC && isAllOnesConstant(T) && isNullConstant(F))
        return DAG.getNode(DrovaneISD::BIT_0_SPREAD, DL, VT, C);
    if (Width == 64 && !VT.isVector()) {
        const EVT Half = VT.isFloatingPoint() ? MVT::f32 : MVT::i32;
        SDValue Low = DAG.getNode(ISD::SELECT, DL, Half, C, drovane_dag_to_type(DAG, DL, T, Half),
                                  drovane_dag_to_type(DAG, DL, F, Half));
        SDValue High = Half == MVT::i32 && drovane_is_zext_or_zero(T.getNode()) && drovane_is_zext_or_zero(F.getNode())
                           ? DAG.getConstant(0, DL, MVT::i32)
                           : DAG.getNode(ISD::SELECT, DL, Half, C, drovane_dag_high_part(DAG, DL, Half, T),
                                         drovane_dag_high_part(DAG, DL, Half, F));
        SDValue R = pInsert(DAG, DL, VT, DAG.getUNDEF(VT), Low, Drovane::subreg_0);
        return pInsert(DAG, DL, VT, R, High, Drovane::subreg_1);
    }
    return Rebuilt;
}

SDValue DrovaneTargetLowering::lowerFAbs(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const
{
    const EVT VT = N->getValueType(0);
    if (drovane_is_wide_vector(VT))
        return lowerPerPiece(SDValue(N, ResNo), DAG);
    return DAG.getNode(DrovaneISD::ABS, SDLoc(N), VT, N->getOperand(0));
}

SDValue DrovaneTargetLowering::lowerCtpop(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    if (N->getValueType(0) != MVT::i64)
        return SDValue();
    SDLoc DL(N);
    SDValue V = N->getOperand(0);
    SDValue Lo = V.getValueSizeInBits() <= 32 ? reinterpretAs(DAG, DL, MVT::i32, V)
                                              : pSubreg(DAG, DL, MVT::i32, V, Drovane::subreg_0);
    SDValue Hi = pSubreg(DAG, DL, MVT::i32, V, Drovane::subreg_1);
    SDValue Sum = DAG.getNode(ISD::ADD, DL, MVT::i32, DAG.getNode(ISD::CTPOP, DL, MVT::i32, Lo),
                              DAG.getNode(ISD::CTPOP, DL, MVT::i32, Hi));
    return DAG.getNode(ISD::ZERO_EXTEND, DL, MVT::i64, Sum);
}

SDValue DrovaneTargetLowering::lowerIntToFloat(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    // The rows convert i32 to f32 and i64 to f64; an i64 to f32 is made of
    // words, rounded once: the magnitude normalised so that its high word
    // holds the leading one, the low word's bits kept as a sticky bit below
    // the rounding position, then the word converted and scaled back by a
    // power of two, which is exact.
    SDValue X = N->getOperand(0);
    if (X.getValueType() != MVT::i64 || N->getValueType(0) != MVT::f32)
        return SDValue(N, 0);
    SDLoc DL(N);
    const EVT CC = getSetCCResultType(DAG.getDataLayout(), *DAG.getContext(), MVT::i32);
    const bool Signed = N->getOpcode() == ISD::SINT_TO_FP;
    auto K = [&](uint64_t V) { return DAG.getConstant(V, DL, MVT::i32); };
    SDValue Sign;
    if (Signed) {
        Sign = DAG.getNode(ISD::SRA, DL, MVT::i32, pSubreg(DAG, DL, MVT::i32, X, Drovane::subreg_1), K(31));
        SDValue Wide = DAG.getNode(ISD::SIGN_EXTEND, DL, MVT::i64, Sign);
        X = DAG.getNode(ISD::SUB, DL, MVT::i64, DAG.getNode(ISD::XOR, DL, MVT::i64, X, Wide), Wide);
    }
    SDValue Lo = pSubreg(DAG, DL, MVT::i32, X, Drovane::subreg_0);
    SDValue Hi = pSubreg(DAG, DL, MVT::i32, X, Drovane::subreg_1);
    SDValue S = DAG.getNode(ISD::AND, DL, MVT::i32, DAG.getNode(ISD::CTLZ, DL, MVT::i32, Hi), K(31));
    // The low word's bits that move up; shifted in two steps, as a shift
    // by 32 is not defined.
    SDValue Up = DAG.getNode(ISD::SRL, DL, MVT::i32, DAG.getNode(ISD::SRL, DL, MVT::i32, Lo, K(1)),
                             DAG.getNode(ISD::SUB, DL, MVT::i32, K(31), S));
    SDValue Top = DAG.getNode(ISD::OR, DL, MVT::i32, DAG.getNode(ISD::SHL, DL, MVT::i32, Hi, S), Up);
    SDValue Rest = DAG.getNode(ISD::SHL, DL, MVT::i32, Lo, S);
    SDValue Sticky = DAG.getSelect(DL, MVT::i32, DAG.getSetCC(DL, CC, Rest, K(0), ISD::SETNE), K(1), K(0));
    Top = DAG.getNode(ISD::OR, DL, MVT::i32, Top, Sticky);
    // 2^(32 - S) as the bits of an f32.
    SDValue Scale = DAG.getNode(ISD::SHL, DL, MVT::i32, DAG.getNode(ISD::SUB, DL, MVT::i32, K(159), S), K(23));
    SDValue Big = DAG.getNode(ISD::FMUL, DL, MVT::f32, DAG.getNode(ISD::UINT_TO_FP, DL, MVT::f32, Top),
                              DAG.getNode(ISD::BITCAST, DL, MVT::f32, Scale));
    SDValue Small = DAG.getNode(ISD::UINT_TO_FP, DL, MVT::f32, Lo);
    SDValue R = DAG.getSelect(DL, MVT::f32, DAG.getSetCC(DL, CC, Hi, K(0), ISD::SETEQ), Small, Big);
    if (!Signed)
        return R;
    // The sign goes back on as a bit: the word's sign mask picks it.
    SDValue SignBit = DAG.getNode(ISD::AND, DL, MVT::i32, Sign, K(0x80000000));
    return DAG.getNode(ISD::BITCAST, DL, MVT::f32,
                       DAG.getNode(ISD::XOR, DL, MVT::i32, DAG.getNode(ISD::BITCAST, DL, MVT::i32, R), SignBit));
}

SDValue DrovaneTargetLowering::lowerFloatToInt(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    // The rows convert f32 to i32 and f64 to i64. An f32 to i64: below 2^31
    // in magnitude the word's conversion, sign-extended; above, the
    // significand with its leading one shifted into place (a float that
    // large is an integer), negated for a negative value.
    SDValue X = N->getOperand(0);
    if (N->getValueType(0) != MVT::i64 || X.getValueType() == MVT::f64 || X.getValueType().isVector())
        return SDValue(N, 0);
    SDLoc DL(N);
    if (X.getValueType() != MVT::f32)
        X = DAG.getNode(ISD::FP_EXTEND, DL, MVT::f32, X);
    const EVT CC = getSetCCResultType(DAG.getDataLayout(), *DAG.getContext(), MVT::i32);
    auto K = [&](uint64_t V) { return DAG.getConstant(V, DL, MVT::i32); };
    SDValue Bits = DAG.getNode(ISD::BITCAST, DL, MVT::i32, X);
    SDValue Magnitude = DAG.getNode(ISD::AND, DL, MVT::i32, Bits, K(0x7fffffff));
    SDValue Small = DAG.getNode(ISD::SIGN_EXTEND, DL, MVT::i64, DAG.getNode(ISD::FP_TO_SINT, DL, MVT::i32, X));
    SDValue Significand =
        DAG.getNode(ISD::OR, DL, MVT::i32, DAG.getNode(ISD::AND, DL, MVT::i32, Bits, K(0x7fffff)), K(0x800000));
    // The exponent less the significand's 23 fraction bits.
    SDValue Shift = DAG.getNode(ISD::SUB, DL, MVT::i32, DAG.getNode(ISD::SRL, DL, MVT::i32, Magnitude, K(23)), K(150));
    SDValue Big = DAG.getNode(ISD::SHL, DL, MVT::i64, DAG.getNode(ISD::ZERO_EXTEND, DL, MVT::i64, Significand),
                              DAG.getNode(ISD::AND, DL, MVT::i32, Shift, K(63)));
    Big = DAG.getSelect(DL, MVT::i64, DAG.getSetCC(DL, CC, Bits, K(0), ISD::SETLT),
                        DAG.getNode(ISD::SUB, DL, MVT::i64, DAG.getConstant(0, DL, MVT::i64), Big), Big);
    return DAG.getSelect(DL, MVT::i64, DAG.getSetCC(DL, CC, Magnitude, K(0x4f000000), ISD::SETULT), Small, Big);
}

SDValue DrovaneTargetLowering::lowerAtomicFence(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    // The ordering and the scope do not change the fence.
    return DAG.getNode(DrovaneISD::FENCE, SDLoc(N), MVT::Other, N->getOperand(0));
}

SDValue DrovaneTargetLowering::lowerBitreverse(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const EVT VT = N->getValueType(0);
    SDLoc DL(N);
    SDValue V = N->getOperand(0);
    auto Reverse = [&](SDValue W) { return DAG.getNode(ISD::BITREVERSE, DL, MVT::i32, W); };
    if (VT == MVT::i64) {
        // The reversed high word becomes the low word and the other way round.
        SDValue H = Reverse(drovane_dag_high_part(DAG, DL, MVT::i32, V));
        SDValue L = Reverse(DAG.getNode(ISD::TRUNCATE, DL, MVT::i32, V));
        return pInsert(DAG, DL, VT, DAG.getNode(ISD::ZERO_EXTEND, DL, MVT::i64, H), L, Drovane::subreg_1);
    }
    if (VT == MVT::i8 || VT == MVT::i16) {
        const MVT Lanes = VT == MVT::i8 ? MVT::v4i8 : MVT::v2i16;
        SDValue W = Reverse(DAG.getNode(ISD::ZERO_EXTEND, DL, MVT::i32, V));
        return DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, VT, reinterpretAs(DAG, DL, Lanes, W),
                           DAG.getVectorIdxConstant(VT == MVT::i8 ? 3 : 1, DL));
    }
    if (!VT.isVector() || VT.getSizeInBits() > 32)
        return SDValue();
    const unsigned Bits = VT.getSizeInBits();
    const EVT IntVT = EVT::getIntegerVT(*DAG.getContext(), Bits);
    SDValue W = Reverse(reinterpretAs(DAG, DL, MVT::i32, DAG.getNode(ISD::BITCAST, DL, IntVT, V)));
    if (VT.getScalarSizeInBits() == 8) {
        // Each byte reversed in place; a two-byte vector ends in the low half.
        W = DAG.getNode(ISD::BSWAP, DL, MVT::i32, W);
        if (Bits == 16)
            W = DAG.getNode(ISD::TRUNCATE, DL, MVT::i16, W);
        return DAG.getNode(ISD::BITCAST, DL, VT, W);
    }
    return DAG.getNode(DrovaneISD::LANES, DL, VT, DAG.getNode(ISD::BITCAST, DL, VT, W));
}

SDValue DrovaneTargetLowering::lowerAddrSpaceCast(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const auto *Cast = cast<AddrSpaceCastSDNode>(N);
    const unsigned S = Cast->getSrcAddressSpace(), D = Cast->getDestAddressSpace();
    const EVT VT = N->getValueType(0);
    SDLoc DL(N);
    SDValue P = N->getOperand(0);
    if (D == 8) {
        if (const auto *C = dyn_cast<ConstantSDNode>(P))
            return DAG.getZExtOrTrunc(DAG.getConstant(C->getZExtValue(), DL, MVT::i32), DL, VT);
        // A block's address in the code space is the block itself, whatever
        // the width of the pointer it was taken as.
        if (const auto *B = dyn_cast<BlockAddressSDNode>(P))
            return DAG.getBlockAddress(B->getBlockAddress(), VT, false, B->getOffset());
    }
    if (S == 0 && D == 0)
        return P;
    SDValue From = DAG.getNode(DrovaneISD::ADDRSPACE_FROM, DL, VT, P, DAG.getTargetConstant(S, DL, MVT::i32));
    return DAG.getNode(DrovaneISD::ADDRSPACE_TO, DL, VT, From, DAG.getTargetConstant(D, DL, MVT::i32));
}

SDValue DrovaneTargetLowering::lowerSetCC(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const
{
    const EVT Compared = N->getOperand(0).getValueType();
    if (drovane_is_wide_vector(Compared))
        return lowerPerPiece(SDValue(N, ResNo), DAG);
    const EVT VT = N->getValueType(0);
    if (VT.getSizeInBits() == Compared.getSizeInBits())
        return SDValue();
    SDLoc DL(N);
    const EVT R = getSetCCResultType(DAG.getDataLayout(), *DAG.getContext(), Compared);
    SDValue Compare = DAG.getNode(ISD::SETCC, DL, R, N->getOperand(0), N->getOperand(1), N->getOperand(2));
    if (VT.getSizeInBits() > R.getSizeInBits())
        return DAG.getNode(ISD::ZERO_EXTEND, DL, VT, Compare);
    return reinterpretAs(DAG, DL, VT, Compare);
}

SDValue DrovaneTargetLowering::lowerVSelect(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const
{
    if (N->getOperand(0).getValueType().isVector())
        return lowerPerPiece(SDValue(N, ResNo), DAG);
    return DAG.getNode(ISD::SELECT, SDLoc(N), N->getValueType(0), N->getOperand(0), N->getOperand(1), N->getOperand(2));
}

SDValue DrovaneTargetLowering::lowerScalarToVector(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const EVT VT = N->getValueType(0);
    SDValue S = N->getOperand(0);
    // In a one-word vector the scalar's register is lane 0 with the other
    // lanes undefined. LLVM expands a BUILD_VECTOR of this type it does not
    // keep into SCALAR_TO_VECTOR again, so building one here never ends.
    if (VT.getSizeInBits() <= 32 && !S.getValueType().isVector() && S.getValueSizeInBits() <= 32)
        return reinterpretAs(DAG, SDLoc(N), VT, S);
    // A promoted scalar is wider than the elements; BUILD_VECTOR truncates it.
    SmallVector<SDValue, 16> Elements(VT.getVectorNumElements(), DAG.getUNDEF(S.getValueType()));
    Elements[0] = S;
    return DAG.getBuildVector(VT, SDLoc(N), Elements);
}

SDValue DrovaneTargetLowering::lowerExtractVectorElt(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const auto *Index = dyn_cast<ConstantSDNode>(N->getOperand(1));
    if (Index == nullptr)
        return SDValue();
    SDValue Vec = N->getOperand(0);
    const EVT VecVT = Vec.getValueType();
    const EVT VT = N->getValueType(0);
    const EVT Elt = VecVT.getVectorElementType();
    const uint64_t I = Index->getZExtValue();
    SDLoc DL(N);
    if (I >= VecVT.getVectorNumElements())
        return DAG.getUNDEF(VT);
    const unsigned Bits = Elt.getSizeInBits();
    // A one-element vector is its element.
    if (Bits >= 32 && VecVT.getVectorNumElements() == 1)
        return reinterpretAs(DAG, DL, VT, Vec);
    if (Bits > 32)
        return I < 4 ? pSubreg(DAG, DL, VT, Vec, drovane_piece_subreg(true, unsigned(I))) : SDValue();
    if (Bits == 32)
        return I < 8 ? pSubreg(DAG, DL, VT, Vec, drovane_piece_subreg(false, unsigned(I))) : SDValue();
    if (Bits != 8 && Bits != 16)
        return SDValue();
    const unsigned Lanes = drovane_lanes_per_word(VecVT);
    const EVT WordVT = EVT::getVectorVT(*DAG.getContext(), Elt, Lanes);
    SDValue Word;
    if (VecVT.getSizeInBits() > 32) {
        if (I / Lanes >= 8)
            return SDValue();
        Word = pSubreg(DAG, DL, WordVT, Vec, drovane_piece_subreg(false, unsigned(I / Lanes)));
    } else {
        Word = reinterpretAs(DAG, DL, WordVT, Vec);
    }
    const unsigned Lane = I % Lanes;
    if (Lane == 0)
        return reinterpretAs(DAG, DL, VT, Word);
    static const unsigned ByteLanes[4] = {0, DrovaneISD::LANE_1, DrovaneISD::LANE_2, DrovaneISD::LANE_3};
    return DAG.getNode(Bits == 16 ? unsigned(DrovaneISD::HALF_1) : ByteLanes[Lane], DL, VT, Word);
}

SDValue DrovaneTargetLowering::lowerBitcast(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    return reinterpretAs(DAG, SDLoc(N), N->getValueType(0), N->getOperand(0));
}

SDValue DrovaneTargetLowering::lowerTruncate(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    SDValue V = N->getOperand(0);
    // A vector's low word would hold only its first elements.
    if (V.getValueType().isVector())
        return SDValue();
    SDLoc DL(N);
    const bool Wide = V.getValueType().getScalarSizeInBits() == 64;
    if (Wide)
        V = pSubreg(DAG, DL, MVT::i32, V, Drovane::subreg_0);
    // A truncation below a word stays for the selector's patterns, which
    // the extensions of its result read; a reinterpreted narrow value has
    // none (its zero extension cannot be selected).
    if (N->getValueType(0).getSizeInBits() < 32)
        return Wide ? DAG.getNode(ISD::TRUNCATE, DL, N->getValueType(0), V) : SDValue();
    return reinterpretAs(DAG, DL, N->getValueType(0), V);
}

SDValue DrovaneTargetLowering::lowerAnd(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    for (unsigned M = 0; M != 2; ++M) {
        const auto *C = dyn_cast<ConstantSDNode>(N->getOperand(M));
        if (C == nullptr)
            continue;
        const uint64_t Mask = C->getZExtValue();
        const unsigned Width = Mask == 0xFF ? 8 : Mask == 0xFFFF ? 16 : Mask == 0xFFFFFFFFu ? 32 : 0;
        if (Width == 0)
            continue;
        SDLoc DL(N);
        SDValue X = drovane_strip_truncates(N->getOperand(1 - M));
        SDValue Narrow = DAG.getNode(ISD::TRUNCATE, DL, MVT::getIntegerVT(Width), X);
        return DAG.getNode(ISD::ZERO_EXTEND, DL, N->getValueType(0), Narrow);
    }
    return SDValue();
}
