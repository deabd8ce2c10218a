// The simplifier's conversion rules (opcodes 32 to 50) and the follow-up
// rules the driver runs on their result: conversions that cancel, fold
// into their operand or move below an arithmetic operation.

#include "compiler/lir/fold/vexa_lir_simplify_rules.h"

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "compiler/lir/fold/vexa_lir_simplify_rulesp.h"

namespace {

// Operand 0 of a node with exactly `count` operands, else NULL.
lir_node *lirp_operand_of(const lir_node *node, uint32_t opcode, uint32_t count)
{
    if (node->opcode != opcode || lir_node_num_operands(node) != count)
        return nullptr;
    return lir_node_get_operand(node, 0);
}

bool lirp_is_bool_resize(const lir_node *node)
{
    return (node->opcode == CMPBE_OP_BOOL_WIDEN || node->opcode == CMPBE_OP_BOOL_NARROW) &&
           lir_node_num_operands(node) == 1;
}

// The new node goes through lirs_simplified, so the result may have another opcode than the one
// asked for, and it may be null. Callers test for null before using it as an operand.
lir_node *lirp_unary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a)
{
    return lirs_simplified(context, lir_node_new_unary(context, block, opcode, type, a));
}

lir_node *lirp_binary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a, lir_node *b)
{
    return lirs_simplified(context, lir_node_new_binary(context, block, opcode, type, a, b));
}

// The boolean value resized to the element size class, unchanged when it
// has it.
lir_node *lirp_bool_to_size(lir_context *context, lir_block *block, lir_node *value, uint32_t size_class)
{
    uint32_t have = lir_type_get_element_size(value->type);
    if (have == size_class)
        return value;
    // The lane count stays; a larger size class means wider booleans and so picks the widen.
    uint32_t opcode = size_class > have ? CMPBE_OP_BOOL_WIDEN : CMPBE_OP_BOOL_NARROW;
    return lirp_unary(context, block, opcode, lir_type_with_element_size(value->type, size_class), value);
}

// int-to-float(float-to-int(x)) rounding toward zero -> truncate(x).
lir_node *lirp_round_trip(lir_context *context, lir_node *node, lir_node *x)
{
    // Signed pairs with signed and unsigned with unsigned. A mixed pair would read the integer's
    // top bit differently on the way back.
    uint32_t inner_op = node->opcode == CMPBE_OP_SINT_TO_FLOAT ? CMPBE_OP_FLOAT_TO_SINT : CMPBE_OP_FLOAT_TO_UINT;
    lir_node *source = lirp_operand_of(x, inner_op, 1);
    // The integer must be as large as the float. Through 16-bit integers 70000.5 would not survive
    // the trip, while truncating the float directly gives 70000. The source must have the node's
    // type, as the replacement is built with it.
    if (source == nullptr || x->payload.imm.value != 2 || source->type != node->type ||
        lir_type_get_size_bytes(x->type) != lir_type_get_size_bytes(node->type))
        return node;
    return lir_node_new_unary(context, node->block, CMPBE_OP_ROUND_ZERO, source->type, source);
}

lir_node *lirp_float_widen(lir_context *context, lir_node *node, lir_node *x)
{
    lir_node *inner = lirp_operand_of(x, CMPBE_OP_FTRUNC, 1);
    // Returning here in both cases loses nothing, since x is a narrow and cannot also be the
    // swizzle looked for below.
    if (inner != nullptr)
        return inner->type == node->type ? inner : node;
    if (x->opcode != CMPBE_OP_SWIZZLE || lir_node_num_operands(x) != 1)
        return node;
    lir_node *y = lirp_operand_of(lir_node_get_operand(x, 0), CMPBE_OP_FTRUNC, 1);
    // Just the element has to match: the swizzle may pick more or fewer lanes than y has, and the
    // new one takes its width from the node.
    if (y == nullptr || !lir_type_same_element(y->type, node->type))
        return node;
    // Narrowing does not move lanes, so the selector written for the narrowed value picks the same
    // lanes of y.
    const lir_swizzle *sel = &x->payload.swizzle;
    return lirs_simplified(context, lir_node_new_swizzle(context, node->block, node->type, lir_swizzle_low(sel),
                                                         lir_swizzle_high(sel), y));
}

