// The target intrinsics' dispatch by number, and the reads of uniform
// registers: by slot, at a byte offset, the system values and the four
// uniform words of one vector.

#include "compiler/backend/drovane/lower/vexa_drovane_lowering_intrinsics.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"
#include "compiler/backend/drovane/lower/vexa_drovane_intrinsic_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace {

// Node 344: uniform words gathered into one vector.
constexpr unsigned UniformGather = DrovaneISD::node(344);

SDValue pSlotRead(const DrovaneTargetLowering &TL, unsigned Slot, bool LowWord, unsigned Part, EVT VT, const SDLoc &DL,
                  SelectionDAG &DAG)
{
    StringRef Name = drovane_uniform_slot_name(drovane_uniform_reg_names(), Slot, DAG, LowWord);
    // The names are the table's own strings or named metadata's: both end
    // in a NUL and live as long as the module.
    return Name.empty() ? SDValue() : TL.lowerUniformRead(Name.data(), VT, Part, DL, DAG);
}

// A system value read as ReadVT, in the call's own type.
SDValue pSystemValue(const DrovaneTargetLowering &TL, SDNode *N, const char *Name, MVT ReadVT, unsigned Part,
                     SelectionDAG &DAG)
{
    SDLoc DL(N);
    return drovane_reinterpret(DAG, DL, N->getValueType(0), TL.lowerUniformRead(Name, ReadVT, Part, DL, DAG));
}

// Operand I of the call as a constant; Default when it is none.
uint64_t pConstantOperand(const SDNode *N, unsigned I, uint64_t Default)
{
    const auto *C = N->getNumOperands() > I ? dyn_cast<ConstantSDNode>(N->getOperand(I)) : nullptr;
    return C != nullptr ? C->getZExtValue() : Default;
}

// The special register of a component-selected system value: Base + 1 for
// component 1, Base + 2 for component 2, else Base.
uint32_t pComponentCode(const SDNode *N, uint32_t Base)
{
    const uint64_t Component = pConstantOperand(N, 1, 0);
    return Component == 1 || Component == 2 ? Base + uint32_t(Component) : Base;
}

// The lowering of a call that only gave the call back is no lowering: the
// legaliser would replace the node with itself.
SDValue pReplacement(SDValue R, const SDNode *N)
{
    return R.getNode() == N ? SDValue() : R;
}

// |x| as (x + s) ^ s, s the sign spread over the value (x >> (w - 1),
// arithmetic): no row takes the absolute value of an integer. A narrow
// integer's bits above its width are undefined in its word, so it is
// sign-extended to the word first; a vector takes it element by element.
SDValue pIntegerAbs(SelectionDAG &DAG, const SDLoc &DL, SDValue X)
{
    const EVT VT = X.getValueType();
    if (VT.isVector()) {
        const EVT E = VT.getVectorElementType();
        SmallVector<SDValue, 8> Elements;
        for (unsigned I = 0; I != VT.getVectorNumElements(); ++I)
            Elements.push_back(
                pIntegerAbs(DAG, DL, DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, E, X, DAG.getConstant(I, DL, MVT::i32))));
        return DAG.getBuildVector(VT, DL, Elements);
    }
    if (VT.getSizeInBits() < 32) {
        SDValue Word = DAG.getNode(ISD::SIGN_EXTEND, DL, MVT::i32, X);
        return DAG.getNode(ISD::TRUNCATE, DL, VT, pIntegerAbs(DAG, DL, Word));
    }
    SDValue Sign = DAG.getNode(ISD::SRA, DL, VT, X, DAG.getConstant(VT.getSizeInBits() - 1, DL, VT));
    return DAG.getNode(ISD::XOR, DL, VT, DAG.getNode(ISD::ADD, DL, VT, X, Sign), Sign);
}

