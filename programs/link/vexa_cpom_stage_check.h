#ifndef VEXA_CPOM_STAGE_CHECK_H
#define VEXA_CPOM_STAGE_CHECK_H

// Stage binaries that come from outside the driver (program binaries an
// application kept in a cache file) are read before anything is built from
// them: every symbol type must be one the program interface can report,
// and every count and address the binary gives must stay within what the
// resource limits allow, so that no later step sizes a table or copies a
// value by a number nothing has checked.

#include <stdint.h>

#include "compiler/vbs2/vexa_vbs2_chunks.h"

// True when the read stage binary holds the stage of `slot` and nothing a
// link or a query could not handle safely. `limits` is the link's table.
bool cpom_stage_binary_check(const cmpbe_chunk_VBS2 *root, uint32_t slot, const uint32_t *limits);

#endif
