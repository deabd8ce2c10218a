// The type rules of field selections (rewritten in place to a member access
// or a swizzle with its component map), of .length() (a constant for a
// sized array) and of variable references.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/sema/vexa_essl_frontend.h"

namespace {

const uint32_t essl_pauxiliary_sample = 3;
// Compared with the builtin_id of a symbol in essl_pneeds_work_group_size, so these three ids have
// to stay equal to the ones the builtin symbols carry.
const uint32_t essl_pbuiltin_work_group_size = 47;
const uint32_t essl_pbuiltin_global_invocation_id = 50;
const uint32_t essl_pbuiltin_local_invocation_index = 51;

// A message with one name of the source in it; NULL always.
essl_node *essl_pfail_name(essl_typecheck_context *context, uint32_t code, uint32_t at, const char *format,
                           const char *text, int32_t length)
{
    // The name is given as a pointer and a length, so it is copied into a C string in the pool
    // before a %s can print it. If that copy fails, the out of memory failure takes the place of
    // the message.
    const char *name = cmpbep_string_to_cstr(context->pool, text, length);
    if (name == nullptr)
        return essl_typecheck_out_of_memory(context);
    _essl_error_report(context->log, code, at, format, name);
    return nullptr;
}

// Unsized arrays count as arrays here. Field selection therefore rejects both kinds, and
// essl_plength accepts both and separates them later.
bool essl_pis_array(const essl_type *t)
{
    return t->kind == ESSL_TYPE_ARRAY || t->kind == ESSL_TYPE_UNSIZED_ARRAY;
}

// The set (0 xyzw, 1 rgba, 2 stpq) and index of a swizzle character; -1
// when it belongs to none.
int essl_pswizzle_component(char c, int *set)
{
    static const char *const sets[] = {"xyzw", "rgba", "stpq"};
    for (int s = 0; s < 3; s++) {
        const char *at = strchr(sets[s], c);
        // strchr also finds the terminating zero of the set, so without the test on c a zero
        // character would come back as index 4 of the first set. For 'b' the loop misses "xyzw",
        // then returns index 2 with set 1. The set is written on a match only.
        if (c != '\0' && at != nullptr) {
            *set = s;
            return static_cast<int>(at - sets[s]);
        }
    }
    return -1;
}

// Turns the node into a swizzle in place. With a three component vector, .zx gives the map 2, 0
// followed by -1 entries and a result type of size 2. A component may be repeated, so .xx passes
// and also gives size 2. The node is changed only after every check and the type allocation have
// succeeded.
essl_node *essl_pswizzle(essl_typecheck_context *context, essl_node *node, const cmpbep_string &name)
{
    const essl_type *vector = node->children[0]->type;
    const uint32_t at = node->source_offset;
    // This has to come before the loop, which writes one map entry for each character of the name.
    if (name.len > 4)
        return essl_pfail_name(context, ESSL_ERROR_CODE_S0026, at, "Vector swizzle \"%s\" is bigger than 4.\n",
                               name.ptr, name.len);
    int8_t map[ESSL_COMPONENT_MAP_SIZE];
    // Entries past the end of the name stay -1, which marks them as unused and keeps them distinct
    // from component 0.
    memset(map, -1, sizeof(map));
    bool mixed = false;
    int first_set = -1;
    for (int32_t i = 0; i < name.len; i++) {
        int set = 0;
        const int index = essl_pswizzle_component(name.ptr[i], &set);
        if (index < 0) {
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0026, at, "Swizzle field selector '%c' unknown\n",
                               name.ptr[i]);
            return nullptr;
        }
        // The index is known to be non-negative here, so the cast cannot turn -1 into a large
        // value. On a two component vector 'y' (1) passes and 'z' (2) is reported.
        if (static_cast<uint32_t>(index) >= vector->vector_size) {
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0026, at, "Swizzle field selector out of range\n");
            return nullptr;
        }
        // Mixing is only noted here and reported after the loop, so an unknown or out of range
        // character anywhere in the name is reported first. For .xg the first set is 0 and 'g'
        // gives set 1, which makes it mixed.
        mixed |= first_set >= 0 && set != first_set;
        if (first_set < 0)
            first_set = set;
        map[i] = static_cast<int8_t>(index);
    }
    if (mixed)
        return essl_pfail_name(context, ESSL_ERROR_CODE_S0025, at,
                               "Vector swizzle \"%s\" mixes components from different sets\n", name.ptr, name.len);
    // The size of the result is the length of the name, not that of the operand, so a single
    // character yields a type of size 1.
    essl_type *type =
        essl_type_change_vector_size(context->types, const_cast<essl_type *>(vector), static_cast<uint32_t>(name.len));
    if (type == nullptr)
        return essl_typecheck_out_of_memory(context);
    node->op.number = ESSL_OP_SWIZZLE;
    memcpy(node->datum.component_map, map, sizeof(map));
    node->type = type;
    return node;
}

