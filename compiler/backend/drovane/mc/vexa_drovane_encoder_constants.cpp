// The encoder's constant layout over records, and the clause's pair records
// made from it.

#include "compiler/backend/drovane/mc/vexa_drovane_encoder_constants.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/Triple.h>

#include <memory>

using namespace llvm;

namespace {

// Numbers equal but for their lowest 4 bits, or equal expressions.
bool pLowMatch(const DrovaneConstantKey &A, const DrovaneConstantKey &B)
{
    // Works on masked copies, so 0x1237 and 0x1231 match as 0x1230 while the records keep their
    // full values.
    return drovane_key_equal(drovane_key_masked(A), drovane_key_masked(B));
}

// Borrows the record's list of uses. The record must therefore stay alive and in place until solve
// has copied the uses into the words.
DrovaneRecordHalf pHalf(uint8_t Index, const DrovaneConstantRecord *R)
{
    return {Index, &R->uses};
}

void pAppend(DrovaneConstantUses &To, const DrovaneRecordHalf &H)
{
    if (H.uses != nullptr)
        To.append(H.uses->begin(), H.uses->end());
}

bool pIsPcRel(const DrovanePooledRecord &P)
{
    return drovane_key_is_pcrel(P.record->key);
}

} // namespace

DrovaneEncoderConstantLayout::~DrovaneEncoderConstantLayout() = default;

// The caller owns the new layout.
DrovaneEncoderConstantLayout *DrovaneEncoderConstantLayout::clone() const
{
    return new DrovaneEncoderConstantLayout(*this);
}

// Half 0 is the low half of a word and 1 the high half. Numbers and expressions of other variants
// may go in either.
bool DrovaneEncoderConstantLayout::allowsHalf(const DrovaneConstantRecord &record, unsigned half) const
{
    const DrovaneConstantKey &K = record.key;
    if (drovane_key_is_variant(K, DROVANE_EXPR_PCREL_HI))
        return is64BitTarget || half == 1;
    // The variant test holds only for expression keys, so getExpr is not null here.
    if (drovane_key_is_variant(K, DROVANE_EXPR_PLAIN1))
        return half == 0 || (!is64BitTarget && K.getExpr()->getLane() != DROVANE_LANE_W0);
    return true;
}

// Low halves are shared when they differ only in their lowest 4 bits, high halves only when equal:
// 0x1237 and 0x1231 take one low entry but two high ones. A shared entry keeps the record that
// came first, and its key is the one later written to the word.
uint8_t DrovaneEncoderConstantLayout::poolLookup(DrovaneConstantRecord *record, unsigned half)
{
    for (const DrovanePooledRecord &P : pool) {
        if (P.half != half)
            continue;
        bool Match = half == 0 ? pLowMatch(P.record->key, record->key)
                               : P.record == record || drovane_key_equal(P.record->key, record->key);
        if (Match)
            return P.index;
    }
    return appendPool({record, half, 0});
}

void DrovaneEncoderConstantLayout::addSingle(DrovaneConstantRecord *record)
{
    uint8_t G = beginGroup();
    // Each allowed half becomes an alternative of the same group, leaving the choice to the
    // search.
    for (unsigned Half : {0u, 1u})
        if (allowsHalf(*record, Half)) {
            DrovaneRecordHalf H = pHalf(poolLookup(record, Half), record);
            addAlternative(G, H);
        }
}

// Offers both orders of the two records, each with the low half first, as solve relies on when it
// hands out uses. A group can end up with no alternative: on a 32-bit target two
// DROVANE_EXPR_PCREL_HI keys both need the high half.
void DrovaneEncoderConstantLayout::addPair(DrovaneConstantRecord *a, DrovaneConstantRecord *b)
{
    uint8_t G = beginGroup();
    if (allowsHalf(*a, 0) && allowsHalf(*b, 1)) {
        DrovaneRecordHalf Halves[] = {pHalf(poolLookup(a, 0), a), pHalf(poolLookup(b, 1), b)};
        addAlternative(G, Halves);
    }
    if (allowsHalf(*b, 0) && allowsHalf(*a, 1)) {
        DrovaneRecordHalf Halves[] = {pHalf(poolLookup(b, 0), b), pHalf(poolLookup(a, 1), a)};
        addAlternative(G, Halves);
    }
}

