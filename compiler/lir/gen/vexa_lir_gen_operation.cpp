// The lowering of one expression node whose children are already LIR
// values: variable references, constants, aggregates, lane combinations,
// conversions, comparisons, the arithmetic operators and the route of every
// built-in function to the operation or lowering that computes it.

#include <string.h>

#include "compiler/essl/types/vexa_essl_layout.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/essl/types/vexa_essl_symbol.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/gen/vexa_lir_gen_yuv.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

// 170: no one-for-one opcode.
const uint8_t essl_op_opcode_table[256] = {
    60,  170, 170, 170, 64,  101, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, // 0
    170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, // 16
    170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, // 32
    170, 170, 170, 170, 170, 170, 97,  102, 105, 101, 143, 170, 62,  170, 170, 170, // 48
    170, 170, 170, 170, 170, 170, 170, 170, 170, 63,  170, 140, 127, 88,  87,  89,  // 64
    84,  83,  85,  86,  94,  91,  92,  90,  93,  96,  95,  106, 114, 144, 130, 124, // 80
    133, 132, 170, 170, 170, 137, 146, 145, 142, 153, 149, 150, 148, 154, 152, 155, // 96
    156, 170, 170, 170, 170, 170, 170, 170, 170, 17,  16,  170, 170, 170, 170, 170, // 112
    170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, // 128
    170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 141, 170, // 144
    170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, // 160
    170, 170, 170, 170, 147, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, // 176
    170, 65,  170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, // 192
    170, 171, 172, 173, 170, 170, 176, 182, 183, 176, 174, 175, 170, 170, 170, 171, // 208
    172, 173, 170, 170, 176, 182, 183, 170, 170, 170, 170, 170, 170, 170, 170, 170, // 224
    170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 28,  // 240
};

namespace {

// The filler value of essl_op_opcode_table, so the two must stay equal. lir_gen_conversion borrows
// it as well, there meaning that the value already has the right bits and needs no node.
const uint32_t lir_gen_no_opcode = 170;
const uint32_t lir_gen_external_sampler = 9;
const uint32_t lir_gen_texture_size_op = 137;
const uint32_t lir_gen_round_nearest = 3;
const uint32_t lir_gen_round_toward_zero = 2;
// Replaces the declared storage kind in lir_gen_variable_reference when a declaration has a second
// storage link but no first one.
const uint32_t lir_gen_second_link_storage = 21;
const uint32_t lir_gen_uniform_storage = 4;
const uint32_t lir_gen_buffer_storage = 26;
const uint32_t lir_gen_uniform_space = 9;
// The type of the addresses lir_gen_operation gives to compiler temporaries: a 64-bit pointer into
// address space 5.
const lir_type lir_gen_private_pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);

// Condition codes of operators 23 to 38.
const uint8_t lir_gen_compare_codes[16] = {LIR_CMP_EQ,  LIR_CMP_NE,  LIR_CMP_SLT, LIR_CMP_SLE, LIR_CMP_SGE, LIR_CMP_SGT,
                                           LIR_CMP_ULT, LIR_CMP_ULE, LIR_CMP_UGE, LIR_CMP_UGT, LIR_CMP_FLT, LIR_CMP_FLE,
                                           LIR_CMP_FEQ, LIR_CMP_FNE, LIR_CMP_FGE, LIR_CMP_FGT};

// A node of up to four of the operands, one per child.
lir_node *lir_gen_by_arity(lir_context *context, lir_block *block, const essl_node *node, uint32_t opcode,
                           lir_type type, lir_node *const *operands)
{
    // The child count picks the builder, so the node must carry exactly the operands the opcode
    // takes. Children past the fourth are neither checked nor used.
    const uint32_t count = node->child_count < 4 ? node->child_count : 4;
    if (!lir_gen_operands_present(node, operands, count))
        return nullptr;
    switch (count) {
    case 0:
        return lir_build_nullary(context, block, opcode, type);
    case 1:
        return lir_build_unary(context, block, opcode, type, operands[0]);
    case 2:
        return lir_build_binary(context, block, opcode, type, operands[0], operands[1]);
    case 3:
        return lir_build_ternary(context, block, opcode, type, operands[0], operands[1], operands[2]);
    default:
        return lir_build_quaternary(context, block, opcode, type, operands[0], operands[1], operands[2], operands[3]);
    }
}

// Strips nested arrays, sized or unsized, so that an array of blocks or of atomic counters is
// classified like a single one. A null type, or an array without an element type, gives nullptr,
// which callers have to test.
const essl_type *lir_gen_innermost(const essl_type *type)
{
    while (type != nullptr && (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY))
        type = type->element;
    return type;
}

