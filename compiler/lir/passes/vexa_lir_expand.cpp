// Late expansion: the compound operations of the shading language become
// basic LIR operations. Every node a rule builds goes into the block of the
// node being expanded and through lir_simplify_and_fold_node at once, so
// the rules apply recursively (a subtract built by mod is itself expanded)
// and constants fold as they appear. A NULL anywhere travels through the
// builders below and ends the rule with NULL; what was built by then has no
// uses and goes with the next sweep of unused nodes.

#include "compiler/lir/fold/vexa_lir_simplify.h"

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/passes/vexa_lir_reshape.h"

namespace {

// The floats nearest 180/pi and pi/180 in single precision, as doubles.
constexpr double kDegreesPerRadian = 57.295780181884766;
constexpr double kRadiansPerDegree = 0.01745329238474369;

// What the rules need to know about the node being expanded, read once at the start. Type, lane
// count and size class describe the result, which may differ from the operands: a distance is one
// lane wide while its points are vectors.
struct lirp_expander {
    lir_context *context;
    lir_node *node;
    lir_block *block;
    lir_type type;
    uint32_t lanes;
    uint32_t size_class;
};

// The result may be a different node from the one built, since folding can replace it, so callers
// must go on with the returned pointer. NULL in gives NULL out, which lets rules nest these calls
// without checking each step.
lir_node *lirp_simplify(lirp_expander *x, lir_node *built)
{
    return built != nullptr ? lir_simplify_and_fold_node(x->context, built) : nullptr;
}

lir_node *lirp_unary(lirp_expander *x, uint32_t opcode, lir_type type, lir_node *a)
{
    if (a == nullptr)
        return nullptr;
    return lirp_simplify(x, lir_node_new_unary(x->context, x->block, opcode, type, a));
}

// With FTRUNC, immediate 3 is rounding to nearest even, the value the viewport code names
// lir_gen_vp_nearest_even.
lir_node *lirp_unary_imm(lirp_expander *x, uint32_t opcode, lir_type type, uint32_t immediate, lir_node *a)
{
    if (a == nullptr)
        return nullptr;
    return lirp_simplify(x, lir_node_new_unary_imm(x->context, x->block, opcode, type, immediate, a));
}

// The result type is given by the caller and not checked against the operands. A rule that mixes a
// scalar with a vector has to splat the scalar first.
lir_node *lirp_binary(lirp_expander *x, uint32_t opcode, lir_type type, lir_node *a, lir_node *b)
{
    if (a == nullptr || b == nullptr)
        return nullptr;
    return lirp_simplify(x, lir_node_new_binary(x->context, x->block, opcode, type, a, b));
}

lir_node *lirp_ternary(lirp_expander *x, uint32_t opcode, lir_type type, lir_node *a, lir_node *b, lir_node *c)
{
    if (a == nullptr || b == nullptr || c == nullptr)
        return nullptr;
    return lirp_simplify(x, lir_node_new_ternary(x->context, x->block, opcode, type, a, b, c));
}

// The float less-than comparison, typed boolean of the node's size class.
lir_node *lirp_less_than(lirp_expander *x, uint32_t lanes, lir_node *a, lir_node *b)
{
    if (a == nullptr || b == nullptr)
        return nullptr;
    lir_type type = lir_type_make(LIR_TYPE_KIND_BOOL, x->size_class, lanes);
    return lirp_simplify(x, lir_node_new_binary_imm(x->context, x->block, CMPBE_OP_FCMP, type, LIR_CMP_FLT, a, b));
}

lir_node *lirp_float(lirp_expander *x, uint32_t lanes, double value)
{
    return lir_build_float_const(x->context, x->block, lanes, x->size_class, value);
}

// A value that already has the wanted width comes back as itself and needs no second
// simplification.
lir_node *lirp_splat(lirp_expander *x, lir_node *value, uint32_t lanes)
{
    if (value == nullptr)
        return nullptr;
    lir_node *splat = lir_build_splat(x->context, value, lanes);
    return splat == value ? value : lirp_simplify(x, splat);
}

// A swizzle of up to three selectors (-1 unused), the other lanes unused.
lir_node *lirp_swizzle(lirp_expander *x, lir_type type, lir_node *value, int32_t s0, int32_t s1, int32_t s2)
{
    if (value == nullptr)
        return nullptr;
    lir_swizzle sel;
    // Starting from an identity of zero lanes leaves every selector unused, so only the three set
    // below can pick a lane.
    lir_swizzle_identity(&sel, 0);
    sel.sel[0] = static_cast<int8_t>(s0);
    sel.sel[1] = static_cast<int8_t>(s1);
    sel.sel[2] = static_cast<int8_t>(s2);
    return lirp_simplify(
        x, lir_node_new_swizzle(x->context, x->block, type, lir_swizzle_low(&sel), lir_swizzle_high(&sel), value));
}

// NULL for an operand the node does not have. Since operands are counted from 0, finding the last
// one a rule needs proves the earlier positions exist too.
lir_node *lirp_operand(const lirp_expander *x, uint32_t index)
{
    return lir_node_num_operands(x->node) > index ? lir_node_get_operand(x->node, index) : nullptr;
}

// The 16-bit forms that the GPU evaluates in 32 bits: a 32-bit copy over
// widened operands, narrowed back.
lir_node *lirp_expand_in_32_bits(lirp_expander *x)
{
    // The work is done on a clone, so the original node stays intact if widening an operand fails
    // halfway.
    lir_node *copy = lir_node_clone(x->node);
    if (copy == nullptr)
        return nullptr;
    uint32_t kind = lir_type_get_kind(x->type);
    copy->type = lir_type_make(kind, LIR_SIZE_CLASS_32, x->lanes);
    uint32_t count = lir_node_num_operands(x->node);
    for (uint32_t i = 0; i < count; i++) {
        lir_node *operand = lir_node_get_operand(x->node, i);
        // Each operand keeps its own lane count and only its element size grows. A two-lane 16-bit
        // ATAN2 becomes two FEXT to two 32-bit lanes, one 32-bit ATAN2 and one FTRUNC back.
        lir_type wide = lir_type_make(kind, LIR_SIZE_CLASS_32, lir_type_get_vector_width(operand->type));
        lir_node *widened = lirp_unary(x, CMPBE_OP_FEXT, wide, operand);
        if (widened == nullptr)
            return nullptr;
        lir_node_set_operand(copy, i, widened);
    }
    // Simplifying the copy cannot bring it back here, because the rule applies only to size class
    // 16 and the copy is now 32.
    return lirp_unary_imm(x, CMPBE_OP_FTRUNC, x->type, 3, lirp_simplify(x, copy));
}

// Computes a - b * floor(a / b), so the result takes the sign of b, unlike C's fmod. For a = -1
// and b = 3 the quotient is about -0.33, its floor -1, the product -3 and the result 2.
lir_node *lirp_expand_mod(lirp_expander *x, lir_node *a, lir_node *b)
{
    lir_node *q = lirp_binary(x, CMPBE_OP_FDIV, x->type, a, b);
    lir_node *f = lirp_unary(x, CMPBE_OP_FLOOR, x->type, q);
    lir_node *m = lirp_binary(x, CMPBE_OP_FMUL, x->type, f, b);
    return lirp_binary(x, CMPBE_OP_FSUB, x->type, a, m);
}

// Left as built: mix is expanded in place and a later run simplifies it.
lir_node *lirp_expand_mix(lirp_expander *x, lir_node *a, lir_node *b, lir_node *t)
{
    lir_node *s = lir_build_splat(x->context, t, x->lanes);
    if (s == nullptr)
        return nullptr;
    lir_node *d = lir_node_new_binary(x->context, x->block, CMPBE_OP_FSUB, x->type, b, a);
    if (d == nullptr)
        return nullptr;
    lir_node *m = lir_node_new_binary(x->context, x->block, CMPBE_OP_FMUL, x->type, s, d);
    if (m == nullptr)
        return nullptr;
    return lir_node_new_binary(x->context, m->block, CMPBE_OP_FADD, m->type, m, a);
}

// The quotient is taken one size larger so that it rounds once on the way
// back; 64-bit floats have nothing larger and divide at 64 bits.
lir_node *lirp_expand_smoothstep(lirp_expander *x, lir_node *a, lir_node *b, lir_node *c)
{
    // Scalar edges may come with a vector position. They are widened before the subtractions so
    // that all operands have the same lanes.
    if (x->lanes > lir_type_get_vector_width(a->type)) {
        a = lirp_splat(x, a, x->lanes);
        b = lirp_splat(x, b, x->lanes);
        if (a == nullptr || b == nullptr)
            return nullptr;
    }
    lir_node *n = lirp_binary(x, CMPBE_OP_FSUB, x->type, c, a);
    lir_node *d = lirp_binary(x, CMPBE_OP_FSUB, a->type, b, a);
    if (n == nullptr || d == nullptr)
        return nullptr;
    lir_node *q;
    // Size classes are consecutive, so adding one gives the next larger float: 16-bit differences
    // are divided at 32 bits, 32-bit ones at 64. The truncation then returns to the class the
    // quotient started from.
    if (lir_type_get_element_size(n->type) < LIR_SIZE_CLASS_64) {
        uint32_t wide_class = lir_type_get_element_size(n->type) + 1;
        lir_node *wn = lirp_unary(x, CMPBE_OP_FEXT, lir_type_with_element_size(n->type, wide_class), n);
        lir_node *wd = lirp_unary(x, CMPBE_OP_FEXT, lir_type_with_element_size(d->type, wide_class), d);
        if (wn == nullptr || wd == nullptr)
            return nullptr;
        lir_node *wq = lirp_binary(x, CMPBE_OP_FDIV, wn->type, wn, wd);
        if (wq == nullptr)
            return nullptr;
        q = lirp_unary_imm(x, CMPBE_OP_FTRUNC, lir_type_with_element_size(wq->type, wide_class - 1), 3, wq);
    } else {
        q = lirp_binary(x, CMPBE_OP_FDIV, n->type, n, d);
    }
    // Clamping has to precede the polynomial, which only runs from 0 to 1 for k within that range.
    // A position below the first edge gives a negative quotient and ends at exactly 0.
    lir_node *k =
        lirp_ternary(x, CMPBE_OP_FCLAMP, x->type, q, lirp_float(x, x->lanes, 0.0), lirp_float(x, x->lanes, 1.0));
    lir_node *k2 = lirp_binary(x, CMPBE_OP_FMUL, x->type, k, k);
    lir_node *twice = lirp_binary(x, CMPBE_OP_FMUL, x->type, k, lirp_float(x, x->lanes, 2.0));
    lir_node *rest = lirp_binary(x, CMPBE_OP_FSUB, x->type, lirp_float(x, x->lanes, 3.0), twice);
    return lirp_binary(x, CMPBE_OP_FMUL, x->type, k2, rest);
}

// 0.0 where x < edge, 1.0 elsewhere (a NaN compares false and gives 1.0).
lir_node *lirp_expand_step(lirp_expander *x, lir_node *a, lir_node *b)
{
    // The edge a may be a scalar beside a vector b; it is spread so that the comparison works lane
    // by lane.
    if (lir_type_get_vector_width(a->type) != lir_type_get_vector_width(b->type))
        a = lirp_splat(x, a, x->lanes);
    lir_node *c = lirp_less_than(x, x->lanes, b, a);
    // NAND of a value with itself is its negation. With edge 0.5 and x = 0.25 the comparison is
    // true, the negation false and the result 0.0. The explicit NULL test is needed because
    // c->type is read before lirp_binary could check anything.
    lir_node *n = c != nullptr ? lirp_binary(x, CMPBE_OP_NAND, c->type, c, c) : nullptr;
    return lirp_unary_imm(x, CMPBE_OP_BOOL_TO_FLOAT, x->type, 3, n);
}

// a.yzx * b.zxy - a.zxy * b.yzx; the cross node itself takes the two
// products as its operands before its uses move to the subtract.
lir_node *lirp_expand_cross(lirp_expander *x, lir_node *a, lir_node *b)
{
    // For a = (1, 2, 3) and b = (4, 5, 6) the swizzles give (2, 3, 1) * (6, 4, 5) = (12, 12, 5)
    // and (3, 1, 2) * (5, 6, 4) = (15, 6, 8). The difference is (-3, 6, -3).
    lir_node *a120 = lirp_swizzle(x, x->type, a, 1, 2, 0);
    lir_node *b201 = lirp_swizzle(x, x->type, b, 2, 0, 1);
    lir_node *a201 = lirp_swizzle(x, x->type, a, 2, 0, 1);
    lir_node *b120 = lirp_swizzle(x, x->type, b, 1, 2, 0);
    lir_node *p0 = lirp_binary(x, CMPBE_OP_FMUL, x->type, a120, b201);
    if (p0 == nullptr)
        return nullptr;
    // The swizzles for the second product already exist and refer to the original operands, so
    // replacing operand 0 here does not affect it.
    lir_node_set_operand(x->node, 0, p0);
    lir_node *p1 = lirp_binary(x, CMPBE_OP_FMUL, x->type, a201, b120);
    if (p1 == nullptr)
        return nullptr;
    lir_node_set_operand(x->node, 1, p1);
    return lirp_binary(x, CMPBE_OP_FSUB, x->type, p0, p1);
}

// The 16-bit cross product in two-lane operations, which the GPU runs on
// packed pairs of halves.
lir_node *lirp_expand_cross_16(lirp_expander *x, lir_node *a, lir_node *b)
{
    uint32_t kind = lir_type_get_kind(x->type);
    lir_type h1 = lir_type_make(kind, LIR_SIZE_CLASS_16, 1);
    lir_type h2 = lir_type_make(kind, LIR_SIZE_CLASS_16, 2);
    lir_type h3 = lir_type_make(kind, LIR_SIZE_CLASS_16, 3);
    lir_node *x1 = lirp_swizzle(x, h2, a, 0, 1, -1);
    lir_node *y1 = lirp_swizzle(x, h2, b, 1, 0, -1);
    lir_node *x2 = lirp_swizzle(x, h2, a, 1, 0, -1);
    // (a.x b.y, a.y b.x), whose difference is the third component.
    lir_node *p = lirp_binary(x, CMPBE_OP_FMUL, h2, x1, y1);
    lir_node *z =
        lirp_binary(x, CMPBE_OP_FSUB, h1, lirp_swizzle(x, h1, p, 0, -1, -1), lirp_swizzle(x, h1, p, 1, -1, -1));
    lir_node *x3 = lirp_swizzle(x, h2, a, 2, 2, -1);
    lir_node *y3 = lirp_swizzle(x, h2, b, 2, 2, -1);
    // (a.y b.z - a.z b.y, a.x b.z - a.z b.x): x, and y negated.
    lir_node *m1 = lirp_binary(x, CMPBE_OP_FMUL, h2, x3, y1);
    lir_node *m2 = lirp_binary(x, CMPBE_OP_FMUL, h2, y3, x2);
    lir_node *d = lirp_binary(x, CMPBE_OP_FSUB, h2, m2, m1);
    // Each part is a three-lane vector with a single lane in use, placed at its final position: l0
    // fills lane 0, l1 lane 1 and l2 lane 2. The identity selectors of the combine depend on that
    // placement.
    lir_node *l0 = lirp_swizzle(x, h3, d, 0, -1, -1);
    lir_node *l1 = lirp_swizzle(x, h3, lirp_unary(x, CMPBE_OP_FNEG, h2, d), -1, 1, -1);
    lir_node *l2 = lirp_swizzle(x, h3, z, -1, -1, 0);
    if (l0 == nullptr || l1 == nullptr || l2 == nullptr)
        return nullptr;
    lir_node *parts[] = {l0, l1, l2};
    lir_swizzle sel;
    lir_swizzle_identity(&sel, 3);
    return lirp_simplify(
        x, lir_build_combine(x->context, x->block, x->type, lir_swizzle_low(&sel), lir_swizzle_high(&sel), 3, parts));
}

// A scalar boolean brought to the node's size class and lane count.
lir_node *lirp_adapt_condition(lirp_expander *x, lir_node *condition)
{
    if (condition == nullptr)
        return nullptr;
    // SELECT chooses bit by bit, so a one-lane condition has to be spread to a boolean as wide as
    // the value it selects.
    return lir_convert_to_type(x->context, x->block, condition, lir_type_with_kind(x->type, LIR_TYPE_KIND_BOOL));
}

// Returns a where dot(c, b) is below zero and -a otherwise. A dot product of exactly 0, or a NaN,
// fails the comparison and so gives -a.
lir_node *lirp_expand_faceforward(lirp_expander *x, lir_node *a, lir_node *b, lir_node *c)
{
    lir_node *t = lirp_binary(x, CMPBE_OP_DOT, lir_type_with_vector_width(x->type, 1), c, b);
    lir_node *k = lirp_adapt_condition(x, lirp_less_than(x, 1, t, lirp_float(x, 1, 0.0)));
    lir_node *m = lirp_unary(x, CMPBE_OP_FNEG, x->type, a);
    // SELECT takes the value for true, then the value for false, then the condition. Swapping the
    // first two would flip the result.
    return lirp_ternary(x, CMPBE_OP_SELECT, x->type, a, m, k);
}

// Computes a - 2 * dot(b, a) * b, where b is the normal and is used at the length it has. For a =
// (1, -1) and b = (0, 1) the dot product is -1, the doubled term (0, -2) and the result (1, 1).
lir_node *lirp_expand_reflect(lirp_expander *x, lir_node *a, lir_node *b)
{
    lir_node *t = lirp_binary(x, CMPBE_OP_DOT, lir_type_with_vector_width(x->type, 1), b, a);
    lir_node *s = lirp_splat(x, t, x->lanes);
    lir_node *sb = lirp_binary(x, CMPBE_OP_FMUL, x->type, s, b);
    lir_node *twice = lirp_binary(x, CMPBE_OP_FMUL, x->type, sb, lirp_float(x, x->lanes, 2.0));
    return lirp_binary(x, CMPBE_OP_FSUB, x->type, a, twice);
}

// k = 1 - eta^2 (1 - dot(N, I)^2); zero where k < 0, else
// eta I - (eta dot(N, I) + sqrt(k)) N.
lir_node *lirp_expand_refract(lirp_expander *x, lir_node *a, lir_node *b, lir_node *c)
{
    lir_type st = c->type;
    lir_node *t = lirp_binary(x, CMPBE_OP_DOT, st, b, a);
    lir_node *t2 = lirp_binary(x, CMPBE_OP_FMUL, st, t, t);
    lir_node *e2 = lirp_binary(x, CMPBE_OP_FMUL, st, c, c);
    lir_node *zero = lirp_float(x, 1, 0.0);
    lir_node *zero_vector = lirp_float(x, x->lanes, 0.0);
    lir_node *one = lirp_float(x, 1, 1.0);
    lir_node *inner = lirp_binary(x, CMPBE_OP_FMUL, st, lirp_binary(x, CMPBE_OP_FSUB, st, one, t2), e2);
    lir_node *k = lirp_binary(x, CMPBE_OP_FSUB, st, one, inner);
    lir_node *g = lirp_adapt_condition(x, lirp_less_than(x, 1, k, zero));
    // The square root is also built for the case k < 0, where it has no real value. The final
    // select discards that result and takes the zero vector instead.
    lir_node *w =
        lirp_binary(x, CMPBE_OP_FADD, st, lirp_unary(x, CMPBE_OP_SQRT, st, k), lirp_binary(x, CMPBE_OP_FMUL, st, t, c));
    lir_node *ia = lirp_binary(x, CMPBE_OP_FMUL, x->type, a, lirp_splat(x, c, x->lanes));
    lir_node *nw = lirp_binary(x, CMPBE_OP_FMUL, x->type, b, lirp_splat(x, w, x->lanes));
    lir_node *r = lirp_binary(x, CMPBE_OP_FSUB, x->type, ia, nw);
    return lirp_ternary(x, CMPBE_OP_SELECT, x->type, zero_vector, r, g);
}

} // namespace

