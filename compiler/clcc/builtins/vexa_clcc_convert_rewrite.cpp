// The conversions convert_<type>[_sat][_rt?] as LLVM casts, a saturation
// clamp, a rounding intrinsic, or one of the target's saturating
// conversions. Integer to floating point and floating-point narrowing in a
// directed rounding have no plain cast and stay calls of the library.

#include <llvm/ADT/APInt.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Intrinsics.h>

#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace {

namespace vi = vexa::intrinsic;

// By rounding (none, rte, rtz, rtn, rtp): the saturating conversions to a
// signed and to an unsigned destination.
const vi::ID clccp_saturating_signed[5] = {vi::drovane_fptosi_tz_sat, vi::drovane_fptosi_te_sat,
                                           vi::drovane_fptosi_tz_sat, vi::drovane_fptosi_down_sat,
                                           vi::drovane_fptosi_up_sat};
// Indexed by conversion_desc::rounding, like the signed table. No suffix and _rtz share the
// toward-zero entry, because a conversion to an integer truncates by default.
const vi::ID clccp_saturating_unsigned[5] = {vi::drovane_fptoui_tz_sat, vi::drovane_fptoui_te_sat,
                                             vi::drovane_fptoui_tz_sat, vi::drovane_fptoui_down_sat,
                                             vi::drovane_fptoui_up_sat};
// The rounding a non-saturating conversion to an integer applies first.
const llvm::Intrinsic::ID clccp_rounding_intrinsic[5] = {llvm::Intrinsic::not_intrinsic, llvm::Intrinsic::nearbyint,
                                                         llvm::Intrinsic::not_intrinsic, llvm::Intrinsic::floor,
                                                         llvm::Intrinsic::ceil};

// The source can exceed the destination's maximum when the destination is narrower, or at equal
// width from unsigned to signed: uint 3000000000 is too large for int, while no int is too large
// for uint.
bool clccp_needs_upper_clamp(const conversion_desc &desc, unsigned s, unsigned d)
{
    return d < s || (d == s && !desc.source_signed && desc.destination_signed);
}

// Only a signed source can fall below the minimum: into an unsigned destination of any width, as
// char -1 to uint, or into a narrower signed one, as int -300 to char.
bool clccp_needs_lower_clamp(const conversion_desc &desc, unsigned s, unsigned d)
{
    return desc.source_signed && (!desc.destination_signed || d < s);
}

// The replacement of one call, or null when the call stays.
llvm::Value *clccp_convert(llvm::IRBuilder<> &builder, llvm::CallInst *call, llvm::Value *x,
                           const conversion_desc &desc)
{
    llvm::Type *source = desc.source_type;
    llvm::Type *destination = desc.destination_type;
    const bool from_int = source->isIntOrIntVectorTy();
    const bool to_int = destination->isIntOrIntVectorTy();
    // Roundings 0 and 1 are none and to nearest even, which the plain floating-point casts
    // provide; 2 to 4 are rtz, rtn and rtp, which they cannot express.
    const bool directed = desc.rounding >= 2;
    if (from_int && to_int) {
        const unsigned s = source->getScalarSizeInBits(), d = destination->getScalarSizeInBits();
        // Whether anything was applied, not whether the value differs: a
        // constant argument may fold to itself.
        const bool clamp =
            desc.saturate && (clccp_needs_upper_clamp(desc, s, d) || clccp_needs_lower_clamp(desc, s, d));
        if (!clamp && s == d)
            return nullptr;
        // The clamp works in the source type and so must precede the change of width: int 300 to
        // uchar_sat becomes 255 and then truncates intact, whereas truncating first would leave
        // 44.
        llvm::Value *v = clamp ? emit_saturation_clamp(builder, x, desc) : x;
        // The extension follows the source's sign even for an unsigned destination. With _sat a
        // negative value is 0 by now; without it, char -1 to uint keeps the wrapped value
        // 4294967295.
        if (s < d)
            v = desc.source_signed ? builder.CreateSExt(v, destination) : builder.CreateZExt(v, destination);
        else if (s > d)
            v = builder.CreateTrunc(v, destination);
        return v;
    }
    if (from_int)
        return directed             ? nullptr
               : desc.source_signed ? builder.CreateSIToFP(x, destination)
                                    : builder.CreateUIToFP(x, destination);
    if (to_int) {
        // One intrinsic both rounds and clamps. A plain cast followed by a clamp would not do,
        // since LLVM's fptosi and fptoui give poison for a value out of range.
        if (desc.saturate) {
            const vi::ID id = desc.destination_signed ? clccp_saturating_signed[desc.rounding]
                                                      : clccp_saturating_unsigned[desc.rounding];
            llvm::Function *intrinsic = vi::getDeclaration(call->getModule(), id, {destination, source});
            return intrinsic != nullptr ? builder.CreateCall(intrinsic, {x}) : nullptr;
        }
        // The casts below truncate, so any other rounding must make the value whole beforehand:
        // -1.5 with _rtn goes through floor to -2, where the bare cast would give -1. No suffix
        // and _rtz need no such step.
        llvm::Value *v = x;
        if (clccp_rounding_intrinsic[desc.rounding] != llvm::Intrinsic::not_intrinsic)
            v = builder.CreateUnaryIntrinsic(clccp_rounding_intrinsic[desc.rounding], v);
        return desc.destination_signed ? builder.CreateFPToSI(v, destination) : builder.CreateFPToUI(v, destination);
    }
    if (desc.narrowing)
        return directed ? nullptr : builder.CreateFPTrunc(x, destination);
    // Two floating-point types of one width (and so one type) were taken
    // as the argument itself before.
    if (source->getScalarSizeInBits() == destination->getScalarSizeInBits())
        return nullptr;
    // Widening is exact, so the rounding suffix does not matter and `directed` is not consulted.
    return builder.CreateFPExt(x, destination);
}

} // namespace

