// Integer and boolean lane-width conversions of the LIR evaluator. Each
// handler picks its path by the pair (operand lane size, node lane size)
// from a table; a pair without a path is a mistyped node, reported not
// evaluated rather than read or written at a size no buffer is made for.

#include "compiler/lir/eval/vexa_lir_evalp.h"

namespace {

// Result lane size class of a path, by operand class (row) and node class
// (column), both with classes above 64 bits taken as 64 bits; -1: no path.
typedef int8_t lirp_width_paths[4][4];

// One lane: the operand lane zero-extended, at its class and the result's.
typedef uint64_t (*lirp_width_rule)(uint64_t value, uint32_t operand_class, uint32_t result_class);

const lirp_width_paths kEveryPair = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}};
// 16-bit operands always give 8-bit lanes, 32-bit ones 8 or 16, 64-bit ones
// 8, 16 or 32 bits, whatever wider class the node names.
const lirp_width_paths kNarrowing = {{-1, -1, -1, -1}, {0, 0, 0, 0}, {0, 1, 1, 1}, {0, 1, 2, 2}};
const lirp_width_paths kSignExtension = {{-1, 1, 2, 3}, {-1, -1, 2, 3}, {-1, -1, -1, 3}, {-1, -1, -1, -1}};
const lirp_width_paths kZeroExtension = {{0, 1, 2, 3}, {-1, 1, 2, 3}, {-1, -1, 2, 3}, {-1, -1, -1, 3}};

lir_node *lirp_convert(lir_context *context, lir_node *node, const lirp_width_paths &paths, lirp_width_rule rule)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    if (a == nullptr)
        return nullptr;
    uint32_t operand_class = lirp_eval_lane_class(lir_type_get_element_size(a->type));
    int8_t path = paths[operand_class][lirp_eval_lane_class(lir_type_get_element_size(node->type))];
    if (path < 0)
        return nullptr;
    uint32_t result_class = static_cast<uint32_t>(path);
    uint32_t bytes = lir_size_class_bytes(operand_class);
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = rule(lirp_eval_view_lane(a, i, bytes), operand_class, result_class);
    return lirp_eval_store(context, result_class, lanes);
}

uint64_t lirp_to_int_lane(uint64_t value, uint32_t, uint32_t)
{
    return value != 0 ? 1 : 0;
}

uint64_t lirp_to_bool_lane(uint64_t value, uint32_t, uint32_t)
{
    return value != 0 ? ~0ull : 0;
}

// The low bits: the store cuts the lane to the result's width.
uint64_t lirp_low_bits_lane(uint64_t value, uint32_t, uint32_t)
{
    return value;
}

uint64_t lirp_sint_narrow_sat_lane(uint64_t value, uint32_t operand_class, uint32_t result_class)
{
    int64_t v = lirp_eval_sign_extend(value, operand_class);
    uint32_t bits = 8 * lir_size_class_bytes(result_class);
    int64_t max = static_cast<int64_t>((1ull << (bits - 1)) - 1);
    int64_t min = -max - 1;
    return static_cast<uint64_t>(v < min ? min : v > max ? max : v);
}

uint64_t lirp_sign_extend_lane(uint64_t value, uint32_t operand_class, uint32_t)
{
    return static_cast<uint64_t>(lirp_eval_sign_extend(value, operand_class));
}

} // namespace

lir_node *lir_eval_bool_to_int(lir_context *context, lir_node *node)
{
    return lirp_convert(context, node, kEveryPair, lirp_to_int_lane);
}

lir_node *lir_eval_int_to_bool(lir_context *context, lir_node *node)
{
    return lirp_convert(context, node, kEveryPair, lirp_to_bool_lane);
}

lir_node *lir_eval_bool_narrow(lir_context *context, lir_node *node)
{
    return lirp_convert(context, node, kNarrowing, lirp_low_bits_lane);
}

lir_node *lir_eval_itrunc(lir_context *context, lir_node *node)
{
    return lirp_convert(context, node, kNarrowing, lirp_low_bits_lane);
}

lir_node *lir_eval_sat_narrow_s(lir_context *context, lir_node *node)
{
    return lirp_convert(context, node, kNarrowing, lirp_sint_narrow_sat_lane);
}

lir_node *lir_eval_sext(lir_context *context, lir_node *node)
{
    return lirp_convert(context, node, kSignExtension, lirp_sign_extend_lane);
}

lir_node *lir_eval_zext(lir_context *context, lir_node *node)
{
    return lirp_convert(context, node, kZeroExtension, lirp_low_bits_lane);
}
