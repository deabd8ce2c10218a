// Lane evaluators of the conversions to, from and between float formats,
// through the soft-float library. The rounding immediate maps to a mode;
// wide integers reach a narrow float through the wider format, rounded at
// each step. A width pair the conversion does not define, or a float side
// of 8 bits or above 64 (there is no such format), leaves the node.

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/fold/vexa_lir_foldp.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

softfloat_round_mode lirp_fold_mode(const lir_node *node)
{
    // The immediate is mapped for every conversion here, even for rules that ignore the mode.
    return static_cast<softfloat_round_mode>(lir_rounding_mode_map(node->payload.imm.value));
}

bool lirp_fold_is_float_class(uint32_t size_class)
{
    // This needs the size classes to be ordered by width. It also turns away the ~0u that stands
    // for a missing operand.
    return size_class >= LIR_SIZE_CLASS_16 && size_class <= LIR_SIZE_CLASS_64;
}

// A float lane widened exactly to binary64.
uint64_t lirp_fold_to_f64(uint64_t x, uint32_t from)
{
    // Going through binary32 costs no precision, as every finite binary16 value is exact there.
    // Any class other than 16 or 32 is returned unchanged, so callers must pass only float
    // classes.
    if (from == LIR_SIZE_CLASS_16)
        return softfloat_f32_to_f64(softfloat_f16_to_f32(static_cast<uint32_t>(x)));
    if (from == LIR_SIZE_CLASS_32)
        return softfloat_f32_to_f64(static_cast<uint32_t>(x));
    return x;
}

int64_t lirp_fold_clamp_s(int64_t v, int64_t lo, int64_t hi)
{
    return v <= lo ? lo : v >= hi ? hi : v;
}

uint64_t lirp_fold_clamp_u(uint64_t v, uint64_t hi)
{
    return v >= hi ? hi : v;
}

// The lanes of operand 0 through the lane rule; the rule sees the mode.
typedef uint64_t (*lirp_fold_float_rule)(uint64_t x, uint32_t from, uint32_t to, softfloat_round_mode mode);

lir_node *lirp_fold_each_lane(lir_context *context, lir_node *node, lirp_fold_float_rule rule)
{
    lir_use *edge = lir_node_get_operand_edge(node, 0);
    uint32_t n = lirp_fold_lane_count(node);
    if (edge == nullptr || n == 0)
        return node;
    lir_node *source = lir_use_source(edge);
    uint32_t from = lir_type_get_element_size(source->type);
    uint32_t to = lir_type_get_element_size(node->type);
    // The lane rules index small tables by size class, so wider classes must be stopped before any
    // rule runs.
    if (from > LIR_SIZE_CLASS_64 || to > LIR_SIZE_CLASS_64)
        return node;
    softfloat_round_mode mode = lirp_fold_mode(node);
    uint32_t bytes = lir_size_class_bytes(from);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    // Lanes are read at the source's width and built at the result's: a 16 to 32 conversion reads
    // 2-byte lanes and makes 4-byte ones.
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = rule(lirp_eval_view_lane(source, i, bytes), from, to, mode);
    return lirp_fold_build(context, node, to, lanes);
}

uint32_t lirp_fold_source_class(const lir_node *node)
{
    lir_use *edge = lir_node_get_operand_edge(node, 0);
    // A missing operand gives ~0u, above the 64-bit class, so the callers' class test fails and
    // the node is left alone.
    return edge != nullptr ? lir_type_get_element_size(lir_use_source(edge)->type) : ~0u;
}

uint64_t lirp_fold_widen_lane(uint64_t x, uint32_t from, uint32_t to, softfloat_round_mode)
{
    // The caller lets through only to > from, so what remains after this case is 16 to 64 and 32
    // to 64, both ending in binary64. Widening is exact and needs no mode.
    if (from == LIR_SIZE_CLASS_16 && to == LIR_SIZE_CLASS_32)
        return softfloat_f16_to_f32(static_cast<uint32_t>(x));
    return lirp_fold_to_f64(x, from);
}

uint64_t lirp_fold_narrow_lane(uint64_t x, uint32_t from, uint32_t to, softfloat_round_mode mode)
{
    // A binary32 source can only narrow to binary16, so to is not tested. The integer rules below
    // also call this with a binary64 intermediate.
    if (from == LIR_SIZE_CLASS_32)
        return softfloat_f32_to_f16(static_cast<uint32_t>(x), mode);
    return to == LIR_SIZE_CLASS_16 ? softfloat_f64_to_f16(x, mode) : softfloat_f64_to_f32(x, mode);
}

