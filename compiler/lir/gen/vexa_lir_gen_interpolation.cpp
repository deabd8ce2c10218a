// Interpolated fragment inputs: the read with its interpolation descriptor
// (where in the pixel and how the input is evaluated), interpolateAt*, and
// the corrections of gl_FragCoord, gl_PointCoord and interpolation offsets
// for a display that presents the surface rotated.

#include <initializer_list>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_type.h"
#include "compiler/lir/gen/vexa_lir_gen_fragment.h"

namespace {

// Builds the LIR nodes that read interpolated inputs. Each read pairs the input with a 32-bit word
// that holds the interpolation mode, and the location where one applies.
// lir_gen_fragment_input_read works out location and signedness, emits the read, and passes the
// result to a rotation correction when the declaration is one of two built-ins.
// lir_gen_interpolation_builtin routes the interpolateAt* calls by operation number; the offset
// form rotates its offset before packing it. The corrections load a four-lane rotation uniform and
// multiply by it. A null node means failure and is passed upwards without building further nodes.
const uint32_t lir_gen_pin_flat_bit = 8;
const uint32_t lir_gen_pin_perspective_bit = 16;
const uint32_t lir_gen_pin_location_centroid = 32;
const uint32_t lir_gen_pin_location_2 = 64;
const uint32_t lir_gen_pin_sample_shift = 16;
const uint32_t lir_gen_pin_rounding = 3;
const uint32_t lir_gen_pin_sample_location_feature = 57;
const uint32_t lir_gen_pin_rotate_uniform = 24;
const uint32_t lir_gen_pin_rotate_invert_uniform = 25;
const uint32_t lir_gen_pin_rotate_point_uniform = 26;
const uint32_t lir_gen_pin_point_coord = 41;
const uint32_t lir_gen_pin_frag_coord = 42;
const uint32_t lir_gen_pin_op_centroid = 239;
const uint32_t lir_gen_pin_op_sample = 240;
const lir_type lir_gen_pin_int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type lir_gen_pin_half4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4);

// The mode bits 8 and 16 do not overlap the locations 32 and 64, so they can be joined by or. A
// centroid read gives 32 | 16 = 48 for a perspective input, 32 for a noperspective one and 32 | 8
// | 16 = 56 for a flat one. Any other mode counts as perspective.
uint32_t lir_gen_pin_descriptor(uint32_t interpolation, uint32_t location)
{
    if (interpolation == LIR_GEN_INTERPOLATION_FLAT)
        return location | lir_gen_pin_flat_bit | lir_gen_pin_perspective_bit;
    if (interpolation == LIR_GEN_INTERPOLATION_NOPERSPECTIVE)
        return location;
    return location | lir_gen_pin_perspective_bit;
}

// The base of a read at a sample or an offset.
uint32_t lir_gen_pin_base(uint32_t interpolation)
{
    // Flat needs no case here: both callers hand flat inputs to lir_gen_varying_read before they
    // ask for a base.
    return interpolation == LIR_GEN_INTERPOLATION_NOPERSPECTIVE ? 0 : lir_gen_pin_perspective_bit;
}

// The read of opcode with the descriptor; integer lanes narrower than 32
// bits are read at 32 and truncated.
lir_node *lir_gen_pin_read(lir_context *context, lir_block *block, lir_type type, uint32_t opcode, lir_node *input,
                           uint32_t descriptor)
{
    lir_node *word = lir_build_int_const(context, block, descriptor, 1, LIR_SIZE_CLASS_32);
    if (word == nullptr)
        return nullptr;
    // Float lanes are exempt, so a binary16 float is read directly at its own width. Two 16-bit
    // integer lanes are read as two 32-bit lanes, and the truncation keeps the low half of each.
    const bool narrow =
        lir_type_get_kind(type) != LIR_TYPE_KIND_FLOAT && lir_type_get_element_size(type) < LIR_SIZE_CLASS_32;
    if (!narrow)
        return lir_build_binary(context, block, opcode, type, input, word);
    lir_node *wide = lir_build_binary(
        context, block, opcode, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, lir_type_get_vector_width(type)),
        input, word);
    return wide != nullptr ? lir_build_unary(context, block, CMPBE_OP_TRUNC, type, wide) : nullptr;
}

