// The folder's dispatcher: an operand that is not a constant or an opcode
// of 220 and above leaves the node; otherwise one jump on the opcode to its
// evaluator or to a fold of the dispatcher's own. Opcodes without a folder
// leave the node. The 8-bit forms of the reductions fold here.

#include "compiler/lir/fold/vexa_lir_foldp.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"

namespace {

// A missing edge counts as not constant, so every counted operand of a node that passes has a
// source to read. A node with no operands passes too, because the loop never runs, and the opcode
// switch then decides alone.
bool lirp_fold_all_constant(const lir_node *node)
{
    uint32_t count = lir_node_num_operands(node);
    for (uint32_t i = 0; i < count; i++) {
        lir_use *edge = lir_node_get_operand_edge(node, i);
        if (edge == nullptr || lir_use_source(edge)->opcode != CMPBE_OP_CONSTANT)
            return false;
    }
    return true;
}

// The reductions of 8-bit lanes; the bit-pattern flag is the condition
// code of equality (0) or inequality (any other).
lir_node *lirp_fold_reduce_8(lir_context *context, lir_node *node, bool bits, bool all)
{
    // The count comes from the result type. It is 0 when that type would not fit the fixed lane
    // array below, and the node is then left as it is.
    uint32_t n = lirp_fold_lane_count(node);
    if (n == 0)
        return node;
    uint32_t code = node->payload.imm.value;
    // Any nonzero flag becomes 1, so a flag of 6 tests inequality just as 1 does and cannot select
    // an ordering test.
    if (bits)
        code = code == 0 ? 0 : 1;
    // The answer starts at the value of a reduction that no lane decides: true for all, false for
    // any. The first lane that differs from it settles the result. With all and equality over {5,
    // 5} and {5, 6}, lane 0 holds, lane 1 fails, and the answer turns false.
    bool answer = all;
    for (uint32_t i = 0; i < n; i++) {
        bool holds = lirp_eval_int_test(lirp_fold_operand_lane(node, 0, i, 1), lirp_fold_operand_lane(node, 1, i, 1),
                                        LIR_SIZE_CLASS_8, code);
        if (holds != all) {
            answer = holds;
            break;
        }
    }
    // The single answer is repeated in every lane of the result, as 0xff or 0, so true is all ones
    // and not 1.
    uint64_t lanes[LIR_FOLD_MAX_LANES] = {};
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = answer ? 0xff : 0;
    return lirp_fold_build(context, node, LIR_SIZE_CLASS_8, lanes);
}

// Two independent flags describe the four opcodes that the dispatcher sends here.
// CMPBE_OP_ICMP_ANY is the one that sets neither, so an opcode newly routed here would be folded
// as an integer any until it is added to these tests.
lir_node *lirp_fold_reduction(lir_context *context, lir_node *node)
{
    bool bits = node->opcode == CMPBE_OP_BITCMP_ALL || node->opcode == CMPBE_OP_BITCMP_ANY;
    bool all = node->opcode == CMPBE_OP_BITCMP_ALL || node->opcode == CMPBE_OP_ICMP_ALL;
    // The width is taken from the result's element, not from the operands, so both operands are
    // compared at the result's lane width.
    switch (lir_type_get_element_size(node->type)) {
    case LIR_SIZE_CLASS_16: {
        lir_fold_lane_pred_16 pred = bits ? lir_fold_lane_eq_16 : lir_fold_lane_icmp_16;
        return all ? lir_fold_cmp_all_16(context, node, pred) : lir_fold_cmp_any_16(context, node, pred);
    }
    case LIR_SIZE_CLASS_8:
        return lirp_fold_reduce_8(context, node, bits, all);
    case LIR_SIZE_CLASS_32: {
        lir_fold_lane_pred_32 pred = bits ? lir_fold_lane_eq_32 : lir_fold_lane_icmp_32;
        return all ? lir_fold_cmp_all_32(context, node, pred) : lir_fold_cmp_any_32(context, node, pred);
    }
    // Every class other than 8, 16 and 32 bits lands here, not just the 64-bit one.
    default: {
        lir_fold_lane_pred_64 pred = bits ? lir_fold_lane_eq_64 : lir_fold_lane_icmp_64;
        return all ? lir_fold_cmp_all_64(context, node, pred) : lir_fold_cmp_any_64(context, node, pred);
    }
    }
}

} // namespace

