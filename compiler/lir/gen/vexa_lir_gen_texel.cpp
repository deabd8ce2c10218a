// Texel fetch, texture sizes and gradients on cube maps: the texture
// operations that share the sampling descriptor but need more than one
// node. A fetch places the layer and the sample index in its coordinate
// vector; a size reads the driver's sizes minus one and applies the LOD; a
// cube gradient projects the gradients onto the cube face and computes the
// LOD in the shader, as the gradient descriptor serves samplers with
// offsets only.

#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/gen/vexa_lir_gen_texture.h"

namespace {

// Passed as the immediate of the integer-to-float conversion of the texture size in
// lir_gen_texture_grad_cube.
const uint32_t lir_gen_round_nearest = 3;
const uint32_t lir_gen_uniform_texture_sizes = 4;
const uint32_t lir_gen_texture_size_set = 3;
// Bytes per entry in the sizes uniform: the texture index times this is the load offset, so
// texture 3 reads at byte 48.
const uint32_t lir_gen_texture_size_stride = 16;

lir_type lir_gen_f32(uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, lanes);
}

lir_type lir_gen_int(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, size_class, lanes);
}

// The comparisons and the face selection share this one-lane type. Its 32-bit size matches the
// face numbers that the resulting masks select between.
const lir_type lir_gen_bool32 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);

lir_node *lir_gen_lane(lir_context *context, lir_block *block, lir_node *value, uint32_t lane)
{
    const int8_t sel[1] = {static_cast<int8_t>(lane)};
    return lir_gen_tex_swizzle(context, block, value, 1, sel);
}

// Null passes through, so calls can nest and the caller checks once at the end. A value already of
// that width comes back as the same node. The selector holds four lanes, so count must not exceed
// 4.
lir_node *lir_gen_first_lanes(lir_context *context, lir_block *block, lir_node *value, uint32_t count)
{
    if (value == nullptr || lir_type_get_vector_width(value->type) == count)
        return value;
    const int8_t sel[4] = {0, 1, 2, 3};
    return lir_gen_tex_swizzle(context, block, value, count, sel);
}

// Repeats lane 0 of the value. The helpers here work lane by lane, so a scalar has to be spread
// before it can serve as a condition, a divisor or a shift.
lir_node *lir_gen_splat(lir_context *context, lir_block *block, lir_node *value, uint32_t count)
{
    const int8_t sel[4] = {0, 0, 0, 0};
    return lir_gen_tex_swizzle(context, block, value, count, sel);
}

// Null and 32-bit values come back unchanged. Any other element size goes through the float
// extension, so the value must be a narrower float.
lir_node *lir_gen_widen_f32(lir_context *context, lir_block *block, lir_node *value)
{
    if (value == nullptr || lir_type_get_element_size(value->type) == LIR_SIZE_CLASS_32)
        return value;
    return lir_node_new_unary(context, block, CMPBE_OP_FEXT, lir_type_with_element_size(value->type, LIR_SIZE_CLASS_32),
                              value);
}

// An integer to the size class: truncated from 32 bits, sign-extended
// otherwise; unchanged at that class.
lir_node *lir_gen_int_to_class(lir_context *context, lir_block *block, lir_node *value, uint32_t size_class)
{
    // Null passes through for the caller to check. Sign extension matters for the LOD: a 16-bit -1
    // stays -1 at 32 bits, so a later signed maximum with zero still catches it.
    if (value == nullptr || lir_type_get_element_size(value->type) == size_class)
        return value;
    const uint32_t opcode =
        lir_type_get_element_size(value->type) == LIR_SIZE_CLASS_32 ? CMPBE_OP_TRUNC : CMPBE_OP_SEXT;
    return lir_node_new_unary(context, block, opcode, lir_type_with_element_size(value->type, size_class), value);
}

// Lanes of the combine from its operands, -1 for none.
lir_node *lir_gen_combine(lir_context *context, lir_block *block, lir_type type, const int8_t *from, uint32_t lanes,
                          uint32_t count, lir_node *const *operands)
{
    // One null operand makes the whole combine null, which lets callers build their operands
    // inline and test only the result.
    for (uint32_t i = 0; i < count; i++)
        if (operands[i] == nullptr)
            return nullptr;
    // Each entry names the operand that supplies that lane, and the lane keeps its position: {0,
    // 0, 1} takes lanes 0 and 1 of operand 0 and lane 2 of operand 1. A value meant for another
    // position must be swizzled or splatted first. Entries past the given lanes are marked unused.
    lir_swizzle selector;
    for (uint32_t i = 0; i < 16; i++)
        selector.sel[i] = i < lanes ? from[i] : LIR_SWIZZLE_UNUSED;
    return lir_build_combine(context, block, type, lir_swizzle_low(&selector), lir_swizzle_high(&selector), count,
                             operands);
}

