// Constant folding of Drovane intrinsic calls and the binary32 power: the
// operand forms and result types each intrinsic folds for, the values, the
// refusals, lanes of vector calls, and the table-2 flag of the module.

#include "compiler/llvm-changes/ir/vexa_llx_fold.h"

#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_mathfn.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"
#include "compiler/llvm-changes/ir/vexa_llx_drovane_value.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace {

// Scalar types of the cases.
enum Kind { H, F, D, Q, I8, I16, I32, I64, I128 };

// LLVM keeps one object per scalar type in a context, so types obtained here from the same context
// can be compared by pointer, as runCases does with the type of a folded result.
Type *typeOf(LLVMContext &C, Kind K)
{
    switch (K) {
    case H:
        return Type::getHalfTy(C);
    case F:
        return Type::getFloatTy(C);
    case D:
        return Type::getDoubleTy(C);
    case Q:
        return Type::getFP128Ty(C);
    case I8:
        return Type::getInt8Ty(C);
    case I16:
        return Type::getInt16Ty(C);
    case I32:
        return Type::getInt32Ty(C);
    case I64:
        return Type::getInt64Ty(C);
    case I128:
        return Type::getInt128Ty(C);
    }
    return nullptr;
}

// A constant of kind K from its bit pattern.
Constant *constantOf(LLVMContext &C, Kind K, uint64_t Bits)
{
    // Bits is taken as unsigned, so a negative operand is written as its pattern in the type's own
    // width: -5 as an i32 is 0xfffffffb. For i128 the upper 64 bits are zero.
    Type *Ty = typeOf(C, K);
    if (Ty->isIntegerTy())
        return ConstantInt::get(Ty, Bits);
    // The value is built from its pattern through APInt, not from a host number, so the sign of a
    // zero, the payload of a NaN and its signalling state reach the fold unchanged. The semantics
    // passed to APFloat also decide the type of the constant.
    unsigned W = Ty->getPrimitiveSizeInBits();
    return ConstantFP::get(C, APFloat(Ty->getFltSemantics(), APInt(W, Bits)));
}

// The low 64 bits of a scalar constant.
uint64_t bitsOf(const Constant *C)
{
    // Integers are widened with zeros, so an expected i32 of -1 is written 0xffffffff and an i16
    // of -2 is 0xfffe.
    if (const auto *CI = dyn_cast<ConstantInt>(C))
        return CI->getValue().getLoBits(64).getZExtValue();
    // The cast requires a floating-point constant. Callers have to rule out a null result first,
    // and an undef or a constant expression does not belong here.
    return cast<ConstantFP>(C)->getValueAPF().bitcastToAPInt().getZExtValue();
}

// A module of the Drovane triple holding one function per call made.
struct CallSite {
    // Context is declared before M because the module is built in it and must be destroyed before
    // it. Members are initialized in this order and destroyed in the reverse one, so swapping the
    // two would break both.
    LLVMContext Context;
    std::unique_ptr<Module> M = std::make_unique<Module>("fold", Context);
    // Numbers the holder functions f0, f1 and so on, so that many calls can live in one module.
    unsigned Count = 0;

    CallSite() { M->setTargetTriple("drovane---vbs2"); }

    // Puts the call into a new function of the module. That placement matters: a fold that is
    // given no table-2 flag takes it from the module, which it can reach only through the call's
    // parents. The module owns the call, so the returned pointer lasts as long as this CallSite.
    CallInst *call(Function *Callee, ArrayRef<Value *> Ops)
    {
        Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Context), false), GlobalValue::ExternalLinkage,
                                       "f" + std::to_string(Count++), *M);
        IRBuilder<> B(BasicBlock::Create(Context, "entry", F));
        CallInst *Call = B.CreateCall(Callee, Ops);
        // The terminator completes the block, so the module holds whole functions even though the
        // call's result goes unused.
        B.CreateRetVoid();
        return Call;
    }

    // A call of intrinsic Id with result type R: its second type variable,
    // where it has one, is the type of the last operand.
    CallInst *call(vi::ID Id, Type *R, ArrayRef<Value *> Ops)
    {
        // The result type comes first in the list. For a rotate of an i16 by an i64 count the list
        // is {i16, i64}: the value's type is the result's, and the count as last operand supplies
        // the second.
        std::vector<Type *> Tys = {R};
        if (vi::getNumOverloadedTypes(Id) == 2)
            Tys.push_back(Ops.back()->getType());
        Function *Decl = vi::getDeclaration(M.get(), Id, Tys);
        // A fatal assertion cannot be used in a function that returns a value. The failure is
        // recorded and null is passed on; a case that expects a refusal would accept that null,
        // but the test still fails through this check.
        EXPECT_NE(Decl, nullptr) << Id;
        return Decl ? call(Decl, Ops) : nullptr;
    }

    // Builds the call and folds it in one step; null means that the call stays. The flag is handed
    // over explicitly, so the features of the module have no part in folds made through here.
    Constant *fold(vi::ID Id, Type *R, ArrayRef<Constant *> Ops, bool Table2 = false)
    {
        // An ArrayRef of Constant pointers does not convert to one of Value pointers, hence the
        // copy.
        std::vector<Value *> Values(Ops.begin(), Ops.end());
        CallInst *Call = call(Id, R, Values);
        return Call ? vexa_drovane_fold_call(*Call, Table2) : nullptr;
    }

    // Adds one node per name, with the name as its first operand. The named list is created on
    // first use and appended to afterwards, so earlier nodes stay in front.
    void addFeatures(ArrayRef<StringRef> Names)
    {
        NamedMDNode *N = M->getOrInsertNamedMetadata("drovane.features");
        for (StringRef Name : Names)
            N->addOperand(MDNode::get(Context, {MDString::get(Context, Name)}));
    }
};

// An operand as a pattern in the low bits of Bits, as wide as K says. It holds no context, so the
// tables can be written before the module that will own the constants exists.
struct Operand {
    Kind K;
    uint64_t Bits;
};

// A scalar call and the bits it folds to; Folds clear when the call stays.
struct Case {
    const char *What;
    vi::ID Id;
    // Serves twice: it selects the overload of the intrinsic, and it is the type that the folded
    // constant must have.
    Kind Result;
    std::vector<Operand> Ops;
    bool Folds;
    // Zero-extended to 64 bits as bitsOf returns it, and not looked at when Folds is clear.
    uint64_t Bits;
};

// Drives a whole table through one module. The operand constants and the expected type come from
// the same context, as the comparison of types needs.
void runCases(const std::vector<Case> &Cases)
{
    CallSite S;
    for (const Case &C : Cases) {
        std::vector<Constant *> Ops;
        for (const Operand &O : C.Ops)
            Ops.push_back(constantOf(S.Context, O.K, O.Bits));
        Type *R = typeOf(S.Context, C.Result);
        // The flag keeps its default here, so every table runs the sequences without table 2.
        Constant *Got = S.fold(C.Id, R, Ops);
        if (!C.Folds) {
            // A call that should stay but folds is reported with the value it folded to, and the
            // remaining cases still run.
            EXPECT_EQ(Got, nullptr) << C.What << ": folded to 0x" << std::hex << (Got ? bitsOf(Got) : 0);
            continue;
        }
        // This one is fatal because the lines below dereference Got. It leaves runCases, so the
        // cases after the first one that did not fold are not reported.
        ASSERT_NE(Got, nullptr) << C.What << ": not folded";
        EXPECT_EQ(Got->getType(), R) << C.What;
        EXPECT_EQ(bitsOf(Got), C.Bits) << C.What << std::hex << ": 0x" << bitsOf(Got) << ", want 0x" << C.Bits;
    }
}

