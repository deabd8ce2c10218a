/*
 * Runs a pass under a legacy pass manager between two probes of the dominator and post-dominator
 * trees. The first probe has no output and exists only to require the trees, so they are built
 * before the pass. The second reads the trees the manager hands it afterwards, kept if the pass
 * preserves them and recomputed if not, and writes its findings into the result that is returned.
 */
#include "tests/compiler/backend/passes/passes_trees.h"

#include <llvm/Analysis/PostDominators.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>

#include <gtest/gtest.h>

using namespace llvm;

namespace {

struct TreeProbe : public FunctionPass {
    static char ID;
    PassesTrees *Out;
    explicit TreeProbe(PassesTrees *Out) : FunctionPass(ID), Out(Out)
    {
        initializeDominatorTreeWrapperPassPass(*PassRegistry::getPassRegistry());
        initializePostDominatorTreeWrapperPassPass(*PassRegistry::getPassRegistry());
    }
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.addRequired<DominatorTreeWrapperPass>();
        AU.addRequired<PostDominatorTreeWrapperPass>();
        // The probe must not invalidate the trees it is there to observe.
        AU.setPreservesAll();
    }
    bool runOnFunction(Function &F) override
    {
        if (Out == nullptr)
            return false;
        DominatorTree &DT = getAnalysis<DominatorTreeWrapperPass>().getDomTree();
        PostDominatorTree &PDT = getAnalysis<PostDominatorTreeWrapperPass>().getPostDomTree();
        Out->DominatorsVerify = DT.verify(DominatorTree::VerificationLevel::Full);
        Out->PostDominatorsVerify = PDT.verify(PostDominatorTree::VerificationLevel::Full);
        // Each function overwrites the fields, so after several bodies they describe the last one
        // run.
        Out->Unreachable.clear();
        for (BasicBlock &Block : F)
            if (DT.getNode(&Block) == nullptr)
                Out->Unreachable += (Out->Unreachable.empty() ? "" : " ") + Block.getName().str();
        return false;
    }
};
char TreeProbe::ID = 0;

} // namespace

PassesTrees runWithTrees(Module &M, Pass *P, PassesTestTargetMachine *TM)
{
    PassesTrees Trees;
    legacy::PassManager PM;
    PM.add(new TargetLibraryInfoWrapperPass(Triple(M.getTargetTriple())));
    PM.add(createTargetTransformInfoWrapperPass(TM ? TM->getTargetIRAnalysis() : TargetIRAnalysis()));
    if (TM != nullptr)
        PM.add(TM->createPassConfig(PM));
    // Must come before P: without it the trees would first be built after the pass.
    PM.add(new TreeProbe(nullptr));
    PM.add(P);
    PM.add(new TreeProbe(&Trees));
    Trees.Changed = PM.run(M);
    return Trees;
}
