// The math intrinsics of kernels that no expansion computes whole, built
// from those that have one: expm1, the hyperbolic sine and tangent on the
// exponential (the hyperbolic cosine has its own, pseudo 211), logb and
// ilogb on the value's bits, the short ("half_") reciprocal and roots as
// the full ones, and a float rounded to a half in a directed mode from the
// nearest half. Vectors are taken element by element.

#include "compiler/backend/drovane/lower/vexa_drovane_intrinsic_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_intrinsics.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/CodeGen/SelectionDAG.h>

#include <limits.h>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace {

// Word arithmetic at one location.
struct MathWords {
    SelectionDAG &DAG;
    SDLoc DL;
    SDNodeFlags Flags;

    SDValue k(uint32_t V) const { return DAG.getConstant(V, DL, MVT::i32); }
    SDValue f(double V) const { return DAG.getConstantFP(V, DL, MVT::f32); }
    SDValue bits(SDValue X) const { return DAG.getBitcast(MVT::i32, X); }
    SDValue real(SDValue X) const { return DAG.getBitcast(MVT::f32, X); }
    SDValue op(unsigned Opcode, SDValue A, SDValue B) const { return DAG.getNode(Opcode, DL, A.getValueType(), A, B); }
    SDValue fop(unsigned Opcode, SDValue A, SDValue B) const { return DAG.getNode(Opcode, DL, MVT::f32, A, B, Flags); }
    SDValue fma(SDValue A, SDValue B, SDValue C) const { return DAG.getNode(ISD::FMA, DL, MVT::f32, A, B, C, Flags); }
    SDValue below(SDValue A, SDValue B) const { return DAG.getSetCC(DL, MVT::i32, A, B, ISD::SETULT); }
    SDValue above(SDValue A, SDValue B) const { return DAG.getSetCC(DL, MVT::i32, A, B, ISD::SETUGT); }
    SDValue pick(SDValue C, SDValue A, SDValue B) const { return DAG.getSelect(DL, A.getValueType(), C, A, B); }
    SDValue call(unsigned Number, SDValue X) const { return drovane_intrinsic_call(DAG, DL, Number, MVT::f32, {X}); }
    // The magnitude's bits: NaNs are the values above 0x7F800000.
    SDValue magnitude(SDValue X) const { return op(ISD::AND, bits(X), k(0x7FFFFFFF)); }
    // R with the sign of X (R's own sign bit clear).
    SDValue signOf(SDValue X, SDValue R) const
    {
        return real(op(ISD::OR, bits(R), op(ISD::AND, bits(X), k(0x80000000u))));
    }
};

// e^x - 1. Below 1 in magnitude the Taylor series to x^11 / 11! (its rest
// is under 2^-28 of the value there), which keeps the digits that e^x - 1
// would cancel; elsewhere e^x - 1 loses less than one bit. A NaN takes the
// second form, whose result is the NaN.
SDValue pExpm1(const MathWords &W, SDValue X)
{
    SDValue P = W.f(1.0 / 39916800.0);
    double Factorial = 39916800.0;
    for (unsigned N = 10; N >= 1; --N) {
        Factorial /= N + 1;
        P = W.fma(P, X, W.f(1.0 / Factorial));
    }
    SDValue Series = W.fop(ISD::FMUL, P, X);
    SDValue Exp = W.fop(ISD::FSUB, W.call(vi::drovane_exp, X), W.f(1.0));
    return W.pick(W.below(W.magnitude(X), W.k(0x3F800000)), Series, Exp);
}

// sinh |x| = (t + t / (t + 1)) / 2 with t = e^|x| - 1, exact in its
// cancellation near 0. From 88 on, t overflows before sinh does:
// e^|x| / 2 = h * (h / 2) with h = e^(|x| / 2). The sign is x's.
SDValue pSinh(const MathWords &W, SDValue X)
{
    SDValue A = W.real(W.magnitude(X));
    SDValue T = pExpm1(W, A);
    SDValue Near = W.fop(ISD::FMUL, W.fop(ISD::FADD, T, W.fop(ISD::FDIV, T, W.fop(ISD::FADD, T, W.f(1.0)))), W.f(0.5));
    SDValue H = W.call(vi::drovane_exp, W.fop(ISD::FMUL, A, W.f(0.5)));
    SDValue Far = W.fop(ISD::FMUL, H, W.fop(ISD::FMUL, H, W.f(0.5)));
    return W.signOf(X, W.pick(W.below(W.bits(A), W.k(0x42B00000)), Near, Far));
}

