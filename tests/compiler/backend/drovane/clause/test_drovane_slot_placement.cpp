// The placement test: the first slot of the clause being filled that keeps
// the clause format's rules for a ready unit, or a new clause.

#include "tests/compiler/backend/drovane/drovane_clause_fill_fixture.h"

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"

#include <llvm/CodeGen/MachineDominators.h>
#include <llvm/CodeGen/MachineLoopInfo.h>

#include <gtest/gtest.h>

using namespace llvm;

namespace {

struct DrovaneSlotPlacement : DrovaneClauseFill {
    // Count NOPs from the clause's first slot (width class 0).
    void nops(unsigned Count) { ASSERT_EQ(Clause->fillToSlot(uint32_t(Clause->firstSlot) + Count, nullptr), Count); }
    // The verdict for X at slot 1 of a width-0 clause with F placed at
    // slot 0; C receives the try's record.
    uint64_t verdictAfter(SUnit *F, SUnit *X, DrovaneSlotCandidate &C)
    {
        Clause->widthClass = 0;
        place(F, 0);
        C.su = X;
        C.slot = 1;
        DrovaneTuplePair Pair;
        Clause->getTuplePair(1, Pair, false, X);
        return Sched->readyQueue.checkSlot(C, Pair, *Clause);
    }
    uint64_t verdictAfter(SUnit *F, SUnit *X)
    {
        DrovaneSlotCandidate C;
        return verdictAfter(F, X, C);
    }
};

TEST_F(DrovaneSlotPlacement, ClauseSizeOpensANewClause)
{
    nops(16);
    SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    // Slot offset 16 would be a ninth tuple.
    Try T = tryAt(A, 16);
    EXPECT_TRUE(T.Found);
    EXPECT_TRUE(T.NewClause);
    EXPECT_EQ(T.Slot, 16u);

    SetUp();
    nops(14);
    SUnit *B = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    T = tryAt(B, 14);
    EXPECT_FALSE(T.NewClause);
    EXPECT_EQ(T.Slot, 14u);
}

// Closing a clause pads a last tuple of two register-file writes with a NOP
// tuple. An instruction writing one register through both destinations is
// two writes there, so it may end a clause's seventh tuple but never fill
// its eighth, where the padding would make a ninth.
TEST_F(DrovaneSlotPlacement, EighthTupleTakesNoRegisterWrittenTwice)
{
    const unsigned Twice = twoDestinationOpcode();
    ASSERT_NE(Twice, 0u);
    // The slot of the unit's class in the tuple at that slot offset.
    const uint32_t Second = unitClassOf(desc(Twice)) == DROVANE_UNIT_SECOND ? 1 : 0;
    struct Case {
        unsigned Nops;
        bool Twice;
        bool NewClause;
    };
    const Case Cases[] = {
        {14, true, true},   // eighth tuple: a clause of its own
        {14, false, false}, // one write fits the eighth tuple
        {12, true, false},  // the seventh leaves room for the padding
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Nops) + (C.Twice ? " twice" : " once"));
        SetUp();
        nops(C.Nops);
        MachineInstr *MI = C.Twice       ? writesTwice(Drovane::R1, Drovane::R2)
                           : Second != 0 ? add(Drovane::R1, {reg(Drovane::R2)})
                                         : fma(Drovane::R1, {reg(Drovane::R2)});
        Try T = tryAt(unit(MI), C.Nops);
        EXPECT_TRUE(T.Found);
        EXPECT_EQ(T.NewClause, C.NewClause);
        // A new clause opens after the NOPs, at the same offset.
        EXPECT_EQ(T.Slot, C.Nops + Second);
    }
}

TEST_F(DrovaneSlotPlacement, UnitClassPicksTheSlot)
{
    nops(2);
    SUnit *F = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit *A = unit(add(Drovane::R3, {reg(Drovane::R4)}));
    // The FMA instruction skips the ADD slot 3; the ADD one takes it.
    EXPECT_EQ(tryAt(F, 3).Slot, 4u);
    EXPECT_EQ(tryAt(A, 3).Slot, 3u);
    EXPECT_EQ(tryAt(A, 2).Slot, 3u);
    EXPECT_FALSE(tryAt(A, 2).NewClause);
}

