// Lane selectors, the swizzle, combine, splat and broadcast nodes, and lane
// tracing through them.

#include <string.h>

#include "compiler/lir/core/vexa_lir_swizzle.h"

namespace {

// Works on rows of sixteen lane selectors, where entry i says what result lane i takes or that it
// is unused, and builds the nodes that carry them. A row travels either as a struct or as two
// 64-bit words with one byte per lane, and lir_swizzle_set turns the words back into a struct. In
// a swizzle node a selector names a lane of the single operand; in a combine node it names an
// operand. lir_node_trace_lane follows one lane back through both kinds, and
// lir_node_same_conversion can compare the conversions it records.
constexpr int8_t LIRP_UNUSED = LIR_SWIZZLE_UNUSED;

// Bytes of 0xff read as -1 in the signed selectors, so a cleared row is unused in every lane and
// both its words are all ones, which is what lir_swizzle_is_empty looks for.
lir_swizzle *lirp_clear(lir_swizzle *row)
{
    memset(row->sel, 0xff, sizeof row->sel);
    return row;
}

lir_swizzle lirp_from_words(uint64_t low, uint64_t high)
{
    lir_swizzle s;
    lir_swizzle_set(&s, low, high);
    return s;
}

// Relies on the opcodes from FEXT to ZEXT being contiguous; one inserted between them would count
// as a conversion too.
bool lirp_is_conversion(uint32_t opcode)
{
    return opcode >= CMPBE_OP_FEXT && opcode <= CMPBE_OP_ZEXT;
}

const lir_node *lirp_operand0(const lir_node *node)
{
    const lir_use *e = lir_node_get_operand_edge(node, 0);
    return e != nullptr ? lir_use_source(e) : nullptr;
}

// One step of a resize: each lane in two (down) or pairs of lanes in one.
lir_swizzle lirp_resize_step(const lir_swizzle &in, bool down)
{
    lir_swizzle out;
    lirp_clear(&out);
    if (down) {
        // Doubling leaves room for eight input lanes only. If any upper lane is used, the upper
        // eight are taken and the lower eight ignored: sel[8] = 3 alone becomes {6, 7} in lanes 0
        // and 1.
        uint32_t base = 0;
        for (uint32_t i = 8; i < 16; i++)
            if (in.sel[i] != LIRP_UNUSED)
                base = 8;
        // A selector s becomes the pair 2s, 2s + 1, so {1, 0} turns into {2, 3, 0, 1}.
        for (uint32_t k = 0; k < 8; k++) {
            int32_t s = in.sel[base + k];
            if (s != LIRP_UNUSED) {
                out.sel[2 * k] = static_cast<int8_t>(2 * s);
                out.sel[2 * k + 1] = static_cast<int8_t>(2 * s + 1);
            }
        }
    } else {
        for (uint32_t k = 0; k < 8; k++) {
            // The even lane of a pair decides, and the odd one counts only when the even is
            // unused: {2, 3, 0, 1} becomes {1, 0}, and an unused lane followed by 5 becomes 2.
            int32_t s = in.sel[2 * k] != LIRP_UNUSED ? in.sel[2 * k] : in.sel[2 * k + 1];
            if (s != LIRP_UNUSED)
                out.sel[k] = static_cast<int8_t>(s / 2);
        }
    }
    return out;
}

} // namespace

lir_swizzle *lir_swizzle_identity(lir_swizzle *row, uint32_t n)
{
    lirp_clear(row);
    for (uint32_t i = 0; i < n && i < 16; i++)
        row->sel[i] = static_cast<int8_t>(i);
    return row;
}

lir_swizzle *lir_swizzle_single_lane(lir_swizzle *row, uint32_t i)
{
    lirp_clear(row);
    row->sel[0] = static_cast<int8_t>(i);
    return row;
}

// Lanes from n up to m repeat lane 0: n = 2 and m = 4 give {0, 1, 0, 0}. With n = 0 all m lanes
// select lane 0, which lir_build_splat uses.
lir_swizzle *lir_swizzle_identity_padded(lir_swizzle *row, uint32_t n, uint32_t m)
{
    lirp_clear(row);
    for (uint32_t i = 0; i < m && i < 16; i++)
        row->sel[i] = static_cast<int8_t>(i < n ? i : 0);
    return row;
}

