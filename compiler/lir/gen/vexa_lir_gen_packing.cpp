// The packing built-ins: normalised and half-float packs and unpacks, and
// the packed arithmetic that treats 32-bit lanes as pairs of 16-bit or
// quadruples of 8-bit integers.

#include <string.h>

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// Builds short chains of LIR nodes that reinterpret, convert or compute on the smaller parts of
// 32-bit words. Most chains split a word with a bitcast, work lane by lane and cast back, so
// carries cannot pass from one part to the next. lir_gen_packing chooses the built-in by operator
// number, while the packed arithmetic functions are entry points of their own that take an operand
// array. A step runs only if the one before it gave a node, so one null ends the chain with null.
const softfloat_round_mode lir_gen_nearest_even = 3;
// Rounding immediate passed to the conversions between float and integer in the pack and unpack
// chains.
const uint32_t lir_gen_round_nearest = 3;

// The integer type carries no sign; signed and unsigned handling differ in the opcode chosen.
lir_type lir_gen_int_lanes(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, size_class, lanes);
}

// A float constant of the lanes and lane size, every lane the value.
lir_node *lir_gen_float_splat(lir_context *context, lir_block *block, uint32_t size_class, uint32_t lanes, double value)
{
    // Sixteen lanes of eight bytes fill the 128-byte buffer exactly. The range test relies on the
    // size classes being numbered in order of size.
    if (lanes == 0 || lanes > 16 || size_class < LIR_SIZE_CLASS_16 || size_class > LIR_SIZE_CLASS_64)
        return nullptr;
    uint64_t cell;
    memcpy(&cell, &value, sizeof cell);
    // A 64-bit lane uses the double's bits unchanged; the smaller sizes replace them.
    uint64_t bits = cell;
    // Halves are rounded straight from the double, not by way of a float, so the value is rounded
    // once.
    if (size_class == LIR_SIZE_CLASS_16)
        bits = softfloat_f64_to_f16(cell, lir_gen_nearest_even);
    else if (size_class == LIR_SIZE_CLASS_32)
        bits = softfloat_f64_to_f32(cell, lir_gen_nearest_even);
    const uint32_t width = lir_size_class_bytes(size_class);
    uint8_t bytes[128];
    // Copies the low bytes of bits, which relies on a little-endian host. 127.0 in 32-bit lanes
    // repeats 0x42FE0000.
    for (uint32_t i = 0; i < lanes; i++)
        memcpy(bytes + i * width, &bits, width);
    return lir_build_const_from_bytes(context, block, lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes), bytes);
}

// The value clamped to [low, high] in its own lane size.
lir_node *lir_gen_float_clamp(lir_context *context, lir_block *block, lir_node *value, double low, double high)
{
    // The value must not be null, since its type is read first. Both bounds take that type's lane
    // size and count, so the three clamp operands match.
    const uint32_t size_class = lir_type_get_element_size(value->type);
    const uint32_t lanes = lir_type_get_vector_width(value->type);
    lir_node *lower = lir_gen_float_splat(context, block, size_class, lanes, low);
    lir_node *upper = lower != nullptr ? lir_gen_float_splat(context, block, size_class, lanes, high) : nullptr;
    return upper != nullptr ? lir_node_new_ternary(context, block, CMPBE_OP_FCLAMP, value->type, value, lower, upper)
                            : nullptr;
}

// 32767 or 65535 for two lanes, 127 or 255 for four.
double lir_gen_norm_scale(uint32_t lanes, bool is_signed)
{
    // Any count other than four gets the 16-bit scale, so callers must have settled on two or four
    // lanes.
    if (lanes == 4)
        return is_signed ? 127.0 : 255.0;
    return is_signed ? 32767.0 : 65535.0;
}

