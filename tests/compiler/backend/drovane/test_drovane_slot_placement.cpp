// The placement test: the first slot of the clause being filled that keeps
// the clause format's rules for a ready unit, or a new clause.

#include "drovane_clause_fill_fixture.h"

#include <llvm/CodeGen/MachineDominators.h>
#include <llvm/CodeGen/MachineLoopInfo.h>

#include <gtest/gtest.h>

using namespace llvm;

namespace {

// Slot offsets run two to a tuple: the even one is the FMA slot, the odd one the ADD slot, so
// offset 5 is the ADD slot of tuple 2. Tests that go through several cases call SetUp again for
// each, and use no unit or clause from before that call afterwards.
struct DrovaneSlotPlacement : DrovaneClauseFill {
    // Count NOPs from the clause's first slot (width class 0).
    void nops(unsigned Count) { ASSERT_EQ(Clause->fillToSlot(uint32_t(Clause->firstSlot) + Count, nullptr), Count); }
};

TEST_F(DrovaneSlotPlacement, ClauseSizeOpensANewClause)
{
    nops(16);
    SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    // Slot offset 16 would be a ninth tuple.
    Try T = tryAt(A, 16);
    EXPECT_TRUE(T.Found);
    EXPECT_TRUE(T.NewClause);
    // Slot numbers run on into the new clause instead of restarting at 0.
    EXPECT_EQ(T.Slot, 16u);

    SetUp();
    // Fourteen NOPs fill tuples 0 to 6. Offset 14 is then the FMA slot of the eighth tuple, the
    // last one that still fits.
    nops(14);
    SUnit *B = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    T = tryAt(B, 14);
    EXPECT_FALSE(T.NewClause);
    EXPECT_EQ(T.Slot, 14u);
}

TEST_F(DrovaneSlotPlacement, UnitClassPicksTheSlot)
{
    // Tuple 0 is filled up, so the tries below start in tuple 1, with FMA slot 2 and ADD slot 3.
    nops(2);
    SUnit *F = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit *A = unit(add(Drovane::R3, {reg(Drovane::R4)}));
    // The FMA instruction skips the ADD slot 3; the ADD one takes it.
    EXPECT_EQ(tryAt(F, 3).Slot, 4u);
    EXPECT_EQ(tryAt(A, 3).Slot, 3u);
    // Starting one slot earlier gives the same answer: the ADD unit passes over FMA slot 2 within
    // the tuple. The tries do not take the slot, so the same unit can be tried again.
    EXPECT_EQ(tryAt(A, 2).Slot, 3u);
    EXPECT_FALSE(tryAt(A, 2).NewClause);
}

TEST_F(DrovaneSlotPlacement, EndingInstructionsCloseTheClause)
{
    // The opcode is looked up by its property. A result of 0 means that none was found, which the
    // assertion below rules out before the loop uses it.
    const unsigned Last = findOpcode([](unsigned Op, const MCInstrDesc &) { return drovane_needs_last_tuple(Op); });
    ASSERT_NE(Last, 0u);
    for (unsigned Ender : {1521u, 407u, 1122u, 1123u, Last, 765u}) {
        SCOPED_TRACE(Ender);
        SetUp();
        nops(1);
        SUnit *E = unit(plain(Ender));
        place(E, 1);
        SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
        Try T = tryAt(A, 2);
        EXPECT_TRUE(T.Found);
        // 765 is the counterexample: it leaves the clause open, so the FMA unit joins at slot 2.
        // After the other opcodes the unit gets the same slot number, but in a new clause.
        EXPECT_EQ(T.NewClause, Ender != 765u);
        EXPECT_EQ(T.Slot, 2u);
    }
}

// Asks checkSlot directly, so that the verdict for one exact slot is seen and not the slot a
// search ends up with. 1122 is accepted at offset 0 but no longer at 1; 1521 is still accepted at
// 1, the second slot of tuple 0, and refused at 2, where tuple 1 begins.
TEST_F(DrovaneSlotPlacement, FirstTupleInstructions)
{
    struct Case {
        unsigned Opcode;
        unsigned Offset;
        uint64_t Verdict;
    };
    const Case Cases[] = {
        {1122, 0, DrovaneSlotAccept},
        {1122, 1, DrovaneSlotNewClause},
        {1521, 1, DrovaneSlotAccept},
        {1521, 2, DrovaneSlotNewClause},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Opcode) + " at " + std::to_string(C.Offset));
        SetUp();
        nops(C.Offset);
        SUnit *X = unit(plain(C.Opcode));
        ASSERT_NE(vexa_mi::getUnitClass(*X->getInstr()), unsigned(DROVANE_UNIT_NONE));
        DrovaneSlotCandidate Cand;
        Cand.su = X;
        Cand.slot = C.Offset;
        DrovaneTuplePair Pair;
        // The pair has to be filled for the same slot and unit as the candidate before checkSlot
        // gets it.
        Clause->getTuplePair(C.Offset, Pair, false, X);
        EXPECT_EQ(Sched->readyQueue.checkSlot(Cand, Pair, *Clause), C.Verdict);
    }
}