// The result takes the type of a, so operations whose result differs from their operands, such as
// comparisons, extracts and dot products, are built directly instead. A null operand gives null,
// so a failure travels down a chain of calls.
lir_node *lir_gen_binary(lir_context *context, lir_block *block, uint32_t opcode, lir_node *a, lir_node *b)
{
    return a != nullptr && b != nullptr ? lir_node_new_binary(context, block, opcode, a->type, a, b) : nullptr;
}

// condition ? a : b, lane by lane: the bit select takes the mask last.
lir_node *lir_gen_select(lir_context *context, lir_block *block, lir_node *condition, lir_node *a, lir_node *b)
{
    return condition != nullptr && a != nullptr && b != nullptr
               ? lir_node_new_ternary(context, block, CMPBE_OP_SELECT, a->type, a, b, condition)
               : nullptr;
}

lir_node *lir_gen_i32(lir_context *context, lir_block *block, uint64_t value)
{
    return lir_build_int_const(context, block, value, 1, LIR_SIZE_CLASS_32);
}

lir_node *lir_gen_f32_const(lir_context *context, lir_block *block, double value, uint32_t lanes = 1)
{
    return lir_build_float_const(context, block, lanes, LIR_SIZE_CLASS_32, value);
}

// The cube face's lane order and sign selector (1: the lane negated).
struct lir_gen_cube_face {
    // The source lane for each of (s, t, major). The third entry is the face's major axis.
    int8_t order[3];
    // Doubles as the operand selector of the combine in lir_gen_face_vector, where operand 0 is
    // the plain vector and operand 1 the negated one. The values must therefore stay 0 and 1.
    int8_t sign[3];
};

// The signs make the major lane positive for a point on its own face, so dividing by it does not
// flip s and t. Rows are in face order from 0, while lir_gen_cube_face_select numbers the faces
// from 1.
const lir_gen_cube_face lir_gen_cube_faces[6] = {
    {{2, 1, 0}, {1, 1, 0}}, // +X: (-z, -y, x)
    {{2, 1, 0}, {0, 1, 1}}, // -X: (z, -y, -x)
    {{0, 2, 1}, {0, 0, 0}}, // +Y: (x, z, y)
    {{0, 2, 1}, {0, 1, 1}}, // -Y: (x, -z, -y)
    {{0, 1, 2}, {0, 1, 0}}, // +Z: (x, -y, z)
    {{0, 1, 2}, {1, 1, 1}}, // -Z: (-x, -y, -z)
};

// Reorders both the point and its negation the same way, then picks the sign per lane. On +X the
// point (2, 1, -3) gives (-3, 1, 2) and (3, -1, -2), and the signs {1, 1, 0} choose (3, -1, 2).
lir_node *lir_gen_face_vector(lir_context *context, lir_block *block, const lir_gen_cube_face &face, lir_node *point)
{
    lir_node *negated = lir_node_new_unary(context, block, CMPBE_OP_FNEG, point->type, point);
    lir_node *parts[2] = {lir_gen_tex_swizzle(context, block, point, 3, face.order),
                          lir_gen_tex_swizzle(context, block, negated, 3, face.order)};
    return lir_gen_combine(context, block, point->type, face.sign, 3, 2, parts);
}

// The point's (s, t) divided by its major axis, from its (s, t, major)
// vector, with the target's own divide.
lir_node *lir_gen_face_point(lir_context *context, lir_block *block, lir_node *vector)
{
    const int8_t st[2] = {0, 1};
    const int8_t major[2] = {2, 2};
    return lir_gen_binary(context, block, CMPBE_OP_FDIV_TARGET, lir_gen_tex_swizzle(context, block, vector, 2, st),
                          lir_gen_tex_swizzle(context, block, vector, 2, major));
}

