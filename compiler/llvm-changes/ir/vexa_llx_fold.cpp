// Constant folding of Drovane intrinsic calls and of the binary32 power.

#include "compiler/llvm-changes/ir/vexa_llx_fold.h"

#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_mathfn.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "compiler/llvm-changes/ir/vexa_llx_drovane_value.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/ADT/APInt.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <string>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace {

// Stands for the binary32 power among the Drovane identifiers.
constexpr vi::ID FloatPow = ~0u;

constexpr StringLiteral PowPrefix("vexa.pow.");

// The payloads of the NaNs the GPU makes of invalid products and sums, per
// format.
const uint32_t kHalfProductNan = 0x220, kHalfSumNan = 0x240;
const uint32_t kFloatProductNan = 0x440000u, kFloatSumNan = 0x480000u;
const uint64_t kDoubleProductNan = 0x8800000000000ull, kDoubleSumNan = 0x9000000000000ull;

// The rounding modes of each group of four conversions or fused
// multiply-adds, in the order of their identifiers: toward -infinity, to
// nearest even, toward zero, toward +infinity.
const int kGroupModes[4] = {1, 3, 2, 0};

// Id's mode when it is one of the four identifiers of Group; -1 otherwise.
int groupMode(vi::ID Id, const vi::ID (&Group)[4])
{
    for (unsigned I = 0; I < 4; ++I)
        if (Group[I] == Id)
            return kGroupModes[I];
    return -1;
}

const vi::ID FPToSI[4] = {vi::drovane_fptosi_down, vi::drovane_fptosi_te, vi::drovane_fptosi_tz, vi::drovane_fptosi_up};
const vi::ID FPToUI[4] = {vi::drovane_fptoui_down, vi::drovane_fptoui_te, vi::drovane_fptoui_tz, vi::drovane_fptoui_up};
const vi::ID FPTrunc[4] = {vi::drovane_fptrunc_down, vi::drovane_fptrunc_te, vi::drovane_fptrunc_tz,
                           vi::drovane_fptrunc_up};
const vi::ID SIToFP[4] = {vi::drovane_sitofp_down, vi::drovane_sitofp_te, vi::drovane_sitofp_tz, vi::drovane_sitofp_up};
const vi::ID UIToFP[4] = {vi::drovane_uitofp_down, vi::drovane_uitofp_te, vi::drovane_uitofp_tz, vi::drovane_uitofp_up};
const vi::ID FMAs[4] = {vi::drovane_fma_round_down, vi::drovane_fma_round_ne, vi::drovane_fma_round_tz,
                        vi::drovane_fma_round_up};

bool isIEEE(const Type *Ty)
{
    return Ty->isHalfTy() || Ty->isFloatTy() || Ty->isDoubleTy();
}

// A floating-point operand as the folds read it: its value as binary64 (x),
// and that value rounded to nearest as binary32 (s) and binary16 (h).
struct FPOperand {
    Type *Ty;
    uint64_t X;
    uint32_t S;
    uint32_t H;
};

// Only half, float and double operands are read: the value of a wider or
// other format as a binary64 would already be rounded once.
bool readFP(const Constant *C, FPOperand &V)
{
    const auto *CF = dyn_cast<ConstantFP>(C);
    if (!CF || !isIEEE(CF->getType()))
        return false;
    V.Ty = CF->getType();
    uint64_t Raw = CF->getValueAPF().bitcastToAPInt().getZExtValue();
    if (V.Ty->isDoubleTy())
        V.X = Raw;
    else if (V.Ty->isFloatTy())
        V.X = softfloat_f32_to_f64((uint32_t)Raw);
    else
        V.X = softfloat_f32_to_f64(softfloat_f16_to_f32((uint32_t)Raw));
    V.S = softfloat_f64_to_f32(V.X, 3);
    V.H = softfloat_f64_to_f16(V.X, 3);
    return true;
}