TEST_F(DrovaneSlotPlacement, PenultimateTupleInstructions)
{
    // The unit class is tested too, because an opcode without one has no slot to be placed in.
    const unsigned Pen = findOpcode([](unsigned Op, const MCInstrDesc &D) {
        return drovane_needs_penultimate_tuple(Op) && unitClassOf(D) != DROVANE_UNIT_NONE;
    });
    ASSERT_NE(Pen, 0u);
    for (unsigned Offset : {12u, 14u, 15u}) {
        SCOPED_TRACE(Offset);
        SetUp();
        nops(Offset);
        SUnit *X = unit(plain(Pen));
        Try T = tryAt(X, Offset);
        EXPECT_TRUE(T.Found);
        // With eight tuples the penultimate one is tuple 6, offsets 12 and 13. Offsets 14 and 15
        // are already in tuple 7, so only a new clause can still satisfy the rule.
        EXPECT_EQ(T.NewClause, Offset >= 14);
        if (Offset == 12) {
            // The search may have found an FMA or an ADD opcode, so either slot of tuple 6 is
            // right.
            EXPECT_LE(T.Slot, 13u);
        }
    }
}

TEST_F(DrovaneSlotPlacement, MessagesShareNoClause)
{
    MachineInstr *First = plain(1093);
    MachineInstr *Second = plain(1093);
    // These two checks pin what the test rests on: 1093 has a message type whose low five bits are
    // below 16, and it goes into an ADD slot, which explains the odd slots below.
    ASSERT_LT(drovane_instr_message_type(*First) & 0x1Fu, 16u);
    ASSERT_EQ(vexa_mi::getUnitClass(*First), unsigned(DROVANE_UNIT_SECOND));
    SUnit *A = unit(First);
    SUnit *B = unit(Second);

    // Slot 0 has to be filled before A can be committed at slot 1. The steps are done by hand here
    // so that the effect of commit on hasMessage can be checked.
    Clause->fillToSlot(1, A);
    DrovaneSlotCandidate C;
    C.su = A;
    C.slot = 1;
    ASSERT_TRUE(Sched->readyQueue.findSlot(C, *Clause));
    ASSERT_FALSE(C.newClause);
    Clause->commit(C, C.slot);
    EXPECT_TRUE(Clause->hasMessage);
    Try T = tryAt(B, 2);
    EXPECT_TRUE(T.NewClause);

    // Without the mark (as after a type 5 or 6 message) the second joins.
    Clause->hasMessage = false;
    T = tryAt(B, 2);
    EXPECT_FALSE(T.NewClause);
    // The search starts at FMA slot 2, and B needs an ADD slot, so it lands on 3.
    EXPECT_EQ(T.Slot, 3u);
}

TEST_F(DrovaneSlotPlacement, FourReadsAreRefusedWithoutRelief)
{
    // A reads R2, R3 in the FMA slot; B would add R4 and R5 in the ADD slot.
    SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2), reg(Drovane::R3)}));
    SUnit *B = unit(add(Drovane::R9, {reg(Drovane::R4), reg(Drovane::R5)}));
    // Shares R2 with A, so the tuple reads R2, R3 and R5: three registers, where B would make it
    // four.
    SUnit *Near = unit(add(Drovane::R9, {reg(Drovane::R2), reg(Drovane::R5)}));
    Clause->widthClass = 0;
    place(A, 0);
    Try T = tryAt(B, 1);
    EXPECT_FALSE(T.NewClause);
    // B stays in the clause but moves to the ADD slot of the next tuple, where A's reads no longer
    // count against it.
    EXPECT_EQ(T.Slot, 3u);
    // Three distinct registers fit.
    T = tryAt(Near, 1);
    EXPECT_EQ(T.Slot, 1u);
}

TEST_F(DrovaneSlotPlacement, ReadsAfterTwoWrites)
{
    struct Case {
        bool SecondWrites;
        uint32_t Slot;
    };
    // Tuple 0 writes R1 and, in the second case, R6 to the register file;
    // the next tuple reads three registers: 3 + 2 > 4 ports.
    for (const Case &C : {Case{false, 2}, Case{true, 4}}) {
        SCOPED_TRACE(C.SecondWrites);
        SetUp();
        SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
        // The first case still needs slot 1 occupied, but without a second register write; 607
        // serves as that filler.
        SUnit *B = C.SecondWrites ? unit(add(Drovane::R6, {reg(Drovane::R2)})) : unit(plain(607));
        Clause->widthClass = 0;
        place(A, 0);
        place(B, 1);
        SUnit *R = unit(fma(Drovane::R10, {reg(Drovane::R7), reg(Drovane::R8), reg(Drovane::R11)}));
        Try T = tryAt(R, 2);
        EXPECT_FALSE(T.NewClause);
        // With one write the sum is 3 + 1 = 4 ports, which fits at slot 2. With two it is 5, so R
        // skips tuple 1 and goes to slot 4, no longer directly behind the writes.
        EXPECT_EQ(T.Slot, C.Slot);
    }
}

