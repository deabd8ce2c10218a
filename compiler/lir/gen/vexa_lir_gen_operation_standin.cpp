// Stand-in for the operation lowering until it lands: the storage of a
// variable, scalar and vector constants, member and element addresses,
// array lengths, swizzles, lane combinations, conversions, the dynamic lane
// selection and insertion, array, matrix and structure values from their
// parts, frexp, and the one-for-one arithmetic, bit and comparison operators on
// operands of one shape; anything else answers NULL, which fails the
// lowering cleanly.

#include <string.h>

#include "compiler/essl/vexa_essl_layout.h"
#include "compiler/essl/vexa_essl_node.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/vexa_lir_build.h"
#include "compiler/lir/vexa_lir_const.h"
#include "compiler/lir/vexa_lir_construct.h"
#include "compiler/lir/vexa_lir_swizzle.h"

namespace {

// Turns one front-end node into LIR nodes in the current block, given its already lowered
// children. lir_gen_operation picks a path by node kind and passes unary, binary, conversion,
// combination and frexp nodes to the helpers above it, which read the node for the operator and
// result type and the operands for the values. Type and operand checks come before a node is
// built, because a zero type or a null operand means an earlier step had no answer. The helpers
// share only the lowering state: its context, its current block and, for subscripts, a pending
// counter offset.
const uint32_t lir_gen_frexp_op = 201;
// Pointer type given to the allocas made for storage references, 64 bits wide.
const lir_type lir_gen_private_pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);

// Builds a constant by laying its lanes out as raw bytes. The front end keeps a 64-bit cell per
// lane, and a float lane's cell holds the bits of a double, so floats are converted while integers
// are cut to the lane width.
lir_node *lir_gen_constant(lir_gen_state *state, const essl_node *node)
{
    const essl_type *type = node->type;
    const lir_type word = lir_gen_type_of(type);
    const uint32_t lanes = lir_type_get_vector_width(word);
    // Sixteen lanes is what the byte buffers below are sized for, and the count check keeps the
    // loops from reading cells the constant does not have.
    if (word == 0 || lanes > 16 || node->datum.constant.count < lanes)
        return nullptr;
    const uint32_t size_class = lir_type_get_element_size(word);
    // Bools have their own builder, which takes one byte per lane whatever the lane size. Any
    // nonzero cell becomes 1, so a cell of 5 is stored as 1.
    if (type->kind == ESSL_TYPE_BOOL) {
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
        if (type->kind == ESSL_TYPE_FLOAT) {
            double value;
            // The cell is copied, not cast: a cast would convert the integer value instead of
            // reading the bits as a double.
            memcpy(&value, &cell, sizeof value);
            // Two-byte lanes take the half encoding and other widths the float one: 1.0 becomes
            // 0x3C00 or 0x3F800000.
            bits = width == 2 ? lir_double_to_half_bits(value) : lir_double_to_float_bits(value);
        }
        // Copies the low width bytes of the cell, which relies on a little-endian host. For an
        // integer lane this is also the truncation: 0x12345678 in a two-byte lane leaves 0x5678.
        memcpy(bytes + i * width, &bits, width);
    }
    return lir_build_const_from_bytes(state->context, state->block, word, bytes);
}

// Condition codes of the typed comparison operators, from integer equal on.
const uint32_t lir_gen_compare_codes[16] = {
    LIR_CMP_EQ,  LIR_CMP_NE,  LIR_CMP_SLT, LIR_CMP_SLE, LIR_CMP_SGE, LIR_CMP_SGT, LIR_CMP_ULT, LIR_CMP_ULE,
    LIR_CMP_UGE, LIR_CMP_UGT, LIR_CMP_FLT, LIR_CMP_FLE, LIR_CMP_FEQ, LIR_CMP_FNE, LIR_CMP_FGE, LIR_CMP_FGT};

