// The algebraic simplifier's driver: undef propagation, the conversion
// rules, canonical operand order, re-association of constants and the
// dispatch to the rule groups, with the partial-lane rule as the last try
// of the arithmetic and bitwise operations. Also the condition-code tables
// and the constant predicates every rule group shares.

#include "compiler/lir/fold/vexa_lir_simplify_rules.h"

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/fold/vexa_lir_fold.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"

namespace {

// Rewrites a single node into a cheaper equivalent, or hands it back as it came. lir_simplify_node
// runs the stages in a fixed order, and each one reports back in the same way: the same node means
// nothing matched, another node is the replacement, and nullptr means that building a node failed
// and must be passed up. Replacements are new nodes that go through lir_simplify_and_fold_node, so
// they arrive already simplified, and the input node is not edited. The tables map condition codes
// 0 to 15, where an entry of 16 lies outside that range and means no such code exists.
const uint8_t kNegateCode[16] = {1, 0, 5, 4, 3, 2, 9, 8, 7, 6, 11, 10, 16, 16, 16, 16};
// The code that gives the same answer once the operands trade places: 2 pairs with 4, 3 with 5, 6
// with 8, 7 with 9, 12 with 14 and 13 with 15, while 0, 1, 10 and 11 are symmetric. No entry is
// 16, so lirp_canonical_order can use it without a check for a missing code.
const uint8_t kMirrorCode[16] = {0, 1, 4, 5, 2, 3, 8, 9, 6, 7, 10, 11, 14, 15, 12, 13};
// Agrees with the mirror table except for codes 6 to 9, which have no equivalent here and hold 16.
const uint8_t kNegatedOperandCode[16] = {0, 1, 4, 5, 2, 3, 16, 16, 16, 16, 10, 11, 14, 15, 12, 13};

bool lirp_is_const(const lir_node *node)
{
    return node != nullptr && node->opcode == CMPBE_OP_CONSTANT;
}

bool lirp_is_conversion_opcode(uint32_t opcode)
{
    // A range test, so it depends on the conversion opcodes staying contiguous in the enum from
    // FEXT to ZEXT. An opcode inserted between them is treated as a conversion and leaves
    // lir_simplify_node by the conversion path.
    return opcode >= CMPBE_OP_FEXT && opcode <= CMPBE_OP_ZEXT;
}

// Opcodes whose operands may trade places with nothing else changed. Comparisons are kept apart
// because a swap there also has to mirror the condition code.
bool lirp_is_commutative(uint32_t opcode)
{
    switch (opcode) {
    case CMPBE_OP_ADD:
    case CMPBE_OP_FADD:
    case CMPBE_OP_FMUL:
    case CMPBE_OP_MUL:
    case CMPBE_OP_AND:
    case CMPBE_OP_NAND:
    case CMPBE_OP_NOR:
    case CMPBE_OP_OR:
    case CMPBE_OP_XNOR:
    case CMPBE_OP_XOR:
    case CMPBE_OP_SMAX:
    case CMPBE_OP_SMIN:
    case CMPBE_OP_UMAX:
    case CMPBE_OP_UMIN:
    case CMPBE_OP_FMAX:
    case CMPBE_OP_FMAX_NAN:
    case CMPBE_OP_FMIN:
        return true;
    default:
        return false;
    }
}

bool lirp_is_comparison_opcode(uint32_t opcode)
{
    // Also a range test: the comparison opcodes have to stay contiguous from BITCMP to ICMP_ANY.
    return opcode >= CMPBE_OP_BITCMP && opcode <= CMPBE_OP_ICMP_ANY;
}

// Float add and multiply re-associate only when the options allow it.
bool lirp_reassociates(const lir_context *context, uint32_t opcode)
{
    // A narrower list than the commutative one. NAND and NOR, for instance, commute but do not
    // associate, so merging their constants would change the result.
    switch (opcode) {
    case CMPBE_OP_ADD:
    case CMPBE_OP_MUL:
    case CMPBE_OP_AND:
    case CMPBE_OP_OR:
    case CMPBE_OP_XOR:
    case CMPBE_OP_SMAX:
    case CMPBE_OP_SMIN:
    case CMPBE_OP_UMAX:
    case CMPBE_OP_UMIN:
    case CMPBE_OP_FMAX:
    case CMPBE_OP_FMAX_NAN:
    case CMPBE_OP_FMIN:
        return true;
    case CMPBE_OP_FADD:
    case CMPBE_OP_FMUL:
        // A missing target or missing options counts as strict math, which leaves float chains as
        // they are.
        return context->target != nullptr && context->target->options != nullptr &&
               context->target->options->unsafe_math != 0;
    default:
        return false;
    }
}

bool lirp_signed_zeros(const lir_context *context)
{
    // Without a target or options this answers false, so lirp_reassociate may then look through
    // negations.
    return context->target != nullptr && context->target->options != nullptr &&
           context->target->options->signed_zeros != 0;
}

// A copy of a two-operand node with its operands swapped and the payload
// (immediate, flags) kept.
lir_node *lirp_rebuild_swapped(lir_context *context, lir_node *node, uint32_t immediate)
{
    lir_node *a = lir_node_get_operand(node, 0);
    lir_node *b = lir_node_get_operand(node, 1);
    lir_node *swapped = lir_node_new_binary(context, node->block, node->opcode, node->type, b, a);
    if (swapped == nullptr)
        return nullptr;
    // The payload is copied whole first and the immediate set afterwards; the other way round, the
    // copy would overwrite a mirrored condition code.
    swapped->payload = node->payload;
    swapped->payload.imm.value = immediate;
    return swapped;
}

// Step 1: an undef operand makes conversions, bit casts, the float clamp
// and swizzles undefined.
lir_node *lirp_propagate_undef(lir_context *context, lir_node *node)
{
    uint32_t op = node->opcode;
    // For these opcodes one undef operand is enough, whichever position it has; an undef bound of
    // a float clamp makes the whole clamp undef.
    if (!lirp_is_conversion_opcode(op) && op != CMPBE_OP_BITCAST && op != CMPBE_OP_FCLAMP && op != CMPBE_OP_SWIZZLE)
        return node;
    uint32_t count = lir_node_num_operands(node);
    for (uint32_t i = 0; i < count; i++) {
        if (lir_node_get_operand(node, i)->opcode != CMPBE_OP_UNDEF)
            continue;
        // The new undef takes the type of the node, not of the operand, since a conversion or bit
        // cast usually changes the type.
        lir_node *undef = lir_node_new_unchained(context, node->block, CMPBE_OP_UNDEF, node->type);
        if (undef == nullptr)
            return nullptr;
        return lir_simplify_and_fold_node(context, undef);
    }
    return node;
}

// Step 3: constants go second. *done is set when the result needs no
// further step (a rebuilt comparison has been simplified as a whole).
lir_node *lirp_canonical_order(lir_context *context, lir_node *node, bool *done)
{
    *done = false;
    // At most one swap happens: after it operand 0 is not a constant, so the second pass returns
    // at the test below.
    for (;;) {
        uint32_t op = node->opcode;
        bool commutative = lirp_is_commutative(op);
        bool comparison = lirp_is_comparison_opcode(op);
        if ((!commutative && !comparison) || lir_node_num_operands(node) != 2)
            return node;
        lir_node *a = lir_node_get_operand(node, 0);
        lir_node *b = lir_node_get_operand(node, 1);
        // Two constants stay in place. Swapping them would leave a constant in front again and the
        // loop would not end.
        if (!lirp_is_const(a) || lirp_is_const(b))
            return node;
        if (comparison) {
            uint32_t code = node->payload.imm.value;
            if (code > 15)
                return node;
            // Example: a comparison of (5, x) with code 2 becomes (x, 5) with code 4. The
            // simplification of the swapped node cannot come back here for another swap, because
            // its first operand is no longer a constant.
            lir_node *swapped = lirp_rebuild_swapped(context, node, kMirrorCode[code]);
            if (swapped == nullptr)
                return nullptr;
            *done = true;
            return lir_simplify_and_fold_node(context, swapped);
        }
        // A pointer plus an offset keeps the pointer as the base.
        if (op == CMPBE_OP_ADD && lir_type_get_kind(node->type) == LIR_TYPE_KIND_POINTER &&
            lir_type_get_kind(a->type) == LIR_TYPE_KIND_POINTER && lir_type_get_kind(b->type) != LIR_TYPE_KIND_POINTER)
            return node;
        node = lirp_rebuild_swapped(context, node, node->payload.imm.value);
        if (node == nullptr)
            return nullptr;
    }
}

// Builds another node with the opcode, block and payload of the pattern and simplifies it. The
// type is passed separately because lirp_reassociate uses it for the merged constant as well as
// for the final result.
lir_node *lirp_new_like(lir_context *context, lir_node *pattern, lir_type type, lir_node *a, lir_node *b)
{
    lir_node *n = lir_node_new_binary(context, pattern->block, pattern->opcode, type, a, b);
    if (n == nullptr)
        return nullptr;
    n->payload = pattern->payload;
    return lir_simplify_and_fold_node(context, n);
}

// Step 4: OP(OP(b, c2), c1) -> OP(b, OP(c1, c2)), through swizzles and,
// for float adds and multiplies without signed zeros, negations.
lir_node *lirp_reassociate(lir_context *context, lir_node *node)
{
    uint32_t op = node->opcode;
    if (!lirp_reassociates(context, op) || lir_node_num_operands(node) != 2)
        return node;
    lir_node *a = lir_node_get_operand(node, 0);
    lir_node *c1 = lir_node_get_operand(node, 1);
    // Relies on lirp_canonical_order having run: a lone constant is looked for in second place
    // only.
    if (!lirp_is_const(c1))
        return node;
    bool float_op = op == CMPBE_OP_FADD || op == CMPBE_OP_FMUL;
    // Moving a negation into a sum can flip the sign of a zero. With b = -3 and c2 = 3, -(b + c2)
    // is -0.0 but -b + -c2 is +0.0.
    bool through_negations = float_op && !lirp_signed_zeros(context);
    uint32_t swizzles = 0, negations = 0;
    lir_node *inner = a;
    // Walks down from the first operand through one-operand swizzles and, where allowed,
    // negations, counting both, until it meets something else. That node must be the same
    // operation with a constant second operand.
    for (;;) {
        if (inner->opcode == CMPBE_OP_SWIZZLE && lir_node_num_operands(inner) == 1) {
            swizzles++;
        } else if (through_negations && inner->opcode == CMPBE_OP_FNEG && lir_node_num_operands(inner) == 1) {
            negations++;
        } else {
            break;
        }
        inner = lir_node_get_operand(inner, 0);
    }
    if (inner->opcode != op || lir_node_num_operands(inner) != 2)
        return node;
    lir_node *b = lir_node_get_operand(inner, 0);
    lir_node *c2 = lir_node_get_operand(inner, 1);
    if (!lirp_is_const(c2))
        return node;
    // b and c2 sit below the chain, so they are rebuilt as seen from its top before they can be
    // combined with c1, which sits above it.
    if (swizzles + negations > 0) {
        lir_node *rebuilt[2];
        if (!lir_simplify_rebuild_chain(context, a, inner, rebuilt))
            return nullptr;
        b = rebuilt[0];
        c2 = rebuilt[1];
    }
    // Pairs of negations cancel, so just an odd count matters. A sum needs both parts negated: -(b
    // + 3) + 5 becomes -b + (5 + -3), that is -b + 2. A product takes the sign once, on the
    // constant: -(b x 3) x 5 becomes b x (5 x -3), that is b x -15.
    if (negations % 2 == 1) {
        if (op == CMPBE_OP_FADD) {
            lir_node *nb = lir_node_new_unary(context, b->block, CMPBE_OP_FNEG, b->type, b);
            if (nb == nullptr || (b = lir_simplify_and_fold_node(context, nb)) == nullptr)
                return nullptr;
        }
        lir_node *nc = lir_node_new_unary(context, node->block, CMPBE_OP_FNEG, c2->type, c2);
        if (nc == nullptr || (c2 = lir_simplify_and_fold_node(context, nc)) == nullptr)
            return nullptr;
    }
    // The merged constant has the type of c1, not of the node: in a pointer add the node is a
    // pointer while the constants are offsets. Example: (p + 4) + 8 first gives 12 as an offset,
    // then p + 12 as a pointer.
    lir_node *t = lirp_new_like(context, node, c1->type, c1, c2);
    if (t == nullptr)
        return nullptr;
    lir_node *r = lirp_new_like(context, node, node->type, b, t);
    return r;
}

// Opcodes for which lir_simplify_node tries lir_simplify_partial_lanes, once their rule group has
// returned the node unchanged.
bool lirp_has_partial_lane_fallback(uint32_t opcode)
{
    switch (opcode) {
    case CMPBE_OP_ADD:
    case CMPBE_OP_SUB:
    case CMPBE_OP_MUL:
    case CMPBE_OP_SDIV:
    case CMPBE_OP_UDIV:
    case CMPBE_OP_FADD:
    case CMPBE_OP_FMUL:
    case CMPBE_OP_FDIV_TARGET:
    case CMPBE_OP_AND:
    case CMPBE_OP_ANDNOT:
    case CMPBE_OP_OR:
    case CMPBE_OP_ORNOT:
    case CMPBE_OP_XOR:
        return true;
    default:
        return false;
    }
}

// Step 5: the rule group of the opcode; the node itself for opcodes
// without one.
lir_node *lirp_dispatch(lir_context *context, lir_node *node)
{
    uint32_t op = node->opcode;
    switch (op) {
    case CMPBE_OP_ADD:
    case CMPBE_OP_MUL:
    case CMPBE_OP_SDIV:
    case CMPBE_OP_SUB:
    case CMPBE_OP_UDIV:
    case CMPBE_OP_AND:
    case CMPBE_OP_ANDNOT:
    case CMPBE_OP_NAND:
    case CMPBE_OP_NOR:
    case CMPBE_OP_OR:
    case CMPBE_OP_ORNOT:
    case CMPBE_OP_XNOR:
    case CMPBE_OP_XOR:
    case CMPBE_OP_UMAX:
    case CMPBE_OP_UMIN:
    case CMPBE_OP_ASHR:
    case CMPBE_OP_LSHR:
    case CMPBE_OP_SHL:
        return lir_simplify_integer(context, node);
    case CMPBE_OP_FADD:
    case CMPBE_OP_FDIV_TARGET:
    case CMPBE_OP_FMUL:
    case CMPBE_OP_FNEG:
    case CMPBE_OP_RCP:
    case CMPBE_OP_POW:
    case CMPBE_OP_FABS:
    case CMPBE_OP_FMAX:
    case CMPBE_OP_FMIN:
    case CMPBE_OP_CEIL:
    case CMPBE_OP_FLOOR:
    case CMPBE_OP_ROUND:
    case CMPBE_OP_ROUND_ZERO:
    case CMPBE_OP_SIGN:
    case CMPBE_OP_DOT:
    case CMPBE_OP_PROJECT_Y:
    case CMPBE_OP_PROJECT_Z:
    case CMPBE_OP_PROJECT_W:
    case CMPBE_OP_FSAT:
    case CMPBE_OP_FSAT_POS:
    case CMPBE_OP_FSAT_SIGNED:
        return lir_simplify_float(context, node);
    case CMPBE_OP_BITCMP:
    case CMPBE_OP_BITCMP_ALL:
    case CMPBE_OP_BITCMP_ANY:
    case CMPBE_OP_FCMP:
    case CMPBE_OP_FCMP_ALL:
    case CMPBE_OP_FCMP_ANY:
    case CMPBE_OP_ICMP:
    case CMPBE_OP_ICMP_ALL:
    case CMPBE_OP_ICMP_ANY:
    case CMPBE_OP_EXTRACT:
    case CMPBE_OP_SELECT:
        return lir_simplify_compare(context, node);
    case CMPBE_OP_BITCAST:
    case CMPBE_OP_PHI:
        return lir_simplify_bitcast_phi(context, node);
    case CMPBE_OP_INSERT:
        return lir_simplify_insert(context, node);
    case CMPBE_OP_SWIZZLE:
        return lir_simplify_swizzle(context, node);
    case CMPBE_OP_COMBINE:
        return lir_simplify_combine(context, node);
    case CMPBE_OP_LOAD:
    case CMPBE_OP_STORE:
        return lir_simplify_memory(context, node);
    default:
        // SMAX, SMIN and FMAX_NAN end up here too: they take part in operand ordering and
        // re-association but have no rule group.
        return node;
    }
}

int64_t lirp_sign_extend(uint64_t bits, uint32_t size_class)
{
    // Moves the top bit of the lane to bit 63 and shifts back arithmetically, which also drops any
    // bits above the lane. For a one-byte lane the shift is 56, so 0x80 becomes -128. Size classes
    // from 3 up use all 64 bits and need no shift.
    uint32_t shift = size_class >= 3 ? 0 : 64 - 8 * lir_size_class_bytes(size_class);
    return static_cast<int64_t>(bits << shift) >> shift;
}

// Lane i of both constants equal as the comparison of the rules asks.
bool lirp_lane_equal(const lir_node *a, const lir_node *b, uint32_t i, bool zero_sensitive)
{
    uint32_t size_class = lir_type_get_element_size(a->type);
    bool float_lanes = lir_type_get_kind(a->type) == LIR_TYPE_KIND_FLOAT && size_class >= LIR_SIZE_CLASS_16 &&
                       size_class <= LIR_SIZE_CLASS_64;
    // Anything but a 16- to 64-bit float lane is compared by its bits, cut to the lane's width.
    if (!float_lanes)
        return lirp_sign_extend(lir_const_get_lane_bits(a, i), size_class) ==
               lirp_sign_extend(lir_const_get_lane_bits(b, i), size_class);
    double x = lir_const_get_lane_float(a, i);
    double y = lir_const_get_lane_float(b, i);
    // The == below cannot tell +0.0 from -0.0, so a zero-sensitive comparison rejects a lane with
    // a zero on either side, even when both zeros have the same sign.
    if (zero_sensitive && (x == 0.0 || y == 0.0))
        return false;
    // Two NaNs count as equal whatever their payload bits; a NaN never equals a number.
    if (x != x || y != y)
        return x != x && y != y;
    return x == y;
}

} // namespace

