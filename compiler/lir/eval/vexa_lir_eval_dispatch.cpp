// The LIR evaluator's operation dispatcher: the handler of a node's
// operation by its lane size, or the dispatcher's own lane rule. Codes
// without a handler here are not evaluable; the driver then supplies
// constants, phis, undefs and return values itself and asks its caller for
// the rest.

#include "compiler/lir/eval/vexa_lir_evalp.h"
#include "compiler/lir/sfu/vexa_lir_sfu.h"

namespace {

// The integer minimum and maximum of the dispatcher: operand 1 of one lane
// bounds every lane of operand 0.
enum lirp_minmax { LIRP_SMAX, LIRP_SMIN, LIRP_UMAX, LIRP_UMIN };

// Computes one lane at a time and stores the winning operand's word as it was read; only the
// comparison differs between the forms. For 8-bit lanes 0xff and 0x01, LIRP_SMAX compares -1 with
// 1 and stores 0x01, while LIRP_UMAX compares 255 with 1 and stores 0xff. An operand without a
// view makes the node not evaluated.
lir_node *lirp_int_minmax(lir_context *context, lir_node *node, lirp_minmax form)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    lir_node *b = lir_eval_operand_view(node, 1);
    if (a == nullptr || b == nullptr)
        return nullptr;
    uint32_t size_class = lirp_eval_lane_class(lir_type_get_element_size(node->type));
    uint32_t bytes = lir_size_class_bytes(size_class);
    // The width comes from operand 1's own type, not from the node's. A one-lane bound holds
    // nothing behind lane 0, so lane 0 is reread for every i.
    bool scalar_bound = lir_type_get_vector_width(b->type) == 1;
    // lirp_eval_store gets no lane count, so the lanes from n upward must hold a defined value;
    // the initializer makes them zero.
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++) {
        uint64_t x = lirp_eval_view_lane(a, i, bytes);
        uint64_t y = lirp_eval_view_lane(b, scalar_bound ? 0 : i, bytes);
        // Sign extension at the lane's width gives the top bit its weight: an 8-bit 0x80 compares
        // as -128 and not as 128. The unsigned forms ignore both values and compare x and y.
        int64_t sx = lirp_eval_sign_extend(x, size_class), sy = lirp_eval_sign_extend(y, size_class);
        switch (form) {
        case LIRP_SMAX:
            lanes[i] = sx < sy ? y : x;
            break;
        case LIRP_SMIN:
            lanes[i] = sy < sx ? y : x;
            break;
        case LIRP_UMAX:
            lanes[i] = x < y ? y : x;
            break;
        // This is LIRP_UMIN. Ties need no care in any form, since equal integers have equal bit
        // patterns.
        default:
            lanes[i] = x < y ? x : y;
            break;
        }
    }
    return lirp_eval_store(context, size_class, lanes);
}

// The high-half moves between lane sizes: widen_high puts the operand lane
// in the top of a wider lane, narrow_high takes the top of a narrower one,
// sat_narrow_u clamps the unsigned lane to the narrower maximum. Any other
// pairing (equal sizes, the wrong direction, above 64 bits) is a mistyped
// node and is not evaluated.
enum lirp_high_move { LIRP_WIDEN_HIGH, LIRP_NARROW_HIGH, LIRP_SAT_NARROW_U };

