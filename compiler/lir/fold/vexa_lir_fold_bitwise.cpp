// Lane evaluators of the two-operand bitwise operations: raw lane bits, so
// integer, boolean and float lanes alike. A complement stays within the
// lane width, the result being cut to it when built.

#include "compiler/lir/fold/vexa_lir_foldp.h"

namespace {

// The size class parameter is unnamed because the rule is the same at every width. It stays in the
// signature because lirp_fold_binary takes these evaluators and the shifts, which do need it,
// through one function type.
uint64_t lirp_fold_and_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a & b;
}

uint64_t lirp_fold_andnot_lane(uint64_t a, uint64_t b, uint32_t)
{
    // Only b is complemented, so operand order matters: a = 0xc and b = 0xa give 0x4, while
    // swapped they give 0x2.
    return a & ~b;
}

uint64_t lirp_fold_nand_lane(uint64_t a, uint64_t b, uint32_t)
{
    // The complement acts on all 64 bits. For 8-bit lanes 0xf0 and 0x3c it yields
    // 0xffffffffffffffcf, of which the lane is the low byte 0xcf.
    return ~(a & b);
}

uint64_t lirp_fold_nor_lane(uint64_t a, uint64_t b, uint32_t)
{
    return ~(a | b);
}

uint64_t lirp_fold_or_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a | b;
}

uint64_t lirp_fold_ornot_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a | ~b;
}

uint64_t lirp_fold_xnor_lane(uint64_t a, uint64_t b, uint32_t)
{
    // Equal bits give 1, so two identical lanes give all ones.
    return ~(a ^ b);
}

uint64_t lirp_fold_xor_lane(uint64_t a, uint64_t b, uint32_t)
{
    return a ^ b;
}

} // namespace

lir_node *lir_fold_bitwise_and(lir_context *context, lir_node *node)
{
    // No bit depends on its neighbours, so a wide value handled as several 64-bit lanes gives the
    // same bits as one handled whole.
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_and_lane);
}

lir_node *lir_fold_bitwise_andnot(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_andnot_lane);
}

lir_node *lir_fold_bitwise_nand(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_nand_lane);
}

lir_node *lir_fold_bitwise_nor(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_nor_lane);
}

lir_node *lir_fold_bitwise_or(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_or_lane);
}

lir_node *lir_fold_bitwise_ornot(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_ornot_lane);
}

lir_node *lir_fold_bitwise_xnor(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_xnor_lane);
}

lir_node *lir_fold_bitwise_xor(lir_context *context, lir_node *node)
{
    return lirp_fold_binary(context, node, lirp_fold_int_class(node), lirp_fold_xor_lane);
}
