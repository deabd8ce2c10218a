// __to_local, __to_private and __to_global as range tests against the
// local and private segments: branch-free, one or two segment bases and
// sizes per call. A pointer in neither segment is taken as global.

#include "compiler/clcc/builtins/vexa_clcc_address_space.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include "compiler/clcc/bifl/vexa_clcc_bifl_interface.h"
#include "compiler/clcc/builtins/vexa_clcc_bif_expansions.h"
#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace {

namespace vi = vexa::intrinsic;

struct clccp_segment {
    unsigned base_intrinsic;
    bifl_interface_symbol size_symbol;
};

const clccp_segment clccp_local_segment = {vi::drovane_local_segment_base_address, bifl_local_mem_size};
const clccp_segment clccp_private_segment = {vi::drovane_private_segment_base_address, bifl_private_mem_size};

// Whether the module leaves room for the test: the size symbol's name free
// or an integer variable no wider than the pointer-sized integer (the
// loaded size is only ever zero-extended to the base's width), and the
// base intrinsic's name free or its declaration. Asks before anything is
// declared, so that a declined call leaves the module as it was.
bool clccp_segment_usable(const llvm::Module &module, const llvm::DataLayout &layout, unsigned base_intrinsic,
                          llvm::StringRef symbol)
{
    if (const llvm::GlobalValue *named = module.getNamedValue(symbol)) {
        const auto *variable = llvm::dyn_cast<llvm::GlobalVariable>(named);
        const llvm::Type *type = variable != nullptr ? variable->getValueType() : nullptr;
        if (type == nullptr || !type->isIntegerTy() || type->getIntegerBitWidth() > layout.getPointerSizeInBits(0))
            return false;
    }
    llvm::FunctionType *base_type = vi::getType(module.getContext(), base_intrinsic);
    if (base_type == nullptr)
        return false;
    const llvm::GlobalValue *held = module.getNamedValue(vi::getName(base_intrinsic));
    const auto *declared = llvm::dyn_cast_or_null<llvm::Function>(held);
    return held == nullptr || (declared != nullptr && declared->getFunctionType() == base_type);
}

llvm::GlobalVariable *clccp_size_symbol(llvm::Module &module, llvm::StringRef symbol)
{
    if (llvm::GlobalVariable *existing = module.getNamedGlobal(symbol))
        return existing;
    return new llvm::GlobalVariable(module, llvm::Type::getInt32Ty(module.getContext()), false,
                                    llvm::GlobalValue::ExternalLinkage, nullptr, symbol, nullptr,
                                    llvm::GlobalValue::NotThreadLocal, interface_variable_space, true);
}

// The test itself, on a module that clccp_segment_usable accepted.
llvm::Value *clccp_membership(llvm::CallInst *call, const llvm::DataLayout &layout, unsigned base_intrinsic,
                              llvm::StringRef symbol)
{
    llvm::Module &module = *call->getModule();
    llvm::IRBuilder<> builder(call);
    llvm::IntegerType *word = layout.getIntPtrType(module.getContext(), 0);
    llvm::Value *p = builder.CreatePtrToInt(call->getArgOperand(0), word);
    // The base is wider than a 32-bit target's pointer; only the low part
    // addresses anything.
    llvm::Value *base =
        builder.CreateZExtOrTrunc(builder.CreateCall(vi::getDeclaration(&module, base_intrinsic)), word);
    llvm::Value *at_or_above = builder.CreateICmpUGE(p, base);
    llvm::GlobalVariable *size = clccp_size_symbol(module, symbol);
    llvm::Value *bytes = builder.CreateLoad(size->getValueType(), size);
    if (bytes->getType() != base->getType())
        bytes = builder.CreateZExt(bytes, base->getType());
    llvm::Value *end = builder.CreateNUWAdd(base, bytes);
    llvm::Value *below = builder.CreateICmpULT(p, end);
    return builder.CreateAnd(at_or_above, below);
}

bool clccp_usable(const llvm::CallInst *call, const llvm::DataLayout &layout, const clccp_segment &segment)
{
    return clccp_segment_usable(*call->getModule(), layout, segment.base_intrinsic,
                                bifl_interface_symbol_names[segment.size_symbol]);
}

llvm::Value *clccp_build(llvm::CallInst *call, const llvm::DataLayout &layout, const clccp_segment &segment)
{
    return clccp_membership(call, layout, segment.base_intrinsic, bifl_interface_symbol_names[segment.size_symbol]);
}

// A call of the shape the built-ins have: one pointer in, one pointer out.
bool clccp_is_conversion_call(const llvm::CallInst *call)
{
    return call->arg_size() == 1 && call->getType()->isPointerTy() && call->getArgOperand(0)->getType()->isPointerTy();
}

} // namespace

llvm::Value *segment_membership_test(llvm::CallInst *call, const llvm::DataLayout &layout, unsigned base_intrinsic,
                                     const char *symbol, size_t length)
{
    if (call->arg_size() == 0 || !call->getArgOperand(0)->getType()->isPointerTy())
        return nullptr;
    const llvm::StringRef name(symbol, length);
    if (!clccp_segment_usable(*call->getModule(), layout, base_intrinsic, name))
        return nullptr;
    return clccp_membership(call, layout, base_intrinsic, name);
}

bool expand_address_space_conversion(llvm::CallInst *call, const char *name, size_t length)
{
    const llvm::StringRef base_name(name, length);
    const bool to_local = base_name == "__to_local";
    const bool to_private = base_name == "__to_private";
    if ((!to_local && !to_private && base_name != "__to_global") || !clccp_is_conversion_call(call))
        return false;
    const llvm::DataLayout &layout = call->getModule()->getDataLayout();
    // Both parts are checked before anything is built, so a declined call
    // is left as it was.
    if ((!to_private && !clccp_usable(call, layout, clccp_local_segment)) ||
        (!to_local && !clccp_usable(call, layout, clccp_private_segment)))
        return false;

    llvm::IRBuilder<> builder(call);
    llvm::Value *test;
    if (to_local)
        test = clccp_build(call, layout, clccp_local_segment);
    else if (to_private)
        test = clccp_build(call, layout, clccp_private_segment);
    else {
        // The local test first, then the private one.
        llvm::Value *in_local = clccp_build(call, layout, clccp_local_segment);
        llvm::Value *in_private = clccp_build(call, layout, clccp_private_segment);
        test = builder.CreateOr(in_local, in_private);
    }
    llvm::Type *result = call->getType();
    // A pointer already in the named space (no front end writes one) only
    // changes its pointee; an address space cast would be invalid there.
    llvm::Value *cast = builder.CreatePointerBitCastOrAddrSpaceCast(call->getArgOperand(0), result);
    llvm::Value *null = llvm::Constant::getNullValue(result);
    llvm::Value *value =
        to_local || to_private ? builder.CreateSelect(test, cast, null) : builder.CreateSelect(test, null, cast);
    replace_bif_call(call, value, false);
    return true;
}

} // namespace clcc
