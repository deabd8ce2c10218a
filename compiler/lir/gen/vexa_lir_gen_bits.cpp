// The integer and bit built-ins: carries and borrows, the extended
// multiplies, bitfield extraction, insertion and reversal, and the bit
// counts and searches.

#include "compiler/lir/gen/vexa_lir_gen_math.h"

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"

namespace {

lir_type lir_gen_int_shape(lir_type type, uint32_t size_class)
{
    return lir_type_make(LIR_TYPE_KIND_INT, size_class, lir_type_get_vector_width(type));
}

lir_type lir_gen_bool_shape(lir_type type)
{
    return lir_type_make(LIR_TYPE_KIND_BOOL, lir_type_get_element_size(type), lir_type_get_vector_width(type));
}

lir_node *lir_gen_op2(lir_context *context, lir_block *block, uint32_t opcode, lir_node *a, lir_node *b)
{
    return a != nullptr && b != nullptr ? lir_node_new_binary(context, block, opcode, a->type, a, b) : nullptr;
}

// (a < b) unsigned, as 0 or 1 in a's lanes.
lir_node *lir_gen_below_bit(lir_context *context, lir_block *block, lir_node *a, lir_node *b)
{
    const lir_type type = a->type;
    lir_node *below =
        lir_node_new_binary_imm2(context, block, CMPBE_OP_ICMP, lir_gen_bool_shape(type), LIR_CMP_ULT, a, b);
    lir_node *bits = below != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, type, below) : nullptr;
    lir_node *one = bits != nullptr ? lir_build_int_const_of_type(context, block, type, 1) : nullptr;
    return lir_gen_op2(context, block, CMPBE_OP_AND, bits, one);
}

// A scalar operand or constant of a bitfield built-in in the value's lane
// size and count.
lir_node *lir_gen_field_operand(lir_context *context, lir_block *block, lir_node *scalar, lir_type type)
{
    if (scalar == nullptr)
        return nullptr;
    const uint32_t size_class = lir_type_get_element_size(type);
    if (lir_type_get_element_size(scalar->type) != size_class) {
        const uint32_t opcode = lir_type_get_element_size(scalar->type) > size_class ? CMPBE_OP_TRUNC : CMPBE_OP_ZEXT;
        scalar = lir_node_new_unary(context, block, opcode,
                                    lir_type_make(lir_type_get_kind(scalar->type), size_class, 1), scalar);
        if (scalar == nullptr)
            return nullptr;
    }
    return lir_build_splat(context, scalar, lir_type_get_vector_width(type));
}

lir_node *lir_gen_word_const(lir_context *context, lir_block *block, uint64_t value)
{
    return lir_build_int_const(context, block, value, 1, LIR_SIZE_CLASS_32);
}

// A search's result (the lane width less one, less a count) in 16-bit
// lanes.
lir_node *lir_gen_bit_position(lir_context *context, lir_block *block, lir_node *value, lir_node *count)
{
    if (count == nullptr)
        return nullptr;
    const lir_type type = value->type;
    const uint32_t size_class = lir_type_get_element_size(type);
    lir_node *top = lir_build_int_const_of_type(context, block, type, (8u << size_class) - 1);
    lir_node *position = lir_gen_op2(context, block, CMPBE_OP_SUB, top, count);
    return lir_gen_resize_int(context, block, LIR_SIZE_CLASS_16, true, position);
}

