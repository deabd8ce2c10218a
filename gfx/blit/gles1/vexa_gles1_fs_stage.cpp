/*
 * Builds the LIR nodes for texture-environment colours on demand. gles1_fs_get_source turns a
 * source number into a uniform, a varying, a texel or a stage's result, and gles1_fs_build_stage
 * asks it for the arguments of that stage, so the two recurse into each other until they reach
 * sources that need no stage. gles1_fs_combine computes the bare function, while scaling and
 * clamping wait for gles1_fs_build_stage. The key, the symbols, the memo and the current block are
 * all shared through the builder. Failure is a null node, which the helpers pass on, so a chain of
 * calls is tested at few points.
 */
#include <stdint.h>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/gen/vexa_lir_gen_texture.h"
#include "compiler/lir/vexa_lir.h"
#include "gfx/blit/gles1/vexa_gles1_fs.h"

// The texture-environment stages: sources are built on first use through
// the builder's memo, so the final colour pulls in exactly the stages,
// texels and varyings it depends on. Colours are 16-bit floats, texture
// coordinates 32-bit floats.

namespace {

// Marks a memo slot whose value is being built: a request that meets it
// has followed a cycle between stages.
lir_node *const gles1p_in_progress = reinterpret_cast<lir_node *>(uintptr_t(1));

lir_type gles1p_f16(uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, lanes);
}

lir_type gles1p_f32(uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, lanes);
}

uint32_t gles1p_lanes(const lir_node *n)
{
    return lir_type_get_vector_width(n->type);
}

// Selectors for up to four lanes; -1 is an unused lane.
lir_node *gles1p_swizzle(gles1_fs_builder *b, lir_type type, lir_node *value, int8_t s0, int8_t s1 = -1, int8_t s2 = -1,
                         int8_t s3 = -1)
{
    if (value == nullptr)
        return nullptr;
    lir_swizzle row;
    // The row starts uninitialised and both its low and high parts go into the node, so selectors
    // that are not written below need a defined value too.
    for (int8_t &s : row.sel)
        s = LIR_SWIZZLE_UNUSED;
    row.sel[0] = s0;
    row.sel[1] = s1;
    row.sel[2] = s2;
    row.sel[3] = s3;
    return lir_node_new_swizzle(b->context, b->current, type, lir_swizzle_low(&row), lir_swizzle_high(&row), value);
}

// A combine of 4-lane operands, lane i from operand sel[i].
lir_node *gles1p_combine4(gles1_fs_builder *b, lir_type type, const int8_t sel[4], uint32_t count,
                          lir_node *const *operands)
{
    // One missing operand fails the whole combine, which lets callers fill the array without
    // testing each entry.
    for (uint32_t i = 0; i < count; i++)
        if (operands[i] == nullptr)
            return nullptr;
    lir_swizzle row;
    for (int8_t &s : row.sel)
        s = LIR_SWIZZLE_UNUSED;
    for (uint32_t i = 0; i < 4; i++)
        row.sel[i] = sel[i];
    return lir_build_combine(b->context, b->current, type, lir_swizzle_low(&row), lir_swizzle_high(&row), count,
                             operands);
}

lir_node *gles1p_splat(gles1_fs_builder *b, lir_node *value, uint32_t lanes)
{
    return value != nullptr ? lir_build_splat(b->context, value, lanes) : nullptr;
}

// An argument at a combine's lane count: a one-lane value stands for all
// lanes; a colour of three lanes keeps them (only a fourth is added), so
// rgb beside an rgba argument is not replaced by its red.
lir_node *gles1p_widen(gles1_fs_builder *b, lir_node *value, uint32_t lanes)
{
    if (value == nullptr || gles1p_lanes(value) == 1 || gles1p_lanes(value) >= lanes)
        return gles1p_splat(b, value, lanes);
    lir_swizzle row;
    lir_swizzle_identity_padded(&row, gles1p_lanes(value), lanes);
    const lir_type type = lir_type_make(lir_type_get_kind(value->type), lir_type_get_element_size(value->type), lanes);
    return lir_node_new_swizzle(b->context, b->current, type, lir_swizzle_low(&row), lir_swizzle_high(&row), value);
}

