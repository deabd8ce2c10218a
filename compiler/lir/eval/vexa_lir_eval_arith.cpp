// Integer and float arithmetic handlers of the LIR evaluator. Floats go
// through the soft-float library and the GPU's reciprocal kernels so that a
// value has exactly the bits the GPU computes.

#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/eval/vexa_lir_evalp.h"
#include "compiler/lir/sfu/vexa_lir_approx.h"
#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"
#include "compiler/lir/sfu/vexa_lir_mathfn.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// Round to nearest, ties to even; default NaNs carry payload 0.
constexpr softfloat_round_mode kNearestEven = 3;

// The sum wraps modulo 2^64 and the size class is ignored. The low bits of a sum don't depend on
// the bits above them, so the lane's own bits are right at every width: for 8-bit lanes 0xff +
// 0x01 gives 0x100, whose low byte is 0.
uint64_t lirp_add_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a + b;
}

uint64_t lirp_sub_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a - b;
}

// The low bits of a product are the same for signed and unsigned operands, so one rule serves
// both.
uint64_t lirp_mul_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a * b;
}

// One lane of a float operation of the size class 1 to 3.
typedef uint64_t (*lirp_float_rule)(uint64_t a, uint64_t b, uint32_t size_class, const void *data);

// Operands (one or two) read at the size class of the rule, the node's lane
// count, the result stored at the result class.
lir_node *lirp_float_lanes(lir_context *context, lir_node *node, uint32_t operand_class, uint32_t result_class,
                           uint32_t operands, lirp_float_rule rule, const void *data)
{
    lir_node *a = lirp_eval_view(context, node, 0);
    // A one-operand node is never asked for operand 1. The rule then gets the same lane twice and
    // must ignore its second argument, as the negate, reciprocal and widening rules do.
    lir_node *b = operands > 1 ? lirp_eval_view(context, node, 1) : a;
    if (a == nullptr || b == nullptr)
        return nullptr;
    uint32_t bytes = lir_size_class_bytes(operand_class);
    // Every lane of the node is computed below; the store reads no other.
    uint64_t lanes[LIR_EVAL_MAX_VIEWS];
    // The lane count comes from the node's type, not from the operands, so it holds for widening
    // forms too, where operand and result lanes differ in size.
    uint32_t n = lirp_eval_lane_count(node->type);
    // The rule is told the operand's class, not the result's; a rule that changes format has its
    // result format built in.
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = rule(lirp_eval_view_lane(a, i, bytes), lirp_eval_view_lane(b, i, bytes), operand_class, data);
    return lirp_eval_store(context, result_class, lanes);
}

uint64_t lirp_fadd_lane(uint64_t a, uint64_t b, uint32_t size_class, const void *)
{
    switch (size_class) {
    case LIR_SIZE_CLASS_16:
        return softfloat_f16_add(static_cast<uint32_t>(a), static_cast<uint32_t>(b), kNearestEven, 0);
    case LIR_SIZE_CLASS_32:
        return softfloat_f32_add(static_cast<uint32_t>(a), static_cast<uint32_t>(b), kNearestEven, 0);
    // Everything that is not 16 or 32 bits is taken as 64-bit, so callers must turn away class 0
    // before they get here.
    default:
        return softfloat_f64_add(a, b, kNearestEven, 0);
    }
}

// Adapts the shared multiply to the lirp_float_rule signature; the data pointer is dropped.
uint64_t lirp_fmul_lane(uint64_t a, uint64_t b, uint32_t size_class, const void *)
{
    return lirp_eval_fmul_lane(a, b, size_class);
}

// Flips the sign bit and nothing else, so no rounding takes place and a NaN keeps its payload. The
// shift binds tighter than the xor: for 16-bit lanes the bit is 8 * 2 - 1 = 15, and 0x3c00 (1.0)
// becomes 0xbc00 (-1.0).
uint64_t lirp_fneg_lane(uint64_t a, uint64_t, uint32_t size_class, const void *)
{
    return a ^ 1ull << (8 * lir_size_class_bytes(size_class) - 1);
}

// Only the 32-bit case reads data, which must then point to a drovane_eval_context; the 16- and
// 64-bit cases accept a null pointer.
uint64_t lirp_rcp_lane(uint64_t a, uint64_t, uint32_t size_class, const void *data)
{
    switch (size_class) {
    case LIR_SIZE_CLASS_16:
        return softfloat_f16_rcp(static_cast<uint32_t>(a));
    case LIR_SIZE_CLASS_32:
        return drovane_eval_rcp(static_cast<uint32_t>(a), static_cast<const drovane_eval_context *>(data));
    default:
        return softfloat_f64_rcp_approx(a);
    }
}