// Every binary32 number has an exact binary64 form, so widening needs no rounding mode, unlike the
// conversion to half in the tables.
uint64_t widen(uint32_t F32)
{
    return softfloat_f32_to_f64(F32);
}

// Binary32 patterns, with binary64 ones on the next line. Half is the number 0.5, not the type,
// which is H. Neg is the sign bit, so it stands for -0 as an operand and negates a result when
// OR-ed in.
const uint32_t Half = 0x3f000000, One = 0x3f800000, Two = 0x40000000, Neg = 0x80000000;
const uint64_t DOne = 0x3ff0000000000000ull, DHalf = 0x3fe0000000000000ull;
const bool Yes = true, No = false;

// Where a result is not a simple number, the expected bits come from the evaluation routine
// itself. Such a row checks that the intrinsic reaches that routine with the right operand and
// conversions, not how accurate the routine is; the literal patterns check the value
// independently. The rows that stay fix which types each intrinsic refuses: recip folds for float
// and half but not for double, exp2 for float but not for half.
TEST(LlxFold, OneFloatingPointOperand)
{
    // The acos operand 0x3fe0000010000001 is 0.5 x (1 + 2^-24 + 2^-52), just above the midpoint of
    // two floats, so it must round up to 0x3f000001 before the function runs. For frexp, 0.1 is
    // 0.8 x 2^-3, giving the exponent -3, and -12 is -0.75 x 2^4, giving the fraction 0xbf400000.
    // The 16-bit conversion of -70000 goes through half, whose finite range ends at 65504, and
    // finishes at the smallest i16, 0x8000.
    runCases({
        // The functions of any floating type compute on the binary32 value
        // and widen (or round) it to the result.
        {"acos float", vi::drovane_acos, F, {{F, Half}}, Yes, softfloat_f32_acos(Half)},
        {"acos double, widened", vi::drovane_acos, D, {{D, DHalf}}, Yes, widen(softfloat_f32_acos(Half))},
        {"acos half, rounded",
         vi::drovane_acos,
         H,
         {{H, 0x3800}},
         Yes,
         softfloat_f32_to_f16(softfloat_f32_acos(Half), 3)},
        {"acos double, the operand rounded to float first",
         vi::drovane_acos,
         D,
         {{D, 0x3fe0000010000001ull}},
         Yes,
         widen(softfloat_f32_acos(0x3f000001))},
        {"asin", vi::drovane_asin, F, {{F, Half}}, Yes, softfloat_f32_asin(Half)},
        {"atan", vi::drovane_atan, F, {{F, Two}}, Yes, softfloat_f32_atan_core(Two, 0)},
        {"cos_fast", vi::drovane_cos_fast, F, {{F, Two}}, Yes, softfloat_f32_cos(Two)},
        {"sin_fast", vi::drovane_sin_fast, D, {{D, 0x4000000000000000ull}}, Yes, widen(softfloat_f32_sin(Two))},
        {"cos_gles stays", vi::drovane_cos_gles, F, {{F, Two}}, No, 0},
        {"sin_gles stays", vi::drovane_sin_gles, F, {{F, Two}}, No, 0},
        {"sinpi(-0.5)", vi::drovane_sinpi, F, {{F, 0xbf000000}}, Yes, 0xbf800000},
        {"cospi(1)", vi::drovane_cospi, F, {{F, One}}, Yes, 0xbf800000},
        {"cbrt(27)", vi::drovane_cbrt, F, {{F, 0x41d80000}}, Yes, 0x40400000},
        {"cbrt(-0)", vi::drovane_cbrt, F, {{F, Neg}}, Yes, Neg},
        {"cbrt(-inf)", vi::drovane_cbrt, F, {{F, 0xff800000}}, Yes, 0xff800000},
        // The sequence's scale is wrong for these: they are left to the GPU.
        {"cbrt(-27) stays", vi::drovane_cbrt, F, {{F, 0xc1d80000}}, No, 0},
        {"cbrt of a subnormal stays", vi::drovane_cbrt, F, {{F, 0x00400000}}, No, 0},
        // Float only.
        {"exp_fast float", vi::drovane_exp_fast, F, {{F, One}}, Yes, softfloat_f32_exp(One)},
        {"exp_fast double stays", vi::drovane_exp_fast, D, {{D, DOne}}, No, 0},
        {"exp2", vi::drovane_exp2, F, {{F, 0x40400000}}, Yes, softfloat_f32_exp2(0x40400000)},
        {"exp2 half stays", vi::drovane_exp2, H, {{H, 0x3c00}}, No, 0},
        {"log_fast", vi::drovane_log_fast, F, {{F, Two}}, Yes, softfloat_f32_log(Two)},
        {"half_exp", vi::drovane_half_exp, F, {{F, One}}, Yes, vexa_drovane_half_exp(One)},
        {"half_exp2", vi::drovane_half_exp2, F, {{F, One}}, Yes, Two},
        {"half_log", vi::drovane_half_log, F, {{F, Two}}, Yes, vexa_drovane_half_log(Two)},
        {"half_log2", vi::drovane_half_log2, F, {{F, 0x41000000}}, Yes, 0x40400000},
        {"half_rsqrt", vi::drovane_half_rsqrt, F, {{F, 0x40800000}}, Yes, Half},
        {"half_sqrt", vi::drovane_half_sqrt, F, {{F, 0x40800000}}, Yes, Two},
        {"half_sqrt double stays", vi::drovane_half_sqrt, D, {{D, DOne}}, No, 0},
        // Without table 2 (these cases run without it).
        {"exp2_fast", vi::drovane_exp2_fast, F, {{F, Half}}, Yes, drovane_exp2(Half, 0)},
        {"log2_fast", vi::drovane_log2_fast, F, {{F, 0x40400000}}, Yes, drovane_log2(0x40400000, 0)},
        {"rsqrt_fast", vi::drovane_rsqrt_fast, F, {{F, 0x40400000}}, Yes, drovane_rsqrt(0x40400000, 0)},
        {"rsqrt_fast half stays", vi::drovane_rsqrt_fast, H, {{H, 0x4200}}, No, 0},
        {"recip_fast float", vi::drovane_recip_fast, F, {{F, 0x40400000}}, Yes, drovane_rcp(0x40400000, 0)},
        {"recip_fast half", vi::drovane_recip_fast, H, {{H, 0x4200}}, Yes, softfloat_f16_rcp(0x4200)},
        {"recip_fast double stays", vi::drovane_recip_fast, D, {{D, DOne}}, No, 0},
        {"recip float, the older sequence",
         vi::drovane_recip,
         F,
         {{F, 0x40400000}},
         Yes,
         drovane_rcp_newton(0x40400000)},
        {"recip half", vi::drovane_recip, H, {{H, 0x4200}}, Yes, softfloat_f16_rcp(0x4200)},
        {"recip double stays", vi::drovane_recip, D, {{D, DOne}}, No, 0},
        {"rsqrt float", vi::drovane_rsqrt, F, {{F, 0x40400000}}, Yes, drovane_rsqrt_newton(0x40400000)},
        {"rsqrt half", vi::drovane_rsqrt, H, {{H, 0x4400}}, Yes, 0x3800},
        {"rsqrt double stays", vi::drovane_rsqrt, D, {{D, DOne}}, No, 0},
        {"sqrt float", vi::drovane_sqrt, F, {{F, 0x40400000}}, Yes, softfloat_f32_sqrt(0x40400000)},
        {"sqrt half", vi::drovane_sqrt, H, {{H, 0x4400}}, Yes, 0x4000},
        {"sqrt half -0", vi::drovane_sqrt, H, {{H, 0x8000}}, Yes, 0x8000},
        {"sqrt half +inf stays", vi::drovane_sqrt, H, {{H, 0x7c00}}, No, 0},
        {"sqrt float +inf", vi::drovane_sqrt, F, {{F, 0x7f800000}}, Yes, softfloat_f32_sqrt(0x7f800000)},
        {"sqrt double stays", vi::drovane_sqrt, D, {{D, DOne}}, No, 0},
        // Conversions to integers: down, nearest even, toward zero, up.
        {"fptosi_te(2.5) i32", vi::drovane_fptosi_te, I32, {{F, 0x40200000}}, Yes, 2},
        {"fptosi_te(3.5) i32", vi::drovane_fptosi_te, I32, {{F, 0x40600000}}, Yes, 4},
        {"fptosi_down(-0.5) i32", vi::drovane_fptosi_down, I32, {{F, 0xbf000000}}, Yes, 0xffffffff},
        {"fptosi_tz(-1.5) i32", vi::drovane_fptosi_tz, I32, {{F, 0xbfc00000}}, Yes, 0xffffffff},
        {"fptosi_up(1.25) i32", vi::drovane_fptosi_up, I32, {{F, 0x3fa00000}}, Yes, 2},
        {"fptosi_te(3e9) saturates", vi::drovane_fptosi_te, I32, {{F, 0x4f32d05e}}, Yes, 0x7fffffff},
        {"fptosi_tz(-70000) i16 through half", vi::drovane_fptosi_tz, I16, {{F, 0xc788b800}}, Yes, 0x8000},
        {"fptosi_tz(-2.5) i16", vi::drovane_fptosi_tz, I16, {{H, 0xc100}}, Yes, 0xfffe},
        {"fptosi_down(-2^40 - 0.5) i64 from double",
         vi::drovane_fptosi_down,
         I64,
         {{D, 0xc270000000000800ull}},
         Yes,
         (uint64_t) - (int64_t)((1ull << 40) + 1)},
        {"fptosi i8 stays", vi::drovane_fptosi_te, I8, {{F, One}}, No, 0},
        {"fptoui_down of a negative", vi::drovane_fptoui_down, I32, {{F, 0xc0400000}}, Yes, 0},
        {"fptoui_up(2.25) i32", vi::drovane_fptoui_up, I32, {{F, 0x40100000}}, Yes, 3},
        {"fptoui_te(4e9) i32", vi::drovane_fptoui_te, I32, {{F, 0x4f6e6b28}}, Yes, 4000000000u},
        {"fptoui_tz(NaN) i64", vi::drovane_fptoui_tz, I64, {{D, 0x7ff8000000000000ull}}, Yes, 0},
        {"fptoui_tz(65535.9) i16", vi::drovane_fptoui_tz, I16, {{F, 0x477fffe6}}, Yes, 0xffff},
        // Narrowings in the four modes; 1 + 0.75 x 2^-10 lies between two
        // halves, nearer the upper.
        {"fptrunc_down float to half", vi::drovane_fptrunc_down, H, {{F, 0x3f801800}}, Yes, 0x3c00},
        {"fptrunc_te float to half", vi::drovane_fptrunc_te, H, {{F, 0x3f801800}}, Yes, 0x3c01},
        {"fptrunc_tz negative", vi::drovane_fptrunc_tz, H, {{F, 0xbf801800}}, Yes, 0xbc00},
        {"fptrunc_down negative", vi::drovane_fptrunc_down, H, {{F, 0xbf801800}}, Yes, 0xbc01},
        {"fptrunc_up double to float", vi::drovane_fptrunc_up, F, {{D, 0x3ff0000000000001ull}}, Yes, 0x3f800001},
        {"fptrunc_te double to float", vi::drovane_fptrunc_te, F, {{D, 0x3ff0000000000001ull}}, Yes, One},
        {"fptrunc_tz double to half", vi::drovane_fptrunc_tz, H, {{D, 0x40effe0000000000ull}}, Yes, 0x7bff},
        {"fptrunc_up double to half overflows", vi::drovane_fptrunc_up, H, {{D, 0x40effe0000000000ull}}, Yes, 0x7c00},
        {"fptrunc float to float stays", vi::drovane_fptrunc_te, F, {{F, One}}, No, 0},
        {"fptrunc half to half stays", vi::drovane_fptrunc_te, H, {{H, 0x3c00}}, No, 0},
        // Round to odd: inexact results get their last bit set.
        {"fptrunc_sticky(1 + 2^-30)", vi::drovane_fptrunc_sticky, F, {{D, 0x3ff0000004000000ull}}, Yes, 0x3f800001},
        {"fptrunc_sticky(-(1 + 2^-30))", vi::drovane_fptrunc_sticky, F, {{D, 0xbff0000004000000ull}}, Yes, 0xbf800001},
        {"fptrunc_sticky(1.5) exact", vi::drovane_fptrunc_sticky, F, {{D, 0x3ff8000000000000ull}}, Yes, 0x3fc00000},
        {"fptrunc_sticky(1e300)", vi::drovane_fptrunc_sticky, F, {{D, 0x7e37e43c8800759cull}}, Yes, 0x7f7fffff},
        {"fptrunc_sticky to half stays", vi::drovane_fptrunc_sticky, H, {{D, DOne}}, No, 0},
        // frexp.
        {"frexpe(8.0) i32", vi::drovane_frexpe, I32, {{F, 0x41000000}}, Yes, 4},
        {"frexpe(0.1) i32", vi::drovane_frexpe, I32, {{F, 0x3dcccccd}}, Yes, (uint32_t)-3},
        {"frexpe(inf) i32", vi::drovane_frexpe, I32, {{F, 0x7f800000}}, Yes, 0},
        {"frexpe(2^-1074) i64", vi::drovane_frexpe, I64, {{D, 1}}, Yes, (uint64_t)-1073},
        {"frexpe(half 2^-24) i16", vi::drovane_frexpe, I16, {{H, 1}}, Yes, 0xffe9},
        {"frexpe i8 stays", vi::drovane_frexpe, I8, {{F, One}}, No, 0},
        {"frexpm(-12.0) float", vi::drovane_frexpm, F, {{F, 0xc1400000}}, Yes, 0xbf400000},
        {"frexpm(12.0) double", vi::drovane_frexpm, D, {{D, 0x4028000000000000ull}}, Yes, 0x3fe8000000000000ull},
        {"frexpm(-inf) half", vi::drovane_frexpm, H, {{H, 0xfc00}}, Yes, 0xfc00},
        {"frexpm(sNaN) float, quietened", vi::drovane_frexpm, F, {{F, 0x7f800001}}, Yes, 0x7fc00001},
        {"fround_even(2.5) float", vi::drovane_fround_even, F, {{F, 0x40200000}}, Yes, Two},
        {"fround_even(-3.5) double",
         vi::drovane_fround_even,
         D,
         {{D, 0xc00c000000000000ull}},
         Yes,
         0xc010000000000000ull},
        {"fround_even(0.5) half", vi::drovane_fround_even, H, {{H, 0x3800}}, Yes, 0},
    });
}

