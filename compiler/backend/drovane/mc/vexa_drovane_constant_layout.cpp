// Half-word mode's layout: the half rules, the pool and the groups of
// DrovaneConstant demands.

#include "compiler/backend/drovane/mc/vexa_drovane_constant_layout.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"

using namespace llvm;

namespace {

// Single bits of an operand's target flags. allowsHalf tests them one at a time, while poolLookup
// compares the whole flag value with HighWord.
enum : unsigned { LowWord = 1, HighWord = 2 };

unsigned pFlags(const DrovaneConstant &C)
{
    // LLVM reuses a register operand's flag field for its subregister index, so a register counts
    // as unflagged.
    return C.operand.isReg() ? 0u : C.operand.getTargetFlags();
}

bool pIsSymbolic(const DrovanePooledConstant &P)
{
    return P.constant.kind == DrovaneConstantSymbolic;
}

} // namespace

DrovaneConstantLayout *DrovaneHalfWordConstantLayout::clone() const
{
    // The copy takes the pool, groups and solved words along, so trial demands on it leave this
    // layout unchanged.
    return new DrovaneHalfWordConstantLayout(*this);
}

bool DrovaneHalfWordConstantLayout::allowsHalf(const DrovaneConstant &c, unsigned half) const
{
    // With flags 2 (high word only) a global may use the low half, and the high half too on a
    // 32-bit target; with flags 0 or 3 it gets the low half only.
    unsigned F = pFlags(c);
    if (c.kind == DrovaneConstantExternalGlobal) {
        // A declared global's address is resolved into a low half; on a
        // 32-bit target its high word alone is a plain value.
        bool HighOnly = F != 0 && (F & LowWord) == 0;
        return half == 0 || (HighOnly && !is64BitTarget);
    }
    // A 32-bit target reaches a symbol's high word only from a high half.
    if (c.kind == DrovaneConstantSymbolic && (F & HighWord) != 0 && !is64BitTarget)
        return half == 1;
    return true;
}

uint8_t DrovaneHalfWordConstantLayout::poolLookup(const DrovaneConstant &c, unsigned half)
{
    for (const DrovanePooledConstant &P : pool) {
        const DrovaneConstant &E = P.constant;
        if (P.half != half || E.kind != c.kind)
            continue;
        if (c.kind == DrovaneConstantNumeric) {
            // Low halves match when they differ only in the low four bits: 0x123 and 0x12F share
            // one entry, which keeps the first value. High halves must be equal.
            if (E.value == c.value || (half == 0 && E.value >> 4 == c.value >> 4))
                return P.index;
        } else if ((pFlags(E) == HighWord) == (pFlags(c) == HighWord) &&
                   drovane_mo_symbol_equal(E.operand, c.operand)) {
            return P.index;
        }
    }
    return appendPool({c, half, 0});
}

void DrovaneHalfWordConstantLayout::addSingle(const DrovaneConstant &c)
{
    uint8_t G = beginGroup();
    for (unsigned Half : {0u, 1u})
        if (allowsHalf(c, Half)) {
            uint8_t P = poolLookup(c, Half);
            addAlternative(G, P);
        }
}

void DrovaneHalfWordConstantLayout::addPair(const DrovaneConstant &a, const DrovaneConstant &b)
{
    // Both orders are tried, low half first. Two high-word symbols on a 32-bit target fit neither,
    // so the group stays empty and wordCount reports a refusal after the solve.
    uint8_t G = beginGroup();
    if (allowsHalf(a, 0) && allowsHalf(b, 1)) {
        uint8_t Halves[] = {poolLookup(a, 0), poolLookup(b, 1)};
        addAlternative(G, Halves);
    }
    if (allowsHalf(b, 0) && allowsHalf(a, 1)) {
        uint8_t Halves[] = {poolLookup(b, 0), poolLookup(a, 1)};
        addAlternative(G, Halves);
    }
}

void DrovaneHalfWordConstantLayout::solve()
{
    // Words hold nothing but pool indexes here, so there is nothing to attach.
    search([](DrovaneConstantWord &, const DrovaneConstantItem &, const DrovaneConstantGroup &) {});
}

unsigned DrovaneHalfWordConstantLayout::wordCount() const
{
    return solvedWordCount();
}

bool DrovaneHalfWordConstantLayout::hasWordWithoutSymbolic() const
{
    return hasWordWithout(pIsSymbolic);
}

unsigned DrovaneHalfWordConstantLayout::symbolicCount() const
{
    return countMarkedHalves(pIsSymbolic);
}