// Selects a named member of a struct or of a block that has an instance name. The node becomes a
// member access only when the member is found, may be read and its type could be made; otherwise
// the node is left as it was.
essl_node *essl_pmember(essl_typecheck_context *context, essl_node *node, const essl_type *owner,
                        const cmpbep_string &name)
{
    essl_var_decl *m = essl_var_decl_find_member(owner, name.ptr, name.len);
    if (m != nullptr) {
        // A write-only member may still be the target of an assignment, so the qualifier matters
        // only when this node is read.
        if (essl_node_is_read(node) && (m->qualifiers.memory & ESSL_MEMORY_WRITEONLY) != 0) {
            _essl_error_report(context->log, ESSL_ERROR_CODE_S0027, node->source_offset,
                               "Cannot read from a writeonly variable\n");
            return nullptr;
        }
        // The expression gets the undecorated type, while the declaration in m keeps its own type
        // unchanged.
        essl_type *type = essl_type_without_decorations(context->pool, m->type);
        if (type == nullptr)
            return essl_typecheck_out_of_memory(context);
        m->used = 1;
        node->op.number = ESSL_OP_MEMBER_SELECT;
        node->datum.member = m;
        node->type = type;
        return node;
    }
    // The member was not found. The message names the variable at the root of the operand, so its
    // symbol has to be looked up first.
    const essl_symbol *base = essl_node_get_lvalue_symbol(node->children[0]);
    if (base == nullptr)
        return nullptr;
    const char *variable = cmpbep_string_to_cstr(context->pool, base->name, base->name_length);
    const char *member = cmpbep_string_to_cstr(context->pool, name.ptr, name.len);
    if (variable == nullptr || member == nullptr)
        return essl_typecheck_out_of_memory(context);
    _essl_error_report(context->log, ESSL_ERROR_CODE_S0026, node->source_offset,
                       "Struct \"%s\" has no member named \"%s\".\n", variable, member);
    return nullptr;
}

// Picks the rule by the type of the operand: arrays and unnamed blocks are refused, structs and
// named blocks go to essl_pmember, vectors of 2 to 4 components go to essl_pswizzle. Scalars and
// whatever else remains get the last message.
essl_node *essl_pfield_selection(essl_typecheck_context *context, essl_node *node)
{
    const essl_type *type = node->children[0]->type;
    // Taken as a local copy, so the helpers can still use the name while they write component_map
    // or member into the datum of the same node.
    const cmpbep_string name = node->datum.field_name;
    const uint32_t at = node->source_offset;
    if (essl_pis_array(type))
        return essl_pfail_name(context, ESSL_ERROR_CODE_S0004, at, "Request for member \"%s\" of an array\n", name.ptr,
                               name.len);
    if (type->kind == ESSL_TYPE_INTERFACE_BLOCK && !type->has_instance_name) {
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0026, at,
                           "Cannot use field selector to access member of unnamed block\n");
        return nullptr;
    }
    if (type->kind == ESSL_TYPE_STRUCT || type->kind == ESSL_TYPE_INTERFACE_BLOCK)
        return essl_pmember(context, node, type, name);
    const bool vector =
        (type->kind == ESSL_TYPE_FLOAT || type->kind == ESSL_TYPE_INT || type->kind == ESSL_TYPE_BOOL) &&
        type->vector_size >= 2 && type->vector_size <= 4;
    if (vector)
        return essl_pswizzle(context, node, name);
    _essl_error_report(context->log, ESSL_ERROR_CODE_S0004, at,
                       "Member reference or swizzle attempted on non-structure and non-vector\n");
    return nullptr;
}

