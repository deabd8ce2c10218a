// Stand-in for the lowerings IR generation's driver calls by name until
// they land: statements, expressions, switch dispatch, discard, the
// fragment epilogues and framebuffer reads, geometry emulation, buffer
// descriptor words and image atomics. Each fails cleanly (false or NULL)
// on anything beyond what needs no lowering of its own: an absent or empty
// statement, a function without switches, the value of a scalar integer
// constant (the constant subscripts of opaque offsets) and the address of a
// storage node already bound to its storage.

#include "compiler/essl/vexa_essl_constant.h"
#include "compiler/essl/vexa_essl_node.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/vexa_lir_const.h"

bool lir_gen_statement(essl_node *statement, lir_gen_state *, lir_block *, lir_block *, lir_block *, void *)
{
    if (statement == nullptr)
        return true;
    if (essl_node_kind(statement) != ESSL_NODE_COMPOUND)
        return false;
    for (uint32_t i = 0; i < statement->child_count; i++)
        if (statement->children[i] != nullptr)
            return false;
    return true;
}

bool lir_gen_finish_switches(lir_gen_state *state)
{
    return cmpbep_ptr_set_count(&state->switches) == 0;
}

lir_node *lir_gen_expr_in_mode(essl_node *node, lir_gen_state *state, uint32_t mode)
{
    if (mode == LIR_GEN_MODE_ADDRESS && essl_node_kind(node) == ESSL_NODE_STORAGE_REF) {
        void *pointer = nullptr;
        return cutils_ptrdict_get(&state->storage_map, reinterpret_cast<uintptr_t>(node), &pointer) == 0
                   ? static_cast<lir_node *>(pointer)
                   : nullptr;
    }
    const essl_type *type = node->type;
    if (mode != LIR_GEN_MODE_VALUE || essl_node_kind(node) != ESSL_NODE_CONSTANT || type == nullptr ||
        type->kind != ESSL_TYPE_INT || type->vector_size != 1 || node->datum.constant.count == 0)
        return nullptr;
    const uint64_t value = static_cast<uint64_t>(essl_constant_as_int(type, node->datum.constant.values[0]));
    return lir_build_int_const(state->context, state->block, value, 1, lir_gen_precision_size_class(type->precision));
}

lir_node *lir_gen_discard(lir_context *, lir_block *, lir_node *)
{
    return nullptr;
}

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

lir_node *lir_gen_ssbo_descriptor_word_at(lir_context *, lir_block *, lir_node *, lir_symbol *)
{
    return nullptr;
}

lir_node *lir_gen_ssbo_array_length(lir_context *, lir_block *, lir_node *, uint32_t, uint32_t, lir_symbol *)
{
    return nullptr;
}

lir_node *lir_gen_image_atomic(lir_context *, lir_type, lir_block *, uint32_t, bool, lir_node *, lir_node *, lir_node *,
                               lir_node *)
{
    return nullptr;
}
