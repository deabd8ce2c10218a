// The fixup kinds and their application, the clause layout against the
// tests' decoder of the clause format (tests/support), and the code
// emitter's records, output, dump and error reports.

#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/mc/vexa_drovane_asm_backend.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause_layout.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fixups.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_asm_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_code_emitter.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"
#include "tests/compiler/backend/drovane/drovane_clause_encoder_fixture.h"
#include "tests/support/vexa_drovane_clause_decoder.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCInstrInfo.h>
#include <llvm/MC/MCSymbol.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/Endian.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using namespace llvm;

namespace {

MCFixup pFixup(unsigned kind, const MCExpr *expr = nullptr, uint32_t offset = 0)
{
    return MCFixup::create(offset, expr, MCFixupKind(kind));
}

uint64_t pBits(uint64_t word, unsigned lo, unsigned n)
{
    return (word >> lo) & (n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1);
}

TEST(DrovaneFixups, KindTable)
{
    DrovaneAsmBackend Backend;
    EXPECT_EQ(Backend.getNumFixupKinds(), 58u);
    struct Row {
        unsigned kind;
        const char *name;
        unsigned offset, size;
        bool pcrel;
    } Rows[] = {
        {128, "fixup_R_DROVANE_LL28", 8, 28, false},       {140, "fixup_R_DROVANE_EC0_H45", 19, 45, false},
        {143, "fixup_R_DROVANE_T2_32_RRB", 19, 4, false},  {156, "fixup_R_DROVANE_T7_64_RRB", 8, 4, false},
        {157, "fixup_R_DROVANE_PCREL_LL28", 8, 24, true},  {160, "fixup_R_DROVANE_PCREL_LH04", 0, 0, true},
        {162, "fixup_R_DROVANE_PCREL_HH32", 32, 28, true}, {165, "fixup_R_DROVANE_PCREL_H60", 4, 56, true},
        {163, "fixup_R_DROVANE_PCREL_L56", 8, 56, true},   {185, "fixup_R_DROVANE_PCREL_T7_64_RRB", 8, 4, true},
    };
    for (const Row &R : Rows) {
        const MCFixupKindInfo &I = Backend.getFixupKindInfo(MCFixupKind(R.kind));
        EXPECT_STREQ(I.Name, R.name);
        EXPECT_EQ(I.TargetOffset, R.offset) << R.name;
        EXPECT_EQ(I.TargetSize, R.size) << R.name;
        EXPECT_EQ((I.Flags & MCFixupKindInfo::FKF_IsPCRel) != 0, R.pcrel) << R.name;
    }
    EXPECT_STREQ(Backend.getFixupKindInfo(FK_Data_4).Name, "FK_Data_4");
    // Past the last kind: an empty entry, not a read beyond the table.
    const MCFixupKindInfo &Past = Backend.getFixupKindInfo(MCFixupKind(186));
    EXPECT_STREQ(Past.Name, "");
    EXPECT_EQ(Past.TargetSize, 0u);
    EXPECT_EQ(drovane_pcrel_fixup_kind(fixup_R_DROVANE_H60), unsigned(fixup_R_DROVANE_PCREL_H60));
    EXPECT_EQ(drovane_selector_fixup_kind(5, true), unsigned(fixup_R_DROVANE_T5_64_RRB));
    DrovaneObjectTargetWriter Writer(false);
    EXPECT_EQ(Writer.getVexaFormat(), vexa::triple::VBS2);
    EXPECT_EQ(Writer.getFormat(), Triple::ELF);
    EXPECT_FALSE(Writer.is64Bit());
}

TEST(DrovaneFixups, ValueInsertion)
{
    MCContext Ctx(Triple("drovane"), nullptr, nullptr, nullptr);
    const uint64_t V = 0xFEDCBA9876543210ull;
    // L56 on one word, L04 on the next: the value's bits 4-63.
    uint64_t Lo = 0, Hi = 0;
    drovane_apply_fixup_value(pFixup(fixup_R_DROVANE_L56), &Lo, V);
    drovane_apply_fixup_value(pFixup(fixup_R_DROVANE_L04), &Hi, V);
    EXPECT_EQ(Lo, (V >> 4) << 8);
    EXPECT_EQ(Hi, V >> 60);
    EXPECT_EQ((Lo >> 8 | Hi << 56), V >> 4);

    struct Case {
        unsigned kind;
        uint64_t before, value, after;
    } Cases[] = {
        {fixup_R_DROVANE_PCREL_L04, 0x1234, ~0ull, 0x1234},
        {fixup_R_DROVANE_PCREL_LH04, 0x5, ~0ull, 0x5},
        // (13 + 3) kept to 4 bits: zero, neighbours untouched.
        {fixup_R_DROVANE_M_7_3, ~0ull, 0xD0000000, ~(0xFull << 32)},
        {fixup_R_DROVANE_T2_64_RRB, 0, 0x2B, 0xBull << 19},
        {fixup_R_DROVANE_T2_64_RRB, ~0ull, 0x20, ~(0xFull << 19)},
        {fixup_R_DROVANE_PCREL_H60, ~0ull, 0, 0xFull | 0xFull << 60},
        {fixup_R_DROVANE_EC0_HL13, 0, 0xFFFFFFFF, 0x1FFFull << 19},
        {FK_Data_4, 0xAAAAAAAA00000000ull, 0x1122334455ull, 0xAAAAAAAA22334455ull},
        {FK_Data_1, ~0ull, 0x1234, 0xFFFFFFFFFFFFFF34ull},
        {FK_Data_8, 0, V, V},
    };
    for (const Case &C : Cases) {
        uint64_t W = C.before;
        drovane_apply_fixup_value(pFixup(C.kind), &W, C.value);
        EXPECT_EQ(W, C.after) << "kind " << C.kind;
    }

    // The high lane of a target expression applies the upper half.
    const DrovaneMCExpr *High =
        DrovaneMCExpr::create(MCConstantExpr::create(0, Ctx), DROVANE_LANE_W1, DROVANE_EXPR_HEX, Ctx);
    uint64_t W = 0;
    drovane_apply_fixup_value(pFixup(fixup_R_DROVANE_HH32, High), &W, 0xABCD000012345678ull);
    EXPECT_EQ(W, 0xABCD0000ull << 32);
}

TEST(DrovaneFixups, ApplyPatchesOnlyTheKindsBytes)
{
    // A 4-byte data fixup keeps the bytes after it.
    char Data[12];
    std::memset(Data, 0x77, sizeof Data);
    drovane_apply_fixup_bytes(pFixup(FK_Data_4, nullptr, 2), MutableArrayRef<char>(Data, sizeof Data), 0x01020304);
    const unsigned char Want[12] = {0x77, 0x77, 4, 3, 2, 1, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77};
    EXPECT_EQ(std::memcmp(Data, Want, sizeof Want), 0);
    // A word fixup near the end writes nothing past the data.
    char Small[6] = {0, 0, 0, 0, 0, 0};
    char Guard[4] = {9, 9, 9, 9};
    drovane_apply_fixup_bytes(pFixup(fixup_R_DROVANE_H60, nullptr, 2), MutableArrayRef<char>(Small, 4), ~0ull);
    EXPECT_EQ(uint8_t(Small[2]), 0xF0u);
    EXPECT_EQ(uint8_t(Small[3]), 0xFFu);
    EXPECT_EQ(Small[4], 0);
    EXPECT_EQ(Guard[0], 9);
}

TEST(DrovaneFixups, AsmInfo)
{
    DrovaneMCAsmInfo Elf(Triple("drovane-unknown-unknown-elf")), Bin(Triple("drovane-unknown-unknown-vbs2"));
    EXPECT_STREQ(Elf.getCommentString().data(), ";");
    EXPECT_EQ(Elf.getPrivateGlobalPrefix(), ".L");
    EXPECT_EQ(Elf.getPrivateLabelPrefix(), ".L");
    EXPECT_TRUE(Elf.hasDotTypeDotSizeDirective());
    EXPECT_FALSE(Bin.hasDotTypeDotSizeDirective());
}

// ---- Layout against a decoder of the clause format ----

using vexa_test::ClauseBits;
using vexa_test::DecodedClause;

using Layout = DrovaneClauseEncoderTest;

// The whole clause as the layout writes it.
std::string pLayOut(DrovaneClauseEncoder &enc, SmallVectorImpl<MCFixup> &fixups)
{
    DrovaneClauseLayout L(enc);
    L.layout();
    SmallString<128> Bytes;
    raw_svector_ostream OS(Bytes);
    L.output(OS, fixups, -1);
    return std::string(Bytes.begin(), Bytes.end());
}

// Each generated clause reads back alone, and the walk over all of them in
// a row (a padding quadword after each) finds every one by its tags.
TEST_F(Layout, RoundTripOfGeneratedClauses)
{
    std::mt19937_64 Random(281);
    set64();
    std::string Code;
    std::vector<DecodedClause> Written;
    for (unsigned N = 1; N <= 8; ++N) {
        bool Embedded = drovane_clause_has_spare_half_word(N);
        unsigned Room = 2 * (8 - drovane_clause_words_for_tuples(N)) + (Embedded ? 1 : 0);
        for (unsigned NC : {0u, 1u, 2u, Room}) {
            if (NC > Room || NC > 6)
                continue;
            SCOPED_TRACE(testing::Message() << N << " tuples, " << NC << " constants");
            Clause.Tuples.clear();
            for (unsigned T = 0; T < N; ++T)
                regs(Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN);
            Clause.Header = (Random() & ((uint64_t(1) << 45) - 1)) | uint64_t(0xF) << 35;
            DrovaneClauseEncoder &E = encoder();
            for (DrovaneTupleEncoding &T : E.tuples) {
                T.selector = uint32_t(Random() & 0xFF);
                T.registerBlock = uint32_t(Random() & 0x7FFFFFF);
                T.encoding[0][0] = uint32_t(Random() & 0x7FFFFF);
                T.encoding[1][0] = uint32_t(Random() & 0xFFFFF);
            }
            // Constants with zero low bits and top bits that read as no
            // PC-relative mode, numbered in order; an odd count past the
            // embedded slot gets its zero companion as the encoder pads.
            unsigned Count = NC + ((NC > (Embedded ? 1u : 0u) && (NC - (Embedded ? 1 : 0)) % 2) ? 1 : 0);
            std::vector<uint64_t> Values;
            for (unsigned I = 0; I < Count; ++I) {
                uint64_t V = I < NC ? (Random() & ~uint64_t(0xF)) : 0;
                Values.push_back(V);
                E.constants.push_back(std::make_unique<DrovaneConstantRecord>(DrovaneConstantKey::number(V)));
                E.constants.back()->ecn = I;
            }
            SmallVector<MCFixup, 4> Fixups;
            std::string Bytes = pLayOut(E, Fixups);
            EXPECT_TRUE(Fixups.empty());
            unsigned Quads = drovane_clause_words_for_tuples(N) +
                             (Count > (Embedded ? 1u : 0u) ? (Count - (Embedded ? 1 : 0)) / 2 : 0);
            ASSERT_EQ(Bytes.size(), 16u * Quads);
            ClauseBits C{std::vector<uint8_t>(Bytes.begin(), Bytes.end())};
            DecodedClause D = vexa_test::decode_clause(C, N, Count);
            EXPECT_EQ(D.header, Clause.Header & ((uint64_t(1) << 45) - 1));
            for (unsigned T = 0; T < N; ++T) {
                EXPECT_EQ(D.tuple_low[T], pBits(drovane_tuple_word_low(E.tuples[T]), 0, 64)) << T;
                EXPECT_EQ(D.tuple_high[T], drovane_tuple_word_high(E.tuples[T]) & 0x3FFFu) << T;
            }
            ASSERT_EQ(D.constants.size(), Values.size());
            for (unsigned I = 0; I < Values.size(); ++I)
                EXPECT_EQ(D.constants[I], Values[I] >> 4) << I;
            // Constant quadwords: their code, 0x30, and 0x40 on the last.
            for (unsigned P = drovane_clause_words_for_tuples(N); P < Quads; ++P)
                EXPECT_EQ(D.tag[P] & 0x30u, 0x30u);
            if (Quads > drovane_clause_words_for_tuples(N)) {
                EXPECT_EQ(D.tag[Quads - 1] & 0x40u, 0x40u);
            }
            D.offset = Code.size();
            D.quads = Quads;
            Written.push_back(D);
            Code += Bytes + std::string(16, '\0');
        }
    }
    std::vector<DecodedClause> Walked;
    std::string Error;
    ASSERT_TRUE(vexa_test::decode_code(reinterpret_cast<const uint8_t *>(Code.data()), Code.size(), &Walked, &Error))
        << Error;
    ASSERT_EQ(Walked.size(), 2 * Written.size());
    for (size_t I = 0; I < Written.size(); ++I) {
        SCOPED_TRACE(I);
        const DecodedClause &W = Walked[2 * I];
        EXPECT_EQ(W.offset, Written[I].offset);
        EXPECT_EQ(W.tuples, Written[I].tuples);
        EXPECT_EQ(W.quads, Written[I].quads);
        EXPECT_EQ(W.header, Written[I].header);
        for (unsigned T = 0; T < W.tuples; ++T)
            EXPECT_EQ(W.tuple_low[T], Written[I].tuple_low[T]) << T;
        EXPECT_EQ(Walked[2 * I + 1].tuples, 0u) << "the padding quadword";
    }
    // Bytes that start no clause are refused.
    const uint8_t Stray[16] = {0x33};
    EXPECT_FALSE(vexa_test::decode_code(Stray, sizeof Stray, &Walked, &Error));
}

// Tags of every tuple count, with tuples whose top bits are zero: without a
// constant quadword after the tuples and with one; and the constant
// quadwords' codes by position and low constant (position 5 taking 6, 7
// or 8), 0x30, and 0x40 on the last.
TEST_F(Layout, TagsByTupleCountAndConstantQuadwords)
{
    struct Row {
        std::vector<uint8_t> Without, With;
    };
    const Row Rows[9] = {
        {},
        {{0x48}, {0x08}},
        {{0x28, 0x43}, {0x28, 0x03}},
        {{0x28, 0x20, 0x44}, {0x28, 0x20, 0x04}},
        {{0x28, 0x20, 0x45}, {0x28, 0x20, 0x05}},
        {{0x28, 0x20, 0x80, 0x50}, {0x28, 0x20, 0x80, 0x10}},
        {{0x28, 0x20, 0x01, 0x60, 0x46}, {0x28, 0x20, 0x01, 0x60, 0x06}},
        {{0x28, 0x20, 0x01, 0x60, 0x47}, {0x28, 0x20, 0x01, 0x60, 0x07}},
        {{0x28, 0x20, 0x01, 0x60, 0xC0, 0x58}, {0x28, 0x20, 0x01, 0x60, 0xC0, 0x18}},
    };
    // code(p, i) of a constant quadword at position p whose low constant is
    // constant i.
    auto Code = [](unsigned P, unsigned I) -> unsigned {
        switch (P) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 3:
            return I == 0 ? 2 : 3;
        case 4:
            return I == 1 ? 4 : 5;
        case 5:
            return I == 0 ? 6 : I == 1 ? 7 : 8;
        case 6:
            return I == 2 ? 10 : I == 3 ? 11 : 9;
        default:
            return I == 4 ? 13 : I == 5 ? 14 : 12;
        }
    };
    set64();
    std::set<unsigned> Position5Codes;
    for (unsigned N = 1; N <= 8; ++N) {
        const bool Embedded = drovane_clause_has_spare_half_word(N);
        const unsigned TupleQuads = drovane_clause_words_for_tuples(N);
        const unsigned Room = 2 * (8 - TupleQuads) + (Embedded ? 1 : 0);
        for (unsigned NC : {0u, Embedded ? 1u : 0u, Embedded ? 2u : 1u, Room}) {
            SCOPED_TRACE(testing::Message() << N << " tuples, " << NC << " constants");
            Clause.Tuples.clear();
            for (unsigned T = 0; T < N; ++T)
                regs(Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN);
            DrovaneClauseEncoder &E = encoder();
            const unsigned Outside = NC > (Embedded ? 1u : 0u) ? NC - (Embedded ? 1u : 0u) : 0;
            const unsigned Count = NC + Outside % 2;
            for (unsigned I = 0; I < Count; ++I) {
                E.constants.push_back(std::make_unique<DrovaneConstantRecord>(DrovaneConstantKey::number(0x100 * I)));
                E.constants.back()->ecn = I;
            }
            SmallVector<MCFixup, 4> Fixups;
            std::string Bytes = pLayOut(E, Fixups);
            const unsigned Quads = TupleQuads + (Outside + 1) / 2;
            ASSERT_EQ(Bytes.size(), 16u * Quads);
            const std::vector<uint8_t> &Tuples = Outside > 0 ? Rows[N].With : Rows[N].Without;
            ASSERT_EQ(Tuples.size(), TupleQuads);
            for (unsigned Q = 0; Q < TupleQuads; ++Q)
                EXPECT_EQ(unsigned(uint8_t(Bytes[16 * Q])), unsigned(Tuples[Q])) << "quadword " << Q;
            for (unsigned P = TupleQuads; P < Quads; ++P) {
                const unsigned Low = (Embedded ? 1 : 0) + 2 * (P - TupleQuads);
                const unsigned Want = Code(P, Low) | 0x30 | (P + 1 == Quads ? 0x40 : 0);
                EXPECT_EQ(unsigned(uint8_t(Bytes[16 * P])), Want) << "constant quadword " << P;
                if (P == 5)
                    Position5Codes.insert(Code(P, Low));
            }
        }
    }
    // All three codes of position 5 were met.
    EXPECT_EQ(Position5Codes, (std::set<unsigned>{6, 7, 8}));
}

