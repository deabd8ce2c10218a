// The rules of function declarations, checked before their bodies: return
// type and parameter qualifiers, and the comparison with the earlier
// declarations of the name, which pairs prototypes with their definitions
// in the declaration map. Also the default-precision statement.

#include <string.h>

#include "compiler/essl/sema/vexa_essl_frontend.h"

namespace {

// Pairs one storage bit with the message for it. The tables below are searched with a bit test, so
// an entry matches whatever other bits are set beside its own.
struct essl_pqualifier_text {
    uint32_t storage;
    const char *message;
};

// Order matters: the first matching entry is the one reported. A return type carrying both the
// uniform and const bits gets the uniform message, because that entry comes earlier.
const essl_pqualifier_text essl_preturn_storage[] = {
    {ESSL_STORAGE_IN, "Input qualifier used on return type\n"},
    {ESSL_STORAGE_ATTRIBUTE, "Attribute qualifier used on return type\n"},
    {ESSL_STORAGE_UNIFORM, "Uniform qualifier used on return type\n"},
    {ESSL_STORAGE_BUFFER, "Buffer qualifier used on return type\n"},
    {ESSL_STORAGE_VARYING, "Varying qualifier used on return type\n"},
    {ESSL_STORAGE_OUT, "Output qualifier used on return type\n"},
    {ESSL_STORAGE_CONST, "Const qualifier used on return type\n"},
    {ESSL_STORAGE_SHARED, "'shared' qualifier used on return type\n"},
};

// Storage bits outside this table, such as const, pass the parameter check. Direction is held
// apart from storage, in param_direction.
const essl_pqualifier_text essl_pparameter_storage[] = {
    {ESSL_STORAGE_ATTRIBUTE, "Attribute qualifier used on function parameter\n"},
    {ESSL_STORAGE_VARYING, "Varying qualifier used on function parameter\n"},
    {ESSL_STORAGE_UNIFORM, "Uniform qualifier used on function parameter\n"},
    {ESSL_STORAGE_BUFFER, "Buffer qualifier used on function parameter\n"},
};

// An array at any depth, struct members included.

bool essl_pholds_array(const essl_type *type)
{
    if (type == nullptr)
        return false;
    // Tested before the struct case, so an array is recognised without looking at its element
    // type. Unsized arrays count too, which lets this run before array sizes are resolved.
    if (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY)
        return true;
    if (type->kind != ESSL_TYPE_STRUCT)
        return false;
    // The recursion finds arrays in nested structures: a struct whose member is a struct holding
    // float[2] gives true.
    for (const essl_var_decl *m = type->members; m != nullptr; m = m->next)
        if (essl_pholds_array(m->type))
            return true;
    return false;
}

// Gives true when the return type is acceptable. The first broken rule ends the check, so one
// declaration yields at most one of these messages. The comparison with nullptr turns the
// reporting helper's pointer result into this function's bool.
bool essl_pcheck_return_type(essl_typecheck_context *context, const essl_symbol *function)
{
    const uint32_t at = function->source_value;
    // This limit applies to ESSL 1.00 alone, and it covers a structure with an array member as
    // well as a plain array.
    if (context->extensions->version == ESSL_VERSION_100 && essl_pholds_array(function->type))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0041, at, "Function returns an array.\n") != nullptr;
    const essl_qualifiers &q = function->qualifiers;
    for (const essl_pqualifier_text &t : essl_preturn_storage)
        if ((q.storage & t.storage) != 0)
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0042, at, t.message) != nullptr;
    if (q.memory != 0)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0042, at,
                                   "Memory access qualifier used on return type\n") != nullptr;
    if (q.interpolation != 0)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0042, at,
                                   "Interpolation qualifier used on return type\n") != nullptr;
    if (q.precise != 0)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0042, at, "'precise' qualifier used on return type\n") !=
               nullptr;
    return true;
}

// The parameter's symbol in the body's scopes, NULL for a prototype.

essl_symbol *essl_pparameter_symbol(const essl_node *declaration, const essl_var_decl *parameter)
{
    // A definition carries its body as child 0; with no children there is no body scope to search.
    const essl_node *body = declaration->child_count != 0 ? declaration->children[0] : nullptr;
    if (body == nullptr || parameter->name.ptr == nullptr)
        return nullptr;
    // Searches outward from the body's scope and stops before the scope that has no parent. That
    // outermost scope is never searched, so a global with the parameter's name cannot be mistaken
    // for the parameter.
    for (const essl_scope *scope = body->op.scope; scope != nullptr && scope->parent != nullptr;
         scope = scope->parent) {
        essl_symbol *symbol = essl_scope_lookup_local(scope, parameter->name.ptr, parameter->name.len);
        if (symbol != nullptr)
            return symbol;
    }
    return nullptr;
}

