// Opening, filling, committing and closing clauses, and whole small
// regions placed unit by unit and read back by the clause checker.

#include "tests/compiler/backend/drovane/drovane_clause_fill_fixture.h"

#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"

#include <gtest/gtest.h>

using namespace llvm;

namespace {

// Places units at chosen slots of a clause and checks the entries, header word, dependence edges
// and operands that result. A test opens a clause on the shared scheduler, collects a unit's reads
// as a candidate, pads with NOPs, commits, and finishes the clause; operands are checked after
// that last step, which redirects forwarded values to temporaries. Slots pair into tuples, the
// even one for FMA and the odd one for ADD. Tests that loop over cases call SetUp() for each one,
// and units, instructions and clauses made before such a call are not used after it.
struct DrovaneClauseFilling : DrovaneClauseFill {
    // The resources of SU's tuple at Slot.
    DrovaneSlotCandidate resourcesAt(const SUnit *SU, uint32_t Slot, DrovaneClauseBuilder &B)
    {
        // The candidate names the unit and its slot, and collectTupleResources then works on the
        // whole tuple, so a unit already placed in the partner slot counts too. Slot may still lie
        // beyond the entries at this point, since nothing is padded here.
        DrovaneSlotCandidate C;
        C.su = SU;
        C.slot = Slot;
        DrovaneTuplePair Pair;
        B.getTuplePair(Slot, Pair, false, SU);
        B.collectTupleResources(Pair, Slot, C);
        return C;
    }
    // Commits SU at Slot after filling the slots before it.
    void commitAt(const SUnit *SU, uint32_t Slot, DrovaneClauseBuilder &B)
    {
        // The candidate is collected first and the gap padded second, so that commit finds Slot as
        // the next free entry. With two entries and Slot 5, the padding adds entries 2, 3 and 4
        // and the commit adds entry 5.
        DrovaneSlotCandidate C = resourcesAt(SU, Slot, B);
        B.fillToSlot(Slot, SU);
        B.commit(C, Slot);
    }
    unsigned opcodeAt(const DrovaneClauseBuilder &B, size_t K) const
    {
        // Turns the target opcode back into the table number, so that tests can compare with plain
        // numbers such as 985. drovane_opcode goes the other way.
        return opcodeNumber(B.entries[K].su->getInstr()->getOpcode());
    }
    static bool fieldSet(uint64_t Header, uint32_t Id) { return drovane_decode_header_field(Header, Id) != 0; }
};

TEST_F(DrovaneClauseFilling, SkippedSlotsGetNops)
{
    DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
    // The return value is the next free slot: entries 0 and 1 now exist, so the later commit at
    // slot 5 has only 2 to 4 left to pad.
    ASSERT_EQ(B->fillToSlot(2, nullptr), 2u);
    SUnit *X = unit(add(Drovane::R3, {reg(Drovane::R4)}));
    commitAt(X, 5, *B);
    ASSERT_EQ(B->entries.size(), 6u);
    // The kind of NOP follows the parity of the slot: 985 in the even slots 2 and 4, 607 in the
    // odd slot 3.
    EXPECT_EQ(opcodeAt(*B, 2), 985u);
    EXPECT_EQ(opcodeAt(*B, 3), 607u);
    EXPECT_EQ(opcodeAt(*B, 4), 985u);
    EXPECT_EQ(B->entries[5].su, X);
    EXPECT_EQ(B->entries[5].slotOffset, 5);
    // Starts at a value no slot can have, so a lookup that found the clause but left the slot
    // unwritten would fail the next check.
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
    // Five NOPs and X make six. The clause start stands in the block but is not counted in the
    // sequence.
    EXPECT_EQ(Sched->Sequence.size(), 6u);
}

TEST_F(DrovaneClauseFilling, WidthClassOneClause)
{
    // Looks for an instruction of the first unit class, with width 1 and exactly one definition. A
    // result of 0 means that the table has none, which the next check turns into a failure.
    const unsigned Wide = findOpcode([](unsigned, const MCInstrDesc &D) {
        return unitClassOf(D) == DROVANE_UNIT_FIRST && widthOf(D) == 1 && D.getNumDefs() == 1;
    });
    ASSERT_NE(Wide, 0u);
    SUnit *X = unit(plain(Wide));
    // Passing X as the first unit settles the width class at opening: field 2 is already set
    // before anything is committed.
    DrovaneClauseBuilder *B = Sched->openClause(0, true, X);
    EXPECT_EQ(B->widthClass, 1);
    EXPECT_TRUE(fieldSet(B->headerWord, 2));
    // The header is kept twice, in headerWord and in the immediate of the clause-start
    // instruction. Whatever changes one must change the other, or the emitted clause would differ
    // from the builder's view of it.
    EXPECT_EQ(uint64_t(B->clauseStart->getOperand(0).getImm()), B->headerWord);
    commitAt(X, 2, *B);
    // In width class 1 the padding uses its own pair of NOPs, 986 in the even slot and 608 in the
    // odd one.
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

// A last tuple of more than one register-file write: its writes travel
// with the first tuple's reads, which carry one, so a NOP tuple follows it.
TEST_F(DrovaneClauseFilling, LastTupleOfTwoWritesIsPadded)
{
    // The case with two writes in the ADD slot needs an opcode with two destinations that belongs
    // to the second unit class. Without one it would test nothing, so the test stops here.
    ASSERT_NE(twoDestinationOpcode(), 0u);
    ASSERT_EQ(unitClassOf(desc(twoDestinationOpcode())), unsigned(DROVANE_UNIT_SECOND));
    // The ADD slot's writes beside the FMA slot's one.
    struct Case {
        unsigned SecondWrites;
        uint32_t End;
    };
    // The FMA writes R1 in each case. One more write from the ADD slot makes two, so a NOP tuple
    // follows and the clause ends at slot 4; none leaves a single write and an end at 2; two make
    // three writes and again an end at 4.
    for (const Case &C : {Case{1, 4}, Case{0, 2}, Case{2, 4}}) {
        SCOPED_TRACE(C.SecondWrites);
        SetUp();
        DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
        SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
        // RN as the destination stands for no register-file write, which is how the case with zero
        // writes is built from the same ADD.
        SUnit *D = unit(C.SecondWrites == 2 ? writesTwice(Drovane::R6, Drovane::R4)
                                            : add(C.SecondWrites == 1 ? unsigned(Drovane::R6) : unsigned(Drovane::RN),
                                                  {reg(Drovane::R4)}));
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
    // One instruction in slot 0 leaves the tuple half full. Finishing adds the 607 in slot 1 and
    // returns 2; with a single write no further tuple is needed.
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
    // The reader takes the temporary in all three cases. What differs is the producer's
    // destination: with no other use it becomes RN, or DN in width class 1, while a live-out value
    // must still reach R1.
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
        // The forwarded value is the second source on purpose. Sources and modifiers alternate
        // after the definition, so R4 is operand 1 and R1 is operand 3, and only operand 3 may
        // change.
        SUnit *R = unit(add(Drovane::R9, {reg(Drovane::R4), reg(Drovane::R1)}));
        data(P, R, Drovane::R1);
        if (C.LiveOut)
            Sched->liveOutWriters.insert(P->getInstr());
        commitAt(P, 6, *B);
        commitAt(R, 7, *B);
        // Committing the reader records the forwarding by the producer's slot, here 6; the
        // operands themselves are rewritten by finishClause.
        ASSERT_EQ(B->entries[7].forwarded.size(), 1u);
        EXPECT_EQ(B->entries[7].forwarded[0].value, 6u);
        EXPECT_EQ(B->entries[7].forwarded[0].role, 4u);
        // Set after both commits, and still in time, because finishClause is the step that chooses
        // between RN and DN.
        B->widthClass = C.Width;
        B->finishClause(Sched->liveOutWriters);
        const MachineInstr &Reader = *R->getInstr();
        const MachineInstr &Producer = *P->getInstr();
        // Slot offset 6 forwards through T2, register 385.
        EXPECT_EQ(Reader.getOperand(3).getReg(), unsigned(Drovane::T2));
        EXPECT_EQ(unsigned(Drovane::T2), 385u);
        EXPECT_EQ(Reader.getOperand(1).getReg(), unsigned(Drovane::R4));
        // The low four bits of the producer's last operand name the temporary it writes, counted
        // from 1. The temporary is the slot modulo 4, so slot 6 gives T2 and the bits hold 3.
        EXPECT_EQ(Producer.getOperand(Producer.getNumOperands() - 1).getImm() & 0xF, 3);
        EXPECT_EQ(Producer.getOperand(0).getReg(), C.Destination);
    }
}

TEST_F(DrovaneClauseFilling, OnlySourcesThatHoldATemporaryTakeOne)
{
    // A temporary is a word of GPRegs: a pair source (a 64-bit row) and a
    // source tied to the reader's definition (the result lands in that
    // register) read the register file, so the producer keeps its write.
    struct Case {
        const char *Name;
        unsigned Producer, Reader;
        unsigned Value, ReaderDef, Other;
        bool Tied, Forwarded;
    };
    // The rows differ in why a source may or may not take a temporary. In the two rows that
    // refuse, the reader keeps the register, and the producer must then go on writing it.
    const Case Cases[] = {
        {"word source", 765, 671, Drovane::R1, Drovane::R9, Drovane::R4, false, true},
        {"word source tied to the definition", 765, 671, Drovane::R1, Drovane::R1, Drovane::R4, true, false},
        {"pair source of a 64-bit row", 693, 355, Drovane::D1, Drovane::D5, Drovane::D2, false, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        SetUp();
        DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
        MachineInstr *PI = make(C.Producer, {C.Value}, {reg(C.Other), reg(C.Other)});
        MachineInstr *RI = make(C.Reader, {C.ReaderDef}, {reg(C.Value), reg(C.Other)});
        vexa_mi::setAltOpcode(*PI, -1);
        vexa_mi::setAltOpcode(*RI, -1);
        // The tie has to exist before the commit, because the commit decides whether the source is
        // recorded as forwarded.
        if (C.Tied)
            RI->tieOperands(0, 1);
        // Asks the predicate directly first. The checks after the commit then show that the
        // builder reaches the same answer for the same operand.
        EXPECT_EQ(drovane_source_takes_temporary(*RI, 1), C.Forwarded);
        // A modifier operand is no register.
        EXPECT_FALSE(drovane_source_takes_temporary(*RI, 2));
        SUnit *P = unit(PI);
        SUnit *R = unit(RI);
        data(P, R, C.Value);
        B->widthClass = drovane_flags_width_class(PI->getDesc().TSFlags);
        commitAt(P, 6, *B);
        commitAt(R, 7, *B);
        EXPECT_EQ(B->entries[7].forwarded.size(), C.Forwarded ? 1u : 0u);
        B->finishClause(Sched->liveOutWriters);
        EXPECT_EQ(RI->getOperand(1).getReg(), C.Forwarded ? unsigned(Drovane::T2) : C.Value);
        EXPECT_EQ(PI->getOperand(0).getReg(), C.Forwarded ? unsigned(Drovane::RN) : C.Value);
    }
}

// P in slot 0 has one reader in its own tuple and one two tuples later. A temporary cannot serve
// the second: slot 4 maps to T0 again, as 4 modulo 4 is 0.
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
    // Near takes the temporary even though P goes on writing R1; forwarding to one reader does not
    // depend on the others being reachable.
    EXPECT_EQ(Near->getInstr()->getOperand(1).getReg(), unsigned(Drovane::T0));
    // Two tuples on, Far reads the register file: the result stays there.
    EXPECT_EQ(Far->getInstr()->getOperand(1).getReg(), unsigned(Drovane::R1));
    EXPECT_EQ(P->getInstr()->getOperand(0).getReg(), unsigned(Drovane::R1));
}

TEST_F(DrovaneClauseFilling, PartnerReturnMarksTheHeader)
{
    // The return has to be of the second unit class, since a partner is placed in the odd slot of
    // the tuple.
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
        // Only A is handed to the commit. The partner is found through A's unit fields and lands
        // in slot 1, with a placement record of its own.
        Sched->unitFields.at(*A).partner = Partner;
        commitAt(A, 0, *B);
        ASSERT_EQ(B->entries.size(), 2u);
        EXPECT_EQ(B->entries[1].su, Partner);
        // Field 47 must follow the partner's kind: set for a return, clear for a plain ADD. The
        // second case guards against a header that is marked for every partner.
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
    // With no first unit to take it from, the width class starts at 3, which is neither of the
    // values 0 and 1 that a first instruction gives. Tests that open a clause this way and depend
    // on the width set it by hand.
    EXPECT_EQ(First->widthClass, 3);
    EXPECT_EQ(First->openGroup, -1);
    EXPECT_EQ(First->constantMode, 3u);
    EXPECT_NE(First->constants, nullptr);
    EXPECT_EQ(First->clauseStart->getOpcode(), drovane_opcode(342));
    EXPECT_EQ(uint64_t(First->clauseStart->getOperand(0).getImm()), drovane_default_header_word());
    DrovaneClauseBuilder *Second = Sched->openClause(4, true, nullptr);
    // Both calls pass the same flag and no unit, so the difference comes from the order of
    // opening: only the first clause opened after SetUp() is the region's first.
    EXPECT_FALSE(Second->regionFirstClause);
    EXPECT_EQ(Sched->currentClause, Second);
    ASSERT_EQ(Sched->clauseRegistry.views.size(), 2u);
    EXPECT_EQ(Sched->clauseRegistry.views[1], Second);
}

// Committing A also commits its follower one tuple on, in a slot of the same parity. From slot 0
// that is slot 2, and slot 1 in between is padded with 607.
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
    // Any opcode with a message type from 0 to 15 other than 5 and 6 will do, if it belongs to the
    // second unit class and defines at most one register. An opcode without a table entry counts
    // as type -1 and is passed over.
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
            // Unit K reads Regs[K] and writes Regs[K + 1], and the edge from unit K - 1 carries
            // Regs[K]. Unit 1, for example, reads R2, which unit 0 has just written.
            for (unsigned K = 0; K < 6; ++K) {
                MachineInstr *MI = (K & 1) == 0 ? fma(Regs[K + 1], {reg(Regs[K])}) : add(Regs[K + 1], {reg(Regs[K])});
                Units.push_back(unit(MI));
                if (K > 0)
                    data(Units[K - 1], Units[K], Regs[K]);
            }
            break;
        case 1: // more independent work than one clause holds
            // Twenty units cannot fit in the sixteen slots of a clause, so at least a second one
            // must open. The registers repeat after twelve units, but no data edges are added.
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
            // The constants all differ, so none can be shared. Units 0 and 1 together read R2, R3,
            // R5 and R6 and need the constants 0x100 and 0x201.
            for (unsigned K = 0; K < 6; ++K)
                Units.push_back(unit((K & 1) == 0
                                         ? fma(Regs[K], {reg(Regs[K + 1]), reg(Regs[K + 2]), imm(0x100 + K)})
                                         : add(Regs[K], {reg(Regs[K + 3]), reg(Regs[K + 4]), imm(0x200 + K)})));
            break;
        }
        scheduleInOrder(Units);
        EXPECT_TRUE(Diagnostics.empty());
        // Holds only the region's own units, not the NOPs or other units that scheduling adds
        // along the way.
        const std::set<const SUnit *> Placed(Units.begin(), Units.end());
        checkClauses(Placed);
        // Region 1 needs a second clause for its size. Region 2 has just five units, so there it
        // is the two messages that force the split.
        if (Region == 1 || Region == 2) {
            EXPECT_GE(Sched->clauseRegistry.views.size(), 2u);
        }
    }
}

} // namespace

