// The clause layout: where the header, the tuples, the tags and the
// constants of a clause go in its quadwords, and the clause's output.

#include "compiler/backend/drovane/mc/vexa_drovane_clause_layout.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fixups.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"

#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCSymbol.h>
#include <llvm/Support/Casting.h>
#include <llvm/Support/Endian.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <cstring>

using namespace llvm;

namespace {

// Body start of each tuple: the quadword and bit of body bits 0-44 and of
// bits 45-74, and the 64-bit word holding the start.
struct BodyPlace {
    // The selector is body bits 0-7 and lies wholly in this word, so addSelectorFixups has one
    // word to patch for each tuple.
    unsigned lowQuad, lowBit, highQuad, highBit, word;
};
// A 75-bit body fills bits 8-82 of a quadword, or is split over bits 83-127 of one and 83-112 of
// the next. Tuple 2 starts at quadword 1 bit 83, hence word 2 * 1 + 1 = 3. Bits 83-127 of quadword
// 0 belong to the header, so no body starts there.
const BodyPlace Bodies[8] = {
    {0, 8, 0, 53, 0}, {1, 8, 1, 53, 2},  {1, 83, 2, 83, 3}, {2, 8, 2, 53, 4},
    {3, 8, 3, 53, 6}, {3, 83, 4, 83, 7}, {4, 8, 4, 53, 8},  {5, 8, 5, 53, 10},
};

// Byte 0 of each tuple quadword by tuple count: the tag without a constant
// quadword after the tuples, the tag with one (the same for all but the
// last quadword).
struct Tag {
    uint8_t bare, withConstants;
};
// Within a row the last entry's two tags differ in bit 6 alone (0x48 and 0x08): it is set on the
// quadword that ends the clause. placeConstants sets the same bit, 0x40, on the last constant
// quadword.
const Tag Tags[9][6] = {
    {},
    {{0x48, 0x08}},
    {{0x28, 0x28}, {0x43, 0x03}},
    {{0x28, 0x28}, {0x20, 0x20}, {0x44, 0x04}},
    {{0x28, 0x28}, {0x20, 0x20}, {0x45, 0x05}},
    {{0x28, 0x28}, {0x20, 0x20}, {0x80, 0x80}, {0x50, 0x10}},
    {{0x28, 0x28}, {0x20, 0x20}, {0x01, 0x01}, {0x60, 0x60}, {0x46, 0x06}},
    {{0x28, 0x28}, {0x20, 0x20}, {0x01, 0x01}, {0x60, 0x60}, {0x47, 0x07}},
    {{0x28, 0x28}, {0x20, 0x20}, {0x01, 0x01}, {0x60, 0x60}, {0xC0, 0xC0}, {0x58, 0x18}},
};

// Where the top 3 bits of each tuple go, as quadword and bit, by tuple
// count.
struct TopPlace {
    uint8_t quad, bit;
};
// An entry with bit 0 or 3 shares byte 0 with the tag, whose bits there are zero, so the two can
// be ORed. With five tuples, tuples 2 and 3 use bits 0 and 3 of quadword 2, which leaves its bits
// 113-127 free for an embedded constant.
const TopPlace Tops[9][8] = {
    {},
    {{0, 0}},
    {{0, 0}, {1, 125}},
    {{0, 0}, {1, 0}, {2, 125}},
    {{0, 0}, {1, 0}, {2, 125}, {2, 122}},
    {{0, 0}, {1, 0}, {2, 0}, {2, 3}, {3, 0}},
    {{0, 0}, {1, 0}, {2, 125}, {2, 122}, {3, 0}, {4, 125}},
    {{0, 0}, {1, 0}, {2, 125}, {2, 122}, {3, 0}, {4, 125}, {4, 122}},
    {{0, 0}, {1, 0}, {2, 125}, {2, 122}, {3, 0}, {4, 0}, {4, 3}, {5, 0}},
};

// The 4-bit code of a constant quadword at position p whose low constant
// has index i.
unsigned pQuadCode(unsigned p, unsigned i)
{
    // From position 3 on, the position alone does not fix the code. Position 3 gives 2 for index 0
    // and 3 for another index; the final return of a case also takes the indices it does not test.
    switch (p) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return i == 0 ? 2 : 3;
    case 4:
        return i == 1 ? 4 : 5;
    case 5:
        return i == 0 ? 6 : i == 1 ? 7 : 8;
    case 6:
        return i == 2 ? 10 : i == 3 ? 11 : 9;
    default:
        return i == 4 ? 13 : i == 5 ? 14 : 12;
    }
}