// The result takes x's type, so both operands must already agree in lanes and element size. Dot
// products, whose result has one lane, are therefore made with lir_node_new_binary directly.
lir_node *gles1p_binary(gles1_fs_builder *b, uint32_t op, lir_node *x, lir_node *y)
{
    if (x == nullptr || y == nullptr)
        return nullptr;
    return lir_node_new_binary(b->context, b->current, op, x->type, x, y);
}

lir_node *gles1p_unary(gles1_fs_builder *b, uint32_t op, lir_type type, lir_node *x)
{
    return x != nullptr ? lir_node_new_unary(b->context, b->current, op, type, x) : nullptr;
}

// x + c with c a constant of x's shape.
lir_node *gles1p_add_const(gles1_fs_builder *b, lir_node *x, double c)
{
    if (x == nullptr)
        return nullptr;
    // The element size follows x, so this serves the 32-bit coordinates as well as the 16-bit
    // colours.
    lir_node *k = lir_build_float_const(b->context, b->current, gles1p_lanes(x), lir_type_get_element_size(x->type), c);
    return gles1p_binary(b, CMPBE_OP_FADD, x, k);
}

// x × factor, nothing for a factor of 1.
lir_node *gles1p_scale(gles1_fs_builder *b, lir_node *x, float factor)
{
    if (x == nullptr || factor == 1.0f)
        return x;
    // The constant has 16-bit lanes whatever x has, so this is for colour values and not for
    // coordinates.
    lir_node *k = lir_build_float_const(b->context, b->current, gles1p_lanes(x), LIR_SIZE_CLASS_16, factor);
    return gles1p_binary(b, CMPBE_OP_FMUL, x, k);
}

// present is the key's flag for this half of the stage; a half that runs on the default combiner
// passes through without saturation.
lir_node *gles1p_clamp(gles1_fs_builder *b, lir_node *x, bool present)
{
    if (x == nullptr || !present)
        return x;
    return gles1p_unary(b, CMPBE_OP_FSAT, x->type, x);
}

// The primary colour, of the front or back face under two-sided colour.
lir_node *gles1p_primary_color(gles1_fs_builder *b)
{
    if (gles1_fragment_key_two_sided_color(&b->key) == 0)
        return gles1_fs_read_symbol(b, GLES1_FS_PRIMARY_COLOR);
    lir_node *facing = gles1_fs_read_symbol(b, GLES1_FS_FRONT_FACING);
    // The facing flag becomes the element index in two steps, boolean to 16-bit integer and then
    // zero-extended to 32 bits. A failed read passes through both steps as null and is caught
    // once, after them.
    lir_node *index16 =
        gles1p_unary(b, CMPBE_OP_BOOL_TO_INT, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1), facing);
    lir_node *index32 = gles1p_unary(b, CMPBE_OP_ZEXT, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1), index16);
    if (index32 == nullptr)
        return nullptr;
    return gles1_fs_read_symbol_element(b, GLES1_FS_PRIMARY_COLOR_TWOSIDED, index32);
}

// (s, t) of the point rotated about the sprite's centre: Rotate holds a
// 2 × 2 matrix column by column, coordinate = Rotate × (pc − 0.5) + 0.5.
lir_node *gles1p_sprite_coordinates(gles1_fs_builder *b)
{
    lir_node *pc = gles1_fs_read_symbol(b, GLES1_FS_POINT_COORD);
    lir_node *rotate = gles1_fs_read_symbol(b, GLES1_FS_ROTATE);
    if (pc == nullptr || rotate == nullptr)
        return nullptr;
    // Swapping the middle lanes turns columns into rows: (m00, m10, m01, m11) becomes (m00, m01,
    // m10, m11), so each row lies beside the (x, y) pair it multiplies.
    lir_node *reordered = gles1p_swizzle(b, rotate->type, rotate, 0, 2, 1, 3);
    lir_node *matrix = gles1p_unary(b, CMPBE_OP_FEXT, gles1p_f32(4), reordered);
    lir_node *p = gles1p_add_const(b, pc, -0.5);
    // With p repeated as (x, y, x, y), one four-lane multiply gives all the products. For columns
    // (0, 1) and (-1, 0) and a point at (1, 0.5), p is (0.5, 0), the products are (0, 0, 0.5, 0),
    // the sums are 0 and 0.5, and the result is (0.5, 1).
    lir_node *pp = gles1p_swizzle(b, gles1p_f32(4), p, 0, 1, 0, 1);
    lir_node *products = gles1p_binary(b, CMPBE_OP_FMUL, pp, matrix);
    lir_node *x = gles1p_binary(b, CMPBE_OP_FADD, gles1p_swizzle(b, gles1p_f32(1), products, 0),
                                gles1p_swizzle(b, gles1p_f32(1), products, 1));
    lir_node *y = gles1p_binary(b, CMPBE_OP_FADD, gles1p_swizzle(b, gles1p_f32(1), products, 2),
                                gles1p_swizzle(b, gles1p_f32(1), products, 3));
    // The combine reads lane i of the operand it picks, so each sum must stand in every lane
    // first. Lane 1 takes y and the other three take x, which leaves s repeated in lanes 2 and 3.
    lir_node *sums[2] = {gles1p_splat(b, x, 4), gles1p_splat(b, y, 4)};
    const int8_t sel[4] = {0, 1, 0, 0};
    return gles1p_add_const(b, gles1p_combine4(b, gles1p_f32(4), sel, 2, sums), 0.5);
}

