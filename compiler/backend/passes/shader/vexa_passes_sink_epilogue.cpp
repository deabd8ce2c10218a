#include "compiler/backend/passes/shader/vexa_passes_sink_epilogue.h"

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Module.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

namespace vexa {

namespace {

// Calls of Declaration go right before their block's terminator, in use
// order, each after those already moved there.
void sinkCallsOf(Function &Declaration)
{
    for (Use &U : Declaration.uses()) {
        // Only a call of the declaration is a position write; any other
        // use (the function's address taken) stays where it is.
        auto *Call = dyn_cast<CallBase>(U.getUser());
        if (Call == nullptr || !Call->isCallee(&U))
            continue;
        Instruction *Terminator = Call->getParent()->getTerminator();
        if (Terminator == nullptr || Terminator == Call || Call->getNextNode() == Terminator)
            continue;
        Call->moveBefore(Terminator);
    }
}

} // namespace

char VexaSinkEpilogue::ID = 0;

VexaSinkEpilogue::VexaSinkEpilogue() : ModulePass(ID) {}

StringRef VexaSinkEpilogue::getPassName() const
{
    return "Vexa Sink Epilogue";
}

bool VexaSinkEpilogue::runOnModule(Module &M)
{
    static const intrinsic::ID Sunk[] = {intrinsic::drovane_viewport_transform,
                                         intrinsic::drovane_viewport_transform_position};
    bool Changed = false;
    for (intrinsic::ID Id : Sunk)
        for (Function &F : M) {
            // LLVM's own intrinsic ID is 0 for every Drovane intrinsic.
            if (intrinsic::lookupIntrinsicID(F.getName()) != Id || F.use_empty())
                continue;
            sinkCallsOf(F);
            Changed = true;
        }
    return Changed;
}

ModulePass *createVexaSinkEpiloguePass()
{
    return new VexaSinkEpilogue();
}

namespace {

RegisterPass<VexaSinkEpilogue> VexaSinkEpilogueRegistration("vexa-sink-epilogue", "", false, false);

} // namespace

} // namespace vexa
