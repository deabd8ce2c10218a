// Comparison handlers of the LIR evaluator: lane-wise bit-pattern, float
// and integer comparisons giving all-ones or zero lanes, and the reducing
// forms that spread one answer (every lane holds, some lane holds) over all
// result lanes. Floats compare through the soft-float library, so NaNs and
// signed zeros behave exactly.

#include "compiler/lir/eval/vexa_lir_evalp.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// One lane test of a condition at a size class.
typedef bool (*lirp_lane_test)(uint64_t a, uint64_t b, uint32_t size_class, uint32_t code);

// Flag 0 asks for equality, any other value for inequality. The patterns are compared as integers,
// so a NaN equals an identical NaN, while +0.0 and -0.0 differ.
bool lirp_bits_test(uint64_t a, uint64_t b, uint32_t, uint32_t flag)
{
    return flag == 0 ? a == b : a != b;
}

// Follows float rules, not bit patterns: a NaN equals nothing, itself included, and the two zeros
// are equal.
bool lirp_float_eq(uint64_t a, uint64_t b, uint32_t size_class)
{
    switch (size_class) {
    case LIR_SIZE_CLASS_16:
        return softfloat_f16_eq(static_cast<uint32_t>(a), static_cast<uint32_t>(b)) != 0;
    case LIR_SIZE_CLASS_32:
        return softfloat_f32_eq(static_cast<uint32_t>(a), static_cast<uint32_t>(b)) != 0;
    default:
        return softfloat_f64_eq(a, b) != 0;
    }
}

bool lirp_float_le(uint64_t a, uint64_t b, uint32_t size_class)
{
    switch (size_class) {
    case LIR_SIZE_CLASS_16:
        return softfloat_f16_le(static_cast<uint32_t>(a), static_cast<uint32_t>(b)) != 0;
    case LIR_SIZE_CLASS_32:
        return softfloat_f32_le(static_cast<uint32_t>(a), static_cast<uint32_t>(b)) != 0;
    default:
        return softfloat_f64_le(a, b) != 0;
    }
}

enum lirp_compare_form { LIRP_LANEWISE, LIRP_ALL, LIRP_ANY };

// Operands 0 and 1 at the size class, the node's lane count; the condition
// is the node's immediate.
lir_node *lirp_compare(lir_context *context, lir_node *node, uint32_t size_class, lirp_lane_test test,
                       lirp_compare_form form)
{
    lir_node *a = lirp_eval_view(context, node, 0);
    lir_node *b = lirp_eval_view(context, node, 1);
    if (a == nullptr || b == nullptr)
        return nullptr;
    // The same number is handed to the test for every lane, and its meaning depends on the test: a
    // flag for lirp_bits_test, a condition code for the integer and float tests.
    uint32_t code = node->payload.imm.value;
    uint32_t bytes = lir_size_class_bytes(size_class);
    uint32_t n = lirp_eval_lane_count(node->type);
    // Every lane of the node is computed below; the store reads no other.
    uint64_t lanes[LIR_EVAL_MAX_VIEWS];
    // The answer when no lane decides otherwise: true for "all", false for "any". A count of zero
    // lanes would give the same.
    bool answer = form == LIRP_ALL;
    // For LIRP_ALL a failing lane decides, for LIRP_ANY a holding one. With lane results true,
    // false, true, the "all" form stops at lane 1 with false, and the "any" form stops at lane 0
    // with true.
    for (uint32_t i = 0; i < n; i++) {
        bool holds = test(lirp_eval_view_lane(a, i, bytes), lirp_eval_view_lane(b, i, bytes), size_class, code);
        if (form == LIRP_LANEWISE) {
            lanes[i] = holds ? ~0ull : 0;
        } else if (holds != (form == LIRP_ALL)) {
            // The first lane that decides the answer ends the walk.
            answer = holds;
            break;
        }
    }
    // The reducing forms write no lane in the walk above, so this loop must fill all n of them
    // before the store reads the uninitialised array.
    if (form != LIRP_LANEWISE)
        for (uint32_t i = 0; i < n; i++)
            lanes[i] = answer ? ~0ull : 0;
    // The masks are stored at the class that was compared, so each result lane is as wide as an
    // operand lane.
    return lirp_eval_store(context, size_class, lanes);
}

