// The clause constant account, the wide and half-word layouts and the
// encoder's record layout.

#include "compiler/backend/drovane/mc/vexa_drovane_clause_constants.h"
#include "compiler/backend/drovane/mc/vexa_drovane_constant_layout.h"
#include "compiler/backend/drovane/mc/vexa_drovane_encoder_constants.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"

#include <llvm/ADT/Triple.h>
#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/Support/Casting.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace llvm;

namespace {

using Op = MachineOperand;

// Tests how a clause's constants are packed into words, from the running account down to the
// encoder's records. addTuple puts a tuple's constants into pending, and commit moves them into a
// layout. The half-word layout collects groups, and solve picks the words that serve them. The
// account tests mostly read totals through usage, while the layout tests drive addSingle, addPair
// and solve directly and inspect the chosen words. The encoder tests hand over heap records and
// count the survivors to see who owns them after success or failure. This fixture makes the
// constants and the units that identify tuples.
struct DrovaneClauseConstantsTest : ::testing::Test {
    LLVMContext Ctx;
    Module M{"constants", Ctx};
    Triple T64{"drovane"}, T32{"drovane32"};
    SUnit A, B, C;

    static DrovaneConstant num(int64_t V, unsigned Flags = 0)
    {
        Op O = Op::CreateImm(V);
        O.setTargetFlags(Flags);
        return DrovaneConstant::fromOperand(O);
    }
    static DrovaneConstant sym(const char *Name, unsigned Flags = 0)
    {
        Op O = Op::CreateES(Name);
        O.setTargetFlags(Flags);
        return DrovaneConstant::fromOperand(O);
    }
    // Looks the global up first, so repeated calls with one name give the same global. A second
    // GlobalVariable of that name would be renamed by the module and would be another constant.
    DrovaneConstant declared(const char *Name, unsigned Flags = 0)
    {
        GlobalVariable *G = M.getGlobalVariable(Name);
        if (G == nullptr)
            G = new GlobalVariable(M, Type::getInt32Ty(Ctx), false, GlobalValue::ExternalLinkage, nullptr, Name);
        Op O = Op::CreateGA(G, 0);
        O.setTargetFlags(Flags);
        return DrovaneConstant::fromOperand(O);
    }
    DrovaneTupleUnits tuple(SUnit &U) { return {&U, nullptr}; }
};

// usage packs a word count and a symbolic count into one 64-bit value; one word that is symbolic
// gives 1 << 32 | 1.
unsigned pWords(const DrovaneClauseConstants &K)
{
    return drovane_usage_words(K.usage());
}

unsigned pSymbolicCount(const DrovaneClauseConstants &K)
{
    return drovane_usage_symbolic(K.usage());
}

TEST_F(DrovaneClauseConstantsTest, EmptyAccount)
{
    DrovaneClauseConstants K(T64);
    EXPECT_EQ(K.mode, DROVANE_CONSTANTS_UNSET);
    EXPECT_EQ(K.usage(), 0u);
    // With nothing pending, commit creates no layout. The account then counts as all symbolic
    // because it holds no constant to contradict that.
    K.commit();
    EXPECT_EQ(K.layout, nullptr);
    EXPECT_TRUE(K.isAllSymbolic());
}

TEST_F(DrovaneClauseConstantsTest, HalfWordCutsNumbersAndDropsUniforms)
{
    DrovaneClauseConstants K(T64);
    // Half-word mode cuts 1 << 32 | 7 down to 7, which equals the second constant, so the two
    // collapse into one.
    K.addTuple(tuple(A), {num(int64_t(1) << 32 | 7), num(7)}, DROVANE_CONSTANTS_HALF_WORD);
    ASSERT_EQ(K.pending.size(), 1u);
    ASSERT_EQ(K.pending[0].size(), 1u);
    EXPECT_EQ(K.pending[0][0].value, 7u);
    EXPECT_EQ(K.lastTupleKey, &A);
    EXPECT_EQ(pWords(K), 1u);

    // Uniforms cost no word: nothing is recorded, the last tuple stays.
    K.addTuple(tuple(B), {sym("u3"), sym("u4")}, DROVANE_CONSTANTS_HALF_WORD);
    EXPECT_EQ(K.pending.size(), 1u);
    EXPECT_EQ(K.lastTupleKey, &A);

    // In wide mode the whole value stays.
    DrovaneClauseConstants W(T64);
    W.addTuple(tuple(A), {num(int64_t(1) << 32 | 7), sym("u3")}, DROVANE_CONSTANTS_WIDE);
    ASSERT_EQ(W.pending.size(), 1u);
    ASSERT_EQ(W.pending[0].size(), 1u);
    EXPECT_EQ(W.pending[0][0].value, uint64_t(1) << 32 | 7);
    // Wide mode leaves the last-tuple key unset, so a later call with the same unit adds to the
    // account instead of replacing the earlier record.
    EXPECT_EQ(W.lastTupleKey, nullptr);
}

// Adding the last tuple again replaces what it contributed, both while it is still pending and
// after commit has moved it into the layout. The test runs both ways and expects the same two
// groups.
TEST_F(DrovaneClauseConstantsTest, SameTupleAgainReplacesItsRecord)
{
    for (bool CommitBetween : {false, true}) {
        DrovaneClauseConstants K(T64);
        K.addTuple(tuple(A), {num(0x500)}, DROVANE_CONSTANTS_HALF_WORD);
        K.addTuple(tuple(B), {num(0x600)}, DROVANE_CONSTANTS_HALF_WORD);
        if (CommitBetween)
            K.commit();
        K.addTuple(tuple(B), {num(0x900), num(0xA00)}, DROVANE_CONSTANTS_HALF_WORD);
        K.commit();
        auto *H = dyn_cast<DrovaneHalfWordConstantLayout>(K.layout.get());
        ASSERT_NE(H, nullptr) << CommitBetween;
        ASSERT_EQ(H->groups.size(), 2u) << CommitBetween;
        // 0x500 alone and the pair: two words, none holding 0x600.
        EXPECT_EQ(pWords(K), 2u) << CommitBetween;
        // Walks the words rather than the pool, since the pool may keep an entry for a removed
        // constant that no word uses.
        for (const DrovaneConstantWord &W : H->words)
            for (uint8_t P : {W.low, W.high})
                if (P != DROVANE_CONSTANT_NONE) {
                    EXPECT_NE(H->pool[P].constant.value, 0x600u) << CommitBetween;
                }
    }
}

TEST_F(DrovaneClauseConstantsTest, WideLayoutAndPendingTuples)
{
    DrovaneClauseConstants K(T64);
    // Wide numbers share a word when they agree above their lowest 4 bits: 0x1230 and 0x123F both
    // give 0x123, while 0x1240 gives 0x124.
    K.addTuple(tuple(A), {num(0x1230)}, DROVANE_CONSTANTS_WIDE);
    K.addTuple(tuple(B), {num(0x123F)}, DROVANE_CONSTANTS_WIDE);
    K.addTuple(tuple(C), {num(0x1240)}, DROVANE_CONSTANTS_WIDE);
    K.addTuple(tuple(A), {sym("table")}, DROVANE_CONSTANTS_WIDE);
    K.addTuple(tuple(A), {sym("table", 2)}, DROVANE_CONSTANTS_WIDE);
    K.commit();
    auto *W = dyn_cast<DrovaneWideConstantLayout>(K.layout.get());
    ASSERT_NE(W, nullptr);
    // 0x1230 and 0x123F share a word; 0x1240 and the high word take their own.
    EXPECT_EQ(W->wordCount(), 4u);
    EXPECT_EQ(W->symbolicCount(), 2u);
    // Drops the last word, which is a symbolic one. Three words and one symbolic remain, so the
    // two tuples added next bring the totals to 5 and 2.
    W->words.pop_back();
    EXPECT_EQ(W->wordCount(), 3u);
    // Two pending tuples on a layout of three words.
    K.addTuple(tuple(B), {sym("other")}, DROVANE_CONSTANTS_WIDE);
    K.addTuple(tuple(C), {num(99)}, DROVANE_CONSTANTS_WIDE);
    EXPECT_EQ(pWords(K), 5u);
    EXPECT_EQ(pSymbolicCount(K), 2u);

    // A pair offered to the wide layout counts both constants.
    DrovaneWideConstantLayout P;
    P.addPair(num(1), num(0x100));
    EXPECT_EQ(P.wordCount(), 2u);
}

TEST_F(DrovaneClauseConstantsTest, AllSymbolic)
{
    DrovaneClauseConstants K(T64);
    K.addTuple(tuple(A), {sym("table"), num(3)}, DROVANE_CONSTANTS_HALF_WORD);
    // One symbolic constant is enough for a tuple: {table, 3} passes although 3 is a number, while
    // {4} on its own turns the answer for the whole account to false.
    EXPECT_TRUE(K.isAllSymbolic());
    K.addTuple(tuple(B), {num(4)}, DROVANE_CONSTANTS_HALF_WORD);
    EXPECT_FALSE(K.isAllSymbolic());
    K.pending.pop_back();
    K.commit();
    // The word {table, 3} holds a symbolic half.
    EXPECT_TRUE(K.isAllSymbolic());
    EXPECT_EQ(K.usage(), uint64_t(1) << 32 | 1);
    // The committed word is full, so 0x80 opens a second word with no symbolic half, and the
    // answer turns false.
    K.addTuple(tuple(C), {num(0x80)}, DROVANE_CONSTANTS_HALF_WORD);
    K.commit();
    EXPECT_FALSE(K.isAllSymbolic());
}

TEST_F(DrovaneClauseConstantsTest, CopiesAreIndependent)
{
    DrovaneClauseConstants K(T64);
    K.addTuple(tuple(A), {num(0x100)}, DROVANE_CONSTANTS_HALF_WORD);
    K.commit();
    K.addTuple(tuple(B), {num(0x200)}, DROVANE_CONSTANTS_HALF_WORD);
    DrovaneClauseConstants Trial(K);
    EXPECT_NE(Trial.layout.get(), K.layout.get());
    EXPECT_EQ(Trial.lastTupleKey, &B);
    EXPECT_EQ(Trial.mode, K.mode);
    Trial.addTuple(tuple(C), {num(0x300)}, DROVANE_CONSTANTS_HALF_WORD);
    Trial.commit();
    // Three halves need two words here. K reports 2 as well, but for another reason: its pending
    // tuple counts as a whole word until commit, though 0x100 and 0x200 would then fit into one.
    EXPECT_EQ(pWords(Trial), 2u);
    EXPECT_EQ(K.pending.size(), 1u);
    EXPECT_EQ(cast<DrovaneHalfWordConstantLayout>(K.layout.get())->groups.size(), 1u);
    EXPECT_EQ(pWords(K), 2u) << "a layout word and a pending tuple";

    DrovaneClauseConstants Empty(T32);
    // The destination comes first. It takes over the source's target too, so an account made for
    // drovane32 ends up pointing at T64, which must outlive it.
    DrovaneClauseConstants::copy(Empty, K);
    EXPECT_EQ(Empty.target, &T64);
    EXPECT_EQ(Empty.usage(), K.usage());
    DrovaneClauseConstants::copy(K, K);
    EXPECT_EQ(pWords(K), 2u) << "a copy onto itself keeps the account";
    DrovaneClauseConstants NoLayout(T32);
    DrovaneClauseConstants::copy(Empty, NoLayout);
    EXPECT_EQ(Empty.layout, nullptr);
    EXPECT_TRUE(Empty.pending.empty());
}

TEST_F(DrovaneClauseConstantsTest, UnplaceablePairIsRefused)
{
    DrovaneClauseConstants K(T32);
    // Both globals may sit only in a low half, so no single word can hold the pair, and the word
    // count becomes a refusal value above the limit of 8.
    K.addTuple(tuple(A), {declared("ga"), declared("gb")}, DROVANE_CONSTANTS_HALF_WORD);
    K.commit();
    EXPECT_GT(pWords(K), 8u) << "above every clause's capacity";
    // The tuple taken back, the account is sound again.
    K.addTuple(tuple(A), {num(4)}, DROVANE_CONSTANTS_HALF_WORD);
    K.commit();
    EXPECT_EQ(pWords(K), 1u);
}

// The half-word layout on its own.
struct DrovaneHalfWordLayout : DrovaneClauseConstantsTest {
    // The words as (low value, high value), -1 for an empty half.
    static std::vector<std::pair<int64_t, int64_t>> words(const DrovaneHalfWordConstantLayout &L)
    {
        std::vector<std::pair<int64_t, int64_t>> Out;
        auto V = [&L](uint8_t P) {
            return P == DROVANE_CONSTANT_NONE ? int64_t(-1) : int64_t(L.pool[P].constant.value);
        };
        for (const DrovaneConstantWord &W : L.words)
            Out.push_back({V(W.low), V(W.high)});
        return Out;
    }
    using Words = std::vector<std::pair<int64_t, int64_t>>;
};

TEST_F(DrovaneHalfWordLayout, SharedAndPackedHalves)
{
    DrovaneHalfWordConstantLayout Same(true);
    Same.addSingle(num(5));
    Same.addSingle(num(5));
    EXPECT_EQ(Same.groups.size(), 2u);
    ASSERT_EQ(Same.candidates.size(), 2u);
    // Two groups with the same number share their candidates, one for the low and one for the high
    // half, and each candidate lists both groups as served. Picking either one settles both
    // groups.
    for (const DrovaneConstantCandidate &Q : Same.candidates)
        EXPECT_EQ(Q.covers, (SmallVector<uint8_t, 8>{0, 1}));
    Same.solve();
    EXPECT_EQ(words(Same), (Words{{5, -1}}));

    DrovaneHalfWordConstantLayout Two(true);
    Two.addSingle(num(0x10));
    Two.addSingle(num(0x20));
    Two.solve();
    EXPECT_EQ(words(Two), (Words{{0x10, 0x20}}));
    // A low half serves values that differ in their lowest 4 bits only.
    DrovaneHalfWordConstantLayout Near(true);
    Near.addSingle(num(1));
    Near.addSingle(num(2));
    Near.solve();
    EXPECT_EQ(words(Near), (Words{{1, -1}}));

    DrovaneHalfWordConstantLayout Pair(true);
    Pair.addPair(num(0x10), num(0x20));
    Pair.addSingle(num(0x10));
    // A candidate that places the pair also covers the single 0x10, so choosing it leaves nothing
    // for the single to add.
    for (const DrovaneConstantCandidate &Q : Pair.candidates)
        if (Pair.alternativeOf(Q).halves.size() == 2) {
            EXPECT_EQ(Q.covers, (SmallVector<uint8_t, 8>{0, 1}));
        }
    Pair.solve();
    EXPECT_EQ(words(Pair), (Words{{0x10, 0x20}}));
    EXPECT_EQ(Pair.wordCount(), 1u);

    DrovaneHalfWordConstantLayout None(false);
    None.solve();
    EXPECT_EQ(None.wordCount(), 0u);
    EXPECT_FALSE(None.hasWordWithoutSymbolic());
}

TEST_F(DrovaneHalfWordLayout, PoolMatchesLowBitsOnlyInTheLowHalf)
{
    DrovaneHalfWordConstantLayout L(true);
    // The second argument is the half, 0 for low and 1 for high. The six lookups of numbers create
    // four entries: 0x120 low, 0x120 high, 0x12F high and 0x130 low. 0x12F low finds the first of
    // these.
    EXPECT_EQ(L.poolLookup(num(0x120), 0), L.poolLookup(num(0x12F), 0));
    EXPECT_NE(L.poolLookup(num(0x120), 1), L.poolLookup(num(0x12F), 1));
    EXPECT_NE(L.poolLookup(num(0x120), 0), L.poolLookup(num(0x130), 0));
    EXPECT_EQ(L.pool.size(), 4u);
    // Symbols by operand and by whether the high word alone is read.
    EXPECT_EQ(L.poolLookup(sym("table"), 0), L.poolLookup(sym("table", 1), 0));
    EXPECT_NE(L.poolLookup(sym("table"), 0), L.poolLookup(sym("table", 2), 0));
    EXPECT_NE(L.poolLookup(sym("table"), 0), L.poolLookup(sym("other"), 0));
}

TEST_F(DrovaneHalfWordLayout, HalfRules)
{
    struct Case {
        DrovaneConstant C;
        bool Is64, Low, High;
    };
    // Flag 2 acts differently on symbols and globals. On drovane32 it confines a symbol to the
    // high half but lets a global use either one; on the 64-bit target the symbol may use either
    // half and the global only the low one. The number with the same flag stays free to use both.
    const Case Cases[] = {
        {sym("table", 2), false, false, true}, {sym("table", 2), true, true, true},
        {sym("table", 1), false, true, true},  {declared("g"), false, true, false},
        {declared("g"), true, true, false},    {declared("g", 1), false, true, false},
        {declared("g", 2), false, true, true}, {declared("g", 2), true, true, false},
        {num(3, 2), false, true, true},
    };
    for (const Case &C : Cases) {
        DrovaneHalfWordConstantLayout L(C.Is64);
        EXPECT_EQ(L.allowsHalf(C.C, 0), C.Low) << &C - Cases;
        EXPECT_EQ(L.allowsHalf(C.C, 1), C.High) << &C - Cases;
    }
    // On drovane32 a symbolic high-word read only ever sits high.
    DrovaneHalfWordConstantLayout L(false);
    L.addSingle(sym("table", 2));
    L.addSingle(num(1));
    L.solve();
    ASSERT_EQ(L.words.size(), 1u);
    ASSERT_NE(L.words[0].high, DROVANE_CONSTANT_NONE);
    EXPECT_EQ(L.pool[L.words[0].high].constant.kind, DrovaneConstantSymbolic);
    EXPECT_EQ(L.pool[L.words[0].low].constant.value, 1u);
    EXPECT_EQ(L.symbolicCount(), 1u);
    EXPECT_FALSE(L.hasWordWithoutSymbolic());
}

TEST_F(DrovaneHalfWordLayout, OtherAlternativeFillsAnOpenWord)
{
    // The global takes the low half of a word; 7, wanting the low half
    // first, goes into its high half rather than a new word.
    DrovaneHalfWordConstantLayout L(true);
    L.addSingle(declared("g"));
    L.addSingle(num(7));
    L.solve();
    ASSERT_EQ(L.words.size(), 1u);
    EXPECT_EQ(L.pool[L.words[0].low].constant.kind, DrovaneConstantExternalGlobal);
    EXPECT_EQ(L.pool[L.words[0].high].constant.value, 7u);
    // A global is not counted as symbolic, so the word that holds it and 7 is one without a
    // symbolic half.
    EXPECT_TRUE(L.hasWordWithoutSymbolic());

    // Two globals that need low halves take two words.
    DrovaneHalfWordConstantLayout G(true);
    G.addSingle(declared("g"));
    G.addSingle(declared("h"));
    G.solve();
    EXPECT_EQ(G.wordCount(), 2u);
}

TEST_F(DrovaneHalfWordLayout, RemoveLastGroupRestores)
{
    DrovaneHalfWordConstantLayout L(true);
    L.addSingle(num(0x100));
    L.addSingle(num(0x200));
    // The comparison below includes the covers lists, where an index left over from the removed
    // group would point past the two groups that remain.
    auto Before = L.candidates;
    L.addPair(num(0x100), num(0x300));
    EXPECT_GT(L.candidates.size(), Before.size());
    L.removeLastGroup();
    ASSERT_EQ(L.candidates.size(), Before.size());
    for (size_t I = 0; I < Before.size(); ++I) {
        EXPECT_EQ(L.candidates[I].group, Before[I].group);
        EXPECT_EQ(L.candidates[I].item, Before[I].item);
        EXPECT_EQ(L.candidates[I].covers, Before[I].covers) << I;
    }
    EXPECT_EQ(L.groups.size(), 2u);
    EXPECT_GE(L.pool.size(), 4u) << "the pool keeps its entries";
    L.solve();
    EXPECT_EQ(words(L), (Words{{0x100, 0x200}}));
    DrovaneHalfWordConstantLayout Empty(true);
    Empty.removeLastGroup();
    EXPECT_TRUE(Empty.groups.empty());
}

TEST_F(DrovaneHalfWordLayout, GroupWithoutAlternativeEndsSolve)
{
    DrovaneHalfWordConstantLayout L(false);
    L.addSingle(num(1));
    // Both globals need the low half, so the pair gets no alternative and solve gives up on the
    // whole layout, the placeable 1 included.
    L.addPair(declared("g"), declared("h"));
    EXPECT_TRUE(L.groups[1].alternatives.empty());
    L.solve();
    EXPECT_FALSE(L.solved);
    EXPECT_EQ(L.wordCount(), DROVANE_CONSTANT_WORDS_REFUSED);
    // A clone carries everything.
    std::unique_ptr<DrovaneConstantLayout> Copy(L.clone());
    // The clone was taken while the layout was refused, and it keeps that result even after the
    // original drops the pair and solves to one word.
    EXPECT_EQ(Copy->wordCount(), DROVANE_CONSTANT_WORDS_REFUSED);
    L.removeLastGroup();
    L.solve();
    EXPECT_EQ(L.wordCount(), 1u);
    EXPECT_EQ(Copy->wordCount(), DROVANE_CONSTANT_WORDS_REFUSED);
}

TEST_F(DrovaneHalfWordLayout, TablesPastTheirIndexesRefuse)
{
    // Pool indexes are 8-bit, and one value marks an empty half. V << 4 keeps the numbers distinct
    // above the lowest 4 bits, so none share an entry: each takes a low and a high one, 2 * 127 =
    // 254, and 127 halves fill 64 words. One more constant would make 256 entries, too many for
    // the index.
    DrovaneHalfWordConstantLayout L(true);
    // 127 constants: 254 pool entries and candidates, the most that fit.
    for (int64_t V = 0; V < 127; ++V)
        L.addSingle(num(V << 4));
    L.solve();
    EXPECT_FALSE(L.overflowed);
    EXPECT_EQ(L.wordCount(), 64u);
    L.addSingle(num(0x7770));
    L.solve();
    EXPECT_TRUE(L.overflowed);
    EXPECT_EQ(L.wordCount(), DROVANE_CONSTANT_WORDS_REFUSED);
}

TEST_F(DrovaneHalfWordLayout, PairsSettleWordsFirst)
{
    DrovaneHalfWordConstantLayout L(true);
    L.addSingle(num(0x50));
    L.addPair(num(0x10), num(0x20));
    L.addPair(num(0x30), num(0x40));
    L.addSingle(num(0x60));
    L.addSingle(num(0x70));
    L.solve();
    // Each pair needs a whole word, so the pairs go down first in the order they were added. The
    // singles then fill halves in their own order, which leaves 0x70 alone.
    EXPECT_EQ(words(L), (Words{{0x10, 0x20}, {0x30, 0x40}, {0x50, 0x60}, {0x70, -1}}));
}

// The encoder's record layout.
struct DrovaneEncoderLayout : ::testing::Test {
    MCAsmInfo MAI;
    MCContext Ctx{Triple("drovane"), &MAI, nullptr, nullptr};
    Triple T64{"drovane"}, T32{"drovane32"};
    // Counts the records a test hands in. The pair records that come back in Result are of another
    // type and do not change it.
    static int Live;

