// Stand-in for the memory-operation metadata copy until the pass that owns
// it lands: it copies what the legaliser relies on, LLVM's alias-analysis
// nodes and the invariant-load node.

#include "compiler/backend/passes/vexa_passes_memop_metadata.h"

#include <llvm/IR/Instruction.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Metadata.h>

namespace vexa {

void vexa_copy_memop_metadata(llvm::Instruction *New, const llvm::Instruction *Old)
{
    if (New == nullptr || Old == nullptr)
        return;
    New->setAAMetadata(Old->getAAMetadata());
    if (llvm::MDNode *Invariant = Old->getMetadata(llvm::LLVMContext::MD_invariant_load))
        New->setMetadata(llvm::LLVMContext::MD_invariant_load, Invariant);
}

} // namespace vexa