lir_node *lirp_float_narrow(lir_context *context, lir_node *node, lir_node *x)
{
    if (node->payload.imm.value != 3)
        return node;
    lir_node *inner = lirp_operand_of(x, CMPBE_OP_FEXT, 1);
    // Every value of the narrower format fits the wider one exactly, so widening and narrowing
    // again gives back the original.
    if (inner != nullptr)
        return inner->type == node->type ? inner : node;
    if (x->opcode != CMPBE_OP_SELECT || lir_node_num_operands(x) != 3 ||
        lir_type_get_element_size(x->type) != LIR_SIZE_CLASS_32)
        return node;
    lir_node *a = lirp_operand_of(lir_node_get_operand(x, 0), CMPBE_OP_FEXT, 1);
    lir_node *b = lirp_operand_of(lir_node_get_operand(x, 1), CMPBE_OP_FEXT, 1);
    lir_node *c = lir_node_get_operand(x, 2);
    // Both arms have to be widened from the node's own type; then the select can work on the
    // narrow values and both widenings and the narrow fall away.
    if (a == nullptr || b == nullptr || a->type != node->type || b->type != node->type ||
        lir_type_get_kind(c->type) != LIR_TYPE_KIND_BOOL)
        return node;
    // The condition was sized for the 32-bit select, so its booleans are resized to the lanes of
    // the narrow arms.
    lir_node *cond = lirp_bool_to_size(context, node->block, c, lir_type_get_element_size(a->type));
    if (cond == nullptr)
        return nullptr;
    return lir_node_new_ternary(context, node->block, CMPBE_OP_SELECT, node->type, a, b, cond);
}

// float-to-int(floor(x)) or of ceil(x), rounding toward zero: the
// conversion rounds down or up itself.
lir_node *lirp_float_to_int(lir_context *context, lir_node *node, lir_node *x)
{
    if (node->payload.imm.value != 2 || lir_node_num_operands(x) != 1 ||
        (x->opcode != CMPBE_OP_FLOOR && x->opcode != CMPBE_OP_CEIL))
        return node;
    // The result of floor or ceil is already whole, so rounding it toward zero does nothing more
    // and the one rounding can move into the conversion. For -1.5 under a floor, both ways give
    // -2.
    uint32_t mode = x->opcode == CMPBE_OP_FLOOR ? 1 : 0;
    lir_node *n = lir_node_new_unary(context, node->block, node->opcode, node->type, lir_node_get_operand(x, 0));
    if (n == nullptr)
        return nullptr;
    // The mode must be in the payload before the node is simplified, which is why this does not
    // use lirp_unary. The new mode is no longer 2, so the rule cannot match its own result.
    n->payload = node->payload;
    n->payload.imm.value = mode;
    return lir_simplify_and_fold_node(context, n);
}

lir_node *lirp_trunc_of_or(lir_context *context, lir_node *node, lir_node *x)
{
    if (x->opcode != CMPBE_OP_OR || lir_node_num_operands(x) != 2)
        return node;
    // This is the lane size after the cut. If one side of the OR has just zeros in those low bits,
    // the kept part comes wholly from the other side: with a 32-bit result, trunc(widen_high(h) |
    // y) is trunc(y).
    uint32_t bits = lirs_lane_bits(node->type);
    for (uint32_t side = 0; side < 2; side++)
        if (lir_simplify_low_bits_zero(lir_node_get_operand(x, side), bits))
            return lirp_unary(context, node->block, CMPBE_OP_TRUNC, node->type, lir_node_get_operand(x, 1 - side));
    return node;
}

// Lists the outer conversions that undo an inner one without loss; the caller still has to compare
// the types. A zext of a trunc is absent because it does not restore the value: 0x1FF cut to 8
// bits and widened again is 0xFF.
bool lirp_cancels(uint32_t outer, uint32_t inner)
{
    switch (outer) {
    case CMPBE_OP_TRUNC:
        return inner == CMPBE_OP_SEXT || inner == CMPBE_OP_ZEXT;
    case CMPBE_OP_BOOL_WIDEN:
        return inner == CMPBE_OP_BOOL_NARROW;
    case CMPBE_OP_BOOL_NARROW:
        return inner == CMPBE_OP_BOOL_WIDEN;
    case CMPBE_OP_FTRUNC:
        return inner == CMPBE_OP_FEXT;
    default:
        return false;
    }
}

