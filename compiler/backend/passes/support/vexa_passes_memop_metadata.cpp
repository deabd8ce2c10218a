// The memory metadata a replacement instruction takes over, shared by every
// pass that rewrites a load or store.

#include "compiler/backend/passes/support/vexa_passes_memop_metadata.h"

#include <llvm/IR/Instruction.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Metadata.h>

namespace vexa {

void vexa_copy_memop_metadata(llvm::Instruction *New, const llvm::Instruction *Old)
{
    if (New == nullptr || Old == nullptr)
        return;
    // Exactly the three alias nodes: an absent one clears New's, and LLVM
    // 14's fourth node (tbaa.struct) is not taken over.
    llvm::AAMDNodes From = Old->getAAMetadata();
    New->setAAMetadata(llvm::AAMDNodes(From.TBAA, nullptr, From.Scope, From.NoAlias));
    if (!Old->hasMetadata())
        return;
    if (llvm::MDNode *Invariant = Old->getMetadata(llvm::LLVMContext::MD_invariant_load))
        New->setMetadata(llvm::LLVMContext::MD_invariant_load, Invariant);
}

} // namespace vexa
