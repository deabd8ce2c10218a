// Lane-rearranging and sign-bit handlers of the LIR evaluator: swizzle and
// combine copy lanes as bit patterns, so one path per lane size serves
// integers, booleans and floats; the arithmetic shift right and the count
// of leading sign bits work on two's complement lanes.

#include "compiler/lir/eval/vexa_lir_evalp.h"

// Works in two passes: the first checks the selectors and finds the fill lane, the second copies.
// With four operand lanes and selectors {-1, 2, -1, 0} the fill is 2, and the result takes lanes
// 2, 2, 2, 0.
lir_node *lir_eval_swizzle(lir_context *context, lir_node *node)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    if (a == nullptr)
        return nullptr;
    uint32_t size_class = lirp_eval_lane_class(lir_type_get_element_size(node->type));
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint32_t n = lirp_eval_lane_count(node->type);
    uint32_t m = lir_type_get_vector_width(a->type);
    const int8_t *sel = node->payload.swizzle.sel;
    bool identity = n == m;
    int32_t first_used = -1;
    bool found = false;
    for (uint32_t i = 0; i < n; i++) {
        int32_t s = sel[i];
        // A lane past the operand's would be read behind its value.
        if (s >= 0 && static_cast<uint32_t>(s) >= m)
            return nullptr;
        // An undefined selector (-1) does not break the identity, so {0, -1, 2, 3} over four lanes
        // copies lane 1 to lane 1 and not the fill lane 0.
        if (s != -1 && s != static_cast<int32_t>(i))
            identity = false;
        if (s != -1 && !found) {
            first_used = s;
            found = true;
        }
    }
    // Lane 0 is the fill when no selector is defined, and also when the first one other than -1 is
    // negative.
    uint32_t fill = first_used >= 0 ? static_cast<uint32_t>(first_used) : 0;
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    for (uint32_t i = 0; i < n; i++) {
        uint32_t lane = identity ? i : sel[i] < 0 ? fill : static_cast<uint32_t>(sel[i]);
        lanes[i] = lirp_eval_view_lane(a, lane, bytes);
    }
    return lirp_eval_store(context, size_class, lanes);
}

// Picks an operand per lane but never moves a lane: selectors {0, 1, 1, 0} give lane 0 of operand
// 0, lanes 1 and 2 of operand 1, and lane 3 of operand 0.
lir_node *lir_eval_combine(lir_context *context, lir_node *node)
{
    uint32_t size_class = lirp_eval_lane_class(lir_type_get_element_size(node->type));
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint32_t n = lirp_eval_lane_count(node->type);
    const int8_t *sel = node->payload.swizzle.sel;
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    for (uint32_t i = 0; i < n; i++) {
        // A negative index or one the node lacks (16 and more included):
        // no view, not evaluated.
        if (sel[i] < 0)
            return nullptr;
        lir_node *view = lir_eval_operand_view(node, static_cast<uint32_t>(sel[i]));
        if (view == nullptr)
            return nullptr;
        lanes[i] = lirp_eval_view_lane(view, i, bytes);
    }
    return lirp_eval_store(context, size_class, lanes);
}

lir_node *lir_eval_ashr(lir_context *context, lir_node *node)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    lir_node *b = lir_eval_operand_view(node, 1);
    if (a == nullptr || b == nullptr)
        return nullptr;
    uint32_t size_class = lirp_eval_lane_class(lir_type_get_element_size(node->type));
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++) {
        // The count is taken modulo the lane width, a power of two: for 8-bit lanes the mask is 7
        // and a count of 9 shifts by 1.
        uint32_t count = static_cast<uint32_t>(lirp_eval_view_lane(b, i, bytes) & (8 * bytes - 1));
        // Extending first lets the shift bring in copies of the sign: an 8-bit 0xf0 is -16, and
        // shifted by 2 gives -4, whose low byte is 0xfc.
        lanes[i] = static_cast<uint64_t>(lirp_eval_sign_extend(lirp_eval_view_lane(a, i, bytes), size_class) >> count);
    }
    return lirp_eval_store(context, size_class, lanes);
}

// The count includes the sign bit itself, so it runs from 1 to the lane width. For 8-bit lanes
// 0x40 gives 1, 0xf0 gives 4, 0x01 gives 7 and 0x00 gives 8.
lir_node *lir_eval_cls(lir_context *context, lir_node *node)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    if (a == nullptr)
        return nullptr;
    uint32_t size_class = lirp_eval_lane_class(lir_type_get_element_size(node->type));
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint32_t width = 8 * bytes;
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++) {
        uint64_t v = lirp_eval_view_lane(a, i, bytes);
        uint64_t sign = v >> (width - 1) & 1;
        uint32_t k = 1;
        // The width test comes first and stops the loop before the shift count could go below
        // zero, which a lane of equal bits would otherwise reach.
        while (k < width && (v >> (width - 1 - k) & 1) == sign)
            k++;
        lanes[i] = k;
    }
    return lirp_eval_store(context, size_class, lanes);
}
