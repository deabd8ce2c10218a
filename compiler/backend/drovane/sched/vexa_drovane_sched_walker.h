#ifndef VEXA_DROVANE_SCHED_WALKER_H
#define VEXA_DROVANE_SCHED_WALKER_H

// The scheduler walker's state that the walk framework owns: its
// construction on a holder, its reset, the visit positions and the
// per-register remaining-use counts. The ready-list policy (push, pop and
// init) belongs to the region scheduler that derives from it.

#include "compiler/backend/drovane/sched/vexa_drovane_live_set.h"
#include "compiler/backend/drovane/sched/vexa_drovane_walkers.h"

#include <llvm/ADT/DenseMap.h>

namespace llvm {

class MachineRegisterInfo;
class TargetRegisterInfo;

class DrovaneSchedWalker : public DrovaneTopoWalker {
  public:
    // Empty state on the holder's function; direction 2 until init.
    explicit DrovaneSchedWalker(DrovaneSchedGraphHolder &Holder);
    ~DrovaneSchedWalker() override;

    // Empties the ready list, positions and critical paths and the pushed
    // set, then the framework's reset. Walkers with more state extend it.
    virtual void reset();

    // The node's 1-based position in the visit order.
    void onDone(DrovaneGraphNode &N) override;
    void onFinish() override {}
    bool isEmpty() const override { return ready.empty(); }

    // One use of the virtual register (LLVM number) fewer; true when that
    // was its last, and its entry goes. A register without an entry has no
    // uses left to count down: false.
    bool decrementUses(Register VirtReg);
    // Its count, 0 without an entry.
    int32_t getUses(Register VirtReg) const;

    DrovaneSchedGraphHolder *holder;
    std::vector<DrovaneGraphNode *> ready;
    BitVector pushedSet;
    BitVector frontierSet;
    std::vector<uint32_t> critPath;
    std::vector<uint32_t> positions;
    int32_t curPressure = 0;
    int32_t peakPressure = 0;
    const MachineRegisterInfo *regs;
    const TargetRegisterInfo *regInfo;
    DrovaneLiveSet live;
    // Keyed by virtual-register index (the number without bit 31).
    SmallDenseMap<uint32_t, int32_t, 32> remainingUses;
};

} // namespace llvm

#endif
