#include "compiler/backend/passes/prepare/vexa_passes_expand_lib_calls.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/PassRegistry.h>
#include <llvm/Transforms/Utils/LowerMemIntrinsics.h>

using namespace llvm;

namespace vexa {

namespace {

// LLVM 14's memmove loop compares the two pointers, which is not IR when
// they are in different address spaces. Such spaces are different memories
// on this target, so the ranges cannot overlap and a forward copy is right.
void expandMemMove(MemMoveInst &Move, const TargetTransformInfo &TTI)
{
    if (Move.getSourceAddressSpace() == Move.getDestAddressSpace()) {
        expandMemMoveAsLoop(&Move);
        return;
    }
    createMemCpyLoopUnknownSize(&Move, Move.getRawSource(), Move.getRawDest(), Move.getLength(),
                                Move.getSourceAlign().valueOrOne(), Move.getDestAlign().valueOrOne(), Move.isVolatile(),
                                Move.isVolatile(), TTI);
}

} // namespace

char VexaExpandLibCalls::ID = 0;

VexaExpandLibCalls::VexaExpandLibCalls() : ModulePass(ID) {}

StringRef VexaExpandLibCalls::getPassName() const
{
    return "Vexa Expand Library Calls";
}

void VexaExpandLibCalls::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetTransformInfoWrapperPass>();
}

bool VexaExpandLibCalls::runOnModule(Module &M)
{
    bool Changed = false;
    for (Function &Declaration : M) {
        Intrinsic::ID Id = Declaration.getIntrinsicID();
        if (Id != Intrinsic::memcpy && Id != Intrinsic::memmove && Id != Intrinsic::memset)
            continue;
        // The memcpy lowering asks for its loop type of the declaration's
        // target information, not of the calling function's.
        const TargetTransformInfo &TTI = getAnalysis<TargetTransformInfoWrapperPass>().getTTI(Declaration);
        // Early increment: the call goes, and its use with it.
        for (User *U : make_early_inc_range(Declaration.users())) {
            auto *Call = dyn_cast<MemIntrinsic>(U);
            if (Call == nullptr || Call->getCalledFunction() != &Declaration)
                continue;
            if (auto *Copy = dyn_cast<MemCpyInst>(Call))
                expandMemCpyAsLoop(Copy, TTI);
            else if (auto *Move = dyn_cast<MemMoveInst>(Call))
                expandMemMove(*Move, TTI);
            else
                expandMemSetAsLoop(cast<MemSetInst>(Call));
            Call->eraseFromParent();
            Changed = true;
        }
    }
    return Changed;
}

ModulePass *createVexaExpandLibCallsPass()
{
    return new VexaExpandLibCalls();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaExpandLibCalls> VexaExpandLibCallsRegistration("vexa-expand-lib-calls", "", false, false);

} // namespace

} // namespace vexa