// A constant of floating type Ty from a binary64 pattern, rounded to
// nearest into narrower formats.
Constant *fromF64(Type *Ty, uint64_t D)
{
    LLVMContext &C = Ty->getContext();
    if (Ty->isDoubleTy())
        return ConstantFP::get(C, APFloat(APFloat::IEEEdouble(), APInt(64, D)));
    if (Ty->isFloatTy())
        return ConstantFP::get(C, APFloat(APFloat::IEEEsingle(), APInt(32, softfloat_f64_to_f32(D, 3))));
    if (Ty->isHalfTy())
        return ConstantFP::get(C, APFloat(APFloat::IEEEhalf(), APInt(16, softfloat_f64_to_f16(D, 3))));
    if (!Ty->isFloatingPointTy())
        return nullptr;
    // Every other format holds a binary64 value; LLVM's own software
    // conversion widens it.
    APFloat V(APFloat::IEEEdouble(), APInt(64, D));
    bool Lost;
    V.convert(Ty->getFltSemantics(), APFloat::rmNearestTiesToEven, &Lost);
    return ConstantFP::get(C, V);
}

Constant *fromF32(Type *Ty, uint32_t P)
{
    return fromF64(Ty, softfloat_f32_to_f64(P));
}

Constant *fromF16(Type *Ty, uint32_t P)
{
    return fromF32(Ty, softfloat_f16_to_f32(P));
}

Constant *intOf(Type *Ty, uint64_t V, bool Signed)
{
    return ConstantInt::get(Ty, V, Signed);
}

// ---- One floating-point operand

// A signed or unsigned conversion in Mode to an integer of 16, 32 or 64
// bits, from the operand in the format of that width.
Constant *toInteger(Type *Ty, const FPOperand &V, bool Signed, int Mode)
{
    if (!Ty->isIntegerTy())
        return nullptr;
    uint64_t R;
    switch (Ty->getIntegerBitWidth()) {
    case 16:
        R = Signed ? (uint64_t)(int64_t)softfloat_f16_to_i16(V.H, Mode) : softfloat_f16_to_u16(V.H, Mode);
        break;
    case 32:
        R = Signed ? (uint64_t)(int64_t)softfloat_f32_to_i32(V.S, Mode) : softfloat_f32_to_u32(V.S, Mode);
        break;
    case 64:
        R = Signed ? (uint64_t)softfloat_f64_to_i64(V.X, Mode) : softfloat_f64_to_u64(V.X, Mode);
        break;
    default:
        return nullptr;
    }
    return intOf(Ty, R, Signed);
}

// Narrowing in Mode: float to half, double to float or half.
Constant *narrow(Type *Ty, const FPOperand &V, int Mode)
{
    if (V.Ty->isFloatTy())
        return Ty->isHalfTy() ? fromF16(Ty, softfloat_f32_to_f16(V.S, Mode)) : nullptr;
    if (!V.Ty->isDoubleTy())
        return nullptr;
    if (Ty->isFloatTy())
        return fromF32(Ty, softfloat_f64_to_f32(V.X, Mode));
    return Ty->isHalfTy() ? fromF16(Ty, softfloat_f64_to_f16(V.X, Mode)) : nullptr;
}

// A binary32 value for any floating result type, or for float alone.
Constant *anyFloat(Type *Ty, uint32_t (*Fn)(uint32_t), uint32_t S)
{
    return Ty->isFloatingPointTy() ? fromF32(Ty, Fn(S)) : nullptr;
}

Constant *floatOnly(Type *Ty, uint32_t (*Fn)(uint32_t), uint32_t S)
{
    return Ty->isFloatTy() ? fromF32(Ty, Fn(S)) : nullptr;
}

// The GPU's binary32 sequence for float results, its binary16 one for half
// results.
Constant *floatOrHalf(Type *Ty, const FPOperand &V, uint32_t F32, uint32_t (*F16)(uint32_t))
{
    if (Ty->isFloatTy())
        return fromF32(Ty, F32);
    return Ty->isHalfTy() ? fromF16(Ty, F16(V.H)) : nullptr;
}

uint32_t cospi(uint32_t S)
{
    return vexa_drovane_trigpi(S, 0);
}

uint32_t sinpi(uint32_t S)
{
    return vexa_drovane_trigpi(S, 1);
}

uint32_t atanOnce(uint32_t S)
{
    return softfloat_f32_atan_core(S, 0);
}

uint32_t rsqrtF16(uint32_t H)
{
    return softfloat_f16_rsqrt(H, 0);
}

// The cube root sequence scales the exponent wrongly for negative finite
// operands (its scale is 1 whatever the exponent) and for subnormals (their
// exponent wraps), giving values far from any cube root: those calls are
// left to the GPU.
bool cbrtLeftToGpu(uint32_t S)
{
    uint32_t Mag = S & 0x7fffffffu;
    if (Mag == 0 || Mag >= 0x7f800000u)
        return false;
    return (S & 0x80000000u) || Mag < 0x00800000u;
}