TEST_F(Layout, ThirtyTwoBitPairsAndPcRelativeModes)
{
    // A 32-bit clause of one tuple with one pair: L bits 4-31 at 8, H bits
    // 0-27 at 36 and 28-31 at 64.
    regs(Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN);
    {
        DrovaneClauseEncoder &E = encoder();
        E.constants.push_back(std::make_unique<DrovaneConstantPairRecord>(DrovaneConstantKey::number(0x87654320),
                                                                          DrovaneConstantKey::number(0xFEDCBA98)));
        E.constants.push_back(std::make_unique<DrovaneConstantPairRecord>(DrovaneConstantKey::number(0x11111110),
                                                                          DrovaneConstantKey::number(0x22222222)));
        E.constants[1]->ecn = 1;
        SmallVector<MCFixup, 4> Fixups;
        std::string Bytes = pLayOut(E, Fixups);
        ASSERT_EQ(Bytes.size(), 32u);
        uint64_t Lo = support::endian::read64le(Bytes.data() + 16), Hi = support::endian::read64le(Bytes.data() + 24);
        EXPECT_EQ(uint8_t(Lo), 0x70u); // code(1, 0) | 0x70
        EXPECT_EQ(pBits(Lo, 8, 28), 0x8765432u);
        EXPECT_EQ(pBits(Lo, 36, 28), 0xEDCBA98u);
        EXPECT_EQ(pBits(Hi, 0, 4), 0xFu);
        EXPECT_EQ(pBits(Hi, 4, 28), 0x1111111u);
        EXPECT_EQ(pBits(Hi, 32, 32), 0x22222222u);
        EXPECT_TRUE(Fixups.empty());
    }

    // 64-bit: two PC-relative constants (kind 1 each) write M1 = 2 at bits
    // 64-67 and M2 = 0; their fixups are PC-relative twins that leave
    // those bits alone.
    set64();
    DrovaneClauseEncoder &E = encoder();
    const MCExpr *Sym = MCSymbolRefExpr::create(Ctx->getOrCreateSymbol("f"), *Ctx);
    for (unsigned K = 0; K < 2; ++K) {
        E.constants.push_back(std::make_unique<DrovaneConstantRecord>(
            DrovaneConstantKey::expression(DrovaneMCExpr::create(Sym, DROVANE_LANE_NONE, DROVANE_EXPR_PCREL, *Ctx))));
        E.constants.back()->ecn = K;
    }
    SmallVector<MCFixup, 4> Fixups;
    std::string Bytes = pLayOut(E, Fixups);
    ASSERT_EQ(Bytes.size(), 32u);
    uint64_t Hi = support::endian::read64le(Bytes.data() + 24);
    EXPECT_EQ(pBits(Hi, 0, 4), 2u);
    EXPECT_EQ(pBits(Hi, 60, 4), 0u);
    std::vector<unsigned> Kinds;
    for (const MCFixup &F : Fixups)
        Kinds.push_back(F.getKind());
    std::vector<unsigned> Want = {fixup_R_DROVANE_PCREL_L56, fixup_R_DROVANE_PCREL_L04, fixup_R_DROVANE_PCREL_H60};
    EXPECT_EQ(Kinds, Want);
    EXPECT_EQ(Fixups[0].getOffset(), 16u);
    EXPECT_EQ(Fixups[2].getOffset(), 24u);
}