// The 64 x 64-bit product from 32-bit halves; msb and lsb stored, lsb
// returned.
lir_node *lir_gen_mul_extended64(lir_context *context, lir_block *block, bool is_signed, lir_node *x, lir_node *y,
                                 lir_node **msb_slot, lir_node **lsb_slot)
{
    const lir_type wide = x->type;
    const lir_type half = lir_gen_int_shape(wide, LIR_SIZE_CLASS_32);
    lir_node *parts[4] = {nullptr, nullptr, nullptr, nullptr};
    lir_node *const sources[2] = {x, y};
    for (uint32_t i = 0; i < 4; i++) {
        lir_node *piece = lir_node_new_unary(context, block, (i & 1) == 0 ? CMPBE_OP_NARROW_HIGH : CMPBE_OP_TRUNC, half,
                                             sources[i / 2]);
        parts[i] = piece != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_ZEXT, wide, piece) : nullptr;
        if (parts[i] == nullptr)
            return nullptr;
    }
    lir_node *xh = parts[0], *xl = parts[1], *yh = parts[2], *yl = parts[3];
    lir_node *ll = lir_gen_op2(context, block, CMPBE_OP_MUL, xl, yl);
    lir_node *hl = lir_gen_op2(context, block, CMPBE_OP_MUL, xh, yl);
    lir_node *lh = lir_gen_op2(context, block, CMPBE_OP_MUL, xl, yh);
    lir_node *c32 = lh != nullptr ? lir_build_int_const_of_type(context, block, wide, 32) : nullptr;
    lir_node *carry = nullptr;
    lir_node *sum = c32 != nullptr ? lir_gen_uadd_carry(context, block, hl, lh, &carry) : nullptr;
    lir_node *mid = lir_gen_op2(context, block, CMPBE_OP_ADD, sum, lir_gen_op2(context, block, CMPBE_OP_LSHR, ll, c32));
    lir_node *high = lir_gen_op2(context, block, CMPBE_OP_MUL, xh, yh);
    high = lir_gen_op2(context, block, CMPBE_OP_ADD, high, lir_gen_op2(context, block, CMPBE_OP_SHL, carry, c32));
    lir_node *msb =
        lir_gen_op2(context, block, CMPBE_OP_ADD, high, lir_gen_op2(context, block, CMPBE_OP_LSHR, mid, c32));
    lir_node *low = ll != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_TRUNC, half, ll) : nullptr;
    low = low != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_ZEXT, wide, low) : nullptr;
    lir_node *lsb = lir_gen_op2(context, block, CMPBE_OP_OR, lir_gen_op2(context, block, CMPBE_OP_SHL, mid, c32), low);
    if (lsb == nullptr || msb == nullptr)
        return nullptr;
    if (is_signed) {
        // The unsigned high word less each operand the other's sign bit
        // counted 2^64 for.
        lir_node *zero = lir_build_zero_const(context, block, wide);
        lir_node *const operands[2] = {x, y};
        for (uint32_t i = 0; i < 2 && msb != nullptr; i++) {
            lir_node *negative = zero != nullptr
                                     ? lir_node_new_binary_imm2(context, block, CMPBE_OP_ICMP, lir_gen_bool_shape(wide),
                                                                LIR_CMP_SLT, operands[i], zero)
                                     : nullptr;
            lir_node *taken = negative != nullptr ? lir_node_new_ternary(context, block, CMPBE_OP_SELECT, wide,
                                                                         operands[1 - i], zero, negative)
                                                  : nullptr;
            msb = lir_gen_op2(context, block, CMPBE_OP_SUB, msb, taken);
        }
    }
    return lir_gen_store_out_param(context, block, is_signed, msb, msb_slot) &&
                   lir_gen_store_out_param(context, block, is_signed, lsb, lsb_slot)
               ? lsb
               : nullptr;
}

} // namespace

lir_node *lir_gen_uadd_carry(lir_context *context, lir_block *block, lir_node *x, lir_node *y, lir_node **carry)
{
    lir_node *sum = lir_gen_op2(context, block, CMPBE_OP_ADD, x, y);
    lir_node *bit = sum != nullptr ? lir_gen_below_bit(context, block, sum, x) : nullptr;
    return lir_gen_store_out_param(context, block, false, bit, carry) ? sum : nullptr;
}

lir_node *lir_gen_usub_borrow(lir_context *context, lir_block *block, lir_node *x, lir_node *y, lir_node **borrow)
{
    lir_node *difference = lir_gen_op2(context, block, CMPBE_OP_SUB, x, y);
    lir_node *bit = difference != nullptr ? lir_gen_below_bit(context, block, x, y) : nullptr;
    return lir_gen_store_out_param(context, block, false, bit, borrow) ? difference : nullptr;
}

lir_node *lir_gen_mul_extended(lir_context *context, lir_block *block, bool is_signed, lir_node *x, lir_node *y,
                               lir_node **msb, lir_node **lsb)
{
    const uint32_t size_class = lir_type_get_element_size(x->type);
    if (size_class >= LIR_SIZE_CLASS_64)
        return lir_gen_mul_extended64(context, block, is_signed, x, y, msb, lsb);
    const lir_type wide = lir_gen_int_shape(x->type, size_class + 1);
    const lir_type narrow = lir_gen_int_shape(x->type, size_class);
    const uint32_t extend = is_signed ? CMPBE_OP_SEXT : CMPBE_OP_ZEXT;
    lir_node *a = lir_node_new_unary(context, block, extend, wide, x);
    lir_node *b = a != nullptr ? lir_node_new_unary(context, block, extend, wide, y) : nullptr;
    lir_node *product = lir_gen_op2(context, block, CMPBE_OP_MUL, a, b);
    lir_node *high =
        product != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_NARROW_HIGH, narrow, product) : nullptr;
    lir_node *low = high != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_TRUNC, narrow, product) : nullptr;
    return low != nullptr && lir_gen_store_out_param(context, block, is_signed, high, msb) &&
                   lir_gen_store_out_param(context, block, is_signed, low, lsb)
               ? product
               : nullptr;
}

