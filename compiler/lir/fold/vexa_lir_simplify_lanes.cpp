// The simplifier's lane-routing rules: lane insert, swizzle and combine,
// the partial-lane rule the arithmetic and bitwise groups try last, the
// swizzle-chain rebuild of re-association and constants built from lanes.

#include "compiler/lir/fold/vexa_lir_simplify_rules.h"

#include <string.h>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_equal.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"

namespace {

// Accepts a null node, so callers can test a result without a separate check. Code that reads
// payload.lanes relies on this test having passed first.
bool lirp_is_const(const lir_node *node)
{
    return node != nullptr && node->opcode == CMPBE_OP_CONSTANT;
}

// The range test depends on the opcodes from FEXT to ZEXT being numbered without gaps or strangers
// between them. An opcode inserted there would be taken for a conversion, and BITCAST sits outside
// the range and is named separately.
bool lirp_is_convert(uint32_t opcode)
{
    return opcode == CMPBE_OP_BITCAST || (opcode >= CMPBE_OP_FEXT && opcode <= CMPBE_OP_ZEXT);
}

uint32_t lirp_width(const lir_node *node)
{
    return lir_type_get_vector_width(node->type);
}

// Bit i stands for lane i, so n = 4 gives 0xf. From 16 on the mask saturates at the 16 entries a
// selector holds, which also keeps the shift count small.
uint32_t lirp_lanes_below(uint32_t n)
{
    return n >= 16 ? 0xffffu : (1u << n) - 1u;
}

// Carries the file's result convention: null means a node could not be built and goes straight up
// to the caller, while a rule that does not apply returns its own input node. Callers therefore
// compare with the input and must not take null for "no change".
lir_node *lirp_simplified(lir_context *context, lir_node *built)
{
    return built == nullptr ? nullptr : lir_simplify_and_fold_node(context, built);
}

// The new swizzle is simplified at once, so the result can be a different node from the one built
// here, and callers may rely on nothing but its type and value.
lir_node *lirp_swizzle(lir_context *context, lir_block *block, lir_type type, const lir_swizzle *sel, lir_node *x)
{
    return lirp_simplified(context,
                           lir_node_new_swizzle(context, block, type, lir_swizzle_low(sel), lir_swizzle_high(sel), x));
}

// The value's kind at the element size and width of the shape.
lir_type lirp_retype(lir_type value, lir_type shape)
{
    return lir_type_make(lir_type_get_kind(value), lir_type_get_element_size(shape), lir_type_get_vector_width(shape));
}

// A one-operand conversion like `pattern` (opcode, immediate) over x.
lir_node *lirp_convert_like(lir_context *context, lir_block *block, const lir_node *pattern, lir_type type, lir_node *x)
{
    lir_node *n = lir_node_new_unary(context, block, pattern->opcode, type, x);
    if (n == nullptr)
        return nullptr;
    // The payload has to be in place before simplification, because folding a conversion may
    // depend on its immediate.
    n->payload = pattern->payload;
    return lir_simplify_and_fold_node(context, n);
}

// Takes block and type from the node being replaced, so the undef can stand wherever that node
// stood.
lir_node *lirp_undef_of(lir_context *context, lir_node *node)
{
    return lirp_simplified(context, lir_node_new_unchained(context, node->block, CMPBE_OP_UNDEF, node->type));
}

// The single node of the only user, or NULL.
lir_node *lirp_only_user(const lir_node *node)
{
    return lir_node_num_uses(node) == 1 ? lir_node_get_user(node, 0) : nullptr;
}

// The outer selector of node lanes `to` over a bit cast of narrower lanes
// `from` composed with the inner selector, both in the narrow lanes; false
// when the node's lanes do not fit 16 narrow ones.
bool lirp_compose_in_narrow_lanes(const lir_node *node, const lir_node *inner, uint32_t ratio, lir_swizzle *out)
{
    uint32_t a = lirp_width(node);
    // A selector has 16 entries, so the node's lanes, once split, must fit in them. Four lanes at
    // ratio 4 just fit, eight at ratio 4 do not.
    if (a * ratio > 16)
        return false;
    lir_swizzle expanded;
    memset(expanded.sel, 0xff, sizeof expanded.sel);
    // One wide lane becomes ratio consecutive narrow ones. With ratio 4 the selector {1, 0}
    // expands to {4, 5, 6, 7, 0, 1, 2, 3}, and a lane skipped here keeps the -1 entries from the
    // memset, which mean unused.
    for (uint32_t k = 0; k < a; k++) {
        int32_t s = node->payload.swizzle.sel[k];
        if (s < 0 || static_cast<uint32_t>(s) * ratio + ratio > 16)
            continue;
        for (uint32_t t = 0; t < ratio; t++)
            expanded.sel[k * ratio + t] = static_cast<int8_t>(static_cast<uint32_t>(s) * ratio + t);
    }
    lir_swizzle_compose(lir_swizzle_low(&expanded), lir_swizzle_high(&expanded),
                        lir_swizzle_low(&inner->payload.swizzle), lir_swizzle_high(&inner->payload.swizzle), out);
    return true;
}

// swizzle(bitcast(swizzle(y))) where the bit cast changes the lane size:
// the bit cast moves onto y and the selectors are converted to the node's
// lanes. Where it joins lanes, every node lane must read whole aligned
// groups of y's lanes in order (or none), else the rule gives up.
lir_node *lirp_swizzle_through_resizing_bitcast(lir_context *context, lir_node *node, lir_node *inner, lir_node *y)
{
    uint32_t from = lir_type_get_element_size(inner->type);
    uint32_t to = lir_type_get_element_size(node->type);
    // The inner selector counts lanes of its own element size, so its numbers can be applied to y
    // only while y has that same size.
    if (from > LIR_SIZE_CLASS_64 || to > LIR_SIZE_CLASS_64 || lir_type_get_element_size(y->type) != from)
        return node;
    uint32_t to_bytes = lir_size_class_bytes(to);
    // The cast of y needs a whole number of target lanes. Three 16-bit lanes make 6 bytes, which
    // cannot be recast to 4-byte lanes.
    if (lir_type_get_size_bytes(y->type) % to_bytes != 0)
        return node;
    uint32_t lanes = lir_type_get_size_bytes(y->type) / to_bytes;
    lir_type cast_type = lir_type_make(lir_type_get_kind(node->type), to, lanes);
    if (lanes == 0 || lanes > 16 || lir_type_is_wider_than_128_bits(cast_type))
        return node;
    lir_swizzle composed;
    // When the cast splits lanes, the inner selector can be restated in the finer lanes and
    // composed directly. No alignment test is needed, since a whole coarse lane is a run of whole
    // fine ones.
    if (to < from) {
        lir_swizzle resized;
        lir_swizzle_resize(lir_swizzle_low(&inner->payload.swizzle), lir_swizzle_high(&inner->payload.swizzle), from,
                           to, &resized);
        lir_swizzle_compose(lir_swizzle_low(&node->payload.swizzle), lir_swizzle_high(&node->payload.swizzle),
                            lir_swizzle_low(&resized), lir_swizzle_high(&resized), &composed);
    } else {
        uint32_t ratio = to_bytes / lir_size_class_bytes(from);
        lir_swizzle narrow;
        if (!lirp_compose_in_narrow_lanes(node, inner, ratio, &narrow))
            return node;
        memset(composed.sel, 0xff, sizeof composed.sel);
        // Turns narrow lanes back into wide ones. With ratio 2, {2, 3, 0, 1} becomes {1, 0},
        // whereas {1, 2, ...} fails because 1 does not start a group. A group that is only partly
        // unused, such as {2, -1}, also gives up, and one that is wholly unused stays -1.
        for (uint32_t k = 0; k < lirp_width(node); k++) {
            int32_t first = narrow.sel[k * ratio];
            bool unused = true, whole = first >= 0 && static_cast<uint32_t>(first) % ratio == 0;
            for (uint32_t t = 0; t < ratio; t++) {
                int32_t s = narrow.sel[k * ratio + t];
                unused = unused && s < 0;
                whole = whole && s == first + static_cast<int32_t>(t);
            }
            if (unused)
                continue;
            if (!whole)
                return node;
            composed.sel[k] = static_cast<int8_t>(static_cast<uint32_t>(first) / ratio);
        }
    }
    lir_node *cast = lirp_simplified(context, lir_node_new_unary(context, node->block, CMPBE_OP_BITCAST, cast_type, y));
    if (cast == nullptr)
        return nullptr;
    return lirp_swizzle(context, node->block, node->type, &composed, cast);
}

// swizzle(conv(swizzle(y))) -> conv(swizzle(y)), one swizzle fewer.
lir_node *lirp_swizzle_through_conversion(lir_context *context, lir_node *node, lir_node *conv)
{
    if (lir_node_num_operands(conv) != 1)
        return node;
    lir_node *inner = lir_node_get_operand(conv, 0);
    if (inner->opcode != CMPBE_OP_SWIZZLE || lir_node_num_operands(inner) != 1)
        return node;
    lir_node *y = lir_node_get_operand(inner, 0);
    // A conversion other than a bit cast is left alone when the node's single user is a conversion
    // of the same opcode, so the swizzle stays between the two.
    if (conv->opcode != CMPBE_OP_BITCAST) {
        lir_node *user = lirp_only_user(node);
        if (user != nullptr && user->opcode == conv->opcode)
            return node;
    } else if (lir_type_get_element_size(conv->type) != lir_type_get_element_size(inner->type)) {
        // The composition below assumes that lane numbers mean the same on both sides of the
        // conversion. A bit cast that changes the lane size breaks that and takes its own path.
        return lirp_swizzle_through_resizing_bitcast(context, node, inner, y);
    }
    uint32_t a = lirp_width(node);
    lir_swizzle composed;
    // The node's selector is the outer one and the inner swizzle's the inner one, so the composed
    // selector reads y directly. Swapping the pairs would apply the permutations in the wrong
    // order.
    lir_swizzle_compose(lir_swizzle_low(&node->payload.swizzle), lir_swizzle_high(&node->payload.swizzle),
                        lir_swizzle_low(&inner->payload.swizzle), lir_swizzle_high(&inner->payload.swizzle), &composed);
    uint32_t y_width = lirp_width(y);
    // The two swizzles cancel out, so the conversion is applied to y itself and both disappear.
    if (a == y_width && lir_swizzle_is_identity_prefix(lir_swizzle_low(&composed), lir_swizzle_high(&composed), a))
        return lirp_convert_like(context, node->block, conv, node->type, y);
    lir_type narrowed = lir_type_with_vector_width(y->type, a);
    // With no cancellation the rewrite goes ahead only if the node has fewer lanes than y, for
    // example 4 out of 8. The conversion then works on the narrowed value instead of the full one.
    if (a >= y_width || lir_type_is_wider_than_128_bits(narrowed))
        return node;
    lir_node *moved = lirp_swizzle(context, node->block, narrowed, &composed, y);
    if (moved == nullptr)
        return nullptr;
    return lirp_convert_like(context, node->block, conv, node->type, moved);
}

// swizzle(combine) and swizzle(conv(combine)) whose used lanes all read
// one undef or constant operand of the combine.
lir_node *lirp_swizzle_of_combine(lir_context *context, lir_node *node, lir_node *x)
{
    lir_node *conv = nullptr;
    lir_node *combine = x;
    if (lirp_is_convert(x->opcode) && lir_node_num_operands(x) == 1) {
        conv = x;
        combine = lir_node_get_operand(x, 0);
        // The lane numbers of the node are looked up in the combine's selector, which is valid
        // across the conversion only if it keeps the lane count.
        if (lirp_width(combine) != lirp_width(x))
            return node;
    }
    if (combine->opcode != CMPBE_OP_COMBINE)
        return node;
    uint32_t a = lirp_width(node);
    const int8_t *sel = node->payload.swizzle.sel;
    int32_t operand = -1;
    bool same = true;
    // A combine selector names an operand per lane and keeps the lane position. With node selector
    // {2, 3} and combine selector {0, 0, 1, 1}, both lanes read operand 1. A used lane that lands
    // on an unused combine lane counts as a mismatch and ends the search.
    for (uint32_t i = 0; i < a && i < 16; i++) {
        if (sel[i] < 0)
            continue;
        int32_t k = sel[i] < 16 ? combine->payload.swizzle.sel[sel[i]] : -1;
        if (k < 0 || (operand >= 0 && k != operand)) {
            same = false;
            break;
        }
        operand = k;
    }
    if (same && operand >= 0 && static_cast<uint32_t>(operand) < lir_node_num_operands(combine)) {
        lir_node *source = lir_node_get_operand(combine, static_cast<uint32_t>(operand));
        if (source->opcode == CMPBE_OP_UNDEF || source->opcode == CMPBE_OP_CONSTANT) {
            // The node's selector can be applied to the operand unchanged, because the combine
            // does not move lanes. Behind a conversion the swizzle is made in the operand's own
            // element type, and the conversion then produces the node's type.
            lir_type type = conv == nullptr ? node->type : lir_type_with_vector_width(source->type, a);
            lir_node *moved = lirp_swizzle(context, node->block, type, &node->payload.swizzle, source);
            if (moved == nullptr || conv == nullptr)
                return moved;
            return lirp_convert_like(context, node->block, conv, node->type, moved);
        }
    }
    // Reached when no single undef or constant operand serves the used lanes. If the used lanes
    // stay where they are and the types agree, the combine can replace the swizzle, since lanes
    // marked unused may hold whatever it has there.
    if (conv == nullptr && a >= lirp_width(combine) && node->type == combine->type &&
        lir_swizzle_is_identity_or_unused(lir_swizzle_low(&node->payload.swizzle),
                                          lir_swizzle_high(&node->payload.swizzle)))
        return combine;
    return node;
}

// swizzle(bool_narrow(p)) that repeats each lane of p in order: the same
// bits as p itself.
lir_node *lirp_swizzle_of_bool_narrow(lir_context *context, lir_node *node, lir_node *x)
{
    if (x->opcode != CMPBE_OP_BOOL_NARROW || lir_node_num_operands(x) != 1)
        return node;
    lir_node *p = lir_node_get_operand(x, 0);
    uint32_t node_bits = 8 * lir_size_class_bytes(lir_type_get_element_size(node->type));
    uint32_t p_bits = 8 * lir_size_class_bytes(lir_type_get_element_size(p->type));
    uint32_t a = lirp_width(node);
    // The cast needs equal total size, and p's lanes must be at least as wide as the node's so
    // that the ratio is one or more.
    if (a * node_bits != lirp_width(p) * p_bits || p_bits < node_bits || a > 16)
        return node;
    uint32_t ratio = p_bits / node_bits;
    // For two 32-bit lanes in p and four 16-bit lanes in the node the ratio is 2 and the selector
    // must be exactly {0, 0, 1, 1}. An unused entry is -1 and fails the comparison, so the rule
    // then does not apply.
    for (uint32_t i = 0; i < a; i++)
        if (node->payload.swizzle.sel[i] != static_cast<int8_t>(i / ratio))
            return node;
    return lirp_simplified(context, lir_node_new_unary(context, node->block, CMPBE_OP_BITCAST, node->type, p));
}

// Lane i of a combine traced to its source.
struct lirp_lane_source {
    // Null for a lane the combine leaves unused.
    lir_node *source;
    // The conversion between the source lane and the combine's lane, or null if the lane is read
    // directly.
    lir_node *conversion;
    // Counted in the source's lanes, not in the combine's. It is checked to be below 16 before
    // being stored, as it later becomes a selector entry.
    uint32_t lane;
    // Lanes with the same source and an equivalent conversion share a number and become one
    // operand of the rebuilt combine. A value of -1 marks an unused lane.
    int32_t group;
};

// Builds the value of one group: its source's lanes where the combine
// wants them, then its conversion.
lir_node *lirp_group_value(lir_context *context, lir_node *node, const lirp_lane_source *lanes, uint32_t n,
                           int32_t group)
{
    const lirp_lane_source *first = nullptr;
    lir_swizzle sel;
    memset(sel.sel, 0xff, sizeof sel.sel);
    bool in_place = true;
    // The source lane is written at the position the combine reads, so the group's value needs no
    // further moving. If result lanes 2 and 3 read source lanes 0 and 1, the selector is {-1, -1,
    // 0, 1} and the group is not in place.
    for (uint32_t i = 0; i < n; i++) {
        if (lanes[i].group != group)
            continue;
        if (first == nullptr)
            first = &lanes[i];
        sel.sel[i] = static_cast<int8_t>(lanes[i].lane);
        in_place = in_place && lanes[i].lane == i;
    }
    // The group must own at least one lane, otherwise there is no first entry to read. The caller
    // guarantees this by numbering groups densely from zero.
    lir_node *source = first->source;
    lir_node *conv = first->conversion;
    if (conv != nullptr && conv->opcode != CMPBE_OP_BITCAST) {
        // A narrowing conversion, or one widening byte lanes within 16
        // bytes, is made at the source's width and swizzled after.
        uint32_t from = lir_type_get_element_size(source->type), to = lir_type_get_element_size(conv->type);
        lir_type converted_type = lir_type_make(lir_type_get_kind(conv->type), to, lirp_width(source));
        // Converting first keeps the source's lane numbers, so the same selector is still right
        // after the conversion. Other conversions fall through and are applied to the lanes
        // already moved.
        if (to < from || (from == LIR_SIZE_CLASS_8 && to > from && lir_type_get_size_bytes(converted_type) <= 16)) {
            lir_node *converted = lirp_convert_like(context, node->block, conv, converted_type, source);
            if (converted == nullptr)
                return nullptr;
            lir_type at_width = lir_type_with_vector_width(converted_type, n);
            // Without movement or a change of width the converted value already is the operand, so
            // a swizzle would add nothing.
            if (in_place && at_width == converted_type)
                return converted;
            return lirp_swizzle(context, node->block, at_width, &sel, converted);
        }
    }
    lir_type at_width = lir_type_with_vector_width(source->type, n);
    lir_node *moved = source;
    // A combine reads only its own lanes of an operand, so a source whose
    // lanes are already in place needs no swizzle.
    if (!in_place || at_width != source->type) {
        moved = lirp_swizzle(context, node->block, at_width, &sel, source);
        if (moved == nullptr)
            return nullptr;
    }
    if (conv == nullptr)
        return moved;
    // The lanes were moved in the source's type, so the conversion comes last and takes the
    // combine's lane count.
    return lirp_convert_like(context, node->block, conv, lir_type_with_vector_width(conv->type, n), moved);
}

// Group numbers by first lane again after groups merged; returns the count.
uint32_t lirp_renumber_groups(lirp_lane_source *lanes, uint32_t n)
{
    // Maps old numbers to new ones in order of appearance. Groups {2, 0, 2, -1} become {0, 1, 0,
    // -1} with a count of 2. The dense numbers matter because the caller loops from zero to the
    // count and uses them as operand indices.
    int32_t remap[16];
    for (uint32_t g = 0; g < 16; g++)
        remap[g] = -1;
    uint32_t groups = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (lanes[i].group < 0)
            continue;
        if (remap[lanes[i].group] < 0)
            remap[lanes[i].group] = static_cast<int32_t>(groups++);
        lanes[i].group = remap[lanes[i].group];
    }
    return groups;
}

