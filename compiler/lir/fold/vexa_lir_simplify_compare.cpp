// The simplifier's rules for the nine comparisons, select and the dynamic
// lane extract. The driver has put constants second before these run.

#include "compiler/lir/fold/vexa_lir_simplify_rules.h"

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_equal.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "compiler/lir/fold/vexa_lir_simplify_rulesp.h"

namespace {

// The range test relies on the nine opcodes being contiguous: three families (bit, float, integer)
// of three members. lirp_family_member and the subtraction in lirp_reduce_of_compare depend on the
// same layout, so an opcode inserted between them breaks all three.
bool lirp_is_comparison(uint32_t opcode)
{
    return opcode >= CMPBE_OP_BITCMP && opcode <= CMPBE_OP_ICMP_ANY;
}

// The codes as the rules here use them: 0 equal, 1 not equal; 2 to 5 signed >=, >, <=, <; 6 to 9
// the same four orders unsigned; 10 to 15 equal, not equal, >=, >, <=, < on floats. The node must
// be a comparison, since the code is read from its payload unchecked.
uint32_t lirp_code(const lir_node *node)
{
    return node->payload.imm.value;
}

// A comparison like `pattern` (its payload) with another opcode, code and
// operands, left unsimplified.
lir_node *lirp_compare_like(lir_context *context, const lir_node *pattern, uint32_t opcode, lir_type type,
                            uint32_t code, lir_node *a, lir_node *b)
{
    lir_node *n = lir_node_new_binary(context, pattern->block, opcode, type, a, b);
    if (n == nullptr)
        return nullptr;
    // The whole payload is copied so that whatever else it carries goes along. The code has to be
    // written after the copy, which would otherwise overwrite it with the pattern's code.
    n->payload = pattern->payload;
    n->payload.imm.value = code;
    return n;
}

// The boolean value resized (33 or 36) to the element size of `type`.
lir_node *lirp_bool_resize(lir_context *context, lir_block *block, lir_node *value, lir_type type)
{
    uint32_t have = lir_type_get_element_size(value->type);
    uint32_t want = lir_type_get_element_size(type);
    if (have == want)
        return value;
    // A larger size class means wider lanes, so it picks the widen. The new type keeps the lane
    // count of the value and takes nothing but the element size from `type`.
    uint32_t opcode = want > have ? CMPBE_OP_BOOL_WIDEN : CMPBE_OP_BOOL_NARROW;
    return lirs_simplified(
        context, lir_node_new_unary(context, block, opcode, lir_type_with_element_size(value->type, want), value));
}

// Built as nand(b, b): with both inputs the same, the AND is b itself and the inversion gives not
// b.
lir_node *lirp_not(lir_context *context, lir_block *block, lir_node *b)
{
    return lirs_simplified(context, lir_node_new_binary(context, block, CMPBE_OP_NAND, b->type, b, b));
}

// The member of S's family (0 lane-wise, 1 all lanes, 2 any lane).
uint32_t lirp_family_member(uint32_t lanewise_opcode, uint32_t member)
{
    return lanewise_opcode + member;
}

// The same-operand rule on a node that is still a comparison.
lir_node *lirp_then_same_operands(lir_context *context, lir_node *result)
{
    // A null result passes straight through. The opcode test is needed because the rules before
    // this one may return a NAND, a resize or an old operand, whose payload must not be read as a
    // comparison code.
    if (result == nullptr || !lirp_is_comparison(result->opcode))
        return result;
    return lir_simplify_cmp_same_operands(context, result);
}

// ---- boolean comparisons ----

lir_node *lirp_bool_lanewise(lir_context *context, lir_node *node)
{
    lir_node *x = lir_node_get_operand(node, 0);
    lir_node *c = lir_node_get_operand(node, 1);
    uint32_t code = lirp_code(node);
    bool all_true = lir_simplify_is_splat(c, 1);
    bool all_false = lir_simplify_is_splat(c, 0);
    // Only equality and inequality have a meaning on booleans that these
    // rewrites keep: an ordering code compares true as -1.
    if (!lirs_is_const(c) || (!all_true && !all_false) || code > 1 || x->type != node->type)
        return node;
    // x == true (code 0, all_true) and x != false (code 1, not all_true) both read as x. The two
    // mixed forms, x == false and x != true, are its negation. x can stand in for the node because
    // the check above required equal types.
    if ((code == 0) == all_true)
        return x;
    return lirp_not(context, node->block, x);
}

// Through boolean widens and narrows and at most one swizzle, whose
// selector goes to *swizzle.
lir_node *lirp_walk_bool(lir_node *value, lir_node **swizzle)
{
    *swizzle = nullptr;
    // Resizes change neither the truth of a lane nor its position, so they may be skipped above
    // and below the swizzle alike. A second swizzle ends the walk, as *swizzle can hold just one
    // selector node.
    for (;;) {
        uint32_t op = value->opcode;
        if ((op == CMPBE_OP_BOOL_WIDEN || op == CMPBE_OP_BOOL_NARROW) && lir_node_num_operands(value) == 1) {
            value = lir_node_get_operand(value, 0);
        } else if (op == CMPBE_OP_SWIZZLE && *swizzle == nullptr && lir_node_num_operands(value) == 1) {
            *swizzle = value;
            value = lir_node_get_operand(value, 0);
        } else {
            return value;
        }
    }
}

bool lirp_is_lanewise_compare(const lir_node *node)
{
    return (node->opcode == CMPBE_OP_BITCMP || node->opcode == CMPBE_OP_FCMP || node->opcode == CMPBE_OP_ICMP) &&
           lir_node_num_operands(node) == 2;
}

// Turns all/any over (S compared with constant true or false) into the all/any form of S itself,
// where S is a lane-wise compare that may sit behind resizes and one swizzle. For example
// BITCMP_ANY(icmp(a, b), true) with code 0 becomes ICMP_ANY(a, b) with the code of the inner
// compare.
lir_node *lirp_reduce_of_compare(lir_context *context, lir_node *node)
{
    // Gives 1 for the all-lanes opcode and 2 for the any-lane one, the two that lirp_compare sends
    // here.
    uint32_t member = node->opcode - CMPBE_OP_BITCMP;
    lir_node *swizzles[2];
    lir_node *walked[2] = {lirp_walk_bool(lir_node_get_operand(node, 0), &swizzles[0]),
                           lirp_walk_bool(lir_node_get_operand(node, 1), &swizzles[1])};
    // The roles of compare and constant are tried both ways round. A swizzle found on the
    // constant's side is ignored, because a splat reads the same in whichever lane it is taken
    // from.
    for (uint32_t side = 0; side < 2; side++) {
        lir_node *s = walked[side];
        lir_node *c = walked[1 - side];
        if (!lirp_is_lanewise_compare(s) || !lirs_is_const(c))
            continue;
        bool with_true = lir_simplify_is_splat(c, 1);
        if (!with_true && !lir_simplify_is_splat(c, 0))
            continue;
        uint32_t code = lirp_code(node);
        if (code > 1)
            return node;
        uint32_t s_code = lirp_code(s);
        // S == false and S != true ask whether S fails, so the code of S is negated. The bound of
        // 11 keeps the float orders out: with a NaN both a < b and a >= b are false, so neither is
        // the negation of the other.
        if ((with_true && code == 1) || (!with_true && code == 0))
            s_code = s_code <= 11 ? lir_simplify_negate_code(s_code) : LIR_SIMPLIFY_NO_CODE;
        if (s_code >= LIR_SIMPLIFY_NO_CODE)
            return node;
        lir_node *a = lir_node_get_operand(s, 0);
        lir_node *b = lir_node_get_operand(s, 1);
        uint32_t width = lir_type_get_vector_width(node->type);
        if (swizzles[side] != nullptr) {
            const lir_swizzle *sel = &swizzles[side]->payload.swizzle;
            lir_node *ops[2] = {a, b};
            // Comparing swizzled operands gives the same lanes as swizzling the comparison, so the
            // selector moves from the result onto a and b. `v` is a reference, so the loop
            // replaces the entries of ops, now at the width of the node.
            for (lir_node *&v : ops) {
                v = lirs_simplified(context, lir_node_new_swizzle(context, node->block,
                                                                  lir_type_with_vector_width(v->type, width),
                                                                  lir_swizzle_low(sel), lir_swizzle_high(sel), v));
                if (v == nullptr)
                    return nullptr;
            }
            a = ops[0];
            b = ops[1];
        }
        // Without a swizzle the operands keep their own width. If that differs from the node's,
        // the reduction would run over a different set of lanes, so the node stays as it is.
        if (lir_type_get_vector_width(a->type) != width)
            return node;
        // The reduction is built at the element size of S's booleans, and the resize after it
        // restores the type that the users of the node expect.
        lir_type type = lir_type_with_element_size(node->type, lir_type_get_element_size(s->type));
        lir_node *reduced = lirp_compare_like(context, node, lirp_family_member(s->opcode, member), type, s_code, a, b);
        if (reduced == nullptr)
            return nullptr;
        return lirp_bool_resize(context, node->block, reduced, node->type);
    }
    return node;
}

// ---- integer comparisons ----

// The operand compared against zero in cmp(v, 0) or cmp(0, v), with
// zero_first telling which; nullptr when neither operand is zero.
lir_node *lirp_against_zero(const lir_node *node, bool *zero_first)
{
    lir_node *x = lir_node_get_operand(node, 0);
    lir_node *y = lir_node_get_operand(node, 1);
    *zero_first = lir_simplify_is_zero_like(x);
    if (!*zero_first && !lir_simplify_is_zero_like(y))
        return nullptr;
    // When both operands are zero, zero_first wins and the second one is returned as the value.
    return *zero_first ? y : x;
}

// cmp(v, 0) or cmp(0, v) with v = bool_to_int(b) or a bit cast of b.
lir_node *lirp_int_of_bool(lir_context *context, lir_node *node)
{
    bool zero_first = false;
    lir_node *v = lirp_against_zero(node, &zero_first);
    if (v == nullptr)
        return node;
    if ((v->opcode != CMPBE_OP_BOOL_TO_INT && v->opcode != CMPBE_OP_BITCAST) || lir_node_num_operands(v) != 1)
        return node;
    lir_node *b = lir_node_get_operand(v, 0);
    // A bit cast can regroup the bits into another number of lanes. Equal widths make lane i of v
    // come from lane i of b, without which b could not answer for it.
    if (lir_type_get_kind(b->type) != LIR_TYPE_KIND_BOOL ||
        lir_type_get_vector_width(b->type) != lir_type_get_vector_width(v->type))
        return node;
    uint32_t code = lirp_code(node);
    // A bit cast reads true as -1, bool_to_int as 1.
    bool cast = v->opcode == CMPBE_OP_BITCAST;
    // `positive` means v > 0 in either spelling, v > 0 or 0 < v, and `negative` means v < 0. For
    // bool_to_int(b) > 0, true gives 1 > 0 and false gives 0 > 0, so the answer is b. Through a
    // bit cast true gives -1 > 0, which fails, so there b is the answer to v < 0 instead.
    bool positive = (code == 3 && !zero_first) || (code == 5 && zero_first);
    bool negative = (code == 3 && zero_first) || (code == 5 && !zero_first);
    lir_node *result;
    // Comparing for equality with zero depends neither on operand order nor on how true is
    // represented, since 1 and -1 are both nonzero.
    if (code == 0)
        result = lirp_not(context, node->block, b);
    else if (code == 1 || (cast ? negative : positive))
        result = b;
    else
        return node;
    if (result == nullptr)
        return nullptr;
    // b keeps the element size it had under the conversion, which need not be the size of the
    // node's booleans.
    return lirp_bool_resize(context, node->block, result, node->type);
}

// all/any(bool_to_int(S) against 0) -> the reduction of S itself.
lir_node *lirp_reduce_of_bool_to_int(lir_context *context, lir_node *node)
{
    bool zero_first = false;
    lir_node *v = lirp_against_zero(node, &zero_first);
    if (v == nullptr)
        return node;
    if (v->opcode != CMPBE_OP_BOOL_TO_INT || lir_node_num_operands(v) != 1)
        return node;
    lir_node *s = lir_node_get_operand(v, 0);
    if ((s->opcode != CMPBE_OP_ICMP && s->opcode != CMPBE_OP_FCMP) || lir_node_num_operands(s) != 2)
        return node;
    uint32_t code = lirp_code(node);
    // v is 0 or 1 here, so a useful test says either "v is 0" (negate) or "v is 1" (keep). With
    // zero first, 0 >= v (code 2) holds just for 0 and 0 < v (code 5) just for 1; with zero second
    // the mirrored codes 4 and 3 do this, and 6 to 9 repeat it unsigned. The codes left over, such
    // as v >= 0, do not depend on v and leave the node alone.
    bool negate, keep;
    if (zero_first) {
        negate = code == 0 || code == 2 || code == 6;
        keep = code == 1 || code == 5 || code == 9;
    } else {
        negate = code == 0 || code == 4 || code == 8;
        keep = code == 1 || code == 3 || code == 7;
    }
    uint32_t s_code = lirp_code(s);
    // all(bool_to_int(a < b) == 0) with a signed compare becomes all(a >= b). Negation stops at
    // code 9, so a float S is used in its plain form and not negated, which a NaN could make
    // wrong.
    if (negate)
        s_code = s_code <= 9 ? lir_simplify_negate_code(s_code) : LIR_SIMPLIFY_NO_CODE;
    else if (!keep)
        return node;
    if (s_code >= LIR_SIMPLIFY_NO_CODE)
        return node;
    // The new opcode comes from the family of S, not of the node: ICMP_ANY over an FCMP becomes
    // FCMP_ANY.
    uint32_t member = node->opcode == CMPBE_OP_ICMP_ALL ? 1 : 2;
    return lirp_compare_like(context, node, lirp_family_member(s->opcode, member), node->type, s_code,
                             lir_node_get_operand(s, 0), lir_node_get_operand(s, 1));
}

// ---- float comparisons ----

// cmp(a + (-b), 0.0) -> cmp(a, b) for greater and less.
lir_node *lirp_difference_against_zero(lir_context *context, lir_node *node)
{
    uint32_t code = lirp_code(node);
    lir_node *sum = lir_node_get_operand(node, 0);
    // The non-strict orders would change the answer for two equal infinities: inf - inf is NaN and
    // compares false, while inf >= inf is true. With > and < both forms are false there.
    if ((code != 13 && code != 15) || !lir_simplify_is_zero_like(lir_node_get_operand(node, 1)) ||
        sum->opcode != CMPBE_OP_FADD || lir_node_num_operands(sum) != 2)
        return node;
    lir_node *negated = lir_node_get_operand(sum, 1);
    if (negated->opcode != CMPBE_OP_FNEG || lir_node_num_operands(negated) != 1)
        return node;
    return lirp_compare_like(context, node, node->opcode, node->type, code, lir_node_get_operand(sum, 0),
                             lir_node_get_operand(negated, 0));
}

// ---- select ----

lir_node *lirp_select_of_bool_const(lir_context *context, lir_node *node, lir_node *a, lir_node *b, lir_node *cond)
{
    // The uniform conditions are settled first, as they need neither a selector nor the width
    // limits below.
    if (lir_simplify_is_splat(cond, 1))
        return a;
    if (lir_simplify_is_splat(cond, 0))
        return b;
    uint32_t width = lir_type_get_vector_width(node->type);
    // Result lane i reads condition lane i, and the selector has 16 entries, hence both limits.
    if (lir_type_get_vector_width(cond->type) < width || width > 16)
        return node;
    lir_swizzle sel;
    // An entry names the operand that supplies the lane, 0 for a and 1 for b in the order of ops.
    // A condition of (1, 0, 0, 1) gives 0, 1, 1, 0 and marks the other twelve entries unused.
    for (uint32_t i = 0; i < 16; i++)
        sel.sel[i] = i < width ? (lir_const_get_lane_bits(cond, i) != 0 ? 0 : 1) : LIR_SWIZZLE_UNUSED;
    lir_node *ops[2] = {a, b};
    return lirs_simplified(context, lir_build_combine(context, node->block, node->type, lir_swizzle_low(&sel),
                                                      lir_swizzle_high(&sel), 2, ops));
}

bool lirp_same_operand(const lir_node *x, const lir_node *y)
{
    return x == y || lir_node_equal(x, y, 5, nullptr);
}

// select(a, b, cmp(s, t)) as a minimum, a maximum or one of its operands.
lir_node *lirp_select_of_compare(lir_context *context, lir_node *node, lir_node *a, lir_node *b, lir_node *cond)
{
    if ((cond->opcode != CMPBE_OP_FCMP && cond->opcode != CMPBE_OP_ICMP) || lir_node_num_operands(cond) != 2)
        return node;
    lir_node *s = lir_node_get_operand(cond, 0);
    lir_node *t = lir_node_get_operand(cond, 1);
    uint32_t code = lirp_code(cond);
    // With codes up to 15, adding 16 cannot collide with a plain code. That lets k carry both the
    // code and the arm order: 16 to 31 when the arms follow the compare's operands, 0 to 15 when
    // they are swapped.
    if (code > 15)
        return node;
    uint32_t k;
    if (lirp_same_operand(a, s) && lirp_same_operand(b, t))
        k = code + 16;
    else if (lirp_same_operand(b, s) && lirp_same_operand(a, t))
        k = code;
    else
        return node;
    bool integer = cond->opcode == CMPBE_OP_ICMP;
    uint32_t opcode;
    // Two traces: select(a, b, a > b) signed has code 3 and k = 19, a maximum; select(a, b, b > a)
    // has the same code but swapped arms, so k = 3, a minimum.
    switch (k) {
    case 0:
    case 10:
    case 16:
    case 26:
        // An equality condition that fails picks b, and one that holds says a and b are equal. The
        // inequality cases below mirror this and give a.
        return b;
    case 1:
    case 11:
    case 17:
    case 27:
        return a;
    case 2:
    case 3:
    case 20:
    case 21:
        opcode = CMPBE_OP_SMIN;
        break;
    case 4:
    case 5:
    case 18:
    case 19:
        opcode = CMPBE_OP_SMAX;
        break;
    case 6:
    case 7:
    case 24:
    case 25:
        opcode = CMPBE_OP_UMIN;
        break;
    case 8:
    case 9:
    case 22:
    case 23:
        opcode = CMPBE_OP_UMAX;
        break;
    case 12:
    case 13:
    case 30:
    case 31:
        opcode = CMPBE_OP_FMIN;
        break;
    default:
        // Just 14, 15, 28 and 29 arrive here: k is at most 31 and the other values are listed
        // above.
        opcode = CMPBE_OP_FMAX;
        break;
    }
    // The opcode was chosen from k alone, without regard to the kind of compare. The test below
    // rejects a float minimum or maximum for an ICMP and an integer one for an FCMP.
    bool float_op = opcode == CMPBE_OP_FMIN || opcode == CMPBE_OP_FMAX;
    // The integer orders only on integer comparisons; the float ones ignore
    // NaNs, so only with finite math.
    if (float_op ? integer || !lirs_finite_math(context) : !integer)
        return node;
    return lirs_simplified(context, lir_node_new_binary(context, node->block, opcode, node->type, a, b));
}

// Operand 0 is the value where the condition, operand 2, is true, and operand 1 the value
// elsewhere. The rules run in order and the first that matches ends the function. Rewritten
// selects go back through lirs_simplified, so that rules further down can still apply to them.
lir_node *lirp_select(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 3)
        return node;
    lir_node *a = lir_node_get_operand(node, 0);
    lir_node *b = lir_node_get_operand(node, 1);
    lir_node *cond = lir_node_get_operand(node, 2);
    if (a == b)
        return a;
    // select(s + p, s, c) -> s + select(p, 0, c).
    if ((a->opcode == CMPBE_OP_ADD || a->opcode == CMPBE_OP_FADD) && lir_node_num_operands(a) == 2) {
        lir_node *s = lir_node_get_operand(a, 0);
        lir_node *p = lir_node_get_operand(a, 1);
        // Where c is true both forms give s + p, and elsewhere s plus zero. The types must agree
        // because the zero, the inner select and the outer sum are all built with the node's type.
        // The outer opcode is taken from a, so integer and float sums share this path.
        if (s == b && p->type == s->type && s->type == node->type) {
            lir_node *zero = lir_build_zero_const(context, node->block, node->type);
            if (zero == nullptr)
                return nullptr;
            lir_node *picked = lirs_simplified(
                context, lir_node_new_ternary(context, node->block, CMPBE_OP_SELECT, node->type, p, zero, cond));
            if (picked == nullptr)
                return nullptr;
            return lirs_simplified(context,
                                   lir_node_new_binary(context, node->block, a->opcode, node->type, s, picked));
        }
    }
    // With equal lane counts the condition can be read from under the cast. The select is then
    // simplified again, so a comparison hidden by the cast can reach lirp_select_of_compare.
    if (cond->opcode == CMPBE_OP_BITCAST && lir_node_num_operands(cond) == 1) {
        lir_node *v = lir_node_get_operand(cond, 0);
        if (lir_type_get_kind(v->type) != LIR_TYPE_KIND_POINTER &&
            lir_type_get_vector_width(v->type) == lir_type_get_vector_width(cond->type))
            return lirs_simplified(context,
                                   lir_node_new_ternary(context, node->block, CMPBE_OP_SELECT, node->type, a, b, v));
    }
    // A constant condition of another kind goes on to lirp_select_of_compare, which returns the
    // node unchanged because a constant is not a comparison.
    if (lirs_is_const(cond) && lir_type_get_kind(cond->type) == LIR_TYPE_KIND_BOOL)
        return lirp_select_of_bool_const(context, node, a, b, cond);
    return lirp_select_of_compare(context, node, a, b, cond);
}

