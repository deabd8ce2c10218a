// Addresses of members and elements of variables in memory, the lengths of
// runtime-sized buffer arrays with their robust clamp, and the reads of
// shader-resource-table entries. Stage inputs and outputs, laid out later
// from their locations, are addressed by index (one address node holding
// the base and the indices in access order); everything else by bytes
// under the block layout rules of the front end.

#include "compiler/essl/types/vexa_essl_layout.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/gen/vexa_lir_gen.h"

namespace {

// The 32-bit integer in which resource-table offsets and the byte offsets of constant indices into
// runtime-sized arrays are computed. Wider address arithmetic converts to the class of the pointer
// afterwards.
const lir_type lir_gen_word = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
// The built-in variable whose elements are separate outputs.
const uint32_t lir_gen_frag_data_id = 67;
// Resource-table entries are this many bytes, one per resource.
const uint32_t lir_gen_srt_entry_bytes = 32;
// Byte offsets within one entry. The third size does not follow the first two, so the lanes of a
// size are loaded one by one and then combined. No field here sits at offset 0, which lets
// lir_gen_srt_read_lanes use 0 to mean that a lane has no field.
const uint32_t lir_gen_srt_field_size0 = 4;
const uint32_t lir_gen_srt_field_size1 = 6;
const uint32_t lir_gen_srt_field_address = 8;
const uint32_t lir_gen_srt_field_layers = 24;
const uint32_t lir_gen_srt_field_size2 = 28;
// Storage kinds of private memory, whose dynamic indices are clamped under
// robustness.
bool lir_gen_clamped_storage(uint32_t storage)
{
    return storage == 0 || storage == 2 || storage == 26;
}

// An ordinary array type with a count of 0 is treated like an unsized one. Both take their bound
// from the buffer at run time, because the type has no last index to offer.
bool lir_gen_is_runtime_sized(const essl_type *type)
{
    return type != nullptr &&
           (type->kind == ESSL_TYPE_UNSIZED_ARRAY || (type->kind == ESSL_TYPE_ARRAY && type->size.count == 0));
}

// The array size, matrix column count or vector size minus 1; false when
// there is none.
bool lir_gen_declared_last_index(const essl_type *type, uint64_t *last)
{
    // A vec3 gives 2 and an array of 4 gives 3. The zero test comes before the subtraction because
    // the count is unsigned: 0 - 1 would wrap to a huge bound, and a clamp against it would let
    // every index through.
    const uint32_t count =
        type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_MATRIX ? type->size.count : type->vector_size;
    if (count == 0)
        return false;
    *last = count - 1;
    return true;
}

// Without a target or its options, robustness counts as off and indices are used as they come.
bool lir_gen_robust(const lir_context *context)
{
    return context->target != nullptr && context->target->options != nullptr &&
           context->target->options->enable_robustness != 0;
}

bool lir_gen_on_spirv(const lir_context *context)
{
    return context->target != nullptr && context->target->options != nullptr &&
           context->target->options->essl_on_spirv != 0;
}

// The literal 1 asks for a scalar; this helper makes the strides, bounds and offsets of the
// address arithmetic below.
lir_node *lir_gen_int_of_class(lir_context *context, lir_block *block, uint64_t value, uint32_t size_class)
{
    return lir_build_int_const(context, block, value, 1, size_class);
}

// The integer of the class by sign extension or truncation.
lir_node *lir_gen_resize_int(lir_context *context, lir_block *block, lir_node *value, uint32_t size_class,
                             uint32_t widen_opcode)
{
    // A null value passes straight through, so callers can nest this around a builder that may
    // fail and test just the final result.
    if (value == nullptr)
        return nullptr;
    const uint32_t from = lir_type_get_element_size(value->type);
    const lir_type to = lir_type_make(LIR_TYPE_KIND_INT, size_class, 1);
    // The opcode passed in matters for widening alone: sign extension keeps a negative index
    // negative, zero extension keeps a clamped or unsigned one large. Narrowing drops the high
    // bits, and an equal class returns the same node with nothing built.
    if (from < size_class)
        return lir_node_new_unary(context, block, widen_opcode, to, value);
    if (from > size_class)
        return lir_node_new_unary(context, block, CMPBE_OP_TRUNC, to, value);
    return value;
}

// Gives the index-append step an address node to extend. An existing chain is reused, so its
// indices are kept; any other base becomes operand 0 of a new chain that has no indices yet.
// Skipping this for a base with operands of its own would make the append take that node's operand
// 0 for the base.
lir_node *lir_gen_as_address_node(lir_context *context, lir_block *block, lir_node *base)
{
    if (base->opcode == CMPBE_OP_ACCESS_CHAIN)
        return base;
    return lir_node_new_unary(context, block, CMPBE_OP_ACCESS_CHAIN, base->type, base);
}

// Offsets are added in the integer class of the storage kind's pointers.
uint32_t lir_gen_offset_class(uint32_t storage)
{
    return lir_type_get_element_size(lir_gen_storage_pointer_type(storage));
}

// A null offset yields null, so a failed constant or multiplication in the argument surfaces here
// as a failed address. The sum has the type of the base, which is why callers first bring the
// offset to the integer class of the pointer.
lir_node *lir_gen_add_offset(lir_context *context, lir_block *block, lir_node *base, lir_node *offset)
{
    return offset != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, base->type, base, offset) : nullptr;
}