Constant *foldFP1(vi::ID Id, Type *Ty, const FPOperand &V, bool Table2)
{
    uint32_t S = V.S;
    switch (Id) {
    case vi::drovane_acos:
        return anyFloat(Ty, softfloat_f32_acos, S);
    case vi::drovane_asin:
        return anyFloat(Ty, softfloat_f32_asin, S);
    case vi::drovane_atan:
        return anyFloat(Ty, atanOnce, S);
    case vi::drovane_cos_fast:
        return anyFloat(Ty, softfloat_f32_cos, S);
    case vi::drovane_sin_fast:
        return anyFloat(Ty, softfloat_f32_sin, S);
    case vi::drovane_cospi:
        return anyFloat(Ty, cospi, S);
    case vi::drovane_sinpi:
        return anyFloat(Ty, sinpi, S);
    case vi::drovane_cbrt:
        return cbrtLeftToGpu(S) ? nullptr : anyFloat(Ty, vexa_drovane_cbrt, S);
    case vi::drovane_exp_fast:
        return floatOnly(Ty, softfloat_f32_exp, S);
    case vi::drovane_exp2:
        return floatOnly(Ty, softfloat_f32_exp2, S);
    case vi::drovane_log_fast:
        return floatOnly(Ty, softfloat_f32_log, S);
    case vi::drovane_half_exp:
        return floatOnly(Ty, vexa_drovane_half_exp, S);
    case vi::drovane_half_exp2:
        return floatOnly(Ty, vexa_drovane_half_exp2, S);
    case vi::drovane_half_log:
        return floatOnly(Ty, vexa_drovane_half_log, S);
    case vi::drovane_half_log2:
        return floatOnly(Ty, vexa_drovane_half_log2, S);
    case vi::drovane_half_rsqrt:
        return floatOnly(Ty, vexa_drovane_half_rsqrt, S);
    case vi::drovane_half_sqrt:
        return floatOnly(Ty, vexa_drovane_half_sqrt, S);
    // The sequences whose form depends on instruction table 2.
    case vi::drovane_exp2_fast:
        return Ty->isFloatTy() ? fromF32(Ty, ::drovane_exp2(S, Table2)) : nullptr;
    case vi::drovane_log2_fast:
        return Ty->isFloatTy() ? fromF32(Ty, ::drovane_log2(S, Table2)) : nullptr;
    case vi::drovane_rsqrt_fast:
        return Ty->isFloatTy() ? fromF32(Ty, ::drovane_rsqrt(S, Table2)) : nullptr;
    case vi::drovane_recip_fast:
        return floatOrHalf(Ty, V, Ty->isFloatTy() ? ::drovane_rcp(S, Table2) : 0, softfloat_f16_rcp);
    case vi::drovane_recip:
        return floatOrHalf(Ty, V, Ty->isFloatTy() ? drovane_rcp_newton(S) : 0, softfloat_f16_rcp);
    case vi::drovane_rsqrt:
        return floatOrHalf(Ty, V, Ty->isFloatTy() ? drovane_rsqrt_newton(S) : 0, rsqrtF16);
    case vi::drovane_sqrt:
        // x rsqrt(x) makes a NaN of +infinity, which the GPU's square root
        // cannot give: that one is left to the GPU.
        if (Ty->isHalfTy() && V.H == 0x7c00)
            return nullptr;
        return floatOrHalf(Ty, V, Ty->isFloatTy() ? softfloat_f32_sqrt(S) : 0, vexa_drovane_sqrt_f16);
    case vi::drovane_fptrunc_sticky:
        return Ty->isFloatTy() ? fromF32(Ty, softfloat_f64_to_f32_odd(V.X)) : nullptr;
    case vi::drovane_frexpe: {
        if (!Ty->isIntegerTy())
            return nullptr;
        unsigned W = Ty->getIntegerBitWidth();
        if (W == 16)
            return intOf(Ty, (uint64_t)(int64_t)softfloat_f16_frexp_exp(V.H), true);
        if (W == 32)
            return intOf(Ty, (uint64_t)(int64_t)softfloat_f32_frexp_exp(S), true);
        return W == 64 ? intOf(Ty, (uint64_t)(int64_t)softfloat_f64_frexp_exp(V.X), true) : nullptr;
    }
    case vi::drovane_frexpm:
        if (Ty->isHalfTy())
            return fromF16(Ty, softfloat_f16_frexp_mant(V.H));
        if (Ty->isFloatTy())
            return fromF32(Ty, softfloat_f32_frexp_mant(S));
        return Ty->isDoubleTy() ? fromF64(Ty, softfloat_f64_frexp_mant(V.X)) : nullptr;
    case vi::drovane_fround_even:
        if (Ty->isHalfTy())
            return fromF16(Ty, softfloat_f16_round_to_int(V.H, 3));
        if (Ty->isFloatTy())
            return fromF32(Ty, softfloat_f32_round_to_int(S, 3));
        return Ty->isDoubleTy() ? fromF64(Ty, softfloat_f64_round_to_int(V.X, 3)) : nullptr;
    default:
        break;
    }
    int Mode;
    if ((Mode = groupMode(Id, FPToSI)) >= 0)
        return toInteger(Ty, V, true, Mode);
    if ((Mode = groupMode(Id, FPToUI)) >= 0)
        return toInteger(Ty, V, false, Mode);
    if ((Mode = groupMode(Id, FPTrunc)) >= 0)
        return narrow(Ty, V, Mode);
    // cos_gles and sin_gles among the rest: the GPU's results of their
    // flagged sequences are not settled, so they stay calls.
    return nullptr;
}

