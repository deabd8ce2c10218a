// The pre-RA scheduling graph: entry and exit lists through edge and node
// changes, lanes of data edges from real instructions, merged edges, group
// and cluster nodes, and the scheduler walker's framework state.

#include "compiler/backend/drovane/sched/vexa_drovane_presched_dag.h"
#include "compiler/backend/drovane/sched/vexa_drovane_sched_graph.h"
#include "compiler/backend/drovane/sched/vexa_drovane_sched_walker.h"
#include "tests/compiler/backend/drovane/drovane_sched_fixture.h"

#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Keeps the list's own order instead of sorting, so the comparisons below check where a node sits
// in the list as well as whether it is there.
std::vector<uint32_t> pIds(const SmallVectorImpl<DrovaneGraphNode *> &Nodes)
{
    std::vector<uint32_t> Ids;
    for (const DrovaneGraphNode *N : Nodes)
        Ids.push_back(N->id);
    return Ids;
}

// Takes the base edge type, so data edges and merged edges go through the same check. Order is
// kept here too: an unsorted lane list would fail.
std::vector<uint32_t> pLanes(const DrovaneSchedLaneEdge &E)
{
    return std::vector<uint32_t>(E.lanes.begin(), E.lanes.end());
}

TEST(DrovaneSchedGraph, EntriesAndExitsFollowTheEdges)
{
    DrovaneSchedGraph G;
    DrovaneSchedInstrNode *N[3];
    // The constructor enters the node in G, which numbers nodes from 0, so N[i] has id i and the
    // id lists below read as indices into N.
    for (auto *&X : N)
        X = new DrovaneSchedInstrNode(G);
    EXPECT_EQ(pIds(G.entries), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(pIds(G.exits), (std::vector<uint32_t>{0, 1, 2}));
    auto *E = new DrovaneSchedOrderEdge(G, N[0], N[1]);
    // N1 now has an in-edge and leaves the entries; N0 has an out-edge and leaves the exits. N2
    // has no edges and stays in both.
    EXPECT_EQ(pIds(G.entries), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(pIds(G.exits), (std::vector<uint32_t>{1, 2}));
    G.removeEdge(E);
    // Node 1 comes back between 0 and 2, not at the end: the list is in id order, whatever the
    // order in which nodes become free.
    EXPECT_EQ(pIds(G.entries), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(pIds(G.exits), (std::vector<uint32_t>{0, 1, 2}));

    // Removing the middle of a chain frees both its neighbours.
    new DrovaneSchedOrderEdge(G, N[0], N[1]);
    new DrovaneSchedOrderEdge(G, N[1], N[2]);
    EXPECT_EQ(pIds(G.entries), std::vector<uint32_t>{0});
    EXPECT_EQ(pIds(G.exits), std::vector<uint32_t>{2});
    // Both edges of N1 go with it, and the other nodes keep their ids: the last node is still 2,
    // not renumbered to 1.
    G.removeNode(N[1]);
    EXPECT_EQ(pIds(G.entries), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(pIds(G.exits), (std::vector<uint32_t>{0, 2}));

    // A self-loop takes its node out of both; while a parallel edge is left
    // N2 still has an in-edge.
    auto *Loop = new DrovaneSchedOrderEdge(G, N[2], N[2]);
    EXPECT_EQ(pIds(G.entries), std::vector<uint32_t>{0});
    EXPECT_EQ(pIds(G.exits), std::vector<uint32_t>{0});
    auto *A = new DrovaneSchedOrderEdge(G, N[0], N[2]);
    auto *B = new DrovaneSchedOrderEdge(G, N[0], N[2]);
    // N0 has two out-edges and N2 has its loop, so no node is without an out-edge and the exits
    // are empty.
    EXPECT_TRUE(G.exits.empty());
    G.removeEdge(Loop);
    G.removeEdge(A);
    // B alone still joins N0 to N2. Dropping one of two parallel edges must not free the ends, so
    // membership depends on the edges that are left.
    EXPECT_EQ(pIds(G.entries), std::vector<uint32_t>{0});
    EXPECT_EQ(pIds(G.exits), std::vector<uint32_t>{2});
    G.removeEdge(B);
    EXPECT_EQ(pIds(G.entries), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(pIds(G.exits), (std::vector<uint32_t>{0, 2}));

    G.clear();
    EXPECT_TRUE(G.entries.empty());
    EXPECT_TRUE(G.exits.empty());
    // Clearing also restarts the numbering: the next node gets id 0, not 3.
    EXPECT_EQ((new DrovaneSchedInstrNode(G))->id, 0u);
    EXPECT_EQ(pIds(G.entries), std::vector<uint32_t>{0});
}

TEST(DrovaneSchedGraph, MergedEdgesJoinLanesAndParts)
{
    DrovaneSchedGraph G;
    auto *A = new DrovaneSchedInstrNode(G);
    auto *B = new DrovaneSchedInstrNode(G);
    auto *Late = new DrovaneSchedDataEdge(G, A, B);
    auto *Early = new DrovaneSchedDataEdge(G, A, B);
    std::swap(Late, Early); // Late has the higher id
    // Given out of order and with 9 twice, so the check for {5, 9} covers both sorting and
    // dropping duplicates.
    for (uint32_t L : {9u, 5u, 9u})
        Early->addLane(L);
    for (uint32_t L : {12u, 9u})
        Late->addLane(L);
    EXPECT_EQ(pLanes(*Early), (std::vector<uint32_t>{5, 9}));

    // The merged edges live in C, but their parts point to edges of G. G is declared first and so
    // is destroyed after C.
    DrovaneSchedGraph C;
    auto *X = new DrovaneSchedClusterNode(C);
    auto *Y = new DrovaneSchedClusterNode(C);
    auto *M = new DrovaneSchedMergedEdge(C, X, Y, true);
    EXPECT_EQ(M->getLabel(), "");
    // Merged against id order, and Late twice. The lanes become the union of {9, 12} and {5, 9},
    // which is {5, 9, 12}; the label is their count, 3; and the parts hold each edge once, lower
    // id first.
    M->mergeEdge(*Late);
    M->mergeEdge(*Early);
    M->mergeEdge(*Late);
    EXPECT_EQ(pLanes(*M), (std::vector<uint32_t>{5, 9, 12}));
    EXPECT_EQ(M->getLabel(), "3");
    ASSERT_EQ(M->parts.size(), 2u);
    EXPECT_EQ(M->parts[0], Early);
    EXPECT_EQ(M->parts[1], Late);
    EXPECT_TRUE(M->carriesData);

    auto *Other = new DrovaneSchedMergedEdge(C, Y, X, false);
    auto *Order = new DrovaneSchedOrderEdge(G, B, A);
    // Order was created after Early and Late, so it ends up as parts[2] although it is merged
    // first. It adds no lanes.
    Other->mergeEdge(*Order);
    Other->mergeMerged(*M);
    EXPECT_EQ(pLanes(*Other), (std::vector<uint32_t>{5, 9, 12}));
    EXPECT_EQ(Other->parts.size(), 3u);
    EXPECT_EQ(Other->parts[2], Order);
    std::string Text;
    raw_string_ostream OS(Text);
    Other->print(OS);
    // M runs from X to Y and Other from Y to X. Merging M in leaves the ends of Other as they
    // were, so it prints from node 1 to node 0.
    EXPECT_EQ(OS.str(), "N1 -> N0");
}

TEST(DrovaneSchedGraph, GroupsKeepMembersInIdOrder)
{
    DrovaneSchedGraph G;
    DrovaneSchedInstrNode *N[3];
    for (auto *&X : N)
        X = new DrovaneSchedInstrNode(G);
    // Groups and clusters draw ids from the same counter as instruction nodes: after N[0] to N[2]
    // this one is 3, hence the name N3 below.
    auto *Group = new DrovaneSchedGroupNode(G);
    auto *Cluster = new DrovaneSchedClusterNode(G);
    EXPECT_EQ(N[0]->kind, 0u);
    EXPECT_EQ(Group->kind, 1u);
    EXPECT_EQ(Cluster->kind, 1u);
    EXPECT_EQ(Cluster->instrClass, 112u);
    EXPECT_TRUE(Group->addMember(N[2]));
    EXPECT_TRUE(Group->addMember(N[0]));
    // The result tells whether the node was added; a second try with the same node is refused and
    // leaves the member list alone.
    EXPECT_FALSE(Group->addMember(N[2]));
    EXPECT_EQ(pIds(Group->members), (std::vector<uint32_t>{0, 2}));
    // A plain group counts as one however many members it has (two here), while the cluster below
    // reports its member count, 3.
    EXPECT_EQ(Group->getSize(), 1u);
    EXPECT_EQ(Group->getName(), "N3");
    // N[0] and N[2] are already in Group; that does not keep them out of Cluster.
    for (auto *X : N)
        Cluster->addMember(X);
    EXPECT_EQ(Cluster->getSize(), 3u);
    EXPECT_EQ(N[1]->getSize(), 1u);
    // The test looks at the cluster's subgraph, not at its members: there are three members here,
    // but no subgraph node to start with.
    EXPECT_FALSE(startsWithSpecial(*Cluster)) << "an empty subgraph";
}

using DrovaneSchedLanes = DrovanePreRAFunction;

// The expected lanes show the numbering: each virtual register takes eight slots from U on, in
// creation order. Q has U to U + 3, A starts at U + 8 and B at U + 16.
TEST_F(DrovaneSchedLanes, DataEdgesCarryTheLanesRead)
{
    const Register Q = vreg(Drovane::GP128RegsRegClass);
    const Register A = vreg(Drovane::GPRegsRegClass);
    const Register B = vreg(Drovane::GPRegsRegClass);
    const Register P = vreg(Drovane::GP64RegsRegClass);
    const unsigned Lane1 = subRegWithMask(0b0010);
    const unsigned Lane0 = subRegWithMask(0b0001);
    MachineInstr *DefQ = append(TargetOpcode::IMPLICIT_DEF).addDef(Q);
    MachineInstr *ReadLane1 = append(TargetOpcode::COPY).addDef(A).addReg(Q, 0, Lane1);
    MachineInstr *NoRead = append(TargetOpcode::COPY).addDef(B).addReg(Drovane::R1);
    MachineInstr *DefA = append(TargetOpcode::IMPLICIT_DEF).addDef(A);
    MachineInstr *Pair =
        append(TargetOpcode::REG_SEQUENCE).addDef(P).addReg(A).addImm(Lane0).addReg(B).addImm(subRegWithMask(0b0010));

    // Nodes and the map keep raw SUnit pointers. Holding each unit through a unique_ptr keeps its
    // address fixed while the vector grows.
    std::vector<std::unique_ptr<SUnit>> Units;
    DrovaneSchedRegionGraph G;
    auto Node = [&](MachineInstr *MI) {
        Units.push_back(std::make_unique<SUnit>(MI, unsigned(Units.size())));
        auto *N = new DrovaneSchedInstrNode(G);
        N->unit = Units.back().get();
        G.nodeOfUnit[N->unit] = N;
        return N;
    };
    DrovaneSchedInstrNode *NQ = Node(DefQ), *NL = Node(ReadLane1), *NN = Node(NoRead), *NA = Node(DefA),
                          *NP = Node(Pair);
    auto *Bottom = new DrovaneSchedInstrNode(G);
    G.bottom = Bottom;

    // The last argument, 1, has the constructor compute the lanes. The copy reads Q only through
    // the subregister with mask 0b0010, the second lane, so the result is U + 1 alone.
    auto *ToReader = new DrovaneSchedDataEdge(G, NQ, NL, 1);
    EXPECT_EQ(pLanes(*ToReader), std::vector<uint32_t>{U + 1});
    EXPECT_EQ(ToReader->getLabel(), "1");
    // NoRead copies from a physical register and does not touch Q, so the edge exists but carries
    // no lanes and has an empty label.
    auto *ToStranger = new DrovaneSchedDataEdge(G, NQ, NN, 1);
    EXPECT_TRUE(ToStranger->lanes.empty());
    EXPECT_EQ(ToStranger->getLabel(), "");
    auto *ToBottom = new DrovaneSchedDataEdge(G, NQ, Bottom, 1);
    // The bottom node has no instruction whose reads could narrow the set, so all four lanes of
    // the 128-bit Q count.
    EXPECT_EQ(pLanes(*ToBottom), (std::vector<uint32_t>{U, U + 1, U + 2, U + 3}));
    auto *Unset = new DrovaneSchedDataEdge(G, NQ, NL);
    EXPECT_TRUE(Unset->lanes.empty()) << "lanes wait for the option or a call";

    // Without a filter the first definition limits the reads; a filter on
    // a register the source does not define takes all reads of it.
    struct Case {
        const char *Name;
        Register Filter;
        std::vector<uint32_t> Lanes;
    };
    // The source defines A, and the target reads both A and B. So B as filter gives U + 16
    // although the source does not define it, and Q gives nothing because the target does not read
    // it.
    const Case Cases[] = {
        {"no filter", Register(), {U + 8}},
        {"filter on the definition", A, {U + 8}},
        {"filter on another register", B, {U + 16}},
        {"filter on a register not read", Q, {}},
    };
    for (const Case &C : Cases) {
        // A new edge for each case, so no lanes can be left over from the case before.
        auto *E = new DrovaneSchedDataEdge(G, NA, NP);
        E->computeLanes(C.Filter);
        EXPECT_EQ(pLanes(*E), C.Lanes) << C.Name;
    }
}

TEST_F(DrovaneSchedLanes, ClustersPrintAndSpecialStarts)
{
    MachineInstr *First = append(TargetOpcode::IMPLICIT_DEF).addDef(vreg(Drovane::GPRegsRegClass));
    MachineInstr *Second = append(TargetOpcode::COPY).addDef(vreg(Drovane::GPRegsRegClass)).addReg(Drovane::R2);
    SUnit U0(First, 0), U1(Second, 1);

    DrovaneSchedGraph Region;
    auto *A = new DrovaneSchedInstrNode(Region);
    auto *B = new DrovaneSchedInstrNode(Region);
    auto *NoUnit = new DrovaneSchedInstrNode(Region);
    A->unit = &U0;
    B->unit = &U1;
    DrovaneSchedGraph Clusters;
    // These four take ids 0 to 3, so the cluster becomes N4. Its members come from another graph
    // and have their own ids 0 to 2.
    for (int I = 0; I < 4; ++I)
        new DrovaneSchedInstrNode(Clusters);
    auto *C = new DrovaneSchedClusterNode(Clusters);
    // Added in the order 1, 2, 0. Members are kept by id, so A's IMPLICIT_DEF must print before
    // B's COPY.
    C->addMember(B);
    C->addMember(NoUnit);
    C->addMember(A);
    std::string Text;
    raw_string_ostream OS(Text);
    C->print(OS);
    OS.flush();
    ASSERT_EQ(Text.rfind("N4:\n", 0), 0u) << Text;
    const size_t Def = Text.find("IMPLICIT_DEF");
    const size_t Copy = Text.find("COPY $r2");
    EXPECT_NE(Def, std::string::npos) << Text;
    EXPECT_NE(Copy, std::string::npos) << Text;
    EXPECT_LT(Def, Copy);
    // One line for the header and one for each of the two instructions; the member without a unit
    // prints nothing.
    EXPECT_EQ(std::count(Text.begin(), Text.end(), '\n'), 3) << Text;
    EXPECT_EQ(C->getLabel(), "N4");

    // The first node of the subgraph decides; removed slots are skipped.
    struct Case {
        const char *Name;
        int Opcode; // -1: a first node without a unit
        bool Special;
    };
    const Case Cases[] = {
        {"alpha test", 1094, true}, {"opcode 407", 407, true}, {"another", 979, false}, {"no unit", -1, false}};
    std::vector<std::unique_ptr<SUnit>> Units;
    for (const Case &K : Cases) {
        auto *S = new DrovaneSchedClusterNode(Clusters);
        // Created first and then removed, so the subgraph begins with an empty slot and Head is
        // the first node left.
        auto *Gone = new DrovaneSchedInstrNode(S->subgraph);
        auto *Head = new DrovaneSchedInstrNode(S->subgraph);
        auto *Tail = new DrovaneSchedInstrNode(S->subgraph);
        S->subgraph.removeNode(Gone);
        Units.push_back(std::make_unique<SUnit>(First, 0));
        Tail->unit = Units.back().get();
        if (K.Opcode >= 0) {
            // The instruction is in no block and gets no explicit operands, which is enough
            // because the cases differ only in opcode.
            MachineInstr *MI = MF->CreateMachineInstr(TII->get(drovane_opcode(unsigned(K.Opcode))), DebugLoc());
            Units.push_back(std::make_unique<SUnit>(MI, 1));
            Head->unit = Units.back().get();
        }
        EXPECT_EQ(startsWithSpecial(*S), K.Special) << K.Name;
    }
}

// The scheduler walker's subclass part: a stack for its ready list.
struct StackSchedWalker : DrovaneSchedWalker {
    using DrovaneSchedWalker::DrovaneSchedWalker;
    void push(DrovaneGraphNode *N) override { ready.push_back(N); }
    DrovaneGraphNode *pop() override
    {
        // The ready list must not be empty here, as back() on an empty list is undefined; callers
        // have to check first.
        DrovaneGraphNode *N = ready.back();
        ready.pop_back();
        return N;
    }
};

TEST_F(DrovaneSchedLanes, SchedulerWalkerFrameworkState)
{
    const Register A = vreg(Drovane::GPRegsRegClass);
    const Register B = vreg(Drovane::GP64RegsRegClass);
    MachineSchedContext Context;
    // Must be set before the DAG is created, since a machine scheduling DAG takes its function
    // from the context.
    Context.MF = MF.get();
    std::unique_ptr<ScheduleDAGInstrs> DAG(createDrovanePreRASchedDAG(&Context));
    // The cast is unchecked and relies on the factory returning this DAG type. The walker keeps
    // the holder's address, so the holder has to outlive it.
    DrovaneSchedGraphHolder Holder(static_cast<DrovanePreRASchedDAG *>(DAG.get()), 1);
    StackSchedWalker W(Holder);
    EXPECT_EQ(W.direction, 2u);
    EXPECT_EQ(W.graph, nullptr);
    EXPECT_EQ(W.holder, &Holder);
    EXPECT_EQ(W.regs, MRI);
    EXPECT_EQ(W.regInfo, TRI);
    // A and B exist before the walker is made, and at eight slots each they add 16 to U.
    EXPECT_EQ(W.live.bits.size(), U + 16);
    EXPECT_EQ(W.curPressure, 0);
    EXPECT_TRUE(W.isEmpty());

    // Counts by index; the last use answers true and drops the entry; a
    // register without an entry answers false and stays without.
    W.remainingUses[drovaneVirtRegIndex(B)] = 2;
    EXPECT_EQ(W.getUses(B), 2);
    EXPECT_EQ(W.getUses(A), 0);
    EXPECT_FALSE(W.decrementUses(B));
    EXPECT_EQ(W.getUses(B), 1);
    EXPECT_TRUE(W.decrementUses(B));
    EXPECT_EQ(W.remainingUses.count(drovaneVirtRegIndex(B)), 0u);
    // The entry is already gone, so a further decrement answers false again and does not create a
    // negative count.
    EXPECT_FALSE(W.decrementUses(B));
    EXPECT_FALSE(W.decrementUses(A));
    EXPECT_TRUE(W.remainingUses.empty());

    // Positions are 1-based in visit order; bottom-up starts at the exit.
    auto *N0 = new DrovaneSchedInstrNode(Holder.graph);
    auto *N1 = new DrovaneSchedInstrNode(Holder.graph);
    auto *N2 = new DrovaneSchedInstrNode(Holder.graph);
    new DrovaneSchedDataEdge(Holder.graph, N0, N1);
    new DrovaneSchedDataEdge(Holder.graph, N1, N2);
    EXPECT_EQ(Holder.walk(W), 0u);
    // Indexed by node id: N2, the exit, is visited first and gets 1, N1 gets 2 and N0 gets 3.
    EXPECT_EQ(W.positions, (std::vector<uint32_t>{3, 2, 1}));

    // The ready list and the pushed set are filled by hand, and positions are left from the walk,
    // so the reset has real state to clear.
    W.ready.push_back(N0);
    W.pushedSet.resize(3);
    W.reset();
    EXPECT_EQ(W.graph, nullptr);
    EXPECT_TRUE(W.ready.empty());
    EXPECT_TRUE(W.positions.empty());
    EXPECT_EQ(W.pushedSet.size(), 0u);
    EXPECT_TRUE(W.order.empty());
}

} // namespace