// There is no 16-bit case here: such a lane would be taken as 64-bit. lir_eval_frsq keeps that
// from happening by admitting 32- and 64-bit lanes only.
uint64_t lirp_rsqrt_lane(uint64_t a, uint64_t, uint32_t size_class, const void *data)
{
    if (size_class == LIR_SIZE_CLASS_32)
        return drovane_eval_rsqrt(static_cast<uint32_t>(a), static_cast<const drovane_eval_context *>(data));
    return softfloat_f64_rsqrt_approx(a);
}

uint64_t lirp_f16_to_f32_lane(uint64_t a, uint64_t, uint32_t, const void *)
{
    return softfloat_f16_to_f32(static_cast<uint32_t>(a));
}

uint64_t lirp_f32_to_f64_lane(uint64_t a, uint64_t, uint32_t, const void *)
{
    return softfloat_f32_to_f64(static_cast<uint32_t>(a));
}

} // namespace

uint64_t lirp_eval_fmul_lane(uint64_t a, uint64_t b, uint32_t size_class)
{
    switch (size_class) {
    case LIR_SIZE_CLASS_16:
        return softfloat_f16_mul(static_cast<uint32_t>(a), static_cast<uint32_t>(b), kNearestEven, 0);
    // Two 24-bit significands multiply to at most 48 bits, which fit the 53 of a double, so the
    // intermediate product is exact and the narrowing to 32 bits is the single rounding.
    case LIR_SIZE_CLASS_32:
        // The GPU rounds the exact product once.
        return softfloat_f64_to_f32(softfloat_f32_mul_to_f64(static_cast<uint32_t>(a), static_cast<uint32_t>(b), 0),
                                    kNearestEven);
    default:
        return softfloat_f64_mul(a, b, kNearestEven, 0);
    }
}

// Builds a new evaluation model for the context's target. The caller owns it and must release it
// with drovane_eval_context_free; callers also check for null and then leave the node unevaluated.
drovane_eval_context *lirp_eval_target_model(const lir_context *context)
{
    // Stays null when the context has no target or the target has no options; the model is then
    // requested without a feature table.
    const uint32_t *features = nullptr;
    if (context->target != nullptr && context->target->options != nullptr)
        features = context->target->options->gpu.features;
    return softfloat_target_context_new(features);
}

lir_node *lir_eval_iadd(lir_context *context, lir_node *node)
{
    return lirp_eval_int_binary(context, node, lir_type_get_element_size(node->type), lirp_add_lane);
}

lir_node *lir_eval_isub(lir_context *context, lir_node *node)
{
    return lirp_eval_int_binary(context, node, lir_type_get_element_size(node->type), lirp_sub_lane);
}

lir_node *lir_eval_imul(lir_context *context, lir_node *node)
{
    return lirp_eval_int_binary(context, node, lir_type_get_element_size(node->type), lirp_mul_lane);
}

// The division width is fixed by the handler, here and in the 32-bit form, and not read from the
// node's type.
lir_node *lir_eval_sdiv_16(lir_context *context, lir_node *node)
{
    return lirp_eval_int_binary(context, node, LIR_SIZE_CLASS_16, lirp_eval_sdiv_lane);
}

lir_node *lir_eval_sdiv_32(lir_context *context, lir_node *node)
{
    return lirp_eval_int_binary(context, node, LIR_SIZE_CLASS_32, lirp_eval_sdiv_lane);
}

lir_node *lir_eval_fadd(lir_context *context, lir_node *node)
{
    uint32_t size_class = lirp_eval_float_class(node);
    // Class 0 means the node has no float format this evaluator handles. Returning null leaves the
    // node unevaluated.
    if (size_class == 0)
        return nullptr;
    return lirp_float_lanes(context, node, size_class, size_class, 2, lirp_fadd_lane, nullptr);
}

lir_node *lir_eval_fmul(lir_context *context, lir_node *node)
{
    uint32_t size_class = lirp_eval_float_class(node);
    if (size_class == 0)
        return nullptr;
    return lirp_float_lanes(context, node, size_class, size_class, 2, lirp_fmul_lane, nullptr);
}

lir_node *lir_eval_fneg(lir_context *context, lir_node *node)
{
    uint32_t size_class = lirp_eval_float_class(node);
    if (size_class == 0)
        return nullptr;
    return lirp_float_lanes(context, node, size_class, size_class, 1, lirp_fneg_lane, nullptr);
}

