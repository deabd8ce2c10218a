#ifndef VEXA_DROVANE_SCHED_GRAPH_H
#define VEXA_DROVANE_SCHED_GRAPH_H

// The pre-RA scheduler's graphs: a graph that keeps its entry and exit nodes
// current, instruction, group and cluster nodes, and edges carrying the
// liveness-space lanes (vexa_drovane_live_set.h) through which one node
// feeds another; the holder owns one region's graph for a scheduling run.

#include "compiler/backend/drovane/sched/vexa_drovane_graph.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/CodeGen/Register.h>

namespace llvm {

class SDep;
class SUnit;
class DrovanePreRASchedDAG;
class DrovaneTopoWalker;

// Entries are the nodes without an in-edge, exits those without an
// out-edge (a self-loop takes its node out of both); both ascend by id.
class DrovaneSchedGraph : public DrovaneGraph {
  public:
    DrovaneSchedGraph() = default;
    ~DrovaneSchedGraph() override;
    void addNode(DrovaneGraphNode *N) override;
    void addEdge(DrovaneGraphEdge *E) override;
    void clear() override;
    void removeNode(DrovaneGraphNode *N) override;
    void removeEdge(DrovaneGraphEdge *E) override;

    SmallVector<DrovaneGraphNode *, 8> entries;
    SmallVector<DrovaneGraphNode *, 8> exits;
};

class DrovaneSchedInstrNode;

// One region's graph, or a cluster's subgraph: `top` and `bottom` stand for
// everything above and below the region (null until the region is built).
class DrovaneSchedRegionGraph : public DrovaneSchedGraph {
  public:
    DrovaneSchedRegionGraph() = default;
    // The region graph of the DAG's current region (buildSchedGraph).
    explicit DrovaneSchedRegionGraph(DrovanePreRASchedDAG &DAG);
    ~DrovaneSchedRegionGraph() override;
    // Fills the empty graph from the DAG's units: a node per unit (ids in
    // unit order), `top` and `bottom`, the dependence edges, definitions
    // against the reads below them, live-outs to `bottom`, live-ins from
    // `top`, live-throughs from `top` to `bottom`, and lane-less edges that
    // leave `top` the only entry and `bottom` the only exit.
    void buildSchedGraph(DrovanePreRASchedDAG &DAG);
    // Drops `top`, `bottom` and the unit map with the nodes they point at.
    void clear() override;

    DrovaneSchedInstrNode *top = nullptr;
    DrovaneSchedInstrNode *bottom = nullptr;
    DenseMap<SUnit *, DrovaneSchedInstrNode *> nodeOfUnit;
};

// What every node of a scheduling graph has: its kind (0 instruction, 1
// cluster) and its weight in instructions.
class DrovaneSchedNode : public DrovaneGraphNode {
  public:
    DrovaneSchedNode(DrovaneGraph &G, uint32_t Kind) : DrovaneGraphNode(G), kind(Kind) {}
    virtual unsigned getSize() const { return 1; }

    uint32_t kind;
};

// One instruction; a node without a unit stands for no instruction.
class DrovaneSchedInstrNode : public DrovaneSchedNode {
  public:
    explicit DrovaneSchedInstrNode(DrovaneGraph &G) : DrovaneSchedNode(G, 0) {}

    SUnit *unit = nullptr;
};

class DrovaneSchedGroupNode : public DrovaneSchedNode {
  public:
    explicit DrovaneSchedGroupNode(DrovaneGraph &G) : DrovaneSchedNode(G, 1) {}
    // Inserts in id order; false when a node of that id is a member.
    virtual bool addMember(DrovaneGraphNode *N);
    virtual std::string getName() const;