// The innermost member selection below a subscript, through subscripts and
// member selections.
const essl_node *lir_gen_innermost_member(const essl_node *node)
{
    // For s.m[1][2] the walk passes both subscripts and returns the selection s.m. For a[1][2] it
    // reaches the variable, which has no children, and returns null, as it does for any other kind
    // of node on the way.
    for (const essl_node *at = node; at != nullptr && at->child_count != 0; at = at->children[0]) {
        const uint32_t kind = essl_node_kind(at);
        if (kind == ESSL_NODE_UNARY && at->op.number == ESSL_OP_MEMBER_SELECT)
            return at;
        if (kind != ESSL_NODE_BINARY || at->op.number != ESSL_OP_INDEX)
            return nullptr;
    }
    return nullptr;
}

// What the size and offset rules need to know about an access: where the variable lives, the
// matrix order in force, the block layout, and the declaration they came from, which may be null.
struct lir_gen_layout {
    uint32_t storage;
    uint32_t row_major;
    uint32_t block_layout;
    const essl_symbol *declaration;
};

lir_gen_layout lir_gen_access_layout(const essl_node *node, const essl_var_decl *member)
{
    // Without a declaration both layout qualifiers stay 0, the defaults set here.
    lir_gen_layout layout = {lir_gen_lvalue_storage_kind(node), 0, 0, essl_node_get_referenced_declaration(node)};
    if (layout.declaration != nullptr) {
        layout.row_major = layout.declaration->qualifiers.row_major;
        layout.block_layout = layout.declaration->qualifiers.block_layout;
    }
    // The matrix order of the member replaces that of the block, even when it is 0. The block
    // layout still comes from the declaration, since it applies to the whole block.
    if (member != nullptr)
        layout.row_major = member->qualifiers.row_major;
    return layout;
}

// Arrays, matrices and vectors: what one step of a subscript selects.
const essl_type *lir_gen_subscripted_element(const essl_type *type)
{
    // A vector returns null as well, although it can be subscripted. lir_gen_subscript_address
    // takes that null as the sign to step by the size of one scalar, while
    // lir_gen_memory_element_access gives up on it.
    if (type == nullptr)
        return nullptr;
    if (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY || type->kind == ESSL_TYPE_MATRIX)
        return type->element;
    return nullptr;
}

} // namespace

bool essl_storage_uses_index_addresses(uint32_t storage_kind)
{
    // These storage kinds take one index per access step in place of a byte offset. Every address
    // builder here must ask this before adding bytes, because the two forms cannot be mixed in one
    // address.
    return (storage_kind >= 5 && storage_kind <= 8) || (storage_kind >= 16 && storage_kind <= 18) || storage_kind == 20;
}

// Puts an index in front of those already present: a chain (base, 3, 5) with 2 inserted becomes
// (base, 2, 3, 5). The result is a new node, so other users of the old chain still see their own
// address.
lir_node *lir_address_insert_index(lir_context *context, lir_block *block, lir_node *address, lir_node *index)
{
    // Chain indices are 32 bits wide. A narrower index is zero-extended and a wider one truncated,
    // and a null index fails in the test below.
    index = lir_gen_resize_int(context, block, index, LIR_SIZE_CLASS_32, CMPBE_OP_ZEXT);
    if (index == nullptr || lir_type_get_element_size(index->type) > LIR_SIZE_CLASS_32)
        return nullptr;
    const uint32_t count = lir_node_num_operands(address);
    // A node without operands is itself the base. With operands, operand 0 is the base and the
    // rest are indices, so a caller holding some other computed address must wrap it in an address
    // node first.
    lir_node *base = count != 0 ? lir_node_get_operand(address, 0) : address;
    lir_node *node = lir_node_new_binary(context, block, CMPBE_OP_ACCESS_CHAIN, address->type, base, index);
    // Old operand i moves to i + 1, because slot 1 now holds the inserted index.
    for (uint32_t i = 1; node != nullptr && i < count; i++)
        if (!lir_node_add_operand(node, i + 1, lir_node_get_operand(address, i)))
            return nullptr;
    return node;
}

// Adds the index of the next inner step after the existing ones: (base, 2) with 7 appended becomes
// (base, 2, 7). Like the insertion, it copies the chain and leaves the given one unchanged.
lir_node *lir_address_append_index(lir_context *context, lir_block *block, lir_node *address, lir_node *index)
{
    index = lir_gen_resize_int(context, block, index, LIR_SIZE_CLASS_32, CMPBE_OP_ZEXT);
    if (index == nullptr || lir_type_get_element_size(index->type) > LIR_SIZE_CLASS_32)
        return nullptr;
    const uint32_t count = lir_node_num_operands(address);
    if (count == 0)
        return lir_node_new_binary(context, block, CMPBE_OP_ACCESS_CHAIN, address->type, address, index);
    // Starts again from the base alone and adds the old indices in order, so that the new one
    // lands at position count, directly after the last. Operands have to be added in ascending
    // position.
    lir_node *node =
        lir_node_new_unary(context, block, CMPBE_OP_ACCESS_CHAIN, address->type, lir_node_get_operand(address, 0));
    for (uint32_t i = 1; node != nullptr && i < count; i++)
        if (!lir_node_add_operand(node, i, lir_node_get_operand(address, i)))
            return nullptr;
    return node != nullptr && lir_node_add_operand(node, count, index) ? node : nullptr;
}

