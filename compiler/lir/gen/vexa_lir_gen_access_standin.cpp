// Stand-in for the operation lowering and for the loads and stores of
// variables until they land: locals and temporaries are plain private
// allocas, globals their symbol's address; values are loaded and stored
// whole (elements of per-vertex arrays not at all), and an l-value is its
// own read expression. The operation lowering builds the storage of a
// variable, scalar and vector constants, element addresses in private
// storage, the dynamic lane selection and the one-for-one arithmetic, bit
// and comparison operators on operands of one shape; anything else answers
// NULL, which fails the lowering cleanly.

#include <string.h>

#include "compiler/essl/vexa_essl_layout.h"
#include "compiler/essl/vexa_essl_node.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/vexa_lir_build.h"
#include "compiler/lir/vexa_lir_const.h"
#include "compiler/lir/vexa_lir_construct.h"

namespace {

// Lowers ESSL expression nodes to LIR nodes appended to the generator's current block, except that
// variable storage goes into the entry block. An assignment lowers its source for a value and its
// target for an address, emits the store, then updates the per-block record of known variable
// values. Loads take the same address route, and both share one alignment lookup. Failure travels
// as a null node or false, so each step tests its inputs before building on them.
const lir_type lir_gen_private_pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);

// Packs the node's 64-bit constant cells, one per lane, into a tight byte image of the LIR type
// and builds the constant from that.
lir_node *lir_gen_constant(lir_gen_state *state, const essl_node *node)
{
    const essl_type *type = node->type;
    const lir_type word = lir_gen_type_of(type);
    const uint32_t lanes = lir_type_get_vector_width(word);
    // A node with fewer cells than lanes is refused rather than padded, while surplus cells are
    // ignored. The lane limit matches the bool buffer below.
    if (word == 0 || lanes > 16 || node->datum.constant.count < lanes)
        return nullptr;
    const uint32_t size_class = lir_type_get_element_size(word);
    if (type->kind == ESSL_TYPE_BOOL) {
        // Bools are normalised to one byte per lane, so a cell holding 7 becomes 1; the real lane
        // width is passed separately as the size class.
        uint8_t bytes[16];
        for (uint32_t i = 0; i < lanes; i++)
            bytes[i] = node->datum.constant.values[i] != 0 ? 1 : 0;
        return lir_build_bool_const_from_bytes(state->context, state->block, bytes, lanes, size_class);
    }
    uint8_t bytes[64];
    const uint32_t width = lir_size_class_bytes(size_class);
    for (uint32_t i = 0; i < lanes; i++) {
        const uint64_t cell = node->datum.constant.values[i];
        uint64_t bits = cell;
        // A float cell carries the bit pattern of a double whatever the target precision, so it is
        // narrowed here: 1.0 becomes 0x3C00 as a half or 0x3F800000 as a float. Integer cells keep
        // their bits.
        if (type->kind == ESSL_TYPE_FLOAT) {
            double value;
            memcpy(&value, &cell, sizeof value);
            bits = width == 2 ? lir_double_to_half_bits(value) : lir_double_to_float_bits(value);
        }
        // Copies the first bytes of the cell, which are its low-order ones on a little-endian
        // host. With a width of 2, lane 3 lands at byte 6 and an integer cell of -1 contributes
        // 0xFFFF.
        memcpy(bytes + i * width, &bits, width);
    }
    return lir_build_const_from_bytes(state->context, state->block, word, bytes);
}

// Condition codes of the typed comparison operators, from integer equal on.
const uint32_t lir_gen_compare_codes[16] = {
    LIR_CMP_EQ,  LIR_CMP_NE,  LIR_CMP_SLT, LIR_CMP_SLE, LIR_CMP_SGE, LIR_CMP_SGT, LIR_CMP_ULT, LIR_CMP_ULE,
    LIR_CMP_UGE, LIR_CMP_UGT, LIR_CMP_FLT, LIR_CMP_FLE, LIR_CMP_FEQ, LIR_CMP_FNE, LIR_CMP_FGE, LIR_CMP_FGT};

// The place of an element of an array or column of a matrix in private
// storage: the base address plus the index times the element's size.
lir_node *lir_gen_element_address(lir_gen_state *state, const essl_node *node, lir_node *base, lir_node *index)
{
    lir_context *context = state->context;
    lir_block *block = state->block;
    const lir_type offset_type = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1);
    // The multiply and add below work in 64 bits, so a narrower index is widened first. Zero
    // extension makes the index unsigned.
    if (lir_type_get_element_size(index->type) < LIR_SIZE_CLASS_64)
        index = lir_node_new_unary(context, block, CMPBE_OP_ZEXT, offset_type, index);
    // The node's type is that of the selected element, so this is the stride: with 16-byte
    // elements, index 3 gives an offset of 48.
    const uint64_t size = essl_type_get_aligned_size(node->type, 0, 0, 0);
    lir_node *stride = index != nullptr ? lir_build_int_const(context, block, size, 1, LIR_SIZE_CLASS_64) : nullptr;
    lir_node *offset =
        stride != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, offset_type, index, stride) : nullptr;
    // The sum keeps the base's pointer type, so it can be used as an address just like the alloca
    // it came from.
    return offset != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, base->type, base, offset) : nullptr;
}