// Yields where the variable lives, not its contents: a descriptor word, an integer reference, a
// zero offset or a pointer, depending on storage and type. The order of the tests matters, because
// a buffer must leave before its type is looked at and a uniform block before the general uniform
// case.
lir_node *lir_gen_variable_reference(lir_gen_state *state, const essl_node *node)
{
    const essl_symbol *declaration = node->datum.symbol;
    if (declaration == nullptr)
        return nullptr;
    // The storage kind comes from the declaration itself, while the symbol and the type examined
    // below come from its storage key. Both are needed, as the two may be different symbols.
    uint32_t storage = declaration->storage_kind;
    const essl_symbol *key = lir_gen_storage_key(declaration);
    // From here on the replaced kind decides everything, including the address space of the
    // pointer, so this has to come before the first test of storage.
    if (declaration->storage_link_first == nullptr && declaration->storage_link_second != nullptr)
        storage = lir_gen_second_link_storage;
    lir_symbol *symbol = lir_gen_global_symbol(state, key);
    if (symbol == nullptr)
        return nullptr;
    lir_context *context = state->context;
    lir_block *block = state->block;
    // A buffer is its binding's address; member and element offsets add
    // to it as to any 64-bit address into buffer memory.
    if (storage == lir_gen_buffer_storage)
        return lir_gen_buffer_descriptor_word(context, block, symbol,
                                              static_cast<uint32_t>(state->block_element_index));
    // Arrays are stripped first, so an array of counters takes the same path as one counter, and
    // an array of uniform blocks the same path as one block.
    const essl_type *inner = lir_gen_innermost(key->type);
    if (inner != nullptr && inner->kind == ESSL_TYPE_ATOMIC_UINT)
        return lir_node_new_symbol_int_ref(context, block, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1),
                                           symbol);
    // A uniform block is the start of its own storage: member offsets add
    // to 0, and the read takes the block's symbol from the declaration.
    if (inner != nullptr && inner->kind == ESSL_TYPE_INTERFACE_BLOCK && storage == lir_gen_uniform_storage) {
        // Four zero bytes fill the single 32-bit lane of the constant's type; the array's size has
        // to follow that type.
        const uint8_t zero[4] = {};
        return lir_build_const_from_bytes(context, block, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1), zero);
    }
    // Uniform storage is addressed by offsets from its symbol.
    const lir_type pointer = lir_gen_storage_pointer_type(storage);
    // The integer reference takes its width from the pointer type that this storage would
    // otherwise use, so offsets are added at the width of that address.
    if (lir_type_get_address_space(pointer) == lir_gen_uniform_space)
        return lir_node_new_symbol_int_ref(
            context, block, lir_type_make(LIR_TYPE_KIND_INT, lir_type_get_element_size(pointer), 1), symbol);
    return lir_node_new_symbol_address(context, block, pointer, symbol);
}

