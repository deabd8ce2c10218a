// Stand-in for the lowerings IR generation calls by name until they land:
// the fragment epilogues and framebuffer reads, geometry emulation and
// image atomics fail cleanly (false or NULL); the stage and tile reads and
// vertex slots build the plainest form of what they stand for.

#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/vexa_lir_build.h"
#include "compiler/lir/vexa_lir_const.h"
#include "compiler/lir/vexa_lir_construct.h"

bool lir_gen_fragment_epilogue(lir_gen_state *, lir_node *, lir_node *)
{
    return false;
}

bool lir_gen_fragment_epilogue_pls(lir_gen_state *, lir_node *, lir_node *)
{
    return false;
}

lir_node *lir_gen_last_frag_data_read(lir_gen_state *, lir_block *, const essl_symbol *, uint32_t)
{
    return nullptr;
}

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

// Stage and tile reads and the output transforms: plain reads of the
// address, the slot of the vertex (0 without one), the value passed through.
lir_node *lir_gen_fragment_input_read(lir_gen_state *, lir_context *context, lir_block *block, const essl_symbol *,
                                      essl_node *, const essl_type *, lir_node *input, lir_type result)
{
    const uint32_t opcode =
        lir_type_get_kind(result) == LIR_TYPE_KIND_FLOAT ? CMPBE_OP_INPUT_LOAD_F : CMPBE_OP_INPUT_LOAD_U;
    return lir_build_unary(context, block, opcode, result, input);
}

lir_node *lir_gen_local_storage_read(lir_gen_state *state, essl_node *, lir_type result, lir_node *address)
{
    return lir_build_load(state->context, state->block, CMPBE_OP_LOAD, result, 1, address);
}

lir_node *lir_gen_fragment_builtin_input(lir_gen_state *state, const essl_symbol *declaration)
{
    lir_symbol *symbol = lir_gen_global_symbol(state, declaration);
    const lir_type type = lir_gen_type_of(declaration->type);
    lir_node *address =
        symbol != nullptr && type != 0
            ? lir_node_new_symbol_address(state->context, state->block,
                                          lir_gen_storage_pointer_type(declaration->storage_kind), symbol)
            : nullptr;
    return address != nullptr ? lir_build_load(state->context, state->block, CMPBE_OP_LOAD, type, 1, address) : nullptr;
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
