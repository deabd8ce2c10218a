// Clause constant records: keys, uses, single and pair records, their text
// form.

#include "compiler/backend/drovane/mc/vexa_drovane_constant_records.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"

#include <llvm/MC/MCExpr.h>
#include <llvm/Support/Casting.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <utility>

using namespace llvm;

namespace {

// The bits that a masked comparison ignores: 0x123 and 0x12F both mask to 0x120.
constexpr uint64_t LowBitsMask = 0xF;

unsigned pClampTopBits(unsigned N)
{
    // Keeps the shifts by N and by 64 - N defined, as shifting a 64-bit value by 64 is not. A
    // count of 0 acts as 1, and 64 as 63.
    return std::min(std::max(N, 1u), 63u);
}

// A half of a word as its bits: an expression's are the fixup's, 0 here.
uint64_t pBits(const DrovaneConstantKey &K)
{
    return K.isExpr() ? 0 : K.value;
}

uint64_t pReplaceTop(uint64_t Word, uint64_t Bits, unsigned N)
{
    // N must be 1 to 63. With N = 4 and Bits = 0xA, bits 63 to 60 become 0xA and the lower 60
    // stay; bits beyond the low N of Bits are shifted out.
    return (Bits << (64 - N)) | (Word & (~uint64_t(0) >> N));
}

void pWriteNumber(DrovaneConstantKey &K, uint64_t V)
{
    // An expression key is left alone, since its bits come from the fixup.
    if (!K.isExpr())
        K.value = V;
}

// Reports presence only, as 1 or 0; the findUse methods turn that into the value they return.
uint64_t pFind(const DrovaneConstantUses &Uses, unsigned Tuple, unsigned Slot, unsigned Operand)
{
    for (const DrovaneConstantUse &U : Uses)
        if (U.tuple == Tuple && U.slot == Slot && U.operand == Operand)
            return 1;
    return 0;
}

bool pAnyDiffers(const DrovaneConstantUses &Uses, const DrovaneConstantKey &Key, bool Masked)
{
    // With no uses the answer is false. Masked drops the low four bits of numbers on both sides,
    // so a use of 0x12F agrees with a key of 0x120.
    for (const DrovaneConstantUse &U : Uses) {
        bool Same = Masked ? drovane_key_equal(drovane_key_masked(U.value), drovane_key_masked(Key))
                           : drovane_key_equal(U.value, Key);
        if (!Same)
            return true;
    }
    return false;
}

// A key of 16 with one use of 18 prints as 16 [(T:0 I:1 O:2 V: 18)]; without uses the brackets are
// empty.
void pPrintHalf(raw_ostream &OS, const DrovaneConstantKey &Key, const DrovaneConstantUses &Uses)
{
    drovane_print_key(OS, Key);
    OS << " [";
    for (size_t I = 0; I < Uses.size(); ++I) {
        const DrovaneConstantUse &U = Uses[I];
        if (I != 0)
            OS << ", ";
        OS << "(T:" << unsigned(U.tuple) << " I:" << unsigned(U.slot) << " O:" << unsigned(U.operand) << " V: ";
        drovane_print_key(OS, U.value);
        OS << ')';
    }
    OS << ']';
}

} // namespace

DrovaneConstantKey drovane_key_masked(const DrovaneConstantKey &key)
{
    DrovaneConstantKey K = key;
    // Expressions pass through unchanged, so comparing masked keys still compares expressions in
    // full.
    if (!K.isExpr())
        K.value &= ~LowBitsMask;
    return K;
}

uint32_t drovane_key_low_bits(const DrovaneConstantKey &key)
{
    if (!key.isExpr())
        return uint32_t(key.value & LowBitsMask);
    // An expression gives low bits only when it wraps a plain constant; a null or symbolic one
    // gives 0.
    const DrovaneMCExpr *E = key.getExpr();
    if (const auto *C = E != nullptr ? dyn_cast<MCConstantExpr>(E->getInner()) : nullptr)
        return uint32_t(uint64_t(C->getValue()) & LowBitsMask);
    return 0;
}

bool drovane_key_equal(const DrovaneConstantKey &a, const DrovaneConstantKey &b)
{
    if (&a == &b)
        return true;
    // A number never equals an expression, not even one that wraps the same constant.
    if (a.kind != b.kind)
        return false;
    if (!a.isExpr())
        return a.value == b.value;
    const DrovaneMCExpr *A = a.getExpr(), *B = b.getExpr();
    // Two null expressions are equal, a null and a real one are not; the test also guards the
    // dereferences below.
    if (A == nullptr || B == nullptr)
        return A == B;
    return drovane_mcexpr_equal(*A, *B);
}

