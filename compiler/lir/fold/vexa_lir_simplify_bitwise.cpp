// The simplifier's bitwise rules: and, and-not, nand, nor, or with the
// five-stage bit-reversal idiom, or-not, xnor and xor, with their
// complements and factorings.

#include "compiler/lir/fold/vexa_lir_simplify_rulesp.h"

namespace {

// The bit-reversal rule compares a node's whole type with this one, so vectors and other widths
// are turned away at once.
const lir_type kI32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);

// Finds the value under a chain of bit casts. The result may have another type than the node, so
// it serves for comparing identity and opcodes; a value built from it needs a cast back.
lir_node *lirp_strip_casts(lir_node *node)
{
    while (lirs_is(node, CMPBE_OP_BITCAST, 1))
        node = lirs_op(node, 0);
    return node;
}

// Booleans have their own constant builder, which takes the lane count and lane size; other types
// get every bit set.
lir_node *lirp_all_ones(lir_context *context, const lir_node *node)
{
    lir_type t = node->type;
    if (lir_type_get_kind(t) == LIR_TYPE_KIND_BOOL)
        return lir_build_bool_const(context, node->block, 1, lirs_lanes(node), lir_type_get_element_size(t));
    return lir_build_int_const_of_type(context, node->block, t, ~0ull);
}

bool lirp_is_bitwise_pair(const lir_node *node)
{
    return lirs_is(node, CMPBE_OP_AND, 2) || lirs_is(node, CMPBE_OP_OR, 2) || lirs_is(node, CMPBE_OP_XOR, 2);
}

// Callers first check the opcode with lirp_is_bitwise_pair, so the default case only keeps the
// switch complete.
uint32_t lirp_complement(uint32_t opcode)
{
    switch (opcode) {
    case CMPBE_OP_AND:
        return CMPBE_OP_NAND;
    case CMPBE_OP_OR:
        return CMPBE_OP_NOR;
    case CMPBE_OP_XOR:
        return CMPBE_OP_XNOR;
    default:
        return opcode;
    }
}

// nand(z, z) with both operands the same after bit casts; z or NULL.
lir_node *lirp_self_nand(lir_node *node)
{
    // nand(z, z) is how these rules spell NOT z. The operand is returned with its own casts still
    // on it, so its type may differ from the node's.
    lir_node *t = lirp_strip_casts(node);
    if (!lirs_is(t, CMPBE_OP_NAND, 2) || lirp_strip_casts(lirs_op(t, 0)) != lirp_strip_casts(lirs_op(t, 1)))
        return nullptr;
    return lirs_op(t, 0);
}

// op(a, nand(z, z)) or op(nand(z, z), a) -> opcode(a, z); the node itself
// when neither operand is such a nand.
lir_node *lirp_fold_self_nand(lir_context *context, lir_node *node, uint32_t opcode)
{
    // Either side may hold the NOT. The other operand always goes first in the result, because
    // ANDNOT and ORNOT complement their second operand.
    for (uint32_t at = 0; at < 2; at++) {
        lir_node *z = lirp_self_nand(lirs_op(node, at));
        if (z == nullptr)
            continue;
        lir_node *cast = lirs_as_type(context, node, z, node->type);
        return cast == nullptr ? nullptr : lirs_binary(context, node, opcode, node->type, lirs_op(node, 1 - at), cast);
    }
    return node;
}