uint32_t lir_simplify_negate_code(uint32_t code)
{
    // Codes 12 to 15 have no negation and give the table's 16. Callers must check the result
    // before they put it into a node.
    return code < 16 ? kNegateCode[code] : LIR_SIMPLIFY_NO_CODE;
}

uint32_t lir_simplify_mirror_code(uint32_t code)
{
    return code < 16 ? kMirrorCode[code] : LIR_SIMPLIFY_NO_CODE;
}

uint32_t lir_simplify_negated_operand_code(uint32_t code)
{
    return code < 16 ? kNegatedOperandCode[code] : LIR_SIMPLIFY_NO_CODE;
}

bool lir_simplify_is_zero_like(const lir_node *node)
{
    return lir_simplify_is_splat(node, 0);
}

bool lir_simplify_is_all_ones(const lir_node *node)
{
    // For a boolean constant this means every lane true, since lir_simplify_is_splat treats any
    // nonzero value as true.
    return lir_simplify_is_splat(node, -1);
}

bool lir_simplify_is_splat(const lir_node *node, int64_t value)
{
    if (!lirp_is_const(node))
        return false;
    // Boolean lanes hold just a truth value, so -1 and 1 both ask for a splat of true here, while
    // for other kinds they are different values.
    if (lir_type_get_kind(node->type) == LIR_TYPE_KIND_BOOL)
        return lir_const_is_bool_splat(node, value != 0);
    return lir_const_is_int_splat(node, value);
}

