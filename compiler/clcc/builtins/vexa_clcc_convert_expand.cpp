// The conversions the optimisation pipeline expands before the conversion
// rewriting sees them: integer pairs as casts and compare/select clamps,
// integer to floating point and floating-point narrowing as the target's
// conversions of each rounding (double to half through float, first with
// the sticky rounding so that the second rounds once).

#include <llvm/ADT/APInt.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>

#include "compiler/clcc/builtins/vexa_clcc_bif_expansions.h"
#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace {

namespace vi = vexa::intrinsic;

// By rounding index: to nearest even, toward zero, up, down, sticky.
const vi::ID clccp_from_unsigned[5] = {vi::drovane_uitofp_te, vi::drovane_uitofp_tz, vi::drovane_uitofp_up,
                                       vi::drovane_uitofp_down, vi::drovane_uitofp_sticky};
// Indexed exactly like the unsigned table above; select_conversion_intrinsic uses one index for
// all three tables, so a rounding must sit at the same position in each.
const vi::ID clccp_from_signed[5] = {vi::drovane_sitofp_te, vi::drovane_sitofp_tz, vi::drovane_sitofp_up,
                                     vi::drovane_sitofp_down, vi::drovane_sitofp_sticky};
// Serves both steps of double to half: the sticky entry for the first when the result rounds to
// nearest, then the entry of the name's own rounding.
const vi::ID clccp_from_float[5] = {vi::drovane_fptrunc_te, vi::drovane_fptrunc_tz, vi::drovane_fptrunc_up,
                                    vi::drovane_fptrunc_down, vi::drovane_fptrunc_sticky};

// `type` with its scalar replaced by float.
llvm::Type *clccp_float_like(llvm::Type *type)
{
    llvm::Type *f = llvm::Type::getFloatTy(type->getContext());
    // Only the scalar changes: half4 gives float4 and half gives float. When the scalar is float
    // already, the result is the very same type object, which clccp_int_to_float relies on when it
    // compares the two pointers.
    if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type))
        return llvm::FixedVectorType::get(f, vector->getNumElements());
    return f;
}

// The call of conversion `id` from `value` to `to`, or null when the
// module has the intrinsic's name with another type.
llvm::Value *clccp_conversion_call(llvm::IRBuilder<> &builder, unsigned id, llvm::Value *value, llvm::Type *to)
{
    // The overload types go result first, then operand, for integer sources and floating-point
    // ones alike.
    llvm::Function *intrinsic = vi::getDeclaration(builder.GetInsertBlock()->getModule(), id, {to, value->getType()});
    return intrinsic != nullptr ? builder.CreateCall(intrinsic, {value}) : nullptr;
}

// Reads operand 0 and cuts eight characters off the name, so the call must have an argument and a
// name starting with "convert_"; expand_convert checks both before it calls this.
void clccp_fill_plan(conversion_plan &plan, llvm::CallInst *call, const bif_signature &signature)
{
    plan.name = signature.base_name();
    plan.source = call->getArgOperand(0);
    plan.source_type = plan.source->getType();
    plan.destination_type = call->getType();
    plan.source_width = plan.source_type->getScalarSizeInBits();
    plan.destination_width = plan.destination_type->getScalarSizeInBits();
    plan.lanes = bif_lane_count(plan.source_type);
    plan.narrower = plan.destination_width < plan.source_width;
    plan.wider = plan.source_width < plan.destination_width;
    // LLVM integer types carry no sign, so it comes from the signature's first parameter code: 1
    // means unsigned, and anything else, or no code at all, counts as signed.
    plan.source_signed = signature.codes.empty() || signature.codes[0] != 1;
    const llvm::StringRef to = plan.name.drop_front(8);
    // What follows "convert_" starts with the destination type: "uchar_sat" is unsigned by its
    // first letter, while size_t is unsigned without one and is compared by name.
    plan.destination_signed = !to.startswith("u") && to != "size_t";
    plan.saturate = plan.name.contains("_sat");
    // True when the result rounds to nearest even, by suffix or by default: convert_half and
    // convert_half_rte set it, convert_half_rtz does not. narrow_float then makes the first of its
    // two steps sticky.
    plan.rte_default =
        plan.destination_type->isFPOrFPVectorTy() && (plan.name.contains("_rte") || !plan.name.contains("_rt"));
}