// These are the lanes whose bytes can be copied straight from the payload: nothing is left to
// convert, and the element size matches the node's, so offsets computed with the node's size are
// right.
bool lirp_is_plain_constant_lane(const lir_node *node, const lirp_lane_source &l)
{
    return l.group >= 0 && lirp_is_const(l.source) && l.conversion == nullptr &&
           lir_type_get_element_size(l.source->type) == lir_type_get_element_size(node->type);
}

// A lane read from a constant through a conversion reads the folded
// conversion of that constant instead, so that it can join the constant
// group. cache holds (constant, conversion, folded) triples already made.
bool lirp_fold_converted_constant(lir_context *context, const lir_node *node, lirp_lane_source *l, lir_node *cache[][3],
                                  uint32_t *cached)
{
    // A lane this does not concern is reported as success; false is kept for a conversion that
    // could not be built.
    if (!lirp_is_const(l->source) || l->conversion == nullptr ||
        lir_type_get_element_size(l->conversion->type) != lir_type_get_element_size(node->type))
        return true;
    lir_node *folded = nullptr;
    // Reusing the earlier result gives lanes of one constant the same source pointer, which is
    // what the caller compares when it forms groups.
    for (uint32_t c = 0; c < *cached && folded == nullptr; c++)
        if (cache[c][0] == l->source && cache[c][1] == l->conversion)
            folded = cache[c][2];
    if (folded == nullptr) {
        // The conversion covers the constant at its full width, so the lane number already stored
        // stays valid for the folded value.
        lir_type type = lir_type_with_vector_width(l->conversion->type, lirp_width(l->source));
        folded = lirp_convert_like(context, node->block, l->conversion, type, l->source);
        if (folded == nullptr)
            return false;
        // Combines handled here have at most 16 lanes and a lane adds at most one entry, so the
        // table is large enough for all of them.
        if (*cached < 16) {
            cache[*cached][0] = l->source;
            cache[*cached][1] = l->conversion;
            cache[*cached][2] = folded;
            (*cached)++;
        }
    }
    // If the conversion did not fold to a constant of the expected kind, the lane keeps its
    // original source and conversion. The result stays cached, so later lanes do not build it
    // again.
    if (lirp_is_const(folded) && lir_type_get_kind(folded->type) == lir_type_get_kind(l->conversion->type)) {
        l->source = folded;
        l->conversion = nullptr;
    }
    return true;
}

