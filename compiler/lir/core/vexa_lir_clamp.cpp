// The wide-type test and the float clamp builders.

#include "compiler/lir/core/vexa_lir_clamp.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"

// Tells whether a node's type is wider than 128 bits, and clamps float values. The two builders
// take lane count and size class from the type of x, make matching constants in its block and join
// them to x without the side-effect chain. Since lir_build_float_const makes them, x must have 16,
// 32 or 64-bit lanes, or the result is NULL.
bool lir_node_type_is_wide(const lir_node *node)
{
    return lir_type_get_kind(node->type) != LIR_TYPE_KIND_NONE && lir_type_is_wider_than_128_bits(node->type);
}

// FCLAMP has no side effect: the plain three-operand constructor makes it.
lir_node *lir_build_fclamp_const(lir_context *context, lir_node *x, double lo, double hi)
{
    uint32_t lanes = lir_type_get_vector_width(x->type);
    uint32_t size_class = lir_type_get_element_size(x->type);
    lir_node *lo_node = lir_build_float_const(context, x->block, lanes, size_class, lo);
    // A failed lo_node leaves hi_node NULL too, so the single test below covers both constants.
    lir_node *hi_node = lo_node != nullptr ? lir_build_float_const(context, x->block, lanes, size_class, hi) : nullptr;
    if (hi_node == nullptr)
        return nullptr;
    return lir_node_new_ternary(context, x->block, CMPBE_OP_FCLAMP, x->type, x, lo_node, hi_node);
}

lir_node *lir_build_fmax_zero(lir_context *context, lir_node *x)
{
    lir_node *zero = lir_build_float_const(context, x->block, lir_type_get_vector_width(x->type),
                                           lir_type_get_element_size(x->type), 0.0);
    if (zero == nullptr)
        return nullptr;
    return lir_node_new_binary(context, x->block, CMPBE_OP_FMAX, x->type, x, zero);
}
