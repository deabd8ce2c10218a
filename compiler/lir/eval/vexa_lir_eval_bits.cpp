// Integer, bit and lane handlers of the LIR evaluator: bit counts, logical
// shifts, the eight two-operand bitwise forms, the signed clamp and the
// dynamic lane extract. Every handler serves 8-, 16-, 32- and 64-bit lanes
// (size classes above 64 bits read as 64-bit lanes).

#include "compiler/lir/eval/vexa_lir_evalp.h"

namespace {

// Ones in the bits of a lane, zeros above: 0xff for 8-bit lanes. The 64-bit case is separate
// because shifting a 64-bit value by 64 is undefined.
uint64_t lirp_lane_mask(uint32_t size_class)
{
    uint32_t bits = 8 * lir_size_class_bytes(size_class);
    return bits == 64 ? ~0ull : (1ull << bits) - 1;
}

// One operand's lanes through a rule; the rule sees the lane zero-extended.
typedef uint64_t (*lirp_unary_rule)(uint64_t a, uint32_t size_class);

lir_node *lirp_int_unary(lir_context *context, lir_node *node, lirp_unary_rule rule)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    if (a == nullptr)
        return nullptr;
    // The lane size comes from the node's type and is used both to read the operand and to store
    // the result, so both are taken to have lanes of equal width.
    uint32_t size_class = lirp_eval_lane_class(lir_type_get_element_size(node->type));
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = rule(lirp_eval_view_lane(a, i, bytes), size_class);
    return lirp_eval_store(context, size_class, lanes);
}

// Maps the element size to a lane class first, so that sizes above 64 bits reach the rule as
// 64-bit lanes.
lir_node *lirp_int_binary(lir_context *context, lir_node *node, lirp_eval_int_rule rule)
{
    uint32_t size_class = lirp_eval_lane_class(lir_type_get_element_size(node->type));
    return lirp_eval_int_binary(context, node, size_class, rule);
}

// Walks down from the lane's top bit until it meets a one. For the 8-bit lane 0x10, bits 7, 6 and
// 5 are zero and the result is 3; a zero lane gives the full width, 8.
uint64_t lirp_clz_lane(uint64_t a, uint32_t size_class)
{
    uint32_t width = 8 * lir_size_class_bytes(size_class);
    uint32_t k = 0;
    // The bound must be tested first: at k == width the unsigned shift count would wrap around.
    while (k < width && (a >> (width - 1 - k) & 1) == 0)
        k++;
    return k;
}

// Each round clears the lowest set bit, so the loop runs once per one: 1011 goes to 1010, 1000, 0
// and gives 3. The size class is not consulted, so the lane must arrive zero-extended.
uint64_t lirp_popcount_lane(uint64_t a, uint32_t)
{
    uint64_t k = 0;
    for (; a != 0; a &= a - 1)
        k++;
    return k;
}

// Shift counts wrap at the lane width, which is a power of two: for 8-bit lanes a count of 9
// becomes 9 & 7 = 1. This also keeps the C++ shifts below 64, where they are defined.
uint32_t lirp_shift_count(uint64_t b, uint32_t size_class)
{
    return static_cast<uint32_t>(b & (8 * lir_size_class_bytes(size_class) - 1));
}

// A right shift can't make the value larger, so a lane that fits its width still fits and no mask
// is needed.
uint64_t lirp_lshr_lane(uint64_t a, uint64_t b, uint32_t size_class)
{
    return a >> lirp_shift_count(b, size_class);
}

// The mask drops the bits pushed out of the lane: 8-bit 0x81 shifted by 1 is 0x102 and becomes
// 0x02.
uint64_t lirp_shl_lane(uint64_t a, uint64_t b, uint32_t size_class)
{
    return (a << lirp_shift_count(b, size_class)) & lirp_lane_mask(size_class);
}

uint64_t lirp_and_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a & b;
}

uint64_t lirp_andnot_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a & ~b;
}

// The complement also sets the bits above a narrow lane: for 8-bit 0xff and 0xff the value is
// 0xffffffffffffff00, and only its low byte, 0, is the answer. The nor, ornot and xnor rules do
// the same.
uint64_t lirp_nand_lane(uint64_t a, uint64_t b, uint32_t)
{
    return ~(a & b);
}

uint64_t lirp_nor_lane(uint64_t a, uint64_t b, uint32_t)
{
    return ~(a | b);
}

uint64_t lirp_or_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a | b;
}

uint64_t lirp_ornot_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a | ~b;
}

uint64_t lirp_xnor_lane(uint64_t a, uint64_t b, uint32_t)
{
    return ~(a ^ b);
}

