// The replacement pass's own expansions: clamp as a maximum and a minimum,
// pown and powr as the library's fast functions or the power intrinsic,
// frexp as the mantissa and exponent intrinsics and a store, and bitselect
// on an integer carrier the intrinsic takes.

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>

#include <algorithm>
#include <string>

#include "compiler/clcc/builtins/vexa_clcc_builtin_names.h"
#include "compiler/clcc/builtins/vexa_clcc_builtins.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/builtins/vexa_clcc_replace_bifs.h"
#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"

namespace clcc {

namespace {

// A bound of clamp that is x's type or, for a vector x, its element (to be
// broadcast).
bool clccp_clamp_bound_fits(const llvm::Value *bound, const llvm::Type *type)
{
    // A float4 x accepts a float4 or a float bound. For a scalar x the second half adds nothing,
    // since only x's exact type fits.
    return bound->getType() == type || (type->isVectorTy() && bound->getType() == type->getScalarType());
}

// Builds a type with the lanes of `shape` and elements of `scalar`: i32 with float4 gives a vector
// of four i32, i32 with plain float gives i32. Both frexp's exponent and bitselect's
// floating-point carrier need this, because a cast or an intrinsic shape must match lane for lane.
llvm::Type *clccp_same_lanes(llvm::Type *scalar, const llvm::Type *shape)
{
    if (const auto *vector = llvm::dyn_cast<llvm::VectorType>(shape))
        return llvm::VectorType::get(scalar, vector->getElementCount());
    return scalar;
}

} // namespace

// Each expansion called here makes its checks before it builds its first instruction or changes
// the callee, so a false result leaves the call itself untouched and it can stay a library call.
// An intrinsic's declaration may already have been looked up in the module by then.
bool expand_special_bif(llvm::CallInst *call, const bif_signature &signature, const bif_replacement &entry,
                        math_mode mode)
{
    const llvm::StringRef name = signature.base_name();
    if (name == "clamp")
        return expand_clamp(call, signature);
    // The prefix is wider than the two names handled: expand_power tests for exactly pown and powr
    // and returns false for anything else.
    if (name.startswith("pow"))
        return expand_power(call, signature, entry, mode);
    // The type mask is applied here for frexp because expand_frexp doesn't look at it. Power
    // checks the mask itself, against its first parameter.
    if (bif_fp_allowed(call->getType(), entry.fp_mask) && name == "frexp")
        return expand_frexp(call, entry);
    if (name == "bitselect")
        return expand_bitselect(call, name);
    return false;
}

bool expand_clamp(llvm::CallInst *call, const bif_signature &signature)
{
    if (call->arg_size() != 3)
        return false;
    llvm::Value *x = call->getArgOperand(0);
    llvm::Value *lo = call->getArgOperand(1);
    llvm::Value *hi = call->getArgOperand(2);
    llvm::Type *type = x->getType();
    if (call->getType() != type || !bif_is_plain_value(type))
        return false;
    // The scalar bounds of a vector clamp come as a pair.
    if (lo->getType() != type) {
        if (!clccp_clamp_bound_fits(lo, type) || !clccp_clamp_bound_fits(hi, type))
            return false;
    } else if (hi->getType() != type) {
        return false;
    }

    llvm::Value *r;
    if (type->isFPOrFPVectorTy()) {
        llvm::Module &module = *call->getModule();
        llvm::FunctionType *shape = llvm::FunctionType::get(type, {type, type}, false);
        llvm::Function *maximum = bif_intrinsic_for_shape(module, {llvm::Intrinsic::maxnum, false}, shape);
        llvm::Function *minimum = bif_intrinsic_for_shape(module, {llvm::Intrinsic::minnum, false}, shape);
        // Both declarations are needed before any instruction is built; with just one of them, a
        // half-built clamp would be left in front of a call that stays.
        if (maximum == nullptr || minimum == nullptr)
            return false;
        if (lo->getType() != type) {
            lo = splat_to_vector(lo, type, call);
            hi = splat_to_vector(hi, type, call);
        }
        llvm::IRBuilder<> builder(call);
        // maxnum returns the other operand when one is a NaN, so a NaN x becomes lo here and the
        // minimum then sees an ordinary number: x = NaN, lo = 0, hi = 1 gives 0.
        llvm::Value *m = builder.CreateCall(maximum, {x, lo});
        bif_take_call_state(m, call);
        r = builder.CreateCall(minimum, {m, hi});
        bif_take_call_state(r, call);
    } else {
        if (lo->getType() != type) {
            lo = splat_to_vector(lo, type, call);
            hi = splat_to_vector(hi, type, call);
        }
        // LLVM integer types carry no sign, so it has to come from the parameter codes of the
        // built-in's name; without codes the comparison is signed. It matters for high values: the
        // uchar 200 clamped to 10..100 gives 100, but read as signed it would be -56 and give 10.
        const bool is_unsigned = !signature.codes.empty() && signature.codes[0] == 1;
        llvm::IRBuilder<> builder(call);
        // The maximum with lo comes first and its result goes into the minimum with hi. For x =
        // 12, lo = 0, hi = 10: 12 > 0 keeps 12, then 12 < 10 fails and hi, 10, is the result.
        llvm::Value *c1 = builder.CreateICmp(is_unsigned ? llvm::CmpInst::ICMP_UGT : llvm::CmpInst::ICMP_SGT, x, lo);
        llvm::Value *m = builder.CreateSelect(c1, x, lo);
        llvm::Value *c2 = builder.CreateICmp(is_unsigned ? llvm::CmpInst::ICMP_ULT : llvm::CmpInst::ICMP_SLT, m, hi);
        r = builder.CreateSelect(c2, m, hi);
        // With constant operands the builder can fold any of these to a constant, which then takes
        // no state from the call.
        for (llvm::Value *value : {c1, m, c2, r})
            bif_take_call_state(value, call);
    }
    replace_bif_call(call, r, false);
    return true;
}

bool expand_power(llvm::CallInst *call, const bif_signature &signature, const bif_replacement &entry, math_mode mode)
{
    const llvm::StringRef name = signature.base_name();
    llvm::Function *callee = call->getCalledFunction();
    llvm::FunctionType *type = call->getFunctionType();
    // The called function's name and attributes are used below, so an indirect call is turned
    // away. The mask is tested on the first parameter, the base, since pown's second operand is an
    // integer.
    if ((name != "pown" && name != "powr") || callee == nullptr || type->getNumParams() == 0 ||
        !bif_fp_allowed(type->getParamType(0), entry.fp_mask))
        return false;

    if (mode == math_mode::precise) {
        // pown has no intrinsic: the library's precise function stays.
        if (entry.id0 == 0)
            return false;
        return replace_with_intrinsic(call, bif_row_intrinsic(entry, 0), entry.splat_args != 0);
    }

    // "_Z11__pown_fast", "_Z15__powr_fast_ftz", ..., then the parameters of
    // the called function's name.
    const std::string base = "__" + name.str() + (mode == math_mode::fast_ftz ? "_fast_ftz" : "_fast");
    const llvm::StringRef callee_name = callee->getName();
    const mangled_name_parts parts = split_mangled_name(callee_name.data(), callee_name.size());
    // Only the name and its length prefix change, so the parameter codes still describe the same
    // operands: _Z4pownfi becomes _Z11__pown_fastfi, as __pown_fast has 11 characters. The length
    // must be counted from the new base or the symbol would not match the library's.
    const std::string fast_name =
        "_Z" + std::to_string(base.size()) + base + std::string(parts.rest, parts.rest_length);

    llvm::Module &module = *call->getModule();
    llvm::Function *fast = nullptr;
    // The name is looked up first because creating a second function under a taken name makes LLVM
    // rename the new one, and the call would then refer to a symbol that the library doesn't
    // define.
    if (llvm::GlobalValue *existing = module.getNamedValue(fast_name)) {
        // Another thing of that name, or a function the call cannot call,
        // leaves the call as it is.
        fast = llvm::dyn_cast<llvm::Function>(existing);
        if (fast == nullptr || fast->getFunctionType() != type)
            return false;
    } else {
        // A declaration without a body, with external linkage so that the linker can resolve it.
        fast = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, fast_name, &module);
        fast->setAttributes(callee->getAttributes());
        // The call keeps its convention, which the callee must share.
        fast->setCallingConv(callee->getCallingConv());
    }
    // Only the callee is swapped. The operands, result uses and metadata stay on the same call
    // instruction, which is why replace_bif_call isn't needed on this path.
    call->setCalledFunction(fast);
    return true;
}

