// The rules of function calls: the first overload whose parameter types the
// arguments equal wins (no conversions, no ranking), then the access
// qualifiers, out arguments, the rules of a few built-ins, and the
// rewriting of built-in calls into built-in call or operator nodes.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtin_functions.h"
#include "compiler/essl/parser/vexa_essl_layout_qualifier.h"
#include "compiler/essl/sema/vexa_essl_frontend.h"
#include "compiler/essl/types/vexa_essl_constant.h"

namespace {

const uint32_t essl_pimage_format_r8 = 1;

// The six relational built-ins are numbered 114 to 119, in the order of the rows in
// essl_prelational_operator, and essl_pnot follows at 120. The range test and the row index both
// rest on these two numbers.
const uint32_t essl_plessthan = 114;
const uint32_t essl_pnot = 120;
// The pairs named first and last are inclusive ranges, so a built-in numbered in between falls
// under the same rule.
const uint32_t essl_patomic_first = 209;
const uint32_t essl_patomic_last = 216;
const uint32_t essl_pimage_store = 222;
// The block rules list 233 and 234 again to recognise these calls in compute shaders, so a change
// of number has to be made in both files.
const uint32_t essl_pload_explicit = 233;
const uint32_t essl_pstore_explicit = 234;
const uint32_t essl_ptile_read_first = 235;
const uint32_t essl_ptile_read_last = 237;
const uint32_t essl_pinterpolate_first = 239;
const uint32_t essl_pinterpolate_last = 241;
const uint32_t essl_pall_samples_equal = 251;

uint32_t essl_pparameter_count(const essl_symbol *function)
{
    uint32_t count = 0;
    for (const essl_var_decl *p = function->parameters; p != nullptr; p = p->next)
        count++;
    return count;
}

// The access bits an argument carries: its variable's and those of the
// members selected on the way to it.
uint32_t essl_pargument_access(const essl_node *node)
{
    // For b.s.m the walk starts at m and moves outward, collecting the bits of m, then of s, and
    // finally those of the variable b, where it ends.
    uint32_t bits = 0;
    while (node != nullptr) {
        const uint32_t kind = essl_node_kind(node);
        if (kind == ESSL_NODE_VARIABLE_REF)
            return bits | (node->datum.symbol != nullptr ? node->datum.symbol->qualifiers.memory : 0u);
        const bool member = kind == ESSL_NODE_UNARY && node->op.number == ESSL_OP_MEMBER_SELECT;
        if (member && node->datum.member != nullptr)
            bits |= node->datum.member->qualifiers.memory;
        // Swizzles and indexing are passed through without adding bits. Any other node, such as a
        // call or a sum, yields a fresh value, so the walk stops with what it has collected.
        const bool through = member || (kind == ESSL_NODE_UNARY && node->op.number == ESSL_OP_SWIZZLE) ||
                             (kind == ESSL_NODE_BINARY && node->op.number == ESSL_OP_INDEX);
        if (!through || node->child_count == 0)
            return bits;
        node = node->children[0];
    }
    return bits;
}

struct essl_paccess_bit {
    uint32_t bit;
    const char *message;
};

// The order decides which message an argument gets when it drops several bits: the first row that
// applies wins.
const essl_paccess_bit essl_paccess_bits[] = {
    {ESSL_MEMORY_READONLY, "Function call discards 'readonly' access qualifier.\n"},
    {ESSL_MEMORY_WRITEONLY, "Function call discards 'writeonly' access qualifier.\n"},
    {ESSL_MEMORY_VOLATILE, "Function call discards 'volatile' access qualifier.\n"},
    {ESSL_MEMORY_COHERENT, "Function call discards 'coherent' access qualifier.\n"},
};

// The message for an access bit the parameter drops, or NULL.
const char *essl_pdiscarded_access(const essl_symbol *candidate, const essl_var_decl *parameter,
                                   const essl_node *argument)
{
    // What remains are the bits the argument has and the parameter lacks. A parameter that
    // declares the same qualifiers leaves nothing to report.
    const uint32_t bits = essl_pargument_access(argument) & ~parameter->qualifiers.memory;
    const bool image = argument->type != nullptr && essl_type_is_image(argument->type);
    const uint32_t direction = parameter->qualifiers.param_direction;
    const bool builtin = essl_symbol_is_builtin_overload(candidate);
    for (const essl_paccess_bit &b : essl_paccess_bits) {
        if ((bits & b.bit) == 0)
            continue;
        // A dropped volatile or coherent does not refuse a built-in call. Readonly matters for out
        // and inout parameters, writeonly for in parameters, and both for images.
        if (builtin) {
            // Built-ins keep what their parameters do not read or write.
            if (b.bit == ESSL_MEMORY_READONLY && (image || direction >= 2))
                return b.message;
            if (b.bit == ESSL_MEMORY_WRITEONLY && (image || direction <= 1))
                return b.message;
            continue;
        }
        // An image, and an out or inout argument, is reached through its
        // variable, so every bit must stay; anything else reaches an in
        // parameter as a copy, which only a writeonly source refuses.
        if (image || direction >= 2 || b.bit == ESSL_MEMORY_WRITEONLY)
            return b.message;
    }
    return nullptr;
}

// essl_pno_match lets the search go on to the next overload. essl_pfailed means an error has been
// reported, so the caller has to stop without adding another.
enum essl_pmatch { essl_pno_match, essl_pmatched, essl_pfailed };

essl_pmatch essl_pmatch_candidate(essl_typecheck_context *context, const essl_node *call, const essl_symbol *candidate)
{
    // Equal counts are what keep the parameter pointer in the loop below from running past the end
    // of its list.
    if (essl_pparameter_count(candidate) != call->child_count)
        return essl_pno_match;
    bool equal = true;
    const essl_var_decl *parameter = candidate->parameters;
    for (uint32_t i = 0; i < call->child_count; i++, parameter = parameter->next) {
        const essl_node *argument = call->children[i];
        // The loop goes on after a mismatch, so the access bits of later arguments whose types do
        // match are still examined.
        if (!essl_types_match(argument->type, parameter->type)) {
            equal = false;
            continue;
        }
        const char *message = essl_pdiscarded_access(candidate, parameter, argument);
        if (message != nullptr) {
            essl_typecheck_fail(context, ESSL_ERROR_CODE_ACCESS_QUALIFIER, argument->source_offset, message);
            return essl_pfailed;
        }
    }
    return equal ? essl_pmatched : essl_pno_match;
}

const char *essl_pname_of(essl_typecheck_context *context, const essl_symbol *function)
{
    // Symbol names come with a length, while the messages need a terminated string. A null result
    // has been reported as out of memory, so callers just leave out their own message.
    const char *name = cmpbep_string_to_cstr(context->pool, function->name, function->name_length);
    if (name == nullptr)
        essl_typecheck_out_of_memory(context);
    return name;
}

// Out and inout arguments: writable, and the parameter not const.
bool essl_pcheck_out_arguments(essl_typecheck_context *context, essl_node *call, const essl_symbol *function)
{
    // Parameters and arguments are walked side by side without a count check; this holds because
    // the function has already matched the call.
    const essl_var_decl *parameter = function->parameters;
    for (uint32_t i = 0; i < call->child_count; i++, parameter = parameter->next) {
        const uint32_t direction = parameter->qualifiers.param_direction;
        // Directions below 2 are inputs. A direction of 2 is out, and anything above it is inout,
        // as the message below words it.
        if (direction < 2)
            continue;
        if ((parameter->qualifiers.storage & ESSL_STORAGE_CONST) != 0) {
            const char *name = essl_pname_of(context, function);
            if (name != nullptr)
                _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, call->children[i]->source_offset,
                                   "In function '%s', parameter %d has both 'const' and '%s' qualifiers.\n", name,
                                   static_cast<int>(i + 1), direction == 2 ? "out" : "inout");
            return false;
        }
        if (!essl_check_lvalue(context, call->children[i]))
            return false;
    }
    return true;
}