// Returns the node that stands for the expansion, the same node when no rule applies or operands
// are missing, and NULL when a rule fails. Moving the uses to the result is left to the caller.
// Recursion ends because subtract and divide turn into FADD, FNEG, FMUL and RCP, none of which has
// a rule here.
lir_node *lir_expand_node(lir_context *context, lir_node *node)
{
    lirp_expander x{context,
                    node,
                    node->block,
                    node->type,
                    lir_type_get_vector_width(node->type),
                    lir_type_get_element_size(node->type)};
    // Operands the node lacks are NULL. Each case tests the last one it needs before using any of
    // them, and hands the node back unchanged if it is absent.
    lir_node *a = lirp_operand(&x, 0), *b = lirp_operand(&x, 1), *c = lirp_operand(&x, 2);
    switch (node->opcode) {
    case CMPBE_OP_FDIV:
        if (b == nullptr)
            return node;
        return lirp_binary(&x, CMPBE_OP_FMUL, x.type, a, lirp_unary(&x, CMPBE_OP_RCP, b->type, b));
    case CMPBE_OP_FSUB:
        if (b == nullptr)
            return node;
        return lirp_binary(&x, CMPBE_OP_FADD, x.type, a, lirp_unary(&x, CMPBE_OP_FNEG, b->type, b));
    case CMPBE_OP_NEG:
        if (a == nullptr)
            return node;
        // Integer negation becomes 0 - a with the integer SUB, which is not the FSUB rewritten
        // above, so the two rules cannot feed each other.
        return lirp_binary(&x, CMPBE_OP_SUB, x.type, lir_build_int_const(context, x.block, 0, x.lanes, x.size_class),
                           a);
    case CMPBE_OP_ACOS:
    case CMPBE_OP_ASIN:
    case CMPBE_OP_ATAN:
    case CMPBE_OP_ATAN2:
        // Only the 16-bit forms are rewritten; the other sizes keep the operation as it is.
        if (x.size_class != LIR_SIZE_CLASS_16)
            return node;
        return lirp_expand_in_32_bits(&x);
    case CMPBE_OP_DEGREES:
        if (a == nullptr)
            return node;
        return lirp_binary(&x, CMPBE_OP_FMUL, x.type, a, lirp_float(&x, x.lanes, kDegreesPerRadian));
    case CMPBE_OP_RADIANS:
        if (a == nullptr)
            return node;
        return lirp_binary(&x, CMPBE_OP_FMUL, x.type, a, lirp_float(&x, x.lanes, kRadiansPerDegree));
    case CMPBE_OP_FMOD:
        return b == nullptr ? node : lirp_expand_mod(&x, a, b);
    case CMPBE_OP_MIX:
        return c == nullptr ? node : lirp_expand_mix(&x, a, b, c);
    case CMPBE_OP_SMOOTHSTEP:
        return c == nullptr ? node : lirp_expand_smoothstep(&x, a, b, c);
    case CMPBE_OP_STEP:
        return b == nullptr ? node : lirp_expand_step(&x, a, b);
    case CMPBE_OP_CROSS:
        if (b == nullptr)
            return node;
        return x.size_class == LIR_SIZE_CLASS_16 ? lirp_expand_cross_16(&x, a, b) : lirp_expand_cross(&x, a, b);
    case CMPBE_OP_DISTANCE:
        if (b == nullptr)
            return node;
        // The subtract uses the type of a, since x.type is the type of the resulting distance and
        // not of the points.
        return lirp_unary(&x, CMPBE_OP_LENGTH, x.type, lirp_binary(&x, CMPBE_OP_FSUB, a->type, a, b));
    case CMPBE_OP_FACEFORWARD:
        return c == nullptr ? node : lirp_expand_faceforward(&x, a, b, c);
    case CMPBE_OP_REFLECT:
        return b == nullptr ? node : lirp_expand_reflect(&x, a, b);
    case CMPBE_OP_REFRACT:
        return c == nullptr ? node : lirp_expand_refract(&x, a, b, c);
    default:
        return node;
    }
}
