// The post-allocation ready queue's node set-up (special order, the 1093
// unit, priorities and unit heights, node information, category counts)
// and the list scheduler's bookkeeping of a scheduled unit.

#include "tests/compiler/backend/drovane/drovane_postra_fixture.h"

#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/CodeGen/ScheduleDAG.h>

#include <vector>

using namespace llvm;

namespace {

struct DrovanePostRAQueue : DrovanePostRAFixture {
    // A first-slot instruction without alternative.
    MachineInstr *first(unsigned Def = Drovane::R1)
    {
        MachineInstr *MI = make(765, {Def}, {reg(Drovane::R2), reg(Drovane::R3)});
        vexa_mi::setAltOpcode(*MI, -1);
        return MI;
    }
    MachineInstr *second(unsigned Def = Drovane::R1) { return make(671, {Def}, {reg(Drovane::R2), reg(Drovane::R3)}); }
};

TEST_F(DrovanePostRAQueue, SpecialOrderFollowsTheSpecialUnits)
{
    // 0 -> 1 -> 407(2); 3 -> 407(4); 5 alone.
    SUnit *A = unit(first());
    SUnit *B = unit(first(Drovane::R2));
    SUnit *S1 = unit(bare(407));
    SUnit *C = unit(first(Drovane::R4));
    SUnit *S2 = unit(bare(407));
    SUnit *Alone = unit(second());
    data(A, B, Drovane::R1);
    data(B, S1, Drovane::R2);
    data(C, S2, Drovane::R4);
    // The second special unit also waits on B.
    S2->addPred(SDep(B, SDep::Artificial));
    DrovanePostRAReadyQueue &Q = Sched->readyQueue;
    Q.initNodes(Sched->SUnits);
    // S2's closure {C, B, A, S2} is larger than S1's {A, B, S1}: S1 is first.
    EXPECT_EQ(Q.specialOrder.lookup(S1), 1u);
    EXPECT_EQ(Q.specialOrder.lookup(A), 1u);
    EXPECT_EQ(Q.specialOrder.lookup(B), 1u);
    EXPECT_EQ(Q.specialOrder.lookup(S2), 2u);
    EXPECT_EQ(Q.specialOrder.lookup(C), 2u);
    EXPECT_EQ(Q.specialOrder.count(Alone), 0u);
    Q.releaseState();
    EXPECT_TRUE(Q.specialOrder.empty());
    EXPECT_EQ(Q.units, nullptr);
    // Equal closures keep the graph's order.
    Sched->SUnits.clear();
    for (unsigned I = 0; I < 3; ++I)
        unit(bare(407));
    Q.initNodes(Sched->SUnits);
    for (unsigned I = 0; I < 3; ++I)
        EXPECT_EQ(Q.specialOrder.lookup(&Sched->SUnits[I]), I + 1);
}

TEST_F(DrovanePostRAQueue, RegionWithoutSpecialUnits)
{
    SUnit *A = unit(first());
    SUnit *B = unit(bare(1093));
    data(A, B, Drovane::R1);
    DrovanePostRAReadyQueue &Q = Sched->readyQueue;
    // 1093 counts only when the queue collects it.
    Q.initNodes(Sched->SUnits);
    EXPECT_TRUE(Q.specialOrder.empty());
    EXPECT_EQ(Q.single1093, nullptr);
    EXPECT_FALSE(Q.seen1093);
}

TEST_F(DrovanePostRAQueue, Single1093)
{
    struct Case {
        std::vector<unsigned> Opcodes;
        int Single; // index of the single unit, -1 none
    };
    const Case Cases[] = {
        {{765, 1093}, 1},
        {{1094, 765}, 0},
        {{1093, 1093}, -1},
        {{1093, 765, 1094}, -1},
    };
    for (const Case &C : Cases) {
        Sched->SUnits.clear();
        for (unsigned N : C.Opcodes)
            unit(N == 765 ? first() : bare(N));
        DrovanePostRAReadyQueue &Q = Sched->readyQueue;
        Q.collect1093 = true;
        Q.seen1093 = false;
        Q.initNodes(Sched->SUnits);
        EXPECT_TRUE(Q.seen1093);
        EXPECT_EQ(Q.single1093, C.Single < 0 ? nullptr : &Sched->SUnits[unsigned(C.Single)]) << C.Opcodes.size();
        EXPECT_NE(Q.specialOrder.count(&Sched->SUnits[C.Opcodes[0] == 765 ? 1 : 0]), 0u);
    }
}

TEST_F(DrovanePostRAQueue, UnitHeight)
{
    DrovanePostRAReadyQueue &Q = Sched->readyQueue;
    for (unsigned I = 0; I < 5; ++I)
        unit(first());
    std::vector<SUnit> &U = Sched->SUnits;
    Q.priority = {0, 10, 9, 9, 4};
    auto Edge = [&](unsigned To, unsigned Latency) {
        SDep E(&U[To], SDep::Data, Drovane::R1);
        E.setLatency(Latency);
        return E;
    };
    struct Case {
        std::vector<std::pair<unsigned, unsigned>> Edges; // successor, latency
        uint32_t Height;
    };
    const Case Cases[] = {
        {{}, 0},
        // max(1 + 10, 1 + 9 + 2, 1 + 9 + 4)
        {{{2, 1}, {1, 1}, {3, 1}}, 14},
        // A unit reached twice takes one place: max(11, 1 + 9 + 2).
        {{{1, 1}, {2, 1}, {1, 0}}, 12},
        // The smallest latency and priority so far carry on: max(13, 0 + 9 + 2, 0 + 4 + 4).
        {{{1, 3}, {2, 0}, {4, 2}}, 13},
    };
    for (const Case &C : Cases) {
        SmallVector<SDep, 8> Edges;
        for (auto [To, Latency] : C.Edges)
            Edges.push_back(Edge(To, Latency));
        EXPECT_EQ(Q.unitHeight(Edges), C.Height) << C.Edges.size();
    }
}

TEST_F(DrovanePostRAQueue, PrioritiesCountOneUnitPerTuple)
{
    // Root feeds three first-slot units (each feeding a tail at latency
    // 2) and one second-slot unit.
    SUnit *Root = unit(first());
    SUnit *F1 = unit(first(Drovane::R2));
    SUnit *F2 = unit(first(Drovane::R3));
    SUnit *F3 = unit(first(Drovane::R4));
    SUnit *Add = unit(second(Drovane::R5));
    SUnit *Tail = unit(second(Drovane::R6));
    for (SUnit *F : {F1, F2, F3, Add})
        data(Root, F, Drovane::R1, 1);
    for (SUnit *F : {F1, F2, F3})
        data(F, Tail, F == F1 ? Drovane::R2 : F == F2 ? Drovane::R3 : Drovane::R4, 2);
    // Flexible successors (category 5) share no unit class list.
    SUnit *FlexRoot = unit(first(Drovane::R7));
    for (unsigned I = 0; I < 3; ++I) {
        MachineInstr *Flex = make(765, {Drovane::R8}, {reg(Drovane::R7), reg(Drovane::R3)});
        ASSERT_NE(vexa_mi::getAltOpcode(*Flex), -1);
        data(FlexRoot, unit(Flex), Drovane::R7, 1);
    }
    DrovanePostRAReadyQueue &Q = Sched->readyQueue;
    Q.initNodes(Sched->SUnits);
    EXPECT_EQ(Q.priority[FlexRoot->NodeNum], 1u);
    EXPECT_EQ(Q.priority[Tail->NodeNum], 0u);
    EXPECT_EQ(Q.priority[F1->NodeNum], 2u);
    EXPECT_EQ(Q.priority[Add->NodeNum], 0u);
    // The edges alone give 1 + 2 = 3; three FMA units need 1 + 2 + 4.
    EXPECT_EQ(Q.priority[Root->NodeNum], 7u);
}

TEST_F(DrovanePostRAQueue, NodeInformationAndCategories)
{
    MachineInstr *Alt = make(765, {Drovane::R1}, {imm(5), reg(Drovane::R3)});
    ASSERT_NE(vexa_mi::getAltOpcode(*Alt), -1);
    unit(Alt);
    unit(second());
    unit(bare(342, {0}));
    SUnit *Paired = unit(first());
    SUnit *Partner = unit(second(Drovane::R4));
    Sched->unitFields.at(*Paired).partner = Partner;
    DrovanePostRAReadyQueue &Q = Sched->readyQueue;
    Q.initNodes(Sched->SUnits);
    ASSERT_EQ(Q.nodeInfo.size(), 5u);
    EXPECT_EQ(Q.nodeInfo[0].messageType, drovane_instr_message_type(*Alt));
    ASSERT_EQ(Q.nodeInfo[0].constants.size(), 1u);
    EXPECT_EQ(Q.nodeInfo[0].constants[0].value, 5u);
    EXPECT_TRUE(Q.nodeInfo[1].constants.empty());
    EXPECT_EQ(Q.nodeInfo[2].messageType, 112u);
    EXPECT_TRUE(Q.nodeInfo[2].constants.empty());
    EXPECT_EQ(Q.nodeScratch, std::vector<uint32_t>(5, 0));
    EXPECT_EQ(Q.nodeLists.size(), 5u);
    const std::array<uint32_t, 6> Counts = {1, 0, 2, 1, 0, 1};
    EXPECT_EQ(Q.categoryCount, Counts);
}

TEST_F(DrovanePostRAQueue, LongChainGetsItsOrderWithoutRecursion)
{
    constexpr unsigned N = 100000;
    Sched->SUnits.reserve(N + 1);
    for (unsigned I = 0; I < N; ++I) {
        SUnit *U = unit(nullptr);
        if (I > 0)
            U->addPred(SDep(&Sched->SUnits[I - 1], SDep::Artificial));
    }
    SUnit *Special = unit(bare(407));
    Special->addPred(SDep(&Sched->SUnits[N - 1], SDep::Artificial));
    DrovanePostRAReadyQueue &Q = Sched->readyQueue;
    Q.initNodes(Sched->SUnits);
    EXPECT_EQ(Q.specialOrder.size(), size_t(N + 1));
    EXPECT_EQ(Q.specialOrder.lookup(&Sched->SUnits[0]), 1u);
    EXPECT_EQ(Q.specialOrder.lookup(Special), 1u);
    // Edges of latency 0: nothing below the first unit takes a slot.
    EXPECT_EQ(Q.priority[0], 0u);
}

TEST_F(DrovanePostRAQueue, FlexibleUnitTakesItsAlternativeInTheAddSlot)
{
    struct Case {
        uint32_t Slot;
        unsigned Opcode;
    };
    for (const Case &C : {Case{3, 671}, Case{4, 765}}) {
        MachineInstr *MI = make(765, {Drovane::R1}, {reg(Drovane::R2), reg(Drovane::R3)});
        ASSERT_NE(vexa_mi::getAltOpcode(*MI), -1);
        SUnit *U = unit(MI);
        Sched->readyQueue.initNodes(Sched->SUnits);
        Sched->scheduleNode(U, C.Slot);
        EXPECT_EQ(MI->getOpcode(), drovane_opcode(C.Opcode)) << C.Slot;
        EXPECT_TRUE(U->isScheduled);
        EXPECT_GE(U->getDepth(), C.Slot);
        Sched->SUnits.clear();
        Sched->Sequence.clear();
    }
}

TEST_F(DrovanePostRAQueue, PartnerAndFollowerGoAlong)
{
    SUnit *S = unit(first());
    SUnit *P = unit(second(Drovane::R2));
    SUnit *F = unit(first(Drovane::R3));
    SUnit *Other = unit(first(Drovane::R4));
    SUnit *Succ = unit(second(Drovane::R5));
    SUnit *Weak = unit(second(Drovane::R6));
    Sched->unitFields.at(*S).partner = P;
    Sched->unitFields.at(*P).partner = S;
    Sched->unitFields.at(*S).follower = F;
    data(P, Succ, Drovane::R2);
    // The exit node is released but never queued.
    Sched->ExitSU.addPred(SDep(P, SDep::Artificial));
    Weak->addPred(SDep(S, SDep::Weak));
    Weak->addPred(SDep(Other, SDep::Data, Drovane::R4));
    DrovanePostRAReadyQueue &Q = Sched->readyQueue;
    Q.initNodes(Sched->SUnits);
    for (SUnit *U : {S, P, F, Other}) {
        Q.push(U);
        U->isAvailable = true;
    }
    // The driver takes its choice out of the ready list itself.
    Q.remove(S);
    Sched->scheduleNode(S, 4);
    const std::vector<SUnit *> Sequence = {S, P, F};
    EXPECT_EQ(Sched->Sequence, Sequence);
    EXPECT_TRUE(P->isScheduled);
    EXPECT_TRUE(F->isScheduled);
    EXPECT_GE(P->getDepth(), 5u);
    EXPECT_GE(F->getDepth(), 6u);
    // The partner's successor is ready; the weak edge only counts down.
    EXPECT_TRUE(Succ->isAvailable);
    EXPECT_EQ(Sched->ExitSU.NumPredsLeft, 0u);
    EXPECT_EQ(Weak->WeakPredsLeft, 0u);
    EXPECT_EQ(Weak->NumPredsLeft, 1u);
    EXPECT_FALSE(Weak->isAvailable);
    const std::vector<SUnit *> Ready = {Other, Succ};
    EXPECT_EQ(Q.ready, Ready);
    // Three units of category 3 or 1 left the counts (S and P paired).
    EXPECT_EQ(Q.categoryCount[3], 0u);
    EXPECT_EQ(Q.categoryCount[1], 1u);
}

TEST_F(DrovanePostRAQueue, ScheduledNodeQueuesTheLastWaitingPredecessorAgain)
{
    SUnit *A = unit(first());
    SUnit *B = unit(first(Drovane::R2));
    SUnit *C = unit(first(Drovane::R3));
    SUnit *Join = unit(second());
    for (SUnit *U : {A, B, C})
        data(U, Join, U == A ? Drovane::R1 : U == B ? Drovane::R2 : Drovane::R3);
    DrovanePostRAReadyQueue &Q = Sched->readyQueue;
    Q.initNodes(Sched->SUnits);
    for (SUnit *U : {B, C, A}) {
        Q.push(U);
        U->isAvailable = true;
    }
    // Two predecessors still wait: nothing moves.
    A->isScheduled = true;
    Q.remove(A);
    Q.scheduledNode(A);
    EXPECT_EQ(Q.ready, (std::vector<SUnit *>{B, C}));
    EXPECT_EQ(Q.categoryCount[1], 2u);
    // Only C is left: it is taken out and queued again at the end.
    B->isScheduled = true;
    Q.remove(B);
    EXPECT_EQ(Q.ready, (std::vector<SUnit *>{C}));
    Q.push(A);
    Q.scheduledNode(B);
    EXPECT_EQ(Q.ready, (std::vector<SUnit *>{A, C}));
    EXPECT_EQ(Q.categoryCount[1], 1u);
    // The last waiting predecessor not yet available stays out of the list.
    SUnit *D = unit(first(Drovane::R4));
    SUnit *E = unit(first(Drovane::R5));
    SUnit *Join2 = unit(second(Drovane::R6));
    data(D, Join2, Drovane::R4);
    data(E, Join2, Drovane::R5);
    D->isScheduled = true;
    Q.scheduledNode(D);
    EXPECT_EQ(Q.ready, (std::vector<SUnit *>{A, C}));
    // Removing a unit not in the list changes nothing.
    Q.remove(Join);
    EXPECT_EQ(Q.ready.size(), 2u);
}

} // namespace