// The kind is tested first, so is_signed has no effect on a float type. The interpolateAt* paths
// pass false throughout.
uint32_t lir_gen_pin_opcode(lir_type type, bool is_signed)
{
    if (lir_type_get_kind(type) == LIR_TYPE_KIND_FLOAT)
        return CMPBE_OP_PURE_READ_F;
    return is_signed ? CMPBE_OP_PURE_READ_S : CMPBE_OP_PURE_READ_U;
}

// Lane i of the result takes the lane of value listed at position i. The caller must pass a type
// with as many lanes as the list has entries, and a list that fits in row.sel.
lir_node *lir_gen_pin_swizzle(lir_context *context, lir_block *block, lir_type type, lir_node *value,
                              std::initializer_list<int8_t> lanes)
{
    lir_swizzle row;
    lir_swizzle_identity(&row, 0);
    uint32_t i = 0;
    for (int8_t lane : lanes)
        row.sel[i++] = lane;
    return lir_node_new_swizzle(context, block, type, lir_swizzle_low(&row), lir_swizzle_high(&row), value);
}

// A rotation uniform as four lanes of the size class (read as binary16).
lir_node *lir_gen_pin_rotation(lir_context *context, lir_block *block, uint32_t identifier, uint32_t size_class,
                               bool transposed)
{
    // The load has binary16 lanes whatever size is asked for; a wider size comes from the
    // extension at the end. Transposing swaps lanes 1 and 2, so (a, b, c, d) becomes (a, c, b, d).
    lir_node *m = lir_gen_builtin_uniform_load(context, block, identifier, nullptr, lir_gen_pin_half4);
    if (m != nullptr && transposed)
        m = lir_gen_pin_swizzle(context, block, lir_gen_pin_half4, m, {0, 2, 1, 3});
    if (m == nullptr || size_class == LIR_SIZE_CLASS_16)
        return m;
    return lir_build_unary(context, block, CMPBE_OP_FEXT, lir_type_with_element_size(lir_gen_pin_half4, size_class), m);
}

// (v0 m0 + v1 m1, v0 m2 + v1 m3) as two scalars, each broadcast to lanes.
bool lir_gen_pin_rotate_scalars(lir_context *context, lir_block *block, lir_node *v, lir_node *m, uint32_t lanes,
                                lir_node **x, lir_node **y)
{
    // Spreading v to (v0, v1, v0, v1) lets one multiply yield all four products. With v = (3, 5)
    // and m = (0, 1, -1, 0), p is (0, 5, -3, 0), so x = 5 and y = -3. The spread is given m's
    // type, so m must have been loaded at v's lane size. Lanes of v past the second are ignored.
    lir_node *spread = lir_gen_pin_swizzle(context, block, m->type, v, {0, 1, 0, 1});
    lir_node *p = spread != nullptr ? lir_build_binary(context, block, CMPBE_OP_FMUL, m->type, spread, m) : nullptr;
    if (p == nullptr)
        return false;
    const lir_type scalar = lir_type_with_vector_width(m->type, 1);
    lir_node *sums[2] = {nullptr, nullptr};
    // Half 0 adds lanes 0 and 1 of p, half 1 adds lanes 2 and 3. x and y are written after the
    // loop, so a failure leaves the caller's variables untouched.
    for (int8_t half = 0; half < 2; half++) {
        lir_node *a = lir_gen_pin_swizzle(context, block, scalar, p, {int8_t(2 * half)});
        lir_node *b = a != nullptr ? lir_gen_pin_swizzle(context, block, scalar, p, {int8_t(2 * half + 1)}) : nullptr;
        lir_node *sum = b != nullptr ? lir_build_binary(context, block, CMPBE_OP_FADD, scalar, a, b) : nullptr;
        if (sum == nullptr || (sums[half] = lir_build_splat(context, sum, lanes)) == nullptr)
            return false;
    }
    *x = sums[0];
    *y = sums[1];
    return true;
}

} // namespace

// Centroid is tested first, so it wins over location_2. A sample-qualified input and location_2
// lead to the same location bit. With none of them the location stays 0 and the descriptor carries
// the mode alone.
lir_node *lir_gen_varying_read(lir_context *context, lir_block *block, lir_type type, bool is_signed,
                               uint32_t interpolation, uint32_t auxiliary, lir_node *input, bool location_2)
{
    uint32_t location = 0;
    if (auxiliary == LIR_GEN_AUXILIARY_CENTROID)
        location = lir_gen_pin_location_centroid;
    else if (auxiliary == LIR_GEN_AUXILIARY_SAMPLE || location_2)
        location = lir_gen_pin_location_2;
    return lir_gen_pin_read(context, block, type, lir_gen_pin_opcode(type, is_signed), input,
                            lir_gen_pin_descriptor(interpolation, location));
}

