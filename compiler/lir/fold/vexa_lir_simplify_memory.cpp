// The simplifier's memory rules: loads of constant-initialised data become
// constants, stores of bit casts store the value itself, and a store that
// writes back most of a vector it has just loaded stores the changed lanes
// only.

#include "compiler/lir/fold/vexa_lir_simplify_rules.h"

#include <string.h>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "compiler/lir/fold/vexa_lir_simplify_rulesp.h"

namespace {

// The address space of constant-initialised data.
const uint32_t kConstantDataSpace = 8;
// The most a load from it is turned into a constant for.
const uint32_t kConstantLoadBytes = 16;

// A store like `old` (immediate, flags byte) of value at address; when old
// was pinned the new store takes its place in the order and old becomes an
// undef.
lir_node *lirp_replace_store(lir_context *context, lir_node *old, lir_node *address, lir_node *value,
                             uint32_t alignment)
{
    lir_node *store =
        lir_node_new_binary_imm(context, old->block, CMPBE_OP_STORE, value->type, alignment, address, value);
    if (store == nullptr)
        return nullptr;
    lir_node_set_flags_byte(store, old->payload.imm.flags);
    if (lir_node_is_pinned(old)) {
        if (!lir_node_inherit_ordering(old, store))
            return nullptr;
        lir_node_make_undef(old);
    }
    return store;
}

// store(a, bitcast(v)) -> store(a, v).
lir_node *lirp_store_of_bitcast(lir_context *context, lir_node *node, lir_node *address, lir_node *cast)
{
    if (lir_node_num_operands(cast) != 1)
        return node;
    lir_node *v = lir_node_get_operand(cast, 0);
    uint32_t width = lir_type_get_vector_width(v->type);
    uint32_t size_class = lir_type_get_element_size(v->type);
    // Widths whose bytes the memory path cannot write as one access.
    if (size_class == LIR_SIZE_CLASS_8 && (width & (width - 1)) != 0)
        return node;
    if (size_class == LIR_SIZE_CLASS_16 && (width == 5 || width == 7))
        return node;
    return lirp_replace_store(context, node, address, v, node->payload.imm.value);
}

// The lowest set bit of a non-zero value.
uint64_t lirp_lowest_bit(uint64_t value)
{
    return value & (~value + 1);
}

// store(a, combine(..., load(a), ...)) -> a store of the lanes that differ.
lir_node *lirp_store_of_partial_write(lir_context *context, lir_node *node, lir_node *address, lir_node *combine)
{
    uint32_t count = lir_node_num_operands(combine);
    uint32_t width = lir_type_get_vector_width(combine->type);
    if (count < 2 || width > 16)
        return node;
    uint32_t k = count;
    for (uint32_t i = 0; i < count && k == count; i++) {
        lir_node *op = lir_node_get_operand(combine, i);
        if (op->opcode == CMPBE_OP_LOAD && lir_node_num_operands(op) == 1 && lir_node_get_operand(op, 0) == address)
            k = i;
    }
    if (k == count)
        return node;
    lir_node *load = lir_node_get_operand(combine, k);
    if (lir_node_is_pinned(node)) {
        lir_use *pred = lir_node_first_order_pred(node);
        if (pred == nullptr || lir_use_next_in(pred) != nullptr || lir_use_source(pred) != load)
            return node;
    }
    const lir_swizzle *sel = &combine->payload.swizzle;
    // The lanes not read back form one run [p, p + n).
    uint32_t p = 0, n = 0;
    bool run_ended = false;
    for (uint32_t i = 0; i < width; i++) {
        if (sel->sel[i] == static_cast<int32_t>(k)) {
            run_ended = n > 0;
            continue;
        }
        if (run_ended)
            return node;
        if (n == 0)
            p = i;
        n++;
    }
    if (n == 0 || n == width)
        return node;
    for (uint32_t i = 0; i < count; i++)
        if (lir_type_get_vector_width(lir_node_get_operand(combine, i)->type) < p + n)
            return node;
    lir_type lane_type = lir_type_with_vector_width(combine->type, n);
    lir_swizzle run;
    lir_swizzle_sequence(&run, p, n);
    lir_node *parts[16];
    uint32_t part_count = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (i == k)
            continue;
        lir_node *op = lir_node_get_operand(combine, i);
        lir_node *part =
            lirs_simplified(context, lir_node_new_swizzle(context, node->block, lir_type_with_vector_width(op->type, n),
                                                          lir_swizzle_low(&run), lir_swizzle_high(&run), op));
        if (part == nullptr)
            return nullptr;
        parts[part_count++] = part;
    }
    lir_node *value = parts[0];
    if (part_count > 1) {
        lir_swizzle shifted;
        memset(shifted.sel, 0xff, sizeof(shifted.sel));
        for (uint32_t j = 0; j < n; j++) {
            int32_t s = sel->sel[p + j];
            shifted.sel[j] = static_cast<int8_t>(s > static_cast<int32_t>(k) ? s - 1 : s);
        }
        value = lirs_simplified(context, lir_build_combine(context, node->block, lane_type, lir_swizzle_low(&shifted),
                                                           lir_swizzle_high(&shifted), part_count, parts));
        if (value == nullptr)
            return nullptr;
    }
    uint32_t alignment = node->payload.imm.value;
    lir_node *target = address;
    if (p > 0) {
        uint64_t offset = static_cast<uint64_t>(p) * lir_size_class_bytes(lir_type_get_element_size(combine->type));
        lir_node *k_offset = lir_build_int_const(context, node->block, offset, 1, LIR_SIZE_CLASS_64);
        if (k_offset == nullptr)
            return nullptr;
        target = lirs_simplified(
            context, lir_node_new_binary(context, node->block, CMPBE_OP_ADD, address->type, address, k_offset));
        if (target == nullptr)
            return nullptr;
        // The moved store is aligned to no more than its offset.
        if (lirp_lowest_bit(offset) < alignment)
            alignment = static_cast<uint32_t>(lirp_lowest_bit(offset));
    }
    return lirp_replace_store(context, node, target, value, alignment);
}

} // namespace