namespace {

// Pre-read moves: a read of a tuple moved into an earlier NOP slot, whose
// result the tuple then reads through a temporary.
struct DrovanePreReads : DrovaneClauseFilling {
    // Returns a pointer into C.reads, not a copy: tests set copyOffset through it, and
    // materializePreReads sees the change when it is given the same candidate. The result is null
    // if the tuple does not read Reg.
    static RegisterWrite *readOf(DrovaneSlotCandidate &C, unsigned Reg)
    {
        for (RegisterWrite &R : C.reads)
            if (R.reg == Reg)
                return &R;
        return nullptr;
    }
    // Looks at both ends of the dependence. A check that expects no edge therefore fails if it was
    // removed from the predecessor list but left among the successors, or the reverse.
    static bool hasEdge(const SUnit *From, const SUnit *To)
    {
        return llvm::any_of(To->Preds, [&](const SDep &E) { return E.getSUnit() == From; }) ||
               llvm::any_of(From->Succs, [&](const SDep &E) { return E.getSUnit() == To; });
    }
};

// A move carries a word (or a pair in a 64-bit clause): a read of a wider
// register, a store's three or four words, keeps its NOP slot and its read.
TEST_F(DrovanePreReads, WiderReadsStayInPlace)
{
    struct Case {
        int32_t Width;
        unsigned Reg;
        bool Moved;
    };
    const Case Cases[] = {
        {0, Drovane::R5, true}, {0, Drovane::D2, false}, {0, Drovane::Q1, false},
        {1, Drovane::D2, true}, {1, Drovane::P1, false}, {1, Drovane::Q1, false},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(std::to_string(K.Width) + " " + std::to_string(K.Reg));
        SetUp();
        DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
        B->fillToSlot(4, nullptr);
        B->widthClass = K.Width;
        SUnit *S = unit(fma(Drovane::R9, {reg(K.Reg)}));
        DrovaneSlotCandidate C = resourcesAt(S, 4, *B);
        RegisterWrite *Read = readOf(C, K.Reg);
        ASSERT_NE(Read, nullptr);
        // The offset counts back from the reader's slot, so -1 at slot 4 asks for the NOP in slot
        // 3.
        Read->copyOffset = -1;
        // Keeps the unit, not its instruction. A move swaps the instruction inside the unit, so
        // Holder stays valid and shows afterwards whether the NOP is still there.
        const SUnit *Holder = B->entries[3].su;
        EXPECT_EQ(B->materializePreReads(S, 4, C), K.Moved);
        EXPECT_EQ(isNop(*Holder->getInstr()), !K.Moved);
        if (K.Moved) {
            EXPECT_EQ(Holder->getInstr()->getOperand(1).getReg(), K.Reg);
        }
    }
}

TEST_F(DrovanePreReads, MoveReplacesTheNop)
{
    struct Case {
        int32_t Width;
        int32_t Offset; // relative to the reader at slot offset 4
        unsigned Move;
    };
    // The opcode depends on both columns. Offset -1 lands in the odd slot 3 and gives 601 or 602;
    // offset -2 lands in the even slot 2 and gives 979 or 980, the second of each pair being for
    // width class 1.
    const Case Cases[] = {
        {0, -1, 601},
        {0, -2, 979},
        {1, -1, 602},
        {1, -2, 980},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(std::to_string(K.Width) + " " + std::to_string(K.Offset));
        SetUp();
        DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
        B->fillToSlot(4, nullptr);
        B->widthClass = K.Width;
        SUnit *S = unit(fma(Drovane::R9, {reg(Drovane::R5)}));
        DrovaneSlotCandidate C = resourcesAt(S, 4, *B);
        RegisterWrite *Read = readOf(C, Drovane::R5);
        ASSERT_NE(Read, nullptr);
        Read->copyOffset = K.Offset;
        const size_t Index = size_t(4 + K.Offset);
        const SUnit *Holder = B->entries[Index].su;
        EXPECT_TRUE(B->materializePreReads(S, 4, C));

        const MachineInstr &Move = *Holder->getInstr();
        EXPECT_EQ(opcodeNumber(Move.getOpcode()), K.Move);
        EXPECT_EQ(Move.getParent(), MBB);
        // The move writes no register, so its result exists only in the temporary of its slot and
        // must be read before that temporary is reused.
        EXPECT_EQ(Move.getOperand(0).getReg(), K.Width == 1 ? unsigned(Drovane::DN) : unsigned(Drovane::RN));
        EXPECT_EQ(Move.getOperand(1).getReg(), unsigned(Drovane::R5));
        EXPECT_EQ(Move.getOperand(2).getImm(), 0);
        EXPECT_EQ(Move.getOperand(3).getImm(), 0);
        EXPECT_EQ(int(vexa_mi::getUnitClass(Move)), B->slotUnitClasses[Index & 1]);
        EXPECT_TRUE(Holder->isScheduled);
        // The new instruction must lead back to the unit that held the NOP. Otherwise the
        // placement and the entry, which are kept by unit, would no longer match what stands in
        // the block.
        EXPECT_EQ(Sched->getSUnit(const_cast<MachineInstr *>(&Move)), Holder);
        int32_t Slot = -1;
        EXPECT_EQ(drovane_lookup_placement(Sched->clauseRegistry.placements, Holder, &Slot), B);
        EXPECT_EQ(Slot, int32_t(Index));
        // The NOP is gone from the block.
        unsigned Nops = 0;
        for (const MachineInstr &MI : *MBB)
            Nops += isNop(MI) ? 1 : 0;
        // Four NOPs filled slots 0 to 3, and one of them was replaced.
        EXPECT_EQ(Nops, 3u);
        // The reader takes the move's result through its temporary.
        B->fillToSlot(4, S);
        // Commits the instructions directly because the move has already been made by hand; commit
        // would look for shared reads itself.
        B->commitInstructions(S, nullptr, 4, {S, nullptr}, C);
        B->finishClause(Sched->liveOutWriters);
        // With the move in slot 3 the reader takes T3 and the move's last operand holds 4 in its
        // low bits; in slot 2 they are T2 and 3.
        EXPECT_EQ(S->getInstr()->getOperand(1).getReg(), unsigned(Drovane::T0) + unsigned(Index));
        EXPECT_EQ(Move.getOperand(Move.getNumOperands() - 1).getImm() & 0xF, int64_t(1 + Index));
    }
}

TEST_F(DrovanePreReads, OnlyANopSlotOfThePreviousTupleTakesAMove)
{
    DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
    B->fillToSlot(2, nullptr);
    SUnit *U = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    commitAt(U, 2, *B);
    B->fillToSlot(4, nullptr);
    SUnit *S = unit(fma(Drovane::R9, {reg(Drovane::R5)}));
    DrovaneSlotCandidate C = resourcesAt(S, 4, *B);
    RegisterWrite *Read = readOf(C, Drovane::R5);
    ASSERT_NE(Read, nullptr);
    // Slot 2 holds U, slot 1 is a NOP two tuples back, slot 5 lies after
    // the reader: none takes it.
    for (int32_t Offset : {-2, -3, -5, 1, 0}) {
        SCOPED_TRACE(Offset);
        Read->copyOffset = Offset;
        EXPECT_FALSE(B->materializePreReads(S, 4, C));
    }
    // The refusals must leave no trace: U, the old NOP and the candidate's temporaries are
    // unchanged, so the same candidate can still succeed with offset -1, whose slot 3 is a NOP of
    // the previous tuple.
    EXPECT_EQ(U->getInstr()->getOpcode(), drovane_opcode(765));
    EXPECT_EQ(B->entries[1].su->getInstr()->getOpcode(), drovane_opcode(607));
    EXPECT_TRUE(C.temporaries.empty());
    Read->copyOffset = -1;
    EXPECT_TRUE(B->materializePreReads(S, 4, C));
}

TEST_F(DrovanePreReads, NearProducerHandsTheValueToTheMove)
{
    // S at slot 6 reads R5 of P; its read moves to slot 5. P in the tuple
    // before the move forwards to it; two tuples before, the register file
    // holds the value.
    struct Case {
        uint32_t ProducerSlot;
        bool Near;
    };
    // The move sits in slot 5, in the third tuple. A producer in slot 2 is one tuple before it and
    // can forward; one in slot 0 is two before, so the move reads R5 from the register file.
    for (const Case &K : {Case{2, true}, Case{0, false}}) {
        SCOPED_TRACE(K.ProducerSlot);
        SetUp();
        DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
        SUnit *P = unit(fma(Drovane::R5, {reg(Drovane::R2)}));
        SUnit *S = unit(fma(Drovane::R9, {reg(Drovane::R5)}));
        data(P, S, Drovane::R5);
        commitAt(P, K.ProducerSlot, *B);
        // Padded by hand before the move is requested, because materializePreReads replaces a NOP
        // that exists already and slot 5 must hold one.
        B->fillToSlot(6, S);
        DrovaneSlotCandidate C = resourcesAt(S, 6, *B);
        RegisterWrite *Read = readOf(C, Drovane::R5);
        ASSERT_NE(Read, nullptr);
        EXPECT_EQ(Read->su, P);
        Read->copyOffset = -1;
        const SUnit *Holder = B->entries[5].su;
        ASSERT_TRUE(B->materializePreReads(S, 6, C));
        // In the near case the move stands between P and S, so the direct edge goes. In the far
        // case P must still write R5, and the edge stays.
        EXPECT_EQ(hasEdge(P, S), !K.Near);
        EXPECT_EQ(P->NumSuccs, K.Near ? 0u : 1u);
        EXPECT_EQ(S->NumPreds, K.Near ? 0u : 1u);
        B->commitInstructions(S, nullptr, 6, {S, nullptr}, C);
        B->finishClause(Sched->liveOutWriters);
        // The move reads the producer's temporary or the register, the
        // reader the move's temporary.
        EXPECT_EQ(Holder->getInstr()->getOperand(1).getReg(), K.Near ? unsigned(Drovane::T2) : unsigned(Drovane::R5));
        EXPECT_EQ(S->getInstr()->getOperand(1).getReg(), unsigned(Drovane::T1));
        // Once its only reader takes the value from T2, the near producer has no use for R5 and
        // writes RN instead.
        EXPECT_EQ(P->getInstr()->getOperand(0).getReg(), K.Near ? unsigned(Drovane::RN) : unsigned(Drovane::R5));
    }
}

TEST_F(DrovanePreReads, ReadSharedWithThePreviousTuple)
{
    ASSERT_TRUE(drovane_source_accepts(&desc(765), 3)) << "765's first source is exempt";
    struct Case {
        const char *Name;
        bool AddSlotNop;
        bool FmaSlotReal;
        bool UReads;
        bool Paired;
        bool Moved;
        // The register both read: the move of a clause of 32-bit slots
        // takes no 64-bit register (a widened word).
        unsigned Reg = Drovane::R5;
    };
    // The first row meets every condition for sharing a read through a move in slot 3, and each
    // later row breaks just one of them.
    const Case Cases[] = {
        {"shared", true, true, true, false, true},
        {"ADD slot taken", false, true, true, false, false},
        {"FMA slot a NOP", true, false, true, false, false},
        {"U reads another register", true, true, false, false, false},
        {"a paired unit", true, true, true, true, false},
        {"a 64-bit register", true, true, true, false, false, Drovane::D2},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.Name);
        SetUp();
        DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
        B->fillToSlot(2, nullptr);
        SUnit *U = nullptr;
        if (K.FmaSlotReal) {
            U = unit(fma(Drovane::R7, {reg(K.UReads ? K.Reg : unsigned(Drovane::R6))}));
            commitAt(U, 2, *B);
        }
        if (!K.AddSlotNop)
            commitAt(unit(add(Drovane::R8, {reg(Drovane::R6)})), 3, *B);
        B->fillToSlot(4, nullptr);
        SUnit *S = unit(fma(Drovane::R9, {reg(K.Reg)}));
        SUnit *Paired = K.Paired ? unit(add(Drovane::R10, {reg(Drovane::R11)})) : nullptr;
        // Built by hand instead of through resourcesAt, since the paired unit has to be in the
        // candidate and in Pair[1] before the resources are collected.
        DrovaneSlotCandidate C;
        C.su = S;
        C.slot = 4;
        C.pairedSU = Paired;
        DrovaneTuplePair Pair;
        B->getTuplePair(4, Pair, false, S);
        if (Paired != nullptr)
            Pair[1] = Paired;
        B->collectTupleResources(Pair, 4, C);
        ASSERT_NE(readOf(C, K.Reg), nullptr);
        // No offset is set beforehand: here commit itself must notice that U and S read the same
        // register and plan the move.
        B->commit(C, 4);
        const MachineInstr &Slot3 = *B->entries[3].su->getInstr();
        EXPECT_EQ(opcodeNumber(Slot3.getOpcode()) == 601, K.Moved);
        // Commit writes its decision back into the candidate. -1 from slot 4 is slot 3, and 0
        // means that the read stayed where it was.
        EXPECT_EQ(readOf(C, K.Reg)->copyOffset, K.Moved ? -1 : 0);
        B->finishClause(Sched->liveOutWriters);
        EXPECT_EQ(S->getInstr()->getOperand(1).getReg(), K.Moved ? unsigned(Drovane::T3) : K.Reg);
    }
}