// isnan: the magnitude's bits above those of infinity, an unsigned compare
// of integers, so that no FP compare condition is needed for it.
// A pair of halves is tested on its word: each half's magnitude compared,
// the answers spread over the half's 16 bits of the result word.
SDValue pIsNaNPair(SelectionDAG &DAG, const SDLoc &DL, SDValue X)
{
    SDValue Word = DAG.getBitcast(MVT::i32, X);
    SDValue Lanes[2] = {Word, DAG.getNode(ISD::SRL, DL, MVT::i32, Word, DAG.getConstant(16, DL, MVT::i32))};
    const uint32_t Set[2] = {0xFFFFu, 0xFFFF0000u};
    SDValue Result;
    for (unsigned I = 0; I != 2; ++I) {
        SDValue Magnitude = DAG.getNode(ISD::AND, DL, MVT::i32, Lanes[I], DAG.getConstant(0x7FFF, DL, MVT::i32));
        SDValue Lane = DAG.getSelect(
            DL, MVT::i32, DAG.getSetCC(DL, MVT::i32, Magnitude, DAG.getConstant(0x7C00, DL, MVT::i32), ISD::SETUGT),
            DAG.getConstant(Set[I], DL, MVT::i32), DAG.getConstant(0, DL, MVT::i32));
        Result = I == 0 ? Lane : DAG.getNode(ISD::OR, DL, MVT::i32, Result, Lane);
    }
    return DAG.getBitcast(MVT::v2i16, Result);
}

SDValue pIsNaN(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue X)
{
    const EVT FT = X.getValueType();
    if (VT == MVT::v2i16 && FT == MVT::v2f16)
        return pIsNaNPair(DAG, DL, X);
    if (VT.isVector() || !VT.isInteger() || (FT != MVT::f32 && FT != MVT::f16))
        return SDValue();
    const bool Half = FT == MVT::f16;
    const EVT IT = Half ? MVT::i16 : MVT::i32;
    SDValue Bits = DAG.getNode(ISD::BITCAST, DL, IT, X);
    SDValue Magnitude = DAG.getNode(ISD::AND, DL, IT, Bits, DAG.getConstant(Half ? 0x7FFF : 0x7FFFFFFF, DL, IT));
    return DAG.getSetCC(DL, VT, Magnitude, DAG.getConstant(Half ? 0x7C00 : 0x7F800000, DL, IT), ISD::SETUGT);
}

// The multiply whose zeros win (fmul_n): a zero factor gives the zero of
// the factors' sign product, even against an infinity or a NaN; other
// products are the float product. f32 only.
SDValue pZeroWinsMultiply(SelectionDAG &DAG, SDNode *N)
{
    if (N->getValueType(0) != MVT::f32 || N->getNumOperands() != 3 || N->getOperand(1).getValueType() != MVT::f32 ||
        N->getOperand(2).getValueType() != MVT::f32)
        return SDValue();
    SDLoc DL(N);
    SDValue A = DAG.getBitcast(MVT::i32, N->getOperand(1)), B = DAG.getBitcast(MVT::i32, N->getOperand(2));
    SDValue Product = DAG.getNode(ISD::FMUL, DL, MVT::f32, N->getOperand(1), N->getOperand(2), N->getFlags());
    SDValue Magnitude = DAG.getConstant(0x7FFFFFFF, DL, MVT::i32);
    // A factor is zero exactly when the smaller magnitude is.
    SDValue Smaller = DAG.getNode(ISD::UMIN, DL, MVT::i32, DAG.getNode(ISD::AND, DL, MVT::i32, A, Magnitude),
                                  DAG.getNode(ISD::AND, DL, MVT::i32, B, Magnitude));
    SDValue Sign = DAG.getNode(ISD::AND, DL, MVT::i32, DAG.getNode(ISD::XOR, DL, MVT::i32, A, B),
                               DAG.getConstant(0x80000000u, DL, MVT::i32));
    SDValue Word =
        DAG.getSelect(DL, MVT::i32, DAG.getSetCC(DL, MVT::i32, Smaller, DAG.getConstant(0, DL, MVT::i32), ISD::SETEQ),
                      Sign, DAG.getBitcast(MVT::i32, Product));
    return DAG.getBitcast(MVT::f32, Word);
}

