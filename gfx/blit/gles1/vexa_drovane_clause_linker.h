#ifndef VEXA_DROVANE_CLAUSE_LINKER_H
#define VEXA_DROVANE_CLAUSE_LINKER_H

// Joins pieces of Drovane clause code into one program: each piece is
// measured (its used length ends after its last non-zero 16-byte unit), the
// pieces are appended in order and a zero trailer closes the code.

#include <stdint.h>

struct drovane_clause_code_linker;

// code, and the offset of the piece's last clause (high half) with its used
// length (low half).
struct drovane_clause_piece_ref {
    const uint8_t *code;
    uint64_t extent;
};

struct drovane_clause_code_linker_ops {
    void (*destroy)(drovane_clause_code_linker *linker);
    void (*append)(drovane_clause_code_linker *linker, drovane_clause_piece_ref piece);
    void (*finish)(drovane_clause_code_linker *linker);
    drovane_clause_piece_ref (*measure)(drovane_clause_code_linker *linker, const void *code, uint32_t size);
    uint32_t (*trailer_size)(drovane_clause_code_linker *linker);
};

struct drovane_clause_code_linker {
    const drovane_clause_code_linker_ops *ops;
    uint8_t *output_start;
    uint8_t *output_cursor;
    uint32_t capacity;
    uint8_t *last_clause;
};

#define DROVANE_CLAUSE_UNIT_BYTES 16u
#define DROVANE_CLAUSE_TRAILER_BYTES 112u

// NULL when out of memory.
drovane_clause_code_linker *drovane_clause_code_linker_create(void);
void drovane_clause_code_linker_destroy(drovane_clause_code_linker *linker);
drovane_clause_piece_ref drovane_clause_code_linker_measure(drovane_clause_code_linker *linker, const void *code,
                                                            uint32_t size);
void drovane_clause_code_linker_append(drovane_clause_code_linker *linker, drovane_clause_piece_ref piece);
void drovane_clause_code_linker_finish(drovane_clause_code_linker *linker);
uint32_t drovane_clause_code_linker_trailer_size(drovane_clause_code_linker *linker);

inline uint32_t drovane_clause_piece_used(drovane_clause_piece_ref piece)
{
    return static_cast<uint32_t>(piece.extent);
}

#endif