// The width of the compared lanes is taken from the node's own type, with sizes above 64 bits
// handled as 64.
lir_node *lirp_int_compare(lir_context *context, lir_node *node, lirp_lane_test test, lirp_compare_form form)
{
    return lirp_compare(context, node, lirp_eval_lane_class(lir_type_get_element_size(node->type)), test, form);
}

lir_node *lirp_float_compare(lir_context *context, lir_node *node, lirp_compare_form form)
{
    uint32_t size_class = lirp_eval_float_class(node);
    if (size_class == 0)
        return nullptr;
    return lirp_compare(context, node, size_class, lirp_eval_float_test, form);
}

} // namespace

bool lirp_eval_float_less(uint64_t a, uint64_t b, uint32_t size_class)
{
    switch (size_class) {
    case LIR_SIZE_CLASS_16:
        return softfloat_f16_lt(static_cast<uint32_t>(a), static_cast<uint32_t>(b)) != 0;
    case LIR_SIZE_CLASS_32:
        return softfloat_f32_lt(static_cast<uint32_t>(a), static_cast<uint32_t>(b)) != 0;
    default:
        return softfloat_f64_lt(a, b) != 0;
    }
}

// Codes 10 to 14 are equal, not equal, greater or equal, greater, and less or equal; any other
// code tests less. With a NaN on either side only "not equal" holds.
bool lirp_eval_float_test(uint64_t a, uint64_t b, uint32_t size_class, uint32_t code)
{
    bool unordered = lirp_eval_is_nan(a, size_class) || lirp_eval_is_nan(b, size_class);
    switch (code) {
    case 10:
        return lirp_float_eq(a, b, size_class);
    case 11:
        return !lirp_float_eq(a, b, size_class);
    case 12:
        // Greater or equal is formed as "not less", which alone would be true for a NaN because
        // less is false there. The unordered check turns that case into false; code 13 needs it
        // for the same reason.
        return !unordered && !lirp_eval_float_less(a, b, size_class);
    case 13:
        return !unordered && !lirp_float_le(a, b, size_class);
    case 14:
        return lirp_float_le(a, b, size_class);
    default:
        return lirp_eval_float_less(a, b, size_class);
    }
}

// Codes 0 and 1 test equality, 2 to 5 compare signed, 6 to 8 and the default compare unsigned. For
// 8-bit 0xff against 0x01, code 5 (signed less) holds because -1 < 1, and code 7 (unsigned
// greater) holds because 255 > 1.
bool lirp_eval_int_test(uint64_t a, uint64_t b, uint32_t size_class, uint32_t code)
{
    // Only the signed codes use the extended copies; the unsigned ones compare a and b as passed
    // in, so these must be zero-extended.
    int64_t sa = lirp_eval_sign_extend(a, size_class), sb = lirp_eval_sign_extend(b, size_class);
    switch (code) {
    case 0:
        return a == b;
    case 1:
        return a != b;
    case 2:
        return sa >= sb;
    case 3:
        return sa > sb;
    case 4:
        return sa <= sb;
    case 5:
        return sa < sb;
    case 6:
        return a >= b;
    case 7:
        return a > b;
    case 8:
        return a <= b;
    default:
        return a < b;
    }
}

lir_node *lir_eval_cmp_bits(lir_context *context, lir_node *node)
{
    return lirp_int_compare(context, node, lirp_bits_test, LIRP_LANEWISE);
}

lir_node *lir_eval_icmp(lir_context *context, lir_node *node)
{
    return lirp_int_compare(context, node, lirp_eval_int_test, LIRP_LANEWISE);
}

// Shares the lane test and its codes with lir_eval_icmp; only the reduction differs, here and in
// the "any" form.
lir_node *lir_eval_icmp_all(lir_context *context, lir_node *node)
{
    return lirp_int_compare(context, node, lirp_eval_int_test, LIRP_ALL);
}

lir_node *lir_eval_icmp_any(lir_context *context, lir_node *node)
{
    return lirp_int_compare(context, node, lirp_eval_int_test, LIRP_ANY);
}

lir_node *lir_eval_fcmp(lir_context *context, lir_node *node)
{
    return lirp_float_compare(context, node, LIRP_LANEWISE);
}

lir_node *lir_eval_fcmp_all(lir_context *context, lir_node *node)
{
    return lirp_float_compare(context, node, LIRP_ALL);
}

lir_node *lir_eval_fcmp_any(lir_context *context, lir_node *node)
{
    return lirp_float_compare(context, node, LIRP_ANY);
}