lir_node *lir_simplify_load_constant(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 1)
        return node;
    lir_node *address = lir_node_get_operand(node, 0);
    if (lir_type_get_address_space(address->type) != kConstantDataSpace)
        return node;
    int64_t offset = 0;
    if (address->opcode == CMPBE_OP_ADD && lir_node_num_operands(address) == 2 &&
        lirs_is_const(lir_node_get_operand(address, 1))) {
        offset = lir_const_get_lane_int(lir_node_get_operand(address, 1), 0);
        address = lir_node_get_operand(address, 0);
    }
    uint32_t size = lir_type_get_size_bytes(node->type);
    if (address->opcode != CMPBE_OP_SYMBOL_ADDRESS || address->payload.symbol == nullptr ||
        address->payload.symbol->members == nullptr || size > kConstantLoadBytes || offset < 0)
        return node;
    uint8_t bytes[kConstantLoadBytes];
    memset(bytes, 0, sizeof(bytes));
    // start: where the current entry begins in the symbol's bytes.
    uint64_t start = 0;
    uint64_t from = static_cast<uint64_t>(offset);
    for (lir_node **entry = address->payload.symbol->members; *entry != nullptr; entry++) {
        const lir_node *c = *entry;
        if (!lirs_is_const(c))
            return node;
        uint64_t length = lir_type_get_size_bytes(c->type);
        // Bytes [start, start + length) of the entry against the load's
        // [from, from + size), without forming from + size.
        for (uint64_t i = 0; i < length; i++) {
            uint64_t at = start + i;
            if (at >= from && at - from < size)
                bytes[at - from] = c->payload.lanes[i];
        }
        start += length;
    }
    return lir_build_const_from_bytes(context, node->block, node->type, bytes);
}

lir_node *lir_simplify_store(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 2)
        return node;
    lir_node *address = lir_node_get_operand(node, 0);
    lir_node *value = lir_node_get_operand(node, 1);
    if (value->opcode == CMPBE_OP_BITCAST)
        return lirp_store_of_bitcast(context, node, address, value);
    if (value->opcode == CMPBE_OP_COMBINE)
        return lirp_store_of_partial_write(context, node, address, value);
    return node;
}

lir_node *lir_simplify_memory(lir_context *context, lir_node *node)
{
    if (node->opcode == CMPBE_OP_LOAD)
        return lir_simplify_load_constant(context, node);
    return lir_simplify_store(context, node);
}
