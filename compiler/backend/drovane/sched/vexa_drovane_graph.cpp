/*
 * Keeps a directed graph whose nodes and edges register themselves on construction and are deleted
 * by the graph. An id is an index into the graph's table, so removal leaves a null there instead
 * of shifting later entries. Each edge is also listed at its ends, and removal finds it there by
 * id. The iterator walks a node's list in place, so that list must not change during a walk.
 */
#include "compiler/backend/drovane/sched/vexa_drovane_graph.h"

#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/raw_ostream.h>

namespace llvm {

DrovaneGraphNode::DrovaneGraphNode(DrovaneGraph &G) : graph(&G)
{
    G.addNode(this);
}

DrovaneGraphNode::~DrovaneGraphNode() = default;

void DrovaneGraphNode::print(raw_ostream &OS) const
{
    OS << 'N' << id;
}

std::string DrovaneGraphNode::getLabel() const
{
    return "N" + std::to_string(id);
}

DrovaneGraphEdge::DrovaneGraphEdge(DrovaneGraph &G, DrovaneGraphNode *From, DrovaneGraphNode *To) : from(From), to(To)
{
    G.addEdge(this);
}

DrovaneGraphEdge::~DrovaneGraphEdge() = default;

void DrovaneGraphEdge::print(raw_ostream &OS) const
{
    OS << from->getLabel() << " -> " << to->getLabel();
}

std::string DrovaneGraphEdge::getLabel() const
{
    return std::string();
}

DrovaneGraph::~DrovaneGraph()
{
    // Deleting the null slot of a removed element does nothing. Edges still point at deleted nodes
    // while the second loop runs, so an edge destructor must not follow from or to.
    for (DrovaneGraphNode *N : nodes)
        delete N;
    for (DrovaneGraphEdge *E : edges)
        delete E;
}

void DrovaneGraph::addNode(DrovaneGraphNode *N)
{
    // Taken before the push, so nodes[id] is this node. With nodes 0 to 2 and node 1 removed, the
    // next id is 3, not 1.
    N->id = uint32_t(nodes.size());
    nodes.push_back(N);
}

void DrovaneGraph::addEdge(DrovaneGraphEdge *E)
{
    E->id = uint32_t(edges.size());
    edges.push_back(E);
    drovaneInsertById(E->from->edges, E);
    // A self-loop has one list for both ends and is entered there once.
    if (E->to != E->from)
        drovaneInsertById(E->to->edges, E);
}

void DrovaneGraph::clear()
{
    for (DrovaneGraphNode *N : nodes)
        delete N;
    nodes.clear();
    for (DrovaneGraphEdge *E : edges)
        delete E;
    edges.clear();
}

void DrovaneGraph::removeNode(DrovaneGraphNode *N)
{
    nodes[N->id] = nullptr;
    // Each removeEdge call erases the edge from this list, which brings the next one to the front.
    // An override that left it listed would keep the loop from ending.
    while (!N->edges.empty())
        removeEdge(N->edges.front());
    delete N;
}

void DrovaneGraph::removeEdge(DrovaneGraphEdge *E)
{
    uint32_t Id = E->id;
    drovaneEraseById(E->from->edges, Id);
    // For a self-loop the first erase already took the entry, and this one finds nothing.
    drovaneEraseById(E->to->edges, Id);
    if (Id < edges.size()) {
        delete edges[Id];
        edges[Id] = nullptr;
    }
}

bool drovaneAcceptAll(DrovaneGraphNode &)
{
    return true;
}

DrovaneGraphEdgeIterator::DrovaneGraphEdgeIterator(DrovaneGraphNode *Node, DrovaneGraphEdge *const *Start,
                                                   uint32_t Direction, DrovaneNodeFilter Filter)
    : node(Node), position(Start), direction(Direction), filter(std::move(Filter))
{
    // The end position has no edge to read, so it is tested before qualifies dereferences it.
    if (position != listEnd() && !qualifies())
        advance();
}

DrovaneGraphEdgeIterator::~DrovaneGraphEdgeIterator() = default;

bool DrovaneGraphEdgeIterator::qualifies() const
{
    const DrovaneGraphEdge *E = *position;
    switch (direction) {
    case 0:
        // A self-loop qualifies under direction 0 and under direction 1. As the filter sees the
        // walked node, a refusal empties the whole walk.
        return E->from == node && filter(*node);
    case 1:
        return E->to == node && filter(*node);
    default:
        return true;
    }
}

void DrovaneGraphEdgeIterator::advance()
{
    if (position == listEnd())
        return;
    ++position;
    while (position != listEnd() && !qualifies())
        ++position;
}

iterator_range<DrovaneGraphEdgeIterator> drovaneGraphEdges(DrovaneGraphNode &N, uint32_t Direction,
                                                           const DrovaneNodeFilter &Filter)
{
    return make_range(DrovaneGraphEdgeIterator(&N, N.edges.begin(), Direction, Filter),
                      DrovaneGraphEdgeIterator(&N, N.edges.end(), Direction, Filter));
}

DrovaneGraphNode *getOtherEnd(const DrovaneGraphEdge &E, const DrovaneGraphNode &N)
{
    if (E.from == &N)
        return E.to;
    if (E.to == &N)
        return E.from;
    report_fatal_error("No other for such node", true);
}

} // namespace llvm