TEST_F(DrovaneSlotPlacement, EndingInstructionsCloseTheClause)
{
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
        EXPECT_EQ(T.NewClause, Ender != 765u);
        EXPECT_EQ(T.Slot, 2u);
    }
}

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
        Clause->getTuplePair(C.Offset, Pair, false, X);
        EXPECT_EQ(Sched->readyQueue.checkSlot(Cand, Pair, *Clause), C.Verdict);
    }
}

TEST_F(DrovaneSlotPlacement, PenultimateTupleInstructions)
{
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
        EXPECT_EQ(T.NewClause, Offset >= 14);
        if (Offset == 12) {
            EXPECT_LE(T.Slot, 13u);
        }
    }
}

TEST_F(DrovaneSlotPlacement, MessagesShareNoClause)
{
    MachineInstr *First = plain(1093);
    MachineInstr *Second = plain(1093);
    ASSERT_LT(drovane_instr_message_type(*First) & 0x1Fu, 16u);
    ASSERT_EQ(vexa_mi::getUnitClass(*First), unsigned(DROVANE_UNIT_SECOND));
    SUnit *A = unit(First);
    SUnit *B = unit(Second);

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
    EXPECT_EQ(T.Slot, 3u);
}

TEST_F(DrovaneSlotPlacement, FourReadsAreRefusedWithoutRelief)
{
    // A reads R2, R3 in the FMA slot; B would add R4 and R5 in the ADD slot.
    SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2), reg(Drovane::R3)}));
    SUnit *B = unit(add(Drovane::R9, {reg(Drovane::R4), reg(Drovane::R5)}));
    SUnit *Near = unit(add(Drovane::R9, {reg(Drovane::R2), reg(Drovane::R5)}));
    Clause->widthClass = 0;
    place(A, 0);
    Try T = tryAt(B, 1);
    EXPECT_FALSE(T.NewClause);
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
        SUnit *B = C.SecondWrites ? unit(add(Drovane::R6, {reg(Drovane::R2)})) : unit(plain(607));
        Clause->widthClass = 0;
        place(A, 0);
        place(B, 1);
        SUnit *R = unit(fma(Drovane::R10, {reg(Drovane::R7), reg(Drovane::R8), reg(Drovane::R11)}));
        Try T = tryAt(R, 2);
        EXPECT_FALSE(T.NewClause);
        EXPECT_EQ(T.Slot, C.Slot);
    }
}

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
        {"a uniform's two words", MachineOperand::CreateES("u3", 1), MachineOperand::CreateES("u3", 2), true},
        // The special source's code (5) is no uniform index: it takes a
        // FAU-RAM slot of its own beside u5's.
        {"a uniform and a special source", U5, MachineOperand::CreateES("atest_datum", 1), false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        SetUp();
        SUnit *A = unit(fma(Drovane::R1, {C.A, reg(Drovane::R2)}));
        SUnit *B = unit(add(Drovane::R3, {C.B, reg(Drovane::R4)}));
        DrovaneSlotCandidate Cand;
        const uint64_t Verdict = verdictAfter(A, B, Cand);
        // Without FAU conflict solving a second FAU source moves the unit on.
        EXPECT_EQ(Verdict, C.Passes ? uint64_t(DrovaneSlotAccept) : drovane_slot_advance(1));
        EXPECT_EQ(Cand.cached & DrovaneSlotCandidate::CachedFAUSolved, 0);
    }
}

// A unit that opens a new clause is judged in that clause's width, its
// own: two immediates of a 32-bit unit share one constant word there,
// whatever the width of the clause being filled.
TEST_F(DrovaneSlotPlacement, ANewClauseTakesTheWidthOfItsUnit)
{
    for (int32_t Filled : {0, 1}) {
        SCOPED_TRACE(Filled);
        SetUp();
        SUnit *F = unit(fma(Drovane::R1, {reg(Drovane::R2), reg(Drovane::R3)}));
        place(F, 0);
        Clause->widthClass = Filled;
        SUnit *X = unit(fma(Drovane::R4, {imm(0x43200000), imm(-96)}));
        DrovaneSlotCandidate C;
        C.su = X;
        C.slot = 2;
        C.newClause = true;
        DrovaneTuplePair Pair;
        Clause->getTuplePair(2, Pair, true, X);
        EXPECT_EQ(Sched->readyQueue.checkSlot(C, Pair, *Clause), uint64_t(DrovaneSlotAccept));
        EXPECT_EQ(C.constants.size(), 2u);
    }
}