bool lir_simplify_consts_equal(const lir_node *a, const lir_node *b, bool zero_sensitive)
{
    if (!lirp_is_const(a) || !lirp_is_const(b))
        return false;
    // The lane loop reads both constants with the size and kind taken from a, so the shapes must
    // match first. Kinds are told apart just as float or not float: an integer and a pointer
    // constant of the same width and bits are equal.
    if (lir_type_get_vector_width(a->type) != lir_type_get_vector_width(b->type) ||
        lir_type_get_element_size(a->type) != lir_type_get_element_size(b->type) ||
        (lir_type_get_kind(a->type) == LIR_TYPE_KIND_FLOAT) != (lir_type_get_kind(b->type) == LIR_TYPE_KIND_FLOAT))
        return false;
    uint32_t lanes = lir_type_get_vector_width(a->type);
    for (uint32_t i = 0; i < lanes; i++)
        if (!lirp_lane_equal(a, b, i, zero_sensitive))
            return false;
    return true;
}

bool lir_simplify_same_value(const lir_node *a, const lir_node *b, uint32_t mode)
{
    // Mode 0 wants the same node or equal constants, with +0.0 and -0.0 counted as equal. Modes 1
    // and 2 test each side by itself, so the two constants need not share a type. Any other mode
    // matches nothing.
    switch (mode) {
    case 0:
        return a == b || lir_simplify_consts_equal(a, b, false);
    case 1:
        return lir_simplify_is_zero_like(a) && lir_simplify_is_zero_like(b);
    case 2:
        return lir_simplify_is_all_ones(a) && lir_simplify_is_all_ones(b);
    default:
        return false;
    }
}