lir_node *lir_gen_binary_operation(lir_gen_state *state, const essl_node *node, lir_node *a, lir_node *b)
{
    // Handled ahead of the type check because the result is an address, not a value of the node's
    // type. Only a base that is itself an alloca qualifies; an element address is an add, so
    // indexing it again does not take this path.
    if (node->op.number == ESSL_OP_INDEX && a != nullptr && b != nullptr && a->opcode == CMPBE_OP_ALLOCA)
        return lir_gen_element_address(state, node, a, b);
    const lir_type type = lir_gen_type_of(node->type);
    if (type == 0 || a == nullptr || b == nullptr)
        return nullptr;
    const uint32_t op = node->op.number;
    // Must precede the equal-type test, since a vector and its lane index normally differ in type.
    if (op == ESSL_OP_VECTOR_INDEX)
        return lir_node_new_binary(state->context, state->block, CMPBE_OP_EXTRACT, type, a, b);
    // The opcode choice below looks only at the first operand's kind, which is enough once both
    // types are equal. A scalar combined with a vector therefore ends here.
    if (a->type != b->type)
        return nullptr;
    const bool is_float = lir_type_get_kind(a->type) == LIR_TYPE_KIND_FLOAT;
    if (op >= ESSL_OP_INT_EQUAL && op <= ESSL_OP_FLOAT_GREATER) {
        // The table is indexed by distance from the first comparison operator, so its order must
        // follow the operator enumeration exactly. The first ten entries are integer conditions
        // and the remaining six are float ones.
        const uint32_t code = lir_gen_compare_codes[op - ESSL_OP_INT_EQUAL];
        // The result takes its element size from the operands, not from the node's bool type:
        // comparing 16-bit values yields 16-bit lanes.
        return lir_node_new_binary_imm2(
            state->context, state->block, op >= ESSL_OP_FLOAT_LESS ? CMPBE_OP_FCMP : CMPBE_OP_ICMP,
            lir_type_with_element_size(type, lir_type_get_element_size(a->type)), code, a, b);
    }
    uint32_t opcode = 0;
    switch (op) {
    case ESSL_OP_ADD:
        opcode = is_float ? CMPBE_OP_FADD : CMPBE_OP_ADD;
        break;
    case ESSL_OP_SUBTRACT:
        opcode = is_float ? CMPBE_OP_FSUB : CMPBE_OP_SUB;
        break;
    case ESSL_OP_MULTIPLY:
        opcode = is_float ? CMPBE_OP_FMUL : CMPBE_OP_MUL;
        break;
    case ESSL_OP_BIT_AND:
        opcode = CMPBE_OP_AND;
        break;
    case ESSL_OP_BIT_OR:
        opcode = CMPBE_OP_OR;
        break;
    case ESSL_OP_BIT_XOR:
        opcode = CMPBE_OP_XOR;
        break;
    default:
        return nullptr;
    }
    return lir_node_new_binary(state->context, state->block, opcode, type, a, b);
}

lir_node *lir_gen_unary_operation(lir_gen_state *state, const essl_node *node, lir_node *a)
{
    const lir_type type = lir_gen_type_of(node->type);
    if (type == 0 || a == nullptr)
        return nullptr;
    switch (node->op.number) {
    case ESSL_OP_NEGATE:
        return lir_node_new_unary(state->context, state->block,
                                  lir_type_get_kind(type) == LIR_TYPE_KIND_FLOAT ? CMPBE_OP_FNEG : CMPBE_OP_NEG, type,
                                  a);
    case ESSL_OP_LOGICAL_NOT:
    case ESSL_OP_BIT_NOT:
        return lir_node_new_unary(state->context, state->block, CMPBE_OP_NOT, type, a);
    default:
        return nullptr;
    }
}

// An alloca states its own alignment; other addresses use that of the global symbol behind the
// l-value. The fallback of 1 promises nothing about the address.
uint32_t lir_gen_address_alignment(lir_gen_state *state, const essl_node *lvalue, const lir_node *address)
{
    if (address->opcode == CMPBE_OP_ALLOCA)
        return address->payload.alloca.alignment;
    const essl_symbol *declaration = essl_node_get_referenced_declaration(lvalue);
    const lir_symbol *symbol = declaration != nullptr ? lir_gen_global_symbol(state, declaration) : nullptr;
    return symbol != nullptr && symbol->alignment != 0 ? symbol->alignment : 1;
}

} // namespace