// A binary64 cell as a binary32 pattern; a NaN keeps its sign and the top
// of its payload, and stays a NaN when that top is empty.
uint32_t lir_gen_float_cell_bits(uint64_t cell)
{
    // A NaN has all exponent bits set and a nonzero fraction. An infinity has the same exponent
    // but a zero fraction, so it goes through the ordinary conversion with the finite numbers.
    const bool is_nan = (cell & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (cell & 0xFFFFFFFFFFFFFull) != 0;
    if (!is_nan)
        return softfloat_f64_to_f32(cell, lir_gen_round_nearest);
    // Binary64 has 52 fraction bits and binary32 has 23, so dropping the low 29 keeps the top of
    // the payload. For 0x7FF8000000000000 this leaves 0x400000, and the result is 0x7FC00000.
    uint32_t payload = static_cast<uint32_t>(cell >> 29) & 0x7FFFFFu;
    // With an empty payload the pattern would be that of an infinity. 0x7FF0000000000001 loses its
    // only set bit in the shift and would become 0x7F800000; setting the top fraction bit makes it
    // 0x7FC00000.
    if (payload == 0)
        payload = 0x400000u;
    // The sign moves from bit 63 to bit 31, so 0xFFF0000000000001 ends as 0xFFC00000.
    return static_cast<uint32_t>(cell >> 63) << 31 | 0x7F800000u | payload;
}

// Builds one vector out of lanes taken from several operands, as the node's component map selects
// them. A null operand among those tested fails the whole combination, since the builder receives
// the operand array as it is.
lir_node *lir_gen_lane_combination(lir_gen_state *state, const essl_node *node, lir_node *const *operands)
{
    const lir_type type = lir_gen_type_of(node->type);
    lir_swizzle selection;
    memcpy(selection.sel, node->datum.component_map, sizeof selection.sel);
    for (uint32_t i = 0; i < node->child_count && i < 16; i++)
        if (operands[i] == nullptr)
            return nullptr;
    return lir_build_combine(state->context, state->block, type, lir_swizzle_low(&selection),
                             lir_swizzle_high(&selection), node->child_count, operands);
}

lir_node *lir_gen_swizzle(lir_gen_state *state, const essl_node *node, lir_node *const *operands)
{
    const lir_type type = lir_gen_type_of(node->type);
    if (type == 0 || !lir_gen_operands_present(node, operands, 1))
        return nullptr;
    // Lanes past the result's count name nothing.
    lir_swizzle selection;
    // Filling every byte with 0xFF makes each entry -1 before the used lanes are written. A
    // two-lane result with the map 1, 0 thus becomes 1, 0, -1, -1 and so on, and leftover map
    // entries of the node cannot leak into the selection.
    memset(selection.sel, -1, sizeof selection.sel);
    for (uint32_t i = 0; i < lir_type_get_vector_width(type) && i < ESSL_COMPONENT_MAP_SIZE; i++)
        selection.sel[i] = node->datum.component_map[i];
    return lir_node_new_swizzle(state->context, state->block, type, lir_swizzle_low(&selection),
                                lir_swizzle_high(&selection), operands[0]);
}

// Shared by vector, matrix or array constructors and by structure constructors; the flag chooses
// the node form. The one-argument shortcut is closed to structures, which get their own node even
// when they have a single member.
lir_node *lir_gen_aggregate(lir_gen_state *state, const essl_node *node, lir_node *const *operands, bool structure)
{
    if (!lir_gen_operands_present(node, operands, node->child_count))
        return nullptr;
    // A constructor the call lowering left with one argument of its own type
    // is that argument.
    if (!structure && node->child_count == 1 && lir_gen_type_of(node->type) != 0 &&
        operands[0]->type == lir_gen_type_of(node->type))
        return operands[0];
    return structure ? lir_node_new_op228(state->context, state->block, node->child_count, operands)
                     : lir_node_new_op227(state->context, state->block, node->child_count, operands);
}

// A failed call comes back as nullptr and passes through the wrapper unchanged, so no test is
// needed between the two steps.
lir_node *lir_gen_texture(lir_gen_state *state, essl_node *node, lir_node *const *operands)
{
    lir_node *result = lir_gen_texture_call(state, node, operands);
    return lir_gen_wrap_external_texture(state->context, state->block, node, result);
}

// The operator numbers that go to lir_gen_math_builtin. They take precedence over
// essl_op_opcode_table: number 80 has an entry there, yet lir_gen_operator never reads it because
// this test claims the number first. The set must stay disjoint from lir_gen_is_memory_builtin,
// which is asked second.
bool lir_gen_is_math_builtin(uint32_t op)
{
    return op == 80 || op == 81 || op == 84 || op == 89 || (op >= 98 && op <= 101) || op == 103 ||
           (op >= 152 && op <= 157) || (op >= 160 && op <= 165) || op == 178 || op == 179 || op == 181 || op == 182 ||
           (op >= 195 && op <= 206) || op == 231;
}

// The operator numbers that go to lir_gen_memory_builtin. Number 231, just past the second range,
// belongs to the math set, so the gap between 230 and 233 is not free to close.
bool lir_gen_is_memory_builtin(uint32_t op)
{
    return (op >= 184 && op <= 190) || (op >= 209 && op <= 230) || (op >= 233 && op <= 238) || (op >= 251 && op <= 254);
}

// Checks the operand count in one place, so that the individual packed lowerings can be handed the
// bare operand array. The caller must already have confined the operator to the packed range,
// because a smaller number would wrap the unsigned index far past the table.
lir_node *lir_gen_packed_builtin(lir_context *context, lir_block *block, const essl_node *node,
                                 lir_node *const *operands)
{
    // Indexed by the distance from LIR_GEN_OP_PACKED_FMA_2X16, so the entries follow the numeric
    // order of the operators. A new packed operator needs an entry here, a case below and a wider
    // range test in lir_gen_dedicated.
    static const uint8_t arity[7] = {3, 1, 1, 2, 2, 1, 1};
    const uint32_t index = node->op.number - LIR_GEN_OP_PACKED_FMA_2X16;
    if (!lir_gen_operands_present(node, operands, arity[index]))
        return nullptr;
    switch (node->op.number) {
    case LIR_GEN_OP_PACKED_FMA_2X16:
        return lir_gen_packed_fma2x16(context, block, operands);
    case LIR_GEN_OP_PACKED_NARROW_32_TO_16:
        return lir_gen_packed_narrow32to16(context, block, operands);
    case LIR_GEN_OP_PACKED_NARROW_32_TO_8:
        return lir_gen_packed_narrow32to8(context, block, operands);
    case LIR_GEN_OP_PACKED_SUB_2X16:
        return lir_gen_packed_sub2x16(context, block, operands);
    case LIR_GEN_OP_PACKED_SWIZZLE_2X16:
        return lir_gen_packed_swizzle2x16(context, block, operands);
    case LIR_GEN_OP_PACKED_ZEXT_16_TO_32:
        return lir_gen_packed_zext16to32(context, block, operands);
    default:
        return lir_gen_packed_zext8to32(context, block, operands);
    }
}

// Operators with a lowering of their own; *handled false sends the rest to
// the one-for-one table.
lir_node *lir_gen_dedicated(lir_gen_state *state, essl_node *node, lir_node *const *operands, bool *handled)
{
    lir_context *context = state->context;
    lir_block *block = state->block;
    // The flag is raised before any lowering runs, so a nullptr returned from one of them is a
    // failure of the expression. lir_gen_operator passes it on and does not try the table as a
    // second chance.
    const uint32_t op = node->op.number;
    *handled = true;
    // The sixteen comparison operators are consecutive, so one range test covers them, and the
    // condition code is found later from the distance to the first.
    if (op >= ESSL_OP_INT_EQUAL && op <= ESSL_OP_FLOAT_GREATER)
        return lir_gen_comparison(context, block, node, operands);
    switch (op) {
    // The length is worked out from the node alone, so the operands are neither passed nor
    // required to be present.
    case ESSL_OP_LENGTH_METHOD:
        return lir_gen_array_length(context, block, node);
    case ESSL_OP_MEMBER_SELECT:
        return lir_gen_operands_present(node, operands, 1) ? lir_gen_member_address(context, block, node, operands)
                                                           : nullptr;
    case ESSL_OP_SWIZZLE:
        return lir_gen_swizzle(state, node, operands);
    case ESSL_OP_NEGATE:
        // The float opcode comes first and the integer one second in these calls; swapping them
        // would still compile, as both are plain integers.
        return lir_gen_arith_by_kind(context, block, node, CMPBE_OP_FNEG, CMPBE_OP_NEG, operands);
    case ESSL_OP_ADD:
        return lir_gen_arith_by_kind(context, block, node, CMPBE_OP_FADD, CMPBE_OP_ADD, operands);
    case ESSL_OP_SUBTRACT:
        return lir_gen_arith_by_kind(context, block, node, CMPBE_OP_FSUB, CMPBE_OP_SUB, operands);
    case ESSL_OP_MULTIPLY:
        return lir_gen_arith_by_kind(context, block, node, CMPBE_OP_FMUL, CMPBE_OP_MUL, operands);
    case ESSL_OP_DIVIDE:
        // Division has an opcode for each of signed, unsigned and float, one more than
        // lir_gen_arith_by_kind can tell apart.
        return lir_gen_divide(context, block, node, operands);
    case ESSL_OP_INDEX:
        return lir_gen_operands_present(node, operands, 2)
                   ? lir_gen_subscript_address(context, block, node, &state->pending_counter_offset, operands)
                   : nullptr;
    case ESSL_OP_LOGICAL_XOR:
        return lir_gen_logical_xor(context, block, node, operands);
    case ESSL_OP_SHIFT_RIGHT:
        return lir_gen_shift_right(context, block, node, CMPBE_OP_ASHR, CMPBE_OP_LSHR, operands);
    case ESSL_OP_VECTOR_INDEX:
        return lir_gen_dynamic_extract(context, block, node, operands);
    default:
        break;
    }
    if (op >= LIR_GEN_OP_PACK_SNORM_2X16 && op <= LIR_GEN_OP_UNPACK_UNORM_4X8)
        return lir_gen_operands_present(node, operands, 1) ? lir_gen_packing(context, block, node, operands[0])
                                                           : nullptr;
    if (op >= LIR_GEN_OP_PACKED_FMA_2X16 && op <= LIR_GEN_OP_PACKED_ZEXT_8_TO_32)
        return lir_gen_packed_builtin(context, block, node, operands);
    // Tested ahead of the table, which also has an entry for 255. This route always takes the
    // first two operands, where the table route would go by the node's child count.
    if (op == 255)
        return lir_gen_operands_present(node, operands, 2)
                   ? lir_build_binary(context, block, CMPBE_OP_JUMP, lir_gen_type_of(node->type), operands[0],
                                      operands[1])
                   : nullptr;
    if (lir_gen_is_math_builtin(op))
        return lir_gen_math_builtin(state, node, operands);
    if (lir_gen_is_memory_builtin(op))
        return lir_gen_memory_builtin(state, node, operands);
    if (op >= 239 && op <= 241)
        return lir_gen_interpolation_builtin(state, node, operands);
    // One lowering serves both directions; its last argument is true for RGB to YUV and false for
    // the way back.
    if (op == LIR_GEN_OP_RGB_2_YUV || op == LIR_GEN_OP_YUV_2_RGB)
        return lir_gen_operands_present(node, operands, 2)
                   ? lir_gen_builtin_yuv_convert(context, block, operands[0], operands[1], op == LIR_GEN_OP_RGB_2_YUV)
                   : nullptr;
    if (op == 242 || op == 243)
        return lir_gen_other_builtin(state, node, operands);
    *handled = false;
    // Here nullptr is no failure, because the cleared flag tells the caller to consult the table.
    return nullptr;
}

// Tries the dedicated lowerings first and then the one-for-one table, where the operator becomes a
// single node with as many operands as it has children.
lir_node *lir_gen_operator(lir_gen_state *state, essl_node *node, lir_node *const *operands)
{
    bool handled = false;
    lir_node *result = lir_gen_dedicated(state, node, operands, &handled);
    if (handled)
        return result;
    // The table ends at 255, so a larger number is treated like an operator without an opcode
    // instead of being used as an index.
    const uint32_t opcode = node->op.number < 256 ? essl_op_opcode_table[node->op.number] : lir_gen_no_opcode;
    // No opcode of its own: building the alloca code over value operands
    // would make a broken node, so the lowering fails instead.
    if (opcode == lir_gen_no_opcode)
        return nullptr;
    return lir_gen_by_arity(state->context, state->block, node, opcode, lir_gen_type_of(node->type), operands);
}

} // namespace