// The lanes of a word (or words) seen as count smaller integers.
lir_node *lir_gen_split_word(lir_context *context, lir_block *block, lir_node *value, uint32_t size_class,
                             uint32_t count)
{
    // Only the view changes, so size and count must cover the same bits as the value: one 32-bit
    // word is two 16-bit lanes or four 8-bit lanes. A null value is passed on as null, which lets
    // callers skip their own check.
    return value != nullptr
               ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, lir_gen_int_lanes(size_class, count), value)
               : nullptr;
}

// Reads the type directly, so the value must not be null.
uint32_t lir_gen_lanes(const lir_node *value)
{
    return lir_type_get_vector_width(value->type);
}

// Both operands of a packed 16-bit operation on words: halves apart, the
// operation, back to words.
lir_node *lir_gen_packed_halves(lir_context *context, lir_block *block, uint32_t opcode, lir_node *a, lir_node *b)
{
    if (a == nullptr || b == nullptr)
        return nullptr;
    // The lane count of a is used for b as well, so both operands must have the same number of
    // words.
    const uint32_t lanes = lir_gen_lanes(a);
    lir_node *x = lir_gen_split_word(context, block, a, LIR_SIZE_CLASS_16, 2 * lanes);
    lir_node *y = x != nullptr ? lir_gen_split_word(context, block, b, LIR_SIZE_CLASS_16, 2 * lanes) : nullptr;
    // Working in 16-bit lanes keeps a borrow inside its half: 0x00010000 minus 0x00000001 gives
    // 0x0001FFFF, where a 32-bit subtraction would give 0x0000FFFF.
    lir_node *r = y != nullptr ? lir_node_new_binary(context, block, opcode, x->type, x, y) : nullptr;
    return r != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, a->type, r) : nullptr;
}

} // namespace

// Clamps, scales, rounds to integers, narrows and joins the lanes into one word. The lane count
// alone picks the format: two lanes make 16-bit parts, four make 8-bit parts.
lir_node *lir_gen_pack_snorm_unorm(lir_context *context, lir_block *block, lir_node *value, bool is_signed)
{
    if (value == nullptr)
        return nullptr;
    const uint32_t lanes = lir_gen_lanes(value);
    if (lanes != 2 && lanes != 4)
        return nullptr;
    // Clamped in the value's own precision, only then widened.
    lir_node *clamped = lir_gen_float_clamp(context, block, value, is_signed ? -1.0 : 0.0, 1.0);
    if (clamped == nullptr)
        return nullptr;
    // Scaling is done in 32-bit floats because the factor 65535 is above the largest finite half,
    // 65504.
    const lir_type wide = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, lanes);
    lir_node *widened = clamped;
    // A value that is already 32-bit needs no extension and is used as it is.
    if (clamped->type != wide)
        widened = lir_node_new_unary(context, block, CMPBE_OP_FEXT, wide, clamped);
    lir_node *scale = widened != nullptr ? lir_gen_float_splat(context, block, LIR_SIZE_CLASS_32, lanes,
                                                               lir_gen_norm_scale(lanes, is_signed))
                                         : nullptr;
    lir_node *scaled =
        scale != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_FMUL, wide, widened, scale) : nullptr;
    // Rounds to nearest instead of cutting off: 0.25 in an 8-bit unsigned lane scales to 63.75 and
    // becomes 64, not 63.
    lir_node *integer =
        scaled != nullptr
            ? lir_node_new_unary_imm(context, block, is_signed ? CMPBE_OP_FLOAT_TO_SINT : CMPBE_OP_FLOAT_TO_UINT,
                                     lir_gen_int_lanes(LIR_SIZE_CLASS_32, lanes), lir_gen_round_nearest, scaled)
            : nullptr;
    const uint32_t part = lanes == 4 ? LIR_SIZE_CLASS_8 : LIR_SIZE_CLASS_16;
    // Dropping the high bits loses nothing, because the clamp has bounded the integers: a signed
    // 8-bit lane lies in -127 to 127, and -127 becomes 0x81.
    lir_node *narrow = integer != nullptr
                           ? lir_node_new_unary(context, block, CMPBE_OP_TRUNC, lir_gen_int_lanes(part, lanes), integer)
                           : nullptr;
    return narrow != nullptr
               ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, lir_gen_int_lanes(LIR_SIZE_CLASS_32, 1), narrow)
               : nullptr;
}

