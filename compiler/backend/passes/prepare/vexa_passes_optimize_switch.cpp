/*
 * Replaces a switch whose condition is divergent by a chain of compares and selects that picks a
 * block address, followed by an indirect branch to it. Such switches are collected first, then
 * rewritten while the old instruction still stands behind the new branch, and only afterwards
 * erased. Edges to blocks that end in unreachable are dropped on the way and finally deleted from
 * the dominator and post-dominator trees, where these are available.
 */
#include "compiler/backend/passes/prepare/vexa_passes_optimize_switch.h"

#include <llvm/ADT/SmallSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/LegacyDivergenceAnalysis.h>
#include <llvm/Analysis/PostDominators.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <utility>

using namespace llvm;

namespace vexa {

namespace {

enum : unsigned { BlockAddressSpace = 8 };

using Edge = std::pair<BasicBlock *, BasicBlock *>;

// Only the first entry of a list can have a null Value, so the compares built for the later
// entries always have a constant.
struct Target {
    BasicBlock *Destination;
    ConstantInt *Value; // null for the default destination
};

bool endsInUnreachable(const BasicBlock *Block)
{
    return isa_and_nonnull<UnreachableInst>(Block->getTerminator());
}

// The cast gives all addresses one pointer type, which the two sides of a select must share.
Constant *vexaOptimizeSwitchpAddress(BasicBlock *Block)
{
    auto *Type = PointerType::get(IntegerType::getInt32Ty(Block->getContext()), BlockAddressSpace);
    return ConstantExpr::getPointerBitCastOrAddrSpaceCast(BlockAddress::get(Block), Type);
}

// Rewrites Switch before it (it is erased later) and records the dropped
// edges; false, with nothing changed, when every destination ends in
// unreachable.
bool vexaOptimizeSwitchpRewrite(SwitchInst &Switch, SmallSet<Edge, 4> &Removed)
{
    BasicBlock *Source = Switch.getParent();
    SmallVector<Target, 5> Targets;
    SmallVector<BasicBlock *, 4> Dropped; // once per dropped edge position
    if (endsInUnreachable(Switch.getDefaultDest()))
        Dropped.push_back(Switch.getDefaultDest());
    else
        Targets.push_back({Switch.getDefaultDest(), nullptr});
    for (auto &Case : Switch.cases()) {
        if (endsInUnreachable(Case.getCaseSuccessor()))
            Dropped.push_back(Case.getCaseSuccessor());
        else
            Targets.push_back({Case.getCaseSuccessor(), Case.getCaseValue()});
    }
    if (Targets.empty())
        return false;

    IRBuilder<> Builder(&Switch);
    // The first target is the fallback and is never compared. With the default dropped, case 0 to
    // A and case 1 to B give select(c == 1, B, A); values other than 0 and 1 would have run into
    // unreachable.
    Value *Address = vexaOptimizeSwitchpAddress(Targets.front().Destination);
    for (const Target &Entry : ArrayRef<Target>(Targets).drop_front()) {
        Value *Equal = Builder.CreateICmpEQ(Switch.getCondition(), Entry.Value);
        Address = Builder.CreateSelect(Equal, vexaOptimizeSwitchpAddress(Entry.Destination), Address);
    }
    IndirectBrInst *Branch = Builder.CreateIndirectBr(Address, Switch.getNumCases());
    // Repeats are added too: if cases 1 and 2 both lead to B, B is listed twice, matching the two
    // entries its PHI nodes hold for this block.
    for (const Target &Entry : Targets)
        Branch->addDestination(Entry.Destination);

    // The PHI nodes of a dropped destination were built for one entry per
    // edge position; each dropped position takes its entry with it.
    for (BasicBlock *Destination : Dropped) {
        Destination->removePredecessor(Source);
        Removed.insert({Source, Destination});
    }
    return true;
}

} // namespace

char VexaOptimizeSwitch::ID = 0;

VexaOptimizeSwitch::VexaOptimizeSwitch() : FunctionPass(ID)
{
    initializeLegacyDivergenceAnalysisPass(*PassRegistry::getPassRegistry());
}

void VexaOptimizeSwitch::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<LegacyDivergenceAnalysis>();
    AU.addPreserved<DominatorTreeWrapperPass>();
    AU.addPreserved<PostDominatorTreeWrapperPass>();
}

bool VexaOptimizeSwitch::runOnFunction(Function &F)
{
    LegacyDivergenceAnalysis &Divergence = getAnalysis<LegacyDivergenceAnalysis>();
    // Chosen over the unchanged function: a rewrite edits PHI nodes of
    // other blocks.
    SmallVector<SwitchInst *, 4> Divergent;
    for (BasicBlock &Block : F)
        for (Instruction &I : Block)
            if (auto *Switch = dyn_cast<SwitchInst>(&I))
                if (Divergence.isDivergent(Switch->getCondition()))
                    Divergent.push_back(Switch);

    SmallSet<Edge, 4> Removed;
    SmallVector<SwitchInst *, 4> Rewritten;
    for (SwitchInst *Switch : Divergent)
        if (vexaOptimizeSwitchpRewrite(*Switch, Removed))
            Rewritten.push_back(Switch);

    // Keeps code generation from turning the switches left in place into jump tables; added even
    // when none was rewritten.
    F.addFnAttr("no-jump-tables", "true");

    for (SwitchInst *Switch : Rewritten)
        Switch->eraseFromParent();

    // The trees expect a deleted edge to be gone from the CFG already, so this follows the
    // erasing. All positions leading to one block are kept or dropped together, so a recorded edge
    // has no surviving twin, and the set names it once.
    if (auto *DT = getAnalysisIfAvailable<DominatorTreeWrapperPass>())
        for (const Edge &Dropped : Removed)
            DT->getDomTree().deleteEdge(Dropped.first, Dropped.second);
    if (auto *PDT = getAnalysisIfAvailable<PostDominatorTreeWrapperPass>())
        for (const Edge &Dropped : Removed)
            PDT->getPostDomTree().deleteEdge(Dropped.first, Dropped.second);
    return !Rewritten.empty();
}

FunctionPass *createVexaOptimizeSwitchPass()
{
    return new VexaOptimizeSwitch();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaOptimizeSwitch> VexaOptimizeSwitchRegistration("VexaOptimizeSwitch", "", false, false);

} // namespace

} // namespace vexa
