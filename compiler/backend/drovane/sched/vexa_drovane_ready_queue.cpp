// The post-allocation ready queue's node set-up and the list scheduler's
// bookkeeping of scheduled units.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_constants.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>

#include <algorithm>

using namespace llvm;

namespace {

// These name results of drovane_sched_unit_category. CategoryCount is the length used to fold a
// category into categoryCount, so a new category has to stay below it or it shares another one's
// counter.
enum : unsigned { CategoryFirst = 1, CategorySecond = 2, CategoryAlternative = 5, CategoryCount = 6 };

bool isBoundary(const SUnit *SU)
{
    return SU->isBoundaryNode();
}

// 407 counts in either case; 1093 and 1094 count only when With1093 is set.
bool isSpecialOpcode(unsigned Opcode, bool With1093)
{
    if (Opcode == drovane_opcode(407))
        return true;
    return With1093 && (Opcode == drovane_opcode(1093) || Opcode == drovane_opcode(1094));
}

bool is1093(unsigned Opcode)
{
    return Opcode == drovane_opcode(1093) || Opcode == drovane_opcode(1094);
}

} // namespace

uint16_t drovane_sunit_message_type(const DrovaneSUnitFieldTable &fields, const SUnit &su)
{
    const MachineInstr *MI = su.getInstr();
    if (MI == nullptr)
        return DROVANE_NO_MESSAGE;
    const SUnit *Partner = fields.get(su).partner;
    if (Partner == nullptr || Partner->getInstr() == nullptr)
        return drovane_instr_message_type(*MI);
    const MachineInstr *Slots[2] = {MI, Partner->getInstr()};
    // The clause query takes the pair in slot order. When `su` is the second half, its partner
    // belongs in slot 0, so asking from either half passes the same two instructions in the same
    // order.
    if (fields.unitClass(su) == DROVANE_UNIT_SECOND)
        std::swap(Slots[0], Slots[1]);
    return drovane_clause_message_type(Slots, 0);
}

DrovanePostRAReadyQueue::~DrovanePostRAReadyQueue()
{
    for (DrovaneSlotCandidate *C : candidateFreeList)
        delete C;
}

// Rebuilds the queue's state for one region. `units` has to be set before computePriorities, which
// walks it, and the closure cache is emptied first because its sizes describe the units of the
// graph it was filled from.
void DrovanePostRAReadyQueue::initNodes(std::vector<SUnit> &sunits)
{
    units = &sunits;
    nodeScratch.assign(sunits.size(), 0);
    single1093 = nullptr;
    closureCache.clear();
    specialOrder.clear();

    SmallVector<const SUnit *, 8> Special;
    bool Met1093 = false;
    for (const SUnit &SU : sunits) {
        const MachineInstr *MI = SU.getInstr();
        if (MI == nullptr || !isSpecialOpcode(MI->getOpcode(), collect1093))
            continue;
        Special.push_back(&SU);
        if (!is1093(MI->getOpcode()))
            continue;
        // One such unit in the region is remembered; with several, none is.
        single1093 = Met1093 ? nullptr : &SU;
        Met1093 = true;
        seen1093 = true;
    }
    // Special units are ranked by how many predecessors they drag along, smallest first. The sort
    // is stable, so units with equal closure sizes keep their region order and the ranking stays
    // deterministic.
    std::stable_sort(Special.begin(), Special.end(), [this](const SUnit *A, const SUnit *B) {
        return vexa::vexa_sched_pred_closure_size(closureCache, A) <
               vexa::vexa_sched_pred_closure_size(closureCache, B);
    });
    for (unsigned I = 0; I < Special.size(); ++I)
        assignSpecialOrder(Special[I], I + 1);

    computePriorities();

    const DrovaneSUnitFieldTable Empty;
    const DrovaneSUnitFieldTable &Fields = scheduler != nullptr ? scheduler->unitFields : Empty;
    nodeInfo.clear();
    // Entries of units without an instruction or without a unit class keep their default value, so
    // a lookup by NodeNum stays in range for them too.
    nodeInfo.resize(sunits.size());
    for (const SUnit &SU : sunits) {
        const MachineInstr *MI = SU.getInstr();
        if (MI == nullptr || Fields.unitClass(SU) == DROVANE_UNIT_NONE)
            continue;
        DrovaneNodeInfo &Info = nodeInfo[SU.NodeNum];
        Info.messageType = drovane_sunit_message_type(Fields, SU);
        drovane_collect_constant_operands(*MI, DROVANE_UNIT_SECOND, false, Info.constants);
    }

    nodeLists.assign(sunits.size(), {});
    categoryCount.fill(0);
    // scheduledNode counts these down again with the same modulo, so both places have to fold the
    // category alike.
    for (const SUnit &SU : sunits)
        ++categoryCount[drovane_sched_unit_category(Fields, SU) % CategoryCount];
}