// Guards reads of the operand array: the node must have at least this many children, and each of
// those must have produced a value. A count of zero is satisfied by any node, and operands past
// the count are not examined.
bool lir_gen_operands_present(const essl_node *node, lir_node *const *operands, uint32_t count)
{
    if (node->child_count < count)
        return false;
    for (uint32_t i = 0; i < count; i++)
        if (operands[i] == nullptr)
            return false;
    return true;
}

lir_node *lir_gen_arith_by_kind(lir_context *context, lir_block *block, const essl_node *node, uint32_t float_opcode,
                                uint32_t int_opcode, lir_node *const *operands)
{
    // Null operands are left to lir_gen_by_arity, which checks them before building; only the
    // count and the type have to be settled here.
    if (node->child_count < 1 || node->child_count > 3 || node->type == nullptr)
        return nullptr;
    // The kind of the result, not of the operands, makes the choice, and anything that is not
    // float takes the integer opcode.
    const uint32_t opcode = node->type->kind == ESSL_TYPE_FLOAT ? float_opcode : int_opcode;
    return lir_gen_by_arity(context, block, node, opcode, lir_gen_type_of(node->type), operands);
}

lir_node *lir_gen_shift_right(lir_context *context, lir_block *block, const essl_node *node, uint32_t signed_opcode,
                              uint32_t unsigned_opcode, lir_node *const *operands)
{
    if (node->child_count < 1 || node->child_count > 3 || node->type == nullptr)
        return nullptr;
    // Signedness decides what fills the vacated top bits. The 32-bit pattern 0xFFFFFFF8 shifted by
    // 1 gives 0xFFFFFFFC, that is -8 to -4, with the arithmetic opcode and 0x7FFFFFFC with the
    // logical one.
    const uint32_t opcode = node->type->is_unsigned != 0 ? unsigned_opcode : signed_opcode;
    return lir_gen_by_arity(context, block, node, opcode, lir_gen_type_of(node->type), operands);
}

