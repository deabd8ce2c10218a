#ifndef VEXA_DROVANE_CLAUSE_LAYOUT_H
#define VEXA_DROVANE_CLAUSE_LAYOUT_H

// The packing of one validated clause into its 128-bit quadwords: header,
// tuple bodies and top bits, tags, constants (through fixups, applied at
// once when their value is known), then the output as little-endian 64-bit
// words with the fixups the object writer resolves. Also the clause dump
// and the layout print of "drovane-mc-dump".

#include "compiler/backend/drovane/mc/vexa_drovane_clause_encoder.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/MC/MCFixup.h>

#include <cstdint>

namespace llvm {
class MCExpr;
class raw_ostream;
} // namespace llvm

// The 78-bit tuple word: selector (8 bits), register block (27), FMA field
// (23), ADD field (20). The low 64 bits and the bits above them.
uint64_t drovane_tuple_word_low(const DrovaneTupleEncoding &tuple);
uint32_t drovane_tuple_word_high(const DrovaneTupleEncoding &tuple);

class DrovaneClauseLayout {
  public:
    explicit DrovaneClauseLayout(DrovaneClauseEncoder &enc);

    DrovaneClauseEncoder &enc;
    // Bit k of the clause is bit k % 32 of word k / 32.
    uint32_t bits[32];
    unsigned usedBits = 0;
    // The tuple whose body starts in each of the first 12 64-bit words.
    int wordTuple[12];
    // Fixups of the 64-bit word they patch, in the order made; offsets
    // count bytes from the clause start. A number's fixup keeps the value
    // itself (its expression is null): it is always applied at once.
    struct Pending {
        unsigned word;
        llvm::MCFixup fixup;
        bool known;
        uint64_t value;
    };
    llvm::SmallVector<Pending, 8> pending;

    void clear();
    // ORs the low width (at most 64) bits of value in at the bit.
    void write(unsigned bit, unsigned width, uint64_t value);
    uint64_t word64(unsigned d) const;
    void setWord64(unsigned d, uint64_t value);
    void addFixup(unsigned word, const llvm::MCExpr *expr, unsigned kind);

    // Header, tuples, tags and top bits, constants.
    void layout();
    // The whole clause with its fixups (tuple select -1), or the 10 bytes
    // of one tuple's word without fixups.
    void output(llvm::raw_ostream &OS, llvm::SmallVectorImpl<llvm::MCFixup> &fixups, int tupleSelect);
    // One line per used quadword, bits 127 down to 0 in 15-bit units.
    void print(llvm::raw_ostream &OS) const;

  private:
    void placeTuples();
    void placeConstants();
    void placeValue(unsigned quad, bool high, const DrovaneConstantRecord &record);
    void placeEmbedded(unsigned quad, const DrovaneConstantRecord &record);
    void addValueFixup(unsigned word, const DrovaneConstantKey &key, unsigned kind);
    void addSelectorFixups(unsigned word, llvm::SmallVectorImpl<llvm::MCFixup> &fixups);
};

// The clause dump of "drovane-mc-dump".
void drovane_dump_clause(llvm::raw_ostream &OS, const DrovaneClauseEncoder &enc);

#endif