// ---- lane extract ----

lir_node *lirp_extract(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 2)
        return node;
    lir_node *u = lir_node_get_operand(node, 0);
    lir_node *i = lir_node_get_operand(node, 1);
    uint32_t n = lir_type_get_vector_width(u->type);
    if (lirs_is_const(i) && n >= 1 && n <= 16) {
        // A constant index past the end wraps. With n = 4, index 6 picks lane 2; with n = 3, index
        // 3 picks lane 0 and index 5 picks (5 & 3) % 3 = 1, where a plain 5 % 3 would give 2.
        uint64_t index = lir_const_get_lane_bits(i, 0);
        // Three lanes are addressed as four, the fourth wrapping to lane 0.
        uint32_t lane = n == 3 ? static_cast<uint32_t>(index & 3) % 3 : static_cast<uint32_t>(index % n);
        lir_swizzle sel;
        lir_swizzle_single_lane(&sel, lane);
        return lirs_simplified(context, lir_node_new_swizzle(context, node->block, node->type, lir_swizzle_low(&sel),
                                                             lir_swizzle_high(&sel), u));
    }
    if (lirs_is_const(u) && n >= 1) {
        uint64_t bits = lir_const_get_lane_bits(u, 0);
        // When the lanes are bit-identical the index cannot matter, so the value of lane 0
        // replaces the extract even if the index is unknown. One differing lane is enough to keep
        // the node.
        for (uint32_t lane = 1; lane < n; lane++)
            if (lir_const_get_lane_bits(u, lane) != bits)
                return node;
        uint32_t size_class = lir_type_get_element_size(node->type);
        switch (lir_type_get_kind(node->type)) {
        case LIR_TYPE_KIND_FLOAT:
            if (size_class < LIR_SIZE_CLASS_16 || size_class > LIR_SIZE_CLASS_64)
                return node;
            return lir_build_float_const(context, node->block, 1, size_class, lir_const_get_lane_float(u, 0));
        case LIR_TYPE_KIND_BOOL:
            return lir_build_bool_const(context, node->block, bits != 0 ? 1 : 0, 1, size_class);
        default:
            return lir_build_int_const_of_type(context, node->block, node->type, bits);
        }
    }
    const lir_type bytes4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 4);
    const lir_type words4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4);
    // extract(zext(bytes), i) -> zext(extract(bytes, i)), so a single byte is widened instead of
    // four. The new extract reads the byte vector, not the word vector, and so cannot match this
    // rule again.
    if (u->opcode == CMPBE_OP_ZEXT && lir_node_num_operands(u) == 1 && u->type == words4 &&
        lir_node_get_operand(u, 0)->type == bytes4 &&
        node->type == lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1) &&
        lir_type_get_kind(i->type) == LIR_TYPE_KIND_INT) {
        const lir_type byte = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 1);
        // Cutting the index to 8 bits keeps its value modulo 4, since 256 is a multiple of 4:
        // index 258 becomes 2, and both name lane 2.
        lir_node *index = lirs_simplified(context, lir_node_new_unary(context, node->block, CMPBE_OP_TRUNC, byte, i));
        if (index == nullptr)
            return nullptr;
        lir_node *picked = lirs_simplified(context, lir_node_new_binary(context, node->block, CMPBE_OP_EXTRACT, byte,
                                                                        lir_node_get_operand(u, 0), index));
        if (picked == nullptr)
            return nullptr;
        return lirs_simplified(context, lir_node_new_unary(context, node->block, CMPBE_OP_ZEXT, node->type, picked));
    }
    return node;
}