// Lowers a two-operand operator. The cases whose operands may differ in type, subscripts and
// vector indexing, come first; what follows the type check may assume that a and b match.
lir_node *lir_gen_binary_operation(lir_gen_state *state, const essl_node *node, lir_node *a, lir_node *b)
{
    // Indexing through a pointer gives an address, so it leaves before the value type is worked
    // out. The pending counter offset goes in by address, so the subscript lowering works on the
    // state's own copy.
    if (node->op.number == ESSL_OP_INDEX && a != nullptr && b != nullptr &&
        lir_type_get_kind(a->type) == LIR_TYPE_KIND_POINTER) {
        lir_node *const operands[2] = {a, b};
        return lir_gen_subscript_address(state->context, state->block, node, &state->pending_counter_offset, operands);
    }
    const lir_type type = lir_gen_type_of(node->type);
    if (type == 0 || a == nullptr || b == nullptr)
        return nullptr;
    const uint32_t op = node->op.number;
    // Must stay ahead of the equal-type check: a vector and its index do not share a type.
    if (op == ESSL_OP_VECTOR_INDEX)
        return lir_node_new_binary(state->context, state->block, CMPBE_OP_EXTRACT, type, a, b);
    if (a->type != b->type)
        return nullptr;
    const bool is_float = lir_type_get_kind(a->type) == LIR_TYPE_KIND_FLOAT;
    // The range test and the subtraction need the sixteen comparison operators to be numbered
    // without gaps, in the order of lir_gen_compare_codes. INT_EQUAL gives entry 0, and
    // FLOAT_GREATER must give entry 15.
    if (op >= ESSL_OP_INT_EQUAL && op <= ESSL_OP_FLOAT_GREATER) {
        const uint32_t code = lir_gen_compare_codes[op - ESSL_OP_INT_EQUAL];
        // The result keeps the node's kind and lanes but takes the operands' element size, so
        // comparing two 16-bit vectors gives 16-bit lanes. Operators from FLOAT_LESS on use the
        // float compare.
        return lir_node_new_binary_imm2(
            state->context, state->block, op >= ESSL_OP_FLOAT_LESS ? CMPBE_OP_FCMP : CMPBE_OP_ICMP,
            lir_type_with_element_size(type, lir_type_get_element_size(a->type)), code, a, b);
    }
    // Signed and unsigned integers share these opcodes, since add, subtract, multiply and the bit
    // operators give the same low bits for both.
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

// Lowers a one-operand operator. Member selection and the length method are tried before the
// common checks, as neither yields a plain value computed from a.
lir_node *lir_gen_unary_operation(lir_gen_state *state, const essl_node *node, lir_node *a)
{
    // Only selection through a pointer is handled. With any other operand the operator reaches the
    // switch below, has no case there and answers null.
    if (node->op.number == ESSL_OP_MEMBER_SELECT && a != nullptr &&
        lir_type_get_kind(a->type) == LIR_TYPE_KIND_POINTER) {
        lir_node *const operands[1] = {a};
        return lir_gen_member_address(state->context, state->block, node, operands);
    }
    // The length is found from the node itself, so this comes before the null check on a.
    if (node->op.number == ESSL_OP_LENGTH_METHOD)
        return lir_gen_array_length(state->context, state->block, node);
    const lir_type type = lir_gen_type_of(node->type);
    if (type == 0 || a == nullptr)
        return nullptr;
    switch (node->op.number) {
    case ESSL_OP_NEGATE:
        return lir_node_new_unary(state->context, state->block,
                                  lir_type_get_kind(type) == LIR_TYPE_KIND_FLOAT ? CMPBE_OP_FNEG : CMPBE_OP_NEG, type,
                                  a);
    case ESSL_OP_SWIZZLE: {
        lir_swizzle selection;
        // Filling with -1 marks a lane as unselected, so lanes past the result's width name no
        // source.
        memset(selection.sel, -1, sizeof selection.sel);
        // Lane i of the result reads the source lane in component_map[i]: for .zx the map starts
        // 2, 0, so lane 0 takes source lane 2 and lane 1 takes source lane 0.
        for (uint32_t i = 0; i < lir_type_get_vector_width(type) && i < ESSL_COMPONENT_MAP_SIZE; i++)
            selection.sel[i] = node->datum.component_map[i];
        return lir_node_new_swizzle(state->context, state->block, type, lir_swizzle_low(&selection),
                                    lir_swizzle_high(&selection), a);
    }
    // Both operators flip bits, and the result type tells a bool from an integer.
    case ESSL_OP_LOGICAL_NOT:
    case ESSL_OP_BIT_NOT:
        return lir_node_new_unary(state->context, state->block, CMPBE_OP_NOT, type, a);
    default:
        return nullptr;
    }
}

// Conversions between kinds and element widths.
lir_node *lir_gen_conversion(lir_gen_state *state, const essl_node *node, lir_node *a)
{
    const lir_type type = lir_gen_type_of(node->type);
    if (type == 0 || a == nullptr)
        return nullptr;
    lir_context *context = state->context;
    lir_block *block = state->block;
    const uint32_t from = lir_type_get_kind(a->type);
    const uint32_t to = lir_type_get_kind(type);
    const uint32_t from_size = lir_type_get_element_size(a->type);
    const uint32_t to_size = lir_type_get_element_size(type);
    // The sign of an integer source is read from the child's front-end type, because a LIR type is
    // built from kind, size and lanes alone. Without a typed child the source counts as signed.
    const essl_type *source =
        node->child_count != 0 && node->children[0] != nullptr ? node->children[0]->type : nullptr;
    const bool is_unsigned = source != nullptr && source->is_unsigned != 0;
    if (from == to) {
        // Equal kind and size needs no node. An int to uint conversion lands here, as the bits
        // stay the same.
        if (from_size == to_size)
            return a;
        if (from == LIR_TYPE_KIND_FLOAT)
            return from_size < to_size ? lir_node_new_unary(context, block, CMPBE_OP_FEXT, type, a)
                                       : lir_node_new_unary_imm(context, block, CMPBE_OP_FTRUNC, type, 3, a);
        if (from == LIR_TYPE_KIND_BOOL)
            return lir_node_new_unary(context, block, from_size < to_size ? CMPBE_OP_BOOL_WIDEN : CMPBE_OP_BOOL_NARROW,
                                      type, a);
        // Narrowing drops high bits and needs no sign, but widening does: a 16-bit 0xFFFF becomes
        // 0x0000FFFF when unsigned and 0xFFFFFFFF when signed.
        if (from_size > to_size)
            return lir_node_new_unary(context, block, CMPBE_OP_TRUNC, type, a);
        return lir_node_new_unary(context, block, is_unsigned ? CMPBE_OP_ZEXT : CMPBE_OP_SEXT, type, a);
    }
    // From here on the kind changes, and a change of kind and size in one node is not built: a
    // 16-bit int to a 32-bit float answers null.
    if (from_size != to_size)
        return nullptr;
    if (from == LIR_TYPE_KIND_INT && to == LIR_TYPE_KIND_FLOAT)
        return lir_node_new_unary(context, block, is_unsigned ? CMPBE_OP_UINT_TO_FLOAT : CMPBE_OP_SINT_TO_FLOAT, type,
                                  a);
    // Here the result's sign decides, not the source's, since a float has no unsigned form.
    if (from == LIR_TYPE_KIND_FLOAT && to == LIR_TYPE_KIND_INT)
        return lir_node_new_unary(context, block,
                                  node->type->is_unsigned ? CMPBE_OP_FLOAT_TO_UINT : CMPBE_OP_FLOAT_TO_SINT, type, a);
    if (from == LIR_TYPE_KIND_BOOL)
        return lir_node_new_unary(context, block,
                                  to == LIR_TYPE_KIND_FLOAT ? CMPBE_OP_BOOL_TO_FLOAT : CMPBE_OP_BOOL_TO_INT, type, a);
    // Among int, float and bool, only conversions to bool are left at this point.
    return lir_node_new_unary(context, block,
                              to == LIR_TYPE_KIND_BOOL && from == LIR_TYPE_KIND_FLOAT ? CMPBE_OP_FLOAT_TO_BOOL
                                                                                      : CMPBE_OP_INT_TO_BOOL,
                              type, a);
}

// A lane combination: lane i from the child its selector names.
lir_node *lir_gen_lane_combination(lir_gen_state *state, const essl_node *node, lir_node *const *operands)
{
    const lir_type type = lir_gen_type_of(node->type);
    if (type == 0)
        return nullptr;
    // As for a swizzle, -1 marks the lanes past the result's width as unselected.
    lir_swizzle selection;
    memset(selection.sel, -1, sizeof selection.sel);
    for (uint32_t i = 0; i < lir_type_get_vector_width(type) && i < ESSL_COMPONENT_MAP_SIZE; i++)
        selection.sel[i] = node->datum.component_map[i];
    return lir_build_combine(state->context, state->block, type, lir_swizzle_low(&selection),
                             lir_swizzle_high(&selection), node->child_count, operands);
}

// frexp: the mantissa, with the exponent stored through its argument's
// place.
lir_node *lir_gen_frexp(lir_gen_state *state, essl_node *node, lir_node *const *operands)
{
    const lir_type type = lir_gen_type_of(node->type);
    // The exponent child is kept as a node because it is lowered again below as an address;
    // operands[1] is not read.
    essl_node *exponent = node->child_count == 2 ? node->children[1] : nullptr;
    const lir_type exponent_type = exponent != nullptr ? lir_gen_type_of(exponent->type) : 0;
    if (type == 0 || exponent_type == 0 || operands[0] == nullptr)
        return nullptr;
    // Both parts are computed from the same operand before the exponent's place is lowered. Each
    // step runs only if the one before it gave a node.
    lir_node *mantissa = lir_node_new_unary(state->context, state->block, CMPBE_OP_FREXP_MANT, type, operands[0]);
    lir_node *power = mantissa != nullptr ? lir_node_new_unary(state->context, state->block, CMPBE_OP_FREXP_EXP,
                                                               exponent_type, operands[0])
                                          : nullptr;
    lir_node *place = power != nullptr ? lir_gen_expr_in_mode(exponent, state, LIR_GEN_MODE_ADDRESS) : nullptr;
    // The mantissa is returned only once the exponent is stored, so a failed store fails the whole
    // call.
    return place != nullptr && lir_gen_store_to_address(state, exponent, exponent->type, place, power) ? mantissa
                                                                                                       : nullptr;
}

} // namespace

