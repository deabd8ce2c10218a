/*
 * Applies the maxnum and minnum calls that read a PHI node to the PHI's incoming values, one call
 * at a time. qualifies() admits PHIs with at most one entry that is not constant, isChainCall()
 * follows the chain link by link, and cloneFor() supplies the copy that is either folded or left
 * at the end of the predecessor. Once a call has been applied to each entry, the PHI takes its
 * place, so the following link reads the PHI in turn. DL and TLI are set at the start of a run and
 * serve the folding.
 */
#include "compiler/backend/passes/prepare/vexa_passes_codegen_prepare.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/ConstantFolding.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

namespace vexa {

namespace {

// A clamp call of the chain: its other operands are constant data or
// functions, and it is read once.
bool isChainCall(const Instruction *I, const Value *From)
{
    const auto *Call = dyn_cast_or_null<IntrinsicInst>(I);
    if (Call == nullptr || !Call->hasOneUse())
        return false;
    Intrinsic::ID Id = Call->getIntrinsicID();
    if (Id != Intrinsic::maxnum && Id != Intrinsic::minnum)
        return false;
    // operands() includes the callee, hence the Function case. The rest must be constant data
    // because the call is cloned into predecessor blocks, where a computed operand might not be
    // available.
    for (const Use &Op : Call->operands())
        if (Op.get() != From && !isa<ConstantData>(Op.get()) && !isa<Function>(Op.get()))
            return false;
    return true;
}

// Entries [2.0, A] and [x, B] give Computed = 1 and pass; [x, A] and [y, B] give 2 and fail, since
// the chain would then be duplicated.
bool qualifies(const PHINode &Phi)
{
    unsigned Computed = 0;
    for (unsigned K = 0; K < Phi.getNumIncomingValues(); ++K) {
        if (Phi.getIncomingBlock(K) == Phi.getParent())
            return false;
        if (!isa<ConstantData>(Phi.getIncomingValue(K)))
            ++Computed;
    }
    return Computed <= 1;
}

// A clone of Call reading V where it read Phi.
Instruction *cloneFor(Instruction *Call, PHINode *Phi, Value *V)
{
    Instruction *Clone = Call->clone();
    Clone->replaceUsesOfWith(Phi, V);
    return Clone;
}

} // namespace

char VexaCodeGenPrepare::ID = 0;

VexaCodeGenPrepare::VexaCodeGenPrepare() : FunctionPass(ID) {}

StringRef VexaCodeGenPrepare::getPassName() const
{
    return "VexaCodeGenPrepare";
}

void VexaCodeGenPrepare::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetLibraryInfoWrapperPass>();
    // Calls are added and removed inside blocks, while branches stay as they are.
    AU.setPreservesCFG();
}

bool VexaCodeGenPrepare::runOnFunction(Function &F)
{
    DL = &F.getParent()->getDataLayout();
    TLI = &getAnalysis<TargetLibraryInfoWrapperPass>().getTLI(F);
    bool Changed = false;
    for (BasicBlock &Block : F) {
        for (PHINode &Phi : Block.phis()) {
            if (!qualifies(Phi) || !Phi.hasOneUse())
                continue;
            SmallVector<Instruction *, 2> Chain;
            Value *From = &Phi;
            auto *Next = dyn_cast<Instruction>(*Phi.user_begin());
            while (isChainCall(Next, From)) {
                Chain.push_back(Next);
                From = Next;
                Next = dyn_cast<Instruction>(*Next->user_begin());
            }
            if (Chain.empty())
                continue;

            // Order matters: with entries 2.0 and x and the chain maxnum(phi, 0.0), minnum(..,
            // 1.0), the constant entry goes from 2.0 to 2.0 to 1.0, while x gets both calls ahead
            // of its block's terminator.
            for (Instruction *Call : Chain) {
                for (unsigned K = 0; K < Phi.getNumIncomingValues(); ++K) {
                    BasicBlock *Pred = Phi.getIncomingBlock(K);
                    int Earlier = -1;
                    // A switch can enter the block several times from one predecessor, and PHI
                    // entries for the same block must agree. A second clone would be a different
                    // value and make the PHI invalid.
                    for (unsigned J = 0; J < K && Earlier < 0; ++J)
                        if (Phi.getIncomingBlock(J) == Pred)
                            Earlier = static_cast<int>(J);
                    if (Earlier >= 0) {
                        Phi.setIncomingValue(K, Phi.getIncomingValue(static_cast<unsigned>(Earlier)));
                        continue;
                    }
                    Value *V = Phi.getIncomingValue(K);
                    if (isa<ConstantData>(V)) {
                        // Folded in place, where the call's context holds.
                        Instruction *Clone = cloneFor(Call, &Phi, V);
                        Clone->insertBefore(Call);
                        Constant *Folded = ConstantFoldInstruction(Clone, *DL, TLI);
                        Clone->eraseFromParent();
                        // A constant that does not fold falls through and is cloned into the
                        // predecessor like a computed value.
                        if (Folded != nullptr) {
                            Phi.setIncomingValue(K, Folded);
                            continue;
                        }
                    }
                    Instruction *Clone = cloneFor(Call, &Phi, V);
                    Clone->insertBefore(Pred->getTerminator());
                    Phi.setIncomingValue(K, Clone);
                }
                // The next link now has the PHI as its operand, which is what cloneFor() looks for
                // when it substitutes V.
                Call->replaceAllUsesWith(&Phi);
                Call->eraseFromParent();
            }
            Changed = true;
        }
    }
    return Changed;
}

FunctionPass *createVexaCodeGenPreparePass()
{
    return new VexaCodeGenPrepare();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaCodeGenPrepare> VexaCodeGenPrepareRegistration("VexaCodeGenPrepare", "", false, false);

} // namespace

} // namespace vexa