bool essl_pis_variable_or_element(const essl_node *node)
{
    // One level of indexing is allowed. Both v and v[i] pass, while v[i][j] fails because the
    // child of its outer index is another index, and v.x fails because it is not an index at all.
    if (essl_node_kind(node) == ESSL_NODE_BINARY && node->op.number == ESSL_OP_INDEX && node->child_count != 0)
        node = node->children[0];
    return node != nullptr && essl_node_kind(node) == ESSL_NODE_VARIABLE_REF && node->datum.symbol != nullptr;
}

// The user inputs (and for the load and store functions outputs) that the
// first argument of the attribute-access functions must name.
bool essl_pcheck_interface_argument(essl_typecheck_context *context, const essl_node *call, const essl_symbol *function,
                                    uint32_t storage, const char *storage_text)
{
    // Needs at least one argument; the built-ins that lead here take the variable as their first.
    const essl_node *argument = call->children[0];
    if (!essl_pis_variable_or_element(argument)) {
        const char *name = essl_pname_of(context, function);
        if (name != nullptr)
            _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, argument->source_offset,
                               "Parameter 1 in function '%s' must be a variable or array element qualified with %s.\n",
                               name, storage_text);
        return false;
    }
    // The test above admitted two shapes, so a node that is not the reference itself is an index
    // with the reference as its first child.
    const essl_node *reference = essl_node_kind(argument) == ESSL_NODE_VARIABLE_REF ? argument : argument->children[0];
    const essl_symbol *variable = reference->datum.symbol;
    const bool builtin = variable->name_length >= 3 && strncmp(variable->name, "gl_", 3) == 0;
    // The storage argument is a mask, so one common bit is enough: in or out for the load and
    // store functions, in alone for the interpolation functions.
    if ((variable->qualifiers.storage & storage) != 0 && !builtin)
        return true;
    const char *name = essl_pname_of(context, function);
    if (name != nullptr)
        _essl_error_report(context->log, ESSL_ERROR_CODE_L0001, argument->source_offset,
                           "Parameter 1 in function '%s' must be a user defined variable or array element qualified "
                           "with %s.\n",
                           name, storage_text);
    return false;
}

