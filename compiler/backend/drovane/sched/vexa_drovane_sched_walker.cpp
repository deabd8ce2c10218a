/*
 * Orders the nodes of a scheduling graph by list scheduling on register pressure. init sizes the
 * per-node tables, fills the critical paths with a walk in the opposite direction and counts the
 * nodes defining each virtual register. push then adds nodes to the ready list, and pop compares
 * candidates pairwise and commits the winner, which updates the live lanes, counts and pressure
 * that later comparisons read. The cluster walker shares this comparison and commit but narrows
 * the candidates to the current cluster's members while one is ready.
 */
#include "compiler/backend/drovane/sched/vexa_drovane_sched_walker.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/sched/vexa_drovane_clusters.h"
#include "compiler/backend/drovane/sched/vexa_drovane_presched_dag.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/ScheduleDAG.h>

#include <algorithm>

namespace llvm {

namespace {

bool pIsSpecial(const DrovaneGraphNode &N)
{
    const auto &S = static_cast<const DrovaneSchedNode &>(N);
    // The kind test must come first, since the cast holds for cluster nodes alone.
    return S.kind == 1 && startsWithSpecial(static_cast<const DrovaneSchedClusterNode &>(S));
}

// Critical paths: a walk against the scheduler's direction that gives each
// node the largest path over the neighbours it was entered from, plus its
// own size.
class PCritPathWalker final : public DrovaneStackWalker {
  public:
    explicit PCritPathWalker(std::vector<uint32_t> &Paths) : Paths(Paths) {}

    void onDone(DrovaneGraphNode &N) override
    {
        // The neighbours' paths must be final by now, which the reversed walk provides. Neighbours
        // at 4 and 6 and a size of 2 give 8; a node without neighbours on that side gets its own
        // size.
        uint32_t C = 0;
        for (DrovaneGraphEdge *E : drovaneGraphEdges(N, drovaneFarSide(direction)))
            C = std::max(C, Paths[getOtherEnd(*E, N)->id]);
        Paths[N.id] = C + static_cast<DrovaneSchedNode &>(N).getSize();
    }

