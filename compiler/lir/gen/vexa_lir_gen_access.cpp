// Reads and writes of variables: an l-value is loaded through its address
// with the read form of its storage (private memory, buffers, uniforms,
// stage inputs, pixel local storage, the framebuffer), and an assignment
// becomes stores with the write form of its storage once swizzled,
// subscripted and converted targets are rewritten into whole-variable or
// per-component stores. Also the address of one vector component for the
// memory built-ins.

#include <stdio.h>
#include <string.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/essl/types/vexa_essl_layout.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

namespace {

// These numbers are compared with what lir_gen_lvalue_storage_kind and
// lir_gen_address_storage_kind return and with a declaration's storage_kind. The per-vertex and
// per-patch stage accesses, numbers 5 to 8, have no constant here and appear as literals below, so
// a change of numbering has to reach both places.
const uint32_t lir_gen_uniform_storage = 4;
const uint32_t lir_gen_buffer_storage = 26;
const uint32_t lir_gen_shared_storage = 2;
const uint32_t lir_gen_local_storage = 25;
const uint32_t lir_gen_framebuffer_storage = 20;
const uint32_t lir_gen_fragment_input_storage = 18;
const uint32_t lir_gen_stage_input_storage = 16;
const uint32_t lir_gen_stage_output_storage = 17;
// A load from this storage reads no memory: the address bits themselves, cut to the width of the
// loaded type, are the value.
const uint32_t lir_gen_narrow_address_storage = 21;
// The built-in of the last fragment data read through pixel local storage.
const uint32_t lir_gen_last_frag_data_semantics = 80;
const uint32_t lir_gen_position_semantics = 64;
const uint32_t lir_gen_point_size_semantics = 65;
const uint32_t lir_gen_per_vertex_block_semantics = 74;
// A location equal to this counts as not given, and the last fragment data read then starts from
// location 0.
const uint32_t lir_gen_unset_location = 0xffff;
const uint32_t lir_gen_vertex_stage = 1;
const uint32_t lir_gen_tess_evaluation_stage = 6;
const uint32_t lir_gen_geometry_stage = 7;
// The table symbols of swizzle lanes read at run time.
const uint32_t lir_gen_table_symbol_kind = 8;

// Holds for the storage in which a vector component has an address of its own. Writes to a
// component or a swizzle there become one store per lane, so lanes that the shader did not name
// are not written back; elsewhere the whole vector is read, changed and stored.
bool lir_gen_is_memory(uint32_t storage)
{
    return storage == lir_gen_buffer_storage || storage == lir_gen_shared_storage;
}

// Accepts both index operators, so it does not tell an array element from a vector component.
// Callers that need the difference look at the type of the indexed child with
// lir_gen_is_aggregate_type.
bool lir_gen_is_index(const essl_node *node)
{
    return essl_node_kind(node) == ESSL_NODE_BINARY &&
           (node->op.number == ESSL_OP_INDEX || node->op.number == ESSL_OP_VECTOR_INDEX);
}

bool lir_gen_is_member_select(const essl_node *node)
{
    return essl_node_kind(node) == ESSL_NODE_UNARY && node->op.number == ESSL_OP_MEMBER_SELECT;
}

bool lir_gen_is_swizzle_node(const essl_node *node)
{
    return essl_node_kind(node) == ESSL_NODE_UNARY && node->op.number == ESSL_OP_SWIZZLE;
}

// An index into one of these types selects something that can be addressed, while an index into
// another type selects a vector component. lir_gen_assign and lir_gen_split_lvalue both rest on
// this split; a null type counts as not aggregate.
bool lir_gen_is_aggregate_type(const essl_type *type)
{
    return type != nullptr &&
           (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_MATRIX || type->kind == ESSL_TYPE_UNSIZED_ARRAY);
}

bool lir_gen_is_record_type(const essl_type *type)
{
    return type != nullptr && (type->kind == ESSL_TYPE_STRUCT || type->kind == ESSL_TYPE_INTERFACE_BLOCK);
}

// Null means that the l-value does not end in a variable. Loads and stores then use the ordinary,
// non-volatile form, and there is no noted block value to drop or record.
essl_symbol *lir_gen_base_declaration(const essl_node *lvalue)
{
    const essl_node *base = lir_gen_find_variable_base(lvalue);
    if (base == nullptr)
        return nullptr;
    if (essl_node_kind(base) == ESSL_NODE_STORAGE_REF)
        return base->datum.storage_ref.symbol;
    return essl_node_kind(base) == ESSL_NODE_VARIABLE_REF ? base->datum.symbol : nullptr;
}

essl_type *lir_gen_int_type(lir_gen_state *state)
{
    return essl_type_store_get(state->type_store, ESSL_TYPE_INT, 1, ESSL_PRECISION_HIGH, 0);
}

essl_node *lir_gen_int_node(lir_gen_state *state, int64_t value)
{
    essl_node *node = essl_node_new_constant(state->node_pool, 1);
    // The type is fetched only once the node exists, so the single null test below covers a
    // failure of either.
    essl_type *type = node != nullptr ? lir_gen_int_type(state) : nullptr;
    if (type == nullptr)
        return nullptr;
    node->type = type;
    node->datum.constant.values[0] = essl_scalar_from_int(value);
    return node;
}

// The operand is linked, not copied: the selections built for the members of one record share the
// same structure node, which must therefore not be changed in place afterwards.
essl_node *lir_gen_member_node(lir_gen_state *state, essl_node *structure, essl_var_decl *member)
{
    essl_node *node = essl_node_new_unary(state->node_pool, ESSL_OP_MEMBER_SELECT, structure);
    if (node == nullptr)
        return nullptr;
    node->type = member->type;
    node->datum.member = member;
    return node;
}

essl_node *lir_gen_element_node(lir_gen_state *state, essl_node *base, int64_t i)
{
    essl_node *index = lir_gen_int_node(state, i);
    const essl_type *type = base->type;
    // An array or matrix names its element type, a matrix's being its column. For a vector the
    // type is made up from the same kind, precision and signedness with one component, so an
    // element of a highp vec3 becomes a highp float.
    essl_type *element = type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_MATRIX ? type->element : nullptr;
    if (element == nullptr && index != nullptr)
        element = essl_type_store_get(state->type_store, type->kind, 1, type->precision, type->is_unsigned);
    return index != nullptr && element != nullptr ? essl_node_new_index(state->node_pool, base, index, element)
                                                  : nullptr;
}

// The integer of the signedness: the read and write columns of stage
// inputs and outputs.
bool lir_gen_is_signed_int(const essl_type *type)
{
    return type->kind == ESSL_TYPE_INT && type->is_unsigned == 0;
}

uint32_t lir_gen_by_element(const essl_type *type, uint32_t as_float, uint32_t as_signed, uint32_t as_unsigned)
{
    // Booleans are neither float nor signed int, so they fall into the unsigned column.
    if (type->kind == ESSL_TYPE_FLOAT)
        return as_float;
    return lir_gen_is_signed_int(type) ? as_signed : as_unsigned;
}

// 1 for buffers and uniforms; 4 or 8 times the element for three and six
// lanes; otherwise the whole value.
uint32_t lir_gen_alignment(uint32_t storage, lir_type type)
{
    if (storage == lir_gen_buffer_storage || storage == lir_gen_uniform_storage)
        return 1;
    // With 4-byte elements, three lanes align to 16 although they hold 12 bytes, six lanes align
    // to 32, and two lanes align to their own 8 bytes.
    const uint32_t element = lir_size_class_bytes(lir_type_get_element_size(type));
    const uint32_t lanes = lir_type_get_vector_width(type);
    if (lanes == 3)
        return 4 * element;
    if (lanes == 6)
        return 8 * element;
    const uint32_t size = lir_type_get_size_bytes(type);
    // A type without a size falls back to 1, so that the alignment handed to a load or store is
    // not zero.
    return size != 0 ? size : 1;
}

// Volatile declarations read and write with the uncached forms.
bool lir_gen_is_volatile(const essl_symbol *declaration)
{
    return declaration != nullptr && (declaration->qualifiers.memory & ESSL_MEMORY_VOLATILE) != 0;
}

lir_type lir_gen_with_kind(lir_type type, uint32_t kind)
{
    return lir_type_with_kind(type, kind);
}

// The value as an integer of the width when it is a boolean.
lir_node *lir_gen_bool_from_int(lir_gen_state *state, lir_type type, lir_node *value)
{
    // Null passes through, which lets callers convert the result of a read without testing it
    // first.
    return value != nullptr ? lir_node_new_unary(state->context, state->block, CMPBE_OP_INT_TO_BOOL, type, value)
                            : nullptr;
}

// The byte offset of an address from the symbol under it, through the
// additions over it.
lir_node *lir_gen_symbol_offset(lir_gen_state *state, lir_node *address, lir_node **symbol_node)
{
    // Recursion follows operand 0 down to the first node that is not a two-operand addition and
    // hands that node back through symbol_node. For (S + 16) + 4 the leaf S gives 0, S + 16 gives
    // the 16 itself, and the outer step builds 16 + 4. The right-hand operands are taken to be the
    // offsets, so the symbol has to be on the left.
    if (address->opcode == CMPBE_OP_ADD && lir_node_num_operands(address) == 2) {
        lir_node *inner = lir_gen_symbol_offset(state, lir_node_get_operand(address, 0), symbol_node);
        lir_node *own = lir_node_get_operand(address, 1);
        if (inner == nullptr)
            return nullptr;
        // A constant zero below needs no addition; the operand of this level is already the full
        // offset.
        if (lir_const_is_zero(inner) && inner->opcode == CMPBE_OP_CONSTANT)
            return own;
        return lir_node_new_binary(state->context, state->block, CMPBE_OP_ADD, own->type, inner, own);
    }
    *symbol_node = address;
    // The leaf contributes a 32-bit zero, which is also the result for an address without any
    // addition.
    return lir_build_int_const(state->context, state->block, 0, 1, LIR_SIZE_CLASS_32);
}

lir_node *lir_gen_uniform_read(lir_gen_state *state, lir_type type, lir_node *pointer, lir_node *offset)
{
    // Uniform booleans are stored as integers of the same width and lane count. They are read as
    // such and turned into booleans afterwards.
    const bool boolean = lir_type_get_kind(type) == LIR_TYPE_KIND_BOOL;
    const lir_type read = boolean ? lir_gen_with_kind(type, LIR_TYPE_KIND_INT) : type;
    lir_node *value = lir_node_new_binary(state->context, state->block, CMPBE_OP_MEM_194, read, pointer, offset);
    return boolean ? lir_gen_bool_from_int(state, type, value) : value;
}

// The slot of a per-vertex or per-patch access.
lir_node *lir_gen_vertex_slot(lir_gen_state *state, essl_node *lvalue, uint32_t storage, bool *ok)
{
    // A null result goes with ok set to false. The vertex index is evaluated only when the
    // declaration is a per-vertex array; otherwise the slot is built from a null index and the two
    // flags taken from the storage number.
    essl_symbol *declaration = nullptr;
    const essl_node *vertex = lir_gen_find_vertex_index(lvalue, &declaration);
    lir_node *index = nullptr;
    if (vertex != nullptr && declaration != nullptr && lir_gen_is_per_vertex_array(state, declaration)) {
        index = lir_gen_expr_in_mode(const_cast<essl_node *>(vertex), state, LIR_GEN_MODE_VALUE);
        if (index == nullptr) {
            *ok = false;
            return nullptr;
        }
    }
    lir_node *slot = lir_gen_stage_vertex_slot(state->context, state->block, index, storage == 5 || storage == 7,
                                               storage == 7 || storage == 8);
    *ok = slot != nullptr;
    return slot;
}

lir_node *lir_gen_stage_input_read(lir_gen_state *state, essl_node *lvalue, const essl_type *type, lir_type lir,
                                   lir_node *address, uint32_t storage)
{
    // Storage 5 to 8 needs a slot operand next to the address and so takes the indexed opcodes.
    // Numbers 6 and 8 can also be written, so reading back such an output comes through here as
    // well.
    const bool per_vertex = storage >= 5 && storage <= 8;
    const uint32_t opcode =
        per_vertex ? lir_gen_by_element(type, CMPBE_OP_INPUT_LOAD_INDEXED_F, CMPBE_OP_INPUT_LOAD_INDEXED_S,
                                        CMPBE_OP_INPUT_LOAD_INDEXED_U)
                   : lir_gen_by_element(type, CMPBE_OP_INPUT_LOAD_F, CMPBE_OP_INPUT_LOAD_S, CMPBE_OP_INPUT_LOAD_U);
    const bool integer = type->kind != ESSL_TYPE_FLOAT;
    // Integers and booleans narrower than 32 bits are loaded at 32 bits and truncated below, the
    // counterpart of the widening in lir_gen_output_write. Floats are loaded at their own width.
    const bool narrow = integer && lir_type_get_element_size(lir) < LIR_SIZE_CLASS_32;
    lir_type read = integer ? lir_gen_with_kind(lir, LIR_TYPE_KIND_INT) : lir;
    if (narrow)
        read = lir_type_with_element_size(read, LIR_SIZE_CLASS_32);
    lir_node *value = nullptr;
    if (per_vertex) {
        bool ok = true;
        lir_node *slot = lir_gen_vertex_slot(state, lvalue, storage, &ok);
        if (!ok)
            return nullptr;
        value = lir_build_memop2(state->context, state->block, opcode, read, address, slot);
    } else {
        value = lir_build_unary(state->context, state->block, opcode, read, address);
    }
    // The truncated value is still of integer kind, even for a boolean; the conversion to boolean
    // has to come last, because it starts from an integer.
    if (value != nullptr && narrow)
        value = lir_node_new_unary(state->context, state->block, CMPBE_OP_TRUNC,
                                   lir_type_with_element_size(read, lir_type_get_element_size(lir)), value);
    return type->kind == ESSL_TYPE_BOOL ? lir_gen_bool_from_int(state, lir, value) : value;
}

// Pixel local storage alone (or its input part) reads through the tile.
bool lir_gen_reads_local_storage(const essl_symbol *declaration, bool output_side)
{
    if (declaration == nullptr)
        return false;
    // The bits are compared for equality below rather than tested one by one. A declaration that
    // carries none of the three, or several together, is therefore refused on both sides.
    const uint32_t bits = declaration->qualifiers.storage &
                          (ESSL_STORAGE_PIXEL_LOCAL | ESSL_STORAGE_PIXEL_LOCAL_IN | ESSL_STORAGE_PIXEL_LOCAL_OUT);
    if (output_side)
        return bits == ESSL_STORAGE_PIXEL_LOCAL_OUT || bits == ESSL_STORAGE_PIXEL_LOCAL;
    return bits == ESSL_STORAGE_PIXEL_LOCAL || bits == ESSL_STORAGE_PIXEL_LOCAL_IN;
}

lir_node *lir_gen_last_frag_data(lir_gen_state *state, essl_node *lvalue, const essl_symbol *declaration, lir_type type)
{
    // The location read is the declared one, or 0 when unset, plus a constant index. Only location
    // 0 is really read; others give zero. With no location given, index 0 reads the data, while
    // index 2 ends at location 2 and yields the zero constant.
    uint32_t location = static_cast<uint32_t>(declaration->qualifiers.location);
    const bool unset = location == lir_gen_unset_location;
    if (unset)
        location = 0;
    if (lir_gen_is_index(lvalue)) {
        const essl_node *index = lvalue->children[1];
        // The index must be known at compile time, since the choice between a read and a zero is
        // made here. A run-time index makes the load fail.
        if (index == nullptr || essl_node_kind(index) != ESSL_NODE_CONSTANT || index->datum.constant.count == 0)
            return nullptr;
        location += static_cast<uint32_t>(essl_constant_as_int(index->type, index->datum.constant.values[0]));
    } else if (unset) {
        return lir_gen_last_frag_data_read(state, state->block, declaration, 0);
    }
    if (location == 0)
        return lir_gen_last_frag_data_read(state, state->block, declaration, 0);
    return lir_build_zero_const(state->context, state->block, type);
}

// The first constant of a swizzle's lanes: base of the table's name.
lir_symbol *lir_gen_swizzle_table(lir_gen_state *state, const int8_t *map, uint32_t lanes)
{
    lir_node *members[17] = {};
    // The entries go into the context's init block when there is one, and otherwise into the
    // current block. The lane count from lir_gen_map_lanes stops at the first negative entry, so
    // the cast to unsigned below meets no negative lane.
    lir_block *block = state->context->init_block != nullptr ? state->context->init_block : state->block;
    for (uint32_t i = 0; i < lanes; i++) {
        members[i] = lir_build_int_const(state->context, block, static_cast<uint64_t>(map[i]), 1, LIR_SIZE_CLASS_32);
        if (members[i] == nullptr)
            return nullptr;
    }
    char name[32];
    snprintf(name, sizeof name, "const_swz_%u", static_cast<unsigned>(members[0]->header.id));
    // Sized by the bytes of its 32-bit entries, not by its lane count: the
    // address allocation places constant data one symbol after the other
    // by size, and a smaller size let the next table overlap this one.
    return lir_module_new_symbol_with_members(state->context, name, lir_gen_table_symbol_kind, 4 * lanes, 1, lanes,
                                              members);
}

// Nested swizzles as one selection of the innermost base (the swizzle owns
// its children array).
void lir_gen_fold_swizzle(essl_node *swizzle)
{
    // The maps are composed from the outside inwards. For v.zyx.yx the outer map {1, 0} goes
    // through the inner {2, 1, 0} and becomes {1, 2}, that is v.yz. Unused lanes stay at -1. The
    // node is rewritten in place, so callers pass a clone from lir_gen_clone and leave the
    // shader's own tree as it was.
    essl_node *base = swizzle->children[0];
    while (base != nullptr && lir_gen_is_swizzle_node(base)) {
        for (uint32_t i = 0; i < ESSL_COMPONENT_MAP_SIZE; i++) {
            const int8_t lane = swizzle->datum.component_map[i];
            swizzle->datum.component_map[i] = lane >= 0 ? base->datum.component_map[lane] : -1;
        }
        base = base->children[0];
        swizzle->children[0] = base;
    }
}

uint32_t lir_gen_map_lanes(const essl_node *swizzle)
{
    // Counting ends at the first negative entry, so the used lanes have to stand at the front of
    // the map without gaps.
    uint32_t lanes = 0;
    while (lanes < ESSL_COMPONENT_MAP_SIZE && swizzle->datum.component_map[lanes] >= 0)
        lanes++;
    return lanes;
}

// A clone with its own children array: the clone shares its original's.
essl_node *lir_gen_clone_own(cmpbep_pool *pool, const essl_node *node)
{
    essl_node *copy = essl_node_clone(pool, node);
    if (copy == nullptr || copy->child_count == 0)
        return copy;
    // The new array is what lets callers relink children[0] of the copy. With the shared array the
    // same write would also redirect the original node. The children themselves are still shared.
    essl_node **children = static_cast<essl_node **>(cmpbep_pool_alloc(pool, copy->child_count * sizeof(essl_node *)));
    if (children == nullptr)
        return nullptr;
    memcpy(children, node->children, copy->child_count * sizeof(essl_node *));
    copy->children = children;
    // The capacity has to describe the new array, which holds exactly child_count entries and has
    // no spare room.
    copy->capacity = copy->child_count;
    return copy;
}

essl_node *lir_gen_clone(lir_gen_state *state, essl_node *node)
{
    return lir_gen_clone_own(state->node_pool, node);
}

} // namespace

