/*
 * Computes the lane sets of single blocks for a backward live-in problem and a forward
 * defined-lanes problem. computeLocal seeds a fact from its block, then transfer merges the
 * neighbours' facts and reports growth, so that iteration can stop once nothing changes. The
 * forward seed comes from the backward fact's pass set, so the backward computeLocal must have run
 * first.
 */
#include "compiler/backend/drovane/sched/vexa_drovane_live_facts.h"
#include "compiler/backend/drovane/sched/vexa_drovane_liveness_engine.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/Support/raw_ostream.h>

namespace llvm {

DrovaneLiveInFact::DrovaneLiveInFact(LiveInsEngine &Engine, MachineBasicBlock &MBB)
    : block(&MBB), engine(&Engine), live(MBB.getParent()->getRegInfo()), pass(MBB.getParent()->getRegInfo())
{
    // A lane the block never mentions passes from its end to its start, so computeLocal has only
    // the defined lanes to clear.
    pass.bits.set();
}

void DrovaneLiveInFact::computeLocal()
{
    const MachineRegisterInfo &MRI = block->getParent()->getRegInfo();
    for (auto It = block->instr_rbegin(), End = block->instr_rend(); It != End; ++It) {
        const MachineInstr &MI = *It;
        // Debug instructions must not change what is live.
        if (MI.isBundledWithPred() || MI.isDebugInstr())
            continue;
        for (const MachineOperand &MO : MI.operands()) {
            const DrovaneBitRange R = drovaneOperandBitRange(MO, MRI);
            if (R.empty())
                continue;
            // Walking backward, the earlier instruction has the last word: a lane defined and then
            // read ends in neither set, one read and then defined ends in both. Thus live stays a
            // subset of pass.
            if (MO.isDef()) {
                live.removeRange(R.first, R.end);
                pass.removeRange(R.first, R.end);
            } else {
                live.addRange(R.first, R.end);
                pass.addRange(R.first, R.end);
            }
        }
    }
}

bool DrovaneLiveInFact::transfer()
{
    BitVector Out(live.bits.size());
    for (const MachineBasicBlock *Succ : block->successors())
        if (const DrovaneLiveInFact *F = engine->fact(Succ))
            Out |= F->live.bits;
    Out &= pass.bits;
    // BitVector::test answers whether Out holds a bit that live lacks, so it must run before the
    // merge; afterwards it would report no growth.
    const bool Changed = Out.test(live.bits);
    live.bits |= Out;
    return Changed;
}

void DrovaneLiveInFact::print(raw_ostream &OS) const
{
    OS << "  Gens : ";
    live.print(OS);
    OS << "\n  Kills: ";
    // Flipped on a copy, because transfer still masks with pass.
    DrovaneLiveSet Kills = pass;
    Kills.bits.flip();
    Kills.print(OS);
    OS << "\n";
}

DrovaneDefinedFact::DrovaneDefinedFact(DrovaneDefinedLanesEngine &Engine, MachineBasicBlock &MBB)
    : block(&MBB), engine(&Engine), defined(MBB.getParent()->getRegInfo())
{
}

void DrovaneDefinedFact::computeLocal()
{
    const DrovaneLiveInFact *Backward = engine->owner->fact(block);
    if (Backward == nullptr)
        return;
    defined.bits = Backward->pass.bits;
    defined.bits.flip();
}

bool DrovaneDefinedFact::transfer()
{
    bool Changed = false;
    for (const MachineBasicBlock *Pred : block->predecessors()) {
        const DrovaneDefinedFact *F = engine->fact(Pred);
        if (F == nullptr)
            continue;
        // Compared with the set as merged so far. If the block has lane 1 and its predecessors
        // have lanes 1 and 2, only the second reports growth. Nothing is masked out, so a lane
        // defined on one path stays in the set.
        Changed |= F->defined.bits.test(defined.bits);
        defined.bits |= F->defined.bits;
    }
    return Changed;
}

void DrovaneDefinedFact::print(raw_ostream &OS) const
{
    OS << "Gens: ";
    defined.print(OS);
    OS << "\n";
}

} // namespace llvm