uint64_t pMask(unsigned width)
{
    // A shift by 64 would be undefined, so full width is answered apart.
    return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
}

const DrovaneConstantKey &pHighKey(const DrovaneConstantRecord &R)
{
    // isPair vouches for the downcast. A single record answers its only key, so callers need not
    // test for a pair first.
    return R.isPair ? static_cast<const DrovaneConstantPairRecord &>(R).highKey : R.key;
}

// A record placed as one 64-bit value: every record of a 64-bit clause, a
// single record, and a pair holding one PC-relative 64-bit value.
bool pIsWhole(const DrovaneClauseEncoder &enc, const DrovaneConstantRecord &R)
{
    return enc.is64Bit || !R.isPair || R.pcRelClass() == 1;
}

// The top 4 bits of a record's value, 0 for an expression.
unsigned pTop(const DrovaneConstantRecord &R)
{
    return pHighKey(R).isExpr() ? 0 : unsigned(R.readTopBits(4)) & 15u;
}

unsigned pLowWordTop(const DrovaneConstantRecord &R)
{
    // Bits 28-31 of the low key: 0xA0000001 gives 10. placeConstants puts them in a mode field
    // when the quadword's low record has class 3.
    return R.key.isExpr() ? 0 : unsigned(R.key.value >> 28) & 15u;
}

const DrovaneConstantUse *pUseBy(const DrovaneConstantRecord &R, unsigned tuple)
{
    // The low uses are searched before the high ones, and the first use by the tuple wins; null
    // means that the tuple reads neither half.
    for (const DrovaneConstantUse &U : R.uses)
        if (U.tuple == tuple)
            return &U;
    if (R.isPair)
        for (const DrovaneConstantUse &U : static_cast<const DrovaneConstantPairRecord &>(R).highUses)
            if (U.tuple == tuple)
                return &U;
    return nullptr;
}

// A constant, or a target expression around one: its value.
bool pConstantValue(const MCExpr *E, uint64_t *value)
{
    // One target wrapper is taken off and nothing is folded: a symbol or a sum answers false and
    // leaves value as it was.
    if (const auto *X = dyn_cast<DrovaneMCExpr>(E))
        E = X->getInner();
    if (const auto *C = dyn_cast<MCConstantExpr>(E)) {
        *value = uint64_t(C->getValue());
        return true;
    }
    return false;
}

void pPrintBits(raw_ostream &OS, uint64_t value, unsigned high, unsigned low)
{
    // The counter is signed so that the loop can end when low is 0; an unsigned one would wrap
    // around.
    for (int B = int(high); B >= int(low); --B)
        OS << (((value >> B) & 1u) ? '1' : '0');
}

} // namespace

uint64_t drovane_tuple_word_low(const DrovaneTupleEncoding &tuple)
{
    // The mask drops the unset marker in bit 31. Selector, register block, FMA and ADD start at
    // bits 0, 8, 35 and 58, so the block must fit 27 bits and the FMA encoding 23, or they would
    // run into their neighbour. The shift by 58 keeps the low 6 ADD bits; the rest go in the high
    // word.
    uint64_t Selector = (tuple.selector & 0x7fffffffu) & 0xFFu;
    return Selector | uint64_t(tuple.registerBlock) << 8 | uint64_t(tuple.encoding[0][0]) << 35 |
           uint64_t(tuple.encoding[1][0]) << 58;
}

uint32_t drovane_tuple_word_high(const DrovaneTupleEncoding &tuple)
{
    // Bits 6-19 of a 20-bit ADD encoding become bits 0-13 here, which completes the tuple's 78
    // bits.
    return (tuple.encoding[1][0] >> 6) & 0x7FFFFu;
}

DrovaneClauseLayout::DrovaneClauseLayout(DrovaneClauseEncoder &enc) : enc(enc)
{
    clear();
}

void DrovaneClauseLayout::clear()
{
    std::memset(bits, 0, sizeof bits);
    usedBits = 0;
    // Zero would name tuple 0, so words without a body start hold -1.
    std::fill(std::begin(wordTuple), std::end(wordTuple), -1);
    pending.clear();
}