lir_node *lir_gen_divide(lir_context *context, lir_block *block, const essl_node *node, lir_node *const *operands)
{
    if (node->type == nullptr || !lir_gen_operands_present(node, operands, 2))
        return nullptr;
    // Signed is the starting choice, and float is tested before signedness. The distinction
    // changes results: 0xFFFFFFFE divided by 2 is -1 as signed and 0x7FFFFFFF as unsigned.
    uint32_t opcode = CMPBE_OP_SDIV;
    if (node->type->kind == ESSL_TYPE_FLOAT)
        opcode = CMPBE_OP_FDIV;
    else if (node->type->is_unsigned != 0)
        opcode = CMPBE_OP_UDIV;
    return lir_node_new_binary(context, block, opcode, lir_gen_type_of(node->type), operands[0], operands[1]);
}

// Brings both operands to comparable types before it picks an opcode: first pointers become
// integers, then the narrower operand is widened, and only then is the kind used to choose. Each
// step relies on the one before it.
lir_node *lir_gen_comparison(lir_context *context, lir_block *block, const essl_node *node, lir_node *const *operands)
{
    const uint32_t op = node->op.number;
    // The range test also keeps the index into lir_gen_compare_codes between 0 and 15.
    if (op < ESSL_OP_INT_EQUAL || op > ESSL_OP_FLOAT_GREATER || !lir_gen_operands_present(node, operands, 2))
        return nullptr;
    lir_node *a = operands[0];
    lir_node *b = operands[1];
    if (lir_type_get_kind(a->type) == LIR_TYPE_KIND_POINTER) {
        // Addresses compare as the integers of their bits.
        const lir_type bits =
            lir_type_make(LIR_TYPE_KIND_INT, lir_type_get_element_size(a->type), lir_type_get_vector_width(a->type));
        // The integer type is built from the first operand and used for both, so the two addresses
        // are expected to have the same width and lane count.
        a = lir_node_new_unary(context, block, CMPBE_OP_BITCAST, bits, a);
        // When the first cast fails the second is set to nullptr as well, so the single test that
        // follows catches either failure.
        b = a != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, bits, b) : nullptr;
        if (b == nullptr)
            return nullptr;
    }
    // Operands of two precisions (a 32-bit uniform against a mediump
    // constant) compare at the wider one: a comparison has no precision of
    // its own that would have converted them.
    const uint32_t kind = lir_type_get_kind(a->type);
    // Read after the pointer casts, like the kind, so that addresses are treated as integers from
    // here on.
    const uint32_t a_size = lir_type_get_element_size(a->type);
    const uint32_t b_size = lir_type_get_element_size(b->type);
    if (kind == lir_type_get_kind(b->type) && a_size != b_size &&
        (kind == LIR_TYPE_KIND_FLOAT || kind == LIR_TYPE_KIND_INT)) {
        // The signedness of the first child stands for both sides, whichever of them turns out to
        // be the narrower.
        const essl_type *source =
            node->child_count > 0 && node->children[0] != nullptr ? node->children[0]->type : nullptr;
        // Widening must preserve the value. A 16-bit 0xFFFF becomes 0x0000FFFF if unsigned but
        // 0xFFFFFFFF if signed, and the wrong choice would turn 65535 into -1 before the
        // comparison.
        const uint32_t widen = kind == LIR_TYPE_KIND_FLOAT                     ? CMPBE_OP_FEXT
                               : source != nullptr && source->is_unsigned != 0 ? CMPBE_OP_ZEXT
                                                                               : CMPBE_OP_SEXT;
        // A reference, so the assignment below replaces a or b itself and keeps their order, which
        // matters for less-than and its relatives.
        lir_node *&narrow = a_size < b_size ? a : b;
        const lir_node *wide = a_size < b_size ? b : a;
        narrow = lir_node_new_unary(context, block, widen, wide->type, narrow);
        if (narrow == nullptr)
            return nullptr;
    }
    // Operators from ESSL_OP_FLOAT_LESS upwards compare floats. Below it, integers and former
    // pointers use ICMP, and other kinds, such as booleans, use BITCMP.
    uint32_t opcode = CMPBE_OP_FCMP;
    if (op < ESSL_OP_FLOAT_LESS)
        opcode = kind == LIR_TYPE_KIND_INT ? CMPBE_OP_ICMP : CMPBE_OP_BITCMP;
    // Operator 23 is index 0, so operator 25 reads index 2 and compares with LIR_CMP_SLT.
    return lir_node_new_binary_imm2(context, block, opcode, lir_gen_type_of(node->type),
                                    lir_gen_compare_codes[op - ESSL_OP_INT_EQUAL], a, b);
}