// Face-space derivatives (ds, dt) with the face chosen by comparisons.
bool lir_gen_cube_derivatives_by_compare(lir_context *context, lir_block *block, lir_node *p, lir_node *px,
                                         lir_node *py, lir_node **ds, lir_node **dt)
{
    lir_node *x = lir_gen_lane(context, block, p, 0);
    lir_node *y = lir_gen_lane(context, block, p, 1);
    lir_node *z = lir_gen_lane(context, block, p, 2);
    if (x == nullptr || y == nullptr || z == nullptr)
        return false;
    // The major axis depends on magnitudes only. The signs are looked at separately below, to
    // choose between the two faces of an axis.
    lir_node *ax = lir_node_new_unary(context, block, CMPBE_OP_FABS, x->type, x);
    lir_node *ay = lir_node_new_unary(context, block, CMPBE_OP_FABS, y->type, y);
    lir_node *az = lir_node_new_unary(context, block, CMPBE_OP_FABS, z->type, z);
    lir_node *zero = lir_gen_f32_const(context, block, 0.0);
    if (ax == nullptr || ay == nullptr || az == nullptr || zero == nullptr)
        return false;
    // The comparisons are strict, so ties fall to the later axis. For (1, 1, 0.5) x is not above
    // y, and y is above z, so Y wins; for (1, 1, 1) neither X nor Y wins and the face is +Z.
    lir_node *x_over_y = lir_node_new_binary_imm(context, block, CMPBE_OP_FCMP, lir_gen_bool32, LIR_CMP_FGT, ax, ay);
    lir_node *x_over_z = lir_node_new_binary_imm(context, block, CMPBE_OP_FCMP, lir_gen_bool32, LIR_CMP_FGT, ax, az);
    lir_node *y_over_z = lir_node_new_binary_imm(context, block, CMPBE_OP_FCMP, lir_gen_bool32, LIR_CMP_FGT, ay, az);
    lir_node *x_major = lir_gen_binary(context, block, CMPBE_OP_AND, x_over_y, x_over_z);
    lir_node *x_positive = lir_node_new_binary_imm(context, block, CMPBE_OP_FCMP, lir_gen_bool32, LIR_CMP_FGE, x, zero);
    lir_node *y_positive = lir_node_new_binary_imm(context, block, CMPBE_OP_FCMP, lir_gen_bool32, LIR_CMP_FGE, y, zero);
    lir_node *z_positive = lir_node_new_binary_imm(context, block, CMPBE_OP_FCMP, lir_gen_bool32, LIR_CMP_FGE, z, zero);
    // Entry 0 stays unused so that the index equals the face number lir_gen_cube_face_select
    // takes.
    lir_node *face_numbers[7] = {nullptr};
    for (uint32_t k = 1; k <= 6; k++)
        if ((face_numbers[k] = lir_gen_i32(context, block, k)) == nullptr)
            return false;
    lir_node *fx = lir_gen_select(context, block, x_positive, face_numbers[1], face_numbers[2]);
    lir_node *fy = lir_gen_select(context, block, y_positive, face_numbers[3], face_numbers[4]);
    lir_node *fz = lir_gen_select(context, block, z_positive, face_numbers[5], face_numbers[6]);
    // X is tested first. The inner choice between Y and Z is only used when X is not the major
    // axis, so y_over_z needs no comparison with x.
    lir_node *face = lir_gen_select(context, block, x_major, fx, lir_gen_select(context, block, y_over_z, fy, fz));
    if (face == nullptr)
        return false;
    // The vectors of face 6 unless the face is another.
    lir_node *chosen[3] = {nullptr, nullptr, nullptr};
    // The face is known only at run time, so the vectors of all six faces are built and selects
    // pick among them without a branch. Face 6 must come first, as it seeds the chain; the other
    // faces exclude each other, so their order does not affect the result. The unsigned counter
    // ends at 0.
    for (uint32_t k = 6; k >= 1; k--) {
        // In order: the point, the point moved by the x gradient, and the point moved by the y
        // gradient. All three use the face of the point itself, even where a moved point would lie
        // on a neighbouring face, so that their differences are taken in one plane.
        lir_node *v[3] = {nullptr, nullptr, nullptr};
        if (!lir_gen_cube_face_select(context, block, k, p, px, py, &v[0], &v[1], &v[2]))
            return false;
        if (k == 6) {
            for (uint32_t i = 0; i < 3; i++)
                chosen[i] = v[i];
            continue;
        }
        // The select picks lane by lane: the condition in every lane.
        lir_node *is_face = lir_gen_splat(
            context, block,
            lir_node_new_binary_imm(context, block, CMPBE_OP_ICMP, lir_gen_bool32, LIR_CMP_EQ, face, face_numbers[k]),
            3);
        for (uint32_t i = 0; i < 3; i++)
            if ((chosen[i] = lir_gen_select(context, block, is_face, v[i], chosen[i])) == nullptr)
                return false;
    }
    // Despite their names, ds and dt each hold a two-lane (s, t) difference: ds for the step along
    // the x gradient and dt for the step along the y gradient.
    lir_node *at_p = lir_gen_face_point(context, block, chosen[0]);
    *ds = lir_gen_binary(context, block, CMPBE_OP_FSUB, lir_gen_face_point(context, block, chosen[1]), at_p);
    *dt = lir_gen_binary(context, block, CMPBE_OP_FSUB, lir_gen_face_point(context, block, chosen[2]), at_p);
    return *ds != nullptr && *dt != nullptr;
}

