// Declaration and type utilities of IR generation: front-end types and
// storage kinds as LIR type words, the searches under an expression, the
// flattened offsets of samplers and images, and the fixed reads of
// driver-supplied values.

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

// Maps front-end types, storage kinds and access expressions to what LIR building needs, and
// builds small fixed reads of driver-supplied data. The tree searches change nothing and return
// pointers into the tree: one follows first children down a chain of selections, the wider one
// then tries the remaining children in order. The opaque offset uses the same tree shape,
// recursing to the variable and adding one term per subscript or member on the way back. The
// builders answer null when a node cannot be made. This table gives the address space of each
// storage kind; lir_gen_storage_pointer_type guards its bounds.
const uint32_t essl_storage_address_space[LIR_GEN_FRONTEND_STORAGE_KINDS] = {5, 2, 6, 2, 9, 0, 1, 0, 1, 2, 2, 2, 2, 2,
                                                                             2, 2, 0, 1, 1, 2, 0, 4, 3, 2, 2, 2, 7};

namespace {

// The one precision that is held in 16 bits; any other value gets 32.
const uint32_t lir_gen_precision_medium = 2;
// These two identifiers are all that differs between the two uniform element readers below.
const uint32_t lir_gen_builtin_non_rmu = 8;
const uint32_t lir_gen_builtin_non_rmu_per_view = 9;
// The opcode that takes a fourth operand in lir_gen_image_atomic_call.
const uint32_t lir_gen_compare_and_swap = 173;
const lir_type lir_gen_int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);

// Opaque kinds LIR holds as integer handles.
bool lir_gen_integer_like(uint32_t kind)
{
    // A kind missing from these ranges that is not float, bool or int has no LIR type, and
    // lir_gen_type_of answers 0 for it.
    return (kind >= 5 && kind <= 9) || kind == 29 || kind == 30 || (kind >= 33 && kind <= 36) ||
           (kind >= 38 && kind <= 44) || (kind >= 48 && kind <= 60) || (kind >= 78 && kind <= 89) || kind == 96;
}

// Accepts null and answers false, so the predicates built on it can be applied to a missing child.
bool lir_gen_is_op(const essl_node *node, uint32_t kind, uint32_t op)
{
    return node != nullptr && essl_node_kind(node) == kind && node->op.number == op;
}

// Child 0 is the indexed expression and child 1 the index.
bool lir_gen_is_subscript(const essl_node *node)
{
    return lir_gen_is_op(node, ESSL_NODE_BINARY, ESSL_OP_INDEX);
}

// Child 0 is the aggregate; the selected member is in datum.member.
bool lir_gen_is_member(const essl_node *node)
{
    return lir_gen_is_op(node, ESSL_NODE_UNARY, ESSL_OP_MEMBER_SELECT);
}

bool lir_gen_is_swizzle(const essl_node *node)
{
    return lir_gen_is_op(node, ESSL_NODE_UNARY, ESSL_OP_SWIZZLE);
}

// Unlike the predicates above this one has no null test; its callers make it first.
bool lir_gen_is_variable(const essl_node *node)
{
    const uint32_t kind = essl_node_kind(node);
    return kind == ESSL_NODE_VARIABLE_REF || kind == ESSL_NODE_STORAGE_REF;
}

// Null for a child that is not there, but the node itself must exist.
essl_node *lir_gen_child(const essl_node *node, uint32_t i)
{
    return i < node->child_count ? node->children[i] : nullptr;
}

// The declaration a variable node stands for.
essl_symbol *lir_gen_variable_symbol(const essl_node *node)
{
    // Whatever is not a variable reference is taken for a storage reference, so callers check
    // lir_gen_is_variable first.
    return essl_node_kind(node) == ESSL_NODE_VARIABLE_REF ? node->datum.symbol : node->datum.storage_ref.symbol;
}

