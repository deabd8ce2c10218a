// The LIR evaluator's operation dispatcher: the handler of a node's
// operation by its lane size, or the dispatcher's own lane rule. Codes
// without a handler here are not evaluable; the driver then supplies
// constants, phis, undefs and return values itself and asks its caller for
// the rest.

#include "compiler/lir/eval/vexa_lir_evalp.h"
#include "compiler/lir/vexa_lir_sfu.h"

namespace {

lir_node *lirp_dispatch(lir_context *context, lir_node *node)
{
    uint32_t size_class = lir_type_get_element_size(node->type);
    switch (node->opcode) {
    case CMPBE_OP_ADD:
        return lir_eval_add(context, node);
    case CMPBE_OP_SUB:
        return lir_eval_sub(context, node);
    case CMPBE_OP_MUL:
        return lir_eval_mul(context, node);
    case CMPBE_OP_SDIV:
        // 8- and 64-bit lanes divide here by the same rule.
        if (size_class == LIR_SIZE_CLASS_16)
            return lir_eval_sdiv16(context, node);
        if (size_class == LIR_SIZE_CLASS_32)
            return lir_eval_sdiv32(context, node);
        return lirp_eval_int_binary(context, node, size_class, lirp_eval_sdiv_lane);
    case CMPBE_OP_UDIV:
        return lirp_eval_int_binary(context, node, size_class, lirp_eval_udiv_lane);
    case CMPBE_OP_FADD:
        return lir_eval_fadd(context, node);
    case CMPBE_OP_FMUL:
        return lir_eval_fmul(context, node);
    case CMPBE_OP_FNEG:
        return lir_eval_fneg(context, node);
    case CMPBE_OP_RCP:
        return lir_eval_rcp(context, node);
    case CMPBE_OP_RSQRT:
        return lir_eval_rsqrt(context, node);
    case CMPBE_OP_FEXT: {
        // By the operand's format: binary16 widens to binary32 here (its
        // other widenings are the float conversions'), anything else is
        // read as binary32.
        lir_use *edge = lir_node_get_operand_edge(node, 0);
        if (edge == nullptr)
            return nullptr;
        if (lir_type_get_element_size(lir_use_source(edge)->type) != LIR_SIZE_CLASS_16)
            return lir_eval_f32_to_f64(context, node);
        if (size_class == LIR_SIZE_CLASS_32)
            return lir_eval_f16_to_f32(context, node);
        return lir_eval_f16_to_f64(context, node);
    }
    case CMPBE_OP_FTRUNC: {
        // A binary32 operand narrows to binary16 whatever the result says;
        // anything else narrows from binary64 by the result's lane size.
        lir_use *edge = lir_node_get_operand_edge(node, 0);
        if (edge == nullptr)
            return nullptr;
        if (lir_type_get_element_size(lir_use_source(edge)->type) == LIR_SIZE_CLASS_32)
            return lir_eval_f32_to_f16(context, node);
        if (size_class == LIR_SIZE_CLASS_16)
            return lir_eval_f64_to_f16(context, node);
        return lir_eval_f64_to_f32(context, node);
    }
    case CMPBE_OP_FLOAT_TO_BOOL:
        return lir_eval_float_to_bool(context, node);
    case CMPBE_OP_FLOAT_TO_SINT:
        return lir_eval_float_to_sint(context, node);
    case CMPBE_OP_FLOAT_TO_UINT:
        return lir_eval_float_to_uint(context, node);
    case CMPBE_OP_SINT_TO_FLOAT:
        return lir_eval_sint_to_float(context, node);
    case CMPBE_OP_UINT_TO_FLOAT:
        return lir_eval_uint_to_float(context, node);
    case CMPBE_OP_FABS:
        return lir_eval_fabs(context, node);
    case CMPBE_OP_FMAX:
        return lir_eval_fmax_num(context, node);
    case CMPBE_OP_FMAX_NAN:
        return lir_eval_fmax_nan(context, node);
    case CMPBE_OP_FMIN:
        return lir_eval_fmin_num(context, node);
    case CMPBE_OP_CEIL:
        return lir_eval_ceil(context, node);
    case CMPBE_OP_LDEXP:
    case CMPBE_OP_LDEXP_RTZ:
        return lir_eval_ldexp(context, node);
    case CMPBE_OP_EXP2:
        return lir_eval_sfu_unary(context, node, SFU_CODE_EXP2);
    case CMPBE_OP_LOG2:
        return lir_eval_sfu_unary(context, node, SFU_CODE_LOG2);
    case CMPBE_OP_SQRT:
        return lir_eval_sfu_unary(context, node, SFU_CODE_SQRT);
    case CMPBE_OP_POW:
        return lir_eval_pow(context, node);
    case CMPBE_OP_SELECT:
        switch (size_class) {
        case LIR_SIZE_CLASS_8:
            return lir_eval_select8(context, node);
        case LIR_SIZE_CLASS_16:
            return lir_eval_select16(context, node);
        case LIR_SIZE_CLASS_32:
            return lir_eval_select32(context, node);
        case LIR_SIZE_CLASS_64:
            return lir_eval_select64(context, node);
        default:
            return nullptr;
        }
    case CMPBE_OP_BITCAST:
        return lir_eval_bitcast(context, node);
    case CMPBE_OP_BOOL_WIDEN:
        return lir_eval_bool_widen(context, node);
    case CMPBE_OP_BOOL_TO_FLOAT:
        return lir_eval_bool_to_float(context, node);
    case CMPBE_OP_BITCMP_ALL:
        // 8-, 16- and 32-bit lanes reduce here by the same rule.
        if (size_class == LIR_SIZE_CLASS_64)
            return lir_eval_all_cmp64(context, node, lir_eval_cmp_bits64);
        return lirp_eval_bit_reduction(context, node, size_class, true);
    case CMPBE_OP_BITCMP_ANY:
        // 8-, 16- and 64-bit lanes reduce here by the same rule.
        if (size_class == LIR_SIZE_CLASS_32)
            return lir_eval_any_cmp32(context, node, lir_eval_cmp_bits32);
        return lirp_eval_bit_reduction(context, node, size_class, false);
    case CMPBE_OP_TEX_162:
        return lir_eval_derivative(context, node);
    case CMPBE_OP_BOOL_TO_INT:
        return lir_eval_bool_to_int(context, node);
    case CMPBE_OP_INT_TO_BOOL:
        return lir_eval_int_to_bool(context, node);
    case CMPBE_OP_BOOL_NARROW:
        return lir_eval_bool_narrow(context, node);
    case CMPBE_OP_TRUNC:
        return lir_eval_int_truncate(context, node);
    case CMPBE_OP_SNARROW_SAT:
        return lir_eval_sint_narrow_sat(context, node);
    case CMPBE_OP_SEXT:
        return lir_eval_sign_extend(context, node);
    case CMPBE_OP_ZEXT:
        return lir_eval_zero_extend(context, node);
    case CMPBE_OP_SWIZZLE:
        return lir_eval_swizzle(context, node);
    case CMPBE_OP_COMBINE:
        return lir_eval_combine(context, node);
    case CMPBE_OP_ASHR:
        return lir_eval_ashr(context, node);
    case CMPBE_OP_CLS:
        return lir_eval_count_sign_bits(context, node);
    default:
        return nullptr;
    }
}

} // namespace

bool lir_eval_node(lir_context *context, lir_node *node)
{
    context->eval_node = node;
    bool evaluated = node->opcode < 220u && lirp_dispatch(context, node) != nullptr;
    context->eval_node = nullptr;
    return evaluated;
}