// ---- One integer operand

// An integer converted in Mode to half, float or double. The binary64 value
// rounded to odd keeps every bit a narrower rounding needs, so the second
// rounding is the only one.
Constant *fromInteger(Type *Ty, uint64_t V, bool Signed, int Mode)
{
    if (Ty->isDoubleTy())
        return fromF64(Ty, Signed ? softfloat_i64_to_f64((int64_t)V, Mode) : softfloat_u64_to_f64(V, Mode));
    uint64_t Odd = Signed ? softfloat_i64_to_f64_odd((int64_t)V) : softfloat_u64_to_f64_odd(V);
    if (Ty->isFloatTy())
        return fromF32(Ty, softfloat_f64_to_f32(Odd, Mode));
    return Ty->isHalfTy() ? fromF16(Ty, softfloat_f64_to_f16(Odd, Mode)) : nullptr;
}

Constant *foldInt1(vi::ID Id, Type *Ty, const ConstantInt &Op)
{
    const APInt &A = Op.getValue();
    unsigned W = A.getBitWidth();
    if (Id == vi::drovane_abs)
        return Ty == Op.getType() ? ConstantInt::get(Ty->getContext(), A.abs()) : nullptr;
    if (Id == vi::drovane_clz_m1) {
        if (Ty != Op.getType())
            return nullptr;
        return ConstantInt::get(Ty->getContext(), A.isZero() ? APInt::getAllOnes(W) : APInt(W, A.countLeadingZeros()));
    }
    // The conversions read the operand as a 64-bit value; a wider one is
    // left alone rather than cut short.
    if (W > 64)
        return nullptr;
    uint64_t V = (uint64_t)A.getSExtValue(), U = A.getZExtValue();
    int Mode;
    if ((Mode = groupMode(Id, SIToFP)) >= 0)
        return fromInteger(Ty, V, true, Mode);
    if ((Mode = groupMode(Id, UIToFP)) >= 0)
        return fromInteger(Ty, U, false, Mode);
    if (Id == vi::drovane_sitofp_sticky)
        return fromF64(Ty, softfloat_i64_to_f64_odd((int64_t)V));
    if (Id == vi::drovane_uitofp_sticky)
        return fromF64(Ty, softfloat_u64_to_f64_odd(U));
    return nullptr;
}

// ---- Two operands

// The legacy multiply in the operands' own format: a zero factor gives the
// zero of the signs' XOR, whatever the other factor; of two NaNs the
// second; else the product. Then as binary32.
uint32_t legacyMultiply(const ConstantFP &A, const ConstantFP &B)
{
    const APFloat &X = A.getValueAPF(), &Y = B.getValueAPF();
    APFloat R = X;
    if (X.isZero() || Y.isZero())
        R = APFloat::getZero(X.getSemantics(), X.isNegative() != Y.isNegative());
    else if (X.isNaN() && Y.isNaN())
        R = Y;
    else
        R.multiply(Y, APFloat::rmNearestTiesToEven);
    uint64_t Raw = R.bitcastToAPInt().getZExtValue();
    Type *Ty = A.getType();
    if (Ty->isDoubleTy())
        return softfloat_f64_to_f32(Raw, 3);
    return Ty->isFloatTy() ? (uint32_t)Raw : softfloat_f16_to_f32((uint32_t)Raw);
}