// The node under a chain of member selections, swizzles, subscripts and,
// when allowed, constructors.
const essl_node *lir_gen_chain_base(const essl_node *node, bool constructors)
{
    // Only child 0 is followed, so an index expression is never mistaken for the base. The result
    // can be null or a node that is no variable, such as a call, and callers must test it.
    while (node != nullptr && (lir_gen_is_member(node) || lir_gen_is_swizzle(node) || lir_gen_is_subscript(node) ||
                               (constructors && essl_node_kind(node) == ESSL_NODE_CONSTRUCTOR)))
        node = lir_gen_child(node, 0);
    return node;
}

// -1 when no variable lies under the node.
int32_t lir_gen_interpolation_of(const essl_node *node)
{
    if (node == nullptr)
        return -1;
    // A member's own interpolation wins over that of the variable beneath it. A member with 0
    // decides nothing, and the search goes on to the variable.
    if (lir_gen_is_member(node) && node->datum.member != nullptr && node->datum.member->qualifiers.interpolation != 0)
        return static_cast<int32_t>(node->datum.member->qualifiers.interpolation);
    const uint32_t kind = essl_node_kind(node);
    if (kind == ESSL_NODE_VARIABLE_REF)
        return static_cast<int32_t>(node->datum.symbol->qualifiers.interpolation);
    // A storage reference counts as found, with value 0, which ends the search.
    if (kind == ESSL_NODE_STORAGE_REF)
        return 0;
    // The first child with an answer decides, and 0 is an answer: for a[i] the qualifier of a is
    // returned even when it is 0, and i is not looked at. Only -1 moves on to the next child.
    for (uint32_t i = 0; i < node->child_count; i++) {
        const int32_t found = lir_gen_interpolation_of(node->children[i]);
        if (found >= 0)
            return found;
    }
    return -1;
}

// Loads one element of a built-in uniform through a pointer in address space 9 and a constant
// index. Each step is skipped when the one before gave null, so one null at the end covers them
// all.
lir_node *lir_gen_non_rmu_element(lir_context *context, lir_block *block, lir_type type, uint32_t index,
                                  uint32_t identifier)
{
    lir_symbol *symbol = lir_get_builtin_uniform(context, identifier);
    lir_node *pointer =
        symbol != nullptr ? lir_node_new_symbol_pointer(context, block, lir_type_make_pointer(2, 9), symbol) : nullptr;
    lir_node *at = pointer != nullptr ? lir_build_int_const(context, block, index, 1, LIR_SIZE_CLASS_32) : nullptr;
    return at != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MEM_194, type, pointer, at) : nullptr;
}

// The buffer's address as a 32-bit integer, with a byte offset added.
lir_node *lir_gen_buffer_address(lir_context *context, lir_block *block, lir_symbol *symbol, uint32_t offset)
{
    // The pointer is cast to an integer so that the offset can be added with a plain ADD. An
    // offset of 0 adds no node.
    lir_node *address = lir_node_new_symbol_address(context, block, lir_type_make_pointer(2, 10), symbol);
    lir_node *word =
        address != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, lir_gen_int32, address) : nullptr;
    if (word == nullptr || offset == 0)
        return word;
    lir_node *constant = lir_build_int_const(context, block, offset, 1, LIR_SIZE_CLASS_32);
    return constant != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, lir_gen_int32, word, constant)
                               : nullptr;
}

// Decides the layered argument of an image atomic from the image's type kind.
bool lir_gen_arrayed_or_cube_image(uint32_t kind)
{
    return (kind >= 52 && kind <= 54) || (kind >= 58 && kind <= 62) || (kind >= 78 && kind <= 82);
}

} // namespace

// The scalar kind, the precision and the vector size make the type word: a medium-precision float
// vector of 3 becomes three 16-bit float lanes. The answer 0 means that there is no such type, as
// for null, structures and arrays, and callers must not build with it.
lir_type lir_gen_type_of(const essl_type *type)
{
    if (type == nullptr)
        return 0;
    uint32_t kind = 0;
    if (type->kind == ESSL_TYPE_FLOAT)
        kind = LIR_TYPE_KIND_FLOAT;
    else if (type->kind == ESSL_TYPE_BOOL)
        kind = LIR_TYPE_KIND_BOOL;
    else if (type->kind == ESSL_TYPE_INT || lir_gen_integer_like(type->kind))
        kind = LIR_TYPE_KIND_INT;
    else
        return 0;
    return lir_type_make(kind, lir_gen_precision_size_class(type->precision), type->vector_size);
}

