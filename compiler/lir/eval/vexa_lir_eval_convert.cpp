// Conversions of the LIR evaluator in which a float lane takes part:
// widening, narrowing, float to boolean, float to integer and integer to
// float. Every rounding goes through the soft-float conversions under the
// node's rounding immediate, so the host's floating-point settings never
// matter. A path is chosen by the operand's and the node's lane sizes;
// there is no 8-bit float format, so an 8-bit float lane (operand of a
// float-to-anything conversion, result of an integer-to-float one) is a
// mistyped node and is not evaluated.

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/eval/vexa_lir_evalp.h"
#include "compiler/lir/sfu/vexa_lir_softfloat.h"

namespace {

// One lane: the operand lane zero-extended, with its class, the result's
// class and the mapped rounding mode.
typedef uint64_t (*lirp_convert_rule)(uint64_t value, uint32_t operand_class, uint32_t result_class,
                                      softfloat_round_mode mode);

// Operand 0 read at its own lane size (classes above 64 bits as 64), the
// node's lane count through the rule, stored at result_class.
lir_node *lirp_convert_lanes(lir_context *context, lir_node *node, uint32_t result_class, lirp_convert_rule rule)
{
    lir_node *a = lirp_eval_view(context, node, 0);
    if (a == nullptr)
        return nullptr;
    uint32_t operand_class = lirp_eval_lane_class(lir_type_get_element_size(a->type));
    // The mode is read once; the mapping is the same for every lane.
    softfloat_round_mode mode = static_cast<softfloat_round_mode>(lir_rounding_mode_map(node->payload.imm.value));
    uint32_t bytes = lir_size_class_bytes(operand_class);
    // Every lane of the node is computed below; the store reads no other.
    uint64_t lanes[LIR_EVAL_MAX_VIEWS];
    uint32_t n = lirp_eval_lane_count(node->type);
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = rule(lirp_eval_view_lane(a, i, bytes), operand_class, result_class, mode);
    return lirp_eval_store(context, result_class, lanes);
}

// The operand's lane size class, or 0 when there is no operand to view.
uint32_t lirp_operand_class(lir_node *node)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    return a == nullptr ? 0 : lirp_eval_lane_class(lir_type_get_element_size(a->type));
}

// A float lane of class 1 to 3 widened exactly to the format of class
// `to` (at least its own).
uint64_t lirp_widen(uint64_t value, uint32_t from, uint32_t to)
{
    if (from == LIR_SIZE_CLASS_16 && to >= LIR_SIZE_CLASS_32) {
        value = softfloat_f16_to_f32(static_cast<uint32_t>(value));
        from = LIR_SIZE_CLASS_32;
    }
    if (from == LIR_SIZE_CLASS_32 && to == LIR_SIZE_CLASS_64)
        value = softfloat_f32_to_f64(static_cast<uint32_t>(value));
    return value;
}

// The format a float-to-integer conversion computes in: the operand's, or
// the result's when that is wider (the operand then widens exactly first).
uint32_t lirp_to_int_format(uint32_t operand_class, uint32_t result_class)
{
    return result_class > operand_class ? result_class : operand_class;
}

uint64_t lirp_f16_to_f64_lane(uint64_t value, uint32_t, uint32_t, softfloat_round_mode)
{
    return softfloat_f32_to_f64(softfloat_f16_to_f32(static_cast<uint32_t>(value)));
}

uint64_t lirp_f32_to_f16_lane(uint64_t value, uint32_t, uint32_t, softfloat_round_mode mode)
{
    return softfloat_f32_to_f16(static_cast<uint32_t>(value), mode);
}

uint64_t lirp_f64_to_f16_lane(uint64_t value, uint32_t, uint32_t, softfloat_round_mode mode)
{
    return softfloat_f64_to_f16(value, mode);
}

