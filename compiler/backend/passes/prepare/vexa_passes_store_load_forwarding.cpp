#include "compiler/backend/passes/prepare/vexa_passes_store_load_forwarding.h"

#include "compiler/backend/passes/support/vexa_passes_options.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/MemoryDependenceAnalysis.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

namespace vexa {

namespace {

// Whether Store writes back the value its stored load read from the same
// location, with nothing touching the location in between.
bool writesBackLoad(StoreInst &Store, MemoryDependenceResults &MD, AAResults &AA)
{
    auto *Load = dyn_cast<LoadInst>(Store.getValueOperand());
    if (Load == nullptr)
        return false;
    // One byte at each pointer, no alias metadata.
    if (!AA.isMustAlias(Store.getPointerOperand(), Load->getPointerOperand()))
        return false;
    // Something in the store's own block (or the start of the function)
    // comes between: the store depends on it, not on paths into the block.
    if (!MD.getDependency(&Store).isNonLocal())
        return false;
    SmallVector<NonLocalDepResult, 16> Dependencies;
    MD.getNonLocalPointerDependency(&Store, Dependencies);
    // Every path into the block must reach the load itself first; a
    // non-local, unanalysable or outside-the-function answer has no
    // instruction and fails.
    return all_of(Dependencies, [Load](const NonLocalDepResult &Entry) { return Entry.getResult().getInst() == Load; });
}

} // namespace

char VexaStoreLoadForwarding::ID = 0;

VexaStoreLoadForwarding::VexaStoreLoadForwarding() : FunctionPass(ID)
{
    // A pass manager schedules only registered analyses.
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeMemoryDependenceWrapperPassPass(Registry);
    initializeAAResultsWrapperPassPass(Registry);
}

StringRef VexaStoreLoadForwarding::getPassName() const
{
    return "Vexa Store Load Forwarding";
}

void VexaStoreLoadForwarding::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesCFG();
    AU.addRequired<MemoryDependenceWrapperPass>();
    AU.addRequired<AAResultsWrapperPass>();
}

bool VexaStoreLoadForwarding::runOnFunction(Function &F)
{
    if (!vexa_backend_options().StoreLoadOpt.get())
        return false;
    MemoryDependenceResults &MD = getAnalysis<MemoryDependenceWrapperPass>().getMemDep();
    AAResults &AA = getAnalysis<AAResultsWrapperPass>().getAAResults();
    // Early increment: the current store may go.
    for (Instruction &I : make_early_inc_range(instructions(F))) {
        auto *Store = dyn_cast<StoreInst>(&I);
        if (Store == nullptr || !writesBackLoad(*Store, MD, AA))
            continue;
        MD.removeInstruction(Store);
        Store->eraseFromParent();
    }
    return true;
}

FunctionPass *createVexaStoreLoadForwardingPass()
{
    return new VexaStoreLoadForwarding();
}

namespace {

RegisterPass<VexaStoreLoadForwarding> VexaStoreLoadForwardingRegistration("VexaStoreLoadForwarding", "", false, false);

} // namespace

} // namespace vexa