uint32_t lir_gen_precision_size_class(uint32_t precision)
{
    return precision == lir_gen_precision_medium ? LIR_SIZE_CLASS_16 : LIR_SIZE_CLASS_32;
}

// Combines the address space of a storage kind with the size class of its pointers. Kind 2 gives a
// 64-bit class in space 6, kind 21 a 16-bit class in space 4. The size class matters beyond the
// pointer: lir_gen_opaque_offset computes in it.
lir_type lir_gen_storage_pointer_type(uint32_t storage_kind)
{
    uint32_t size_class = LIR_SIZE_CLASS_32;
    if (storage_kind == 21 || storage_kind == 22)
        size_class = LIR_SIZE_CLASS_16;
    else if (storage_kind == 0 || storage_kind == 2 || storage_kind == 26)
        size_class = LIR_SIZE_CLASS_64;
    // A kind past the end of the table gets space 2 instead of reading out of bounds.
    const uint32_t space = storage_kind < LIR_GEN_FRONTEND_STORAGE_KINDS ? essl_storage_address_space[storage_kind] : 2;
    return lir_type_make_pointer(size_class, space);
}

uint32_t lir_get_max_num_views(const uint32_t features[HWFEAT_FEATURE_WORDS])
{
    return lir_features_have_multiview_idvs(features) ? 8 : 4;
}

essl_node *lir_gen_convert_to_type(essl_type_store *type_store, cmpbep_pool *node_pool, essl_type *wanted,
                                   essl_node *expression, const essl_node *position_source)
{
    const essl_type *type = expression->type;
    // A difference in precision alone is no reason to convert: equal kind and vector size return
    // the expression itself, not a copy.
    if (type == wanted || (type->kind == wanted->kind && type->vector_size == wanted->vector_size))
        return expression;
    // Only the kind comes from wanted; the lane count stays that of the expression. An int vector
    // of 3 converted to a float scalar type becomes a float vector of 3.
    essl_type *result = essl_type_store_get_vector(type_store, wanted->kind, type->vector_size);
    essl_node *node = result != nullptr ? essl_node_new_type_convert(node_pool, ESSL_OP_PRECISION_CONVERT, expression,
                                                                     expression->type)
                                        : nullptr;
    if (node == nullptr)
        return nullptr;
    // The node was created with the expression's type, so the converted type has to be set here.
    // The position is taken from position_source, which may be another node than the expression.
    node->type = result;
    node->source_offset = position_source->source_offset;
    node->location_valid = position_source->location_valid;
    node->location_a = position_source->location_a;
    node->location_b = position_source->location_b;
    return node;
}

// Tries the plain chain of selections first and the wider search only when that ends at something
// other than a variable reference. A storage reference ends in null, since only a variable
// reference is answered with its symbol.
essl_symbol *essl_node_get_referenced_declaration(const essl_node *expression)
{
    const essl_node *base = lir_gen_chain_base(expression, false);
    if (base == nullptr)
        return nullptr;
    if (essl_node_kind(base) != ESSL_NODE_VARIABLE_REF)
        base = lir_gen_find_variable_base(base);
    return base != nullptr && essl_node_kind(base) == ESSL_NODE_VARIABLE_REF ? base->datum.symbol : nullptr;
}

