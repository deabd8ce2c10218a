// The register ports of a tuple: the results written to the register file,
// the sources read from it and the reads a temporary serves.

#include "tests/compiler/backend/drovane/drovane_postra_fixture.h"

#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <vector>

using namespace llvm;

namespace {

// Sets up a producer and a reader, links them with a data edge and places them in the clause, then
// checks whether the value travels through the register file or through a temporary. Slots come in
// pairs, even for the FMA and odd for the ADD slot, so slot & ~1 is the first slot of a tuple.
// writes() asks which results of a pair must be stored, reads() which sources are fetched and
// which a temporary serves. Both sides have to agree: a value read from the register file must
// also have been written there.
struct DrovaneTuplePorts : DrovanePostRAFixture {
    // First-slot R1 = R2, R3 and second-slot instructions reading Sources.
    MachineInstr *producer(unsigned Def = Drovane::R1)
    {
        MachineInstr *MI = make(765, {Def}, {imm(5), imm(6)});
        vexa_mi::setAltOpcode(*MI, -1);
        return MI;
    }
    MachineInstr *reader(std::initializer_list<MachineOperand> Sources, unsigned Def = Drovane::R9)
    {
        return make(671, {Def}, Sources);
    }

    // Next is the pair meant for the following tuple. It lets a reader that has no placement yet
    // count as close enough to be forwarded to.
    DrovaneRegisterList writes(const SUnit *A, const SUnit *B, uint32_t Slot, const DrovaneTuplePair *Next = nullptr)
    {
        DrovaneRegisterList Out;
        Clause->collectRegisterWrites({A, B}, Slot, Out, Next);
        return Out;
    }
    DrovaneSlotCandidate reads(const SUnit *A, const SUnit *B, uint32_t Slot, bool NewClause = false)
    {
        DrovaneSlotCandidate C;
        // collectRegisterReads() is given no slot, so the tuple's first slot has to be in the
        // candidate before the call. For slot 3 this is 2.
        C.tupleFirstSlot = Slot & ~1u;
        Clause->collectRegisterReads({A, B}, C, NewClause);
        return C;
    }
    // Keeps the registers in list order and drops unit and slot, for tests that care only about
    // which registers appear.
    static std::vector<unsigned> regs(const DrovaneRegisterList &L)
    {
        std::vector<unsigned> Out;
        for (const RegisterWrite &W : L)
            Out.push_back(W.reg);
        return Out;
    }
};

TEST_F(DrovaneTuplePorts, AddSlotReaderOfTheSameTuple)
{
    SUnit *A = unit(producer());
    SUnit *B = unit(reader({reg(Drovane::R1)}));
    data(A, B, Drovane::R1);
    // Only A is placed. B is known to the clause through the pair alone, which is why its write is
    // reported at slot 1, the ADD slot of the tuple at 0.
    place(A, 0);
    // A's result reaches only B in its own tuple: no write. B's own result
    // has no reader: it is written.
    DrovaneRegisterList W = writes(A, B, 0);
    ASSERT_EQ(W.size(), 1u);
    EXPECT_EQ(W[0].su, B);
    EXPECT_EQ(W[0].slot, 1u);
    EXPECT_EQ(W[0].reg, unsigned(Drovane::R9));
    DrovaneSlotCandidate C = reads(A, B, 0);
    EXPECT_TRUE(C.reads.empty());
    ASSERT_EQ(C.temporaries.size(), 1u);
    EXPECT_EQ(C.temporaries[0].su, A);
    EXPECT_EQ(C.temporaries[0].reg, unsigned(Drovane::R1));
}

TEST_F(DrovaneTuplePorts, ReaderByDistance)
{
    struct Case {
        int32_t ReaderSlot;
        bool Write;
        bool Read;
    };
    // One tuple on the value is forwarded; two tuples on it goes through the
    // register file.
    for (const Case &C : {Case{3, false, false}, Case{4, true, true}, Case{5, true, true}}) {
        // The fixture is rebuilt for each case, so no placement or edge carries over. The test
        // framework also calls SetUp() before the body and TearDown() after it, so both must bear
        // being called repeatedly.
        SetUp();
        SUnit *A = unit(producer());
        SUnit *B = unit(reader({reg(Drovane::R1)}));
        data(A, B, Drovane::R1);
        place(A, 0);
        place(B, C.ReaderSlot);
        B->isScheduled = true;
        // No next pair is passed, so the placement of B has to tell its distance from A. Slot 3
        // lies in tuple 1, one after A's, while slots 4 and 5 both lie in tuple 2.
        DrovaneRegisterList W = writes(A, nullptr, 0);
        EXPECT_EQ(W.size(), C.Write ? 1u : 0u) << C.ReaderSlot;
        DrovaneSlotCandidate R = reads(nullptr, B, uint32_t(C.ReaderSlot));
        EXPECT_EQ(R.reads.size(), C.Read ? 1u : 0u) << C.ReaderSlot;
        // The source appears in exactly one of the two lists, never in both and never in neither.
        EXPECT_EQ(R.temporaries.size(), C.Read ? 0u : 1u) << C.ReaderSlot;
        if (C.Read) {
            EXPECT_EQ(R.reads[0].su, A);
            EXPECT_EQ(R.reads[0].slot, 0u);
        }
        TearDown();
    }
}

TEST_F(DrovaneTuplePorts, WritesByReader)
{
    // Each case changes what is known about the only reader of R1. The write can be dropped only
    // if that reader takes the value explicitly, itself or through its partner, in the next tuple,
    // and the writer is not live-out.
    struct Case {
        const char *What;
        bool LiveOut, ReaderInNext, ReaderElsewhere, Overlap, NoReader;
        // How the reader reads the value: explicitly, through an implicit
        // operand, only in its partner's instruction (explicitly or
        // implicitly), or it takes no tuple slot.
        enum { Explicit, Implicit, PartnerExplicit, PartnerImplicit, NotInTuple } How;
        bool Write;
    };
    const Case Cases[] = {
        {"unscheduled reader in the next tuple", false, true, false, false, false, Case::Explicit, false},
        {"unscheduled reader elsewhere", false, false, false, false, false, Case::Explicit, true},
        {"live-out writer", true, true, false, false, false, Case::Explicit, true},
        {"reader placed in another clause", false, false, true, false, false, Case::Explicit, true},
        {"reader of an overlapping register", false, false, false, true, false, Case::Explicit, true},
        {"no reader", false, false, false, false, true, Case::Explicit, true},
        {"implicit read in the next tuple", false, true, false, false, false, Case::Implicit, true},
        {"partner reads it in the next tuple", false, true, false, false, false, Case::PartnerExplicit, false},
        {"partner reads it implicitly", false, true, false, false, false, Case::PartnerImplicit, true},
        {"only a reader outside the tuples", false, true, false, false, false, Case::NotInTuple, true},
    };
    // The overlap case puts D0 on the edge in place of R1. This checks that the two really
    // overlap, as the case would otherwise test an unrelated register.
    ASSERT_TRUE(TRI->regsOverlap(Drovane::D0, Drovane::R1));
    for (const Case &C : Cases) {
        SetUp();
        MachineInstr *P = producer();
        SUnit *A = unit(P);
        // An implicit use is no source slot that could name a temporary, so such a reader needs
        // the value in the register file.
        const MachineOperand Implicit = MachineOperand::CreateReg(Drovane::R1, false, true);
        // R7 fills the explicit source where the reader itself must not name R1 there. The bare
        // instruction stands for a reader that takes no tuple slot.
        MachineInstr *ReaderMI = C.How == Case::Explicit     ? reader({reg(Drovane::R1)})
                                 : C.How == Case::NotInTuple ? bare(342, {0})
                                                             : reader({reg(Drovane::R7)});
        if (C.How == Case::Implicit)
            ReaderMI->addOperand(*MF, Implicit);
        SUnit *B = unit(ReaderMI);
        if (C.How == Case::PartnerExplicit || C.How == Case::PartnerImplicit) {
            MachineInstr *PartnerMI = reader({reg(C.How == Case::PartnerExplicit ? Drovane::R1 : Drovane::R7)});
            if (C.How == Case::PartnerImplicit)
                PartnerMI->addOperand(*MF, Implicit);
            // The data edge still ends at B even when only the partner names R1, so the partner's
            // operands have to be reached through B's unit fields.
            Sched->unitFields.at(*B).partner = unit(PartnerMI);
        }
        if (!C.NoReader)
            data(A, B, C.Overlap ? unsigned(Drovane::D0) : unsigned(Drovane::R1));
        // A live-out value is needed after the block, so it is written although the next tuple
        // could take it by forwarding.
        if (C.LiveOut)
            Sched->liveOutWriters.insert(P);
        DrovaneClauseBuilder Other(&Sched->clauseRegistry, 16, Sched.get());
        if (C.ReaderElsewhere) {
            // The placement is entered by hand because place() always uses the fixture's own
            // clause.
            Sched->clauseRegistry.placements[B] = {&Other, 17};
            B->isScheduled = true;
        }
        const DrovaneTuplePair Next = {nullptr, B};
        // B is offered as the next tuple only in the cases that ask for it. Otherwise the
        // unscheduled reader might end up anywhere, and the result must be written.
        DrovaneRegisterList W = writes(A, nullptr, 0, C.ReaderInNext ? &Next : nullptr);
        EXPECT_EQ(W.size(), C.Write ? 1u : 0u) << C.What;
        TearDown();
    }
}

TEST_F(DrovaneTuplePorts, SelfMoves)
{
    struct Case {
        unsigned Dest, Source;
        int64_t Trailing;
        size_t Writes;
    };
    // A move of R1 to itself is dropped only with a trailing value of 1. With 0 it is written, as
    // is a move from another register. DN is never written here, even with a different source and
    // a trailing 0.
    const Case Cases[] = {
        {Drovane::R1, Drovane::R1, 1, 0},
        {Drovane::R1, Drovane::R1, 0, 1},
        {Drovane::R1, Drovane::R2, 1, 1},
        {Drovane::DN, Drovane::R2, 0, 0},
    };
    for (const Case &C : Cases) {
        SetUp();
        SUnit *M = unit(make(979, {C.Dest}, {reg(C.Source)}, C.Trailing));
        EXPECT_EQ(writes(M, nullptr, 0).size(), C.Writes) << C.Dest << " " << C.Source << " " << C.Trailing;
        TearDown();
    }
}

TEST_F(DrovaneTuplePorts, ReadsFromOutsideAndRepeatedSources)
{
    SUnit *Outside = unit(producer(Drovane::R1));
    SUnit *B = unit(reader({reg(Drovane::R1), reg(Drovane::R1)}));
    data(Outside, B, Drovane::R1);
    // Two sources of one register from one producer are one read, from no
    // in-clause producer.
    DrovaneSlotCandidate C = reads(nullptr, B, 1);
    ASSERT_EQ(C.reads.size(), 1u);
    EXPECT_EQ(C.reads[0].su, nullptr);
    EXPECT_EQ(C.reads[0].reg, unsigned(Drovane::R1));
    // A register without a producer in the graph is read too; discard
    // registers are not.
    SUnit *D = unit(reader({reg(Drovane::R7), reg(Drovane::RN), reg(Drovane::R7)}));
    EXPECT_EQ(regs(reads(nullptr, D, 1).reads), std::vector<unsigned>{unsigned(Drovane::R7)});
    // The producer opened this clause while the candidate opens a new one.
    place(Outside, 0);
    // Outside sits at slot 0 and B is tried at slot 1, but these now belong to different clauses.
    // The value is therefore a register read, and the entry names its producer.
    C = reads(nullptr, B, 1, true);
    ASSERT_EQ(C.reads.size(), 1u);
    EXPECT_EQ(C.reads[0].su, Outside);
}

TEST_F(DrovaneTuplePorts, ReadsOfProducersInAndOutOfTheClause)
{
    struct Case {
        const char *What;
        unsigned ProducerDef; // the edge carries R1
        bool OtherClause;
        int32_t ProducerSlot, ReaderSlot;
        bool Temporary;    // else a read
        bool FromProducer; // the entry names the producer
        uint32_t EntrySlot;
    };
    // A temporary is used only one tuple on, in the same clause, and when the edge's register is
    // the producer's first destination. Failing either of the last two, the read names no
    // producer, though the one from another clause keeps its slot 17.
    const Case Cases[] = {
        {"next tuple", Drovane::R1, false, 0, 3, true, true, 0},
        {"two tuples on", Drovane::R1, false, 0, 5, false, true, 0},
        {"not the first destination", Drovane::R5, false, 0, 3, false, false, 0},
        {"another clause", Drovane::R1, true, 17, 3, false, false, 17},
    };
    for (const Case &C : Cases) {
        SetUp();
        SUnit *A = unit(producer(C.ProducerDef));
        SUnit *B = unit(reader({reg(Drovane::R1)}));
        data(A, B, Drovane::R1);
        DrovaneClauseBuilder Other(&Sched->clauseRegistry, 16, Sched.get());
        if (C.OtherClause)
            Sched->clauseRegistry.placements[A] = {&Other, C.ProducerSlot};
        else
            place(A, C.ProducerSlot);
        DrovaneSlotCandidate R = reads(nullptr, B, uint32_t(C.ReaderSlot));
        const DrovaneRegisterList &Hit = C.Temporary ? R.temporaries : R.reads;
        // The list not expected must be empty, so a value reported both as a read and as a
        // temporary fails here.
        EXPECT_EQ((C.Temporary ? R.reads : R.temporaries).size(), 0u) << C.What;
        ASSERT_EQ(Hit.size(), 1u) << C.What;
        EXPECT_EQ(Hit[0].su, C.FromProducer ? A : nullptr) << C.What;
        EXPECT_EQ(Hit[0].slot, C.EntrySlot) << C.What;
        EXPECT_EQ(Hit[0].reg, unsigned(Drovane::R1)) << C.What;
        TearDown();
    }
    // A placed reader whose source is marked forwarded reads nothing for it.
    SetUp();
    SUnit *B = unit(reader({reg(Drovane::R1), reg(Drovane::R2)}));
    place(B, 3);
    B->isScheduled = true;
    // The mark covers the R1 source. Neither source has a producer in the graph, so without it R1
    // would be listed next to R2.
    Clause->entries[3].forwarded.push_back({0, 3});
    EXPECT_EQ(regs(reads(nullptr, B, 3).reads), std::vector<unsigned>{unsigned(Drovane::R2)});
}

TEST_F(DrovaneTuplePorts, HalfOfAWideRegisterReadByItsIndex)
{
    // A source naming a half of a wide register through its sub-register
    // index reads the word its producer wrote: the next tuple takes that
    // word through the temporary, not the whole pair from the register file.
    struct Case {
        const char *What;
        unsigned Half;     // the sub-register index read of D1
        unsigned Produced; // the word the producer writes
    };
    const Case Cases[] = {
        {"low half", Drovane::subreg_0, Drovane::R2},
        {"high half", Drovane::subreg_1, Drovane::R3},
    };
    for (const Case &C : Cases) {
        SetUp();
        SUnit *A = unit(producer(C.Produced));
        // The last argument is the sub-register index; the flags before it are all off. The
        // operand names D1, yet only the word chosen by the index is read.
        SUnit *B =
            unit(reader({MachineOperand::CreateReg(Drovane::D1, false, false, false, false, false, false, C.Half)}));
        // The edge carries the single word R2 or R3 and not D1, so it matches the source only once
        // the index has been resolved.
        data(A, B, C.Produced);
        place(A, 0);
        DrovaneSlotCandidate R = reads(nullptr, B, 3);
        EXPECT_TRUE(R.reads.empty()) << C.What;
        EXPECT_EQ(regs(R.temporaries), std::vector<unsigned>{C.Produced}) << C.What;
        EXPECT_EQ(drovane_source_read_register(B->getInstr()->getOperand(1)), C.Produced) << C.What;
        TearDown();
    }
}

TEST_F(DrovaneTuplePorts, TupleResources)
{
    struct Case {
        const char *What;
        int32_t ProducerSlot;
        bool ReaderIsCandidate;
        uint32_t Slot;
        size_t PrevWrites;
        bool PrevCached;
    };
    // With the producer at slot 2 and the candidate at 5, tuple 1 is the previous one and its
    // write is settled now: dropped if the candidate reads R1, kept if it does not. At slot 1 the
    // candidate shares tuple 0 with the producer, so there is nothing to settle.
    const Case Cases[] = {
        // The previous tuple's result is read by the candidate one tuple on.
        {"reader one tuple on", 2, true, 5, 0, true},
        // Nobody in this tuple reads it: it goes to the register file.
        {"no reader in this tuple", 2, false, 5, 1, true},
        // The clause's first tuple has no previous one.
        {"first tuple", 0, false, 1, 0, false},
    };
    for (const Case &C : Cases) {
        SetUp();
        SUnit *A = unit(producer());
        SUnit *B = unit(reader({reg(Drovane::R1)}));
        SUnit *Other = unit(reader({reg(Drovane::R7), imm(7)}));
        data(A, B, Drovane::R1);
        place(A, C.ProducerSlot);
        A->isScheduled = true;
        SUnit *Candidate = C.ReaderIsCandidate ? B : Other;
        DrovaneSlotCandidate R;
        Clause->collectTupleResources({nullptr, Candidate}, C.Slot, R);
        // Here the call derives the tuple's first slot itself, so slot 5 gives 4.
        EXPECT_EQ(R.tupleFirstSlot, C.Slot & ~1u) << C.What;
        EXPECT_EQ(R.prevWrites.size(), C.PrevWrites) << C.What;
        if (C.PrevWrites != 0) {
            EXPECT_EQ(R.prevWrites[0].su, A);
            EXPECT_EQ(R.prevWrites[0].slot, uint32_t(C.ProducerSlot));
            EXPECT_EQ(R.prevWrites[0].reg, unsigned(Drovane::R1));
        }
        // An empty list alone is ambiguous. The bit tells a previous tuple that writes nothing, as
        // in the first case, from having no previous tuple at all, as in the last.
        EXPECT_EQ((R.cached & DrovaneSlotCandidate::CachedPrevWrites) != 0, C.PrevCached) << C.What;
        // The candidate's own result has no reader: it is written.
        ASSERT_EQ(R.writes.size(), 1u) << C.What;
        EXPECT_EQ(R.writes[0].su, Candidate);
        EXPECT_EQ(R.writes[0].slot, C.Slot);
        if (C.ReaderIsCandidate) {
            EXPECT_TRUE(R.reads.empty());
            EXPECT_EQ(regs(R.temporaries), std::vector<unsigned>{unsigned(Drovane::R1)});
        } else {
            EXPECT_EQ(regs(R.reads), std::vector<unsigned>{unsigned(Drovane::R7)});
        }
        // Other embeds the immediate 7, whereas B has only its register source.
        EXPECT_EQ(R.constants.size(), C.ReaderIsCandidate ? 0u : 1u) << C.What;
        const uint8_t Always = DrovaneSlotCandidate::CachedConstants | DrovaneSlotCandidate::CachedReads |
                               DrovaneSlotCandidate::CachedWrites;
        EXPECT_EQ(R.cached & Always, Always) << C.What;
        TearDown();
    }
}

TEST_F(DrovaneTuplePorts, TemporaryReads)
{
    // The entry at slot 2 forwards through T4 (trailing value 5).
    SUnit *A = unit(make(765, {Drovane::R1}, {imm(5), imm(6)}, 5));
    place(A, 2);
    SUnit *B = unit(reader({reg(Drovane::T4)}));
    // There is no data edge between A and B. The producer of T4 is found through the clause's
    // entries, not through the graph.
    DrovaneSlotCandidate C = reads(nullptr, B, 3);
    ASSERT_EQ(C.temporaries.size(), 1u);
    EXPECT_EQ(C.temporaries[0].su, A);
    EXPECT_EQ(C.temporaries[0].slot, 2u);
    EXPECT_EQ(C.temporaries[0].reg, unsigned(Drovane::T4));
    EXPECT_TRUE(C.reads.empty());
    // The register and the number must both match the entry: T4 with 4 does, while changing either
    // one, to 5 or to T5, does not.
    EXPECT_TRUE(Clause->producesTemporary(Drovane::T4, 4, Clause->entries[2]));
    EXPECT_FALSE(Clause->producesTemporary(Drovane::T4, 5, Clause->entries[2]));
    EXPECT_FALSE(Clause->producesTemporary(Drovane::T5, 4, Clause->entries[2]));
}

TEST_F(DrovaneTuplePorts, AddRegisterWrite)
{
    SUnit *A = unit(producer());
    SUnit *B = unit(producer());
    // A different object with A's node number. It must be taken for A, which shows that units are
    // compared by number and not by address.
    SUnit Twin(static_cast<MachineInstr *>(nullptr), A->NodeNum);
    DrovaneRegisterList L;
    struct Case {
        RegisterWrite Entry;
        bool Added;
    };
    // The list grows from case to case, so the order matters. Unit and register form the key and
    // the slot is ignored: {A, 2, 5} repeats {A, 0, 5}. Entries without a unit match only one
    // another, so the first null entry is added and the second is not. That leaves four: A with 5,
    // B with 5, A with 6 and null with 5.
    const Case Cases[] = {
        {{A, 0, 5}, true}, {{A, 2, 5}, false},      {{&Twin, 0, 5}, false},   {{B, 0, 5}, true},
        {{A, 0, 6}, true}, {{nullptr, 0, 5}, true}, {{nullptr, 3, 5}, false},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_add_register_write(L, C.Entry).second, C.Added) << L.size();
    EXPECT_EQ(L.size(), 4u);
    int32_t Slot = -1;
    // A unit that was never placed yields a null builder. After place() the same lookup returns
    // the clause and stores the slot.
    EXPECT_EQ(drovane_lookup_placement(Sched->clauseRegistry.placements, A, &Slot), nullptr);
    place(A, 3);
    EXPECT_EQ(drovane_lookup_placement(Sched->clauseRegistry.placements, A, &Slot), Clause.get());
    EXPECT_EQ(Slot, 3);
}

} // namespace