lir_node *lir_gen_to_element_width(lir_gen_state *state, const essl_type *type, lir_node *value)
{
    // Changes the element width only: lane count and kind come from the value, the wanted width
    // from the shader type. Types other than float, int and bool, and values already at that
    // width, come back unchanged, so a second call on the same value adds no node.
    if (type->kind != ESSL_TYPE_FLOAT && type->kind != ESSL_TYPE_INT && type->kind != ESSL_TYPE_BOOL)
        return value;
    const lir_type wanted = lir_gen_type_of(type);
    const uint32_t to = lir_type_get_element_size(wanted);
    const uint32_t from = lir_type_get_element_size(value->type);
    if (wanted == 0 || to == from)
        return value;
    const lir_type result = lir_type_with_element_size(value->type, to);
    // The conversion is placed in the block where the value was built, if it has one, rather than
    // in the block being generated now.
    lir_block *block = value->block != nullptr ? value->block : state->block;
    lir_context *context = state->context;
    const bool widen = from < to;
    if (type->kind == ESSL_TYPE_FLOAT)
        return widen ? lir_node_new_unary(context, block, CMPBE_OP_FEXT, result, value)
                     : lir_node_new_unary_imm(context, block, CMPBE_OP_FTRUNC, result, 3, value);
    if (type->kind == ESSL_TYPE_BOOL)
        return lir_node_new_unary(context, block, widen ? CMPBE_OP_BOOL_WIDEN : CMPBE_OP_BOOL_NARROW, result, value);
    if (!widen)
        return lir_node_new_unary(context, block, CMPBE_OP_TRUNC, result, value);
    // The extension follows the signedness of the shader type, not anything recorded in the value:
    // a 16-bit 0xffff becomes 0xffffffff for a signed type and 0x0000ffff for an unsigned one.
    return lir_node_new_unary(context, block, type->is_unsigned ? CMPBE_OP_ZEXT : CMPBE_OP_SEXT, result, value);
}