// Runs the pack in reverse: split the word, convert to floats, divide by the scale. The packed
// type gives both the lane count and the part size, which the word itself cannot tell.
lir_node *lir_gen_unpack_snorm_unorm(lir_context *context, lir_block *block, lir_node *word, bool is_signed,
                                     lir_type packed)
{
    if (word == nullptr)
        return nullptr;
    const uint32_t lanes = lir_type_get_vector_width(packed);
    // The packed type must cover exactly the bits of the word for this cast to hold.
    lir_node *parts = lir_node_new_unary(context, block, CMPBE_OP_BITCAST, packed, word);
    const lir_type wide = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, lanes);
    // The opcode decides whether the top bit of a part is a sign: 0xFF converts to -1 or to 255. A
    // 32-bit float holds every 8-bit and 16-bit integer exactly, so no precision is lost here.
    lir_node *value =
        parts != nullptr
            ? lir_node_new_unary_imm(context, block, is_signed ? CMPBE_OP_SINT_TO_FLOAT : CMPBE_OP_UINT_TO_FLOAT, wide,
                                     lir_gen_round_nearest, parts)
            : nullptr;
    lir_node *scale = value != nullptr ? lir_gen_float_splat(context, block, LIR_SIZE_CLASS_32, lanes,
                                                             lir_gen_norm_scale(lanes, is_signed))
                                       : nullptr;
    // Divides instead of multiplying by a reciprocal, since 1/255 has no exact float. The full
    // value 255 gives exactly 1.
    lir_node *quotient =
        scale != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_FDIV, wide, value, scale) : nullptr;
    // -128 / 127 and -32768 / 32767 lie below -1.
    if (quotient == nullptr || !is_signed)
        return quotient;
    // Only the lowest part value is changed: -128 / 127 is about -1.008 and becomes -1, while -127
    // already gives -1 and 127 gives 1. Unsigned quotients lie in 0 to 1 and have returned above.
    return lir_gen_float_clamp(context, block, quotient, -1.0, 1.0);
}

// Reinterprets bits without converting, so the value must already be two 16-bit floats.
lir_node *lir_gen_pack_half_bits(lir_context *context, lir_block *block, lir_node *value)
{
    return value != nullptr
               ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, lir_gen_int_lanes(LIR_SIZE_CLASS_32, 1), value)
               : nullptr;
}

// Gives two 16-bit floats and does not widen them; a caller that wants 32-bit lanes has to extend
// the result.
lir_node *lir_gen_unpack_half_bits(lir_context *context, lir_block *block, lir_node *value)
{
    return value != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST,
                                                 lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 2), value)
                            : nullptr;
}

// Maps the operator to its chain. The value is not checked here, because each chain answers null
// for a null value.
lir_node *lir_gen_packing(lir_context *context, lir_block *block, const essl_node *node, lir_node *value)
{
    const lir_type halves = lir_gen_int_lanes(LIR_SIZE_CLASS_16, 2);
    const lir_type bytes = lir_gen_int_lanes(LIR_SIZE_CLASS_8, 4);
    switch (node->op.number) {
    // Both signed formats share one call, as the value's lane count tells them apart.
    case LIR_GEN_OP_PACK_SNORM_2X16:
    case LIR_GEN_OP_PACK_SNORM_4X8:
        return lir_gen_pack_snorm_unorm(context, block, value, true);
    case LIR_GEN_OP_PACK_UNORM_2X16:
    case LIR_GEN_OP_PACK_UNORM_4X8:
        return lir_gen_pack_snorm_unorm(context, block, value, false);
    // Unpacking has to pass the format along, as both formats start from the same kind of word.
    case LIR_GEN_OP_UNPACK_SNORM_2X16:
        return lir_gen_unpack_snorm_unorm(context, block, value, true, halves);
    case LIR_GEN_OP_UNPACK_UNORM_2X16:
        return lir_gen_unpack_snorm_unorm(context, block, value, false, halves);
    case LIR_GEN_OP_UNPACK_SNORM_4X8:
        return lir_gen_unpack_snorm_unorm(context, block, value, true, bytes);
    case LIR_GEN_OP_UNPACK_UNORM_4X8:
        return lir_gen_unpack_snorm_unorm(context, block, value, false, bytes);
    case LIR_GEN_OP_PACK_HALF_2X16:
        return lir_gen_pack_half_bits(context, block, value);
    case LIR_GEN_OP_UNPACK_HALF_2X16:
        return lir_gen_unpack_half_bits(context, block, value);
    default:
        return nullptr;
    }
}

