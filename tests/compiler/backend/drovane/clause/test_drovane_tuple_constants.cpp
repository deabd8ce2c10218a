// The constants of a tuple during placement: collection, the quick count,
// the trial packing, and the exponent form of the power-of-two pseudos.

#include "tests/compiler/backend/drovane/drovane_postra_fixture.h"

#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/sched/vexa_drovane_pseudo_expansion.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/IR/Constants.h>

using namespace llvm;

namespace {

// Builds small instructions, wraps them in scheduling units and hands them over as a pair {A, B},
// where A takes the FMA slot, B the ADD slot and null leaves a slot empty. collect() exercises the
// gathering of distinct constants alone, while fit() runs the whole check against the shared
// clause. A test sets the clause's width class and the words already used, then looks at the
// candidate: constants holds what was gathered, and a non-null layout shows that a trial packing
// was made. Units must exist before initNodes() for their constants to come from the node
// information.
struct DrovaneTupleConstants : DrovanePostRAFixture {
    MachineOperand fp(float V)
    {
        return MachineOperand::CreateFPImm(cast<ConstantFP>(ConstantFP::get(Type::getFloatTy(Ctx), V)));
    }

    MachineInstr *first(std::initializer_list<MachineOperand> Sources)
    {
        MachineInstr *MI = make(765, {Drovane::R1}, Sources);
        vexa_mi::setAltOpcode(*MI, -1);
        return MI;
    }
    MachineInstr *second(std::initializer_list<MachineOperand> Sources) { return make(671, {Drovane::R2}, Sources); }