// Face-space derivatives with the face from the unit's cube coordinates.
bool lir_gen_cube_derivatives_by_face(lir_context *context, lir_block *block, lir_node *p, lir_node *px, lir_node *py,
                                      lir_node **face_coordinates, lir_node **ds, lir_node **dt)
{
    *face_coordinates = lir_gen_cube_coords(context, block, p);
    // The cube coordinates also go back to the caller, which samples with them instead of
    // computing them again.
    if (*face_coordinates == nullptr)
        return false;
    lir_node *face32 =
        lir_node_new_unary(context, block, CMPBE_OP_CUBE_FACE, lir_gen_int(LIR_SIZE_CLASS_32, 1), *face_coordinates);
    // The table and the constant one have 16-bit lanes, so the face number is narrowed to match
    // them in the shift.
    lir_node *face = face32 != nullptr
                         ? lir_node_new_unary(context, block, CMPBE_OP_TRUNC, lir_gen_int(LIR_SIZE_CLASS_16, 1), face32)
                         : nullptr;
    // Per face pair: the major-axis lane in the low byte, the s lane << 2 |
    // the t lane in the high one.
    const uint16_t lanes[3] = {0x0600, 0x0201, 0x0102};
    lir_node *table = lir_build_const_from_bytes(context, block, lir_gen_int(LIR_SIZE_CLASS_16, 3), lanes);
    lir_node *one = lir_build_int_const(context, block, 1, 1, LIR_SIZE_CLASS_16);
    // Two opposite faces share an axis and so an entry: faces 4 and 5 both give index 2. The table
    // has three entries, so the face number must lie in 0 to 5.
    lir_node *pair_index = lir_gen_binary(context, block, CMPBE_OP_ASHR, face, one);
    lir_node *entry = table != nullptr && pair_index != nullptr
                          ? lir_node_new_binary(context, block, CMPBE_OP_EXTRACT, lir_gen_int(LIR_SIZE_CLASS_16, 1),
                                                table, pair_index)
                          : nullptr;
    // The low byte becomes lane 0 and the high byte lane 1, which is the order in which the major
    // lane and the packed pair are read below.
    lir_node *bytes =
        entry != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, lir_gen_int(LIR_SIZE_CLASS_8, 2), entry)
                         : nullptr;
    // The table's bytes are small and their top bit is clear, so the sign extension leaves them
    // unchanged.
    lir_node *wide = bytes != nullptr
                         ? lir_node_new_unary(context, block, CMPBE_OP_SEXT, lir_gen_int(LIR_SIZE_CLASS_32, 2), bytes)
                         : nullptr;
    if (wide == nullptr)
        return false;
    lir_node *major = lir_gen_lane(context, block, wide, 0);
    lir_node *pair = lir_gen_lane(context, block, wide, 1);
    // Unpacks the two lane numbers: a high byte of 6 gives s = 6 >> 2 = 1 and t = 6 & 3 = 2.
    lir_node *s = lir_gen_binary(context, block, CMPBE_OP_ASHR, pair, lir_gen_i32(context, block, 2));
    lir_node *t = lir_gen_binary(context, block, CMPBE_OP_AND, pair, lir_gen_i32(context, block, 3));
    if (major == nullptr || s == nullptr || t == nullptr)
        return false;
    // This projection applies no face signs, so a difference may come out mirrored compared with
    // the comparison path. The LOD uses only squared lengths, where (-3, 4) and (3, 4) both give
    // 25. A new use of these differences that depends on direction would need the signs.
    lir_node *at_p = lir_gen_cube_project(context, block, p, s, t, major);
    *ds = lir_gen_binary(context, block, CMPBE_OP_FSUB, lir_gen_cube_project(context, block, px, s, t, major), at_p);
    *dt = lir_gen_binary(context, block, CMPBE_OP_FSUB, lir_gen_cube_project(context, block, py, s, t, major), at_p);
    return *ds != nullptr && *dt != nullptr;
}

} // namespace

// ---- texel fetch ----

lir_node *lir_gen_texel_fetch(lir_context *context, lir_block *block, const essl_node *call, lir_node *sampler,
                              lir_node *coordinates, lir_node *lod_or_sample, lir_node *offset)
{
    if (sampler == nullptr || coordinates == nullptr || call->child_count < 1 || call->children[0] == nullptr ||
        call->children[0]->type == nullptr)
        return nullptr;
    // The node is built with four lanes, with the element type of the call's result.
    const lir_type type = lir_type_with_vector_width(lir_gen_type_of(call->type), 4);
    lir_gen_tex_operands ops{};
    if (!lir_gen_tex_image_and_sampler(context, block, sampler, &ops.texture, &ops.sampler))
        return nullptr;
    lir_gen_tex_desc desc = lir_gen_tex_desc_for_kind(essl_type_get_innermost_kind(call->children[0]->type));
    desc.mode = desc.is_shadow ? 2 : 0;
    // Multisampled and one-dimensional samplers take no LOD here. For the one-dimensional ones
    // lod_or_sample is ignored, and lir_gen_texture_fetch supplies a zero.
    desc.has_lod = !desc.is_ms && desc.dims > 1;
    desc.result_kind = lir_gen_tex_result_kind(call->type);
    ops.coordinates = coordinates;
    // Descriptor and coordinates go in by address, as this step may change both; the code below
    // must use the updated ones.
    if (!lir_gen_tex_apply_projection(context, block, &desc, &ops.coordinates))
        return nullptr;
    // The last argument is an LOD or a sample index depending on the sampler. The sample index
    // travels in the second_gradient slot, and lir_gen_texture_fetch reads it from there.
    if (desc.has_lod)
        ops.lod_or_bias = lod_or_sample;
    else if (desc.is_ms)
        ops.second_gradient = lod_or_sample;
    if ((desc.has_lod && ops.lod_or_bias == nullptr) || (desc.is_ms && ops.second_gradient == nullptr))
        return nullptr;
    // An offset handed in with a call other than the offset variant is dropped; the offset variant
    // without one fails.
    ops.offsets = call->op.number == LIR_GEN_OP_TEXEL_FETCH_OFFSET ? offset : nullptr;
    if (call->op.number == LIR_GEN_OP_TEXEL_FETCH_OFFSET && offset == nullptr)
        return nullptr;
    return lir_gen_texture_fetch(context, block, type, &ops, desc);
}