// texel' = (dot(t, r0), dot(t, r1), dot(t, r2), texel.a) with t = (rgb, 1)
// and the rows of the stage's conversion matrix.
lir_node *gles1p_color_space(gles1_fs_builder *b, uint32_t stage, lir_node *texel)
{
    // The one replaces alpha in the fourth lane, so the fourth lane of each matrix row acts as an
    // added offset: the row (1, 0, 0, -0.5) turns a red of 0.75 into 0.25.
    lir_node *one = lir_build_float_const(b->context, b->current, 4, LIR_SIZE_CLASS_16, 1.0);
    lir_node *parts[2] = {texel, one};
    const int8_t with_one[4] = {0, 0, 0, 1};
    lir_node *t = gles1p_combine4(b, gles1p_f16(4), with_one, 2, parts);
    // The texel itself fills the last place, so the final combine takes its lane 3 and alpha is
    // left unconverted.
    lir_node *lanes[4] = {nullptr, nullptr, nullptr, texel};
    for (uint32_t i = 0; i < 3; i++) {
        // Each stage owns three rows, 8 apart: stage 0 uses 0, 8 and 16, stage 1 starts at 24, and
        // row 1 of stage 2 is at 56.
        lir_node *offset = lir_build_int_const(b->context, b->current, 24u * stage + 8u * i, 1, LIR_SIZE_CLASS_32);
        lir_node *row =
            offset != nullptr ? gles1_fs_read_symbol_element(b, GLES1_FS_COLOR_SPACE_COEFF, offset) : nullptr;
        // The dot product below needs the row in the same four-lane 16-bit type as t, so a row
        // loaded in another type is converted first.
        if (row != nullptr && row->type != gles1p_f16(4))
            row = lir_node_new_unary_imm(b->context, b->current, CMPBE_OP_FTRUNC, gles1p_f16(4), 3, row);
        lir_node *dot = t != nullptr && row != nullptr
                            ? lir_node_new_binary(b->context, b->current, CMPBE_OP_DOT, gles1p_f16(1), t, row)
                            : nullptr;
        lanes[i] = gles1p_splat(b, dot, 4);
    }
    const int8_t sel[4] = {0, 1, 2, 3};
    return gles1p_combine4(b, gles1p_f16(4), sel, 4, lanes);
}

} // namespace

// Operands 0, 2 and 4 select the three colour lanes, the alpha lane and all four lanes; each odd
// number is one minus the selection before it. Callers rely on this pairing when they flip bit 0
// or add 4.
lir_node *gles1_fs_apply_operand(gles1_fs_builder *builder, uint32_t operand, lir_node *value)
{
    if (value == nullptr || operand >= GLES1_FS_OPERANDS)
        return nullptr;
    // A stage can yield a single lane, for instance from a dot product. Spreading it first gives
    // the selections below a lane 3 to read.
    if (gles1p_lanes(value) == 1)
        value = gles1p_splat(builder, value, 4);
    if (operand < 2)
        value = gles1p_swizzle(builder, gles1p_f16(3), value, 0, 1, 2);
    else if (operand < 4)
        value = gles1p_swizzle(builder, gles1p_f16(1), value, 3);
    if (value == nullptr || (operand & 1u) == 0)
        return value;
    // One minus the value is built as 1 + (-value), at the lane count left by the selection: 0.25
    // becomes 0.75.
    lir_node *one =
        lir_build_float_const(builder->context, builder->current, gles1p_lanes(value), LIR_SIZE_CLASS_16, 1.0);
    lir_node *negated = gles1p_unary(builder, CMPBE_OP_FNEG, value->type, value);
    return gles1p_binary(builder, CMPBE_OP_FADD, one, negated);
}