// The PC-relative mode values of a constant quadword whose low constant A is
// PC-relative, by A's kind and B's, in a 32-bit clause of one tuple: kind 1
// a 64-bit PC-relative value, 2 a pair whose high word is PC-relative, 3 a
// pair of two PC-relative words, 0 a pair of numbers (whose top bits t
// and low word's top bits enter the values).
TEST_F(Layout, PcRelativeModeValuesByKind)
{
    const MCExpr *Sym = MCSymbolRefExpr::create(Ctx->getOrCreateSymbol("f"), *Ctx);
    auto PcRel = [&] {
        return DrovaneConstantKey::expression(DrovaneMCExpr::create(Sym, DROVANE_LANE_NONE, DROVANE_EXPR_PCREL, *Ctx));
    };
    auto Make = [&](unsigned Kind) -> std::unique_ptr<DrovaneConstantRecord> {
        switch (Kind) {
        case 1:
            return std::make_unique<DrovaneConstantRecord>(PcRel());
        case 2:
            return std::make_unique<DrovaneConstantPairRecord>(DrovaneConstantKey::number(0x10), PcRel());
        case 3:
            return std::make_unique<DrovaneConstantPairRecord>(PcRel(), PcRel());
        default:
            // Low word's top bits 5, high word's (t) 9.
            return std::make_unique<DrovaneConstantPairRecord>(DrovaneConstantKey::number(0x50000010),
                                                               DrovaneConstantKey::number(0x90000000));
        }
    };
    struct Case {
        unsigned A, B;
        // M1 to M4 at bits 64, 124, 32 and 92; -1 for none.
        int M[4];
    } Cases[] = {
        {1, 1, {2, 0, -1, -1}},   {1, 2, {6, 0, -1, -1}},   {1, 3, {6, 0, -1, -1}}, {2, 1, {5, 0, -1, -1}},
        {2, 3, {5, 0, -1, -1}},   {3, 1, {7, 0, -1, -1}},   {3, 2, {7, 0, 1, -1}},  {3, 3, {7, 0, 2, 0}},
        {1, 0, {10, -1, -1, -1}}, {2, 0, {13, -1, -1, -1}}, {3, 0, {0, -1, 5, -1}},
    };
    static const unsigned At[4] = {64, 124, 32, 92};
    for (const Case &C : Cases) {
        SCOPED_TRACE(testing::Message() << "A kind " << C.A << ", B kind " << C.B);
        Clause.Tuples.clear();
        regs(Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN);
        DrovaneClauseEncoder &E = encoder();
        E.constants.push_back(Make(C.A));
        E.constants.push_back(Make(C.B));
        E.constants[1]->ecn = 1;
        ASSERT_EQ(E.constants[0]->pcRelClass(), C.A);
        ASSERT_EQ(E.constants[1]->pcRelClass(), C.B);
        SmallVector<MCFixup, 4> Fixups;
        std::string Bytes = pLayOut(E, Fixups);
        ASSERT_EQ(Bytes.size(), 32u);
        ClauseBits Bits{std::vector<uint8_t>(Bytes.begin(), Bytes.end())};
        for (unsigned K = 0; K < 4; ++K) {
            if (C.M[K] >= 0) {
                EXPECT_EQ(Bits.get(128 + At[K], 4), uint64_t(C.M[K])) << "M" << K + 1;
            }
        }
    }
}

