// The integer built-ins that are a few instructions of the operand type:
// mul24 and mad24 as full-width arithmetic, upsample, abs of an unsigned
// value, and mul_hi and mad_hi below 64 bits through a product twice as
// wide. clamp, max, min and a signed abs are left to later passes.

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>

#include "compiler/clcc/builtins/vexa_clcc_bif_expansions.h"
#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"

namespace clcc {

namespace {

// The integer type of twice `type`'s element width, with its lanes.
llvm::Type *clccp_double_width(llvm::Type *type)
{
    llvm::Type *wide = llvm::IntegerType::get(type->getContext(), 2 * type->getScalarSizeInBits());
    if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type))
        return llvm::FixedVectorType::get(wide, vector->getNumElements());
    return wide;
}

// Whether the call's first `count` arguments all have the call's type, an
// integer scalar or fixed vector.
bool clccp_operands_of_result_type(const llvm::CallInst *call, unsigned count)
{
    llvm::Type *type = call->getType();
    if (call->arg_size() != count || !type->isIntOrIntVectorTy() || !bif_is_plain_value(type))
        return false;
    for (unsigned i = 0; i < count; i++)
        if (call->getArgOperand(i)->getType() != type)
            return false;
    return true;
}

llvm::Value *clccp_upsample(llvm::IRBuilder<> &builder, llvm::CallInst *call)
{
    if (call->arg_size() != 2)
        return nullptr;
    llvm::Value *hi = call->getArgOperand(0);
    llvm::Value *lo = call->getArgOperand(1);
    llvm::Type *narrow = hi->getType();
    if (!narrow->isIntOrIntVectorTy() || !bif_is_plain_value(narrow) || lo->getType() != narrow)
        return nullptr;
    llvm::Type *wide = clccp_double_width(narrow);
    if (call->getType() != wide)
        return nullptr;
    // hi is zero-extended too: the shift leaves nothing of its extension.
    llvm::Value *shift = llvm::ConstantInt::get(wide, narrow->getScalarSizeInBits());
    llvm::Value *high = builder.CreateShl(builder.CreateZExt(hi, wide), shift);
    return builder.CreateOr(high, builder.CreateZExt(lo, wide));
}

llvm::Value *clccp_mul_hi(llvm::IRBuilder<> &builder, llvm::CallInst *call, bool is_unsigned, bool add)
{
    if (!clccp_operands_of_result_type(call, add ? 3 : 2))
        return nullptr;
    llvm::Type *type = call->getType();
    const unsigned n = type->getScalarSizeInBits();
    // Twice 64 bits is beyond the product the GPU has; the library's
    // function stays.
    if (n >= 64)
        return nullptr;
    llvm::Type *wide = clccp_double_width(type);
    llvm::Value *a = call->getArgOperand(0);
    llvm::Value *b = call->getArgOperand(1);
    llvm::Value *a_wide = is_unsigned ? builder.CreateZExt(a, wide) : builder.CreateSExt(a, wide);
    llvm::Value *b_wide = is_unsigned ? builder.CreateZExt(b, wide) : builder.CreateSExt(b, wide);
    llvm::Value *product = builder.CreateMul(a_wide, b_wide);
    const unsigned lanes = bif_lane_count(type);
    auto *halves = llvm::FixedVectorType::get(type->getScalarType(), 2 * lanes);
    llvm::Value *split = builder.CreateBitCast(product, halves);
    // The upper half of each product: the odd lanes, little-endian.
    llvm::SmallVector<int, 16> odd;
    for (unsigned i = 0; i < lanes; i++)
        odd.push_back(static_cast<int>(2 * i + 1));
    llvm::Value *high = builder.CreateShuffleVector(split, llvm::UndefValue::get(halves), odd);
    llvm::Value *r = builder.CreateBitCast(high, type);
    return add ? builder.CreateAdd(r, call->getArgOperand(2)) : r;
}

} // namespace

bool expand_integer_builtin(llvm::CallInst *call, const bif_signature &signature)
{
    const llvm::StringRef name = signature.base_name();
    const bool is_unsigned = !signature.codes.empty() && signature.codes[0] == 1;
    llvm::IRBuilder<> builder(call);
    // The new instructions are the call's arithmetic, not a statement of
    // their own.
    builder.SetCurrentDebugLocation(llvm::DebugLoc());
    llvm::Value *r = nullptr;
    if (name == "mul24") {
        if (clccp_operands_of_result_type(call, 2))
            r = builder.CreateMul(call->getArgOperand(0), call->getArgOperand(1));
    } else if (name == "mad24") {
        if (clccp_operands_of_result_type(call, 3))
            r = builder.CreateAdd(builder.CreateMul(call->getArgOperand(0), call->getArgOperand(1)),
                                  call->getArgOperand(2));
    } else if (name == "upsample") {
        r = clccp_upsample(builder, call);
    } else if (name == "abs") {
        if (is_unsigned && clccp_operands_of_result_type(call, 1))
            r = call->getArgOperand(0);
    } else if (name == "mul_hi" || name == "mad_hi") {
        r = clccp_mul_hi(builder, call, is_unsigned, name == "mad_hi");
    }
    if (r == nullptr)
        return false;
    replace_bif_call(call, r, false);
    return true;
}

} // namespace clcc