uint64_t lirp_xor_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a ^ b;
}

} // namespace

lir_node *lir_eval_clz(lir_context *context, lir_node *node)
{
    return lirp_int_unary(context, node, lirp_clz_lane);
}

lir_node *lir_eval_popcount(lir_context *context, lir_node *node)
{
    return lirp_int_unary(context, node, lirp_popcount_lane);
}

lir_node *lir_eval_lshr(lir_context *context, lir_node *node)
{
    return lirp_int_binary(context, node, lirp_lshr_lane);
}

lir_node *lir_eval_shl(lir_context *context, lir_node *node)
{
    return lirp_int_binary(context, node, lirp_shl_lane);
}

lir_node *lir_eval_and(lir_context *context, lir_node *node)
{
    return lirp_int_binary(context, node, lirp_and_lane);
}

lir_node *lir_eval_andnot(lir_context *context, lir_node *node)
{
    return lirp_int_binary(context, node, lirp_andnot_lane);
}

lir_node *lir_eval_nand(lir_context *context, lir_node *node)
{
    return lirp_int_binary(context, node, lirp_nand_lane);
}

lir_node *lir_eval_nor(lir_context *context, lir_node *node)
{
    return lirp_int_binary(context, node, lirp_nor_lane);
}

lir_node *lir_eval_or(lir_context *context, lir_node *node)
{
    return lirp_int_binary(context, node, lirp_or_lane);
}

lir_node *lir_eval_ornot(lir_context *context, lir_node *node)
{
    return lirp_int_binary(context, node, lirp_ornot_lane);
}

lir_node *lir_eval_xnor(lir_context *context, lir_node *node)
{
    return lirp_int_binary(context, node, lirp_xnor_lane);
}

lir_node *lir_eval_xor(lir_context *context, lir_node *node)
{
    return lirp_int_binary(context, node, lirp_xor_lane);
}

lir_node *lir_eval_iclamp(lir_context *context, lir_node *node)
{
    lir_node *x = lir_eval_operand_view(node, 0);
    lir_node *lo = lir_eval_operand_view(node, 1);
    lir_node *hi = lir_eval_operand_view(node, 2);
    if (x == nullptr || lo == nullptr || hi == nullptr)
        return nullptr;
    // 8-bit lanes clamp by the same rule as the wider ones.
    uint32_t size_class = lirp_eval_lane_class(lir_type_get_element_size(node->type));
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++) {
        // All three values are sign-extended from the lane width so that the 64-bit comparisons
        // order them as signed lanes: 8-bit 0xf0 becomes -16. With v = 4, lo = 5 and hi = 3 the
        // result is 5.
        int64_t v = lirp_eval_sign_extend(lirp_eval_view_lane(x, i, bytes), size_class);
        int64_t l = lirp_eval_sign_extend(lirp_eval_view_lane(lo, i, bytes), size_class);
        int64_t h = lirp_eval_sign_extend(lirp_eval_view_lane(hi, i, bytes), size_class);
        // lo wins over hi when they cross: lo is tested first.
        lanes[i] = static_cast<uint64_t>(v <= l ? l : v <= h ? v : h);
    }
    return lirp_eval_store(context, size_class, lanes);
}

lir_node *lir_eval_extract_dyn(lir_context *context, lir_node *node)
{
    lir_node *v = lir_eval_operand_view(node, 0);
    lir_node *index = lir_eval_operand_view(node, 1);
    if (v == nullptr || index == nullptr)
        return nullptr;
    uint32_t size_class = lirp_eval_lane_class(lir_type_get_element_size(node->type));
    uint32_t bytes = lir_size_class_bytes(size_class);
    // Counts the lanes of the source vector, not of the node, since the index selects among the
    // source's lanes.
    uint64_t m = lirp_eval_lane_count(v->type);
    // An empty count would make the modulo below divide by zero.
    if (m == 0)
        return nullptr;
    // The index is read at the width of the result's lanes. It can't run out of range: with 4
    // lanes, index 7 picks 7 % 4 = 3; with 3 lanes it picks (7 & 3) % 3 = 0, where a plain 7 % 3
    // would give 1.
    uint64_t i = lirp_eval_view_lane(index, 0, bytes);
    // A 3-lane vector sits in 4 lanes: the index wraps at 4 first.
    uint64_t k = m == 3 ? (i & 3) % 3 : i % m;
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    // The extracted value goes to lane 0; the other entries stay zero.
    lanes[0] = lirp_eval_view_lane(v, static_cast<uint32_t>(k), bytes);
    return lirp_eval_store(context, size_class, lanes);
}
