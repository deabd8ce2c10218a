/*
 * Builds the compiler nodes that turn the texture-environment colour into the final pixel, and
 * those that drop pixels early. gles1_fs_build_body is the entry: it points the builder's current
 * block at 2, then 3, then 1, and the helpers emit into whichever block is current. The colour
 * made in block 2 passes through the alpha test and the optional point smoothing to the output in
 * block 3. Helpers report failure as a null node, which travels up the chain, so a whole
 * expression needs one check at its end.
 */
#include <math.h>
#include <stdint.h>

#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/gen/vexa_lir_gen_fragment.h"
#include "compiler/lir/vexa_lir.h"
#include "gfx/blit/gles1/vexa_gles1_fs.h"

// The body around the texture-environment colour: fog in block 2, the
// alpha test, smoothed-point coverage and the colour output in block 3, and
// the clip-plane and circular-point discards in block 1, which runs before
// any texturing.

namespace {

// Float comparison conditions.
constexpr uint32_t kEqual = 10, kNotEqual = 11, kGreaterEqual = 12, kGreater = 13, kLessEqual = 14, kLess = 15;

lir_type gles1p_float(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes);
}

const lir_type kBool = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_16, 1);

// Thin wrapper over the node constructors for one builder. It reads b->current on each call, so
// the same object keeps working after the block is switched.
struct gles1p_emit {
    gles1_fs_builder *b;

    lir_context *c() const { return b->context; }
    lir_node *f16(uint32_t lanes, double v) const
    {
        return lir_build_float_const(c(), b->current, lanes, LIR_SIZE_CLASS_16, v);
    }
    // The result takes the type of x, so both operands must already have the same width and lane
    // count, and splats have to come first.
    lir_node *bin(uint32_t op, lir_node *x, lir_node *y) const
    {
        return x != nullptr && y != nullptr ? lir_node_new_binary(c(), b->current, op, x->type, x, y) : nullptr;
    }
    lir_node *un(uint32_t op, lir_type type, lir_node *x) const
    {
        return x != nullptr ? lir_node_new_unary(c(), b->current, op, type, x) : nullptr;
    }
    lir_node *cmp(uint32_t condition, lir_node *x, lir_node *y) const
    {
        return x != nullptr && y != nullptr
                   ? lir_node_new_binary_imm(c(), b->current, CMPBE_OP_FCMP, kBool, condition, x, y)
                   : nullptr;
    }
    // The first operand where the condition holds, else the second.
    lir_node *select(lir_node *yes, lir_node *no, lir_node *condition) const
    {
        return yes != nullptr && no != nullptr && condition != nullptr
                   ? lir_node_new_ternary(c(), b->current, CMPBE_OP_SELECT, yes->type, yes, no, condition)
                   : nullptr;
    }
    // Converts to 16-bit floats and keeps the lane count, so the result can meet the 16-bit
    // constants and uniforms.
    lir_node *narrow(lir_node *x) const
    {
        if (x == nullptr)
            return nullptr;
        return lir_node_new_unary_imm(c(), b->current, CMPBE_OP_FTRUNC,
                                      gles1p_float(LIR_SIZE_CLASS_16, lir_type_get_vector_width(x->type)), 3, x);
    }
    lir_node *lane(lir_node *x, uint32_t i) const
    {
        if (x == nullptr)
            return nullptr;
        lir_swizzle row;
        lir_swizzle_single_lane(&row, i);
        return lir_node_new_swizzle(c(), b->current, gles1p_float(lir_type_get_element_size(x->type), 1),
                                    lir_swizzle_low(&row), lir_swizzle_high(&row), x);
    }
    // Lanes 0-2 of x and lane 3 from a one-lane value.
    lir_node *with_lane3(lir_node *x, lir_node *a) const
    {
        lir_node *wide = a != nullptr ? lir_build_splat(c(), a, 4) : nullptr;
        if (x == nullptr || wide == nullptr)
            return nullptr;
        lir_swizzle row;
        lir_swizzle_identity(&row, 4);
        // sel picks the part for each lane while the lane numbers stay the identity: lanes 0 to 2
        // come from x and lane 3 from the splat. The splat is needed because lane 3 is read from a
        // value that had one lane.
        row.sel[0] = row.sel[1] = row.sel[2] = 0;
        row.sel[3] = 1;
        lir_node *parts[2] = {x, wide};
        return lir_build_combine(c(), b->current, x->type, lir_swizzle_low(&row), lir_swizzle_high(&row), 2, parts);
    }
    lir_node *discard(lir_node *condition) const
    {
        return condition != nullptr ? lir_gen_discard(c(), b->current, condition) : nullptr;
    }
};