namespace {

// Stage outputs written through the position or point-size transform:
// "#pragma disable_vertex_shader_output_rewrites" turns both off.
bool lir_gen_transforms_outputs(const lir_gen_state *state)
{
    const essl_extension_state *language = state->unit != nullptr ? state->unit->extensions : nullptr;
    if (language != nullptr && language->disable_vertex_shader_output_rewrites)
        return false;
    const uint32_t stage = state->target->kind;
    // For the vertex stage the transform is limited to the entry function. In the tessellation
    // evaluation and geometry stages it applies to output writes in other functions too.
    if (stage == lir_gen_vertex_stage)
        return state->ast_function != nullptr && state->ast_function->entry;
    return stage == lir_gen_tess_evaluation_stage || stage == lir_gen_geometry_stage;
}

// The built-in semantics of what an output write addresses: the symbol's
// own, or, with GL_OES_shader_io_blocks in force, for a member of the
// per-vertex output block (an access chain or an iadd of the block's
// address by a constant member index) the position's for the position
// member and the point size's for any other.
uint32_t lir_gen_output_semantics(const lir_gen_state *state, const lir_node *address)
{
    const lir_node *at = address;
    // Operand 0 is followed from the address to its symbol. The walk also ends at a node without
    // operands; if that is no symbol address, the semantics are 0 and the value is stored
    // untransformed.
    while (at != nullptr && at->opcode != CMPBE_OP_SYMBOL_ADDRESS && lir_node_num_operands(at) != 0)
        at = lir_node_get_operand(at, 0);
    const lir_symbol *symbol = at != nullptr && at->opcode == CMPBE_OP_SYMBOL_ADDRESS ? at->payload.symbol : nullptr;
    if (symbol == nullptr)
        return 0;
    if (symbol->semantics != lir_gen_per_vertex_block_semantics)
        return symbol->semantics;
    const essl_extension_state *language = state->unit != nullptr ? state->unit->extensions : nullptr;
    if (language == nullptr || !essl_extension_is_enabled(language, ESSL_EXT_OES_SHADER_IO_BLOCKS))
        return 0;
    // The member number can be read off only when the address is a single step over the block's
    // symbol. A longer chain gives 0, and so no transform.
    if ((address->opcode != CMPBE_OP_ACCESS_CHAIN && address->opcode != CMPBE_OP_ADD) ||
        lir_node_num_operands(address) != 2 || lir_node_get_operand(address, 0) != at)
        return 0;
    // The second operand is used as an index into the block's member table, so it must be a
    // constant and, below, lie within nof_members.
    const lir_node *index = lir_node_get_operand(address, 1);
    const cmpbe_chunk_TPIB *block = symbol->type_desc != nullptr ? symbol->type_desc->tpib : nullptr;
    if (index->opcode != CMPBE_OP_CONSTANT || block == nullptr || block->tpse == nullptr)
        return 0;
    const int64_t member = lir_const_get_lane_int(index, 0);
    if (member < 0 || member >= int64_t(block->nof_members))
        return 0;
    return block->tpse[member].semantics == lir_gen_position_semantics ? lir_gen_position_semantics
                                                                       : lir_gen_point_size_semantics;
}

lir_node *lir_gen_output_value(lir_gen_state *state, lir_node *address, lir_node *value)
{
    // Null from this function means failure, not that nothing had to change; an output without a
    // transform returns the value it was given.
    if (!lir_gen_transforms_outputs(state))
        return value;
    const uint32_t semantics = lir_gen_output_semantics(state, address);
    if (semantics == lir_gen_position_semantics) {
        // The copy is made before the viewport transform is built, so it receives the position as
        // the shader wrote it. Swapping the two steps would hand it the transformed one.
        if (!lir_gen_position_xfb_copy(state->context, value, nullptr))
            return nullptr;
        return lir_node_new_unary(state->context, state->block, CMPBE_OP_VIEWPORT_TRANSFORM, value->type, value);
    }
    if (semantics == lir_gen_point_size_semantics)
        return lir_gen_point_size_output(state->context, value, nullptr);
    return value;
}

bool lir_gen_output_write(lir_gen_state *state, essl_node *target, const essl_type *type, lir_node *address,
                          lir_node *value, uint32_t storage)
{
    // The transform runs first, because it looks at the address to find out which output is
    // written; widening and the choice of opcode then work on the transformed value.
    value = lir_gen_output_value(state, address, value);
    if (value == nullptr)
        return false;
    // Output stores of integers and booleans take at least 32 bits per element. A 16-bit signed
    // value is sign-extended here, and lir_gen_stage_input_read truncates it again on the way
    // back.
    if (type->kind != ESSL_TYPE_FLOAT && lir_type_get_element_size(value->type) < LIR_SIZE_CLASS_32) {
        value = lir_node_new_unary(state->context, state->block, type->is_unsigned ? CMPBE_OP_ZEXT : CMPBE_OP_SEXT,
                                   lir_type_with_element_size(value->type, LIR_SIZE_CLASS_32), value);
        if (value == nullptr)
            return false;
    }
    // Plain stage outputs are addressed by the address alone. The remaining storage that reaches
    // this function, 6 and 8, also needs the vertex or patch slot.
    if (storage == lir_gen_stage_output_storage) {
        const uint32_t opcode =
            lir_gen_by_element(type, CMPBE_OP_OUTPUT_STORE_F, CMPBE_OP_OUTPUT_STORE_S, CMPBE_OP_OUTPUT_STORE_U);
        return lir_build_memop2(state->context, state->block, opcode, value->type, address, value) != nullptr;
    }
    bool ok = true;
    lir_node *slot = lir_gen_vertex_slot(state, target, storage, &ok);
    const uint32_t opcode = lir_gen_by_element(type, CMPBE_OP_OUTPUT_STORE_INDEXED_F, CMPBE_OP_OUTPUT_STORE_INDEXED_S,
                                               CMPBE_OP_OUTPUT_STORE_INDEXED_U);
    // Testing ok first keeps a missing slot from becoming an operand of the store.
    return ok && lir_build_memop3(state->context, state->block, opcode, value->type, address, slot, value) != nullptr;
}

// The whole-variable value a store leaves in the variable.
bool lir_gen_note_stored(lir_gen_state *state, essl_node *target, lir_node *value)
{
    // Only a target that is the variable itself is noted. For a member or an element the function
    // succeeds without recording anything, since the value covers just a part of the variable. It
    // has to run after the store, because lir_gen_store_to_address drops the variable's entry.
    const uint32_t kind = essl_node_kind(target);
    essl_symbol *declaration = kind == ESSL_NODE_STORAGE_REF    ? target->datum.storage_ref.symbol
                               : kind == ESSL_NODE_VARIABLE_REF ? target->datum.symbol
                                                                : nullptr;
    return declaration == nullptr ||
           cutils_ptrdict_insert(&state->block_values, reinterpret_cast<uintptr_t>(declaration), value) == 0;
}

bool lir_gen_assign_vector_element(lir_gen_state *state, essl_node *target, essl_node *source)
{
    // Outside memory, v[i] = x is rewritten into v = insert(i, x, v) and handed back to
    // lir_gen_assign. That call deals with whatever v itself is, a swizzle or a conversion for
    // example, so nested targets are peeled one layer at a time.
    essl_node *vector = target->children[0];
    const uint32_t storage = lir_gen_lvalue_storage_kind(target);
    if (lir_gen_is_memory(storage)) {
        // In memory the component has an address of its own.
        essl_node *direct = lir_gen_clone(state, target);
        if (direct == nullptr)
            return false;
        // The plain index form is what gives the component's address. The operator is changed on
        // the clone, so the assignment's own tree keeps its vector index.
        direct->op.number = ESSL_OP_INDEX;
        lir_node *value = lir_gen_expr_in_mode(source, state, LIR_GEN_MODE_VALUE);
        lir_node *address = value != nullptr ? lir_gen_expr_in_mode(direct, state, LIR_GEN_MODE_ADDRESS) : nullptr;
        return address != nullptr && lir_gen_store_to_address(state, direct, direct->type, address, value);
    }
    // Only the read side of the split is used; the insert is assigned to the vector expression
    // itself.
    essl_node *storage_target = nullptr;
    essl_node *read = nullptr;
    if (!lir_gen_split_lvalue(vector, &storage_target, &read, state->node_pool))
        return false;
    essl_node *element = source;
    // The inserted component must have the vector's precision: a mediump value put into a highp
    // vector is converted first, to a one-component type made from the vector's kind, precision
    // and signedness.
    if (source->type != nullptr && vector->type != nullptr && source->type->precision != vector->type->precision) {
        essl_type *wanted = essl_type_store_get(state->type_store, vector->type->kind, 1, vector->type->precision,
                                                vector->type->is_unsigned);
        element = wanted != nullptr
                      ? lir_gen_convert_to_type(state->type_store, state->node_pool, wanted, source, source)
                      : nullptr;
        // The conversion may hand back the source node itself although its type still differs. An
        // explicit precision conversion is then built, and its type is set by hand to the wanted
        // one.
        if (element != nullptr && element == source && source->type != wanted) {
            element = essl_node_new_type_convert(state->node_pool, ESSL_OP_PRECISION_CONVERT, source, source->type);
            if (element != nullptr)
                element->type = wanted;
        }
    }
    essl_node *insert = element != nullptr ? essl_node_new(state->node_pool, ESSL_NODE_BINARY, 3) : nullptr;
    if (insert == nullptr)
        return false;
    // The insert's operands are the lane index, the value and the vector.
    insert->op.number = LIR_GEN_OP_INSERT_COMPONENT;
    insert->type = vector->type;
    insert->children[0] = target->children[1];
    insert->children[1] = element;
    insert->children[2] = read;
    return lir_gen_assign(state, vector, insert);
}

bool lir_gen_assign_swizzle(lir_gen_state *state, essl_node *target, essl_node *source)
{
    essl_node *swizzle = lir_gen_clone(state, target);
    if (swizzle == nullptr)
        return false;
    // Folding first means that the code below deals with one map straight onto the innermost base,
    // so that v.zyx.x = e is handled as v.z = e.
    lir_gen_fold_swizzle(swizzle);
    essl_node *base = swizzle->children[0];
    const uint32_t lanes = lir_gen_map_lanes(swizzle);
    const uint32_t width = base->type != nullptr ? base->type->vector_size : 0;
    if (lanes == 0 || width == 0)
        return false;
    const uint32_t storage = lir_gen_lvalue_storage_kind(target);
    if (lir_gen_is_memory(storage)) {
        // Each component has its own address: one store per lane.
        for (uint32_t i = 0; i < lanes; i++) {
            essl_node *to = lir_gen_element_node(state, base, swizzle->datum.component_map[i]);
            essl_node *from = to != nullptr ? lir_gen_element_node(state, source, i) : nullptr;
            if (from == nullptr || !lir_gen_assign(state, to, from))
                return false;
        }
        return true;
    }
    // R's components at the swizzled positions.
    essl_node *permuted = essl_node_new_unary(state->node_pool, ESSL_OP_SWIZZLE, source);
    if (permuted == nullptr)
        return false;
    permuted->type = base->type;
    memset(permuted->datum.component_map, -1, sizeof permuted->datum.component_map);
    // The map is inverted here. For a four-lane v.zx = e the target map {2, 0} gives the source
    // map {1, -1, 0, -1}, and covered becomes binary 0101, one bit for each target lane written.
    uint32_t covered = 0;
    for (uint32_t i = 0; i < lanes; i++) {
        const int8_t lane = swizzle->datum.component_map[i];
        // A lane beyond the base's width would write outside the vector and set a bit that the
        // full-coverage test does not expect, so the assignment fails instead.
        if (lane < 0 || static_cast<uint32_t>(lane) >= width)
            return false;
        permuted->datum.component_map[lane] = static_cast<int8_t>(i);
        covered |= 1u << lane;
    }
    // When the swizzle names all lanes of the base, as v.wzyx does for four, the old value is not
    // needed and the permuted source is assigned directly.
    if (covered == (1u << width) - 1u)
        return lir_gen_assign(state, base, permuted);
    // Some lanes keep their old contents, so the base is also read and merged with the permuted
    // source before the whole vector is stored.
    essl_node *storage_target = nullptr;
    essl_node *read = nullptr;
    if (!lir_gen_split_lvalue(base, &storage_target, &read, state->node_pool))
        return false;
    essl_node *combined = essl_node_new_compound(state->node_pool, 2);
    if (combined == nullptr)
        return false;
    essl_node_set_kind(combined, ESSL_NODE_VECTOR_COMBINE);
    combined->op.number = ESSL_OP_VECTOR_COMBINE;
    combined->type = base->type;
    combined->children[0] = permuted;
    combined->children[1] = read;
    combined->child_count = 2;
    // This map holds operand numbers, not lanes: 0 takes the lane from the permuted source, 1 from
    // the old value. Continuing v.zx = e, covered 0101 gives {0, 1, 0, 1}, and entries past the
    // width stay at -1.
    memset(combined->datum.component_map, -1, sizeof combined->datum.component_map);
    for (uint32_t lane = 0; lane < width; lane++)
        combined->datum.component_map[lane] = (covered & (1u << lane)) != 0 ? 0 : 1;
    return lir_gen_assign(state, base, combined);
}

} // namespace