lir_node *lir_gen_fragment_input_read(lir_gen_state *state, lir_context *context, lir_block *block,
                                      const essl_symbol *declaration, essl_node *access, const essl_type *declared,
                                      lir_node *input, lir_type result)
{
    const uint32_t interpolation = lir_gen_find_interpolation(access);
    // Enabling the extension counts as per-sample shading for the unit, even when the module flag
    // is not set.
    const bool per_sample =
        lir_metadata_get_flag(context->module->metadata, "gfx.per_sample_shading") ||
        essl_extension_is_enabled(state->unit->extensions, ESSL_EXT_OES_SHADER_MULTISAMPLE_INTERPOLATION) != 0;
    // Without per-sample shading the location bit is requested for all modes. With it, the bit is
    // requested for non-flat inputs on targets that have the feature, and a flat input keeps
    // location 0 unless its auxiliary qualifier sets one.
    const bool location_2 = !per_sample || (interpolation != LIR_GEN_INTERPOLATION_FLAT &&
                                            hwfeat_has_feature(context->target->options->gpu.features,
                                                               lir_gen_pin_sample_location_feature) != 0);
    // An element of an input array reads as its element type does.
    while (declared->kind == ESSL_TYPE_ARRAY && declared->element != nullptr)
        declared = declared->element;
    const bool is_signed = !(declared->kind == ESSL_TYPE_INT && declared->is_unsigned != 0);
    lir_node *value = lir_gen_varying_read(context, block, result, is_signed, interpolation,
                                           declaration->qualifiers.auxiliary, input, location_2);
    // Both corrections take the block from value itself, so a failed read has to stop here.
    if (value == nullptr)
        return nullptr;
    if (declaration->builtin_id == lir_gen_pin_frag_coord)
        return lir_gen_rotate_frag_coord(context, value);
    // The driver's own shaders draw unrotated.
    if (declaration->builtin_id == lir_gen_pin_point_coord && !context->target->skip_addr_alloc)
        return lir_gen_rotate_point_coord(context, value);
    return value;
}

// Unlike the sample and offset forms, this has no special case for flat inputs: the location is a
// descriptor bit, which the ordinary read can express.
lir_node *lir_gen_interpolate_at_centroid(lir_context *context, lir_block *block, lir_type type, uint32_t interpolation,
                                          lir_node *input)
{
    return lir_gen_pin_read(context, block, type, lir_gen_pin_opcode(type, false), input,
                            lir_gen_pin_descriptor(interpolation, lir_gen_pin_location_centroid));
}

lir_node *lir_gen_interpolate_at_sample(lir_context *context, lir_block *block, lir_type type, uint32_t interpolation,
                                        lir_node *input, lir_node *sample)
{
    // A flat input is not interpolated, so its value does not depend on the sample and the plain
    // read is enough.
    if (interpolation == LIR_GEN_INTERPOLATION_FLAT)
        return lir_gen_varying_read(context, block, type, false, interpolation, 0, input, false);
    lir_node *base = lir_build_int_const(context, block, lir_gen_pin_base(interpolation), 1, LIR_SIZE_CLASS_32);
    if (base == nullptr)
        return nullptr;
    // The index is brought to 32 bits before the shift, because a 16-bit value shifted by 16 would
    // lose all its bits.
    if (lir_type_get_element_size(sample->type) < LIR_SIZE_CLASS_32 &&
        (sample = lir_build_unary(context, block, CMPBE_OP_ZEXT, lir_gen_pin_int32, sample)) == nullptr)
        return nullptr;
    // The sample index travels in the upper half of its own word: sample 3 becomes 3 << 16 =
    // 196608.
    lir_node *shift = lir_build_int_const(context, block, lir_gen_pin_sample_shift, 1, LIR_SIZE_CLASS_32);
    lir_node *shifted =
        shift != nullptr ? lir_build_binary(context, block, CMPBE_OP_SHL, lir_gen_pin_int32, sample, shift) : nullptr;
    return shifted != nullptr ? lir_build_ternary(context, block, CMPBE_OP_MEM_187, type, input, base, shifted)
                              : nullptr;
}

