// Clause constants and FAU-RAM selectors: collection, merging, zeros,
// pairing, capacity, padding, the embedded slot, the pair order and the
// selectors, and making a constant PC-relative.

#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"
#include "tests/compiler/backend/drovane/drovane_clause_encoder_fixture.h"

#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCInstrDesc.h>

#include <gtest/gtest.h>

#include <string>

using namespace llvm;

namespace {

// Runs small hand-built clauses through the clause encoder and checks which constant records,
// tuple selectors and operand selections come out. A test appends tuples to the fixture's Clause,
// picks the clause width through the header, calls run() and then reads the result from Enc; run()
// returns the error text, empty on success. Clause keeps its tuples and header between runs within
// one test, so a test with several parts clears or resets what it must not inherit. The last test
// skips the encoder and calls the key rewriting directly.
const unsigned RN = Drovane::RN;

// The tuple builders append to the clause rather than replace it, so calling one twice gives a
// clause of two tuples.
struct FauRam : DrovaneClauseEncoderTest {
    // The name decides what the operand becomes. DrovaneMCExpr::create leaves a uniform such as
    // "u3" plain, so it needs a uniform selector, but turns a bare symbol such as "tex"
    // PC-relative, so it needs a clause constant even though the kind passed here is plain.
    MCOperand sym(const char *name, uint32_t lane = DROVANE_LANE_NONE, uint32_t kind = DROVANE_EXPR_PLAIN)
    {
        const MCExpr *Ref = MCSymbolRefExpr::create(Ctx->getOrCreateSymbol(name), *Ctx);
        return MCOperand::createExpr(DrovaneMCExpr::create(Ref, lane, kind, *Ctx));
    }
    // A tuple whose FMA slot reads the operand as source 0.
    void fmaReads(MCOperand src, unsigned opcode = 0)
    {
        // Opcode 0 stands for the fixture's default instruction. The operands not under test are
        // null registers, so src is the one operand that can claim the selector.
        tuple(drovane_test_slot(opcode ? opcode : Fma, drovane_test_reg(RN), src, drovane_test_reg(RN)),
              drovane_test_slot(Add, drovane_test_reg(RN), drovane_test_reg(RN), drovane_test_reg(RN)));
    }
    void addReads(MCOperand src, unsigned opcode = 0)
    {
        tuple(drovane_test_slot(Fma, drovane_test_reg(RN), drovane_test_reg(RN), drovane_test_reg(RN)),
              drovane_test_slot(opcode ? opcode : Add, drovane_test_reg(RN), src, drovane_test_reg(RN)));
    }
    // Works for numeric keys only: an expression key is reported as a failure, but the function
    // still returns its value field. Pass high only for a record whose isPair is set, because the
    // cast to the pair type is unchecked.
    uint64_t number(unsigned i, bool high = false) const
    {
        const DrovaneConstantRecord &R = *Enc->constants[i];
        const DrovaneConstantKey &K = high ? static_cast<const DrovaneConstantPairRecord &>(R).highKey : R.key;
        EXPECT_FALSE(K.isExpr());
        return K.value;
    }
};

// An ADD opcode without source entries that cannot read zero through the
// zero source (its target flags lack bit 0).
unsigned pAddWithoutZeroSource()
{
    // The 2 asks for an ADD-unit opcode. A result of 0 means none was found, which the caller has
    // to rule out before it builds a slot, since addReads would take 0 as its default opcode.
    return drovane_test_find_opcode(
        2, [](unsigned O) { return !drovane_test_has_entries(O) && (drovane_instr_desc(O).TSFlags & 1u) == 0; });
}

// 0x125 and 0x129 agree above their low four bits (both 0x120), so one record can serve both
// tuples while each reader supplies its own last digit.
TEST_F(FauRam, ConstantsDifferingInTheirLowBitsShareASlot)
{
    set64();
    fmaReads(drovane_test_imm(0x125));
    fmaReads(drovane_test_imm(0x129));
    ASSERT_EQ(run(), "");
    ASSERT_EQ(Enc->constants.size(), 2u); // and the padding constant
    const DrovaneConstantRecord &C = *Enc->constants[0];
    EXPECT_EQ(C.ecn, 0u);
    ASSERT_EQ(C.uses.size(), 2u);
    EXPECT_EQ(Enc->constants[1]->uses.size(), 0u);
    for (unsigned T = 0; T < 2; ++T) {
        // Compares addresses, not values: both tuples must point at the same record, otherwise a
        // later change of its slot would reach only one of them.
        EXPECT_EQ(Enc->tupleConstant[T], &C);
        EXPECT_EQ(Enc->tuples[T].selectionOf(DROVANE_SLOT_FMA, TEST_SRC0), unsigned(DROVANE_SEL_FAU_LOW));
    }
    // The layout adds each reader's own low bits: 0x45 and 0x49.
    EXPECT_EQ(Enc->tuples[0].selector | drovane_key_low_bits(C.uses[0].value), 0x45u);
    EXPECT_EQ(Enc->tuples[1].selector | drovane_key_low_bits(C.uses[1].value), 0x49u);
}

// A 64-bit clause gives a tuple one whole constant, so a second immediate is refused. A 32-bit
// clause splits the constant into two words, and the same tuple then fits as a pair.
TEST_F(FauRam, TwoImmediatesInOneTuple)
{
    auto Build = [this] {
        Clause.Tuples.clear();
        tuple(drovane_test_slot(Fma, drovane_test_reg(RN), drovane_test_imm(0x11), drovane_test_reg(RN)),
              drovane_test_slot(Add, drovane_test_reg(RN), drovane_test_imm(0x22), drovane_test_reg(RN)));
    };
    Build();
    set64();
    EXPECT_EQ(run(), "Too many constants in Tuple: max 1 in 64-bit Clause");
    // The FMA immediate is accepted first, so the error is pinned on slot 1, the ADD slot, whose
    // 0x22 finds the constant already taken.
    EXPECT_EQ(Enc->error.slot, 1);

    // The default header selects a 32-bit clause and undoes set64().
    Clause.Header = drovane_default_header_word();
    Build();
    ASSERT_EQ(run(), "");
    ASSERT_GE(Enc->constants.size(), 1u);
    const auto &P = static_cast<const DrovaneConstantPairRecord &>(*Enc->constants[0]);
    // isPair is a member of the base record, so this assertion confirms the downcast above before
    // highUses, which only a pair has, is read.
    ASSERT_EQ(P.isPair, 1u);
    EXPECT_EQ(P.uses.size() + P.highUses.size(), 2u);
    EXPECT_EQ(Enc->tuples[0].selector, 0x40u);
    // The high word's reader selects 5, the low word's 4.
    unsigned LowSlot = P.uses[0].slot, HighSlot = P.highUses[0].slot;
    // Which immediate becomes the low word is left open. The slots are taken from the use records,
    // so the check holds for either order as long as each reader selects its own half.
    EXPECT_EQ(Enc->tuples[0].selectionOf(LowSlot, TEST_SRC0), unsigned(DROVANE_SEL_FAU_LOW));
    EXPECT_EQ(Enc->tuples[0].selectionOf(HighSlot, TEST_SRC0), unsigned(DROVANE_SEL_FAU_HIGH));
}

TEST_F(FauRam, Zeros)
{
    // A lone zero the instruction cannot read through the zero source:
    // selector 0, no constant slot.
    unsigned Plain = pAddWithoutZeroSource();
    // With opcode 0 addReads would fall back to the default ADD instruction, and the checks below
    // would no longer cover an opcode that refuses the zero source.
    ASSERT_NE(Plain, 0u);
    addReads(drovane_test_imm(0), Plain);
    ASSERT_EQ(run(), "");
    EXPECT_TRUE(Enc->constants.empty());
    EXPECT_EQ(Enc->tuples[0].selector, 0u);
    EXPECT_EQ(Enc->zeroConstantUses.uses.size(), 1u);
    // The operand still selects the low FAU word; it reads zero because selector 0 is in force for
    // the tuple. The use goes to zeroConstantUses, apart from the zeros that leave the selector
    // alone.
    EXPECT_EQ(Enc->tuples[0].selectionOf(DROVANE_SLOT_ADD, TEST_SRC0), unsigned(DROVANE_SEL_FAU_LOW));

    // An FMA zero the entry lets through the zero source: selection 3, the
    // selector stays free.
    Clause.Tuples.clear();
    fmaReads(drovane_test_imm(0));
    ASSERT_EQ(run(), "");
    EXPECT_EQ(Enc->zeroSourceUses.uses.size(), 1u);
    EXPECT_EQ(Enc->tuples[0].selectionOf(DROVANE_SLOT_FMA, TEST_SRC0), unsigned(DROVANE_SEL_FMA_RESULT));
    EXPECT_EQ(Enc->tuples[0].selector, DROVANE_SELECTOR_UNSET);

    // A zero beside a uniform: the selector is taken.
    Clause.Tuples.clear();
    // A tuple has a single selector. u3 needs 0x83 in it, while this ADD opcode can only get its
    // zero with selector 0, so the two cannot be met together.
    tuple(drovane_test_slot(Fma, drovane_test_reg(RN), sym("u3"), drovane_test_reg(RN)),
          drovane_test_slot(Plain, drovane_test_reg(RN), drovane_test_imm(0), drovane_test_reg(RN)));
    EXPECT_EQ(run(), "Conflict in FAU-RAM encoding");
}

TEST_F(FauRam, AStoreOfTheSplitFamilyReadsItsZerosByTheSlotItStandsIn)
{
    // 1910 has no parts to be rewritten into and stands whole in the FMA
    // slot: its 64-bit value is the tuple's one constant, and its address
    // zeros go through the zero source, as an FMA instruction's would.
    set64();
    DrovaneSlot Store(drovane_opcode(1910));
    // 1 << 40 does not fit in 32 bits, hence set64() above. The operands are positional, so their
    // order and number must match the opcode's.
    Store.Operands = {drovane_test_imm(int64_t(1) << 40), drovane_test_imm(0), drovane_test_reg(Drovane::R4),
                      drovane_test_imm(0)};
    for (unsigned K = 0; K < 3; ++K) {
        Store.Operands.push_back(drovane_test_imm(0));
        Store.Operands.push_back(drovane_test_imm(0));
    }
    Store.Operands.push_back(drovane_test_imm(0));
    tuple(Store, drovane_test_slot(Add, drovane_test_reg(RN), drovane_test_reg(RN), drovane_test_reg(RN)));
    ASSERT_EQ(run(), "");
    ASSERT_FALSE(Enc->constants.empty());
    EXPECT_EQ(number(0), uint64_t(1) << 40);
    EXPECT_EQ(Enc->constants[0]->uses.size(), 1u);
    // The operand list holds nine zero immediates, yet just three are recorded as zero reads. The
    // other six leave no use in either list.
    EXPECT_EQ(Enc->zeroSourceUses.uses.size(), 3u);
    EXPECT_TRUE(Enc->zeroConstantUses.uses.empty());
}

// No operand needs a constant here, so the tuple count alone brings the record in; a one-tuple
// clause without constants, as in Zeros, ends with an empty list.
TEST_F(FauRam, PaddingConstantOfThreeTuples)
{
    for (int K = 0; K < 3; ++K)
        fmaReads(drovane_test_reg(RN));
    ASSERT_EQ(run(), "");
    ASSERT_EQ(Enc->constants.size(), 1u);
    EXPECT_FALSE(Enc->constants[0]->hasUses());
    EXPECT_EQ(Enc->constants[0]->ecn, 0u);
    EXPECT_EQ(Enc->constants[0]->isPair, 1u); // a 32-bit clause's
}

// The first value has 1 in its top four bits, which in constant 0 would be taken for a mode. The
// constants change places, and each tuple's selector has to follow its constant: ecn 0 is reached
// by 0x40 and ecn 1 by 0x50.
TEST_F(FauRam, TopBitsThatReadAsAPcRelativeModeExchange)
{
    set64();
    fmaReads(drovane_test_imm(int64_t(0x1000000000000000)));
    fmaReads(drovane_test_imm(0x5));
    ASSERT_EQ(run(), "");
    ASSERT_EQ(Enc->constants.size(), 2u);
    EXPECT_EQ(number(0), 0x5u);
    EXPECT_EQ(number(1), 0x1000000000000000u);
    EXPECT_EQ(Enc->constants[0]->ecn, 0u);
    EXPECT_EQ(Enc->constants[1]->ecn, 1u);
    EXPECT_EQ(Enc->tuples[0].selector, 0x50u);
    EXPECT_EQ(Enc->tuples[1].selector, 0x40u);
}

TEST_F(FauRam, PaddingTakesTheTopBitsOfItsLowPartner)
{
    set64();
    fmaReads(drovane_test_imm(int64_t(0x3000000000000000)));
    ASSERT_EQ(run(), "");
    ASSERT_EQ(Enc->constants.size(), 2u);
    // Only the top digit is checked: 0x3000000000000000 >> 60 is 3, whereas a padding constant
    // left at plain zero would give 0.
    EXPECT_EQ(number(1) >> 60, 3u);
}

TEST_F(FauRam, UniformsAndSpecialSources)
{
    fmaReads(sym("u3"));
    ASSERT_EQ(run(), "");
    // A uniform's selector is 0x80 plus its number, so u3 gives 0x83, and the clause needs no
    // constant for it.
    EXPECT_EQ(Enc->tuples[0].selector, 0x83u);
    EXPECT_TRUE(Enc->constants.empty());
    EXPECT_EQ(Enc->tuples[0].selectionOf(DROVANE_SLOT_FMA, TEST_SRC0), unsigned(DROVANE_SEL_FAU_LOW));

    Clause.Tuples.clear();
    fmaReads(sym("u3", DROVANE_LANE_W1));
    ASSERT_EQ(run(), "");
    // Both halves of u3 share selector 0x83; the lane only changes the operand's selection from
    // the low to the high word.
    EXPECT_EQ(Enc->tuples[0].selectionOf(DROVANE_SLOT_FMA, TEST_SRC0), unsigned(DROVANE_SEL_FAU_HIGH));

    // The tuple from the .w1 case is kept and only the width changes. With 64-bit operands there
    // is no half to choose, so the same operand is now an error.
    set64();
    EXPECT_EQ(run(), "Cannot use .w0/.w1 modifiers on special symbols in clause 64");
}

// A PC-relative constant must not end up as constant 0 in a clause of this size. The encoder first
// looks for a plain constant to trade places with, then falls back on added zeros, and reports an
// error when neither helps.
TEST_F(FauRam, PcRelativeConstantZeroOfFiveTuples)
{
    // Swapped out for a later plain constant.
    set64();
    fmaReads(sym("tex"));
    fmaReads(drovane_test_imm(0x50));
    for (int K = 0; K < 3; ++K)
        fmaReads(drovane_test_reg(RN));
    ASSERT_EQ(run(), "");
    ASSERT_EQ(Enc->constants.size(), 3u);
    EXPECT_EQ(number(0), 0x50u);
    EXPECT_TRUE(Enc->constants[1]->isPcRel());
    EXPECT_EQ(Enc->constants[1]->ecn, 1u);
    // Tuple 0 reads "tex", now at ecn 1, and tuple 1 reads 0x50, now at ecn 0. Selectors left over
    // from before the exchange would make each tuple read the other's constant.
    EXPECT_EQ(Enc->tuples[0].selector, 0x50u);
    EXPECT_EQ(Enc->tuples[1].selector, 0x40u);

    // Alone: it moves to the end between two new zeros.
    Clause.Tuples.clear();
    fmaReads(sym("tex"));
    for (int K = 0; K < 4; ++K)
        fmaReads(drovane_test_reg(RN));
    ASSERT_EQ(run(), "");
    ASSERT_EQ(Enc->constants.size(), 3u);
    EXPECT_FALSE(Enc->constants[0]->hasUses());
    EXPECT_TRUE(Enc->constants[1]->isPcRel());
    EXPECT_EQ(Enc->constants[1]->ecn, 1u);
    EXPECT_EQ(Enc->constants[2]->ecn, 2u);
    EXPECT_EQ(Enc->tuples[0].selector, 0x50u);

    // Every constant PC-relative and no room: the capacity error.
    Clause.Tuples.clear();
    // Five different symbols fill the five tuples, which leaves no plain constant to exchange
    // with. The clause is still 64-bit, as clearing the tuples does not touch the header.
    for (const char *Name : {"a", "b", "c", "d", "e"})
        fmaReads(sym(Name));
    EXPECT_EQ(run(), "Too many constants requiring PC-relative modification in clause");
}

TEST_F(FauRam, ConstantMessages)
{
    // An opcode of any shape whose source 0 is an immediate field; its
    // other operands null registers and empty lists.
    unsigned Field = 0, Strict = 0;
    // Stops at the first opcode whose source 0 has a nonzero width, meaning the value is stored in
    // the instruction itself instead of being read through a selector. If there is none, Field
    // stays 0 and the assertion further down ends the test.
    for (unsigned N = 354; N <= 1964 && Field == 0; ++N) {
        unsigned O = drovane_opcode(N);
        const DrovaneSourceInfo *S = drovane_find_source_info(&drovane_instr_desc(O), DROVANE_ROLE_SRC0);
        if (S != nullptr && S->Width != 0)
            Field = O;
    }
    auto FieldSlot = [&](MCOperand src) {
        DrovaneSlot S(Field);
        const MCInstrDesc *D = &drovane_instr_desc(Field);
        for (unsigned I = 0; I < D->getNumOperands(); ++I) {
            // Operands are chosen by role, because the shape of the opcode is not known in
            // advance: source 0 gets the value under test, the remaining roles below
            // DROVANE_ROLE_MOD0 get the null register, and modifier roles get an immediate 0.
            uint32_t Role = drovane_operand_role(D, int(I));
            S.Operands.push_back(Role == DROVANE_ROLE_SRC0  ? src
                                 : Role < DROVANE_ROLE_MOD0 ? drovane_test_reg(RN)
                                                            : drovane_test_imm(0));
        }
        return S;
    };
    // Picks opcodes whose source 0 is not an immediate field and whose class word lacks bit 0x10.
    // Giving such an operand a clause constant must end in "Invalid operand type".
    auto RefusesFau = [](unsigned O) {
        const DrovaneSourceInfo *S = drovane_find_source_info(&drovane_instr_desc(O), DROVANE_ROLE_SRC0);
        return S != nullptr && S->Width == 0 && (S->ClassWord & 0x10u) == 0;
    };
    Strict = drovane_test_find_opcode(1, RefusesFau);
    // The ADD unit is searched only if the FMA unit has no match, so at most one of Strict and
    // StrictAdd is nonzero, and the case below uses that to choose its builder.
    unsigned StrictAdd = Strict ? 0 : drovane_test_find_opcode(2, RefusesFau);
    ASSERT_NE(Field, 0u);
    ASSERT_NE(Strict | StrictAdd, 0u);
    const DrovaneSourceInfo *FieldInfo = drovane_find_source_info(&drovane_instr_desc(Field), DROVANE_ROLE_SRC0);
    // Slot 1 is the ADD slot. The opcode found may belong to either unit, so the filler
    // instruction goes into the other one.
    bool FieldInFma = drovane_unit_slot(Field) != 1;
    auto FieldReads = [&](FauRam &F, MCOperand src) {
        DrovaneSlot S = FieldSlot(src);
        DrovaneSlot Other = drovane_test_slot(FieldInFma ? F.Add : F.Fma, drovane_test_reg(RN), drovane_test_reg(RN),
                                              drovane_test_reg(RN));
        FieldInFma ? F.tuple(S, Other) : F.tuple(Other, S);
    };

    struct Case {
        const char *name;
        // Receives the fixture as an argument so that cases without captures can reach its members
        // too.
        std::function<void(FauRam &)> build;
        const char *message;
    };
    // For the field cases Value is the smallest number accepted and the low byte of Mask the
    // largest, and each case tries one step outside. Value is widened to int64_t before the
    // subtraction, so a minimum of 0 gives -1 and does not wrap around.
    const Case Cases[] = {
        {"field immediate over its maximum",
         [&](FauRam &F) { FieldReads(F, drovane_test_imm(int64_t(FieldInfo->Mask & 0xFF) + 1)); },
         "Constant out of range"},
        {"field below its minimum", [&](FauRam &F) { FieldReads(F, drovane_test_imm(int64_t(FieldInfo->Value) - 1)); },
         "Constant out of range"},
        {"field given a symbol", [&](FauRam &F) { FieldReads(F, F.sym("tex")); },
         "Operand must be a simple immediate constant"},
        {"u3 and a clause constant",
         [](FauRam &F) {
             F.tuple(drovane_test_slot(F.Fma, drovane_test_reg(RN), F.sym("u3"), drovane_test_reg(RN)),
                     drovane_test_slot(F.Add, drovane_test_reg(RN), drovane_test_imm(0x77), drovane_test_reg(RN)));
         },
         "Conflict in FAU-RAM encoding"},
        {"two uniforms",
         [](FauRam &F) {
             // u3 needs selector 0x83 and u4 needs 0x84, but the tuple can hold only one.
             F.tuple(drovane_test_slot(F.Fma, drovane_test_reg(RN), F.sym("u3"), drovane_test_reg(RN)),
                     drovane_test_slot(F.Add, drovane_test_reg(RN), F.sym("u4"), drovane_test_reg(RN)));
         },
         "Conflict in FAU-RAM encoding"},
        {"a constant the operand cannot select",
         [&](FauRam &F) {
             Strict ? F.fmaReads(drovane_test_imm(0x33), Strict) : F.addReads(drovane_test_imm(0x33), StrictAdd);
         },
         "Invalid operand type"},
        {"eight constants of eight tuples",
         [](FauRam &F) {
             F.set64();
             // The values run from 0x100 to 0x800 and differ above the low four bits, so none can
             // share a slot and all eight need their own.
             for (int K = 0; K < 8; ++K)
                 F.fmaReads(drovane_test_imm(0x100 * (K + 1)));
         },
         "Too many constants in Clause"},
        {"a PC-relative high word paired with a number",
         [](FauRam &F) {
             // The high word of "tex" has to be paired with its own low word, which uses up both
             // halves of the tuple's constant and leaves no place for the 5.
             F.tuple(drovane_test_slot(F.Fma, drovane_test_reg(RN),
                                       F.sym("tex", DROVANE_LANE_W1, DROVANE_EXPR_PCREL_HI), drovane_test_reg(RN)),
                     drovane_test_slot(F.Add, drovane_test_reg(RN), drovane_test_imm(5), drovane_test_reg(RN)));
         },
         "Cannot pair the constants of Tuple in 32-bit Clause"},
    };
    for (const Case &C : Cases) {
        Clause.Tuples.clear();
        // Some cases call set64(). Without this reset the pairing case after them would run as a
        // 64-bit clause and fail with another message.
        Clause.Header = drovane_default_header_word();
        C.build(*this);
        EXPECT_EQ(run(), C.message) << C.name;
    }
}

TEST_F(FauRam, PcRelativeHighWordPairsWithItsLowWord)
{
    // A lone high word gets its low word; the pair keeps both.
    fmaReads(sym("tex", DROVANE_LANE_W1, DROVANE_EXPR_PCREL_HI));
    ASSERT_EQ(run(), "");
    ASSERT_GE(Enc->constants.size(), 1u);
    const auto &P = static_cast<const DrovaneConstantPairRecord &>(*Enc->constants[0]);
    // The operand asked only for the upper word, which must land in highKey; the low key has no
    // reader and is supplied by the encoder.
    EXPECT_TRUE(drovane_key_is_variant(P.highKey, DROVANE_EXPR_PCREL_HI));
    EXPECT_TRUE(drovane_key_is_variant(P.key, DROVANE_EXPR_PCREL));
}

TEST_F(FauRam, MakingAConstantPcRelative)
{
    DrovaneConstantKey N = DrovaneConstantKey::number(0x40);
    // The key is passed by reference and rewritten: the number 0x40 is wrapped in a constant
    // expression of PC-relative kind, and from then on N holds that expression.
    const DrovaneMCExpr *E = drovane_make_pc_relative(N, *Ctx);
    ASSERT_NE(E, nullptr);
    EXPECT_TRUE(N.isExpr());
    EXPECT_EQ(E->getKind(), uint32_t(DROVANE_EXPR_PCREL));
    EXPECT_EQ(E->getLane(), uint32_t(DROVANE_LANE_NONE));
    ASSERT_TRUE(isa<MCConstantExpr>(E->getInner()));
    EXPECT_EQ(cast<MCConstantExpr>(E->getInner())->getValue(), 0x40);

    // Already PC-relative: unchanged.
    EXPECT_EQ(drovane_make_pc_relative(N, *Ctx), E);

    // Another target expression: the same inner expression and lane, kind 2.
    const DrovaneMCExpr *Plain =
        DrovaneMCExpr::create(MCConstantExpr::create(7, *Ctx), DROVANE_LANE_W1, DROVANE_EXPR_PLAIN1, *Ctx);
    DrovaneConstantKey K = DrovaneConstantKey::expression(Plain);
    const DrovaneMCExpr *P = drovane_make_pc_relative(K, *Ctx);
    // The existing expression is not changed in place, since other operands may refer to it. A new
    // node is made that shares the inner expression and takes over the lane.
    EXPECT_NE(P, Plain);
    EXPECT_EQ(P->getInner(), Plain->getInner());
    EXPECT_EQ(P->getLane(), uint32_t(DROVANE_LANE_W1));
    EXPECT_EQ(P->getKind(), uint32_t(DROVANE_EXPR_PCREL));
}

} // namespace