// Two truth values have an exclusive or of true exactly when they differ, so this is a not-equal
// comparison and needs no xor node.
lir_node *lir_gen_logical_xor(lir_context *context, lir_block *block, const essl_node *node, lir_node *const *operands)
{
    if (node->type == nullptr || !lir_gen_operands_present(node, operands, 2))
        return nullptr;
    const uint32_t opcode = node->type->kind == ESSL_TYPE_INT ? CMPBE_OP_ICMP : CMPBE_OP_BITCMP;
    return lir_node_new_binary_imm2(context, block, opcode, lir_gen_type_of(node->type), LIR_CMP_NE, operands[0],
                                    operands[1]);
}

lir_node *lir_gen_dynamic_extract(lir_context *context, lir_block *block, const essl_node *node,
                                  lir_node *const *operands)
{
    if (node->type == nullptr || !lir_gen_operands_present(node, operands, 2))
        return nullptr;
    lir_node *index = operands[1];
    // The index has to match the size class of the result's precision. With a 16-bit class and a
    // 32-bit index it is truncated, and in the opposite case zero-extended; an index within a
    // vector is small and non-negative, so neither changes it.
    const uint32_t want = lir_gen_precision_size_class(node->type->precision);
    const uint32_t have = lir_type_get_element_size(index->type);
    if (have != want) {
        const lir_type type =
            lir_type_make(lir_type_get_kind(index->type), want, lir_type_get_vector_width(index->type));
        index = lir_node_new_unary(context, block, have > want ? CMPBE_OP_TRUNC : CMPBE_OP_ZEXT, type, index);
        if (index == nullptr)
            return nullptr;
    }
    return lir_node_new_binary(context, block, CMPBE_OP_EXTRACT, lir_gen_type_of(node->type), operands[0], index);
}

