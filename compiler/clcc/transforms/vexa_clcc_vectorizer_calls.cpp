// The kernel vectorizer's widening of calls: a built-in of scalar or vector
// type becomes the same built-in on vectors of W times the elements, some
// LLVM and Drovane intrinsics the same intrinsic on the widened types; every
// other call is copied once per lane. The widened built-ins are declarations
// that the library relink after the transformations fills in.

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>

#include <stdint.h>

#include <string>

#include "compiler/clcc/builtins/vexa_clcc_builtin_names.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/builtins/vexa_clcc_replace_bifs.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/transforms/vexa_clcc_kernel_vectorizer.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace {

namespace vi = vexa::intrinsic;

const llvm::Intrinsic::ID clccp_widenable_llvm_intrinsics[] = {
    llvm::Intrinsic::ceil,     llvm::Intrinsic::fabs,     llvm::Intrinsic::floor,    llvm::Intrinsic::nearbyint,
    llvm::Intrinsic::rint,     llvm::Intrinsic::sadd_sat, llvm::Intrinsic::ssub_sat, llvm::Intrinsic::trunc,
    llvm::Intrinsic::uadd_sat, llvm::Intrinsic::usub_sat,
};

const vi::ID clccp_widenable_drovane_intrinsics[] = {1436, 1438, 1440, 1442, 1444, 1446, 1448, 1450};

// Scalar forms answer 1 for true, vector forms -1.
const char *const clccp_relational_builtins[] = {
    "isequal",  "isnotequal", "isgreater", "isgreaterequal", "isless",    "islessequal", "islessgreater",
    "isfinite", "isinf",      "isnan",     "isnormal",       "isordered", "isunordered", "signbit",
};

// The vector-size digits a type name may end in.
const char clccp_size_digits[] = "123468";

// The widenable intrinsic the callee is, {0, false} for none. The Drovane
// numbers are asked of the target's own table first: LLVM's overlap them.
bif_intrinsic clccp_widenable_intrinsic(const llvm::Function &callee)
{
    const vi::ID own = vi::lookupIntrinsicID(callee.getName());
    if (own != vi::not_intrinsic) {
        for (vi::ID id : clccp_widenable_drovane_intrinsics)
            if (id == own)
                return {own, true};
        return {0, false};
    }
    const llvm::Intrinsic::ID id = callee.getIntrinsicID();
    for (llvm::Intrinsic::ID widenable : clccp_widenable_llvm_intrinsics)
        if (widenable == id)
            return {id, false};
    return {0, false};
}

bool clccp_is_relational(llvm::StringRef name)
{
    for (const char *relational : clccp_relational_builtins)
        if (name == relational)
            return true;
    return false;
}

// The entries of a constant shuffle mask (-1 for undefined ones); false
// when an entry is not a plain integer.
bool clccp_constant_mask(const llvm::Value *value, llvm::SmallVectorImpl<int> &mask)
{
    const auto *constant = llvm::dyn_cast<llvm::Constant>(value);
    if (constant == nullptr || !value->getType()->isVectorTy())
        return false;
    const uint32_t count = kernel_vectorizer_pass::element_count(value->getType());
    for (uint32_t i = 0; i < count; i++) {
        const llvm::Constant *entry = constant->getAggregateElement(i);
        if (entry != nullptr && llvm::isa<llvm::UndefValue>(entry)) {
            mask.push_back(-1);
            continue;
        }
        const auto *integer = llvm::dyn_cast_or_null<llvm::ConstantInt>(entry);
        if (integer == nullptr)
            return false;
        // Only the low bits select; the widened mask keeps those.
        mask.push_back(static_cast<int>(integer->getZExtValue() & 0x7fffffff));
    }
    return true;
}

} // namespace

void kernel_vectorizer_pass::widen_call(llvm::CallInst *instruction)
{
    if (!is_widenable_call(instruction))
        replicate(instruction);
    else if (instruction->getCalledFunction()->getName().startswith("llvm."))
        widen_intrinsic_call(instruction);
    else
        widen_builtin_call(instruction);
}

bool kernel_vectorizer_pass::has_vectorizable_arguments(llvm::CallInst *instruction)
{
    for (llvm::Value *argument : instruction->args())
        if (!is_vectorizable_type(argument->getType()))
            return false;
    return true;
}

bool kernel_vectorizer_pass::is_widenable_call(llvm::CallInst *instruction)
{
    llvm::Function *callee = instruction->getCalledFunction();
    // A call without a result has no vector form to hand on.
    if (callee == nullptr || instruction->getType()->isVoidTy())
        return false;
    if (callee->getName().startswith("llvm."))
        return clccp_widenable_intrinsic(*callee).id != 0 && has_vectorizable_arguments(instruction);
    bif_signature signature;
    if (!demangle_bif_name(*callee, &signature))
        return false;
    const llvm::StringRef name = signature.base_name();
    if (vectorizable_builtins.count(name) == 0 && !name.startswith("convert_") && !name.startswith("as_"))
        return false;
    llvm::SmallVector<int, 16> mask;
    if (name == "shuffle2" &&
        (instruction->arg_size() < 3 || !clccp_constant_mask(instruction->getArgOperand(2), mask)))
        return false;
    return has_vectorizable_arguments(instruction);
}