    struct Counted : DrovaneConstantRecord {
        explicit Counted(DrovaneConstantKey K) : DrovaneConstantRecord(K) { ++Live; }
        ~Counted() override { --Live; }
    };
    void SetUp() override { Live = 0; }
    // Result holds plain pointers. Whatever a test leaves in it is deleted here, so a test that
    // frees its results early must also clear the list.
    void TearDown() override
    {
        for (DrovaneConstantRecord *R : Result)
            delete R;
    }

    SmallVector<DrovaneConstantRecord *, 8> Result;

    // Makes a heap record with a single use of the key. The caller owns it until a layout call
    // takes it over.
    static DrovaneConstantRecord *record(DrovaneConstantKey K, unsigned Tuple, unsigned Operand = 1)
    {
        auto *R = new Counted(K);
        R->uses.push_back({uint8_t(Tuple), 0, uint8_t(Operand), K});
        return R;
    }
    DrovaneConstantKey expr(int64_t V, uint32_t Variant, uint32_t Word = DROVANE_LANE_NONE)
    {
        return DrovaneConstantKey::expression(
            DrovaneMCExpr::create(MCConstantExpr::create(V, Ctx), Word, Variant, Ctx));
    }
    static const DrovaneConstantPairRecord &pair(const DrovaneConstantRecord *R)
    {
        EXPECT_EQ(R->isPair, 1u);
        return *static_cast<const DrovaneConstantPairRecord *>(R);
    }
};
int DrovaneEncoderLayout::Live = 0;

TEST_F(DrovaneEncoderLayout, SharedNumberCarriesBothUses)
{
    SmallVector<DrovaneTupleRecordList, 8> Tuples(2);
    Tuples[0].push_back(record(DrovaneConstantKey::number(42), 0));
    Tuples[1].push_back(record(DrovaneConstantKey::number(42), 1));
    EXPECT_TRUE(drovane_layout_clause_constants(Tuples, T64, Result));
    ASSERT_EQ(Result.size(), 1u);
    const DrovaneConstantPairRecord &P = pair(Result[0]);
    EXPECT_EQ(P.key.value, 42u);
    ASSERT_EQ(P.uses.size(), 2u);
    EXPECT_EQ(P.uses[0].tuple, 0u);
    EXPECT_EQ(P.uses[1].tuple, 1u);
    // An unused high half reads as the number 0 with no uses; the empty list, not the value, tells
    // it apart from a real zero.
    EXPECT_FALSE(P.highKey.isExpr());
    EXPECT_EQ(P.highKey.value, 0u);
    EXPECT_TRUE(P.highUses.empty());
    EXPECT_EQ(P.ecn, 0u);
    EXPECT_EQ(Live, 0) << "the given records are deleted";
    EXPECT_TRUE(Tuples[0].empty());
    EXPECT_TRUE(Tuples[1].empty());
}

TEST_F(DrovaneEncoderLayout, PairHalvesFollowTheHalfRules)
{
    struct Case {
        const Triple *Target;
        bool HighFirstRecord;
    };
    // The same pair on both targets. On drovane32 the PCREL_HI expression may sit only in the high
    // half, so the first record moves there and 9 goes low; on drovane the given order stands.
    // Operands 1 and 3 show that the uses move with their keys.
    for (const Case &C : {Case{&T64, false}, Case{&T32, true}}) {
        DrovaneConstantKey Hi = expr(16, DROVANE_EXPR_PCREL_HI);
        SmallVector<DrovaneTupleRecordList, 8> Tuples(1);
        Tuples[0] = {record(Hi, 0, 1), record(DrovaneConstantKey::number(9), 0, 3)};
        EXPECT_TRUE(drovane_layout_clause_constants(Tuples, *C.Target, Result));
        ASSERT_EQ(Result.size(), 1u);
        const DrovaneConstantPairRecord &P = pair(Result[0]);
        const DrovaneConstantKey &OfA = C.HighFirstRecord ? P.highKey : P.key;
        const DrovaneConstantUses &UsesOfA = C.HighFirstRecord ? P.highUses : P.uses;
        const DrovaneConstantUses &UsesOfB = C.HighFirstRecord ? P.uses : P.highUses;
        EXPECT_EQ(OfA.getExpr(), Hi.getExpr());
        ASSERT_EQ(UsesOfA.size(), 1u);
        EXPECT_EQ(UsesOfA[0].operand, 1u);
        ASSERT_EQ(UsesOfB.size(), 1u);
        EXPECT_EQ(UsesOfB[0].operand, 3u);
        for (DrovaneConstantRecord *R : Result)
            delete R;
        Result.clear();
    }
    EXPECT_EQ(Live, 0);
}

TEST_F(DrovaneEncoderLayout, Variant3LandsHighOn32Bit)
{
    DrovaneConstantKey Hi = expr(16, DROVANE_EXPR_PCREL_HI);
    SmallVector<DrovaneTupleRecordList, 8> Tuples(1);
    Tuples[0] = {record(Hi, 0)};
    EXPECT_TRUE(drovane_layout_clause_constants(Tuples, T32, Result));
    ASSERT_EQ(Result.size(), 1u);
    EXPECT_EQ(pair(Result[0]).highKey.getExpr(), Hi.getExpr());
    EXPECT_EQ(pair(Result[0]).key.value, 0u);
    EXPECT_EQ(pair(Result[0]).highUses.size(), 1u);

    DrovaneEncoderConstantLayout L(false);
    DrovaneConstantRecord V1W1(expr(4, DROVANE_EXPR_PLAIN1, DROVANE_LANE_W0));
    DrovaneConstantRecord V1W2(expr(4, DROVANE_EXPR_PLAIN1, DROVANE_LANE_W1));
    EXPECT_FALSE(L.allowsHalf(V1W1, 1));
    EXPECT_TRUE(L.allowsHalf(V1W2, 1));
    // allowsHalf reads the target flag on each call, so switching it changes the answer for the
    // same record: with lane W1 it may go high only on the 32-bit target.
    L.is64BitTarget = true;
    EXPECT_FALSE(L.allowsHalf(V1W2, 1));
    EXPECT_TRUE(L.allowsHalf(V1W2, 0));
}

TEST_F(DrovaneEncoderLayout, EmptyEntriesGiveNothing)
{
    SmallVector<DrovaneTupleRecordList, 8> Tuples(3);
    EXPECT_TRUE(drovane_layout_clause_constants(Tuples, T64, Result));
    EXPECT_TRUE(Result.empty());

    // An entry of three records stays with the caller.
    Tuples[1] = {record(DrovaneConstantKey::number(1), 1), record(DrovaneConstantKey::number(2), 1),
                 record(DrovaneConstantKey::number(3), 1)};
    EXPECT_FALSE(drovane_layout_clause_constants(Tuples, T64, Result));
    EXPECT_TRUE(Result.empty());
    EXPECT_EQ(Live, 3);
    Tuples[0] = {record(DrovaneConstantKey::number(5), 0)};
    // The failure is partial: the entry that fits is laid out and its record consumed, while the
    // three records of the oversized entry survive and have to be deleted by the test.
    EXPECT_FALSE(drovane_layout_clause_constants(Tuples, T64, Result));
    EXPECT_EQ(Result.size(), 1u);
    EXPECT_EQ(Live, 3);
    EXPECT_TRUE(Tuples[0].empty());
    for (DrovaneConstantRecord *R : Tuples[1])
        delete R;
    EXPECT_EQ(Live, 0);
}

TEST_F(DrovaneEncoderLayout, UnplaceablePairIsLeftWithTheCaller)
{
    // With and without a placeable tuple before it: the pair alone reaches
    // no pool entry, and still the call fails.
    for (bool WithSingle : {true, false}) {
        SmallVector<DrovaneTupleRecordList, 8> Tuples(2);
        if (WithSingle)
            Tuples[0] = {record(DrovaneConstantKey::number(5), 0)};
        Tuples[1] = {record(expr(4, DROVANE_EXPR_PLAIN1, DROVANE_LANE_W0), 1),
                     record(expr(8, DROVANE_EXPR_PLAIN1, DROVANE_LANE_W0), 1)};
        EXPECT_FALSE(drovane_layout_clause_constants(Tuples, T64, Result)) << WithSingle;
        EXPECT_TRUE(Result.empty()) << WithSingle;
        // Unlike an oversized entry, an unplaceable pair stops everything. The single 5 could be
        // placed, yet its record stays with the caller too, which gives 3 live records instead of
        // 2.
        EXPECT_EQ(Live, WithSingle ? 3 : 2) << WithSingle;
        for (DrovaneTupleRecordList &T : Tuples)
            for (DrovaneConstantRecord *R : T)
                delete R;
        EXPECT_EQ(Live, 0);
    }
}

TEST_F(DrovaneEncoderLayout, WordsInOrderWithMergedUses)
{
    // 0x10 alone, the pair (0x20, 0x30), 0x30 alone (served by the pair's
    // high half) and 0x11 (0x10's low half, which ignores the lowest 4
    // bits).
    SmallVector<DrovaneTupleRecordList, 8> Tuples(4);
    Tuples[0] = {record(DrovaneConstantKey::number(0x10), 0)};
    Tuples[1] = {record(DrovaneConstantKey::number(0x20), 1, 1), record(DrovaneConstantKey::number(0x30), 1, 3)};
    Tuples[2] = {record(DrovaneConstantKey::number(0x30), 2)};
    Tuples[3] = {record(DrovaneConstantKey::number(0x11), 3)};
    EXPECT_TRUE(drovane_layout_clause_constants(Tuples, T64, Result));
    ASSERT_EQ(Result.size(), 2u);
    const DrovaneConstantPairRecord &First = pair(Result[0]), &Second = pair(Result[1]);
    EXPECT_EQ(First.key.value, 0x20u);
    EXPECT_EQ(First.highKey.value, 0x30u);
    ASSERT_EQ(First.highUses.size(), 2u);
    EXPECT_EQ(First.highUses[0].tuple, 1u);
    EXPECT_EQ(First.highUses[1].tuple, 2u);
    EXPECT_EQ(First.uses.size(), 1u);
    EXPECT_EQ(Second.key.value, 0x10u);
    ASSERT_EQ(Second.uses.size(), 2u);
    // The use keeps the value it asked for, 0x11, under the key 0x10. This does not count as
    // differing, because a low half ignores the lowest 4 bits.
    EXPECT_EQ(Second.uses[1].value.value, 0x11u);
    EXPECT_TRUE(Second.highUses.empty());
    EXPECT_FALSE(Second.hasDifferingUse());
    EXPECT_EQ(Live, 0);

    // The layout's own counts.
    DrovaneConstantRecord Pc(expr(16, DROVANE_EXPR_PCREL)), N(DrovaneConstantKey::number(1));
    // The records live on the stack and are declared ahead of the layout that receives their
    // addresses, so they outlive it and it must not delete them.
    DrovaneEncoderConstantLayout L(true);
    L.addPair(&Pc, &N);
    L.solve();
    EXPECT_EQ(L.wordCount(), 1u);
    EXPECT_EQ(L.pcRelCount(), 1u);
    EXPECT_FALSE(L.hasWordWithoutPcRel());
    std::unique_ptr<DrovaneEncoderConstantLayout> Copy(L.clone());
    // The original grows after the clone was taken, so the clone's single group shows that the two
    // do not share their group list.
    L.addSingle(&N);
    L.addSingle(&N);
    L.solve();
    EXPECT_EQ(Copy->groups.size(), 1u);
    EXPECT_EQ(L.wordCount(), 1u) << "the number rides in the pair's half";
}

} // namespace