TEST_F(DrovanePreReads, MovedReadKeepsTheProducerOfThePreviousTuple)
{
    // P forwards R5 to U; S, two tuples after P, reads R5 as well. The move
    // beside U takes the value from P as U does, and S no longer depends on
    // P.
    DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
    SUnit *P = unit(fma(Drovane::R5, {reg(Drovane::R2)}));
    SUnit *U = unit(fma(Drovane::R7, {reg(Drovane::R5)}));
    SUnit *S = unit(fma(Drovane::R9, {reg(Drovane::R5)}));
    data(P, U, Drovane::R5);
    data(P, S, Drovane::R5);
    commitAt(P, 0, *B);
    commitAt(U, 2, *B);
    ASSERT_EQ(B->entries[2].forwarded.size(), 1u);
    // S is two tuples after P and could read R5 only from the register file. The commit finds the
    // read it shares with U and puts a move into slot 3, one tuple after P, where T0 can still be
    // read.
    commitAt(S, 4, *B);
    const SUnit *Holder = B->entries[3].su;
    EXPECT_EQ(opcodeNumber(Holder->getInstr()->getOpcode()), 601u);
    EXPECT_FALSE(hasEdge(P, S));
    EXPECT_TRUE(hasEdge(P, U));
    B->finishClause(Sched->liveOutWriters);
    EXPECT_EQ(U->getInstr()->getOperand(1).getReg(), unsigned(Drovane::T0));
    EXPECT_EQ(Holder->getInstr()->getOperand(1).getReg(), unsigned(Drovane::T0));
    EXPECT_EQ(S->getInstr()->getOperand(1).getReg(), unsigned(Drovane::T3));
    // Every reader of P takes the temporary: P writes no register.
    EXPECT_EQ(P->getInstr()->getOperand(0).getReg(), unsigned(Drovane::RN));
}

