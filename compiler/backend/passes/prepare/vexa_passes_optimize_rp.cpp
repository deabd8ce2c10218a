#include "compiler/backend/passes/prepare/vexa_passes_optimize_rp.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/CFG.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/PassRegistry.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>
#include <llvm/Transforms/Utils/Local.h>

#include <utility>

using namespace llvm;

namespace vexa {

namespace {

struct Candidate {
    BasicBlock *Destination;
    BasicBlock *EdgePhiBlock; // may be null
    Instruction *Read;
};

// The first successor position of Source's terminator that leads to Target,
// or -1.
int vexaOptimizeRPpSuccessorIndex(BasicBlock *Source, BasicBlock *Target)
{
    Instruction *Terminator = Source->getTerminator();
    for (unsigned I = 0, N = Terminator->getNumSuccessors(); I < N; ++I)
        if (Terminator->getSuccessor(I) == Target)
            return static_cast<int>(I);
    return -1;
}

// The blocks the read's uses need it in, and the block of PHI nodes it
// feeds along the edge from its own block; false when it cannot move (edge
// uses into two blocks, a use the dominator tree does not reach).
bool vexaOptimizeRPpUseBlocks(Instruction &I, const DominatorTree &DT, SmallVectorImpl<BasicBlock *> &Blocks,
                              BasicBlock *&EdgePhiBlock)
{
    BasicBlock *Home = I.getParent();
    EdgePhiBlock = nullptr;
    for (Use &U : I.uses()) {
        auto *User = dyn_cast<Instruction>(U.getUser());
        if (User == nullptr)
            continue;
        auto *Phi = dyn_cast<PHINode>(User);
        if (Phi == nullptr) {
            Blocks.push_back(User->getParent());
            continue;
        }
        for (unsigned K = 0, N = Phi->getNumIncomingValues(); K < N; ++K) {
            if (Phi->getIncomingValue(K) != &I)
                continue;
            BasicBlock *Incoming = Phi->getIncomingBlock(K);
            if (Incoming != Home) {
                Blocks.push_back(Incoming);
                continue;
            }
            if (EdgePhiBlock != nullptr && EdgePhiBlock != Phi->getParent())
                return false;
            EdgePhiBlock = Phi->getParent();
        }
    }
    // A use the dominator tree does not hold would keep the read alive
    // where it stands after its copy took the other uses.
    for (BasicBlock *Block : Blocks)
        if (!DT.isReachableFromEntry(Block))
            return false;
    return true;
}

bool vexaOptimizeRPpWritesMemory(SmallDenseMap<BasicBlock *, bool, 4> &Cache, BasicBlock *Block)
{
    auto Found = Cache.find(Block);
    if (Found != Cache.end())
        return Found->second;
    bool Writes = false;
    for (Instruction &I : *Block)
        if (I.mayWriteToMemory()) {
            Writes = true;
            break;
        }
    Cache[Block] = Writes;
    return Writes;
}

// No memory write can come between the read in its block and Destination,
// and Destination (and the edge PHI block) lie on no cycle that avoids the
// read's block.
bool vexaOptimizeRPpLegal(SmallDenseMap<BasicBlock *, bool, 4> &Cache, Instruction &I, BasicBlock *Destination,
                          BasicBlock *EdgePhiBlock)
{
    BasicBlock *Home = I.getParent();
    // Home and every block from which Destination is reached without
    // passing Home.
    SmallPtrSet<BasicBlock *, 16> Between;
    Between.insert(Home);
    SmallVector<BasicBlock *, 16> Work{Destination};
    while (!Work.empty()) {
        BasicBlock *Block = Work.pop_back_val();
        for (BasicBlock *Predecessor : predecessors(Block))
            if (Between.insert(Predecessor).second)
                Work.push_back(Predecessor);
    }
    if (Between.count(Destination) != 0)
        return false;
    if (EdgePhiBlock != nullptr && Between.count(EdgePhiBlock) != 0)
        return false;
    for (BasicBlock *Block : Between)
        if (vexaOptimizeRPpWritesMemory(Cache, Block))
            return false;
    for (auto It = Home->rbegin(); &*It != &I; ++It)
        if (It->mayWriteToMemory())
            return false;
    return true;
}

} // namespace

char VexaOptimizeRP::ID = 0;

VexaOptimizeRP::VexaOptimizeRP() : FunctionPass(ID) {}

void VexaOptimizeRP::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<DominatorTreeWrapperPass>();
    AU.addPreserved<DominatorTreeWrapperPass>();
}