// Runs after overload matching, so the arguments have the number and types that each built-in
// expects. The result is true for built-ins without a rule of their own.
bool essl_pcheck_builtin_rules(essl_typecheck_context *context, const essl_node *call, const essl_symbol *function)
{
    const uint32_t op = function->op;
    const uint32_t at = call->child_count != 0 ? call->children[0]->source_offset : call->source_offset;
    if (op >= essl_patomic_first && op <= essl_patomic_last) {
        essl_symbol *variable = essl_node_get_lvalue_symbol(call->children[0]);
        const uint32_t storage = variable != nullptr ? variable->qualifiers.storage : 0;
        // essl_typecheck_fail_named returns null in every case, so comparing its result with null
        // reports the error and yields false in one step. The rules below use the same form.
        if ((storage & (ESSL_STORAGE_SHARED | ESSL_STORAGE_BUFFER)) == 0)
            return essl_typecheck_fail_named(
                       context, ESSL_ERROR_CODE_L0001, at,
                       "In function '%s' parameter 1 must be either a buffer or a shared variable.\n",
                       function) != nullptr;
        // Marks the shared variable itself, so the fact outlives this call. The pointer is not
        // null here, because a null variable gave a storage of 0 and failed above.
        if ((storage & ESSL_STORAGE_SHARED) != 0)
            variable->used_by_atomic = 1;
        return true;
    }
    if (op == essl_pload_explicit || op == essl_pstore_explicit)
        return essl_pcheck_interface_argument(context, call, function, ESSL_STORAGE_IN | ESSL_STORAGE_OUT,
                                              "'in' or 'out'");
    if (op >= essl_pinterpolate_first && op <= essl_pinterpolate_last)
        return essl_pcheck_interface_argument(context, call, function, ESSL_STORAGE_IN, "'in'");
    // Both arguments have to be constant; one that is not refuses the call.
    if (op >= essl_ptile_read_first && op <= essl_ptile_read_last &&
        (!essl_is_constant_tree(call->children[0]) || !essl_is_constant_tree(call->children[1])))
        return essl_typecheck_fail_named(context, ESSL_ERROR_CODE_L0001, at,
                                         "Both parameters of function '%s' must be constant.\n", function) != nullptr;
    if (op == essl_pall_samples_equal && !essl_is_constant_tree(call->children[0]))
        return essl_typecheck_fail_named(context, ESSL_ERROR_CODE_L0001, at,
                                         "Render target mask parameter of function '%s' must be constant.\n",
                                         function) != nullptr;
    return true;
}