TEST_F(DrovanePreReads, TiedProducerKeepsItsRegister)
{
    // P forwards R5 to its only reader U, so its register write is dead;
    // but a P whose definition is tied to its source reads and writes R5 in
    // place and keeps it.
    for (const bool Tied : {false, true}) {
        SCOPED_TRACE(Tied ? "tied" : "not tied");
        SetUp();
        DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
        llvm::MachineInstr *PI = fma(Drovane::R5, {reg(Drovane::R5)});
        if (Tied)
            PI->tieOperands(0, 1);
        SUnit *P = unit(PI);
        SUnit *U = unit(fma(Drovane::R7, {reg(Drovane::R5)}));
        data(P, U, Drovane::R5);
        commitAt(P, 0, *B);
        commitAt(U, 2, *B);
        // The tie changes nothing for the reader, which is forwarded to in both cases; it only
        // decides whether P may give up its destination.
        ASSERT_EQ(B->entries[2].forwarded.size(), 1u);
        B->finishClause(Sched->liveOutWriters);
        EXPECT_EQ(U->getInstr()->getOperand(1).getReg(), unsigned(Drovane::T0));
        EXPECT_EQ(P->getInstr()->getOperand(0).getReg(), Tied ? unsigned(Drovane::R5) : unsigned(Drovane::RN));
    }
}

