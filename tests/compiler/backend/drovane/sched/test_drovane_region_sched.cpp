// The pre-RA region scheduler on Drovane machine functions before register
// allocation: the region graph built from the DAG's units, the clusters and
// their merging limits, the scheduler walker's choice, the peak test of a
// region, and whole regions reordered under the machine verifier with live
// intervals.

#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/sched/vexa_drovane_clusters.h"
#include "compiler/backend/drovane/sched/vexa_drovane_presched_dag.h"
#include "compiler/backend/drovane/sched/vexa_drovane_sched_walker.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/compiler/backend/drovane/drovane_presched_fixture.h"

#include <llvm/CodeGen/LiveIntervals.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/CodeGen/SlotIndexes.h>
#include <llvm/PassRegistry.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// The machine verifier over the live intervals the pass before it left:
// requiring them keeps them alive (the driver's own verifier after each
// pass does not, so the pass manager frees them first). Failures counted.
unsigned LiveVerifyFailures = 0;
class DrovaneLiveVerify : public MachineFunctionPass {
  public:
    static char ID;
    DrovaneLiveVerify() : MachineFunctionPass(ID) {}
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.addRequired<SlotIndexes>();
        AU.addRequired<LiveIntervals>();
        AU.setPreservesAll();
        MachineFunctionPass::getAnalysisUsage(AU);
    }
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        if (!MF.verify(this, "with live intervals", false))
            ++LiveVerifyFailures;
        return false;
    }
};
char DrovaneLiveVerify::ID = 0;
RegisterPass<DrovaneLiveVerify> LiveVerifyRegistration("drovane-test-live-verify", "Verify with live intervals");

// An edge's ends and lanes, for comparing whole edge tables.
struct EdgeText {
    uint32_t from, to;
    std::vector<uint32_t> lanes;
    bool hasDep;
    bool operator==(const EdgeText &O) const
    {
        return from == O.from && to == O.to && lanes == O.lanes && hasDep == O.hasDep;
    }
};

std::ostream &operator<<(std::ostream &OS, const EdgeText &E)
{
    OS << E.from << "->" << E.to << (E.hasDep ? " dep" : "") << " [";
    for (uint32_t L : E.lanes)
        OS << ' ' << L;
    return OS << " ]";
}

std::vector<EdgeText> edgeTable(const DrovaneSchedGraph &G)
{
    std::vector<EdgeText> Table;
    for (const DrovaneGraphEdge *E : G.edges) {
        if (E == nullptr)
            continue;
        const auto *D = static_cast<const DrovaneSchedDataEdge *>(E);
        Table.push_back(
            {E->from->id, E->to->id, std::vector<uint32_t>(D->lanes.begin(), D->lanes.end()), D->dep != nullptr});
    }
    return Table;
}

std::vector<uint32_t> ids(const SmallVectorImpl<DrovaneGraphNode *> &Nodes)
{
    std::vector<uint32_t> Ids;
    for (const DrovaneGraphNode *N : Nodes)
        if (N != nullptr)
            Ids.push_back(N->id);
    return Ids;
}

struct DrovaneRegionSched : DrovanePreSchedFunction {
    DrovaneOptionScope Clust{vexa::vexa_backend_options().ClustSched, true};
    DrovaneOptionScope Pre{vexa::vexa_backend_options().PreSched, true};

    // A DAG ready for regions: reserved registers frozen, class information
    // computed (LLVM's region set-up reads it).
    DrovanePreRASchedDAG &dag()
    {
        if (!MRI->reservedRegsFrozen())
            MRI->freezeReservedRegs(*MF);
        Context.RegClassInfo->runOnMachineFunction(*MF);
        return DrovanePreSchedFunction::dag();
    }
    MachineInstr *copy(MachineBasicBlock *B, Register Dst, Register Src)
    {
        return BuildMI(*B, B->end(), DebugLoc(), TII->get(TargetOpcode::COPY), Dst).addReg(Src);
    }
    std::vector<uint32_t> lanes(Register R)
    {
        const DrovaneBitRange B = getRegBitRange(R, 0, *MRI);
        return rangeToList(B.first, B.end);
    }
    // The DAG over [First, end of MBB), its units built as schedule builds
    // them.
    DrovanePreRASchedDAG &unitsOf(MachineBasicBlock::iterator First)
    {
        DrovanePreRASchedDAG &D = dag();
        D.shouldScheduleRegions();
        D.startBlock(MBB);
        D.enterRegion(MBB, First, MBB->end(), unsigned(std::distance(First, MBB->end())));
        D.buildSchedGraph(nullptr);
        return D;
    }
};

