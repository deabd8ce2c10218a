#ifndef VEXA_DROVANE_WALKERS_H
#define VEXA_DROVANE_WALKERS_H

// Topological traversal of the scheduling graphs: a node becomes ready once
// every neighbour on the side it is entered from is done, and the subclass's
// worklist decides which ready node comes next. Direction 0 walks top-down
// from the entries along out-edges, 1 bottom-up from the exits along
// in-edges; a walker holds 2 until its first init.

#include "compiler/backend/drovane/sched/vexa_drovane_sched_graph.h"

#include <llvm/ADT/BitVector.h>

#include <vector>

namespace llvm {

// The bit of `Id`, false past the set's end.
bool drovaneTestBit(const BitVector &Set, uint32_t Id);
// Edge-iterator directions of a walk: it leaves a node along in-edges
// bottom-up (direction 1) and out-edges top-down (0); a node is entered
// from the far side.
uint32_t drovaneWalkSide(uint32_t Direction);
uint32_t drovaneFarSide(uint32_t Direction);

class DrovaneGraphWalker {
  public:
    DrovaneGraphWalker() = default;
    DrovaneGraphWalker(const DrovaneGraphWalker &) = delete;
    DrovaneGraphWalker &operator=(const DrovaneGraphWalker &) = delete;
    virtual ~DrovaneGraphWalker();

    // The next not-done, not-excluded node from the cursor on (downward for
    // direction 1, where cursor 0 means the last id); empty once the scan
    // leaves the table or the cursor is negative.
    virtual std::vector<DrovaneGraphNode *> getStartCandidates(int32_t &Cursor);
    // The entries (direction 0) or exits (otherwise) not done yet.
    virtual std::vector<DrovaneGraphNode *> getStartNodes();
    virtual void onEnqueue(DrovaneGraphNode &) {}
    virtual void onEdge(DrovaneGraphEdge &) {}
    virtual void onVisit(DrovaneGraphNode &) {}
    virtual void onDone(DrovaneGraphNode &) {}
    virtual void onFinish() {}
    // Walks from the start nodes; the number of nodes visited.
    virtual unsigned run(const std::vector<DrovaneGraphNode *> &Start) = 0;

    // No graph, empty sets and order.
    void reset();

    DrovaneSchedGraph *graph = nullptr;
    uint32_t direction = 2;
    BitVector queued;
    BitVector done;
    // Set by subclasses between init and the run.
    BitVector excluded;
    std::vector<DrovaneGraphNode *> order;
};

class DrovaneTopoWalker : public DrovaneGraphWalker {
  public:
    std::vector<DrovaneGraphNode *> getStartCandidates(int32_t &Cursor) override;
    unsigned run(const std::vector<DrovaneGraphNode *> &Start) override;
    virtual bool isEmpty() const = 0;
    virtual void push(DrovaneGraphNode *N) = 0;
    virtual DrovaneGraphNode *pop() = 0;
    // Fresh sets sized to the node table, then the pending counts.
    virtual void init(DrovaneSchedGraph *G, uint32_t Direction);

    // Recounts `pending` under the current `excluded` bits. init counts with
    // nothing excluded, so a subclass that excludes nodes afterwards calls
    // it again before the run, or the excluded nodes would hold their
    // neighbours back for ever.
    void computePending();

    // Per node id, the neighbours on the entering side not done yet.
    std::vector<uint32_t> pending;
};

// Last in, first out.
class DrovaneStackWalker : public DrovaneTopoWalker {
  public:
    bool isEmpty() const override { return stack.empty(); }
    void push(DrovaneGraphNode *N) override { stack.push_back(N); }
    DrovaneGraphNode *pop() override;

    std::vector<DrovaneGraphNode *> stack;
};

// Runs the walker from its start candidates until a run visits nothing; the
// total count.
unsigned runWalk(DrovaneGraphWalker &W);

} // namespace llvm

#endif