// Start 4 and n 3 give {4, 5, 6}. Only the number of lanes is limited to 16, not the selectors.
lir_swizzle *lir_swizzle_sequence(lir_swizzle *row, uint32_t start, uint32_t n)
{
    lirp_clear(row);
    for (uint32_t i = 0; i < n && i < 16; i++)
        row->sel[i] = static_cast<int8_t>(start + i);
    return row;
}

// Lanes keep their position instead of being packed: mask 0b1010 fills lanes 1 and 3 with 1 and 3.
lir_swizzle *lir_swizzle_from_lane_mask(lir_swizzle *row, uint32_t mask)
{
    lirp_clear(row);
    for (uint32_t i = 0; i < 16; i++)
        if (mask & (1u << i))
            row->sel[i] = static_cast<int8_t>(i);
    return row;
}

// Lane 0 is the lowest byte of low and lane 8 the lowest byte of high. A byte of 0xff comes back
// as -1.
void lir_swizzle_set(lir_swizzle *swizzle, uint64_t low, uint64_t high)
{
    for (uint32_t i = 0; i < 8; i++) {
        swizzle->sel[i] = static_cast<int8_t>(static_cast<uint8_t>(low >> (8 * i)));
        swizzle->sel[8 + i] = static_cast<int8_t>(static_cast<uint8_t>(high >> (8 * i)));
    }
}

// Returns the selector found, not the position of its lane; unused when the range holds none.
int32_t lir_swizzle_first_used(const lir_swizzle *row, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to && i < 16; i++)
        if (row->sel[i] != LIRP_UNUSED)
            return row->sel[i];
    return LIRP_UNUSED;
}

bool lir_swizzle_is_empty(uint64_t low, uint64_t high)
{
    return low == UINT64_MAX && high == UINT64_MAX;
}

// The bits are result lanes, not the lanes they select: {3, unused, 1} gives 0b101.
uint32_t lir_swizzle_used_lane_mask(uint64_t low, uint64_t high)
{
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 16; i++)
        if (lir_swizzle_get(low, high, i) != LIRP_UNUSED)
            mask |= 1u << i;
    return mask;
}

// An unused lane among the first n fails the test, while lanes from n on are not looked at.
bool lir_swizzle_is_identity_prefix(uint64_t low, uint64_t high, uint32_t n)
{
    for (uint32_t i = 0; i < n && i < 16; i++)
        if (lir_swizzle_get(low, high, i) != static_cast<int32_t>(i))
            return false;
    return true;
}

// An empty row passes, so a caller that needs a lane to be used must check that separately.
bool lir_swizzle_is_identity_or_unused(uint64_t low, uint64_t high)
{
    for (uint32_t i = 0; i < 16; i++) {
        int32_t s = lir_swizzle_get(low, high, i);
        if (s != LIRP_UNUSED && s != static_cast<int32_t>(i))
            return false;
    }
    return true;
}

// Unused lanes count as well: {0, unused} and {0, 1} differ even where only lane 0 matters.
bool lir_swizzle_equal(uint64_t a_low, uint64_t a_high, uint64_t b_low, uint64_t b_high)
{
    return a_low == b_low && a_high == b_high;
}

// For {2, 0, 2} and lane 2 the result is {0, unused, 2}: the lanes that read it, left in place.
lir_swizzle *lir_swizzle_lanes_selecting(lir_swizzle *out, uint64_t low, uint64_t high, int32_t lane)
{
    lirp_clear(out);
    for (uint32_t i = 0; i < 16; i++)
        if (lir_swizzle_get(low, high, i) == lane)
            out->sel[i] = static_cast<int8_t>(i);
    return out;
}

void lir_swizzle_invert(lir_swizzle *swizzle)
{
    // The copy is needed because the row is rewritten in place. {2, 0} becomes {1, unused, 0};
    // when two lanes select the same source, the higher one wins, so {0, 0} becomes {1}.
    lir_swizzle in = *swizzle;
    lirp_clear(swizzle);
    for (uint32_t i = 0; i < 16; i++) {
        int32_t s = in.sel[i];
        // A selector outside the row selects no result lane.
        if (s != LIRP_UNUSED && s >= 0 && s < 16)
            swizzle->sel[s] = static_cast<int8_t>(i);
    }
}