// Takes the result's lane size from the node and the source's from operand 0, refuses pairings
// that do not fit the move, then shifts or clamps each lane as an unsigned word. The result is
// stored at the node's lane size.
lir_node *lirp_high_move_lanes(lir_context *context, lir_node *node, lirp_high_move move)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    if (a == nullptr)
        return nullptr;
    uint32_t to = lir_type_get_element_size(node->type);
    uint32_t from = lir_type_get_element_size(a->type);
    // The sizes are compared as raw classes, not passed through lirp_eval_lane_class as in
    // lirp_int_minmax, so an oversized type is refused here instead of being mapped to some lane
    // size.
    if (to > LIR_SIZE_CLASS_64 || from > LIR_SIZE_CLASS_64)
        return nullptr;
    // The strict order also keeps the shift counts below valid. Both subtractions are unsigned, so
    // a wrong direction would wrap to a huge count; with this test the count lies between 8 and
    // 56.
    if (move == LIRP_WIDEN_HIGH ? to <= from : to >= from)
        return nullptr;
    uint32_t from_bytes = lir_size_class_bytes(from);
    uint32_t to_bits = 8 * lir_size_class_bytes(to), from_bits = 8 * from_bytes;
    // A shift by 64 is undefined in C++, so the 64-bit maximum is written out. For an 8-bit result
    // the other arm gives 0x100 - 1 = 0xff.
    uint64_t to_max = to_bits == 64 ? ~0ull : (1ull << to_bits) - 1;
    uint64_t lanes[LIR_EVAL_MAX_VIEWS] = {};
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++) {
        uint64_t x = lirp_eval_view_lane(a, i, from_bytes);
        switch (move) {
        case LIRP_WIDEN_HIGH:
            // From 8 to 16 bits the count is 8, so 0xab becomes 0xab00 and the low half is zero.
            lanes[i] = x << (to_bits - from_bits);
            break;
        case LIRP_NARROW_HIGH:
            // From 32 to 16 bits the count is 16, so 0x12345678 becomes 0x1234; the low half is
            // dropped without rounding.
            lanes[i] = x >> (from_bits - to_bits);
            break;
        default:
            // From 16 to 8 bits, 0x0123 exceeds 0xff and becomes 0xff, while 0x0042 stays 0x42.
            // The comparison is unsigned, so 0xffff also gives 0xff.
            lanes[i] = x > to_max ? to_max : x;
            break;
        }
    }
    return lirp_eval_store(context, to, lanes);
}

// The projections compute float lanes; the others count as evaluated with
// no value written, as the operation table promises.
lir_node *lirp_project(lir_context *context, lir_node *node)
{
    if (lir_type_get_element_size(node->type) > LIR_SIZE_CLASS_64)
        return nullptr;
    // The component index is 1 for CMPBE_OP_PROJECT_Y and grows with the distance between the
    // opcodes, so the Y, Z and W opcodes have to stay consecutive and in that order.
    lir_node *result = lir_eval_project(context, node, node->opcode - CMPBE_OP_PROJECT_Y + 1);
    // The node stands in as a non-null result. lir_eval_node only tests the pointer, so this is
    // enough to report the projection as evaluated.
    return result != nullptr ? result : node;
}

// The fixed-range clamps at the lane sizes without a handler of their own.
lir_node *lirp_clamp(lir_context *context, lir_node *node, uint32_t size_class, uint32_t handled_class,
                     lir_node *(*handler)(lir_context *, lir_node *), lir_eval_clamp clamp)
{
    // Both paths end in the same lane clamp, because the handlers passed in call
    // lir_eval_fclamp_lanes with a fixed size and clamp. A caller must therefore pass a handler, a
    // handled_class and a clamp that agree, or the rule would change with the lane size. 8-bit
    // lanes are refused by lir_eval_fclamp_lanes.
    if (size_class == handled_class)
        return handler(context, node);
    return lir_eval_fclamp_lanes(context, node, size_class, clamp);
}

