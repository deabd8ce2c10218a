#ifndef VEXA_LIR_EVALP_H
#define VEXA_LIR_EVALP_H

// What the evaluator's driver, dispatcher and handlers share.

#include <stdint.h>
#include <string.h>

#include "compiler/lir/eval/vexa_lir_eval.h"

// The value buffer lives in the node's second scratch word.
inline uint8_t *lirp_eval_buffer(const lir_node *node)
{
    return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(node->scratch[1]));
}

inline void lirp_eval_set_buffer(lir_node *node, uint8_t *buffer)
{
    node->scratch[1] = reinterpret_cast<uintptr_t>(buffer);
}

// The lanes a handler computes: the type's, at most 16.
inline uint32_t lirp_eval_lane_count(lir_type type)
{
    uint32_t n = lir_type_get_vector_width(type);
    return n < LIR_EVAL_MAX_VIEWS ? n : LIR_EVAL_MAX_VIEWS;
}

// Lane i of a view read as `bytes` bytes (1, 2, 4 or 8), zero-extended;
// lanes past the end of the view's value read as 0, so a malformed operand
// type never makes a handler read behind a buffer.
inline uint64_t lirp_eval_view_lane(const lir_node *view, uint32_t i, uint32_t bytes)
{
    if (static_cast<uint64_t>(i + 1) * bytes > lir_type_get_size_bytes(view->type))
        return 0;
    // A read of the lane's own width: one load, where a copy of a variable
    // length is a call and a wider read of the bytes it wrote stalls.
    const uint8_t *lane = view->payload.lanes + static_cast<size_t>(i) * bytes;
    switch (bytes) {
    case 1:
        return *lane;
    case 2: {
        uint16_t value;
        memcpy(&value, lane, sizeof value);
        return value;
    }
    case 4: {
        uint32_t value;
        memcpy(&value, lane, sizeof value);
        return value;
    }
    case 8: {
        uint64_t value;
        memcpy(&value, lane, sizeof value);
        return value;
    }
    default: {
        uint64_t value = 0;
        memcpy(&value, lane, bytes < sizeof value ? bytes : sizeof value);
        return value;
    }
    }
}

// The lane size class a handler works at when it serves every class: the
// classes above 64 bits are read as 64-bit lanes.
inline uint32_t lirp_eval_lane_class(uint32_t size_class)
{
    return size_class > LIR_SIZE_CLASS_64 ? LIR_SIZE_CLASS_64 : size_class;
}

// The node's own size class when it is a float one (1 to 3), else 0:
// there is no 8-bit float format.
inline uint32_t lirp_eval_float_class(const lir_node *node)
{
    uint32_t size_class = lir_type_get_element_size(node->type);
    return size_class >= LIR_SIZE_CLASS_16 && size_class <= LIR_SIZE_CLASS_64 ? size_class : 0;
}

// A lane value of the size class sign-extended to 64 bits.
inline int64_t lirp_eval_sign_extend(uint64_t value, uint32_t size_class)
{
    uint32_t shift = 64 - 8 * lir_size_class_bytes(size_class);
    return static_cast<int64_t>(value << shift) >> shift;
}

// A float lane of the size class (1 to 3) is a NaN when its magnitude is
// above that of +infinity.
inline bool lirp_eval_is_nan(uint64_t x, uint32_t size_class)
{
    static const uint64_t kInfinity[4] = {0, 0x7c00u, 0x7f800000u, 0x7ff0000000000000ull};
    uint64_t magnitude = x & ((1ull << (8 * lir_size_class_bytes(size_class) - 1)) - 1);
    return magnitude > kInfinity[size_class > LIR_SIZE_CLASS_64 ? LIR_SIZE_CLASS_64 : size_class];
}

// The soft-float library's ordered less-than of the float class (1 to 3):
// false with a NaN and for two zeros of any signs.
bool lirp_eval_float_less(uint64_t a, uint64_t b, uint32_t size_class);

// The float condition codes on lanes of a float class: 10 =, 11 != (true
// when unordered), 12 >=, 13 > (both false when unordered), 14 <=, any
// other <.
bool lirp_eval_float_test(uint64_t a, uint64_t b, uint32_t size_class, uint32_t code);

struct drovane_eval_context;

// The instruction model of the compile's target GPU from its hardware
// feature bits (none without a target), NULL when memory ran out; freed
// with drovane_eval_context_free.
drovane_eval_context *lirp_eval_target_model(const lir_context *context);

