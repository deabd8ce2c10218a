#ifndef VEXA_LIR_GEN_TILE_H
#define VEXA_LIR_GEN_TILE_H

// Tile-memory building blocks of IR generation, shared with the blend
// shader generator: a value sent through the tile in one pixel format and
// read back in another.

#include "compiler/lir/vexa_lir.h"

// A tile write (CMPBE_OP_TILE_WRITE, of write_type) over render target,
// sample, coverage, write_word and value, then a tile read
// (CMPBE_OP_TILE_READ, of read_type) over render target, sample, coverage
// and read_word, ordered after the write by the side-effect chain. The read,
// or NULL when the pool is exhausted.
lir_node *lir_gen_tile_write_then_read(lir_context *context, lir_block *block, lir_node *render_target,
                                       lir_node *sample, lir_node *coverage, lir_node *write_word, lir_type write_type,
                                       lir_node *value, lir_node *read_word, lir_type read_type);

#endif