// Gives each unit the longest latency-weighted way down to the region's end. With two successors
// of priority 5 and 7 over edges of latency 4 and 1, the height is max(4 + 5, 1 + 7) = 9, before
// unitHeight adds the crowding of successors that compete for one unit.
void DrovanePostRAReadyQueue::computePriorities()
{
    const std::vector<SUnit> &Units = *units;
    priority.assign(Units.size(), 0);
    const DrovaneSUnitFieldTable Empty;
    const DrovaneSUnitFieldTable &Fields = scheduler != nullptr ? scheduler->unitFields : Empty;
    auto PriorityOf = [this](const SUnit *SU) { return SU->NodeNum < priority.size() ? priority[SU->NodeNum] : 0u; };
    // Runs from the last unit to the first, so a successor later in the region already has its
    // final priority when it is read. One not yet visited would read as 0.
    for (size_t I = Units.size(); I-- > 0;) {
        const SUnit &SU = Units[I];
        uint32_t Height = 0;
        SmallVector<SDep, 8> First, Second;
        for (const SDep &Edge : SU.Succs) {
            const SUnit *Succ = Edge.getSUnit();
            if (isBoundary(Succ))
                continue;
            Height = std::max(Height, Edge.getLatency() + PriorityOf(Succ));
            const unsigned Category = drovane_sched_unit_category(Fields, *Succ);
            if (Category == CategoryFirst)
                First.push_back(Edge);
            else if (Category == CategorySecond)
                Second.push_back(Edge);
        }
        priority[I] = std::max({Height, unitHeight(First), unitHeight(Second)});
    }
}

// Estimates the height when all these successors need the same unit and must follow one another.
// Each place J adds 2 * J to the smallest latency and priority met so far. Three distinct
// successors with latency 1 and priority 5 give 6, then 8, then 10, so the result is 10 where a
// single one gives 6. `edges` is sorted and shortened in place.
uint32_t DrovanePostRAReadyQueue::unitHeight(SmallVectorImpl<SDep> &edges) const
{
    if (edges.empty())
        return 0;
    auto PriorityOf = [this](const SDep &E) {
        const unsigned N = E.getSUnit()->NodeNum;
        return N < priority.size() ? priority[N] : 0u;
    };
    // Highest priority goes first, then the lower NodeNum, then the longer latency. The last key
    // puts the slowest edge to the head unit in front, so that is the edge that survives the
    // removal below.
    std::stable_sort(edges.begin(), edges.end(), [&](const SDep &A, const SDep &B) {
        if (PriorityOf(A) != PriorityOf(B))
            return PriorityOf(A) > PriorityOf(B);
        if (A.getSUnit()->NodeNum != B.getSUnit()->NodeNum)
            return A.getSUnit()->NodeNum < B.getSUnit()->NodeNum;
        return A.getLatency() > B.getLatency();
    });
    // A unit reached through several edges takes one place.
    const SUnit *Head = edges[0].getSUnit();
    edges.erase(std::remove_if(edges.begin() + 1, edges.end(), [Head](const SDep &E) { return E.getSUnit() == Head; }),
                edges.end());
    uint32_t Latency = edges[0].getLatency();
    uint32_t Priority = PriorityOf(edges[0]);
    uint32_t Height = Latency + Priority;
    for (unsigned J = 1; J < edges.size(); ++J) {
        Latency = std::min(Latency, unsigned(edges[J].getLatency()));
        Priority = std::min(Priority, PriorityOf(edges[J]));
        Height = std::max(Height, Latency + Priority + 2 * J);
    }
    return Height;
}

