// The viewport transform and the colour-space conversion, expanded into
// arithmetic. Every builder here passes a NULL operand on as NULL, so a
// chain stops at the first node the pool could not make.

#include "compiler/lir/passes/vexa_lir_gen_transform.h"

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"

namespace {

// The smallest divisor magnitude, as a fraction of |x| + |y| + |z| too.
const double lir_gen_vp_min_divisor = 1.78e-15;
// Beyond this |Y| the rasteriser needs w' off exactly 1.0 (issue 15).
const double lir_gen_vp_far_y = 8192.0;
// The float just above 1.0 (binary32 0x3F800001).
const double lir_gen_vp_above_one = 1.000000119;
// Lines on integral coordinates are nudged by 1/256 (issue 16).
const double lir_gen_vp_line_nudge = -0.00390625;
const uint32_t lir_gen_vp_issue_far_y = 15;
const uint32_t lir_gen_vp_issue_lines = 16;
const uint32_t lir_gen_vp_nearest_even = 3;

struct lir_gen_vp {
    lir_context *context;
    lir_block *block;
    uint32_t size;
};

lir_type lir_gen_vp_float(const lir_gen_vp &b, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, b.size, lanes);
}

lir_type lir_gen_vp_bool(const lir_gen_vp &b)
{
    return lir_type_make(LIR_TYPE_KIND_BOOL, b.size, 1);
}

lir_node *lir_gen_vp_const(const lir_gen_vp &b, double value)
{
    return lir_build_float_const(b.context, b.block, 1, b.size, value);
}

// Lane i of the value as a one-lane float.
lir_node *lir_gen_vp_lane(const lir_gen_vp &b, lir_node *value, uint32_t i)
{
    if (value == nullptr)
        return nullptr;
    lir_swizzle sel;
    lir_swizzle_single_lane(&sel, i);
    return lir_node_new_swizzle(b.context, b.block, lir_gen_vp_float(b, 1), lir_swizzle_low(&sel),
                                lir_swizzle_high(&sel), value);
}

lir_node *lir_gen_vp_unary(const lir_gen_vp &b, uint32_t opcode, lir_node *a)
{
    return a != nullptr ? lir_node_new_unary(b.context, b.block, opcode, a->type, a) : nullptr;
}

lir_node *lir_gen_vp_binary(const lir_gen_vp &b, uint32_t opcode, lir_node *x, lir_node *y)
{
    return x != nullptr && y != nullptr ? lir_node_new_binary(b.context, b.block, opcode, x->type, x, y) : nullptr;
}

lir_node *lir_gen_vp_fma(const lir_gen_vp &b, lir_node *x, lir_node *y, lir_node *z)
{
    return x != nullptr && y != nullptr && z != nullptr
               ? lir_node_new_ternary(b.context, b.block, CMPBE_OP_FMA, x->type, x, y, z)
               : nullptr;
}

lir_node *lir_gen_vp_compare(const lir_gen_vp &b, uint32_t code, lir_node *x, lir_node *y)
{
    return x != nullptr && y != nullptr
               ? lir_node_new_binary_imm2(b.context, b.block, CMPBE_OP_FCMP, lir_gen_vp_bool(b), code, x, y)
               : nullptr;
}

// when ? yes : no, bit by bit.
lir_node *lir_gen_vp_select(const lir_gen_vp &b, lir_node *yes, lir_node *no, lir_node *when)
{
    return yes != nullptr && no != nullptr && when != nullptr
               ? lir_node_new_ternary(b.context, b.block, CMPBE_OP_SELECT, yes->type, yes, no, when)
               : nullptr;
}

// Every lane of the type lane 0 of the one-lane value.
lir_node *lir_gen_vp_broadcast(const lir_gen_vp &b, lir_node *value, lir_type type)
{
    return value != nullptr ? lir_build_broadcast_lane(b.context, value, type, 0) : nullptr;
}

// Lane i of the result from operand i, for four operands of the type.
lir_node *lir_gen_vp_combine4(const lir_gen_vp &b, lir_type type, lir_node *const parts[4])
{
    for (uint32_t i = 0; i < 4; i++)
        if (parts[i] == nullptr)
            return nullptr;
    lir_swizzle sel;
    lir_swizzle_identity(&sel, 4);
    return lir_build_combine(b.context, b.block, type, lir_swizzle_low(&sel), lir_swizzle_high(&sel), 4, parts);
}