// Rules answer in one of three ways: the node itself for "no change", another node as its
// replacement, or nullptr when building a node failed. Callers compare the result with the node by
// pointer, so a rule must not hand back an equal copy to mean "no change".
lir_node *lirp_compare(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 2)
        return node;
    lir_node *result = node;
    switch (node->opcode) {
    case CMPBE_OP_BITCMP:
        result = lirp_bool_lanewise(context, node);
        break;
    case CMPBE_OP_BITCMP_ALL:
    case CMPBE_OP_BITCMP_ANY:
        result = lirp_reduce_of_compare(context, node);
        break;
    case CMPBE_OP_FCMP:
        // The second rule runs just when the first changed nothing. A nullptr also differs from
        // the node, so a failure skips the second rule and is returned. The float cases leave
        // before the same-operand rule, which turns down float operands anyway.
        result = lir_simplify_cmp_negated_operand(context, node);
        if (result == node)
            result = lirp_difference_against_zero(context, node);
        return result;
    case CMPBE_OP_FCMP_ALL:
    case CMPBE_OP_FCMP_ANY:
        return lir_simplify_cmp_negated_operand(context, node);
    case CMPBE_OP_ICMP:
        result = lir_simplify_cmp_negated_operand(context, node);
        if (result == node)
            result = lirp_int_of_bool(context, node);
        break;
    default:
        // The two integer reductions, all and any, are handled here.
        result = lir_simplify_cmp_negated_operand(context, node);
        if (result == node)
            result = lirp_reduce_of_bool_to_int(context, node);
        break;
    }
    return lirp_then_same_operands(context, result);
}

} // namespace