// The sign of an integer is not in its type, so the intrinsic alone decides how the pattern reads:
// 0xffffffff converts to -1 with sitofp and to 2^32 with uitofp_te. The absolute value of the
// smallest integer wraps to itself. clz_m1 counts leading zeros, but a zero operand gives all ones
// in the operand's width and not the width itself.
TEST(LlxFold, OneIntegerOperand)
{
    // At 2^53 floats are 2^30 apart, so 2^53 + 2^29 + 1 lies just above a midpoint and rounds up
    // to 0x5a000001. Going through double would first drop the 1, leaving an exact tie that falls
    // back to 0x5a000000. In the round-to-odd rows 2^53 + 1 is cut to 2^53 and gets its last bit
    // set, which gives the same pattern as the exact 2^53 + 2; 2^64 - 1 is cut to a value that is
    // already odd.
    runCases({
        {"abs(-5) i32", vi::drovane_abs, I32, {{I32, 0xfffffffb}}, Yes, 5},
        {"abs(INT64_MIN)", vi::drovane_abs, I64, {{I64, 0x8000000000000000ull}}, Yes, 0x8000000000000000ull},
        {"abs(INT32_MIN)", vi::drovane_abs, I32, {{I32, 0x80000000}}, Yes, 0x80000000},
        {"abs(-1) i8", vi::drovane_abs, I8, {{I8, 0xff}}, Yes, 1},
        {"clz_m1(0) i32", vi::drovane_clz_m1, I32, {{I32, 0}}, Yes, 0xffffffff},
        {"clz_m1(0) i16", vi::drovane_clz_m1, I16, {{I16, 0}}, Yes, 0xffff},
        {"clz_m1(1) i32", vi::drovane_clz_m1, I32, {{I32, 1}}, Yes, 31},
        {"clz_m1(0x00ff0000) i32", vi::drovane_clz_m1, I32, {{I32, 0x00ff0000}}, Yes, 8},
        {"clz_m1(1) i64", vi::drovane_clz_m1, I64, {{I64, 1}}, Yes, 63},
        // Integer to floating point: down, nearest even, toward zero, up.
        {"uitofp_te(0xFFFFFFFF) float", vi::drovane_uitofp_te, F, {{I32, 0xffffffff}}, Yes, 0x4f800000},
        {"sitofp_te(0xFFFFFFFF) float", vi::drovane_sitofp_te, F, {{I32, 0xffffffff}}, Yes, 0xbf800000},
        {"uitofp_tz(0xFFFFFFFF) float", vi::drovane_uitofp_tz, F, {{I32, 0xffffffff}}, Yes, 0x4f7fffff},
        {"uitofp_down(0xFFFFFFFF) float", vi::drovane_uitofp_down, F, {{I32, 0xffffffff}}, Yes, 0x4f7fffff},
        {"uitofp_up(0xFFFFFFFF) float", vi::drovane_uitofp_up, F, {{I32, 0xffffffff}}, Yes, 0x4f800000},
        {"sitofp_down(-(2^24 + 1)) float", vi::drovane_sitofp_down, F, {{I32, (uint32_t)-16777217}}, Yes, 0xcb800001},
        {"sitofp_up(-(2^24 + 1)) float", vi::drovane_sitofp_up, F, {{I32, (uint32_t)-16777217}}, Yes, 0xcb800000},
        // 2^53 + 2^29 + 1: one rounding to float, not two.
        {"sitofp_te(2^53 + 2^29 + 1) float",
         vi::drovane_sitofp_te,
         F,
         {{I64, (1ull << 53) + (1ull << 29) + 1}},
         Yes,
         0x5a000001},
        {"sitofp_te(2^53 + 1) double", vi::drovane_sitofp_te, D, {{I64, (1ull << 53) + 1}}, Yes, 0x4340000000000000ull},
        {"sitofp_up(2^53 + 1) double", vi::drovane_sitofp_up, D, {{I64, (1ull << 53) + 1}}, Yes, 0x4340000000000001ull},
        {"uitofp_te(2^64 - 1) double", vi::drovane_uitofp_te, D, {{I64, ~0ull}}, Yes, 0x43f0000000000000ull},
        {"sitofp_te(2049) half", vi::drovane_sitofp_te, H, {{I16, 2049}}, Yes, 0x6800},
        {"sitofp_up(2049) half", vi::drovane_sitofp_up, H, {{I16, 2049}}, Yes, 0x6801},
        {"uitofp_down(70000) half", vi::drovane_uitofp_down, H, {{I32, 70000}}, Yes, 0x7bff},
        {"uitofp_te(70000) half", vi::drovane_uitofp_te, H, {{I32, 70000}}, Yes, 0x7c00},
        {"sitofp to fp128 stays", vi::drovane_sitofp_te, Q, {{I32, 1}}, No, 0},
        {"uitofp to fp128 stays", vi::drovane_uitofp_up, Q, {{I32, 1}}, No, 0},
        {"sitofp from i128 stays", vi::drovane_sitofp_te, D, {{I128, 1}}, No, 0},
        // Round to odd, into binary64, then the result type's nearest.
        {"sitofp_sticky(2^53 + 2) exact",
         vi::drovane_sitofp_sticky,
         D,
         {{I64, (1ull << 53) + 2}},
         Yes,
         0x4340000000000001ull},
        {"sitofp_sticky(2^54 + 4) exact",
         vi::drovane_sitofp_sticky,
         D,
         {{I64, (1ull << 54) + 4}},
         Yes,
         0x4350000000000001ull},
        {"sitofp_sticky(2^53 + 1) odd",
         vi::drovane_sitofp_sticky,
         D,
         {{I64, (1ull << 53) + 1}},
         Yes,
         0x4340000000000001ull},
        {"sitofp_sticky(-(2^54 + 1)) odd",
         vi::drovane_sitofp_sticky,
         D,
         {{I64, (uint64_t) - ((1ll << 54) + 1)}},
         Yes,
         0xc350000000000001ull},
        {"uitofp_sticky(2^64 - 1)", vi::drovane_uitofp_sticky, D, {{I64, ~0ull}}, Yes, 0x43efffffffffffffull},
        {"uitofp_sticky(3) float", vi::drovane_uitofp_sticky, F, {{I32, 3}}, Yes, 0x40400000},
    });
}

