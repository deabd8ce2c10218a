// The folder's boolean widening, boolean-to-integer and integer narrowing
// evaluators: operand 0's lanes at its own width, the result at the node's.
// A width pair the operation does not define (a narrowing that does not
// narrow, a widening that does not widen, a class above 64 bits) would
// read the source at a width other than its own, so the node stays.

#include "compiler/lir/fold/vexa_lir_foldp.h"

namespace {

enum lirp_fold_width_op {
    LIRP_FOLD_BOOL_WIDEN,
    LIRP_FOLD_BOOL_TO_INT,
    LIRP_FOLD_ITRUNC,
    LIRP_FOLD_NARROW_HIGH,
    LIRP_FOLD_SAT_NARROW_S,
    LIRP_FOLD_SAT_NARROW_U
};

uint64_t lirp_fold_width_lane(lirp_fold_width_op op, uint64_t x, uint32_t from_class, uint32_t from_bits,
                              uint32_t to_bits)
{
    uint64_t to_max = to_bits == 64 ? ~0ull : (1ull << to_bits) - 1;
    switch (op) {
    case LIRP_FOLD_BOOL_WIDEN:
        return x != 0 ? to_max : 0;
    case LIRP_FOLD_BOOL_TO_INT:
        return x != 0 ? 1 : 0;
    case LIRP_FOLD_ITRUNC:
        return x & to_max;
    case LIRP_FOLD_NARROW_HIGH:
        return (x >> (from_bits - to_bits)) & to_max;
    case LIRP_FOLD_SAT_NARROW_S: {
        int64_t sx = lirp_eval_sign_extend(x, from_class);
        int64_t high = static_cast<int64_t>(to_max >> 1), low = -high - 1;
        return static_cast<uint64_t>(sx > high ? high : sx < low ? low : sx) & to_max;
    }
    default:
        return x > to_max ? to_max : x;
    }
}

lir_node *lirp_fold_width(lir_context *context, lir_node *node, lirp_fold_width_op op)
{
    lir_use *edge = lir_node_get_operand_edge(node, 0);
    uint32_t n = lirp_fold_lane_count(node);
    if (edge == nullptr || n == 0)
        return node;
    lir_node *source = lir_use_source(edge);
    uint32_t from = lir_type_get_element_size(source->type);
    uint32_t to = lir_type_get_element_size(node->type);
    if (from > LIR_SIZE_CLASS_64 || to > LIR_SIZE_CLASS_64)
        return node;
    bool defined = op == LIRP_FOLD_BOOL_TO_INT || (op == LIRP_FOLD_BOOL_WIDEN ? to > from : to < from);
    if (!defined)
        return node;
    uint32_t from_bytes = lir_size_class_bytes(from);
    uint32_t from_bits = 8 * from_bytes, to_bits = 8 * lir_size_class_bytes(to);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = lirp_fold_width_lane(op, lirp_eval_view_lane(source, i, from_bytes), from, from_bits, to_bits);
    return lirp_fold_build(context, node, to, lanes);
}

} // namespace

lir_node *lir_fold_bool_widen(lir_context *context, lir_node *node)
{
    return lirp_fold_width(context, node, LIRP_FOLD_BOOL_WIDEN);
}

lir_node *lir_fold_bool_to_int(lir_context *context, lir_node *node)
{
    return lirp_fold_width(context, node, LIRP_FOLD_BOOL_TO_INT);
}

lir_node *lir_fold_itrunc(lir_context *context, lir_node *node)
{
    return lirp_fold_width(context, node, LIRP_FOLD_ITRUNC);
}

lir_node *lir_fold_narrow_high(lir_context *context, lir_node *node)
{
    return lirp_fold_width(context, node, LIRP_FOLD_NARROW_HIGH);
}

lir_node *lir_fold_sat_narrow_s(lir_context *context, lir_node *node)
{
    return lirp_fold_width(context, node, LIRP_FOLD_SAT_NARROW_S);
}

lir_node *lir_fold_sat_narrow_u(lir_context *context, lir_node *node)
{
    return lirp_fold_width(context, node, LIRP_FOLD_SAT_NARROW_U);
}
