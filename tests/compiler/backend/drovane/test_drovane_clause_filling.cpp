// Opening, filling, committing and closing clauses, and whole small
// regions placed unit by unit and read back by the clause checker.

#include "drovane_clause_fill_fixture.h"

#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"

#include <gtest/gtest.h>

using namespace llvm;

namespace {

struct DrovaneClauseFilling : DrovaneClauseFill {
    // Commits SU at Slot after filling the slots before it.
    void commitAt(const SUnit *SU, uint32_t Slot, DrovaneClauseBuilder &B)
    {
        DrovaneSlotCandidate C;
        C.su = SU;
        C.slot = Slot;
        DrovaneTuplePair Pair;
        B.getTuplePair(Slot, Pair, false, SU);
        B.collectTupleResources(Pair, Slot, C);
        B.fillToSlot(Slot, SU);
        B.commit(C, Slot);
    }
    unsigned opcodeAt(const DrovaneClauseBuilder &B, size_t K) const
    {
        return opcodeNumber(B.entries[K].su->getInstr()->getOpcode());
    }
    static bool fieldSet(uint64_t Header, uint32_t Id) { return drovane_decode_header_field(Header, Id) != 0; }
};

TEST_F(DrovaneClauseFilling, SkippedSlotsGetNops)
{
    DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
    ASSERT_EQ(B->fillToSlot(2, nullptr), 2u);
    SUnit *X = unit(add(Drovane::R3, {reg(Drovane::R4)}));
    commitAt(X, 5, *B);
    ASSERT_EQ(B->entries.size(), 6u);
    EXPECT_EQ(opcodeAt(*B, 2), 985u);
    EXPECT_EQ(opcodeAt(*B, 3), 607u);
    EXPECT_EQ(opcodeAt(*B, 4), 985u);
    EXPECT_EQ(B->entries[5].su, X);
    EXPECT_EQ(B->entries[5].slotOffset, 5);
    int32_t Slot = -1;
    EXPECT_EQ(drovane_lookup_placement(Sched->clauseRegistry.placements, X, &Slot), B);
    EXPECT_EQ(Slot, 5);
    // Every NOP stands in the block, after the clause start, as a
    // scheduled unit.
    EXPECT_EQ(&*MBB->begin(), B->clauseStart);
    for (size_t K = 0; K < 5; ++K) {
        EXPECT_TRUE(B->entries[K].su->isScheduled);
        EXPECT_EQ(B->entries[K].su->getInstr()->getParent(), MBB);
    }
    EXPECT_EQ(Sched->Sequence.size(), 6u);
}

TEST_F(DrovaneClauseFilling, WidthClassOneClause)
{
    const unsigned Wide = findOpcode([](unsigned, const MCInstrDesc &D) {
        return unitClassOf(D) == DROVANE_UNIT_FIRST && widthOf(D) == 1 && D.getNumDefs() == 1;
    });
    ASSERT_NE(Wide, 0u);
    SUnit *X = unit(plain(Wide));
    DrovaneClauseBuilder *B = Sched->openClause(0, true, X);
    EXPECT_EQ(B->widthClass, 1);
    EXPECT_TRUE(fieldSet(B->headerWord, 2));
    EXPECT_EQ(uint64_t(B->clauseStart->getOperand(0).getImm()), B->headerWord);
    commitAt(X, 2, *B);
    EXPECT_EQ(opcodeAt(*B, 0), 986u);
    EXPECT_EQ(opcodeAt(*B, 1), 608u);

    // A width-0 first instruction leaves field 2 clear and uses 985/607.
    SetUp();
    SUnit *Y = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    B = Sched->openClause(0, true, Y);
    commitAt(Y, 2, *B);
    EXPECT_EQ(B->widthClass, 0);
    EXPECT_FALSE(fieldSet(B->headerWord, 2));
    EXPECT_EQ(opcodeAt(*B, 0), 985u);
    EXPECT_EQ(opcodeAt(*B, 1), 607u);
}

TEST_F(DrovaneClauseFilling, LastTupleOfTwoWritesIsPadded)
{
    struct Case {
        bool SecondWrites;
        uint32_t End;
    };
    for (const Case &C : {Case{true, 4}, Case{false, 2}}) {
        SCOPED_TRACE(C.SecondWrites);
        SetUp();
        DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
        SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
        SUnit *D = unit(add(C.SecondWrites ? unsigned(Drovane::R6) : unsigned(Drovane::RN), {reg(Drovane::R4)}));
        commitAt(A, 0, *B);
        commitAt(D, 1, *B);
        EXPECT_EQ(B->finishClause(Sched->liveOutWriters), C.End);
        ASSERT_EQ(B->entries.size(), size_t(C.End));
        if (C.End == 4) {
            EXPECT_EQ(opcodeAt(*B, 2), 985u);
            EXPECT_EQ(opcodeAt(*B, 3), 607u);
        }
    }
    // An odd count rounds up to the tuple.
    SetUp();
    DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
    commitAt(unit(fma(Drovane::R1, {reg(Drovane::R2)})), 0, *B);
    EXPECT_EQ(B->finishClause(Sched->liveOutWriters), 2u);
    EXPECT_EQ(opcodeAt(*B, 1), 607u);
}

TEST_F(DrovaneClauseFilling, ForwardedValuesGoThroughTheTemporaries)
{
    struct Case {
        const char *Name;
        bool LiveOut;
        int32_t Width;
        unsigned Destination;
    };
    const Case Cases[] = {
        {"read in its window", false, 0, Drovane::RN},
        {"read in its window, width class 1", false, 1, Drovane::DN},
        {"live out", true, 0, Drovane::R1},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        SetUp();
        DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
        SUnit *P = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
        SUnit *R = unit(add(Drovane::R9, {reg(Drovane::R4), reg(Drovane::R1)}));
        data(P, R, Drovane::R1);
        if (C.LiveOut)
            Sched->liveOutWriters.insert(P->getInstr());
        commitAt(P, 6, *B);
        commitAt(R, 7, *B);
        ASSERT_EQ(B->entries[7].forwarded.size(), 1u);
        EXPECT_EQ(B->entries[7].forwarded[0].value, 6u);
        EXPECT_EQ(B->entries[7].forwarded[0].role, 4u);
        B->widthClass = C.Width;
        B->finishClause(Sched->liveOutWriters);
        const MachineInstr &Reader = *R->getInstr();
        const MachineInstr &Producer = *P->getInstr();
        // Slot offset 6 forwards through T2, register 385.
        EXPECT_EQ(Reader.getOperand(3).getReg(), unsigned(Drovane::T2));
        EXPECT_EQ(unsigned(Drovane::T2), 385u);
        EXPECT_EQ(Reader.getOperand(1).getReg(), unsigned(Drovane::R4));
        EXPECT_EQ(Producer.getOperand(Producer.getNumOperands() - 1).getImm() & 0xF, 3);
        EXPECT_EQ(Producer.getOperand(0).getReg(), C.Destination);
    }
}

TEST_F(DrovaneClauseFilling, ReaderOutsideTheWindowKeepsTheRegister)
{
    DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
    SUnit *P = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit *Near = unit(add(Drovane::R9, {reg(Drovane::R1)}));
    SUnit *Far = unit(fma(Drovane::R10, {reg(Drovane::R1)}));
    data(P, Near, Drovane::R1);
    data(P, Far, Drovane::R1);
    commitAt(P, 0, *B);
    commitAt(Near, 1, *B);
    commitAt(Far, 4, *B);
    B->finishClause(Sched->liveOutWriters);
    EXPECT_EQ(Near->getInstr()->getOperand(1).getReg(), unsigned(Drovane::T0));
    // Two tuples on, Far reads the register file: the result stays there.
    EXPECT_EQ(Far->getInstr()->getOperand(1).getReg(), unsigned(Drovane::R1));
    EXPECT_EQ(P->getInstr()->getOperand(0).getReg(), unsigned(Drovane::R1));
}

TEST_F(DrovaneClauseFilling, PartnerReturnMarksTheHeader)
{
    const unsigned Ret = findOpcode(
        [](unsigned, const MCInstrDesc &D) { return D.isReturn() && unitClassOf(D) == DROVANE_UNIT_SECOND; });
    ASSERT_NE(Ret, 0u);
    struct Case {
        bool Return;
    };
    for (const Case &C : {Case{true}, Case{false}}) {
        SCOPED_TRACE(C.Return);
        SetUp();
        DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
        SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
        SUnit *Partner = unit(C.Return ? plain(Ret) : add(Drovane::R3, {reg(Drovane::R2)}));
        Sched->unitFields.at(*A).partner = Partner;
        commitAt(A, 0, *B);
        ASSERT_EQ(B->entries.size(), 2u);
        EXPECT_EQ(B->entries[1].su, Partner);
        EXPECT_EQ(fieldSet(B->headerWord, 47), C.Return);
        EXPECT_EQ(uint64_t(B->clauseStart->getOperand(0).getImm()), B->headerWord);
        int32_t Slot = -1;
        EXPECT_EQ(drovane_lookup_placement(Sched->clauseRegistry.placements, Partner, &Slot), B);
        EXPECT_EQ(Slot, 1);
    }
}

TEST_F(DrovaneClauseFilling, OpenClauseFlags)
{
    DrovaneClauseBuilder *First = Sched->openClause(0, true, nullptr);
    EXPECT_TRUE(First->regionFirstClause);
    EXPECT_TRUE(First->entryBlock);
    EXPECT_EQ(First->widthClass, 3);
    EXPECT_EQ(First->openGroup, -1);
    EXPECT_EQ(First->constantMode, 3u);
    EXPECT_NE(First->constants, nullptr);
    EXPECT_EQ(First->clauseStart->getOpcode(), drovane_opcode(342));
    EXPECT_EQ(uint64_t(First->clauseStart->getOperand(0).getImm()), drovane_default_header_word());
    DrovaneClauseBuilder *Second = Sched->openClause(4, true, nullptr);
    EXPECT_FALSE(Second->regionFirstClause);
    EXPECT_EQ(Sched->currentClause, Second);
    ASSERT_EQ(Sched->clauseRegistry.views.size(), 2u);
    EXPECT_EQ(Sched->clauseRegistry.views[1], Second);
}

TEST_F(DrovaneClauseFilling, FollowerTakesTheSlotTwoOn)
{
    DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
    SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit *F = unit(fma(Drovane::R3, {reg(Drovane::R4)}));
    Sched->unitFields.at(*A).follower = F;
    commitAt(A, 0, *B);
    ASSERT_EQ(B->entries.size(), 3u);
    EXPECT_EQ(opcodeAt(*B, 1), 607u);
    EXPECT_EQ(B->entries[2].su, F);
}

TEST_F(DrovaneClauseFilling, SmallRegionsPassTheChecker)
{
    const unsigned Msg = findOpcode([](unsigned Op, const MCInstrDesc &D) {
        const DrovaneInstrTableEntry *E = drovane_instr_table_entry(Op);
        const int T = E != nullptr ? drovane_entry_message_type(*E) : -1;
        return T >= 0 && T < 16 && T != 5 && T != 6 && unitClassOf(D) == DROVANE_UNIT_SECOND && D.getNumDefs() <= 1;
    });
    ASSERT_NE(Msg, 0u);
    const unsigned Regs[] = {Drovane::R1, Drovane::R2, Drovane::R3, Drovane::R4,  Drovane::R5,  Drovane::R6,
                             Drovane::R7, Drovane::R8, Drovane::R9, Drovane::R10, Drovane::R11, Drovane::R12};
    for (unsigned Region = 0; Region < 4; ++Region) {
        SCOPED_TRACE(Region);
        SetUp();
        std::vector<SUnit *> Units;
        switch (Region) {
        case 0: // a chain, each result read by the next instruction
            for (unsigned K = 0; K < 6; ++K) {
                MachineInstr *MI = (K & 1) == 0 ? fma(Regs[K + 1], {reg(Regs[K])}) : add(Regs[K + 1], {reg(Regs[K])});
                Units.push_back(unit(MI));
                if (K > 0)
                    data(Units[K - 1], Units[K], Regs[K]);
            }
            break;
        case 1: // more independent work than one clause holds
            for (unsigned K = 0; K < 20; ++K)
                Units.push_back(unit((K & 1) == 0 ? fma(Regs[K % 12], {reg(Regs[(K + 1) % 12])})
                                                  : add(Regs[K % 12], {reg(Regs[(K + 3) % 12])})));
            break;
        case 2: // two messages and work around them
            Units.push_back(unit(fma(Drovane::R1, {reg(Drovane::R2)})));
            Units.push_back(unit(plain(Msg)));
            Units.push_back(unit(fma(Drovane::R3, {reg(Drovane::R4)})));
            Units.push_back(unit(plain(Msg)));
            Units.push_back(unit(add(Drovane::R5, {reg(Drovane::R6)})));
            break;
        case 3: // many reads and constants per tuple
            for (unsigned K = 0; K < 6; ++K)
                Units.push_back(unit((K & 1) == 0
                                         ? fma(Regs[K], {reg(Regs[K + 1]), reg(Regs[K + 2]), imm(0x100 + K)})
                                         : add(Regs[K], {reg(Regs[K + 3]), reg(Regs[K + 4]), imm(0x200 + K)})));
            break;
        }
        scheduleInOrder(Units);
        EXPECT_TRUE(Diagnostics.empty());
        const std::set<const SUnit *> Placed(Units.begin(), Units.end());
        checkClauses(Placed);
        if (Region == 1 || Region == 2) {
            EXPECT_GE(Sched->clauseRegistry.views.size(), 2u);
        }
    }
}

} // namespace