// Bits are ORed in, never cleared, so a range must still be zero or share its zero bits on
// purpose. A write past bit 1024 is dropped whole. Writing zero still raises usedBits, which
// decides how much output emits.
void DrovaneClauseLayout::write(unsigned bit, unsigned width, uint64_t value)
{
    if (width == 0 || bit + width > 1024)
        return;
    value &= pMask(width);
    usedBits = std::max(usedBits, bit + width);
    // The value shifted to its offset, in 32-bit pieces: up to three words
    // (bits of a wider field past the value's 64 are zero, nothing to OR).
    unsigned Word = bit / 32, Offset = bit % 32, Width = std::min(width, 64u);
    // With bit 20 and width 60, the first two words take the value's low 44 bits and the third
    // takes value >> 44.
    uint64_t Shifted = value << Offset;
    bits[Word] |= uint32_t(Shifted);
    if (Offset + Width > 32)
        bits[Word + 1] |= uint32_t(Shifted >> 32);
    // Offset is above 0 here, as Width is at most 64.
    if (Offset + Width > 64)
        bits[Word + 2] |= uint32_t(value >> (64 - Offset));
}

uint64_t DrovaneClauseLayout::word64(unsigned d) const
{
    return uint64_t(bits[2 * d + 1]) << 32 | bits[2 * d];
}

void DrovaneClauseLayout::setWord64(unsigned d, uint64_t value)
{
    // Replaces both halves, unlike write, and leaves usedBits alone.
    bits[2 * d] = uint32_t(value);
    bits[2 * d + 1] = uint32_t(value >> 32);
}

void DrovaneClauseLayout::addFixup(unsigned word, const MCExpr *expr, unsigned kind)
{
    // The fixup offset is in bytes, 8 for each 64-bit word. The entry waits in pending until
    // output reaches that word.
    pending.push_back({word, MCFixup::create(8 * word, expr, MCFixupKind(kind)), false, 0});
}

void DrovaneClauseLayout::addValueFixup(unsigned word, const DrovaneConstantKey &key, unsigned kind)
{
    // The kind is exchanged before the number and expression cases part, so both get the
    // PC-relative variant.
    unsigned Kind = drovane_key_is_pcrel(key) ? drovane_pcrel_fixup_kind(kind) : kind;
    if (key.isExpr()) {
        addFixup(word, key.getExpr(), Kind);
        return;
    }
    // A number needs no expression in the context: the clause applies it.
    pending.push_back({word, MCFixup::create(8 * word, nullptr, MCFixupKind(Kind)), true, key.value});
}

void DrovaneClauseLayout::placeTuples()
{
    unsigned N = enc.tupleCount();
    // The spare half word takes one constant without a quadword of its own, so there a second
    // constant is what calls for one. The tag of the last tuple quadword depends on this.
    bool ConstantQuad = int(enc.constants.size()) > (drovane_clause_has_spare_half_word(N) ? 1 : 0);
    for (unsigned Q = 0; Q < drovane_clause_words_for_tuples(N) && Q < 6; ++Q)
        write(128 * Q, 8, ConstantQuad ? Tags[N][Q].withConstants : Tags[N][Q].bare);
    for (unsigned T = 0; T < N; ++T) {
        const BodyPlace &P = Bodies[T];
        uint64_t Low = drovane_tuple_word_low(enc.tuples[T]);
        uint64_t High = drovane_tuple_word_high(enc.tuples[T]);
        // Body bits 45-74 are the low word's top 19 bits followed by 11 bits of the high word;
        // bits 11-13 of the high word are the top 3, placed apart.
        uint64_t Body45 = (Low >> 45) | (High & 0x7FFu) << 19;
        write(128 * P.lowQuad + P.lowBit, 45, Low);
        write(128 * P.highQuad + P.highBit, 30, Body45);
        write(128 * Tops[N][T].quad + Tops[N][T].bit, 3, (High >> 11) & 7u);
        wordTuple[P.word] = int(T);
    }
}

