// The type checker and the checks after it, held to what the front-end
// driver and the precision pass need until they are written: variable
// references take their symbol's type, operators whose operands share a type
// take it (comparisons resolved to their float or integer operator, with a
// bool result), uses and writes are marked, and the precision pass runs.
// Untyped nodes stay untyped, so the pass leaves them alone.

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

bool essl_pcheck_binary(essl_typecheck *checker, essl_node *node)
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
    return true;
}

// Array sizes written as integer constants become counts.
essl_type *essl_psized(cmpbep_pool *pool, essl_type *type)
{
    if (type == nullptr || (type->kind != ESSL_TYPE_ARRAY && type->kind != ESSL_TYPE_UNSIZED_ARRAY))
        return type;
    essl_type *element = essl_psized(pool, type->element);
    const essl_node *size = type->kind == ESSL_TYPE_UNSIZED_ARRAY ? type->size.expression : nullptr;
    const bool constant = size != nullptr && essl_node_kind(size) == ESSL_NODE_CONSTANT &&
                          size->datum.constant.count == 1 && size->type != nullptr &&
                          size->type->kind == ESSL_TYPE_INT && size->datum.constant.values[0] <= UINT32_MAX;
    if (element == type->element && !constant)
        return type;
    essl_type *copy = element != nullptr ? essl_type_clone(pool, type) : nullptr;
    if (copy == nullptr)
        return nullptr;
    copy->element = element;
    if (constant) {
        copy->kind = ESSL_TYPE_ARRAY;
        copy->size.count = static_cast<uint32_t>(size->datum.constant.values[0]);
    }
    return copy;
}

bool essl_pcheck_node(essl_typecheck *checker, essl_node *node)
{
    switch (essl_node_kind(node)) {
    case ESSL_NODE_VARIABLE_DECL: {
        essl_symbol *symbol = node->op.symbol;
        if (symbol != nullptr && symbol->type != nullptr)
            symbol->type = essl_psized(checker->pool, symbol->type);
        return symbol == nullptr || symbol->type != nullptr;
    }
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

int essl_typecheck_init(essl_typecheck *checker, cmpbep_pool *pool, cmpbep_pool *temporary, essl_error_log *log,
                        essl_type_store *types, const lir_target *target, essl_extension_state *extensions,
                        essl_preprocessor *lexer, essl_shader_layout_state *layout)
{
    memset(checker, 0, sizeof(*checker));
    checker->pool = pool;
    checker->temporary = temporary;
    checker->log = log;
    checker->types = types;
    checker->target = target;
    checker->extensions = extensions;
    checker->lexer = lexer;
    checker->layout = layout;
    return 1;
}

essl_node *essl_typecheck_run(essl_typecheck *checker, essl_node *unit)
{
    // Post-order without recursion: children before their parents.
    cmpbep_ptr_array order;
    cmpbep_ptr_array work;
    if (!cmpbep_ptr_array_init(&order, checker->temporary, 64) ||
        !cmpbep_ptr_array_init(&work, checker->temporary, 64) || !cmpbep_ptr_array_push(&work, unit)) {
        _essl_error_set_out_of_memory(checker->log);
        return nullptr;
    }
    while (work.count != 0) {
        essl_node *node = static_cast<essl_node *>(cmpbep_ptr_array_pop(&work));
        bool ok = cmpbep_ptr_array_push(&order, node) != 0;
        for (uint32_t i = 0; ok && i < node->child_count; i++)
            if (node->children[i] != nullptr)
                ok = cmpbep_ptr_array_push(&work, node->children[i]) != 0;
        if (!ok) {
            _essl_error_set_out_of_memory(checker->log);
            return nullptr;
        }
    }
    for (uint32_t i = order.count; i > 0; i--)
        if (!essl_pcheck_node(checker, static_cast<essl_node *>(order.items[i - 1]))) {
            _essl_error_set_out_of_memory(checker->log);
            return nullptr;
        }
    if (!essl_precision_context_init(&checker->precision, checker->pool, checker->temporary, checker->target,
                                     checker->extensions, checker->types, checker->log,
                                     checker->layout->block_member_names)) {
        _essl_error_set_out_of_memory(checker->log);
        return nullptr;
    }
    return essl_precision_run(&checker->precision, unit, 1) ? unit : nullptr;
}

int essl_check_output_locations(essl_typecheck *)
{
    return 1;
}

namespace {

// The defined function a call reaches: the overload of the callee's
// parameters that has the body; the global scope holds the newest
// declaration of the name, and a prototype may come before its definition.
const essl_symbol *essl_pdefinition_of(const essl_scope *global, const essl_symbol *callee)
{
    if (callee == nullptr)
        return nullptr;
    const essl_symbol *newest = essl_scope_lookup_local(global, callee->name, callee->name_length);
    for (const essl_symbol *s = newest != nullptr ? newest : callee; s != nullptr; s = s->next) {
        if (s->category != ESSL_SYMBOL_FUNCTION || s->definition == nullptr)
            continue;
        const essl_var_decl *a = s->parameters;
        const essl_var_decl *b = callee->parameters;
        while (a != nullptr && b != nullptr && essl_type_equal(a->type, b->type, ESSL_TYPE_EQUAL_SIGNEDNESS)) {
            a = a->next;
            b = b->next;
        }
        if (a == nullptr && b == nullptr)
            return s;
    }
    return nullptr;
}

// The defined functions a body calls, each once.
bool essl_pcallees(cmpbep_pool *pool, const essl_scope *global, const essl_node *body, cmpbep_ptr_array *callees)
{
    cmpbep_ptr_array work;
    if (!cmpbep_ptr_array_init(&work, pool, 16) || !cmpbep_ptr_array_push(&work, const_cast<essl_node *>(body)))
        return false;
    while (work.count != 0) {
        const essl_node *node = static_cast<const essl_node *>(cmpbep_ptr_array_pop(&work));
        if (essl_node_kind(node) == ESSL_NODE_FUNCTION_CALL) {
            const essl_symbol *callee =
                essl_pdefinition_of(global, static_cast<const essl_symbol *>(node->datum.call.callee));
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

const char *essl_type_to_string(cmpbep_pool *pool, const essl_type *type)
{
    uint32_t dimensions = 0;
    while (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY) {
        dimensions++;
        type = type->element;
    }
    const bool named =
        (type->kind == ESSL_TYPE_STRUCT || type->kind == ESSL_TYPE_INTERFACE_BLOCK) && type->size.name != nullptr;
    const char *base = named ? nullptr : essl_type_get_name(type->kind);
    const size_t base_length = named ? type->precision : strlen(base);
    char *text = static_cast<char *>(cmpbep_pool_alloc(pool, static_cast<uint64_t>(base_length + 2 * dimensions + 1)));
    if (text == nullptr)
        return nullptr;
    memcpy(text, named ? type->size.name : base, base_length);
    for (uint32_t i = 0; i < dimensions; i++)
        memcpy(text + base_length + 2 * i, "[]", 2);
    text[base_length + 2 * dimensions] = '\0';
    return text;
}