// Finds the declaration that carries the layout of a member, searching depth first through nested
// structures and arrays of them. Null means the member does not belong to this type, and callers
// then keep the type they already have.
const essl_var_decl *essl_struct_find_member_layout(const essl_type *structure, const essl_var_decl *member)
{
    if (structure == nullptr || member == nullptr)
        return nullptr;
    // An array of structures lays out its members as its element does, so all array levels are
    // peeled off before the members are looked at.
    while (structure->kind == ESSL_TYPE_ARRAY || structure->kind == ESSL_TYPE_UNSIZED_ARRAY)
        structure = structure->element;
    if (structure == nullptr || (structure->kind != ESSL_TYPE_STRUCT && structure->kind != ESSL_TYPE_INTERFACE_BLOCK))
        return nullptr;
    for (const essl_var_decl *m = structure->members; m != nullptr; m = m->next) {
        // A member may exist as two declarations linked by plain_copy. The match accepts the same
        // node or a link in either direction, since the caller may hold either one.
        if (m == member || m->plain_copy == member || (member->plain_copy != nullptr && m == member->plain_copy))
            return m;
        const essl_var_decl *inner = essl_struct_find_member_layout(m->type, member);
        if (inner != nullptr)
            return inner;
    }
    return nullptr;
}

// Takes the address of the structure in operands[0] and returns that of the selected member: one
// more index for index-addressed storage, a byte offset added to the base for the rest. Null
// reports failure.
lir_node *lir_gen_member_address(lir_context *context, lir_block *block, const essl_node *node,
                                 lir_node *const *operands)
{
    const essl_var_decl *member = node->datum.member;
    lir_node *base = operands[0];
    if (member == nullptr || base == nullptr)
        return nullptr;
    const essl_node *structure = node->child_count != 0 ? node->children[0] : nullptr;
    // Selecting from anything but a structure constructor switches to the linked copy of the
    // member. This has to come before the layout is read, because the matrix order and the offset
    // are taken from the declaration chosen here.
    if (structure != nullptr && essl_node_kind(structure) != ESSL_NODE_STRUCT_CONSTRUCTOR &&
        member->plain_copy != nullptr)
        member = member->plain_copy;
    const lir_gen_layout layout = lir_gen_access_layout(node, member);
    if (essl_storage_uses_index_addresses(layout.storage)) {
        // The position of the member is appended even when it is 0. In an index chain every step
        // counts, and leaving one out would make the following indices apply one level too high.
        lir_node *index = lir_gen_int_of_class(context, block, member->index, lir_type_get_element_size(base->type));
        lir_node *chain = index != nullptr ? lir_gen_as_address_node(context, block, base) : nullptr;
        return chain != nullptr ? lir_address_append_index(context, block, chain, index) : nullptr;
    }
    // The first member starts where its structure starts, so the base is already its address and
    // no offset is looked up.
    if (member->index == 0)
        return base;
    const int64_t offset = essl_member_get_offset(member, layout.storage, layout.row_major, layout.block_layout);
    // A negative offset reports failure and must be caught before the cast to unsigned below,
    // which would turn it into a huge distance.
    if (offset < 0)
        return nullptr;
    if (offset == 0)
        return base;
    return lir_gen_add_offset(
        context, block, base,
        lir_gen_int_of_class(context, block, static_cast<uint64_t>(offset), lir_type_get_element_size(base->type)));
}