// Row R0 (offset 0) or R1 (16), four binary32 values, in the position's
// lane format: a narrower position would otherwise read the words as
// halves.
lir_node *lir_gen_vp_row(const lir_gen_vp &b, uint32_t offset)
{
    lir_node *at = lir_build_int_const(b.context, b.block, offset, 1, LIR_SIZE_CLASS_32);
    const lir_type row_type = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
    lir_node *row = at != nullptr ? lir_gen_builtin_uniform_load(b.context, b.block, LIR_GEN_UNIFORM_VIEWPORT_TRANSFORM,
                                                                 at, row_type)
                                  : nullptr;
    if (row == nullptr || b.size == LIR_SIZE_CLASS_32)
        return row;
    if (b.size < LIR_SIZE_CLASS_32)
        return lir_node_new_unary_imm(b.context, b.block, CMPBE_OP_FTRUNC, lir_gen_vp_float(b, 4),
                                      lir_gen_vp_nearest_even, row);
    return lir_node_new_unary(b.context, b.block, CMPBE_OP_FEXT, lir_gen_vp_float(b, 4), row);
}

bool lir_gen_vp_has_issue(const lir_context *context, uint32_t issue)
{
    const lir_target *target = context->target;
    return target != nullptr && target->options != nullptr &&
           hwfeat_gpu_has_issue(target->options->gpu.gpu_id, issue) != 0;
}

// How many phis deep a colour's texture index is looked for.
const uint32_t lir_gen_cs_phi_depth = 8;

lir_node *lir_gen_cs_texture_index(lir_context *context, lir_node *colour, uint32_t depth);

// The first incoming-value edge from this one on.
lir_use *lir_gen_cs_next_incoming(lir_use *u)
{
    while (u != nullptr && u->incoming == 0)
        u = lir_use_next_in(u);
    return u;
}

// The index over one incoming edge of a colour phi: the phi of indices
// itself for the phi's own loop-carried value; NULL for a path whose colour
// was sampled from no texture, undefined or a constant (the undefined
// values are constants by now), which any matrix suits, and on failure,
// *failed telling them apart.
lir_node *lir_gen_cs_incoming_index(lir_context *context, lir_node *phi, lir_node *value, lir_node *index_phi,
                                    uint32_t depth, bool *failed)
{
    if (value == phi)
        return index_phi;
    if (value->opcode == CMPBE_OP_UNDEF || value->opcode == CMPBE_OP_CONSTANT)
        return nullptr;
    lir_node *index = lir_gen_cs_texture_index(context, value, depth);
    *failed = index == nullptr;
    return index;
}

// The texture index a colour was sampled with: a sampled colour's operand
// 0. A colour met at a phi was sampled on each path, so its index is the
// one the paths share or else a phi of theirs over the same edges. NULL
// when no path names a texture, the paths' indices differ in type, phis
// nest too deep or memory runs out.
lir_node *lir_gen_cs_texture_index(lir_context *context, lir_node *colour, uint32_t depth)
{
    if (lir_node_num_operands(colour) != 0)
        return lir_node_get_operand(colour, 0);
    if (colour->opcode != CMPBE_OP_PHI || depth == 0)
        return nullptr;
    lir_node *shared = nullptr;
    bool differ = false, failed = false;
    uint32_t count = 0;
    for (lir_use *u = lir_gen_cs_next_incoming(lir_node_first_operand_edge(colour)); u != nullptr;
         u = lir_gen_cs_next_incoming(lir_use_next_in(u)), count++) {
        lir_node *index = lir_gen_cs_incoming_index(context, colour, lir_use_source(u), nullptr, depth - 1, &failed);
        if (failed)
            return nullptr;
        // An index from one path reaches the join only along that path:
        // a path without a texture gets one of its own.
        if (index == nullptr) {
            differ = differ || lir_use_source(u) != colour;
            continue;
        }
        if (shared != nullptr && index != shared)
            differ = true;
        if (shared == nullptr)
            shared = index;
        if (index->type != shared->type)
            return nullptr;
    }
    if (!differ || shared == nullptr)
        return shared;
    // The paths read different textures or one has no colour: each takes
    // its own index along.
    lir_node **indices = static_cast<lir_node **>(cmpbep_pool_alloc(context->pool, count * sizeof(lir_node *)));
    lir_node *index_phi = indices != nullptr ? lir_node_new_phi(context, colour->block, shared->type) : nullptr;
    if (index_phi == nullptr)
        return nullptr;
    uint32_t i = 0;
    for (lir_use *u = lir_gen_cs_next_incoming(lir_node_first_operand_edge(colour)); u != nullptr;
         u = lir_gen_cs_next_incoming(lir_use_next_in(u)), i++) {
        indices[i] = lir_gen_cs_incoming_index(context, colour, lir_use_source(u), index_phi, depth - 1, &failed);
        if (failed)
            return nullptr;
        if (indices[i] == nullptr)
            indices[i] = lir_build_int_const_of_type(context, lir_cfg_edge_source(u->cfg_edge), shared->type, 0);
        if (indices[i] == nullptr)
            return nullptr;
    }
    i = 0;
    for (lir_use *u = lir_gen_cs_next_incoming(lir_node_first_operand_edge(colour)); u != nullptr;
         u = lir_gen_cs_next_incoming(lir_use_next_in(u)), i++)
        if (lir_phi_add_operand_on_edge(colour->block->function, indices[i], index_phi, u->cfg_edge) == nullptr)
            return nullptr;
    return index_phi;
}

} // namespace

