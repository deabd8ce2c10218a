#ifndef VEXA_DROVANE_SCHED_WALKER_H
#define VEXA_DROVANE_SCHED_WALKER_H

// The pre-RA scheduler's walkers: a bottom-up list scheduler over a
// scheduling or cluster graph that always takes the ready node raising the
// register pressure least (registers come from the edges' lanes), and the
// cluster walker that takes its nodes one cluster at a time in the cluster
// order.

#include "compiler/backend/drovane/sched/vexa_drovane_live_set.h"
#include "compiler/backend/drovane/sched/vexa_drovane_walkers.h"

#include <llvm/ADT/DenseMap.h>

#include <memory>

namespace llvm {

class MachineRegisterInfo;
class SUnit;
class TargetRegisterInfo;

// One candidate while choosing: its position in the ready list and the
// values compared, computed on first need.
struct DrovaneSchedCandidate {
    static constexpr int32_t UnknownDelta = 2147483647;

    explicit DrovaneSchedCandidate(uint32_t Pos) : pos(Pos) {}

    uint32_t pos;
    int32_t critPath = -1;
    int32_t delta = UnknownDelta;
    uint8_t unlocks = 0;
    uint8_t special = 0;
};

// Register identifiers of the lanes: a unit's first root register, or a
// virtual register (LLVM number).
using DrovaneSchedRegs = SmallVector<uint32_t, 16>;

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
    // Ready; a neighbour on the far side all of whose near-side neighbours
    // are pushed joins the frontier.
    void push(DrovaneGraphNode *N) override;
    // The best candidate by compare, committed.
    DrovaneGraphNode *pop() override;
    // The framework's init, then the critical paths and the use counts.
    void init(DrovaneSchedGraph *G, uint32_t Direction) override;
    // Makes `Best` the better of itself and the candidate at `Pos`.
    virtual void compare(DrovaneSchedCandidate &Best, uint32_t Pos);
    // The visited nodes' units in visit order, `top` and `bottom` left out.
    virtual std::vector<SUnit *> scheduledOrder() const;

    // The registers of the node's out-edges (defRegs) or in-edges (useRegs)
    // in edge and lane order, each once.
    DrovaneSchedRegs defRegs(DrovaneGraphNode &N) const;
    DrovaneSchedRegs useRegs(DrovaneGraphNode &N) const;
    // The pressure change above the node: reads not live below it become
    // live, registers whose last definition it is stop being live.
    int32_t pressureDelta(DrovaneGraphNode &N) const;
    // Some neighbour on the far side is in the frontier.
    bool unlocks(DrovaneGraphNode &N) const;
    // Takes the candidate's node: pressure, peak, live lanes, use counts.
    void commit(const DrovaneSchedCandidate &C);
    // A virtual register's width in lanes; 1 for a counted physical one.
    unsigned regWeight(uint32_t Reg) const;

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

  protected:
    // Takes the candidate from the ready list (the last one fills its place).
    DrovaneGraphNode *take(DrovaneSchedCandidate &C);

  private:
    DrovaneSchedRegs edgeRegs(DrovaneGraphNode &N, uint32_t EdgeDirection) const;
    void computeCritPaths();
};

class DrovaneSchedClusterNode;

// Schedules the region graph cluster by cluster in the cluster order: only
// members of the current cluster are candidates.
class DrovaneClusterSchedWalker : public DrovaneSchedWalker {
  public:
    explicit DrovaneClusterSchedWalker(DrovaneSchedGraphHolder &Holder) : DrovaneSchedWalker(Holder) {}
    ~DrovaneClusterSchedWalker() override;

    // Also drops the cluster graph and order.
    void reset() override;
    // The base init, then the cluster order.
    void init(DrovaneSchedGraph *G, uint32_t Direction) override;
    DrovaneGraphNode *pop() override;

    std::vector<DrovaneSchedClusterNode *> clusterOrder;
    std::unique_ptr<DrovaneSchedGraph> clusterGraph;
    int32_t clusterCursor = -1;
    // The current cluster's members not taken yet, ascending by id.
    SmallVector<DrovaneGraphNode *, 8> currentGroup;

  private:
    void clearClusters();
};

} // namespace llvm

#endif
