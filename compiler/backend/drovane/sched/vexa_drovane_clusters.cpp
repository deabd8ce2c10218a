#include "compiler/backend/drovane/sched/vexa_drovane_clusters.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/sched/vexa_drovane_sched_walker.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/ScheduleDAG.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace llvm {

namespace {

DrovaneSchedMergedEdge &pMerged(DrovaneGraphEdge *E)
{
    return *static_cast<DrovaneSchedMergedEdge *>(E);
}

DrovaneSchedClusterNode &pCluster(DrovaneGraphNode *N)
{
    return *static_cast<DrovaneSchedClusterNode *>(N);
}

void pAddLanes(std::set<uint32_t> &Set, const DrovaneGraphEdge *E)
{
    const auto *L = static_cast<const DrovaneSchedLaneEdge *>(E);
    Set.insert(L->lanes.begin(), L->lanes.end());
}

unsigned pOutEdgeCount(const DrovaneGraphNode &N)
{
    unsigned Count = 0;
    for (const DrovaneGraphEdge *E : N.edges)
        if (E->from == &N)
            ++Count;
    return Count;
}

struct PCandidate {
    uint32_t from;
    uint32_t to;
    uint32_t cost;
};

} // namespace

bool DrovaneSchedClusterNode::addMember(DrovaneGraphNode *N)
{
    auto *Node = static_cast<DrovaneSchedNode *>(N);
    SUnit *Unit = Node->kind == 0 ? static_cast<DrovaneSchedInstrNode *>(Node)->unit : nullptr;
    if (Unit != nullptr && Unit->getInstr() != nullptr) {
        const uint16_t Class = drovane_instr_message_type(*Unit->getInstr());
        if ((Class & 31u) < 16)
            instrClass = Class;
    }
    if (Unit != nullptr && subgraph.nodeOfUnit.count(Unit) == 0) {
        auto *Copy = new DrovaneSchedInstrNode(subgraph);
        Copy->unit = Unit;
        subgraph.nodeOfUnit[Unit] = Copy;
        for (DrovaneGraphEdge *E : drovaneGraphEdges(*N, 2)) {
            auto *Other = static_cast<DrovaneSchedNode *>(getOtherEnd(*E, *N));
            if (Other->kind != 0)
                continue;
            SUnit *OtherUnit = static_cast<DrovaneSchedInstrNode *>(Other)->unit;
            DrovaneSchedInstrNode *OtherCopy = OtherUnit ? subgraph.nodeOfUnit.lookup(OtherUnit) : nullptr;
            if (OtherCopy == nullptr)
                continue;
            const bool Out = E->from == N;
            auto *C = new DrovaneSchedDataEdge(subgraph, Out ? static_cast<DrovaneGraphNode *>(Copy) : OtherCopy,
                                               Out ? static_cast<DrovaneGraphNode *>(OtherCopy) : Copy);
            const auto *Source = static_cast<const DrovaneSchedDataEdge *>(E);
            C->lanes = Source->lanes;
            C->dep = Source->dep;
        }
    }
    return DrovaneSchedGroupNode::addMember(N);
}

std::unique_ptr<DrovaneSchedGraph> buildClusterGraph(DrovaneSchedRegionGraph &G)
{
    auto CG = std::make_unique<DrovaneSchedGraph>();
    std::vector<DrovaneSchedClusterNode *> ClusterOf(G.nodes.size(), nullptr);
    for (DrovaneGraphNode *N : drovaneNonNull(G.nodes)) {
        auto *C = new DrovaneSchedClusterNode(*CG);
        C->addMember(N);
        ClusterOf[N->id] = C;
    }
    for (DrovaneGraphEdge *E : drovaneNonNull(G.edges)) {
        auto *Lanes = static_cast<DrovaneSchedLaneEdge *>(E);
        auto *M = new DrovaneSchedMergedEdge(*CG, ClusterOf[E->from->id], ClusterOf[E->to->id], !Lanes->lanes.empty());
        M->mergeEdge(*Lanes);
    }
    return CG;
}

std::unique_ptr<DrovaneSchedGraph> buildClusterGraph(DrovaneSchedWalker &W)
{
    return buildClusterGraph(W.holder->graph);
}