// Reduces source and destination to kind, size class and signedness, then picks one opcode from
// them. Returning the operand itself means that no conversion is needed, while nullptr means a
// missing operand or type, an unsupported pair of kinds or a node that could not be built.
lir_node *lir_gen_conversion(lir_context *context, lir_block *block, const essl_node *node, lir_node *const *operands)
{
    if (!lir_gen_operands_present(node, operands, 1) || node->type == nullptr)
        return nullptr;
    lir_node *value = operands[0];
    // Type-conversion nodes with any other operator hand their operand through untouched.
    if (node->op.number != ESSL_OP_PRECISION_CONVERT)
        return value;
    // The type recorded on the node wins over the child's own type, which only fills in when none
    // was recorded.
    const essl_type *source = node->datum.operand_type;
    if (source == nullptr && node->children[0] != nullptr)
        source = node->children[0]->type;
    if (source == nullptr)
        return nullptr;
    // The kinds, precisions and signedness the table reads.
    uint32_t s_kind = source->kind;
    // These are copies because the handle case below rewrites most of them, and the opcode choice
    // must see the rewritten values.
    uint32_t s_precision = source->precision;
    uint32_t s_unsigned = source->is_unsigned;
    uint32_t d_kind = node->type->kind;
    uint32_t d_precision = node->type->precision;
    const uint32_t d_unsigned = node->type->is_unsigned;
    const uint32_t d_lanes = node->type->vector_size;
    lir_type d_type = lir_gen_type_of(node->type);
    if (essl_type_kind_is_image(s_kind))
        return value;
    if (essl_type_kind_is_sampler(s_kind) || s_kind == ESSL_TYPE_YUV_CSC_STANDARD) {
        // A handle reads as the integer (or the destination's kind) it is.
        const bool yuv = s_kind == ESSL_TYPE_YUV_CSC_STANDARD;
        // A sampler takes the destination's kind, so after the bitcast only a difference in size
        // or precision is left to convert.
        s_kind = yuv ? ESSL_TYPE_INT : d_kind;
        s_unsigned = d_unsigned;
        // For a YUV standard the destination is rewritten to the source's integer kind and
        // precision. Sizes then agree, no opcode is chosen, and the bitcast below is the whole
        // conversion.
        if (yuv) {
            d_kind = ESSL_TYPE_INT;
            d_precision = s_precision;
        }
        const uint32_t lir_kind = s_kind == ESSL_TYPE_FLOAT  ? LIR_TYPE_KIND_FLOAT
                                  : s_kind == ESSL_TYPE_BOOL ? LIR_TYPE_KIND_BOOL
                                                             : LIR_TYPE_KIND_INT;
        // Precision comes from the handle but the lane count from the destination, as the value is
        // reinterpreted in the destination's shape.
        const lir_type s_type = lir_type_make(lir_kind, lir_gen_precision_size_class(s_precision), d_lanes);
        if (yuv)
            d_type = s_type;
        value = lir_node_new_unary(context, block, CMPBE_OP_BITCAST, s_type, value);
        if (value == nullptr)
            return nullptr;
    }
    const uint32_t s_size = lir_gen_precision_size_class(s_precision);
    const uint32_t d_size = lir_gen_precision_size_class(d_precision);
    const bool s_int = s_kind == ESSL_TYPE_INT;
    uint32_t opcode = lir_gen_no_opcode;
    if (d_kind == ESSL_TYPE_FLOAT) {
        if (s_kind == ESSL_TYPE_FLOAT)
            opcode = s_size < d_size ? CMPBE_OP_FEXT : s_size > d_size ? CMPBE_OP_FTRUNC : lir_gen_no_opcode;
        else if (s_int)
            opcode = s_unsigned != 0 ? CMPBE_OP_UINT_TO_FLOAT : CMPBE_OP_SINT_TO_FLOAT;
        else
            opcode = CMPBE_OP_BOOL_TO_FLOAT;
    } else if (d_kind == ESSL_TYPE_INT) {
        // Integers of equal size differ at most in signedness, which leaves the bits alone, so no
        // node is made. Widening follows the source's signedness, whereas a float source below
        // follows the destination's.
        if (s_int)
            opcode = s_size > d_size   ? CMPBE_OP_TRUNC
                     : s_size < d_size ? (s_unsigned != 0 ? CMPBE_OP_ZEXT : CMPBE_OP_SEXT)
                                       : lir_gen_no_opcode;
        else if (s_kind == ESSL_TYPE_BOOL)
            opcode = CMPBE_OP_BOOL_TO_INT;
        else if (s_kind == ESSL_TYPE_FLOAT)
            opcode = d_unsigned != 0 ? CMPBE_OP_FLOAT_TO_UINT : CMPBE_OP_FLOAT_TO_SINT;
        else
            return nullptr;
    } else if (d_kind == ESSL_TYPE_BOOL) {
        if (s_int)
            opcode = CMPBE_OP_INT_TO_BOOL;
        else if (s_kind == ESSL_TYPE_FLOAT)
            opcode = CMPBE_OP_FLOAT_TO_BOOL;
        else if (s_kind == ESSL_TYPE_BOOL)
            opcode = s_size > d_size ? CMPBE_OP_BOOL_NARROW : s_size < d_size ? CMPBE_OP_BOOL_WIDEN : lir_gen_no_opcode;
        else
            return nullptr;
    } else {
        // Only float, integer and boolean destinations can be converted to; the rest fail.
        return nullptr;
    }
    // The second test catches an operand that already has the destination's LIR type although its
    // source-level precision suggested a conversion.
    if (opcode == lir_gen_no_opcode || d_type == value->type)
        return value;
    // Only some conversions carry a rounding mode. Results of float kind round to nearest and the
    // others toward zero, so 2.7 becomes 2 and -2.7 becomes -2, as a cast to an integer requires.
    if (lir_op_conversion_uses_imm(opcode))
        return lir_node_new_unary_imm(context, block, opcode, d_type,
                                      d_kind == ESSL_TYPE_FLOAT ? lir_gen_round_nearest : lir_gen_round_toward_zero,
                                      value);
    return lir_node_new_unary(context, block, opcode, d_type, value);
}

