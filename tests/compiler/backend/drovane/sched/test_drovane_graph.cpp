// The graph library under the pre-RA scheduler: ids, labels, edge lists in
// id order through additions and removals, and filtered edge iteration.

#include "compiler/backend/drovane/sched/vexa_drovane_graph.h"

#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Keeps the order of the list as stored and does not sort, so comparing the result checks the
// order of the edges as well as their presence.
std::vector<uint32_t> pIds(const SmallVectorImpl<DrovaneGraphEdge *> &Edges)
{
    std::vector<uint32_t> Ids;
    for (const DrovaneGraphEdge *E : Edges)
        Ids.push_back(E->id);
    return Ids;
}

// Direction 0 yields the edges leaving N, 1 those entering it and 2 both.
std::vector<uint32_t> pWalk(DrovaneGraphNode &N, uint32_t Direction, const DrovaneNodeFilter &Filter)
{
    std::vector<uint32_t> Ids;
    for (DrovaneGraphEdge *E : drovaneGraphEdges(N, Direction, Filter))
        Ids.push_back(E->id);
    return Ids;
}

template <typename T> std::string pPrint(const T &X)
{
    std::string S;
    raw_string_ostream OS(S);
    X.print(OS);
    return OS.str();
}

// Constructing a node or edge enters it in G, so the tests only keep raw pointers and never delete
// them. Nodes and edges are numbered separately: the first edge is 0 although node 0 exists.
TEST(DrovaneGraph, IdsLabelsAndText)
{
    DrovaneGraph G;
    auto *A = new DrovaneGraphNode(G);
    auto *B = new DrovaneGraphNode(G);
    EXPECT_EQ(A->id, 0u);
    EXPECT_EQ(B->id, 1u);
    EXPECT_EQ(A->getLabel(), "N0");
    EXPECT_EQ(pPrint(*B), "N1");
    auto *E = new DrovaneGraphEdge(G, A, B);
    EXPECT_EQ(pPrint(*E), "N0 -> N1");
    EXPECT_EQ(E->getLabel(), "");
    EXPECT_EQ(pIds(A->edges), std::vector<uint32_t>{0});
    EXPECT_EQ(pIds(B->edges), std::vector<uint32_t>{0});
    EXPECT_EQ(getOtherEnd(*E, *A), B);
    EXPECT_EQ(getOtherEnd(*E, *B), A);
}

// A loop sits in the list once, yet it counts as leaving and as entering, so both directions yield
// it.
TEST(DrovaneGraph, SelfLoopIsListedOnce)
{
    DrovaneGraph G;
    auto *A = new DrovaneGraphNode(G);
    auto *Loop = new DrovaneGraphEdge(G, A, A);
    EXPECT_EQ(A->edges.size(), 1u);
    EXPECT_EQ(getOtherEnd(*Loop, *A), A);
    EXPECT_EQ(pWalk(*A, 0, drovaneAcceptAll), std::vector<uint32_t>{0});
    EXPECT_EQ(pWalk(*A, 1, drovaneAcceptAll), std::vector<uint32_t>{0});
    G.removeEdge(Loop);
    EXPECT_TRUE(A->edges.empty());
    EXPECT_EQ(G.edges[0], nullptr);
}

TEST(DrovaneGraph, RemovedIdsAreNotReused)
{
    DrovaneGraph G;
    DrovaneGraphNode *N[4];
    for (DrovaneGraphNode *&X : N)
        X = new DrovaneGraphNode(G);
    new DrovaneGraphEdge(G, N[0], N[1]);
    new DrovaneGraphEdge(G, N[1], N[2]);
    new DrovaneGraphEdge(G, N[3], N[1]);
    auto *Kept = new DrovaneGraphEdge(G, N[0], N[3]);
    // Edges 0, 1 and 2 touch node 1 and go with it, in either direction, and also leave the lists
    // of their other ends. Edge 3, between nodes 0 and 3, stays.
    G.removeNode(N[1]);
    EXPECT_EQ(G.nodes[1], nullptr);
    for (unsigned Id = 0; Id < 3; ++Id)
        EXPECT_EQ(G.edges[Id], nullptr) << Id;
    EXPECT_EQ(G.edges[3], Kept);
    EXPECT_EQ(pIds(N[0]->edges), std::vector<uint32_t>{3});
    EXPECT_TRUE(N[2]->edges.empty());
    EXPECT_EQ(pIds(N[3]->edges), std::vector<uint32_t>{3});
    // Removal leaves a null entry in place instead of closing the gap, so an id remains a valid
    // index and the next node and the next edge are both 4.
    EXPECT_EQ((new DrovaneGraphNode(G))->id, 4u);
    EXPECT_EQ((new DrovaneGraphEdge(G, N[0], N[2]))->id, 4u);

    // Unlike removal, clear empties both lists, and numbering starts again at 0.
    G.clear();
    EXPECT_TRUE(G.nodes.empty());
    EXPECT_TRUE(G.edges.empty());
    auto *Fresh = new DrovaneGraphNode(G);
    EXPECT_EQ(Fresh->id, 0u);
    EXPECT_EQ((new DrovaneGraphEdge(G, Fresh, Fresh))->id, 0u);
}

