// The two per-call expansion dispatchers and the expansions too small for
// a file of their own.

#include "compiler/clcc/builtins/vexa_clcc_expansion_dispatch.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

#include <string>

#include "compiler/clcc/builtins/vexa_clcc_bif_expansions.h"
#include "compiler/clcc/builtins/vexa_clcc_builtin_names.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace clcc {

namespace {

// The operand as wide as `shape` (a scalar broadcast to a vector shape),
// or null when it cannot stand beside a value of that type.
llvm::Value *clccp_match_shape(llvm::Value *value, llvm::Type *shape, llvm::Instruction *before)
{
    if (value->getType() == shape)
        return value;
    // Only a scalar of the vector's own element type is broadcast: float beside float4 works,
    // while double beside float4 or float2 beside float4 gives null.
    if (!shape->isVectorTy() || value->getType() != shape->getScalarType())
        return nullptr;
    return splat_to_vector(value, shape, before);
}

// The instructions of mix and step come before the call, without a
// debug location.
struct clccp_quiet_builder : llvm::IRBuilder<> {
    explicit clccp_quiet_builder(llvm::Instruction *before) : llvm::IRBuilder<>(before)
    {
        // The base constructor has just taken over the location of `before`, so it is cleared
        // here, after that constructor has run.
        SetCurrentDebugLocation(llvm::DebugLoc());
    }
};

} // namespace

// Computes x + (y - x) * a: mix(2, 6, 0.25) takes the difference 4 and yields fma(4, 0.25, 2) = 3.
// Only `a` may be a scalar beside vectors.
bool expand_mix(llvm::CallInst *call)
{
    if (call->arg_size() != 3)
        return false;
    llvm::Value *x = call->getArgOperand(0);
    llvm::Value *y = call->getArgOperand(1);
    llvm::Type *type = call->getType();
    if (!type->isFPOrFPVectorTy() || x->getType() != type || y->getType() != type)
        return false;
    // Comes after the other checks because a broadcast may insert instructions; when it returns
    // null, none were added and the call can stay.
    llvm::Value *a = clccp_match_shape(call->getArgOperand(2), type, call);
    if (a == nullptr)
        return false;
    clccp_quiet_builder builder(call);
    llvm::Value *d = builder.CreateFSub(y, x);
    llvm::Function *fma = llvm::Intrinsic::getDeclaration(call->getModule(), llvm::Intrinsic::fma, {type});
    llvm::Value *r = builder.CreateCall(fma, {d, a, x});
    replace_bif_call(call, r, false);
    return true;
}

bool expand_step(llvm::CallInst *call)
{
    if (call->arg_size() != 2)
        return false;
    // step takes the edge first and the value second, so operand 1 sets the type and operand 0 may
    // be the scalar to broadcast.
    llvm::Value *x = call->getArgOperand(1);
    llvm::Type *type = x->getType();
    if (!type->isFPOrFPVectorTy() || call->getType() != type)
        return false;
    llvm::Value *edge = clccp_match_shape(call->getArgOperand(0), type, call);
    if (edge == nullptr)
        return false;
    clccp_quiet_builder builder(call);
    // An unordered compare is false, so a NaN x steps to 1.0.
    llvm::Value *below = builder.CreateFCmpOLT(x, edge);
    // The compare is strict, so x equal to the edge gives 1.0: step(2, 2) is 1 and step(2, 1.5) is
    // 0. For a vector both constants are splats and each lane chooses for itself.
    llvm::Value *r = builder.CreateSelect(below, llvm::Constant::getNullValue(type), llvm::ConstantFP::get(type, 1.0));
    replace_bif_call(call, r, false);
    return true;
}

bool expand_mem_fence(llvm::CallInst *call)
{
    // A fence has no value to give a call's uses.
    if (!call->getType()->isVoidTy())
        return false;
    // Whatever the flags, the GPU has only the full fence.
    llvm::IRBuilder<> builder(call);
    builder.CreateFence(llvm::AtomicOrdering::SequentiallyConsistent, llvm::SyncScope::System);
    call->eraseFromParent();
    return true;
}

