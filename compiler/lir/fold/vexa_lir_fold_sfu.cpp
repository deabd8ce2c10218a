// The folder's transcendental functions: exp2, log2, sqrt and pow from the
// special-function unit model and the inverse square root from the
// instruction model of the compile's target, so that a folded constant is
// what the shader computes on the GPU. The lane rules are the evaluator's.
// binary16 lanes are not folded (the GPU's binary16 results come from other
// sequences), and the model gives no 64-bit values but the inverse square
// root's.

#include "compiler/lir/fold/vexa_lir_foldp.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"

namespace {

typedef uint32_t (*lirp_fold_sfu_lane)(int32_t code, uint32_t x, uint32_t y);

// Binary32 lanes x and y of operands 0 and 1 through the lane rule; y reads
// as 0 without an operand 1.
lir_node *lirp_fold_sfu_lanes(lir_context *context, lir_node *node, int32_t code, lirp_fold_sfu_lane lane)
{
    uint32_t n = lirp_fold_lane_count(node);
    if (lir_type_get_element_size(node->type) != LIR_SIZE_CLASS_32 || n == 0)
        return node;
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = lane(code, static_cast<uint32_t>(lirp_fold_operand_lane(node, 0, i, 4)),
                        static_cast<uint32_t>(lirp_fold_operand_lane(node, 1, i, 4)));
    return lirp_fold_build(context, node, LIR_SIZE_CLASS_32, lanes);
}

uint64_t lirp_fold_rsqrt64_lane(uint64_t a, uint64_t, uint32_t)
{
    return softfloat_f64_rsqrt_approx(a);
}

} // namespace

lir_node *lir_fold_sfu_unary(lir_context *context, lir_node *node, int32_t code)
{
    // The model ends the process on a code it lacks; only the one-operand
    // functions that read input word 0 alone are taken.
    if (code != SFU_CODE_EXP2 && code != SFU_CODE_LOG2 && code != SFU_CODE_SQRT)
        return node;
    return lirp_fold_sfu_lanes(context, node, code, lirp_eval_sfu_unary_lane);
}

lir_node *lir_fold_float_pow(lir_context *context, lir_node *node)
{
    return lirp_fold_sfu_lanes(context, node, SFU_CODE_POW, lirp_eval_sfu_pow_lane);
}

lir_node *lir_fold_float_rsqrt(lir_context *context, lir_node *node)
{
    uint32_t size_class = lir_type_get_element_size(node->type);
    uint32_t n = lirp_fold_lane_count(node);
    if (size_class == LIR_SIZE_CLASS_64)
        return lirp_fold_binary(context, node, LIR_SIZE_CLASS_64, lirp_fold_rsqrt64_lane);
    if (size_class != LIR_SIZE_CLASS_32 || n == 0)
        return node;
    // One model of the target serves every lane. Without one the value
    // would be some other GPU's, so the fold fails.
    drovane_eval_context *model = lirp_eval_target_model(context);
    if (model == nullptr)
        return nullptr;
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = drovane_eval_rsqrt(static_cast<uint32_t>(lirp_fold_operand_lane(node, 0, i, 4)), model);
    lir_node *result = lirp_fold_build(context, node, LIR_SIZE_CLASS_32, lanes);
    drovane_eval_context_free(model);
    return result;
}