// Takes the base address in operands[0] and the index in operands[1], and adds index times stride
// to the base. For atomic counters the base comes back unchanged and the offset goes to
// *pending_index, which the caller must set to null before the first subscript of an access.
lir_node *lir_gen_subscript_address(lir_context *context, lir_block *block, const essl_node *node,
                                    lir_node **pending_index, lir_node *const *operands)
{
    lir_node *base = operands[0];
    lir_node *index = operands[1];
    const essl_node *base_node = node->child_count != 0 ? node->children[0] : nullptr;
    if (base == nullptr || index == nullptr || base_node == nullptr)
        return nullptr;
    const bool constant = index->opcode == CMPBE_OP_CONSTANT;
    const int64_t k = constant ? lir_const_get_lane_int(index, 0) : 0;
    // The base is an aggregate held as a list of values, so a constant index picks its operand and
    // no address is formed.
    if (base->opcode == CMPBE_OP_VALUE_LIST_227 && constant)
        return lir_gen_list_element(base, k);
    const essl_node *selection = lir_gen_innermost_member(base_node);
    const lir_gen_layout layout = lir_gen_access_layout(node, selection != nullptr ? selection->datum.member : nullptr);
    // The outputs are separate variables, so there is no element distance to add; the base is
    // returned and the index has no effect on it.
    if (layout.declaration != nullptr && layout.declaration->builtin_id == lir_gen_frag_data_id)
        return base;
    // The subscripted type as laid out: a member's layout twin where the
    // base is a member selection.
    const essl_type *subscripted = base_node->type;
    // Applies just when the subscript sits directly on the member, as in s.m[i]. In s.m[i][j] the
    // outer subscript's base is s.m[i], no longer the member itself, and its own type is used.
    if (selection == base_node && layout.declaration != nullptr) {
        const essl_var_decl *laid = essl_struct_find_member_layout(layout.declaration->type, selection->datum.member);
        if (laid != nullptr && laid->type != nullptr)
            subscripted = laid->type;
    }
    const essl_type *element = lir_gen_subscripted_element(subscripted);
    uint64_t stride = 0;
    if (element != nullptr) {
        // Elements of an array of blocks are not a stride apart in one memory range, so the
        // subscript adds no bytes.
        if (element->kind == ESSL_TYPE_INTERFACE_BLOCK)
            return base;
        stride = essl_type_get_aligned_size(element, layout.storage, layout.row_major, layout.block_layout);
    } else {
        // No element type means a vector: its components are one scalar apart, sized by precision.
        stride = essl_precision_scalar_size(subscripted != nullptr ? subscripted->precision : 0);
    }
    if (essl_storage_uses_index_addresses(layout.storage)) {
        // Only widened: a wider index is appended as it is.
        lir_node *chain = lir_gen_as_address_node(context, block, base);
        const uint32_t lane = lir_type_get_element_size(base->type);
        lir_node *wide = lir_type_get_element_size(index->type) < lane
                             ? lir_gen_resize_int(context, block, index, lane, CMPBE_OP_ZEXT)
                             : index;
        return chain != nullptr && wide != nullptr ? lir_address_append_index(context, block, chain, wide) : nullptr;
    }
    const bool atomic = element != nullptr && element->kind == ESSL_TYPE_ATOMIC_UINT;
    const uint32_t offset_class = lir_gen_offset_class(layout.storage);
    const lir_type offset_type = lir_type_make(LIR_TYPE_KIND_INT, offset_class, 1);
    lir_node *offset = nullptr;
    if (constant) {
        // Element 0 lies at the base. An atomic counter goes on regardless, because its offset
        // must reach *pending_index even when it is 0.
        if (k == 0 && !atomic)
            return base;
        if (!lir_gen_is_runtime_sized(subscripted)) {
            // A variable whose value generation knows gives a constant too:
            // under robustness one past either end is clamped as umin would
            // clamp it, so that it never leaves the array.
            uint64_t at = static_cast<uint64_t>(k);
            uint64_t last = 0;
            // With 4 elements and k = -1, the cast gives the largest 64-bit value, which exceeds
            // 3, so element 3 is addressed; with a stride of 16 the offset is 48. The bound comes
            // from the type of the base expression, and a type without a count leaves the index
            // alone.
            if (lir_gen_robust(context) && (atomic || lir_gen_clamped_storage(layout.storage)) &&
                lir_gen_declared_last_index(base_node->type, &last) && at > last)
                at = last;
            offset = lir_gen_int_of_class(context, block, stride * at, offset_class);
        } else {
            // The length is known only at run time, so even a constant index needs a clamp built
            // from instructions. The product is formed in 32 bits and then zero-extended to the
            // pointer's class, which keeps an offset above 2^31 positive.
            lir_node *at = lir_gen_robust(context) ? lir_gen_robust_index_clamp(context, block, node, index) : index;
            at = lir_gen_resize_int(context, block, at, LIR_SIZE_CLASS_32, CMPBE_OP_SEXT);
            lir_node *size = at != nullptr ? lir_gen_int_of_class(context, block, stride, LIR_SIZE_CLASS_32) : nullptr;
            lir_node *bytes =
                size != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, lir_gen_word, at, size) : nullptr;
            offset = lir_gen_resize_int(context, block, bytes, offset_class, CMPBE_OP_ZEXT);
        }
    } else {
        lir_node *at = index;
        // The clamp works in the index's own width and comes before widening and scaling, since
        // its bound counts elements and not bytes.
        if (lir_gen_robust(context) && (atomic || lir_gen_clamped_storage(layout.storage)))
            at = lir_gen_robust_index_clamp(context, block, node, index);
        // Sign extension, so that an unclamped index of -1 with stride 4 gives -4 in a 64-bit
        // class as well, and not an offset close to 2^34.
        at = lir_gen_resize_int(context, block, at, offset_class, CMPBE_OP_SEXT);
        if (at != nullptr && stride != 1) {
            lir_node *size = lir_gen_int_of_class(context, block, stride, offset_class);
            at = size != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, offset_type, at, size) : nullptr;
        }
        offset = at;
    }
    if (offset == nullptr)
        return nullptr;
    // The first offset is stored as it is; later ones are brought to its class and added. If the
    // addition fails, *pending_index becomes null and so does the result, which tells the caller
    // that the returned base cannot be used.
    if (atomic) {
        // The atomic counter lowering adds the elements' offset itself.
        if (*pending_index == nullptr) {
            *pending_index = offset;
        } else {
            lir_node *wide = lir_gen_resize_int(context, block, offset,
                                                lir_type_get_element_size((*pending_index)->type), CMPBE_OP_ZEXT);
            *pending_index = wide != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, (*pending_index)->type,
                                                                   *pending_index, wide)
                                             : nullptr;
        }
        return *pending_index != nullptr ? base : nullptr;
    }
    return lir_gen_add_offset(context, block, base, offset);
}