lir_node *lir_eval_frcp(lir_context *context, lir_node *node)
{
    uint32_t size_class = lirp_eval_float_class(node);
    if (size_class == 0)
        return nullptr;
    // Only the 32-bit reciprocal depends on the GPU model, so the other sizes take the common lane
    // loop with no data.
    if (size_class != LIR_SIZE_CLASS_32)
        return lirp_float_lanes(context, node, size_class, size_class, 1, lirp_rcp_lane, nullptr);
    lir_node *a = lir_eval_operand_view(node, 0);
    if (a == nullptr)
        return nullptr;
    uint32_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++) {
        // A model per lane, as the GPU's own folding does; without one the
        // value would be another GPU's, so the node is left unevaluated.
        drovane_eval_context *model = lirp_eval_target_model(context);
        // Nothing leaks on this return: the model of each earlier lane was freed at the end of its
        // own iteration.
        if (model == nullptr)
            return nullptr;
        // The 4 is the byte size of a 32-bit lane; the 0 fills the second operand, which the rule
        // ignores.
        lanes[i] = static_cast<uint32_t>(lirp_rcp_lane(lirp_eval_view_lane(a, i, 4), 0, size_class, model));
        drovane_eval_context_free(model);
    }
    return lir_eval_store_lanes_32(&context->eval_node, node->type, lanes);
}

// Unlike lir_eval_frcp, one model serves all lanes of a 32-bit node. 64-bit lanes need no model,
// and every other size, 16-bit included, is left unevaluated.
lir_node *lir_eval_frsq(lir_context *context, lir_node *node)
{
    uint32_t size_class = lir_type_get_element_size(node->type);
    if (size_class == LIR_SIZE_CLASS_64)
        return lirp_float_lanes(context, node, size_class, size_class, 1, lirp_rsqrt_lane, nullptr);
    if (size_class != LIR_SIZE_CLASS_32)
        return nullptr;
    drovane_eval_context *model = lirp_eval_target_model(context);
    if (model == nullptr)
        return nullptr;
    lir_node *result = lirp_float_lanes(context, node, size_class, size_class, 1, lirp_rsqrt_lane, model);
    // The model is freed whether or not the lanes could be evaluated, since result may be null
    // here.
    drovane_eval_context_free(model);
    return result;
}

// Reads 16-bit lanes and stores 32-bit ones. Widening is exact, so no rounding mode is involved.
lir_node *lir_eval_fext_f16_f32(lir_context *context, lir_node *node)
{
    return lirp_float_lanes(context, node, LIR_SIZE_CLASS_16, LIR_SIZE_CLASS_32, 1, lirp_f16_to_f32_lane, nullptr);
}

lir_node *lir_eval_fext_f32_f64(lir_context *context, lir_node *node)
{
    return lirp_float_lanes(context, node, LIR_SIZE_CLASS_32, LIR_SIZE_CLASS_64, 1, lirp_f32_to_f64_lane, nullptr);
}

// Scales a vector by the reciprocal of one of its own lanes and sets that lane to one. With 32-bit
// lanes (2, 4, 6, 8), lane 3 and a reciprocal of 0.125, the result is (0.25, 0.5, 0.75, 1).
lir_node *lir_eval_project(lir_context *context, lir_node *node, uint32_t lane)
{
    // The bit patterns of 1.0 in half, single and double format, indexed by size class. Entry 0 is
    // a filler, because class 0 is refused below.
    static const uint64_t kOne[4] = {0, 0x3c00u, 0x3f800000u, 0x3ff0000000000000ull};
    uint32_t size_class = lirp_eval_float_class(node);
    // Lanes 1 to 3 can be the divisor; lane 0 and anything above 3 leave the node unevaluated.
    if (size_class == 0 || lane == 0 || lane > 3)
        return nullptr;
    lir_node *a = lir_eval_operand_view(node, 0);
    if (a == nullptr)
        return nullptr;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t divisor = lirp_eval_view_lane(a, lane, bytes);
    uint64_t reciprocal;
    if (size_class == LIR_SIZE_CLASS_32) {
        // Without the target's model the value would be another GPU's.
        drovane_eval_context *model = lirp_eval_target_model(context);
        if (model == nullptr)
            return nullptr;
        // The reciprocal is computed once and shared by all lanes, so the model can be freed at
        // once.
        reciprocal = lirp_rcp_lane(divisor, 0, size_class, model);
        drovane_eval_context_free(model);
    } else {
        reciprocal = lirp_rcp_lane(divisor, 0, size_class, nullptr);
    }
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    // Each lane is multiplied by the rounded reciprocal, not divided, so its last bits can differ
    // from a true quotient. The divisor's lane gets the constant because a value times its rounded
    // reciprocal need not be exactly one.
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = i == lane ? kOne[size_class]
                             : lirp_fmul_lane(lirp_eval_view_lane(a, i, bytes), reciprocal, size_class, nullptr);
    return lirp_eval_store(context, size_class, lanes);
}