bool expand_frexp(llvm::CallInst *call, const bif_replacement &entry)
{
    if (call->arg_size() != 2)
        return false;
    llvm::Value *x = call->getArgOperand(0);
    llvm::Value *exponent_pointer = call->getArgOperand(1);
    llvm::Type *type = x->getType();
    auto *pointer = llvm::dyn_cast<llvm::PointerType>(exponent_pointer->getType());
    // An opaque pointer does not say how wide the exponent is stored.
    if (call->getType() != type || !type->isFPOrFPVectorTy() || pointer == nullptr || pointer->isOpaque())
        return false;
    llvm::Type *stored = pointer->getNonOpaquePointerElementType();
    // The exponent intrinsic is asked for an integer as wide as the tested element: i16 for half,
    // i32 for float, i64 for double. The width behind the pointer can differ and is reconciled
    // before the store.
    llvm::Type *scalar = llvm::IntegerType::get(call->getContext(), type->getScalarSizeInBits());
    llvm::Type *exponent_type = clccp_same_lanes(scalar, type);
    if (!stored->isIntOrIntVectorTy() || stored->isVectorTy() != type->isVectorTy() ||
        bif_lane_count(stored) != bif_lane_count(type))
        return false;

    llvm::Module &module = *call->getModule();
    llvm::Function *mantissa_fn =
        bif_intrinsic_for_shape(module, bif_row_intrinsic(entry, 0), llvm::FunctionType::get(type, {type}, false));
    llvm::Function *exponent_fn = bif_intrinsic_for_shape(module, bif_row_intrinsic(entry, 1),
                                                          llvm::FunctionType::get(exponent_type, {type}, false));
    // The mantissa and the exponent replace one library call together, so neither is emitted
    // unless both intrinsics have a form for this type.
    if (mantissa_fn == nullptr || exponent_fn == nullptr)
        return false;

    llvm::IRBuilder<> builder(call);
    llvm::Value *m = builder.CreateCall(mantissa_fn, {x});
    bif_take_call_state(m, call);
    llvm::Value *e = builder.CreateCall(exponent_fn, {x});
    const unsigned exponent_bits = scalar->getIntegerBitWidth();
    const unsigned stored_bits = stored->getScalarSizeInBits();
    // The extension must keep the sign, as exponents can be negative: 0.25 is 0.5 times 2 to the
    // -1, and a half's i16 -1 would be stored as 65535 if zero-extended. Truncating a double's i64
    // exponent to i32 loses nothing, because its values stay within a few thousand of zero.
    if (exponent_bits < stored_bits)
        e = builder.CreateSExt(e, stored);
    else if (exponent_bits > stored_bits)
        e = builder.CreateTrunc(e, stored);
    // The exponent's own alignment, but never more than the stored int's:
    // a double's exponent goes to an int that is only as aligned as an int.
    const llvm::DataLayout &layout = module.getDataLayout();
    // For half this is min(2, 4) = 2 and for double min(8, 4) = 4 where those integers have their
    // natural alignment. Element types are used for vectors too, so the store promises no
    // whole-vector alignment; promising more than the pointer has would be undefined behaviour.
    const llvm::Align alignment =
        std::min(layout.getABITypeAlign(scalar), layout.getABITypeAlign(stored->getScalarType()));
    builder.CreateAlignedStore(e, exponent_pointer, alignment, false);
    // The mantissa alone stands for the call's value; the exponent reaches the program through the
    // store, which is already placed ahead of the call.
    replace_bif_call(call, m, false);
    return true;
}

