#ifndef VEXA_DROVANE_CODE_CONCATENATOR_H
#define VEXA_DROVANE_CODE_CONCATENATOR_H

// Joins pieces of encoded Drovane code (16-byte words, clauses opened by a
// header word) into one program: each piece is trimmed of its trailing
// empty words, the pieces follow one another, the last clause header of
// each piece is patched to continue into the next, and zero bytes close
// the program. Free of LLVM, so that the fixed-function shader builder
// links it alone.

#include <stdint.h>

namespace vexa {

constexpr uint32_t DrovaneCodeWordBytes = 16;
constexpr uint32_t DrovaneCodeEndFillBytes = 112;
// lastHeaderOffset of a piece without a clause header word.
constexpr uint32_t DrovaneNoClauseHeader = UINT32_MAX;

struct CodePieceRef {
    const uint8_t *data = nullptr;
    // Bytes up to and including the last non-empty word.
    uint32_t usedLength = 0;
    // Offset of the last clause header word at or before the last
    // non-empty word, or DrovaneNoClauseHeader.
    uint32_t lastHeaderOffset = DrovaneNoClauseHeader;
};

// A word is empty when its first byte is 0.
bool drovane_code_word_empty(const uint8_t *word);
// Its first byte, low three bits cleared, is 0x28 or 0x48.
bool drovane_code_word_is_clause_header(const uint8_t *word);

class DrovaneCodeConcatenator {
  public:
    // The output buffer, owned by the caller.
    uint8_t *start = nullptr;
    uint8_t *cursor = nullptr;
    uint64_t length = 0;
    // The last clause header written so far.
    uint8_t *lastHeader = nullptr;

    virtual ~DrovaneCodeConcatenator();
    // Patches the previous piece's last header, then copies the piece's
    // used bytes. A piece that does not fit in what is left of the buffer
    // is not written, and cursor stays.
    virtual void append(const CodePieceRef &Piece);
    // endFillSize() zero bytes, when they fit.
    virtual void writeEndFill();
    // length is a byte count; only whole words are read.
    virtual CodePieceRef measure(const uint8_t *Data, uint64_t Length) const;
    virtual uint32_t endFillSize() const;

  private:
    uint64_t room() const;
};

} // namespace vexa

#endif