// Marks `su` and everything above it with the lowest index of a special unit that needs it. If
// specials 1 and 2 share a predecessor, it keeps 1.
void DrovanePostRAReadyQueue::assignSpecialOrder(const SUnit *su, uint32_t index)
{
    // A work list, not recursion: predecessor chains run as long as the
    // region.
    SmallVector<const SUnit *, 32> Work;
    Work.push_back(su);
    while (!Work.empty()) {
        const SUnit *U = Work.pop_back_val();
        auto Inserted = specialOrder.try_emplace(U, index);
        if (!Inserted.second) {
            // A unit already holding an equal or lower index ends the walk here, since its
            // predecessors were queued when it got that index. This also keeps shared predecessors
            // from being walked again and again.
            if (Inserted.first->second <= index)
                continue;
            Inserted.first->second = index;
        }
        for (const SDep &Edge : U->Preds)
            Work.push_back(Edge.getSUnit());
    }
}

// Grows the tables to the present length of the vector given to initNodes and keeps the entries
// already there. Without such a vector, before initNodes or after releaseState, it does nothing.
void DrovanePostRAReadyQueue::addNode(const SUnit *)
{
    if (units == nullptr)
        return;
    nodeScratch.resize(units->size(), 0);
    nodeLists.resize(units->size(), {});
}

void DrovanePostRAReadyQueue::releaseState()
{
    units = nullptr;
    specialOrder.clear();
    // A region that ended on an unplaceable instruction leaves units ready;
    // they belong to its graph, not to the next region's.
    ready.clear();
}

SUnit *DrovanePostRAReadyQueue::pop()
{
    // The driver chooses from the ready list itself.
    return ready.empty() ? nullptr : ready.front();
}

// The last entry fills the gap, so the ready list's order is not kept. A unit that is not in the
// list is ignored, which scheduleNode relies on for partners and followers that may never have
// been queued.
void DrovanePostRAReadyQueue::remove(SUnit *su)
{
    auto It = std::find(ready.begin(), ready.end(), su);
    if (It == ready.end())
        return;
    *It = ready.back();
    ready.pop_back();
}

// `su` must already be marked scheduled, or it would count below as a predecessor still holding
// its successors back.
void DrovanePostRAReadyQueue::scheduledNode(SUnit *su)
{
    for (const SDep &Edge : su->Succs) {
        const SUnit *Succ = Edge.getSUnit();
        if (Succ->isAvailable)
            continue;
        // The one predecessor still keeping the successor waiting, if there
        // is exactly one, now releases more: it is queued anew.
        SUnit *Last = nullptr;
        bool Several = false;
        for (const SDep &Pred : Succ->Preds) {
            SUnit *P = Pred.getSUnit();
            // Several edges from one predecessor count once, so a unit tied to the successor by
            // both a data and an order edge is still its only holder.
            if (P->isScheduled || P == Last)
                continue;
            if (Last != nullptr) {
                Several = true;
                break;
            }
            Last = P;
        }
        if (Several || Last == nullptr || !Last->isAvailable)
            continue;
        remove(Last);
        push(Last);
    }
    const DrovaneSUnitFieldTable Empty;
    const DrovaneSUnitFieldTable &Fields = scheduler != nullptr ? scheduler->unitFields : Empty;
    uint32_t &Count = categoryCount[drovane_sched_unit_category(Fields, *su) % CategoryCount];
    // The counter is unsigned, so a unit that was not counted in initNodes must not take it below
    // zero.
    if (Count > 0)
        --Count;
}