// Subscripts and members are followed through child 0 alone. At any other node the children are
// searched depth first, in order, and the first variable wins; a swizzle, which the loop does not
// step over, is passed this way. The result may be a variable or a storage reference.
const essl_node *lir_gen_find_variable_base(const essl_node *expression)
{
    const essl_node *node = expression;
    while (node != nullptr && (lir_gen_is_subscript(node) || lir_gen_is_member(node)))
        node = lir_gen_child(node, 0);
    if (node == nullptr || lir_gen_is_variable(node))
        return node;
    for (uint32_t i = 0; i < node->child_count; i++) {
        const essl_node *found = lir_gen_find_variable_base(node->children[i]);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

// Finds the index of the subscript that sits directly on a variable: for v[2].a[1] the outer
// subscript has a member as its base, so the search goes down child 0 to v[2] and returns the node
// of 2. The declaration is written only when such a subscript is found, so a caller that reads it
// regardless must set it beforehand.
const essl_node *lir_gen_find_vertex_index(const essl_node *lvalue, essl_symbol **declaration)
{
    if (lvalue == nullptr)
        return nullptr;
    const essl_node *base = lir_gen_child(lvalue, 0);
    if (lir_gen_is_subscript(lvalue) && base != nullptr && essl_node_kind(base) == ESSL_NODE_VARIABLE_REF) {
        if (declaration != nullptr)
            *declaration = base->datum.symbol;
        return lir_gen_child(lvalue, 1);
    }
    for (uint32_t i = 0; i < lvalue->child_count; i++) {
        const essl_node *found = lir_gen_find_vertex_index(lvalue->children[i], declaration);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

// Looks through constructors as well, by their first argument. The answer 0 is also storage kind
// 0, so it does not tell a missing variable apart.
uint32_t lir_gen_lvalue_storage_kind(const essl_node *lvalue)
{
    const essl_node *base = lir_gen_chain_base(lvalue, true);
    return base != nullptr && lir_gen_is_variable(base) ? lir_gen_variable_symbol(base)->storage_kind : 0;
}

// An address that leads back to an alloca answers 0 whatever the expression names, because the
// data then lives in that local memory and not in the declaration's storage. The const_cast is
// needed only for the signature; the search reads the node and does not change it.
uint32_t lir_gen_address_storage_kind(const essl_node *lvalue, const lir_node *address)
{
    if (lir_gen_find_alloca(const_cast<lir_node *>(address)) != nullptr)
        return 0;
    const essl_node *base = lir_gen_find_variable_base(lvalue);
    return base != nullptr && essl_node_kind(base) == ESSL_NODE_VARIABLE_REF ? base->datum.symbol->storage_kind : 0;
}

// A member selected directly from a variable answers with its own qualifiers, a deeper access with
// those of the variable: b.c gives those of c, b.s.x those of b. The pointer refers into the tree
// and is null when no variable lies at the base.
const essl_qualifiers *lir_gen_lvalue_qualifiers(const essl_node *lvalue)
{
    if (lir_gen_is_member(lvalue)) {
        const essl_node *base = lir_gen_child(lvalue, 0);
        if (base != nullptr && essl_node_kind(base) == ESSL_NODE_VARIABLE_REF && lvalue->datum.member != nullptr)
            return &lvalue->datum.member->qualifiers;
    }
    const essl_node *base = lir_gen_chain_base(lvalue, false);
    return base != nullptr && lir_gen_is_variable(base) ? &lir_gen_variable_symbol(base)->qualifiers : nullptr;
}

// No variable found (-1) and no interpolation set (0) both come out as 0.
uint32_t lir_gen_find_interpolation(const essl_node *expression)
{
    const int32_t found = lir_gen_interpolation_of(expression);
    return found > 0 ? static_cast<uint32_t>(found) : 0;
}

// Only arrays qualify, sized or unsized. Tessellation control accepts storage kind 6 besides 5,
// tessellation evaluation and geometry only 5, and the other stages none.
bool lir_gen_is_per_vertex_array(const lir_gen_state *state, const essl_symbol *declaration)
{
    const essl_type *type = declaration->type;
    if (type == nullptr || (type->kind != ESSL_TYPE_ARRAY && type->kind != ESSL_TYPE_UNSIZED_ARRAY))
        return false;
    const uint32_t stage = state->target->kind;
    const uint32_t storage = declaration->storage_kind;
    if (stage == LIR_SHADER_TESS_CONTROL)
        return storage == 5 || storage == 6;
    return (stage == LIR_SHADER_TESS_EVALUATION || stage == LIR_SHADER_GEOMETRY) && storage == 5;
}

// Follows operand 0 only, so an alloca used as a later operand is not found. An add on a bit-cast
// alloca leads back to it when the cast is the first operand; a node without operands ends the
// search with null.
lir_node *lir_gen_find_alloca(lir_node *node)
{
    while (node != nullptr && node->opcode != CMPBE_OP_ALLOCA)
        node = lir_node_num_operands(node) != 0 ? lir_node_get_operand(node, 0) : nullptr;
    return node;
}

// The number of slots a type takes among the opaque objects the predicate accepts. An array
// multiplies and a structure adds up: 3 elements of a structure with two samplers count 6. An
// unsized array is not expanded but handed to the predicate as it is.
uint64_t lir_gen_count_opaque(const essl_type *type, lir_gen_opaque_predicate predicate)
{
    if (type == nullptr)
        return 0;
    if (type->kind == ESSL_TYPE_ARRAY)
        return type->size.count * lir_gen_count_opaque(type->element, predicate);
    if (type->kind == ESSL_TYPE_STRUCT || type->kind == ESSL_TYPE_INTERFACE_BLOCK) {
        uint64_t count = 0;
        for (const essl_var_decl *member = type->members; member != nullptr; member = member->next)
            count += lir_gen_count_opaque(member->type, predicate);
        return count;
    }
    return predicate(type) ? 1 : 0;
}

// Adds up the slot offset of an access to a sampler or image within its variable. With a structure
// of sampler a and sampler b[4], so 5 slots, and an array s[3] of it, s[2].b[1] gives 2 * 5 for
// s[2], 1 for the member a before b, and 1 * 1 for the last index: 12. True with *offset null
// means that the expression has no subscript or member and needs no offset.
bool lir_gen_opaque_offset(lir_gen_state *state, const essl_node *lvalue, lir_node **offset, lir_type pointer_type)
{
    *offset = nullptr;
    const bool member = lir_gen_is_member(lvalue);
    if (lvalue == nullptr || (!member && !lir_gen_is_subscript(lvalue)))
        return true;
    // Address space 3 counts images, any other samplers. Only one sort is counted, so images in a
    // structure do not shift the offsets of its samplers.
    lir_gen_opaque_predicate predicate =
        lir_type_get_address_space(pointer_type) == 3 ? essl_type_is_image : essl_type_is_sampler;
    const essl_node *base = lir_gen_child(lvalue, 0);
    lir_node *base_offset = nullptr;
    // The base goes first, so the index expressions are generated from the variable outwards. A
    // null base_offset after success means that the base is the bare variable.
    if (base == nullptr || !lir_gen_opaque_offset(state, base, &base_offset, pointer_type))
        return false;
    lir_context *context = state->context;
    lir_block *block = state->block;
    const uint32_t size_class = lir_type_get_element_size(pointer_type);
    const lir_type index_type = lir_type_make(LIR_TYPE_KIND_INT, size_class, 1);
    lir_node *part = nullptr;
    if (member) {
        // A member starts after the slots of the members declared before it, so its part is a
        // constant.
        uint64_t before = 0;
        for (const essl_var_decl *m = base->type->members; m != nullptr && m != lvalue->datum.member; m = m->next)
            before += lir_gen_count_opaque(m->type, predicate);
        part = lir_build_int_const(context, block, before, 1, size_class);
    } else {
        essl_node *index_expression = lir_gen_child(lvalue, 1);
        lir_node *index =
            index_expression != nullptr ? lir_gen_expr_in_mode(index_expression, state, LIR_GEN_MODE_VALUE) : nullptr;
        if (index == nullptr)
            return false;
        // The offset is computed in the size class of the pointer, and the index has to match
        // before the multiply. A narrower index is zero-extended, so it is taken as unsigned; a
        // wider one loses its upper bits.
        const uint32_t index_class = lir_type_get_element_size(index->type);
        if (index_class < size_class)
            index = lir_node_new_unary(context, block, CMPBE_OP_ZEXT, index_type, index);
        else if (index_class > size_class)
            index = lir_node_new_unary(context, block, CMPBE_OP_TRUNC, index_type, index);
        // The type of the subscript expression is that of one element, so this count is the stride
        // of the index.
        lir_node *units =
            index != nullptr
                ? lir_build_int_const(context, block, lir_gen_count_opaque(lvalue->type, predicate), 1, size_class)
                : nullptr;
        part = units != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, index_type, index, units) : nullptr;
    }
    if (part == nullptr)
        return false;
    *offset = base_offset == nullptr ? part
                                     : lir_node_new_binary(context, block, CMPBE_OP_ADD, index_type, base_offset, part);
    return *offset != nullptr;
}

lir_node *lir_gen_builtin_uniform_element(lir_context *context, lir_block *block, lir_type type, uint32_t index)
{
    return lir_gen_non_rmu_element(context, block, type, index, lir_gen_builtin_non_rmu);
}

lir_node *lir_gen_builtin_uniform9_element(lir_context *context, lir_block *block, lir_type type, uint32_t index)
{
    return lir_gen_non_rmu_element(context, block, type, index, lir_gen_builtin_non_rmu_per_view);
}

lir_node *lir_gen_read_primitive_id(lir_context *context, lir_block *block)
{
    // The stage input is declared by the driver inputs of the prepared
    // tree; without it there is nothing to read.
    lir_symbol *symbol = lir_module_find_symbol(context, "gl_vexa_PrimitiveID", 0);
    if (symbol == nullptr)
        return nullptr;
    // Signed only when the symbol's type says so with scalar type 2. A missing type description
    // selects the unsigned load, and the result is a 32-bit integer either way.
    const bool signed_read =
        symbol->type_desc != nullptr && symbol->type_desc->tpge != nullptr && symbol->type_desc->tpge->scalar_type == 2;
    // The symbol's storage kind is used directly as the address space here, without the table at
    // the top.
    lir_node *address =
        lir_node_new_symbol_address(context, block, lir_type_make_pointer(2, symbol->storage_kind), symbol);
    lir_node *slot =
        address != nullptr ? lir_node_new_unchained(context, block, CMPBE_OP_VERTEX_ID, lir_gen_int32) : nullptr;
    return slot != nullptr
               ? lir_build_memop2(context, block,
                                  signed_read ? CMPBE_OP_INPUT_LOAD_INDEXED_S : CMPBE_OP_INPUT_LOAD_INDEXED_U,
                                  lir_gen_int32, address, slot)
               : nullptr;
}

// Linked declarations share the key of the one they link to, the first link before the second. A
// declaration without links is its own key, so the result is never null.
const essl_symbol *lir_gen_storage_key(const essl_symbol *declaration)
{
    if (declaration->storage_link_first != nullptr)
        return declaration->storage_link_first;
    return declaration->storage_link_second != nullptr ? declaration->storage_link_second : declaration;
}

// The index is added to the buffer's address as it stands, without scaling.
lir_node *lir_gen_buffer_descriptor_word(lir_context *context, lir_block *block, lir_symbol *symbol, uint32_t index)
{
    lir_node *address = lir_gen_buffer_address(context, block, symbol, index);
    return address != nullptr ? lir_gen_ssbo_descriptor_word_at(context, block, address, symbol, true) : nullptr;
}

// The last two words change places on the way: word_b is handed on before word_a. Keep that in
// mind when changing either parameter list.
lir_node *lir_gen_buffer_array_length(lir_context *context, lir_block *block, lir_symbol *symbol, uint32_t offset,
                                      uint32_t word_a, uint32_t word_b)
{
    lir_node *address = lir_gen_buffer_address(context, block, symbol, offset);
    return address != nullptr ? lir_gen_ssbo_array_length(context, block, address, word_b, word_a, symbol) : nullptr;
}

// The fourth operand is read only for compare and swap, so an array of three is enough for other
// opcodes. An image without a type counts as not layered.
lir_node *lir_gen_image_atomic_call(lir_gen_state *state, const essl_node *node, lir_block *block, uint32_t opcode,
                                    lir_node *const *operands)
{
    const essl_node *image = lir_gen_child(node, 0);
    const bool layered = image != nullptr && image->type != nullptr && lir_gen_arrayed_or_cube_image(image->type->kind);
    return lir_gen_image_atomic(state->context, lir_gen_type_of(node->type), block, opcode, layered, operands[0],
                                operands[1], operands[2], opcode == lir_gen_compare_and_swap ? operands[3] : nullptr);
}
