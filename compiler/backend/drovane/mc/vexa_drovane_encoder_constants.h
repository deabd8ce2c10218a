#ifndef VEXA_DROVANE_ENCODER_CONSTANTS_H
#define VEXA_DROVANE_ENCODER_CONSTANTS_H

// The clause encoder's constant layout: the 32-bit constant records of a
// clause's tuples, one or two per tuple (two of one tuple share a word),
// packed into 64-bit words by the half-word layout's search, each word a
// pair record carrying the uses of every tuple it serves.

#include "compiler/backend/drovane/mc/vexa_drovane_constant_layout.h"
#include "compiler/backend/drovane/mc/vexa_drovane_constant_records.h"

#include <llvm/ADT/SmallVector.h>

#include <cstdint>

namespace llvm {
class Triple;
} // namespace llvm

struct DrovanePooledRecord {
    // Not owned.
    DrovaneConstantRecord *record = nullptr;
    uint32_t half = 0;
    uint8_t index = 0;
};

// A half of an alternative: its pool entry and the uses of the record it
// came from.
struct DrovaneRecordHalf {
    uint8_t index = DROVANE_CONSTANT_NONE;
    const DrovaneConstantUses *uses = nullptr;
};

inline uint8_t drovane_half_pool_index(const DrovaneRecordHalf &half)
{
    return half.index;
}

struct DrovaneEncodedWord {
    uint8_t low = DROVANE_CONSTANT_NONE;
    DrovaneConstantUses lowUses;
    uint8_t high = DROVANE_CONSTANT_NONE;
    DrovaneConstantUses highUses;
};

class DrovaneEncoderConstantLayout
    : public DrovaneConstantSearch<DrovanePooledRecord, DrovaneRecordHalf, DrovaneEncodedWord> {
  public:
    bool is64BitTarget;

    explicit DrovaneEncoderConstantLayout(bool is64Bit) : is64BitTarget(is64Bit) {}
    DrovaneEncoderConstantLayout(const DrovaneEncoderConstantLayout &) = default;

    virtual DrovaneEncoderConstantLayout *clone() const;
    virtual void addSingle(DrovaneConstantRecord *record);
    virtual void addPair(DrovaneConstantRecord *a, DrovaneConstantRecord *b);
    // Also hands every word the uses of the tuples its halves serve.
    virtual void solve();
    // DROVANE_CONSTANT_WORDS_REFUSED after a solve that met a group it
    // could not place.
    virtual unsigned wordCount() const;
    // Some word has no half whose key is PC-relative.
    virtual bool hasWordWithoutPcRel() const;
    virtual unsigned pcRelCount() const;
    virtual ~DrovaneEncoderConstantLayout();

    bool allowsHalf(const DrovaneConstantRecord &record, unsigned half) const;
    uint8_t poolLookup(DrovaneConstantRecord *record, unsigned half);
};

using DrovaneTupleRecordList = llvm::SmallVector<DrovaneConstantRecord *, 2>;

// Lays out the clause's constants: for each word, in word order, a new pair
// record (uses merged into the half they read, an empty half the number 0)
// is appended to result, which owns it. The records of the tuples laid out
// are deleted and their entries emptied; an entry of more than two records
// stays with the caller. Answers false, with nothing appended or deleted,
// when some tuple's constants cannot share a word; false too when an entry
// of more than two was left.
bool drovane_layout_clause_constants(llvm::SmallVectorImpl<DrovaneTupleRecordList> &tuples, const llvm::Triple &target,
                                     llvm::SmallVectorImpl<DrovaneConstantRecord *> &result);

#endif