// Fields within one word, across one boundary and across two (64 bits at
// an odd offset), at the clause's last bit, a field wider than the value
// (its bits past 64 stay zero), and the no-ops: width 0 and a
// field past the clause's 1024 bits. Each against the bits set one by one.
TEST_F(Layout, WriteOrsTheFieldsLowBitsAtItsOffset)
{
    struct Case {
        unsigned bit, width;
        uint64_t value;
    } Cases[] = {{0, 8, 0x1A5},
                 {5, 3, 7},
                 {28, 8, 0xFF},
                 {32, 32, 0xFFFFFFFF},
                 {67, 45, ~0ull},
                 {31, 64, ~0ull},
                 {33, 64, 0x8000000000000001ull},
                 {127, 1, 1},
                 {1023, 1, 1},
                 {960, 64, 0x0123456789ABCDEFull},
                 {100, 0, ~0ull},
                 {1000, 30, ~0ull},
                 {990, 70, ~0ull},
                 {900, 70, ~0ull}};
    DrovaneClauseEncoder &E = encoder();
    for (const Case &C : Cases) {
        DrovaneClauseLayout L(E);
        L.clear();
        L.bits[3] = 0x10; // written fields OR into what is there
        uint32_t Want[32] = {};
        Want[3] = 0x10;
        bool Fits = C.width > 0 && C.bit + C.width <= 1024;
        for (unsigned K = 0; Fits && K < C.width && K < 64; ++K)
            if ((C.value >> K) & 1)
                Want[(C.bit + K) / 32] |= 1u << ((C.bit + K) % 32);
        L.write(C.bit, C.width, C.value);
        for (unsigned W = 0; W < 32; ++W)
            EXPECT_EQ(L.bits[W], Want[W]) << "bit " << C.bit << " width " << C.width << " word " << W;
        EXPECT_EQ(L.usedBits, Fits ? C.bit + C.width : 0u) << "bit " << C.bit;
    }
}

