// Register-port relief of the clause builder and its two tests: which reads
// of a tuple that reads too many registers move to copies in the tuple
// before, and into which of its slots.

#include "tests/compiler/backend/drovane/drovane_clause_fill_fixture.h"

#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"
#include "compiler/backend/drovane/passes/vexa_drovane_read_relief.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

struct DrovaneReadRelief : DrovaneClauseFill {
    // Whether source role Role of the opcode must read the register file.
    bool mustRead(unsigned Opcode, uint32_t Role) const
    {
        const DrovaneSourceInfo *Info = drovane_find_source_info(&TII->get(Opcode), Role);
        return Info != nullptr && (Info->ClassWord & 0xFF) < 8;
    }

    // A try of SU at Slot whose tuple reads the given registers (none of
    // them through SU's own sources) and gets Extra writes of the tuple
    // before.
    DrovaneSlotCandidate candidate(const SUnit *SU, uint32_t Slot, std::initializer_list<RegisterWrite> Reads,
                                   unsigned Extra = 0)
    {
        DrovaneSlotCandidate C;
        C.su = SU;
        C.slot = Slot;
        C.tupleFirstSlot = Slot & ~1u;
        C.reads.append(Reads.begin(), Reads.end());
        for (unsigned K = 0; K < Extra; ++K)
            C.prevWrites.push_back({nullptr, 0, unsigned(Drovane::R40) + K});
        C.cached |= DrovaneSlotCandidate::CachedReads | DrovaneSlotCandidate::CachedPrevWrites;
        return C;
    }
    static std::vector<int32_t> offsets(const DrovaneSlotCandidate &C)
    {
        std::vector<int32_t> Out;
        for (const RegisterWrite &R : C.reads)
            Out.push_back(R.copyOffset);
        return Out;
    }
    // Tuple 0 of the clause: two NOPs, or Real in the FMA slot and a NOP.
    void previousTuple(const SUnit *Real = nullptr)
    {
        Clause->widthClass = 0;
        Clause->fillToSlot(2, nullptr);
        if (Real != nullptr)
            place(Real, 0);
    }
    static RegisterWrite read(unsigned Reg, const SUnit *Producer = nullptr, uint32_t Slot = 0)
    {
        return {Producer, Slot, Reg};
    }
};

