// Functions returning a structure, matrix or array return nothing and write
// their result through a last out parameter "%retval"; each call passes a
// fresh temporary of the caller's and becomes (call, temporary), so the
// expression keeps its value and type. Every body then gets the front end's
// final lowering, which IR generation expects.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_precision.h"
#include "compiler/essl/lower/vexa_essl_lower.h"
#include "compiler/essl/sema/vexa_essl_call_graph.h"
#include "compiler/lir/gen/ast/vexa_lir_ast_prepare.h"
#include "compiler/lir/gen/ast/vexa_lir_temp_namer.h"

namespace {

// Works in two passes over the program's functions. The first changes each function that returns
// an aggregate: its signature, then its return statements, then the calls recorded for it in the
// call graph, which must point at the nodes still in the trees. The second runs the general
// lowering over each body. One temporary namer and one lowering context serve the whole program.
const char lir_pretval[] = "%retval";

// A function without a body keeps its return type, since there are no return statements to
// rewrite. Scalars and vectors are still returned directly. Once converted, a function has type
// void and no longer matches.
bool lir_preturns_aggregate(const essl_symbol *function)
{
    const essl_type *type = function->type;
    return function->definition != nullptr && type != nullptr &&
           (type->kind == ESSL_TYPE_STRUCT || type->kind == ESSL_TYPE_MATRIX || type->kind == ESSL_TYPE_ARRAY);
}

// The call node becomes (call with the temporary as last argument, temporary).
bool lir_prewrite_call(cmpbep_pool *pool, essl_error_log *log, lir_temp_namer *namer, essl_node *call,
                       essl_node *caller_body, essl_type *result_type, essl_type *void_type)
{
    // With a temporary t, x = f(a) becomes x = (f(a, t), t). The original node turns into the
    // comma expression, so the parent's pointer to it stays valid and the parent needs no change.
    const char *name = lir_temp_namer_get(namer, call);
    if (name == nullptr)
        return false;
    const int32_t length = static_cast<int32_t>(strlen(name));
    essl_symbol *temporary =
        essl_symbol_new(pool, name, length, result_type, nullptr, ESSL_SCOPE_CLASS_LOCAL, 0, 0, call->source_offset);
    // Must be cloned before the node is changed below, as the clone is what remains of the call.
    essl_node *copy = essl_node_clone(pool, call);
    essl_node *argument = lir_ast_ref(pool, temporary);
    essl_node *value = lir_ast_ref(pool, temporary);
    essl_node *declaration = essl_node_new_variable_decl(pool, temporary, nullptr);
    if (temporary == nullptr || copy == nullptr || argument == nullptr || value == nullptr || declaration == nullptr ||
        !essl_node_append_child(log, copy, argument, pool) || !essl_node_set_child_count(call, 2, pool))
        return false;
    temporary->used = 1;
    copy->type = void_type;
    essl_node_set_kind(call, ESSL_NODE_BINARY);
    call->op.number = ESSL_OP_COMMA;
    // Clears what the node carried as a call, so that none of it is left on the comma expression.
    memset(&call->datum, 0, sizeof(call->datum));
    call->children[0] = copy;
    call->children[1] = value;
    call->type = result_type;
    essl_node_set_source_offset(declaration, call->source_offset);
    if (caller_body->op.scope != nullptr && !essl_scope_insert_symbol(caller_body->op.scope, name, length, temporary))
        return false;
    return essl_node_add_child_slot(log, caller_body, declaration, pool) != 0;
}

bool lir_plower_function(cmpbep_pool *pool, essl_type_store *types, essl_error_log *log, lir_temp_namer *namer,
                         essl_lower_context *lowering, essl_symbol *function)
{
    // Type and qualifiers are saved before the function's own are reset, because the new parameter
    // takes them over.
    essl_type *result_type = function->type;
    essl_type *void_type = essl_type_store_get(types, ESSL_TYPE_VOID, 1, 0, 0);
    if (void_type == nullptr)
        return false;
    essl_qualifiers qualifiers = function->qualifiers;
    function->type = void_type;
    essl_qualifiers_init(&function->qualifiers);
    qualifiers.param_direction = 2;
    const int32_t length = static_cast<int32_t>(sizeof(lir_pretval) - 1);
    essl_symbol *retval = essl_symbol_new(pool, lir_pretval, length, result_type, &qualifiers,
                                          ESSL_SCOPE_CLASS_PARAMETER, 0, 0, function->source_value);
    const cmpbep_string text{lir_pretval, length};
    essl_var_decl *parameter =
        essl_var_decl_new(pool, result_type, &qualifiers, &text, nullptr, function->source_value);
    if (retval == nullptr || parameter == nullptr)
        return false;
    retval->used = 1;
    retval->written = 1;
    parameter->symbol = retval;
    // The parameter goes last because lir_prewrite_call appends the temporary as the last
    // argument; the two positions must agree.
    essl_var_decl **tail = &function->parameters;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = parameter;
    essl_node *body = function->definition;
    // return value; becomes { %retval = value; return; }.
    essl_node *target = lir_ast_ref(pool, retval);
    if (target == nullptr ||
        (body->op.scope != nullptr && !essl_scope_insert_symbol(body->op.scope, lir_pretval, length, retval)) ||
        !essl_lower_returns(lowering, body, target))
        return false;
    // A function that calls itself can be among its own callers, and its calls are then rewritten
    // in the same way.
    for (essl_caller *caller = function->callers; caller != nullptr; caller = caller->next) {
        essl_node *caller_body = caller->function != nullptr ? caller->function->definition : nullptr;
        if (caller_body == nullptr)
            continue;
        // Oldest call first, so that the temporaries number in source order.
        cmpbep_ptr_array calls;
        if (!cmpbep_ptr_array_init(&calls, pool, 4))
            return false;
        for (essl_call_site *site = caller->calls; site != nullptr; site = site->next)
            if (!cmpbep_ptr_array_push(&calls, site->call))
                return false;
        while (calls.count != 0) {
            essl_node *call = static_cast<essl_node *>(cmpbep_ptr_array_pop(&calls));
            if (!lir_prewrite_call(pool, log, namer, call, caller_body, result_type, void_type))
                return false;
        }
    }
    return true;
}

} // namespace

int lir_ast_lower_aggregate_returns(cmpbep_pool *pool, essl_type_store *types, essl_frontend_result *program,
                                    essl_error_log *log)
{
    lir_temp_namer namer;
    lir_temp_namer_init(&namer, pool, "%temp");
    essl_lower_context lowering;
    if (!essl_lower_context_init(&lowering, pool, types, essl_precision_default_int(program->target)))
        return 0;
    // This pass must finish before any body is lowered. Converting the function at index 3 can
    // still rewrite a call in the body at index 0 and add a temporary there.
    for (uint32_t i = 0; i < program->functions.count; i++) {
        essl_symbol *function = static_cast<essl_symbol *>(program->functions.items[i]);
        if (lir_preturns_aggregate(function) && !lir_plower_function(pool, types, log, &namer, &lowering, function))
            return 0;
    }
    // One memo for all bodies: a node shared between functions is lowered
    // once. A body is a block, which the lowering keeps.
    for (uint32_t i = 0; i < program->functions.count; i++) {
        essl_symbol *function = static_cast<essl_symbol *>(program->functions.items[i]);
        if (function->definition == nullptr)
            continue;
        // The lowering returns the body to use from now on, so the definition is replaced by the
        // result.
        essl_node *body = essl_lower_tree(&lowering, function->definition);
        if (body == nullptr)
            return 0;
        function->definition = body;
    }
    return 1;
}