// --- Graph construction ---------------------------------------------------

TEST_F(DrovaneRegionSched, OneInstructionReadingALiveInAndDefiningALiveOut)
{
    MachineBasicBlock *B1 = block();
    MBB->addSuccessor(B1);
    const Register V = vreg(Drovane::GP64RegsRegClass), W = vreg(Drovane::GP128RegsRegClass);
    def(MBB, V);
    MachineInstr *I = copy(MBB, W, V);
    copy(B1, vreg(Drovane::GP128RegsRegClass), W);
    DrovanePreRASchedDAG &D = unitsOf(I);
    ASSERT_EQ(D.SUnits.size(), 1u);
    DrovaneSchedRegionGraph G(D);
    ASSERT_EQ(G.nodes.size(), 3u);
    EXPECT_EQ(G.nodeOfUnit.lookup(&D.SUnits[0])->id, 0u);
    EXPECT_EQ(G.top->id, 1u);
    EXPECT_EQ(G.bottom->id, 2u);
    // The live-out claim first, then the live-in edge; no hook-up.
    EXPECT_EQ(edgeTable(G), (std::vector<EdgeText>{{0, 2, lanes(W), false}, {1, 0, lanes(V), false}}));
    EXPECT_EQ(ids(G.entries), std::vector<uint32_t>{1});
    EXPECT_EQ(ids(G.exits), std::vector<uint32_t>{2});
}

TEST_F(DrovaneRegionSched, LiveThroughValuesRunFromTopToBottomOncePerRun)
{
    MachineBasicBlock *B1 = block();
    MBB->addSuccessor(B1);
    const Register Q = vreg(Drovane::GP128RegsRegClass), S = vreg(Drovane::GPRegsRegClass);
    def(MBB, Q);
    def(MBB, S);
    MachineInstr *I = def(MBB, vreg(Drovane::GPRegsRegClass));
    copy(B1, vreg(Drovane::GP128RegsRegClass), Q);
    copy(B1, vreg(Drovane::GPRegsRegClass), S);
    DrovanePreRASchedDAG &D = unitsOf(I);
    DrovaneSchedRegionGraph G(D);
    // Q's four lanes are one run, S's lane another; the unrelated
    // instruction is hooked up on both sides without lanes.
    EXPECT_EQ(edgeTable(G),
              (std::vector<EdgeText>{
                  {1, 2, lanes(Q), false}, {1, 2, lanes(S), false}, {1, 0, {}, false}, {0, 2, {}, false}}));
}

TEST_F(DrovaneRegionSched, OnlyTheLaterDefinitionOfALiveOutReachesBottom)
{
    MachineBasicBlock *B1 = block();
    MBB->addSuccessor(B1);
    const Register W = vreg(Drovane::GP64RegsRegClass);
    MachineInstr *First = def(MBB, W);
    def(MBB, W);
    copy(B1, vreg(Drovane::GP64RegsRegClass), W);
    DrovanePreRASchedDAG &D = unitsOf(First);
    ASSERT_EQ(D.SUnits.size(), 2u);
    DrovaneSchedRegionGraph G(D);
    // Unit 1 (met first bottom-up) claims W; unit 0 keeps only its output
    // dependence and is hooked up as an entry; `top`, without live-ins or
    // live-throughs, was an exit and is hooked to `bottom`.
    EXPECT_EQ(edgeTable(G),
              (std::vector<EdgeText>{{1, 3, lanes(W), false}, {0, 1, {}, true}, {2, 0, {}, false}, {2, 3, {}, false}}));
}

TEST_F(DrovaneRegionSched, AUseCoveredByADependenceGetsNoSecondEdge)
{
    const Register A = vreg(Drovane::GP64RegsRegClass), B = vreg(Drovane::GP64RegsRegClass);
    MachineInstr *First = def(MBB, A);
    copy(MBB, B, A);
    DrovanePreRASchedDAG &D = unitsOf(First);
    DrovaneSchedRegionGraph G(D);
    // The data dependence carries A's lanes; the pending read is gone, so no
    // live-in edge either. Hook-up: entries unit 0 and `bottom` (nothing
    // reaches it), then exits unit 1 and `top`.
    EXPECT_EQ(edgeTable(G),
              (std::vector<EdgeText>{
                  {0, 1, lanes(A), true}, {2, 0, {}, false}, {2, 3, {}, false}, {1, 3, {}, false}, {2, 3, {}, false}}));
    EXPECT_EQ(ids(G.entries), std::vector<uint32_t>{2});
    EXPECT_EQ(ids(G.exits), std::vector<uint32_t>{3});
}

