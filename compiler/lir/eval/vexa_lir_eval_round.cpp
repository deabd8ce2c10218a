// Float rounding, fixed-range clamps and the dot product of the LIR
// evaluator, on IEEE bit patterns through the soft-float library. The
// clamps use the NaN-propagating minimum and maximum, which order -0 below
// +0, so a NaN lane stays a (quiet) NaN and -0 clamps to +0 at a zero bound.

#include "compiler/lir/eval/vexa_lir_evalp.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// These numbers go to the soft-float calls unchanged, through the arg of lirp_float_unary, so they
// must match that library's numbering of the modes.
constexpr softfloat_round_mode kTowardNegative = 1;
constexpr softfloat_round_mode kTowardZero = 2;
constexpr softfloat_round_mode kNearestEven = 3;
constexpr softfloat_round_mode kNearestAway = 4;

// The lanes of operand 0 in the node's float format through a rule; NULL
// for 8-bit lanes or an operand that cannot be viewed.
lir_node *lirp_float_unary(lir_context *context, lir_node *node, uint32_t size_class, lirp_eval_float_rule rule,
                           int32_t arg)
{
    if (size_class == 0)
        return nullptr;
    lir_node *a = lir_eval_operand_view(node, 0);
    if (a == nullptr)
        return nullptr;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = rule(lirp_eval_view_lane(a, i, bytes), size_class, arg);
    return lirp_eval_store(context, size_class, lanes);
}

// The bounds of each clamp in binary16, binary32 and binary64.
struct lirp_clamp_bounds {
    // When false, high is not read and the clamp has a lower bound only, so +infinity passes
    // through.
    bool has_high;
    // Indexed by size class, 1 to 3 for binary16, binary32 and binary64. Entry 0 would belong to
    // 8-bit lanes and is only a placeholder.
    uint64_t low[4], high[4];
};

// The value of a lir_eval_clamp is used directly as the row index, so the rows must keep the order
// unit, positive, signed.
const lirp_clamp_bounds kClamps[3] = {
    // fsat: [+0, 1]
    {true, {0, 0, 0, 0}, {0, 0x3c00u, 0x3f800000u, 0x3ff0000000000000ull}},
    // fclamp_pos: [+0, inf)
    {false, {0, 0, 0, 0}, {0, 0, 0, 0}},
    // fsat_signed: [-1, 1]
    {true, {0, 0xbc00u, 0xbf800000u, 0xbff0000000000000ull}, {0, 0x3c00u, 0x3f800000u, 0x3ff0000000000000ull}},
};

} // namespace

// Any class other than 16 and 32 bits is rounded as binary64, so 8-bit lanes have to be turned
// away earlier, as lirp_float_unary does for class 0.
uint64_t lirp_eval_round_lane(uint64_t a, uint32_t size_class, int32_t mode)
{
    switch (size_class) {
    case LIR_SIZE_CLASS_16:
        return softfloat_f16_round_to_int(static_cast<uint32_t>(a), mode);
    case LIR_SIZE_CLASS_32:
        return softfloat_f32_round_to_int(static_cast<uint32_t>(a), mode);
    default:
        return softfloat_f64_round_to_int(a, mode);
    }
}

// Raises to the low bound, then lowers to the high one. A binary16 2.0 (0x4000) under the unit
// clamp passes the maximum with 0 and leaves the minimum as 0x3c00, 1.0. The row index is not
// checked here; lir_eval_fclamp_lanes does that.
uint64_t lirp_eval_clamp_lane(uint64_t a, uint32_t size_class, int32_t which)
{
    const lirp_clamp_bounds &c = kClamps[which];
    switch (size_class) {
    case LIR_SIZE_CLASS_16: {
        uint32_t v = softfloat_f16_max(static_cast<uint32_t>(a), static_cast<uint32_t>(c.low[1]));
        return c.has_high ? softfloat_f16_min(v, static_cast<uint32_t>(c.high[1])) : v;
    }
    case LIR_SIZE_CLASS_32: {
        uint32_t v = softfloat_f32_max(static_cast<uint32_t>(a), static_cast<uint32_t>(c.low[2]));
        return c.has_high ? softfloat_f32_min(v, static_cast<uint32_t>(c.high[2])) : v;
    }
    default: {
        uint64_t v = softfloat_f64_max(a, c.low[3]);
        return c.has_high ? softfloat_f64_min(v, c.high[3]) : v;
    }
    }
}

