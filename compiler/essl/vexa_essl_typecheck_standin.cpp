// Interim rules of the node kinds whose own rules are still to come, and the
// checks after the type checker that are held to what the front-end driver
// needs: array constructors take their size.

#include <stdio.h>
#include <string.h>

#include "compiler/essl/vexa_essl_frontend.h"

namespace {

// 1 checked, 0 out of memory, -1 after a message.
int essl_pcheck_node(essl_typecheck_context *checker, essl_node *node)
{
    switch (essl_node_kind(node)) {
    case ESSL_NODE_CONSTRUCTOR: {
        // An array constructor without a size has as many elements as
        // arguments.
        if (node->type == nullptr || !essl_type_is_unsized_array(node->type))
            return 1;
        const essl_type *first =
            node->child_count != 0 && node->children[0] != nullptr ? node->children[0]->type : nullptr;
        if (node->type->kind == ESSL_TYPE_ARRAY && first != nullptr && first->kind == ESSL_TYPE_ARRAY) {
            node->type = essl_type_new_array(checker->pool, const_cast<essl_type *>(first), node->child_count);
            return node->type != nullptr;
        }
        return essl_resolve_array_size(checker, &node->type, node->child_count, nullptr, node->source_offset) ? 1 : -1;
    }
    default:
        return 1;
    }
}

} // namespace

essl_node *essl_typecheck_interim_rules(essl_typecheck_context *context, essl_node *node)
{
    const int checked = essl_pcheck_node(context, node);
    if (checked == 0)
        _essl_error_set_out_of_memory(context->log);
    return checked > 0 ? node : nullptr;
}

int essl_check_output_locations(essl_typecheck_context *)
{
    return 1;
}

namespace {

// The defined functions a body calls, each once.
bool essl_pcallees(cmpbep_pool *pool, const essl_scope *global, const essl_node *body, cmpbep_ptr_array *callees)
{
    cmpbep_ptr_array work;
    if (!cmpbep_ptr_array_init(&work, pool, 16) || !cmpbep_ptr_array_push(&work, const_cast<essl_node *>(body)))
        return false;
    while (work.count != 0) {
        const essl_node *node = static_cast<const essl_node *>(cmpbep_ptr_array_pop(&work));
        if (essl_node_kind(node) == ESSL_NODE_FUNCTION_CALL) {
            void *named = node->datum.call.callee;
            const essl_symbol *callee =
                named != nullptr ? essl_function_definition_of(global, static_cast<essl_symbol *>(named)) : nullptr;
            bool seen = callee == nullptr;
            for (uint32_t i = 0; !seen && i < callees->count; i++)
                seen = callees->items[i] == callee;
            if (!seen && !cmpbep_ptr_array_push(callees, const_cast<essl_symbol *>(callee)))
                return false;
        }
        for (uint32_t i = 0; i < node->child_count; i++)
            if (node->children[i] != nullptr && !cmpbep_ptr_array_push(&work, node->children[i]))
                return false;
    }
    return true;
}

struct essl_pcall_frame {
    const essl_symbol *function;
    cmpbep_ptr_array callees;
    uint32_t next;
};

} // namespace

int essl_check_recursion(cmpbep_pool *pool, essl_frontend_result *result, cmpbep_ptr_array *functions,
                         const essl_symbol *main_function, int *recursive)
{
    *recursive = 0;
    const essl_scope *global = result->unit->op.scope;
    // Depth-first without recursion; a function on the path that is reached
    // again is a cycle.
    cmpbep_ptr_set done;
    cmpbep_ptr_set on_path;
    cmpbep_ptr_set_init(&done, pool);
    cmpbep_ptr_set_init(&on_path, pool);
    cmpbep_ptr_array path;
    if (!cmpbep_ptr_array_init(&path, pool, 16))
        return 0;
    auto enter = [&](const essl_symbol *function) {
        essl_pcall_frame *frame = static_cast<essl_pcall_frame *>(cmpbep_pool_alloc(pool, sizeof(essl_pcall_frame)));
        if (frame == nullptr || !cmpbep_ptr_array_init(&frame->callees, pool, 4))
            return false;
        frame->function = function;
        frame->next = 0;
        return essl_pcallees(pool, global, function->definition, &frame->callees) &&
               cmpbep_ptr_array_push(&path, frame) && cmpbep_ptr_set_insert(&on_path, function);
    };
    if (main_function->definition == nullptr || !enter(main_function))
        return main_function->definition == nullptr;
    while (path.count != 0) {
        essl_pcall_frame *frame = static_cast<essl_pcall_frame *>(path.items[path.count - 1]);
        if (frame->next < frame->callees.count) {
            const essl_symbol *callee = static_cast<const essl_symbol *>(frame->callees.items[frame->next++]);
            if (cmpbep_ptr_set_contains(&on_path, callee)) {
                *recursive = 1;
                continue;
            }
            if (!cmpbep_ptr_set_contains(&done, callee) && !enter(callee))
                return 0;
            continue;
        }
        cmpbep_ptr_array_pop(&path);
        cmpbep_ptr_set_remove(&on_path, frame->function);
        if (!cmpbep_ptr_set_insert(&done, frame->function) ||
            !cmpbep_ptr_array_push(functions, const_cast<essl_symbol *>(frame->function)))
            return 0;
    }
    return 1;
}

int essl_symbol_variants(cmpbep_pool *, essl_frontend_result *)
{
    return 1;
}

int essl_temporaries_pass(cmpbep_pool *, essl_type_store *, essl_frontend_result *, essl_error_log *)
{
    return 1;
}

int essl_frontend_add_stage_inputs(essl_frontend_result *)
{
    return 1;
}