// Immediates with different values may share a tuple, while uniforms may do so only if both slots
// name the same one. An immediate never goes with a uniform here.
TEST_F(DrovaneSlotPlacement, FAUSources)
{
    struct Case {
        const char *Name;
        MachineOperand A, B;
        bool Passes;
    };
    const MachineOperand U3 = MachineOperand::CreateES("u3"), U5 = MachineOperand::CreateES("u5");
    // The FMA slot reads A and R2, the ADD slot B and R4; width class 0.
    const Case Cases[] = {
        {"two immediates share a slot", imm(0x1234), imm(0x5678), true},
        {"one uniform twice", U3, U3, true},
        {"uniforms of two slots", U3, U5, false},
        {"an immediate and a uniform", imm(0x1234), U3, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        SetUp();
        SUnit *A = unit(fma(Drovane::R1, {C.A, reg(Drovane::R2)}));
        SUnit *B = unit(add(Drovane::R3, {C.B, reg(Drovane::R4)}));
        Clause->widthClass = 0;
        place(A, 0);
        DrovaneSlotCandidate Cand;
        Cand.su = B;
        Cand.slot = 1;
        DrovaneTuplePair Pair;
        Clause->getTuplePair(1, Pair, false, B);
        const uint64_t Verdict = Sched->readyQueue.checkSlot(Cand, Pair, *Clause);
        // Without FAU conflict solving a second FAU source moves the unit on.
        EXPECT_EQ(Verdict, C.Passes ? uint64_t(DrovaneSlotAccept) : drovane_slot_advance(1));
        // The refusal or acceptance must come from the plain check, so the candidate must not be
        // marked as solved.
        EXPECT_EQ(Cand.cached & DrovaneSlotCandidate::CachedFAUSolved, 0);
    }
}

TEST_F(DrovaneSlotPlacement, UnplaceableUnitEndsTheCompile)
{
    // Two uniforms of different slots in one instruction: no slot of any
    // clause takes it without FAU conflict solving.
    SUnit *X = unit(fma(Drovane::R1, {MachineOperand::CreateES("u3"), MachineOperand::CreateES("u5")}));
    // Capturing has to start before the try, since the error is written during it, and stop before
    // the expectations read the text.
    testing::internal::CaptureStderr();
    Try T = tryAt(X, 0);
    const std::string Log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(T.Found);
    // This is an assertion because the next line indexes the first entry. The count also shows
    // that the failure is reported once.
    ASSERT_EQ(Diagnostics.size(), 1u);
    EXPECT_NE(Diagnostics[0].find("no clause slot takes the instruction"), std::string::npos) << Diagnostics[0];
    EXPECT_NE(Log.find("Error: no clause slot takes the instruction"), std::string::npos) << Log;
    // The log has to show the operands of the instruction that could not be placed, not just the
    // message.
    EXPECT_NE(Log.find("u5"), std::string::npos) << Log;
}

TEST_F(DrovaneSlotPlacement, SlotDistance)
{
    // P at slot 0 (even) is read by X: X needs four slots of distance.
    SUnit *P = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit *X = unit(fma(Drovane::R5, {reg(Drovane::R1)}));
    data(P, X, Drovane::R1);
    Clause->widthClass = 0;
    place(P, 0);
    nops(1);
    // Membership in this set is what turns the distance rule on. With P at slot 0 the earliest
    // slot is 0 + 4 = 4; once the set is cleared, the same data edge lets X in at slot 2.
    Sched->slotDistanceSet.insert(X);
    EXPECT_EQ(tryAt(X, 2).Slot, 4u);
    Sched->slotDistanceSet.clear();
    EXPECT_EQ(tryAt(X, 2).Slot, 2u);
}

} // namespace