lir_node *lir_gen_interpolate_at_offset(lir_context *context, lir_block *block, lir_type type, uint32_t interpolation,
                                        lir_node *input, lir_node *offset)
{
    // A constant zero offset names the pixel centre, so it skips the rotation and packing. An
    // offset that merely turns out to be zero at run time goes the long way and packs (0 + 0.5) *
    // 256 = 128 per component.
    if (interpolation == LIR_GEN_INTERPOLATION_FLAT || lir_const_is_zero(offset))
        return lir_gen_varying_read(context, block, type, false, interpolation, 0, input, false);
    // The rotation has to come before the bias: it turns about the pixel centre, which is (0, 0)
    // here but (0.5, 0.5) once half a pixel is added.
    if ((offset = lir_gen_rotate_offset(context, block, offset)) == nullptr)
        return nullptr;
    // Each component as unsigned 8.8 fixed point, biased by half a pixel.
    const uint32_t size_class = lir_type_get_element_size(offset->type);
    // A component of 0.25 becomes (0.25 + 0.5) * 256 = 192, and -0.5 becomes 0, so offsets down to
    // half a pixel stay non-negative for the unsigned conversion.
    lir_node *half = lir_build_float_const(context, block, 2, size_class, 0.5);
    lir_node *biased =
        half != nullptr ? lir_build_binary(context, block, CMPBE_OP_FADD, offset->type, offset, half) : nullptr;
    lir_node *scale = biased != nullptr ? lir_build_float_const(context, block, 2, size_class, 256.0) : nullptr;
    lir_node *scaled =
        scale != nullptr ? lir_build_binary(context, block, CMPBE_OP_FMUL, offset->type, biased, scale) : nullptr;
    lir_node *fixed = scaled != nullptr ? lir_node_new_unary_imm(context, block, CMPBE_OP_FLOAT_TO_UINT,
                                                                 lir_type_with_kind(scaled->type, LIR_TYPE_KIND_INT),
                                                                 lir_gen_pin_rounding, scaled)
                                        : nullptr;
    // A 16-bit offset already yields 16-bit integers. Wider ones are cut down, because the bitcast
    // below needs the two lanes to make up exactly 32 bits.
    if (fixed != nullptr && lir_type_get_element_size(fixed->type) > LIR_SIZE_CLASS_16)
        fixed = lir_build_unary(context, block, CMPBE_OP_TRUNC, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 2),
                                fixed);
    lir_node *packed =
        fixed != nullptr ? lir_build_unary(context, block, CMPBE_OP_BITCAST, lir_gen_pin_int32, fixed) : nullptr;
    lir_node *base = packed != nullptr
                         ? lir_build_int_const(context, block, lir_gen_pin_base(interpolation), 1, LIR_SIZE_CLASS_32)
                         : nullptr;
    return base != nullptr ? lir_build_ternary(context, block, CMPBE_OP_MEM_186, type, input, base, packed) : nullptr;
}

lir_node *lir_gen_interpolation_builtin(lir_gen_state *state, essl_node *node, lir_node *const *operands)
{
    const essl_symbol *declaration =
        node->child_count > 0 ? essl_node_get_referenced_declaration(node->children[0]) : nullptr;
    const lir_type type = lir_gen_type_of(node->type);
    // With no children the declaration is null, so the test ends before operands[0] is looked at.
    if (declaration == nullptr || type == 0 || operands[0] == nullptr)
        return nullptr;
    const uint32_t interpolation = declaration->qualifiers.interpolation;
    lir_context *context = state->context;
    switch (node->op.number) {
    case lir_gen_pin_op_centroid:
        return lir_gen_interpolate_at_centroid(context, state->block, type, interpolation, operands[0]);
    case lir_gen_pin_op_sample:
        return node->child_count > 1 && operands[1] != nullptr
                   ? lir_gen_interpolate_at_sample(context, state->block, type, interpolation, operands[0], operands[1])
                   : nullptr;
    // An operation number other than the two above is taken as the offset form, so the caller must
    // route nothing else here.
    default:
        return node->child_count > 1 && operands[1] != nullptr
                   ? lir_gen_interpolate_at_offset(context, state->block, type, interpolation, operands[0], operands[1])
                   : nullptr;
    }
}