// truncate(x >> half its lane bits) -> the upper half of x.
lir_node *lirp_trunc_of_shift(lir_context *context, lir_node *node, lir_node *x)
{
    if ((x->opcode != CMPBE_OP_ASHR && x->opcode != CMPBE_OP_LSHR) || lir_node_num_operands(x) != 2)
        return node;
    lir_node *value = lir_node_get_operand(x, 0);
    lir_node *amount = lir_node_get_operand(x, 1);
    uint32_t value_bits = lirs_lane_bits(value->type);
    // The value must be one size class wider than the result, shifted by exactly half its bits in
    // each lane. For a 64-bit x, trunc(x >> 32) is its upper word. Arithmetic and logical shifts
    // differ just in the bits above that half, which the truncate drops.
    if (lir_type_get_element_size(value->type) != lir_type_get_element_size(node->type) + 1 ||
        (value_bits != 16 && value_bits != 32 && value_bits != 64) || !lir_simplify_is_splat(amount, value_bits / 2) ||
        lir_type_get_vector_width(value->type) != lir_type_get_vector_width(node->type))
        return node;
    return lirp_unary(context, node->block, CMPBE_OP_NARROW_HIGH, node->type, value);
}

// bool-resize(select(K, resize(p), resize(q))) -> select at p's size.
lir_node *lirp_bool_resize_of_select(lir_context *context, lir_node *node, lir_node *x)
{
    // The select must have no other user; otherwise it would stay alive and the rewrite would add
    // a second select beside it.
    if (x->opcode != CMPBE_OP_SELECT || lir_node_num_operands(x) != 3 || lir_node_num_uses(x) != 1)
        return node;
    lir_node *cond = lir_node_get_operand(x, 2);
    if (!lirp_is_bool_resize(cond))
        return node;
    lir_node *q = lir_node_get_operand(cond, 0);
    uint32_t size_class = lir_type_get_element_size(node->type);
    // The constant may be either arm, and k remembers which. The arms must return to their own
    // places below, because swapping them would invert the choice.
    for (uint32_t k = 0; k < 2; k++) {
        lir_node *constant = lir_node_get_operand(x, k);
        lir_node *other = lir_node_get_operand(x, 1 - k);
        if (!lirs_is_const(constant) || !lirp_is_bool_resize(other))
            continue;
        lir_node *p = lir_node_get_operand(other, 0);
        // p must already have the type the outer resize produces, and q the matching element size,
        // so that the new select needs no resize except the one on the constant.
        if (p->type != node->type || lir_type_get_element_size(q->type) != size_class)
            return node;
        lir_node *resized = lirp_bool_to_size(context, x->block, constant, size_class);
        if (resized == nullptr)
            return nullptr;
        // The constant and the select are built in the block of x, not in that of the node.
        lir_node *a = k == 0 ? resized : p;
        lir_node *b = k == 0 ? p : resized;
        return lir_node_new_ternary(context, x->block, CMPBE_OP_SELECT, node->type, a, b, q);
    }
    return node;
}

// ---- follow-ups of a truncate to 32-bit lanes ----

lir_node *lirp_trunc_of_shl(lir_context *context, lir_node *node, lir_node *x)
{
    if (x->opcode != CMPBE_OP_SHL || lir_node_num_operands(x) != 2)
        return node;
    lir_node *c = lir_node_get_operand(x, 1);
    if (!lirs_is_const(c))
        return node;
    // The low 32 bits of x << n depend on the low 32 bits of x alone, but the amount must also be
    // valid for a 32-bit shift. x << 40 leaves zero in the low word, which a 32-bit shift by 40
    // need not do. A single lane out of range stops the rule.
    for (uint32_t i = 0; i < lir_type_get_vector_width(c->type); i++)
        if (lir_const_get_lane_bits(c, i) >= 32)
            return node;
    lir_node *value = lirp_unary(context, node->block, CMPBE_OP_TRUNC, node->type, lir_node_get_operand(x, 0));
    if (value == nullptr)
        return nullptr;
    // The amount is cut to 32-bit lanes along with the value, keeping its own lane count. If it
    // has that size already, lir_simplify_conversion drops the truncate as one to its own type.
    lir_node *amount =
        lirp_unary(context, node->block, CMPBE_OP_TRUNC, lir_type_with_element_size(c->type, LIR_SIZE_CLASS_32), c);
    if (amount == nullptr)
        return nullptr;
    return lirp_binary(context, node->block, CMPBE_OP_SHL, node->type, value, amount);
}