// A group whose source is a select of two constants joins the constant
// group: select(P, R, cond') with P and R holding the select's constants in
// its lanes and the constant group's lanes in theirs. false on a failed
// build; *merged tells whether it applied.
bool lirp_merge_constant_select(lir_context *context, lir_node *node, lirp_lane_source *lanes, uint32_t n, bool *merged)
{
    *merged = false;
    int32_t constant_group = -1, select_group = -1;
    lir_node *constant = nullptr, *select = nullptr;
    uint32_t size = lir_type_get_element_size(node->type);
    for (uint32_t i = 0; i < n; i++) {
        const lirp_lane_source &l = lanes[i];
        // The first matching group of either sort is taken, so one call joins one select with one
        // constant group.
        if (constant_group < 0 && lirp_is_plain_constant_lane(node, l)) {
            constant_group = l.group;
            constant = l.source;
        }
        if (select_group < 0 && l.group >= 0 && l.conversion == nullptr && l.source->opcode == CMPBE_OP_SELECT &&
            lir_node_num_operands(l.source) == 3 && lir_type_get_element_size(l.source->type) == size) {
            lir_node *c1 = lir_node_get_operand(l.source, 0), *c2 = lir_node_get_operand(l.source, 1);
            if (lirp_is_const(c1) && lirp_is_const(c2) && lir_type_get_element_size(c1->type) == size &&
                lir_type_get_element_size(c2->type) == size) {
                select_group = l.group;
                select = l.source;
            }
        }
    }
    // Having nothing to join is not a failure: the return is true with *merged still false.
    if (constant_group < 0 || select_group < 0)
        return true;
    if (lir_type_get_kind(node->type) == LIR_TYPE_KIND_BOOL && lir_type_get_kind(constant->type) != LIR_TYPE_KIND_BOOL)
        return true;
    lir_node *c1 = lir_node_get_operand(select, 0), *c2 = lir_node_get_operand(select, 1);
    lir_node *cond = lir_node_get_operand(select, 2);
    uint32_t bytes = lir_size_class_bytes(size);
    uint8_t p[16 * 8], r[16 * 8];
    memset(p, 0, sizeof p);
    memset(r, 0, sizeof r);
    lir_swizzle cond_sel;
    memset(cond_sel.sel, 0xff, sizeof cond_sel.sel);
    // Constant lanes get the same bytes in both arms, so the condition cannot change them. With
    // lanes 0 and 1 from select(5, 9) and lanes 2 and 3 from the constant 7, p is {5, 5, 7, 7}, r
    // is {9, 9, 7, 7} and the condition selector is {0, 1, 0, 0}.
    for (uint32_t i = 0; i < n; i++) {
        const lirp_lane_source &l = lanes[i];
        // Lanes outside the select read condition lane 0, an arbitrary but harmless choice because
        // p and r are equal there. Select lanes overwrite it with the lane they come from.
        cond_sel.sel[i] = 0;
        if (l.group == select_group) {
            memcpy(p + i * bytes, c1->payload.lanes + l.lane * bytes, bytes);
            memcpy(r + i * bytes, c2->payload.lanes + l.lane * bytes, bytes);
            cond_sel.sel[i] = static_cast<int8_t>(l.lane);
        } else if (l.group == constant_group) {
            memcpy(p + i * bytes, l.source->payload.lanes + l.lane * bytes, bytes);
            memcpy(r + i * bytes, l.source->payload.lanes + l.lane * bytes, bytes);
        }
    }
    lir_node *pc = lir_build_const_from_bytes(context, node->block, node->type, p);
    lir_node *rc = pc == nullptr ? nullptr : lir_build_const_from_bytes(context, node->block, node->type, r);
    if (rc == nullptr)
        return false;
    // The condition keeps its own element type and is only rearranged to n lanes, so that lane i
    // decides result lane i.
    lir_node *moved = lirp_swizzle(context, node->block, lir_type_with_vector_width(cond->type, n), &cond_sel, cond);
    if (moved == nullptr)
        return false;
    lir_node *joined = lirp_simplified(
        context, lir_node_new_ternary(context, node->block, CMPBE_OP_SELECT, node->type, pc, rc, moved));
    if (joined == nullptr)
        return false;
    // Both groups take the smaller number and the other becomes empty. The caller has to renumber
    // before it builds values, or it would ask for a group without lanes.
    int32_t target = constant_group < select_group ? constant_group : select_group;
    for (uint32_t i = 0; i < n; i++)
        if (lanes[i].group == constant_group || lanes[i].group == select_group)
            lanes[i] = lirp_lane_source{joined, nullptr, i, target};
    *merged = true;
    return true;
}

