#include "compiler/backend/passes/support/vexa_passes_convergence.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineDominators.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/DebugLoc.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <iterator>

using namespace llvm;

namespace vexa {

namespace {

using FallThroughMap = SmallDenseMap<MachineBasicBlock *, MachineBasicBlock *, 4>;
using Condition = SmallVector<MachineOperand, 4>;

// What analyzeBranch tells about the end of one block; Ok is false when the
// terminators could not be analysed.
struct BranchShape {
    bool Ok = false;
    MachineBasicBlock *True = nullptr;
    MachineBasicBlock *False = nullptr;
    Condition Cond;
};

BranchShape vexapAnalyze(const TargetInstrInfo &TII, MachineBasicBlock &B)
{
    BranchShape S;
    S.Ok = !TII.analyzeBranch(B, S.True, S.False, S.Cond, false);
    return S;
}

bool vexapIsConditionalOnly(const BranchShape &S)
{
    return S.True != nullptr && S.False == nullptr && !S.Cond.empty();
}

MachineBasicBlock *vexapLayoutSuccessor(MachineBasicBlock &B)
{
    auto Next = std::next(B.getIterator());
    return Next == B.getParent()->end() ? nullptr : &*Next;
}

// The blocks that reach their layout successor without a branch. A block
// whose next block is not one of its successors (it ends in code that does
// not return, say) does not fall through, and must not get a branch there.
void vexapRecordFallThroughs(MachineFunction &MF, const TargetInstrInfo &TII, FallThroughMap &Map)
{
    for (MachineBasicBlock &B : MF) {
        MachineBasicBlock *Next = vexapLayoutSuccessor(B);
        if (Next == nullptr || !B.isSuccessor(Next))
            continue;
        BranchShape S = vexapAnalyze(TII, B);
        if (!S.Ok)
            continue;
        if ((S.True == nullptr && S.False == nullptr) || vexapIsConditionalOnly(S))
            Map[&B] = Next;
    }
}

// Among R's predecessors not yet visited: a later block that the current
// choice dominates wins, and so does an earlier one unrelated to it.
MachineBasicBlock *vexapChoosePredecessor(MachineBasicBlock &R, const SmallPtrSetImpl<MachineBasicBlock *> &Visited,
                                          MachineDominatorTree &MDT)
{
    MachineBasicBlock *Best = nullptr;
    for (MachineBasicBlock *W : R.predecessors()) {
        if (Visited.count(W) != 0)
            continue;
        if (Best == nullptr) {
            Best = W;
            continue;
        }
        if (Best->getNumber() < W->getNumber()) {
            if (MDT.dominates(Best, W))
                Best = W;
        } else if (Best->getNumber() > W->getNumber()) {
            if (!MDT.dominates(Best, W) && !MDT.dominates(W, Best))
                Best = W;
        }
    }
    return Best;
}

// The walk backwards from the blocks without successors. The stack is an
// explicit one: a function can have thousands of blocks.
void vexapBuildOrder(MachineFunction &MF, MachineDominatorTree &MDT, SmallVectorImpl<MachineBasicBlock *> &Order)
{
    SmallPtrSet<MachineBasicBlock *, 16> Visited;
    SmallVector<MachineBasicBlock *, 16> Stack;
    for (MachineBasicBlock &B : llvm::reverse(MF)) {
        if (B.succ_empty()) {
            Stack.push_back(&B);
            Visited.insert(&B);
        }
    }
    while (!Stack.empty()) {
        MachineBasicBlock *R = Stack.back();
        if (MachineBasicBlock *P = vexapChoosePredecessor(*R, Visited, MDT)) {
            Stack.push_back(P);
            Visited.insert(P);
            continue;
        }
        Stack.pop_back();
        Order.push_back(R);
    }
}

void vexapRepairBranches(MachineFunction &MF, const TargetInstrInfo &TII, const FallThroughMap &Map)
{
    const DebugLoc None;
    for (MachineBasicBlock &B : MF) {
        MachineBasicBlock *N = vexapLayoutSuccessor(B);
        auto Entry = Map.find(&B);
        if (Entry != Map.end() && N != Entry->second) {
            MachineBasicBlock *U = Entry->second;
            if (N != nullptr) {
                BranchShape S = vexapAnalyze(TII, B);
                if (S.Ok && vexapIsConditionalOnly(S) && S.True == N && !TII.reverseBranchCondition(S.Cond)) {
                    TII.removeBranch(B);
                    TII.insertBranch(B, U, nullptr, S.Cond, None);
                    continue;
                }
            }
            TII.insertBranch(B, U, nullptr, {}, None);
            continue;
        }
        if (N == nullptr)
            continue;
        BranchShape S = vexapAnalyze(TII, B);
        if (!S.Ok)
            continue;
        if (S.True == N && S.False == nullptr && S.Cond.empty()) {
            TII.removeBranch(B);
        } else if (S.True != nullptr && S.False != nullptr) {
            if (S.False == N) {
                TII.removeBranch(B);
                TII.insertBranch(B, S.True, nullptr, S.Cond, None);
            } else if (S.True == N && !TII.reverseBranchCondition(S.Cond)) {
                TII.removeBranch(B);
                TII.insertBranch(B, S.False, nullptr, S.Cond, None);
            }
        }
    }
}

} // namespace

char VexaConvergence::ID = 0;

VexaConvergence::VexaConvergence() : MachineFunctionPass(ID)
{
    // The pass manager builds the required tree from the registry.
    initializeMachineDominatorTreePass(*PassRegistry::getPassRegistry());
}

StringRef VexaConvergence::getPassName() const
{
    return "Vexa Convergence";
}

void VexaConvergence::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<MachineDominatorTree>();
    MachineFunctionPass::getAnalysisUsage(AU);
}

bool VexaConvergence::runOnMachineFunction(MachineFunction &MF)
{
    if (MF.size() < 2)
        return false;
    MF.RenumberBlocks();
    const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
    MachineDominatorTree &MDT = getAnalysis<MachineDominatorTree>();

    FallThroughMap FallThrough;
    vexapRecordFallThroughs(MF, TII, FallThrough);

    SmallVector<MachineBasicBlock *, 16> Order;
    if (MF.size() > Order.capacity())
        Order.reserve(MF.size());
    vexapBuildOrder(MF, MDT, Order);
    if (Order.size() < 2)
        return false;

    MachineBasicBlock *First = &MF.front();
    bool Moved = false;
    for (size_t K = 1; K < Order.size(); ++K) {
        if (vexapLayoutSuccessor(*Order[K - 1]) != Order[K]) {
            Order[K]->moveAfter(Order[K - 1]);
            Moved = true;
        }
    }
    if (!Moved)
        return false;
    if (&MF.front() != First)
        First->moveBefore(&MF.front());
    vexapRepairBranches(MF, TII, FallThrough);
    return true;
}

MachineFunctionPass *createVexaConvergencePass()
{
    return new VexaConvergence();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaConvergence> VexaConvergenceRegistration("VexaConvergence", "", false, false);

} // namespace

} // namespace vexa