lir_node *lirp_trunc_of_swizzle(lir_context *context, lir_node *node, lir_node *x)
{
    if (x->opcode != CMPBE_OP_SWIZZLE || lir_node_num_operands(x) != 1)
        return node;
    lir_node *y = lir_node_get_operand(x, 0);
    if (lir_type_is_wider_than_128_bits(y->type) || lir_type_get_kind(y->type) != LIR_TYPE_KIND_INT)
        return node;
    // The truncate moves below the swizzle and works on the full width of y, so the cut type keeps
    // the lanes of y and takes just the element size from the node. Lane positions are unchanged,
    // so the old selector still fits.
    lir_node *cut = lirp_unary(context, node->block, CMPBE_OP_TRUNC,
                               lir_type_with_element_size(y->type, lir_type_get_element_size(node->type)), y);
    if (cut == nullptr)
        return nullptr;
    const lir_swizzle *sel = &x->payload.swizzle;
    return lirs_simplified(context, lir_node_new_swizzle(context, node->block, node->type, lir_swizzle_low(sel),
                                                         lir_swizzle_high(sel), cut));
}

// The low bits of a sum or product depend on nothing but the low bits of its operands, so the
// operation can be done on 32-bit lanes: (2^32 + 3) * 5 and 3 * 5 both have 15 in the low word.
// Right shifts and divisions lack this property.
lir_node *lirp_trunc_of_arith(lir_context *context, lir_node *node, lir_node *x)
{
    if ((x->opcode != CMPBE_OP_ADD && x->opcode != CMPBE_OP_MUL) || lir_node_num_operands(x) != 2)
        return node;
    lir_node *a = lirp_unary(context, node->block, CMPBE_OP_TRUNC, node->type, lir_node_get_operand(x, 0));
    if (a == nullptr)
        return nullptr;
    lir_node *b = lirp_unary(context, node->block, CMPBE_OP_TRUNC, node->type, lir_node_get_operand(x, 1));
    if (b == nullptr)
        return nullptr;
    return lirp_binary(context, node->block, x->opcode, node->type, a, b);
}

// truncate(read of 64-bit lanes) -> the low words of the lanes.
lir_node *lirp_trunc_of_read(lir_context *context, lir_node *node, lir_node *x)
{
    uint32_t width = lir_type_get_vector_width(x->type);
    // The bit cast doubles the lane count, and the selector has 16 entries, hence the limit of 8
    // lanes.
    if (x->opcode != CMPBE_OP_MEM_194 || lir_type_get_element_size(x->type) != LIR_SIZE_CLASS_64 || width > 8 ||
        width != lir_type_get_vector_width(node->type))
        return node;
    lir_node *words = lirp_unary(context, node->block, CMPBE_OP_BITCAST,
                                 lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 2 * width), x);
    if (words == nullptr)
        return nullptr;
    lir_swizzle sel;
    // After the cast, word 2 * i is the low half of 64-bit lane i. A read of two lanes becomes
    // four words, of which 0 and 2 are picked.
    for (uint32_t i = 0; i < 16; i++)
        sel.sel[i] = i < width ? static_cast<int8_t>(2 * i) : LIR_SWIZZLE_UNUSED;
    return lirs_simplified(context, lir_node_new_swizzle(context, node->block, node->type, lir_swizzle_low(&sel),
                                                         lir_swizzle_high(&sel), words));
}

