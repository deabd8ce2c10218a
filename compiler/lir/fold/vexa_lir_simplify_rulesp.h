#ifndef VEXA_LIR_SIMPLIFY_RULESP_H
#define VEXA_LIR_SIMPLIFY_RULESP_H

// Small builders and tests the arithmetic rule groups share. A built node
// takes the block of the node being simplified; the `_raw` forms are left
// as built, the others go through lir_simplify_and_fold_node. All return
// NULL when a node cannot be made.

#include "compiler/lir/fold/vexa_lir_simplify_rules.h"
#include "compiler/lir/vexa_lir_construct.h"
#include "compiler/lir/vexa_lir_simplify.h"

inline bool lirs_is_const(const lir_node *node)
{
    return node != nullptr && node->opcode == CMPBE_OP_CONSTANT;
}

inline bool lirs_is(const lir_node *node, uint32_t opcode, uint32_t operands)
{
    return node != nullptr && node->opcode == opcode && lir_node_num_operands(node) == operands;
}

inline lir_node *lirs_op(const lir_node *node, uint32_t i)
{
    return lir_node_get_operand(node, i);
}

inline const essl_compiler_options *lirs_options(const lir_context *context)
{
    return context->target != nullptr ? context->target->options : nullptr;
}

inline bool lirs_finite_math(const lir_context *context)
{
    return lirs_options(context) != nullptr && lirs_options(context)->finite_math != 0;
}

inline bool lirs_unsafe_math(const lir_context *context)
{
    return lirs_options(context) != nullptr && lirs_options(context)->unsafe_math != 0;
}

inline bool lirs_signed_zeros(const lir_context *context)
{
    return lirs_options(context) != nullptr && lirs_options(context)->signed_zeros != 0;
}

inline lir_node *lirs_simplified(lir_context *context, lir_node *built)
{
    return built == nullptr ? nullptr : lir_simplify_and_fold_node(context, built);
}

inline lir_node *lirs_binary_raw(lir_context *context, const lir_node *at, uint32_t opcode, lir_type type, lir_node *a,
                                 lir_node *b)
{
    return lir_node_new_binary(context, at->block, opcode, type, a, b);
}

inline lir_node *lirs_binary(lir_context *context, const lir_node *at, uint32_t opcode, lir_type type, lir_node *a,
                             lir_node *b)
{
    return lirs_simplified(context, lirs_binary_raw(context, at, opcode, type, a, b));
}

inline lir_node *lirs_unary(lir_context *context, const lir_node *at, uint32_t opcode, lir_type type, lir_node *a)
{
    return lirs_simplified(context, lir_node_new_unary(context, at->block, opcode, type, a));
}

// The lane width in bits of the type's element size.
inline uint32_t lirs_lane_bits(lir_type type)
{
    return 8u * lir_size_class_bytes(lir_type_get_element_size(type));
}

#endif