TEST_F(DrovanePreReads, FmaSlotOfTheTupleReadsTheMoveToo)
{
    // X in the FMA slot of S's tuple reads R5 from the register file, as
    // S does. Once S's read moves into the NOP after P, X takes the move's
    // temporary as well, and both drop their dependence on P.
    DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
    SUnit *P = unit(fma(Drovane::R5, {reg(Drovane::R2)}));
    SUnit *X = unit(fma(Drovane::R7, {reg(Drovane::R5)}));
    SUnit *S = unit(add(Drovane::R9, {reg(Drovane::R5)}));
    data(P, X, Drovane::R5);
    data(P, S, Drovane::R5);
    commitAt(P, 2, *B);
    commitAt(X, 6, *B);
    // P in slot 2 is two tuples before X in slot 6, so X starts out reading the register file.
    EXPECT_TRUE(B->entries[6].forwarded.empty());
    DrovaneSlotCandidate C = resourcesAt(S, 7, *B);
    RegisterWrite *Read = readOf(C, Drovane::R5);
    ASSERT_NE(Read, nullptr);
    EXPECT_EQ(Read->su, P);
    // Counted from slot 7, -2 is slot 5, the odd slot of the previous tuple. The move reads P
    // through T2 and hands the value on in T1, as 5 modulo 4 is 1.
    Read->copyOffset = -2;
    ASSERT_TRUE(B->materializePreReads(S, 7, C));
    EXPECT_EQ(opcodeNumber(B->entries[5].su->getInstr()->getOpcode()), 601u);
    EXPECT_FALSE(hasEdge(P, S));
    EXPECT_FALSE(hasEdge(P, X));
    B->commitInstructions(S, nullptr, 7, {X, S}, C);
    B->finishClause(Sched->liveOutWriters);
    EXPECT_EQ(B->entries[5].su->getInstr()->getOperand(1).getReg(), unsigned(Drovane::T2));
    EXPECT_EQ(X->getInstr()->getOperand(1).getReg(), unsigned(Drovane::T1));
    EXPECT_EQ(S->getInstr()->getOperand(1).getReg(), unsigned(Drovane::T1));
    EXPECT_EQ(P->getInstr()->getOperand(0).getReg(), unsigned(Drovane::RN));
}