// Takes one of three routes: a plain cast where every value is exact, one rounding intrinsic
// straight to the destination, or an intrinsic to float followed by narrow_float. Null leaves the
// call as it was, with nothing new in the block.
llvm::Value *clccp_int_to_float(llvm::IRBuilder<> &builder, conversion_plan &plan)
{
    if (plan.saturate)
        return nullptr;
    llvm::Value *x = plan.source;
    llvm::Type *d = plan.destination_type;
    // Every char is exact in half and wider, whatever the rounding.
    if (plan.source_width == 8)
        return plan.source_signed ? builder.CreateSIToFP(x, d) : builder.CreateUIToFP(x, d);
    // A floating-point type wider than the integer holds it exactly: float has 24 significant bits
    // for a short, double has 53 for an int. The plain cast therefore serves any rounding suffix.
    if (plan.wider)
        return plan.source_signed ? builder.CreateSIToFP(x, d, plan.name) : builder.CreateUIToFP(x, d, plan.name);
    // Below float the conversion goes through float.
    llvm::Type *through = plan.narrower ? clccp_float_like(d) : d;
    // long to float also counts as narrower, but there `through` is float itself and one call
    // finishes it, as for int to float. int or long to half gets a float here and needs the second
    // step below.
    const unsigned id = select_conversion_intrinsic(plan.name, plan.source_type, plan.source_signed, d, false);
    llvm::Value *r = clccp_conversion_call(builder, id, x, through);
    if (r == nullptr || through == d)
        return r;
    // A copy, because narrow_float may write to the plan it is given; the caller's plan keeps
    // describing the integer source.
    conversion_plan narrowed = plan;
    narrowed.source = r;
    narrowed.source_type = through;
    // The width has to follow the new source: with the 64 of a long left in place, narrow_float
    // would take the float for a double and add another step.
    narrowed.source_width = 32;
    narrowed.narrower = narrowed.destination_width < 32;
    narrowed.wider = 32 < narrowed.destination_width;
    llvm::Value *n = narrow_float(builder, narrowed);
    // The first call has no use yet, so it is erased and the block is again as it was before the
    // attempt.
    if (n == nullptr)
        llvm::cast<llvm::Instruction>(r)->eraseFromParent();
    return n;
}

// May return the argument itself when the bits already serve. Null comes only from a narrowing
// without _sat, which stays a call here and which rewrite_convert turns into a truncation.
llvm::Value *clccp_int_to_int(llvm::CallInst *call, llvm::IRBuilder<> &builder, const conversion_plan &plan)
{
    llvm::Value *x = plan.source;
    llvm::Type *s = plan.source_type;
    const unsigned d = plan.destination_width;
    // With equal widths only a change of signedness can leave the range: convert_uint_sat of int
    // -5 gives 0, and convert_int_sat of uint 3000000000 gives 2147483647. Without _sat the same
    // bits are simply reread.
    if (!plan.narrower && !plan.wider)
        return plan.saturate && plan.source_signed != plan.destination_signed
                   ? saturate_for_signedness(call, x, plan.source_signed)
                   : x;
    if (plan.narrower) {
        if (!plan.saturate)
            return nullptr;
        // The destination's range as values of the source type: only a
        // signed destination's minimum is negative, and every upper bound
        // is below the source's signed maximum.
        const unsigned n = plan.source_width;
        // An unsigned source needs 0 even for a signed destination: -128 extended to 32 bits reads
        // as 4294967168 in the unsigned compare below, and a uint 5 would be raised to it.
        const llvm::APInt lo = plan.destination_signed && plan.source_signed ? llvm::APInt::getSignedMinValue(d).sext(n)
                                                                             : llvm::APInt::getZero(n);
        // The maximum is extended with zeros because it is never negative; sign extension would
        // turn the 255 of uchar into -1.
        const llvm::APInt hi =
            (plan.destination_signed ? llvm::APInt::getSignedMaxValue(d) : llvm::APInt::getMaxValue(d)).zext(n);
        llvm::Constant *low = llvm::ConstantInt::get(s, lo);
        llvm::Constant *high = llvm::ConstantInt::get(s, hi);
        // The compares follow the source's sign: a uint of 0x80000000 read as signed would look
        // negative and end at the low bound instead of the high one.
        llvm::Value *above_low = plan.source_signed ? builder.CreateICmpSGT(x, low) : builder.CreateICmpUGT(x, low);
        llvm::Value *t = builder.CreateSelect(above_low, x, low);
        // Tests the result of the first select, so both bounds apply. For int to uchar, 300 passes
        // the low bound 0, fails 300 < 255 and becomes 255; -7 becomes 0 and stays there. The
        // truncation then drops no significant bits.
        llvm::Value *below_high = plan.source_signed ? builder.CreateICmpSLT(t, high) : builder.CreateICmpULT(t, high);
        t = builder.CreateSelect(below_high, t, high);
        return builder.CreateTrunc(t, plan.destination_type);
    }
    // An unsigned value fits any wider type, signed or not, so _sat changes nothing: uchar 200 to
    // short is 200.
    if (!plan.source_signed)
        return builder.CreateZExt(x, plan.destination_type);
    // Only negative values miss a wider unsigned range. Without the clamp, char -1 would be
    // sign-extended to 4294967295 as a uint; with it the result is 0.
    if (plan.saturate && !plan.destination_signed)
        x = saturate_for_signedness(call, x, true);
    return builder.CreateSExt(x, plan.destination_type);
}

} // namespace