// Operands stand in child order, and an entry may be null. A case therefore checks child_count
// before it reads an entry by number.
lir_node *lir_gen_operation(lir_gen_state *state, essl_node *node, lir_node *const *operands)
{
    switch (essl_node_kind(node)) {
    case ESSL_NODE_STORAGE_REF: {
        // A zero size in the reference means the size of the node's type, and a zero alignment
        // means 1.
        const uint32_t size = node->datum.storage_ref.size != 0 ? node->datum.storage_ref.size
                                                                : lir_type_get_size_bytes(lir_gen_type_of(node->type));
        const uint32_t alignment = node->datum.storage_ref.alignment != 0 ? node->datum.storage_ref.alignment : 1;
        // The slot goes in the entry block, not the current one, so a reference inside a loop does
        // not allocate on each pass and the address is available in every later block.
        return lir_node_new_alloca(state->context, state->entry_block, lir_gen_private_pointer, size, alignment);
    }
    case ESSL_NODE_VARIABLE_REF: {
        const essl_symbol *declaration = node->datum.symbol;
        lir_symbol *symbol = declaration != nullptr ? lir_gen_global_symbol(state, declaration) : nullptr;
        if (symbol == nullptr)
            return nullptr;
        // The result is the variable's address, with a pointer type chosen by the declaration's
        // storage kind.
        return lir_node_new_symbol_address(state->context, state->block,
                                           lir_gen_storage_pointer_type(declaration->storage_kind), symbol);
    }
    case ESSL_NODE_CONSTANT:
        return lir_gen_constant(state, node);
    case ESSL_NODE_UNARY:
        return node->child_count == 1 ? lir_gen_unary_operation(state, node, operands[0]) : nullptr;
    case ESSL_NODE_BINARY:
        // Component insertion is a binary node with three children, so it must be caught before
        // the two-child check. Its result has the type of the first operand.
        if (node->op.number == LIR_GEN_OP_INSERT_COMPONENT)
            return node->child_count == 3 && operands[0] != nullptr && operands[1] != nullptr && operands[2] != nullptr
                       ? lir_node_new_ternary(state->context, state->block, CMPBE_OP_INSERT, operands[0]->type,
                                              operands[0], operands[1], operands[2])
                       : nullptr;
        return node->child_count == 2 ? lir_gen_binary_operation(state, node, operands[0], operands[1]) : nullptr;
    case ESSL_NODE_TYPE_CONVERT:
        return node->child_count == 1 ? lir_gen_conversion(state, node, operands[0]) : nullptr;
    case ESSL_NODE_VECTOR_COMBINE:
        return lir_gen_lane_combination(state, node, operands);
    case ESSL_NODE_CONSTRUCTOR:
        // Matrix and array parts are passed on as they are, one operand per child.
        if (node->type != nullptr && (node->type->kind == ESSL_TYPE_MATRIX || node->type->kind == ESSL_TYPE_ARRAY))
            return lir_node_new_op227(state->context, state->block, node->child_count, operands);
        // Any other constructor passes its operand through if it is the only one and already has
        // the result type: vec4 of a vec4 is that vec4, while vec4 of a float answers null.
        return node->child_count == 1 && operands[0] != nullptr && operands[0]->type == lir_gen_type_of(node->type)
                   ? operands[0]
                   : nullptr;
    case ESSL_NODE_BUILTIN_CALL:
        return node->op.number == lir_gen_frexp_op ? lir_gen_frexp(state, node, operands) : nullptr;
    case ESSL_NODE_STRUCT_CONSTRUCTOR:
        return lir_node_new_op228(state->context, state->block, node->child_count, operands);
    default:
        return nullptr;
    }
}