// Returns the node for a source seen through an operand, or null for a bad number, a cycle or a
// failed build. The stage matters only for resolving the previous source.
lir_node *gles1_fs_get_source(gles1_fs_builder *builder, uint32_t source, uint32_t operand, uint32_t stage)
{
    // Previous becomes a fixed number before the memo is consulted, so stages do not share a slot
    // for different values. Stage 0 gets 19, the initial colour; stage 3 gets 22, which is the
    // result of stage 2.
    if (source == GLES1_SOURCE_PREVIOUS)
        source = stage + 19;
    if (source >= GLES1_FS_SOURCES || operand >= GLES1_FS_OPERANDS)
        return nullptr;
    lir_node **slot = &builder->source_memo[source][operand];
    if (*slot == gles1p_in_progress)
        return nullptr;
    if (*slot != nullptr)
        return *slot;
    // The uniform constants are loaded again on every request.
    const bool memo = source < 1 || source > 9;
    // The mark must be set before the recursion below. If stage 1 asked for stage 2 and stage 2
    // for its previous, the second request for stage 1 would meet the mark and fail instead of
    // recursing without end.
    if (memo)
        *slot = gles1p_in_progress;
    lir_node *value = nullptr;
    // Every other operand is derived from the source's operand 4 form. Colour and alpha requests
    // for one texel thus share a single sample, kept in its own slot. Source 0 matches no branch
    // and stays null.
    if (operand != 4)
        value = gles1_fs_apply_operand(builder, operand, gles1_fs_get_source(builder, source, 4, stage));
    else if (source >= 1 && source <= 8)
        value = gles1_fs_read_symbol(builder, GLES1_FS_STAGE_CONSTANT0 + source - 1);
    else if (source == 9)
        value = gles1_fs_read_symbol(builder, GLES1_FS_CONSTANT_COLOR);
    else if (source == 10)
        value = gles1p_primary_color(builder);
    else if (source >= 11 && source <= 18)
        value = gles1_fs_sample_texture(builder, source - 11);
    else if (source == 19)
        // Stage 0's view, whichever stage asks: the kept value must not
        // depend on the first asker (previous here is a cycle).
        value = gles1_fs_get_source(builder, gles1_fragment_key_initial_previous(&builder->key), 4, 0);
    else if (source >= 20)
        value = gles1_fs_build_stage(builder, source - 20);
    // A failure clears the mark with the slot.
    if (memo)
        *slot = value;
    return value;
}

