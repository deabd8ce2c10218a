/*
 * Solves two block problems over the same bit space, lanes live in and lanes possibly defined, and
 * joins them in computeLiveIns. Both engines share one path: buildFacts lists the blocks, the
 * engine fills in a fact for each, and solveInOrder repeats transfers over blockOrder until
 * nothing changes. The join needs both solves finished and edits the live-in facts in place, so
 * afterwards they hold the final sets and no longer the solver's result.
 */
#include "compiler/backend/drovane/sched/vexa_drovane_liveness_engine.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/Support/Debug.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <deque>

namespace llvm {

void DrovaneDataFlowEngine::dump() const
{
    print(dbgs());
}

std::vector<MachineBasicBlock *> DrovaneDataFlowEngine::blockOrder() const
{
    std::vector<MachineBasicBlock *> Order;
    if (onlyBlock != nullptr) {
        Order.push_back(onlyBlock);
        return Order;
    }
    if (function->empty())
        return Order;
    BitVector Visited(function->getNumBlockIDs());
    std::deque<MachineBasicBlock *> Queue;
    Queue.push_back(&function->front());
    while (!Queue.empty()) {
        MachineBasicBlock *MBB = Queue.front();
        Queue.pop_front();
        Order.push_back(MBB);
        for (MachineBasicBlock *Succ : MBB->successors()) {
            const unsigned N = unsigned(Succ->getNumber());
            if (N < Visited.size() && Visited.test(N))
                continue;
            if (N >= Visited.size())
                Visited.resize(N + 1);
            // Marked when queued, not when visited, so a block reached from two others is listed
            // once. The entry may come up twice, but its successors are marked by then, so the
            // loop still ends.
            Visited.set(N);
            Queue.push_back(Succ);
        }
    }
    return Order;
}

template <typename FactT> void DrovaneFactEngine<FactT>::print(raw_ostream &OS) const
{
    OS << "Data Flow Analysis:\n";
    for (const MachineBasicBlock &MBB : *function) {
        OS << "BB#" << MBB.getNumber() << ":\n";
        if (const FactT *F = fact(&MBB))
            F->print(OS);
    }
}

template <typename FactT> void DrovaneFactEngine<FactT>::solveInOrder(bool Backward)
{
    for (auto &Entry : facts)
        Entry.second->computeLocal();
    std::vector<MachineBasicBlock *> Order = blockOrder();
    if (Order.empty())
        return;
    if (Backward)
        std::reverse(Order.begin(), Order.end());
    bool Changed = true;
    while (Changed) {
        Changed = false;
        // The |= below calls transfer even once Changed is true; a short-circuiting test would
        // skip the rest of the pass.
        for (MachineBasicBlock *MBB : Order)
            if (FactT *F = fact(MBB))
                Changed |= F->transfer();
    }
}

template <typename FactT> void DrovaneFactEngine<FactT>::buildFacts()
{
    clearFacts();
    if (onlyBlock != nullptr) {
        facts[onlyBlock] = nullptr;
    } else {
        for (MachineBasicBlock &MBB : *function)
            facts[&MBB] = nullptr;
    }
}

// The larger template bodies are in this source and the header declares these two instantiations
// extern, so a new fact type needs a line in both.
template class DrovaneFactEngine<DrovaneLiveInFact>;
template class DrovaneFactEngine<DrovaneDefinedFact>;

void DrovaneDefinedLanesEngine::buildFactsAndSolve()
{
    buildFacts();
    for (auto &Entry : facts)
        Entry.second = new DrovaneDefinedFact(*this, *Entry.first);
    solve();
}

LiveInsEngine::LiveInsEngine(MachineFunction &MF, MachineBasicBlock *Only)
    : DrovaneFactEngine(MF, Only), definedLanes(*this, MF, Only), undefs(MF.getRegInfo())
{
}

void LiveInsEngine::buildFactsAndSolve()
{
    buildFacts();
    for (auto &Entry : facts)
        Entry.second = new DrovaneLiveInFact(*this, *Entry.first);
    solve();
}

void LiveInsEngine::computeLiveIns()
{
    buildFactsAndSolve();
    definedLanes.buildFactsAndSolve();
    const unsigned U = undefs.numUnits();
    for (MachineBasicBlock &MBB : *function) {
        DrovaneLiveInFact *F = fact(&MBB);
        if (F == nullptr)
            continue;
        BitVector Defined(F->live.bits.size());
        for (const MachineBasicBlock *Pred : MBB.predecessors())
            if (const DrovaneDefinedFact *D = definedLanes.fact(Pred))
                Defined |= D->defined.bits;
        BitVector Undefined = F->live.bits;
        // With 100 units, live {105, 106} and defined {105}, 106 goes to undefs and 105 stays
        // live-in. A block without predecessors has nothing defined, so its live virtual lanes all
        // become undefs.
        Undefined.reset(Defined);
        Undefined.reset(0, std::min(U, unsigned(Undefined.size())));
        undefs.bits |= Undefined;
        F->live.bits &= Defined;
        const MachineRegisterInfo &MRI = function->getRegInfo();
        // Must follow the masking above, which would otherwise drop declared registers that no
        // predecessor defines.
        for (const MachineBasicBlock::RegisterMaskPair &LI : MBB.liveins()) {
            const DrovaneBitRange R = getRegBitRange(Register(LI.PhysReg), 0, MRI);
            F->live.addRange(R.first, R.end);
        }
    }
}

void LiveInsEngine::print(raw_ostream &OS) const
{
    OS << "LiveInsEngine ";
    // Qualified to run the base version; a plain print(OS) would call this method again without
    // end.
    DrovaneFactEngine::print(OS);
    OS << "Undefs: ";
    undefs.print(OS);
    OS << "\n";
}

} // namespace llvm
