// The ready list of the list scheduler: what scheduling a ready unit would
// release, the recycled placement tries, and the order in which two tries
// compete for the next slot.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

#include <algorithm>

using namespace llvm;

namespace {

enum : unsigned { CategoryPartnered = 3, CategoryAlternative = 5, CategoryCount = 6 };
enum : unsigned { PreferA = 1, PreferB = 2 };

// The partner's instruction stands for the tuple: a boundary there keeps
// the pair where it is.
bool isBoundary(const DrovanePostRAListScheduler &Sched, const SUnit &SU)
{
    // A unit whose partner is missing or has no instruction is judged by its own instruction; with
    // neither there is no boundary.
    const SUnit *Partner = Sched.unitFields.get(SU).partner;
    const MachineInstr *MI = Partner != nullptr && Partner->getInstr() != nullptr ? Partner->getInstr() : SU.getInstr();
    if (MI == nullptr)
        return false;
    if (MI->isCall(MachineInstr::AnyInBundle))
        return true;
    const TargetInstrInfo *TII = Sched.MF.getSubtarget().getInstrInfo();
    // Before a current block is set, the block holding the instruction is used; an instruction in
    // no block is not a boundary here unless it is a call.
    const MachineBasicBlock *Block = Sched.currentBlock() != nullptr ? Sched.currentBlock() : MI->getParent();
    return Block != nullptr && TII->isSchedulingBoundary(*MI, Block, Sched.MF);
}

bool needsClauseEnd(const MachineInstr &MI)
{
    return drovane_needs_penultimate_tuple(MI.getOpcode()) || drovane_needs_last_tuple(MI.getOpcode());
}

} // namespace

// Counts, at the moment su becomes ready, the successors that placing it would release, in total
// and per category. compareCandidates reads both through the node number, so the tables are grown
// here before they are indexed.
void DrovanePostRAReadyQueue::push(SUnit *su)
{
    const unsigned N = su->NodeNum;
    if (nodeScratch.size() <= N)
        nodeScratch.resize(N + 1, 0);
    if (nodeLists.size() <= N)
        nodeLists.resize(N + 1, {});
    // The loop below only increments, so counts from an earlier push of the same node have to go
    // first.
    nodeLists[N].fill(0);
    const DrovaneSUnitFieldTable Empty;
    const DrovaneSUnitFieldTable &Fields = scheduler != nullptr ? scheduler->unitFields : Empty;
    uint32_t Count = 0;
    // The count runs over edges: a successor tied to su by two edges adds 2.
    for (const SDep &Edge : su->Succs) {
        const SUnit *S = Edge.getSUnit();
        // Released by su exactly when every predecessor still waiting is su.
        bool OnlySu = false;
        bool Other = false;
        for (const SDep &Pred : S->Preds) {
            const SUnit *P = Pred.getSUnit();
            if (P->isScheduled)
                continue;
            if (P != su) {
                Other = true;
                break;
            }
            OnlySu = true;
        }
        // With predecessors su and X, the successor counts once X is scheduled and not before.
        // OnlySu stays false when su itself is already marked scheduled, and then nothing is
        // counted.
        if (Other || !OnlySu)
            continue;
        ++Count;
        // A boundary node such as the exit node carries no instruction to categorise, so it enters
        // the total only. The modulo keeps the index below 6.
        if (!S->isBoundaryNode())
            ++nodeLists[N][drovane_sched_unit_category(Fields, *S) % CategoryCount];
    }
    nodeScratch[N] = Count;
    ready.push_back(su);
}

// Sets only the unit and the slot. The other members are in their initial state because the record
// is either new or was emptied by releaseCandidate.
DrovaneSlotCandidate *DrovanePostRAReadyQueue::acquireCandidate(const SUnit *su, uint32_t slot)
{
    DrovaneSlotCandidate *C = nullptr;
    if (candidateFreeList.empty()) {
        C = new DrovaneSlotCandidate();
    } else {
        C = candidateFreeList.back();
        candidateFreeList.pop_back();
    }
    C->su = su;
    C->slot = slot;
    return C;
}

// Accepts null. Any member added to the candidate must be reset here too, or the next try that
// takes the record from the free list starts with the old try's value.
void DrovanePostRAReadyQueue::releaseCandidate(DrovaneSlotCandidate *c)
{
    if (c == nullptr)
        return;
    // Emptied, not kept: a record starts every try as new. Member by
    // member, as building a whole fresh record to assign from costs more
    // than the try itself.
    c->su = nullptr;
    c->pairedSU = nullptr;
    c->slot = 0;
    c->newClause = false;
    c->reads.clear();
    c->temporaries.clear();
    c->writes.clear();
    c->prevWrites.clear();
    c->constants.clear();
    c->fauAssignment = DrovaneFAUAssignment();
    c->tupleFirstSlot = 0;
    c->cached = 0;
    c->layout.reset();
    c->inQueueSet = false;
    // Releasing a record twice would list it twice, and two later tries would then share and
    // overwrite it.
    candidateFreeList.push_back(c);
}

