#ifndef VEXA_LIR_GEN_TILE_H
#define VEXA_LIR_GEN_TILE_H

// Tile-buffer building blocks of IR generation: reads of the current
// pixel's depth and stencil, the fragment's covered-sample mask they fall
// back on, and a value sent through the tile in one pixel format and read
// back in another (shared with the blend shader generator).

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

// A tile write (CMPBE_OP_TILE_WRITE, of write_type) over render target,
// sample, coverage, write_word and value, then a tile read
// (CMPBE_OP_TILE_READ, of read_type) over render target, sample, coverage
// and read_word, ordered after the write by the side-effect chain. The read,
// or NULL when the pool is exhausted.
lir_node *lir_gen_tile_write_then_read(lir_context *context, lir_block *block, lir_node *render_target,
                                       lir_node *sample, lir_node *coverage, lir_node *write_word, lir_type write_type,
                                       lir_node *value, lir_node *read_word, lir_type read_type);

#endif