// Evaluates one combiner function on its arguments, neither scaled nor clamped. The result has the
// widest argument's lane count, except for functions 6 and 7, which give one lane.
lir_node *gles1_fs_combine(gles1_fs_builder *builder, uint32_t function, const uint32_t sources[3],
                           const uint32_t operands[3], uint32_t stage)
{
    // This must come before the argument count, which looks only at the low three bits and would
    // take function 8 for function 0.
    if (function > 7)
        return nullptr;
    const uint32_t n = gles1_combine_argument_count(function);
    lir_node *a[3] = {};
    uint32_t lanes = 1;
    for (uint32_t i = 0; i < n; i++) {
        if ((a[i] = gles1_fs_get_source(builder, sources[i], operands[i], stage)) == nullptr)
            return nullptr;
        if (gles1p_lanes(a[i]) > lanes)
            lanes = gles1p_lanes(a[i]);
    }
    // The widest argument is known only after all are fetched, hence a second pass. The binary
    // nodes need equal shapes, so alpha used beside rgb is spread over three lanes here.
    for (uint32_t i = 0; i < n; i++)
        if ((a[i] = gles1p_widen(builder, a[i], lanes)) == nullptr)
            return nullptr;
    switch (function) {
    case 0:
        return a[0];
    case 1:
        return gles1p_binary(builder, CMPBE_OP_FMUL, a[0], a[1]);
    case 2:
        return gles1p_binary(builder, CMPBE_OP_FADD, a[0], a[1]);
    case 3:
        // The sum may leave the range 0 to 1, as 0.25 + 0 - 0.5 = -0.25 does; the clamp in
        // gles1_fs_build_stage follows the scale.
        return gles1p_add_const(builder, gles1p_binary(builder, CMPBE_OP_FADD, a[0], a[1]), -0.5);
    case 4: {
        // Flipping bit 0 of the operand asks for the factor's complement, 0 for 1, 2 for 3 or 4
        // for 5, so the memo can reuse it. With arguments 0.8 and 0.2 and a factor of 0.25 the
        // result is 0.2 + 0.15 = 0.35.
        lir_node *flipped =
            gles1p_widen(builder, gles1_fs_get_source(builder, sources[2], operands[2] ^ 1u, stage), lanes);
        return gles1p_binary(builder, CMPBE_OP_FADD, gles1p_binary(builder, CMPBE_OP_FMUL, a[0], a[2]),
                             gles1p_binary(builder, CMPBE_OP_FMUL, a[1], flipped));
    }
    case 5:
        return gles1p_binary(builder, CMPBE_OP_FADD, a[0], gles1p_unary(builder, CMPBE_OP_FNEG, a[1]->type, a[1]));
    default: {
        // Functions 6 and 7 are dot products of arguments recentred about zero. The factor of 4
        // that belongs to them is applied by the caller's scale: (0.5, 0.5, 1) with itself gives
        // 0.25 here and 1 after it.
        lir_node *xy[2];
        for (uint32_t i = 0; i < 2; i++) {
            lir_node *v = gles1p_add_const(builder, a[i], -0.5);
            // The colour's three lanes; a one-lane value stands for all.
            if (v != nullptr && gles1p_lanes(v) == 1)
                v = gles1p_splat(builder, v, 3);
            else if (v != nullptr && gles1p_lanes(v) != 3)
                v = gles1p_swizzle(builder, gles1p_f16(3), v, 0, 1, 2);
            if ((xy[i] = v) == nullptr)
                return nullptr;
        }
        return lir_node_new_binary(builder->context, builder->current, CMPBE_OP_DOT, gles1p_f16(1), xy[0], xy[1]);
    }
    }
}

// Either half may come as a single lane. The colour is spread over three lanes, and alpha over
// four because the combine reads it from lane 3.
lir_node *gles1_fs_merge_rgb_alpha(gles1_fs_builder *builder, lir_node *rgb, lir_node *alpha)
{
    if (rgb == nullptr || alpha == nullptr)
        return nullptr;
    if (gles1p_lanes(rgb) == 1)
        rgb = gles1p_splat(builder, rgb, 3);
    if (gles1p_lanes(alpha) != 4)
        alpha = gles1p_splat(builder, alpha, 4);
    lir_node *parts[2] = {gles1p_swizzle(builder, gles1p_f16(4), rgb, 0, 1, 2), alpha};
    const int8_t sel[4] = {0, 0, 0, 1};
    return gles1p_combine4(builder, gles1p_f16(4), sel, 2, parts);
}