// The typed comparison a relational built-in becomes, by the kind of its
// first argument.
uint32_t essl_prelational_operator(uint32_t op, const essl_type *argument)
{
    // float, signed, unsigned per built-in from lessThan on.
    static const uint32_t operators[6][3] = {
        {ESSL_OP_FLOAT_LESS, ESSL_OP_SINT_LESS, ESSL_OP_UINT_LESS},
        {ESSL_OP_FLOAT_LESS_EQUAL, ESSL_OP_SINT_LESS_EQUAL, ESSL_OP_UINT_LESS_EQUAL},
        {ESSL_OP_FLOAT_GREATER, ESSL_OP_SINT_GREATER, ESSL_OP_UINT_GREATER},
        {ESSL_OP_FLOAT_GREATER_EQUAL, ESSL_OP_SINT_GREATER_EQUAL, ESSL_OP_UINT_GREATER_EQUAL},
        {ESSL_OP_FLOAT_EQUAL, ESSL_OP_INT_EQUAL, ESSL_OP_INT_EQUAL},
        {ESSL_OP_FLOAT_NOT_EQUAL, ESSL_OP_INT_NOT_EQUAL, ESSL_OP_INT_NOT_EQUAL},
    };
    // Equality shares one operator between signed and unsigned, as equal bits mean equal values in
    // both. A bool vector is neither float nor int, takes the last column and so ends at the
    // integer comparison for equal and notEqual.
    const uint32_t kind = essl_type_get_innermost_kind(argument);
    const uint32_t column = kind == ESSL_TYPE_FLOAT ? 0 : kind == ESSL_TYPE_INT && !argument->is_unsigned ? 1 : 2;
    // lessThan on two uvec4 gives row 114 - 114 = 0 and column 2, so ESSL_OP_UINT_LESS. The op has
    // to lie between 114 and 119 or the row is out of bounds; essl_pbuiltin_call tests this first.
    return operators[op - essl_plessthan][column];
}

// The data argument of imageStore has the size its image's format wants.
bool essl_pimage_store_fits(const essl_node *call)
{
    const essl_node *image = call->children[0];
    // Follows first children down to the variable, so an element of an image array is judged by
    // the format of the array's variable.
    while (image != nullptr && essl_node_kind(image) != ESSL_NODE_VARIABLE_REF && image->child_count != 0)
        image = image->children[0];
    // When the image variable or the type of the data is not known, the call is let through.
    if (image == nullptr || essl_node_kind(image) != ESSL_NODE_VARIABLE_REF || image->datum.symbol == nullptr ||
        call->child_count < 3 || call->children[2]->type == nullptr)
        return true;
    // With format 1 the data must have one component; with any other format it must have four.
    const uint32_t wanted = image->datum.symbol->qualifiers.image_format == essl_pimage_format_r8 ? 1 : 4;
    return essl_type_get_vector_size(call->children[2]->type) == wanted;
}