uint64_t lirp_fold_bool_to_float_lane(uint64_t x, uint32_t, uint32_t to, softfloat_round_mode)
{
    // Indexed by size class, these are the bit patterns of 1.0 in binary16, binary32 and binary64.
    // Entry 0 only fills the 8-bit place, which the caller rejects. Any nonzero source lane counts
    // as true, not just all ones.
    static const uint64_t kOne[4] = {0, 0x3c00u, 0x3f800000u, 0x3ff0000000000000ull};
    return x != 0 ? kOne[to] : 0;
}

// Widening first lets one mask drop the sign for every format: binary16 -0.0 is 0x8000, becomes
// 0x8000000000000000, and masks to 0.
uint64_t lirp_fold_float_to_bool_lane(uint64_t x, uint32_t from, uint32_t, softfloat_round_mode)
{
    // Not equal to zero: a NaN is true, both zeros false.
    return (lirp_fold_to_f64(x, from) & 0x7fffffffffffffffull) != 0 ? ~0ull : 0;
}

uint64_t lirp_fold_to_sint_lane(uint64_t x, uint32_t from, uint32_t to, softfloat_round_mode mode)
{
    static const int64_t kLow[3] = {-128, -32768, -2147483648ll}, kHigh[3] = {127, 32767, 2147483647};
    int64_t v = 0;
    // Each branch converts to an integer at least as wide as the result. The last takes 64-bit
    // sources and 64-bit results through binary64; since widening is exact, the value is rounded
    // once.
    if (from == LIR_SIZE_CLASS_16 && to <= LIR_SIZE_CLASS_16)
        v = softfloat_f16_to_i16(static_cast<uint32_t>(x), mode);
    else if (from == LIR_SIZE_CLASS_16 && to == LIR_SIZE_CLASS_32)
        v = softfloat_f32_to_i32(softfloat_f16_to_f32(static_cast<uint32_t>(x)), mode);
    else if (from == LIR_SIZE_CLASS_32 && to <= LIR_SIZE_CLASS_32)
        v = softfloat_f32_to_i32(static_cast<uint32_t>(x), mode);
    else
        v = softfloat_f64_to_i64(lirp_fold_to_f64(x, from), mode);
    // A result narrower than the source may have come from a wider integer and must be saturated,
    // not cut: binary32 300.0 to 8 bits gives 300, then 127, where cutting would leave 44. Because
    // from is at most the 64-bit class, to stays within the three table entries.
    if (to < from)
        v = lirp_fold_clamp_s(v, kLow[to], kHigh[to]);
    return static_cast<uint64_t>(v);
}

uint64_t lirp_fold_to_uint_lane(uint64_t x, uint32_t from, uint32_t to, softfloat_round_mode mode)
{
    static const uint64_t kHigh[3] = {255, 65535, 4294967295ull};
    uint64_t v = 0;
    if (from == LIR_SIZE_CLASS_16 && to <= LIR_SIZE_CLASS_16)
        v = softfloat_f16_to_u16(static_cast<uint32_t>(x), mode);
    else if (from == LIR_SIZE_CLASS_16 && to == LIR_SIZE_CLASS_32)
        v = softfloat_f32_to_u32(softfloat_f16_to_f32(static_cast<uint32_t>(x)), mode);
    else if (from == LIR_SIZE_CLASS_32 && to <= LIR_SIZE_CLASS_32)
        v = softfloat_f32_to_u32(static_cast<uint32_t>(x), mode);
    else
        v = softfloat_f64_to_u64(lirp_fold_to_f64(x, from), mode);
    // Only an upper bound is needed, as v is unsigned: binary32 70000.0 to 16 bits gives 70000,
    // then 65535.
    if (to < from)
        v = lirp_fold_clamp_u(v, kHigh[to]);
    return v;
}

uint64_t lirp_fold_from_sint_lane(uint64_t x, uint32_t from, uint32_t to, softfloat_round_mode mode)
{
    // The lane holds raw bits, so the sign must be extended first: an 8-bit 0xff has to convert as
    // -1, not 255.
    int64_t v = lirp_eval_sign_extend(x, from);
    if (to == LIR_SIZE_CLASS_16 && from <= LIR_SIZE_CLASS_16)
        return softfloat_i16_to_f16(static_cast<int32_t>(v), mode);
    // Integers up to 2^24 in magnitude are exact in binary32, and larger ones lie far beyond
    // binary16's largest finite value, 65504. For values in range, only the narrowing step rounds.
    if (to == LIR_SIZE_CLASS_16 && from == LIR_SIZE_CLASS_32)
        return softfloat_f32_to_f16(softfloat_i32_to_f32(static_cast<int32_t>(v), mode), mode);
    if (to == LIR_SIZE_CLASS_32 && from <= LIR_SIZE_CLASS_32)
        return softfloat_i32_to_f32(static_cast<int32_t>(v), mode);
    // Two roundings can differ from one. To nearest even, 2^60 + 2^36 + 1 first becomes 2^60 +
    // 2^36, then a tie that binary32 settles as 2^60; rounding once would give 2^60 + 2^37.
    uint64_t wide = softfloat_i64_to_f64(v, mode);
    return to == LIR_SIZE_CLASS_64 ? wide : lirp_fold_narrow_lane(wide, LIR_SIZE_CLASS_64, to, mode);
}

