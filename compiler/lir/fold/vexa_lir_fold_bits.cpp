// The folder's integer selections (signed and unsigned minimum and
// maximum, the signed clamp), shifts and bit counts, at 8-, 16-, 32- and
// 64-bit lanes (classes above 64 bits as 64-bit lanes).

#include "compiler/lir/fold/vexa_lir_foldp.h"

namespace {

enum lirp_fold_minmax_form { LIRP_FOLD_SMAX, LIRP_FOLD_SMIN, LIRP_FOLD_UMAX, LIRP_FOLD_UMIN };

// Operand 1 of exactly one lane bounds every lane of operand 0; any other
// operand 1 is taken lane by lane.
lir_node *lirp_fold_minmax(lir_context *context, lir_node *node, lirp_fold_minmax_form form)
{
    uint32_t n = lirp_fold_lane_count(node);
    if (n == 0)
        return node;
    lir_use *bound = lir_node_get_operand_edge(node, 1);
    bool broadcast = bound != nullptr && lir_type_get_vector_width(lir_use_source(bound)->type) == 1;
    uint32_t size_class = lirp_fold_int_class(node);
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++) {
        uint64_t a = lirp_fold_operand_lane(node, 0, i, bytes);
        uint64_t b = lirp_fold_operand_lane(node, 1, broadcast ? 0 : i, bytes);
        int64_t sa = lirp_eval_sign_extend(a, size_class), sb = lirp_eval_sign_extend(b, size_class);
        switch (form) {
        case LIRP_FOLD_SMAX:
            lanes[i] = sb > sa ? b : a;
            break;
        case LIRP_FOLD_SMIN:
            lanes[i] = sb < sa ? b : a;
            break;
        case LIRP_FOLD_UMAX:
            lanes[i] = b > a ? b : a;
            break;
        case LIRP_FOLD_UMIN:
            lanes[i] = b < a ? b : a;
            break;
        }
    }
    return lirp_fold_build(context, node, size_class, lanes);
}

uint64_t lirp_fold_lane_mask(uint32_t size_class)
{
    uint32_t bits = 8 * lir_size_class_bytes(size_class);
    return bits == 64 ? ~0ull : (1ull << bits) - 1;
}

// The GPU takes a shift count modulo the lane width.
uint32_t lirp_fold_shift_count(uint64_t b, uint32_t size_class)
{
    return static_cast<uint32_t>(b & (8 * lir_size_class_bytes(size_class) - 1));
}

uint64_t lirp_fold_ashr_lane(uint64_t a, uint64_t b, uint32_t size_class)
{
    return static_cast<uint64_t>(lirp_eval_sign_extend(a, size_class) >> lirp_fold_shift_count(b, size_class));
}

uint64_t lirp_fold_lshr_lane(uint64_t a, uint64_t b, uint32_t size_class)
{
    return a >> lirp_fold_shift_count(b, size_class);
}

uint64_t lirp_fold_shl_lane(uint64_t a, uint64_t b, uint32_t size_class)
{
    return a << lirp_fold_shift_count(b, size_class);
}

// Leading zeros of a lane value within the lane width; 0 gives the width.
uint64_t lirp_fold_leading_zeros(uint64_t a, uint32_t size_class)
{
    uint32_t bits = 8 * lir_size_class_bytes(size_class);
    if (a == 0)
        return bits;
    return static_cast<uint64_t>(__builtin_clzll(a)) - (64 - bits);
}

uint64_t lirp_fold_clz_lane(uint64_t a, uint64_t, uint32_t size_class)
{
    return lirp_fold_leading_zeros(a, size_class);
}

// The bits equal to the sign bit, the sign bit included, are the leading
// zeros once a negative lane is inverted.
uint64_t lirp_fold_cls_lane(uint64_t a, uint64_t, uint32_t size_class)
{
    uint64_t mask = lirp_fold_lane_mask(size_class);
    uint64_t sign = a >> (8 * lir_size_class_bytes(size_class) - 1) & 1;
    return lirp_fold_leading_zeros(sign != 0 ? ~a & mask : a, size_class);
}

uint64_t lirp_fold_popcount_lane(uint64_t a, uint64_t, uint32_t)
{
    return static_cast<uint64_t>(__builtin_popcountll(a));
}

} // namespace

lir_node *lir_fold_smax(lir_context *context, lir_node *node)
{
    return lirp_fold_minmax(context, node, LIRP_FOLD_SMAX);
}

lir_node *lir_fold_smin(lir_context *context, lir_node *node)
{
    return lirp_fold_minmax(context, node, LIRP_FOLD_SMIN);
}

lir_node *lir_fold_umax(lir_context *context, lir_node *node)
{
    return lirp_fold_minmax(context, node, LIRP_FOLD_UMAX);
}

lir_node *lir_fold_umin(lir_context *context, lir_node *node)
{
    return lirp_fold_minmax(context, node, LIRP_FOLD_UMIN);
}

lir_node *lir_fold_iclamp(lir_context *context, lir_node *node)
{
    uint32_t n = lirp_fold_lane_count(node);
    if (n == 0)
        return node;
    // 8-bit lanes clamp by the same rule on 8-bit lanes.
    uint32_t size_class = lirp_fold_int_class(node);
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++) {
        uint64_t x = lirp_fold_operand_lane(node, 0, i, bytes);
        uint64_t lo = lirp_fold_operand_lane(node, 1, i, bytes);
        uint64_t hi = lirp_fold_operand_lane(node, 2, i, bytes);
        int64_t sx = lirp_eval_sign_extend(x, size_class), slo = lirp_eval_sign_extend(lo, size_class);
        int64_t shi = lirp_eval_sign_extend(hi, size_class);
        // lo is tested first: when lo is above hi, an x above lo gives hi
        // and any other x gives lo.
        lanes[i] = sx > slo ? (shi < sx ? hi : x) : lo;
    }
    return lirp_fold_build(context, node, size_class, lanes);
}

lir_node *lir_fold_ashr(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_ashr_lane);
}

lir_node *lir_fold_lshr(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_lshr_lane);
}

lir_node *lir_fold_shl(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_shl_lane);
}

lir_node *lir_fold_cls(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_cls_lane);
}

lir_node *lir_fold_clz(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_clz_lane);
}

lir_node *lir_fold_popcount(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_popcount_lane);
}
