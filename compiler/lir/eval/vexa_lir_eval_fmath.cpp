// Float absolute value, minimum, maximum, ceiling, ldexp and the special
// functions of the LIR evaluator. Comparisons, rounding and scaling go
// through the soft-float library; exp2, log2, sqrt and pow through the
// model of the GPU's special-function unit, so the values are those the
// shader computes. Lane formats these have no GPU result for (8-bit lanes,
// binary64 ldexp, special functions of other than binary32 lanes) are
// reported not evaluated rather than given a value of another format.

#include "compiler/lir/eval/vexa_lir_evalp.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// The special-function unit's rounding modifier for every evaluated lane.
constexpr uint32_t kSfuModifier = 3;
constexpr softfloat_round_mode kTowardPositive = 0;
constexpr softfloat_round_mode kTowardZero = 2;
constexpr softfloat_round_mode kNearestEven = 3;

// One lane of a float rule at the size class 1 to 3.
typedef uint64_t (*lirp_fmath_rule)(uint64_t a, uint64_t b, uint32_t size_class, uint32_t opcode);

// Operands (one or two) and the result at the node's float class; NULL for
// 8-bit lanes or an operand that cannot be viewed.
lir_node *lirp_fmath_lanes(lir_context *context, lir_node *node, uint32_t operands, lirp_fmath_rule rule)
{
    uint32_t size_class = lirp_eval_float_class(node);
    if (size_class == 0)
        return nullptr;
    lir_node *a = lir_eval_operand_view(node, 0);
    lir_node *b = operands > 1 ? lir_eval_operand_view(node, 1) : a;
    if (a == nullptr || b == nullptr)
        return nullptr;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = rule(lirp_eval_view_lane(a, i, bytes), lirp_eval_view_lane(b, i, bytes), size_class, node->opcode);
    return lirp_eval_store(context, size_class, lanes);
}

uint64_t lirp_sign_bit(uint32_t size_class)
{
    return 1ull << (8 * lir_size_class_bytes(size_class) - 1);
}

uint64_t lirp_fabs_lane(uint64_t a, uint64_t, uint32_t size_class, uint32_t)
{
    return a & ~lirp_sign_bit(size_class);
}

// Equal values, +0 and -0 included, keep a.
uint64_t lirp_fmax_num_lane(uint64_t a, uint64_t b, uint32_t size_class, uint32_t)
{
    if (lirp_eval_is_nan(a, size_class))
        return b;
    if (lirp_eval_is_nan(b, size_class))
        return a;
    return lirp_eval_float_less(a, b, size_class) ? b : a;
}

uint64_t lirp_fmax_nan_lane(uint64_t a, uint64_t b, uint32_t size_class, uint32_t)
{
    if (lirp_eval_is_nan(a, size_class))
        return a;
    if (lirp_eval_is_nan(b, size_class))
        return b;
    return lirp_eval_float_less(a, b, size_class) ? b : a;
}

// Equal values, +0 and -0 included, give b.
uint64_t lirp_fmin_num_lane(uint64_t a, uint64_t b, uint32_t size_class, uint32_t)
{
    if (lirp_eval_is_nan(a, size_class))
        return b;
    if (lirp_eval_is_nan(b, size_class))
        return a;
    return lirp_eval_float_less(a, b, size_class) ? a : b;
}

uint64_t lirp_ceil_lane(uint64_t a, uint64_t, uint32_t size_class, uint32_t)
{
    return lirp_eval_round_lane(a, size_class, kTowardPositive);
}

// n is the exponent lane, signed at the lane's width.
uint64_t lirp_ldexp_lane(uint64_t a, uint64_t n, uint32_t size_class, uint32_t opcode)
{
    softfloat_round_mode mode = opcode == CMPBE_OP_LDEXP_RTZ ? kTowardZero : kNearestEven;
    return lirp_eval_ldexp_lane(a, static_cast<int32_t>(lirp_eval_sign_extend(n, size_class)), size_class, mode);
}