lir_node *lirp_and(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lir_simplify_is_zero_like(y))
        return y;
    if (lir_simplify_is_all_ones(y))
        return x;
    uint32_t size = lir_type_get_element_size(node->type);
    // A mask of the low half becomes a narrow and a zero extension: x & 0xffff on 32-bit lanes is
    // zext(trunc16(x)). Size classes step by doubling, so size - 1 is the half width, and 8-bit
    // lanes are left out because they have no half class.
    if (lir_type_get_kind(node->type) == LIR_TYPE_KIND_INT && size >= LIR_SIZE_CLASS_16 && size <= LIR_SIZE_CLASS_64 &&
        lirs_is_lane_splat(y, lirs_lane_mask(lirs_lane_bits(node->type) / 2))) {
        lir_node *low =
            lirs_unary(context, node, CMPBE_OP_TRUNC, lir_type_make(LIR_TYPE_KIND_INT, size - 1, lirs_lanes(node)), x);
        return low == nullptr ? nullptr : lirs_unary(context, node, CMPBE_OP_ZEXT, node->type, low);
    }
    // NULL differs from the node too, so a failed build is returned by the same test.
    if (lir_node *folded = lirp_fold_self_nand(context, node, CMPBE_OP_ANDNOT); folded != node)
        return folded;
    struct Factoring {
        uint32_t class_id, mode, opcode;
        bool commuted;
    };
    const Factoring rows[] = {{3, 1, CMPBE_OP_OR, true},
                              {3, 2, CMPBE_OP_AND, true},
                              {4, 1, CMPBE_OP_OR, false},
                              {5, 0, CMPBE_OP_AND, false},
                              {1, 0, CMPBE_OP_AND, true}};
    // The rows are tried in order and the first one that changes the node, or fails, decides.
    for (const Factoring &f : rows) {
        lir_node *r = lir_simplify_factor(context, node, f.class_id, f.mode, f.opcode, f.commuted);
        if (r != node)
            return r;
    }
    return node;
}

// The value is x & ~y: a zero y leaves x, an all-ones y leaves nothing, and a zero x stays zero.
lir_node *lirp_andnot(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lir_simplify_is_zero_like(y))
        return x;
    if (lir_simplify_is_all_ones(y))
        return lirs_zero(context, node);
    if (lir_simplify_is_zero_like(x))
        return x;
    return lir_simplify_factor(context, node, 5, 0, CMPBE_OP_ANDNOT, false);
}

// NOT swaps the reductions as well as the condition: "not all lanes are less" is "some lane is not
// less". Lane-wise comparisons keep their opcode, since each lane is negated on its own.
uint32_t lirp_negated_compare_opcode(uint32_t opcode)
{
    switch (opcode) {
    case CMPBE_OP_BITCMP_ALL:
        return CMPBE_OP_BITCMP_ANY;
    case CMPBE_OP_BITCMP_ANY:
        return CMPBE_OP_BITCMP_ALL;
    case CMPBE_OP_FCMP_ALL:
        return CMPBE_OP_FCMP_ANY;
    case CMPBE_OP_FCMP_ANY:
        return CMPBE_OP_FCMP_ALL;
    case CMPBE_OP_ICMP_ALL:
        return CMPBE_OP_ICMP_ANY;
    case CMPBE_OP_ICMP_ANY:
        return CMPBE_OP_ICMP_ALL;
    default:
        return opcode;
    }
}