// Addition or multiplication toward zero in the operands' format.
Constant *towardZero(vi::ID Id, Type *Ty, const FPOperand &A, const FPOperand &B)
{
    bool Add = Id == vi::drovane_fadd_round_tz;
    if (Ty->isHalfTy())
        return fromF16(Ty, Add ? softfloat_f16_add(A.H, B.H, 2, kHalfSumNan)
                               : softfloat_f16_mul(A.H, B.H, 2, kHalfProductNan));
    if (Ty->isFloatTy())
        return fromF32(Ty, Add ? softfloat_f32_add(A.S, B.S, 2, kFloatSumNan)
                               : softfloat_f64_to_f32(softfloat_f32_mul_to_f64(A.S, B.S, kDoubleProductNan), 2));
    return fromF64(Ty, Add ? softfloat_f64_add(A.X, B.X, 2, kDoubleSumNan)
                           : softfloat_f64_mul(A.X, B.X, 2, kDoubleProductNan));
}

Constant *foldFP2(vi::ID Id, Type *Ty, const ConstantFP &C0, const ConstantFP &C1)
{
    FPOperand A, B;
    if (!readFP(&C0, A) || !readFP(&C1, B) || A.Ty != B.Ty || Ty != A.Ty)
        return nullptr;
    switch (Id) {
    case FloatPow:
        return Ty->isFloatTy() ? fromF32(Ty, vexa_drovane_power(A.S, B.S, 0)) : nullptr;
    case vi::drovane_powr:
        return fromF32(Ty, vexa_drovane_power(A.S, B.S, 2));
    case vi::drovane_atan2:
        return fromF32(Ty, softfloat_f32_atan2(A.S, B.S));
    case vi::drovane_copysign:
        return fromF32(Ty, (A.S & 0x7fffffffu) | (B.S & 0x80000000u));
    case vi::drovane_fmul_n:
        return fromF32(Ty, legacyMultiply(C0, C1));
    case vi::drovane_fadd_round_tz:
    case vi::drovane_fmul_round_tz:
        return towardZero(Id, Ty, A, B);
    default:
        return nullptr;
    }
}

APInt halvingAdd(const APInt &A, const APInt &B, bool Signed, bool Round)
{
    unsigned W = A.getBitWidth();
    APInt Sum = Signed ? A.sext(W + 1) + B.sext(W + 1) : A.zext(W + 1) + B.zext(W + 1);
    if (Round)
        ++Sum;
    return (Signed ? Sum.ashr(1) : Sum.lshr(1)).trunc(W);
}

uint64_t low64(const APInt &A)
{
    return A.zextOrTrunc(64).getZExtValue();
}

Constant *foldInt2(vi::ID Id, Type *Ty, const ConstantInt &C0, const ConstantInt &C1)
{
    const APInt &A = C0.getValue(), &B = C1.getValue();
    unsigned W = A.getBitWidth();
    if (Ty != C0.getType())
        return nullptr;
    LLVMContext &C = Ty->getContext();
    if (Id == vi::drovane_rotate)
        return ConstantInt::get(C, A.rotl((unsigned)(low64(B) % W)));
    if (B.getBitWidth() != W)
        return nullptr;
    switch (Id) {
    case vi::drovane_abs_diffs:
        return ConstantInt::get(C, A.sgt(B) ? A - B : B - A);
    case vi::drovane_abs_diffu:
        return ConstantInt::get(C, A.ugt(B) ? A - B : B - A);
    case vi::drovane_hadds:
        return ConstantInt::get(C, halvingAdd(A, B, true, false));
    case vi::drovane_haddu:
        return ConstantInt::get(C, halvingAdd(A, B, false, false));
    case vi::drovane_rhadds:
        return ConstantInt::get(C, halvingAdd(A, B, true, true));
    case vi::drovane_rhaddu:
        return ConstantInt::get(C, halvingAdd(A, B, false, true));
    case vi::drovane_offset_image_sampler:
        return ConstantInt::get(C, A + B);
    default:
        return nullptr;
    }
}