// Multiplies and adds in 16-bit lanes, so operands must hold three entries. The second and third
// are split by the lane count of the first and must have as many words.
lir_node *lir_gen_packed_fma2x16(lir_context *context, lir_block *block, lir_node *const *operands)
{
    lir_node *a = operands[0];
    if (a == nullptr || operands[1] == nullptr || operands[2] == nullptr)
        return nullptr;
    const lir_type halves = lir_gen_int_lanes(LIR_SIZE_CLASS_16, 2 * lir_gen_lanes(a));
    lir_node *x = lir_gen_split_word(context, block, a, LIR_SIZE_CLASS_16, 2 * lir_gen_lanes(a));
    lir_node *y = x != nullptr
                      ? lir_gen_split_word(context, block, operands[1], LIR_SIZE_CLASS_16, 2 * lir_gen_lanes(a))
                      : nullptr;
    lir_node *z = y != nullptr
                      ? lir_gen_split_word(context, block, operands[2], LIR_SIZE_CLASS_16, 2 * lir_gen_lanes(a))
                      : nullptr;
    // The product keeps its low 16 bits, and the sum wraps the same way: 300 * 300 + 1 is 90001,
    // which leaves 24465 in the half. These low bits are the same for signed and unsigned halves.
    lir_node *product = z != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, halves, x, y) : nullptr;
    lir_node *sum =
        product != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, halves, product, z) : nullptr;
    return sum != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, a->type, sum) : nullptr;
}

// Null operands are caught in the shared helper, which also keeps a borrow from crossing between
// halves.
lir_node *lir_gen_packed_sub2x16(lir_context *context, lir_block *block, lir_node *const *operands)
{
    return lir_gen_packed_halves(context, block, CMPBE_OP_SUB, operands[0], operands[1]);
}

// Narrows 32-bit lanes to halves and joins them in pairs, so the result has half as many lanes as
// the operand.
lir_node *lir_gen_packed_narrow32to16(lir_context *context, lir_block *block, lir_node *const *operands)
{
    lir_node *a = operands[0];
    // Pairs of lanes make a word: an odd lane has no partner.
    if (a == nullptr || lir_gen_lanes(a) % 2 != 0)
        return nullptr;
    const uint32_t lanes = lir_gen_lanes(a);
    // Keeps the low 16 bits without saturating: 0x12345678 becomes 0x5678.
    lir_node *narrow =
        lir_node_new_unary(context, block, CMPBE_OP_TRUNC, lir_gen_int_lanes(LIR_SIZE_CLASS_16, lanes), a);
    // Four lanes narrowed to 16 bits are 64 bits in all, which recast as two words.
    return narrow != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST,
                                                  lir_gen_int_lanes(LIR_SIZE_CLASS_32, lanes / 2), narrow)
                             : nullptr;
}