    SmallVector<DrovaneGraphNode *, 8> members;
};

// A cluster of scheduling-graph nodes; it owns `subgraph`, which copies the
// members that have units and the edges among them.
class DrovaneSchedClusterNode : public DrovaneSchedGroupNode {
  public:
    explicit DrovaneSchedClusterNode(DrovaneGraph &G) : DrovaneSchedGroupNode(G) {}
    // Also takes the member's message class (types below 16) and copies
    // it, with its edges to members copied before, into `subgraph`.
    bool addMember(DrovaneGraphNode *N) override;
    // "N<id>:" and the members' instructions, one a line.
    void print(raw_ostream &OS) const override;
    unsigned getSize() const override { return unsigned(members.size()); }

    // The instruction class of its message instructions: low byte 112 (no
    // message) until clustering sets it.
    uint16_t instrClass = 112;
    DrovaneSchedRegionGraph subgraph;
};

// The cluster's first subgraph node wraps opcode 407 or 1094 (the
// alpha-test message); such clusters are never merged.
bool startsWithSpecial(const DrovaneSchedClusterNode &C);

// An edge carrying liveness-space bits, ascending without duplicates.
class DrovaneSchedLaneEdge : public DrovaneGraphEdge {
  public:
    DrovaneSchedLaneEdge(DrovaneGraph &G, DrovaneGraphNode *From, DrovaneGraphNode *To) : DrovaneGraphEdge(G, From, To)
    {
    }
    // The lane count, or empty without lanes.
    std::string getLabel() const override;
    // Sorted insertion ignoring duplicates.
    void addLane(uint32_t Bit);

    SmallVector<uint32_t, 8> lanes;
};

class DrovaneSchedDataEdge : public DrovaneSchedLaneEdge {
  public:
    // With a non-zero low byte of `Options`, the lanes are computed without
    // a register filter.
    DrovaneSchedDataEdge(DrovaneGraph &G, DrovaneGraphNode *From, DrovaneGraphNode *To, unsigned Options = 0);
    // Adds the lanes through which `from`'s instruction feeds `to`'s; a
    // non-zero `Filter` restricts both sides to that register.
    void computeLanes(Register Filter = Register());

    const SDep *dep = nullptr;
};

class DrovaneSchedOrderEdge : public DrovaneSchedLaneEdge {
  public:
    DrovaneSchedOrderEdge(DrovaneGraph &G, DrovaneGraphNode *From, DrovaneGraphNode *To)
        : DrovaneSchedLaneEdge(G, From, To)
    {
    }
};

// An edge of the cluster graph standing for edges of the scheduling graph
// (`parts`, not owned, ascending by id).
class DrovaneSchedMergedEdge : public DrovaneSchedLaneEdge {
  public:
    DrovaneSchedMergedEdge(DrovaneGraph &G, DrovaneGraphNode *From, DrovaneGraphNode *To, bool CarriesData)
        : DrovaneSchedLaneEdge(G, From, To), carriesData(CarriesData)
    {
    }
    void mergeEdge(DrovaneSchedLaneEdge &E);
    void mergeMerged(const DrovaneSchedMergedEdge &M);

    SmallVector<DrovaneSchedLaneEdge *, 8> parts;
    uint8_t carriesData;
};

// One scheduling run's region graph; `direction` as the walkers' (0
// top-down, 1 bottom-up).
class DrovaneSchedGraphHolder {
  public:
    DrovaneSchedGraphHolder(DrovanePreRASchedDAG *DAG, uint32_t Direction) : dag(DAG), direction(Direction) {}
    DrovaneSchedGraphHolder(const DrovaneSchedGraphHolder &) = delete;
    DrovaneSchedGraphHolder &operator=(const DrovaneSchedGraphHolder &) = delete;
    virtual ~DrovaneSchedGraphHolder();
    // Inits the walker on its own graph if it has one, else on the
    // region's, in the holder's direction, and walks it all; 0.
    virtual unsigned walk(DrovaneTopoWalker &W);

    DrovanePreRASchedDAG *dag;
    DrovaneSchedRegionGraph graph;
    uint32_t direction;
};

} // namespace llvm

#endif