// Other structures hold plain SUnit pointers, so SUnits must not reallocate. A unit goes there
// only while there is capacity left; after that spareUnits takes it, and once that is in use all
// later units follow it.
SUnit *DrovanePostRAListScheduler::newSUnit(MachineInstr *mi)
{
    SUnit *SU = nullptr;
    if (spareUnits.empty() && (SUnits.empty() || SUnits.size() < SUnits.capacity())) {
        SU = ScheduleDAGInstrs::newSUnit(mi);
    } else {
        if (spareUnits.empty())
            MF.getFunction().getContext().emitError("post-allocation scheduling has no room left for a new "
                                                    "scheduling unit");
        // Numbers go on after the regular units: with 10 in SUnits, the first spare gets 10 and
        // the next 11. Adding to SUnits again would hand out a number twice.
        SU = &spareUnits.emplace_back(mi, unsigned(SUnits.size() + spareUnits.size()));
    }
    // A unit made during scheduling starts without links.
    unitFields.at(*SU) = DrovaneSUnitFields();
    unitFields.forgetUnitClass(*SU);
    if (mi != nullptr) {
        MISUnitMap[mi] = SU;
        SU->isCall = mi->isCall(MachineInstr::AnyInBundle);
        SU->isCommutable = mi->isCommutable();
        SU->Latency = SchedModel.computeInstrLatency(mi);
    }
    readyQueue.addNode(SU);
    return SU;
}

// The old instruction's map entry goes first so that it no longer leads to this unit, and the
// remembered unit class is dropped because it was derived from that instruction.
void DrovanePostRAListScheduler::replaceUnitInstr(SUnit *su, MachineInstr *mi)
{
    if (su->getInstr() != nullptr)
        MISUnitMap.erase(su->getInstr());
    su->setInstr(mi);
    unitFields.forgetUnitClass(*su);
    MISUnitMap[mi] = su;
}

void DrovanePostRAListScheduler::releaseSuccessors(SUnit *su)
{
    for (SDep &Edge : su->Succs) {
        SUnit *Succ = Edge.getSUnit();
        // Weak edges are only preferences: they are counted down but never make a successor ready.
        if (Edge.isWeak()) {
            if (Succ->WeakPredsLeft > 0)
                --Succ->WeakPredsLeft;
            continue;
        }
        if (Succ->NumPredsLeft == 0)
            continue;
        // The exit node can run out of predecessors like any other, but it stands for no
        // instruction to place and so is not queued.
        if (--Succ->NumPredsLeft == 0 && Succ != &ExitSU) {
            readyQueue.push(Succ);
            Succ->isAvailable = true;
        }
    }
}

// Places `su` at `slot`, its partner at slot + 1 and its follower's group from slot + 2 on.
// Starting at 4, that is 4, 5 and 6, with the follower's own partner at 7. `su` itself is not
// taken off the ready list here; that is left to the caller, as the recursive call shows.
void DrovanePostRAListScheduler::scheduleNode(SUnit *su, uint32_t slot)
{
    Sequence.push_back(su);
    su->setDepthToAtLeast(slot);
    releaseSuccessors(su);
    su->isScheduled = true;
    readyQueue.scheduledNode(su);

    MachineInstr *MI = su->getInstr();
    // In an odd slot an instruction of the alternative category is switched to its other form.
    // That can change its class, so the remembered one is dropped.
    if (MI != nullptr && (slot & 1) != 0 && drovane_sched_unit_category(unitFields, *su) == CategoryAlternative) {
        drovane_mi_commit_alternative(*MI, getSubtarget());
        unitFields.forgetUnitClass(*su);
    }

    const DrovaneSUnitFields Links = unitFields.get(*su);
    if (Links.partner == nullptr)
        return;
    SUnit *Partner = const_cast<SUnit *>(Links.partner);
    Sequence.push_back(Partner);
    Partner->setDepthToAtLeast(slot + 1);
    releaseSuccessors(Partner);
    Partner->isScheduled = true;
    readyQueue.scheduledNode(Partner);
    // Removal comes last because releasing `su` may just have queued the partner, if it was
    // waiting for `su` alone.
    readyQueue.remove(Partner);
    if (Links.follower == nullptr)
        return;
    SUnit *Follower = const_cast<SUnit *>(Links.follower);
    scheduleNode(Follower, slot + 2);
    readyQueue.remove(Follower);
}