// Forms the same sums as lir_gen_pin_rotate_scalars but keeps them as a two-lane vector for the
// packing. p is (m0 x, m1 y, m2 x, m3 y), and adding lanes (1, 3) to lanes (0, 2) gives both sums
// at once. An offset of (0.25, 0) with m = (0, 1, -1, 0) gives (0, -0.25).
lir_node *lir_gen_rotate_offset(lir_context *context, lir_block *block, lir_node *offset)
{
    lir_node *m = lir_gen_pin_rotation(context, block, lir_gen_pin_rotate_invert_uniform,
                                       lir_type_get_element_size(offset->type), false);
    lir_node *spread = m != nullptr ? lir_gen_pin_swizzle(context, block, m->type, offset, {0, 1, 0, 1}) : nullptr;
    lir_node *p = spread != nullptr ? lir_build_binary(context, block, CMPBE_OP_FMUL, m->type, m, spread) : nullptr;
    lir_node *even = p != nullptr ? lir_gen_pin_swizzle(context, block, offset->type, p, {0, 2}) : nullptr;
    lir_node *odd = even != nullptr ? lir_gen_pin_swizzle(context, block, offset->type, p, {1, 3}) : nullptr;
    return odd != nullptr ? lir_build_binary(context, block, CMPBE_OP_FADD, offset->type, even, odd) : nullptr;
}

lir_node *lir_gen_rotate_frag_coord(lir_context *context, lir_node *value)
{
    lir_block *block = value->block;
    lir_node *m =
        lir_gen_pin_rotation(context, block, lir_gen_pin_rotate_uniform, lir_type_get_element_size(value->type), false);
    lir_node *x = nullptr;
    lir_node *y = nullptr;
    const uint32_t lanes = lir_type_get_vector_width(value->type);
    if (m == nullptr || !lir_gen_pin_rotate_scalars(context, block, value, m, lanes, &x, &y))
        return nullptr;
    lir_swizzle row;
    lir_swizzle_identity(&row, 0);
    // Entry i names the part that supplies lane i: x, then y, then the original value twice, so z
    // and w pass through unrotated. x and y were broadcast to the full width, so a lane index is
    // valid in all three parts.
    const int8_t from[4] = {0, 1, 2, 2};
    for (uint32_t i = 0; i < lanes && i < 4; i++)
        row.sel[i] = from[i];
    lir_node *const parts[3] = {x, y, value};
    return lir_build_combine(context, block, value->type, lir_swizzle_low(&row), lir_swizzle_high(&row), 3, parts);
}

// The rotation must turn about the middle of the point, so the coordinate is centred on zero,
// rotated and moved back. With uniform lanes (0, 1, -1, 0) the transposed m is (0, -1, 1, 0), and
// (0.75, 0.5) goes to (0.25, 0), then (0, 0.25), then (0.5, 0.75).
lir_node *lir_gen_rotate_point_coord(lir_context *context, lir_node *value)
{
    lir_block *block = value->block;
    const uint32_t size_class = lir_type_get_element_size(value->type);
    lir_node *m = lir_gen_pin_rotation(context, block, lir_gen_pin_rotate_point_uniform, size_class, true);
    lir_node *minus = m != nullptr ? lir_build_float_const(context, block, 2, size_class, -0.5) : nullptr;
    lir_node *centred =
        minus != nullptr ? lir_build_binary(context, block, CMPBE_OP_FADD, value->type, value, minus) : nullptr;
    lir_node *x = nullptr;
    lir_node *y = nullptr;
    if (centred == nullptr || !lir_gen_pin_rotate_scalars(context, block, centred, m, 2, &x, &y))
        return nullptr;
    lir_swizzle row;
    lir_swizzle_identity(&row, 2);
    lir_node *const parts[2] = {x, y};
    lir_node *rotated =
        lir_build_combine(context, block, value->type, lir_swizzle_low(&row), lir_swizzle_high(&row), 2, parts);
    lir_node *plus = rotated != nullptr ? lir_build_float_const(context, block, 2, size_class, 0.5) : nullptr;
    return plus != nullptr ? lir_build_binary(context, block, CMPBE_OP_FADD, value->type, rotated, plus) : nullptr;
}