bool lir_gen_member_read_alone(const essl_node *operand)
{
    // Steps down through member selections and indexes. The result is true only if the chain ends
    // in a variable reference whose declaration lies in buffer or shared storage; a swizzle, a
    // storage reference or a conversion at the bottom gives false.
    const essl_node *base = operand;
    while (base != nullptr && (lir_gen_is_member_select(base) || lir_gen_is_index(base)))
        base = base->child_count != 0 ? base->children[0] : nullptr;
    if (base == nullptr || (essl_node_kind(base) != ESSL_NODE_VARIABLE_REF || base->datum.symbol == nullptr))
        return false;
    return lir_gen_is_memory(base->datum.symbol->storage_kind);
}

// Composite values are loaded leaf by leaf: a record becomes a list of its members, an array or
// matrix a list of its elements, each obtained by calling this function on a selection built over
// the same l-value. Only scalars, vectors and opaque types reach the code after the two lists. One
// failed part fails the whole load.
lir_node *lir_gen_load_lvalue(lir_gen_state *state, essl_node *lvalue)
{
    const essl_type *type = lvalue->type;
    if (type == nullptr)
        return nullptr;
    if (lir_gen_is_record_type(type)) {
        // Counted on the member list: blocks keep no member count of their
        // own.
        uint32_t count = 0;
        for (const essl_var_decl *member = type->members; member != nullptr; member = member->next)
            count++;
        // The extra entry keeps the request above zero bytes for a record without members, which
        // then yields an empty list.
        lir_node **values =
            static_cast<lir_node **>(cmpbep_pool_alloc(state->temporary_pool, (count + 1) * sizeof(lir_node *)));
        if (values == nullptr)
            return nullptr;
        uint32_t i = 0;
        for (essl_var_decl *member = type->members; member != nullptr; member = member->next, i++) {
            essl_node *select = lir_gen_member_node(state, lvalue, member);
            values[i] = select != nullptr ? lir_gen_load_lvalue(state, select) : nullptr;
            if (values[i] == nullptr)
                return nullptr;
        }
        return lir_node_new_op228(state->context, state->block, count, values);
    }
    if (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_MATRIX) {
        const uint32_t count = type->size.count;
        lir_node **values =
            static_cast<lir_node **>(cmpbep_pool_alloc(state->temporary_pool, (count + 1) * sizeof(lir_node *)));
        // Unlike a record without members, an array or matrix with a count of zero is a failure.
        if (values == nullptr || count == 0)
            return nullptr;
        for (uint32_t i = 0; i < count; i++) {
            essl_node *element = lir_gen_element_node(state, lvalue, i);
            values[i] = element != nullptr ? lir_gen_load_lvalue(state, element) : nullptr;
            if (values[i] == nullptr)
                return nullptr;
        }
        return lir_node_new_op227(state->context, state->block, count, values);
    }
    // Samplers and images have no value to load; the address of the opaque object stands for it.
    // Without a declaration the l-value takes the ordinary path below.
    if (essl_type_is_sampler(type) || essl_type_is_image(type)) {
        essl_symbol *declaration = essl_node_get_referenced_declaration(lvalue);
        if (declaration != nullptr)
            return lir_gen_opaque_address(state, lvalue, declaration);
    }
    lir_node *address = lir_gen_expr_in_mode(lvalue, state, LIR_GEN_MODE_ADDRESS);
    return address != nullptr ? lir_gen_load_from_address(state, lvalue, const_cast<essl_type *>(type), address)
                              : nullptr;
}