    DrovaneTupleConstantList collect(const SUnit *A, const SUnit *B)
    {
        DrovaneTupleConstantList L;
        drovane_collect_tuple_constants(L, {A, B}, Sched->readyQueue);
        return L;
    }
    std::unique_ptr<DrovaneClauseConstants> Account;
    DrovaneSlotCandidate fit(const SUnit *A, const SUnit *B, uint32_t Off, bool Reserve = false)
    {
        // The account is created by the first fit() of a test and reused by later ones. The clause
        // is given only a raw pointer, so the fixture keeps the ownership.
        if (!Account)
            Account = std::make_unique<DrovaneClauseConstants>(MF->getTarget().getTargetTriple());
        Clause->constants = Account.get();
        DrovaneSlotCandidate C;
        // With both units given, the candidate names the FMA one. A test that needs the ADD unit
        // as the candidate has to call fitTupleConstants() itself.
        C.su = A != nullptr ? A : B;
        C.slot = Off;
        Clause->fitTupleConstants({A, B}, Off, C, Reserve);
        return C;
    }
};

TEST_F(DrovaneTupleConstants, ZerosEmbedNothing)
{
    SUnit *OnlyZero = unit(second({imm(0), reg(Drovane::R3)}));
    SUnit *FirstZeros = unit(first({imm(0), fp(0.0f)}));
    SUnit *FirstMixed = unit(first({fp(0.0f), imm(7)}));
    // Negative zero has its sign bit set (0x80000000), so unlike 0.0 it is not all zero bits and
    // has to be embedded.
    SUnit *FirstNegZero = unit(first({fp(-0.0f), reg(Drovane::R3)}));
    Sched->readyQueue.initNodes(Sched->SUnits);
    // The node information does record the zero. The empty list expected next therefore shows that
    // the tuple collection drops it, not that it was never seen.
    ASSERT_FALSE(Sched->readyQueue.nodeInfo[OnlyZero->NodeNum].constants.empty());
    EXPECT_TRUE(collect(nullptr, OnlyZero).empty());
    EXPECT_TRUE(collect(FirstZeros, nullptr).empty());
    DrovaneTupleConstantList L = collect(FirstMixed, nullptr);
    ASSERT_EQ(L.size(), 1u);
    EXPECT_EQ(L[0].value, 7u);
    EXPECT_EQ(collect(FirstNegZero, nullptr).size(), 1u);
    // The same constant in both slots counts once; a zero move adds none.
    SUnit *Seven = unit(second({imm(7), imm(8)}));
    SUnit *ZeroMove = unit(make(601, {Drovane::R4}, {imm(0)}));
    Sched->readyQueue.initNodes(Sched->SUnits);
    // FirstMixed brings 7 and Seven brings 7 and 8, so the union is {7, 8}.
    EXPECT_EQ(collect(FirstMixed, Seven).size(), 2u);
    EXPECT_EQ(collect(FirstMixed, ZeroMove).size(), 1u);
    // Units beyond the node information are collected directly.
    SUnit *Late = unit(second({imm(9), imm(9)}));
    EXPECT_EQ(collect(nullptr, Late).size(), 1u);
}

TEST_F(DrovaneTupleConstants, QuickCountInThirtyTwoBitClauses)
{
    SUnit *Two = unit(second({imm(5), imm(6)}));
    SUnit *Three = unit(second({imm(5), imm(6)}));
    SUnit *Extra = unit(first({imm(9), reg(Drovane::R3)}));
    Sched->readyQueue.initNodes(Sched->SUnits);
    Clause->widthClass = 0;
    Clause->constantWords = 1;
    // Two constants take one word: 1 + 1 fits a clause of two tuples.
    DrovaneSlotCandidate C = fit(nullptr, Two, 2);
    // The candidate receives its constants and the cached bit even when the count alone settles
    // the matter and no layout is built.
    EXPECT_EQ(C.constants.size(), 2u);
    EXPECT_EQ(C.layout, nullptr);
    EXPECT_TRUE(C.cached & DrovaneSlotCandidate::CachedConstants);
    // Counted as two words it would not fit: with the reserve it is tried.
    EXPECT_NE(fit(nullptr, Two, 2, true).layout, nullptr);
    // A third constant leaves the tuple without a layout.
    C = fit(Extra, Three, 2);
    // 9 from the FMA slot joins 5 and 6. The layout is null here as it is for the pair that fits
    // by count, so a null layout alone does not tell the two outcomes apart.
    EXPECT_EQ(C.constants.size(), 3u);
    EXPECT_EQ(C.layout, nullptr);
}

TEST_F(DrovaneTupleConstants, EightTupleClause)
{
    SUnit *One = unit(second({imm(5), reg(Drovane::R3)}));
    Sched->readyQueue.initNodes(Sched->SUnits);
    Clause->widthClass = 1;
    struct Case {
        uint32_t Words;
        bool Trial;
    };
    // Capacity 5 at eight tuples: the sixth word needs a trial; the fifth
    // fits while fewer than five constants are symbolic.
    for (const Case &K : {Case{5, true}, Case{4, false}, Case{3, false}}) {
        Clause->constantWords = K.Words;
        // Slot 14 is the first slot of the eighth tuple (14 / 2 + 1 = 8). One constant takes one
        // word, so 5 + 1 exceeds the capacity of 5, while 4 + 1 and 3 + 1 do not.
        DrovaneSlotCandidate C = fit(nullptr, One, 14);
        EXPECT_EQ(C.layout != nullptr, K.Trial) << K.Words;
        if (C.layout) {
            EXPECT_EQ(drovane_usage_words(C.layout->usage()), 1u);
        }
    }
    Clause->constantWords = 4;
    // The words are again 4 + 1, which passed without a trial above. Only the symbolic count
    // differs, so it alone brings the trial about.
    Clause->symbolicConstants = 5;
    EXPECT_NE(fit(nullptr, One, 14).layout, nullptr);
    // Capacity does not grow steadily with the argument: 7 gives 6 but 11 gives only 5. One value
    // cannot be derived from its neighbour.
    EXPECT_EQ(drovane_clause_constant_capacity(7), 6u);
    EXPECT_EQ(drovane_clause_constant_capacity(3), 3u);
    EXPECT_EQ(drovane_clause_constant_capacity(11), 5u);
}

TEST_F(DrovaneTupleConstants, PenultimateTupleWithRepeatedConstants)
{
    // A penultimate-tuple opcode that reads an immediate source as a
    // constant: its last source, in the descriptor's layout (R3 before it).
    auto Build = [&](unsigned N, int64_t Value) {
        MachineInstrBuilder B = BuildMI(*MBB, MBB->end(), DebugLoc(), desc(N));
        for (unsigned K = 0; K < desc(N).getNumDefs(); ++K)
            B.addReg(Drovane::R1, RegState::Define);
        // Each source occupies two operands, itself and an immediate after it. The division drops
        // the odd trailing operand, which is added last: with one result and six operands, (6 - 1)
        // / 2 = 2 sources and one operand left over.
        const unsigned Sources = (desc(N).getNumOperands() - desc(N).getNumDefs()) / 2;
        // Written as K + 1 < Sources because Sources - 1 would wrap around for an opcode without
        // sources.
        for (unsigned K = 0; K + 1 < Sources; ++K)
            B.addReg(Drovane::R3).addImm(0);
        if (Sources > 0)
            B.addImm(Value).addImm(0);
        B.addImm(0);
        return &drovane_mi_init_unit_class(*B, MF->getSubtarget());
    };
    unsigned Penultimate = 0;
    // The opcode is searched for rather than fixed. The loop ends at the first one whose last
    // source, the immediate 5, is collected as exactly one constant.
    for (unsigned N = 354; N <= 1964 && Penultimate == 0; ++N) {
        if (!drovane_needs_penultimate_tuple(drovane_opcode(N)) || drovane_flags_unit_class(desc(N).TSFlags) == 0)
            continue;
        MachineInstr *Probe = Build(N, 5);
        DrovaneTupleConstantList L;
        drovane_collect_constant_operands(*Probe, DROVANE_UNIT_SECOND, false, L);
        if (L.size() == 1)
            Penultimate = N;
        // Each probe is removed again, the matching one too, so that the block holds only the
        // instructions built for the units.
        Probe->eraseFromParent();
    }
    ASSERT_NE(Penultimate, 0u);
    SUnit *Pen = unit(Build(Penultimate, 5));
    SUnit *Same = unit(Build(Penultimate, 5));
    SUnit *Other = unit(Build(Penultimate, 6));
    MachineInstr *P = Pen->getInstr();
    Sched->readyQueue.initNodes(Sched->SUnits);
    // The width class comes from the opcode that was found, since the search does not fix it in
    // advance.
    Clause->widthClass = drovane_flags_width_class(P->getDesc().TSFlags);
    // The follower carries the same 5 as Pen, so the two tuples share one constant and no trial is
    // needed.
    Sched->unitFields.at(*Pen).follower = Same;
    DrovaneSlotCandidate Repeated = fit(Pen, nullptr, 0);
    ASSERT_EQ(Repeated.constants.size(), 1u);
    EXPECT_EQ(Repeated.layout, nullptr);
    // Tried as the ADD-slot candidate, the follower still takes the next
    // tuple's FMA slot, where its zero is free.
    SUnit *Add = unit(second({reg(Drovane::R3), reg(Drovane::R4)}));
    SUnit *ZeroAndSame = unit(first({imm(0), imm(5)}));
    Sched->readyQueue.initNodes(Sched->SUnits);
    Sched->unitFields.at(*Pen).follower = ZeroAndSame;
    DrovaneSlotCandidate AsAdd;
    AsAdd.su = Add;
    AsAdd.slot = 1;
    // Called directly because fit() would name Pen as the candidate. The clause still holds the
    // account that the earlier fit() gave it.
    Clause->fitTupleConstants({Pen, Add}, 1, AsAdd, false);
    ASSERT_EQ(AsAdd.constants.size(), 1u);
    EXPECT_EQ(AsAdd.layout, nullptr);
    // The follower now needs 6 beside Pen's 5, and this second value is what leads to a trial
    // packing.
    Sched->unitFields.at(*Pen).follower = Other;
    DrovaneSlotCandidate C = fit(Pen, nullptr, 0);
    ASSERT_NE(C.layout, nullptr);
    EXPECT_GE(drovane_usage_words(C.layout->usage()), 1u);
}

TEST_F(DrovaneTupleConstants, ExponentFormIsStoredOnce)
{
    SUnit *Add = unit(make(1128, {Drovane::R2}, {reg(Drovane::R3), fp(0.25f)}));
    Sched->readyQueue.initNodes(Sched->SUnits);
    // Operand 3 is the second source: the result is operand 0, R3 and its immediate are 1 and 2.
    // The reference stays usable because the fold rewrites the operand in place.
    MachineOperand &Source = Add->getInstr()->getOperand(3);
    // Each collection counts the exponent the instruction will embed.
    for (unsigned Round = 0; Round < 2; ++Round) {
        // The first round turns 0.25 into -2. The second must leave it alone: folded again, -2
        // would be taken for the float bits 0xFFFFFFFE, which are no power of two.
        DrovaneTupleConstantList L = collect(nullptr, Add);
        ASSERT_TRUE(Source.isImm());
        EXPECT_EQ(Source.getImm(), -2) << Round;
        ASSERT_EQ(L.size(), 1u) << Round;
        ASSERT_TRUE(L[0].operand.isImm());
        EXPECT_EQ(L[0].operand.getImm(), -2) << Round;
    }
    // In the FMA slot the pseudo keeps its constant.
    SUnit *First = unit(make(1128, {Drovane::R2}, {reg(Drovane::R3), fp(0.25f)}));
    Sched->readyQueue.initNodes(Sched->SUnits);
    collect(First, nullptr);
    EXPECT_TRUE(First->getInstr()->getOperand(3).isFPImm());
}

TEST_F(DrovaneTupleConstants, FoldPow2Operand)
{
    // Low fills bits 0 to 15 and High bits 16 to 31, so halves(0x4000, 0x3800) is 0x38004000.
    auto halves = [](uint16_t Low, uint16_t High) { return int64_t(uint32_t(High) << 16 | Low); };
    struct Case {
        unsigned Opcode;
        bool Float;
        float F;
        int64_t Imm;
        int64_t Result;
    };
    // Opcodes 1128 and 1526 fold one 32-bit float, 1129 and 1527 two halves. A result of 0 stands
    // both for the exponent of 1.0 and for a value that cannot be folded, such as 0.3 or -2.0. One
    // unfit half clears the whole result: 2.0 beside 1.5 gives 0, not 1. A subnormal half still
    // folds, with 2^-24 giving -24, or 0xFFE8 in the low half, whereas the subnormal float gives
    // 0.
    const Case Cases[] = {
        {1128, true, 8.0f, 0, 3},
        {1526, true, 0.25f, 0, -2},
        {1128, true, 0.3f, 0, 0},
        {1128, true, -2.0f, 0, 0},
        {1128, false, 0, 0x3F800000, 0},
        {1526, false, 0, 0x40000000, 1},
        {1128, false, 0, 0x00400000, 0}, // subnormal
        // Halves 2.0 (0x4000) and 0.5 (0x3800): (-1 << 16) | 1.
        {1129, false, 0, halves(0x4000, 0x3800), int64_t(int32_t(0xFFFF0001u))},
        {1527, false, 0, halves(0x3C00, 0x4400), 2 << 16},
        {1129, false, 0, halves(0x4000, 0x3E00), 0},      // 1.5
        {1129, false, 0, halves(0x0001, 0x3C00), 0xFFE8}, // 2^-24, 1
    };
    for (const Case &C : Cases) {
        MachineInstr *MI = make(C.Opcode, {Drovane::R2}, {reg(Drovane::R3), C.Float ? fp(C.F) : imm(C.Imm)});
        drovane_fold_pow2_operand(*MI);
        ASSERT_TRUE(MI->getOperand(3).isImm());
        EXPECT_EQ(MI->getOperand(3).getImm(), C.Result) << C.Opcode << " " << C.F << " " << C.Imm;
    }
    // A register source stays.
    MachineInstr *Reg = make(1128, {Drovane::R2}, {reg(Drovane::R3), reg(Drovane::R4)});
    drovane_fold_pow2_operand(*Reg);
    EXPECT_TRUE(Reg->getOperand(3).isReg());
}

TEST_F(DrovaneTupleConstants, ZeroMoves)
{
    struct Case {
        unsigned Opcode;
        MachineOperand Source;
        bool Zero;
    };
    // Both the opcode and the source decide: 601 with 1 or with a register is no zero move, and
    // neither is 671 with 0.
    const Case Cases[] = {
        {601, imm(0), true},
        {602, imm(0), true},
        {979, imm(0), true},
        {980, imm(0), true},
        {285, imm(0), true},
        {601, imm(1), false},
        {601, reg(Drovane::R3), false},
        {671, imm(0), false},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_is_zero_move(*make(C.Opcode, {Drovane::R2}, {C.Source})), C.Zero) << C.Opcode;
}

} // namespace
