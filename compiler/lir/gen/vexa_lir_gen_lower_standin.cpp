// Stand-in for the lowerings IR generation calls by name until they land:
// geometry emulation, buffer descriptor words and image atomics fail cleanly (false or NULL); the
// buffer array length, stage and tile reads, vertex slots and output
// transforms build the plainest form of what they stand for.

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

lir_node *lir_gen_ssbo_descriptor_word_at(lir_context *, lir_block *, lir_node *, lir_symbol *)
{
    return nullptr;
}

// The last index: (the size word at the buffer - the array's offset) / the
// stride - 1.
lir_node *lir_gen_ssbo_array_length(lir_context *context, lir_block *block, lir_node *address, uint32_t stride,
                                    uint32_t offset, lir_symbol *)
{
    const lir_type word = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
    lir_node *zero = lir_build_int_const(context, block, 0, 1, LIR_SIZE_CLASS_32);
    lir_node *size =
        zero != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MEM_194, word, address, zero) : nullptr;
    lir_node *start = size != nullptr ? lir_build_int_const(context, block, offset, 1, LIR_SIZE_CLASS_32) : nullptr;
    lir_node *bytes = start != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_SUB, word, size, start) : nullptr;
    lir_node *step = bytes != nullptr ? lir_build_int_const(context, block, stride, 1, LIR_SIZE_CLASS_32) : nullptr;
    lir_node *count = step != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_UDIV, word, bytes, step) : nullptr;
    lir_node *one = count != nullptr ? lir_build_int_const(context, block, 1, 1, LIR_SIZE_CLASS_32) : nullptr;
    return one != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_SUB, word, count, one) : nullptr;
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

bool lir_gen_position_xfb_copy(lir_context *, lir_node *, lir_node *)
{
    return true;
}

lir_node *lir_gen_point_size_output(lir_context *, lir_node *value, lir_node *)
{
    return value;
}