void DrovaneClauseLayout::placeValue(unsigned quad, bool high, const DrovaneConstantRecord &R)
{
    // The low slot covers bits 8-67 of the quadword and so reaches into the second word; the high
    // slot covers bits 68-127. The closing zero write matters for a lone low constant: bit 67
    // raises usedBits into the second word, without which output would stop at the first and lose
    // its fixups.
    unsigned Lo = 2 * quad, Hi = 2 * quad + 1;
    if (pIsWhole(enc, R)) {
        if (high) {
            addValueFixup(Hi, R.key, fixup_R_DROVANE_H60);
        } else {
            addValueFixup(Lo, R.key, fixup_R_DROVANE_L56);
            addValueFixup(Hi, R.key, fixup_R_DROVANE_L04);
        }
    } else if (high) {
        addValueFixup(Hi, R.key, fixup_R_DROVANE_HL28);
        addValueFixup(Hi, pHighKey(R), fixup_R_DROVANE_HH32);
    } else {
        addValueFixup(Lo, R.key, fixup_R_DROVANE_LL28);
        addValueFixup(Lo, pHighKey(R), fixup_R_DROVANE_LH28);
        addValueFixup(Hi, pHighKey(R), fixup_R_DROVANE_LH04);
    }
    // Writing zero still marks what the slot covers.
    write(128 * quad + (high ? 127 : 67), 1, 0);
}

void DrovaneClauseLayout::placeEmbedded(unsigned quad, const DrovaneConstantRecord &R)
{
    unsigned N = enc.tupleCount();
    // With 3 or 6 tuples the last one is split, leaving bits 8-82 of the final quadword free: room
    // for an ordinary low slot and the two mode fields at bits 68 and 72.
    if (N == 3 || N == 6) {
        placeValue(quad, false, R);
        static const uint8_t Modes[4][2] = {{0, 0}, {2, 0}, {5, 0}, {7, 2}};
        unsigned Kind = R.pcRelClass();
        if (Kind != 0) {
            write(128 * quad + 68, 4, Modes[Kind & 3][0]);
            write(128 * quad + 72, 4, Modes[Kind & 3][1]);
        }
    } else {
        // Here the value is split between the end of the previous quadword and the upper word of
        // this one. For quadword 3 these are words 5 and 7.
        unsigned Prev = 2 * (quad - 1) + 1, Last = 2 * quad + 1;
        if (pIsWhole(enc, R)) {
            addValueFixup(Prev, R.key, fixup_R_DROVANE_EC0_H15);
            addValueFixup(Last, R.key, fixup_R_DROVANE_EC0_H45);
        } else {
            addValueFixup(Prev, R.key, fixup_R_DROVANE_EC0_H15);
            addValueFixup(Last, R.key, fixup_R_DROVANE_EC0_HL13);
            addValueFixup(Last, pHighKey(R), fixup_R_DROVANE_EC0_HH32);
        }
    }
    write(128 * quad + 127, 1, 0);
}

void DrovaneClauseLayout::placeConstants()
{
    unsigned N = enc.tupleCount();
    unsigned TupleQuads = drovane_clause_words_for_tuples(N);
    size_t First = 0;
    // An embedded constant must be the first one and have index 0; the rest then pair up from
    // position 1 of the list.
    if (drovane_clause_has_spare_half_word(N) && !enc.constants.empty() && enc.constants[0]->ecn == 0) {
        placeEmbedded(TupleQuads - 1, *enc.constants[0]);
        First = 1;
    }
    unsigned P = TupleQuads;
    for (size_t I = First; I < enc.constants.size() && P < drovane_clause_max_words(); I += 2, ++P) {
        const DrovaneConstantRecord &A = *enc.constants[I];
        // With five constants and the first embedded, the pairs start at 1 and 3; 3 + 2 reaches 5,
        // so the second pair carries the end bit.
        bool Last = I + 2 >= enc.constants.size();
        // Position 3 with index 0 gives 0x32, or 0x72 when it is the last quadword.
        write(128 * P, 8, pQuadCode(P, A.ecn) | 0x30u | (Last ? 0x40u : 0u));
        placeValue(P, false, A);
        if (I + 1 >= enc.constants.size())
            continue;
        const DrovaneConstantRecord &B = *enc.constants[I + 1];
        placeValue(P, true, B);
        unsigned a = A.pcRelClass(), b = B.pcRelClass();
        if (a == 0)
            continue;
        // The PC-relative mode values: -1 writes none.
        int M[4] = {-1, -1, -1, -1};
        if (b == 0) {
            unsigned T = pTop(B);
            // The mode is stored relative to B's top 4 bits, modulo 16: top bits 15 with class 2
            // give 15 + 4 = 19, stored as 3.
            M[0] = int((T + (a == 1 ? 1 : a == 2 ? 4 : 7)) & 15u);
            if (a == 3)
                M[2] = int(pLowWordTop(B));
        } else {
            M[1] = 0;
            if (a == 1)
                M[0] = b == 1 ? 2 : 6;
            else if (a == 2)
                M[0] = 5;
            else {
                M[0] = 7;
                if (b == 2)
                    M[2] = int((pLowWordTop(B) + 1) & 15u);
                else if (b == 3)
                    M[2] = 2, M[3] = 0;
            }
        }
        // These are the top 4 bits of the low value, of the high value, and of the low 32-bit half
        // of each, in M's order.
        static const unsigned At[4] = {64, 124, 32, 92};
        for (unsigned K = 0; K < 4; ++K)
            if (M[K] >= 0)
                write(128 * P + At[K], 4, unsigned(M[K]));
        // This combination leaves M[2] unset above; the field depends on B's high key, which may
        // be an expression, so it goes through a fixup.
        if (!enc.is64Bit && a == 3 && b == 1)
            addValueFixup(2 * P, pHighKey(B), fixup_R_DROVANE_M_7_3);
    }
}