// These rows pin down which operand decides. copysign takes the magnitude of the first and the
// sign of the second, even when the second is -0 or a NaN. fmul_n returns a zero with the
// product's sign as soon as one operand is zero, and the second NaN when both are NaNs. A rotate
// count is reduced modulo the width of the value, so 33 on an i32 and 17 on an i16 both rotate by
// one.
TEST(LlxFold, TwoOperands)
{
    // Binary32 patterns; the half rows spell out their own infinity and NaN.
    const uint32_t Inf = 0x7f800000, Nan = 0x7fc00000;
    // In the float fadd_round_tz row the second operand is slightly more than 2^-24, half the
    // spacing above 1. Rounding to nearest would give 0x3f800001, while rounding toward zero keeps
    // 1. The halving additions need the carry: 0xffffffff + 1 is 2^32, so haddu gives 0x80000000,
    // whereas hadds sees -1 + 1 and gives 0. Half of -3 is -1.5, which hadds rounds down to -2 and
    // rhadds rounds up to -1.
    runCases({
        {"powr(-8, 3)", vi::drovane_powr, F, {{F, 0xc1000000}, {F, 0x40400000}}, Yes, 0x7fe80000},
        {"powr(2, 0.5)", vi::drovane_powr, F, {{F, Two}, {F, Half}}, Yes, vexa_drovane_power(Two, Half, 2)},
        {"powr(+0, 0)", vi::drovane_powr, F, {{F, 0}, {F, 0}}, Yes, 0x7fe80000},
        {"powr double, from the float values",
         vi::drovane_powr,
         D,
         {{D, 0x4000000000000000ull}, {D, 0x3ff4cccccccccccdull}},
         Yes,
         widen(vexa_drovane_power(Two, 0x3fa66666, 2))},
        {"atan2(1, -1)", vi::drovane_atan2, F, {{F, One}, {F, 0xbf800000}}, Yes, softfloat_f32_atan2(One, 0xbf800000)},
        {"copysign(2, -0)", vi::drovane_copysign, F, {{F, Two}, {F, Neg}}, Yes, 0xc0000000},
        {"copysign(-2, NaN) half", vi::drovane_copysign, H, {{H, 0xc000}, {H, 0x7e00}}, Yes, 0x4000},
        {"copysign mixed types stays", vi::drovane_copysign, F, {{F, Two}, {D, DOne}}, No, 0},
        // Legacy multiply: a zero wins over infinities and NaNs.
        {"fmul_n(0, +inf)", vi::drovane_fmul_n, F, {{F, 0}, {F, Inf}}, Yes, 0},
        {"fmul_n(-0, NaN)", vi::drovane_fmul_n, F, {{F, Neg}, {F, Nan}}, Yes, Neg},
        {"fmul_n(-inf, 0)", vi::drovane_fmul_n, F, {{F, 0xff800000}, {F, 0}}, Yes, Neg},
        {"fmul_n(NaN 1, NaN 2) takes the second",
         vi::drovane_fmul_n,
         F,
         {{F, 0x7fc00001}, {F, 0x7fc00002}},
         Yes,
         0x7fc00002},
        {"fmul_n(3, 5)", vi::drovane_fmul_n, F, {{F, 0x40400000}, {F, 0x40a00000}}, Yes, 0x41700000},
        {"fmul_n double, product rounded to float",
         vi::drovane_fmul_n,
         D,
         {{D, 0x3ff0000000000001ull}, {D, 0x3ff0000000000001ull}},
         Yes,
         DOne},
        {"fmul_n half (-0, +inf)", vi::drovane_fmul_n, H, {{H, 0x8000}, {H, 0x7c00}}, Yes, 0x8000},
        // Toward zero in each format.
        {"fadd_round_tz float", vi::drovane_fadd_round_tz, F, {{F, One}, {F, 0x33800001}}, Yes, One},
        {"fadd_round_tz float, negative",
         vi::drovane_fadd_round_tz,
         F,
         {{F, 0xbf800000}, {F, 0xb3800001}},
         Yes,
         0xbf800000},
        {"fadd_round_tz half", vi::drovane_fadd_round_tz, H, {{H, 0x3c00}, {H, 0x1001}}, Yes, 0x3c00},
        {"fadd_round_tz double", vi::drovane_fadd_round_tz, D, {{D, DOne}, {D, 0x3ca0000000000001ull}}, Yes, DOne},
        {"fmul_round_tz float", vi::drovane_fmul_round_tz, F, {{F, 0x3f800001}, {F, 0x3f800001}}, Yes, 0x3f800002},
        {"fmul_round_tz float overflow",
         vi::drovane_fmul_round_tz,
         F,
         {{F, 0x7f000000}, {F, 0x40800000}},
         Yes,
         0x7f7fffff},
        {"fmul_round_tz half", vi::drovane_fmul_round_tz, H, {{H, 0x3c01}, {H, 0x3c01}}, Yes, 0x3c02},
        {"fmul_round_tz double",
         vi::drovane_fmul_round_tz,
         D,
         {{D, 0x3ff0000000000001ull}, {D, 0x3ff0000000000001ull}},
         Yes,
         0x3ff0000000000002ull},
        // Integers.
        {"abs_diffs(-3, 4) i32", vi::drovane_abs_diffs, I32, {{I32, 0xfffffffd}, {I32, 4}}, Yes, 7},
        {"abs_diffs(INT32_MIN, INT32_MAX)",
         vi::drovane_abs_diffs,
         I32,
         {{I32, 0x80000000}, {I32, 0x7fffffff}},
         Yes,
         0xffffffff},
        {"abs_diffu(3, 0xFFFFFFFF)", vi::drovane_abs_diffu, I32, {{I32, 3}, {I32, 0xffffffff}}, Yes, 0xfffffffc},
        {"abs_diffu(9, 2) i8", vi::drovane_abs_diffu, I8, {{I8, 9}, {I8, 2}}, Yes, 7},
        {"hadds(0xFFFFFFFF, 1)", vi::drovane_hadds, I32, {{I32, 0xffffffff}, {I32, 1}}, Yes, 0},
        {"haddu(0xFFFFFFFF, 1)", vi::drovane_haddu, I32, {{I32, 0xffffffff}, {I32, 1}}, Yes, 0x80000000},
        {"hadds(-3, 0)", vi::drovane_hadds, I32, {{I32, 0xfffffffd}, {I32, 0}}, Yes, 0xfffffffe},
        {"rhadds(-3, 0)", vi::drovane_rhadds, I32, {{I32, 0xfffffffd}, {I32, 0}}, Yes, 0xffffffff},
        {"rhaddu(0xFFFFFFFF, 0xFFFFFFFF)",
         vi::drovane_rhaddu,
         I32,
         {{I32, 0xffffffff}, {I32, 0xffffffff}},
         Yes,
         0xffffffff},
        {"haddu(2^64 - 1, 2^64 - 1)", vi::drovane_haddu, I64, {{I64, ~0ull}, {I64, ~0ull}}, Yes, ~0ull},
        {"rhaddu(4, 7) i16", vi::drovane_rhaddu, I16, {{I16, 4}, {I16, 7}}, Yes, 6},
        {"offset_image_sampler wraps", vi::drovane_offset_image_sampler, I32, {{I32, 0xfffffffe}, {I32, 5}}, Yes, 3},
        {"rotate(0x80000001, 33)", vi::drovane_rotate, I32, {{I32, 0x80000001}, {I32, 33}}, Yes, 3},
        {"rotate by 0", vi::drovane_rotate, I32, {{I32, 0x12345678}, {I32, 0}}, Yes, 0x12345678},
        {"rotate i16 by an i64 count", vi::drovane_rotate, I16, {{I16, 0x8001}, {I64, 17}}, Yes, 3},
        {"rotate(1, -1): the count's low bits modulo the width",
         vi::drovane_rotate,
         I32,
         {{I32, 1}, {I32, 0xffffffff}},
         Yes,
         (uint64_t)1 << (0xffffffffull % 32)},
    });
}