// tanh |x| = t / (t + 2) with t = e^(2|x|) - 1; from 9 on (where the
// quotient rounds to 1) and for infinity, 1, so that t's overflow gives no
// NaN. A NaN stays one. The sign is x's.
SDValue pTanh(const MathWords &W, SDValue X)
{
    SDValue M = W.magnitude(X);
    SDValue A = W.real(M);
    SDValue T = pExpm1(W, W.fop(ISD::FADD, A, A));
    SDValue Q = W.fop(ISD::FDIV, T, W.fop(ISD::FADD, T, W.f(2.0)));
    SDValue Saturated = W.op(ISD::AND, W.above(M, W.k(0x41100000)), W.below(M, W.k(0x7F800001)));
    return W.signOf(X, W.pick(Saturated, W.f(1.0), Q));
}

// The unbiased exponent of a finite non-zero float as a word. A subnormal's
// significand bits m convert exactly to the float m, whose exponent, less
// 149, is the value's (m * 2^-149).
SDValue pExponent(const MathWords &W, SDValue M)
{
    SDValue Field = W.op(ISD::SRL, M, W.k(23));
    SDValue Normalised = W.op(ISD::SRL, W.bits(W.DAG.getNode(ISD::UINT_TO_FP, W.DL, MVT::f32, M)), W.k(23));
    SDValue Subnormal = W.below(M, W.k(0x00800000));
    return W.pick(Subnormal, W.op(ISD::SUB, Normalised, W.k(127 + 149)), W.op(ISD::SUB, Field, W.k(127)));
}

// ilogb: the exponent, FP_ILOGB0 (INT_MIN) for a zero, FP_ILOGBNAN
// (INT_MAX) for a NaN and INT_MAX for an infinity.
SDValue pIlogb(const MathWords &W, SDValue X)
{
    SDValue M = W.magnitude(X);
    SDValue E = pExponent(W, M);
    SDValue Zero = W.DAG.getSetCC(W.DL, MVT::i32, M, W.k(0), ISD::SETEQ);
    return W.pick(Zero, W.k(uint32_t(INT_MIN)), W.pick(W.above(M, W.k(0x7F7FFFFF)), W.k(INT_MAX), E));
}

// logb: the exponent as a float; -infinity for a zero, +infinity for an
// infinity, the NaN itself.
SDValue pLogb(const MathWords &W, SDValue X)
{
    SDValue M = W.magnitude(X);
    SDValue E = W.DAG.getNode(ISD::SINT_TO_FP, W.DL, MVT::f32, pExponent(W, M));
    SDValue Zero = W.DAG.getSetCC(W.DL, MVT::i32, M, W.k(0), ISD::SETEQ);
    SDValue Special = W.pick(W.above(M, W.k(0x7F800000)), X, W.real(W.k(0x7F800000)));
    return W.pick(Zero, W.real(W.k(0xFF800000u)), W.pick(W.above(M, W.k(0x7F7FFFFF)), Special, E));
}

