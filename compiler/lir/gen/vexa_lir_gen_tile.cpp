// Tile-memory building blocks of IR generation.

#include "compiler/lir/gen/vexa_lir_gen_tile.h"

#include "compiler/lir/vexa_lir_build.h"

lir_node *lir_gen_tile_write_then_read(lir_context *context, lir_block *block, lir_node *render_target,
                                       lir_node *sample, lir_node *coverage, lir_node *write_word, lir_type write_type,
                                       lir_node *value, lir_node *read_word, lir_type read_type)
{
    lir_node *write = lir_build_quinary(context, block, CMPBE_OP_TILE_WRITE, write_type, render_target, sample,
                                        coverage, write_word, value);
    if (write == nullptr)
        return nullptr;
    return lir_build_quaternary(context, block, CMPBE_OP_TILE_READ, read_type, render_target, sample, coverage,
                                read_word);
}