TEST_F(DrovaneRegionSched, AnEmptyDAGGivesAnEmptyGraph)
{
    DrovanePreRASchedDAG &D = dag();
    DrovaneSchedRegionGraph G(D);
    EXPECT_TRUE(G.nodes.empty());
    EXPECT_EQ(G.top, nullptr);
}

// --- Clusters -------------------------------------------------------------

// A hand-made region graph: `top`, nodes without units, `bottom`.
struct LaneGraph {
    DrovaneSchedRegionGraph G;
    std::vector<DrovaneSchedInstrNode *> N;

    explicit LaneGraph(unsigned Count)
    {
        G.top = new DrovaneSchedInstrNode(G);
        for (unsigned I = 0; I < Count; ++I)
            N.push_back(new DrovaneSchedInstrNode(G));
        G.bottom = new DrovaneSchedInstrNode(G);
    }
    void edge(DrovaneGraphNode *From, DrovaneGraphNode *To, std::vector<uint32_t> Lanes)
    {
        auto *E = new DrovaneSchedDataEdge(G, From, To);
        for (uint32_t L : Lanes)
            E->addLane(L);
    }
};

std::vector<std::vector<uint32_t>> clusterMembers(const DrovaneSchedGraph &CG)
{
    std::vector<std::vector<uint32_t>> Out;
    for (const DrovaneGraphNode *C : CG.nodes)
        Out.push_back(C ? ids(static_cast<const DrovaneSchedClusterNode *>(C)->members) : std::vector<uint32_t>{});
    return Out;
}

TEST_F(DrovaneRegionSched, AChainMergesPairFirstThenTheRest)
{
    LaneGraph L(3); // top 0, x 1, y 2, z 3, bottom 4
    L.edge(L.G.top, L.N[0], {100});
    L.edge(L.N[0], L.N[1], {101});
    L.edge(L.N[1], L.N[2], {102});
    L.edge(L.N[2], L.G.bottom, {103});
    std::unique_ptr<DrovaneSchedGraph> CG = buildClusterGraph(L.G);
    EXPECT_EQ(clusterMembers(*CG), (std::vector<std::vector<uint32_t>>{{0}, {1}, {2}, {3}, {4}}));
    EXPECT_EQ(formClusterPass(*CG), 1u);
    EXPECT_EQ(clusterMembers(*CG), (std::vector<std::vector<uint32_t>>{{0}, {1, 2}, {}, {3}, {4}}));
    EXPECT_EQ(formClusterPass(*CG), 1u);
    EXPECT_EQ(clusterMembers(*CG), (std::vector<std::vector<uint32_t>>{{0}, {1, 2, 3}, {}, {}, {4}}));
    EXPECT_EQ(formClusterPass(*CG), 0u);
    // Top -> cluster -> bottom are the edges left.
    EXPECT_EQ(std::count_if(CG->edges.begin(), CG->edges.end(), [](const DrovaneGraphEdge *E) { return E; }), 2);
    auto *C = static_cast<DrovaneSchedClusterNode *>(CG->nodes[1]);
    EXPECT_EQ(C->getSize(), 3u);
    EXPECT_EQ(ids(CG->entries), std::vector<uint32_t>{0});
    EXPECT_EQ(ids(CG->exits), std::vector<uint32_t>{4});
}

TEST_F(DrovaneRegionSched, MergeLimits)
{
    const struct {
        const char *name;
        unsigned inLanes;   // lanes from top into x
        bool secondOutEdge; // x also feeds w
        bool merges;
    } Cases[] = {
        {"six boundary lanes", 6, false, true},
        {"seven boundary lanes", 7, false, false},
        {"two out-edges", 1, true, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.name);
        LaneGraph L(3); // x 1, y 2, w 3
        std::vector<uint32_t> In;
        for (unsigned I = 0; I < C.inLanes; ++I)
            In.push_back(200 + I);
        L.edge(L.G.top, L.N[0], In);
        L.edge(L.N[0], L.N[1], {300});
        if (C.secondOutEdge)
            L.edge(L.N[0], L.N[2], {301});
        L.edge(L.N[1], L.G.bottom, {302});
        L.edge(L.N[2], L.G.bottom, {303});
        std::unique_ptr<DrovaneSchedGraph> CG = buildClusterGraph(L.G);
        formClusters(*CG);
        EXPECT_EQ(CG->nodes[2] == nullptr, C.merges);
        EXPECT_NE(CG->nodes[1], nullptr);
    }
}

