/*
 * Keeps a scheduling graph's entry and exit lists in step with its nodes and edges, and works out
 * which lanes an edge carries. A new node starts in both lists, an edge takes its target out of
 * the entries and its source out of the exits, and removing an edge puts an end back once its last
 * such edge is gone. Data edges derive their lanes by intersecting what one instruction defines
 * with what the other reads, and merged edges unite the lanes of their parts. Lanes and id-ordered
 * lists stay sorted, so results do not depend on insertion order.
 */
#include "compiler/backend/drovane/sched/vexa_drovane_sched_graph.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/sched/vexa_drovane_live_set.h"
#include "compiler/backend/drovane/sched/vexa_drovane_walkers.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/Support/raw_ostream.h>

namespace llvm {

namespace {

bool pHasEdgeFrom(const DrovaneGraphNode &N)
{
    for (const DrovaneGraphEdge *E : N.edges)
        if (E->from == &N)
            return true;
    return false;
}

bool pHasEdgeTo(const DrovaneGraphNode &N)
{
    for (const DrovaneGraphEdge *E : N.edges)
        if (E->to == &N)
            return true;
    return false;
}

// The id is checked against the table before it is used as an index, and the slot must still hold
// this very node, since a removed node's slot may not.
bool pInTable(const DrovaneGraph &G, const DrovaneGraphNode *N)
{
    return N->id < G.nodes.size() && G.nodes[N->id] == N;
}

// The instruction a scheduling-graph node stands for, or null.
const MachineInstr *pInstr(const DrovaneGraphNode *N)
{
    // The casts are unchecked, so every node passed in must be a scheduling node whose `kind`
    // matches its class. Clusters and the unit-less `top` and `bottom` nodes give null.
    const auto *S = static_cast<const DrovaneSchedNode *>(N);
    if (S->kind != 0)
        return nullptr;
    const SUnit *U = static_cast<const DrovaneSchedInstrNode *>(S)->unit;
    return U ? U->getInstr() : nullptr;
}

} // namespace

DrovaneSchedGraph::~DrovaneSchedGraph() = default;

void DrovaneSchedGraph::addNode(DrovaneGraphNode *N)
{
    DrovaneGraph::addNode(N);
    drovaneInsertById(entries, N);
    drovaneInsertById(exits, N);
}

void DrovaneSchedGraph::addEdge(DrovaneGraphEdge *E)
{
    DrovaneGraph::addEdge(E);
    drovaneEraseById(entries, E->to->id);
    drovaneEraseById(exits, E->from->id);
}

void DrovaneSchedGraph::clear()
{
    // The lists only point at nodes, so they are emptied before the base class drops the nodes
    // themselves.
    entries.clear();
    exits.clear();
    DrovaneGraph::clear();
}

void DrovaneSchedGraph::removeNode(DrovaneGraphNode *N)
{
    drovaneEraseById(entries, N->id);
    drovaneEraseById(exits, N->id);
    DrovaneGraph::removeNode(N);
}

void DrovaneSchedGraph::removeEdge(DrovaneGraphEdge *E)
{
    // Both ends are read beforehand because the edge is not touched again after the base class has
    // removed it.
    DrovaneGraphNode *From = E->from;
    DrovaneGraphNode *To = E->to;
    DrovaneGraph::removeEdge(E);
    // An end goes back on a list only if it is still in the node table and none of its remaining
    // edges runs the same way. With two edges A to B, removing one leaves both lists as they were.
    if (pInTable(*this, From) && !pHasEdgeFrom(*From))
        drovaneInsertById(exits, From);
    if (pInTable(*this, To) && !pHasEdgeTo(*To))
        drovaneInsertById(entries, To);
}

DrovaneSchedRegionGraph::~DrovaneSchedRegionGraph() = default;

void DrovaneSchedRegionGraph::clear()
{
    top = nullptr;
    bottom = nullptr;
    nodeOfUnit.clear();
    DrovaneSchedGraph::clear();
}

bool DrovaneSchedGroupNode::addMember(DrovaneGraphNode *N)
{
    return drovaneInsertById(members, N);
}

std::string DrovaneSchedGroupNode::getName() const
{
    return getLabel();
}

void DrovaneSchedClusterNode::print(raw_ostream &OS) const
{
    OS << 'N' << id << ":\n";
    for (const DrovaneGraphNode *M : drovaneNonNull(members))
        if (const MachineInstr *MI = pInstr(M))
            MI->print(OS, /*IsStandalone=*/true, /*SkipOpers=*/false, /*SkipDebugLoc=*/false,
                      /*AddNewLine=*/true, /*TII=*/nullptr);
}

bool startsWithSpecial(const DrovaneSchedClusterNode &C)
{
    // The loop returns in its first pass, so just the first non-null node decides. A special
    // instruction further down does not count, and an empty subgraph gives false.
    for (const DrovaneGraphNode *N : drovaneNonNull(C.subgraph.nodes)) {
        const MachineInstr *MI = pInstr(N);
        return MI != nullptr && (MI->getOpcode() == drovane_opcode(407) || MI->getOpcode() == drovane_opcode(1094));
    }
    return false;
}

std::string DrovaneSchedLaneEdge::getLabel() const
{
    return lanes.empty() ? std::string() : std::to_string(lanes.size());
}

void DrovaneSchedLaneEdge::addLane(uint32_t Bit)
{
    auto It = std::lower_bound(lanes.begin(), lanes.end(), Bit);
    if (It == lanes.end() || *It != Bit)
        lanes.insert(It, Bit);
}

DrovaneSchedDataEdge::DrovaneSchedDataEdge(DrovaneGraph &G, DrovaneGraphNode *From, DrovaneGraphNode *To,
                                           unsigned Options)
    : DrovaneSchedLaneEdge(G, From, To)
{
    if ((Options & 0xFFu) != 0)
        computeLanes();
}

// Adds to the lanes already present rather than replacing them. If neither end has an instruction,
// nothing is added.
void DrovaneSchedDataEdge::computeLanes(Register Filter)
{
    const MachineInstr *F = pInstr(from);
    const MachineInstr *T = pInstr(to);
    const MachineInstr *Any = F ? F : T;
    if (Any == nullptr)
        return;
    const MachineRegisterInfo &MRI = Any->getMF()->getRegInfo();

    DrovaneBitRange D;
    if (F != nullptr && F->getNumExplicitDefs() > 0) {
        const MachineOperand &First = F->getOperand(0);
        // Without a filter only the first explicit definition is considered. With one, the other
        // explicit definitions are searched when the first is a different register.
        if (!Filter.isValid() || (First.isReg() && First.getReg() == Filter)) {
            D = drovaneOperandBitRange(First, MRI);
        } else {
            for (unsigned I = 1; I < F->getNumExplicitDefs(); ++I) {
                const MachineOperand &MO = F->getOperand(I);
                if (MO.isReg() && MO.getReg() == Filter)
                    D = drovaneOperandBitRange(MO, MRI);
            }
        }
    }
    // With no reader to narrow it, as for an edge to `bottom`, the whole defined range is carried.
    if (T == nullptr) {
        for (int32_t B = D.first; B >= 0 && B < D.end; ++B)
            addLane(uint32_t(B));
        return;
    }
    // Starting behind the explicit definitions takes in implicit reads as well.
    for (unsigned I = T->getNumExplicitDefs(); I < T->getNumOperands(); ++I) {
        const MachineOperand &MO = T->getOperand(I);
        if (!MO.isReg() || MO.isDef() || (Filter.isValid() && MO.getReg() != Filter))
            continue;
        DrovaneBitRange P = drovaneOperandBitRange(MO, MRI);
        if (P.empty())
            continue;
        // A definition of bits 64 to 127 and a read of 96 to 159 share 96 to 127, which gives 32
        // lanes. If no definition range was found, the read's whole range is taken.
        if (D.first >= 0) {
            P.first = std::max(P.first, D.first);
            P.end = std::min(P.end, D.end);
            if (P.empty())
                continue;
        }
        for (int32_t B = P.first; B < P.end; ++B)
            addLane(uint32_t(B));
    }
}

void DrovaneSchedMergedEdge::mergeEdge(DrovaneSchedLaneEdge &E)
{
    for (uint32_t Lane : E.lanes)
        addLane(Lane);
    drovaneInsertById(parts, &E);
}

// Goes through M's parts instead of its lanes, so that `parts` and `lanes` grow together.
void DrovaneSchedMergedEdge::mergeMerged(const DrovaneSchedMergedEdge &M)
{
    for (DrovaneSchedLaneEdge *E : M.parts)
        mergeEdge(*E);
}

DrovaneSchedGraphHolder::~DrovaneSchedGraphHolder() = default;

unsigned DrovaneSchedGraphHolder::walk(DrovaneTopoWalker &W)
{
    W.init(W.graph != nullptr ? W.graph : &graph, direction);
    runWalk(W);
    return 0;
}

} // namespace llvm