// Lane i of the result is inner[outer[i]]: outer {1, 0} over inner {3, 2} gives {2, 3}. An unused
// or out-of-range outer selector stays unused. The return value is the selector of lane 15, not a
// success flag.
int32_t lir_swizzle_compose(uint64_t outer_low, uint64_t outer_high, uint64_t inner_low, uint64_t inner_high,
                            lir_swizzle *out)
{
    for (uint32_t i = 0; i < 16; i++) {
        int32_t s = lir_swizzle_get(outer_low, outer_high, i);
        out->sel[i] = s >= 0 && s < 16 ? static_cast<int8_t>(lir_swizzle_get(inner_low, inner_high, s)) : LIRP_UNUSED;
    }
    return out->sel[15];
}

// Goes one class at a time, each step down doubling the lanes and each step up halving them. Equal
// classes return the row unchanged.
lir_swizzle *lir_swizzle_resize(uint64_t low, uint64_t high, uint32_t from_class, uint32_t to_class, lir_swizzle *out)
{
    lir_swizzle s = lirp_from_words(low, high);
    while (from_class != to_class) {
        bool down = from_class > to_class;
        s = lirp_resize_step(s, down);
        from_class += down ? -1 : 1;
    }
    *out = s;
    return out;
}

uint32_t lir_lane_mask_resize(uint32_t mask, uint32_t from_class, uint32_t to_class)
{
    mask &= 0xffffu;
    while (from_class != to_class) {
        uint32_t out = 0;
        // Going down, each bit becomes two: 0b101 turns into 0b110011. Bits 8 and up would land
        // beyond lane 15 and are cut off below.
        if (from_class > to_class) {
            for (uint32_t k = 0; k < 16; k++)
                if (mask & (1u << k))
                    out |= 3u << (2 * k);
            from_class--;
        } else {
            // Going up, either bit of a pair sets the wide lane, so 0b0110 becomes 0b11, and going
            // back down would give 0b1111.
            for (uint32_t k = 0; k < 16; k++)
                if (mask & (3u << (2 * k)))
                    out |= 1u << k;
            from_class++;
        }
        mask = out & 0xffffu;
    }
    return mask;
}

lir_node *lir_node_new_swizzle(lir_context *, lir_block *block, lir_type type, uint64_t low, uint64_t high,
                               lir_node *operand)
{
    lir_node *node = lir_node_new(block, CMPBE_OP_SWIZZLE, type);
    if (node == nullptr || !lir_node_add_operand(node, 0, operand))
        return nullptr;
    lir_swizzle_set(&node->payload.swizzle, low, high);
    return node;
}

lir_node *lir_build_combine(lir_context *, lir_block *block, lir_type type, uint64_t low, uint64_t high, uint32_t count,
                            lir_node *const *operands)
{
    lir_node *node = lir_node_new(block, CMPBE_OP_COMBINE, type);
    if (node == nullptr)
        return nullptr;
    lir_swizzle *sel = lirp_clear(&node->payload.swizzle);
    uint32_t lanes = lir_type_get_vector_width(type);
    for (uint32_t i = 0; i < lanes && i < 16; i++) {
        int32_t s = lir_swizzle_get(low, high, i);
        // Unused lanes within the width are filled: an even one takes operand 0, an odd one
        // repeats the lane before it, already filled by then. {2, unused, unused, 1} becomes {2,
        // 2, 0, 1}.
        if (s == LIRP_UNUSED)
            s = i % 2 == 0 ? 0 : sel->sel[i - 1];
        sel->sel[i] = static_cast<int8_t>(s);
    }
    for (uint32_t i = 0; i < count; i++)
        if (!lir_node_add_operand(node, i, operands[i]))
            return nullptr;
    return node;
}

lir_node *lir_build_splat(lir_context *context, lir_node *value, uint32_t n)
{
    // A value that already has n lanes is returned as it is, without a new node; otherwise lane 0
    // is repeated n times.
    if (lir_type_get_vector_width(value->type) == n)
        return value;
    lir_swizzle sel;
    lir_swizzle_identity_padded(&sel, 0, n);
    lir_type type = lir_type_make(lir_type_get_kind(value->type), lir_type_get_element_size(value->type), n);
    return lir_node_new_swizzle(context, value->block, type, lir_swizzle_low(&sel), lir_swizzle_high(&sel), value);
}