// Extraction and insertion treat large counts differently, and the rows keep them apart.
// Extraction reduces the offset and count modulo the width, so a count of 32 on an i32 is an empty
// field and gives 0. Insertion does not reduce them: a count of 32 covers every bit from the
// offset up, and an offset of 32 or more shifts the field out and leaves the base as it was.
TEST(LlxFold, ThreeAndFourOperands)
{
    // Extracting at offset 28 with count 8 from 0xabcd1234 finds just four bits left, the leading
    // 0xa. At offset 36, which is 4, the shifted value ends in 0x23. The signed extraction of 4
    // bits at 12 from 0xf000 gives 0xf and not 0xffffffff, so the field's top bit is not spread.
    // For i16, an insertion at 12 with count 200 fills only the four bits above the offset,
    // 0xf000.
    runCases({
        // 1 + 2^-23 squared is 1 + 2^-22 + 2^-46.
        {"fma_round_down float",
         vi::drovane_fma_round_down,
         F,
         {{F, 0x3f800001}, {F, 0x3f800001}, {F, 0}},
         Yes,
         0x3f800002},
        {"fma_round_up float",
         vi::drovane_fma_round_up,
         F,
         {{F, 0x3f800001}, {F, 0x3f800001}, {F, 0}},
         Yes,
         0x3f800003},
        // (1 + 2^-12)^2 - 1 is 2^-11 + 2^-24 once fused, 2^-11 when the
        // product is rounded first.
        {"fma_round_ne float, fused",
         vi::drovane_fma_round_ne,
         F,
         {{F, 0x3f800800}, {F, 0x3f800800}, {F, 0xbf800000}},
         Yes,
         0x3a000400},
        {"fma_round_tz float negative",
         vi::drovane_fma_round_tz,
         F,
         {{F, 0xbf800001}, {F, 0x3f800001}, {F, 0}},
         Yes,
         0xbf800002},
        {"fma_round_up half", vi::drovane_fma_round_up, H, {{H, 0x3c01}, {H, 0x3c01}, {H, 0}}, Yes, 0x3c03},
        {"fma_round_down double",
         vi::drovane_fma_round_down,
         D,
         {{D, 0x3ff0000000000001ull}, {D, 0x3ff0000000000001ull}, {D, 0}},
         Yes,
         0x3ff0000000000002ull},
        {"fma_round_ne(0, inf, 1) is the product NaN",
         vi::drovane_fma_round_ne,
         F,
         {{F, 0}, {F, 0x7f800000}, {F, One}},
         Yes,
         0x7fc40000},
        {"fma mixed types stays", vi::drovane_fma_round_ne, F, {{F, One}, {F, One}, {D, DOne}}, No, 0},
        // Bit-field extraction: offset and count modulo the width.
        {"bitfield_extractu(0xABCD1234, 8, 8)",
         vi::drovane_bitfield_extractu,
         I32,
         {{I32, 0xabcd1234}, {I32, 8}, {I32, 8}},
         Yes,
         0x12},
        {"bitfield_extractu(x, 28, 8): what is left above the offset",
         vi::drovane_bitfield_extractu,
         I32,
         {{I32, 0xabcd1234}, {I32, 28}, {I32, 8}},
         Yes,
         0xa},
        {"bitfield_extractu count 0",
         vi::drovane_bitfield_extractu,
         I32,
         {{I32, 0xabcd1234}, {I32, 4}, {I32, 0}},
         Yes,
         0},
        {"bitfield_extractu count 32 is count 0",
         vi::drovane_bitfield_extractu,
         I32,
         {{I32, 0xabcd1234}, {I32, 4}, {I32, 32}},
         Yes,
         0},
        {"bitfield_extractu offset 36 is offset 4",
         vi::drovane_bitfield_extractu,
         I32,
         {{I32, 0xabcd1234}, {I32, 36}, {I32, 8}},
         Yes,
         0x23},
        {"bitfield_extractu i64 with i8 counts",
         vi::drovane_bitfield_extractu,
         I64,
         {{I64, 0xfedcba9876543210ull}, {I8, 40}, {I8, 12}},
         Yes,
         0xcba},
        {"bitfield_extracts folds as the unsigned field",
         vi::drovane_bitfield_extracts,
         I32,
         {{I32, 0x0000f000}, {I32, 12}, {I32, 4}},
         Yes,
         0xf},
        // Bit-field insertion; shifts by the width or more give zero.
        {"bitfield_insert(0, 0xFF, 4, 4)",
         vi::drovane_bitfield_insert,
         I32,
         {{I32, 0}, {I32, 0xff}, {I32, 4}, {I32, 4}},
         Yes,
         0xf0},
        {"bitfield_insert count 32: every bit from the offset",
         vi::drovane_bitfield_insert,
         I32,
         {{I32, 0}, {I32, 0xffffffff}, {I32, 4}, {I32, 32}},
         Yes,
         0xfffffff0},
        {"bitfield_insert keeps the base around the field",
         vi::drovane_bitfield_insert,
         I32,
         {{I32, 0xffffffff}, {I32, 0}, {I32, 8}, {I32, 8}},
         Yes,
         0xffff00ff},
        {"bitfield_insert count 0 keeps the base",
         vi::drovane_bitfield_insert,
         I32,
         {{I32, 0x1234}, {I32, 0xff}, {I32, 0}, {I32, 0}},
         Yes,
         0x1234},
        {"bitfield_insert offset 32 keeps the base",
         vi::drovane_bitfield_insert,
         I32,
         {{I32, 0x1234}, {I32, 0xff}, {I32, 32}, {I32, 4}},
         Yes,
         0x1234},
        {"bitfield_insert huge offset and count",
         vi::drovane_bitfield_insert,
         I64,
         {{I64, 5}, {I64, 7}, {I64, ~0ull}, {I64, ~0ull}},
         Yes,
         5},
        {"bitfield_insert count past the top",
         vi::drovane_bitfield_insert,
         I16,
         {{I16, 0}, {I16, 0xffff}, {I8, 12}, {I8, 200}},
         Yes,
         0xf000},
    });
}