// Tells whether an opcode belongs to a numbered class of the rules. The immediate, a condition
// code, matters just for the ICMP classes 3 and 4.
bool lir_simplify_op_in_class(uint32_t opcode, uint32_t immediate, uint32_t class_id)
{
    switch (class_id) {
    case 0:
        return opcode == CMPBE_OP_AND;
    case 1:
        return opcode == CMPBE_OP_OR;
    case 2:
        return opcode == CMPBE_OP_MUL;
    case 3:
        return opcode == CMPBE_OP_ICMP && immediate == 0;
    case 4:
        return opcode == CMPBE_OP_ICMP && (immediate == 2 || immediate == 6);
    case 5:
        return opcode == CMPBE_OP_ASHR || opcode == CMPBE_OP_LSHR || opcode == CMPBE_OP_SHL;
    default:
        // Every class number above 5 lands here and accepts ASHR alone, whereas class 5 accepts
        // all three shifts.
        return opcode == CMPBE_OP_ASHR;
    }
}

uint32_t lir_floor_log2(uint64_t value)
{
    // Counts the halvings needed to reach 1: 10 goes to 5, 2 and 1, which gives 3. Both 0 and 1
    // give 0, so callers that care about zero must test for it first.
    uint32_t index = 0;
    while (value > 1) {
        value >>= 1;
        index++;
    }
    return index;
}