// Addresses element k when it is known while generating. Index-addressed storage gets k appended,
// 0 included; elsewhere the offset is k times stride, so k = 3 with stride 16 adds 48 bytes.
lir_node *lir_gen_element_address_const(lir_context *context, lir_block *block, const essl_type *, uint32_t storage,
                                        lir_node *base, uint64_t k, uint64_t stride)
{
    const uint32_t size_class = lir_type_get_element_size(base->type);
    if (essl_storage_uses_index_addresses(storage)) {
        lir_node *index = lir_gen_int_of_class(context, block, k, size_class);
        lir_node *chain = index != nullptr ? lir_gen_as_address_node(context, block, base) : nullptr;
        return chain != nullptr ? lir_address_append_index(context, block, chain, index) : nullptr;
    }
    if (k == 0)
        return base;
    return lir_gen_add_offset(context, block, base, lir_gen_int_of_class(context, block, k * stride, size_class));
}

// Reads one element of an array or matrix in memory, or gives its address with address_only. The
// element is named by index, or by k when index is null. With address_only a row-major column
// yields a list of scalar addresses, one per row, and not a single address.
lir_node *lir_gen_memory_element_access(lir_gen_state *state, const essl_node *access, lir_node *base, lir_node *index,
                                        uint64_t k, bool address_only)
{
    lir_context *context = state->context;
    lir_block *block = state->block;
    const essl_type *type = access->type;
    const essl_type *element = lir_gen_subscripted_element(type);
    if (element == nullptr || base == nullptr)
        return nullptr;
    // A constant index is folded into k, so that the code below can take a null index to mean that
    // the element is known.
    if (index != nullptr && index->opcode == CMPBE_OP_CONSTANT) {
        k = static_cast<uint64_t>(lir_const_get_lane_int(index, 0));
        index = nullptr;
    }
    if (base->opcode == CMPBE_OP_VALUE_LIST_227) {
        if (index == nullptr)
            return lir_gen_list_element(base, static_cast<int64_t>(k));
        // Chosen at run time: from the aggregate's copy in memory.
        base = lir_gen_find_alloca(base);
        if (base == nullptr)
            return nullptr;
    }
    const lir_gen_layout layout = lir_gen_access_layout(access, nullptr);
    const essl_qualifiers *qualifiers = lir_gen_lvalue_qualifiers(access);
    // The matrix order is honoured outside storage kind 0 alone; there a matrix is read column by
    // column whatever its qualifier says.
    const bool row_major =
        type->kind == ESSL_TYPE_MATRIX && qualifiers != nullptr && qualifiers->row_major != 0 && layout.storage != 0;
    // Neighbouring columns of a row-major matrix are one scalar apart, because a row is what lies
    // contiguous in memory. Otherwise the step is the aligned size of a whole element.
    const uint64_t stride =
        row_major ? essl_precision_scalar_size(element->precision)
                  : essl_type_get_aligned_size(element, layout.storage, layout.row_major, layout.block_layout);
    lir_node *address = nullptr;
    if (index == nullptr) {
        address = lir_gen_element_address_const(context, block, element, layout.storage, base, k, stride);
    } else if (essl_storage_uses_index_addresses(layout.storage)) {
        lir_node *chain = lir_gen_as_address_node(context, block, base);
        lir_node *wide =
            lir_gen_resize_int(context, block, index, lir_type_get_element_size(base->type), CMPBE_OP_SEXT);
        address = chain != nullptr && wide != nullptr ? lir_address_append_index(context, block, chain, wide) : nullptr;
    } else {
        const uint32_t size_class = lir_type_get_element_size(base->type);
        lir_node *wide = lir_gen_resize_int(context, block, index, size_class, CMPBE_OP_SEXT);
        lir_node *size = wide != nullptr ? lir_gen_int_of_class(context, block, stride, size_class) : nullptr;
        lir_node *bytes = size != nullptr
                              ? lir_node_new_binary(context, block, CMPBE_OP_MUL,
                                                    lir_type_make(LIR_TYPE_KIND_INT, size_class, 1), wide, size)
                              : nullptr;
        address = lir_gen_add_offset(context, block, base, bytes);
    }
    if (address == nullptr)
        return nullptr;
    if (!row_major)
        return address_only ? address
                            : lir_gen_load_from_address(state, const_cast<essl_node *>(access),
                                                        const_cast<essl_type *>(element), address);
    // A row-major column: one scalar per row, a row's stride apart.
    const uint32_t rows = element->vector_size;
    essl_type *scalar =
        essl_type_store_get(state->type_store, element->kind, 1, element->precision, element->is_unsigned);
    // A row has as many components as the matrix has columns, which size.count gives. Its aligned
    // size below is the distance between rows.
    essl_type *row = essl_type_store_get(state->type_store, element->kind, type->size.count, element->precision,
                                         element->is_unsigned);
    // The parts array holds four entries, so the row count must be checked before the loop.
    if (scalar == nullptr || row == nullptr || rows == 0 || rows > 4)
        return nullptr;
    const uint64_t row_stride = essl_type_get_aligned_size(row, layout.storage, 0, layout.block_layout);
    lir_node *parts[4] = {nullptr, nullptr, nullptr, nullptr};
    const uint32_t size_class = lir_type_get_element_size(address->type);
    // The address already points at row 0 of the wanted column. With 4-byte scalars and a row
    // stride of 16, column 1 of a two-row matrix is read at base + 4 and base + 20.
    for (uint32_t r = 0; r < rows; r++) {
        lir_node *at = address;
        if (r != 0)
            at = lir_gen_add_offset(context, block, address,
                                    lir_gen_int_of_class(context, block, r * row_stride, size_class));
        if (at == nullptr)
            return nullptr;
        if (address_only) {
            parts[r] = at;
            continue;
        }
        lir_node *value = lir_gen_load_from_address(state, const_cast<essl_node *>(access), scalar, at);
        lir_swizzle into;
        // Lane r takes lane 0 of the loaded scalar and the others are marked -1, not supplied by
        // this part. The combine at the end relies on each part filling just its own lane.
        for (uint32_t i = 0; i < 16; i++)
            into.sel[i] = i == r ? 0 : -1;
        parts[r] = value != nullptr ? lir_node_new_swizzle(context, block, lir_gen_type_of(element),
                                                           lir_swizzle_low(&into), lir_swizzle_high(&into), value)
                                    : nullptr;
        if (parts[r] == nullptr)
            return nullptr;
    }
    if (address_only)
        return lir_node_new_op227(context, block, rows, parts);
    lir_swizzle identity;
    lir_swizzle_identity(&identity, rows);
    return lir_build_combine(context, block, lir_gen_type_of(element), lir_swizzle_low(&identity),
                             lir_swizzle_high(&identity), rows, parts);
}