lir_node *lir_gen_load_from_address(lir_gen_state *state, essl_node *lvalue, essl_type *type, lir_node *address)
{
    lir_context *context = state->context;
    lir_block *block = state->block;
    const lir_type lir = lir_gen_type_of(type);
    // The order of the cases in this function matters. Address lists come first, then the storage
    // kinds with reads of their own, then uniforms; what is left is an ordinary memory load at the
    // end.
    if (address->opcode == CMPBE_OP_VALUE_LIST_227) {
        // Element addresses: one component from each.
        const uint32_t count = lir_node_num_operands(address);
        essl_type *scalar = essl_type_store_get(state->type_store, type->kind, 1, type->precision, type->is_unsigned);
        lir_node *parts[16] = {};
        // The parts array bounds the number of addresses at 16; a longer or empty list fails.
        if (scalar == nullptr || count == 0 || count > 16)
            return nullptr;
        for (uint32_t i = 0; i < count; i++) {
            lir_node *one = lir_gen_load_from_address(state, lvalue, scalar, lir_node_get_operand(address, i));
            // Every component is spread over all lanes first, so the identity selection finds
            // component i in lane i of part i. For three addresses the result is (a, b, c), built
            // from the parts aaa, bbb and ccc.
            parts[i] = one != nullptr ? lir_build_splat(context, one, count) : nullptr;
            if (parts[i] == nullptr)
                return nullptr;
        }
        lir_swizzle identity;
        lir_swizzle_identity(&identity, count);
        return lir_build_combine(context, state->block, lir, lir_swizzle_low(&identity), lir_swizzle_high(&identity),
                                 count, parts);
    }
    // An address that leads back to an alloca is private memory, whatever variable the l-value
    // names. Dropping the declaration keeps such a load away from the input, local storage and
    // uniform block reads, which are chosen by declaration.
    const bool in_private = lir_gen_find_alloca(address) != nullptr;
    const uint32_t storage = lir_gen_address_storage_kind(lvalue, address);
    essl_symbol *declaration = in_private ? nullptr : essl_node_get_referenced_declaration(lvalue);
    if (declaration != nullptr && storage == lir_gen_fragment_input_storage)
        return lir_gen_fragment_input_read(state, context, block, declaration, lvalue, declaration->type, address, lir);
    if ((storage >= 5 && storage <= 8) || storage == lir_gen_stage_input_storage)
        return lir_gen_stage_input_read(state, lvalue, type, lir, address, storage);
    if (storage == lir_gen_local_storage) {
        // Three kinds of variables share this storage and are told apart in order: pixel local
        // storage, the last fragment data built-in, and the remaining built-in fragment inputs.
        // Without a declaration there is nothing to choose by, and the load fails.
        if (lir_gen_reads_local_storage(declaration, false))
            return lir_gen_local_storage_read(state, lvalue, lir, address);
        if (declaration != nullptr && declaration->builtin_id == lir_gen_last_frag_data_semantics)
            return lir_gen_last_frag_data(state, lvalue, declaration, lir);
        return declaration != nullptr ? lir_gen_fragment_builtin_input(state, declaration) : nullptr;
    }
    if (storage == lir_gen_narrow_address_storage) {
        // The address is reinterpreted as an integer of its own width before it is truncated,
        // because truncation works on integers, not on pointers.
        const lir_type word = lir_type_make(LIR_TYPE_KIND_INT, lir_type_get_element_size(address->type), 1);
        lir_node *bits = lir_node_new_unary(context, block, CMPBE_OP_BITCAST, word, address);
        return bits != nullptr
                   ? lir_node_new_unary(context, block, CMPBE_OP_TRUNC,
                                        lir_type_make(LIR_TYPE_KIND_INT, lir_type_get_element_size(lir), 1), bits)
                   : nullptr;
    }
    // In this address space too the address is itself the value, and it is returned as a 16-bit
    // integer without a load.
    if (lir_type_get_kind(address->type) == LIR_TYPE_KIND_POINTER && lir_type_get_address_space(address->type) == 4)
        return lir_node_new_unary(context, block, CMPBE_OP_BITCAST,
                                  lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1), address);
    // Framebuffer storage is read through the tile only for the output side of pixel local
    // storage. Other framebuffer variables continue to the cases below.
    if (storage == lir_gen_framebuffer_storage && lir_gen_reads_local_storage(declaration, true))
        return lir_gen_local_storage_read(state, lvalue, lir, address);
    // An array of blocks has to be recognised as a block as well, so the array levels are stripped
    // before the kind is tested.
    const essl_type *block_type = declaration != nullptr ? declaration->type : nullptr;
    while (block_type != nullptr && block_type->kind == ESSL_TYPE_ARRAY)
        block_type = block_type->element;
    const bool uniform_block = block_type != nullptr && block_type->kind == ESSL_TYPE_INTERFACE_BLOCK &&
                               block_type->block_kind == ESSL_BLOCK_UNIFORM;
    const bool uniform_space =
        lir_type_get_kind(address->type) == LIR_TYPE_KIND_POINTER && lir_type_get_address_space(address->type) == 9;
    // A uniform is recognised by its declaration, by its storage kind or by the address space of
    // its pointer. One of the three is enough, so a uniform reached through an address without a
    // usable declaration still gets the uniform read.
    if (uniform_block || storage == lir_gen_uniform_storage || uniform_space) {
        lir_node *symbol_node = nullptr;
        lir_node *offset = lir_gen_symbol_offset(state, address, &symbol_node);
        if (offset == nullptr)
            return nullptr;
        // A block's address is its byte offset from 0; any other uniform's
        // ends in its symbol.
        lir_symbol *symbol = nullptr;
        if (uniform_block)
            symbol = lir_gen_global_symbol(state, lir_gen_storage_key(declaration));
        else if (symbol_node->opcode == CMPBE_OP_SYMBOL_ADDRESS || symbol_node->opcode == CMPBE_OP_SYMBOL_INT_REF)
            symbol = symbol_node->payload.symbol;
        // The read needs a symbol to refer to. An address whose additions do not end in a symbol
        // cannot be read this way.
        if (symbol == nullptr)
            return nullptr;
        // A default-block uniform's integer address starts at its symbol's
        // place in the uniform buffers, which the back end allocates only
        // for symbols some read refers to; the read keeps that reference.
        if (!uniform_block && symbol_node->opcode == CMPBE_OP_SYMBOL_INT_REF &&
            lir_type_get_kind(address->type) == LIR_TYPE_KIND_INT)
            offset = address;
        const lir_type pointer_type = uniform_block
                                          ? lir_type_make_pointer(2, 9)
                                          : lir_type_make_pointer(lir_type_get_element_size(address->type), 9);
        lir_node *pointer = lir_node_new_symbol_pointer(context, block, pointer_type, symbol);
        if (pointer != nullptr && uniform_block && declaration->type->kind == ESSL_TYPE_ARRAY) {
            // The element of an array of blocks: its index moves the pointer.
            const essl_node *at = lvalue;
            // Descends from the accessed leaf to the index applied directly to the block array.
            // For blocks[i].m[2] it passes the index 2 and the member m, since their operands have
            // other types, and stops at blocks[i].
            while (at != nullptr && at->child_count != 0 && at->children[0] != nullptr &&
                   !(lir_gen_is_index(at) && at->children[0]->type == declaration->type))
                at = at->children[0];
            if (at != nullptr && lir_gen_is_index(at) && at->children[1] != nullptr) {
                essl_node *index_node = at->children[1];
                lir_node *index = lir_gen_expr_in_mode(index_node, state, LIR_GEN_MODE_VALUE);
                if (index == nullptr)
                    return nullptr;
                // The index must have the pointer's width before the two are added. It is extended
                // by its own signedness and then added as it is, without scaling by the size of a
                // block.
                const lir_type wide = lir_type_make(LIR_TYPE_KIND_INT, lir_type_get_element_size(pointer_type), 1);
                if (lir_type_get_element_size(index->type) < lir_type_get_element_size(pointer_type))
                    index = lir_node_new_unary(
                        context, block, index_node->type->is_unsigned ? CMPBE_OP_ZEXT : CMPBE_OP_SEXT, wide, index);
                pointer = index != nullptr
                              ? lir_node_new_binary(context, block, CMPBE_OP_ADD, pointer_type, pointer, index)
                              : nullptr;
            }
        }
        return pointer != nullptr ? lir_gen_uniform_read(state, lir, pointer, offset) : nullptr;
    }
    // An atomic counter has no value that an ordinary load could return, so the expression gets an
    // undefined value and no memory access is built.
    if (type->kind == ESSL_TYPE_ATOMIC_UINT)
        return lir_node_new_unchained(context, block, CMPBE_OP_UNDEF, lir);
    // A zero type means that the shader type has no machine type. The test stands this late
    // because the cases above that do not need the type have already returned.
    if (lir == 0)
        return nullptr;
    // Booleans are integers in memory: the load, and the alignment passed with it, use the integer
    // type, and the conversion follows the load.
    const bool boolean = lir_type_get_kind(lir) == LIR_TYPE_KIND_BOOL;
    const lir_type read = boolean ? lir_gen_with_kind(lir, LIR_TYPE_KIND_INT) : lir;
    const essl_symbol *owner = lir_gen_base_declaration(lvalue);
    lir_node *value = lir_build_load(context, block, lir_gen_is_volatile(owner) ? CMPBE_OP_LOAD_U : CMPBE_OP_LOAD, read,
                                     lir_gen_alignment(storage, read), address);
    return boolean ? lir_gen_bool_from_int(state, lir, value) : value;
}