// Only the first clause of a block with two predecessors turns the unit away. One predecessor,
// none, or a later clause lets it join.
TEST_F(DrovaneSlotPlacement, EntryWaitInTheFirstClauseOfAJoinBlock)
{
    struct Case {
        unsigned Predecessors;
        bool FirstClause;
        bool NewClause;
    };
    const Case Cases[] = {
        {2, true, true},
        {1, true, false},
        {0, true, false},
        {2, false, false},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(std::to_string(K.Predecessors) + (K.FirstClause ? " first" : " later"));
        SetUp();
        // The count is right only if SetUp has supplied a fresh MBB, as edges from an earlier case
        // would add to it.
        for (unsigned I = 0; I < K.Predecessors; ++I) {
            MachineBasicBlock *P = MF->CreateMachineBasicBlock();
            MF->push_back(P);
            P->addSuccessor(MBB);
        }
        Clause->regionFirstClause = K.FirstClause;
        nops(2);
        SUnit *W = unit(plain(1093));
        Try T = tryAt(W, 2);
        EXPECT_TRUE(T.Found);
        EXPECT_EQ(T.NewClause, K.NewClause);
        // 1093 takes an ADD slot, so the result is 3 whether or not a new clause is opened.
        EXPECT_EQ(T.Slot, 3u);
    }
}

// The unit is held back only when three things coincide: the clause has a message, the unit feeds
// a message, and category 2 does not outnumber category 1. Equal counts, 0 and 0 or 1 and 1, still
// hold it back; 1 against 2 does not.
TEST_F(DrovaneSlotPlacement, FlexibleUnitFeedingMessagesWaitsForANewClause)
{
    struct Case {
        bool HasMessage;
        bool FeedsMessage;
        uint32_t Category1, Category2;
        bool NewClause;
    };
    const Case Cases[] = {
        {true, true, 0, 0, true},   {true, true, 1, 1, true},
        {true, false, 0, 0, false}, // feeds a non-message instruction
        {false, true, 0, 0, false}, // the clause holds no message
        {true, true, 1, 2, false},  // ADD-slot work is plentiful
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(std::to_string(&K - Cases));
        SetUp();
        nops(2);
        Clause->hasMessage = K.HasMessage;
        Sched->readyQueue.categoryCount[1] = K.Category1;
        Sched->readyQueue.categoryCount[2] = K.Category2;
        MachineInstr *Flexible = fma(Drovane::R1, {reg(Drovane::R2)});
        // The alternative opcode is what makes this FMA instruction flexible.
        vexa_mi::setAltOpcode(*Flexible, int16_t(drovane_opcode(671)));
        SUnit *F = unit(Flexible);
        SUnit *User = unit(K.FeedsMessage ? plain(1093) : add(Drovane::R3, {reg(Drovane::R1)}));
        // addPred also records User as a successor of F, and that edge is the link from F to the
        // message it feeds.
        User->addPred(SDep(F, SDep::Data, Drovane::R1));
        Try T = tryAt(F, 2);
        EXPECT_TRUE(T.Found);
        EXPECT_EQ(T.NewClause, K.NewClause);
        EXPECT_EQ(T.Slot, 2u);
    }
}

TEST_F(DrovaneSlotPlacement, EntryWaitEnteredFromADeeperLoop)
{
    // The block heads a loop whose latch is an inner loop of its own: the
    // single predecessor lies one loop deeper.
    for (bool InnerLoop : {true, false}) {
        SCOPED_TRACE(InnerLoop);
        SetUp();
        MachineBasicBlock *Latch = MF->CreateMachineBasicBlock();
        MF->push_back(Latch);
        MBB->addSuccessor(Latch);
        // The self edge makes Latch a loop of its own inside the loop headed by MBB, which gives
        // it depth 2. Without it Latch is just part of the outer loop, at depth 1. MBB has Latch
        // as its single predecessor either way.
        if (InnerLoop)
            Latch->addSuccessor(Latch);
        Latch->addSuccessor(MBB);
        // The dominator tree is computed after all edges are in place, and the loop analysis is
        // built on it.
        MachineDominatorTree MDT;
        MDT.getBase().recalculate(*MF);
        MachineLoopInfo MLI;
        MLI.getBase().analyze(MDT.getBase());
        ASSERT_EQ(MLI.getLoopDepth(Latch), InnerLoop ? 2u : 1u);

        // The clause builder holds pointers into the scheduler, so it has to go before the
        // scheduler is replaced.
        Clause.reset();
        Sched = std::make_unique<DrovanePostRAListScheduler>(*MF, &MLI);
        // Units are referred to by pointer and SUnits is a vector; with the room reserved, adding
        // up to 16 units does not move them.
        Sched->SUnits.reserve(16);
        Sched->clauseRegistry.block = MBB;
        Clause = std::make_unique<DrovaneClauseBuilder>(&Sched->clauseRegistry, 0, Sched.get());
        Clause->regionFirstClause = true;
        nops(2);
        SUnit *W = unit(plain(1093));
        Try T = tryAt(W, 2);
        EXPECT_TRUE(T.Found);
        EXPECT_EQ(T.NewClause, InnerLoop);
        // Same order as above. Both also have to be gone before the loop body ends, because the
        // scheduler was given the address of the local MLI.
        Clause.reset();
        Sched.reset();
    }
}