std::pair<unsigned, unsigned> boundaryLaneCounts(DrovaneSchedClusterNode &A, DrovaneSchedClusterNode &B)
{
    std::set<uint32_t> In, Out;
    // Edges between the two are inside the merged cluster.
    auto Scan = [&](DrovaneSchedClusterNode &N, DrovaneSchedClusterNode &Partner) {
        for (DrovaneGraphEdge *E : N.edges) {
            if (!pMerged(E).carriesData || getOtherEnd(*E, N) == &Partner)
                continue;
            pAddLanes(E->to == &N ? In : Out, E);
        }
    };
    Scan(A, B);
    Scan(B, A);
    return {unsigned(In.size()), unsigned(Out.size())};
}

void mergeClusters(DrovaneSchedGraph &CG, DrovaneSchedClusterNode &A, DrovaneSchedClusterNode &B)
{
    DenseMap<DrovaneGraphNode *, DrovaneSchedMergedEdge *> OutOfA, IntoA;
    for (DrovaneGraphEdge *E : A.edges) {
        if (!pMerged(E).carriesData)
            continue;
        if (E->from == &A)
            OutOfA[E->to] = &pMerged(E);
        else
            IntoA[E->from] = &pMerged(E);
    }
    while (!B.edges.empty()) {
        DrovaneSchedMergedEdge &E = pMerged(B.edges.front());
        DrovaneGraphNode *Other = getOtherEnd(E, B);
        if (Other != &A) {
            const bool Out = E.from == &B;
            auto &Index = Out ? OutOfA : IntoA;
            DrovaneSchedMergedEdge *X = E.carriesData ? Index.lookup(Other) : nullptr;
            if (X == nullptr)
                X = Out ? new DrovaneSchedMergedEdge(CG, &A, Other, E.carriesData)
                        : new DrovaneSchedMergedEdge(CG, Other, &A, E.carriesData);
            X->mergeMerged(E);
        }
        CG.removeEdge(&E);
    }
    for (DrovaneGraphNode *M : drovaneNonNull(B.members))
        A.addMember(M);
    CG.removeNode(&B);
}

unsigned formClusterPass(DrovaneSchedGraph &CG)
{
    auto First = [](auto &List) -> DrovaneGraphNode * {
        for (DrovaneGraphNode *N : drovaneNonNull(List))
            return N;
        return nullptr;
    };
    DrovaneGraphNode *Top = First(CG.entries);
    DrovaneGraphNode *Bottom = First(CG.exits);
    std::vector<PCandidate> Candidates;
    for (DrovaneGraphEdge *E : drovaneNonNull(CG.edges)) {
        DrovaneSchedClusterNode &A = pCluster(E->from);
        DrovaneSchedClusterNode &B = pCluster(E->to);
        if (!pMerged(E).carriesData || &B == Bottom || &A == Top || startsWithSpecial(A) || startsWithSpecial(B) ||
            A.getSize() + B.getSize() > DrovaneClusterMaxMembers || pOutEdgeCount(A) != 1)
            continue;
        const std::pair<unsigned, unsigned> Counts = boundaryLaneCounts(A, B);
        const unsigned Cost = std::max(Counts.first, Counts.second);
        if (Cost <= DrovaneClusterMaxBoundaryLanes)
            Candidates.push_back({A.id, B.id, Cost});
    }
    std::stable_sort(Candidates.begin(), Candidates.end(), [](const PCandidate &X, const PCandidate &Y) {
        return std::tie(X.cost, X.from, X.to) < std::tie(Y.cost, Y.from, Y.to);
    });
    std::vector<bool> Marks(CG.nodes.size(), false);
    unsigned Merged = 0;
    for (const PCandidate &C : Candidates) {
        if (C.from >= CG.nodes.size() || C.to >= CG.nodes.size() || CG.nodes[C.from] == nullptr ||
            CG.nodes[C.to] == nullptr || Marks[C.from] || Marks[C.to])
            continue;
        mergeClusters(CG, pCluster(CG.nodes[C.from]), pCluster(CG.nodes[C.to]));
        Marks[C.from] = true;
        Marks[C.to] = true;
        ++Merged;
    }
    return Merged;
}

void formClusters(DrovaneSchedGraph &CG)
{
    while (formClusterPass(CG) != 0) {
    }
}

void computeClusterOrder(DrovaneClusterSchedWalker &W)
{
    W.clusterGraph = buildClusterGraph(W);
    formClusters(*W.clusterGraph);
    DrovaneSchedWalker T(*W.holder);
    T.init(W.clusterGraph.get(), W.direction);
    runWalk(T);
    W.clusterOrder.clear();
    for (DrovaneGraphNode *N : T.order)
        W.clusterOrder.push_back(&pCluster(N));
}

} // namespace llvm