// The power arrives as LLVM's own pow intrinsic or under the name given by vexa_drovane_pow_name,
// not as a Drovane intrinsic. Both must give the bits of vexa_drovane_power with kind 0, so a
// folded call agrees with the sequence whichever form the fold meets.
TEST(LlxFold, FloatPowerFoldsWithTheGpuSequence)
{
    CallSite S;
    Type *FTy = Type::getFloatTy(S.Context), *DTy = Type::getDoubleTy(S.Context);
    Function *Pow = Intrinsic::getDeclaration(S.M.get(), Intrinsic::pow, {FTy});
    Function *PowD = Intrinsic::getDeclaration(S.M.get(), Intrinsic::pow, {DTy});
    auto F32 = [&](uint32_t Bits) { return constantOf(S.Context, F, Bits); };
    // The first row has a negative base and an odd exponent, so the expected value is the power of
    // 8 with the sign bit added. The next two check that a zero exponent of either sign gives one,
    // even for a quiet or a signalling NaN base.
    const struct {
        uint32_t X, Y, Want;
    } Cases[] = {
        {0xc1000000, 0x40400000, vexa_drovane_power(0x41000000, 0x40400000, 0) | Neg},
        {0x7fc00000, 0, One},
        {0x7f800001, 0x80000000, One},
        {Two, 0x3fa66666, vexa_drovane_power(Two, 0x3fa66666, 0)},
    };
    for (const auto &C : Cases) {
        Constant *Got = vexa_drovane_fold_call(*S.call(Pow, {F32(C.X), F32(C.Y)}));
        // Fatal, because bitsOf below would dereference a null result.
        ASSERT_NE(Got, nullptr);
        EXPECT_EQ(bitsOf(Got), C.Want) << std::hex << C.X << " " << C.Y;
    }
    // The renamed function folds the same; the double power is LLVM's.
    Function *Renamed =
        Function::Create(Pow->getFunctionType(), GlobalValue::ExternalLinkage, vexa_drovane_pow_name(FTy), *S.M);
    Constant *Got = vexa_drovane_fold_call(*S.call(Renamed, {F32(Two), F32(0x3fa66666)}));
    ASSERT_NE(Got, nullptr);
    EXPECT_EQ(bitsOf(Got), vexa_drovane_power(Two, 0x3fa66666, 0));
    Constant *Two64 = constantOf(S.Context, D, 0x4000000000000000ull);
    // Null here means that this fold leaves the binary64 power alone.
    EXPECT_EQ(vexa_drovane_fold_call(*S.call(PowD, {Two64, Two64})), nullptr);
    // A function of the renamed name but of the double type is no power.
    Function *Odd = Function::Create(PowD->getFunctionType(), GlobalValue::ExternalLinkage, "vexa.pow.f32", *S.M);
    // The name by itself is not enough: the function's type has to agree as well, or binary64
    // operands would be run through a binary32 sequence.
    EXPECT_EQ(vexa_drovane_fold_call(*S.call(Odd, {Two64, Two64})), nullptr);
}