// Entries of sel index the values array, not the old node's operands, so both must come from the
// same numbering.
lir_node *lirp_combine_rebuild(lir_context *context, lir_node *node, lir_node *const *values, uint32_t count,
                               const lir_swizzle *sel)
{
    return lir_build_combine(context, node->block, node->type, lir_swizzle_low(sel), lir_swizzle_high(sel), count,
                             values);
}

// Step 3 of the combine rules: only the used operands, in first-use order.
lir_node *lirp_combine_compact(lir_context *context, lir_node *node)
{
    uint32_t n = lirp_width(node);
    uint32_t count = lir_node_num_operands(node);
    if (count == 0 || count > 16 || n > 16)
        return node;
    int32_t renumber[16];
    for (uint32_t k = 0; k < 16; k++)
        renumber[k] = -1;
    lir_node *values[16];
    uint32_t used = 0;
    lir_swizzle sel;
    memset(sel.sel, 0xff, sizeof sel.sel);
    // With three operands and selector {2, 0, 2, 0} the values become operands 2 and 0 and the new
    // selector is {0, 1, 0, 1}. Operand 1 is dropped because no lane reads it.
    for (uint32_t i = 0; i < n; i++) {
        int32_t k = node->payload.swizzle.sel[i];
        if (k < 0 || static_cast<uint32_t>(k) >= count)
            continue;
        if (renumber[k] < 0) {
            renumber[k] = static_cast<int32_t>(used);
            values[used++] = lir_node_get_operand(node, static_cast<uint32_t>(k));
        }
        sel.sel[i] = static_cast<int8_t>(renumber[k]);
    }
    if (used == 0)
        return node;
    // Operands that are all used and already in first-use order give back the same node.
    // Rebuilding it would report a change where there is none.
    bool in_order = used == count;
    for (uint32_t k = 0; in_order && k < count; k++)
        in_order = renumber[k] == static_cast<int32_t>(k);
    if (in_order)
        return node;
    return lirp_combine_rebuild(context, node, values, used, &sel);
}