bool lir_gen_store_to_address(lir_gen_state *state, essl_node *target, essl_type *type, lir_node *address,
                              lir_node *value)
{
    lir_context *context = state->context;
    if (address->opcode == CMPBE_OP_VALUE_LIST_227) {
        // The value is taken apart to match the address list: lane i goes to address i through a
        // call with the one-component type. For a row-major column of three elements this makes
        // three separate stores.
        const uint32_t count = lir_node_num_operands(address);
        essl_type *scalar = essl_type_store_get(state->type_store, type->kind, 1, type->precision, type->is_unsigned);
        if (scalar == nullptr)
            return false;
        for (uint32_t i = 0; i < count; i++) {
            lir_swizzle lane;
            // Entries of -1 mark unused lanes, so that the selection takes exactly one lane out of
            // the value.
            memset(lane.sel, -1, sizeof lane.sel);
            lane.sel[0] = static_cast<int8_t>(i);
            lir_node *one = lir_node_new_swizzle(context, state->block, lir_type_with_vector_width(value->type, 1),
                                                 lir_swizzle_low(&lane), lir_swizzle_high(&lane), value);
            if (one == nullptr ||
                !lir_gen_store_to_address(state, target, scalar, lir_node_get_operand(address, i), one))
                return false;
        }
        return true;
    }
    // lir_gen_assign has already brought its value to this width, and then nothing is added here.
    // Callers that arrive with an address of their own, such as the matrix and component stores,
    // rely on this conversion.
    value = lir_gen_to_element_width(state, type, value);
    if (value == nullptr)
        return false;
    const uint32_t storage = lir_gen_address_storage_kind(target, address);
    const bool in_private = lir_gen_find_alloca(address) != nullptr;
    // Output storage kinds take the output form only when the address is not private. A copy of an
    // output kept in an alloca is stored like other memory, without the position or point-size
    // transform.
    if (!in_private && (storage == 6 || storage == 8 || storage == lir_gen_stage_output_storage)) {
        if (!lir_gen_output_write(state, target, type, address, value, storage))
            return false;
    } else {
        const essl_symbol *owner = lir_gen_base_declaration(target);
        if (lir_build_store(context, state->block, lir_gen_is_volatile(owner) ? CMPBE_OP_STORE_U : CMPBE_OP_STORE,
                            value->type, lir_gen_alignment(storage, value->type), 0, address, value) == nullptr)
            return false;
    }
    // A store to some part of the variable makes the value noted for it stale, so the entry is
    // removed. If it stayed, a later use in the same block could still see the old value.
    // lir_gen_assign adds a new entry when the whole variable was stored.
    essl_symbol *declaration = lir_gen_base_declaration(target);
    if (declaration != nullptr && declaration->storage_kind != lir_gen_uniform_storage) {
        void *old = nullptr;
        cutils_ptrdict_remove(&state->block_values, reinterpret_cast<uintptr_t>(declaration), &old);
    }
    return true;
}