// Runs the steps on one node. The result is the input itself if nothing applied, a replacement, or
// nullptr on failure. A mere operand swap also counts as a replacement, as the swapped copy is
// returned even when no later rule matches.
lir_node *lir_simplify_node(lir_context *context, lir_node *node)
{
    // Opcodes past FSAT_SIGNED are left alone, so a new opcode that needs simplifying has to sit
    // before it in the enum.
    if (node->opcode > CMPBE_OP_FSAT_SIGNED)
        return node;
    lir_node *current = lirp_propagate_undef(context, node);
    if (current == nullptr)
        return nullptr;
    // Conversions leave here with their own rules and a follow-up pass; ordering, re-association
    // and dispatch do not see them.
    if (lirp_is_conversion_opcode(current->opcode)) {
        lir_node *converted = lir_simplify_conversion(context, current);
        if (converted == nullptr)
            return nullptr;
        return lir_simplify_conversion_followup(context, converted);
    }
    bool done = false;
    current = lirp_canonical_order(context, current, &done);
    if (current == nullptr || done)
        return current;
    lir_node *reassociated = lirp_reassociate(context, current);
    if (reassociated == nullptr)
        return nullptr;
    // A re-associated node was already simplified when it was built, so it goes straight out. If
    // simplification led back to the input node, returning that would look like no change, so the
    // work goes on with current instead.
    if (reassociated != current && reassociated != node)
        return reassociated;
    lir_node *result = lirp_dispatch(context, current);
    if (result == nullptr)
        return nullptr;
    // Tried last, and just when the rule group left the node unchanged, so a whole-vector rule
    // takes precedence over a per-lane one.
    if (result == current && lirp_has_partial_lane_fallback(current->opcode))
        result = lir_simplify_partial_lanes(context, current);
    return result;
}