TEST_F(Layout, DumpOfATuple)
{
    set64();
    regs(Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN, Drovane::RN);
    DrovaneClauseEncoder &E = encoder();
    E.tuples[0].selector = 0x45;
    E.tuples[0].registerBlock = 0x7E00000; // bits 21-26: mode 2
    std::string Text;
    raw_string_ostream OS(Text);
    drovane_dump_clause(OS, E);
    DrovaneClauseLayout L(E);
    L.layout();
    L.print(OS);
    OS.flush();
    for (const char *Part : {"ClauseEncoding {\nHeader: ", "\n  Plg: ", "\n  Eplg: ", "\nClause Constants:\n T0\n",
                             "    FAURAM  : 01000101\n", "    RegBlock: cl64 M2: 111111|00000|00|0000|00000|00000\n",
                             "    FMA Inst: 00000000000000000000000 (temporary 0)\n", "}\n"})
        EXPECT_NE(Text.find(Part), std::string::npos) << Part << "\n" << Text;
    // The layout print: one line of 128 places with nine gaps.
    size_t Line = Text.rfind("}\n") + 2;
    EXPECT_EQ(Text.size() - Line, 128u + 9u + 1u);
}

struct Emit : DrovaneClauseEncoderTest {
    MCInstrInfo MII;
    std::unique_ptr<MCCodeEmitter> Emitter;
    void SetUp() override
    {
        DrovaneClauseEncoderTest::SetUp();
        Emitter.reset(createDrovaneMCCodeEmitter(MII, MRI, *Ctx));
    }
    // A tuple of two slots reading registers only.
    void plainTuple() { regs(Drovane::R10, Drovane::R1, Drovane::R2, Drovane::RN, Drovane::R1, Drovane::R3); }
    std::string emit(const MCInst &I, SmallVectorImpl<MCFixup> &fixups)
    {
        SmallString<128> Bytes;
        raw_svector_ostream OS(Bytes);
        static_cast<DrovaneMCCodeEmitter &>(*Emitter).encode(I, OS, fixups, nullptr);
        return std::string(Bytes.begin(), Bytes.end());
    }
    std::string emitClause(SmallVectorImpl<MCFixup> &fixups) { return emit(drovane_record_inst(Clause), fixups); }
};