// The fused form of that multiply with an addend (1567, which the combine
// makes of a zero-wins product and an addition): the float fma where no
// factor is zero, the product's signed zero plus the addend (exact) where
// one is. f32 only.
SDValue pZeroWinsMultiplyAdd(SelectionDAG &DAG, SDNode *N)
{
    if (N->getValueType(0) != MVT::f32 || N->getNumOperands() != 4)
        return SDValue();
    for (unsigned I = 1; I < 4; I++)
        if (N->getOperand(I).getValueType() != MVT::f32)
            return SDValue();
    SDLoc DL(N);
    SDValue A = DAG.getBitcast(MVT::i32, N->getOperand(1)), B = DAG.getBitcast(MVT::i32, N->getOperand(2));
    SDValue Addend = N->getOperand(3);
    SDValue Fused = DAG.getNode(ISD::FMA, DL, MVT::f32, N->getOperand(1), N->getOperand(2), Addend, N->getFlags());
    SDValue Magnitude = DAG.getConstant(0x7FFFFFFF, DL, MVT::i32);
    SDValue Smaller = DAG.getNode(ISD::UMIN, DL, MVT::i32, DAG.getNode(ISD::AND, DL, MVT::i32, A, Magnitude),
                                  DAG.getNode(ISD::AND, DL, MVT::i32, B, Magnitude));
    SDValue Sign = DAG.getNode(ISD::AND, DL, MVT::i32, DAG.getNode(ISD::XOR, DL, MVT::i32, A, B),
                               DAG.getConstant(0x80000000u, DL, MVT::i32));
    SDValue ZeroSum = DAG.getNode(ISD::FADD, DL, MVT::f32, DAG.getBitcast(MVT::f32, Sign), Addend);
    return DAG.getSelect(DL, MVT::f32,
                         DAG.getSetCC(DL, MVT::i32, Smaller, DAG.getConstant(0, DL, MVT::i32), ISD::SETEQ), ZeroSum,
                         Fused);
}

// x * 2^n (ldexp) of an f32 by an i32, in two steps of at most 2^127 each,
// so that every exponent whose result is representable, subnormal results
// among them, scales exactly up to the last rounding: n is clamped to
// [-252, 254], split into halves h = n >> 1 and n - h (each within
// [-126, 127]), and each half is the float whose exponent field is h + 127.
SDValue pScaleByPowerOfTwo(SelectionDAG &DAG, SDNode *N)
{
    if (N->getValueType(0) != MVT::f32 || N->getNumOperands() != 3 || N->getOperand(1).getValueType() != MVT::f32 ||
        N->getOperand(2).getValueType() != MVT::i32)
        return SDValue();
    SDLoc DL(N);
    const SDNodeFlags Flags = N->getFlags();
    SDValue E = DAG.getNode(ISD::SMAX, DL, MVT::i32, N->getOperand(2), DAG.getConstant(-252, DL, MVT::i32));
    E = DAG.getNode(ISD::SMIN, DL, MVT::i32, E, DAG.getConstant(254, DL, MVT::i32));
    SDValue Half = DAG.getNode(ISD::SRA, DL, MVT::i32, E, DAG.getConstant(1, DL, MVT::i32));
    SDValue Rest = DAG.getNode(ISD::SUB, DL, MVT::i32, E, Half);
    SDValue R = N->getOperand(1);
    for (SDValue Part : {Half, Rest}) {
        SDValue Field = DAG.getNode(ISD::ADD, DL, MVT::i32, Part, DAG.getConstant(127, DL, MVT::i32));
        SDValue Power =
            DAG.getBitcast(MVT::f32, DAG.getNode(ISD::SHL, DL, MVT::i32, Field, DAG.getConstant(23, DL, MVT::i32)));
        R = DAG.getNode(ISD::FMUL, DL, MVT::f32, R, Power, Flags);
    }
    return R;
}

