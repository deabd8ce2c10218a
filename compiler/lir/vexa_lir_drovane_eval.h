#ifndef VEXA_LIR_DROVANE_EVAL_H
#define VEXA_LIR_DROVANE_EVAL_H

// The Drovane instruction evaluator as constant folding sees it: the
// reciprocal, inverse square root and base-2 logarithm that the GPU's
// instruction sequences compute, in the form the instruction table 2 flag
// selects. Values are binary32 patterns.

#include <stdint.h>

struct drovane_eval_context {
    // 51 for the Sylmark generation, 49 for Drovane.
    uint32_t arch;
    // The GPU implements instruction table 2.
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

#endif
