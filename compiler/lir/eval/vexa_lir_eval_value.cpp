// Operand views and result stores of the LIR evaluator.

#include <string.h>

#include "compiler/lir/eval/vexa_lir_evalp.h"

namespace {

// The context a node belongs to, or NULL for a node outside any module.
lir_context *lirp_eval_node_context(const lir_node *node)
{
    if (node->block == nullptr || node->block->function == nullptr || node->block->function->module == nullptr)
        return nullptr;
    return node->block->function->module->context;
}

// The lane count of the type, never more bytes than the buffer of the node
// under evaluation holds.
lir_node *lirp_eval_store_bytes(lir_node **current, lir_type type, const void *lanes, uint32_t lane_bytes)
{
    lir_node *node = *current;
    if (node == nullptr)
        return nullptr;
    uint8_t *buffer = lirp_eval_buffer(node);
    uint32_t bytes = lirp_eval_lane_count(type) * lane_bytes;
    uint32_t room = lir_type_get_size_bytes(node->type);
    if (bytes > room)
        bytes = room;
    if (buffer == nullptr)
        return node;
    // A single lane, the usual case, is one store of its width; the next
    // node reads it back at that width.
    switch (bytes) {
    case 0:
        break;
    case 1:
        *buffer = *static_cast<const uint8_t *>(lanes);
        break;
    case 2:
        memcpy(buffer, lanes, 2);
        break;
    case 4:
        memcpy(buffer, lanes, 4);
        break;
    case 8:
        memcpy(buffer, lanes, 8);
        break;
    default:
        memcpy(buffer, lanes, bytes);
        break;
    }
    return node;
}

} // namespace

lir_node *lir_eval_operand_view(lir_node *node, uint32_t i)
{
    return lirp_eval_view(lirp_eval_node_context(node), node, i);
}

lir_node *lir_eval_store_lanes_8(lir_node **current, lir_type type, const uint8_t *lanes)
{
    return lirp_eval_store_bytes(current, type, lanes, 1);
}

lir_node *lir_eval_store_lanes_16(lir_node **current, lir_type type, const uint16_t *lanes)
{
    return lirp_eval_store_bytes(current, type, lanes, 2);
}

lir_node *lir_eval_store_lanes_32(lir_node **current, lir_type type, const uint32_t *lanes)
{
    return lirp_eval_store_bytes(current, type, lanes, 4);
}

lir_node *lir_eval_store_lanes_64(lir_node **current, lir_type type, const uint64_t *lanes)
{
    return lirp_eval_store_bytes(current, type, lanes, 8);
}

lir_node *lirp_eval_store(lir_context *context, uint32_t size_class, const uint64_t *lanes)
{
    lir_node **current = &context->eval_node;
    if (*current == nullptr)
        return nullptr;
    lir_type type = (*current)->type;
    // Only the type's lanes are stored, so only they are narrowed (and only
    // they need to have been computed).
    uint32_t n = lirp_eval_lane_count(type);
    switch (size_class) {
    case LIR_SIZE_CLASS_8: {
        uint8_t out[LIR_EVAL_MAX_VIEWS];
        for (uint32_t i = 0; i < n; i++)
            out[i] = static_cast<uint8_t>(lanes[i]);
        return lir_eval_store_lanes_8(current, type, out);
    }
    case LIR_SIZE_CLASS_16: {
        uint16_t out[LIR_EVAL_MAX_VIEWS];
        for (uint32_t i = 0; i < n; i++)
            out[i] = static_cast<uint16_t>(lanes[i]);
        return lir_eval_store_lanes_16(current, type, out);
    }
    case LIR_SIZE_CLASS_32: {
        uint32_t out[LIR_EVAL_MAX_VIEWS];
        for (uint32_t i = 0; i < n; i++)
            out[i] = static_cast<uint32_t>(lanes[i]);
        return lir_eval_store_lanes_32(current, type, out);
    }
    case LIR_SIZE_CLASS_64:
        return lir_eval_store_lanes_64(current, type, lanes);
    default:
        return nullptr;
    }
}

lir_node *lirp_eval_int_binary(lir_context *context, lir_node *node, uint32_t size_class, lirp_eval_int_rule rule)
{
    if (size_class > LIR_SIZE_CLASS_64)
        return nullptr;
    lir_node *a = lirp_eval_view(context, node, 0);
    lir_node *b = lirp_eval_view(context, node, 1);
    if (a == nullptr || b == nullptr)
        return nullptr;
    uint32_t bytes = lir_size_class_bytes(size_class);
    // Every lane of the node is computed below; the store reads no other.
    uint64_t lanes[LIR_EVAL_MAX_VIEWS];
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = rule(lirp_eval_view_lane(a, i, bytes), lirp_eval_view_lane(b, i, bytes), size_class);
    return lirp_eval_store(context, size_class, lanes);
}

uint64_t lirp_eval_sdiv_lane(uint64_t a, uint64_t b, uint32_t size_class)
{
    int64_t sa = lirp_eval_sign_extend(a, size_class), sb = lirp_eval_sign_extend(b, size_class);
    if (sb == 0)
        return ~0ull;
    // The most negative value over -1 overflows the lane: it stays itself
    // (and at 64 bits the host's division would trap).
    if (sb == -1)
        return static_cast<uint64_t>(0) - static_cast<uint64_t>(sa);
    return static_cast<uint64_t>(sa / sb);
}

uint64_t lirp_eval_udiv_lane(uint64_t a, uint64_t b, uint32_t size_class)
{
    (void)size_class;
    return b == 0 ? ~0ull : a / b;
}