TEST(DrovaneGraph, IteratorDirectionsAndFilter)
{
    DrovaneGraph G;
    auto *A = new DrovaneGraphNode(G);
    auto *B = new DrovaneGraphNode(G);
    auto *C = new DrovaneGraphNode(G);
    new DrovaneGraphEdge(G, A, B); // 0
    new DrovaneGraphEdge(G, C, A); // 1
    new DrovaneGraphEdge(G, A, C); // 2
    new DrovaneGraphEdge(G, B, A); // 3

    EXPECT_EQ(pWalk(*A, 0, drovaneAcceptAll), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(pWalk(*A, 1, drovaneAcceptAll), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(pWalk(*A, 2, drovaneAcceptAll), (std::vector<uint32_t>{0, 1, 2, 3}));

    // The filter sees the iterated node, never the other end, and a
    // rejected node yields nothing even with out-edges.
    std::vector<uint32_t> Seen;
    auto RejectA = [&](DrovaneGraphNode &N) {
        Seen.push_back(N.id);
        return &N != A;
    };
    EXPECT_TRUE(pWalk(*A, 0, RejectA).empty());
    // The filter was asked once for each out-edge, 0 and 2, and not for the in-edges 1 and 3. This
    // check has to precede the next walk, which adds to Seen too.
    EXPECT_EQ(Seen, (std::vector<uint32_t>{0, 0}));
    // Edge 3 leads from B to A and is still yielded, since the filter is asked about B.
    EXPECT_EQ(pWalk(*B, 0, RejectA), std::vector<uint32_t>{3});

    // A node with only out-edges has no in-edges to yield.
    DrovaneGraph H;
    auto *S = new DrovaneGraphNode(H);
    auto *T = new DrovaneGraphNode(H);
    new DrovaneGraphEdge(H, S, T);
    EXPECT_TRUE(pWalk(*S, 1, drovaneAcceptAll).empty());
}

TEST(DrovaneGraphDeathTest, OtherEndOfAStranger)
{
    DrovaneGraph G;
    auto *A = new DrovaneGraphNode(G);
    auto *B = new DrovaneGraphNode(G);
    auto *C = new DrovaneGraphNode(G);
    auto *E = new DrovaneGraphEdge(G, A, B);
    EXPECT_DEATH(getOtherEnd(*E, *C), "No other for such node");
}

TEST(DrovaneGraphDeathTest, EmptyFilter)
{
    // The self-loop qualifies for direction 0 at once, so constructing the iterator is enough to
    // call the filter.
    DrovaneGraph G;
    auto *S = new DrovaneGraphNode(G);
    new DrovaneGraphEdge(G, S, S);
    // Calling an empty filter throws bad_function_call, which ends a build
    // without exceptions; the first qualifying test makes that call.
    EXPECT_DEATH(DrovaneGraphEdgeIterator(S, S->edges.begin(), 0, DrovaneNodeFilter()), "");
}

// Random additions and removals of edges and nodes, checked after every
// step against a plain model of which edges each node has.
TEST(DrovaneGraph, EdgeListsStaySortedUnderChurn)
{
    DrovaneGraph G;
    // The seed is fixed and mt19937 is fully specified, so a failing step number can be
    // reproduced.
    std::mt19937 Rng(269);
    // The sets iterate in ascending order, so comparing them with the edge lists checks id order
    // too. A self-loop is inserted twice under one id and stays a single entry, as in the graph.
    std::map<uint32_t, std::set<uint32_t>> Model; // node id -> edge ids
    std::vector<DrovaneGraphNode *> Live;
    for (int I = 0; I < 6; ++I) {
        Live.push_back(new DrovaneGraphNode(G));
        Model[Live.back()->id];
    }
    for (int Step = 0; Step < 600; ++Step) {
        // Of the ten values, 0 to 5 add an edge, 6 to 8 remove one and 9 replaces a node.
        const unsigned Action = Rng() % 10;
        if (Action < 6 && !Live.empty()) {
            DrovaneGraphNode *From = Live[Rng() % Live.size()];
            DrovaneGraphNode *To = Live[Rng() % Live.size()];
            auto *E = new DrovaneGraphEdge(G, From, To);
            Model[From->id].insert(E->id);
            Model[To->id].insert(E->id);
        } else if (Action < 9) {
            std::vector<DrovaneGraphEdge *> Present;
            for (DrovaneGraphEdge *E : G.edges)
                if (E != nullptr)
                    Present.push_back(E);
            if (Present.empty())
                continue;
            DrovaneGraphEdge *E = Present[Rng() % Present.size()];
            // The model is updated first because it reads the ends of E, which must not be used
            // after removeEdge.
            Model[E->from->id].erase(E->id);
            Model[E->to->id].erase(E->id);
            G.removeEdge(E);
        } else if (Live.size() > 2) {
            const size_t Pick = Rng() % Live.size();
            DrovaneGraphNode *N = Live[Pick];
            for (DrovaneGraphEdge *E : N->edges) {
                Model[E->from->id].erase(E->id);
                Model[E->to->id].erase(E->id);
            }
            // This follows the loop because indexing Model there would create the entry for N
            // again.
            Model.erase(N->id);
            G.removeNode(N);
            Live.erase(Live.begin() + long(Pick));
            // The replacement gets a new id, so Live stays at six nodes while null entries pile up
            // in G.nodes.
            Live.push_back(new DrovaneGraphNode(G));
            Model[Live.back()->id];
        }
        for (DrovaneGraphNode *N : Live) {
            const std::vector<uint32_t> Ids = pIds(N->edges);
            ASSERT_EQ(Ids, std::vector<uint32_t>(Model[N->id].begin(), Model[N->id].end()))
                << "node " << N->id << " step " << Step;
            for (uint32_t Id : Ids)
                ASSERT_EQ(G.edges[Id]->id, Id);
        }
    }
}

} // namespace