// Builds the last valid index of the runtime-sized array that ends a block, not its length;
// lir_gen_array_length adds the 1. The access may be any expression whose base chain leads to the
// block variable.
lir_node *lir_gen_runtime_array_last_index(lir_context *context, lir_block *block, const essl_node *access)
{
    // Down the base chain to the block: an element of an array of blocks
    // names the block element.
    const essl_node *at = access;
    uint32_t block_index = 0;
    const essl_symbol *declaration = nullptr;
    while (at != nullptr && at->child_count != 0) {
        const essl_node *base = at->children[0];
        if (base == nullptr)
            return nullptr;
        // Matches the subscript that picks one block from an array of blocks. A constant index
        // there is remembered, since each block element has a length of its own.
        if (essl_node_kind(at) == ESSL_NODE_BINARY && at->op.number == ESSL_OP_INDEX && base->type != nullptr &&
            base->type->kind == ESSL_TYPE_ARRAY && base->type->element != nullptr &&
            base->type->element->kind == ESSL_TYPE_INTERFACE_BLOCK) {
            const essl_node *index = at->children[1];
            if (index != nullptr && essl_node_kind(index) == ESSL_NODE_CONSTANT && index->datum.constant.count != 0)
                block_index = static_cast<uint32_t>(index->datum.constant.values[0]);
        }
        at = base;
    }
    // The walk ended at the node without children. Unless that is a variable reference, no block
    // can be named and the result is null.
    if (at != nullptr && essl_node_kind(at) == ESSL_NODE_VARIABLE_REF)
        declaration = at->datum.symbol;
    if (declaration == nullptr || declaration->type == nullptr)
        return nullptr;
    const essl_type *block_type = declaration->type;
    while (block_type != nullptr && block_type->kind == ESSL_TYPE_ARRAY)
        block_type = block_type->element;
    if (block_type == nullptr || block_type->kind != ESSL_TYPE_INTERFACE_BLOCK || block_type->members == nullptr)
        return nullptr;
    const char *name = cmpbep_string_to_cstr(context->pool, declaration->name, declaration->name_length);
    lir_symbol *symbol = name != nullptr ? lir_module_find_symbol(context, name, 7) : nullptr;
    if (symbol == nullptr)
        return nullptr;
    // The last member is the one whose length is asked for, so the list is followed to its end
    // whichever member the access names.
    const essl_var_decl *last = block_type->members;
    while (last->next != nullptr)
        last = last->next;
    const essl_type *element = lir_gen_subscripted_element(last->type);
    if (element == nullptr)
        return nullptr;
    const uint64_t stride = essl_type_get_aligned_size(element, 26, declaration->qualifiers.row_major,
                                                       declaration->qualifiers.block_layout);
    // The stride must be nonzero and fit in the symbol's size, or the subtraction below would
    // wrap. The array is taken to start one stride before that end: size 48 and stride 16 give a
    // start of 32.
    if (stride == 0 || stride > symbol->size)
        return nullptr;
    return lir_gen_buffer_array_length(context, block, symbol, block_index,
                                       static_cast<uint32_t>(symbol->size - stride), static_cast<uint32_t>(stride));
}