lir_node *lir_gen_viewport_transform(lir_context *context, lir_node *position)
{
    const lir_gen_vp b = {context, position->block, lir_type_get_element_size(position->type)};
    lir_node *r0 = lir_gen_vp_row(b, 0);
    lir_node *r1 = r0 != nullptr ? lir_gen_vp_row(b, 16) : nullptr;
    lir_node *x = lir_gen_vp_lane(b, position, 0);
    lir_node *y = lir_gen_vp_lane(b, position, 1);
    lir_node *z = lir_gen_vp_lane(b, position, 2);
    lir_node *w = lir_gen_vp_lane(b, position, 3);

    // The divisor magnitude: max(|w|, c, c (|x| + |y| + |z|)), the sum
    // folded into fused steps.
    lir_node *c = lir_gen_vp_const(b, lir_gen_vp_min_divisor);
    lir_node *ax = lir_gen_vp_unary(b, CMPBE_OP_FABS, x);
    lir_node *ay = lir_gen_vp_unary(b, CMPBE_OP_FABS, y);
    lir_node *az = lir_gen_vp_unary(b, CMPBE_OP_FABS, z);
    lir_node *aw = lir_gen_vp_unary(b, CMPBE_OP_FABS, w);
    lir_node *e = lir_gen_vp_fma(b, ax, c, lir_gen_vp_fma(b, ay, c, lir_gen_vp_binary(b, CMPBE_OP_FMUL, az, c)));
    lir_node *d = lir_gen_vp_binary(b, CMPBE_OP_FMAX_NAN, lir_gen_vp_binary(b, CMPBE_OP_FMAX_NAN, aw, c), e);

    // 1/|w| with the sign of w.
    lir_node *r = lir_gen_vp_unary(b, CMPBE_OP_RCP, d);
    lir_node *zero = lir_gen_vp_const(b, 0.0);
    lir_node *rw =
        lir_gen_vp_select(b, lir_gen_vp_unary(b, CMPBE_OP_FNEG, r), r, lir_gen_vp_compare(b, LIR_CMP_FLT, w, zero));

    // Scale with the rotation's cross terms, divide, offset.
    lir_node *xr = lir_gen_vp_fma(b, x, lir_gen_vp_lane(b, r0, 0),
                                  lir_gen_vp_binary(b, CMPBE_OP_FMUL, y, lir_gen_vp_lane(b, r0, 3)));
    lir_node *yr = lir_gen_vp_fma(b, y, lir_gen_vp_lane(b, r0, 1),
                                  lir_gen_vp_binary(b, CMPBE_OP_FMUL, x, lir_gen_vp_lane(b, r1, 3)));
    lir_node *sx = lir_gen_vp_fma(b, xr, rw, lir_gen_vp_lane(b, r1, 0));
    lir_node *sy = lir_gen_vp_fma(b, yr, rw, lir_gen_vp_lane(b, r1, 1));

    // Depth: clamped to [-1, 1] unless |z| > |w|.
    lir_node *q = lir_gen_vp_binary(b, CMPBE_OP_FMUL, z, rw);
    q = lir_gen_vp_select(b, q, lir_gen_vp_unary(b, CMPBE_OP_FSAT_SIGNED, q),
                          lir_gen_vp_compare(b, LIR_CMP_FGT, az, aw));
    lir_node *sz = lir_gen_vp_binary(
        b, CMPBE_OP_FADD, lir_gen_vp_binary(b, CMPBE_OP_FMUL, q, lir_gen_vp_lane(b, r0, 2)), lir_gen_vp_lane(b, r1, 2));

    if (lir_gen_vp_has_issue(context, lir_gen_vp_issue_far_y)) {
        lir_node *far = lir_gen_vp_compare(b, LIR_CMP_FGT, lir_gen_vp_unary(b, CMPBE_OP_FABS, sy),
                                           lir_gen_vp_const(b, lir_gen_vp_far_y));
        lir_node *one = lir_gen_vp_compare(b, LIR_CMP_FEQ, rw, lir_gen_vp_const(b, 1.0));
        rw = lir_gen_vp_select(b, lir_gen_vp_const(b, lir_gen_vp_above_one), rw,
                               lir_gen_vp_binary(b, CMPBE_OP_AND, far, one));
    }
    if (lir_gen_vp_has_issue(context, lir_gen_vp_issue_lines) && context->module != nullptr &&
        lir_metadata_get_flag(context->module->metadata, "gfx.primitive_type.lines")) {
        lir_node *integral_x = lir_gen_vp_compare(b, LIR_CMP_FEQ, lir_gen_vp_unary(b, CMPBE_OP_FRACT, sx), zero);
        lir_node *integral_y = lir_gen_vp_compare(b, LIR_CMP_FEQ, lir_gen_vp_unary(b, CMPBE_OP_FRACT, sy), zero);
        lir_node *integral = lir_gen_vp_binary(b, CMPBE_OP_OR, integral_x, integral_y);
        lir_node *nudge = lir_gen_vp_const(b, lir_gen_vp_line_nudge);
        sx = lir_gen_vp_select(b, lir_gen_vp_binary(b, CMPBE_OP_FADD, sx, nudge), sx, integral);
        sy = lir_gen_vp_select(b, lir_gen_vp_binary(b, CMPBE_OP_FADD, sy, nudge), sy, integral);
    }

    const lir_type type = lir_gen_vp_float(b, 4);
    lir_node *parts[4] = {lir_gen_vp_broadcast(b, sx, type), lir_gen_vp_broadcast(b, sy, type),
                          lir_gen_vp_broadcast(b, sz, type), lir_gen_vp_broadcast(b, rw, type)};
    return r1 != nullptr ? lir_gen_vp_combine4(b, type, parts) : nullptr;
}

