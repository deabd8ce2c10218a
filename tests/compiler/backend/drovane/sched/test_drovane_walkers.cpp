// The walk framework over scheduling graphs without a machine function:
// topological order with the stack worklist in both directions, excluded
// nodes, cycles, the runs of the driver and the default start scan.

#include "compiler/backend/drovane/sched/vexa_drovane_walkers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

// A stack walker that records its hooks' calls.
struct RecordingWalker : DrovaneStackWalker {
    std::vector<std::string> Log;
    void onEnqueue(DrovaneGraphNode &N) override { Log.push_back("enqueue " + N.getLabel()); }
    void onEdge(DrovaneGraphEdge &E) override { Log.push_back("edge " + std::to_string(E.id)); }
    void onVisit(DrovaneGraphNode &N) override { Log.push_back("visit " + N.getLabel()); }
    void onDone(DrovaneGraphNode &N) override { Log.push_back("done " + N.getLabel()); }
    void onFinish() override { Log.push_back("finish"); }

    std::vector<uint32_t> orderIds() const
    {
        std::vector<uint32_t> Ids;
        for (const DrovaneGraphNode *N : order)
            Ids.push_back(N->id);
        return Ids;
    }
};

struct Graph {
    DrovaneSchedGraph G;
    std::vector<DrovaneSchedInstrNode *> N;

    explicit Graph(unsigned Count, std::initializer_list<std::pair<unsigned, unsigned>> Edges)
    {
        for (unsigned I = 0; I < Count; ++I)
            N.push_back(new DrovaneSchedInstrNode(G));
        for (auto [From, To] : Edges)
            new DrovaneSchedOrderEdge(G, N[From], N[To]);
    }
};

TEST(DrovaneWalkers, ChainTopDown)
{
    Graph C(3, {{0, 1}, {1, 2}});
    RecordingWalker W;
    EXPECT_EQ(W.direction, 2u);
    W.init(&C.G, 0);
    EXPECT_EQ(W.pending, (std::vector<uint32_t>{0, 1, 1}));
    EXPECT_EQ(W.run(W.getStartNodes()), 3u);
    EXPECT_EQ(W.orderIds(), (std::vector<uint32_t>{0, 1, 2}));
    const std::vector<std::string> Expected = {"enqueue N0", "visit N0", "edge 0",  "enqueue N1",
                                               "done N0",    "visit N1", "edge 1",  "enqueue N2",
                                               "done N1",    "visit N2", "done N2", "finish"};
    EXPECT_EQ(W.Log, Expected);
    // Everything is done, so a second run has no start and visits nothing.
    EXPECT_TRUE(W.getStartNodes().empty());
    EXPECT_EQ(W.run(W.getStartNodes()), 0u);

    RecordingWalker Again;
    Again.init(&C.G, 0);
    EXPECT_EQ(runWalk(Again), 3u);
    EXPECT_EQ(Again.orderIds(), (std::vector<uint32_t>{0, 1, 2}));
}

struct DiamondCase {
    const char *Name;
    uint32_t Direction;
    int Excluded;
    unsigned Count;
    std::vector<uint32_t> Order;
};

TEST(DrovaneWalkers, DiamondWithTheStack)
{
    const DiamondCase Cases[] = {
        // N1 and N2 are pushed in edge order, so N2 comes off first.
        {"top-down", 0, -1, 4, {0, 2, 1, 3}},
        {"bottom-up", 1, -1, 4, {3, 2, 1, 0}},
        // N3's count ignores N1, which is never visited.
        {"top-down without N1", 0, 1, 3, {0, 2, 3}},
        {"bottom-up without N2", 1, 2, 3, {3, 1, 0}},
        // An excluded start node starts nothing.
        {"top-down without N0", 0, 0, 0, {}},
    };
    for (const DiamondCase &Case : Cases) {
        Graph D(4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}});
        RecordingWalker W;
        W.init(&D.G, Case.Direction);
        if (Case.Excluded >= 0) {
            W.excluded.set(unsigned(Case.Excluded));
            W.computePending();
        }
        EXPECT_EQ(runWalk(W), Case.Count) << Case.Name;
        EXPECT_EQ(W.orderIds(), Case.Order) << Case.Name;
        if (Case.Excluded >= 0) {
            EXPECT_FALSE(W.done.test(unsigned(Case.Excluded))) << Case.Name;
        }
    }
}