lir_node *lirp_nand(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    // nand(x, x) of a comparison becomes the opposite comparison. The range test depends on the
    // comparison opcodes being contiguous from BITCMP to ICMP_ANY.
    if (x == y && x->opcode >= CMPBE_OP_BITCMP && x->opcode <= CMPBE_OP_ICMP_ANY && lir_node_num_operands(x) == 2) {
        uint32_t code = x->payload.imm.value;
        uint32_t negated = LIR_SIMPLIFY_NO_CODE;
        if (code < 12)
            negated = lir_simplify_negate_code(code);
        else if (code < 16 && lirs_finite_math(context))
            negated = 27 - code;
        if (negated != LIR_SIMPLIFY_NO_CODE) {
            lir_node *r = lirs_binary_raw(context, node, lirp_negated_compare_opcode(x->opcode), node->type,
                                          lirs_op(x, 0), lirs_op(x, 1));
            if (r == nullptr)
                return nullptr;
            // The payload is copied whole first and the code overwritten after; the other order
            // would bring the old condition back.
            r->payload = x->payload;
            r->payload.imm.value = negated;
            return r;
        }
    }
    if (lir_simplify_is_zero_like(x) || lir_simplify_is_zero_like(y))
        return lirp_all_ones(context, node);
    // nand(all ones, y) is NOT y, written as nand(y, y); the next rule is its mirror.
    if (lir_simplify_is_all_ones(x))
        return lirs_binary_raw(context, node, CMPBE_OP_NAND, node->type, y, y);
    if (lir_simplify_is_all_ones(y))
        return lirs_binary_raw(context, node, CMPBE_OP_NAND, node->type, x, x);
    lir_node *u = lirp_strip_casts(x), *v = lirp_strip_casts(y);
    // The NAND of a value with itself is its complement, so nand(a & b, a & b) becomes nand(a, b),
    // and likewise OR gives NOR and XOR gives XNOR. Bit casts are ignored, as bitwise operations
    // do not depend on lane layout. Operands are matched by position: a & b against b & a is not
    // recognised.
    if (lirp_is_bitwise_pair(u) && lirs_is(v, u->opcode, 2) &&
        (u == v || (lirp_strip_casts(lirs_op(u, 0)) == lirp_strip_casts(lirs_op(v, 0)) &&
                    lirp_strip_casts(lirs_op(u, 1)) == lirp_strip_casts(lirs_op(v, 1))))) {
        lir_node *r = lirs_binary(context, node, lirp_complement(u->opcode), u->type, lirs_op(u, 0), lirs_op(u, 1));
        // The new node has the type of the inner operation, which may differ from the node's when
        // casts were skipped.
        return r == nullptr ? nullptr : lirs_as_type(context, node, r, node->type);
    }
    return lir_simplify_factor(context, node, 6, 0, CMPBE_OP_NAND, false);
}

lir_node *lirp_self_nand_of(lir_context *context, const lir_node *node, lir_node *x)
{
    return lirs_binary(context, node, CMPBE_OP_NAND, node->type, x, x);
}

lir_node *lirp_nor(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    // The NOR of x and zero is NOT x; with all ones nothing survives. Constants are looked for in
    // operand 1 only.
    if (lir_simplify_is_zero_like(y))
        return lirp_self_nand_of(context, node, x);
    if (lir_simplify_is_all_ones(y))
        return lirs_zero(context, node);
    return lir_simplify_factor(context, node, 6, 0, CMPBE_OP_NOR, false);
}

// ---- the bit-reversal idiom of a 32-bit scalar ----

struct lirp_reversal_stage_row {
    // One stage swaps neighbouring groups of `shift` bits. The multiplier is 1 << shift, because
    // the idiom's left shifts appear as multiplications; low and high mask the two groups and are
    // complements.
    uint32_t shift, multiplier, low, high;
};

// With the half swap as fifth stage, bit 0 travels 0x1, 0x2, 0x8, 0x80, 0x8000, 0x80000000 and
// ends at bit 31.
const lirp_reversal_stage_row kReversalStages[4] = {{1, 2, 0x55555555u, 0xAAAAAAAAu},
                                                    {2, 4, 0x33333333u, 0xCCCCCCCCu},
                                                    {4, 0x10, 0x0F0F0F0Fu, 0xF0F0F0F0u},
                                                    {8, 0x100, 0x00FF00FFu, 0xFF00FF00u}};
// One past the last row, so it also serves as the fifth bit of the `seen` set in lirp_bit_reverse.
const uint32_t kHalfSwapStage = 4;

bool lirp_is_word(const lir_node *c, uint32_t value)
{
    return lirs_is_const(c) && lirs_lanes(c) == 1 && (lir_const_get_lane_bits(c, 0) & 0xffffffffu) == value;
}

// opcode(v, constant value): v, or NULL.
lir_node *lirp_with_word(lir_node *node, uint32_t opcode, uint32_t value)
{
    return lirs_is(node, opcode, 2) && lirp_is_word(lirs_op(node, 1), value) ? lirs_op(node, 0) : nullptr;
}

