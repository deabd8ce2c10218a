// The type rules of constructors: built-in types and arrays, whose
// arguments are consumed component by component, and structs, whose
// arguments pair with the members in order.

#include "compiler/essl/sema/vexa_essl_frontend.h"

namespace {

bool essl_pis_basic(const essl_type *t)
{
    return t->kind == ESSL_TYPE_FLOAT || t->kind == ESSL_TYPE_INT || t->kind == ESSL_TYPE_BOOL;
}

bool essl_pis_array(const essl_type *t)
{
    return t->kind == ESSL_TYPE_ARRAY || t->kind == ESSL_TYPE_UNSIZED_ARRAY;
}

// Reports the argument's type by name and hands back nullptr, so a caller can return the result at
// once. When the name cannot be built, the memory failure takes the place of the message.
essl_node *essl_pbad_argument(essl_typecheck_context *context, const essl_node *argument)
{
    const char *text = essl_type_to_string(context->pool, argument->type);
    if (text == nullptr)
        return essl_typecheck_out_of_memory(context);
    _essl_error_report(context->log, ESSL_ERROR_CODE_S0001, argument->source_offset,
                       "Cannot use arguments of type '%s' for built-in constructors\n", text);
    return nullptr;
}

// Counts scalar components: the arguments' total in have must reach the target's wanted, and no
// argument may start once wanted is reached. children[0] is read without a check, so at least one
// typed argument is a precondition, which essl_typecheck_constructor establishes before the call.
essl_node *essl_pbuiltin_constructor(essl_typecheck_context *context, essl_node *node)
{
    const uint32_t at = node->source_offset;
    const uint32_t count = node->child_count;
    const essl_type *first = node->children[0]->type;
    if (essl_type_is_unsized_array(node->type)) {
        // A constructor of arrays of arrays takes its inner sizes from its
        // first argument.
        if (node->type->kind == ESSL_TYPE_ARRAY && essl_pis_array(first)) {
            // With two arguments of type float[3], a target of float[][] becomes an array of 2
            // elements of type float[3]. The loop below then holds the second argument to the type
            // of the first.
            node->type = essl_type_new_array(context->pool, const_cast<essl_type *>(first), count);
            if (node->type == nullptr)
                return essl_typecheck_out_of_memory(context);
        } else if (!essl_resolve_array_size(context, &node->type, count, nullptr, at)) {
            return nullptr;
        }
    }
    const essl_type *target = node->type;
    // Tested ahead of the component count so that float[2](a, b, c) gets the array message; the
    // loop below would otherwise call c an unused argument.
    if (target->kind == ESSL_TYPE_ARRAY && target->size.count < count)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_L0001, at, "Too many elements in the array initializer\n");
    const bool matrix = target->kind == ESSL_TYPE_MATRIX;
    // A lone scalar fills a vector or a matrix, and a lone matrix converts to one of another size,
    // so these forms skip the component count. Without the early return vec4(1.0) would have 1 of
    // 4 components and mat4(mat3) 9 of 16, and both would end as too few.
    if (count == 1 &&
        ((matrix && (first->kind == ESSL_TYPE_MATRIX || (essl_pis_basic(first) && first->vector_size == 1))) ||
         (essl_pis_basic(target) && essl_pis_basic(first) && first->vector_size == 1)))
        return node;
    const uint64_t wanted = essl_type_get_scalar_count(target);
    uint64_t have = 0;
    for (uint32_t i = 0; i < count; i++) {
        const essl_node *argument = node->children[i];
        // Looked at before the argument is added, so the last one may bring more than is needed.
        // vec3(vec2, vec2) goes 0, 2, 4 and passes, while in vec2(vec2, float) the float finds
        // have at 2 already and is refused.
        if (have >= wanted)
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0008, argument->source_offset,
                                       "Argument unused in constructor\n");
        const essl_type *t = argument->type;
        if (matrix) {
            // A lone matrix has returned above, so a matrix found here stands beside other
            // arguments.
            if (t->kind == ESSL_TYPE_MATRIX)
                return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0010, argument->source_offset,
                                           "Cannot construct a matrix from more than one matrix\n");
            if (!essl_pis_basic(t))
                return essl_pbad_argument(context, argument);
        } else if (target->kind == ESSL_TYPE_ARRAY) {
            if (!essl_types_match(t, target->element)) {
                const char *element = essl_type_to_string(context->pool, target->element);
                if (element == nullptr)
                    return essl_typecheck_out_of_memory(context);
                _essl_error_report(context->log, ESSL_ERROR_CODE_S0001, argument->source_offset,
                                   "Array constructor argument (#%d) type doesn't match the element type of the "
                                   "array (%s).\n",
                                   static_cast<int>(i + 1), element);
                return nullptr;
            }
        } else {
            // A float matrix may feed a vector through its components: vec4(mat2) has exactly the
            // 4 it wants.
            const bool float_matrix =
                t->kind == ESSL_TYPE_MATRIX && t->element != nullptr && t->element->kind == ESSL_TYPE_FLOAT;
            if (!essl_pis_basic(t) && !float_matrix)
                return essl_pbad_argument(context, argument);
        }
        have += essl_type_get_scalar_count(t);
    }
    // Arrays with too few elements end here as well: float[4](a, b) has 2 of 4 scalars.
    if (have < wanted)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0009, at, "Too few arguments for constructor\n");
    return node;
}

