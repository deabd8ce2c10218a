#ifndef VEXA_LIR_GEN_QUERY_H
#define VEXA_LIR_GEN_QUERY_H

// Small questions other parts of the compiler ask of LIR nodes: whether two
// memory operations may touch the same bytes (the dependence queries of the
// passes), whether a float constant is positive and finite, and the
// rewrite of a boolean blend into a bit select (the folder's). None keeps
// state of its own.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"
#include "cutils/vexa_cutils_dict.h"

// The built-in semantics of the driver's non_rmu word block, whose reads
// at constant byte offsets are told apart by offset.
#define LIR_MEM_NON_RMU_SEMANTICS 8u

// An offset that is not a constant.
#define LIR_MEM_OFFSET_UNKNOWN (-1)

// Resource accesses through the same symbol: false unless both are resource
// reads or writes; true when a's address chain (operand 0, repeatedly)
// reaches no symbol address; otherwise whether b's reaches one of the same
// symbol.
bool lir_mem_same_symbol_base(const lir_node *a, const lir_node *b);

// A read (CMPBE_OP_MEM_194) of the non_rmu block at a constant byte offset,
// stored in *offset (lane 0 zero-extended).
bool lir_mem_uniform_const_offset(const lir_node *node, uint64_t *offset);

// Whether access a (at base_a + index_a + offset_a) and an access of type
// type_b (at base_b + index_b + offset_b) may overlap; an offset of
// LIR_MEM_OFFSET_UNKNOWN is not constant. b is the other access node, used
// only to tell reads of the non_rmu block apart (may be NULL).
bool lir_mem_ranges_overlap(const lir_node *a, lir_node *base_a, lir_node *index_a, int64_t offset_a, const lir_node *b,
                            lir_type type_b, lir_node *base_b, lir_node *index_b, int64_t offset_b);

// The state of a run of alias queries: the compile context and the
// canonical forms of addresses already asked about.
struct lir_mem_query {
    lir_context *context;
    cutils_ptrdict *canonical;
};

// A query state whose cache comes from the pool; false when it ran out.
bool lir_mem_query_init(lir_mem_query *query, lir_context *context, cmpbep_pool *pool);

// Whether the two memory operations (memory copies, loads, stores, atomics
// and resource accesses; the address is operand 0, a copy's destination
// operand 0 and its source operand 1) may touch the same bytes. A canonical
// form that cannot be made counts as may alias.
bool lir_mem_may_alias(lir_mem_query *query, lir_node *a, lir_node *b);

// Every lane of the float constant x has 0 < x <= the largest finite double
// (so neither NaN nor an infinity); *lanes is then the lane count, else 0.
bool lir_const_is_positive_finite(const lir_node *node, uint32_t *lanes);

// g ? s : t * u for the sum of fmul(swizzle(bool_to_float(g)), s) and
// fmul(fmul(swizzle(fadd(fneg(bool_to_float(g)), 1.0)), t), u), built in
// the node's block as a bit select over g's swizzled lanes; the node itself
// when it does not have that shape. NULL when memory runs out.
lir_node *lir_match_bool_blend(lir_context *context, lir_node *node);

#endif