lir_node *lir_gen_color_space_convert(lir_context *context, lir_block *block, lir_node *colour)
{
    const lir_gen_vp b = {context, block, lir_type_get_element_size(colour->type)};
    // Without its texture index there is no matrix to apply: fail rather
    // than pass the colour on unconverted.
    lir_node *index = lir_gen_cs_texture_index(context, colour, lir_gen_cs_phi_depth);
    if (index == nullptr)
        return nullptr;
    const lir_type short_int = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1);
    const lir_type word = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
    lir_node *texture = lir_node_new_unary(context, block, CMPBE_OP_BITCAST, short_int, index);
    lir_node *three = lir_build_int_const(context, block, 3, 1, LIR_SIZE_CLASS_16);
    lir_node *row_bytes = lir_build_int_const(context, block, 8, 1, LIR_SIZE_CLASS_16);
    lir_node *base = lir_gen_vp_binary(b, CMPBE_OP_MUL, texture, three);

    // (c.x, c.y, c.z, 1.0): the offset column applies as a fourth input.
    const lir_type type = lir_gen_vp_float(b, 4);
    lir_node *one = lir_build_float_const(context, block, 4, b.size, 1.0);
    if (base == nullptr || row_bytes == nullptr || one == nullptr)
        return nullptr;
    lir_swizzle sel;
    lir_swizzle_identity(&sel, 4);
    sel.sel[0] = sel.sel[1] = sel.sel[2] = 0;
    sel.sel[3] = 1;
    lir_node *with_one[2] = {colour, one};
    lir_node *v = lir_build_combine(context, block, type, lir_swizzle_low(&sel), lir_swizzle_high(&sel), 2, with_one);
    lir_node *vx = lir_gen_vp_lane(b, v, 0);
    lir_node *vy = lir_gen_vp_lane(b, v, 1);
    lir_node *vz = lir_gen_vp_lane(b, v, 2);

    lir_node *parts[4] = {nullptr, nullptr, nullptr, colour};
    const lir_type coefficients = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4);
    for (uint32_t k = 0; k < 3; k++) {
        lir_node *row = lir_gen_vp_binary(b, CMPBE_OP_ADD, base, lir_build_int_const(context, block, k, 1, 1));
        lir_node *bytes = lir_gen_vp_binary(b, CMPBE_OP_MUL, row, row_bytes);
        lir_node *offset = bytes != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_ZEXT, word, bytes) : nullptr;
        lir_node *m =
            offset != nullptr
                ? lir_gen_builtin_uniform_load(context, block, LIR_GEN_UNIFORM_COLOR_SPACE_COEFF, offset, coefficients)
                : nullptr;
        if (m != nullptr && b.size > LIR_SIZE_CLASS_16)
            m = lir_node_new_unary(context, block, CMPBE_OP_FEXT, type, m);
        lir_node *sum = lir_gen_vp_fma(b, lir_gen_vp_lane(b, m, 2), vz, lir_gen_vp_lane(b, m, 3));
        sum = lir_gen_vp_fma(b, lir_gen_vp_lane(b, m, 1), vy, sum);
        sum = lir_gen_vp_fma(b, lir_gen_vp_lane(b, m, 0), vx, sum);
        parts[k] = lir_gen_vp_broadcast(b, sum, type);
    }
    return lir_gen_vp_combine4(b, type, parts);
}