TEST(DrovaneWalkers, CyclesAreNeverReady)
{
    Graph Ring(3, {{0, 1}, {1, 2}, {2, 0}});
    EXPECT_TRUE(Ring.G.entries.empty());
    EXPECT_TRUE(Ring.G.exits.empty());
    RecordingWalker W;
    W.init(&Ring.G, 0);
    EXPECT_EQ(runWalk(W), 0u);

    // What hangs below a cycle, or on a self-loop, is never visited either.
    Graph Tail(4, {{0, 1}, {1, 2}, {2, 1}, {2, 3}, {0, 0}});
    RecordingWalker T;
    T.init(&Tail.G, 0);
    EXPECT_EQ(T.pending[0], 1u);
    EXPECT_EQ(runWalk(T), 0u);
    Graph Loop(3, {{0, 1}, {1, 1}, {1, 2}});
    RecordingWalker L;
    L.init(&Loop.G, 0);
    EXPECT_EQ(L.pending[1], 2u);
    EXPECT_EQ(runWalk(L), 1u);
    EXPECT_EQ(L.orderIds(), std::vector<uint32_t>{0});
}

TEST(DrovaneWalkers, ResetAndReinit)
{
    Graph C(2, {{0, 1}});
    Graph Other(3, {});
    RecordingWalker W;
    W.init(&C.G, 0);
    EXPECT_EQ(runWalk(W), 2u);
    W.reset();
    EXPECT_EQ(W.graph, nullptr);
    EXPECT_EQ(W.done.size(), 0u);
    EXPECT_EQ(W.excluded.size(), 0u);
    EXPECT_TRUE(W.order.empty());
    // Three unconnected nodes are each an entry; one run takes them all.
    W.init(&Other.G, 0);
    EXPECT_EQ(W.done.size(), 3u);
    EXPECT_EQ(runWalk(W), 3u);
}

TEST(DrovaneWalkers, DefaultStartScan)
{
    Graph S(4, {});
    S.G.removeNode(S.N[2]);
    RecordingWalker W;
    W.init(&S.G, 0);
    W.done.set(1);
    auto Scan = [&W](int32_t &Cursor) {
        std::vector<DrovaneGraphNode *> Found = W.DrovaneGraphWalker::getStartCandidates(Cursor);
        return Found.empty() ? -1 : int(Found.front()->id);
    };
    int32_t Cursor = 0;
    EXPECT_EQ(Scan(Cursor), 0);
    EXPECT_EQ(Cursor, 0);
    W.done.set(0);
    // Past the done node and the removed slot.
    EXPECT_EQ(Scan(Cursor), 3);
    EXPECT_EQ(Cursor, 3);
    W.excluded.set(3);
    EXPECT_EQ(Scan(Cursor), -1);
    Cursor = -1;
    EXPECT_EQ(Scan(Cursor), -1);

    // Bottom-up, cursor 0 starts at the last id and scans downward.
    RecordingWalker B;
    B.init(&S.G, 1);
    int32_t Down = 0;
    std::vector<DrovaneGraphNode *> First = B.DrovaneGraphWalker::getStartCandidates(Down);
    ASSERT_EQ(First.size(), 1u);
    EXPECT_EQ(First.front()->id, 3u);
    B.done.set(3);
    std::vector<DrovaneGraphNode *> Next = B.DrovaneGraphWalker::getStartCandidates(Down);
    ASSERT_EQ(Next.size(), 1u);
    EXPECT_EQ(Next.front()->id, 1u);
    EXPECT_EQ(Down, 1);

    // The topological walker starts from the graph's lists instead, where
    // exclusion does not count.
    ASSERT_EQ(W.getStartCandidates(Cursor).size(), 1u);
    EXPECT_EQ(W.getStartCandidates(Cursor).front()->id, 3u);
    EXPECT_EQ(B.getStartCandidates(Down).size(), 2u);
}

TEST(DrovaneWalkers, HolderWalksItsGraph)
{
    DrovaneSchedGraphHolder Holder(nullptr, 1);
    auto *A = new DrovaneSchedInstrNode(Holder.graph);
    auto *B = new DrovaneSchedInstrNode(Holder.graph);
    new DrovaneSchedDataEdge(Holder.graph, A, B);
    RecordingWalker W;
    EXPECT_EQ(Holder.walk(W), 0u);
    EXPECT_EQ(W.graph, &Holder.graph);
    EXPECT_EQ(W.direction, 1u);
    EXPECT_EQ(W.orderIds(), (std::vector<uint32_t>{1, 0}));

    // A walker with a graph of its own walks that one.
    Graph Own(3, {});
    RecordingWalker O;
    O.init(&Own.G, 0);
    EXPECT_EQ(Holder.walk(O), 0u);
    EXPECT_EQ(O.graph, &Own.G);
    EXPECT_EQ(O.order.size(), 3u);
}

} // namespace