lir_node *lir_gen_array_length(lir_context *context, lir_block *block, const essl_node *node)
{
    const essl_node *array = node->child_count != 0 ? node->children[0] : nullptr;
    lir_node *last = array != nullptr ? lir_gen_runtime_array_last_index(context, block, array) : nullptr;
    lir_node *one = last != nullptr ? lir_gen_int_of_class(context, block, 1, LIR_SIZE_CLASS_32) : nullptr;
    lir_node *length =
        one != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, last->type, last, one) : nullptr;
    // The sum is formed in 32 bits and narrowed only for a result of 16-bit precision; every other
    // precision gets it as it is. A failed length returns here as null.
    if (length == nullptr || node->type == nullptr ||
        lir_gen_precision_size_class(node->type->precision) != LIR_SIZE_CLASS_16)
        return length;
    return lir_node_new_unary(context, block, CMPBE_OP_TRUNC, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1),
                              length);
}

lir_node *lir_gen_list_element(lir_node *list, int64_t k)
{
    // An aggregate has no memory to read past its end: an index beyond
    // either end takes the last element, as umin does for a clamped one.
    const uint32_t count = lir_node_num_operands(list);
    if (count == 0)
        return nullptr;
    const uint64_t last = count - 1u;
    // With three operands, k = 1 picks operand 1, while k = 5 and k = -1 both pick operand 2, the
    // cast making -1 larger than any count. An empty list has already returned null, so count - 1
    // cannot wrap.
    const uint64_t at = static_cast<uint64_t>(k) < last ? static_cast<uint64_t>(k) : last;
    return lir_node_get_operand(list, static_cast<uint32_t>(at));
}

// Limits an index to the last element of the expression subscripted by index_node, which must be
// the subscript itself, since its first child supplies the type. Null means no bound could be
// found, and callers treat that as failure.
lir_node *lir_gen_robust_index_clamp(lir_context *context, lir_block *block, const essl_node *index_node,
                                     lir_node *index)
{
    const essl_node *base = index_node->child_count != 0 ? index_node->children[0] : nullptr;
    const essl_type *type = base != nullptr ? base->type : nullptr;
    if (type == nullptr || index == nullptr)
        return nullptr;
    const uint32_t size_class = lir_type_get_element_size(index->type);
    lir_node *bound = nullptr;
    if (lir_gen_is_runtime_sized(type)) {
        // The run-time bound is converted to the class of the index because umin needs both
        // operands in one type. A null bound passes through the conversion and fails at the end.
        bound = lir_gen_resize_int(context, block, lir_gen_runtime_array_last_index(context, block, base), size_class,
                                   CMPBE_OP_ZEXT);
    } else {
        uint64_t last = 0;
        if (!lir_gen_declared_last_index(type, &last))
            return nullptr;
        bound = lir_gen_int_of_class(context, block, last, size_class);
    }
    // Unsigned: a negative index is the largest and clamps to the last.
    return bound != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_UMIN, index->type, index, bound) : nullptr;
}

// ---- resource-table reads ----

namespace {

// Brings index and set to 32-bit integers, replacing both in place. It must run before
// lir_gen_srt_load, which multiplies the index in that class.
bool lir_gen_srt_prepare(lir_context *context, lir_block *block, lir_node **index, lir_node **set)
{
    // On SPIR-V the set given by the caller is dropped in favour of a fixed one; otherwise the
    // caller's set must not be null.
    if (lir_gen_on_spirv(context))
        *set = lir_gen_int_of_class(context, block, 2, LIR_SIZE_CLASS_32);
    else
        *set = lir_gen_resize_int(context, block, *set, LIR_SIZE_CLASS_32, CMPBE_OP_ZEXT);
    lir_node *i = *index;
    // An index held in a non-integer register is reinterpreted bit for bit, not converted, so the
    // bits must already be those of the integer.
    if (i != nullptr && lir_type_get_kind(i->type) != LIR_TYPE_KIND_INT)
        i = lir_node_new_unary(context, block, CMPBE_OP_BITCAST,
                               lir_type_make(LIR_TYPE_KIND_INT, lir_type_get_element_size(i->type), 1), i);
    *index = lir_gen_resize_int(context, block, i, LIR_SIZE_CLASS_32, CMPBE_OP_ZEXT);
    return *set != nullptr && *index != nullptr;
}

// Loads one field of one entry. The type sets how many bytes are read, so the same offset can
// serve a 16-bit lane or a 32-bit word.
lir_node *lir_gen_srt_load(lir_context *context, lir_block *block, lir_type type, lir_node *index, lir_node *set,
                           uint32_t field)
{
    lir_node *offset = nullptr;
    lir_node *base = nullptr;
    return lir_gen_srt_entry_offset(context, block, lir_gen_word, index, set, field, &offset, &base)
               ? lir_node_new_binary(context, block, CMPBE_OP_MEM_194, type, base, offset)
               : nullptr;
}

} // namespace