lir_node *lir_simplify_cmp_same_operands(lir_context *context, lir_node *node)
{
    // The two operands must be the same node; equal structure is not enough. Floats are refused
    // below because a NaN is not equal to itself, so x == x has no fixed answer.
    if (lir_node_num_operands(node) != 2 || lir_node_get_operand(node, 0) != lir_node_get_operand(node, 1))
        return node;
    uint32_t kind = lir_type_get_kind(lir_node_get_operand(node, 0)->type);
    if (kind != LIR_TYPE_KIND_INT && kind != LIR_TYPE_KIND_BOOL)
        return node;
    uint32_t code = lirp_code(node);
    // These codes include equality: x >= x holds, while x > x and x != x do not.
    bool holds = code == 0 || code == 2 || code == 4 || code == 6 || code == 8;
    return lir_build_bool_const(context, node->block, holds ? 1 : 0, lir_type_get_vector_width(node->type),
                                lir_type_get_element_size(node->type));
}

// cmp(-r, 0) -> cmp(r, 0) under the mirrored code, as -r > 0 says the same as r < 0. It works with
// the zero on either side and for lane-wise and reducing comparisons alike, because the opcode is
// kept.
lir_node *lir_simplify_cmp_negated_operand(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 2)
        return node;
    uint32_t code = lirp_code(node);
    uint32_t mapped = lir_simplify_negated_operand_code(code);
    if (mapped >= LIR_SIMPLIFY_NO_CODE)
        return node;
    for (uint32_t side = 0; side < 2; side++) {
        lir_node *x = lir_node_get_operand(node, side);
        if (!lir_simplify_is_zero_like(lir_node_get_operand(node, 1 - side)))
            continue;
        lir_node *r;
        if (x->opcode == CMPBE_OP_FNEG && lir_node_num_operands(x) == 1) {
            r = lir_node_get_operand(x, 0);
        } else if (x->opcode == CMPBE_OP_SUB && lir_node_num_operands(x) == 2 &&
                   lir_simplify_is_zero_like(lir_node_get_operand(x, 0))) {
            // 0 - r wraps at the most negative value, where its sign is not
            // the opposite of r's: only equality survives.
            if (code > 1)
                continue;
            r = lir_node_get_operand(x, 1);
        } else {
            continue;
        }
        // r takes the side its negation had and the zero stays where it was, so `mapped` needs no
        // further change for operand order.
        lir_node *a = side == 0 ? r : lir_node_get_operand(node, 0);
        lir_node *b = side == 0 ? lir_node_get_operand(node, 1) : r;
        return lirp_compare_like(context, node, node->opcode, node->type, mapped, a, b);
    }
    return node;
}

// Opcodes other than select and extract go to lirp_compare, whose own default branch takes what it
// does not list for an integer reduction. The caller therefore must not pass opcodes outside the
// set these rules cover.
lir_node *lir_simplify_compare(lir_context *context, lir_node *node)
{
    switch (node->opcode) {
    case CMPBE_OP_SELECT:
        return lirp_select(context, node);
    case CMPBE_OP_EXTRACT:
        return lirp_extract(context, node);
    default:
        return lirp_compare(context, node);
    }
}