// The product is brought to the lane format before it is added, so a step is a multiply followed
// by an add and not a fused operation. Every class but 16 bits is treated as binary32.
uint32_t lirp_eval_dot_step(uint32_t acc, uint32_t x, uint32_t y, uint32_t size_class)
{
    if (size_class == LIR_SIZE_CLASS_16)
        return softfloat_f16_add(acc, softfloat_f16_mul(x, y, kNearestEven, 0), kNearestEven, 0);
    return softfloat_f32_add(acc, static_cast<uint32_t>(lirp_eval_fmul_lane(x, y, LIR_SIZE_CLASS_32)), kNearestEven, 0);
}

// Rounds toward negative infinity: -2.5 gives -3 and 2.5 gives 2.
lir_node *lir_eval_floor(lir_context *context, lir_node *node)
{
    return lirp_float_unary(context, node, lirp_eval_float_class(node), lirp_eval_round_lane, kTowardNegative);
}

// Drops the fraction: -2.5 gives -2 and 2.5 gives 2.
lir_node *lir_eval_trunc(lir_context *context, lir_node *node)
{
    return lirp_float_unary(context, node, lirp_eval_float_class(node), lirp_eval_round_lane, kTowardZero);
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
lir_node *lir_eval_round_even(lir_context *context, lir_node *node)
{
    return lirp_float_unary(context, node, lirp_eval_float_class(node), lirp_eval_round_lane, kNearestEven);
}

// Ties go away from zero: 2.5 gives 3 and -2.5 gives -3.
lir_node *lir_eval_round_away(lir_context *context, lir_node *node)
{
    return lirp_float_unary(context, node, lirp_eval_float_class(node), lirp_eval_round_lane, kNearestAway);
}

// The lane format is the caller's size_class, not read from the node, so the two have to agree.
// The test keeps the class within the bounds arrays and the clamp within the three rows of
// kClamps.
lir_node *lir_eval_fclamp_lanes(lir_context *context, lir_node *node, uint32_t size_class, lir_eval_clamp clamp)
{
    if (size_class < LIR_SIZE_CLASS_16 || size_class > LIR_SIZE_CLASS_64 || clamp > LIR_EVAL_CLAMP_SIGNED)
        return nullptr;
    return lirp_float_unary(context, node, size_class, lirp_eval_clamp_lane, static_cast<int32_t>(clamp));
}

// This and the two handlers below fix the lane size without looking at the node; lirp_clamp calls
// them only when the node's size class matches.
lir_node *lir_eval_fsat_f16(lir_context *context, lir_node *node)
{
    return lir_eval_fclamp_lanes(context, node, LIR_SIZE_CLASS_16, LIR_EVAL_CLAMP_UNIT);
}

lir_node *lir_eval_fclamp_pos_f32(lir_context *context, lir_node *node)
{
    return lir_eval_fclamp_lanes(context, node, LIR_SIZE_CLASS_32, LIR_EVAL_CLAMP_POSITIVE);
}

lir_node *lir_eval_fsat_signed_f16(lir_context *context, lir_node *node)
{
    return lir_eval_fclamp_lanes(context, node, LIR_SIZE_CLASS_16, LIR_EVAL_CLAMP_SIGNED);
}

lir_node *lir_eval_fdot(lir_context *context, lir_node *node)
{
    uint32_t size_class = lirp_eval_float_class(node);
    // binary64 lanes would be read as binary32 ones: not evaluated.
    if (size_class != LIR_SIZE_CLASS_16 && size_class != LIR_SIZE_CLASS_32)
        return nullptr;
    lir_node *a = lir_eval_operand_view(node, 0);
    lir_node *b = lir_eval_operand_view(node, 1);
    if (a == nullptr || b == nullptr)
        return nullptr;
    uint32_t bytes = lir_size_class_bytes(size_class);
    // The count comes from operand 0, because the node's own type describes the result. Operand 1
    // is read over the same count and needs at least as many lanes.
    uint32_t m = lirp_eval_lane_count(a->type);
    // Zero bits are +0 in both formats. Lanes are added in ascending order, which matters because
    // each add rounds: (1, 2, 3) with (4, 5, 6) runs through 4, 14 and 32.
    uint32_t acc = 0;
    for (uint32_t i = 0; i < m; i++) {
        uint32_t x = static_cast<uint32_t>(lirp_eval_view_lane(a, i, bytes));
        uint32_t y = static_cast<uint32_t>(lirp_eval_view_lane(b, i, bytes));
        acc = lirp_eval_dot_step(acc, x, y, size_class);
    }
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    // The sum goes to lane 0 only; the other lanes are stored as zero.
    lanes[0] = acc;
    return lirp_eval_store(context, size_class, lanes);
}