// The name encodes the type, with the lane count in front for a vector, so <4 x float> gives
// v4f32. An empty string means that the type has no renamed power; what counts is the element
// type, so a vector of halves is refused like a scalar double.
TEST(LlxFold, PowerNames)
{
    LLVMContext C;
    Type *FTy = Type::getFloatTy(C);
    EXPECT_EQ(vexa_drovane_pow_name(FTy), "vexa.pow.f32");
    EXPECT_EQ(vexa_drovane_pow_name(FixedVectorType::get(FTy, 4)), "vexa.pow.v4f32");
    EXPECT_EQ(vexa_drovane_pow_name(Type::getDoubleTy(C)), "");
    EXPECT_EQ(vexa_drovane_pow_name(FixedVectorType::get(Type::getHalfTy(C), 2)), "");
}

TEST(LlxFold, VectorCallsFoldLaneByLane)
{
    CallSite S;
    LLVMContext &C = S.Context;
    Type *FTy = Type::getFloatTy(C), *I32Ty = Type::getInt32Ty(C);
    auto *V2F = FixedVectorType::get(FTy, 2), *V2I = FixedVectorType::get(I32Ty, 2);
    auto F32 = [&](uint32_t Bits) { return constantOf(C, F, Bits); };
    // Turns a folded vector into a list of bit patterns. A null result gives an empty list, so a
    // call that did not fold shows up as a mismatch and not as a crash.
    auto lanes = [](Constant *V) {
        std::vector<uint64_t> Bits;
        for (unsigned I = 0; V && I < cast<FixedVectorType>(V->getType())->getNumElements(); ++I)
            Bits.push_back(bitsOf(V->getAggregateElement(I)));
        return Bits;
    };
    // The lanes are 3.0 and -1.0, different on purpose, so that swapped lanes or a first lane used
    // twice would be noticed.
    Constant *X = ConstantVector::get({F32(0x40400000), F32(0xbf800000)});
    EXPECT_EQ(lanes(S.fold(vi::drovane_recip, V2F, {X})),
              (std::vector<uint64_t>{drovane_rcp_newton(0x40400000), drovane_rcp_newton(0xbf800000)}));
    // The result's element type differs from the operand's here. 2.5 goes to the even 2, and -3.5
    // to the even -4, which is 0xfffffffc.
    EXPECT_EQ(lanes(S.fold(vi::drovane_fptosi_te, V2I, {ConstantVector::get({F32(0x40200000), F32(0xc0600000)})})),
              (std::vector<uint64_t>{2, 0xfffffffc}));
    // A splat and a zero vector are as good as a list of lanes.
    EXPECT_EQ(lanes(S.fold(vi::drovane_clz_m1, V2I,
                           {ConstantVector::getSplat(ElementCount::getFixed(2), ConstantInt::get(I32Ty, 1))})),
              (std::vector<uint64_t>{31, 31}));
    // LLVM stores an all-zero vector without separate elements, so the fold must be able to ask
    // for a lane that is not listed. Each lane then gives the all-ones result of a zero operand.
    EXPECT_EQ(lanes(S.fold(vi::drovane_clz_m1, V2I, {Constant::getNullValue(V2I)})),
              (std::vector<uint64_t>{0xffffffff, 0xffffffff}));
    // A vector value and a scalar count: the count serves every lane.
    Constant *Rot = S.fold(vi::drovane_rotate, V2I,
                           {ConstantVector::get({ConstantInt::get(I32Ty, 1), ConstantInt::get(I32Ty, 0x80000000)}),
                            ConstantInt::get(I32Ty, 1)});
    // Rotating left by one turns 1 into 2 and carries the top bit of 0x80000000 round to 1.
    EXPECT_EQ(lanes(Rot), (std::vector<uint64_t>{2, 1}));
    // One lane that does not fold keeps the whole call.
    EXPECT_EQ(S.fold(vi::drovane_recip, V2F, {ConstantVector::get({F32(One), UndefValue::get(FTy)})}), nullptr);
    // The second lane is -27, which the scalar table shows as refused. A partly folded vector
    // would have no value for that lane, so the result is null as a whole.
    EXPECT_EQ(S.fold(vi::drovane_cbrt, V2F, {ConstantVector::get({F32(One), F32(0xc1d80000)})}), nullptr);
    // The vector power.
    Function *Pow = Intrinsic::getDeclaration(S.M.get(), Intrinsic::pow, {V2F});
    // Base and exponent are both vectors and are paired lane by lane: 2 to the power 0.5, and -8
    // to the power 3.
    Constant *P = vexa_drovane_fold_call(*S.call(
        Pow, {ConstantVector::get({F32(Two), F32(0xc1000000)}), ConstantVector::get({F32(Half), F32(0x40400000)})}));
    EXPECT_EQ(lanes(P),
              (std::vector<uint64_t>{vexa_drovane_power(Two, Half, 0), vexa_drovane_power(0xc1000000, 0x40400000, 0)}));
}

// A null result is the only sign that a call stays. Nearly every call here resembles one that
// folds and differs in a single respect, so each check isolates one reason for a refusal.
TEST(LlxFold, CallsThatAreNotFolded)
{
    CallSite S;
    LLVMContext &C = S.Context;
    Type *FTy = Type::getFloatTy(C), *I32Ty = Type::getInt32Ty(C);
    Constant *One32 = constantOf(C, F, One);
    // An operand that is not a constant, undef or a constant expression.
    Function *Rcp = vi::getDeclaration(S.M.get(), vi::drovane_recip_fast, {FTy});
    // CallSite::call makes functions without parameters, so this case needs a holder of its own
    // whose argument can be the operand.
    Function *Holder = Function::Create(FunctionType::get(FTy, {FTy}, false), GlobalValue::ExternalLinkage, "h", *S.M);
    IRBuilder<> B(BasicBlock::Create(C, "entry", Holder));
    CallInst *OnArgument = B.CreateCall(Rcp, {Holder->getArg(0)});
    B.CreateRet(OnArgument);
    EXPECT_EQ(vexa_drovane_fold_call(*OnArgument), nullptr);
    // Undef and poison are constants to LLVM but have no fixed bits to compute on, so being a
    // Constant is not enough for an operand.
    EXPECT_EQ(S.fold(vi::drovane_recip_fast, FTy, {UndefValue::get(FTy)}), nullptr);
    EXPECT_EQ(S.fold(vi::drovane_recip_fast, FTy, {PoisonValue::get(FTy)}), nullptr);
    // Creating the variable with the module as first argument inserts it there, and the module
    // then owns and frees it.
    auto *G = new GlobalVariable(*S.M, I32Ty, false, GlobalValue::ExternalLinkage, nullptr, "g");
    // The address of an external variable is not known at compile time. Its bits read as a float
    // are therefore a constant without a value that could be evaluated.
    Constant *Expr = ConstantExpr::getBitCast(ConstantExpr::getPtrToInt(G, I32Ty), FTy);
    // Makes sure that LLVM has kept the expression. Had it been simplified to a plain number, the
    // next check would test something else.
    ASSERT_TRUE(isa<ConstantExpr>(Expr));
    EXPECT_EQ(S.fold(vi::drovane_recip_fast, FTy, {Expr}), nullptr);
    // Intrinsics outside the folded set, and functions that are none.
    EXPECT_EQ(S.fold(vi::drovane_acosh, FTy, {One32}), nullptr);
    // The name has the look of an intrinsic, but the function is declared by hand and is none of
    // the known ones. The fold must not take the prefix as proof.
    Function *Plain =
        Function::Create(FunctionType::get(FTy, {FTy}, false), GlobalValue::ExternalLinkage, "llvm.drovane.1378", *S.M);
    EXPECT_EQ(vexa_drovane_fold_call(*S.call(Plain, {One32})), nullptr);
    // The C library's square root is not the Drovane one, although it computes the same function
    // on the same type.
    Function *Sqrtf =
        Function::Create(FunctionType::get(FTy, {FTy}, false), GlobalValue::ExternalLinkage, "sqrtf", *S.M);
    EXPECT_EQ(vexa_drovane_fold_call(*S.call(Sqrtf, {One32})), nullptr);
    // An indirect call.
    Function *Caller = Function::Create(FunctionType::get(FTy, {Rcp->getType()}, false), GlobalValue::ExternalLinkage,
                                        "indirect", *S.M);
    IRBuilder<> IB(BasicBlock::Create(C, "entry", Caller));
    // Function type and operand are those of a recip_fast call that would fold. The unknown callee
    // is the only difference.
    CallInst *Indirect = IB.CreateCall(Rcp->getFunctionType(), Caller->getArg(0), {One32});
    IB.CreateRet(Indirect);
    EXPECT_EQ(vexa_drovane_fold_call(*Indirect), nullptr);
}