TEST_F(DrovaneRegionSched, MemberLimit)
{
    for (unsigned Second : {7u, 6u}) {
        SCOPED_TRACE(Second);
        LaneGraph L(10 + Second);
        DrovaneSchedGraph CG;
        auto *Top = new DrovaneSchedClusterNode(CG);
        auto *A = new DrovaneSchedClusterNode(CG);
        auto *B = new DrovaneSchedClusterNode(CG);
        auto *Bottom = new DrovaneSchedClusterNode(CG);
        for (unsigned I = 0; I < 10 + Second; ++I)
            (I < 10 ? A : B)->addMember(L.N[I]);
        auto Edge = [&](DrovaneSchedClusterNode *F, DrovaneSchedClusterNode *T, uint32_t Lane) {
            auto *E = new DrovaneSchedMergedEdge(CG, F, T, true);
            E->addLane(Lane);
        };
        Edge(Top, A, 1);
        Edge(A, B, 2);
        Edge(B, Bottom, 3);
        EXPECT_EQ(boundaryLaneCounts(*A, *B), std::make_pair(1u, 1u));
        formClusters(CG);
        EXPECT_EQ(CG.nodes[2] == nullptr, Second == 6);
        EXPECT_EQ(A->getSize(), Second == 6 ? 16u : 10u);
    }
}

TEST_F(DrovaneRegionSched, BoundaryLanesCountEachLaneOnce)
{
    LaneGraph L(2);
    L.edge(L.G.top, L.N[0], {1, 2});
    L.edge(L.G.top, L.N[1], {2, 3});
    L.edge(L.N[0], L.N[1], {9});
    L.edge(L.N[0], L.N[1], {});
    L.edge(L.N[1], L.G.bottom, {4});
    std::unique_ptr<DrovaneSchedGraph> CG = buildClusterGraph(L.G);
    auto &A = *static_cast<DrovaneSchedClusterNode *>(CG->nodes[1]);
    auto &B = *static_cast<DrovaneSchedClusterNode *>(CG->nodes[2]);
    // In: 1, 2, 3 (the edge between them is inside); out: 4.
    EXPECT_EQ(boundaryLaneCounts(A, B), std::make_pair(3u, 1u));
    // x has two out-edges (one without lanes), so nothing merges.
    formClusters(*CG);
    EXPECT_NE(CG->nodes[2], nullptr);
    mergeClusters(*CG, A, B);
    EXPECT_EQ(CG->nodes[2], nullptr);
    EXPECT_EQ(ids(A.members), (std::vector<uint32_t>{1, 2}));
    // The two top edges are one merged edge now, with both parts.
    unsigned FromTop = 0;
    for (const DrovaneGraphEdge *E : A.edges)
        if (E->from == CG->nodes[0]) {
            ++FromTop;
            const auto *M = static_cast<const DrovaneSchedMergedEdge *>(E);
            EXPECT_EQ(std::vector<uint32_t>(M->lanes.begin(), M->lanes.end()), (std::vector<uint32_t>{1, 2, 3}));
            EXPECT_EQ(M->parts.size(), 2u);
        }
    EXPECT_EQ(FromTop, 1u);
}

// --- The scheduler walker -------------------------------------------------

struct WalkerCase : DrovaneRegionSched {
    std::unique_ptr<DrovaneSchedGraphHolder> Holder;
    DrovanePreRASchedDAG *D = nullptr;

    void SetUp() override
    {
        DrovaneRegionSched::SetUp();
        D = &dag();
        Holder = std::make_unique<DrovaneSchedGraphHolder>(D, 1);
    }
    void TearDown() override { Holder.reset(); }
    DrovaneSchedRegionGraph &graph() { return Holder->graph; }
    DrovaneSchedInstrNode *node() { return new DrovaneSchedInstrNode(graph()); }
    void edge(DrovaneGraphNode *From, DrovaneGraphNode *To, const std::vector<uint32_t> &Lanes = {})
    {
        auto *E = new DrovaneSchedDataEdge(graph(), From, To);
        for (uint32_t L : Lanes)
            E->addLane(L);
    }
};