bool drovane_key_is_variant(const DrovaneConstantKey &key, uint32_t variant)
{
    const DrovaneMCExpr *E = key.getExpr();
    // A key without an expression matches no variant, so callers may use the expression after a
    // true result.
    return E != nullptr && E->getKind() == variant;
}

bool drovane_key_is_pcrel(const DrovaneConstantKey &key)
{
    return drovane_key_is_variant(key, DROVANE_EXPR_PCREL) || drovane_key_is_variant(key, DROVANE_EXPR_PCREL_HI);
}

void drovane_print_key(raw_ostream &OS, const DrovaneConstantKey &key)
{
    const DrovaneMCExpr *E = key.getExpr();
    if (!key.isExpr()) {
        OS << key.value;
        return;
    }
    if (E == nullptr) {
        OS << "<null>";
        return;
    }
    if (drovane_key_is_pcrel(key))
        OS << "pcrel:";
    drovane_print_target_expr(OS, *E);
}

DrovaneConstantRecord::~DrovaneConstantRecord() = default;

DrovaneConstantKey &DrovaneConstantRecord::getKey()
{
    return key;
}

const DrovaneConstantKey &DrovaneConstantRecord::getKeyConst() const
{
    return key;
}

bool DrovaneConstantRecord::hasUses() const
{
    return !uses.empty();
}

uint64_t DrovaneConstantRecord::findUse(unsigned tuple, unsigned slot, unsigned operand) const
{
    // The record's ecn is the answer for a found use, whatever its value; pFind only tells whether
    // there is one.
    return pFind(uses, tuple, slot, operand) ? ecn : DROVANE_USE_NOT_FOUND;
}

void DrovaneConstantRecord::mergeFrom(const DrovaneConstantRecord &other)
{
    // Only uses are taken over: the key and ecn stay as they are, and repeated uses are not
    // dropped.
    uses.append(other.uses.begin(), other.uses.end());
}

bool DrovaneConstantRecord::isPcRel() const
{
    return drovane_key_is_pcrel(key);
}

bool DrovaneConstantRecord::lowIsVariant1() const
{
    return drovane_key_is_variant(key, DROVANE_EXPR_PLAIN1);
}

bool DrovaneConstantRecord::bothPcRelHighVariant3() const
{
    return false;
}

bool DrovaneConstantRecord::bothVariant1HighWord2() const
{
    return false;
}

void DrovaneConstantRecord::makePcRel(MCContext &ctx)
{
    drovane_make_pc_relative(key, ctx);
}

unsigned DrovaneConstantRecord::pcRelClass() const
{
    return isPcRel() ? 1 : 0;
}

uint64_t DrovaneConstantRecord::readTopBits(unsigned n) const
{
    // For 0xA000000000000000 and n = 4 the result is 10. An expression key reads as 0.
    return pBits(key) >> (64 - pClampTopBits(n));
}

uint64_t DrovaneConstantRecord::writeTopBits(uint64_t bits, unsigned n)
{
    // The returned word carries the new bits even when the key is an expression and so is not
    // changed itself.
    uint64_t Word = pReplaceTop(pBits(key), bits, pClampTopBits(n));
    pWriteNumber(key, Word);
    return Word;
}

bool DrovaneConstantRecord::movePcRelHigh()
{
    return false;
}

bool DrovaneConstantRecord::hasDifferingUse() const
{
    // The masked comparison lets uses that differ only in the low four bits share this key.
    return pAnyDiffers(uses, key, true);
}

void DrovaneConstantRecord::print(raw_ostream &OS) const
{
    pPrintHalf(OS, key, uses);
    OS << " ECN:" << ecn;
}

DrovaneConstantPairRecord::~DrovaneConstantPairRecord() = default;

DrovaneConstantKey &DrovaneConstantPairRecord::getKey()
{
    // The pair's main key is its high half; the inherited key and uses belong to the low half.
    return highKey;
}

const DrovaneConstantKey &DrovaneConstantPairRecord::getKeyConst() const
{
    return highKey;
}

bool DrovaneConstantPairRecord::hasUses() const
{
    return !uses.empty() || !highUses.empty();
}

uint64_t DrovaneConstantPairRecord::findUse(unsigned tuple, unsigned slot, unsigned operand) const
{
    // The high half is searched first, and a hit there is marked by a flag on top of ecn. A use
    // listed in both halves is therefore reported as high.
    if (pFind(highUses, tuple, slot, operand))
        return DROVANE_USE_HIGH_HALF | ecn;
    return DrovaneConstantRecord::findUse(tuple, slot, operand);
}