// ---- Three and four operands

Constant *foldFMA(int Mode, Type *Ty, ArrayRef<Constant *> Ops)
{
    FPOperand V[3];
    for (unsigned I = 0; I < 3; ++I)
        if (!readFP(Ops[I], V[I]) || V[I].Ty != Ty)
            return nullptr;
    if (Ty->isHalfTy())
        return fromF16(Ty, softfloat_f16_fma(V[0].H, V[1].H, V[2].H, Mode, kHalfProductNan, kHalfSumNan));
    if (Ty->isFloatTy())
        return fromF32(Ty, softfloat_f32_fma(V[0].S, V[1].S, V[2].S, Mode, kFloatProductNan, kFloatSumNan));
    return fromF64(Ty, softfloat_f64_fma(V[0].X, V[1].X, V[2].X, Mode, kDoubleProductNan, kDoubleSumNan));
}

// A shift by the width or more gives zero.
APInt shiftLeft(const APInt &A, uint64_t N)
{
    return N >= A.getBitWidth() ? APInt(A.getBitWidth(), 0) : A.shl((unsigned)N);
}

// The unsigned field of the count's bits at the offset, both taken modulo
// the width; a count of zero gives zero. The signed form folds the same
// way: whether the GPU sign-extends its field is not settled.
APInt bitfieldExtract(const APInt &X, const APInt &Offset, const APInt &Count)
{
    unsigned W = X.getBitWidth();
    if (Count.isZero())
        return APInt(W, 0);
    uint64_t O = low64(Offset) & (W - 1), N = low64(Count) & (W - 1);
    if (N == 0)
        return APInt(W, 0);
    if (O + N >= W)
        return X.lshr((unsigned)O);
    return X.shl((unsigned)(W - O - N)).lshr((unsigned)(W - N));
}

// Count bits from the offset take the inserted value's bits shifted there.
APInt bitfieldInsert(const APInt &Base, const APInt &Insert, const APInt &Offset, const APInt &Count)
{
    uint64_t O = low64(Offset), N = low64(Count);
    APInt Mask = shiftLeft(~shiftLeft(APInt::getAllOnes(Base.getBitWidth()), N), O);
    return (Base & ~Mask) | (shiftLeft(Insert, O) & Mask);
}

Constant *foldIntN(vi::ID Id, Type *Ty, ArrayRef<Constant *> Ops)
{
    SmallVector<const APInt *, 4> V;
    for (Constant *Op : Ops) {
        const auto *CI = dyn_cast<ConstantInt>(Op);
        if (!CI)
            return nullptr;
        V.push_back(&CI->getValue());
    }
    if (Ty != Ops[0]->getType())
        return nullptr;
    LLVMContext &C = Ty->getContext();
    if (Ops.size() == 3 && (Id == vi::drovane_bitfield_extractu || Id == vi::drovane_bitfield_extracts))
        return ConstantInt::get(C, bitfieldExtract(*V[0], *V[1], *V[2]));
    if (Ops.size() == 4 && Id == vi::drovane_bitfield_insert && V[1]->getBitWidth() == V[0]->getBitWidth())
        return ConstantInt::get(C, bitfieldInsert(*V[0], *V[1], *V[2], *V[3]));
    return nullptr;
}

// ---- Dispatch

Constant *foldScalar(vi::ID Id, Type *Ty, ArrayRef<Constant *> Ops, bool Table2)
{
    switch (Ops.size()) {
    case 1: {
        if (Id == FloatPow)
            return nullptr;
        FPOperand V;
        if (readFP(Ops[0], V))
            return foldFP1(Id, Ty, V, Table2);
        if (const auto *CI = dyn_cast<ConstantInt>(Ops[0]))
            return foldInt1(Id, Ty, *CI);
        return nullptr;
    }
    case 2:
        if (isa<ConstantFP>(Ops[0]) && isa<ConstantFP>(Ops[1]))
            return foldFP2(Id, Ty, *cast<ConstantFP>(Ops[0]), *cast<ConstantFP>(Ops[1]));
        if (isa<ConstantInt>(Ops[0]) && isa<ConstantInt>(Ops[1]))
            return foldInt2(Id, Ty, *cast<ConstantInt>(Ops[0]), *cast<ConstantInt>(Ops[1]));
        return nullptr;
    case 3: {
        int Mode = groupMode(Id, FMAs);
        if (Mode >= 0)
            return foldFMA(Mode, Ty, Ops);
        return foldIntN(Id, Ty, Ops);
    }
    case 4:
        return foldIntN(Id, Ty, Ops);
    default:
        return nullptr;
    }
}