bool lirp_is_trunc32(const lir_node *node)
{
    return node->opcode == CMPBE_OP_TRUNC && lir_node_num_operands(node) == 1 &&
           lir_type_get_element_size(node->type) == LIR_SIZE_CLASS_32;
}

lir_node *lirp_trunc32_followups(lir_context *context, lir_node *node)
{
    typedef lir_node *(*rule_fn)(lir_context *, lir_node *, lir_node *);
    static const rule_fn rules[] = {lirp_trunc_of_shl, lirp_trunc_of_swizzle, lirp_trunc_of_arith, lirp_trunc_of_read};
    for (rule_fn rule : rules) {
        // A rule may have replaced the node, so its shape is tested before the next rule, each of
        // which relies on a 32-bit truncate. If a truncate is still there, the later rules see its
        // new operand; earlier ones are not tried again.
        if (!lirp_is_trunc32(node))
            break;
        node = rule(context, node, lir_node_get_operand(node, 0));
        if (node == nullptr)
            return nullptr;
    }
    return node;
}

// zext((a * s) + k), k below the lowest set bit of s: the add cannot carry
// out of the narrow lane, so it moves outside.
lir_node *lirp_zext_of_offset_product(lir_context *context, lir_node *node)
{
    lir_node *sum = lirp_operand_of(node, CMPBE_OP_ZEXT, 1);
    // Scalars only, since lane 0 is all that is read from both constants below.
    if (sum == nullptr || sum->opcode != CMPBE_OP_ADD || lir_node_num_operands(sum) != 2 ||
        lir_type_get_vector_width(sum->type) != 1)
        return node;
    lir_node *product = lir_node_get_operand(sum, 0);
    lir_node *k = lir_node_get_operand(sum, 1);
    if (product->opcode != CMPBE_OP_MUL || lir_node_num_operands(product) != 2 || !lirs_is_const(k))
        return node;
    lir_node *s = lir_node_get_operand(product, 1);
    if (!lirs_is_const(s))
        return node;
    uint64_t scale = lir_const_get_lane_bits(s, 0);
    uint64_t offset = lir_const_get_lane_bits(k, 0);
    // scale & (~scale + 1) isolates the lowest set bit, and the wrapped product is a multiple of
    // it. With a scale of 12 that bit is 4, so offsets 0 to 3 merely fill zero bits. An offset of
    // 4 could wrap a 32-bit product of 0xFFFFFFFC to 0, where the wide sum would be 2^32.
    if (scale == 0 || offset >= (scale & (~scale + 1)))
        return node;
    // The multiply stays in the narrow type and just its result is extended, so a product that
    // wraps still wraps as before.
    lir_node *widened = lirp_unary(context, node->block, CMPBE_OP_ZEXT, node->type, product);
    if (widened == nullptr)
        return nullptr;
    lir_node *wide_k = lir_build_int_const_of_type(context, node->block, node->type, offset);
    if (wide_k == nullptr)
        return nullptr;
    return lirp_binary(context, node->block, CMPBE_OP_ADD, node->type, widened, wide_k);
}

} // namespace

// Tells whether the low `bits` bits of each lane are known to be zero. False means "not shown": a
// multiply by 3 * 2^32 clears 32 low bits too but is not recognised.
bool lir_simplify_low_bits_zero(const lir_node *node, uint32_t bits)
{
    if (node->opcode == CMPBE_OP_WIDEN_HIGH && lir_node_num_operands(node) == 1) {
        uint32_t from = lirs_lane_bits(lir_node_get_operand(node, 0)->type);
        uint32_t to = lirs_lane_bits(node->type);
        // The operand lands in the upper part of the lane and leaves to - from zero bits below.
        // From 32 to 64 bits that proves up to 32 zero bits.
        return to >= from + bits;
    }
    // The limit on bits keeps the shift 1ull << bits below defined, as shifting a 64-bit value by
    // 64 or more is not.
    if (node->opcode != CMPBE_OP_MUL || lir_node_num_operands(node) != 2 || bits >= 64)
        return false;
    for (uint32_t side = 0; side < 2; side++) {
        const lir_node *c = lir_node_get_operand(node, side);
        if (!lirs_is_const(c))
            continue;
        bool powers = true;
        for (uint32_t i = 0; powers && i < lir_type_get_vector_width(c->type); i++) {
            uint64_t v = lir_const_get_lane_bits(c, i);
            // A multiply by 2^n with n >= bits pushes the value clear of the low bits: for 32
            // bits, 2^32 passes and 2^31 does not. Zero needs its own test because v & (v - 1) is
            // 0 for it as well.
            powers = v != 0 && (v & (v - 1)) == 0 && v >= (1ull << bits);
        }
        if (powers)
            return true;
    }
    return false;
}