// The partial-lane rule's table: whether K is neutral or absorbing for
// the node's operation with the combine at `position`.
enum lirp_k_role { LIRP_K_NONE, LIRP_K_NEUTRAL, LIRP_K_ABSORBING };

// Neutral means the operation returns the other operand, absorbing means it returns K. The
// position matters for operations that do not commute: x - 0 is x, but 0 - x is not.
lirp_k_role lirp_constant_role(const lir_context *context, uint32_t opcode, const lir_node *k, uint32_t position)
{
    // Zero absorbs in float multiply and divide only under finite math, because 0 times infinity
    // and 0 divided by 0 are NaN rather than zero.
    bool finite =
        context->target != nullptr && context->target->options != nullptr && context->target->options->finite_math != 0;
    switch (opcode) {
    case CMPBE_OP_ADD:
        return lir_simplify_is_zero_like(k) ? LIRP_K_NEUTRAL : LIRP_K_NONE;
    case CMPBE_OP_FADD:
        return lir_const_is_float_splat(k, 0.0) ? LIRP_K_NEUTRAL : LIRP_K_NONE;
    case CMPBE_OP_FDIV_TARGET:
        if (position == 1 && lir_const_is_float_splat(k, 1.0))
            return LIRP_K_NEUTRAL;
        return position == 0 && finite && lir_const_is_float_splat(k, 0.0) ? LIRP_K_ABSORBING : LIRP_K_NONE;
    case CMPBE_OP_FMUL:
        if (lir_const_is_float_splat(k, 1.0))
            return LIRP_K_NEUTRAL;
        return finite && lir_const_is_float_splat(k, 0.0) ? LIRP_K_ABSORBING : LIRP_K_NONE;
    case CMPBE_OP_MUL:
        if (lir_simplify_is_splat(k, 1))
            return LIRP_K_NEUTRAL;
        return lir_simplify_is_zero_like(k) ? LIRP_K_ABSORBING : LIRP_K_NONE;
    case CMPBE_OP_SDIV:
    case CMPBE_OP_UDIV:
        if (position == 1 && lir_simplify_is_splat(k, 1))
            return LIRP_K_NEUTRAL;
        return position == 0 && lir_simplify_is_zero_like(k) ? LIRP_K_ABSORBING : LIRP_K_NONE;
    case CMPBE_OP_SUB:
        return position == 1 && lir_simplify_is_zero_like(k) ? LIRP_K_NEUTRAL : LIRP_K_NONE;
    case CMPBE_OP_AND:
        if (lir_simplify_is_all_ones(k))
            return LIRP_K_NEUTRAL;
        return lir_simplify_is_zero_like(k) ? LIRP_K_ABSORBING : LIRP_K_NONE;
    // The second operand is the complemented one, so zero there leaves the first unchanged; for
    // ORNOT below the same holds for all ones.
    case CMPBE_OP_ANDNOT:
        return position == 1 && lir_simplify_is_zero_like(k) ? LIRP_K_NEUTRAL : LIRP_K_NONE;
    case CMPBE_OP_OR:
        if (lir_simplify_is_zero_like(k))
            return LIRP_K_NEUTRAL;
        return lir_simplify_is_all_ones(k) ? LIRP_K_ABSORBING : LIRP_K_NONE;
    case CMPBE_OP_ORNOT:
        return position == 1 && lir_simplify_is_all_ones(k) ? LIRP_K_NEUTRAL : LIRP_K_NONE;
    case CMPBE_OP_XOR:
        return lir_simplify_is_zero_like(k) ? LIRP_K_NEUTRAL : LIRP_K_NONE;
    default:
        return LIRP_K_NONE;
    }
}

