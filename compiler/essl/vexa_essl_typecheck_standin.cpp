// Interim rules of the node kinds whose own rules are still to come, and the
// checks after the type checker that are held to what the front-end driver
// needs: variable references take their symbol's type, operators whose
// operands share a type take it (comparisons resolved to their float or
// integer operator, with a bool result), and writes are marked. Untyped
// nodes stay untyped, so the precision pass leaves them alone.

#include <stdio.h>
#include <string.h>

#include "compiler/essl/vexa_essl_frontend.h"

namespace {

bool essl_psame_type(const essl_type *a, const essl_type *b)
{
    return a != nullptr && b != nullptr && essl_type_equal(a, b, ESSL_TYPE_EQUAL_SIGNEDNESS);
}

bool essl_pis_scalar_or_vector(const essl_type *type, uint32_t kind)
{
    return type->kind == kind;
}

// The operator of a comparison for its operand kind; 0 when none fits.
uint32_t essl_pcomparison(uint32_t op, const essl_type *operand)
{
    // Indexed by op - ESSL_OP_LESS: <, <=, ==, !=, >=, >.
    static const uint32_t floats[] = {ESSL_OP_FLOAT_LESS,      ESSL_OP_FLOAT_LESS_EQUAL,    ESSL_OP_FLOAT_EQUAL,
                                      ESSL_OP_FLOAT_NOT_EQUAL, ESSL_OP_FLOAT_GREATER_EQUAL, ESSL_OP_FLOAT_GREATER};
    static const uint32_t sints[] = {ESSL_OP_SINT_LESS,     ESSL_OP_SINT_LESS_EQUAL,    ESSL_OP_INT_EQUAL,
                                     ESSL_OP_INT_NOT_EQUAL, ESSL_OP_SINT_GREATER_EQUAL, ESSL_OP_SINT_GREATER};
    static const uint32_t uints[] = {ESSL_OP_UINT_LESS,     ESSL_OP_UINT_LESS_EQUAL,    ESSL_OP_INT_EQUAL,
                                     ESSL_OP_INT_NOT_EQUAL, ESSL_OP_UINT_GREATER_EQUAL, ESSL_OP_UINT_GREATER};
    if (operand->vector_size != 1)
        return 0;
    const uint32_t index = op - ESSL_OP_LESS;
    if (essl_pis_scalar_or_vector(operand, ESSL_TYPE_FLOAT))
        return floats[index];
    if (essl_pis_scalar_or_vector(operand, ESSL_TYPE_INT))
        return operand->is_unsigned ? uints[index] : sints[index];
    return 0;
}

bool essl_pcheck_binary(essl_typecheck_context *checker, essl_node *node)
{
    const essl_node *left = node->children[0];
    const essl_node *right = node->children[1];
    if (left == nullptr || right == nullptr || !essl_psame_type(left->type, right->type))
        return true;
    const uint32_t op = node->op.number;
    if (op >= ESSL_OP_ADD && op <= ESSL_OP_REMAINDER && left->type->kind != ESSL_TYPE_BOOL) {
        node->type = left->type;
        return true;
    }
    if (op >= ESSL_OP_LESS && op <= ESSL_OP_GREATER) {
        const uint32_t resolved = essl_pcomparison(op, left->type);
        if (resolved == 0)
            return true;
        node->op.number = resolved;
        node->type = essl_type_get_basic_high(checker->types, ESSL_TYPE_BOOL, 1);
        return node->type != nullptr;
    }
    if (op >= ESSL_OP_LOGICAL_AND && op <= ESSL_OP_LOGICAL_XOR && left->type->kind == ESSL_TYPE_BOOL)
        node->type = left->type;
    const bool bitwise =
        (op >= ESSL_OP_BIT_AND && op <= ESSL_OP_BIT_XOR) || op == ESSL_OP_SHIFT_LEFT || op == ESSL_OP_SHIFT_RIGHT;
    if (bitwise && left->type->kind == ESSL_TYPE_INT)
        node->type = left->type;
    return true;
}

// 1 checked, 0 out of memory, -1 after a message.
int essl_pcheck_node(essl_typecheck_context *checker, essl_node *node)
{
    switch (essl_node_kind(node)) {
    case ESSL_NODE_VARIABLE_REF: {
        essl_symbol *symbol = node->datum.symbol;
        if (symbol != nullptr && symbol->category == ESSL_SYMBOL_VARIABLE) {
            symbol->used = 1;
            node->type = symbol->type;
        }
        return true;
    }
    case ESSL_NODE_BINARY:
        return node->child_count < 2 || essl_pcheck_binary(checker, node);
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
    case ESSL_NODE_UNARY: {
        const uint32_t op = node->op.number;
        const essl_node *operand = node->child_count != 0 ? node->children[0] : nullptr;
        if (operand == nullptr || operand->type == nullptr)
            return true;
        if (op >= ESSL_OP_PRE_INCREMENT && op <= ESSL_OP_POST_DECREMENT) {
            essl_symbol *written = essl_node_get_lvalue_symbol(operand);
            if (written != nullptr)
                written->written = 1;
        }
        if (op >= ESSL_OP_PRE_INCREMENT && op <= ESSL_OP_UNARY_PLUS)
            node->type = operand->type;
        return true;
    }
    case ESSL_NODE_ASSIGN: {
        const essl_node *target = node->child_count != 0 ? node->children[0] : nullptr;
        essl_symbol *written = target != nullptr ? essl_node_get_lvalue_symbol(target) : nullptr;
        if (written != nullptr)
            written->written = 1;
        if (node->child_count == 2 && node->children[1] != nullptr && target != nullptr &&
            essl_psame_type(target->type, node->children[1]->type))
            node->type = target->type;
        return true;
    }
    default:
        return true;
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

essl_node *essl_typecheck_interim_function_declaration(essl_typecheck_context *context, essl_node *node)
{
    essl_symbol *function = node->op.symbol;
    if (function == nullptr)
        return node;
    for (essl_symbol *earlier = function->next; earlier != nullptr; earlier = earlier->next) {
        if (earlier->category != ESSL_SYMBOL_FUNCTION || !essl_function_parameters_match(function, earlier, 0))
            continue;
        essl_symbol *prototype = function->definition == nullptr ? function : earlier;
        essl_symbol *definition = function->definition == nullptr ? earlier : function;
        if (prototype->definition != nullptr || definition->definition == nullptr)
            continue;
        if (cutils_ptrdict_insert(&context->declaration_map, reinterpret_cast<uintptr_t>(prototype), definition) != 0) {
            _essl_error_set_out_of_memory(context->log);
            return nullptr;
        }
    }
    return node;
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
