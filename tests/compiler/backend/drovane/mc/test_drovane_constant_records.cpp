// Clause constant records: keys, use lookup, merging, PC-relative queries,
// top bits and the text form.

#include "compiler/backend/drovane/mc/vexa_drovane_constant_records.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"

#include <llvm/ADT/Triple.h>
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <string>

using namespace llvm;

namespace {

// The member order matters: Ctx is built with a pointer to MAI, so MAI has to be constructed
// before it and destroyed after it. The expressions behind the keys are created in Ctx, so a key
// from expr() or symbol() must not outlive the fixture object, which gtest builds anew for each
// test.
struct DrovaneConstantRecords : ::testing::Test {
    MCAsmInfo MAI;
    MCContext Ctx{Triple("drovane"), &MAI, nullptr, nullptr};

    DrovaneConstantKey expr(int64_t V, uint32_t Variant, uint32_t Word = DROVANE_LANE_NONE)
    {
        return DrovaneConstantKey::expression(
            DrovaneMCExpr::create(MCConstantExpr::create(V, Ctx), Word, Variant, Ctx));
    }
    // getOrCreateSymbol returns the same MCSymbol for a repeated name, so two calls with "tex"
    // refer to one symbol while "tey" gives another. The lane passed here is 0, whereas expr()
    // defaults to DROVANE_LANE_NONE.
    DrovaneConstantKey symbol(const char *Name, uint32_t Variant)
    {
        return DrovaneConstantKey::expression(
            DrovaneMCExpr::create(MCSymbolRefExpr::create(Ctx.getOrCreateSymbol(Name), Ctx), 0, Variant, Ctx));
    }
    static DrovaneConstantKey num(uint64_t V) { return DrovaneConstantKey::number(V); }
    // The arguments follow the order that the text form prints as T, I, O and V. The casts are
    // needed because brace initialization rejects narrowing from unsigned to uint8_t; a value
    // above 255 would wrap.
    static DrovaneConstantUse use(unsigned T, unsigned I, unsigned O, DrovaneConstantKey V)
    {
        return {uint8_t(T), uint8_t(I), uint8_t(O), V};
    }
    template <typename R> static std::string text(const R &Record)
    {
        std::string S;
        raw_string_ostream OS(S);
        Record.print(OS);
        return OS.str();
    }
};

TEST_F(DrovaneConstantRecords, KeyOperations)
{
    // The mask clears the low four bits and drovane_key_low_bits returns just those: 0x123F splits
    // into 0x1230 and 0xF.
    DrovaneConstantKey A = num(0x123F);
    EXPECT_EQ(drovane_key_masked(A).value, 0x1230u);
    EXPECT_EQ(drovane_key_low_bits(A), 0xFu);
    // For an expression the low bits come from the constant inside it, 0x47 giving 7. A symbol has
    // no number yet, so it reads as 0.
    EXPECT_EQ(drovane_key_low_bits(expr(0x47, DROVANE_EXPR_PCREL)), 7u);
    EXPECT_EQ(drovane_key_low_bits(symbol("tex", DROVANE_EXPR_PCREL)), 0u);
    DrovaneConstantKey E = expr(16, DROVANE_EXPR_PLAIN1);
    EXPECT_EQ(drovane_key_masked(E).value, E.value) << "an expression is not masked";

    struct Case {
        DrovaneConstantKey A, B;
        bool Equal;
    };
    // Equality needs the same kind of key and, for expressions, the same variant and content. The
    // number 16 and an expression of 16 differ, and so do two expressions of 16 whose variants are
    // PCREL and PCREL_HI.
    const Case Cases[] = {
        {num(5), num(5), true},
        {num(5), num(4), false},
        {num(16), expr(16, DROVANE_EXPR_PLAIN1), false},
        {expr(16, DROVANE_EXPR_PCREL), expr(16, DROVANE_EXPR_PCREL), true},
        {expr(16, DROVANE_EXPR_PCREL), expr(16, DROVANE_EXPR_PCREL_HI), false},
        {symbol("tex", DROVANE_EXPR_PCREL), symbol("tex", DROVANE_EXPR_PCREL), true},
        {symbol("tex", DROVANE_EXPR_PCREL), symbol("tey", DROVANE_EXPR_PCREL), false},
    };
    // The pointer difference prints the index of the failing row, as the rows carry no names.
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_key_equal(C.A, C.B), C.Equal) << &C - Cases;
    EXPECT_TRUE(drovane_key_equal(A, A));
}

