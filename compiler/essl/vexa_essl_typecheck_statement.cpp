// The type rules of statements: discard, return, the conditions of if,
// loops and switch, and case labels with the duplicate check of their
// switch.

#include "compiler/essl/vexa_essl_frontend.h"

namespace {

// Reads t without a null test, so callers must have ruled out a missing type first, as the switch
// and case rules below do. Kind and vector size must both fit: an int vector of size 2 fails.
bool essl_pis_int_scalar(const essl_type *t)
{
    return t->kind == ESSL_TYPE_INT && t->vector_size == 1;
}

// Reports format with the texts of two types; NULL always.
essl_node *essl_pfail_types(essl_typecheck_context *context, uint32_t code, uint32_t at, const char *format,
                            const essl_type *first, const essl_type *second)
{
    // Both texts are made before anything is reported, so running out of memory on either one ends
    // as an out-of-memory failure and a null text never reaches the format.
    const char *a = essl_type_to_string(context->pool, first);
    const char *b = essl_type_to_string(context->pool, second);
    if (a == nullptr || b == nullptr)
        return essl_typecheck_out_of_memory(context);
    _essl_error_report(context->log, code, at, format, a, b);
    return nullptr;
}

essl_node *essl_preturn(essl_typecheck_context *context, essl_node *node)
{
    // Set ahead of the checks, so a return that breaks a rule below still counts as seen.
    context->return_seen = 1;
    // The parser links a return to the declaration of its function.
    const essl_node *function = static_cast<const essl_node *>(node->op.pointer);
    // A type already on the node is kept; only an untyped return takes the type of its function's
    // symbol. If neither gives a type, there is nothing to compare with and the return passes
    // unchecked.
    if (node->type == nullptr && function != nullptr && function->op.symbol != nullptr)
        node->type = function->op.symbol->type;
    const essl_type *expected = node->type;
    const essl_node *value = node->child_count != 0 ? node->children[0] : nullptr;
    if (expected == nullptr)
        return node;
    // The two tests that follow leave only a bare return in a void function, or a return with a
    // value in a non-void one. In a float function "return;" stops at S0038, and in a void
    // function "return 1.0;" stops at S0039.
    const bool is_void = expected->kind == ESSL_TYPE_VOID;
    if (value == nullptr && !is_void)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0038, node->source_offset,
                                   "Function is declared with a return value but return statement has no argument.\n");
    if (value != nullptr && is_void)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0039, node->source_offset,
                                   "Function is declared void but return statement has an argument.\n");
    // A value whose own rules are still to come is left as it is.
    if (value != nullptr && value->type != nullptr && !essl_types_match(value->type, expected))
        return essl_pfail_types(context, ESSL_ERROR_CODE_S0042, node->source_offset,
                                "Type mismatch, cannot convert from '%s' to '%s'\n", value->type, expected);
    return node;
}

// The condition of if and the loops must be a bool scalar.
essl_node *essl_pcondition(essl_typecheck_context *context, essl_node *node, uint32_t index, const char *message)
{
    // An index past the last child gives NULL, which is accepted below just like an empty child: a
    // loop without a condition is no error.
    const essl_node *condition = index < node->child_count ? node->children[index] : nullptr;
    essl_type *type = essl_type_get_basic_high(context->types, ESSL_TYPE_BOOL, 1);
    if (type == nullptr)
        return essl_typecheck_out_of_memory(context);
    // Set before the condition is looked at, so a statement whose condition is absent or still
    // untyped gets the bool type too.
    node->type = type;
    if (condition == nullptr || condition->type == nullptr)
        return node;
    // Nothing is converted to bool here: an int fails on its kind, and a bool vector of size 2
    // fails on its size.
    if (condition->type->kind != ESSL_TYPE_BOOL || condition->type->vector_size != 1)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0003, node->source_offset, message);
    return node;
}

essl_node *essl_pswitch(essl_typecheck_context *context, essl_node *node)
{
    const essl_node *condition = node->child_count != 0 ? node->children[0] : nullptr;
    if (condition == nullptr || condition->type == nullptr)
        return node;
    // The switch takes its condition's type; with an untyped condition it returned above and its
    // own type stays as it was.
    node->type = condition->type;
    if (!essl_pis_int_scalar(condition->type))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0057, node->source_offset,
                                   "switch() condition must be a scalar integer.\n");
    return node;
}