// Builds the fetch node from prepared operands, returning null as soon as a needed one is missing.
// The operands are copied first, so the caller's structure is left as it was.
lir_node *lir_gen_texture_fetch(lir_context *context, lir_block *block, lir_type type,
                                const lir_gen_tex_operands *operands, lir_gen_tex_desc desc)
{
    lir_gen_tex_operands ops = *operands;
    if (ops.coordinates == nullptr || (desc.is_ms && ops.second_gradient == nullptr))
        return nullptr;

    lir_node *lod = nullptr;
    // With multisampling the level is a constant zero, of the sample index's element size. Without
    // an LOD it is a 16-bit zero.
    if (desc.is_ms)
        lod = lir_build_int_const(context, block, 0, 1, lir_type_get_element_size(ops.second_gradient->type));
    else if (!desc.has_lod || ops.lod_or_bias == nullptr)
        lod = lir_build_int_const(context, block, 0, 1, LIR_SIZE_CLASS_16);
    else
        lod = ops.lod_or_bias;
    if (lod == nullptr)
        return nullptr;
    // A constant zero goes to the node as it is. Anything else is clamped from below, so -2
    // fetches level 0, and then converted to the fixed form. The clamp has to come first, while
    // the value is still a plain integer.
    if (!(lod->opcode == CMPBE_OP_CONSTANT && lir_const_is_zero(lod))) {
        lir_node *zero = lir_build_zero_like(context, block, lod);
        lod = zero != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_SMAX, lod->type, lod, zero) : nullptr;
        lod = lir_gen_texture_lod_fixed(context, block, lod, desc.has_lod != 0);
        if (lod == nullptr)
            return nullptr;
    }

    if (ops.offsets != nullptr) {
        lir_node *offsets = ops.offsets;
        // Offsets are held to -8 to 7: 9 becomes 7 and -12 becomes -8. The cast keeps the two's
        // complement pattern, so the low bits still read -8 in the narrower lane type.
        lir_node *low = lir_build_int_const_of_type(context, block, offsets->type, static_cast<uint64_t>(-8));
        lir_node *high = lir_build_int_const_of_type(context, block, offsets->type, 7);
        offsets = low != nullptr && high != nullptr
                      ? lir_node_new_ternary(context, block, CMPBE_OP_SCLAMP, offsets->type, offsets, low, high)
                      : nullptr;
        const uint32_t lanes = offsets != nullptr ? lir_type_get_vector_width(offsets->type) : 0;
        if (offsets != nullptr && lanes < 3) {
            // Lanes past the offset's own take zero, not whatever the
            // widening leaves there.
            const int8_t widen[3] = {0, static_cast<int8_t>(lanes > 1 ? 1 : -1), -1};
            lir_node *wide = lir_gen_tex_swizzle(context, block, offsets, 3, widen);
            lir_node *zero = wide != nullptr ? lir_build_zero_like(context, block, wide) : nullptr;
            lir_node *parts[2] = {wide, zero};
            const int8_t from[3] = {0, static_cast<int8_t>(lanes > 1 ? 0 : 1), 1};
            // The type 0 is never built: when wide is null, lir_gen_combine returns null on the
            // missing operand before it uses the type.
            offsets = lir_gen_combine(context, block, wide != nullptr ? wide->type : 0, from, 3, 2, parts);
        }
        ops.offsets = offsets;
    } else {
        // Without offsets the node still gets a three-lane operand, all zero.
        ops.offsets = lir_build_int_const(context, block, 0, 3, LIR_SIZE_CLASS_16);
    }
    if (ops.offsets == nullptr)
        return nullptr;

    lir_node *coords = ops.coordinates;
    if (desc.coord_op == LIR_GEN_TEX_COORD_CUBE) {
        lir_node *face = lir_gen_cube_coords(context, block, coords);
        coords = face != nullptr ? lir_gen_cube_coord_vector(context, block, desc, coords, face) : nullptr;
    } else if (desc.is_ms) {
        const uint32_t size_class = lir_type_get_element_size(coords->type);
        // The index must have the coordinates' element size to share a vector with them. Spreading
        // it over four lanes lets the combine take it at whichever position the layout needs.
        lir_node *sample = lir_gen_int_to_class(context, block, ops.second_gradient, size_class);
        sample = lir_gen_splat(context, block, sample, 4);
        if (!desc.is_array) {
            // Without layers the sample index goes in lane 2, giving (x, y, sample, unused).
            const int8_t from[4] = {0, 0, 1, -1};
            lir_node *parts[2] = {lir_gen_tex_coords4(context, block, coords, false), sample};
            coords = lir_gen_combine(context, block, lir_type_with_vector_width(coords->type, 4), from, 4, 2, parts);
        } else {
            // With layers the combine first makes (x, y, layer, sample), as the sample can replace
            // only the repeated layer in lane 3. The final swizzle exchanges the last two lanes,
            // giving (x, y, sample, layer).
            const int8_t layered[4] = {0, 1, 2, 2};
            const int8_t from[4] = {0, 0, 0, 1};
            lir_node *parts[2] = {lir_gen_tex_swizzle(context, block, coords, 4, layered), sample};
            lir_node *joined =
                lir_gen_combine(context, block, lir_type_with_vector_width(coords->type, 4), from, 4, 2, parts);
            const int8_t order[4] = {0, 1, 3, 2};
            coords = lir_gen_tex_swizzle(context, block, joined, 4, order);
        }
    } else {
        coords = lir_gen_tex_coords4(context, block, coords, desc.is_array != 0);
    }
    if (coords == nullptr)
        return nullptr;

    lir_node *node = lir_build_tex167(context, block, type, 0, desc.result_kind, desc.offset_lanes, 0, ops.texture,
                                      ops.sampler, coords, lod, ops.offsets);
    if (node != nullptr)
        lir_gen_tex_set_sampler_kind(node, desc.sampler_kind);
    return node;
}