// A signed i32 converted to f32 rounded toward zero (sitofp_tz): the
// magnitude's bits below its 24 leading significant ones cleared, which
// the nearest-even conversion then takes exactly, X's sign bit put on it.
SDValue pSignedToFloatTowardZero(SelectionDAG &DAG, SDNode *N)
{
    if (N->getValueType(0) != MVT::f32 || N->getNumOperands() != 2 || N->getOperand(1).getValueType() != MVT::i32)
        return SDValue();
    SDLoc DL(N);
    SDValue X = N->getOperand(1);
    SDValue Zero = DAG.getConstant(0, DL, MVT::i32);
    SDValue Negative = DAG.getSetCC(DL, MVT::i32, X, Zero, ISD::SETLT);
    SDValue Magnitude = DAG.getSelect(DL, MVT::i32, Negative, DAG.getNode(ISD::SUB, DL, MVT::i32, Zero, X), X);
    // The bits that do not fit: 2^(k + 1) - 1 from 2^(24 + k) on.
    SDValue Cut = Zero;
    for (unsigned K = 0; K != 8; ++K)
        Cut = DAG.getSelect(
            DL, MVT::i32,
            DAG.getSetCC(DL, MVT::i32, Magnitude, DAG.getConstant(uint64_t(1) << (24 + K), DL, MVT::i32), ISD::SETUGE),
            DAG.getConstant((uint64_t(2) << K) - 1, DL, MVT::i32), Cut);
    SDValue Kept = DAG.getNode(ISD::AND, DL, MVT::i32, Magnitude, DAG.getNOT(DL, Cut, MVT::i32));
    // The magnitude's conversion is positive: the sign bit is X's.
    SDValue R = DAG.getBitcast(MVT::i32, DAG.getNode(ISD::UINT_TO_FP, DL, MVT::f32, Kept));
    SDValue Sign = DAG.getNode(ISD::AND, DL, MVT::i32, X, DAG.getConstant(0x80000000u, DL, MVT::i32));
    return DAG.getBitcast(MVT::f32, DAG.getNode(ISD::OR, DL, MVT::i32, R, Sign));
}

// The parts of frexp of an f32 (1457 the exponent as an i32, 1458 the
// significand in [0.5, 1) with the value's sign), on its bits. A
// subnormal's significand bits m, converted exactly to the float m, give
// its normal form (m * 2^-149) whatever the denormal mode. Zeros,
// infinities and NaNs have exponent 0; their significand is the value (a
// NaN made quiet).
SDValue pFrexpPart(SelectionDAG &DAG, SDNode *N, bool Exponent)
{
    const EVT VT = N->getValueType(0);
    if (N->getNumOperands() != 2 || N->getOperand(1).getValueType() != MVT::f32 ||
        VT != (Exponent ? MVT::i32 : MVT::f32))
        return SDValue();
    SDLoc DL(N);
    auto K = [&](uint64_t V) { return DAG.getConstant(V, DL, MVT::i32); };
    auto Op = [&](unsigned Opcode, SDValue A, SDValue B) { return DAG.getNode(Opcode, DL, MVT::i32, A, B); };
    SDValue X = N->getOperand(1);
    SDValue Bits = DAG.getBitcast(MVT::i32, X);
    SDValue Field = Op(ISD::AND, Op(ISD::SRL, Bits, K(23)), K(0xFF));
    SDValue Subnormal = DAG.getSetCC(DL, MVT::i32, Field, K(0), ISD::SETEQ);
    SDValue Converted =
        DAG.getBitcast(MVT::i32, DAG.getNode(ISD::UINT_TO_FP, DL, MVT::f32, Op(ISD::AND, Bits, K(0x007FFFFF))));
    SDValue Normal = DAG.getSelect(DL, MVT::i32, Subnormal, Converted, Bits);
    SDValue Magnitude = Op(ISD::AND, Bits, K(0x7FFFFFFF));
    // Zero, infinity or NaN: no exponent, the value kept.
    SDValue Special = Op(ISD::OR, DAG.getSetCC(DL, MVT::i32, Magnitude, K(0), ISD::SETEQ),
                         DAG.getSetCC(DL, MVT::i32, Field, K(0xFF), ISD::SETEQ));
    if (Exponent) {
        SDValue E = Op(ISD::SUB, Op(ISD::AND, Op(ISD::SRL, Normal, K(23)), K(0xFF)),
                       DAG.getSelect(DL, MVT::i32, Subnormal, K(127 + 148), K(126)));
        return DAG.getSelect(DL, MVT::i32, Special, K(0), E);
    }
    SDValue Significand = Op(ISD::OR, Op(ISD::AND, Normal, K(0x007FFFFF)),
                             Op(ISD::OR, Op(ISD::AND, Bits, K(0x80000000u)), K(0x3F000000)));
    SDValue Kept = DAG.getSelect(DL, MVT::i32, DAG.getSetCC(DL, MVT::i32, Magnitude, K(0x7F800000), ISD::SETUGT),
                                 Op(ISD::OR, Bits, K(0x00400000)), Bits);
    return DAG.getBitcast(MVT::f32, DAG.getSelect(DL, MVT::i32, Special, Kept, Significand));
}

