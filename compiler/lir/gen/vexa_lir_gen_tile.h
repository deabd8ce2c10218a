#ifndef VEXA_LIR_GEN_TILE_H
#define VEXA_LIR_GEN_TILE_H

// Reads of the current pixel's depth and stencil from the tile buffer, and
// the fragment's covered-sample mask they fall back on.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// Operation 77 (a 32-bit integer) & 0xffff: bit i for sample i. NULL when
// the pool ran out.
lir_node *lir_gen_sample_mask_in(lir_context *context, lir_block *block);

// The stencil value zero-extended to type, or the depth as a 32-bit float
// (narrowed when type is the 16-bit float scalar). sample_index NULL reads
// the first covered sample. The result may lie in a new block: the caller
// continues in the block of the returned node. NULL when the pool ran out.
lir_node *lir_gen_tile_read_stencil(lir_context *context, lir_block *block, lir_node *sample_index, lir_type type,
                                    uint8_t flags);
lir_node *lir_gen_tile_read_depth(lir_context *context, lir_block *block, lir_node *sample_index, lir_type type,
                                  uint8_t flags);

#endif