// ---- texture size ----

lir_node *lir_gen_texture_size(lir_context *context, lir_block *block, lir_type type, lir_node *sampler,
                               lir_node *set_index, lir_node *lod, uint32_t dims, bool is_array)
{
    // Returns the size of a texture at a level, with the layer count behind the mip sizes for
    // arrays. A type of 0 and a dimension count outside 1 to 3 give null.
    if (sampler == nullptr || lod == nullptr || type == 0 || dims == 0 || dims > 3)
        return nullptr;
    const uint32_t size_class = lir_type_get_element_size(type);
    const uint32_t lanes = lir_type_get_vector_width(type);
    lir_node *sizes = nullptr;
    if (lir_target_has_shader_resource_tables(context)) {
        lir_node *set = lir_select_resource_set_index(context, block, lir_gen_texture_size_set, set_index);
        // No set of its own: the first.
        if (set == nullptr && set_index == nullptr)
            set = lir_gen_i32(context, block, 0);
        if (set == nullptr)
            return nullptr;
        // Three lanes are read whatever width the caller asks for; the result is cut to size at
        // the end.
        sizes =
            lir_gen_srt_read_size(context, block, sampler, set, lir_type_with_vector_width(type, 3), dims, is_array);
    } else {
        const lir_type index_type = lir_gen_int(LIR_SIZE_CLASS_16, 1);
        // On this path the sampler value is itself the texture index. A bitcast keeps the bits, so
        // the sampler must be 16 bits wide in total.
        lir_node *index = lir_node_new_unary(context, block, CMPBE_OP_BITCAST, index_type, sampler);
        lir_node *stride = lir_build_int_const(context, block, lir_gen_texture_size_stride, 1, LIR_SIZE_CLASS_16);
        lir_node *offset = lir_gen_binary(context, block, CMPBE_OP_MUL, index, stride);
        sizes = offset != nullptr ? lir_gen_builtin_uniform_load(context, block, lir_gen_uniform_texture_sizes, offset,
                                                                 lir_gen_int(LIR_SIZE_CLASS_16, 3))
                                  : nullptr;
        // The widening comes before the one is added and must be unsigned: a stored 65535 has to
        // become 65536, where a sign extension would turn it into -1 and the sum into 0.
        if (sizes != nullptr && size_class == LIR_SIZE_CLASS_32)
            sizes = lir_node_new_unary(context, block, CMPBE_OP_ZEXT, lir_gen_int(LIR_SIZE_CLASS_32, 3), sizes);
    }
    if (sizes == nullptr)
        return nullptr;
    // The driver stores each size minus one.
    lir_node *one = lir_build_int_const_of_type(context, block, sizes->type, 1);
    sizes = lir_gen_binary(context, block, CMPBE_OP_ADD, sizes, one);
    // Level 0 is known before the LOD is converted.
    const bool level_zero = lod->opcode == CMPBE_OP_CONSTANT && lir_const_get_lane_int(lod, 0) == 0;
    if (sizes == nullptr)
        return nullptr;
    // A constant level 0 needs no shift and no clamp, so the sizes are returned directly and no
    // nodes are built for them.
    if (level_zero) {
        if (lanes == 3)
            return sizes;
        const int8_t sel[2] = {0, static_cast<int8_t>(is_array ? 2 : 1)};
        return lir_gen_tex_swizzle(context, block, sizes, lanes, sel);
    }
    // Only the first lane of the LOD counts. It takes the sizes' element size, as the shift needs
    // both operands alike.
    lir_node *level = lir_gen_int_to_class(context, block, lir_gen_first_lanes(context, block, lod, 1),
                                           lir_type_get_element_size(sizes->type));
    lir_node *zero = level != nullptr ? lir_build_zero_like(context, block, level) : nullptr;
    // A negative level counts as 0, so the shift amount is never negative.
    level = lir_gen_binary(context, block, CMPBE_OP_SMAX, level, zero);
    lir_node *mips = lir_gen_first_lanes(context, block, sizes, dims);
    lir_node *shift = level != nullptr ? lir_gen_splat(context, block, level, dims) : nullptr;
    // Each level halves the size, rounding down: 100 at level 3 gives 12.
    lir_node *shifted = lir_gen_binary(context, block, CMPBE_OP_ASHR, mips, shift);
    // A side never shrinks below one texel: 4 at level 5 shifts to 0 and is raised to 1.
    lir_node *at_least = shifted != nullptr ? lir_build_int_const_of_type(context, block, shifted->type, 1) : nullptr;
    shifted = lir_gen_binary(context, block, CMPBE_OP_SMAX, shifted, at_least);
    if (shifted == nullptr || !is_array)
        return shifted;
    // The layer count is no mip size: it comes unshifted.
    int8_t from[4];
    // The first dims lanes come from the shifted sizes and the rest from the unshifted ones. With
    // dims 2, sizes (64, 32, 6) at level 2 become (16, 8, 6).
    for (uint32_t i = 0; i < 4; i++)
        from[i] = static_cast<int8_t>(i < dims ? 0 : 1);
    lir_node *parts[2] = {shifted, sizes};
    // The caller asked for no lane beyond the mip sizes, so the layer count is left out.
    if (lanes <= dims)
        return lir_gen_first_lanes(context, block, shifted, lanes);
    lir_node *joined = lir_gen_combine(context, block, lir_type_with_vector_width(sizes->type, 3), from, 3, 2, parts);
    return lir_gen_first_lanes(context, block, joined, lanes);
}

