#ifndef VEXA_LIR_SIMPLIFY_RULESP_H
#define VEXA_LIR_SIMPLIFY_RULESP_H

// Small builders and tests the arithmetic rule groups share. A built node
// takes the block of the node being simplified; the `_raw` forms are left
// as built, the others go through lir_simplify_and_fold_node. All return
// NULL when a node cannot be made.

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "compiler/lir/fold/vexa_lir_simplify_rules.h"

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

// The node's vector width.
inline uint32_t lirs_lanes(const lir_node *node)
{
    return lir_type_get_vector_width(node->type);
}

// The lane width in bits of the type's element size.
inline uint32_t lirs_lane_bits(lir_type type)
{
    return 8u * lir_size_class_bytes(lir_type_get_element_size(type));
}

// The bits of a lane that many bits wide.
inline uint64_t lirs_lane_mask(uint32_t bits)
{
    return bits >= 64 ? ~0ull : (1ull << bits) - 1ull;
}

// The lanes of a constant of at most 16 lanes, cut to the lane width.
inline bool lirs_const_lanes(const lir_node *c, uint64_t *out, uint32_t *count)
{
    if (!lirs_is_const(c) || lirs_lanes(c) == 0 || lirs_lanes(c) > 16)
        return false;
    uint64_t mask = lirs_lane_mask(lirs_lane_bits(c->type));
    *count = lirs_lanes(c);
    for (uint32_t i = 0; i < *count; i++)
        out[i] = lir_const_get_lane_bits(c, i) & mask;
    return true;
}

// Every lane of the constant equals the value cut to the lane width.
inline bool lirs_is_lane_splat(const lir_node *c, uint64_t value)
{
    uint64_t lanes[16];
    uint32_t n = 0;
    if (!lirs_const_lanes(c, lanes, &n))
        return false;
    uint64_t want = value & lirs_lane_mask(lirs_lane_bits(c->type));
    for (uint32_t i = 0; i < n; i++)
        if (lanes[i] != want)
            return false;
    return true;
}

// The value as the type: itself, or a bit cast of it.
inline lir_node *lirs_as_type(lir_context *context, const lir_node *at, lir_node *value, lir_type type)
{
    if (value->type == type)
        return value;
    return lirs_unary(context, at, CMPBE_OP_BITCAST, type, value);
}

// Zero of the node's type.
inline lir_node *lirs_zero(lir_context *context, const lir_node *node)
{
    return lir_build_zero_const(context, node->block, node->type);
}

// ---- float constants and builders ----

// A float type of 16, 32 or 64-bit lanes.
inline bool lirs_is_float_type(lir_type type)
{
    uint32_t size = lir_type_get_element_size(type);
    return lir_type_get_kind(type) == LIR_TYPE_KIND_FLOAT && size >= LIR_SIZE_CLASS_16 && size <= LIR_SIZE_CLASS_64;
}

// c == v: a float constant whose every lane is v.
inline bool lirs_is_value(const lir_node *c, double v)
{
    return lirs_is_const(c) && lirs_is_float_type(c->type) && lir_const_is_float_splat(c, v);
}

// Every lane of the type the value.
inline lir_node *lirs_float_const(lir_context *context, const lir_node *at, lir_type type, double value)
{
    return lir_build_float_const(context, at->block, lir_type_get_vector_width(type), lir_type_get_element_size(type),
                                 value);
}

inline lir_node *lirs_fmul(lir_context *context, const lir_node *at, lir_type type, lir_node *a, lir_node *b)
{
    return lirs_binary(context, at, CMPBE_OP_FMUL, type, a, b);
}

// The float functions of the float rule group: reciprocal, absolute value,
// power, maximum, minimum, the clamps, rounding, dot product, projections.
lir_node *lir_simplify_float_functions(lir_context *context, lir_node *node);

// The bitwise operations 97 to 105 of the integer rule group.
lir_node *lir_simplify_bitwise(lir_context *context, lir_node *node);

#endif
