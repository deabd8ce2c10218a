#ifndef VEXA_DROVANE_GRAPH_H
#define VEXA_DROVANE_GRAPH_H

// The small directed-graph library under the pre-RA scheduler: nodes and
// edges with stable ids (their positions in the graph's tables, never
// reused until the graph is cleared), per-node edge lists kept in edge-id
// order, removal, filtered edge iteration and the text form of the dumps.

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/iterator_range.h>

#include <algorithm>
#include <functional>
#include <stdint.h>
#include <string>
#include <vector>

namespace llvm {

class raw_ostream;
class DrovaneGraph;
class DrovaneGraphEdge;

class DrovaneGraphNode {
  public:
    // Registers the node with `G` (its addNode), so a derived graph's
    // addNode sees only this base part.
    explicit DrovaneGraphNode(DrovaneGraph &G);
    DrovaneGraphNode(const DrovaneGraphNode &) = delete;
    DrovaneGraphNode &operator=(const DrovaneGraphNode &) = delete;
    // Edges are the graph's; only the list storage goes.
    virtual ~DrovaneGraphNode();
    // "N" and the id.
    virtual void print(raw_ostream &OS) const;
    virtual std::string getLabel() const;

    DrovaneGraph *graph;
    uint32_t id = 0;
    // Every edge with this node as an end, once, ascending by edge id; in
    // and out edges mixed.
    SmallVector<DrovaneGraphEdge *, 8> edges;
};

class DrovaneGraphEdge {
  public:
    // Registers the edge with `G` (its addEdge) before a derived
    // constructor runs.
    DrovaneGraphEdge(DrovaneGraph &G, DrovaneGraphNode *From, DrovaneGraphNode *To);
    DrovaneGraphEdge(const DrovaneGraphEdge &) = delete;
    DrovaneGraphEdge &operator=(const DrovaneGraphEdge &) = delete;
    virtual ~DrovaneGraphEdge();
    // The ends' labels around " -> ".
    virtual void print(raw_ostream &OS) const;
    // Empty here; the scheduler's edges give their lane count.
    virtual std::string getLabel() const;

    uint32_t id = 0;
    DrovaneGraphNode *from;
    DrovaneGraphNode *to;
};

// Owns every node and edge registered with it. A removed element leaves a
// null slot, so users of the tables skip nulls.
class DrovaneGraph {
  public:
    DrovaneGraph() = default;
    DrovaneGraph(const DrovaneGraph &) = delete;
    DrovaneGraph &operator=(const DrovaneGraph &) = delete;
    virtual ~DrovaneGraph();
    virtual void addNode(DrovaneGraphNode *N);
    virtual void addEdge(DrovaneGraphEdge *E);
    // Deletes everything; ids start again from 0.
    virtual void clear();
    // Removes the node's edges through removeEdge, then deletes it.
    virtual void removeNode(DrovaneGraphNode *N);
    virtual void removeEdge(DrovaneGraphEdge *E);

    std::vector<DrovaneGraphNode *> nodes;
    std::vector<DrovaneGraphEdge *> edges;
};

// Sorted insertion into and erasure from a list kept ascending by the
// elements' `id`; the insertion does nothing (and answers false) when an
// element of that id is listed, the erasure when none is.
template <typename List, typename T> bool drovaneInsertById(List &L, T *X)
{
    auto It = std::lower_bound(L.begin(), L.end(), X->id, [](const auto *E, uint32_t Id) { return E->id < Id; });
    if (It != L.end() && (*It)->id == X->id)
        return false;
    L.insert(It, X);
    return true;
}
template <typename List> bool drovaneEraseById(List &L, uint32_t Id)
{
    auto It = std::lower_bound(L.begin(), L.end(), Id, [](const auto *E, uint32_t K) { return E->id < K; });
    if (It == L.end() || (*It)->id != Id)
        return false;
    L.erase(It);
    return true;
}

// The non-null elements of a node or edge table or list, in order.
template <typename List> auto drovaneNonNull(List &L)
{
    return make_filter_range(L, [](const auto *X) { return X != nullptr; });
}

using DrovaneNodeFilter = std::function<bool(DrovaneGraphNode &)>;

// A filter that accepts every node.
bool drovaneAcceptAll(DrovaneGraphNode &N);

// Walks one node's edge list: direction 0 the out-edges, 1 the in-edges
// (each through the filter, called on the iterated node itself, never on
// the other end), 2 every edge. Begin and end iterators come in pairs; a
// loop runs while their positions differ.
class DrovaneGraphEdgeIterator {
  public:
    DrovaneGraphEdgeIterator(DrovaneGraphNode *Node, DrovaneGraphEdge *const *Start, uint32_t Direction,
                             DrovaneNodeFilter Filter);
    DrovaneGraphEdgeIterator(const DrovaneGraphEdgeIterator &) = default;
    DrovaneGraphEdgeIterator &operator=(const DrovaneGraphEdgeIterator &) = default;
    virtual ~DrovaneGraphEdgeIterator();

    // To the next qualifying element, or to the end of the list.
    void advance();

    DrovaneGraphEdge *operator*() const { return *position; }
    DrovaneGraphEdgeIterator &operator++()
    {
        advance();
        return *this;
    }
    bool operator!=(const DrovaneGraphEdgeIterator &O) const { return position != O.position; }
    bool operator==(const DrovaneGraphEdgeIterator &O) const { return position == O.position; }

    DrovaneGraphNode *node;
    DrovaneGraphEdge *const *position;
    uint32_t direction;
    DrovaneNodeFilter filter;

  private:
    DrovaneGraphEdge *const *listEnd() const { return node->edges.end(); }
    bool qualifies() const;
};

// The (begin, end) pair over `N`'s edge list.
iterator_range<DrovaneGraphEdgeIterator> drovaneGraphEdges(DrovaneGraphNode &N, uint32_t Direction,
                                                           const DrovaneNodeFilter &Filter = drovaneAcceptAll);

// The end of `E` that is not `N` (`N` itself for a self-loop); a node that
// is neither end is a broken graph and a fatal error.
DrovaneGraphNode *getOtherEnd(const DrovaneGraphEdge &E, const DrovaneGraphNode &N);

} // namespace llvm

#endif