// One stage of the idiom: the value it reads and its row (kHalfSwapStage
// for the half swap); NULL when the node is no stage.
lir_node *lirp_reversal_stage(lir_node *node, uint32_t *stage)
{
    if (!lirs_is(node, CMPBE_OP_OR, 2))
        return nullptr;
    // OR commutes, so each operand is tried as the left-shifted part.
    for (uint32_t first = 0; first < 2; first++) {
        lir_node *a = lirs_op(node, first), *b = lirs_op(node, 1 - first);
        // The half swap has its own shape: for v = 0x12345678, v * 0x10000 is 0x56780000 and the
        // zero-extended high half is 0x1234, together 0x56781234.
        lir_node *v = lirp_with_word(a, CMPBE_OP_MUL, 0x10000u);
        if (v != nullptr && lirs_is(b, CMPBE_OP_ZEXT, 1) && lirs_is(lirs_op(b, 0), CMPBE_OP_NARROW_HIGH, 1) &&
            lirs_op(lirs_op(b, 0), 0) == v) {
            *stage = kHalfSwapStage;
            return v;
        }
        for (uint32_t s = 0; s < 4; s++) {
            const lirp_reversal_stage_row &row = kReversalStages[s];
            // (v * m) & high | (v >> shift) & low
            lir_node *m = lirp_with_word(a, CMPBE_OP_AND, row.high);
            lir_node *r = lirp_with_word(b, CMPBE_OP_AND, row.low);
            lir_node *va = m != nullptr ? lirp_with_word(m, CMPBE_OP_MUL, row.multiplier) : nullptr;
            lir_node *vb = r != nullptr ? lirp_with_word(r, CMPBE_OP_LSHR, row.shift) : nullptr;
            // The mask-first form is tried only if the shift-first form fails. Both compute the
            // same: v = 1 in the first row gives 2 either way.
            if (va == nullptr || va != vb) {
                // (v & low) * m | (v & high) >> shift
                m = lirp_with_word(a, CMPBE_OP_MUL, row.multiplier);
                r = lirp_with_word(b, CMPBE_OP_LSHR, row.shift);
                va = m != nullptr ? lirp_with_word(m, CMPBE_OP_AND, row.low) : nullptr;
                vb = r != nullptr ? lirp_with_word(r, CMPBE_OP_AND, row.high) : nullptr;
            }
            // Both parts must read the very same value, or the OR mixes two sources and is no
            // swap.
            if (va != nullptr && va == vb) {
                *stage = s;
                return va;
            }
        }
    }
    return nullptr;
}

// Walks from the last stage back to the input. A stage flips one bit of each bit's position, so
// five different stages in whatever order send position p to 31 - p, for example 5 to 26.
lir_node *lirp_bit_reverse(lir_context *context, lir_node *node)
{
    if (node->type != kI32)
        return node;
    lir_node *v = node;
    uint32_t seen = 0, order[5];
    for (uint32_t k = 0; k < 5; k++) {
        uint32_t stage = 0;
        lir_node *next = lirp_reversal_stage(v, &stage);
        // A repeated stage would undo its first run, so each may occur once; five distinct ones
        // are then the full set.
        if (next == nullptr || (seen & (1u << stage)) != 0)
            return node;
        seen |= 1u << stage;
        order[k] = stage;
        v = next;
    }
    // order[0] is the stage that runs last and order[4] the one that runs first; the half swap is
    // accepted only at these two ends.
    if (order[0] != kHalfSwapStage && order[4] != kHalfSwapStage)
        return node;
    // Placed in the block of the value the chain starts from, where that value is available.
    // Stages with other users are left alone.
    return lir_node_new_unary(context, v->block, CMPBE_OP_BITREVERSE, v->type, v);
}