TEST_F(Emit, RecordsRoundTripThroughTheirInstruction)
{
    MCInst I = drovane_record_inst(Clause);
    EXPECT_EQ(drovane_record_of_inst(I), &Clause);
    MCInst Plain;
    Plain.setOpcode(Fma);
    EXPECT_EQ(drovane_record_of_inst(Plain), nullptr);
}

TEST_F(Emit, EmptyClauseIsOnePaddingQuadword)
{
    SmallVector<MCFixup, 4> Fixups;
    cl::opt<bool> &Dump = *drovane_options().MCDump;
    Dump = true;
    testing::internal::CaptureStderr();
    std::string Bytes = emitClause(Fixups);
    std::string Err = testing::internal::GetCapturedStderr();
    Dump = false;
    EXPECT_EQ(Bytes, std::string(16, '\0'));
    EXPECT_TRUE(Fixups.empty());
    EXPECT_NE(Err.find("ClauseEncoding {\n  Padding clause\n}\n"), std::string::npos) << Err;
    EXPECT_NE(Err.find("Clause layout:\n"), std::string::npos);
}

TEST_F(Emit, OneTupleWithoutConstants)
{
    plainTuple();
    SmallVector<MCFixup, 4> Fixups;
    std::string Bytes = emitClause(Fixups);
    ASSERT_FALSE(Ctx->hadError());
    ASSERT_EQ(Bytes.size(), 16u);
    // Redo the checks to know the tuple word.
    DrovaneClauseEncoder &E = encoder();
    ASSERT_FALSE(drovane_prepare_clause(E) || drovane_check_clause_instructions(E));
    uint64_t Top = drovane_tuple_word_high(E.tuples[0]) >> 11 & 7;
    EXPECT_EQ(uint8_t(Bytes[0]), 0x48u | Top);
    uint64_t Word1 = support::endian::read64le(Bytes.data() + 8);
    EXPECT_EQ(Word1 >> 19, Clause.Header & ((uint64_t(1) << 45) - 1));
    EXPECT_TRUE(Fixups.empty());
}

