// Kernel names of device-side enqueue resolved at compile time.

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include "compiler/clcc/transforms/vexa_clcc_dse_names.h"

namespace clcc {

namespace {

constexpr unsigned clccp_constant_space = 2;

// The argument of a call the pass resolves: a constant address space cast.
llvm::ConstantExpr *clccp_named_argument(llvm::CallInst &call)
{
    const auto *callee = llvm::dyn_cast<llvm::Function>(call.getCalledOperand());
    if (callee == nullptr || callee->getName() != dse_kernel_name_function || call.arg_size() == 0)
        return nullptr;
    auto *argument = llvm::dyn_cast<llvm::ConstantExpr>(call.getArgOperand(0));
    return argument != nullptr && argument->getOpcode() == llvm::Instruction::AddrSpaceCast ? argument : nullptr;
}

} // namespace

bool insert_dse_kernel_names(llvm::Module *M)
{
    llvm::LLVMContext &context = M->getContext();
    llvm::Type *index = llvm::Type::getInt32Ty(context);
    llvm::Constant *zero = llvm::ConstantInt::get(index, 0);
    llvm::Constant *const indices[] = {zero, zero};
    llvm::SmallVector<llvm::CallInst *, 4> replaced;
    for (llvm::Function &F : *M)
        for (llvm::BasicBlock &block : F)
            for (llvm::Instruction &instruction : block) {
                auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
                llvm::ConstantExpr *argument = call != nullptr ? clccp_named_argument(*call) : nullptr;
                if (argument == nullptr)
                    continue;
                // A result that is no pointer cannot take the string's
                // address; such a call stays.
                if (!call->getType()->isPointerTy())
                    continue;
                const llvm::Value *function = argument->stripPointerCasts();
                llvm::Constant *text = llvm::ConstantDataArray::getString(context, function->getName(), true);
                auto *global = new llvm::GlobalVariable(*M, text->getType(), true, llvm::GlobalValue::InternalLinkage,
                                                        text, dse_kernel_name_global, nullptr,
                                                        llvm::GlobalValue::NotThreadLocal, clccp_constant_space);
                global->setUnnamedAddr(llvm::GlobalValue::UnnamedAddr::Global);
                llvm::Constant *first = llvm::ConstantExpr::getInBoundsGetElementPtr(text->getType(), global, indices);
                // The library may declare the result in another address
                // space or of another pointer type.
                call->replaceAllUsesWith(llvm::ConstantExpr::getPointerBitCastOrAddrSpaceCast(first, call->getType()));
                replaced.push_back(call);
            }
    for (llvm::CallInst *call : replaced)
        call->eraseFromParent();
    return !replaced.empty();
}

llvm::PreservedAnalyses DSENameInserterPass::run(llvm::Module &M, llvm::ModuleAnalysisManager &)
{
    return insert_dse_kernel_names(&M) ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

} // namespace clcc