lir_node *lirp_or(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lir_node *folded = lirp_fold_self_nand(context, node, CMPBE_OP_ORNOT); folded != node)
        return folded;
    // Unlike AND, OR tests both operands for zero and all ones, and returns the operand that
    // already equals the result.
    if (lir_simplify_is_all_ones(y) || lir_simplify_is_zero_like(x))
        return y;
    if (lir_simplify_is_zero_like(y) || lir_simplify_is_all_ones(x))
        return x;
    lir_node *reversed = lirp_bit_reverse(context, node);
    if (reversed != node)
        return reversed;
    if (lirs_is(x, CMPBE_OP_MUL, 2)) {
        uint64_t c[16], k[16];
        uint32_t nc = 0, nk = 0;
        bool below = lirs_const_lanes(lirs_op(x, 1), c, &nc) && lirs_const_lanes(y, k, &nk) && nc == nk;
        // A multiple of c has zeros below the lowest set bit of c, which c & (~c + 1) isolates. If
        // k is smaller in every lane, no bits overlap and OR equals ADD: for c = 24 that bit is 8,
        // so 5 * 24 | 7 = 127 = 120 + 7. A zero c has no such bit and is refused.
        for (uint32_t i = 0; below && i < nc; i++)
            below = c[i] != 0 && k[i] < (c[i] & (~c[i] + 1));
        if (below)
            return lirs_binary(context, node, CMPBE_OP_ADD, node->type, x, y);
    }
    lir_node *r = lir_simplify_factor(context, node, 5, 0, CMPBE_OP_OR, false);
    if (r != node)
        return r;
    return lir_simplify_factor(context, node, 0, 0, CMPBE_OP_OR, true);
}

// The value is x | ~y: a zero y gives all ones, and an all-ones y leaves x.
lir_node *lirp_ornot(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lir_simplify_is_zero_like(y))
        return lirp_all_ones(context, node);
    if (lir_simplify_is_all_ones(y))
        return x;
    return lir_simplify_factor(context, node, 6, 0, CMPBE_OP_ORNOT, false);
}

// XNOR is NOT (x ^ y), so a zero y gives NOT x and an all-ones y gives x back.
lir_node *lirp_xnor(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    if (lir_simplify_is_zero_like(y))
        return lirp_self_nand_of(context, node, x);
    if (lir_simplify_is_all_ones(y))
        return x;
    return lir_simplify_factor(context, node, 6, 0, CMPBE_OP_XNOR, false);
}

lir_node *lirp_xor(lir_context *context, lir_node *node)
{
    lir_node *x = lirs_op(node, 0), *y = lirs_op(node, 1);
    // XOR with all ones on either side is NOT of the other operand. An AND, OR or XOR there turns
    // straight into its complement, so (a & b) ^ ~0 becomes nand(a, b); anything else becomes
    // nand(t, t).
    for (uint32_t at = 0; at < 2; at++) {
        if (!lir_simplify_is_all_ones(lirs_op(node, 1 - at)))
            continue;
        lir_node *t = lirs_op(node, at);
        if (lirp_is_bitwise_pair(t))
            return lirs_binary(context, node, lirp_complement(t->opcode), node->type, lirs_op(t, 0), lirs_op(t, 1));
        return lirs_binary(context, t, CMPBE_OP_NAND, node->type, t, t);
    }
    if (lir_simplify_is_zero_like(y))
        return x;
    if (lir_simplify_is_zero_like(x))
        return y;
    return lir_simplify_factor(context, node, 5, 0, CMPBE_OP_XOR, false);
}

} // namespace

// The rules read operands 0 and 1 without counting them, so the node must be binary. The answer is
// the node itself when nothing applied, NULL when a build failed, and otherwise a replacement,
// which may be an existing operand; no uses are moved here.
lir_node *lir_simplify_bitwise(lir_context *context, lir_node *node)
{
    switch (node->opcode) {
    case CMPBE_OP_AND:
        return lirp_and(context, node);
    case CMPBE_OP_ANDNOT:
        return lirp_andnot(context, node);
    case CMPBE_OP_NAND:
        return lirp_nand(context, node);
    case CMPBE_OP_NOR:
        return lirp_nor(context, node);
    case CMPBE_OP_OR:
        return lirp_or(context, node);
    case CMPBE_OP_ORNOT:
        return lirp_ornot(context, node);
    case CMPBE_OP_XNOR:
        return lirp_xnor(context, node);
    case CMPBE_OP_XOR:
        return lirp_xor(context, node);
    default:
        return node;
    }
}