bool expand_bitselect(llvm::CallInst *call, llvm::StringRef name)
{
    const auto found = bif_replacement_map.find(name);
    if (found == bif_replacement_map.end() || call->arg_size() != 3)
        return false;
    const bif_intrinsic intrinsic = bif_row_intrinsic(found->second, 0);
    llvm::Value *a = call->getArgOperand(0);
    llvm::Value *b = call->getArgOperand(1);
    llvm::Value *c = call->getArgOperand(2);
    llvm::Type *type = call->getType();
    if (!bif_is_plain_value(type) || a->getType() != type || b->getType() != type || c->getType() != type)
        return false;
    const unsigned bits = type->getScalarSizeInBits();
    const unsigned lanes = bif_lane_count(type);
    // The intrinsic takes the bits of its first operand where the mask is
    // set, of its second elsewhere.
    if (type->isIntOrIntVectorTy() && bits != 8)
        return emit_intrinsic_call(call, intrinsic, {b, a, c});

    // Floating point goes as integers of its width; bytes as the 16- or
    // 32-bit words they fill, a three-lane vector padded to four.
    llvm::LLVMContext &context = call->getContext();
    // A lone byte has no equally wide carrier, so it is widened and narrowed by value, while the
    // byte vectors are reinterpreted by bitcast.
    const bool scalar_bytes = bits == 8 && !type->isVectorTy();
    const bool three_bytes = bits == 8 && type->isVectorTy() && lanes == 3;
    llvm::Type *carrier = nullptr;
    if (type->isFPOrFPVectorTy()) {
        carrier = clccp_same_lanes(llvm::IntegerType::get(context, bits), type);
    } else if (scalar_bytes) {
        carrier = llvm::Type::getInt16Ty(context);
    } else {
        // Each carrier has exactly as many bits as the bytes it holds, as a bitcast requires: 8
        // lanes are 64 bits, or two i32, and 3 lanes count as 4, or two i16. Other lane counts
        // leave the call to the library.
        switch (lanes) {
        case 2:
            carrier = llvm::Type::getInt16Ty(context);
            break;
        case 3:
            carrier = llvm::FixedVectorType::get(llvm::Type::getInt16Ty(context), 2);
            break;
        case 4:
            carrier = llvm::Type::getInt32Ty(context);
            break;
        case 8:
            carrier = llvm::FixedVectorType::get(llvm::Type::getInt32Ty(context), 2);
            break;
        case 16:
            carrier = llvm::FixedVectorType::get(llvm::Type::getInt32Ty(context), 4);
            break;
        default:
            return false;
        }
    }
    llvm::Function *declaration = bif_intrinsic_for_shape(
        *call->getModule(), intrinsic, llvm::FunctionType::get(carrier, {carrier, carrier, carrier}, false));
    if (declaration == nullptr)
        return false;

    llvm::IRBuilder<> builder(call);
    const auto carry = [&](llvm::Value *operand) -> llvm::Value * {
        if (scalar_bytes)
            return builder.CreateZExt(operand, carrier);
        // Index 3 selects the first lane of the undefined second vector, so the fourth byte has no
        // defined value; it is dropped again after the call.
        if (three_bytes)
            operand =
                builder.CreateShuffleVector(operand, llvm::UndefValue::get(type), llvm::ArrayRef<int>{0, 1, 2, 3});
        return builder.CreateBitCast(operand, carrier);
    };
    llvm::Value *ca = carry(a);
    llvm::Value *cb = carry(b);
    llvm::Value *cc = carry(c);
    // b goes first because bitselect takes b's bits where the mask is set. With a = 0xF0, b = 0x3C
    // and c = 0x0F, the low half comes from b and the high half from a, giving 0xFC.
    llvm::Value *r = builder.CreateCall(declaration, {cb, ca, cc});
    if (scalar_bytes) {
        // The upper byte was zero in all three operands and holds no part of the answer, so
        // cutting it off is exact.
        r = builder.CreateTrunc(r, type);
    } else if (three_bytes) {
        r = builder.CreateBitCast(r, llvm::FixedVectorType::get(type->getScalarType(), 4));
        r = builder.CreateShuffleVector(r, llvm::UndefValue::get(r->getType()), llvm::ArrayRef<int>{0, 1, 2});
    } else {
        r = builder.CreateBitCast(r, type);
    }
    replace_bif_call(call, r, false);
    return true;
}

} // namespace clcc