bool VexaOptimizeRP::runOnFunction(Function &F)
{
    BlockWritesMemory.clear();
    DominatorTree &DT = getAnalysis<DominatorTreeWrapperPass>().getDomTree();

    SmallVector<Candidate, 8> Candidates;
    for (BasicBlock &Block : F) {
        if (!DT.isReachableFromEntry(&Block))
            continue;
        for (Instruction &I : Block) {
            // A terminator or an exception pad cannot stand anywhere else.
            if (!I.mayReadFromMemory() || I.isTerminator() || I.isEHPad())
                continue;
            SmallVector<BasicBlock *, 8> Blocks;
            BasicBlock *EdgePhiBlock = nullptr;
            if (!vexaOptimizeRPpUseBlocks(I, DT, Blocks, EdgePhiBlock) || Blocks.empty())
                continue;
            BasicBlock *Destination = nullptr;
            for (BasicBlock *Use : Blocks)
                Destination = Destination == nullptr ? Use : DT.findNearestCommonDominator(Destination, Use);
            if (Destination == nullptr || Destination == &Block ||
                vexaOptimizeRPpSuccessorIndex(&Block, Destination) >= 0)
                continue;
            // The read moves onto its edge only into a block split there.
            if (EdgePhiBlock != nullptr &&
                !isCriticalEdge(Block.getTerminator(), vexaOptimizeRPpSuccessorIndex(&Block, EdgePhiBlock), true))
                continue;
            if (vexaOptimizeRPpLegal(BlockWritesMemory, I, Destination, EdgePhiBlock))
                Candidates.push_back({Destination, EdgePhiBlock, &I});
        }
    }
    if (Candidates.empty())
        return false;

    DenseMap<std::pair<BasicBlock *, BasicBlock *>, BasicBlock *> EdgeBlocks;
    for (const Candidate &C : Candidates) {
        Instruction *I = C.Read;
        BasicBlock *Home = I->getParent();
        BasicBlock *D = C.Destination;
        Instruction *Copy = I->clone();
        Copy->insertBefore(D->getFirstNonPHIOrDbgOrLifetime());
        I->replaceUsesWithIf(Copy, [D](Use &U) { return cast<Instruction>(U.getUser())->getParent() == D; });
        replaceDominatedUsesWith(I, Copy, DT, D);
        SmallVector<std::pair<PHINode *, unsigned>, 4> Positions;
        for (User *U : I->users())
            if (auto *Phi = dyn_cast<PHINode>(U))
                for (unsigned K = 0, N = Phi->getNumIncomingValues(); K < N; ++K)
                    if (Phi->getIncomingValue(K) == I && DT.dominates(D, Phi->getIncomingBlock(K)))
                        Positions.push_back({Phi, K});
        for (const auto &Position : Positions)
            Position.first->setIncomingValue(Position.second, Copy);

        if (C.EdgePhiBlock == nullptr) {
            // Every use was dominated by D; one left over would mean the
            // read must stay, which is still sound.
            if (I->use_empty())
                I->eraseFromParent();
            continue;
        }
        BasicBlock *&Split = EdgeBlocks[{Home, C.EdgePhiBlock}];
        if (Split == nullptr) {
            int Index = vexaOptimizeRPpSuccessorIndex(Home, C.EdgePhiBlock);
            if (Index >= 0)
                Split = SplitCriticalEdge(Home->getTerminator(), static_cast<unsigned>(Index),
                                          CriticalEdgeSplittingOptions(&DT).setMergeIdenticalEdges());
        }
        // Without a block on the edge the read keeps feeding the PHI nodes
        // from where it stands.
        if (Split != nullptr)
            I->moveBefore(Split->getFirstNonPHIOrDbgOrLifetime());
    }
    return true;
}

FunctionPass *createVexaOptimizeRPPass()
{
    return new VexaOptimizeRP();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaOptimizeRP> VexaOptimizeRPRegistration("VexaOptimizeRP", "", false, false);

} // namespace

} // namespace vexa