// Builds the stage's result, as one combine for all lanes where colour and alpha agree and as two
// merged halves otherwise. The result may have a single lane, which the consumers widen.
lir_node *gles1_fs_build_stage(gles1_fs_builder *builder, uint32_t stage)
{
    if (stage >= 8)
        return nullptr;
    const gles1_fragment_key *key = &builder->key;
    const bool p_rgb = gles1_fragment_key_rgb_present(key, stage) != 0;
    const bool p_a = gles1_fragment_key_alpha_present(key, stage) != 0;
    // A half missing from the key gets a default combiner, so the code below handles both cases
    // alike and the presence flags decide only sharing and clamping.
    const uint32_t rgb = p_rgb ? gles1_fragment_key_rgb_combiner(key, stage) : gles1_combiner_default(0);
    const uint32_t alpha = p_a ? gles1_fragment_key_alpha_combiner(key, stage) : gles1_combiner_default(1);
    const uint32_t f_rgb = gles1_combiner_function(rgb), f_a = gles1_combiner_function(alpha);
    const uint32_t n = gles1_combine_argument_count(f_rgb);
    // The dot products' factor of 4 joins the combiner's own scale. Function 7 also supplies
    // alpha, so alpha's scale gets the factor too: colour scale 2 and alpha scale 1 become 8 and
    // 4.
    const float scale_rgb = gles1_combiner_scale(rgb) * (f_rgb == 6 || f_rgb == 7 ? 4.0f : 1.0f);
    const float scale_a = gles1_combiner_scale(alpha) * (f_rgb == 7 ? 4.0f : 1.0f);

    uint32_t sources[3] = {}, rgb_ops[3] = {}, alpha_sources[3] = {}, alpha_ops[3] = {};
    // One combine can serve both halves if they share function, presence, sources and one-minus
    // bits. Colour operand 0 and alpha operand 2 agree in that bit, whereas 0 and 3 do not.
    // Arguments past the function's count are not compared.
    bool joint = f_rgb == f_a && p_rgb == p_a;
    for (uint32_t i = 0; i < 3; i++) {
        sources[i] = gles1_combiner_arg_source(rgb, i);
        rgb_ops[i] = gles1_combiner_arg_operand(rgb, i);
        alpha_sources[i] = gles1_combiner_arg_source(alpha, i);
        alpha_ops[i] = gles1_combiner_arg_operand(alpha, i);
        // An invalid alpha operand would agree in its one-minus bit and
        // vanish in a joint combine; apart, it fails the stage.
        if (i < n && (sources[i] != alpha_sources[i] || (rgb_ops[i] & 1u) != (alpha_ops[i] & 1u) ||
                      alpha_ops[i] >= GLES1_OPERAND_FIRST_INVALID))
            joint = false;
    }
    lir_node *value = nullptr, *alpha_value = nullptr;
    if (joint) {
        // Colour operands cover all four lanes; alpha ones stay as they are.
        uint32_t ops[3];
        // Adding 4 keeps the one-minus bit: 0 becomes 4 and 1 becomes 5, so lane 3 carries the
        // alpha that the alpha half would have selected.
        for (uint32_t i = 0; i < 3; i++)
            ops[i] = rgb_ops[i] < 2 ? rgb_ops[i] + 4 : rgb_ops[i];
        value = gles1_fs_combine(builder, f_rgb, sources, ops, stage);
    } else {
        value = gles1_fs_combine(builder, f_rgb, sources, rgb_ops, stage);
        // Function 7 writes its dot product to alpha as well, so the alpha combiner's function and
        // arguments are not built at all.
        if (f_rgb != 7)
            alpha_value = gles1_fs_combine(builder, f_a, alpha_sources, alpha_ops, stage);
    }
    if (value == nullptr || (!joint && f_rgb != 7 && alpha_value == nullptr))
        return nullptr;

    // With equal scales and presence, one scale and one clamp cover all lanes. Otherwise each half
    // is scaled and clamped before the merge, since a saturated value could not be rescaled
    // correctly afterwards.
    if (scale_rgb == scale_a && p_rgb == p_a) {
        lir_node *single = joint || f_rgb == 7 ? value : gles1_fs_merge_rgb_alpha(builder, value, alpha_value);
        return gles1p_clamp(builder, gles1p_scale(builder, single, scale_rgb), p_rgb);
    }
    // A shared combine with differing scales is split again through operands 0 and 2, its colour
    // lanes and its alpha lane.
    lir_node *rgb_half = joint ? gles1_fs_apply_operand(builder, 0, value) : value;
    lir_node *alpha_half = joint ? gles1_fs_apply_operand(builder, 2, value) : (f_rgb == 7 ? value : alpha_value);
    rgb_half = gles1p_clamp(builder, gles1p_scale(builder, rgb_half, scale_rgb), p_rgb);
    alpha_half = gles1p_clamp(builder, gles1p_scale(builder, alpha_half, scale_a), p_a);
    return gles1_fs_merge_rgb_alpha(builder, rgb_half, alpha_half);
}

