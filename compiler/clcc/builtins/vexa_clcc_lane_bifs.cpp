// any and all as sign-bit tests of the whole vector, and the library's
// sub-group primitives __drovane_wmask and __drovane_clper as the target's
// intrinsics with the device's sub-group size folded into their immediate.

#include <llvm/ADT/APInt.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>

#include "compiler/clcc/builtins/vexa_clcc_bif_expansions.h"
#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace {

namespace vi = vexa::intrinsic;

// The low 32 bits of an integer constant operand; false for any other.
bool clccp_immediate(const llvm::Value *value, uint32_t *bits)
{
    const auto *constant = llvm::dyn_cast<llvm::ConstantInt>(value);
    if (constant == nullptr)
        return false;
    *bits = static_cast<uint32_t>(constant->getValue().zextOrTrunc(32).getZExtValue());
    return true;
}

llvm::Value *clccp_wmask(llvm::CallInst *call, uint32_t code)
{
    uint32_t m;
    llvm::Type *i32 = llvm::Type::getInt32Ty(call->getContext());
    // A mask known only at run time has no immediate: the call stays.
    if (call->arg_size() != 2 || !clccp_immediate(call->getArgOperand(1), &m) || call->getType() != i32 ||
        call->getArgOperand(0)->getType() != i32)
        return nullptr;
    const uint32_t immediate = m == 1 ? (code & ~4u) | 4u : code & ~4u;
    llvm::Function *wmask = vi::getDeclaration(call->getModule(), vi::drovane_wmask);
    if (wmask == nullptr)
        return nullptr;
    llvm::IRBuilder<> builder(call);
    return builder.CreateCall(wmask, {call->getArgOperand(0), llvm::ConstantInt::get(i32, immediate)});
}

llvm::Value *clccp_clper(llvm::CallInst *call, uint32_t code)
{
    uint32_t p, f;
    llvm::Type *i32 = llvm::Type::getInt32Ty(call->getContext());
    if (call->arg_size() != 4 || !clccp_immediate(call->getArgOperand(2), &p) ||
        !clccp_immediate(call->getArgOperand(3), &f) || call->getArgOperand(1)->getType() != i32)
        return nullptr;
    llvm::Value *x = call->getArgOperand(0);
    llvm::Type *type = x->getType();
    // An int moves as float bits; other scalar integers have no float of
    // their width in the call's contract and stay calls.
    const bool as_float = type->isIntegerTy();
    if (call->getType() != type || (as_float && !type->isIntegerTy(32)))
        return nullptr;
    // Bits 3-5 the sub-group size code, 6-9 p, the others from f.
    const uint32_t immediate = (((f & ~0x38u) | (code << 3)) & ~0x3C0u) | (p << 6);
    llvm::Type *moved = as_float ? llvm::Type::getFloatTy(call->getContext()) : type;
    llvm::Function *clper = vi::getDeclaration(call->getModule(), vi::drovane_clper, {moved});
    if (clper == nullptr)
        return nullptr;
    llvm::IRBuilder<> builder(call);
    llvm::Value *value = as_float ? builder.CreateBitCast(x, moved) : x;
    llvm::Value *r = builder.CreateCall(clper, {value, call->getArgOperand(1), llvm::ConstantInt::get(i32, immediate)});
    return as_float ? builder.CreateBitCast(r, type) : r;
}

} // namespace

bool expand_any_all(llvm::CallInst *call, const bif_signature &signature)
{
    const llvm::StringRef name = signature.base_name();
    if ((name != "any" && name != "all") || call->arg_size() != 1 || !call->getType()->isIntegerTy(32))
        return false;
    llvm::Value *x = call->getArgOperand(0);
    llvm::Type *type = x->getType();
    if (!type->isIntOrIntVectorTy() || !bif_is_plain_value(type))
        return false;
    const bool all = name == "all";
    llvm::IRBuilder<> builder(call);
    llvm::Value *negative = builder.CreateICmpSLT(x, llvm::Constant::getNullValue(type));
    // Each lane's sign bit spread to its whole lane (all) or to its lowest
    // bit (any), then the vector read as one integer.
    llvm::Value *lanes = all ? builder.CreateSExt(negative, type) : builder.CreateZExt(negative, type);
    const unsigned bits = bif_lane_count(type) * type->getScalarSizeInBits();
    llvm::Type *whole = llvm::IntegerType::get(call->getContext(), bits);
    llvm::Value *t = builder.CreateBitCast(lanes, whole);
    llvm::Value *k = all ? builder.CreateICmpEQ(t, llvm::Constant::getAllOnesValue(whole))
                         : builder.CreateICmpNE(t, llvm::Constant::getNullValue(whole));
    replace_bif_call(call, builder.CreateZExt(k, call->getType()), false);
    return true;
}

bool expand_lane_builtin(llvm::CallInst *call, const char *name, size_t length, const uint32_t *sub_group_size_code)
{
    const llvm::StringRef base(name, length);
    if (sub_group_size_code == nullptr)
        return false;
    llvm::Value *r = nullptr;
    if (base == "__drovane_wmask")
        r = clccp_wmask(call, *sub_group_size_code);
    else if (base == "__drovane_clper")
        r = clccp_clper(call, *sub_group_size_code);
    if (r == nullptr)
        return false;
    replace_bif_call(call, r, false);
    return true;
}

} // namespace clcc