// ---- Lane rules the constant folder shares, so that a folded constant and
// an evaluated value are the same bits.

// a times b in the float format of the size class (1 to 3), nearest even,
// default NaNs of payload 0; a binary32 product is exact before its one
// rounding.
uint64_t lirp_eval_fmul_lane(uint64_t a, uint64_t b, uint32_t size_class);

// One term of the dot product, acc + x times y, in binary16 (size class 1)
// or binary32 (any other): the product and the sum each rounded to nearest
// even, never fused.
uint32_t lirp_eval_dot_step(uint32_t acc, uint32_t x, uint32_t y, uint32_t size_class);

// A one-operand float lane rule of the size class (1 to 3) with an
// argument.
typedef uint64_t (*lirp_eval_float_rule)(uint64_t a, uint32_t size_class, int32_t arg);

// Round to an integral value in the soft-float rounding mode `mode`.
uint64_t lirp_eval_round_lane(uint64_t a, uint32_t size_class, int32_t mode);

// The fixed-range clamp `clamp` (a lir_eval_clamp) through the
// NaN-propagating maximum and minimum.
uint64_t lirp_eval_clamp_lane(uint64_t a, uint32_t size_class, int32_t clamp);

// x times 2 to the n in binary16 (size class 1) or binary32 (any other) in
// the soft-float rounding mode; how n is read from its lane is the caller's.
uint64_t lirp_eval_ldexp_lane(uint64_t x, int32_t n, uint32_t size_class, int32_t mode);

// A binary32 lane through the special-function unit model, modifier 3: the
// one-operand functions (exp2, log2, sqrt) of x, y not read, and pow of x
// and y in its two steps (code not read).
uint32_t lirp_eval_sfu_unary_lane(int32_t code, uint32_t x, uint32_t y);
uint32_t lirp_eval_sfu_pow_lane(int32_t code, uint32_t x, uint32_t y);

// lir_eval_operand_view in the views of the context under evaluation,
// which the handlers are given: no walk from the node to its module.
// Inline: every handler takes its operands through it.
inline lir_node *lirp_eval_view(lir_context *context, lir_node *node, uint32_t i)
{
    if (context == nullptr || context->eval_views == nullptr || i >= LIR_EVAL_MAX_VIEWS)
        return nullptr;
    lir_use *edge = lir_node_get_operand_edge(node, i);
    if (edge == nullptr)
        return nullptr;
    lir_node *operand = lir_use_source(edge);
    uint8_t *buffer = lirp_eval_buffer(operand);
    if (buffer == nullptr)
        return nullptr;
    lir_node *view = &context->eval_views[i];
    view->opcode = CMPBE_OP_CONSTANT;
    view->type = operand->type;
    view->payload.lanes = buffer;
    return view;
}

// Stores 64-bit lanes through the result store of the size class (0 to 3),
// each cut to the lane width; returns the node under evaluation.
lir_node *lirp_eval_store(lir_context *context, uint32_t size_class, const uint64_t *lanes);

// A lane rule of two integer operands of a size class: a and b
// zero-extended, the result cut to the lane width by the store.
typedef uint64_t (*lirp_eval_int_rule)(uint64_t a, uint64_t b, uint32_t size_class);

// Operands 0 and 1 read at the size class for the node's lane count, the
// rule per lane, the result stored at the size class. NULL when an operand
// cannot be viewed.
lir_node *lirp_eval_int_binary(lir_context *context, lir_node *node, uint32_t size_class, lirp_eval_int_rule rule);

// The division rules of every lane width; b = 0 gives all ones.
uint64_t lirp_eval_sdiv_lane(uint64_t a, uint64_t b, uint32_t size_class);
uint64_t lirp_eval_udiv_lane(uint64_t a, uint64_t b, uint32_t size_class);

// The integer condition codes on lanes of a size class: 0 =, 1 !=, 2-5
// signed >=, >, <=, <, 6-8 unsigned >=, >, <=, any other unsigned <.
bool lirp_eval_int_test(uint64_t a, uint64_t b, uint32_t size_class, uint32_t code);

// The reductions of the bit-pattern comparisons at any lane size (0 to 3):
// every lane pair (all) or the first that holds (any), the node's immediate
// as the condition flag; NULL when an operand cannot be viewed.
lir_node *lirp_eval_bit_reduction(lir_context *context, lir_node *node, uint32_t size_class, bool all);

#endif