// Acts when the extension's behaviour is warn, and reports at most one use per call, for the first
// row that fits.
void essl_preport_extension_use(essl_typecheck_context *context, const essl_node *call, const essl_symbol *function)
{
    const char *name = nullptr;
    // Only the common and extension rows name an extension; the rows of the
    // shader are these in the same order.
    for (uint32_t set = ESSL_BUILTIN_SET_COMMON; set <= ESSL_BUILTIN_SET_EXTENSION; set++) {
        uint32_t count = 0;
        const essl_builtin_entry *rows = essl_builtin_set_rows(set, &count);
        for (uint32_t i = 0; i < count; i++) {
            if (rows[i].op != function->op || rows[i].extension == 0 ||
                essl_extension_get_behaviour(context->extensions, rows[i].extension) != ESSL_BEHAVIOUR_WARN)
                continue;
            // The name is built when the first fitting row is found, so calls that need no report
            // cost no string.
            if (name == nullptr && (name = essl_pname_of(context, function)) == nullptr)
                return;
            essl_extension_report_use(context->extensions, "Extension '%s' used, function call to '%s'\n",
                                      rows[i].extension, name, nullptr, call->source_offset);
            return;
        }
    }
}

// Turns the matched call node into its final form in place, so pointers to the node stay good. A
// built-in call keeps its number, not becomes a unary operator, and the relational functions
// become binary ones.
essl_node *essl_pbuiltin_call(essl_typecheck_context *context, essl_node *node, const essl_symbol *function)
{
    const uint32_t op = function->op;
    // Tested before the node is changed, so a refused imageStore remains an ordinary function call
    // node.
    if (op == essl_pimage_store && !essl_pimage_store_fits(node))
        return essl_typecheck_fail_named(context, ESSL_ERROR_CODE_S0001, node->source_offset,
                                         "No matching overload for function '%s' found\n", function);
    essl_node_set_kind(node, function->category == ESSL_SYMBOL_BUILTIN_TEXTURE_OVERLOAD ? ESSL_NODE_BUILTIN_CALL_CLASS4
                                                                                        : ESSL_NODE_BUILTIN_CALL);
    node->op.number = op;
    // Some overloads expect more operands than the source may give. A call with 2 arguments and a
    // padded count of 4 gets two float zeros.
    if (node->child_count < function->padded_argument_count) {
        essl_node *zero = essl_node_new_constant(context->pool, 1);
        if (zero == nullptr || (zero->type = essl_type_store_get(context->types, ESSL_TYPE_FLOAT, 1, 0, 0)) == nullptr)
            return essl_typecheck_out_of_memory(context);
        zero->datum.constant.values[0] = essl_scalar_from_float(0.0);
        zero->source_offset = node->source_offset;
        // The same zero node is appended to every missing place, so a later step must not edit one
        // of these children in place: the others would change with it.
        while (node->child_count < function->padded_argument_count)
            if (!essl_node_append_child(context->log, node, zero, context->pool))
                return nullptr;
    }
    essl_preport_extension_use(context, node, function);
    // The arguments already sit where the operators want their operands, so changing the kind and
    // the number is enough.
    if (op == essl_pnot) {
        essl_node_set_kind(node, ESSL_NODE_UNARY);
        node->op.number = ESSL_OP_LOGICAL_NOT;
    } else if (op >= essl_plessthan && op < essl_pnot) {
        essl_node_set_kind(node, ESSL_NODE_BINARY);
        node->op.number = essl_prelational_operator(op, node->children[0]->type);
    }
    return node;
}

} // namespace

int essl_symbol_is_builtin_overload(const essl_symbol *symbol)
{
    // The two categories differ in the node kind their calls get in essl_pbuiltin_call; the
    // matching and access rules treat them alike.
    return symbol->category == ESSL_SYMBOL_BUILTIN_OVERLOAD || symbol->category == ESSL_SYMBOL_BUILTIN_TEXTURE_OVERLOAD;
}