// recip_fast of 2^127 on a module with the given feature nodes.
uint64_t recipOfHuge(const std::vector<std::vector<Metadata *>> &Nodes, CallSite &S)
{
    // The list is created even when Nodes is empty. That is what the empty-list case wants, and it
    // is also why a module without metadata cannot be tested through this function.
    NamedMDNode *N = S.M->getOrInsertNamedMetadata("drovane.features");
    // Each inner vector becomes one node with its operands as given, so a caller can also build
    // nodes that are empty or do not start with a string.
    for (const auto &Ops : Nodes)
        N->addOperand(MDNode::get(S.Context, Ops));
    Type *FTy = Type::getFloatTy(S.Context);
    Function *Rcp = vi::getDeclaration(S.M.get(), vi::drovane_recip_fast, {FTy});
    // No flag is passed, so the fold has to take it from the module's features.
    Constant *C = vexa_drovane_fold_call(*S.call(Rcp, {constantOf(S.Context, F, 0x7f000000)}));
    EXPECT_NE(C, nullptr);
    // All ones in 64 bits cannot equal a binary32 pattern, so a call that did not fold also fails
    // the caller's comparison.
    return C ? bitsOf(C) : ~0ull;
}

TEST(LlxFold, TableTwoComesFromTheModuleFeatures)
{
    // Without table 2 the reciprocal of 2^127 is a subnormal; the one-
    // instruction form of table 2 flushes it.
    const uint32_t TableOne = drovane_rcp(0x7f000000, 0);
    // These three checks establish that the operand tells the two forms apart: 2^-127 is nonzero
    // and below the smallest normal number, 0x00800000, in the one form and zero in the other. If
    // they agreed, the cases below would pass whatever flag was found.
    ASSERT_NE(TableOne, 0u);
    ASSERT_LT(TableOne, 0x00800000u);
    ASSERT_EQ(drovane_rcp(0x7f000000, 1), 0u);
    // The whole string has to match, case included; the table has a lower-case variant and one
    // with an extra letter at the end, and neither switches the flag on.
    const char *Table2 = "FeatureISA_implements_instructions_table2";
    // WithMetadata separates a module that has no feature list from one whose list is empty. Both
    // must give the form without table 2.
    const struct {
        const char *What;
        bool WithMetadata;
        std::vector<const char *> Names;
        bool Table2;
    } Cases[] = {
        {"no metadata", false, {}, false},
        {"empty list", true, {}, false},
        {"other features only", true, {"FeatureISA_implements_instructions_fp64", "FeatureFamily_drovane"}, false},
        {"a different case", true, {"featureisa_implements_instructions_table2"}, false},
        {"a longer name", true, {"FeatureISA_implements_instructions_table2x"}, false},
        {"table 2 among others", true, {"FeatureFamily_drovane", Table2}, true},
        {"table 2 alone", true, {Table2}, true},
    };
    for (const auto &C : Cases) {
        // A new module for each case, since features are only ever appended and those of an
        // earlier case would carry over.
        CallSite S;
        std::vector<std::vector<Metadata *>> Nodes;
        for (const char *Name : C.Names)
            Nodes.push_back({MDString::get(S.Context, Name)});
        // Built by hand because recipOfHuge would insert the list and turn this case into the
        // empty-list one.
        if (!C.WithMetadata) {
            Type *FTy = Type::getFloatTy(S.Context);
            Function *Rcp = vi::getDeclaration(S.M.get(), vi::drovane_recip_fast, {FTy});
            Constant *Got = vexa_drovane_fold_call(*S.call(Rcp, {constantOf(S.Context, F, 0x7f000000)}));
            ASSERT_NE(Got, nullptr);
            EXPECT_EQ(bitsOf(Got), TableOne) << C.What;
            EXPECT_FALSE(vexa_drovane_table2(*S.M)) << C.What;
            continue;
        }
        EXPECT_EQ(recipOfHuge(Nodes, S), C.Table2 ? 0u : TableOne) << C.What;
        // Checks the query directly beside the fold, so a failure shows whether the flag was
        // misread or was read and not applied.
        EXPECT_EQ(vexa_drovane_table2(*S.M), C.Table2) << C.What;
    }
    // Nodes without a string in front are passed over.
    CallSite S;
    // The right name in the wrong place: below it stands behind a number in one node and inside a
    // nested node in another. Only a string that comes first in a node of the list counts.
    Metadata *Str = MDString::get(S.Context, Table2);
    Metadata *Num = ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(S.Context), 48));
    EXPECT_EQ(recipOfHuge({{}, {Num, Str}, {MDNode::get(S.Context, {Str})}}, S), TableOne);
    // The valid node lands behind the three odd ones, so the search has to go on past them and not
    // stop at the first node it cannot read.
    S.addFeatures({Table2});
    EXPECT_TRUE(vexa_drovane_table2(*S.M));
    // The flag given with the call wins over the module's.
    Type *FTy = Type::getFloatTy(S.Context);
    // From here on the module has table 2 set, which the next checks rely on.
    Function *Rcp = vi::getDeclaration(S.M.get(), vi::drovane_recip_fast, {FTy});
    CallInst *Call = S.call(Rcp, {constantOf(S.Context, F, 0x7f000000)});
    // The telling one of the two: false is passed while the module says true, so TableOne can only
    // come from the argument.
    EXPECT_EQ(bitsOf(vexa_drovane_fold_call(*Call, false)), TableOne);
    EXPECT_EQ(bitsOf(vexa_drovane_fold_call(*Call, true)), 0u);
    // The other table-2 sequences follow the same flag.
    // Where the two forms of all three differ.
    const uint32_t X = 0x3f81109e;
    // Pairs each intrinsic with its evaluator, whose second argument is the table-2 flag. The
    // first element spells out the pair type, from which the type of the list is deduced.
    for (auto [Id, Fn] : {std::pair<vi::ID, uint32_t (*)(uint32_t, int)>{vi::drovane_exp2_fast, drovane_exp2},
                          {vi::drovane_log2_fast, drovane_log2},
                          {vi::drovane_rsqrt_fast, drovane_rsqrt}}) {
        // Guards the two comparisons below, which would prove nothing about the flag if both forms
        // gave the same bits.
        ASSERT_NE(Fn(X, 1), Fn(X, 0)) << Id;
        Constant *Op = constantOf(S.Context, F, X);
        EXPECT_EQ(bitsOf(S.fold(Id, FTy, {Op}, true)), Fn(X, 1)) << Id;
        // The module still has the feature, so this also shows for these three intrinsics that a
        // false flag overrides it.
        EXPECT_EQ(bitsOf(S.fold(Id, FTy, {Op}, false)), Fn(X, 0)) << Id;
    }
}

} // namespace
