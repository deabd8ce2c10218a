// The type rules of statements: discard, return, the conditions of if,
// loops and switch, and case labels with the duplicate check of their
// switch; and of the standalone in and out layout declarations.

#include "compiler/essl/sema/vexa_essl_frontend.h"

namespace {

// Both the switch condition and the case labels must pass this test; a vector of integers fails
// because of its size.
bool essl_pis_int_scalar(const essl_type *t)
{
    return t->kind == ESSL_TYPE_INT && t->vector_size == 1;
}

// Reports format with the texts of two types; NULL always.
essl_node *essl_pfail_types(essl_typecheck_context *context, uint32_t code, uint32_t at, const char *format,
                            const essl_type *first, const essl_type *second)
{
    // Both texts have to exist before the report, so a failed allocation never passes a null
    // string to the format. The first type fills the first %s.
    const char *a = essl_type_to_string(context->pool, first);
    const char *b = essl_type_to_string(context->pool, second);
    if (a == nullptr || b == nullptr)
        return essl_typecheck_out_of_memory(context);
    _essl_error_report(context->log, code, at, format, a, b);
    return nullptr;
}

// Checks a return against the type of its function. No conversion is applied, so returning an int
// from a float function is a mismatch.
essl_node *essl_preturn(essl_typecheck_context *context, essl_node *node)
{
    // Set before any check, so a return that is then rejected still counts as seen.
    context->return_seen = 1;
    // The parser links a return to the declaration of its function.
    const essl_node *function = static_cast<const essl_node *>(node->op.pointer);
    // A type already on the node is kept. Without a linked function or symbol the type stays null
    // and the return is accepted unchecked below.
    if (node->type == nullptr && function != nullptr && function->op.symbol != nullptr)
        node->type = function->op.symbol->type;
    const essl_type *expected = node->type;
    const essl_node *value = node->child_count != 0 ? node->children[0] : nullptr;
    if (expected == nullptr)
        return node;
    const bool is_void = expected->kind == ESSL_TYPE_VOID;
    // The two ways in which presence can disagree with void are settled first, so the comparison
    // further down only ever sees a value in a function that returns something.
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
    const essl_node *condition = index < node->child_count ? node->children[index] : nullptr;
    essl_type *type = essl_type_get_basic_high(context->types, ESSL_TYPE_BOOL, 1);
    if (type == nullptr)
        return essl_typecheck_out_of_memory(context);
    node->type = type;
    // A missing condition is accepted, as in a for loop that leaves it out, and so is one that has
    // no type yet.
    if (condition == nullptr || condition->type == nullptr)
        return node;
    // A bool vector of two or more components is refused here by its size.
    if (condition->type->kind != ESSL_TYPE_BOOL || condition->type->vector_size != 1)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0003, node->source_offset, message);
    return node;
}

// The node takes the type of its condition even when that type is then refused. An absent or
// untyped condition leaves the node without a type.
essl_node *essl_pswitch(essl_typecheck_context *context, essl_node *node)
{
    const essl_node *condition = node->child_count != 0 ? node->children[0] : nullptr;
    if (condition == nullptr || condition->type == nullptr)
        return node;
    node->type = condition->type;
    if (!essl_pis_int_scalar(condition->type))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0057, node->source_offset,
                                   "switch() condition must be a scalar integer.\n");
    return node;
}