// The fast exponentials and logarithms of other bases, and those of the
// short ("half_") forms, through the base-2 fast forms, which have
// expansions: b^x = 2^(x log2 b), log_b x = log2 x * (1 / log2 b). Scale is
// log2 b; 1 leaves the value unscaled.
SDValue pBase2Fast(SelectionDAG &DAG, SDNode *N, bool Exp, double Scale)
{
    const EVT VT = N->getValueType(0);
    if (VT != MVT::f32 || N->getNumOperands() != 2)
        return SDValue();
    SDLoc DL(N);
    const SDNodeFlags Flags = N->getFlags();
    SDValue X = N->getOperand(1);
    if (Exp) {
        SDValue Scaled = DAG.getNode(ISD::FMUL, DL, VT, X, DAG.getConstantFP(Scale, DL, VT), Flags);
        return drovane_intrinsic_call(DAG, DL, vi::drovane_exp2_fast, VT, {Scaled});
    }
    SDValue Log2 = drovane_intrinsic_call(DAG, DL, vi::drovane_log2_fast, VT, {X});
    return Scale == 1.0 ? Log2 : DAG.getNode(ISD::FMUL, DL, VT, Log2, DAG.getConstantFP(1.0 / Scale, DL, VT), Flags);
}

// A one-operand math intrinsic on a half whose expansion is the float's:
// the float's result of the widened half, rounded back.
SDValue pHalfOnFloat(SelectionDAG &DAG, SDNode *N, unsigned Number)
{
    if (N->getValueType(0) != MVT::f16 || N->getNumOperands() != 2 || N->getOperand(1).getValueType() != MVT::f16)
        return SDValue();
    SDLoc DL(N);
    SDValue Wide = DAG.getNode(ISD::FP_EXTEND, DL, MVT::f32, N->getOperand(1));
    SDValue R = drovane_intrinsic_call(DAG, DL, Number, MVT::f32, {Wide});
    return DAG.getNode(ISD::FP_ROUND, DL, MVT::f16, R, DAG.getIntPtrConstant(0, DL, true));
}

// log2 e and log2 10.
constexpr double Log2E = 1.4426950408889634, Log2Ten = 3.3219280948873622;

// The base of the work-group's local (space 3) or the work-item's private
// (space 0) segment as a generic address: the segment's offset 0 converted
// out of its space, as an address-space cast converts any of its pointers.
SDValue pSegmentBase(SDNode *N, unsigned Space, SelectionDAG &DAG)
{
    const SDLoc DL(N);
    const EVT VT = N->getValueType(0);
    return DAG.getNode(DrovaneISD::ADDRSPACE_FROM, DL, VT, DAG.getConstant(0, DL, VT),
                       DAG.getTargetConstant(Space, DL, MVT::i32));
}

} // namespace

unsigned drovane_called_intrinsic(const SDNode *N)
{
    const unsigned Opcode = N->getOpcode();
    if (Opcode != ISD::INTRINSIC_WO_CHAIN && Opcode != ISD::INTRINSIC_W_CHAIN && Opcode != ISD::INTRINSIC_VOID)
        return 0;
    const unsigned Index = Opcode == ISD::INTRINSIC_WO_CHAIN ? 0 : 1;
    if (N->getNumOperands() <= Index)
        return 0;
    const auto *ID = dyn_cast<ConstantSDNode>(N->getOperand(Index));
    return ID == nullptr ? 0 : drovane_intrinsic_number(unsigned(ID->getZExtValue()));
}