// Two edges join the same units, for R5 and for R6. Dropping the moved read must match on the
// register as well as on the producer, and must shorten both lists.
TEST_F(DrovanePreReads, OnlyTheMovedRegistersEdgeGoes)
{
    SUnit *P = unit(fma(Drovane::R5, {reg(Drovane::R2)}));
    SUnit *S = unit(fma(Drovane::R9, {reg(Drovane::R5)}));
    data(P, S, Drovane::R5);
    data(P, S, Drovane::R6);
    DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
    B->dropMovedDependence({B, P, Drovane::R5}, S);
    ASSERT_EQ(S->Preds.size(), 1u);
    EXPECT_EQ(S->Preds[0].getReg(), unsigned(Drovane::R6));
    EXPECT_EQ(P->Succs.size(), 1u);
    // A read without a known producer has no edge to drop, so the call must leave the R6 edge
    // alone even though the register matches.
    B->dropMovedDependence({B, nullptr, Drovane::R6}, S);
    EXPECT_EQ(S->Preds.size(), 1u);
}

TEST_F(DrovaneClauseFilling, UnitsMadeWhileScheduling)
{
    const unsigned Call = findOpcode([](unsigned, const MCInstrDesc &D) { return D.isCall(); });
    ASSERT_NE(Call, 0u);
    MachineInstr *MI = bare(Call);
    SUnit *SU = Sched->newSUnit(MI);
    EXPECT_EQ(SU->NodeNum, 0u);
    EXPECT_EQ(Sched->getSUnit(MI), SU);
    EXPECT_TRUE(SU->isCall);
    EXPECT_EQ(SU->Latency, Sched->getSchedModel()->computeInstrLatency(MI));
    EXPECT_EQ(Sched->unitFields.get(*SU).groupRole, 2u);
    EXPECT_EQ(Sched->unitFields.get(*SU).partner, nullptr);
    SUnit *Plain = Sched->newSUnit(plain(765));
    EXPECT_EQ(Plain->NodeNum, 1u);
    EXPECT_FALSE(Plain->isCall);
    EXPECT_EQ(Plain->isCommutable, Plain->getInstr()->isCommutable());
}

