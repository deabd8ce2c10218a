#ifndef VEXA_LIR_SWIZZLE_H
#define VEXA_LIR_SWIZZLE_H

// Lane selection. A lir_swizzle holds sixteen signed selectors, selector i
// belonging to result lane i, -1 for an unused lane: in a swizzle node the
// lane of operand 0 that lane i takes, in a combine node the operand whose
// lane i it takes. Functions pass a swizzle as two 64-bit words, the low one
// with selectors 0 to 7, the high one 8 to 15, selector i in bits 8i to
// 8i + 7 of its word. A 16-bit lane mask has bit i for lane i.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

#define LIR_SWIZZLE_UNUSED (-1)

inline uint64_t lir_swizzle_low(const lir_swizzle *swizzle)
{
    uint64_t word = 0;
    for (uint32_t i = 0; i < 8; i++)
        word |= static_cast<uint64_t>(static_cast<uint8_t>(swizzle->sel[i])) << (8 * i);
    return word;
}

inline uint64_t lir_swizzle_high(const lir_swizzle *swizzle)
{
    uint64_t word = 0;
    for (uint32_t i = 0; i < 8; i++)
        word |= static_cast<uint64_t>(static_cast<uint8_t>(swizzle->sel[8 + i])) << (8 * i);
    return word;
}

// Selector i of a two-word swizzle.
inline int32_t lir_swizzle_get(uint64_t low, uint64_t high, uint32_t i)
{
    uint64_t word = i < 8 ? low : high;
    return static_cast<int8_t>(static_cast<uint8_t>(word >> (8 * (i & 7))));
}

// Selectors 0..n-1 are 0..n-1, the rest unused. Each returns the row.
lir_swizzle *lir_swizzle_identity(lir_swizzle *row, uint32_t n);
// Selector 0 is i, the rest unused.
lir_swizzle *lir_swizzle_single_lane(lir_swizzle *row, uint32_t i);
// Selectors 0..n-1 are 0..n-1, n..m-1 are 0, the rest unused.
lir_swizzle *lir_swizzle_identity_padded(lir_swizzle *row, uint32_t n, uint32_t m);
// Selectors 0..n-1 are start, start + 1, ..., the rest unused.
lir_swizzle *lir_swizzle_sequence(lir_swizzle *row, uint32_t start, uint32_t n);
// Selector i is i where bit i is set, else unused.
lir_swizzle *lir_swizzle_from_lane_mask(lir_swizzle *row, uint32_t mask);
void lir_swizzle_set(lir_swizzle *swizzle, uint64_t low, uint64_t high);

// The first used selector at positions from..to-1, or -1.
int32_t lir_swizzle_first_used(const lir_swizzle *row, uint32_t from, uint32_t to);
bool lir_swizzle_is_empty(uint64_t low, uint64_t high);
uint32_t lir_swizzle_used_lane_mask(uint64_t low, uint64_t high);
// Selectors 0..n-1 are 0..n-1; the later ones are not looked at.
bool lir_swizzle_is_identity_prefix(uint64_t low, uint64_t high, uint32_t n);
// Every selector i is i or unused.
bool lir_swizzle_is_identity_or_unused(uint64_t low, uint64_t high);
bool lir_swizzle_equal(uint64_t a_low, uint64_t a_high, uint64_t b_low, uint64_t b_high);
// Selector i of out is i where selector i of the input is lane, else unused.
lir_swizzle *lir_swizzle_lanes_selecting(lir_swizzle *out, uint64_t low, uint64_t high, int32_t lane);
// Selector s of the result is the position i of a used selector s (a later
// position wins).
void lir_swizzle_invert(lir_swizzle *swizzle);
// The selection of the outer swizzle applied to the inner one; returns the
// result's last selector.
int32_t lir_swizzle_compose(uint64_t outer_low, uint64_t outer_high, uint64_t inner_low, uint64_t inner_high,
                            lir_swizzle *out);
// The same lanes under another element size class.
lir_swizzle *lir_swizzle_resize(uint64_t low, uint64_t high, uint32_t from_class, uint32_t to_class, lir_swizzle *out);
uint32_t lir_lane_mask_resize(uint32_t mask, uint32_t from_class, uint32_t to_class);

// CMPBE_OP_SWIZZLE over the operand; NULL when the node or its operand edge
// cannot be made.
lir_node *lir_node_new_swizzle(lir_context *context, lir_block *block, lir_type type, uint64_t low, uint64_t high,
                               lir_node *operand);
// CMPBE_OP_COMBINE over count operands (NULL entries add none). An unused
// selector of a lane of the type becomes 0 in an even lane and the previous
// lane's selector in an odd one.
lir_node *lir_build_combine(lir_context *context, lir_block *block, lir_type type, uint64_t low, uint64_t high,
                            uint32_t count, lir_node *const *operands);
// The value itself when it has n lanes, else lane 0 repeated n times.
lir_node *lir_build_splat(lir_context *context, lir_node *value, uint32_t n);
// Every lane of the type the given lane of the value.
lir_node *lir_build_broadcast_lane(lir_context *context, lir_node *value, lir_type type, uint32_t lane);

// Follows result lane *lane back through combines, swizzles and at most one
// conversion (recorded in *conversion); returns the node reached, or
// default_node where an unused selector ends the trace. With
// stop_at_first_non_combine, the first node that is no combine.
lir_node *lir_node_trace_lane(lir_node *node, uint32_t *lane, lir_node **conversion, lir_node *default_node,
                              bool stop_at_first_non_combine);
// The two conversions (either may be NULL) convert alike.
bool lir_node_same_conversion(const lir_node *a, const lir_node *b);

#endif