// Works in two passes over the members: the first settles their array sizes, the second compares
// types. The order matters because a member such as float[N] has no count to compare until its
// size expression has been evaluated. Equal numbers of arguments and members, established first,
// let both passes walk the list and the children side by side.
essl_node *essl_pstruct_constructor(essl_typecheck_context *context, essl_node *node)
{
    const uint32_t at = node->source_offset;
    const uint32_t count = node->child_count;
    const uint32_t members = essl_type_get_member_count(node->type);
    if (count > members)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0008, at, "Too many arguments for struct constructor\n");
    if (count < members)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0009, at, "Too few arguments for struct constructor\n");
    uint32_t paired = 0;
    for (essl_var_decl *m = node->type->members; m != nullptr; m = m->next) {
        // Member array sizes written as expressions are settled here.
        const essl_type *t = node->children[paired++]->type;
        // The length the argument offers to a member array written without one; -1 tells
        // essl_resolve_array_size that there is none, and an array member without a size is then
        // an error.
        const int64_t implicit = t->kind == ESSL_TYPE_ARRAY    ? int64_t(t->size.count)
                                 : t->kind == ESSL_TYPE_STRUCT ? int64_t(essl_type_get_member_count(t))
                                                               : -1;
        // The settled type is written into m->type, so the struct type's own member list changes
        // for whatever else refers to it.
        if (!essl_resolve_array_size(context, &m->type, implicit, nullptr, m->source_offset))
            return nullptr;
        if (m->type->kind == ESSL_TYPE_ARRAY && implicit > int64_t(m->type->size.count))
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_L0001, at,
                                       "Too many elements in the array initializer\n");
    }
    const essl_var_decl *m = node->type->members;
    for (uint32_t i = 0; i < count; i++, m = m->next) {
        const essl_type *t = node->children[i]->type;
        if (essl_types_match(t, m->type))
            continue;
        // Two neighbours swapped, the rest in place.
        const essl_var_decl *next = m->next;
        // For struct { float a; int b; } the arguments (1, 2.0) match crosswise and get the
        // wrong-order message in place of a conversion error. Reading next->next needs no null
        // test: i + 2 < count means a further member exists, as the counts are equal.
        const bool swapped = next != nullptr && i + 1 < count && essl_types_match(t, next->type) &&
                             essl_types_match(node->children[i + 1]->type, m->type) &&
                             (i + 2 >= count || essl_types_match(node->children[i + 2]->type, next->next->type));
        if (swapped)
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0011, at,
                                       "Arguments in wrong order for structure constructor\n");
        const char *from = essl_type_to_string(context->pool, t);
        const char *to = essl_type_to_string(context->pool, m->type);
        if (from == nullptr || to == nullptr)
            return essl_typecheck_out_of_memory(context);
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0007, at,
                           "Type mismatch, cannot convert argument #%u from '%s' to '%s'\n", i + 1, from, to);
        return nullptr;
    }
    return node;
}

} // namespace

// Returns the node, perhaps with array sizes settled in its type, or nullptr after a failure. A
// node without a type passes through unjudged.
essl_node *essl_typecheck_constructor(essl_typecheck_context *context, essl_node *node)
{
    if (node->type == nullptr)
        return node;
    for (uint32_t i = 0; i < node->child_count; i++) {
        // An argument that has no value to give cannot build anything.
        const essl_node *argument = node->children[i];
        if (argument == nullptr || argument->type == nullptr) {
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0001,
                               argument != nullptr ? argument->source_offset : node->source_offset,
                               "Cannot use arguments of type '%s' for built-in constructors\n", "void");
            return nullptr;
        }
    }
    // The built-in path reads children[0], so an empty list has to stop here. A struct constructor
    // without arguments ends here too.
    if (node->child_count == 0)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0009, node->source_offset,
                                   "Too few arguments for constructor\n");
    return essl_node_kind(node) == ESSL_NODE_STRUCT_CONSTRUCTOR ? essl_pstruct_constructor(context, node)
                                                                : essl_pbuiltin_constructor(context, node);
}
