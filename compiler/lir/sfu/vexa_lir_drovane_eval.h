#ifndef VEXA_LIR_DROVANE_EVAL_H
#define VEXA_LIR_DROVANE_EVAL_H

// The Drovane instruction evaluator: one Drovane arithmetic instruction at a
// time on 32-bit lane values (binary32 patterns or 32-bit integers), and the
// fixed instruction sequences of the reciprocal, inverse square root,
// base-2 logarithm and base-2 exponential, so that a constant folds to the
// bits the GPU's own sequence computes. Nearest-even rounding throughout;
// every function is pure. Constant folding, the built-in math and the
// instruction selector (through the builder calls) share it.

#include <stdint.h>

struct drovane_eval_context {
    // 51 for the Sylmark generation, 49 for Drovane; carried, never read.
    uint32_t arch;
    // The GPU implements instruction table 2 (the one-instruction
    // reciprocal, inverse square root, logarithm and exponential).
    uint8_t table2;
};

#define DROVANE_EVAL_ARCH_DROVANE 49u
#define DROVANE_EVAL_ARCH_SYLMARK 51u

// 0, or 2 when memory ran out (*out is then NULL).
int drovane_eval_context_new(int sylmark, int table2, drovane_eval_context **out);
// NULL is allowed.
void drovane_eval_context_free(drovane_eval_context *context);

// A NULL context evaluates as a GPU without table 2.
uint32_t drovane_eval_rcp(uint32_t x, const drovane_eval_context *context);
uint32_t drovane_eval_rsqrt(uint32_t x, const drovane_eval_context *context);
uint32_t drovane_eval_log2(uint32_t x, const drovane_eval_context *context);
uint32_t drovane_eval_ctx_rcp(const drovane_eval_context *context, uint32_t x);
uint32_t drovane_eval_ctx_rsqrt(const drovane_eval_context *context, uint32_t x);
uint32_t drovane_eval_ctx_exp2(const drovane_eval_context *context, uint32_t x);
uint32_t drovane_eval_ctx_log2(const drovane_eval_context *context, uint32_t x);
// Always the multi-instruction forms; the context is not read.
uint32_t drovane_eval_ctx_rcp_newton(const drovane_eval_context *context, uint32_t x);
uint32_t drovane_eval_ctx_rsqrt_newton(const drovane_eval_context *context, uint32_t x);

// ---- One instruction

// Opcode: the Drovane machine opcode number. Operands beyond the count read
// as 0; pushes beyond four are dropped.
struct drovane_instr {
    uint32_t opcode;
    uint32_t count;
    uint32_t *result;
    uint32_t operands[4];
    // Set by drovane_instr_execute when the opcode is none the evaluator
    // knows: it was evaluated as the reciprocal approximation (463).
    uint8_t unknown_opcode;
};

// Up to three modifier codes, 0 meaning none.
struct drovane_modifier_set {
    uint16_t codes[3];
};

// 1 when both sets hold the same nonzero codes, in any order.
int drovane_modifier_set_equal(const drovane_modifier_set *a, const drovane_modifier_set *b);

void drovane_instr_begin(drovane_instr *instr, uint32_t opcode, uint32_t *result);
void drovane_instr_push(drovane_instr *instr, uint32_t value);
// Operand modifiers: 86 widens the binary16 value in the low half, 114
// flips the sign bit; any other code leaves the value.
uint32_t drovane_operand_modify(uint32_t value, uint32_t modifier);
// Evaluates, stores the result through the result slot and resets the
// opcode to 0. Modifier 1 of 64 or 66 (clamp to [-1, 1]) or 65 (clamp to
// [0, +infinity)) clamps the result, the variant then coming from modifier
// 2 alone; otherwise the two modifiers are the instruction's variant codes.
drovane_instr *drovane_instr_execute(drovane_instr *instr, uint32_t modifier1, uint32_t modifier2);
// The same evaluation, without the clamp and without storing.
uint32_t drovane_instr_eval(const drovane_instr *instr, uint32_t modifier1, uint32_t modifier2);

// ---- The sequences

uint32_t drovane_rcp(uint32_t x, int table2);
uint32_t drovane_rsqrt(uint32_t x, int table2);
uint32_t drovane_log2(uint32_t x, int table2);
uint32_t drovane_exp2(uint32_t x, int table2);
// The forms of GPUs without table 2: a first approximation refined by one
// Newton step in fused multiply-adds.
uint32_t drovane_rcp_newton(uint32_t x);
uint32_t drovane_rsqrt_newton(uint32_t x);

// ---- The table-2 instructions' kernels (their reciprocal and inverse
// square root are the special-function unit's sfu_rcp and sfu_rsqrt)

// 2^a of a signed fixed-point a with 24 fraction bits; v is the value the
// exponent came from (a NaN v is returned quietened). No overflow test.
uint32_t drovane_sfu_exp2_fixed(int32_t a, uint32_t v);
// log2(m) / (m - 1) in [1, 2) of x's significand m reduced into [0.75,
// 1.5): the segment factor of the table-2 logarithm.
uint32_t drovane_sfu_log2_factor(uint32_t x);

#endif