TEST_F(WalkerCase, TheSmallerDeltaIsPicked)
{
    const Register Q = vreg(Drovane::GP128RegsRegClass), P = vreg(Drovane::GP64RegsRegClass);
    DrovaneSchedInstrNode *Top = node(), *Plus = node(), *Minus = node(), *Bottom = node();
    edge(Top, Plus, lanes(Q));
    edge(Top, Minus);
    edge(Plus, Bottom);
    edge(Minus, Bottom, lanes(P));
    for (bool Swapped : {false, true}) {
        SCOPED_TRACE(Swapped);
        DrovaneSchedWalker W(*Holder);
        W.init(&graph(), 1);
        EXPECT_EQ(W.pressureDelta(*Plus), 4);
        EXPECT_EQ(W.pressureDelta(*Minus), -2);
        EXPECT_EQ(W.defRegs(*Minus), DrovaneSchedRegs{P.id()});
        EXPECT_EQ(W.useRegs(*Plus), DrovaneSchedRegs{Q.id()});
        W.ready = Swapped ? std::vector<DrovaneGraphNode *>{Minus, Plus} : std::vector<DrovaneGraphNode *>{Plus, Minus};
        EXPECT_EQ(W.pop(), Minus);
        EXPECT_EQ(W.curPressure, -2);
        EXPECT_EQ(W.ready, std::vector<DrovaneGraphNode *>{Plus});
    }
}

TEST_F(WalkerCase, EqualDeltasAndPathsGoByNodeId)
{
    DrovaneSchedInstrNode *Top = node(), *A = node(), *B = node(), *Bottom = node();
    for (DrovaneSchedInstrNode *N : {A, B}) {
        edge(Top, N);
        edge(N, Bottom);
    }
    for (uint32_t Direction : {1u, 0u}) {
        Holder->direction = Direction;
        for (bool Swapped : {false, true}) {
            SCOPED_TRACE(testing::Message() << Direction << Swapped);
            DrovaneSchedWalker W(*Holder);
            W.init(&graph(), 1);
            EXPECT_EQ(W.critPath[A->id], W.critPath[B->id]);
            W.ready = Swapped ? std::vector<DrovaneGraphNode *>{B, A} : std::vector<DrovaneGraphNode *>{A, B};
            DrovaneSchedCandidate Best(0);
            W.compare(Best, 1);
            EXPECT_EQ(W.ready[Best.pos], Direction == 1 ? B : A);
        }
    }
}

TEST_F(WalkerCase, OfTwoRisesTheOneThatUnlocksWins)
{
    const Register Q1 = vreg(Drovane::GP128RegsRegClass), Q2 = vreg(Drovane::GP128RegsRegClass);
    DrovaneSchedInstrNode *Top = node(), *P = node(), *A = node(), *B = node(), *Bottom = node();
    edge(Top, P);
    edge(P, A, lanes(Q1));
    edge(Top, B, lanes(Q2));
    edge(A, Bottom);
    edge(B, Bottom);
    for (bool Swapped : {false, true}) {
        SCOPED_TRACE(Swapped);
        DrovaneSchedWalker W(*Holder);
        W.init(&graph(), 1);
        for (DrovaneGraphNode *N :
             Swapped ? std::vector<DrovaneGraphNode *>{A, B} : std::vector<DrovaneGraphNode *>{B, A})
            W.push(N);
        // P's only successor is a candidate; Top's are not all.
        EXPECT_TRUE(W.frontierSet.test(P->id));
        EXPECT_FALSE(W.frontierSet.test(Top->id));
        EXPECT_TRUE(W.unlocks(*A));
        EXPECT_FALSE(W.unlocks(*B));
        EXPECT_EQ(W.pressureDelta(*A), 4);
        EXPECT_EQ(W.pressureDelta(*B), 4);
        // B has the larger id and would win the tie.
        EXPECT_EQ(W.pop(), A);
        EXPECT_EQ(W.peakPressure, 4);
    }
}

