// Stand-in for the lowerings IR generation calls by name until they land:
// geometry emulation and image atomics fail cleanly (false or NULL); the
// stage and tile reads and vertex slots build the plainest form of what
// they stand for.

#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/vexa_lir_build.h"
#include "compiler/lir/vexa_lir_const.h"
#include "compiler/lir/vexa_lir_construct.h"

bool lir_gen_geometry_runtime(lir_context *)
{
    return false;
}

bool lir_gen_geometry_main_setup(lir_context *, lir_function *, bool)
{
    return false;
}

lir_node *lir_gen_image_atomic(lir_context *, lir_type, lir_block *, uint32_t, bool, lir_node *, lir_node *, lir_node *,
                               lir_node *)
{
    return nullptr;
}

// Tile reads and the output transforms: plain reads of the address, the
// slot of the vertex (0 without one), the value passed through.
lir_node *lir_gen_local_storage_read(lir_gen_state *state, essl_node *, lir_type result, lir_node *address)
{
    return lir_build_load(state->context, state->block, CMPBE_OP_LOAD, result, 1, address);
}

lir_node *lir_gen_stage_vertex_slot(lir_context *context, lir_block *block, lir_node *vertex, bool, bool)
{
    const lir_type word = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
    if (vertex == nullptr)
        return lir_build_int_const(context, block, 0, 1, LIR_SIZE_CLASS_32);
    const uint32_t size_class = lir_type_get_element_size(vertex->type);
    if (size_class < LIR_SIZE_CLASS_32)
        return lir_node_new_unary(context, block, CMPBE_OP_SEXT, word, vertex);
    return size_class > LIR_SIZE_CLASS_32 ? lir_node_new_unary(context, block, CMPBE_OP_TRUNC, word, vertex) : vertex;
}