// Rewrites op(combine(K, y), other) so that the operation runs on just the lanes y supplies. For
// add with K = 0 and y in lanes 1 and 3, the result is {x0, x1 + y1, x2, x3 + y3}, where the sums
// come from a two-lane add and the rest straight from x.
lir_node *lirp_partial_lanes_at(lir_context *context, lir_node *node, uint32_t position)
{
    lir_node *q = lir_node_get_operand(node, position);
    lir_node *other = lir_node_get_operand(node, 1 - position);
    if (q->opcode != CMPBE_OP_COMBINE || lir_node_num_operands(q) != 2 || q->type != node->type ||
        other->type != node->type)
        return node;
    uint32_t n = lirp_width(node);
    if (n > 16)
        return node;
    for (uint32_t k_index = 0; k_index < 2; k_index++) {
        lir_node *k = lir_node_get_operand(q, k_index);
        lir_node *y = lir_node_get_operand(q, 1 - k_index);
        // Exactly one side must be constant; with two constants there is no variable part to
        // narrow to.
        if (!lirp_is_const(k) || lirp_is_const(y))
            continue;
        lirp_k_role role = lirp_constant_role(context, node->opcode, k, position);
        if (role == LIRP_K_NONE)
            continue;
        // The lanes y supplies, packed to the front.
        lir_swizzle pack, unpack;
        memset(pack.sel, 0xff, sizeof pack.sel);
        memset(unpack.sel, 0xff, sizeof unpack.sel);
        uint32_t m = 0;
        bool k_used = false;
        // For n = 4, k_index = 0 and selector {0, 1, 0, 1}, y supplies lanes 1 and 3. That gives m
        // = 2, pack {1, 3} and unpack {-1, 0, -1, 1}, so unpack puts lanes back where pack took
        // them from.
        for (uint32_t i = 0; i < n; i++) {
            int32_t s = q->payload.swizzle.sel[i];
            if (s == static_cast<int32_t>(1 - k_index)) {
                pack.sel[m] = static_cast<int8_t>(i);
                unpack.sel[i] = static_cast<int8_t>(m);
                m++;
            } else if (s == static_cast<int32_t>(k_index)) {
                k_used = true;
            }
        }
        // If y supplies nothing there is no operation to build, and if K supplies nothing the
        // narrow form would save no lanes.
        if (m == 0 || !k_used)
            continue;
        lir_type narrow = lir_type_with_vector_width(node->type, m);
        // Both operands go through the same pack selector, so lane j of one still meets its
        // partner in lane j of the other.
        lir_node *xs = lirp_swizzle(context, node->block, narrow, &pack, other);
        if (xs == nullptr)
            return nullptr;
        lir_node *ys = lirp_swizzle(context, node->block, narrow, &pack, y);
        if (ys == nullptr)
            return nullptr;
        // The original operand order is restored here, which subtraction, division and the
        // complementing operations need.
        lir_node *op = lir_node_new_binary(context, node->block, node->opcode, narrow, position == 0 ? ys : xs,
                                           position == 0 ? xs : ys);
        if (op == nullptr)
            return nullptr;
        // Copied before simplification so that the narrow operation is folded under the same
        // payload as the original.
        op->payload = node->payload;
        op = lir_simplify_and_fold_node(context, op);
        if (op == nullptr)
            return nullptr;
        lir_node *back = lirp_swizzle(context, node->block, node->type, &unpack, op);
        if (back == nullptr)
            return nullptr;
        lir_node *values[2];
        // A neutral K lets the other operand's lanes through, an absorbing K supplies the result
        // itself. The replacement keeps K's slot, which is why the old combine's selector can be
        // reused as it is.
        values[k_index] = role == LIRP_K_NEUTRAL ? other : k;
        values[1 - k_index] = back;
        return lirp_simplified(context, lirp_combine_rebuild(context, node, values, 2, &q->payload.swizzle));
    }
    return node;
}

} // namespace

// Takes one 64-bit value per lane and keeps its low bytes, least significant first. In a 16-bit
// lane 0x1234 is stored as 34 12 and higher bits are dropped. More than 16 lanes return null
// before the buffer is touched.
lir_node *lir_build_const_from_lanes(lir_context *context, lir_block *block, lir_type type, const uint64_t *lanes)
{
    uint32_t bytes = lir_size_class_bytes(lir_type_get_element_size(type));
    uint32_t n = lir_type_get_vector_width(type);
    uint8_t buffer[16 * 8];
    if (n > 16)
        return nullptr;
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t b = 0; b < bytes; b++)
            buffer[i * bytes + b] = static_cast<uint8_t>(lanes[i] >> (8 * b));
    return lir_build_const_from_bytes(context, block, type, buffer);
}