// A member's message class is taken when its type field is below 16; its
// copy joins the subgraph with the edges to members copied before it.
TEST_F(WalkerCase, AddMemberTakesMessageClassesAndCopiesEdges)
{
    MachineInstr *Msg = bare(1093);
    MachineInstr *Plain = def(MBB, vreg(Drovane::GPRegsRegClass));
    MachineInstr *Late = def(MBB, vreg(Drovane::GPRegsRegClass));
    const uint16_t MsgClass = drovane_instr_message_type(*Msg);
    ASSERT_LT(MsgClass & 31u, 16u);
    ASSERT_GE(drovane_instr_message_type(*Plain) & 31u, 16u);
    SUnit SM(Msg, 0), SP(Plain, 1), SL(Late, 2);
    const Register T = vreg(Drovane::GPRegsRegClass);
    DrovaneSchedInstrNode *Top = node(), *X = node(), *Y = node(), *Z = node();
    X->unit = &SM;
    Y->unit = &SP;
    Z->unit = &SL;
    edge(Top, X);
    edge(X, Y, lanes(T));
    edge(Z, Y);
    DrovaneSchedGraph CG;
    auto *C = new DrovaneSchedClusterNode(CG);
    EXPECT_TRUE(C->addMember(Y));
    EXPECT_EQ(C->instrClass, 112u);
    EXPECT_TRUE(C->addMember(X));
    EXPECT_EQ(C->instrClass, MsgClass);
    EXPECT_TRUE(C->addMember(Z));
    EXPECT_EQ(C->instrClass, MsgClass);
    EXPECT_FALSE(C->addMember(X));
    EXPECT_TRUE(C->addMember(Top));
    EXPECT_EQ(ids(C->members), (std::vector<uint32_t>{Top->id, X->id, Y->id, Z->id}));
    // Top has no unit: not copied, nor its edge; X and Z each bring their
    // edge to Y's copy, in their own direction.
    EXPECT_EQ(C->subgraph.nodeOfUnit.size(), 3u);
    DrovaneGraphNode *CX = C->subgraph.nodeOfUnit.lookup(&SM), *CY = C->subgraph.nodeOfUnit.lookup(&SP),
                     *CZ = C->subgraph.nodeOfUnit.lookup(&SL);
    ASSERT_TRUE(CX && CY && CZ);
    EXPECT_EQ(edgeTable(C->subgraph),
              (std::vector<EdgeText>{{CX->id, CY->id, lanes(T), false}, {CZ->id, CY->id, {}, false}}));
}

TEST_F(WalkerCase, ASpecialClusterNeverMergesAndLosesBottomUp)
{
    MachineInstr *Alpha = bare(1094);
    MachineInstr *Plain = def(MBB, vreg(Drovane::GPRegsRegClass));
    SUnit SA(Alpha, 0), SP(Plain, 1);
    const Register Q = vreg(Drovane::GP128RegsRegClass), T = vreg(Drovane::GPRegsRegClass);
    DrovaneSchedInstrNode *Top = node(), *X = node(), *Y = node(), *Bottom = node();
    X->unit = &SA;
    Y->unit = &SP;
    edge(Top, X);
    edge(Top, Y, lanes(Q));
    edge(X, Y, lanes(T));
    edge(Y, Bottom);
    std::unique_ptr<DrovaneSchedGraph> CG = buildClusterGraph(graph());
    auto *CX = static_cast<DrovaneSchedClusterNode *>(CG->nodes[X->id]);
    auto *CY = static_cast<DrovaneSchedClusterNode *>(CG->nodes[Y->id]);
    EXPECT_TRUE(startsWithSpecial(*CX));
    EXPECT_FALSE(startsWithSpecial(*CY));
    EXPECT_EQ(formClusterPass(*CG), 0u);
    // The plain cluster raises the pressure by 5, the special one lowers
    // it by 1; bottom-up the plain one still wins, from either place.
    DrovaneSchedWalker W(*Holder);
    W.init(CG.get(), 1);
    EXPECT_EQ(W.pressureDelta(*CX), -1);
    EXPECT_EQ(W.pressureDelta(*CY), 5);
    for (bool Swapped : {false, true}) {
        W.ready = Swapped ? std::vector<DrovaneGraphNode *>{CY, CX} : std::vector<DrovaneGraphNode *>{CX, CY};
        DrovaneSchedCandidate Best(0);
        W.compare(Best, 1);
        EXPECT_EQ(W.ready[Best.pos], CY);
        EXPECT_EQ(Best.special, 0);
    }
    // Top-down the special one wins.
    Holder->direction = 0;
    DrovaneSchedCandidate Best(0);
    W.compare(Best, 1);
    EXPECT_EQ(W.ready[Best.pos], CX);
}