void DrovaneClauseLayout::layout()
{
    clear();
    unsigned N = enc.tupleCount();
    if (N == 0) {
        // A clause without tuples is one quadword of zeros, so output writes 16 bytes.
        usedBits = 128;
        return;
    }
    // The 45-bit header fills bits 83-127, right after tuple 0's body.
    write(83, 45, enc.header);
    placeTuples();
    placeConstants();
}

void DrovaneClauseLayout::addSelectorFixups(unsigned d, SmallVectorImpl<MCFixup> &fixups)
{
    // Words that start no body answer -1 and are left alone, as are tuples without a constant.
    int T = d < 12 ? wordTuple[d] : -1;
    if (T < 0 || unsigned(T) >= enc.tupleConstant.size() || enc.tupleConstant[T] == nullptr)
        return;
    const DrovaneConstantRecord &R = *enc.tupleConstant[T];
    const DrovaneConstantUse *U = pUseBy(R, unsigned(T));
    if (U == nullptr)
        return;
    unsigned Kind = drovane_selector_fixup_kind(unsigned(T), enc.is64Bit);
    if (drovane_key_is_pcrel(R.key))
        Kind = drovane_pcrel_fixup_kind(Kind);
    const DrovaneMCExpr *X = U->value.getExpr();
    // A number is patched into the word at once with this use's own low bits, and no fixup leaves
    // the encoder.
    if (X == nullptr || isa<MCConstantExpr>(X->getInner())) {
        uint64_t Word = word64(d);
        MCFixup F = MCFixup::create(8 * d, nullptr, MCFixupKind(Kind));
        drovane_apply_fixup_value(F, &Word, drovane_key_low_bits(U->value));
        setWord64(d, Word);
        return;
    }
    const MCExpr *E = X;
    // A symbol whose name carries modifiers is replaced by its base symbol, keeping the
    // expression's kind, so that the emitted fixup refers to the base name.
    if (const auto *Ref = dyn_cast<MCSymbolRefExpr>(X->getInner())) {
        StringRef Name = Ref->getSymbol().getName(), Base;
        SmallVector<unsigned, 4> Ids;
        drovane_split_modified_name(Name, &Base, Ids);
        if (Base != Name)
            E = DrovaneMCExpr::create(MCSymbolRefExpr::create(enc.context.getOrCreateSymbol(Base), enc.context),
                                      DROVANE_LANE_NONE, X->getKind(), enc.context);
    }
    fixups.push_back(MCFixup::create(8 * d, E, MCFixupKind(Kind)));
}

void DrovaneClauseLayout::output(raw_ostream &OS, SmallVectorImpl<MCFixup> &fixups, int tupleSelect)
{
    // A selected tuple is written alone as 10 bytes, which hold its 78 bits, with no fixups; an
    // index past the last tuple writes nothing.
    if (tupleSelect >= 0) {
        if (unsigned(tupleSelect) >= enc.tupleCount())
            return;
        const DrovaneTupleEncoding &T = enc.tuples[unsigned(tupleSelect)];
        char Bytes[10];
        support::endian::write64le(Bytes, drovane_tuple_word_low(T));
        support::endian::write16le(Bytes + 8, uint16_t(drovane_tuple_word_high(T)));
        OS.write(Bytes, sizeof Bytes);
        return;
    }
    // Rounded up to whole 64-bit words: 452 used bits give 8 words, or 64 bytes.
    unsigned Words = std::min(16u, (usedBits + 63) / 64);
    char Bytes[16 * 8];
    for (unsigned D = 0; D < Words; ++D) {
        // Must come before the word is read below, since it may patch the selector in the stored
        // bits.
        addSelectorFixups(D, fixups);
        uint64_t Word = word64(D);
        for (const Pending &P : pending) {
            if (P.word != D)
                continue;
            uint64_t V = P.value;
            // The known test has to come first: such an entry has a null expression, which
            // pConstantValue cannot take.
            if (P.known || pConstantValue(P.fixup.getValue(), &V))
                drovane_apply_fixup_value(P.fixup, &Word, V);
            else
                fixups.push_back(P.fixup);
        }
        // Stored back so that a print after output shows the patched constants too.
        setWord64(D, Word);
        support::endian::write64le(Bytes + 8 * D, Word);
    }
    OS.write(Bytes, 8 * Words);
}

