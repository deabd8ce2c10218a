// Building a region's scheduling graph from the DAG's units. Node and edge
// ids follow the construction order (units from last to first, operands in
// order, bits and readers ascending), and the scheduler's tie-breaks follow
// the ids, so every loop here keeps its order.

#include "compiler/backend/drovane/sched/vexa_drovane_presched_dag.h"
#include "compiler/backend/drovane/sched/vexa_drovane_sched_graph.h"

#include <llvm/ADT/DenseSet.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/ScheduleDAG.h>

#include <map>

namespace llvm {

namespace {

using DrovaneReaders = SmallVector<DrovaneGraphNode *, 8>;

bool pHasBit(const SmallVectorImpl<uint32_t> &Sorted, uint32_t Bit)
{
    return std::binary_search(Sorted.begin(), Sorted.end(), Bit);
}

void pAddBit(SmallVectorImpl<uint32_t> &Sorted, uint32_t Bit)
{
    auto It = std::lower_bound(Sorted.begin(), Sorted.end(), Bit);
    if (It == Sorted.end() || *It != Bit)
        Sorted.insert(It, Bit);
}

// The bits arrive ascending on a fresh edge, so they can be appended without addLane's search.
DrovaneSchedDataEdge *pEdgeWithBits(DrovaneGraph &G, DrovaneGraphNode *From, DrovaneGraphNode *To, int32_t First,
                                    int32_t End)
{
    auto *E = new DrovaneSchedDataEdge(G, From, To);
    for (int32_t B = First; B < End; ++B)
        E->lanes.push_back(uint32_t(B));
    return E;
}

} // namespace

DrovaneSchedRegionGraph::DrovaneSchedRegionGraph(DrovanePreRASchedDAG &DAG)
{
    buildSchedGraph(DAG);
}

void DrovaneSchedRegionGraph::buildSchedGraph(DrovanePreRASchedDAG &DAG)
{
    // A region without units leaves the graph empty, with `top` and `bottom` still null.
    if (DAG.SUnits.empty())
        return;
    // Every unit gets its node before any edge is made, because the edges below look up nodes of
    // units on either side.
    for (SUnit &S : DAG.SUnits) {
        auto *N = new DrovaneSchedInstrNode(*this);
        N->unit = &S;
        nodeOfUnit[&S] = N;
    }
    top = new DrovaneSchedInstrNode(*this);
    bottom = new DrovaneSchedInstrNode(*this);

    const MachineRegisterInfo &MRI = DAG.MF.getRegInfo();
    // A working copy: bits are struck out as their definitions are found, and what remains at the
    // end is live through the region.
    DrovaneLiveSet LiveOut = DAG.liveQuery.getLiveAround(*DAG.regionBlock(), DAG.begin(), DAG.end()).atEnd;
    std::map<uint32_t, DrovaneReaders> PendingUses;
    SmallVector<uint32_t, 8> Covered;
    DenseSet<DrovaneGraphNode *> Connected;

    // Going upwards, the reads below a definition are already in PendingUses when it is reached.
    for (auto SI = DAG.SUnits.rbegin(), SE = DAG.SUnits.rend(); SI != SE; ++SI) {
        SUnit &S = *SI;
        DrovaneSchedInstrNode *H = nodeOfUnit[&S];

        // Collects the lanes that this unit's dependence edges already carry, so that the search
        // through pending reads does not add a second edge for them.
        Covered.clear();
        for (const SDep &D : S.Succs) {
            // The exit unit has no node in this graph; values that leave the region go to `bottom`
            // through LiveOut instead.
            if (D.getSUnit() == &DAG.ExitSU)
                continue;
            auto *E = new DrovaneSchedDataEdge(*this, H, nodeOfUnit.lookup(D.getSUnit()));
            E->dep = &D;
            if (D.getKind() == SDep::Data && D.getReg() != 0)
                E->computeLanes(Register(D.getReg()));
            for (uint32_t Lane : E->lanes)
                pAddBit(Covered, Lane);
        }

        const MachineInstr &MI = *S.getInstr();
        // Limits the extra edges to one per reader, however many bits or definitions of this
        // instruction reach it.
        Connected.clear();
        for (const MachineOperand &MO : MI.operands()) {
            if (!MO.isReg() || !MO.isDef())
                continue;
            const DrovaneBitRange R = drovaneOperandBitRange(MO, MRI);
            if (R.empty())
                continue;
            // One live bit is enough to send the whole range to `bottom`. If a definition covers
            // bits 32 to 63 and only 40 is live, the edge carries all 32 lanes. Removing the range
            // keeps earlier definitions of the same bits from being taken as live-out too.
            for (int32_t B = R.first; B < R.end; ++B) {
                if (!LiveOut.bits.test(unsigned(B)))
                    continue;
                pEdgeWithBits(*this, H, bottom, R.first, R.end);
                LiveOut.removeRange(R.first, R.end);
                break;
            }
            for (int32_t B = R.first; B < R.end; ++B) {
                auto Entry = PendingUses.find(uint32_t(B));
                if (Entry == PendingUses.end())
                    continue;
                if (!pHasBit(Covered, uint32_t(B)))
                    for (DrovaneGraphNode *K : Entry->second)
                        if (Connected.insert(K).second)
                            new DrovaneSchedDataEdge(*this, H, K, /*Options=*/1);
                // The entry goes even when a dependence edge covered the bit: this definition
                // satisfies those reads, so one further up must not be joined to them.
                PendingUses.erase(Entry);
            }
        }

        // An instruction's reads are recorded only after its definitions are handled. One that
        // reads and writes the same register would otherwise satisfy its own read, and the real
        // definition above would get no edge.
        for (unsigned I = MI.getNumExplicitDefs(); I < MI.getNumOperands(); ++I) {
            const MachineOperand &MO = MI.getOperand(I);
            if (!MO.isReg() || MO.isDef())
                continue;
            const DrovaneBitRange R = drovaneOperandBitRange(MO, MRI);
            for (int32_t B = R.first; !R.empty() && B < R.end; ++B)
                drovaneInsertById(PendingUses[uint32_t(B)], static_cast<DrovaneGraphNode *>(H));
        }
    }

    // Reads left pending are defined above the region: one edge per reader.
    std::map<uint32_t, std::pair<DrovaneGraphNode *, SmallVector<uint32_t, 8>>> LiveInsByReader;
    // The outer map ascends by bit, so each reader's list comes out sorted, as `lanes` requires. A
    // reader waiting for bits 0 to 31 gets one edge with 32 lanes, not 32 edges.
    for (const auto &Entry : PendingUses)
        for (DrovaneGraphNode *K : Entry.second) {
            auto &Slot = LiveInsByReader[K->id];
            Slot.first = K;
            Slot.second.push_back(Entry.first);
        }
    for (auto &Reader : LiveInsByReader) {
        auto *E = new DrovaneSchedDataEdge(*this, top, Reader.second.first);
        E->lanes = Reader.second.second;
    }

    // What is still live at the end was defined by no instruction here.
    for (DrovaneBitRange R = LiveOut.firstRun(); !R.empty(); R = LiveOut.nextRun(R.end))
        pEdgeWithBits(*this, top, bottom, R.first, R.end);

    // The lists are copied first because each edge added below takes nodes out of `entries` and
    // `exits`. A unit with no edges at all is in both copies and ends up between `top` and
    // `bottom`.
    SmallVector<DrovaneGraphNode *, 8> Entries, Exits;
    for (DrovaneGraphNode *N : drovaneNonNull(entries))
        if (N != top)
            Entries.push_back(N);
    for (DrovaneGraphNode *N : drovaneNonNull(exits))
        if (N != bottom)
            Exits.push_back(N);
    for (DrovaneGraphNode *N : Entries)
        new DrovaneSchedDataEdge(*this, top, N);
    for (DrovaneGraphNode *N : Exits)
        new DrovaneSchedDataEdge(*this, N, bottom);
}

} // namespace llvm
