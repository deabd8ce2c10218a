#include "compiler/backend/passes/vexa_passes_emit.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include "compiler/llvm-changes/vexa_llx_intrinsics.h"

namespace vexa {

namespace {

// A call of the declaration, or NULL when an argument's type is not the
// parameter's (the verifier would reject the call).
llvm::CallInst *callFitting(llvm::IRBuilderBase &Builder, llvm::Function *Declaration,
                            llvm::ArrayRef<llvm::Value *> Args)
{
    if (Declaration == nullptr)
        return nullptr;
    llvm::FunctionType *Type = Declaration->getFunctionType();
    if (Type->getNumParams() != Args.size())
        return nullptr;
    for (size_t I = 0; I < Args.size(); I++)
        if (Args[I] == nullptr || Args[I]->getType() != Type->getParamType(unsigned(I)))
            return nullptr;
    return Builder.CreateCall(Declaration, Args);
}

} // namespace

llvm::CallInst *vexa_emit_intrinsic_1520(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t A, uint32_t B, llvm::Value *Sample, llvm::Value *Address)
{
    if (ResultType == nullptr)
        return nullptr;
    const uint64_t Control = (uint64_t(B) << 16 | (A & 0xFFFFu)) & 0xFFFFFFFFu;
    llvm::Function *Declaration = intrinsic::getDeclaration(&M, 1520, {ResultType});
    return callFitting(Builder, Declaration, {Builder.getInt64(Control), Sample, Address});
}

llvm::CallInst *vexa_emit_intrinsic_1523(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Flag, llvm::Value *Address)
{
    if (ResultType == nullptr)
        return nullptr;
    llvm::Function *Declaration = intrinsic::getDeclaration(&M, 1523, {ResultType});
    return callFitting(Builder, Declaration, {Builder.getInt64(uint64_t(Flag) << 16 & 0xFFFFFFFFu), Address});
}

namespace {

llvm::CallInst *flatRead(llvm::IRBuilderBase &Builder, llvm::Module &M, unsigned Id, llvm::Type *ResultType,
                         uint32_t Zero, llvm::Value *Address)
{
    if (ResultType == nullptr)
        return nullptr;
    llvm::Function *Declaration = intrinsic::getDeclaration(&M, Id, {ResultType});
    return callFitting(Builder, Declaration, {Builder.getInt64(Zero), Address});
}

} // namespace

llvm::CallInst *vexa_emit_intrinsic_1525(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Zero, llvm::Value *Address)
{
    return flatRead(Builder, M, 1525, ResultType, Zero, Address);
}

llvm::CallInst *vexa_emit_intrinsic_1529(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Zero, llvm::Value *Address)
{
    return flatRead(Builder, M, 1529, ResultType, Zero, Address);
}

llvm::CallInst *vexa_emit_intrinsic_1527(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Mode, uint32_t Selector, llvm::Value *Sample)
{
    if (ResultType == nullptr)
        return nullptr;
    const uint64_t Control = (uint64_t(Selector) << 16 | Mode) & 0xFFFFFFFFu;
    llvm::Function *Declaration = intrinsic::getDeclaration(&M, 1527, {ResultType});
    return callFitting(Builder, Declaration, {Builder.getInt64(Control), Sample});
}

llvm::CallInst *vexa_emit_intrinsic_1528(llvm::IRBuilderBase &Builder, llvm::Module &M, llvm::Type *ResultType,
                                         uint32_t Selector)
{
    if (ResultType == nullptr)
        return nullptr;
    llvm::Function *Declaration = intrinsic::getDeclaration(&M, 1528, {ResultType});
    return callFitting(Builder, Declaration, {Builder.getInt64(uint64_t(Selector) << 16 & 0xFFFFFFFFu)});
}

} // namespace vexa