TEST_F(DrovaneClauseFilling, FullUnitTableFailsTheCompile)
{
    // Growing the table would move every unit the edges point to.
    std::vector<SUnit>().swap(Sched->SUnits);
    // The swap above gives up the old storage, which clear() would keep, so that the table can be
    // made to hold exactly one unit. The later capacity check confirms this, as reserve may
    // allocate more than it is asked for.
    Sched->SUnits.reserve(1);
    SUnit *First = Sched->newSUnit(plain(765));
    ASSERT_EQ(Sched->SUnits.capacity(), 1u);
    MachineInstr *Second = plain(765), *Third = plain(765);
    SUnit *Spare = Sched->newSUnit(Second);
    SUnit *Next = Sched->newSUnit(Third);
    // Two units overflow the table but only one error is reported. Each call still returns a
    // usable unit, so callers can go on without testing for null.
    ASSERT_EQ(Diagnostics.size(), 1u);
    EXPECT_NE(Diagnostics[0].find("no room left for a new scheduling unit"), std::string::npos) << Diagnostics[0];
    // The first unit has not moved, so the table was never reallocated; the extra units live
    // outside it, and its size stays at 1.
    EXPECT_EQ(&Sched->SUnits[0], First);
    EXPECT_EQ(Sched->SUnits.size(), 1u);
    // The spare units are whole units of the graph with numbers of their own.
    EXPECT_EQ(Spare->NodeNum, 1u);
    EXPECT_EQ(Next->NodeNum, 2u);
    EXPECT_EQ(Sched->getSUnit(Second), Spare);
    EXPECT_EQ(Sched->getSUnit(Third), Next);
    EXPECT_EQ(Sched->unitFields.get(*Next).groupRole, 2u);
}