// Handles two kinds of name that both depend on the configured sub-group size, so without a
// configuration nothing is done. `name` is taken with its length and need not end in a null.
bool expand_sub_group_builtin(llvm::CallInst *call, const char *name, size_t length, const target_config *config)
{
    if (config == nullptr)
        return false;
    const llvm::StringRef base(name, length);
    if (base == "get_max_sub_group_size") {
        if (!call->getType()->isIntegerTy())
            return false;
        replace_bif_call(call, llvm::ConstantInt::get(call->getType(), config->sub_group_size), false);
        return true;
    }
    if (length <= 16 || !base.startswith("sub_group_reduce_"))
        return false;
    // An indirect call has no declaration to rename and is left alone.
    llvm::Function *function = call->getCalledFunction();
    if (function == nullptr)
        return false;
    // A copy: renaming the function frees its old name.
    const std::string mangled = function->getName().str();
    // What follows the base name is the mangled parameter list, kept for the new name:
    // "_Z20sub_group_reduce_maxi" leaves "i". If the base name is not found, the list is empty.
    const size_t at = mangled.find(base.str());
    const std::string parameters = at == std::string::npos ? std::string() : mangled.substr(at + length);
    const std::string target = "__drovane_" + base.str() + "_" + std::to_string(config->sub_group_size) + "lanes";
    // The mangling puts the length before the name. With size 8,
    // "__drovane_sub_group_reduce_max_8lanes" has 37 characters, which gives "_Z37" and, with the
    // "i" added back, the library's function.
    const std::string head = "_Z" + std::to_string(target.size()) + target;
    // The first call renames; the declaration's other calls find the name
    // in place.
    if (llvm::StringRef(mangled).startswith(head))
        return true;
    function->setName(head + parameters);
    return true;
}

// The first family that claims the name decides: if its expansion returns false, that is the
// answer and no later family is tried. Any new name must therefore belong to one family only.
bool dispatch_trivial_expansion(llvm::CallInst *call, const bif_signature &signature, const target_config *config)
{
    const llvm::StringRef name = signature.base_name();
    if (integer_expansion_builtins.count(name) != 0)
        return expand_integer_builtin(call, signature);
    // The length alone separates the two, three letters meaning mix, so a further name in this set
    // would need a real comparison here.
    if (mix_step_builtins.count(name) != 0)
        return name.size() == 3 ? expand_mix(call) : expand_step(call);
    if (shuffle_builtins.count(name) != 0)
        return expand_shuffle(call, name.data(), name.size(), config);
    if (any_all_builtins.count(name) != 0)
        return expand_any_all(call, signature);
    if (name.size() >= 8 && name.startswith("convert_"))
        return expand_convert(call, signature);
    if (mem_fence_builtins.count(name) != 0)
        return expand_mem_fence(call);
    if (address_space_cast_builtins.count(name) != 0)
        return expand_address_space_conversion(call, name.data(), name.size());
    return false;
}

// Works like the other dispatcher, with the built-ins that depend on the sub-group size added; any
// and all are expanded in both.
bool dispatch_link_time_expansion(llvm::CallInst *call, const bif_signature &signature, const target_config *config)
{
    const llvm::StringRef name = signature.base_name();
    if (any_all_builtins.count(name) != 0)
        return expand_any_all(call, signature);
    if (sub_group_size_builtins.count(name) != 0)
        return expand_sub_group_builtin(call, name.data(), name.size(), config);
    // Matched by prefix because the operation's name follows it, as in sub_group_reduce_max.
    if (name.size() > 16 && name.startswith("sub_group_reduce_"))
        return expand_sub_group_builtin(call, name.data(), name.size(), config);
    // The lane expansion receives the address of the size code within the configuration, or null
    // when there is none, so the member is never reached through a null pointer.
    if (name.size() > 8 && name.startswith("__drovane"))
        return expand_lane_builtin(call, name.data(), name.size(),
                                   config != nullptr ? &config->sub_group_size_code : nullptr);
    return false;
}

} // namespace clcc