uint64_t lirp_fold_from_uint_lane(uint64_t x, uint32_t from, uint32_t to, softfloat_round_mode mode)
{
    // Here x is used without sign extension, so an 8-bit 0xff converts to 255. The choice of path
    // otherwise matches the signed rule and must stay in step with it.
    if (to == LIR_SIZE_CLASS_16 && from <= LIR_SIZE_CLASS_16)
        return softfloat_u16_to_f16(static_cast<uint32_t>(x), mode);
    if (to == LIR_SIZE_CLASS_16 && from == LIR_SIZE_CLASS_32)
        return softfloat_f32_to_f16(softfloat_u32_to_f32(static_cast<uint32_t>(x), mode), mode);
    if (to == LIR_SIZE_CLASS_32 && from <= LIR_SIZE_CLASS_32)
        return softfloat_u32_to_f32(static_cast<uint32_t>(x), mode);
    uint64_t wide = softfloat_u64_to_f64(x, mode);
    return to == LIR_SIZE_CLASS_64 ? wide : lirp_fold_narrow_lane(wide, LIR_SIZE_CLASS_64, to, mode);
}

} // namespace

lir_node *lir_fold_float_widen(lir_context *context, lir_node *node)
{
    uint32_t from = lirp_fold_source_class(node), to = lir_type_get_element_size(node->type);
    // Equal widths are refused too, which lets the lane rule assume that to is larger.
    if (!lirp_fold_is_float_class(from) || !lirp_fold_is_float_class(to) || to <= from)
        return node;
    return lirp_fold_each_lane(context, node, lirp_fold_widen_lane);
}

lir_node *lir_fold_float_narrow(lir_context *context, lir_node *node)
{
    uint32_t from = lirp_fold_source_class(node), to = lir_type_get_element_size(node->type);
    // Only 32 to 16, 64 to 16 and 64 to 32 pass, the three cases the lane rule tells apart.
    if (!lirp_fold_is_float_class(from) || !lirp_fold_is_float_class(to) || to >= from)
        return node;
    return lirp_fold_each_lane(context, node, lirp_fold_narrow_lane);
}

lir_node *lir_fold_bool_to_float(lir_context *context, lir_node *node)
{
    // Only the result must be a float format; the source may be 8 bits wide, and
    // lirp_fold_each_lane turns away a missing or over-wide one.
    if (!lirp_fold_is_float_class(lir_type_get_element_size(node->type)))
        return node;
    return lirp_fold_each_lane(context, node, lirp_fold_bool_to_float_lane);
}

lir_node *lir_fold_float_to_bool(lir_context *context, lir_node *node)
{
    if (!lirp_fold_is_float_class(lirp_fold_source_class(node)))
        return node;
    return lirp_fold_each_lane(context, node, lirp_fold_float_to_bool_lane);
}

lir_node *lir_fold_float_to_sint(lir_context *context, lir_node *node)
{
    // The check is on the source, since the integer result may be 8 bits wide; a result above 64
    // bits is left to lirp_fold_each_lane.
    if (!lirp_fold_is_float_class(lirp_fold_source_class(node)))
        return node;
    return lirp_fold_each_lane(context, node, lirp_fold_to_sint_lane);
}

lir_node *lir_fold_float_to_uint(lir_context *context, lir_node *node)
{
    if (!lirp_fold_is_float_class(lirp_fold_source_class(node)))
        return node;
    return lirp_fold_each_lane(context, node, lirp_fold_to_uint_lane);
}

lir_node *lir_fold_sint_to_float(lir_context *context, lir_node *node)
{
    if (!lirp_fold_is_float_class(lir_type_get_element_size(node->type)))
        return node;
    return lirp_fold_each_lane(context, node, lirp_fold_from_sint_lane);
}

lir_node *lir_fold_uint_to_float(lir_context *context, lir_node *node)
{
    // This keeps an 8-bit result class away from the lane rule, whose final path would otherwise
    // narrow to binary32 for it.
    if (!lirp_fold_is_float_class(lir_type_get_element_size(node->type)))
        return node;
    return lirp_fold_each_lane(context, node, lirp_fold_from_uint_lane);
}