bool lir_gen_assign_elements(lir_gen_state *state, essl_node *target, essl_node *source, uint32_t count)
{
    // A matrix is copied by column from one address and one value, so both expressions are
    // evaluated once, ahead of the loop. Other sources go element by element through
    // lir_gen_assign, which also handles elements that are records or arrays themselves.
    if (source->type != nullptr && source->type->kind == ESSL_TYPE_MATRIX) {
        lir_node *to = lir_gen_expr_in_mode(target, state, LIR_GEN_MODE_ADDRESS);
        lir_node *from = to != nullptr ? lir_gen_expr_in_mode(source, state, LIR_GEN_MODE_VALUE) : nullptr;
        if (from == nullptr)
            return false;
        for (uint32_t i = 0; i < count; i++) {
            lir_node *column_address = lir_gen_memory_element_access(state, target, to, nullptr, i, true);
            lir_node *column = column_address != nullptr
                                   ? lir_gen_memory_element_access(state, source, from, nullptr, i, false)
                                   : nullptr;
            // A row-major column's address is one address per element, which
            // the store takes lane by lane.
            if (column == nullptr ||
                !lir_gen_store_to_address(state, target, target->type->element, column_address, column))
                return false;
        }
        return true;
    }
    for (uint32_t i = 0; i < count; i++) {
        essl_node *to = lir_gen_element_node(state, target, i);
        essl_node *from = to != nullptr ? lir_gen_element_node(state, source, i) : nullptr;
        if (from == nullptr || !lir_gen_assign(state, to, from))
            return false;
    }
    return true;
}

bool lir_gen_assign(lir_gen_state *state, essl_node *target, essl_node *source)
{
    const uint32_t kind = essl_node_kind(target);
    // Cases are tested from the outermost node inwards. An index into an array or matrix is left
    // for the later steps, as it has an address; an index into a vector goes to the component
    // rewrite.
    if (lir_gen_is_index(target) && target->children[0] != nullptr && target->children[0]->type != nullptr &&
        !lir_gen_is_aggregate_type(target->children[0]->type))
        return lir_gen_assign_vector_element(state, target, source);
    // The conversion moves to the other side: convert(x) = e becomes x = convert(e). The new node
    // keeps the operator and takes the type of x, and the assignment starts again with x as its
    // target.
    if (kind == ESSL_NODE_TYPE_CONVERT) {
        essl_node *operand = target->children[0];
        essl_node *converted = essl_node_new_type_convert(state->node_pool, target->op.number, source, source->type);
        if (converted == nullptr)
            return false;
        converted->type = operand->type;
        return lir_gen_assign(state, operand, converted);
    }
    if (lir_gen_is_swizzle_node(target))
        return lir_gen_assign_swizzle(state, target, source);
    const essl_type *type = target->type;
    if (lir_gen_is_record_type(type)) {
        for (essl_var_decl *member = type->members; member != nullptr; member = member->next) {
            // The same member descriptor selects from both sides, so target and source must be of
            // the same record type. Nested records and arrays are taken apart by the recursive
            // call.
            essl_node *to = lir_gen_member_node(state, target, member);
            essl_node *from = to != nullptr ? lir_gen_member_node(state, source, member) : nullptr;
            if (from == nullptr || !lir_gen_assign(state, to, from))
                return false;
        }
        return true;
    }
    if (type != nullptr && (type->kind == ESSL_TYPE_MATRIX || type->kind == ESSL_TYPE_ARRAY))
        return lir_gen_assign_elements(state, target, source, type->size.count);
    // Here the target is a scalar or a vector with an address. Its value is generated before its
    // address, and the address is not built when the value fails.
    lir_node *value = lir_gen_expr_in_mode(source, state, LIR_GEN_MODE_VALUE);
    // At the target's width already: the value the variable is noted to
    // hold below is the one stored, not the source's wider or narrower one.
    if (value != nullptr && target->type != nullptr)
        value = lir_gen_to_element_width(state, target->type, value);
    lir_node *address = value != nullptr ? lir_gen_expr_in_mode(target, state, LIR_GEN_MODE_ADDRESS) : nullptr;
    if (address == nullptr || !lir_gen_store_to_address(state, target, target->type, address, value))
        return false;
    // The variable holds the stored value for the rest of the block.
    const essl_symbol *declaration = lir_gen_base_declaration(target);
    // Values are not noted for uniform storage, matching the store, which leaves the entries of
    // such declarations alone.
    return declaration == nullptr || declaration->storage_kind == lir_gen_uniform_storage ||
           lir_gen_note_stored(state, target, value);
}