// Pushes the swizzles between top and bottom onto bottom's first two operands and returns these in
// out[0] and out[1]. Bottom must be reachable from top through operand 0. On failure out may be
// half filled and should not be used.
bool lir_simplify_rebuild_chain(lir_context *context, lir_node *top, lir_node *bottom, lir_node **out)
{
    // The chain's swizzles apply innermost first; each round walks down
    // from the top to the next one, so that no chain length needs a stack.
    uint32_t count = 0;
    // Nodes in the chain that are not swizzles are passed over and leave the count alone.
    for (lir_node *n = top; n != bottom; n = lir_node_get_operand(n, 0))
        count += n->opcode == CMPBE_OP_SWIZZLE ? 1u : 0u;
    for (uint32_t side = 0; side < 2; side++) {
        lir_node *v = lir_node_get_operand(bottom, side);
        // Depth 0 is the swizzle nearest the top, so counting down starts at the innermost one.
        // For a chain with S0 above S1, S1 is applied to the operand first and S0 to that result.
        for (uint32_t depth = count; depth-- > 0;) {
            lir_node *swizzle = top;
            // The loop has no end test of its own: depth is below the count taken above, so the
            // wanted swizzle is found before bottom is passed. The continue still steps to the
            // next operand.
            for (uint32_t seen = 0;; swizzle = lir_node_get_operand(swizzle, 0)) {
                if (swizzle->opcode != CMPBE_OP_SWIZZLE)
                    continue;
                if (seen++ == depth)
                    break;
            }
            // Lane size and count come from the swizzle but the kind comes from the value, since
            // bottom's operands may differ in kind from its result.
            v = lirp_swizzle(context, swizzle->block, lirp_retype(v->type, swizzle->type), &swizzle->payload.swizzle,
                             v);
            if (v == nullptr)
                return false;
        }
        out[side] = v;
    }
    return true;
}

// Turns an insert at a constant index into a swizzle that places the value and a combine that
// picks it. For n = 4 and index 2, place is {-1, -1, 0, -1} and pick is {0, 0, 1, 0}.
lir_node *lir_simplify_insert(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 3)
        return node;
    lir_node *index = lir_node_get_operand(node, 0);
    lir_node *value = lir_node_get_operand(node, 1);
    lir_node *vector = lir_node_get_operand(node, 2);
    if (!lirp_is_const(index))
        return node;
    uint64_t b = lir_const_get_lane_bits(index, 0);
    uint32_t n = lirp_width(vector);
    // An index past the last lane writes nothing, so the vector is returned as it is. The test
    // also comes before the index is used to address the selector.
    if (b >= n)
        return vector;
    if (n > 16)
        return node;
    lir_swizzle place;
    memset(place.sel, 0xff, sizeof place.sel);
    place.sel[b] = 0;
    lir_node *placed = lirp_swizzle(context, node->block, lirp_retype(value->type, vector->type), &place, value);
    if (placed == nullptr)
        return nullptr;
    lir_swizzle pick;
    memset(pick.sel, 0xff, sizeof pick.sel);
    for (uint32_t i = 0; i < n; i++)
        pick.sel[i] = i == b ? 1 : 0;
    lir_node *values[2] = {vector, placed};
    return lirp_simplified(context, lirp_combine_rebuild(context, node, values, 2, &pick));
}

// Tries the rules in a fixed order, and the first result other than the node itself is returned,
// including null from a failed build. The checks that remove a swizzle outright or merge two of
// them come first, before the source is examined further.
lir_node *lir_simplify_swizzle(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 1)
        return node;
    lir_node *x = lir_node_get_operand(node, 0);
    uint32_t a = lirp_width(node);
    uint64_t low = lir_swizzle_low(&node->payload.swizzle), high = lir_swizzle_high(&node->payload.swizzle);
    // The type must match as well as the selector, because a swizzle that keeps lane order can
    // still change the kind or width.
    if (a == lirp_width(x) && node->type == x->type && lir_swizzle_is_identity_prefix(low, high, a))
        return x;
    if (x->opcode == CMPBE_OP_SWIZZLE && lir_node_num_operands(x) == 1) {
        lir_node *y = lir_node_get_operand(x, 0);
        lir_swizzle composed;
        // Two swizzles in a row become one that reads y directly, and if they undo each other y
        // itself is the result.
        lir_swizzle_compose(low, high, lir_swizzle_low(&x->payload.swizzle), lir_swizzle_high(&x->payload.swizzle),
                            &composed);
        uint32_t yw = lirp_width(y);
        if (a == yw && node->type == y->type &&
            lir_swizzle_is_identity_prefix(lir_swizzle_low(&composed), lir_swizzle_high(&composed), yw))
            return y;
        return lirp_swizzle(context, node->block, node->type, &composed, y);
    }
    if (lirp_is_convert(x->opcode)) {
        lir_node *r = lirp_swizzle_through_conversion(context, node, x);
        if (r != node)
            return r;
    }
    // Selector entries beyond the node's width are masked off, so stale values there cannot make
    // an otherwise unused swizzle look used.
    if ((lir_swizzle_used_lane_mask(low, high) & lirp_lanes_below(a)) == 0 || x->opcode == CMPBE_OP_UNDEF)
        return lirp_undef_of(context, node);
    lir_node *r = lirp_swizzle_of_combine(context, node, x);
    if (r != node)
        return r;
    return lirp_swizzle_of_bool_narrow(context, node, x);
}

