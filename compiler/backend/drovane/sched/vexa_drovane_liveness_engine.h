#ifndef VEXA_DROVANE_LIVENESS_ENGINE_H
#define VEXA_DROVANE_LIVENESS_ENGINE_H

// The block data-flow engines of the pre-RA scheduler: a backward one for
// the lanes live into each block and a forward one for the lanes that may
// be defined on some path, and the driver that derives each block's final
// live-in lanes and the lanes read where no path defines them ("undefs").
// Blocks are visited breadth-first from the entry (reversed for the
// backward problem) until a pass changes nothing; blocks the entry does not
// reach keep their local facts.

#include "compiler/backend/drovane/sched/vexa_drovane_live_facts.h"
#include "compiler/backend/drovane/sched/vexa_drovane_live_set.h"

#include <map>
#include <vector>

namespace llvm {

class MachineBasicBlock;
class MachineFunction;
class raw_ostream;

class DrovaneDataFlowEngine {
  public:
    // With `Only`, facts are built for that block alone and the solve
    // visits only it.
    explicit DrovaneDataFlowEngine(MachineFunction &MF, MachineBasicBlock *Only = nullptr)
        : function(&MF), onlyBlock(Only)
    {
    }
    DrovaneDataFlowEngine(const DrovaneDataFlowEngine &) = delete;
    DrovaneDataFlowEngine &operator=(const DrovaneDataFlowEngine &) = delete;
    virtual ~DrovaneDataFlowEngine() = default;

    // The engine's sets as text; dump writes them to LLVM's debug stream.
    virtual void print(raw_ostream &OS) const = 0;
    void dump() const;
    // To the fixed point.
    virtual void solve() = 0;

    // The visiting order: `onlyBlock`, or breadth-first from the entry in
    // successor order. The entry's own bit is not set when it is first
    // queued, so a branch back to it lists it a second time.
    std::vector<MachineBasicBlock *> blockOrder() const;

    MachineFunction *function;
    MachineBasicBlock *onlyBlock;
};

// The facts of one problem, owned by the engine, and its fixed point.
template <typename FactT> class DrovaneFactEngine : public DrovaneDataFlowEngine {
  public:
    using DrovaneDataFlowEngine::DrovaneDataFlowEngine;
    ~DrovaneFactEngine() override { clearFacts(); }

    // The block's fact, or null.
    FactT *fact(const MachineBasicBlock *MBB) const
    {
        auto It = facts.find(const_cast<MachineBasicBlock *>(MBB));
        return It == facts.end() ? nullptr : It->second;
    }
    // "Data Flow Analysis:", then per block in function order "BB#n:" and
    // its fact's text.
    void print(raw_ostream &OS) const override;

    std::map<MachineBasicBlock *, FactT *> facts;

  protected:
    void clearFacts()
    {
        for (auto &Entry : facts)
            delete Entry.second;
        facts.clear();
    }
    // One fact per block (or for `onlyBlock`), replacing any built before.
    void buildFacts();
    // Every fact's local sets, then passes over the order (reversed for a
    // backward problem) until no transfer changes anything.
    void solveInOrder(bool Backward);
};

class DrovaneDefinedLanesEngine : public DrovaneFactEngine<DrovaneDefinedFact> {
  public:
    DrovaneDefinedLanesEngine(LiveInsEngine &Owner, MachineFunction &MF, MachineBasicBlock *Only)
        : DrovaneFactEngine(MF, Only), owner(&Owner)
    {
    }

    void buildFactsAndSolve();
    void solve() override { solveInOrder(false); }

    LiveInsEngine *owner;
};

class LiveInsEngine : public DrovaneFactEngine<DrovaneLiveInFact> {
  public:
    explicit LiveInsEngine(MachineFunction &MF, MachineBasicBlock *Only = nullptr);

    void buildFactsAndSolve();
    void solve() override { solveInOrder(true); }
    // Both solves; then per block: the lanes its predecessors may define
    // stay live-in, the other virtual lanes go to `undefs`, and the
    // block's declared live-in registers are live-in whole.
    void computeLiveIns();
    // "LiveInsEngine ", the backward dump, "Undefs: " and `undefs`.
    void print(raw_ostream &OS) const override;

    DrovaneDefinedLanesEngine definedLanes;
    // Virtual lanes live into a block on which no path defines them.
    DrovaneLiveSet undefs;
};

extern template class DrovaneFactEngine<DrovaneLiveInFact>;
extern template class DrovaneFactEngine<DrovaneDefinedFact>;

} // namespace llvm

#endif