TEST_F(DrovaneSlotPlacement, UnplaceableUnitEndsTheCompile)
{
    // Two uniforms of different slots in one instruction: no slot of any
    // clause takes it without FAU conflict solving.
    SUnit *X = unit(fma(Drovane::R1, {MachineOperand::CreateES("u3"), MachineOperand::CreateES("u5")}));
    testing::internal::CaptureStderr();
    Try T = tryAt(X, 0);
    const std::string Log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(T.Found);
    ASSERT_EQ(Diagnostics.size(), 1u);
    EXPECT_NE(Diagnostics[0].find("no clause slot takes the instruction"), std::string::npos) << Diagnostics[0];
    EXPECT_NE(Diagnostics[0].find("u5"), std::string::npos) << Diagnostics[0];
    // The diagnostic alone carries it: the application's error stream
    // stays clean.
    EXPECT_EQ(Log, "");
}

TEST_F(DrovaneSlotPlacement, SlotDistance)
{
    // The source table exempts every source of 765 (and, as it stands,
    // every source of every opcode): only the producers 916 and 535 hold
    // their readers at a distance, and so does a register no temporary
    // carries, whatever the source accepts.
    ASSERT_TRUE(drovane_source_accepts(&desc(765), 3));
    struct Case {
        const char *Name;
        unsigned Producer, Reader;
        bool InSet;
        // The producer's destination, the reader's source (the edge's
        // register).
        unsigned Def, Read;
        uint32_t Slot;
    };
    // P at slot 0 (even) is read by X, tried at slot 2: a distance of four
    // slots moves X to slot 4.
    const Case Cases[] = {
        {"exempt source", 765, 765, true, Drovane::R1, Drovane::R1, 2},
        {"producer 916", 916, 765, true, Drovane::R1, Drovane::R1, 4},
        {"producer 535", 535, 765, true, Drovane::R1, Drovane::R1, 4},
        {"not in the set", 916, 765, false, Drovane::R1, Drovane::R1, 2},
        // The temporary holds the word P writes, not the pair around it.
        {"pair around the written word", 765, 765, false, Drovane::R2, Drovane::D1, 4},
        // Nor a half of the pair P writes.
        {"half of the written pair", 765, 765, false, Drovane::D1, Drovane::R3, 4},
        {"whole written pair", 765, 765, false, Drovane::D1, Drovane::D1, 2},
        // Both rules at once: the reader keeps the larger distance.
        {"half of the pair 916 writes", 916, 765, true, Drovane::D1, Drovane::R3, 4},
        {"half of the pair 916 writes, not in the set", 916, 765, false, Drovane::D1, Drovane::R3, 4},
        // A split piece reads the temporary the piece before it wrote (its
        // destination since discarded): no register file, no distance.
        {"temporary of the piece before", 765, 765, false, Drovane::RN, Drovane::T5, 2},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.Name);
        SetUp();
        MachineInstr *PI = K.Producer == 765 ? fma(K.Def, {reg(Drovane::R5)}) : plain(K.Producer);
        if (PI->getNumOperands() > 0 && PI->getOperand(0).isReg() && PI->getOperand(0).isDef())
            PI->getOperand(0).setReg(K.Def);
        SUnit *P = unit(PI);
        MachineInstr *XI = inst(K.Reader, {reg(K.Read)});
        XI->getOperand(0).setReg(Drovane::R5);
        drovane_mi_init_unit_class(*XI, MF->getSubtarget());
        vexa_mi::setAltOpcode(*XI, -1);
        SUnit *X = unit(XI);
        data(P, X, K.Read);
        Clause->widthClass = 0;
        place(P, 0);
        nops(1);
        if (K.InSet)
            Sched->slotDistanceSet.insert(X);
        EXPECT_EQ(tryAt(X, 2).Slot, K.Slot);
    }
}