void kernel_vectorizer_pass::widen_intrinsic_call(llvm::CallInst *instruction)
{
    llvm::SmallVector<llvm::Type *, 4> types;
    for (llvm::Value *argument : instruction->args())
        types.push_back(widened_type(argument->getType()));
    llvm::FunctionType *shape = llvm::FunctionType::get(widened_type(instruction->getType()), types, false);
    // Asked before any operand is widened, so that a call the intrinsic
    // has no such form for is copied without leftovers.
    llvm::Function *intrinsic =
        bif_intrinsic_for_shape(*module, clccp_widenable_intrinsic(*instruction->getCalledFunction()), shape);
    if (intrinsic == nullptr) {
        replicate(instruction);
        return;
    }
    llvm::SmallVector<llvm::Value *, 4> args;
    for (llvm::Value *argument : instruction->args())
        args.push_back(get_vector(argument));
    widened[instruction] = builder->CreateCall(intrinsic, args);
}

void kernel_vectorizer_pass::widen_builtin_call(llvm::CallInst *instruction)
{
    bif_signature signature;
    demangle_bif_name(*instruction->getCalledFunction(), &signature);
    const std::string name = signature.base_name().str();
    // A function of the widened name but another type is not the
    // built-in this call needs: the lanes keep their own calls.
    llvm::Function *callee = get_widened_builtin(instruction, signature);
    if (callee == nullptr) {
        replicate(instruction);
        return;
    }
    llvm::FunctionType *type = callee->getFunctionType();
    llvm::SmallVector<llvm::Value *, 4> args;
    for (unsigned j = 0; j < instruction->arg_size(); j++) {
        llvm::Value *argument = get_vector(instruction->getArgOperand(j));
        args.push_back(adjust_builtin_argument(type, argument, name, j));
        // A declaration mixing scalars and vectors in an order no built-in
        // has: the lanes keep their own calls (what was built is unused).
        if (args.back()->getType() != type->getParamType(j)) {
            replicate(instruction);
            return;
        }
    }
    llvm::Value *result = builder->CreateCall(callee, args);
    llvm::Function *kernel = instruction->getFunction();
    if (!is_in_named_metadata(*module, kernel, "relink_bifl"))
        add_to_named_metadata(*module, kernel, "relink_bifl");
    if (clccp_is_relational(name) && !instruction->getArgOperand(0)->getType()->isVectorTy())
        result = builder->CreateNeg(result);
    widened[instruction] = result;
}

llvm::Function *kernel_vectorizer_pass::get_widened_builtin(llvm::CallInst *instruction, const bif_signature &signature)
{
    llvm::Type *result = widened_type(instruction->getType());
    const llvm::StringRef name = signature.base_name();
    llvm::SmallVector<llvm::Type *, 4> params;
    if (!widened_builtin_signature(instruction, params, name))
        for (llvm::Type *param : instruction->getCalledFunction()->getFunctionType()->params())
            params.push_back(widened_type(param));
    if (params.size() != instruction->arg_size())
        return nullptr;

    std::string base;
    if (name.startswith("convert_")) {
        // "convert", the destination type, and the rounding and
        // saturation modes when there are any.
        const std::pair<llvm::StringRef, llvm::StringRef> first = name.split('_');
        const std::pair<llvm::StringRef, llvm::StringRef> rest = first.second.split('_');
        base = "convert_" + rest.first.rtrim(clccp_size_digits).str() +
               std::to_string(element_count(params.empty() ? result : params.front()));
        if (first.second.contains('_'))
            base += "_" + rest.second.str();
    } else if (name.startswith("as_")) {
        base = "as_" + name.split('_').second.rtrim(clccp_size_digits).str() + std::to_string(element_count(result));
    } else {
        base = name.str();
    }

    llvm::SmallVector<uint8_t, 4> is_signed;
    for (size_t i = 0; i < params.size(); i++)
        is_signed.push_back(i < signature.codes.size() && signature.codes[i] == 1 ? 0 : 1);
    const std::string mangled = mangle_bif_name(base.data(), base.size(), params.data(),
                                                static_cast<uint32_t>(params.size()), is_signed.data());
    llvm::FunctionType *type = llvm::FunctionType::get(result, params, false);
    // LLVM would hand back a cast of whatever holds the name otherwise.
    if (llvm::GlobalValue *existing = module->getNamedValue(mangled)) {
        auto *function = llvm::dyn_cast<llvm::Function>(existing);
        return function != nullptr && function->getFunctionType() == type ? function : nullptr;
    }
    return llvm::cast<llvm::Function>(module->getOrInsertFunction(mangled, type).getCallee());
}

