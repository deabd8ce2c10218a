#ifndef VEXA_LIR_OPCODE_H
#define VEXA_LIR_OPCODE_H

// LIR operation codes. A node's opcode field holds one of the 236 codes
// CMPBE_OP_ADD (0) to CMPBE_OP_STORE_235 (235); vexa_lir_opcodes.inc is
// their one table, read by the enumeration, the names, the token form and
// the evaluator's dispatch.

#include <stdint.h>

enum lir_opcode : uint32_t {
#define LIR_OPCODE(code, name, ...) CMPBE_OP_##name = code,
#include "compiler/lir/core/vexa_lir_opcodes.inc"
#undef LIR_OPCODE
};

#define LIR_OPCODE_COUNT 236u

// The operand count of a code whose count varies.
#define LIR_VARIADIC 0xffu

// What a node's payload holds.
enum lir_opcode_payload : uint8_t {
    LIR_PAYLOAD_NONE,
    // A 32-bit immediate in w0.
    LIR_PAYLOAD_VALUE,
    // Condition codes in w0: bit pattern, float, integer (lir_compare_code).
    LIR_PAYLOAD_BIT_CONDITION,
    LIR_PAYLOAD_FLOAT_CONDITION,
    LIR_PAYLOAD_INT_CONDITION,
    // A conversion's rounding mode in w0 (lir_rounding_mode_map).
    LIR_PAYLOAD_ROUNDING,
    // A memory operation's alignment in w0 and its flags byte.
    LIR_PAYLOAD_ALIGNMENT,
    // Barrier mode bits in w0 and two flags in the byte after it.
    LIR_PAYLOAD_BARRIER,
    // Two flag bytes of a tile read.
    LIR_PAYLOAD_TILE,
    // Target operation words w0 to w2.
    LIR_PAYLOAD_WORDS,
    LIR_PAYLOAD_SYMBOL,
    LIR_PAYLOAD_CALLEE,
    LIR_PAYLOAD_LANES,
    LIR_PAYLOAD_PARAMETER,
    LIR_PAYLOAD_SWIZZLE,
    LIR_PAYLOAD_ALLOCA,
    LIR_PAYLOAD_TEXTURE,
};

// Who computes a node's value when the evaluator meets it.
enum lir_eval_family : uint8_t {
    // Not the dispatcher: the evaluation driver supplies constants, phis,
    // undefs and return values itself and offers the rest to its caller.
    LIR_EVAL_NONE,
    // Integer and float arithmetic handlers.
    LIR_EVAL_ARITH,
    // Select, reinterpretation, boolean widening and lane reductions.
    LIR_EVAL_SELECT,
    // Integer and boolean lane-width conversions.
    LIR_EVAL_INT_WIDTH,
    // Conversions to and from floating point.
    LIR_EVAL_FLOAT_CONVERT,
    // Float absolute value, minimum, maximum, ceiling and ldexp.
    LIR_EVAL_FLOAT_MINMAX,
    // Special functions through the special-function-unit model.
    LIR_EVAL_SPECIAL,
    // Swizzle and combine.
    LIR_EVAL_LANES,
    // Arithmetic shift right and leading sign bits.
    LIR_EVAL_SHIFT,
    // The comparison, bitwise, rounding and dot-product handlers of the
    // evaluator core.
    LIR_EVAL_CORE,
    // A lane rule of the dispatcher itself.
    LIR_EVAL_DISPATCH,
    // Evaluated; lanes without a float format (or a GPU model to compute
    // with) are accepted with no value written.
    LIR_EVAL_ACCEPT,
};

struct lir_opcode_info {
    // The enumerator, "CMPBE_OP_ADD" for code 0.
    const char *name;
    // LIR_VARIADIC where the count varies.
    uint8_t operands;
    lir_opcode_payload payload;
    // By the node's element size class 0 to 3.
    lir_eval_family eval[4];
};

// The row of a code; NULL above 235.
const lir_opcode_info *lir_opcode_get_info(uint32_t code);
// NULL above 235.
const char *lir_opcode_name(uint32_t code);
// The evaluation family of a node of the code at the node's size class and
// its operand 0's size class; LIR_EVAL_NONE above 235 and above class 3.
lir_eval_family lir_opcode_eval_family(uint32_t code, uint32_t node_size_class, uint32_t operand_size_class);

// The token form writes an operation as token 291 + code.
#define LIR_TOKEN_OPCODE_BASE 291u
inline uint32_t lir_opcode_token(uint32_t code)
{
    return LIR_TOKEN_OPCODE_BASE + code;
}
// Whether a token is an operation, and which.
inline bool lir_opcode_from_token(uint32_t token, uint32_t *code)
{
    uint32_t c = token - LIR_TOKEN_OPCODE_BASE;
    if (c >= LIR_OPCODE_COUNT)
        return false;
    *code = c;
    return true;
}

// Condition codes of comparison nodes. Integer comparisons (24 to 26) take
// 0 to 9, and any larger value compares as 9; float comparisons (21 to 23)
// take 10 to 15, and any other value compares as 15; bit-pattern
// comparisons (18 to 20) are equal for 0 and not equal for anything else.
enum lir_compare_code : uint32_t {
    LIR_CMP_EQ = 0,
    LIR_CMP_NE = 1,
    LIR_CMP_SGE = 2,
    LIR_CMP_SGT = 3,
    LIR_CMP_SLE = 4,
    LIR_CMP_SLT = 5,
    LIR_CMP_UGE = 6,
    LIR_CMP_UGT = 7,
    LIR_CMP_ULE = 8,
    LIR_CMP_ULT = 9,
    // Ordered, false with a NaN operand; FNE is true with one.
    LIR_CMP_FEQ = 10,
    LIR_CMP_FNE = 11,
    LIR_CMP_FGE = 12,
    LIR_CMP_FGT = 13,
    LIR_CMP_FLE = 14,
    LIR_CMP_FLT = 15,
};

// The code an immediate compares as.
inline uint32_t lir_compare_int_code(uint32_t immediate)
{
    return immediate > LIR_CMP_ULT ? LIR_CMP_ULT : immediate;
}
inline uint32_t lir_compare_float_code(uint32_t immediate)
{
    return immediate >= LIR_CMP_FEQ && immediate <= LIR_CMP_FLT ? immediate : LIR_CMP_FLT;
}

// One lane of a comparison: lanes in the low bits, of size class 0 to 3
// (integers) or 1 to 3 (binary16, 32, 64; other classes compare false).
bool lir_compare_int_lanes(uint32_t immediate, uint64_t a, uint64_t b, uint32_t size_class);
bool lir_compare_float_lanes(uint32_t immediate, uint64_t a, uint64_t b, uint32_t size_class);
inline bool lir_compare_bit_lanes(uint32_t immediate, uint64_t a, uint64_t b)
{
    return immediate == 0 ? a == b : a != b;
}

// Rounding immediates of the conversions 38, 39, 40, 48 and 49; any other
// value rounds toward zero.
#define LIR_ROUND_TOWARD_POSITIVE 0u
#define LIR_ROUND_TOWARD_NEGATIVE 1u
#define LIR_ROUND_TOWARD_ZERO 2u
#define LIR_ROUND_NEAREST_EVEN 3u

#endif