// The format must hold exactly one %s, for the function's name. The null result lets a caller
// report and return in one statement.
essl_node *essl_typecheck_fail_named(essl_typecheck_context *context, uint32_t code, uint32_t at, const char *format,
                                     const essl_symbol *function)
{
    const char *name = essl_pname_of(context, function);
    if (name != nullptr) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        _essl_error_report(context->log, code, at, format, name);
#pragma GCC diagnostic pop
    }
    return nullptr;
}

// Null means an error has been reported. A returned node may still lack a type, when it has no
// callee or an argument was left untyped. The order matters: a candidate is matched first, then
// its out arguments and built-in rules are checked, and the node is changed after these pass.
essl_node *essl_typecheck_call(essl_typecheck_context *context, essl_node *node)
{
    essl_symbol *first = static_cast<essl_symbol *>(node->datum.call.callee);
    if (first == nullptr)
        return node;
    for (uint32_t i = 0; i < node->child_count; i++) {
        // One untyped argument is enough to give up matching, which keeps an earlier error from
        // causing a second one here.
        if (node->children[i] != nullptr && node->children[i]->type != nullptr)
            continue;
        // Left untyped by an earlier rule: nothing to compare, but a user
        // function must still be defined.
        if (first->category == ESSL_SYMBOL_FUNCTION && !cmpbep_ptr_array_push(&context->called_functions, node))
            return essl_typecheck_out_of_memory(context);
        return node;
    }
    // In ESSL 1.00 a user function hides every built-in of its name.
    const bool hides = context->extensions->version == ESSL_VERSION_100 && first->category == ESSL_SYMBOL_FUNCTION;
    essl_symbol *match = nullptr;
    // The condition on match ends the search at the first overload that fits, so the order of the
    // list decides.
    for (essl_symbol *candidate = first; candidate != nullptr && match == nullptr; candidate = candidate->next) {
        const bool builtin = essl_symbol_is_builtin_overload(candidate);
        if ((!builtin && candidate->category != ESSL_SYMBOL_FUNCTION) || (builtin && hides))
            continue;
        // A return type whose array size is still open has to be resolved before the node can take
        // it over below. It is stored back in the candidate, so later calls find it done.
        if (candidate->type != nullptr && essl_type_is_unsized_array(candidate->type) &&
            !essl_resolve_array_size(context, &candidate->type, -1, nullptr, candidate->source_value))
            return nullptr;
        switch (essl_pmatch_candidate(context, node, candidate)) {
        // The access error has been reported, so trying further overloads or adding the no
        // matching overload message would hide the real cause.
        case essl_pfailed:
            return nullptr;
        case essl_pmatched:
            match = candidate;
            break;
        case essl_pno_match:
            break;
        }
    }
    if (match == nullptr)
        return essl_typecheck_fail_named(context, ESSL_ERROR_CODE_S0001, node->source_offset,
                                         "No matching overload for function '%s' found\n", first);
    if (!essl_pcheck_out_arguments(context, node, match))
        return nullptr;
    if (essl_symbol_is_builtin_overload(match) && !essl_pcheck_builtin_rules(context, node, match))
        return nullptr;
    // Replaces the head of the overload list with the overload chosen, so later steps see the
    // function actually called.
    node->datum.call.callee = match;
    if (match->type == nullptr || (node->type = essl_type_without_decorations(context->pool, match->type)) == nullptr)
        return essl_typecheck_out_of_memory(context);
    // User functions are recorded so that their definitions can be demanded later. Built-ins need
    // none and go on to be rewritten.
    if (!essl_symbol_is_builtin_overload(match)) {
        if (!cmpbep_ptr_array_push(&context->called_functions, node))
            return essl_typecheck_out_of_memory(context);
        return node;
    }
    return essl_pbuiltin_call(context, node, match);
}
