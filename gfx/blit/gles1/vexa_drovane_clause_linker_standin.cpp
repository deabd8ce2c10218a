// Stand-in of the Drovane clause-code linker until the scheduler's clause
// formation lands: it measures and concatenates pieces but does not patch the
// header of the clause before each joint, since the stand-in pieces carry no
// real clause headers. Appends past the capacity are dropped.

#include <stdlib.h>
#include <string.h>

#include "gfx/blit/gles1/vexa_drovane_clause_linker.h"

namespace {

// Frees the linker struct alone; the buffer behind output_start is not allocated here and stays
// with whoever set it.
void drovanep_destroy(drovane_clause_code_linker *linker)
{
    free(linker);
}

// Remembers the end of the last unit that holds a non-zero byte, so zero units between used ones
// still count. With size 48 and the last non-zero byte at 20, used is 32 and the last clause
// starts at 16, packed as 0x0000001000000020. All-zero code gives an extent of 0.
drovane_clause_piece_ref drovanep_measure(drovane_clause_code_linker *, const void *code, uint32_t size)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(code);
    uint32_t used = 0;
    for (uint32_t unit = 0; unit + DROVANE_CLAUSE_UNIT_BYTES <= size; unit += DROVANE_CLAUSE_UNIT_BYTES) {
        for (uint32_t i = 0; i < DROVANE_CLAUSE_UNIT_BYTES; i++) {
            if (bytes[unit + i] != 0) {
                used = unit + DROVANE_CLAUSE_UNIT_BYTES;
                break;
            }
        }
    }
    const uint32_t last = used >= DROVANE_CLAUSE_UNIT_BYTES ? used - DROVANE_CLAUSE_UNIT_BYTES : 0;
    return drovane_clause_piece_ref{bytes, (uint64_t)last << 32 | used};
}

void drovanep_append(drovane_clause_code_linker *linker, drovane_clause_piece_ref piece)
{
    const uint32_t used = drovane_clause_piece_used(piece);
    const uint32_t written = static_cast<uint32_t>(linker->output_cursor - linker->output_start);
    // Comparing with the room left, rather than adding used to written, keeps the test free of
    // overflow. A dropped piece leaves both the cursor and last_clause as they were.
    if (used == 0 || linker->capacity - written < used)
        return;
    memcpy(linker->output_cursor, piece.code, used);
    // The high half counts from the start of the piece, so this must be computed before the cursor
    // moves past it.
    linker->last_clause = linker->output_cursor + (piece.extent >> 32);
    linker->output_cursor += used;
}

void drovanep_finish(drovane_clause_code_linker *linker)
{
    const uint32_t written = static_cast<uint32_t>(linker->output_cursor - linker->output_start);
    // Without room for the whole trailer nothing is written and the cursor stays put.
    if (linker->capacity - written < DROVANE_CLAUSE_TRAILER_BYTES)
        return;
    memset(linker->output_cursor, 0, DROVANE_CLAUSE_TRAILER_BYTES);
    linker->output_cursor += DROVANE_CLAUSE_TRAILER_BYTES;
}

uint32_t drovanep_trailer_size(drovane_clause_code_linker *)
{
    return DROVANE_CLAUSE_TRAILER_BYTES;
}

const drovane_clause_code_linker_ops drovanep_ops = {drovanep_destroy, drovanep_append, drovanep_finish,
                                                     drovanep_measure, drovanep_trailer_size};

} // namespace

drovane_clause_code_linker *drovane_clause_code_linker_create(void)
{
    drovane_clause_code_linker *linker =
        static_cast<drovane_clause_code_linker *>(calloc(1, sizeof(drovane_clause_code_linker)));
    // The zeroed struct has no output and capacity 0, so appends and the trailer are dropped until
    // the caller sets output_start, output_cursor and capacity.
    if (linker != nullptr)
        linker->ops = &drovanep_ops;
    return linker;
}

void drovane_clause_code_linker_destroy(drovane_clause_code_linker *linker)
{
    // Destroy alone accepts a null linker; the wrappers below read its ops at once.
    if (linker != nullptr)
        linker->ops->destroy(linker);
}

drovane_clause_piece_ref drovane_clause_code_linker_measure(drovane_clause_code_linker *linker, const void *code,
                                                            uint32_t size)
{
    return linker->ops->measure(linker, code, size);
}

void drovane_clause_code_linker_append(drovane_clause_code_linker *linker, drovane_clause_piece_ref piece)
{
    linker->ops->append(linker, piece);
}

void drovane_clause_code_linker_finish(drovane_clause_code_linker *linker)
{
    linker->ops->finish(linker);
}

uint32_t drovane_clause_code_linker_trailer_size(drovane_clause_code_linker *linker)
{
    return linker->ops->trailer_size(linker);
}
