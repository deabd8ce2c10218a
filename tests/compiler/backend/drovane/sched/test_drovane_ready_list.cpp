// The ready list's release counts and the preference between two
// placement tries.

#include "tests/compiler/backend/drovane/drovane_clause_fill_fixture.h"

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <gtest/gtest.h>

using namespace llvm;

namespace {

struct DrovaneReadyList : DrovaneClauseFill {
    DrovanePostRAReadyQueue &Q() { return Sched->readyQueue; }

    void SetUp() override
    {
        DrovaneClauseFill::SetUp();
        Sched->currentClause = Clause.get();
    }

    // Node set-up over the units made so far, with every unit ready.
    void ready()
    {
        Q().initNodes(Sched->SUnits);
        Q().ready.clear();
        for (SUnit &SU : Sched->SUnits)
            Q().ready.push_back(&SU);
    }

    static DrovaneSlotCandidate at(const SUnit *SU, uint32_t Slot, bool NewClause = false, bool Special = false)
    {
        DrovaneSlotCandidate C;
        C.su = SU;
        C.slot = Slot;
        C.newClause = NewClause;
        C.inQueueSet = Special;
        return C;
    }
    unsigned prefer(const DrovaneSlotCandidate &A, const DrovaneSlotCandidate &B, uint32_t MaxPrio = 0)
    {
        return Q().compareCandidates(A, B, MaxPrio);
    }
};

TEST_F(DrovaneReadyList, PushCountsOnlyWhatTheNodeReleases)
{
    SUnit *U = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit *Waits = unit(add(Drovane::R3, {reg(Drovane::R1)}));
    SUnit *Other = unit(fma(Drovane::R4, {reg(Drovane::R2)}));
    SUnit *Add = unit(add(Drovane::R5, {reg(Drovane::R1)}));
    SUnit *Fma = unit(fma(Drovane::R6, {reg(Drovane::R1)}));
    SUnit *Done = unit(fma(Drovane::R7, {reg(Drovane::R2)}));
    data(U, Waits, Drovane::R1);
    data(Other, Waits, Drovane::R4);
    data(U, Add, Drovane::R1);
    data(U, Fma, Drovane::R1);
    data(Done, Fma, Drovane::R7);
    Done->isScheduled = true;
    Sched->exitUnit().addPred(SDep(U, SDep::Artificial));
    Q().initNodes(Sched->SUnits);

    Q().push(U);
    // Add and Fma (whose other predecessor is scheduled) and the exit;
    // Waits still waits for Other.
    EXPECT_EQ(Q().nodeScratch[U->NodeNum], 3u);
    const std::array<uint32_t, 6> Expected = {0, 1, 1, 0, 0, 0};
    EXPECT_EQ(Q().nodeLists[U->NodeNum], Expected);
    ASSERT_EQ(Q().ready.size(), 1u);
    EXPECT_EQ(Q().ready[0], U);

    // Pushed again after Other is scheduled, U counts Waits too, and the
    // counters start from zero.
    Other->isScheduled = true;
    Q().push(U);
    EXPECT_EQ(Q().nodeScratch[U->NodeNum], 4u);
    EXPECT_EQ(Q().nodeLists[U->NodeNum][2], 2u);
    // A successor already without unscheduled predecessors is not counted.
    Q().push(Other);
    EXPECT_EQ(Q().nodeScratch[Other->NodeNum], 0u);
}

TEST_F(DrovaneReadyList, SlotAndNewClause)
{
    SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit *B = unit(fma(Drovane::R3, {reg(Drovane::R4)}));
    ready();
    struct Case {
        const char *What;
        DrovaneSlotCandidate X, Y;
        unsigned Winner;
    };
    const Case Cases[] = {
        {"earlier slot wins", at(A, 5), at(B, 4), 2},
        {"earlier slot wins, first", at(A, 4), at(B, 5), 1},
        {"special in the same tuple", at(A, 5, false, true), at(B, 4), 1},
        {"special other side", at(A, 4), at(B, 5, false, true), 2},
        {"special in another tuple goes by slot", at(A, 7, false, true), at(B, 4), 2},
        {"new clause loses to a fit", at(A, 2, true), at(B, 9), 2},
        {"a fit wins over a new clause", at(A, 12), at(B, 0, true), 1},
        {"special first: slot before clause", at(A, 3, true, true), at(B, 7, false, true), 1},
        {"special first, same slot: no new clause", at(A, 6, true, true), at(B, 6, false, true), 2},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(prefer(C.X, C.Y), C.Winner) << C.What;
}

TEST_F(DrovaneReadyList, HeightModeAndUnitBalance)
{
    SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit *B = unit(fma(Drovane::R3, {reg(Drovane::R4)}));
    ready();
    Q().priority[A->NodeNum] = 5;
    Q().priority[B->NodeNum] = 3;
    Q().nodeLists[B->NodeNum][1] = 2;
    Q().nodeLists[A->NodeNum][2] = 4;
    Q().categoryCount = {0, 1, 1, 0, 0, 0};

    // Ready height 10 above 2 x 1: the larger priority.
    A->setHeightToAtLeast(10);
    EXPECT_EQ(prefer(at(A, 4), at(B, 4)), 1u);
    EXPECT_EQ(prefer(at(B, 4), at(A, 4)), 2u);

    // Height within 2 x max(3, 1): the one releasing more of the busier
    // class wins; the ADD class is busier here.
    Q().categoryCount = {0, 1, 5, 0, 0, 0};
    EXPECT_EQ(prefer(at(B, 4), at(A, 4)), 2u);
    // With the FMA class busier, B's releases decide.
    Q().categoryCount = {0, 5, 1, 0, 0, 0};
    EXPECT_EQ(prefer(at(A, 4), at(B, 4)), 2u);
    // Equal releases fall through to the height order.
    Q().nodeLists[A->NodeNum][1] = 2;
    EXPECT_EQ(prefer(at(B, 4), at(A, 4)), 2u);
}

TEST_F(DrovaneReadyList, FlexibleUnitYieldsTheBusyClassSlot)
{
    SUnit *Flex = unit(make(765, {Drovane::R1}, {reg(Drovane::R2), reg(Drovane::R3)}));
    SUnit *Fixed = unit(fma(Drovane::R3, {reg(Drovane::R4)}));
    ASSERT_EQ(drovane_sched_unit_category(Sched->unitFields, *Flex), 5u) << "765 has an alternative";
    ready();
    Q().categoryCount = {0, 4, 1, 0, 0, 0};
    // The flexible unit would take an FMA slot (slot 4) of the busy class.
    EXPECT_EQ(prefer(at(Flex, 4), at(Fixed, 4)), 2u);
    EXPECT_EQ(prefer(at(Fixed, 4), at(Flex, 4)), 1u);
    // A new clause opens with an FMA slot too.
    EXPECT_EQ(prefer(at(Flex, 0, true), at(Fixed, 0, true)), 2u);
}

TEST_F(DrovaneReadyList, TiesGoByNodeNumber)
{
    SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit *B = unit(fma(Drovane::R3, {reg(Drovane::R4)}));
    ready();
    EXPECT_EQ(prefer(at(A, 4), at(B, 4)), 1u);
    EXPECT_EQ(prefer(at(B, 4), at(A, 4)), 2u);
    // More temporary reads come before the node number.
    DrovaneSlotCandidate Reads = at(B, 4);
    Reads.temporaries.push_back({A, 2, Drovane::R1});
    EXPECT_EQ(prefer(at(A, 4), Reads), 2u);
    // The larger release count before that.
    Q().nodeScratch[A->NodeNum] = 1;
    EXPECT_EQ(prefer(Reads, at(A, 4)), 2u);
}

TEST_F(DrovaneReadyList, EarlyRulesDecideFirst)
{
    const unsigned Penultimate = findOpcode([](unsigned Opcode, const MCInstrDesc &D) {
        return drovane_needs_penultimate_tuple(Opcode) && drovane_flags_unit_class(D.TSFlags) != 0;
    });
    ASSERT_NE(Penultimate, 0u);
    SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit *B = unit(fma(Drovane::R3, {reg(Drovane::R4)}));
    SUnit *Last = unit(plain(343));
    SUnit *End = unit(plain(Penultimate));
    ready();

    // The 343 loses whatever its slot.
    EXPECT_EQ(prefer(at(Last, 0), at(B, 9)), 2u);
    EXPECT_EQ(prefer(at(B, 9), at(Last, 0)), 1u);
    // A clause-end instruction loses too.
    EXPECT_EQ(prefer(at(End, 0), at(B, 9)), 2u);
    EXPECT_EQ(prefer(at(A, 9), at(End, 0)), 1u);

    // The open group's unit wins, A tested first.
    Clause->openGroup = 4;
    Sched->unitFields.at(*B).groupId = 4;
    EXPECT_EQ(prefer(at(A, 2), at(B, 9)), 2u);
    Sched->unitFields.at(*A).groupId = 4;
    EXPECT_EQ(prefer(at(A, 9), at(B, 2)), 1u);
    Clause->openGroup = -1;

    // The special order: one holder wins, else the smaller index.
    Q().specialOrder[B] = 3;
    EXPECT_EQ(prefer(at(A, 2), at(B, 9)), 2u);
    Q().specialOrder[A] = 2;
    EXPECT_EQ(prefer(at(A, 9), at(B, 2)), 1u);
    Q().specialOrder[A] = 3;
    EXPECT_EQ(prefer(at(A, 9), at(B, 2)), 2u) << "same index: by slot";
}

TEST_F(DrovaneReadyList, FreeListRecyclesEmptiedTries)
{
    SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    DrovaneSlotCandidate *C = Q().acquireCandidate(A, 6);
    EXPECT_EQ(C->su, A);
    EXPECT_EQ(C->slot, 6u);
    C->newClause = true;
    C->inQueueSet = true;
    C->reads.push_back({A, 0, Drovane::R2});
    C->pairedSU = A;
    Q().releaseCandidate(C);
    ASSERT_EQ(Q().candidateFreeList.size(), 1u);
    DrovaneSlotCandidate *D = Q().acquireCandidate(A, 2);
    EXPECT_EQ(D, C);
    EXPECT_TRUE(Q().candidateFreeList.empty());
    EXPECT_FALSE(D->newClause);
    EXPECT_FALSE(D->inQueueSet);
    EXPECT_TRUE(D->reads.empty());
    EXPECT_EQ(D->pairedSU, nullptr);
    EXPECT_EQ(D->fauAssignment.indices[0], -1);
    EXPECT_EQ(D->slot, 2u);
    Q().releaseCandidate(D);
}

TEST_F(DrovaneReadyList, DependencySlot7WaitsInFragmentShaders)
{
    // A fragment shader module: the function is of kind 2.
    auto *R = llxMake<vexa::VexaModuleMetadata>(Ctx);
    R->cfra = llxMake<cmpbe_chunk_CFRA>(Ctx);
    vexa::setModuleMD(*M, vexa::VexaModuleMD::create(Ctx, R));
    ASSERT_EQ(MF->getInfo<DrovaneMachineFunctionInfo>()->getFunctionKind(), 2u);
    SUnit *Waits = unit(plain(1106));
    SUnit *Plain = unit(fma(Drovane::R3, {reg(Drovane::R4)}));
    uint32_t Mask = 0;
    ASSERT_TRUE(MF->getInfo<DrovaneMachineFunctionInfo>()->getDepSlotMask(*Waits->getInstr(), Mask, 16));
    ASSERT_NE(Mask & 0x80, 0u);
    ready();
    // Off the longest path the slot-7 waiter gives way, even from an earlier
    // slot; on it the slot decides.
    Q().priority[Waits->NodeNum] = 0;
    EXPECT_EQ(prefer(at(Waits, 4), at(Plain, 6), 5), 2u);
    EXPECT_EQ(prefer(at(Plain, 6), at(Waits, 4), 5), 1u);
    Q().priority[Waits->NodeNum] = 5;
    EXPECT_EQ(prefer(at(Waits, 4), at(Plain, 6), 5), 1u);
}

} // namespace