// The most a region can need: every unit alone in its clause at the last
// slot, behind the clause start and fifteen NOPs, after the region's first
// clause was left empty.
TEST_F(DrovaneClauseFilling, ReservedUnitsCoverTheFullestRegion)
{
    constexpr unsigned Count = 5;
    std::vector<SUnit>().swap(Sched->SUnits);
    Sched->SUnits.reserve(drovane_sched_reserved_units(Count));
    std::vector<SUnit *> Units;
    // RN as the destination means that no unit writes a register, so no NOP tuple is added after
    // the last one and each clause ends with exactly sixteen entries.
    for (unsigned K = 0; K < Count; ++K)
        Units.push_back(unit(add(Drovane::RN, {reg(Drovane::R4)})));
    // Remembered so that the end of the test can show that the table was never reallocated, which
    // would leave edges and entries pointing at freed units.
    const SUnit *Table = Sched->SUnits.data();
    uint32_t Next = 0;
    Sched->openClause(Next, true, nullptr);
    for (SUnit *SU : Units) {
        DrovaneClauseBuilder *B = Sched->openClause(Next, false, SU);
        commitAt(SU, Next + 15, *B);
        // The end slot returned by one clause is the opening slot of the next.
        Next = B->finishClause(Sched->liveOutWriters);
        EXPECT_EQ(B->entries.size(), 16u);
    }
    EXPECT_TRUE(Diagnostics.empty()) << (Diagnostics.empty() ? "" : Diagnostics.front());
    EXPECT_EQ(Sched->SUnits.data(), Table);
    EXPECT_TRUE(Sched->spareUnits.empty());
    // Every reserved unit was needed.
    EXPECT_EQ(Sched->SUnits.size(), size_t(drovane_sched_reserved_units(Count)));
}

} // namespace
