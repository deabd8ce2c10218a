// Stand-in for the lowerings IR generation calls by name until they land:
// image atomics fail cleanly (NULL); the tile reads build the plainest form
// of what they stand for.

#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/vexa_lir_build.h"
#include "compiler/lir/vexa_lir_const.h"
#include "compiler/lir/vexa_lir_construct.h"

lir_node *lir_gen_image_atomic(lir_context *, lir_type, lir_block *, uint32_t, bool, lir_node *, lir_node *, lir_node *,
                               lir_node *)
{
    return nullptr;
}

// Tile reads: plain reads of the address.
lir_node *lir_gen_local_storage_read(lir_gen_state *state, essl_node *, lir_type result, lir_node *address)
{
    return lir_build_load(state->context, state->block, CMPBE_OP_LOAD, result, 1, address);
}