// Both types are fixed, so the operand is expected to have four lanes, which become the four bytes
// of one word.
lir_node *lir_gen_packed_narrow32to8(lir_context *context, lir_block *block, lir_node *const *operands)
{
    lir_node *a = operands[0];
    if (a == nullptr)
        return nullptr;
    // The high bits are dropped, not saturated: 0x1FF becomes 0xFF.
    lir_node *narrow = lir_node_new_unary(context, block, CMPBE_OP_TRUNC, lir_gen_int_lanes(LIR_SIZE_CLASS_8, 4), a);
    return narrow != nullptr
               ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, lir_gen_int_lanes(LIR_SIZE_CLASS_32, 1), narrow)
               : nullptr;
}

lir_node *lir_gen_packed_zext16to32(lir_context *context, lir_block *block, lir_node *const *operands)
{
    lir_node *a = operands[0];
    if (a == nullptr)
        return nullptr;
    // Each word yields two lanes, so the result is twice as wide as the operand: one word gives
    // two 32-bit lanes.
    const uint32_t count = 2 * lir_gen_lanes(a);
    lir_node *halves = lir_gen_split_word(context, block, a, LIR_SIZE_CLASS_16, count);
    // Zero extension treats the halves as unsigned, so 0xFFFF becomes 65535 and not -1.
    return halves != nullptr
               ? lir_node_new_unary(context, block, CMPBE_OP_ZEXT, lir_gen_int_lanes(LIR_SIZE_CLASS_32, count), halves)
               : nullptr;
}

// The split passes a null operand on as null, so no check is needed first. The operand is expected
// to be a single 32-bit word, as the count of four bytes is fixed.
lir_node *lir_gen_packed_zext8to32(lir_context *context, lir_block *block, lir_node *const *operands)
{
    lir_node *bytes = lir_gen_split_word(context, block, operands[0], LIR_SIZE_CLASS_8, 4);
    return bytes != nullptr
               ? lir_node_new_unary(context, block, CMPBE_OP_ZEXT, lir_gen_int_lanes(LIR_SIZE_CLASS_32, 4), bytes)
               : nullptr;
}

lir_node *lir_gen_packed_swizzle2x16(lir_context *context, lir_block *block, lir_node *const *operands)
{
    lir_node *a = operands[0];
    lir_node *selector = operands[1];
    // The selector is a constant by the language's rule; anything else has
    // no halves to name.
    if (a == nullptr || selector == nullptr || selector->opcode != CMPBE_OP_CONSTANT)
        return nullptr;
    // Lane 0 in its own width: a mediump selector holds only 16 bits.
    const uint32_t word = static_cast<uint32_t>(lir_const_get_lane_bits(selector, 0));
    // Selector values number the halves of the whole operand, not those of one word, so a half may
    // move to another word.
    const uint32_t count = 2 * lir_gen_lanes(a);
    if (count > 16)
        return nullptr;
    lir_swizzle selection;
    // Starts with no lane selected; the loop fills in those whose selector nibble names an
    // existing half.
    memset(selection.sel, -1, sizeof selection.sel);
    // The selector has eight 4-bit fields, so stopping at eight keeps the shift at 28 or less,
    // within the 32-bit word.
    for (uint32_t i = 0; i < count && i < 8; i++) {
        // Nibble i names the half that goes to lane i. For one word, selector 0x01 gives lane 0
        // half 1 and lane 1 half 0, which swaps the halves: 0xAAAABBBB becomes 0xBBBBAAAA.
        const uint32_t half = (word >> (4 * i)) & 0xFu;
        // A nibble past the last half leaves its lane at -1: with two halves, selector 0x20 sets
        // lane 0 to half 0 and leaves lane 1 unselected.
        if (half < count)
            selection.sel[i] = static_cast<int8_t>(half);
    }
    lir_node *halves = lir_gen_split_word(context, block, a, LIR_SIZE_CLASS_16, count);
    lir_node *moved = halves != nullptr
                          ? lir_node_new_swizzle(context, block, halves->type, lir_swizzle_low(&selection),
                                                 lir_swizzle_high(&selection), halves)
                          : nullptr;
    // Casts back to the operand's own type, so the result has as many words as went in.
    return moved != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, a->type, moved) : nullptr;
}