// The binary32 lanes of the node's lane count through `lane`; NULL unless
// the node's lanes are binary32 or when an operand cannot be viewed.
lir_node *lirp_sfu_lanes(lir_context *context, lir_node *node, uint32_t operands, int32_t code,
                         uint32_t (*lane)(int32_t code, uint32_t x, uint32_t y))
{
    if (lir_type_get_element_size(node->type) != LIR_SIZE_CLASS_32)
        return nullptr;
    lir_node *a = lir_eval_operand_view(node, 0);
    lir_node *b = operands > 1 ? lir_eval_operand_view(node, 1) : a;
    if (a == nullptr || b == nullptr)
        return nullptr;
    uint32_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = lane(code, static_cast<uint32_t>(lirp_eval_view_lane(a, i, 4)),
                        static_cast<uint32_t>(lirp_eval_view_lane(b, i, 4)));
    return lir_eval_store_lanes_32(&context->eval_node, node->type, lanes);
}

} // namespace

uint64_t lirp_eval_ldexp_lane(uint64_t x, int32_t n, uint32_t size_class, int32_t mode)
{
    if (size_class == LIR_SIZE_CLASS_16)
        return softfloat_f16_ldexp(static_cast<uint32_t>(x), n, mode);
    return softfloat_f32_ldexp(static_cast<uint32_t>(x), n, mode);
}

// The one-operand functions read input word 0 only.
uint32_t lirp_eval_sfu_unary_lane(int32_t code, uint32_t x, uint32_t)
{
    uint32_t in[4] = {x, 0, 0, 0}, other[4] = {}, out[4] = {};
    sfu_eval(code, in, other, out, kSfuModifier);
    return out[0];
}

// The pow stage gives {o0, o1, o2, o3}; its finish takes o0 and o1 and the
// 64-bit product o2 x o3, low word first.
uint32_t lirp_eval_sfu_pow_lane(int32_t, uint32_t x, uint32_t y)
{
    uint32_t in[4] = {x, 0, 0, 0}, other[4] = {y, 0, 0, 0}, stage[4] = {};
    sfu_eval(SFU_CODE_POW, in, other, stage, kSfuModifier);
    uint64_t product = static_cast<uint64_t>(stage[2]) * stage[3];
    uint32_t finish_a[4] = {stage[0], stage[1], 0, 0};
    uint32_t finish_b[4] = {static_cast<uint32_t>(product), static_cast<uint32_t>(product >> 32), 0, 0};
    uint32_t out[4] = {};
    sfu_eval(SFU_CODE_FLUT_IT2, finish_a, finish_b, out, kSfuModifier);
    return out[0];
}

lir_node *lir_eval_fabs(lir_context *context, lir_node *node)
{
    return lirp_fmath_lanes(context, node, 1, lirp_fabs_lane);
}

lir_node *lir_eval_fmax(lir_context *context, lir_node *node)
{
    return lirp_fmath_lanes(context, node, 2, lirp_fmax_num_lane);
}

lir_node *lir_eval_fmax_nan(lir_context *context, lir_node *node)
{
    return lirp_fmath_lanes(context, node, 2, lirp_fmax_nan_lane);
}

lir_node *lir_eval_fmin(lir_context *context, lir_node *node)
{
    return lirp_fmath_lanes(context, node, 2, lirp_fmin_num_lane);
}

lir_node *lir_eval_ceil(lir_context *context, lir_node *node)
{
    return lirp_fmath_lanes(context, node, 1, lirp_ceil_lane);
}

lir_node *lir_eval_ldexp(lir_context *context, lir_node *node)
{
    if (lirp_eval_float_class(node) == LIR_SIZE_CLASS_64)
        return nullptr;
    return lirp_fmath_lanes(context, node, 2, lirp_ldexp_lane);
}

lir_node *lir_eval_sfu_unary(lir_context *context, lir_node *node, int32_t code)
{
    // The model ends the process on a code it lacks; only the one-operand
    // functions that read input word 0 alone are taken.
    if (code != SFU_CODE_EXP2 && code != SFU_CODE_LOG2 && code != SFU_CODE_SQRT)
        return nullptr;
    return lirp_sfu_lanes(context, node, 1, code, lirp_eval_sfu_unary_lane);
}

lir_node *lir_eval_sfu_binary(lir_context *context, lir_node *node)
{
    return lirp_sfu_lanes(context, node, 2, SFU_CODE_POW, lirp_eval_sfu_pow_lane);
}