TEST_F(DrovaneSlotPlacement, PortReliefCopiesKeepTheRegisterFileDistance)
{
    // P writes the pair D1 at slot 0; A, at slot 4, reads its half R2 and
    // R4; X, tried beside A, adds R5 and R6: four reads. Tuple 1 is free,
    // and the relief copies R2 there, one tuple after P, where the register
    // file does not hold it yet: X waits for a tuple of its own.
    Clause->widthClass = 0;
    SUnit *P = unit(fma(Drovane::D1, {reg(Drovane::R8)}));
    place(P, 0);
    nops(4);
    SUnit *A = unit(fma(Drovane::R20, {reg(Drovane::R2), reg(Drovane::R4)}));
    data(P, A, Drovane::R2);
    place(A, 4);
    SUnit *X = unit(add(Drovane::R21, {reg(Drovane::R5), reg(Drovane::R6)}));
    Try T = tryAt(X, 5);
    EXPECT_TRUE(T.Found);
    EXPECT_FALSE(T.NewClause);
    EXPECT_EQ(T.Slot, 7u);

    // Written as P's own result, R2 reaches the copy through a temporary.
    SetUp();
    Clause->widthClass = 0;
    P = unit(fma(Drovane::R2, {reg(Drovane::R8)}));
    place(P, 0);
    nops(4);
    A = unit(fma(Drovane::R20, {reg(Drovane::R2), reg(Drovane::R4)}));
    data(P, A, Drovane::R2);
    place(A, 4);
    X = unit(add(Drovane::R21, {reg(Drovane::R5), reg(Drovane::R6)}));
    EXPECT_EQ(tryAt(X, 5).Slot, 5u);

    // A pair opening a clause in its second tuple, its ADD piece reading
    // the half R2 of P's pair from the last tuple of the clause before:
    // the copy of R2 lands in the new clause, where the register file holds
    // it, and the pair is accepted.
    SetUp();
    Clause->widthClass = 0;
    P = unit(fma(Drovane::D1, {reg(Drovane::R8)}));
    place(P, 0);
    nops(2);
    SUnit *F = unit(fma(Drovane::R20, {reg(Drovane::R4), reg(Drovane::R5)}));
    SUnit *G = unit(add(Drovane::R21, {reg(Drovane::R2), reg(Drovane::R6)}));
    Sched->unitFields.at(*F).partner = G;
    Sched->unitFields.at(*G).partner = F;
    data(P, G, Drovane::R2);
    DrovaneSlotCandidate C;
    C.su = F;
    C.slot = 4;
    C.tupleFirstSlot = 4;
    C.newClause = true;
    DrovaneTuplePair Pair;
    Clause->getTuplePair(4, Pair, true, F);
    ASSERT_EQ(Pair[1], G);
    EXPECT_EQ(Sched->readyQueue.checkSlot(C, Pair, *Clause), uint64_t(DrovaneSlotAccept));
    ASSERT_EQ(C.reads.size(), 4u);
    EXPECT_TRUE(llvm::any_of(C.reads, [](const RegisterWrite &R) { return R.copyOffset < 0; }));
}

} // namespace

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
        EXPECT_EQ(T.Slot, 3u);
    }
}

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
        vexa_mi::setAltOpcode(*Flexible, int16_t(drovane_opcode(671)));
        SUnit *F = unit(Flexible);
        SUnit *User = unit(K.FeedsMessage ? plain(1093) : add(Drovane::R3, {reg(Drovane::R1)}));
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
        if (InnerLoop)
            Latch->addSuccessor(Latch);
        Latch->addSuccessor(MBB);
        MachineDominatorTree MDT;
        MDT.getBase().recalculate(*MF);
        MachineLoopInfo MLI;
        MLI.getBase().analyze(MDT.getBase());
        ASSERT_EQ(MLI.getLoopDepth(Latch), InnerLoop ? 2u : 1u);

        Clause.reset();
        Sched = std::make_unique<DrovanePostRAListScheduler>(*MF, &MLI);
        Sched->SUnits.reserve(16);
        Sched->clauseRegistry.block = MBB;
        Clause = std::make_unique<DrovaneClauseBuilder>(&Sched->clauseRegistry, 0, Sched.get());
        Clause->regionFirstClause = true;
        nops(2);
        SUnit *W = unit(plain(1093));
        Try T = tryAt(W, 2);
        EXPECT_TRUE(T.Found);
        EXPECT_EQ(T.NewClause, InnerLoop);
        Clause.reset();
        Sched.reset();
    }
}