bool kernel_vectorizer_pass::widened_builtin_signature(llvm::CallInst *instruction,
                                                       llvm::SmallVectorImpl<llvm::Type *> &params,
                                                       llvm::StringRef name)
{
    llvm::FunctionType *type = instruction->getCalledFunction()->getFunctionType();
    const unsigned count = type->getNumParams();
    auto param = [&](unsigned i) { return type->getParamType(i); };
    // A vector of W times `elements` elements of `type`.
    auto spread = [this](llvm::Type *scalar, uint32_t elements) {
        return llvm::FixedVectorType::get(scalar, width * elements);
    };
    const bool two = count >= 2, three = count >= 3;
    if ((name == "max" || name == "min" || name == "fmax" || name == "fmin" || name == "ldexp") && two &&
        param(0)->isVectorTy() && !param(1)->isVectorTy()) {
        params.push_back(widened_type(param(0)));
        params.push_back(spread(param(1), element_count(param(0))));
    } else if (name == "mix" && three && param(0)->isVectorTy() && !param(2)->isVectorTy()) {
        params.push_back(widened_type(param(0)));
        params.push_back(widened_type(param(1)));
        params.push_back(spread(param(2), element_count(param(0))));
    } else if (name == "step" && two && !param(0)->isVectorTy() && param(1)->isVectorTy()) {
        params.push_back(spread(param(0), element_count(param(1))));
        params.push_back(widened_type(param(1)));
    } else if (name == "clamp" && three && param(0)->isVectorTy() && !param(1)->isVectorTy()) {
        params.push_back(widened_type(param(0)));
        params.push_back(spread(param(1), element_count(param(0))));
        params.push_back(spread(param(2), element_count(param(0))));
    } else if (name == "smoothstep" && three && !param(0)->isVectorTy() && param(2)->isVectorTy()) {
        params.push_back(spread(param(0), element_count(param(2))));
        params.push_back(spread(param(1), element_count(param(2))));
        params.push_back(widened_type(param(2)));
    } else {
        return false;
    }
    return true;
}

llvm::Value *kernel_vectorizer_pass::adjust_builtin_argument(llvm::FunctionType *type, llvm::Value *argument,
                                                             llvm::StringRef name, unsigned position)
{
    // A scalar argument of a vector call gets each lane's value repeated
    // over that lane's elements.
    auto repeat_against = [&](unsigned param) {
        if (param >= type->getNumParams())
            return argument;
        const uint32_t length = element_count(type->getParamType(param));
        return element_count(argument->getType()) != length ? repeat_lanes(argument, length) : argument;
    };
    if (name == "max" || name == "min" || name == "mix" || name == "fmax" || name == "fmin" || name == "clamp") {
        if (type->getNumParams() > 1 && argument->getType() != type->getParamType(1))
            return repeat_lanes(argument, element_count(type->getParamType(1)));
        return argument;
    }
    if (name == "step")
        return repeat_against(1);
    if (name == "ldexp")
        return repeat_against(0);
    if (name == "smoothstep")
        return repeat_against(2);
    if (name == "select" && position == 2) {
        // A scalar select takes its second operand for any non-zero
        // condition, a vector one where the top bit is set.
        if (element_count(argument->getType()) != width)
            return argument;
        llvm::Value *set = builder->CreateICmpNE(argument, llvm::Constant::getNullValue(argument->getType()));
        return builder->CreateSExt(set, argument->getType());
    }
    if (name == "shuffle" && position == 1) {
        const uint32_t source = element_count(type->getParamType(0)) / width;
        const uint32_t length = element_count(argument->getType()) / width;
        auto *mask_type = llvm::cast<llvm::FixedVectorType>(argument->getType());
        llvm::Type *element = mask_type->getElementType();
        llvm::SmallVector<llvm::Constant *, 16> offsets;
        for (uint32_t lane = 0; lane < width; lane++)
            for (uint32_t k = 0; k < length; k++)
                offsets.push_back(llvm::ConstantInt::get(element, uint64_t{lane} * source));
        llvm::Value *low = builder->CreateAnd(argument, llvm::ConstantInt::get(mask_type, source - 1));
        return builder->CreateAdd(low, llvm::ConstantVector::get(offsets));
    }
    if (name == "shuffle2" && position == 2) {
        // The mask is a constant, so its broadcast is one too: its first
        // lane is the call's own mask. Lane i picks from lane i of either
        // widened source.
        llvm::SmallVector<int, 16> entries;
        if (!clccp_constant_mask(argument, entries))
            return argument;
        entries.resize(entries.size() / width);
        const uint32_t source = element_count(type->getParamType(0)) / width;
        llvm::Type *element = llvm::cast<llvm::FixedVectorType>(argument->getType())->getElementType();
        llvm::SmallVector<llvm::Constant *, 16> mask;
        for (int entry : remap_shuffle_mask(entries, source))
            mask.push_back(entry < 0 ? llvm::UndefValue::get(element)
                                     : llvm::ConstantInt::get(element, static_cast<uint64_t>(entry)));
        return llvm::ConstantVector::get(mask);
    }
    return argument;
}

} // namespace clcc