// Getting the same node back means nothing was folded. Any other non-null result stands for the
// node's value, and it need not be a new constant: a swizzle that moves nothing returns its
// operand. Nothing is rewired here, so putting the result in the node's place is left to the
// caller.
lir_node *lir_fold_constant_node(lir_context *context, lir_node *node)
{
    // The opcode is tested first, so a node outside the range is turned away without a walk over
    // its operands.
    if (node->opcode >= 220u || !lirp_fold_all_constant(node))
        return node;
    switch (node->opcode) {
    case CMPBE_OP_ADD:
        return lir_fold_iadd(context, node);
    case CMPBE_OP_SUB:
        return lir_fold_isub(context, node);
    case CMPBE_OP_MUL:
        return lir_fold_imul(context, node);
    case CMPBE_OP_SDIV:
        return lir_fold_sdiv(context, node);
    case CMPBE_OP_UDIV:
        return lir_fold_udiv(context, node);
    case CMPBE_OP_FNEG:
        return lir_fold_fneg(context, node);
    case CMPBE_OP_FADD:
        return lir_fold_fadd(context, node);
    case CMPBE_OP_FMUL:
        return lir_fold_float_mul(context, node);
    // This fold can return null: its 32-bit form needs a model of the target GPU for each lane and
    // gives up when it gets none. A caller must tell null apart from an unchanged node.
    case CMPBE_OP_RCP:
        return lir_fold_frcp(context, node);
    case CMPBE_OP_EXP2:
        return lir_fold_sfu_unary(context, node, SFU_CODE_EXP2);
    case CMPBE_OP_LOG2:
        return lir_fold_sfu_unary(context, node, SFU_CODE_LOG2);
    case CMPBE_OP_POW:
        return lir_fold_float_pow(context, node);
    case CMPBE_OP_RSQRT:
        return lir_fold_float_rsqrt(context, node);
    case CMPBE_OP_SQRT:
        return lir_fold_sfu_unary(context, node, SFU_CODE_SQRT);
    case CMPBE_OP_FABS:
        return lir_fold_fabs(context, node);
    // The two maximum rules differ only on NaN: here the other operand wins over a NaN, while
    // CMPBE_OP_FMAX_NAN returns the NaN.
    case CMPBE_OP_FMAX:
        return lir_fold_fmax(context, node);
    case CMPBE_OP_FMAX_NAN:
        return lir_fold_fmax_nan(context, node);
    case CMPBE_OP_FMIN:
        return lir_fold_fmin(context, node);
    // The flag picks the lane test. False compares bit patterns for equality or inequality only;
    // true applies the full integer condition code.
    case CMPBE_OP_BITCMP:
        return lirp_fold_lane_compare(context, node, false);
    case CMPBE_OP_ICMP:
        return lirp_fold_lane_compare(context, node, true);
    // One function serves all three float comparisons. Without a reduction each lane gets its own
    // truth value; the other two kinds spread one answer over all lanes.
    case CMPBE_OP_FCMP:
        return lirp_fold_float_compare(context, node, LIRP_FOLD_REDUCE_NONE);
    case CMPBE_OP_FCMP_ALL:
        return lirp_fold_float_compare(context, node, LIRP_FOLD_REDUCE_ALL);
    case CMPBE_OP_FCMP_ANY:
        return lirp_fold_float_compare(context, node, LIRP_FOLD_REDUCE_ANY);
    case CMPBE_OP_BOOL_NARROW:
        return lirp_fold_bool_narrow(context, node);
    // Selection is per bit, with the mask in operand 2: set bits take operand 0, clear bits
    // operand 1. Mask 0xf0 over 0xab and 0xcd gives 0xad.
    case CMPBE_OP_SELECT:
        return lirp_fold_bit_select(context, node);
    // The result is zero whatever the constant is, so the operand's lanes are not read.
    case CMPBE_OP_TEX_162:
        return lir_fold_derivative_zero(context, node);
    case CMPBE_OP_FEXT:
        return lir_fold_float_widen(context, node);
    case CMPBE_OP_FTRUNC:
        return lir_fold_float_narrow(context, node);
    case CMPBE_OP_BOOL_TO_FLOAT:
        return lir_fold_bool_to_float(context, node);
    case CMPBE_OP_FLOAT_TO_BOOL:
        return lir_fold_float_to_bool(context, node);
    case CMPBE_OP_FLOAT_TO_SINT:
        return lir_fold_float_to_sint(context, node);
    case CMPBE_OP_FLOAT_TO_UINT:
        return lir_fold_float_to_uint(context, node);
    case CMPBE_OP_SINT_TO_FLOAT:
        return lir_fold_sint_to_float(context, node);
    case CMPBE_OP_UINT_TO_FLOAT:
        return lir_fold_uint_to_float(context, node);
    case CMPBE_OP_BITCMP_ALL:
    case CMPBE_OP_BITCMP_ANY:
    case CMPBE_OP_ICMP_ALL:
    case CMPBE_OP_ICMP_ANY:
        return lirp_fold_reduction(context, node);
    // Widening turns any nonzero lane into all ones, whereas CMPBE_OP_BOOL_TO_INT below turns it
    // into 1. The two cannot be swapped.
    case CMPBE_OP_BOOL_WIDEN:
        return lir_fold_bool_widen(context, node);
    case CMPBE_OP_BOOL_TO_INT:
        return lir_fold_bool_to_int(context, node);
    // Truncation keeps the low bits and the next case the high ones: 0x12345678 narrowed to 16
    // bits gives 0x5678 here and 0x1234 there.
    case CMPBE_OP_TRUNC:
        return lir_fold_itrunc(context, node);
    case CMPBE_OP_NARROW_HIGH:
        return lir_fold_narrow_high(context, node);
    // Out-of-range values stick at the limit of the narrower type. From 16 to 8 bits, 300 becomes
    // 127 in the signed form and 255 in the unsigned one.
    case CMPBE_OP_SNARROW_SAT:
        return lir_fold_sat_narrow_s(context, node);
    case CMPBE_OP_UNARROW_SAT:
        return lir_fold_sat_narrow_u(context, node);
    case CMPBE_OP_BITCAST:
        return lir_fold_bitcast(context, node);
    case CMPBE_OP_WIDEN_HIGH:
        return lir_fold_widen_high(context, node);
    case CMPBE_OP_INT_TO_BOOL:
        return lir_fold_int_to_bool(context, node);
    case CMPBE_OP_SEXT:
        return lir_fold_sext(context, node);
    case CMPBE_OP_ZEXT:
        return lir_fold_zext(context, node);
    // An index past the end wraps instead of blocking the fold. Index 7 gives lane 3 of a 4-lane
    // vector, but lane 0 of a 3-lane one, as 7 & 3 is 3 and 3 % 3 is 0.
    case CMPBE_OP_EXTRACT:
        return lir_fold_extract_dyn(context, node);
    case CMPBE_OP_SWIZZLE:
        return lir_fold_swizzle(context, node);
    // Each selector names an operand, not a lane: result lane i is lane i of the chosen operand.
    case CMPBE_OP_COMBINE:
        return lir_fold_combine(context, node);
    case CMPBE_OP_SCLAMP:
        return lir_fold_iclamp(context, node);
    case CMPBE_OP_SMAX:
        return lir_fold_smax(context, node);
    case CMPBE_OP_SMIN:
        return lir_fold_smin(context, node);
    case CMPBE_OP_UMAX:
        return lir_fold_umax(context, node);
    case CMPBE_OP_UMIN:
        return lir_fold_umin(context, node);
    case CMPBE_OP_ASHR:
        return lir_fold_ashr(context, node);
    case CMPBE_OP_CEIL:
        return lir_fold_float_ceil(context, node);
    case CMPBE_OP_CLS:
        return lir_fold_cls(context, node);
    case CMPBE_OP_CLZ:
        return lir_fold_clz(context, node);
    case CMPBE_OP_FLOOR:
        return lir_fold_float_floor(context, node);
    // Both opcodes share a folder, which reads the node's opcode again to choose between rounding
    // to nearest even and toward zero.
    case CMPBE_OP_LDEXP:
    case CMPBE_OP_LDEXP_RTZ:
        return lir_fold_float_ldexp(context, node);
    case CMPBE_OP_LSHR:
        return lir_fold_lshr(context, node);
    case CMPBE_OP_POPCOUNT:
        return lir_fold_popcount(context, node);
    // This case and the next differ only on ties: 2.5 rounds to 2 here and to 3 under
    // CMPBE_OP_ROUND.
    case CMPBE_OP_ROUND_EVEN:
        return lir_fold_float_round_even(context, node);
    case CMPBE_OP_ROUND:
        return lir_fold_float_round_away(context, node);
    case CMPBE_OP_SHL:
        return lir_fold_shl(context, node);
    case CMPBE_OP_ROUND_ZERO:
        return lir_fold_float_trunc(context, node);
    case CMPBE_OP_DOT:
        return lir_fold_float_dot(context, node);
    case CMPBE_OP_AND:
        return lir_fold_bitwise_and(context, node);
    case CMPBE_OP_ANDNOT:
        return lir_fold_bitwise_andnot(context, node);
    case CMPBE_OP_NAND:
        return lir_fold_bitwise_nand(context, node);
    case CMPBE_OP_NOR:
        return lir_fold_bitwise_nor(context, node);
    case CMPBE_OP_OR:
        return lir_fold_bitwise_or(context, node);
    case CMPBE_OP_ORNOT:
        return lir_fold_bitwise_ornot(context, node);
    case CMPBE_OP_XNOR:
        return lir_fold_bitwise_xnor(context, node);
    case CMPBE_OP_XOR:
        return lir_fold_bitwise_xor(context, node);
    case CMPBE_OP_FSAT:
        return lir_fold_float_saturate(context, node);
    case CMPBE_OP_FSAT_POS:
        return lir_fold_float_max_zero(context, node);
    case CMPBE_OP_FSAT_SIGNED:
        return lir_fold_float_clamp_signed(context, node);
    // An unlisted opcode keeps its node even when all its operands are constant.
    default:
        return node;
    }
}
