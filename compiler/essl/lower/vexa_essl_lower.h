#ifndef VEXA_ESSL_LOWER_H
#define VEXA_ESSL_LOWER_H

// Lowering of a type-checked syntax tree before IR generation: the
// operations IR generation does not take directly (matrix arithmetic,
// whole-value comparisons, compound assignments, remainders, a few matrix
// and derivative built-ins, matrix and array constants, scalars mixed with
// vectors) become simpler, typed syntax-tree operations.

#include <stdint.h>

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/interface/vexa_ccomp.h"

struct essl_lower_context {
    cmpbep_pool *pool;
    essl_type_store *types;
    // The precision of the int constants the lowering makes.
    uint32_t default_int_precision;
    // Input node -> its lowered node; a result maps to itself, so a shared
    // node is lowered once whichever parent reaches it first.
    cutils_ptrdict *memo;
};

// 0 when the pool ran out.
int essl_lower_context_init(essl_lower_context *context, cmpbep_pool *pool, essl_type_store *types,
                            uint32_t default_int_precision);

// Bottom-up and memoised; the children of the input nodes are replaced by
// their results in place. NULL when the pool ran out: the partly rewritten
// tree is then abandoned with the compile.
essl_node *essl_lower_tree(essl_lower_context *context, essl_node *node);
// The replacement of one node whose children are already lowered (the node
// itself when no rule applies); the nodes a rule makes are lowered too.
essl_node *essl_lower_node(essl_lower_context *context, essl_node *node);
// Every return with a value in the subtree (its root included) becomes, in
// place, a block of the assignment of the value to result and a plain
// return. 0 when the pool ran out.
int essl_lower_returns(essl_lower_context *context, essl_node *subtree, essl_node *result);

// ---- the pieces the rules are built from; NULL when the pool ran out ----

essl_node *essl_lower_int_constant(essl_lower_context *context, int64_t value);
// A constructor of one constant per column.
essl_node *essl_lower_matrix_constant(essl_lower_context *context, const essl_node *constant);
// A constructor of one constant per element, matrices and arrays among the
// elements split the same way.
essl_node *essl_lower_array_constant(essl_lower_context *context, const essl_node *constant);
// A constructor of one op node per column of the matrix operand of a binary
// node or of a two-argument call.
essl_node *essl_lower_matrix_binary(essl_lower_context *context, essl_node *node, uint32_t op);
// A call of op with the columns of the call's matrix argument as separate
// arguments.
essl_node *essl_lower_matrix_call_columns(essl_lower_context *context, essl_node *call, uint32_t op,
                                          essl_type *result_type);

#endif