// Peels the parts of an l-value that have no address, such as swizzles and vector indexes, off the
// storage they select from. For v.zyx[1], target becomes v and read becomes a copy of the whole
// expression over the same v. When the l-value can be addressed itself, both results are that
// node. The nodes passed in are not modified.
bool lir_gen_split_lvalue(essl_node *lvalue, essl_node **target, essl_node **read, cmpbep_pool *pool)
{
    essl_node *top = nullptr;
    essl_node *previous = nullptr;
    essl_node *at = lvalue;
    while (at != nullptr) {
        const uint32_t kind = essl_node_kind(at);
        // The walk ends at the first node that stands for storage: a member, a variable, an
        // element of an array or matrix, or a node without children. A column such as m[1]
        // therefore stops at once and is not split further.
        const bool stops =
            lir_gen_is_member_select(at) || kind == ESSL_NODE_STORAGE_REF || kind == ESSL_NODE_VARIABLE_REF ||
            (lir_gen_is_index(at) && at->children[0] != nullptr && lir_gen_is_aggregate_type(at->children[0]->type)) ||
            at->child_count == 0;
        if (stops)
            break;
        essl_node *copy = lir_gen_clone_own(pool, at);
        if (copy == nullptr)
            return false;
        // An index that gets this far selects a vector component. The copy is meant to be read as
        // a value, so it takes the vector form of the operator, whichever form the target used.
        if (lir_gen_is_index(copy))
            copy->op.number = ESSL_OP_VECTOR_INDEX;
        // Links the new copy below the previous one. The last copy still points to the node where
        // the walk stops, so that node is shared by both results.
        if (previous != nullptr)
            previous->children[0] = copy;
        else
            top = copy;
        previous = copy;
        at = at->children[0];
    }
    if (at == nullptr)
        return false;
    *target = at;
    *read = top != nullptr ? top : at;
    return true;
}

// On success with a swizzle the address is left in state->operands[0]. An operand that is no
// swizzle, with or without an index, also returns true but leaves operands[0] untouched, so the
// caller must have filled it for that case.
bool lir_gen_component_address(essl_node *memory_operand, lir_gen_state *state)
{
    essl_node *swizzle = memory_operand;
    essl_node *index = nullptr;
    // Covers an indexed selection such as b.v.zyx[i]; a bare selection such as b.v.y leaves index
    // null and is treated as index 0.
    if (lir_gen_is_index(memory_operand) && memory_operand->children[0] != nullptr &&
        lir_gen_is_swizzle_node(memory_operand->children[0])) {
        swizzle = memory_operand->children[0];
        index = memory_operand->children[1];
    }
    if (!lir_gen_is_swizzle_node(swizzle))
        return true;
    // Folding rewrites the node, so it works on a copy, and afterwards the map refers directly to
    // the vector whose address is taken.
    swizzle = lir_gen_clone(state, swizzle);
    if (swizzle == nullptr)
        return false;
    lir_gen_fold_swizzle(swizzle);
    essl_node *vector = swizzle->children[0];
    const uint32_t storage = lir_gen_lvalue_storage_kind(vector);
    lir_context *context = state->context;
    lir_node *base = lir_gen_expr_in_mode(vector, state, LIR_GEN_MODE_ADDRESS);
    if (base == nullptr)
        return false;
    lir_block *block = state->block;
    const lir_type wide = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1);
    const uint64_t scalar = essl_precision_scalar_size(vector->type != nullptr ? vector->type->precision : 0);
    lir_node *offset = nullptr;
    // With the lane known, the offset is a constant. For 4-byte components .zyx[0] maps to lane 2
    // and gives 8, and a bare .y gives 4.
    if (index == nullptr || essl_node_kind(index) == ESSL_NODE_CONSTANT) {
        const int64_t c = index != nullptr && index->datum.constant.count != 0
                              ? essl_constant_as_int(index->type, index->datum.constant.values[0])
                              : 0;
        // An index outside the map, or one that lands on an unused entry, has no component to
        // address and makes the call fail.
        if (c < 0 || c >= ESSL_COMPONENT_MAP_SIZE || swizzle->datum.component_map[c] < 0)
            return false;
        lir_node *lane = lir_build_int_const(
            context, block, static_cast<uint64_t>(swizzle->datum.component_map[c]) * scalar, 1, LIR_SIZE_CLASS_32);
        offset = lane != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_ZEXT, wide, lane) : nullptr;
    } else {
        // The lane chosen at run time, read from a table of the selection.
        lir_symbol *table = lir_gen_swizzle_table(state, swizzle->datum.component_map, lir_gen_map_lanes(swizzle));
        lir_node *at = table != nullptr ? lir_gen_expr_in_mode(index, state, LIR_GEN_MODE_VALUE) : nullptr;
        if (at == nullptr)
            return false;
        const lir_type word = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
        const lir_type table_pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, lir_gen_table_symbol_kind);
        // An index narrower than 32 bits is sign-extended, since the multiplication below works on
        // 32-bit operands.
        if (lir_type_get_element_size(at->type) < LIR_SIZE_CLASS_32)
            at = lir_node_new_unary(context, block, CMPBE_OP_SEXT, word, at);
        // This factor is the size of a table entry and stays 4 whatever the vector's precision.
        // The size of the component enters only in the second multiplication, after the lane has
        // been read.
        lir_node *four = at != nullptr ? lir_build_int_const(context, block, 4, 1, LIR_SIZE_CLASS_32) : nullptr;
        lir_node *bytes = four != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, word, at, four) : nullptr;
        lir_node *bytes64 = bytes != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_SEXT, wide, bytes) : nullptr;
        lir_node *start =
            bytes64 != nullptr ? lir_node_new_symbol_address(context, block, table_pointer, table) : nullptr;
        lir_node *entry = start != nullptr
                              ? lir_node_new_binary(context, block, CMPBE_OP_ADD, table_pointer, start, bytes64)
                              : nullptr;
        lir_node *lane = entry != nullptr ? lir_build_load(context, block, CMPBE_OP_LOAD, word, 1, entry) : nullptr;
        lir_node *size = lane != nullptr ? lir_build_int_const(context, block, scalar, 1, LIR_SIZE_CLASS_32) : nullptr;
        lir_node *product =
            size != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, word, lane, size) : nullptr;
        // Both ways of finding the lane end in a 64-bit byte offset, as the addition to the
        // vector's address below expects.
        offset = product != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_ZEXT, wide, product) : nullptr;
    }
    // The pointer type follows the storage of the vector under the swizzle, so the result stays in
    // the address space of its base.
    const lir_type pointer = lir_gen_storage_pointer_type(storage);
    lir_node *address =
        offset != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, pointer, base, offset) : nullptr;
    if (address == nullptr)
        return false;
    state->operands[0] = address;
    return true;
}