SDValue drovane_intrinsic_call(SelectionDAG &DAG, const SDLoc &DL, unsigned Number, EVT VT, ArrayRef<SDValue> Args)
{
    SmallVector<SDValue, 4> Ops{DAG.getTargetConstant(drovane_intrinsic_dag_id(Number), DL, MVT::i64)};
    Ops.append(Args.begin(), Args.end());
    return DAG.getNode(ISD::INTRINSIC_WO_CHAIN, DL, VT, Ops);
}

SDValue DrovaneTargetLowering::lowerIntrinsicWOChain(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const
{
    const unsigned Number = drovane_called_intrinsic(N);
    if (Number >= vi::drovane_fptosi_down && Number <= vi::drovane_fptoui_up_sat)
        return lowerConvertIntrinsic(N, ResNo, DAG);
    switch (Number) {
    case vi::drovane_rsqrt:
    case vi::drovane_rsqrt_fast:
    case vi::drovane_exp2:
    case vi::drovane_exp2_fast:
    case vi::drovane_log2:
    case vi::drovane_log2_fast:
    case vi::drovane_sqrt:
    case vi::drovane_sqrt_round_ne:
        return pHalfOnFloat(DAG, N, Number);
    case vi::drovane_abs:
        if (N->getNumOperands() != 2 || !N->getValueType(0).isInteger() ||
            N->getOperand(1).getValueType() != N->getValueType(0))
            return SDValue();
        return pIntegerAbs(DAG, SDLoc(N), N->getOperand(1));
    case vi::drovane_fmul_n:
        return pZeroWinsMultiply(DAG, N);
    case vi::drovane_private_fma_n_round_ne:
        return pZeroWinsMultiplyAdd(DAG, N);
    case vi::drovane_ldexp:
        return pScaleByPowerOfTwo(DAG, N);
    case vi::drovane_sitofp_tz:
        if (SDValue R = pSignedToFloatTowardZero(DAG, N))
            return R;
        return lowerIntToFloatIntrinsic(N, ResNo, DAG);
    case vi::drovane_sitofp_down:
    case vi::drovane_sitofp_te:
    case vi::drovane_sitofp_up:
    case vi::drovane_uitofp_down:
    case vi::drovane_uitofp_te:
    case vi::drovane_uitofp_tz:
    case vi::drovane_uitofp_up:
        return lowerIntToFloatIntrinsic(N, ResNo, DAG);
    case vi::drovane_frexpe:
        return pFrexpPart(DAG, N, true);
    case vi::drovane_frexpm:
        return pFrexpPart(DAG, N, false);
    case vi::drovane_isnan:
        return N->getNumOperands() == 2 ? pIsNaN(DAG, SDLoc(N), N->getValueType(0), N->getOperand(1)) : SDValue();
    case vi::drovane_exp_fast:
        return pBase2Fast(DAG, N, true, Log2E);
    case vi::drovane_half_exp10:
        return pBase2Fast(DAG, N, true, Log2Ten);
    case vi::drovane_log_fast:
    case vi::drovane_half_log:
        return pBase2Fast(DAG, N, false, Log2E);
    case vi::drovane_half_log10:
        return pBase2Fast(DAG, N, false, Log2Ten);
    case vi::drovane_half_log2:
        return pBase2Fast(DAG, N, false, 1.0);
    case vi::drovane_expm1:
    case vi::drovane_sinh:
    case vi::drovane_tanh:
    case vi::drovane_logb:
    case vi::drovane_ilogb:
    case vi::drovane_half_recip:
    case vi::drovane_half_rsqrt:
    case vi::drovane_half_sqrt:
    case vi::drovane_fptrunc_down:
    case vi::drovane_fptrunc_tz:
    case vi::drovane_fptrunc_up:
        return drovane_lower_kernel_math(N, DAG);
    case vi::drovane_abs_diffs:
    case vi::drovane_abs_diffu:
        return lowerAbsDiff(N, ResNo, DAG);
    case vi::drovane_hadds:
    case vi::drovane_haddu:
    case vi::drovane_rhadds:
    case vi::drovane_rhaddu:
        return lowerHalvingAdd(N, ResNo, DAG);
    case vi::drovane_bitfield_extracts:
    case vi::drovane_bitfield_extractu:
        return lowerBitfieldExtract(N, ResNo, DAG);
    case vi::drovane_bitfield_insert:
        return lowerBitfieldInsert(N, ResNo, DAG);
    case vi::drovane_clper:
        return lowerLanePermute(N, ResNo, DAG);
    case vi::drovane_delta_x_coarse:
    case vi::drovane_delta_y_coarse:
        return lowerDerivCoarse(N, ResNo, DAG);
    case vi::drovane_delta_x_fine:
    case vi::drovane_delta_y_fine:
        return lowerDerivFine(N, ResNo, DAG);
    case vi::drovane_get_core_id:
        return pSystemValue(*this, N, "core_id", MVT::i32, 1, DAG);
    case vi::drovane_get_lane_id:
        return pSystemValue(*this, N, "lane_id", MVT::i32, 1, DAG);
    case vi::drovane_get_cumulative_coverage:
        return drovane_read_special_reg(N, DAG, 33029);
    case vi::drovane_get_fragment_xy:
        return drovane_read_special_reg_v2i16(N, DAG, 33028);
    case vi::drovane_get_global_id:
        return drovane_read_special_reg(N, DAG, pComponentCode(N, 16645));
    case vi::drovane_get_instance_index:
        return drovane_read_special_reg(N, DAG, 8455);
    case vi::drovane_get_local_id_01:
        return drovane_read_special_reg_v2i16(N, DAG, 16640);
    case vi::drovane_get_local_id_2f:
        return drovane_read_special_reg_v2i16(N, DAG, 16641);
    case vi::drovane_get_primitive_flags:
        return drovane_read_special_reg(N, DAG, 33027);
    case vi::drovane_get_primitive_id:
        return drovane_read_special_reg(N, DAG, 33026);
    case vi::drovane_get_rasterizer_coverage:
        return drovane_read_special_reg(N, DAG, 33030);
    case vi::drovane_get_vertex_index:
        return drovane_read_special_reg(N, DAG, 8454);
    case vi::drovane_get_workgroup_id:
        return drovane_read_special_reg(N, DAG, pComponentCode(N, 16642));
    case vi::drovane_local_segment_base_address:
        return pSegmentBase(N, 3, DAG);
    case vi::drovane_private_segment_base_address:
        return pSegmentBase(N, 0, DAG);
    case vi::drovane_offset_image_sampler:
        if (N->getNumOperands() < 3)
            return SDValue();
        return DAG.getNode(ISD::ADD, SDLoc(N), N->getValueType(0), N->getOperand(1), N->getOperand(2));
    case vi::drovane_rotate: {
        if (N->getNumOperands() < 2)
            return SDValue();
        SmallVector<SDValue, 4> Ops(N->op_begin() + 1, N->op_end());
        return DAG.getNode(ISD::ROTL, SDLoc(N), N->getValueType(0), Ops);
    }
    case vi::drovane_get_sample_position_array:
        // A 32-bit pointer takes the slot's low word.
        return pSystemValue(*this, N, "sample", MVT::i64, 0, DAG);
    case vi::drovane_read_fau:
        return lowerUniformAtOffset(N, ResNo, DAG);
    case vi::drovane_tex:
    case vi::drovane_tex_conv:
        return lowerTextureOp(N, ResNo, DAG);
    case vi::drovane_yuv_fast_transform:
        return lowerUniformVector(N, ResNo, DAG);
    case vi::drovane_cos_fast:
    case vi::drovane_sin_fast:
    case vi::drovane_cos_gles:
    case vi::drovane_sin_gles:
        return pReplacement(drovane_lower_paired_intrinsic(N, DAG), N);
    default:
        return SDValue();
    }
}

SDValue DrovaneTargetLowering::lowerIntrinsicWithChain(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const
{
    switch (drovane_called_intrinsic(N)) {
    case vi::drovane_blend:
    case vi::drovane_ublend:
        return lowerUniformMemory(N, ResNo, DAG);
    case vi::drovane_blend_opaque:
    case vi::drovane_private_blend_opaqueV3:
        return lowerBlendTileWrite(N, ResNo, DAG);
    case vi::drovane_jump_qor:
        return lowerForwardedCall(N, ResNo, DAG);
    case vi::drovane_st_position:
        return lowerStorePosition(N, ResNo, DAG);
    case vi::drovane_viewport_transform:
    case vi::drovane_viewport_transform_position:
        return lowerViewportTransform(N, ResNo, DAG);
    case vi::drovane_wmask:
        return lowerLanePermuteChained(N, ResNo, DAG);
    default:
        return SDValue();
    }
}

SDValue DrovaneTargetLowering::lowerUniformRead(const char *Name, EVT VT, unsigned Part, const SDLoc &DL,
                                                SelectionDAG &DAG) const
{
    return DAG.getNode(DrovaneISD::UNIFORM_READ, DL, VT, DAG.getTargetExternalSymbol(Name, MVT::i32),
                       DAG.getTargetConstant(Part, DL, MVT::i32));
}

SDValue DrovaneTargetLowering::lowerUniformLow(unsigned Slot, EVT VT, const SDLoc &DL, SelectionDAG &DAG) const
{
    return pSlotRead(*this, Slot, true, 1, VT, DL, DAG);
}

SDValue DrovaneTargetLowering::lowerUniformHigh(unsigned Slot, EVT VT, const SDLoc &DL, SelectionDAG &DAG) const
{
    return pSlotRead(*this, Slot, false, 2, VT, DL, DAG);
}

SDValue DrovaneTargetLowering::lowerUniformPair(unsigned Slot, EVT VT, const SDLoc &DL, SelectionDAG &DAG) const
{
    return pSlotRead(*this, Slot, true, 0, VT, DL, DAG);
}

SDValue DrovaneTargetLowering::lowerUniformAtOffset(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const auto *Offset = N->getNumOperands() == 2 ? dyn_cast<ConstantSDNode>(N->getOperand(1)) : nullptr;
    if (Offset == nullptr)
        return SDValue();
    SDLoc DL(N);
    const EVT VT = N->getValueType(0);
    const uint64_t B = Offset->getZExtValue();
    const uint64_t Bits = VT.getSizeInBits();
    // One word or one whole slot: a wider result, or one between the two,
    // would be made of a read too narrow for it.
    if ((Bits > 32 && Bits != 64) || B / 8 >= DROVANE_UNIFORM_REGS)
        return SDValue();
    const unsigned Slot = unsigned(B / 8);
    SDValue Read = Bits == 64   ? lowerUniformPair(Slot, MVT::i64, DL, DAG)
                   : B % 8 == 0 ? lowerUniformLow(Slot, MVT::i32, DL, DAG)
                                : lowerUniformHigh(Slot, MVT::i32, DL, DAG);
    if (!Read)
        return SDValue();
    return drovane_reinterpret(DAG, DL, VT, Read);
}

SDValue DrovaneTargetLowering::lowerUniformVector(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const auto *Offset = N->getNumOperands() == 3 ? dyn_cast<ConstantSDNode>(N->getOperand(2)) : nullptr;
    if (Offset == nullptr || Offset->getZExtValue() / 8 + 1 >= DROVANE_UNIFORM_REGS)
        return SDValue();
    SDLoc DL(N);
    const unsigned Slot = unsigned(Offset->getZExtValue() / 8);
    SDValue Ops[] = {N->getOperand(1), lowerUniformLow(Slot, MVT::v2f16, DL, DAG),
                     lowerUniformHigh(Slot, MVT::v2f16, DL, DAG), lowerUniformLow(Slot + 1, MVT::v2f16, DL, DAG),
                     lowerUniformHigh(Slot + 1, MVT::v2f16, DL, DAG)};
    for (const SDValue &Op : Ops)
        if (!Op)
            return SDValue();
    return DAG.getNode(UniformGather, DL, MVT::v4f16, Ops);
}