// q = 2 × gl_PointCoord − 1 in 16 bits, and its squared length.
lir_node *gles1p_point_radius2(const gles1p_emit &e)
{
    lir_node *pc = e.narrow(gles1_fs_read_symbol(e.b, GLES1_FS_POINT_COORD));
    // Maps the coordinate from 0..1 to -1..1 around the centre. The centre (0.5, 0.5) gives a
    // squared length of 0, the middle of an edge (1, 0.5) gives 1 and a corner (1, 1) gives 2.
    lir_node *q = e.bin(CMPBE_OP_FSUB, e.bin(CMPBE_OP_FMUL, pc, e.f16(2, 2.0)), e.f16(2, 1.0));
    return q != nullptr
               ? lir_node_new_binary(e.c(), e.b->current, CMPBE_OP_DOT, gles1p_float(LIR_SIZE_CLASS_16, 1), q, q)
               : nullptr;
}

// Reads the option of the compile itself, not the key, so the body follows the same setting that
// placed the symbols.
bool gles1p_hal(const gles1_fs_builder *b)
{
    return b->context->target->options->gfx_hal != 0;
}

// Block 2: the texture-environment colour with fog, as 32-bit floats.
lir_node *gles1p_fogged_color(const gles1p_emit &e)
{
    gles1_fs_builder *b = e.b;
    // Stage 8 lies past the last stage, 7, so a final colour of source 28 resolves to the result
    // of stage 7.
    lir_node *color = gles1_fs_get_source(b, gles1_fragment_key_final_color(&b->key), 4, 8);
    const uint32_t mode = gles1_fragment_key_fog_mode(&b->key);
    if (color != nullptr && mode != 0) {
        lir_node *d = gles1_fs_read_symbol(b, GLES1_FS_FOG_DIST);
        lir_node *f;
        // Mode 1 is linear: f is the distance plus a uniform term, with no scale applied here.
        if (mode == 1)
            f = e.bin(CMPBE_OP_FADD, d, gles1_fs_read_symbol(b, GLES1_FS_FOG_ADD));
        else {
            // Mode 2 gives f = 2^-d and the remaining modes 2^-(d × d). For d = 2 that is 0.25 and
            // 0.0625.
            lir_node *x = mode == 2 ? d : e.bin(CMPBE_OP_FMUL, d, d);
            lir_node *negated = x != nullptr ? e.un(CMPBE_OP_FNEG, x->type, x) : nullptr;
            f = negated != nullptr ? e.un(CMPBE_OP_EXP2, negated->type, negated) : nullptr;
        }
        // The factor must stay in 0..1, or the mix below would run past the fog colour or the
        // fragment colour.
        f = f != nullptr ? e.un(CMPBE_OP_FSAT, f->type, f) : nullptr;
        lir_node *rgb = gles1_fs_apply_operand(b, 0, color);
        lir_node *alpha = gles1_fs_apply_operand(b, 2, color);
        lir_node *fog = gles1_fs_read_symbol(b, GLES1_FS_FOG_COLOR);
        lir_node *minus_fog = fog != nullptr ? e.un(CMPBE_OP_FNEG, fog->type, fog) : nullptr;
        lir_node *f3 = f != nullptr ? lir_build_splat(e.c(), f, 3) : nullptr;
        // fog + f × (rgb - fog): f = 1 keeps the colour and f = 0 leaves pure fog. With rgb 0.8,
        // fog 0.4 and f 0.25 the result is 0.5. Alpha takes no part and is merged back unchanged.
        lir_node *mixed = e.bin(CMPBE_OP_FADD, fog, e.bin(CMPBE_OP_FMUL, f3, e.bin(CMPBE_OP_FADD, rgb, minus_fog)));
        color = gles1_fs_merge_rgb_alpha(b, mixed, alpha);
    }
    // The colour may still have one lane when fog is off, and block 3 reads lane 3, so it is
    // widened to four here.
    if (color == nullptr || (color = lir_build_splat(e.c(), color, 4)) == nullptr)
        return nullptr;
    return e.un(CMPBE_OP_FEXT, gles1p_float(LIR_SIZE_CLASS_32, 4), color);
}

