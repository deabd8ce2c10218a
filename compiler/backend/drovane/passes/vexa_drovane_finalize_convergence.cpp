// Convergence marking of fragment functions, so that the lanes stay
// together up to a convergent instruction: bit 15 on the clauses of every
// block from which a block holding one can be reached over edges, and in
// such a block that is itself reached again (a loop) on its clauses from
// the last convergent one to the block's end.

#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/passes/vexa_drovane_finalize.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>

using namespace llvm;

namespace {

constexpr uint32_t FragmentKind = 2;
// Header bit 15.
constexpr uint32_t ConvergentReachFlag = 41;

// Whether an instruction of the clause is convergent (inline assembly by
// its extra-information bit, anything else by its descriptor).
bool pClauseIsConvergent(const MachineInstr &Head)
{
    for (auto I = std::next(Head.getIterator()), E = Head.getParent()->instr_end(); I != E && I->isBundledWithPred();
         ++I)
        if (I->isConvergent(MachineInstr::IgnoreBundle))
            return true;
    return false;
}

} // namespace

void drovane_add_predecessor_closure(MachineBasicBlock &From, SmallPtrSetImpl<MachineBasicBlock *> &Reached)
{
    SmallVector<MachineBasicBlock *, 8> Work{&From};
    while (!Work.empty()) {
        MachineBasicBlock *B = Work.pop_back_val();
        for (MachineBasicBlock *P : B->predecessors())
            if (Reached.insert(P).second)
                Work.push_back(P);
    }
}

void drovane_mark_convergent_reach(MachineFunction &MF)
{
    if (drovane_function_info(MF).getFunctionKind() != FragmentKind)
        return;
    // The last clause of each block that holds a convergent instruction.
    DenseMap<MachineBasicBlock *, MachineInstr *> LastConvergent;
    for (MachineBasicBlock &MBB : MF)
        for (MachineInstr *K = drovane_block_first_clause(MBB); K != nullptr; K = drovane_clause_after(*K))
            if (pClauseIsConvergent(*K))
                LastConvergent[&MBB] = K;
    SmallPtrSet<MachineBasicBlock *, 16> Reached;
    for (auto &Entry : LastConvergent)
        drovane_add_predecessor_closure(*Entry.first, Reached);
    for (MachineBasicBlock &MBB : MF) {
        if (!Reached.count(&MBB))
            continue;
        auto Stop = LastConvergent.find(&MBB);
        for (MachineInstr *K = drovane_block_last_clause(MBB); K != nullptr; K = drovane_clause_before(*K)) {
            drovane_clause_set_header_field(*K, ConvergentReachFlag, {});
            if (Stop != LastConvergent.end() && Stop->second == K)
                break;
        }
    }
}