bool essl_pcheck_parameter(essl_typecheck_context *context, const essl_node *declaration, essl_var_decl *parameter)
{
    const uint32_t at = parameter->source_offset;
    // Also the array members of a structure the parameter holds.
    if (parameter->type != nullptr) {
        // Kept so that a type replaced by the size resolution can be detected by comparing
        // pointers.
        const essl_type *written = parameter->type;
        if (!essl_resolve_array_size(context, &parameter->type, -1, nullptr, at))
            return false;
        // The parameter declaration and its symbol in the body each hold a type pointer. When
        // resolution swaps the declaration's type, the symbol must follow, or the body would be
        // checked against the unresolved one.
        essl_symbol *symbol = written != parameter->type ? essl_pparameter_symbol(declaration, parameter) : nullptr;
        if (symbol != nullptr)
            symbol->type = parameter->type;
    }
    const essl_type *type = parameter->type;
    // A parameter without a type is accepted here, before the checks below that need one.
    if (type == nullptr)
        return true;
    // Values from 2 up are the directions that write back, out and inout. Lower values skip these
    // opaque-type tests.
    if (parameter->qualifiers.param_direction >= 2) {
        const char *message = nullptr;
        if (essl_type_contains_sampler(type, nullptr))
            message = "Samplers cannot have out or inout parameter qualifier.\n";
        else if (essl_type_get_innermost_kind(type) == ESSL_TYPE_ATOMIC_UINT)
            message = "Type atomic_uint cannot have out or inout parameter qualifier.\n";
        else if (essl_type_contains_image(type))
            message = "Images cannot have out or inout parameter qualifier.\n";
        if (message != nullptr)
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_L0001, at, message) != nullptr;
    }
    for (const essl_pqualifier_text &t : essl_pparameter_storage)
        if ((parameter->qualifiers.storage & t.storage) != 0)
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0045, at, t.message) != nullptr;
    // Taken from the innermost element, so an array of samplers is reported under the sampler's
    // own kind.
    const uint32_t kind = essl_type_get_innermost_kind(type);
    const char *kind_name = essl_type_get_name(kind);
    // A name beginning with "$$" counts as unnamed, so "$$0" does but "$a" does not. The length is
    // tested first, so the comparison stays within the name's characters.
    const bool unnamed = parameter->name.ptr == nullptr || parameter->name.len == 0 ||
                         (parameter->name.len >= 2 && strncmp(parameter->name.ptr, "$$", 2) == 0);
    if (unnamed) {
        // There is no parameter name to print, so the type name moves into the first argument and
        // the second stays null.
        essl_report_type_extension_use(context, kind, "Extension '%s' used, unnamed parameter has type '%s'", kind_name,
                                       nullptr, at);
        return true;
    }
    // The name is a pointer and length, while the message needs a terminated string. The copy
    // comes from the context's pool, and a null result is handled as running out of memory.
    const char *name = cmpbep_string_to_cstr(context->pool, parameter->name.ptr, parameter->name.len);
    if (name == nullptr)
        return essl_typecheck_out_of_memory(context) != nullptr;
    essl_report_type_extension_use(context, kind, "Extension '%s' used, parameter '%s' has type '%s'", name, kind_name,
                                   at);
    return true;
}

// Same parameter types (signedness compared, precision ignored); *same_qualifiers
// also compares directions and access bits.
bool essl_psame_signature(const essl_symbol *a, const essl_symbol *b, bool *same_qualifiers)
{
    *same_qualifiers = true;
    const essl_var_decl *p = a->parameters;
    const essl_var_decl *q = b->parameters;
    // Stops at the end of the shorter list; the final test then demands that both ended. For
    // f(int) against f(int, int), q is still non-null, so the signatures differ.
    for (; p != nullptr && q != nullptr; p = p->next, q = q->next) {
        if (!essl_types_match(p->type, q->type))
            return false;
        // Records the difference but keeps going, since a later type mismatch makes this a
        // different overload instead of a qualifier conflict. The flag therefore means something
        // only when the function returns true.
        if (p->qualifiers.param_direction != q->qualifiers.param_direction ||
            p->qualifiers.memory != q->qualifiers.memory)
            *same_qualifiers = false;
    }
    return p == nullptr && q == nullptr;
}

// The key is the prototype symbol's address, so that symbol must not move or be freed while the
// map is in use.
bool essl_pmap(essl_typecheck_context *context, essl_symbol *prototype, essl_symbol *definition)
{
    if (cutils_ptrdict_insert(&context->declaration_map, reinterpret_cast<uintptr_t>(prototype), definition) == 0)
        return true;
    return essl_typecheck_out_of_memory(context) != nullptr;
}