essl_node *essl_pcase(essl_typecheck_context *context, essl_node *node)
{
    // A case node without a label, or with an untyped one, returns early and so never enters the
    // duplicate check.
    essl_node *label = node->child_count != 0 ? node->children[0] : nullptr;
    if (label == nullptr || label->type == nullptr)
        return node;
    node->type = label->type;
    // Being constant is tested before the type, so a non-constant float label gets S0012 at the
    // label, while a constant float label gets S0001 at the case node.
    if (essl_node_kind(label) != ESSL_NODE_CONSTANT)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0012, label->source_offset,
                                   "case label must be a constant integer expression.\n");
    if (!essl_pis_int_scalar(label->type))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0001, node->source_offset,
                                   "case label must be a scalar integer.\n");
    // Without an enclosing switch on the stack, the label is neither compared with a condition nor
    // recorded.
    essl_switch_context *owner = context->switch_stack;
    if (owner == nullptr)
        return node;
    const essl_node *condition = owner->condition;
    if (condition != nullptr && condition->type != nullptr && !essl_types_match(condition->type, label->type)) {
        // The label is known to be an int scalar by now. If the condition is one as well, the
        // message names both types; otherwise the condition is at fault and the error points at it
        // instead of the label.
        if (essl_pis_int_scalar(condition->type))
            return essl_pfail_types(context, ESSL_ERROR_CODE_S0001, node->source_offset,
                                    "Switch condition and case label must be of same type, cannot convert from '%s' "
                                    "to '%s'\n",
                                    condition->type, label->type);
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0057, condition->source_offset,
                                   "switch() condition must be a scalar integer.\n");
    }
    // The constant's value is the key and the label node the entry, so a second "case 3" in the
    // same switch finds the node of the first.
    const uintptr_t value = static_cast<uintptr_t>(label->datum.constant.values[0]);
    void *earlier = nullptr;
    if (cutils_ptrdict_get(&owner->case_labels, value, &earlier) == 0) {
        // A duplicate makes two reports: this one at the later label, then one at the earlier
        // label, whose offset comes from the stored node.
        _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, label->source_offset, "Duplicate case label\n");
        const essl_node *first = static_cast<const essl_node *>(earlier);
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_L0001, first->source_offset, "previously used here\n");
    }
    // The dictionary keeps a pointer to the label node, which must therefore outlive the switch's
    // entry on the stack.
    if (cutils_ptrdict_insert(&owner->case_labels, value, label) != 0)
        return essl_typecheck_out_of_memory(context);
    return node;
}

} // namespace

// The rules read types off child nodes, and a case also reads its switch's condition through the
// stack, so those must be typed before the statement gets here; an untyped one is let through
// without its check.
essl_node *essl_typecheck_statement(essl_typecheck_context *context, essl_node *node)
{
    switch (essl_node_kind(node)) {
    case ESSL_NODE_DISCARD:
        if (context->target->kind != LIR_SHADER_FRAGMENT)
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_L0001, node->source_offset,
                                       "'discard' can only be used in fragment shaders.\n");
        return node;
    case ESSL_NODE_RETURN:
        return essl_preturn(context, node);
    case ESSL_NODE_IF:
        return essl_pcondition(context, node, 0, "if() condition must be of boolean type.\n");
    case ESSL_NODE_WHILE:
        return essl_pcondition(context, node, 0, "while() condition must be of boolean type.\n");
    // In do-while and for nodes the condition is child 1, not child 0; the wrong index would test
    // the type of a different child.
    case ESSL_NODE_DO_WHILE:
        return essl_pcondition(context, node, 1, "while() condition must be of boolean type.\n");
    case ESSL_NODE_FOR:
        return essl_pcondition(context, node, 1, "for() condition must be of boolean type.\n");
    case ESSL_NODE_SWITCH:
        return essl_pswitch(context, node);
    case ESSL_NODE_CASE:
        return essl_pcase(context, node);
    default:
        return node;
    }
}
