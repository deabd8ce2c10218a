#include "compiler/backend/passes/prepare/vexa_passes_increase_alignment.h"

#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <algorithm>

using namespace llvm;

namespace vexa {

namespace {

// The largest alignment the rest of the back end accepts; LLVM itself would
// go to 2^32.
constexpr unsigned MaxAlignmentLog2 = 29;

bool raiseAlignment(Instruction &I, Value *Pointer, Align Current, ScalarEvolution &SE)
{
    if (Pointer->getType()->getScalarType()->getPointerAddressSpace() != 0)
        return false;
    // Every load and store carries an alignment here: one written without
    // it was given the ABI alignment of its type when it was made.
    unsigned Zeros = std::min(SE.GetMinTrailingZeros(SE.getSCEV(Pointer)), MaxAlignmentLog2);
    Align Provable(uint64_t(1) << Zeros);
    if (Current >= Provable)
        return false;
    if (auto *Load = dyn_cast<LoadInst>(&I))
        Load->setAlignment(Provable);
    else
        cast<StoreInst>(I).setAlignment(Provable);
    return true;
}

} // namespace

char VexaIncreaseAlignment::ID = 0;

VexaIncreaseAlignment::VexaIncreaseAlignment() : FunctionPass(ID)
{
    // The pass manager schedules the required analysis by its registration.
    initializeScalarEvolutionWrapperPassPass(*PassRegistry::getPassRegistry());
}

void VexaIncreaseAlignment::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesCFG();
    AU.addRequired<ScalarEvolutionWrapperPass>();
}

bool VexaIncreaseAlignment::runOnFunction(Function &F)
{
    ScalarEvolution &SE = getAnalysis<ScalarEvolutionWrapperPass>().getSE();
    bool Changed = false;
    for (BasicBlock &Block : F)
        for (Instruction &I : Block) {
            if (auto *Load = dyn_cast<LoadInst>(&I))
                Changed |= raiseAlignment(I, Load->getPointerOperand(), Load->getAlign(), SE);
            else if (auto *Store = dyn_cast<StoreInst>(&I))
                Changed |= raiseAlignment(I, Store->getPointerOperand(), Store->getAlign(), SE);
        }
    // Reported so that the analyses that saw the old alignments are dropped:
    // this pass manager keeps every analysis after a pass that changed
    // nothing.
    return Changed;
}

FunctionPass *createVexaIncreaseAlignmentPass()
{
    return new VexaIncreaseAlignment();
}

namespace {

RegisterPass<VexaIncreaseAlignment> VexaIncreaseAlignmentRegistration("VexaIncreaseAlignment", "", false, false);

} // namespace

} // namespace vexa