// May return a different node from the one passed in, since a sized array is replaced by a
// constant. The caller has to put the returned node in the place of the old one.
essl_node *essl_plength(essl_typecheck_context *context, essl_node *node)
{
    const uint32_t at = node->source_offset;
    // Child 0 is the object the method is called on, so a second child means that an argument was
    // written.
    if (node->child_count > 1) {
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0004, at, ".length() operator used with arguments\n");
        return nullptr;
    }
    const essl_type *array = node->children[0]->type;
    if (!essl_pis_array(array)) {
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0004, at,
                           ".length() operator can be used only on an array object.\n");
        return nullptr;
    }
    const uint32_t shader = context->target->kind;
    // vertices_declared is set by essl_poutput_layout when it meets a vertex count, so the result
    // depends on the declaration being checked before this expression.
    if (shader == LIR_SHADER_TESS_CONTROL && !context->vertices_declared) {
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0004, at,
                           ".length() operator cannot be used before a 'vertices' layout declaration\n");
        return nullptr;
    }
    // Works the same way with input_primitive_declared, which essl_pinput_layout sets for a
    // geometry shader.
    if (shader == LIR_SHADER_GEOMETRY && !context->input_primitive_declared) {
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0004, at,
                           ".length() operator cannot be used before input primitive mode layout declaration\n");
        return nullptr;
    }
    essl_type *type = essl_type_get_basic_high(context->types, ESSL_TYPE_INT, 1);
    if (type == nullptr)
        return essl_typecheck_out_of_memory(context);
    // A run-time sized array keeps the node for the lowering.
    if (array->kind != ESSL_TYPE_ARRAY || array->size.count == 0) {
        node->type = type;
        return node;
    }
    essl_node *constant = essl_node_new_constant(context->pool, 1);
    if (constant == nullptr)
        return essl_typecheck_out_of_memory(context);
    // An array declared with 5 elements yields the constant 5 of type int. The new node also takes
    // over the source offset, so later messages still point at the call.
    constant->datum.constant.values[0] = array->size.count;
    constant->type = type;
    constant->source_offset = node->source_offset;
    return constant;
}

bool essl_pnamed(const essl_symbol *symbol, const char *name)
{
    return cmpbep_string_equal(symbol->name, symbol->name_length, name, static_cast<int32_t>(strlen(name))) != 0;
}

// True for the work group size itself and for the two builtins that essl_pvariable treats as
// depending on it.
bool essl_pneeds_work_group_size(const essl_symbol *symbol)
{
    return symbol->builtin_id == essl_pbuiltin_work_group_size ||
           symbol->builtin_id == essl_pbuiltin_global_invocation_id ||
           symbol->builtin_id == essl_pbuiltin_local_invocation_index;
}

// The reference becomes a member access of a new reference to the block.
essl_node *essl_pblock_member_reference(essl_typecheck_context *context, essl_node *node, essl_symbol *block,
                                        essl_var_decl *member)
{
    // Fetched before the rewrite, because the node stops being a variable reference below and its
    // datum then holds the member.
    essl_symbol *symbol = node->datum.symbol;
    essl_node *instance = essl_node_new_variable_ref(context->pool, block);
    essl_type *type = essl_type_without_decorations(context->pool, symbol->type);
    // All allocations are done before the kind, operation or datum of the node changes, so a
    // failure never leaves a half converted member access. The child count has to be raised here
    // because a variable reference had no slot for the instance.
    if (instance == nullptr || type == nullptr || !essl_node_set_child_count(node, 1, context->pool))
        return essl_typecheck_out_of_memory(context);
    instance->type = block->type;
    instance->source_offset = block->source_value;
    node->children[0] = instance;
    essl_node_set_kind(node, ESSL_NODE_UNARY);
    node->op.number = ESSL_OP_MEMBER_SELECT;
    node->datum.member = member;
    node->type = type;
    member->used = 1;
    block->used = 1;
    // The node now refers to the block rather than the symbol, so precise and invariant are
    // carried over. They are or-ed in, so one reference cannot clear what another has set.
    block->qualifiers.precise |= symbol->qualifiers.precise;
    block->qualifiers.invariant |= symbol->qualifiers.invariant;
    return node;
}