lir_node *lir_gen_operation(lir_gen_state *state, essl_node *node, lir_node *const *operands)
{
    switch (essl_node_kind(node)) {
    case ESSL_NODE_STORAGE_REF: {
        const uint32_t size = node->datum.storage_ref.size != 0 ? node->datum.storage_ref.size
                                                                : lir_type_get_size_bytes(lir_gen_type_of(node->type));
        const uint32_t alignment = node->datum.storage_ref.alignment != 0 ? node->datum.storage_ref.alignment : 1;
        // Placing the alloca in the entry block keeps the storage from being allocated again when
        // the reference sits inside a loop.
        return lir_node_new_alloca(state->context, state->entry_block, lir_gen_private_pointer, size, alignment);
    }
    case ESSL_NODE_VARIABLE_REF: {
        const essl_symbol *declaration = node->datum.symbol;
        lir_symbol *symbol = declaration != nullptr ? lir_gen_global_symbol(state, declaration) : nullptr;
        if (symbol == nullptr)
            return nullptr;
        return lir_node_new_symbol_address(state->context, state->block,
                                           lir_gen_storage_pointer_type(declaration->storage_kind), symbol);
    }
    case ESSL_NODE_CONSTANT:
        return lir_gen_constant(state, node);
    case ESSL_NODE_UNARY:
        // The child count is checked before the operand array is read, so a malformed node cannot
        // cause a read past its operands.
        return node->child_count == 1 ? lir_gen_unary_operation(state, node, operands[0]) : nullptr;
    case ESSL_NODE_BINARY:
        return node->child_count == 2 ? lir_gen_binary_operation(state, node, operands[0], operands[1]) : nullptr;
    default:
        return nullptr;
    }
}

// The vertex of a per-vertex array element is chosen by the slot reads and
// writes, which this stand-in does not make.
bool lir_gen_is_vertex_element(const lir_gen_state *state, const essl_node *lvalue)
{
    // Matches only an index applied directly to a variable reference. Loads and stores both ask
    // this first and give up before emitting anything.
    if (essl_node_kind(lvalue) != ESSL_NODE_BINARY || lvalue->op.number != ESSL_OP_INDEX)
        return false;
    const essl_node *base = lvalue->children[0];
    return essl_node_kind(base) == ESSL_NODE_VARIABLE_REF && base->datum.symbol != nullptr &&
           lir_gen_is_per_vertex_array(state, base->datum.symbol);
}

lir_node *lir_gen_load_lvalue(lir_gen_state *state, essl_node *lvalue)
{
    if (lir_gen_is_vertex_element(state, lvalue))
        return nullptr;
    const lir_type type = lir_gen_type_of(lvalue->type);
    // The address is lowered only once the type is known to have a LIR form, so an unsupported
    // type leaves no address code behind.
    lir_node *address = type != 0 ? lir_gen_expr_in_mode(lvalue, state, LIR_GEN_MODE_ADDRESS) : nullptr;
    if (address == nullptr)
        return nullptr;
    return lir_build_load(state->context, state->block, CMPBE_OP_LOAD, type,
                          lir_gen_address_alignment(state, lvalue, address), address);
}

bool lir_gen_store_to_address(lir_gen_state *state, essl_node *target, essl_type *, lir_node *address, lir_node *value)
{
    if (lir_gen_is_vertex_element(state, target))
        return false;
    // The width stored comes from the value's own type; the l-value's type parameter is not
    // consulted.
    return lir_build_store(state->context, state->block, CMPBE_OP_STORE, value->type,
                           lir_gen_address_alignment(state, target, address), 0, address, value) != nullptr;
}

bool lir_gen_assign(lir_gen_state *state, essl_node *target, essl_node *source)
{
    // The source is lowered before the target's address, and if it fails the target is not lowered
    // at all.
    lir_node *value = lir_gen_expr_in_mode(source, state, LIR_GEN_MODE_VALUE);
    lir_node *address = value != nullptr ? lir_gen_expr_in_mode(target, state, LIR_GEN_MODE_ADDRESS) : nullptr;
    if (address == nullptr || !lir_gen_store_to_address(state, target, target->type, address, value))
        return false;
    // The variable now holds the stored value for the rest of the block.
    const essl_node *base = lir_gen_find_variable_base(target);
    essl_symbol *declaration = nullptr;
    if (base != nullptr && essl_node_kind(base) == ESSL_NODE_STORAGE_REF)
        declaration = base->datum.storage_ref.symbol;
    else if (base != nullptr && essl_node_kind(base) == ESSL_NODE_VARIABLE_REF)
        declaration = base->datum.symbol;
    // With no variable to track, the store alone completes the assignment.
    if (declaration == nullptr)
        return true;
    void *old = nullptr;
    // The recorded value is dropped for partial writes too. After an assignment to one element, a
    // whole-variable value recorded earlier would be stale.
    cutils_ptrdict_remove(&state->block_values, reinterpret_cast<uintptr_t>(declaration), &old);
    const uint32_t kind = essl_node_kind(target);
    // Only a write to the whole variable records the new value; for an element the value covers
    // just a part, so nothing is inserted. A failed insert reports failure even though the store
    // has already been emitted.
    return (kind != ESSL_NODE_STORAGE_REF && kind != ESSL_NODE_VARIABLE_REF) ||
           cutils_ptrdict_insert(&state->block_values, reinterpret_cast<uintptr_t>(declaration), value) == 0;
}

// Both outputs alias the caller's node and nothing is taken from the pool, so this cannot fail.
bool lir_gen_split_lvalue(essl_node *lvalue, essl_node **target, essl_node **read, cmpbep_pool *)
{
    *target = lvalue;
    *read = lvalue;
    return true;
}