TEST_F(DrovaneReadRelief, NearCopyTest)
{
    SUnit *P535 = unit(plain(535));
    SUnit *P916 = unit(plain(916));
    SUnit *Other = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit Empty;
    const struct {
        const char *What;
        const SUnit *Producer;
        uint32_t F, P;
        bool Near;
    } Cases[] = {
        {"535 in the tuple before", P535, 4, 2, true},
        {"535 in the same tuple", P535, 4, 5, true},
        {"535 two tuples before", P535, 4, 1, false},
        {"535 after the slot (unsigned)", P535, 4, 6, false},
        {"916 in the tuple before", P916, 7, 5, true},
        {"916 two tuples before", P916, 8, 3, false},
        {"another opcode", Other, 4, 3, false},
        {"no producer", nullptr, 4, 3, false},
        {"a unit without instruction", &Empty, 4, 3, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        EXPECT_EQ(drovane_sched_is_near_copy(C.F, C.Producer, C.P), C.Near);
    }
}

TEST_F(DrovaneReadRelief, LeavesRegisterUnread)
{
    // The source table as it stands gives every source it lists class
    // flags of 8 or more, so no source must read the register file: an
    // opcode with entries (the 1419 message group) and one without (765)
    // leave every register of the file unread.
    ASSERT_NE(drovane_find_source_info(&desc(1419), DROVANE_ROLE_SRC0), nullptr);
    EXPECT_FALSE(mustRead(drovane_opcode(1419), DROVANE_ROLE_SRC0));
    EXPECT_EQ(drovane_find_source_info(&desc(765), DROVANE_ROLE_SRC0), nullptr);
    MachineInstr *Listed = inst(1419, {reg(Drovane::R2), reg(Drovane::R3)});
    MachineInstr *Unlisted = fma(Drovane::R1, {reg(Drovane::R2), reg(Drovane::R3)});
    const struct {
        const char *What;
        unsigned Reg, File;
        bool Unread;
    } Cases[] = {
        {"a source", Drovane::R2, 0, true},
        {"the second source", Drovane::R3, 0, true},
        {"a register nobody reads", Drovane::R63, 0, true},
        {"RN in the 32-bit file", Drovane::RN, 0, true},
        {"RN1 in the 32-bit file", Drovane::RN1, 0, true},
        {"a 64-bit register in the 32-bit file", Drovane::D5, 0, false},
        {"a temporary", Drovane::T0, 0, false},
        {"a 64-bit register", Drovane::D5, 1, true},
        {"DN", Drovane::DN, 1, true},
        {"a 32-bit register in the 64-bit file", Drovane::R3, 1, false},
        {"RN in the 64-bit file", Drovane::RN, 1, false},
        {"no such file", Drovane::R3, 2, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        EXPECT_EQ(drovane_instr_leaves_reg_unread(*Listed, C.Reg, C.File), C.Unread);
        EXPECT_EQ(drovane_instr_leaves_reg_unread(*Unlisted, C.Reg, C.File), C.Unread);
    }
}

TEST_F(DrovaneReadRelief, NeededCopiesAndFreeSlots)
{
    const struct {
        const char *What;
        unsigned Reads, Extra;
        bool RealInPrevious;
        bool Relieved;
        std::vector<int32_t> Offsets; // of the reads R10, R11, ...
    } Cases[] = {
        // Needed 2: both slots, the second slot first.
        {"five reads take both slots", 5, 0, false, true, {-1, -2, 0, 0, 0}},
        {"five reads with one slot free", 5, 0, true, false, {0, 0, 0, 0, 0}},
        // Needed max(0, 1) = 1.
        {"three reads and two extra uses", 3, 2, false, true, {-1, 0, 0}},
        {"three reads, two extra, one free slot", 3, 2, true, true, {-1, 0, 0}},
        {"four reads", 4, 0, true, true, {-1, 0, 0, 0}},
        // Nothing to move: relieved as it stands.
        {"three reads and one extra use", 3, 1, false, true, {0, 0, 0}},
        // Needed 3 while the tuple before has two slots.
        {"six reads", 6, 0, false, false, {0, 0, 0, 0, 0, 0}},
        // Needed 1 + 5 - 4 = 2: more copies than reads.
        {"one read and five extra uses", 1, 5, false, false, {0}},
    };
    for (const auto &K : Cases) {
        SCOPED_TRACE(K.What);
        SetUp();
        SUnit *Real = K.RealInPrevious ? unit(fma(Drovane::R30, {reg(Drovane::R31)})) : nullptr;
        previousTuple(Real);
        SUnit *S = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
        DrovaneSlotCandidate C = candidate(S, 2, {}, K.Extra);
        for (unsigned R = 0; R < K.Reads; ++R)
            C.reads.push_back(read(unsigned(Drovane::R10) + R));
        EXPECT_EQ(drovane_sched_relieve_tuple_reads(*Clause, C, {S, nullptr}), K.Relieved);
        EXPECT_EQ(offsets(C), K.Offsets);
    }
}

TEST_F(DrovaneReadRelief, WhereTheTupleBeforeLies)
{
    SUnit *S = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    // The clause's first tuple has none before it.
    Clause->widthClass = 0;
    DrovaneSlotCandidate C =
        candidate(S, 0, {read(Drovane::R10), read(Drovane::R11), read(Drovane::R12), read(Drovane::R13)});
    EXPECT_FALSE(drovane_sched_relieve_tuple_reads(*Clause, C, {S, nullptr}));
    // Nor has the first tuple of a clause starting at slot 4.
    DrovaneClauseBuilder Later(&Sched->clauseRegistry, 4, Sched.get());
    C = candidate(S, 4, {read(Drovane::R10), read(Drovane::R11), read(Drovane::R12), read(Drovane::R13)});
    EXPECT_FALSE(drovane_sched_relieve_tuple_reads(Later, C, {S, nullptr}));
    EXPECT_EQ(offsets(C), (std::vector<int32_t>{0, 0, 0, 0}));
    // The ADD slot of tuple 1: the copy offsets count from slot 3.
    previousTuple();
    C = candidate(S, 3, {read(Drovane::R10), read(Drovane::R11), read(Drovane::R12), read(Drovane::R13)});
    EXPECT_TRUE(drovane_sched_relieve_tuple_reads(*Clause, C, {nullptr, S}));
    EXPECT_EQ(offsets(C), (std::vector<int32_t>{-2, 0, 0, 0}));
}

TEST_F(DrovaneReadRelief, StandAloneCandidate)
{
    // The builder holds slots 0-3; a clause of its own starts at 6 at the
    // earliest.
    Clause->widthClass = 0;
    Clause->fillToSlot(3, nullptr);
    SUnit *Real = unit(fma(Drovane::R30, {reg(Drovane::R31)}));
    place(Real, 3);
    SUnit *S = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    for (uint32_t Slot : {2u, 4u, 5u, 6u, 8u}) {
        SCOPED_TRACE(Slot);
        DrovaneSlotCandidate C =
            candidate(S, Slot, {read(Drovane::R10), read(Drovane::R11), read(Drovane::R12), read(Drovane::R13)});
        C.newClause = true;
        const bool Relieved = drovane_sched_relieve_tuple_reads(*Clause, C, {S, nullptr});
        EXPECT_EQ(Relieved, Slot >= 6);
        // The builder's slots are not consulted: both slots before are free.
        EXPECT_EQ(C.reads[0].copyOffset, Relieved ? int32_t((Slot & ~1u) - 1) - int32_t(Slot) : 0);
    }
}

TEST_F(DrovaneReadRelief, CandidateOrder)
{
    SUnit *S = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    SUnit *P = unit(fma(Drovane::R20, {reg(Drovane::R21)}));
    SUnit *Q = unit(fma(Drovane::R22, {reg(Drovane::R21)}));
    SUnit *P535 = unit(plain(535));
    SUnit *P916 = unit(plain(916));
    // The reader sits at slot 6; f = 4. Two copies are wanted in each case.
    const struct {
        const char *What;
        std::vector<RegisterWrite> Reads;
        bool Relieved;
        std::vector<int32_t> Offsets;
    } Cases[] = {
        {"producers first, latest first; then by register",
         {read(Drovane::R15), read(Drovane::R12), read(Drovane::R11, P, 0), read(Drovane::R13, Q, 1),
          read(Drovane::R10)},
         true,
         {0, 0, -2, -1, 0}},
        {"without producers, the lowest registers",
         {read(Drovane::R15), read(Drovane::R12), read(Drovane::R14), read(Drovane::R11), read(Drovane::R13)},
         true,
         {0, -2, 0, -1, 0}},
        {"535 and 916 in reach are never copied",
         {read(Drovane::R15), read(Drovane::R12, P535, 3), read(Drovane::R14, P916, 5), read(Drovane::R11),
          read(Drovane::R13)},
         true,
         {0, 0, 0, -1, -2}},
        {"535 two tuples before f is copied",
         {read(Drovane::R15), read(Drovane::R12, P535, 1), read(Drovane::R14), read(Drovane::R11), read(Drovane::R13)},
         true,
         {0, -1, 0, -2, 0}},
        {"too few left once 535 and 916 are out",
         {read(Drovane::R12, P535, 4), read(Drovane::R14, P916, 2), read(Drovane::R11), read(Drovane::R15, P535, 3),
          read(Drovane::R13, P916, 3)},
         false,
         {0, 0, 0, 0, 0}},
    };
    for (const auto &K : Cases) {
        SCOPED_TRACE(K.What);
        Clause->entries.clear();
        Clause->widthClass = 0;
        Clause->fillToSlot(4, nullptr);
        Clause->fillToSlot(6, nullptr);
        DrovaneSlotCandidate C = candidate(S, 6, {});
        C.reads.append(K.Reads.begin(), K.Reads.end());
        EXPECT_EQ(drovane_sched_relieve_tuple_reads(*Clause, C, {S, nullptr}), K.Relieved);
        EXPECT_EQ(offsets(C), K.Offsets);
    }
}

TEST_F(DrovaneReadRelief, ReadsOfTheTupleBefore)
{
    // One copy is wanted; the tuple before holds Real in its FMA slot,
    // reading Count registers, and a free ADD slot. A copy of a value from
    // a producer close before costs that tuple no port.
    const struct {
        const char *What;
        unsigned Count;
        bool NearProducer;
        bool Relieved;
    } Cases[] = {
        {"two reads leave a port", 2, false, true},
        {"three reads leave none", 3, false, false},
        {"three reads, the copy forwarded", 3, true, true},
    };
    for (const auto &K : Cases) {
        SCOPED_TRACE(K.What);
        SetUp();
        const unsigned Sources[] = {Drovane::R30, Drovane::R31, Drovane::R32};
        MachineInstr *MI = K.Count == 2 ? fma(Drovane::R29, {reg(Sources[0]), reg(Sources[1])})
                                        : fma(Drovane::R29, {reg(Sources[0]), reg(Sources[1]), reg(Sources[2])});
        SUnit *Real = unit(MI);
        SUnit *Producer = unit(fma(Drovane::R11, {reg(Drovane::R12)}));
        Clause->widthClass = 0;
        Clause->fillToSlot(4, nullptr);
        place(Real, 2);
        SUnit *S = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
        DrovaneSlotCandidate C =
            candidate(S, 4, {read(Drovane::R10), read(Drovane::R13), read(Drovane::R14), read(Drovane::R15)});
        if (K.NearProducer)
            C.reads[0] = read(Drovane::R11, Producer, 1);
        EXPECT_EQ(drovane_sched_relieve_tuple_reads(*Clause, C, {S, nullptr}), K.Relieved);
        EXPECT_EQ(C.reads[0].copyOffset, K.Relieved ? -1 : 0);
    }
}

TEST_F(DrovaneReadRelief, ReadsOfTheOtherFileAreNotMoved)
{
    // A 32-bit candidate copies 32-bit registers only: D5 stays a read of
    // the tuple and the next register is copied.
    SUnit *S = unit(fma(Drovane::R1, {reg(Drovane::R2)}));
    previousTuple();
    DrovaneSlotCandidate C =
        candidate(S, 2, {read(Drovane::D5), read(Drovane::R11), read(Drovane::R12), read(Drovane::R13)});
    EXPECT_TRUE(drovane_sched_relieve_tuple_reads(*Clause, C, {S, nullptr}));
    EXPECT_EQ(offsets(C), (std::vector<int32_t>{0, -1, 0, 0}));

    C = candidate(S, 2, {read(Drovane::D5), read(Drovane::D6), read(Drovane::D7), read(Drovane::D8)});
    EXPECT_FALSE(drovane_sched_relieve_tuple_reads(*Clause, C, {S, nullptr}));
    EXPECT_EQ(offsets(C), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(DrovaneReadRelief, ReadsNoTemporaryCanFeedStay)
{
    // A copy hands its value on through a temporary: the candidate's own
    // source tied to its definition, or a pair source of a 64-bit row,
    // keeps its read, and the next read is copied.
    struct Case {
        const char *Name;
        unsigned Opcode, Def, Source, Others[3];
        bool Tied;
        std::vector<int32_t> Offsets;
    };
    const Case Cases[] = {
        {"tied word source",
         765,
         Drovane::R11,
         Drovane::R11,
         {Drovane::R12, Drovane::R13, Drovane::R14},
         true,
         {0, -1, 0, 0}},
        {"pair source", 693, Drovane::D1, Drovane::D5, {Drovane::D7, Drovane::D8, Drovane::D9}, false, {0, -1, 0, 0}},
        {"word source",
         765,
         Drovane::R1,
         Drovane::R11,
         {Drovane::R12, Drovane::R13, Drovane::R14},
         false,
         {-1, 0, 0, 0}},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.Name);
        SetUp();
        MachineInstr *MI = make(K.Opcode, {K.Def}, {reg(K.Source), reg(K.Others[2])});
        vexa_mi::setAltOpcode(*MI, -1);
        if (K.Tied)
            MI->tieOperands(0, 1);
        SUnit *S = unit(MI);
        previousTuple();
        DrovaneSlotCandidate C =
            candidate(S, 2, {read(K.Source), read(K.Others[0]), read(K.Others[1]), read(K.Others[2])});
        EXPECT_TRUE(drovane_sched_relieve_tuple_reads(*Clause, C, {S, nullptr}));
        EXPECT_EQ(offsets(C), K.Offsets);
    }
}

TEST_F(DrovaneReadRelief, PlacementTakesTheRelievedSlot)
{
    // A reads R2 and R3 in the FMA slot of tuple 1, B adds R4 and R5 in
    // its ADD slot: four reads. Tuple 0 is two NOPs, so one read moves to
    // a copy there and B joins A's tuple.
    Clause.reset();
    DrovaneClauseBuilder *B = Sched->openClause(0, true, nullptr);
    B->widthClass = 0;
    B->fillToSlot(2, nullptr);
    SUnit *A = unit(fma(Drovane::R1, {reg(Drovane::R2), reg(Drovane::R3)}));
    SUnit *X = unit(add(Drovane::R9, {reg(Drovane::R4), reg(Drovane::R5)}));
    for (SUnit *SU : {A, X}) {
        DrovaneSlotCandidate C;
        C.su = SU;
        C.slot = uint32_t(B->entries.size());
        ASSERT_TRUE(Sched->readyQueue.findSlot(C, *B));
        ASSERT_FALSE(C.newClause);
        EXPECT_EQ(C.slot, SU == A ? 2u : 3u);
        B->fillToSlot(C.slot, SU);
        B->commit(C, C.slot);
        SU->isScheduled = true;
    }
    B->finishClause(Sched->liveOutWriters);
    EXPECT_TRUE(Diagnostics.empty());
    // Two writes in tuple 1: a NOP tuple follows it.
    ASSERT_GE(B->entries.size(), 4u);

    // One NOP of tuple 0 became a move of one of the four registers, and
    // tuple 1 reads at most three registers from the file.
    unsigned Moves = 0, Moved = 0;
    for (unsigned K = 0; K < 2; ++K) {
        const MachineInstr &MI = *B->entries[K].su->getInstr();
        if (isNop(MI))
            continue;
        ++Moves;
        const unsigned Opcode = opcodeNumber(MI.getOpcode());
        EXPECT_TRUE(Opcode == 601 || Opcode == 602 || Opcode == 979 || Opcode == 980) << Opcode;
        Moved = MI.getOperand(1).getReg();
    }
    EXPECT_EQ(Moves, 1u);
    EXPECT_TRUE(Moved == Drovane::R2 || Moved == Drovane::R3 || Moved == Drovane::R4 || Moved == Drovane::R5);
    std::set<unsigned> Reads;
    for (unsigned K = 2; K < 4; ++K)
        for (const MachineOperand &MO : B->entries[K].su->getInstr()->operands())
            if (MO.isReg() && MO.isUse() && !MO.isImplicit() && !isDiscardOrTemporary(MO.getReg()))
                Reads.insert(MO.getReg());
    EXPECT_LE(Reads.size(), 3u);
    EXPECT_EQ(Reads.count(Moved), 0u);
}

} // namespace