// Handles a variable in a fixed order: the write-only check, the rewrite of unnamed block members,
// the checks that depend on the shader kind, then marking it used and giving the node its type.
// References without a symbol, or to something other than a variable, are returned untouched.
essl_node *essl_pvariable(essl_typecheck_context *context, essl_node *node)
{
    essl_symbol *symbol = node->datum.symbol;
    if (symbol == nullptr || symbol->category != ESSL_SYMBOL_VARIABLE)
        return node;
    const bool read = essl_node_is_read(node);
    // Done before the block rewrite, so members of unnamed blocks are covered too;
    // essl_pblock_member_reference does not check this itself.
    if (read && (symbol->qualifiers.memory & ESSL_MEMORY_WRITEONLY) != 0) {
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0027, node->source_offset,
                           "Cannot read from a writeonly variable\n");
        return nullptr;
    }
    essl_symbol *block = nullptr;
    essl_var_decl *member =
        essl_unnamed_block_member(context->layout->block_member_names, context->global_scope, symbol, &block);
    // Returns early, so the use is recorded on the member and its block and not on the symbol that
    // carries the member name.
    if (member != nullptr)
        return essl_pblock_member_reference(context, node, block, member);
    if (context->target->kind == LIR_SHADER_COMPUTE && essl_pneeds_work_group_size(symbol)) {
        static const char size_name[] = "gl_WorkGroupSize";
        const essl_symbol *size = essl_scope_lookup_local(context->global_scope, size_name, sizeof(size_name) - 1);
        // The definition is filled in by essl_pset_work_group_size when the input layout
        // declaration is checked. While it is still null, the size is not known at this point of
        // the source.
        if (size != nullptr && size->definition == nullptr)
            return essl_pfail_name(context, ESSL_ERROR_CODE_L0001, node->source_offset,
                                   "Variable '%s' is used before fixed local workgroup size is declared.\n",
                                   symbol->name, symbol->name_length);
    }
    if (context->target->kind == LIR_SHADER_FRAGMENT && symbol->used) {
        // Being a fragment output counts only when the output is read and the framebuffer fetch
        // extension is enabled; a plain write to it does not.
        const bool per_sample = essl_pnamed(symbol, "gl_SampleID") || essl_pnamed(symbol, "gl_SamplePosition") ||
                                essl_pnamed(symbol, "gl_LastFragData") ||
                                symbol->qualifiers.auxiliary == essl_pauxiliary_sample ||
                                (symbol->storage_kind == ESSL_ADDRESS_SPACE_FRAGMENT_OUT && read &&
                                 essl_extension_is_enabled(context->extensions, ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH));
        if (per_sample)
            context->runs_per_sample = 1;
    }
    symbol->used = 1;
    if (symbol->type == nullptr)
        return node;
    const char *name = cmpbep_string_to_cstr(context->pool, symbol->name, symbol->name_length);
    if (name == nullptr)
        return essl_typecheck_out_of_memory(context);
    essl_report_type_extension_use(context, symbol->type->kind,
                                   "Extension '%s' used, variable '%s' with type '%s' referred\n", name,
                                   essl_type_get_name(symbol->type->kind), node->source_offset);
    if ((node->type = essl_type_without_decorations(context->pool, symbol->type)) == nullptr)
        return essl_typecheck_out_of_memory(context);
    return node;
}

} // namespace

// Finds the member that a global name stands for when its block has no instance name. Callers must
// test the returned member and not the block, because the block may already be set when the final
// member lookup returns NULL.
essl_var_decl *essl_unnamed_block_member(const cmpbep_dict *members, essl_scope *global_scope,
                                         const essl_symbol *symbol, essl_symbol **block)
{
    // The map is keyed by name only. Requiring the global scope to return this very symbol keeps a
    // local variable that hides a block member from being taken for the member.
    if (members == nullptr || global_scope == nullptr || symbol->category != ESSL_SYMBOL_VARIABLE ||
        symbol->type == nullptr || essl_scope_lookup_local(global_scope, symbol->name, symbol->name_length) != symbol)
        return nullptr;
    essl_symbol *owner = static_cast<essl_symbol *>(cmpbep_dict_lookup(members, symbol->name, symbol->name_length));
    // The instance-named per-vertex arrays are mapped too, but reached only
    // through their instance.
    if (owner == nullptr || owner == symbol || owner->type == nullptr || owner->type->kind != ESSL_TYPE_INTERFACE_BLOCK)
        return nullptr;
    *block = owner;
    return essl_var_decl_find_member(owner->type, symbol->name, symbol->name_length);
}

// Expects operands to have been checked already, since the rules read the type of child 0. The
// result replaces the node: it may be the same node rewritten, a new constant, or NULL on failure.
essl_node *essl_typecheck_selection(essl_typecheck_context *context, essl_node *node)
{
    switch (essl_node_kind(node)) {
    case ESSL_NODE_VARIABLE_REF:
        return essl_pvariable(context, node);
    case ESSL_NODE_UNARY:
        // Operands whose own rules are still to come stay untyped, and so
        // does what is selected of them.
        if (node->child_count == 0 || node->children[0] == nullptr || node->children[0]->type == nullptr)
            return node;
        if (node->op.number == ESSL_OP_FIELD_SELECT)
            return essl_pfield_selection(context, node);
        if (node->op.number == ESSL_OP_LENGTH_METHOD)
            return essl_plength(context, node);
        return node;
    default:
        return node;
    }
}
