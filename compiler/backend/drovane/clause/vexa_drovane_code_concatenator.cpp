// Clause code concatenation: measuring, joining and closing code pieces.

#include "compiler/backend/drovane/clause/vexa_drovane_code_concatenator.h"

#include <string.h>

namespace vexa {

bool drovane_code_word_empty(const uint8_t *word)
{
    return word[0] == 0;
}

bool drovane_code_word_is_clause_header(const uint8_t *word)
{
    const uint8_t kind = word[0] & 0xF8u;
    return kind == 0x28 || kind == 0x48;
}

DrovaneCodeConcatenator::~DrovaneCodeConcatenator() = default;

uint64_t DrovaneCodeConcatenator::room() const
{
    const uint64_t written = static_cast<uint64_t>(cursor - start);
    return written <= length ? length - written : 0;
}

CodePieceRef DrovaneCodeConcatenator::measure(const uint8_t *Data, uint64_t Length) const
{
    CodePieceRef Piece;
    Piece.data = Data;
    uint64_t Words = Length / DrovaneCodeWordBytes;
    while (Words > 0 && drovane_code_word_empty(Data + (Words - 1) * DrovaneCodeWordBytes))
        Words--;
    // A piece without a non-empty word measures 0 and has no header, so the
    // next append patches nothing.
    if (Words == 0)
        return Piece;
    Piece.usedLength = static_cast<uint32_t>(Words * DrovaneCodeWordBytes);
    for (uint64_t W = Words; W-- > 0;)
        if (drovane_code_word_is_clause_header(Data + W * DrovaneCodeWordBytes)) {
            Piece.lastHeaderOffset = static_cast<uint32_t>(W * DrovaneCodeWordBytes);
            break;
        }
    return Piece;
}

uint32_t DrovaneCodeConcatenator::endFillSize() const
{
    return DrovaneCodeEndFillBytes;
}

void DrovaneCodeConcatenator::append(const CodePieceRef &Piece)
{
    if (Piece.usedLength > room())
        return;
    if (lastHeader != nullptr && Piece.usedLength != 0) {
        // The header continues into the piece: the top five bits of byte 15
        // take bits 6-10 of the piece's first word's last 16-bit value.
        const uint16_t Next = static_cast<uint16_t>(Piece.data[14] | Piece.data[15] << 8);
        lastHeader[15] = static_cast<uint8_t>((lastHeader[15] & 0x07u) | (((Next >> 6) & 0x1Fu) << 3));
        lastHeader[11] |= 0xC0u;
        lastHeader[12] &= 0xFCu;
    }
    if (Piece.usedLength != 0)
        memcpy(cursor, Piece.data, Piece.usedLength);
    lastHeader = Piece.lastHeaderOffset == DrovaneNoClauseHeader ? nullptr : cursor + Piece.lastHeaderOffset;
    cursor += Piece.usedLength;
}

void DrovaneCodeConcatenator::writeEndFill()
{
    if (room() < endFillSize())
        return;
    memset(cursor, 0, endFillSize());
    cursor += endFillSize();
}

} // namespace vexa
