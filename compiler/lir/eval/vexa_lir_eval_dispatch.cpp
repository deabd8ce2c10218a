// The LIR evaluator's operation dispatcher: the handler of a node's
// operation by its lane size, or the dispatcher's own lane rule. Codes
// without a handler here are not evaluable; the driver then supplies
// constants, phis, undefs and return values itself and asks its caller for
// the rest.

#include "compiler/lir/eval/vexa_lir_evalp.h"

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
        return nullptr;
    }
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