// An f32 rounded to a half in a directed mode (fptrunc_down 1452, _tz
// 1455, _up 1456): the nearest half h, then one step of h's bits toward
// zero when h lies beyond x in magnitude and the mode rounds toward zero
// on x's side, or away from it when h lies short of x and the mode rounds
// away on that side. h and its widening w have x's sign, so magnitudes
// compare as words; a NaN stays the nearest half's NaN. An overflow to
// infinity steps back to the largest half where the mode says so.
SDValue pDirectedHalf(const MathWords &W, SDValue X, unsigned Number)
{
    SelectionDAG &DAG = W.DAG;
    SDValue H = DAG.getNode(ISD::FP_ROUND, W.DL, MVT::f16, X, DAG.getIntPtrConstant(0, W.DL, true));
    SDValue M = W.magnitude(X);
    SDValue Wide = W.magnitude(DAG.getNode(ISD::FP_EXTEND, W.DL, MVT::f32, H));
    SDValue Beyond = W.above(Wide, M), Short = W.below(Wide, M);
    SDValue Negative = W.above(W.bits(X), W.k(0x7FFFFFFF));
    SDValue One = W.k(1), MinusOne = W.k(0xFFFFFFFFu), Zero = W.k(0);
    SDValue Toward = W.pick(Beyond, MinusOne, Zero), Away = W.pick(Short, One, Zero);
    SDValue Step;
    if (Number == vi::drovane_fptrunc_tz)
        Step = Toward;
    else if (Number == vi::drovane_fptrunc_up)
        Step = W.pick(Negative, Toward, Away);
    else
        Step = W.pick(Negative, Away, Toward);
    Step = W.pick(W.above(M, W.k(0x7F800000)), Zero, Step);
    SDValue Bits = DAG.getNode(ISD::ZERO_EXTEND, W.DL, MVT::i32, DAG.getBitcast(MVT::i16, H));
    SDValue Stepped = DAG.getNode(ISD::TRUNCATE, W.DL, MVT::i16, W.op(ISD::ADD, Bits, Step));
    return DAG.getBitcast(MVT::f16, Stepped);
}

// One element: an f32 (a half through its exact widening), else empty.
SDValue pScalar(SelectionDAG &DAG, SDNode *N, unsigned Number)
{
    SDLoc DL(N);
    SDValue X = N->getOperand(1);
    const EVT VT = N->getValueType(0), XT = X.getValueType();
    if (Number == vi::drovane_fptrunc_down || Number == vi::drovane_fptrunc_tz || Number == vi::drovane_fptrunc_up)
        return XT == MVT::f32 && VT == MVT::f16 ? pDirectedHalf(MathWords{DAG, DL, N->getFlags()}, X, Number)
                                                : SDValue();
    if (XT == MVT::f16) {
        SDValue Wide = DAG.getNode(ISD::FP_EXTEND, DL, MVT::f32, X);
        const bool Int = Number == vi::drovane_ilogb;
        if (Int ? !VT.isInteger() : VT != MVT::f16)
            return SDValue();
        SDValue R = drovane_intrinsic_call(DAG, DL, Number, Int ? EVT(MVT::i32) : EVT(MVT::f32), {Wide});
        return Int ? DAG.getSExtOrTrunc(R, DL, VT)
                   : DAG.getNode(ISD::FP_ROUND, DL, VT, R, DAG.getIntPtrConstant(0, DL, true));
    }
    if (XT != MVT::f32)
        return SDValue();
    const MathWords W{DAG, DL, N->getFlags()};
    switch (Number) {
    case vi::drovane_expm1:
        return VT == MVT::f32 ? pExpm1(W, X) : SDValue();
    case vi::drovane_sinh:
        return VT == MVT::f32 ? pSinh(W, X) : SDValue();
    case vi::drovane_tanh:
        return VT == MVT::f32 ? pTanh(W, X) : SDValue();
    case vi::drovane_logb:
        return VT == MVT::f32 ? pLogb(W, X) : SDValue();
    case vi::drovane_ilogb:
        return VT.isInteger() ? DAG.getSExtOrTrunc(pIlogb(W, X), DL, VT) : SDValue();
    case vi::drovane_half_recip:
        return VT == MVT::f32 ? W.call(vi::drovane_recip, X) : SDValue();
    case vi::drovane_half_rsqrt:
        return VT == MVT::f32 ? W.call(vi::drovane_rsqrt, X) : SDValue();
    case vi::drovane_half_sqrt:
        return VT == MVT::f32 ? W.call(vi::drovane_sqrt, X) : SDValue();
    default:
        return SDValue();
    }
}

} // namespace

SDValue drovane_lower_kernel_math(SDNode *N, SelectionDAG &DAG)
{
    if (N->getNumOperands() != 2)
        return SDValue();
    const EVT VT = N->getValueType(0), XT = N->getOperand(1).getValueType();
    if (VT.isVector() != XT.isVector())
        return SDValue();
    if (VT.isVector())
        return VT.getVectorNumElements() == XT.getVectorNumElements() ? DAG.UnrollVectorOp(N) : SDValue();
    return pScalar(DAG, N, drovane_called_intrinsic(N));
}
