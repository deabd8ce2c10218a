// The folder's float evaluators: addition, multiplication, the GPU's
// reciprocal, absolute value, the two maximum rules and the minimum, and the
// comparison lanes of fcmp. Lanes are binary16, binary32 or binary64 patterns by the node's
// class, computed through the soft-float library and the GPU models, never
// the host's float unit. There is no 8-bit float format: such a node (and
// one of a class above 64 bits) is mistyped and stays unfolded.

#include "compiler/lir/fold/vexa_lir_foldp.h"
#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

constexpr softfloat_round_mode kNearestEven = 3;

uint64_t lirp_fold_fadd_lane(uint64_t a, uint64_t b, uint32_t size_class)
{
    switch (size_class) {
    case LIR_SIZE_CLASS_16:
        return softfloat_f16_add(static_cast<uint32_t>(a), static_cast<uint32_t>(b), kNearestEven, 0);
    case LIR_SIZE_CLASS_32:
        return softfloat_f32_add(static_cast<uint32_t>(a), static_cast<uint32_t>(b), kNearestEven, 0);
    default:
        return softfloat_f64_add(a, b, kNearestEven, 0);
    }
}

uint64_t lirp_fold_fabs_lane(uint64_t a, uint64_t, uint32_t size_class)
{
    return a & ~(1ull << (8 * lir_size_class_bytes(size_class) - 1));
}

// NaNs pass with their bits unchanged; ties (+0 against -0 included) give
// operand 0 for both maximum rules and operand 1 for the minimum.
uint64_t lirp_fold_fmax_lane(uint64_t a, uint64_t b, uint32_t size_class)
{
    if (lirp_eval_is_nan(a, size_class))
        return b;
    if (lirp_eval_is_nan(b, size_class))
        return a;
    return lirp_eval_float_less(a, b, size_class) ? b : a;
}

uint64_t lirp_fold_fmax_nan_lane(uint64_t a, uint64_t b, uint32_t size_class)
{
    if (lirp_eval_is_nan(a, size_class))
        return a;
    if (lirp_eval_is_nan(b, size_class))
        return b;
    return lirp_eval_float_less(a, b, size_class) ? b : a;
}

uint64_t lirp_fold_fmin_lane(uint64_t a, uint64_t b, uint32_t size_class)
{
    if (lirp_eval_is_nan(a, size_class))
        return b;
    if (lirp_eval_is_nan(b, size_class))
        return a;
    return lirp_eval_float_less(a, b, size_class) ? a : b;
}

uint64_t lirp_fold_frcp16_lane(uint64_t a, uint64_t, uint32_t)
{
    return softfloat_f16_rcp(static_cast<uint32_t>(a));
}

uint64_t lirp_fold_frcp64_lane(uint64_t a, uint64_t, uint32_t)
{
    return softfloat_f64_rcp_approx(a);
}

lir_node *lirp_fold_float(lir_context *context, lir_node *node, lirp_fold_rule rule)
{
    uint32_t size_class = lirp_eval_float_class(node);
    if (size_class == 0)
        return node;
    return lirp_fold_binary(context, node, size_class, rule);
}

// The binary32 reciprocal: a model of the target GPU made and released for
// every lane. Without one (memory ran out) the value of some other GPU
// would be folded in, so the evaluator fails instead.
lir_node *lirp_fold_frcp32(lir_context *context, lir_node *node)
{
    uint32_t n = lirp_fold_lane_count(node);
    if (n == 0)
        return node;
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++) {
        drovane_eval_context *model = lirp_eval_target_model(context);
        if (model == nullptr)
            return nullptr;
        lanes[i] = drovane_eval_rcp(static_cast<uint32_t>(lirp_fold_operand_lane(node, 0, i, 4)), model);
        drovane_eval_context_free(model);
    }
    return lirp_fold_build(context, node, LIR_SIZE_CLASS_32, lanes);
}

} // namespace

lir_node *lir_fold_fadd(lir_context *context, lir_node *node)
{
    return lirp_fold_float(context, node, lirp_fold_fadd_lane);
}

lir_node *lir_fold_frcp(lir_context *context, lir_node *node)
{
    switch (lirp_eval_float_class(node)) {
    case LIR_SIZE_CLASS_16:
        return lirp_fold_binary(context, node, LIR_SIZE_CLASS_16, lirp_fold_frcp16_lane);
    case LIR_SIZE_CLASS_32:
        return lirp_fold_frcp32(context, node);
    case LIR_SIZE_CLASS_64:
        return lirp_fold_binary(context, node, LIR_SIZE_CLASS_64, lirp_fold_frcp64_lane);
    default:
        return node;
    }
}

lir_node *lir_fold_float_mul(lir_context *context, lir_node *node)
{
    return lirp_fold_float(context, node, lirp_eval_fmul_lane);
}

lir_node *lir_fold_fabs(lir_context *context, lir_node *node)
{
    return lirp_fold_float(context, node, lirp_fold_fabs_lane);
}

lir_node *lir_fold_fmax(lir_context *context, lir_node *node)
{
    return lirp_fold_float(context, node, lirp_fold_fmax_lane);
}

lir_node *lir_fold_fmax_nan(lir_context *context, lir_node *node)
{
    return lirp_fold_float(context, node, lirp_fold_fmax_nan_lane);
}

lir_node *lir_fold_fmin(lir_context *context, lir_node *node)
{
    return lirp_fold_float(context, node, lirp_fold_fmin_lane);
}

uint16_t lir_fold_lane_fcmp_16(uint32_t code, uint16_t a, uint16_t b)
{
    return lirp_eval_float_test(a, b, LIR_SIZE_CLASS_16, code) ? 0xffffu : 0;
}