// The rule for the particular opcode comes first, then the general ones: a conversion to the same
// type, a pair that cancels, and the rest by opcode. A nullptr from the first rule differs from
// the node and is returned at once as a failure.
lir_node *lir_simplify_conversion(lir_context *context, lir_node *node)
{
    uint32_t op = node->opcode;
    if (lir_node_num_operands(node) != 1)
        return node;
    lir_node *x = lir_node_get_operand(node, 0);
    lir_node *result = node;
    switch (op) {
    case CMPBE_OP_SINT_TO_FLOAT:
    case CMPBE_OP_UINT_TO_FLOAT:
        result = lirp_round_trip(context, node, x);
        break;
    case CMPBE_OP_FEXT:
        // Widening what was narrowed drops the narrow's rounding, which the
        // precision qualifiers allow.
        return lirp_float_widen(context, node, x);
    case CMPBE_OP_FTRUNC:
        result = lirp_float_narrow(context, node, x);
        break;
    case CMPBE_OP_FLOAT_TO_SINT:
    case CMPBE_OP_FLOAT_TO_UINT:
        result = lirp_float_to_int(context, node, x);
        break;
    case CMPBE_OP_TRUNC:
        result = lirp_trunc_of_or(context, node, x);
        break;
    default:
        break;
    }
    if (result != node)
        return result;
    // A conversion to its operand's own type is dropped. The two saturating narrows are kept out
    // of this, so for them equal types do not count as "nothing to do".
    if (op != CMPBE_OP_SNARROW_SAT && op != CMPBE_OP_UNARROW_SAT && node->type == x->type)
        return x;
    if (lirp_cancels(op, x->opcode) && lir_node_num_operands(x) == 1) {
        lir_node *inner = lir_node_get_operand(x, 0);
        // The opcodes alone do not prove a round trip. A zext from 16 to 32 bits under a truncate
        // to 8 is not undone, and the differing types keep that pair.
        if (inner->type == node->type)
            return inner;
    }
    if (op == CMPBE_OP_TRUNC)
        return lirp_trunc_of_shift(context, node, x);
    // Zero extension leaves nothing but zeros in the upper half of the wider lane, which is
    // exactly the part this conversion takes.
    if (op == CMPBE_OP_NARROW_HIGH && x->opcode == CMPBE_OP_ZEXT)
        return lir_build_zero_const(context, node->block, node->type);
    if (op == CMPBE_OP_BOOL_WIDEN || op == CMPBE_OP_BOOL_NARROW)
        return lirp_bool_resize_of_select(context, node, x);
    return node;
}

// Runs on what the first round of rules produced. Unlike those, these rules look through the
// operand to the arithmetic beneath it and may build several nodes for the one they replace.
lir_node *lir_simplify_conversion_followup(lir_context *context, lir_node *node)
{
    switch (node->opcode) {
    case CMPBE_OP_TRUNC:
        return lirp_trunc32_followups(context, node);
    case CMPBE_OP_ZEXT:
        return lirp_zext_of_offset_product(context, node);
    case CMPBE_OP_BOOL_TO_INT: {
        lir_node *x = lir_node_num_operands(node) == 1 ? lir_node_get_operand(node, 0) : nullptr;
        // Resizing a boolean does not change whether it is true, so the integer can be made from
        // the value under the resize. This is done just while late_expansion is 0; otherwise the
        // resize stays.
        if (x == nullptr || !lirp_is_bool_resize(x) || context->late_expansion != 0)
            return node;
        return lirp_unary(context, node->block, CMPBE_OP_BOOL_TO_INT, node->type, lir_node_get_operand(x, 0));
    }
    default:
        return node;
    }
}