TEST_F(DrovaneConstantRecords, FindUseReportsTheHalf)
{
    // The use (1, 0, 2) is in both lists on purpose. The lookup goes by the three positions and
    // not by the key, and the expected flag shows that the high list wins.
    DrovaneConstantPairRecord P(num(42), num(7));
    P.ecn = 3;
    P.uses = {use(0, 1, 3, num(42)), use(1, 0, 2, num(42))};
    P.highUses = {use(1, 0, 2, num(7))};
    // The result packs the record's ecn into the low 32 bits and marks a hit in the high half with
    // a flag outside them.
    EXPECT_EQ(P.findUse(1, 0, 2), DROVANE_USE_HIGH_HALF | 3);
    EXPECT_EQ(P.findUse(0, 1, 3), 3u);
    // A miss fills the low 32 bits with ones and leaves the half flag clear, so a caller has to
    // test for the miss before taking those bits as an ecn.
    uint64_t Miss = P.findUse(2, 0, 2);
    EXPECT_EQ(Miss & 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ(Miss & DROVANE_USE_HIGH_HALF, 0u);

    DrovaneConstantRecord S(num(42));
    S.ecn = 5;
    S.uses = {use(1, 0, 2, num(42))};
    EXPECT_EQ(S.findUse(1, 0, 2), 5u);
    EXPECT_EQ(S.findUse(1, 1, 2), DROVANE_USE_NOT_FOUND);
    EXPECT_TRUE(S.hasUses());
    EXPECT_FALSE(DrovaneConstantRecord(num(1)).hasUses());
    // Uses of the high half alone are enough for hasUses(), so a pair must not be judged by its
    // low list.
    DrovaneConstantPairRecord HighOnly(num(0), num(1));
    HighOnly.highUses = {use(0, 0, 0, num(1))};
    EXPECT_TRUE(HighOnly.hasUses());
}

TEST_F(DrovaneConstantRecords, TopBits)
{
    // The top four bits hold 1010, which reads as 10. Writing 3 replaces only those four bits,
    // keeps the 5 at the bottom and returns the whole new value.
    DrovaneConstantRecord S(num(uint64_t(10) << 60 | 5));
    EXPECT_EQ(S.readTopBits(4), 10u);
    EXPECT_EQ(S.writeTopBits(3, 4), uint64_t(3) << 60 | 5);
    EXPECT_EQ(S.key.value, uint64_t(3) << 60 | 5);
    // n stays within 1-63.
    EXPECT_EQ(S.readTopBits(0), S.readTopBits(1));
    EXPECT_EQ(S.readTopBits(64), S.readTopBits(63));
    EXPECT_EQ(S.readTopBits(200), (uint64_t(3) << 60 | 5) >> 1);

    // A pair acts as one 64-bit value with the high key in its upper 32 bits. The top four bits of
    // 0xA0000000 are 10, and writing 3 changes that key to 0x30000000 while the low key stays 5.
    DrovaneConstantPairRecord P(num(5), num(0xA0000000u));
    EXPECT_EQ(P.readTopBits(4), 10u);
    EXPECT_EQ(P.writeTopBits(3, 4), uint64_t(0x30000000u) << 32 | 5);
    EXPECT_EQ(P.highKey.value, 0x30000000u);
    EXPECT_EQ(P.key.value, 5u);

    // An expression reads as 0 and keeps its expression when written.
    DrovaneConstantKey E = expr(16, DROVANE_EXPR_PCREL);
    DrovaneConstantRecord X(E);
    EXPECT_EQ(X.readTopBits(4), 0u);
    // The returned value counts the expression as 0 and so holds only the written bits, 3 << 60,
    // though the key itself is left alone.
    EXPECT_EQ(X.writeTopBits(3, 4), uint64_t(3) << 60);
    EXPECT_EQ(X.key.getExpr(), E.getExpr());
    // Here the number is in the high half, so the write does take effect: 0x10000000 reads as 1
    // and becomes 0x70000000, and the low expression is untouched.
    DrovaneConstantPairRecord Mixed(E, num(0x10000000u));
    EXPECT_EQ(Mixed.readTopBits(4), 1u);
    Mixed.writeTopBits(7, 4);
    EXPECT_EQ(Mixed.key.getExpr(), E.getExpr());
    EXPECT_EQ(Mixed.highKey.value, 0x70000000u);
}

TEST_F(DrovaneConstantRecords, PcRelativeQueries)
{
    DrovaneConstantKey Pc = expr(16, DROVANE_EXPR_PCREL), PcHi = expr(16, DROVANE_EXPR_PCREL_HI);
    DrovaneConstantKey V1 = expr(8, DROVANE_EXPR_PLAIN1, DROVANE_LANE_W0);
    DrovaneConstantKey V1W2 = expr(8, DROVANE_EXPR_PLAIN1, DROVANE_LANE_W1);
    EXPECT_TRUE(DrovaneConstantRecord(Pc).isPcRel());
    EXPECT_FALSE(DrovaneConstantRecord(V1).isPcRel());
    EXPECT_EQ(DrovaneConstantRecord(PcHi).pcRelClass(), 1u);
    EXPECT_EQ(DrovaneConstantRecord(num(3)).pcRelClass(), 0u);
    EXPECT_TRUE(DrovaneConstantRecord(V1).lowIsVariant1());
    // The test is about two halves, so a single record answers false even when its own key has the
    // PCREL_HI variant.
    EXPECT_FALSE(DrovaneConstantRecord(PcHi).bothPcRelHighVariant3());

    struct Case {
        DrovaneConstantKey Low, High;
        unsigned Class;
        bool PcRel, HighVariant3, Variant1Word2;
    };
    // In these rows the class follows the high half. A PCREL_HI high key gives 1, a PCREL one
    // gives 2 beside a number and 3 beside another PCREL key. A PC-relative low half under a plain
    // number gives class 0 although isPcRel() is true, so class 0 does not mean that nothing is
    // PC-relative. The last two rows differ only in the high key's lane, which has to be W1 for
    // the Variant1Word2 answer.
    const Case Cases[] = {
        {num(1), num(2), 0, false, false, false}, {Pc, num(2), 0, true, false, false},
        {num(1), Pc, 2, true, false, false},      {Pc, PcHi, 1, true, true, false},
        {Pc, Pc, 3, true, false, false},          {V1, V1W2, 0, false, false, true},
        {V1, V1, 0, false, false, false},
    };
    for (const Case &C : Cases) {
        DrovaneConstantPairRecord P(C.Low, C.High);
        EXPECT_EQ(P.pcRelClass(), C.Class) << &C - Cases;
        EXPECT_EQ(P.isPcRel(), C.PcRel) << &C - Cases;
        EXPECT_EQ(P.bothPcRelHighVariant3(), C.HighVariant3) << &C - Cases;
        EXPECT_EQ(P.bothVariant1HighWord2(), C.Variant1Word2) << &C - Cases;
    }
}

TEST_F(DrovaneConstantRecords, MakePcRel)
{
    // A plain number is first wrapped in an MCConstantExpr, and that goes inside a PC-relative
    // expression without a lane.
    DrovaneConstantRecord N(num(24));
    N.makePcRel(Ctx);
    ASSERT_TRUE(N.key.isExpr());
    EXPECT_EQ(N.key.getExpr()->getKind(), DROVANE_EXPR_PCREL);
    EXPECT_EQ(N.key.getExpr()->getLane(), DROVANE_LANE_NONE);
    EXPECT_EQ(cast<MCConstantExpr>(N.key.getExpr()->getInner())->getValue(), 24);

    // An existing expression of another variant gets a new wrapper around the same inner
    // expression, so wrappers do not nest.
    DrovaneConstantKey Plain = symbol("tex", DROVANE_EXPR_HEX);
    DrovaneConstantRecord E(Plain);
    E.makePcRel(Ctx);
    EXPECT_NE(E.key.getExpr(), Plain.getExpr());
    EXPECT_EQ(E.key.getExpr()->getKind(), DROVANE_EXPR_PCREL);
    EXPECT_EQ(E.key.getExpr()->getInner(), Plain.getExpr()->getInner());

    // Each half is converted on its own. The high key keeps its PCREL_HI variant, and together
    // with the new PCREL low key that makes class 1.
    DrovaneConstantKey Hi = expr(8, DROVANE_EXPR_PCREL_HI);
    DrovaneConstantPairRecord P(num(1), Hi);
    P.makePcRel(Ctx);
    EXPECT_EQ(P.highKey.getExpr(), Hi.getExpr()) << "already PC-relative";
    EXPECT_TRUE(drovane_key_is_pcrel(P.key));
    EXPECT_EQ(P.pcRelClass(), 1u);
}

TEST_F(DrovaneConstantRecords, MovePcRelHighSwapsOnce)
{
    DrovaneConstantKey Pc = expr(16, DROVANE_EXPR_PCREL);
    DrovaneConstantPairRecord P(Pc, num(9));
    // The lists have different lengths, one and two, so the sizes below show that the uses moved
    // along with their keys.
    P.uses = {use(0, 0, 1, Pc)};
    P.highUses = {use(1, 1, 3, num(9)), use(2, 0, 1, num(9))};
    EXPECT_TRUE(P.movePcRelHigh());
    EXPECT_EQ(P.highKey.getExpr(), Pc.getExpr());
    EXPECT_EQ(P.key.value, 9u);
    EXPECT_EQ(P.uses.size(), 2u);
    ASSERT_EQ(P.highUses.size(), 1u);
    EXPECT_EQ(P.highUses[0].tuple, 0u);
    // The PC-relative key is now in the high half, so a second call finds nothing to move and must
    // not swap back.
    EXPECT_FALSE(P.movePcRelHigh());
    EXPECT_FALSE(DrovaneConstantRecord(Pc).movePcRelHigh());
}

TEST_F(DrovaneConstantRecords, DifferingUses)
{
    // Uses are compared without their low four bits: 0x123F still matches the key 0x1230, while
    // 0x1240 does not.
    DrovaneConstantRecord S(num(0x1230));
    S.uses = {use(0, 0, 1, num(0x123F))};
    EXPECT_FALSE(S.hasDifferingUse());
    S.uses.push_back(use(1, 0, 1, num(0x1240)));
    EXPECT_TRUE(S.hasDifferingUse());
    DrovaneConstantRecord K(num(16));
    K.uses = {use(0, 0, 1, expr(16, DROVANE_EXPR_PLAIN1))};
    EXPECT_TRUE(K.hasDifferingUse()) << "kinds differ";

    // The same use value 0x123F is accepted under the low key 0x1230 and counts as differing under
    // an equal high key.
    DrovaneConstantPairRecord P(num(0x1230), num(0x1230));
    P.uses = {use(0, 0, 1, num(0x123F))};
    EXPECT_FALSE(P.hasDifferingUse());
    P.highUses = {use(1, 0, 1, num(0x123F))};
    EXPECT_TRUE(P.hasDifferingUse()) << "the high half compares exactly";
}

TEST_F(DrovaneConstantRecords, MergeIntoTheMatchingHalf)
{
    DrovaneConstantRecord Single(num(7));
    Single.uses = {use(3, 0, 1, num(7))};
    DrovaneConstantRecord Other(num(42));
    Other.uses = {use(4, 1, 2, num(42))};

    // Merging into a single record appends the uses without comparing keys: those of 42 join a
    // record of 7, giving two.
    DrovaneConstantRecord S(num(7));
    S.mergeFrom(Single);
    S.mergeFrom(Other);
    EXPECT_EQ(S.uses.size(), 2u);

    // Into a pair: a single by whether it is the high key; a pair across
    // when its halves come swapped (the low key compares without its low
    // bits), else half to half.
    struct Case {
        const char *What;
        uint64_t Low, High;
        bool OtherIsPair;
        uint64_t OtherLow, OtherHigh;
        unsigned LowUseTuple, HighUseTuple; // 0: none
    };
    // In the swapped row the other low key 7 equals the high key, and 0x2A without its low bits
    // equals 0x20, so tuple 2 lands in the low list and tuple 1 in the high list. The last row
    // shows that keys which match nothing are still merged, half to half, and not refused.
    const Case Cases[] = {
        {"single of the high key", 42, 7, false, 7, 0, 0, 1}, {"other single", 42, 7, false, 42, 0, 1, 0},
        {"pair, same order", 0x20, 7, true, 0x2A, 7, 1, 2},   {"pair, swapped", 0x20, 7, true, 7, 0x2A, 2, 1},
        {"pair, no match", 1, 2, true, 100, 200, 1, 2},
    };
    for (const Case &C : Cases) {
        DrovaneConstantPairRecord P(num(C.Low), num(C.High));
        if (C.OtherIsPair) {
            DrovaneConstantPairRecord O(num(C.OtherLow), num(C.OtherHigh));
            O.uses = {use(1, 0, 0, num(C.OtherLow))};
            O.highUses = {use(2, 0, 0, num(C.OtherHigh))};
            P.mergeFrom(O);
        } else {
            DrovaneConstantRecord O(num(C.OtherLow));
            O.uses = {use(1, 0, 0, num(C.OtherLow))};
            P.mergeFrom(O);
        }
        // The tuples used below are 1 and 2, which leaves 0 free to stand for an empty list. The
        // check has to come before U[0].
        auto Tuple = [](const DrovaneConstantUses &U) { return U.empty() ? 0u : unsigned(U[0].tuple); };
        EXPECT_EQ(P.uses.size(), C.LowUseTuple != 0 ? 1u : 0u) << C.What;
        EXPECT_EQ(P.highUses.size(), C.HighUseTuple != 0 ? 1u : 0u) << C.What;
        EXPECT_EQ(Tuple(P.uses), C.LowUseTuple) << C.What;
        EXPECT_EQ(Tuple(P.highUses), C.HighUseTuple) << C.What;
    }
}

TEST_F(DrovaneConstantRecords, TextForm)
{
    // A pair prints its high half first, before the colon, and each use repeats its own key after
    // V.
    DrovaneConstantPairRecord P(num(42), num(7));
    P.uses = {use(0, 1, 3, num(42))};
    P.highUses = {use(2, 0, 1, num(7))};
    EXPECT_EQ(text(P), "7 [(T:2 I:0 O:1 V: 7)] : 42 [(T:0 I:1 O:3 V: 42)] ECN:0");
    EXPECT_EQ(text(DrovaneConstantRecord(num(42))), "42 [] ECN:0");

    DrovaneConstantRecord S(expr(16, DROVANE_EXPR_PCREL));
    S.ecn = 2;
    // Numbers print as unsigned decimals, so a key made from -1 appears as 18446744073709551615.
    S.uses = {use(0, 0, 1, num(uint64_t(-1))), use(1, 1, 2, expr(16, DROVANE_EXPR_PCREL))};
    EXPECT_EQ(text(S),
              "pcrel:#16.pcrel [(T:0 I:0 O:1 V: 18446744073709551615), (T:1 I:1 O:2 V: pcrel:#16.pcrel)] ECN:2");
    EXPECT_EQ(text(DrovaneConstantRecord(symbol("tex", DROVANE_EXPR_PLAIN1))), "tex [] ECN:0");
}

} // namespace