// Samples the stage's texture and returns the texel as four 16-bit lanes, or null for kind 7 or a
// node that could not be built. The kind decides how the coordinates are prepared.
lir_node *gles1_fs_sample_texture(gles1_fs_builder *builder, uint32_t stage)
{
    if (stage >= 8)
        return nullptr;
    const gles1_fragment_key *key = &builder->key;
    const uint32_t kind = gles1_fragment_key_texture_kind(key, stage);
    if (kind == 7)
        return nullptr;
    lir_context *c = builder->context;
    lir_block *block = builder->current;
    lir_node *coordinates = gles1_fragment_key_point_sprite(key, stage) != 0
                                ? gles1p_sprite_coordinates(builder)
                                : gles1_fs_read_symbol(builder, GLES1_FS_TEXCOORD0 + stage);
    lir_node *zero_a = lir_build_float_const(c, block, 1, LIR_SIZE_CLASS_32, 0.0);
    lir_node *zero_b = lir_build_float_const(c, block, 1, LIR_SIZE_CLASS_32, 0.0);
    const uint16_t zero_offset[3] = {0, 0, 0};
    lir_node *offset =
        lir_build_const_from_bytes(c, block, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 3), zero_offset);
    lir_symbol *sampler_symbol = builder->symbols[GLES1_FS_STAGE_SAMPLER0 + stage];
    lir_node *sampler =
        sampler_symbol != nullptr
            ? lir_node_new_symbol_address(
                  c, block, lir_type_make_pointer(LIR_SIZE_CLASS_16, sampler_symbol->storage_kind), sampler_symbol)
            : nullptr;
    if (coordinates == nullptr || zero_a == nullptr || zero_b == nullptr || offset == nullptr || sampler == nullptr)
        return nullptr;

    const bool projection = hwfeat_has_feature(c->target->options->gpu.features,
                                               hwfeat_feature_index("ISA_implements_texture_projection")) != 0;
    // The lane the sample itself divides by, or 0 for none: 2 stands for the third coordinate and
    // 3 for the fourth. Without the feature, a separate node does the division before the sample.
    uint32_t project = 0;
    switch (kind) {
    case 0:
    case 3:
        coordinates = gles1p_swizzle(builder, gles1p_f32(4), coordinates, 0, 1, 0, 0);
        break;
    case 1:
    case 4:
        // The divisor is moved into view as lane 2, where both the projecting sample and
        // CMPBE_OP_PROJECT_Z look for it.
        coordinates = gles1p_swizzle(builder, gles1p_f32(4), coordinates, 0, 1, 2, 0);
        if (projection)
            project = 2;
        else
            coordinates = gles1p_unary(builder, CMPBE_OP_PROJECT_Z, gles1p_f32(4), coordinates);
        break;
    case 2:
        // Unlike kinds 1, 4 and 5, this kind is divided ahead of the sample whether or not the
        // feature is present.
        coordinates = gles1p_unary(builder, CMPBE_OP_PROJECT_W, gles1p_f32(4), coordinates);
        break;
    case 5:
        if (projection)
            project = 3;
        else
            coordinates = gles1p_unary(builder, CMPBE_OP_PROJECT_W, gles1p_f32(4), coordinates);
        break;
    default: {
        // The direction's three lanes are reduced to a two-lane coordinate, then padded to the
        // four lanes the sample is given.
        lir_node *str = gles1p_swizzle(builder, gles1p_f32(3), coordinates, 0, 1, 2);
        lir_node *face = gles1p_unary(builder, CMPBE_OP_CUBE_TRANSFORM, gles1p_f32(2), str);
        coordinates = gles1p_swizzle(builder, gles1p_f32(4), face, 0, 1, 0, 0);
        break;
    }
    }
    if (coordinates == nullptr)
        return nullptr;
    lir_node *texel;
    // Returning here also keeps kind 6 out of the colour conversion below, whose test then admits
    // only kinds 3 to 5.
    if (kind == 6) {
        texel = lir_build_texture_sample(c, block, gles1p_f16(4), 1, 0, 0, 0, 0, sampler, sampler, coordinates, zero_a,
                                         zero_b, offset);
        if (texel != nullptr)
            lir_gen_tex_set_sampler_kind(texel, 7);
        return texel;
    }
    texel = lir_build_texture_sample(c, block, gles1p_f16(4), 1, 0, 2, uint16_t(project), 0, sampler, sampler,
                                     coordinates, zero_a, zero_b, offset);
    if (texel == nullptr)
        return nullptr;
    lir_gen_tex_set_sampler_kind(texel, 5);
    if (kind >= 3 && gles1_fragment_key_color_space_conversion(key, stage) != 0)
        return gles1p_color_space(builder, stage, texel);
    return texel;
}
