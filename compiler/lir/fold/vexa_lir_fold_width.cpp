// The folder's lane width conversions that only lay bits out anew: the
// widening into the high bits, the integer-to-boolean test, sign and zero
// extension, and the reinterpretation of the bytes. A width pair outside
// the operation's (widen_high and sext to a class that is not wider, zext
// to a narrower one) or a bitcast whose two sizes differ is a mistyped
// node: it stays unfolded, so no lane is read or copied past its size.

#include <string.h>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/fold/vexa_lir_foldp.h"

namespace {

uint64_t lirp_fold_widen_high_lane(uint64_t x, uint32_t from, uint32_t to)
{
    return x << (8 * (lir_size_class_bytes(to) - lir_size_class_bytes(from)));
}

uint64_t lirp_fold_int_to_bool_lane(uint64_t x, uint32_t, uint32_t)
{
    return x != 0 ? ~0ull : 0;
}

uint64_t lirp_fold_sext_lane(uint64_t x, uint32_t from, uint32_t)
{
    return static_cast<uint64_t>(lirp_eval_sign_extend(x, from));
}

uint64_t lirp_fold_zext_lane(uint64_t x, uint32_t, uint32_t)
{
    return x;
}

} // namespace

lir_node *lir_fold_widen_high(lir_context *context, lir_node *node)
{
    return lirp_fold_convert(context, node, LIRP_FOLD_WIDER, lirp_fold_widen_high_lane);
}

lir_node *lir_fold_int_to_bool(lir_context *context, lir_node *node)
{
    return lirp_fold_convert(context, node, LIRP_FOLD_EVERY_PAIR, lirp_fold_int_to_bool_lane);
}

lir_node *lir_fold_sext(lir_context *context, lir_node *node)
{
    return lirp_fold_convert(context, node, LIRP_FOLD_WIDER, lirp_fold_sext_lane);
}

lir_node *lir_fold_zext(lir_context *context, lir_node *node)
{
    return lirp_fold_convert(context, node, LIRP_FOLD_NOT_NARROWER, lirp_fold_zext_lane);
}

lir_node *lir_fold_bitcast(lir_context *context, lir_node *node)
{
    lir_use *edge = lir_node_get_operand_edge(node, 0);
    if (edge == nullptr || lirp_fold_lane_count(node) == 0)
        return node;
    // The node's size fits the buffer (the lane count says so); equal
    // sizes make the copy fit it too.
    const lir_node *source = lir_use_source(edge);
    uint32_t bytes = lir_type_get_size_bytes(source->type);
    if (bytes != lir_type_get_size_bytes(node->type))
        return node;
    uint8_t buffer[LIR_FOLD_MAX_LANES * 8];
    memset(buffer, 0, sizeof(buffer));
    memcpy(buffer, source->payload.lanes, bytes);
    return lir_build_const_from_bytes(context, node->block, node->type, buffer);
}