// --- The region's schedule -------------------------------------------------

struct ScheduleCase : DrovaneRegionSched {
    // bb0 defines `Lanes` lanes (128-bit registers, 32-bit ones for the
    // rest), read in bb1.
    std::vector<MachineInstr *> liveAcross(unsigned Lanes)
    {
        MachineBasicBlock *B1 = block();
        MBB->addSuccessor(B1);
        std::vector<MachineInstr *> Defs;
        for (unsigned L = 0; L < Lanes;) {
            const bool Wide = Lanes - L >= 4;
            const Register R = vreg(Wide ? Drovane::GP128RegsRegClass : Drovane::GPRegsRegClass);
            Defs.push_back(def(MBB, R));
            copy(B1, vreg(Wide ? Drovane::GP128RegsRegClass : Drovane::GPRegsRegClass), R);
            L += Wide ? 4 : 1;
        }
        return Defs;
    }
    std::vector<const MachineInstr *> blockOrder()
    {
        std::vector<const MachineInstr *> Order;
        for (const MachineInstr &MI : *MBB)
            Order.push_back(&MI);
        return Order;
    }
    // Runs the region of all of bb0 with the recorded peak `Recorded`.
    DrovanePreRASchedDAG &run(uint32_t Recorded)
    {
        DrovanePreRASchedDAG &D = dag();
        EXPECT_TRUE(D.shouldScheduleRegions() || Recorded < 57);
        D.blockPressure[0] = Recorded;
        D.startBlock(MBB);
        D.enterRegion(MBB, MBB->begin(), MBB->end(), unsigned(MBB->size()));
        D.schedule();
        return D;
    }
};

TEST_F(ScheduleCase, TheNewOrderMustBeatTheRecordedPeak)
{
    const struct {
        unsigned Lanes;
        uint32_t Recorded;
        uint32_t After;
    } Cases[] = {
        {60, 60, 60}, // peaks at 60: kept
        {59, 60, 59}, // peaks at 59: applied and recorded
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Lanes);
        machine("f");
        liveAcross(C.Lanes);
        const std::vector<const MachineInstr *> Before = blockOrder();
        DrovanePreRASchedDAG &D = run(C.Recorded);
        EXPECT_FALSE(D.SUnits.empty());
        EXPECT_EQ(D.blockPressure[0], C.After);
        std::vector<const MachineInstr *> After = blockOrder();
        if (C.After == C.Recorded) {
            EXPECT_EQ(After, Before);
        }
        // Every unit's instruction once, nothing else.
        std::sort(After.begin(), After.end());
        std::vector<const MachineInstr *> Sorted = Before;
        std::sort(Sorted.begin(), Sorted.end());
        EXPECT_EQ(After, Sorted);
        D.exitRegion();
        D.finishBlock();
        Owner.reset();
    }
}

TEST_F(ScheduleCase, ALowRecordReturnsBeforeAnyGraph)
{
    liveAcross(60);
    const std::vector<const MachineInstr *> Before = blockOrder();
    DrovanePreRASchedDAG &D = run(56);
    EXPECT_TRUE(D.SUnits.empty());
    EXPECT_EQ(D.blockPressure[0], 56u);
    EXPECT_EQ(blockOrder(), Before);
    D.exitRegion();
    D.finishBlock();
}

// A region of debug instructions alone has no units: nothing is reordered
// and the block keeps its record for the regions above.
TEST_F(ScheduleCase, ADebugOnlyRegionKeepsTheRecord)
{
    liveAcross(60);
    const Register R = MBB->begin()->getOperand(0).getReg();
    MachineInstr *First = BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(TargetOpcode::DBG_PHI)).addReg(R).addImm(1);
    BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(TargetOpcode::DBG_PHI)).addReg(R).addImm(2);
    const std::vector<const MachineInstr *> Before = blockOrder();
    DrovanePreRASchedDAG &D = dag();
    ASSERT_TRUE(D.shouldScheduleRegions());
    D.blockPressure[0] = 60;
    D.startBlock(MBB);
    D.enterRegion(MBB, First->getIterator(), MBB->end(), 0);
    D.schedule();
    EXPECT_EQ(D.blockPressure[0], 60u);
    EXPECT_EQ(blockOrder(), Before);
    D.exitRegion();
    D.finishBlock();
}

