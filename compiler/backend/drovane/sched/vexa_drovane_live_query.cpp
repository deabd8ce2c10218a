/*
 * Answers which lanes are live around a range of instructions, starting from block boundary sets
 * built out of the liveness engine's facts. Those facts must be final before the first query,
 * since answers are kept. Results are references into std::map entries, which stay valid as
 * entries are added, and a caller's change to one shows in later answers.
 */
#include "compiler/backend/drovane/sched/vexa_drovane_live_query.h"
#include "compiler/backend/drovane/sched/vexa_drovane_liveness_engine.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>

namespace llvm {

DrovaneLiveQueryCache::DrovaneLiveQueryCache(MachineFunction &MF, LiveInsEngine &LiveIns)
    : function(&MF), liveIns(&LiveIns)
{
    // Only the returned registers are wanted here, so the live set that the call also takes is
    // dropped.
    DrovaneLiveSet Scratch(MF.getRegInfo());
    presetRegs = collectPresetRegs(Scratch, MF);
}

void DrovaneLiveQueryCache::computeAll()
{
    if (liveIns->onlyBlock != nullptr) {
        computeBlock(*liveIns->onlyBlock);
        return;
    }
    for (MachineBasicBlock &MBB : *function)
        computeBlock(MBB);
}

void DrovaneLiveQueryCache::computeBlock(MachineBasicBlock &MBB)
{
    const MachineRegisterInfo &MRI = function->getRegInfo();
    DrovaneLivePair Pair{DrovaneLiveSet(MRI), DrovaneLiveSet(MRI)};
    // A block without successors gets nothing from this loop, so its end set holds just the preset
    // registers added below.
    for (const MachineBasicBlock *Succ : MBB.successors())
        if (const DrovaneLiveInFact *F = liveIns->fact(Succ))
            Pair.atEnd.bits |= F->live.bits;
    if (const DrovaneLiveInFact *F = liveIns->fact(&MBB))
        Pair.atStart.bits |= F->live.bits;
    collectPresetRegs(Pair.atStart, *function);
    collectPresetRegs(Pair.atEnd, *function);
    blockLive.emplace(unsigned(MBB.getNumber()), std::move(Pair));
}

DrovaneLivePair &DrovaneLiveQueryCache::getLiveAround(MachineBasicBlock &MBB, MachineBasicBlock::iterator Start,
                                                      MachineBasicBlock::iterator Stop)
{
    const unsigned Number = unsigned(MBB.getNumber());
    // A block asked before its boundaries were filled gets them now rather
    // than an empty set sized for no function.
    auto Boundary = blockLive.find(Number);
    if (Boundary == blockLive.end()) {
        computeBlock(MBB);
        Boundary = blockLive.find(Number);
    }
    const bool FromFirst = Start == MBB.begin();
    const bool ToEnd = Stop == MBB.end();
    if (FromFirst && ToEnd)
        return Boundary->second;
    // A start at the block's end (an empty range there) keys apart from the
    // first instruction.
    const bool StartAtEnd = Start == MBB.end();
    // Neither end iterator is dereferenced. In a block a, b, c, the range from b to the end has
    // the key (number, address of b, 0).
    const RangeKey Key(Number,
                       FromFirst    ? 0
                       : StartAtEnd ? ~uintptr_t(0)
                                    : uintptr_t(&*Start),
                       ToEnd ? 0 : uintptr_t(&*Stop));
    auto Found = rangeLive.find(Key);
    if (Found != rangeLive.end())
        return Found->second;

    // Stepping changes the sets, so it works on a copy and leaves the boundary entry intact for
    // other ranges.
    DrovaneLivePair Work = Boundary->second;
    const BitVector &NeverLive = liveIns->undefs.bits;
    // In a block a, b, c, d asked for b up to d, this steps atEnd back over d; the code below then
    // copies it and steps atStart over c and b.
    if (!ToEnd)
        Work.atEnd.stepBackwardRange(MBB.instr_end(), Stop.getInstrIterator(), presetRegs, NeverLive);
    // For a range from the first instruction, atStart is already the block's live-in set and needs
    // no stepping.
    if (!FromFirst) {
        Work.atStart = Work.atEnd;
        if (!StartAtEnd)
            Work.atStart.stepBackwardRange(Stop.getInstrIterator(), Start.getInstrIterator(), presetRegs, NeverLive);
    }
    return rangeLive.emplace(Key, std::move(Work)).first->second;
}

} // namespace llvm
