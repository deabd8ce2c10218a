// Inline samplers of a per-kernel module become sampler symbols with their
// constant bits as initial value.

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <string>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_samplers.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace vi = vexa::intrinsic;

// Replaces each sampler initializer call of a function with a handle read from a new sampler
// symbol that carries the call's constant bits. The symbol is described by the return type
// declared in the source module, while the handle has the type used in the module being lowered.
// The counter is shared by the caller across functions to keep names distinct.
uint32_t lower_sampler_initializers(llvm::Function &F, llvm::Module &source_module, interface_allocator &allocator,
                                    uint32_t &counter)
{
    // Calls are collected first because erasing them during the walk would invalidate the
    // instruction iterators.
    llvm::SmallVector<llvm::CallInst *, 4> calls;
    for (llvm::BasicBlock &block : F)
        for (llvm::Instruction &instruction : block)
            if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
                if (const llvm::Function *callee = call->getCalledFunction())
                    if (callee->getName() == sampler_initializer_name)
                        calls.push_back(call);
    if (calls.empty())
        return CLCC_STATUS_SUCCESS;

    llvm::Module &module = *F.getParent();
    llvm::LLVMContext &context = module.getContext();
    // The sampler type before remapping is what the runtime is told of.
    const llvm::Function *declared = source_module.getFunction(sampler_initializer_name);
    if (declared == nullptr)
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    llvm::Type *described = declared->getReturnType();
    llvm::Function *handle_read = vi::getDeclaration(&module, vi::drovane_get_sampler_index);
    uint32_t status = CLCC_STATUS_SUCCESS;
    for (llvm::CallInst *call : calls) {
        auto *bits = call->arg_size() != 0 ? llvm::dyn_cast<llvm::Constant>(call->getArgOperand(0)) : nullptr;
        // The front end passes constant bits only; a call it did not write
        // stays as it is and fails the lowering.
        if (bits == nullptr || call->getType() != handle_read->getReturnType()) {
            // The loop goes on after a rejected call, so the remaining calls are still converted
            // and the failure is reported at the end.
            status = CLCC_STATUS_OUT_OF_HOST_MEMORY;
            continue;
        }
        // A counter of 3 gives "__sampler3" and leaves 4 for the next call; rejected calls use up
        // no number.
        const std::string name = "__sampler" + std::to_string(counter);
        counter++;
        llvm::IRBuilder<> builder(call);
        module.getOrInsertNamedMetadata("opencl.samplers");
        const symbol_initial_value initial = {true, bits};
        llvm::MDNode *symbol = make_parameter_symbol(name.data(), name.size(), described, source_module.getDataLayout(),
                                                     &initial, allocator, module);
        if (symbol == nullptr)
            return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        // The builder stands at the old call, so the handle is defined before every use it takes
        // over.
        llvm::CallInst *handle = builder.CreateCall(handle_read, {llvm::MetadataAsValue::get(context, symbol)});
        call->replaceAllUsesWith(handle);
        call->eraseFromParent();
    }
    return status;
}

} // namespace clcc
