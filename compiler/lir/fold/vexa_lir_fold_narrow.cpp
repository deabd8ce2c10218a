// The folder's boolean widening, boolean-to-integer and integer narrowing
// evaluators: operand 0's lanes at its own width, the result at the node's.
// A width pair the operation does not define (a narrowing that does not
// narrow, a widening that does not widen, a class above 64 bits) would
// read the source at a width other than its own, so the node stays.

#include "compiler/lir/fold/vexa_lir_foldp.h"

namespace {

uint64_t lirp_fold_width_max(uint32_t size_class)
{
    uint32_t bits = 8 * lir_size_class_bytes(size_class);
    return bits == 64 ? ~0ull : (1ull << bits) - 1;
}

uint64_t lirp_fold_bool_widen_lane(uint64_t x, uint32_t, uint32_t)
{
    return x != 0 ? ~0ull : 0;
}

uint64_t lirp_fold_bool_to_int_lane(uint64_t x, uint32_t, uint32_t)
{
    return x != 0 ? 1 : 0;
}

uint64_t lirp_fold_itrunc_lane(uint64_t x, uint32_t, uint32_t)
{
    return x;
}

uint64_t lirp_fold_narrow_high_lane(uint64_t x, uint32_t from, uint32_t to)
{
    return x >> (8 * (lir_size_class_bytes(from) - lir_size_class_bytes(to)));
}

uint64_t lirp_fold_sat_narrow_s_lane(uint64_t x, uint32_t from, uint32_t to)
{
    int64_t sx = lirp_eval_sign_extend(x, from);
    int64_t high = static_cast<int64_t>(lirp_fold_width_max(to) >> 1), low = -high - 1;
    return static_cast<uint64_t>(sx > high ? high : sx < low ? low : sx);
}

uint64_t lirp_fold_sat_narrow_u_lane(uint64_t x, uint32_t, uint32_t to)
{
    uint64_t to_max = lirp_fold_width_max(to);
    return x > to_max ? to_max : x;
}

} // namespace

lir_node *lir_fold_bool_widen(lir_context *context, lir_node *node)
{
    return lirp_fold_convert(context, node, LIRP_FOLD_WIDER, lirp_fold_bool_widen_lane);
}

lir_node *lir_fold_bool_to_int(lir_context *context, lir_node *node)
{
    return lirp_fold_convert(context, node, LIRP_FOLD_EVERY_PAIR, lirp_fold_bool_to_int_lane);
}

lir_node *lir_fold_itrunc(lir_context *context, lir_node *node)
{
    return lirp_fold_convert(context, node, LIRP_FOLD_NARROWER, lirp_fold_itrunc_lane);
}

lir_node *lir_fold_narrow_high(lir_context *context, lir_node *node)
{
    return lirp_fold_convert(context, node, LIRP_FOLD_NARROWER, lirp_fold_narrow_high_lane);
}

lir_node *lir_fold_sat_narrow_s(lir_context *context, lir_node *node)
{
    return lirp_fold_convert(context, node, LIRP_FOLD_NARROWER, lirp_fold_sat_narrow_s_lane);
}

lir_node *lir_fold_sat_narrow_u(lir_context *context, lir_node *node)
{
    return lirp_fold_convert(context, node, LIRP_FOLD_NARROWER, lirp_fold_sat_narrow_u_lane);
}