// Returns what the chosen handler returns. Null means not evaluated, whether the opcode has no
// case or the handler refused the node's types or operands, and the caller cannot tell these
// apart.
lir_node *lirp_dispatch(lir_context *context, lir_node *node)
{
    // This is the raw class of the node's element type and may lie outside the 8- to 64-bit range.
    // Cases that switch on it need an answer for other values, as CMPBE_OP_SELECT has in its
    // default.
    uint32_t size_class = lir_type_get_element_size(node->type);
    switch (node->opcode) {
    case CMPBE_OP_ADD:
        return lir_eval_iadd(context, node);
    case CMPBE_OP_SUB:
        return lir_eval_isub(context, node);
    case CMPBE_OP_MUL:
        return lir_eval_imul(context, node);
    case CMPBE_OP_SDIV:
        // 8- and 64-bit lanes divide here by the same rule.
        if (size_class == LIR_SIZE_CLASS_16)
            return lir_eval_sdiv_16(context, node);
        if (size_class == LIR_SIZE_CLASS_32)
            return lir_eval_sdiv_32(context, node);
        return lirp_eval_int_binary(context, node, size_class, lirp_eval_sdiv_lane);
    // Unlike the signed divide, every lane size takes the shared loop, with the division itself
    // passed in as the lane rule.
    case CMPBE_OP_UDIV:
        return lirp_eval_int_binary(context, node, size_class, lirp_eval_udiv_lane);
    case CMPBE_OP_FADD:
        return lir_eval_fadd(context, node);
    case CMPBE_OP_FMUL:
        return lir_eval_fmul(context, node);
    case CMPBE_OP_FNEG:
        return lir_eval_fneg(context, node);
    case CMPBE_OP_RCP:
        return lir_eval_frcp(context, node);
    case CMPBE_OP_RSQRT:
        return lir_eval_frsq(context, node);
    case CMPBE_OP_FEXT: {
        // By the operand's format: binary16 widens to binary32 here (its
        // other widenings are the float conversions'), anything else is
        // read as binary32.
        lir_use *edge = lir_node_get_operand_edge(node, 0);
        // The operand's type is reached through the edge, so the edge has to be tested before
        // lir_use_source is applied to it.
        if (edge == nullptr)
            return nullptr;
        // The result type alone cannot decide: a 64-bit result may come from a binary16 or a
        // binary32 operand, and the two need different decoding.
        if (lir_type_get_element_size(lir_use_source(edge)->type) != LIR_SIZE_CLASS_16)
            return lir_eval_fext_f32_f64(context, node);
        if (size_class == LIR_SIZE_CLASS_32)
            return lir_eval_fext_f16_f32(context, node);
        return lir_eval_fext_f16_f64(context, node);
    }
    case CMPBE_OP_FTRUNC: {
        // A binary32 operand narrows to binary16 whatever the result says;
        // anything else narrows from binary64 by the result's lane size.
        lir_use *edge = lir_node_get_operand_edge(node, 0);
        if (edge == nullptr)
            return nullptr;
        // The operand has to be looked at first, because a 16-bit result may come from binary32 or
        // from binary64. Testing size_class first would send both to the same handler.
        if (lir_type_get_element_size(lir_use_source(edge)->type) == LIR_SIZE_CLASS_32)
            return lir_eval_fnarrow_f32_f16(context, node);
        if (size_class == LIR_SIZE_CLASS_16)
            return lir_eval_fnarrow_f64_f16(context, node);
        return lir_eval_fnarrow_f64_f32(context, node);
    }
    case CMPBE_OP_FLOAT_TO_BOOL:
        return lir_eval_float_to_bool(context, node);
    case CMPBE_OP_FLOAT_TO_SINT:
        return lir_eval_ftosi(context, node);
    case CMPBE_OP_FLOAT_TO_UINT:
        return lir_eval_ftoui(context, node);
    case CMPBE_OP_SINT_TO_FLOAT:
        return lir_eval_sitofp(context, node);
    case CMPBE_OP_UINT_TO_FLOAT:
        return lir_eval_uitofp(context, node);
    case CMPBE_OP_FABS:
        return lir_eval_fabs(context, node);
    case CMPBE_OP_FMAX:
        return lir_eval_fmax(context, node);
    case CMPBE_OP_FMAX_NAN:
        return lir_eval_fmax_nan(context, node);
    case CMPBE_OP_FMIN:
        return lir_eval_fmin(context, node);
    case CMPBE_OP_CEIL:
        return lir_eval_ceil(context, node);
    // Both opcodes share one handler. Its lane rule reads node->opcode again and rounds toward
    // zero for CMPBE_OP_LDEXP_RTZ and to nearest even for the other.
    case CMPBE_OP_LDEXP:
    case CMPBE_OP_LDEXP_RTZ:
        return lir_eval_ldexp(context, node);
    // The code argument picks the function. The handler accepts just the three codes passed here
    // and in the next two cases, and only for 32-bit lanes.
    case CMPBE_OP_EXP2:
        return lir_eval_sfu_unary(context, node, SFU_CODE_EXP2);
    case CMPBE_OP_LOG2:
        return lir_eval_sfu_unary(context, node, SFU_CODE_LOG2);
    case CMPBE_OP_SQRT:
        return lir_eval_sfu_unary(context, node, SFU_CODE_SQRT);
    // Takes two operands and runs the special-function model twice per lane, so it cannot go
    // through the unary handler.
    case CMPBE_OP_POW:
        return lir_eval_sfu_binary(context, node);
    case CMPBE_OP_SELECT:
        switch (size_class) {
        case LIR_SIZE_CLASS_8:
            return lir_eval_bitselect_8(context, node);
        case LIR_SIZE_CLASS_16:
            return lir_eval_bitselect_16(context, node);
        case LIR_SIZE_CLASS_32:
            return lir_eval_bitselect_32(context, node);
        case LIR_SIZE_CLASS_64:
            return lir_eval_bitselect_64(context, node);
        default:
            return nullptr;
        }
    case CMPBE_OP_BITCAST:
        return lir_eval_bitcast(context, node);
    case CMPBE_OP_BOOL_WIDEN:
        return lir_eval_bool_widen(context, node);
    case CMPBE_OP_BOOL_TO_FLOAT:
        return lir_eval_bool_to_float(context, node);
    // In the shared reduction the last argument separates the two opcodes: true for all lanes,
    // false for any lane.
    case CMPBE_OP_BITCMP_ALL:
        // 8-, 16- and 32-bit lanes reduce here by the same rule.
        if (size_class == LIR_SIZE_CLASS_64)
            return lir_eval_cmp_all_64(context, node, lir_eval_lane_eq_64);
        return lirp_eval_bit_reduction(context, node, size_class, true);
    case CMPBE_OP_BITCMP_ANY:
        // 8-, 16- and 64-bit lanes reduce here by the same rule.
        if (size_class == LIR_SIZE_CLASS_32)
            return lir_eval_cmp_any_32(context, node, lir_eval_lane_eq_32);
        return lirp_eval_bit_reduction(context, node, size_class, false);
    case CMPBE_OP_TEX_162:
        return lir_eval_zero(context, node);
    case CMPBE_OP_BOOL_TO_INT:
        return lir_eval_bool_to_int(context, node);
    case CMPBE_OP_INT_TO_BOOL:
        return lir_eval_int_to_bool(context, node);
    case CMPBE_OP_BOOL_NARROW:
        return lir_eval_bool_narrow(context, node);
    case CMPBE_OP_TRUNC:
        return lir_eval_itrunc(context, node);
    case CMPBE_OP_SNARROW_SAT:
        return lir_eval_sat_narrow_s(context, node);
    case CMPBE_OP_SEXT:
        return lir_eval_sext(context, node);
    case CMPBE_OP_ZEXT:
        return lir_eval_zext(context, node);
    case CMPBE_OP_SWIZZLE:
        return lir_eval_swizzle(context, node);
    case CMPBE_OP_COMBINE:
        return lir_eval_combine(context, node);
    case CMPBE_OP_ASHR:
        return lir_eval_ashr(context, node);
    case CMPBE_OP_CLS:
        return lir_eval_cls(context, node);
    case CMPBE_OP_SMAX:
        return lirp_int_minmax(context, node, LIRP_SMAX);
    case CMPBE_OP_SMIN:
        return lirp_int_minmax(context, node, LIRP_SMIN);
    case CMPBE_OP_UMAX:
        return lirp_int_minmax(context, node, LIRP_UMAX);
    case CMPBE_OP_UMIN:
        return lirp_int_minmax(context, node, LIRP_UMIN);
    case CMPBE_OP_SCLAMP:
        return lir_eval_iclamp(context, node);
    case CMPBE_OP_WIDEN_HIGH:
        return lirp_high_move_lanes(context, node, LIRP_WIDEN_HIGH);
    case CMPBE_OP_NARROW_HIGH:
        return lirp_high_move_lanes(context, node, LIRP_NARROW_HIGH);
    case CMPBE_OP_UNARROW_SAT:
        return lirp_high_move_lanes(context, node, LIRP_SAT_NARROW_U);
    case CMPBE_OP_AND:
        return lir_eval_and(context, node);
    case CMPBE_OP_ANDNOT:
        return lir_eval_andnot(context, node);
    case CMPBE_OP_NAND:
        return lir_eval_nand(context, node);
    case CMPBE_OP_NOR:
        return lir_eval_nor(context, node);
    case CMPBE_OP_OR:
        return lir_eval_or(context, node);
    case CMPBE_OP_ORNOT:
        return lir_eval_ornot(context, node);
    case CMPBE_OP_XNOR:
        return lir_eval_xnor(context, node);
    case CMPBE_OP_XOR:
        return lir_eval_xor(context, node);
    case CMPBE_OP_LSHR:
        return lir_eval_lshr(context, node);
    case CMPBE_OP_SHL:
        return lir_eval_shl(context, node);
    case CMPBE_OP_CLZ:
        return lir_eval_clz(context, node);
    case CMPBE_OP_POPCOUNT:
        return lir_eval_popcount(context, node);
    case CMPBE_OP_EXTRACT:
        return lir_eval_extract_dyn(context, node);
    case CMPBE_OP_FLOOR:
        return lir_eval_floor(context, node);
    case CMPBE_OP_ROUND_ZERO:
        return lir_eval_trunc(context, node);
    case CMPBE_OP_ROUND_EVEN:
        return lir_eval_round_even(context, node);
    case CMPBE_OP_ROUND:
        return lir_eval_round_away(context, node);
    case CMPBE_OP_DOT:
        return lir_eval_fdot(context, node);
    // For 32-bit lanes this goes to the shared clamp with LIR_EVAL_CLAMP_UNIT, where 2.0
    // (0x40000000) becomes 1.0 (0x3f800000).
    case CMPBE_OP_FSAT:
        return lirp_clamp(context, node, size_class, LIR_SIZE_CLASS_16, lir_eval_fsat_f16, LIR_EVAL_CLAMP_UNIT);
    // Here the size with its own handler is 32 bits, not 16 as for the other two clamps. There is
    // no upper bound: -2.0 becomes +0 and 1000.0 stays.
    case CMPBE_OP_FSAT_POS:
        return lirp_clamp(context, node, size_class, LIR_SIZE_CLASS_32, lir_eval_fclamp_pos_f32,
                          LIR_EVAL_CLAMP_POSITIVE);
    case CMPBE_OP_FSAT_SIGNED:
        return lirp_clamp(context, node, size_class, LIR_SIZE_CLASS_16, lir_eval_fsat_signed_f16,
                          LIR_EVAL_CLAMP_SIGNED);
    case CMPBE_OP_BITCMP:
        return lir_eval_cmp_bits(context, node);
    case CMPBE_OP_FCMP:
        return lir_eval_fcmp(context, node);
    case CMPBE_OP_FCMP_ALL:
        return lir_eval_fcmp_all(context, node);
    case CMPBE_OP_FCMP_ANY:
        return lir_eval_fcmp_any(context, node);
    case CMPBE_OP_ICMP:
        return lir_eval_icmp(context, node);
    case CMPBE_OP_ICMP_ALL:
        return lir_eval_icmp_all(context, node);
    case CMPBE_OP_ICMP_ANY:
        return lir_eval_icmp_any(context, node);
    case CMPBE_OP_PROJECT_Y:
    case CMPBE_OP_PROJECT_Z:
    case CMPBE_OP_PROJECT_W:
        return lirp_project(context, node);
    default:
        return nullptr;
    }
}

} // namespace

// Evaluates one node and reports only whether that succeeded. The value itself is written by the
// handler's store call, so the pointer returned by lirp_dispatch is dropped after the null test.
bool lir_eval_node(lir_context *context, lir_node *node)
{
    // The store calls receive the context but not the node, and the special-function path passes
    // the address of this very field, so it has to be set before the dispatch.
    context->eval_node = node;
    // The bound is tested first, so a node with an opcode of 220 or more is reported not evaluated
    // without reaching the switch.
    bool evaluated = node->opcode < 220u && lirp_dispatch(context, node) != nullptr;
    // Cleared on success and failure alike, so no node stays published after the call. A nested
    // call on the same context would clear the field under the outer one, so handlers must not
    // evaluate other nodes through this function.
    context->eval_node = nullptr;
    return evaluated;
}