// Checks the label on its own first, then against the condition of the enclosing switch, then
// against the labels seen before it. Each stage relies on the one before, as the value may be read
// only once the label is known to be a constant integer scalar.
essl_node *essl_pcase(essl_typecheck_context *context, essl_node *node)
{
    essl_node *label = node->child_count != 0 ? node->children[0] : nullptr;
    if (label == nullptr || label->type == nullptr)
        return node;
    node->type = label->type;
    if (essl_node_kind(label) != ESSL_NODE_CONSTANT)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0012, label->source_offset,
                                   "case label must be a constant integer expression.\n");
    if (!essl_pis_int_scalar(label->type))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0001, node->source_offset,
                                   "case label must be a scalar integer.\n");
    // The innermost switch has to be on the stack while its labels are checked. Each switch has
    // its own case_labels, so a nested switch may reuse the values of the outer one.
    essl_switch_context *owner = context->switch_stack;
    if (owner == nullptr)
        return node;
    const essl_node *condition = owner->condition;
    if (condition != nullptr && condition->type != nullptr && !essl_types_match(condition->type, label->type)) {
        // The label is already known to be an integer scalar. If the condition is one as well, the
        // two types are at odds and both are named; if not, the condition is to blame and the
        // message points at it.
        if (essl_pis_int_scalar(condition->type))
            return essl_pfail_types(context, ESSL_ERROR_CODE_S0001, node->source_offset,
                                    "Switch condition and case label must be of same type, cannot convert from '%s' "
                                    "to '%s'\n",
                                    condition->type, label->type);
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0057, condition->source_offset,
                                   "switch() condition must be a scalar integer.\n");
    }
    const uintptr_t value = static_cast<uintptr_t>(label->datum.constant.values[0]);
    void *earlier = nullptr;
    // A result of 0 means the value is already present. Two messages follow, one at the new label
    // and one at the earlier one. The new label is not inserted, so a third case 3 is again
    // reported against the first.
    if (cutils_ptrdict_get(&owner->case_labels, value, &earlier) == 0) {
        _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, label->source_offset, "Duplicate case label\n");
        const essl_node *first = static_cast<const essl_node *>(earlier);
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_L0001, first->source_offset, "previously used here\n");
    }
    // The label node is stored as the entry, because its source offset is needed if the same value
    // turns up again.
    if (cutils_ptrdict_insert(&owner->case_labels, value, label) != 0)
        return essl_typecheck_out_of_memory(context);
    return node;
}

const uint32_t essl_pmax_invocations = 32;

// gl_WorkGroupSize takes the declared local sizes, 1 where none is given.
bool essl_pset_work_group_size(essl_typecheck_context *context, const essl_node *layout)
{
    static const char name[] = "gl_WorkGroupSize";
    essl_symbol *size = essl_scope_lookup_local(context->global_scope, name, sizeof(name) - 1);
    if (size == nullptr)
        return true;
    essl_node *value = essl_node_new_constant(context->pool, 3);
    if (value == nullptr)
        return false;
    const int64_t given[] = {layout->decl_data.local_size_x, layout->decl_data.local_size_y,
                             layout->decl_data.local_size_z};
    // A negative entry means that no size was given. With only local_size_x = 8 declared, the
    // constant becomes 8, 1, 1. The test precedes the cast, which would otherwise turn a negative
    // value into a huge size.
    for (uint32_t i = 0; i < 3; i++)
        value->datum.constant.values[i] = given[i] < 0 ? 1 : static_cast<uint64_t>(given[i]);
    value->type = size->type;
    value->source_offset = layout->source_offset;
    size->definition = value;
    return true;
}

// Local sizes above gl_MaxComputeWorkGroupSize are reported and kept.
void essl_pcheck_local_sizes(essl_typecheck_context *context, const essl_node *layout)
{
    static const char name[] = "gl_MaxComputeWorkGroupSize";
    static const char *const qualifiers[] = {"local_size_x", "local_size_y", "local_size_z"};
    const essl_symbol *limit = essl_scope_lookup_local(context->global_scope, name, sizeof(name) - 1);
    const essl_node *value = limit != nullptr ? limit->definition : nullptr;
    // The limit is used only if it is a constant with at least three components, since the loop
    // reads indices 0 to 2. Otherwise the check is skipped without a message.
    if (value == nullptr || essl_node_kind(value) != ESSL_NODE_CONSTANT || value->datum.constant.count < 3)
        return;
    const int64_t given[] = {layout->decl_data.local_size_x, layout->decl_data.local_size_y,
                             layout->decl_data.local_size_z};
    for (uint32_t i = 0; i < 3; i++) {
        const long long maximum = static_cast<long long>(value->datum.constant.values[i]);
        // Each dimension is tested separately, so one declaration can give up to three messages.
        // With a limit of 128, a size of 128 passes and 256 is reported. Sizes not given are
        // negative and stay below a non-negative limit.
        if (given[i] > maximum)
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0059, layout->source_offset,
                               "'%s' qualifier value (%ld) exceeds the maximum supported size (%lld).\n", qualifiers[i],
                               static_cast<long>(given[i]), maximum);
    }
}