bool gles1p_alpha_test(const gles1p_emit &e, lir_node *color)
{
    // Indexed by the key's alpha function. Entry 0 is a filler, since function 0 uses a constant
    // instead of a comparison, and 7 has returned before the table is read.
    static const uint32_t conditions[7] = {0, kLess, kEqual, kLessEqual, kGreater, kNotEqual, kGreaterEqual};
    const uint32_t function = gles1_fragment_key_alpha_function(&e.b->key);
    if (function == 7)
        return true;
    // The colour is 32-bit by now but the reference is a 16-bit uniform, so alpha is narrowed
    // before the two are compared.
    lir_node *alpha = e.lane(e.narrow(color), 3);
    alpha = alpha != nullptr ? e.un(CMPBE_OP_FSAT, alpha->type, alpha) : nullptr;
    // Function 0 never passes: the constant false is inverted below into a discard that holds for
    // every pixel.
    lir_node *pass = function == 0
                         ? lir_build_bool_const(e.c(), e.b->current, 0, 1, LIR_SIZE_CLASS_16)
                         : e.cmp(conditions[function], alpha, gles1_fs_read_symbol(e.b, GLES1_FS_ALPHA_REFERENCE));
    // Unlike the discards of block 1, one that cannot be made here fails the whole generation.
    return e.discard(e.un(CMPBE_OP_NOT, kBool, pass)) != nullptr;
}

// Alpha scaled down from 1 at e = N to 0 at e = N + 1, e = r × S.
lir_node *gles1p_smooth_point(const gles1p_emit &e, lir_node *color)
{
    const double size = gles1_fragment_key_point_size(&e.b->key);
    const double whole = trunc(size);
    lir_node *r2 = gles1p_point_radius2(e);
    lir_node *r = r2 != nullptr ? e.un(CMPBE_OP_SQRT, r2->type, r2) : nullptr;
    lir_node *distance = e.bin(CMPBE_OP_FMUL, r, e.f16(1, size));
    lir_node *j = e.bin(CMPBE_OP_FSUB, distance, e.f16(1, whole));
    // Take size 4.5, so whole is 4. A distance of 3.6 gives j = -0.4 and full coverage; a distance
    // of 4.5 gives j = 0.5 and coverage 0.5.
    lir_node *k = e.select(e.f16(1, 1.0), e.bin(CMPBE_OP_FSUB, e.f16(1, 1.0), j), e.cmp(kLess, j, e.f16(1, 0.0)));
    // Past whole + 1 the ramp 1 - j turns negative, so coverage is forced to 0: at distance 5.4 it
    // would otherwise be -0.4.
    lir_node *beyond = e.cmp(kGreater, e.bin(CMPBE_OP_FSUB, distance, e.f16(1, whole + 1.0)), e.f16(1, 0.0));
    lir_node *coverage = e.select(e.f16(1, 0.0), k, beyond);
    // Coverage was computed in 16 bits and is extended to match the 32-bit colour lane it
    // multiplies.
    lir_node *alpha =
        e.bin(CMPBE_OP_FMUL, e.lane(color, 3), e.un(CMPBE_OP_FEXT, gles1p_float(LIR_SIZE_CLASS_32, 1), coverage));
    return e.with_lane3(color, alpha);
}

