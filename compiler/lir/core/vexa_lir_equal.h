#ifndef VEXA_LIR_EQUAL_H
#define VEXA_LIR_EQUAL_H

// Structural equality and hashing of LIR nodes, for common-subexpression
// elimination, block merging and the folder. Equality is conservative: a
// false answer only means the nodes were not proven equal. It never looks
// at ids, order keys or blocks, except that two pinned nodes must share a
// block. The optional map renames operands before they are compared.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"
#include "cutils/vexa_cutils_dict.h"

// a and b at depth 0, their operands at depth 1 and so on up to limit.
bool lir_node_equal(const lir_node *a, const lir_node *b, uint32_t limit, const cutils_ptrdict *map);
// false at once when depth is beyond limit, even for a node and itself.
bool lir_node_equal_at_depth(const lir_node *a, const lir_node *b, uint32_t depth, uint32_t limit,
                             const cutils_ptrdict *map);
// Two phis by their incoming values, edge by edge in list order.
bool lir_phi_equal(const lir_node *a, const lir_node *b);
// Every ordering predecessor of a, other than a and b, precedes b too.
bool lir_node_order_preds_within(const lir_node *a, const lir_node *b);
// The payloads of two texture nodes of a's opcode.
bool lir_texture_payload_equal(const lir_node *a, const lir_node *b);

// 17 beyond the limit; 0 for a valueless node without a payload term, and
// for any node one of whose operands hashes to 0.
uint32_t lir_node_hash(const lir_node *node, uint32_t limit);
uint32_t lir_node_hash_at_depth(const lir_node *node, uint32_t depth, uint32_t limit);
uint32_t lir_node_payload_hash(const lir_node *node);

#endif
