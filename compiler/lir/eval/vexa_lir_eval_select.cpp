// Handlers of the LIR evaluator that move or test bits: the bitwise select,
// reinterpretation, boolean widening, booleans to float, the bit-pattern
// reductions over all lanes and the derivative, which is zero here.

#include <string.h>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/eval/vexa_lir_evalp.h"

namespace {

// (a AND c) OR (b AND NOT c) per lane at the variant's lane size.
lir_node *lirp_select(lir_context *context, lir_node *node, uint32_t size_class)
{
    // Operand i is always viewed in slot i of the context's view array, so the three views coexist
    // here; viewing the same index again refills its slot. A view is NULL when the operand is
    // missing or has no value buffer yet.
    lir_node *a = lir_eval_operand_view(node, 0);
    lir_node *b = lir_eval_operand_view(node, 1);
    lir_node *c = lir_eval_operand_view(node, 2);
    if (a == nullptr || b == nullptr || c == nullptr)
        return nullptr;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++) {
        // With 8-bit lanes a = 0xAB, b = 0xCD and c = 0x0F, b gives 0xC0 and a gives 0x0B, so the
        // lane is 0xCB. The inverted mask has ones above the lane width, but b's lane is
        // zero-extended, so nothing leaks there.
        uint64_t mask = lirp_eval_view_lane(c, i, bytes);
        lanes[i] = (lirp_eval_view_lane(b, i, bytes) & ~mask) | (mask & lirp_eval_view_lane(a, i, bytes));
    }
    return lirp_eval_store(context, size_class, lanes);
}

// Each operand lane mapped to one of two result lanes, zero or not.
lir_node *lirp_bool_lanes(lir_context *context, lir_node *node, uint32_t result_class, uint64_t if_zero,
                          uint64_t if_set)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    if (a == nullptr)
        return nullptr;
    // The operand is read at its own lane size, which may differ from the result's; reading it at
    // the result size would merge or split its lanes.
    uint32_t operand_class = lir_type_get_element_size(a->type);
    if (operand_class > LIR_SIZE_CLASS_64)
        return nullptr;
    uint32_t bytes = lir_size_class_bytes(operand_class);
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    // The count is the node's: if the operand has fewer lanes, the missing ones read as 0 and
    // yield if_zero.
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = lirp_eval_view_lane(a, i, bytes) != 0 ? if_set : if_zero;
    return lirp_eval_store(context, result_class, lanes);
}

} // namespace

lir_node *lir_eval_bitselect_8(lir_context *context, lir_node *node)
{
    return lirp_select(context, node, LIR_SIZE_CLASS_8);
}

lir_node *lir_eval_bitselect_16(lir_context *context, lir_node *node)
{
    return lirp_select(context, node, LIR_SIZE_CLASS_16);
}

lir_node *lir_eval_bitselect_32(lir_context *context, lir_node *node)
{
    return lirp_select(context, node, LIR_SIZE_CLASS_32);
}

lir_node *lir_eval_bitselect_64(lir_context *context, lir_node *node)
{
    return lirp_select(context, node, LIR_SIZE_CLASS_64);
}

// Regroups the operand's bytes into lanes of the node's size, so lane counts may differ: 32-bit
// lanes 0x11111111 and 0x22222222 become the single 64-bit lane 0x2222222211111111. Copying a
// narrow lane into the front of a 64-bit word puts it in the low bits only on a little-endian
// host, which this relies on.
lir_node *lir_eval_bitcast(lir_context *context, lir_node *node)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    uint32_t size_class = lir_type_get_element_size(node->type);
    if (a == nullptr || size_class > LIR_SIZE_CLASS_64)
        return nullptr;
    // The operand's whole value over zeros; the node takes its own length
    // of it.
    alignas(8) uint8_t area[LIR_EVAL_MAX_VIEWS * 8] = {};
    uint32_t bytes = lir_type_get_size_bytes(a->type);
    // The copy is capped at the area, which holds the maximum lane count at 8 bytes each, so the
    // lane reads below stay inside it even for the widest node.
    memcpy(area, a->payload.lanes, bytes < sizeof area ? bytes : sizeof area);
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t lane_bytes = lir_size_class_bytes(size_class);
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++)
        memcpy(&lanes[i], area + i * lane_bytes, lane_bytes);
    return lirp_eval_store(context, size_class, lanes);
}

lir_node *lir_eval_bool_widen(lir_context *context, lir_node *node)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    uint32_t size_class = lir_type_get_element_size(node->type);
    // Only to wider lanes: a widening to the same or a narrower size is a
    // mistyped node.
    if (a == nullptr || size_class > LIR_SIZE_CLASS_64 || lir_type_get_element_size(a->type) >= size_class)
        return nullptr;
    // Any nonzero operand lane becomes all ones, cut to the lane width by the store. This is not a
    // sign extension: an 8-bit 0x01 widened to 32 bits gives 0xFFFFFFFF, not 1.
    return lirp_bool_lanes(context, node, size_class, 0, ~0ull);
}