TEST_F(Emit, LoneTupleAndSlotGiveTenBytes)
{
    plainTuple();
    SmallVector<MCFixup, 4> Fixups;
    std::string FromTuple = emit(drovane_record_inst(Clause.Tuples[0]), Fixups);
    EXPECT_EQ(FromTuple.size(), 10u);
    std::string FromSlot = emit(drovane_record_inst(Clause.Tuples[0].Fma), Fixups);
    EXPECT_EQ(FromSlot.size(), 10u);
    MCInst Plain;
    Plain.setOpcode(Clause.Tuples[0].Add.Opcode);
    for (const MCOperand &O : Clause.Tuples[0].Add.Operands)
        Plain.addOperand(O);
    EXPECT_EQ(emit(Plain, Fixups).size(), 10u);
    EXPECT_TRUE(Fixups.empty());
    EXPECT_FALSE(Ctx->hadError());
}

TEST_F(Emit, GoldenTagsAndSelectors)
{
    // Two tuples of a 64-bit clause reading 0x125 and 0x129: one constant
    // slot, each selector with its own operand's low bits.
    set64();
    for (int64_t V : {0x125, 0x129})
        tuple(drovane_test_slot(Fma, drovane_test_reg(Drovane::RN), drovane_test_imm(V), drovane_test_reg(Drovane::R2)),
              drovane_test_slot(Add, drovane_test_reg(Drovane::RN), drovane_test_reg(Drovane::R3),
                                drovane_test_reg(Drovane::R4)));
    SmallVector<MCFixup, 4> Fixups;
    std::string Two = emitClause(Fixups);
    ASSERT_FALSE(Ctx->hadError());
    ASSERT_EQ(Two.size(), 48u);
    EXPECT_EQ(uint8_t(Two[16]), 0x03u);
    EXPECT_EQ(uint8_t(Two[32]), 0x71u); // code(2, 0) | 0x70
    EXPECT_EQ(uint8_t(Two[1]), 0x45u);  // tuple 0's selector
    EXPECT_EQ(uint8_t(Two[17]), 0x49u); // tuple 1's
    // The slot holds the value without its low 4 bits.
    EXPECT_EQ(support::endian::read64le(Two.data() + 32) >> 8, 0x12u);
    EXPECT_TRUE(Fixups.empty());

    // Three tuples without constants: the padding constant takes the
    // embedded slot, no constant quadword.
    Clause.Tuples.clear();
    for (int K = 0; K < 3; ++K)
        plainTuple();
    Clause.Tuples[2].Fma.Operands[TEST_DEST] = drovane_test_reg(Drovane::RN);
    std::string Three = emitClause(Fixups);
    ASSERT_FALSE(Ctx->hadError());
    ASSERT_EQ(Three.size(), 48u);
    EXPECT_EQ(uint8_t(Three[32]), 0x44u);
    EXPECT_EQ(uint8_t(Three[16]) & 0xF8u, 0x20u);
}