void DrovaneClauseLayout::print(raw_ostream &OS) const
{
    for (unsigned Q = 0; 128 * Q < usedBits && Q < 8; ++Q) {
        for (int B = 127; B >= 0; --B) {
            // Groups of 15 bits above the tag byte make the borders visible: bits 83-127 are three
            // groups, a body at 8-82 five.
            if (B == 127 || B == 7 || (B > 7 && (B - 7) % 15 == 0))
                OS << ' ';
            unsigned K = 128 * Q + unsigned(B);
            OS << (K >= usedBits ? ' ' : ((bits[K / 32] >> (K % 32)) & 1u) ? '1' : '0');
        }
        OS << "\n";
    }
}

void drovane_dump_clause(raw_ostream &OS, const DrovaneClauseEncoder &enc)
{
    OS << "ClauseEncoding {\n";
    if (enc.tupleCount() == 0) {
        OS << "  Padding clause\n";
        OS << "}\n";
        return;
    }
    OS << "Header: ";
    pPrintBits(OS, enc.header, 44, 32);
    pPrintBits(OS, enc.header, 31, 0);
    OS << "\n  Plg: ";
    drovane_print_header_fields(0, OS, enc.header, 0);
    OS << "\n  Eplg: ";
    drovane_print_header_fields(0, OS, enc.header, 1);
    OS << "\nClause Constants:\n";
    for (const auto &C : enc.constants) {
        C->print(OS);
        OS << "\n";
    }
    for (unsigned I = 0; I < enc.tupleCount(); ++I) {
        const DrovaneTupleEncoding &T = enc.tuples[I];
        uint32_t RB = T.registerBlock;
        OS << " T" << I << "\n    FAURAM  : ";
        pPrintBits(OS, T.selector, 7, 0);
        OS << "\n    RegBlock: ";
        // A block above 27 bits is shown raw first, because the split form below stops at bit 26.
        if (RB >= (1u << 27)) {
            OS << "RegBlock Enc: ";
            pPrintBits(OS, RB, 31, 0);
            OS << "\n";
        }
        auto All = [&](unsigned lo, unsigned hi) {
            uint32_t M = uint32_t(pMask(hi - lo + 1)) << lo;
            return (RB & M) == M;
        };
        unsigned M;
        SmallVector<unsigned, 6> Cuts = {13, 9, 4};
        if (enc.is64Bit) {
            // Six set bits include the three of mode 1, so the longer pattern is tested first.
            M = All(21, 26) ? 2 : All(24, 26) ? 1 : 0;
            OS << "cl64 M" << M << ": ";
            if (M == 0)
                Cuts.append({21, 18});
            else if (M == 1)
                Cuts.append({23, 18});
            else
                Cuts.append({20, 15});
        } else {
            // A nonzero value in bits 23-26 means mode 0; only when they are zero does bit 18 tell
            // mode 2 from mode 1.
            M = (RB & (0xFu << 23)) != 0 ? 0 : (RB & (1u << 18)) != 0 ? 2 : 1;
            OS << "cl32 M" << M << ": ";
            Cuts.append({22, 11, 5});
            if (M == 0)
                Cuts.push_back(16);
            else
                Cuts.append({18, 17});
        }
        for (int B = 26; B >= 0; --B) {
            if (llvm::is_contained(Cuts, unsigned(B)))
                OS << "|";
            OS << (((RB >> B) & 1u) ? '1' : '0');
        }
        OS << "\n    FMA Inst: ";
        pPrintBits(OS, T.encoding[0][0], 22, 0);
        OS << " (temporary " << T.encoding[0][1] << ")\n    ADD Inst: ";
        pPrintBits(OS, T.encoding[1][0], 19, 0);
        OS << " (temporary " << T.encoding[1][1] << ")\n";
    }
    OS << "}\n";
}