unsigned DrovanePostRAReadyQueue::slotClassOf(const DrovaneSlotCandidate &c) const
{
    const DrovaneClauseBuilder *B = scheduler != nullptr ? scheduler->currentClause : nullptr;
    if (c.newClause || B == nullptr)
        return DROVANE_UNIT_FIRST;
    // The class depends on the slot's parity counted from the clause's first slot: with firstSlot
    // 4, slot 7 is 3 past it and reads entry 1.
    return unsigned(B->slotUnitClasses[(c.slot - uint32_t(B->firstSlot)) & 1]);
}

// Runs through the rules in order and returns at the first that decides, so their order is the
// policy; the answer is PreferA or PreferB, never a tie. Both units must have an instruction. Some
// rules test one side first and so settle a double match themselves: two 343s give B, two units of
// the open group give A.
unsigned DrovanePostRAReadyQueue::compareCandidates(const DrovaneSlotCandidate &A, const DrovaneSlotCandidate &B,
                                                    uint32_t maxPrio)
{
    const MachineInstr &MA = *A.su->getInstr();
    const MachineInstr &MB = *B.su->getInstr();
    const DrovaneSUnitFieldTable Empty;
    const DrovaneSUnitFieldTable &Fields = scheduler != nullptr ? scheduler->unitFields : Empty;
    // A node number past the end of the table reads as 0, the lowest priority; the two lookups
    // below treat missing counts the same way.
    auto Priority = [this](const SUnit *SU) { return SU->NodeNum < priority.size() ? priority[SU->NodeNum] : 0u; };
    auto Released = [this](const SUnit *SU) {
        return SU->NodeNum < nodeScratch.size() ? nodeScratch[SU->NodeNum] : 0u;
    };
    auto ReleasedOf = [this](const SUnit *SU, unsigned Category) {
        return SU->NodeNum < nodeLists.size() ? nodeLists[SU->NodeNum][Category] : 0u;
    };

    // 1. The 343 goes last.
    if (drovane_mi_has_opcode(&MA, {343}))
        return PreferB;
    if (drovane_mi_has_opcode(&MB, {343}))
        return PreferA;

    // 2. A clause group being filled is finished first.
    const DrovaneClauseBuilder *Clause = scheduler != nullptr ? scheduler->currentClause : nullptr;
    // An openGroup of -1 means that no group is being filled.
    if (Clause != nullptr && Clause->openGroup != -1) {
        if (Fields.get(*A.su).groupId == Clause->openGroup)
            return PreferA;
        if (Fields.get(*B.su).groupId == Clause->openGroup)
            return PreferB;
    }

    // 3. Boundaries wait for everything else.
    if (scheduler != nullptr) {
        if (isBoundary(*scheduler, *A.su))
            return PreferB;
        if (isBoundary(*scheduler, *B.su))
            return PreferA;
    }

    // 4. So do instructions that end a clause.
    if (needsClauseEnd(MA))
        return PreferB;
    if (needsClauseEnd(MB))
        return PreferA;

    // 5. Inside one tuple a unit feeding a special unit goes first.
    if (A.inQueueSet != B.inQueueSet && A.slot / 2 == B.slot / 2)
        return A.inQueueSet ? PreferA : PreferB;

    // 6. The special order.
    const auto OrderA = specialOrder.find(A.su);
    const auto OrderB = specialOrder.find(B.su);
    const bool HasA = OrderA != specialOrder.end();
    const bool HasB = OrderB != specialOrder.end();
    // A unit with an entry beats one without, and of two entries the lower number wins, 2 before
    // 5. Equal entries leave the choice to the next rules.
    if (HasA != HasB)
        return HasA ? PreferA : PreferB;
    if (HasA && OrderA->second != OrderB->second)
        return OrderA->second < OrderB->second ? PreferA : PreferB;

    // 7. In kind 2, waiting on dependency slot 7 is put off unless the unit
    // is on the longest path.
    const DrovaneMachineFunctionInfo *Info =
        scheduler != nullptr ? scheduler->MF.getInfo<DrovaneMachineFunctionInfo>() : nullptr;
    if (Info != nullptr && Info->getFunctionKind() == 2) {
        auto Slot7 = [&](const DrovaneSlotCandidate &C, const MachineInstr &MI) {
            uint32_t Mask = 0;
            const uint16_t Code = drovane_sunit_message_type(Fields, *C.su);
            // When no mask can be found the unit counts as not waiting; otherwise bit 7 decides,
            // so a mask of 0x80 gives 1.
            return Info->getDepSlotMask(MI, Mask, Code & 0x1F) ? (Mask >> 7) & 1 : 0u;
        };
        const unsigned DA = Slot7(A, MA);
        const unsigned DB = Slot7(B, MB);
        // If only A waits, with priority 6 and maxPrio 9, B wins; at priority 9 A is not put off
        // and the later rules decide.
        if (DA > DB && Priority(A.su) < maxPrio)
            return PreferB;
        if (DA < DB && Priority(B.su) < maxPrio)
            return PreferA;
    }

    // 8. The earlier slot, the current clause.
    if (A.inQueueSet) {
        // Here the slot outranks the clause: A at slot 3 of a new clause beats B at slot 4 of the
        // current one, while the other branch would pick B. Only A's flag is asked; B's can differ
        // when the two slots lie in different tuples.
        if (A.slot != B.slot)
            return A.slot < B.slot ? PreferA : PreferB;
        if (A.newClause != B.newClause)
            return A.newClause ? PreferB : PreferA;
    } else {
        if (A.newClause != B.newClause)
            return A.newClause ? PreferB : PreferA;
        if (A.slot != B.slot)
            return A.slot < B.slot ? PreferA : PreferB;
    }

    // 9. Messages start early: their results take long.
    const bool MsgA = (drovane_sunit_message_type(Fields, *A.su) & 0x1F) < 16;
    const bool MsgB = (drovane_sunit_message_type(Fields, *B.su) & 0x1F) < 16;
    // The low five bits hold the code, and values of 16 and above mean no message.
    if (MsgA != MsgB)
        return MsgA ? PreferA : PreferB;

    // 10. Many ready levels against little work per unit: the longest
    // path; otherwise keep both units busy.
    uint32_t Height = 0;
    for (SUnit *SU : ready)
        Height = std::max(Height, SU->getHeight());
    const uint32_t Busiest = std::max(categoryCount[1], categoryCount[2]);
    const unsigned CA = drovane_sched_unit_category(Fields, *A.su);
    const unsigned CB = drovane_sched_unit_category(Fields, *B.su);
    // With a busiest count of 10, a height of 20 still goes through the balance step, while 21
    // skips it and goes straight to the height order.
    if (Height <= 2 * Busiest) {
        // 11. Unit balance.
        const unsigned Unit = categoryCount[1] < categoryCount[2] ? 2 : 1;
        // Unit is the class with the larger count, 1 on equal counts: 4 against 7 gives 2. A
        // category 5 unit yields when it would take a slot of that class, leaving the slot to the
        // other candidate.
        if (CA != CB) {
            if (CA == CategoryAlternative && Unit == slotClassOf(A))
                return PreferB;
            if (CB == CategoryAlternative && Unit == slotClassOf(B))
                return PreferA;
        }
        // Next comes the unit that releases more work for the busier class, using the counts made
        // by push.
        const uint32_t RA = ReleasedOf(A.su, Unit);
        const uint32_t RB = ReleasedOf(B.su, Unit);
        if (RA != RB)
            return RA > RB ? PreferA : PreferB;
    }

    // 12. Height order.
    if (Priority(A.su) != Priority(B.su))
        return Priority(A.su) > Priority(B.su) ? PreferA : PreferB;
    if (Released(A.su) != Released(B.su))
        return Released(A.su) > Released(B.su) ? PreferA : PreferB;
    // Category 5 loses to the others. When neither unit is in it, as with 1 against 2, A wins and
    // the rules below are not reached.
    if (CA != CB) {
        if (CA != CategoryAlternative)
            return PreferA;
        if (CB != CategoryAlternative)
            return PreferB;
    }
    if (A.temporaries.size() != B.temporaries.size())
        return A.temporaries.size() > B.temporaries.size() ? PreferA : PreferB;
    if (drovane_mi_has_opcode(&MA, {1093, 1094}))
        return PreferA;
    if (drovane_mi_has_opcode(&MB, {1093, 1094}))
        return PreferB;
    // Node numbers make the last choice repeatable: the lower one wins, and two tries of the same
    // unit give A.
    return B.su->NodeNum < A.su->NodeNum ? PreferB : PreferA;
}
