// "DrovaneFinalize": the pass, the dependence groups it reads out of the
// clause dependency analysis, and the clauses that lead into a clause.

#include "compiler/backend/drovane/passes/vexa_drovane_finalize.h"

#include "compiler/backend/drovane/clause/vexa_drovane_clause_deps.h"
#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/SlotIndexes.h>
#include <llvm/CodeGen/TargetOpcodes.h>

using namespace llvm;

namespace {

// The linear search keeps the list in first-found order, so the groups and leading clauses built
// with it come out in a repeatable order.
void pAddOnce(SmallVectorImpl<MachineInstr *> &List, MachineInstr *MI)
{
    if (!is_contained(List, MI))
        List.push_back(MI);
}

class DrovaneFinalize : public MachineFunctionPass {
  public:
    static char ID;
    DrovaneFinalize() : MachineFunctionPass(ID) {}

    StringRef getPassName() const override { return "Drovane Finalize"; }
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.addRequired<SlotIndexes>();
        AU.addRequiredID(drovane_clause_dep_analysis_id());
        AU.setPreservesAll();
        MachineFunctionPass::getAnalysisUsage(AU);
    }
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        // The lookup goes by pass ID, so it must use the same ID that getAnalysisUsage requires.
        const auto &Deps = getAnalysisID<DrovaneClauseDepAnalysis>(drovane_clause_dep_analysis_id());
        drovane_finalize_function(MF, Deps);
        return true;
    }
};

// LLVM identifies the pass by the address of this variable; its value plays no part.
char DrovaneFinalize::ID = 0;

} // namespace

void drovane_dep_groups(const ClauseDepState &State, SmallVectorImpl<DrovaneDepGroup> &Groups)
{
    const SlotIndexes *SI = State.slotIndexes;
    if (SI == nullptr)
        return;
    // Entry M of messages belongs with entry M of intervals; the walk stops at the shorter list.
    for (size_t M = 0; M < State.messages.size() && M < State.intervals.size(); ++M) {
        DrovaneDepGroup G;
        G.producer = State.messages[M].bundle;
        for (const DepInterval &I : State.intervals[M]) {
            if (!I.end.isValid())
                continue;
            // Block boundaries carry no instruction: the message is only
            // passing through there.
            MachineInstr *Target = SI->getInstructionFromIndex(I.end);
            // Only the head of an outermost bundle counts as a clause, so a bundle nested inside
            // another is not taken as a target.
            if (Target != nullptr && Target->getOpcode() == TargetOpcode::BUNDLE && !Target->isBundledWithPred())
                pAddOnce(G.targets, Target);
        }
        // Two stretches ending at the same clause give one target; a message whose stretches all
        // end at block boundaries gives no group.
        if (G.producer != nullptr && !G.targets.empty())
            Groups.push_back(std::move(G));
    }
}

void drovane_leading_clauses(MachineInstr &K, SmallVectorImpl<MachineInstr *> &Out)
{
    if (MachineInstr *Before = drovane_clause_before(K)) {
        pAddOnce(Out, Before);
        return;
    }
    // A block without clauses lets control through: its own predecessors
    // lead in on its behalf.
    SmallVector<MachineBasicBlock *, 4> Work{K.getParent()};
    // Seen stops the walk from circling through blocks without clauses. It doesn't filter results:
    // if K's block loops to itself, the clause entering over that edge is still added, even when
    // it is K.
    SmallPtrSet<MachineBasicBlock *, 8> Seen{K.getParent()};
    while (!Work.empty()) {
        MachineBasicBlock *X = Work.pop_back_val();
        // The entry block normally has no predecessors, so a path that reaches it adds nothing and
        // Out may stay unchanged.
        for (MachineBasicBlock *P : X->predecessors()) {
            if (MachineInstr *W = drovane_entering_clause(*P, *X))
                pAddOnce(Out, W);
            else if (Seen.insert(P).second)
                Work.push_back(P);
        }
    }
}

void drovane_finalize_function(MachineFunction &MF, const DrovaneClauseDepAnalysis &Deps)
{
    SmallVector<DrovaneDepGroup, 8> Results, Sources;
    drovane_dep_groups(Deps.resultDeps, Results);
    drovane_dep_groups(Deps.sourceDeps, Sources);
    // Slots are assigned before the end waits are added, because the final clause waits on the
    // slots its producers hold.
    drovane_assign_dependency_slots(Results, Sources);
    drovane_add_end_waits(MF, Deps.endWaitClauses);
    drovane_finalize_blocks(MF);
    drovane_mark_convergent_reach(MF);
}

MachineFunctionPass *createDrovaneFinalize()
{
    return new DrovaneFinalize();
}

const void *drovane_finalize_id()
{
    return &DrovaneFinalize::ID;
}