// The new node goes into the value's block. The lane is not checked against the value's width, so
// the caller must pass one that exists.
lir_node *lir_build_broadcast_lane(lir_context *context, lir_node *value, lir_type type, uint32_t lane)
{
    lir_swizzle sel;
    lirp_clear(&sel);
    for (uint32_t i = 0; i < lir_type_get_vector_width(type) && i < 16; i++)
        sel.sel[i] = static_cast<int8_t>(lane);
    return lir_node_new_swizzle(context, value->block, type, lir_swizzle_low(&sel), lir_swizzle_high(&sel), value);
}

// lane and conversion are read as well as written. At most one conversion or bitcast is stepped
// over, and a conversion already recorded on entry makes the trace stop at the next one. Unused
// lanes and missing operands of combines and swizzles give default_node.
lir_node *lir_node_trace_lane(lir_node *node, uint32_t *lane, lir_node **conversion, lir_node *default_node,
                              bool stop_at_first_non_combine)
{
    uint32_t l = *lane;
    lir_node *recorded = *conversion;
    lir_node *result = node;
    for (;;) {
        if (node->opcode == CMPBE_OP_COMBINE) {
            int32_t s = l < 16 ? node->payload.swizzle.sel[l] : LIRP_UNUSED;
            lir_use *e = s != LIRP_UNUSED ? lir_node_get_operand_edge(node, static_cast<uint32_t>(s)) : nullptr;
            if (e == nullptr) {
                result = default_node;
                break;
            }
            node = lir_use_source(e);
            continue;
        }
        // Combines have been followed by now, so this mode returns the first other node without
        // touching the conversion.
        if (stop_at_first_non_combine) {
            result = node;
            break;
        }
        if (recorded == nullptr && lirp_is_conversion(node->opcode)) {
            lir_use *e = lir_node_get_operand_edge(node, 0);
            if (e == nullptr) {
                result = node;
                break;
            }
            recorded = node;
            node = lir_use_source(e);
            continue;
        }
        if (recorded == nullptr && node->opcode == CMPBE_OP_BITCAST) {
            lir_use *e = lir_node_get_operand_edge(node, 0);
            lir_node *source = e != nullptr ? lir_use_source(e) : nullptr;
            // Lanes line up one to one only when the element sizes match. From four 32-bit lanes
            // to two 64-bit ones, lane 1 would cover source lanes 2 and 3, so the trace ends at
            // the bitcast.
            if (source == nullptr || lir_type_get_element_size(source->type) != lir_type_get_element_size(node->type) ||
                lir_type_get_kind(source->type) == LIR_TYPE_KIND_POINTER) {
                result = node;
                break;
            }
            recorded = node;
            node = source;
            continue;
        }
        if (node->opcode == CMPBE_OP_SWIZZLE) {
            int32_t s = l < 16 ? node->payload.swizzle.sel[l] : LIRP_UNUSED;
            lir_use *e = lir_node_get_operand_edge(node, 0);
            if (s == LIRP_UNUSED || e == nullptr) {
                l = 0;
                result = default_node;
                break;
            }
            l = static_cast<uint32_t>(s);
            node = lir_use_source(e);
            continue;
        }
        result = node;
        break;
    }
    *lane = l;
    *conversion = recorded;
    return result;
}

bool lir_node_same_conversion(const lir_node *a, const lir_node *b)
{
    // Two missing conversions are the same; one missing and one present are not.
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->opcode != b->opcode)
        return false;
    const lir_node *a0 = lirp_operand0(a);
    const lir_node *b0 = lirp_operand0(b);
    if (a0 == nullptr || b0 == nullptr)
        return false;
    // Bitcasts must agree in their whole types, lane count included.
    if (a->opcode == CMPBE_OP_BITCAST)
        return a->type == b->type && a0->type == b0->type;
    // Other conversions compare only element types and the immediate, so the same conversion on
    // two lanes and on four counts as equal.
    return a->payload.imm.value == b->payload.imm.value && lir_type_same_element(a->type, b->type) &&
           lir_type_same_element(a0->type, b0->type);
}