namespace {

// The ADD slot reading the result of its own tuple's FMA slot.
struct DrovaneTupleForwarding : DrovaneSlotPlacement {
    DrovaneSubtarget &subtarget() const
    {
        return const_cast<DrovaneSubtarget &>(static_cast<const DrovaneSubtarget &>(MF->getSubtarget()));
    }
    static uint8_t pairingMask(unsigned N)
    {
        const DrovaneInstrTableEntry *E = drovane_instr_table_entry(drovane_opcode(N));
        return E != nullptr ? E->PairingMask : 0;
    }
};

TEST_F(DrovaneTupleForwarding, OpcodesMustShareAForwardingGroup)
{
    // An ADD-slot opcode of width class 0 outside the FMA opcode 765's
    // forwarding group.
    const uint8_t FmaMask = pairingMask(765);
    ASSERT_NE(FmaMask, 0u);
    const unsigned Foreign = findOpcode([&](unsigned Op, const MCInstrDesc &D) {
        const DrovaneInstrTableEntry *E = drovane_instr_table_entry(Op);
        return E != nullptr && (E->PairingMask & FmaMask) == 0 && unitClassOf(D) == DROVANE_UNIT_SECOND &&
               widthOf(D) == 0 && D.getNumDefs() <= 1 && D.getNumOperands() > D.getNumDefs() + 1;
    });
    ASSERT_NE(Foreign, 0u);
    EXPECT_FALSE(drovane_opcodes_share_forwarding_group(drovane_opcode(765), drovane_opcode(Foreign)));
    EXPECT_TRUE(drovane_opcodes_share_forwarding_group(drovane_opcode(765), drovane_opcode(671)));
    // Opcodes outside the table share every group.
    EXPECT_TRUE(drovane_opcodes_share_forwarding_group(drovane_opcode(342), drovane_opcode(Foreign)));

    struct Case {
        bool SameGroup;
        bool DataEdge;
        uint64_t Verdict;
    };
    const Case Cases[] = {
        {true, true, DrovaneSlotAccept},
        {false, true, drovane_slot_advance(1)},
        // Without a data edge nothing is forwarded.
        {false, false, DrovaneSlotAccept},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(std::to_string(&K - Cases));
        SetUp();
        SUnit *F = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
        MachineInstr *MI = K.SameGroup ? add(Drovane::R9, {reg(Drovane::R1)}) : inst(Foreign, {reg(Drovane::R1)});
        drovane_mi_init_unit_class(*MI, MF->getSubtarget());
        vexa_mi::setAltOpcode(*MI, -1);
        SUnit *X = unit(MI);
        if (K.DataEdge)
            data(F, X, Drovane::R1);
        EXPECT_EQ(verdictAfter(F, X), K.Verdict);
    }
}

TEST_F(DrovaneTupleForwarding, OutputEdgeNeedsADataEdgeToo)
{
    for (bool Reads : {false, true}) {
        SCOPED_TRACE(Reads);
        SetUp();
        // F, a self-move forwarding through a temporary, writes no register:
        // X's R1 is the tuple's only write.
        SUnit *F = unit(make(979, {Drovane::R1}, {reg(Drovane::R1)}, 1));
        SUnit *X = unit(add(Drovane::R1, {reg(Reads ? unsigned(Drovane::R1) : unsigned(Drovane::R4))}));
        X->addPred(SDep(F, SDep::Output, Drovane::R1));
        if (Reads)
            data(F, X, Drovane::R1);
        EXPECT_EQ(verdictAfter(F, X), Reads ? uint64_t(DrovaneSlotAccept) : drovane_slot_advance(1));
    }
}

TEST_F(DrovaneTupleForwarding, LimitedModifiersWithTemporaries)
{
    // An ADD-slot opcode whose first source may not carry h1 (89) when it
    // reads a temporary.
    const unsigned Limited = findOpcode([&](unsigned Op, const MCInstrDesc &D) {
        if (unitClassOf(D) != DROVANE_UNIT_SECOND || widthOf(D) != 0 || D.getNumDefs() != 1 || D.getNumOperands() < 4 ||
            !drovane_opcodes_share_forwarding_group(drovane_opcode(765), Op))
            return false;
        DrovaneSrcModRef Ref;
        DrovaneSrcModRef::init(&Ref, Op, 9);
        const SmallVector<unsigned, 8> Values =
            drovane_source_modifier_values(Ref, drovane_modlist_make({DROVANE_MOD_H1}));
        return llvm::is_contained(Values, unsigned(DROVANE_MOD_H1)) &&
               !subtarget().modifierAllowedWithTemporary(Op, 3, DROVANE_MOD_H1) &&
               subtarget().opcodeTakesFMAToADDTemporary(Op);
    });
    ASSERT_NE(Limited, 0u);
    struct Case {
        bool Limits;
        bool H1;
        uint64_t Verdict;
    };
    const Case Cases[] = {
        {true, true, drovane_slot_advance(1)},
        {true, false, DrovaneSlotAccept},
        {false, true, DrovaneSlotAccept},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(std::to_string(&K - Cases));
        SetUp();
        subtarget().limitedmodifierswithfmatoaddtemporaries = K.Limits;
        SUnit *F = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
        MachineInstr *MI = make(Limited, {Drovane::R9}, {reg(Drovane::R1)});
        vexa_mi::setAltOpcode(*MI, -1);
        if (K.H1)
            MI->getOperand(2).setImm(int64_t(drovane_modlist_make({DROVANE_MOD_H1})));
        SUnit *X = unit(MI);
        data(F, X, Drovane::R1);
        EXPECT_EQ(verdictAfter(F, X), K.Verdict);
    }
}

} // namespace