// ---- cube gradients ----

lir_node *lir_gen_texture_grad_cube(lir_context *context, lir_block *block, lir_type type, lir_gen_tex_desc desc,
                                    const lir_gen_tex_operands *operands, lir_node *dpdx, lir_node *dpdy,
                                    lir_node *set_index)
{
    if (operands->coordinates == nullptr || dpdx == nullptr || dpdy == nullptr)
        return nullptr;
    // The widened vector is kept whole beside its first three lanes: the direction drives the
    // derivatives, while an array's layer is needed again for the final coordinates.
    lir_node *full = lir_gen_widen_f32(context, block, operands->coordinates);
    lir_node *p = lir_gen_first_lanes(context, block, full, 3);
    lir_node *gx = lir_gen_first_lanes(context, block, lir_gen_widen_f32(context, block, dpdx), 3);
    lir_node *gy = lir_gen_first_lanes(context, block, lir_gen_widen_f32(context, block, dpdy), 3);
    // The gradients are applied in direction space, before any projection. The two moved points
    // are then projected like the original, and the differences give the derivatives on the face.
    lir_node *px = lir_gen_binary(context, block, CMPBE_OP_FADD, p, gx);
    lir_node *py = lir_gen_binary(context, block, CMPBE_OP_FADD, p, gy);
    if (px == nullptr || py == nullptr)
        return nullptr;

    // Chooses both how the face is found and what the sample node gets later: the direction
    // itself, or face coordinates computed in the shader. The two choices must agree, as
    // face_coordinates stays null on the hardware path.
    const bool hardware = desc.hw_proj == 4;
    lir_node *face_coordinates = nullptr;
    lir_node *ds = nullptr;
    lir_node *dt = nullptr;
    if (hardware ? !lir_gen_cube_derivatives_by_compare(context, block, p, px, py, &ds, &dt)
                 : !lir_gen_cube_derivatives_by_face(context, block, p, px, py, &face_coordinates, &ds, &dt))
        return nullptr;

    // A constant, so that lir_gen_texture_size takes its short way and returns the base size.
    lir_node *lod_zero = lir_gen_i32(context, block, 0);
    lir_node *size = nullptr;
    // An array is asked for three lanes and cut to two afterwards. Asked for two at level 0,
    // lir_gen_texture_size would put the layer count in the second lane instead of the height.
    if (desc.is_array)
        size = lir_gen_first_lanes(context, block,
                                   lir_gen_texture_size(context, block, lir_gen_int(LIR_SIZE_CLASS_32, 3),
                                                        operands->sampler, set_index, lod_zero, desc.dims, true),
                                   2);
    else
        size = lir_gen_texture_size(context, block, lir_gen_int(LIR_SIZE_CLASS_32, 2), operands->sampler, set_index,
                                    lod_zero, desc.dims, false);
    size = size != nullptr ? lir_node_new_unary_imm(context, block, CMPBE_OP_SINT_TO_FLOAT, lir_gen_f32(2),
                                                    lir_gen_round_nearest, size)
                           : nullptr;
    // Face coordinates after the divide run from -1 to 1, a span of 2, so half the size turns a
    // difference into texels.
    lir_node *half = lir_gen_f32_const(context, block, 0.5, 2);
    lir_node *scale = lir_gen_binary(context, block, CMPBE_OP_FMUL, size, half);
    lir_node *sx = lir_gen_binary(context, block, CMPBE_OP_FMUL, ds, scale);
    lir_node *sy = lir_gen_binary(context, block, CMPBE_OP_FMUL, dt, scale);
    lir_node *dot_x =
        sx != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_DOT, lir_gen_f32(1), sx, sx) : nullptr;
    lir_node *dot_y =
        sy != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_DOT, lir_gen_f32(1), sy, sy) : nullptr;
    // The longer of the two footprints decides the level. Comparing squared lengths gives the same
    // choice as comparing lengths.
    lir_node *largest = lir_gen_binary(context, block, CMPBE_OP_FMAX, dot_x, dot_y);
    lir_node *log =
        largest != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_LOG2, largest->type, largest) : nullptr;
    // Halving the logarithm of the squared length equals the logarithm of the length, without a
    // square root. On a face of 256 texels the scale is 128; a difference of (0.0625, 0) is 8
    // texels, its square 64, the logarithm 6 and the LOD 3.
    lir_node *lod = lir_gen_binary(context, block, CMPBE_OP_FMUL, log, lir_gen_f32_const(context, block, 0.5));
    if (lod == nullptr)
        return nullptr;

    lir_gen_tex_operands ops = *operands;
    if (desc.is_array && !hardware) {
        ops.coordinates = lir_gen_cube_coord_vector(context, block, desc, full, face_coordinates);
    } else if (desc.is_array) {
        // The unit makes the cube coordinates: the direction and the layer.
        ops.coordinates = lir_gen_tex_coords4(context, block, full, true);
    } else {
        // The coordinate operand has four lanes; the lanes past the direction or the face's pair
        // just repeat lane 0.
        const int8_t sel3[4] = {0, 1, 2, 0};
        const int8_t sel2[4] = {0, 1, 0, 0};
        ops.coordinates = hardware ? lir_gen_tex_swizzle(context, block, p, 4, sel3)
                                   : lir_gen_tex_swizzle(context, block, face_coordinates, 4, sel2);
    }
    // Unlike the fetch, no clamp to zero comes first: a footprint under one texel gives a negative
    // LOD, which is passed on to the conversion.
    ops.lod_or_bias = lir_gen_texture_lod_fixed(context, block, lod, desc.has_lod != 0);
    if (ops.coordinates == nullptr || ops.lod_or_bias == nullptr)
        return nullptr;
    return lir_gen_texture_sample_node(context, block, type, &ops, desc);
}