// Turns the node's 64-bit cells into packed lane bytes of the LIR type. Float cells hold binary64
// patterns whatever the precision of the constant, so the narrower widths need a real conversion
// and not a cut.
lir_node *lir_gen_constant(lir_context *context, lir_block *block, const essl_node *node)
{
    const essl_type *type = node->type;
    const lir_type word = lir_gen_type_of(type);
    const uint32_t lanes = lir_type_get_vector_width(word);
    // A sixteen-lane limit keeps the writes inside the buffer below, and the count test keeps the
    // reads inside the node's cells.
    if (word == 0 || lanes > 16 || node->datum.constant.count < lanes)
        return nullptr;
    const uint32_t width = lir_size_class_bytes(lir_type_get_element_size(word));
    const bool is_bool = type->kind == ESSL_TYPE_BOOL;
    const bool is_float = type->kind == ESSL_TYPE_FLOAT;
    // Room for the largest accepted constant, 16 lanes of 8 bytes.
    uint8_t bytes[128];
    for (uint32_t i = 0; i < lanes; i++) {
        const uint64_t cell = node->datum.constant.values[i];
        // Integers and 64-bit floats keep their cell as it is. A boolean becomes all ones or all
        // zeros, whatever the lane width, and 1.0 at two bytes changes from 0x3FF0000000000000 to
        // 0x3C00.
        uint64_t bits = cell;
        if (is_bool)
            bits = cell != 0 ? ~0ull : 0;
        else if (is_float && width == 2)
            bits = softfloat_f64_to_f16(cell, lir_gen_round_nearest);
        else if (is_float && width == 4)
            bits = lir_gen_float_cell_bits(cell);
        // Copies the first bytes of the cell, which are its low ones on a little-endian host. An
        // integer cell of 0xFFFFFFFFFFFFFFFB at width 4 is stored as FB FF FF FF, which is still
        // -5.
        memcpy(bytes + i * width, &bits, width);
    }
    return lir_build_const_from_bytes(context, block, word, bytes);
}

// Adds a unary node over the sampled value when the first child is an external sampler, keeping
// the value's type. A texture size query is left bare, as is a null result, so callers can pass on
// whatever the texture call gave.
lir_node *lir_gen_wrap_external_texture(lir_context *context, lir_block *block, const essl_node *node, lir_node *result)
{
    if (result == nullptr || node->child_count == 0 || node->children[0] == nullptr ||
        node->children[0]->type == nullptr || node->children[0]->type->kind != lir_gen_external_sampler ||
        node->op.number == lir_gen_texture_size_op)
        return result;
    return lir_node_new_unary(context, block, CMPBE_OP_TARGET_224, result->type, result);
}

// The entry point for one node: children must already be lowered into operands, in child order.
// Node kinds with their own form are handled here, and all others are taken as operators. A
// nullptr result means the node could not be lowered.
lir_node *lir_gen_operation(lir_gen_state *state, essl_node *node, lir_node *const *operands)
{
    switch (essl_node_kind(node)) {
    case ESSL_NODE_STORAGE_REF: {
        // A compiler temporary: storage in the function's entry block.
        const uint32_t size = node->datum.storage_ref.size != 0 ? node->datum.storage_ref.size
                                                                : lir_type_get_size_bytes(lir_gen_type_of(node->type));
        // An unset alignment becomes 1, just as an unset size above falls back to the byte size of
        // the node's type.
        const uint32_t alignment = node->datum.storage_ref.alignment != 0 ? node->datum.storage_ref.alignment : 1;
        // Placed in the entry block and not in the current one, so the storage is reserved once
        // per call even for a node inside a loop, and its address is available in every later
        // block.
        return lir_node_new_alloca(state->context, state->entry_block, lir_gen_private_pointer, size, alignment);
    }
    case ESSL_NODE_VARIABLE_REF:
        return lir_gen_variable_reference(state, node);
    case ESSL_NODE_CONSTANT:
        return lir_gen_constant(state->context, state->block, node);
    case ESSL_NODE_CONSTRUCTOR:
        return lir_gen_aggregate(state, node, operands, false);
    case ESSL_NODE_STRUCT_CONSTRUCTOR:
        return lir_gen_aggregate(state, node, operands, true);
    case ESSL_NODE_TYPE_CONVERT:
        return lir_gen_conversion(state->context, state->block, node, operands);
    case ESSL_NODE_VECTOR_COMBINE:
        return lir_gen_lane_combination(state, node, operands);
    case ESSL_NODE_BUILTIN_CALL_CLASS4:
        return lir_gen_texture(state, node, operands);
    default:
        return lir_gen_operator(state, node, operands);
    }
}
