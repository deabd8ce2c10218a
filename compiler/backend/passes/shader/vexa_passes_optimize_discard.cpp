/*
 * Walks a function for discards and flattens each one's or condition in three steps: collect
 * leaves and ors from the root down, emit a call per further leaf, then erase the ors. The walk
 * edits blocks while iterating over them, so new calls go before the discard being visited, where
 * the loop does not meet them again.
 */
#include "compiler/backend/passes/shader/vexa_passes_optimize_discard.h"

#include "compiler/backend/passes/support/vexa_passes_ir_match.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>

using namespace llvm;

namespace vexa {

namespace {

// An or that nothing else reads: it may be taken apart.
BinaryOperator *singleUseOr(Value *V)
{
    // The one use allowed is the reader that led here, so erasing the or later leaves no other
    // user behind.
    auto *I = dyn_cast<BinaryOperator>(V);
    return I != nullptr && I->getNumUses() <= 1 && I->getOpcode() == Instruction::Or ? I : nullptr;
}

} // namespace

bool vexa_split_discard_condition(CallInst *Discard)
{
    if (Discard->arg_size() == 0)
        return false;
    BinaryOperator *Cond = singleUseOr(Discard->getArgOperand(0));
    if (Cond == nullptr)
        return false;
    SmallVector<Value *, 6> Leaves;
    SmallVector<Instruction *, 6> Ors;
    // Only one side is followed, the left if both qualify. For (a | b) | (c | d), Leaves becomes c
    // | d, a, b, and c | d stays whole. The last or adds two leaves, so Leaves[0] and at least one
    // split exist.
    for (BinaryOperator *X = Cond; X != nullptr;) {
        Ors.push_back(X);
        Value *L = X->getOperand(0);
        Value *R = X->getOperand(1);
        if (BinaryOperator *Next = singleUseOr(L)) {
            Leaves.push_back(R);
            X = Next;
        } else if (BinaryOperator *Next = singleUseOr(R)) {
            Leaves.push_back(L);
            X = Next;
        } else {
            Leaves.push_back(L);
            Leaves.push_back(R);
            X = nullptr;
        }
    }
    IRBuilder<> Builder(Discard);
    Discard->setArgOperand(0, Leaves[0]);
    FunctionCallee Declaration(Discard->getFunctionType(), Discard->getCalledOperand());
    const unsigned Kinds[] = {LLVMContext::MD_tbaa, LLVMContext::MD_alias_scope, LLVMContext::MD_noalias};
    for (size_t I = 1; I < Leaves.size(); ++I) {
        CallInst *Split = Builder.CreateCall(Declaration, {Leaves[I]});
        Split->setDebugLoc(Discard->getDebugLoc());
        for (unsigned Kind : Kinds)
            Split->setMetadata(Kind, Discard->getMetadata(Kind));
    }
    // Root first: the discard has already let go of the root, and erasing each or releases the
    // single use of the next.
    for (Instruction *Or : Ors)
        Or->eraseFromParent();
    return true;
}

char VexaOptimizeDiscard::ID = 0;

VexaOptimizeDiscard::VexaOptimizeDiscard() : FunctionPass(ID) {}

void VexaOptimizeDiscard::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesCFG();
    FunctionPass::getAnalysisUsage(AU);
}

bool VexaOptimizeDiscard::runOnFunction(Function &F)
{
    bool Changed = false;
    for (BasicBlock &BB : F)
        for (Instruction &I : BB) {
            // Only direct calls of an intrinsic answer here.
            if (vexa_intrinsic_id(&I) == intrinsic::drovane_discard)
                Changed |= vexa_split_discard_condition(cast<CallInst>(&I));
        }
    return Changed;
}

FunctionPass *createVexaOptimizeDiscardPass()
{
    return new VexaOptimizeDiscard();
}

namespace {

RegisterPass<VexaOptimizeDiscard> VexaOptimizeDiscardRegistration("VexaOptimizeDiscard", "", false, false);

} // namespace

} // namespace vexa