namespace {

TEST_F(DrovaneTupleForwarding, EntryRegionFirstClauseWaitsOnNothing)
{
    // The first clause of an entry block's region: without
    // primaryshaderwait67 an instruction using dependency slots opens a new
    // clause, 374 excepted.
    struct Case {
        unsigned Opcode;
        bool EntryRegion;
        bool Wait67;
        uint64_t Verdict;
    };
    const Case Cases[] = {
        {1093, true, false, DrovaneSlotNewClause}, {1093, false, false, DrovaneSlotAccept},
        {1093, true, true, DrovaneSlotAccept},     {765, true, false, DrovaneSlotAccept},
        {374, true, false, DrovaneSlotAccept},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(std::to_string(K.Opcode) + (K.EntryRegion ? " entry" : "") + (K.Wait67 ? " wait67" : ""));
        SetUp();
        subtarget().primaryshaderwait67 = K.Wait67;
        nops(2);
        Clause->regionFirstClause = K.EntryRegion;
        Clause->entryBlock = true;
        SUnit *X = unit(K.Opcode == 765 ? fma(Drovane::R1, {reg(Drovane::R2)}) : plain(K.Opcode));
        uint32_t Mask = 0;
        MF->getInfo<DrovaneMachineFunctionInfo>()->getDepSlotMask(*X->getInstr(), Mask,
                                                                  drovane_instr_message_type(*X->getInstr()) & 0x1F);
        EXPECT_EQ(Mask != 0, K.Opcode != 765);
        EXPECT_NE(vexa_mi::getUnitClass(*X->getInstr()), unsigned(DROVANE_UNIT_NONE));
        DrovaneSlotCandidate C;
        C.su = X;
        C.slot = Clause->earliestSlot(X, 2);
        DrovaneTuplePair Pair;
        Clause->getTuplePair(C.slot, Pair, false, X);
        EXPECT_EQ(Sched->readyQueue.checkSlot(C, Pair, *Clause), K.Verdict);
    }
}

// The unit's depth may put the first slot it can take in a new clause well
// past that clause's start; the bound counts from there.
TEST_F(DrovaneSlotPlacement, DeepUnitInANewClause)
{
    nops(1);
    place(unit(plain(1521)), 1);
    SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    A->setDepthToAtLeast(40);
    Try T = tryAt(A, 2);
    EXPECT_TRUE(T.Found);
    EXPECT_TRUE(T.NewClause);
    EXPECT_EQ(T.Slot, 40u);
    EXPECT_TRUE(Diagnostics.empty()) << (Diagnostics.empty() ? "" : Diagnostics.front());
}

} // namespace