// Traces the lanes to where their values originate, groups those with a common source and
// conversion, merges constants, then builds one operand per group. Nested combines and swizzles
// are thereby bypassed in one pass. Returns the node itself if nothing changed.
lir_node *lir_simplify_combine_flatten(lir_context *context, lir_node *node)
{
    uint32_t n = lirp_width(node);
    uint32_t count = lir_node_num_operands(node);
    if (n > 16 || count == 0)
        return node;
    lirp_lane_source lanes[16];
    uint32_t groups = 0;
    int32_t constant_groups = 0;
    lir_node *folded[16][3];
    uint32_t folded_count = 0;
    for (uint32_t i = 0; i < n; i++) {
        lanes[i] = lirp_lane_source{nullptr, nullptr, 0, -1};
        int32_t k = node->payload.swizzle.sel[i];
        if (k < 0 || static_cast<uint32_t>(k) >= count)
            continue;
        uint32_t lane = i;
        lir_node *conv = nullptr;
        // The lane number goes in as the result lane and comes back as the lane of the traced
        // source, with any conversion met on the way in conv.
        lir_node *source = lir_node_trace_lane(node, &lane, &conv, nullptr, false);
        // The lane keeps group -1 and is treated as unused from here on.
        if (source == nullptr)
            continue;
        // Moving this source would need a value over 128 bits or a lane a selector cannot name, so
        // the whole rewrite is dropped.
        if (lir_type_lanes_exceed_128_bits(source->type, n) || lane >= lirp_width(source) || lane >= 16)
            return node;
        lanes[i] = lirp_lane_source{source, conv, lane, -1};
        // Has to happen before the search for a group, because folding can replace both the source
        // and the conversion that the search compares.
        if (!lirp_fold_converted_constant(context, node, &lanes[i], folded, &folded_count))
            return nullptr;
        source = lanes[i].source;
        conv = lanes[i].conversion;
        for (uint32_t j = 0; j < i; j++)
            if (lanes[j].source == source && lir_node_same_conversion(lanes[j].conversion, conv)) {
                lanes[i].group = lanes[j].group;
                break;
            }
        if (lanes[i].group < 0) {
            lanes[i].group = static_cast<int32_t>(groups++);
            if (lirp_is_plain_constant_lane(node, lanes[i]))
                constant_groups++;
        }
    }
    if (groups == 0)
        return node;
    // Constant lanes from two or more constants become one constant.
    lir_node *merged = nullptr;
    if (constant_groups >= 2) {
        uint32_t bytes = lir_size_class_bytes(lir_type_get_element_size(node->type));
        uint8_t buffer[16 * 8];
        memset(buffer, 0, sizeof buffer);
        int32_t target = -1;
        // Lanes 0 and 1 from constant A and lanes 2 and 3 from constant B give the bytes {A0, A1,
        // B2, B3} if they are read in place. Lanes that are not plain constants stay zero, and the
        // combine does not read them from here.
        for (uint32_t i = 0; i < n; i++) {
            lirp_lane_source &l = lanes[i];
            if (!lirp_is_plain_constant_lane(node, l))
                continue;
            memcpy(buffer + i * bytes, l.source->payload.lanes + l.lane * bytes, bytes);
            if (target < 0)
                target = l.group;
            l.group = target;
        }
        merged = lir_build_const_from_bytes(context, node->block, node->type, buffer);
        if (merged == nullptr)
            return nullptr;
        // A second pass is needed because the merged constant exists only after its bytes are
        // gathered. Its lanes are already in result order, so lane i reads lane i.
        for (uint32_t i = 0; i < n; i++)
            if (lanes[i].group == target) {
                lanes[i].source = merged;
                lanes[i].lane = i;
            }
        // The absorbed constant groups left gaps in the numbering, which would break the loop over
        // group numbers below.
        groups = lirp_renumber_groups(lanes, n);
    }
    bool joined = false;
    // Runs after the constants are merged, so that the select joins the one combined constant
    // rather than a part of it.
    if (!lirp_merge_constant_select(context, node, lanes, n, &joined))
        return nullptr;
    if (joined)
        groups = lirp_renumber_groups(lanes, n);
    lir_node *values[16];
    for (uint32_t g = 0; g < groups; g++) {
        values[g] = lirp_group_value(context, node, lanes, n, static_cast<int32_t>(g));
        if (values[g] == nullptr)
            return nullptr;
    }
    // With one group of the right type the lanes are already where the node wants them, so no
    // combine is needed. A value of another type still goes through the combine.
    if (groups == 1 && values[0]->type == node->type)
        return values[0];
    lir_swizzle sel;
    memset(sel.sel, 0xff, sizeof sel.sel);
    for (uint32_t i = 0; i < n; i++)
        sel.sel[i] = static_cast<int8_t>(lanes[i].group);
    // A rebuilt combine equal to the old one must be recognised, or simplification would keep
    // reporting progress. Values are compared by pointer first and then by structure, since
    // building a group can create a new but identical node.
    bool unchanged = groups == count;
    for (uint32_t i = 0; unchanged && i < n; i++)
        unchanged = sel.sel[i] == node->payload.swizzle.sel[i];
    for (uint32_t g = 0; unchanged && g < groups; g++) {
        lir_node *old = lir_node_get_operand(node, g);
        unchanged = values[g] == old || lir_node_equal(values[g], old, 5, nullptr);
    }
    if (unchanged)
        return node;
    return lirp_combine_rebuild(context, node, values, groups, &sel);
}

lir_node *lir_simplify_combine(lir_context *context, lir_node *node)
{
    if (lir_type_is_wider_than_128_bits(node->type))
        return node;
    uint32_t n = lirp_width(node);
    uint32_t count = lir_node_num_operands(node);
    if (n > 16 || count == 0)
        return node;
    int32_t only = -1;
    bool one = true;
    // Finds out whether the used lanes share one operand. For {1, -1, 1, 1} one stays true and
    // only is 1; for {0, 1, 1, 1} the loop stops at lane 1 with one false.
    for (uint32_t i = 0; i < n && one; i++) {
        int32_t k = node->payload.swizzle.sel[i];
        if (k < 0)
            continue;
        one = only < 0 || k == only;
        only = k;
    }
    // Covers a combine without used lanes, where only is still -1, and keeps an operand number out
    // of range from being used below.
    if (only < 0 || static_cast<uint32_t>(only) >= count)
        return node;
    if (one) {
        lir_node *source = lir_node_get_operand(node, static_cast<uint32_t>(only));
        // A combine does not move lanes, so a lone operand of the same type equals the node in the
        // lanes that are read.
        if (source->type == node->type)
            return source;
    }
    lir_node *flat = lir_simplify_combine_flatten(context, node);
    // Null differs from the node, so a failed build inside flattening is returned here and does
    // not fall through to compaction.
    if (flat != node)
        return flat;
    return lirp_combine_compact(context, node);
}

// Tries the combine as first operand and then as second. The order has no effect on correctness,
// because the position is passed on to the constant table and to the rebuilt operation.
lir_node *lir_simplify_partial_lanes(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 2)
        return node;
    for (uint32_t position = 0; position < 2; position++) {
        lir_node *r = lirp_partial_lanes_at(context, node, position);
        if (r != node)
            return r;
    }
    return node;
}