// Applies the rules of an input layout by shader kind and records what later expressions depend
// on: the input primitive for .length() and the work group size for the compute builtins.
essl_node *essl_pinput_layout(essl_typecheck_context *context, essl_node *node)
{
    const uint32_t at = node->source_offset;
    switch (context->target->kind) {
    case LIR_SHADER_FRAGMENT:
    case LIR_SHADER_TESS_EVALUATION:
        return node;
    case LIR_SHADER_VERTEX:
        essl_extension_report_use(context->extensions, "Extension '%s' used, 'num_views' layout declaration set\n",
                                  ESSL_EXT_OVR_MULTIVIEW2, nullptr, nullptr, at);
        return node;
    case LIR_SHADER_GEOMETRY: {
        const uint32_t invocations = node->decl_data.invocations;
        // An absent qualifier skips both the extension report and the range check. A value of 32
        // is accepted and 33 is reported.
        if (invocations != ESSL_QUALIFIER_UNSET) {
            essl_extension_report_use(context->extensions, "Extension '%s' used, layout declaration set\n",
                                      ESSL_EXT_OES_GEOMETRY_SHADER, nullptr, nullptr, at);
            if (invocations > essl_pmax_invocations) {
                _essl_error_report(context->log, ESSL_ERROR_CODE_S0060, at,
                                   "'invocations' qualifier value (%u) exceeds the maximum supported size (%u).\n",
                                   invocations, essl_pmax_invocations);
                // Leaves before input_primitive_declared is set, so a declaration refused for its
                // invocations does not count as declaring a primitive.
                return nullptr;
            }
        }
        if (node->decl_data.input_primitive != 0)
            context->input_primitive_declared = 1;
        return node;
    }
    // Taken by each shader kind without a case above. Both helpers do nothing when the global
    // scope lacks the name they look up. An oversized local size is reported but does not fail the
    // node; only a failed allocation does.
    default:
        essl_pcheck_local_sizes(context, node);
        return essl_pset_work_group_size(context, node) ? node : essl_typecheck_out_of_memory(context);
    }
}

essl_node *essl_poutput_layout(essl_typecheck_context *context, essl_node *node)
{
    if (node->decl_data.blend_support != 0)
        essl_extension_report_use(context->extensions, "Extension '%s' used, layout declaration set\n",
                                  ESSL_EXT_KHR_BLEND_EQUATION_ADVANCED, nullptr, nullptr, node->source_offset);
    // Set for whichever shader kind declares a vertex count, but essl_plength looks at it only in
    // a tessellation control shader.
    if (node->decl_data.vertex_count != 0)
        context->vertices_declared = 1;
    return node;
}

} // namespace

// Expects the expressions below the statement to be typed already; those without a type are let
// through unchecked. Returns the same node when it is accepted and NULL on failure.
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
    case ESSL_NODE_DO_WHILE:
        return essl_pcondition(context, node, 1, "while() condition must be of boolean type.\n");
    case ESSL_NODE_FOR:
        return essl_pcondition(context, node, 1, "for() condition must be of boolean type.\n");
    case ESSL_NODE_SWITCH:
        return essl_pswitch(context, node);
    case ESSL_NODE_CASE:
        return essl_pcase(context, node);
    case ESSL_NODE_INPUT_LAYOUT_DECL:
        return essl_pinput_layout(context, node);
    case ESSL_NODE_OUTPUT_LAYOUT_DECL:
        return essl_poutput_layout(context, node);
    default:
        return node;
    }
}
