#ifndef VEXA_DROVANE_LIVE_FACTS_H
#define VEXA_DROVANE_LIVE_FACTS_H

// The per-block facts of the two liveness problems of the pre-RA
// scheduler, over the lanes of the liveness bit space. Backward: a block's
// upward-exposed lanes, grown to its live-in lanes, and the lanes a value
// live at its end carries to its start. Forward: the lanes some path from
// the entry may have defined by the block's end. The engines iterate their
// transfer functions to a fixed point.

#include "compiler/backend/drovane/sched/vexa_drovane_live_set.h"

namespace llvm {

class DrovaneDefinedLanesEngine;
class LiveInsEngine;
class MachineBasicBlock;
class raw_ostream;

class DrovaneLiveInFact {
  public:
    // `live` empty, `pass` full, both over the block's function.
    DrovaneLiveInFact(LiveInsEngine &Engine, MachineBasicBlock &MBB);
    virtual ~DrovaneLiveInFact() = default;

    // Backward over the block, a bundle through its first instruction: a
    // definition clears its lanes in both sets, any other register operand
    // sets them, so a lane ends with its first event in program order.
    void computeLocal();
    // live |= (union of the successors' live) & pass; true when it grew.
    bool transfer();
    // "  Gens : " live, then "  Kills: " the complement of pass.
    void print(raw_ostream &OS) const;

    MachineBasicBlock *block;
    LiveInsEngine *engine;
    DrovaneLiveSet live;
    DrovaneLiveSet pass;
};

class DrovaneDefinedFact {
  public:
    // `defined` empty over the block's function.
    DrovaneDefinedFact(DrovaneDefinedLanesEngine &Engine, MachineBasicBlock &MBB);
    virtual ~DrovaneDefinedFact() = default;

    // The lanes the block defines first: the complement of its backward
    // fact's pass (none when that fact is missing).
    void computeLocal();
    // defined |= every predecessor's defined; true when it grew.
    bool transfer();
    // "Gens: " defined.
    void print(raw_ostream &OS) const;

    MachineBasicBlock *block;
    DrovaneDefinedLanesEngine *engine;
    DrovaneLiveSet defined;
};

} // namespace llvm

#endif