// Looks only at whether the types are integer or floating point, never at their widths, so a
// caller may pass half while its call goes through float. `force` overrides any suffix with the
// sticky rounding.
unsigned select_conversion_intrinsic(llvm::StringRef name, llvm::Type *from, bool source_signed,
                                     llvm::Type *destination, bool force)
{
    unsigned m = destination->isFPOrFPVectorTy() ? 0 : 1;
    if (force) {
        m = 4;
    } else {
        // The order has to match the tables at the top, where up comes before down. The tables of
        // the conversion rewriting put rtn before rtp, so an index cannot be carried from one file
        // to the other.
        const char *const modes[4] = {"_rte", "_rtz", "_rtp", "_rtn"};
        for (unsigned i = 0; i < 4; i++)
            if (name.contains(modes[i])) {
                m = i;
                break;
            }
    }
    if (from->isIntOrIntVectorTy() && destination->isFPOrFPVectorTy())
        return source_signed ? clccp_from_signed[m] : clccp_from_unsigned[m];
    return clccp_from_float[m];
}

// Keeps the type and limits the value to what both signednesses can express. `clamp_negative` is
// for a signed value on its way to unsigned, false for an unsigned value on its way to signed.
llvm::Value *saturate_for_signedness(llvm::Instruction *before, llvm::Value *value, bool clamp_negative)
{
    llvm::IRBuilder<> builder(before);
    llvm::Type *type = value->getType();
    if (clamp_negative) {
        llvm::Constant *zero = llvm::Constant::getNullValue(type);
        return builder.CreateSelect(builder.CreateICmpSGT(value, zero), value, zero);
    }
    // The compare is unsigned, so a set top bit counts as large: at 8 bits, 200 becomes 127, and
    // 127 itself comes out unchanged through either arm.
    llvm::Constant *maximum = llvm::ConstantInt::get(type, llvm::APInt::getSignedMaxValue(type->getScalarSizeInBits()));
    return builder.CreateSelect(builder.CreateICmpULT(value, maximum), value, maximum);
}

// Emits one intrinsic, or two for double to half, and in the second case rewrites the plan's
// source to the float in between. Saturating, widening and same-width conversions return null
// before anything is emitted.
llvm::Value *narrow_float(llvm::IRBuilder<> &builder, conversion_plan &plan)
{
    if (plan.saturate || !plan.narrower)
        return nullptr;
    llvm::Instruction *first = nullptr;
    if (plan.source_width == 64 && plan.destination_width < 32) {
        llvm::Type *f = clccp_float_like(plan.source_type);
        // Rounding to nearest twice can go wrong: 1 + 2^-11 + 2^-40 would become the float 1 +
        // 2^-11, a tie that half resolves to 1, though 1 + 2^-10 is nearer. The sticky step keeps
        // the trace of the lost part. A directed rounding may repeat its own mode, since two steps
        // the same way end where one would.
        const unsigned id = select_conversion_intrinsic(plan.name, f, true, plan.destination_type, plan.rte_default);
        llvm::Value *y = clccp_conversion_call(builder, id, plan.source, f);
        if (y == nullptr)
            return nullptr;
        first = llvm::cast<llvm::Instruction>(y);
        plan.source = y;
        plan.source_type = f;
        plan.source_width = 32;
    }
    if (plan.source_width == plan.destination_width)
        return plan.source;
    const unsigned id =
        select_conversion_intrinsic(plan.name, plan.source_type, plan.source_signed, plan.destination_type, false);
    llvm::Value *r = clccp_conversion_call(builder, id, plan.source, plan.destination_type);
    // Removes the unused first step. The plan's source still refers to it, so the plan must not be
    // used after this null.
    if (r == nullptr && first != nullptr)
        first->eraseFromParent();
    return r;
}

// Returns false with the call untouched when no expansion applies, which includes every conversion
// from floating point to integer: no branch below covers that pair, so `r` stays null.
bool expand_convert(llvm::CallInst *call, const bif_signature &signature)
{
    const llvm::StringRef name = signature.base_name();
    // These tests come before clccp_fill_plan, which reads the operand and cuts the prefix without
    // checking either.
    if (call->arg_size() != 1 || !name.startswith("convert_") ||
        !bif_convertible(call->getArgOperand(0)->getType(), call->getType()))
        return false;
    conversion_plan plan;
    clccp_fill_plan(plan, call, signature);
    llvm::IRBuilder<> builder(call);
    const bool from_int = plan.source_type->isIntOrIntVectorTy();
    const bool to_int = plan.destination_type->isIntOrIntVectorTy();
    llvm::Value *r = nullptr;
    if (from_int && to_int)
        r = clccp_int_to_int(call, builder, plan);
    else if (from_int)
        r = clccp_int_to_float(builder, plan);
    else if (!to_int)
        r = narrow_float(builder, plan);
    if (r == nullptr)
        return false;
    replace_bif_call(call, r, false);
    return true;
}

} // namespace clcc
