#ifndef VEXA_LIR_MEM_H
#define VEXA_LIR_MEM_H

// Address analysis of the LIR passes that the memory-dependence queries
// build on: an address split into base, index and constant offset, and the
// canonical form of an address under which equal addresses look alike.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// The offset of a decomposed address that is not a constant.
#define LIR_MEM_OFFSET_UNKNOWN (-1)

// Splits the address into its base, its index (NULL for none) and its
// constant byte offset (LIR_MEM_OFFSET_UNKNOWN when it is not constant).
void lir_mem_decompose_address(lir_node *address, lir_node **base, lir_node **index, int64_t *offset);

// The canonical form of the address under the mode and flag words; NULL
// when memory runs out.
lir_node *lir_mem_canonical_address(lir_context *context, lir_node *address, uint32_t mode, uint32_t flags);

#endif