// The three outputs are whole (s, t, major) vectors, not single coordinates: s receives the one of
// p, t that of px and ma that of py. The caller divides by the major lane. The inputs must not be
// null, as their types are read.
bool lir_gen_cube_face_select(lir_context *context, lir_block *block, uint32_t face, lir_node *p, lir_node *px,
                              lir_node *py, lir_node **s, lir_node **t, lir_node **ma)
{
    // Faces count from 1, so face 3 reads row 2, which is +Y. Any number outside 1 to 5 reads the
    // last row, -Z.
    const lir_gen_cube_face &row = lir_gen_cube_faces[face >= 1 && face <= 5 ? face - 1 : 5];
    *s = lir_gen_face_vector(context, block, row, p);
    *t = lir_gen_face_vector(context, block, row, px);
    *ma = lir_gen_face_vector(context, block, row, py);
    return *s != nullptr && *t != nullptr && *ma != nullptr;
}

// Computes (vector[i], vector[j]) / vector[k]. The divisor keeps its sign: (4, 2, -8) with lanes
// 0, 1 and 2 gives (-0.5, -0.25).
lir_node *lir_gen_cube_project(lir_context *context, lir_block *block, lir_node *vector, lir_node *i, lir_node *j,
                               lir_node *k)
{
    if (vector == nullptr || i == nullptr || j == nullptr || k == nullptr)
        return nullptr;
    const lir_type lane = lir_type_with_vector_width(vector->type, 1);
    // The lane numbers are nodes whose values are known only when the shader runs, so an extract
    // is needed where a constant swizzle would do elsewhere.
    lir_node *vi = lir_node_new_binary(context, block, CMPBE_OP_EXTRACT, lane, vector, i);
    lir_node *vj = lir_node_new_binary(context, block, CMPBE_OP_EXTRACT, lane, vector, j);
    lir_node *vk = lir_node_new_binary(context, block, CMPBE_OP_EXTRACT, lane, vector, k);
    if (vi == nullptr || vj == nullptr || vk == nullptr)
        return nullptr;
    const int8_t from[2] = {0, 1};
    // Both scalars are spread over two lanes, so that the combine finds the first in lane 0 and
    // the second in lane 1.
    lir_node *parts[2] = {lir_gen_splat(context, block, vi, 2), lir_gen_splat(context, block, vj, 2)};
    lir_node *pair = lir_gen_combine(context, block, lir_type_with_vector_width(vector->type, 2), from, 2, 2, parts);
    return lir_gen_binary(context, block, CMPBE_OP_FDIV, pair, lir_gen_splat(context, block, vk, 2));
}