TEST_F(Emit, ErrorsFailTheCompilation)
{
    // Four source registers in one tuple: reported, nothing written.
    regs(Drovane::R10, Drovane::R1, Drovane::R2, Drovane::R11, Drovane::R3, Drovane::R4);
    Clause.Tuples[0].Add.Operands[TEST_SRC1] = drovane_test_reg(Drovane::R5);
    SmallVector<MCFixup, 4> Fixups;
    testing::internal::CaptureStderr();
    std::string Bytes = emitClause(Fixups);
    std::string Err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Bytes.empty());
    EXPECT_TRUE(Fixups.empty());
    EXPECT_TRUE(Ctx->hadError());
    EXPECT_NE(Err.find("Too many source registers in Tuple"), std::string::npos) << Err;
}

TEST_F(Emit, SymbolConstantBecomesFixupsOnTheBareSymbol)
{
    set64();
    const MCExpr *Ref = MCSymbolRefExpr::create(Ctx->getOrCreateSymbol("tex.w0"), *Ctx);
    MCOperand Sym = MCOperand::createExpr(DrovaneMCExpr::create(Ref, DROVANE_LANE_NONE, DROVANE_EXPR_HEX, *Ctx));
    tuple(drovane_test_slot(Fma, drovane_test_reg(Drovane::RN), Sym, drovane_test_reg(Drovane::R2)),
          drovane_test_slot(Add, drovane_test_reg(Drovane::RN), drovane_test_reg(Drovane::R3),
                            drovane_test_reg(Drovane::R4)));
    SmallVector<MCFixup, 4> Fixups;
    std::string Bytes = emitClause(Fixups);
    ASSERT_FALSE(Ctx->hadError());
    // One tuple, one constant quadword; the low slot's two fixups and the
    // tuple's selector.
    EXPECT_EQ(Bytes.size(), 32u);
    EXPECT_EQ(uint8_t(Bytes[16]) & 0x70u, 0x70u);
    bool Selector = false, L56 = false;
    for (const MCFixup &F : Fixups) {
        const auto *X = dyn_cast<DrovaneMCExpr>(F.getValue());
        ASSERT_NE(X, nullptr);
        const auto *S = dyn_cast<MCSymbolRefExpr>(X->getInner());
        ASSERT_NE(S, nullptr);
        EXPECT_EQ(S->getSymbol().getName(), "tex");
        Selector |= F.getKind() == unsigned(fixup_R_DROVANE_T0_64_RRB) && F.getOffset() == 0;
        L56 |= F.getKind() == unsigned(fixup_R_DROVANE_L56) && F.getOffset() == 16;
    }
    EXPECT_TRUE(Selector);
    EXPECT_TRUE(L56);
}

} // namespace