// The new declaration against each earlier one of its name.
bool essl_pcompare_earlier(essl_typecheck_context *context, essl_symbol *function)
{
    const bool es100 = context->extensions->version == ESSL_VERSION_100;
    const bool definition = function->definition != nullptr;
    const uint32_t at = function->source_value;
    for (essl_symbol *earlier = function->next; earlier != nullptr; earlier = earlier->next) {
        // Built-in overloads can appear in the same chain as user declarations, so each entry is
        // classified before comparison.
        const bool builtin = essl_symbol_is_builtin_overload(earlier);
        // In ESSL 1.00 the built-ins sit outside the global scope: a user
        // declaration hides them rather than overloading them.
        if ((!builtin && earlier->category != ESSL_SYMBOL_FUNCTION) || (builtin && es100))
            continue;
        bool same_qualifiers = true;
        // Differing parameter types make a legal overload of a user function, and the walk goes
        // on. Against a built-in the same difference is an error; ESSL 1.00 never gets here with
        // one, as they were skipped above.
        if (!essl_psame_signature(function, earlier, &same_qualifiers)) {
            if (builtin)
                return essl_typecheck_fail_named(context, ESSL_ERROR_CODE_S0054, at,
                                                 "Overloading built-in function '%s' not allowed\n",
                                                 function) != nullptr;
            continue;
        }
        const bool earlier_prototype = !builtin && earlier->definition == nullptr;
        // Functions cannot be overloaded on qualifiers alone: f(in int) followed by f(out int) is
        // an error. The code is S0043 when a definition disagrees with its prototype, and S0023
        // otherwise.
        if (!same_qualifiers) {
            if (earlier_prototype && definition)
                return essl_typecheck_fail_named(context, ESSL_ERROR_CODE_S0043, at,
                                                 "Parameter qualifiers of function definition do not match parameter "
                                                 "qualifiers of function declaration for function '%s'.\n",
                                                 function) != nullptr;
            return essl_typecheck_fail_named(context, ESSL_ERROR_CODE_S0023, at,
                                             "Function '%s' redeclared with different parameter qualifier(s)\n",
                                             function) != nullptr;
        }
        if (!essl_types_match(function->type, earlier->type))
            return essl_typecheck_fail_named(context, ESSL_ERROR_CODE_S0023, at,
                                             "Function '%s' redeclared with different return type\n",
                                             function) != nullptr;
        // From here both declarations agree, and what remains is which of them has a body. A
        // prototype that follows its definition is mapped at once. A definition is mapped from
        // every earlier prototype, because the walk continues after each insert: with prototypes
        // p1 and p2 and then definition d, both p1 and p2 lead to d.
        if (!definition && !builtin && !earlier_prototype) {
            if (!essl_pmap(context, function, earlier))
                return false;
        } else if (!definition) {
            // Repeating a prototype is an error in ESSL 1.00. Later versions accept it and add no
            // map entry here, since no body is known from this pair.
            if (es100)
                return essl_typecheck_fail_named(context, ESSL_ERROR_CODE_S0023, at, "Function '%s' redeclared\n",
                                                 function) != nullptr;
        } else if (!earlier_prototype) {
            // The earlier entry is either a definition or a matching built-in, and neither may be
            // given another body.
            return essl_typecheck_fail_named(context, ESSL_ERROR_CODE_S0023, at, "Function '%s' redefined\n",
                                             function) != nullptr;
        } else if (!essl_pmap(context, earlier, function)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Runs the checks in a fixed order: return type, each parameter, the return type's array size,
// then the earlier declarations. Sizes must be resolved before the last step, which compares
// types. Returns the node unchanged on success and nullptr as soon as one step fails.
essl_node *essl_typecheck_function_declaration(essl_typecheck_context *context, essl_node *node)
{
    essl_symbol *function = node->op.symbol;
    // A node without a symbol has nothing to check and passes.
    if (function == nullptr)
        return node;
    if (!essl_pcheck_return_type(context, function))
        return nullptr;
    for (essl_var_decl *parameter = function->parameters; parameter != nullptr; parameter = parameter->next)
        if (!essl_pcheck_parameter(context, node, parameter))
            return nullptr;
    if (function->type != nullptr &&
        !essl_resolve_array_size(context, &function->type, -1, nullptr, function->source_value))
        return nullptr;
    return essl_pcompare_earlier(context, function) ? node : nullptr;
}

// Reports extension use for the type kind named in the statement. It has no failure path and
// always returns the node. The message needs no further names, hence the two null arguments.
essl_node *essl_typecheck_default_precision(essl_typecheck_context *context, essl_node *node)
{
    essl_report_type_extension_use(context, node->datum.precision_decl.type_kind,
                                   "Extension '%s' used, default precision set\n", nullptr, nullptr,
                                   node->source_offset);
    return node;
}