// Both types must be plain values of integer, half, float or double elements and agree in shape:
// int4 to float4 passes, int4 to float8 or a scalar to a vector does not. Both the expansion and
// the rewriting depend on this before they build casts.
bool bif_convertible(const llvm::Type *from, const llvm::Type *to)
{
    for (const llvm::Type *type : {from, to}) {
        const llvm::Type *element = type->getScalarType();
        if (!bif_is_plain_value(type) ||
            !(element->isIntegerTy() || element->isHalfTy() || element->isFloatTy() || element->isDoubleTy()))
            return false;
    }
    return from->isVectorTy() == to->isVectorTy() && bif_lane_count(from) == bif_lane_count(to);
}

// For integer pairs only. The result still has the source type; the caller truncates or extends
// it. Each bound is emitted only if the source can cross it, so the value may come back unchanged.
llvm::Value *emit_saturation_clamp(llvm::IRBuilder<> &builder, llvm::Value *value, const conversion_desc &desc)
{
    llvm::Type *type = desc.source_type;
    const unsigned s = type->getScalarSizeInBits(), d = desc.destination_type->getScalarSizeInBits();
    llvm::Value *v = value;
    if (clccp_needs_upper_clamp(desc, s, d)) {
        // Only made when d <= s, so the maximum fits the source width.
        const llvm::APInt maximum =
            (desc.destination_signed ? llvm::APInt::getSignedMaxValue(d) : llvm::APInt::getMaxValue(d)).zext(s);
        llvm::Constant *bound = llvm::ConstantInt::get(type, maximum);
        llvm::Value *above = desc.source_signed ? builder.CreateICmpSLT(bound, v) : builder.CreateICmpULT(bound, v);
        v = builder.CreateSelect(above, bound, v);
    }
    if (clccp_needs_lower_clamp(desc, s, d)) {
        // Sign extension keeps -128 at -128 in the wider source type. A signed compare is right in
        // every case here, because the lower clamp is only asked for with a signed source.
        const llvm::APInt minimum =
            desc.destination_signed ? llvm::APInt::getSignedMinValue(d).sext(s) : llvm::APInt::getZero(s);
        llvm::Constant *bound = llvm::ConstantInt::get(type, minimum);
        llvm::Value *below = builder.CreateICmpSGT(bound, v);
        v = builder.CreateSelect(below, bound, v);
    }
    return v;
}

// Builds one description from the first call and applies it to the whole batch, so all calls must
// belong to the built-in that `signature` describes. Returns true when at least one call was
// replaced; the others stay library calls.
bool rewrite_convert(llvm::CallInst *const *calls, size_t count, const bif_signature &signature)
{
    const llvm::StringRef name = signature.base_name();
    // The count is tested first, since the next condition already reads calls[0].
    if (count == 0 || calls[0]->arg_size() != 1 || !name.startswith("convert_"))
        return false;
    const llvm::StringRef to = name.drop_front(8);
    conversion_desc desc;
    desc.source_type = calls[0]->getArgOperand(0)->getType();
    desc.source_signed = signature.codes.empty() || signature.codes[0] != 1;
    desc.destination_type = calls[0]->getType();
    desc.destination_signed = !to.startswith("u") && to != "size_t";
    desc.rounding = bif_rounding_mode(name);
    desc.saturate = name.contains("_sat");
    // The rounding indexes the tables at the top, so a negative one has to be turned away here.
    if (desc.rounding < 0 || !bif_convertible(desc.source_type, desc.destination_type))
        return false;
    desc.narrowing = desc.destination_type->getScalarSizeInBits() < desc.source_type->getScalarSizeInBits();
    const bool same_signedness = desc.source_signed == desc.destination_signed;

    bool changed = false;
    for (size_t i = 0; i < count; i++) {
        llvm::CallInst *call = calls[i];
        // The description fits only calls of the first one's types; a call that differs in
        // argument count, result or operand type is passed over, not converted with the wrong
        // widths.
        if (call->arg_size() != 1 || call->getType() != desc.destination_type)
            continue;
        llvm::Value *x = call->getArgOperand(0);
        if (x->getType() != desc.source_type)
            continue;
        // int and uint are one LLVM type, so the argument can stand for the result, whatever the
        // rounding suffix. The exception is _sat with a change of sign: convert_uint_sat of an int
        // still needs its clamp.
        if (desc.source_type == desc.destination_type && (same_signedness || !desc.saturate)) {
            replace_bif_call(call, x, false);
            changed = true;
            continue;
        }
        llvm::IRBuilder<> builder(call);
        llvm::Value *r = clccp_convert(builder, call, x, desc);
        if (r == nullptr)
            continue;
        // The builder folds constants, so the result need not be an instruction. When several were
        // emitted, only the last, which takes over the call's uses, receives its flags and
        // metadata.
        if (auto *instruction = llvm::dyn_cast<llvm::Instruction>(r)) {
            instruction->copyIRFlags(call);
            instruction->copyMetadata(*call);
        }
        replace_bif_call(call, r, true);
        changed = true;
    }
    return changed;
}

} // namespace clcc
