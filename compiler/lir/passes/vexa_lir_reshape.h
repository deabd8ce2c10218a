#ifndef VEXA_LIR_RESHAPE_H
#define VEXA_LIR_RESHAPE_H

// Small value services the passes share: reducing a boolean vector to one
// lane, bringing a value to the element size and lane count of a type, and
// weighing a node's expression tree inside one block.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// One lane that is true when every lane (flag 0) or any lane (flag set) of
// the boolean value is true. The value is widened to four lanes first when
// it has fewer. NULL when a node cannot be built.
lir_node *lir_bool_reduce_lane0(lir_context *context, lir_node *value, uint32_t flag);

// The value resized to the target's element size (a boolean resize, built
// in the block) and then splatted to the target's lane count; the value
// itself when both already agree. NULL when a node cannot be built.
lir_node *lir_convert_to_type(lir_context *context, lir_block *block, lir_node *value, lir_type target);

// The cost of computing the node's tree inside the block: every node of
// the block that the tree reaches counts once (it is stamped with the
// mark), three for one operand, two for two, one otherwise; a conversion
// of a cheap value (a comparison, a bit operation, a negation...) is free.
// Nodes already stamped and nodes outside the block weigh nothing.
uint32_t lir_expression_weight(lir_node *node, lir_block *block, uint32_t mark);

#endif