lir_node *lir_gen_bitfield_extract(lir_context *context, lir_block *block, bool is_signed, lir_node *value,
                                   lir_node *offset, lir_node *bits)
{
    const lir_type type = value->type;
    const uint32_t width_bits = 8u << lir_type_get_element_size(type);
    lir_node *zero = lir_gen_word_const(context, block, 0);
    lir_node *width = zero != nullptr ? lir_gen_word_const(context, block, width_bits) : nullptr;
    offset = width != nullptr ? lir_gen_field_operand(context, block, offset, type) : nullptr;
    bits = lir_gen_field_operand(context, block, bits, type);
    width = bits != nullptr ? lir_gen_field_operand(context, block, width, type) : nullptr;
    zero = lir_gen_field_operand(context, block, zero, type);
    lir_node *end = zero != nullptr ? lir_gen_op2(context, block, CMPBE_OP_ADD, offset, bits) : nullptr;
    lir_node *left = lir_gen_op2(context, block, CMPBE_OP_SUB, width, end);
    lir_node *raised = lir_gen_op2(context, block, CMPBE_OP_SHL, value, left);
    lir_node *right = lir_gen_op2(context, block, CMPBE_OP_ADD, left, offset);
    lir_node *field = lir_gen_op2(context, block, is_signed ? CMPBE_OP_ASHR : CMPBE_OP_LSHR, raised, right);
    // No bits: 0, which the shifts by the whole width would not give.
    lir_node *empty = field != nullptr ? lir_node_new_binary_imm2(context, block, CMPBE_OP_ICMP,
                                                                  lir_gen_bool_shape(type), LIR_CMP_EQ, bits, zero)
                                       : nullptr;
    return empty != nullptr ? lir_node_new_ternary(context, block, CMPBE_OP_SELECT, type, zero, field, empty) : nullptr;
}

lir_node *lir_gen_bitfield_insert(lir_context *context, lir_block *block, lir_node *base, lir_node *insert,
                                  lir_node *offset, lir_node *bits)
{
    const lir_type type = base->type;
    const uint32_t width_bits = 8u << lir_type_get_element_size(type);
    lir_node *one = lir_gen_word_const(context, block, 1);
    lir_node *width = one != nullptr ? lir_gen_word_const(context, block, width_bits) : nullptr;
    one = width != nullptr ? lir_gen_field_operand(context, block, one, type) : nullptr;
    width = lir_gen_field_operand(context, block, width, type);
    offset = width != nullptr ? lir_gen_field_operand(context, block, offset, type) : nullptr;
    bits = lir_gen_field_operand(context, block, bits, type);
    lir_node *mask =
        lir_gen_op2(context, block, CMPBE_OP_SUB, lir_gen_op2(context, block, CMPBE_OP_SHL, one, bits), one);
    lir_node *placed =
        lir_gen_op2(context, block, CMPBE_OP_SHL, lir_gen_op2(context, block, CMPBE_OP_AND, insert, mask), offset);
    lir_node *hole = lir_gen_op2(context, block, CMPBE_OP_SHL, mask, offset);
    lir_node *kept = hole != nullptr ? lir_gen_op2(context, block, CMPBE_OP_AND, base,
                                                   lir_node_new_unary(context, block, CMPBE_OP_NOT, type, hole))
                                     : nullptr;
    lir_node *merged = lir_gen_op2(context, block, CMPBE_OP_OR, kept, placed);
    // The whole width: insert itself, without a shift by the width.
    lir_node *whole = merged != nullptr ? lir_node_new_binary_imm2(context, block, CMPBE_OP_ICMP,
                                                                   lir_gen_bool_shape(type), LIR_CMP_EQ, bits, width)
                                        : nullptr;
    return whole != nullptr ? lir_node_new_ternary(context, block, CMPBE_OP_SELECT, type, insert, merged, whole)
                            : nullptr;
}

lir_node *lir_gen_bitfield_reverse(lir_context *context, lir_block *block, lir_node *value)
{
    return lir_node_new_unary(context, block, CMPBE_OP_BITREVERSE, value->type, value);
}

lir_node *lir_gen_bit_count(lir_context *context, lir_block *block, lir_node *value)
{
    lir_node *count = lir_node_new_unary(context, block, CMPBE_OP_POPCOUNT, value->type, value);
    return lir_gen_resize_int(context, block, LIR_SIZE_CLASS_16, true, count);
}

lir_node *lir_gen_find_lsb(lir_context *context, lir_block *block, lir_node *value)
{
    // The lowest set bit alone, found by the leading zeros before it.
    lir_node *negated = lir_node_new_unary(context, block, CMPBE_OP_NEG, value->type, value);
    lir_node *lowest = lir_gen_op2(context, block, CMPBE_OP_AND, value, negated);
    lir_node *zeros =
        lowest != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_CLZ, value->type, lowest) : nullptr;
    return lir_gen_bit_position(context, block, value, zeros);
}

lir_node *lir_gen_find_msb(lir_context *context, lir_block *block, bool is_signed, lir_node *value)
{
    lir_node *count = lir_node_new_unary(context, block, is_signed ? CMPBE_OP_CLS : CMPBE_OP_CLZ, value->type, value);
    return lir_gen_bit_position(context, block, value, count);
}