uint64_t lirp_f64_to_f32_lane(uint64_t value, uint32_t, uint32_t, softfloat_round_mode mode)
{
    return softfloat_f64_to_f32(value, mode);
}

// Zero, of either sign, is false; everything else, NaNs included, is true.
uint64_t lirp_float_to_bool_lane(uint64_t value, uint32_t operand_class, uint32_t, softfloat_round_mode)
{
    uint64_t magnitude = lirp_widen(value, operand_class, LIR_SIZE_CLASS_64) & ~(1ull << 63);
    return magnitude != 0 ? ~0ull : 0;
}

uint64_t lirp_float_to_sint_lane(uint64_t value, uint32_t operand_class, uint32_t result_class,
                                 softfloat_round_mode mode)
{
    uint32_t format = lirp_to_int_format(operand_class, result_class);
    uint64_t x = lirp_widen(value, operand_class, format);
    int64_t v;
    if (format == LIR_SIZE_CLASS_16)
        v = softfloat_f16_to_i16(static_cast<uint32_t>(x), mode);
    else if (format == LIR_SIZE_CLASS_32)
        v = softfloat_f32_to_i32(static_cast<uint32_t>(x), mode);
    else
        v = softfloat_f64_to_i64(x, mode);
    if (result_class < LIR_SIZE_CLASS_64) {
        int64_t max = static_cast<int64_t>((1ull << (8 * lir_size_class_bytes(result_class) - 1)) - 1);
        v = v > max ? max : v < -max - 1 ? -max - 1 : v;
    }
    return static_cast<uint64_t>(v);
}

uint64_t lirp_float_to_uint_lane(uint64_t value, uint32_t operand_class, uint32_t result_class,
                                 softfloat_round_mode mode)
{
    uint32_t format = lirp_to_int_format(operand_class, result_class);
    uint64_t x = lirp_widen(value, operand_class, format);
    uint64_t v;
    if (format == LIR_SIZE_CLASS_16)
        v = softfloat_f16_to_u16(static_cast<uint32_t>(x), mode);
    else if (format == LIR_SIZE_CLASS_32)
        v = softfloat_f32_to_u32(static_cast<uint32_t>(x), mode);
    else
        v = softfloat_f64_to_u64(x, mode);
    if (result_class < LIR_SIZE_CLASS_64) {
        uint64_t max = (1ull << (8 * lir_size_class_bytes(result_class))) - 1;
        v = v > max ? max : v;
    }
    return v;
}

// Integer to float: converted in the wider of the operand's integer format
// (8-bit lanes as 16-bit ones) and the result's float format, then narrowed
// to the result's, both steps under the same mode: the value is rounded
// twice, first to the wider format, as the GPU does.
uint64_t lirp_int_to_float_lane(uint64_t value, uint32_t operand_class, uint32_t result_class,
                                softfloat_round_mode mode, bool is_signed)
{
    uint32_t source = operand_class < LIR_SIZE_CLASS_16 ? LIR_SIZE_CLASS_16 : operand_class;
    uint32_t format = result_class > source ? result_class : source;
    int64_t s = lirp_eval_sign_extend(value, operand_class);
    uint64_t x;
    if (format == LIR_SIZE_CLASS_16)
        x = is_signed ? softfloat_i16_to_f16(static_cast<int32_t>(s), mode)
                      : softfloat_u16_to_f16(static_cast<uint32_t>(value), mode);
    else if (format == LIR_SIZE_CLASS_32)
        x = is_signed ? softfloat_i32_to_f32(static_cast<int32_t>(s), mode)
                      : softfloat_u32_to_f32(static_cast<uint32_t>(value), mode);
    else
        x = is_signed ? softfloat_i64_to_f64(s, mode) : softfloat_u64_to_f64(value, mode);
    if (format == result_class)
        return x;
    if (format == LIR_SIZE_CLASS_32)
        return softfloat_f32_to_f16(static_cast<uint32_t>(x), mode);
    return result_class == LIR_SIZE_CLASS_16 ? softfloat_f64_to_f16(x, mode) : softfloat_f64_to_f32(x, mode);
}