// A vector call folds lane by lane, its scalar operands the same in every
// lane; one lane that does not fold leaves the call.
Constant *foldCall(vi::ID Id, Type *Ty, ArrayRef<Constant *> Ops, bool Table2)
{
    auto *VTy = dyn_cast<FixedVectorType>(Ty);
    if (!VTy)
        return Ty->isVectorTy() ? nullptr : foldScalar(Id, Ty, Ops, Table2);
    SmallVector<Constant *, 8> Lanes, LaneOps(Ops.begin(), Ops.end());
    for (unsigned I = 0, E = VTy->getNumElements(); I < E; ++I) {
        for (unsigned J = 0; J < Ops.size(); ++J) {
            if (!Ops[J]->getType()->isVectorTy())
                continue;
            LaneOps[J] = Ops[J]->getAggregateElement(I);
            if (!LaneOps[J])
                return nullptr;
        }
        Constant *Lane = foldScalar(Id, VTy->getElementType(), LaneOps, Table2);
        if (!Lane)
            return nullptr;
        Lanes.push_back(Lane);
    }
    return ConstantVector::get(Lanes);
}

bool isFloatOrFloatVector(const Type *Ty)
{
    if (const auto *VTy = dyn_cast<FixedVectorType>(Ty))
        Ty = VTy->getElementType();
    return Ty->isFloatTy();
}

} // namespace

bool vexa_drovane_table2(const Module &M)
{
    const NamedMDNode *Features = M.getNamedMetadata("drovane.features");
    if (!Features)
        return false;
    for (const MDNode *Node : Features->operands()) {
        if (Node->getNumOperands() == 0)
            continue;
        const auto *Name = dyn_cast_or_null<MDString>(Node->getOperand(0).get());
        if (Name && Name->getString() == "FeatureISA_implements_instructions_table2")
            return true;
    }
    return false;
}

std::string vexa_drovane_pow_name(Type *Ty)
{
    if (!isFloatOrFloatVector(Ty))
        return std::string();
    std::string Name = PowPrefix.str();
    Name += vi::getMangledTypeStr(Ty);
    return Name;
}

bool vexa_drovane_is_float_pow(const Function &F)
{
    FunctionType *FTy = F.getFunctionType();
    Type *Ty = FTy->getReturnType();
    if (!isFloatOrFloatVector(Ty) || FTy->getNumParams() != 2 || FTy->isVarArg() || FTy->getParamType(0) != Ty ||
        FTy->getParamType(1) != Ty)
        return false;
    return F.getIntrinsicID() == Intrinsic::pow || F.getName() == vexa_drovane_pow_name(Ty);
}

Constant *vexa_drovane_fold(const Function &Callee, Type *Ty, ArrayRef<Constant *> Ops, bool Table2)
{
    vi::ID Id = vi::lookupIntrinsicID(Callee.getName());
    if (!vi::isDrovaneIntrinsic(Id)) {
        if (!vexa_drovane_is_float_pow(Callee))
            return nullptr;
        Id = FloatPow;
    }
    return foldCall(Id, Ty, Ops, Table2);
}

Constant *vexa_drovane_fold_call(const CallBase &Call, bool Table2)
{
    const Function *Callee = Call.getCalledFunction();
    if (!Callee)
        return nullptr;
    SmallVector<Constant *, 4> Ops;
    for (const Use &U : Call.args()) {
        auto *C = dyn_cast<Constant>(U.get());
        if (!C)
            return nullptr;
        Ops.push_back(C);
    }
    return vexa_drovane_fold(*Callee, Call.getType(), Ops, Table2);
}

Constant *vexa_drovane_fold_call(const CallBase &Call)
{
    const Function *Callee = Call.getCalledFunction();
    const Module *M = Callee ? Callee->getParent() : nullptr;
    return vexa_drovane_fold_call(Call, M && vexa_drovane_table2(*M));
}