bool gles1p_output(const gles1p_emit &e, lir_node *color)
{
    gles1_fs_builder *b = e.b;
    // The mask is loaded in block 0, not in the current block. Block 0 runs before all the others,
    // so its value can be used in block 3.
    lir_node *mask = lir_gen_load_coverage_mask(e.c(), b->blocks[0]);
    lir_node *alpha = e.lane(color, 3);
    lir_node *coverage = mask != nullptr && alpha != nullptr
                             ? lir_node_new_binary(e.c(), b->current, CMPBE_OP_ATEST,
                                                   lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1), alpha, mask)
                             : nullptr;
    lir_node *zero = lir_build_int_const(e.c(), b->current, 0, 1, LIR_SIZE_CLASS_32);
    // The colour write takes the coverage left by the alpha-to-coverage node, so that node has to
    // exist first.
    if (coverage == nullptr || zero == nullptr ||
        lir_build_ternary(e.c(), b->current, CMPBE_OP_COLOR_WRITE, 0, color, zero, coverage) == nullptr)
        return false;
    lir_metadata *metadata = e.c()->module->metadata;
    // Bit 0 is added to whatever is already recorded, so earlier bits survive.
    const uint64_t written = lir_metadata_get_int(metadata, "gfx.written_resources");
    return lir_metadata_set_int(metadata, "gfx.written_resources", written | 1u) &&
           lir_block_make_exit(e.c(), b->blocks[3], 0, nullptr) != nullptr;
}

// Block 1: v = (d == 0 ? tie : d × tie) < 0.
lir_node *gles1p_clip_condition(const gles1p_emit &e)
{
    lir_node *tie = gles1_fs_read_symbol(e.b, GLES1_FS_CLIP_PLANE_TIE);
    lir_node *d = gles1_fs_read_symbol(e.b, GLES1_FS_CLIP_PLANE_SIGNED_DIST);
    lir_node *zero =
        d != nullptr ? lir_build_float_const(e.c(), e.b->current, 1, lir_type_get_element_size(d->type), 0.0) : nullptr;
    // The sign of tie settles points exactly on the plane: d = 0 with tie -1 is discarded and with
    // tie 1 is kept. Elsewhere tie multiplies the distance, so a negative tie also swaps the side
    // that is cut: d = 0.3 with tie -1 gives -0.3 and is discarded.
    lir_node *v = e.select(tie, e.bin(CMPBE_OP_FMUL, d, tie), e.cmp(kEqual, d, zero));
    return e.cmp(kLess, v, zero);
}

lir_node *gles1p_point_condition(const gles1p_emit &e)
{
    lir_node *r2 = gles1p_point_radius2(e);
    // Without the resource-table option no coverage ramp is built, so the point ends sharply at
    // radius 1. The squared length is enough for that test and spares a square root.
    if (!gles1p_hal(e.b))
        return e.cmp(kGreater, r2, e.f16(1, 1.0));
    const double size = gles1_fragment_key_point_size(&e.b->key);
    lir_node *r = r2 != nullptr ? e.un(CMPBE_OP_SQRT, r2->type, r2) : nullptr;
    // Discards only where the ramp of gles1p_smooth_point has reached 0; for size 4.5 that is
    // beyond distance 5. The two formulas must change together.
    return e.cmp(kGreater, e.bin(CMPBE_OP_FMUL, r, e.f16(1, size)), e.f16(1, trunc(size) + 1.0));
}

} // namespace

uint32_t gles1_fs_build_body(gles1_fs_builder *builder)
{
    const gles1p_emit e{builder};
    const gles1_fragment_key *key = &builder->key;
    // Blocks run 0, 1, 2, 3 but are filled 2, 3, 1. The colour built in block 2 can be used in
    // block 3 because block 2 always runs first.
    builder->current = builder->blocks[2];
    lir_node *color = gles1p_fogged_color(e);
    if (color == nullptr)
        return 0;
    builder->current = builder->blocks[3];
    if (!gles1p_alpha_test(e, color))
        return 0;
    // Smoothing comes after the alpha test, so the test sees the alpha from before coverage scaled
    // it.
    if (gles1p_hal(builder) && gles1_fragment_key_point_smoothing(key) != 0 &&
        (color = gles1p_smooth_point(e, color)) == nullptr)
        return 0;
    if (!gles1p_output(e, color))
        return 0;
    // A discard whose nodes cannot be made is left out; the shader stays
    // usable. Either condition discards when both are asked for.
    builder->current = builder->blocks[1];
    // The results are ignored on purpose: a null condition makes discard return null without
    // adding a discard.
    if (gles1_fragment_key_clip_plane(key) != 0)
        e.discard(gles1p_clip_condition(e));
    if (gles1_fragment_key_point_smoothing(key) != 0)
        e.discard(gles1p_point_condition(e));
    return 1;
}