// Computes index * 32 + field, so field 24 of entry 3 lies at 120. The table itself is chosen by
// the set, through *base. The index must already be an integer of the class of the given type, as
// it is multiplied without conversion.
bool lir_gen_srt_entry_offset(lir_context *context, lir_block *block, lir_type type, lir_node *index, lir_node *set,
                              uint32_t field, lir_node **offset, lir_node **base)
{
    const uint32_t size_class = lir_type_get_element_size(type);
    lir_node *entry = lir_gen_int_of_class(context, block, lir_gen_srt_entry_bytes, size_class);
    *offset = entry != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, type, index, entry) : nullptr;
    if (*offset != nullptr && field != 0) {
        lir_node *at = lir_gen_int_of_class(context, block, field, size_class);
        *offset = at != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, type, *offset, at) : nullptr;
    }
    *base = *offset != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_FORWARD_74, type, set) : nullptr;
    return *base != nullptr;
}

// Reads the size of a resource as a vector of the result's type, loading a field per lane and
// filling lanes without one with zero.
lir_node *lir_gen_srt_read_lanes(lir_context *context, lir_block *block, lir_node *index, lir_node *set,
                                 lir_type result, uint32_t dimensions, bool layered)
{
    if (!lir_gen_srt_prepare(context, block, &index, &set))
        return nullptr;
    const uint32_t lanes = lir_type_get_vector_width(result);
    if (lanes == 0 || lanes > 4)
        return nullptr;
    uint32_t fields[4] = {lir_gen_srt_field_size0, 0, 0, 0};
    if (dimensions >= 2)
        fields[1] = lir_gen_srt_field_size1;
    if (dimensions >= 3)
        fields[2] = lir_gen_srt_field_size2;
    // The layer count takes the last lane, whatever was there. A layered two-dimensional resource
    // read into three lanes uses the fields 4, 6 and 24; a layered read into one lane gives the
    // layer count alone.
    if (layered)
        fields[lanes - 1] = lir_gen_srt_field_layers;
    if (lanes == 1)
        return lir_gen_srt_load(context, block, result, index, set, fields[0]);
    const lir_type lane_type = lir_type_with_vector_width(result, 1);
    lir_node *parts[4] = {nullptr, nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i < lanes; i++) {
        // Lanes past the dimensions still need a part, because the combine below takes one for
        // each lane.
        if (fields[i] == 0) {
            parts[i] = lir_build_zero_const(context, block, result);
        } else {
            lir_node *value = lir_gen_srt_load(context, block, lane_type, index, set, fields[i]);
            lir_swizzle into;
            for (uint32_t j = 0; j < 16; j++)
                into.sel[j] = j == i ? 0 : -1;
            parts[i] = value != nullptr ? lir_node_new_swizzle(context, block, result, lir_swizzle_low(&into),
                                                               lir_swizzle_high(&into), value)
                                        : nullptr;
        }
        if (parts[i] == nullptr)
            return nullptr;
    }
    lir_swizzle identity;
    lir_swizzle_identity(&identity, lanes);
    return lir_build_combine(context, block, result, lir_swizzle_low(&identity), lir_swizzle_high(&identity), lanes,
                             parts);
}

// Size fields are read as 16-bit values. A 32-bit result is therefore loaded in 16-bit lanes and
// zero-extended; a direct 32-bit load at offset 4 would also take in the second size at offset 6.
// Zero extension keeps sizes of 32768 and above positive.
lir_node *lir_gen_srt_read_size(lir_context *context, lir_block *block, lir_node *index, lir_node *set, lir_type result,
                                uint32_t dimensions, bool layered)
{
    if (lir_type_get_element_size(result) != LIR_SIZE_CLASS_32)
        return lir_gen_srt_read_lanes(context, block, index, set, result, dimensions, layered);
    lir_node *narrow = lir_gen_srt_read_lanes(
        context, block, index, set, lir_type_with_element_size(result, LIR_SIZE_CLASS_16), dimensions, layered);
    return narrow != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_ZEXT, result, narrow) : nullptr;
}

// Reads bytes 4 to 7 of the entry as a single word, which covers the first two 16-bit sizes
// together.
lir_node *lir_gen_srt_read_word(lir_context *context, lir_block *block, lir_node *index, lir_node *set)
{
    return lir_gen_srt_prepare(context, block, &index, &set)
               ? lir_gen_srt_load(context, block, lir_gen_word, index, set, lir_gen_srt_field_size0)
               : nullptr;
}

// The caller chooses the pointer type, and with it the width of the load at byte 8. A null result
// means that the index or set could not be prepared or a node could not be built.
lir_node *lir_gen_srt_read_address(lir_context *context, lir_block *block, lir_type pointer, lir_node *index,
                                   lir_node *set)
{
    return lir_gen_srt_prepare(context, block, &index, &set)
               ? lir_gen_srt_load(context, block, pointer, index, set, lir_gen_srt_field_address)
               : nullptr;
}

lir_node *lir_gen_srt_read_pointer(lir_context *context, lir_block *block, lir_node *index, lir_node *set)
{
    return lir_gen_srt_read_address(context, block, lir_type_make_pointer(LIR_SIZE_CLASS_64, 7), index, set);
}