  private:
    std::vector<uint32_t> &Paths;
};

} // namespace

DrovaneSchedWalker::DrovaneSchedWalker(DrovaneSchedGraphHolder &Holder)
    : holder(&Holder), regs(&Holder.dag->MF.getRegInfo()), regInfo(Holder.dag->MF.getSubtarget().getRegisterInfo()),
      live(*regs)
{
}

DrovaneSchedWalker::~DrovaneSchedWalker() = default;

void DrovaneSchedWalker::reset()
{
    ready.clear();
    positions.clear();
    critPath.clear();
    pushedSet.clear();
    DrovaneGraphWalker::reset();
}

void DrovaneSchedWalker::onDone(DrovaneGraphNode &N)
{
    if (positions.size() <= N.id)
        positions.resize(N.id + 1, 0);
    // Positions start at 1, which leaves the 0 written by init to mean "not visited".
    positions[N.id] = uint32_t(order.size());
}

bool DrovaneSchedWalker::decrementUses(Register VirtReg)
{
    auto It = remainingUses.find(drovaneVirtRegIndex(VirtReg));
    if (It == remainingUses.end())
        return false;
    // A count of 2 drops to 1 and returns false; the next call erases the entry and returns true.
    // What is counted is defining nodes, as filled in by init.
    if (--It->second > 0)
        return false;
    remainingUses.erase(It);
    return true;
}

int32_t DrovaneSchedWalker::getUses(Register VirtReg) const
{
    auto It = remainingUses.find(drovaneVirtRegIndex(VirtReg));
    return It == remainingUses.end() ? 0 : It->second;
}

void DrovaneSchedWalker::init(DrovaneSchedGraph *G, uint32_t Direction)
{
    ready.clear();
    critPath.clear();
    positions.clear();
    pushedSet.clear();
    DrovaneGraphWalker::reset();
    DrovaneTopoWalker::init(G, Direction);
    const size_t Size = G != nullptr ? G->nodes.size() : 0;
    // BitVector::resize keeps old bits, so both sets are cleared before being sized; otherwise
    // marks from an earlier graph would survive.
    pushedSet.resize(unsigned(Size));
    frontierSet.clear();
    frontierSet.resize(unsigned(Size));
    critPath.assign(Size, 0);
    positions.assign(Size, 0);
    if (G == nullptr)
        return;
    computeCritPaths();
    // defRegs lists a register once per node, so a node with several out-edges carrying the same
    // register adds 1, matching the single decrement in commit.
    for (DrovaneGraphNode *N : drovaneNonNull(G->nodes))
        for (uint32_t R : defRegs(*N))
            if (Register(R).isVirtual())
                ++remainingUses[drovaneVirtRegIndex(Register(R))];
}

void DrovaneSchedWalker::computeCritPaths()
{
    // Swaps 0 and 1; any other direction becomes 2.
    const uint32_t Opposite = holder->direction == 1 ? 0 : holder->direction == 0 ? 1 : 2;
    PCritPathWalker T(critPath);
    T.init(graph, Opposite);
    runWalk(T);
}

void DrovaneSchedWalker::push(DrovaneGraphNode *N)
{
    ready.push_back(N);
    // The bit has to be set before the loop: N is itself among M's neighbours on the side tested,
    // so M could not qualify otherwise. If M has neighbours A and B there, pushing A leaves M out
    // and pushing B adds it.
    pushedSet.set(N->id);
    for (DrovaneGraphEdge *E : drovaneGraphEdges(*N, drovaneWalkSide(direction))) {
        DrovaneGraphNode *M = getOtherEnd(*E, *N);
        bool All = true;
        for (DrovaneGraphEdge *F : drovaneGraphEdges(*M, drovaneFarSide(direction)))
            All = All && drovaneTestBit(pushedSet, getOtherEnd(*F, *M)->id);
        if (All)
            frontierSet.set(M->id);
    }
}

DrovaneSchedRegs DrovaneSchedWalker::edgeRegs(DrovaneGraphNode &N, uint32_t EdgeDirection) const
{
    DrovaneSchedRegs Regs;
    const unsigned U = regInfo->getNumRegUnits();
    for (DrovaneGraphEdge *E : drovaneGraphEdges(N, EdgeDirection))
        for (uint32_t Lane : static_cast<DrovaneSchedLaneEdge *>(E)->lanes) {
            // Lanes below the unit count are register units; above it, each virtual register owns
            // eight lanes. With 100 units, lane 117 gives (117 - 100) / 8 = 2, virtual register
            // index 2.
            const uint32_t R = Lane < U ? uint32_t(*MCRegUnitRootIterator(Lane, regInfo))
                                        : Register::index2VirtReg((Lane - U) / 8).id();
            if (std::find(Regs.begin(), Regs.end(), R) == Regs.end())
                Regs.push_back(R);
        }
    return Regs;
}

DrovaneSchedRegs DrovaneSchedWalker::defRegs(DrovaneGraphNode &N) const
{
    return edgeRegs(N, 0);
}

DrovaneSchedRegs DrovaneSchedWalker::useRegs(DrovaneGraphNode &N) const
{
    return edgeRegs(N, 1);
}

unsigned DrovaneSchedWalker::regWeight(uint32_t Reg) const
{
    const Register R(Reg);
    if (R.isVirtual())
        return regInfo->getRegSizeInBits(*regs->getRegClass(R)) / 32;
    return drovane_is_counted_phys_reg(Reg) ? 1 : 0;
}

int32_t DrovaneSchedWalker::pressureDelta(DrovaneGraphNode &N) const
{
    int32_t Sum = 0;
    DrovaneSchedRegs Killed;
    for (uint32_t R : defRegs(N)) {
        // A virtual register with other definitions still to be scheduled stays live above this
        // node, so it frees nothing yet.
        if (Register(R).isVirtual() && getUses(Register(R)) != 1)
            continue;
        Killed.push_back(R);
        Sum -= int32_t(regWeight(R));
    }
    for (uint32_t R : useRegs(N)) {
        const DrovaneBitRange Range = getRegBitRange(Register(R), 0, *regs);
        const bool Live = !Range.empty() && live.bits.find_first_in(unsigned(Range.first), unsigned(Range.end)) >= 0;
        // A register this node both ends and reads becomes live again, so its weight is added
        // back. Ending a 32-bit register and reading a 64-bit one not yet live gives -1 + 2 = 1.
        if (!Live || std::find(Killed.begin(), Killed.end(), R) != Killed.end())
            Sum += int32_t(regWeight(R));
    }
    return Sum;
}

bool DrovaneSchedWalker::unlocks(DrovaneGraphNode &N) const
{
    for (DrovaneGraphEdge *E : drovaneGraphEdges(N, drovaneWalkSide(direction)))
        if (drovaneTestBit(frontierSet, getOtherEnd(*E, N)->id))
            return true;
    return false;
}

void DrovaneSchedWalker::compare(DrovaneSchedCandidate &Best, uint32_t Pos)
{
    DrovaneSchedCandidate K(Pos);
    DrovaneGraphNode &BN = *ready[Best.pos];
    DrovaneGraphNode &KN = *ready[Pos];
    // The values stay in Best across calls, so a leading candidate is evaluated once per pop and
    // commit can reuse its delta.
    if (Best.delta == DrovaneSchedCandidate::UnknownDelta) {
        Best.delta = pressureDelta(BN);
        Best.unlocks = unlocks(BN);
    }
    K.delta = pressureDelta(KN);
    K.unlocks = unlocks(KN);
    Best.special = pIsSpecial(BN);
    K.special = pIsSpecial(KN);
    const uint32_t Dir = holder->direction;

    auto Decide = [&]() -> bool {
        // A special node wins in direction 0 and loses in any other, whatever the pressure.
        if (Best.special != K.special)
            return Dir == 0 ? K.special : !K.special;
        // While the best raises pressure, a candidate that doesn't wins before unlocking is looked
        // at. If both raise it, unlocking outranks the amount: a delta of 3 that unlocks beats a 2
        // that doesn't.
        if (Best.delta > 0) {
            if (K.delta <= 0)
                return true;
            if (Best.unlocks != K.unlocks)
                return K.unlocks;
        }
        if (K.delta != Best.delta)
            return K.delta < Best.delta;
        if (Best.critPath == -1)
            Best.critPath = int32_t(critPath[BN.id]);
        K.critPath = int32_t(critPath[KN.id]);
        if (K.critPath != Best.critPath)
            return uint32_t(K.critPath) > uint32_t(Best.critPath);
        // take shuffles the ready list, so ties go by node id rather than by list position.
        return Dir == 0 ? KN.id < BN.id : KN.id > BN.id;
    };
    if (Decide())
        Best = K;
}

void DrovaneSchedWalker::commit(const DrovaneSchedCandidate &C)
{
    DrovaneGraphNode &N = *ready[C.pos];
    // The delta is still unknown when the node was the sole candidate and compare never ran. It
    // must be computed before the live set and counts change below.
    const int32_t Delta = C.delta == DrovaneSchedCandidate::UnknownDelta ? pressureDelta(N) : C.delta;
    curPressure += Delta;
    peakPressure = std::max(peakPressure, curPressure);
    // Definitions are removed before reads are added, so a register the node both defines and
    // reads ends up live, in step with pressureDelta.
    for (uint32_t R : defRegs(N)) {
        const DrovaneBitRange Range = getRegBitRange(Register(R), 0, *regs);
        if (!Register(R).isVirtual() || decrementUses(Register(R)))
            live.removeRange(Range.first, Range.end);
    }
    for (uint32_t R : useRegs(N)) {
        const DrovaneBitRange Range = getRegBitRange(Register(R), 0, *regs);
        live.addRange(Range.first, Range.end);
    }
}

DrovaneGraphNode *DrovaneSchedWalker::take(DrovaneSchedCandidate &C)
{
    // commit finds the node through C.pos, so it has to run before the last entry is moved into
    // that place.
    commit(C);
    DrovaneGraphNode *N = ready[C.pos];
    ready[C.pos] = ready.back();
    ready.pop_back();
    return N;
}

DrovaneGraphNode *DrovaneSchedWalker::pop()
{
    // Needs a non-empty ready list, as position 0 is taken as the first best without a check.
    DrovaneSchedCandidate Best(0);
    for (uint32_t P = 1; P < ready.size(); ++P)
        compare(Best, P);
    return take(Best);
}

std::vector<SUnit *> DrovaneSchedWalker::scheduledOrder() const
{
    std::vector<SUnit *> Units;
    for (DrovaneGraphNode *N : order)
        if (SUnit *U = static_cast<DrovaneSchedInstrNode *>(N)->unit)
            Units.push_back(U);
    return Units;
}

DrovaneClusterSchedWalker::~DrovaneClusterSchedWalker() = default;

void DrovaneClusterSchedWalker::clearClusters()
{
    clusterGraph.reset();
    clusterOrder.clear();
    currentGroup.clear();
    // pop increments before it indexes, so -1 makes the first cluster number 0.
    clusterCursor = -1;
}

void DrovaneClusterSchedWalker::reset()
{
    clearClusters();
    DrovaneSchedWalker::reset();
}

void DrovaneClusterSchedWalker::init(DrovaneSchedGraph *G, uint32_t Direction)
{
    clearClusters();
    DrovaneSchedWalker::init(G, Direction);
    if (G != nullptr)
        computeClusterOrder(*this);
}

DrovaneGraphNode *DrovaneClusterSchedWalker::pop()
{
    // The next cluster is opened once the current group has been used up, and at most one is
    // opened per call.
    if (currentGroup.empty() && size_t(clusterCursor + 1) < clusterOrder.size()) {
        ++clusterCursor;
        // Inserting by id keeps the group sorted, which the binary search in InGroup relies on.
        for (DrovaneGraphNode *M : drovaneNonNull(clusterOrder[size_t(clusterCursor)]->members))
            drovaneInsertById(currentGroup, M);
    }
    auto InGroup = [&](const DrovaneGraphNode *N) {
        auto It = std::lower_bound(currentGroup.begin(), currentGroup.end(), N->id,
                                   [](const DrovaneGraphNode *X, uint32_t Id) { return X->id < Id; });
        return It != currentGroup.end() && *It == N;
    };
    uint32_t First = 0;
    while (First < ready.size() && !InGroup(ready[First]))
        ++First;
    // A graph whose clusters follow its edges always has a member ready;
    // should none be, the best of all candidates keeps the walk complete.
    if (First == ready.size()) {
        DrovaneGraphNode *N = DrovaneSchedWalker::pop();
        drovaneEraseById(currentGroup, N->id);
        return N;
    }
    DrovaneSchedCandidate Best(First);
    for (uint32_t P = First + 1; P < ready.size(); ++P)
        if (InGroup(ready[P]))
            compare(Best, P);
    // The id is read before take, which puts another node at Best.pos or shrinks the list past it.
    drovaneEraseById(currentGroup, ready[Best.pos]->id);
    return take(Best);
}

} // namespace llvm