void DrovaneConstantPairRecord::mergeFrom(const DrovaneConstantRecord &other)
{
    if (other.isPair != 1) {
        // A single record joins the high half only on an exact match and falls to the low half
        // otherwise, without a check there. If it matches both halves, high wins.
        DrovaneConstantUses &To = drovane_key_equal(other.key, highKey) ? highUses : uses;
        To.append(other.uses.begin(), other.uses.end());
        return;
    }
    const auto &O = static_cast<const DrovaneConstantPairRecord &>(other);
    auto LowMatches = [this](const DrovaneConstantKey &K) {
        return drovane_key_equal(drovane_key_masked(key), drovane_key_masked(K));
    };
    // The low half is matched without its low four bits, the high half exactly. For low 0x10 and
    // high 7, another pair with low 7 and high 0x12 counts as swapped, so its high uses join the
    // low ones here. If neither order matches, the uses are appended in the same order.
    bool SameOrder = LowMatches(O.key) && drovane_key_equal(highKey, O.highKey);
    bool Swapped = !SameOrder && LowMatches(O.highKey) && drovane_key_equal(highKey, O.key);
    uses.append(Swapped ? O.highUses.begin() : O.uses.begin(), Swapped ? O.highUses.end() : O.uses.end());
    highUses.append(Swapped ? O.uses.begin() : O.highUses.begin(), Swapped ? O.uses.end() : O.highUses.end());
}

bool DrovaneConstantPairRecord::isPcRel() const
{
    return drovane_key_is_pcrel(highKey) || drovane_key_is_pcrel(key);
}

bool DrovaneConstantPairRecord::bothPcRelHighVariant3() const
{
    return drovane_key_is_pcrel(highKey) && drovane_key_is_pcrel(key) &&
           drovane_key_is_variant(highKey, DROVANE_EXPR_PCREL_HI);
}

bool DrovaneConstantPairRecord::bothVariant1HighWord2() const
{
    // The variant tests come first because they also prove that the high expression is not null
    // before its lane is read.
    return drovane_key_is_variant(highKey, DROVANE_EXPR_PLAIN1) && drovane_key_is_variant(key, DROVANE_EXPR_PLAIN1) &&
           highKey.getExpr()->getLane() == DROVANE_LANE_W1;
}

void DrovaneConstantPairRecord::makePcRel(MCContext &ctx)
{
    drovane_make_pc_relative(highKey, ctx);
    drovane_make_pc_relative(key, ctx);
}

unsigned DrovaneConstantPairRecord::pcRelClass() const
{
    // The high half decides first: 0 when it is not pc-relative, even if the low half is; 2 when
    // it alone is. With both, 1 means the high half is DROVANE_EXPR_PCREL_HI, and 3 means it is
    // another pc-relative variant.
    if (!drovane_key_is_pcrel(highKey))
        return 0;
    if (!drovane_key_is_pcrel(key))
        return 2;
    return bothPcRelHighVariant3() ? 1 : 3;
}

uint64_t DrovaneConstantPairRecord::readTopBits(unsigned n) const
{
    // The low key is cut to 32 bits so that it cannot spill into the high half. With n = 33 the
    // result holds the whole high half and the top bit of the low one.
    uint64_t Word = pBits(highKey) << 32 | (pBits(key) & 0xFFFFFFFFu);
    return Word >> (64 - pClampTopBits(n));
}

uint64_t DrovaneConstantPairRecord::writeTopBits(uint64_t bits, unsigned n)
{
    uint64_t Word = pBits(highKey) << 32 | (pBits(key) & 0xFFFFFFFFu);
    // More than 32 bits reach into the low half: n = 36 replaces the whole high half and the top
    // four bits of the low one. That is why both keys are written back, each only if it is a
    // number.
    Word = pReplaceTop(Word, bits, pClampTopBits(n));
    pWriteNumber(key, Word & 0xFFFFFFFFu);
    pWriteNumber(highKey, Word >> 32);
    return Word;
}

bool DrovaneConstantPairRecord::movePcRelHigh()
{
    // Acts only when the low half alone is pc-relative; pcRelClass then goes from 0 to 2.
    if (!drovane_key_is_pcrel(key) || drovane_key_is_pcrel(highKey))
        return false;
    // Keys and uses must be swapped together, or findUse would report the wrong half for a tuple's
    // operand.
    std::swap(key, highKey);
    std::swap(uses, highUses);
    return true;
}

bool DrovaneConstantPairRecord::hasDifferingUse() const
{
    // The low half tolerates differences in the low four bits, while each use of the high half
    // must equal its key exactly.
    return DrovaneConstantRecord::hasDifferingUse() || pAnyDiffers(highUses, highKey, false);
}

void DrovaneConstantPairRecord::print(raw_ostream &OS) const
{
    // The high half is printed first, as in the word's bit order; the base call adds the low half
    // and the one ECN they share.
    pPrintHalf(OS, highKey, highUses);
    OS << " : ";
    DrovaneConstantRecord::print(OS);
}
