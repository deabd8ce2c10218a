// Stand-in for the built-ins that lowerings of their own expand: the math,
// integer and bit expansions (frexp alone is built here), the atomics,
// barriers, memory, tile and image built-ins, the texture calls, the
// interpolation functions and the matrix, derivative and geometry calls.
// Each answers NULL, which fails the lowering cleanly.

#include "compiler/essl/vexa_essl_node.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/vexa_lir_construct.h"

namespace {

const uint32_t lir_gen_frexp_op = 201;

// frexp: the mantissa, with the exponent stored through its argument's
// place.
lir_node *lir_gen_frexp(lir_gen_state *state, essl_node *node, lir_node *const *operands)
{
    const lir_type type = lir_gen_type_of(node->type);
    essl_node *exponent = node->child_count == 2 ? node->children[1] : nullptr;
    const lir_type exponent_type = exponent != nullptr ? lir_gen_type_of(exponent->type) : 0;
    if (type == 0 || exponent_type == 0 || operands[0] == nullptr)
        return nullptr;
    lir_node *mantissa = lir_node_new_unary(state->context, state->block, CMPBE_OP_FREXP_MANT, type, operands[0]);
    lir_node *power = mantissa != nullptr ? lir_node_new_unary(state->context, state->block, CMPBE_OP_FREXP_EXP,
                                                               exponent_type, operands[0])
                                          : nullptr;
    lir_node *place = power != nullptr ? lir_gen_expr_in_mode(exponent, state, LIR_GEN_MODE_ADDRESS) : nullptr;
    return place != nullptr && lir_gen_store_to_address(state, exponent, exponent->type, place, power) ? mantissa
                                                                                                       : nullptr;
}

} // namespace

lir_node *lir_gen_math_builtin(lir_gen_state *state, essl_node *node, lir_node *const *operands)
{
    return node->op.number == lir_gen_frexp_op ? lir_gen_frexp(state, node, operands) : nullptr;
}

lir_node *lir_gen_memory_builtin(lir_gen_state *, essl_node *, lir_node *const *)
{
    return nullptr;
}

lir_node *lir_gen_texture_call(lir_gen_state *, essl_node *, lir_node *const *)
{
    return nullptr;
}

lir_node *lir_gen_interpolation_builtin(lir_gen_state *, essl_node *, lir_node *const *)
{
    return nullptr;
}

lir_node *lir_gen_other_builtin(lir_gen_state *, essl_node *, lir_node *const *)
{
    return nullptr;
}