// Through the cluster pass with live intervals: bb1 receives 14 wide
// values, defines four more at its top and narrows the 14 one by one. The
// definitions move down below the narrowing copies, the debug value stays
// behind its definition, and the live intervals verify.
TEST_F(DrovaneRegionSched, ARegionIsReorderedUnderTheVerifier)
{
    std::string Defs, Body, Reads;
    for (int I = 0; I < 14; ++I) {
        Defs += "    %" + std::to_string(I) + ":gp128regs = IMPLICIT_DEF\n";
        Body += "    %" + std::to_string(18 + I) + ":gpregs = COPY %" + std::to_string(I) + ".subreg_0\n";
        Reads += "    %" + std::to_string(32 + I) + ":gpregs = COPY %" + std::to_string(18 + I) + "\n";
    }
    std::string Wide;
    for (int K = 0; K < 4; ++K) {
        Wide += "    %" + std::to_string(14 + K) + ":gp128regs = IMPLICIT_DEF\n";
        if (K == 0)
            Wide += "    DBG_VALUE %14, $noreg, !6, !DIExpression(), debug-location !7\n";
        Reads += "    %" + std::to_string(46 + K) + ":gp128regs = COPY %" + std::to_string(14 + K) + "\n";
    }
    const std::string Mir =
        "--- |\n"
        "  define void @f() !dbg !4 { ret void }\n"
        "  !llvm.dbg.cu = !{!0}\n"
        "  !llvm.module.flags = !{!2}\n"
        "  !0 = distinct !DICompileUnit(language: DW_LANG_C99, file: !1, emissionKind: FullDebug)\n"
        "  !1 = !DIFile(filename: \"a.cl\", directory: \"/\")\n"
        "  !2 = !{i32 2, !\"Debug Info Version\", i32 3}\n"
        "  !4 = distinct !DISubprogram(name: \"f\", scope: !1, file: !1, line: 1, type: !5, unit: !0, "
        "spFlags: DISPFlagDefinition)\n"
        "  !5 = !DISubroutineType(types: !{})\n"
        "  !6 = !DILocalVariable(name: \"v\", scope: !4, file: !1, line: 1)\n"
        "  !7 = !DILocation(line: 1, scope: !4)\n"
        "...\n---\nname: f\ntracksRegLiveness: true\nbody: |\n  bb.0:\n    successors: %bb.1\n\n" +
        Defs + "\n  bb.1:\n    successors: %bb.2\n\n" + Wide + Body + "\n  bb.2:\n" + Reads + "    DRV0302\n...\n";
    LiveVerifyFailures = 0;
    const VexaMirRun Run = vexa_mir_run(*TM, Mir, {"machine-scheduler-cluster", "drovane-test-live-verify"});
    drovane_expect_run(Run, {"DBG_VALUE %14"}, {});
    EXPECT_EQ(LiveVerifyFailures, 0u) << Run.Errors;
    const size_t B1 = Run.Mir.find("bb.1:"), B2 = Run.Mir.find("bb.2:");
    ASSERT_NE(B1, std::string::npos);
    ASSERT_NE(B2, std::string::npos);
    const std::string Block = Run.Mir.substr(B1, B2 - B1);
    size_t LastCopy = 0, FirstWide = std::string::npos;
    for (int I = 0; I < 14; ++I) {
        const size_t P = Block.find("COPY %" + std::to_string(I) + ".subreg_0");
        ASSERT_NE(P, std::string::npos) << Block;
        LastCopy = std::max(LastCopy, P);
    }
    for (int K = 0; K < 4; ++K) {
        const size_t P = Block.find("%" + std::to_string(14 + K) + ":gp128regs = IMPLICIT_DEF");
        ASSERT_NE(P, std::string::npos) << Block;
        FirstWide = std::min(FirstWide, P);
    }
    EXPECT_GT(FirstWide, LastCopy) << Block;
    // The debug value is still right behind %14's definition.
    const size_t Def = Block.find("%14:gp128regs = IMPLICIT_DEF");
    const size_t Next = Block.find('\n', Def);
    EXPECT_EQ(Block.substr(Next + 1, 18), "    DBG_VALUE %14,") << Block;
}

} // namespace