void DrovaneEncoderConstantLayout::solve()
{
    search([this](DrovaneEncodedWord &W, const Item &X, const Group &G) {
        // The group's own way of reading what X placed: a half of a placed
        // pair, or the same halves.
        for (const Item &A : G.alternatives) {
            bool Match = A.halves.size() == X.halves.size();
            for (unsigned K = 0; Match && K < A.halves.size(); ++K)
                Match = A.halves[K].index == X.halves[K].index;
            // A single constant may be served by either half of a placed pair, so its one index is
            // tried against both.
            if (!Match && X.halves.size() == 2 && A.halves.size() == 1)
                Match = A.halves[0].index == X.halves[0].index || A.halves[0].index == X.halves[1].index;
            if (!Match)
                continue;
            if (A.halves.size() == 1) {
                // The pool entry, not the position in the item, tells which half a single constant
                // reads.
                pAppend(pool[A.halves[0].index].half == 1 ? W.highUses : W.lowUses, A.halves[0]);
            } else {
                pAppend(W.lowUses, A.halves[0]);
                pAppend(W.highUses, A.halves[1]);
            }
            // Stops at the first matching alternative, so a group's uses enter the word once per
            // call.
            return;
        }
    });
}

unsigned DrovaneEncoderConstantLayout::wordCount() const
{
    return solvedWordCount();
}

bool DrovaneEncoderConstantLayout::hasWordWithoutPcRel() const
{
    return hasWordWithout(pIsPcRel);
}

unsigned DrovaneEncoderConstantLayout::pcRelCount() const
{
    return countMarkedHalves(pIsPcRel);
}

bool drovane_layout_clause_constants(SmallVectorImpl<DrovaneTupleRecordList> &tuples, const Triple &target,
                                     SmallVectorImpl<DrovaneConstantRecord *> &result)
{
    DrovaneEncoderConstantLayout Layout(vexa::triple::isArch64Bit(target));
    bool LeftOver = false;
    for (const DrovaneTupleRecordList &T : tuples) {
        // Lists of more than two records are not laid out. They stay in their tuple and make the
        // result false, though the other tuples are still processed.
        if (T.size() == 1)
            Layout.addSingle(T[0]);
        else if (T.size() == 2)
            Layout.addPair(T[0], T[1]);
        else
            LeftOver |= !T.empty();
    }
    // With an empty pool every group there is has no allowed alternative:
    // the records stay with the caller, and the call fails.
    if (Layout.pool.empty())
        return !LeftOver && Layout.groups.empty();
    Layout.solve();
    // Nothing has been handed over yet: result is unchanged and the tuples still own their
    // records.
    if (!Layout.solved)
        return false;
    // A half that no constant took is filled with the number 0.
    auto KeyOf = [&Layout](uint8_t P) {
        return P == DROVANE_CONSTANT_NONE ? DrovaneConstantKey::number(0) : Layout.pool[P].record->key;
    };
    for (DrovaneEncodedWord &W : Layout.words) {
        // The caller takes ownership of the new records through result.
        auto *R = new DrovaneConstantPairRecord(KeyOf(W.low), KeyOf(W.high));
        R->uses = std::move(W.lowUses);
        R->highUses = std::move(W.highUses);
        result.push_back(R);
    }
    for (DrovaneTupleRecordList &T : tuples) {
        if (T.size() != 1 && T.size() != 2)
            continue;
        // The pool and the halves point into these records, so they are deleted only after keys
        // and uses have reached the new pairs. Clearing the list then leaves the caller no
        // dangling pointers.
        for (DrovaneConstantRecord *R : T)
            delete R;
        T.clear();
    }
    return !LeftOver;
}