namespace {

TEST_F(DrovanePostRAQueue, LinksByNodeNumber)
{
    SUnit *A = Sched->newSUnit(first());
    SUnit *B = Sched->newSUnit(first(Drovane::R2));
    EXPECT_EQ(B->NodeNum, 1u);
    Sched->unitFields.at(*A).partner = B;
    Sched->unitFields.at(*B).groupId = 4;
    Sched->unitFields.at(Sched->ExitSU).follower = A;
    // A unit made later starts without links, even on a number used before.
    SUnit *C = Sched->newSUnit(second());
    EXPECT_EQ(Sched->unitFields.get(*C).partner, nullptr);
    EXPECT_EQ(Sched->unitFields.get(*A).partner, B);
    EXPECT_EQ(Sched->unitFields.get(*B).groupId, 4);
    EXPECT_EQ(Sched->unitFields.get(Sched->ExitSU).follower, A);
    EXPECT_EQ(Sched->unitFields.get(Sched->EntrySU).follower, nullptr);
    Sched->unitFields.at(*C).groupRole = 0;
    Sched->SUnits.pop_back();
    SUnit *Again = Sched->newSUnit(second());
    EXPECT_EQ(Again->NodeNum, 2u);
    EXPECT_EQ(Sched->unitFields.get(*Again).groupRole, 2u);
    Sched->unitFields.clear();
    EXPECT_EQ(Sched->unitFields.get(*A).partner, nullptr);
    EXPECT_EQ(Sched->unitFields.get(Sched->ExitSU).follower, nullptr);
}

} // namespace