uint64_t lirp_sint_to_float_lane(uint64_t value, uint32_t operand_class, uint32_t result_class,
                                 softfloat_round_mode mode)
{
    return lirp_int_to_float_lane(value, operand_class, result_class, mode, true);
}

uint64_t lirp_uint_to_float_lane(uint64_t value, uint32_t operand_class, uint32_t result_class,
                                 softfloat_round_mode mode)
{
    return lirp_int_to_float_lane(value, operand_class, result_class, mode, false);
}

// A float-operand conversion to integer or boolean lanes of the node's
// size; not evaluated for an 8-bit operand.
lir_node *lirp_from_float(lir_context *context, lir_node *node, lirp_convert_rule rule)
{
    if (lirp_operand_class(node) == LIR_SIZE_CLASS_8)
        return nullptr;
    return lirp_convert_lanes(context, node, lirp_eval_lane_class(lir_type_get_element_size(node->type)), rule);
}

// An integer-to-float conversion to the node's format; not evaluated for
// 8-bit results.
lir_node *lirp_to_float(lir_context *context, lir_node *node, lirp_convert_rule rule)
{
    uint32_t result_class = lirp_eval_lane_class(lir_type_get_element_size(node->type));
    if (result_class == LIR_SIZE_CLASS_8)
        return nullptr;
    return lirp_convert_lanes(context, node, result_class, rule);
}

// A conversion from one operand format to a fixed result format; not
// evaluated when the operand has another format.
lir_node *lirp_fixed(lir_context *context, lir_node *node, uint32_t operand_class, uint32_t result_class,
                     lirp_convert_rule rule)
{
    lir_node *a = lir_eval_operand_view(node, 0);
    if (a == nullptr || lirp_eval_lane_class(lir_type_get_element_size(a->type)) != operand_class)
        return nullptr;
    return lirp_convert_lanes(context, node, result_class, rule);
}

} // namespace

lir_node *lir_eval_fext_f16_f64(lir_context *context, lir_node *node)
{
    return lirp_fixed(context, node, LIR_SIZE_CLASS_16, LIR_SIZE_CLASS_64, lirp_f16_to_f64_lane);
}

lir_node *lir_eval_fnarrow_f32_f16(lir_context *context, lir_node *node)
{
    return lirp_fixed(context, node, LIR_SIZE_CLASS_32, LIR_SIZE_CLASS_16, lirp_f32_to_f16_lane);
}

lir_node *lir_eval_fnarrow_f64_f16(lir_context *context, lir_node *node)
{
    return lirp_fixed(context, node, LIR_SIZE_CLASS_64, LIR_SIZE_CLASS_16, lirp_f64_to_f16_lane);
}

lir_node *lir_eval_fnarrow_f64_f32(lir_context *context, lir_node *node)
{
    return lirp_fixed(context, node, LIR_SIZE_CLASS_64, LIR_SIZE_CLASS_32, lirp_f64_to_f32_lane);
}

lir_node *lir_eval_float_to_bool(lir_context *context, lir_node *node)
{
    return lirp_from_float(context, node, lirp_float_to_bool_lane);
}

lir_node *lir_eval_ftosi(lir_context *context, lir_node *node)
{
    return lirp_from_float(context, node, lirp_float_to_sint_lane);
}

lir_node *lir_eval_ftoui(lir_context *context, lir_node *node)
{
    return lirp_from_float(context, node, lirp_float_to_uint_lane);
}

lir_node *lir_eval_sitofp(lir_context *context, lir_node *node)
{
    return lirp_to_float(context, node, lirp_sint_to_float_lane);
}

lir_node *lir_eval_uitofp(lir_context *context, lir_node *node)
{
    return lirp_to_float(context, node, lirp_uint_to_float_lane);
}