// Picks the bit patterns of 0.0 and 1.0 in the node's float format, such as 0x3f800000 for a
// binary32 one, and lets the lane mapping choose between them. An 8-bit or over-64-bit node class
// has no pattern here and gives NULL.
lir_node *lir_eval_bool_to_float(lir_context *context, lir_node *node)
{
    uint64_t zero, one;
    uint32_t size_class = lir_type_get_element_size(node->type);
    switch (size_class) {
    case LIR_SIZE_CLASS_16:
        zero = lir_double_to_half_bits(0.0);
        one = lir_double_to_half_bits(1.0);
        break;
    case LIR_SIZE_CLASS_32:
        zero = lir_double_to_float_bits(0.0);
        one = lir_double_to_float_bits(1.0);
        break;
    case LIR_SIZE_CLASS_64:
        zero = lir_double_bits(0.0);
        one = lir_double_bits(1.0);
        break;
    default:
        return nullptr;
    }
    return lirp_bool_lanes(context, node, size_class, zero, one);
}

// A zero flag tests for equality, any other for inequality: flag 1 with 5 and 5 gives 0, with 5
// and 6 all ones. Bits are compared, not float values, so +0.0 and -0.0 differ.
uint32_t lir_eval_lane_eq_32(uint32_t flag, uint32_t a, uint32_t b)
{
    return (flag == 0) == (a == b) ? ~0u : 0u;
}

uint64_t lir_eval_lane_eq_64(uint32_t flag, uint64_t a, uint64_t b)
{
    return (flag == 0) == (a == b) ? ~0ull : 0ull;
}

// ANDs the compare results over the lanes and copies the outcome to every lane of the node. The
// callback must return whole masks, 0 or all ones: nonzero results such as 1 and 2 would AND to 0.
lir_node *lir_eval_cmp_all_64(lir_context *context, lir_node *node, lir_eval_cmp64 compare)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    lir_node *b = lir_eval_operand_view(node, 1);
    if (a == nullptr || b == nullptr)
        return nullptr;
    // The immediate is still intact during evaluation because the value buffer is kept in the
    // node's scratch word, not in its payload.
    uint32_t flag = node->payload.imm.value;
    uint32_t n = lirp_eval_lane_count(node->type);
    uint64_t acc = ~0ull;
    for (uint32_t i = 0; i < n && acc != 0; i++)
        acc &= compare(flag, lirp_eval_view_lane(a, i, 8), lirp_eval_view_lane(b, i, 8));
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = acc;
    return lir_eval_store_lanes_64(&context->eval_node, node->type, lanes);
}

// The first nonzero compare result ends the scan and is stored in every lane exactly as the
// callback returned it; if there is none, every lane is 0.
lir_node *lir_eval_cmp_any_32(lir_context *context, lir_node *node, lir_eval_cmp32 compare)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    lir_node *b = lir_eval_operand_view(node, 1);
    if (a == nullptr || b == nullptr)
        return nullptr;
    uint32_t flag = node->payload.imm.value;
    uint32_t n = lirp_eval_lane_count(node->type);
    uint32_t r = 0;
    for (uint32_t i = 0; i < n && r == 0; i++)
        r = compare(flag, static_cast<uint32_t>(lirp_eval_view_lane(a, i, 4)),
                    static_cast<uint32_t>(lirp_eval_view_lane(b, i, 4)));
    uint32_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = r;
    return lir_eval_store_lanes_32(&context->eval_node, node->type, lanes);
}

// One 64-bit comparison serves every lane size, since zero-extended lanes are equal exactly when
// the narrow ones are. With flag 0, a = {1, 2} and b = {1, 3}, the "all" form ends at 0 on the
// second lane, while "any" stops at the first with all ones.
lir_node *lirp_eval_bit_reduction(lir_context *context, lir_node *node, uint32_t size_class, bool all)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    lir_node *b = lir_eval_operand_view(node, 1);
    if (a == nullptr || b == nullptr || size_class > LIR_SIZE_CLASS_64)
        return nullptr;
    uint32_t flag = node->payload.imm.value;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint32_t n = lirp_eval_lane_count(node->type);
    // All: the masks ANDed until one fails; any: the first that holds.
    uint64_t r = all ? ~0ull : 0;
    for (uint32_t i = 0; i < n && (all ? r != 0 : r == 0); i++) {
        uint64_t m = lir_eval_lane_eq_64(flag, lirp_eval_view_lane(a, i, bytes), lirp_eval_view_lane(b, i, bytes));
        r = all ? r & m : m;
    }
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = r;
    return lirp_eval_store(context, size_class, lanes);
}

// Reads no operand and works on the context's current node rather than its argument, so that node
// must be set first.
lir_node *lir_eval_zero(lir_context *context, lir_node *node)
{
    (void)node;
    lir_node *current = context->eval_node;
    if (current == nullptr)
        return nullptr;
    // A derivative of one invocation alone is zero; the whole value is
    // cleared, whatever an earlier visit left in it.
    uint8_t *buffer = lirp_eval_buffer(current);
    if (buffer != nullptr)
        memset(buffer, 0, lir_type_get_size_bytes(current->type));
    // The node is returned even when it has no buffer to clear, as the result stores also do; NULL
    // means only that no node is under evaluation.
    return current;
}
