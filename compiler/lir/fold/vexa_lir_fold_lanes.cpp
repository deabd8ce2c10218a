// The folder's lane selections: swizzle, combine and the extraction of one
// lane by a run-time index. They copy lanes as bit patterns at the node's
// size class, so one path serves integers, booleans and floats. A selector
// that names no lane or no operand (the token reader accepts any byte) is
// a mistyped node and stays unfolded.

#include "compiler/lir/fold/vexa_lir_foldp.h"

lir_node *lir_fold_swizzle(lir_context *context, lir_node *node)
{
    lir_use *edge = lir_node_get_operand_edge(node, 0);
    uint32_t n = lirp_fold_lane_count(node);
    if (edge == nullptr || n == 0)
        return node;
    lir_node *source = lir_use_source(edge);
    uint32_t m = lir_type_get_vector_width(source->type);
    const int8_t *sel = node->payload.swizzle.sel;
    bool changed = n != m;
    int32_t first = -1;
    for (uint32_t i = 0; i < n; i++) {
        int32_t s = sel[i];
        if (s == -1)
            continue;
        if (s >= static_cast<int32_t>(m))
            return node;
        // A selector below -1 counts as used and reads the fallback lane.
        if (!changed)
            changed = s != static_cast<int32_t>(i);
        if (first == -1)
            first = s;
    }
    // Nothing moves: the operand already holds the value, unless its type
    // differs from the node's, when a copy of its lanes takes the node's.
    if (!changed && source->type == node->type)
        return source;
    uint32_t fallback = first >= 0 ? static_cast<uint32_t>(first) : 0;
    uint32_t size_class = lirp_fold_int_class(node);
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++) {
        uint32_t lane = !changed ? i : sel[i] >= 0 ? static_cast<uint32_t>(sel[i]) : fallback;
        lanes[i] = lirp_eval_view_lane(source, lane, bytes);
    }
    return lirp_fold_build(context, node, size_class, lanes);
}

lir_node *lir_fold_combine(lir_context *context, lir_node *node)
{
    uint32_t n = lirp_fold_lane_count(node);
    if (n == 0)
        return node;
    const int8_t *sel = node->payload.swizzle.sel;
    uint32_t size_class = lirp_fold_int_class(node);
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++) {
        // A negative selector or one past the operands names no edge.
        int32_t s = sel[i];
        if (s < 0 || lir_node_get_operand_edge(node, static_cast<uint32_t>(s)) == nullptr)
            return node;
        lanes[i] = lirp_fold_operand_lane(node, static_cast<uint32_t>(s), i, bytes);
    }
    return lirp_fold_build(context, node, size_class, lanes);
}

lir_node *lir_fold_extract_dyn(lir_context *context, lir_node *node)
{
    lir_use *edge = lir_node_get_operand_edge(node, 0);
    if (edge == nullptr || lirp_fold_lane_count(node) == 0)
        return node;
    lir_node *source = lir_use_source(edge);
    uint64_t m = lir_type_get_vector_width(source->type);
    if (m == 0)
        return node;
    uint32_t size_class = lirp_fold_int_class(node);
    uint32_t bytes = lir_size_class_bytes(size_class);
    // The index is unsigned; a 3-lane vector sits in 4 lanes, so its index
    // wraps at 4 before it is taken modulo 3.
    uint64_t index = lirp_fold_operand_lane(node, 1, 0, bytes);
    uint64_t lane = m == 3 ? (index & 3) % 3 : index % m;
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    lanes[0] = lirp_eval_view_lane(source, static_cast<uint32_t>(lane), bytes);
    return lirp_fold_build(context, node, size_class, lanes);
}
